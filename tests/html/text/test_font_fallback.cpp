// Family fallback: the three passes, emoji and script families on three machines, unquoting,
// one system lookup per name and the bounded availability cache.
#include <gtest/gtest.h>

#include <thread>

#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextScripts.h"
#include "text_fallback_util.h"

using namespace kivHtml;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TFontMachine;

namespace {

// Checks which single family is chosen for a CSS-like family list and a text, given what a machine
// has installed. Each machine is a list of family names whose lookup function a guard puts in
// place; the resolver and the availability checks then answer from that function and from caches
// behind it. Because this state lies outside the tests, the guard has to be in place before the
// first query. The later tests count lookups to see when the caches answer, and swap machines to
// see that stale answers are dropped.
struct TFallbackCase {
  const char *List;
  const char16_t *Text;
  const char *Expected;
};

// Runs all the cases against one machine, so later cases may be answered from names looked up by
// earlier ones. The machine is declared before the guard and therefore outlives it. A failure
// prints the family list and the text, as the cases have no names.
void FallbackExpectCases(const QStringList &AMachine, std::initializer_list<TFallbackCase> ACases)
{
  TFontMachine machine(AMachine);
  TAvailabilityGuard guard(machine.Function());
  for (const TFallbackCase &c : ACases)
    EXPECT_EQ(ResolveTextFontFamily(QString::fromUtf8(c.List), QString::fromUtf16(c.Text)),
              QString::fromUtf8(c.Expected))
        << c.List << " / " << QString::fromUtf16(c.Text).toStdString();
}

} // namespace

TEST(HtmlFontFallback, WindowsMachine)
{
  // An available name later in the list beats a substitute for an earlier one: "'Roboto', Arial"
  // gives Arial, and only "'Roboto'" alone falls to Segoe UI. A generic name counts at its place
  // in the list, so "sans-serif, Tahoma" stops at Arial. A list without names gives an empty
  // result for Latin text, but Thai text still gets a script family. One emoji is enough to move
  // the whole text to the emoji family.
  FallbackExpectCases(kivTextTest::WindowsFamilies(),
                      {{"Helvetica Neue, sans-serif", u"Hallo", "Arial"},
                       {"sans-serif, Tahoma", u"Hallo", "Arial"},
                       {"'Roboto', Arial", u"Hallo", "Arial"},
                       {"'Roboto'", u"Hallo", "Segoe UI"},
                       {"Foo, \"Bar Baz\"", u"Hallo", "Times New Roman"},
                       {"", u"Hallo", ""},
                       {"", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "Leelawadee UI"},
                       {"Arial", u"Hi \U0001F600", "Segoe UI Emoji"},
                       {"Segoe UI Emoji", u"\U0001F600", "Segoe UI Emoji"},
                       {"Arial", u"\u65E5\u672C\u8A9E", "Yu Gothic UI"},
                       {"Meiryo", u"\u65E5\u672C\u8A9E", "Meiryo"},
                       {"Aptos, sans-serif", u"Hallo", "Arial"},
                       {"Aptos", u"Hallo", "Calibri"},
                       {"system-ui", u"Hallo", "Segoe UI"},
                       {"monospace", u"x", "Consolas"},
                       {"Calibri", u"\u0645\u0631\u062D\u0628\u0627", "Calibri"},
                       {"Arial", u"\u0645\u0631\u062D\u0628\u0627", "Segoe UI"},
                       {" , ,", u"Hallo", ""}});
}

TEST(HtmlFontFallback, BareLinuxMachine)
{
  // The same "'Roboto', Arial" that gives Arial on the Windows machine ends at Times New Roman
  // here, while generic names still map to Arial. A listed family that is kept comes back in the
  // spelling of the list, as "dejavu sans" shows.
  FallbackExpectCases(kivTextTest::BareLinuxFamilies(),
                      {{"Helvetica Neue, sans-serif", u"Hallo", "Arial"},
                       {"'Roboto', Arial", u"Hallo", "Times New Roman"},
                       {"'Roboto'", u"Hallo", "Times New Roman"},
                       {"", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", ""},
                       {"Arial", u"\U0001F600", "Segoe UI Emoji"},
                       {"Arial", u"\u65E5\u672C\u8A9E", "Times New Roman"},
                       {"dejavu sans", u"\u65E5\u672C\u8A9E", "dejavu sans"},
                       {"system-ui", u"Hallo", "Arial"}});
}

TEST(HtmlFontFallback, LinuxWithAliasFamilies)
{
  // Thai and Japanese both end at Segoe UI here, where the Windows machine has a separate family
  // for each.
  FallbackExpectCases(kivTextTest::AliasLinuxFamilies(),
                      {{"Helvetica Neue, sans-serif", u"Hallo", "Arial"},
                       {"'Roboto'", u"Hallo", "Segoe UI"},
                       {"Helvetica", u"Hallo", "Helvetica"},
                       {"", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "Segoe UI"},
                       {"Arial", u"\u65E5\u672C\u8A9E", "Segoe UI"},
                       {"Arial", u"a\u2764\uFE0F", "Segoe UI Emoji"},
                       {"Cambria Math", u"x", "Cambria"}});
}

TEST(HtmlFontFallback, UnquoteAndGenericNames)
{
  // Trimming happens outside and again inside the quotes, so a tab, "' x '" and a newline give
  // "x". Only a matching pair is removed: a lone quote or a mixed pair stays as it is.
  const std::pair<QString, QString> cases[] = {
      {"  'Segoe UI' ", "Segoe UI"}, {"\"Arial\"", "Arial"},   {"'", "'"},
      {"'a\"", "'a\""},              {"\t' x '\n", "x"},       {"''", ""},
      {"Times New Roman", "Times New Roman"}};
  for (const auto &[in, out] : cases)
    EXPECT_EQ(UnquoteFontFamily(in), out) << in.toStdString();
  // With no lookup function, "system-ui" maps to Arial instead of the Segoe UI of the Windows
  // machine, no family counts as registered, and coverage is assumed.
  TAvailabilityGuard guard(nullptr);
  EXPECT_EQ(MapGenericFontFamily("SANS-SERIF"), "Arial");
  EXPECT_EQ(MapGenericFontFamily("serif"), "Times New Roman");
  EXPECT_EQ(MapGenericFontFamily("system-ui"), "Arial");
  EXPECT_EQ(MapGenericFontFamily("ui-monospace"), "");
  EXPECT_EQ(EmojiFallbackFontFamily(), "Segoe UI Emoji");
  EXPECT_EQ(ScriptFallbackFontFamily("latin"), "");
  EXPECT_FALSE(IsRegisteredFontFamily("Arial"));
  EXPECT_TRUE(FontCoversText("Arial", "abc"));
}

TEST(HtmlFontFallback, OneSystemLookupPerNameAndBlankNamesNeverAsked)
{
  TFontMachine machine(kivTextTest::WindowsFamilies());
  TAvailabilityGuard guard(machine.Function());
  EXPECT_TRUE(IsFontFamilyAvailable("Arial"));
  EXPECT_TRUE(IsFontFamilyAvailable(" arial "));
  EXPECT_TRUE(IsFontFamilyAvailable("ARIAL"));
  EXPECT_FALSE(IsFontFamilyAvailable("Helvetica Neue"));
  EXPECT_FALSE(IsFontFamilyAvailable("helvetica neue"));
  // Five questions, two lookups: names are trimmed and compared without case, and a negative
  // answer is remembered just like a positive one.
  EXPECT_EQ(machine.Lookups->load(), 2);
  EXPECT_FALSE(IsFontFamilyAvailable("   "));
  EXPECT_FALSE(IsFontFamilyAvailable(""));
  EXPECT_EQ(machine.Lookups->load(), 2);
  // Blank names are refused before the cache, so they take up no entry. The exact count also
  // relies on the cache being empty when the guard takes over.
  EXPECT_EQ(HtmlFontAvailabilityCacheSize(), 2);
  // Names compare whole: no cut after 31 characters.
  EXPECT_FALSE(IsFontFamilyAvailable("Microsoft YaHei UI and then some more text"));
}

TEST(HtmlFontFallback, AvailabilityCacheKeepsAtMost4096Names)
{
  TFontMachine machine({"Arial"});
  TAvailabilityGuard guard(machine.Function());
  for (int i = 0; i < 5000; ++i)
    EXPECT_FALSE(IsFontFamilyAvailable(QStringLiteral("Mail Font %1").arg(i)));
  // A full cache keeps its early entries and takes no new ones, which is why name 7 below costs no
  // lookup and name 4999 costs one.
  EXPECT_EQ(HtmlFontAvailabilityCacheSize(), KHtmlFontAvailabilityCacheLimit);
  EXPECT_EQ(machine.Lookups->load(), 5000);
  // Stored names answer from the cache; names beyond the limit are asked again, and answered.
  EXPECT_FALSE(IsFontFamilyAvailable("Mail Font 7"));
  EXPECT_EQ(machine.Lookups->load(), 5000);
  EXPECT_FALSE(IsFontFamilyAvailable("Mail Font 4999"));
  EXPECT_EQ(machine.Lookups->load(), 5001);
  // Arial arrives when the cache is full: the answer must still be right, and the size must not
  // grow.
  EXPECT_TRUE(IsFontFamilyAvailable("Arial"));
  EXPECT_EQ(HtmlFontAvailabilityCacheSize(), KHtmlFontAvailabilityCacheLimit);
}

TEST(HtmlFontFallback, FailingLookupCountsAsNotAvailable)
{
  // The exception must not reach the caller. Arial then counts as missing, and the resolver goes
  // on to its last resort.
  TAvailabilityGuard guard([](const QString &) -> bool { throw std::runtime_error("font service gone"); });
  EXPECT_FALSE(IsFontFamilyAvailable("Arial"));
  EXPECT_EQ(ResolveTextFontFamily("Arial", "x"), "Times New Roman");
}

// Each thread keeps its last answers by family list and text; they must never outlive a change of
// the machine or of its script lookup, whichever thread asks.
TEST(HtmlFontFallback, AnswersFollowEveryChangeOfTheMachine)
{
  const QString thai = QString::fromUtf16(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35");
  // Repeating the switch also checks the way back, from the bare machine's answers to those of the
  // Windows machine.
  for (int round = 0; round < 3; ++round) {
    {
      TFontMachine machine(kivTextTest::WindowsFamilies());
      TAvailabilityGuard guard(machine.Function());
      EXPECT_EQ(ResolveTextFontFamily("'Roboto', Arial", "Hallo"), "Arial");
      // Asked twice so that the second call can be served from the thread's remembered answers,
      // which the bare machine must later invalidate.
      EXPECT_EQ(ResolveTextFontFamily("'Roboto', Arial", "Hallo"), "Arial");
      EXPECT_EQ(ResolveTextFontFamily("", thai), "Leelawadee UI");
      // The previous function is kept and put back at the end of the block; otherwise the next
      // round would not get Leelawadee UI again.
      const THtmlScriptFontFunction previous =
          SetHtmlScriptFontFunction([](const QStringList &, const QString &) { return QStringLiteral("Thai Face"); });
      EXPECT_EQ(ResolveTextFontFamily("", thai), "Thai Face");
      // List, text and machine stay the same here, so only the change of the script function can
      // drop the remembered "Thai Face".
      SetHtmlScriptFontFunction([](const QStringList &, const QString &) { return QStringLiteral("Other Face"); });
      EXPECT_EQ(ResolveTextFontFamily("", thai), "Other Face");
      SetHtmlScriptFontFunction(previous);
    }
    TFontMachine bare(kivTextTest::BareLinuxFamilies());
    TAvailabilityGuard guard(bare.Function());
    EXPECT_EQ(ResolveTextFontFamily("'Roboto', Arial", "Hallo"), "Times New Roman");
    QString other;
    // The new thread has no answers of its own yet. Joining at once makes it safe to read the
    // captured local afterwards.
    std::thread([&other] { other = ResolveTextFontFamily("'Roboto', Arial", "Hallo"); }).join();
    EXPECT_EQ(other, "Times New Roman");
  }
}
