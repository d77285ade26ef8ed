#pragma once
// Placement of toolbar bands in rows, and the stored arrangement text.
#include <QString>

#include <vector>

namespace kivToolBar {

struct TkivBandItem {
  QString Name;
  int Row = 0;          // wanted row in; arranged row out (visible items)
  float Desired = 0;    // wanted left
  float Width = 0;
  bool Visible = true;
  float Left = 0;       // out
  int ArrangedRow = -1; // out; -1 for a hidden band
};

struct TkivBandLayoutEntry {
  QString Name;
  int Row = 0;
  float Left = 0;
  bool Visible = true;
  bool operator==(const TkivBandLayoutEntry &) const = default;
};

// Places the visible items row by row without overlaps; returns the number of rows (at least 1).
// Rows are renumbered without gaps in their old order.
int KivToolBarArrange(std::vector<TkivBandItem> &AItems, bool APack, float ASpacing, float AStartX, float AWidth);

// Compact JSON, every character outside printable ASCII escaped.
QString WriteToolBarLayout(const std::vector<TkivBandLayoutEntry> &AEntries, bool ALocked);

// Reads the JSON form or the older "name:row:left|..." form; false (and nothing read) for
// unreadable, foreign or hostile text.
bool ReadToolBarLayout(const QString &AText, std::vector<TkivBandLayoutEntry> &AEntries, bool &ALocked);

} // namespace kivToolBar
