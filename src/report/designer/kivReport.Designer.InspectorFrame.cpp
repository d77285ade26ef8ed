/*
 * Shows the properties and events of the selected element, or of the report when no element is
 * selected, as rows of name label and editor, and writes edits back. ShowElement reads the
 * property list into FProps and either refreshes the existing editors or rebuilds all rows. An
 * edit runs from the editor's signal or the event filter through CommitEditor and ReadEditorValue
 * to ApplyValue, which sets the property, reads the list again and raises OnPropertyChanged. The
 * property key, stored on each label and editor, ties widgets to FProps, FLabels and FEditors.
 * FUpdating must be set while code fills editors, because their change signals would otherwise be
 * taken for user edits.
 */
#include "report/designer/kivReport.Designer.InspectorFrame.h"
#include "platform/gui/DokumentenOrdner.h"

#include "report/designer/kivReport.Designer.TextEditor.h"
#include "platform/rtl/SysUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kivReport {

namespace {

// Pixels, shared by property rows and category headers; the mm unit label is made 2 less to fit
// inside a row.
constexpr int kInspectorRowHeight = 21;
// Name of the dynamic property that holds a widget's property key. InspectorKey reads it to get
// from a signal or event back to the property.
const char *const kInspectorKeyProp = "krKey";
const char *const kInspectorTagProp = "krTag";
const QString kInspectorEventHint = QStringLiteral("\"(neu)\" legt eine Prozedur im Skript an, Doppelklick springt hinein.");
const QString kInspectorNoEvents = QStringLiteral("Dieses Element hat keine Ereignisse.");
// Stands for one line break in the single-line edit. Display and commit must use the same string,
// spaces included, or the breaks would not come back.
const QString kInspectorPilcrow = QStringLiteral(" ¶ ");

// A row: name label and editor, with only a bottom line.
class TkrInspectorRow : public QWidget {
public:
  TkrInspectorRow(QWidget *AParent, TkrColor ALine) : QWidget(AParent), Line(ALine) { setFixedHeight(kInspectorRowHeight); }
  TkrColor Line;
  QString Category;
  // Event rows lie on their own tab and are exempt from collapsing.
  bool IsEvent = false;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.setPen(QColor::fromRgba(Line));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
};

// A category header; a click toggles the category.
class TkrInspectorCategory : public QLabel {
public:
  // The callback receives the category name. It only shows or hides rows, so the header is not
  // destroyed inside its own mouse handler.
  TkrInspectorCategory(QWidget *AParent, const QString &ACategory, std::function<void(const QString &)> AToggle)
      : QLabel(AParent), Category(ACategory), Toggle(std::move(AToggle))
  {
    setFixedHeight(kInspectorRowHeight);
    setCursor(Qt::PointingHandCursor);
    setContentsMargins(4, 0, 0, 0);
    setAutoFillBackground(true);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(12);
    setFont(f);
  }
  QString Category;
  std::function<void(const QString &)> Toggle;

protected:
  void mousePressEvent(QMouseEvent *AEvent) override
  {
    if (AEvent->button() == Qt::LeftButton && Toggle)
      Toggle(Category);
  }
};

// The event combo refills its routine list each time it drops down.
class TkrInspectorEventCombo : public QComboBox {
public:
  using QComboBox::QComboBox;
  // Has to run before the base class opens the list, so that the popup is built from the fresh
  // entries.
  std::function<void()> BeforePopup;
  void showPopup() override
  {
    if (BeforePopup)
      BeforePopup();
    QComboBox::showPopup();
  }
};

// Replaces the CR LF pair first; the other way round, each pair would leave a stray CR.
// "a\r\nb\nc" becomes "a ¶ b ¶ c".
QString InspectorLineBreaksToPilcrow(const QString &AText)
{
  QString s = AText;
  s.replace(QStringLiteral("\r\n"), kInspectorPilcrow);
  s.replace(QLatin1Char('\n'), kInspectorPilcrow);
  return s;
}

// Turns a stored number, written in invariant format, into the user's locale. Text that does not
// parse, or is not finite, shows as 0.
QString InspectorNumberDisplay(const QString &AStored)
{
  double v = 0;
  if (!TryStrToFloat(AStored, v, InvariantFormatSettings()) || !std::isfinite(v))
    v = 0;
  return KrLocaleNumber(v);
}

// Lengths are stored as whole numbers in the report's internal unit and shown in mm; a stored
// value that is no integer shows as 0.
QString InspectorLengthDisplay(const QString &AStored)
{
  bool ok = false;
  const qlonglong v = AStored.trimmed().toLongLong(&ok);
  return KrLocaleNumber(ok ? KrLengthToMm(v) : 0);
}

// Dark text on a light header, light text on a dark one (luminance split at 128).
QColor InspectorHeaderText(TkrColor AHeader)
{
  // Integer weights per thousand: white gives 255 * 1000 / 1000 = 255, above 128, so it gets dark
  // text; black gives 0 and gets light text. Alpha is ignored.
  const QRgb c = AHeader;
  const bool light = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000 > 128;
  return light ? QColor(0x1F, 0x1F, 0x1F) : QColor(0xF2, 0xF2, 0xF2);
}

// Returns an empty key for null and for widgets that never got one; lookups with it then find no
// editor.
QString InspectorKey(const QObject *AObject) { return AObject ? AObject->property(kInspectorKeyProp).toString() : QString(); }

QFont InspectorFont(QWidget *AWidget, int APixels)
{
  QFont f = AWidget->font();
  f.setPixelSize(APixels);
  return f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Colour box

TkrColorBox::TkrColorBox(QWidget *AOwner) : QWidget(AOwner)
{
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(18);
}

// Sets the colour without calling OnChange, which suits filling the box from a stored value.
// PickColor is the way in for a choice that must be committed.
void TkrColorBox::SetColor(TkrColor AColor)
{
  if (FColor == AColor)
    return;
  FColor = AColor;
  update();
}

// Stores the colour before calling OnChange, because the handler reads it back through Color().
// Picking the colour already shown notifies nobody.
void TkrColorBox::PickColor(TkrColor AColor)
{
  if (FColor == AColor)
    return;
  SetColor(AColor);
  if (OnChange)
    OnChange();
}

void TkrColorBox::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  // The swatch is a square with a 2 pixel margin: at height 18 its side is 14, and the text starts
  // at x = 22.
  const int side = height() - 4;
  const QRect swatch(2, 2, side, side);
  // A checkerboard under the swatch shows the alpha.
  p.fillRect(swatch, Qt::white);
  // Every second band of 4 pixels is shifted by one cell: at y = 0 the grey cells start at x = 0,
  // 8, at y = 4 they start at x = 4, 12. Intersecting trims cells that would stick out of the
  // swatch.
  for (int y = 0; y < side; y += 4)
    for (int x = (y / 4) % 2 * 4; x < side; x += 8)
      p.fillRect(QRect(swatch.left() + x, swatch.top() + y, 4, 4).intersected(swatch), QColor(0xCC, 0xCC, 0xCC));
  p.fillRect(swatch, QColor::fromRgba(FColor));
  p.setPen(QColor(0x80, 0x80, 0x80));
  // A one pixel pen draws the right and bottom edge just outside the given rectangle, so it is
  // made one pixel smaller to stay on the swatch.
  p.drawRect(swatch.adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRect(side + 8, 0, width() - side - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, KrColorToText(FColor));
}

void TkrColorBox::mouseReleaseEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton)
    return;
  // The dialog is modal and returns an invalid colour when cancelled, in which case the present
  // colour stays.
  const QColor c = QColorDialog::getColor(QColor::fromRgba(FColor), this, QString(), QColorDialog::ShowAlphaChannel);
  if (c.isValid())
    PickColor(c.rgba());
}

// ---------------------------------------------------------------------------------------
// Readers

bool KrInspectorTryReadNumber(const QString &AText, double &AValue)
{
  // Accepts a trailing mm or pt in either case and a comma or point as decimal mark: "12,5 mm"
  // loses its unit, is trimmed again and parses as 12.5. The unit is dropped, not converted. On
  // failure AValue keeps its old content.
  QString s = AText.trimmed();
  if (s.endsWith(QLatin1String("mm"), Qt::CaseInsensitive))
    s.chop(2);
  if (s.endsWith(QLatin1String("pt"), Qt::CaseInsensitive))
    s.chop(2);
  s = s.trimmed();
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  double v = 0;
  if (s.isEmpty() || !TryStrToFloat(s, v, InvariantFormatSettings()) || !std::isfinite(v))
    return false;
  AValue = v;
  return true;
}

// Reads text typed in mm into the internal length unit. Throws for unreadable text and for
// magnitudes of 1000000 mm or more, so the conversion only sees values inside that range; negative
// lengths are accepted.
TkrLength KrInspectorReadLength(const QString &AText, const QString &ACaption)
{
  double mm = 0;
  if (!KrInspectorTryReadNumber(AText, mm) || std::fabs(mm) >= 1000000.0)
    throw EkrError(QStringLiteral("%1: \"%2\" ist keine Länge in mm.").arg(ACaption, AText));
  return KrMmToLength(mm);
}

// ---------------------------------------------------------------------------------------
// Inspector

TkrInspectorFrame::TkrInspectorFrame(QWidget *AOwner) : QWidget(AOwner)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  HeaderPanel = new QWidget(this);
  HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
  HeaderPanel->setAutoFillBackground(true);
  auto *headerLayout = new QHBoxLayout(HeaderPanel);
  headerLayout->setContentsMargins(8, 4, 8, 4);
  lblElement = new QLabel(QStringLiteral("Keine Auswahl"), HeaderPanel);
  lblElement->setObjectName(QStringLiteral("lblElement"));
  QFont bold = lblElement->font();
  bold.setBold(true);
  lblElement->setFont(bold);
  headerLayout->addWidget(lblElement);
  layout->addWidget(HeaderPanel);

  FTabs = new QTabWidget(this);
  FTabs->setObjectName(QStringLiteral("Tabs"));
  FTabs->setTabPosition(QTabWidget::North);
  layout->addWidget(FTabs, 1);

  // Builds a scroll area whose content ends in a stretch. The stretch has to stay the last item:
  // rows are inserted just before it and so gather at the top instead of spreading over the
  // height.
  auto makeBox = [](QWidget *AParent, QWidget *&AContent, QVBoxLayout *&ALayout) {
    auto *box = new QScrollArea(AParent);
    box->setWidgetResizable(true);
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AContent = new QWidget(box);
    ALayout = new QVBoxLayout(AContent);
    ALayout->setContentsMargins(0, 0, 0, 0);
    ALayout->setSpacing(0);
    ALayout->addStretch(1);
    box->setWidget(AContent);
    return box;
  };
  FTabProps = new QWidget(FTabs);
  auto *propsLayout = new QVBoxLayout(FTabProps);
  propsLayout->setContentsMargins(0, 0, 0, 0);
  PropertyBox = makeBox(FTabProps, FPropContent, FPropLayout);
  PropertyBox->setObjectName(QStringLiteral("PropertyBox"));
  propsLayout->addWidget(PropertyBox);
  FTabs->addTab(FTabProps, QStringLiteral("Eigenschaften"));

  FTabEvents = new QWidget(FTabs);
  auto *eventsLayout = new QVBoxLayout(FTabEvents);
  eventsLayout->setContentsMargins(0, 0, 0, 0);
  eventsLayout->setSpacing(0);
  FEventBox = makeBox(FTabEvents, FEventContent, FEventLayout);
  eventsLayout->addWidget(FEventBox, 1);
  FEventHint = new QLabel(kInspectorEventHint, FTabEvents);
  FEventHint->setObjectName(QStringLiteral("EventHint"));
  FEventHint->setFixedHeight(40);
  FEventHint->setContentsMargins(6, 2, 6, 2);
  FEventHint->setWordWrap(true);
  FEventHint->setFont(InspectorFont(FEventHint, 11));
  eventsLayout->addWidget(FEventHint);
  FTabs->addTab(FTabEvents, QStringLiteral("Ereignisse"));
  FTabs->setCurrentIndex(0);

  // Created once and reused by LoadImage, which consults it only when no ChooseImageFile callback
  // is set.
  ImageDialog = new QFileDialog(this, QString(), DokumentenOrdner());
  ImageDialog->setObjectName(QStringLiteral("ImageDialog"));
  ImageDialog->setNameFilter(QStringLiteral("Bilder (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
  ImageDialog->setFileMode(QFileDialog::ExistingFile);

  pmProperty = new QMenu(this);
  pmProperty->setObjectName(QStringLiteral("pmProperty"));
  miResetToBase = pmProperty->addAction(QStringLiteral("Geerbten Wert wiederherstellen"));
  miResetToBase->setObjectName(QStringLiteral("miResetToBase"));
  connect(miResetToBase, &QAction::triggered, this, [this] { miResetToBaseClick(); });
  // Comes last because it recolours the header panel and the event hint, which must exist by then.
  ApplyColors(0xFFFFFFFFu, FCategoryColor, FLineColor, FMutedColor);
}

// Makes CommitEditor and EventPicked return at once for signals that an editor may still send
// while the frame goes down.
TkrInspectorFrame::~TkrInspectorFrame() { FUpdating = true; }

// The element takes precedence over the report; with neither, the list comes back empty.
void TkrInspectorFrame::ReadProperties(TkrPropertyList &AList) const
{
  AList.clear();
  if (FElement)
    FElement->GetProperties(AList);
  else if (FReport)
    FReport->GetProperties(AList);
}

void TkrInspectorFrame::UpdateHeader()
{
  if (FElement)
    lblElement->setText(FElement->TypeCaption() + QStringLiteral("  ") + FElement->Name());
  else if (FReport)
    lblElement->setText(QStringLiteral("Bericht"));
  else
    lblElement->setText(QStringLiteral("Keine Auswahl"));
}

// Keeps the present editors when target and row structure are unchanged, so focus and caret
// survive a refresh; otherwise all rows are built anew. Call it again after outside changes to the
// same element to update the values.
void TkrInspectorFrame::ShowElement(TkrReport *AReport, TkrElement *AElement)
{
  // Must be worked out before the members below take over the new target.
  const bool same = FHasTarget && AReport == FReport && AElement == FElement;
  FReport = AReport;
  // An element without its report is not shown.
  FElement = AReport ? AElement : nullptr;
  FHasTarget = AReport != nullptr;
  UpdateHeader();
  TkrPropertyList list;
  ReadProperties(list);
  // Same shape means the same number of properties with equal key and kind at each position. A
  // differing kind needs another editor type, so refreshing values would not be enough.
  bool sameShape = same && list.size() == FProps.size();
  for (qsizetype i = 0; sameShape && i < list.size(); ++i)
    sameShape = list[i].Key == FProps[i].Key && list[i].Kind == FProps[i].Kind;
  FProps = list;
  if (sameShape)
    RefreshValues();
  else
    RebuildRows();
}

// The result points into FProps and becomes invalid as soon as that list is replaced, as
// ApplyValue and ResetToBase do. Copy the entry if it is needed beyond such a call. Unknown keys
// give null.
const TkrProperty *TkrInspectorFrame::FindProp(const QString &AKey) const
{
  for (const TkrProperty &p : FProps)
    if (p.Key == AKey)
      return &p;
  return nullptr;
}

int TkrInspectorFrame::CategoryCount() const
{
  int n = 0;
  // The row classes have no Q_OBJECT macro, so dynamic_cast tells them apart rather than
  // qobject_cast.
  for (QWidget *row : FRows)
    if (dynamic_cast<TkrInspectorCategory *>(row))
      ++n;
  return n;
}

// Replaces all rows of both tabs from FProps. Editors are first created empty and registered by
// key, then filled together by RefreshValues.
void TkrInspectorFrame::RebuildRows()
{
  // Set before the old rows are hidden: hiding an editor that has focus sends a focus-out, which
  // would otherwise commit its text in the middle of the rebuild.
  FUpdating = true;
  ++FRebuildCount;
  FPropContent->setUpdatesEnabled(false);
  FEventContent->setUpdatesEnabled(false);
  // Rows may be freed from inside one of their editors' handlers: hide them now, free them later.
  for (QWidget *row : std::as_const(FRows)) {
    row->hide();
    row->deleteLater();
  }
  // Once the maps are empty, CommitEditor no longer recognises the old editors that still wait for
  // deletion.
  FRows.clear();
  FLabels.clear();
  FEditors.clear();
  FEventCount = 0;
  QString current;
  bool first = true;
  for (const TkrProperty &prop : std::as_const(FProps)) {
    const bool isEvent = prop.Kind == TkrPropertyKind::pkEvent;
    // Starts a header whenever the category differs from that of the previous non-event property,
    // so a list has to keep a category's properties together to get one header. The first flag
    // gives even an empty category name its header.
    if (!isEvent && (first || prop.Category != current)) {
      auto *cat = new TkrInspectorCategory(FPropContent, prop.Category, [this](const QString &C) { ToggleCategory(C); });
      cat->setProperty(kInspectorTagProp, QStringLiteral("cat:") + prop.Category);
      QPalette pal = cat->palette();
      pal.setColor(QPalette::Window, QColor::fromRgba(FCategoryColor));
      cat->setPalette(pal);
      // count() - 1 is the place just before the trailing stretch.
      FPropLayout->insertWidget(FPropLayout->count() - 1, cat);
      FRows << cat;
      current = prop.Category;
      first = false;
    }
    QWidget *content = isEvent ? FEventContent : FPropContent;
    auto *row = new TkrInspectorRow(content, FLineColor);
    row->Category = prop.Category;
    row->IsEvent = isEvent;
    // The conditional covers the whole sum: event rows are tagged "ev:" alone, property rows
    // "row:" plus their category.
    row->setProperty(kInspectorTagProp, isEvent ? QStringLiteral("ev:") : QStringLiteral("row:") + prop.Category);
    auto *rowLayout = new QHBoxLayout(row);
    // The bottom margin of 1 keeps the children off the pixel line that the row paints itself.
    rowLayout->setContentsMargins(14, 0, 0, 1);
    rowLayout->setSpacing(0);
    auto *label = new QLabel(prop.Caption, row);
    label->setFixedWidth(int(FNameWidth));
    label->setToolTip(prop.Key);
    label->setProperty(kInspectorKeyProp, prop.Key);
    label->setFont(InspectorFont(label, 12));
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    label->installEventFilter(this);
    // Looks the key up from the label and sets the menu's state before the menu opens, since all
    // rows share one menu.
    connect(label, &QLabel::customContextMenuRequested, this, [this, label](const QPoint &APos) {
      PreparePopup(InspectorKey(label));
      pmProperty->popup(label->mapToGlobal(APos));
    });
    rowLayout->addWidget(label);
    QWidget *editor = nullptr;
    // Returns the widget to place in the row, while editor receives the one that holds the value.
    // They differ when an ellipsis button sits beside the edit.
    QWidget *holder = CreateEditor(prop, row, editor);
    auto *holderBox = new QWidget(row);
    auto *holderLayout = new QHBoxLayout(holderBox);
    holderLayout->setContentsMargins(2, 1, 2, 1);
    holderLayout->setSpacing(0);
    holder->setParent(holderBox);
    holderLayout->addWidget(holder);
    rowLayout->addWidget(holderBox, 1);
    // The key belongs on the value editor, not on its holder, because CommitEditor and the event
    // filter look it up there.
    editor->setProperty(kInspectorKeyProp, prop.Key);
    FLabels.insert(prop.Key, label);
    FEditors.insert(prop.Key, editor);
    QVBoxLayout *target = isEvent ? FEventLayout : FPropLayout;
    target->insertWidget(target->count() - 1, row);
    FRows << row;
    if (isEvent)
      ++FEventCount;
  }
  FEventHint->setText(FEventCount > 0 ? kInspectorEventHint : kInspectorNoEvents);
  // Runs after every editor is registered, as it finds them through FEditors. It restores
  // FUpdating to its previous value, here true, so the steps below stay silent too.
  RefreshValues();
  ApplyCollapsed();
  FPropContent->setUpdatesEnabled(true);
  FEventContent->setUpdatesEnabled(true);
  // Follows ApplyCollapsed because hidden rows must not count towards the content height.
  LayOutRows();
  FUpdating = false;
}

void TkrInspectorFrame::LayOutRows()
{
  // New rows are shown at once but placed only by a posted layout request: a picture, a hit test
  // or a paint before the event loop runs would find them all at the top, on top of each other.
  // So the content gets its full height and the rows their places now.
  for (QScrollArea *box : {PropertyBox, FEventBox}) {
    QWidget *content = box->widget();
    QLayout *layout = content ? content->layout() : nullptr;
    if (!layout)
      continue;
    // Drops cached size hints, which may date from before rows were added or hidden.
    layout->invalidate();
    const QSize needed = layout->totalMinimumSize();
    const QSize viewport = box->viewport()->size();
    // The content is never smaller than the viewport. With a viewport of 300 x 200 and a need of
    // 180 x 420 it becomes 300 x 420 and scrolls vertically.
    const QSize size(std::max(viewport.width(), needed.width()), std::max(viewport.height(), needed.height()));
    if (content->size() != size)
      content->resize(size);
    layout->activate();
  }
}

// Creates the editor for a property kind and connects its change signal, but leaves the value to
// RefreshEditor. AEditor is set on every path, since the caller uses it unchecked.
QWidget *TkrInspectorFrame::CreateEditor(const TkrProperty &AProp, QWidget *AParent, QWidget *&AEditor)
{
  // Puts an inner edit and a narrow "…" button into one box; the caller returns the box as holder
  // while AEditor remains the edit.
  auto withButton = [this, AParent](QWidget *AInner, const QString &AHint, std::function<void()> AClick) {
    auto *box = new QWidget(AParent);
    auto *l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    AInner->setParent(box);
    l->addWidget(AInner, 1);
    auto *button = new QToolButton(box);
    button->setObjectName(QStringLiteral("ellipsis"));
    button->setText(QStringLiteral("…"));
    button->setToolTip(AHint);
    button->setFixedWidth(20);
    connect(button, &QToolButton::clicked, this, std::move(AClick));
    l->addWidget(button);
    return box;
  };
  // A copy for the button handlers, which run long after AProp has gone.
  const QString key = AProp.Key;
  switch (AProp.Kind) {
  case TkrPropertyKind::pkReadOnly: {
    auto *label = new QLabel(AParent);
    label->setContentsMargins(4, 0, 0, 0);
    label->setFont(InspectorFont(label, 12));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(FMutedColor));
    label->setPalette(pal);
    AEditor = label;
    return label;
  }
  case TkrPropertyKind::pkBool: {
    auto *check = new QCheckBox(AParent);
    // toggled also fires when code changes the check mark, so RefreshEditor may only run with
    // FUpdating set.
    connect(check, &QCheckBox::toggled, this, [this, check] { CommitEditor(check); });
    AEditor = check;
    return check;
  }
  case TkrPropertyKind::pkColor: {
    auto *box = new TkrColorBox(AParent);
    box->OnChange = [this, box] { CommitEditor(box); };
    AEditor = box;
    return box;
  }
  case TkrPropertyKind::pkEnum: {
    auto *combo = new QComboBox(AParent);
    // Captions are added in list order, as the combo index is later used directly as the index
    // into Options.
    combo->addItems(AProp.OptionCaptions);
    combo->setMaxVisibleItems(16);
    combo->setFont(InspectorFont(combo, 12));
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, combo] { CommitEditor(combo); });
    AEditor = combo;
    return combo;
  }
  case TkrPropertyKind::pkFont:
  case TkrPropertyKind::pkEvent:
  case TkrPropertyKind::pkNumber:
    // Among the numbers only fontSize gets a combo with suggestions; the others fall through to
    // the plain line edit below.
    if (AProp.Kind != TkrPropertyKind::pkNumber || key == QLatin1String("fontSize")) {
      QComboBox *combo = nullptr;
      if (AProp.Kind == TkrPropertyKind::pkEvent) {
        auto *ev = new TkrInspectorEventCombo(AParent);
        ev->BeforePopup = [this, ev] { FillEventRoutines(ev); };
        ev->setToolTip(QStringLiteral("Doppelklick: Prozedur im Skript anlegen bzw. zeigen"));
        combo = ev;
      } else {
        combo = new QComboBox(AParent);
      }
      combo->setEditable(true);
      // Keeps typed text from being added to the list when Enter is pressed.
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setMaxVisibleItems(16);
      combo->setFont(InspectorFont(combo, 12));
      if (key == QLatin1String("fontSize"))
        combo->addItems({QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"),
                         QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
                         QStringLiteral("20"), QStringLiteral("24"), QStringLiteral("28"), QStringLiteral("36"), QStringLiteral("48"),
                         QStringLiteral("72")});
      else if (AProp.Kind == TkrPropertyKind::pkFont)
        combo->addItems(!FFontFamilies.isEmpty()
                          ? FFontFamilies
                          : QStringList{QStringLiteral("Roboto"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                                        QStringLiteral("Segoe UI"), QStringLiteral("Calibri"), QStringLiteral("Cambria"),
                                        QStringLiteral("Times New Roman"), QStringLiteral("Georgia"), QStringLiteral("Verdana"),
                                        QStringLiteral("Tahoma"), QStringLiteral("Courier New"), QStringLiteral("Consolas"),
                                        QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                        QStringLiteral("Liberation Serif"), QStringLiteral("Noto Sans")});
      // Keys and focus events arrive at the inner line edit, not at the combo, so it carries the
      // key as well and the event filter can find the combo.
      combo->lineEdit()->setProperty(kInspectorKeyProp, key);
      combo->lineEdit()->installEventFilter(this);
      // activated fires only for a user's choice, not for changes made by code. Event combos take
      // a route of their own because "(neu)" is a command and not a value.
      if (AProp.Kind == TkrPropertyKind::pkEvent)
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo] { EventPicked(combo); });
      else
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo] { CommitEditor(combo); });
      AEditor = combo;
      return combo;
    }
    [[fallthrough]];
  default: {
    auto *edit = new QLineEdit(AParent);
    edit->setFont(InspectorFont(edit, 12));
    edit->setFrame(false);
    edit->installEventFilter(this);
    AEditor = edit;
    // These edits only display text; the value changes through the button beside them.
    if (AProp.Kind == TkrPropertyKind::pkImage || AProp.Kind == TkrPropertyKind::pkDialog) {
      edit->setReadOnly(true);
      if (AProp.Kind == TkrPropertyKind::pkImage)
        return withButton(edit, QStringLiteral("Bild laden …"), [this] { LoadImage(); });
      return withButton(edit, AProp.Caption + QStringLiteral(" bearbeiten …"), [this, key] { ClickDialogButton(key); });
    }
    if (AProp.Kind == TkrPropertyKind::pkLength) {
      // The unit is an overlay on the edit, not part of its text. Its width of 26 recurs in the
      // text margin below and in the event filter's Resize branch; the three must match.
      auto *unit = new QLabel(QStringLiteral("mm"), edit);
      unit->setObjectName(QStringLiteral("unit"));
      unit->setFixedWidth(26);
      unit->setFont(InspectorFont(unit, 11));
      // Lets a click on the unit reach the edit underneath.
      unit->setAttribute(Qt::WA_TransparentForMouseEvents);
      QPalette pal = unit->palette();
      pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFF8A929Cu));
      unit->setPalette(pal);
      edit->setTextMargins(0, 0, 26, 0);
      unit->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
      unit->setFixedHeight(kInspectorRowHeight - 2);
      // Kept at the edit's right end as it resizes.
      edit->setProperty("krUnit", QVariant::fromValue<QObject *>(unit));
    }
    // Only the property with the key "text" gets the multi-line editor, since OpenTextEditor reads
    // and writes that key.
    if (AProp.Kind == TkrPropertyKind::pkText && key == QLatin1String("text"))
      return withButton(edit, QStringLiteral("Mehrzeilig bearbeiten"), [this] { OpenTextEditor(); });
    if (AProp.Kind == TkrPropertyKind::pkExpression)
      return withButton(edit, QStringLiteral("Formel-Assistent …"), [this, key] { ClickDialogButton(key); });
    return edit;
  }
  }
}

// Writes a stored value into its editor. Callers set FUpdating first. AForce also overwrites an
// edit that has focus, which is needed to throw away rejected or cancelled input.
void TkrInspectorFrame::RefreshEditor(const TkrProperty &AProp, QWidget *AEditor, bool AForce)
{
  if (auto *check = qobject_cast<QCheckBox *>(AEditor)) {
    // Everything other than "true", in any case, shows as unchecked.
    check->setChecked(AProp.Value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
  } else if (auto *box = qobject_cast<TkrColorBox *>(AEditor)) {
    TkrColor c = 0;
    // A value that is no colour leaves the box as it was.
    if (KrTryTextToColor(AProp.Value, c))
      box->SetColor(c);
  } else if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
    if (!combo->isEditable()) {
      // A value missing from Options gives index -1, which shows the combo without a selection.
      combo->setCurrentIndex(int(AProp.Options.indexOf(AProp.Value)));
    } else {
      // Done before the text is set, as refilling touches the edit text.
      if (AProp.Kind == TkrPropertyKind::pkEvent)
        FillEventRoutines(combo);
      const QString text = AProp.Kind == TkrPropertyKind::pkNumber ? InspectorNumberDisplay(AProp.Value) : AProp.Value;
      // A combo with focus is left alone when it already shows the right text, so the caret does
      // not jump.
      if (AForce || !combo->lineEdit()->hasFocus() || combo->currentText() != text)
        combo->setEditText(text);
    }
  } else if (auto *edit = qobject_cast<QLineEdit *>(AEditor)) {
    const bool always = AProp.Kind == TkrPropertyKind::pkImage || AProp.Kind == TkrPropertyKind::pkDialog;
    // Without AForce, text being typed is not overwritten by a refresh. Image and dialog edits are
    // read-only, so there is nothing to protect.
    if (AForce || always || !edit->hasFocus()) {
      QString text;
      switch (AProp.Kind) {
      case TkrPropertyKind::pkLength: text = InspectorLengthDisplay(AProp.Value); break;
      case TkrPropertyKind::pkNumber: text = InspectorNumberDisplay(AProp.Value); break;
      case TkrPropertyKind::pkImage:
      case TkrPropertyKind::pkDialog: text = AProp.Display; break;
      default: text = InspectorLineBreaksToPilcrow(AProp.Value); break;
      }
      // setText moves the caret to the end and clears the undo history, so equal text is not set
      // again.
      if (edit->text() != text)
        edit->setText(text);
    }
  } else if (auto *label = qobject_cast<QLabel *>(AEditor)) {
    label->setText(AProp.Display);
  }
}

void TkrInspectorFrame::RefreshValues()
{
  // Remembered rather than reset to false, because RebuildRows calls this while its own update is
  // still running.
  const bool was = FUpdating;
  FUpdating = true;
  for (const TkrProperty &prop : std::as_const(FProps))
    if (QWidget *editor = FEditors.value(prop.Key))
      RefreshEditor(prop, editor, false);
  for (auto it = FLabels.constBegin(); it != FLabels.constEnd(); ++it) {
    QFont f = it.value()->font();
    // Bold marks a property the element overrides against its base; with only a report shown, no
    // label is bold.
    const bool bold = FElement && FElement->IsOverridden(it.key());
    if (f.bold() != bold) {
      f.setBold(bold);
      it.value()->setFont(f);
    }
  }
  FUpdating = was;
}

// Sets row visibility from FCollapsed, which is kept by category name, so a collapsed category
// stays collapsed when another element with the same category is shown.
void TkrInspectorFrame::ApplyCollapsed()
{
  for (QWidget *row : std::as_const(FRows)) {
    if (auto *cat = dynamic_cast<TkrInspectorCategory *>(row)) {
      const bool collapsed = FCollapsed.contains(cat->Category);
      // Built from the stored name each time, so that the arrows do not pile up in the caption.
      cat->setText((collapsed ? QStringLiteral("▸  ") : QStringLiteral("▾  ")) + cat->Category);
      cat->setVisible(true);
    } else if (auto *r = dynamic_cast<TkrInspectorRow *>(row)) {
      r->setVisible(r->IsEvent || !FCollapsed.contains(r->Category));
    }
  }
}

void TkrInspectorFrame::SetCategoryCollapsed(const QString &ACategory, bool ACollapsed)
{
  if (ACollapsed && !FCollapsed.contains(ACategory)) {
    FCollapsed << ACategory;
    // Sorting makes the list independent of the order in which categories were closed.
    FCollapsed.sort();
  } else if (!ACollapsed) {
    FCollapsed.removeAll(ACategory);
  }
  ApplyCollapsed();
  // Places the rows at once, as showing or hiding some of them changes the content height.
  LayOutRows();
}

void TkrInspectorFrame::ToggleCategory(const QString &ACategory)
{
  SetCategoryCollapsed(ACategory, !FCollapsed.contains(ACategory));
}

void TkrInspectorFrame::ApplyColors(TkrColor AHeader, TkrColor ACategory, TkrColor ALine, TkrColor AMuted)
{
  QPalette hint = FEventHint->palette();
  hint.setColor(QPalette::WindowText, QColor::fromRgba(AMuted));
  FEventHint->setPalette(hint);
  QPalette header = HeaderPanel->palette();
  header.setColor(QPalette::Window, QColor::fromRgba(AHeader));
  header.setColor(QPalette::WindowText, InspectorHeaderText(AHeader));
  HeaderPanel->setPalette(header);
  // The header's style sheet (for its bottom line) takes precedence over palettes, so the header
  // colour and the element name's readable colour go into it as well.
  HeaderPanel->setAttribute(Qt::WA_StyledBackground, true);
  HeaderPanel->setStyleSheet(
    QStringLiteral("#HeaderPanel { background-color: %1; border-bottom: 1px solid %2; } #lblElement { color: %3; }")
      .arg(QColor::fromRgba(AHeader).name(QColor::HexArgb), QColor::fromRgba(ALine).name(QColor::HexArgb),
           InspectorHeaderText(AHeader).name()));
  // Kept for rows created later: headers, row lines and read-only labels take these colours at
  // creation, which is why existing rows are rebuilt below.
  FCategoryColor = ACategory;
  FLineColor = ALine;
  FMutedColor = AMuted;
  if (FHasTarget)
    RebuildRows();
}

// Converts an editor's content to the stored text form. Gives no value for a combo without a valid
// selection or an unknown editor type, which leaves the property alone, and throws EkrError for an
// unreadable number or length.
std::optional<QString> TkrInspectorFrame::ReadEditorValue(const TkrProperty &AProp, QWidget *AEditor) const
{
  if (auto *check = qobject_cast<QCheckBox *>(AEditor))
    return KrBoolToText(check->isChecked());
  if (auto *box = qobject_cast<TkrColorBox *>(AEditor))
    return KrColorToText(box->Color());
  QString text;
  if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
    if (!combo->isEditable()) {
      const int i = combo->currentIndex();
      // Index -1 means that nothing is selected.
      if (i < 0 || i >= AProp.Options.size())
        return std::nullopt;
      return AProp.Options.at(i);
    }
    text = combo->currentText();
  } else if (auto *edit = qobject_cast<QLineEdit *>(AEditor)) {
    text = edit->text();
  } else {
    return std::nullopt;
  }
  switch (AProp.Kind) {
  // Typed mm become the integer text that InspectorLengthDisplay reads back.
  case TkrPropertyKind::pkLength: return QString::number(KrInspectorReadLength(text, AProp.Caption));
  case TkrPropertyKind::pkNumber: {
    double v = 0;
    if (!KrInspectorTryReadNumber(text, v))
      throw EkrError(QStringLiteral("%1: \"%2\" ist keine Zahl.").arg(AProp.Caption, text));
    return KrFloatToText(v);
  }
  default:
    // Undoes the display form: "a ¶ b" is stored as "a\r\nb".
    if (AProp.Key == QLatin1String("text"))
      text.replace(kInspectorPilcrow, QStringLiteral("\r\n"));
    return text;
  }
}

// Takes over what an editor shows. Input that cannot be read is reported through OnError, after
// which the stored value returns to the editor.
void TkrInspectorFrame::CommitEditor(QWidget *AEditor)
{
  if (FUpdating || !AEditor)
    return;
  const QString key = InspectorKey(AEditor);
  // An editor of rows already replaced (freed later) may still report a change: ignore it.
  if (FEditors.value(key) != AEditor)
    return;
  const TkrProperty *prop = FindProp(key);
  if (!prop)
    return;
  // A copy, because ApplyValue replaces FProps and would leave the pointer dangling.
  const TkrProperty current = *prop;
  try {
    const std::optional<QString> value = ReadEditorValue(current, AEditor);
    if (value)
      ApplyValue(key, *value);
  } catch (const Exception &E) {
    if (OnError)
      OnError(this, E.Message());
    // Looked up again, since the list may have been replaced in the meantime.
    if (const TkrProperty *now = FindProp(key)) {
      const bool was = FUpdating;
      FUpdating = true;
      // Forced, because the editor usually still has focus and would otherwise keep the rejected
      // text.
      RefreshEditor(*now, AEditor, true);
      FUpdating = was;
    }
  }
}

// Sets one property on the element, or on the report if no element is shown. Returns false for
// unknown or read-only keys and for a failed set, and true when the value is already in place.
bool TkrInspectorFrame::ApplyValue(const QString &AKey, const QString &ARawValue)
{
  const TkrProperty *prop = FindProp(AKey);
  if (!prop || prop->Kind == TkrPropertyKind::pkReadOnly)
    return false;
  // Leaving an edit commits it even if nothing was typed; this check keeps that from raising
  // OnPropertyChanged.
  if (prop->Value == ARawValue)
    return true;
  bool ok = false;
  try {
    if (FElement)
      ok = FElement->SetProperty(AKey, ARawValue, TkrValueOrigin::voDesigner);
    else if (FReport)
      ok = FReport->SetProperty(AKey, ARawValue);
  } catch (const Exception &E) {
    ok = false;
    if (OnError)
      OnError(this, E.Message());
  }
  // Read again after success and failure alike, so the editors follow what the target now holds,
  // including other properties that changed along with this one. A line edit with focus keeps its
  // text.
  TkrPropertyList list;
  ReadProperties(list);
  FProps = list;
  RefreshValues();
  UpdateHeader();
  // Raised last, so a handler that calls back into the frame meets the new values and header.
  if (ok && OnPropertyChanged)
    OnPropertyChanged(this, FElement, AKey);
  return ok;
}

// Drops the element's own value in favour of the inherited one. Returns false without an element
// or when the property is not overridden, so nothing is reported in those cases.
bool TkrInspectorFrame::ResetToBase(const QString &AKey)
{
  if (!FElement || !FElement->IsOverridden(AKey))
    return false;
  bool ok = false;
  try {
    ok = FElement->ResetToBase(AKey);
  } catch (const Exception &E) {
    ok = false;
    if (OnError)
      OnError(this, E.Message());
  }
  TkrPropertyList list;
  ReadProperties(list);
  FProps = list;
  RefreshValues();
  if (ok && OnPropertyChanged)
    OnPropertyChanged(this, FElement, AKey);
  return ok;
}

// The shared menu action carries no key, so the key is remembered here until the action is
// triggered. Resetting is offered only for overridden properties of an element.
void TkrInspectorFrame::PreparePopup(const QString &AKey)
{
  FPopupKey = AKey;
  miResetToBase->setEnabled(FElement && !FPopupKey.isEmpty() && FElement->IsOverridden(FPopupKey));
}

void TkrInspectorFrame::miResetToBaseClick()
{
  if (!FPopupKey.isEmpty())
    ResetToBase(FPopupKey);
}

void TkrInspectorFrame::ClickDialogButton(const QString &AKey)
{
  const TkrProperty *prop = FindProp(AKey);
  if (!prop)
    return;
  // Expressions go to their own handler; all other kinds with a button share OnDialogEdit. The
  // handler is responsible for bringing back a result, as nothing is written here.
  if (prop->Kind == TkrPropertyKind::pkExpression) {
    if (OnExpressionEdit)
      OnExpressionEdit(this, FElement, AKey);
  } else if (OnDialogEdit) {
    OnDialogEdit(this, FElement, AKey);
  }
}

// Rebuilds the list as an empty entry, the known routines and "(neu)". Runs at each refresh and
// before each popup, so new routines in the script appear.
void TkrInspectorFrame::FillEventRoutines(QWidget *AEditor)
{
  auto *combo = qobject_cast<QComboBox *>(AEditor);
  if (!combo)
    return;
  // clear() also empties the edit field, so the text is saved here and put back at the end.
  const QString text = combo->currentText();
  const bool was = FUpdating;
  FUpdating = true;
  combo->clear();
  // Choosing the empty entry clears the assigned routine.
  combo->addItem(QString());
  if (OnGetEventRoutines)
    combo->addItems(OnGetEventRoutines());
  combo->addItem(QStringLiteral("(neu)"));
  combo->setEditText(text);
  FUpdating = was;
}

void TkrInspectorFrame::EventPicked(QWidget *AEditor)
{
  auto *combo = qobject_cast<QComboBox *>(AEditor);
  if (FUpdating || !combo)
    return;
  const QString key = InspectorKey(combo);
  // "(neu)" must never be stored as a routine name: the combo first gets its stored value back,
  // then OnEventNew is asked to create the procedure. Enter in the edit field comes through here
  // too, so typing "(neu)" has the same effect.
  if (combo->currentText() == QLatin1String("(neu)")) {
    if (const TkrProperty *prop = FindProp(key)) {
      const bool was = FUpdating;
      FUpdating = true;
      RefreshEditor(*prop, combo, true);
      FUpdating = was;
    }
    // With only a report shown no new routine is requested; the combo just returns to its old
    // text.
    if (FElement && OnEventNew)
      OnEventNew(this, FElement, key);
    return;
  }
  CommitEditor(combo);
}

// Adds AStep in mm to the typed text, not to the stored value: "12,5" with a step of 0.5 becomes
// 13. Unreadable text is left as it is. Each step is committed at once.
void TkrInspectorFrame::StepLength(QWidget *AEditor, double AStep)
{
  auto *edit = qobject_cast<QLineEdit *>(AEditor);
  double v = 0;
  if (!edit || !KrInspectorTryReadNumber(edit->text(), v))
    return;
  edit->setText(KrLocaleNumber(v + AStep));
  CommitEditor(edit);
}

void TkrInspectorFrame::OpenTextEditor()
{
  const TkrProperty *prop = FindProp(QStringLiteral("text"));
  if (!prop)
    return;
  // The result arrives through a callback, by which time frame or element may have been deleted,
  // hence the guarded pointers.
  QPointer<TkrInspectorFrame> self(this);
  QPointer<TkrElement> element(FElement);
  TkrElement *shown = FElement;
  TkrTextEditorForm::Edit(QStringLiteral("Text bearbeiten – ") + lblElement->text(), prop->Value, FInsertItems,
                          [self, element, shown](bool AAccepted, const QString &AText) {
                            // The text is dropped if another element has been selected since,
                            // because ApplyValue writes to whatever the frame shows now.
                            if (!AAccepted || !self || !element || self->FElement != shown)
                              return;
                            QString text = AText;
                            // All breaks are reduced to LF first; expanding LF directly would turn
                            // an existing "\r\n" into "\r\r\n".
                            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                            text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
                            self->ApplyValue(QStringLiteral("text"), text);
                          });
}

void TkrInspectorFrame::LoadImage()
{
  QString file;
  // A set callback replaces the file dialog altogether; an empty result counts as cancelled.
  if (ChooseImageFile)
    file = ChooseImageFile();
  else if (ImageDialog->exec() == QDialog::Accepted && !ImageDialog->selectedFiles().isEmpty())
    file = ImageDialog->selectedFiles().first();
  if (!file.isEmpty())
    ApplyValue(QStringLiteral("image"), QStringLiteral("file:") + file);
}

// Handles keys, focus and double clicks for the line edits, including those inside editable
// combos, and mouse presses on the name labels. Returning true swallows the event.
bool TkrInspectorFrame::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  const QString key = InspectorKey(AWatched);
  QWidget *editor = FEditors.value(key);
  // Checked first, as a label shares its key with the editor beside it. The press is only noted,
  // and the event goes on to the label.
  if (qobject_cast<QLabel *>(AWatched) && FLabels.value(key) == AWatched) {
    if (AEvent->type() == QEvent::MouseButtonPress)
      FPopupKey = key;
    return false;
  }
  if (!editor)
    return false;
  // The watched object is the edit itself or the line edit inside an editable combo.
  if (AWatched != editor && !(qobject_cast<QComboBox *>(editor) && AWatched == static_cast<QComboBox *>(editor)->lineEdit()))
    return false;
  const TkrProperty *prop = FindProp(key);
  switch (AEvent->type()) {
  case QEvent::Resize:
    // Keeps the unit label at the right edge and vertically centred; edits without a unit have no
    // such property and are skipped.
    if (auto *edit = qobject_cast<QLineEdit *>(AWatched))
      if (auto *unit = qobject_cast<QLabel *>(edit->property("krUnit").value<QObject *>()))
        unit->move(edit->width() - 26, (edit->height() - unit->height()) / 2);
    return false;
  case QEvent::KeyPress: {
    auto *ke = static_cast<QKeyEvent *>(AEvent);
    // Swallowed after the commit, so Enter does not travel on to the combo or a surrounding
    // window.
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      if (prop && prop->Kind == TkrPropertyKind::pkEvent)
        EventPicked(editor);
      else
        CommitEditor(editor);
      return true;
    }
    if (ke->key() == Qt::Key_Escape) {
      if (prop) {
        // Escape puts the stored value back and leaves the edit. clearFocus sends a focus-out
        // immediately, so FUpdating has to stay set until after it, or that event would commit.
        const TkrProperty copy = *prop;
        const bool was = FUpdating;
        FUpdating = true;
        RefreshEditor(copy, editor, true);
        static_cast<QWidget *>(AWatched)->clearFocus();
        FUpdating = was;
      }
      return true;
    }
    // The arrow keys step lengths by 0.5 mm, with Shift by 5 mm.
    if (prop && prop->Kind == TkrPropertyKind::pkLength && (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down)) {
      const double step = (ke->modifiers() & Qt::ShiftModifier) ? 5.0 : 0.5;
      StepLength(editor, ke->key() == Qt::Key_Up ? step : -step);
      return true;
    }
    return false;
  }
  case QEvent::FocusOut:
    // Image and dialog edits show a display text that must not be written back as the value. Event
    // combos commit only by choice or Enter.
    if (prop && prop->Kind != TkrPropertyKind::pkImage && prop->Kind != TkrPropertyKind::pkDialog &&
        prop->Kind != TkrPropertyKind::pkEvent)
      CommitEditor(editor);
    return false;
  case QEvent::MouseButtonDblClick:
    // Needs an element as well as a handler; otherwise the double click keeps its normal effect of
    // selecting a word.
    if (prop && prop->Kind == TkrPropertyKind::pkEvent && FElement && OnEventButton) {
      OnEventButton(this, FElement, key);
      return true;
    }
    if (prop && prop->Kind == TkrPropertyKind::pkDialog) {
      ClickDialogButton(key);
      return true;
    }
    return false;
  default:
    return false;
  }
}

} // namespace kivReport
