/*
 * Holds a report as a tree of page, band and object nodes that can be reached in two ways: through
 * typed accessors and through string-keyed property rows. GetProperties lists the rows of a node
 * and SetProperty takes one back as text together with its origin, so generic code can handle a
 * node without knowing its class. Objects are created from a TkrObjectClass, attached by
 * TkrBand::AddObject, and named through the report, whose name index is shared by the whole tree.
 * Raw pointers handed out by the getters and Add methods are borrowed, never owned by the caller.
 * Lengths are whole thousandths of a millimetre, as the A4 default of 210000 by 297000 shows.
 */
#pragma once
// The report definition: report objects (the four basic classes here, the registered ones in
// kivReport.Core.Objects and kivReport.Core.DataObjects), bands, pages and the report with
// its naming, change batching, data sources, parameters, embedded fonts, base-report marks,
// the default new report and the render copy.
//
// Ownership: the report owns its pages, a page its bands, a band its objects (each through
// std::unique_ptr; elements have no QObject parent). Names are unique per report; the report
// keeps a name index so that lookups stay cheap for large documents.
#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.Elements.h"
#include "report/model/kivReport.Core.Parameters.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kivReport {

// Objects, bands and pages point back at their owners, so the names are needed before the classes
// are defined.
class TkrBand;
class TkrPage;
class TkrReport;
class TkrObject;

// A report object class: its meta-object (the identity the script bridge also uses) and a
// factory. KrObjectClass<T>() makes one; two classes are the same exactly when their
// meta-objects are.
struct TkrObjectClass {
  // Points at the static meta-object of the class and is not owned. It stays null in a
  // default-constructed value, which is what IsValid tests.
  const QMetaObject *MetaObject = nullptr;
  // Returns a plain new object that nobody owns yet. Going through Create gives the caller a
  // std::unique_ptr instead, so the object cannot be lost on an early return.
  std::function<TkrObject *()> Factory;

  bool IsValid() const { return MetaObject != nullptr; }
  QString TypeKey() const { return KrClassTypeKey(MetaObject); }
  QString TypeCaption() const { return KrClassTypeCaption(MetaObject); }
  // Only declared at this point: TkrObject is still incomplete, and a std::unique_ptr to it can be
  // destroyed only where the full class is known.
  std::unique_ptr<TkrObject> Create() const;
  // Factory is left out because std::function values cannot be compared with each other. Two
  // default-constructed classes count as equal, since both meta-objects are null.
  friend bool operator==(const TkrObjectClass &A, const TkrObjectClass &B) { return A.MetaObject == B.MetaObject; }
};

// The class of an object instance (its most derived element class).
TkrObjectClass KrObjectClassOf(const TkrObject *AObject);
// T must derive from TkrObject, have a default constructor and carry its own Q_OBJECT. Without the
// macro, T::staticMetaObject would be the one inherited from its base, and T would compare equal
// to that base class.
template <class T> TkrObjectClass KrObjectClass()
{
  return {&T::staticMetaObject, [] { return static_cast<TkrObject *>(new T()); }};
}

// Limits in thousandths of a millimetre: 10000 is 10 mm and 5000000 is 5 m.
constexpr TkrLength KrMinPageSide = 10000;
constexpr TkrLength KrMaxLength = 5000000;

// ---------------------------------------------------------------------------------------
// Objects

class TkrObject : public TkrElement {
  Q_OBJECT
public:
  TkrObject();
  TkrBand *Band() const { return FBand; }
  TkrLength Left() const { return FLeft; }
  TkrLength Top() const { return FTop; }
  TkrLength Width() const { return FWidth; }
  TkrLength Height() const { return FHeight; }
  bool Visible() const { return FVisible; }
  const QString &OnBeforePrint() const { return FOnBeforePrint; }
  void SetLeft(TkrLength AValue);
  void SetTop(TkrLength AValue);
  void SetWidth(TkrLength AValue);
  void SetHeight(TkrLength AValue);
  void SetVisible(bool AValue);
  // A plain assignment, so it raises no change event by itself.
  void SetOnBeforePrint(const QString &AValue) { FOnBeforePrint = AValue; }
  // Takes all four values in one call, so a caller that moves and resizes does not have to step
  // through half-updated bounds.
  void SetBounds(TkrLength ALeft, TkrLength ATop, TkrLength AWidth, TkrLength AHeight);
  // Copies every stored row but the name from ASource, in row order.
  void AssignProperties(const TkrObject *ASource, TkrValueOrigin AOrigin = TkrValueOrigin::voModelCopy);

  void GetProperties(TkrPropertyList &AList) const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  void AddEventProperty(TkrPropertyList &AList) const;
  // Only the rows of the class itself (see GetClassProperties); the stored format keeps the
  // object rows apart, so saving asks for these alone.
  void GetClassRows(TkrPropertyList &AList) const { GetClassProperties(AList); }

  // Sets the back pointer only. Ownership lives in the band's object list, so whoever calls this
  // has to keep that list in step.
  void SetBandInternal(TkrBand *ABand) { FBand = ABand; }

protected:
  // The rows of the class between the object rows and the event row.
  virtual void GetClassProperties(TkrPropertyList &AList) const {}

private:
  // Borrowed pointer to the owning band, null until the object is attached.
  TkrBand *FBand = nullptr;
  TkrLength FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  QString FOnBeforePrint;
};

// A text box with font, colours, border, padding and formatting. The plain fields are public and
// can be written without any check or change event; SetProperty and SetText are the routes that
// run code on a new value.
class TkrTextObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "text")
  Q_CLASSINFO("krTypeCaption", "Textfeld")
public:
  // Q_INVOKABLE lets Qt create the object from its meta-object alone through newInstance. The
  // factory made by KrObjectClass does not depend on it.
  Q_INVOKABLE TkrTextObject();
  QString DisplayText() const override;
  QStringList StoredExtKeys() const override { return {QStringLiteral("highlights")}; }
  QStringList StoredExtValues(const QStringList &AKeys) const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;

  void SetText(const QString &AValue);
  QString Text;
  QString FontFamily = QStringLiteral("Roboto");
  double FontSize = 10;
  bool Bold = false, Italic = false, Underline = false;
  // Colours are alpha, red, green, blue from the top byte down: 0xFF000000 is opaque black, and
  // the 0x00FFFFFF of FillColor has alpha 0, so by default nothing is filled.
  TkrColor Color = 0xFF000000u;
  TkrHAlign Align = TkrHAlign::haLeft;
  TkrVAlign VAlign = TkrVAlign::vaCenter;
  bool WordWrap = true;
  TkrColor FillColor = 0x00FFFFFFu;
  TkrBorderSides BorderSides;
  TkrColor BorderColor = 0xFF000000u;
  // 200 is a line of 0.2 mm.
  TkrLength BorderWidth = 200;
  TkrLineStyle BorderStyle = TkrLineStyle::lsSolid;
  TkrLength PaddingLeft = 0, PaddingTop = 0, PaddingRight = 0, PaddingBottom = 0;
  bool CanGrow = false, CanShrink = false;
  QString DisplayFormat;
  TkrTextDirection TextDirection = TkrTextDirection::tdLeftToRight;
  QString Hyperlink;
  QString Anchor;
  bool Html = false;
  // A list rather than a single value, which the text object announces under the extended key
  // "highlights" in StoredExtKeys.
  std::vector<TkrHighlight> Highlights;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

class TkrLineObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "line")
  Q_CLASSINFO("krTypeCaption", "Linie")
public:
  Q_INVOKABLE TkrLineObject();
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  // 300 is a line of 0.3 mm.
  TkrLength Thickness = 300;
  TkrColor Color = 0xFF000000u;
  TkrLineStyle Style = TkrLineStyle::lsSolid;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

class TkrRectObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "rect")
  Q_CLASSINFO("krTypeCaption", "Rechteck")
public:
  Q_INVOKABLE TkrRectObject();
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  TkrColor FillColor = 0x00FFFFFFu;
  TkrColor StrokeColor = 0xFF000000u;
  TkrLength StrokeWidth = 300;
  TkrLineStyle StrokeStyle = TkrLineStyle::lsSolid;
  TkrLength CornerRadius = 0;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

// A picture held as bytes together with a file name. Neither has a setter of its own;
// LoadFromBytes takes the two as a pair, so that the name keeps matching the bytes.
class TkrImageObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "image")
  Q_CLASSINFO("krTypeCaption", "Bild")
public:
  Q_INVOKABLE TkrImageObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  const QByteArray &Data() const { return FData; }
  const QString &FileName() const { return FFileName; }
  void LoadFromBytes(const QByteArray &AData, const QString &AFileName);
  void LoadFromFile(const QString &APath);
  TkrImageMode Mode = TkrImageMode::imFit;
  TkrColor FillColor = 0x00FFFFFFu;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;

private:
  QByteArray FData;
  QString FFileName;
};

// The name part of a path, after the last "/" or "\".
QString KrExtractFileName(const QString &APath);
// "%s, %d KB" style size text: bytes rounded up to whole KiB.
int KrKiloBytes(qsizetype ABytes);

// ---------------------------------------------------------------------------------------
// Bands and pages

class TkrBand : public TkrElement {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "band")
  Q_CLASSINFO("krTypeCaption", "Band")
public:
  Q_INVOKABLE TkrBand();
  ~TkrBand() override;

  TkrPage *Page() const { return FPage; }
  TkrBandKind Kind() const { return FKind; }
  void SetKind(TkrBandKind AValue);
  TkrLength Height() const { return FHeight; }
  void SetHeight(TkrLength AValue);

  bool Visible = true;
  bool StartNewPage = false;
  // Data source and parent band are kept as names, not pointers, so a band does not keep either of
  // them alive.
  QString DataSource;
  QString Condition;
  QString Filter;
  bool AllowSplit = false;
  QString ParentBand;
  bool KeepTogether = false;
  bool KeepWithData = true;
  QString OnBeforePrint;
  QString OnAfterPrint;
  QString Sort;
  int Columns = 1;
  TkrLength ColumnWidth = 0;
  TkrLength ColumnGap = 0;

  int Count() const { return int(FObjects.size()); }
  TkrObject *GetObject(int AIndex) const;
  TkrObject *AddObject(const TkrObjectClass &AClass, const QString &AName = {});
  // The unchecked cast holds because KrObjectClass<T> creates exactly a T. The band keeps
  // ownership; the result is only borrowed.
  template <class T> T *AddObject(const QString &AName = {})
  {
    return static_cast<T *>(AddObject(KrObjectClass<T>(), AName));
  }
  void RemoveObject(TkrObject *AObject);
  int IndexOf(const TkrObject *AObject) const;
  bool MoveObject(TkrObject *AObject, int ADelta);
  TkrObject *DuplicateObject(TkrObject *AObject, TkrLength AOffset);

  bool CanStartNewPage() const;
  bool HasDataSource() const;
  bool HasParentBand() const;

  void GetProperties(TkrPropertyList &AList) const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  QString DisplayText() const override;
  QStringList StoredExtKeys() const override;

  void SetPageInternal(TkrPage *APage) { FPage = APage; }
  // The Internal setters write the field and nothing else: no check, no change event, no
  // re-sorting. After changing the kind of a band that is already in a page, call ResortBand, or
  // the page's list is no longer ordered by kind.
  void SetKindInternal(TkrBandKind AKind) { FKind = AKind; }
  void SetHeightInternal(TkrLength AHeight) { FHeight = AHeight; }

private:
  TkrPage *FPage = nullptr;
  TkrBandKind FKind = TkrBandKind::bkReportTitle;
  TkrLength FHeight = 0;
  std::vector<std::unique_ptr<TkrObject>> FObjects;
};

// A sheet with its paper, margins and watermark, owning its bands. Size changes go through SetSize
// or SetPaperSize, which see width and height, or paper and orientation, together.
class TkrPage : public TkrElement {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "page")
  Q_CLASSINFO("krTypeCaption", "Seite")
public:
  Q_INVOKABLE TkrPage();
  ~TkrPage() override;

  TkrLength Width() const { return FWidth; }
  TkrLength Height() const { return FHeight; }
  const QString &Paper() const { return FPaper; }
  TkrOrientation Orientation() const { return FOrientation; }
  TkrLength MarginLeft() const { return FMarginLeft; }
  TkrLength MarginTop() const { return FMarginTop; }
  TkrLength MarginRight() const { return FMarginRight; }
  TkrLength MarginBottom() const { return FMarginBottom; }
  // Passes the current height along, so the pair is handled as one. Turning A4 by SetWidth(297000)
  // and then SetHeight(210000) goes through a 297000 by 297000 page; a single SetSize call avoids
  // that step.
  void SetWidth(TkrLength AValue) { SetSize(AValue, FHeight); }
  void SetHeight(TkrLength AValue) { SetSize(FWidth, AValue); }
  void SetPaper(const QString &AValue) { SetPaperSize(AValue, FOrientation); }
  void SetOrientation(TkrOrientation AValue);
  void SetSize(TkrLength AWidth, TkrLength AHeight);
  void SetPaperSize(const QString &APaper, TkrOrientation AOrientation);
  void SetMargins(TkrLength ALeft, TkrLength ATop, TkrLength ARight, TkrLength ABottom);
  // Worked out on each call: the default page gives 210000 - 15000 - 15000 = 180000, or 180 mm.
  // Nothing is clamped here, so the result is negative once the margins add up to more than the
  // width.
  TkrLength ContentWidth() const { return FWidth - FMarginLeft - FMarginRight; }
  TkrLength ContentHeight() const { return FHeight - FMarginTop - FMarginBottom; }

  QString WatermarkText;
  double WatermarkFontSize = 72;
  // Alpha 0x30 is 48 of 255, so this red is about 19 percent opaque.
  TkrColor WatermarkColor = 0x30C00000u;
  double WatermarkAngle = 45;
  bool WatermarkFront = false;
  QByteArray WatermarkImage;
  double WatermarkOpacity = 25;
  bool Subreport = false;
  bool HasWatermark() const;

  int Count() const { return int(FBands.size()); }
  TkrBand *GetBand(int AIndex) const;
  TkrBand *AddBand(TkrBandKind AKind, TkrLength AHeight, const QString &AName = {});
  void RemoveBand(TkrBand *ABand);
  int IndexOf(const TkrBand *ABand) const;
  bool MoveBand(TkrBand *ABand, int ADelta);

  void GetProperties(TkrPropertyList &AList) const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  QString DisplayText() const override;
  QStringList StoredExtKeys() const override;

  // Takes the band out of the list and inserts it again by kind (after a kind change).
  void ResortBand(TkrBand *ABand);
  // Field-by-field copy without validation (used by TkrReport::AddPageLike).
  void CopyPaperFrom(const TkrPage *ATemplate);

private:
  // Takes the band by value, so ownership passes to the page with the call.
  void InsertByKind(std::unique_ptr<TkrBand> ABand);
  // These three defaults belong together: 210000 by 297000 is A4 in portrait. Change one and the
  // others must follow.
  TkrLength FWidth = 210000, FHeight = 297000;
  QString FPaper = QStringLiteral("a4");
  TkrOrientation FOrientation = TkrOrientation::orPortrait;
  TkrLength FMarginLeft = 15000, FMarginTop = 15000, FMarginRight = 15000, FMarginBottom = 15000;
  std::vector<std::unique_ptr<TkrBand>> FBands;
};

// ---------------------------------------------------------------------------------------
// The report

class TkrEmbeddedFont {
public:
  QString FileName;
  QString Family;
  QByteArray Data;
};

// Root of the tree and the shared context around it: names, data sources, SQL connections,
// parameters, fonts and change batching. It is a QObject but no TkrElement, so it has no entry of
// its own in the name index, and its SetProperty takes no origin.
class TkrReport : public QObject {
  Q_OBJECT
public:
  TkrReport();
  ~TkrReport() override;
  static std::unique_ptr<TkrReport> CreateDefault();
  std::unique_ptr<TkrReport> CreateRenderCopy() const;

  const QString &Id() const { return FId; }
  const QString &Title() const { return FTitle; }
  void SetTitle(const QString &AValue);
  QString Author, Description, Script, PrinterName;
  QString PrintDuplex = QStringLiteral("none");
  int PrintCopies = 1;
  QString PaperSourceFirst, PaperSourceOther;
  // How this report writes numbers and dates when rendered (not stored with the report: the
  // caller sets it for the language of what it prints); empty is the report default.
  std::shared_ptr<const TFormatSettings> FormatSettings;
  const QString &BaseFile() const { return FBaseFile; }
  // Stores the path only. Marking what came from the base is a separate step, done by
  // MarkAllInherited.
  void SetBaseFile(const QString &AValue) { FBaseFile = AValue; }
  const QString &CreatedUtc() const { return FCreatedUtc; }
  const QString &ModifiedUtc() const { return FModifiedUtc; }
  // Holds a single receiver, so assigning a new one replaces the old. It is empty by default, and
  // calling an empty std::function throws, so test it first.
  std::function<void(QObject *Sender)> OnChange;

  void Clear();
  // A counter rather than a flag, so batches can nest: after two calls it stands at 2, and one
  // EndUpdate is not enough to close the outer batch. Pair each call with an EndUpdate on every
  // path, early returns included.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Changed();
  void Touch();
  void SetIdentity(const QString &AId, const QString &ACreatedUtc, const QString &AModifiedUtc);
  void NewIdentity();
  // Ends every batch without a change event (the render copy and the loader use it).
  void ResetUpdateCount() { FUpdateCount = 0; }

  int PageCount() const { return int(FPages.size()); }
  TkrPage *GetPage(int AIndex) const;
  TkrPage *AddPage(const QString &AName = {});
  TkrPage *AddPageLike(const TkrPage *ATemplate);
  void RemovePage(TkrPage *APage);
  int IndexOf(const TkrPage *APage) const;
  bool MovePage(TkrPage *APage, int ADelta);
  QString NewName(const QString &ATypeKey);
  TkrElement *FindElement(const QString &AName) const;
  void RenameElement(TkrElement *AElement, const QString &ANewName);
  // Names a new element (AName or a generated one) and attaches it; raises on a bad name.
  void NameElement(TkrElement *AElement, const QString &AName);
  // Drops a destroyed element from the name index.
  void ForgetElement(const TkrElement *AElement);

  void RegisterDataSource(const IkrDataSourcePtr &ASource);
  void UnregisterDataSource(const QString &AName);
  // CSV and SQL sources are described by text (a file, or a connection name with a statement),
  // while RegisterDataSource takes a ready source object.
  void AddCsvSource(const QString &AName, const QString &AFileName);
  void RemoveCsvSource(const QString &AName);
  QString CsvSourceFile(const QString &AName) const;
  QStringList CsvSourceNames() const;
  void RegisterConnection(const IkrSqlConnectionPtr &AConnection);
  void UnregisterConnection(const QString &AName);
  IkrSqlConnectionPtr FindConnection(const QString &AName) const;
  QStringList ConnectionNames() const;
  void AddSqlSource(const QString &AName, const QString &AConnection, const QString &ASql);
  void RemoveSqlSource(const QString &AName);
  QStringList SqlSourceNames() const;
  // Fills the caller's own copy, so editing ASource afterwards does not alter the report.
  bool FindSqlSource(const QString &AName, TkrSqlSource &ASource) const;
  QStringList DataSourceNames() const;
  bool HasDataSource(const QString &AName) const;
  // Gives the reason for a failure back through AError; FindDataSource offers no such output.
  IkrDataSourcePtr TryFindDataSource(const QString &AName, QString &AError) const;
  IkrDataSourcePtr FindDataSource(const QString &AName) const;

  const TkrReportParameters &Parameters() const { return FParameters; }
  // Replaces the definitions only. Values set earlier stay in FParameterValues, so call
  // ClearParameterValues as well when they should not carry over to the new set.
  void SetParameters(const TkrReportParameters &AValue) { FParameters = AValue; }
  bool FindParameter(const QString &AName, TkrReportParameter &AParam) const;
  void SetParameterValue(const QString &AName, const QString &AValue);
  void ClearParameterValues() { FParameterValues.clear(); }
  bool HasParameterValue(const QString &AName) const;
  QString ParameterText(const QString &AName) const;

  TkrEmbeddedFont *EmbedFont(const QString &AFileName, const QByteArray &AData);
  // Takes the font family, whereas IsBaseFont takes the file name; the two texts of one font can
  // differ.
  void RemoveEmbeddedFont(const QString &AFamily);
  int EmbeddedFontCount() const { return int(FFonts.size()); }
  TkrEmbeddedFont *EmbeddedFont(int AIndex) const;

  void MarkAllInherited(const QString &ABaseFile);
  void DetachBase();
  bool IsBaseCsvSource(const QString &AName) const;
  bool IsBaseFont(const QString &AFileName) const;

  void GetProperties(TkrPropertyList &AList) const;
  QString GetPropertyValue(const QString &AKey) const;
  bool SetProperty(const QString &AKey, const QString &AValue);
  QStringList StoredExtKeys() const { return {QStringLiteral("parameters")}; }

  // Every page, band and object in document order.
  void ForEachElement(const std::function<void(TkrElement *)> &AVisit) const;

private:
  void UpdateCounter(const QString &AName);
  int CsvIndex(const QString &AName) const;

  // Each font is allocated on its own, so a pointer from EmbedFont or EmbeddedFont stays valid
  // when the vector grows. The same holds for pages, bands and objects.
  std::vector<std::unique_ptr<TkrEmbeddedFont>> FFonts;
  QString FBaseFile;
  // What came from the base report is remembered by name, apart from the CSV sources and fonts
  // themselves.
  QStringList FBaseCsv;
  QStringList FBaseFonts;
  QString FId;
  QString FTitle = QStringLiteral("Neuer Bericht");
  QString FCreatedUtc, FModifiedUtc;
  std::vector<std::unique_ptr<TkrPage>> FPages;
  QHash<QString, int> FCounters;
  // Borrowed pointers, so an element that is destroyed must be dropped through ForgetElement, or a
  // later lookup returns a dangling pointer. Members are destroyed in reverse order, which means
  // this index goes before FPages: an element still alive at that point must not reach for it.
  QHash<QString, TkrElement *> FNames;
  QHash<QString, IkrDataSourcePtr> FDataSources;
  QStringList FCsvSources;
  TkrReportParameters FParameters;
  // Kept apart from the definitions in FParameters, so clearing the values leaves the definitions
  // alone.
  QHash<QString, QString> FParameterValues;
  QHash<QString, IkrSqlConnectionPtr> FConnections;
  std::vector<TkrSqlSource> FSqlSources;
  // Above zero while a batch is open.
  int FUpdateCount = 0;
  bool FDestroying = false;
};

} // namespace kivReport
