#pragma once
// Fills the shell's telephony hooks and the program entry's call-link hooks with this library's
// routines. The phone field's country hooks follow once the rules are loaded.
void InitializeTelefonie();
