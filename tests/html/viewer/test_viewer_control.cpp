// The viewer control: defaults and padding, the script-event switch, the edit-command slots, the
// viewport exchange with its events, the remote-image event slot, the class registry and the
// HTML copy of a selection on the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/ClassRegistry.h"

using namespace kivHtml;

namespace {

// The lifetime object is a fixture member, so it is built before each test body and destroyed
// after it, and thus outlives the viewers that are local to the test.
class ViewerControl : public ::testing::Test {
protected:
  THtmlViewerLifetime FLifetime;
};

// The viewer has no parent and belongs to the returned pointer. It is not shown; tests that need a
// visible window call show themselves.
std::unique_ptr<THtmlViewer> MakeViewer(int AWidth = 640, int AHeight = 480)
{
  auto viewer = std::make_unique<THtmlViewer>();
  viewer->resize(AWidth, AHeight);
  return viewer;
}

// Parses the HTML anew and returns the id of the first text node, in document order, whose whole
// text equals AText. The id fits a viewer only if the same HTML was parsed there, so callers pass
// the viewer's own Html(). The parsed document ends with the call; only the number leaves it.
uint64_t FirstTextNodeId(const QString &AHtml, const QString &AText)
{
  std::unique_ptr<THtmlDomDocument> doc = ParseHtmlDocument(AHtml);
  std::vector<THtmlNode *> stack{doc->Root()};
  while (!stack.empty()) {
    THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText && n->Text == AText)
      return n->NodeId;
    // Pushed last to first, the children come off the stack first to last: of A, B, C the node A
    // is visited next, which keeps document order.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  // 0 stands for "not found"; the callers assert against it before they build ranges.
  return 0;
}

} // namespace

TEST_F(ViewerControl, NewControlHasItsDefaultsAndAViewportWithoutPadding)
{
  auto viewer = MakeViewer();
  THtmlViewerViewport *viewport = viewer->Viewport();
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->parentWidget(), viewer.get());
  EXPECT_EQ(viewport->Padding(), (THtmlViewerPadding{0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(viewer->ContentPadding(), 0);
  EXPECT_EQ(viewer->JavaScriptDelayMs(), 1200);
  EXPECT_EQ(viewer->JavaScriptEngine(), THtmlViewerJavaScriptEngine::hjseInternal);
  EXPECT_FALSE(viewer->EnableJavaScriptEngine());
  EXPECT_FALSE(viewer->AllowRemoteImages());
  EXPECT_FALSE(viewer->Editable());
  EXPECT_FALSE(viewer->PreferDeferredFirstPaint());
  EXPECT_TRUE(viewer->JavaScriptBaseUrl().isEmpty());
  EXPECT_TRUE(viewer->Html().isEmpty());
  // The document width is the whole control without padding, never below 120.
  EXPECT_FLOAT_EQ(viewport->GetDocumentViewportWidth(), 640);
  // 90 is under the minimum width, so 120 is reported. The height is passed through as it is.
  viewer->resize(90, 200);
  EXPECT_FLOAT_EQ(viewport->GetDocumentViewportWidth(), 120);
  EXPECT_FLOAT_EQ(viewport->ViewportHeight(), 200);
  // Shown, the viewport covers the control's client area.
  viewer->show();
  EXPECT_EQ(viewport->geometry(), viewer->rect());
  viewer->resize(300, 150);
  EXPECT_EQ(viewport->geometry(), viewer->rect());

  // A stand-alone viewport keeps its own padding of 12 on every side.
  THtmlViewerViewport alone(nullptr);
  EXPECT_EQ(alone.Padding(), (THtmlViewerPadding{12, 12, 12, 12}));
  alone.resize(300, 200);
  EXPECT_FLOAT_EQ(alone.GetDocumentViewportWidth(), 276);
}

TEST_F(ViewerControl, ContentPaddingIsNeverNegativeAndIgnoresTinyChanges)
{
  // Writes are applied in order to one viewer; Stored is the padding expected after the last of
  // them.
  struct TCase {
    std::vector<float> Writes;
    float Stored;
  };
  // Negative values and NaN become 0. After 10, a write of 10.004 differs by 0.004 and is dropped,
  // while 10.02 differs by 0.02 and is stored.
  const TCase cases[] = {
      {{-5}, 0},
      {{10, 10.004f}, 10},
      {{10, 10.02f}, 10.02f},
      {{std::nanf("")}, 0},
      {{7, -1}, 0},
  };
  for (const TCase &c : cases) {
    auto viewer = MakeViewer(400, 300);
    for (float v : c.Writes)
      viewer->SetContentPadding(v);
    EXPECT_FLOAT_EQ(viewer->ContentPadding(), c.Stored) << c.Writes.back();
    const THtmlViewerPadding p = viewer->Viewport()->Padding();
    EXPECT_EQ(p, (THtmlViewerPadding{c.Stored, c.Stored, c.Stored, c.Stored}));
    // The padding counts on both sides: 400 - 2 * 10 = 380. The lower limit of 120 is not reached
    // by any of these cases.
    EXPECT_NEAR(viewer->Viewport()->GetDocumentViewportWidth(), std::max(400 - 2 * c.Stored, 120.0f), 0.001);
  }
}

TEST_F(ViewerControl, ScriptEventsAreOnOnlyForAReadOnlyViewerWithTheInternalEngine)
{
  struct TCase {
    bool Editable;
    bool Enable;
    THtmlViewerJavaScriptEngine Engine;
    bool Expected;
  };
  using E = THtmlViewerJavaScriptEngine;
  // The first case meets all three conditions. The next three each break one of them (engine,
  // switch, editable), and the last breaks all.
  const TCase cases[] = {
      {false, true, E::hjseInternal, true},  {false, true, E::hjseNone, false},
      {false, false, E::hjseInternal, false}, {true, true, E::hjseInternal, false},
      {true, false, E::hjseNone, false},
  };
  const QString html = QStringLiteral("<html><body><form><input type=text name=a></form></body></html>");
  for (const TCase &c : cases) {
    auto viewer = MakeViewer();
    viewer->SetEditable(c.Editable);
    viewer->SetEnableJavaScriptEngine(c.Enable);
    viewer->SetJavaScriptEngine(c.Engine);
    EXPECT_EQ(viewer->ScriptEventsWanted(), c.Expected);
    // Every load sets the switch: both prepared overloads and the raw one.
    viewer->Viewport()->FormState()->SetScriptEventsEnabled(!c.Expected);
    viewer->LoadPreparedHtml(html, {});
    EXPECT_EQ(viewer->Viewport()->FormState()->ScriptEventsEnabled(), c.Expected);
    viewer->Viewport()->FormState()->SetScriptEventsEnabled(!c.Expected);
    viewer->LoadPreparedHtml(html, {}, {}, QString());
    EXPECT_EQ(viewer->Viewport()->FormState()->ScriptEventsEnabled(), c.Expected);
    viewer->Viewport()->FormState()->SetScriptEventsEnabled(!c.Expected);
    viewer->LoadHtml(html);
    EXPECT_EQ(viewer->Viewport()->FormState()->ScriptEventsEnabled(), c.Expected);
  }
}

TEST_F(ViewerControl, EditableLoadsBypassThePreparationPipeline)
{
  // The mail road drops scripts and comments and wraps the text in a document of its own; an
  // editable load shows exactly the text it was given.
  const QString raw = QStringLiteral("<p>Eins<!-- Notiz --><script>alert(1)</script></p>");
  auto editable = MakeViewer();
  editable->SetEditable(true);
  editable->LoadHtml(raw);
  EXPECT_EQ(editable->Html(), raw);

  auto readOnly = MakeViewer();
  readOnly->LoadHtml(raw);
  EXPECT_NE(readOnly->Html(), raw);
  EXPECT_TRUE(readOnly->Html().contains(QStringLiteral("Eins")));
  EXPECT_FALSE(readOnly->Html().contains(QStringLiteral("alert(1)")));
}

namespace {

// Each paint of a viewer's canvas: the text shown instead of the document, and whether the
// document had been handed to the viewer by then.
class TPaintRecorder : public QObject {
public:
  explicit TPaintRecorder(THtmlViewer *AViewer) : FViewer(AViewer) {}
  struct TPaint {
    QString Loading;
    bool HasDocument;
  };
  std::vector<TPaint> Paints;

protected:
  // An event filter runs before the canvas sees the event, so each entry holds the viewer's state
  // at the start of that paint. Returning false lets the paint go on as usual.
  bool eventFilter(QObject *, QEvent *AEvent) override
  {
    if (AEvent->type() == QEvent::Paint)
      Paints.push_back({FViewer->Viewport()->LoadingText(), !FViewer->Html().isEmpty()});
    return false;
  }

private:
  // Not owned; the viewer must live as long as the filter is installed.
  THtmlViewer *FViewer;
};

// One paragraph is about 64 characters, so 800 give a mail of about 51,000 characters and 20 one
// of about 1,300.
QString LongMail(int AParagraphs)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < AParagraphs; ++i)
    html += QStringLiteral("<p>Absatz %1 mit etwas Text, wie ihn ein Rundschreiben hat.</p>").arg(i);
  return html + QStringLiteral("</body></html>");
}

} // namespace

TEST_F(ViewerControl, ALargeMailShowsTheLoadingTextBeforeItIsPrepared)
{
  struct TCase {
    const char *Name;
    int Paragraphs;
    bool Editable;
    bool Capture;
    bool LoadingFirst;
  };
  // Only the first case may paint early. Each of the others changes one thing about it: the size,
  // the editor, or capture mode.
  const TCase cases[] = {
      {"large mail", 800, false, false, true},
      {"small mail", 20, false, false, false},
      {"large text in the editor", 800, true, false, false},
      {"large mail in capture mode", 800, false, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto viewer = MakeViewer();
    viewer->SetEditable(c.Editable);
    viewer->Viewport()->SetCaptureSnapshotMode(c.Capture);
    viewer->show();
    // The window must be exposed and its pending events handled before the recorder goes in, or
    // paints caused by show would be counted as paints of the load.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    QCoreApplication::processEvents();
    TPaintRecorder recorder(viewer.get());
    viewer->Viewport()->Canvas()->installEventFilter(&recorder);
    const QString html = LongMail(c.Paragraphs);
    viewer->LoadHtml(html);
    // Taken off right after the load, so that later paints of the finished document are not
    // recorded.
    viewer->Viewport()->Canvas()->removeEventFilter(&recorder);
    // A paint inside LoadHtml can only be the one before the preparation: nothing else paints
    // synchronously there.
    if (c.LoadingFirst) {
      ASSERT_FALSE(recorder.Paints.empty());
      // The first paint must show the loading text while Html() is still empty, which proves that
      // it came before the document was handed over.
      EXPECT_EQ(recorder.Paints.front().Loading, QString::fromUtf16(KHtmlViewerDeferredText));
      EXPECT_FALSE(recorder.Paints.front().HasDocument);
    } else {
      EXPECT_TRUE(recorder.Paints.empty());
    }
    // The document is there as before.
    EXPECT_TRUE(viewer->Html().contains(QStringLiteral("Absatz 7 mit")));
  }
}

TEST_F(ViewerControl, EditCommandsWithoutAHandlerReachOnlyTheTextEditForReplaceText)
{
  const THtmlTextSourceRange range{11, 2, 11, 5};
  // Walks the actions by number, so it covers those between these two enumerators; an action added
  // outside them is not tested here.
  for (int a = int(THtmlViewerEditAction::heaReplaceText); a <= int(THtmlViewerEditAction::heaDeleteSelectionFallback);
       ++a) {
    const auto action = THtmlViewerEditAction(a);
    const bool replace = action == THtmlViewerEditAction::heaReplaceText;
    auto viewer = MakeViewer();
    int textEdits = 0;
    viewer->OnTextEdit() = [&](QObject *Sender, const THtmlTextSourceRange &ARange, const QString &AReplacement,
                               bool &AAccepted) {
      ++textEdits;
      EXPECT_EQ(Sender, viewer.get());
      EXPECT_EQ(ARange, range);
      EXPECT_EQ(AReplacement, QStringLiteral("neu"));
      // The caller passes true, yet the handler must see false: DoEditCommand clears the flag
      // before it asks, and a handler that does nothing thereby refuses.
      EXPECT_FALSE(AAccepted);
      AAccepted = true;
    };
    // Starts as true so that a refusal has to be written by the call and cannot be a leftover.
    bool accepted = true;
    viewer->DoEditCommand(action, range, QStringLiteral("neu"), accepted);
    EXPECT_EQ(accepted, replace) << a;
    EXPECT_EQ(textEdits, replace ? 1 : 0) << a;

    // Without any handler nothing is accepted.
    viewer->OnTextEdit() = nullptr;
    // Reset to true, because the call before may have left false and the check below would then
    // prove nothing.
    accepted = true;
    viewer->DoEditCommand(action, range, QStringLiteral("neu"), accepted);
    EXPECT_FALSE(accepted) << a;

    // An edit-command handler takes every action itself, the control as Sender.
    int commands = 0;
    viewer->OnEditCommand() = [&](QObject *Sender, THtmlViewerEditAction AAction, const THtmlTextSourceRange &,
                                  const QString &, bool &AAccepted) {
      ++commands;
      EXPECT_EQ(Sender, viewer.get());
      EXPECT_EQ(AAction, action);
      // Accepting undo alone shows that the handler's own answer comes back in both directions,
      // true for undo and false for the other actions.
      AAccepted = AAction == THtmlViewerEditAction::heaUndo;
    };
    // A text-edit handler is in place again, so the count of 0 shows that the edit-command handler
    // takes precedence even for heaReplaceText.
    viewer->OnTextEdit() = [&](QObject *, const THtmlTextSourceRange &, const QString &, bool &) { ++textEdits; };
    textEdits = 0;
    viewer->DoEditCommand(action, range, QStringLiteral("neu"), accepted);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(textEdits, 0);
    EXPECT_EQ(accepted, action == THtmlViewerEditAction::heaUndo);
  }
  // The plain control pastes nothing.
  auto viewer = MakeViewer();
  bool handled = true;
  viewer->DoPaste(handled);
  EXPECT_FALSE(handled);
}

TEST_F(ViewerControl, ExchangeWithNullOrItselfDoesNothing)
{
  auto viewer = MakeViewer();
  viewer->SetContentPadding(5);
  viewer->LoadPreparedHtml(QStringLiteral("<p>A</p>"), {});
  THtmlViewerViewport *before = viewer->Viewport();
  viewer->ExchangeViewportWith(nullptr);
  viewer->ExchangeViewportWith(viewer.get());
  EXPECT_EQ(viewer->Viewport(), before);
  EXPECT_EQ(before->parentWidget(), viewer.get());
  EXPECT_EQ(viewer->Html(), QStringLiteral("<p>A</p>"));
  // An exchange that does nothing must not leave the suppression of resize rebuilds switched on.
  EXPECT_FALSE(before->SuppressResizeRebuild());
}

TEST_F(ViewerControl, ExchangeSwapsDocumentsWhileEachControlKeepsItsHandlersAndSettings)
{
  // The two controls differ in size, padding, editable state and text, so every check after the
  // exchange can tell whose value it sees.
  auto a = MakeViewer(500, 300);
  auto b = MakeViewer(300, 200);
  a->SetContentPadding(4);
  b->SetContentPadding(20);
  b->SetEditable(true);
  a->LoadPreparedHtml(QStringLiteral("<p>A</p>"), {});
  b->LoadPreparedHtml(QStringLiteral("<p>B</p>"), {});
  THtmlViewerViewport *va = a->Viewport();
  THtmlViewerViewport *vb = b->Viewport();

  QStringList raised;
  // Notes who handled the event and what the sender was. The owner's viewport is looked up at the
  // time of the call, so after the exchange "@viewport" means the one the control holds by then.
  auto note = [&](const char *AWho, QObject *ASender, THtmlViewer *AOwner) {
    raised << QString::fromLatin1(AWho) + (ASender == AOwner->Viewport() ? QStringLiteral("@viewport")
                                          : ASender == AOwner          ? QStringLiteral("@control")
                                                                       : QStringLiteral("@other"));
  };
  a->OnLinkClick() = [&](QObject *S, const QString &) { note("a-link", S, a.get()); };
  b->OnLinkClick() = [&](QObject *S, const QString &) { note("b-link", S, b.get()); };
  // Only a handles selection changes and only b handles link hovers. After the exchange this shows
  // both that a set handler moves to the new viewport and that an unset one leaves its slot empty.
  a->OnSelectionChanged() = [&](QObject *S) { note("a-selection", S, a.get()); };
  b->OnLinkHover() = [&](QObject *S, const QString &) { note("b-hover", S, b.get()); };
  a->OnRemoteImagesLoadComplete = [&](QObject *S, bool) { note("a-remote", S, a.get()); };
  b->OnRemoteImagesLoadComplete = [&](QObject *S, bool) { note("b-remote", S, b.get()); };

  a->ExchangeViewportWith(b.get());

  EXPECT_EQ(a->Viewport(), vb);
  EXPECT_EQ(b->Viewport(), va);
  EXPECT_EQ(vb->parentWidget(), a.get());
  EXPECT_EQ(va->parentWidget(), b.get());
  // Each viewport takes the size of the control it moved into: vb was 300 wide and is now 500.
  EXPECT_FLOAT_EQ(vb->ViewportWidth(), 500);
  EXPECT_FLOAT_EQ(va->ViewportWidth(), 300);
  // The documents travel with the viewports; handlers, editable and padding stay.
  EXPECT_EQ(a->Html(), QStringLiteral("<p>B</p>"));
  EXPECT_EQ(b->Html(), QStringLiteral("<p>A</p>"));
  EXPECT_FALSE(a->Editable());
  EXPECT_TRUE(b->Editable());
  EXPECT_EQ(vb->Padding(), (THtmlViewerPadding{4, 4, 4, 4}));
  EXPECT_EQ(va->Padding(), (THtmlViewerPadding{20, 20, 20, 20}));
  EXPECT_FALSE(va->SuppressResizeRebuild());
  EXPECT_FALSE(vb->SuppressResizeRebuild());

  // Each control still raises its own events, from whichever viewport it now holds.
  a->Viewport()->OnLinkClick(a->Viewport(), QStringLiteral("x"));
  b->Viewport()->OnLinkClick(b->Viewport(), QStringLiteral("x"));
  // The slot must be filled before it is called on the next line, so an empty one ends the test
  // here.
  ASSERT_TRUE(a->Viewport()->OnSelectionChanged);
  a->Viewport()->OnSelectionChanged(a->Viewport());
  EXPECT_FALSE(b->Viewport()->OnSelectionChanged);
  ASSERT_TRUE(b->Viewport()->OnLinkHover);
  b->Viewport()->OnLinkHover(b->Viewport(), QStringLiteral("x"));
  EXPECT_FALSE(a->Viewport()->OnLinkHover);
  // The slots 5 to 7 are bound to the new control: the remote-image event arrives from it.
  a->Viewport()->OnRemoteImagesLoadComplete(a->Viewport(), true);
  b->Viewport()->OnRemoteImagesLoadComplete(b->Viewport(), false);
  // The list is in call order. Link, selection and hover events keep the viewport as sender, while
  // the remote-image event arrives with the control as sender.
  EXPECT_EQ(raised, (QStringList{"a-link@viewport", "b-link@viewport", "a-selection@viewport", "b-hover@viewport",
                                 "a-remote@control", "b-remote@control"}));

  // Exchanging back restores the first arrangement.
  a->ExchangeViewportWith(b.get());
  EXPECT_EQ(a->Viewport(), va);
  EXPECT_EQ(b->Viewport(), vb);
  EXPECT_EQ(a->Html(), QStringLiteral("<p>A</p>"));
}

namespace {

// A descendant that takes over the image slots, as the editor surface does.
class TImageSlotViewer : public THtmlViewer {
public:
  using THtmlViewer::THtmlViewer;
  void DoImageResize(QObject *, uint64_t ANodeId, int32_t AWidthPx, int32_t AHeightPx) override
  {
    // The cast fits the argument to %llu whatever type uint64_t is on the platform.
    Resized << QString::asprintf("%llu:%dx%d", (unsigned long long)ANodeId, AWidthPx, AHeightPx);
  }
  void DoImageMove(QObject *, uint64_t ANodeId, const THtmlTextSourceRange &, float ADeltaX, float ADeltaY,
                   bool ATargetValid) override
  {
    Moved << QString::asprintf("%llu:%g,%g:%d", (unsigned long long)ANodeId, ADeltaX, ADeltaY, int(ATargetValid));
  }
  QStringList Resized, Moved;
};

} // namespace

TEST_F(ViewerControl, ViewportImageEventsReachTheOverridesOfADescendant)
{
  TImageSlotViewer viewer;
  THtmlViewerViewport *viewport = viewer.Viewport();
  // Both slots are already bound by the constructor, without any handler being assigned. The calls
  // below go through them to the overrides of the derived class.
  ASSERT_TRUE(viewport->OnImageResize);
  ASSERT_TRUE(viewport->OnImageMove);
  viewport->OnImageResize(viewport, 7, 120, 80);
  viewport->OnImageMove(viewport, 9, THtmlTextSourceRange{}, 2.5f, -1, true);
  EXPECT_EQ(viewer.Resized, QStringList{QStringLiteral("7:120x80")});
  // %g writes the shortest form, so 2.5 and -1 appear without trailing zeros; the last 1 is the
  // valid-target flag.
  EXPECT_EQ(viewer.Moved, QStringList{QStringLiteral("9:2.5,-1:1")});

  // After an exchange the other control's viewport reaches this control's overrides.
  auto plain = MakeViewer();
  THtmlViewerViewport *other = plain->Viewport();
  viewer.ExchangeViewportWith(plain.get());
  ASSERT_EQ(viewer.Viewport(), other);
  other->OnImageResize(other, 3, 10, 20);
  EXPECT_EQ(viewer.Resized.size(), 2);
  EXPECT_EQ(viewer.Resized.last(), QStringLiteral("3:10x20"));
  // And the plain control's new viewport does nothing with them.
  viewport->OnImageResize(viewport, 4, 1, 1);
  EXPECT_EQ(viewer.Resized.size(), 2);
}

TEST_F(ViewerControl, RemoteImagesStartOffAndTheCompletionComesFromTheControl)
{
  auto viewer = MakeViewer();
  EXPECT_FALSE(viewer->AllowRemoteImages());
  EXPECT_FALSE(viewer->Viewport()->AllowRemoteImages());
  viewer->SetAllowRemoteImages(true);
  EXPECT_TRUE(viewer->AllowRemoteImages());
  viewer->SetAllowRemoteImages(false);
  EXPECT_FALSE(viewer->AllowRemoteImages());

  QList<std::pair<QObject *, bool>> calls;
  viewer->DoRemoteImagesLoadComplete(viewer->Viewport(), true);  // no handler: nothing happens
  viewer->OnRemoteImagesLoadComplete = [&](QObject *S, bool ASucceeded) { calls.append({S, ASucceeded}); };
  // The viewport is passed as sender, but the handler must receive the control. The next line
  // takes the way through the viewport's own slot and must end the same.
  viewer->DoRemoteImagesLoadComplete(viewer->Viewport(), true);
  viewer->Viewport()->OnRemoteImagesLoadComplete(viewer->Viewport(), false);
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0], std::make_pair(static_cast<QObject *>(viewer.get()), true));
  EXPECT_EQ(calls[1], std::make_pair(static_cast<QObject *>(viewer.get()), false));
}

TEST_F(ViewerControl, StartUpRegistersTheControlClass)
{
  ASSERT_TRUE(IsControlClassRegistered(QStringLiteral("THtmlViewer")));
  QWidget parent;
  // The name is given in lower case although the class is registered as THtmlViewer, so the lookup
  // ignores case. The new control is a child of parent, which deletes it.
  QWidget *made = CreateControlByClassName(QStringLiteral("thtmlviewer"), &parent);
  auto *viewer = dynamic_cast<THtmlViewer *>(made);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->parentWidget(), &parent);
  EXPECT_NE(viewer->Viewport(), nullptr);
}

TEST_F(ViewerControl, CopyPutsTheSelectedRangeOnTheClipboardAsHtml)
{
  const QString html = QStringLiteral("<html><body><p>Erster Absatz</p><p><b>Zweiter</b> Absatz</p></body></html>");
  auto viewer = MakeViewer();
  bool handled = true;
  // Without a document nothing is handled.
  viewer->DoCopySelectionHtml(THtmlTextSourceRange{}, QStringLiteral("x"), handled);
  EXPECT_FALSE(handled);

  viewer->LoadPreparedHtml(html, {});
  // The ids come from the HTML the viewer really holds, so that they match its nodes. "Zweiter" is
  // a text node of its own because it stands inside the b element.
  const uint64_t first = FirstTextNodeId(viewer->Html(), QStringLiteral("Erster Absatz"));
  const uint64_t second = FirstTextNodeId(viewer->Html(), QStringLiteral("Zweiter"));
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  // An empty FragmentHas marks a case that must not be handled; its Plain is then not looked at.
  struct TCase {
    THtmlTextSourceRange Range;
    QString Selected;
    QString FragmentHas;
    QString Plain;
  };
  // In "Erster Absatz" the offsets 7 to 13 cover "Absatz" and 0 to 6 cover "Erster". The second
  // and third cases therefore pair a range with a text that it does not contain.
  const TCase cases[] = {
      // The range and the text agree: the range's fragment.
      {{first, 7, first, 13}, QStringLiteral("Absatz"), QStringLiteral("Absatz"), QStringLiteral("Absatz")},
      // The range does not show the text: the text is searched in the document instead.
      {{first, 0, first, 6}, QStringLiteral("Zweiter"), QStringLiteral("<b>Zweiter</b>"), QStringLiteral("Zweiter")},
      // Text the document does not hold is not copied as HTML (the caller copies plain text).
      {{first, 0, first, 6}, QStringLiteral("Dritter"), QString(), QString()},
  };
  for (const TCase &c : cases) {
    // Emptied for every case, so that the content of an earlier copy cannot satisfy the checks of
    // a later one.
    QApplication::clipboard()->clear();
    handled = false;
    viewer->DoCopySelectionHtml(c.Range, c.Selected, handled);
    if (c.FragmentHas.isEmpty()) {
      EXPECT_FALSE(handled) << c.Selected.toStdString();
      continue;
    }
    ASSERT_TRUE(handled) << c.Selected.toStdString();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The HTML is only searched for the fragment, as the clipboard may hold more markup around it;
    // the plain text must match exactly.
    EXPECT_TRUE(data->html().contains(c.FragmentHas)) << data->html().toStdString();
    EXPECT_EQ(data->text(), c.Plain);
  }
}
