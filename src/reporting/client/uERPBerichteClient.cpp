/*
 * Serves report rows on the client by mapping the reader interface onto module data sources, the
 * record-lock service and the tenant's settings. The row methods look their source up anew on each
 * call; an unknown module gives an empty list or false, while errors from the source's own calls
 * pass through to the caller. The reader keeps no state, so the free functions at the end simply
 * create one for a single call and hand it to the overload that takes a reader.
 */
#include "reporting/client/uERPBerichteClient.h"
#include "connection/uERPConnection.Einstellungen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Null stands for an unknown module, and the callers below test for it before using the source.
std::shared_ptr<IERPDatenquelle> BerichteClientQuelle(const QString &AModul) {
  // Only an unknown module makes this raise; no server call is involved yet.
  try {
    return ERPDatenquelle(AModul);
  } catch (const Exception &) {
    return nullptr;
  }
}

// The row version is carried along because Speichern needs it again when the row is saved.
TERPBerichtZeilen BerichteClientZeilen(const TERPDatensaetze &ASaetze) {
  TERPBerichtZeilen R;
  R.reserve(ASaetze.size());
  for (const TERPDatensatz &S : ASaetze)
    R.append({S.Id, S.RowVersion, S.Zellen});
  return R;
}

} // namespace

bool TERPBerichtDatenClient::Vorhanden(const QString &AModul) { return BerichteClientQuelle(AModul) != nullptr; }

TERPBerichtZeilen TERPBerichtDatenClient::Zeilen(const QString &AModul) {
  const auto Q = BerichteClientQuelle(AModul);
  return Q ? BerichteClientZeilen(Q->Alle(-1)) : TERPBerichtZeilen();
}

TERPBerichtZeilen TERPBerichtDatenClient::ZeilenMit(const QString &AModul, const QString &AFeld, const QString &AWert) {
  const auto Q = BerichteClientQuelle(AModul);
  return Q ? BerichteClientZeilen(Q->Detailzeilen(AFeld, AWert)) : TERPBerichtZeilen();
}

// AZeile is written only on success; after false it holds what the caller put in.
bool TERPBerichtDatenClient::Zeile(const QString &AModul, const QString &AId, TERPBerichtZeile &AZeile) {
  const auto Q = BerichteClientQuelle(AModul);
  TERPDatensatz S;
  if (!Q || !Q->Einzeln(AId, S))
    return false;
  AZeile = {S.Id, S.RowVersion, S.Zellen};
  return true;
}

bool TERPBerichtDatenClient::Anlegen(const QString &AModul, const QStringList &AZellen, QString &AId) {
  const auto Q = BerichteClientQuelle(AModul);
  return Q && Q->Anlegen(AZellen, AId);
}

bool TERPBerichtDatenClient::Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion,
                                       const QStringList &AZellen) {
  const auto Q = BerichteClientQuelle(AModul);
  return Q && Q->Speichern(AId, ARowVersion, AZellen);
}

// The lock service's result is passed on unchanged. AInhaber is filled for result 1 only, so it
// says nothing new after another result.
int TERPBerichtDatenClient::Sperren(const QString &AModul, const QString &AId, const QString &ATitel,
                                    QString &AInhaber) {
  TERPSperrInhaber Inhaber;
  const int R = ERPSperren(AModul, AId, ATitel, false, Inhaber);
  if (R == 1)
    AInhaber = Inhaber.Beschreibung();
  return R;
}

void TERPBerichtDatenClient::Entsperren(const QString &AModul, const QString &AId) { ERPEntsperren(AModul, AId); }

// A column of the tenant's row where the catalogue has one; otherwise (or when it is empty) the
// tenant default "berichte.<field>", which an administrator sets for the whole tenant.
QString TERPBerichtDatenClient::MandantWert(const QString &AFeld) {
  const auto Q = BerichteClientQuelle(QStringLiteral("mandant"));
  TERPDatensatz S;
  // Without a tenant id no row is requested and the lookup goes straight to the default setting.
  if (Q && !ERPMandantId.isEmpty() && Q->Einzeln(ERPMandantId, S)) {
    const QStringList Spalten = Q->Spalten();
    // Cells belong to columns by position, and the size check covers a row with fewer cells than
    // columns. A blank cell counts as not set.
    for (qsizetype I = 0; I < Spalten.size(); ++I)
      if (SameText(Spalten[I], AFeld) && I < S.Zellen.size() && !S.Zellen[I].trimmed().isEmpty())
        return S.Zellen[I];
  }
  // The key is in lower case whatever the caller wrote: "Logo" is looked up as "berichte.logo".
  return ERPStandardEinstellung(QStringLiteral("berichte.") + AFeld.toLower());
}

IERPBerichtDatenPtr ERPBerichtDaten() { return std::make_shared<TERPBerichtDatenClient>(); }

// The temporary reader lives until the end of the statement, which covers the whole call.
void BerichteLesen(QVector<TERPBericht> &ABerichte) { BerichteLesen(*ERPBerichtDaten(), ABerichte); }

bool StandardBerichtSuchen(const QString &AModul, const QString &ABelegart, TERPBericht &ABericht,
                           const QString &ASprache) {
  return StandardBerichtSuchen(*ERPBerichtDaten(), AModul, ABelegart, ABericht, ASprache);
}

void BerichtSperren(const QString &AId, const QString &ASchluessel) {
  BerichtSperren(*ERPBerichtDaten(), AId, ASchluessel);
}

void BerichtSperrenFreigeben() { BerichtSperrenFreigeben(*ERPBerichtDaten()); }

// Passes the shared pointer itself rather than a reference, so the store can keep the reader alive
// after this call.
kivReport::IkrReportStorePtr BerichtAblage() { return BerichtAblage(ERPBerichtDaten()); }

bool BelegQuellenLaden(const QString &ABelegId, kivReport::IkrDataSourcePtr &ABeleg,
                       kivReport::IkrDataSourcePtr &APositionen, QString &ASprache,
                       kivReport::IkrDataSourcePtr &ASteuern) {
  return BelegQuellenLaden(*ERPBerichtDaten(), ABelegId, ABeleg, APositionen, ASprache, ASteuern);
}
