/*
 * Keeps the entries, selection and display settings of a mail list widget and turns each change
 * into a row rebuild or a repaint. Display texts live in lists parallel to FEintraege, so one
 * index must mean the same message in all of them. Setters usually just set FRowsDirty and call
 * update(); code that needs rows at once calls EnsureRows or BuildRows first. Selection is a set
 * of folded ids plus one primary index, and NotifySelection reports changes of the primary id.
 * Further entries are requested through a single-shot timer, with FLadeAngefordert blocking a
 * second request until the first is answered.
 */
#include "mail/kivERP.MailListe.h"
#include "mail/kivERP.MailListe.Intern.h"

#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "platform/rtl/SysUtils.h"

using namespace kivMailListe;

namespace {



} // namespace

// ---------------------------------------------------------------------------------------------
// Clock

TKivERPMailListeUhr TKivERPMailListeUhr::System()
{
  // Both time sources are plain callables, so SetClock can swap them without touching the code
  // that formats dates.
  TKivERPMailListeUhr u;
  u.JetztLokal = [] { return Now(); };
  u.UtcNachLokal = [](TDateTime A) { return UtcToLocal(A); };
  return u;
}

// ---------------------------------------------------------------------------------------------
// Creation

TKivERPMailListe::TKivERPMailListe(QWidget *AOwner) : QWidget(AOwner), FUhr(TKivERPMailListeUhr::System())
{
  setFocusPolicy(Qt::StrongFocus);
  // Move events must arrive without a pressed button, otherwise hovering could not be followed.
  setMouseTracking(true);
  // Qt no longer clears the background before painting, so the paint code has to cover the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FLadeTimer = new QTimer(this);
  // One shot after 1 ms moves the OnLoadMore call into the event loop, out of whichever method
  // noticed that entries are needed.
  FLadeTimer->setSingleShot(true);
  FLadeTimer->setInterval(1);
  connect(FLadeTimer, &QTimer::timeout, this, [this] { LadeTimerAbgelaufen(); });
  ERPThemeAnwenden(ERPThemePalette());
}

TKivERPMailListe::~TKivERPMailListe()
{
  StopAnimation();
  FLadeTimer->stop();
}

void TKivERPMailListe::SetClock(const TKivERPMailListeUhr &AUhr)
{
  FUhr = AUhr;
  // Emptied before the texts are rebuilt, so that nothing kept from the previous clock flows into
  // the new ones.
  FOffsetJeTag.clear();
  RebuildDisplayTexts();
  FRowsDirty = true;
  update();
}

// ---------------------------------------------------------------------------------------------
// Entries

void TKivERPMailListe::SetEintraege(const TKivERPMailListeEintraege &AEintraege, bool AMehr)
{
  // A delivered list answers the outstanding request, so the flag is released and a timer still
  // waiting to fire is stopped.
  FLadeAngefordert = false;
  FLadeTimer->stop();
  // An identical list leaves selection, scroll position and hover state alone; rows are rebuilt
  // only if the "more available" state differs.
  if (AEintraege == FEintraege) {
    if (AMehr != FMehr) {
      FMehr = AMehr;
      FRowsDirty = true;
      update();
    }
  } else {
    FMehr = AMehr;
    ReplaceEntries(AEintraege);
  }
  // The new content may be too short to fill the viewport, in which case the next batch is
  // requested straight away.
  CheckLoadMore();
}

// Swaps the whole list while carrying selection and scroll position over by id, since indices mean
// nothing in the new list. Example: a and b are selected with b primary, and the new list holds a
// and c. b drops out of the set, its lookup gives -1, the first entry still selected is a, and a
// is reported as the new primary.
void TKivERPMailListe::ReplaceEntries(const TKivERPMailListeEintraege &AEintraege)
{
  // Scroll anchor and primary id have to be read before FEintraege is overwritten. The incoming
  // list is passed along for choosing the anchor.
  CaptureScrollAnchor(&AEintraege);
  const QString gemerkt = SelectedId();
  FEintraege = AEintraege;
  RebuildDisplayTexts();
  FRowsDirty = true;
  ResetInputState();
  QSet<QString> vorhanden;
  vorhanden.reserve(qsizetype(FEintraege.size()));
  for (const auto &e : FEintraege)
    vorhanden.insert(Fold(e.Id));
  // Ids without an entry in the new list are dropped, otherwise the set would go on counting
  // messages that no longer exist.
  for (auto it = FSelectedIds.begin(); it != FSelectedIds.end();)
    it = vorhanden.contains(*it) ? std::next(it) : FSelectedIds.erase(it);
  FSelectedIndex = gemerkt.isEmpty() ? -1 : IndexOfId(gemerkt);
  // The primary entry must itself be part of the selected set.
  if (FSelectedIndex >= 0 && !FSelectedIds.contains(Fold(gemerkt)))
    FSelectedIndex = -1;
  if (FSelectedIndex < 0 && !FSelectedIds.isEmpty())
    for (int i = 0; i < Count(); ++i)
      if (FSelectedIds.contains(Fold(FEintraege[size_t(i)].Id))) {
        FSelectedIndex = i;
        break;
      }
  if (FSelectedIndex >= 0 && FSelectedIds.isEmpty())
    FSelectedIds.insert(Fold(FEintraege[size_t(FSelectedIndex)].Id));
  FSelectionAnchorIndex = FSelectedIndex;
  BuildRows();
  // Taken after BuildRows, so the target matches the offset that the new layout ends up with and
  // no old scroll movement continues.
  FScrollTarget = FScrollOffset;
  update();
  NotifySelection();
}

// Adds entries at the end, which keeps existing indices, and with them selection and hover state,
// valid. Texts are computed just for the new part: with 100 entries present and 50 appended, the
// loop runs from 100 to 149.
void TKivERPMailListe::AppendEintraege(const TKivERPMailListeEintraege &AEintraege, bool AMehr)
{
  FLadeAngefordert = false;
  FLadeTimer->stop();
  FMehr = AMehr;
  // Must precede the insert, because the anchor describes the layout the user is looking at now.
  CaptureScrollAnchor();
  const size_t alt = FEintraege.size();
  FEintraege.insert(FEintraege.end(), AEintraege.begin(), AEintraege.end());
  FTextRunCache.clear();
  const qsizetype n = qsizetype(FEintraege.size());
  FDisplaySenders.resize(n);
  FDisplayDates.resize(n);
  FDisplaySizes.resize(n);
  FCleanPreviews.resize(n);
  // New slots start with INT64_MIN, which lies far outside real day numbers and so cannot be
  // mistaken for one.
  FLocalDays.resize(size_t(n), INT64_MIN);
  const int64_t heute = HeuteTag();
  for (size_t i = alt; i < FEintraege.size(); ++i)
    ComputeDisplayTexts(int(i), heute);
  BuildRows();
  FScrollTarget = FScrollOffset;
  update();
  CheckLoadMore();
}

// Empties the list without calling OnSelectionChanged. Because the last reported id is forgotten
// too, selecting the same message after a refill is reported again.
void TKivERPMailListe::Clear()
{
  StopAnimation();
  FLadeTimer->stop();
  FLadeAngefordert = false;
  FMehr = false;
  FEintraege.clear();
  RebuildDisplayTexts();
  FSelectedIds.clear();
  FSelectedIndex = -1;
  FSelectionAnchorIndex = -1;
  FGemeldeteId.clear();
  ResetInputState();
  FDragAktiv = false;
  FDragId.clear();
  FPendingScrollAnchorId.clear();
  FPendingScrollAnchorOffset = 0;
  FScrollOffset = 0;
  FScrollTarget = 0;
  FRowsDirty = true;
  update();
}

// These members are indices into FEintraege. They must be dropped whenever entries are replaced or
// removed, or a later click or drag would act on a different message.
void TKivERPMailListe::ResetInputState()
{
  FHoveredIndex = -1;
  FDragCandidateIndex = -1;
  FDeferredSingleSelectIndex = -1;
  FLetzterKlickIndex = -1;
}

// Removes one entry and, if it was the primary one, moves the selection to a neighbour in display
// order. Returns false for an unknown id and leaves everything unchanged.
bool TKivERPMailListe::RemoveId(const QString &AId)
{
  const int idx = IndexOfId(AId);
  if (idx < 0)
    return false;
  // The row number is needed from the layout before the removal, so the rows must be current at
  // this point.
  EnsureRows();
  const int alteZeile = RowOfMessage(idx);
  const bool warPrimaer = idx == FSelectedIndex;
  FSelectedIds.remove(Fold(FEintraege[size_t(idx)].Id));
  FEintraege.erase(FEintraege.begin() + idx);
  // The parallel lists lose the same index as FEintraege; skipping one would show later messages
  // with their neighbour's texts.
  FDisplaySenders.removeAt(idx);
  FDisplayDates.removeAt(idx);
  FDisplaySizes.removeAt(idx);
  FCleanPreviews.removeAt(idx);
  FLocalDays.erase(FLocalDays.begin() + idx);
  // Later entries move up by one: with the primary at 5, removing entry 2 makes it 4.
  if (FSelectedIndex == idx)
    FSelectedIndex = -1;
  else if (FSelectedIndex > idx)
    --FSelectedIndex;
  // Runs after the primary index was corrected, since a removed anchor takes over that value.
  if (FSelectionAnchorIndex == idx)
    FSelectionAnchorIndex = FSelectedIndex;
  else if (FSelectionAnchorIndex > idx)
    --FSelectionAnchorIndex;
  ResetInputState();
  BuildRows();
  if (warPrimaer) {
    int neu = -1;
    if (alteZeile >= 0) {
      // After the rebuild the old row number holds what followed the removed message, so the
      // search goes down first and then up. With rows group, A, B, C, removing B at row 2 finds C
      // there. Removing C at row 3 finds nothing below and goes back up to B.
      for (int r = alteZeile; r < int(FRows.size()) && neu < 0; ++r)
        if (FRows[size_t(r)].Kind == TRowKind::rkMessage)
          neu = FRows[size_t(r)].MessageIndex;
      for (int r = std::min(alteZeile, int(FRows.size())) - 1; r >= 0 && neu < 0; --r)
        if (FRows[size_t(r)].Kind == TRowKind::rkMessage)
          neu = FRows[size_t(r)].MessageIndex;
    }
    if (neu >= 0) {
      // The successor becomes the sole selection; other ids selected until now are given up.
      FSelectedIds.clear();
      FSelectedIds.insert(Fold(FEintraege[size_t(neu)].Id));
      FSelectedIndex = neu;
      FSelectionAnchorIndex = neu;
      EnsureSelectedVisible();
    } else if (FSelectedIds.isEmpty()) {
      FSelectedIndex = -1;
    } else {
      // Reached when no neighbouring row was found while other ids are still selected: the first
      // of them in list order becomes primary.
      for (int i = 0; i < Count(); ++i)
        if (FSelectedIds.contains(Fold(FEintraege[size_t(i)].Id))) {
          FSelectedIndex = i;
          break;
        }
    }
    update();
    NotifySelection();
  }
  update();
  CheckLoadMore();
  return true;
}

// With the unread filter on, a message turning read leaves the display and therefore the selection
// as well. Unlike RemoveId, no neighbour takes over; a lost primary is reported as an empty id.
void TKivERPMailListe::SetRead(const QString &AId, bool ARead)
{
  const int idx = IndexOfId(AId);
  if (idx < 0)
    return;
  auto &e = FEintraege[size_t(idx)];
  const bool wasRead = e.IsRead;
  e.IsRead = ARead;
  if (ARead && !wasRead && FUnreadOnly) {
    FRowsDirty = true;
    FSelectedIds.remove(Fold(e.Id));
    const bool primaer = FSelectedIndex == idx;
    if (primaer) {
      FSelectedIndex = -1;
      FSelectionAnchorIndex = -1;
    }
    BuildRows();
    if (primaer)
      NotifySelection();
  } else if (ARead != wasRead && FUnreadOnly) {
    // Marked unread again while only unread messages show: its row comes back.
    FRowsDirty = true;
  }
  update();
}

bool TKivERPMailListe::IsRead(const QString &AId) const
{
  const int idx = IndexOfId(AId);
  return idx >= 0 && FEintraege[size_t(idx)].IsRead;
}

void TKivERPMailListe::SetFlagged(const QString &AId, bool AFlagged)
{
  const int idx = IndexOfId(AId);
  if (idx < 0)
    return;
  FEintraege[size_t(idx)].IsFlagged = AFlagged;
  update();
}

void TKivERPMailListe::UpdatePreview(const QString &AId, const QString &APreview)
{
  const int idx = IndexOfId(AId);
  if (idx < 0)
    return;
  FEintraege[size_t(idx)].Preview = APreview;
  // The entry keeps the raw text, which PreviewOf returns, while the cleaned copy is held
  // separately and must be refreshed with it.
  FCleanPreviews[idx] = CleanPreview(APreview);
  update();
}

void TKivERPMailListe::UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer,
                                     const QString &AName)
{
  const int idx = IndexOfId(AId);
  if (idx < 0)
    return;
  auto &e = FEintraege[size_t(idx)];
  e.PartnerTyp = ATyp;
  e.PartnerNummer = ANummer;
  e.PartnerName = AName;
  update();
}

QString TKivERPMailListe::PreviewOf(const QString &AId) const
{
  const int idx = IndexOfId(AId);
  // An unknown id and an entry without a preview both give an empty string, so callers cannot tell
  // them apart here.
  return idx < 0 ? QString() : FEintraege[size_t(idx)].Preview;
}

QString TKivERPMailListe::IdAt(qreal X, qreal Y)
{
  // Right and bottom edges are exclusive: at width 300, X = 299.5 counts as inside and 300 does
  // not. Beyond this check, only Y decides which message is hit.
  if (X < 0 || Y < 0 || X >= width() || Y >= height())
    return QString();
  const int i = MessageIndexAt(Y);
  return i < 0 ? QString() : FEintraege[size_t(i)].Id;
}

QStringList TKivERPMailListe::GetSelectedIds() const
{
  // Ids come back in list order and in their original spelling, not in the folded form the set
  // stores.
  QStringList r;
  for (const auto &e : FEintraege)
    if (FSelectedIds.contains(Fold(e.Id)))
      r << e.Id;
  return r;
}

bool TKivERPMailListe::SelectId(const QString &AId)
{
  const int idx = IndexOfId(AId);
  if (idx < 0)
    return false;
  // A message in a collapsed group has no visible row to scroll to, so its group is opened first.
  if (FGroupMessages) {
    const QString g = Fold(GroupCaption(idx));
    if (FCollapsedGroups.remove(g))
      FRowsDirty = true;
  }
  SelectSingle(idx);
  // SelectSingle returns early if this message is already the sole selection, so scrolling to it
  // has to be requested separately.
  EnsureSelectedVisible();
  update();
  return true;
}

bool TKivERPMailListe::SelectFirst()
{
  EnsureRows();
  // "First" means the top message row on display, which sorting, grouping and filtering can make
  // different from entry 0.
  const int r = FirstMessageRow();
  if (r < 0)
    return false;
  SelectSingle(FRows[size_t(r)].MessageIndex);
  return true;
}

void TKivERPMailListe::ClearSelection()
{
  FSelectedIds.clear();
  FSelectedIndex = -1;
  FSelectionAnchorIndex = -1;
  update();
  NotifySelection();
}

void TKivERPMailListe::ExpandAllGroups()
{
  FCollapsedGroups.clear();
  FRowsDirty = true;
  update();
}

void TKivERPMailListe::CollapseAllGroups()
{
  // Captions are read from the rows, so these must be current; groups without a row at this moment
  // stay as they are.
  EnsureRows();
  for (const auto &r : FRows)
    if (r.Kind == TRowKind::rkGroup)
      FCollapsedGroups.insert(Fold(r.GroupKey));
  FRowsDirty = true;
  update();
}

void TKivERPMailListe::ExpandAllConversations()
{
  // Counts messages per conversation as the filter lets them through, and expands those with more
  // than one. A conversation of three with two already read counts 1 under the unread filter and
  // is left out.
  QHash<QString, int> zahl;
  for (int i = 0; i < Count(); ++i)
    if (!FUnreadOnly || !FEintraege[size_t(i)].IsRead)
      ++zahl[Fold(ConversationKey(i))];
  for (auto it = zahl.cbegin(); it != zahl.cend(); ++it)
    if (it.value() > 1)
      FExpandedConversations.insert(it.key());
  FRowsDirty = true;
  update();
}

void TKivERPMailListe::CollapseAllConversations()
{
  FExpandedConversations.clear();
  FRowsDirty = true;
  update();
}

void TKivERPMailListe::ToggleColumn(TKivERPMailListeSpalte AColumn)
{
  // The subject column cannot be switched off; SetColumns enforces the same rule.
  if (AColumn == TKivERPMailListeSpalte::mlsBetreff)
    return;
  auto c = FColumns;
  if (c.Has(AColumn))
    c.Exclude(AColumn);
  else
    c.Include(AColumn);
  SetColumns(c);
}

// Sets all four widths together, each limited to 0 to 2000, so 2500 becomes 2000.
void TKivERPMailListe::ApplyColumnWidths(qreal ASender, qreal AReceived, qreal ASize, qreal ACategory)
{
  FSenderColumnWidth = Clamp(ASender, 0, 2000);
  FReceivedColumnWidth = Clamp(AReceived, 0, 2000);
  FSizeColumnWidth = Clamp(ASize, 0, 2000);
  FCategoryColumnWidth = Clamp(ACategory, 0, 2000);
  update();
}

void TKivERPMailListe::ApplyPalette(QRgb ASurface, QRgb AGroup, QRgb AText, QRgb AMutedText, QRgb ALine,
                                    QRgb ASelected, QRgb AHover, QRgb AAccent)
{
  FSurfaceColor = ASurface;
  FGroupColor = AGroup;
  FTextColor = AText;
  FMutedTextColor = AMutedText;
  FLineColor = ALine;
  FSelectedColor = ASelected;
  FHoverColor = AHover;
  FAccentColor = AAccent;
  update();
}

void TKivERPMailListe::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  ApplyPalette(APalette.Inhalt, APalette.Sekundaer, APalette.Text, APalette.TextGedaempft, APalette.Linie,
               APalette.Auswahl, APalette.Hover, APalette.Akzent);
}

// Ends a request without delivering entries. It does not check for more itself, so a load that
// brought nothing does not start the next one at once.
void TKivERPMailListe::LoadMoreDone(bool AMehr)
{
  FLadeAngefordert = false;
  FLadeTimer->stop();
  if (AMehr != FMehr) {
    FMehr = AMehr;
    FRowsDirty = true;
  }
  update();
}

// ---------------------------------------------------------------------------------------------
// Selection model

QString TKivERPMailListe::SelectedId() const
{
  return FSelectedIndex >= 0 && FSelectedIndex < Count() ? FEintraege[size_t(FSelectedIndex)].Id : QString();
}

bool TKivERPMailListe::IstAusgewaehlt(const QString &AId) const { return FSelectedIds.contains(Fold(AId)); }

// Makes one entry the whole selection; -1 clears it. Out-of-range values are clamped, so 99 in a
// list of ten selects index 9.
void TKivERPMailListe::SelectSingle(int AIndex)
{
  const int i = Count() == 0 ? -1 : std::clamp(AIndex, -1, Count() - 1);
  // An unchanged primary is not enough to stop here: if further ids are selected, they still have
  // to be dropped.
  if (i == FSelectedIndex) {
    if (i < 0 && FSelectedIds.isEmpty())
      return;
    if (i >= 0 && FSelectedIds.size() == 1 && FSelectedIds.contains(Fold(FEintraege[size_t(i)].Id)))
      return;
  }
  FSelectedIds.clear();
  if (i >= 0)
    FSelectedIds.insert(Fold(FEintraege[size_t(i)].Id));
  FSelectedIndex = i;
  FSelectionAnchorIndex = i;
  SelectionChanged();
}

// Selects the messages between anchor and target in display order. With the anchor at row 2, the
// target at row 5 and a group header at row 4, rows 2, 3 and 5 are taken. The anchor stays put, so
// a following call extends or shrinks from the same point.
void TKivERPMailListe::SelectRange(int AIndex)
{
  if (Count() == 0)
    return;
  const int i = std::clamp(AIndex, 0, Count() - 1);
  if (FSelectionAnchorIndex < 0 || FSelectionAnchorIndex >= Count())
    FSelectionAnchorIndex = FSelectedIndex >= 0 ? FSelectedIndex : 0;
  const int ra = RowOfMessage(FSelectionAnchorIndex);
  const int ri = RowOfMessage(i);
  // If either end has no row, for example inside a collapsed group, no range can be formed and
  // just the target is selected.
  if (ra < 0 || ri < 0) {
    SelectSingle(i);
    return;
  }
  FSelectedIds.clear();
  for (int r = std::min(ra, ri); r <= std::max(ra, ri); ++r)
    if (FRows[size_t(r)].Kind == TRowKind::rkMessage)
      FSelectedIds.insert(Fold(FEintraege[size_t(FRows[size_t(r)].MessageIndex)].Id));
  FSelectedIndex = i;
  SelectionChanged();
}

void TKivERPMailListe::ToggleSelection(int AIndex)
{
  if (AIndex < 0 || AIndex >= Count())
    return;
  const QString id = Fold(FEintraege[size_t(AIndex)].Id);
  if (!FSelectedIds.contains(id)) {
    FSelectedIds.insert(id);
    // An entry added to the selection also becomes the primary one.
    FSelectedIndex = AIndex;
  } else if (FSelectedIds.size() > 1) {
    FSelectedIds.remove(id);
    // The id comparison covers entries sharing one id: the primary may sit at another index and
    // still have just been deselected.
    if (FSelectedIndex == AIndex || (FSelectedIndex >= 0 && Fold(FEintraege[size_t(FSelectedIndex)].Id) == id)) {
      FSelectedIndex = -1;
      for (int j = 0; j < Count(); ++j)
        if (FSelectedIds.contains(Fold(FEintraege[size_t(j)].Id))) {
          FSelectedIndex = j;
          break;
        }
    }
  }
  // The anchor moves even when the entry was deselected, so the next range starts from the last
  // toggled message.
  FSelectionAnchorIndex = AIndex;
  SelectionChanged();
}

// Takes only messages that have a row, leaving out filtered and collapsed ones. The primary is
// kept if it is among them; otherwise the top message row takes its place.
void TKivERPMailListe::SelectAllRows()
{
  EnsureRows();
  FSelectedIds.clear();
  bool primaerDabei = false;
  for (const auto &r : FRows)
    if (r.Kind == TRowKind::rkMessage) {
      FSelectedIds.insert(Fold(FEintraege[size_t(r.MessageIndex)].Id));
      primaerDabei = primaerDabei || r.MessageIndex == FSelectedIndex;
    }
  if (!primaerDabei) {
    const int r = FirstMessageRow();
    FSelectedIndex = r < 0 ? -1 : FRows[size_t(r)].MessageIndex;
  }
  FSelectionAnchorIndex = FSelectedIndex;
  SelectionChanged();
}

void TKivERPMailListe::SelectionChanged()
{
  EnsureSelectedVisible();
  update();
  NotifySelection();
}

// Scrolls just as far as needed. With offset 100, viewport height 400 and a row from 500 to 560,
// the new offset is 560 - 400 = 160; a row above the view is aligned to the top edge.
void TKivERPMailListe::EnsureSelectedVisible()
{
  if (FSelectedIndex < 0)
    return;
  const int r = RowOfMessage(FSelectedIndex);
  if (r < 0)
    return;
  const auto &row = FRows[size_t(r)];
  if (row.Top < FScrollOffset)
    ScrollTo(row.Top);
  else if (row.Top + row.Height > FScrollOffset + ViewportHeight())
    ScrollTo(row.Top + row.Height - ViewportHeight());
}

void TKivERPMailListe::NotifySelection()
{
  const QString id = SelectedId();
  if (id == FGemeldeteId)
    return;
  // Stored before the callback, so a handler that changes the selection is compared with the new
  // id and not reported twice. Adding or removing further ids under the same primary triggers no
  // callback.
  FGemeldeteId = id;
  if (OnSelectionChanged)
    OnSelectionChanged(this, id);
}

// ---------------------------------------------------------------------------------------------
// Load more

void TKivERPMailListe::CheckLoadMore()
{
  // An empty list does not ask for entries by itself; the first batch has to come from the owner.
  if (!FMehr || FLadeAngefordert || !OnLoadMore || FEintraege.empty())
    return;
  EnsureRows();
  // Triggers within two message rows of the end. With content 2000, viewport 600 and row height
  // 70, that is from offset 1260, as 1260 + 600 = 2000 - 140. Content shorter than the viewport
  // qualifies immediately.
  if (ViewportHeight() + FScrollOffset >= FContentHeight - 2 * MessageRowHeight())
    RequestLoadMore();
}

void TKivERPMailListe::RequestLoadMore()
{
  if (!FMehr || FLadeAngefordert || !OnLoadMore)
    return;
  // Stays set until SetEintraege, AppendEintraege, LoadMoreDone or Clear releases it, so
  // OnLoadMore must eventually be answered by one of them.
  FLadeAngefordert = true;
  FLadeTimer->start();
  update();
}

void TKivERPMailListe::LadeTimerAbgelaufen()
{
  FLadeTimer->stop();
  // Checked again because the handler may have been removed since the timer was started.
  if (FLadeAngefordert && FMehr && OnLoadMore)
    OnLoadMore(this);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TKivERPMailListe::SetFontFamily(const QString &AValue)
{
  // Blank input falls back to the default font, and a name differing only in case counts as
  // unchanged.
  QString v = AValue.trimmed();
  if (v.isEmpty())
    v = QStringLiteral("Segoe UI");
  if (v.compare(FFontFamily, Qt::CaseInsensitive) == 0)
    return;
  FFontFamily = v;
  update();
}

void TKivERPMailListe::SetPreviewFontFamily(const QString &AValue)
{
  QString v = AValue.trimmed();
  if (v.isEmpty())
    v = QStringLiteral("Segoe UI");
  if (v.compare(FPreviewFontFamily, Qt::CaseInsensitive) == 0)
    return;
  FPreviewFontFamily = v;
  update();
}

void TKivERPMailListe::SetFontSize(qreal AValue)
{
  // NaN is replaced by the current size, so the difference is zero and the next check returns.
  const qreal v = std::isnan(AValue) ? FFontSize : Clamp(AValue, 8, 32);
  if (std::abs(v - FFontSize) <= 0.01)
    return;
  // The anchor has to be taken with the old row heights, so that the same message stays in view
  // after the rebuild.
  CaptureScrollAnchor();
  FFontSize = v;
  FRowsDirty = true;
  BuildRows();
  update();
}

void TKivERPMailListe::SetPreviewFontSize(qreal AValue)
{
  const qreal v = std::isnan(AValue) ? FPreviewFontSize : Clamp(AValue, 8, 32);
  if (std::abs(v - FPreviewFontSize) <= 0.01)
    return;
  CaptureScrollAnchor();
  FPreviewFontSize = v;
  FRowsDirty = true;
  BuildRows();
  update();
}

// Setters for options that alter row layout: they mark the rows stale and leave the scroll
// position alone.
#define KIV_ROWS_PROPERTY(NAME, FIELD, TYPE)                                                                  \
  void TKivERPMailListe::NAME(TYPE AValue)                                                                   \
  {                                                                                                           \
    if (AValue == FIELD)                                                                                      \
      return;                                                                                                 \
    FIELD = AValue;                                                                                           \
    FRowsDirty = true;                                                                                        \
    update();                                                                                                 \
  }
KIV_ROWS_PROPERTY(SetViewMode, FViewMode, TKivERPMailListeAnsicht)
KIV_ROWS_PROPERTY(SetGroupMessages, FGroupMessages, bool)
KIV_ROWS_PROPERTY(SetShowConversations, FShowConversations, bool)
KIV_ROWS_PROPERTY(SetTightSpacing, FTightSpacing, bool)
#undef KIV_ROWS_PROPERTY

void TKivERPMailListe::SetPreviewLines(int AValue)
{
  const int v = std::clamp(AValue, 0, 3);
  if (v == FPreviewLines)
    return;
  FPreviewLines = v;
  FRowsDirty = true;
  update();
}

// These options change which messages show or their order, so the old scroll position is
// meaningless and the list returns to the top.
#define KIV_TOP_PROPERTY(NAME, FIELD, TYPE)                                                                   \
  void TKivERPMailListe::NAME(TYPE AValue)                                                                   \
  {                                                                                                           \
    if (AValue == FIELD)                                                                                      \
      return;                                                                                                 \
    FIELD = AValue;                                                                                           \
    FRowsDirty = true;                                                                                        \
    ScrollTo(0);                                                                                              \
    update();                                                                                                 \
  }
KIV_TOP_PROPERTY(SetUnreadOnly, FUnreadOnly, bool)
KIV_TOP_PROPERTY(SetSortDescending, FSortDescending, bool)
KIV_TOP_PROPERTY(SetSortField, FSortField, TMailSortField)
#undef KIV_TOP_PROPERTY

void TKivERPMailListe::SetShowRowActions(bool AValue)
{
  if (AValue == FShowRowActions)
    return;
  FShowRowActions = AValue;
  update();
}

void TKivERPMailListe::SetShowSortBar(bool AValue)
{
  if (AValue == FShowSortBar)
    return;
  FShowSortBar = AValue;
  update();
}

void TKivERPMailListe::SetColumns(TKivERPMailListeSpalten AValue)
{
  // Added before the comparison, so a set differing only by the missing subject column counts as
  // unchanged.
  AValue.Include(TKivERPMailListeSpalte::mlsBetreff);
  if (AValue == FColumns)
    return;
  FColumns = AValue;
  update();
}

// The second comparison catches values that clamping maps to the current width: at 2000, a request
// for 2500 passes the first check, becomes 2000 and causes no repaint. NaN is ignored.
#define KIV_WIDTH_PROPERTY(NAME, FIELD)                                                                       \
  void TKivERPMailListe::NAME(qreal AValue)                                                                  \
  {                                                                                                           \
    if (std::isnan(AValue) || std::abs(AValue - FIELD) <= 0.01)                                               \
      return;                                                                                                 \
    const qreal v = Clamp(AValue, 0, 2000);                                                                   \
    if (v == FIELD)                                                                                           \
      return;                                                                                                 \
    FIELD = v;                                                                                                \
    update();                                                                                                 \
  }
KIV_WIDTH_PROPERTY(SetSenderColumnWidth, FSenderColumnWidth)
KIV_WIDTH_PROPERTY(SetReceivedColumnWidth, FReceivedColumnWidth)
KIV_WIDTH_PROPERTY(SetSizeColumnWidth, FSizeColumnWidth)
KIV_WIDTH_PROPERTY(SetCategoryColumnWidth, FCategoryColumnWidth)
#undef KIV_WIDTH_PROPERTY

bool TKivERPMailListe::IsGroupCollapsed(const QString &ACaption) const
{
  // Captions are folded just as SelectId and CollapseAllGroups do; an unfolded lookup could miss
  // stored entries.
  return FCollapsedGroups.contains(Fold(ACaption));
}

bool TKivERPMailListe::IsConversationExpanded(const QString &AKey) const
{
  return FExpandedConversations.contains(Fold(AKey));
}
