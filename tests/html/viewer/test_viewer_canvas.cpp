// The canvas's input routing with synthesized Qt events offscreen: mouse drags, double clicks,
// right clicks inside and outside a selection, presses on the skeleton, link clicks and drags,
// Ctrl+A reaching an editor's own select-all, unconsumed keys in a read-only viewer, characters
// typed as two surrogate halves, input-method compositions (a pending half at their end, the
// flush of key presses after a composition without text) and what the input method is told.
#include "viewer_input_test_util.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "html/scene/kivHtml.SelectionMove.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerInputTest;

namespace {

// The global position is worked out from the local one, so both name the same spot. sendEvent
// returns only after the widget has handled the event, which lets the tests check results on the
// next line.
void SendMouse(QWidget *AWidget, QEvent::Type AType, QPoint APos, Qt::MouseButton AButton, Qt::MouseButtons AButtons,
               Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
  QMouseEvent e(AType, QPointF(APos), AWidget->mapToGlobal(QPointF(APos)), AButton, AButtons, AMods);
  QCoreApplication::sendEvent(AWidget, &e);
}

// The pressed button is passed twice: as the cause of the event and as the button held from then
// on, since Qt counts it in buttons() during a press.
void Press(QWidget *AWidget, QPoint APos, Qt::MouseButton AButton = Qt::LeftButton,
           Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
  SendMouse(AWidget, QEvent::MouseButtonPress, APos, AButton, AButton, AMods);
}
// No button causes a move, so the cause is NoButton; the held left button is what makes it a drag.
void MoveHeld(QWidget *AWidget, QPoint APos) { SendMouse(AWidget, QEvent::MouseMove, APos, Qt::NoButton, Qt::LeftButton); }
// For a release Qt reports the buttons still held afterwards, hence NoButton as the state.
void Release(QWidget *AWidget, QPoint APos, Qt::MouseButton AButton = Qt::LeftButton)
{
  SendMouse(AWidget, QEvent::MouseButtonRelease, APos, AButton, Qt::NoButton);
}

// Sends one key press; true when the canvas consumed it.
bool SendKey(QWidget *AWidget, int AKey, const QString &AText = QString(), Qt::KeyboardModifiers AMods = Qt::NoModifier)
{
  QKeyEvent e(QEvent::KeyPress, AKey, AMods, AText);
  // Qt events are constructed accepted, so without this an unhandled key could read as consumed.
  // Qt also offers an ignored key press to the parent widgets, which may accept it; a check on the
  // canvas alone has to call HandleKeyDown.
  e.setAccepted(false);
  QCoreApplication::sendEvent(AWidget, &e);
  return e.isAccepted();
}

// The two strings give three kinds of event: a preedit alone starts or changes a composition, a
// commit alone ends it with text, and both empty end it without text.
void SendInputMethod(QWidget *AWidget, const QString &APreedit, const QString &ACommit)
{
  QInputMethodEvent e(APreedit, {});
  e.setCommitString(ACommit);
  QCoreApplication::sendEvent(AWidget, &e);
}

class TViewerCanvas : public TViewerFixture {
protected:
  // The tokens are built last, from the loaded document, because At, TokenIndexOf and
  // StoreSelection all work with token indexes.
  std::unique_ptr<THtmlViewerViewport> Loaded(bool AEditable = false, const QString &AHtml = InputDocument())
  {
    auto v = MakeViewport();
    v->SetEditable(AEditable);
    v->LoadHtml(AHtml);
    v->EnsureSelectionTokens();
    return v;
  }
  // Gives the canvas point at a fraction of the token's width and half its height. With a token
  // from x = 100 to 140, 0.5 gives document x = 120, which CanvasPoint then converts. AToken must
  // be a valid index into the token list.
  static QPoint At(const THtmlViewerViewport &AViewport, int AToken, float AFraction = 0.5f)
  {
    const TRectF r = AViewport.SelectionTokens().at(AToken).Rect;
    return CanvasPoint(AViewport, TPointF{r.Left + AFraction * r.Width(), (r.Top + r.Bottom) / 2});
  }
};

TEST_F(TViewerCanvas, DragAcrossParagraphsSelectsAndDoubleClickSelectsAWord)
{
  auto v = Loaded();
  QWidget *canvas = v->Canvas();
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  const int liegt = TokenIndexOf(*v, QStringLiteral("liegt"));
  // 5 % into the word lies before the middle of the T, and 98 % into "liegt" lies past the middle
  // of its last letter, so both words are expected whole. The paragraph break comes out as CRLF.
  Press(canvas, At(*v, tag, 0.05f));
  MoveHeld(canvas, At(*v, liegt, 0.5f));
  MoveHeld(canvas, At(*v, liegt, 0.98f));
  Release(canvas, At(*v, liegt, 0.98f));
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("Tag Welt,\r\ndie Rechnung liegt"));
  // Offscreen there may be no focus window at all, and then no widget can have the focus; it is
  // demanded only where a focus window exists.
  EXPECT_TRUE(canvas->hasFocus() || !QGuiApplication::focusWindow());

  // The second press of a double click takes the word under the pointer.
  const int welt = TokenIndexOf(*v, QStringLiteral("Welt,"));
  // Qt sends a double click as press, release, double-click event, release: the double-click event
  // stands in place of the second press.
  Press(canvas, At(*v, welt, 0.3f));
  Release(canvas, At(*v, welt, 0.3f));
  SendMouse(canvas, QEvent::MouseButtonDblClick, At(*v, welt, 0.3f), Qt::LeftButton, Qt::LeftButton);
  Release(canvas, At(*v, welt, 0.3f));
  // The token is "Welt," with its comma, but the word selection stops before the punctuation.
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("Welt"));
}

TEST_F(TViewerCanvas, RightClickKeepsASelectionItLandsInAndMovesTheCaretOtherwise)
{
  auto v = Loaded();
  QWidget *canvas = v->Canvas();
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  const int bei = TokenIndexOf(*v, QStringLiteral("bei."));
  // Offsets 0 to 3 cover all of "Tag", so the right click at the middle of the token lands inside
  // the selection.
  v->StoreSelection({{tag, 0}, {tag, 3}});
  Press(canvas, At(*v, tag), Qt::RightButton);
  Release(canvas, At(*v, tag), Qt::RightButton);
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("Tag"));

  // The left edge of "bei." is outside the selection, so the click must collapse it to a caret:
  // anchor and active end are equal and lie in that token.
  Press(canvas, At(*v, bei, 0.0f), Qt::RightButton);
  Release(canvas, At(*v, bei, 0.0f), Qt::RightButton);
  const THtmlTextSelection s = v->Selection();
  EXPECT_EQ(s.Anchor, s.Active);
  EXPECT_EQ(s.Active.TokenIndex, bei);
}

TEST_F(TViewerCanvas, PressesOnTheSkeletonSelectNothing)
{
  auto v = Loaded();
  v->ShowDocumentSkeleton(2);
  // Stops the test if the skeleton is not showing, because the drag would then run over real text
  // and the checks below would mean something else.
  ASSERT_TRUE(v->ShowingDocumentSkeleton());
  Press(v->Canvas(), QPoint(20, 20));
  MoveHeld(v->Canvas(), QPoint(200, 60));
  Release(v->Canvas(), QPoint(200, 60));
  EXPECT_EQ(v->Selection(), THtmlTextSelection());
  // No link may be remembered from the press either, as a later release could otherwise count as a
  // click on it.
  EXPECT_TRUE(v->Canvas()->MouseDownLink().isEmpty());
}

TEST_F(TViewerCanvas, LinkClicksActivateOnlyForAStillPressAndReleaseOnTheSameLink)
{
  auto v = Loaded();
  QWidget *canvas = v->Canvas();
  QStringList clicks;
  QStringList activations;
  v->OnLinkClick = [&clicks](QObject *, const QString &AHref) { clicks << AHref; };
  v->OnLinkActivate = [&activations](QObject *, THtmlViewerLinkActivation &ALink) { activations << ALink.Href; };
  const int link = TokenIndexOf(*v, QStringLiteral("Rechnung"));
  const int bei = TokenIndexOf(*v, QStringLiteral("bei."));

  // Expected is the number of clicks this one case adds, not the total so far.
  struct TCase {
    const char *Name;
    QPoint PressAt, MoveTo, ReleaseAt;
    int Expected;
  };
  const QPoint on = At(*v, link, 0.3f);
  // A shift of 3 pixels still counts as a click, one of 8 does not. The third case goes back by
  // the same 8 pixels and releases exactly on the press point, so only the move in between can
  // rule out the click.
  const TCase cases[] = {
      {"still click", on, on, on, 1},
      {"small wobble", on, on + QPoint(3, 0), on + QPoint(3, 0), 1},
      {"drag selection over the link", on, on + QPoint(8, 0), on + QPoint(8, 0) - QPoint(8, 0), 0},
      {"released elsewhere", on, At(*v, bei), At(*v, bei), 0},
      {"pressed elsewhere, released on the link", At(*v, bei), on, on, 0},
  };
  // The lists are not emptied between cases, so the expected count runs on: 1, 2, 2, 2, 2. A click
  // raised twice or too late shows up in the next count.
  int expected = 0;
  for (const TCase &c : cases) {
    Press(canvas, c.PressAt);
    MoveHeld(canvas, c.MoveTo);
    Release(canvas, c.ReleaseAt);
    expected += c.Expected;
    EXPECT_EQ(clicks.size(), expected) << c.Name;
  }
  ASSERT_EQ(clicks.size(), 2);
  EXPECT_EQ(clicks.at(0), QStringLiteral("https://a.example/x"));
  EXPECT_EQ(activations, clicks) << "the activation comes first and carries the same target";
}

TEST_F(TViewerCanvas, CtrlAReachesAnEditorsOwnSelectAll)
{
  // The override only counts and does not call the base class. The viewport's selection therefore
  // stays empty unless the canvas selects by itself, past the editor.
  struct TEditor : THtmlViewer {
    int Calls = 0;
    void SelectAll() override { ++Calls; }
  };
  TEditor editor;
  editor.resize(400, 300);
  editor.SetEditable(true);
  editor.LoadHtml(QStringLiteral("<p>abc</p>"));
  EXPECT_TRUE(SendKey(editor.Viewport()->Canvas(), Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier));
  EXPECT_EQ(editor.Calls, 1);
  EXPECT_EQ(editor.Viewport()->Selection(), THtmlTextSelection()) << "the override decides";

  // A bare viewport selects everything itself.
  auto v = Loaded();
  EXPECT_TRUE(SendKey(v->Canvas(), Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier));
  EXPECT_TRUE(v->IsWholeDocumentSelected());
}

TEST_F(TViewerCanvas, ReadOnlyViewersLeaveEditingKeysUnconsumed)
{
  auto v = Loaded();
  v->StoreSelection({{1, 1}, {1, 1}});
  struct TKey {
    int Key;
    QString Text;
    Qt::KeyboardModifiers Mods;
  };
  // Text holds the character the key press carries, which for Ctrl combinations is a control
  // character: \x02 for Ctrl+B, \x1a for Ctrl+Z. Keys without text are passed on as character 0.
  const TKey keys[] = {
      {Qt::Key_Left, QString(), Qt::NoModifier},    {Qt::Key_Down, QString(), Qt::ShiftModifier},
      {Qt::Key_PageDown, QString(), Qt::NoModifier}, {Qt::Key_Home, QString(), Qt::ControlModifier},
      {Qt::Key_Backspace, QStringLiteral("\b"), Qt::NoModifier},
      {Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier}, {Qt::Key_X, QStringLiteral("x"), Qt::NoModifier},
      {Qt::Key_B, QStringLiteral("\x02"), Qt::ControlModifier}, {Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier},
  };
  // The canvas leaves them alone (the scroll area may still scroll on arrows and pages).
  for (const TKey &k : keys)
    EXPECT_FALSE(v->Canvas()->HandleKeyDown(k.Key, k.Text.isEmpty() ? char16_t(0) : k.Text.at(0).unicode(), k.Mods))
        << k.Key;
  // The key goes in as a variable so that the test can see it come out unchanged when the call
  // refuses it; the caret must stay where it was too.
  int key = Qt::Key_Left;
  char16_t keyChar = 0;
  EXPECT_FALSE(v->DispatchTextInput(key, keyChar, Qt::NoModifier));
  EXPECT_EQ(key, int(Qt::Key_Left));
  EXPECT_EQ(v->Selection(), (THtmlTextSelection{{1, 1}, {1, 1}}));
  // Ctrl+C is always taken.
  EXPECT_TRUE(SendKey(v->Canvas(), Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier));
}

TEST_F(TViewerCanvas, SurrogateHalvesAreInsertedOnceAfterTheSecondHalf)
{
  auto v = Loaded(true);
  TEditRecorder edits;
  edits.Attach(*v);
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  v->StoreSelection({{tag, 1}, {tag, 1}});
  QWidget *canvas = v->Canvas();
  // The high half is consumed but makes no edit yet; the canvas keeps it as pending. With the low
  // half it gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, inserted as one replacement.
  EXPECT_TRUE(SendKey(canvas, 0, QString(QChar(0xD83D))));
  EXPECT_TRUE(edits.Commands.isEmpty());
  EXPECT_EQ(v->Canvas()->PendingHighSurrogate(), 0xD83D);
  EXPECT_TRUE(SendKey(canvas, 0, QString(QChar(0xDE00))));
  ASSERT_EQ(edits.Commands.size(), 1);
  EXPECT_EQ(edits.Commands.at(0).Action, THtmlViewerEditAction::heaReplaceText);
  EXPECT_EQ(edits.Commands.at(0).Replacement, QString::fromUtf16(u"\U0001F600"));
  // Both halves in one press (what most platforms send) give the same single insertion.
  EXPECT_TRUE(SendKey(canvas, 0, QString::fromUtf16(u"\U0001F601")));
  ASSERT_EQ(edits.Commands.size(), 2);
  EXPECT_EQ(edits.Commands.at(1).Replacement, QString::fromUtf16(u"\U0001F601"));
  // A lone low half is replaced, never inserted as it is.
  EXPECT_TRUE(SendKey(canvas, 0, QString(QChar(0xDC00))));
  ASSERT_EQ(edits.Commands.size(), 3);
  // This also shows that no earlier high half is still pending, since it would have joined with
  // this low one into a valid character.
  EXPECT_EQ(edits.Commands.at(2).Replacement, QString(QChar(0xFFFD)));
}

TEST_F(TViewerCanvas, CompositionsCommitOnceAndKeysAfterAnEmptyEndAreFlushedTogether)
{
  auto v = Loaded(true);
  TEditRecorder edits;
  edits.Attach(*v);
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  v->StoreSelection({{tag, 1}, {tag, 1}});
  THtmlViewerCanvas *canvas = v->Canvas();

  // Preedit, then commit: one insertion of the committed text.
  SendInputMethod(canvas, QStringLiteral("ni"), QString());
  EXPECT_TRUE(canvas->CompositionActive());
  EXPECT_EQ(canvas->CompositionText(), QStringLiteral("ni"));
  SendInputMethod(canvas, QString(), QStringLiteral("你"));
  EXPECT_FALSE(canvas->CompositionActive());
  // The preedit on its own made no edit: the one command recorded so far is the commit.
  ASSERT_EQ(edits.Commands.size(), 1);
  EXPECT_EQ(edits.Commands.at(0).Replacement, QStringLiteral("你"));

  // A high half typed during a composition that then ends: the half becomes U+FFFD.
  SendInputMethod(canvas, QStringLiteral("x"), QString());
  EXPECT_TRUE(SendKey(canvas, 0, QString(QChar(0xD83D))));
  SendInputMethod(canvas, QString(), QString());
  ASSERT_EQ(edits.Commands.size(), 2);
  EXPECT_EQ(edits.Commands.at(1).Replacement, QString(QChar(0xFFFD)));

  // Ended without text: the next keys are collected and inserted in one step by the queued flush.
  SendInputMethod(canvas, QStringLiteral("ab"), QString());
  SendInputMethod(canvas, QString(), QString());
  EXPECT_TRUE(canvas->CompositionAwaitingPostEndText());
  EXPECT_TRUE(SendKey(canvas, Qt::Key_A, QStringLiteral("a")));
  EXPECT_TRUE(SendKey(canvas, Qt::Key_B, QStringLiteral("b")));
  // Both keys were consumed, yet the count is unchanged: their text waits for the queued flush,
  // which runs in Drain.
  EXPECT_EQ(edits.Commands.size(), 2);
  EXPECT_TRUE(canvas->CompositionFlushQueued());
  Drain();
  ASSERT_EQ(edits.Commands.size(), 3);
  EXPECT_EQ(edits.Commands.at(2).Replacement, QStringLiteral("ab"));
  EXPECT_FALSE(canvas->CompositionAwaitingPostEndText());

  // A new composition withdraws the queued flush and flushes at once, exactly once.
  SendInputMethod(canvas, QStringLiteral("q"), QString());
  SendInputMethod(canvas, QString(), QString());
  EXPECT_TRUE(SendKey(canvas, Qt::Key_C, QStringLiteral("c")));
  // The waiting "c" has to go in before the new composition starts, so the command is there
  // without a Drain. The Drain further down shows that the withdrawn flush does not insert it
  // again.
  SendInputMethod(canvas, QStringLiteral("r"), QString());
  ASSERT_EQ(edits.Commands.size(), 4);
  EXPECT_EQ(edits.Commands.at(3).Replacement, QStringLiteral("c"));
  Drain();
  EXPECT_EQ(edits.Commands.size(), 4);
  // Ends the composition that "r" left open.
  SendInputMethod(canvas, QString(), QString());
}

TEST_F(TViewerCanvas, InputMethodSeesTheTokenTextAndNothingOfAPasswordField)
{
  auto v = Loaded(true);
  THtmlViewerCanvas *canvas = v->Canvas();
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  v->StoreSelection({{tag, 1}, {tag, 3}});
  // The input method sees the token texts joined into one string, and its anchor and cursor
  // positions are offsets into that string. Cutting between them must give the selected "ag".
  const QString all = JoinTokenTexts(v->SelectionTokens());
  EXPECT_EQ(canvas->inputMethodQuery(Qt::ImSurroundingText).toString(), all);
  const int anchor = canvas->inputMethodQuery(Qt::ImAnchorPosition).toInt();
  const int cursor = canvas->inputMethodQuery(Qt::ImCursorPosition).toInt();
  EXPECT_EQ(all.mid(anchor, cursor - anchor), QStringLiteral("ag"));
  EXPECT_EQ(canvas->inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("ag"));
  EXPECT_TRUE(canvas->testAttribute(Qt::WA_InputMethodEnabled));

  // The input method's own selection request maps back onto tokens.
  const int at = int(all.indexOf(QStringLiteral("liegt")));
  QList<QInputMethodEvent::Attribute> attrs{{QInputMethodEvent::Selection, at, 5, QVariant()}};
  QInputMethodEvent select(QString(), attrs);
  QCoreApplication::sendEvent(canvas, &select);
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("liegt"));
  const QRectF cursorRect = canvas->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  // A width above 10 shows that the rectangle spans the selected word and is not just a thin caret
  // line.
  EXPECT_GT(cursorRect.width(), 10);

  // A password field: hidden, sensitive, no prediction, and no text at all.
  auto p = Loaded(false, QStringLiteral("<html><body><p>Kennwort</p><form><input type=\"password\" value=\"geheim\">"
                                        "</form></body></html>"));
  THtmlViewerFormControlSnapshot control;
  // The form control is looked up by kind and made active by its node id, so the test needs
  // neither a click nor the focus.
  ASSERT_TRUE(p->FormState()->TryGetFirstControl({THtmlViewerFormControlKind::hfckPassword}, control));
  p->SetActiveFormControl(control.NodeId);
  const int hints = p->Canvas()->inputMethodQuery(Qt::ImHints).toInt();
  EXPECT_TRUE(hints & Qt::ImhHiddenText);
  EXPECT_TRUE(hints & Qt::ImhSensitiveData);
  EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
  // Not even the ordinary paragraph "Kennwort" is reported while the password field is active.
  EXPECT_TRUE(p->Canvas()->inputMethodQuery(Qt::ImSurroundingText).toString().isEmpty());
  EXPECT_TRUE(p->Canvas()->inputMethodQuery(Qt::ImCurrentSelection).toString().isEmpty());
}

} // namespace
