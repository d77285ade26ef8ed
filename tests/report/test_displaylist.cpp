// The display list and its dump.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>

using namespace kivReport;

// Page numbers start at 1 while GetPage takes a zero-based index. Three pages therefore carry the
// numbers 1 to 3 and are reached with 0 to 2, so both 3 and -1 must throw.
TEST(ReportDisplayList, PagesAreNumberedAndIndexed)
{
  TkrRenderedReport r("Titel");
  EXPECT_EQ(r.Dump(), "");
  EXPECT_EQ(r.AddPage(210000, 297000)->Number(), 1);
  r.AddPage(100, 100);
  EXPECT_EQ(r.AddPage(100, 100)->Number(), 3);
  EXPECT_EQ(r.Count(), 3);
  EXPECT_THROW(r.GetPage(3), EArgumentOutOfRangeException);
  EXPECT_THROW(r.GetPage(-1), EArgumentOutOfRangeException);
  EXPECT_EQ(r.GetPage(0)->Dump(), "page 1 210000 x 297000\r\n");
}

// One draw item is changed and added again several times. The expected text keeps "18.0 bold" for
// the first entry although the item later becomes 9.5 and italic, so Add has to store the state at
// the moment of the call.
TEST(ReportDisplayList, DumpMatchesGoldenTextWhateverTheLocale)
{
  // A German process locale must not change the decimal point of the dump.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const char *old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  TkrRenderedReport r("Golden");
  TkrRenderedPage *p = r.AddPage(210000, 297000);
  TkrDrawItem t;
  t.Kind = TkrDrawKind::kdkText;
  t.Source = "text_1";
  t.Left = 0;
  t.Top = 4000;
  t.Width = 120000;
  t.Height = 10000;
  t.Text = "Neuer Bericht";
  t.FontFamily = "Roboto";
  t.FontSize = 18;
  t.Bold = true;
  p->Add(t);
  t.FontSize = 9.5;
  t.Bold = false;
  t.Italic = t.Underline = true;
  t.Align = TkrHAlign::haJustify;
  // An empty source still leaves its separator, which is why the expected line has two spaces
  // after "text".
  t.Source.clear();
  p->Add(t);
  TkrDrawItem poly;
  poly.Kind = TkrDrawKind::kdkPolygon;
  poly.Source = "shape_1";
  poly.Points = {TkrLengthPoint::Create(0, 0), TkrLengthPoint::Create(10, 0), TkrLengthPoint::Create(5, 5)};
  poly.Closed = true;
  p->Add(poly);
  TkrDrawItem img;
  img.Kind = TkrDrawKind::kdkImage;
  img.Source = "#watermark";
  // The dump reports image data by its length, 2048 bytes, and not by its content.
  img.ImageData = QByteArray(2048, 'x');
  img.ImageMode = TkrImageMode::imFit;
  img.Left = -5;
  p->Add(img);
  // Kind is left at its default here, and the dump is expected to call that default "rect".
  TkrDrawItem rect;
  rect.LineStyle = TkrLineStyle::lsDash;
  rect.Source = "rect_1";
  p->Add(rect);
  // A solid line is not written out: the ellipse line ends after its size, while dash and dashDot
  // are named.
  rect.LineStyle = TkrLineStyle::lsSolid;
  rect.Kind = TkrDrawKind::kdkEllipse;
  p->Add(rect);
  rect.Kind = TkrDrawKind::kdkLine;
  rect.LineStyle = TkrLineStyle::lsDashDot;
  p->Add(rect);
  r.AddPage(148000, 210000);
  const QString expected =
      "page 1 210000 x 297000\r\n"
      "  text text_1 0,4000 120000x10000 \"Neuer Bericht\" Roboto 18.0 bold left\r\n"
      "  text  0,4000 120000x10000 \"Neuer Bericht\" Roboto 9.5 italic underline justify\r\n"
      "  polygon shape_1 0,0 0x0 3 points closed\r\n"
      "  image #watermark -5,0 0x0 2048 bytes fit\r\n"
      "  rect rect_1 0,0 0x0 dash\r\n"
      "  ellipse rect_1 0,0 0x0\r\n"
      "  line rect_1 0,0 0x0 dashDot\r\n"
      "page 2 148000 x 210000\r\n";
  EXPECT_EQ(r.Dump(), expected);
  std::setlocale(LC_NUMERIC, old ? old : "C");
  QLocale::setDefault(QLocale::c());
}
