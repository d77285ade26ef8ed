// The designer's free helpers without widgets: the options file's reader and writer, the grid
// size caption and error messages. Kept apart from the frame so the fuzz target can take them
// without the panels.
#include "report/designer/kivReport.Designer.MainFrame.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kivReport {

QString KrDesignerErrorMessage(const std::exception &AError)
{
  if (auto *e = dynamic_cast<const Exception *>(&AError))
    return e->Message();
  return QString::fromUtf8(AError.what());
}

TkrDesignerOptions KrReadDesignerOptions(const QString &AText)
{
  // The reader refuses text nested deeper than its cap before anything is built.
  const TJson root = JsonParse(AText);
  if (!root.is_object())
    throw EkrError(QStringLiteral("Die Einstellungen sind kein JSON-Objekt."));
  TkrDesignerOptions options;
  auto readBool = [&root](const char *AKey, bool &AHas, bool &AValue) {
    auto it = root.find(AKey);
    if (it != root.end() && it->is_boolean()) {
      AHas = true;
      AValue = it->get<bool>();
    }
  };
  readBool("showGrid", options.HasShowGrid, options.ShowGrid);
  readBool("snapToGrid", options.HasSnapToGrid, options.SnapToGrid);
  readBool("showRulers", options.HasShowRulers, options.ShowRulers);
  auto grid = root.find("gridSize");
  if (grid != root.end() && grid->is_number_integer()) {
    const qint64 size = grid->is_number_unsigned() ? qint64(std::min<quint64>(grid->get<quint64>(), 1u << 30))
                                                   : grid->get<qint64>();
    if (size >= 100 && size <= 50000) {
      options.HasGridSize = true;
      options.GridSize = size;
    }
  }
  return options;
}

QString KrWriteDesignerOptions(bool AShowGrid, bool ASnapToGrid, qint64 AGridSize, bool AShowRulers)
{
  TJson root = TJson::object();
  root["format"] = "kivReport.DesignerOptions";
  root["version"] = 1;
  root["showGrid"] = AShowGrid;
  root["snapToGrid"] = ASnapToGrid;
  root["gridSize"] = AGridSize;
  root["showRulers"] = AShowRulers;
  return QString::fromStdString(root.dump(2));
}

QString KrGridSizeCaption(qint64 AGridSize)
{
  const double mm = std::round(double(AGridSize) / 100.0) / 10.0;
  QString text = QLocale::c().toString(mm, 'f', 1);
  if (text.endsWith(QStringLiteral(".0")))
    text.chop(2);
  return text.replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" mm");
}

int KrColorLuminance(TkrColor AColor)
{
  return int((((AColor >> 16) & 0xFFu) * 299 + ((AColor >> 8) & 0xFFu) * 587 + (AColor & 0xFFu) * 114) / 1000);
}

} // namespace kivReport
