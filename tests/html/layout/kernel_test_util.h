/*
 * Gives kernel tests repeatable text sizes, input blocks and checks of the result. A fixture swaps
 * the measurer before the test body runs; the body then takes blocks from the small builders or
 * the seeded generator, runs the kernel itself, and passes the finished kernel to the invariant
 * check or the picture writer. The measurer is state shared beyond the fixture, so a layout that
 * should use the fake one has to run while the fixture is alive.
 */
#pragma once
// Shared pieces of the layout-kernel tests: the fake measurer installed for a test, block
// builders, the invariants every fragment tree keeps, and a picture of a fragment tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QString>

#include <cmath>
#include <memory>
#include <ostream>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {
// Stands in the namespace of TRectF because googletest finds printers by argument-dependent
// lookup. The values are the four edges, not a position and a size.
inline void PrintTo(const TRectF &R, std::ostream *AOut)
{
  *AOut << "(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}
} // namespace kivHtml

namespace kivKernelTest {

// Installs the fake measurer for the test's lifetime; the previous one comes back.
class TFakeMeasurerScope {
public:
  // The setter hands back the measurer it replaces, so installing the fake and remembering the old
  // one is a single step.
  TFakeMeasurerScope() : FPrevious(kivHtml::SetHtmlRawTextMeasurer(std::make_shared<kivHtml::THtmlFakeTextMeasurer>())) {}
  ~TFakeMeasurerScope() { kivHtml::SetHtmlRawTextMeasurer(FPrevious); }
  // A copy would put the previous measurer back a second time, possibly while another scope is
  // still in force.
  TFakeMeasurerScope(const TFakeMeasurerScope &) = delete;
  TFakeMeasurerScope &operator=(const TFakeMeasurerScope &) = delete;

private:
  // Shared ownership keeps the replaced measurer alive until it is put back.
  std::shared_ptr<kivHtml::IHtmlRawTextMeasurer> FPrevious;
};

// The member is built before SetUp and destroyed after TearDown, so the fake covers the whole
// test. It works only for tests written with TEST_F on this class or one derived from it.
class TKernelTest : public ::testing::Test {
  TFakeMeasurerScope FMeasurer;
};

// The reset comes first, as it would overwrite fields set before it. The block names itself as its
// formatting context; a test that needs another one sets it afterwards.
inline kivHtml::THtmlLayoutBlock Block(kivHtml::THtmlLayoutBlockKind AKind, const QString &APath)
{
  kivHtml::THtmlLayoutBlock b;
  kivHtml::ResetLayoutBlock(b);
  b.Kind = AKind;
  b.SourceNodePath = APath;
  b.FormattingContextPath = APath;
  return b;
}

inline kivHtml::THtmlLayoutBlock Paragraph(const QString &APath, const QString &AText = QString(), float AFontSize = 16)
{
  kivHtml::THtmlLayoutBlock b = Block(kivHtml::THtmlLayoutBlockKind::mlbParagraph, APath);
  b.MetaText = AText;
  b.FontSize = AFontSize;
  return b;
}

// A container with a fixed height (HeightPx is a floor, so children can still grow it).
inline kivHtml::THtmlLayoutBlock Box(const QString &APath, float AWidth, float AHeight)
{
  kivHtml::THtmlLayoutBlock b = Block(kivHtml::THtmlLayoutBlockKind::mlbContainer, APath);
  b.WidthPx = AWidth;
  b.HeightPx = AHeight;
  return b;
}

inline bool FiniteRect(const kivHtml::TRectF &R)
{
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

// The structural invariants of every fragment tree.
inline void ExpectKernelInvariants(const kivHtml::THtmlLayoutKernel &K, qsizetype ABlocks)
{
  using namespace kivHtml;
  // The ASSERT lines guard the indexing below them. A failing one leaves this function but not the
  // calling test, which goes on.
  ASSERT_FALSE(K.Fragments.isEmpty());
  ASSERT_FALSE(K.ConstraintSpaces.isEmpty());
  EXPECT_EQ(K.Fragments[0].Kind, THtmlNgFragmentKind::mnfViewport);
  EXPECT_EQ(K.Fragments[0].ParentIndex, -1);
  // One entry per input block; the loop over the blocks further down relies on this size.
  ASSERT_EQ(K.BlockToFragmentIndexes.size(), ABlocks);
  EXPECT_TRUE(std::isfinite(K.EstimatedContentHeight));
  const qsizetype n = K.Fragments.size();
  for (qsizetype i = 0; i < n; ++i) {
    const THtmlNgFragment &f = K.Fragments[i];
    // Parent and child links must agree in both directions. A parent is not required to have a
    // lower index than its child, just a valid one.
    if (i > 0) {
      ASSERT_GE(f.ParentIndex, 0) << i;
      ASSERT_LT(f.ParentIndex, n) << i;
      EXPECT_TRUE(K.Fragments[f.ParentIndex].ChildIndexes.contains(int32_t(i))) << i;
    }
    // Starting at -1 lets the first child have any valid index. The strict comparison also rules
    // out a child listed twice.
    int32_t last = -1;
    for (int32_t c : f.ChildIndexes) {
      ASSERT_GE(c, 0);
      ASSERT_LT(c, n);
      EXPECT_EQ(K.Fragments[c].ParentIndex, i) << "child " << c << " of " << i;
      EXPECT_GT(c, last) << "children in index order";
      last = c;
    }
    EXPECT_TRUE(f.ConstraintSpaceIndex >= 0 && f.ConstraintSpaceIndex < K.ConstraintSpaces.size()) << i;
    // -1 marks a fragment that belongs to no input block, such as a viewport.
    EXPECT_TRUE(f.BlockIndex >= -1 && f.BlockIndex < ABlocks) << i;
    EXPECT_TRUE(FiniteRect(f.Bounds) && FiniteRect(f.BorderBox) && FiniteRect(f.ContentBox)) << i;
    EXPECT_TRUE(std::isfinite(f.InlineSize) && std::isfinite(f.BlockSize) && std::isfinite(f.FragmentOffsetX) &&
                std::isfinite(f.FragmentOffsetY))
        << i;
    // Content boxes never turn inside out; only line boxes below a short block's bottom do.
    if (f.Kind != THtmlNgFragmentKind::mnfLineBox) {
      EXPECT_GE(f.ContentBox.Right, f.ContentBox.Left) << i;
      EXPECT_GE(f.ContentBox.Bottom, f.ContentBox.Top) << i;
    }
  }
  for (qsizetype g = 0; g < ABlocks; ++g) {
    const int32_t f = K.BlockToFragmentIndexes[g];
    // Zero is excluded because fragment 0 is the viewport. Only the mapped fragment must name its
    // block here; whether others name it too is not checked.
    ASSERT_TRUE(f > 0 && f < n) << "block " << g;
    EXPECT_EQ(K.Fragments[f].BlockIndex, g);
  }
  for (const THtmlNgConstraintSpace &s : K.ConstraintSpaces) {
    // -1 is allowed for a space without a parent or an owning fragment.
    EXPECT_TRUE(s.ParentIndex >= -1 && s.ParentIndex < K.ConstraintSpaces.size());
    EXPECT_TRUE(s.OwnerFragmentIndex >= -1 && s.OwnerFragmentIndex < n);
    EXPECT_TRUE(std::isfinite(s.AvailableInlineSize) && std::isfinite(s.AvailableBlockSize) && std::isfinite(s.OriginX) &&
                std::isfinite(s.OriginY));
  }
}

// Draws the fragment tree (each kind its own colour) into the build tree's test artefacts.
inline void KernelPicture(const kivHtml::THtmlLayoutKernel &K, const QString &AFile)
{
  // The build has to define this macro, or sources that include this header do not compile.
  const QString dir = QString::fromUtf8(KIV_HTML_LAYOUT_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  // The 20 extra pixels are a margin of 10 on each side, matching the translation below: a width
  // of 600.4 gives 601 + 20 = 621. The lower bound of 1 keeps the image from being empty, and
  // content below 4000 is cut off.
  const int w = int(std::ceil(std::max(K.ViewportWidth, 1.0f))) + 20;
  const int h = int(std::ceil(std::min(std::max(K.EstimatedContentHeight, 1.0f), 4000.0f))) + 20;
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.translate(10, 10);
  for (const kivHtml::THtmlNgFragment &f : K.Fragments) {
    // Hues lie 37 degrees apart and wrap at 360, so kind 3 gets 111 and kind 10 gets 370 - 360 =
    // 10.
    const QColor c = QColor::fromHsv((int(f.Kind) * 37) % 360, 160, 200);
    p.setPen(c.darker(140));
    QColor fill = c;
    // Fills are translucent so that parents show through their children; line boxes are denser to
    // stand out.
    fill.setAlpha(f.Kind == kivHtml::THtmlNgFragmentKind::mnfLineBox ? 90 : 40);
    p.setBrush(fill);
    p.drawRect(QRectF(f.Bounds.Left, f.Bounds.Top, f.Bounds.Width(), f.Bounds.Height()));
  }
  // The painter is closed before saving so that the file holds the finished drawing.
  p.end();
  ASSERT_TRUE(image.save(dir + "/" + AFile));
}

} // namespace kivKernelTest

namespace kivKernelTest {

// A mail-like block array: nested plain, flex and grid containers, paragraphs, images, buttons,
// rules, table row runs, floats and absolute blocks, with paths that name their parents.
inline kivHtml::THtmlLayoutBlocks RandomKernelBlocks(quint32 ASeed, int ACount)
{
  using namespace kivHtml;
  // The choices all come from this one generator, so adding, dropping or moving a pick shifts
  // those after it and changes the document a seed stands for.
  QRandomGenerator rng(ASeed);
  THtmlLayoutBlocks out;
  // A stack of the open containers' paths; the last one is the parent of the next block. The body
  // is not popped, so there is always a parent.
  QStringList open{"body"};
  out << Box("body", 0, 0);
  auto pick = [&](int AN) { return int(rng.bounded(AN)); };
  static const char *const words[] = {"Rechnung", "an", "Kunde", "Lieferung", "der", "Bestellung", "vom", "12.03.", "Gesamt"};
  // Counts blocks, not turns, since closing a container adds none. A table adds up to three rows
  // at once, so the result can exceed ACount by two.
  while (out.size() < ACount) {
    const QString parent = open.last();
    const QString path = parent + QStringLiteral("/n[%1]").arg(out.size());
    const int what = pick(20);
    // At most 12 containers are open at once. When that is reached, the draws 0 to 2 fall through
    // to the next test and close one instead.
    if (what < 3 && open.size() < 12) {
      THtmlLayoutBlock c = Box(path, pick(3) ? 0 : float(100 + pick(400)), float(pick(2) * 40));
      const int kind = pick(3);
      c.IsFlexContainer = kind == 1;
      c.IsGridContainer = kind == 2;
      c.FlexWrap = pick(2) ? THtmlFlexWrapKind::mfwWrap : THtmlFlexWrapKind::mfwNoWrap;
      c.FlexDirection = pick(4) ? THtmlFlexDirectionKind::mfdRow : THtmlFlexDirectionKind::mfdColumn;
      // The number is cast straight to the enum, so the bound given to pick has to match its count
      // of values.
      c.FlexJustify = THtmlFlexJustifyKind(pick(6));
      c.FlexAlignItems = THtmlFlexAlignItemsKind(pick(5));
      c.FlexGap = float(pick(3) * 6);
      static const char *const tracks[] = {"repeat(3, 1fr)", "100px 1fr", "repeat(auto-fill, minmax(80px, 1fr))", "", "auto 2fr 50%"};
      c.GridTemplateColumnsText = QString::fromLatin1(tracks[pick(5)]);
      c.GridAutoFlowDense = pick(4) == 0;
      c.PaddingLeft = float(pick(3) * 4);
      c.PaddingTopPercent = float(pick(3));
      out << c;
      // From here on new blocks are children of this container until it is popped. The container
      // skips the item fields set at the end of the loop.
      open << path;
      continue;
    }
    if (what < 5 && open.size() > 1) {
      open.removeLast();
      continue;
    }
    THtmlLayoutBlock b;
    if (what < 11) {
      QString text;
      // Counts down to and including 0, so a text has 1 to 14 words.
      for (int w = pick(14); w >= 0; --w)
        text += QString::fromLatin1(words[pick(9)]) + u' ';
      b = Paragraph(path, text, float(10 + pick(8)));
      b.Kind = pick(6) ? THtmlLayoutBlockKind::mlbParagraph : THtmlLayoutBlockKind::mlbHeading;
      b.AllowAdjacentParagraphMarginCollapse = pick(2);
      b.LineHeight = float(pick(2) * 20);
      b.MarginTop = float(pick(3) * 8);
      b.MarginBottom = float(pick(3) * 8);
      b.TextIndent = float(pick(3) * 10);
    } else if (what < 13) {
      b = Block(THtmlLayoutBlockKind::mlbImage, path);
      b.MetaWidth = float(pick(300));
      b.MetaHeight = float(pick(200));
    } else if (what < 14) {
      b = Block(pick(2) ? THtmlLayoutBlockKind::mlbButton : THtmlLayoutBlockKind::mlbRule, path);
      b.MetaText = "Jetzt kaufen";
      b.FontSize = 14;
    } else if (what < 17) {
      // Taken once before the rows are added, so the rows of this run share it and a later table
      // gets a different one.
      const QString key = QStringLiteral("t%1").arg(out.size());
      const int rows = 1 + pick(3), cols = 1 + pick(4);
      for (int r = 0; r < rows; ++r) {
        THtmlLayoutBlock row = Block(THtmlLayoutBlockKind::mlbTableRow, parent + QStringLiteral("/table/tr[%1]").arg(out.size()));
        row.TableKey = key;
        row.TableColumnCount = cols;
        row.TableCellSpacing = float(pick(3));
        row.TableBorderCollapse = pick(3) == 0;
        row.TableSectionKind = r == 0 && pick(2) ? THtmlLayoutTableSectionKind::mtsHead : THtmlLayoutTableSectionKind::mtsBody;
        // The list has three entries whatever the column count of 1 to 4, so there can be fewer or
        // more hints than columns.
        if (pick(2))
          row.TableColumnHints = {float(pick(200)), 0, float(pick(100))};
        for (int c = 0; c < cols; ++c) {
          THtmlLayoutCell cell;
          cell.ColumnIndex = c;
          // The comparison adds 0 or 1. Each column still gets its own cell, so a span of 2
          // overlaps the next cell or reaches past the last column.
          cell.ColSpan = 1 + (pick(5) == 0);
          cell.RowSpan = 1 + (pick(6) == 0);
          cell.Text = QString::fromLatin1(words[pick(9)]);
          cell.FontSize = 12;
          cell.PaddingLeft = 4;
          row.CellItems << cell;
        }
        out << row;
      }
      continue;
    } else {
      b = Box(path, float(20 + pick(200)), float(10 + pick(80)));
      if (pick(2))
        b.FloatKind = pick(2) ? THtmlFloatKind::mfLeft : THtmlFloatKind::mfRight;
      else
        b.PositionKind = THtmlPositionKind::mpAbsolute;
      // Set for floats as well as for absolute boxes, so position values also occur on blocks that
      // are not absolute.
      b.HasPositionLeft = pick(2);
      b.PositionLeftPx = float(pick(100));
      b.PositionCenterX = pick(4) == 0;
      b.PositionCenterY = pick(4) == 0;
    }
    // Reached by the single blocks alone, as containers and table rows have already continued. The
    // fields are set whatever the parent is, so flex and grid values also turn up on children of
    // plain containers.
    b.FlexGrow = float(pick(3));
    // A third of the boxes start from a stated basis of 0 (from a value already drawn, so the
    // sequence of documents stays the same).
    b.FlexBasisStated = b.FlexGrow == 2.0f;
    b.FlexShrink = float(pick(2));
    b.FlexOrder = pick(5) == 0 ? -1 : 0;
    b.GridColumnSpan = pick(5) == 0 ? 2 : 0;
    b.GridColumnStart = pick(8) == 0 ? 1 + pick(4) : 0;
    b.MarginLeft = float(pick(3) * 5);
    b.PaddingLeftPercent = float(pick(2) * 5);
    out << b;
  }
  return out;
}

} // namespace kivKernelTest
