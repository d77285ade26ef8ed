#pragma once
// Document outlines (bookmarks): read into a tree of items and written back as the document's
// Outlines. Destinations given by name are looked up in the name tree and the Dests dictionary.
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kivPdf {

class TpdfDocument;

// Deepest outline nesting read; deeper levels are cut off.
constexpr int PdfMaxOutlineDepth = 64;

struct TpdfDestination {
  int32_t PageIndex = -1;
  QString Kind;
  // NaN stands for "unchanged" (null in the PDF array).
  double Left = std::numeric_limits<double>::quiet_NaN();
  double Top = std::numeric_limits<double>::quiet_NaN();
  double Zoom = std::numeric_limits<double>::quiet_NaN();

  static TpdfDestination ToPage(int32_t APageIndex, double ATop);
};

class TpdfOutlineItem {
public:
  TpdfOutlineItem(const QString &ATitle = QString(), int32_t APageIndex = -1);

  const std::vector<std::unique_ptr<TpdfOutlineItem>> &Children() const { return FChildren; }
  // Appends a child (owned by this item) going to APageIndex at ATop.
  TpdfOutlineItem *Add(const QString &ATitle, int32_t APageIndex,
                       double ATop = std::numeric_limits<double>::quiet_NaN());
  TpdfOutlineItem *AddItem(std::unique_ptr<TpdfOutlineItem> AItem);
  // All descendants: children, their children and so on.
  int Count() const;

  QString Title;
  TpdfDestination Destination;
  // When set, the item opens this URI instead of a page.
  QString Uri;
  bool Open = false;
  bool Bold = false;
  bool Italic = false;
  // Three values (RGB, 0..1) or empty.
  std::vector<double> Color;

private:
  std::vector<std::unique_ptr<TpdfOutlineItem>> FChildren;
};

// A new root (a container without title) whose children are the document's outline.
std::unique_ptr<TpdfOutlineItem> PdfReadOutline(TpdfDocument *ADocument);
// Writes ARoot's children as the outline; nil or no children removes the catalog's Outlines.
void PdfWriteOutline(TpdfDocument *ADocument, const TpdfOutlineItem *ARoot);

} // namespace kivPdf
