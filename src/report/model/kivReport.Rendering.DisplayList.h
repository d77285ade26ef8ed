#pragma once
// The display list: the output of a render run and the only input of painting, PDF output,
// printing and the exports. Pages of fixed size, each a flat list of draw items in report
// lengths (micrometres, from the page's top-left corner, y downwards). No logic beyond
// building, reading and the diagnostic dump.
#include "report/model/kivReport.Core.Types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivReport {

enum class TkrDrawKind { kdkRect, kdkLine, kdkText, kdkImage, kdkEllipse, kdkPolygon };

struct TkrLengthPoint {
  TkrLength X = 0;
  TkrLength Y = 0;
  static TkrLengthPoint Create(TkrLength AX, TkrLength AY) { return {AX, AY}; }
};

struct TkrDrawItem {
  TkrDrawKind Kind = TkrDrawKind::kdkRect;
  TkrLength Left = 0, Top = 0, Width = 0, Height = 0;
  TkrColor FillColor = 0;
  TkrColor StrokeColor = 0;
  TkrLength StrokeWidth = 0;
  TkrLineStyle LineStyle = TkrLineStyle::lsSolid;
  TkrLength CornerRadius = 0;
  QString Text;
  QString FontFamily;
  double FontSize = 0;
  bool Bold = false, Italic = false, Underline = false;
  TkrColor TextColor = 0;
  TkrHAlign Align = TkrHAlign::haLeft;
  TkrVAlign VAlign = TkrVAlign::vaTop;
  bool WordWrap = false;
  QString Source;
  QByteArray ImageData;
  TkrImageMode ImageMode = TkrImageMode::imStretch;
  TkrTextDirection TextDirection = TkrTextDirection::tdLeftToRight;
  QString Hyperlink;
  QString Anchor;
  std::vector<TkrLengthPoint> Points;
  bool Closed = false;
  bool RichText = false;
  float Rotation = 0;
  float Transparency = 0;
};

QString KrDrawKindName(TkrDrawKind AKind);

class TkrRenderedPage {
public:
  TkrRenderedPage(TkrLength AWidth, TkrLength AHeight, int ANumber);
  TkrLength Width() const { return FWidth; }
  TkrLength Height() const { return FHeight; }
  int Number() const { return FNumber; }
  const std::vector<TkrDrawItem> &Items() const { return FItems; }
  void Add(const TkrDrawItem &AItem) { FItems.push_back(AItem); }
  // Replaces every occurrence of AFrom in the texts of text items (the total page count).
  void ReplaceText(const QString &AFrom, const QString &ATo);
  // Diagnostic text, one CRLF-terminated line per page and item; numbers are written
  // without the process locale.
  QString Dump() const;

private:
  TkrLength FWidth, FHeight;
  int FNumber;
  std::vector<TkrDrawItem> FItems;
};

class TkrRenderedReport {
public:
  explicit TkrRenderedReport(const QString &ATitle) : FTitle(ATitle) {}
  const QString &Title() const { return FTitle; }
  TkrRenderedPage *AddPage(TkrLength AWidth, TkrLength AHeight);
  int Count() const { return int(FPages.size()); }
  // Raises EArgumentOutOfRangeException outside 0..Count-1.
  TkrRenderedPage *GetPage(int AIndex) const;
  QStringList &Warnings() { return FWarnings; }
  const QStringList &Warnings() const { return FWarnings; }
  QString Dump() const;

private:
  QString FTitle;
  std::vector<std::unique_ptr<TkrRenderedPage>> FPages;
  QStringList FWarnings;
};

} // namespace kivReport
