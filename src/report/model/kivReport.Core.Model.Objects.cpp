// The object base class and the four basic object classes.
#include "report/model/kivReport.Core.Model.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>

namespace kivReport {

namespace {
// Marked noreturn so that the compiler knows control does not continue after a refused value in
// the setters below.
[[noreturn]] void RaiseObjects(const QString &AMessage) { throw EkrError(AMessage); }
const QString kAllgemein = QStringLiteral("Allgemein");
const QString kPosition = QStringLiteral("Position");

// Parses before checking and returns the value only if both calls come back. KrCheckLengthRange
// has no result that is used here, so a refusal can reach the caller only as an exception. Callers
// assign the return value directly, which means their field keeps its old value when this throws.
TkrLength ParseRange(const QString &AText, const QString &ALabel, TkrLength AMin, TkrLength AMax)
{
  const TkrLength v = KrParseLength(AText, ALabel);
  KrCheckLengthRange(ALabel, v, AMin, AMax);
  return v;
}

// Appends one key and one caption for each value from 0 to ACount - 1, so both lists stay
// parallel. The enum behind it must therefore be numbered from 0 without gaps, and ACount has to
// follow when a value is added. The lists are not cleared first. The callbacks are plain function
// pointers, so a lambda passed here cannot capture anything.
void EnumOptions(QStringList &AKeys, QStringList &ACaptions, int ACount, QString (*AKey)(int), QString (*ACaption)(int))
{
  for (int i = 0; i < ACount; ++i) {
    AKeys << AKey(i);
    ACaptions << ACaption(i);
  }
}
} // namespace

// An explicit Factory takes precedence over the meta-object. The result is null when neither is
// set, and also when the meta-object cannot construct an instance or yields something that is not
// a TkrObject, so callers need to test it. Ownership of the new object passes to the caller.
std::unique_ptr<TkrObject> TkrObjectClass::Create() const
{
  if (Factory)
    return std::unique_ptr<TkrObject>(Factory());
  if (MetaObject)
    return std::unique_ptr<TkrObject>(qobject_cast<TkrObject *>(MetaObject->newInstance()));
  return nullptr;
}

// Describes the runtime class of AObject, not its static type. The lambda captures only the
// meta-object pointer, so the returned class does not depend on AObject staying alive. AObject
// itself must not be null, and newInstance needs a constructor that Qt can invoke.
TkrObjectClass KrObjectClassOf(const TkrObject *AObject)
{
  const QMetaObject *meta = AObject->metaObject();
  return {meta, [meta] { return qobject_cast<TkrObject *>(meta->newInstance()); }};
}

// Accepts both separators on every platform, because a path may have been written on another
// system. For "C:\pics\logo.png" the last separator is at index 7 and the result is "logo.png".
// Without a separator both searches give -1, so mid(0) returns the whole text; a trailing
// separator gives an empty name.
QString KrExtractFileName(const QString &APath)
{
  const int slash = int(std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\'))));
  return APath.mid(slash + 1);
}

// Rounds up, so one byte already shows as 1 KB: (1 + 1023) / 1024 = 1, while 1025 bytes give 2 and
// 0 bytes stay 0.
int KrKiloBytes(qsizetype ABytes) { return int((ABytes + 1023) / 1024); }

// ---------------------------------------------------------------------------------------
// TkrObject

TkrObject::TkrObject() = default;

void TkrObject::SetLeft(TkrLength AValue)
{
  FLeft = AValue;
  Changed();
}
void TkrObject::SetTop(TkrLength AValue)
{
  FTop = AValue;
  Changed();
}
void TkrObject::SetWidth(TkrLength AValue)
{
  // A negative size becomes 0 here without an error, whereas the same value given as text through
  // SetProperty goes through the range check instead.
  FWidth = std::max<TkrLength>(AValue, 0);
  Changed();
}
void TkrObject::SetHeight(TkrLength AValue)
{
  FHeight = std::max<TkrLength>(AValue, 0);
  Changed();
}
void TkrObject::SetVisible(bool AValue)
{
  FVisible = AValue;
  Changed();
}

// Stores all four values before the single Changed call, so observers are not told about a
// half-moved object, as they would be with four separate setters. Negative sizes are clamped as in
// SetWidth and SetHeight.
void TkrObject::SetBounds(TkrLength ALeft, TkrLength ATop, TkrLength AWidth, TkrLength AHeight)
{
  FLeft = ALeft;
  FTop = ATop;
  FWidth = std::max<TkrLength>(AWidth, 0);
  FHeight = std::max<TkrLength>(AHeight, 0);
  Changed();
}

// Copies by way of the property rows: each value is taken in its text form and parsed again by
// SetProperty, so a property without a row is not copied. Read-only rows and the name are left
// out, which lets the target keep its own name. The result of SetProperty is ignored, so keys the
// target does not know are passed over when it returns false. If a value throws, the rows before
// it remain applied.
void TkrObject::AssignProperties(const TkrObject *ASource, TkrValueOrigin AOrigin)
{
  TkrPropertyList list;
  ASource->GetProperties(list);
  for (const TkrProperty &p : list)
    if (p.Kind != TkrPropertyKind::pkReadOnly && p.Kind != TkrPropertyKind::pkName)
      SetProperty(p.Key, p.Value, AOrigin);
}

void TkrObject::AddEventProperty(TkrPropertyList &AList) const
{
  AList << KrEventProperty(QStringLiteral("Ereignisse"), QStringLiteral("onBeforePrint"),
                           QStringLiteral("Vor der Ausgabe"), FOnBeforePrint);
}

// The order of the calls is the order of the rows: those of TkrElement, visibility and position,
// then the rows of the concrete class, and the event row last. The limits given here have to agree
// with those SetProperty enforces, since both are written out separately.
void TkrObject::GetProperties(TkrPropertyList &AList) const
{
  TkrElement::GetProperties(AList);
  AList << KrBoolProperty(kAllgemein, QStringLiteral("visible"), QStringLiteral("Sichtbar"), FVisible);
  AList << KrLengthProperty(kPosition, QStringLiteral("left"), QStringLiteral("Links"), FLeft, -KrMaxLength, KrMaxLength);
  AList << KrLengthProperty(kPosition, QStringLiteral("top"), QStringLiteral("Oben"), FTop, -KrMaxLength, KrMaxLength);
  AList << KrLengthProperty(kPosition, QStringLiteral("width"), QStringLiteral("Breite"), FWidth, 0, KrMaxLength);
  AList << KrLengthProperty(kPosition, QStringLiteral("height"), QString::fromUtf8("Höhe"), FHeight, 0, KrMaxLength);
  GetClassProperties(AList);
  AddEventProperty(AList);
}

// Values are parsed before they are assigned, so an exception leaves the field unchanged and skips
// Changed. Keys not handled here go on to TkrElement, whose result is returned as it is; the
// Changed call below is then not reached.
bool TkrObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("onBeforePrint"))
    FOnBeforePrint = KrCheckRoutineName(AValue, QStringLiteral("Vor der Ausgabe"));
  else if (AKey == QLatin1String("visible"))
    FVisible = KrParseBool(AValue, QStringLiteral("Sichtbar"));
  else if (AKey == QLatin1String("left"))
    FLeft = ParseRange(AValue, QStringLiteral("Links"), -KrMaxLength, KrMaxLength);
  else if (AKey == QLatin1String("top"))
    FTop = ParseRange(AValue, QStringLiteral("Oben"), -KrMaxLength, KrMaxLength);
  else if (AKey == QLatin1String("width"))
    FWidth = ParseRange(AValue, QStringLiteral("Breite"), 0, KrMaxLength);
  else if (AKey == QLatin1String("height"))
    FHeight = ParseRange(AValue, QString::fromUtf8("Höhe"), 0, KrMaxLength);
  else
    return TkrElement::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Text

TkrTextObject::TkrTextObject() = default;

// The name stands alone when there is no text, which avoids a dangling colon.
QString TkrTextObject::DisplayText() const
{
  return Text.isEmpty() ? Name() : Name() + QStringLiteral(": ") + Text;
}

void TkrTextObject::SetText(const QString &AValue)
{
  Text = AValue;
  Changed();
}

// Each key listed here needs a matching branch in SetProperty, because AssignProperties feeds
// these rows back into it. The row value must be a form that the branch can parse.
void TkrTextObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString text = QStringLiteral("Text"), font = QStringLiteral("Schrift"), align = QStringLiteral("Ausrichtung"),
                frame = QStringLiteral("Rahmen"), pad = QStringLiteral("Innenabstand");
  AList << KrTextProperty(text, QStringLiteral("text"), QStringLiteral("Text"), Text);
  AList << KrBoolProperty(text, QStringLiteral("html"), QStringLiteral("HTML-Formatierung"), Html);
  AList << KrBoolProperty(text, QStringLiteral("wordWrap"), QStringLiteral("Zeilenumbruch"), WordWrap);
  AList << KrTextProperty(text, QStringLiteral("displayFormat"), QStringLiteral("Anzeigeformat"), DisplayFormat);
  AList << KrBoolProperty(text, QStringLiteral("canGrow"), QString::fromUtf8("Wächst mit"), CanGrow);
  AList << KrBoolProperty(text, QStringLiteral("canShrink"), QStringLiteral("Schrumpft"), CanShrink);
  AList << KrEnumProperty(text, QStringLiteral("textDirection"), QStringLiteral("Textrichtung"),
                          TextDirection == TkrTextDirection::tdRightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"),
                          {QStringLiteral("ltr"), QStringLiteral("rtl")},
                          {QStringLiteral("Links nach rechts"), QStringLiteral("Rechts nach links")});
  AList << KrTextProperty(text, QStringLiteral("hyperlink"), QStringLiteral("Hyperlink (PDF)"), Hyperlink);
  AList << KrTextProperty(text, QStringLiteral("anchor"), QStringLiteral("Sprungziel"), Anchor);
  AList << KrFontProperty(font, QStringLiteral("fontFamily"), QStringLiteral("Schriftart"), FontFamily);
  AList << KrNumberProperty(font, QStringLiteral("fontSize"), QString::fromUtf8("Größe"), FontSize, 1, 400,
                            QStringLiteral("pt"));
  AList << KrBoolProperty(font, QStringLiteral("bold"), QStringLiteral("Fett"), Bold);
  AList << KrBoolProperty(font, QStringLiteral("italic"), QStringLiteral("Kursiv"), Italic);
  AList << KrBoolProperty(font, QStringLiteral("underline"), QStringLiteral("Unterstrichen"), Underline);
  AList << KrColorProperty(font, QStringLiteral("color"), QStringLiteral("Farbe"), Color);
  QStringList keys, captions;
  EnumOptions(keys, captions, 4, [](int i) { return KrHAlignKey(TkrHAlign(i)); },
              [](int i) { return KrHAlignCaption(TkrHAlign(i)); });
  AList << KrEnumProperty(align, QStringLiteral("align"), QStringLiteral("Waagerecht"), KrHAlignKey(Align), keys, captions);
  // EnumOptions appends, so without clearing, the vertical choice would offer the four horizontal
  // entries followed by its own three.
  keys.clear();
  captions.clear();
  EnumOptions(keys, captions, 3, [](int i) { return KrVAlignKey(TkrVAlign(i)); },
              [](int i) { return KrVAlignCaption(TkrVAlign(i)); });
  AList << KrEnumProperty(align, QStringLiteral("vAlign"), QStringLiteral("Senkrecht"), KrVAlignKey(VAlign), keys,
                          captions);
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("fillColor"), QStringLiteral("Hintergrund"),
                           FillColor);
  // The four sides are bits of one flag set but appear as separate yes/no rows. SetProperty
  // repeats this table, so a key changed here has to be changed there too.
  const struct {
    const char *Key;
    TkrBorderSide Side;
  } sides[] = {{"borderLeft", TkrBorderSide::bsLeft},
               {"borderTop", TkrBorderSide::bsTop},
               {"borderRight", TkrBorderSide::bsRight},
               {"borderBottom", TkrBorderSide::bsBottom}};
  for (const auto &s : sides)
    AList << KrBoolProperty(frame, QString::fromLatin1(s.Key), KrBorderSideCaption(s.Side),
                            BorderSides.testFlag(s.Side));
  AList << KrColorProperty(frame, QStringLiteral("borderColor"), QStringLiteral("Farbe"), BorderColor);
  AList << KrLengthProperty(frame, QStringLiteral("borderWidth"), QString::fromUtf8("Stärke"), BorderWidth, 0, 10000);
  KrLineStyleOptions(keys, captions);
  AList << KrEnumProperty(frame, QStringLiteral("borderStyle"), QStringLiteral("Stil"), KrLineStyleKey(BorderStyle),
                          keys, captions);
  AList << KrLengthProperty(pad, QStringLiteral("paddingLeft"), QStringLiteral("Links"), PaddingLeft, 0, 100000);
  AList << KrLengthProperty(pad, QStringLiteral("paddingTop"), QStringLiteral("Oben"), PaddingTop, 0, 100000);
  AList << KrLengthProperty(pad, QStringLiteral("paddingRight"), QStringLiteral("Rechts"), PaddingRight, 0, 100000);
  AList << KrLengthProperty(pad, QStringLiteral("paddingBottom"), QStringLiteral("Unten"), PaddingBottom, 0, 100000);
  // The count serves only the displayed text, for example "(keine)", "1 Regel" or "3 Regeln"; the
  // value of the row is the complete rule list as JSON.
  const int n = int(Highlights.size());
  const QString display = n == 0 ? QStringLiteral("(keine)")
                          : n == 1 ? QStringLiteral("1 Regel")
                                   : QStringLiteral("%1 Regeln").arg(n);
  AList << KrDialogProperty(QStringLiteral("Hervorhebung"), QStringLiteral("highlights"),
                            QStringLiteral("Bedingte Formatierung"), KrHighlightsToJson(Highlights), display);
}

// Answers only a request for exactly the one key "highlights". A list with further keys goes to
// the base class as a whole, even if "highlights" is among them.
QStringList TkrTextObject::StoredExtValues(const QStringList &AKeys) const
{
  if (AKeys.size() != 1 || AKeys.front() != QLatin1String("highlights"))
    return TkrObject::StoredExtValues(AKeys);
  // Same text as the "highlights" row.
  return {KrHighlightsToJson(Highlights)};
}

// Text-specific keys are tried first, then the border sides, and what remains goes to TkrObject. A
// branch that falls out of the chain reaches the shared Changed call at the end; a branch that
// returns early has to see to the notification itself.
bool TkrTextObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  // Returns at once because SetText has already called Changed; falling through would notify
  // twice.
  if (AKey == QLatin1String("text")) {
    SetText(AValue);
    return true;
  }
  if (AKey == QLatin1String("html"))
    Html = KrParseBool(AValue, QStringLiteral("HTML-Formatierung"));
  else if (AKey == QLatin1String("wordWrap"))
    WordWrap = KrParseBool(AValue, QStringLiteral("Zeilenumbruch"));
  else if (AKey == QLatin1String("canGrow"))
    CanGrow = KrParseBool(AValue, QString::fromUtf8("Wächst mit"));
  else if (AKey == QLatin1String("canShrink"))
    CanShrink = KrParseBool(AValue, QStringLiteral("Schrumpft"));
  else if (AKey == QLatin1String("highlights")) {
    // The rules are read into a local list and moved over only afterwards, so JSON that raises an
    // error leaves the existing rules intact.
    std::vector<TkrHighlight> rules;
    KrHighlightsFromJson(AValue, rules);
    Highlights = std::move(rules);
  } else if (AKey == QLatin1String("displayFormat"))
    DisplayFormat = AValue;
  else if (AKey == QLatin1String("textDirection")) {
    // SameText ignores case, so "RTL" is accepted as well, while GetClassProperties writes the
    // lower-case form.
    if (SameText(AValue, QStringLiteral("rtl")))
      TextDirection = TkrTextDirection::tdRightToLeft;
    else if (SameText(AValue, QStringLiteral("ltr")))
      TextDirection = TkrTextDirection::tdLeftToRight;
    else
      RaiseObjects(QStringLiteral("Textrichtung: unbekannter Wert \"%1\".").arg(AValue));
  } else if (AKey == QLatin1String("hyperlink"))
    Hyperlink = Trim(AValue);
  else if (AKey == QLatin1String("anchor"))
    Anchor = Trim(AValue);
  else if (AKey == QLatin1String("fontFamily")) {
    // Trimmed before the test, so a name made only of blanks is refused and the previous font
    // stays in place.
    const QString family = Trim(AValue);
    if (family.isEmpty())
      RaiseObjects(QStringLiteral("Schriftart: bitte eine Schrift angeben."));
    FontFamily = family;
  } else if (AKey == QLatin1String("fontSize")) {
    const double size = KrParseFloat(AValue, QString::fromUtf8("Schriftgröße"));
    // Both limits are allowed and match the 1 to 400 announced by the fontSize row. The member is
    // assigned only after this test.
    if (size < 1 || size > 400)
      RaiseObjects(QString::fromUtf8("Schriftgröße: erlaubt sind 1 bis 400 pt."));
    FontSize = size;
  } else if (AKey == QLatin1String("bold"))
    Bold = KrParseBool(AValue, QStringLiteral("Fett"));
  else if (AKey == QLatin1String("italic"))
    Italic = KrParseBool(AValue, QStringLiteral("Kursiv"));
  else if (AKey == QLatin1String("underline"))
    Underline = KrParseBool(AValue, QStringLiteral("Unterstrichen"));
  else if (AKey == QLatin1String("color"))
    Color = KrParseColor(AValue, QStringLiteral("Schriftfarbe"));
  else if (AKey == QLatin1String("align")) {
    if (!KrTryHAlignFromKey(AValue, Align))
      RaiseObjects(QStringLiteral("Ausrichtung: unbekannter Wert \"%1\".").arg(AValue));
  } else if (AKey == QLatin1String("vAlign")) {
    // Read into a local first, so an unknown key cannot disturb the current alignment.
    TkrVAlign v;
    if (!KrTryVAlignFromKey(AValue, v))
      RaiseObjects(QStringLiteral("Senkrechte Ausrichtung: unbekannter Wert \"%1\".").arg(AValue));
    VAlign = v;
  } else if (AKey == QLatin1String("fillColor"))
    FillColor = KrParseColor(AValue, QStringLiteral("Hintergrund"));
  else if (AKey == QLatin1String("borderColor"))
    BorderColor = KrParseColor(AValue, QStringLiteral("Rahmenfarbe"));
  else if (AKey == QLatin1String("borderWidth"))
    BorderWidth = ParseRange(AValue, QString::fromUtf8("Rahmenstärke"), 0, 10000);
  else if (AKey == QLatin1String("borderStyle"))
    BorderStyle = KrParseLineStyle(AValue, QStringLiteral("Rahmenstil"));
  else if (AKey == QLatin1String("paddingLeft"))
    PaddingLeft = ParseRange(AValue, QStringLiteral("Innenabstand links"), 0, 100000);
  else if (AKey == QLatin1String("paddingTop"))
    PaddingTop = ParseRange(AValue, QStringLiteral("Innenabstand oben"), 0, 100000);
  else if (AKey == QLatin1String("paddingRight"))
    PaddingRight = ParseRange(AValue, QStringLiteral("Innenabstand rechts"), 0, 100000);
  else if (AKey == QLatin1String("paddingBottom"))
    PaddingBottom = ParseRange(AValue, QStringLiteral("Innenabstand unten"), 0, 100000);
  else {
    // Must list the same keys and sides as the table in GetClassProperties; a key missing here
    // would go on to the base class instead of switching its border.
    const struct {
      const char *Key;
      TkrBorderSide Side;
    } sides[] = {{"borderLeft", TkrBorderSide::bsLeft},
                 {"borderTop", TkrBorderSide::bsTop},
                 {"borderRight", TkrBorderSide::bsRight},
                 {"borderBottom", TkrBorderSide::bsBottom}};
    for (const auto &s : sides)
      if (AKey == QLatin1String(s.Key)) {
        const bool on = KrParseBool(AValue, QStringLiteral("Rahmen ") + KrBorderSideCaption(s.Side));
        // Changes only this side's bit: with left and top on, "borderTop" set to false leaves left
        // on.
        BorderSides.setFlag(s.Side, on);
        // Needed here because the return below bypasses the shared Changed call.
        Changed();
        return true;
      }
    // The base class notifies for the keys it accepts itself, hence the direct return without
    // Changed.
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  }
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Line and rectangle

TkrLineObject::TkrLineObject() = default;

// The limit of 20000 for the thickness is repeated in SetProperty; the two must be changed
// together, or the row would announce a range that the setter refuses.
void TkrLineObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString cat = QStringLiteral("Linie");
  AList << KrLengthProperty(cat, QStringLiteral("thickness"), QString::fromUtf8("Stärke"), Thickness, 0, 20000);
  AList << KrColorProperty(cat, QStringLiteral("color"), QStringLiteral("Farbe"), Color);
  QStringList keys, captions;
  KrLineStyleOptions(keys, captions);
  AList << KrEnumProperty(cat, QStringLiteral("style"), QStringLiteral("Stil"), KrLineStyleKey(Style), keys, captions);
}

// A successful branch ends in the one Changed call below. A value that fails to parse leaves by
// exception before that, with the old setting kept.
bool TkrLineObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("thickness"))
    Thickness = ParseRange(AValue, QString::fromUtf8("Linienstärke"), 0, 20000);
  else if (AKey == QLatin1String("color"))
    Color = KrParseColor(AValue, QStringLiteral("Linienfarbe"));
  else if (AKey == QLatin1String("style"))
    Style = KrParseLineStyle(AValue, QStringLiteral("Linienstil"));
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

TkrRectObject::TkrRectObject() = default;

// Fill, stroke and corner rows depend on SetProperty below for the same keys and ranges: up to
// 20000 for the stroke width and up to 100000 for the corner radius.
void TkrRectObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString frame = QStringLiteral("Rahmen");
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("fillColor"), QStringLiteral("Füllfarbe"),
                           FillColor);
  AList << KrColorProperty(frame, QStringLiteral("strokeColor"), QStringLiteral("Farbe"), StrokeColor);
  AList << KrLengthProperty(frame, QStringLiteral("strokeWidth"), QString::fromUtf8("Stärke"), StrokeWidth, 0, 20000);
  QStringList keys, captions;
  KrLineStyleOptions(keys, captions);
  AList << KrEnumProperty(frame, QStringLiteral("strokeStyle"), QStringLiteral("Stil"), KrLineStyleKey(StrokeStyle),
                          keys, captions);
  AList << KrLengthProperty(frame, QStringLiteral("cornerRadius"), QStringLiteral("Eckenradius"), CornerRadius, 0,
                            100000);
}

// The corner radius is checked only against its fixed range, not against the current width and
// height, so the order in which size and radius are set makes no difference to what is accepted.
bool TkrRectObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("fillColor"))
    FillColor = KrParseColor(AValue, QString::fromUtf8("Füllfarbe"));
  else if (AKey == QLatin1String("strokeColor"))
    StrokeColor = KrParseColor(AValue, QStringLiteral("Rahmenfarbe"));
  else if (AKey == QLatin1String("strokeWidth"))
    StrokeWidth = ParseRange(AValue, QString::fromUtf8("Rahmenstärke"), 0, 20000);
  else if (AKey == QLatin1String("strokeStyle"))
    StrokeStyle = KrParseLineStyle(AValue, QStringLiteral("Rahmenstil"));
  else if (AKey == QLatin1String("cornerRadius"))
    CornerRadius = ParseRange(AValue, QStringLiteral("Eckenradius"), 0, 100000);
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Image

TkrImageObject::TkrImageObject() = default;

// Shows the stored file name, which is kept apart from the image data; it can therefore appear
// even when no data is loaded.
QString TkrImageObject::DisplayText() const
{
  return FFileName.isEmpty() ? Name() : Name() + QStringLiteral(": ") + FFileName;
}

// The format is checked before anything is stored, so unknown data leaves the previous image and
// name untouched. Empty data skips the check and clears the image. An empty AFileName means "keep
// the current name", which is how SetProperty can replace the data without losing the name.
void TkrImageObject::LoadFromBytes(const QByteArray &AData, const QString &AFileName)
{
  if (!AData.isEmpty() && KrDetectImageKind(AData).isEmpty())
    RaiseObjects(QStringLiteral("Unbekanntes Bildformat (erlaubt: PNG, JPEG, GIF, BMP, WebP, SVG)."));
  FData = AData;
  if (!AFileName.isEmpty())
    FFileName = KrExtractFileName(AFileName);
  Changed();
}

// Passes the full path on, and LoadFromBytes reduces it to its last part, so no directory ends up
// in the stored name.
void TkrImageObject::LoadFromFile(const QString &APath)
{
  if (!QFileInfo(APath).isFile())
    RaiseObjects(QStringLiteral("Bilddatei nicht gefunden: %1").arg(APath));
  LoadFromBytes(ReadFileBytes(APath), APath);
}

void TkrImageObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString cat = QStringLiteral("Bild");
  QString display = QStringLiteral("(kein Bild)");
  // The arguments are filled in by one multi-argument call, so a file name that contains "%2" is
  // not expanded again. A 1500-byte PNG named logo.png reads "logo.png, PNG, 2 KB".
  if (!FData.isEmpty())
    display = QStringLiteral("%1, %2, %3 KB")
                  .arg(FFileName.isEmpty() ? QStringLiteral("Bild") : FFileName, KrDetectImageKind(FData).toUpper(),
                       QString::number(KrKiloBytes(FData.size())));
  // The row carries the complete image as Base64, which is what lets AssignProperties copy it. The
  // name travels separately in the imageFile row.
  AList << KrImageProperty(cat, QStringLiteral("image"), QStringLiteral("Bild"), QString::fromLatin1(FData.toBase64()),
                           display);
  AList << KrTextProperty(cat, QStringLiteral("imageFile"), QStringLiteral("Dateiname"), FFileName);
  QStringList keys, captions;
  EnumOptions(keys, captions, 3, [](int i) { return KrImageModeKey(TkrImageMode(i)); },
              [](int i) { return KrImageModeCaption(TkrImageMode(i)); });
  AList << KrEnumProperty(cat, QStringLiteral("imageMode"), QStringLiteral("Darstellung"), KrImageModeKey(Mode), keys,
                          captions);
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("fillColor"), QStringLiteral("Hintergrund"),
                           FillColor);
}

bool TkrImageObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("image")) {
    // Base64 contains no colon, so this prefix cannot be confused with embedded data, and a value
    // taken from the image row does not lead to a file access. The origin check has to come before
    // the read; mid(5) then drops the prefix, so "file:logo.png" opens "logo.png".
    if (AValue.startsWith(QLatin1String("file:"))) {
      KrCheckFileOrigin(this, AOrigin);
      LoadFromFile(AValue.mid(5));
      return true;
    }
    // An empty value removes the image data, but the file name stays because LoadFromBytes ignores
    // an empty name.
    if (AValue.isEmpty()) {
      LoadFromBytes({}, {});
      return true;
    }
    // Decoding is strict: by default Qt skips invalid characters, which would turn damaged text
    // into different bytes instead of an error.
    const auto decoded =
        QByteArray::fromBase64Encoding(AValue.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // U+FFFD is the character that stands in for undecodable input, so its presence means that the
    // text was already damaged before it arrived here.
    if (!decoded || AValue.contains(QChar(0xFFFD)))
      RaiseObjects(QStringLiteral("Bild: Daten nicht lesbar."));
    // LoadFromBytes still checks the image format, so valid Base64 of something else is refused
    // too. It also calls Changed, hence the early return.
    LoadFromBytes(*decoded, {});
    return true;
  }
  if (AKey == QLatin1String("imageFile"))
    FFileName = Trim(AValue);
  else if (AKey == QLatin1String("imageMode")) {
    // The local keeps Mode unchanged when the key is unknown.
    TkrImageMode m;
    if (!KrTryImageModeFromKey(AValue, m))
      RaiseObjects(QStringLiteral("Darstellung: unbekannter Wert \"%1\".").arg(AValue));
    Mode = m;
  } else if (AKey == QLatin1String("fillColor"))
    FillColor = KrParseColor(AValue, QStringLiteral("Hintergrund"));
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

} // namespace kivReport
