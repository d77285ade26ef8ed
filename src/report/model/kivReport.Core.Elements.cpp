/*
 * Implements the base of the report model's elements and the text conversions their properties
 * rely on. An element lists its state as rows of key, kind, value and display text, and takes
 * changes back through SetProperty. Inheritance from a base report builds on this: MarkInherited
 * takes a snapshot of the row values, and overrides are found by comparing the current rows with
 * it. The remaining functions build the rows, parse and format their values, read JSON leniently,
 * and convert conditional formats to and from JSON. Value texts use a fixed, locale-independent
 * form; display texts follow the user's locale.
 */
#include "report/model/kivReport.Core.Elements.h"

#include "report/model/kivReport.Core.Json.h"
#include "report/model/kivReport.Core.Model.h"

#include "platform/rtl/SysUtils.h"

#include <QLocale>
#include <QMetaClassInfo>

#include <cmath>

namespace kivReport {

namespace {
// Reads a Q_CLASSINFO entry. Qt also looks in the base classes, so a class without its own entry
// reports that of its nearest ancestor; a missing class or entry gives an empty string.
QString ClassInfo(const QMetaObject *AClass, const char *AName)
{
  if (!AClass)
    return {};
  const int i = AClass->indexOfClassInfo(AName);
  return i < 0 ? QString() : QString::fromUtf8(AClass->classInfo(i).value());
}

[[noreturn]] void RaiseElements(const QString &AMessage) { throw EkrError(AMessage); }

// Drops the grouping character, so a German display shows "1234,5" and not "1.234,5".
QLocale DisplayLocale()
{
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc;
}
} // namespace

QString KrClassTypeKey(const QMetaObject *AClass) { return ClassInfo(AClass, "krTypeKey"); }
QString KrClassTypeCaption(const QMetaObject *AClass) { return ClassInfo(AClass, "krTypeCaption"); }

// ---------------------------------------------------------------------------------------
// TkrElement

TkrElement::TkrElement() = default;
// Lets the report drop its reference before the pointer dangles. The derived parts are already
// destroyed at this point, so ForgetElement may use the object only as a plain TkrElement.
TkrElement::~TkrElement()
{
  if (FReport)
    FReport->ForgetElement(this);
}

// metaObject() is virtual, so a call on a base pointer still finds the entry of the actual class.
QString TkrElement::TypeKey() const { return KrClassTypeKey(metaObject()); }
QString TkrElement::TypeCaption() const { return KrClassTypeCaption(metaObject()); }

void TkrElement::GetProperties(TkrPropertyList &AList) const
{
  AList << KrNameProperty(QStringLiteral("Allgemein"), QStringLiteral("name"), QStringLiteral("Name"), FName);
  AList << KrMakeProperty(QStringLiteral("Allgemein"), QStringLiteral("type"), QStringLiteral("Typ"), TypeCaption());
}

// Handles the name alone and returns false for any other key, which tells the caller that nobody
// in the class chain took it. Problems with the name itself raise instead.
bool TkrElement::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey != QLatin1String("name"))
    return false;
  if (!FReport)
    RaiseElements(QStringLiteral("Das Element gehört zu keinem Report."));
  const QString name = Trim(AValue);
  // The trimmed name is compared, so writing the same name back to an inherited element is allowed
  // and only a real change is refused.
  if (IsInherited() && name != FName)
    RaiseElements(QStringLiteral("\"%1\" ist aus dem Basisbericht geerbt: der Name verbindet es mit dem Basisbericht und "
                         "kann nicht geändert werden.")
              .arg(FName));
  FReport->RenameElement(this, name);
  return true;
}

QString TkrElement::DisplayText() const { return FName; }

// Builds the full row list for a single lookup; use StoredExtValues for several keys. An unknown
// key gives an empty string, just like a property whose value is empty.
QString TkrElement::GetPropertyValue(const QString &AKey) const
{
  TkrPropertyList list;
  GetProperties(list);
  for (const TkrProperty &p : list)
    if (p.Key == AKey)
      return p.Value;
  return {};
}

// The result has one value per key in the same order, with an empty string for an unknown key, so
// callers can pair both lists by index. The rows are built just once, and not at all when no keys
// are asked for.
QStringList TkrElement::StoredExtValues(const QStringList &AKeys) const
{
  QStringList values;
  if (AKeys.isEmpty())
    return values;
  TkrPropertyList list;
  GetProperties(list);
  values.reserve(AKeys.size());
  for (const QString &key : AKeys) {
    QString value;
    for (const TkrProperty &p : list)
      if (p.Key == key) {
        value = p.Value;
        break;
      }
    values << value;
  }
  return values;
}

// Does nothing while the element belongs to no report, so properties can be set on an object
// before it is attached.
void TkrElement::Changed()
{
  if (FReport)
    FReport->Changed();
}

// Stores the link and the name without any check or notice; a unique name is up to the caller.
void TkrElement::AttachToReport(TkrReport *AReport, const QString &AName)
{
  FReport = AReport;
  FName = AName;
}

namespace {
// Tells which rows carry state of their own. The name is excluded because it links an element to
// its counterpart in the base report, and read-only rows cannot be set.
bool IsStoredKind(TkrPropertyKind AKind)
{
  return AKind != TkrPropertyKind::pkReadOnly && AKind != TkrPropertyKind::pkName;
}
} // namespace

// Takes the current values as the base values, so call it while the element still has the state of
// the base report and before any overrides are applied. A second call replaces the old snapshot,
// because the hash is cleared first.
void TkrElement::MarkInherited()
{
  if (!FBaseValues)
    FBaseValues = std::make_unique<QHash<QString, QString>>();
  FBaseValues->clear();
  TkrPropertyList list;
  GetProperties(list);
  for (const TkrProperty &p : list)
    if (IsStoredKind(p.Kind))
      FBaseValues->insert(p.Key, p.Value);
}

// Drops the snapshot but leaves the property values as they are, so the element keeps its current
// look without a base.
void TkrElement::ClearInheritance() { FBaseValues.reset(); }

// Returns false both for an element without a snapshot and for a key not in it. AValue is cleared
// first, so it never keeps an old text.
bool TkrElement::BaseValue(const QString &AKey, QString &AValue) const
{
  AValue.clear();
  if (!FBaseValues)
    return false;
  auto it = FBaseValues->constFind(AKey);
  if (it == FBaseValues->constEnd())
    return false;
  AValue = *it;
  return true;
}

// Compares texts and keeps no flag. With a base font size of "9", setting 10 makes it overridden
// and setting 9 again undoes that. A key without a base value is not overridden.
bool TkrElement::IsOverridden(const QString &AKey) const
{
  QString base;
  if (!BaseValue(AKey, base))
    return false;
  return GetPropertyValue(AKey) != base;
}

// Collects the stored rows that differ from the snapshot, in row order. Unlike IsOverridden, it
// also includes a key the snapshot lacks, so a property that appeared later is not lost.
void TkrElement::GetOverrides(TkrKeyValueList &AList) const
{
  AList.clear();
  if (!FBaseValues)
    return;
  TkrPropertyList list;
  GetProperties(list);
  for (const TkrProperty &p : list) {
    if (!IsStoredKind(p.Kind))
      continue;
    auto it = FBaseValues->constFind(p.Key);
    if (it == FBaseValues->constEnd() || *it != p.Value)
      AList.append({p.Key, p.Value});
  }
}

// Goes through SetProperty, so the base value is parsed and reported like any other change. The
// origin tells the setter that the text comes from the base report and not from the designer. The
// snapshot stays in place.
bool TkrElement::ResetToBase(const QString &AKey)
{
  QString base;
  if (!BaseValue(AKey, base))
    return false;
  return SetProperty(AKey, base, TkrValueOrigin::voBaseReport);
}

// ---------------------------------------------------------------------------------------
// Row builders

namespace {
// Common core of the builders below. AValue is the text that SetProperty can read back, ADisplay
// the one shown to the user; they are the same for plain texts.
TkrProperty Row(const QString &ACategory, const QString &AKey, const QString &ACaption, TkrPropertyKind AKind,
                const QString &AValue, const QString &ADisplay)
{
  TkrProperty p;
  p.Category = ACategory;
  p.Key = AKey;
  p.Caption = ACaption;
  p.Kind = AKind;
  p.Value = AValue;
  p.Display = ADisplay;
  return p;
}
} // namespace

TkrProperty KrMakeProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkReadOnly, AValue, AValue);
}
// Shorthand that files the read-only row under "Allgemein".
TkrProperty KrMakeProperty(const QString &AKey, const QString &ACaption, const QString &AValue)
{
  return KrMakeProperty(QStringLiteral("Allgemein"), AKey, ACaption, AValue);
}
TkrProperty KrTextProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkText, AValue, AValue);
}
TkrProperty KrNameProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkName, AValue, AValue);
}
TkrProperty KrEventProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                            const QString &AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkEvent, AValue, AValue);
}
TkrProperty KrFontProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkFont, AValue, AValue);
}
TkrProperty KrExpressionProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                                 const QString &AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkExpression, AValue, AValue);
}
// The value is the bare whole number that KrParseLength accepts, the display is in millimetres.
// The limits merely travel with the row; enforcing them is up to the setter.
TkrProperty KrLengthProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                             TkrLength AValue, TkrLength AMin, TkrLength AMax)
{
  TkrProperty p =
      Row(ACategory, AKey, ACaption, TkrPropertyKind::pkLength, QString::number(AValue), KrLengthToText(AValue));
  p.MinValue = double(AMin);
  p.MaxValue = double(AMax);
  return p;
}
TkrProperty KrNumberProperty(const QString &ACategory, const QString &AKey, const QString &ACaption, double AValue,
                             double AMin, double AMax, const QString &AUnit)
{
  // The same number is formatted twice: 8.5 with the unit "pt" has the value "8.5", while a German
  // locale displays "8,5 pt". The unit never enters the value, as KrParseFloat would refuse it.
  QString display = KrLocaleNumber(AValue);
  if (!AUnit.isEmpty())
    display += QLatin1Char(' ') + AUnit;
  TkrProperty p = Row(ACategory, AKey, ACaption, TkrPropertyKind::pkNumber, KrFloatToText(AValue), display);
  p.MinValue = AMin;
  p.MaxValue = AMax;
  return p;
}
TkrProperty KrBoolProperty(const QString &ACategory, const QString &AKey, const QString &ACaption, bool AValue)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkBool, KrBoolToText(AValue),
             AValue ? QStringLiteral("Ja") : QStringLiteral("Nein"));
}
// Value and display are the same text, in the form that KrParseColor reads.
TkrProperty KrColorProperty(const QString &ACategory, const QString &AKey, const QString &ACaption, TkrColor AValue)
{
  const QString text = KrColorToText(AValue);
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkColor, text, text);
}
TkrProperty KrEnumProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                           const QString &AValue, const QStringList &AOptions, const QStringList &ACaptions)
{
  QString display = AValue;
  // Looks up the caption of the current value. The search runs from the end, so if a key occurs
  // twice the later caption wins. A value missing from the options, or one without a caption, is
  // displayed as it is.
  for (int i = int(AOptions.size()) - 1; i >= 0; --i)
    if (AOptions[i] == AValue) {
      display = i < ACaptions.size() ? ACaptions[i] : AValue;
      break;
    }
  TkrProperty p = Row(ACategory, AKey, ACaption, TkrPropertyKind::pkEnum, AValue, display);
  p.Options = AOptions;
  p.OptionCaptions = ACaptions;
  return p;
}
TkrProperty KrImageProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                            const QString &AValue, const QString &ADisplay)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkImage, AValue, ADisplay);
}
// Takes a separate display text because the value can be a long JSON text, as with the cells of a
// table.
TkrProperty KrDialogProperty(const QString &ACategory, const QString &AKey, const QString &ACaption,
                             const QString &AValue, const QString &ADisplay)
{
  return Row(ACategory, AKey, ACaption, TkrPropertyKind::pkDialog, AValue, ADisplay);
}

// ---------------------------------------------------------------------------------------
// Parsers

QString KrLocaleNumber(double AValue, int ADecimals)
{
  // Formats with a fixed number of decimals and then removes the surplus: with two decimals, 9
  // goes from "9.00" to "9" and 8.5 from "8.50" to "8.5".
  const QLocale loc = DisplayLocale();
  QString s = loc.toString(AValue, 'f', ADecimals);
  const QString dec = loc.decimalPoint();
  // Zeros may be cut only behind a decimal separator; without this test 100 formatted with no
  // decimals would shrink to "1".
  if (s.contains(dec)) {
    while (s.endsWith(QLatin1Char('0')))
      s.chop(1);
    if (s.endsWith(dec))
      s.chop(dec.size());
  }
  // A small negative number such as -0.001 rounds to "-0.00" and is trimmed to "-0"; the sign is
  // removed so that it reads as zero.
  if (s == QLatin1String("-0"))
    s = QStringLiteral("0");
  return s;
}

// For display only: it is rounded to one decimal and carries a unit, so KrParseLength cannot read
// it back.
QString KrLengthToText(TkrLength AValue)
{
  return DisplayLocale().toString(KrLengthToMm(AValue), 'f', 1) + QStringLiteral(" mm");
}

// Expects a whole number in the internal unit, with blanks around it allowed. "30 mm" and "1.5"
// raise. No range is checked; callers clamp or use KrCheckLengthRange.
TkrLength KrParseLength(const QString &AText, const QString &ALabel)
{
  int64_t v = 0;
  if (!TryStrToInt64(Trim(AText), v))
    RaiseElements(QStringLiteral("%1: \"%2\" ist keine gültige Länge.").arg(ALabel, AText));
  return v;
}

// Raises for a value outside the inclusive limits, for callers that must not adjust it silently.
// The message gives the limits in millimetres.
void KrCheckLengthRange(const QString &ALabel, TkrLength AValue, TkrLength AMin, TkrLength AMax)
{
  if (AValue < AMin || AValue > AMax)
    RaiseElements(QStringLiteral("%1: erlaubt sind %2 bis %3.").arg(ALabel, KrLengthToText(AMin), KrLengthToText(AMax)));
}

// Uses the invariant settings so that the text reads the same on any machine; KrParseFloat is its
// counterpart.
QString KrFloatToText(double AValue) { return FloatToStr(AValue, InvariantFormatSettings()); }

double KrParseFloat(const QString &AText, const QString &ALabel)
{
  double v = 0;
  // The finiteness test also refuses texts that parse to infinity or NaN. NaN in particular would
  // slip through range checks such as v < 1 || v > 400, because both comparisons are false.
  if (!TryStrToFloat(Trim(AText), v, InvariantFormatSettings()) || !std::isfinite(v))
    RaiseElements(QStringLiteral("%1: \"%2\" ist keine gültige Zahl.").arg(ALabel, AText));
  return v;
}

QString KrBoolToText(bool AValue) { return AValue ? QStringLiteral("true") : QStringLiteral("false"); }

// Accepts "true" and "false" in any letter case and nothing else; "1" or "Ja" raises, although
// "Ja" is the display text of such a row.
bool KrParseBool(const QString &AText, const QString &ALabel)
{
  if (SameText(AText, QStringLiteral("true")))
    return true;
  if (SameText(AText, QStringLiteral("false")))
    return false;
  RaiseElements(QStringLiteral("%1: \"%2\" ist kein Ja/Nein-Wert.").arg(ALabel, AText));
}

// Raises for text that is no colour, an empty one included in that case, so callers for whom a
// colour is optional test for empty first.
TkrColor KrParseColor(const QString &AText, const QString &ALabel)
{
  TkrColor c = 0;
  if (!KrTryTextToColor(Trim(AText), c))
    RaiseElements(QStringLiteral("%1: \"%2\" ist keine gültige Farbe (#AARRGGBB).").arg(ALabel, AText));
  return c;
}

TkrLineStyle KrParseLineStyle(const QString &AText, const QString &ALabel)
{
  TkrLineStyle s = TkrLineStyle::lsSolid;
  if (!KrTryLineStyleFromKey(AText, s))
    RaiseElements(QStringLiteral("%1: unbekannter Linienstil \"%2\".").arg(ALabel, AText));
  return s;
}

// A letter or underscore comes first, then digits may follow: "a1" passes, "1a" and "a-b" do not.
// isLetter covers Unicode, so umlauts are accepted.
bool KrIsIdent(const QString &AText)
{
  if (AText.isEmpty())
    return false;
  for (int i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    const bool ok = c.isLetter() || c == QLatin1Char('_') || (i > 0 && c.isDigit());
    if (!ok)
      return false;
  }
  return true;
}

// Returns the trimmed name. An empty one passes and means that no routine is assigned.
QString KrCheckRoutineName(const QString &AText, const QString &ALabel)
{
  const QString name = Trim(AText);
  if (!name.isEmpty() && !KrIsIdent(name))
    RaiseElements(QStringLiteral("%1: \"%2\" ist kein gültiger Routinenname.").arg(ALabel, name));
  return name;
}

void KrLineStyleOptions(QStringList &AOptions, QStringList &ACaptions)
{
  AOptions.clear();
  ACaptions.clear();
  // One pass fills both lists, so a key and its caption share an index. A new line style has to be
  // added here to be offered.
  for (TkrLineStyle s : {TkrLineStyle::lsSolid, TkrLineStyle::lsDash, TkrLineStyle::lsDot, TkrLineStyle::lsDashDot}) {
    AOptions << KrLineStyleKey(s);
    ACaptions << KrLineStyleCaption(s);
  }
}

// Guards images given by a file path: only a value entered in the designer may name one, and any
// other origin raises. A null element is allowed and leaves the name in the message empty.
void KrCheckFileOrigin(const TkrElement *AElement, TkrValueOrigin AOrigin)
{
  if (AOrigin == TkrValueOrigin::voDesigner)
    return;
  RaiseElements(QStringLiteral("%1: Bilder aus Dateien (\"file:\") werden nur im Designer geladen.")
            .arg(AElement ? AElement->Name() : QString()));
}

// ---------------------------------------------------------------------------------------
// JSON helpers

const TJson *KrJsonMember(const TJson &AObject, const char *AMember)
{
  // The result points into AObject, so it is valid only while that object lives and is not
  // changed. A value that is no object counts as having no members.
  if (!AObject.is_object())
    return nullptr;
  auto it = AObject.find(AMember);
  return it == AObject.end() ? nullptr : &*it;
}

QString KrJsonString(const TJson &AObject, const char *AMember, const QString &ADefault)
{
  const TJson *m = KrJsonMember(AObject, AMember);
  // A member of the wrong type is treated like a missing one, so a number under this key gives the
  // default and is not converted to text. KrJsonBool works the same way.
  return (m && m->is_string()) ? KrJsonToQString(*m) : ADefault;
}

bool KrJsonBool(const TJson &AObject, const char *AMember, bool ADefault)
{
  const TJson *m = KrJsonMember(AObject, AMember);
  return (m && m->is_boolean()) ? m->get<bool>() : ADefault;
}

// Returns no value for a missing member, a fraction or a text, which lets the caller tell "absent"
// from 0. A number written as 3.0 is a floating-point value in JSON and is not accepted either.
std::optional<int64_t> KrJsonInt(const TJson &AObject, const char *AMember)
{
  const TJson *m = KrJsonMember(AObject, AMember);
  if (m && m->is_number_integer()) {
    if (m->is_number_unsigned()) {
      const uint64_t u = m->get<uint64_t>();
      // An unsigned number above INT64_MAX would turn negative in the cast, so it counts as
      // absent.
      if (u > uint64_t(INT64_MAX))
        return std::nullopt;
      return int64_t(u);
    }
    return m->get<int64_t>();
  }
  return std::nullopt;
}

// Strict, unlike the member readers above: anything but a list raises. Callers that allow an empty
// text have to handle it first, as KrHighlightsFromJson does.
TJson KrParseJsonArray(const QString &AText, const QString &ALabel)
{
  std::optional<TJson> j = JsonTryParse(AText);
  if (!j || !j->is_array())
    RaiseElements(QStringLiteral("%1: ungültiger Wert (JSON-Liste erwartet).").arg(ALabel));
  // *j is a reference into the optional, so without the move the whole tree would be copied.
  return std::move(*j);
}

// ---------------------------------------------------------------------------------------
// Conditional formats

TkrHighlight KrNewHighlight(const QString &ACondition)
{
  TkrHighlight h;
  h.Condition = ACondition;
  return h;
}

// Writes the rules in list order. An empty list becomes an empty string and not "[]", which
// KrHighlightsFromJson turns back into an empty list.
QString KrHighlightsToJson(const std::vector<TkrHighlight> &AHighlights)
{
  if (AHighlights.empty())
    return {};
  TJson arr = TJson::array();
  for (const TkrHighlight &h : AHighlights) {
    TJson o = TJson::object();
    o["condition"] = KrJsonText(h.Condition);
    // A colour is written only when its flag is set. The reader derives the flag from the presence
    // of the member, so writing an unset colour would switch it on.
    if (h.SetColor)
      o["color"] = KrJsonText(KrColorToText(h.Color));
    if (h.SetFill)
      o["fillColor"] = KrJsonText(KrColorToText(h.FillColor));
    // The three styles are written together, even when false, because the presence of "bold" is
    // what sets SetFont again on reading.
    if (h.SetFont) {
      o["bold"] = h.Bold;
      o["italic"] = h.Italic;
      o["underline"] = h.Underline;
    }
    if (h.Hide)
      o["hide"] = true;
    arr.push_back(std::move(o));
  }
  return QString::fromStdString(JsonToAscii(arr));
}

// Replaces the contents of AHighlights. The list is emptied before parsing, so after an exception
// it holds only the rules read up to that point.
void KrHighlightsFromJson(const QString &AText, std::vector<TkrHighlight> &AHighlights)
{
  AHighlights.clear();
  const QString text = Trim(AText);
  if (text.isEmpty())
    return;
  const TJson arr = KrParseJsonArray(text, QStringLiteral("Bedingte Formatierung"));
  for (const TJson &e : arr) {
    // Entries that are no objects are skipped, whereas a colour that cannot be parsed raises.
    if (!e.is_object())
      continue;
    TkrHighlight h = KrNewHighlight(KrJsonString(e, "condition"));
    const QString color = KrJsonString(e, "color");
    // Empty and missing are the same here: both leave the flag unset, and KrParseColor is not
    // called.
    if (!color.isEmpty()) {
      h.SetColor = true;
      h.Color = KrParseColor(color, QStringLiteral("Bedingte Formatierung, Schriftfarbe"));
    }
    const QString fill = KrJsonString(e, "fillColor");
    if (!fill.isEmpty()) {
      h.SetFill = true;
      h.FillColor = KrParseColor(fill, QStringLiteral("Bedingte Formatierung, Hintergrund"));
    }
    // Tests for presence, not for the value: "bold": false still means that the rule sets the font
    // style, in this case to not bold. An entry with just "italic" keeps SetFont off.
    h.SetFont = e.contains("bold");
    h.Bold = KrJsonBool(e, "bold", false);
    h.Italic = KrJsonBool(e, "italic", false);
    h.Underline = KrJsonBool(e, "underline", false);
    h.Hide = KrJsonBool(e, "hide", false);
    AHighlights.push_back(h);
  }
}

} // namespace kivReport
