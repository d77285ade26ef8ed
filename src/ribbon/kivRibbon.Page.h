#pragma once
// One tab of the ribbon: the control below the tab strip that holds the page's groups side by
// side. When its width runs short it hides whole groups by priority and lays the rest out from
// left to right. While the form is dragged wider or narrower, layout waits on a 32 ms timer, so
// the page lays out at most once per tick.
#include <QString>
#include <QWidget>

class QTimer;

namespace kivRibbon {

class TKivRibbon;
class TKivRibbonGroup;

// One candidate group during a page layout.
struct TPageGroupLayoutInfo {
  TKivRibbonGroup *Group = nullptr;
  bool Included = true;
  int OriginalIndex = 0;
  int PriorityID = 0;
};

class TKivRibbonPage : public QWidget {
public:
  // 600 x 96; AOwner is the Qt parent (as a rule the ribbon, which then lists the page).
  explicit TKivRibbonPage(QWidget *AOwner = nullptr);
  ~TKivRibbonPage() override;

  void UpdateLayout();
  // The layout request of a group or button whose size changed, or of a child coming or going.
  // On a shown form the page lays out at once. While its form has not been shown, the page only
  // notes the request, and all requests noted lay it out once: when it is shown, when the ribbon
  // ensures its layout, when its layout or content width is asked for, or at the latest when the
  // event loop runs next. Building a page of many commands would otherwise lay it out again for
  // every property set.
  void RequestLayout();
  // Runs a noted layout request now; nothing when none is noted.
  void FlushLayoutRequest();
  bool LayoutRequested() const { return FLayoutRequested; }
  void EnsureLaidOut();
  float ContentWidth() const;
  bool NeedsScrolling() const { return false; }
  void ScrollBy(float ADelta);
  int ScrollOffset() const { return FScrollOffset; }
  // True while a deferred layout waits for its tick.
  bool LayoutPending() const;
  // Runs a pending deferred layout now, as the timer's tick would (tests fire the timer this way).
  void FireDeferredLayout();
  float LastLaidOutWidth() const { return FLastLaidOutWidth; }
  float LastLaidOutHeight() const { return FLastLaidOutHeight; }
  bool Destroying() const { return FDestroying; }

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  QString Glyph() const { return FGlyph; }
  void SetGlyph(const QString &AValue);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int AValue);
  QString ShortCutHint() const { return FShortCutHint; }
  void SetShortCutHint(const QString &AValue);
  bool TabEnabled() const { return FTabEnabled; }
  void SetTabEnabled(bool AValue);
  int TabIndex() const { return FTabIndex; }
  void SetTabIndex(int AValue);
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool AValue);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  bool event(QEvent *AEvent) override;

private:
  void RepaintRibbon();
  bool ShouldDeferLayout() const;

  QString FCaption;
  QString FGlyph;
  int FImageIndex = -1;
  QString FShortCutHint;
  bool FTabEnabled = true;
  int FTabIndex = -1;
  bool FTabVisible = true;
  QTimer *FDeferredLayoutTimer = nullptr;
  float FLastLaidOutWidth = 0;
  float FLastLaidOutHeight = 0;
  int FScrollOffset = 0;
  bool FDestroying = false;
  bool FLayoutRequested = false; // a request waits for the page to lay out
  bool FLayoutPosted = false;    // the event loop has been asked to run it
};

} // namespace kivRibbon
