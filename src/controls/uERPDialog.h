#pragma once
// The small modal boxes every window uses (information, question, choice, exceptions), the
// fixed-dialog style and bottom button bar of other dialog forms, the nested wait cursor, and
// the handling of a lost server session. While ERPDialogProtokoll is set, no box is shown: each
// one is recorded through it and answered automatically (self-tests run through the program
// that way). UI thread only; ERPWarteCursor alone may be called from any thread.
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QWidget;

// Recorder of boxes: kind ("info", "frage", "auswahl", "sitzung", "fehler"), title, text.
extern std::function<void(const QString &AArt, const QString &ATitel, const QString &AText)> ERPDialogProtokoll;

// How the program ends after a lost session, and how it starts itself again. Empty: the
// application's event loop is asked to quit, and the own executable is started anew.
extern std::function<void()> ERPProgrammBeenden;
extern std::function<void()> ERPProgrammNeustarten;

// A button of a dialog button bar. Clicking runs OnClick, then closes the button's window with
// the button's modal result when that is not 0 (a QDialog finishes with it as its result).
class TERPDialogKnopf : public QPushButton {
public:
  explicit TERPDialogKnopf(QWidget *AOwner);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int AValue) { FModalResult = AValue; }
  // Group in the bar: 1 = right, 2 = left; any other value is left alone by the bar.
  int Tag() const;
  void SetTag(int AValue);
  // The cancel button is clicked by Escape.
  bool Cancel() const { return FCancel != nullptr; }
  void SetCancel(bool AValue);
  std::function<void(QObject *Sender)> OnClick;

private:
  void Geklickt();
  int FModalResult = 0;
  QObject *FCancel = nullptr;
};

// Group tag of any child of a button bar (dynamic property "Tag", 0 when unset).
int KnopfTag(const QWidget *AControl);
void SetKnopfTag(QWidget *AControl, int ATag);

// Fixed dialog: title bar with a close button only, stays on top, not resizable once shown,
// and attached to its calling form (the active form when it opens).
void DialogFormVorbereiten(QWidget *AForm);
void DialogAnmelden(QWidget *AForm, QWidget *AAufrufer);
QRectF DialogArbeitsbereich(QWidget *AForm);
// The bottom button bar: returns the inner area that takes the buttons.
QWidget *DialogKnopfleiste(QWidget *AForm);
QWidget *KnopfleisteErzeugen(QWidget *AOwner);
TERPDialogKnopf *DialogKnopf(QWidget *ALeiste, const QString &ACaption, int AModalResult, float AWidth, bool ALinks,
                             std::function<void(QObject *Sender)> AOnClick = nullptr);
void KnopfleisteAnordnen(QWidget *ALeiste);

void ERPInfoDialog(const QString &ATitel, const QString &AText);
// True exactly when the yes button closed the box. ANein may be empty (no such button). While
// ERPDialogProtokoll is set, ERPFrageAntwort answers it (yes when that is empty).
extern std::function<bool(const QString &ATitel, const QString &AText)> ERPFrageAntwort;
bool ERPFrageDialog(const QString &ATitel, const QString &AText, const QString &AJa, const QString &ANein);
// Index of the chosen option; 0 on cancel, on closing and for any answer outside the list.
int ERPAuswahlDialog(const QString &ATitel, const QString &AText, const QStringList &AOptionen, int AStandard);
// The input box: a prompt with one text field, OK and cancel. True on OK, with AWert holding the
// answer; on cancel AWert keeps what it held. While ERPDialogProtokoll is set the box is recorded as
// "eingabe" and answered by ERPEingabeAntwort (cancel when that is empty).
bool ERPEingabeAbfrage(const QString &ATitel, const QString &APrompt, QString &AWert);
// The test answer of the input box: sets AWert and answers OK (true) or cancel (false).
extern std::function<bool(const QString &ATitel, const QString &APrompt, QString &AWert)> ERPEingabeAntwort;

// Whether the exception tells of a lost session or an unreachable server; both outs are
// emptied first and filled with the translated title and explanation.
bool ERPSitzungsfehlerErkennen(const std::exception &E, QString &ATitel, QString &AErklaerung);
// True when E is such a failure, which then ends the program (once per process).
bool ERPSitzungsfehlerBehandeln(const std::exception *E);
void ERPFehlerZeigen(const QString &AKontext, const std::exception &E);

// Nested hourglass; ignored off the UI thread.
void ERPWarteCursor(bool AAn);
int ERPWarteCursorTiefe();

void MeldungAnzeigenHook(const QString &ATitel, const QString &AText);
bool FrageStellenHook(const QString &ATitel, const QString &AText);

// Heights of the boxes for a text (the information/question box, the choice box).
int MeldungsFormHoehe(const QString &AText);
int AuswahlFormHoehe(const QString &AText);

// Message and class name of any exception (ours carry both; others give what() and the
// demangled type name).
QString ExceptionMeldung(const std::exception &E);
QString ExceptionKlassenname(const std::exception &E);

void InitializeUERPDialog();
void FinalizeUERPDialog();

// Test support: whether the session dialog was shown in this process, and forgetting it.
bool ERPSitzungsdialogGezeigt();
void ERPSitzungsdialogZuruecksetzen();
