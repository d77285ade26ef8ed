// The main window's built-in self-tests and the routines every test and tour shares: waiting with
// the message loop running, the topmost other window, tour pictures and closing other windows.
// The document area and grouping tests run before any sign-in, drive the real window and end the
// process with 0 (passed) or 1; they touch only their own folder, the setting "test.dokumente" and
// the local settings, and write nothing to a server.
#include "shell/uMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <QToolButton>

#include <cmath>
#include <exception>
#include <functional>

#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenLeiste.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPProtokoll.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPColumnDef.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/uERPMaskenSkript.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/docking/kivDockManager.Windows.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPVersion.h"
#include "workspace/uERPGruppenSelbsttest.h"
#include "workspace/uERPModulFrame.h"

namespace {

// Tags are these prefixes plus a name, for example "ph:Testdokument A" or "modul:kunden". The
// document list is searched by the whole tag, so the prefixes must match the ones the open
// routines assign.
const QString kSelbsttestPlatzhalter = QStringLiteral("ph:");
const QString kSelbsttestModul = QStringLiteral("modul:");

// The folder of the protocol's absolute path with a trailing separator. Only the protocol's own
// folder is created; nothing above it.
QString SelbsttestOrdner(const QString &AProtokoll)
{
  const QFileInfo info(QDir::current().absoluteFilePath(AProtokoll));
  QDir ordner = info.absoluteDir();
  // mkdir makes a single level. Its result is not looked at, and the path is returned either way.
  if (!ordner.exists())
    QDir().mkdir(ordner.absolutePath());
  return ordner.absolutePath() + QLatin1Char('/');
}

QString SelbsttestProtokollPfad(const QString &AProtokoll) { return QDir::current().absoluteFilePath(AProtokoll); }

// A picture of a form's client area; only for a real top-level window.
void SelbsttestBild(QWidget *AFenster, const QString &APfad)
{
  if (AFenster == nullptr || !AFenster->isWindow())
    return;
  // A picture only documents a step. A failed grab is swallowed here so that it cannot count as a
  // failed check.
  try {
    AFenster->grab().save(APfad, "PNG");
  } catch (...) {
  }
}

// The tolerance applies to each axis separately and includes its limit. With target (500, 300) and
// ATol 3, x may lie from 497 to 503 and y from 297 to 303. The "not found" point (-1, -1)
// therefore fails for the targets used here.
bool SelbsttestNahe(const QPointF &A, double AX, double AY, double ATol)
{
  return std::abs(A.x() - AX) <= ATol && std::abs(A.y() - AY) <= ATol;
}

// How long a pause before a check goes on waiting for the check's condition once its own share
// has passed: a loaded machine runs layouts and deferred deletes late.
constexpr int kSelbsttestFristMs = 10000;

// A settling pause of the self-tests, AMs shortened to AProzent percent; with a condition it goes
// on until that holds or the deadline passes, so the check after it sees the settled state on a
// slow machine too. At least one pass of the message loop always runs.
void SelbsttestWarten(TfrmMain &AFenster, int AProzent, int AMs, const std::function<bool()> &ABereit = nullptr)
{
  // Whole-number arithmetic: 300 ms at 50 percent gives 150, and 1 ms at 50 percent gives 0, which
  // is raised to 1. With 0 the loop in RundgangWarten would not be entered and no messages would
  // be processed.
  AFenster.RundgangWarten(std::max(1, AMs * AProzent / 100));
  if (!ABereit)
    return;
  // The deadline starts after the pause's own share, so the longest wait is that share plus
  // kSelbsttestFristMs. A timeout is not reported here. The caller repeats the condition in its
  // own check, which then fails and names the step.
  QElapsedTimer frist;
  frist.start();
  while (!ABereit() && frist.elapsed() < kSelbsttestFristMs)
    AFenster.RundgangWarten(20);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared routines

void TfrmMain::RundgangWarten(int AMs)
{
  // AMs is a lower bound, since a slow event handler stretches the wait, and 0 returns without
  // processing anything. Events handled in here can open, close or delete windows, so a caller
  // must not rely on a plain widget pointer across this call.
  QElapsedTimer uhr;
  uhr.start();
  while (uhr.elapsed() < AMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (uhr.elapsed() >= AMs)
      break;
    // The short sleep keeps the wait from occupying a processor core. The time is tested again
    // just before it, so a wait that is already over does not sleep once more.
    QThread::msleep(10);
  }
}

QWidget *TfrmMain::RundgangFenster() const
{
  const QList<QWidget *> formen = FormListe();
  // The search runs from the end of the form list, so of several visible forms the one listed last
  // wins. With no visible form besides the main window the result is null, and RundgangBild then
  // falls back to the main window.
  for (qsizetype i = formen.size() - 1; i >= 0; --i) {
    QWidget *f = formen[i];
    if (f != this && f->isVisible())
      return f;
  }
  return nullptr;
}

void TfrmMain::RundgangBild(const QString &AName)
{
  if (FRundgangBilder >= RundgangBilderHoechstens)
    return;
  // Counted before the grab, so a picture that fails uses up one of the allowed ones too.
  ++FRundgangBilder;
  try {
    QWidget *fenster = RundgangFenster();
    if (fenster == nullptr || !fenster->isWindow())
      fenster = this;
    // Client width and height as whole pixels, at least 1 each; grab paints the window into it.
    const QRect flaeche(0, 0, std::max(1, fenster->width()), std::max(1, fenster->height()));
    const QPixmap bild = fenster->grab(flaeche);
    bild.save(FRundgangOrdner + QStringLiteral("rundgang-") + AName + QStringLiteral(".png"), "PNG");
  } catch (...) {
    // A tour never stops over a picture.
  }
}

void TfrmMain::RundgangFensterSchliessen()
{
  if (!FRundgangSchliessen)
    return;
  const QList<QWidget *> formen = FormListe();
  // The windows are collected before the first one closes, because closing changes the set of
  // forms. Closing one window may also delete another in the list. The QPointer then turns null,
  // and the loop below skips it instead of touching a deleted widget.
  QList<QPointer<QWidget>> offen;
  for (QWidget *f : formen)
    if (f != this && f->isVisible())
      offen << f;
  // Runs from the last form to the first, so a dialog listed after the window that opened it is
  // dismissed before that window.
  for (qsizetype i = offen.size() - 1; i >= 0; --i) {
    QWidget *f = offen[i].data();
    if (f == nullptr || !f->isVisible())
      continue;
    // Caught per window, so one that throws while closing does not keep the remaining ones open.
    try {
      // A dialog in its own loop must leave that loop; closing would only hide it.
      if (auto *dialog = qobject_cast<QDialog *>(f); dialog != nullptr && dialog->isModal())
        dialog->reject();
      else
        f->close();
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Document area self-test

QString TfrmMain::DockTestPanel(const QString &ATag) const
{
  // Translates a document tag into the panel id the dock manager works with. The index is used at
  // once and not kept, because it may change when documents are opened or closed. An unknown tag
  // gives an empty id, which the callers treat as "not open".
  const int i = FDoks ? FDoks->Finden(ATag) : -1;
  return i >= 0 ? FDoks->Id(i) : QString();
}

QPointF TfrmMain::DockTestReiterMitte(const QString &ATag)
{
  // The result is in global screen coordinates, as the drag routines and the mouse probe need it.
  // A closed document, a panel without a tab group and an empty tab rectangle all give (-1, -1),
  // and the callers test for x below 0.
  const QString id = DockTestPanel(ATag);
  auto *dock = FDoks ? FDoks->Dock() : nullptr;
  kivDockManager::TkivDockTabGroup *gruppe = (dock && !id.isEmpty()) ? dock->FindGroupControl(id) : nullptr;
  if (gruppe == nullptr)
    return {-1, -1};
  const QRectF reiter = gruppe->TabRectOf(id);
  if (reiter.isEmpty())
    return {-1, -1};
  return QPointF(gruppe->mapToGlobal(reiter.center()));
}

QRectF TfrmMain::DockTestGruppenRechteck(const QString &ATag)
{
  const QString id = DockTestPanel(ATag);
  auto *dock = FDoks ? FDoks->Dock() : nullptr;
  QWidget *gruppe = (dock && !id.isEmpty()) ? dock->FindGroupControl(id) : nullptr;
  if (gruppe == nullptr)
    return {};
  // Both corners are mapped to global coordinates, so rectangles of different groups can be
  // compared directly, such as B's left edge with A's right edge.
  return QRectF(QPointF(gruppe->mapToGlobal(QPointF(0, 0))), QPointF(gruppe->mapToGlobal(QPointF(gruppe->width(), gruppe->height()))));
}

// Finds a drop point by a trial drag: it picks up the document's tab, moves it along the right
// edge of the dock area and asks the manager at each point what a drop would do. The drag is then
// cancelled, so the layout stays as it was and the caller can carry out the real drag with the
// point found. Without a hit the result is (-1, -1).
QPointF TfrmMain::DockTestAblageSuchen(const QString &ATag)
{
  QPointF ergebnis(-1, -1);
  auto *dock = FDoks ? FDoks->Dock() : nullptr;
  const QString id = DockTestPanel(ATag);
  QWidget *host = dock ? static_cast<QWidget *>(dock->MainSiteHost()) : nullptr;
  if (host == nullptr || id.isEmpty())
    return ergebnis;
  const QRectF r(QPointF(host->mapToGlobal(QPointF(0, 0))), QPointF(host->mapToGlobal(QPointF(host->width(), host->height()))));
  const QPointF start = DockTestReiterMitte(ATag);
  dock->HandleDragBegin(id, start);
  try {
    // Probes at half height from the right edge inwards in steps of 2 pixels. With the edge at
    // 1500 that is x = 1498, 1496 and so on down to 1342, at most 79 points. The first hit is thus
    // the one nearest the edge.
    const double y = r.center().y();
    for (double x = r.right() - 2; x > r.right() - 160; x -= 2) {
      const QPointF p(x, y);
      dock->HandleDragMove(p);
      const kivDockManager::TkivDockDropTarget ziel = dock->DropTargetAt(p);
      // A target that would float the panel or dock it on another side does not count, because the
      // later checks expect the dragged document to the right of the others.
      if (ziel.Valid && !ziel.Float && ziel.Position == kivDockManager::TkivDockPosition::dkRight) {
        ergebnis = p;
        break;
      }
    }
  } catch (...) {
    // The drag must be ended before the exception goes on. Otherwise the dock manager would stay
    // in a drag that nobody finishes.
    dock->HandleDragEnd(start, true);
    throw;
  }
  dock->HandleDragEnd(start, true);
  return ergebnis;
}

// Runs one long scenario in which each stage builds on the layout the previous one left: open,
// drag, float, pin, save and restore, close, zoom, then the real mouse. Moving or dropping a stage
// changes the counts the later checks expect. Failed checks are collected in the protocol and do
// not stop the run.
void TfrmMain::DockTestAusfuehren()
{
  TERPProtokoll p;
  const QString pfad = SelbsttestProtokollPfad(FDockTest);
  const QString ordner = SelbsttestOrdner(FDockTest);
  p.Zeile(QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Dokumentbereich / Fensterfuehrung"));
  const QString a = kSelbsttestPlatzhalter + QStringLiteral("Testdokument A");
  const QString b = kSelbsttestPlatzhalter + QStringLiteral("Testdokument B");
  const QString c = kSelbsttestPlatzhalter + QStringLiteral("Testdokument C");
  const QString kunden = kSelbsttestModul + QStringLiteral("kunden");
  const QString artikel = kSelbsttestModul + QStringLiteral("artikel");
  auto *dock = FDoks->Dock();
  const auto offen = [this](const QString &ATag) { return FDoks->Finden(ATag) >= 0; };
  // The panel id is looked up again on each call, so the test still works after the documents were
  // closed and restored.
  const auto schwebt = [&](const QString &ATag) {
    const QString id = DockTestPanel(ATag);
    return !id.isEmpty() && dock->IsPanelFloating(id);
  };
  const auto angepinnt = [&](const QString &ATag) {
    const QString id = DockTestPanel(ATag);
    return !id.isEmpty() && dock->IsPanelAutoHidden(id);
  };
  const auto bild = [&](QWidget *AFenster, const QString &AName) { SelbsttestBild(AFenster, ordner + AName + QStringLiteral(".png")); };
  // The display's own pixel ratio is divided out, which leaves the program's zoom. A control scale
  // of 3.0 on a display with ratio 2.0 gives 1.5, the 150 percent checked below. The lower limit
  // of 0.01 prevents a division by zero.
  const auto skala = [&] { return kivRibbon::ControlPixelScale(dock) / std::max(0.01, dock->devicePixelRatioF()); };
  const auto warten = [this](int AMs) { SelbsttestWarten(*this, SelbsttestWarteProzent, AMs); };
  const auto wartenBis = [this](int AMs, const std::function<bool()> &ABereit) {
    SelbsttestWarten(*this, SelbsttestWarteProzent, AMs, ABereit);
  };

  try {
    // A fixed window size and an empty document area give the run a known start; the document
    // counts below begin at zero.
    setGeometry(40, 40, 1500, 900);
    warten(800);
    FDoks->AlleSchliessen();
    warten(300);

    PlatzhalterOeffnen(QStringLiteral("Testdokument A"));
    PlatzhalterOeffnen(QStringLiteral("Testdokument B"));
    PlatzhalterOeffnen(QStringLiteral("Testdokument C"));
    wartenBis(300, [&] { return FDoks->Anzahl() == 3 && FDoks->AktiverTag() == c && dock->GroupCount() == 1; });
    p.Pruefen(FDoks->Anzahl() == 3, QStringLiteral("drei Dokumente offen"));
    p.Pruefen(FDoks->AktiverTag() == c, QStringLiteral("zuletzt geoeffnetes Dokument ist aktiv"));
    p.Pruefen(dock->GroupCount() == 1, QStringLiteral("neue Dokumente als Reiter in einer Gruppe"));
    PlatzhalterOeffnen(QStringLiteral("Testdokument A"));
    wartenBis(200, [&] { return FDoks->Anzahl() == 3 && FDoks->AktiverTag() == a; });
    p.Pruefen(FDoks->Anzahl() == 3 && FDoks->AktiverTag() == a,
              QStringLiteral("erneutes Oeffnen aktiviert das vorhandene Dokument"));
    p.Pruefen(dock->parentWidget() != nullptr, QStringLiteral("Dokumentbereich liegt im Fenster"));
    p.Pruefen(AktivesModul() == nullptr, QStringLiteral("kein Modulrahmen in Platzhaltern"));

    // Opening a module may fail without a sign-in. The exception is only noted, and the check
    // after the pause decides by whether the tabs exist. Both calls share the block, so a failure
    // with Kunden also skips Artikel.
    try {
      ModulOeffnen(QStringLiteral("kunden"));
      ModulOeffnen(QStringLiteral("artikel"));
    } catch (const std::exception &e) {
      const auto *eigene = dynamic_cast<const Exception *>(&e);
      p.Info(QStringLiteral("Module offline: ") + ERPAusnahmeKlasse(e) + QStringLiteral(": ") +
             (eigene ? eigene->Message() : QString::fromLocal8Bit(e.what())));
    }
    wartenBis(500, [&] { return offen(kunden) && offen(artikel); });
    p.Pruefen(offen(kunden) && offen(artikel), QStringLiteral("zwei Modulrahmen gleichzeitig offen (Kunden, Artikel)"));
    if (offen(kunden))
      FDoks->Aktivieren(FDoks->Finden(kunden));
    {
      // The bar counts as following when the active frame is Kunden and the button is shown
      // relative to this window. isVisibleTo leaves the main window's own visibility out of it.
      const auto kundenLeiste = [&] {
        const TFrameERPModul *m = AktivesModul();
        return m != nullptr && m->ModulDef().Id == QLatin1String("kunden") && FBtnNeu != nullptr && FBtnNeu->isVisibleTo(this);
      };
      wartenBis(200, kundenLeiste);
      p.Pruefen(kundenLeiste(), QStringLiteral("Buttonleiste folgt dem aktiven Modul (Kunden)"));
    }
    FDoks->Aktivieren(FDoks->Finden(a));
    wartenBis(200, [&] { return AktivesModul() == nullptr; });
    p.Pruefen(AktivesModul() == nullptr, QStringLiteral("Buttonleiste folgt dem aktiven Dokument (Platzhalter)"));
    // The index is looked up anew for each tag, because closing the first document can shift the
    // second.
    for (const QString &t : {kunden, artikel})
      if (offen(t))
        FDoks->Schliessen(FDoks->Finden(t));
    wartenBis(300, [&] { return FDoks->Anzahl() == 3; });
    p.Pruefen(FDoks->Anzahl() == 3, QStringLiteral("Modulrahmen geschlossen"));

    const QPointF ziel = DockTestAblageSuchen(b);
    p.Pruefen(ziel.x() >= 0, Format(QStringLiteral("Ablageziel am rechten Rand gefunden (%.0f, %.0f)"), {ziel.x(), ziel.y()}));
    if (ziel.x() >= 0) {
      const QPointF start = DockTestReiterMitte(b);
      dock->HandleDragBegin(DockTestPanel(b), start);
      dock->HandleDragMove(ziel);
      dock->HandleDragEnd(ziel, false);
      // A margin of 2 pixels is allowed where the groups meet: with A ending at x = 800, B passes
      // from 798 on.
      wartenBis(500, [&] {
        return dock->GroupCount() == 2 && DockTestGruppenRechteck(b).left() >= DockTestGruppenRechteck(a).right() - 2;
      });
      p.Pruefen(dock->GroupCount() == 2, QStringLiteral("B per Ziehen angedockt: zwei Gruppen"));
      p.Pruefen(DockTestGruppenRechteck(b).left() >= DockTestGruppenRechteck(a).right() - 2,
                QStringLiteral("B liegt rechts neben A"));
      bild(this, QStringLiteral("dock-1-nebeneinander"));
    }

    dock->FloatPanel(DockTestPanel(c));
    wartenBis(600, [&] { return schwebt(c) && dock->FloatingWindowCount() == 1; });
    p.Pruefen(schwebt(c), QStringLiteral("C als eigenes Fenster"));
    p.Pruefen(dock->FloatingWindowCount() == 1, QStringLiteral("genau ein herausgezogenes Fenster"));
    if (dock->FloatingWindowCount() > 0) {
      // A key pressed in the floating window must reach the window's key forwarding.
      QWidget *fenster = dock->FloatingWindow(0);
      bool erreicht = false;
      // The test handler calls the previous one, so normal key handling still takes place.
      // sendEvent returns only after delivery, so the flag is final by then. The old handler must
      // be put back within this block, because the test handler refers to a local variable.
      const auto vorher = FDoks->OnTaste;
      FDoks->OnTaste = [&erreicht, vorher](QObject *ASender, QKeyEvent *AEvent) {
        erreicht = true;
        if (vorher)
          vorher(ASender, AEvent);
      };
      QKeyEvent taste(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier);
      QCoreApplication::sendEvent(fenster, &taste);
      FDoks->OnTaste = vorher;
      p.Pruefen(erreicht, QStringLiteral("Tastenkuerzel im herausgezogenen Fenster gehen ans Hauptfenster"));
      bild(fenster, QStringLiteral("dock-2-fenster"));
    }
    // A is activated first so that activating C is a real change; C could otherwise be active
    // already.
    FDoks->Aktivieren(FDoks->Finden(a));
    warten(200);
    FDoks->Aktivieren(FDoks->Finden(c));
    wartenBis(200, [&] { return FDoks->AktiverTag() == c; });
    p.Pruefen(FDoks->AktiverTag() == c, QStringLiteral("herausgezogenes Dokument laesst sich aktivieren"));

    dock->AutoHidePanel(DockTestPanel(b));
    wartenBis(400, [&] { return angepinnt(b); });
    p.Pruefen(angepinnt(b), QStringLiteral("B am Rand angepinnt"));
    bild(this, QStringLiteral("dock-3-angepinnt"));

    // At this point A is docked, B is pinned and C floats, so the saved state covers all three
    // kinds of placement. After everything is closed, loading hands the tags to
    // DokumentNachTagOeffnen, which must recreate the documents.
    FDoks->ZustandSpeichern(QStringLiteral("test.dokumente"));
    FDoks->AlleSchliessen();
    wartenBis(600, [&] { return FDoks->Anzahl() == 0 && dock->FloatingWindowCount() == 0; });
    p.Pruefen(FDoks->Anzahl() == 0, QStringLiteral("alle Dokumente geschlossen"));
    p.Pruefen(dock->FloatingWindowCount() == 0, QStringLiteral("herausgezogenes Fenster mit geschlossen"));
    p.Pruefen(FDoks->ZustandLaden(QStringLiteral("test.dokumente"), [this](const QString &ATag) { DokumentNachTagOeffnen(ATag); }),
              QStringLiteral("Arbeitsbereich gelesen"));
    wartenBis(800, [&] { return FDoks->Anzahl() == 3 && offen(c) && schwebt(c) && offen(b) && angepinnt(b); });
    p.Pruefen(FDoks->Anzahl() == 3, QStringLiteral("drei Dokumente wiederhergestellt"));
    p.Pruefen(offen(c) && schwebt(c), QStringLiteral("C wieder als eigenes Fenster"));
    p.Pruefen(offen(b) && angepinnt(b), QStringLiteral("B wieder am Rand angepinnt"));
    FDoks->AlleAndocken();
    wartenBis(500, [&] { return !schwebt(c) && !angepinnt(b) && dock->FloatingWindowCount() == 0; });
    p.Pruefen(!schwebt(c) && !angepinnt(b), QStringLiteral("Alle andocken holt Fenster und angepinnte Dokumente zurueck"));
    p.Pruefen(dock->FloatingWindowCount() == 0, QStringLiteral("kein herausgezogenes Fenster mehr"));
    FDoks->AnordnungZuruecksetzen();
    wartenBis(400, [&] { return dock->GroupCount() == 1; });
    p.Pruefen(dock->GroupCount() == 1, QStringLiteral("Anordnung zuruecksetzen: alle in einer Gruppe"));

    // The veto is held only around this one close. It has to be cleared before the next call,
    // which closes the same document and must succeed.
    FDockTestVeto = true;
    FDoks->Schliessen(FDoks->Finden(a));
    // A refused close is checked by its absence, so this pause keeps its full length.
    RundgangWarten(200);
    FDockTestVeto = false;
    p.Pruefen(offen(a), QStringLiteral("abgelehntes Schliessen haelt das Dokument offen"));
    FDoks->Schliessen(FDoks->Finden(a));
    wartenBis(300, [&] { return FDoks->Anzahl() == 2 && !offen(a); });
    p.Pruefen(FDoks->Anzahl() == 2 && !offen(a), QStringLiteral("Schliessen entfernt das Dokument"));
    // The id is fetched before the close. Afterwards the tag no longer leads to it, yet the check
    // below needs it to ask the dock manager whether the panel is really gone.
    const QString idB = DockTestPanel(b);
    if (!idB.isEmpty())
      dock->HandleTabClose(idB);
    wartenBis(400, [&] { return !offen(b) && !idB.isEmpty() && dock->FindPanel(idB) == nullptr; });
    p.Pruefen(!offen(b), QStringLiteral("X am Reiter schliesst das Dokument"));
    p.Pruefen(!idB.isEmpty() && dock->FindPanel(idB) == nullptr, QStringLiteral("Panel entfernt (nicht nur verborgen)"));
    p.Pruefen(windowFlags().testFlag(Qt::FramelessWindowHint), QStringLiteral("Hauptfenster rahmenlos"));
    p.Pruefen(sbBMain != nullptr && sbBMain->ShowSizeGrip() && sbBMain->EnableFormResize(),
              QStringLiteral("Groessengriff in der Statusleiste"));

    if (FRahmen)
      FRahmen->SkalaSetzen(150, false);
    wartenBis(500, [&] { return std::abs(skala() - 1.5) < 0.05; });
    p.Pruefen(std::abs(skala() - 1.5) < 0.05, QStringLiteral("Zoom 150 %"));
    bild(this, QStringLiteral("dock-4-zoom150"));
    if (FRahmen)
      FRahmen->SkalaSetzen(100, false);
    wartenBis(500, [&] { return std::abs(skala() - 1.0) < 0.05; });
    p.Pruefen(std::abs(skala() - 1.0) < 0.05, QStringLiteral("Zoom zurueck auf 100 %"));

    if (ERPCrmFensterSelbsttest) {
      const bool crm = ERPCrmFensterSelbsttest(p.Zeilen, ordner);
      p.Pruefen(crm, QStringLiteral("CRM-Fenster"));
    } else {
      // Protocols are German whatever the interface language, so an unattended run reads the same.
      p.Info(QStringLiteral("ausgelassen: CRM-Fenster (Modul \"CRM\" ist in Vorbereitung.)"));
    }

    // The real-mouse probe: an outside driver drags the dashboard's tab from (500, 300) to
    // (1300, 600) while the caption reads "kivERP Mausprobe".
    FDoks->AlleSchliessen();
    warten(300);
    PlatzhalterOeffnen(QStringLiteral("Testdokument A"));
    try {
      DashboardOeffnen();
    } catch (const std::exception &e) {
      const auto *eigene = dynamic_cast<const Exception *>(&e);
      p.Info(QStringLiteral("Dashboard offline nicht ladbar: ") + (eigene ? eigene->Message() : QString::fromLocal8Bit(e.what())));
    }
    if (!offen(QStringLiteral("dashboard")))
      PlatzhalterOeffnen(QStringLiteral("Dashboard"));
    warten(500);
    const QString gezogen = offen(QStringLiteral("dashboard")) ? QStringLiteral("dashboard") : QStringLiteral("ph:Dashboard");
    QPointF t, z;
    // Each round moves the window so the tab reaches (500, 300), then resizes it for the target.
    // With the tab at x = 380, target at 1538 and width 1500, the window moves by 120 and the
    // width becomes 1500 - 238 - 120 = 1142. Height changes by twice the missing distance, as the
    // target lies at half height. That sum leaves out the move by dy, so a further round corrects
    // the rest.
    for (int runde = 0; runde < 4; ++runde) {
      t = DockTestReiterMitte(gezogen);
      z = DockTestAblageSuchen(gezogen);
      if (t.x() < 0 || z.x() < 0)
        break;
      const int dx = int(std::lround(500 - t.x()));
      const int dy = int(std::lround(300 - t.y()));
      const int breite = std::max(900, int(std::lround(width() + (1300 - z.x()) - (500 - t.x()))));
      const int hoehe = std::max(600, int(std::lround(height() + 2 * (600 - z.y()))));
      setGeometry(x() + dx, y() + dy, breite, hoehe);
      warten(500);
    }
    // Measured once more, because the values from the loop date from before its last resize.
    t = DockTestReiterMitte(gezogen);
    z = DockTestAblageSuchen(gezogen);
    p.Zeile(Format(QStringLiteral("INFO  Mausprobe: Reiter (%.0f, %.0f) -> Ziel (%.0f, %.0f), Fenster %d,%d %dx%d"),
                   {t.x(), t.y(), z.x(), z.y(), x(), y(), width(), height()}));
    p.Pruefen(SelbsttestNahe(t, 500, 300, 3) && SelbsttestNahe(z, 1300, 600, 4), QStringLiteral("Mausprobe vorbereitet"));
    const QRect flaeche = WorkAreaOf(this);
    p.Zeile(Format(QStringLiteral("INFO  Arbeitsflaeche %.0f,%.0f %.0fx%.0f"),
                   {double(flaeche.left()), double(flaeche.top()), double(flaeche.width()), double(flaeche.height())}));
    bild(this, QStringLiteral("dock-5-vor-maus"));
    // Written before the wait, so the results and the probe's coordinates are on disk while the
    // test waits for the mouse. It is written again at the end.
    p.Schreiben(pfad);

    setWindowTitle(QStringLiteral("kivERP Mausprobe"));
    activateWindow();
    raise();
    QElapsedTimer uhr;
    uhr.start();
    // Only one group exists before the drag, so a second one shows that the drop has happened.
    // Without a driver the loop ends after MausprobeWarteMs.
    while (dock->GroupCount() <= 1 && uhr.elapsed() < MausprobeWarteMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QThread::msleep(20);
    }
    // The new group's place settles with the layout, which a loaded machine runs late: wait for
    // the docked state itself (bounded), not for a fixed pause.
    const auto angedockt = [&] {
      return dock->GroupCount() == 2 && offen(gezogen) &&
             DockTestGruppenRechteck(gezogen).left() >= DockTestGruppenRechteck(a).right() - 2;
    };
    warten(600);
    uhr.restart();
    // Waits only if a second group exists. If nothing was dragged, the check below fails without
    // another ten seconds.
    while (dock->GroupCount() > 1 && !angedockt() && uhr.elapsed() < 10000)
      RundgangWarten(100);
    setWindowTitle(QStringLiteral("kivERP Client"));
    p.Pruefen(angedockt(), QStringLiteral("echte Maus: Dashboard an den rechten Rand gezogen und angedockt"));
    bild(this, QStringLiteral("dock-6-nach-maus"));
  } catch (const std::exception &e) {
    p.Ausnahme(e);
  } catch (...) {
    p.AusnahmeUnbekannt();
  }
  // An exception may have skipped the line that clears the veto, so it is cleared again before the
  // program ends.
  FDockTestVeto = false;
  p.Ergebnis();
  p.Schreiben(pfad);
  Beenden(p.Bestanden() ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------
// Grouping self-test

void TfrmMain::GruppenTestAusfuehren()
{
  // Opens the Kunden list, fills it with known rows, groups and ungroups it, and then hands over
  // to the grouping self-test for the remaining checks. Exceptions end up in the protocol, so the
  // process still finishes with a result.
  TERPProtokoll p;
  const QString pfad = SelbsttestProtokollPfad(FGruppenTest);
  const QString ordner = SelbsttestOrdner(FGruppenTest);
  p.Zeile(QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Gruppieren in Listen"));
  const auto warten = [this](int AMs) { SelbsttestWarten(*this, SelbsttestWarteProzent, AMs); };
  const auto wartenBis = [this](int AMs, const std::function<bool()> &ABereit) {
    SelbsttestWarten(*this, SelbsttestWarteProzent, AMs, ABereit);
  };
  try {
    setGeometry(40, 40, 1500, 900);
    warten(800);
    FDoks->AlleSchliessen();
    ModulOeffnen(QStringLiteral("kunden"));
    wartenBis(500, [this] { return AktivesModul() != nullptr && AktivesModul()->Suche() != nullptr; });
    TFrameERPModul *modul = AktivesModul();
    TFrameERPSearch *liste = modul ? modul->Suche() : nullptr;
    // Pruefen also returns its result. Without a list the whole block is skipped, since each step
    // in it uses the list.
    if (p.Pruefen(liste != nullptr, QStringLiteral("Modulliste Kunden offen"))) {
      p.Pruefen(liste->Leiste() != nullptr && liste->Leiste()->isVisibleTo(liste), QStringLiteral("Gruppenleiste ueber der Liste"));
      p.Pruefen(bool(liste->OnGruppierungGeaendert), QStringLiteral("Gruppierung wird je Benutzer gespeichert"));
      // Groups by the second visible column, because the first column of the list receives the
      // running numbers. With fewer than two visible columns the field stays empty.
      const QStringList sichtbar = liste->SpaltenAuswahl();
      const QString feld = sichtbar.size() >= 2 ? sichtbar[1] : QString();
      const QStringList namen = {QStringLiteral("Mueller"), QStringLiteral("Schmidt"), QStringLiteral("Weber")};
      std::vector<QStringList> zeilen;
      // The names repeat every three rows, so 30 rows give three groups of ten. The first column
      // runs from 10000 to 10029, and columns that are neither first nor grouped stay empty.
      for (int i = 0; i < 30; ++i) {
        QStringList z;
        for (int s = 0; s < liste->Columns().size(); ++s) {
          const QString key = liste->Columns()[s].Key;
          if (s == 0)
            z << Format(QStringLiteral("%.5d"), {10000 + i});
          else if (!feld.isEmpty() && key.compare(feld, Qt::CaseInsensitive) == 0)
            z << namen[i % 3];
          else
            z << QString();
        }
        zeilen.push_back(z);
      }
      liste->SetRows(zeilen);
      wartenBis(200, [&] { return liste->grid->ZeilenAnzahl() == 30; });
      // Kept before grouping, because the grid then counts the visible group rows, 3 instead of
      // 30. The value serves as the expected record count of the tree and as the row count once
      // the grouping is removed.
      const int gezeigt = liste->grid->ZeilenAnzahl();
      p.Pruefen(gezeigt == 30, QStringLiteral("Modulliste mit 30 Testzeilen"));
      liste->SetzeGruppierung({feld});
      wartenBis(300, [&] {
        return liste->Gruppiert() && liste->grid->ZeilenAnzahl() == 3 && liste->Baum() && liste->Baum()->DatensatzAnzahl() == gezeigt;
      });
      const int gruppenZeilen = liste->grid->ZeilenAnzahl();
      // Without a tree the count is -1, which cannot equal the number of rows, so the check fails
      // instead of reading a null pointer.
      const int64_t saetze = liste->Baum() ? liste->Baum()->DatensatzAnzahl() : -1;
      p.Pruefen(liste->Gruppiert() && gruppenZeilen == 3 && saetze == gezeigt,
                Format(QStringLiteral("Modulliste nach \"%s\" gruppiert (%d Gruppen, %d Datensaetze)"),
                       {feld, gruppenZeilen, int(saetze)}));
      liste->AlleGruppenOeffnen(true);
      // A plain pause: only the picture depends on the opened groups, no check does.
      warten(300);
      SelbsttestBild(this, ordner + QStringLiteral("gruppen-0-modulliste.png"));
      liste->SetzeGruppierung({});
      wartenBis(200, [&] { return liste->grid->ZeilenAnzahl() == gezeigt; });
      p.Pruefen(liste->grid->ZeilenAnzahl() == gezeigt, QStringLiteral("Modulliste wieder ungruppiert"));
      // Closes the module frame as well, so modul and liste must not be used after this line.
      FDoks->AlleSchliessen();
      warten(300);
      // These waiting times are passed on as they are and not shortened by SelbsttestWarteProzent.
      TERPGruppenSelbsttestZeiten zeiten;
      zeiten.ZiehenWarteMs = GruppenprobeWarteMs;
      zeiten.KlickWarteMs = KlickprobeWarteMs;
      const bool gruppen = GruppierenSelbsttest(p.Zeilen, ordner, zeiten);
      p.Pruefen(gruppen, QStringLiteral("Gruppieren in Listen"));
    }
  } catch (const std::exception &e) {
    p.Ausnahme(e);
  } catch (...) {
    p.AusnahmeUnbekannt();
  }
  p.Ergebnis();
  p.Schreiben(pfad);
  Beenden(p.Bestanden() ? 0 : 1);
}

// Collects the reports of two tests in one text and ends the process with their joint result. An
// exception from the first test also skips the second and counts as a failure.
void TfrmMain::SkriptTestAusfuehren()
{
  QString bericht;
  bool bestanden = false;
  try {
    bestanden = ERPSkriptSelbsttest(bericht);
    bericht += QStringLiteral("\r\n");
    // The call stands to the left of &&, so the migration test runs and reports even when the
    // script test has failed.
    bestanden = DesignMigrationSelbsttest(bericht) && bestanden;
  } catch (const std::exception &e) {
    bericht += QStringLiteral("\r\nFEHL  Ausnahme: ") + ERPAusnahmeKlasse(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
               QStringLiteral("\r\n");
    bestanden = false;
  }
  // Used as written; a file that cannot be written changes nothing about the exit code.
  QFile f(QDir::current().absoluteFilePath(FSkriptTest));
  // An empty name would resolve to the current folder, so it is excluded before opening. The three
  // leading bytes are the UTF-8 byte order mark, by which editors recognise the encoding.
  if (!FSkriptTest.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(QByteArray("\xEF\xBB\xBF") + bericht.toUtf8());
  Beenden(bestanden ? 0 : 1);
}
