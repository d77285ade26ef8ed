// The form-control facts read from nodes: input types and kinds, shown texts, select rows and
// labels, and the disabled test with its fieldset and legend rules.
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/uHtmlViewerForms.h"

using namespace kivHtml;

namespace {

// Finds the first element in preorder whose id equals AId and returns nullptr when there is none.
// The !found test keeps the first match even if the walk calls the lambda again after it has
// returned false. The pointer refers to a node of ADoc, so callers must keep the document alive
// while they use it.
const THtmlNode *ById(const THtmlDomDocument &ADoc, const QString &AId)
{
  const THtmlNode *found = nullptr;
  ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnElement && n->Attr(u"id") == AId)
      found = n;
    return !found;
  });
  return found;
}

using K = THtmlViewerFormControlKind;

// Ignores case, so the result does not depend on how the tree stores tag names. ANode is
// dereferenced without a check; the caller tests for an element first.
bool IsElementNamedForTest(const THtmlNode *ANode, const char16_t *AName)
{
  return ANode->TagName.compare(QStringView(AName), Qt::CaseInsensitive) == 0;
}

// Parses each fragment on its own and puts three questions to the element with id x. An unknown
// type falls back by element: datetime on an input gives text, menu on a button gives submit.
TEST(HtmlFormHelpers, InputTypeKindAndDisplayText)
{
  struct TCase {
    const char *Html;
    const char *Type;
    K Kind;
    // The shown text, which is not always the value: a password "abc" appears as three bullets, a
    // hidden input or a checkbox shows nothing, and an empty text field shows its placeholder.
    const char *Text;
  };
  // Neighbouring rows differ in one point. Button captions and the image's alt are trimmed, while
  // the textarea keeps " a " as typed. In the first select the selected option A is disabled, so B
  // is shown; in the second the selected C wins over the blank first option.
  const TCase cases[] = {
      {R"(<input id=x type="TEL ">)", "tel", K::hfckText, ""},
      {R"(<input id=x type=datetime value=v>)", "text", K::hfckText, "v"},
      {R"(<input id=x placeholder=p>)", "text", K::hfckText, "p"},
      {R"(<input id=x type=password value=abc placeholder=p>)", "password", K::hfckPassword, "\u2022\u2022\u2022"},
      {R"(<input id=x type=password placeholder=p>)", "password", K::hfckPassword, "p"},
      {R"(<button id=x> Go </button>)", "submit", K::hfckSubmit, "Go"},
      {R"(<button id=x type=button></button>)", "button", K::hfckButton, ""},
      {R"(<button id=x type=RESET></button>)", "reset", K::hfckReset, "Reset"},
      {R"(<button id=x type=menu>m</button>)", "submit", K::hfckSubmit, "m"},
      {R"(<input id=x type=submit>)", "submit", K::hfckSubmit, "Submit"},
      {R"(<input id=x type=image alt=" Pic ">)", "image", K::hfckImageSubmit, "Pic"},
      {R"(<input id=x type=image>)", "image", K::hfckImageSubmit, "Submit"},
      {R"(<input id=x type=file>)", "file", K::hfckFile, "Choose file"},
      {R"(<input id=x type=hidden value=h>)", "hidden", K::hfckHidden, ""},
      {R"(<input id=x type=checkbox value=c>)", "checkbox", K::hfckCheckbox, ""},
      {R"(<textarea id=x placeholder=p> a </textarea>)", "textarea", K::hfckTextarea, " a "},
      {R"(<textarea id=x placeholder=p></textarea>)", "textarea", K::hfckTextarea, "p"},
      {R"(<select id=x><option selected disabled>A<option>B</select>)", "select", K::hfckSelect, "B"},
      {R"(<select id=x><option> <option selected>C</select>)", "select", K::hfckSelect, "C"},
      {R"(<div id=x>d</div>)", "", K::hfckNone, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    // Held in a variable because n points into this document.
    const auto doc = THtmlDomDocument::Parse(QString::fromUtf8(c.Html));
    const THtmlNode *n = ById(*doc, QStringLiteral("x"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(HtmlFormInputType(n), QString::fromUtf8(c.Type));
    EXPECT_EQ(HtmlFormControlKindOf(n), c.Kind);
    EXPECT_EQ(HtmlFormControlDisplayText(n), QString::fromUtf8(c.Text));
  }
  // A missing node answers as a non-element.
  EXPECT_EQ(HtmlFormControlKindOf(nullptr), K::hfckNone);
  EXPECT_EQ(HtmlFormControlDisplayText(nullptr), QString());
  EXPECT_EQ(HtmlSelectVisibleRows(nullptr), 1);
  EXPECT_FALSE(HtmlFormControlIsDisabled(nullptr));
}

// A button shows its subtree's text; markup can nest buttons (the parser keeps a button inside a
// button), and read whole, the captions of n nested buttons took n squared: 20,000 levels here
// would take minutes. Each caption is read from a bounded part of its subtree.
TEST(HtmlFormHelpers, ButtonCaptionsAreBoundedAndNestedButtonsStayLinear)
{
  const auto caption = [](const QString &AHtml) {
    const auto doc = THtmlDomDocument::Parse(AHtml);
    const THtmlNode *n = ById(*doc, QStringLiteral("x"));
    return n ? HtmlFormControlDisplayText(n) : QStringLiteral("<none>");
  };
  // Text from nested elements is joined in order, the comment adds nothing, and the outer spaces
  // are trimmed.
  EXPECT_EQ(caption(QStringLiteral("<button id=x> Send <b>now</b> <!-- c --></button>")), QStringLiteral("Send now"));
  EXPECT_EQ(caption(QStringLiteral("<button id=x>") + QString(5000, QLatin1Char('a')) + QStringLiteral("</button>")),
            QString(kHtmlButtonCaptionMaxChars, QLatin1Char('a')));
  // Leading white space does not count against the length.
  EXPECT_EQ(caption(QStringLiteral("<button id=x>") + QString(3000, QLatin1Char(' ')) + QStringLiteral("<i>Go</i></button>")),
            QStringLiteral("Go"));

  constexpr int kLevels = 20000;
  QString html;
  // The longest piece, "<button id=b19999>x", has 19 characters, so 30 per level avoids any
  // regrowth.
  html.reserve(kLevels * 30);
  // No button is closed, so each one becomes the parent of the next. Button i has 20000 - i
  // letters below it, about 200 million over all levels if every caption were read whole.
  for (int i = 0; i < kLevels; ++i)
    html += QStringLiteral("<button id=b%1>x").arg(i);
  const auto doc = THtmlDomDocument::Parse(html);
  int buttons = 0;
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement && IsElementNamedForTest(n, u"button")) {
      ++buttons;
      // How many letters come back depends on the bound, so the checks ask only for a caption that
      // is not empty, not too long and made of nothing but x.
      const QString c = HtmlFormControlDisplayText(n);
      EXPECT_FALSE(c.isEmpty());
      EXPECT_LE(c.size(), kHtmlButtonCaptionMaxChars);
      EXPECT_EQ(c.count(QLatin1Char('x')), c.size());
    }
    // Going on after a button is what reaches the ones nested inside it.
    return true;
  });
  // Without this count the loop would also pass if the parser had dropped or merged most of the
  // buttons.
  EXPECT_EQ(buttons, kLevels);
  // The innermost button shows its own text only.
  EXPECT_EQ(HtmlFormControlDisplayText(ById(*doc, QStringLiteral("b%1").arg(kLevels - 1))), QStringLiteral("x"));
}

// Checks how the size attribute turns into visible rows, then which labels a select lists.
TEST(HtmlFormHelpers, SelectRowsListBoxAndLabels)
{
  struct TCase {
    const char *Html;
    int Rows;
    bool ListBox;
  };
  // A size that is zero, negative or no number counts as not given: 4 rows with multiple,
  // otherwise 1. A large one is cut, 5000 to 1000, and spaces around the digits are ignored.
  const TCase cases[] = {
      {R"(<select id=x size=0 multiple></select>)", 4, true},
      {R"(<select id=x size=5000></select>)", 1000, true},
      {R"(<select id=x></select>)", 1, false},
      {R"(<select id=x size=" 3 "></select>)", 3, true},
      {R"(<select id=x size=abc></select>)", 1, false},
      {R"(<select id=x size=-2 multiple></select>)", 4, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    const auto doc = THtmlDomDocument::Parse(QString::fromUtf8(c.Html));
    const THtmlNode *n = ById(*doc, QStringLiteral("x"));
    EXPECT_EQ(HtmlSelectVisibleRows(n), c.Rows);
    EXPECT_EQ(HtmlSelectIsListBox(n), c.ListBox);
  }
  // The group's label takes an entry of its own ahead of its options, and labels are trimmed: ' G
  // ' gives G and " b " gives b. Option c follows the closed group and is listed like the others.
  const auto doc = THtmlDomDocument::Parse(
      QStringLiteral("<select id=x><optgroup label=' G '><option>a<option> b </optgroup><option>c</select>"));
  EXPECT_EQ(HtmlSelectOptionLabels(ById(*doc, QStringLiteral("x"))),
            QStringList({QStringLiteral("G"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// All cases share one document and are looked up by id. Each top-level block is closed before the
// next begins, so a disabled ancestor cannot reach the cases after it.
TEST(HtmlFormHelpers, DisabledByAncestorsFieldsetAndLegend)
{
  const auto doc = THtmlDomDocument::Parse(QStringLiteral(
      "<fieldset disabled><legend><input id=in1st></legend><legend><input id=in2nd></legend>"
      "<input id=plain><fieldset><legend><input id=innerLegend></legend></fieldset></fieldset>"
      "<div disabled><input id=inDiv></div>"
      "<select id=sel disabled><optgroup id=grp><option id=opt>o</optgroup></select>"
      "<select><optgroup disabled><option id=inGroup>g</optgroup><option id=free>f</select>"
      "<fieldset disabled><div><legend><input id=nestedLegend></legend></div></fieldset>"
      "<fieldset disabled><input id=noLegend></fieldset>"
      "<fieldset><legend><input id=enabledSet></legend></fieldset>"
      "<input id=self disabled>"));
  struct TCase {
    const char *Id;
    bool Disabled;
  };
  // For opt and grp the disabled state comes from the select, for inGroup from its optgroup; free
  // sits beside that group and stays enabled.
  const TCase cases[] = {
      {"in1st", false},       // inside the first legend of a disabled fieldset
      {"in2nd", true},        // the second legend does not shield
      {"plain", true},
      {"innerLegend", true},  // an enabled inner fieldset's legend; the outer one still disables
      {"inDiv", false},       // only the listed elements pass disabled on
      {"sel", true},
      {"grp", true},
      {"opt", true},
      {"inGroup", true},
      {"free", false},
      {"nestedLegend", true},  // a legend that is no child of the fieldset shields nothing
      {"noLegend", true},
      {"enabledSet", false},
      {"self", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Id);
    const THtmlNode *n = ById(*doc, QString::fromUtf8(c.Id));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(HtmlFormControlIsDisabled(n), c.Disabled);
  }
}

} // namespace
