/*
 * Lets the user put together a table definition row by row and sends it to the table service as
 * JSON. Rows live in FZeilen, in the order in which they are shown and written out; their widgets
 * belong to the Qt parent tree, while the TFeldZeile records belong to the vector. ErzeugeNeu
 * supplies the starting rows, and the buttons add or remove further ones. DefinitionSpeichern
 * checks the name, builds the JSON once, stores it as a setting and then sends the same text under
 * a record lock. The outcome reaches the user as a message, and the method itself does not close
 * the dialog.
 */
#include "designer/uTabellenDesigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

std::function<void(TfrmTabellenDesigner *ADialog)> TabellenDesignerAntwort;

namespace {

// The position in this list is also the index in the type combo box of a row. "text" has to stay
// first, because ZeileHinzufuegen falls back to index 0 for a type it does not find.
const QStringList &TdTypen()
{
  static const QStringList l{QStringLiteral("text"),      QStringLiteral("zahl"),  QStringLiteral("dezimal"),
                             QStringLiteral("datum"),     QStringLiteral("datumzeit"), QStringLiteral("janein"),
                             QStringLiteral("lookup")};
  return l;
}

// A whole number as the rtl reads one; AVorgabe when the text is none.
int TdGanz(const QString &AText, int AVorgabe)
{
  bool ok = false;
  const int v = AText.trimmed().toInt(&ok, 10);
  // toInt also fails on an empty text, on "12a" and on a number too large for int, so these give
  // AVorgabe as well.
  return ok ? v : AVorgabe;
}

// Creates a child of AEltern at a fixed place in pixels. The parent owns it, so nobody deletes the
// returned pointer.
template <typename T> T *TdPlatz(QWidget *AEltern, int X, int Y, int W, int H)
{
  auto *w = new T(AEltern);
  w->setGeometry(X, Y, W, H);
  return w;
}

} // namespace

bool TabellenNameGueltig(const QString &AName)
{
  if (AName.isEmpty() || AName.size() > 64 || AName.front().isDigit())
    return false;
  // isLetterOrNumber alone would accept any Unicode letter; the limit of 128 keeps it to ASCII, so
  // "anrede_2" passes and "größe" does not.
  for (const QChar c : AName)
    if (!(c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber())))
      return false;
  return true;
}

// The caller owns the returned dialog. The "id" row is fixed: its name, type and required flag are
// locked and it gets no delete button, while its caption, length and format can still be edited.
TfrmTabellenDesigner *TfrmTabellenDesigner::ErzeugeNeu(QWidget *AParent)
{
  auto *d = new TfrmTabellenDesigner(AParent);
  d->ZeileHinzufuegen(QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("ID"), 36, true, true);
  d->ZeileHinzufuegen(QStringLiteral("code"), QStringLiteral("text"), ERPText(QStringLiteral("Kürzel")), 20, false, false);
  d->ZeileHinzufuegen(QStringLiteral("name"), QStringLiteral("text"), ERPText(QStringLiteral("Bezeichnung")), 100, true,
                      false);
  return d;
}

TfrmTabellenDesigner::TfrmTabellenDesigner(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("frmTabellenDesigner"));
  setWindowTitle(ERPText(QStringLiteral("Tabellen-Designer")));
  resize(940, 582);
  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *schliessen = DialogKnopf(leiste, ERPText(QStringLiteral("Schließen")), mrCancel, 140, false);
  schliessen->setObjectName(QStringLiteral("btnSchliessen"));
  schliessen->SetCancel(true);
  DialogKnopf(leiste, ERPText(QStringLiteral("Speichern")), 0, 140, false, [this](QObject *) { DefinitionSpeichern(); })
      ->setObjectName(QStringLiteral("btnSpeichern"));

  auto *flaeche = new QWidget(this);
  // The content area ends 48 pixels above the lower edge (582 - 48 = 534), which leaves the strip
  // with the buttons free.
  flaeche->setGeometry(0, 0, 940, 582 - 48);
  auto *lay = new QVBoxLayout(flaeche);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto *namen = new QWidget(flaeche);
  namen->setFixedHeight(76);
  TdPlatz<QLabel>(namen, 8, 10, 90, 24)->setText(ERPText(QStringLiteral("Tabelle:")));
  FEdName = TdPlatz<QLineEdit>(namen, 92, 8, 260, 26);
  FEdName->setObjectName(QStringLiteral("edName"));
  FEdName->setPlaceholderText(ERPText(QStringLiteral("technischer Name (z.B. anreden)")));
  TdPlatz<QLabel>(namen, 8, 46, 90, 24)->setText(ERPText(QStringLiteral("Beschriftung:")));
  FEdCaption = TdPlatz<QLineEdit>(namen, 92, 44, 260, 26);
  FEdCaption->setObjectName(QStringLiteral("edCaption"));
  FEdCaption->setPlaceholderText(ERPText(QStringLiteral("Anzeigename (z.B. Anreden)")));
  lay->addWidget(namen);
  auto *bar = new QWidget(flaeche);
  bar->setFixedHeight(46);
  auto *hinzu = TdPlatz<QPushButton>(bar, 8, 8, 160, 30);
  hinzu->setText(ERPText(QStringLiteral("Feld hinzufügen")));
  hinzu->setObjectName(QStringLiteral("btnFeldHinzu"));
  QObject::connect(hinzu, &QPushButton::clicked, this, [this] { FeldHinzufuegen(); });
  lay->addWidget(bar);
  auto *kopf = new QWidget(flaeche);
  kopf->setFixedHeight(28);
  // The positions and widths repeat those that ZeileHinzufuegen gives the input fields, for
  // example 186 and 110 for the type, so a change here needs the same change there. The last
  // column differs: its heading starts at 818, the check box below it at 842.
  const struct {
    const char *Text;
    int X, W;
  } spalten[] = {{"Feldname", 8, 170}, {"Typ", 186, 110},   {"Beschriftung", 304, 210}, {"Länge", 522, 56},
                 {"Format", 584, 96},  {"Dez.", 686, 44},   {"Ausr.", 736, 76},         {"Pflicht", 818, 60}};
  for (const auto &s : spalten) {
    auto *l = TdPlatz<QLabel>(kopf, s.X, 4, s.W, 20);
    l->setText(ERPText(QString::fromUtf8(s.Text)));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  lay->addWidget(kopf);
  FScroll = new QScrollArea(flaeche);
  FScroll->setWidgetResizable(true);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FZeilenFlaeche = new QWidget;
  FZeilenLayout = new QVBoxLayout(FZeilenFlaeche);
  FZeilenLayout->setContentsMargins(0, 0, 0, 0);
  FZeilenLayout->setSpacing(0);
  // The stretch takes up the free space below the rows and has to remain the last layout item;
  // ZeileHinzufuegen inserts in front of it.
  FZeilenLayout->addStretch(1);
  FScroll->setWidget(FZeilenFlaeche);
  lay->addWidget(FScroll, 1);
}

TfrmTabellenDesigner::~TfrmTabellenDesigner() = default;

// Appends one row and returns a pointer that FZeilen keeps owning. The record lies on the heap, so
// the pointer survives growth of the vector and ends when BtnDelRowClick removes the row.
TFeldZeile *TfrmTabellenDesigner::ZeileHinzufuegen(const QString &AName, const QString &ATyp, const QString &ACaption,
                                                   int ALaenge, bool APflicht, bool AFix)
{
  auto z = std::make_unique<TFeldZeile>();
  z->Fix = AFix;
  z->Panel = new QWidget(FZeilenFlaeche);
  z->Panel->setFixedHeight(36);
  z->Panel->setMinimumWidth(920);
  z->EdName = TdPlatz<QLineEdit>(z->Panel, 8, 4, 170, 26);
  z->EdName->setText(AName);
  z->EdName->setReadOnly(AFix);
  z->CbTyp = TdPlatz<QComboBox>(z->Panel, 186, 4, 110, 26);
  z->CbTyp->addItems(TdTypen());
  // The type is looked up without regard to case; an unknown one leaves index 0, "text".
  int typ = 0;
  for (int i = 0; i < TdTypen().size(); ++i)
    if (CompareText(TdTypen()[i], ATyp) == 0)
      typ = i;
  z->CbTyp->setCurrentIndex(typ);
  z->CbTyp->setEnabled(!AFix);
  z->EdCaption = TdPlatz<QLineEdit>(z->Panel, 304, 4, 210, 26);
  z->EdCaption->setText(ACaption);
  z->EdLen = TdPlatz<QLineEdit>(z->Panel, 522, 4, 56, 26);
  z->EdLen->setText(QString::number(ALaenge));
  z->CbFormat = TdPlatz<QComboBox>(z->Panel, 584, 4, 96, 26);
  z->CbFormat->addItems({QString(), QStringLiteral("text"), QStringLiteral("integer"), QStringLiteral("float"),
                         QStringLiteral("currency"), QStringLiteral("percent")});
  const QString t = TdTypen()[typ];
  // Preselects a number format from the type: "dezimal" gives index 3 (float), "zahl" index 2
  // (integer), the others the empty entry. This happens once, when the row is created; choosing
  // another type later leaves the format alone.
  z->CbFormat->setCurrentIndex(t == QLatin1String("dezimal") ? 3 : t == QLatin1String("zahl") ? 2 : 0);
  z->EdDez = TdPlatz<QLineEdit>(z->Panel, 686, 4, 44, 26);
  z->CbAlign = TdPlatz<QComboBox>(z->Panel, 736, 4, 76, 26);
  z->CbAlign->addItems({QString(), QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("center")});
  z->ChkPflicht = TdPlatz<QCheckBox>(z->Panel, 842, 8, 24, 20);
  z->ChkPflicht->setChecked(APflicht);
  z->ChkPflicht->setEnabled(!AFix);
  // BtnDel stays null in a fixed row, so code that uses it has to test it first.
  if (!AFix) {
    z->BtnDel = TdPlatz<QPushButton>(z->Panel, 884, 4, 30, 26);
    z->BtnDel->setText(QStringLiteral("X"));
    z->BtnDel->setToolTip(ERPText(QStringLiteral("Feld entfernen")));
    TFeldZeile *roh = z.get();
    QObject::connect(z->BtnDel, &QPushButton::clicked, this, [this, roh] { BtnDelRowClick(roh); });
  }
  // count() - 1 is the place of the stretch, so the new panel lands below the existing rows and
  // above the stretch.
  FZeilenLayout->insertWidget(FZeilenLayout->count() - 1, z->Panel);
  FZeilen.push_back(std::move(z));
  return FZeilen.back().get();
}

// The name suggestion uses the current number of rows: after the three starting rows, the first
// new field is "feld_3".
void TfrmTabellenDesigner::FeldHinzufuegen()
{
  ZeileHinzufuegen(QStringLiteral("feld_") + QString::number(FZeilen.size()), QStringLiteral("text"),
                   ERPText(QStringLiteral("Neues Feld")), 50, false, false);
}

void TfrmTabellenDesigner::BtnDelRowClick(TFeldZeile *AZeile)
{
  if (!AZeile || AZeile->Fix)
    return;
  // The clicked button must outlive its own click: the row goes on the message loop.
  QPointer<TfrmTabellenDesigner> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, AZeile] {
        // The dialog may be gone by the time the message loop gets here, for instance when it was
        // closed right after the click.
        if (!self)
          return;
        // AZeile is compared as a bare pointer and used only after it was found in the list. If
        // two clicks were queued for the same row, the second finds nothing and does no harm.
        for (auto it = self->FZeilen.begin(); it != self->FZeilen.end(); ++it)
          if (it->get() == AZeile) {
            self->FZeilenLayout->removeWidget(AZeile->Panel);
            AZeile->Panel->setParent(nullptr);
            DeferredDelete(AZeile->Panel);
            // Erasing frees the record AZeile points to, so the panel has to be detached and
            // handed to DeferredDelete before this. The iterator is invalid afterwards, hence the
            // immediate return.
            self->FZeilen.erase(it);
            return;
          }
      },
      Qt::QueuedConnection);
}

// Rows without a name are left out. "fmt", "dec" and "align" appear only when something was chosen
// or entered: a new row "preis" of type "dezimal" gets "fmt": "float" but neither "dec" nor
// "align".
QString TfrmTabellenDesigner::DefinitionJson() const
{
  TJson def = TJson::object();
  def["name"] = QStringToUtf8(Trim(FEdName->text()));
  def["caption"] = QStringToUtf8(FEdCaption->text());
  TJson felder = TJson::array();
  for (const auto &z : FZeilen) {
    const QString name = Trim(z->EdName->text());
    if (name.isEmpty())
      continue;
    TJson f = TJson::object();
    f["name"] = QStringToUtf8(name);
    f["type"] = QStringToUtf8(z->CbTyp->currentIndex() >= 0 ? z->CbTyp->currentText() : QStringLiteral("text"));
    f["caption"] = QStringToUtf8(z->EdCaption->text());
    f["len"] = TdGanz(z->EdLen->text(), 0);
    f["req"] = z->ChkPflicht->isChecked();
    if (z->CbFormat->currentIndex() > 0)
      f["fmt"] = QStringToUtf8(z->CbFormat->currentText());
    // An empty field leaves "dec" out, "2" gives 2, and a text that is no number gives -1.
    if (!Trim(z->EdDez->text()).isEmpty())
      f["dec"] = TdGanz(z->EdDez->text(), -1);
    if (z->CbAlign->currentIndex() > 0)
      f["align"] = QStringToUtf8(z->CbAlign->currentText());
    f["fix"] = z->Fix;
    felder.push_back(std::move(f));
  }
  def["fields"] = std::move(felder);
  return QString::fromStdString(JsonToAscii(def));
}

void TfrmTabellenDesigner::DefinitionSpeichern()
{
  const QString name = Trim(FEdName->text());
  const QString hinweis = ERPText(QStringLiteral("Hinweis"));
  if (name.isEmpty()) {
    ERPInfoDialog(hinweis, ERPText(QStringLiteral("Bitte einen Tabellennamen angeben.")));
    return;
  }
  // The name becomes part of a setting key; a key the server refuses would stay pending and
  // block every later settings transfer, so the server's own rule is checked first.
  if (!TabellenNameGueltig(name)) {
    ERPInfoDialog(hinweis, ERPTextFmt(QStringLiteral("Ungültiger Tabellenname \"%s\": nur Buchstaben, Ziffern und _, nicht mit "
                                                     "einer Ziffer beginnend."),
                                      {name.left(80)}));
    return;
  }
  const QString def = DefinitionJson();
  ERPEinstellungSetzen(QStringLiteral("ov_table.") + name, def);
  // The lock uses the name in lower case, so "Anreden" and "anreden" lead to the same lock,
  // "tabelle:anreden". ERPEntsperren below has to be given the same two values.
  const QString modul = QStringLiteral("tabelle:") + name.toLower();
  TERPSperrInhaber inhaber;
  const int sperre = ERPSperren(modul, name.toLower(), ERPTextFmt(QStringLiteral("Tabelle \"%s\""), {name}), false, inhaber);
  // Result 1 is the one that ends the save here; inhaber then describes who is editing the table.
  if (sperre == 1) {
    ERPInfoDialog(hinweis, ERPTextFmt(QStringLiteral("Die Tabelle \"%s\" wird gerade von %s bearbeitet."),
                                      {name, inhaber.Beschreibung()}));
    return;
  }
  QString fehler;
  // A std::exception is turned into message text, so ERPEntsperren below still runs and the
  // failure is shown in the same way as an error answer from the server.
  try {
    const QString antwort = ERPTabellenService()->TabelleSpeichern(def);
    // The server answers {"ok": true, ...}; anything else that is not empty is its error.
    const std::optional<TJson> j = JsonTryParse(antwort);
    // An empty answer counts as success. The tests build on each other: contains comes before the
    // access because reading a missing key of a const object is not allowed, and is_boolean before
    // get<bool>, which throws on another type. {"ok": "true"} is therefore an error, since its
    // value is a string.
    const bool ok = Trim(antwort).isEmpty() ||
                    (j && j->is_object() && j->contains("ok") && (*j)["ok"].is_boolean() && (*j)["ok"].get<bool>());
    if (!ok)
      fehler = antwort;
  } catch (const std::exception &E) {
    fehler = ExceptionMeldung(E);
  }
  ERPEntsperren(modul, name.toLower());
  if (!fehler.isEmpty())
    ERPInfoDialog(hinweis, ERPTextFmt(QStringLiteral("Tabelle \"%s\" konnte nicht angelegt werden:"), {name}) +
                               QStringLiteral("\r\n") + fehler);
  else
    ERPInfoDialog(hinweis, ERPTextFmt(QStringLiteral("Tabelle \"%s\" wurde angelegt und steht als Modul zur Verfügung."), {name}));
}

void TabellenDesignerZeigen(QWidget *AParent)
{
  // The unique_ptr deletes the dialog on return even if it has a parent; its destructor takes it
  // off the parent's child list, so it is not deleted twice.
  std::unique_ptr<TfrmTabellenDesigner> d(TfrmTabellenDesigner::ErzeugeNeu(AParent));
  if (TabellenDesignerAntwort)
    TabellenDesignerAntwort(d.get());
  else
    d->exec();
}
