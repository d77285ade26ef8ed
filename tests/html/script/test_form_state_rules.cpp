// Constraint validation and submissions of loaded forms: validity flags and messages of typed
// and markup values, the invalid controls of a form, submitters and their overrides, implicit
// submission and novalidate. Fixture forms are our own.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/script/uHtmlViewerFormState.h"

#include "form_test_util.h"

using namespace kivHtml;
using kivFormTest::TLoadedForms;
using F = THtmlViewerFormValidityFlag;

// Each row loads a page of its own and reads one snapshot, so a row can be added or moved without
// changing the result of another.
TEST(FormStateValidity, FlagsAndMessages)
{
  struct TCase {
    const char *Html;     // one control marked data-k=c
    const char16_t *Typed;  // nullptr: the markup value stays
    // The names FlagsText writes, separated by a blank and in its own order: a control with two
    // flags is listed as "missing bad", not "bad missing". Empty stands for a valid control.
    const char *Flags;
    // One message even where several flags are set. A required number field with 12a is both
    // missing and bad, and the text for the missing value wins.
    const char *Message;
  };
  // The step rows turn on the base from which steps are counted. With value=1.5 the text 2.5 is
  // one whole step away and fits; with min=1 it is 1.5 steps away and does not. A range value is
  // clamped but not rounded: 10 with step 3 stays 10 and is reported, as it lies between 9 and 12.
  const TCase cases[] = {
      // step bases
      {"<input type=number data-k=c>", u"1.5", "step", "Please enter a valid value."},
      {"<input type=number step=any data-k=c>", u"1.5", "", ""},
      {"<input type=number step=0.5 data-k=c>", u"1.5", "", ""},
      {"<input type=number value=1.5 data-k=c>", u"2.5", "", ""},
      {"<input type=number min=1 data-k=c>", u"2.5", "step", "Please enter a valid value."},
      {"<input type=number min=1 data-k=c>", u"3", "", ""},
      {"<input type=time data-k=c>", u"10:30", "", ""},
      {"<input type=time data-k=c>", u"10:30:15", "step", "Please enter a valid value."},
      {"<input type=week step=2 data-k=c>", u"1970-W01", "", ""},
      {"<input type=week step=2 data-k=c>", u"1970-W02", "step", "Please enter a valid value."},
      // ranges
      {"<input type=number min=5 max=10 data-k=c>", u"4", "underflow", "Value must be greater than or equal to 5."},
      {"<input type=number min=5 max=10 data-k=c>", u"11", "overflow", "Value must be less than or equal to 10."},
      {"<input type=date min=2024-01-01 data-k=c>", u"2023-12-31", "underflow",
       "Value must be greater than or equal to 2024-01-01."},
      {"<input type=range data-k=c>", nullptr, "", ""},
      {"<input type=range min=10 max=5 data-k=c>", nullptr, "", ""},  // the maximum is the minimum then
      {"<input type=range min=10 max=5 data-k=c>", u"3", "", ""},
      {"<input type=range min=0 max=10 step=3 data-k=c>", u"10", "step", "Please enter a valid value."},
      {"<input type=range max=-5 data-k=c>", nullptr, "", ""},
      // bad input and required
      {"<input type=number data-k=c>", u"12a", "bad", "Please enter a number."},
      {"<input type=number required data-k=c>", u"12a", "missing bad", "Please fill out this field."},
      {"<input type=date data-k=c>", u"2023-02-29", "bad", "Please enter a number."},
      {"<input type=date data-k=c>", u"2024-02-29", "", ""},
      {"<input required data-k=c>", nullptr, "missing", "Please fill out this field."},
      {"<textarea required data-k=c></textarea>", nullptr, "missing", "Please fill out this field."},
      {"<input type=checkbox required data-k=c>", nullptr, "missing", "Please select this option."},
      {"<input type=file required data-k=c>", nullptr, "missing", "Please select a file."},
      {"<select required data-k=c><option value=''>Choose</option><option>A</option></select>", nullptr, "missing",
       "Please select an item in the list."},
      {"<select required data-k=c><optgroup label=g><option value=''>Choose</option></optgroup><option>A</option>"
       "</select>",
       nullptr, "", ""},
      {"<select required size=3 data-k=c><option value=''>Choose</option><option>A</option></select>", nullptr, "",
       ""},
      {"<select required multiple data-k=c><option>A</option></select>", nullptr, "missing",
       "Please select an item in the list."},
      {"<input required disabled data-k=c>", nullptr, "", ""},
      {"<input required readonly data-k=c>", nullptr, "", ""},
      {"<input type=hidden required data-k=c>", nullptr, "", ""},
      {"<input type=range required data-k=c>", nullptr, "", ""},
      // types and patterns
      {"<input type=email data-k=c>", u"a@b", "", ""},
      {"<input type=email data-k=c>", u"a@b..c", "type", "Please enter an email address."},
      {"<input type=email multiple data-k=c>", u"a@b.c, d@e", "", ""},
      {"<input type=url data-k=c>", u"mailto:x@y.z", "", ""},
      {"<input type=url data-k=c>", u"http://", "type", "Please enter a URL."},
      {"<input pattern='[0-9]{3}' data-k=c>", u"12a", "pattern", "Please match the requested format."},
      {"<input pattern='[0-9]{3}' data-k=c>", u"123", "", ""},
      {"<input pattern='[' data-k=c>", u"x", "", ""},
      {"<input pattern='(a+)+$' data-k=c>", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "", ""},
      {"<textarea pattern='x' data-k=c></textarea>", u"y", "", ""},
      // lengths count only once the user has edited
      {"<input maxlength=3 value=abcdef data-k=c>", nullptr, "", ""},
      {"<input maxlength=3 data-k=c>", u"abcd", "", ""},  // typing stops at maxlength
      {"<input minlength=5 data-k=c>", u"abc", "short", "Please lengthen this text to 5 characters or more."},
      {"<input minlength=5 data-k=c>", u"", "", ""},
      {"<textarea minlength=2 data-k=c></textarea>", u"a", "short", "Please lengthen this text to 2 characters or more."},
      // colours
      {"<input type=color value=#A0B1C2 data-k=c>", nullptr, "", ""},
      {"<input type=color value=red data-k=c>", nullptr, "", ""},
  };
  for (const TCase &c : cases) {
    TLoadedForms page(QString::fromLatin1(c.Html));
    const uint64_t id = page.Id("c");
    ASSERT_NE(id, 0u) << c.Html;
    // The pointer decides, not the text: u"" is not null and counts as an edit to an empty value.
    // The minlength row with u"" needs this to show that an edited but empty field is not too
    // short.
    if (c.Typed)
      page.State.SetControlValue(id, QString::fromUtf16(c.Typed));
    THtmlViewerFormControlSnapshot s;
    ASSERT_TRUE(page.State.TryGetControl(id, s)) << c.Html;
    EXPECT_EQ(kivFormTest::FlagsText(s.Validity), QString::fromLatin1(c.Flags)) << c.Html;
    EXPECT_EQ(s.ValidationMessage, QString::fromLatin1(c.Message)) << c.Html;
    EXPECT_EQ(s.Valid, s.Validity.IsEmpty()) << c.Html;
  }
}

TEST(FormStateValidity, MarkupValueOverMaxlengthIsNotTooLong)
{
  // The markup value is not too long while the user has not edited it; an edit cuts it to
  // maxlength, so it stays valid.
  TLoadedForms page("<input maxlength=3 value=abcdef data-k=c>");
  THtmlViewerFormControlSnapshot s;
  ASSERT_TRUE(page.State.TryGetControl(page.Id("c"), s));
  EXPECT_EQ(s.Value, "abcdef");
  EXPECT_TRUE(s.Valid);
  // Removing the last character of abcdef leaves abcde, still two over the limit; the cut to
  // maxlength then gives abc. Without that cut the value would be too long after the edit.
  ASSERT_TRUE(page.State.DeleteLastControlCharacter(page.Id("c")));
  ASSERT_TRUE(page.State.TryGetControl(page.Id("c"), s));
  EXPECT_EQ(s.Value, "abc");
  EXPECT_TRUE(s.Valid);
}

// Checks the value a control reports after loading or typing, where the table above checks its
// flags. Both paths go through sanitising.
TEST(FormStateValidity, SanitisedMarkupAndTypedValues)
{
  struct TCase {
    const char *Html;
    const char16_t *Typed;
    const char16_t *Value;
  };
  // The range rows follow from the default limits 0 and 100: no value gives the middle, 50, and
  // 150 is cut to 100. The typed 12a leaves a number field empty, although the flags table expects
  // bad input for it, so the state has to remember the bad text apart from the value.
  const TCase cases[] = {
      {"<input type=range data-k=c>", nullptr, u"50"},
      {"<input type=range min=10 max=5 data-k=c>", nullptr, u"10"},
      {"<input type=color value=#A0B1C2 data-k=c>", nullptr, u"#a0b1c2"},
      {"<input type=color value=red data-k=c>", nullptr, u"#000000"},
      {"<input type=email multiple value=' a@b.c , d@e ' data-k=c>", nullptr, u"a@b.c,d@e"},
      {"<input type=number value=abc data-k=c>", nullptr, u""},
      {"<input type=date value=2023-02-29 data-k=c>", nullptr, u""},
      {"<input value='a&#10;b' data-k=c>", nullptr, u"ab"},
      {"<input type=range data-k=c>", u"150", u"100"},
      {"<input type=range min=0 max=1 data-k=c>", u"abc", u"0.5"},
      {"<input type=color data-k=c>", u"#ABCDEF", u"#abcdef"},
      {"<input type=number data-k=c>", u"12a", u""},
  };
  for (const TCase &c : cases) {
    TLoadedForms page(QString::fromLatin1(c.Html));
    const uint64_t id = page.Id("c");
    if (c.Typed)
      page.State.SetControlValue(id, QString::fromUtf16(c.Typed));
    THtmlViewerFormControlSnapshot s;
    ASSERT_TRUE(page.State.TryGetControl(id, s)) << c.Html;
    EXPECT_EQ(s.Value, QString::fromUtf16(c.Value)) << c.Html;
  }
}

// The steps share one page and depend on their order: the groups are read unchecked first, then r3
// is checked, and custom validity is set last.
TEST(FormStateValidity, RadioGroupsAndInvalidControlsOfAForm)
{
  // Membership goes by form owner and by name without regard to case. r1, r2 (name G) and r3 form
  // one group. r4 stands inside f in the markup, but form=other hands it to f2, and lone has no
  // form at all.
  TLoadedForms page(R"(<form data-k=f>
<input type=radio name=g value=1 required data-k=r1><input type=radio name=G value=2 data-k=r2>
<input type=radio name=g value=3 data-k=r3>
<input required data-k=t><input type=radio name=g form=other data-k=r4>
</form><form id=other data-k=f2><input data-k=u></form>
<input type=radio name=g required data-k=lone>)");
  // None checked: every member of the group is value-missing, the member without required too.
  for (const char *m : {"r1", "r2", "r3"}) {
    THtmlViewerFormControlSnapshot s;
    ASSERT_TRUE(page.State.TryGetControl(page.Id(m), s));
    EXPECT_EQ(kivFormTest::FlagsText(s.Validity), "missing") << m;
  }
  // The radio of another form owner and the one without an owner are groups of their own.
  THtmlViewerFormControlSnapshot s;
  ASSERT_TRUE(page.State.TryGetControl(page.Id("r4"), s));
  EXPECT_TRUE(s.Valid);
  ASSERT_TRUE(page.State.TryGetControl(page.Id("lone"), s));
  EXPECT_EQ(s.ValidationMessage, "Please select this option.");

  QStringList invalid;
  for (const auto &snap : page.State.GetInvalidControls(page.Id("f")))
    invalid << page.Mark(snap.NodeId);
  EXPECT_EQ(invalid.join(','), "r1,r2,r3,t");
  // The id may be that of a control: the search then runs over the form that owns it. Asked with t
  // it answers r1, the first invalid control of f, and not t itself.
  ASSERT_TRUE(page.State.TryGetFirstInvalidControl(page.Id("t"), s));
  EXPECT_EQ(page.Mark(s.NodeId), "r1");

  // A member without required is checked: the whole group is valid.
  THtmlViewerFormActivation activation;
  // Activating a radio checks it. r3 carries no required, yet it satisfies the demand r1 makes of
  // the group.
  ASSERT_TRUE(page.State.ActivateControl(page.Id("r3"), activation));
  // The list still holds the marks from before; without clearing, they would stay in front of the
  // new result.
  invalid.clear();
  for (const auto &snap : page.State.GetInvalidControls(page.Id("f")))
    invalid << page.Mark(snap.NodeId);
  EXPECT_EQ(invalid.join(','), "t");

  // A valid form, an unknown id and a control without a form.
  EXPECT_TRUE(page.State.GetInvalidControls(page.Id("f2")).isEmpty());
  EXPECT_FALSE(page.State.TryGetFirstInvalidControl(page.Id("f2"), s));
  // s still held r1 from the earlier call, so a zero id proves that a failing search clears the
  // result rather than leaving an old control in it.
  EXPECT_EQ(s.NodeId, 0u);
  EXPECT_TRUE(page.State.GetInvalidControls(987654321).isEmpty());
  EXPECT_FALSE(page.State.TryGetFirstInvalidControl(page.Id("lone"), s));

  // Custom validity comes first and is kept by reset.
  ASSERT_TRUE(page.State.SetCustomValidity(page.Id("u"), "Nope"));
  ASSERT_TRUE(page.State.TryGetControl(page.Id("u"), s));
  EXPECT_EQ(kivFormTest::FlagsText(s.Validity), "custom");
  EXPECT_EQ(s.ValidationMessage, "Nope");
}

TEST(FormStateSubmission, ActionMethodEncodingAndSubmitters)
{
  // The form has neither action nor method, so both have to come from defaults or from the
  // submitter. The blank in q tells the encodings apart: a+b in a query, a b in text/plain.
  TLoadedForms page(R"(<form data-k=f target=_blank>
<input name=q value="a b">
<input type=submit name=go value=Go data-k=go>
<input type=submit value=NoName data-k=noname>
<button name=post formmethod=POST formenctype=multipart/form-data formaction=" /up " formtarget=""
 data-k=post>Send</button>
<input type=image name=img formmethod=post formenctype=text/plain data-k=img>
<button type=button name=bt value=b data-k=bt>B</button>
</form>)");
  const QString url = "https://mail.example/view";
  // One object takes all results in turn, so each successful call has to overwrite what the
  // previous one left.
  THtmlViewerFormSubmission sub;
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("go"), url, sub));
  EXPECT_EQ(sub.FormNodeId, page.Id("f"));
  EXPECT_EQ(sub.SubmitterNodeId, page.Id("go"));
  // Without an action the address passed in is used.
  EXPECT_EQ(sub.Action, url);
  EXPECT_EQ(sub.Method, THtmlViewerFormMethod::hfmGet);
  EXPECT_EQ(sub.Target, "_blank");
  EXPECT_EQ(sub.QueryString, "q=a+b&go=Go");
  EXPECT_TRUE(sub.Body.isEmpty());

  // noname is the submitter but has no name, so its value does not appear.
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("noname"), url, sub));
  EXPECT_EQ(sub.QueryString, "q=a+b");

  // The overrides of the button hold for that button only, even when empty.
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("post"), url, sub));
  // Trimmed, but not resolved against the address passed in.
  EXPECT_EQ(sub.Action, "/up");
  EXPECT_EQ(sub.Method, THtmlViewerFormMethod::hfmPost);
  EXPECT_EQ(sub.Encoding, THtmlViewerFormEncoding::hfeMultipart);
  EXPECT_EQ(sub.Target, "");
  EXPECT_TRUE(sub.QueryString.isEmpty());
  EXPECT_TRUE(sub.ContentType.startsWith("multipart/form-data; boundary=----kivHtmlViewerForm"));
  // The button has no value attribute: after the header and the empty line comes an empty value,
  // then the line end of the part.
  EXPECT_TRUE(sub.Body.contains("name=\"post\"\r\n\r\n\r\n"));

  // The last two arguments are the click position. The negative x is sent as 0.
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("img"), url, sub, -3, 7));
  EXPECT_EQ(sub.ContentType, "text/plain");
  EXPECT_EQ(sub.Body, "q=a b\r\nimg.x=0\r\nimg.y=7\r\n");

  // A plain button or the form itself submits without a submitter.
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("bt"), url, sub));
  // The call before this one had img as submitter; a plain button has to reset the id to 0 and
  // adds no bt=b.
  EXPECT_EQ(sub.SubmitterNodeId, 0u);
  EXPECT_EQ(sub.QueryString, "q=a+b");
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("f"), url, sub));
  EXPECT_EQ(sub.QueryString, "q=a+b");

  // No form: false and the submission stays cleared.
  sub.Action = "stale";
  EXPECT_FALSE(page.State.BuildSubmission(123456789, url, sub));
  EXPECT_TRUE(sub.Action.isEmpty());
}

TEST(FormStateSubmission, ValidationBlocksUnlessSwitchedOff)
{
  TLoadedForms page(R"(<form data-k=f action=/a method=dialog><input name=n required data-k=n>
<input type=submit data-k=s><input type=submit formnovalidate data-k=nv></form>
<form novalidate action=/b data-k=f2><input name=m required><input type=submit data-k=s2></form>
<input name=outside data-k=o>)");
  THtmlViewerFormSubmission sub;
  EXPECT_FALSE(page.State.BuildSubmission(page.Id("s"), "u", sub));
  EXPECT_EQ(sub.FormNodeId, 0u);
  // n is still empty; formnovalidate on this button alone lets the form through.
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("nv"), "u", sub));
  EXPECT_EQ(sub.Method, THtmlViewerFormMethod::hfmDialog);
  // The single entry is n with an empty value, as the button has no name. Method dialog keeps the
  // entry list but encodes it neither as a query nor as a body.
  ASSERT_EQ(sub.Entries.size(), 1);
  EXPECT_TRUE(sub.QueryString.isEmpty());
  EXPECT_TRUE(sub.Body.isEmpty());
  ASSERT_TRUE(page.State.BuildSubmission(page.Id("s2"), "u", sub));
  EXPECT_EQ(sub.QueryString, "m=");
  EXPECT_EQ(sub.Action, "/b");
  ASSERT_TRUE(page.State.SetControlValue(page.Id("n"), "x"));
  // The button that was refused at first passes now, so the block came from n alone.
  EXPECT_TRUE(page.State.BuildSubmission(page.Id("s"), "u", sub));
  EXPECT_FALSE(page.State.BuildSubmission(page.Id("o"), "u", sub));  // no form owner
}

TEST(FormStateSubmission, ImplicitSubmission)
{
  struct TCase {
    const char *Html;
    bool Submits;
    // Empty as well where nothing is submitted, since a refused call leaves the submission
    // cleared.
    const char *Query;
  };
  // A lone text field submits without a button; a second one stops that, while a checkbox does not
  // count. With buttons, the first submit button acts as the submitter, and if it is disabled the
  // later one does not step in. An image button is sent with position 0,0. Checkbox, range and
  // textarea do not start a submission, and a failed required check stops it as with a click.
  const TCase cases[] = {
      {"<form data-k=f><input name=a value=1 data-k=c></form>", true, "a=1"},
      {"<form data-k=f><input name=a data-k=c><input name=b></form>", false, ""},
      {"<form data-k=f><input name=a data-k=c><input type=checkbox name=b checked></form>", true, "a=&b=on"},
      {"<form data-k=f><input name=a data-k=c><input name=b><input type=submit name=s value=S></form>", true,
       "a=&b=&s=S"},
      {"<form data-k=f><input name=a data-k=c><input type=submit disabled><input type=submit name=s></form>", false,
       ""},
      {"<form data-k=f><input name=a data-k=c><input type=image name=i></form>", true, "a=&i.x=0&i.y=0"},
      {"<form data-k=f><input type=checkbox name=a data-k=c></form>", false, ""},
      {"<form data-k=f><input type=range name=a data-k=c></form>", false, ""},
      {"<form data-k=f><textarea name=a data-k=c></textarea></form>", false, ""},
      {"<input name=a data-k=c>", false, ""},
      {"<form data-k=f><input name=a required data-k=c></form>", false, ""},
  };
  for (const TCase &c : cases) {
    TLoadedForms page(QString::fromLatin1(c.Html));
    THtmlViewerFormSubmission sub;
    EXPECT_EQ(page.State.BuildImplicitSubmission(page.Id("c"), "u", sub), c.Submits) << c.Html;
    EXPECT_EQ(sub.QueryString, QString::fromLatin1(c.Query)) << c.Html;
  }
}
