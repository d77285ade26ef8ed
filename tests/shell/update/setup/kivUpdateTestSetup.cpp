// A stand-in update setup: writes its arguments, one per line and then "ENDE", to the file or pipe that
// KIV_UPDATE_MARKER names, and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
  const char *ziel = std::getenv("KIV_UPDATE_MARKER");
  if (ziel == nullptr)
    return 2;
  std::FILE *f = std::fopen(ziel, "w");
  if (f == nullptr)
    return 3;
  for (int i = 1; i < argc; ++i)
    std::fprintf(f, "%s\n", argv[i]);
  std::fprintf(f, "ENDE\n");
  std::fclose(f);
  return 0;
}
