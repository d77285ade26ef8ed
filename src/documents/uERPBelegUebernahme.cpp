/*
 * Carries a saved document over into a follow-up document with two server calls and, between them,
 * a dialog. ERPBelegUebernehmen fetches the preview, hands it to TERPUebernahmeDialog unless the
 * preview's options say not to ask, and sends the resulting options text back for the transfer.
 * The dialog reads the preview while it is built and keeps ids, quantities and the with-quantity
 * flag in vectors that run parallel to the grid rows; the quantity buttons, the check and
 * OptionenJson rely on that match. OptionenJson belongs after a close with Accepted, because the
 * input is checked in UebernehmenKlick.
 */
#include "documents/uERPBelegUebernahme.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/uERPKopfBreite.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kivBelege {

std::function<int(TERPUebernahmeDialog &ADialog)> ERPUebernahmeDialogAusfuehren;

namespace {

const QString kUebDatumFormat = QStringLiteral("dd.MM.yyyy");

QString UebT(const TJson &AObjekt, const char *AName, const QString &ADefault = QString())
{
  return TERPJsonLesen::Text(AObjekt, AName, ADefault);
}

// The grid as a whole stays editable; taking the flag from single cells is what limits typing to
// the quantity column of rows with a quantity.
QTableWidgetItem *UebZelle(const QString &AText, bool AEditierbar)
{
  auto *z = new QTableWidgetItem(AText);
  if (!AEditierbar)
    z->setFlags(z->flags() & ~Qt::ItemIsEditable);
  return z;
}

// Strictly "dd.MM.yyyy"; an invalid QDate for anything else.
QDate UebDatumLesen(const QString &AText) { return QDate::fromString(AText.trimmed(), kUebDatumFormat); }

} // namespace

// Six fixed decimals avoid an exponent and a local decimal comma; the zeros are then cut from the
// right. 2.5 becomes "2.500000" and ends as "2.5"; 100 becomes "100.000000", where the point stops
// the loop before the number's own zeros, and ends as "100".
QString ERPMengeText(double AWert)
{
  QString t = QString::number(AWert, 'f', 6);
  while (t.endsWith(QLatin1Char('0')))
    t.chop(1);
  if (t.endsWith(QLatin1Char('.')))
    t.chop(1);
  // A tiny negative value such as -0.0000001 prints as "-0.000000" and is cut down to "-0", which
  // is returned as a plain zero.
  return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

TERPUebernahmeDialog::TERPUebernahmeDialog(const TJson &AVorschau, QWidget *AParent) : QDialog(AParent)
{
  // Takes the place of a missing "quelle" or "optionen", so the fields below show their defaults.
  // Static, because quelle and opt are references that may point to it.
  static const TJson leer = TJson::object();
  const TJson *q = TERPJsonLesen::Objekt(AVorschau, "quelle");
  const TJson &quelle = q ? *q : leer;
  const TJson *o = TERPJsonLesen::Objekt(AVorschau, "optionen");
  const TJson &opt = o ? *o : leer;
  const QString zielname = UebT(AVorschau, "zielname");
  setObjectName(QStringLiteral("frmBelegUebernahme"));
  setWindowTitle(ERPTextFmt(QStringLiteral("Belegübernahme: %s %s -> %s"),
                            {UebT(quelle, "belegart_name"), UebT(quelle, "document_number"), zielname}));
  setFixedSize(1040, 680);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false);
  abbrechen->SetCancel(true);
  TERPDialogKnopf *ok = DialogKnopf(leiste, ERPText(QStringLiteral("Übernehmen")), 0, 150, false, [this](QObject *) { UebernehmenKlick(); });
  ok->setObjectName(QStringLiteral("btnUebernehmen"));
  ok->setDefault(true);
  KnopfleisteAnordnen(leiste);

  auto *inhalt = new QWidget(this);
  SetAlign(inhalt, TAlignLayout::Client);
  auto *l = new QVBoxLayout(inhalt);
  l->setContentsMargins(16, 8, 16, 8);

  // Company and name are used when display_name is blank; the outer trim removes the joining space
  // when one of them is missing.
  QString partner = UebT(quelle, "display_name").trimmed();
  if (partner.isEmpty())
    partner = (UebT(quelle, "company") + QLatin1Char(' ') + UebT(quelle, "name")).trimmed();
  FInfo = new QLabel(ERPTextFmt(QStringLiteral("Quelle: %s %s vom %s  (%s, netto %s %s).  Ziel: %s - die Nummer vergibt der Server beim Anlegen."),
                                {UebT(quelle, "belegart_name"), UebT(quelle, "document_number"),
                                 TERPJsonLesen::DatumAnzeige(UebT(quelle, "document_date")), partner,
                                 TERPJsonLesen::BetragAnzeige(TERPJsonLesen::Zahl(UebT(quelle, "net"))),
                                 UebT(quelle, "currency", QStringLiteral("EUR")), zielname}));
  FInfo->setObjectName(QStringLiteral("lblInfo"));
  FInfo->setWordWrap(true);
  FInfo->setFixedHeight(44);
  l->addWidget(FInfo);

  auto *datumZeile = new QHBoxLayout;
  datumZeile->addWidget(new QLabel(ERPText(QStringLiteral("Belegdatum"))));
  FDatum = new QLineEdit;
  FDatum->setObjectName(QStringLiteral("edtDatum"));
  FDatum->setFixedWidth(120);
  // Only "quelle", in upper or lower case, proposes the source document's date; a missing or
  // different value gives today.
  if (UebT(opt, "datum", QStringLiteral("heute")).compare(QLatin1String("quelle"), Qt::CaseInsensitive) == 0)
    FDatum->setText(TERPJsonLesen::DatumAnzeige(UebT(quelle, "document_date")));
  else
    FDatum->setText(QDate::currentDate().toString(kUebDatumFormat));
  datumZeile->addWidget(FDatum);
  datumZeile->addStretch(1);
  l->addLayout(datumZeile);

  auto *boxen = new QHBoxLayout;
  FBezug = new QCheckBox(ERPText(QStringLiteral("Bezugszeile \"aus Beleg ...\" einfügen")));
  FBezug->setChecked(TERPJsonLesen::Bool(opt, "bezugszeile", true));
  FTexte = new QCheckBox(ERPText(QStringLiteral("Kopf- und Fußtext übernehmen")));
  FTexte->setChecked(TERPJsonLesen::Bool(opt, "texte", true));
  FErledigen = new QCheckBox(ERPText(QStringLiteral("Vorgänger erledigen, wenn alles übernommen")));
  FErledigen->setChecked(TERPJsonLesen::Bool(opt, "vorgaenger_erledigen", true));
  FBezug->setFixedWidth(230);
  FTexte->setFixedWidth(230);
  FErledigen->setFixedWidth(300);
  boxen->addWidget(FBezug);
  boxen->addWidget(FTexte);
  boxen->addWidget(FErledigen);
  boxen->addStretch(1);
  l->addLayout(boxen);

  auto *mengen = new QHBoxLayout;
  const auto knopf = [&](const char *ATitel, const char *AName, std::function<void()> AKlick) {
    auto *b = new QPushButton(ERPText(QString::fromUtf8(ATitel)));
    b->setObjectName(QLatin1String(AName));
    b->setFixedWidth(150);
    connect(b, &QPushButton::clicked, this, std::move(AKlick));
    mengen->addWidget(b);
  };
  knopf("Offene Mengen", "btnOffen", [this] { OffeneMengen(); });
  knopf("Volle Mengen", "btnVoll", [this] { VolleMengen(); });
  knopf("Keine Positionen", "btnKeine", [this] { KeinePositionen(); });
  mengen->addWidget(new QLabel(ERPText(QStringLiteral("Spalte \"Übernehmen\" = Menge im Zielbeleg; 0 lässt die Position weg."))), 1);
  l->addLayout(mengen);

  FGrid = new QTableWidget(this);
  FGrid->setObjectName(QStringLiteral("grdPositionen"));
  const std::pair<const char *, int> spalten[] = {{"Pos.", 60},       {"Typ", 44},        {"Artikel", 120},
                                                  {"Bezeichnung", 300}, {"Menge", 80},      {"Offen", 80},
                                                  {"Übernehmen", 100}, {"Einheit", 60},   {"Einzelpreis", 90}};
  FGrid->setColumnCount(9);
  // The application's sheet draws the heads semi-bold with 6 px padding and a 1 px border; the
  // style's hint before the dialog is shown does not know that yet ("Einheit" was cut).
  FGrid->ensurePolished();
  FGrid->horizontalHeader()->ensurePolished();
  QFont kopfSchrift = FGrid->horizontalHeader()->font();
  kopfSchrift.setWeight(QFont::DemiBold);
  const QFontMetrics kopfMass(kopfSchrift);
  for (int i = 0; i < 9; ++i) {
    FGrid->setHorizontalHeaderItem(i, new QTableWidgetItem(ERPText(QString::fromUtf8(spalten[i].first))));
    // A head never shows less than its text ("Einheit" had been cut on both sides).
    const int kopf = kopfMass.horizontalAdvance(ERPText(QString::fromUtf8(spalten[i].first))) + 2 * 6 + 1 + 4;
    // The widest of three wins: the figure from the table, the style's hint and the measured text
    // plus 17 px (2 * 6 + 1 + 4). A text of 50 px in the 60 px "Einheit" column makes 67, so that
    // column gets at least 67.
    FGrid->setColumnWidth(i, std::max({spalten[i].second, FGrid->horizontalHeader()->sectionSizeHint(i), kopf}));
  }
  // The heads' room as the style paints them, sort arrow room included, again once shown.
  ERPKopfBreitenSichern(FGrid->horizontalHeader());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  FGrid->verticalHeader()->setVisible(false);
  if (const TJson *pos = TERPJsonLesen::Array(AVorschau, "positionen"))
    for (const TJson &p : *pos) {
      // An entry that is no object is skipped before a row is inserted, so the grid rows and the
      // vectors do not drift apart.
      if (!p.is_object())
        continue;
      const int r = FGrid->rowCount();
      FGrid->insertRow(r);
      const bool mitMenge = TERPJsonLesen::Bool(p, "mit_menge", true);
      // The server sends an empty pos_text for a position without its own label: show its number.
      QString posText = UebT(p, "pos_text").trimmed();
      if (posText.isEmpty())
        posText = UebT(p, "pos_number");
      FGrid->setItem(r, 0, UebZelle(posText, false));
      FGrid->setItem(r, 1, UebZelle(UebT(p, "line_type"), false));
      FGrid->setItem(r, 2, UebZelle(UebT(p, "article_number"), false));
      FGrid->setItem(r, 3, UebZelle(UebT(p, "description"), false));
      FGrid->setItem(r, 7, UebZelle(UebT(p, "unit"), false));
      const double gesamt = TERPJsonLesen::Zahl(UebT(p, "quantity"));
      const double offen = TERPJsonLesen::Zahl(UebT(p, "offen"));
      if (mitMenge) {
        FGrid->setItem(r, 4, UebZelle(TERPJsonLesen::ZahlAnzeige(gesamt), false));
        FGrid->setItem(r, 5, UebZelle(TERPJsonLesen::ZahlAnzeige(offen), false));
        // Starts with the server's proposal, which is a value of its own beside the open quantity.
        FGrid->setItem(r, kSpalteUebernehmen, UebZelle(TERPJsonLesen::ZahlAnzeige(TERPJsonLesen::Zahl(UebT(p, "vorschlag"))), true));
        FGrid->setItem(r, 8, UebZelle(TERPJsonLesen::BetragAnzeige(TERPJsonLesen::Zahl(UebT(p, "unit_price"))), false));
      } else {
        FGrid->setItem(r, 4, UebZelle(QString(), false));
        FGrid->setItem(r, 5, UebZelle(QString(), false));
        // This word is not read as a number: MengenSetzen, UebernehmenKlick and OptionenJson test
        // FMitMenge before they touch the cell.
        FGrid->setItem(r, kSpalteUebernehmen, UebZelle(ERPText(QStringLiteral("Text")), false));
        FGrid->setItem(r, 8, UebZelle(QString(), false));
      }
      // One push per vector for each inserted row keeps index r valid for all four. Sorting the
      // grid or removing a row would break this, since ids and quantities are looked up by row
      // number.
      FIds.push_back(UebT(p, "id"));
      FMitMenge.push_back(mitMenge);
      FOffen.push_back(mitMenge ? offen : 0.0);
      FGesamt.push_back(mitMenge ? gesamt : 0.0);
    }
  l->addWidget(FGrid, 1);

  // FMemo stays null when the option is off or the text is blank, so a caller of Memo() has to
  // test it.
  if (TERPJsonLesen::Bool(opt, "memo_zeigen", false) && !UebT(quelle, "l_text1").trimmed().isEmpty()) {
    FMemo = new QPlainTextEdit(UebT(quelle, "l_text1"));
    FMemo->setObjectName(QStringLiteral("memText"));
    FMemo->setReadOnly(true);
    FMemo->setFixedHeight(70);
    l->addWidget(FMemo);
  }
}

// AArt 0 fills in the open quantity, 1 the full one and 2 a zero. A row with 10 in total and 4
// open gets 4, 10 or 0. Rows without a quantity keep their text, and a quantity typed before is
// overwritten.
void TERPUebernahmeDialog::MengenSetzen(int AArt)
{
  for (int r = 0; r < FGrid->rowCount(); ++r)
    if (FMitMenge[size_t(r)])
      FGrid->item(r, kSpalteUebernehmen)
          ->setText(AArt == 2 ? QStringLiteral("0") : TERPJsonLesen::ZahlAnzeige(AArt == 0 ? FOffen[size_t(r)] : FGesamt[size_t(r)]));
}

void TERPUebernahmeDialog::OffeneMengen() { MengenSetzen(0); }
void TERPUebernahmeDialog::VolleMengen() { MengenSetzen(1); }
void TERPUebernahmeDialog::KeinePositionen() { MengenSetzen(2); }

// Leaves at the first problem with the dialog still open, so the user can correct the input and
// click again; accept() is reached only when the checks have passed.
void TERPUebernahmeDialog::UebernehmenKlick()
{
  const QString datum = FDatum->text().trimmed();
  // An empty date passes, and OptionenJson then sends no "datum" at all. A day that does not
  // exist, such as the 31st of February, is refused.
  if (!datum.isEmpty() && !UebDatumLesen(datum).isValid()) {
    ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Das Belegdatum ist nicht lesbar (TT.MM.JJJJ).")));
    return;
  }
  int positiv = 0;
  for (int r = 0; r < FGrid->rowCount(); ++r) {
    if (!FMitMenge[size_t(r)])
      continue;
    const double m = TERPJsonLesen::Zahl(FGrid->item(r, kSpalteUebernehmen)->text());
    if (m < 0) {
      ERPInfoDialog(windowTitle(), ERPTextFmt(QStringLiteral("Position %s: die Menge darf nicht negativ sein."), {FGrid->item(r, 0)->text()}));
      return;
    }
    if (m > 0)
      ++positiv;
  }
  // A preview without any rows is accepted without this question. One with nothing but text rows
  // does ask, because text rows do not raise positiv.
  if (positiv == 0 && FGrid->rowCount() > 0 &&
      !ERPFrageDialog(windowTitle(),
                      ERPText(QStringLiteral("Keine Position mit Menge gewählt. Zielbeleg trotzdem (ohne Mengenpositionen) anlegen?")),
                      ERPText(QStringLiteral("Anlegen")), ERPText(QStringLiteral("Zurück"))))
    return;
  accept();
}

// Turns the state of the controls into the options object. It reports nothing: an unreadable date
// or a negative quantity is simply left out, so UebernehmenKlick has to run first.
QString TERPUebernahmeDialog::OptionenJson() const
{
  TJson o = TJson::object();
  const QDate d = UebDatumLesen(FDatum->text());
  if (d.isValid())
    o["datum"] = QStringToUtf8(d.toString(QStringLiteral("yyyy-MM-dd")));
  o["bezugszeile"] = FBezug->isChecked();
  o["texte"] = FTexte->isChecked();
  o["vorgaenger_erledigen"] = FErledigen->isChecked();
  TJson pos = TJson::array();
  for (int r = 0; r < FGrid->rowCount(); ++r) {
    if (!FMitMenge[size_t(r)]) {
      // A text row is listed with quantity "0" so that its id reaches the server, while a quantity
      // row at 0 is left out altogether. With rows A (3), B (0) and a text row T, the list holds A
      // with "3" and T with "0".
      pos.push_back(TJson{{"id", QStringToUtf8(FIds[size_t(r)])}, {"menge", "0"}});
      continue;
    }
    const double m = TERPJsonLesen::Zahl(FGrid->item(r, kSpalteUebernehmen)->text());
    if (m > 0)
      pos.push_back(TJson{{"id", QStringToUtf8(FIds[size_t(r)])}, {"menge", QStringToUtf8(ERPMengeText(m))}});
  }
  o["positionen"] = std::move(pos);
  return ERPBelegJsonText(o);
}

// An answer that is no JSON array gives an empty list, and entries that are no objects are
// dropped. Without "zielname" the "name" is used, so code X with name Y becomes "X=Y".
QStringList ERPZielBelegarten(const QString &AQuellTyp)
{
  if (!ERPAngemeldet)
    return {};
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(ERPBelegService()->ZielBelegarten(AQuellTyp));
  QStringList l;
  if (!j || !j->Wurzel().is_array())
    return l;
  for (const TJson &e : j->Wurzel())
    if (e.is_object())
      l << UebT(e, "code") + QLatin1Char('=') + UebT(e, "zielname", UebT(e, "name"));
  return l;
}

// Runs the preview, the optional dialog and the transfer in turn and gives false at the first step
// that fails or is cancelled. A missing login and a caught exception are shown to the user;
// cancelling and an answer that is no object end without a message.
bool ERPBelegUebernehmen(const QString &ABelegId, const QString &ARegelCode, TERPUebernahmeErgebnis &AErgebnis)
{
  // Cleared first, so a caller who reuses the variable finds no id of an earlier transfer after a
  // false.
  AErgebnis = {};
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(QStringLiteral("Belegübernahme")),
                  ERPText(QStringLiteral("Die Belegübernahme gibt es nur mit Server-Anmeldung.")));
    return false;
  }
  const QString kontext = ERPText(QStringLiteral("Belegübernahme"));
  std::optional<TERPJsonLesen> vorschau;
  try {
    ERPWarteCursor(true);
    const QString text = ERPBelegService()->UebernahmeVorschau(ABelegId, ARegelCode);
    ERPWarteCursor(false);
    vorschau = TERPJsonLesen::Lesen(text);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(kontext, e);
    return false;
  }
  if (!vorschau || !vorschau->Wurzel().is_object())
    return false;
  QString optionen;
  const TJson *o = TERPJsonLesen::Objekt(vorschau->Wurzel(), "optionen");
  // Asking is the default. When the preview says no, optionen stays empty and the transfer is
  // called without any choices from this side.
  if (TERPJsonLesen::Bool(o ? *o : TJson::object(), "nachfragen", true)) {
    TERPUebernahmeDialog d(vorschau->Wurzel());
    const int ergebnis = ERPUebernahmeDialogAusfuehren ? ERPUebernahmeDialogAusfuehren(d) : d.exec();
    if (ergebnis != QDialog::Accepted)
      return false;
    optionen = d.OptionenJson();
  }
  std::optional<TERPJsonLesen> antwort;
  try {
    ERPWarteCursor(true);
    const QString text = ERPBelegService()->Uebernehmen(ABelegId, ARegelCode, optionen);
    ERPWarteCursor(false);
    antwort = TERPJsonLesen::Lesen(text);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(kontext, e);
    return false;
  }
  if (!antwort || !antwort->Wurzel().is_object())
    return false;
  const TJson &a = antwort->Wurzel();
  AErgebnis.Id = UebT(a, "id");
  AErgebnis.Belegart = UebT(a, "document_type");
  AErgebnis.Nummer = UebT(a, "document_number");
  AErgebnis.Positionen = int(TERPJsonLesen::Zahl(UebT(a, "positionen", QStringLiteral("0"))));
  AErgebnis.ZielOeffnen = TERPJsonLesen::Bool(a, "zielbeleg_oeffnen", true);
  // The id decides: an answer object without one counts as failed, although the other fields have
  // been filled by then.
  return !AErgebnis.Id.isEmpty();
}

} // namespace kivBelege
