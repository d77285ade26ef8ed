// A paragraph split in two (or made longer in place) patches the kernel instead of building it whole:
// the patched kernel must be the whole build's on the blocks after the split, fragment by fragment,
// space by space, with the block table and the content height. The blocks come from real markup laid
// out before and after the split; what the patch declines is counted, so a change that silently stops
// it shows.
#include "kernel_test_util.h"

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"

#include <QRandomGenerator>

using namespace kivHtml;
using namespace kivKernelTest;

namespace {

// A path after a split: the siblings after index AAfter under APrefix stand one place further on.
QString ShiftedPath(const QString &APath, const QString &APrefix, int AAfter)
{
  // Only paths strictly below the prefix can move; the parent itself and everything outside it
  // keep their place.
  if (APath.size() <= APrefix.size() || !APath.startsWith(APrefix))
    return APath;
  const qsizetype open = APath.indexOf(u'[', APrefix.size());
  const qsizetype close = open < 0 ? -1 : APath.indexOf(u']', open);
  const qsizetype slash = APath.indexOf(u'/', APrefix.size());
  // Only the first step below the prefix counts. With the prefix "body/", the path "body/ul/li[2]"
  // has its slash before the bracket, so that index belongs to a deeper level and must not change.
  if (close < 0 || (slash >= 0 && slash < close))
    return APath;
  bool ok = false;
  const int index = QStringView(APath).mid(open + 1, close - open - 1).toInt(&ok);
  // With AAfter 1, "body/p[1]" stays and "body/p[2]/b[0]" becomes "body/p[3]/b[0]". The tag is not
  // looked at, so a table[2] moves just like a p[2].
  if (!ok || index <= AAfter)
    return APath;
  return APath.left(open + 1) + QString::number(index + 1) + APath.mid(close);
}

// Positions are floats that the whole build rounds once from doubles; a moved one is rounded again.
bool Near(float A, float B)
{
  // The spacing of floats at A. Up to 65536 the fixed 0.01 is the larger bound; beyond that two
  // steps are, for instance about 0.016 at 100000, where 0.01 would be little more than one step.
  // NaN and infinite values never compare as near, not even to themselves.
  const float ulp = std::nextafter(std::fabs(A), std::numeric_limits<float>::infinity()) - std::fabs(A);
  return std::fabs(A - B) <= std::max(0.01f, 2 * ulp);
}

bool NearRect(const TRectF &A, const TRectF &B)
{
  return Near(A.Left, B.Left) && Near(A.Top, B.Top) && Near(A.Right, B.Right) && Near(A.Bottom, B.Bottom);
}

// The first difference between two kernels, empty when they agree.
QString KernelDifference(const THtmlLayoutKernel &A, const THtmlLayoutKernel &B)
{
  // The sizes are compared first because the loops below index both kernels with the same i.
  if (A.Fragments.size() != B.Fragments.size())
    return QStringLiteral("fragments %1 / %2").arg(A.Fragments.size()).arg(B.Fragments.size());
  if (A.ConstraintSpaces.size() != B.ConstraintSpaces.size())
    return QStringLiteral("spaces %1 / %2").arg(A.ConstraintSpaces.size()).arg(B.ConstraintSpaces.size());
  // The table holds indexes, not lengths, so it has to match exactly.
  if (A.BlockToFragmentIndexes != B.BlockToFragmentIndexes)
    return QStringLiteral("block table");
  if (!Near(A.EstimatedContentHeight, B.EstimatedContentHeight))
    return QStringLiteral("height %1 / %2").arg(A.EstimatedContentHeight).arg(B.EstimatedContentHeight);
  for (qsizetype i = 0; i < A.Fragments.size(); ++i) {
    const THtmlNgFragment &a = A.Fragments[i], &b = B.Fragments[i];
    // Indexes, paths, kinds and flags must be equal; only lengths and positions go through Near,
    // since a patch moves them by adding an offset.
    const bool same = a.ParentIndex == b.ParentIndex && a.ConstraintSpaceIndex == b.ConstraintSpaceIndex &&
                      a.BlockIndex == b.BlockIndex && a.ChildIndexes == b.ChildIndexes &&
                      a.SourceNodePath == b.SourceNodePath && a.FormattingContextPath == b.FormattingContextPath &&
                      a.Kind == b.Kind && a.FlowKind == b.FlowKind && NearRect(a.Bounds, b.Bounds) &&
                      NearRect(a.BorderBox, b.BorderBox) && NearRect(a.ContentBox, b.ContentBox) &&
                      Near(a.InlineSize, b.InlineSize) && Near(a.BlockSize, b.BlockSize) &&
                      Near(a.FragmentOffsetX, b.FragmentOffsetX) && Near(a.FragmentOffsetY, b.FragmentOffsetY) &&
                      a.IsFormattingContextRoot == b.IsFormattingContextRoot && a.IsOutOfFlow == b.IsOutOfFlow;
    // The message shows only some of the compared fields. If all the printed pairs look equal, the
    // difference lies in another one, such as the content box, the kind or the child list.
    if (!same)
      return QStringLiteral("fragment %1 (%2 / %3): top %4 / %5, bottom %6 / %7, parent %8 / %9, block size %10 / %11")
          .arg(i)
          .arg(a.SourceNodePath, b.SourceNodePath)
          .arg(a.Bounds.Top)
          .arg(b.Bounds.Top)
          .arg(a.Bounds.Bottom)
          .arg(b.Bounds.Bottom)
          .arg(a.ParentIndex)
          .arg(b.ParentIndex)
          .arg(a.BlockSize)
          .arg(b.BlockSize);
  }
  // Reached only when every fragment agrees, so a space reported here is wrong although its
  // fragments are right.
  for (qsizetype i = 0; i < A.ConstraintSpaces.size(); ++i) {
    const THtmlNgConstraintSpace &a = A.ConstraintSpaces[i], &b = B.ConstraintSpaces[i];
    const bool same = a.ParentIndex == b.ParentIndex && a.OwnerBlockIndex == b.OwnerBlockIndex &&
                      a.OwnerFragmentIndex == b.OwnerFragmentIndex && a.Kind == b.Kind &&
                      a.OwnerNodePath == b.OwnerNodePath && a.FormattingContextPath == b.FormattingContextPath &&
                      Near(a.AvailableInlineSize, b.AvailableInlineSize) &&
                      Near(a.AvailableBlockSize, b.AvailableBlockSize) && Near(a.OriginX, b.OriginX) &&
                      Near(a.OriginY, b.OriginY) && a.IsFormattingContextRoot == b.IsFormattingContextRoot;
    if (!same)
      return QStringLiteral("space %1 (%2 / %3): owner %4 / %5, origin %6 / %7, height %8 / %9")
          .arg(i)
          .arg(a.OwnerNodePath, b.OwnerNodePath)
          .arg(a.OwnerFragmentIndex)
          .arg(b.OwnerFragmentIndex)
          .arg(a.OriginY)
          .arg(b.OriginY)
          .arg(a.AvailableBlockSize)
          .arg(b.AvailableBlockSize);
  }
  return QString();
}

// Declined alone does not mean that the plan refused: it is also returned when no split block was
// found, and then AError is set and AReason stays empty.
enum class TSplice { Patched, Declined };

// Lays out ABefore and AAfter (AAfter holds the block ABlock of ABefore as one or two blocks, the rest
// as before with the paths after the split moved on), patches the kernel of ABefore and compares it
// with the whole build on AAfter.
TSplice SpliceAndCompare(const QString &ABefore, const QString &AAfter, const QString &ANeedle, float AWidth,
                         QString &AError, QString &AReason)
{
  const THtmlLayoutBlocks before = BuildHtmlLayout(ABefore, QString(), AWidth, 0);
  const THtmlLayoutBlocks after = BuildHtmlLayout(AAfter, QString(), AWidth, 0);
  // Takes the first block with a run that contains the needle. The needle must therefore lie
  // within one run and must not occur earlier in the document, or the wrong block is replaced.
  int r = -1;
  for (qsizetype b = 0; b < before.size() && r < 0; ++b)
    for (const THtmlLayoutRun &run : before[b].Runs)
      if (run.Text.contains(ANeedle))
        r = int(b);
  // The number of blocks that take the place of block r: 1 when the paragraph only changed in
  // place, 2 when it was split. Any other count means that the two documents differ by more than
  // that.
  const int n = int(after.size() - before.size()) + 1;
  if (r < 0 || n < 1 || n > 2) {
    AError = QStringLiteral("no split block (r %1, n %2)").arg(r).arg(n);
    return TSplice::Declined;
  }
  THtmlLayoutKernel patched, whole;
  BuildHtmlLayoutKernel(before, patched, AWidth);
  BuildHtmlLayoutKernel(after, whole, AWidth);
  const QString path = before[r].SourceNodePath;
  // The parent's path with its slash, and the index of the split element: "body/p[3]" gives
  // "body/" and 3.
  const QString prefix = path.left(path.lastIndexOf(u'/') + 1);
  const int index = path.mid(path.lastIndexOf(u'[') + 1).chopped(1).toInt();
  // Later siblings move only if the second block is an element of its own. When both blocks carry
  // the same path, no sibling was added and the map must leave every path alone.
  const bool shift = n == 2 && after[r + 1].SourceNodePath != path;
  const auto map = [&](const QString &APath) { return shift ? ShiftedPath(APath, prefix, index) : APath; };
  THtmlKernelSplicePlan plan;
  // The plan sees the old kernel, the old blocks and just the n new ones, never the whole new
  // array. On refusal AError stays empty, so callers can tell a refusal from a mismatch.
  if (!PlanHtmlLayoutKernelSplice(patched, before, r, after.mid(r, n), map, plan)) {
    AReason = plan.Reason;
    return TSplice::Declined;
  }
  // The boxes the plan promises are the ones the patch makes.
  THtmlLayoutKernel old = patched;
  // Changes the kernel in place. The copy taken before it is needed because the plan works out its
  // promised boxes from the unpatched kernel.
  ApplyHtmlLayoutKernelSplice(patched, plan, map);
  AError = KernelDifference(patched, whole);
  // Runs over the blocks after the split, so the indexes are the new ones. A box missing on either
  // side counts as an error too, and the first error ends the loop.
  for (qsizetype b = 0; AError.isEmpty() && b < after.size(); ++b) {
    TRectF promised, made, content;
    if (!plan.TryGetBorderBox(old, int32_t(b), promised) || !TryGetKernelFragmentBounds(patched, int(b), made, content) ||
        !NearRect(promised, made))
      AError = QStringLiteral("promised box of block %1").arg(b);
  }
  // Returned even when the comparison failed, so a caller has to check AError as well.
  return TSplice::Patched;
}

QString Body(const QString &AInner) { return QStringLiteral("<html><body>") + AInner + QStringLiteral("</body></html>"); }

// Long enough to be cut in two with text left on both sides, and longer than the 99 characters the
// random test may take from its start.
const QString KLong = QStringLiteral("Guten Tag Frau Berger, anbei die Unterlagen zur Lieferung vom Montag mit allen "
                                     "Positionen und Hinweisen zur Zahlung innerhalb von vierzehn Tagen");

class TLayoutKernelSplice : public TKernelTest {};

// Patched states what the plan is expected to do. A case that starts to be declined fails, and so
// does a declined one that suddenly gets patched.
TEST_F(TLayoutKernelSplice, ASplitEqualsTheWholeBuild)
{
  struct TCase {
    const char *Name;
    QString Before, After;
    const char *Needle;
    bool Patched;
  };
  const QString table = QStringLiteral("<table border=\"1\"><tr><td>Artikel</td><td>Menge</td></tr>"
                                       "<tr><td>Schraube</td><td>12</td></tr></table>");
  // The cases vary what surrounds the split: siblings below, none below, other kinds of blocks, a
  // nested parent. "a longer paragraph in place" keeps the block count, so it runs with one new
  // block and unchanged paths. The flex and float cases are ones the plan must refuse.
  const TCase cases[] = {
      {"first of three paragraphs", Body("<p>" + KLong + "</p><p>Zwei</p><p>Drei</p>"),
       Body("<p>Guten Tag Frau Berger,</p><p>anbei die Unterlagen zur Lieferung vom Montag mit allen Positionen und "
            "Hinweisen zur Zahlung innerhalb von vierzehn Tagen</p><p>Zwei</p><p>Drei</p>"),
       "Guten", true},
      {"the last paragraph", Body("<p>Eins</p><p>" + KLong + "</p>"),
       Body("<p>Eins</p><p>Guten Tag Frau Berger, anbei die Unterlagen</p><p>zur Lieferung vom Montag mit allen "
            "Positionen und Hinweisen zur Zahlung innerhalb von vierzehn Tagen</p>"),
       "Guten", true},
      {"a table and a list below", Body("<p>" + KLong + "</p>" + table + "<ul><li>Punkt eins</li><li>zwei</li></ul><p>Ende</p>"),
       Body("<p>Guten Tag</p><p>Frau Berger, anbei die Unterlagen zur Lieferung vom Montag mit allen Positionen und "
            "Hinweisen zur Zahlung innerhalb von vierzehn Tagen</p>" + table +
            "<ul><li>Punkt eins</li><li>zwei</li></ul><p>Ende</p>"),
       "Guten", true},
      {"a list item, text after the list", Body("<p>Vorher</p><ul><li>" + KLong + "</li><li>Punkt zwei</li></ul><p>Nachher</p>"),
       Body("<p>Vorher</p><ul><li>Guten Tag Frau Berger, anbei</li><li>die Unterlagen zur Lieferung vom Montag "
            "mit allen Positionen und Hinweisen zur Zahlung innerhalb von vierzehn Tagen</li><li>Punkt zwei</li>"
            "</ul><p>Nachher</p>"),
       "Guten", true},
      {"a longer paragraph in place", Body("<p>Eins</p><p>Kurz</p><p>Drei</p>" + table),
       Body("<p>Eins</p><p>Kurz " + KLong + " " + KLong + "</p><p>Drei</p>" + table), "Kurz", true},
      {"a paragraph in a div with padding", Body("<div style=\"padding:12px\"><p>" + KLong + "</p><p>Zwei</p></div><p>Drei</p>"),
       Body("<div style=\"padding:12px\"><p>Guten Tag Frau Berger,</p><p>anbei die Unterlagen zur Lieferung vom "
            "Montag mit allen Positionen und Hinweisen zur Zahlung innerhalb von vierzehn Tagen</p><p>Zwei</p></div>"
            "<p>Drei</p>"),
       "Guten", true},
      {"a paragraph in a flex box (declined)",
       Body("<div style=\"display:flex\"><p>" + KLong + "</p><p>Zwei</p></div>"),
       Body("<div style=\"display:flex\"><p>Guten Tag</p><p>Frau Berger, anbei die Unterlagen zur Lieferung vom Montag "
            "mit allen Positionen und Hinweisen zur Zahlung innerhalb von vierzehn Tagen</p><p>Zwei</p></div>"),
       "Guten", false},
      {"a floated paragraph (declined)", Body("<p style=\"float:left;width:200px\">" + KLong + "</p><p>Zwei</p>"),
       Body("<p style=\"float:left;width:200px\">Guten Tag</p><p style=\"float:left;width:200px\">Frau Berger, anbei die "
            "Unterlagen zur Lieferung vom Montag mit allen Positionen und Hinweisen zur Zahlung innerhalb von vierzehn "
            "Tagen</p><p>Zwei</p>"),
       "Guten", false},
  };
  // At 320 the texts break into more lines than at 900, so the same split changes the height by
  // different amounts.
  for (const TCase &c : cases)
    for (const float width : {320.0f, 900.0f}) {
      QString error, reason;
      const TSplice result = SpliceAndCompare(c.Before, c.After, QString::fromUtf8(c.Needle), width, error, reason);
      // Both checks are needed: a refusal leaves the error empty, so the second alone would pass
      // if nothing were patched any more.
      EXPECT_EQ(result == TSplice::Patched, c.Patched) << c.Name << " at " << width << ": " << reason.toStdString();
      EXPECT_TRUE(error.isEmpty()) << c.Name << " at " << width << ": " << error.toStdString();
    }
}

// Long documents of paragraphs, lists, tables and quotes, split at random paragraphs: every patch
// equals the whole build, and most splits are patched.
TEST_F(TLayoutKernelSplice, RandomSplitsInLongDocuments)
{
  // The fixed seed gives the same documents and splits on every run, so a failure can be repeated
  // by its document and split number.
  QRandomGenerator random(135);
  int patched = 0, declined = 0;
  QMap<QString, int> reasons;
  for (int doc = 0; doc < 6; ++doc) {
    QStringList parts;
    QList<int> paragraphs;
    for (int i = 0; i < 60; ++i) {
      // Six of the ten values make a paragraph, and each other kind gets one, so paragraphs
      // dominate but usually have something else nearby.
      const int kind = int(random.bounded(10));
      if (kind < 6) {
        // Noted before the append, when the size of the list is still the index the new part will
        // get.
        paragraphs << int(parts.size());
        parts << QStringLiteral("<p>Absatz %1: ").arg(i) + KLong.left(20 + int(random.bounded(80))) + QStringLiteral("</p>");
      } else if (kind == 6) {
        parts << QStringLiteral("<ul><li>Punkt %1</li><li>zwei</li></ul>").arg(i);
      } else if (kind == 7) {
        parts << QStringLiteral("<table border=\"1\"><tr><td>Zelle %1</td><td>b</td></tr></table>").arg(i);
      } else if (kind == 8) {
        parts << QStringLiteral("<blockquote><p>Zitat %1</p></blockquote>").arg(i);
      } else {
        parts << QStringLiteral("<h2>Titel %1</h2>").arg(i);
      }
    }
    for (int split = 0; split < 8; ++split) {
      // Only top-level paragraphs are split; the ones inside quotes are not in this list. It must
      // not be empty.
      const int at = paragraphs.at(int(random.bounded(paragraphs.size())));
      const QString p = parts.at(at);
      // Cuts off the 3 characters of the opening tag and the 4 of the closing one.
      const QString text = p.mid(3, p.size() - 7);
      // The first half has at least 10 characters and the second at least 3: the shortest text, 10
      // + 20 = 30 long, gives cuts from 10 to 27. Ten characters reach past the paragraph's
      // number, as in "Absatz 12:", which keeps the first half unique as a needle.
      const int cut = 10 + int(random.bounded(text.size() - 12));
      // Each split starts from a copy of the unsplit document, so the splits do not build on one
      // another.
      QStringList after = parts;
      after[at] = QStringLiteral("<p>") + text.left(cut) + QStringLiteral("</p><p>") + text.mid(cut) + QStringLiteral("</p>");
      QString error, reason;
      const TSplice result =
          SpliceAndCompare(Body(parts.join(QString())), Body(after.join(QString())), text.left(cut), 700, error, reason);
      (result == TSplice::Patched ? patched : declined) += 1;
      // Counted by reason, so the printout tells which rule of the plan turned splits away.
      if (result == TSplice::Declined)
        ++reasons[reason];
      EXPECT_TRUE(error.isEmpty()) << "document " << doc << ", split " << split << ": " << error.toStdString();
    }
  }
  std::printf("kernel splices: %d patched, %d declined\n", patched, declined);
  for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
    std::printf("  declined %s: %d\n", qPrintable(it.key()), it.value());
  // There are 6 x 8 = 48 splits, so at least 37 have to be patched: 36 against 12 would be exactly
  // three to one and fail.
  EXPECT_GT(patched, 3 * declined);
}

} // namespace
