#include "shell/uMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStyle>
#include <QTimer>

#include <exception>
#include <utility>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPStackTrace.h"
#include "shell/uERPTheme.h"

using namespace kivRibbon;

std::function<bool()> ERPStrgGehaltenHook;
QPointer<TfrmMain> frmMain;

namespace {

const QString kDokumenteKey = QStringLiteral("app.dokumente");

bool StrgJetztGehalten()
{
  if (ERPStrgGehaltenHook)
    return ERPStrgGehaltenHook();
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

// "Klasse:Name/Style" of a widget for the mouse log.
QString Beschreibung(const QWidget *W)
{
  return QString::fromLatin1(W->metaObject()->className()) + QLatin1Char(':') + W->objectName() + QLatin1Char('/') +
         (W->style() ? W->style()->name() : QString());
}

} // namespace

TfrmMain::TfrmMain(QWidget *AParent) : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint)
{
  // The window's design: caption and status bar exist before its creation event runs.
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("kivERP Client"));
  resize(1280, 800);
  sbBMain = new TKivRibbonStatusBar(this);
  sbBMain->setObjectName(QStringLiteral("sbBMain"));
  // The bar's own word is German; until the sign-in writes its line it speaks the user's language.
  sbBMain->SetLeftText(ERPText(QStringLiteral("Bereit")));
  FormCreate();
}

TfrmMain::~TfrmMain()
{
  if (frmMain == this)
    frmMain = nullptr;
  if (MainForm() == this)
    SetMainForm(nullptr);
}

void TfrmMain::FormCreate()
{
  // 1. The developer's mouse diagnostic, only when asked for.
  if (!qEnvironmentVariable("KIVERP_MAUSLOG").isEmpty()) {
    FMausLog = new QTimer(this);
    FMausLog->setInterval(50);
    connect(FMausLog, &QTimer::timeout, this, [this] { MausLogTakt(); });
    FMausLog->start();
  }
  // 2. Ctrl held while the program starts asks for the server again (read by the sign-on).
  FStrgGehalten = StrgJetztGehalten();
  // 3. Glyph thinning off: the glyph store draws every glyph unthinned, so there is nothing to set.

  // 4. The document area. It sits in a host aligned to the client area, so the ribbon and the
  // status bar keep their edges.
  FDokHost = new QWidget(this);
  FDokHost->setObjectName(QStringLiteral("DokumentBereich"));
  SetAlign(FDokHost, TAlignLayout::Client);
  FDoks = new TERPDokumentBereich(this, FDokHost);
  FDoks->OnWechsel = [this](QObject *) { DokumentGewechselt(); };
  FDoks->OnVorSchliessen = [this](TERPDokumentBereich *, QWidget *ASeite, bool &AErlaubt) {
    VorDokumentSchliessen(ASeite, AErlaubt);
  };
  FDoks->OnTaste = [this](QObject *, QKeyEvent *AEvent) { TasteWeiterleiten(AEvent); };

  // 5. Backstage, then the ribbon with its styler and status bar, then the bands below it.
  BackstageAufbauen();
  RibbonAufbauen();
  LeisteAufbauen();

  // 6. Window frame and display scale.
  RahmenAufbauen();

  // 7. Resize and close are this class's own events; exceptions leaving an event handler reach
  // the application's exception handler through the application object (TERPAnwendung). Keys
  // reach the bindings before the focused control.
  TastenVerdrahten();

  // 8. The global main-window reference.
  frmMain = this;
  SetMainForm(this);
  MailAnsichtHookSetzen();

  // 9. Window place and display scale from the settings cached so far.
  RahmenLageLaden();

  // 10. The stored theme, without storing it again.
  ThemeWaehlen(GespeichertesTheme(), false);

  // 11. The rest of the start-up runs once the message loop is up.
  QMetaObject::invokeMethod(this, [this] { StartAusfuehren(); }, Qt::QueuedConnection);
}

void TfrmMain::RahmenAufbauen()
{
  FRahmen = new TERPFensterRahmen(this, sbBMain, FStyler, QStringLiteral("app.fenster"), QStringLiteral("ui.skala"));
  // The backstage covers the whole window unscaled; everything else scales.
  FRahmen->InhaltHuelleAufbauen({FBackstage});
  FRahmen->SkalaAufbauen();
}

void TfrmMain::RahmenLageLaden()
{
  FRahmen->LageLaden();
  FRahmen->SkalaLaden();
}

void TfrmMain::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FensterGroesseGeaendert();
}

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
  if (FStartLaeuft) {
    // Closing inside the start-up would free the window under the running step.
    FSchliessenWartet = true;
    AEvent->ignore();
    return;
  }
  bool schliessen = true;
  FormClose(this, schliessen);
  if (!schliessen) {
    AEvent->ignore();
    return;
  }
  QWidget::closeEvent(AEvent);
}

void TfrmMain::BefehlAusfuehren(const std::function<void()> &ABefehl)
{
  if (!ABefehl)
    return;
  if (FStartLaeuft) {
    FWartendeBefehle.append(ABefehl);
    return;
  }
  ABefehl();
}

void TfrmMain::StartAusfuehren()
{
  QPointer<TfrmMain> selbst(this);
  FStartLaeuft = true;
  bool fertig = false;
  try {
    StartFortsetzen();
    fertig = true;
  } catch (const std::exception &E) {
    // The rest of the start-up is skipped; the error goes where every unhandled one goes.
    ERPAnwendungsFehler(this, E);
  } catch (...) {
    const Exception unbekannt(QStringLiteral("Unbekannte Ausnahme"));
    ERPAnwendungsFehler(this, unbekannt);
  }
  if (!selbst)
    return;
  FStartLaeuft = false;
  FStartBeendet = fertig;
  // What arrived during the step runs now, each as its own event, the close request last.
  const QList<std::function<void()>> befehle = std::exchange(FWartendeBefehle, {});
  for (const auto &befehl : befehle)
    QMetaObject::invokeMethod(this, befehl, Qt::QueuedConnection);
  if (std::exchange(FSchliessenWartet, false))
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TfrmMain::EinstellungenLaden()
{
  ERPEinstellungenLaden();
  const int gespeichert = GespeichertesTheme();
  if (gespeichert != AktivesTheme())
    ThemeWaehlen(gespeichert, false);
  if (FRahmen)
    FRahmen->SkalaLaden();
  StatuszeileAktualisieren();
}

void TfrmMain::DesignsLaden()
{
  ERPDesignsLaden();
  FDesignStand = ERPDesignStand();
  ERPFeldVorgabenLaden();
}

void TfrmMain::DokumenteLaden()
{
  bool gespeichert = false;
  if (ERPAngemeldet && FDoks)
    gespeichert = FDoks->ZustandLaden(kDokumenteKey, [this](const QString &ATag) { DokumentNachTagOeffnen(ATag); });
  // Offline, with nothing stored or nothing reopened, the user starts on the dashboard.
  if (!gespeichert || !ERPAngemeldet || (FDoks && FDoks->Anzahl() == 0))
    DashboardOeffnen();
}

void TfrmMain::MausLogTakt()
{
  const Qt::MouseButtons tasten = QGuiApplication::mouseButtons();
  const QPoint maus = QCursor::pos();
  QString captured = QStringLiteral("-");
  if (QWidget *g = QWidget::mouseGrabber()) {
    captured = Beschreibung(g);
    QWidget *p = g->parentWidget();
    for (int i = 0; i < 4 && p; ++i, p = p->parentWidget())
      captured += QStringLiteral(" < ") + QString::fromLatin1(p->metaObject()->className());
  }
  QString hovered;
  if (QWidget *h = QApplication::widgetAt(maus))
    hovered = QStringLiteral(" hovered=") + QString::fromLatin1(h->metaObject()->className()) + QLatin1Char('/') +
              (h->style() ? h->style()->name() : QString());
  const QString zeile = QStringLiteral("taste=%1 maus=%2,%3 captured=%4%5")
                            .arg(tasten.testFlag(Qt::LeftButton) ? QStringLiteral("True") : QStringLiteral("False"))
                            .arg(maus.x())
                            .arg(maus.y())
                            .arg(captured, hovered);
  if (zeile == FMausLogLetzt)
    return;
  FMausLogLetzt = zeile;
  MausLogSchreiben(zeile);
}

void TfrmMain::MausLogSchreiben(const QString &AZeile)
{
  QFile f(QDir::current().filePath(QStringLiteral("maus.log")));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
    return;
  f.write((QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ') + AZeile +
           QLatin1Char('\n'))
              .toUtf8());
}
