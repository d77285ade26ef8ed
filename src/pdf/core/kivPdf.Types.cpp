/*
 * Implements rectangle and matrix arithmetic for page geometry, along with conversion from and to
 * PDF number arrays. Operations return new values and leave their operands alone. Points are
 * treated as row vectors, so in a product the left matrix acts first.
 */
#include "pdf/core/kivPdf.Types.h"

#include "pdf/core/kivPdf.Objects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivPdf {

TpdfRect TpdfRect::Create(double ALeft, double ABottom, double ARight, double ATop)
{
  return TpdfRect{std::min(ALeft, ARight), std::min(ABottom, ATop), std::max(ALeft, ARight), std::max(ABottom, ATop)};
}

// Going through Create puts the corners in order, so [10 20 5 8] becomes 5, 8, 10, 20.
TpdfRect TpdfRect::FromArray(const TpdfArray *AArray, const TpdfRect &ADefault)
{
  if (!AArray || AArray->Count() < 4) return ADefault;
  return Create(AArray->NumberAt(0, 0), AArray->NumberAt(1, 0), AArray->NumberAt(2, 0), AArray->NumberAt(3, 0));
}

std::unique_ptr<TpdfArray> TpdfRect::ToArray() const { return TpdfArray::FromNumbers({Left, Bottom, Right, Top}); }

// All four edges belong to the rectangle.
bool TpdfRect::Contains(const TpdfPoint &P) const
{
  return Left <= P.X && P.X <= Right && Bottom <= P.Y && P.Y <= Top;
}

TpdfRect TpdfRect::Intersect(const TpdfRect &R) const
{
  TpdfRect r{std::max(Left, R.Left), std::max(Bottom, R.Bottom), std::min(Right, R.Right), std::min(Top, R.Top)};
  // Rectangles that do not meet collapse to zero size instead of getting a negative one: 0..10 and
  // 20..30 give Left = Right = 20, which IsEmpty reports.
  if (r.Left > r.Right) r.Right = r.Left;
  if (r.Bottom > r.Top) r.Top = r.Bottom;
  return r;
}

TpdfRect TpdfRect::Union(const TpdfRect &R) const
{
  // An empty rectangle adds nothing, so its position does not stretch the result.
  if (IsEmpty()) return R;
  if (R.IsEmpty()) return *this;
  return TpdfRect{std::min(Left, R.Left), std::min(Bottom, R.Bottom), std::max(Right, R.Right), std::max(Top, R.Top)};
}

// A negative D shrinks. Past half the width the edges cross and Create swaps them: 0..4 with D =
// -3 gives 1..3.
TpdfRect TpdfRect::Inflate(double D) const { return Create(Left - D, Bottom - D, Right + D, Top + D); }

TpdfMatrix TpdfMatrix::Create(double AA, double AB, double AC, double AD, double AE, double AF)
{
  return TpdfMatrix{AA, AB, AC, AD, AE, AF};
}

TpdfMatrix TpdfMatrix::Translate(double TX, double TY) { return TpdfMatrix{1, 0, 0, 1, TX, TY}; }

TpdfMatrix TpdfMatrix::Scale(double SX, double SY) { return TpdfMatrix{SX, 0, 0, SY, 0, 0}; }

TpdfMatrix TpdfMatrix::Rotate(double ADegrees)
{
  const double rad = ADegrees * std::numbers::pi / 180.0;
  double s = std::sin(rad), c = std::cos(rad);
  // The cosine of 90 degrees comes out near 6e-17; such remainders are set to zero.
  if (std::fabs(s) < 1e-12) s = 0;
  if (std::fabs(c) < 1e-12) c = 0;
  return TpdfMatrix{c, s, -s, c, 0, 0};
}

TpdfMatrix TpdfMatrix::FromArray(const TpdfArray *AArray)
{
  if (!AArray || AArray->Count() < 6) return Identity();
  return TpdfMatrix{AArray->NumberAt(0, 0), AArray->NumberAt(1, 0), AArray->NumberAt(2, 0),
                    AArray->NumberAt(3, 0), AArray->NumberAt(4, 0), AArray->NumberAt(5, 0)};
}

// Order matters: scaling by 2 and then moving by 10 takes x = 1 to 12, the reverse order to 22.
TpdfMatrix TpdfMatrix::Multiply(const TpdfMatrix &M) const
{
  return TpdfMatrix{A * M.A + B * M.C,       A * M.B + B * M.D,       C * M.A + D * M.C,
                    C * M.B + D * M.D,       E * M.A + F * M.C + M.E, E * M.B + F * M.D + M.F};
}

TpdfMatrix TpdfMatrix::Invert() const
{
  const double det = A * D - B * C;
  // The fallback is not signalled to the caller.
  if (std::fabs(det) < 1e-15) return Identity();
  return TpdfMatrix{D / det, -B / det, -C / det, A / det, (C * F - D * E) / det, (B * E - A * F) / det};
}

TpdfPoint TpdfMatrix::Apply(double X, double Y) const { return TpdfPoint{X * A + Y * C + E, X * B + Y * D + F}; }

// Returns the upright box around the four moved corners: 10 by 20 at the origin, turned by 90
// degrees, spans -20..0 and 0..10.
TpdfRect TpdfMatrix::ApplyRect(const TpdfRect &R) const
{
  const TpdfPoint p[4] = {Apply(R.Left, R.Bottom), Apply(R.Right, R.Bottom), Apply(R.Left, R.Top), Apply(R.Right, R.Top)};
  TpdfRect r{p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (int i = 1; i < 4; ++i) {
    r.Left = std::min(r.Left, p[i].X);
    r.Right = std::max(r.Right, p[i].X);
    r.Bottom = std::min(r.Bottom, p[i].Y);
    r.Top = std::max(r.Top, p[i].Y);
  }
  return r;
}

// Square root of the area factor, so Scale(2, 8) gives 4 and mirroring has no effect.
double TpdfMatrix::ScaleFactor() const { return std::sqrt(std::fabs(A * D - B * C)); }

std::unique_ptr<TpdfArray> TpdfMatrix::ToArray() const { return TpdfArray::FromNumbers({A, B, C, D, E, F}); }

} // namespace kivPdf
