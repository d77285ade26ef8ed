// Real peers of the text unit: the generated general-category table against ICU's u_charType,
// the Qt backend's widths against hb-shape's advances on the same font files, and the default
// font availability against fontconfig's family list. Also the Qt backend's wrapped heights and
// its one-layout caret widths.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <limits>
#include <vector>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"
#include "platform/fonts/FontAliases.h"
#include "text_fallback_util.h"
#include "text_test_util.h"

using namespace kivHtml;

namespace {

const char *PeersIcuCategoryName(int8_t ACategory)
{
  switch (ACategory) {
  case U_UNASSIGNED: return "Cn";
  case U_UPPERCASE_LETTER: return "Lu";
  case U_LOWERCASE_LETTER: return "Ll";
  case U_TITLECASE_LETTER: return "Lt";
  case U_MODIFIER_LETTER: return "Lm";
  case U_OTHER_LETTER: return "Lo";
  case U_NON_SPACING_MARK: return "Mn";
  case U_ENCLOSING_MARK: return "Me";
  case U_COMBINING_SPACING_MARK: return "Mc";
  case U_DECIMAL_DIGIT_NUMBER: return "Nd";
  case U_LETTER_NUMBER: return "Nl";
  case U_OTHER_NUMBER: return "No";
  case U_SPACE_SEPARATOR: return "Zs";
  case U_LINE_SEPARATOR: return "Zl";
  case U_PARAGRAPH_SEPARATOR: return "Zp";
  case U_CONTROL_CHAR: return "Cc";
  case U_FORMAT_CHAR: return "Cf";
  case U_PRIVATE_USE_CHAR: return "Co";
  case U_SURROGATE: return "Cs";
  case U_DASH_PUNCTUATION: return "Pd";
  case U_START_PUNCTUATION: return "Ps";
  case U_END_PUNCTUATION: return "Pe";
  case U_CONNECTOR_PUNCTUATION: return "Pc";
  case U_OTHER_PUNCTUATION: return "Po";
  case U_MATH_SYMBOL: return "Sm";
  case U_CURRENCY_SYMBOL: return "Sc";
  case U_MODIFIER_SYMBOL: return "Sk";
  case U_OTHER_SYMBOL: return "So";
  case U_INITIAL_PUNCTUATION: return "Pi";
  case U_FINAL_PUNCTUATION: return "Pf";
  default: return "?";
  }
}

QString PeersRun(const QString &AProgram, const QStringList &AArgs)
{
  QProcess p;
  p.start(AProgram, AArgs);
  if (!p.waitForStarted() || !p.waitForFinished(60000) || p.exitCode() != 0)
    return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(HtmlTextScriptsPeer, GeneralCategoriesEqualIcu)
{
  ASSERT_EQ(QString::fromLatin1(U_UNICODE_VERSION).section('.', 0, 0), "15") << "ICU's Unicode version differs";
  int mismatches = 0;
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    const char *ours = HtmlGeneralCategoryName(HtmlGeneralCategoryOf(char32_t(cp)));
    const char *icu = PeersIcuCategoryName(int8_t(u_charType(cp)));
    if (qstrcmp(ours, icu) != 0 && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << cp << ": " << ours << " vs ICU " << icu;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(HtmlTextMeasureQtPeer, WidthsEqualHarfBuzzAdvances)
{
  if (!QFile::exists("/usr/bin/hb-shape") || !QFile::exists("/usr/bin/python3"))
    GTEST_SKIP() << "hb-shape or python3 missing (scripts/install-deps installs libharfbuzz-bin)";
  struct TPeerFont {
    const char *Path;
    const char *Family;
    std::vector<const char16_t *> Texts;
  };
  const TPeerFont fonts[] = {
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "Liberation Sans",
       {u"AVATAR Wolke", u"Ta To We Yo LT", u"Tiefe Täler, 1234"}},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans",
       {u"AVAT Wasser", u"Type: 'Yak' e\u0301te\u0301"}},
      {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "Noto Sans Arabic",
       {u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
        u"\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627"}},
      {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", "Noto Sans Hebrew",
       {u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05DC\u05DD"}},
      {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", "Noto Sans Thai",
       {u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"}},
      {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "Noto Sans Devanagari",
       {u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"}},
  };
  THtmlQtTextMeasurer qt;
  int compared = 0;
  for (const TPeerFont &font : fonts) {
    if (!QFile::exists(font.Path)) {
      ADD_FAILURE() << font.Path << " missing (scripts/install-deps installs it)";
      continue;
    }
    const QString upemText = PeersRun("/usr/bin/python3", {"-c", "import sys\nfrom fontTools.ttLib import TTFont\n"
                                                                 "print(TTFont(sys.argv[1])['head'].unitsPerEm)",
                                                           font.Path});
    const double upem = upemText.trimmed().toDouble();
    ASSERT_GT(upem, 0) << font.Path;
    for (const char16_t *t : font.Texts) {
      const QString text = QString::fromUtf16(t);
      const QString json = PeersRun("/usr/bin/hb-shape", {"--output-format=json", font.Path, text});
      double advance = 0;
      for (const QJsonValue &g : QJsonDocument::fromJson(json.toUtf8()).array())
        advance += g.toObject().value("ax").toDouble();
      ASSERT_GT(advance, 0) << text.toStdString();
      for (float size : {16.0f, 16.4f}) {
        const double expected = advance * size / upem;
        const double ours = qt.RawTextWidth(text, 0, QString::fromLatin1(font.Family), size);
        EXPECT_NEAR(ours, expected, expected * 0.005) << font.Family << " " << text.toStdString() << " " << size;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 20);
}

TEST(HtmlFontFallbackPeer, AvailabilityEqualsFontconfigFamiliesAndAliases)
{
  if (!QFile::exists("/usr/bin/fc-list"))
    GTEST_SKIP() << "fc-list missing (scripts/install-deps installs fontconfig)";
  const QString out = PeersRun("/usr/bin/fc-list", {":", "family"});
  QSet<QString> fc;
  for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
    for (const QString &name : line.split(u','))
      if (!name.trimmed().isEmpty())
        fc.insert(name.trimmed().toLower());
  ASSERT_FALSE(fc.isEmpty());
  int wrong = 0;
  for (const QString &name : fc)
    if (!HtmlQtFontFamilyAvailable(name) && ++wrong <= 10)
      ADD_FAILURE() << "fontconfig family not available: " << name.toStdString();
  // Names of the font database's own making are no fontconfig families.
  for (const QString &name : QFontDatabase::families())
    if (!fc.contains(name.toLower()) && HtmlQtFontFamilyAvailable(name) && ++wrong <= 10)
      ADD_FAILURE() << "not a fontconfig family: " << name.toStdString();
  EXPECT_EQ(wrong, 0);
  // Alias names count when a candidate is installed; other names never, whatever fontconfig
  // would substitute for them.
  const bool liberation = fc.contains("liberation sans");
  EXPECT_EQ(HtmlQtFontFamilyAvailable("Arial"), liberation || fc.contains("arimo") || fc.contains("nimbus sans") ||
                                                    fc.contains("dejavu sans"));
  EXPECT_EQ(HtmlQtFontFamilyAvailable("segoe ui"),
            fc.contains("noto sans") || fc.contains("dejavu sans") || liberation);
  for (const char *name : {"Helvetica Neue", "No Such Family 42", "Meiryo", "Leelawadee UI", ""})
    if (!fc.contains(QString::fromLatin1(name).toLower())) {
      EXPECT_FALSE(HtmlQtFontFamilyAvailable(QString::fromLatin1(name))) << name;
    }
  // Installed through the client's measurer, the fallback sees the same answers.
  kivTextTest::TAvailabilityGuard guard(&HtmlQtFontFamilyAvailable);
  EXPECT_EQ(IsFontFamilyAvailable("ARIAL"), HtmlQtFontFamilyAvailable("Arial"));
  EXPECT_EQ(ResolveTextFontFamily("'Helvetica Neue', sans-serif", "Hallo"), "Arial");
}

TEST(HtmlTextMeasureQt, WrappedHeightsAndOneLayoutCaretWidths)
{
  THtmlQtTextMeasurer qt;
  const float line = qt.RawTextHeight("Rechnung", 0, "Arial", 16, 1000);
  EXPECT_GT(line, 14);
  EXPECT_LT(line, 24);
  EXPECT_NEAR(qt.RawTextHeight("Rechnung", 0, "Arial", 32, 2000), 2 * line, 0.01 * line);
  // Three words that fit only one per line, and a long word broken anywhere.
  EXPECT_NEAR(qt.RawTextHeight("Rechnung Rechnung Rechnung", 0, "Arial", 16, 80), 3 * line, 0.01);
  EXPECT_GE(qt.RawTextHeight(QString("x").repeated(200), 0, "Arial", 16, 40), 10 * line);
  EXPECT_LE(qt.RawTextHeight(QString("wort ").repeated(50000), 0, "Arial", 16, 40), KHtmlMaxTextHeightPx);
  EXPECT_EQ(qt.RawTextHeight("", 0, "Arial", 16, 40), 0);
  EXPECT_EQ(qt.RawTextHeight("a", 0, "Arial", std::numeric_limits<float>::quiet_NaN(), 40), 0);
  // A 10^9 px size measures as 10,000 px.
  EXPECT_FLOAT_EQ(qt.RawTextWidth("ab", 0, "Arial", 1e9f), qt.RawTextWidth("ab", 0, "Arial", 1e4f));

  const std::pair<QString, int> texts[] = {
      {"Rechnung minimum 42", 1},
      {QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"), 2},
      {QString::fromUtf16(u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"), 2},
      {QString::fromUtf16(u"e\u0301te\u0301 nimm"), 1}};
  for (const auto &[text, direction] : texts)
    for (float size : {13.0f, 16.4f}) {
      std::vector<float> fast;
      qt.RawPrefixWidths(text, 0, "Arial", size, direction, fast);
      const QStringList clusters = SplitGraphemeClusters(text);
      ASSERT_EQ(fast.size(), size_t(clusters.size()));
      QString prefix;
      for (qsizetype i = 0; i < clusters.size(); ++i) {
        prefix += clusters[i];
        // Arabic letters change their shape once the next one joins; the prefix alone is the
        // shape a caret there would show, so the comparison holds for Latin and Hebrew only.
        if (direction == 2 && text.front().unicode() >= 0x600 && text.front().unicode() <= 0x6FF) {
          continue;
        }
        EXPECT_NEAR(fast[size_t(i)], qt.RawTextWidth(prefix, 0, "Arial", size), 0.5) << text.toStdString() << " " << i;
      }
      EXPECT_NEAR(fast.back(), qt.RawTextWidth(text, 0, "Arial", size), 0.5) << text.toStdString();
    }
}

// Every code point of a script the engine names (Hebrew, Arabic, the Indic scripts through
// Sinhala, Thai, Lao, Myanmar, Khmer, Han, kana, Hangul, Bopomofo, Latin) gets that script's tag,
// as Unicode's Scripts.txt assigns it; the characters the faults were found on first.
TEST(HtmlTextScriptsPeer, ScriptsEqualUnicodeScriptsTxt)
{
  EXPECT_EQ(ScriptOfCodePoint(0x20000), QStringLiteral("cjk"));    // Han, extension B
  EXPECT_EQ(ScriptOfCodePoint(0x1EA0), QStringLiteral("latin"));   // Vietnamese A with dot below
  EXPECT_EQ(ScriptOfCodePoint(0x1100), QStringLiteral("cjk"));     // Hangul choseong
  EXPECT_EQ(ScriptOfCodePoint(0x0870), QStringLiteral("arabic"));  // Arabic Extended-B
  EXPECT_EQ(ScriptOfCodePoint(0x0D85), QStringLiteral("indic"));   // Sinhala
  EXPECT_EQ(ScriptOfCodePoint(0xFF21), QStringLiteral("latin"));   // fullwidth A
  EXPECT_EQ(ScriptOfCodePoint(0x3002), QStringLiteral("cjk"));     // shared CJK punctuation keeps its block's tag
  const QHash<QString, QString> tags = {
      {QStringLiteral("Hebrew"), QStringLiteral("hebrew")},   {QStringLiteral("Arabic"), QStringLiteral("arabic")},
      {QStringLiteral("Devanagari"), QStringLiteral("indic")}, {QStringLiteral("Bengali"), QStringLiteral("indic")},
      {QStringLiteral("Gurmukhi"), QStringLiteral("indic")},  {QStringLiteral("Gujarati"), QStringLiteral("indic")},
      {QStringLiteral("Oriya"), QStringLiteral("indic")},     {QStringLiteral("Tamil"), QStringLiteral("indic")},
      {QStringLiteral("Telugu"), QStringLiteral("indic")},    {QStringLiteral("Kannada"), QStringLiteral("indic")},
      {QStringLiteral("Malayalam"), QStringLiteral("indic")}, {QStringLiteral("Sinhala"), QStringLiteral("indic")},
      {QStringLiteral("Thai"), QStringLiteral("thai")},       {QStringLiteral("Lao"), QStringLiteral("lao")},
      {QStringLiteral("Myanmar"), QStringLiteral("myanmar")}, {QStringLiteral("Khmer"), QStringLiteral("khmer")},
      {QStringLiteral("Han"), QStringLiteral("cjk")},         {QStringLiteral("Hiragana"), QStringLiteral("cjk")},
      {QStringLiteral("Katakana"), QStringLiteral("cjk")},    {QStringLiteral("Hangul"), QStringLiteral("cjk")},
      {QStringLiteral("Bopomofo"), QStringLiteral("cjk")},    {QStringLiteral("Latin"), QStringLiteral("latin")}};
  QFile f(QStringLiteral("/usr/share/unicode/Scripts.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "install the Debian package unicode-data";
  int checked = 0, differing = 0;
  QSet<QString> seen;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).section(QLatin1Char('#'), 0, 0).trimmed();
    if (line.isEmpty())
      continue;
    const QString script = line.section(QLatin1Char(';'), 1).trimmed();
    const auto tag = tags.constFind(script);
    if (tag == tags.constEnd())
      continue;
    seen.insert(script);
    const QString range = line.section(QLatin1Char(';'), 0, 0).trimmed();
    const char32_t first = range.section(QStringLiteral(".."), 0, 0).toUInt(nullptr, 16);
    const char32_t last = range.contains(QStringLiteral("..")) ? range.section(QStringLiteral(".."), 1).toUInt(nullptr, 16) : first;
    for (char32_t c = first; c <= last; ++c) {
      // The bidi marks and the emoji blocks are decided before the scripts (the enclosed
      // ideographs of U+1F200 are drawn by the emoji font).
      if (IsIgnorableCodePoint(c) || IsEmojiBlockCodePoint(c))
        continue;
      ++checked;
      const QString ours = ScriptOfCodePoint(c);
      if (ours != *tag && ++differing <= 10)
        ADD_FAILURE() << std::hex << "U+" << uint32_t(c) << " " << script.toStdString() << ": " << ours.toStdString();
    }
  }
  EXPECT_EQ(seen.size(), tags.size());
  EXPECT_GT(checked, 100000);
  EXPECT_EQ(differing, 0);
}

// With the Qt layer's lookups, the fallback family of Arabic, Hebrew, Devanagari and Thai maps to
// a face that fontconfig itself lists for the script's letters (the named families of another
// desktop map to faces that may lack them; their runs then took glyphs and spaces from others).
TEST(HtmlFontFallbackPeer, ScriptFallbackFaceCoversTheScript)
{
  const THtmlScriptFontFunction previousScript = SetHtmlScriptFontFunction({});
  const THtmlFontAvailabilityFunction previous = SetHtmlFontAvailabilityFunction({});
  InstallHtmlQtFontAvailability();
  const std::pair<const char *, const char *> scripts[] = {
      {"arabic", "627"}, {"hebrew", "5d0"}, {"indic", "915"}, {"thai", "e01"}, {"cjk", "65e5"}};
  for (const auto &[tag, cp] : scripts) {
    const QString family = ScriptFallbackFontFamily(QString::fromLatin1(tag));
    ASSERT_FALSE(family.isEmpty()) << tag;
    const QString local = FontFamilyFor(family);
    const QString listed = PeersRun(QStringLiteral("fc-list"), {QStringLiteral(":charset=") + QLatin1String(cp),
                                                                QStringLiteral("family")});
    ASSERT_FALSE(listed.isEmpty()) << "fc-list (Debian fontconfig) must be installed";
    QSet<QString> families;
    for (const QString &line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      for (const QString &name : line.split(QLatin1Char(',')))
        families.insert(name.trimmed().toLower());
    EXPECT_TRUE(families.contains(local.toLower())) << tag << ": " << family.toStdString() << " -> " << local.toStdString();
  }
  SetHtmlFontAvailabilityFunction(previous);
  SetHtmlScriptFontFunction(previousScript);
}

// The face each script run resolves to measures its text, spaces and punctuation included, as
// hb-shape does on that face's file: CJK with its full-width punctuation and ASCII spaces, and the
// spaces between words of Arabic, Hebrew, Devanagari and Thai (a face lacking the script took them
// from another face before). The emoji face holds every emoji asked for; its widths are not
// compared: Qt scales the colour bitmap strike by the bitmap's height rather than its ppem, so its
// advances are 1.0625 em where the font says 1.245 em (docs/html-inline-layout.md).
TEST(HtmlFontFallbackPeer, ResolvedFacesMeasureLikeHarfBuzz)
{
  if (!QFile::exists("/usr/bin/hb-shape") || !QFile::exists("/usr/bin/fc-match") || !QFile::exists("/usr/bin/python3"))
    GTEST_SKIP() << "hb-shape, fc-match or python3 missing (scripts/install-deps installs them)";
  const THtmlScriptFontFunction previousScript = SetHtmlScriptFontFunction({});
  const THtmlFontAvailabilityFunction previous = SetHtmlFontAvailabilityFunction({});
  InstallHtmlQtFontAvailability();
  const struct {
    const char *Tag; // "emoji" for the emoji family
    const char16_t *Text;
  } cases[] = {
      {"cjk", u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3001\u6F22\u5B57\u3002"},
      {"cjk", u"\u6F22\u5B57 \u304B\u306A \u30AB\u30CA\uFF08\u5168\u89D2\uFF09"},
      {"cjk", u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5"},
      {"cjk", u"\U00020B9F\U0002A6B2"},
      {"emoji", u"\U0001F44D\U0001F389\u2764\uFE0F"},
      {"emoji", u"\U0001F600 \U0001F600 \U0001F680"},
      {"arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0648\u0627\u0644\u0633\u0644\u0627\u0645"},
      {"hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D2\u05D3\u05D5\u05DC"},
      {"indic", u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u0940"},
      {"thai", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E04\u0E23\u0E31\u0E1A \u0E42\u0E25\u0E01"},
  };
  THtmlQtTextMeasurer qt;
  QHash<QString, double> upems;
  for (const auto &c : cases) {
    const QString tag = QString::fromLatin1(c.Tag);
    const QString text = QString::fromUtf16(c.Text);
    const QString family = tag == u"emoji" ? EmojiFallbackFontFamily() : ScriptFallbackFontFamily(tag);
    ASSERT_FALSE(family.isEmpty()) << c.Tag;
    const QString local = FontFamilyFor(family);
    const QStringList face = PeersRun("/usr/bin/fc-match", {"-f", "%{file}\n%{index}", local}).split(u'\n');
    ASSERT_EQ(face.size(), 2) << local.toStdString();
    const QString &file = face[0], &index = face[1];
    if (!upems.contains(file + index)) {
      const QString upem = PeersRun("/usr/bin/python3", {"-c",
                                                         "import sys\nfrom fontTools.ttLib import TTFont\n"
                                                         "print(TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)['head'].unitsPerEm)",
                                                         file, index});
      upems.insert(file + index, upem.trimmed().toDouble());
    }
    const double upem = upems.value(file + index);
    ASSERT_GT(upem, 0) << file.toStdString();
    const QString json = PeersRun("/usr/bin/hb-shape", {"--output-format=json", "--no-glyph-names", "--face-index=" + index, file, text});
    double advance = 0;
    int missing = 0;
    for (const QJsonValue &g : QJsonDocument::fromJson(json.toUtf8()).array()) {
      advance += g.toObject().value("ax").toDouble();
      missing += g.toObject().value("g").toInt(-1) == 0;
    }
    EXPECT_EQ(missing, 0) << c.Tag << ": the resolved face " << local.toStdString() << " lacks glyphs of " << text.toStdString();
    ASSERT_GT(advance, 0) << text.toStdString();
    if (tag == u"emoji") continue;
    for (float size : {16.0f, 21.5f}) {
      const double expected = advance * size / upem;
      const double ours = qt.RawTextWidth(text, 0, family, size);
      EXPECT_NEAR(ours, expected, expected * 0.005) << c.Tag << " " << local.toStdString() << " " << text.toStdString() << " " << size;
    }
  }
  SetHtmlFontAvailabilityFunction(previous);
  SetHtmlScriptFontFunction(previousScript);
}
