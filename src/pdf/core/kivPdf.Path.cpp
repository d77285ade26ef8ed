/*
 * Builds a path as two parallel lists, verbs and points, where a verb's kind tells how many points
 * it takes: one for a move or line, three for a curve, none for a close. The drawing methods go
 * through AddVerb and AddPoint, which keep the counts. Readers such as Append and CurrentPoint
 * step through both lists together, so a verb without its exact points would shift what follows.
 */
#include "pdf/core/kivPdf.Path.h"

#include <algorithm>

namespace kivPdf {

// Grows by doubling from 16 entries. The vector's size is capacity, not content, so Clear can
// reset the counts and reuse the memory.
void TpdfPath::AddVerb(TpdfPathVerb AVerb)
{
  if (VerbCount >= static_cast<int>(Verbs.size()))
    Verbs.resize(std::max<size_t>(2 * Verbs.size(), 16));
  Verbs[VerbCount++] = AVerb;
}

void TpdfPath::AddPoint(double X, double Y)
{
  if (PointCount >= static_cast<int>(Points.size()))
    Points.resize(std::max<size_t>(2 * Points.size(), 32));
  Points[PointCount++] = TpdfPoint{X, Y};
}

void TpdfPath::MoveTo(double X, double Y)
{
  AddVerb(TpdfPathVerb::pvMove);
  AddPoint(X, Y);
}

void TpdfPath::LineTo(double X, double Y)
{
  AddVerb(IsEmpty() ? TpdfPathVerb::pvMove : TpdfPathVerb::pvLine);
  AddPoint(X, Y);
}

void TpdfPath::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3)
{
  // The path then holds two verbs and four points, with the first control point stored twice.
  if (IsEmpty())
    MoveTo(X1, Y1);
  AddVerb(TpdfPathVerb::pvCurve);
  AddPoint(X1, Y1);
  AddPoint(X2, Y2);
  AddPoint(X3, Y3);
}

void TpdfPath::QuadTo(double X1, double Y1, double X2, double Y2)
{
  const TpdfPoint p0 = CurrentPoint();
  // Each cubic control point lies two thirds of the way from an end to the quadratic one. From (0,
  // 0) with control (3, 3) to (6, 0) they are (2, 2) and (4, 2).
  CurveTo(p0.X + (X1 - p0.X) * 2 / 3, p0.Y + (Y1 - p0.Y) * 2 / 3, X2 + (X1 - X2) * 2 / 3, Y2 + (Y1 - Y2) * 2 / 3,
          X2, Y2);
}

void TpdfPath::Close()
{
  if (VerbCount > 0)
    AddVerb(TpdfPathVerb::pvClose);
}

void TpdfPath::Rect(double X, double Y, double W, double H)
{
  MoveTo(X, Y);
  LineTo(X + W, Y);
  LineTo(X + W, Y + H);
  LineTo(X, Y + H);
  Close();
}

void TpdfPath::Append(const TpdfPath &AOther)
{
  int p = 0;
  for (int i = 0; i < AOther.VerbCount; ++i) {
    // p runs ahead by the points of each verb. AOther must be a different path, since adding here
    // changes the counts and may move the arrays.
    const TpdfPoint *pt = AOther.Points.data() + p;
    switch (AOther.Verbs[i]) {
    case TpdfPathVerb::pvMove: MoveTo(pt[0].X, pt[0].Y); p += 1; break;
    case TpdfPathVerb::pvLine: LineTo(pt[0].X, pt[0].Y); p += 1; break;
    case TpdfPathVerb::pvCurve: CurveTo(pt[0].X, pt[0].Y, pt[1].X, pt[1].Y, pt[2].X, pt[2].Y); p += 3; break;
    case TpdfPathVerb::pvClose: Close(); break;
    }
  }
}

TpdfPoint TpdfPath::CurrentPoint() const
{
  if (PointCount == 0)
    return TpdfPoint{};
  if (VerbCount > 0 && Verbs[VerbCount - 1] == TpdfPathVerb::pvClose) {
    // walk back to the last move, counting the points of the verbs after it
    int p = PointCount;
    // For move A, line B, line C, close, p goes from 3 to 1 and Points[0], A, is returned.
    for (int i = VerbCount - 1; i >= 0; --i) {
      switch (Verbs[i]) {
      case TpdfPathVerb::pvMove: return Points[p - 1];
      case TpdfPathVerb::pvLine: p -= 1; break;
      case TpdfPathVerb::pvCurve: p -= 3; break;
      case TpdfPathVerb::pvClose: break;
      }
    }
  }
  return Points[PointCount - 1];
}

TpdfPath TpdfPath::Transformed(const TpdfMatrix &M) const
{
  TpdfPath r = *this;
  for (int i = 0; i < PointCount; ++i)
    r.Points[i] = M.Apply(Points[i]);
  return r;
}

TpdfRect TpdfPath::Bounds() const
{
  if (PointCount == 0)
    return TpdfRect{};
  // Starting from the first point rather than zero keeps the origin out of the box.
  TpdfRect r{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
  for (int i = 1; i < PointCount; ++i) {
    r.Left = std::min(r.Left, Points[i].X);
    r.Right = std::max(r.Right, Points[i].X);
    r.Bottom = std::min(r.Bottom, Points[i].Y);
    r.Top = std::max(r.Top, Points[i].Y);
  }
  return r;
}

} // namespace kivPdf
