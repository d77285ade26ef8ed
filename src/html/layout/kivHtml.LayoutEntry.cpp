#include "html/layout/kivHtml.LayoutEntry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutSourceIdShare.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/layout/kivHtml.LayoutWalk.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"

namespace kivHtml {

namespace {

float LayoutEntryFinite(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }
float LayoutEntryMax0(float AValue) { return AValue > 0 ? AValue : 0.0f; }

thread_local THtmlLayoutParseInfo GLayoutEntryParseInfo;

std::mutex GLayoutEntryParseFuncLock;
THtmlLayoutStylesheetParseFunc GLayoutEntryParseFunc;

std::unique_ptr<THtmlCssStylesheet> LayoutEntryParseStylesheet(const QString &ASource, float AViewportWidth)
{
  THtmlLayoutStylesheetParseFunc f;
  {
    std::lock_guard<std::mutex> lock(GLayoutEntryParseFuncLock);
    f = GLayoutEntryParseFunc;
  }
  return f ? f(ASource, AViewportWidth) : ParseHtmlStylesheet(ASource, AViewportWidth);
}

// Shared by the calling thread and the parse task. The caller reads the results only after Done.
struct TLayoutEntryCssParse {
  QString StylesheetSource;
  float CssViewportWidth = 0;
  std::unique_ptr<THtmlCssStylesheet> ParsedStylesheet;
  QString CssParseError;
  std::exception_ptr OtherError;  // a thrown value that is no exception object passes unchanged
  std::mutex Lock;
  std::condition_variable Finished;
  bool Done = false;

  void Run()
  {
    try {
      ParsedStylesheet = LayoutEntryParseStylesheet(StylesheetSource, CssViewportWidth);
    } catch (const Exception &e) {
      CssParseError = e.ClassName() + QStringLiteral(": ") + e.Message();
    } catch (const std::exception &e) {
      CssParseError = QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
      OtherError = std::current_exception();
    }
  }
};

// Owned by the caller (no auto-delete), so the pointer handed to tryTake stays valid and cannot
// match another runnable that reused a freed address.
class TLayoutEntryCssTask : public QRunnable {
public:
  explicit TLayoutEntryCssTask(std::shared_ptr<TLayoutEntryCssParse> AParse) : FParse(std::move(AParse))
  {
    setAutoDelete(false);
  }
  void run() override
  {
    // Only locals after the signal: the caller may free this object as soon as Done is seen.
    std::shared_ptr<TLayoutEntryCssParse> parse = FParse;
    parse->Run();
    std::lock_guard<std::mutex> lock(parse->Lock);
    parse->Done = true;
    parse->Finished.notify_all();
  }

private:
  std::shared_ptr<TLayoutEntryCssParse> FParse;
};

// Takes the task back when it has not started (and parses on this thread), else waits for it.
// A failed DOM parse needs no sheet: then a task taken back is not run at all.
void LayoutEntryFinishCssTask(TLayoutEntryCssTask &ATask, TLayoutEntryCssParse &AParse, bool ARunWhenTakenBack)
{
  if (QThreadPool::globalInstance()->tryTake(&ATask)) {
    GLayoutEntryParseInfo.StylesheetTakenBack = true;
    if (ARunWhenTakenBack)
      AParse.Run();
    return;
  }
  std::unique_lock<std::mutex> lock(AParse.Lock);
  AParse.Finished.wait(lock, [&AParse] { return AParse.Done; });
}

// Publishes a computed-style map for this thread and restores the previous one on every path.
class TLayoutEntryStyleMapScope {
public:
  explicit TLayoutEntryStyleMapScope(const THtmlComputedStyleMap *AMap) : FPrevious(ThreadComputedStyleMap())
  {
    SetThreadComputedStyleMap(AMap);
  }
  ~TLayoutEntryStyleMapScope() { SetThreadComputedStyleMap(FPrevious); }
  TLayoutEntryStyleMapScope(const TLayoutEntryStyleMapScope &) = delete;
  TLayoutEntryStyleMapScope &operator=(const TLayoutEntryStyleMapScope &) = delete;

private:
  const THtmlComputedStyleMap *FPrevious;
};

// Source paths of the blocks seen so far, looked up for every "/"-prefix of a parent path with
// one pass over the path: the prefix hashes are rolled along, and only a hash hit compares text.
class TLayoutEntryPathSet {
public:
  static constexpr uint64_t KMul = 0x100000001B3ull;
  static constexpr uint64_t KSeed = 0xCBF29CE484222325ull;

  // Paths by their hash in one open table (linear probing, at most half full): a block adds its
  // path, and a node-based map made two allocations for each.
  void Reserve(qsizetype ACount)
  {
    size_t n = 16;
    while (n < size_t(ACount) * 2)
      n *= 2;
    FSlots.clear();
    ResizeLayoutArray(FSlots, n, TSlot());
  }
  void Add(const QString &APath)
  {
    uint64_t h = KSeed;
    for (QChar c : APath)
      h = (h ^ c.unicode()) * KMul;
    if ((FUsed + 1) * 2 > FSlots.size())
      Grow();
    size_t i = SlotOf(h);
    for (; FSlots[i].Used; i = (i + 1) & (FSlots.size() - 1))
      if (FSlots[i].Hash == h && FSlots[i].Path == APath)
        return;
    FSlots[i] = TSlot{h, APath, true};
    ++FUsed;
  }
  // True when APath or a prefix of it ending before a "/" is in the set.
  bool ContainsPathOrPrefix(const QString &APath) const
  {
    if (FUsed == 0 || APath.isEmpty())
      return false;
    uint64_t h = KSeed;
    const qsizetype n = APath.size();
    for (qsizetype i = 0; i <= n; ++i) {
      if (i == n || APath.at(i) == u'/') {
        if (Has(h, QStringView(APath).left(i)))
          return true;
      }
      if (i < n)
        h = (h ^ APath.at(i).unicode()) * KMul;
    }
    return false;
  }

private:
  struct TSlot {
    uint64_t Hash = 0;
    QString Path;
    bool Used = false;
  };
  size_t SlotOf(uint64_t AHash) const { return size_t((AHash * 0x9E3779B97F4A7C15ull) >> 20) & (FSlots.size() - 1); }
  void Grow()
  {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(old.empty() ? 16 : old.size() * 2, TSlot());
    for (TSlot &s : old)
      if (s.Used) {
        size_t i = SlotOf(s.Hash);
        while (FSlots[i].Used)
          i = (i + 1) & (FSlots.size() - 1);
        FSlots[i] = std::move(s);
      }
  }
  bool Has(uint64_t AHash, QStringView APrefix) const
  {
    if (APrefix.isEmpty())
      return false;
    for (size_t i = SlotOf(AHash); FSlots[i].Used; i = (i + 1) & (FSlots.size() - 1))
      if (FSlots[i].Hash == AHash && FSlots[i].Path == APrefix)
        return true;
    return false;
  }
  std::vector<TSlot> FSlots;  // a power of two long
  size_t FUsed = 0;
};

} // namespace

// Mail fragments repeat: a newsletter's sections differ from one another only in the source ids
// the document's layout wrote into them (the text markers and the id attributes of atomic
// elements), and each occurrence would be laid out on its own, once per id set. The ids are
// carried through the layout and never steer it but by equality, so a fragment is laid out once
// with its ids replaced by stand-ins and every occurrence takes that layout with its own ids put
// back.
//
// A stand-in has the digit count of the id it replaces (the text keeps its length and every
// offset), is a multiple of 8 (a parsed node's id never is: it is 8 x position + kind + 1 with
// kind below 7, so a stand-in found in the layout can only have come from the text) and keeps the
// order of the ids. Text whose ids do not all stand in those two forms, or ids small enough to
// meet the ids of the fragment's own nodes, are laid out as they are.
namespace {

std::atomic<bool> GLayoutIdSharing{true};
constexpr QStringView KLayoutIdNeedle = u"source-id";
constexpr QStringView KLayoutIdMarkerHead = u"<!--kivmail-layout-text-";
constexpr QStringView KLayoutIdMarkerTail = u"-->";
constexpr QStringView KLayoutIdAttributeHead = u" data-kiv-layout-";
constexpr int KLayoutIdMaxDigits = 15;

// The digits after APos (at most KLayoutIdMaxDigits, no leading zero); 0 when there are none.
qsizetype LayoutIdDigits(QStringView AText, qsizetype APos)
{
  qsizetype n = 0;
  while (APos + n < AText.size() && n <= KLayoutIdMaxDigits && AText[APos + n] >= u'0' && AText[APos + n] <= u'9')
    ++n;
  if (n == 0 || n > KLayoutIdMaxDigits || AText[APos] == u'0')
    return 0;
  return n;
}

uint64_t LayoutIdValue(QStringView ADigits)
{
  uint64_t v = 0;
  for (QChar c : ADigits)
    v = v * 10 + uint64_t(c.unicode() - u'0');
  return v;
}

} // namespace

bool MakeHtmlSourceIdStandIns(const QString &AHtml, THtmlSourceIdStandIns &AOut)
{
  const QStringView text(AHtml);
  struct TSpot {
    qsizetype Pos;
    qsizetype Length;
    uint64_t Value;
  };
  std::vector<TSpot> spots;
  for (qsizetype at = IndexOfAscii(text, KLayoutIdNeedle); at >= 0;
       at = IndexOfAscii(text, KLayoutIdNeedle, at + KLayoutIdNeedle.size())) {
    const qsizetype after = at + KLayoutIdNeedle.size();
    const bool marker = at >= KLayoutIdMarkerHead.size() &&
                        text.mid(at - KLayoutIdMarkerHead.size(), KLayoutIdMarkerHead.size()) == KLayoutIdMarkerHead &&
                        after < text.size() && text[after] == u'=';
    const bool attribute = !marker && at >= KLayoutIdAttributeHead.size() &&
                           text.mid(at - KLayoutIdAttributeHead.size(), KLayoutIdAttributeHead.size()) ==
                               KLayoutIdAttributeHead &&
                           after + 1 < text.size() && text[after] == u'=' && text[after + 1] == u'"';
    if (!marker && !attribute)
      return false;
    const qsizetype from = after + (marker ? 1 : 2);
    const qsizetype n = LayoutIdDigits(text, from);
    if (n == 0)
      return false;
    const QStringView close = marker ? KLayoutIdMarkerTail : QStringView(u"\"");
    if (text.mid(from + n, close.size()) != close)
      return false;
    spots.push_back({from, n, LayoutIdValue(text.mid(from, n))});
  }
  if (spots.empty())
    return false;
  // Above every id a parse of this text gives its nodes (8 x the count of "<" + kind + 1), with
  // room for the texts the layout writes and parses again: the layout never sees an occurrence's
  // id equal to the id of one of the fragment's own nodes, which the stand-ins could not repeat.
  const uint64_t floor = 16 * (uint64_t(text.count(u'<')) + 2);
  std::vector<uint64_t> ids;
  ids.reserve(spots.size());
  for (const TSpot &s : spots) {
    if (s.Value <= floor)
      return false;
    ids.push_back(s.Value);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::unordered_map<uint64_t, uint64_t> standIn;
  standIn.reserve(ids.size());
  AOut.ToActual.clear();
  AOut.ToActual.reserve(ids.size());
  int digits = 0;
  uint64_t low = 0, high = 0, next = 0;
  for (const uint64_t id : ids) {
    const int d = int(QString::number(id).size());
    if (d != digits) {
      digits = d;
      low = 1;
      for (int i = 1; i < d; ++i)
        low *= 10;
      high = low * 10;
      next = (low + 7) / 8 * 8;
    }
    if (next >= high)
      return false;
    standIn.emplace(id, next);
    AOut.ToActual.emplace(next, id);
    next += 8;
  }
  AOut.Text = AHtml;
  QChar *out = AOut.Text.data();
  for (const TSpot &s : spots) {
    uint64_t v = standIn.at(s.Value);
    for (qsizetype i = s.Length - 1; i >= 0; --i, v /= 10)
      out[s.Pos + i] = QChar(char16_t(u'0' + v % 10));
  }
  return true;
}

bool THtmlSourceIdRestorer::Id(uint64_t &AId) const
{
  if (AId == 0 || AId % 8 != 0)
    return false;
  const auto it = FToActual.find(AId);
  if (it == FToActual.end())
    return false;
  AId = it->second;
  return true;
}

bool THtmlSourceIdRestorer::Text(QString &AText)
{
  qsizetype at = IndexOfAscii(AText, KLayoutIdNeedle);
  if (at < 0)
    return false;
  bool changed = false;
  for (; at >= 0; at = IndexOfAscii(AText, KLayoutIdNeedle, at + KLayoutIdNeedle.size())) {
    qsizetype from = at + KLayoutIdNeedle.size();
    if (from < AText.size() && AText.at(from) == u'=')
      ++from;
    if (from < AText.size() && (AText.at(from) == u'"' || AText.at(from) == u'\''))
      ++from;
    const qsizetype n = LayoutIdDigits(AText, from);
    if (n == 0)
      continue;
    const auto it = FToActual.find(LayoutIdValue(QStringView(AText).mid(from, n)));
    if (it == FToActual.end())
      continue;
    if (!WrittenForm(AText, at, from, n)) {
      FForeign = true;
      return changed;
    }
    uint64_t v = it->second;
    QChar *out = AText.data();
    for (qsizetype i = n - 1; i >= 0; --i, v /= 10)
      out[from + i] = QChar(char16_t(u'0' + v % 10));
    changed = true;
  }
  return changed;
}

bool THtmlSourceIdRestorer::Texts(QStringList &ATexts)
{
  bool changed = false;
  for (qsizetype i = 0; i < ATexts.size(); ++i)
    if (IndexOfAscii(ATexts.at(i), KLayoutIdNeedle) >= 0) {
      QString t = ATexts.at(i);
      if (Text(t)) {
        ATexts[i] = std::move(t);
        changed = true;
      }
    }
  return changed;
}

bool THtmlSourceIdRestorer::Run(THtmlLayoutRun &ARun)
{
  bool changed = false;
#define KIV_LAYOUT_ID_RESTORE(T, N, D) changed |= Field(ARun.N);
  KIV_HTML_LAYOUT_RUN_FIELDS(KIV_LAYOUT_ID_RESTORE)
#undef KIV_LAYOUT_ID_RESTORE
  return changed;
}

bool THtmlSourceIdRestorer::Cell(THtmlLayoutCell &ACell)
{
  bool changed = false;
#define KIV_LAYOUT_ID_RESTORE(T, N, D) changed |= Field(ACell.N);
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_LAYOUT_ID_RESTORE)
#undef KIV_LAYOUT_ID_RESTORE
  return changed;
}

bool THtmlSourceIdRestorer::Runs(THtmlLayoutRuns &ARuns) { return Elements(ARuns, &THtmlSourceIdRestorer::Run); }

bool THtmlSourceIdRestorer::Cells(THtmlLayoutCells &ACells) { return Elements(ACells, &THtmlSourceIdRestorer::Cell); }

bool THtmlSourceIdRestorer::Blocks(THtmlLayoutBlocks &ABlocks)
{
  for (THtmlLayoutBlock &b : ABlocks) {
#define KIV_LAYOUT_ID_RESTORE(T, N, D) Field(b.N);
    KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_LAYOUT_ID_RESTORE)
#undef KIV_LAYOUT_ID_RESTORE
    if (FForeign)
      return false;
  }
  return true;
}

bool THtmlSourceIdRestorer::WrittenForm(const QString &AText, qsizetype ANeedle, qsizetype AFrom, qsizetype ACount)
{
  const QStringView text(AText);
  const qsizetype after = ANeedle + KLayoutIdNeedle.size();
  const auto precededBy = [&](QStringView AHead) {
    return ANeedle >= AHead.size() &&
           text.mid(ANeedle - AHead.size(), AHead.size()).compare(AHead, Qt::CaseInsensitive) == 0;
  };
  if (AFrom == after + 1 && text[after] == u'=' && precededBy(KLayoutIdMarkerHead))
    return text.mid(AFrom + ACount, KLayoutIdMarkerTail.size()) == KLayoutIdMarkerTail;
  if (AFrom == after + 2 && text[after] == u'=' && text[after + 1] == u'"' && precededBy(KLayoutIdAttributeHead))
    return AFrom + ACount < text.size() && text[AFrom + ACount] == u'"';
  return false;
}

namespace {

std::once_flag GLayoutEntryUnitStart;

void LayoutEntryStartUnit()
{
  std::call_once(GLayoutEntryUnitStart, [] {
    WriteLayoutBootstrapTrace(QStringLiteral("initialization-start"));
    (void)HtmlLayoutCache();
    WriteLayoutBootstrapTrace(QStringLiteral("initialization-done"));
  });
}

} // namespace

bool SetHtmlLayoutSourceIdSharing(bool AOn) { return GLayoutIdSharing.exchange(AOn); }

bool HtmlLayoutSourceIdSharing() { return GLayoutIdSharing.load(std::memory_order_relaxed); }

THtmlLayoutParseInfo LastHtmlLayoutParseInfo() { return GLayoutEntryParseInfo; }

THtmlLayoutStylesheetParseFunc SetHtmlLayoutStylesheetParseFunc(THtmlLayoutStylesheetParseFunc AFunc)
{
  std::lock_guard<std::mutex> lock(GLayoutEntryParseFuncLock);
  THtmlLayoutStylesheetParseFunc previous = std::move(GLayoutEntryParseFunc);
  GLayoutEntryParseFunc = std::move(AFunc);
  return previous;
}

bool HtmlDeclaresHtmlDoctype(const QString &AHtml)
{
  static const QRegularExpression re(QStringLiteral("<!doctype\\s+html(?:\\s+[^>]*)?>"),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::DotMatchesEverythingOption);
  // Most texts have no doctype at all: a folded search says so without running the expression.
  if (IndexOfAscii(AHtml, u"<!doctype") < 0 && !HasAsciiCaselessLookalike(AHtml))
    return false;
  return re.match(AHtml).hasMatch();
}

void ApplyBodyBoxToBlocks(THtmlLayoutBlocks &ABlocks, const THtmlResolvedStyle &ABodyStyle, float AWidth,
                          bool ADoctypeHtml)
{
  if (ABlocks.isEmpty())
    return;
  const THtmlResolvedStyle &b = ABodyStyle;
  const float w = LayoutEntryFinite(AWidth);
  const float bw = LayoutEntryMax0(b.BorderWidth);
  // Percentage paddings of the body refer to the viewport's width; left out they would put the
  // content at the body's edge.
  const float padLeft = LayoutEntryMax0(b.PaddingLeft) + LayoutEntryMax0(b.PaddingLeftPercent) * w / 100.0f;
  const float padTop = LayoutEntryMax0(b.PaddingTop) + LayoutEntryMax0(b.PaddingTopPercent) * w / 100.0f;
  const float padRight = LayoutEntryMax0(b.PaddingRight) + LayoutEntryMax0(b.PaddingRightPercent) * w / 100.0f;
  const float padBottom = LayoutEntryMax0(b.PaddingBottom) + LayoutEntryMax0(b.PaddingBottomPercent) * w / 100.0f;
  float used = LayoutEntryMax0(w - LayoutEntryMax0(b.MarginLeft) - LayoutEntryMax0(b.MarginRight));
  if (b.WidthPercent > 0)
    used = b.WidthPercent / 100.0f * w;
  else if (b.WidthPx > 0)
    used = b.WidthPx;
  if (b.MaxWidthPercent > 0)
    used = std::min(used, b.MaxWidthPercent / 100.0f * w);
  if (b.MaxWidthPx > 0)
    used = std::min(used, b.MaxWidthPx);
  if (b.MinWidthPercent > 0)
    used = std::max(used, b.MinWidthPercent / 100.0f * w);
  if (b.MinWidthPx > 0)
    used = std::max(used, b.MinWidthPx);
  const float outer = b.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox
                          ? used
                          : padLeft + used + padRight + 2 * bw;
  float leftExtra = 0, rightExtra = 0;
  if (b.MarginLeftAuto && b.MarginRightAuto) {
    leftExtra = rightExtra = LayoutEntryMax0((w - outer) * 0.5f);
  } else if (b.MarginLeftAuto) {
    leftExtra = LayoutEntryMax0(w - outer - LayoutEntryMax0(b.MarginRight));
  } else if (b.MarginRightAuto) {
    rightExtra = LayoutEntryMax0(w - outer - LayoutEntryMax0(b.MarginLeft));
  }
  const float leftInset = LayoutEntryMax0(b.MarginLeft) + leftExtra + padLeft + bw;
  const float rightInset = LayoutEntryMax0(b.MarginRight) + rightExtra + padRight + bw;

  TLayoutEntryPathSet seen;
  seen.Reserve(ABlocks.size());
  const qsizetype last = ABlocks.size() - 1;
  for (qsizetype i = 0; i <= last; ++i) {
    THtmlLayoutBlock &blk = ABlocks[i];
    if (!seen.ContainsPathOrPrefix(blk.ParentNodePath)) {
      blk.MarginLeft += leftInset;
      blk.MarginRight += rightInset;
    }
    if (i == 0) {
      if (padTop > 0 || b.BorderWidth > 0)
        blk.MarginTop = LayoutEntryMax0(b.MarginTop) + blk.MarginTop + padTop;
      else if (!ADoctypeHtml && blk.Kind == THtmlLayoutBlockKind::mlbParagraph && blk.FontSize > 0 &&
               std::fabs(blk.MarginTop - blk.FontSize) < 0.1f)
        blk.MarginTop = LayoutEntryMax0(b.MarginTop);
      else
        blk.MarginTop = std::max(LayoutEntryMax0(b.MarginTop), LayoutEntryMax0(blk.MarginTop));
    }
    if (i == last)
      blk.MarginBottom = LayoutEntryMax0(b.MarginBottom) + blk.MarginBottom + padBottom;
    if (!blk.SourceNodePath.isEmpty())
      seen.Add(blk.SourceNodePath);
  }
}

THtmlLayoutBlocks BuildHtmlLayout(const QString &AHtml, const QString &AExtraStylesheetMarkup, float AWidth,
                                  float ACssViewportWidth)
{
  const float width = LayoutEntryFinite(AWidth);
  const float viewport = LayoutEntryFinite(ACssViewportWidth) > 0 ? LayoutEntryFinite(ACssViewportWidth) : width;
  GLayoutEntryParseInfo = THtmlLayoutParseInfo();

  // Everything below is owned here and freed on every path (step 11): the state's containers
  // and memos by the state, the sheet, the tree and the style map by their owners.
  THtmlLayoutBuildState state;
  ResetLayoutBlock(state);
  state.BodySeen = false;
  state.BodyStyle = THtmlResolvedStyle();
  state.DoctypeHtml = HtmlDeclaresHtmlDoctype(AHtml);
  state.AvailableWidth = width;

  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  if (width > 0)
    base.WidthPx = width;

  auto parse = std::make_shared<TLayoutEntryCssParse>();
  parse->CssViewportWidth = viewport;
  const bool hasExtra = !AExtraStylesheetMarkup.trimmed().isEmpty();
  parse->StylesheetSource = hasExtra ? AExtraStylesheetMarkup + AHtml : AHtml;

  std::unique_ptr<THtmlCssStylesheet> sheet;
  std::unique_ptr<THtmlNode> root;
  if (parse->StylesheetSource.size() <= KLayoutInlineStylesheetMaxLength || hasExtra) {
    sheet = LayoutEntryParseStylesheet(parse->StylesheetSource, viewport);
    root = ParseHtmlNodeTree(AHtml);
  } else {
    GLayoutEntryParseInfo.StylesheetOnTask = true;
    TLayoutEntryCssTask task(parse);
    QThreadPool::globalInstance()->start(&task);
    try {
      root = ParseHtmlNodeTree(AHtml);
    } catch (...) {
      LayoutEntryFinishCssTask(task, *parse, false);
      parse->ParsedStylesheet.reset();
      throw;
    }
    LayoutEntryFinishCssTask(task, *parse, true);
    if (parse->OtherError)
      std::rethrow_exception(parse->OtherError);
    if (!parse->CssParseError.isEmpty())
      throw Exception(QStringLiteral("parallel CSS parse failed: ") + parse->CssParseError);
    sheet = std::move(parse->ParsedStylesheet);
  }
  state.Stylesheet = sheet.get();
  state.Root = root.get();

  THtmlComputedStyleMap styles;
  if (root)
    styles.Build(root.get(), base, sheet.get());
  TLayoutEntryStyleMapScope published(&styles);
  state.ComputedStyles = &styles;

  if (root)
    VisitLayoutNode(state, root.get(), base, THtmlBoxAlignContext::None);
  FlushLayoutBlock(state);
  if (state.BodySeen && !state.Blocks.isEmpty())
    ApplyBodyBoxToBlocks(state.Blocks, state.BodyStyle, width, state.DoctypeHtml);

  THtmlLayoutBlocks result = std::move(state.Blocks);
  BuildTableGridMetadata(result);
  return result;
}

namespace {
THtmlLayoutBlocks CachedHtmlLayoutOf(const QString &AText, const QString &AExtraStylesheetMarkup, float AWidth,
                                     float AViewport);
} // namespace

THtmlLayoutBlocks GetCachedHtmlLayout(const QString &AHtml, const QString &AExtraStylesheetMarkup, float AWidth,
                                      float ACssViewportWidth)
{
  LayoutEntryStartUnit();
  const float width = LayoutEntryFinite(AWidth);
  const float viewport = LayoutEntryFinite(ACssViewportWidth) > 0 ? LayoutEntryFinite(ACssViewportWidth) : width;
  THtmlSourceIdStandIns standIns;
  const bool shared = GLayoutIdSharing.load(std::memory_order_relaxed) && MakeHtmlSourceIdStandIns(AHtml, standIns);
  THtmlLayoutBlocks blocks = CachedHtmlLayoutOf(shared ? standIns.Text : AHtml, AExtraStylesheetMarkup, width, viewport);
  if (shared && !THtmlSourceIdRestorer(standIns.ToActual).Blocks(blocks))
    blocks = CachedHtmlLayoutOf(AHtml, AExtraStylesheetMarkup, width, viewport);
  return blocks;
}

namespace {

THtmlLayoutBlocks CachedHtmlLayoutOf(const QString &AText, const QString &AExtraStylesheetMarkup, float AWidth,
                                     float AViewport)
{
  const QString key = MakeLayoutCacheKey(AText, AExtraStylesheetMarkup, AWidth, AViewport);
  THtmlLayoutCache &cache = HtmlLayoutCache();
  THtmlLayoutBlocks blocks;
  if (cache.TryGet(key, blocks)) {
    if (MailComponentLogEnabled())
      MailComponentLog(QStringLiteral("MAILHTML"), QString::asprintf("layout-cache hit key=%s width=%.0f css=%.0f blocks=%d",
                                                                     qUtf8Printable(key.left(12)), double(AWidth),
                                                                     double(AViewport), int(blocks.size())));
  } else {
    QElapsedTimer timer;
    timer.start();
    blocks = BuildHtmlLayout(AText, AExtraStylesheetMarkup, AWidth, AViewport);
    const qint64 ms = timer.elapsed();
    cache.Insert(key, blocks);
    if (MailComponentLogEnabled())
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QString::asprintf("layout-cache miss key=%s width=%.0f css=%.0f blocks=%d parse_ms=%d",
                                         qUtf8Printable(key.left(12)), double(AWidth), double(AViewport),
                                         int(blocks.size()), int(ms)));
  }
  return blocks;
}

} // namespace

QString LayoutBootstrapTraceFileName() { return QStringLiteral("kivbrowser-unit-bootstrap.log"); }

void WriteLayoutBootstrapTrace(const QString &AMessage, const QString &AUnitName)
{
  try {
    if (qEnvironmentVariable("KIVBROWSER_BOOTSTRAP_TRACE").trimmed().isEmpty())
      return;
    const QByteArray path = (ProgramTempFolder() + u'/' + LayoutBootstrapTraceFileName()).toLocal8Bit();
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                             QStringLiteral("  ") + AUnitName + QStringLiteral("  ") + AMessage + QStringLiteral("\r\n"))
                                .toUtf8();
    // Never through a link planted at the name, and only into a regular file.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
      return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      qsizetype done = 0;
      while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
          break;
        done += n;
      }
    }
    ::close(fd);
  } catch (...) {
  }
}

} // namespace kivHtml
