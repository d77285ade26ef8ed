// Bands and pages.
#include "report/model/kivReport.Core.Model.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace kivReport {

namespace {
// Being noreturn, it lets callers go on after a failed check without an else branch: the code
// behind the call runs only when the check passed.
[[noreturn]] void RaisePages(const QString &AMessage) { throw EkrError(AMessage); }
[[noreturn]] void RaiseIndexPages() { throw EArgumentOutOfRangeException(QStringLiteral("List index out of bounds")); }

// Parses first and checks the range second, with the same label for both messages. The result is
// assigned by the caller only after both calls have returned, so a throw from either leaves the
// old field value in place.
TkrLength ParseRangePages(const QString &AText, const QString &ALabel, TkrLength AMin, TkrLength AMax)
{
  const TkrLength v = KrParseLength(AText, ALabel);
  KrCheckLengthRange(ALabel, v, AMin, AMax);
  return v;
}

const QString kDaten = QStringLiteral("Daten");
const QString kVerhalten = QStringLiteral("Verhalten");
const QString kSpalten = QStringLiteral("Spalten");
} // namespace

// ---------------------------------------------------------------------------------------
// TkrBand

TkrBand::TkrBand() = default;
TkrBand::~TkrBand() = default;

// SetKind, GetProperties and SetProperty share this test. For the three kinds named here SetKind
// forces StartNewPage to false, no row is listed and the key is not accepted.
bool TkrBand::CanStartNewPage() const
{
  return FKind != TkrBandKind::bkReportTitle && FKind != TkrBandKind::bkPageHeader && FKind != TkrBandKind::bkPageFooter;
}
// Stands for the whole data group, not just the source: filter, sort and the three column settings
// exist only for these two kinds.
bool TkrBand::HasDataSource() const
{
  return FKind == TkrBandKind::bkMasterData || FKind == TkrBandKind::bkDetailData;
}
// What counts as a parent depends on the kind. A detail data band points at a master or another
// detail data band, while a detail header or footer points at the detail data band it encloses.
bool TkrBand::HasParentBand() const
{
  return FKind == TkrBandKind::bkDetailHeader || FKind == TkrBandKind::bkDetailData ||
         FKind == TkrBandKind::bkDetailFooter;
}

// Changes the kind and resets settings the new kind does not have, so that no hidden value
// survives the switch. Example: a master data band with Columns 3 and a filter that becomes a
// group header ends with Columns 1, ColumnWidth 0 and an empty Filter and DataSource.
void TkrBand::SetKind(TkrBandKind AValue)
{
  // Setting the current kind again neither moves the band within its page nor raises a change.
  if (AValue == FKind)
    return;
  FKind = AValue;
  if (!CanStartNewPage())
    StartNewPage = false;
  if (!HasDataSource()) {
    DataSource.clear();
    Filter.clear();
    Sort.clear();
    Columns = 1;
    ColumnWidth = 0;
    ColumnGap = 0;
  }
  if (!HasParentBand())
    ParentBand.clear();
  if (FKind != TkrBandKind::bkGroupHeader) {
    KeepTogether = false;
    Condition.clear();
  }
  if (FKind == TkrBandKind::bkPageHeader || FKind == TkrBandKind::bkPageFooter)
    AllowSplit = false;
  // Must follow the assignment of FKind, because the page finds the new place by reading the
  // band's kind. ResortBand raises no change itself, so the single Changed() below covers both
  // steps.
  if (FPage)
    FPage->ResortBand(this);
  Changed();
}

void TkrBand::SetHeight(TkrLength AValue)
{
  // Too small a height is raised silently: 500 becomes 2000. The "height" key in SetProperty uses
  // the same lower bound but rejects such input.
  FHeight = std::max<TkrLength>(AValue, 2000);
  Changed();
}

TkrObject *TkrBand::GetObject(int AIndex) const
{
  if (AIndex < 0 || AIndex >= int(FObjects.size()))
    RaiseIndexPages();
  return FObjects[AIndex].get();
}

// Creates an object through the class's factory, names it in the report and appends it to this
// band, which owns it from then on. The returned pointer is only borrowed and ends with
// RemoveObject or with the band.
TkrObject *TkrBand::AddObject(const TkrObjectClass &AClass, const QString &AName)
{
  // Names are unique per report and are handed out by it, so a band without a report cannot take
  // objects.
  if (!Report())
    RaisePages(QStringLiteral("Das Band gehört zu keinem Report."));
  std::unique_ptr<TkrObject> obj = AClass.Create();
  if (!obj)
    RaisePages(QStringLiteral("Unbekannte Objektklasse."));
  // Sized before it joins the report, so that adding raises one change event.
  obj->SetBounds(0, 0, 40000, 6000);
  // An invalid or taken name throws here, while the local unique_ptr still owns the object. The
  // object is then discarded and FObjects stays as it was.
  Report()->NameElement(obj.get(), AName);
  obj->SetBandInternal(this);
  // Taken before the move, since obj is null afterwards.
  TkrObject *result = obj.get();
  FObjects.push_back(std::move(obj));
  Changed();
  return result;
}

void TkrBand::RemoveObject(TkrObject *AObject)
{
  const int i = IndexOf(AObject);
  if (i < 0)
    return;
  // Erasing destroys the object, so AObject and other raw pointers to it must not be used after
  // this.
  FObjects.erase(FObjects.begin() + i);
  Changed();
}

int TkrBand::IndexOf(const TkrObject *AObject) const
{
  for (int i = 0; i < int(FObjects.size()); ++i)
    if (FObjects[i].get() == AObject)
      return i;
  return -1;
}

// Moves an object by ADelta places and shifts those in between. In [A, B, C, D], moving A by 2
// first leaves [B, C, D] and then inserts at 2, giving [B, C, A, D]. A target outside the list is
// refused, not clamped.
bool TkrBand::MoveObject(TkrObject *AObject, int ADelta)
{
  const int i = IndexOf(AObject);
  if (i < 0)
    return false;
  // Added in 64 bits, because i + ADelta could overflow an int for a very large delta.
  const int64_t j = int64_t(i) + ADelta;
  if (j < 0 || j >= int64_t(FObjects.size()))
    return false;
  auto obj = std::move(FObjects[i]);
  FObjects.erase(FObjects.begin() + i);
  // After the erase the list is one shorter, so the largest allowed j equals its end, which is
  // still a valid insert position.
  FObjects.insert(FObjects.begin() + j, std::move(obj));
  Changed();
  return true;
}

// Adds an object of the same class to this band, even if AObject sits in another one. The empty
// name makes the report generate a new one, as the original keeps its own.
TkrObject *TkrBand::DuplicateObject(TkrObject *AObject, TkrLength AOffset)
{
  TkrObject *copy = AddObject(KrObjectClassOf(AObject), QString());
  TkrReport *report = Report();
  // Groups the changes of the property copy and the new bounds into one event. Both the normal and
  // the throwing path must call EndUpdate, or the count stays raised and the report no longer
  // reports changes.
  report->BeginUpdate();
  try {
    copy->AssignProperties(AObject, TkrValueOrigin::voModelCopy);
    // Set last, so that the shifted position holds whatever AssignProperties has written.
    copy->SetBounds(AObject->Left() + AOffset, AObject->Top() + AOffset, AObject->Width(), AObject->Height());
  } catch (...) {
    report->EndUpdate();
    throw;
  }
  report->EndUpdate();
  return copy;
}

// Lists the rows that fit the current kind, under the same conditions as SetProperty.
// CreateRenderCopy feeds the editable rows back through SetProperty, so a new row needs a matching
// key there, and a band setting without a row does not reach the render copy.
void TkrBand::GetProperties(TkrPropertyList &AList) const
{
  TkrElement::GetProperties(AList);
  QStringList keys, captions;
  // Relies on the kinds being numbered from 0 without gaps, as each index is cast straight to a
  // TkrBandKind.
  for (int i = 0; i < KrBandKindCount; ++i) {
    keys << KrBandKindKey(TkrBandKind(i));
    captions << KrBandKindCaption(TkrBandKind(i));
  }
  AList << KrEnumProperty(QStringLiteral("Allgemein"), QStringLiteral("kind"), QStringLiteral("Bandart"),
                          KrBandKindKey(FKind), keys, captions);
  AList << KrBoolProperty(QStringLiteral("Allgemein"), QStringLiteral("visible"), QStringLiteral("Sichtbar"), Visible);
  AList << KrLengthProperty(QStringLiteral("Position"), QStringLiteral("height"), QString::fromUtf8("Höhe"), FHeight,
                            2000, KrMaxLength);
  if (HasDataSource()) {
    // The empty key stands for "no data source" and always comes first; per its caption such a
    // band is printed once.
    keys = {QString()};
    captions = {QString::fromUtf8("(keine – einmal ausgeben)")};
    if (Report())
      for (const QString &n : Report()->DataSourceNames()) {
        keys << n;
        captions << n;
      }
    // Keeps the current value among the choices even when the report cannot supply that source, so
    // that the row still has an entry for it.
    if (!DataSource.isEmpty() && (!Report() || !Report()->HasDataSource(DataSource))) {
      keys << DataSource;
      captions << DataSource + QStringLiteral(" (nicht verfügbar)");
    }
    AList << KrEnumProperty(kDaten, QStringLiteral("dataSource"), QStringLiteral("Datenquelle"), DataSource, keys,
                            captions);
    // One field and one key for both data kinds; just the caption differs, as a detail band uses
    // the expression to link its rows.
    AList << KrExpressionProperty(kDaten, QStringLiteral("filter"),
                                  FKind == TkrBandKind::bkMasterData ? QStringLiteral("Filter")
                                                                     : QString::fromUtf8("Verknüpfung"),
                                  Filter);
    AList << KrExpressionProperty(kDaten, QStringLiteral("sort"), QStringLiteral("Sortierung"), Sort);
    AList << KrNumberProperty(kSpalten, QStringLiteral("columns"), QStringLiteral("Anzahl"), Columns, 1, 50, QString());
    AList << KrLengthProperty(kSpalten, QStringLiteral("columnWidth"), QStringLiteral("Breite (0 = automatisch)"),
                              ColumnWidth, 0, KrMaxLength);
    AList << KrLengthProperty(kSpalten, QStringLiteral("columnGap"), QStringLiteral("Abstand"), ColumnGap, 0,
                              KrMaxLength);
  }
  if (HasParentBand()) {
    // Selects both the text of the empty choice and the bands that are offered as parents below.
    const bool detailData = FKind == TkrBandKind::bkDetailData;
    keys = {QString()};
    captions = {detailData ? QStringLiteral("(treibendes Datenband)") : QStringLiteral("(erstes Detailband)")};
    if (FPage)
      for (int i = 0; i < FPage->Count(); ++i) {
        const TkrBand *b = FPage->GetBand(i);
        // A band is not offered as its own parent.
        if (b == this)
          continue;
        // Example: on a page with one master and two detail data bands, the first detail band is
        // offered the master and the second detail band, while a detail header is offered the two
        // detail bands.
        const bool qualifies = detailData ? (b->Kind() == TkrBandKind::bkMasterData ||
                                             b->Kind() == TkrBandKind::bkDetailData)
                                          : b->Kind() == TkrBandKind::bkDetailData;
        if (qualifies) {
          keys << b->Name();
          captions << b->DisplayText();
        }
      }
    // A parent that was removed, renamed or changed to an unsuitable kind stays visible as missing
    // instead of vanishing from the list.
    if (!ParentBand.isEmpty() && !keys.contains(ParentBand)) {
      keys << ParentBand;
      captions << ParentBand + QStringLiteral(" (fehlt)");
    }
    AList << KrEnumProperty(kDaten, QStringLiteral("parentBand"),
                            detailData ? QStringLiteral("Gehört zu") : QString::fromUtf8("Umschließt"), ParentBand, keys,
                            captions);
  }
  if (FKind == TkrBandKind::bkGroupHeader)
    AList << KrBoolProperty(kVerhalten, QStringLiteral("keepTogether"), QStringLiteral("Gruppe zusammenhalten"),
                            KeepTogether);
  if (FKind == TkrBandKind::bkGroupHeader || FKind == TkrBandKind::bkDetailHeader)
    AList << KrBoolProperty(kVerhalten, QStringLiteral("keepWithData"), QStringLiteral("Nicht allein am Seitenende"),
                            KeepWithData);
  if (FKind == TkrBandKind::bkGroupHeader)
    AList << KrExpressionProperty(kDaten, QStringLiteral("condition"), QStringLiteral("Gruppieren nach"), Condition);
  if (CanStartNewPage())
    AList << KrBoolProperty(kVerhalten, QStringLiteral("startNewPage"), QStringLiteral("Neue Seite davor"),
                            StartNewPage);
  if (FKind != TkrBandKind::bkPageHeader && FKind != TkrBandKind::bkPageFooter)
    AList << KrBoolProperty(kVerhalten, QStringLiteral("allowSplit"), QStringLiteral("Teilen erlaubt"), AllowSplit);
  AList << KrEventProperty(QStringLiteral("Ereignisse"), QStringLiteral("onBeforePrint"),
                           QStringLiteral("Vor der Ausgabe"), OnBeforePrint);
  AList << KrEventProperty(QStringLiteral("Ereignisse"), QStringLiteral("onAfterPrint"),
                           QStringLiteral("Nach der Ausgabe"), OnAfterPrint);
  AList << KrMakeProperty(QStringLiteral("Info"), QStringLiteral("objects"), QStringLiteral("Objekte"),
                          QString::number(FObjects.size()));
}

// Each kind-dependent key is tested together with its kind. A key that does not apply, such as
// "columns" on a page header, falls through to TkrElement::SetProperty like an unknown one.
// Parsers and checks throw before Changed() is reached.
bool TkrBand::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  const bool data = HasDataSource();
  const bool group = FKind == TkrBandKind::bkGroupHeader;
  if (AKey == QLatin1String("kind")) {
    TkrBandKind k;
    if (!KrTryBandKindFromKey(AValue, k))
      RaisePages(QStringLiteral("Bandart: unbekannter Wert \"%1\".").arg(AValue));
    // SetKind raises the change itself, and raises none when the kind stays the same, hence the
    // return instead of falling through to Changed() below.
    SetKind(k);
    return true;
  }
  // The name is not checked against the report, so a source may be assigned before it is
  // registered. GetProperties marks it as not available until then.
  if (data && AKey == QLatin1String("dataSource"))
    DataSource = Trim(AValue);
  else if (data && AKey == QLatin1String("filter"))
    Filter = Trim(AValue);
  else if (data && AKey == QLatin1String("sort"))
    Sort = Trim(AValue);
  else if (data && AKey == QLatin1String("columns")) {
    const double v = KrParseFloat(AValue, QStringLiteral("Spalten"));
    // Parsed as a floating-point number so that fractions can be refused rather than cut off: for
    // 2.5, floor gives 2 and the values differ. After this check the cast to int loses nothing.
    if (v < 1 || v > 50 || v != std::floor(v))
      RaisePages(QStringLiteral("Spalten: erlaubt sind 1 bis 50."));
    Columns = int(v);
  } else if (data && AKey == QLatin1String("columnWidth"))
    ColumnWidth = ParseRangePages(AValue, QStringLiteral("Spaltenbreite"), 0, KrMaxLength);
  else if (data && AKey == QLatin1String("columnGap"))
    ColumnGap = ParseRangePages(AValue, QStringLiteral("Spaltenabstand"), 0, KrMaxLength);
  else if (HasParentBand() && AKey == QLatin1String("parentBand"))
    ParentBand = Trim(AValue);
  else if (group && AKey == QLatin1String("condition"))
    Condition = Trim(AValue);
  else if (group && AKey == QLatin1String("keepTogether"))
    KeepTogether = KrParseBool(AValue, QStringLiteral("Gruppe zusammenhalten"));
  else if ((group || FKind == TkrBandKind::bkDetailHeader) && AKey == QLatin1String("keepWithData"))
    KeepWithData = KrParseBool(AValue, QStringLiteral("Nicht allein am Seitenende"));
  else if (FKind != TkrBandKind::bkPageHeader && FKind != TkrBandKind::bkPageFooter &&
           AKey == QLatin1String("allowSplit"))
    AllowSplit = KrParseBool(AValue, QStringLiteral("Teilen erlaubt"));
  else if (AKey == QLatin1String("visible"))
    Visible = KrParseBool(AValue, QStringLiteral("Sichtbar"));
  else if (AKey == QLatin1String("height"))
    FHeight = ParseRangePages(AValue, QString::fromUtf8("Bandhöhe"), 2000, KrMaxLength);
  else if (CanStartNewPage() && AKey == QLatin1String("startNewPage"))
    StartNewPage = KrParseBool(AValue, QStringLiteral("Neue Seite davor"));
  else if (AKey == QLatin1String("onBeforePrint"))
    OnBeforePrint = KrCheckRoutineName(AValue, QStringLiteral("Vor der Ausgabe"));
  else if (AKey == QLatin1String("onAfterPrint"))
    OnAfterPrint = KrCheckRoutineName(AValue, QStringLiteral("Nach der Ausgabe"));
  else
    return TkrElement::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

QString TkrBand::DisplayText() const
{
  QString s = KrBandKindCaption(FKind) + QStringLiteral(" (") + Name() + QLatin1Char(')');
  // The source is shown in preference to the condition. The two rarely meet, because SetKind
  // clears the source for kinds without data and the condition for all but group headers.
  if (!DataSource.isEmpty())
    s += QStringLiteral(" · ") + DataSource;
  else if (!Condition.isEmpty())
    s += QStringLiteral(" · ") + Condition;
  return s;
}

// CreateRenderCopy does not use this list for bands; it copies them by the rows of GetProperties.
// For pages it does use the list.
QStringList TkrBand::StoredExtKeys() const
{
  return {QStringLiteral("sort"), QStringLiteral("columns"), QStringLiteral("columnWidth"),
          QStringLiteral("columnGap")};
}

// ---------------------------------------------------------------------------------------
// TkrPage

TkrPage::TkrPage() = default;
TkrPage::~TkrPage() = default;

// Text of blanks alone does not count as a watermark, but an image without text does.
bool TkrPage::HasWatermark() const { return !Trim(WatermarkText).isEmpty() || !WatermarkImage.isEmpty(); }

TkrBand *TkrPage::GetBand(int AIndex) const
{
  if (AIndex < 0 || AIndex >= int(FBands.size()))
    RaiseIndexPages();
  return FBands[AIndex].get();
}

// Keeps FBands sorted by the numeric order of the kinds. It searches from the end and stops at the
// first band whose kind is not greater, so a new band lands behind its equals: kind 2 put into [0,
// 2, 2, 5] goes to index 3. The list must already be sorted.
void TkrPage::InsertByKind(std::unique_ptr<TkrBand> ABand)
{
  size_t c = FBands.size();
  // The test c >= 1 has to come first, since c is unsigned and c - 1 would wrap at 0.
  while (c >= 1 && ABand->Kind() < FBands[c - 1]->Kind())
    --c;
  FBands.insert(FBands.begin() + c, std::move(ABand));
}

// The position on the page follows from the kind, not from the order of the calls. A height below
// 2000 is raised to 2000, as in SetHeight.
TkrBand *TkrPage::AddBand(TkrBandKind AKind, TkrLength AHeight, const QString &AName)
{
  if (!Report())
    RaisePages(QStringLiteral("Die Seite gehört zu keinem Report."));
  auto band = std::make_unique<TkrBand>();
  Report()->NameElement(band.get(), AName);
  band->SetPageInternal(this);
  // The kind must be set before InsertByKind, which compares it with the bands already present.
  band->SetKindInternal(AKind);
  band->SetHeightInternal(std::max<TkrLength>(AHeight, 2000));
  TkrBand *result = band.get();
  InsertByKind(std::move(band));
  Changed();
  return result;
}

void TkrPage::RemoveBand(TkrBand *ABand)
{
  const int i = IndexOf(ABand);
  if (i < 0)
    return;
  // Destroys the band together with the objects it owns, so pointers to any of them end here.
  FBands.erase(FBands.begin() + i);
  Changed();
}

int TkrPage::IndexOf(const TkrBand *ABand) const
{
  for (int i = 0; i < int(FBands.size()); ++i)
    if (FBands[i].get() == ABand)
      return i;
  return -1;
}

// Swaps two bands of the same kind and so leaves the sorting by kind intact. Unlike MoveObject it
// does not shift the ones in between: moving A by 2 in [A, B, C] gives [C, B, A].
bool TkrPage::MoveBand(TkrBand *ABand, int ADelta)
{
  const int i = IndexOf(ABand);
  const int64_t j = int64_t(i) + ADelta;
  // The order of the tests matters: the index checks must pass before FBands[j] and ABand are
  // read. A null or foreign band already stops at i < 0.
  if (i < 0 || j < 0 || j >= int64_t(FBands.size()) || FBands[j]->Kind() != ABand->Kind())
    return false;
  std::swap(FBands[i], FBands[j]);
  Changed();
  return true;
}

// Called by SetKind once the kind has changed. The band is taken out first, so the rest is sorted
// when InsertByKind runs, and it ends up behind the bands of its new kind.
void TkrPage::ResortBand(TkrBand *ABand)
{
  const int i = IndexOf(ABand);
  if (i < 0)
    return;
  auto band = std::move(FBands[i]);
  FBands.erase(FBands.begin() + i);
  InsertByKind(std::move(band));
}

// Validates everything before the first assignment, so a rejected size leaves the page as it was.
// Paper key and orientation are then derived from the new sides, which callers that want other
// values must set afterwards.
void TkrPage::SetSize(TkrLength AWidth, TkrLength AHeight)
{
  if (AWidth < KrMinPageSide || AWidth > KrMaxLength || AHeight < KrMinPageSide || AHeight > KrMaxLength)
    RaisePages(QString::fromUtf8("Seitengröße: erlaubt sind %1 bis %2.")
              .arg(KrLengthToText(KrMinPageSide), KrLengthToText(KrMaxLength)));
  // The margins have to leave at least KrMinPageSide in each direction. With 20000 left and 10000
  // right, the width must be at least KrMinPageSide + 30000.
  if (AWidth - KrMinPageSide < FMarginLeft + FMarginRight || AHeight - KrMinPageSide < FMarginTop + FMarginBottom)
    RaisePages(QString::fromUtf8("Seitengröße zu klein für die eingestellten Ränder."));
  FWidth = AWidth;
  FHeight = AHeight;
  bool landscape = false;
  FPaper = KrPaperKeyForSize(AWidth, AHeight, landscape);
  // A square page gives no hint of its orientation and keeps the one it had.
  if (AWidth != AHeight)
    FOrientation = AWidth > AHeight ? TkrOrientation::orLandscape : TkrOrientation::orPortrait;
  Changed();
}

// Takes the sides from the paper table, swapped for landscape. "custom" has no table entry: the
// current sides stay and at most change places through SetOrientation.
void TkrPage::SetPaperSize(const QString &APaper, TkrOrientation AOrientation)
{
  if (SameText(APaper, QStringLiteral("custom"))) {
    FPaper = QStringLiteral("custom");
    SetOrientation(AOrientation);
    return;
  }
  TkrPaperSize paper;
  if (!KrTryFindPaperSize(APaper, paper))
    RaisePages(QStringLiteral("Unbekanntes Papierformat \"%1\".").arg(APaper));
  if (AOrientation == TkrOrientation::orLandscape)
    SetSize(paper.Height, paper.Width);
  else
    SetSize(paper.Width, paper.Height);
  // SetSize has just derived both values from the sides. They are set again so that the requested
  // format and orientation hold even where the derived ones differ, as with a square sheet.
  FPaper = paper.Key;
  FOrientation = AOrientation;
  Changed();
}

// Swaps the sides only if they contradict the new orientation: 100000 × 150000 becomes 150000 ×
// 100000 for landscape. The margins stay on their edges, and if they do not fit the swapped sides,
// SetSize throws and the old orientation remains.
void TkrPage::SetOrientation(TkrOrientation AValue)
{
  if (AValue == FOrientation)
    return;
  // Saved because SetSize overwrites FPaper; turning a page must not change the name of its
  // format.
  const QString paper = FPaper;
  if ((AValue == TkrOrientation::orLandscape && FWidth < FHeight) ||
      (AValue == TkrOrientation::orPortrait && FHeight < FWidth))
    SetSize(FHeight, FWidth);
  FPaper = paper;
  FOrientation = AValue;
  Changed();
}

void TkrPage::SetMargins(TkrLength ALeft, TkrLength ATop, TkrLength ARight, TkrLength ABottom)
{
  if (ALeft < 0 || ATop < 0 || ARight < 0 || ABottom < 0)
    RaisePages(QString::fromUtf8("Ränder dürfen nicht negativ sein."));
  // Sums in 128 bits: stored documents may carry any 64-bit margins.
  if (__int128(ALeft) + ARight > FWidth - KrMinPageSide || __int128(ATop) + ABottom > FHeight - KrMinPageSide)
    RaisePages(QString::fromUtf8("Ränder zu groß: der Druckbereich muss mindestens 10 mm breit und hoch bleiben."));
  // Reached only once all four values have passed, so the margins change together or not at all.
  FMarginLeft = ALeft;
  FMarginTop = ATop;
  FMarginRight = ARight;
  FMarginBottom = ABottom;
  Changed();
}

// Copies the fields directly, without range checks and without a change event. The caller must
// pass a template that is not null and report the change itself, as AddPageLike does.
void TkrPage::CopyPaperFrom(const TkrPage *ATemplate)
{
  FWidth = ATemplate->FWidth;
  FHeight = ATemplate->FHeight;
  FPaper = ATemplate->FPaper;
  FOrientation = ATemplate->FOrientation;
  FMarginLeft = ATemplate->FMarginLeft;
  FMarginTop = ATemplate->FMarginTop;
  FMarginRight = ATemplate->FMarginRight;
  FMarginBottom = ATemplate->FMarginBottom;
}

namespace {
QString WatermarkImageDisplay(const QByteArray &AImage)
{
  if (AImage.isEmpty())
    return QStringLiteral("(keines)");
  return QStringLiteral("%1, %2 KB").arg(KrDetectImageKind(AImage).toUpper(), QString::number(KrKiloBytes(AImage.size())));
}
} // namespace

void TkrPage::GetProperties(TkrPropertyList &AList) const
{
  TkrElement::GetProperties(AList);
  const QString papier = QStringLiteral("Papier"), raender = QString::fromUtf8("Ränder"),
                wz = QStringLiteral("Wasserzeichen");
  QStringList keys, captions;
  for (int i = 0; i < KrPaperSizeCount(); ++i) {
    const TkrPaperSize p = KrPaperSizeByIndex(i);
    keys << p.Key;
    captions << p.Caption;
  }
  // Not part of the paper table, so it is added by hand. SetPaperSize handles the same key as a
  // special case.
  keys << QStringLiteral("custom");
  captions << QStringLiteral("Benutzerdefiniert");
  AList << KrEnumProperty(papier, QStringLiteral("paper"), QStringLiteral("Format"), FPaper, keys, captions);
  AList << KrEnumProperty(papier, QStringLiteral("orientation"), QStringLiteral("Ausrichtung"),
                          KrOrientationKey(FOrientation), {QStringLiteral("portrait"), QStringLiteral("landscape")},
                          {QStringLiteral("Hochformat"), QStringLiteral("Querformat")});
  AList << KrLengthProperty(papier, QStringLiteral("width"), QStringLiteral("Breite"), FWidth, KrMinPageSide, KrMaxLength);
  AList << KrLengthProperty(papier, QStringLiteral("height"), QString::fromUtf8("Höhe"), FHeight, KrMinPageSide,
                            KrMaxLength);
  // The upper limit shown for a margin is just the page side. SetMargins applies the tighter rule,
  // which also counts the opposite margin and the minimum print area.
  AList << KrLengthProperty(raender, QStringLiteral("marginLeft"), QStringLiteral("Links"), FMarginLeft, 0, FWidth);
  AList << KrLengthProperty(raender, QStringLiteral("marginTop"), QStringLiteral("Oben"), FMarginTop, 0, FHeight);
  AList << KrLengthProperty(raender, QStringLiteral("marginRight"), QStringLiteral("Rechts"), FMarginRight, 0, FWidth);
  AList << KrLengthProperty(raender, QStringLiteral("marginBottom"), QStringLiteral("Unten"), FMarginBottom, 0, FHeight);
  AList << KrBoolProperty(QStringLiteral("Allgemein"), QStringLiteral("subreport"),
                          QStringLiteral("Unterbericht (nur eingebettet)"), Subreport);
  AList << KrTextProperty(wz, QStringLiteral("watermarkText"), QStringLiteral("Text"), WatermarkText);
  AList << KrNumberProperty(wz, QStringLiteral("watermarkFontSize"), QString::fromUtf8("Schriftgröße"),
                            WatermarkFontSize, 4, 400, QStringLiteral("pt"));
  AList << KrColorProperty(wz, QStringLiteral("watermarkColor"), QStringLiteral("Farbe"), WatermarkColor);
  AList << KrNumberProperty(wz, QStringLiteral("watermarkAngle"), QStringLiteral("Winkel"), WatermarkAngle, -90, 90,
                            QString::fromUtf8("°"));
  // The value is the whole image as Base64, which SetProperty decodes again; the image reaches the
  // render copy this way. The display text holds only its kind and size.
  AList << KrImageProperty(wz, QStringLiteral("watermarkImage"), QStringLiteral("Bild"),
                           QString::fromLatin1(WatermarkImage.toBase64()), WatermarkImageDisplay(WatermarkImage));
  AList << KrNumberProperty(wz, QStringLiteral("watermarkOpacity"), QStringLiteral("Deckkraft Bild"), WatermarkOpacity,
                            0, 100, QStringLiteral("%"));
  AList << KrBoolProperty(wz, QStringLiteral("watermarkFront"), QStringLiteral("Vor dem Inhalt"), WatermarkFront);
  AList << KrMakeProperty(QStringLiteral("Info"), QStringLiteral("contentSize"), QStringLiteral("Druckbereich"),
                          QString::fromUtf8("%1 × %2 mm")
                              .arg(KrLocaleNumber(KrLengthToMm(ContentWidth()), 1),
                                   KrLocaleNumber(KrLengthToMm(ContentHeight()), 1)));
  AList << KrMakeProperty(QStringLiteral("Info"), QStringLiteral("bands"), QString::fromUtf8("Bänder"),
                          QString::number(FBands.size()));
}

// Paper keys go through the page's setters, so one side or margin is always checked together with
// the stored others. Setting "width" alone can therefore fail because of the margins, or turn a
// portrait page into landscape.
bool TkrPage::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("subreport"))
    Subreport = KrParseBool(AValue, QStringLiteral("Unterbericht"));
  else if (AKey == QLatin1String("watermarkText"))
    WatermarkText = AValue;
  else if (AKey == QLatin1String("watermarkFontSize")) {
    const double v = KrParseFloat(AValue, QString::fromUtf8("Wasserzeichen, Schriftgröße"));
    WatermarkFontSize = std::clamp(v, 4.0, 400.0);
    if (v < 4 || v > 400)
      RaisePages(QString::fromUtf8("Wasserzeichen, Schriftgröße: erlaubt sind 4 bis 400 pt."));
  } else if (AKey == QLatin1String("watermarkColor"))
    WatermarkColor = KrParseColor(AValue, QStringLiteral("Wasserzeichen, Farbe"));
  else if (AKey == QLatin1String("watermarkAngle")) {
    const double v = KrParseFloat(AValue, QStringLiteral("Wasserzeichen, Winkel"));
    // Checked before the assignment, so an angle out of range leaves the old one in place.
    if (v < -90 || v > 90)
      RaisePages(QStringLiteral("Wasserzeichen, Winkel: erlaubt sind -90 bis 90 Grad."));
    WatermarkAngle = v;
  } else if (AKey == QLatin1String("watermarkOpacity")) {
    const double v = KrParseFloat(AValue, QStringLiteral("Wasserzeichen, Deckkraft"));
    if (v < 0 || v > 100)
      RaisePages(QStringLiteral("Wasserzeichen, Deckkraft: erlaubt sind 0 bis 100 %."));
    WatermarkOpacity = v;
  } else if (AKey == QLatin1String("watermarkFront"))
    WatermarkFront = KrParseBool(AValue, QStringLiteral("Wasserzeichen vor dem Inhalt"));
  else if (AKey == QLatin1String("watermarkImage")) {
    const QString value = Trim(AValue);
    QByteArray bytes;
    // An empty value removes the image instead of being treated as a bad format.
    if (value.isEmpty()) {
      WatermarkImage.clear();
      return true;
    }
    if (AValue.startsWith(QLatin1String("file:"))) {
      // Runs before the read, so that if it throws for this origin, no file is opened.
      KrCheckFileOrigin(this, AOrigin);
      bytes = ReadFileBytes(AValue.mid(5));
    } else {
      // With this option a stray character makes decoding fail instead of being skipped. The bytes
      // then stay empty and the format check below rejects the value.
      const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (decoded)
        bytes = *decoded;
    }
    if (bytes.isEmpty() || KrDetectImageKind(bytes).isEmpty())
      RaisePages(QStringLiteral("Wasserzeichen: unbekanntes Bildformat (PNG, JPEG, GIF, BMP, WebP, SVG)."));
    WatermarkImage = bytes;
  } else if (AKey == QLatin1String("paper")) {
    SetPaper(AValue);
  } else if (AKey == QLatin1String("orientation")) {
    TkrOrientation o;
    if (!KrTryOrientationFromKey(AValue, o))
      RaisePages(QStringLiteral("Ausrichtung: unbekannter Wert \"%1\".").arg(AValue));
    SetOrientation(o);
  } else if (AKey == QLatin1String("width"))
    SetSize(KrParseLength(AValue, QStringLiteral("Seitenbreite")), FHeight);
  else if (AKey == QLatin1String("height"))
    SetSize(FWidth, KrParseLength(AValue, QString::fromUtf8("Seitenhöhe")));
  else if (AKey == QLatin1String("marginLeft"))
    SetMargins(KrParseLength(AValue, QStringLiteral("Rand links")), FMarginTop, FMarginRight, FMarginBottom);
  else if (AKey == QLatin1String("marginTop"))
    SetMargins(FMarginLeft, KrParseLength(AValue, QStringLiteral("Rand oben")), FMarginRight, FMarginBottom);
  else if (AKey == QLatin1String("marginRight"))
    SetMargins(FMarginLeft, FMarginTop, KrParseLength(AValue, QStringLiteral("Rand rechts")), FMarginBottom);
  else if (AKey == QLatin1String("marginBottom"))
    SetMargins(FMarginLeft, FMarginTop, FMarginRight, KrParseLength(AValue, QStringLiteral("Rand unten")));
  else
    return TkrElement::SetProperty(AKey, AValue, AOrigin);
  return true;
}

QString TkrPage::DisplayText() const
{
  if (Subreport)
    return QStringLiteral("Unterbericht (%1)").arg(Name());
  QString paper;
  if (SameText(FPaper, QStringLiteral("custom")))
    paper = QString::fromUtf8("%1 × %2 mm").arg(KrLocaleNumber(KrLengthToMm(FWidth), 1),
                                                 KrLocaleNumber(KrLengthToMm(FHeight), 1));
  else {
    paper = KrPaperCaption(FPaper);
    // Drops an addition in brackets from the paper caption, which keeps the page title short: "X
    // (Y)" becomes "X".
    const int cut = int(paper.indexOf(QStringLiteral(" (")));
    if (cut >= 0)
      paper = paper.left(cut);
  }
  return QStringLiteral("Seite (%1, %2 %3)").arg(Name(), paper, KrOrientationCaption(FOrientation));
}

// CreateRenderCopy carries exactly these settings over by key, while size and margins are copied
// separately. A new page setting has to be added here as well as in GetProperties and SetProperty,
// or the render copy will lack it.
QStringList TkrPage::StoredExtKeys() const
{
  return {QStringLiteral("subreport"),      QStringLiteral("watermarkText"),  QStringLiteral("watermarkFontSize"),
          QStringLiteral("watermarkColor"), QStringLiteral("watermarkAngle"), QStringLiteral("watermarkImage"),
          QStringLiteral("watermarkOpacity"), QStringLiteral("watermarkFront")};
}

} // namespace kivReport
