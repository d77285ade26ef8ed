// Form controls in the viewer: the select popup and type-ahead, in-place editing of single-line
// fields, submission and interactive validation, file requests, and the painting of the
// controls, the field caret, the validation bubble and the popup list. Documents are real HTML
// laid out by the viewer; painting is checked on the recording canvas and written as PNGs to the
// artefacts folder.
#include "viewer_input_test_util.h"
#include "viewer_lifecycle_test_util.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.TextMeasure.h"

using namespace kivViewerLifecycleTest;

namespace {

using K = THtmlViewerFormControlKind;

// Fixture for driving form controls in a laid-out document. A test loads its own body through
// Load, picks controls by kind and order with Item, and sends input through Key, Type, Press or a
// click point. It then reads the outcome from a fresh Snap, from the field caret getters, or from
// the operations a recording canvas collected. Items and snapshots are copies, so a test takes a
// new snapshot after each input, while an item's rectangle stays the one laid out when it was
// fetched.
class ViewerForms : public TViewerFixture {
protected:
  // Wraps the body in a bare page and returns a viewer of its own, so state from one load does not
  // reach the next. Scripts are off unless asked for, and the switch is set before LoadHtml, so
  // that it is in force while the document's scripts load.
  std::unique_ptr<THtmlViewerViewport> Load(const QString &ABody, bool AScripts = false, int AWidth = 624,
                                            int AHeight = 400)
  {
    auto v = MakeViewport(AWidth, AHeight);
    v->SetScriptEventsEnabled(AScripts);
    v->LoadHtml(QStringLiteral("<html><body>") + ABody + QStringLiteral("</body></html>"));
    Drain();
    return v;
  }

  // The n-th control item of a kind (paint-item order).
  static THtmlPaintItem Item(const THtmlViewerViewport &v, K AKind, int AIndex = 0)
  {
    // The countdown sits last in the condition, so short-circuiting lowers AIndex on matching
    // items only. With hfckText and index 1, the first text field tests 1 == 0 and leaves 0
    // behind, and the second tests 0 == 0 and is returned. Items without a source node are passed
    // over and do not count.
    for (const THtmlPaintItem &i : v.Items())
      if (i.FormControlKind == AKind && i.SourceNodeId != 0 && AIndex-- == 0)
        return i;
    // ADD_FAILURE does not stop the test: the caller goes on with a default item, so later
    // failures in the same test may only follow from this one.
    ADD_FAILURE() << "no control of kind " << int(AKind);
    return THtmlPaintItem();
  }
  // The point is in the coordinates of the item rectangles, which ActivateFormControlAtPoint takes
  // as it is. Real mouse events need it converted with CanvasPoint first.
  static TPointF Centre(const THtmlPaintItem &i) { return {(i.Rect.Left + i.Rect.Right) / 2, (i.Rect.Top + i.Rect.Bottom) / 2}; }
  static THtmlViewerFormControlSnapshot Snap(const THtmlViewerViewport &v, uint64_t ANode)
  {
    // Uses EXPECT because a function that returns a value cannot hold a fatal ASSERT. An unknown
    // node therefore fails the test but still hands back a default snapshot.
    THtmlViewerFormControlSnapshot s;
    EXPECT_TRUE(v.FormState()->TryGetControl(ANode, s));
    return s;
  }
  // Sends one key straight to the form control handler, past the Qt event system. The handler
  // takes key and character by reference and clears both when it uses them, so that nothing
  // downstream acts on them a second time. Key passes local copies and checks that rule on each
  // handled key; an unhandled key gets no such check.
  static bool Key(THtmlViewerViewport &v, int AKey, QChar AChar = QChar(), Qt::KeyboardModifiers AMods = {})
  {
    int key = AKey;
    QChar ch = AChar;
    const bool handled = v.HandleFormControlKey(key, ch, AMods);
    if (handled) {
      EXPECT_EQ(key, 0);
      EXPECT_EQ(ch, QChar());
    }
    return handled;
  }
  // Builds the key code from the upper-case letter, as Qt::Key_A has the value of 'A', and passes
  // the original letter as the character. The results of Key are dropped, so typing into a field
  // that refuses input is not a failure here; callers check the value instead.
  static void Type(THtmlViewerViewport &v, const QString &AText)
  {
    for (QChar c : AText)
      Key(v, c.toUpper().unicode(), c);
  }
  // Makes the control active as a press on it does.
  static void Press(THtmlViewerViewport &v, const THtmlPaintItem &AItem, float AX = -1, bool ADouble = false)
  {
    // The control has to be active before the press, because FieldMouseDown gets only an x
    // position and works on the active field. A negative AX stands for 3 px inside the left edge.
    v.SetActiveFormControl(AItem.SourceNodeId);
    v.FieldMouseDown(AX < 0 ? AItem.Rect.Left + 3 : AX, {}, ADouble);
    // A press starts a drag selection; ending it here keeps later mouse moves from changing the
    // caret.
    v.EndFieldDrag();
  }
  // Collects the filled texts in drawing order, which lets tests compare row labels, arrows and
  // placeholders without looking at positions or colours.
  static QStringList Texts(const THtmlRecordingCanvas &c)
  {
    QStringList r;
    for (const THtmlCanvasOp &op : c.DrawOps())
      if (op.Kind == THtmlCanvasOpKind::hcoFillText)
        r << op.Text;
    return r;
  }
};

// The texts go into the markup unescaped, so they must not hold characters that HTML reads as
// markup.
QString Options(const QStringList &ATexts)
{
  QString r;
  for (const QString &t : ATexts)
    r += QStringLiteral("<option>") + t + QStringLiteral("</option>");
  return r;
}

// --- The select popup --------------------------------------------------------------------------

TEST_F(ViewerForms, PopupOpensWithGroupHeaderGeometryAndClosesOnSecondClick)
{
  auto v = Load(QStringLiteral("<form><select name=s><optgroup label=Obst>") +
                Options({"Apfel", "Birne", "Kirsche"}) + QStringLiteral("</optgroup></select></form>"));
  const THtmlPaintItem select = Item(*v, K::hfckSelect);
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(select), {}));
  EXPECT_TRUE(v->IsFormSelectPopupOpen(select.SourceNodeId));
  // Counts options only: the group header takes up space in the popup but is not one of the three.
  EXPECT_EQ(v->OpenSelectVisibleOptionCount(), 3);
  ASSERT_NE(v->SelectPopup(), nullptr);
  EXPECT_EQ(v->SelectPopup()->height(), 98);  // 3 x 25 + 21 + 2
  // The popup is as wide as its control, but at least 90 px, and a fractional width is rounded up.
  EXPECT_EQ(v->SelectPopup()->width(), int(std::ceil(std::max(select.Rect.Width(), 90.0f))));
  EXPECT_TRUE(v->SelectPopup()->isVisible());

  // The arrow of the control shows the state.
  THtmlRecordingCanvas open;
  v->PaintFormControl(open, select);
  EXPECT_TRUE(Texts(open).contains(QStringLiteral("\u25B2")));

  // A press on the header does nothing; one on "Birne" selects it and closes.
  EXPECT_FALSE(v->HandleSelectPopupClick({20, 10}));
  // The options start below 1 px of edge and the 21 px header, so y = 10 hits the header, and the
  // refused click must leave the popup as it was.
  EXPECT_TRUE(v->IsFormSelectPopupOpen());
  // The y adds up to 57: 1 px edge, 21 px header, 25 px for "Apfel", then 10 px into the row of
  // "Birne", which spans 47 to 72.
  ASSERT_TRUE(v->HandleSelectPopupClick({20, 1 + 21 + 25 + 10}));
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  EXPECT_EQ(Snap(*v, select.SourceNodeId).DisplayText, QStringLiteral("Birne"));

  // Painted on a fresh canvas, since the first one still holds the operations of the open state.
  THtmlRecordingCanvas closed;
  v->PaintFormControl(closed, select);
  EXPECT_TRUE(Texts(closed).contains(QStringLiteral("\u25BC")));

  // Open, then a second click on the control closes it again.
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(select), {}));
  EXPECT_TRUE(v->IsFormSelectPopupOpen());
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(select), {}));
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  // The state flag and the widget are checked apart, as the popup could be marked closed and still
  // be on screen.
  EXPECT_FALSE(v->SelectPopup()->isVisible());

  // The window system closes the popup (a press outside it): the state goes back as well.
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(select), {}));
  // "Birne" at index 1 is selected, and Up moves only the active option to 0. That difference is
  // what the next step needs to show that closing puts it back.
  ASSERT_TRUE(Key(*v, Qt::Key_Up));
  EXPECT_EQ(Snap(*v, select.SourceNodeId).ActiveOptionIndex, 0);
  v->SelectPopup()->hide();
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  // The active option has returned to the selected index 1; closing from outside must not take the
  // option that was merely highlighted.
  EXPECT_EQ(Snap(*v, select.SourceNodeId).ActiveOptionIndex, 1);
}

TEST_F(ViewerForms, PopupOfTwentyOptionsShowsEightRowsAndScrollsByOne)
{
  // The labels carry their index, so "Option 19" is the last of the twenty and can be checked by
  // name.
  QStringList texts;
  for (int i = 0; i < 20; ++i)
    texts << QStringLiteral("Option %1").arg(i);
  auto v = Load(QStringLiteral("<form><select name=s>") + Options(texts) + QStringLiteral("</select></form>"));
  const THtmlPaintItem select = Item(*v, K::hfckSelect);
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(select), {}));
  // The popup stops growing at eight rows, which makes it 8 x 25 + 2 = 202 px high; the other
  // twelve options are reached by scrolling.
  EXPECT_EQ(v->OpenSelectVisibleOptionCount(), 8);
  EXPECT_EQ(v->SelectPopup()->height(), 8 * 25 + 2);
  // Seven steps from option 0 reach option 7, the last of the visible rows 0 to 7, so the list
  // must not have scrolled yet.
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(Key(*v, Qt::Key_Down));
  EXPECT_EQ(Snap(*v, select.SourceNodeId).ActiveOptionIndex, 7);
  EXPECT_EQ(v->OpenSelectTopOptionIndex(), 0);
  ASSERT_TRUE(Key(*v, Qt::Key_Down));
  EXPECT_EQ(Snap(*v, select.SourceNodeId).ActiveOptionIndex, 8);
  // Option 8 lies one row below the view, so the top moves by just one: rows 1 to 8 are shown, not
  // a new page.
  EXPECT_EQ(v->OpenSelectTopOptionIndex(), 1);
  // Moving the active option leaves the selection; Escape closes and puts the active option
  // back on the selected one.
  EXPECT_EQ(Snap(*v, select.SourceNodeId).DisplayText, QStringLiteral("Option 0"));
  ASSERT_TRUE(Key(*v, Qt::Key_Escape));
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  EXPECT_EQ(Snap(*v, select.SourceNodeId).ActiveOptionIndex, 0);
  // Enter takes the active option.
  ASSERT_TRUE(Key(*v, Qt::Key_Return));
  // On a closed select Enter opens the popup and chooses nothing. Only the second Enter, after End
  // has moved to option 19, takes the active option.
  ASSERT_TRUE(v->IsFormSelectPopupOpen());
  ASSERT_TRUE(Key(*v, Qt::Key_End));
  ASSERT_TRUE(Key(*v, Qt::Key_Return));
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  EXPECT_EQ(Snap(*v, select.SourceNodeId).DisplayText, QStringLiteral("Option 19"));

  // The popup list paints one text per visible row.
  ASSERT_TRUE(Key(*v, Qt::Key_Space));
  // 202 px is the height of eight rows plus the 2 px of edges. The popup opens scrolled so that
  // the selected option 19 is in view, which makes the painted rows 12 to 19 and "Option 19" the
  // last text.
  THtmlRecordingCanvas popup;
  v->PaintSelectPopup(popup, 120, 202);
  EXPECT_EQ(Texts(popup).size(), 8);
  EXPECT_EQ(Texts(popup).last(), QStringLiteral("Option 19"));
}

TEST_F(ViewerForms, DisabledActiveOptionOpensOnFirstEnabledOption)
{
  // The selected option and the one after it are both disabled, so opening has to skip two
  // entries, not just the first.
  auto v = Load(QStringLiteral("<form><select name=s><option disabled selected>Bitte wählen</option>"
                               "<option disabled>Gesperrt</option><option>Ja</option><option>Nein</option></select></form>"));
  const THtmlPaintItem select = Item(*v, K::hfckSelect);
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(select), {}));
  // Index 2 is "Ja", the first option that can be chosen.
  EXPECT_EQ(Snap(*v, select.SourceNodeId).ActiveOptionIndex, 2);
  // A press on a disabled row keeps the popup open.
  EXPECT_FALSE(v->HandleSelectPopupClick({20, 1 + 25 + 10}));
  // The press was at y = 36, inside the second row (26 to 51), which holds the disabled
  // "Gesperrt".
  EXPECT_TRUE(v->IsFormSelectPopupOpen());
}

TEST_F(ViewerForms, TypeAheadCyclesRepeatsFindsPrefixesAndRestartsAfterASecond)
{
  auto v = Load(QStringLiteral("<form><select name=s>") +
                Options({"Apfel", "Banane", "Beere", "Brot", "Kirsche", "Blau"}) + QStringLiteral("</select></form>"));
  const uint64_t node = Item(*v, K::hfckSelect).SourceNodeId;
  // The popup stays closed for the first part, where a type-ahead match changes the selection
  // itself; that is why the steps can compare DisplayText.
  v->SetActiveFormControl(node);
  // Each key is followed by 200 ms on the test clock, well inside the second that keeps a search
  // going. No real time passes, so the result does not hang on the speed of the machine.
  auto typed = [&](QChar c) {
    EXPECT_TRUE(Key(*v, c.toUpper().unicode(), c));
    FClock->Advance(200);
    return Snap(*v, node).DisplayText;
  };
  // PauseMs is added to the 200 ms that the previous key already spent: 1100 gives a gap of 1300
  // ms and starts a new search, while 0 leaves 200 ms and continues the old one.
  struct TStep {
    QChar Char;
    int PauseMs;
    const char *Expected;
  };
  // The options are Apfel, Banane, Beere, Brot, Kirsche, Blau. Repeated "b" visits the matches in
  // list order, passing over "Kirsche" to reach "Blau", and then wraps round to "Banane".
  const TStep steps[] = {
      {u'b', 0, "Banane"}, {u'b', 0, "Beere"}, {u'b', 0, "Brot"}, {u'b', 0, "Blau"}, {u'b', 0, "Banane"},
      // After a pause a new search starts behind the active option; "br" typed quickly finds "Brot".
      {u'b', 1100, "Beere"}, {u'r', 0, "Brot"},
      // "bx" finds nothing: the buffer restarts with "x", which finds nothing either.
      {u'x', 1100, "Brot"}, {u'k', 1100, "Kirsche"}};
  // The steps share one viewer and each starts from the selection the last one left, so rows
  // cannot be moved or dropped without changing the expected values behind them.
  for (const TStep &s : steps) {
    FClock->Advance(s.PauseMs);
    EXPECT_EQ(typed(s.Char), QString::fromUtf8(s.Expected)) << s.Char.toLatin1() << " after " << s.PauseMs;
  }

  // With the popup open type-ahead moves only the active option.
  ASSERT_TRUE(Key(*v, Qt::Key_Space));
  ASSERT_TRUE(v->IsFormSelectPopupOpen(node));
  // Ends the search begun with "k"; otherwise the "a" would be added to it and "ka" looked up.
  FClock->Advance(1100);
  EXPECT_TRUE(Key(*v, Qt::Key_A, u'a'));
  EXPECT_EQ(Snap(*v, node).ActiveOptionIndex, 0);
  // The highlight is now on "Apfel" at index 0, but the selection stays until the option is taken.
  EXPECT_EQ(Snap(*v, node).DisplayText, QStringLiteral("Kirsche"));
}

TEST_F(ViewerForms, ListBoxClicksSelectRowsAndKeysNavigate)
{
  // With size=4 the select is drawn as a list box in the page, and five options leave one row out
  // of view.
  auto v = Load(QStringLiteral("<form><select name=l size=4 multiple style='height:84px'>") +
                Options({"a", "b", "c", "d", "e"}) + QStringLiteral("</select></form>"));
  const THtmlPaintItem box = Item(*v, K::hfckSelect);
  // The rows share the height left after 2 px at the top and 2 px at the bottom. A rectangle 84 px
  // high gives (84 - 4) / 4 = 20 px a row.
  const float row = (box.Rect.Height() - 4) / 4;
  // One and a half rows down is the middle of the second row, so small rounding differences cannot
  // push the click onto a neighbour.
  ASSERT_TRUE(v->ActivateFormControlAtPoint({box.Rect.Left + 5, box.Rect.Top + 2 + row * 1.5f}, {}));
  EXPECT_EQ(Snap(*v, box.SourceNodeId).DisplayText, QStringLiteral("b"));
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  // Ctrl adds the fourth row to the selection; without it the click would be expected to replace
  // "b", as it does in a list with multiple selection.
  ASSERT_TRUE(v->ActivateFormControlAtPoint({box.Rect.Left + 5, box.Rect.Top + 2 + row * 3.5f}, Qt::ControlModifier));
  EXPECT_EQ(Snap(*v, box.SourceNodeId).DisplayText, QStringLiteral("b, d"));
  ASSERT_TRUE(Key(*v, Qt::Key_A, QChar(1), Qt::ControlModifier));
  // Ctrl+A takes in "e" as well, although that row is out of view.
  EXPECT_EQ(Snap(*v, box.SourceNodeId).DisplayText, QStringLiteral("a, b, c, d, e"));
  // Painted rows: four option texts, the selected ones filled.
  THtmlRecordingCanvas c;
  v->PaintFormControl(c, box);
  // "e" is selected but not painted: the number of texts follows the visible rows, not the
  // selection.
  EXPECT_EQ(Texts(c), (QStringList{"a", "b", "c", "d"}));
}

// --- Single-line fields ------------------------------------------------------------------------

TEST_F(ViewerForms, FieldEditingKeysTable)
{
  // One row per editing rule. MaxLength -1 leaves the attribute out, Keys does the editing, and
  // Caret is the position expected afterwards, counted in UTF-16 units as QString counts them.
  struct TCase {
    const char *Name;
    const char *Value;
    int MaxLength;
    std::function<void(ViewerForms &, THtmlViewerViewport &)> Keys;
    const char *Expected;
    int Caret;
  };
  using F = ViewerForms;
  // The less obvious numbers: Ctrl+Left goes from 11 to 6 in "hello world", and the typed X makes
  // it 7. The emoji takes two units, so "a" plus emoji has length 3 and Backspace goes from 3 to
  // 1. In the last MaxLength row one unit is free, but the pair needs two, so neither the pair nor
  // the "x" behind it goes in.
  const TCase cases[] = {
      {"typing appends at the caret", "ab", -1, [](F &, THtmlViewerViewport &v) { Type(v, "cd"); }, "abcd", 4},
      {"full MaxLength field takes nothing", "abcde", 5, [](F &, THtmlViewerViewport &v) { Type(v, "x"); }, "abcde", 5},
      {"MaxLength cuts a typed run", "abc", 5, [](F &, THtmlViewerViewport &v) { Type(v, "xyz"); }, "abcxy", 5},
      {"Ctrl+Left to the second word", "hello world", -1,
       [](F &, THtmlViewerViewport &v) { Key(v, Qt::Key_Left, QChar(), Qt::ControlModifier); Type(v, "X"); },
       "hello Xworld", 7},
      {"Ctrl+Backspace deletes the word", "hello world", -1,
       [](F &, THtmlViewerViewport &v) { Key(v, Qt::Key_Backspace, QChar(8), Qt::ControlModifier); }, "hello ", 6},
      {"Backspace removes a whole surrogate pair", "a\xF0\x9F\x98\x80", -1,
       [](F &, THtmlViewerViewport &v) { Key(v, Qt::Key_Backspace, QChar(8)); }, "a", 1},
      {"Left steps over a pair, Delete removes it", "a\xF0\x9F\x98\x80z", -1,
       [](F &, THtmlViewerViewport &v) { Key(v, Qt::Key_Left); Key(v, Qt::Key_Left); Key(v, Qt::Key_Delete, QChar(127)); },
       "az", 1},
      {"Home and Shift+End select, typing replaces", "alt", -1,
       [](F &, THtmlViewerViewport &v) { Key(v, Qt::Key_Home); Key(v, Qt::Key_End, QChar(), Qt::ShiftModifier); Type(v, "neu"); },
       "neu", 3},
      {"Ctrl+A then Ctrl+X empties", "weg", -1,
       [](F &, THtmlViewerViewport &v) {
         // The characters 1 and 24 are the control codes that come with Ctrl+A and Ctrl+X. Passing
         // them checks that a shortcut does not type its control character into the field.
         Key(v, Qt::Key_A, QChar(1), Qt::ControlModifier);
         Key(v, Qt::Key_X, QChar(24), Qt::ControlModifier);
       },
       "", 0},
      {"AltGr character is typed, not a shortcut", "a", -1,
       [](F &, THtmlViewerViewport &v) { Key(v, Qt::Key_At, u'@', Qt::ControlModifier | Qt::AltModifier); }, "a@", 2},
      {"paste turns CR LF into one space", "", -1,
       [](F &, THtmlViewerViewport &v) { v.ReplaceFieldSelection(QStringLiteral("a\r\nb")); }, "a b", 3},
      {"paste respects MaxLength and never splits a pair", "ab", 3,
       [](F &, THtmlViewerViewport &v) { v.ReplaceFieldSelection(QString::fromUtf8("\xF0\x9F\x98\x80x")); }, "ab", 2},
      {"Ctrl+V pastes the clipboard as plain text", "x", -1,
       [](F &, THtmlViewerViewport &v) {
         // The clipboard is shared by the whole application, so the text is set right before the
         // paste and not left over from another case. The line break becomes one blank, which
         // gives "x1 2" with the caret at 4.
         QGuiApplication::clipboard()->setText(QStringLiteral("1\n2"));
         Key(v, Qt::Key_V, QChar(22), Qt::ControlModifier);
       },
       "x1 2", 4},
  };
  // Each case loads a new viewer, so neither caret nor scroll position carries over from the row
  // before.
  for (const TCase &tc : cases) {
    const QString max = tc.MaxLength >= 0 ? QStringLiteral(" maxlength=%1").arg(tc.MaxLength) : QString();
    // The two-argument form of arg fills both places in one pass, so a percent sign in the value
    // would not be taken for a placeholder. The value stands in single quotes unescaped and must
    // not contain one.
    auto v = Load(QStringLiteral("<form><input name=a%1 value='%2'></form>").arg(max, QString::fromUtf8(tc.Value)));
    const THtmlPaintItem field = Item(*v, K::hfckText);
    v->SetActiveFormControl(field.SourceNodeId);
    // Every case starts with the caret behind the last character, whatever position activation
    // gives it; the expected carets count on that.
    ASSERT_TRUE(Key(*v, Qt::Key_End)) << tc.Name;
    tc.Keys(*this, *v);
    EXPECT_EQ(Snap(*v, field.SourceNodeId).EditValue, QString::fromUtf8(tc.Expected)) << tc.Name;
    EXPECT_EQ(v->FieldCaret(), tc.Caret) << tc.Name;
    // Guards the invariant that edits rely on: the caret must lie within the value, also after a
    // deletion has shortened it.
    EXPECT_LE(v->FieldCaret(), Snap(*v, field.SourceNodeId).EditValue.size()) << tc.Name;
  }
}

TEST_F(ViewerForms, PasswordCopiesNothingAndDoubleClickSelectsAll)
{
  // Both values hold two words, so selecting one word and selecting everything give different
  // results.
  auto v = Load(QStringLiteral("<form><input type=password name=p value='geheim wort'><input name=t value='zwei worte'></form>"));
  const THtmlPaintItem pw = Item(*v, K::hfckPassword);
  Press(*v, pw, pw.Rect.Left + 6, true);
  EXPECT_EQ(v->FieldAnchor(), 0);
  // The selection covers all 11 characters, 6 + 1 + 4 with the blank, where a text field would
  // stop at the end of the first word.
  EXPECT_EQ(v->FieldCaret(), 11);
  // A known text is placed on the clipboard first, so that a copy of the password, or of its
  // masking characters, would show up as a change.
  QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
  // Copy and cut count as handled even though they copy nothing, so the keys do not travel on to
  // the viewer's own shortcuts.
  EXPECT_TRUE(Key(*v, Qt::Key_C, QChar(3), Qt::ControlModifier));
  EXPECT_TRUE(Key(*v, Qt::Key_X, QChar(24), Qt::ControlModifier));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));
  // The refused cut must not delete either, or the text would be lost without being on the
  // clipboard.
  EXPECT_EQ(Snap(*v, pw.SourceNodeId).EditValue, QStringLiteral("geheim wort"));

  // In a text field a double click selects the word and Ctrl+C copies it.
  const THtmlPaintItem text = Item(*v, K::hfckText);
  v->SetActiveFormControl(text.SourceNodeId);
  Key(*v, Qt::Key_End);
  // The text starts inside padding and border, with a minimum of 2 px. The tests work this out
  // again from the item, so a change to the painter's inset has to be made here too.
  const float inner = text.Rect.Left + std::max(text.PaddingLeft + text.StrokeThickness, 2.0f);
  Press(*v, text, inner + v->FieldScroll() + 2, true);  // inside "zwei"
  EXPECT_EQ(v->FieldAnchor(), 0);
  // "zwei" ends at 4; the blank after it is not part of the selected word.
  EXPECT_EQ(v->FieldCaret(), 4);
  EXPECT_TRUE(Key(*v, Qt::Key_C, QChar(3), Qt::ControlModifier));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("zwei"));
}

TEST_F(ViewerForms, MouseSetsCaretDragsSelectionAndLongTextScrolls)
{
  // Sixty wide letters in an 80 px field are far longer than the field, so moving to the end has
  // to scroll.
  auto v = Load(QStringLiteral("<form><input name=a style='width:80px' value='%1'></form>").arg(QString(60, u'w')));
  const THtmlPaintItem field = Item(*v, K::hfckText);
  v->SetActiveFormControl(field.SourceNodeId);
  ASSERT_TRUE(Key(*v, Qt::Key_End));
  EXPECT_GT(v->FieldScroll(), 0);
  // The caret stays inside the field: its measured x minus the scroll is within the inner width.
  const THtmlViewerFormControlSnapshot s = Snap(*v, field.SourceNodeId);
  // Measured with the item's own font and the same lower limit of 11 for the size that the field
  // text uses; any other measure would not agree with the scroll offset.
  const float full = MeasureRawTextWidth(s.DisplayText, field.FontStyles, field.FontFamily, std::max(field.FontSize, 11.0f));
  const float innerWidth = field.Rect.Width() - 2 * std::max(field.PaddingLeft + field.StrokeThickness, 2.0f);
  // At the end of the text the caret rests 2 px before the right inner edge, so scroll = full
  // width - inner width + 2. That leaves room to draw the caret itself.
  EXPECT_NEAR(full - v->FieldScroll(), innerWidth - 2, 0.5);
  // Painted shifted left by the scroll and clipped to the inner rectangle.
  THtmlRecordingCanvas painted;
  v->PaintFormControl(painted, field);
  const float innerLeft = field.Rect.Left + std::max(field.PaddingLeft + field.StrokeThickness, 2.0f);
  // Two separate facts are looked for: a clip that starts at the inner edge, and the whole text
  // drawn from further left. Without the clip the shifted text would run over the border and
  // whatever stands beside the field.
  bool clipped = false, shifted = false;
  for (const THtmlCanvasOp &op : painted.Ops()) {
    clipped |= op.Kind == THtmlCanvasOpKind::hcoIntersectClip && op.Rect.Left == innerLeft;
    shifted |= op.Kind == THtmlCanvasOpKind::hcoFillText && op.Text == s.DisplayText &&
               std::fabs(op.Rect.Left - (innerLeft - v->FieldScroll())) < 0.01f;
  }
  EXPECT_TRUE(clipped);
  EXPECT_TRUE(shifted);
  ASSERT_TRUE(Key(*v, Qt::Key_Home));
  // Going back to the start must undo the scroll completely, which the presses below also need:
  // they take the inner left edge as position 0.
  EXPECT_EQ(v->FieldScroll(), 0);

  // Press at the inner left, drag right: a selection from 0.
  const float left = field.Rect.Left + std::max(field.PaddingLeft + field.StrokeThickness, 2.0f);
  v->FieldMouseDown(left, {}, false);
  EXPECT_TRUE(v->FieldDragging());
  // A press at the inner edge sets anchor and caret together to 0, an empty selection that the
  // move then widens.
  EXPECT_EQ(v->FieldCaret(), 0);
  v->FieldMouseMove(left + 30);
  // Moving the mouse shifts the caret only; the anchor keeps the place of the press.
  EXPECT_EQ(v->FieldAnchor(), 0);
  EXPECT_GT(v->FieldCaret(), 0);
  v->EndFieldDrag();
  // Shift+press extends from the anchor.
  v->FieldMouseDown(left + 10, Qt::ShiftModifier, false);
  // A plain press would have put the anchor at the new position as well; with Shift it stays at 0
  // and the caret alone moves to the pressed place.
  EXPECT_EQ(v->FieldAnchor(), 0);
  EXPECT_GT(v->FieldCaret(), 0);
}

TEST_F(ViewerForms, ReadOnlyAndDisabledFieldsAreNotEdited)
{
  auto v = Load(QStringLiteral("<form><input name=r readonly value=fest><input name=d disabled value=aus></form>"));
  const THtmlPaintItem ro = Item(*v, K::hfckText, 0);
  const THtmlPaintItem off = Item(*v, K::hfckText, 1);
  v->SetActiveFormControl(ro.SourceNodeId);
  // The direct call used for pasting must refuse a read-only field too, not just the key handler;
  // its return value says that nothing was changed.
  EXPECT_FALSE(v->ReplaceFieldSelection(QStringLiteral("x")));
  Type(*v, "x");
  EXPECT_EQ(Snap(*v, ro.SourceNodeId).EditValue, QStringLiteral("fest"));
  v->SetActiveFormControl(off.SourceNodeId);
  Type(*v, "x");
  // Making a disabled field active through the API does not open it for typing either.
  EXPECT_EQ(Snap(*v, off.SourceNodeId).EditValue, QStringLiteral("aus"));
  EXPECT_FALSE(v->HasFocusedEditableFormField());
}

// --- Submission, validation, files -------------------------------------------------------------

TEST_F(ViewerForms, ImageSubmitCarriesTheClickOffset)
{
  auto v = Load(QStringLiteral("<form action='https://ziel.example/s'><input name=q value=1>"
                               "<input type=image name=pos alt=Senden width=60 height=30></form>"));
  QList<THtmlViewerFormSubmission> submitted;
  // Submissions are only collected, so the test can look at the data without anything being
  // requested from the address in the form.
  v->OnFormSubmit = [&](QObject *Sender, const THtmlViewerFormSubmission &ASub) {
    EXPECT_EQ(Sender, v.get());
    submitted << ASub;
  };
  const THtmlPaintItem image = Item(*v, K::hfckImageSubmit);
  // The fractional offsets show that the position is cut to whole pixels: 10.7 becomes 10, where
  // rounding would give 11.
  ASSERT_TRUE(v->ActivateFormControlAtPoint({image.Rect.Left + 10.7f, image.Rect.Top + 4.2f}, {}));
  ASSERT_EQ(submitted.size(), 1);
  // The image button adds its position under its own name with ".x" and ".y", after the fields
  // that come before it in the form.
  EXPECT_EQ(submitted.first().QueryString, QStringLiteral("q=1&pos.x=10&pos.y=4"));
  // Enter on the focused image button submits at 0, 0.
  ASSERT_TRUE(Key(*v, Qt::Key_Return, QChar(13)));
  ASSERT_EQ(submitted.size(), 2);
  // Opening the form from the keyboard has no click position, and the earlier 10 and 4 must not be
  // sent again.
  EXPECT_EQ(submitted.last().QueryString, QStringLiteral("q=1&pos.x=0&pos.y=0"));
}

TEST_F(ViewerForms, InvalidImplicitSubmitReportsScrollsAndShowsTheBubble)
{
  // The 1500 px block puts the search field far below the two empty required fields, so they are
  // out of view when Enter is pressed.
  const QString body = QStringLiteral("<form action='https://ziel.example/'><div style='height:300px'></div>"
                                      "<input name=pflicht required><input name=zweite required>"
                                      "<div style='height:1500px'></div><input name=suche value=x><input type=submit></form>");
  auto v = Load(body);
  int submits = 0;
  QList<uint64_t> invalid;
  v->OnFormSubmit = [&](QObject *, const THtmlViewerFormSubmission &) { ++submits; };
  v->OnFormInvalid = [&](QObject *, const THtmlViewerFormControlSnapshot &AControl, bool &) { invalid << AControl.NodeId; };
  const THtmlPaintItem first = Item(*v, K::hfckText, 0);
  const THtmlPaintItem second = Item(*v, K::hfckText, 1);
  const THtmlPaintItem search = Item(*v, K::hfckText, 2);
  // Scrolls the search field into view first; with the first fields still visible, the jump back
  // to them could not be told from no scrolling at all.
  v->ScrollTo(0, search.Rect.Top - 100);
  v->SetActiveFormControl(search.SourceNodeId);
  ASSERT_TRUE(Key(*v, Qt::Key_Return, QChar(13)));
  EXPECT_EQ(submits, 0);
  // Both invalid fields are announced to the host, in document order, while only the first one is
  // reported to the user and made active.
  EXPECT_EQ(invalid, (QList<uint64_t>{first.SourceNodeId, second.SourceNodeId}));
  EXPECT_EQ(v->ReportedFormControlNodeId(), first.SourceNodeId);
  EXPECT_EQ(v->ActiveFormControlNodeId(), first.SourceNodeId);
  // The scroll stops 12 px above the field, so it does not stick to the upper edge of the view.
  EXPECT_FLOAT_EQ(v->ContentScrollPosition().Y, first.Rect.Top - 12);

  THtmlViewerFormControlSnapshot shown;
  TRectF bubble;
  ASSERT_TRUE(v->TryGetFormValidationMessage(shown, bubble));
  EXPECT_FALSE(shown.ValidationMessage.isEmpty());
  EXPECT_FLOAT_EQ(bubble.Top, first.Rect.Bottom + 6);
  THtmlRecordingCanvas c;
  v->PaintFormValidationBubble(c, {0, 0});
  EXPECT_TRUE(Texts(c).contains(shown.ValidationMessage));

  // A key clears the report; a handler that prevents the default moves it to the next control.
  Type(*v, "a");
  // The keys went into the first field, because the failed submit had made it the active one.
  EXPECT_EQ(v->ReportedFormControlNodeId(), 0u);
  v->OnFormInvalid = [&](QObject *, const THtmlViewerFormControlSnapshot &AControl, bool &APrevent) {
    APrevent = AControl.NodeId == first.SourceNodeId;
  };
  // The "a" typed above had made this field valid, so it is emptied again; otherwise it would not
  // be announced and the prevented case would not be tested.
  v->SetFormControlValue(first.SourceNodeId, QString());
  v->SetActiveFormControl(search.SourceNodeId);
  ASSERT_TRUE(Key(*v, Qt::Key_Return, QChar(13)));
  // Preventing the default for the first field takes away its report only. The form still counts
  // as invalid, and the second field gets the bubble.
  EXPECT_EQ(v->ReportedFormControlNodeId(), second.SourceNodeId);
  // Filling both fields lets the form go.
  ASSERT_TRUE(v->SetFormControlValue(first.SourceNodeId, QStringLiteral("a")));
  ASSERT_TRUE(v->SetFormControlValue(second.SourceNodeId, QStringLiteral("b")));
  // Setting a value from code clears the report just as typing does.
  EXPECT_EQ(v->ReportedFormControlNodeId(), 0u);
  v->SetActiveFormControl(search.SourceNodeId);
  ASSERT_TRUE(Key(*v, Qt::Key_Return, QChar(13)));
  // The counter has run since the start of the test, so 1 also proves that neither of the failed
  // attempts reached the host.
  EXPECT_EQ(submits, 1);
}

TEST_F(ViewerForms, ScriptListenersCancelSubmitAndInvalid)
{
  // Both parts use the same form and append their own script behind it, so the elements exist by
  // the time the script looks them up.
  const QString form = QStringLiteral(
      "<form id=f action='https://ziel.example/'><input id=a name=a required><input id=b name=b required>"
      "<input type=submit id=go value=Los></form>");
  {
    auto v = Load(form + QStringLiteral("<script>document.getElementById('f').addEventListener('submit', "
                                        "function (e) { e.preventDefault(); });</script>"),
                  true);
    int submits = 0;
    v->OnFormSubmit = [&](QObject *, const THtmlViewerFormSubmission &) { ++submits; };
    // Both required fields are filled, which leaves the script's listener as the only thing that
    // can hold the submission back.
    v->SetFormControlValue(Item(*v, K::hfckText, 0).SourceNodeId, QStringLiteral("x"));
    v->SetFormControlValue(Item(*v, K::hfckText, 1).SourceNodeId, QStringLiteral("y"));
    ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(Item(*v, K::hfckSubmit)), {}));
    EXPECT_EQ(submits, 0);
  }
  {
    auto v = Load(form + QStringLiteral("<script>document.getElementById('a').addEventListener('invalid', "
                                        "function (e) { e.preventDefault(); });</script>"),
                  true);
    int handlerCalls = 0;
    v->OnFormInvalid = [&](QObject *, const THtmlViewerFormControlSnapshot &, bool &) { ++handlerCalls; };
    ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(Item(*v, K::hfckSubmit)), {}));
    // The host is told about the first field as well, although the script has already prevented
    // its default.
    EXPECT_EQ(handlerCalls, 2);  // every invalid control gets its call
    // The script's preventDefault works like the host's flag: the report passes over the first
    // field and lands on the second.
    EXPECT_EQ(v->ReportedFormControlNodeId(), Item(*v, K::hfckText, 1).SourceNodeId);
  }
}

TEST_F(ViewerForms, FileControlsOnlyAskTheHost)
{
  // The second control is disabled, so the list of requests can show that it asks for nothing.
  auto v = Load(QStringLiteral("<form><input type=file name=f><input type=file name=g disabled></form>"));
  QList<uint64_t> requests;
  v->OnFormFileRequest = [&](QObject *, const THtmlViewerFormControlSnapshot &AControl) { requests << AControl.NodeId; };
  const THtmlPaintItem file = Item(*v, K::hfckFile, 0);
  const THtmlPaintItem off = Item(*v, K::hfckFile, 1);
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(file), {}));
  // The click before has made the file control active, so Space and Enter go to it without another
  // activation.
  ASSERT_TRUE(Key(*v, Qt::Key_Space, u' '));
  ASSERT_TRUE(Key(*v, Qt::Key_Return, QChar(13)));
  v->ActivateFormControlAtPoint(Centre(off), {});
  // One request each from the click, Space and Enter, and none for the disabled control. The
  // result of activating that one is left unchecked; only the missing request matters.
  EXPECT_EQ(requests, (QList<uint64_t>{file.SourceNodeId, file.SourceNodeId, file.SourceNodeId}));
  // The host hands the chosen file back through this call with name, type and content; the control
  // then shows the name.
  ASSERT_TRUE(v->SetFormControlFile(file.SourceNodeId, QStringLiteral("a.txt"), QStringLiteral("text/plain"), "x"));
  EXPECT_EQ(Snap(*v, file.SourceNodeId).DisplayText, QStringLiteral("a.txt"));
}

TEST_F(ViewerForms, EnterAndSpaceOnResetAndButtonAreNotHandled)
{
  auto v = Load(QStringLiteral("<form><input name=a value=x><input type=reset value=Zurueck>"
                               "<input type=button value=Knopf><input type=checkbox name=c></form>"));
  // Enter and Space are left to the caller on these two kinds, and Key returns false with key and
  // character still set.
  for (K kind : {K::hfckReset, K::hfckButton}) {
    v->SetActiveFormControl(Item(*v, kind).SourceNodeId);
    EXPECT_FALSE(Key(*v, Qt::Key_Return, QChar(13))) << int(kind);
    EXPECT_FALSE(Key(*v, Qt::Key_Space, u' ')) << int(kind);
  }
  // A click on reset resets the form; Space toggles a checkbox; Tab moves on.
  const uint64_t text = Item(*v, K::hfckText).SourceNodeId;
  ASSERT_TRUE(v->SetFormControlValue(text, QStringLiteral("geändert")));
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(Item(*v, K::hfckReset)), {}));
  // Reset goes back to the value attribute in the markup, not to an empty field.
  EXPECT_EQ(Snap(*v, text).EditValue, QStringLiteral("x"));
  const uint64_t box = Item(*v, K::hfckCheckbox).SourceNodeId;
  v->SetActiveFormControl(box);
  ASSERT_TRUE(Key(*v, Qt::Key_Space, u' '));
  EXPECT_TRUE(Snap(*v, box).Checked);
  ASSERT_TRUE(Key(*v, Qt::Key_Backtab, QChar(), Qt::ShiftModifier));
  EXPECT_NE(v->ActiveFormControlNodeId(), box);
}

TEST_F(ViewerForms, PublicQueriesWithoutAndWithControls)
{
  // A page without controls: the queries have to answer false instead of failing, also for a node
  // id that does not exist and for an option when no popup is open.
  auto v = Load(QStringLiteral("<p>kein Formular</p>"));
  THtmlViewerFormControlSnapshot s;
  TPointF p;
  EXPECT_FALSE(v->TryGetFirstFormControl({}, s, p));
  EXPECT_FALSE(v->TryGetFormControlAt({20, 20}, s));
  EXPECT_FALSE(v->SetFormControlValue(12345, QStringLiteral("x")));
  EXPECT_FALSE(v->ActivateOpenFormSelectOption(0));
  auto w = Load(QStringLiteral("<form><input name=a disabled><input type=checkbox name=c><select name=s>") +
                Options({"x", "y"}) + QStringLiteral("</select></form>"));
  // An empty list of kinds accepts any kind, so the disabled field is passed over for its state
  // and not for its type.
  ASSERT_TRUE(w->TryGetFirstFormControl({}, s, p));
  EXPECT_EQ(s.Kind, K::hfckCheckbox);  // the disabled field is skipped
  ASSERT_TRUE(w->TryGetFirstFormControl({K::hfckSelect}, s, p));
  // The point returned by the search is fed back into the lookup by position, which shows that it
  // really lies on the control that was found.
  ASSERT_TRUE(w->TryGetFormControlAt(p, s));
  EXPECT_EQ(s.Kind, K::hfckSelect);
  ASSERT_TRUE(w->ActivateFormControlAt(p));
  // The option is given by its index, so 1 is "y"; taking it closes the popup as a click on the
  // row would.
  ASSERT_TRUE(w->ActivateOpenFormSelectOption(1));
  EXPECT_FALSE(w->IsFormSelectPopupOpen());
  EXPECT_EQ(Snap(*w, s.NodeId).DisplayText, QStringLiteral("y"));
}

// --- Through the canvas: real mouse and key events -----------------------------------------------

TEST_F(ViewerForms, ClicksAndKeysOnTheCanvasEditFieldsAndOpenSelects)
{
  auto v = Load(QStringLiteral("<form action='https://ziel.example/'><input name=a value=''> <input name=b value=zwei>"
                               "<select name=s>") +
                Options({"Rot", "Blau", "Gelb"}) + QStringLiteral("</select><input type=submit></form>"));
  // The events below go through the real widget, so the canvas needs the keyboard focus before any
  // key is sent.
  ASSERT_TRUE(kivViewerInputTest::FocusCanvas(*v));
  int submits = 0;
  v->OnFormSubmit = [&](QObject *, const THtmlViewerFormSubmission &) { ++submits; };
  const THtmlPaintItem a = Item(*v, K::hfckText, 0);
  const THtmlPaintItem b = Item(*v, K::hfckText, 1);
  const THtmlPaintItem select = Item(*v, K::hfckSelect);
  QWidget *canvas = v->Canvas();

  // A click activates the field; typed keys go into it, also in this read-only viewer.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, kivViewerInputTest::CanvasPoint(*v, Centre(a)));
  EXPECT_EQ(v->ActiveFormControlNodeId(), a.SourceNodeId);
  EXPECT_TRUE(v->HasFocusedEditableFormField());
  QTest::keyClicks(canvas, QStringLiteral("Hallo Welt"));
  EXPECT_EQ(Snap(*v, a.SourceNodeId).EditValue, QStringLiteral("Hallo Welt"));
  // Deletes the last word and keeps the blank before it, the same rule as in the table of editing
  // keys.
  QTest::keyClick(canvas, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(Snap(*v, a.SourceNodeId).EditValue, QStringLiteral("Hallo "));
  // Typing into a form field must not depend on the document being editable, nor switch that on.
  EXPECT_FALSE(v->Editable());

  // Tab moves to the next control; a click in the document elsewhere leaves the field.
  QTest::keyClick(canvas, Qt::Key_Tab);
  EXPECT_EQ(v->ActiveFormControlNodeId(), b.SourceNodeId);
  // The point lies inside the 624 x 400 view but away from the controls, which are laid out at the
  // top.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, kivViewerInputTest::CanvasPoint(*v, {590, 200}));
  EXPECT_EQ(v->ActiveFormControlNodeId(), 0u);

  // A click on the select opens its popup; Down and Enter in the popup choose "Blau".
  QTest::mouseClick(canvas, Qt::LeftButton, {}, kivViewerInputTest::CanvasPoint(*v, Centre(select)));
  ASSERT_TRUE(v->IsFormSelectPopupOpen(select.SourceNodeId));
  // While the popup is open the keys go to its surface and not to the canvas. Down moves from
  // "Rot" at 0 to "Blau" at 1.
  QTest::keyClick(v->SelectPopupSurface(), Qt::Key_Down);
  QTest::keyClick(v->SelectPopupSurface(), Qt::Key_Return);
  EXPECT_FALSE(v->IsFormSelectPopupOpen());
  EXPECT_EQ(Snap(*v, select.SourceNodeId).DisplayText, QStringLiteral("Blau"));
  // A left press on a row of the popup chooses it as well.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, kivViewerInputTest::CanvasPoint(*v, Centre(select)));
  ASSERT_TRUE(v->IsFormSelectPopupOpen());
  // y = 63 is 12 px into the third row: 1 px edge and two rows of 25 px come before it. This
  // select has no group, so there is no header to add.
  QTest::mouseClick(v->SelectPopupSurface(), Qt::LeftButton, {}, QPoint(20, 1 + 2 * 25 + 12));
  EXPECT_EQ(Snap(*v, select.SourceNodeId).DisplayText, QStringLiteral("Gelb"));

  // Enter in a field submits the valid form once, through the host event only.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, kivViewerInputTest::CanvasPoint(*v, Centre(b)));
  QTest::keyClick(canvas, Qt::Key_Return);
  // Counts from the start of the test, so Enter inside the popup and the clicks on the select must
  // not have submitted anything.
  EXPECT_EQ(submits, 1);
}

// --- Painting ----------------------------------------------------------------------------------

TEST_F(ViewerForms, ControlLooksFollowTheirMeasures)
{
  auto v = Load(QStringLiteral("<form><input type=button disabled value=Aus style='opacity:1'>"
                               "<input type=checkbox switch name=s checked style='width:20px;height:20px'>"
                               "<input type=checkbox name=c checked style='width:30px;height:16px;margin:0'>"
                               "<input name=e placeholder='Name eingeben'></form>"));
  // Disabled: every colour at 0.45 of its alpha.
  const THtmlPaintItem button = Item(*v, K::hfckButton);
  THtmlRecordingCanvas b;
  v->PaintFormControl(b, button);
  bool sawFill = false;
  for (const THtmlCanvasOp &op : b.DrawOps())
    if (op.Kind == THtmlCanvasOpKind::hcoFillRect && op.Fill.Kind == THtmlCanvasFillKind::hcfSolid) {
      // An opaque colour has alpha 255, and 255 x 0.45 = 114.75, which rounds to 115. The top byte
      // of the colour holds the alpha.
      EXPECT_EQ(op.Fill.Color >> 24, 115u) << op.ToText().toStdString();
      sawFill = true;
    }
  // Without this check the loop would also pass if the button had drawn no solid fill at all.
  EXPECT_TRUE(sawFill);

  // A 20 x 20 switch gets a 34 px track.
  const THtmlPaintItem sw = Item(*v, K::hfckCheckbox, 0);
  ASSERT_FLOAT_EQ(sw.Rect.Height(), 20);
  THtmlRecordingCanvas s;
  v->PaintFormControl(s, sw);
  ASSERT_FALSE(s.DrawOps().isEmpty());
  // Relies on the drawing order: the track is the first operation, with the knob on top of it.
  // Anything drawn earlier would be measured in its place.
  const THtmlCanvasOp track = s.DrawOps().first();
  EXPECT_FLOAT_EQ(track.Rect.Width(), 34);
  EXPECT_EQ(track.Fill.Color, 0xFF0793C3u);

  // A checkbox in a 30 x 16 item: a 16 px box 7 px from the left, the check mark inside.
  const THtmlPaintItem box = Item(*v, K::hfckCheckbox, 1);
  ASSERT_FLOAT_EQ(box.Rect.Width(), 30);
  THtmlRecordingCanvas c;
  v->PaintFormControl(c, box);
  // The box is a square with the shorter side of the item, here 16 px, and is centred: (30 - 16) /
  // 2 = 7 px from the left.
  const THtmlCanvasOp frame = c.DrawOps().first();
  EXPECT_FLOAT_EQ(frame.Rect.Left - box.Rect.Left, 7);
  EXPECT_FLOAT_EQ(frame.Rect.Width(), 16);
  int lines = 0;
  // The check mark consists of two strokes and is counted by its colour, so lines of another
  // colour do not count.
  for (const THtmlCanvasOp &op : c.DrawOps())
    lines += op.Kind == THtmlCanvasOpKind::hcoDrawLine && op.Stroke.Color == 0xFF1769E0u;
  EXPECT_EQ(lines, 2);

  // An empty field shows its placeholder.
  const THtmlPaintItem field = Item(*v, K::hfckText);
  THtmlRecordingCanvas f;
  v->PaintFormControl(f, field);
  EXPECT_TRUE(Texts(f).contains(QStringLiteral("Name eingeben")));
}

TEST_F(ViewerForms, CaretOfTheFocusedFieldSitsAtTheInnerLeftOrTheCaretPosition)
{
  auto v = Load(QStringLiteral("<form><input name=e placeholder='Name'><input name=f value=abc></form>"));
  // The caret is painted for a field that has the focus. The window system grants focus with a
  // delay, so the test waits for it before it paints.
  v->activateWindow();
  v->Canvas()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return v->Canvas()->hasFocus(); }));
  const THtmlPaintItem empty = Item(*v, K::hfckText, 0);
  v->SetActiveFormControl(empty.SourceNodeId);
  ASSERT_TRUE(v->HasFocusedEditableFormField());
  THtmlRecordingCanvas c;
  v->PaintFormFieldCaret(c, {0, 0});
  ASSERT_EQ(c.DrawOps().size(), 1);
  const float inner = empty.Rect.Left + std::max(empty.PaddingLeft + empty.StrokeThickness, 2.0f);
  EXPECT_FLOAT_EQ(float(c.DrawOps().first().From.x()), std::trunc(inner) + 0.5f);

  const THtmlPaintItem filled = Item(*v, K::hfckText, 1);
  v->SetActiveFormControl(filled.SourceNodeId);
  // End and then Left put the caret at 2 in "abc", so its distance from the inner edge is the
  // measured width of "ab".
  Key(*v, Qt::Key_End);
  Key(*v, Qt::Key_Left);
  THtmlRecordingCanvas d;
  // The offset moves the caret up by 5 px only, so the expected x is the same as without it.
  v->PaintFormFieldCaret(d, {0, -5});
  ASSERT_EQ(d.DrawOps().size(), 1);
  const float innerF = filled.Rect.Left + std::max(filled.PaddingLeft + filled.StrokeThickness, 2.0f);
  const float ab = MeasureRawTextWidth(QStringLiteral("ab"), filled.FontStyles, filled.FontFamily,
                                       std::max(filled.FontSize, 11.0f));
  EXPECT_FLOAT_EQ(float(d.DrawOps().first().From.x()), std::trunc(innerF + ab) + 0.5f);
  // A selection hides the caret.
  Key(*v, Qt::Key_Home, QChar(), Qt::ShiftModifier);
  THtmlRecordingCanvas e;
  v->PaintFormFieldCaret(e, {0, 0});
  // Shift+Home has selected "ab" from anchor 2 back to 0; with a range selected nothing may be
  // drawn.
  EXPECT_TRUE(e.DrawOps().isEmpty());
}

TEST_F(ViewerForms, ValidationBubbleGeometry)
{
  // 624 px viewport: 600 px of document width.
  auto v = Load(QStringLiteral("<form><input name=a style='margin-left:500px'></form><div style='height:400px'></div>"
                               "<form><input name=b></form>"));
  // The first field starts at least 500 px to the right, where a bubble of 140 px would stick out
  // of the 600 px. The second lies below the 400 px block, near the end of the document.
  const THtmlPaintItem top = Item(*v, K::hfckText, 0);
  const THtmlPaintItem low = Item(*v, K::hfckText, 1);
  TRectF r;
  ASSERT_TRUE(v->GetValidationBubbleRect(QStringLiteral("0123456789"), top.SourceNodeId, r));
  EXPECT_FLOAT_EQ(r.Width(), 140);
  EXPECT_FLOAT_EQ(r.Height(), 48);
  EXPECT_FLOAT_EQ(r.Top, top.Rect.Bottom + 6);
  // 456 is the furthest left edge that still keeps the bubble 4 px away from the right side.
  EXPECT_FLOAT_EQ(r.Left, 600 - 140 - 4);  // kept inside the viewer
  // The last control near the canvas bottom: above it.
  ASSERT_TRUE(v->GetValidationBubbleRect(QStringLiteral("0123456789"), low.SourceNodeId, r));
  // The bubble needs 6 px of gap and 48 px of height below the field. If the layout ever leaves
  // that much room, the case above the field is no longer tested, and the test fails instead of
  // passing without a check.
  if (v->CanvasHeight() < low.Rect.Bottom + 6 + 48)
    EXPECT_FLOAT_EQ(r.Top, low.Rect.Top - 54);
  else
    ADD_FAILURE() << "the document leaves room below the last field: " << v->CanvasHeight();
  // An empty message or the node id 0 gives no rectangle, so nothing can be painted for them.
  EXPECT_FALSE(v->GetValidationBubbleRect(QString(), top.SourceNodeId, r));
  EXPECT_FALSE(v->GetValidationBubbleRect(QStringLiteral("x"), 0, r));
}

TEST_F(ViewerForms, CatastrophicPatternDoesNotStallPainting)
{
  // Nested quantifiers over a long near-match: unbounded backtracking would take hours.
  const QString value = QString(40, u'a') + u'!';
  // In the first pattern the "!" makes the match fail only after the run of "a" has been split in
  // every possible way; in the second, the missing "b" does the same for splits into "a" and "aa".
  // The number of splits grows exponentially with the length.
  auto v = Load(QStringLiteral("<form><input name=p pattern='(a+)+$' value='%1'><input name=q pattern='(a|aa)*b' "
                               "value='%2'><input type=submit></form>")
                    .arg(value, QString(45, u'a')));
  // Measures real time, unlike the test clock, and starts after loading, so only the painting
  // counts.
  QElapsedTimer t;
  t.start();
  int painted = 0;
  for (int round = 0; round < 100; ++round)
    for (const THtmlPaintItem &item : v->Items())
      if (item.FormControlKind != K::hfckNone) {
        THtmlRecordingCanvas c;
        v->PaintFormControl(c, item);
        painted += !c.DrawOps().isEmpty();
      }
  // Two fields and the submit button, painted 100 times each. This rules out a quick run that was
  // quick because nothing was drawn.
  EXPECT_EQ(painted, 300);
  // The limit covers all 300 paints, about 16 ms for each, which is generous for slow machines and
  // still far below a single unbounded match.
  EXPECT_LT(t.elapsed(), 5000);
}

// --- Pictures ----------------------------------------------------------------------------------

TEST_F(ViewerForms, ArtefactPicturesOfEveryControlThePopupAndTheBubble)
{
  // The empty required field is there for the bubble: it makes the later click on the submit
  // button fail validation.
  auto v = Load(QStringLiteral(
      "<form action='https://ziel.example/'><p><input name=t value='Text im Feld'> <input type=password name=p value=geheim>"
      " <input name=leer placeholder=Platzhalter required></p>"
      "<p><textarea name=ta>Zeile eins\nZeile zwei</textarea> <select name=s><optgroup label=Gruppe>") +
                Options({"Erste", "Zweite", "Dritte"}) +
                QStringLiteral("</optgroup></select> <select name=l size=3 multiple><option selected>A<option>B<option selected>C"
                               "</select></p><p><input type=checkbox name=c checked> <input type=checkbox name=c2>"
                               " <input type=checkbox switch name=sw checked> <input type=checkbox switch name=sw2>"
                               " <input type=radio name=r checked> <input type=radio name=r></p>"
                               "<p><input type=submit value=Senden> <input type=reset> <button disabled>Aus</button>"
                               " <input type=file name=f> <input type=image alt=Bild width=40 height=20></p></form>"),
                false, 624, 420);
  const QString dir = QString::fromUtf8(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  // Paints the controls alone, without the document text, into a picture that is both saved and
  // returned for the pixel checks.
  auto render = [&](const QString &AName, bool ABubble) {
    QImage image(624, 260, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the check below takes anything other than white for
    // drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      // The inner block ends the life of the canvas before the painter it draws with is ended.
      THtmlQtCanvas canvas(painter);
      for (const THtmlPaintItem &item : v->Items())
        if (item.FormControlKind != K::hfckNone)
          v->PaintFormControl(canvas, item);
      if (ABubble)
        v->PaintFormValidationBubble(canvas, {0, 0});
    }
    // The painter has to be finished before the image is saved and returned, while it is still the
    // paint device.
    painter.end();
    EXPECT_TRUE(image.save(dir + u'/' + AName));
    return image;
  };
  const THtmlPaintItem text = Item(*v, K::hfckText, 0);
  v->SetActiveFormControl(text.SourceNodeId);
  // Puts the caret at the start and then selects the first word, so that the picture also shows a
  // selection in a focused field.
  Key(*v, Qt::Key_Home, QChar(), {});
  Key(*v, Qt::Key_Right, QChar(), Qt::ControlModifier | Qt::ShiftModifier);
  const QImage controls = render(QStringLiteral("form-controls.png"), false);
  // Something other than white was drawn where each control lies.
  for (const THtmlPaintItem &item : v->Items())
    if (item.FormControlKind != K::hfckNone && item.Rect.Bottom < 260) {
      // Controls that reach below the 260 px of the picture were left out above, as reading their
      // pixels would go outside the image.
      bool inked = false;
      for (int y = int(item.Rect.Top); y < int(item.Rect.Bottom) && !inked; ++y)
        for (int x = int(item.Rect.Left); x < int(item.Rect.Right) && !inked; ++x)
          inked = controls.pixel(x, y) != qRgb(255, 255, 255);
      EXPECT_TRUE(inked) << int(item.FormControlKind);
    }

  // The bubble after an invalid submit, the popup of the select.
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(Item(*v, K::hfckSubmit)), {}));
  THtmlViewerFormControlSnapshot shown;
  TRectF bubble;
  ASSERT_TRUE(v->TryGetFormValidationMessage(shown, bubble));
  const QImage withBubble = render(QStringLiteral("form-validation-bubble.png"), true);
  // The sample is taken 3 px from the left edge and 24 px down, and each colour channel must be
  // below 0x30: the bubble is dark where the page is white.
  const QColor inside(withBubble.pixel(int(bubble.Left + 3), int(bubble.Top + 24)));
  EXPECT_LT(std::max({inside.red(), inside.green(), inside.blue()}), 0x30) << inside.name().toStdString();

  // Index 0 is the select with the popup; the list box further on is of the same kind and would be
  // index 1.
  ASSERT_TRUE(v->ActivateFormControlAtPoint(Centre(Item(*v, K::hfckSelect, 0)), {}));
  // Moves the highlight from "Erste" to "Zweite", the row whose colour is checked at the end.
  ASSERT_TRUE(Key(*v, Qt::Key_Down));
  QWidget *popup = v->SelectPopup();
  ASSERT_NE(popup, nullptr);
  const QImage list = popup->grab().toImage();
  EXPECT_TRUE(list.save(dir + QStringLiteral("/form-select-popup.png")));
  // 98 px is 2 px of edges, the 21 px header and three rows of 25 px. The grabbed picture has the
  // size of the widget only at a device pixel ratio of 1.
  EXPECT_EQ(list.size(), QSize(popup->width(), 98));
  // The active row (the second option, below the header and the first row) is blue.
  EXPECT_EQ(QColor(list.pixel(40, 1 + 21 + 25 + 3)).rgb(), qRgb(0x17, 0x69, 0xE0));
}

} // namespace
