#include "html/scene/kivHtml.SceneNested.h"

#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNestedShare.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "platform/rtl/Exception.h"

namespace kivHtml {

// Kept markup choices and flow lists of one document at most (an editable document makes new
// cells with every edit).
constexpr size_t KStructuredPinLimit = 65536;

namespace {

std::atomic<int64_t> GPinsTotalCost{0};

std::atomic<int64_t> GNestedPinHits{0};
std::atomic<int64_t> GNestedAliasHits{0};
std::atomic<int64_t> GNestedEntryHits{0};
std::atomic<int64_t> GNestedBuilds{0};
std::atomic<int64_t> GNestedKeepHits{0};

void CountNested(std::atomic<int64_t> &ACounter) { ACounter.fetch_add(1, std::memory_order_relaxed); }

const THtmlSceneCacheEntryPtr &EmptyNestedEntry()
{
  static const THtmlSceneCacheEntryPtr empty = std::make_shared<const THtmlSceneCacheEntry>();
  return empty;
}

void NestedSceneLog(const QString &AText) { MailComponentLog(QStringLiteral("MAILHTML"), AText); }

QString NestedShortHash(const QString &AText) { return MakeHtmlHashKey(AText).mid(5, 12); }

bool IsBlankNested(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

// The block that may share its margin with the container: visible, in flow, not floated.
bool IsNestedEdgeBlock(const THtmlLayoutBlock &B)
{
  return !B.VisibilityHidden && B.PositionKind != THtmlPositionKind::mpAbsolute &&
         B.FloatKind == THtmlFloatKind::mfNone;
}

bool NestedEdgeMargin(const THtmlLayoutBlock &B, float AMargin, float &AResult)
{
  AResult = 0;
  if (B.Kind == THtmlLayoutBlockKind::mlbTableRow || B.ClearKind != THtmlClearKind::mcNone)
    return false;
  AResult = AMargin;
  return true;
}

// The inline-block columns of a responsive mail template are laid out as a table when there are
// enough of them to matter.
void NormalizeInlineBlockColumns(QString &AText, const QString &AStyles, float ACssWidth, float AWidth)
{
  const int columns = CountHtmlMarker(AText, u"mj-column-per-", 8);
  if (columns <= 2)
    return;
  const int inlineBlocks =
      CountHtmlMarker(AText, u"display:inline-block", 8) + CountHtmlMarker(AText, u"display: inline-block", 8);
  if (inlineBlocks <= 2)
    return;
  QString rewritten;
  if (RewriteInlineBlockFallbackHtml(AText, rewritten, AStyles, ACssWidth) && !IsBlankNested(rewritten)) {
    if (MailComponentLogEnabled())
      NestedSceneLog(QStringLiteral("builder-nested normalize srcLen=%1 dstLen=%2 width=%3 css=%4")
                  .arg(AText.size())
                  .arg(rewritten.size())
                  .arg(AWidth, 0, 'f', 2)
                  .arg(ACssWidth, 0, 'f', 2));
    AText = rewritten;
  }
}

float NestedSafeWidth(float AWidth) { return std::isfinite(AWidth) ? std::max(AWidth, 24.0f) : 24.0f; }

} // namespace

bool ComputeLeadingCollapsibleMargin(const THtmlLayoutBlocks &ABlocks, float &AMargin)
{
  AMargin = 0;
  for (const THtmlLayoutBlock &b : ABlocks)
    if (IsNestedEdgeBlock(b))
      return NestedEdgeMargin(b, b.MarginTop, AMargin);
  return false;
}

bool ComputeTrailingCollapsibleMargin(const THtmlLayoutBlocks &ABlocks, float &AMargin)
{
  AMargin = 0;
  for (qsizetype i = ABlocks.size() - 1; i >= 0; --i)
    if (IsNestedEdgeBlock(ABlocks[i]))
      return NestedEdgeMargin(ABlocks[i], ABlocks[i].MarginBottom, AMargin);
  return false;
}

namespace {

// The width enters rounded as the cache's keys round it, so a pin answers what the cache would.
QString NestedPinKey(const QString &AHtml, float AWidth)
{
  QString key;
  key.reserve(AHtml.size() + 12);
  key.append(QString::number(SceneKeyRounded(AWidth))).append(QLatin1Char('|')).append(AHtml);
  return key;
}

} // namespace

int64_t NestedScenePinsTotalCost() { return GPinsTotalCost.load(std::memory_order_relaxed); }

namespace {

// A text whose data is its own and stays put while a copy is held (a text over foreign data
// may see that data freed and its address reused by another text).
bool PinnableText(const QString &AText)
{
  return AText.isEmpty() || AText.data_ptr().isMutable();
}

bool SameTextData(const QString &A, const QString &B)
{
  return A.size() == B.size() && (A.constData() == B.constData() || A == B);
}

} // namespace

THtmlSceneCacheEntryPtr THtmlNestedSceneKeep::Find(const QString &AKey) const
{
  std::shared_lock<std::shared_mutex> lock(FLock);
  const auto it = FEntries.constFind(AKey);
  return it == FEntries.constEnd() ? nullptr : *it;
}

void THtmlNestedSceneKeep::Store(const QString &AKey, qsizetype ATextLength, const THtmlSceneCacheEntryPtr &AEntry)
{
  if (AKey.isEmpty() || !AEntry || AEntry == EmptyNestedEntry())
    return;
  const int64_t cost = NestedSceneStoredCost(ATextLength, *AEntry);
  std::unique_lock<std::shared_mutex> lock(FLock);
  if (FEntries.contains(AKey) || FCost + cost > KHtmlNestedScenePinCostLimit)
    return;
  FCost += cost;
  FEntries.insert(AKey, AEntry);
  FHeld.insert(AEntry.get());
}

void THtmlNestedSceneKeep::Alias(const QString &AKey, const THtmlSceneCacheEntryPtr &AEntry)
{
  if (AKey.isEmpty() || !AEntry || AEntry == EmptyNestedEntry())
    return;
  std::unique_lock<std::shared_mutex> lock(FLock);
  // Only for a scene the keep holds: an alias never keeps a scene past the cost limit.
  if (FHeld.contains(AEntry.get()))
    FEntries.insert(AKey, AEntry);
}

size_t THtmlNestedSceneKeep::TRequestHash::operator()(const TRequest &AKey) const noexcept { return AKey.Hash; }

THtmlNestedSceneKeep::TRequest THtmlNestedSceneKeep::MakeRequest(const QString &AHtml, float AWidth, float ACssWidth,
                                                                 int64_t AImageGeneration)
{
  TRequest r{AHtml, SceneKeyHundredths(AWidth), SceneKeyHundredths(ACssWidth), AImageGeneration, 0};
  size_t h = qHash(AHtml);
  h = h * 1000003u ^ std::hash<int64_t>()(r.Width);
  h = h * 1000003u ^ std::hash<int64_t>()(r.CssWidth);
  r.Hash = h * 1000003u ^ std::hash<int64_t>()(r.ImageGeneration);
  return r;
}

THtmlSceneCacheEntryPtr THtmlNestedSceneKeep::FindRequest(const QString &AStyles, float ACssWidth,
                                                          int64_t AImageGeneration, const QString &AHtml,
                                                          float AWidth) const
{
  const TRequest key = MakeRequest(AHtml, AWidth, ACssWidth, AImageGeneration);
  std::shared_lock<std::shared_mutex> lock(FLock);
  if (FRequests.empty() || !SameTextData(AStyles, FRequestStyles))
    return nullptr;
  const auto it = FRequests.find(key);
  return it == FRequests.end() ? nullptr : it->second;
}

void THtmlNestedSceneKeep::StoreRequest(const QString &AStyles, float ACssWidth, int64_t AImageGeneration,
                                        const QString &AHtml, float AWidth, const THtmlSceneCacheEntryPtr &AEntry)
{
  // A text over foreign data may see that data go; the request's own text is kept.
  if (!AEntry || !PinnableText(AHtml))
    return;
  TRequest key = MakeRequest(AHtml, AWidth, ACssWidth, AImageGeneration);
  std::unique_lock<std::shared_mutex> lock(FLock);
  if (!FHeld.contains(AEntry.get()))
    return;
  if (!FRequestStylesSet) {
    FRequestStyles = AStyles;
    FRequestStylesSet = true;
  } else if (!SameTextData(AStyles, FRequestStyles)) {
    return;
  }
  FRequests.emplace(std::move(key), AEntry);
}

int THtmlNestedSceneKeep::Count() const
{
  std::shared_lock<std::shared_mutex> lock(FLock);
  return int(FEntries.size());
}

int64_t THtmlNestedSceneKeep::Cost() const
{
  std::shared_lock<std::shared_mutex> lock(FLock);
  return FCost;
}

THtmlCellFlowFragmentsRef THtmlNestedSceneKeep::FindCellFlow(const QString &AStyles, float ACssWidth,
                                                             const THtmlLayoutCell &ACell, const QString &AText,
                                                             const QImage &ABitmap, float AWidth) const
{
  std::shared_lock<std::shared_mutex> lock(FLock);
  return FCells.FindCellFlow(Identity(), AStyles, ACssWidth, 0, ACell, AText, ABitmap, AWidth);
}

void THtmlNestedSceneKeep::StoreCellFlow(const QString &AStyles, float ACssWidth, const THtmlLayoutCell &ACell,
                                         const QString &AText, const QImage &ABitmap, float AWidth,
                                         const THtmlCellFlowFragmentsRef &AFragments)
{
  std::unique_lock<std::shared_mutex> lock(FLock);
  FCells.StoreCellFlow(Identity(), AStyles, ACssWidth, 0, ACell, AText, ABitmap, AWidth, AFragments);
}

bool THtmlNestedSceneKeep::FindCellStructuredHtml(const QString &AStyles, const QString &AContentHtml,
                                                  const QString &ANestedHtml, QString &AResult) const
{
  std::shared_lock<std::shared_mutex> lock(FLock);
  return FCells.FindCellStructuredHtml(AStyles, AContentHtml, ANestedHtml, AResult);
}

void THtmlNestedSceneKeep::StoreCellStructuredHtml(const QString &AStyles, const QString &AContentHtml,
                                                   const QString &ANestedHtml, const QString &AResult)
{
  std::unique_lock<std::shared_mutex> lock(FLock);
  FCells.StoreCellStructuredHtml(AStyles, AContentHtml, ANestedHtml, AResult);
}

THtmlNestedScenePins::~THtmlNestedScenePins() { GPinsTotalCost.fetch_sub(Cost(), std::memory_order_relaxed); }

bool THtmlNestedScenePins::Fits(int64_t ACost, int64_t AFreed) const
{
  return Cost() - AFreed + ACost <= KHtmlNestedScenePinCostLimit;
}

void THtmlNestedScenePins::AddCost(int64_t &APart, int64_t ADelta)
{
  APart += ADelta;
  GPinsTotalCost.fetch_add(ADelta, std::memory_order_relaxed);
}

bool THtmlNestedScenePins::Holds(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                                 int64_t AImageGeneration) const
{
  return AViewer != nullptr && AViewer == FViewer && ACssWidth == FCssWidth && AImageGeneration == FImageGeneration &&
         AStyles == FStyles;
}

THtmlSceneCacheEntryPtr THtmlNestedScenePins::Find(const IHtmlSceneViewer *AViewer, const QString &AStyles,
                                                   float ACssWidth, int64_t AImageGeneration, const QString &AHtml,
                                                   float AWidth) const
{
  if (FEntries.isEmpty() || !Holds(AViewer, AStyles, ACssWidth, AImageGeneration))
    return nullptr;
  const auto it = FEntries.constFind(NestedPinKey(AHtml, AWidth));
  return it == FEntries.constEnd() ? nullptr : it->Entry;
}

void THtmlNestedScenePins::Store(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                                 int64_t AImageGeneration, const QString &AHtml, float AWidth,
                                 const THtmlSceneCacheEntryPtr &AEntry)
{
  if (AViewer == nullptr || !AEntry || AEntry == EmptyNestedEntry())
    return;
  if (!Holds(AViewer, AStyles, ACssWidth, AImageGeneration)) {
    FEntries.clear();
    AddCost(FSceneCost, -FSceneCost);
    FViewer = AViewer;
    FStyles = AStyles;
    FCssWidth = ACssWidth;
    FImageGeneration = AImageGeneration;
  }
  QString key = NestedPinKey(AHtml, AWidth);
  const int64_t cost = NestedSceneStoredCost(AHtml.size(), *AEntry);
  const auto it = FEntries.find(key);
  const int64_t replaced = it == FEntries.end() ? 0 : it->Cost;
  if (!Fits(cost, replaced))
    return;
  AddCost(FSceneCost, cost - replaced);
  if (it != FEntries.end())
    *it = TPinnedScene{AEntry, cost};
  else
    FEntries.insert(std::move(key), TPinnedScene{AEntry, cost});
}

void THtmlNestedScenePins::Clear()
{
  GPinsTotalCost.fetch_sub(Cost(), std::memory_order_relaxed);
  FSceneCost = FFlowCost = FStructuredCost = 0;
  FEntries.clear();
  FViewer = nullptr;
  FStyles.clear();
  FStructured.clear();
  FStructuredStyles.clear();
  FFlows.clear();
  FFlowCount = 0;
  FFlowViewer = nullptr;
  FFlowStyles.clear();
}

size_t THtmlNestedScenePins::TFlowKeyHash::operator()(const TFlowKey &AKey) const noexcept
{
  size_t h = 0;
  for (const void *p : {std::get<0>(AKey), std::get<1>(AKey), std::get<2>(AKey), std::get<3>(AKey)})
    h = h * 1000003u ^ std::hash<const void *>()(p);
  return h;
}

THtmlNestedScenePins::TFlowKey THtmlNestedScenePins::FlowKey(const THtmlLayoutCell &ACell, const QString &AText)
{
  return {ACell.ContentHtml.constData(), ACell.NestedHtml.constData(), ACell.Runs.constData(), AText.constData()};
}

bool THtmlNestedScenePins::FlowHolds(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                                     int64_t AImageGeneration) const
{
  return AViewer != nullptr && AViewer == FFlowViewer && ACssWidth == FFlowCssWidth &&
         AImageGeneration == FFlowImageGeneration &&
         (AStyles.constData() == FFlowStyles.constData() ? AStyles.size() == FFlowStyles.size() : AStyles == FFlowStyles);
}

THtmlCellFlowFragmentsRef THtmlNestedScenePins::FindCellFlow(const IHtmlSceneViewer *AViewer, const QString &AStyles,
                                                             float ACssWidth, int64_t AImageGeneration,
                                                             const THtmlLayoutCell &ACell, const QString &AText,
                                                             const QImage &ABitmap, float AWidth) const
{
  if (FFlows.empty() || !FlowHolds(AViewer, AStyles, ACssWidth, AImageGeneration))
    return nullptr;
  const auto it = FFlows.find(FlowKey(ACell, AText));
  if (it == FFlows.end())
    return nullptr;
  const int64_t width = SceneKeyHundredths(AWidth);
  const int bw = ABitmap.isNull() ? -1 : ABitmap.width();
  const int bh = ABitmap.isNull() ? -1 : ABitmap.height();
  for (const TFlowEntry &e : it->second)
    if (e.Width == width && e.BitmapWidth == bw && e.BitmapHeight == bh && e.Text == AText && e.Cell == ACell)
      return e.Fragments;
  return nullptr;
}

void THtmlNestedScenePins::StoreCellFlow(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                                         int64_t AImageGeneration, const THtmlLayoutCell &ACell, const QString &AText,
                                         const QImage &ABitmap, float AWidth,
                                         const THtmlCellFlowFragmentsRef &AFragments)
{
  if (AViewer == nullptr || !AFragments)
    return;
  // An editable document makes new cells with every edit; the old lists go at some point.
  if (!FlowHolds(AViewer, AStyles, ACssWidth, AImageGeneration) || FFlowCount >= int(KStructuredPinLimit)) {
    FFlows.clear();
    FFlowCount = 0;
    AddCost(FFlowCost, -FFlowCost);
    FFlowViewer = AViewer;
    FFlowStyles = AStyles;
    FFlowCssWidth = ACssWidth;
    FFlowImageGeneration = AImageGeneration;
  }
  const int64_t cost = EstimateCellFlowFragmentsSize(*AFragments);
  std::vector<TFlowEntry> &bucket = FFlows[FlowKey(ACell, AText)];
  const int64_t width = SceneKeyHundredths(AWidth);
  const int bw = ABitmap.isNull() ? -1 : ABitmap.width();
  const int bh = ABitmap.isNull() ? -1 : ABitmap.height();
  for (TFlowEntry &e : bucket)
    if (e.Width == width && e.BitmapWidth == bw && e.BitmapHeight == bh && e.Text == AText && e.Cell == ACell) {
      if (Fits(cost, e.Cost)) {
        AddCost(FFlowCost, cost - e.Cost);
        e.Fragments = AFragments;
        e.Cost = cost;
      }
      return;
    }
  if (!Fits(cost, 0)) {
    if (bucket.empty())
      FFlows.erase(FlowKey(ACell, AText));
    return;
  }
  bucket.push_back(TFlowEntry{ACell, AText, width, bw, bh, AFragments, cost});
  ++FFlowCount;
  AddCost(FFlowCost, cost);
}

void THtmlNestedScenePins::KeepRestoredCell(const THtmlLayoutCell &AFrom, const QString &AFromText,
                                            const THtmlLayoutCell &ATo, const QString &AToText,
                                            const std::function<bool(QString &)> &ARestore)
{
  // The flow lists: the display text is the given one or the cell's own (BuildCellFlowFragments).
  const auto copyFlows = [&](const QString &AFromDisplay, const QString &AToDisplay) {
    if (FFlows.empty() || FFlowCount >= int(KStructuredPinLimit))
      return;
    const auto from = FFlows.find(FlowKey(AFrom, AFromDisplay));
    if (from == FFlows.end())
      return;
    std::vector<TFlowEntry> copies;
    for (const TFlowEntry &e : from->second) {
      if (!(e.Text == AFromDisplay && e.Cell == AFrom))
        continue;
      THtmlCellFlowFragmentsRef fragments = e.Fragments;
      if (fragments) {
        THtmlCellFlowFragments restored = *fragments;
        bool changed = false;
        for (THtmlCellFlowFragment &f : restored)
          changed |= ARestore(f.Text);
        if (changed)
          fragments = std::make_shared<const THtmlCellFlowFragments>(std::move(restored));
      }
      copies.push_back(TFlowEntry{ATo, AToDisplay, e.Width, e.BitmapWidth, e.BitmapHeight, fragments, e.Cost});
    }
    if (copies.empty())
      return;
    std::vector<TFlowEntry> &bucket = FFlows[FlowKey(ATo, AToDisplay)];
    for (TFlowEntry &c : copies) {
      const bool present = std::any_of(bucket.begin(), bucket.end(), [&](const TFlowEntry &e) {
        return e.Width == c.Width && e.BitmapWidth == c.BitmapWidth && e.BitmapHeight == c.BitmapHeight;
      });
      if (present || !Fits(c.Cost, 0))
        continue;
      AddCost(FFlowCost, c.Cost);
      ++FFlowCount;
      bucket.push_back(std::move(c));
    }
    if (bucket.empty())
      FFlows.erase(FlowKey(ATo, AToDisplay));
  };
  copyFlows(AFromText, AToText);
  if (AFrom.Text.constData() != AFromText.constData())
    copyFlows(AFrom.Text, ATo.Text);

  // The markup choice.
  QString structured;
  if (FindCellStructuredHtml(FStructuredStyles, AFrom.ContentHtml, AFrom.NestedHtml, structured)) {
    ARestore(structured);
    StoreCellStructuredHtml(FStructuredStyles, ATo.ContentHtml, ATo.NestedHtml, structured);
  }
}


bool THtmlNestedScenePins::FindCellStructuredHtml(const QString &AStyles, const QString &AContentHtml,
                                                  const QString &ANestedHtml, QString &AResult) const
{
  if (FStructured.empty() || !SameTextData(AStyles, FStructuredStyles))
    return false;
  const auto it = FStructured.find({AContentHtml.constData(), ANestedHtml.constData()});
  if (it == FStructured.end() || it->second.Content.size() != AContentHtml.size() ||
      it->second.Nested.size() != ANestedHtml.size())
    return false;
  AResult = it->second.Result;
  return true;
}

void THtmlNestedScenePins::StoreCellStructuredHtml(const QString &AStyles, const QString &AContentHtml,
                                                   const QString &ANestedHtml, const QString &AResult)
{
  if (!PinnableText(AContentHtml) || !PinnableText(ANestedHtml))
    return;
  // Edits in an editable document make new texts for the cells they touch; the old entries go
  // at some point rather than holding every earlier text.
  if (!SameTextData(AStyles, FStructuredStyles) || FStructured.size() >= KStructuredPinLimit) {
    FStructured.clear();
    FStructuredStyles = AStyles;
    AddCost(FStructuredCost, -FStructuredCost);
  }
  const int64_t cost = 2 * (int64_t(AContentHtml.size()) + ANestedHtml.size() + AResult.size());
  const TStructuredKey key{AContentHtml.constData(), ANestedHtml.constData()};
  const auto it = FStructured.find(key);
  const int64_t replaced = it == FStructured.end() ? 0 : it->second.Cost;
  if (!Fits(cost, replaced))
    return;
  AddCost(FStructuredCost, cost - replaced);
  FStructured.insert_or_assign(key, TStructuredEntry{AContentHtml, ANestedHtml, AResult, cost});
}

namespace {

std::atomic<int64_t> GNestedSharedRestores{0};

// The scene of a prepared fragment text, built (layout through the layout cache, kernel, scene
// blocks in nested mode, paint order, visual bounds, height).
THtmlSceneCacheEntryPtr BuildNestedSceneOf(const QString &AText, const QString &AStyles, IHtmlSceneViewer *AViewer,
                                           float AWidth, float ACssWidth)
{
  CountNested(GNestedBuilds);
  auto entry = std::make_shared<THtmlSceneCacheEntry>();
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(AText, AStyles, AWidth, ACssWidth);
  entry->HasLeadingCollapsibleMargin = ComputeLeadingCollapsibleMargin(blocks, entry->LeadingCollapsibleMargin);
  entry->HasTrailingCollapsibleMargin = ComputeTrailingCollapsibleMargin(blocks, entry->TrailingCollapsibleMargin);
  THtmlLayoutKernel kernel;
  BuildHtmlLayoutKernel(blocks, kernel, AWidth);
  entry->Height = BuildSceneBlock(blocks, false, AViewer, entry->Items, kernel, AWidth);
  SortSceneByPaintOrder(*entry);
  entry->ItemGroupOwners = SceneEffectGroupOwners(entry->Items, kernel);
  entry->ItemVisualBounds.reserve(entry->Items.size());
  for (const THtmlPaintItem &item : std::as_const(entry->Items))
    entry->ItemVisualBounds << ComputePaintItemVisualBounds(item);
  entry->Height = MeasureSceneItemsHeight(entry->Items, AViewer, 0, entry->Height, true);
  return entry;
}

THtmlSceneCacheEntryPtr RestoredNestedScene(const THtmlSceneCacheEntryPtr &model, const THtmlSourceIdStandIns &standIns,
                                            THtmlNestedScenePins *APins);

// The scene of AText taken from the scene of its text with stand-in ids (from the cache, or built
// and stored under its own key), with AText's ids put back. Null when the text has no stand-ins,
// is its own stand-in form, or the ids cannot be put back, and when the stand-in text's build is
// in progress on this thread (a fragment that repeats itself with other ids inside): the caller
// then builds AText as it is, as it would without sharing.
template <typename TPassKey>
THtmlSceneCacheEntryPtr SharedNestedScene(THtmlSceneContextScope &AScope, const QString &AText, const QString &AStyles,
                                          IHtmlSceneViewer *AViewer, float AWidth, float ACssWidth,
                                          const TPassKey &APassKey, THtmlNestedScenePins *APins)
{
  THtmlSourceIdStandIns standIns;
  if (!MakeHtmlSourceIdStandIns(AText, standIns) || standIns.Text == AText)
    return nullptr;
  const QString modelKey = APassKey(MakeViewerNestedSceneKey(standIns.Text, AStyles, AViewer, AWidth, ACssWidth));
  THtmlSceneCacheEntryPtr model = FindNestedSceneEntry(modelKey);
  THtmlNestedSceneKeep *keep = SceneThreadContext().NestedSceneKeep;
  if (!model && keep != nullptr)
    model = keep->Find(modelKey);
  if (!model) {
    const QString modelGuard = MakeHtmlHashKey(standIns.Text);
    if (IsNestedBuildActive(modelKey) || IsNestedBuildActive(modelGuard))
      return nullptr;
    AScope.EnterNestedBuild(modelKey);
    AScope.EnterNestedBuild(modelGuard);
    model = BuildNestedSceneOf(standIns.Text, AStyles, AViewer, AWidth, ACssWidth);
    if (model->Items.size() <= KHtmlNestedSceneStorableItems)
      StoreNestedSceneEntry(modelKey, standIns.Text.size(), model, QString());
  }
  if (keep != nullptr && model->Items.size() <= KHtmlNestedSceneStorableItems)
    keep->Store(modelKey, standIns.Text.size(), model);
  // A viewer's pins keep the scene under its stand-in text as well: the walks ask for the
  // fragments inside the scenes they are given, with ids put back that the build's requests did
  // not carry, and take them from it without the keys' digests.
  if (APins != nullptr && model->Items.size() <= KHtmlNestedSceneStorableItems)
    APins->Store(AViewer, AStyles, ACssWidth, GetViewerImageGeneration(AViewer), standIns.Text, AWidth, model);
  return RestoredNestedScene(model, standIns, APins);
}

// A copy of the scene built from the stand-in text with the ids of standIns put back; null when
// they cannot be put back. What the pins keep for the model's cells is given to the copy's.
THtmlSceneCacheEntryPtr RestoredNestedScene(const THtmlSceneCacheEntryPtr &model, const THtmlSourceIdStandIns &standIns,
                                            THtmlNestedScenePins *APins)
{
  auto restored = std::make_shared<THtmlSceneCacheEntry>(*model);
  THtmlSourceIdRestorer restorer(standIns.ToActual);
  if (!RestoreNestedSceneSourceIds(*restored, restorer))
    return nullptr;
  CountNested(GNestedSharedRestores);
  // The viewer's walks ask its pins for the cells of the scene they are given; what the pins hold
  // for the built cells is theirs as well.
  if (APins != nullptr && restored->Items.size() == model->Items.size()) {
    const std::function<bool(QString &)> restoreText = [&restorer](QString &AText) { return restorer.Text(AText); };
    for (qsizetype i = 0; i < model->Items.size(); ++i) {
      const THtmlPaintItem &from = model->Items.at(i);
      const THtmlPaintItem &to = restored->Items.at(i);
      const qsizetype cells = std::min(from.CellItems.size(), to.CellItems.size());
      for (qsizetype k = 0; k < cells; ++k) {
        const THtmlLayoutCell &a = from.CellItems.at(k);
        const THtmlLayoutCell &b = to.CellItems.at(k);
        const QString &aText = k < from.Cells.size() ? from.Cells.at(k) : a.Text;
        const QString &bText = k < to.Cells.size() ? to.Cells.at(k) : b.Text;
        if (a.ContentHtml.constData() != b.ContentHtml.constData() || a.NestedHtml.constData() != b.NestedHtml.constData() ||
            a.Runs.constData() != b.Runs.constData() || aText.constData() != bText.constData() ||
            a.Text.constData() != b.Text.constData())
          APins->KeepRestoredCell(a, aText, b, bText, restoreText);
      }
    }
  }
  return restored;
}

} // namespace

THtmlSceneCacheEntryPtr BuildOrFetchNestedScene(const QString &AHtml, IHtmlSceneViewer *AViewport, float AWidth)
{
  if (IsBlankNested(AHtml))
    return EmptyNestedEntry();
  QElapsedTimer clock;
  clock.start();
  const THtmlSceneThreadContext &ctx = SceneThreadContext();
  IHtmlSceneViewer *viewer = AViewport != nullptr ? AViewport : ctx.ActiveViewer;
  float W = NestedSafeWidth(AWidth);
  float cssW = W;
  if (ctx.DocumentViewportWidth > 0)
    cssW = ctx.DocumentViewportWidth;
  else if (viewer != nullptr && viewer->GetDocumentViewportWidth() > 0)
    cssW = viewer->GetDocumentViewportWidth();
  const QString styles = ctx.EmbeddedStylesText;
  // A scene laid out in the viewer's fast first pass sizes its cells' nested markup by a rough
  // estimate (an image counts 54 px, a table 26 px a row): it must never answer the exact pass,
  // which would keep those heights and reserve room the content does not fill. Its keys carry the
  // same mark as the cell heights of that pass, and it is not pinned.
  const bool fastPass = viewer != nullptr && viewer->FastLayoutPassActive();
  const auto passKey = [fastPass](QString AKey) {
    if (fastPass)
      AKey += QStringView(KHtmlDeferredKeySuffix);
    return AKey;
  };

  // The viewer's own pins first: they hold what its document needs even when the shared cache
  // has let it go.
  THtmlNestedScenePins *pins = viewer != nullptr && !fastPass ? ctx.NestedScenePins : nullptr;
  const int64_t pinGeneration = pins ? GetViewerImageGeneration(viewer) : 0;
  if (pins)
    if (THtmlSceneCacheEntryPtr pinned = pins->Find(viewer, styles, cssW, pinGeneration, AHtml, W)) {
      CountNested(GNestedPinHits);
      return pinned;
    }
  const auto pin = [&](THtmlSceneCacheEntryPtr AEntry) {
    if (pins)
      pins->Store(viewer, styles, cssW, pinGeneration, AHtml, W, AEntry);
    return AEntry;
  };

  // The keep of a document's build answers for the shared cache what it has let go since (never
  // a fast pass's scenes, which it does not hold either); a request it has seen, without a digest.
  THtmlNestedSceneKeep *keep = fastPass ? nullptr : ctx.NestedSceneKeep;
  const float requestW = W;
  const int64_t keepGeneration = keep != nullptr ? GetViewerImageGeneration(viewer) : 0;
  if (keep != nullptr)
    if (THtmlSceneCacheEntryPtr kept = keep->FindRequest(styles, cssW, keepGeneration, AHtml, requestW)) {
      CountNested(GNestedKeepHits);
      return pin(std::move(kept));
    }

  // A fragment whose scene the pins keep under its stand-in text (SceneNestedShare) is that scene
  // with its own ids, without the digests of the keys below. Not beyond the depth limit, where
  // the text is shown as text instead.
  QString prepared;
  bool isPrepared = false;
  if (pins && NestedSceneSourceIdSharing() && ctx.NestedSceneDepth + 1 <= KHtmlNestedSceneDepthLimit) {
    prepared = PrepareNestedHtmlWithEmbeddedStyles(AHtml);
    NormalizeInlineBlockColumns(prepared, styles, cssW, W);
    isPrepared = true;
    THtmlSourceIdStandIns standIns;
    const float w = prepared.size() > 2048 && W < 40 ? 40 : W;
    if (!IsBlankNested(prepared) && prepared.size() <= KHtmlNestedSceneStorableLength &&
        MakeHtmlSourceIdStandIns(prepared, standIns) && standIns.Text != prepared)
      if (THtmlSceneCacheEntryPtr model = pins->Find(viewer, styles, cssW, pinGeneration, standIns.Text, w))
        if (THtmlSceneCacheEntryPtr restored = RestoredNestedScene(model, standIns, pins)) {
          CountNested(GNestedPinHits);
          return pin(std::move(restored));
        }
  }

  // A repeated request skips the style stripping, the normalisation and the hashing below.
  const bool aliasable = AHtml.size() + styles.size() <= KHtmlNestedSceneStorableLength;
  QString sourceKey;
  // What the keep learns of an answer: the request, and its key as an alias.
  const auto keepRequest = [&](const THtmlSceneCacheEntryPtr &AEntry) {
    if (keep == nullptr)
      return;
    if (aliasable)
      keep->Alias(sourceKey, AEntry);
    keep->StoreRequest(styles, cssW, keepGeneration, AHtml, requestW, AEntry);
  };
  if (aliasable) {
    sourceKey = passKey(MakeNestedSourceKey(AHtml, styles, viewer, W, cssW));
    if (THtmlSceneCacheEntryPtr hit = FindNestedSceneAlias(sourceKey)) {
      CountNested(GNestedAliasHits);
      if (keep != nullptr && !keep->Find(sourceKey)) {
        // Held under the entry key it was stored with, which the alias does not give: the
        // request's own key stands in (the same scene).
        keep->Store(sourceKey, AHtml.size(), hit);
        keepRequest(hit);
      }
      return pin(std::move(hit));
    }
    if (keep != nullptr)
      if (THtmlSceneCacheEntryPtr kept = keep->Find(sourceKey)) {
        CountNested(GNestedKeepHits);
        keep->StoreRequest(styles, cssW, keepGeneration, AHtml, requestW, kept);
        return pin(std::move(kept));
      }
  }
  // What the keep is given under the entry key (counted there) and the request.
  const auto keepIt = [&](const QString &AEntryKey, qsizetype ALength, const THtmlSceneCacheEntryPtr &AEntry) {
    if (keep == nullptr || AEntry->Items.size() > KHtmlNestedSceneStorableItems)
      return;
    keep->Store(AEntryKey, ALength, AEntry);
    keepRequest(AEntry);
  };

  QString text = isPrepared ? std::move(prepared) : PrepareNestedHtmlWithEmbeddedStyles(AHtml);
  if (!isPrepared)
    NormalizeInlineBlockColumns(text, styles, cssW, W);

  // Every change below (depth, guard keys, active viewer) is undone when the scope ends, also
  // when an exception passes.
  THtmlSceneContextScope scope;
  const int depth = scope.EnterNestedSceneLevel();
  if (text.size() > 2048 && W < 40)
    W = 40;
  const bool log = MailComponentLogEnabled();
  try {
    if (depth > KHtmlNestedSceneDepthLimit) {
      if (log)
        NestedSceneLog(QStringLiteral("nested-scene depth limit hit depth=%1 html=%2").arg(depth).arg(NestedShortHash(text)));
      text = TextToViewerHtml(text);
    }
    const QString entryKey = passKey(MakeViewerNestedSceneKey(text, styles, viewer, W, cssW));
    const QString guardKey = MakeHtmlHashKey(text);
    if (IsNestedBuildActive(entryKey) || IsNestedBuildActive(guardKey)) {
      if (log)
        NestedSceneLog(QStringLiteral("nested-scene reentrant guard hit depth=%1 html=%2 width=%3")
                    .arg(depth)
                    .arg(NestedShortHash(text))
                    .arg(W, 0, 'f', 0));
      return EmptyNestedEntry();
    }
    if (log)
      NestedSceneLog(QStringLiteral("nested-cache miss key=%1 html=%2 width=%3 css=%4 styles=%5 depth=%6")
                  .arg(entryKey)
                  .arg(text.size())
                  .arg(W, 0, 'f', 0)
                  .arg(cssW, 0, 'f', 0)
                  .arg(styles.size())
                  .arg(depth));
    scope.EnterNestedBuild(entryKey);
    scope.EnterNestedBuild(guardKey);

    const bool storable = !IsBlankNested(text) && text.size() <= KHtmlNestedSceneStorableLength;
    if (storable) {
      if (THtmlSceneCacheEntryPtr hit = FindNestedSceneEntryAndAlias(entryKey, aliasable ? sourceKey : QString())) {
        if (log)
          NestedSceneLog(QStringLiteral("nested-cache hit key=%1 html=%2 width=%3")
                      .arg(entryKey)
                      .arg(text.size())
                      .arg(W, 0, 'f', 0));
        CountNested(GNestedEntryHits);
        keepIt(entryKey, text.size(), hit);
        return pin(std::move(hit));
      }
      if (keep != nullptr)
        if (THtmlSceneCacheEntryPtr kept = keep->Find(entryKey)) {
          CountNested(GNestedKeepHits);
          keepRequest(kept);
          return pin(std::move(kept));
        }
    }

    scope.SetActiveViewer(viewer);
    // A fragment that differs from others only in its source ids takes the scene built once from
    // its text with stand-in ids, its own ids put back (SceneNestedShare).
    if (storable && NestedSceneSourceIdSharing())
      if (THtmlSceneCacheEntryPtr shared = SharedNestedScene(scope, text, styles, viewer, W, cssW, passKey, pins)) {
        if (shared->Items.size() <= KHtmlNestedSceneStorableItems)
          StoreNestedSceneEntry(entryKey, text.size(), shared, aliasable ? sourceKey : QString());
        keepIt(entryKey, text.size(), shared);
        return pin(std::move(shared));
      }
    THtmlSceneCacheEntryPtr result = BuildNestedSceneOf(text, styles, viewer, W, cssW);
    if (storable && result->Items.size() <= KHtmlNestedSceneStorableItems) {
      StoreNestedSceneEntry(entryKey, text.size(), result, aliasable ? sourceKey : QString());
      keepIt(entryKey, text.size(), result);
    }
    if (log && clock.elapsed() >= 20)
      NestedSceneLog(QStringLiteral("nested-scene profile html=%1 width=%2 total=%3ms items=%4 depth=%5")
                  .arg(text.size())
                  .arg(W, 0, 'f', 0)
                  .arg(clock.elapsed())
                  .arg(result->Items.size())
                  .arg(depth));
    return pin(std::move(result));
  } catch (const Exception &e) {
    if (log)
      NestedSceneLog(QStringLiteral("nested-scene build failed depth=%1 width=%2 html=%3 err=%4")
                  .arg(depth)
                  .arg(W, 0, 'f', 0)
                  .arg(NestedShortHash(text))
                  .arg(e.Message()));
    return EmptyNestedEntry();
  }
}

int64_t NestedSceneSharedRestores() { return GNestedSharedRestores.load(std::memory_order_relaxed); }

THtmlNestedSceneCounters NestedSceneCounters()
{
  THtmlNestedSceneCounters c;
  c.PinHits = GNestedPinHits.load(std::memory_order_relaxed);
  c.AliasHits = GNestedAliasHits.load(std::memory_order_relaxed);
  c.EntryHits = GNestedEntryHits.load(std::memory_order_relaxed);
  c.Builds = GNestedBuilds.load(std::memory_order_relaxed);
  c.KeepHits = GNestedKeepHits.load(std::memory_order_relaxed);
  return c;
}

void ResetNestedSceneCounters()
{
  GNestedPinHits.store(0, std::memory_order_relaxed);
  GNestedAliasHits.store(0, std::memory_order_relaxed);
  GNestedEntryHits.store(0, std::memory_order_relaxed);
  GNestedBuilds.store(0, std::memory_order_relaxed);
  GNestedKeepHits.store(0, std::memory_order_relaxed);
  GNestedSharedRestores.store(0, std::memory_order_relaxed);
}

THtmlSceneCacheEntryPtr GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewport, float AWidth)
{
  const THtmlSceneThreadContext &ctx = SceneThreadContext();
  IHtmlSceneViewer *viewer = AViewport != nullptr ? AViewport : ctx.ActiveViewer;
  THtmlSceneContextScope scope;
  if (viewer != nullptr) {
    if (ctx.EmbeddedStylesText.isEmpty()) {
      const QString styles = viewer->EmbeddedStylesText();
      if (!styles.isEmpty())
        scope.SetEmbeddedStylesText(styles);
    }
    if (!(ctx.DocumentViewportWidth > 0)) {
      const float w = viewer->GetDocumentViewportWidth();
      if (w > 0)
        scope.SetDocumentViewportWidth(w);
    }
    if (ctx.ActiveViewer == nullptr)
      scope.SetActiveViewer(viewer);
  }
  return BuildOrFetchNestedScene(AHtml, viewer, AWidth);
}

void GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewport, THtmlSceneCacheEntry &AEntry,
                         float AWidth)
{
  AEntry = *GetNestedSceneEntry(AHtml, AViewport, AWidth);
}

} // namespace kivHtml
