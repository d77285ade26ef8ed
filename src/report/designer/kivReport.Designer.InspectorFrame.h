#pragma once
// The "Objektinspektor" panel: the properties of one report element (or of the report itself)
// as rows grouped in collapsible categories on "Eigenschaften", and the element's script events
// on "Ereignisse". The inspector knows no property set of its own: every element supplies its
// rows (TkrProperty), the inspector picks an editor by the row's kind, turns what the user typed
// into the stored text and hands it to the element's SetProperty, which validates it. Dialog
// values, formulas and events leave through events to the designer frame.
#include "report/model/kivReport.Core.Model.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace kivReport {

// A colour picker with alpha, which Qt's standard controls lack: a swatch with the "#AARRGGBB"
// text that opens the colour dialog with its alpha channel.
class TkrColorBox : public QWidget {
  Q_OBJECT
public:
  explicit TkrColorBox(QWidget *AOwner = nullptr);
  TkrColor Color() const { return FColor; }
  // Shows the colour without raising OnChange.
  void SetColor(TkrColor AColor);
  // Takes a colour as if the user had picked it (raises OnChange when it differs).
  void PickColor(TkrColor AColor);
  std::function<void()> OnChange;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  TkrColor FColor = 0xFF000000u;
};

// The inspector's number reader: trims, drops a trailing "mm" and then "pt" (letter case
// ignored), reads "," as ".", and parses with invariant settings. False for anything else.
bool KrInspectorTryReadNumber(const QString &AText, double &AValue);
// A length typed in millimetres as whole micrometres; raises EkrError
// "%s: \"%s\" ist keine Länge in mm." when unreadable or not below 1,000,000 mm in magnitude.
TkrLength KrInspectorReadLength(const QString &AText, const QString &ACaption);

class TkrInspectorFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrInspectorFrame(QWidget *AOwner = nullptr);
  ~TkrInspectorFrame() override;

  void ShowElement(TkrReport *AReport, TkrElement *AElement);
  bool ApplyValue(const QString &AKey, const QString &ARawValue);
  bool ResetToBase(const QString &AKey);
  QLabel *LabelFor(const QString &AKey) const { return FLabels.value(AKey); }
  QWidget *EditorFor(const QString &AKey) const { return FEditors.value(AKey); }
  int CategoryCount() const;
  void SetCategoryCollapsed(const QString &ACategory, bool ACollapsed);
  bool IsCategoryCollapsed(const QString &ACategory) const { return FCollapsed.contains(ACategory); }
  void ApplyColors(TkrColor AHeader, TkrColor ACategory, TkrColor ALine, TkrColor AMuted);
  void ClickDialogButton(const QString &AKey);
  // Reads the editor of the key and applies it, as Enter or leaving the editor does.
  void CommitEditor(QWidget *AEditor);
  // The name label's popup for the key: remembers it and updates "Geerbten Wert wiederherstellen".
  void PreparePopup(const QString &AKey);
  // How many times the rows were built from scratch (a refresh does not count).
  int RebuildCount() const { return FRebuildCount; }

  TkrElement *Element() const { return FElement; }
  const QStringList &FontFamilies() const { return FFontFamilies; }
  void SetFontFamilies(const QStringList &AValue) { FFontFamilies = AValue; }
  const QStringList &InsertItems() const { return FInsertItems; }
  void SetInsertItems(const QStringList &AValue) { FInsertItems = AValue; }
  QTabWidget *Tabs() const { return FTabs; }
  QWidget *PropertiesTab() const { return FTabProps; }
  QWidget *EventsTab() const { return FTabEvents; }
  int EventCount() const { return FEventCount; }
  QLabel *HeaderLabel() const { return lblElement; }
  QLabel *EventHint() const { return FEventHint; }

  std::function<void(QObject *Sender, TkrElement *AElement, const QString &AKey)> OnPropertyChanged;
  std::function<void(QObject *Sender, const QString &AMessage)> OnError;
  std::function<QStringList()> OnGetEventRoutines;
  std::function<void(QObject *Sender, TkrElement *AElement, const QString &AKey)> OnEventButton;
  std::function<void(QObject *Sender, TkrElement *AElement, const QString &AKey)> OnEventNew;
  std::function<void(QObject *Sender, TkrElement *AElement, const QString &AKey)> OnDialogEdit;
  std::function<void(QObject *Sender, TkrElement *AElement, const QString &AKey)> OnExpressionEdit;
  // Picks an image file; empty when cancelled. Replaced by tests; the default shows ImageDialog.
  std::function<QString()> ChooseImageFile;

  QWidget *HeaderPanel = nullptr;
  QLabel *lblElement = nullptr;
  QScrollArea *PropertyBox = nullptr;
  QFileDialog *ImageDialog = nullptr;
  QMenu *pmProperty = nullptr;
  QAction *miResetToBase = nullptr;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void RebuildRows();
  void RefreshValues();
  void RefreshEditor(const TkrProperty &AProp, QWidget *AEditor, bool AForce);
  void ApplyCollapsed();
  void LayOutRows();
  void UpdateHeader();
  void ReadProperties(TkrPropertyList &AList) const;
  QWidget *CreateEditor(const TkrProperty &AProp, QWidget *AParent, QWidget *&AEditor);
  std::optional<QString> ReadEditorValue(const TkrProperty &AProp, QWidget *AEditor) const;
  const TkrProperty *FindProp(const QString &AKey) const;
  void FillEventRoutines(QWidget *AEditor);
  void EventPicked(QWidget *AEditor);
  void StepLength(QWidget *AEditor, double AStep);
  void OpenTextEditor();
  void LoadImage();
  void miResetToBaseClick();
  void ToggleCategory(const QString &ACategory);

  QHash<QString, QLabel *> FLabels;
  QString FPopupKey;
  QPointer<TkrReport> FReport;
  QPointer<TkrElement> FElement;
  bool FHasTarget = false;
  TkrPropertyList FProps;
  QHash<QString, QWidget *> FEditors;
  QList<QWidget *> FRows;
  QStringList FCollapsed;
  bool FUpdating = false;
  float FNameWidth = 108;
  TkrColor FCategoryColor = 0xFFE8ECF1u, FLineColor = 0xFFE3E6EAu, FMutedColor = 0xFF6B7480u;
  QStringList FFontFamilies;
  QStringList FInsertItems;
  QTabWidget *FTabs = nullptr;
  QWidget *FTabProps = nullptr, *FTabEvents = nullptr;
  QScrollArea *FEventBox = nullptr;
  QWidget *FPropContent = nullptr, *FEventContent = nullptr;
  QVBoxLayout *FPropLayout = nullptr, *FEventLayout = nullptr;
  QLabel *FEventHint = nullptr;
  int FEventCount = 0;
  int FRebuildCount = 0;
};

} // namespace kivReport
