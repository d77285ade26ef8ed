/*
 * Works on a copy of a tile in a modal dialog and hands it back only when the user saves. The
 * constructor lays out two columns by hand, WerteAnzeigen fills the inputs from FKachel, and
 * WerteLesen turns the inputs back into a tile. The preview, the SQL test and saving all go
 * through WerteLesen, so they see the same trimmed and defaulted values. Type changes run through
 * TypGeaendert and glyph input through GlyphFiltern, and both end by redrawing the preview.
 * KachelDesignerAusfuehren reads FErgebnis and FKachel after the dialog has closed, so the click
 * handlers must set them before accept or reject.
 */
#include "workspace/uKachelDesigner.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Kachel.h"
#include "platform/rtl/Json.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "workspace/uERPDashboardFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <algorithm>

std::function<TKachelDesignerErgebnis(TERPKachel &AKachel, bool ADarfSql)> KachelDesignerHook;

namespace {

constexpr int kKdBreite = 1180;
constexpr int kKdHoehe = 784;
constexpr int kKdRechts = 500;
constexpr int kKdMaxGlyphs = 300;

// One row of a column: the label 130 wide on the left, the input filling the rest.
struct TKdSpalte {
  // Parent of the labels made here. An input must already be its child, as Zeile only sets the
  // input's geometry.
  QWidget *Flaeche;
  // Y is the top of the next free row. It moves on with each call of Zeile.
  int X, Breite, Y;
  // Places one row and moves Y past it. Returns the label, or nullptr when ALabel is a null
  // string, which leaves the label column blank. AInput may be null when the caller places the
  // widgets of the row itself.
  QLabel *Zeile(const QString &ALabel, QWidget *AInput, int AHoehe = 26)
  {
    QLabel *l = nullptr;
    if (!ALabel.isNull()) {
      l = new QLabel(ALabel, Flaeche);
      // A row higher than 40 holds a multi-line input, so its label sits 6 below the row's top,
      // beside the first line, and not in the vertical middle.
      l->setGeometry(X, Y + (AHoehe > 40 ? 6 : 0), 130, AHoehe > 40 ? 20 : AHoehe);
      l->setAlignment(AHoehe > 40 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (AInput)
      AInput->setGeometry(X + 130, Y, Breite - 130, AHoehe);
    // The gap between rows is 6: a row of the default height 26 moves Y from 8 to 40. Callers that
    // go back to the top of such a row therefore subtract 32.
    Y += AHoehe + 6;
    return l;
  }
};

// The hook is looked at on each call, so one set while the dialog is open still takes effect.
std::shared_ptr<IERPDashboardService> KdDienst()
{
  return ERPDashboardDienstHook ? ERPDashboardDienstHook() : ERPDashboardService();
}

} // namespace

TfrmKachelDesigner::TfrmKachelDesigner(const TERPKachel &AKachel, bool ADarfSql, QWidget *AParent)
    : QDialog(AParent), FKachel(AKachel), FDarfSql(ADarfSql)
{
  FFuellt = true;
  setWindowTitle(AKachel.Id.isEmpty() ? ERPText(QStringLiteral("Neue Kachel")) : ERPText(QStringLiteral("Kachel bearbeiten")));
  resize(kKdBreite, kKdHoehe);
  setFixedSize(kKdBreite, kKdHoehe);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  FBtnLoeschen = DialogKnopf(leiste, QStringLiteral("Löschen"), 0, 110, true, [this](QObject *) { LoeschenKlick(); });
  // A tile without an id is a new one, so there is nothing to delete yet.
  FBtnLoeschen->setVisible(!AKachel.Id.isEmpty());
  DialogKnopf(leiste, QStringLiteral("Abbrechen"), 0, 110, false, [this](QObject *) { AbbrechenKlick(); });
  TERPDialogKnopf *ok = DialogKnopf(leiste, QStringLiteral("Speichern"), 0, 110, false, [this](QObject *) { SpeichernKlick(); });
  ok->setDefault(true);
  KnopfleisteAnordnen(leiste);

  auto *flaeche = new QWidget(this);
  flaeche->setGeometry(0, 0, kKdBreite, kKdHoehe - 56);
  // With the constants above the left column is 1180 - 500 - 8 - 12 = 660 wide and runs from 8 to
  // 668. The right one starts at 688, is 480 wide and ends at 1168.
  TKdSpalte links{flaeche, 8, kKdBreite - kKdRechts - 8 - 12, 8};
  TKdSpalte rechts{flaeche, kKdBreite - kKdRechts + 8, kKdRechts - 8 - 12, 12};

  FEdTitel = new QLineEdit(flaeche);
  links.Zeile(ERPText(QStringLiteral("Titel")), FEdTitel);
  FEdUntertitel = new QLineEdit(flaeche);
  links.Zeile(ERPText(QStringLiteral("Untertitel")), FEdUntertitel);
  FCbTyp = new QComboBox(flaeche);
  // The index of an entry is cast to TERPKachelTyp when reading, so the titles must stay in the
  // order of the enum.
  for (const char *t : ERPKachelTypTitel)
    FCbTyp->addItem(ERPText(QString::fromUtf8(t)));
  links.Zeile(ERPText(QStringLiteral("Typ")), FCbTyp);
  FCbModul = new QComboBox(flaeche);
  for (int i = 0; i < ERPModulAnzahl(); ++i) {
    TERPModulDef d;
    ERPModulAn(i, d);
    // FModulIds runs parallel to the entries of FCbModul: the index of the combo box picks the id.
    // Both must be filled together and in the same order.
    FModulIds << d.Id;
    FCbModul->addItem(d.Caption + QStringLiteral("  (") + d.Id + QLatin1Char(')'));
  }
  links.Zeile(ERPText(QStringLiteral("Modul")), FCbModul);
  FEdZiel = new QLineEdit(flaeche);
  FEdZiel->setPlaceholderText(ERPText(QStringLiteral("https://...  ({server} = ERP-Server)")));
  FLblZiel = links.Zeile(QStringLiteral("URL"), FEdZiel);
  FMemoSql = new QPlainTextEdit(flaeche);
  QFont mono(QStringLiteral("Consolas"));
  mono.setStyleHint(QFont::Monospace);
  FMemoSql->setFont(mono);
  FMemoSql->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  links.Zeile(ERPText(QStringLiteral("SQL-Abfrage")), FMemoSql, 150);
  FBtnTesten = new QPushButton(ERPText(QStringLiteral("SQL testen")), flaeche);
  FBtnTesten->setGeometry(links.X + 130, links.Y, 110, 26);
  FLblSqlErgebnis = new QLabel(flaeche);
  FLblSqlErgebnis->setWordWrap(true);
  // The result stands to the right of the button: 110 for the button and a gap of 8 make the 118.
  // It is 40 high, which with the usual gap of 6 gives the step of 46 below.
  FLblSqlErgebnis->setGeometry(links.X + 130 + 118, links.Y, links.Breite - 130 - 118, 40);
  FLblSqlErgebnis->setText(
      ERPText(QStringLiteral("Nur SELECT; Platzhalter {tenant} (Mandant) und {benutzer}. Kennzahl = erste Spalte der ersten Zeile.")));
  links.Y += 46;
  connect(FBtnTesten, &QPushButton::clicked, this, [this] { SqlTesten(); });
  FCbFormat = new QComboBox(flaeche);
  // WerteAnzeigen and WerteLesen map these entries by their fixed index, as they do for the zone
  // and the size. A new or moved entry needs a change in both.
  FCbFormat->addItems({ERPText(QStringLiteral("Zahl")), ERPText(QStringLiteral("Währung (EUR)")), ERPText(QStringLiteral("Text"))});
  links.Zeile(ERPText(QStringLiteral("Format")), FCbFormat);
  FEdRefresh = new QLineEdit(flaeche);
  // The hint only advises on-screen keyboards and does not reject letters. WerteLesen deals with
  // text that is no number.
  FEdRefresh->setInputMethodHints(Qt::ImhDigitsOnly);
  FChkNurIch = new QCheckBox(ERPText(QStringLiteral("Nur für mich sichtbar")), flaeche);
  links.Zeile(ERPText(QStringLiteral("Aktualisierung (s)")), nullptr);
  // The row was placed without an input, so Y already points below it. Y - 32 is its top again,
  // and the number field and the check box share it.
  FEdRefresh->setGeometry(links.X + 130, links.Y - 32, 90, 26);
  FChkNurIch->setGeometry(links.X + 130 + 100, links.Y - 32, 300, 26);

  FCbFarbe = new QComboBox(flaeche);
  for (const TERPKachelFarbe &f : ERPKachelFarben)
    FCbFarbe->addItem(QString::fromUtf8(f.Name));
  rechts.Zeile(ERPText(QStringLiteral("Farbe")), FCbFarbe);
  FCbZone = new QComboBox(flaeche);
  FCbZone->addItems({ERPText(QStringLiteral("Tickets")), ERPText(QStringLiteral("Links (Stammdaten)")),
                     ERPText(QStringLiteral("Rechts (Kennzahlen)"))});
  rechts.Zeile(ERPText(QStringLiteral("Bereich")), FCbZone);
  FCbGroesse = new QComboBox(flaeche);
  FCbGroesse->addItems({ERPText(QStringLiteral("Klein (1x1)")), ERPText(QStringLiteral("Gross (2x2 = 4 kleine)"))});
  rechts.Zeile(ERPText(QStringLiteral("Größe")), FCbGroesse);
  FGlyphVorschau = new QLabel(flaeche);
  FEdGlyph = new QLineEdit(flaeche);
  FEdGlyph->setPlaceholderText(ERPText(QStringLiteral("Name eingeben zum Filtern")));
  rechts.Zeile(ERPText(QStringLiteral("Glyph")), FEdGlyph);
  FGlyphVorschau->setGeometry(rechts.X + 130, rechts.Y - 32, 26, 26);
  // Zeile gave the field the full input width. It is narrowed here to make room for the 26 wide
  // glyph picture and a gap of 6.
  FEdGlyph->setGeometry(rechts.X + 130 + 32, rechts.Y - 32, rechts.Breite - 130 - 32, 26);
  FLbGlyphs = new QListWidget(flaeche);
  rechts.Zeile(QString(), FLbGlyphs, 120);
  FVorschau = new TKivERPKachel(flaeche);
  const int vorschauHoehe = TKivERPKachel::GroesseInPixel(TKivERPKachelGroesse::kgGross) + 16;
  rechts.Zeile(ERPText(QStringLiteral("Vorschau")), nullptr, vorschauHoehe);
  // Goes back to the top of the preview row, vorschauHoehe + 6 above Y, and 4 further down. The
  // row is sized for the large tile, so switching the size needs no new layout.
  FVorschau->move(rechts.X + 134, rechts.Y - vorschauHoehe - 6 + 4);
  // The preview is only looked at: clicks pass through it to the widget behind.
  FVorschau->setAttribute(Qt::WA_TransparentForMouseEvents);

  FGlyphNamen = kivRibbon::AvailableGlyphNames();
  // The comparison is case-sensitive, so names with a capital come before those in lower case.
  // GlyphFiltern keeps this order.
  std::sort(FGlyphNamen.begin(), FGlyphNamen.end(), [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseSensitive) < 0; });

  // Needs FModulIds, FGlyphNamen and FVorschau ready, as it looks up the module, filters the
  // glyphs and draws the preview.
  WerteAnzeigen();
  FFuellt = false;
  TypGeaendert();

  auto vorschau = [this] {
    if (!FFuellt)
      VorschauAktualisieren();
  };
  // Connected after the first fill, so filling the inputs does not trigger these handlers.
  connect(FEdTitel, &QLineEdit::textChanged, this, vorschau);
  connect(FEdUntertitel, &QLineEdit::textChanged, this, vorschau);
  connect(FEdZiel, &QLineEdit::textChanged, this, vorschau);
  connect(FCbFormat, &QComboBox::currentIndexChanged, this, vorschau);
  connect(FCbFarbe, &QComboBox::currentIndexChanged, this, vorschau);
  connect(FCbGroesse, &QComboBox::currentIndexChanged, this, vorschau);
  connect(FCbTyp, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFuellt)
      TypGeaendert();
  });
  connect(FEdGlyph, &QLineEdit::textChanged, this, [this] {
    if (!FFuellt)
      GlyphFiltern();
  });
  // The name is copied out of the item before GlyphGewaehlt refills the list, which deletes AItem.
  connect(FLbGlyphs, &QListWidget::itemClicked, this, [this](QListWidgetItem *AItem) { GlyphGewaehlt(AItem->text()); });
}

// Shows FKachel in the inputs. A value that matches no entry falls back to a default: number for
// the format, the first colour, the right zone. As WerteLesen reads the inputs, saving then stores
// that default in place of the unknown value.
void TfrmKachelDesigner::WerteAnzeigen()
{
  FEdTitel->setText(FKachel.Titel);
  FEdUntertitel->setText(FKachel.Untertitel);
  FEdZiel->setText(FKachel.Ziel);
  FMemoSql->setPlainText(FKachel.Sql);
  FEdGlyph->setText(FKachel.Glyph);
  FCbTyp->setCurrentIndex(std::clamp(int(FKachel.Typ), 0, kERPKachelTypAnzahl - 1));
  FEdRefresh->setText(QString::number(FKachel.Refresh));
  FChkNurIch->setChecked(FKachel.NurIch);
  int modul = -1;
  for (int i = 0; i < FModulIds.size() && modul < 0; ++i)
    if (FModulIds[i].compare(FKachel.Ziel, Qt::CaseInsensitive) == 0)
      modul = i;
  // Ziel holds a module id, a URL or a text, depending on the type. When it is no known module id
  // the first module is preselected, so that a switch to the module type starts with a valid
  // choice. Without modules the index stays -1.
  FCbModul->setCurrentIndex(modul < 0 && !FModulIds.isEmpty() ? 0 : modul);
  FCbFormat->setCurrentIndex(FKachel.Format == QLatin1String("waehrung") ? 1 : FKachel.Format == QLatin1String("text") ? 2 : 0);
  int farbe = 0;
  for (int i = 0; i < kERPKachelFarbAnzahl; ++i)
    if (FKachel.Farbe.compare(QLatin1String(ERPKachelFarben[i].Farbe), Qt::CaseInsensitive) == 0) {
      farbe = i;
      break;
    }
  FCbFarbe->setCurrentIndex(farbe);
  FCbZone->setCurrentIndex(FKachel.Zone == QLatin1String("tickets") ? 0 : FKachel.Zone == QLatin1String("links") ? 1 : 2);
  FCbGroesse->setCurrentIndex(FKachel.Gross ? 1 : 0);
  GlyphFiltern();
}

// Starts from FKachel so that fields without an input, such as the id, are kept. It checks
// nothing; the required fields are checked in SpeichernKlick. Target and SQL that the chosen type
// does not use are emptied in the result, but the inputs keep their text, so switching the type
// back and forth before saving loses nothing.
TERPKachel TfrmKachelDesigner::WerteLesen() const
{
  TERPKachel k = FKachel;
  k.Titel = FEdTitel->text().trimmed();
  k.Untertitel = FEdUntertitel->text().trimmed();
  k.Typ = TERPKachelTyp(std::max(0, FCbTyp->currentIndex()));
  switch (k.Typ) {
  case TERPKachelTyp::ktModul: {
    const int i = FCbModul->currentIndex();
    k.Ziel = i >= 0 && i < FModulIds.size() ? FModulIds[i] : QString();
    break;
  }
  case TERPKachelTyp::ktLink:
  case TERPKachelTyp::ktText:
    k.Ziel = FEdZiel->text().trimmed();
    break;
  default:
    k.Ziel.clear();
    break;
  }
  k.Sql = k.IstSql() ? FMemoSql->toPlainText().trimmed() : QString();
  const int format = FCbFormat->currentIndex();
  k.Format = format == 1 ? QStringLiteral("waehrung") : format == 2 ? QStringLiteral("text") : QStringLiteral("zahl");
  bool ok = false;
  const int refresh = FEdRefresh->text().trimmed().toInt(&ok);
  // "60" gives 60 and "-5" gives 0. An empty field, letters or a number too large for an int give
  // 300.
  k.Refresh = ok ? std::max(0, refresh) : 300;
  k.NurIch = FChkNurIch->isChecked();
  // The clamp turns the index -1 of an empty selection into the first colour.
  k.Farbe = QLatin1String(ERPKachelFarben[std::clamp(FCbFarbe->currentIndex(), 0, kERPKachelFarbAnzahl - 1)].Farbe);
  const int zone = FCbZone->currentIndex();
  k.Zone = zone == 0 ? QStringLiteral("tickets") : zone == 1 ? QStringLiteral("links") : QStringLiteral("rechts");
  k.Gross = FCbGroesse->currentIndex() == 1;
  k.Glyph = FEdGlyph->text().trimmed();
  return k;
}

// Enables just the inputs the chosen type uses. The SQL text and its test also need the SQL right,
// while format and refresh depend on the type alone.
void TfrmKachelDesigner::TypGeaendert()
{
  const auto typ = TERPKachelTyp(std::max(0, FCbTyp->currentIndex()));
  const bool sql = typ == TERPKachelTyp::ktSql || typ == TERPKachelTyp::ktListe;
  FCbModul->setEnabled(typ == TERPKachelTyp::ktModul);
  FEdZiel->setEnabled(typ == TERPKachelTyp::ktLink || typ == TERPKachelTyp::ktText);
  if (FLblZiel)
    FLblZiel->setText(typ == TERPKachelTyp::ktText ? ERPText(QStringLiteral("Text")) : QStringLiteral("URL"));
  FMemoSql->setEnabled(sql && FDarfSql);
  FBtnTesten->setEnabled(FMemoSql->isEnabled());
  FCbFormat->setEnabled(sql);
  FEdRefresh->setEnabled(sql);
  if (sql && !FDarfSql)
    FLblSqlErgebnis->setText(ERPText(QStringLiteral("SQL-Kacheln erfordern das Recht dashboard:sql.")));
  VorschauAktualisieren();
}

// Draws the tile as the inputs describe it, without asking the server. Sample values stand in for
// query results: 12345.67 in the chosen format for an SQL tile, three numbered lines for a list. A
// text tile keeps what ERPKachelAnwenden has set.
void TfrmKachelDesigner::VorschauAktualisieren()
{
  const TERPKachel k = WerteLesen();
  ERPKachelAnwenden(FVorschau, k);
  if (k.Typ == TERPKachelTyp::ktSql)
    FVorschau->SetWert(ERPKachelWertFormatieren(QStringLiteral("12345.67"), QStringLiteral("zahl"), k.Format));
  else if (k.Typ == TERPKachelTyp::ktListe)
    FVorschau->SetWert(QStringList{ERPTextFmt(QStringLiteral("Zeile %d"), {1}), ERPTextFmt(QStringLiteral("Zeile %d"), {2}),
                                   ERPTextFmt(QStringLiteral("Zeile %d"), {3})}
                           .join(QLatin1Char('\n')));
  else if (k.Typ != TERPKachelTyp::ktText)
    FVorschau->SetWert(QString());
}

// Lists the glyphs whose name contains the typed text, in any case, and shows the picture of the
// exact name typed. An empty field matches all names.
void TfrmKachelDesigner::GlyphFiltern()
{
  const QString filter = FEdGlyph->text().trimmed().toLower();
  FLbGlyphs->clear();
  QStringList liste;
  for (const QString &n : FGlyphNamen) {
    // Stops at 300 entries: with an empty filter the list shows the first 300 names in sorted
    // order, and typing narrows it down to the others.
    if (liste.size() >= kKdMaxGlyphs)
      break;
    if (filter.isEmpty() || n.toLower().contains(filter))
      liste << n;
  }
  FLbGlyphs->addItems(liste);
  const std::unique_ptr<QImage> bild = ERPKachelGlyph(FEdGlyph->text().trimmed(), 48, 0xFF2C3E50);
  if (bild)
    FGlyphVorschau->setPixmap(QPixmap::fromImage(bild->scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  else
    FGlyphVorschau->clear();
  // Called here because the glyph field's change signal leads only to this method and not to the
  // preview directly.
  VorschauAktualisieren();
}

// Takes a clicked glyph into the field. FFuellt mutes the change signal of setText, which would
// otherwise run GlyphFiltern a second time. Afterwards the list shows only names containing the
// chosen one.
void TfrmKachelDesigner::GlyphGewaehlt(const QString &AName)
{
  FFuellt = true;
  FEdGlyph->setText(AName);
  FFuellt = false;
  GlyphFiltern();
}

// Sends the typed query to the dashboard service and writes the outcome into the label beside the
// button: an exception as an error, a "fehler" text in the reply as a refusal, otherwise value,
// row count and columns. Nothing of it is stored in the tile.
void TfrmKachelDesigner::SqlTesten()
{
  QString antwort;
  try {
    antwort = KdDienst()->Testen(FMemoSql->toPlainText().trimmed());
  } catch (const std::exception &E) {
    FLblSqlErgebnis->setText(ERPText(QStringLiteral("Fehler: ")) + ERPKachelMeldung(E));
    return;
  }
  const auto o = JsonTryParse(antwort);
  if (!o || !o->is_object())
    return;
  // A missing key and a JSON null both give the default AStandard.
  const auto text = [&](const char *AKey, const QString &AStandard) {
    const auto it = o->find(AKey);
    return it == o->end() || it->is_null() ? AStandard : JsonValueText(*it);
  };
  const QString fehler = text("fehler", QString());
  if (!fehler.isEmpty()) {
    FLblSqlErgebnis->setText(ERPText(QStringLiteral("Abgelehnt: ")) + fehler);
    return;
  }
  // A missing "zeilen" or "spalten" counts as null.
  const auto z = o->find("zeilen");
  const int zeilen = z != o->end() && z->is_array() ? int(z->size()) : 0;
  const auto s = o->find("spalten");
  const QString spalten = s != o->end() ? QString::fromStdString(JsonToAscii(*s)) : QStringLiteral("null");
  // Uses the format chosen at the moment, so the value reads here as it would on the tile.
  const QString wert = ERPKachelWertFormatieren(text("wert", QString()), text("typ", QStringLiteral("text")), WerteLesen().Format);
  FLblSqlErgebnis->setText(ERPTextFmt(QStringLiteral("OK: Wert = %s, %d Zeile(n), Spalten: %s"), {wert, zeilen, spalten}));
}

// FKachel and FErgebnis change only after both checks have passed. On a missing title or query the
// dialog stays open with its inputs untouched.
void TfrmKachelDesigner::SpeichernKlick()
{
  const TERPKachel k = WerteLesen();
  if (k.Titel.isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Bitte einen Titel eingeben.")));
    return;
  }
  if (k.IstSql() && k.Sql.isEmpty()) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPText(QStringLiteral("Bitte eine SQL-Abfrage eingeben.")));
    return;
  }
  FKachel = k;
  FErgebnis = TKachelDesignerErgebnis::kdGespeichert;
  accept();
}

// Asks with the title the tile was opened with, not one typed since. It only reports kdGeloescht;
// removing the tile is left to the caller.
void TfrmKachelDesigner::LoeschenKlick()
{
  if (!ERPFrageDialog(ERPText(QStringLiteral("Frage")), ERPTextFmt(QStringLiteral("Kachel \"%s\" wirklich löschen?"), {FKachel.Titel}),
                      QStringLiteral("Ja"), QStringLiteral("Nein")))
    return;
  FErgebnis = TKachelDesignerErgebnis::kdGeloescht;
  accept();
}

// Closing by Escape gives the same result, as FErgebnis starts as kdAbgebrochen and the other
// values are set only right before accept.
void TfrmKachelDesigner::AbbrechenKlick()
{
  FErgebnis = TKachelDesignerErgebnis::kdAbgebrochen;
  reject();
}

TKachelDesignerErgebnis KachelDesignerAusfuehren(TERPKachel &AKachel, bool ADarfSql)
{
  if (KachelDesignerHook)
    return KachelDesignerHook(AKachel, ADarfSql);
  TfrmKachelDesigner d(AKachel, ADarfSql);
  d.exec();
  // AKachel is written on saving alone. After cancelling or deleting, the caller still holds the
  // tile as it passed it in.
  if (d.Ergebnis() == TKachelDesignerErgebnis::kdGespeichert)
    AKachel = d.Kachel();
  return d.Ergebnis();
}
