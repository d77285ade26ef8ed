#include "html/layout/kivHtml.LayoutEntry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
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

  void Reserve(qsizetype ACount) { FPaths.reserve(size_t(ACount)); }
  void Add(const QString &APath)
  {
    uint64_t h = KSeed;
    for (QChar c : APath)
      h = (h ^ c.unicode()) * KMul;
    std::vector<QString> &bucket = FPaths[h];
    if (std::find(bucket.begin(), bucket.end(), APath) == bucket.end())
      bucket.push_back(APath);
  }
  // True when APath or a prefix of it ending before a "/" is in the set.
  bool ContainsPathOrPrefix(const QString &APath) const
  {
    if (FPaths.empty() || APath.isEmpty())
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
  bool Has(uint64_t AHash, QStringView APrefix) const
  {
    if (APrefix.isEmpty())
      return false;
    auto it = FPaths.find(AHash);
    if (it == FPaths.end())
      return false;
    for (const QString &p : it->second)
      if (p == APrefix)
        return true;
    return false;
  }
  std::unordered_map<uint64_t, std::vector<QString>> FPaths;
};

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

THtmlLayoutBlocks GetCachedHtmlLayout(const QString &AHtml, const QString &AExtraStylesheetMarkup, float AWidth,
                                      float ACssViewportWidth)
{
  LayoutEntryStartUnit();
  const float width = LayoutEntryFinite(AWidth);
  const float viewport = LayoutEntryFinite(ACssViewportWidth) > 0 ? LayoutEntryFinite(ACssViewportWidth) : width;
  const QString key = MakeLayoutCacheKey(AHtml, AExtraStylesheetMarkup, width, viewport);
  THtmlLayoutCache &cache = HtmlLayoutCache();
  THtmlLayoutBlocks blocks;
  if (cache.TryGet(key, blocks)) {
    if (MailComponentLogEnabled())
      MailComponentLog(QStringLiteral("MAILHTML"), QString::asprintf("layout-cache hit key=%s width=%.0f css=%.0f blocks=%d",
                                                                     qUtf8Printable(key.left(12)), double(width),
                                                                     double(viewport), int(blocks.size())));
    return blocks;
  }
  QElapsedTimer timer;
  timer.start();
  blocks = BuildHtmlLayout(AHtml, AExtraStylesheetMarkup, width, viewport);
  const qint64 ms = timer.elapsed();
  cache.Insert(key, blocks);
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QString::asprintf("layout-cache miss key=%s width=%.0f css=%.0f blocks=%d parse_ms=%d",
                                       qUtf8Printable(key.left(12)), double(width), double(viewport),
                                       int(blocks.size()), int(ms)));
  return blocks;
}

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
