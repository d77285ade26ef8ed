// Typed text that meets a character of several code points, and typed text in transformed
// paragraphs. The model: the caret never ends inside a cluster (typed text can join the text after
// it into one) and the spliced editing HTML stays the document's serialisation. The surface: the
// view patches the range the model edited, and shows typed text through the paragraph's
// text-transform as a full load shows it.
#include "surface_test_util.h"

using namespace kivSurfaceTest;
using kivRichEditor::TKivHtmlDocumentModel;

namespace {

class TSurfaceTypedText : public TSurfaceFixture {};

const QString KFamily = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString KGrin = QString::fromUtf16(u"\U0001F600");
const QString KRiD = QString::fromUtf16(u"\U0001F1E9"), KRiE = QString::fromUtf16(u"\U0001F1EA");

// The keystrokes in order (one string each, as an input method commits them), each through the
// model's typing road; the invariant is checked after every one.
THtmlTextSourceRange TypeKeys(TKivHtmlDocumentModel &AModel, THtmlTextSourceRange ACaret, const QStringList &AKeys)
{
  for (const QString &key : AKeys) {
    THtmlTextSourceRange next;
    const QString prepared = AModel.PrepareTextReplacement(ACaret, key);
    EXPECT_TRUE(AModel.ReplaceTextInputRange(ACaret, prepared, kivHtml::THtmlEditorCharacterStyle(), next));
    EXPECT_TRUE(kivRichEditTest::InvariantHolds(AModel)) << "after " << key.toStdString();
    ACaret = next;
  }
  return ACaret;
}

} // namespace

TEST(RichEditTypedClusters, CaretEndsOnAClusterBoundaryAndTheSpliceHolds)
{
  struct TCase {
    const char *Name;
    QString Html;
    QString Needle;
    int Offset;  // from the needle's start
    QStringList Keys;
    QString Text;  // the node's text afterwards
    int Caret;
  };
  const TCase cases[] = {
      {"a combining mark typed after its letter joins it", "<p>e</p>", "e", 1, {"\u0301", "x"}, "e\u0301x", 3},
      {"a letter typed after a joined emoji", "<p>a" + KFamily + "</p>", "a", 9, {"x", "y"}, "a" + KFamily + "xy", 11},
      {"a joiner typed between two emoji: the caret passes the new emoji", "<p>" + KGrin + KGrin + "</p>", KGrin, 2,
       {KGrin, "\u200D", "x"}, KGrin + KGrin + "\u200D" + KGrin + "x", 8},
      {"an indicator typed before a lone one makes a flag: the caret passes it", "<p>x" + KRiE + "</p>", "x", 1,
       {"y", KRiD, "z"}, "xy" + KRiD + KRiE + "z", 7},
      {"a caret between two indicators types before the flag", "<p>a" + KRiD + KRiE + "b</p>", "a", 3, {"X", "Y"},
       "aXY" + KRiD + KRiE + "b", 3},
      {"a caret between letter and mark types before the letter", "<p>ae\u0301b</p>", "a", 2, {"X"},
       "aXe\u0301b", 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Html);
    const THtmlTextSourceRange at = kivRichEditTest::CaretAt(m, c.Needle, c.Offset);
    ASSERT_NE(at.StartNodeId, 0u);
    const THtmlTextSourceRange caret = TypeKeys(m, at, c.Keys);
    const kivHtml::THtmlNode *n = m.FindNodeById(caret.StartNodeId);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Text, c.Text);
    EXPECT_EQ(caret.StartTextOffset, c.Caret);
    EXPECT_EQ(caret.EndTextOffset, c.Caret);
  }
}

// A range given inside a cluster: the model widens it, and the view must patch the widened range,
// not the one given (else it shows other text than the model holds, with no full load to mend it).
TEST_F(TSurfaceTypedText, ViewPatchesTheRangeTheModelEdited)
{
  struct TCase {
    const char *Name;
    int Start, End;  // in "Aa" + e with U+0301 + "b" + the flag DE + "c Ende"
    const char *Text;
    QString Expected;
  };
  const QString flag = KRiD + KRiE;
  const TCase cases[] = {
      {"caret between letter and mark", 3, 3, "X", "AaXe\u0301b" + flag + "c Ende"},
      {"selection ending inside the flag", 1, 7, "Y", "AYc Ende"},
      {"selection starting inside the mark's cluster", 3, 5, "Z", "AaZ" + flag + "c Ende"},
      {"caret between the two indicators", 7, 7, "W", "Aae\u0301bW" + flag + "c Ende"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface("<html><body><p>Aae\u0301b" + flag + "c Ende</p><p>Zweite Zeile</p></body></html>");
    const THtmlTextSourceRange at = CaretAt(*surface, QStringLiteral("Aa"));
    ASSERT_NE(at.StartNodeId, 0u);
    bool accepted = false;
    surface->DoTextEdit({at.StartNodeId, c.Start, at.StartNodeId, c.End}, QString::fromUtf8(c.Text), accepted);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(kivRichEditTest::TextNode(*surface->DocumentModel(), QStringLiteral("Ende"))->Text, c.Expected);
    bool patched = false;
    for (const TKivSurfaceViewTrace &t : surface->LastViewTrace())
      patched |= t.Step == TKivSurfaceViewStep::TextReplacement && t.Applied;
    EXPECT_TRUE(patched) << "the view loaded in full: nothing of the patch is checked";
    EXPECT_TRUE(SaveSurfacePicture(*surface, QStringLiteral("typed-cluster-%1").arg(&c - cases)));
    EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(surface->DocumentModel()->EditingHtml(),
                                                                     surface->ViewHoldsLiveNodeIds()),
              QStringList());
  }
}

// Typing into paragraphs with text-transform: the patched view shows the letters as a full load
// of the same HTML does (upper case, lower case, capitals at word starts), key by key.
TEST_F(TSurfaceTypedText, TypedTextTakesTheParagraphsTextTransform)
{
  struct TCase {
    const char *Name;
    const char *Html;
    const char *Needle;
    int Offset;
    const char *Typed;
    const char *Shown;  // the paragraph as the view shows it afterwards
  };
  const TCase cases[] = {
      {"uppercase, text already in capitals", "<p style=\"text-transform:uppercase\">ABC</p>", "ABC", 3, "def gh",
       "ABCDEF GH"},
      {"uppercase, text in small letters", "<p style=\"text-transform:uppercase\">abc</p>", "abc", 1, "xy",
       "AXYBC"},
      {"lowercase", "<p style=\"text-transform:lowercase\">Abc</p>", "Abc", 3, "DeF", "abcdef"},
      {"capitalize, new words", "<p style=\"text-transform:capitalize\">Hallo</p>", "Hallo", 5, " welt und mehr",
       "Hallo Welt Und Mehr"},
      {"capitalize, typing at a word start", "<p style=\"text-transform:capitalize\">Hallo welt</p>", "welt", 0, "x",
       "Hallo Xwelt"},
      {"capitalize, typing inside a word", "<p style=\"text-transform:capitalize\">Hallo welt</p>", "welt", 2, "xy",
       "Hallo Wexylt"},
      {"uppercase, typing inside a word", "<p style=\"text-transform:uppercase\">hallo welt</p>", "welt", 2, "x",
       "HALLO WEXLT"},
      {"uppercase on a span", "<p>eins <span style=\"text-transform:uppercase\">zwei</span> drei</p>", "zwei", 4,
       "abc", "eins ZWEIABC drei"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(QStringLiteral("<html><body>%1<p>Zweite Zeile</p></body></html>").arg(c.Html));
    ASSERT_TRUE(surface->SetSelectionSourceRange(CaretAt(*surface, QString::fromUtf8(c.Needle), c.Offset)));
    int patched = 0, keys = 0;
    for (QChar ch : QString::fromUtf8(c.Typed)) {
      ASSERT_TRUE(TypeKey(*surface, ch == u' ' ? Qt::Key_Space : Qt::Key_A, ch.unicode()));
      ++keys;
      for (const TKivSurfaceViewTrace &t : surface->LastViewTrace())
        patched += t.Step == TKivSurfaceViewStep::TextReplacement && t.Applied;
      EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(surface->DocumentModel()->EditingHtml(),
                                                                       surface->ViewHoldsLiveNodeIds()),
                QStringList())
          << "after " << keys << " keys";
    }
    EXPECT_GT(patched, 0) << "every key loaded in full: nothing of the patch is checked";
    EXPECT_TRUE(SaveSurfacePicture(*surface, QStringLiteral("typed-transform-%1").arg(&c - cases)));
    QString shown = surface->Viewport()->DocumentText();
    shown.replace(QChar(0xA0), u' ');
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.Shown))) << shown.toStdString();
  }
}
