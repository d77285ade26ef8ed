#pragma once
// A captioned block of commands on a ribbon page: large buttons stand alone, small buttons and
// other controls form columns of up to three, separators divide columns. The group reports the
// width it needs (PreferredWidth), from which the page decides which groups fit, draws its caption
// band at the bottom and offers an optional option button (a dialog launcher) in its corner.
// TKivRibbonSeparator is the thin vertical divider between columns.
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <cstdint>

namespace kivRibbon {

class TKivRibbon;
class TKivRibbonImageList;
class TKivRibbonPage;

enum class TKivRibbonGroupCaptionAlignment : uint8_t { gcaLeft = 0, gcaCenter = 1, gcaRight = 2 };

enum class TKivRibbonDialogKind : uint8_t { rdkNone = 0, rdkQuickSteps = 1 };

// The dialog the option button opens. The only kind it knows is the quick steps management
// dialog, run for a quick steps group (its body lives with that dialog).
class TKivRibbonDialogTemplate : public QObject {
public:
  explicit TKivRibbonDialogTemplate(QObject *AOwner = nullptr) : QObject(AOwner) {}
  // Shows the dialog modally for the context and answers true; false, showing nothing, for any
  // other kind or context.
  virtual bool Execute(QObject *AContext);

  TKivRibbonDialogKind DialogKind() const { return FDialogKind; }
  // rdkQuickSteps while the title is empty also sets the title to "QuickSteps verwalten".
  void SetDialogKind(TKivRibbonDialogKind AValue);
  QString Title() const { return FTitle; }
  void SetTitle(const QString &AValue) { FTitle = AValue; }

private:
  TKivRibbonDialogKind FDialogKind = TKivRibbonDialogKind::rdkNone;
  QString FTitle;
};

class TKivRibbonGroup : public QWidget {
public:
  // 140 x 92, clips its children; AOwner is the Qt parent (as a rule a page).
  explicit TKivRibbonGroup(QWidget *AOwner = nullptr);
  ~TKivRibbonGroup() override;

  // PriorityID when above 0, else AOrderIndex (the group's 1-based position among the page's groups).
  int EffectivePriority(int AOrderIndex) const { return FPriorityID > 0 ? FPriorityID : AOrderIndex; }
  virtual float PreferredWidth() const;
  virtual void UpdateLayout();
  // The content rectangle inside the caption band and ContentPadding, at least 1 x 1.
  QRectF ContentRect() const;
  QRectF OptionButtonBounds() const;
  // Lays out the page this group sits on (else the group itself) and repaints.
  void RelayoutGroup();
  bool Destroying() const { return FDestroying; }

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  TKivRibbonGroupCaptionAlignment CaptionAlignment() const { return FCaptionAlignment; }
  void SetCaptionAlignment(TKivRibbonGroupCaptionAlignment AValue);
  bool Compact() const { return FCompact; }
  void SetCompact(bool AValue);
  // Left, top, right, bottom extra insets of the content area.
  QMarginsF ContentPadding() const { return FContentPadding; }
  void SetContentPadding(const QMarginsF &AValue);
  TKivRibbonImageList *Images() const;
  void SetImages(TKivRibbonImageList *AValue);
  TKivRibbonImageList *LargeImages() const;
  void SetLargeImages(TKivRibbonImageList *AValue);
  TKivRibbonDialogTemplate *OptionsDialog() const { return FOptionsDialog.data(); }
  void SetOptionsDialog(TKivRibbonDialogTemplate *AValue) { FOptionsDialog = AValue; }
  bool OptionButtonVisible() const { return FOptionButtonVisible; }
  void SetOptionButtonVisible(bool AValue);
  int PriorityID() const { return FPriorityID; }
  void SetPriorityID(int AValue);
  // Set and cleared by the page's layout only.
  bool OverflowHidden() const { return FOverflowHidden; }
  void SetOverflowHidden(bool AValue) { FOverflowHidden = AValue; }

  std::function<void(QObject *Sender)> OnOptionClick;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  QString FCaption;
  TKivRibbonGroupCaptionAlignment FCaptionAlignment = TKivRibbonGroupCaptionAlignment::gcaCenter;
  bool FCompact = false;
  QMarginsF FContentPadding;
  QPointer<QObject> FImages;
  QPointer<QObject> FLargeImages;
  QPointer<TKivRibbonDialogTemplate> FOptionsDialog;
  bool FOptionButtonVisible = false;
  int FPriorityID = 0;
  bool FOverflowHidden = false;
  bool FDestroying = false;
  bool FLayoutActive = false;
  // The widest caption line as last measured, with the caption and measurer it was measured for:
  // the page asks every group for its width on every layout pass.
  mutable QString FCaptionMeasured;
  mutable unsigned FCaptionGeneration = 0;
  mutable float FCaptionWidest = 0;
};

class TKivRibbonSeparator : public QWidget {
public:
  // 10 x 70, transparent for the mouse.
  explicit TKivRibbonSeparator(QWidget *AOwner = nullptr);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

} // namespace kivRibbon
