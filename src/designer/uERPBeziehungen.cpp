/*
 * Works out how modules relate from the registered module definitions and the column rules. Each
 * column is resolved by BeziehungenBezug, which asks ERPBezugFuer first and falls back on the
 * column name. ERPBezuegeVon applies this to the columns of one module; ERPDetailsVon reads the
 * same references backwards from BeziehungenVerweise, a static list that covers the whole
 * catalogue. N:M links are not derived from columns but built from arguments or fixed ids.
 */
#include "designer/uERPBeziehungen.h"

#include "core/uERPFeldRegeln.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/rtl/SysUtils.h"

#include <QChar>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
const QString kBeziehungPfeil = QStringLiteral(" ") + QChar(0x2192) + QStringLiteral(" ");

// Asked per call, not cached: test fixtures and server tables may register modules at any time.
bool BeziehungenModulDa(const QString &AModul) {
  TERPModulDef D;
  return ERPModulSuchen(AModul, D);
}
} // namespace

// The linking column comes first, and the key column is added only when it differs from "id". Feld
// "customer_id" with Wert empty or "ID" gives "customer_id"; with Wert "nr" it gives
// "customer_id=nr".
QString TERPBeziehung::GridParent() const {
  if (Art != TERPBeziehungsArt::baDetail)
    return QString();
  if (Wert.isEmpty() || CompareText(Wert, QStringLiteral("id")) == 0)
    return Feld;
  return Feld + QLatin1Char('=') + Wert;
}

// The arrow runs from the column that holds the key towards the key itself, so for a detail the
// related module stands on the left: "auftraege.customer_id → id". For a link the role "bilder"
// replaces the whole text, and Modul is then not shown.
QString TERPBeziehung::Technik() const {
  const QString W = Wert.isEmpty() ? QStringLiteral("id") : Wert;
  switch (Art) {
  case TERPBeziehungsArt::baBezug:
    return Feld + kBeziehungPfeil + Modul + QLatin1Char('.') + W;
  case TERPBeziehungsArt::baDetail:
    return Modul + QLatin1Char('.') + Feld + kBeziehungPfeil + W;
  case TERPBeziehungsArt::baVerknuepfung:
    if (CompareText(Rolle, QStringLiteral("bilder")) == 0)
      return QStringLiteral("bildzuordnungen");
    if (!Rolle.isEmpty())
      return QStringLiteral("verknuepfungen [") + Rolle + QLatin1Char(']') + kBeziehungPfeil + Modul;
    return QStringLiteral("verknuepfungen") + kBeziehungPfeil + Modul;
  }
  return QString();
}

// An unknown module or one without a caption is shown by its id.
QString ERPModulCaption(const QString &AModul) {
  TERPModulDef D;
  if (ERPModulSuchen(AModul, D) && !D.Caption.isEmpty())
    return D.Caption;
  return AModul;
}

// The key is returned only when the module or the column is not found; a column that is found
// gives its caption as it stands.
QString ERPSpaltenCaption(const QString &AModul, const QString &ASpalte) {
  TERPModulDef D;
  if (ERPModulSuchen(AModul, D))
    for (const TERPColumnDef &C : D.Columns)
      if (CompareText(C.Key, ASpalte) == 0)
        return C.Caption;
  return ASpalte;
}

namespace {
// The reference of one column; AModulDa tells whether a module id is in the catalogue.
template <typename TModulDa>
bool BeziehungenBezug(const QString &AModul, const QString &ASpalte, QString &AWert, QString &AZielModul,
                      QString &AAnzeige, const TModulDa &AModulDa) {
  // Emptied first, because the result is read from AZielModul at the end and callers may pass
  // strings that are already in use.
  AWert.clear();
  AZielModul.clear();
  AAnzeige.clear();
  TERPBezug B;
  if (ERPBezugFuer(AModul, ASpalte, B)) {
    // An answer from ERPBezugFuer is final: if it names no module or one outside the catalogue,
    // the column has no reference and its name is not tried.
    if (!B.Modul.isEmpty() && AModulDa(B.Modul)) {
      AZielModul = B.Modul;
      AWert = B.Wert;
      AAnzeige = B.Anzeige;
    }
  } else {
    // The name alone gives no key or display column, so AWert stays empty, which means "id". A hit
    // on the module itself is dropped here; a self-reference can come only from ERPBezugFuer.
    const QString Ziel = ERPModulFuerIdSpalte(ASpalte);
    if (!Ziel.isEmpty() && CompareText(Ziel, AModul) != 0 && AModulDa(Ziel))
      AZielModul = Ziel;
  }
  return !AZielModul.isEmpty();
}
} // namespace

bool ERPBezugErmitteln(const QString &AModul, const QString &ASpalte, QString &AWert, QString &AZielModul,
                       QString &AAnzeige) {
  return BeziehungenBezug(AModul, ASpalte, AWert, AZielModul, AAnzeige, BeziehungenModulDa);
}

TERPBeziehungen ERPBezuegeVon(const QString &AModul) {
  TERPBeziehungen R;
  TERPModulDef D;
  if (!ERPModulSuchen(AModul, D))
    return R;
  for (const TERPColumnDef &C : D.Columns) {
    QString Wert, Ziel, Anzeige;
    // The rules get the id as registered, while Quelle keeps the caller's spelling.
    if (!ERPBezugErmitteln(D.Id, C.Key, Wert, Ziel, Anzeige))
      continue;
    TERPBeziehung B;
    B.Art = TERPBeziehungsArt::baBezug;
    B.Quelle = AModul;
    B.Modul = Ziel;
    B.Feld = C.Key;
    B.Wert = Wert;
    B.Anzeige = Anzeige;
    B.Caption = C.Caption + kBeziehungPfeil + ERPModulCaption(Ziel);
    R.append(B);
  }
  return R;
}

namespace {
// Every column of the catalogue that refers to another module. The column rules cost most of the
// time, and the catalogue only grows (known ids are never registered again), so the list is
// rebuilt only when the number of modules changes.
struct TBeziehungenVerweis {
  QString Modul, ModulCaption, Feld, FeldCaption, Ziel, Wert;
};

// The reference points at the static list, which a later call may refill; read it before more
// modules are registered.
const QVector<TBeziehungenVerweis> &BeziehungenVerweise() {
  // No count equals -1, so the first call builds the list.
  static int Anzahl = -1;
  static QVector<TBeziehungenVerweis> Liste;
  const int N = ERPModulAnzahl();
  if (N == Anzahl)
    return Liste;
  Anzahl = N;
  Liste.clear();
  // All ids are gathered before any column is resolved, because a module may refer to one with a
  // higher index.
  QVector<TERPModulDef> Alle(N);
  QSet<QString> Ids;
  for (int I = 0; I < N; ++I) {
    ERPModulAn(I, Alle[I]);
    Ids.insert(Alle[I].Id.toLower());
  }
  const auto Da = [&Ids](const QString &AId) { return Ids.contains(AId.toLower()); };
  for (const TERPModulDef &D : Alle)
    for (const TERPColumnDef &C : D.Columns) {
      QString Wert, Ziel, Anzeige;
      if (BeziehungenBezug(D.Id, C.Key, Wert, Ziel, Anzeige, Da))
        Liste.append({D.Id, D.Caption.isEmpty() ? D.Id : D.Caption, C.Key, C.Caption, Ziel, Wert});
    }
  return Liste;
}
} // namespace

TERPBeziehungen ERPDetailsVon(const QString &AModul) {
  TERPBeziehungen R;
  if (!BeziehungenModulDa(AModul))
    return R;
  struct TDetailSpalte {
    TERPBeziehung B;
    QString SpaltenCaption;
  };
  QVector<TDetailSpalte> Liste;
  QHash<QString, int> ProModul;
  for (const TBeziehungenVerweis &V : BeziehungenVerweise()) {
    // The two link tables are left out, since their rows are offered as N:M links and not as
    // details.
    if (CompareText(V.Ziel, AModul) != 0 || CompareText(V.Modul, QStringLiteral("verknuepfungen")) == 0 ||
        CompareText(V.Modul, QStringLiteral("bildzuordnungen")) == 0)
      continue;
    TDetailSpalte S;
    S.B.Art = TERPBeziehungsArt::baDetail;
    S.B.Quelle = AModul;
    S.B.Modul = V.Modul;
    S.B.Feld = V.Feld;
    S.B.Wert = V.Wert;
    S.B.Caption = V.ModulCaption;
    S.SpaltenCaption = V.FeldCaption;
    Liste.append(S);
    ProModul[V.Modul.toLower()] += 1;
  }
  for (TDetailSpalte &S : Liste) {
    // This needs the finished count, hence the second pass. Two columns of one module pointing
    // here would give two equal captions, so both get the column added, as in "Aufträge (Kunde)".
    // A module that refers to itself gets it even for one column.
    if (ProModul.value(S.B.Modul.toLower()) > 1 || CompareText(S.B.Modul, AModul) == 0)
      S.B.Caption += QStringLiteral(" (") + S.SpaltenCaption + QLatin1Char(')');
    R.append(S.B);
  }
  // Stable, so entries whose captions differ at most in case keep their catalogue order.
  std::stable_sort(R.begin(), R.end(),
                   [](const TERPBeziehung &A, const TERPBeziehung &B) { return CompareText(A.Caption, B.Caption) < 0; });
  return R;
}

// AZiel is not checked against the catalogue; an unknown id serves as its own caption. Target
// "kunden" with caption "Kunden" and role "x" gives "Kunden [x]"; a role without a target does not
// appear in the caption.
TERPBeziehung ERPVerknuepfung(const QString &AQuelle, const QString &AZiel, const QString &ARolle) {
  TERPBeziehung B;
  B.Art = TERPBeziehungsArt::baVerknuepfung;
  B.Quelle = AQuelle;
  B.Modul = AZiel;
  B.Rolle = ARolle;
  if (!AZiel.isEmpty() && !ARolle.isEmpty())
    B.Caption = ERPModulCaption(AZiel) + QStringLiteral(" [") + ARolle + QLatin1Char(']');
  else if (!AZiel.isEmpty())
    B.Caption = ERPModulCaption(AZiel);
  else
    B.Caption = ERPText("Verknüpfte Datensätze");
  return B;
}

// Gives one entry, or none when the catalogue has no "bildarchiv". AModul is only copied into
// Quelle.
TERPBeziehungen ERPBildVerknuepfungen(const QString &AModul) {
  TERPBeziehungen R;
  if (!BeziehungenModulDa(QStringLiteral("bildarchiv")))
    return R;
  TERPBeziehung B;
  B.Art = TERPBeziehungsArt::baVerknuepfung;
  B.Quelle = AModul;
  B.Modul = QStringLiteral("bildarchiv");
  B.Rolle = QStringLiteral("bilder");
  B.Caption = ERPText("Bilder");
  R.append(B);
  return R;
}
