// The ERP report designer window from BerichtDesignerOeffnen to its first complete paint, with the
// seeded English invoice layout and one invoice for the preview sources, offscreen (the paint
// goes to a pixmap of the window's size). Prints the median and the slowest of 15 openings
// against the 800 ms target; run by hand, never part of ctest.
#include "BerichteTestDaten.h"
#include "reporting/client/uERPBerichtDesigner.h"

#include "core/uERPModules.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString BdKrp(const QString &AKey)
{
  QFile f((QString::fromUtf8(KIV_BENCH_BERICHTE_DIR) + QStringLiteral("/")) + AKey + QStringLiteral(".krp"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::shared_ptr<TBerichteTestDaten> BdMandant()
{
  auto daten = std::make_shared<TBerichteTestDaten>();
  daten->Tabellen[QStringLiteral("berichte")] << TERPBerichtZeile{
    QStringLiteral("r-en"), 1,
    {QStringLiteral("beleg_R_en"), QStringLiteral("Invoice"), QStringLiteral("bericht"), QString(), QStringLiteral("belege"),
     QStringLiteral("R"), QStringLiteral("en"), QStringLiteral("1"), QStringLiteral("A4 hoch"), QStringLiteral("freigegeben"),
     BdKrp(QStringLiteral("beleg_R_en"))}};
  daten->Tabellen[QStringLiteral("belege")] << TERPBerichtZeile{
    QStringLiteral("b-en"), 1,
    BerichteTestZeile(QStringLiteral("belege"), {{"document_type", "R"}, {"document_number", "RE-EN-0001"},
                                                 {"document_date", "2026-11-30"}, {"language", "en"},
                                                 {"company", "Harbour Trading Ltd"}, {"currency", "EUR"},
                                                 {"net", "604.70"}, {"tax", "105.93"}, {"gross", "710.63"}})};
  for (int i = 1; i <= 4; ++i)
    daten->Tabellen[QStringLiteral("belegpositionen")] << TERPBerichtZeile{
      QStringLiteral("p%1").arg(i), 1,
      BerichteTestZeile(QStringLiteral("belegpositionen"),
                        {{"document_id", "b-en"}, {"pos_text", QString::number(i)}, {"pos_number", QString::number(i * 10)},
                         {"line_type", "A"}, {"description", "Consulting"}, {"quantity", "1"}, {"unit_price", "100.00"},
                         {"tax_percent", "19"}, {"total_price", "100.00"}, {"net", "100.00"}})};
  return daten;
}

} // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The designer saves its layout profile on close: into a folder of the run, not the user's.
  QTemporaryDir profil;
  if (!profil.isValid())
    return 1;
  qputenv("XDG_CONFIG_HOME", profil.filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", profil.filePath(QStringLiteral("data")).toLocal8Bit());
  QApplication app(argc, argv);
  ERPModuleRegistrieren();
  kivReport::InitializeKivReportModel();
  const auto daten = BdMandant();
  if (daten->Tabellen[QStringLiteral("berichte")][0].Zellen[10].isEmpty()) {
    std::fprintf(stderr, "beleg_R_en.krp fehlt unter %s\n", KIV_BENCH_BERICHTE_DIR);
    return 1;
  }
  kivBerichte::BerichtDesignerDaten = [daten] { return daten; };

  std::vector<double> ms;
  for (int run = 0; run < 15; ++run) {
    QElapsedTimer t;
    t.start();
    kivBerichte::BerichtDesignerOeffnen(QString());
    kivBerichte::TfrmBerichtDesigner *fenster = kivBerichte::BerichtDesignerFenster();
    if (!fenster)
      return 1;
    const QPixmap bild = fenster->grab();
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (bild.isNull())
      return 1;
    fenster->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // The first opening builds every lazy catalogue and font cache once; it is reported apart.
  const double first = ms.front();
  std::vector<double> rest(ms.begin() + 1, ms.end());
  std::sort(rest.begin(), rest.end());
  std::printf("designer window to first paint: first %.1f ms, median %.1f ms, slowest %.1f ms (target 800 ms)\n", first,
              rest[rest.size() / 2], rest.back());
  return 0;
}
