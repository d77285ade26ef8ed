// Images, links, tables and formats of the document model, every refusal checked to leave the
// model alone, and a floated image that keeps its wrap through a save and reload.
#include "richedit_test_util.h"

#include <QRegularExpression>

#include <functional>

using namespace kivRichEditTest;
using namespace kivRichEditor;

namespace {

// The tests find their places in this document by its text and count on its numbers: a 20 by 10
// image between x and y, a table of two rows with two cells each, and a numbered list that starts
// at 3.
const char *const KDoc = "<p>Vorher Text Nachher</p><p>x<img src=\"a.png\" width=\"20\" height=\"10\">y</p>"
                         "<table><tr><td>c1</td><td>c2</td></tr><tr><td>c3</td><td>c4</td></tr></table>"
                         "<ol start=\"3\"><li>eins</li><li>zwei</li></ol><p>ende</p>";

// Gives the range that covers an image: both ends name the img node itself, with offset 0 before
// it and 1 behind it. Without an img element the result is a default range, so no null node is
// read. ASkip goes straight to Element; the callers here leave it at 0.
THtmlTextSourceRange ImageRange(TKivHtmlDocumentModel &AModel, int ASkip = 0)
{
  THtmlNode *img = Element(AModel, "img", ASkip);
  return img ? THtmlTextSourceRange{img->NodeId, 0, img->NodeId, 1} : THtmlTextSourceRange();
}

// Accepts only the plain stored form: lower-case hex in groups of 8-4-4-4-12. Braces, upper-case
// digits or an empty string fail, so the tests use it to check the normalised form as well as the
// presence of an id.
bool IsLowerGuid(const QString &AId)
{
  static const QRegularExpression re("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return re.match(AId).hasMatch();
}

} // namespace

// Runs every case on one shared model, which works only because a refused command must change
// nothing. A new case has to return false and has to find its places in the document as the setup
// edits leave it.
TEST(RichEditObjects, EveryRefusalLeavesTheModelAlone)
{
  using TCommand = std::function<bool(TKivHtmlDocumentModel &, THtmlTextSourceRange &)>;
  // Run gets the model and the result range the command writes to, and returns what the command
  // returned. Name only labels the failure output.
  struct TCase {
    const char *Name;
    TCommand Run;
  };
  // Positions are looked up inside the lambdas, when the case runs, because node ids exist only
  // once the document is loaded. ReplaceTextRanges reports a count, so its case compares with 0 to
  // turn "nothing replaced" into the same false as the others.
  const TCase cases[] = {
      {"image too wide", [](auto &m, auto &r) { return m.InsertImage(CaretAt(m, "Text"), "a.png", "", 32768, 1, r); }},
      {"image negative height", [](auto &m, auto &r) { return m.InsertImage(CaretAt(m, "Text"), "a.png", "", 1, -1, r); }},
      {"image script source", [](auto &m, auto &r) { return m.InsertImage(CaretAt(m, "Text"), "javascript:alert(1)", "", 1, 1, r); }},
      {"image ftp source", [](auto &m, auto &r) { return m.InsertImage(CaretAt(m, "Text"), "ftp://h/a.png", "", 1, 1, r); }},
      {"image html data URL", [](auto &m, auto &r) { return m.InsertImage(CaretAt(m, "Text"), "data:text/html;base64,PGI+", "", 1, 1, r); }},
      {"image range unknown node", [](auto &m, auto &r) { return m.InsertImage(Caret(987654, 0), "a.png", "", 1, 1, r); }},
      {"image properties on caret", [](auto &m, auto &r) { return m.SetImageProperties(CaretAt(m, "x"), "alt", 5, 5, true, r); }},
      {"object layout on text", [](auto &m, auto &r) { return m.SetImageObjectLayout(RangeOf(m, "Text"), TKivEditorObjectLayout::CreateDefault(keokImage), r); }},
      {"move image into itself", [](auto &m, auto &r) {
         // The target caret names the image's own node, so the image would have to land inside the
         // thing being moved.
         const THtmlTextSourceRange img = ImageRange(m);
         return m.MoveImage(img, Caret(img.StartNodeId, 0), r);
       }},
      {"move image to a selection", [](auto &m, auto &r) { return m.MoveImage(ImageRange(m), RangeOf(m, "Text"), r); }},
      {"offset image by nothing", [](auto &m, auto &r) { return m.OffsetImage(ImageRange(m), 0, 0, r); }},
      {"link of blanks", [](auto &m, auto &r) { return m.SetLink(RangeOf(m, "Text"), "   ", "", false, r); }},
      {"delete row on a selection", [](auto &m, auto &r) { return m.ExecuteTableCommand(RangeOf(m, "c1"), khtcDeleteRow, r); }},
      {"table row outside a table", [](auto &m, auto &r) { return m.ExecuteTableCommand(CaretAt(m, "Text"), khtcInsertRowAfter, r); }},
      {"column width outside a table", [](auto &m, auto &r) { return m.SetTableColumnWidth(CaretAt(m, "Text"), 80, r); }},
      {"list kind none", [](auto &m, auto &r) { return m.ToggleList(RangeOf(m, "Text"), kivHtml::helkNone, r); }},
      {"list kind mixed", [](auto &m, auto &r) { return m.ToggleList(RangeOf(m, "Text"), kivHtml::helkMixed, r); }},
      {"paragraph style mixed", [](auto &m, auto &r) { return m.SetParagraphStyle(RangeOf(m, "Text"), kivHtml::hepsMixed, r); }},
      {"list style mixed", [](auto &m, auto &r) { return m.SetListStyle(RangeOf(m, "eins"), kivHtml::helsMixed, r); }},
      {"line height to an image", [](auto &m, auto &r) {
         // The range starts in a text node and ends behind the image node, so its two ends are of
         // different kinds. The alignment case below builds the same mix; a range with both ends
         // on the image is accepted for alignment in FormatsParagraphsAndLists.
         const THtmlTextSourceRange img = ImageRange(m);
         const THtmlTextSourceRange x = CaretAt(m, "x");
         return m.SetParagraphLineHeight({x.StartNodeId, 0, img.StartNodeId, 1}, 1.5f, r);
       }},
      {"empty character style", [](auto &m, auto &r) { return m.SetCharacterStyle(RangeOf(m, "Text"), {}, r); }},
      {"alignment from text to image", [](auto &m, auto &r) {
         const THtmlTextSourceRange img = ImageRange(m);
         return m.SetParagraphAlignment({CaretAt(m, "x").StartNodeId, 0, img.StartNodeId, 1}, kivHtml::hepaCenter, r);
       }},
      {"offset out of the node", [](auto &m, auto &r) { return m.SetInlineFormat(Caret(CaretAt(m, "ende").StartNodeId, 99), kivHtml::heifBold, true, r); }},
      {"empty fragment", [](auto &m, auto &r) { return m.ReplaceHtmlFragment(CaretAt(m, "Text"), " \t", r); }},
      {"delete on a selection", [](auto &m, auto &r) { return m.DeleteAt(RangeOf(m, "Text"), false, r); }},
      {"tab stop on a selection", [](auto &m, auto &r) { return m.InsertTabStop(RangeOf(m, "Text"), 90, kivHtml::hetaLeft, r); }},
      {"shift tab outside lists", [](auto &m, auto &r) { return m.HandleTab(CaretAt(m, "Text"), true, r); }},
      {"reversed ranges", [](auto &m, auto &r) { return m.ReplaceTextRanges({RangeOf(m, "Nachher"), RangeOf(m, "Vorher")}, "-", {}, r) > 0; }},
  };
  TKivHtmlDocumentModel m;
  m.LoadHtml(KDoc);
  // Both stacks hold something, so that a refusal that touched them would show.
  THtmlTextSourceRange r;
  // Two edits and one undo leave one step to undo and one to redo. The edits also put a digit into
  // the last paragraph, which stays far shorter than the offset 99 used by the case for an offset
  // out of the node.
  ASSERT_TRUE(m.ReplaceTextRange(CaretAt(m, "ende"), "1", r));
  ASSERT_TRUE(m.ReplaceTextRange(CaretAt(m, "ende"), "2", r));
  ASSERT_TRUE(m.Undo(r));
  // Stops here if the setup did not fill both stacks, for example because the two edits were
  // joined into one step; the loop would then prove less than it claims.
  ASSERT_TRUE(m.CanUndo() && m.CanRedo());
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Taken anew for each case, so that a command that does change the model is reported under its
    // own name and not again under all the later ones.
    const TModelState state = TModelState::Of(m);
    // Filled with sevens so that the comparison with a default range shows that the refused
    // command cleared its result; a range that was empty from the start would pass even if never
    // written.
    THtmlTextSourceRange result{7, 7, 7, 7};
    EXPECT_FALSE(c.Run(m, result));
    EXPECT_EQ(result, THtmlTextSourceRange());
    EXPECT_EQ(TModelState::Of(m), state);
  }
}

// Inserting over a selection replaces the selected text, and the removal and the insertion count
// as one undo step.
TEST(RichEditObjects, InsertImageOverSelectionAndUndo)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml(KDoc);
  const QString before = m.EditingHtml();
  THtmlTextSourceRange caret;
  EXPECT_TRUE(m.CanInsertImage(CaretAt(m, "Text")));
  // The selection includes the blank after "Text", while the blank before it stays. "Vorher Text
  // Nachher" therefore becomes "Vorher ", the image, then "Nachher", which is what the two checks
  // on the markup below look for.
  ASSERT_TRUE(m.InsertImage(RangeOf(m, "Text "), "https://example.org/b.png", "Bild", 30, 40, caret));
  const QString html = m.EditingHtml();
  EXPECT_FALSE(html.contains("Text Nachher"));
  EXPECT_TRUE(html.contains("<p>Vorher <img")) << html.toStdString();
  EXPECT_TRUE(InvariantHolds(m));
  // One step for the whole replacement is what lets the single Undo below bring back both the text
  // and the loaded markup.
  EXPECT_EQ(m.UndoStack().size(), 1);
  ASSERT_TRUE(m.Undo(caret));
  EXPECT_EQ(m.EditingHtml(), before);
  // Undoing back to the loaded state must also clear the modified flag, not just restore the
  // markup.
  EXPECT_FALSE(m.Modified());
}

// The steps build on one another: img and moved carry the image's range from one command to the
// next, so a command that returned a wrong range would make the following ones fail.
TEST(RichEditObjects, ImagePropertiesLayoutMoveAndOffset)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml(KDoc);
  TKivHtmlImageProperties p;
  EXPECT_FALSE(m.QueryImage(CaretAt(m, "x"), p));
  ASSERT_TRUE(m.QueryImage(ImageRange(m), p));
  EXPECT_EQ(p.Source, "a.png");
  EXPECT_EQ(p.WidthPx, 20);
  EXPECT_EQ(p.HeightPx, 10);
  EXPECT_EQ(p.Layout.Wrap, ketwInline);
  // The loaded tag has no object id, yet the query reports a well-formed one.
  EXPECT_TRUE(IsLowerGuid(p.Layout.ObjectId));

  THtmlTextSourceRange img;
  ASSERT_TRUE(m.SetImageProperties(ImageRange(m), "Neu", 64, 32, true, img));
  // Changing the properties must leave a range that still covers the image, since img is the input
  // of the calls that follow.
  EXPECT_EQ(img, ImageRange(m));
  ASSERT_TRUE(m.QueryImage(img, p));
  EXPECT_EQ(p.AltText, "Neu");
  EXPECT_EQ(p.WidthPx, 64);
  EXPECT_TRUE(InvariantHolds(m));

  struct TIdCase {
    const char *Given;
    const char *Stored;  // empty: a new GUID
  };
  // A GUID is stored without braces and in lower case, so "{0A1B2C3D-...}" becomes "0a1b2c3d-...".
  // The first two ids differ in their last digit, so the second pass cannot succeed on the value
  // left by the first. An empty or malformed id is not an error: the layout is still applied.
  const TIdCase ids[] = {{"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}", "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"},
                         {"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5E", "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5e"},
                         {"", ""},
                         {"kein-guid", ""}};
  for (const TIdCase &c : ids) {
    SCOPED_TRACE(c.Given);
    TKivEditorObjectLayout l;
    l.ObjectId = c.Given;
    l.Wrap = ketwSquareLeft;
    l.Anchor = keoaParagraph;
    l.DistanceLeft = 4;
    // img is both input and result, so each pass works on the range the previous pass returned.
    ASSERT_TRUE(m.SetImageObjectLayout(img, l, img));
    // Read from the node's attribute and not through QueryImage, which reports an id even when
    // none is stored and so could not show that one was written.
    const QString stored = m.FindNodeById(img.StartNodeId)->Attr(u"data-kiv-object-id");
    if (*c.Stored)
      EXPECT_EQ(stored, c.Stored);
    else
      EXPECT_TRUE(IsLowerGuid(stored)) << stored.toStdString();
    EXPECT_TRUE(m.EditingHtml().contains("data-kiv-object-wrap=\"square-left\""));
  }
  EXPECT_TRUE(InvariantHolds(m));

  THtmlTextSourceRange moved;
  // A shift with at least one part other than zero is accepted and the result still covers the
  // image; a shift of 0, 0 is among the refusals tested above.
  ASSERT_TRUE(m.OffsetImage(img, 5, -3, moved));
  EXPECT_EQ(moved, ImageRange(m));
  // The commands above have already filled the undo stack, so the move is measured against this
  // count. It must add exactly one step although it takes the image out of one paragraph and puts
  // it into another.
  const int steps = int(m.UndoStack().size());
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.MoveImage(moved, CaretAt(m, "ende", 2), caret));
  EXPECT_EQ(m.UndoStack().size(), steps + 1);
  const QString html = m.EditingHtml();
  // The target caret was at offset 2 of "ende", between "en" and "de", so the tag has to come
  // after "en". The old paragraph closes up to "xy".
  EXPECT_TRUE(html.indexOf("<img") > html.indexOf("en")) << html.toStdString();
  EXPECT_TRUE(html.contains("<p>xy</p>")) << html.toStdString();
  EXPECT_TRUE(InvariantHolds(m));
  // One undo reverts both halves of the move, so the image is back right behind x.
  ASSERT_TRUE(m.Undo(caret));
  EXPECT_TRUE(m.EditingHtml().contains("<p>x<img"));
}

// Html() gives the markup to save and leaves out the data-kiv-object- attributes that
// EditingHtml() shows. The wrap therefore has to be recovered from what remains in the saved
// markup when it is loaded again.
TEST(RichEditObjects, FloatedImageKeepsItsWrapThroughSaveAndReload)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Text <img src=\"a.png\"> mehr Text</p>");
  TKivEditorObjectLayout l = TKivEditorObjectLayout::CreateDefault(keokImage);
  // The default layout is inline, so wrap and anchor are set here to make the image float.
  l.Wrap = ketwSquareRight;
  l.Anchor = keoaParagraph;
  l.DistanceLeft = 8;
  THtmlTextSourceRange img;
  ASSERT_TRUE(m.SetImageObjectLayout(ImageRange(m), l, img));
  const QString saved = m.Html();
  EXPECT_FALSE(saved.contains("data-kiv-object-")) << saved.toStdString();

  TKivHtmlDocumentModel reopened;
  reopened.LoadHtml(saved);
  TKivHtmlImageProperties p1, p2;
  ASSERT_TRUE(reopened.QueryImage(ImageRange(reopened), p1));
  EXPECT_EQ(p1.Layout.Wrap, ketwSquareRight);
  // Without stored attributes every query reports a fresh id.
  ASSERT_TRUE(reopened.QueryImage(ImageRange(reopened), p2));
  EXPECT_TRUE(IsLowerGuid(p1.Layout.ObjectId));
  EXPECT_NE(p1.Layout.ObjectId, p2.Layout.ObjectId);
  // Applying the queried layout again keeps it floated.
  ASSERT_TRUE(reopened.SetImageObjectLayout(ImageRange(reopened), p1.Layout, img));
  ASSERT_TRUE(reopened.QueryImage(img, p2));
  EXPECT_EQ(p2.Layout.Wrap, ketwSquareRight);
}

// Links are set, read and removed first, then the table commands run. Single row and column
// commands get a fresh model each, while merging, splitting, widths and the new table go on with
// m, whose table is still untouched at that point.
TEST(RichEditObjects, LinksAndTables)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml(KDoc);
  THtmlTextSourceRange linked;
  EXPECT_TRUE(m.CanSetLink(RangeOf(m, "Text")));
  ASSERT_TRUE(m.SetLink(RangeOf(m, "Text"), "https://example.org/", "Titel", true, linked));
  EXPECT_TRUE(m.EditingHtml().contains("href=\"https://example.org/\"")) << m.EditingHtml().toStdString();
  // A link can leave its text in another node or at another offset than before, so the text is
  // read through the returned range and not through the old one.
  EXPECT_EQ(m.FindNodeById(linked.StartNodeId)->Text.mid(linked.StartTextOffset, 4), "Text");
  TKivHtmlLinkProperties lp;
  ASSERT_TRUE(m.QueryLink(linked, lp));
  EXPECT_EQ(lp.Href, "https://example.org/");
  EXPECT_EQ(lp.Title, "Titel");
  EXPECT_TRUE(lp.TitleExplicit);
  THtmlTextSourceRange unlinked;
  ASSERT_TRUE(m.RemoveLink(linked, unlinked));
  // The document has no link of its own, so after the removal no href may be left anywhere.
  EXPECT_FALSE(m.EditingHtml().contains("href="));
  EXPECT_TRUE(InvariantHolds(m));

  THtmlTextSourceRange caret;
  // Row commands want a caret: the same place given as a selection is refused. Merging, further
  // down, takes a selection across cells.
  EXPECT_TRUE(m.CanExecuteTableCommand(CaretAt(m, "c1"), khtcInsertRowAfter));
  EXPECT_FALSE(m.CanExecuteTableCommand(RangeOf(m, "c1"), khtcInsertRowAfter));
  struct TTable {
    TKivHtmlTableCommand Command;
    int Rows, Cells;  // of the 2 x 2 table after the command at "c4"
  };
  // Starting from 2 rows and 4 cells, a new row gives 3 rows and 6 cells, a new column keeps 2
  // rows and also gives 6 cells, and deleting a row or a column leaves 2 cells in 1 or 2 rows.
  const TTable table[] = {{khtcInsertRowBefore, 3, 6},    {khtcInsertRowAfter, 3, 6},    {khtcDeleteRow, 1, 2},
                          {khtcInsertColumnBefore, 2, 6}, {khtcInsertColumnAfter, 2, 6}, {khtcDeleteColumn, 2, 2}};
  for (const TTable &t : table) {
    SCOPED_TRACE(int(t.Command));
    TKivHtmlDocumentModel fresh;
    fresh.LoadHtml(KDoc);
    ASSERT_TRUE(fresh.ExecuteTableCommand(CaretAt(fresh, "c4"), t.Command, caret));
    EXPECT_EQ(fresh.EditingHtml().count("<tr"), t.Rows);
    EXPECT_EQ(fresh.EditingHtml().count("<td"), t.Cells);
    // Deleting the row or column of "c4" removes the cell the caret was in, so the returned caret
    // must name a node that still exists.
    EXPECT_NE(fresh.FindNodeById(caret.StartNodeId), nullptr);
    EXPECT_TRUE(InvariantHolds(fresh));
  }
  const THtmlTextSourceRange c1 = CaretAt(m, "c1"), c2 = CaretAt(m, "c2", 2);
  // Runs from the start of "c1" to behind the last letter of "c2", so it touches both cells of the
  // first row and merging them gives a colspan of 2.
  const THtmlTextSourceRange both{c1.StartNodeId, 0, c2.StartNodeId, c2.StartTextOffset};
  EXPECT_TRUE(m.CanExecuteTableCommand(both, khtcMergeCells));
  ASSERT_TRUE(m.ExecuteTableCommand(both, khtcMergeCells, caret));
  EXPECT_TRUE(m.EditingHtml().contains("colspan=\"2\"")) << m.EditingHtml().toStdString();
  ASSERT_TRUE(m.ExecuteTableCommand(CaretAt(m, "c1"), khtcSplitCell, caret));
  EXPECT_FALSE(m.EditingHtml().contains("colspan"));
  EXPECT_TRUE(m.CanSetTableColumnWidth(CaretAt(m, "c3")));
  const THtmlTextSourceRange c3 = CaretAt(m, "c3", 1);
  ASSERT_TRUE(m.SetTableColumnWidth(c3, 120, caret));
  // The width command returns the caret where it was, in "c3" behind the first letter, so typing
  // could go on there.
  EXPECT_EQ(m.FindNodeById(caret.StartNodeId)->Text, "c3");
  EXPECT_EQ(caret.StartTextOffset, 1);
  EXPECT_TRUE(m.EditingHtml().contains("120")) << m.EditingHtml().toStdString();

  EXPECT_TRUE(m.CanInsertTable(CaretAt(m, "ende"), 2, 3));
  // The document already holds a table, so the insertion is checked as one more than before.
  const int tables = int(m.EditingHtml().count("<table"));
  ASSERT_TRUE(m.InsertTable(CaretAt(m, "ende", 2), 2, 3, caret));
  EXPECT_EQ(m.EditingHtml().count("<table"), tables + 1);
  EXPECT_TRUE(InvariantHolds(m));
}

// One model goes through inline, paragraph and list formats in turn. Each setter's result is
// checked against the text it should still cover, since formatting may change nodes and offsets.
TEST(RichEditObjects, FormatsParagraphsAndLists)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml(KDoc);
  THtmlTextSourceRange r;
  // Both start as true, so the false expected for plain text can only come from the query writing
  // it.
  bool any = true, all = true;
  ASSERT_TRUE(m.QueryInlineFormat(RangeOf(m, "Text"), kivHtml::heifBold, any, all));
  EXPECT_FALSE(any);
  ASSERT_TRUE(m.SetInlineFormat(RangeOf(m, "Text"), kivHtml::heifBold, true, r));
  EXPECT_EQ(m.FindNodeById(r.StartNodeId)->Text.mid(r.StartTextOffset, r.EndTextOffset - r.StartTextOffset), "Text");
  ASSERT_TRUE(m.QueryInlineFormat(r, kivHtml::heifBold, any, all));
  EXPECT_TRUE(any && all);
  kivHtml::THtmlEditorCharacterStyle style;
  // Only the defined flag and the colour are set. A style with nothing defined is refused, as the
  // case "empty character style" shows.
  style.FontColorDefined = true;
  style.FontColorCss = "#ff0000";
  ASSERT_TRUE(m.SetCharacterStyle(r, style, r));
  EXPECT_TRUE(m.EditingHtml().contains("#ff0000"));
  EXPECT_TRUE(InvariantHolds(m));

  // Paragraph commands map the range's own text positions.
  const THtmlTextSourceRange ende = RangeOf(m, "ende");
  // Expect is a piece of markup that must be present after Run.
  struct TPara {
    const char *Name;
    std::function<bool(THtmlTextSourceRange &)> Run;
    const char *Expect;
  };
  // The formats pile up on the same paragraph. Each lambda looks "ende" up again, so none relies
  // on a node id from before the previous command. The heading comes last because the style query
  // after the loop expects it.
  const TPara paras[] = {
      {"alignment", [&](auto &o) { return m.SetParagraphAlignment(RangeOf(m, "ende"), kivHtml::hepaCenter, o); }, "center"},
      {"line height", [&](auto &o) { return m.SetParagraphLineHeight(RangeOf(m, "ende"), 1.5f, o); }, "line-height"},
      {"spacing", [&](auto &o) { return m.SetParagraphSpacing(RangeOf(m, "ende"), 1.25f, 6, 12, o); }, "margin"},
      {"layout", [&](auto &o) { return m.SetParagraphLayout(RangeOf(m, "ende"), TKivEditorParagraphLayout::Comfortable(), o); }, "1.5"},
      {"adjust line height", [&](auto &o) { return m.AdjustParagraphLineHeight(RangeOf(m, "ende"), 0.25f, o); }, "line-height"},
      {"indent", [&](auto &o) { return m.AdjustParagraphIndent(RangeOf(m, "ende"), 40, o); }, "40"},
      {"heading", [&](auto &o) { return m.SetParagraphStyle(RangeOf(m, "ende"), kivHtml::hepsHeading2, o); }, "<h2"},
  };
  for (const TPara &p : paras) {
    SCOPED_TRACE(p.Name);
    THtmlTextSourceRange out;
    ASSERT_TRUE(p.Run(out));
    // The whole text must still sit in one node and the offsets must equal those taken before the
    // loop, even when the paragraph's tag changes to h2.
    EXPECT_EQ(m.FindNodeById(out.StartNodeId)->Text, "ende");
    EXPECT_EQ(out.StartTextOffset, ende.StartTextOffset);
    EXPECT_EQ(out.EndTextOffset, ende.EndTextOffset);
    EXPECT_TRUE(m.EditingHtml().contains(p.Expect)) << m.EditingHtml().toStdString();
    EXPECT_TRUE(InvariantHolds(m));
  }
  kivHtml::THtmlEditorParagraphStyle ps;
  ASSERT_TRUE(m.QueryParagraphStyle(RangeOf(m, "ende"), ps));
  EXPECT_EQ(ps, kivHtml::hepsHeading2);

  // An image selected: alignment goes through the image's paragraph and keeps the image range.
  THtmlTextSourceRange img;
  ASSERT_TRUE(m.SetParagraphAlignment(ImageRange(m), kivHtml::hepaRight, img));
  EXPECT_EQ(img, ImageRange(m));

  // Lists.
  kivHtml::THtmlEditorListKind kind;
  ASSERT_TRUE(m.QueryListKind(RangeOf(m, "eins"), kind));
  EXPECT_EQ(kind, kivHtml::helkNumbered);
  // These start values are the opposite of what is expected, so the checks show that the query
  // wrote all three.
  int start = 0;
  bool isExplicit = false, reversed = true;
  ASSERT_TRUE(m.QueryOrderedListStart(RangeOf(m, "eins"), start, isExplicit, reversed));
  EXPECT_EQ(start, 3);
  EXPECT_TRUE(isExplicit);
  EXPECT_FALSE(reversed);
  EXPECT_FALSE(m.QueryOrderedListStart(RangeOf(m, "Vorher"), start, isExplicit, reversed));
  // A failed query resets the start to 1 and does not leave the 3 from the successful call before
  // it.
  EXPECT_EQ(start, 1);
  // The range lies in the second item, but the number set is that of the whole list, so it appears
  // as the list's start attribute.
  ASSERT_TRUE(m.SetOrderedListStart(RangeOf(m, "zwei"), 7, r));
  EXPECT_TRUE(m.EditingHtml().contains("start=\"7\""));
  ASSERT_TRUE(m.SetListStyle(RangeOf(m, "eins"), kivHtml::helsUpperRoman, r));
  kivHtml::THtmlEditorListStyle ls;
  ASSERT_TRUE(m.QueryListStyle(RangeOf(m, "eins"), ls));
  EXPECT_EQ(ls, kivHtml::helsUpperRoman);
  ASSERT_TRUE(m.ToggleList(RangeOf(m, "Vorher"), kivHtml::helkBullet, r));
  // The loaded document has only a numbered list, so a ul can only come from this toggle.
  EXPECT_TRUE(m.EditingHtml().contains("<ul")) << m.EditingHtml().toStdString();
  EXPECT_EQ(m.FindNodeById(r.StartNodeId)->Text.mid(r.StartTextOffset, 6), "Vorher");
  EXPECT_TRUE(InvariantHolds(m));
}

// Needs no model: it pins the defaults and presets that callers start from when they change single
// fields.
TEST(RichEditObjects, ValueTypes)
{
  const TKivEditorObjectLayout d = TKivEditorObjectLayout::CreateDefault(keokTable);
  EXPECT_EQ(d.Kind, keokTable);
  EXPECT_EQ(d.Anchor, keoaInline);
  EXPECT_EQ(d.Wrap, ketwInline);
  EXPECT_EQ(d.Width, 0);
  EXPECT_TRUE(IsLowerGuid(d.ObjectId));
  // Each call makes its own id, so two default layouts never stand for the same object.
  EXPECT_NE(d.ObjectId, TKivEditorObjectLayout::CreateDefault(keokTable).ObjectId);
  struct TPreset {
    TKivEditorParagraphLayout Layout;
    float LineHeight, After;
  };
  // The presets differ only in line height and in the space after the paragraph; the space before
  // and the indents are expected to add up to 0.
  for (const TPreset &p : {TPreset{TKivEditorParagraphLayout::Compact(), 1.0f, 0},
                           TPreset{TKivEditorParagraphLayout::Normal(), 1.25f, 4},
                           TPreset{TKivEditorParagraphLayout::Comfortable(), 1.5f, 8}}) {
    EXPECT_FLOAT_EQ(p.Layout.LineHeight, p.LineHeight);
    EXPECT_FLOAT_EQ(p.Layout.SpaceAfter, p.After);
    EXPECT_FLOAT_EQ(p.Layout.SpaceBefore + p.Layout.LeftIndent + p.Layout.RightIndent + p.Layout.FirstLineIndent, 0);
  }
}
