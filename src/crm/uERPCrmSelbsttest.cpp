#include "crm/uERPCrmSelbsttest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/uERPDialog.h"
#include "crm/uERPCrmFenster.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.WindowSupport.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"

namespace {

const QString kSelbsttestFensterKey = QStringLiteral("crm.fenster");
const QString kSelbsttestDokumenteKey = QStringLiteral("crm.dokumente");

// Waits while the message queue goes on: deferred layout and queued events run in between.
void SelbsttestWarten(int AMs)
{
  QElapsedTimer uhr;
  uhr.start();
  while (uhr.elapsed() < AMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (uhr.elapsed() >= AMs)
      break;
    QThread::msleep(10);
  }
}

void SelbsttestBild(QWidget *AFenster, const QString &APfad)
{
  const QPixmap bild = AFenster->grab(QRect(0, 0, AFenster->width(), AFenster->height()));
  bild.save(APfad, "PNG");
}

// Whether AControl lies inside the hull (directly, or inside its content root while the content
// is drawn through the view).
bool SelbsttestInHuelle(const QWidget *AControl, const TERPSkalaHuelle *AHuelle)
{
  if (!AHuelle)
    return false;
  for (const QWidget *w = AControl; w; w = w->parentWidget())
    if (w == AHuelle || w == AHuelle->Wurzel())
      return true;
  return false;
}

// Puts the user's stored window place and pages back once, however the test ends.
class TSelbsttestWerte {
public:
  TSelbsttestWerte()
      : FFenster(ERPEinstellung(kSelbsttestFensterKey)), FDokumente(ERPEinstellung(kSelbsttestDokumenteKey))
  {
  }
  ~TSelbsttestWerte() { Zurueck(); }
  void Zurueck()
  {
    if (FZurueck)
      return;
    FZurueck = true;
    ERPEinstellungSetzen(kSelbsttestFensterKey, FFenster);
    ERPEinstellungSetzen(kSelbsttestDokumenteKey, FDokumente);
  }

private:
  QString FFenster, FDokumente;
  bool FZurueck = false;
};

} // namespace

bool ERPCrmFensterSelbsttestAusfuehren(QStringList &AProtokoll, const QString &APraefix)
{
  bool ergebnis = true;
  const auto pruefen = [&](bool AOk, const QString &AText) {
    AProtokoll << (AOk ? QStringLiteral("OK    CRM: ") : QStringLiteral("FEHL  CRM: ")) + AText;
    ergebnis = ergebnis && AOk;
  };
  try {
    // 1. A window that is open goes first (it stores its state as it closes).
    ERPCrmFensterSchliessenIntern();
    TSelbsttestWerte werte;

    // 2. A new window at a known place.
    auto *f = new TfrmCRM(nullptr);
    ERPCrmFensterSetzen(f);
    f->setGeometry(120, 90, 1360, 860);
    f->show();
    SelbsttestWarten(800);

    // 3. The frame.
    TERPFensterRahmen *rahmen = f->Rahmen();
    kivDockManager::TkivDockManager *dock = f->Reiter() ? f->Reiter()->Dock() : nullptr;
    pruefen(f->windowFlags().testFlag(Qt::FramelessWindowHint), QStringLiteral("rahmenlos wie das Hauptfenster"));
    pruefen(f->Ribbon() && f->Ribbon()->UseAsFormCaption() && f->Ribbon()->ShowWindowButtons(),
            QStringLiteral("Ribbon ist die Kopfzeile mit Fensterknoepfen"));
    pruefen(f->Status() && f->Status()->ShowSizeGrip() && f->Status()->EnableFormResize(),
            QStringLiteral("Fusszeile mit Groessengriff"));
    pruefen(rahmen && rahmen->Inhalt() && dock && SelbsttestInHuelle(dock, rahmen->Inhalt()),
            QStringLiteral("Inhalt in der skalierbaren Huelle"));
    bool regler = false;
    if (f->Status())
      for (QObject *kind : f->Status()->children())
        regler = regler || (kind->isWidgetType() && kind->metaObject() == &QWidget::staticMetaObject);
    pruefen(regler, QStringLiteral("Zoomregler in der Fusszeile"));

    // 4. The saved pages, as the window's opening restores them.
    try {
      f->SeitenWiederherstellen();
    } catch (const std::exception &E) {
      AProtokoll << QStringLiteral("INFO  CRM: Meine Woche offline: ") + ExceptionMeldung(E);
    }

    // 5. My week as a document that cannot be closed.
    SelbsttestWarten(500);
    const int woche = f->Reiter() ? f->Reiter()->Finden(QStringLiteral("meinewoche")) : -1;
    pruefen(woche >= 0, QStringLiteral("Meine Woche als Dokument"));
    if (woche >= 0) {
      kivDockManager::TkivDockPanel *panel = dock ? dock->FindPanel(f->Reiter()->Id(woche)) : nullptr;
      pruefen(panel && !panel->CanClose(), QStringLiteral("Meine Woche nicht schliessbar"));
    }
    // 6.
    SelbsttestBild(f, APraefix + QStringLiteral("crm-1-fenster.png"));

    // 7. Zoom, not stored.
    const auto skala = [&] { return dock ? kivRibbon::ControlPixelScale(dock) / std::max(0.01, dock->devicePixelRatioF()) : 0.0; };
    if (rahmen)
      rahmen->SkalaSetzen(125, false);
    SelbsttestWarten(500);
    pruefen(std::abs(skala() - 1.25) < 0.05, QStringLiteral("Zoom 125 %"));
    SelbsttestBild(f, APraefix + QStringLiteral("crm-2-zoom125.png"));

    // 8. Maximised through the ribbon library.
    if (rahmen)
      rahmen->SkalaSetzen(100, false);
    SelbsttestWarten(300);
    kivRibbon::SetRibbonWindowState(f, Qt::WindowMaximized);
    SelbsttestWarten(800);
    pruefen(rahmen && rahmen->IstMaximiert(), QStringLiteral("maximieren"));

    // 9. Within the work area. Without a window system there is no work area to compare with.
    kivRibbon::TKivWindowSystem &system = kivRibbon::WindowSystem();
    const QList<QRect> flaechen = system.ScreenWorkAreas();
    const QRect flaeche = flaechen.value(std::max(0, system.NearestScreen(f)));
    const bool ohneArbeitsflaeche = QGuiApplication::platformName() == u"offscreen" || flaeche.isEmpty();
    if (ohneArbeitsflaeche) {
      AProtokoll << QStringLiteral("INFO  CRM: ausgelassen: maximiert nur die Arbeitsflaeche (Plattform \"%1\" hat keine Arbeitsflaeche)")
                        .arg(QGuiApplication::platformName());
    } else {
      pruefen(f->width() <= flaeche.width() + 1 && f->height() <= flaeche.height() + 1,
              QString::asprintf("maximiert nur die Arbeitsflaeche (%.0fx%.0f in %.0fx%.0f)", double(f->width()), double(f->height()),
                                double(flaeche.width()), double(flaeche.height())));
    }
    SelbsttestBild(f, APraefix + QStringLiteral("crm-3-maximiert.png"));

    // 10. Back to normal.
    kivRibbon::SetRibbonWindowState(f, Qt::WindowNoState);
    SelbsttestWarten(600);
    pruefen(rahmen && !rahmen->IstMaximiert() && (ohneArbeitsflaeche || f->width() < flaeche.width()),
            QStringLiteral("wiederherstellen auf Normalgroesse"));

    // 11. Place and pages stored as on closing.
    f->ZustandSichern();
    pruefen(!ERPEinstellung(kSelbsttestFensterKey).isEmpty(), QStringLiteral("Fensterlage gespeichert"));
    pruefen(!ERPEinstellung(kSelbsttestDokumenteKey).isEmpty(), QStringLiteral("Arbeitsbereich gespeichert"));

    // 12. Closed (closing stores once more); then the user's own values come back.
    ERPCrmFensterSchliessenIntern();
    SelbsttestWarten(300);
    pruefen(ERPCrmFenster() == nullptr, QStringLiteral("Fenster geschlossen"));
    werte.Zurueck();
  } catch (const std::exception &E) {
    AProtokoll << QStringLiteral("FEHL  CRM: Ausnahme ") + ExceptionKlassenname(E) + QStringLiteral(": ") + ExceptionMeldung(E);
    ergebnis = false;
  }
  return ergebnis;
}
