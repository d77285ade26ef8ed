// What the viewer's clicks, keys, typed text and chosen files do to the controls of a shown
// document, and the "input" and "change" events they raise through the script runtime.
#include <gtest/gtest.h>

#include "form_state_test_util.h"
#include "html/dom/kivHtml.Log.h"

using namespace kivHtml;
using kivFormStateTest::TFormPage;
using A = THtmlViewerFormActivation;
using N = THtmlViewerFormSelectNavigation;

namespace {

// Listeners that leave a trace as the custom validity message: "input" writes "input", "change"
// appends "+change", so "input+change" shows both in order.
QString InteractionEventTrace(const char *AId)
{
  // Each listener overwrites the message with a fixed text, so the message tells which event came
  // last: empty for none, "input" when no "change" followed. The id also becomes part of a
  // variable name, so it may hold only characters that are valid there.
  const QString id = QString::fromUtf8(AId);
  return QStringLiteral("var e_%1 = document.getElementById('%1');\n"
                        "e_%1.addEventListener('input', function (e) { e.target.setCustomValidity('input'); });\n"
                        "e_%1.addEventListener('change', function (e) { e.target.setCustomValidity('input+change'); });\n")
      .arg(id);
}

// The script goes behind the markup, so the elements it looks up by id stand before it in the
// document.
QString InteractionWithTraces(const QString &AHtml, std::initializer_list<const char *> AIds)
{
  QString script;
  for (const char *id : AIds)
    script += InteractionEventTrace(id);
  return AHtml + QStringLiteral("<script>\n") + script + QStringLiteral("</script>");
}

// Built-in messages such as "Please enter a number." come through the same field. An empty result
// therefore means "no event" only for a control that is valid by itself.
QString InteractionMessage(const TFormPage &P, const char *AId)
{
  return P.Snap(AId).ValidationMessage;
}

TEST(HtmlFormInteraction, RadioGroupsAndCheckboxes)
{
  // The second argument turns the script events on; EventsNeedScripts passes false and gets no
  // traces from the same listeners.
  TFormPage p(InteractionWithTraces(QStringLiteral(R"(<form id=f><input type=radio id=r1 name=G checked>
<input type=radio id=r2 name=g><input type=radio id=r3 name=g disabled checked><input type=radio id=other name=h checked>
<input type=checkbox id=cb></form><input type=radio id=out name=g checked>)"),
                         {"r1", "r2", "cb"}),
              true);
  A act = A::hfaNone;
  // A checked radio stays checked and fires nothing.
  EXPECT_TRUE(p.State.ActivateControl(p.Id("r1"), act));
  // hfaChanged names the kind of activation and not an actual difference: it is reported here
  // although r1 was checked before and stays so.
  EXPECT_EQ(act, A::hfaChanged);
  EXPECT_TRUE(p.Snap("r1").Checked);
  EXPECT_EQ(InteractionMessage(p, "r1"), QString());
  // An unchecked one unchecks its group (same form, name in any case, disabled members too).
  EXPECT_TRUE(p.State.ActivateControl(p.Id("r2"), act));
  EXPECT_EQ(act, A::hfaChanged);
  EXPECT_TRUE(p.Snap("r2").Checked);
  EXPECT_FALSE(p.Snap("r1").Checked);
  EXPECT_FALSE(p.Snap("r3").Checked);
  EXPECT_TRUE(p.Snap("other").Checked);
  EXPECT_TRUE(p.Snap("out").Checked);  // no form owner: another group
  EXPECT_EQ(InteractionMessage(p, "r2"), QStringLiteral("input+change"));
  // r1 lost its check through the click on r2 but gets no events; they go to the activated radio
  // alone.
  EXPECT_EQ(InteractionMessage(p, "r1"), QString());
  // A disabled radio refuses the click.
  EXPECT_FALSE(p.State.ActivateControl(p.Id("r3"), act));
  // The out parameter is written on refusal too: it still held hfaChanged from the click on r2.
  EXPECT_EQ(act, A::hfaNone);
  EXPECT_TRUE(p.State.ActivateControl(p.Id("cb"), act));
  EXPECT_TRUE(p.Snap("cb").Checked);
  EXPECT_EQ(InteractionMessage(p, "cb"), QStringLiteral("input+change"));
  EXPECT_TRUE(p.State.ActivateControl(p.Id("cb"), act));
  EXPECT_FALSE(p.Snap("cb").Checked);
}

TEST(HtmlFormInteraction, ActivationByKind)
{
  TFormPage p(QStringLiteral(R"(<form id=f><input id=t><button id=sub>S</button><input type=image id=img>
<input type=reset id=rst><input type=file id=file><button type=button id=btn>B</button><input type=hidden id=h>
<select id=lb size=3><option>a</select><select id=multi multiple><option>a</select></form>)"));
  struct TCase {
    const char *Id;
    A Activation;
  };
  // A select with several rows or with multiple only takes the focus, whereas a drop-down steps to
  // another option and reports hfaChanged. The hidden input is a known control with nothing to do,
  // so it gives true together with hfaNone.
  const TCase cases[] = {{"t", A::hfaFocus},   {"sub", A::hfaSubmit},        {"img", A::hfaSubmit},
                         {"rst", A::hfaReset}, {"file", A::hfaRequestFile}, {"btn", A::hfaFocus},
                         {"h", A::hfaNone},    {"lb", A::hfaFocus},          {"multi", A::hfaFocus}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Id);
    // The start value is one that no case expects, so a call that leaves the out parameter alone
    // is noticed.
    A act = A::hfaChanged;
    EXPECT_TRUE(p.State.ActivateControl(p.Id(c.Id), act));
    EXPECT_EQ(act, c.Activation);
  }
  A act = A::hfaChanged;
  // Id 0 names no control. The return value separates this from the hidden input above, as both
  // report hfaNone.
  EXPECT_FALSE(p.State.ActivateControl(0, act));
  EXPECT_EQ(act, A::hfaNone);
}

TEST(HtmlFormInteraction, DropDownWrapsToNextEnabledOption)
{
  TFormPage p(InteractionWithTraces(QStringLiteral("<select id=s><option disabled>a<option>b<option>c<option selected>d</select>"
                                        "<select id=off><option disabled>a<option disabled>b</select>"
                                        "<select id=one><option>only</select>"),
                         {"s", "off", "one"}),
              true);
  A act;
  EXPECT_TRUE(p.State.ActivateControl(p.Id("s"), act));
  EXPECT_EQ(act, A::hfaChanged);
  EXPECT_EQ(p.Selected("s"), QStringLiteral("1"));  // wrapped past the disabled first option
  EXPECT_EQ(p.Snap("s").ActiveOptionIndex, 1);
  EXPECT_EQ(InteractionMessage(p, "s"), QStringLiteral("input+change"));
  // From option 1 the next enabled one is 2, so this step needs no wrap.
  EXPECT_TRUE(p.State.ActivateControl(p.Id("s"), act));
  EXPECT_EQ(p.Selected("s"), QStringLiteral("2"));
  EXPECT_TRUE(p.State.ActivateControl(p.Id("off"), act));
  // With every option disabled the activation still counts as handled, but the selection stays
  // empty and the listeners stay silent.
  EXPECT_EQ(act, A::hfaChanged);
  EXPECT_EQ(p.Selected("off"), QString());
  EXPECT_EQ(InteractionMessage(p, "off"), QString());
  EXPECT_TRUE(p.State.ActivateControl(p.Id("one"), act));  // comes back to itself: no change, no events
  EXPECT_EQ(p.Selected("one"), QStringLiteral("0"));
  EXPECT_EQ(InteractionMessage(p, "one"), QString());
}

TEST(HtmlFormInteraction, ListBoxSelection)
{
  const QString html = InteractionWithTraces(
      QStringLiteral("<select id=m multiple size=4><option>0<option>1<option>2<option disabled>3<option>4<option>5"
                     "<option>6<option>7</select><select id=single><option>a<option>b<option disabled>c</select>"),
      {"m"});
  TFormPage p(html, true);
  const uint64_t m = p.Id("m");
  // Shift-click from the anchor 2 to 5: 2..5 without the disabled 3, the rest cleared.
  EXPECT_TRUE(p.State.SelectOption(m, 0, false, false, false));
  // The three flags are toggle, extend from the anchor, and keep what is selected. With none set,
  // the click drops option 0, selects 2 and makes 2 the anchor for the range that follows.
  EXPECT_TRUE(p.State.SelectOption(m, 2, false, false, false));
  EXPECT_TRUE(p.State.SelectOption(m, 5, false, true, false));
  EXPECT_EQ(p.Selected("m"), QStringLiteral("2,4,5"));
  EXPECT_EQ(p.Snap("m").ActiveOptionIndex, 5);
  // The list scrolls just far enough to show the active option as the last of its four rows: 5 - 4
  // + 1 = 2.
  EXPECT_EQ(p.Snap("m").TopOptionIndex, 2);
  // A toggle moves the anchor; an additive range keeps what was selected.
  EXPECT_TRUE(p.State.SelectOption(m, 0, true, false, false));
  EXPECT_EQ(p.Selected("m"), QStringLiteral("0,2,4,5"));
  EXPECT_TRUE(p.State.SelectOption(m, 7, false, true, true));
  // The anchor is now 0, so the range covers 0 to 7 without the disabled 3. Active option 7 puts
  // the top row at 7 - 4 + 1 = 4.
  EXPECT_EQ(p.Selected("m"), QStringLiteral("0,1,2,4,5,6,7"));
  EXPECT_EQ(p.Snap("m").TopOptionIndex, 4);
  EXPECT_TRUE(p.State.SelectOption(m, 1, true, false, false));
  EXPECT_EQ(p.Selected("m"), QStringLiteral("0,2,4,5,6,7"));
  // The message has read the same since the first change, so this shows that both events arrived,
  // not how often.
  EXPECT_EQ(InteractionMessage(p, "m"), QStringLiteral("input+change"));
  // Refused: a disabled option, an index outside the list, a control that is no select.
  EXPECT_FALSE(p.State.SelectOption(m, 3, false, false, false));
  // The list has eight options, so 7 is the last valid index.
  EXPECT_FALSE(p.State.SelectOption(m, 8, false, false, false));
  EXPECT_FALSE(p.State.SelectOption(m, -1, false, false, false));
  EXPECT_FALSE(p.State.MoveSelectActiveOption(m, 3));
  // Moving the active option scrolls it into view but selects nothing. The toggle that follows
  // acts on it: option 0 was selected and drops out of the list.
  EXPECT_TRUE(p.State.MoveSelectActiveOption(m, 0));
  EXPECT_EQ(p.Snap("m").ActiveOptionIndex, 0);
  EXPECT_EQ(p.Snap("m").TopOptionIndex, 0);
  EXPECT_TRUE(p.State.ToggleActiveSelectOption(m));
  EXPECT_EQ(p.Selected("m"), QStringLiteral("2,4,5,6,7"));
  EXPECT_TRUE(p.State.SelectAllOptions(m));
  // Select-all leaves out the disabled option 3.
  EXPECT_EQ(p.Selected("m"), QStringLiteral("0,1,2,4,5,6,7"));
  // A single select: a click selects only that option; toggle and select-all do not apply.
  const uint64_t single = p.Id("single");
  // All three flags are set on purpose: a single select ignores them and treats the call as a
  // plain click.
  EXPECT_TRUE(p.State.SelectOption(single, 1, true, true, true));
  EXPECT_EQ(p.Selected("single"), QStringLiteral("1"));
  EXPECT_FALSE(p.State.ToggleActiveSelectOption(single));
  EXPECT_FALSE(p.State.SelectAllOptions(single));
}

TEST(HtmlFormInteraction, SelectKeyboardNavigation)
{
  // Selected and Active are the state expected after the move. A page is the row count less one,
  // so 0 goes to 3 and 5 goes to 2. Where the target is disabled, an enabled neighbour is taken:
  // First lands on 1 when 0 is disabled, and Last lands on 1 when 2 is.
  struct TCase {
    const char *Options;
    int Start;
    N Navigation;
    const char *Selected;
    int Active;
  };
  // Four visible rows: a page moves by three.
  const TCase cases[] = {
      {"<option>0<option>1<option>2<option>3<option>4<option>5", 0, N::hfsnPageNext, "3", 3},
      {"<option>0<option>1<option>2<option>3<option>4<option>5", 5, N::hfsnPagePrevious, "2", 2},
      {"<option>0<option>1<option>2", 2, N::hfsnNext, "2", 2},  // the start is clamped into the list
      {"<option>0<option>1<option>2<option disabled>3", 2, N::hfsnPageNext, "2", 2},
      {"<option disabled>0<option>1<option>2", 2, N::hfsnFirst, "1", 1},
      {"<option>0<option>1<option disabled>2", 0, N::hfsnLast, "1", 1},
      {"<option>0<option disabled>1<option>2", 2, N::hfsnPrevious, "0", 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Options);
    TFormPage p(InteractionWithTraces(QStringLiteral("<select id=s size=4>") + QString::fromUtf8(c.Options) +
                               QStringLiteral("</select>"),
                           {"s"}),
                true);
    const uint64_t s = p.Id("s");
    ASSERT_TRUE(p.State.SelectOption(s, c.Start, false, false, false));
    // Selecting the start option may already have left a trace; clearing it makes the check below
    // speak of the navigation alone.
    p.State.SetCustomValidity(s, QString());
    EXPECT_TRUE(p.State.NavigateSelect(s, c.Navigation, false, false));
    EXPECT_EQ(p.Selected("s"), QString::fromUtf8(c.Selected));
    EXPECT_EQ(p.Snap("s").ActiveOptionIndex, c.Active);
    // Events only when the selection changed.
    EXPECT_EQ(InteractionMessage(p, "s").isEmpty(), c.Active == c.Start);
  }
  // Preserving the selection moves only the active option.
  TFormPage p(QStringLiteral("<select id=s multiple><option selected>0<option>1<option>2</select>"));
  // The last two flags are extend and preserve. The active option goes to 2 while option 0 stays
  // selected and remains the anchor.
  EXPECT_TRUE(p.State.NavigateSelect(p.Id("s"), N::hfsnLast, false, true));
  EXPECT_EQ(p.Snap("s").ActiveOptionIndex, 2);
  EXPECT_EQ(p.Selected("s"), QStringLiteral("0"));
  // Extending from the anchor.
  EXPECT_TRUE(p.State.NavigateSelect(p.Id("s"), N::hfsnPrevious, true, false));
  // The step goes from the active option 2 back to 1, and the range from the anchor 0 to 1 becomes
  // the selection.
  EXPECT_EQ(p.Selected("s"), QStringLiteral("0,1"));
  TFormPage empty(QStringLiteral("<select id=s></select>"));
  // A select without options has nothing to move to and refuses.
  EXPECT_FALSE(empty.State.NavigateSelect(empty.Id("s"), N::hfsnNext, false, false));
}

TEST(HtmlFormInteraction, TypedText)
{
  TFormPage p(InteractionWithTraces(QStringLiteral(R"(<input id=num type=number><input id=req type=number required>
<input id=ml maxlength=3><input id=t><textarea id=ta></textarea><input id=mail type=email multiple>
<input id=range type=range min=0 max=100><input id=ro readonly value=r><input id=dis disabled>
<input id=pw type=password placeholder=Secret><input type=checkbox id=cb>)"),
                         {"t"}),
              true);
  EXPECT_TRUE(p.State.SetControlValue(p.Id("num"), QStringLiteral("12a")));
  auto num = p.Snap("num");
  EXPECT_EQ(num.EditValue, QStringLiteral("12a"));
  // The text as typed is kept in EditValue, while Value stays empty as long as the text is no
  // number. This lets the user go on editing what is on screen.
  EXPECT_EQ(num.Value, QString());
  EXPECT_EQ(num.ValidationMessage, QStringLiteral("Please enter a number."));
  EXPECT_TRUE(p.State.SetControlValue(p.Id("req"), QStringLiteral("x")));
  // "x" leaves the value empty as well, and on a required control the missing value is reported
  // ahead of the malformed number.
  EXPECT_EQ(p.Snap("req").ValidationMessage, QStringLiteral("Please fill out this field."));
  EXPECT_TRUE(p.State.SetControlValue(p.Id("num"), QStringLiteral("12")));
  EXPECT_TRUE(p.Snap("num").Valid);

  EXPECT_TRUE(p.State.AppendControlText(p.Id("ml"), QStringLiteral("abcdef")));
  // Appended text is cut to what maxlength leaves room for: "abcdef" becomes "abc". With the field
  // full, the next append changes nothing and returns false.
  EXPECT_EQ(p.Snap("ml").Value, QStringLiteral("abc"));
  EXPECT_FALSE(p.State.AppendControlText(p.Id("ml"), QStringLiteral("d")));  // nothing changed

  // A one-line input drops every CR and LF, so the three pieces join to "abc". The textarea
  // further down keeps its CR LF.
  EXPECT_TRUE(p.State.SetControlValue(p.Id("t"), QStringLiteral("a\r\nb\nc")));
  EXPECT_EQ(p.Snap("t").Value, QStringLiteral("abc"));
  EXPECT_EQ(InteractionMessage(p, "t"), QStringLiteral("input"));  // typing fires "input" only
  // An edit leaves a change pending. The commit fires "change" and clears that state, which is why
  // a second commit without a new edit returns false.
  EXPECT_TRUE(p.State.CommitControlChange(p.Id("t")));
  EXPECT_EQ(InteractionMessage(p, "t"), QStringLiteral("input+change"));
  EXPECT_FALSE(p.State.CommitControlChange(p.Id("t")));  // once per series of edits
  EXPECT_TRUE(p.State.SetControlValue(p.Id("ta"), QStringLiteral("a\r\nb")));
  EXPECT_EQ(p.Snap("ta").Value, QStringLiteral("a\r\nb"));

  EXPECT_TRUE(p.State.SetControlValue(p.Id("mail"), QStringLiteral(" a@b , c@d ")));
  // With multiple, the blanks around each address are removed and the commas stay.
  EXPECT_EQ(p.Snap("mail").Value, QStringLiteral("a@b,c@d"));
  EXPECT_TRUE(p.State.SetControlValue(p.Id("range"), QStringLiteral("150")));
  // A range clamps to its bounds: 150 lies above max and becomes 100.
  EXPECT_EQ(p.Snap("range").Value, QStringLiteral("100"));

  // Surrogate pairs go as one character; a lone surrogate as one code unit.
  const QString emoji = QString::fromUtf8("x\xF0\x9F\x98\x80");
  EXPECT_TRUE(p.State.SetControlValue(p.Id("t"), emoji));
  // The character after "x" takes two UTF-16 code units. Removing only one of them would leave
  // half a pair in the value.
  EXPECT_TRUE(p.State.DeleteLastControlCharacter(p.Id("t")));
  EXPECT_EQ(p.Snap("t").Value, QStringLiteral("x"));
  EXPECT_TRUE(p.State.SetControlValue(p.Id("t"), QStringLiteral("x") + QChar(0xDC00)));
  // The unit before the lone surrogate is "x" and no matching half, so only one unit may go and
  // "x" has to remain.
  EXPECT_TRUE(p.State.DeleteLastControlCharacter(p.Id("t")));
  EXPECT_EQ(p.Snap("t").Value, QStringLiteral("x"));
  EXPECT_TRUE(p.State.DeleteLastControlCharacter(p.Id("t")));
  // Deleting from an empty value changes nothing and returns false.
  EXPECT_FALSE(p.State.DeleteLastControlCharacter(p.Id("t")));

  // Password: bullets per code unit, the placeholder while empty.
  EXPECT_EQ(p.Snap("pw").DisplayText, QStringLiteral("Secret"));
  EXPECT_TRUE(p.State.SetControlValue(p.Id("pw"), QStringLiteral("abc")));
  EXPECT_EQ(p.Snap("pw").DisplayText, QString(3, QChar(0x2022)));

  // Three reasons to refuse typing: read-only, disabled, and a kind that takes no text. Setting
  // and deleting have to agree on them.
  for (const char *refused : {"ro", "dis", "cb"}) {
    EXPECT_FALSE(p.State.SetControlValue(p.Id(refused), QStringLiteral("z"))) << refused;
    EXPECT_FALSE(p.State.DeleteLastControlCharacter(p.Id(refused))) << refused;
  }
  EXPECT_EQ(p.Snap("ro").Value, QStringLiteral("r"));
}

TEST(HtmlFormInteraction, ChosenFiles)
{
  TFormPage p(InteractionWithTraces(QStringLiteral("<input type=file id=one><input type=file id=many multiple>"
                                        "<input type=file id=dis disabled><input id=t>"),
                         {"one"}),
              true);
  // The first name carries a Windows path and a line break inside the name, the second a path with
  // forward slashes, so the checks below see the names after they were cleaned.
  const QList<THtmlViewerFormFile> files = {
      {QStringLiteral("C:\\Users\\me\\a\r\n.txt"), QStringLiteral(" text/plain "), QByteArray("A")},
      {QStringLiteral("/home/me/b.bin"), QStringLiteral("  "), QByteArray("B")}};
  EXPECT_EQ(p.Snap("one").DisplayText, QStringLiteral("Choose file"));
  EXPECT_TRUE(p.State.SetControlFiles(p.Id("one"), files));
  auto one = p.Snap("one");
  // Without multiple only the first of the two files is taken. Its path is cut off and the line
  // break removed, which leaves "a.txt".
  EXPECT_EQ(one.FileCount, 1);
  EXPECT_EQ(one.DisplayText, QStringLiteral("a.txt"));
  EXPECT_EQ(one.Value, QStringLiteral("a.txt"));
  // Choosing files raises both events at once; no CommitControlChange is needed as with typed
  // text.
  EXPECT_EQ(InteractionMessage(p, "one"), QStringLiteral("input+change"));
  EXPECT_TRUE(p.State.SetControlFiles(p.Id("many"), files));
  EXPECT_EQ(p.Snap("many").FileCount, 2);
  EXPECT_EQ(p.Snap("many").DisplayText, QStringLiteral("2 files"));
  // The new file replaces the two chosen before. Its name ends in a separator, so nothing is left
  // of it, and the empty display text differs from the "Choose file" of a control without files.
  EXPECT_TRUE(p.State.SetControlFile(p.Id("many"), QStringLiteral("x/y/"), QString(), QByteArray()));
  EXPECT_EQ(p.Snap("many").DisplayText, QString());  // a name that was all path
  // An empty list is accepted and clears the choice.
  EXPECT_TRUE(p.State.SetControlFiles(p.Id("many"), {}));
  EXPECT_EQ(p.Snap("many").DisplayText, QStringLiteral("Choose file"));
  EXPECT_FALSE(p.State.SetControlFiles(p.Id("dis"), files));
  EXPECT_FALSE(p.State.SetControlFiles(p.Id("t"), files));

  struct TName {
    const char *In;
    const char *Out;
  };
  // Both slash and backslash separate, whichever comes last: "a\b/c\d.e" gives "d.e". Line breaks
  // inside the remaining name are dropped, so "y\nz" becomes "yz".
  const TName names[] = {{"a.txt", "a.txt"},       {"dir/a.txt", "a.txt"}, {"C:\\x\\y.doc", "y.doc"},
                         {"a\\b/c\\d.e", "d.e"},  {"x\r\n/y\nz", "yz"},   {"", ""},
                         {"..\\..\\evil", "evil"}};
  for (const TName &n : names)
    EXPECT_EQ(SanitizeUploadFileName(QString::fromUtf8(n.In)), QString::fromUtf8(n.Out)) << n.In;
}

TEST(HtmlFormInteraction, ResetRestoresDefaultsSilently)
{
  TFormPage p(InteractionWithTraces(QStringLiteral(R"(<form id=f><input id=t value=def><input type=checkbox id=cb checked>
<select id=s><option>a<option selected>b</select><select id=m multiple><option selected>a<option>b</select>
<input type=file id=file><input type=reset id=rst></form><form id=g><input id=other value=o></form>
<input id=orphan value=x>)"),
                         {"t"}),
              true);
  A act;
  // Every control is first moved away from its default, so that the reset has something to
  // restore. This edit stays uncommitted: the commit after the reset must find no pending change.
  ASSERT_TRUE(p.State.SetControlValue(p.Id("t"), QStringLiteral("typed")));
  // Set after the typing, this replaces the trace "input". An event fired by the reset would
  // overwrite it again.
  ASSERT_TRUE(p.State.SetCustomValidity(p.Id("t"), QStringLiteral("kept")));
  ASSERT_TRUE(p.State.ActivateControl(p.Id("cb"), act));
  // The drop-down wraps from its default option 1 to 0, so finding 1 selected later proves the
  // restore.
  ASSERT_TRUE(p.State.ActivateControl(p.Id("s"), act));
  ASSERT_TRUE(p.State.SelectOption(p.Id("m"), 1, false, false, false));
  ASSERT_TRUE(p.State.SetControlFile(p.Id("file"), QStringLiteral("f.txt"), QString(), QByteArray("1")));
  ASSERT_TRUE(p.State.SetControlValue(p.Id("other"), QStringLiteral("changed")));
  // Activating the reset button already carries out the reset; hfaReset reports what has been done
  // to the form.
  EXPECT_TRUE(p.State.ActivateControl(p.Id("rst"), act));
  EXPECT_EQ(act, A::hfaReset);
  EXPECT_EQ(p.Snap("t").Value, QStringLiteral("def"));
  EXPECT_EQ(p.Snap("t").ValidationMessage, QStringLiteral("kept"));  // no event fired, message kept
  EXPECT_TRUE(p.Snap("cb").Checked);
  EXPECT_EQ(p.Selected("s"), QStringLiteral("1"));
  EXPECT_EQ(p.Snap("s").ActiveOptionIndex, 1);
  EXPECT_EQ(p.Selected("m"), QStringLiteral("0"));
  EXPECT_EQ(p.Snap("file").FileCount, 0);
  EXPECT_EQ(p.Snap("file").Value, QString());
  EXPECT_EQ(p.Snap("other").Value, QStringLiteral("changed"));  // another form
  // A text edited again after a reset fires "change" on commit only when it differs.
  EXPECT_FALSE(p.State.CommitControlChange(p.Id("t")));
  // A control without a form owner has nothing to reset, so the call returns false.
  EXPECT_FALSE(p.State.ResetFormForControl(p.Id("orphan")));
}

TEST(HtmlFormInteraction, TabOrder)
{
  TFormPage p(QStringLiteral(R"(<input id=a><input type=hidden id=h><input id=dis disabled>
<input id=ro readonly><button id=b>B</button><div id=d></div>)"));
  struct TCase {
    const char *From;
    bool Backwards;
    const char *To;
  };
  // The order is a, ro, b: read-only controls stay in it, hidden and disabled ones are passed
  // over. A hidden control still counts as a starting place, so from h the next one is ro and not
  // the first.
  const TCase cases[] = {
      {"a", false, "ro"}, {"ro", false, "b"}, {"b", false, "a"},  // wraps at the end
      {"a", true, "b"},   {"ro", true, "a"},  {"h", false, "ro"},
      // An id that names no control: the first control forwards, the last backwards.
      {"d", false, "a"},  {"d", true, "b"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.From) + (c.Backwards ? " back" : " forward"));
    THtmlViewerFormControlSnapshot s;
    ASSERT_TRUE(p.State.TryGetAdjacentControl(p.Id(c.From), c.Backwards, s));
    EXPECT_EQ(s.NodeId, p.Id(c.To));
  }
  THtmlViewerFormControlSnapshot s;
  // Id 0 behaves like any id that names no control: backwards gives the last one.
  ASSERT_TRUE(p.State.TryGetAdjacentControl(0, true, s));
  EXPECT_EQ(s.NodeId, p.Id("b"));
  // An empty list of kinds accepts any kind; the next call narrows the search to submit buttons.
  ASSERT_TRUE(p.State.TryGetFirstControl({}, s));
  EXPECT_EQ(s.NodeId, p.Id("a"));
  ASSERT_TRUE(p.State.TryGetFirstControl({THtmlViewerFormControlKind::hfckSubmit}, s));
  EXPECT_EQ(s.NodeId, p.Id("b"));
  // A single eligible control comes back to itself; none at all gives false.
  TFormPage single(QStringLiteral("<input id=a><input type=hidden id=h>"));
  ASSERT_TRUE(single.State.TryGetAdjacentControl(single.Id("a"), false, s));
  EXPECT_EQ(s.NodeId, single.Id("a"));
  TFormPage none(QStringLiteral("<input type=hidden id=h><input id=x disabled>"));
  EXPECT_FALSE(none.State.TryGetAdjacentControl(none.Id("h"), false, s));
  // The snapshot is cleared on failure: it still held the control found in the page before.
  EXPECT_EQ(s.NodeId, 0u);
  EXPECT_FALSE(none.State.TryGetFirstControl({}, s));
}

TEST(HtmlFormInteraction, EventsNeedScripts)
{
  // Without script events the same listeners never run.
  TFormPage p(InteractionWithTraces(QStringLiteral("<input id=t><input type=checkbox id=cb>"), {"t", "cb"}), false);
  A act;
  // Values and checks change as usual without scripts; only the events are missing, so both traces
  // stay empty.
  EXPECT_TRUE(p.State.SetControlValue(p.Id("t"), QStringLiteral("v")));
  EXPECT_TRUE(p.State.ActivateControl(p.Id("cb"), act));
  EXPECT_EQ(InteractionMessage(p, "t"), QString());
  EXPECT_EQ(InteractionMessage(p, "cb"), QString());
}

TEST(HtmlFormInteraction, ValuesStayOutOfTheLog)
{
  QStringList lines;
  // The sink keeps a reference to lines, so it has to be removed before lines goes out of scope.
  // The page lives in an inner block, which lets the sink also catch what its destruction logs.
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) { lines << AChannel + u' ' + AText; });
  {
    // The values are words that occur nowhere else in the markup, so a hit in a log line can only
    // come from a value. The third argument brings in a second form with a hidden token.
    TFormPage p(InteractionWithTraces(QStringLiteral("<form id=f action=/login method=post><input id=u name=u value=Anna-Vorgabe>"
                                          "<input type=password id=pw name=pw><input type=file id=file name=f>"
                                          "<button id=go>Go</button></form>"),
                           {"u", "pw"}),
                true, QStringLiteral("<form action=/login method=post><input type=hidden name=tok value=Token-Wert>"
                                     "</form>"));
    ASSERT_TRUE(p.State.SetControlValue(p.Id("pw"), QStringLiteral("Geheim-Wert-42")));
    ASSERT_TRUE(p.State.AppendControlText(p.Id("u"), QStringLiteral("-Getippt")));
    ASSERT_TRUE(p.State.SetControlFile(p.Id("file"), QStringLiteral("Vertrag-Datei.pdf"), QString(), QByteArray("x")));
    ASSERT_TRUE(p.State.CommitControlChange(p.Id("pw")));
    // One bullet for each of the 14 code units of the typed password.
    EXPECT_EQ(p.Snap("pw").DisplayText, QString(14, QChar(0x2022)));
    THtmlViewerFormSubmission sub;
    // Building the submission and dispatching the event below handle the form's data once more,
    // which gives their log lines a chance to show a value. The dispatch result itself is not
    // looked at.
    EXPECT_TRUE(p.State.BuildSubmission(p.Id("go"), QStringLiteral("https://example.org/"), sub));
    THtmlViewerDomEventResult r;
    p.State.DispatchScriptEvent(QStringLiteral("submit"), p.Id("f"), true, true, r);
  }
  SetMailComponentLogSink({});
  // Searching for fragments also finds a value that was logged only in part, for instance cut
  // short after its first word.
  for (const QString &line : lines)
    for (const char *secret : {"Geheim", "Anna-Vorgabe", "Getippt", "Token-Wert", "Vertrag-Datei"})
      EXPECT_FALSE(line.contains(QString::fromUtf8(secret))) << line.toStdString();
}

} // namespace
