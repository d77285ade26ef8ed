// libFuzzer target for what the CRM views read from the server: the first input byte picks the
// reader of a "Zeitstrahl", "Partnerakte" or "Kalender" answer, the target-group loader or the
// CRM window's check of a saved page tag; the rest is the text. None may crash or trip a
// sanitizer, and each result keeps its rules: whole days for all-day calendar entries, no overdue
// entry that is done, a written definition that reads back to the same fields, and a page tag
// accepted only as one of the window's own kinds (a catalogue module with a column as its filter
// field, a partner of type K, I or L with a trimmed, non-empty number).
#include "core/uERPModules.h"
#include "crm/uERPCrmFenster.h"
#include "crm/uERPCrmKalender.h"
#include "crm/uERPCrmPartnerakte.h"
#include "crm/uERPCrmZielgruppe.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  switch (AData[0] % 5) {
  case 0: {
    TKivERPZeitstrahlEintraege e;
    bool mehr = false;
    if (!ERPCrmZeitstrahlLesen(text, e, mehr) && (mehr || !e.isEmpty()))
      std::abort();
    for (const auto &x : e)
      if (x.Erledigt && x.Ueberfaellig)
        std::abort();
    break;
  }
  case 1: {
    TERPCrmAkteKopf k;
    if (ERPCrmPartnerakteLesen(text, QStringLiteral("4711"), k) && (k.Name.isEmpty() || k.WeitereKontakte < 0))
      std::abort();
    break;
  }
  case 2: {
    TKivERPKalenderEintraege e;
    ERPCrmKalenderLesen(text, AData[0] & 4, e);
    for (const auto &x : e)
      if (x.Beginn < 1 || (x.Ganztag && (x.Ende != 0 || x.Beginn != std::floor(x.Beginn))))
        std::abort();
    break;
  }
  case 4: {
    static const bool katalog = (ERPModuleRegistrieren(), true);
    (void)katalog;
    const TERPCrmSeitenTag t = ERPCrmSeitenTagLesen(text);
    using A = TERPCrmSeitenTag::TArt;
    if (t.Art == A::Partner &&
        ((t.Typ != u"K" && t.Typ != u"I" && t.Typ != u"L") || t.Nummer.isEmpty() || t.Nummer != t.Nummer.trimmed()))
      std::abort();
    if (t.Art == A::Modul) {
      TERPCrmModulTag m;
      TERPModulDef def;
      if (!text.endsWith(t.ModulId) || !ERPCrmModulTagLesen(t.ModulId, m) || !ERPModulSuchen(m.Modul, def))
        std::abort();
    }
    if (t.Art != A::Modul && t.Art != A::Partner && t.Art != A::Keine && text.size() > 10)
      std::abort();
    break;
  }
  default: {
    const TERPCrmZielgruppeFelder f = ERPCrmZielgruppeLaden(text);
    if (ERPCrmZielgruppePruefen(f).isEmpty()) {
      const TERPCrmZielgruppeFelder g = ERPCrmZielgruppeLaden(ERPCrmZielgruppeText(f));
      if (g.Kunden != f.Kunden || g.Interessenten != f.Interessenten || g.Lieferanten != f.Lieferanten ||
          g.PlzVon != f.PlzVon.trimmed() || g.Land != f.Land.trimmed().toUpper())
        std::abort();
    }
    break;
  }
  }
  return 0;
}
