/*
 * Declares a message list widget that keeps the entries next to the state derived from them:
 * display strings, local day numbers, render rows and lookup caches. Callers address messages by
 * id, while rows, selection and painting work with indexes, so any change to the entry vector
 * affects what a stored index means. The render rows sit between the entries and the screen:
 * painting, hit testing and scrolling use their tops and heights. User actions leave through
 * std::function members that carry the sender and, for most of them, a message id. Scrolling keeps
 * the current offset and its target apart so that an animation can run between them.
 */
#pragma once
// The owner-drawn message list of the mail workspace. The owner hands it the messages page by
// page; the list orders, filters, groups and threads them into render rows, paints them itself
// (avatars, markers, previews, emoji, overlay scrollbar) and reports everything the user asks
// for as an event. It never talks to the server.
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "controls/kivERP.Basis.h"
#include "controls/uKivMailTypes.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "platform/rtl/DateUtils.h"

class QMenu;
class QPainter;
class QVariantAnimation;
struct TFormatSettings;

// One message as the owner hands it over.
struct TKivERPMailListeEintrag {
  QString Id;
  QString FromName;
  QString FromAddress;
  QString ToText;
  QString Subject;
  QString Preview;
  // A TDateTime counts days and holds the time of day as the fraction, so 45292.75 is 18:00 UTC on
  // day 45292.
  double ReceivedUtc = 0;  // TDateTime in UTC; 0 = no date
  int64_t SizeBytes = 0;
  bool IsRead = false;
  bool HasAttachments = false;
  bool IsFlagged = false;
  bool HasReminder = false;
  int32_t Priority = 0;  // > 0 high, < 0 low
  QString CategoryText;
  // QRgb has its alpha in the top byte. Opaque black is therefore 0xFF000000 and does not collide
  // with 0, the value reserved for the muted colour.
  QRgb CategoryColor = 0;  // 0 = the muted text colour
  QString ConversationId;
  QString PhotoPath;
  bool PartnerZeigen = false;
  QString PartnerTyp;
  QString PartnerNummer;
  QString PartnerName;
  // Compares every field, so two entries with the same id still differ when just the preview or
  // the read mark has changed. ReceivedUtc is compared exactly, and an entry holding NaN there is
  // unequal even to itself.
  bool operator==(const TKivERPMailListeEintrag &) const = default;
};
using TKivERPMailListeEintraege = std::vector<TKivERPMailListeEintrag>;

// Each value is written out and the underlying type is fixed, so inserting a name does not shift
// the numbers of the others.
enum class TKivERPMailListeAnsicht : int32_t { mlaKompakt = 0, mlaEinzeilig = 1, mlaVorschau = 2 };
// The ordinals double as bit positions in TKivERPMailListeSpalten. Each must stay unique and below
// 32, and renumbering one changes the meaning of a mask read through Bits().
enum class TKivERPMailListeSpalte : int32_t {
  mlsAbsender = 0, mlsBetreff = 1, mlsEmpfangen = 2, mlsGroesse = 3, mlsKategorien = 4, mlsMarkierung = 5
};

// A set of columns (one bit per member's ordinal).
class TKivERPMailListeSpalten {
public:
  TKivERPMailListeSpalten() = default;
  // Sets one bit per element, so order and duplicates in the braces make no difference:
  // {mlsAbsender, mlsEmpfangen} gives 1 | 4 = 5.
  TKivERPMailListeSpalten(std::initializer_list<TKivERPMailListeSpalte> A)
  {
    for (auto s : A)
      Include(s);
  }
  // Shifts the wanted bit down to position 0 and masks it. With FBits = 5, mlsEmpfangen gives 5 >>
  // 2 = 1, hence true; mlsBetreff gives 5 >> 1 = 2, whose lowest bit is 0, hence false.
  bool Has(TKivERPMailListeSpalte A) const { return (FBits >> int(A)) & 1u; }
  void Include(TKivERPMailListeSpalte A) { FBits |= 1u << int(A); }
  // Clears one bit and keeps the rest: excluding mlsAbsender from 5 leaves 4. Excluding a column
  // that is not in the set changes nothing.
  void Exclude(TKivERPMailListeSpalte A) { FBits &= ~(1u << int(A)); }
  uint32_t Bits() const { return FBits; }
  bool operator==(const TKivERPMailListeSpalten &) const = default;

private:
  uint32_t FBits = 0;
};

// "Today" and the local time zone of the list's dates and date groups; the program's clock and
// zone unless a test puts its own in.
struct TKivERPMailListeUhr {
  // A default-constructed clock holds two empty functions, and calling an empty std::function
  // throws std::bad_function_call, so code that calls them needs both filled in.
  std::function<TDateTime()> JetztLokal;                 // local wall-clock now
  std::function<TDateTime(TDateTime AUtc)> UtcNachLokal;  // UTC -> local wall clock
  // Returned by value, so a test can start from the system clock and replace just one of the two
  // functions.
  static TKivERPMailListeUhr System();
};

using TKivERPMailListeIdEvent = std::function<void(QObject *Sender, const QString &AId)>;
using TKivERPMailListePosEvent = std::function<void(QObject *Sender, const QString &AId, QPointF AScreenPos)>;
using TKivERPMailListeSortEvent = std::function<void(QObject *Sender, TMailSortField AField, bool ADescending)>;
using TKivERPMailListeNotifyEvent = std::function<void(QObject *Sender)>;

// QWidget stands first among the bases because moc requires the QObject-derived base to be listed
// first. Keep two kinds of index apart when changing this class: message indexes count into
// Eintraege(), row indexes count into Rows(), which also has rows without a message. RowOfMessage
// and the MessageIndex of a row translate between them.
class TKivERPMailListe : public QWidget, public IKivERPThemeClient {
  Q_OBJECT
  Q_PROPERTY(QString FontFamily READ FontFamily WRITE SetFontFamily)
  Q_PROPERTY(qreal FontSize READ FontSize WRITE SetFontSize)
  Q_PROPERTY(QString PreviewFontFamily READ PreviewFontFamily WRITE SetPreviewFontFamily)
  Q_PROPERTY(qreal PreviewFontSize READ PreviewFontSize WRITE SetPreviewFontSize)
  Q_PROPERTY(int PreviewLines READ PreviewLines WRITE SetPreviewLines)
  Q_PROPERTY(bool UnreadOnly READ UnreadOnly WRITE SetUnreadOnly)
  Q_PROPERTY(bool SortDescending READ SortDescending WRITE SetSortDescending)
  Q_PROPERTY(bool GroupMessages READ GroupMessages WRITE SetGroupMessages)
  Q_PROPERTY(bool ShowConversations READ ShowConversations WRITE SetShowConversations)
  Q_PROPERTY(bool TightSpacing READ TightSpacing WRITE SetTightSpacing)
  Q_PROPERTY(bool ShowRowActions READ ShowRowActions WRITE SetShowRowActions)
  Q_PROPERTY(bool ShowSortBar READ ShowSortBar WRITE SetShowSortBar)
  Q_PROPERTY(qreal SenderColumnWidth READ SenderColumnWidth WRITE SetSenderColumnWidth)
  Q_PROPERTY(qreal ReceivedColumnWidth READ ReceivedColumnWidth WRITE SetReceivedColumnWidth)
  Q_PROPERTY(qreal SizeColumnWidth READ SizeColumnWidth WRITE SetSizeColumnWidth)
  Q_PROPERTY(qreal CategoryColumnWidth READ CategoryColumnWidth WRITE SetCategoryColumnWidth)
  Q_PROPERTY(qreal ScrollOffset READ ScrollOffset WRITE SetScrollOffset)

public:
  enum class TRowKind { rkGroup, rkMessage, rkLoadMore };
  struct TRenderRow {
    TRowKind Kind = TRowKind::rkMessage;
    // The default -1 is no valid index into the entries, so check Kind or this value before
    // looking up the message of a row.
    int32_t MessageIndex = -1;
    // Top and Height are float while offsets and mouse positions are qreal. A float holds whole
    // pixels exactly up to 16777216; in a taller list neighbouring tops begin to be rounded.
    float Top = 0;
    float Height = 0;
    QString Caption;
    QString GroupKey;
    int32_t Indent = 0;
    int32_t ConversationCount = 0;
    bool IsConversationRoot = false;
  };
  // The four edges match the four stored column widths. The subject has neither an edge nor a
  // width of its own.
  enum class TColumnResizeTarget { crtNone, crtSender, crtReceived, crtSize, crtCategory };
  // The sender column is described by its right edge, the received, category and size columns by
  // their left edges, so the space between SenderRight and the next left edge is not stored
  // separately.
  struct TColumns {
    qreal SenderRight = 0, ReceivedLeft = 0, RightEdge = 0, CategoryLeft = 0, SizeLeft = 0;
    bool Wide = false;
  };
  // Width of a text in the current font; the list's measurer counts emoji runs by the font size.
  using TMeasure = std::function<qreal(const QString &AText)>;

  explicit TKivERPMailListe(QWidget *AOwner = nullptr);
  ~TKivERPMailListe() override;

  // --- entries ---
  void SetEintraege(const TKivERPMailListeEintraege &AEintraege, bool AMehr);
  void AppendEintraege(const TKivERPMailListeEintraege &AEintraege, bool AMehr);
  void Clear();
  // Taking an entry out of a vector shifts the indexes behind it. Read indexes such as
  // SelectedIndex() again after a removal; ids stay usable.
  bool RemoveId(const QString &AId);
  void SetRead(const QString &AId, bool ARead);
  bool IsRead(const QString &AId) const;
  void SetFlagged(const QString &AId, bool AFlagged);
  void UpdatePreview(const QString &AId, const QString &APreview);
  void UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer, const QString &AName);
  QString PreviewOf(const QString &AId) const;
  QString IdAt(qreal X, qreal Y);
  QStringList GetSelectedIds() const;
  bool SelectId(const QString &AId);
  bool SelectFirst();
  void ClearSelection();
  void ExpandAllGroups();
  void CollapseAllGroups();
  void ExpandAllConversations();
  void CollapseAllConversations();
  void ToggleColumn(TKivERPMailListeSpalte AColumn);
  void ApplyColumnWidths(qreal ASender, qreal AReceived, qreal ASize, qreal ACategory);
  // All eight parameters have the same type, so a swapped pair still compiles. Their order also
  // differs from that of the colour fields, which begin with text, muted text and line.
  void ApplyPalette(QRgb ASurface, QRgb AGroup, QRgb AText, QRgb AMutedText, QRgb ALine, QRgb ASelected,
                    QRgb AHover, QRgb AAccent);
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  void LoadMoreDone(bool AMehr);

  // --- selection model ---
  void SelectSingle(int AIndex);
  void SelectRange(int AIndex);
  void ToggleSelection(int AIndex);
  void SelectAllRows();

  // --- load more ---
  void CheckLoadMore();
  void RequestLoadMore();
  bool LadeAngefordert() const { return FLadeAngefordert; }

  // --- read-only state ---
  const TKivERPMailListeEintraege &Eintraege() const { return FEintraege; }
  int Count() const { return int(FEintraege.size()); }
  QString SelectedId() const;
  // Counts distinct ids rather than entries: the set is keyed by lower-case id, so ids that differ
  // just in case count once.
  int SelectedCount() const { return int(FSelectedIds.size()); }
  // Starts at -1, so test the value before using it as an index into Eintraege().
  int SelectedIndex() const { return FSelectedIndex; }
  int SelectionAnchorIndex() const { return FSelectionAnchorIndex; }
  int HoveredIndex() const { return FHoveredIndex; }
  bool MehrVorhanden() const { return FMehr; }
  const QStringList &DisplaySenders() const { return FDisplaySenders; }
  const QStringList &DisplayDates() const { return FDisplayDates; }
  const QStringList &DisplaySizes() const { return FDisplaySizes; }
  const QStringList &CleanPreviews() const { return FCleanPreviews; }
  bool DragAktiv() const { return FDragAktiv; }
  TColumnResizeTarget ColumnResizeTarget() const { return FColumnResizeTarget; }
  int AvatarCacheCount() const { return int(FAvatarBitmaps.size()); }
  int AvatarFailureCount() const { return int(FAvatarLoadFailures.size()); }
  int AvatarReadCount() const { return FAvatarReadCount; }

  // --- rows and metrics ---
  void EnsureRows();
  void BuildRows();
  void RebuildDisplayTexts();
  const std::vector<TRenderRow> &Rows();
  // Being const, this cannot bring stale rows up to date, because neither FRows nor FRowsDirty is
  // mutable. Call EnsureRows first when entries or settings may have changed.
  int RowIndexAt(qreal AY) const;
  int RowOfMessage(int AIndex);
  QString ConversationKey(int AIndex) const;
  int ConversationCount(int AIndex) const;
  int IndexOfId(const QString &AId) const;
  void CaptureScrollAnchor(const TKivERPMailListeEintraege *ANeu = nullptr);
  QString GroupCaption(int AIndex) const;
  // Takes entry indexes, not row indexes. If it is handed to a standard sort it has to stay a
  // strict weak ordering: false for an index against itself, and never true for both (A, B) and
  // (B, A).
  bool CompareEntries(int A, int B) const;  // true when A sorts before B

  bool IsAdaptiveCompact() const;
  qreal MainScaleWide(qreal X) const;
  qreal MainScale(qreal X) const;
  qreal PreviewScaleWide(qreal X) const;
  qreal PreviewScale(qreal X) const;
  qreal MainLineHeight() const;
  qreal PreviewLineHeight() const;
  // The 30 is an unscaled height; the row gets whatever MainScale makes of it, so do not compare
  // it with 30 elsewhere.
  qreal GroupRowHeight() const { return MainScale(30); }
  qreal LoadMoreRowHeight() const;
  qreal SortBarHeight() const;  // the header's height
  qreal ViewportHeight() const;
  // MaxScrollOffset, ScrollbarVisible and ContentWidth are not const, so const metrics such as
  // ViewportHeight and MessageRowHeight cannot be built on them.
  qreal MaxScrollOffset();
  bool ScrollbarVisible();
  qreal ContentWidth();
  qreal MessageRowHeight() const;
  // Returns the height as last stored and computes nothing. While FRowsDirty is set it may still
  // describe the previous rows.
  qreal ContentHeight() const { return FContentHeight; }

  // --- painting helpers ---
  TColumns ComputeColumns();
  void ScrollbarRects(QRectF &ATrack, QRectF &AThumb);
  QRectF FlagActionRect(const QRectF &ARow) const;
  QRectF DeleteActionRect(const QRectF &ARow) const;
  // The result is a reference, not a copy. QHash does not promise stable references when entries
  // are added, so runs taken from FTextRunCache must not be held across a call that adds another
  // text.
  const std::vector<kivHtml::TEmojiTextRun> &TextRunsOf(const QString &AText);

  // --- input and scrolling ---
  qreal ScrollOffset() const { return FScrollOffset; }
  void SetScrollOffset(qreal AValue);
  void ScrollTo(qreal AY);
  qreal ScrollTarget() const { return FScrollTarget; }
  bool ScrollAnimationLaeuft() const;
  int RowAt(qreal AY);
  int MessageIndexAt(qreal AY);
  TColumnResizeTarget ColumnResizeTargetAt(qreal AX, qreal AY);
  void ApplyColumnResize(TColumnResizeTarget AEdge, qreal AX);
  void ApplySort(TMailSortField AField, bool ADescending);
  void ReleaseMouse();
  // Can be null, since the menu pointer starts out that way.
  QMenu *SortMenu() const { return FSortMenu; }
  // Both sort bar rectangles start as null rectangles, which contain no point, so a hit test made
  // before they are set simply misses.
  QRectF SortBarTextRect() const { return FSortBarTextRect; }
  QRectF SortBarPfeilRect() const { return FSortBarPfeilRect; }

  // --- properties ---
  QString FontFamily() const { return FFontFamily; }
  void SetFontFamily(const QString &AValue);
  qreal FontSize() const { return FFontSize; }
  void SetFontSize(qreal AValue);
  QString PreviewFontFamily() const { return FPreviewFontFamily; }
  void SetPreviewFontFamily(const QString &AValue);
  qreal PreviewFontSize() const { return FPreviewFontSize; }
  void SetPreviewFontSize(qreal AValue);
  // ViewMode, SortField and Columns have accessors but no Q_PROPERTY, so setProperty with these
  // names does not reach the setters.
  TKivERPMailListeAnsicht ViewMode() const { return FViewMode; }
  void SetViewMode(TKivERPMailListeAnsicht AValue);
  int PreviewLines() const { return FPreviewLines; }
  void SetPreviewLines(int AValue);
  bool UnreadOnly() const { return FUnreadOnly; }
  void SetUnreadOnly(bool AValue);
  bool SortDescending() const { return FSortDescending; }
  void SetSortDescending(bool AValue);
  TMailSortField SortField() const { return FSortField; }
  void SetSortField(TMailSortField AValue);
  bool GroupMessages() const { return FGroupMessages; }
  void SetGroupMessages(bool AValue);
  bool ShowConversations() const { return FShowConversations; }
  void SetShowConversations(bool AValue);
  bool TightSpacing() const { return FTightSpacing; }
  void SetTightSpacing(bool AValue);
  bool ShowRowActions() const { return FShowRowActions; }
  void SetShowRowActions(bool AValue);
  bool ShowSortBar() const { return FShowSortBar; }
  void SetShowSortBar(bool AValue);
  // Returns a copy. Including or excluding a column in it has no effect on the list until the set
  // is handed back through SetColumns.
  TKivERPMailListeSpalten Columns() const { return FColumns; }
  void SetColumns(TKivERPMailListeSpalten AValue);
  qreal SenderColumnWidth() const { return FSenderColumnWidth; }
  void SetSenderColumnWidth(qreal AValue);
  qreal ReceivedColumnWidth() const { return FReceivedColumnWidth; }
  void SetReceivedColumnWidth(qreal AValue);
  qreal SizeColumnWidth() const { return FSizeColumnWidth; }
  void SetSizeColumnWidth(qreal AValue);
  qreal CategoryColumnWidth() const { return FCategoryColumnWidth; }
  void SetCategoryColumnWidth(qreal AValue);
  bool IsGroupCollapsed(const QString &ACaption) const;
  bool IsConversationExpanded(const QString &AKey) const;
  void SetClock(const TKivERPMailListeUhr &AUhr);

  // --- colours ---
  QRgb TextColor() const { return FTextColor; }
  QRgb MutedTextColor() const { return FMutedTextColor; }
  QRgb LineColor() const { return FLineColor; }
  QRgb SurfaceColor() const { return FSurfaceColor; }
  QRgb GroupColor() const { return FGroupColor; }
  QRgb SelectedColor() const { return FSelectedColor; }
  QRgb HoverColor() const { return FHoverColor; }
  QRgb AccentColor() const { return FAccentColor; }

  // --- text rules (no control needed) ---
  static QString DisplaySender(const TKivERPMailListeEintrag &AEintrag);
  static QString FormatListDate(double AReceivedUtc, const TKivERPMailListeUhr &AUhr, const TFormatSettings &AFs);
  // The same from a local time and today's local day number.
  static QString FormatListDateLokal(double ALokal, int64_t AHeute, const TFormatSettings &AFs);
  static QString FormatListSize(int64_t ASize, const TFormatSettings &AFs);
  static QString CleanPreview(const QString &APreview);
  static QString NormalizePreviewText(const QString &AText);
  // ALocalDay: the whole local day number of the receive time; AToday the local day of today.
  static QString DateGroupCaption(double AReceivedUtc, int64_t ALocalDay, int64_t AToday);
  // Static and given its measuring function, so it can run without a widget or painter, for
  // example with a made-up width of 10 per character.
  static QString EllipsizeTextWith(const QString &AText, qreal AMaxWidth, const TMeasure &AMeasure);
  QString EllipsizeText(const QString &AText, qreal AMaxWidth);

  // Each of these events is empty until the owner assigns it, and calling an empty std::function
  // throws, so test it before the call. Handlers run synchronously: one that refills or clears the
  // list changes indexes and rows under the method that raised the event, which should not rely on
  // earlier values afterwards.
  TKivERPMailListeIdEvent OnSelectionChanged;
  TKivERPMailListeIdEvent OnItemDblClick;
  TKivERPMailListePosEvent OnItemContextMenu;
  TKivERPMailListePosEvent OnItemDrop;
  TKivERPMailListeSortEvent OnHeaderSort;
  TKivERPMailListeNotifyEvent OnLoadMore;
  TKivERPMailListeIdEvent OnRowDelete;
  TKivERPMailListeIdEvent OnRowFlag;
  TKivERPMailListeNotifyEvent OnViewChanged;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void ReplaceEntries(const TKivERPMailListeEintraege &AEintraege);
  // Today's day number comes in as an argument, so a loop over many entries can ask the clock once
  // and date them all against the same day, even across midnight.
  void ComputeDisplayTexts(int AIndex, int64_t AHeute);
  double UtcNachLokalSchnell(double AUtc);
  void ResetInputState();
  void SelectionChanged();
  void EnsureSelectedVisible();
  void NotifySelection();
  void LadeTimerAbgelaufen();
  void StopAnimation();
  void HandleWheelDelta(int ADelta);
  void SortBarClick(QPointF APos);
  void ZeigeSortMenu();
  void SelectedIdsSetzen(const QStringList &AIds);
  bool IstAusgewaehlt(const QString &AId) const;
  int FirstMessageRow() const;
  int LastMessageRow() const;
  QString GroupCaptionFor(int AIndex) const;
  int64_t HeuteTag() const;
  void SetCursorShape(Qt::CursorShape AShape);

  // painting
  void PaintList(QPainter &P);
  void DrawHeader(QPainter &P);
  void DrawSortBar(QPainter &P, qreal H);
  void DrawColumnHeader(QPainter &P, qreal H);
  void DrawHeaderCell(QPainter &P, QRectF R, const QString &ACaption, bool ASorted);
  void DrawSeparator(QPainter &P, qreal X, qreal H, bool AHot);
  void DrawGroupRow(QPainter &P, const TRenderRow &ARow, qreal Y);
  void DrawLoadMoreRow(QPainter &P, const TRenderRow &ARow, qreal Y);
  void DrawMessageRow(QPainter &P, const TRenderRow &ARow, qreal Y);
  void DrawAvatar(QPainter &P, int AIndex, const QRectF &C);
  void DrawRowMarkers(QPainter &P, int AIndex, const QRectF &C);
  void DrawCompactMessage(QPainter &P, int AIndex, bool AHovered, const QRectF &C);
  void DrawColumnMessage(QPainter &P, int AIndex, bool AHovered, const QRectF &C);
  void DrawPartnerChip(QPainter &P, int AIndex, const QRectF &R, qreal ABase);
  void DrawRowActions(QPainter &P, int AIndex, const QRectF &R);
  void DrawScrollbar(QPainter &P);
  void DrawMainText(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign, bool AWrap,
                    bool ABold, bool AItalic, QRgb AColor, qreal ABase);
  void DrawPreviewText(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign, bool AWrap,
                       bool ABold, bool AItalic, QRgb AColor, qreal ABase);
  void DrawTextIn(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign, bool AWrap,
                  const QFont &AFont, QRgb AColor, qreal ASize);
  bool TryDrawEmojiText(QPainter &P, const QRectF &R, const QString &AText, Qt::Alignment AAlign, bool AWrap,
                        QRgb AColor, qreal ASize);
  void SetMainFont(QPainter &P, qreal ABase, bool ABold, bool AItalic);
  QFont FontFor(const QString &AFamily, qreal APixel, bool ABold, bool AItalic);
  qreal MeasureCurrent(QPainter &P, const QString &AText);
  // The pointer can be null. QHash may move its values when it grows, so a pointer into
  // FAvatarBitmaps is good at most until the next insertion.
  const QImage *AvatarBitmapFor(int AIndex);
  void DrawIconPath(QPainter &P, const QPainterPath &APath, const QRectF &ABox, QRgb AColor);
  void DrawChevron(QPainter &P, const QRectF &ABox, int ADir, QRgb AColor);  // 0 right, 1 down, 2 up
  void DrawFlag(QPainter &P, const QRectF &ABox, QRgb AColor);

  TKivERPMailListeEintraege FEintraege;
  // These lists and FLocalDays run parallel to FEintraege: position i belongs to entry i in each.
  // An insertion, removal or reordering has to be made in all of them, otherwise a message shows
  // the sender or date of another.
  QStringList FDisplaySenders, FDisplayDates, FDisplaySizes, FCleanPreviews;
  std::vector<int64_t> FLocalDays;  // local day of each receive time (for the date groups)
  // Keyed by the text itself, so equal texts share one entry. A changed preview gets a new key,
  // and the runs of the old text stay until the cache is emptied.
  QHash<QString, std::vector<kivHtml::TEmojiTextRun>> FTextRunCache;
  QHash<QString, QImage> FAvatarBitmaps;
  // The sorted order allows a binary search, so a new path has to be inserted at its sorted
  // position and not appended.
  QStringList FAvatarLoadFailures;  // sorted, case-sensitive, no duplicates
  int FAvatarReadCount = 0;
  std::vector<TRenderRow> FRows;
  TKivERPMailListeAnsicht FViewMode = TKivERPMailListeAnsicht::mlaKompakt;
  int FPreviewLines = 2;
  bool FUnreadOnly = false;
  // Together with the msfDate default below, this puts the newest message first.
  bool FSortDescending = true;
  TMailSortField FSortField = TMailSortField::msfDate;
  bool FGroupMessages = true;
  bool FShowConversations = false;
  bool FTightSpacing = true;
  bool FShowRowActions = false;
  bool FShowSortBar = true;
  // Starts with four columns, so Bits() is 1 + 2 + 4 + 8 = 15. Categories (16) and the flag mark
  // (32) stay off until they are included.
  TKivERPMailListeSpalten FColumns{TKivERPMailListeSpalte::mlsAbsender, TKivERPMailListeSpalte::mlsBetreff,
                                   TKivERPMailListeSpalte::mlsEmpfangen, TKivERPMailListeSpalte::mlsGroesse};
  qreal FSenderColumnWidth = 0, FReceivedColumnWidth = 0, FSizeColumnWidth = 0, FCategoryColumnWidth = 0;
  TColumnResizeTarget FColumnResizeTarget = TColumnResizeTarget::crtNone;
  TColumnResizeTarget FHotColumnResizeTarget = TColumnResizeTarget::crtNone;
  // Stores the exceptions: a group that is not listed, also one that appears for the first time,
  // counts as expanded. Captions must be lowered before an insertion or a lookup, or they miss.
  QSet<QString> FCollapsedGroups;        // captions, lower case
  // The default is the reverse of the groups: a conversation that is not listed here is collapsed.
  QSet<QString> FExpandedConversations;  // conversation keys, lower case
  int FSelectedIndex = -1;
  // Ids survive sorting and paging while FSelectedIndex does not, so after the entries change the
  // index has to be found again from an id. A QSet has no order; a list in display order has to
  // come from the entries or rows.
  QSet<QString> FSelectedIds;  // lower-case ids
  int FSelectionAnchorIndex = -1;
  QString FGemeldeteId;
  int FDragCandidateIndex = -1;
  QPointF FDragOrigin;
  bool FDragAktiv = false;
  QString FDragId;
  int FDeferredSingleSelectIndex = -1;
  int FLetzterKlickIndex = -1;
  int FHoveredIndex = -1;
  qreal FScrollOffset = 0;
  // Equal to FScrollOffset while nothing moves. Code that jumps without animation has to set both,
  // or ScrollTarget() reports an old place.
  qreal FScrollTarget = 0;
  qreal FContentHeight = 0;
  // The anchor is an id with an offset because row numbers and tops change when rows are rebuilt.
  // If the message sat 20 pixels below the upper edge and its new top is 650, the scroll offset
  // has to become 630 to keep it in place.
  QString FPendingScrollAnchorId;
  qreal FPendingScrollAnchorOffset = 0;
  // Starts true so that the first use builds the rows. A change to entries, filter, sorting,
  // grouping or row heights has to set it again, otherwise painting and hit testing go on with old
  // rows.
  bool FRowsDirty = true;
  bool FLastAdaptiveCompact = false;
  bool FScrollbarDrag = false;
  qreal FScrollbarDragOffset = 0;
  bool FScrollbarHot = false;
  bool FMehr = false;
  bool FLadeAngefordert = false;
  QTimer *FLadeTimer = nullptr;
  QMenu *FSortMenu = nullptr;
  // A QPointer turns null by itself when the animation object is deleted, so test it before each
  // use. The raw timer and menu pointers above do not do that.
  QPointer<QVariantAnimation> FAnimation;
  QRectF FSortBarTextRect, FSortBarPfeilRect;
  // The colours until a palette is applied. The leading FF is the alpha byte and makes them
  // opaque.
  QRgb FTextColor = 0xFF222222, FMutedTextColor = 0xFF666666, FLineColor = 0xFFE1E1E1;
  QRgb FSurfaceColor = 0xFFFFFFFF, FGroupColor = 0xFFF2F2F2;
  QRgb FSelectedColor = 0xFFCFE8F6, FHoverColor = 0xFFE5F3FB, FAccentColor = 0xFF2B88D8;
  QString FFontFamily = QStringLiteral("Segoe UI");
  qreal FFontSize = 12;
  QString FPreviewFontFamily = QStringLiteral("Segoe UI");
  qreal FPreviewFontSize = 10;
  // The offsets in FOffsetJeTag come from this clock, so they have to be dropped when another one
  // is set.
  TKivERPMailListeUhr FUhr;
  // Saves a time zone query per message: with an offset of two hours, stored as 2/24 = 0.0833,
  // 45000.5 UTC becomes 45000.5833, which is 14:00 local. On a day marked NaN one offset cannot
  // serve all hours, so the full conversion is needed. NaN is unequal to itself, so test it with
  // isnan and not with ==.
  QHash<int64_t, double> FOffsetJeTag;  // UTC day -> local offset in days; NaN on a day the clock changes
  // The key has to tell apart everything FontFor takes: family, pixel size, bold and italic. Leave
  // one out and a bold text could get the regular font.
  QHash<QString, QFont> FFontCache;
  // This size and FMessFont form a pair and have to change together, because emoji runs are
  // counted by the size and the other text by the font.
  qreal FCurrentFontSize = 14;  // pixel size of the font the next text is measured in
  QFont FMessFont;              // that font
};

void InitializeKivERPMailListe();
