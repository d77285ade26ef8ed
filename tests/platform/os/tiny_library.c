/* A minimal shared library the loader tests open for real. */
int kiv_tiny_answer(void) { return 42; }
const char *kiv_tiny_name(void) { return "tiny"; }
