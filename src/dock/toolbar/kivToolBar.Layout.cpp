/*
 * Places visible toolbar bands in rows and turns an arrangement into text and back. The arranger
 * handles each row by itself: a pass from the left sets positions, a pass from the right pulls
 * bands back inside the width, and row numbers are replaced once all rows are done. The writer
 * stores a format name and version, which the reader demands before it takes any band; text that
 * does not start with a brace goes to the parser of the older form.
 */
#include "dock/toolbar/kivToolBar.Layout.h"

#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kivToolBar {

int KivToolBarArrange(std::vector<TkivBandItem> &AItems, bool APack, float ASpacing, float AStartX, float AWidth)
{
  std::set<int> rows;
  for (TkivBandItem &item : AItems) {
    item.ArrangedRow = -1;
    if (item.Visible)
      rows.insert(item.Row);
  }
  int r = 0;
  for (int row : rows) {
    std::vector<size_t> order;
    for (size_t i = 0; i < AItems.size(); ++i)
      if (AItems[i].Visible && AItems[i].Row == row)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return AItems[a].Desired < AItems[b].Desired; });
    // The leftmost place of each band, with all bands before it packed. It keeps the pass from the
    // right from causing overlaps, so a row too wide for AWidth runs out on the right instead.
    std::vector<float> lowest(order.size());
    float x = AStartX, p = AStartX;
    for (size_t k = 0; k < order.size(); ++k) {
      TkivBandItem &item = AItems[order[k]];
      lowest[k] = p;
      p += item.Width + ASpacing;
      item.Left = APack ? x : std::max(x, item.Desired);
      x = item.Left + item.Width + ASpacing;
    }
    float limit = AWidth - AStartX;
    // With spacing 3, start 0 and width 150, bands 80 and 60 wide that want 50 and 150 first get
    // those places. Then the second moves to 150 - 60 = 90, the limit becomes 87 and the first
    // moves to 7.
    for (size_t k = order.size(); k-- > 0;) {
      TkivBandItem &item = AItems[order[k]];
      if (item.Left + item.Width > limit)
        item.Left = std::max(limit - item.Width, lowest[k]);
      limit = item.Left - ASpacing;
    }
    for (size_t i : order)
      AItems[i].ArrangedRow = r;
    ++r;
  }
  // Row changes only now because the loop above selects by it: with rows -1 and 0, renumbering -1
  // to 0 early would place those bands again with the next row. Hidden bands keep their wanted
  // row.
  for (TkivBandItem &item : AItems)
    if (item.Visible)
      item.Row = item.ArrangedRow;
  return std::max(1, r);
}

QString WriteToolBarLayout(const std::vector<TkivBandLayoutEntry> &AEntries, bool ALocked)
{
  TJson bands = TJson::array();
  for (const TkivBandLayoutEntry &e : AEntries) {
    TJson band = TJson::object();
    band["name"] = QStringToUtf8(e.Name);
    band["row"] = e.Row;
    // In the default rounding mode a half goes to the even neighbour, so 12.5 is stored as 12.
    band["left"] = static_cast<int64_t>(std::nearbyint(static_cast<double>(e.Left)));
    band["visible"] = e.Visible;
    bands.push_back(std::move(band));
  }
  TJson root = TJson::object();
  root["format"] = "kivToolBar.Layout";
  root["version"] = 1;
  root["locked"] = ALocked;
  root["bands"] = std::move(bands);
  return QString::fromStdString(JsonToAscii(root));
}

namespace {

bool ParseLegacy(const QString &AText, std::vector<TkivBandLayoutEntry> &AEntries)
{
  for (const QString &part : AText.split(u'|')) {
    const QStringList pieces = part.split(u':');
    if (pieces.size() < 3)
      continue;
    bool rowOk = false, leftOk = false;
    const int row = pieces.at(1).toInt(&rowOk);
    // Invariant notation: QString::toDouble ignores the locale and takes a decimal point only.
    const double left = pieces.at(2).toDouble(&leftOk);
    if (!rowOk || !leftOk || !std::isfinite(left))
      continue;
    AEntries.push_back({pieces.at(0), row, static_cast<float>(left), true});
  }
  return !AEntries.empty();
}

} // namespace

bool ReadToolBarLayout(const QString &AText, std::vector<TkivBandLayoutEntry> &AEntries, bool &ALocked)
{
  // Reset before any check, so a false result leaves an empty list and an unlocked state.
  AEntries.clear();
  ALocked = false;
  int from = 0;
  while (from < AText.size() && AText.at(from).unicode() <= 0x20)
    ++from;
  // Also ends the call when the loop ran to the end of the text, which keeps at(from) below in
  // range.
  if (AText.mid(from).trimmed().isEmpty())
    return false;
  if (AText.at(from) != u'{')
    return ParseLegacy(AText, AEntries);

  // The text comes from user settings: the guarded reader refuses broken or hostile input.
  const std::optional<TJson> parsed = JsonTryParse(AText);
  if (!parsed || !parsed->is_object())
    return false;
  const TJson &root = *parsed;
  const auto format = root.find("format");
  const auto version = root.find("version");
  if (format == root.end() || !format->is_string() || format->get<std::string>() != "kivToolBar.Layout")
    return false;
  if (version == root.end() || !version->is_number_integer() || version->get<int64_t>() != 1)
    return false;
  if (const auto locked = root.find("locked"); locked != root.end() && locked->is_boolean())
    ALocked = locked->get<bool>();
  const auto bands = root.find("bands");
  if (bands != root.end() && bands->is_array()) {
    for (const TJson &band : *bands) {
      if (!band.is_object())
        continue;
      const auto name = band.find("name");
      if (name == band.end() || !name->is_string() || name->get<std::string>().empty())
        continue;
      TkivBandLayoutEntry e;
      e.Name = Utf8ToQString(name->get<std::string>());
      if (const auto row = band.find("row"); row != band.end() && row->is_number_integer()) {
        const int64_t v = row->get<int64_t>();
        // Clamped while still 64 bits wide, so the narrowing to int cannot change the value.
        e.Row = static_cast<int>(std::clamp<int64_t>(v, -1000000, 1000000));
      }
      if (const auto left = band.find("left"); left != band.end() && left->is_number()) {
        const double v = left->get<double>();
        e.Left = std::isfinite(v) ? static_cast<float>(std::clamp(v, -1e6, 1e6)) : 0.0f;
      }
      if (const auto visible = band.find("visible"); visible != band.end() && visible->is_boolean())
        e.Visible = visible->get<bool>();
      AEntries.push_back(std::move(e));
    }
  }
  return true;
}

} // namespace kivToolBar
