#pragma once
// Glyph outlines: move, line, cubic curve and close verbs with their points, in glyph space.
#include "pdf/core/kivPdf.Types.h"

#include <vector>

namespace kivPdf {

enum class TpdfPathVerb { pvMove, pvLine, pvCurve, pvClose };

struct TpdfPath {
  // The arrays keep spare capacity beyond the counts; only the first VerbCount/PointCount count.
  std::vector<TpdfPathVerb> Verbs;
  std::vector<TpdfPoint> Points;
  int VerbCount = 0;
  int PointCount = 0;

  void Clear() { VerbCount = 0; PointCount = 0; }
  void MoveTo(double X, double Y);
  // On an empty path this records a move.
  void LineTo(double X, double Y);
  // On an empty path a move to the first control point comes first.
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // Added as the equivalent cubic from the current point.
  void QuadTo(double X1, double Y1, double X2, double Y2);
  // Nothing on an empty path.
  void Close();
  void Rect(double X, double Y, double W, double H);
  void Append(const TpdfPath &AOther);
  bool IsEmpty() const { return VerbCount == 0; }
  // (0, 0) without points; after a final close the start of the last subpath.
  TpdfPoint CurrentPoint() const;
  TpdfPath Transformed(const TpdfMatrix &M) const;
  // Over all points, control points included; (0, 0, 0, 0) without points.
  TpdfRect Bounds() const;

private:
  void AddVerb(TpdfPathVerb AVerb);
  void AddPoint(double X, double Y);
};

} // namespace kivPdf
