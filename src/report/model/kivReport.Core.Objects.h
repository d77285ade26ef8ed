#pragma once
// Registered object classes: shapes, check boxes and barcodes, and the process-wide object
// registry that maps stored type keys to classes and gives each a palette group. The
// registry is filled once by InitializeKivReportModel() at program start and only read after.
#include "report/model/kivReport.Core.Model.h"

namespace kivReport {

enum class TkrShapeKind {
  skEllipse, skTriangle, skRightTriangle, skDiamond, skPentagon, skHexagon, skOctagon, skStar, skArrowRight,
  skArrowLeft, skArrowUp, skArrowDown
};
enum class TkrCheckStyle { cksCheck, cksCross, cksFilled };
enum class TkrBarcodeType { btCode128, btGs1_128, btCode39, btEan13, btEan8, btUpcA, btItf, btItf14, btQr };
enum class TkrQrLevel { qlL, qlM, qlQ, qlH };

QString KrShapeKindKey(TkrShapeKind AValue);
QString KrCheckStyleKey(TkrCheckStyle AValue);
QString KrBarcodeTypeKey(TkrBarcodeType AValue);
QString KrQrLevelKey(TkrQrLevel AValue);

// A constant table of keys with captions (an enumeration row's options).
struct TkrKeyTable {
  const char *const *Keys;
  const char *const *Captions;
  int Count;
};
void KrMakeOptions(const TkrKeyTable &ATable, int AHigh, QStringList &AOptions, QStringList &ACaptions);
// Index of the trimmed value among the keys (ASCII case ignored); raises "%s: unbekannter Wert \"%s\"."
int KrIndexOfKey(const TkrKeyTable &ATable, int AHigh, const QString &AValue, const QString &ALabel);
bool KrTextToBool(const QString &AText);

class TkrShapeObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "shape")
  Q_CLASSINFO("krTypeCaption", "Form")
public:
  Q_INVOKABLE TkrShapeObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  TkrShapeKind Kind = TkrShapeKind::skEllipse;
  TkrColor FillColor = 0x00FFFFFFu;
  TkrColor StrokeColor = 0xFF000000u;
  TkrLength StrokeWidth = 300;
  TkrLineStyle StrokeStyle = TkrLineStyle::lsSolid;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

class TkrCheckBoxObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "checkbox")
  Q_CLASSINFO("krTypeCaption", "Kontrollkästchen")
public:
  Q_INVOKABLE TkrCheckBoxObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  QString Value = QStringLiteral("Ja");
  TkrCheckStyle CheckStyle = TkrCheckStyle::cksCheck;
  TkrColor MarkColor = 0xFF000000u;
  TkrColor FillColor = 0x00FFFFFFu;
  TkrColor BorderColor = 0xFF000000u;
  TkrLength BorderWidth = 300;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

class TkrBarcodeObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "barcode")
  Q_CLASSINFO("krTypeCaption", "Strichcode")
public:
  Q_INVOKABLE TkrBarcodeObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  QString Text = QStringLiteral("4006381333931");
  TkrBarcodeType BarcodeType = TkrBarcodeType::btEan13;
  TkrQrLevel QrLevel = TkrQrLevel::qlM;
  bool ShowText = true;
  TkrColor BarColor = 0xFF000000u;
  TkrColor FillColor = 0x00FFFFFFu;
  QString FontFamily = QStringLiteral("Roboto");
  double FontSize = 8;
  bool QuietZone = true;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

class TkrObjectRegistry {
public:
  static void RegisterClass(const TkrObjectClass &AClass, const QString &AGroup);
  static TkrObjectClass FindByKey(const QString &AKey);
  static bool IsRegistered(const TkrObjectClass &AClass);
  static bool IsRegistered(const QMetaObject *AClass);
  static std::vector<TkrObjectClass> Classes();
  static QString GroupOf(const TkrObjectClass &AClass);
};

// Registers the seven object classes in their fixed order (shape, check box, barcode, table,
// cross-tab, chart, subreport). Called once at program start; repeated calls change nothing.
void InitializeKivReportModel();

} // namespace kivReport
