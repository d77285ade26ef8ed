// Discovery of a shown document's forms and controls: form owners, kinds and defaults, select
// normalising, hidden inputs added back from the script source, and validity set by start-up
// scripts.
#include <gtest/gtest.h>

#include "form_state_test_util.h"

using namespace kivHtml;
using kivFormStateTest::TFormPage;
using K = THtmlViewerFormControlKind;

namespace {

// The fixture has two forms whose ids differ only in the case of one letter, so a control's owner
// shows whether it came from nesting or from a form attribute. The value, role, maxlength and
// action attributes carry stray blanks to exercise trimming.
TEST(HtmlFormState, FormOwnersKindsAndDefaults)
{
  const TFormPage p(QStringLiteral(
      R"(<form id=Shop action=" /a "><input id=t name=q value=" x "><button id=b1>Go</button>
<button id=b2 type=button>B</button></form>
<form id=shop method=POST><input id=inner></form>
<input id=joins form=SHOP><input id=lost form=nowhere><input id=outside>
<form id=f3><fieldset disabled><input id=dis></fieldset><input id=cb type=checkbox checked>
<input id=cbv type=checkbox value=""><input id=sw type=checkbox role=" Switch "><input id=ro readonly>
<input id=ml minlength=-3 maxlength=" 7 "><textarea id=ta> two
lines </textarea><input id=col type=color value=#ABCDEF></form>)"));
  const uint64_t shop = p.Id("Shop");
  EXPECT_EQ(p.Snap("t").FormNodeId, shop);
  EXPECT_EQ(p.Snap("inner").FormNodeId, p.Id("shop"));
  EXPECT_EQ(p.Snap("joins").FormNodeId, shop);  // the first form with the id in any case
  EXPECT_EQ(p.Snap("lost").FormNodeId, 0u);     // an unknown id never falls back to ancestors
  EXPECT_EQ(p.Snap("outside").FormNodeId, 0u);
  // A button without a type attribute counts as a submit button; b2 opts out with type=button.
  EXPECT_EQ(p.Snap("b1").Kind, K::hfckSubmit);
  EXPECT_EQ(p.Snap("b1").DisplayText, QStringLiteral("Go"));
  EXPECT_EQ(p.Snap("b2").Kind, K::hfckButton);
  EXPECT_EQ(p.Snap("t").Value, QStringLiteral("x"));  // attribute values are trimmed
  // The input has no disabled attribute of its own; the state comes down from the fieldset around
  // it.
  EXPECT_TRUE(p.Snap("dis").Disabled);
  EXPECT_TRUE(p.Snap("cb").Checked);
  // The "on" default depends on the value attribute being absent, not empty: cbv writes value=""
  // and keeps the empty string.
  EXPECT_EQ(p.Snap("cb").Value, QStringLiteral("on"));
  EXPECT_EQ(p.Snap("cbv").Value, QString());
  // The role is matched trimmed and ignoring case, so " Switch " counts. The plain checkbox cb has
  // no role and stays an ordinary one.
  EXPECT_TRUE(p.Snap("sw").Switch);
  EXPECT_FALSE(p.Snap("cb").Switch);
  EXPECT_TRUE(p.Snap("ro").ReadOnly);
  // A negative length is rejected and reads as -1, the same value a control without a limit
  // reports, while " 7 " is trimmed and parsed to 7.
  EXPECT_EQ(p.Snap("ml").MinLength, -1);
  EXPECT_EQ(p.Snap("ml").MaxLength, 7);
  // Textarea content is text, not an attribute, so its outer blanks and its line break survive
  // where the value of t lost its blanks.
  EXPECT_EQ(p.Snap("ta").Value, QStringLiteral(" two\nlines "));
  EXPECT_EQ(p.Snap("col").Value, QStringLiteral("#abcdef"));  // sanitised at discovery
  // Fifteen counts the inputs, buttons and the textarea, from t to col; the three forms and the
  // fieldset are nodes but not controls.
  EXPECT_EQ(p.State.ControlCount(), 15);
  THtmlViewerFormControlSnapshot s;
  // Id 0 means "no node", and a form's id names a real node that is not a control; both lookups
  // must fail rather than return a snapshot.
  EXPECT_FALSE(p.State.TryGetControl(0, s));
  EXPECT_FALSE(p.State.TryGetControl(p.Id("Shop"), s));
}

// A single select ends with at most one selected option. The last enabled option marked selected
// wins; without one the first enabled option is taken; with none enabled nothing is selected.
TEST(HtmlFormState, SelectNormalisingAndActiveOption)
{
  struct TCase {
    const char *Html;
    // Selected option indexes joined by commas; empty means that nothing is selected, which goes
    // with an Active of -1.
    const char *Selected;
    int Active;
    const char *Value;
  };
  // In the first row options 0 and 2 are both marked, and the later one wins, giving "2". In the
  // fourth the disabled optgroup disables option 0, so its selected mark is dropped and option 1
  // takes over; indexes run on across groups. In the fifth both options are disabled, so the value
  // is empty too.
  const TCase cases[] = {
      {"<option selected>a<option>b<option selected>c", "2", 2, "c"},
      {"<option disabled>a<option>b<option>c", "1", 1, "b"},
      {"<option selected disabled>a<option>b", "1", 1, "b"},
      {"<optgroup disabled><option selected>a</optgroup><option>b", "1", 1, "b"},
      {"<option disabled selected>a<option disabled>b", "", -1, ""},
      {"", "", -1, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    const TFormPage p(QStringLiteral("<select id=s>") + QString::fromUtf8(c.Html) + QStringLiteral("</select>"));
    EXPECT_EQ(p.Selected("s"), QString::fromUtf8(c.Selected));
    EXPECT_EQ(p.Snap("s").ActiveOptionIndex, c.Active);
    EXPECT_EQ(p.Snap("s").Value, QString::fromUtf8(c.Value));
  }
  // A multiple select keeps the markup's selection; its active option is the first selected.
  const TFormPage m(QStringLiteral("<select id=s multiple><option>a<option selected>b<option selected>c</select>"));
  EXPECT_EQ(m.Selected("s"), QStringLiteral("1,2"));
  EXPECT_EQ(m.Snap("s").ActiveOptionIndex, 1);
  // Three options but four visible rows: without a size attribute a multiple select shows four,
  // whatever its option count.
  EXPECT_EQ(m.Snap("s").VisibleOptionCount, 4);
  EXPECT_TRUE(m.Snap("s").ListBox);
  // Option values, texts and group labels.
  const TFormPage g(QStringLiteral(
      "<select id=s><optgroup label=' G '><option value=' v '> A </option></optgroup><option>B</select>"));
  const auto opts = g.Snap("s").Options;
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(opts.size(), 2);
  EXPECT_EQ(opts[0].Value, QStringLiteral("v"));
  EXPECT_EQ(opts[0].Text, QStringLiteral("A"));
  EXPECT_EQ(opts[0].GroupLabel, QStringLiteral("G"));
  // Without a value attribute the option's text serves as its value. This option follows the
  // closed optgroup, so it carries no group label.
  EXPECT_EQ(opts[1].Value, QStringLiteral("B"));
  EXPECT_EQ(opts[1].GroupLabel, QString());
}

TEST(HtmlFormState, PlaceholderLabelOption)
{
  // A required one-row select whose selected first option has an empty value and sits directly
  // in the select misses its value; the same option inside an optgroup is an ordinary choice.
  const TFormPage p(QStringLiteral(
      "<select id=direct required><option value=''>Choose<option>A</select>"
      "<select id=grouped required><optgroup label=g><option value=''>Choose<option>A</optgroup></select>"
      "<select id=optional><option value=''>Choose<option>A</select>"));
  // All three selects start on "Choose" with an empty value, so just the required attribute and
  // the option's parent decide the outcome.
  EXPECT_EQ(p.Snap("direct").ValidationMessage, QStringLiteral("Please select an item in the list."));
  EXPECT_TRUE(p.Snap("grouped").Valid);
  EXPECT_TRUE(p.Snap("optional").Valid);
}

// Source forms are paired with shown forms by action and method, trimmed and ignoring case, and
// forms with equal keys pair in document order: the first /s form goes to f1, the second to f2.
// Only named hidden inputs that have a form owner and whose name the shown form lacks are added.
TEST(HtmlFormState, HiddenInputsMergedFromScriptSource)
{
  const QString shown = QStringLiteral(
      R"(<form id=f1 action=/s method=post><input id=a name=a><input type=hidden name=kept value=shown></form>
<form id=f2 action=/s method=post><input id=b name=b></form><form id=f3 action=/other><input id=c></form>)");
  // "late" sits outside its form and reaches it through form=SECOND, ignoring case. "orphan" has
  // no owner, one input has no name and "visible" is a text input, so none of these is carried
  // over.
  const QString source = QStringLiteral(
      R"(<form action=" /S " method=POST><input type=hidden name=kept value=source><input type=hidden name=tok value=1>
<input type=hidden name=tok value=2><input type=hidden value=unnamed></form>
<form id=second action=/s method=post><input type=hidden name=tok value=second></form>
<input type=hidden name=late form=SECOND value=L><input type=hidden name=orphan value=o>
<form action=/other><input type=text name=visible></form><script>var x = 1;</script>)");
  const TFormPage p(shown, false, source);
  // f1: "tok" once (the first value), "kept" stays the shown one; f2 gets the second source form's.
  ASSERT_EQ(p.State.ControlCount(), 4 + 3);
  // Added inputs have no node in the shown document, so they get ids counted up from this base in
  // the order they are added.
  const uint64_t base = THtmlViewerFormState::KSyntheticNodeIdBase;
  struct TExpect {
    uint64_t Id;
    const char *Form;
    const char *Name;
    const char *Value;
  };
  const TExpect expected[] = {{base, "f1", "tok", "1"}, {base + 1, "f2", "tok", "second"},
                              {base + 2, "f2", "late", "L"}};
  for (const TExpect &e : expected) {
    SCOPED_TRACE(e.Name);
    THtmlViewerFormControlSnapshot s;
    // A failed lookup ends the test before the snapshot is read.
    ASSERT_TRUE(p.State.TryGetControl(e.Id, s));
    EXPECT_EQ(s.Kind, K::hfckHidden);
    EXPECT_EQ(s.InputType, QStringLiteral("hidden"));
    EXPECT_EQ(s.FormNodeId, p.Id(e.Form));
    EXPECT_EQ(s.Name, QString::fromUtf8(e.Name));
    EXPECT_EQ(s.Value, QString::fromUtf8(e.Value));
    EXPECT_EQ(s.MaxLength, -1);
  }
  // The same text as source, or no source, adds nothing; nor does a source without forms.
  EXPECT_EQ(TFormPage(shown, false, shown).State.ControlCount(), 4);
  EXPECT_EQ(TFormPage(shown).State.ControlCount(), 4);
  // The source does hold a named hidden input, but without a form there is nothing to pair it
  // with.
  EXPECT_EQ(TFormPage(shown, false, QStringLiteral("<input type=hidden name=x>")).State.ControlCount(), 4);
}

TEST(HtmlFormState, LoadWithoutControlsOrScripts)
{
  THtmlViewerFormState s;
  // Loads one control first, so the zero counts that follow also show that a new load replaces the
  // old controls instead of adding to them.
  s.LoadHtml(QStringLiteral("<form id=f><input id=i></form>"), QString());
  EXPECT_EQ(s.ControlCount(), 1);
  for (const char *html : {"", " \t\r\n ", "<p>no controls <b>here</b></p>", "<form id=f></form>"}) {
    s.LoadHtml(QString::fromUtf8(html), QString());
    EXPECT_EQ(s.ControlCount(), 0) << html;
  }
  // Markup found ignoring case.
  s.LoadHtml(QStringLiteral("<TEXTAREA>x</TEXTAREA>"), QString());
  EXPECT_EQ(s.ControlCount(), 1);
  s.Clear();
  EXPECT_EQ(s.ControlCount(), 0);
}

// The script registers a listener and fires the event itself while the page loads, so the error
// message on a exists only if start-up scripts ran.
TEST(HtmlFormState, StartupScriptValidity)
{
  const QString html = QStringLiteral(R"(<form id=f><input id=a name=a><input id=b name=b></form><script>
var a = document.getElementById('a');
a.addEventListener('ready', function (e) { e.target.setCustomValidity('Nicht erlaubt'); });
a.dispatchEvent(new CustomEvent('ready', { bubbles: true }));
</script>)");
  const TFormPage on(html, true);
  // One dispatchEvent call gives one recorded dispatch; registering the listener adds none.
  EXPECT_EQ(on.State.ScriptStartupDispatchCount(), 1);
  EXPECT_FALSE(on.Snap("a").Valid);
  EXPECT_EQ(on.Snap("a").ValidationMessage, QStringLiteral("Nicht erlaubt"));
  EXPECT_TRUE(on.Snap("b").Valid);
  THtmlViewerDomEventResult r;
  EXPECT_TRUE(on.State.TryGetScriptStartupDispatch(0, r));
  EXPECT_EQ(r.EventType, QStringLiteral("ready"));

  const TFormPage off(html, false);
  EXPECT_EQ(off.State.ScriptStartupDispatchCount(), 0);
  // The result r still holds the dispatch read above, so only the return value says whether there
  // was one.
  EXPECT_FALSE(off.State.TryGetScriptStartupDispatch(0, r));
  EXPECT_TRUE(off.Snap("a").Valid);

  // Switching scripts off drops the runtime's dispatches at once.
  TFormPage later(html, true);
  later.State.SetScriptEventsEnabled(false);
  EXPECT_EQ(later.State.ScriptStartupDispatchCount(), 0);
  // The listener was registered while scripts were on, yet a dispatch now reports false.
  EXPECT_FALSE(later.State.DispatchScriptEvent(QStringLiteral("ready"), later.Id("a"), true, false, r));
}

} // namespace
