/*
 * Holds the finished pages of a rendered report as lists of draw items and writes them out as
 * plain text. A report creates its pages through AddPage, which numbers them in order; items then
 * sit in each page until Dump lists them or ReplaceText fills in placeholders. Replacement changes
 * the items in place, so a Dump taken earlier still shows the placeholders.
 */
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <charconv>

namespace kivReport {

QString KrDrawKindName(TkrDrawKind AKind)
{
  switch (AKind) {
  case TkrDrawKind::kdkRect: return QStringLiteral("rect");
  case TkrDrawKind::kdkLine: return QStringLiteral("line");
  case TkrDrawKind::kdkText: return QStringLiteral("text");
  case TkrDrawKind::kdkImage: return QStringLiteral("image");
  case TkrDrawKind::kdkEllipse: return QStringLiteral("ellipse");
  case TkrDrawKind::kdkPolygon: return QStringLiteral("polygon");
  }
  // Reached only by a value outside the enumeration; leaving out a default case lets compilers
  // warn when a new kind has no name.
  return {};
}

namespace {

// One decimal, "." as separator, whatever the process locale says.
QString OneDecimal(double AValue)
{
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, AValue, std::chars_format::fixed, 1);
  // to_chars writes no terminating zero, so the length must come from the returned end pointer. A
  // size of 12 gives "12.0".
  return QString::fromLatin1(buf, int(r.ptr - buf));
}

} // namespace

TkrRenderedPage::TkrRenderedPage(TkrLength AWidth, TkrLength AHeight, int ANumber)
    : FWidth(AWidth), FHeight(AHeight), FNumber(ANumber)
{
}

// Writes a head line such as "page 1 210000 x 297000", then one indented line per item in list
// order. Lengths stay whole numbers and lines end in CR LF on every platform, so equal pages give
// equal text.
QString TkrRenderedPage::Dump() const
{
  static const QString crlf = QStringLiteral("\r\n");
  QString s = QStringLiteral("page ") + QString::number(FNumber) + QLatin1Char(' ') + QString::number(FWidth) +
              QStringLiteral(" x ") + QString::number(FHeight) + crlf;
  for (const TkrDrawItem &item : FItems) {
    s += QStringLiteral("  ") + KrDrawKindName(item.Kind) + QLatin1Char(' ') + item.Source + QLatin1Char(' ') +
         QString::number(item.Left) + QLatin1Char(',') + QString::number(item.Top) + QLatin1Char(' ') +
         QString::number(item.Width) + QLatin1Char('x') + QString::number(item.Height);
    switch (item.Kind) {
    case TkrDrawKind::kdkText:
      s += QStringLiteral(" \"") + item.Text + QStringLiteral("\" ") + item.FontFamily + QLatin1Char(' ') +
           OneDecimal(item.FontSize) + (item.Bold ? QStringLiteral(" bold") : QString()) +
           (item.Italic ? QStringLiteral(" italic") : QString()) +
           (item.Underline ? QStringLiteral(" underline") : QString()) + QLatin1Char(' ') + KrHAlignKey(item.Align);
      break;
    case TkrDrawKind::kdkPolygon:
      s += QLatin1Char(' ') + QString::number(item.Points.size()) + QStringLiteral(" points") +
           (item.Closed ? QStringLiteral(" closed") : QString());
      break;
    case TkrDrawKind::kdkImage:
      // Only the byte count stands for the image, so different images of equal size look alike
      // here.
      s += QLatin1Char(' ') + QString::number(item.ImageData.size()) + QStringLiteral(" bytes ") +
           KrImageModeKey(item.ImageMode);
      break;
    default:
      // Solid is the unmentioned default; only other styles add a word.
      if (item.LineStyle != TkrLineStyle::lsSolid)
        s += QLatin1Char(' ') + KrLineStyleKey(item.LineStyle);
      break;
    }
    s += crlf;
  }
  return s;
}

void TkrRenderedPage::ReplaceText(const QString &AFrom, const QString &ATo)
{
  // Links and anchors are expanded like texts, so a "[TotalPages]" in them holds the placeholder too.
  for (TkrDrawItem &item : FItems) {
    // Text is changed for text items only, while links and anchors are changed for every kind.
    // Each occurrence is replaced, with case respected.
    if (item.Kind == TkrDrawKind::kdkText)
      item.Text.replace(AFrom, ATo);
    item.Hyperlink.replace(AFrom, ATo);
    item.Anchor.replace(AFrom, ATo);
  }
}

TkrRenderedPage *TkrRenderedReport::AddPage(TkrLength AWidth, TkrLength AHeight)
{
  // The number is taken before the page is added, so the first page gets 1. The report keeps
  // ownership, and since pages are held by pointer, the returned address stays valid when more are
  // added.
  FPages.push_back(std::make_unique<TkrRenderedPage>(AWidth, AHeight, int(FPages.size()) + 1));
  return FPages.back().get();
}

// The index starts at 0, one below the page's number. The report still owns the page returned.
TkrRenderedPage *TkrRenderedReport::GetPage(int AIndex) const
{
  if (AIndex < 0 || AIndex >= int(FPages.size()))
    throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
  return FPages[AIndex].get();
}

QString TkrRenderedReport::Dump() const
{
  QString s;
  for (const auto &page : FPages)
    s += page->Dump();
  return s;
}

} // namespace kivReport
