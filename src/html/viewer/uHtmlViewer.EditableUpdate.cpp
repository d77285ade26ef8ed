// Editable incremental updates: after the editor changed its document, the viewport is offered the
// change instead of loading the whole editing HTML again. Typing patches the runs of one block (or
// one table cell) and lets the refresh pipeline relay out that item; Enter lays out the one or two
// new blocks alone and moves every other item. Each path may decline; the editor then loads in full.
//
// The differential check lives here too: a scene after an incremental update must equal, field by
// field, the scene a fresh load of the same HTML gives. Tests run it after every update, and the
// development switch KIV_HTML_VERIFY_INCREMENTAL=1 runs it after each accepted update in the
// program itself and logs what differs.
#include "html/viewer/uHtmlViewer.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <vector>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"

namespace {

using namespace kivHtml;

const QString KEditableUpdateChannel = QStringLiteral("MAILHTML");
// The editor's paragraph mark inside run texts; it has no counterpart in the DOM text.
constexpr char16_t KEditableParagraphMark = 0x2029;
constexpr char16_t KEditableNoBreakSpace = 0x00A0;
// Retained items and kernel fragments count as unchanged within this many units.
constexpr float KEditableGeometryTolerance = 0.5f;
// Space kept below the lowest item, as the full scene build keeps it.
constexpr float KEditableBottomSpace = 8.0f;
// The run cache's cell index for a text found in a block's nested markup rather than in a run.
constexpr int32_t KEditableNestedMarkupCell = -2;

std::atomic<int64_t> GEditableVerifyCount{0};
std::atomic<int64_t> GEditableVerifyFailures{0};

int EditableRunSourceLength(const THtmlLayoutRun &ARun)
{
  int n = 0;
  for (QChar c : ARun.Text)
    if (c.unicode() != KEditableParagraphMark)
      ++n;
  return n;
}

QString EditableCleanText(const QString &AText)
{
  QString r = AText;
  r.remove(QChar(KEditableParagraphMark));
  return r;
}

bool EditableRunInSync(const THtmlLayoutRun &ARun)
{
  return ARun.Kind == THtmlLayoutRunKind::mlrText && EditableRunSourceLength(ARun) == ARun.SourceTextLength;
}

bool EditableCollapsedInOneNode(const THtmlTextSourceRange &R)
{
  return R.StartNodeId != 0 && R.EndNodeId == R.StartNodeId && R.StartTextOffset == R.EndTextOffset;
}

// The runs of a block (ACell -1) or of one of its cells; null for an index out of range.
const THtmlLayoutRuns *EditableRunsOf(const THtmlLayoutBlocks &ABlocks, int ABlock, int ACell)
{
  if (ABlock < 0 || ABlock >= ABlocks.size())
    return nullptr;
  const THtmlLayoutBlock &b = ABlocks.at(ABlock);
  if (ACell < 0)
    return &b.Runs;
  if (ACell >= b.CellItems.size())
    return nullptr;
  return &b.CellItems.at(ACell).Runs;
}

bool EditableIsTableItem(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiTableRow || AItem.Kind == THtmlPaintItemKind::mpiTableGroup;
}

bool EditableItemSpansBlock(const THtmlPaintItem &AItem, int ABlock)
{
  return AItem.SourceBlockIndex >= 0 && ABlock >= AItem.SourceBlockIndex &&
         ABlock <= AItem.SourceBlockIndex + AItem.SourceBlockCount - 1;
}

QString EditableBool(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

bool EditableNear(float A, float B) { return std::fabs(A - B) <= KEditableGeometryTolerance; }

// A block's border box in a kernel (its bounds when the border box is empty), read where it stands:
// a copy of the kernel fragment takes its strings and lists along, and an Enter asks this for
// every block of a long mail.
bool EditableKernelBorderBox(const THtmlLayoutKernel &AKernel, int ABlock, TRectF &ABox)
{
  ABox = TRectF();
  if (ABlock < 0 || ABlock >= AKernel.BlockToFragmentIndexes.size())
    return false;
  const int32_t f = AKernel.BlockToFragmentIndexes.at(ABlock);
  if (f < 0 || f >= AKernel.Fragments.size())
    return false;
  const THtmlNgFragment &F = AKernel.Fragments.at(f);
  ABox = (F.BorderBox.Width() > 0 || F.BorderBox.Height() > 0) ? F.BorderBox : F.Bounds;
  return true;
}

// Replaces ARemove tokens at AAt by AFresh and moves every token after them down by ADy, in the
// list itself: the tokens of a long mail are moved, not copied (a copy of every token and its
// strings was the largest part of an Enter). AIndex stays in step with the list.
void EditableSpliceTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex, qsizetype AAt,
                          qsizetype ARemove, THtmlSelectableTextTokens &&AFresh, float ADy)
{
  SpliceSelectableTokens(ATokens, AIndex, AAt, ARemove, std::move(AFresh), ADy);
}

// A node path's last step split off: "html[0]/body[0]/p[3]" gives the prefix "html[0]/body[0]/"
// and the index 3. False when the path does not end in such a step.
bool EditableSplitLastStep(const QString &APath, QString &APrefix, int &AIndex)
{
  const qsizetype slash = APath.lastIndexOf(u'/');
  const qsizetype open = APath.indexOf(u'[', slash + 1);
  if (slash < 0 || open < 0 || !APath.endsWith(u']'))
    return false;
  bool ok = false;
  AIndex = QStringView(APath).mid(open + 1, APath.size() - open - 2).toInt(&ok);
  APrefix = APath.left(slash + 1);
  return ok;
}

// The layout names a node by the child indexes down to it. After a split, the siblings that follow
// the split element under APrefix stand AShift places further on, and so does everything inside
// them; a path elsewhere is returned as it is.
QString EditableShiftedPath(const QString &APath, const QString &APrefix, int AAfterIndex, int AShift)
{
  if (AShift == 0 || APath.size() <= APrefix.size() || !APath.startsWith(APrefix))
    return APath;
  // Every later block and kernel fragment of a long mail passes here after a split, so the step is
  // read and written by hand: one allocation, no locale-aware number parsing.
  const char16_t *p = reinterpret_cast<const char16_t *>(APath.constData());
  const qsizetype size = APath.size();
  qsizetype open = -1;
  for (qsizetype i = APrefix.size(); i < size; ++i) {
    if (p[i] == u'/')
      return APath;
    if (p[i] == u'[') {
      open = i;
      break;
    }
  }
  if (open < 0)
    return APath;
  qsizetype close = open + 1;
  int64_t index = 0;
  while (close < size && p[close] >= u'0' && p[close] <= u'9' && close - open <= 9) {
    index = index * 10 + (p[close] - u'0');
    ++close;
  }
  // Only a plain decimal step ("p[12]") is a child index; anything else names no shifted node.
  if (close == open + 1 || close >= size || p[close] != u']' || index <= AAfterIndex)
    return APath;
  const int64_t shifted = index + AShift;
  if (shifted < 0 || shifted > std::numeric_limits<int>::max())
    return APath;
  char16_t digits[12];
  int count = 0;
  for (int64_t v = shifted; count == 0 || v > 0; v /= 10)
    digits[count++] = char16_t(u'0' + v % 10);
  QString out(open + 1 + count + (size - close), Qt::Uninitialized);
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  std::copy(p, p + open + 1, o);
  o += open + 1;
  for (int k = count - 1; k >= 0; --k)
    *o++ = digits[k];
  std::copy(p + close, p + size, o);
  return out;
}

// The answers of EditableShiftedPath during one split, by the data of the string asked about; the
// map holds every string it was asked about, so no address is given to another string meanwhile.
struct TEditableShiftedPaths {
  QHash<const QChar *, std::pair<QString, QString>> Map;
  QString LastIn, LastOut;
};

// The fragment of a break with a stand-in block before and/or after its blocks. Laid out alone, the
// fragment's first and last blocks would take the document body's edge margins (and a list's), which
// in the document belong to other blocks; stand-ins keep them inside, as they are in the document.
// Empty when the fragment's shape is not the editor's (body, optionally one list, the blocks) or
// the blocks are items of an ordered list (a stand-in would change their numbers).
QString EditableFragmentWithStandInsImpl(const QString &AFragment, bool ABefore, bool AAfter)
{
  const auto openTagEnd = [&](const QString &ATag, qsizetype AFrom) -> qsizetype {
    const qsizetype at = AFragment.indexOf(QStringLiteral("<") + ATag, AFrom, Qt::CaseInsensitive);
    if (at < 0)
      return -1;
    const QChar next = at + ATag.size() + 1 < AFragment.size() ? AFragment.at(at + ATag.size() + 1) : QChar();
    if (next != u'>' && !next.isSpace())
      return -1;
    const qsizetype close = AFragment.indexOf(u'>', at);
    return close < 0 ? -1 : close + 1;
  };
  qsizetype inner = openTagEnd(QStringLiteral("body"), 0);
  qsizetype innerEnd = AFragment.lastIndexOf(QStringLiteral("</body"), -1, Qt::CaseInsensitive);
  if (inner < 0 || innerEnd < inner)
    return QString();
  QString tag = QStringLiteral("p");
  const QString content = AFragment.mid(inner, innerEnd - inner).trimmed();
  if (content.startsWith(QStringLiteral("<ol"), Qt::CaseInsensitive))
    return QString();
  if (content.startsWith(QStringLiteral("<ul"), Qt::CaseInsensitive)) {
    const qsizetype listStart = openTagEnd(QStringLiteral("ul"), inner);
    const qsizetype listEnd = AFragment.lastIndexOf(QStringLiteral("</ul"), innerEnd, Qt::CaseInsensitive);
    if (listStart < 0 || listEnd < listStart)
      return QString();
    inner = listStart;
    innerEnd = listEnd;
    tag = QStringLiteral("li");
  }
  const QString standIn = QStringLiteral("<%1>.</%1>").arg(tag);
  QString r = AFragment;
  if (AAfter)
    r.insert(innerEnd, standIn);
  if (ABefore)
    r.insert(inner, standIn);
  return r;
}

// Whether the layout builds a node of this text (white space not kept) into a run holding the
// text itself, as many characters long as the node: no character reference, tab, line break or
// doubled blank for it to change, and more than white space (a blank text collapses by rules of
// its own).
bool EditableTextIsItsOwnLayoutRun(const QString &AText, bool APreserveLineBreaks)
{
  const bool shows = std::any_of(AText.begin(), AText.end(), [](QChar c) {
    return !(c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f');
  });
  if (!shows)
    return false;
  if (AText.contains(u'&') && DecodeHtmlCharacterReferences(AText) != AText)
    return false;
  return NormalizeLayoutText(AText, false, APreserveLineBreaks) == AText;
}

// --- text inside nested markup -----------------------------------------------------------------

// The layout writes a text of nested markup right after its source-id marker and escapes every
// "<" in it, so the text runs from the marker to the next "<".
struct TEditableNestedText {
  qsizetype Start = -1;
  qsizetype End = -1;
  int Count = 0;  // occurrences of the marker; a second one ends the search
};

QString EditableNestedMarker(uint64_t ANode)
{
  return QStringLiteral("<!--") + QLatin1String(KLayoutTextSourceIdPrefix) + QString::number(ANode) +
         QStringLiteral("-->");
}

TEditableNestedText EditableFindNestedText(const QString &AHtml, const QString &AMarker)
{
  TEditableNestedText r;
  for (qsizetype at = AHtml.indexOf(AMarker); at >= 0; at = AHtml.indexOf(AMarker, at + AMarker.size())) {
    if (++r.Count > 1)
      return r;
    r.Start = at + AMarker.size();
    const qsizetype end = AHtml.indexOf(u'<', r.Start);
    r.End = end < 0 ? AHtml.size() : end;
  }
  return r;
}

// Whether the place AAt of serialised markup lies inside an element the editor marks as a caret
// placeholder: typing there also takes the marks off, which a patched text would not show.
bool EditableInsidePlaceholder(const QString &AHtml, qsizetype AAt)
{
  struct TOpen {
    QStringView Tag;
    bool Placeholder;
  };
  std::vector<TOpen> open;
  qsizetype at = AHtml.indexOf(u'<');
  while (at >= 0 && at < AAt) {
    if (QStringView(AHtml).mid(at, 4) == u"<!--") {
      const qsizetype close = AHtml.indexOf(QStringLiteral("-->"), at + 4);
      if (close < 0)
        return true;
      at = AHtml.indexOf(u'<', close + 3);
      continue;
    }
    const qsizetype close = AHtml.indexOf(u'>', at);
    if (close < 0)
      return true;
    const bool end = at + 1 < AHtml.size() && AHtml.at(at + 1) == u'/';
    qsizetype nameEnd = at + (end ? 2 : 1);
    while (nameEnd < close && !AHtml.at(nameEnd).isSpace() && AHtml.at(nameEnd) != u'/')
      ++nameEnd;
    const QStringView name = QStringView(AHtml).mid(at + (end ? 2 : 1), nameEnd - at - (end ? 2 : 1));
    if (end) {
      while (!open.empty()) {
        const bool same = open.back().Tag.compare(name, Qt::CaseInsensitive) == 0;
        open.pop_back();
        if (same)
          break;
      }
    } else if (!IsLayoutVoidElement(name.toString()) && AHtml.at(close - 1) != u'/') {
      const QStringView tag = QStringView(AHtml).mid(at, close - at);
      open.push_back({name, tag.contains(QStringLiteral("data-kiv-editor-placeholder"), Qt::CaseInsensitive)});
    }
    at = AHtml.indexOf(u'<', close + 1);
  }
  return std::any_of(open.begin(), open.end(), [](const TOpen &AOpen) { return AOpen.Placeholder; });
}

// The markup holds the text as the editing HTML spells it; the editor's parse reads it so.
QString EditableDecodeNestedText(QStringView ARaw)
{
  QString text = ARaw.toString();
  text.replace(QStringLiteral("&nbsp;"), QString(QChar(KEditableNoBreakSpace)), Qt::CaseInsensitive);
  return DecodeHtmlCharacterReferences(text);
}

// --- the differential comparison -------------------------------------------------------------

// Members of a dump that are not part of the picture: timing, traces, counters of work done, and
// the dirty bookkeeping of a plan that is complete either way.
bool EditableDumpKeySkipped(const std::string &AKey, bool AIgnoreNodeIds)
{
  static const char *const KSkipped[] = {"tableSolverTrace", "dirtyFragments", "dirtyFlags", "lifecyclePhase",
                                         "preloadsQueued", "preloadsCompleted", "htmlLength"};
  for (const char *k : KSkipped)
    if (AKey == k)
      return true;
  if (AKey.size() > 2 && (AKey.compare(AKey.size() - 2, 2, "Ms") == 0 || AKey.compare(AKey.size() - 2, 2, "Us") == 0))
    return true;
  if (AKey.find("Trace") != std::string::npos || AKey.find("trace") != std::string::npos)
    return true;
  if (AKey.rfind("dirty", 0) == 0)
    return true;
  // Nested markup carries the ids of its texts as source-id markers, so its length moves with the
  // ids' digits and a cell's content signature (a hash over that markup) with the ids themselves;
  // VerifyIncrementalAgainstFullLoad compares that markup with the ids taken out.
  if (AIgnoreNodeIds && (AKey.find("NodeId") != std::string::npos || AKey.find("nodeId") != std::string::npos ||
                         (AKey.size() > 4 && AKey.compare(AKey.size() - 4, 4, "Path") == 0) ||
                         AKey == "resumeSignature" || AKey == "contentResumeSignature" || AKey == "nestedHtmlLength"))
    return true;
  return false;
}

// Markup with the numbers of its source-id markers (the text comment and the attribute) taken out.
QString EditableWithoutSourceIds(const QString &AHtml)
{
  static const QString KText = QString::fromLatin1(KLayoutTextSourceIdPrefix);
  static const QString KAttribute = QString::fromUtf16(KLayoutSourceIdAttribute) + QStringLiteral("=\"");
  if (!AHtml.contains(KText) && !AHtml.contains(KAttribute))
    return AHtml;
  QString out;
  out.reserve(AHtml.size());
  qsizetype at = 0;
  while (at < AHtml.size()) {
    const qsizetype text = AHtml.indexOf(KText, at), attribute = AHtml.indexOf(KAttribute, at);
    qsizetype next = -1, length = 0;
    if (text >= 0 && (attribute < 0 || text < attribute))
      next = text, length = KText.size();
    else if (attribute >= 0)
      next = attribute, length = KAttribute.size();
    if (next < 0)
      break;
    qsizetype digits = next + length;
    out.append(QStringView(AHtml).mid(at, digits - at));
    while (digits < AHtml.size() && AHtml.at(digits).isDigit())
      ++digits;
    at = digits;
  }
  out.append(QStringView(AHtml).mid(at));
  return out;
}

// What places and clips the picture beyond the dump: an item's nested content offsets and the
// paint order of its cells and rows, and the clip of its root fragment and the boxes and clips of
// its cell fragments. The fragment lists themselves are left out of the dump comparison while the
// layout was carried forward (their count and order differ), so a clip or cell box left behind by
// a moved item showed nowhere else; here each fragment is found through its item instead.
struct TEditableItemPlanSide {
  const THtmlPaintItems &Items;
  const THtmlLayoutFragments &Fragments;
  const THtmlIntegerList &Roots;
  // Per item, its cell fragments in list order.
  QList<THtmlIntegerList> Cells(qsizetype ACount) const
  {
    QList<THtmlIntegerList> out(ACount);
    for (int32_t f = 0; f < Fragments.size(); ++f) {
      const THtmlLayoutFragment &frag = Fragments.at(f);
      const int32_t item = frag.ItemIndex;
      if (frag.Kind == THtmlLayoutFragmentKind::mlfTableCell && item >= 0 && item < ACount && item < Roots.size() &&
          frag.ParentIndex == Roots.at(item))
        out[item].append(f);
    }
    return out;
  }
  const THtmlLayoutFragment *Root(qsizetype AItem) const
  {
    if (AItem >= Roots.size())
      return nullptr;
    const int32_t r = Roots.at(AItem);
    return r >= 0 && r < Fragments.size() ? &Fragments.at(r) : nullptr;
  }
};

void CompareItemClipsAndCells(const TEditableItemPlanSide &AShown, const TEditableItemPlanSide &AFull,
                              QStringList &ADifferences, int AMaxDifferences = 20)
{
  int found = 0;
  const auto note = [&](const QString &AText) {
    if (++found <= AMaxDifferences)
      ADifferences << AText;
  };
  const auto near = [](float A, float B) { return std::fabs(A - B) <= 0.01f; };
  const auto rectText = [](const TRectF &R) {
    return QString::asprintf("%.2f,%.2f-%.2f,%.2f", double(R.Left), double(R.Top), double(R.Right), double(R.Bottom));
  };
  const auto sameRect = [&](const TRectF &A, const TRectF &B) {
    return near(A.Left, B.Left) && near(A.Top, B.Top) && near(A.Right, B.Right) && near(A.Bottom, B.Bottom);
  };
  const auto compareClip = [&](const QString &APath, const THtmlLayoutFragment &A, const THtmlLayoutFragment &B) {
    if (A.Extra().HasLocalClipRect != B.Extra().HasLocalClipRect || A.Extra().OverflowHidden != B.Extra().OverflowHidden)
      note(QStringLiteral("%1: clip %2/%3 overflow %4/%5").arg(APath).arg(A.Extra().HasLocalClipRect).arg(B.Extra().HasLocalClipRect)
               .arg(A.Extra().OverflowHidden).arg(B.Extra().OverflowHidden));
    else if (A.Extra().HasLocalClipRect && !sameRect(A.Extra().LocalClipRect, B.Extra().LocalClipRect))
      note(QStringLiteral("%1.localClipRect: %2 != %3").arg(APath, rectText(A.Extra().LocalClipRect), rectText(B.Extra().LocalClipRect)));
  };
  const qsizetype n = std::min(AShown.Items.size(), AFull.Items.size());
  const QList<THtmlIntegerList> shownCells = AShown.Cells(n), fullCells = AFull.Cells(n);
  for (qsizetype i = 0; i < n; ++i) {
    const THtmlPaintItem &a = AShown.Items.at(i), &b = AFull.Items.at(i);
    const QString item = QStringLiteral("items[%1]").arg(i);
    if (!near(a.NestedVisualHeight, b.NestedVisualHeight) || !near(a.NestedContentOffsetY, b.NestedContentOffsetY))
      note(QStringLiteral("%1: nested height/offset %2/%3 != %4/%5").arg(item).arg(a.NestedVisualHeight)
               .arg(a.NestedContentOffsetY).arg(b.NestedVisualHeight).arg(b.NestedContentOffsetY));
    if (a.CellPaintOrder != b.CellPaintOrder || a.TableRowPaintOrder != b.TableRowPaintOrder)
      note(QStringLiteral("%1: cell or row paint order differs").arg(item));
    const THtmlLayoutFragment *ra = AShown.Root(i), *rb = AFull.Root(i);
    if (!ra || !rb) {
      if (ra != rb)
        note(QStringLiteral("%1: root fragment %2/%3").arg(item).arg(bool(ra)).arg(bool(rb)));
      continue;
    }
    compareClip(item + QStringLiteral(".rootFragment"), *ra, *rb);
    const THtmlIntegerList &ca = shownCells.at(i), &cb = fullCells.at(i);
    if (ca.size() != cb.size()) {
      note(QStringLiteral("%1: cell fragments %2 != %3").arg(item).arg(ca.size()).arg(cb.size()));
      continue;
    }
    for (qsizetype c = 0; c < ca.size(); ++c) {
      const THtmlLayoutFragment &fa = AShown.Fragments.at(ca.at(c)), &fb = AFull.Fragments.at(cb.at(c));
      const QString path = QStringLiteral("%1.cellFragments[%2]").arg(item).arg(c);
      if (!sameRect(fa.Bounds, fb.Bounds))
        note(QStringLiteral("%1.bounds: %2 != %3").arg(path, rectText(fa.Bounds), rectText(fb.Bounds)));
      compareClip(path, fa, fb);
    }
  }
  if (found > AMaxDifferences)
    ADifferences << QStringLiteral("... %1 clip and cell differences in all").arg(found);
}

// The nested markup of items and cells, compared with the source ids taken out (the dump holds
// only its length).
void CompareNestedMarkupWithoutIds(const THtmlPaintItems &AShown, const THtmlPaintItems &AFull, QStringList &ADifferences)
{
  const auto compare = [&](const QString &APath, const QString &A, const QString &B) {
    if (A.size() == B.size() && A == B)
      return;
    const QString a = EditableWithoutSourceIds(A), b = EditableWithoutSourceIds(B);
    if (a == b)
      return;
    // Where they part, with some markup around it: the length alone does not say what differs.
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a.at(at) == b.at(at))
      ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 40);
    ADifferences << QStringLiteral("%1: nested markup differs beyond its source ids at %2: \"%3\" != \"%4\"")
                        .arg(APath)
                        .arg(at)
                        .arg(a.mid(from, at - from + 40), b.mid(from, at - from + 40));
  };
  const qsizetype n = std::min(AShown.size(), AFull.size());
  for (qsizetype i = 0; i < n; ++i) {
    const THtmlPaintItem &a = AShown.at(i), &b = AFull.at(i);
    compare(QStringLiteral("items[%1].nestedHtml").arg(i), a.NestedHtml, b.NestedHtml);
    const qsizetype cells = std::min(a.CellItems.size(), b.CellItems.size());
    for (qsizetype c = 0; c < cells; ++c) {
      compare(QStringLiteral("items[%1].cellItems[%2].nestedHtml").arg(i).arg(c), a.CellItems.at(c).NestedHtml,
              b.CellItems.at(c).NestedHtml);
      compare(QStringLiteral("items[%1].cellItems[%2].contentHtml").arg(i).arg(c), a.CellItems.at(c).ContentHtml,
              b.CellItems.at(c).ContentHtml);
    }
  }
}

// Members left out while the shown layout was carried forward by a partial relayout or a
// structural update instead of built whole. Such an update keeps the layout kernel's line boxes
// as they were estimated (a fresh build estimates them anew from the new text, and a grown kernel
// holds an extra partial-line box), unions tree-node and layout-object bounds with their children,
// takes a root fragment's bounds from its visible content, syncs text fragments to the root alone
// and writes no resume signatures during an editing update (the next partial relayout then declines
// on the signature and builds whole). None of it is painted: the picture comes from the items,
// chunks and layers, which stay compared field by field; of chunks, layers, stacking contexts and
// property nodes only the indexes into the fragment list and the fragment tree, which shift with
// the fragment count, are left out (their rectangles, clips and matrices stay compared).
bool EditableCarriedLayoutKeySkipped(const std::string &AKey)
{
  return AKey == "fragmentIndexes" || AKey == "resumeSignature" || AKey == "fragmentIndex" ||
         AKey == "clipFragmentIndexes" || AKey == "ownerFragmentIndex" || AKey == "ownerFragmentTreeNodeIndex" ||
         AKey == "fragmentTreeNodeIndex";
}

bool EditableCarriedLayoutListSkipped(const char *AList)
{
  const std::string k(AList);
  return k.rfind("layoutKernel", 0) == 0 || k == "layoutFragments" || k == "layoutObjects" ||
         k == "fragmentTreeNodes";
}

struct TEditableDumpComparer {
  double Tolerance = 0.01;
  bool IgnoreNodeIds = false;
  bool LayoutCarried = false;
  int MaxDifferences = 20;
  int Found = 0;
  QStringList Differences;

  void Note(const std::string &APath, const TJson &A, const TJson &B)
  {
    ++Found;
    if (Differences.size() < MaxDifferences)
      Differences << QString::fromStdString(APath + ": " + A.dump().substr(0, 160) + " != " + B.dump().substr(0, 160));
  }

  void Compare(const std::string &APath, const TJson &A, const TJson &B)
  {
    if (A.is_number() && B.is_number()) {
      const double a = A.get<double>(), b = B.get<double>();
      if (!(std::fabs(a - b) <= Tolerance))
        Note(APath, A, B);
      return;
    }
    if (A.type() != B.type()) {
      Note(APath, A, B);
      return;
    }
    if (A.is_object()) {
      for (auto it = A.begin(); it != A.end(); ++it) {
        if (EditableDumpKeySkipped(it.key(), IgnoreNodeIds) ||
            (LayoutCarried && EditableCarriedLayoutKeySkipped(it.key())))
          continue;
        const auto other = B.find(it.key());
        if (other == B.end())
          Note(APath + "." + it.key(), it.value(), TJson());
        else
          Compare(APath + "." + it.key(), it.value(), *other);
      }
      for (auto it = B.begin(); it != B.end(); ++it)
        if (!EditableDumpKeySkipped(it.key(), IgnoreNodeIds) &&
            !(LayoutCarried && EditableCarriedLayoutKeySkipped(it.key())) && A.find(it.key()) == A.end())
          Note(APath + "." + it.key(), TJson(), it.value());
      return;
    }
    if (A.is_array()) {
      if (A.size() != B.size())
        Note(APath + ".length", TJson(A.size()), TJson(B.size()));
      const size_t n = std::min(A.size(), B.size());
      for (size_t i = 0; i < n; ++i)
        Compare(APath + "[" + std::to_string(i) + "]", A.at(i), B.at(i));
      return;
    }
    if (A != B)
      Note(APath, A, B);
  }
};

} // namespace

namespace kivHtml {

// ---------------------------------------------------------------------------------------------
// The differential check

QStringList THtmlViewerViewport::CompareIncrementalSceneDumps(const TJson &AIncremental, const TJson &AFull,
                                                              double ATolerance, bool AIgnoreNodeIds,
                                                              int AMaxDifferences, bool ALayoutCarried)
{
  static const char *const KCompared[] = {"contentHeight",
                                          "items",
                                          "layoutKernelConstraintSpaces",
                                          "layoutKernelFragments",
                                          "layoutKernelBlockToFragment",
                                          "layoutKernelRootFragmentIndex",
                                          "layoutKernelEstimatedContentHeight",
                                          "layoutFragments",
                                          "layoutObjects",
                                          "fragmentTreeNodes",
                                          "paintChunks",
                                          "clipNodes",
                                          "effectNodes",
                                          "transformNodes",
                                          "paintLayers",
                                          "stackingContexts",
                                          "textProbes",
                                          "imageProbes"};
  TEditableDumpComparer comparer;
  comparer.Tolerance = ATolerance;
  comparer.IgnoreNodeIds = AIgnoreNodeIds;
  comparer.LayoutCarried = ALayoutCarried;
  comparer.MaxDifferences = std::max(AMaxDifferences, 1);
  if (!AIncremental.is_object() || !AFull.is_object()) {
    comparer.Note("dump", AIncremental, AFull);
    return comparer.Differences;
  }
  for (const char *key : KCompared) {
    if (ALayoutCarried && EditableCarriedLayoutListSkipped(key))
      continue;
    const auto a = AIncremental.find(key);
    const auto b = AFull.find(key);
    const bool hasA = a != AIncremental.end(), hasB = b != AFull.end();
    if (!hasA && !hasB)
      continue;
    if (hasA != hasB) {
      comparer.Note(key, hasA ? *a : TJson(), hasB ? *b : TJson());
      continue;
    }
    comparer.Compare(key, *a, *b);
  }
  if (comparer.Found > comparer.Differences.size())
    comparer.Differences << QStringLiteral("... %1 differences in all").arg(comparer.Found);
  return comparer.Differences;
}

QStringList THtmlViewerViewport::VerifyIncrementalAgainstFullLoad(const QString &AHtml, bool AIgnoreNodeIds)
{
  // A hidden viewport of the same size and switches: nothing of this one is shared but the
  // process-wide caches, which hold only what full loads built (a patched scene is never stored).
  auto reference = std::make_unique<THtmlViewerViewport>(nullptr);
  reference->FPadding = FPadding;
  reference->resize(AlignedSize());
  reference->SetEditable(FEditable);
  reference->SetAllowRemoteImages(FAllowRemoteImages);
  reference->SetCaptureSnapshotMode(FCaptureSnapshotMode);
  reference->SetSuspendAsyncRefresh(true);
  // Shown, so that its geometry is laid out as this one's, but never on the screen.
  reference->setAttribute(Qt::WA_DontShowOnScreen);
  reference->show();
  reference->LoadHtml(AHtml);
  const TJson full = reference->BuildSceneDumpJson();
  QStringList differences =
      CompareIncrementalSceneDumps(BuildSceneDumpJson(), full, 0.01, AIgnoreNodeIds, 20, FLayoutCarriedForward);
  // The dump holds only the markup's length; the markup itself is compared too, with the ids
  // taken out when they may differ.
  CompareNestedMarkupWithoutIds(FItems, reference->FItems, differences);
  CompareItemClipsAndCells({FItems, FLayoutFragments, FItemRootFragmentIndexes},
                           {reference->FItems, reference->FLayoutFragments, reference->FItemRootFragmentIndexes},
                           differences);
  reference.reset();
  return differences;
}

bool THtmlViewerViewport::IncrementalVerificationEnabled()
{
  static const bool enabled = qEnvironmentVariableIntValue("KIV_HTML_VERIFY_INCREMENTAL") == 1;
  return enabled;
}

int64_t THtmlViewerViewport::IncrementalVerificationCount() { return GEditableVerifyCount.load(); }

int64_t THtmlViewerViewport::IncrementalVerificationFailureCount() { return GEditableVerifyFailures.load(); }

void THtmlViewerViewport::CountIncrementalVerification(bool AFailed)
{
  ++GEditableVerifyCount;
  if (AFailed)
    ++GEditableVerifyFailures;
}

void THtmlViewerViewport::VerifyAcceptedIncrementalUpdate(const QString &AWhat, bool AIgnoreNodeIds)
{
  if (!IncrementalVerificationEnabled())
    return;
  // Without the editor's serialised text there is nothing to load for comparison.
  if (FEditableHtmlDeferred) {
    MailComponentLog(KEditableUpdateChannel, QStringLiteral("incremental-verify %1 skipped snapshot=deferred").arg(AWhat));
    return;
  }
  ++GEditableVerifyCount;
  const QStringList differences = VerifyIncrementalAgainstFullLoad(FHtml, AIgnoreNodeIds);
  if (differences.isEmpty())
    return;
  ++GEditableVerifyFailures;
  MailComponentLog(KEditableUpdateChannel, QStringLiteral("incremental-verify %1 differs from the full load (%2):")
                                               .arg(AWhat)
                                               .arg(differences.size()));
  for (const QString &d : differences)
    MailComponentLog(KEditableUpdateChannel, QStringLiteral("incremental-verify   ") + d);
}

// ---------------------------------------------------------------------------------------------
// Shared pieces

QString THtmlViewerViewport::FragmentWithStandIns(const QString &AFragment, bool ABefore, bool AAfter)
{
  return EditableFragmentWithStandInsImpl(AFragment, ABefore, AAfter);
}

THtmlLayoutBlocks THtmlViewerViewport::LayoutFragmentInPlace(const QString &AFragment, bool ABefore, bool AAfter,
                                                             bool &AOk) const
{
  AOk = false;
  const QString wrapped = ABefore || AAfter ? FragmentWithStandIns(AFragment, ABefore, AAfter) : AFragment;
  if (wrapped.isEmpty())
    return {};
  // Outside the shared layout cache (see the text replacement): each break's fragment is new.
  THtmlLayoutBlocks blocks = BuildHtmlLayout(wrapped, QString(), 0, GetDocumentViewportWidth());
  const auto isStandIn = [](const THtmlLayoutBlock &ABlock) {
    return ABlock.Runs.size() == 1 && ABlock.Runs.first().Text == QStringLiteral(".");
  };
  if (AAfter) {
    if (blocks.isEmpty() || !isStandIn(blocks.last()))
      return {};
    blocks.removeLast();
  }
  if (ABefore) {
    if (blocks.isEmpty() || !isStandIn(blocks.first()))
      return {};
    blocks.removeFirst();
  }
  AOk = true;
  return blocks;
}

void THtmlViewerViewport::ReleasePreEditScene()
{
  // The plan's signatures still owed are made from a copy of the items kept until then, which
  // holds the same token lists: they are made now (the values a later read would make).
  SignPlanFragments();
  if (FSceneEntry) {
    if (THtmlDocumentSceneCache *cache = DocumentSceneCache())
      cache->RemoveUnshared(FSceneEntry);
    FSceneEntry.reset();
  }
}

void THtmlViewerViewport::DetachEditableScene()
{
  // The item and kernel arrays were taken from a scene cache entry by sharing; patching them in
  // place must not reach that entry, which other viewers may be showing. The entry is the scene of
  // the text before the edit: when no other viewer holds it, it leaves the cache, and the arrays
  // are then this viewer's alone, so neither they nor the token lists of the items an edit moves
  // are copied (each moved item's tokens were copied on its first move, the whole scene again over
  // the first keys).
  if (!FEditableSceneDetached)
    ReleasePreEditScene();
  FItems.detach();
  FLayoutKernel.Fragments.detach();
  FLayoutKernel.ConstraintSpaces.detach();
  // First detach after a load: what was learnt of the placeholders named the document before.
  if (!FEditableSceneDetached)
    FEditablePlaceholderColors.clear();
  FEditableSceneDetached = true;
}

bool THtmlViewerViewport::LayoutRunsEqual(const THtmlLayoutRun &A, const THtmlLayoutRun &B)
{
  return A.Kind == B.Kind && A.Text == B.Text && A.IsStructuralBreak == B.IsStructuralBreak &&
         A.IsTabStop == B.IsTabStop && A.IsEditorPlaceholder == B.IsEditorPlaceholder;
}

bool THtmlViewerViewport::LayoutCellsEqual(const THtmlLayoutCell &A, const THtmlLayoutCell &B)
{
  if (A.Text != B.Text || A.ContentHtml != B.ContentHtml || A.NestedHtml != B.NestedHtml || A.ImageUrl != B.ImageUrl ||
      A.Runs.size() != B.Runs.size())
    return false;
  for (qsizetype i = 0; i < A.Runs.size(); ++i)
    if (!LayoutRunsEqual(A.Runs.at(i), B.Runs.at(i)))
      return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Typing, deleting and overwriting inside the runs of one block or cell

bool THtmlViewerViewport::TryApplyEditableTextReplacement(const THtmlTextSourceRange &ARange,
                                                          const QString &AReplacement, const QString &AUpdatedHtml,
                                                          bool ANormalizeLeadingSplitSpace)
{
  // 1.
  if (ARange.StartNodeId == 0 || ARange.EndNodeId == 0 || ARange.StartTextOffset < 0 || ARange.EndTextOffset < 0)
    return false;
  if (FBlocks.isEmpty() || FItems.isEmpty() || FLayoutFragments.isEmpty())
    return false;
  QElapsedTimer lap;
  lap.start();
  const bool oneNode = ARange.StartNodeId == ARange.EndNodeId;
  const bool collapsed = EditableCollapsedInOneNode(ARange);
  // Nothing replaced by nothing changes no run: when the editor still reports an edit, its model
  // changed the document elsewhere (it may tidy a node the caret stood in), which no patch here
  // can show.
  if (collapsed && AReplacement.isEmpty())
    return false;

  // 2. The run of the last edit first; otherwise every run of every block and cell.
  int startBlock = -1, startCell = -1, startRun = -1, endBlock = -1, endCell = -1, endRun = -1;
  int startCount = 0, endCount = 0;
  if (oneNode && ARange.StartNodeId == FEditableTextCachedNodeId &&
      FEditableTextCachedCellIndex == KEditableNestedMarkupCell) {
    if (FEditableTextCachedBlockIndex >= 0 && FEditableTextCachedBlockIndex < FBlocks.size() &&
        EditableFindNestedText(FBlocks.at(FEditableTextCachedBlockIndex).NestedHtml,
                               EditableNestedMarker(ARange.StartNodeId))
                .Count == 1)
      return TryApplyEditableNestedTextReplacement(ARange, AReplacement, AUpdatedHtml, ANormalizeLeadingSplitSpace,
                                                   FEditableTextCachedBlockIndex, lap);
    FEditableTextCachedNodeId = 0;
  }
  if (oneNode && ARange.StartNodeId == FEditableTextCachedNodeId) {
    const THtmlLayoutRuns *runs = EditableRunsOf(FBlocks, FEditableTextCachedBlockIndex, FEditableTextCachedCellIndex);
    if (runs && FEditableTextCachedRunIndex >= 0 && FEditableTextCachedRunIndex < runs->size() &&
        runs->at(FEditableTextCachedRunIndex).SourceNodeId == ARange.StartNodeId) {
      startBlock = endBlock = FEditableTextCachedBlockIndex;
      startCell = endCell = FEditableTextCachedCellIndex;
      startRun = endRun = FEditableTextCachedRunIndex;
      startCount = endCount = 1;
    }
  }
  if (startCount == 0) {
    const auto scanRuns = [&](const THtmlLayoutRuns &ARuns, int ABlock, int ACell) {
      for (qsizetype r = 0; r < ARuns.size(); ++r) {
        const uint64_t id = ARuns.at(r).SourceNodeId;
        if (id == ARange.StartNodeId) {
          ++startCount;
          startBlock = ABlock, startCell = ACell, startRun = int(r);
        }
        if (id == ARange.EndNodeId) {
          ++endCount;
          endBlock = ABlock, endCell = ACell, endRun = int(r);
        }
      }
    };
    for (qsizetype b = 0; b < FBlocks.size(); ++b) {
      const THtmlLayoutBlock &block = FBlocks.at(b);
      scanRuns(block.Runs, int(b), -1);
      for (qsizetype c = 0; c < block.CellItems.size(); ++c)
        scanRuns(block.CellItems.at(c).Runs, int(b), int(c));
    }
  }
  // 3. A text no run carries may live in the nested markup of a quote or other container.
  if (startCount == 0 && endCount == 0 && oneNode)
    return TryApplyEditableNestedTextReplacement(ARange, AReplacement, AUpdatedHtml, ANormalizeLeadingSplitSpace, -1,
                                                 lap);
  if (startCount != 1 || endCount != 1 || startBlock != endBlock || startCell != endCell || endRun < startRun)
    return false;
  if (oneNode) {
    FEditableTextCachedNodeId = ARange.StartNodeId;
    FEditableTextCachedBlockIndex = startBlock;
    FEditableTextCachedCellIndex = startCell;
    FEditableTextCachedRunIndex = startRun;
  }
  const int block = startBlock, cell = startCell;
  // A cell that carries its content as HTML too would keep the old HTML beside the patched runs.
  if (cell >= 0 && (!FBlocks.at(block).CellItems.at(cell).ContentHtml.isEmpty() ||
                    !FBlocks.at(block).CellItems.at(cell).NestedHtml.isEmpty()))
    return false;
  const THtmlLayoutRuns &runs = *EditableRunsOf(FBlocks, block, cell);
  const THtmlLayoutRun &sRun = runs.at(startRun);
  const THtmlLayoutRun &eRun = runs.at(endRun);
  const bool sameRun = startRun == endRun;

  // 4.
  const auto spans = [](const THtmlLayoutRun &ARun, int AOffset) {
    return EditableRunInSync(ARun) && ARun.SourceTextOffset <= AOffset &&
           AOffset <= ARun.SourceTextOffset + ARun.SourceTextLength;
  };
  if (!spans(sRun, ARange.StartTextOffset) || !spans(eRun, ARange.EndTextOffset))
    return false;
  if (sameRun && ARange.EndTextOffset < ARange.StartTextOffset)
    return false;
  for (int r = startRun + 1; r < endRun; ++r) {
    const THtmlLayoutRun &mid = runs.at(r);
    if (mid.SourceNodeId == 0 || !EditableRunInSync(mid))
      return false;
  }

  // 5. Exactly one item shows the block.
  int itemIndex = -1, itemMatches = 0;
  for (qsizetype i = 0; i < FItems.size(); ++i) {
    const THtmlPaintItem &it = FItems.at(i);
    const bool match = cell < 0 ? (it.SourceBlockIndex == block && it.SourceBlockCount == 1)
                                : (EditableIsTableItem(it) && EditableItemSpansBlock(it, block));
    if (match) {
      ++itemMatches;
      itemIndex = int(i);
    }
  }
  if (itemMatches != 1)
    return false;
  const int rootFragment = itemIndex < FItemRootFragmentIndexes.size() ? FItemRootFragmentIndexes.at(itemIndex) : -1;
  if (rootFragment < 0 || rootFragment >= FLayoutFragments.size())
    return false;
  const qint64 scanMs = lap.elapsed();
  lap.restart();

  // 6. The new texts.
  const bool placeholder = sRun.IsEditorPlaceholder && sameRun && collapsed && !AReplacement.isEmpty();
  int startPos, endPos;
  if (placeholder) {
    startPos = 0;
    endPos = int(sRun.Text.size());
  } else {
    startPos = ARange.StartTextOffset - sRun.SourceTextOffset;
    endPos = ARange.EndTextOffset - (sameRun ? sRun.SourceTextOffset : eRun.SourceTextOffset);
  }
  // Typed text takes the colour of the placeholder's parent, which may be an inline element (a
  // break at the end of coloured text carries the colour into the new paragraph); the block's or
  // cell's colour would paint it wrongly. Only a placeholder whose parent's colour is known is
  // replaced here.
  TAlphaColor placeholderColor = 0;
  if (placeholder) {
    const auto known = FEditableSceneDetached ? FEditablePlaceholderColors.constFind(sRun.SourceNodeId)
                                              : FEditablePlaceholderColors.constEnd();
    if (known == FEditablePlaceholderColors.constEnd())
      return false;
    placeholderColor = known.value();
  }
  // Source offsets count no paragraph marks; a mark before the edited place would shift them.
  if (startPos < 0 || startPos > sRun.Text.size() || endPos < 0 || endPos > eRun.Text.size() ||
      (sameRun && endPos < startPos))
    return false;
  if (!placeholder && (sRun.Text.left(startPos).contains(QChar(KEditableParagraphMark)) ||
                       eRun.Text.left(endPos).contains(QChar(KEditableParagraphMark))))
    return false;
  QString startText, tailText;
  if (sameRun) {
    QString text;
    if (startPos == endPos && startPos == sRun.Text.size())
      text = sRun.Text + AReplacement;
    else
      text = sRun.Text.left(startPos) + AReplacement + sRun.Text.mid(endPos);
    if (ANormalizeLeadingSplitSpace && startPos == 0 && endPos == 0 && !AReplacement.isEmpty() &&
        text.size() > AReplacement.size() && text.at(AReplacement.size()).unicode() == KEditableNoBreakSpace)
      text[AReplacement.size()] = QChar(u' ');
    startText = text;
    tailText = text;
  } else {
    startText = sRun.Text.left(startPos) + AReplacement;
    tailText = eRun.Text.mid(endPos);
  }
  // A run shows its node's text through the node's text-transform, and so must the patch: the
  // transforms map letter for letter and decide a letter's case from the character before it
  // alone, so the transform of the shown (already transformed) text around the edit with the
  // typed text is what a fresh layout shows of the node's new text.
  if (sRun.TextTransform != THtmlTextTransformKind::mttNone)
    startText = ApplyHtmlTextTransform(startText, sRun.TextTransform);
  if (eRun.TextTransform != THtmlTextTransformKind::mttNone)
    tailText = ApplyHtmlTextTransform(tailText, eRun.TextTransform);
  // 7. Line breaks are the structural commands' business.
  if (AReplacement.contains(QChar(u'\n')) || AReplacement.contains(QChar(u'\r')))
    return false;
  // White space: the layout collapses, strips and keeps spaces by rules of its own (and the editor
  // turns spaces into kept ones by its own), so a patched run could hold other spaces than a fresh
  // layout gives.
  if (!sRun.PreserveWhitespace) {
    const auto blank = [](QChar c) { return c == u' ' || c.unicode() == KEditableNoBreakSpace || c == u'\t' || c == u'\f'; };
    const auto anyBlank = [&](const QString &AText) {
      return std::any_of(AText.begin(), AText.end(), blank);
    };
    if (sameRun && !placeholder) {
      // Inside one run the layout's own rule decides: it builds a node's text into one run of the
      // same length only when the text is its own normal form (no doubled blank, no tab, line break
      // or character reference) and shows more than white space. A patched text of that form is the
      // run a fresh layout builds; how blanks at the run's ends collapse against the neighbouring
      // runs is decided when the tokens are laid out, which the relayout does alike. So typed
      // blanks (a word and its space) take this road too.
      if (!startText.isEmpty() && !EditableTextIsItsOwnLayoutRun(startText, sRun.PreserveLineBreaks))
        return false;
      // A text of nothing but white space after text ending in a blank is dropped by the layout (a
      // blank there collapses into nothing) and gets a run " " otherwise. When the edit changes
      // whether the run ends in a blank, a following blank run would go, or a dropped one come back.
      const auto collapsible = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
      const bool blankBefore = !sRun.Text.isEmpty() && collapsible(sRun.Text.back());
      const bool blankAfter = !startText.isEmpty() && collapsible(startText.back());
      if (blankBefore != blankAfter && endRun + 1 < runs.size()) {
        const THtmlLayoutRun &next = runs.at(endRun + 1);
        const bool nextBlank = next.Kind == THtmlLayoutRunKind::mlrText && !next.IsStructuralBreak &&
                               !next.IsTabStop && std::all_of(next.Text.begin(), next.Text.end(), collapsible);
        // Ending in a blank now: a blank run after it would collapse. No longer ending in one: a
        // blank text the layout dropped after it (no run shows it) would come back.
        if (blankAfter ? nextBlank : true)
          return false;
      }
    } else {
      // Across runs (or replacing a placeholder) the neighbours' blanks are not seen: typed,
      // deleted or newly neighbouring white space goes the full road.
      if (anyBlank(AReplacement))
        return false;
      if (placeholder ? false : (anyBlank(sRun.Text.mid(startPos)) || anyBlank(eRun.Text.left(endPos))))
        return false;
      for (int r = startRun + 1; r < endRun; ++r)
        if (anyBlank(runs.at(r).Text))
          return false;
      const QString joined = sameRun ? startText : startText + tailText;
      const int editEnd = startPos + int(AReplacement.size());
      const bool blankBefore = startPos > 0 && startPos - 1 < joined.size() && blank(joined.at(startPos - 1));
      const bool blankAfter = editEnd < joined.size() && blank(joined.at(editEnd));
      if (AReplacement.isEmpty() && blankBefore && blankAfter)
        return false;
      if (!joined.isEmpty() && (blank(joined.front()) || blank(joined.back())))
        return false;
      if (!eRun.Text.isEmpty() && blank(eRun.Text.back()) && endRun + 1 < runs.size())
        return false;
    }
  }

  // A deletion across runs that empties the first node of a line (the block's first, or the first
  // right after a line break): the editor keeps that line with a placeholder of its own in the
  // emptied node's place, which no run here holds (the patch showed the line without it).
  if (!sameRun && startText.isEmpty() && (startRun == 0 || runs.at(startRun - 1).IsStructuralBreak))
    return false;

  // 8.
  const bool emptied = startText.isEmpty() && tailText.isEmpty();
  if (emptied) {
    if (AUpdatedHtml.isEmpty())
      return false;
    // Laid out outside the shared layout cache, as every layout an edit asks for: the text is new
    // with each key, so a cached copy would never be asked for again and only crowd out the
    // layouts of the mails shown (a whole document's layout a key).
    const THtmlLayoutBlocks fresh = BuildHtmlLayout(AUpdatedHtml, QString(), 0, GetDocumentViewportWidth());
    if (fresh.size() != FBlocks.size())
      return false;
    for (qsizetype b = 0; b < fresh.size(); ++b)
      if (fresh.at(b).Kind != FBlocks.at(b).Kind)
        return false;
    FBlocks = fresh;
    FBlocks.detach();
    DetachEditableScene();
    // The blocks are the fresh layout's now, numbered as its parse numbers them.
    FEditablePlaceholderColors.clear();
  } else {
    if (!FEditableSceneDetached) {
      FBlocks.detach();
      DetachEditableScene();
    }
    // Copied before the references above go stale through the writes below.
    const QString startRunText = startText;
    THtmlLayoutBlock &target = FBlocks[block];
    THtmlLayoutRuns &targetRuns = cell < 0 ? target.Runs : target.CellItems[cell].Runs;
    THtmlLayoutRun &s = targetRuns[startRun];
    s.Text = startRunText;
    s.SourceTextLength = EditableRunSourceLength(s);
    if (placeholder) {
      s.IsEditorPlaceholder = false;
      s.FontColor = placeholderColor;
      FEditablePlaceholderColors.remove(s.SourceNodeId);
    }
    for (int r = startRun + 1; r < endRun; ++r) {
      targetRuns[r].Text.clear();
      targetRuns[r].SourceTextLength = 0;
    }
    if (!sameRun) {
      THtmlLayoutRun &e = targetRuns[endRun];
      e.Text = tailText;
      e.SourceTextLength = EditableRunSourceLength(e);
    }
    if (cell >= 0) {
      THtmlLayoutCell &c = target.CellItems[cell];
      QString joined;
      for (const THtmlLayoutRun &r : std::as_const(c.Runs))
        joined += r.Text;
      c.Text = joined;
      if (cell < target.Cells.size())
        target.Cells[cell] = joined;
    }
  }

  return FinishEditableTextReplacement(emptied ? -1 : itemIndex, emptied || placeholder, ARange, AReplacement,
                                       AUpdatedHtml, scanMs, lap);
}

// Steps 9 to 12 of a text replacement, once the blocks hold the new text: the HTML, the refresh of
// the edited item (AItemIndex -1: of every item) and the trace.
bool THtmlViewerViewport::FinishEditableTextReplacement(int AItemIndex, bool AAuthoritative,
                                                        const THtmlTextSourceRange &ARange,
                                                        const QString &AReplacement, const QString &AUpdatedHtml,
                                                        qint64 AScanMs, QElapsedTimer &ALap)
{
  // 9.
  if (!AUpdatedHtml.isEmpty()) {
    FHtml = AUpdatedHtml;
    FEditableHtmlDeferred = false;
  } else {
    FEditableHtmlDeferred = true;
  }
  ++FDocumentGeneration;
  ++FImageSceneWarmGeneration;
  const qint64 prepareMs = ALap.elapsed();
  ALap.restart();

  // 10. and 11. The four fields hold only for the refresh started here, also when it raises.
  {
    struct TEditableFieldsReset {
      THtmlViewerViewport *V;
      ~TEditableFieldsReset()
      {
        V->FEditableTextUpdateActive = false;
        V->FEditableAuthoritativeBlockUpdateActive = false;
        V->FEditableTextRange = THtmlTextSourceRange();
        V->FEditableTextReplacement.clear();
      }
    } fieldsReset{this};
    FEditableTextUpdateActive = true;
    FEditableAuthoritativeBlockUpdateActive = AAuthoritative;
    FEditableTextRange = ARange;
    FEditableTextReplacement = AReplacement;
    SyncFragmentDirtyFlags();
    const THtmlDocumentDirtyFlags edited{THtmlDocumentDirtyFlag::hddfLayout, THtmlDocumentDirtyFlag::hddfPrePaint,
                                         THtmlDocumentDirtyFlag::hddfPaint};
    const auto markRoot = [&](int AItem) {
      const int f = AItem < FItemRootFragmentIndexes.size() ? FItemRootFragmentIndexes.at(AItem) : -1;
      if (f >= 0 && f < FDirtyFragmentFlags.size()) {
        FDirtyFragmentFlags[f].Bits = uint8_t(FDirtyFragmentFlags.at(f).Bits | edited.Bits);
        NoteFragmentDirtyMark(f);
      }
    };
    if (AItemIndex < 0) {
      for (qsizetype i = 0; i < FItems.size(); ++i)
        markRoot(int(i));
    } else {
      markRoot(AItemIndex);
    }
    MarkDocumentDirty(edited);
    FLastLoadTrace.clear();
    RunDocumentLifecycle(false);
  }
  const qint64 lifecycleMs = ALap.elapsed();

  // 12.
  FLastLoadTrace = QStringLiteral("editable-text scan=%1ms prepare=%2ms lifecycle=%3ms partial=%4 snapshot=%5 %6")
                       .arg(AScanMs)
                       .arg(prepareMs)
                       .arg(lifecycleMs)
                       .arg(EditableBool(FLastLayoutUsedPartialUpdate))
                       .arg(AUpdatedHtml.isEmpty() ? QStringLiteral("deferred") : QStringLiteral("current"))
                       .arg(FLastLoadTrace.trimmed());
  VerifyAcceptedIncrementalUpdate(QStringLiteral("editable-text"), FEditableLiveNodeIds);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Typing inside nested markup: a quote (or another container the layout keeps as markup of its
// own) is one item whose texts have no runs. The text is patched in the block's markup at its
// source-id marker, spelt as the editor writes an edited text, and the item is laid out again.

bool THtmlViewerViewport::TryApplyEditableNestedTextReplacement(const THtmlTextSourceRange &ARange,
                                                                const QString &AReplacement,
                                                                const QString &AUpdatedHtml,
                                                                bool ANormalizeLeadingSplitSpace, int ABlock,
                                                                QElapsedTimer &ALap)
{
  const uint64_t node = ARange.StartNodeId;
  if (node == 0 || ARange.EndNodeId != node || ARange.EndTextOffset < ARange.StartTextOffset)
    return false;
  if (AReplacement.contains(QChar(u'\n')) || AReplacement.contains(QChar(u'\r')))
    return false;
  const QString marker = EditableNestedMarker(node);

  // The one place of the marker in all nested markup (a copy in a cell would keep the old text).
  int block = ABlock;
  TEditableNestedText found;
  if (block >= 0 && block < FBlocks.size()) {
    found = EditableFindNestedText(FBlocks.at(block).NestedHtml, marker);
  } else {
    block = -1;
    int count = 0;
    for (qsizetype b = 0; b < FBlocks.size() && count <= 1; ++b) {
      const THtmlLayoutBlock &candidate = FBlocks.at(b);
      if (!candidate.NestedHtml.isEmpty()) {
        const TEditableNestedText here = EditableFindNestedText(candidate.NestedHtml, marker);
        count += here.Count;
        if (here.Count > 0) {
          block = int(b);
          found = here;
        }
      }
      for (const THtmlLayoutCell &cell : candidate.CellItems)
        count += int(cell.NestedHtml.contains(marker)) + int(cell.ContentHtml.contains(marker));
    }
    if (count != 1)
      return false;
  }
  if (block < 0 || found.Count != 1)
    return false;
  const THtmlLayoutBlock &source = FBlocks.at(block);
  if (EditableInsidePlaceholder(source.NestedHtml, found.Start))
    return false;

  // Exactly one item shows the block, as one container.
  int itemIndex = -1, itemMatches = 0;
  for (qsizetype i = 0; i < FItems.size(); ++i) {
    const THtmlPaintItem &it = FItems.at(i);
    if (it.SourceBlockIndex == block && it.SourceBlockCount == 1) {
      ++itemMatches;
      itemIndex = int(i);
    }
  }
  if (itemMatches != 1 || FItems.at(itemIndex).Kind != THtmlPaintItemKind::mpiContainer ||
      FItems.at(itemIndex).NestedHtml.isEmpty())
    return false;
  const int rootFragment = itemIndex < FItemRootFragmentIndexes.size() ? FItemRootFragmentIndexes.at(itemIndex) : -1;
  if (rootFragment < 0 || rootFragment >= FLayoutFragments.size())
    return false;
  FEditableTextCachedNodeId = node;
  FEditableTextCachedBlockIndex = block;
  FEditableTextCachedCellIndex = KEditableNestedMarkupCell;
  FEditableTextCachedRunIndex = -1;
  const qint64 scanMs = ALap.elapsed();
  ALap.restart();

  // The new text, spelt as the editor spells an edited text.
  const QString old = EditableDecodeNestedText(QStringView(source.NestedHtml).mid(found.Start, found.End - found.Start));
  const int start = ARange.StartTextOffset, end = ARange.EndTextOffset;
  if (start < 0 || end > old.size())
    return false;
  // A blank text may be an editor placeholder (a lone no-break space), whose typing also takes the
  // editor's marks off its elements; and the layout may have kept it only as collapsed space.
  if (old.trimmed().isEmpty())
    return false;
  QString text = old.left(start) + AReplacement + old.mid(end);
  if (ANormalizeLeadingSplitSpace) {
    const qsizetype after = start + AReplacement.size();
    if (AReplacement.isEmpty() || after >= text.size() || text.at(after).unicode() != KEditableNoBreakSpace)
      return false;
    text[after] = QChar(u' ');
  }
  // A text left blank may be dropped by the layout's parse, and its marker with it.
  if (text.trimmed().isEmpty())
    return false;
  QString spelt;
  spelt.reserve(text.size() + 16);
  AppendEscapedText(spelt, text, false);

  if (!FEditableSceneDetached) {
    FBlocks.detach();
    DetachEditableScene();
  }
  FBlocks[block].NestedHtml.replace(found.Start, found.End - found.Start, spelt);
  return FinishEditableTextReplacement(itemIndex, false, ARange, AReplacement, AUpdatedHtml, scanMs, ALap);
}

// ---------------------------------------------------------------------------------------------
// Paragraph and line breaks

bool THtmlViewerViewport::TryApplyEditableStructuralUpdate(const THtmlTextSourceRange &ARange,
                                                           const THtmlTextSourceRange &ACaretRange,
                                                           const QString &AUpdatedHtml)
{
  return ApplyEditableStructuralChange(ARange, ACaretRange, AUpdatedHtml, AUpdatedHtml, false);
}

bool THtmlViewerViewport::TryApplyEditableStructuralFragment(const THtmlTextSourceRange &ARange,
                                                             const THtmlTextSourceRange &ACaretRange,
                                                             const QString &AUpdatedHtml,
                                                             const QString &AFragmentHtml)
{
  return ApplyEditableStructuralChange(ARange, ACaretRange, AUpdatedHtml, AFragmentHtml, true);
}

bool THtmlViewerViewport::RebindItemToBlock(const THtmlLayoutBlock &AOldBlock, const THtmlLayoutBlock &ANewBlock,
                                            int ANewIndex, THtmlPaintItem &AItem) const
{
  if (AOldBlock.Runs.size() != ANewBlock.Runs.size())
    return false;
  if (!AItem.CellItems.isEmpty() || !AItem.Cells.isEmpty() || !AItem.CellRects.isEmpty() ||
      !AItem.TableRowRects.isEmpty())
    return false;
  for (qsizetype r = 0; r < AOldBlock.Runs.size(); ++r) {
    const THtmlLayoutRun &o = AOldBlock.Runs.at(r), &n = ANewBlock.Runs.at(r);
    if (o.Kind != n.Kind || o.Text != n.Text || o.SourceTextOffset != n.SourceTextOffset ||
        o.SourceTextLength != n.SourceTextLength)
      return false;
    // The item's tokens carry their run's link, font and colours: a run that kept its text but not
    // its style (Enter before an editor placeholder in a link leaves the placeholder beside an empty
    // link) is laid out anew. Only the node may differ.
    THtmlLayoutRun alike = o;
    alike.SourceNodeId = n.SourceNodeId;
    if (!(alike == n))
      return false;
  }
  // The node at the same run position in the new block.
  const auto mapped = [&](uint64_t AOld, uint64_t &ANew) {
    for (qsizetype r = 0; r < AOldBlock.Runs.size(); ++r)
      if (AOldBlock.Runs.at(r).SourceNodeId == AOld) {
        ANew = ANewBlock.Runs.at(r).SourceNodeId;
        return ANew != 0;
      }
    return false;
  };
  THtmlTextLayoutTokens tokens = AItem.TextTokens;  // a copy: the old item may share its array
  for (THtmlTextLayoutToken &t : tokens) {
    if (t.SourceNodeId == 0)
      continue;
    uint64_t id = 0;
    if (!mapped(t.SourceNodeId, id))
      return false;
    t.SourceNodeId = id;
  }
  uint64_t itemNode = AItem.SourceNodeId;
  if (itemNode != 0 && !mapped(AItem.SourceNodeId, itemNode))
    return false;
  AItem.TextTokens = std::move(tokens);
  AItem.SourceNodeId = itemNode;
  AItem.SourceBlockIndex = ANewIndex;
  return true;
}

void THtmlViewerViewport::AdoptFragmentBlockPaths(THtmlLayoutBlocks &ANewBlocks, int ABlockIndex,
                                                  const THtmlTextSourceRange &ACaretRange) const
{
  if (ANewBlocks.isEmpty() || ABlockIndex < 0 || ABlockIndex >= FBlocks.size())
    return;
  const THtmlLayoutBlock &old = FBlocks.at(ABlockIndex);
  const auto adopt = [&](THtmlLayoutBlock &ABlock, const QString &ASourcePath) {
    const QString ownSource = ABlock.SourceNodePath, ownParent = ABlock.ParentNodePath;
    ABlock.SourceNodePath = ASourcePath;
    ABlock.ParentNodePath = old.ParentNodePath;
    if (ABlock.FormattingContextPath.compare(ownSource, Qt::CaseInsensitive) == 0)
      ABlock.FormattingContextPath = ABlock.SourceNodePath;
    else if (ABlock.FormattingContextPath.compare(ownParent, Qt::CaseInsensitive) == 0)
      ABlock.FormattingContextPath = ABlock.ParentNodePath;
  };
  adopt(ANewBlocks[0], old.SourceNodePath);
  for (qsizetype i = 1; i < ANewBlocks.size(); ++i) {
    QString path = old.ParentNodePath;
    if (!path.isEmpty())
      path += u'/';
    path += QStringLiteral("block[kiv-editor-%1]").arg(ACaretRange.StartNodeId);
    adopt(ANewBlocks[i], path);
  }
}

bool THtmlViewerViewport::SpliceSelectionAfterSplit(int ABlockIndex, const THtmlTextSourceRange &ARange,
                                                    const THtmlTextSourceRange &ACaretRange,
                                                    const THtmlLayoutKernel &AOldKernel,
                                                    const std::function<bool(int, TRectF &)> &ANewBox,
                                                    const THtmlPaintItems &ANewItems, float ASceneShiftY)
{
  const int r = ABlockIndex;
  // The item of the second new block (items and blocks need not pair one to one: a table is one
  // item for all its rows).
  qsizetype second = -1;
  for (qsizetype i = 0; i < ANewItems.size() && second < 0; ++i)
    if (ANewItems.at(i).SourceBlockIndex == r + 1 && ANewItems.at(i).SourceBlockCount == 1)
      second = i;
  if (!FSelectionTokensValid || second < 0 || ANewItems.at(second).TextTokens.isEmpty())
    return false;
  // After the last token of the split node.
  const qsizetype lastOfNode = FSelectionTokenIndex.LastTokenOf(FSelectionTokens, ARange.StartNodeId);
  if (lastOfNode < 0)
    return false;
  const int insertAt = int(lastOfNode) + 1;
  // The tokens of the new item, as the full collection would give them.
  THtmlSelectableTextTokens fresh;
  {
    THtmlPaintItems single;
    single << ANewItems.at(second);
    const THtmlPaintItems saved = FItems;
    FItems = single;
    CollectSelectionTokens(fresh);
    FItems = saved;
  }
  if (fresh.isEmpty())
    return false;
  for (const THtmlSelectableTextToken &t : std::as_const(fresh))
    if (t.SourceNodeId != ACaretRange.StartNodeId)
      return false;
  // Blocks before the split stay in place; every block after it moves by one common shift.
  float shiftX = 0, shiftY = 0;
  bool shiftKnown = false;
  for (qsizetype j = 0; j < FBlocks.size(); ++j) {
    if (j == r)
      continue;
    TRectF oldBox, newBox;
    if (!EditableKernelBorderBox(AOldKernel, int(j), oldBox) || !ANewBox(int(j < r ? j : j + 1), newBox))
      return false;
    if (j < r) {
      if (!EditableNear(oldBox.Left, newBox.Left) || !EditableNear(oldBox.Top, newBox.Top))
        return false;
      continue;
    }
    const float dx = newBox.Left - oldBox.Left, dy = newBox.Top - oldBox.Top;
    if (!shiftKnown) {
      shiftX = dx, shiftY = dy, shiftKnown = true;
    } else if (!EditableNear(dx, shiftX) || !EditableNear(dy, shiftY)) {
      return false;
    }
  }
  // The items below moved as the scene's flow moved them, which is where their tokens now lie.
  ReleaseTokenMemoSource();
  EditableSpliceTokens(FSelectionTokens, FSelectionTokenIndex, insertAt, 0, std::move(fresh), ASceneShiftY);
  FSelectionTokensValid = true;
  return true;
}

bool THtmlViewerViewport::ApplyEditableStructuralChange(const THtmlTextSourceRange &ARange,
                                                        const THtmlTextSourceRange &ACaretRange,
                                                        const QString &AUpdatedHtml, const QString &ALayoutHtml,
                                                        bool AFragmentMode)
{
  // 1. Inside a table cell the table's rows are swapped instead.
  if (AFragmentMode && TryApplyEditableTableStructure(ARange, ACaretRange, AUpdatedHtml, ALayoutHtml))
    return true;
  // 2.
  if (!FEditable || !EditableCollapsedInOneNode(ARange) || ACaretRange.StartNodeId == 0 || ALayoutHtml.isEmpty())
    return false;
  if (!AFragmentMode && AUpdatedHtml.isEmpty())
    return false;
  // The document's own style sheet would not apply to the blocks laid out here (a fragment is laid
  // out alone), so the new blocks could look other than in a full load.
  if (!FEmbeddedStylesText.isEmpty())
    return false;
  if (FBlocks.isEmpty() || FItems.isEmpty())
    return false;
  // The items must take the blocks in order, each a run of them: one block for most, all rows of a
  // table for a table item. A table outside the edit then moves as one piece; any other pairing
  // (items sorted out of block order, a block shown by two items) is not what the moves below
  // assume.
  std::vector<int> itemOfBlock(size_t(FBlocks.size()), -1);
  {
    int next = 0;
    for (qsizetype i = 0; i < FItems.size(); ++i) {
      const THtmlPaintItem &it = FItems.at(i);
      if (it.SourceBlockIndex != next || it.SourceBlockCount < 1 || next + it.SourceBlockCount > FBlocks.size())
        return false;
      if (it.SourceBlockCount > 1 && !EditableIsTableItem(it))
        return false;
      for (int b = next; b < next + it.SourceBlockCount; ++b)
        itemOfBlock[size_t(b)] = int(i);
      next += it.SourceBlockCount;
    }
    if (next != FBlocks.size())
      return false;
  }

  // 3. The edited block.
  int r = -1;
  if (FEditableTextCachedCellIndex < 0 && FEditableTextCachedNodeId == ARange.StartNodeId) {
    const THtmlLayoutRuns *runs = EditableRunsOf(FBlocks, FEditableTextCachedBlockIndex, -1);
    if (runs && FEditableTextCachedRunIndex >= 0 && FEditableTextCachedRunIndex < runs->size() &&
        runs->at(FEditableTextCachedRunIndex).SourceNodeId == ARange.StartNodeId)
      r = FEditableTextCachedBlockIndex;
  }
  if (r < 0) {
    int matches = 0;
    for (qsizetype b = 0; b < FBlocks.size(); ++b)
      for (const THtmlLayoutRun &run : FBlocks.at(b).Runs)
        if (run.SourceNodeId == ARange.StartNodeId) {
          ++matches;
          r = int(b);
        }
    if (matches != 1)
      return false;
  }
  const int e = itemOfBlock[size_t(r)];
  {
    const THtmlPaintItem &item = FItems.at(e);
    const THtmlLayoutBlock &block = FBlocks.at(r);
    if (item.Kind != THtmlPaintItemKind::mpiText || item.SourceBlockIndex != r || item.SourceBlockCount != 1)
      return false;
    if (block.FloatKind != THtmlFloatKind::mfNone || IsAbsolutelyPositionedBlock(block) || !block.NestedHtml.isEmpty() ||
        !block.CellItems.isEmpty())
      return false;
  }

  // 4. The new blocks.
  QElapsedTimer lap, sinceLayout;
  lap.start();
  sinceLayout.start();
  const float width = GetDocumentViewportWidth();
  THtmlLayoutBlocks laidOut;
  if (AFragmentMode) {
    bool ok = false;
    laidOut = LayoutFragmentInPlace(ALayoutHtml, r > 0, r + 1 < FBlocks.size(), ok);
    if (!ok)
      return false;
  } else {
    laidOut = BuildHtmlLayout(ALayoutHtml, QString(), 0, width);
  }
  // The colours under the fragment's placeholders: the fragment laid out once more with the
  // placeholders' own transparent colour taken out, run for run the same blocks otherwise.
  const auto placeholderColorsOf = [&](const THtmlLayoutBlocks &ABlocks, bool ABefore, bool AAfter) {
    QHash<uint64_t, TAlphaColor> colors;
    static const QString KMarked = QStringLiteral("data-kiv-editor-placeholder=\"1\" style=\"color:transparent\"");
    bool any = false;
    for (const THtmlLayoutBlock &b : ABlocks)
      for (const THtmlLayoutRun &run : b.Runs)
        any = any || run.IsEditorPlaceholder;
    if (!any || !ALayoutHtml.contains(KMarked))
      return colors;
    bool ok = false;
    const THtmlLayoutBlocks shown = LayoutFragmentInPlace(
        QString(ALayoutHtml).replace(KMarked, QStringLiteral("data-kiv-editor-placeholder=\"1\"")), ABefore, AAfter, ok);
    if (!ok || shown.size() != ABlocks.size())
      return colors;
    for (qsizetype b = 0; b < ABlocks.size(); ++b) {
      const THtmlLayoutRuns &runs = ABlocks.at(b).Runs, &other = shown.at(b).Runs;
      if (runs.size() != other.size())
        return QHash<uint64_t, TAlphaColor>();
      for (qsizetype i = 0; i < runs.size(); ++i)
        if (runs.at(i).IsEditorPlaceholder && runs.at(i).SourceNodeId != 0 && other.at(i).IsEditorPlaceholder &&
            other.at(i).SourceNodeId == runs.at(i).SourceNodeId && other.at(i).Text == runs.at(i).Text)
          colors.insert(runs.at(i).SourceNodeId, other.at(i).FontColor);
    }
    return colors;
  };
  THtmlLayoutBlocks merged;
  QHash<uint64_t, TAlphaColor> placeholderColors;
  int delta = 0;
  THtmlKernelSplicePlan splice;
  bool kernelPlanned = false;
  // The kernel the split is measured against: the one kept, or (below) one built whole from the
  // same blocks where the kept one carries the estimates of earlier typing.
  THtmlLayoutKernel rebuiltOld;
  const THtmlLayoutKernel *oldKernel = &FLayoutKernel;
  qint64 kernelPlanMs = 0;
  std::function<QString(const QString &)> mapPath;
  // Where the paths of the blocks after the edit move (pathShift -1: not known).
  QString splitPrefix;
  int splitIndex = 0, pathShift = 0;
  if (AFragmentMode) {
    if (laidOut.size() < 1 || laidOut.size() > 2)
      return false;
    // A break splits one block into siblings. A second block nested in the first (a link that holds
    // a line break is a block of its own inside its paragraph) would be placed here as the edited
    // block's sibling, where a full load places it inside that block.
    for (qsizetype b = 1; b < laidOut.size(); ++b)
      if (laidOut.at(b).ParentNodePath.compare(laidOut.at(0).ParentNodePath, Qt::CaseInsensitive) != 0)
        return false;
    // A break moves text, it adds none: the fragment's blocks must hold the text of block r, or they
    // stand for other blocks (the editor may send the block before the caret's).
    const auto visibleText = [](const THtmlLayoutRuns &ARuns) {
      QString t;
      for (const THtmlLayoutRun &run : ARuns)
        if (!run.IsEditorPlaceholder)
          for (QChar c : run.Text)
            if (!c.isSpace() && c.unicode() != KEditableParagraphMark)
              t += c;
      return t;
    };
    QString fragmentText;
    for (const THtmlLayoutBlock &b : std::as_const(laidOut))
      fragmentText += visibleText(b.Runs);
    if (fragmentText != visibleText(FBlocks.at(r).Runs))
      return false;
    const int levelShift = FBlocks.at(r).Level - laidOut.at(0).Level;
    if (levelShift != 0)
      for (THtmlLayoutBlock &b : laidOut)
        b.Level += levelShift;
    // How many nodes the split put after the split element: as far as the fragment's second block
    // stands from its first. The blocks after the edit are named by paths that count them.
    if (laidOut.size() == 2) {
      QString firstPrefix, secondPrefix, ownPrefix;
      int firstIndex = 0, secondIndex = 0;
      if (EditableSplitLastStep(laidOut.at(0).SourceNodePath, firstPrefix, firstIndex) &&
          EditableSplitLastStep(laidOut.at(1).SourceNodePath, secondPrefix, secondIndex) &&
          firstPrefix == secondPrefix && secondIndex > firstIndex &&
          EditableSplitLastStep(FBlocks.at(r).SourceNodePath, ownPrefix, splitIndex)) {
        splitPrefix = ownPrefix;
        pathShift = secondIndex - firstIndex;
      } else {
        pathShift = -1;
      }
    }
    AdoptFragmentBlockPaths(laidOut, r, ACaretRange);
    placeholderColors = placeholderColorsOf(laidOut, r > 0, r + 1 < FBlocks.size());
    delta = int(laidOut.size()) - 1;
    if (pathShift < 0) {
      // A table after the edit is known by its path: with the shift not known, its key would name
      // another table.
      for (qsizetype b = r + 1; b < FBlocks.size(); ++b)
        if (!FBlocks.at(b).TableKey.isEmpty())
          return false;
    }
    // The kernel is patched where the split leaves the rest to move (the blocks themselves are then
    // changed in place when the update is taken); otherwise the merged blocks are built below and
    // the kernel with them.
    lap.restart();
    if (pathShift > 0) {
      // One path string is held by a block, its kernel fragments (line boxes) and their spaces:
      // each string is renamed once and every holder takes the one answer, shared.
      auto paths = std::make_shared<TEditableShiftedPaths>();
      paths->Map.reserve(2 * (FBlocks.size() - r));
      mapPath = [splitPrefix, splitIndex, pathShift, done = std::move(paths)](const QString &APath) {
        if (APath.size() <= splitPrefix.size())
          return APath;
        // The line boxes of a block follow each other with its one string.
        if (APath.constData() == done->LastIn.constData() && APath.size() == done->LastIn.size())
          return done->LastOut;
        // A string its one holder asks about (a line box's own path) is asked once: kept here, it
        // would only be hashed, held and let go again.
        if (APath.isDetached())
          return EditableShiftedPath(APath, splitPrefix, splitIndex, pathShift);
        const auto it = done->Map.constFind(APath.constData());
        if (it != done->Map.cend() && it->first.size() == APath.size()) {
          done->LastIn = it->first;
          done->LastOut = it->second;
          return it->second;
        }
        QString out = EditableShiftedPath(APath, splitPrefix, splitIndex, pathShift);
        done->Map.insert(APath.constData(), {APath, out});
        done->LastIn = APath;
        done->LastOut = out;
        return out;
      };
    }

    kernelPlanned = PlanHtmlLayoutKernelSplice(FLayoutKernel, FBlocks, r, laidOut, mapPath, splice);
    // Typing that made a paragraph taller grew the kept kernel by a line box of the item's measured
    // growth, appended at the kernel's end (the splice cannot take such a block apart), and the
    // kernel's own estimate of that line may differ from it. Against a kernel built whole for the
    // split, those estimates read as blocks that changed size or place, and the Enter loaded in
    // full; so a carried kernel is built whole from the same blocks first, and the split is spliced
    // into (or compared with) that one.
    if (!kernelPlanned && FLayoutCarriedForward) {
      BuildHtmlLayoutKernel(FBlocks, rebuiltOld, width);
      oldKernel = &rebuiltOld;
      kernelPlanned = PlanHtmlLayoutKernelSplice(rebuiltOld, FBlocks, r, laidOut, mapPath, splice);
    }
    kernelPlanMs = lap.elapsed();
  }
  if (AFragmentMode && !kernelPlanned) {
    merged.reserve(FBlocks.size() + delta);
    merged << FBlocks.mid(0, r) << laidOut << FBlocks.mid(r + 1);
    if (pathShift > 0) {
      for (qsizetype b = r + laidOut.size(); b < merged.size(); ++b) {
        THtmlLayoutBlock &m = merged[b];
        if (!m.SourceNodePath.startsWith(splitPrefix) && !m.ParentNodePath.startsWith(splitPrefix) &&
            !m.TableKey.startsWith(splitPrefix))
          continue;
        m.SourceNodePath = EditableShiftedPath(m.SourceNodePath, splitPrefix, splitIndex, pathShift);
        m.ParentNodePath = EditableShiftedPath(m.ParentNodePath, splitPrefix, splitIndex, pathShift);
        m.FormattingContextPath = EditableShiftedPath(m.FormattingContextPath, splitPrefix, splitIndex, pathShift);
        m.TableKey = EditableShiftedPath(m.TableKey, splitPrefix, splitIndex, pathShift);
      }
    }
  } else if (!AFragmentMode) {
    merged = laidOut;
    delta = int(merged.size()) - int(FBlocks.size());
  }
  // The blocks after the split, wherever they are held.
  const auto newBlock = [&](int ANew) -> const THtmlLayoutBlock & {
    if (!kernelPlanned)
      return merged.at(ANew);
    return ANew < r ? FBlocks.at(ANew) : ANew <= r + delta ? laidOut.at(ANew - r) : FBlocks.at(ANew - delta);
  };
  const qint64 fragmentLayoutMs = lap.elapsed();

  // 5. Only the edited block may have become two; every other block keeps its kind (the blocks
  // around a patched kernel are the ones held).
  if (delta < 0 || delta > 1 || (!kernelPlanned && r + delta >= merged.size()))
    return false;
  for (qsizetype i = 0; !kernelPlanned && i < FBlocks.size(); ++i) {
    if (i == r)
      continue;
    const qsizetype n = i < r ? i : i + delta;
    if (merged.at(n).Kind != FBlocks.at(i).Kind)
      return false;
  }
  if (newBlock(r).Kind != FBlocks.at(r).Kind || (delta == 1 && newBlock(r + 1).Kind != FBlocks.at(r).Kind))
    return false;

  // 6. A split at the end of the run keeps the selection tokens, spliced below.
  bool retainTokens = false;
  if (AFragmentMode && delta == 1 && FSelectionTokensValid)
    for (const THtmlLayoutRun &run : FBlocks.at(r).Runs)
      if (run.SourceNodeId == ARange.StartNodeId &&
          (run.SourceTextOffset + run.SourceTextLength == ARange.StartTextOffset ||
           (run.IsEditorPlaceholder && ARange.StartTextOffset == 0)))
        retainTokens = true;

  // 7.
  lap.restart();
  THtmlLayoutKernel kernel;
  if (!kernelPlanned)
    BuildHtmlLayoutKernel(merged, kernel, width);
  const qint64 kernelMs = lap.elapsed() + kernelPlanMs;

  // The scene stacks blocks by its own flow: each block starts below the item before it, with the
  // collapsed margin between them (the kernel's gap between the two border boxes). Item heights of
  // the scene and box heights of the kernel need not agree, so positions follow the scene's items,
  // and only the gaps and left edges come from the kernel.
  const auto kernelBox = [](const THtmlLayoutKernel &AKernel, int ABlock, TRectF &ABox) {
    return EditableKernelBorderBox(AKernel, ABlock, ABox);
  };
  // A block's box after the split, from the patch's plan or the kernel built anew.
  const auto newBox = [&](int ABlock, TRectF &ABox) {
    return kernelPlanned ? splice.TryGetBorderBox(*oldKernel, ABlock, ABox) : kernelBox(kernel, ABlock, ABox);
  };
  TRectF oldEditedBox;
  if (!kernelBox(*oldKernel, r, oldEditedBox))
    return false;
  const TRectF oldEditedRect = FItems.at(e).Rect;
  const float sceneDx = oldEditedRect.Left - oldEditedBox.Left;
  const float sceneWidth = oldEditedRect.Width();
  // Items are numbered as the blocks, less the rows a table item takes beyond its first; the
  // edited block's item is e, its new items e .. e + delta.
  THtmlPaintItems edited;
  edited.resize(delta + 1);

  // 9. The edited block(s) are laid out alone (before the others: those below move by where the
  // last edited item ends).
  lap.restart();
  float nextTop = oldEditedRect.Top;
  {
    THtmlSceneContextScope scope;
    scope.SetActiveViewer(this);
    scope.SetEmbeddedStylesText(FEmbeddedStylesText);
    scope.SetDocumentViewportWidth(width);
    for (int h = 0; h <= delta; ++h) {
      const int n = r + h;
      TRectF box;
      if (!newBox(n, box))
        return false;
      if (h > 0) {
        TRectF above;
        if (!newBox(n - 1, above))
          return false;
        nextTop = edited.at(h - 1).Rect.Bottom + (box.Top - above.Bottom);
      }
      if (h == 0 && AFragmentMode) {
        THtmlPaintItem reused = FItems.at(e);
        if (RebindItemToBlock(FBlocks.at(r), newBlock(n), n, reused) && EditableNear(oldEditedBox.Width(), box.Width()) &&
            EditableNear(oldEditedBox.Height(), box.Height())) {
          ShiftRetainedItem(reused, box.Left - oldEditedBox.Left, 0);
          reused.SourceBlockIndex = n;
          reused.SourceBlockCount = 1;
          reused.PaintOrder = e;
          edited[0] = std::move(reused);
          continue;
        }
      }
      THtmlPaintItem item;
      LayoutBlockTextItems(newBlock(n), THtmlTextFlowExclusions(), item, std::max(sceneWidth, 1.0f), nextTop,
                           box.Left + sceneDx);
      if (item.Kind != THtmlPaintItemKind::mpiText || item.TextTokens.isEmpty())
        return false;
      item.SourceBlockIndex = n;
      item.SourceBlockCount = 1;
      item.PaintOrder = e + h;
      edited[h] = std::move(item);
    }
  }
  const qint64 editedMs = lap.elapsed();

  // 8. Every other item is reused: those above stay, those below move by one common shift.
  const THtmlPaintItem oldEdited = FItems.at(e);
  const int32_t oldItemCount = int32_t(FItems.size());
  lap.restart();
  float belowDy = 0;
  if (e + 1 < FItems.size()) {
    TRectF lastEdited, firstBelow;
    if (!newBox(r + delta, lastEdited) || !newBox(r + delta + 1, firstBelow))
      return false;
    // The items below follow the last edited block in the flow; a block inside it (the list nested
    // in a list item that Enter split off) stands below that item's own lines, which neither its
    // item nor its box tells: the full road places it.
    if (newBlock(r + delta + 1).SourceNodePath.startsWith(newBlock(r + delta).SourceNodePath + u'/'))
      return false;
    belowDy = edited.at(delta).Rect.Bottom + (firstBelow.Top - lastEdited.Bottom) - FItems.at(e + 1).Rect.Top;
  }
  // Every item is checked before any is moved: a refusal leaves the scene as it was.
  std::vector<float> retainedDx(size_t(FItems.size()), 0.0f);
  bool sidewaysMove = false;
  for (qsizetype i = 0; i < FItems.size(); ++i) {
    if (i == e)
      continue;
    const int first = FItems.at(i).SourceBlockIndex, count = FItems.at(i).SourceBlockCount;
    const int n = first < r ? first : first + delta;
    if (!AFragmentMode && count != 1)
      return false;
    // Every block of the item (each row of a table) keeps its size and moves as its first block.
    float dx = 0;
    for (int k = 0; k < count; ++k) {
      TRectF oldBox, box;
      if (!kernelBox(*oldKernel, first + k, oldBox) || !newBox(n + k, box))
        return false;
      if (!EditableNear(oldBox.Width(), box.Width()) || !EditableNear(oldBox.Height(), box.Height()))
        return false;
      if (i < e && (!EditableNear(oldBox.Left, box.Left) || !EditableNear(oldBox.Top, box.Top)))
        return false;
      if (k == 0)
        dx = box.Left - oldBox.Left;
      else if (!EditableNear(box.Left - oldBox.Left, dx))
        return false;
    }
    retainedDx[size_t(i)] = dx;
    sidewaysMove = sidewaysMove || dx != 0;
  }
  // A fragment keeps the live ids, so the items are changed where they stand: moved down, the
  // edited one replaced and the new one inserted after it (their token lists are copied only where
  // something else still holds them).
  THtmlPaintItems items;
  if (AFragmentMode) {
    // What still shares the items lets go first, or every moved item's token list was copied on
    // its move (the largest part of an Enter after a load): the plan's owed resume signatures (a
    // copy of the items; they stay unwritten, and the plan is patched or built anew below) and the
    // scene cache's entry of the text before the edit when no other viewer shows it.
    ForgetOwedSignatures();
    if (FSceneEntry) {
      if (THtmlDocumentSceneCache *cache = DocumentSceneCache())
        cache->RemoveUnshared(FSceneEntry);
      FSceneEntry.reset();
    }
    items = std::move(FItems);
    items.detach();
  } else {
    items.reserve(FItems.size() + delta);
  }
  for (qsizetype i = 0; i < oldItemCount; ++i) {
    if (i == e) {
      if (!AFragmentMode)
        for (THtmlPaintItem &it : edited)
          items.append(std::move(it));
      continue;
    }
    const int ni = int(i < e ? i : i + delta);
    const int first = (AFragmentMode ? items.at(i) : FItems.at(i)).SourceBlockIndex;
    const int n = first < r ? first : first + delta;
    THtmlPaintItem &item = AFragmentMode ? items[i] : items.emplaceBack(FItems.at(i));
    // A table is known by its path, which the split may have moved on.
    if (EditableIsTableItem(item)) {
      const QString key = kernelPlanned && mapPath ? mapPath(newBlock(n).TableKey) : newBlock(n).TableKey;
      if (item.TableKey != key)
        item.TableKey = key;
    }
    if (AFragmentMode)
      item.SourceBlockIndex = n;
    else if (!RebindItemToBlock(FBlocks.at(first), merged.at(n), n, item))
      return false;  // full mode only: FItems was not touched
    ShiftRetainedItem(item, retainedDx[size_t(i)], i < e ? 0.0f : belowDy);
    item.PaintOrder = ni;
  }
  if (AFragmentMode) {
    items[e] = std::move(edited[0]);
    if (delta == 1)
      items.insert(e + 1, std::move(edited[1]));
  }
  const qint64 retainedMs = lap.elapsed();
  FLastSceneItemsMs = sinceLayout.elapsed();
  // The flow ends where it ended, moved with the blocks below the edit; after an edited last block
  // (a text block) it ends below that block's bottom margin.
  const float lastMargin = newBlock(r + delta).MarginBottom;
  const float flowEnd = e + 1 < oldItemCount
                            ? FSceneFlowEnd + belowDy
                            : items.at(e + delta).Rect.Bottom + (std::isfinite(lastMargin) ? lastMargin : 0.0f);

  // 10. and 11. Adopt.
  bool spliced =
      retainTokens && SpliceSelectionAfterSplit(r, ARange, ACaretRange, *oldKernel, newBox, items, belowDy);
  // Elsewhere (a split in the middle, a line break) the edited item's tokens are replaced by those
  // of its new items, found as the one place where the old item's own tokens stand in the list, and
  // the tokens after them move down with the items below. A collection of the whole scene (the
  // largest part of an Enter in a long mail) is left for when that place is not found.
  if (!spliced && AFragmentMode && FSelectionTokensValid && !sidewaysMove) {
    THtmlSelectableTextTokens before, after;
    CollectSelectionTokensOf(THtmlPaintItems{oldEdited}, before);
    CollectSelectionTokensOf(items.mid(e, delta + 1), after);
    qsizetype at = -1;
    const qsizetype k = before.size();
    const auto standsAt = [&](qsizetype i) {
      if (i + k <= FSelectionTokens.size() && FSelectionTokens.at(i) == before.first() &&
          std::equal(before.cbegin(), before.cend(), FSelectionTokens.cbegin() + i))
        at = i;
      return at >= 0;
    };
    // The first place holds a token of the first one's node (the index names those places).
    if (k > 0 && before.first().SourceNodeId != 0)
      FSelectionTokenIndex.ForEachTokenOf(FSelectionTokens, before.first().SourceNodeId, standsAt);
    else
      for (qsizetype i = 0; k > 0 && i + k <= FSelectionTokens.size() && !standsAt(i); ++i) {
      }
    if (at >= 0 && !after.isEmpty()) {
      ReleaseTokenMemoSource();
      EditableSpliceTokens(FSelectionTokens, FSelectionTokenIndex, at, k, std::move(after), belowDy);
      spliced = true;
    }
  }
  if (!AUpdatedHtml.isEmpty()) {
    FHtml = AUpdatedHtml;
    FEditableHtmlDeferred = false;
  } else {
    FEditableHtmlDeferred = true;
  }
  qint64 kernelApplyMs = 0;
  const bool oldKernelRebuilt = oldKernel == &rebuiltOld;
  if (kernelPlanned) {
    // The blocks change where they stand: the edited one replaced, the new one inserted after it,
    // the paths after the split moved on.
    lap.restart();
    FBlocks[r] = laidOut.at(0);
    if (delta == 1)
      FBlocks.insert(r + 1, laidOut.at(1));
    // A path no longer than the split's prefix names no node after it; one the renaming keeps is
    // left as it is (most blocks' parent and context paths).
    const auto renameIn = [&](QString &APath) {
      if (APath.size() <= splitPrefix.size())
        return;
      QString renamed = mapPath(APath);
      if (!renamed.isSharedWith(APath))
        APath = std::move(renamed);
    };
    if (pathShift > 0)
      for (qsizetype b = r + 1 + delta; b < FBlocks.size(); ++b) {
        const THtmlLayoutBlock &view = std::as_const(FBlocks).at(b);
        if (!view.SourceNodePath.startsWith(splitPrefix) && !view.ParentNodePath.startsWith(splitPrefix) &&
            !view.TableKey.startsWith(splitPrefix))
          continue;
        THtmlLayoutBlock &m = FBlocks[b];
        renameIn(m.SourceNodePath);
        renameIn(m.ParentNodePath);
        renameIn(m.FormattingContextPath);
        renameIn(m.TableKey);
      }
    if (oldKernel == &rebuiltOld) {
      FLayoutKernel = std::move(rebuiltOld);
      oldKernel = &FLayoutKernel;
    }
    ApplyHtmlLayoutKernelSplice(FLayoutKernel, splice, mapPath);
    kernelApplyMs = lap.elapsed();
  } else {
    FBlocks = std::move(merged);
    FLayoutKernel = std::move(kernel);
  }
  FItems = std::move(items);
  if (!FEditableSceneDetached || !AFragmentMode)
    FEditablePlaceholderColors.clear();
  for (auto it = placeholderColors.cbegin(); it != placeholderColors.cend(); ++it)
    FEditablePlaceholderColors.insert(it.key(), it.value());
  FEditableSceneDetached = true;
  // A fragment keeps the live ids; a full update takes the ids of the fresh parse (items remapped).
  FEditableLiveNodeIds = AFragmentMode;
  ++FDocumentGeneration;
  ++FImageSceneWarmGeneration;
  FLastLayoutUsedPartialUpdate = true;
  FLayoutCarriedForward = true;
  FLastPartialLayoutRejectReason.clear();
  FEditableTextCachedNodeId = 0;
  FEditableTextCachedBlockIndex = FEditableTextCachedCellIndex = FEditableTextCachedRunIndex = -1;
  if (!spliced)
    InvalidateSelectionTokens();
  if (FImageResizeActive)
    CancelImageResize();

  // 12.
  lap.restart();
  {
    THtmlSceneCacheEntry sorted;
    sorted.Items = std::move(FItems);
    SortSceneByPaintOrder(sorted);
    FItems = std::move(sorted.Items);
  }
  FLastPrepareItemsMs = lap.elapsed();
  lap.restart();
  // The plan is patched where the split leaves its grouping as it was (the new items join the
  // edited one's chunk, everything below moves as one); otherwise it is built whole.
  const bool planPatched = !sidewaysMove && TryPatchPlanAfterSplit(e, delta, belowDy, oldEdited, oldItemCount);
  if (!planPatched)
    BuildPaintLayers(false);
  FLastBuildPaintLayersMs = lap.elapsed();
  FLastPrePaintMs = FLastPrepareItemsMs + FLastBuildPaintLayersMs;

  // 13. As the full scene build: the lowest item or the end of the flow, whichever is lower.
  float bottom = 0;
  for (const THtmlPaintItem &it : std::as_const(FItems))
    bottom = std::max(bottom, it.Rect.Bottom);
  FSceneFlowEnd = flowEnd;
  const float height = MeasureSceneItemsHeight(FItems, this, KEditableBottomSpace, std::max(bottom, FSceneFlowEnd));
  EnsureCanvas();
  {
    const bool suppress = FSuppressResizeRebuild;
    FSuppressResizeRebuild = true;
    SetCanvasWidth(std::max(width, 1.0f));
    SetCanvasHeight(FitCanvasHeight(height));
    FSuppressResizeRebuild = suppress;
  }

  // 14.
  ResetDocumentLifecycle();
  SetDocumentLifecyclePhase(THtmlDocumentLifecyclePhase::hdlpComplete);

  // 15.
  FLastLoadTrace = QStringLiteral("editable-structure blocks=%1 delta=%2 fragment=%3 snapshot=%4 items=%5 "
                                  "fragment_layout=%6ms kernel=%7ms retained=%8ms edited=%9ms layers=%10 plan=%11 "
                                  "layout_kernel=%12%13")
                       .arg(FBlocks.size())
                       .arg(delta)
                       .arg(EditableBool(AFragmentMode))
                       .arg(AUpdatedHtml.isEmpty() ? QStringLiteral("deferred") : QStringLiteral("current"))
                       .arg(FLastSceneItemsMs)
                       .arg(fragmentLayoutMs)
                       .arg(kernelMs + kernelApplyMs)
                       .arg(retainedMs)
                       .arg(editedMs)
                       .arg(FLastBuildPaintLayersMs)
                       .arg(planPatched ? QStringLiteral("patched") : QStringLiteral("built"))
                       .arg(kernelPlanned ? QStringLiteral("spliced")
                                          : QStringLiteral("built(%1)").arg(AFragmentMode ? splice.Reason : QStringLiteral("full")))
                       .arg(oldKernelRebuilt ? QStringLiteral(" old_kernel=rebuilt") : QString());

  // 16.
  InvalidateCanvas();
  VerifyAcceptedIncrementalUpdate(QStringLiteral("editable-structure"), FEditableLiveNodeIds);
  return SetSelectionSourceRange(ACaretRange);
}

} // namespace kivHtml
