// The form-control facts read from nodes: input types and kinds, shown texts, select rows and
// labels, and the disabled test with its fieldset and legend rules.
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/uHtmlViewerForms.h"

using namespace kivHtml;

namespace {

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

TEST(HtmlFormHelpers, InputTypeKindAndDisplayText)
{
  struct TCase {
    const char *Html;
    const char *Type;
    K Kind;
    const char *Text;
  };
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

TEST(HtmlFormHelpers, SelectRowsListBoxAndLabels)
{
  struct TCase {
    const char *Html;
    int Rows;
    bool ListBox;
  };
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
  const auto doc = THtmlDomDocument::Parse(
      QStringLiteral("<select id=x><optgroup label=' G '><option>a<option> b </optgroup><option>c</select>"));
  EXPECT_EQ(HtmlSelectOptionLabels(ById(*doc, QStringLiteral("x"))),
            QStringList({QStringLiteral("G"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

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
