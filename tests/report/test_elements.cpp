// Elements, property rows, parsers, highlights and the four basic objects.
#include "report/model/kivReport.Core.Model.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

using namespace kivReport;

namespace {

// Switches the process-wide default QLocale to German for one scope. The destructor runs even when
// an ASSERT leaves the test early, so later tests do not inherit the decimal comma. It sets the C
// locale and not the one found before, so two nested instances would leave the outer scope without
// German.
struct TGermanLocale {
  TGermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~TGermanLocale() { QLocale::setDefault(QLocale::c()); }
};

// Turns an expected exception into its message, so that a test can compare text. If nothing is
// thrown, the marker "(kein Fehler)" comes back and the comparison fails readably. Only EkrError
// is caught; another exception type passes through to the test framework.
QString ErrorOfElements(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const EkrError &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}

// Keeps the keys in the order GetProperties delivered them, so a comparison with a list checks the
// order of the rows as well as their presence.
QStringList KeysElements(const TkrElement &AElement)
{
  TkrPropertyList rows;
  AElement.GetProperties(rows);
  QStringList keys;
  for (const TkrProperty &p : rows)
    keys << p.Key;
  return keys;
}

// Returns the first row whose key matches exactly, including case. An absent key gives a
// default-constructed row, so a test then fails on its expected value and does not crash.
TkrProperty RowOfElements(const TkrElement &AElement, const QString &AKey)
{
  TkrPropertyList rows;
  AElement.GetProperties(rows);
  for (const TkrProperty &p : rows)
    if (p.Key == AKey)
      return p;
  return {};
}

// Builds data that begins with the first four bytes of the PNG signature and is otherwise zero.
// That is enough for the kind check in LoadFromBytes, but it is no decodable picture. ASize must
// be at least 4, because the indexes 0 to 3 are written.
QByteArray PngBytes(int ASize)
{
  QByteArray b(ASize, '\0');
  b[0] = char(0x89);
  b[1] = 'P';
  b[2] = 'N';
  b[3] = 'G';
  return b;
}

// Shorthand for the origin used by most setter calls below. It is also the one origin for which
// "file:" images are loaded.
const auto D = TkrValueOrigin::voDesigner;

} // namespace

// Separates the two texts of a row: Value is the stored form and stays the same in any locale,
// while Display follows the default QLocale. 12000 is stored as "12000" and shown as "12,0 mm" in
// German or "12.0 mm" in the C locale.
TEST(ReportElements, RowBuildersAndLocaleDisplays)
{
  TGermanLocale german;
  const TkrProperty len = KrLengthProperty("Position", "left", "Links", 12000, 0, 100);
  EXPECT_EQ(len.Value, "12000");
  EXPECT_EQ(len.Display, "12,0 mm");
  EXPECT_EQ(len.Kind, TkrPropertyKind::pkLength);
  // The limits are only carried along. The value 12000 stays as it is although the maximum is 100.
  EXPECT_EQ(len.MaxValue, 100);
  const TkrProperty num = KrNumberProperty("Schrift", "fontSize", "Größe", 10.5, 1, 400, "pt");
  EXPECT_EQ(num.Value, "10.5");
  EXPECT_EQ(num.Display, "10,5 pt");
  // Whole numbers are shown without decimals, so 10.0 gives "10 pt". An empty unit must not leave
  // a trailing space, as the next case shows.
  EXPECT_EQ(KrNumberProperty("S", "k", "K", 10.0, 1, 400, "pt").Display, "10 pt");
  EXPECT_EQ(KrNumberProperty("S", "k", "K", 3, 1, 50, "").Display, "3");
  EXPECT_EQ(KrBoolProperty("A", "b", "B", true).Display, "Ja");
  // With a duplicate value in the list the last caption wins: "x" stands at positions 1 and 2, and
  // the caption of position 2 is shown.
  EXPECT_EQ(KrEnumProperty("A", "e", "E", "x", {"a", "x", "x"}, {"Alpha", "Erstes", "Letztes"}).Display, "Letztes");
  // A value that is not in the list is displayed as it stands, so an unknown setting remains
  // visible.
  EXPECT_EQ(KrEnumProperty("A", "e", "E", "zz", {"a"}, {"Alpha"}).Display, "zz");
  // Leaves German early, to show that the same builder call changes its Display and keeps its
  // Value.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(KrLengthProperty("P", "l", "L", 12000, 0, 1).Display, "12.0 mm");
  EXPECT_EQ(KrLengthProperty("P", "l", "L", 12000, 0, 1).Value, "12000");
  EXPECT_EQ(KrLengthToText(5000000), "5000.0 mm");
}

// The second argument of each parser is the caption that opens its error message. Input uses a
// decimal point even under a German locale, so "1,5" is refused, whereas lengths inside messages
// are written with the comma.
TEST(ReportElements, ParsersAndGermanMessages)
{
  TGermanLocale german;
  EXPECT_EQ(KrParseLength(" 12000 ", "Links"), 12000);
  EXPECT_EQ(ErrorOfElements([] { KrParseLength("12mm", "Links"); }), "Links: \"12mm\" ist keine gültige Länge.");
  // 5000001 lies one unit above the maximum. Lengths count thousandths of a millimetre, so the
  // limit 5000000 appears in the message as 5000,0 mm.
  EXPECT_EQ(ErrorOfElements([] { KrCheckLengthRange("Links", 5000001, -5000000, 5000000); }),
            "Links: erlaubt sind -5000,0 mm bis 5000,0 mm.");
  EXPECT_DOUBLE_EQ(KrParseFloat(" 1.5 ", "Zahl"), 1.5);
  EXPECT_EQ(ErrorOfElements([] { KrParseFloat("1,5", "Zahl"); }), "Zahl: \"1,5\" ist keine gültige Zahl.");
  EXPECT_TRUE(KrParseBool("TRUE", "B"));
  // The boolean parser ignores case but does not trim, unlike the length, number and colour
  // parsers, which accept surrounding spaces.
  EXPECT_EQ(ErrorOfElements([] { KrParseBool(" true", "B"); }), "B: \" true\" ist kein Ja/Nein-Wert.");
  EXPECT_EQ(ErrorOfElements([] { KrParseBool("ja", "B"); }), "B: \"ja\" ist kein Ja/Nein-Wert.");
  EXPECT_EQ(KrParseColor("  #FF112233 ", "Farbe"), 0xFF112233u);
  EXPECT_EQ(ErrorOfElements([] { KrParseColor("rot", "Farbe"); }), "Farbe: \"rot\" ist keine gültige Farbe (#AARRGGBB).");
  EXPECT_EQ(KrParseLineStyle("DASH", "Stil"), TkrLineStyle::lsDash);
  EXPECT_EQ(ErrorOfElements([] { KrParseLineStyle("wavy", "Stil"); }), "Stil: unbekannter Linienstil \"wavy\".");
  EXPECT_EQ(KrCheckRoutineName("  Vorher ", "E"), "Vorher");
  // A blank name is accepted and becomes empty, which allows an event without a routine. Trimming
  // comes before the check, so the message for " 1x " quotes "1x".
  EXPECT_EQ(KrCheckRoutineName("  ", "E"), "");
  EXPECT_EQ(ErrorOfElements([] { KrCheckRoutineName(" 1x ", "E"); }), "E: \"1x\" ist kein gültiger Routinenname.");
  EXPECT_EQ(KrFloatToText(10), "10");
  EXPECT_EQ(KrFloatToText(0.1), "0.1");
}

// Writes rules to JSON, reads them back and writes them again. The second text must equal the
// first, so nothing may be lost or reordered on the way.
TEST(ReportElements, HighlightsJson)
{
  std::vector<TkrHighlight> rules;
  // An empty list becomes an empty string and not "[]".
  EXPECT_EQ(KrHighlightsToJson(rules), "");
  TkrHighlight h = KrNewHighlight("Betrag < 0");
  h.Hide = true;
  rules.push_back(h);
  TkrHighlight c = KrNewHighlight(QString::fromUtf8("Größe > 1"));
  c.SetColor = true;
  c.Color = 0xFFFF0000u;
  c.SetFont = true;
  c.Bold = true;
  rules.push_back(c);
  const QString json = KrHighlightsToJson(rules);
  EXPECT_EQ(json, "[{\"condition\":\"Betrag < 0\",\"hide\":true},{\"condition\":\"Gr\\u00F6\\u00DFe > 1\","
                  "\"color\":\"#FFFF0000\",\"bold\":true,\"italic\":false,\"underline\":false}]");
  std::vector<TkrHighlight> back;
  KrHighlightsFromJson(json, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].Hide);
  EXPECT_FALSE(back[0].SetColor || back[0].SetFill || back[0].SetFont);
  EXPECT_EQ(back[1].Condition, QString::fromUtf8("Größe > 1"));
  EXPECT_TRUE(back[1].SetColor && back[1].SetFont && back[1].Bold);
  EXPECT_EQ(KrHighlightsToJson(back), json);
  // Entries that are not objects are skipped, so one rule remains of three entries. The target
  // list is replaced and not extended: it held two rules before and holds one afterwards.
  KrHighlightsFromJson("[\"x\", 3, {\"condition\":\"a\",\"bold\":\"ja\"}]", back);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].SetFont);   // any "bold" member sets the font flags
  // The text "ja" is not a JSON true, so the flag itself stays off.
  EXPECT_FALSE(back[0].Bold);
  EXPECT_EQ(ErrorOfElements([&] { KrHighlightsFromJson("[{\"color\":\"rot\"}]", back); }),
            "Bedingte Formatierung, Schriftfarbe: \"rot\" ist keine gültige Farbe (#AARRGGBB).");
  EXPECT_EQ(ErrorOfElements([&] { KrHighlightsFromJson("{}", back); }),
            "Bedingte Formatierung: ungültiger Wert (JSON-Liste erwartet).");
}

// The row order is part of the contract here, since the complete key list is compared. New
// properties have to be entered at their place in this list.
TEST(ReportElements, TextObjectRowsInOrder)
{
  TkrTextObject t;
  EXPECT_EQ(KeysElements(t), QStringList({"name", "type", "visible", "left", "top", "width", "height", "text", "html",
                                  "wordWrap", "displayFormat", "canGrow", "canShrink", "textDirection", "hyperlink",
                                  "anchor", "fontFamily", "fontSize", "bold", "italic", "underline", "color", "align",
                                  "vAlign", "fillColor", "borderLeft", "borderTop", "borderRight", "borderBottom",
                                  "borderColor", "borderWidth", "borderStyle", "paddingLeft", "paddingTop",
                                  "paddingRight", "paddingBottom", "highlights", "onBeforePrint"}));
  EXPECT_EQ(RowOfElements(t, "type").Value, "Textfeld");
  EXPECT_EQ(RowOfElements(t, "fontSize").Caption, QString::fromUtf8("Größe"));
  EXPECT_EQ(RowOfElements(t, "highlights").Display, "(keine)");
  EXPECT_EQ(RowOfElements(t, "onBeforePrint").Category, "Ereignisse");
  EXPECT_EQ(RowOfElements(t, "vAlign").Value, "center");
  EXPECT_EQ(t.GetPropertyValue("Name"), "");
  // The alpha part comes first and is 00, so a new text field has a fully transparent background.
  EXPECT_EQ(t.GetPropertyValue("fillColor"), "#00FFFFFF");
  EXPECT_EQ(TkrLineObject().TypeKey(), "line");
  // mid(7) skips the seven rows from "name" to "height" that the objects share, which leaves the
  // rows of the type itself.
  EXPECT_EQ(KeysElements(TkrLineObject()).mid(7), QStringList({"thickness", "color", "style", "onBeforePrint"}));
  EXPECT_EQ(KeysElements(TkrRectObject()).mid(7),
            QStringList({"fillColor", "strokeColor", "strokeWidth", "strokeStyle", "cornerRadius", "onBeforePrint"}));
  EXPECT_EQ(KeysElements(TkrImageObject()).mid(7), QStringList({"image", "imageFile", "imageMode", "fillColor", "onBeforePrint"}));
}

// SetProperty has three outcomes: true when the value was taken, false when the element does not
// know the key, and an exception when the key is known but the value is refused. A refusal has to
// leave the earlier value in place.
TEST(ReportElements, TextObjectSettersRefuseAndKeep)
{
  TGermanLocale german;
  TkrTextObject t;
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("left", "5000001", D); }), "Links: erlaubt sind -5000,0 mm bis 5000,0 mm.");
  EXPECT_EQ(t.Left(), 0);
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("fontSize", "0.5", D); }), "Schriftgröße: erlaubt sind 1 bis 400 pt.");
  // The limits are inclusive: 400 is accepted, while 0.5 lies below the minimum of 1.
  EXPECT_TRUE(t.SetProperty("fontSize", "400", D));
  EXPECT_EQ(t.FontSize, 400);
  EXPECT_TRUE(t.SetProperty("textDirection", "RTL", D));
  EXPECT_EQ(t.TextDirection, TkrTextDirection::tdRightToLeft);
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("textDirection", "ttb", D); }), "Textrichtung: unbekannter Wert \"ttb\".");
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("fontFamily", "  ", D); }), "Schriftart: bitte eine Schrift angeben.");
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("vAlign", "mid", D); }), "Senkrechte Ausrichtung: unbekannter Wert \"mid\".");
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("borderTop", "ja", D); }), "Rahmen Oben: \"ja\" ist kein Ja/Nein-Wert.");
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("paddingTop", "100001", D); }),
            "Innenabstand oben: erlaubt sind 0,0 mm bis 100,0 mm.");
  // The four border rows are views on one set of flags. Switching off "borderTop" must remove that
  // flag alone, so left and top become left.
  t.BorderSides = TkrBorderSide::bsLeft | TkrBorderSide::bsTop;
  EXPECT_TRUE(t.SetProperty("borderTop", "false", D));
  EXPECT_EQ(t.BorderSides, TkrBorderSides(TkrBorderSide::bsLeft));
  // "thickness" is a key of the line object, so the text object reports it as unknown and does not
  // throw.
  EXPECT_FALSE(t.SetProperty("thickness", "1", D));
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("name", "x", D); }), QString::fromUtf8("Das Element gehört zu keinem Report."));
  // A negative width is raised to 0, while a negative position is allowed and kept.
  t.SetBounds(-1000, 0, -5000, 7);
  EXPECT_EQ(t.Left(), -1000);
  EXPECT_EQ(t.Width(), 0);
  EXPECT_TRUE(t.SetProperty("highlights", "[{\"condition\":\"a\"},{\"condition\":\"b\"}]", D));
  EXPECT_EQ(RowOfElements(t, "highlights").Display, "2 Regeln");
  EXPECT_EQ(ErrorOfElements([&] { t.SetProperty("highlights", "[{\"fillColor\":\"x\"}]", D); }),
            "Bedingte Formatierung, Hintergrund: \"x\" ist keine gültige Farbe (#AARRGGBB).");
  EXPECT_EQ(t.Highlights.size(), 2u);   // the old rules stay
  // Cutting the list to one rule checks the singular form of the display text.
  t.Highlights.resize(1);
  EXPECT_EQ(RowOfElements(t, "highlights").Display, "1 Regel");
  // Without text there is nothing to display. With text the result is the name, a colon and the
  // text; this element has no name, so it begins with the colon.
  EXPECT_EQ(t.DisplayText(), "");
  t.SetText("Hallo");
  EXPECT_EQ(t.DisplayText(), ": Hallo");
}

// AssignProperties carries values over by key, so source and target may be of different types.
// Keys that the target lacks are passed over without an error.
TEST(ReportElements, AssignPropertiesCopiesByKey)
{
  TkrTextObject src;
  src.SetBounds(1000, 2000, 3000, 4000);
  src.SetText("Kopie");
  src.Bold = true;
  src.PaddingLeft = 500;
  src.BorderSides = TkrBorderSide::bsBottom;
  src.SetOnBeforePrint("Vorher");
  src.Highlights.push_back(KrNewHighlight("x > 1"));
  TkrTextObject dst;
  dst.AssignProperties(&src);
  EXPECT_EQ(dst.Text, "Kopie");
  EXPECT_TRUE(dst.Bold);
  EXPECT_EQ(dst.PaddingLeft, 500);
  EXPECT_EQ(dst.BorderSides, src.BorderSides);
  EXPECT_EQ(dst.Highlights.size(), 1u);
  EXPECT_EQ(dst.Top(), 2000);
  EXPECT_EQ(dst.OnBeforePrint(), "Vorher");

  TkrLineObject line;
  line.SetBounds(5, 6, 7, 8);
  line.Color = 0xFF00FF00u;
  line.Thickness = 900;
  line.SetVisible(false);
  // The line also has "thickness" and "style", which a text field does not know. Visibility,
  // bounds and colour still arrive.
  TkrTextObject fromLine;
  fromLine.AssignProperties(&line);
  EXPECT_EQ(fromLine.Color, 0xFF00FF00u);   // the shared key "color"
  EXPECT_FALSE(fromLine.Visible());
  EXPECT_EQ(fromLine.Height(), 8);
}

// MarkInherited records the current values as the base, and an override is a property that has
// moved away from it. Before that call there is no base, so a reset answers false.
TEST(ReportElements, InheritanceOverridesAndReset)
{
  TkrRectObject r;
  EXPECT_FALSE(r.IsOverridden("fillColor"));
  EXPECT_FALSE(r.ResetToBase("fillColor"));
  r.MarkInherited();
  EXPECT_TRUE(r.IsInherited());
  TkrKeyValueList overrides;
  r.GetOverrides(overrides);
  EXPECT_TRUE(overrides.isEmpty());
  // The recorded base is "0", so 2000 becomes the single entry in the list of overrides.
  ASSERT_TRUE(r.SetProperty("cornerRadius", "2000", D));
  r.GetOverrides(overrides);
  ASSERT_EQ(overrides.size(), 1);
  EXPECT_EQ(overrides[0].first, "cornerRadius");
  EXPECT_EQ(overrides[0].second, "2000");
  EXPECT_TRUE(r.IsOverridden("cornerRadius"));
  QString base;
  EXPECT_TRUE(r.BaseValue("cornerRadius", base));
  EXPECT_EQ(base, "0");
  EXPECT_FALSE(r.BaseValue("name", base));   // names are never recorded
  // Resetting puts the base value back, after which the property no longer counts as overridden.
  EXPECT_TRUE(r.ResetToBase("cornerRadius"));
  r.GetOverrides(overrides);
  EXPECT_TRUE(overrides.isEmpty());
  EXPECT_FALSE(r.IsOverridden("cornerRadius"));
  r.ClearInheritance();
  EXPECT_FALSE(r.IsInherited());
}

TEST(ReportElements, ImageObjectLoadsKnownKindsOnly)
{
  TGermanLocale german;
  TkrImageObject img;
  EXPECT_EQ(RowOfElements(img, "image").Display, "(kein Bild)");
  // 1025 bytes are one more than a kilobyte and are shown as 2 KB, so the size is rounded up. The
  // path has backslashes, and the file name must be cut out of it on any platform.
  img.LoadFromBytes(PngBytes(1025), "C:\\Bilder\\Logo.png");
  EXPECT_EQ(img.FileName(), "Logo.png");
  EXPECT_EQ(RowOfElements(img, "image").Display, "Logo.png, PNG, 2 KB");
  EXPECT_EQ(img.DisplayText(), ": Logo.png");
  EXPECT_EQ(ErrorOfElements([&] { img.LoadFromBytes("%PDF-1.7 xxxxxxxxxxxx", ""); }),
            "Unbekanntes Bildformat (erlaubt: PNG, JPEG, GIF, BMP, WebP, SVG).");
  const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
  // Without the "file:" prefix the value is taken as Base64 and the decoded bytes are stored.
  EXPECT_TRUE(img.SetProperty("image", QString::fromLatin1(svg.toBase64()), D));
  EXPECT_EQ(img.Data(), svg);
  EXPECT_EQ(img.FileName(), "Logo.png");   // no file name with Base64
  // An empty value removes the image data but leaves the file name alone.
  EXPECT_TRUE(img.SetProperty("image", "", D));
  EXPECT_TRUE(img.Data().isEmpty());
  EXPECT_EQ(img.FileName(), "Logo.png");
  EXPECT_EQ(ErrorOfElements([&] { img.SetProperty("image", "***", D); }), "Bild: Daten nicht lesbar.");
  // The designer origin is allowed to load files, so this call gets as far as looking for the
  // file. The message names the path without its prefix.
  EXPECT_EQ(ErrorOfElements([&] { img.SetProperty("image", "file:/nicht/da.png", D); }),
            "Bilddatei nicht gefunden: /nicht/da.png");
  EXPECT_EQ(ErrorOfElements([&] { img.SetProperty("imageMode", "tile", D); }), "Darstellung: unbekannter Wert \"tile\".");
}

// The same "file:" value is accepted or refused depending only on its origin. Documents, clipboard
// contents, base reports, scripts and model copies must not make the program read local files.
TEST(ReportElements, FileImagesOnlyFromTheDesigner)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("bild.png");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(PngBytes(100));
  // Closing writes the buffered bytes to disk before the image object opens the file by its path.
  f.close();
  TkrImageObject img;
  ASSERT_TRUE(img.SetProperty("image", "file:" + path, TkrValueOrigin::voDesigner));
  EXPECT_EQ(img.Data().size(), 100);
  EXPECT_EQ(img.FileName(), "bild.png");
  for (TkrValueOrigin origin : {TkrValueOrigin::voStoredDocument, TkrValueOrigin::voClipboard,
                                TkrValueOrigin::voBaseReport, TkrValueOrigin::voScript, TkrValueOrigin::voModelCopy}) {
    // A new object for each origin, so the check for empty data cannot be disturbed by an earlier
    // round.
    TkrImageObject other;
    EXPECT_EQ(ErrorOfElements([&] { other.SetProperty("image", "file:" + path, origin); }),
              ": Bilder aus Dateien (\"file:\") werden nur im Designer geladen.");
    EXPECT_TRUE(other.Data().isEmpty());
  }
}
