/*
 * Turns chart data and a style into drawing primitives (rectangles, lines, texts, polygons,
 * ellipses) appended to the caller's item list. KrDrawChart first divides the given box into
 * title, axis, plot and legend areas. Pie and doughnut then build slices from the first series and
 * return early, while the other types compute a value scale, draw grid and baseline, and place the
 * series on top. TChBuilder carries the target list, source name and style through these steps.
 * Append order matters, because later shapes are meant to cover earlier ones. Lengths are integers
 * with 1000 units to the millimetre.
 */
#include "report/render/kivReport.Rendering.Charts.h"

#include "report/render/kivReport.Rendering.Barcodes.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivReport {

// The top byte is opacity. Pie slices and their legend entries both index with i % 8, so the ninth
// category repeats the first colour in both places.
const TkrColor KrChartPalette[8] = {0xFF1F6FB2u, 0xFFE07B24u, 0xFF3A9E4Fu, 0xFFC62828u,
                                    0xFF7B52ABu, 0xFF00897Bu, 0xFFD4A017u, 0xFF6D6D6Du};

namespace {

// Built once on first use and then shared; 1234.5 comes out as "1.234,5" whatever the system
// locale is.
const TFormatSettings &ChGerman()
{
  static const TFormatSettings s = [] {
    TFormatSettings f = InvariantFormatSettings();
    f.DecimalSeparator = QLatin1Char(',');
    f.ThousandSeparator = QLatin1Char('.');
    return f;
  }();
  return s;
}

// Values from data: NaN and infinities draw as 0.
double ChFinite(double AValue) { return std::isfinite(AValue) ? AValue : 0.0; }

constexpr TkrLength kChMm = 1000;

// Items and Style are references, so a builder must not outlive the call that created it.
struct TChBuilder {
  std::vector<TkrDrawItem> &Items;
  QString Source;
  const TkrChartStyle &Style;

  TkrDrawItem Base(TkrDrawKind AKind, TkrLength L, TkrLength T, TkrLength W, TkrLength H) const
  {
    TkrDrawItem i;
    i.Kind = AKind;
    i.Left = L;
    i.Top = T;
    i.Width = W;
    i.Height = H;
    i.Source = Source;
    return i;
  }
  void Rect(TkrLength L, TkrLength T, TkrLength W, TkrLength H, TkrColor AFill, TkrColor AStroke, TkrLength ASw)
  {
    TkrDrawItem i = Base(TkrDrawKind::kdkRect, L, T, W, H);
    i.FillColor = AFill;
    i.StrokeColor = AStroke;
    i.StrokeWidth = ASw;
    Items.push_back(i);
  }
  // The end point is stored as a signed offset in Width and Height: a horizontal line has Height
  // 0.
  void Line(TkrLength X1, TkrLength Y1, TkrLength X2, TkrLength Y2, TkrColor AColor, TkrLength AWidth)
  {
    TkrDrawItem i = Base(TkrDrawKind::kdkLine, X1, Y1, X2 - X1, Y2 - Y1);
    i.StrokeColor = AColor;
    i.StrokeWidth = AWidth;
    Items.push_back(i);
  }
  void Text(const QString &S, TkrLength L, TkrLength T, TkrLength W, TkrLength H, TkrHAlign AAlign, TkrVAlign AVAlign,
            bool ABold, double AScale)
  {
    // Empty text or a box squeezed to nothing adds no item, so callers can pass computed widths
    // unchecked.
    if (S.isEmpty() || W <= 0 || H <= 0)
      return;
    TkrDrawItem i = Base(TkrDrawKind::kdkText, L, T, W, H);
    i.Text = S;
    i.FontFamily = Style.FontFamily;
    i.FontSize = Style.FontSize * AScale;
    i.TextColor = 0xFF333333u;
    i.Align = AAlign;
    i.VAlign = AVAlign;
    i.Bold = ABold;
    i.WordWrap = false;
    Items.push_back(i);
  }
  // APoints are offsets from L, T, not page positions; the item itself has zero width and height.
  void Polygon(TkrLength L, TkrLength T, std::vector<TkrLengthPoint> APoints, bool AClosed, TkrColor AFill,
               TkrColor AStroke, TkrLength ASw)
  {
    TkrDrawItem i = Base(TkrDrawKind::kdkPolygon, L, T, 0, 0);
    i.Points = std::move(APoints);
    i.Closed = AClosed;
    i.FillColor = AFill;
    i.StrokeColor = AStroke;
    i.StrokeWidth = ASw;
    Items.push_back(i);
  }
  void Ellipse(TkrLength CX, TkrLength CY, TkrLength R, TkrColor AFill)
  {
    TkrDrawItem i = Base(TkrDrawKind::kdkEllipse, CX - R, CY - R, 2 * R, 2 * R);
    i.FillColor = AFill;
    Items.push_back(i);
  }
};

// Rounds an offset that a position is made of; the caller's clamping keeps it in range.
TkrLength ChRound(double AValue) { return KrRoundEven(AValue); }

} // namespace

// Values within 1e-9 of an integer print without decimals, so sums with tiny rounding errors stay
// whole; 12.5 gives "12,5". The comma and dot in the patterns are placeholders that the format
// settings replace.
QString KrChartValueText(double AValue)
{
  AValue = ChFinite(AValue);
  const bool whole = std::fabs(AValue - std::nearbyint(AValue)) < 1e-9;
  return FormatFloat(whole ? QStringLiteral("#,##0") : QStringLiteral("#,##0.##"), AValue, ChGerman());
}

void KrDrawChart(const TkrChartData &AData, const TkrChartStyle &AStyle, const QString &ASource, TkrLength L,
                 TkrLength T, TkrLength W, TkrLength H, std::vector<TkrDrawItem> &AItems)
{
  TChBuilder b{AItems, ASource, AStyle};
  // The finite test must come first, since clamp would let NaN through to the integer rounding
  // below.
  const double fontSize = std::isfinite(AStyle.FontSize) ? std::clamp(AStyle.FontSize, 0.0, 1000.0) : 0.0;
  // Text row height, the unit for most vertical spacing: one point is 25400/72 = 352.78 units, so
  // size 8 gives 8 * 352.78 * 1.35 = 3810, or 3.81 mm.
  const TkrLength u = ChRound(fontSize * 352.7777777777777778 * 1.35);
  const bool pie = AStyle.ChartType == TkrChartType::ctPie || AStyle.ChartType == TkrChartType::ctDoughnut;
  const bool bar = AStyle.ChartType == TkrChartType::ctBar;
  const int nCat = int(AData.Categories.size());
  const int nSer = int(AData.Series.size());
  const TkrLength titleH = AStyle.Title.isEmpty() ? 0 : ChRound(double(u) * 1.6);
  if (titleH > 0)
    b.Text(AStyle.Title, L, T, W, titleH, TkrHAlign::haCenter, TkrVAlign::vaCenter, true, 1.2);
  // Pies list categories, so they need a legend even with one series; a single unnamed series
  // would have nothing to show.
  const bool legend = AStyle.ShowLegend &&
                      (pie || nSer > 1 || (nSer == 1 && !AData.Series[0].Name.isEmpty()));
  // At most 30 % of the width, capped at 45 mm: a 100 mm chart gets 30 mm, and the cap applies
  // from 150 mm.
  const TkrLength legendW = legend ? std::min<TkrLength>(45 * kChMm, W * 3 / 10) : 0;
  const TkrLength axisH = ChRound(double(u) * 1.3);
  // Bar charts put category names on the left and need more room than the numbers of the other
  // types.
  const TkrLength leftMargin = pie ? 0 : (bar ? std::min<TkrLength>(30 * kChMm, W / 4) : 12 * kChMm);
  const TkrLength plotLeft = L + leftMargin;
  const TkrLength plotTop = T + titleH + u / 2;
  // The 5 mm minimum keeps plot sizes positive however small the box is. A 100 mm column chart
  // with legend has 100 - 12 - 30 - 2 = 56 mm.
  const TkrLength plotW = std::max<TkrLength>(5 * kChMm, W - leftMargin - legendW - 2 * kChMm);
  const TkrLength bottomMargin = pie ? 0 : axisH + 1 * kChMm;
  const TkrLength plotH = std::max<TkrLength>(5 * kChMm, H - titleH - u / 2 - bottomMargin);

  // Past this check there is at least one category and one series, which the pie's value(0, i)
  // relies on.
  if (nCat == 0 || nSer == 0) {
    b.Text(QStringLiteral("Keine Daten"), L, T, W, H, TkrHAlign::haCenter, TkrVAlign::vaCenter, false, 1);
    return;
  }
  // A series may hold fewer values than there are categories; the missing ones count as 0, surplus
  // ones are ignored.
  auto value = [&](int ASeries, int ACat) {
    const auto &v = AData.Series[ASeries].Values;
    return ACat < int(v.size()) ? ChFinite(v[ACat]) : 0.0;
  };

  auto drawLegend = [&] {
    if (!legend)
      return;
    const TkrLength swatch = ChRound(double(u) * 0.8);
    TkrLength top = plotTop;
    const TkrLength x = L + W - legendW + 2 * kChMm;
    auto entry = [&](const QString &AName, TkrColor AColor) {
      b.Rect(x, top + (u - swatch) / 2, swatch, swatch, AColor, 0, 0);
      b.Text(AName, x + swatch + 1500, top, legendW - swatch - 4 * kChMm, u, TkrHAlign::haLeft, TkrVAlign::vaCenter,
             false, 1);
      // top is captured by reference, so each call moves the next entry down.
      top += ChRound(double(u) * 1.4);
    };
    if (pie)
      for (int i = 0; i < nCat; ++i)
        entry(AData.Categories[i], KrChartPalette[i % 8]);
    else
      for (const auto &s : AData.Series)
        entry(s.Name, s.Color);
  };

  if (pie) {
    std::vector<double> v(nCat);
    double total = 0;
    for (int i = 0; i < nCat; ++i) {
      // Negative values have no slice and count as 0, so they do not reduce the total either.
      v[i] = std::max(0.0, value(0, i));
      total += v[i];
    }
    const TkrLength R = std::min(plotW, plotH) / 2;
    const TkrLength CX = plotLeft + plotW / 2, CY = plotTop + plotH / 2;
    // Finite values can still add up to infinity; such a total, like zero, draws no slices.
    if (total > 0 && std::isfinite(total)) {
      // Vertical positions grow downwards, so starting at -90 degrees puts the first slice at the
      // top and runs clockwise.
      double a = -M_PI / 2;
      for (int i = 0; i < nCat; ++i) {
        const double s = v[i] / total * 2 * M_PI;
        if (!(s > 0))
          continue;
        // One segment per 3 degrees or less: a 100 degree slice gets 34 segments, hence 35 arc
        // points plus the centre.
        const int n = std::max(2, int(std::ceil(s / (3.0 * M_PI / 180.0))));
        std::vector<TkrLengthPoint> pts{TkrLengthPoint::Create(R, R)};
        for (int k = 0; k <= n; ++k) {
          const double ang = a + k * s / n;
          pts.push_back(TkrLengthPoint::Create(R + ChRound(double(R) * std::cos(ang)),
                                               R + ChRound(double(R) * std::sin(ang))));
        }
        b.Polygon(CX - R, CY - R, std::move(pts), true, KrChartPalette[i % 8], 0xFFFFFFFFu, 300);
        // 0.25 radians is about 4 % of the circle; narrower slices get no label. Percentages are
        // rounded one by one and need not add up to 100.
        if (s > 0.25) {
          const double m = a + s / 2;
          b.Text(KrChartValueText(std::nearbyint(v[i] / total * 100)) + QStringLiteral(" %"),
                 CX + ChRound(std::cos(m) * double(R) * 0.68) - 8 * kChMm, CY + ChRound(std::sin(m) * double(R) * 0.68) - u / 2,
                 16 * kChMm, u, TkrHAlign::haCenter, TkrVAlign::vaCenter, true, 1);
        }
        a += s;
      }
    }
    // The hole is a white disc over the finished slices, so it has to follow them. Labels are
    // centred at 0.68 of the radius, outside its 0.5.
    if (AStyle.ChartType == TkrChartType::ctDoughnut)
      b.Ellipse(CX, CY, ChRound(double(R) * 0.5), 0xFFFFFFFFu);
    drawLegend();
    return;
  }

  // Scale.
  double lo = 0, hi = 0;
  // Both limits start at 0, so zero is part of the scale and the baseline has a place.
  for (int j = 0; j < nSer; ++j)
    for (int i = 0; i < nCat; ++i) {
      lo = std::min(lo, value(j, i));
      hi = std::max(hi, value(j, i));
    }
  // With nothing but zeros the scale becomes 0 to 1, which avoids log10(0) below.
  if (hi - lo < 1e-12)
    hi = lo + 1;
  double step = 0;
  {
    // Aims at about five steps and rounds up to 1, 2, 5 or 10 times a power of ten. For 0 to 80,
    // raw is 16, m is 10 and r is 1.6, so the step is 20.
    const double raw = (hi - lo) / 5;
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / m;
    step = r <= 1 ? m : r <= 2 ? 2 * m : r <= 5 ? 5 * m : 10 * m;
  }
  bool ticks = std::isfinite(hi - lo) && std::isfinite(step) && step > 0;
  if (ticks) {
    // Widens the limits to whole steps; -5 to 80 becomes -20 to 80. The 1e-9 slack stops a limit
    // already on a step from gaining another through rounding error.
    lo = std::floor(lo / step + 1e-9) * step;
    hi = std::ceil(hi / step - 1e-9) * step;
    // If adding a step no longer changes lo, the step is below the precision of double and ticks
    // would not advance.
    ticks = std::isfinite(hi - lo) && hi > lo && lo + step != lo;
  }
  const double span = hi - lo;
  const bool spanOk = std::isfinite(span) && span > 0;
  // Positions are clamped to the plot before they become integers.
  auto Y = [&](double v) {
    double f = spanOk ? (v - lo) / span : 0;
    if (!std::isfinite(f))
      f = 0;
    f = std::clamp(f, 0.0, 1.0);
    // Larger values lie higher, so the offset is subtracted from the bottom edge.
    return plotTop + plotH - ChRound(f * double(plotH));
  };
  auto X = [&](double v) {
    double f = spanOk ? (v - lo) / span : 0;
    if (!std::isfinite(f))
      f = 0;
    f = std::clamp(f, 0.0, 1.0);
    return plotLeft + ChRound(f * double(plotW));
  };

  if (ticks) {
    int count = 0;
    // Repeated addition may land slightly past hi; the tolerance keeps the last tick, and the
    // count bounds the loop.
    for (double a = lo; a <= hi + step * 1e-6 && count < 1000; a += step, ++count) {
      if (bar) {
        const TkrLength x = X(a);
        if (AStyle.ShowGrid)
          b.Line(x, plotTop, x, plotTop + plotH, 0xFFDDDDDDu, 150);
        b.Text(KrChartValueText(a), x - 10 * kChMm, plotTop + plotH + 500, 20 * kChMm, u, TkrHAlign::haCenter,
               TkrVAlign::vaTop, false, 1);
      } else {
        const TkrLength y = Y(a);
        if (AStyle.ShowGrid)
          b.Line(plotLeft, y, plotLeft + plotW, y, 0xFFDDDDDDu, 150);
        b.Text(KrChartValueText(a), L, y - u / 2, leftMargin - 1 * kChMm, u, TkrHAlign::haRight, TkrVAlign::vaCenter,
               false, 1);
      }
      const double next = a + step;
      if (!(next > a))
        break;
    }
  }
  // Drawn after the grid and before the data, so it covers the grid line at zero.
  if (bar)
    b.Line(X(0), plotTop, X(0), plotTop + plotH, 0xFF808080u, 250);
  else
    b.Line(plotLeft, Y(0), plotLeft + plotW, Y(0), 0xFF808080u, 250);

  switch (AStyle.ChartType) {
  case TkrChartType::ctColumn: {
    // Each category gets an equal slot, with 70 % shared by its series and 15 % free on the left.
    // With 56000 units, 4 categories and 2 series: slot 14000, column 4900, first column at offset
    // 2100.
    const TkrLength g = plotW / std::max(1, nCat);
    const TkrLength bw = ChRound(double(g) * 0.7) / std::max(1, nSer);
    for (int i = 0; i < nCat; ++i) {
      for (int j = 0; j < nSer; ++j) {
        const TkrLength x = plotLeft + i * g + ChRound(double(g) * 0.15) + j * bw;
        const TkrLength y0 = Y(0), y1 = Y(value(j, i));
        // The minimum and absolute difference let negative values hang below the baseline with a
        // positive height.
        b.Rect(x, std::min(y0, y1), bw, std::abs(y1 - y0), AData.Series[j].Color, 0, 0);
        if (AStyle.ShowValues)
          b.Text(KrChartValueText(value(j, i)), x - 5 * kChMm, std::min(y0, y1) - u, bw + 10 * kChMm, u,
                 TkrHAlign::haCenter, TkrVAlign::vaBottom, false, 0.9);
      }
      b.Text(AData.Categories[i], plotLeft + i * g, plotTop + plotH + 500, g, axisH, TkrHAlign::haCenter,
             TkrVAlign::vaTop, false, 1);
    }
    break;
  }
  case TkrChartType::ctBar: {
    // Same slot arithmetic as for columns, turned by 90 degrees: categories run from top to
    // bottom.
    const TkrLength g = plotH / std::max(1, nCat);
    const TkrLength bh = ChRound(double(g) * 0.7) / std::max(1, nSer);
    for (int i = 0; i < nCat; ++i) {
      for (int j = 0; j < nSer; ++j) {
        const TkrLength y = plotTop + i * g + ChRound(double(g) * 0.15) + j * bh;
        const TkrLength x0 = X(0), x1 = X(value(j, i));
        b.Rect(std::min(x0, x1), y, std::abs(x1 - x0), bh, AData.Series[j].Color, 0, 0);
        if (AStyle.ShowValues)
          b.Text(KrChartValueText(value(j, i)), std::max(x0, x1) + 1 * kChMm, y, 20 * kChMm, bh, TkrHAlign::haLeft,
                 TkrVAlign::vaCenter, false, 0.9);
      }
      b.Text(AData.Categories[i], L, plotTop + i * g, leftMargin - 1 * kChMm, g, TkrHAlign::haRight,
             TkrVAlign::vaCenter, false, 1);
    }
    break;
  }
  case TkrChartType::ctLine:
  case TkrChartType::ctArea: {
    const bool area = AStyle.ChartType == TkrChartType::ctArea;
    const TkrLength g = plotW / std::max(1, nCat);
    // Slot centre relative to the plot, as polygon points need; the ellipses add plotLeft
    // themselves.
    auto cx = [&](int k) { return k * g + g / 2; };
    for (int j = 0; j < nSer; ++j) {
      const TkrColor c = AData.Series[j].Color;
      std::vector<TkrLengthPoint> pts;
      if (area)
        pts.push_back(TkrLengthPoint::Create(g / 2, Y(0) - plotTop));
      for (int k = 0; k < nCat; ++k)
        pts.push_back(TkrLengthPoint::Create(cx(k), Y(value(j, k)) - plotTop));
      // The outline began on the baseline under the first point and ends there under the last, so
      // closing it runs along zero.
      if (area) {
        pts.push_back(TkrLengthPoint::Create(TkrLength(nCat - 1) * g + g / 2, Y(0) - plotTop));
        // Replaces the colour's opacity with 0x90 so that overlapping areas show through; the
        // outline keeps the series colour.
        b.Polygon(plotLeft, plotTop, std::move(pts), true, (c & 0x00FFFFFFu) | 0x90000000u, c, 400);
      } else {
        b.Polygon(plotLeft, plotTop, std::move(pts), false, 0, c, 600);
        for (int k = 0; k < nCat; ++k)
          b.Ellipse(plotLeft + cx(k), Y(value(j, k)), 900, c);
      }
      if (AStyle.ShowValues)
        for (int k = 0; k < nCat; ++k)
          b.Text(KrChartValueText(value(j, k)), plotLeft + k * g, Y(value(j, k)) - u - 1 * kChMm, g, u,
                 TkrHAlign::haCenter, TkrVAlign::vaBottom, false, 0.9);
    }
    for (int k = 0; k < nCat; ++k)
      b.Text(AData.Categories[k], plotLeft + k * g, plotTop + plotH + 500, g, axisH, TkrHAlign::haCenter,
             TkrVAlign::vaTop, false, 1);
    break;
  }
  default: break;
  }
  drawLegend();
}

// Replaces whatever AData held. Names and colours come from the caller where present; an empty or
// missing second name becomes "Reihe 2".
void KrChartSampleData(int ASeriesCount, const QStringList &ANames, const std::vector<TkrColor> &AColors,
                       TkrChartData &AData)
{
  static const double values[3][4] = {{40, 65, 30, 80}, {25, 35, 55, 45}, {15, 20, 25, 35}};
  AData = TkrChartData();
  AData.Categories = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
  // The upper bound is the number of rows in the table and also limits the palette index; zero or
  // negative counts still give one series.
  const int n = std::clamp(ASeriesCount, 1, 3);
  for (int i = 0; i < n; ++i) {
    TkrChartSeries s;
    s.Name = (i < ANames.size() && !ANames[i].isEmpty()) ? ANames[i] : QStringLiteral("Reihe %1").arg(i + 1);
    s.Color = i < int(AColors.size()) ? AColors[i] : KrChartPalette[i];
    s.Values.assign(values[i], values[i] + 4);
    AData.Series.push_back(s);
  }
}

} // namespace kivReport
