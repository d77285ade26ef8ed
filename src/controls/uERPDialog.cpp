/*
 * Builds and runs the application's modal message, question, input and choice boxes and decides
 * what happens when the server session is lost. A box is a QDialog with a button bar at the bottom
 * and a text label above it; a click goes through the button's own action and then ends the dialog
 * with the button's modal result, which the calling function turns into its return value. While
 * ERPDialogProtokoll is set, the boxes are reported to it instead of being shown, and the answers
 * come from ERPFrageAntwort, ERPEingabeAntwort or a default. Errors enter through ERPFehlerZeigen,
 * which tries the session handling first.
 */
#include "controls/uERPDialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Fensterlage.h"
#include "core/uERPSprache.h"
#include "platform/gui/BusyCursor.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"

// Receives a kind ("info", "frage", "eingabe", "auswahl", "sitzung" or "fehler"), a title or
// context, and the text. Setting it switches the dialogs to silent mode, so nothing blocks in
// exec().
std::function<void(const QString &, const QString &, const QString &)> ERPDialogProtokoll;
std::function<void()> ERPProgrammBeenden;
std::function<void()> ERPProgrammNeustarten;

namespace {

constexpr const char *kTagProperty = "Tag";
constexpr const char *kModalResultProperty = "ModalResult";
// Side of a button, kept in its Tag property. A child with another tag, such as 0 for an untagged
// widget, is left where it is by KnopfleisteAnordnen.
constexpr int kRechts = 1;
constexpr int kLinks = 2;
const QMarginsF kLeistenPadding(16, 10.5, 16, 10.5);

// Once set, further session errors count as handled without a second dialog, until
// ERPSitzungsdialogZuruecksetzen clears it.
bool GSitzungsdialogGezeigt = false;

int Gerundet(qreal AWert) { return int(std::lround(AWert)); }

// Freezes a fixed dialog's size when it is first shown, so callers may still size it before.
// Without a meta object of its own it is found by its name, not by its type.
const QString kFesteGroesse = QStringLiteral("kivFesteGroesse");
class TFesteGroesse : public QObject {
public:
  explicit TFesteGroesse(QWidget *AForm) : QObject(AForm)
  {
    setObjectName(kFesteGroesse);
    AForm->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    // The size is read only when the Show event arrives, so a resize() made after
    // DialogFormVorbereiten still counts. Returning false below lets the form process the event as
    // usual.
    if (AObject == parent() && AEvent->type() == QEvent::Show) {
      auto *form = static_cast<QWidget *>(AObject);
      form->setFixedSize(form->size());
    }
    return false;
  }
};

// Keeps the buttons of a bar in place when the bar changes its width (the right group stays
// at the right edge, as anchored buttons would).
class TLeistenAnordner : public QObject {
public:
  explicit TLeistenAnordner(QWidget *ALeiste) : QObject(ALeiste) { ALeiste->installEventFilter(this); }

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    // The width is already the new one when the Resize event arrives. Arranging moves only the
    // children and does not resize the bar, so it cannot trigger itself.
    if (AObject == parent() && AEvent->type() == QEvent::Resize)
      KnopfleisteAnordnen(static_cast<QWidget *>(AObject));
    return false;
  }
};

// Estimates wrapped lines by character count, not by font metrics. Each paragraph gives size /
// width + 1, so an empty one still counts as 1, and 140 characters at 70 per line give 3, one line
// of reserve.
int Zeilenzahl(const QString &AText, int AZeichenProZeile)
{
  QString text = AText;
  // Without this the carriage return would count as a character of its paragraph.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  int zeilen = 0;
  for (const QString &teil : text.split(u'\n'))
    zeilen += int(teil.size()) / AZeichenProZeile + 1;
  return zeilen;
}

QLabel *TextLabel(QWidget *AForm, const QString &AText)
{
  auto *label = new QLabel(AForm);
  // Texts come from messages of the server and of exceptions: never interpret them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(AText);
  SetAlign(label, TAlignLayout::Client, QMarginsF(20, 16, 20, 8));
  return label;
}

// Builds a box with one or two buttons; the caller owns the form and runs it. With an empty ANein
// the yes button also takes Escape, so a pure information box can be left by keyboard.
std::unique_ptr<QDialog> MeldungsFormErzeugen(const QString &ATitel, const QString &AText, const QString &AJa,
                                              const QString &ANein)
{
  auto form = std::make_unique<QDialog>();
  form->setWindowTitle(ERPText(ATitel));
  form->resize(520, MeldungsFormHoehe(AText));
  DialogFormVorbereiten(form.get());
  QWidget *leiste = DialogKnopfleiste(form.get());
  TERPDialogKnopf *nein = nullptr;
  // The no button is created first because right-hand buttons are placed from the right edge
  // inwards in creation order: no ends up outermost, yes to its left.
  if (!ANein.isEmpty()) {
    nein = DialogKnopf(leiste, ANein, mrNo, 110, false);
    nein->SetCancel(true);
  }
  TERPDialogKnopf *ja = DialogKnopf(leiste, AJa, mrYes, 110, false);
  ja->setDefault(true);
  if (nein == nullptr)
    ja->SetCancel(true);
  TextLabel(form.get(), ERPText(AText));
  return form;
}

void Beenden()
{
  if (ERPProgrammBeenden)
    ERPProgrammBeenden();
  else
    QCoreApplication::quit();
}

void Neustarten()
{
  if (ERPProgrammNeustarten)
    ERPProgrammNeustarten();
  else
    ERPNeuStarten();
}

// The search texts contain umlauts, hence the explicit UTF-8 conversion; upper and lower case are
// treated alike.
bool Enthaelt(const QString &AText, const char *ATeil) { return AText.contains(QString::fromUtf8(ATeil), Qt::CaseInsensitive); }

bool EnthaeltEines(const QString &AText, std::initializer_list<const char *> ATeile)
{
  return std::any_of(ATeile.begin(), ATeile.end(), [&](const char *t) { return Enthaelt(AText, t); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Buttons and the button bar

TERPDialogKnopf::TERPDialogKnopf(QWidget *AOwner) : QPushButton(AOwner)
{
  connect(this, &QPushButton::clicked, this, &TERPDialogKnopf::Geklickt);
}

int TERPDialogKnopf::Tag() const { return KnopfTag(this); }

void TERPDialogKnopf::SetTag(int AValue) { SetKnopfTag(this, AValue); }

void TERPDialogKnopf::SetCancel(bool AValue)
{
  // Leaving early when nothing changes keeps a button from getting a second Escape shortcut. Only
  // one button per window should have one: with two, Qt reports the key as ambiguous and activated
  // is not emitted.
  if (AValue == Cancel())
    return;
  if (AValue) {
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // The shortcut applies to the whole window, so the button's own state is checked here.
      // click() then takes the same path through Geklickt as the mouse.
      if (isVisible() && isEnabled())
        click();
    });
    FCancel = shortcut;
  } else {
    delete FCancel;
    FCancel = nullptr;
  }
}

void TERPDialogKnopf::Geklickt()
{
  // The action may delete the button, for instance together with its window. The guard detects
  // that, and no member is touched afterwards; this is also why mitAktion is taken before the
  // call.
  const QPointer<TERPDialogKnopf> selbst(this);
  const bool mitAktion = bool(OnClick);
  if (OnClick)
    OnClick(this);
  if (selbst.isNull())
    return;
  QWidget *form = window();
  // Result 0 is both "no result" and QDialog::Rejected: a button with an action of its own keeps
  // the window open, one without is the dialog's way out and would otherwise do nothing at all.
  if (FModalResult == mrNone) {
    // FModalResult is read after the action has run, so an action can still set a result and
    // thereby close the window.
    if (mitAktion)
      return;
    if (auto *dialog = qobject_cast<QDialog *>(form))
      dialog->reject();
    return;
  }
  if (auto *dialog = qobject_cast<QDialog *>(form)) {
    // The result becomes the return value of exec(), which the box functions below evaluate.
    dialog->done(FModalResult);
  } else if (form != this) {
    // A plain window has no result of its own, so it is stored as a property before close(), where
    // code reacting to the closing can already read it. A button without a parent is its own
    // window and is not closed.
    form->setProperty(kModalResultProperty, FModalResult);
    form->close();
  }
}

// A missing property converts to 0, the same value as for a null control.
int KnopfTag(const QWidget *AControl) { return AControl != nullptr ? AControl->property(kTagProperty).toInt() : 0; }

void SetKnopfTag(QWidget *AControl, int ATag)
{
  if (AControl != nullptr)
    AControl->setProperty(kTagProperty, ATag);
}

// Must run before the form is shown, since changing window flags hides a visible window. A form of
// type Qt::Window keeps that type, any other becomes a dialog.
void DialogFormVorbereiten(QWidget *AForm)
{
  if (AForm == nullptr)
    return;
  const Qt::WindowType art = AForm->windowType() == Qt::Window ? Qt::Window : Qt::Dialog;
  AForm->setWindowFlags(art | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  // Repeated calls for the same form must not install a second filter.
  if (AForm->findChild<QObject *>(kFesteGroesse, Qt::FindDirectChildrenOnly) == nullptr)
    new TFesteGroesse(AForm);
  DialogAnmelden(AForm, nullptr);
}

void DialogAnmelden(QWidget *AForm, QWidget *AAufrufer) { FensterAnmelden(AForm, AAufrufer); }

// Picks the screen in three steps: that of the form itself once visible, otherwise that of its
// calling window, otherwise the primary one.
QRectF DialogArbeitsbereich(QWidget *AForm)
{
  if (AForm != nullptr && AForm->isVisible())
    return QRectF(WorkAreaOf(AForm));
  if (QWidget *aufrufer = StandardAufrufer(AForm))
    return QRectF(WorkAreaOf(aufrufer));
  return QRectF(PrimaryWorkArea());
}

QWidget *DialogKnopfleiste(QWidget *AForm) { return KnopfleisteErzeugen(AForm); }

// Returns the inner widget, not the bar itself. Buttons belong on the inner one, because it
// carries the padding and the filter that rearranges them on resize.
QWidget *KnopfleisteErzeugen(QWidget *AOwner)
{
  auto *aussen = new QWidget(AOwner);
  aussen->setObjectName(QStringLiteral("Knopfleiste"));
  // The height adds up from 1 for the line, 10.5 padding, 30 for a button and 10.5 padding: 52.
  // Changing one of them means adjusting the others.
  aussen->resize(AOwner != nullptr ? AOwner->width() : 0, 52);
  SetAlign(aussen, TAlignLayout::Bottom);

  auto *linie = new QWidget(aussen);
  linie->setObjectName(QStringLiteral("KnopfleisteLinie"));
  linie->resize(aussen->width(), 1);
  linie->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = linie->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(ERPThemePalette().Linie));
  linie->setPalette(palette);
  linie->setAutoFillBackground(true);
  SetAlign(linie, TAlignLayout::Top);

  auto *innen = new QWidget(aussen);
  innen->setObjectName(QStringLiteral("KnopfleisteInnen"));
  SetPadding(innen, kLeistenPadding);
  SetAlign(innen, TAlignLayout::Client);
  new TLeistenAnordner(innen);
  return innen;
}

TERPDialogKnopf *DialogKnopf(QWidget *ALeiste, const QString &ACaption, int AModalResult, float AWidth, bool ALinks,
                             std::function<void(QObject *)> AOnClick)
{
  auto *knopf = new TERPDialogKnopf(ALeiste);
  knopf->setText(ERPText(ACaption));
  knopf->resize(Gerundet(AWidth), 30);
  knopf->OnClick = std::move(AOnClick);
  knopf->SetModalResult(AModalResult);
  // The tag has to be set before KnopfleisteAnordnen runs below, otherwise the new button would
  // not be placed.
  knopf->SetTag(ALinks ? kLinks : kRechts);
  // A child added to an already visible parent stays hidden until it is shown explicitly.
  knopf->show();
  KnopfleisteAnordnen(ALeiste);
  return knopf;
}

// Places both groups from their edge inwards in child order, with a gap of 8. In a bar 520 wide
// the right group starts at 504: a first button of width 110 lands at x 394, a second at 276.
// Hidden buttons keep their slot, and the groups are not checked for overlap.
void KnopfleisteAnordnen(QWidget *ALeiste)
{
  if (ALeiste == nullptr)
    return;
  const QMarginsF padding = Padding(ALeiste);
  qreal links = padding.left();
  qreal rechts = ALeiste->width() - padding.right();
  for (QObject *kind : ALeiste->children()) {
    if (!kind->isWidgetType())
      continue;
    auto *control = static_cast<QWidget *>(kind);
    const int tag = KnopfTag(control);
    if (tag == kRechts) {
      control->move(Gerundet(rechts - control->width()), Gerundet(padding.top()));
      rechts -= control->width() + 8;
    } else if (tag == kLinks) {
      control->move(Gerundet(links), Gerundet(padding.top()));
      links += control->width() + 8;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Boxes

int MeldungsFormHoehe(const QString &AText) { return std::clamp(Zeilenzahl(AText, 70) * 19 + 110, 220, 620); }

// Allows 19 per estimated line plus 110 for the surroundings, kept within 230 and 620. 300
// characters give 5 lines and 205, raised to 230; 600 give 9 lines and 281.
int AuswahlFormHoehe(const QString &AText) { return std::min(std::max(Zeilenzahl(AText, 75) * 19 + 110, 230), 620); }

void ERPInfoDialog(const QString &ATitel, const QString &AText)
{
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("info"), ATitel, AText);
    return;
  }
  std::unique_ptr<QDialog> form = MeldungsFormErzeugen(ATitel, AText, QStringLiteral("OK"), QString());
  form->exec();
}

// Answers questions in silent mode; when unset, each question counts as answered with yes.
std::function<bool(const QString &, const QString &)> ERPFrageAntwort;

bool ERPFrageDialog(const QString &ATitel, const QString &AText, const QString &AJa, const QString &ANein)
{
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("frage"), ATitel, AText);
    return !ERPFrageAntwort || ERPFrageAntwort(ATitel, AText);
  }
  std::unique_ptr<QDialog> form = MeldungsFormErzeugen(ATitel, AText, AJa, ANein);
  // Closing the window by its title bar yields 0 and therefore counts as no.
  return form->exec() == mrYes;
}

// Supplies the input in silent mode; when unset, the input counts as cancelled, unlike questions,
// which default to yes.
std::function<bool(const QString &, const QString &, QString &)> ERPEingabeAntwort;

bool ERPEingabeAbfrage(const QString &ATitel, const QString &APrompt, QString &AWert)
{
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("eingabe"), ATitel, APrompt);
    // The answer works on a copy, so AWert keeps its old value when the input is refused, as it
    // does on cancel in the real dialog.
    QString antwort = AWert;
    if (!ERPEingabeAntwort || !ERPEingabeAntwort(ATitel, APrompt, antwort))
      return false;
    AWert = antwort;
    return true;
  }
  QInputDialog box(QApplication::activeWindow());
  box.setWindowTitle(ATitel);
  box.setLabelText(APrompt);
  box.setTextValue(AWert);
  box.setInputMode(QInputDialog::TextInput);
  if (box.exec() != QDialog::Accepted)
    return false;
  AWert = box.textValue();
  return true;
}

// Returns the index of the chosen option. Closing the window or passing an empty list also gives
// 0, so callers cannot tell that from choosing the first option, which is the one Escape triggers
// as well.
int ERPAuswahlDialog(const QString &ATitel, const QString &AText, const QStringList &AOptionen, int AStandard)
{
  const int letzter = int(AOptionen.size()) - 1;
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("auswahl"), ATitel, AText);
    return AStandard >= 0 && AStandard <= letzter ? AStandard : 0;
  }
  auto form = std::make_unique<QDialog>();
  form->setWindowTitle(ERPText(ATitel));
  form->resize(560, AuswahlFormHoehe(AText));
  DialogFormVorbereiten(form.get());
  QWidget *leiste = DialogKnopfleiste(form.get());
  for (int i = 0; i <= letzter; ++i) {
    // About 7.2 per character of the translated caption plus 24: 20 characters give 168, while 11
    // give 103.2 and are raised to 110.
    const qreal breite = std::max<qreal>(ERPText(AOptionen[i]).size() * 7.2 + 24, 110);
    // Results start at 100 because 0 means "no result" and would be lost for the first option.
    // Option 2 ends the dialog with 102, and the subtraction after exec() restores 2; a rejected
    // dialog gives -100 and falls to 0.
    TERPDialogKnopf *knopf = DialogKnopf(leiste, AOptionen[i], 100 + i, float(breite), false);
    if (i == 0)
      knopf->SetCancel(true);
    if (i == AStandard)
      knopf->setDefault(true);
  }
  TextLabel(form.get(), AText);
  const int r = form->exec() - 100;
  return r >= 0 && r <= letzter ? r : 0;
}

// ---------------------------------------------------------------------------------------------
// Exceptions and the lost session

QString ExceptionMeldung(const std::exception &E)
{
  if (const auto *eigene = dynamic_cast<const Exception *>(&E))
    return eigene->Message();
  return QString::fromUtf8(E.what());
}

QString ExceptionKlassenname(const std::exception &E)
{
  if (const auto *eigene = dynamic_cast<const Exception *>(&E))
    return eigene->ClassName();
  const char *roh = typeid(E).name();
  int status = 0;
  // The demangled name is allocated with malloc and must go back through free(), after it has been
  // copied into the QString. If demangling fails, the raw name is used; free() accepts null.
  char *lesbar = abi::__cxa_demangle(roh, nullptr, nullptr, &status);
  const QString name = QString::fromUtf8(status == 0 && lesbar != nullptr ? lesbar : roh);
  std::free(lesbar);
  return name;
}

// Classifies by words in the message, not by exception type. The session check comes first, so a
// message matching both groups is reported as a session error. Both output texts stay empty when
// the result is false.
bool ERPSitzungsfehlerErkennen(const std::exception &E, QString &ATitel, QString &AErklaerung)
{
  ATitel.clear();
  AErklaerung.clear();
  const QString m = ExceptionMeldung(E);
  // "Session" alone is not enough: "Session expired" matches, while a message that merely mentions
  // a session does not.
  const bool sitzung =
      (Enthaelt(m, "Session") && EnthaeltEines(m, {"could not be found", "not found", "expired", "abgelaufen"})) ||
      EnthaeltEines(m, {"Sitzung abgelaufen", "nicht angemeldet", "Not logged in", "Login required"});
  if (sitzung) {
    ATitel = ERPText(QStringLiteral("Sitzung abgelaufen"));
    AErklaerung = ERPText(QStringLiteral("Ihre Sitzung am Server ist abgelaufen oder der Server wurde neu gestartet.")) +
                  QStringLiteral("\r\n\r\n") +
                  ERPText(QStringLiteral("Bitte melden Sie sich neu an. Nicht gespeicherte Eingaben in der aktuellen "
                                         "Maske gehen dabei verloren."));
    return true;
  }
  const bool server =
      EnthaeltEines(m, {"Connection refused", "Socket Error", "timed out", "Zeitüberschreitung", "Host not found",
                        "Connection reset", "Connection Closed", "nicht erreichbar",
                        "Connection could not be established", "Could not connect"}) ||
      (Enthaelt(m, "Verbindung") && Enthaelt(m, "verweigert")) || (Enthaelt(m, "SSL") && Enthaelt(m, "handshake"));
  if (server) {
    ATitel = ERPText(QStringLiteral("Server nicht erreichbar"));
    AErklaerung = ERPText(QStringLiteral("Der kivERP-Server antwortet nicht (Netzwerk, VPN oder Server offline).")) +
                  QStringLiteral("\r\n\r\n") +
                  ERPText(QStringLiteral("Sie können es mit \"Neu anmelden\" erneut versuchen oder kivERP beenden."));
    return true;
  }
  return false;
}

// Returns true when the error was dealt with here, so the caller must not show it again. In silent
// mode it is only reported, and neither the flag nor the program's state changes.
bool ERPSitzungsfehlerBehandeln(const std::exception *E)
{
  QString titel, erklaerung;
  if (E == nullptr || !ERPSitzungsfehlerErkennen(*E, titel, erklaerung))
    return false;
  const QString meldung = ExceptionMeldung(*E);
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("sitzung"), titel, meldung);
    return true;
  }
  if (GSitzungsdialogGezeigt)
    return true;
  // Set before the dialog opens, because its event loop keeps running other code whose server
  // calls may fail the same way and would stack further dialogs.
  GSitzungsdialogGezeigt = true;
  try {
    const QString text = erklaerung + QStringLiteral("\r\n\r\n") + ERPText(QStringLiteral("Details")) +
                         QStringLiteral(": ") + meldung;
    if (ERPFrageDialog(titel, text, ERPText(QStringLiteral("Neu anmelden")), ERPText(QStringLiteral("Beenden"))))
      Neustarten();
  } catch (...) {
  }
  Beenden();
  return true;
}

void ERPFehlerZeigen(const QString &AKontext, const std::exception &E)
{
  // Has to come before the silent-mode branch, so that a lost session is reported as "sitzung" and
  // not as a general "fehler".
  if (ERPSitzungsfehlerBehandeln(&E))
    return;
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("fehler"), AKontext, ExceptionKlassenname(E) + QStringLiteral(": ") +
                                                               ExceptionMeldung(E));
    return;
  }
  const QString meldung = ERPTextFormatiert(ExceptionMeldung(E));
  const QString text = AKontext.isEmpty() ? meldung : AKontext + QStringLiteral(": ") + meldung;
  ERPInfoDialog(ERPText(QStringLiteral("Fehler")), text);
}

// ---------------------------------------------------------------------------------------------
// Wait cursor, hooks, lifecycle

void ERPWarteCursor(bool AAn)
{
  if (AAn)
    BusyCursorOn();
  else
    BusyCursorOff();
}

int ERPWarteCursorTiefe() { return BusyCursorDepth(); }

void MeldungAnzeigenHook(const QString &ATitel, const QString &AText)
{
  ERPInfoDialog(ATitel.isEmpty() ? ERPText(QStringLiteral("Hinweis")) : ATitel, AText);
}

bool FrageStellenHook(const QString &ATitel, const QString &AText)
{
  return ERPFrageDialog(ATitel.isEmpty() ? ERPText(QStringLiteral("Frage")) : ATitel, AText, QStringLiteral("Ja"),
                        QStringLiteral("Nein"));
}

// Installs the dialogs behind the message and question callbacks, so code that calls those
// callbacks reaches these boxes without depending on this unit.
void InitializeUERPDialog()
{
  ERPFensterlageAktivieren(true);
  ERPMeldungAnzeiger = MeldungAnzeigenHook;
  ERPFrageSteller = FrageStellenHook;
}

void FinalizeUERPDialog() { ERPDialogProtokoll = nullptr; }

bool ERPSitzungsdialogGezeigt() { return GSitzungsdialogGezeigt; }

void ERPSitzungsdialogZuruecksetzen() { GSitzungsdialogGezeigt = false; }
