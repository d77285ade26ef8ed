/*
 * Builds the sign-in dialog and runs the two ways of signing in, by name and password or by
 * Windows account. Either way calls a connection function that reports success and fills an error
 * text; success closes the dialog with mrOk, failure shows the text and leaves the dialog open for
 * another try. LoginDialogZeigen turns mrOk into true and every other result, working offline
 * included, into false. The sign-in button and the Enter key in the password field share one
 * handler, which uses the button's enabled state as its busy flag.
 */
#include "shell/uLoginForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <exception>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPLogo.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"

namespace {

constexpr int kLoginFormBreite = 480;
constexpr int kLoginFormHoehe = 290;
constexpr QRgb kFehlerFarbe = 0xFFC42B1C;

// Only the WindowText role, which a QLabel draws its text with, is changed on a copy of the
// palette; the other colours stay.
void EinfaerbenLoginForm(QWidget *AControl, QRgb AFarbe)
{
  QPalette p = AControl->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  AControl->setPalette(p);
}

// Plain text throughout: the error line shows what the server or the network said.
QLabel *Beschriftung(QWidget *AOwner, const char *AName, const QString &AText, const QRect &AGeometrie)
{
  auto *l = new QLabel(AOwner);
  l->setObjectName(QLatin1String(AName));
  l->setTextFormat(Qt::PlainText);
  l->setText(AText);
  l->setGeometry(AGeometrie);
  EinfaerbenLoginForm(l, ERPThemePalette().Text);
  return l;
}

QLineEdit *Eingabe(QWidget *AOwner, const char *AName, const QRect &AGeometrie)
{
  auto *e = new QLineEdit(AOwner);
  e->setObjectName(QLatin1String(AName));
  e->setGeometry(AGeometrie);
  return e;
}

// The pixmap is sized in device pixels but painted in logical ones: 60 at a ratio of 1.5 gives 90
// x 90 pixels, still drawn as 0 to 60 because the ratio is set before painting. The fill is needed
// since a new pixmap has undefined content; with an invalid SVG it stays transparent.
QPixmap LogoBild(int AGroesse, qreal ADpr)
{
  QSvgRenderer svg(ERPLogoSvg().toUtf8());
  QPixmap bild(QSize(AGroesse, AGroesse) * ADpr);
  bild.setDevicePixelRatio(ADpr);
  bild.fill(Qt::transparent);
  if (svg.isValid()) {
    QPainter p(&bild);
    svg.render(&p, QRectF(0, 0, AGroesse, AGroesse));
  }
  return bild;
}

} // namespace

TfrmLogin::TfrmLogin(QWidget *AOwner) : QDialog(AOwner)
{
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(ERPText(QStringLiteral("kivERP - Anmeldung")));
  resize(kLoginFormBreite, kLoginFormHoehe);

  FlblTitel = Beschriftung(this, "lblTitel", ERPText(QStringLiteral("kivERP Anmeldung")), QRect(88, 24, 376, 28));
  QFont titel = AliasedFont(DefaultUiFontFamily(), 18);
  titel.setBold(true);
  FlblTitel->setFont(titel);
  FlblBenutzer = Beschriftung(this, "lblBenutzer", ERPText(QStringLiteral("Benutzername")), QRect(20, 80, 440, 18));
  FedBenutzer = Eingabe(this, "edBenutzer", QRect(20, 100, 440, 28));
  FlblPasswort = Beschriftung(this, "lblPasswort", ERPText(QStringLiteral("Passwort")), QRect(20, 136, 440, 18));
  FedPasswort = Eingabe(this, "edPasswort", QRect(20, 156, 440, 28));
  FedPasswort->setEchoMode(QLineEdit::Password);
  // Lets eventFilter see Enter before the field and the dialog do.
  FedPasswort->installEventFilter(this);
  FlblFehler = Beschriftung(this, "lblFehler", QString(), QRect(20, 190, 440, 36));
  FlblFehler->setWordWrap(true);
  FlblFehler->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Must follow Beschriftung, which has already given the label the normal text colour.
  EinfaerbenLoginForm(FlblFehler, kFehlerFarbe);

  auto *logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("imgLogo"));
  logo->setGeometry(20, 6, 60, 60);
  logo->setPixmap(LogoBild(60, devicePixelRatioF()));
  logo->setAttribute(Qt::WA_TransparentForMouseEvents);

  DialogFormVorbereiten(this);
  QWidget *leiste = DialogKnopfleiste(this);
  // The buttons of this dialog pass 0 instead of a result such as mrOk; their handlers call done()
  // themselves once the outcome is known.
  FbtnOffline = DialogKnopf(leiste, QStringLiteral("Offline arbeiten"), 0, 140, false, [this](QObject *S) { btnOfflineClick(S); });
  FbtnOffline->setObjectName(QStringLiteral("btnOffline"));
  FbtnAnmelden = DialogKnopf(leiste, QStringLiteral("Anmelden"), 0, 140, false, [this](QObject *S) { btnAnmeldenClick(S); });
  FbtnAnmelden->setObjectName(QStringLiteral("btnAnmelden"));
  FbtnAnmelden->setDefault(true);
  // The Windows button is created only on a domain computer, so other code must not assume that it
  // exists.
  if (ERPIstDomaenenRechner()) {
    FbtnWindows = DialogKnopf(leiste, QStringLiteral("Windows-Anmeldung"), 0, 150, true, [this](QObject *S) { btnWindowsClick(S); });
    FbtnWindows->setObjectName(QStringLiteral("btnWindows"));
  }

  // The field is always replaced, by the last user or by nothing.
  const QString letzter = ERPLetzterBenutzer();
  FedBenutzer->setText(letzter);
  FPasswortFokus = !letzter.isEmpty();
  FedBenutzer->setFocus();
}

// The flag is cleared on first use, so showing the dialog again does not move the focus. The
// queued call runs once control is back in the event loop, after the focus set in the constructor
// has taken effect.
void TfrmLogin::showEvent(QShowEvent *AEvent)
{
  QDialog::showEvent(AEvent);
  if (!FPasswortFokus)
    return;
  FPasswortFokus = false;
  // Once the dialog is up, a returning user only types the password.
  QMetaObject::invokeMethod(
      this, [this] { FedPasswort->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// The type test has to come before the cast, as only a KeyPress event is a QKeyEvent. Returning
// true consumes the key; otherwise QDialog would also react to Enter by clicking the default
// button.
bool TfrmLogin::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  if (AObjekt == FedPasswort && AEvent->type() == QEvent::KeyPress && edPasswortKeyDown(static_cast<QKeyEvent *>(AEvent)))
    return true;
  return QDialog::eventFilter(AObjekt, AEvent);
}

// Key_Return is the main key and Key_Enter the one on the keypad. Other keys return false and
// reach the field as usual.
bool TfrmLogin::edPasswortKeyDown(QKeyEvent *AEvent)
{
  if (AEvent->key() != Qt::Key_Return && AEvent->key() != Qt::Key_Enter)
    return false;
  btnAnmeldenClick(FedPasswort);
  return true;
}

void TfrmLogin::btnAnmeldenClick(QObject *)
{
  if (!FbtnAnmelden->isEnabled())
    return; // a sign-in is under way
  FlblFehler->clear();
  ERPWarteCursor(true);
  FbtnAnmelden->setEnabled(false);
  FbtnOffline->setEnabled(false);
  // Repaints the cleared error line and the disabled buttons before the sign-in call holds up the
  // thread. User input is excluded, so no click or key press is handled in between.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  // The name is trimmed, so " anna " signs in and is remembered as "anna"; the password is passed
  // on exactly as typed.
  const QString name = FedBenutzer->text().trimmed();
  QString fehler;
  bool ok = false;
  try {
    ok = ERPAnmelden(name, FedPasswort->text(), fehler);
  } catch (const std::exception &E) {
    fehler = ExceptionMeldung(E);
  }
  // Cursor and buttons are restored before the result is looked at, so a failed attempt can be
  // repeated at once.
  ERPWarteCursor(false);
  FbtnAnmelden->setEnabled(true);
  FbtnOffline->setEnabled(true);
  if (ok) {
    // The name is stored only after a successful sign-in, so a mistyped one is not offered next
    // time.
    ERPLetzterBenutzerSetzen(name);
    done(mrOk);
    return;
  }
  FlblFehler->setText(fehler);
}

// Uses neither input field and leaves the remembered user name as it is.
void TfrmLogin::btnWindowsClick(QObject *)
{
  FlblFehler->clear();
  ERPWarteCursor(true);
  QString fehler;
  bool ok = false;
  try {
    ok = ERPWindowsAnmelden(fehler);
  } catch (const std::exception &E) {
    fehler = ExceptionMeldung(E);
  }
  ERPWarteCursor(false);
  if (ok) {
    done(mrOk);
    return;
  }
  FlblFehler->setText(fehler);
}

void TfrmLogin::btnOfflineClick(QObject *) { done(mrCancel); }

bool LoginDialogZeigen()
{
  TfrmLogin d;
  return d.exec() == mrOk;
}
