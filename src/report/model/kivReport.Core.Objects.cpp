/*
 * Describes shapes, check boxes and barcodes as lists of editable rows and applies edited or
 * stored values back to them by text key. GetClassProperties reads the fields out as rows, and
 * SetProperty parses a text, limits it and writes the field. Enumerations travel as keys from
 * constant tables whose positions are the enumerator values. The second half keeps the
 * process-wide list of object classes with their palette groups; InitializeKivReportModel has to
 * run before a lookup by type key can succeed.
 */
#include "report/model/kivReport.Core.Objects.h"

#include "report/model/kivReport.Core.DataObjects.h"

#include "platform/rtl/SysUtils.h"

namespace kivReport {

namespace {
// Being noreturn, it lets KrIndexOfKey end on this call without a return value after it.
[[noreturn]] void RaiseCoreObjects(const QString &AMessage) { throw EkrError(AMessage); }

// The position in the table is the numeric value of TkrShapeKind, and the code casts in both
// directions. A new shape therefore needs its key, its caption and its enumerator at the same
// position. Keys end up in documents, so renaming one makes older documents fail the lookup;
// captions are display text and can change freely.
const char *const kShapeKeys[] = {"ellipse", "triangle", "rightTriangle", "diamond", "pentagon", "hexagon",
                                  "octagon", "star", "arrowRight", "arrowLeft", "arrowUp", "arrowDown"};
const char *const kShapeCaptions[] = {"Ellipse", "Dreieck", "Rechtwinkliges Dreieck", "Raute", "Fünfeck", "Sechseck",
                                      "Achteck", "Stern", "Pfeil nach rechts", "Pfeil nach links", "Pfeil nach oben",
                                      "Pfeil nach unten"};
// The tables below follow the same rule for TkrCheckStyle, TkrBarcodeType, TkrQrLevel and
// TkrLineStyle. For example "ean13" stands at index 3, which is btEan13.
const char *const kCheckKeys[] = {"check", "cross", "filled"};
const char *const kCheckCaptions[] = {"Haken", "Kreuz", "Gefüllt"};
const char *const kBarcodeKeys[] = {"code128", "gs1-128", "code39", "ean13", "ean8", "upca", "itf", "itf14", "qr"};
const char *const kBarcodeCaptions[] = {"Code 128", "GS1-128", "Code 39", "EAN-13", "EAN-8", "UPC-A",
                                        "Interleaved 2 of 5", "ITF-14", "QR-Code"};
const char *const kQrKeys[] = {"L", "M", "Q", "H"};
const char *const kQrCaptions[] = {"L (7 %)", "M (15 %)", "Q (25 %)", "H (30 %)"};
const char *const kLineKeys[] = {"solid", "dash", "dot", "dashDot"};
const char *const kLineCaptions[] = {"Durchgezogen", "Gestrichelt", "Gepunktet", "Strich-Punkt"};

// The counts are written by hand and have to equal the array lengths. A count too high reads past
// the arrays; a count too low hides the last entries, so with 11 here "arrowDown" would be neither
// offered nor accepted.
constexpr TkrKeyTable kShapes{kShapeKeys, kShapeCaptions, 12};
constexpr TkrKeyTable kChecks{kCheckKeys, kCheckCaptions, 3};
constexpr TkrKeyTable kBarcodes{kBarcodeKeys, kBarcodeCaptions, 9};
constexpr TkrKeyTable kQrLevels{kQrKeys, kQrCaptions, 4};
constexpr TkrKeyTable kLineStyles{kLineKeys, kLineCaptions, 4};

// A length outside the range is limited without a message: with a range of 0 to 20000, a text
// parsed as 25000 gives 20000. The label goes to the parser.
TkrLength ClampedLength(const QString &AText, const QString &ALabel, TkrLength AMin, TkrLength AMax)
{
  return std::clamp(KrParseLength(AText, ALabel), AMin, AMax);
}

// Builds an inspector row that offers the whole table. The current value is found by using the
// enumerator as an index into the keys; QStringList::value gives an empty text when the index is
// out of range.
TkrProperty EnumRowCoreObjects(const QString &ACategory, const char *AKey, const QString &ACaption, int AValue,
                    const TkrKeyTable &ATable)
{
  QStringList keys, captions;
  KrMakeOptions(ATable, ATable.Count - 1, keys, captions);
  return KrEnumProperty(ACategory, QString::fromLatin1(AKey), ACaption, keys.value(AValue), keys, captions);
}

const QString kCoreObjectsAllgemein = QStringLiteral("Allgemein");
const QString kRahmen = QStringLiteral("Rahmen");
} // namespace

// These four functions index their table directly, so the argument must be a declared enumerator;
// a number cast from elsewhere has to be checked first.
QString KrShapeKindKey(TkrShapeKind AValue) { return QString::fromLatin1(kShapeKeys[int(AValue)]); }
QString KrCheckStyleKey(TkrCheckStyle AValue) { return QString::fromLatin1(kCheckKeys[int(AValue)]); }
QString KrBarcodeTypeKey(TkrBarcodeType AValue) { return QString::fromLatin1(kBarcodeKeys[int(AValue)]); }
QString KrQrLevelKey(TkrQrLevel AValue) { return QString::fromLatin1(kQrKeys[int(AValue)]); }

// AHigh is the last index offered, inclusive, and is cut to the table. For the four QR levels,
// AHigh 2 gives L, M and Q, 10 gives all four and -1 gives none. Both lists are cleared first, so
// earlier contents are lost and keys and captions stay in step.
void KrMakeOptions(const TkrKeyTable &ATable, int AHigh, QStringList &AOptions, QStringList &ACaptions)
{
  AOptions.clear();
  ACaptions.clear();
  for (int i = 0; i <= AHigh && i < ATable.Count; ++i) {
    AOptions << QString::fromUtf8(ATable.Keys[i]);
    ACaptions << QString::fromUtf8(ATable.Captions[i]);
  }
}

// The result can be cast straight to the enumeration of the table: " EAN13 " in the barcode table
// gives 3. Keys beyond AHigh count as unknown even when the table holds them, and the message
// quotes the value untrimmed.
int KrIndexOfKey(const TkrKeyTable &ATable, int AHigh, const QString &AValue, const QString &ALabel)
{
  const QString v = Trim(AValue);
  for (int i = 0; i <= AHigh && i < ATable.Count; ++i)
    if (SameText(v, QString::fromUtf8(ATable.Keys[i])))
      return i;
  RaiseCoreObjects(QStringLiteral("%1: unbekannter Wert \"%2\".").arg(ALabel, AValue));
}

// Reads a text as yes or no without raising. The listed words give true, and so does a number
// other than zero, with comma or point: "0,5" becomes "0.5" and is true, "0,00" is false.
// Everything else, such as "nein" or an empty text, is false.
bool KrTextToBool(const QString &AText)
{
  const QString t = Trim(AText).toLower();
  for (const char *yes : {"ja", "true", "wahr", "x", "yes", "j", "y"})
    if (t == QLatin1String(yes))
      return true;
  QString n = t;
  n.replace(QLatin1Char(','), QLatin1Char('.'));
  double v = 0;
  if (TryStrToFloat(n, v, InvariantFormatSettings()))
    return v != 0;
  return false;
}

// ---------------------------------------------------------------------------------------
// Shape

TkrShapeObject::TkrShapeObject() = default;

QString TkrShapeObject::DisplayText() const
{
  return Name() + QStringLiteral(": ") + QString::fromUtf8(kShapeCaptions[int(Kind)]);
}

// The keys here are the ones SetProperty below compares against, so a row and its branch belong
// together. The limits 0 and 20000 for the stroke width are also repeated there and have to be
// changed in both places.
void TkrShapeObject::GetClassProperties(TkrPropertyList &AList) const
{
  AList << EnumRowCoreObjects(kCoreObjectsAllgemein, "shape", QStringLiteral("Form"), int(Kind), kShapes);
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("fillColor"), QString::fromUtf8("Füllfarbe"),
                           FillColor);
  AList << KrColorProperty(kRahmen, QStringLiteral("strokeColor"), QStringLiteral("Farbe"), StrokeColor);
  AList << KrLengthProperty(kRahmen, QStringLiteral("strokeWidth"), QString::fromUtf8("Stärke"), StrokeWidth, 0, 20000);
  AList << EnumRowCoreObjects(kRahmen, "strokeStyle", QStringLiteral("Stil"), int(StrokeStyle), kLineStyles);
}

// The text is parsed before the field is assigned, so a parser that raises leaves the old value in
// place and Changed() is not reached. Keys that are not the shape's own go to the base class with
// their origin.
bool TkrShapeObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("shape"))
    Kind = TkrShapeKind(KrIndexOfKey(kShapes, kShapes.Count - 1, AValue, QStringLiteral("Form")));
  else if (AKey == QLatin1String("fillColor"))
    FillColor = KrParseColor(AValue, QString::fromUtf8("Füllfarbe"));
  else if (AKey == QLatin1String("strokeColor"))
    StrokeColor = KrParseColor(AValue, QStringLiteral("Rahmenfarbe"));
  else if (AKey == QLatin1String("strokeWidth"))
    StrokeWidth = ClampedLength(AValue, QString::fromUtf8("Rahmenstärke"), 0, 20000);
  else if (AKey == QLatin1String("strokeStyle"))
    StrokeStyle =
        TkrLineStyle(KrIndexOfKey(kLineStyles, kLineStyles.Count - 1, AValue, QStringLiteral("Rahmenstil")));
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  // Reached after a successful assignment of one of the own keys, even when the new value equals
  // the old one; the base class handles its own keys.
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Check box

TkrCheckBoxObject::TkrCheckBoxObject() = default;

// Shows the raw Value text, not a yes or no derived from it.
QString TkrCheckBoxObject::DisplayText() const { return Name() + QStringLiteral(": ") + Value; }

void TkrCheckBoxObject::GetClassProperties(TkrPropertyList &AList) const
{
  AList << KrTextProperty(kCoreObjectsAllgemein, QStringLiteral("value"), QStringLiteral("Wert"), Value);
  AList << EnumRowCoreObjects(kCoreObjectsAllgemein, "checkStyle", QStringLiteral("Zeichen"), int(CheckStyle), kChecks);
  AList << KrColorProperty(kCoreObjectsAllgemein, QStringLiteral("markColor"), QStringLiteral("Zeichenfarbe"), MarkColor);
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("fillColor"), QStringLiteral("Hintergrund"),
                           FillColor);
  AList << KrColorProperty(kRahmen, QStringLiteral("borderColor"), QStringLiteral("Farbe"), BorderColor);
  AList << KrLengthProperty(kRahmen, QStringLiteral("borderWidth"), QString::fromUtf8("Stärke"), BorderWidth, 0, 5000);
}

// Works like the shape's SetProperty: parse first, then assign, then report the change. Value is
// kept exactly as given, without trimming or a check that it reads as yes or no, while the border
// width is limited to 0 to 5000.
bool TkrCheckBoxObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("value"))
    Value = AValue;
  else if (AKey == QLatin1String("checkStyle"))
    CheckStyle = TkrCheckStyle(KrIndexOfKey(kChecks, kChecks.Count - 1, AValue, QStringLiteral("Zeichen")));
  else if (AKey == QLatin1String("markColor"))
    MarkColor = KrParseColor(AValue, QStringLiteral("Zeichenfarbe"));
  else if (AKey == QLatin1String("fillColor"))
    FillColor = KrParseColor(AValue, QStringLiteral("Hintergrund"));
  else if (AKey == QLatin1String("borderColor"))
    BorderColor = KrParseColor(AValue, QStringLiteral("Rahmenfarbe"));
  else if (AKey == QLatin1String("borderWidth"))
    BorderWidth = ClampedLength(AValue, QString::fromUtf8("Rahmenstärke"), 0, 5000);
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Barcode

TkrBarcodeObject::TkrBarcodeObject() = default;

QString TkrBarcodeObject::DisplayText() const
{
  return Name() + QStringLiteral(": ") + QString::fromUtf8(kBarcodeCaptions[int(BarcodeType)]) + QLatin1Char(' ') + Text;
}

// The QR error correction row is listed for every barcode type, so the chosen level survives a
// change of type and back.
void TkrBarcodeObject::GetClassProperties(TkrPropertyList &AList) const
{
  AList << EnumRowCoreObjects(kCoreObjectsAllgemein, "barcodeType", QStringLiteral("Codeart"), int(BarcodeType), kBarcodes);
  AList << KrTextProperty(kCoreObjectsAllgemein, QStringLiteral("text"), QStringLiteral("Inhalt"), Text);
  AList << EnumRowCoreObjects(kCoreObjectsAllgemein, "qrLevel", QStringLiteral("Fehlerkorrektur (QR)"), int(QrLevel), kQrLevels);
  AList << KrBoolProperty(kCoreObjectsAllgemein, QStringLiteral("showText"), QStringLiteral("Klarschrift"), ShowText);
  AList << KrBoolProperty(kCoreObjectsAllgemein, QStringLiteral("quietZone"), QStringLiteral("Ruhezone"), QuietZone);
  AList << KrColorProperty(kCoreObjectsAllgemein, QStringLiteral("barColor"), QStringLiteral("Strichfarbe"), BarColor);
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("fillColor"), QStringLiteral("Hintergrund"),
                           FillColor);
  AList << KrFontProperty(QStringLiteral("Schrift"), QStringLiteral("fontFamily"), QStringLiteral("Schriftart"),
                          FontFamily);
  AList << KrNumberProperty(QStringLiteral("Schrift"), QStringLiteral("fontSize"), QString::fromUtf8("Größe"), FontSize,
                            1, 400, QStringLiteral("pt"));
}

// Text is stored without a check against BarcodeType, so the two can be set in either order. The
// font size is limited to 1 to 400, so 0.5 becomes 1 and 500 becomes 400, matching the limits of
// the row above.
bool TkrBarcodeObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("barcodeType"))
    BarcodeType = TkrBarcodeType(KrIndexOfKey(kBarcodes, kBarcodes.Count - 1, AValue, QStringLiteral("Codeart")));
  else if (AKey == QLatin1String("text"))
    Text = AValue;
  else if (AKey == QLatin1String("qrLevel"))
    QrLevel = TkrQrLevel(KrIndexOfKey(kQrLevels, kQrLevels.Count - 1, AValue, QStringLiteral("Fehlerkorrektur")));
  else if (AKey == QLatin1String("showText"))
    ShowText = KrParseBool(AValue, QStringLiteral("Klarschrift"));
  else if (AKey == QLatin1String("quietZone"))
    QuietZone = KrParseBool(AValue, QStringLiteral("Ruhezone"));
  else if (AKey == QLatin1String("barColor"))
    BarColor = KrParseColor(AValue, QStringLiteral("Strichfarbe"));
  else if (AKey == QLatin1String("fillColor"))
    FillColor = KrParseColor(AValue, QStringLiteral("Hintergrund"));
  else if (AKey == QLatin1String("fontFamily"))
    FontFamily = Trim(AValue);
  else if (AKey == QLatin1String("fontSize"))
    FontSize = std::clamp(KrParseFloat(AValue, QString::fromUtf8("Schriftgröße")), 1.0, 400.0);
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Registry

namespace {
// Two parallel lists: Groups[i] is the group of Classes[i]. Both have to grow together, or GroupOf
// returns the wrong group.
struct TRegistry {
  std::vector<TkrObjectClass> Classes;
  QStringList Groups;
};
// A function-local static is created on first use, so registration does not depend on the order in
// which global objects of other source files are initialised.
TRegistry &Registry()
{
  static TRegistry registry;
  return registry;
}
} // namespace

// Invalid classes and classes already present are ignored without a message, so the first
// registration decides the group. Appending keeps the registration order, which Classes() passes
// on.
void TkrObjectRegistry::RegisterClass(const TkrObjectClass &AClass, const QString &AGroup)
{
  if (!AClass.IsValid() || IsRegistered(AClass))
    return;
  Registry().Classes.push_back(AClass);
  Registry().Groups << AGroup;
}

// The comparison is exact, including case, and the first match wins. An unknown key gives a
// default-constructed class, which ReadObject in the storage code recognises through IsValid().
TkrObjectClass TkrObjectRegistry::FindByKey(const QString &AKey)
{
  for (const TkrObjectClass &c : Registry().Classes)
    if (c.TypeKey() == AKey)
      return c;
  return {};
}

// Identity is the address of the Qt meta object, not the type key, so two classes with the same
// key could both be registered and FindByKey would return the earlier one.
bool TkrObjectRegistry::IsRegistered(const QMetaObject *AClass)
{
  for (const TkrObjectClass &c : Registry().Classes)
    if (c.MetaObject == AClass)
      return true;
  return false;
}

bool TkrObjectRegistry::IsRegistered(const TkrObjectClass &AClass) { return IsRegistered(AClass.MetaObject); }

// Returns a copy, so callers can reorder or filter it without touching the registry.
std::vector<TkrObjectClass> TkrObjectRegistry::Classes() { return Registry().Classes; }

// A class that is not registered gives an empty group name.
QString TkrObjectRegistry::GroupOf(const TkrObjectClass &AClass)
{
  const auto &classes = Registry().Classes;
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i] == AClass)
      return Registry().Groups[int(i)];
  return {};
}

// Text, line, rectangle and image objects are not entered here: the storage code resolves those
// four keys itself before it asks the registry. Until this has run, documents with the seven types
// below lose those objects with a note.
void InitializeKivReportModel()
{
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrShapeObject>(), QStringLiteral("Formen"));
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrCheckBoxObject>(), QStringLiteral("Formular"));
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrBarcodeObject>(), QStringLiteral("Strichcodes"));
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrTableObject>(), QStringLiteral("Daten"));
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrCrossTabObject>(), QStringLiteral("Daten"));
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrChartObject>(), QStringLiteral("Daten"));
  TkrObjectRegistry::RegisterClass(KrObjectClass<TkrSubreportObject>(), QStringLiteral("Daten"));
}

} // namespace kivReport
