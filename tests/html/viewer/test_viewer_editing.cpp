// Gestures become edit commands in editable mode (a table of keys and the command each sends,
// Backspace and Ctrl+Backspace at the caret, over a selection and at the document start), typing
// into a form field of a read-only viewer, paste rules, and copying to the clipboard: a range with
// an image and text, an image alone as PNG, the whole document, and the plain-text fallback. Link
// hover with its events and tooltip, and scrolling to fragment identifiers.
#include "viewer_input_test_util.h"

#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>

#include "html/scene/kivHtml.SceneImages.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerInputTest;

namespace {

class TViewerEditing : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> Loaded(bool AEditable, const QString &AHtml = InputDocument())
  {
    auto v = MakeViewport();
    v->SetEditable(AEditable);
    v->LoadHtml(AHtml);
    v->EnsureSelectionTokens();
    return v;
  }
};

using A = THtmlViewerEditAction;

TEST_F(TViewerEditing, KeysBecomeTheirEditCommandsWithTheSelectionsRange)
{
  auto v = Loaded(true);
  TEditRecorder edits;
  edits.Attach(*v);
  const int tag = TokenIndexOf(*v, QStringLiteral("Tag"));
  const uint64_t node = v->SelectionTokens().at(tag).SourceNodeId;
  const THtmlTextSourceRange caret{node, 7, node, 7};
  struct TCase {
    int Key;
    char16_t Char;
    Qt::KeyboardModifiers Mods;
    A Action;
    bool ZeroRange;
    QString Replacement;
  };
  const TCase cases[] = {
      {Qt::Key_Return, 13, Qt::NoModifier, A::heaInsertParagraph, false, QString()},
      {Qt::Key_Return, 13, Qt::ShiftModifier, A::heaInsertLineBreak, false, QString()},
      {Qt::Key_Tab, 9, Qt::NoModifier, A::heaTabForward, false, QString()},
      {Qt::Key_Tab, 9, Qt::ShiftModifier, A::heaTabBackward, false, QString()},
      {Qt::Key_B, 2, Qt::ControlModifier, A::heaToggleBold, false, QString()},
      {Qt::Key_I, 9, Qt::ControlModifier, A::heaToggleItalic, false, QString()},
      {Qt::Key_U, 21, Qt::ControlModifier, A::heaToggleUnderline, false, QString()},
      {Qt::Key_X, 24, Qt::ControlModifier | Qt::ShiftModifier, A::heaToggleStrikeThrough, false, QString()},
      {Qt::Key_Z, 26, Qt::ControlModifier, A::heaUndo, true, QString()},
      {Qt::Key_Y, 25, Qt::ControlModifier, A::heaRedo, true, QString()},
      {Qt::Key_Backspace, 8, Qt::NoModifier, A::heaDeleteBackward, false, QString()},
      {Qt::Key_Delete, 127, Qt::NoModifier, A::heaDeleteForward, false, QString()},
      {Qt::Key_Space, 0, Qt::NoModifier, A::heaReplaceText, false, QStringLiteral(" ")},
      {Qt::Key_X, u'x', Qt::NoModifier, A::heaReplaceText, false, QStringLiteral("x")},
      {Qt::Key_unknown, u'ä', Qt::NoModifier, A::heaReplaceText, false, QStringLiteral("ä")},
  };
  for (const TCase &c : cases) {
    v->StoreSelection({{tag, 1}, {tag, 1}});
    edits.Commands.clear();
    EXPECT_TRUE(v->Canvas()->HandleKeyDown(c.Key, c.Char, c.Mods)) << c.Key;
    ASSERT_EQ(edits.Commands.size(), 1) << c.Key;
    EXPECT_EQ(edits.Commands.at(0).Action, c.Action) << c.Key;
    EXPECT_EQ(edits.Commands.at(0).Range, c.ZeroRange ? THtmlTextSourceRange() : caret) << c.Key;
    EXPECT_EQ(edits.Commands.at(0).Replacement, c.Replacement) << c.Key;
  }
  // A command nobody accepts leaves the key to the next handler.
  edits.Accept = false;
  EXPECT_FALSE(v->Canvas()->HandleKeyDown(Qt::Key_Return, 13, Qt::NoModifier));
}

TEST_F(TViewerEditing, BackspaceAndCtrlBackspaceFollowTheSelection)
{
  auto v = Loaded(true, QStringLiteral("<html><body><p>abc def</p></body></html>"));
  TEditRecorder edits;
  edits.Attach(*v);
  ASSERT_EQ(v->SelectionTokens().at(0).Text, QStringLiteral("abc"));
  const uint64_t node = v->SelectionTokens().at(0).SourceNodeId;

  // Caret after "abc": delete backward with the collapsed range.
  v->StoreSelection({{0, 3}, {0, 3}});
  EXPECT_TRUE(v->DeleteAtCaret(true));
  // "b" selected: its range is replaced by nothing.
  v->StoreSelection({{0, 1}, {0, 2}});
  EXPECT_TRUE(v->DeleteAtCaret(true));
  // Ctrl+Backspace after "def": the word is replaced by nothing.
  const int last = int(v->SelectionTokens().size()) - 1;
  v->StoreSelection({{last, 3}, {last, 3}});
  EXPECT_TRUE(v->DeleteWordAtCaret(true));
  ASSERT_EQ(edits.Commands.size(), 3);
  EXPECT_EQ(edits.Commands.at(0).Action, A::heaDeleteBackward);
  EXPECT_EQ(edits.Commands.at(0).Range, (THtmlTextSourceRange{node, 3, node, 3}));
  EXPECT_EQ(edits.Commands.at(1).Action, A::heaReplaceText);
  EXPECT_EQ(edits.Commands.at(1).Range, (THtmlTextSourceRange{node, 1, node, 2}));
  EXPECT_TRUE(edits.Commands.at(1).Replacement.isEmpty());
  EXPECT_EQ(edits.Commands.at(2).Action, A::heaReplaceText);
  EXPECT_EQ(edits.Commands.at(2).Range, (THtmlTextSourceRange{node, 4, node, 7}));

  // Ctrl+Backspace at the start of the document: consumed, nothing sent.
  edits.Commands.clear();
  v->StoreSelection({{0, 0}, {0, 0}});
  EXPECT_TRUE(v->Canvas()->HandleKeyDown(Qt::Key_Backspace, 8, Qt::ControlModifier));
  EXPECT_TRUE(edits.Commands.isEmpty());
  // Without a selection there is nothing to delete and the key goes on.
  v->StoreSelection(THtmlTextSelection());
  EXPECT_FALSE(v->DeleteWordAtCaret(true));
  EXPECT_FALSE(v->DeleteAtCaret(true));

  // The same keys in a read-only viewer send nothing.
  auto r = Loaded(false, QStringLiteral("<html><body><p>abc def</p></body></html>"));
  TEditRecorder none;
  none.Attach(*r);
  r->StoreSelection({{0, 3}, {0, 3}});
  EXPECT_FALSE(r->Canvas()->HandleKeyDown(Qt::Key_Backspace, 8, Qt::NoModifier));
  EXPECT_FALSE(r->Canvas()->HandleKeyDown(Qt::Key_X, u'x', Qt::NoModifier));
  EXPECT_TRUE(none.Commands.isEmpty());
}

TEST_F(TViewerEditing, TypingIntoAFocusedFieldOfAReadOnlyViewerFillsTheFieldOnly)
{
  auto v = Loaded(false, QStringLiteral("<html><body><form><textarea name=\"t\">ab</textarea></form></body></html>"));
  TEditRecorder edits;
  edits.Attach(*v);
  THtmlViewerFormControlSnapshot control;
  ASSERT_TRUE(v->FormState()->TryGetFirstControl({THtmlViewerFormControlKind::hfckTextarea}, control));
  v->SetActiveFormControl(control.NodeId);
  EXPECT_TRUE(v->Canvas()->HandleKeyDown(Qt::Key_X, u'x', Qt::NoModifier));
  ASSERT_TRUE(v->FormState()->TryGetControl(control.NodeId, control));
  EXPECT_EQ(control.Value, QStringLiteral("abx"));
  EXPECT_TRUE(edits.Commands.isEmpty());

  // Pasted text reaches the field too; the document of a read-only viewer takes none.
  QApplication::clipboard()->setText(QStringLiteral("yz"));
  EXPECT_TRUE(v->PasteFromClipboard());
  ASSERT_TRUE(v->FormState()->TryGetControl(control.NodeId, control));
  EXPECT_EQ(control.Value, QStringLiteral("abxyz"));
  v->SetActiveFormControl(0);
  EXPECT_FALSE(v->PasteFromClipboard());
  EXPECT_TRUE(edits.Commands.isEmpty());
}

TEST_F(TViewerEditing, CopyPutsRangeHtmlAndTextWithoutObjectCharacters)
{
  THtmlViewer viewer;
  viewer.resize(640, 480);
  viewer.LoadHtml(InputDocument());
  THtmlViewerViewport *v = viewer.Viewport();
  v->EnsureSelectionTokens();
  const int image = FirstImageToken(*v);
  const int guten = TokenIndexOf(*v, QStringLiteral("Guten"));
  ASSERT_GE(image, 0);
  ASSERT_GE(guten, 0);

  // Text and image: the serialised range as HTML, the text without U+FFFC.
  QApplication::clipboard()->clear();
  const int liegt = TokenIndexOf(*v, QStringLiteral("liegt"));
  v->StoreSelection({{liegt, 0}, {image, 1}});
  v->CopySelectionToClipboard();
  const QMimeData *data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("liegt bei.\r\n"));
  EXPECT_TRUE(data->html().contains(QStringLiteral("liegt bei.")));
  EXPECT_TRUE(data->html().contains(QStringLiteral("<img"))) << data->html().toStdString();

  // The image alone: PNG bytes and an img fragment that carries them, alt "Bild". The bitmap is
  // the one the image loader put into the shared cache.
  QApplication::clipboard()->clear();
  {
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, NormalizeImageUrlKey(v->SelectionTokens().at(image).Image().Url), red, QSizeF(2, 2));
  }
  v->StoreSelection({{image, 0}, {image, 1}});
  QString url;
  QByteArray png;
  ASSERT_TRUE(v->TryGetSelectedImageClipboardData(url, png));
  EXPECT_TRUE(url.startsWith(QStringLiteral("data:image/png;base64,")));
  EXPECT_EQ(QByteArray::fromBase64(url.mid(22).toLatin1()), png);
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
  EXPECT_EQ(decoded.size(), QSize(2, 2));
  v->CopySelectionToClipboard();
  data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasImage() || data->hasFormat(QStringLiteral("image/png")));
  EXPECT_TRUE(data->html().contains(QStringLiteral("alt=\"Bild\""))) << data->html().toStdString();

  // The whole document: the body as it is.
  QApplication::clipboard()->clear();
  v->SelectAll();
  v->CopySelectionToClipboard();
  data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QString body = ExtractBodyInnerHtml(viewer.Html());
  EXPECT_TRUE(body.contains(QStringLiteral("Zelle zwei")));
  EXPECT_TRUE(data->html().contains(body)) << data->html().toStdString();
  EXPECT_FALSE(data->text().contains(QChar(0xFFFC)));
  EXPECT_TRUE(data->text().startsWith(QStringLiteral("Guten Tag Welt,")));

  // A bare viewport copies plain text; a collapsed selection copies nothing.
  auto bare = Loaded(false);
  QApplication::clipboard()->setText(QStringLiteral("vorher"));
  bare->StoreSelection({{guten, 0}, {guten, 0}});
  bare->CopySelectionToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("vorher"));
  bare->StoreSelection({{guten, 0}, {guten + 2, 3}});
  bare->CopySelectionToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Guten Tag"));
  EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasHtml());
}

TEST_F(TViewerEditing, HoverRaisesTheLinkOnceOnEnterAndOnceOnLeave)
{
  auto v = Loaded(false);
  QStringList hovers;
  v->OnLinkHover = [&hovers](QObject *, const QString &ALink) { hovers << ALink; };
  const TRectF link = v->SelectionTokens().at(TokenIndexOf(*v, QStringLiteral("Rechnung"))).Rect;
  const TRectF text = v->SelectionTokens().at(TokenIndexOf(*v, QStringLiteral("Guten"))).Rect;
  v->UpdateHoverCursor(Centre(link));
  v->UpdateHoverCursor(TPointF{Centre(link).X + 2, Centre(link).Y});
  EXPECT_EQ(v->Canvas()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(v->Canvas()->toolTip(), QStringLiteral("https://a.example/x")) << "the real target, not the text";
  v->UpdateHoverCursor(Centre(text));
  EXPECT_EQ(v->Canvas()->cursor().shape(), Qt::IBeamCursor);
  EXPECT_TRUE(v->Canvas()->toolTip().isEmpty());
  EXPECT_EQ(hovers, (QStringList{QStringLiteral("https://a.example/x"), QString()}));

  // Leaving the canvas over a link clears the hover once as well.
  v->UpdateHoverCursor(Centre(link));
  v->ResetHoverState();
  v->ResetHoverState();
  EXPECT_EQ(hovers.size(), 4);
  EXPECT_TRUE(hovers.last().isEmpty());
  EXPECT_EQ(v->Canvas()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TViewerEditing, FragmentsKeepThePlusSignAndFallBackToTheTop)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 40; ++i)
    html += QStringLiteral("<p>Absatz %1</p>").arg(i);
  html += QStringLiteral("<p id=\"a+b\">Plus</p>");
  for (int i = 0; i < 20; ++i)
    html += QStringLiteral("<p>Mehr %1</p>").arg(i);
  html += QStringLiteral("<p id=\"a b\">Leer</p><a name=\"nur-name\"></a><p>Nach dem Anker</p>");
  for (int i = 0; i < 40; ++i)
    html += QStringLiteral("<p>Ende %1</p>").arg(i);
  auto v = MakeViewport(600, 200);
  v->LoadHtml(html + QStringLiteral("</body></html>"));
  for (int i = 0; i < 50 && (v->Items().isEmpty() || !v->LoadingText().isEmpty()); ++i) {
    Drain();
    FClock->Advance(100);
  }
  v->EnsureSelectionTokens();
  auto top = [&](const QString &AText) {
    return v->SelectionTokens().at(TokenIndexOf(*v, AText)).Rect.Top;
  };
  auto scroll = [&] { return v->ContentScrollPosition().Y; };

  struct TCase {
    QString Fragment;
    bool Found;
    float Expected;  // -1: the scroll position stays
  };
  const TCase cases[] = {
      {QStringLiteral("#a+b"), true, top(QStringLiteral("Plus"))},
      {QStringLiteral("#a%20b"), true, top(QStringLiteral("Leer"))},
      {QStringLiteral("#top"), true, 0},
      {QStringLiteral("#a%2Bb"), true, top(QStringLiteral("Plus"))},
      // An anchor without a box of its own: the content after it.
      {QStringLiteral("#nur-name"), true, top(QStringLiteral("Nach"))},
      {QStringLiteral(""), true, 0},
      {QStringLiteral("#fehlt"), false, -1},
      // A broken escape is looked up as written (and not found).
      {QStringLiteral("#a%2"), false, -1},
  };
  for (const TCase &c : cases) {
    v->ScrollTo(0, 300);
    const float before = scroll();
    EXPECT_EQ(v->ScrollToHtmlFragment(c.Fragment), c.Found) << c.Fragment.toStdString();
    const float expected = c.Expected < 0 ? before
                                          : std::min(c.Expected, float(v->verticalScrollBar()->maximum()));
    EXPECT_NEAR(scroll(), expected, 1.0) << c.Fragment.toStdString();
  }
}

} // namespace
