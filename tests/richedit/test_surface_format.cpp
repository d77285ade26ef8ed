// The editor surface's formatting and object commands: the CSS texts of character styles, the
// pending style at a caret, the character-style setters with their range and no-change checks,
// clearing formats, sub- and superscript, paragraph and list commands (keeping the scroll
// position), links, images, tables, the rule, and refusals that change nothing. Offscreen,
// against the real viewer and document model; the CSS texts are also read by headless Chromium.
#include "surface_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

#include "common/kivBrowserPeer.h"
#include "html/dom/kivHtml.Dom.h"

using namespace kivSurfaceTest;
using kivHtml::THtmlNode;
using kivHtml::TRectF;
using kivRichEditor::ColorToCss;
using kivRichEditor::FormatCssPx;
using kivRichEditor::QuoteCssFontFamily;
using kivRichEditor::TKivHtmlImageProperties;
using kivRichEditor::TKivHtmlLinkProperties;

namespace {

// Adds nothing to the base fixture. Its own name gives the tests below a separate googletest
// suite; the first test needs no surface and stays a plain TEST.
class TSurfaceFormat : public TSurfaceFixture {};

// The starting document of many tests. "Welt" fills a paragraph of its own, so selecting it covers
// a whole paragraph, while offset 3 in "Tag" is the end of the first one. BodyText reads this
// document as "Guten Tag|Welt|".
const QString KFormatTwoParagraphs = QStringLiteral("<html><body><p>Guten Tag</p><p>Welt</p></body></html>");

// Everything a refused command must leave alone.
struct TSurfaceFormatSnapshot {
  // The exported HTML from the surface. It is held apart from the viewer's HTML below because the
  // two are different texts: the viewer is compared with the model's EditingHtml, not with the
  // export.
  QString Html;
  QString ViewHtml;
  // Only the number of steps is kept, which is enough to catch a refused command that still pushes
  // an entry.
  qsizetype UndoSteps;
  uint64_t Revision;
  THtmlTextSourceRange Selection;
  static TSurfaceFormatSnapshot Of(TKivHtmlEditorSurface &S)
  {
    // Aggregate initialisation fills the members by position, so this list must keep the order in
    // which the fields are declared. The texts and numbers are held by value, so a snapshot stays
    // as it was while the surface goes on changing.
    return {S.EditedHtml(), S.Viewport()->Html(), S.DocumentModel()->UndoStack().size(),
            S.DocumentModel()->Revision(), ViewerSelection(S)};
  }
  // The defaulted comparison goes member by member, so a field added above joins every "nothing
  // changed" check without further work, provided its type can be compared.
  bool operator==(const TSurfaceFormatSnapshot &) const = default;
};

// The texts of the editable text nodes below the AIndex-th element named ATag, joined by "|".
QString FormatTextsUnder(TKivHtmlEditorSurface &S, const QString &ATag, int AIndex = 0)
{
  THtmlNode *e = kivRichEditTest::Element(*S.DocumentModel(), ATag, AIndex);
  // A missing element gives a marker text rather than an empty one, so it can't be mistaken for an
  // element that is there but holds no text.
  if (!e)
    return QStringLiteral("<none>");
  QStringList out;
  // The walk is preorder, so the texts come out in document order. Nodes of white space alone are
  // left out; the others are taken untrimmed.
  kivHtml::ForEachNodePreorder(e, [&](THtmlNode *n) {
    if (n->Kind == kivRichEditTest::THtmlNodeKind::hnText && !n->Text.trimmed().isEmpty())
      out << n->Text;
    return true;
  });
  return out.join(u'|');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CSS texts

TEST(SurfaceFormatCss, FamilySizeAndColourTexts)
{
  // The texts must not follow the user's locale: a German one would write 13,5px.
  const QLocale saved;
  // The default locale is a setting of the whole process. The checks in this test are EXPECT ones,
  // which don't return early, so the restoring call at the end is reached even after a failure and
  // later tests see the old locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The rule behind the rows: outer blanks and tabs are trimmed, the name is put in double quotes,
  // and a quote or backslash inside it gets a backslash in front. The C++ literals add their own
  // escaping on top: the expected text for Back\slash has 13 characters, the two outer quotes and
  // two backslashes included.
  const struct {
    QString Family;
    QString Css;
  } families[] = {
      {QStringLiteral("Arial"), QStringLiteral("\"Arial\"")},
      {QStringLiteral("  Times New Roman \t"), QStringLiteral("\"Times New Roman\"")},
      {QStringLiteral("My \"Quoted\" Font"), QStringLiteral("\"My \\\"Quoted\\\" Font\"")},
      {QStringLiteral("Back\\slash"), QStringLiteral("\"Back\\\\slash\"")},
      // A backslash before a quote: both escaped, the quote not swallowed.
      {QStringLiteral("a\\\"b"), QStringLiteral("\"a\\\\\\\"b\"")},
  };
  for (const auto &c : families)
    EXPECT_EQ(QuoteCssFontFamily(c.Family), c.Css) << c.Family.toStdString();

  // Sizes are written with at most three decimals and without trailing zeros. 12.3456 rounds to
  // 12.346; 11.1f is stored as about 11.1000004, and the rounding turns it back into 11.1.
  const struct {
    float Px;
    const char *Css;
  } sizes[] = {{16, "16px"}, {13.5f, "13.5px"}, {0.5f, "0.5px"}, {12.3456f, "12.346px"}, {512, "512px"}, {11.1f, "11.1px"}};
  for (const auto &c : sizes)
    EXPECT_EQ(FormatCssPx(c.Px), QString::fromLatin1(c.Css)) << c.Px;

  // Colours are 0xAARRGGBB, and the alpha byte picks the form. 255 gives #RRGGBB, 0 gives
  // "transparent" whatever the other bytes say, and anything between gives rgba with alpha divided
  // by 255 to three decimals: 0x80 is 128/255 = 0.502, 0x01 is 0.004, 0xFE is 0.996.
  const struct {
    kivHtml::TAlphaColor Color;
    const char *Css;
  } colours[] = {
      {0x80FF0000u, "rgba(255,0,0,0.502)"},
      {0xFFFF0000u, "#FF0000"},
      {0x00FF0000u, "transparent"},
      {0xFF00A0B0u, "#00A0B0"},  // leading zeros kept, upper-case digits
      {0xFF000000u, "#000000"},
      {0x01102030u, "rgba(16,32,48,0.004)"},
      {0xFE0A0B0Cu, "rgba(10,11,12,0.996)"},
  };
  for (const auto &c : colours)
    EXPECT_EQ(ColorToCss(c.Color), QString::fromLatin1(c.Css)) << std::hex << c.Color;
  QLocale::setDefault(saved);
}

// ---------------------------------------------------------------------------------------------
// Inline formats and character styles at a caret: the pending style

TEST_F(TSurfaceFormat, CaretFormatsArePendingUntilTypedAndCostNoUndoStep)
{
  auto surface = MakeSurface(KFormatTwoParagraphs);
  // Offset 3 lies behind the last letter of "Tag", so this is a caret at the end of the first
  // paragraph and not a range.
  const THtmlTextSourceRange caret = CaretAt(*surface, QStringLiteral("Tag"), 3);
  surface->SetSelectionSourceRange(caret);
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  // Taken after the caret is set, because the selection is part of the snapshot, and before the
  // first format command.
  const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);

  // Bold on, bold on again (nothing to do), bold off: the pending style follows, nothing else.
  bool any = false, all = false;
  EXPECT_TRUE(surface->SetSelectionBold(true));
  // The query fills two flags: whether some of the selection has the format and whether the whole
  // of it has. At a caret there is one answer, so both flags must agree.
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_TRUE(any && all);
  EXPECT_FALSE(surface->SetSelectionBold(true));
  EXPECT_TRUE(surface->SetSelectionBold(false));
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_FALSE(any || all);
  // Italic, size, colour, highlight and family pending together; the queries answer from them.
  EXPECT_TRUE(surface->SetSelectionItalic(true));
  // The size is compared with a tolerance and not by its CSS text: the 20.005 further down differs
  // by 0.005 px and counts as the same size, although FormatCssPx would write the two values
  // differently.
  EXPECT_TRUE(surface->SetSelectionFontSizePx(20));
  EXPECT_TRUE(surface->SetSelectionFontColor(0xFF0000FFu));
  EXPECT_TRUE(surface->SetSelectionHighlightColor(0xFFFFFF00u));
  // The blanks around the name are trimmed before it is stored, so the query gives back "Georgia"
  // and the CSS text quotes just that.
  EXPECT_TRUE(surface->SetSelectionFontFamily(QStringLiteral("  Georgia ")));
  // The same values again at the caret: nothing to change (the family without case).
  EXPECT_FALSE(surface->SetSelectionFontSizePx(20.005f));
  EXPECT_FALSE(surface->SetSelectionFontColor(0xFF0000FFu));
  EXPECT_FALSE(surface->SetSelectionHighlightColor(0xFFFFFF00u));
  EXPECT_FALSE(surface->SetSelectionFontFamily(QStringLiteral("GEORGIA")));
  QString family;
  float size = 0;
  kivHtml::TAlphaColor colour = 0, highlight = 0;
  // Starts as true so that the query has to clear it; a query that left the flag alone would fail
  // the check.
  bool mixed = true;
  ASSERT_TRUE(surface->QuerySelectionFontFamily(family, mixed));
  EXPECT_EQ(family, QStringLiteral("Georgia"));
  EXPECT_FALSE(mixed);
  ASSERT_TRUE(surface->QuerySelectionFontSize(size, mixed));
  EXPECT_FLOAT_EQ(size, 20.0f);
  ASSERT_TRUE(surface->QuerySelectionFontColor(colour, mixed));
  EXPECT_EQ(colour, 0xFF0000FFu);
  ASSERT_TRUE(surface->QuerySelectionHighlightColor(highlight, mixed));
  EXPECT_EQ(highlight, 0xFFFFFF00u);
  // The pending style holds finished CSS texts, with the family quoted, the size with its unit and
  // opaque colours as #RRGGBB. The queries above turn them back into a plain name, a number and a
  // colour value.
  const kivHtml::THtmlEditorCharacterStyle &pending = surface->PendingStyle();
  EXPECT_EQ(pending.FontFamilyCss, QStringLiteral("\"Georgia\""));
  EXPECT_EQ(pending.FontSizeCss, QStringLiteral("20px"));
  EXPECT_EQ(pending.FontColorCss, QStringLiteral("#0000FF"));
  EXPECT_EQ(pending.BackgroundColorCss, QStringLiteral("#FFFF00"));
  // Defined and enabled are separate sets. Bold that was switched on and off again is defined but
  // not enabled, which says "not bold" outright and differs from a format nobody has touched.
  EXPECT_TRUE(kivHtml::HasInlineFormat(pending.DefinedFormats, kivHtml::heifBold));
  EXPECT_FALSE(kivHtml::HasInlineFormat(pending.EnabledFormats, kivHtml::heifBold));

  // Eleven setter calls and their queries have run by now. Document, view, undo stack, revision
  // and selection must still equal the snapshot, since the formats live in the pending style
  // alone.
  EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);
  EXPECT_EQ(changes, 0);

  // The next letter carries all of it, and is not bold (switched off again).
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_X, u'x'));
  EXPECT_EQ(changes, 1);
  // The letter and the formats that came with it make a single undo step, so one undo takes back
  // both.
  EXPECT_EQ(surface->DocumentModel()->UndoStack().size(), 1);
  // Selecting the typed letter makes the queries read the written text. At the caret behind it
  // they could still answer from a pending style and prove nothing about the document.
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("x")));
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifItalic, any, all));
  EXPECT_TRUE(all);
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_FALSE(any);
  ASSERT_TRUE(surface->QuerySelectionFontSize(size, mixed));
  EXPECT_FLOAT_EQ(size, 20.0f);
  ASSERT_TRUE(surface->QuerySelectionFontColor(colour, mixed));
  EXPECT_EQ(colour, 0xFF0000FFu);
  ASSERT_TRUE(surface->QuerySelectionFontFamily(family, mixed));
  EXPECT_EQ(family, QStringLiteral("Georgia"));
}

// A pending style belongs to the caret position where it was set. 30 px and underline are set
// behind "Tag", the caret then moves into "Welt", and the letter typed there must carry neither.
TEST_F(TSurfaceFormat, PendingStyleIsDroppedWhenTheCaretMoves)
{
  auto surface = MakeSurface(KFormatTwoParagraphs);
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Tag"), 3));
  ASSERT_TRUE(surface->SetSelectionFontSizePx(30));
  ASSERT_TRUE(surface->SetSelectionUnderline(true));
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 2));
  // The queries at the new caret drop the stale style and read the laid-out text.
  float size = 0;
  bool mixed = true;
  ASSERT_TRUE(surface->QuerySelectionFontSize(size, mixed));
  // Being under 29 is enough to show that the 30 px are gone, and it keeps the test independent of
  // the exact default font size.
  EXPECT_LT(size, 29.0f);
  EXPECT_TRUE(kivHtml::IsEmptyCharacterStyle(surface->PendingStyle()));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Z, u'z'));
  // Offset 2 in "Welt" lies between "We" and "lt", so the typed z gives "Wezlt".
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Wezlt|"));
  EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("30px")));
  EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("underline")));
}

// ---------------------------------------------------------------------------------------------
// Character styles over a range

TEST_F(TSurfaceFormat, CharacterStyleSettersCheckTheirArgumentsAndSkipWhatIsAlreadySet)
{
  // One row per setter call on the selected word "Welt". A row with Done false must leave no trace
  // at all; a row with Done true must make exactly one change and write its declaration.
  struct TCase {
    const char *Name;
    std::function<bool(TKivHtmlEditorSurface &)> Set;
    bool Done;
    // Null in the refused rows, which leave the loop body before it is read.
    const char *Declaration;  // in the exported HTML when done (attribute quotes decoded)
    // The same value again is no change: the view shows it (it draws at most 144 px, and a
    // family is compared at a caret only).
    bool SameAgainRefused;
  };
  // NaN compares false with everything, so a range check written as "below the least or above the
  // greatest" would let it through. The row with it makes sure the setter refuses it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The size rows probe both ends of the accepted range: 1 and 512 are taken, 0.5 and 600 are
  // refused. 512 can't be recognised as already set, because the size is read from the view, which
  // draws it smaller; a second call would see a difference and apply it again.
  const TCase cases[] = {
      {"size 0.5", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(0.5f); }, false, nullptr, false},
      {"size 600", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(600); }, false, nullptr, false},
      {"size NaN", [nan](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(nan); }, false, nullptr, false},
      {"size 512", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(512); }, true, "font-size:512px",
       false},
      {"size 1", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(1); }, true, "font-size:1px", true},
      {"size 13.5", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(13.5f); }, true,
       "font-size:13.5px", true},
      {"blank family", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontFamily(QStringLiteral(" \t")); },
       false, nullptr, false},
      {"family", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontFamily(QStringLiteral(" Courier New ")); },
       true, "font-family:\"Courier New\"", false},
      {"family with quotes",
       [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontFamily(QStringLiteral("My \"Quoted\" Font")); }, true,
       "font-family:\"My \\\"Quoted\\\" Font\"", false},
      {"colour alpha 128", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0x80FF0000u); }, true,
       "color:rgba(255,0,0,0.502)", true},
      {"colour", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0xFFFF0000u); }, true, "color:#FF0000",
       true},
      // The text is black already.
      {"colour unchanged", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0xFF000000u); }, false,
       nullptr, false},
      {"highlight", [](TKivHtmlEditorSurface &s) { return s.SetSelectionHighlightColor(0xFF00FF00u); }, true,
       "background-color:#00FF00", true},
      // No highlight is transparent black: nothing to change.
      {"highlight none", [](TKivHtmlEditorSurface &s) { return s.SetSelectionHighlightColor(0x00000000u); }, false,
       nullptr, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new surface for each row, so one change and one undo step can be expected without regard
    // to the rows before it.
    auto surface = MakeSurface(KFormatTwoParagraphs);
    surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
    int changes = 0;
    surface->OnChange = [&](QObject *) { ++changes; };
    const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
    // ASSERT rather than EXPECT: if the setter's answer is wrong, the checks below would follow
    // the wrong branch and only add misleading failures.
    ASSERT_EQ(c.Set(*surface), c.Done);
    if (!c.Done) {
      EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);
      EXPECT_EQ(changes, 0);
      continue;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(surface->DocumentModel()->UndoStack().size(), 1);
    // The export writes the style inside a double-quoted attribute, so quotes around a family name
    // come out as &quot;. They are decoded here so that the table can state the declarations as
    // plain CSS.
    QString exported = surface->EditedHtml();
    exported.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    EXPECT_TRUE(exported.contains(QString::fromUtf8(c.Declaration))) << exported.toStdString();
    // After a command the viewer must hold the model's current markup. Selection ranges name nodes
    // by id and are used with both, so a view left behind would point at the wrong text.
    EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
    // The formatted text stays selected.
    EXPECT_EQ(ViewerSelection(*surface), RangeOf(*surface, QStringLiteral("Welt")));
    if (c.SameAgainRefused) {
      // A second snapshot is needed because the first one dates from before the change that was
      // made. Repeating the setter must add neither an undo step nor a notification, so the
      // counter stays at 1.
      const TSurfaceFormatSnapshot after = TSurfaceFormatSnapshot::Of(*surface);
      EXPECT_FALSE(c.Set(*surface));
      EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), after);
      EXPECT_EQ(changes, 1);
    }
  }
}

// The queries over a range report one value plus a flag for mixed text, and the setters decide
// from both whether there is anything to do.
TEST_F(TSurfaceFormat, StyleQueriesReadTheLaidOutRangeAndReportMixedText)
{
  // Two neighbouring runs that differ in colour but share their size, so one selection across both
  // is mixed for one property and uniform for the other.
  auto surface = MakeSurface(QStringLiteral("<html><body><p><span style=\"color:#FF0000;font-size:20px\">Rot</span>"
                                            "<span style=\"color:#0000FF;font-size:20px\">Blau</span></p></body></html>"));
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Rot")));
  kivHtml::TAlphaColor colour = 0;
  bool mixed = true;
  ASSERT_TRUE(surface->QuerySelectionFontColor(colour, mixed));
  EXPECT_EQ(colour, 0xFFFF0000u);
  EXPECT_FALSE(mixed);
  // The red text made red again: nothing to do.
  EXPECT_FALSE(surface->SetSelectionFontColor(0xFFFF0000u));
  // A setter that finds nothing to do must not leave an empty undo step behind.
  EXPECT_FALSE(surface->CanUndo());

  // Across both: mixed colours (so red is applied), one size (so 20 px is not).
  kivHtml::THtmlTextSourceRange both = RangeOf(*surface, QStringLiteral("Rot"));
  const kivHtml::THtmlTextSourceRange blau = RangeOf(*surface, QStringLiteral("Blau"));
  // Only the end is moved. The start stays at the beginning of "Rot", so the range now runs from
  // there to the end of "Blau".
  both.EndNodeId = blau.EndNodeId;
  both.EndTextOffset = blau.EndTextOffset;
  surface->SetSelectionSourceRange(both);
  ASSERT_TRUE(surface->QuerySelectionFontColor(colour, mixed));
  // For mixed text only the flag is checked; the colour that comes with it is not relied on.
  EXPECT_TRUE(mixed);
  float size = 0;
  ASSERT_TRUE(surface->QuerySelectionFontSize(size, mixed));
  EXPECT_FALSE(mixed);
  EXPECT_FLOAT_EQ(size, 20.0f);
  EXPECT_FALSE(surface->SetSelectionFontSizePx(20.0f));
  EXPECT_FALSE(surface->CanUndo());
  EXPECT_TRUE(surface->SetSelectionFontColor(0xFFFF0000u));
  // "Blau" is looked up anew, and its colour shows that the command reached the second run and not
  // just the one that was red before.
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Blau")));
  ASSERT_TRUE(surface->QuerySelectionFontColor(colour, mixed));
  EXPECT_EQ(colour, 0xFFFF0000u);
}

// Formats are piled onto one word, cleared in a single command and brought back by a single undo,
// while the other paragraph stays plain throughout.
TEST_F(TSurfaceFormat, InlineShorthandsFormatARangeAndClearingTakesTheFormatsAway)
{
  auto surface = MakeSurface(KFormatTwoParagraphs);
  const THtmlTextSourceRange welt = RangeOf(*surface, QStringLiteral("Welt"));
  surface->SetSelectionSourceRange(welt);
  using Setter = bool (TKivHtmlEditorSurface::*)(bool);
  // Pairs each setter with the flag under which its result is queried, so the same table serves to
  // apply the formats and later to check that they are gone.
  const struct {
    Setter Set;
    kivHtml::THtmlEditorInlineFormat Format;
  } shorthands[] = {{&TKivHtmlEditorSurface::SetSelectionBold, kivHtml::heifBold},
                    {&TKivHtmlEditorSurface::SetSelectionItalic, kivHtml::heifItalic},
                    {&TKivHtmlEditorSurface::SetSelectionUnderline, kivHtml::heifUnderline},
                    {&TKivHtmlEditorSurface::SetSelectionStrikeThrough, kivHtml::heifStrikeThrough}};
  // The selection is not set again between the rounds. Each command has to leave the word selected
  // for the next one, and the formats add up on it.
  for (const auto &c : shorthands) {
    ASSERT_TRUE(((*surface).*c.Set)(true)) << int(c.Format);
    bool any = false, all = false;
    ASSERT_TRUE(surface->QuerySelectionInlineFormat(c.Format, any, all));
    EXPECT_TRUE(all) << int(c.Format);
    EXPECT_FALSE(((*surface).*c.Set)(true)) << int(c.Format);  // already so
  }
  ASSERT_TRUE(surface->SetSelectionFontColor(0xFFFF0000u));
  ASSERT_TRUE(surface->SetSelectionFontSizePx(30));
  ASSERT_TRUE(surface->SetSelectionHighlightColor(0xFFFFFF00u));
  // Kept as a base value, so the check below needs only that clearing adds exactly one step,
  // however many the commands before it made.
  const qsizetype steps = surface->DocumentModel()->UndoStack().size();

  // At a caret there is nothing to clear.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 1));
  EXPECT_FALSE(surface->ClearSelectionFormatting());
  // The range is looked up again instead of reusing the one from the top: the commands in between
  // have put new elements around the word, and an old range names nodes by id.
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
  ASSERT_TRUE(surface->ClearSelectionFormatting());
  EXPECT_EQ(surface->DocumentModel()->UndoStack().size(), steps + 1);
  // The flags start as true, so a query that didn't write them would be noticed.
  for (const auto &c : shorthands) {
    bool any = true, all = true;
    ASSERT_TRUE(surface->QuerySelectionInlineFormat(c.Format, any, all));
    EXPECT_FALSE(any) << int(c.Format);
  }
  // The character styles go back to what surrounds the text: the innermost element states it,
  // and the spans the earlier commands put around the word lose the same properties.
  const QString cleared = surface->EditedHtml();
  // The match is literal, so the order of the declarations counts as well. The closing quote and
  // bracket directly before "Welt" show that they stand on the innermost element. The family is
  // reset too, although none was set here.
  EXPECT_TRUE(cleared.contains(
      QStringLiteral("font-weight:normal;font-style:normal;text-decoration-line:none;font-family:inherit;"
                     "font-size:inherit;color:inherit;background-color:transparent\">Welt<")))
      << cleared.toStdString();
  // These are the values the commands above wrote. Nothing else in the document uses them, so the
  // whole export can be searched rather than only the surroundings of the word.
  for (const char *gone : {"#FF0000", "30px", "#FFFF00", "bold", "italic", "underline", "line-through"})
    EXPECT_FALSE(cleared.contains(QLatin1String(gone))) << gone << " in " << cleared.toStdString();
  kivHtml::TAlphaColor colour = 0;
  bool mixed = true;
  ASSERT_TRUE(surface->QuerySelectionFontColor(colour, mixed));
  // Opaque black, the text colour of the unformatted document; the highlight further down reads as
  // 0, which is fully transparent.
  EXPECT_EQ(colour, 0xFF000000u);
  float size = 0;
  ASSERT_TRUE(surface->QuerySelectionFontSize(size, mixed));
  EXPECT_LT(size, 29.0f);
  ASSERT_TRUE(surface->QuerySelectionHighlightColor(colour, mixed));
  EXPECT_EQ(colour, 0u);
  // Undone in one step: every format is back.
  ASSERT_TRUE(surface->Undo());
  EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("#FF0000")));
  EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("30px")));
  // "Guten Tag" was never touched.
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Guten")));
  // Again preset to true, so that the false expected for the untouched paragraph must come from
  // the query.
  bool any = true, all = true;
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_FALSE(any);
}

TEST_F(TSurfaceFormat, ClearingPartOfAFormattedRunLeavesTheRestFormatted)
{
  // The cleared word must lose what the elements around it give (an "inherit" inside them would
  // take their colour and size again, and their underline and background show through any inner
  // span); the words beside it keep every format. A link stays a link.
  struct TCase {
    const char *Html;
    const char *Plain;  // the word as it looks without any format
    const char *Above;  // the elements left above the cleared word, innermost last
  };
  // The rows cover three sources of formatting: CSS on a span with b and i inside, the attributes
  // of a font element with u inside, and a link that sits between the coloured span and the s and
  // b elements. In the last row the plain version is a link too, as the cleared word stays one.
  const TCase cases[] = {
      {"<p><span style=\"color:#0000FF;font-size:30px;background-color:#FFFF00\"><b><i>Ein Wort hier</i></b></span></p>",
       "<p>Wort</p>", "span"},
      {"<p><font color=\"#0000FF\" size=\"7\"><u>Ein Wort hier</u></font></p>", "<p>Wort</p>", "span"},
      {"<p><span style=\"color:#0000FF;font-size:30px\"><a href=\"https://x.example/\"><s><b>Ein Wort hier</b></s></a></span></p>",
       "<p><a href=\"https://x.example/\">Wort</a></p>", "span a[href]"},
  };
  // What a reader would see of a word, gathered into one comparable value. Two words look alike
  // when these four members agree, whatever elements produce them.
  struct TLook {
    kivHtml::TAlphaColor Colour = 0, Highlight = 0;
    float Size = 0;
    bool Formatted = false;
    bool operator==(const TLook &) const = default;
  };
  // Selects the word in order to query it, so the selection changes with each call; a caller that
  // wants to run a command must select its word again afterwards. The checks inside are EXPECT
  // ones, since googletest's ASSERT macros need a function that returns void.
  const auto lookOf = [](TKivHtmlEditorSurface &S, const QString &AWord) {
    TLook l;
    EXPECT_TRUE(S.SetSelectionSourceRange(RangeOf(S, AWord)));
    bool mixed = false, any = false, all = false;
    EXPECT_TRUE(S.QuerySelectionFontColor(l.Colour, mixed));
    EXPECT_TRUE(S.QuerySelectionFontSize(l.Size, mixed));
    EXPECT_TRUE(S.QuerySelectionHighlightColor(l.Highlight, mixed));
    // Only the alpha byte is kept. Yellow, 0xFFFFFF00, becomes 0xFF000000, and a transparent
    // colour becomes 0 whatever its other bytes are, so two ways of saying "no highlight" compare
    // as equal.
    l.Highlight &= 0xFF000000u;  // transparent or not
    for (auto f : {kivHtml::heifBold, kivHtml::heifItalic, kivHtml::heifUnderline, kivHtml::heifStrikeThrough}) {
      EXPECT_TRUE(S.QuerySelectionInlineFormat(f, any, all));
      // Collects over the four formats: one of them found anywhere in the word is enough.
      l.Formatted = l.Formatted || any;
    }
    return l;
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    auto surface = MakeSurface(QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    // The expected look is measured on a second surface with unformatted text, not written down as
    // numbers. It therefore follows the viewer's own defaults, including how it draws a link.
    auto plain = MakeSurface(QStringLiteral("<html><body>") + QString::fromUtf8(c.Plain) + QStringLiteral("</body></html>"));
    const TLook ein = lookOf(*surface, QStringLiteral("Ein")), hier = lookOf(*surface, QStringLiteral("hier"));
    const TLook unformatted = lookOf(*plain, QStringLiteral("Wort"));
    // Guards the rest of the test: if the words didn't look formatted beforehand, comparing them
    // after the clearing would show nothing. 25 lies below the size that both the 30 px span and
    // the font element with size 7 give.
    ASSERT_TRUE(ein.Formatted);
    ASSERT_GT(ein.Size, 25.0f);

    // Needed because lookOf has left "hier" selected.
    ASSERT_TRUE(surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Wort"))));
    ASSERT_TRUE(surface->ClearSelectionFormatting());
    EXPECT_TRUE(kivRichEditTest::InvariantHolds(*surface->DocumentModel()));
    const TLook wort = lookOf(*surface, QStringLiteral("Wort"));
    EXPECT_EQ(wort.Colour, unformatted.Colour) << surface->EditedHtml().toStdString();
    EXPECT_FLOAT_EQ(wort.Size, unformatted.Size) << surface->EditedHtml().toStdString();
    EXPECT_EQ(wort.Highlight, unformatted.Highlight);
    EXPECT_EQ(wort.Formatted, unformatted.Formatted) << surface->EditedHtml().toStdString();  // a link underlines
    EXPECT_TRUE(lookOf(*surface, QStringLiteral("Ein")) == ein) << surface->EditedHtml().toStdString();
    EXPECT_TRUE(lookOf(*surface, QStringLiteral("hier")) == hier) << surface->EditedHtml().toStdString();
    QStringList above;
    THtmlNode *word = kivRichEditTest::TextNode(*surface->DocumentModel(), QStringLiteral("Wort"));
    ASSERT_NE(word, nullptr);
    // Climbs from the word to its paragraph, which is not counted. Each name is put in front of
    // the ones before it, so the list reads from the outside in: "span a[href]" is a span with the
    // link inside it.
    for (THtmlNode *a = word->Parent; a && a->TagName.compare(u"p", Qt::CaseInsensitive) != 0; a = a->Parent)
      above.prepend(a->TagName + (a->Attributes.IndexOfName(u"href") >= 0 ? QStringLiteral("[href]") : QString()));
    // An exact match, so a leftover b or u, or one span too many, fails as well as a lost link.
    EXPECT_EQ(above.join(u' ').toStdString(), c.Above) << surface->EditedHtml().toStdString();
    // One step back gives the formats again.
    ASSERT_TRUE(surface->Undo());
    // The three words shared one formatted run at the start, so after the undo "Wort" must look
    // just as "Ein" did.
    EXPECT_TRUE(lookOf(*surface, QStringLiteral("Wort")) == ein);
  }
}

// The selection holds a whole b element, a bare piece of text and a whole i element, each lying in
// the same blue span.
TEST_F(TSurfaceFormat, ClearingSeveralRunsInsideOneFormattedElementSplitsItOnce)
{
  // Three runs of one blue span cleared together: the text before and after stays blue, the
  // cleared runs leave the span (and their own bold and italic), in their order.
  auto surface = MakeSurface(QStringLiteral(
      "<html><body><p><span style=\"color:#0000FF\">aa <b>bb</b> cc <i>dd</i> ee</span></p></body></html>"));
  const THtmlTextSourceRange from = RangeOf(*surface, QStringLiteral("bb"));
  const THtmlTextSourceRange to = RangeOf(*surface, QStringLiteral("dd"));
  // From the start of "bb" to behind the second d of "dd". The text " cc " between the two
  // elements is therefore part of the range.
  ASSERT_TRUE(surface->SetSelectionSourceRange({from.StartNodeId, 0, to.EndNodeId, 2}));
  ASSERT_TRUE(surface->ClearSelectionFormatting());
  EXPECT_TRUE(kivRichEditTest::InvariantHolds(*surface->DocumentModel()));
  // Searches the word's ancestors for the blue style. The node is looked up by its text at each
  // call, because clearing has rebuilt the tree around it.
  const auto inBlue = [&](const QString &AWord) {
    THtmlNode *t = kivRichEditTest::TextNode(*surface->DocumentModel(), AWord);
    for (THtmlNode *a = t ? t->Parent : nullptr; a; a = a->Parent)
      if (a->Attr(u"style").contains(QStringLiteral("#0000FF")))
        return true;
    return false;
  };
  const QString html = surface->EditedHtml();
  for (const char *kept : {"aa", "ee"})
    EXPECT_TRUE(inBlue(QString::fromLatin1(kept))) << kept << ": " << html.toStdString();
  for (const char *cleared : {"bb", "cc", "dd"})
    EXPECT_FALSE(inBlue(QString::fromLatin1(cleared))) << cleared << ": " << html.toStdString();
  // The b and i elements held nothing but cleared text, so neither may be left over, not even
  // empty.
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")) || html.contains(QStringLiteral("<i>"))) << html.toStdString();
  // Two blue spans, one for the text before the cleared part and one for the text after it.
  // Splitting the span again for each of the three runs would leave more pieces.
  EXPECT_EQ(html.count(QStringLiteral("#0000FF")), 2) << html.toStdString();
  // Moving several runs out of their element one after the other could turn their order round; the
  // positions in the export show that it is kept.
  EXPECT_LT(html.indexOf(QStringLiteral("bb")), html.indexOf(QStringLiteral("cc")));
  EXPECT_LT(html.indexOf(QStringLiteral("cc")), html.indexOf(QStringLiteral("dd")));
}

// A new style replaces the old value of the same property where an element lies wholly inside the
// selection, so that no stale declarations pile up around the text.
TEST_F(TSurfaceFormat, StylesOfSpansWhollyInsideTheRangeGiveWayToTheNewOnes)
{
  struct TCase {
    const char *Html;
    const char *Word;
    std::function<bool(TKivHtmlEditorSurface &)> Run;
    const char *After;  // the paragraph's markup afterwards
  };
  // In each row the new value gets a span of its own directly around the text, inside whatever was
  // there. An element that loses its last declaration stays as a bare span, as the last row shows.
  // The colour there has red bits but alpha 0, so it is written as "transparent".
  const TCase cases[] = {
      // A colour on a span around exactly the word: the new colour replaces it there.
      {"<p>A <span style=\"color:#0000FF;font-weight:bold\">Wort</span> B</p>", "Wort",
       [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0xFFFF0000u); },
       "<p>A <span style=\"font-weight:bold\"><span style=\"color:#FF0000\">Wort</span></span> B</p>"},
      // A font element's attribute of the same property goes; its other attributes stay.
      {"<p><font face=\"Arial\" color=\"red\">Wort</font></p>", "Wort",
       [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0xFF00FF00u); },
       "<p><font face=\"Arial\"><span style=\"color:#00FF00\">Wort</span></font></p>"},
      // Only part of the span's text is selected: the span keeps its colour for the rest.
      {"<p><span style=\"color:#0000FF\">Ein Wort</span></p>", "Wort",
       [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0xFFFF0000u); },
       "<p><span style=\"color:#0000FF\">Ein <span style=\"color:#FF0000\">Wort</span></span></p>"},
      // A highlight around the word is taken off by "no highlight".
      {"<p><span style=\"background-color:#FFFF00\">Wort</span></p>", "Wort",
       [](TKivHtmlEditorSurface &s) { return s.SetSelectionHighlightColor(0x00FF0000u); },
       "<p><span><span style=\"background-color:transparent\">Wort</span></span></p>"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    auto surface = MakeSurface(QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    ASSERT_TRUE(surface->SetSelectionSourceRange(RangeOf(*surface, QString::fromUtf8(c.Word))));
    ASSERT_TRUE(c.Run(*surface));
    // The expected markup is matched in full from paragraph tag to paragraph tag, but searched for
    // within the export, which has more around it.
    EXPECT_TRUE(surface->EditedHtml().contains(QString::fromUtf8(c.After))) << surface->EditedHtml().toStdString();
    EXPECT_TRUE(kivRichEditTest::InvariantHolds(*surface->DocumentModel()));
  }
}

// ---------------------------------------------------------------------------------------------
// Sub- and superscript

TEST_F(TSurfaceFormat, WrapTakesSubAndSupOnlyOnARangeAndNestsOnASecondUse)
{
  // Names other than sub and sup are refused, the empty one included, and so is sub at a caret.
  // The last row shows that the name is trimmed and compared without case, and that the element is
  // written in lower case.
  const struct {
    const char *Element;
    bool Caret;
    bool Done;
    const char *Markup;
  } cases[] = {
      {"h1", false, false, nullptr},
      {"blockquote", false, false, nullptr},
      {"script", false, false, nullptr},
      {"", false, false, nullptr},
      {"sub", true, false, nullptr},
      {"sub", false, true, "<sub>Welt</sub>"},
      {" SUP ", false, true, "<sup>Welt</sup>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Element);
    auto surface = MakeSurface(KFormatTwoParagraphs);
    surface->SetSelectionSourceRange(c.Caret ? CaretAt(*surface, QStringLiteral("Welt"), 2)
                                             : RangeOf(*surface, QStringLiteral("Welt")));
    int changes = 0;
    surface->OnChange = [&](QObject *) { ++changes; };
    const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
    ASSERT_EQ(surface->WrapSelectionWithElement(QString::fromUtf8(c.Element)), c.Done);
    if (!c.Done) {
      EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);
      EXPECT_EQ(changes, 0);
      continue;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(surface->EditedHtml().contains(QString::fromUtf8(c.Markup))) << surface->EditedHtml().toStdString();
    // Wrapping adds markup only, so the text of both paragraphs reads as before.
    EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Welt|"));
  }

  // Twice: no unwrapping, the element nests.
  auto surface = MakeSurface(KFormatTwoParagraphs);
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
  ASSERT_TRUE(surface->WrapSelectionWithElement(QStringLiteral("sub")));
  // The word is selected again by its text, because it now sits inside the first sub element.
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
  ASSERT_TRUE(surface->WrapSelectionWithElement(QStringLiteral("sub")));
  EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("<p><sub><sub>Welt</sub></sub></p>")))
      << surface->EditedHtml().toStdString();
  // One undo step for each use; the second is not merged into the first.
  EXPECT_EQ(surface->DocumentModel()->UndoStack().size(), 2);

  // Inside other markup the element goes around the selected text only; what the text sits in
  // is not repeated (no link inside a link, no second colour span).
  const struct {
    // The row with "et" selects the middle of "fett": the text node is split at offsets 1 and 3,
    // which leaves "f" and "t" outside the new element but inside the b.
    const char *Html;
    const char *Word;
    const char *Element;
    const char *Expected;
  } inside[] = {
      {"<p><a href=\"https://example.org\">Link</a></p>", "Link", "sup",
       "<p><a href=\"https://example.org\"><sup>Link</sup></a></p>"},
      {"<p><b>fett</b></p>", "et", "sub", "<p><b>f<sub>et</sub>t</b></p>"},
      {"<p><span style=\"color:#FF0000\"><i>rot</i></span></p>", "rot", "sup",
       "<p><span style=\"color:#FF0000\"><i><sup>rot</sup></i></span></p>"},
      {"<p><b>a<i>b</i>c</b></p>", "a", "sub", "<p><b><sub>a</sub><i>b</i>c</b></p>"},
      // A "<" before a blank is text: selectable, wrapped and written back escaped.
      {"<p>x < y <b>fett</b></p>", "< y", "sup", "<p>x <sup>&lt; y</sup> <b>fett</b></p>"},
  };
  for (const auto &c : inside) {
    SCOPED_TRACE(c.Html);
    auto s = MakeSurface(QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    s->SetSelectionSourceRange(RangeOf(*s, QString::fromUtf8(c.Word)));
    ASSERT_TRUE(s->WrapSelectionWithElement(QString::fromUtf8(c.Element)));
    EXPECT_TRUE(s->EditedHtml().contains(QString::fromUtf8(c.Expected))) << s->EditedHtml().toStdString();
  }
  // Across paragraphs or list items there is no inline text to wrap: refused, nothing changes
  // (wrapped as it was, the blocks tore the document apart and moved text out of its body).
  const struct {
    // The start and end texts lie in different blocks: two paragraphs, two list items, two table
    // cells.
    const char *Html;
    const char *From;
    const char *To;
  } blocks[] = {
      {"<p>Eins</p><p>Zwei</p>", "Eins", "Zwei"},
      {"<ul><li>Eins</li><li>Zwei</li></ul>", "Eins", "Zwei"},
      {"<table><tr><td>Eins</td><td>Zwei</td></tr></table>", "Eins", "Zwei"},
  };
  for (const auto &c : blocks) {
    SCOPED_TRACE(c.Html);
    auto s = MakeSurface(QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    THtmlTextSourceRange range = RangeOf(*s, QString::fromUtf8(c.From));
    const THtmlTextSourceRange to = RangeOf(*s, QString::fromUtf8(c.To));
    range.EndNodeId = to.EndNodeId;
    // Offset 2 ends the range behind "Zw", so the second block is covered only in part.
    range.EndTextOffset = 2;
    // The view must accept the range. Otherwise the refusal below could come from a missing
    // selection and not from the blocks.
    ASSERT_TRUE(s->SetSelectionSourceRange(range));
    const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*s);
    EXPECT_FALSE(s->WrapSelectionWithElement(QStringLiteral("sup")));
    EXPECT_EQ(TSurfaceFormatSnapshot::Of(*s), before);
  }
  // Inside one list item the text is wrapped as in a paragraph.
  {
    auto s = MakeSurface(QStringLiteral("<html><body><ul><li>a<b>b</b></li></ul></body></html>"));
    // The range starts in the bare text of the item and ends inside its b element. It crosses an
    // element but stays within one block, so it may be wrapped, and the b goes into the sup whole.
    THtmlTextSourceRange range = RangeOf(*s, QStringLiteral("a"));
    const THtmlTextSourceRange b = RangeOf(*s, QStringLiteral("b"));
    range.EndNodeId = b.EndNodeId;
    range.EndTextOffset = b.EndTextOffset;
    ASSERT_TRUE(s->SetSelectionSourceRange(range));
    ASSERT_TRUE(s->WrapSelectionWithElement(QStringLiteral("sup")));
    EXPECT_TRUE(s->EditedHtml().contains(QStringLiteral("<li><sup>a<b>b</b></sup>"))) << s->EditedHtml().toStdString();
  }

  // A selection across elements keeps the ones inside it.
  auto across = MakeSurface(QStringLiteral("<html><body><p><b>a<i>b</i>c</b></p></body></html>"));
  THtmlTextSourceRange range = RangeOf(*across, QStringLiteral("a"));
  const THtmlTextSourceRange c = RangeOf(*across, QStringLiteral("c"));
  range.EndNodeId = c.EndNodeId;
  // The range now runs from "a" to "c" and has the whole i element in its middle.
  range.EndTextOffset = c.EndTextOffset;
  across->SetSelectionSourceRange(range);
  ASSERT_TRUE(across->WrapSelectionWithElement(QStringLiteral("sup")));
  EXPECT_TRUE(across->EditedHtml().contains(QStringLiteral("<p><b><sup>a<i>b</i>c</sup>")))
      << across->EditedHtml().toStdString();
  // The outer b is neither split nor repeated: the sup sits inside it.
  EXPECT_EQ(across->EditedHtml().count(QStringLiteral("<b>")), 1);
}

// ---------------------------------------------------------------------------------------------
// Range commands: paragraphs and lists keep the scroll position

TEST_F(TSurfaceFormat, ParagraphAndListCommandsKeepTheViewWhereItWas)
{
  QString body;
  // Eighty lines make the page several times as high as the 300 px view, so the scroll position
  // has room to go wrong.
  for (int i = 1; i <= 80; ++i)
    body += QStringLiteral("<p>Zeile %1</p>").arg(i);
  const QString html = QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>");
  struct TCase {
    const char *Name;
    std::function<bool(TKivHtmlEditorSurface &)> Run;
    // The patterns end in [^>]*>Zeile 40<, which ties the declaration to the tag directly before
    // that line. The same declaration on another paragraph would not match.
    QRegularExpression Expect;  // in the exported HTML afterwards
  };
  // Each row is a command that works on the caret's paragraph. The indent row accepts a left
  // margin or a left padding, and the step row asks only that a line height is written, not which
  // one.
  const TCase cases[] = {
      {"alignment", [](TKivHtmlEditorSurface &s) { return s.SetSelectionParagraphAlignment(kivHtml::hepaCenter); },
       QRegularExpression(QStringLiteral("text-align:\\s*center[^>]*>Zeile 40<"))},
      {"line height", [](TKivHtmlEditorSurface &s) { return s.SetSelectionParagraphLineHeight(1.5f); },
       QRegularExpression(QStringLiteral("line-height:\\s*1.5[^>]*>Zeile 40<"))},
      {"spacing",
       [](TKivHtmlEditorSurface &s) { return s.SetSelectionParagraphSpacing(1.15f, 6, 12); },
       QRegularExpression(QStringLiteral("margin-bottom:\\s*12px[^>]*>Zeile 40<"))},
      {"indent", [](TKivHtmlEditorSurface &s) { return s.AdjustSelectionParagraphIndent(40); },
       QRegularExpression(QStringLiteral("(margin-left|padding-left):\\s*40px[^>]*>Zeile 40<"))},
      {"line height step", [](TKivHtmlEditorSurface &s) { return s.AdjustSelectionParagraphLineHeight(0.5f); },
       QRegularExpression(QStringLiteral("line-height:[^>]*>Zeile 40<"))},
      {"heading", [](TKivHtmlEditorSurface &s) { return s.SetSelectionParagraphStyle(kivHtml::hepsHeading1); },
       QRegularExpression(QStringLiteral("<h1[^>]*>Zeile 40</h1>"))},
      {"quote", [](TKivHtmlEditorSurface &s) { return s.SetSelectionParagraphStyle(kivHtml::hepsQuote); },
       QRegularExpression(QStringLiteral("<blockquote[^>]*>(<p[^>]*>)?Zeile 40<"))},
      {"bullets", [](TKivHtmlEditorSurface &s) { return s.ToggleSelectionBulletList(); },
       QRegularExpression(QStringLiteral("<ul[^>]*><li[^>]*>Zeile 40</li></ul>"))},
      {"numbers", [](TKivHtmlEditorSurface &s) { return s.ToggleSelectionNumberedList(); },
       QRegularExpression(QStringLiteral("<ol[^>]*><li[^>]*>Zeile 40</li></ol>"))},
      {"layout",
       [](TKivHtmlEditorSurface &s) {
         // Starts from a preset and changes one field, and the pattern looks for that field alone,
         // so the test doesn't depend on the preset's other values.
         kivRichEditor::TKivEditorParagraphLayout layout = kivRichEditor::TKivEditorParagraphLayout::Comfortable();
         layout.FirstLineIndent = 24;
         return s.SetSelectionParagraphLayout(layout);
       },
       QRegularExpression(QStringLiteral("text-indent:\\s*24px[^>]*>Zeile 40<"))},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(html, 500, 300);
    // Makes sure the scroll target can be reached: 600 plus a view of 300 is 900, well below 1200.
    ASSERT_GT(surface->Viewport()->ContentHeight(), 1200.0f);
    surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Zeile 40"), 2));
    surface->Viewport()->ScrollTo(0, 600);
    // Lets posted events run first, so the position read next is the settled one.
    QCoreApplication::processEvents();
    // The position is read back rather than taken as 600, because the comparison after the command
    // needs where the view really stands. It may differ from what was asked for.
    const float y = surface->Viewport()->ContentScrollPosition().Y;
    ASSERT_GT(y, 500.0f);
    // A pending style is dropped by these commands, before they run.
    ASSERT_TRUE(surface->SetSelectionBold(true));
    int changes = 0;
    surface->OnChange = [&](QObject *) { ++changes; };
    ASSERT_TRUE(c.Run(*surface));
    // Counted from after the pending bold, so the single notification belongs to the command.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(kivHtml::IsEmptyCharacterStyle(surface->PendingStyle()));
    EXPECT_TRUE(c.Expect.match(surface->EditedHtml()).hasMatch()) << surface->EditedHtml().mid(0, 2000).toStdString();
    EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
    // Half a pixel of play for floating-point layout; a jump to the top or to the caret would be
    // far larger.
    EXPECT_NEAR(surface->Viewport()->ContentScrollPosition().Y, y, 0.5f);
    THtmlTextSourceRange selection;
    ASSERT_TRUE(surface->Viewport()->TryGetSelectionSourceRange(selection));
    // The id comes from the view's selection and is resolved in the model's document. This checks
    // that the caret is still in its paragraph and that both sides agree about the node after the
    // reload.
    EXPECT_EQ(surface->DocumentModel()->Document()->FindNodeById(selection.StartNodeId)->Text,
              QStringLiteral("Zeile 40"));
  }
}

// Follows one selection of two paragraphs through the list commands: numbered, restyled,
// renumbered, turned into bullets and turned back into paragraphs, with a query after each step.
TEST_F(TSurfaceFormat, ListsToggleAndAnswerTheirQueries)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><p>Eins</p><p>Zwei</p><p>Drei</p></body></html>"));
  kivHtml::THtmlTextSourceRange range = RangeOf(*surface, QStringLiteral("Eins"));
  range.EndNodeId = RangeOf(*surface, QStringLiteral("Zwei")).EndNodeId;
  // "Zwei" has four letters, so the range ends behind it and covers the first two paragraphs in
  // full.
  range.EndTextOffset = 4;
  surface->SetSelectionSourceRange(range);

  // Preset to a kind the query must not answer here, so that the result can't be left over from
  // the initial value.
  kivHtml::THtmlEditorListKind kind = kivHtml::helkMixed;
  ASSERT_TRUE(surface->QuerySelectionListKind(kind));
  EXPECT_EQ(kind, kivHtml::helkNone);
  ASSERT_TRUE(surface->ToggleSelectionNumberedList());
  ASSERT_TRUE(surface->QuerySelectionListKind(kind));
  EXPECT_EQ(kind, kivHtml::helkNumbered);
  // Both paragraphs go into one list, not into one list each, and "Drei" outside the selection
  // stays out of it.
  EXPECT_EQ(FormatTextsUnder(*surface, QStringLiteral("ol")), QStringLiteral("Eins|Zwei"));

  ASSERT_TRUE(surface->SetSelectionListStyle(kivHtml::helsUpperRoman));
  kivHtml::THtmlEditorListStyle style = kivHtml::helsMixed;
  ASSERT_TRUE(surface->QuerySelectionListStyle(style));
  EXPECT_EQ(style, kivHtml::helsUpperRoman);
  ASSERT_TRUE(surface->SetSelectionOrderedListStart(5));
  int start = 0;
  bool isExplicit = false, reversed = true;
  ASSERT_TRUE(surface->QuerySelectionOrderedListStart(start, isExplicit, reversed));
  EXPECT_EQ(start, 5);
  // The start counts as explicit because the command wrote it. The flag tells it from a list that
  // merely begins at its default.
  EXPECT_TRUE(isExplicit);
  EXPECT_FALSE(reversed);

  // Numbered to bullets, then bullets off again: paragraphs as before.
  ASSERT_TRUE(surface->ToggleSelectionBulletList());
  ASSERT_TRUE(surface->QuerySelectionListKind(kind));
  EXPECT_EQ(kind, kivHtml::helkBullet);
  ASSERT_TRUE(surface->ToggleSelectionBulletList());
  ASSERT_TRUE(surface->QuerySelectionListKind(kind));
  EXPECT_EQ(kind, kivHtml::helkNone);
  // No list item may be left behind; the text check below shows that the three paragraphs kept
  // their words and order.
  EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("<li")));
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Eins|Zwei|Drei|"));

  // The paragraph style of a heading; the defaults where nothing answers.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Drei"), 1));
  ASSERT_TRUE(surface->SetSelectionParagraphStyle(kivHtml::hepsHeading2));
  kivHtml::THtmlEditorParagraphStyle paragraph = kivHtml::hepsNormal;
  ASSERT_TRUE(surface->QuerySelectionParagraphStyle(paragraph));
  EXPECT_EQ(paragraph, kivHtml::hepsHeading2);
  TKivHtmlEditorSurface empty;
  // The outputs get values other than the defaults, since a failing query must still write them. A
  // caller that ignores the return value then reads "normal paragraph, no list, start 1" and not
  // its old contents.
  paragraph = kivHtml::hepsQuote;
  kind = kivHtml::helkBullet;
  style = kivHtml::helsDisc;
  start = 7;
  isExplicit = reversed = true;
  EXPECT_FALSE(empty.QuerySelectionParagraphStyle(paragraph));
  EXPECT_FALSE(empty.QuerySelectionListKind(kind));
  EXPECT_FALSE(empty.QuerySelectionListStyle(style));
  EXPECT_FALSE(empty.QuerySelectionOrderedListStart(start, isExplicit, reversed));
  EXPECT_EQ(paragraph, kivHtml::hepsNormal);
  EXPECT_EQ(kind, kivHtml::helkNone);
  EXPECT_EQ(style, kivHtml::helsAutomatic);
  EXPECT_EQ(start, 1);
  EXPECT_FALSE(isExplicit || reversed);
}

// ---------------------------------------------------------------------------------------------
// Links

TEST_F(TSurfaceFormat, LinksAreSetQueriedAndRemoved)
{
  auto surface = MakeSurface(KFormatTwoParagraphs);
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
  TKivHtmlLinkProperties link;
  // A leftover value: the failed query must empty the structure rather than leave this text in it.
  link.Href = QStringLiteral("stale");
  EXPECT_FALSE(surface->QuerySelectionLink(link));
  EXPECT_TRUE(link.Href.isEmpty());
  ASSERT_TRUE(surface->CanSetLink());
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  // The address holds an ampersand on purpose. It is written as &amp; in the attribute and must
  // come back from the query as a plain one.
  ASSERT_TRUE(surface->SetSelectionLink(QStringLiteral("https://example.org/a?b=1&c=2"), QStringLiteral("Ziel"), true));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("href=\"https://example.org/a?b=1&amp;c=2\"")))
      << surface->EditedHtml().toStdString();
  // A caret inside the link is enough for the query; the linked text need not be selected.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 2));
  ASSERT_TRUE(surface->QuerySelectionLink(link));
  EXPECT_EQ(link.Href, QStringLiteral("https://example.org/a?b=1&c=2"));
  EXPECT_EQ(link.Title, QStringLiteral("Ziel"));
  EXPECT_TRUE(link.TitleExplicit);

  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
  ASSERT_TRUE(surface->RemoveSelectionLink());
  // The second notification of the test: setting the link was one, removing it is the other.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("<a")));
  EXPECT_FALSE(surface->QuerySelectionLink(link));
  // Only the link element goes; the text it held stays in place.
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Welt|"));
  // Nothing linked any more: removing again is refused and changes nothing.
  const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
  EXPECT_FALSE(surface->RemoveSelectionLink());
  EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);
  EXPECT_EQ(changes, 2);
}

// ---------------------------------------------------------------------------------------------
// Tables and objects: a plain reload

TEST_F(TSurfaceFormat, TableRowsAndColumnsGoBeforeOrAfterTheCaretCell)
{
  // A paragraph outside the table for the refusals, and a two-by-two table whose cells are named
  // by column letter and row number.
  const QString table = QStringLiteral("<html><body><p>Vor</p><table><tr><td>A1</td><td>B1</td></tr>"
                                       "<tr><td>A2</td><td>B2</td></tr></table></body></html>");
  // Rows read top to bottom, each as its cells' texts ("-" for an empty cell).
  auto rows = [](TKivHtmlEditorSurface &s) {
    QStringList out;
    // The loop has no end condition of its own. It stops at the first index for which there is no
    // further row.
    for (int r = 0;; ++r) {
      THtmlNode *tr = kivRichEditTest::Element(*s.DocumentModel(), QStringLiteral("tr"), r);
      if (!tr)
        break;
      QStringList cells;
      for (THtmlNode *td : tr->Children) {
        // Only elements count as cells; text between the tags, such as white space, is passed
        // over.
        if (td->Kind != kivRichEditTest::THtmlNodeKind::hnElement)
          continue;
        QString text;
        kivHtml::ForEachNodePreorder(td, [&](THtmlNode *n) {
          if (n->Kind == kivRichEditTest::THtmlNodeKind::hnText)
            text += n->Text.trimmed();
          return true;
        });
        // A new cell may hold nothing at all or a no-break space as filler. Both read as "-", so
        // the expected rows don't depend on which it is.
        cells << (text.isEmpty() || text == QString(QChar(0xA0)) ? QStringLiteral("-") : text);
      }
      out << cells.join(u',');
    }
    return out.join(u' ');
  };
  struct TCase {
    const char *Name;
    std::function<bool(TKivHtmlEditorSurface &)> Run;
    const char *Rows;
  };
  // The caret stands in B2, the last row and the last column. "Above" and "before" therefore land
  // in the middle of the table and "below" and "after" at its edge, so a swapped direction shows
  // at once.
  const TCase cases[] = {
      {"row above", [](TKivHtmlEditorSurface &s) { return s.InsertTableRow(true); }, "A1,B1 -,- A2,B2"},
      {"row below", [](TKivHtmlEditorSurface &s) { return s.InsertTableRow(false); }, "A1,B1 A2,B2 -,-"},
      {"column before", [](TKivHtmlEditorSurface &s) { return s.InsertTableColumn(true); }, "A1,-,B1 A2,-,B2"},
      {"column after", [](TKivHtmlEditorSurface &s) { return s.InsertTableColumn(false); }, "A1,B1,- A2,B2,-"},
      {"delete row", [](TKivHtmlEditorSurface &s) { return s.DeleteTableRow(); }, "A1,B1"},
      {"delete column", [](TKivHtmlEditorSurface &s) { return s.DeleteTableColumn(); }, "A1 A2"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(table);
    surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("B2"), 1));
    ASSERT_TRUE(surface->CanExecuteTableCommand(kivRichEditor::khtcInsertRowBefore));
    int changes = 0;
    surface->OnChange = [&](QObject *) { ++changes; };
    ASSERT_TRUE(c.Run(*surface));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rows(*surface), QString::fromUtf8(c.Rows));
    EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
    THtmlTextSourceRange selection;
    // The view must still have a selection after the reload, or the next command would have
    // nothing to work on.
    EXPECT_TRUE(surface->Viewport()->TryGetSelectionSourceRange(selection));
  }

  // Two cells of a row merged into one, and split again.
  {
    auto surface = MakeSurface(table);
    // The range starts in the first cell and ends in its neighbour, which is how the cells to
    // merge are chosen.
    THtmlTextSourceRange both = RangeOf(*surface, QStringLiteral("A1"));
    const THtmlTextSourceRange b1 = RangeOf(*surface, QStringLiteral("B1"));
    both.EndNodeId = b1.EndNodeId;
    both.EndTextOffset = b1.EndTextOffset;
    surface->SetSelectionSourceRange(both);
    ASSERT_TRUE(surface->CanExecuteTableCommand(kivRichEditor::khtcMergeCells));
    ASSERT_TRUE(surface->MergeTableCells());
    EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("colspan=\"2\""))) << surface->EditedHtml().toStdString();
    // Four cells less one: the merged cell stands for two.
    EXPECT_EQ(surface->EditedHtml().count(QStringLiteral("<td")), 3);
    // "A1" is still there as text, now in the merged cell, so a caret in it picks the cell to
    // split.
    surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("A1"), 1));
    ASSERT_TRUE(surface->SplitTableCell());
    EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("colspan"))) << surface->EditedHtml().toStdString();
    EXPECT_EQ(surface->EditedHtml().count(QStringLiteral("<td")), 4);
  }

  // Outside a table the commands are refused and change nothing.
  auto surface = MakeSurface(table);
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Vor"), 1));
  EXPECT_FALSE(surface->CanExecuteTableCommand(kivRichEditor::khtcInsertRowBefore));
  EXPECT_FALSE(surface->CanSetSelectedTableColumnWidth());
  // The checks for whether a command can run come first. The commands themselves must then refuse
  // too, and not rely on the caller having asked.
  const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
  EXPECT_FALSE(surface->InsertTableRow(true));
  EXPECT_FALSE(surface->DeleteTableColumn());
  EXPECT_FALSE(surface->SetSelectedTableColumnWidth(120));
  EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);

  // A new 3 x 2 table at the caret; then a column width inside it.
  ASSERT_TRUE(surface->CanInsertTable(3, 2));
  ASSERT_TRUE(surface->InsertTable(3, 2));
  // The 4 cells of the old table plus 3 rows of 2 for the new one.
  EXPECT_EQ(surface->EditedHtml().count(QStringLiteral("<td")), 4 + 6);
  THtmlTextSourceRange selection;
  ASSERT_TRUE(surface->Viewport()->TryGetSelectionSourceRange(selection));
  // The same question was answered with no while the caret stood in "Vor". A yes here shows that
  // the insertion moved the caret into a table.
  ASSERT_TRUE(surface->CanSetSelectedTableColumnWidth());
  // The exported width may be a CSS length or a width attribute, and the check below accepts
  // either form.
  ASSERT_TRUE(surface->SetSelectedTableColumnWidth(120));
  EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("120px")) ||
              surface->EditedHtml().contains(QStringLiteral("width=\"120\"")))
      << surface->EditedHtml().toStdString();
}

// The counterpart to the paragraph and list commands: inserting an object reloads the view and
// lets it follow the caret.
TEST_F(TSurfaceFormat, ObjectCommandsReloadWithoutRestoringTheScrollPosition)
{
  QString body;
  for (int i = 1; i <= 80; ++i)
    body += QStringLiteral("<p>Zeile %1</p>").arg(i);
  auto surface = MakeSurface(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"), 500, 300);
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Zeile 40"), 2));
  surface->Viewport()->ScrollTo(0, 600);
  QCoreApplication::processEvents();
  ASSERT_GT(surface->Viewport()->ContentScrollPosition().Y, 500.0f);
  ASSERT_TRUE(surface->InsertTable(2, 2));
  // Not put back to 600: the new table's caret is brought into view instead.
  const float y = surface->Viewport()->ContentScrollPosition().Y;
  // A change of more than the half pixel that the other test allows as noise, so the view did
  // move.
  EXPECT_GT(std::fabs(y - 600.0f), 0.5f);
  TRectF caret;
  ASSERT_TRUE(surface->Viewport()->TryGetCaretBounds(caret));
  // Caret bounds and scroll position are both in content coordinates. The caret is visible when it
  // lies between the top of the view and the top plus the view's height.
  EXPECT_GE(caret.Top, y);
  EXPECT_LE(caret.Bottom, y + surface->Viewport()->ViewportHeight());
}

TEST_F(TSurfaceFormat, HorizontalRuleAndImagesGoInAtTheCaret)
{
  auto surface = MakeSurface(KFormatTwoParagraphs);
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 4));
  ASSERT_TRUE(surface->InsertHorizontalRule());
  EXPECT_TRUE(surface->EditedHtml().contains(QStringLiteral("<hr")));
  // "Guten Tag|Welt" has 14 characters. What follows is left open, because it depends on what the
  // command puts after the rule.
  EXPECT_EQ(BodyText(*surface).left(14), QStringLiteral("Guten Tag|Welt"));

  // Back to the first paragraph, so the picture and the rule don't share a paragraph.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Tag"), 3));
  ASSERT_TRUE(surface->CanInsertImage());
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  ASSERT_TRUE(surface->InsertImage(RedPixelDataUrl(), QStringLiteral("Rot"), 40, 30));
  EXPECT_EQ(changes, 1);
  THtmlNode *img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  ASSERT_NE(img, nullptr);
  TKivHtmlImageProperties props;
  // A picture is addressed by a range on its own node from offset 0 to 1, since it has no text of
  // its own to count characters in.
  ASSERT_TRUE(surface->DocumentModel()->QueryImage({img->NodeId, 0, img->NodeId, 1}, props));
  EXPECT_EQ(props.AltText, QStringLiteral("Rot"));
  EXPECT_EQ(props.WidthPx, 40);
  EXPECT_EQ(props.HeightPx, 30);
  // The caret sits behind the picture: typing goes after it.
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Q, u'q'));
  const QString exported = surface->EditedHtml();
  EXPECT_LT(exported.indexOf(QStringLiteral("<img")), exported.indexOf(u'q')) << exported.toStdString();
  // Together with the check before it this fixes the order in the export: "Tag", then the picture,
  // then the typed letter.
  EXPECT_GT(exported.indexOf(QStringLiteral("<img")), exported.indexOf(QStringLiteral("Tag")));
}

// Where a picture states no size, the size it has in the layout is reported, which is known only
// once the picture is decoded.
TEST_F(TSurfaceFormat, SelectedImageReportsItsSizeOrItsBoundsAndTakesNewProperties)
{
  const QString pixel = RedPixelDataUrl();
  // The sizes may come from attributes, from the style or from the picture, which is 2 by 2. A
  // stated width of 0 is reported as 1, so the result stays positive.
  const struct {
    const char *Name;
    QString Attributes;
    int Width;
    int Height;
  } cases[] = {
      {"explicit", QStringLiteral("width=\"40\" height=\"30\""), 40, 30},
      {"natural", QString(), 2, 2},
      {"styled", QStringLiteral("style=\"width:25px;height:7px\""), 25, 7},
      {"zero width", QStringLiteral("width=\"0\" height=\"10\""), 1, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(QStringLiteral("<html><body><p>A <img src=\"%1\" alt=\"Logo\" %2> B</p></body></html>")
                                   .arg(pixel, c.Attributes));
    THtmlNode *img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
    ASSERT_NE(img, nullptr);
    TKivHtmlImageProperties props;
    TRectF bounds;
    surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("A"), 1));
    // A caret in the text beside the picture doesn't count as selecting it.
    EXPECT_FALSE(surface->TryGetSelectedImage(props, bounds));
    ASSERT_TRUE(surface->SetSelectionSourceRange({img->NodeId, 0, img->NodeId, 1}));
    // The picture decodes in the background; until then it has a placeholder's size.
    QTest::qWaitFor([&] { return surface->TryGetSelectedImage(props, bounds) && props.WidthPx == c.Width; }, 3000);
    // Asked once more after the wait, whose result isn't looked at: if the time runs out, this
    // line and the size checks report what is wrong.
    ASSERT_TRUE(surface->TryGetSelectedImage(props, bounds));
    EXPECT_EQ(props.AltText, QStringLiteral("Logo"));
    EXPECT_EQ(props.WidthPx, c.Width);
    EXPECT_EQ(props.HeightPx, c.Height);
    // The bounds are those of the laid-out picture, so they must have some width.
    EXPECT_GT(bounds.Right, bounds.Left);
  }

  auto surface = MakeSurface(
      QStringLiteral("<html><body><p>A <img src=\"%1\" alt=\"Logo\" width=\"40\" height=\"30\"> B</p></body></html>")
          .arg(pixel));
  THtmlNode *img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  // Not on a picture: refused, nothing changes.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("B")));
  const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
  EXPECT_FALSE(surface->SetSelectedImageProperties(QStringLiteral("x"), 10, 10, true));
  EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);

  ASSERT_TRUE(surface->SetSelectionSourceRange({img->NodeId, 0, img->NodeId, 1}));
  ASSERT_TRUE(surface->SetSelectedImageProperties(QStringLiteral("Firmenlogo"), 80, 60, true));
  // The pointer is fetched again because the command may rebuild the nodes. The old one must not
  // be used after it.
  img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  TKivHtmlImageProperties props;
  ASSERT_TRUE(surface->DocumentModel()->QueryImage({img->NodeId, 0, img->NodeId, 1}, props));
  EXPECT_EQ(props.AltText, QStringLiteral("Firmenlogo"));
  EXPECT_EQ(props.WidthPx, 80);
  EXPECT_EQ(props.HeightPx, 60);
  // The picture stays selected under the id it has now, so a second change of its properties can
  // follow directly.
  EXPECT_EQ(ViewerSelection(*surface), (THtmlTextSourceRange{img->NodeId, 0, img->NodeId, 1}));
  // Without an explicit size the sizes go and the picture shows at its natural size again.
  ASSERT_TRUE(surface->SetSelectedImageProperties(QStringLiteral("Firmenlogo"), 80, 60, false));
  img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  ASSERT_TRUE(surface->DocumentModel()->QueryImage({img->NodeId, 0, img->NodeId, 1}, props));
  // With the last argument false the 80 and 60 are not written, so neither dimension counts as
  // explicit any more.
  EXPECT_FALSE(props.WidthExplicit || props.HeightExplicit);
  TRectF bounds;
  // Waits until the layout has gone back to the natural width of 2, which needs the decoded
  // picture.
  QTest::qWaitFor([&] { return surface->TryGetSelectedImage(props, bounds) && props.WidthPx == 2; }, 3000);
  ASSERT_TRUE(surface->TryGetSelectedImage(props, bounds));
  EXPECT_EQ(props.WidthPx, 2);
  EXPECT_EQ(props.HeightPx, 2);
}

// Changing how a picture sits in the text keeps the scroll position, unlike inserting an object,
// and keeps the picture selected.
TEST_F(TSurfaceFormat, ImageLayoutIsARangeCommandOnTheSelectedPicture)
{
  QString body = QStringLiteral("<p>Oben</p>");
  for (int i = 1; i <= 60; ++i)
    body += QStringLiteral("<p>Zeile %1</p>").arg(i);
  // The picture comes last, behind 60 lines, so the view can be scrolled well away from the top.
  body += QStringLiteral("<p>Bild <img src=\"%1\" alt=\"Logo\" width=\"40\" height=\"30\"> hier</p>").arg(RedPixelDataUrl());
  auto surface = MakeSurface(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"), 500, 300);
  THtmlNode *img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  ASSERT_NE(img, nullptr);
  // Starts from the defaults for pictures, so the three fields set next are the ones that matter
  // below.
  kivRichEditor::TKivEditorObjectLayout layout = kivRichEditor::TKivEditorObjectLayout::CreateDefault(kivRichEditor::keokImage);
  layout.Anchor = kivRichEditor::keoaParagraph;
  layout.Wrap = kivRichEditor::ketwSquareLeft;
  layout.DistanceRight = 8;
  // Not on a picture: refused.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Oben"), 1));
  const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
  EXPECT_FALSE(surface->SetSelectedImageObjectLayout(layout));
  EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);

  ASSERT_TRUE(surface->SetSelectionSourceRange({img->NodeId, 0, img->NodeId, 1}));
  surface->Viewport()->ScrollTo(0, 700);
  QCoreApplication::processEvents();
  // Read after the events have run and compared later, so the test doesn't assume that exactly 700
  // was reached.
  const float y = surface->Viewport()->ContentScrollPosition().Y;
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  ASSERT_TRUE(surface->SetSelectedImageObjectLayout(layout));
  EXPECT_EQ(changes, 1);
  EXPECT_NEAR(surface->Viewport()->ContentScrollPosition().Y, y, 0.5f);
  img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  TKivHtmlImageProperties props;
  ASSERT_TRUE(surface->DocumentModel()->QueryImage({img->NodeId, 0, img->NodeId, 1}, props));
  // The layout is read back from the document, so these checks cover both writing it into the
  // markup and parsing it again.
  EXPECT_EQ(props.Layout.Wrap, kivRichEditor::ketwSquareLeft);
  EXPECT_EQ(props.Layout.Anchor, kivRichEditor::keoaParagraph);
  EXPECT_FLOAT_EQ(props.Layout.DistanceRight, 8.0f);
  EXPECT_EQ(ViewerSelection(*surface), (THtmlTextSourceRange{img->NodeId, 0, img->NodeId, 1}));
}

TEST_F(TSurfaceFormat, LocalImagesAreRegisteredFromReadableFilesOnly)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // 6 by 4 pixels, unequal sides that also differ from the 2 by 2 test picture, so neither another
  // picture nor swapped dimensions can pass.
  QImage image(6, 4, QImage::Format_ARGB32);
  image.fill(QColor(0, 128, 0));
  const QString file = dir.filePath(QStringLiteral("gruen.png"));
  ASSERT_TRUE(image.save(file));
  auto surface = MakeSurface(KFormatTwoParagraphs);
  // A file URL that names no file: only the registration can give it a picture.
  const QString url = QStringLiteral("file:///kiv-nirgends/gruen.png");
  // A file that can't be read is refused, and the failed attempt doesn't stop the same address
  // from being registered with a good file right after it.
  EXPECT_FALSE(surface->RegisterLocalImage(url, dir.filePath(QStringLiteral("fehlt.png"))));
  ASSERT_TRUE(surface->RegisterLocalImage(url, file));
  // The document shows the file under its URL: a picture without a size takes the file's.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 4));
  // Zero for both dimensions means that no size is stated, so the file's own size decides.
  ASSERT_TRUE(surface->InsertImage(url, QStringLiteral("Grün"), 0, 0));
  THtmlNode *img = kivRichEditTest::Element(*surface->DocumentModel(), QStringLiteral("img"));
  ASSERT_NE(img, nullptr);
  ASSERT_TRUE(surface->SetSelectionSourceRange({img->NodeId, 0, img->NodeId, 1}));
  TKivHtmlImageProperties props;
  TRectF bounds;
  // Asked directly, with no wait, unlike the pictures from data addresses: a registered picture
  // must have its size by now.
  ASSERT_TRUE(surface->TryGetSelectedImage(props, bounds));
  EXPECT_EQ(props.WidthPx, 6);
  EXPECT_EQ(props.HeightPx, 4);
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST_F(TSurfaceFormat, EveryCommandIsRefusedWithoutADocumentOrASelection)
{
  struct TCase {
    const char *Name;
    std::function<bool(TKivHtmlEditorSurface &)> Run;
  };
  // The arguments would do in a proper setting, so a refusal can come only from the missing
  // document or selection. The last three rows are the questions asked beforehand, which must give
  // the same answer as the commands.
  const TCase cases[] = {
      {"bold", [](TKivHtmlEditorSurface &s) { return s.SetSelectionBold(true); }},
      {"family", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontFamily(QStringLiteral("Arial")); }},
      {"size", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontSizePx(14); }},
      {"colour", [](TKivHtmlEditorSurface &s) { return s.SetSelectionFontColor(0xFFFF0000u); }},
      {"highlight", [](TKivHtmlEditorSurface &s) { return s.SetSelectionHighlightColor(0xFFFF0000u); }},
      {"clear", [](TKivHtmlEditorSurface &s) { return s.ClearSelectionFormatting(); }},
      {"sub", [](TKivHtmlEditorSurface &s) { return s.WrapSelectionWithElement(QStringLiteral("sub")); }},
      {"alignment", [](TKivHtmlEditorSurface &s) { return s.SetSelectionParagraphAlignment(kivHtml::hepaRight); }},
      {"list", [](TKivHtmlEditorSurface &s) { return s.ToggleSelectionBulletList(); }},
      {"link", [](TKivHtmlEditorSurface &s) { return s.SetSelectionLink(QStringLiteral("https://a.b"), {}, false); }},
      {"unlink", [](TKivHtmlEditorSurface &s) { return s.RemoveSelectionLink(); }},
      {"image", [](TKivHtmlEditorSurface &s) { return s.InsertImage(RedPixelDataUrl(), {}, 2, 2); }},
      {"image props", [](TKivHtmlEditorSurface &s) { return s.SetSelectedImageProperties({}, 2, 2, true); }},
      {"table", [](TKivHtmlEditorSurface &s) { return s.InsertTable(2, 2); }},
      {"row", [](TKivHtmlEditorSurface &s) { return s.InsertTableRow(true); }},
      {"rule", [](TKivHtmlEditorSurface &s) { return s.InsertHorizontalRule(); }},
      {"can image", [](TKivHtmlEditorSurface &s) { return s.CanInsertImage(); }},
      {"can link", [](TKivHtmlEditorSurface &s) { return s.CanSetLink(); }},
      {"can table", [](TKivHtmlEditorSurface &s) { return s.CanInsertTable(2, 2); }},
  };
  TKivHtmlEditorSurface blank;
  blank.resize(400, 300);
  int changes = 0;
  blank.OnChange = [&](QObject *) { ++changes; };
  for (const TCase &c : cases)
    EXPECT_FALSE(c.Run(blank)) << c.Name;
  // None of the commands may create a document on its own in order to have something to work on.
  EXPECT_FALSE(blank.DocumentModel()->HasDocument());
  EXPECT_TRUE(blank.Viewport()->Html().isEmpty());
  EXPECT_EQ(changes, 0);

  // A document but no selection in the view.
  auto surface = MakeSurface(KFormatTwoParagraphs);
  surface->Viewport()->ClearSelection();
  THtmlTextSourceRange none;
  // Makes sure the second half really tests a view without a selection; otherwise the refusals
  // could have other reasons.
  ASSERT_FALSE(surface->Viewport()->TryGetSelectionSourceRange(none));
  // The counter is shared with the blank surface and must still be 0 at the end, which covers
  // both.
  surface->OnChange = [&](QObject *) { ++changes; };
  const TSurfaceFormatSnapshot before = TSurfaceFormatSnapshot::Of(*surface);
  for (const TCase &c : cases)
    EXPECT_FALSE(c.Run(*surface)) << c.Name;
  EXPECT_EQ(TSurfaceFormatSnapshot::Of(*surface), before);
  EXPECT_EQ(changes, 0);
}

// ---------------------------------------------------------------------------------------------
// Headless Chromium reads the CSS texts the commands write

namespace {

// Two directories fixed at build time are offered, the regular one first and then the fallback.
QString SurfaceFormatPeerNodeDir()
{
  return kivBrowserPeer::ToolsDir(
      {QString::fromUtf8(KIV_RICHEDIT_NODE_DIR), QString::fromUtf8(KIV_RICHEDIT_NODE_DIR_FALLBACK)});
}

// The computed styles of one page, by word, from the program's browser session.
QJsonObject SurfaceFormatPeerStyles(const QString &ANodeDir, const QString &AHtml)
{
  // The page goes to the script as one compact JSON object with the key "html", and the answer is
  // expected as a single line, again JSON.
  const QList<QByteArray> lines = kivBrowserPeer::Session(
      KIV_RICHEDIT_STYLES_SCRIPT, ANodeDir, QJsonDocument(QJsonObject{{"html", AHtml}}).toJson(QJsonDocument::Compact));
  // Not fatal: with no line at all, value(0) gives an empty array, the parsed object is empty, and
  // the style checks of the caller fail on empty texts instead of crashing.
  EXPECT_EQ(lines.size(), 1);
  return QJsonDocument::fromJson(lines.value(0)).object();
}

// "rgb(r, g, b)" or "rgba(r, g, b, a)" as four numbers (alpha 1 when absent).
QList<double> SurfaceFormatPeerColour(const QString &ACss)
{
  QList<double> out;
  // Takes runs of digits and points, so commas, blanks and the function name drop out: "rgba(255,
  // 0, 0, 0.5)" gives 255, 0, 0 and 0.5.
  const QRegularExpression number(QStringLiteral("[0-9.]+"));
  for (auto it = number.globalMatch(ACss); it.hasNext();)
    out << it.next().captured().toDouble();
  // Three numbers are the opaque form, which names no alpha.
  if (out.size() == 3)
    out << 1.0;
  return out;
}

} // namespace

// The other tests read the styles with the program's own viewer. This one asks an independent CSS
// parser whether the written texts mean what was intended.
TEST_F(TSurfaceFormat, PeerChromiumReadsTheWrittenCharacterStyles)
{
  const QString nodeDir = SurfaceFormatPeerNodeDir();
  if (!kivBrowserPeer::Available(nodeDir))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  // One word in a paragraph of its own for each command. The browser's answer is looked up by
  // word, so the words must differ from one another.
  const QStringList words = {QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei"),
                             QStringLiteral("Vier"), QStringLiteral("Fuenf"), QStringLiteral("Sechs"),
                             QStringLiteral("Sieben"), QStringLiteral("Acht")};
  QString body;
  for (const QString &w : words)
    body += QStringLiteral("<p>") + w + QStringLiteral("</p>");
  auto surface = MakeSurface(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));
  const QString quoted = QStringLiteral("My \"Quoted\" Font");
  const QString slashed = QStringLiteral("Back\\slash Sans");
  // Finds the word anew at each call, since every command before it has changed the document.
  auto on = [&](const QString &AWord) { surface->SetSelectionSourceRange(RangeOf(*surface, AWord)); };
  on(QStringLiteral("Eins"));
  ASSERT_TRUE(surface->SetSelectionFontFamily(quoted));
  on(QStringLiteral("Zwei"));
  ASSERT_TRUE(surface->SetSelectionFontFamily(slashed));
  on(QStringLiteral("Drei"));
  ASSERT_TRUE(surface->SetSelectionFontSizePx(13.5f));
  on(QStringLiteral("Vier"));
  ASSERT_TRUE(surface->SetSelectionFontColor(0x80FF0000u));
  on(QStringLiteral("Fuenf"));
  ASSERT_TRUE(surface->SetSelectionHighlightColor(0xFF00A0B0u));
  on(QStringLiteral("Sechs"));
  ASSERT_TRUE(surface->WrapSelectionWithElement(QStringLiteral("sup")));
  on(QStringLiteral("Sieben"));
  ASSERT_TRUE(surface->WrapSelectionWithElement(QStringLiteral("sub")));
  // Selected again between the two uses, so that the second sub goes around the same word.
  on(QStringLiteral("Sieben"));
  ASSERT_TRUE(surface->WrapSelectionWithElement(QStringLiteral("sub")));
  on(QStringLiteral("Acht"));
  ASSERT_TRUE(surface->SetSelectionFontSizePx(512));

  const QJsonObject styles = SurfaceFormatPeerStyles(nodeDir, surface->EditedHtml());
  // A word or property missing from the answer gives an empty text, which fails the comparison it
  // is used in.
  auto style = [&](const char *AWord, const char *AProperty) {
    return styles.value(QLatin1String(AWord)).toObject().value(QLatin1String(AProperty)).toString();
  };
  SCOPED_TRACE(surface->EditedHtml().toStdString());
  // A browser serialises a family string as the quoting routine writes it: the escaped name
  // came through as the name.
  EXPECT_EQ(style("Eins", "fontFamily"), QuoteCssFontFamily(quoted));
  EXPECT_EQ(style("Zwei", "fontFamily"), QuoteCssFontFamily(slashed));
  EXPECT_EQ(style("Drei", "fontSize"), QStringLiteral("13.5px"));
  EXPECT_EQ(style("Acht", "fontSize"), QStringLiteral("512px"));
  const QList<double> red = SurfaceFormatPeerColour(style("Vier", "color"));
  // Fatal on purpose: the lines after it read the fourth number, which must exist.
  ASSERT_EQ(red.size(), 4) << style("Vier", "color").toStdString();
  EXPECT_EQ(red.mid(0, 3), (QList<double>{255, 0, 0}));
  // Alpha 128 is 128/255, about 0.502. The tolerance leaves room for a browser that reports it
  // rounded to 0.5, which is only 0.002 away.
  EXPECT_NEAR(red[3], 128.0 / 255.0, 0.005);
  // 0x00A0B0 in decimal is 0, 160 and 176.
  EXPECT_EQ(style("Fuenf", "backgroundColor"), QStringLiteral("rgb(0, 160, 176)"));
  EXPECT_EQ(style("Sechs", "verticalAlign"), QStringLiteral("super"));
  // The ancestors are listed from the inside out, so the two nested sub elements come before the
  // paragraph.
  EXPECT_EQ(style("Sieben", "ancestors"), QStringLiteral("sub>sub>p"));
  // Untouched text keeps the page's defaults.
  EXPECT_EQ(style("Vier", "backgroundColor"), QStringLiteral("rgba(0, 0, 0, 0)"));
}

// Underline and background are drawn by the element that sets them and show through whatever an
// inner element says. The cleared word must therefore stand outside those elements, and the
// browser's own ancestor list proves it.
TEST_F(TSurfaceFormat, PeerChromiumSeesClearedTextWithoutTheFormatsAroundIt)
{
  const QString nodeDir = SurfaceFormatPeerNodeDir();
  if (!kivBrowserPeer::Available(nodeDir))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  auto surface = MakeSurface(QStringLiteral(
      "<html><body><p><span style=\"color:#0000FF;font-size:30px;background-color:#FFFF00\"><u><b>Ein Wort "
      "hier</b></u></span></p></body></html>"));
  ASSERT_TRUE(surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Wort"))));
  ASSERT_TRUE(surface->ClearSelectionFormatting());
  const QJsonObject styles = SurfaceFormatPeerStyles(nodeDir, surface->EditedHtml());
  // Gives std::string rather than QString, so the expected values can be plain literals and
  // failures print readably.
  auto style = [&](const char *AWord, const char *AProperty) {
    return styles.value(QLatin1String(AWord)).toObject().value(QLatin1String(AProperty)).toString().toStdString();
  };
  SCOPED_TRACE(surface->EditedHtml().toStdString());
  // The browser's defaults for the cleared word; nothing that underlines or highlights above it.
  EXPECT_EQ(style("Wort", "color"), "rgb(0, 0, 0)");
  EXPECT_EQ(style("Wort", "fontSize"), "16px");
  // Only a single span is left above the cleared word; the u and b are gone.
  EXPECT_EQ(style("Wort", "ancestors"), "span>p");
  // The words on both sides keep their colour, their size and the full chain of elements, so the
  // run was split around "Wort" and not rebuilt.
  for (const char *rest : {"Ein", "hier"}) {
    EXPECT_EQ(style(rest, "color"), "rgb(0, 0, 255)") << rest;
    EXPECT_EQ(style(rest, "fontSize"), "30px") << rest;
    EXPECT_EQ(style(rest, "ancestors"), "b>u>span>p") << rest;
  }
}

// A blank typed right after a format was switched off at the caret keeps its place and the
// switch: "ein <b>Techniker</b> kommt" typed key by key with Strg+B on and off around the word.
TEST_F(TSurfaceFormat, BlankAfterSwitchingBoldOffKeepsTheSwitch)
{
  auto surface = MakeSurface(KFormatTwoParagraphs);
  // Behind the last letter of "Welt", so the typed words continue that paragraph.
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 4));
  // Types the text as separate key presses, because the pending style has to survive from one key
  // to the next. Letters share one key code and differ in the character they carry; the blank is
  // sent with its own key.
  const auto tippen = [&](const QString &AText) {
    for (QChar c : AText)
      ASSERT_TRUE(TypeKey(*surface, c == u' ' ? Qt::Key_Space : Qt::Key_A, c.unicode()));
  };
  // Ends with a blank, so bold is switched on directly behind white space.
  tippen(QStringLiteral(" ein "));
  ASSERT_TRUE(surface->SetSelectionBold(true));
  tippen(QStringLiteral("Techniker"));
  // The caret stands at the end of bold text, where typing would go on in bold. The pending "not
  // bold" must hold for the blank that comes first and for the letters after it.
  ASSERT_TRUE(surface->SetSelectionBold(false));
  tippen(QStringLiteral(" kommt"));
  // Taken before the selections below, directly after the typing.
  const QString html = surface->DocumentModel()->EditingHtml();
  SCOPED_TRACE(html.toStdString());
  bool any = false, all = false;
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("kommt")));
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  // Not a single letter of "kommt" may be bold: the switch must not be used up by the blank before
  // it.
  EXPECT_FALSE(any);
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Techniker")));
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  // The whole of "Techniker" must be bold, including its first letter, the one typed right after
  // the blank.
  EXPECT_TRUE(all);
  EXPECT_TRUE(html.contains(QStringLiteral("Techniker")));
  EXPECT_FALSE(html.contains(QStringLiteral("Technikerkommt")));
}
