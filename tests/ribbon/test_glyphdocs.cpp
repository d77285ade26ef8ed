// Every document of the glyph store against the document form: characters, root start tag per
// collection, size class, the elements and attributes that may occur, paint values, gradient ids,
// number forms and the compact path form of filled glyphs; then the counts that follow from the
// names and styles of the glyphs.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

#include "common/kivTestPrint.h"
#include "ribbon/kivRibbon.GlyphData.h"

using namespace kivRibbon;

namespace {

// Reads a file of the data directory as Latin-1, so each byte becomes one character. A file that
// cannot be opened records a test failure but does not stop the caller: it gets an empty text, and
// its loop over the lines then runs zero times.
QString LesenGlyphdocs(const QString &ADatei)
{
  QFile f((QString::fromUtf8(KIV_GLYPH_DATA_DIR) + QStringLiteral("/")) + ADatei);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << ADatei.toStdString();
  return QString::fromLatin1(f.readAll());
}

// Splits at runs of blanks and line feeds, so a list file may hold one name per line or several.
// An empty file gives an empty list, which the undrawn list relies on.
QStringList WoerterGlyphdocs(const QString &ADatei)
{
  return LesenGlyphdocs(ADatei).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Finds the first line whose leading word is AArt and returns the words behind it. The blank added
// to AArt keeps a longer key with the same beginning from matching. Without such a line the list
// is empty.
QStringList ZeileGlyphdocs(const QString &ADatei, const QString &AArt)
{
  for (const QString &z : LesenGlyphdocs(ADatei).split(QLatin1Char('\n')))
    if (z.startsWith(AArt + QLatin1Char(' ')))
      return z.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
  return {};
}

// The order matters: the value is the index into the four counts per collection, so the expected
// arrays below read filled, two-tone, thin, multi-colour.
enum class Stil { Gefuellt, Zweifarbig, Duenn, Mehrfarbig };

// One document that GetGlyphSvg returned, with the collection and the name it was asked for.
// Weiss() goes by the end of the collection name and so covers the ribbon and the quick access
// collection alike.
struct Dokument {
  QString Sammlung, Name, Text;
  bool Weiss() const { return Sammlung.endsWith(QLatin1String("White")); }
};

// Maps each permitted element to the attributes it may carry. An element without an entry is an
// error, and an empty set, as for defs, means no attributes at all. The table is built once and
// returned by reference, so iterators from separate calls can be compared with each other.
const QHash<QString, QSet<QString>> &Attributtabelle()
{
  static const QHash<QString, QSet<QString>> t = {
      {"svg", {"width", "height", "viewBox", "xmlns", "stroke", "fill"}},
      {"path",
       {"d", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "fill-rule", "clip-rule", "opacity",
        "fill-opacity", "transform"}},
      {"g", {"fill", "stroke", "stroke-linecap", "stroke-linejoin", "transform", "data-kivmail-glyph-fit",
             "data-kivmail-envelope-offset"}},
      {"circle", {"cx", "cy", "r", "fill", "stroke", "stroke-width", "stroke-dasharray"}},
      {"rect", {"x", "y", "width", "height", "rx", "fill", "stroke", "stroke-width", "stroke-dasharray", "stroke-opacity"}},
      {"ellipse", {"cx", "cy", "rx", "ry", "stroke", "stroke-width"}},
      {"defs", {}},
      {"linearGradient", {"id", "x1", "y1", "x2", "y2", "gradientUnits"}},
      {"radialGradient", {"id", "cx", "cy", "r", "gradientUnits", "gradientTransform"}},
      {"stop", {"offset", "stop-color", "stop-opacity"}},
  };
  return t;
}

// Attributes whose value must be a plain number. stroke-width is missing on purpose of the check
// order: it has its own pattern without a sign. Size attributes of the root are left out at the
// point of use, because the whole root tag is compared as text.
const QSet<QString> kZahlen = {"x", "y", "width", "height", "rx", "ry", "cx", "cy", "r", "x1", "y1", "x2", "y2",
                               "offset", "opacity", "fill-opacity", "stroke-opacity", "stop-opacity"};

// The compact path form: returns an empty text when AD keeps it, else what breaks it.
QString KompakteFormFehler(const QString &AD)
{
  // A number is 0, or has no leading zero, at most two decimals and no zero at the end. So 12,
  // 3.25, .75 and .05 match, while 0.5, 1.50 and 1.255 do not.
  static const QRegularExpression zahl(QStringLiteral(R"(^-?(?:0|[1-9]\d*(?:\.\d?[1-9])?|\.\d?[1-9])$)"));
  if (AD.isEmpty() || (AD[0] != QLatin1Char('M') && AD[0] != QLatin1Char('m')))
    return QStringLiteral("does not start with a move-to");
  // State of the scan: the last command letter, the text of the last number since that letter, and
  // whether a letter came directly before. The number text is kept because the separator rule
  // depends on whether it holds a decimal point.
  QChar letzterBefehl;
  QString letzteZahl;
  bool nachBefehl = true;
  qsizetype i = 0;
  while (i < AD.size()) {
    const QChar c = AD[i];
    if (c.isLetter()) {
      // The set is case-sensitive: closing is written with the capital Z only, and quadratic
      // curves are not in it.
      if (!QStringLiteral("MmLlHhVvCcSsAaZ").contains(c))
        return QStringLiteral("command ") + c;
      // Path syntax lets further values follow a command without repeating its letter, so H2H3 is
      // longer than needed. Z takes no values and is exempt.
      if (c == letzterBefehl && c != QLatin1Char('Z'))
        return QStringLiteral("command letter twice: ") + c;
      // Coordinates after the first pair of a move-to are line-tos of the same case already, so M1
      // 1L2 2 has to be M1 1 2 2. A change of case, as in M5 6l1-1, needs the letter and passes.
      if ((letzterBefehl == QLatin1Char('M') && c == QLatin1Char('L')) ||
          (letzterBefehl == QLatin1Char('m') && c == QLatin1Char('l')))
        return QStringLiteral("line-to written after a move-to");
      letzterBefehl = c;
      // Clearing the number makes the first value after a letter skip the separator check.
      letzteZahl.clear();
      nachBefehl = true;
      ++i;
      continue;
    }
    bool blank = false;
    if (c == QLatin1Char(' ')) {
      if (nachBefehl || letzteZahl.isEmpty())
        return QStringLiteral("blank next to a command letter");
      blank = true;
      ++i;
      // The bounds check has to come first, as a blank may be the last character of the text.
      if (i >= AD.size() || AD[i] == QLatin1Char(' ') || AD[i].isLetter())
        return QStringLiteral("blank before a command letter or a second blank");
    }
    // Reads an optional minus, then digits with at most one point. A second point ends the number,
    // so 1.5.5 gives 1.5 and then .5. Digits are taken greedily, so arc flags run together as 01
    // are read as one number and fail the number form.
    qsizetype j = i + (AD[i] == QLatin1Char('-') ? 1 : 0);
    bool punkt = false;
    while (j < AD.size() && (AD[j].isDigit() || (AD[j] == QLatin1Char('.') && !punkt))) {
      punkt = punkt || AD[j] == QLatin1Char('.');
      ++j;
    }
    const QString t = AD.mid(i, j - i);
    // Nothing was consumed, or just a sign: the character is neither a command nor part of a
    // number, such as a comma.
    if (t.isEmpty() || t == QLatin1String("-"))
      return QStringLiteral("character ") + AD[i];
    if (!zahl.match(t).hasMatch())
      return QStringLiteral("number ") + t;
    if (!letzteZahl.isEmpty()) {
      // A number can follow directly if it starts with a minus, or with a point after a number
      // that has a point itself. A blank must be there exactly when this is not so. In 0 .75.34
      // the blank after 0 is needed, since 0.75 would be one number, while .34 needs none; in 1 -2
      // the blank is one too many.
      const bool ohne = t.startsWith(QLatin1Char('-')) || (t.startsWith(QLatin1Char('.')) && letzteZahl.contains(QLatin1Char('.')));
      if (ohne == blank)
        return QStringLiteral("separator before ") + t;
    }
    letzteZahl = t;
    nachBefehl = false;
    i = j;
  }
  return {};
}

// Classifies a drawing from its text alone. The fit marker decides first, whatever the colours
// are; a drawing without it is judged by its paints, even if its name ends in _thin. No paint
// other than none means filled, only the two placeholders #2F3B46 and currentColor mean two-tone,
// and one further value makes it multi-colour.
Stil StilVon(const QString &AText)
{
  if (AText.contains(QStringLiteral("data-kivmail-glyph-fit")))
    return Stil::Duenn;
  static const QRegularExpression farbe(QStringLiteral(R"re(\s(?:fill|stroke|stop-color)="([^"]*)")re"));
  bool eine = false, andere = false;
  for (auto it = farbe.globalMatch(AText); it.hasNext();) {
    const QString v = it.next().captured(1);
    if (v == QLatin1String("none"))
      continue;
    eine = true;
    if (v != QLatin1String("#2F3B46") && v != QLatin1String("currentColor"))
      andere = true;
  }
  return !eine ? Stil::Gefuellt : (andere ? Stil::Mehrfarbig : Stil::Zweifarbig);
}

// Fetches the documents once for the whole suite; the tests only read the shared list. Its order
// is part of the contract: within each family the colour collection is added before the white one,
// and the count test looks up the colour twin of a white document among those already passed.
class GlyphDocuments : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    SetGlyphRegistrationsForTests(nullptr);
    Namen = WoerterGlyphdocs(QStringLiteral("names.txt"));
    for (const char *q : {"QuickAccessColor", "QuickAccessWhite"})
      for (const char *n : {"ARROW_HOOK_UP_LEFT", "ARROW_HOOK_UP_RIGHT", "Save"})
        Hinzu(QLatin1String(q), QLatin1String(n));
    for (const QString &n : std::as_const(Namen))
      Hinzu(QStringLiteral("RibbonIconsColor"), n);
    // This one glyph is spelled differently in the two ribbon collections, which is why twins are
    // matched by their lower-case names later on.
    for (const QString &n : std::as_const(Namen))
      Hinzu(QStringLiteral("RibbonIconsWhite"), n == QLatin1String("MAIL_ADD") ? QStringLiteral("mail_add") : n);
  }
  // Builds the key, for example KRSVG_RibbonIconsColor__flag_pride, and keeps the document only if
  // there is text for it. A glyph without a drawing is therefore no failure here; it shows up in
  // the expected counts once the list of undrawn glyphs is empty.
  static void Hinzu(const QString &ASammlung, const QString &AName)
  {
    const QString t = GetGlyphSvg(QStringLiteral("KRSVG_") + ASammlung + QStringLiteral("__") + AName);
    if (!t.isEmpty())
      Alle.push_back({ASammlung, AName, t});
  }
  static inline QStringList Namen;
  static inline std::vector<Dokument> Alle;
};

}  // namespace

// Checks each document twice: first as raw text for characters, ending and root tag, then as XML,
// element by element. An ASSERT ends the test at the first bad document, while an EXPECT lets the
// remaining ones be checked too.
TEST_F(GlyphDocuments, EveryDocumentKeepsTheForm)
{
  const QStringList liste20 = WoerterGlyphdocs(QStringLiteral("size20.txt"));
  const QSet<QString> klein20(liste20.begin(), liste20.end());
  // Hex colours need six digits with capital letters; the short #fff is the one exception.
  // Gradient references are limited to the one-letter ids a to h.
  static const QRegularExpression farbwert(QStringLiteral(R"(^(#[0-9A-F]{6}|#fff|currentColor|none|url\(#[a-h]\))$)"));
  static const QRegularExpression zahl(QStringLiteral(R"(^-?(\d+(\.\d+)?|\.\d+)$)"));
  static const QRegularExpression breite(QStringLiteral(R"(^\d*\.?\d+$)"));
  const QString ns = QStringLiteral("http://www.w3.org/2000/svg");
  int gepruefte = 0;
  for (const Dokument &d : Alle) {
    SCOPED_TRACE((d.Sammlung + QLatin1Char('/') + d.Name).toStdString());
    const QString &t = d.Text;
    for (const QChar c : t)
      ASSERT_TRUE((c.unicode() >= 32 && c.unicode() <= 126) || c == QLatin1Char('\n')) << int(c.unicode());
    ASSERT_TRUE(t.endsWith(QLatin1String("</svg>")) || t.endsWith(QLatin1String("</svg>\n")));
    // Together with the line before, this allows one line feed at the end at most.
    ASSERT_FALSE(t.endsWith(QLatin1String("\n\n")));
    // Root start tag: the size class of the name, white paint in front only in the white collection.
    const bool quer = d.Name == QLatin1String("mail_rewind");
    // mail_rewind is the only drawing that is not square, 25 by 24. Other names are 20 if the size
    // list has them and 24 otherwise.
    const QString w = quer ? QStringLiteral("25") : (klein20.contains(d.Name) ? QStringLiteral("20") : QStringLiteral("24"));
    const QString h = quer ? QStringLiteral("24") : w;
    const QString schlicht = QStringLiteral("<svg width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" xmlns=\"%3\">").arg(w, h, ns);
    // mid(5) drops the opening bracket, svg and the blank, so that the paint attributes can go in
    // front of the unchanged rest.
    const QString weiss = QStringLiteral("<svg stroke=\"#FFFFFF\" fill=\"#FFFFFF\" ") + schlicht.mid(5);
    EXPECT_TRUE(t.startsWith(schlicht) || (d.Sammlung == QLatin1String("RibbonIconsWhite") && t.startsWith(weiss)));

    QXmlStreamReader x(t);
    // Gradient ids defined and referenced in this document; both start empty for each one, since
    // ids are local to a document.
    QSet<QString> ids, verweise;
    int tiefe = 0;
    while (!x.atEnd()) {
      const auto art = x.readNext();
      if (art == QXmlStreamReader::Characters && !x.isWhitespace())
        ADD_FAILURE() << "text in an element";
      if (art == QXmlStreamReader::DTD || art == QXmlStreamReader::Comment || art == QXmlStreamReader::ProcessingInstruction ||
          art == QXmlStreamReader::EntityReference)
        ADD_FAILURE() << "markup other than elements";
      if (art == QXmlStreamReader::EndElement)
        --tiefe;
      if (art != QXmlStreamReader::StartElement)
        continue;
      // Counted before the table lookup, because the continue for an unknown element still leads
      // to its end tag, which counts down again. The root has depth 1.
      ++tiefe;
      const QString e = x.name().toString();
      const auto erlaubt = Attributtabelle().constFind(e);
      if (erlaubt == Attributtabelle().constEnd()) {
        ADD_FAILURE() << "element " << e.toStdString();
        continue;
      }
      // Holds in both directions: the root is an svg element, and no svg element is nested inside
      // it.
      EXPECT_EQ(e == QLatin1String("svg"), tiefe == 1) << e.toStdString();
      EXPECT_EQ(x.namespaceUri(), ns);
      for (const QXmlStreamAttribute &a : x.attributes()) {
        const QString n = a.qualifiedName().toString(), v = a.value().toString();
        if (!erlaubt->contains(n)) {
          ADD_FAILURE() << e.toStdString() << " carries " << n.toStdString();
          continue;
        }
        if (n == QLatin1String("fill") || n == QLatin1String("stroke") || n == QLatin1String("stop-color")) {
          EXPECT_TRUE(farbwert.match(v).hasMatch()) << v.toStdString();
          if (v.startsWith(QLatin1String("url(")))
            EXPECT_EQ(n, QStringLiteral("fill"));
          // In url(#a) the id is the character at index 5.
          if (v.startsWith(QLatin1String("url(#")))
            verweise.insert(v.mid(5, 1));
        } else if (n == QLatin1String("id")) {
          EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-h]$")).match(v).hasMatch()) << v.toStdString();
          // A second definition of the same id would make the reference ambiguous.
          EXPECT_FALSE(ids.contains(v)) << v.toStdString();
          ids.insert(v);
        } else if (n == QLatin1String("stroke-width")) {
          EXPECT_TRUE(breite.match(v).hasMatch()) << v.toStdString();
        } else if (kZahlen.contains(n) && !(e == QLatin1String("svg"))) {
          EXPECT_TRUE(zahl.match(v).hasMatch()) << n.toStdString() << "=" << v.toStdString();
        } else if (n == QLatin1String("d") && StilVon(t) == Stil::Gefuellt) {
          EXPECT_EQ(KompakteFormFehler(v), QString()) << v.toStdString();
        }
      }
    }
    // The reader also reports its end after a syntax error, so malformed XML leaves the loop
    // quietly and is noticed only here.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    if (d.Weiss())
      EXPECT_TRUE(verweise.isEmpty());  // the white twins keep their gradients, unused
    else
      EXPECT_EQ(ids, verweise);  // every gradient is used, every use has its gradient
    ++gepruefte;
  }
  EXPECT_EQ(gepruefte, int(Alle.size()));
}

TEST_F(GlyphDocuments, CompactPathFormItself)
{
  // The first sample covers decimals run together, the needed blank after a 0 and the arc flags;
  // the second a relative line-to after an absolute move-to; the third two values after one
  // letter.
  for (const char *gut : {"M12 3.25c.41 0 .75.34.75.75v7.25H20a.75.75 0 0 1 0 1.5h-7.25Z", "m1 2 3 4ZM5 6l1-1Z", "M1 1h1.5.5Z"})
    EXPECT_EQ(KompakteFormFehler(QLatin1String(gut)), QString()) << gut;
  // Each sample breaks a rule of the form: missing move-to, repeated or needless letters, leading
  // or trailing zeros, a needless blank, a comma, an unknown command, a small z, a blank after a
  // letter, three decimals.
  for (const char *schlecht : {"L1 1Z", "M1 1L2 2Z", "M1 1H2H3Z", "M0.5 1Z", "M1.50 1Z", "M1 1 -2 2Z", "M1 1,2 2Z",
                               "M1 1q1 1 2 2Z", "M1 1z", "M1.5.5 .5Z", "M 1 1Z", "M1 1.255Z"})
    EXPECT_NE(KompakteFormFehler(QLatin1String(schlecht)), QString()) << schlecht;
}

TEST_F(GlyphDocuments, StylesAndCountsOfTheCollections)
{
  const QStringList undrawn = WoerterGlyphdocs(QStringLiteral("undrawn.txt"));
  if (!undrawn.isEmpty())
    GTEST_SKIP() << undrawn.size() << " glyphs are not drawn yet";  // the counts need every glyph
  const QStringList zweiListe = ZeileGlyphdocs(QStringLiteral("styles.txt"), QStringLiteral("twotone"));
  const QStringList mehrListe = ZeileGlyphdocs(QStringLiteral("styles.txt"), QStringLiteral("multicolour"));
  const QSet<QString> zwei(zweiListe.begin(), zweiListe.end());
  const QSet<QString> mehr(mehrListe.begin(), mehrListe.end());
  // Counts per collection name; the first access to a key creates it with zeros. The inner index
  // is the value of Stil.
  std::map<QString, std::array<int, 4>> stile;
  std::map<QString, int> ohneLf, groesse20, groesse25, weissWurzel, mehrzeilig;
  int fit = 0, umschlag = 0, linear = 0, radial = 0, stops = 0, defs = 0, kurzWeiss = 0;
  QSet<QString> fremdeFarben;
  QHash<QString, QString> farbDokument;
  for (const Dokument &d : Alle) {
    const QString &t = d.Text;
    Stil s = StilVon(t);
    // The paint on a white root would count as further colours, so the white twin takes the style
    // of its colour drawing, found by lower-case name. That works only because the colour
    // collection comes earlier in the list. The thin style needs no twin, as the marker is in the
    // white text as well.
    if (d.Weiss() && s != Stil::Duenn)
      s = StilVon(farbDokument.value(d.Name.toLower()));
    if (!d.Weiss())
      farbDokument.insert(d.Name.toLower(), t);
    ++stile[d.Sammlung][int(s)];
    // The style follows the glyph's name.
    if (d.Sammlung == QLatin1String("RibbonIconsColor")) {
      // A name ending in _thin that the two-tone list contains is expected as two-tone, so that
      // list is asked before the ending decides. Names in no list are filled.
      const Stil erwartet = d.Name.endsWith(QLatin1String("_thin")) && !zwei.contains(d.Name) ? Stil::Duenn
                            : zwei.contains(d.Name)                                           ? Stil::Zweifarbig
                            : mehr.contains(d.Name)                                           ? Stil::Mehrfarbig
                                                                                              : Stil::Gefuellt;
      EXPECT_EQ(int(s), int(erwartet)) << d.Name.toStdString();
      static const QRegularExpression farbe(QStringLiteral(R"re(\s(?:fill|stroke|stop-color)="([^"]*)")re"));
      for (auto it = farbe.globalMatch(t); it.hasNext();) {
        const QString v = it.next().captured(1);
        // White is not counted as a colour of its own here, although StilVon does treat it as one.
        // At the end the names collected this way must be exactly the multi-colour list.
        if (v != QLatin1String("none") && v != QLatin1String("#2F3B46") && v != QLatin1String("currentColor") &&
            v != QLatin1String("#FFFFFF"))
          fremdeFarben.insert(d.Name);
      }
      kurzWeiss += t.count(QStringLiteral("\"#fff\""));
    }
    // The comparison adds 0 or 1, so these maps count documents, whereas t.count() below counts
    // occurrences.
    ohneLf[d.Sammlung] += !t.endsWith(QLatin1Char('\n'));
    groesse20[d.Sammlung] += t.contains(QStringLiteral("viewBox=\"0 0 20 20\""));
    groesse25[d.Sammlung] += t.contains(QStringLiteral("viewBox=\"0 0 25 24\""));
    weissWurzel[d.Sammlung] += t.startsWith(QStringLiteral("<svg stroke=\"#FFFFFF\" fill=\"#FFFFFF\" "));
    // Trimming first keeps the line feed at the end from making a drawing count as multi-line.
    mehrzeilig[d.Sammlung] += t.trimmed().contains(QLatin1Char('\n'));
    // The literal also fixes the attribute order: the marker first, the transform right behind it.
    fit += t.count(QStringLiteral("<g data-kivmail-glyph-fit=\"large-action\" transform=\""));
    umschlag += t.count(QStringLiteral("data-kivmail-envelope-offset=\""));
    linear += t.count(QStringLiteral("<linearGradient "));
    radial += t.count(QStringLiteral("<radialGradient "));
    stops += t.count(QStringLiteral("<stop "));
    defs += t.contains(QStringLiteral("<defs>"));
  }
  const auto &farbe = stile[QStringLiteral("RibbonIconsColor")];
  // Order of Stil: 2812 filled, 20 two-tone, 224 thin and 18 multi-colour, 3074 drawings together.
  // A new glyph changes one of these numbers and usually some of the counts below.
  EXPECT_EQ(farbe, (std::array<int, 4>{2812, 20, 224, 18}));
  EXPECT_EQ(stile[QStringLiteral("RibbonIconsWhite")], farbe);
  EXPECT_EQ(stile[QStringLiteral("QuickAccessColor")], (std::array<int, 4>{0, 3, 0, 0}));
  for (const char *s : {"RibbonIconsColor", "RibbonIconsWhite"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(groesse20[QLatin1String(s)], 350);
    EXPECT_EQ(groesse25[QLatin1String(s)], 1);
    EXPECT_EQ(ohneLf[QLatin1String(s)], 183);
    EXPECT_EQ(mehrzeilig[QLatin1String(s)], 30);
  }
  EXPECT_EQ(weissWurzel[QStringLiteral("RibbonIconsWhite")], 2826);
  // Three glyphs in each of the two quick access collections give six documents, so all of them
  // must span several lines.
  EXPECT_EQ(mehrzeilig[QStringLiteral("QuickAccessColor")] + mehrzeilig[QStringLiteral("QuickAccessWhite")], 6);
  // One fit group for each of the 224 thin drawings, in the colour and in the white collection.
  EXPECT_EQ(fit, 448);
  EXPECT_EQ(umschlag, 6);
  EXPECT_EQ(linear, 44);
  EXPECT_EQ(radial, 20);
  // Two stops per gradient: 2 * (44 + 20) = 128.
  EXPECT_EQ(stops, 128);
  EXPECT_EQ(defs, 18);
  EXPECT_EQ(kurzWeiss, 5);
  EXPECT_EQ(fremdeFarben, mehr);
}

// Rebuilds each gradient as text from its table row and looks for it in the drawing. Attribute
// order and the lack of white space between the tags are therefore part of what is checked.
TEST_F(GlyphDocuments, GradientsAreThoseOfTheTable)
{
  // glyph, id, kind, geometry, offset, colour, opacity of both stops ("-" for none)
  for (const QString &z : LesenGlyphdocs(QStringLiteral("gradients.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = z.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 10);
    const QString t = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + f[0]);
    SCOPED_TRACE(z.toStdString());
    ASSERT_FALSE(t.isEmpty());
    QString kopf;
    if (f[2] == QLatin1String("linear")) {
      // For a linear gradient the geometry field holds x1, y1, x2 and y2, separated by blanks.
      const QStringList g = f[3].split(QLatin1Char(' '));
      kopf = QStringLiteral("<linearGradient id=\"%1\" x1=\"%2\" y1=\"%3\" x2=\"%4\" y2=\"%5\" gradientUnits=\"userSpaceOnUse\">")
                 .arg(f[1], g[0], g[1], g[2], g[3]);
    } else {
      // A radial gradient is a unit circle at the origin, and its geometry field is the complete
      // transform that places and scales it.
      kopf = QStringLiteral("<radialGradient id=\"%1\" cx=\"0\" cy=\"0\" r=\"1\" gradientUnits=\"userSpaceOnUse\" "
                            "gradientTransform=\"%2\">")
                 .arg(f[1], f[3]);
    }
    // Writes one stop tag. A dash for the offset or the opacity leaves that attribute out
    // altogether instead of writing a default value.
    auto stop = [](const QString &o, const QString &c, const QString &a) {
      return QStringLiteral("<stop") + (o == QLatin1String("-") ? QString() : QStringLiteral(" offset=\"") + o + QLatin1Char('"')) +
             QStringLiteral(" stop-color=\"") + c + QLatin1Char('"') +
             (a == QLatin1String("-") ? QString() : QStringLiteral(" stop-opacity=\"") + a + QLatin1Char('"')) +
             QStringLiteral("/>");
    };
    EXPECT_TRUE(t.contains(kopf + stop(f[4], f[5], f[6]) + stop(f[7], f[8], f[9])));
    // One defs element, last in the document.
    EXPECT_TRUE(t.endsWith(QStringLiteral("</defs></svg>\n")));
    EXPECT_EQ(t.count(QStringLiteral("<defs>")), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Every line drawing and every multi-colour drawing against its row: the thin glyphs against
// thin.txt (layout, stroke widths per colour role, line feed, lines, fit transform), the
// multi-colour glyphs element by element against multicolour.txt.

namespace {

// One start tag, flattened out of the tree. Tiefe is 1 for the root; InDefs marks what lies inside
// a defs element, not the defs element itself.
struct Element {
  QString Art;
  QHash<QString, QString> Attribute;
  int Tiefe = 0;
  bool InDefs = false;
};

// Returns the elements in document order, so index 0 is the root and index 1 its first child; the
// row tests depend on that.
std::vector<Element> Elemente(const QString &AText)
{
  std::vector<Element> alle;
  QXmlStreamReader x(AText);
  int tiefe = 0, defsTiefe = -1;
  while (!x.atEnd()) {
    const auto art = x.readNext();
    if (art == QXmlStreamReader::EndElement) {
      // Compared before counting down, as the end tag of defs arrives at the depth its start tag
      // had. With svg at 1 and defs at 2, the end tags of gradients at 3 and stops at 4 leave the
      // mark alone.
      if (tiefe == defsTiefe)
        defsTiefe = -1;
      --tiefe;
    }
    if (art != QXmlStreamReader::StartElement)
      continue;
    ++tiefe;
    Element e;
    e.Art = x.name().toString();
    e.Tiefe = tiefe;
    // Set before defsTiefe is updated, which is what keeps the defs element itself unmarked.
    e.InDefs = defsTiefe >= 0;
    if (e.Art == QLatin1String("defs"))
      defsTiefe = tiefe;
    for (const QXmlStreamAttribute &a : x.attributes())
      e.Attribute.insert(a.qualifiedName().toString(), a.value().toString());
    alle.push_back(e);
  }
  EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
  return alle;
}

bool IstForm(const QString &AArt)
{
  return AArt == QLatin1String("path") || AArt == QLatin1String("rect") || AArt == QLatin1String("circle") ||
         AArt == QLatin1String("ellipse");
}

// Turns a width field into a set, with a dash for no shape in that colour role. Order and
// repetition do not count, but widths are compared as text, so 1.5 and 1.50 would differ.
QSet<QString> Breiten(const QString &AFeld)
{
  if (AFeld == QLatin1String("-"))
    return {};
  const QStringList w = AFeld.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return QSet<QString>(w.begin(), w.end());
}

// The attributes a group start tag carries besides the fit marker and the transform.
QStringList Gruppenattribute(const Element &AGruppe)
{
  // The order comes from this loop and not from the document, so the result can be compared
  // directly with a fixed list written in the same order.
  QStringList r;
  for (const char *a : {"fill", "stroke-linecap", "stroke-linejoin"})
    if (AGruppe.Attribute.contains(QLatin1String(a)))
      r << QLatin1String(a) + QLatin1Char('=') + AGruppe.Attribute.value(QLatin1String(a));
  return r;
}

}  // namespace

TEST(GlyphRows, EveryThinGlyphFollowsItsRow)
{
  SetGlyphRegistrationsForTests(nullptr);
  // Same order as in Gruppenattribute; the layout without a join takes the first two entries.
  const QStringList rund = {QStringLiteral("fill=none"), QStringLiteral("stroke-linecap=round"),
                            QStringLiteral("stroke-linejoin=round")};
  int zeilen = 0;
  for (const QString &z : LesenGlyphdocs(QStringLiteral("thin.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (z.startsWith(QLatin1Char('#')))
      continue;
    // Fields: name, layout, base widths, accent widths, line feed at the end, several lines, fit
    // transform.
    const QStringList f = z.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 7) << z.toStdString();
    const QString &name = f[0], &layout = f[1];
    SCOPED_TRACE(name.toStdString());
    ++zeilen;
    const QString t = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + name);
    ASSERT_FALSE(t.isEmpty());
    EXPECT_EQ(t.endsWith(QLatin1Char('\n')), f[4] == QLatin1String("1"));
    EXPECT_EQ(t.trimmed().contains(QLatin1Char('\n')), f[5] == QLatin1String("1"));

    const std::vector<Element> el = Elemente(t);
    QSet<QString> basis, akzent;
    int punkte = 0;
    for (const Element &e : el) {
      if (!IstForm(e.Art))
        continue;
      const QString stroke = e.Attribute.value(QStringLiteral("stroke"));
      // value() gives an empty string for a missing attribute, so a stroke inherited from a group
      // is not accepted.
      ASSERT_FALSE(stroke.isEmpty()) << "every shape carries its own stroke";
      if (stroke == QLatin1String("none")) {
        // A dot: a disc filled with one of the two placeholders, no stroke width.
        EXPECT_EQ(e.Art, QStringLiteral("circle"));
        EXPECT_FALSE(e.Attribute.contains(QStringLiteral("stroke-width")));
        const QString fill = e.Attribute.value(QStringLiteral("fill"));
        EXPECT_TRUE(fill == QLatin1String("#2F3B46") || fill == QLatin1String("currentColor")) << fill.toStdString();
        ++punkte;
        continue;
      }
      const QString w = e.Attribute.value(QStringLiteral("stroke-width"));
      EXPECT_FALSE(w.isEmpty());
      if (stroke == QLatin1String("#2F3B46"))
        basis.insert(w);
      else if (stroke == QLatin1String("currentColor"))
        akzent.insert(w);
      else
        ADD_FAILURE() << "stroke " << stroke.toStdString();
    }
    EXPECT_EQ(basis, Breiten(f[2])) << "base widths";
    EXPECT_EQ(akzent, Breiten(f[3])) << "accent widths";

    // The fit group and the groups inside it, as the layout of the row says.
    ASSERT_GE(el.size(), 2u);
    const Element &erstes = el[1];
    // A drawing without a fit group starts with a path directly under the root, and its row has a
    // dash for the transform. The group checks below do not apply to it.
    if (layout == QLatin1String("nofit")) {
      EXPECT_EQ(f[6], QStringLiteral("-"));
      EXPECT_EQ(erstes.Art, QStringLiteral("path"));
      EXPECT_EQ(erstes.Attribute.value(QStringLiteral("fill")), QStringLiteral("none"));
      continue;
    }
    ASSERT_EQ(erstes.Art, QStringLiteral("g"));
    EXPECT_EQ(erstes.Attribute.value(QStringLiteral("data-kivmail-glyph-fit")), QStringLiteral("large-action"));
    EXPECT_EQ(erstes.Attribute.value(QStringLiteral("transform")), f[6]);
    // Children of the root have depth 2.
    const int wurzelKinder = int(std::count_if(el.begin(), el.end(), [](const Element &e) { return e.Tiefe == 2; }));
    EXPECT_EQ(wurzelKinder, 1) << "the fit group is the root's only element";
    const QStringList fit = Gruppenattribute(erstes);
    if (layout == QLatin1String("plain")) {
      EXPECT_EQ(fit, rund);
    } else if (layout == QLatin1String("nojoin")) {
      EXPECT_EQ(fit, rund.mid(0, 2));
    } else if (layout == QLatin1String("inner") || layout == QLatin1String("envelope")) {
      // In these layouts the fit group carries just marker and transform, and the line attributes
      // sit one element further in. The envelope layout differs from inner by the offset marker on
      // the element after that.
      EXPECT_EQ(fit, QStringList());
      ASSERT_EQ(el[2].Art, QStringLiteral("g"));
      EXPECT_EQ(Gruppenattribute(el[2]), rund);
      const bool umschlag = el.size() > 3 && el[3].Attribute.contains(QStringLiteral("data-kivmail-envelope-offset"));
      EXPECT_EQ(umschlag, layout == QLatin1String("envelope"));
    } else if (layout == QLatin1String("pathcaps")) {
      EXPECT_EQ(fit, QStringList());
      ASSERT_EQ(el[2].Art, QStringLiteral("path"));
      EXPECT_EQ(Gruppenattribute(el[2]), rund);
    } else {
      ADD_FAILURE() << "layout " << layout.toStdString();
    }
  }
  EXPECT_EQ(zeilen, 226);
}

TEST(GlyphRows, EveryMultiColourGlyphFollowsItsRows)
{
  SetGlyphRegistrationsForTests(nullptr);
  // glyph -> rows in element order
  std::map<QString, std::vector<QStringList>> zeilen;
  int anzahl = 0;
  for (const QString &z : LesenGlyphdocs(QStringLiteral("multicolour.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (z.startsWith(QLatin1Char('#')))
      continue;
    const QStringList f = z.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 7) << z.toStdString();
    // Rows of one glyph stay in file order, which has to be the order in which the elements are
    // painted.
    zeilen[f[0]].push_back(f);
    ++anzahl;
  }
  // The multi-colour names of the style table, each with its rows; flag_pride paints 7 elements
  // and flag_pride_philadelphia 8.
  const QStringList mehr = ZeileGlyphdocs(QStringLiteral("styles.txt"), QStringLiteral("multicolour"));
  EXPECT_EQ(mehr.size(), 18);
  EXPECT_EQ(int(zeilen.size()), 18);
  for (const QString &n : mehr)
    EXPECT_TRUE(zeilen.count(n)) << n.toStdString();
  // operator[] would add an empty entry for a missing name, so the number of glyphs is compared
  // before this access.
  EXPECT_EQ(zeilen[QStringLiteral("flag_pride")].size(), 7u);
  EXPECT_EQ(zeilen[QStringLiteral("flag_pride_philadelphia")].size(), 8u);
  EXPECT_EQ(anzahl, 89);

  const QStringList weitere = {QStringLiteral("fill-opacity"), QStringLiteral("fill-rule"), QStringLiteral("clip-rule"),
                               QStringLiteral("opacity")};
  for (const auto &[name, reihe] : zeilen) {
    SCOPED_TRACE(name.toStdString());
    const QString t = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + name);
    ASSERT_FALSE(t.isEmpty());
    std::vector<Element> formen;
    for (const Element &e : Elemente(t))
      if (IstForm(e.Art) && !e.InDefs)
        formen.push_back(e);
    // Has to stop the test, because the loop below uses one index for both lists.
    ASSERT_EQ(formen.size(), reihe.size());
    for (size_t i = 0; i < reihe.size(); ++i) {
      const QStringList &r = reihe[i];
      const Element &e = formen[i];
      SCOPED_TRACE(QStringLiteral("element %1").arg(r[1]).toStdString());
      ASSERT_EQ(r[1].toInt(), int(i) + 1);
      EXPECT_EQ(e.Art, r[2]);
      // Gives a dash for a missing attribute, the same sign the table uses, so absence can be
      // compared like a value.
      auto wert = [&](const char *AName) {
        return e.Attribute.value(QLatin1String(AName), QStringLiteral("-"));
      };
      EXPECT_EQ(wert("fill"), r[3]) << "fill";
      EXPECT_EQ(wert("stroke"), r[4]) << "stroke";
      EXPECT_EQ(wert("stroke-width"), r[5]) << "stroke-width";
      QStringList da;
      for (const QString &a : weitere)
        if (e.Attribute.contains(a))
          da << a + QLatin1Char('=') + e.Attribute.value(a);
      QStringList soll = r[6] == QLatin1String("-") ? QStringList() : r[6].split(QLatin1Char(' '));
      // Both sides are sorted, so the table may list the further attributes in any order.
      da.sort();
      soll.sort();
      EXPECT_EQ(da, soll) << "further attributes";
    }
  }
}

TEST(GlyphRows, EveryTwoToneGlyphFollowsItsRow)
{
  SetGlyphRegistrationsForTests(nullptr);
  const QStringList zwei = ZeileGlyphdocs(QStringLiteral("styles.txt"), QStringLiteral("twotone"));
  int zeilen = 0;
  for (const QString &z : LesenGlyphdocs(QStringLiteral("twotone.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (z.startsWith(QLatin1Char('#')))
      continue;
    const QStringList f = z.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 3) << z.toStdString();
    const QString &name = f[0];
    SCOPED_TRACE(name.toStdString());
    ++zeilen;
    EXPECT_TRUE(zwei.contains(name));
    const QString t = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + name);
    ASSERT_FALSE(t.isEmpty());
    QSet<QString> basis, akzent;
    // Later elements are painted over earlier ones. Once an accent shape has been seen, a base
    // shape after it would cover it and fails.
    bool akzentGesehen = false;
    for (const Element &e : Elemente(t)) {
      if (!IstForm(e.Art))
        continue;
      const QString stroke = e.Attribute.value(QStringLiteral("stroke"));
      const QString w = e.Attribute.value(QStringLiteral("stroke-width"));
      if (stroke == QLatin1String("#2F3B46")) {
        EXPECT_FALSE(akzentGesehen) << "base shapes come first, the accent is drawn on top";
        basis.insert(w);
      } else if (stroke == QLatin1String("currentColor")) {
        akzentGesehen = true;
        akzent.insert(w);
      } else {
        // Unlike in the thin drawings there are no dots without a stroke here: none or a missing
        // stroke is an error too.
        ADD_FAILURE() << "stroke " << stroke.toStdString();
      }
    }
    EXPECT_EQ(basis, Breiten(f[1])) << "base widths";
    EXPECT_EQ(akzent, Breiten(f[2])) << "accent widths";
  }
  // Every row must name a glyph of the style list, and both have 20 entries, so with distinct
  // names the two cover each other.
  EXPECT_EQ(zeilen, 20);
  EXPECT_EQ(zwei.size(), 20);
  // The square of color_swatch carries the accent as its fill.
  const std::vector<Element> swatch = Elemente(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__color_swatch")));
  // The root and one shape.
  ASSERT_EQ(swatch.size(), 2u);
  EXPECT_EQ(swatch[1].Attribute.value(QStringLiteral("fill")), QStringLiteral("currentColor"));
  EXPECT_EQ(swatch[1].Attribute.value(QStringLiteral("stroke-opacity")), QStringLiteral("0.45"));
}
