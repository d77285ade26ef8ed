#include "crm/uERPCrmPartnerWahl.h"

#include <QHash>
#include <QStringList>

#include <chrono>
#include <optional>

#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmDaten.h"
#include "mask/uERPSuchDialog.h"

std::function<int64_t()> ERPCrmTickHook;

namespace {

constexpr int64_t kCrmWahlCacheMs = 300000;
constexpr int32_t kCrmWahlKontakteMax = 20000;

struct TCrmWahlCache {
  TKivERPLookupZeilen Zeilen;
  int64_t Tick = 0;
};
std::optional<TCrmWahlCache> &CrmWahlCache()
{
  static std::optional<TCrmWahlCache> cache;
  return cache;
}

QString CrmWahlTypName(const QString &ATyp)
{
  if (ATyp == QLatin1String("I"))
    return ERPText(QStringLiteral("Interessent"));
  if (ATyp == QLatin1String("L"))
    return ERPText(QStringLiteral("Lieferant"));
  return ERPText(QStringLiteral("Kunde"));
}

} // namespace

int64_t ERPCrmTicks()
{
  if (ERPCrmTickHook)
    return ERPCrmTickHook();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ERPCrmPartnerCacheLeeren()
{
  CrmWahlCache().reset();
}

TKivERPLookupZeilen ERPCrmPartnerZeilen(bool AErzwingen)
{
  auto &cache = CrmWahlCache();
  const int64_t jetzt = ERPCrmTicks();
  if (!AErzwingen && cache && jetzt - cache->Tick < kCrmWahlCacheMs)
    return cache->Zeilen;

  TKivERPLookupZeilen zeilen;
  if (ERPCrmAngemeldet() && ERPKontextLookupLader) {
    for (const QString &typ : {QStringLiteral("K"), QStringLiteral("I"), QStringLiteral("L")}) {
      TKivERPLookupZeilen teil;
      try {
        teil = ERPKontextLookupLader(ERPCrmPartnerModul(typ), QStringLiteral("company"),
                                     ERPCrmPartnerNummernSpalte(typ), {typ});
      } catch (...) {
        teil.clear();
      }
      const QString name = CrmWahlTypName(typ);
      for (TKivERPLookupZeile z : teil) {
        z.Wert = typ + QLatin1Char('|') + z.Wert;
        if (z.Zusatz.isEmpty())
          z.Zusatz = z.Anzeige;
        z.Anzeige += QStringLiteral("  [") + name + QLatin1Char(']');
        zeilen << z;
      }
    }
  }

  const QString modul = QStringLiteral("kontaktadressen");
  TERPModulDef def;
  if (ERPModulSuchen(modul, def)) {
    TERPDatensaetze kontakte;
    bool gelesen = true;
    try {
      kontakte = ERPCrmQuelle(modul)->Alle(kCrmWahlKontakteMax);
    } catch (...) {
      gelesen = false;
    }
    if (gelesen) {
      QHash<QString, QString> partnerNamen;
      for (const TKivERPLookupZeile &z : zeilen)
        partnerNamen.insert(z.Wert, z.Zusatz);
      const auto zelle = [&](const TERPDatensatz &ASatz, const char *ASpalte) {
        return ERPCrmZelle(modul, ASatz, QLatin1String(ASpalte)).trimmed();
      };
      for (const TERPDatensatz &k : kontakte) {
        const QString nummer = zelle(k, "number");
        if (nummer.isEmpty())
          continue;
        QString schluessel;
        if (const QString n = zelle(k, "customer_number"); !n.isEmpty())
          schluessel = QStringLiteral("K|") + n;
        else if (const QString n = zelle(k, "prospect_number"); !n.isEmpty())
          schluessel = QStringLiteral("I|") + n;
        else if (const QString n = zelle(k, "supplier_number"); !n.isEmpty())
          schluessel = QStringLiteral("L|") + n;
        else
          continue;
        QString name = zelle(k, "name");
        if (const QString vorname = zelle(k, "first_name"); !vorname.isEmpty())
          name = name.isEmpty() ? vorname : name + QStringLiteral(", ") + vorname;
        if (name.isEmpty())
          continue;
        const QString partner = partnerNamen.value(schluessel, schluessel.mid(2));
        TKivERPLookupZeile z;
        z.Id = k.Id;
        z.Wert = schluessel + QLatin1Char('|') + nummer;
        z.Anzeige = name + QStringLiteral("  →  ") + partner + QStringLiteral("  [") +
                    CrmWahlTypName(schluessel.left(1)) + QLatin1Char(']');
        z.Zusatz = partner;
        zeilen << z;
      }
    }
  }

  cache = TCrmWahlCache{zeilen, jetzt};
  return zeilen;
}

bool ERPCrmPartnerWahlLesen(const TKivERPLookupZeile &AZeile, QString &ATyp, QString &ANummer, QString &AKontakt,
                            QString &AName)
{
  ATyp.clear();
  ANummer.clear();
  AKontakt.clear();
  AName.clear();
  const QStringList teile = AZeile.Wert.split(QLatin1Char('|'));
  if (teile.size() < 2 || teile[1].trimmed().isEmpty())
    return false;
  ATyp = teile[0].trimmed().toUpper();
  ANummer = teile[1].trimmed();
  if (teile.size() > 2)
    AKontakt = teile[2].trimmed();
  AName = AZeile.Zusatz.isEmpty() ? ANummer : AZeile.Zusatz;
  return true;
}

bool ERPCrmPartnerWaehlen(const QString &ATitel, const QString &ASuche, QString &ATyp, QString &ANummer,
                          QString &AKontakt, QString &AName)
{
  ATyp.clear();
  ANummer.clear();
  AKontakt.clear();
  AName.clear();
  TKivERPLookupZeile gewaehlt;
  // The dialog reloads only after its maintenance action; with nothing to maintain here, that
  // action is the reload itself.
  const bool ok = ERPSuchDialogZeigen(
      ATitel, ASuche, ERPCrmPartnerZeilen(false), [] {}, [] { return ERPCrmPartnerZeilen(true); }, gewaehlt);
  if (!ok)
    return false;
  return ERPCrmPartnerWahlLesen(gewaehlt, ATyp, ANummer, AKontakt, AName);
}
