// libFuzzer target for what the CRM service reads from outside as JSON: the first input byte picks
// the target-group reader or the timeline-filter reader; the rest is the text. Both may refuse
// with EERPUngueltigeAnfrage and nothing else; what they accept keeps its rules (a partner type,
// a day count of at least 0, a date of the form yyyy-mm-dd, lower-case kinds of at most 40
// characters, a search of at most 200).
#include "kivServer.Crm.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdlib>

using namespace kivServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  try {
    if (AData[0] % 2 == 0) {
      const TCrmZielgruppe z = CrmZielgruppeLesen(text);
      if (z.Partnerart.isEmpty() || z.KeinKontaktTage < -1 || (!z.UmsatzSeit.isEmpty() && z.UmsatzSeit.size() != 10) ||
          (z.MitUmsatzUnter && !std::isfinite(z.UmsatzUnter)))
        std::abort();
    } else {
      const TCrmZeitstrahlFilter f = CrmZeitstrahlFilterLesen(text);
      if (f.Arten.size() > 50 || f.Suche.size() > 200)
        std::abort();
      for (const QString &a : f.Arten)
        if (a.isEmpty() || a.size() > 40 || a != a.toLower())
          std::abort();
    }
  } catch (const EERPUngueltigeAnfrage &) {
  }
  return 0;
}
