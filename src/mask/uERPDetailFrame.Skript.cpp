// The field operations the mask script reaches through the module frame, and the field events
// the frame reports. Events are raised synchronously from the controls' own notifications and
// never while the frame fills itself (FLoading). A handler may rebuild the mask or even free the
// frame, so every step after a handler checks that the frame still exists.
#include "mask/uERPDetailFrame.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "mask/uERPSpeicherform.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool GleichSkript(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// The value of a control as the script and the rules read it: what the control shows (a number
// edit its display form, a date field its German text). AMitTextfeld: a text field counts.
bool ControlWert(QWidget *AControl, bool AMitTextfeld, QString &AWert)
{
  // The casts in the branches are unchecked, so they hold only as long as ERPEditorArt names the
  // class a control really has. A new editor kind needs a branch here and one in SkriptSetzeFeld;
  // without it, reads fall through to the stored value and writes reach only that value.
  switch (ERPEditorArt(AControl)) {
  case TERPEditorArt::eaCheckBox:
    AWert = static_cast<QCheckBox *>(AControl)->isChecked() ? QStringLiteral("ja") : QStringLiteral("nein");
    return true;
  case TERPEditorArt::eaComboBox:
    AWert = static_cast<TKivERPComboBox *>(AControl)->GewaehlterSchluessel();
    return true;
  case TERPEditorArt::eaSuchfeld:
    AWert = static_cast<TKivERPSuchfeld *>(AControl)->Wert();
    return true;
  case TERPEditorArt::eaDatum:
    AWert = static_cast<TKivERPDatum *>(AControl)->Text();
    return true;
  case TERPEditorArt::eaGtin:
    AWert = static_cast<TKivERPGtinFeld *>(AControl)->Text();
    return true;
  case TERPEditorArt::eaUStId:
    AWert = static_cast<TKivERPUStIdFeld *>(AControl)->Text();
    return true;
  case TERPEditorArt::eaBelegausgabe:
    AWert = static_cast<TKivERPBelegausgabe *>(AControl)->Text();
    return true;
  case TERPEditorArt::eaTextfeld:
    // Refusing makes AktuellerFeldwert go on to the key's other controls and finally to the stored
    // value, while SkriptFeldWert takes the text field's own value.
    if (!AMitTextfeld)
      return false;
    AWert = static_cast<TKivERPTextfeld *>(AControl)->Wert();
    return true;
  case TERPEditorArt::eaEdit:
    AWert = static_cast<QLineEdit *>(AControl)->text();
    return true;
  case TERPEditorArt::eaMemo:
    AWert = static_cast<QPlainTextEdit *>(AControl)->toPlainText();
    return true;
  case TERPEditorArt::eaKeine:
    break;
  }
  return false;
}

// PartnerNummernAbgleichen uses the position in this table as the slot number of its own
// three-element array and loops to a fixed 3, so table, array and loops must change together.
const char *const kPartnerSchluessel[] = {"customer_number", "prospect_number", "supplier_number"};

} // namespace

bool TFrameERPDetail::SkriptHatFeld(const QString &AKey) const { return EditorIndex(AKey) >= 0; }

// Asks the key's controls in list order and takes the first one that has a readable value. Without
// such a control the stored column value answers, and a key that has no column either yields an
// empty string.
QString TFrameERPDetail::SkriptFeldWert(const QString &AKey) const
{
  for (QWidget *c : EditorControlsVon(AKey)) {
    QString wert;
    if (ControlWert(c, true, wert))
      return wert;
  }
  const int i = SpaltenIndex(AKey);
  return i >= 0 && i < FValues.size() ? FValues[i] : QString();
}

// Writes the stored value and the one control EditorControl returns for the key; further controls
// under the same key are not touched here. During loading both are still set, but OnChanged stays
// quiet.
void TFrameERPDetail::SkriptSetzeFeld(const QString &AKey, const QString &AWert)
{
  // Setting the control can run handlers that free the frame, so the members read after the switch
  // are reached only through this guard.
  QPointer<TFrameERPDetail> selbst(this);
  QWidget *c = EditorControl(AKey);
  // The stored value first: a change notification of the control below may already run the
  // script again, which must read the new value from either place.
  const int i = SpaltenIndex(AKey);
  if (i >= 0 && i < FValues.size())
    FValues[i] = AWert;
  if (c) {
    switch (ERPEditorArt(c)) {
    case TERPEditorArt::eaCheckBox:
      static_cast<QCheckBox *>(c)->setChecked(ERPHakenAusSkriptwert(AWert));
      break;
    case TERPEditorArt::eaComboBox: {
      auto *box = static_cast<TKivERPComboBox *>(c);
      // The first entry whose key or shown text matches wins, ignoring case. With the texts
      // "Offen" and "Zu", the value "zu" gives index 1; a value that matches nothing leaves -1,
      // which clears the selection instead of keeping the old one.
      int treffer = -1;
      for (int k = 0; k < box->count() && treffer < 0; ++k)
        if (GleichSkript(box->Schluessel(k), AWert) || GleichSkript(box->itemText(k), AWert))
          treffer = k;
      box->setCurrentIndex(treffer);
      break;
    }
    case TERPEditorArt::eaSuchfeld:
      static_cast<TKivERPSuchfeld *>(c)->Zuordnen(AWert, AWert);
      break;
    case TERPEditorArt::eaDatum:
      static_cast<TKivERPDatum *>(c)->SetText(AWert);
      break;
    case TERPEditorArt::eaGtin:
      static_cast<TKivERPGtinFeld *>(c)->SetText(AWert);
      break;
    case TERPEditorArt::eaUStId:
      static_cast<TKivERPUStIdFeld *>(c)->SetText(AWert);
      break;
    case TERPEditorArt::eaBelegausgabe:
      static_cast<TKivERPBelegausgabe *>(c)->SetText(AWert);
      break;
    case TERPEditorArt::eaTextfeld:
      static_cast<TKivERPTextfeld *>(c)->SetWert(AWert);
      break;
    case TERPEditorArt::eaEdit:
      static_cast<QLineEdit *>(c)->setText(AWert);
      break;
    case TERPEditorArt::eaMemo:
      static_cast<QPlainTextEdit *>(c)->setPlainText(AWert);
      break;
    case TERPEditorArt::eaKeine:
      break;
    }
  }
  // The guard is tested first because FLoading and OnChanged are members. The control is only
  // compared with null and not dereferenced, since a handler may have replaced it by now.
  if (selbst && c && !FLoading && OnChanged)
    OnChanged(this);
}

void TFrameERPDetail::SkriptSichtbar(const QString &AKey, bool AWert)
{
  QWidget *c = EditorControl(AKey);
  if (!c)
    return;
  QWidget *ziel = c;
  QWidget *eltern = c->parentWidget();
  // A parent that is neither the content widget nor the scroll area or its viewport is taken as a
  // wrapper around this one control and is shown or hidden as a whole. The exclusions matter:
  // hiding one of those three would blank the entire mask. The null test keeps viewport() from
  // being called without a scroll area.
  if (eltern && eltern != FInhalt && eltern != sbContent && (!sbContent || eltern != sbContent->viewport()))
    ziel = eltern;
  ziel->setVisible(AWert);
}

void TFrameERPDetail::SkriptAktiv(const QString &AKey, bool AWert)
{
  QWidget *c = EditorControl(AKey);
  if (!c)
    return;
  c->setEnabled(AWert);
  if (AWert)
    NurLesenEntschattieren(c);
  else
    NurLesenSchattieren(c);
}

void TFrameERPDetail::SkriptFokus(const QString &AKey)
{
  QWidget *c = EditorControl(AKey);
  // isVisible is also false when an ancestor is hidden, so a field in a hidden wrapper gets no
  // focus.
  if (!c || !c->isVisible())
    return;
  QWidget *ziel = EditorFokusZiel(c);
  // The tests apply to the widget that would take the focus, which in a composite control can
  // differ from the registered one and have its own enabled state and focus policy.
  if (ziel && ziel->isEnabled() && ziel->focusPolicy() != Qt::NoFocus)
    ziel->setFocus(Qt::OtherFocusReason);
}

QStringList TFrameERPDetail::SkriptFelder() const { return FEditorKeys; }

// Unlike SkriptFeldWert, this goes through the controls from last to first and passes over text
// fields. If a key has the edits A and then B, the script reads A while the section rules and the
// ticket tiles read B.
QString TFrameERPDetail::AktuellerFeldwert(const QString &AKey) const
{
  const QList<QWidget *> controls = EditorControlsVon(AKey);
  for (auto it = controls.crbegin(); it != controls.crend(); ++it) {
    QString wert;
    if (ControlWert(*it, false, wert))
      return wert;
  }
  const int i = SpaltenIndex(AKey);
  return i >= 0 && i < FValues.size() ? FValues[i] : QString();
}

QString TFrameERPDetail::EditorSchluessel(const QObject *AControl) const
{
  // FEditorControls and FEditorKeys run in parallel, so the index of a control is also that of its
  // key. The const_cast only satisfies the list's element type; nothing is changed through the
  // pointer.
  const int i = FEditorControls.indexOf(const_cast<QWidget *>(qobject_cast<const QWidget *>(AControl)));
  return i >= 0 && AControl ? FEditorKeys.value(i) : QString();
}

// --- field events -------------------------------------------------------------------------------

void TFrameERPDetail::FeldEreignisAusloesen(QObject *AControl, const QString &AEreignis)
{
  if (FLoading || !OnFeldEreignis || !AControl)
    return;
  // A composite control may report through one of its inner widgets: the registered control
  // is the nearest registered ancestor.
  QString key;
  // The climb ends at the frame itself, so a widget with no registered ancestor below the frame
  // reports nothing.
  for (QObject *o = AControl; o && o != this && key.isEmpty(); o = o->parent())
    key = EditorSchluessel(o);
  if (!key.isEmpty())
    OnFeldEreignis(key, AEreignis);
}

void TFrameERPDetail::EditorEnter(QObject *Sender) { FeldEreignisAusloesen(Sender, QStringLiteral("onenter")); }

void TFrameERPDetail::EditorExit(QObject *Sender) { FeldEreignisAusloesen(Sender, QStringLiteral("onexit")); }

// Order of one change: onchange, for a check box also onclick, then the section rules, the fields
// that depend on this one, and OnChanged last, so its receiver meets a mask that has already
// settled.
void TFrameERPDetail::EditorGeaendert(QObject *Sender)
{
  if (FLoading)
    return;
  QPointer<TFrameERPDetail> selbst(this);
  QPointer<QObject> sender(Sender);
  // Determined before the first handler runs, because the sender may no longer exist afterwards.
  const bool istHaken = Sender && Sender->isWidgetType() &&
                        ERPEditorArt(static_cast<QWidget *>(Sender)) == TERPEditorArt::eaCheckBox;
  FeldEreignisAusloesen(Sender, QStringLiteral("onchange"));
  if (!selbst)
    return;
  if (istHaken && sender) {
    FeldEreignisAusloesen(Sender, QStringLiteral("onclick"));
    if (!selbst)
      return;
  }
  // Passing true allows leaving the active section if the new value has just hidden it. That
  // switch calls OnSektionGewechselt, which is foreign code again, hence the check that follows.
  SektionsRegelnAnwenden(true);
  if (!selbst)
    return;
  // A rebuild in the handlers or rules has taken the control out of the registry: nothing of
  // the old build is read any more.
  if (sender && sender->isWidgetType() && FEditorControls.contains(static_cast<QWidget *>(sender.data())))
    BezugsfelderAktualisieren(static_cast<QWidget *>(sender.data()));
  if (selbst && sender && sender->isWidgetType())
    UebernahmeFelderAktualisieren(static_cast<QWidget *>(sender.data()));
  if (!selbst)
    return;
  if (selbst && OnChanged)
    OnChanged(this);
}

void TFrameERPDetail::ComboPopupGeschlossen(QObject *Sender)
{
  auto *box = dynamic_cast<TKivERPComboBox *>(Sender);
  if (box == nullptr)
    return;
  // The property keeps the index last reported from here. Closing the popup on index 2 after 2 was
  // reported stays silent, closing it on 3 reports; a box without the property reports whatever
  // its index is.
  const QVariant gemeldet = box->property("kivGemeldet");
  if (gemeldet.isValid() && gemeldet.toInt() == box->currentIndex())
    return;
  // Stored before the report, since the handlers may delete the box and it must not be touched
  // afterwards.
  box->setProperty("kivGemeldet", box->currentIndex());
  EditorGeaendert(Sender);
}

void TFrameERPDetail::SuchfeldGeaendert(QObject *Sender)
{
  QPointer<TFrameERPDetail> selbst(this);
  QPointer<QObject> sender(Sender);
  EditorGeaendert(Sender);
  if (!selbst)
    return;
  PartnerNummernAbgleichen();
  auto *sf = dynamic_cast<TKivERPSuchfeld *>(sender.data());
  // A rebuild in the handlers can leave the old field alive but out of the registry; it must not
  // write into the controls of the new build.
  if (!sf || !FEditorControls.contains(sf))
    return;
  // Emptying the field clears its display text without a display notification: the side label
  // follows the value here, so it never shows a row that is no longer chosen.
  LookupSeitenlabel(sf);
  // A changed country goes to every registered telephone control of the mask, whatever its key.
  if (GleichSkript(sf->ERPFeld(), QStringLiteral("country")))
    for (QWidget *c : FEditorControls)
      if (auto *tel = dynamic_cast<TKivERPTelefon *>(c))
        tel->SetLand(sf->Wert());
  const QString zielKey = ERPTagText(sf);
  const QString zusatz = sf->LetzteZeile().Zusatz;
  // The tag names the key of a field that receives the extra text of the chosen row. Testing the
  // value as well keeps an emptied field from copying the extra of the row chosen before; the
  // target then keeps its content.
  if (zielKey.isEmpty() || zusatz.isEmpty() || sf->Wert().isEmpty())
    return;
  for (QWidget *c : EditorControlsVon(zielKey))
    if (auto *e = dynamic_cast<TKivERPEdit *>(c)) {
      e->setText(zusatz);
      break;
    }
}

// Makes the partner number fields exclude each other. The first pass collects them and finds the
// filled one, the second locks the rest. With only the supplier filled, slot 2 stays open and 0
// and 1 are locked; once it is emptied, the choice is -1 and all three open again.
void TFrameERPDetail::PartnerNummernAbgleichen()
{
  if (!FBearbeitbar)
    return;
  TKivERPSuchfeld *gemerkt[3] = {nullptr, nullptr, nullptr};
  int anzahl = 0;
  int gewaehlt = -1;
  for (int i = 0; i < FEditorKeys.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      if (!GleichSkript(FEditorKeys[i], QLatin1String(kPartnerSchluessel[k])))
        continue;
      auto *sf = dynamic_cast<TKivERPSuchfeld *>(FEditorControls.value(i));
      if (!sf)
        continue;
      ++anzahl;
      gemerkt[k] = sf;
      // If several are filled, the first in registry order wins, not the first in the key table. A
      // value of blanks counts as empty.
      if (gewaehlt < 0 && !Trim(sf->Wert()).isEmpty())
        gewaehlt = k;
    }
  if (anzahl < 2)
    return;
  for (int k = 0; k < 3; ++k) {
    TKivERPSuchfeld *sf = gemerkt[k];
    if (!sf)
      continue;
    const TERPFieldLayout *objekt = LayoutObjektVon(QLatin1String(kPartnerSchluessel[k]));
    // A field the layout marks read-only is never opened or shaded here, yet it took part in the
    // choice above: when filled, it still locks the others.
    if (objekt && objekt->NurLesen)
      continue;
    const bool offen = gewaehlt < 0 || gewaehlt == k;
    sf->SetBearbeitbar(offen);
    // Without a focus policy a locked field is skipped by the Tab key and by SkriptFokus.
    sf->Edit()->setFocusPolicy(offen ? Qt::StrongFocus : Qt::NoFocus);
    if (offen)
      NurLesenEntschattieren(sf);
    else
      NurLesenSchattieren(sf);
  }
}
