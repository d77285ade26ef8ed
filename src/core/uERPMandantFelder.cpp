/*
 * Turns the JSON list of tenant settings into one table that is built on first use and shared.
 * ERPMandantFeldIndex searches that table while ERPMandantFelder hands out a copy in the same
 * order, so an index from the one fits the other.
 */
#include "core/uERPMandantFelder.h"

#include "core/uERPDefsDaten.h"

namespace {

const QVector<TERPMandantFeld> &Tabelle() {
  static const QVector<TERPMandantFeld> T = [] {
    QVector<TERPMandantFeld> R;
    const nlohmann::ordered_json Doc = ERPDefsDatenLesen(QStringLiteral(":/kiverp/tenant_settings.json"));
    const auto It = Doc.find("settings");
    // Without a "settings" array the table stays empty, and each index lookup gives -1.
    if (It == Doc.end() || !It->is_array()) return R;
    R.reserve(static_cast<int>(It->size()));
    for (const auto &E : *It) {
      TERPMandantFeld F;
      F.Key = ERPDefsText(E, "key");
      F.Caption = ERPDefsText(E, "caption");
      F.Typ = ERPDefsText(E, "typ");
      F.Optionen = ERPDefsText(E, "optionen");
      F.Vorgabe = ERPDefsText(E, "vorgabe");
      F.Sektion = ERPDefsText(E, "sektion");
      F.Physisch = E.value("physisch", false);
      F.NurLesen = E.value("nurlesen", false);
      F.ListenBreite = E.value("listenbreite", 0);
      F.Geheim = E.value("secret", false);
      R.append(F);
    }
    return R;
  }();
  return T;
}

} // namespace

QVector<TERPMandantFeld> ERPMandantFelder() {
  QVector<TERPMandantFeld> R = Tabelle();
  // Works on the copy; the shared table keeps the two characters as they were read.
  for (TERPMandantFeld &F : R) F.Vorgabe.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
  return R;
}

int32_t ERPMandantFeldIndex(const QString &AKey) {
  const QVector<TERPMandantFeld> &T = Tabelle();
  for (int32_t I = 0; I < T.size(); ++I)
    if (ERPAsciiGleich(T[I].Key, AKey)) return I;
  return -1;
}
