// The editor surface's edit pipeline: which view updates each kind of edit tries (and whether the
// document's HTML is produced for them), the caret after every edit, the pending style of the
// caret, select-all with copy, the blank document, image resize and drag, and the surface's
// lifecycle. Offscreen, against the real viewer and document model.
#include "surface_test_util.h"

#include <QRegularExpression>

#include "html/dom/kivHtml.Dom.h"

using namespace kivSurfaceTest;
using kivRichEditor::TKivHtmlImageProperties;

namespace kivRichEditor {
struct TKivHtmlEditorSurfaceTestAccess {
  static bool SelectCaretAfterEdit(TKivHtmlEditorSurface &S, const THtmlTextSourceRange &ACaret)
  {
    return S.SelectCaretAfterEdit(ACaret);
  }
};
} // namespace kivRichEditor
using kivRichEditor::TKivHtmlEditorSurfaceTestAccess;

namespace {

using A = THtmlViewerEditAction;
using S = TKivSurfaceViewStep;

class TSurfacePipeline : public TSurfaceFixture {};

// A bold element or a bold style right around AText.
QRegularExpression BoldAround(const QString &AText)
{
  return QRegularExpression(QStringLiteral("(<(b|strong)\\b[^>]*>|font-weight:\\s*(bold|[6-9]00)[^>]*>)") +
                            QRegularExpression::escape(AText) + QStringLiteral("</"));
}

const QString KTwoParagraphs = QStringLiteral("<html><body><p>Guten Tag</p><p>Welt</p></body></html>");

TEST_F(TSurfacePipeline, LifecycleFollowsTheModelsDocument)
{
  TKivHtmlEditorSurface surface;
  EXPECT_FALSE(surface.Editable());
  EXPECT_EQ(surface.DocumentProfile(), kivRichEditor::kedpEmail);
  EXPECT_FALSE(surface.ReplaceSelectionText(QStringLiteral("x")));
  EXPECT_FALSE(surface.DeleteSelection());
  EXPECT_FALSE(surface.FindText(QStringLiteral("a"), kivRichEditor::khsdForward, false, false, true));
  EXPECT_EQ(surface.ReplaceAll(QStringLiteral("a"), QStringLiteral("b"), false, false), 0);

  surface.LoadHtmlDocument(KTwoParagraphs);
  EXPECT_TRUE(surface.Editable());
  EXPECT_EQ(surface.Viewport()->Html(), surface.DocumentModel()->EditingHtml());
  EXPECT_TRUE(surface.CanSelectAll());
  surface.ClearDocument();
  EXPECT_FALSE(surface.Editable());
  EXPECT_FALSE(surface.DocumentModel()->HasDocument());
  EXPECT_TRUE(surface.Viewport()->Html().isEmpty());

  // Word's namespaced markup is repaired before the model sees it.
  surface.LoadHtmlDocument(QStringLiteral("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body>"
                                          "<p>Eins<o:p></o:p></p></body></html>"));
  EXPECT_TRUE(surface.Editable());
  EXPECT_FALSE(surface.EditedHtml().contains(QStringLiteral("<o:p")));
}

TEST_F(TSurfacePipeline, EachEditTakesItsRoadToTheView)
{
  // Which attempts come first, whether the document's HTML was made for them (never for the
  // typing attempt itself), and which the viewer took; the rest end in a full reload.
  struct TCase {
    const char *Name;
    std::function<bool(TKivHtmlEditorSurface &)> Edit;
    QList<TKivSurfaceViewTrace> Steps;
    QString Text;
    int Productions = 1;
  };
  const TCase cases[] = {
      {"single character",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(CaretAt(s, QStringLiteral("Tag"), 3));
         return TypeKey(s, Qt::Key_X, u'x');
       },
       {{S::TextReplacement, false, true}},
       QStringLiteral("Guten Tagx|Welt|"),
       0},
      {"text with a line break",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(CaretAt(s, QStringLiteral("Tag"), 3));
         return s.ReplaceSelectionText(QStringLiteral("a\nb"));
       },
       {{S::FullReload, true, true}},
       QString()},
      {"over a selection",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(RangeOf(s, QStringLiteral("Tag")));
         return TypeKey(s, Qt::Key_M, u'M');
       },
       {{S::TextReplacement, true, true}},
       QStringLiteral("Guten M|Welt|")},
      {"backspace",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(CaretAt(s, QStringLiteral("Tag"), 3));
         return TypeKey(s, Qt::Key_Backspace, 8);
       },
       {{S::FullReload, true, true}},
       QStringLiteral("Guten Ta|Welt|")},
      {"delete",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(CaretAt(s, QStringLiteral("Guten")));
         return TypeKey(s, Qt::Key_Delete, 127);
       },
       {{S::FullReload, true, true}},
       QStringLiteral("uten Tag|Welt|")},
      {"tab",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(CaretAt(s, QStringLiteral("Welt")));
         return TypeKey(s, Qt::Key_Tab, 9);
       },
       {{S::FullReload, true, true}},
       QString()},
      {"paragraph break",
       [](TKivHtmlEditorSurface &s) {
         s.SetSelectionSourceRange(CaretAt(s, QStringLiteral("Tag")));
         return TypeKey(s, Qt::Key_Return, 13);
       },
       // Only the touched blocks, without the document's HTML.
       {{S::StructuralFragment, false, true}},
       QString(),
       0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(KTwoParagraphs);
    const int before = surface->EditingHtmlProductionCount();
    const uint64_t revision = surface->DocumentModel()->Revision();
    int changes = 0;
    surface->OnChange = [&](QObject *) { ++changes; };
    ASSERT_TRUE(c.Edit(*surface));
    EXPECT_EQ(surface->LastViewTrace(), c.Steps);
    EXPECT_EQ(surface->EditingHtmlProductionCount(), before + c.Productions);
    EXPECT_NE(surface->DocumentModel()->Revision(), revision);
    EXPECT_EQ(changes, 1);
    // Whichever road: the picture of a full load of the model's text.
    EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(surface->DocumentModel()->EditingHtml(),
                                                                     surface->ViewHoldsLiveNodeIds()),
              QStringList());
    if (!c.Text.isEmpty())
      EXPECT_EQ(BodyText(*surface), c.Text);
    // The caret is where the model put it, collapsed.
    const THtmlTextSourceRange caret = ViewerSelection(*surface);
    EXPECT_NE(caret.StartNodeId, 0u);
    EXPECT_TRUE(kivRichEditor::IsCaretRange(caret));
    EXPECT_GE(surface->LastEditModelMs(), 0.0);
    EXPECT_GE(surface->LastEditViewportMs(), 0.0);
  }
}

TEST_F(TSurfacePipeline, TypingPlacesTheCaretAfterTheTextAndUndoRedoReloadInFull)
{
  auto surface = MakeSurface(KTwoParagraphs);
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Welt"), 4));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Exclam, u'!'));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Question, u'?'));
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Welt!?|"));
  EXPECT_EQ(ViewerSelection(*surface), CaretAt(*surface, QStringLiteral("Welt!?"), 6));

  // The two keystrokes make one undo step; undo and redo go the keys' road and reload in full.
  ASSERT_TRUE(surface->CanUndo());
  ASSERT_TRUE(surface->Undo());
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Welt|"));
  EXPECT_EQ(surface->LastViewTrace(), (QList<TKivSurfaceViewTrace>{{S::FullReload, true, true}}));
  EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
  ASSERT_TRUE(surface->CanRedo());
  ASSERT_TRUE(surface->Redo());
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Welt!?|"));
  EXPECT_EQ(ViewerSelection(*surface), CaretAt(*surface, QStringLiteral("Welt!?"), 6));
  // Nothing left to redo: the key is not taken and nothing changes.
  const uint64_t revision = surface->DocumentModel()->Revision();
  EXPECT_FALSE(surface->Redo());
  EXPECT_EQ(surface->DocumentModel()->Revision(), revision);
}

TEST_F(TSurfacePipeline, PendingBoldIsSpentByTheNextLetterOrDroppedWhenTheCaretMoves)
{
  auto surface = MakeSurface(KTwoParagraphs);
  const THtmlTextSourceRange caret = CaretAt(*surface, QStringLiteral("Tag"), 3);
  surface->SetSelectionSourceRange(caret);
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  const uint64_t revision = surface->DocumentModel()->Revision();
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_B, 2, Qt::ControlModifier));
  // Chosen at a caret: nothing in the document yet, no undo step, no change event.
  EXPECT_EQ(surface->DocumentModel()->Revision(), revision);
  EXPECT_FALSE(surface->CanUndo());
  EXPECT_EQ(changes, 0);
  bool any = false, all = false;
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_TRUE(all);

  // The letter goes through the document's HTML (never the plain typing road) and is bold.
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_X, u'x'));
  EXPECT_EQ(surface->LastViewTrace(), (QList<TKivSurfaceViewTrace>{{S::FullReload, true, true}}));
  EXPECT_TRUE(surface->EditedHtml().contains(BoldAround(QStringLiteral("x")))) << surface->EditedHtml().toStdString();
  EXPECT_TRUE(kivHtml::IsEmptyCharacterStyle(surface->PendingStyle()));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Y, u'y'));
  // The next letter has no pending style any more: the plain typing road.
  EXPECT_EQ(surface->LastViewTrace(), (QList<TKivSurfaceViewTrace>{{S::TextReplacement, false, true}}));
  EXPECT_TRUE(BodyText(*surface).contains(QStringLiteral("xy")));
  EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(surface->DocumentModel()->EditingHtml(),
                                                                   surface->ViewHoldsLiveNodeIds()),
            QStringList());

  // Bold chosen, then the caret moves: the pending bold is forgotten.
  auto other = MakeSurface(KTwoParagraphs);
  other->SetSelectionSourceRange(CaretAt(*other, QStringLiteral("Tag"), 3));
  ASSERT_TRUE(TypeKey(*other, Qt::Key_B, 2, Qt::ControlModifier));
  other->SetSelectionSourceRange(CaretAt(*other, QStringLiteral("Welt"), 2));
  ASSERT_TRUE(TypeKey(*other, Qt::Key_Z, u'z'));
  EXPECT_EQ(BodyText(*other), QStringLiteral("Guten Tag|Wezlt|"));
  EXPECT_FALSE(other->EditedHtml().contains(QStringLiteral("bold")));
  // Bold twice at the same caret switches the pending bold off again: plain text.
  auto twice = MakeSurface(KTwoParagraphs);
  twice->SetSelectionSourceRange(CaretAt(*twice, QStringLiteral("Tag"), 3));
  ASSERT_TRUE(TypeKey(*twice, Qt::Key_B, 2, Qt::ControlModifier));
  ASSERT_TRUE(TypeKey(*twice, Qt::Key_B, 2, Qt::ControlModifier));
  ASSERT_TRUE(TypeKey(*twice, Qt::Key_Q, u'q'));
  EXPECT_TRUE(BodyText(*twice).startsWith(QStringLiteral("Guten Tag")));
  EXPECT_TRUE(BodyText(*twice).contains(u'q'));
  EXPECT_FALSE(twice->EditedHtml().contains(BoldAround(QStringLiteral("q")))) << twice->EditedHtml().toStdString();
}

TEST_F(TSurfacePipeline, BoldOverASelectionFormatsItInTheDocument)
{
  auto surface = MakeSurface(KTwoParagraphs);
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Welt")));
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_B, 2, Qt::ControlModifier));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(surface->EditedHtml().contains(BoldAround(QStringLiteral("Welt")))) << surface->EditedHtml().toStdString();
  EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
  // The same key again takes it away.
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_B, 2, Qt::ControlModifier));
  bool any = true, all = true;
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_FALSE(any);
}

TEST_F(TSurfacePipeline, BlankDocumentIsEmptiedByDeleteAndByDeleteSelection)
{
  const QString blank = QStringLiteral("<html><body><p>&nbsp;</p><p>&nbsp; &nbsp;</p><p>&amp;nbsp;</p></body></html>");
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    auto surface = MakeSurface(blank);
    surface->SelectAll();
    ASSERT_FALSE(surface->Viewport()->GetSelectedText().isEmpty());
    const uint64_t revision = surface->DocumentModel()->Revision();
    if (way == 0)
      ASSERT_TRUE(TypeKey(*surface, Qt::Key_Delete, 127));
    else
      ASSERT_TRUE(surface->DeleteSelection());
    EXPECT_NE(surface->DocumentModel()->Revision(), revision);
    for (const kivHtml::THtmlNode *n : surface->DocumentModel()->Document()->EditableTextNodes())
      EXPECT_TRUE(n->Text.trimmed().remove(QChar(0xA0)).isEmpty()) << n->Text.toStdString();
    EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("nbsp")));
  }
  // A document with real text is not "blank": without a selection DeleteSelection refuses.
  auto text = MakeSurface(KTwoParagraphs);
  text->SetSelectionSourceRange(CaretAt(*text, QStringLiteral("Tag")));
  EXPECT_FALSE(text->DeleteSelection());
}

TEST_F(TSurfacePipeline, SelectAllMarkerSpansTheDocumentUntilTheNextEdit)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><p>Eins</p><p>Zwei</p><p>Drei</p></body></html>"));
  surface->SelectAll();
  EXPECT_TRUE(surface->SelectAllMarkerActive());
  // The copy's plain text is the document's search text: CR LF between blocks.
  QApplication::clipboard()->clear();
  surface->Viewport()->CopySelectionToClipboard();
  const QMimeData *data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("Eins\r\nZwei\r\nDrei"));
  ASSERT_TRUE(data->hasHtml());
  EXPECT_TRUE(data->html().contains(QStringLiteral("Eins")));
  EXPECT_TRUE(data->html().contains(QStringLiteral("Drei")));

  // Typing over the whole document replaces all of it, and the marker is gone afterwards.
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_N, u'N'));
  EXPECT_FALSE(surface->SelectAllMarkerActive());
  EXPECT_TRUE(BodyText(*surface).contains(u'N'));
  EXPECT_FALSE(BodyText(*surface).contains(QStringLiteral("Eins")));
  EXPECT_FALSE(BodyText(*surface).contains(QStringLiteral("Drei")));
}

TEST_F(TSurfacePipeline, RefusedCommandsLeaveDocumentViewAndSelectionAlone)
{
  auto surface = MakeSurface(KTwoParagraphs);
  // An edit that spent time in every phase first: a refused run zeroes the timings again.
  ASSERT_EQ(surface->ReplaceAll(QStringLiteral("Welt"), QStringLiteral("Welt!"), true, true), 1);
  ASSERT_GT(surface->LastEditHtmlMs(), 0.0);
  ASSERT_GT(surface->LastEditViewportMs(), 0.0);
  const THtmlTextSourceRange caret = CaretAt(*surface, QStringLiteral("Tag"), 1);
  surface->SetSelectionSourceRange(caret);
  const QString html = surface->Viewport()->Html();
  const int productions = surface->EditingHtmlProductionCount();
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  const struct {
    A Action;
    THtmlTextSourceRange Range;
  } cases[] = {
      {A::heaReplaceText, {999999, 0, 999999, 0}},  // a node the document does not have
      {A::heaRedo, {}},                             // nothing to redo
      {A::heaDeleteSelectionFallback, {}},          // the document is not blank
  };
  for (const auto &c : cases) {
    bool accepted = true;
    surface->DoEditCommand(c.Action, c.Range, QStringLiteral("x"), accepted);
    EXPECT_FALSE(accepted) << int(c.Action);
  }
  EXPECT_EQ(BodyText(*surface), QStringLiteral("Guten Tag|Welt!|"));
  EXPECT_EQ(surface->Viewport()->Html(), html);
  EXPECT_EQ(surface->EditingHtmlProductionCount(), productions);
  EXPECT_EQ(surface->LastEditHtmlMs(), 0.0);
  EXPECT_EQ(surface->LastEditViewportMs(), 0.0);
  EXPECT_EQ(surface->LastEditSelectionMs(), 0.0);
  EXPECT_EQ(ViewerSelection(*surface), caret);
  EXPECT_EQ(changes, 0);
}

TEST_F(TSurfacePipeline, CaretThatCannotBeRestoredLandsInTheNearestTextNode)
{
  // The white space between blocks is a text node of the document that the view shows nothing
  // of, so a caret there cannot be selected.
  auto surface = MakeSurface(QStringLiteral("<html><body>\n<p>Eins</p>\n<p>Zwei</p>\n</body></html>"));
  const QList<kivHtml::THtmlNode *> nodes = surface->DocumentModel()->Document()->EditableTextNodes();
  QStringList texts;
  for (const kivHtml::THtmlNode *n : nodes)
    texts << n->Text;
  ASSERT_EQ(texts, (QStringList{"\n", "Eins", "\n", "Zwei", "\n"}));
  const auto caretIn = [&](int AIndex, int AOffset) {
    return THtmlTextSourceRange{nodes.at(AIndex)->NodeId, AOffset, nodes.at(AIndex)->NodeId, AOffset};
  };
  const auto endOf = [&](int AIndex) { return caretIn(AIndex, int(nodes.at(AIndex)->Text.size())); };
  const struct {
    THtmlTextSourceRange Caret;
    THtmlTextSourceRange Lands;
  } cases[] = {
      {caretIn(1, 2), caretIn(1, 2)},                 // restorable: stays
      {caretIn(2, 1), endOf(1)},                      // between the blocks: the end of the one before
      {caretIn(0, 0), endOf(1)},                      // before the first block: the one after
      {caretIn(1, 99), endOf(1)},                     // offset beyond the text: clamped
      {{999999, 0, 999999, 0}, endOf(3)},             // an unknown node: from the last node backwards
  };
  for (const auto &c : cases) {
    surface->Viewport()->ClearSelection();
    EXPECT_TRUE(TKivHtmlEditorSurfaceTestAccess::SelectCaretAfterEdit(*surface, c.Caret));
    EXPECT_EQ(ViewerSelection(*surface), c.Lands) << c.Caret.StartNodeId << ":" << c.Caret.StartTextOffset;
  }
}

TEST_F(TSurfacePipeline, ImageDragOffsetsBelowSixPixelsAndMovesFromSix)
{
  const QString html = QStringLiteral("<html><body><p>Vorher</p><p>Bild <img src=\"%1\" width=\"40\" height=\"30\"> hier</p>"
                                      "<p>Ziel</p></body></html>")
                           .arg(RedPixelDataUrl());
  struct TCase {
    float DeltaY;
    bool TargetValid;
    bool InFront;
    bool Moves;
  };
  const TCase cases[] = {{5, true, false, false}, {6, true, false, true}, {-6, true, false, true},
                         {40, false, false, false}, {40, true, true, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.DeltaY << " " << c.TargetValid << " " << c.InFront);
    auto surface = MakeSurface(html);
    kivRichEditor::TKivHtmlDocumentModel &model = *surface->DocumentModel();
    kivHtml::THtmlNode *img = kivRichEditTest::Element(model, QStringLiteral("img"));
    ASSERT_NE(img, nullptr);
    if (c.InFront) {
      kivRichEditor::TKivEditorObjectLayout layout = kivRichEditor::TKivEditorObjectLayout::CreateDefault(
          kivRichEditor::keokImage);
      layout.Anchor = kivRichEditor::keoaParagraph;
      layout.Wrap = kivRichEditor::ketwInFront;
      THtmlTextSourceRange imageRange;
      ASSERT_TRUE(model.SetImageObjectLayout({img->NodeId, 0, img->NodeId, 1}, layout, imageRange));
      surface->RefreshDocument();
      img = kivRichEditTest::Element(model, QStringLiteral("img"));
    }
    const THtmlTextSourceRange target = CaretAt(*surface, QStringLiteral("Ziel"), 2);
    int changes = 0;
    surface->OnChange = [&](QObject *) { ++changes; };
    surface->DoImageMove(surface.get(), img->NodeId, target, 3, c.DeltaY, c.TargetValid);
    EXPECT_EQ(changes, 1);
    // Moved: the picture now sits inside "Ziel"; offset: it stays in its paragraph, shifted.
    const QString body = model.Html();
    const qsizetype imgAt = body.indexOf(QStringLiteral("<img"));
    const qsizetype zielAt = body.indexOf(QStringLiteral("Zi"));
    ASSERT_GE(imgAt, 0);
    EXPECT_EQ(imgAt > zielAt, c.Moves) << body.toStdString();
    if (!c.Moves) {
      TKivHtmlImageProperties props;
      kivHtml::THtmlNode *now = kivRichEditTest::Element(model, QStringLiteral("img"));
      ASSERT_TRUE(model.QueryImage({now->NodeId, 0, now->NodeId, 1}, props));
      EXPECT_FLOAT_EQ(props.Layout.OffsetX, 3.0f);
      EXPECT_FLOAT_EQ(props.Layout.OffsetY, c.DeltaY);
    }
    EXPECT_EQ(surface->Viewport()->Html(), model.EditingHtml());
  }
}

TEST_F(TSurfacePipeline, ImageResizeSetsAnExplicitSizeAndSelectsThePicture)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><p>A <img src=\"%1\" alt=\"Logo\" width=\"40\" height=\"30\"> B</p>"
                                            "</body></html>")
                                 .arg(RedPixelDataUrl()));
  kivRichEditor::TKivHtmlDocumentModel &model = *surface->DocumentModel();
  kivHtml::THtmlNode *img = kivRichEditTest::Element(model, QStringLiteral("img"));
  ASSERT_NE(img, nullptr);
  int changes = 0;
  surface->OnChange = [&](QObject *) { ++changes; };
  surface->DoImageResize(surface.get(), img->NodeId, 80, 60);
  EXPECT_EQ(changes, 1);
  img = kivRichEditTest::Element(model, QStringLiteral("img"));
  TKivHtmlImageProperties props;
  ASSERT_TRUE(model.QueryImage({img->NodeId, 0, img->NodeId, 1}, props));
  EXPECT_EQ(props.WidthPx, 80);
  EXPECT_EQ(props.HeightPx, 60);
  EXPECT_EQ(props.AltText, QStringLiteral("Logo"));
  EXPECT_EQ(ViewerSelection(*surface), (THtmlTextSourceRange{img->NodeId, 0, img->NodeId, 1}));
  // A node that is no picture: nothing happens.
  surface->DoImageResize(surface.get(), CaretAt(*surface, QStringLiteral("A")).StartNodeId, 10, 10);
  EXPECT_EQ(changes, 1);
}

TEST_F(TSurfacePipeline, PicturesOfTypingAndASelection)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><h2>Angebot</h2><p>Sehr geehrte Damen und Herren,</p>"
                                            "<p>anbei das <b>Angebot</b> f\u00fcr Ihr Projekt.</p></body></html>"));
  EXPECT_TRUE(SaveSurfacePicture(*surface, QStringLiteral("surface_before_typing")));
  surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Projekt."), 8));
  for (QChar c : QStringLiteral(" Mit Gru\u00df"))
    ASSERT_TRUE(TypeKey(*surface, 0, c.unicode()));
  EXPECT_TRUE(BodyText(*surface).contains(QStringLiteral("Projekt. Mit Gru\u00df|")));
  EXPECT_TRUE(SaveSurfacePicture(*surface, QStringLiteral("surface_after_typing")));
  surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Damen und Herren")));
  EXPECT_EQ(surface->Viewport()->GetSelectedText(), QStringLiteral("Damen und Herren"));
  EXPECT_TRUE(SaveSurfacePicture(*surface, QStringLiteral("surface_selection")));
}

} // namespace

// Bold on at a caret, a word typed, bold off at the caret after it, and typing goes on: every
// character lands at the caret in the order typed, and only the word is bold, also when the first
// character typed after switching off is a blank.
TEST_F(TSurfacePipeline, BoldOffAfterATypedWordEndsTheBoldRun)
{
  for (const QString &weiter : {QStringLiteral(" und"), QStringLiteral("und")}) {
    SCOPED_TRACE(weiter.toStdString());
    auto surface = MakeSurface(QStringLiteral("<html><body><p>mit </p></body></html>"));
    surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("mit "), 4));
    const auto tippen = [&](const QString &AText) {
      for (const QChar c : AText)
        ASSERT_TRUE(TypeKey(*surface, c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()), c.unicode()));
    };
    ASSERT_TRUE(TypeKey(*surface, Qt::Key_B, 2, Qt::ControlModifier));
    tippen(QStringLiteral("fett"));
    ASSERT_TRUE(TypeKey(*surface, Qt::Key_B, 2, Qt::ControlModifier));
    tippen(weiter);
    tippen(QStringLiteral("!"));
    const QString html = surface->EditedHtml();
    QString text = BodyText(*surface);
    text.remove(u'|');
    // The blank may be a no-break space: it starts a run of its own, whose plain blank would collapse.
    text.replace(QChar(0x00A0), u' ');
    EXPECT_EQ(text, QStringLiteral("mit fett") + weiter + u'!') << html.toStdString();
    bool any = false, all = false;
    surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("fett")));
    ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
    EXPECT_TRUE(all) << html.toStdString();
    surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("und!")));
    ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
    EXPECT_FALSE(any) << html.toStdString();
  }
}

// Typing a letter inside a text node whose ends are spaces (the text after a bold word, the text
// before an italic one) keeps those ends as they were: the view patches its text, no full load.
// At the very end, where the space's fate may change, the full load answers.
TEST_F(TSurfacePipeline, TypingInsideTextWithSpacesAtItsEndsTakesTheIncrementalRoad)
{
  const struct {
    const char *Name;
    const char *Needle;
    int Delta;
    bool Incremental;
    const char *Text;
  } cases[] = {
      {"inside text after a bold word", "folgt", 2, true, "Lieferschein| foxlgt heute |kursiv|"},
      {"right after its leading space", "folgt", 0, true, "Lieferschein| xfolgt heute |kursiv|"},
      {"at its end, after the space", "heute ", 6, false, "Lieferschein| folgt heute x|kursiv|"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(QStringLiteral("<html><body><p><b>Lieferschein</b> folgt heute <i>kursiv</i></p>"
                                              "</body></html>"));
    ASSERT_TRUE(surface->SetSelectionSourceRange(CaretAt(*surface, QString::fromUtf8(c.Needle), c.Delta)));
    ASSERT_TRUE(TypeKey(*surface, Qt::Key_X, u'x'));
    EXPECT_EQ(BodyText(*surface), QString::fromUtf8(c.Text));
    int reloads = 0;
    for (const TKivSurfaceViewTrace &t : surface->LastViewTrace())
      reloads += t.Step == S::FullReload;
    EXPECT_EQ(reloads, c.Incremental ? 0 : 1);
    EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(surface->DocumentModel()->EditingHtml(),
                                                                     surface->ViewHoldsLiveNodeIds()),
              QStringList());
    // The caret follows the letter.
    const THtmlTextSourceRange caret = ViewerSelection(*surface);
    const THtmlTextSourceRange wanted = CaretAt(*surface, QStringLiteral("x"), 1);
    EXPECT_EQ(caret, wanted);
  }
}

// The last word of a wrapped line carries the space the line's end took away. A caret inside that
// word is a place of its own: setting it, reading it back and typing there must stay in the word
// (the caret used to fall back to the end of another text node, and the next keys went there).
TEST_F(TSurfacePipeline, CaretInsideTheLastWordOfAWrappedLineStaysThere)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><p>Vorher</p><p>Sehr geehrte Damen und Herren, anbei "
                                            "erhalten Sie die Rechnung zur Lieferung vom Montag und die "
                                            "Gutschrift zur Retoure.</p></body></html>"),
                             220, 400);
  surface->Viewport()->SelectAll();
  const kivHtml::THtmlSelectableTextTokens tokens = surface->Viewport()->SelectionTokens();
  auto lineEnd = std::find_if(tokens.cbegin(), tokens.cend(), [](const kivHtml::THtmlSelectableTextToken &T) {
    return T.CollapsedTrailingWidth > 0 && T.Text.size() >= 3 && T.Text.size() < T.SourceTextLength;
  });
  ASSERT_NE(lineEnd, tokens.cend()) << "no line ends in a word followed by a space; the fixture must wrap";
  const QString word = lineEnd->Text;
  const uint64_t node = lineEnd->SourceNodeId;
  const int inside = lineEnd->SourceTextOffset + 2;
  const THtmlTextSourceRange caret{node, inside, node, inside};
  ASSERT_TRUE(surface->SetSelectionSourceRange(caret));
  EXPECT_EQ(ViewerSelection(*surface), caret);

  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Q, u'Q'));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Z, u'Z'));
  const QString typed = word.left(2) + QStringLiteral("QZ") + word.mid(2);
  EXPECT_TRUE(surface->DocumentModel()->FindNodeById(node)->Text.contains(typed))
      << surface->DocumentModel()->FindNodeById(node)->Text.toStdString();
  EXPECT_EQ(ViewerSelection(*surface), (THtmlTextSourceRange{node, inside + 2, node, inside + 2}));
  EXPECT_EQ(BodyText(*surface).count(QStringLiteral("QZ")), 1);
  EXPECT_TRUE(BodyText(*surface).startsWith(QStringLiteral("Vorher|")));
}
