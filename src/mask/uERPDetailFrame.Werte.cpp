// Values of the detail mask: showing a record, reading the edited values back in their storage
// form, the footer text, the read-only shading and the mandatory-field check.
#include "mask/uERPDetailFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QScrollArea>

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Eingabepruefung.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/uERPSpeicherform.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Control types and section names are compared through this, so "Sektionsmenu" and "sektionsmenu"
// count as the same entry.
bool GleichWerte(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

const char *const kNurLesen = "nurlesen";
const char *const kStil = "kivStil";

// The transparent look of a read-only edit or memo: no frame, no background. The former look is
// kept on the widget so that it can be given back.
void TransparentMachen(QWidget *AControl, const char *AStil)
{
  // A repeated call with the same style ends here, so shading a control twice changes nothing.
  if (AControl->property(kStil).toString() == QLatin1String(AStil))
    return;
  // The former look is recorded only while no style is set. Going from one style to another would
  // otherwise store the already transparent palette as the look to return to.
  if (AControl->property(kStil).toString().isEmpty()) {
    AControl->setProperty("kivStilPalette", AControl->palette());
    // WA_SetPalette tells whether the widget had a palette of its own or merely inherited one;
    // StilZurueck needs this to choose between the two ways back.
    AControl->setProperty("kivStilEigenePalette", AControl->testAttribute(Qt::WA_SetPalette));
    if (auto *e = qobject_cast<QLineEdit *>(AControl))
      AControl->setProperty("kivStilRahmen", e->hasFrame());
    // The same property holds a bool for a line edit and a frame shape number for a memo. A widget
    // is never both, so the two cannot collide.
    if (auto *m = qobject_cast<QPlainTextEdit *>(AControl))
      AControl->setProperty("kivStilRahmen", static_cast<int>(m->frameShape()));
  }
  AControl->setProperty(kStil, QString::fromLatin1(AStil));
  QPalette p = AControl->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  AControl->setPalette(p);
  if (auto *e = qobject_cast<QLineEdit *>(AControl))
    e->setFrame(false);
  if (auto *m = qobject_cast<QPlainTextEdit *>(AControl))
    m->setFrameShape(QFrame::NoFrame);
}

// Does nothing on a control without a style mark, so it may be called on one that was never
// shaded. Clearing the mark at the end lets the next TransparentMachen record the look afresh.
void StilZurueck(QWidget *AControl)
{
  if (AControl->property(kStil).toString().isEmpty())
    return;
  if (AControl->property("kivStilEigenePalette").toBool())
    AControl->setPalette(AControl->property("kivStilPalette").value<QPalette>());
  else
    AControl->setPalette(QPalette());
  if (auto *e = qobject_cast<QLineEdit *>(AControl))
    e->setFrame(AControl->property("kivStilRahmen").toBool());
  AControl->setProperty(kStil, QVariant());
}

} // namespace

// Columns and values must be in place before MaskeAufbauen, because the new controls are filled
// from them.
void TFrameERPDetail::ShowRecord(const QVector<TERPColumnDef> &AColumns, const QStringList &AValues)
{
  FColumns = AColumns;
  FValues = AValues;
  if (FGridCache)
    FGridCache->clear();
  // FLoading marks the filling of controls as no user edit. The destructor clears it even when the
  // build throws, so the frame cannot stay stuck in the loading state.
  struct Laden {
    bool &F;
    explicit Laden(bool &AF) : F(AF) { F = true; }
    ~Laden() { F = false; }
  } laden(FLoading);
  AnzeigeVorbereiten();
  MaskeAufbauen();
}

void TFrameERPDetail::AnzeigeVorbereiten()
{
  if (layHeader)
    layHeader->hide();
  if (lbSektionen)
    lbSektionen->hide();
  FHatSektionsmenu = false;
  for (const TERPFieldLayout &f : FLayout)
    if (GleichWerte(f.ControlType, QStringLiteral("sektionsmenu")))
      FHatSektionsmenu = true;
  // The user's section stays across records as long as the new layout has it.
  const QStringList pfade = SektionenVon(FLayout);
  // With FAktiveSektion "Preise" and a layout offering "Kopf" and "Preise", "Preise" stays; if it
  // offers "Kopf" and "Lager", the first one, "Kopf", is taken. A layout without sections leaves
  // the old name as it is.
  bool bekannt = false;
  for (const QString &p : pfade)
    bekannt = bekannt || GleichWerte(p, FAktiveSektion);
  if (!bekannt && !pfade.isEmpty())
    FAktiveSektion = pfade.first();
}

// Returns exactly one value per column, in the order of FColumns, so an index from SpaltenIndex
// fits the result too. A column without an editor gives back its stored value, which keeps fields
// that are not built at the moment from being lost.
QStringList TFrameERPDetail::CollectValues() const
{
  QStringList ergebnis;
  ergebnis.reserve(FColumns.size());
  for (int i = 0; i < FColumns.size(); ++i) {
    const TERPColumnDef &spalte = FColumns[i];
    // FValues may be shorter than FColumns: with five columns and three values, the columns at
    // index 3 and 4 start out empty.
    const QString gespeichert = i < FValues.size() ? FValues[i] : QString();
    QWidget *c = EditorControl(spalte.Key);
    if (!c) {
      ergebnis << gespeichert;
      continue;
    }
    // Preset with the stored value, so a control of no known kind leaves its column unchanged.
    QString wert = gespeichert;
    switch (ERPEditorArt(c)) {
    case TERPEditorArt::eaEdit: {
      const QString text = static_cast<QLineEdit *>(c)->text();
      QString format;
      int32_t dezimal = -1;
      // The secret check comes first: a secret column goes through ERPGeheimSpeicherform even if
      // its edit also carries a number tag.
      if (ERPSpalteGeheim(spalte.Key, &spalte))
        wert = ERPGeheimSpeicherform(gespeichert, text);
      else if (ERPZahlTagLesen(ERPTagText(c), format, dezimal))
        wert = ERPZahlSpeicherform(gespeichert, text, format, dezimal);
      else
        wert = text;
      break;
    }
    case TERPEditorArt::eaMemo:
      wert = static_cast<QPlainTextEdit *>(c)->toPlainText();
      break;
    case TERPEditorArt::eaCheckBox:
      // The stored spelling is not kept: a column holding "1" comes back as "ja" when its box is
      // checked.
      wert = static_cast<QCheckBox *>(c)->isChecked() ? QStringLiteral("ja") : QStringLiteral("nein");
      break;
    case TERPEditorArt::eaSuchfeld:
      wert = static_cast<TKivERPSuchfeld *>(c)->Wert();
      break;
    case TERPEditorArt::eaDatum: {
      auto *d = static_cast<TKivERPDatum *>(c);
      TERPDatumsZustand z;
      z.Leer = d->Leer();
      z.Wert = d->Wert();
      z.MitZeit = d->MitZeit();
      z.Angezeigt = d->Edit()->text();
      wert = ERPDatumSpeicherform(spalte.Key, gespeichert, z);
      break;
    }
    case TERPEditorArt::eaGtin:
      wert = static_cast<TKivERPGtinFeld *>(c)->Text();
      break;
    case TERPEditorArt::eaUStId:
      wert = static_cast<TKivERPUStIdFeld *>(c)->Text();
      break;
    case TERPEditorArt::eaBelegausgabe:
      wert = static_cast<TKivERPBelegausgabe *>(c)->Text();
      break;
    case TERPEditorArt::eaTextfeld:
      wert = static_cast<TKivERPTextfeld *>(c)->Wert();
      break;
    case TERPEditorArt::eaComboBox:
      wert = static_cast<TKivERPComboBox *>(c)->GewaehlterSchluessel();
      break;
    case TERPEditorArt::eaKeine:
      break;
    }
    ergebnis << wert;
  }
  return ergebnis;
}

// An empty result means no error. For an edit the error mark is set as well, also with an empty
// text, so a corrected field loses its old message; date and search fields report the error they
// hold themselves.
QString TFrameERPDetail::FeldEingabeFehler(QWidget *AControl)
{
  switch (ERPEditorArt(AControl)) {
  case TERPEditorArt::eaEdit: {
    auto *e = static_cast<QLineEdit *>(AControl);
    if (e->isReadOnly() || e->property("kivGeheim").toBool())
      return QString();
    QString format;
    int32_t dezimal = -1;
    QString fehler;
    const QString feld = dynamic_cast<TKivERPEdit *>(AControl) ? static_cast<TKivERPEdit *>(e)->ERPFeld() : QString();
    if (ERPZahlTagLesen(ERPTagText(e), format, dezimal))
      fehler = ERPZahlEingabeFehler(e->text());
    else if (ERPIstIbanFeld(feld))
      fehler = ERPIbanEingabeFehler(e->text());
    ERPFeldFehlerSetzen(e, fehler);
    return fehler;
  }
  case TERPEditorArt::eaDatum:
    return static_cast<TKivERPDatum *>(AControl)->Fehler();
  case TERPEditorArt::eaSuchfeld:
    return static_cast<TKivERPSuchfeld *>(AControl)->Fehler();
  default:
    return QString();
  }
}

// Visits every registered control even after the first error, because FeldEingabeFehler also
// refreshes the mark on each edit. Only the first error is returned, and only its field gets the
// focus.
QString TFrameERPDetail::EingabeFehler()
{
  QString erster;
  QWidget *ziel = nullptr;
  for (QWidget *c : FEditorControls) {
    const QString f = FeldEingabeFehler(c);
    if (!f.isEmpty() && erster.isEmpty()) {
      erster = f;
      const TERPEditorArt art = ERPEditorArt(c);
      ziel = art == TERPEditorArt::eaDatum     ? static_cast<TKivERPDatum *>(c)->Edit()
             : art == TERPEditorArt::eaSuchfeld ? static_cast<TKivERPSuchfeld *>(c)->Edit()
                                                : c;
    }
  }
  // A hidden or disabled field gets no focus, but its error is still returned.
  if (ziel && ziel->isVisible() && ziel->isEnabled())
    ziel->setFocus(Qt::OtherFocusReason);
  return erster;
}

// Makes the editor see-through and lays a filled rectangle behind it in the same parent, so the
// shading shows through the field.
void TFrameERPDetail::NurLesenSchattieren(QWidget *AControl)
{
  if (!AControl)
    return;
  if (auto *tf = dynamic_cast<TKivERPTextfeld *>(AControl)) {
    TransparentMachen(tf->Memo(), "transparentmemo");
    tf->Memo()->setFocusPolicy(Qt::NoFocus);
  } else if (auto *sf = dynamic_cast<TKivERPSuchfeld *>(AControl)) {
    TransparentMachen(sf->Edit(), "transparentedit");
    sf->Edit()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  } else if (qobject_cast<QLineEdit *>(AControl)) {
    TransparentMachen(AControl, "transparentedit");
    AControl->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  QWidget *eltern = AControl->parentWidget();
  if (!eltern)
    return;
  // One rectangle serves the whole parent: a second call, or a second control in the same parent,
  // finds the tag and adds none.
  for (QObject *kind : eltern->children())
    if (ERPTagText(kind) == QLatin1String(kNurLesen))
      return;
  auto *r = new TKivERPRechteck(eltern);
  ERPSetzeTagText(r, QString::fromLatin1(kNurLesen));
  r->SetFuellung(ERPThemePalette().Sekundaer);
  r->SetRandBreite(0);
  r->SetTrefferTest(false);
  r->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  SetAlign(r, TAlignLayout::Contents);
  // Moved beneath its siblings, or it would cover the editor it is meant to back.
  r->lower();
  Realign(eltern);
  r->show();
}

void TFrameERPDetail::NurLesenEntschattieren(QWidget *AControl)
{
  if (!AControl || !AControl->parentWidget())
    return;
  if (auto *sf = dynamic_cast<TKivERPSuchfeld *>(AControl)) {
    StilZurueck(sf->Edit());
    sf->Edit()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
  // Works on a copy of the list, since each delete takes the child out of the parent's own list.
  const QObjectList kinder = AControl->parentWidget()->children();
  for (QObject *kind : kinder)
    if (ERPTagText(kind) == QLatin1String(kNurLesen))
      delete kind;
}

// --- mandatory fields ---------------------------------------------------------------------------

namespace {

// Control types that the mandatory check looks at. An entry of another type never blocks the
// check, even with Pflichtfeld set.
bool PflichtTyp(const QString &ATyp)
{
  static const char *const typen[] = {"edit",  "memo",  "checkbox", "lookup",          "combo",
                                      "date",  "gtin",  "ustid",    "stuecklistenart", "gruppenwahl"};
  for (const char *t : typen)
    if (ATyp.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

} // namespace

// Overwrites FValues with the edited values before checking, so a change of section further down
// rebuilds the mask without losing input.
bool TFrameERPDetail::PflichtfelderGueltig()
{
  FValues = CollectValues();
  // AHat separates a column that is missing from one that is empty; both give an empty string.
  auto wertVon = [this](const QString &AKey, bool &AHat) {
    const int i = SpaltenIndex(AKey);
    AHat = i >= 0 && i < FValues.size();
    return AHat ? FValues[i] : QString();
  };

  int erster = -1;
  // Searches the layout across all sections, not just the visible one, and stops at the first
  // empty field in layout order.
  for (int i = 0; i < FLayout.size() && erster < 0; ++i) {
    const TERPFieldLayout &f = FLayout[i];
    if (!f.Pflichtfeld || !PflichtTyp(f.ControlType))
      continue;
    bool hat = false;
    const QString wert = wertVon(FeldLaufzeitSchluessel(f), hat);
    if (hat && ERPPflichtwertLeer(f.ControlType, wert))
      erster = i;
  }

  if (erster < 0) {
    for (const TERPFieldLayout &f : FLayout)
      if (f.Pflichtfeld)
        PflichtMarkeSetzen(FeldLaufzeitSchluessel(f), false, false);
    return true;
  }

  const QString sektion = FLayout[erster].Sektion;
  // If the empty field lies in "Preise" while "Kopf" is shown, the mask is rebuilt for "Preise",
  // as the field needs a control to be marked and focused. A field without a section causes no
  // change.
  if (!sektion.isEmpty() && !GleichWerte(sektion, FAktiveSektion)) {
    FAktiveSektion = sektion;
    // The new controls are filled with the values just collected; filling them is no edit.
    const bool vorher = FLoading;
    FLoading = true;
    try {
      MaskeAufbauen();
    } catch (...) {
      FLoading = vorher;
      throw;
    }
    FLoading = vorher;
  }

  const TERPFieldLayoutArray layout = FLayout; // a focus handler may not change it under the loop
  for (int i = 0; i < layout.size(); ++i) {
    const TERPFieldLayout &f = layout[i];
    if (!f.Pflichtfeld || !GleichWerte(f.Sektion, FAktiveSektion))
      continue;
    bool hat = false;
    const QString key = FeldLaufzeitSchluessel(f);
    const QString wert = wertVon(key, hat);
    // Each empty field of the section shows its mark, but only the one found first takes the
    // focus.
    PflichtMarkeSetzen(key, ERPPflichtwertLeer(f.ControlType, wert), i == erster);
  }
  return false;
}

// The mark is a sibling of the editor, found by its tag "required-error". A key without a control
// is passed over, so callers need not check whether the field is built.
void TFrameERPDetail::PflichtMarkeSetzen(const QString &AKey, bool AZeigen, bool AFokus)
{
  QWidget *c = EditorControl(AKey);
  if (!c)
    return;
  if (QWidget *eltern = c->parentWidget())
    for (QObject *kind : eltern->children())
      if (kind->isWidgetType() && ERPTagText(kind) == QLatin1String("required-error"))
        static_cast<QWidget *>(kind)->setVisible(AZeigen);
  if (AZeigen && AFokus) {
    QWidget *ziel = EditorFokusZiel(c);
    if (ziel && ziel->isEnabled() && ziel->focusPolicy() != Qt::NoFocus)
      ziel->setFocus(Qt::OtherFocusReason);
  }
}

// A key may be registered for several controls, so the hint goes to every edit among them; other
// kinds of control are skipped.
void TFrameERPDetail::SetzeHinweis(const QString &AKey, const QString &AText)
{
  for (QWidget *c : EditorControlsVon(AKey))
    if (auto *e = dynamic_cast<TKivERPEdit *>(c))
      e->setPlaceholderText(AText);
}

// Reads the first edit under the key. An empty result can mean either no such edit or an empty
// hint.
QString TFrameERPDetail::Hinweis(const QString &AKey) const
{
  for (QWidget *c : EditorControlsVon(AKey))
    if (auto *e = dynamic_cast<TKivERPEdit *>(c))
      return e->placeholderText();
  return QString();
}
