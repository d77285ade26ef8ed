// libFuzzer target for what the client makes of the dashboard and search services' answers:
// a tile object through TERPKachel::AusJson (whose ZuJson must read back to the same tile), a
// Kacheln answer and Wert answers through the dashboard frame (building the tiles, showing key
// figures and lists), and a Volltext answer through the search page's grouping and arranging.
// The first byte picks the path, the rest is the answer text. A crash, a sanitizer report or a
// tile that does not survive its own JSON is a finding.
#include "connection/uERPServiceContracts.h"
#include "core/uERPModules.h"
#include "platform/rtl/Json.h"
#include "workspace/uERPDashboardFrame.h"
#include "workspace/uERPKacheln.h"
#include "workspace/uERPSucheFrame.h"

#include <QApplication>
#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

namespace {

class TFuzzDashboardDienst : public IERPDashboardService {
public:
  QString KachelnText, WertText;
  QString Kacheln() override { return KachelnText; }
  QString Speichern(const QString &) override { return {}; }
  QString Loeschen(const QString &) override { return {}; }
  QString Positionen(const QString &) override { return {}; }
  QString Wert(const QString &) override { return WertText; }
  QString Testen(const QString &) override { return WertText; }
};

class TFuzzSucheDienst : public IERPSucheService {
public:
  QString Text;
  QString Volltext(const QString &, const QString &, int32_t) override { return Text; }
  QString Status() override { return {}; }
};

// Every type, both sizes: each Wert answer is shown as a key figure, a small and a large list.
const char *const kFuzzKacheln =
    R"({"bearbeiten":true,"sql":true,"kacheln":[{"id":"a","typ":"sql","format":"waehrung"},{"id":"b","typ":"liste"},)"
    R"({"id":"c","typ":"liste","gross":true},{"id":"d","typ":"sql","gross":true,"zone":"tickets"},{"id":"e","typ":"text","ziel":"x"}]})";

struct TFuzzUmgebung {
  std::shared_ptr<TFuzzDashboardDienst> Dashboard = std::make_shared<TFuzzDashboardDienst>();
  std::shared_ptr<TFuzzSucheDienst> Suche = std::make_shared<TFuzzSucheDienst>();
  std::unique_ptr<TFrameERPDashboard> Frame;
  std::unique_ptr<TFrameERPSuche> Seite;
};

TFuzzUmgebung &FuzzUmgebung()
{
  static TFuzzUmgebung u;
  return u;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  InitializeERPModules();
  TFuzzUmgebung &u = FuzzUmgebung();
  ERPDashboardDienstHook = [] { return std::static_pointer_cast<IERPDashboardService>(FuzzUmgebung().Dashboard); };
  ERPSucheDienstHook = [] { return std::static_pointer_cast<IERPSucheService>(FuzzUmgebung().Suche); };
  ERPSucheDatenquelleHook = [](const QString &) { return std::shared_ptr<IERPDatenquelle>(); };
  u.Frame = std::make_unique<TFrameERPDashboard>();
  u.Frame->resize(1200, 800);
  u.Seite = std::make_unique<TFrameERPSuche>();
  u.Seite->resize(1000, 700);
  // Once through every path before fuzzing: font and glyph caches fill on first use, and
  // libLeakSanitizer would otherwise blame the first input that happens to reach them.
  u.Dashboard->KachelnText = QString::fromUtf8(kFuzzKacheln);
  u.Dashboard->WertText = QStringLiteral("{\"typ\":\"zahl\",\"wert\":\"1\",\"zeilen\":[[1,\"a\"]]}");
  u.Frame->Laden();
  for (int i = 0; i < 100 && !u.Frame->LaderFertig(); ++i)
    QCoreApplication::processEvents();
  u.Frame->grab();
  u.Suche->Text = QStringLiteral("{\"hinweis\":\"h\",\"treffer\":[{\"modul\":\"kunden\",\"id\":\"1\",\"titel\":\"x\"},"
                                 "{\"modul\":\"belege\",\"id\":\"2\",\"titel\":\"y\"}]}");
  u.Seite->Anzeigen(QStringLiteral("fuzz"));
  u.Seite->grab();
  u.Suche->Text = QStringLiteral("{}");
  u.Seite->Anzeigen(QStringLiteral("fuzz"));
  u.Seite->grab();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  TFuzzUmgebung &u = FuzzUmgebung();
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  switch (AData[0] % 4) {
  case 0: {
    const auto j = JsonTryParse(text);
    const TERPKachel k = TERPKachel::AusJson(j ? &*j : nullptr);
    const auto zurueck = JsonTryParse(k.ZuJson());
    if (!zurueck || !(TERPKachel::AusJson(*zurueck) == k))
      std::abort();
    break;
  }
  case 1:
  case 2:
    u.Dashboard->KachelnText = AData[0] % 4 == 1 ? text : QString::fromUtf8(kFuzzKacheln);
    u.Dashboard->WertText = AData[0] % 4 == 2 ? text : QStringLiteral("{\"typ\":\"zahl\",\"wert\":\"1\"}");
    u.Frame->Laden();
    for (int i = 0; i < 100 && !u.Frame->LaderFertig(); ++i)
      QCoreApplication::processEvents();
    u.Frame->TimerAktualisieren();
    break;
  default:
    u.Suche->Text = text;
    u.Seite->Anzeigen(QStringLiteral("fuzz"));
    while (u.Seite->Wartend() > 0)
      u.Seite->NachladenTimer();
    break;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
