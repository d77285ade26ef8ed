// Points, rectangles and matrices of PDF geometry.
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Types.h"

#include <gtest/gtest.h>

using namespace kivPdf;

namespace {
// Takes the edges in the order of a PDF rectangle: left, bottom, right, top. EXPECT lets all four
// be checked after a mismatch, but a failure is reported here and not at the caller's line.
void ExpectRect(const TpdfRect &R, double L, double B, double Ri, double T)
{
  EXPECT_DOUBLE_EQ(R.Left, L);
  EXPECT_DOUBLE_EQ(R.Bottom, B);
  EXPECT_DOUBLE_EQ(R.Right, Ri);
  EXPECT_DOUBLE_EQ(R.Top, T);
}
} // namespace

TEST(PdfTypes, RectCreateAndArrays)
{
  // Create accepts any two opposite corners and sorts them: 10 and 0 become left 0 and right 10,
  // 20 and 5 become bottom 5 and top 20.
  ExpectRect(TpdfRect::Create(10, 20, 0, 5), 0, 5, 10, 20);

  const TpdfRect def = TpdfRect::Create(1, 2, 3, 4);
  // An array with fewer than four numbers gives the default, just like a null pointer.
  auto three = TpdfArray::FromNumbers({1, 2, 3});
  EXPECT_EQ(TpdfRect::FromArray(three.get(), def), def);
  EXPECT_EQ(TpdfRect::FromArray(nullptr, def), def);
  ExpectRect(TpdfRect::FromArray(TpdfArray::FromNumbers({0, 0, 612, 792}).get(), def), 0, 0, 612, 792);
  ExpectRect(TpdfRect::FromArray(TpdfArray::FromNumbers({612, 792, 0, 0}).get(), def), 0, 0, 612, 792);
  // Indirect items count as 0.
  TpdfArray withRef;
  withRef.AddInt(10)->AddInt(10);
  withRef.Add(std::make_unique<TpdfRef>(4, 0));
  withRef.AddReal(20.5);
  // The numbers read are 10, 10, 0 and 20.5; sorting the corners then makes the 0 the left edge.
  ExpectRect(TpdfRect::FromArray(&withRef, def), 0, 10, 10, 20.5);

  EXPECT_EQ(TpdfRect::Create(0, 0, 612, 792.5).ToArray()->ToPdfString(), "[0 0 612 792.5]");
}

TEST(PdfTypes, RectOperations)
{
  const TpdfRect a = TpdfRect::Create(0, 0, 10, 10);
  const TpdfRect b = TpdfRect::Create(20, 30, 40, 50);
  EXPECT_DOUBLE_EQ(b.Width(), 20);
  EXPECT_DOUBLE_EQ(b.Height(), 20);
  // The edges belong to the rectangle, so its corner is inside.
  EXPECT_TRUE(a.Contains({10, 0}));
  EXPECT_FALSE(a.Contains({10.01, 5}));

  const TpdfRect disjoint = a.Intersect(b);
  EXPECT_TRUE(disjoint.IsEmpty());
  // The overlap would run from 20 to 10 across and from 30 to 10 upwards. It collapses to a point
  // at the larger lower bounds instead of turning inside out.
  ExpectRect(disjoint, 20, 30, 20, 30);
  ExpectRect(a.Intersect(TpdfRect::Create(5, -5, 15, 5)), 5, 0, 10, 5);

  // Zero width is enough to be empty, whatever the height. Union then ignores the rectangle
  // instead of stretching the result to reach it.
  const TpdfRect empty = TpdfRect::Create(3, 3, 3, 8);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Union(b), b);
  EXPECT_EQ(b.Union(empty), b);
  ExpectRect(a.Union(b), 0, 0, 40, 50);

  ExpectRect(a.Inflate(2), -2, -2, 12, 12);
  ExpectRect(a.Inflate(-7), 3, 3, 7, 7); // shrunk past the centre: edges swap back into order
}

TEST(PdfTypes, MatrixBasics)
{
  const TpdfMatrix r = TpdfMatrix::Rotate(90);
  EXPECT_EQ(r, TpdfMatrix::Create(0, 1, -1, 0, 0, 0));
  EXPECT_EQ(TpdfMatrix::Rotate(180), TpdfMatrix::Create(-1, 0, 0, -1, 0, 0));
  // The quarter turn sends (x, y) to (-y, x), so heights 0 to 20 become x from -20 to 0.
  ExpectRect(r.ApplyRect(TpdfRect::Create(0, 0, 10, 20)), -20, 0, 0, 10);

  // A matrix with determinant 0 has no inverse; the identity comes back instead of an error, and
  // the offset is dropped.
  EXPECT_EQ(TpdfMatrix::Create(0, 0, 0, 0, 5, 5).Invert(), TpdfMatrix::Identity());
  EXPECT_EQ(TpdfMatrix::Identity().ToArray()->ToPdfString(), "[1 0 0 1 0 0]");

  // The left matrix is applied first: (1, 1) is scaled to (2, 3) and then moved to (12, 23).
  const TpdfMatrix m = TpdfMatrix::Scale(2, 3).Multiply(TpdfMatrix::Translate(10, 20));
  const TpdfPoint p = m.Apply(1, 1);
  EXPECT_DOUBLE_EQ(p.X, 12);
  EXPECT_DOUBLE_EQ(p.Y, 23);
  const TpdfPoint back = m.Invert().Apply(p);
  EXPECT_NEAR(back.X, 1, 1e-12);
  EXPECT_NEAR(back.Y, 1, 1e-12);
  // Order matters: translating first then scaling scales the offset too.
  const TpdfPoint q = TpdfMatrix::Translate(10, 20).Multiply(TpdfMatrix::Scale(2, 3)).Apply(1, 1);
  // Here (1, 1) is moved to (11, 21) first and then scaled to (22, 63).
  EXPECT_DOUBLE_EQ(q.X, 22);
  EXPECT_DOUBLE_EQ(q.Y, 63);
  // The factor is the square root of the area scale: 2 x 8 = 16 gives 4.
  EXPECT_DOUBLE_EQ(TpdfMatrix::Scale(2, 8).ScaleFactor(), 4);

  const TpdfMatrix general = TpdfMatrix::Create(1, 2, 3, 4, 5, 6);
  const TpdfMatrix id = general.Multiply(general.Invert());
  EXPECT_NEAR(id.A, 1, 1e-12);
  EXPECT_NEAR(id.B, 0, 1e-12);
  EXPECT_NEAR(id.C, 0, 1e-12);
  EXPECT_NEAR(id.D, 1, 1e-12);
  EXPECT_NEAR(id.E, 0, 1e-12);
  EXPECT_NEAR(id.F, 0, 1e-12);

  // An array that is too short is not filled up; the whole matrix falls back to the identity.
  EXPECT_EQ(TpdfMatrix::FromArray(TpdfArray::FromNumbers({1, 2, 3, 4, 5}).get()), TpdfMatrix::Identity());
  EXPECT_EQ(TpdfMatrix::FromArray(nullptr), TpdfMatrix::Identity());
  EXPECT_EQ(TpdfMatrix::FromArray(TpdfArray::FromNumbers({1, 2, 3, 4, 5, 6.5}).get()),
            TpdfMatrix::Create(1, 2, 3, 4, 5, 6.5));
}
