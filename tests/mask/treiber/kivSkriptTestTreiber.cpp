// A program start in miniature for the "--skript-test=" switch: like the real start-up it
// calls ERPSkriptTestAusfuehren first, before any application object exists. "--ohne-gtinformat"
// sets the test seam that leaves GtinFormat out of the registrations. Exit code 3 means the
// routine returned (no switch), so start-up would go on.
#include <cstdio>
#include <cstring>

#include "mask/uERPMaskenSkript.h"

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--ohne-gtinformat") == 0)
      ERPSkriptTestOhneGtinFormat = true;
  if (!ERPSkriptTestAusfuehren(argc, argv)) {
    std::puts("kein Selbsttest, Start geht weiter");
    return 3;
  }
  return 2;  // not reached: the self-test ends the process
}
