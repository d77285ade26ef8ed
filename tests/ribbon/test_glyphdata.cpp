// The glyph store: keys, the name list and its order, builds and failed builds, the committed name
// tables and the white derivation.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "ribbon/kivRibbon.GlyphData.h"

using namespace kivRibbon;

namespace {

// Reads byte for byte as Latin-1, so one byte gives one character. A file that cannot be opened is
// recorded as a non-fatal failure and the caller goes on with an empty string, which then also
// upsets its counts.
QString Lesen(const QString &ADatei)
{
  QFile f((QString::fromUtf8(KIV_GLYPH_DATA_DIR) + QStringLiteral("/")) + ADatei);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << ADatei.toStdString();
  return QString::fromLatin1(f.readAll());
}

// Splits at runs of white space, line feeds included, so the line layout of a table is lost and
// only the order of the words remains. Empty parts are dropped, which keeps a closing line feed
// from adding an empty word.
QStringList Woerter(const QString &ADatei)
{
  return Lesen(ADatei).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Returns the words after the row label of the first line that begins with AArt. The blank added
// to the label makes it match as a whole word, so a longer label that merely begins with AArt is
// passed over. Without such a line the result is an empty list.
QStringList Zeile(const QString &ADatei, const QString &AArt)
{
  for (const QString &z : Lesen(ADatei).split(QLatin1Char('\n')))
    if (z.startsWith(AArt + QLatin1Char(' ')))
      return z.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
  return {};
}

// Every test starts from an absent store built from the compiled-in data.
class GlyphStore : public ::testing::Test {
protected:
  void SetUp() override { SetGlyphRegistrationsForTests(nullptr); }
  // Takes back registrations a test has put in, so that later tests without this fixture do not
  // see them.
  void TearDown() override { SetGlyphRegistrationsForTests(nullptr); }
};

}  // namespace

TEST_F(GlyphStore, EmptyKeyAndNullListBuildNothing)
{
  // The counter is compared as a difference, so builds made by earlier tests in the same process
  // do not matter.
  const int vorher = GlyphDataBuildCount();
  EXPECT_TRUE(GetGlyphSvg(QString()).isEmpty());
  ListGlyphNames(nullptr);
  EXPECT_EQ(GlyphDataBuildCount(), vorher);
  // The first request that needs data triggers exactly one build, here through the name list and
  // not through a key.
  QStringList namen;
  ListGlyphNames(&namen);
  EXPECT_EQ(GlyphDataBuildCount(), vorher + 1);
  // Any number of later requests reads the built store.
  for (int i = 0; i < 3; ++i)
    GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__add"));
  // This call appends the names a second time to the same list; only the unchanged build count
  // matters here.
  ListGlyphNames(&namen);
  EXPECT_EQ(GlyphDataBuildCount(), vorher + 1);
}

TEST_F(GlyphStore, KeysAreExactAndCaseSensitive)
{
  // The document is compared whole, including the line feed at its end, which is also part of the
  // 239 characters below. A change in attribute order or white space therefore fails too.
  const QString add = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__add"));
  EXPECT_EQ(add, QStringLiteral(
                     "<svg width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" xmlns=\"http://www.w3.org/2000/svg\"><path "
                     "d=\"M12 3.25c.41 0 .75.34.75.75v7.25H20a.75.75 0 0 1 0 1.5h-7.25V20a.75.75 0 0 1-1.5 "
                     "0v-7.25H4a.75.75 0 0 1 0-1.5h7.25V4c0-.41.34-.75.75-.75Z\"/></svg>\n"));
  EXPECT_EQ(add.size(), 239);
  struct Fall {
    const char *Key;
    bool Da;
  };
  // Which case form exists depends on the prefix. MAIL_ADD is found under the colour prefix and
  // mail_add under the white one, never the other way round; the hook arrow is upper case under
  // QuickAccessColor and lower case under RibbonIconsColor. A lookup that ignored case would make
  // the false rows fail.
  const Fall faelle[] = {
      {"KRSVG_RibbonIconsColor__Add", false},         {"add", false},
      {" KRSVG_RibbonIconsColor__add", false},        {"KRSVG_ribboniconscolor__add", false},
      {"KRSVG_RibbonIconsColor__MAIL_ADD", true},     {"KRSVG_RibbonIconsWhite__mail_add", true},
      {"KRSVG_RibbonIconsWhite__MAIL_ADD", false},    {"KRSVG_RibbonIconsColor__mail_add", false},
      {"KRSVG_QuickAccessColor__ARROW_HOOK_UP_LEFT", true}, {"KRSVG_RibbonIconsColor__ARROW_HOOK_UP_LEFT", false},
      {"KRSVG_RibbonIconsColor__arrow_hook_up_left", true}, {"KRSVG_QuickAccessWhite__Save", true},
      {"KRSVG_QuickAccessColor__arrow_undo", false},  {"KRSVG_RibbonIconsColor__Archive", true},
      {"KRSVG_RibbonIconsColor__archive", false},     {"KRSVG_RibbonIconsWhite__Save", true},
  };
  // An unknown key gives an empty string and no error, so emptiness stands for absence.
  for (const Fall &f : faelle)
    EXPECT_EQ(!GetGlyphSvg(QString::fromLatin1(f.Key)).isEmpty(), f.Da) << f.Key;
  // mail_rewind is the one glyph of 25 x 24.
  EXPECT_TRUE(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__mail_rewind"))
                  .startsWith(QStringLiteral("<svg width=\"25\" height=\"24\" viewBox=\"0 0 25 24\" ")));
}

TEST_F(GlyphStore, NameListKeepsTheFirstCaseFormInCodePointOrder)
{
  // The entry put in beforehand shows that the call appends and neither clears nor sorts what the
  // caller already has.
  QStringList namen{QStringLiteral("vorher")};
  ListGlyphNames(&namen);
  // Fatal on purpose: if the entry were gone or moved, removeFirst would drop a real name and
  // shift all checks after it.
  ASSERT_EQ(namen.first(), QStringLiteral("vorher"));  // entries already there stay
  namen.removeFirst();
  EXPECT_EQ(namen.first(), QStringLiteral("access_time"));
  EXPECT_EQ(namen.last(), QStringLiteral("zoom_out"));
  for (const char *n : {"ARROW_HOOK_UP_LEFT", "ARROW_HOOK_UP_RIGHT", "Save", "MAIL_ADD"})
    EXPECT_TRUE(namen.contains(QLatin1String(n))) << n;
  for (const char *n : {"arrow_hook_up_left", "arrow_hook_up_right", "mail_add"})
    EXPECT_FALSE(namen.contains(QLatin1String(n))) << n;
  const auto stelle = [&](const char *n) { return namen.indexOf(QLatin1String(n)); };
  // The underscore (95) sorts before a lower-case i (105), so add_subtract_circle comes directly
  // before AddIns. Comparing the raw spelling would put AddIns first, since A is 65 and a is 97.
  EXPECT_EQ(stelle("add_subtract_circle") + 1, stelle("AddIns"));
  // Digits compare as characters and not as numbers: battery_1 is a prefix of battery_10, and the
  // 1 in battery_10 is less than the 2 in battery_2.
  EXPECT_LT(stelle("battery_1"), stelle("battery_10"));
  EXPECT_LT(stelle("battery_10"), stelle("battery_2"));
  // is_sorted accepts equal neighbours, so two case forms of one name would pass here; the
  // contains checks above and the full comparison below rule them out.
  EXPECT_TRUE(std::is_sorted(namen.cbegin(), namen.cend(),
                             [](const QString &a, const QString &b) { return CompareGlyphNames(a, b) < 0; }));

  // The list is the committed catalogue, in its order, less the glyphs not drawn yet, with the
  // quick-access case form of the two arrows.
  QStringList erwartet = Woerter(QStringLiteral("names.txt"));
  const QStringList undrawn = Woerter(QStringLiteral("undrawn.txt"));
  const QSet<QString> fehlen(undrawn.begin(), undrawn.end());
  erwartet.removeIf([&](const QString &n) { return fehlen.contains(n); });
  // Both arrows must be in the catalogue and must not be listed as undrawn, because indexOf would
  // otherwise give -1, which replace cannot take. Replacing in place is enough, as the two case
  // forms compare equal and keep the same position.
  erwartet.replace(erwartet.indexOf(QStringLiteral("arrow_hook_up_left")), QStringLiteral("ARROW_HOOK_UP_LEFT"));
  erwartet.replace(erwartet.indexOf(QStringLiteral("arrow_hook_up_right")), QStringLiteral("ARROW_HOOK_UP_RIGHT"));
  EXPECT_EQ(namen, erwartet);

  // A plain list called twice holds every name twice, the second run after the first.
  QStringList zweimal;
  ListGlyphNames(&zweimal);
  ListGlyphNames(&zweimal);
  EXPECT_EQ(zweimal.size(), 2 * namen.size());
  EXPECT_EQ(zweimal.mid(namen.size()), namen);
}

// Checks both directions: a listed name must have no document, and a name not listed must have
// one. The catalogue spelling is used unchanged in the key, so it has to match the case form
// registered for the ribbon colour prefix.
TEST_F(GlyphStore, UndrawnGlyphsAreExactlyTheOnesWithoutADocument)
{
  const QStringList fehlen = Woerter(QStringLiteral("undrawn.txt"));
  const QStringList namen = Woerter(QStringLiteral("names.txt"));
  for (const QString &n : namen) {
    const bool leer = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + n).isEmpty();
    EXPECT_EQ(leer, fehlen.contains(n)) << n.toStdString();
  }
  // Only line glyphs are still to be drawn; every filled and converted glyph is there.
  const QStringList strich = Zeile(QStringLiteral("styles.txt"), QStringLiteral("twotone")) +
                             Zeile(QStringLiteral("styles.txt"), QStringLiteral("thin")) +
                             QStringList{QStringLiteral("Delete"), QStringLiteral("FollowUp"), QStringLiteral("Ignore"),
                                         QStringLiteral("JunkMail")};
  for (const QString &n : fehlen)
    EXPECT_TRUE(strich.contains(n)) << n.toStdString();
}

TEST_F(GlyphStore, AFailedBuildLeavesNothingAndIsRepeated)
{
  // Counts the runs of the registration function, which shows whether a request after a failure
  // builds again.
  int laeufe = 0;
  SetGlyphRegistrationsForTests([&] {
    ++laeufe;
    RegisterGlyph(QStringLiteral("KRSVG_A__x"), QStringLiteral("x"), QStringLiteral("<svg/>"));
    RegisterGlyph(QStringLiteral("KRSVG_A__x"), QStringLiteral("x"), QStringLiteral("<svg/>"));
  });
  // Caught by hand rather than with EXPECT_THROW because the message text is checked as well.
  try {
    GetGlyphSvg(QStringLiteral("KRSVG_A__x"));
    FAIL() << "no error";
  } catch (const EListError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Duplikate nicht zulässig"));
  }
  QStringList namen;
  // The second request runs the registrations again and fails the same way, hence two runs. The
  // list stays empty although the first of the two registrations had a valid name.
  EXPECT_THROW(ListGlyphNames(&namen), EListError);
  EXPECT_EQ(laeufe, 2);
  EXPECT_TRUE(namen.isEmpty());

  // Zwei and zwei differ only in case and Zwei is registered first, so the list holds that form
  // alone, sorted after eins. Both documents stay reachable under their own keys, as the lookup of
  // 2b shows.
  SetGlyphRegistrationsForTests([] {
    RegisterGlyph(QStringLiteral("KRSVG_A__Zwei"), QStringLiteral("Zwei"), QStringLiteral("2"));
    RegisterGlyph(QStringLiteral("KRSVG_B__zwei"), QStringLiteral("zwei"), QStringLiteral("2b"));
    RegisterGlyph(QStringLiteral("KRSVG_A__eins"), QStringLiteral("eins"), QStringLiteral("1"));
  });
  ListGlyphNames(&namen);
  EXPECT_EQ(namen, (QStringList{QStringLiteral("eins"), QStringLiteral("Zwei")}));
  EXPECT_EQ(GetGlyphSvg(QStringLiteral("KRSVG_B__zwei")), QStringLiteral("2b"));
}

TEST(GlyphNames, OrderComparesLowerCasedCodePoints)
{
  // Each name must sort strictly before its right neighbour. Several pairs turn on the underscore
  // (95) preceding every lower-case letter: arrow_down_right before arrow_download, book_toolbox
  // before Bookmark, and reply_thin before ReplyAll.
  const char *folge[] = {"access_time", "accessibility", "add_subtract_circle", "AddIns", "AddressBook",
                         "arrow_down_right", "arrow_download", "arrow_repeat_1", "arrow_repeat_all", "battery_1",
                         "battery_10", "battery_2", "book_toolbox", "Bookmark", "calendar_3_day", "calendar_add",
                         "fps_120", "fps_30", "Reply", "reply_all_thin", "reply_thin", "ReplyAll"};
  // Written as i + 1 < size so that the last name is only ever the right-hand side of a pair.
  for (size_t i = 0; i + 1 < std::size(folge); ++i)
    EXPECT_LT(CompareGlyphNames(QLatin1String(folge[i]), QLatin1String(folge[i + 1])), 0) << folge[i];
  // A difference in case alone gives 0, so this comparison cannot tell two spellings of a name
  // apart.
  EXPECT_EQ(CompareGlyphNames(QStringLiteral("MAIL_ADD"), QStringLiteral("mail_add")), 0);
}

TEST(GlyphTables, CountsOfTheCommittedData)
{
  const QStringList namen = Woerter(QStringLiteral("names.txt"));
  ASSERT_EQ(namen.size(), 3074);
  // The set is case-sensitive, so this excludes repeated spellings, not names that differ only in
  // case.
  EXPECT_EQ(QSet<QString>(namen.begin(), namen.end()).size(), 3074);
  int ak = 0, lz = 0, gross = 0, duenn = 0;
  // Each name falls into one of two groups by its lower-cased first letter, so ak and lz must add
  // up to the total: 1506 + 1568 = 3074. Reading n[0] needs a non-empty name, which Woerter
  // ensures.
  for (const QString &n : namen) {
    (n[0].toLower() <= QLatin1Char('k') ? ak : lz)++;
    // The comparison adds 1 for a name with at least one upper-case letter.
    gross += n != n.toLower();
    duenn += n.endsWith(QLatin1String("_thin"));
  }
  EXPECT_EQ(ak, 1506);
  EXPECT_EQ(lz, 1568);
  EXPECT_EQ(gross, 36);
  EXPECT_EQ(duenn, 226);
  EXPECT_EQ(Lesen(QStringLiteral("names.txt")).count(QLatin1Char('\n')), 538);  // one line per leading word

  const QStringList klein = Woerter(QStringLiteral("size20.txt"));
  EXPECT_EQ(klein.size(), 350);
  for (const QString &n : klein)
    EXPECT_TRUE(namen.contains(n)) << n.toStdString();

  EXPECT_EQ(Zeile(QStringLiteral("styles.txt"), QStringLiteral("twotone")).size(), 20);
  // Same number as the names ending in _thin counted above, so a new thin glyph normally changes
  // both figures.
  EXPECT_EQ(Zeile(QStringLiteral("styles.txt"), QStringLiteral("thin")).size(), 226);
  EXPECT_EQ(Zeile(QStringLiteral("styles.txt"), QStringLiteral("multicolour")).size(), 18);

  const QStringList paare = Lesen(QStringLiteral("pairs.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(paare.size(), 39);
  // The inner split keeps empty parts, so a doubled or trailing blank in a pair line gives an
  // empty name and fails the lookup.
  for (const QString &p : paare)
    for (const QString &n : p.split(QLatin1Char(' ')))
      EXPECT_TRUE(namen.contains(n)) << n.toStdString();

  // Requested names: as written, and ignoring case; each one is a glyph name ignoring case.
  const QStringList verlangt = Woerter(QStringLiteral("requested.txt"));
  EXPECT_EQ(verlangt.size(), 225);
  QSet<QString> ohneFall;
  for (const QString &n : verlangt)
    ohneFall.insert(n.toLower());
  // Three fewer than the 225 words above: that many entries coincide with another one once case is
  // dropped.
  EXPECT_EQ(ohneFall.size(), 222);
  QSet<QString> alleKlein;
  for (const QString &n : namen)
    alleKlein.insert(n.toLower());
  for (const QString &n : verlangt)
    EXPECT_TRUE(alleKlein.contains(n.toLower())) << n.toStdString();
  const QStringList band = Woerter(QStringLiteral("ribbon_thin.txt"));
  EXPECT_EQ(band.size(), 98);
  for (const QString &n : band)
    EXPECT_TRUE(namen.contains(n)) << n.toStdString();
  EXPECT_EQ(Lesen(QStringLiteral("collection_orders.txt")).count(QLatin1Char('\n')), 8);

  const QString verlaeufe = Lesen(QStringLiteral("gradients.txt"));
  EXPECT_EQ(verlaeufe.count(QLatin1Char('\n')), 32);
  // The tabs on both sides make the kind match as a whole field. The two kinds together, 22 + 10,
  // account for the 32 lines.
  EXPECT_EQ(verlaeufe.count(QStringLiteral("\tlinear\t")), 22);
  EXPECT_EQ(verlaeufe.count(QStringLiteral("\tradial\t")), 10);
}

TEST(WhiteTwins, QuotedTwinsAndRules)
{
  const QString kopf = QStringLiteral(
      "<svg width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" xmlns=\"http://www.w3.org/2000/svg\">");
  struct Fall {
    const char *Name;
    QString Farbe;
    QString Weiss;
    TWhiteRule Regel;
  };
  // One row or more per rule. The group rule puts a white stroke on the g element and strips the
  // strokes from its paths, whatever their colour (#2F3B46 and #D64545 both go). Recolouring swaps
  // the stroke value where it stands and leaves currentColor alone. The root rule puts white
  // stroke and fill in front of the other svg attributes.
  const Fall faelle[] = {
      {"FollowUp",
       kopf + QStringLiteral("\n  <g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n    <path d=\"M7.2 "
                             "4.8H16.3L13.8 9.2L16.3 13.5H7.2V19.3\" stroke=\"#2F3B46\" stroke-width=\"0.72\"/>\n    <path "
                             "d=\"M7.2 4.8V19.3\" stroke=\"#D64545\" stroke-width=\"1.02\"/>\n  </g>\n</svg>\n"),
       kopf + QStringLiteral("\n  <g fill=\"none\" stroke=\"#FFFFFF\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n    "
                             "<path d=\"M7.2 4.8H16.3L13.8 9.2L16.3 13.5H7.2V19.3\" stroke-width=\"0.72\"/>\n    <path "
                             "d=\"M7.2 4.8V19.3\" stroke-width=\"1.02\"/>\n  </g>\n</svg>\n"),
       TWhiteRule::wrGroup},
      {"send_thin",
       kopf + QStringLiteral("<path d=\"M3 3L21 12L3 21L6.2 12ZM6.2 12H14.2\" fill=\"none\" stroke=\"#2F3B46\" "
                             "stroke-width=\"0.82\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n"),
       kopf + QStringLiteral("<path d=\"M3 3L21 12L3 21L6.2 12ZM6.2 12H14.2\" fill=\"none\" stroke=\"#FFFFFF\" "
                             "stroke-width=\"0.82\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n"),
       TWhiteRule::wrRecolour},
      {"color_swatch",
       kopf + QStringLiteral("<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" rx=\"3\" fill=\"currentColor\" "
                             "stroke=\"#2F3B46\" stroke-opacity=\"0.45\" stroke-width=\"1\"/></svg>"),
       kopf + QStringLiteral("<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" rx=\"3\" fill=\"currentColor\" "
                             "stroke=\"#FFFFFF\" stroke-opacity=\"0.45\" stroke-width=\"1\"/></svg>"),
       TWhiteRule::wrRecolour},
      {"add",
       kopf + QStringLiteral("<path d=\"M1 1Z\"/></svg>\n"),
       QStringLiteral("<svg stroke=\"#FFFFFF\" fill=\"#FFFFFF\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
                      "xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M1 1Z\"/></svg>\n"),
       TWhiteRule::wrRoot},
  };
  for (const Fall &f : faelle) {
    const TWhiteGlyph w = DeriveWhiteGlyph(QLatin1String(f.Name), f.Farbe);
    EXPECT_EQ(w.Document, f.Weiss) << f.Name;
    EXPECT_EQ(w.Rule, f.Regel) << f.Name;
  }
  // The thin glyph's fit group takes the white stroke when the document ends with a line feed, and
  // keeps the strokes on its paths without one.
  const QString fit = QStringLiteral(
      "<g data-kivmail-glyph-fit=\"large-action\" transform=\"translate(12 14) scale(1.1) translate(-12 -12)\" "
      "fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"M1 1H2\" stroke=\"#2F3B46\" "
      "stroke-width=\"0.74\"/></g></svg>");
  const TWhiteGlyph mitLf = DeriveWhiteGlyph(QStringLiteral("alert_thin"), kopf + fit + QLatin1Char('\n'));
  EXPECT_TRUE(mitLf.Document.startsWith(
      kopf + QStringLiteral("<g data-kivmail-glyph-fit=\"large-action\" transform=\"translate(12 14) scale(1.1) "
                            "translate(-12 -12)\" fill=\"none\" stroke=\"#FFFFFF\" stroke-linecap=\"round\" "
                            "stroke-linejoin=\"round\"><path d=\"M1 1H2\" stroke-width=\"0.74\"/>")));
  // Same text as before apart from the missing line feed; the rule changes from group to
  // recolouring, and the stroke stays on the path in white.
  const TWhiteGlyph ohneLf = DeriveWhiteGlyph(QStringLiteral("accessibility_thin"), kopf + fit);
  EXPECT_EQ(ohneLf.Rule, TWhiteRule::wrRecolour);
  EXPECT_TRUE(ohneLf.Document.contains(QStringLiteral("<path d=\"M1 1H2\" stroke=\"#FFFFFF\"")));
  // The derived name can differ from the one passed in: the white twin of MAIL_ADD is stored as
  // mail_add, in line with the key table of KeysAreExactAndCaseSensitive.
  EXPECT_EQ(DeriveWhiteGlyph(QStringLiteral("MAIL_ADD"), kopf).Name, QStringLiteral("mail_add"));
}

TEST_F(GlyphStore, EveryWhiteTwinIsTheDerivationOfItsColourDocument)
{
  // Indexed by the integer value of the rule, so the values must stay within 0 to 2; a further
  // rule needs a further slot.
  int regeln[3] = {0, 0, 0};
  int gefuellt = 0;
  const QStringList namen = Woerter(QStringLiteral("names.txt"));
  for (const QString &n : namen) {
    const QString farbe = GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + n);
    if (farbe.isEmpty())
      continue;
    // The white document is looked up under w.Name and not n, since the derivation may change the
    // case of the name.
    const TWhiteGlyph w = DeriveWhiteGlyph(n, farbe);
    ++regeln[int(w.Rule)];
    EXPECT_EQ(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsWhite__") + w.Name), w.Document) << n.toStdString();
    EXPECT_FALSE(w.Document.contains(QStringLiteral("#2F3B46"))) << n.toStdString();
    // color_swatch keeps currentColor as its fill in the white twin too, so it is the one
    // exception.
    if (n != QLatin1String("color_swatch"))
      EXPECT_FALSE(w.Document.contains(QStringLiteral("currentColor"))) << n.toStdString();
    // Counts colour documents that name neither a fill nor a stroke anywhere; the white twin gets
    // both from the root rule.
    gefuellt += !farbe.contains(QStringLiteral(" fill=")) && !farbe.contains(QStringLiteral(" stroke="));
  }
  // The root rule takes all 2,812 filled glyphs and the 14 one-line multi-colour glyphs, the group
  // rule the grouped line glyphs that end with a line feed, the plain recolouring the rest.
  EXPECT_EQ(gefuellt, 2812);
  // 2,826 is 2,812 + 14. The three rule counts add up to 3,074, the size of the catalogue, so they
  // hold only if the loop skipped no name for want of a document; drawing, adding or removing a
  // glyph means adjusting them.
  EXPECT_EQ(regeln[int(TWhiteRule::wrRoot)], 2826);
  EXPECT_EQ(regeln[int(TWhiteRule::wrGroup)], 62);
  EXPECT_EQ(regeln[int(TWhiteRule::wrRecolour)], 186);
}
