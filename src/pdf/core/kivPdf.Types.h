#pragma once
// Value records of PDF geometry: points, rectangles and the six-number matrices, in PDF units
// with the y axis pointing up.
#include <memory>

namespace kivPdf {

class TpdfArray;

struct TpdfPoint {
  double X = 0;
  double Y = 0;
  static TpdfPoint Create(double AX, double AY) { return TpdfPoint{AX, AY}; }
  bool operator==(const TpdfPoint &) const = default;
};

struct TpdfRect {
  double Left = 0;
  double Bottom = 0;
  double Right = 0;
  double Top = 0;

  // Normalised: Left <= Right and Bottom <= Top.
  static TpdfRect Create(double ALeft, double ABottom, double ARight, double ATop);
  // Items 0..3 of an array of at least four items (indirect items count as 0), else ADefault.
  static TpdfRect FromArray(const TpdfArray *AArray, const TpdfRect &ADefault);
  std::unique_ptr<TpdfArray> ToArray() const;

  double Width() const { return Right - Left; }
  double Height() const { return Top - Bottom; }
  bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
  bool Contains(const TpdfPoint &P) const;
  TpdfRect Intersect(const TpdfRect &R) const;
  TpdfRect Union(const TpdfRect &R) const;
  TpdfRect Inflate(double D) const;
  bool operator==(const TpdfRect &) const = default;
};

// [A B C D E F] maps (x, y) to (x*A + y*C + E, x*B + y*D + F).
struct TpdfMatrix {
  double A = 1;
  double B = 0;
  double C = 0;
  double D = 1;
  double E = 0;
  double F = 0;

  static TpdfMatrix Identity() { return TpdfMatrix{}; }
  static TpdfMatrix Create(double AA, double AB, double AC, double AD, double AE, double AF);
  static TpdfMatrix Translate(double TX, double TY);
  static TpdfMatrix Scale(double SX, double SY);
  // Counter-clockwise; multiples of 90 degrees are exact.
  static TpdfMatrix Rotate(double ADegrees);
  // The identity for a missing array or one of fewer than six items.
  static TpdfMatrix FromArray(const TpdfArray *AArray);

  // This matrix followed by M (the product this x M).
  TpdfMatrix Multiply(const TpdfMatrix &M) const;
  // The identity when the matrix cannot be inverted.
  TpdfMatrix Invert() const;
  TpdfPoint Apply(const TpdfPoint &P) const { return Apply(P.X, P.Y); }
  TpdfPoint Apply(double X, double Y) const;
  TpdfRect ApplyRect(const TpdfRect &R) const;
  double ScaleFactor() const;
  std::unique_ptr<TpdfArray> ToArray() const;
  bool operator==(const TpdfMatrix &) const = default;
};

} // namespace kivPdf
