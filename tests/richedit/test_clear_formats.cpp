// Clearing every character format on a range of generated paragraphs (words inside nested bold,
// italic, underline, strike, coloured spans and font elements, links and subscripts): the cleared
// words end up under their reset span with nothing formatting them above it (a link or a
// subscript may stay), every other word keeps exactly the elements it had, in the same nesting,
// no word is lost or moved, and the model's invariant holds.
#include "richedit_test_util.h"

#include <QStringList>

#include <random>

using namespace kivRichEditTest;
using namespace kivRichEditor;

namespace {

const char *const KClearFormatOpen[] = {"<b>", "<i>", "<u>", "<s>", "<em>", "<strong>",
                                        "<span style=\"color:#0000FF\">", "<font color=\"#00AA00\">",
                                        "<a href=\"https://x.example/\">", "<sub>"};
const char *const KClearFormatClose[] = {"</b>", "</i>", "</u>", "</s>", "</em>", "</strong>",
                                         "</span>", "</font>", "</a>", "</sub>"};

bool IsClearedAway(const THtmlNode *AElement)
{
  static const QStringList formats = {"b", "i", "u", "s", "em", "strong", "span", "font"};
  return formats.contains(AElement->TagName.toLower());
}

// The elements above the word's text node up to its paragraph, innermost first, with their
// attributes.
QStringList ElementsAbove(TKivHtmlDocumentModel &AModel, const QString &AWord)
{
  QStringList out;
  THtmlNode *t = TextNode(AModel, AWord);
  for (THtmlNode *a = t ? t->Parent : nullptr; a && a->TagName.compare(u"p", Qt::CaseInsensitive) != 0; a = a->Parent) {
    QString e = a->TagName;
    for (const auto &attribute : a->Attributes)
      e += u' ' + attribute.Name + u'=' + attribute.Value;
    out << e;
  }
  return out;
}

// A run of words, each inside up to three random elements, some of them sharing an element.
QString ClearFormatRun(std::mt19937 &ARandom, QStringList &AWords, int ADepth)
{
  QString out;
  const int count = 1 + int(ARandom() % 3);
  for (int k = 0; k < count; ++k) {
    if (!out.isEmpty())
      out += u' ';
    if (ADepth < 3 && ARandom() % 3 != 0) {
      const int e = int(ARandom() % std::size(KClearFormatOpen));
      out += QLatin1String(KClearFormatOpen[e]) + ClearFormatRun(ARandom, AWords, ADepth + 1) +
             QLatin1String(KClearFormatClose[e]);
    } else {
      const QString word = QStringLiteral("w%1x").arg(AWords.size() + 10);
      AWords << word;
      out += word;
    }
  }
  return out;
}

} // namespace

TEST(RichEditClearFormats, ClearedWordsLoseTheirFormatsAndTheOthersKeepThemExactly)
{
  kivHtml::THtmlEditorCharacterStyle reset;
  for (auto f : {kivHtml::heifBold, kivHtml::heifItalic, kivHtml::heifUnderline, kivHtml::heifStrikeThrough})
    reset.DefinedFormats |= kivHtml::InlineFormatBit(f);
  reset.FontFamilyDefined = reset.FontSizeDefined = reset.FontColorDefined = reset.BackgroundColorDefined = true;
  reset.FontFamilyCss = reset.FontSizeCss = reset.FontColorCss = QStringLiteral("inherit");
  reset.BackgroundColorCss = QStringLiteral("transparent");

  std::mt19937 random(139);
  int cleared = 0;
  for (int round = 0; round < 300; ++round) {
    QStringList words;
    const QString html = QStringLiteral("<p>") + ClearFormatRun(random, words, 0) + QStringLiteral(" ende</p>");
    SCOPED_TRACE(html.toStdString());
    TKivHtmlDocumentModel m;
    m.LoadHtml(html);
    const int from = int(random() % words.size());
    const int to = from + int(random() % (words.size() - from));
    QList<QStringList> before;
    for (const QString &w : words)
      before << ElementsAbove(m, w);
    const THtmlTextSourceRange first = RangeOf(m, words[from]), last = RangeOf(m, words[to]);
    THtmlTextSourceRange out;
    ASSERT_TRUE(m.SetCharacterStyle({first.StartNodeId, first.StartTextOffset, last.EndNodeId, last.EndTextOffset},
                                    reset, out));
    ASSERT_TRUE(InvariantHolds(m));
    const QString after = m.EditingHtml();
    qsizetype at = 0;
    for (int k = 0; k < words.size(); ++k) {
      // Every word is still there, in its order.
      const qsizetype found = after.indexOf(words[k], at);
      ASSERT_GE(found, 0) << words[k].toStdString() << " in " << after.toStdString();
      at = found;
      const QStringList above = ElementsAbove(m, words[k]);
      if (k < from || k > to) {
        EXPECT_EQ(above, before[k]) << words[k].toStdString() << " in " << after.toStdString();
        continue;
      }
      ++cleared;
      int resets = 0;
      THtmlNode *t = TextNode(m, words[k]);
      for (THtmlNode *a = t->Parent; a && a->TagName.compare(u"p", Qt::CaseInsensitive) != 0; a = a->Parent) {
        if (a->Attr(u"style").contains(QStringLiteral("color:inherit")))
          ++resets;
        else
          EXPECT_FALSE(IsClearedAway(a)) << words[k].toStdString() << " under " << a->TagName.toStdString() << " in "
                                         << after.toStdString();
      }
      EXPECT_EQ(resets, 1) << words[k].toStdString() << " in " << after.toStdString();
    }
    ASSERT_TRUE(m.Undo(out));
    EXPECT_EQ(m.Html(), m.OriginalHtml());
  }
  EXPECT_GT(cleared, 300);  // the rounds did clear words, not only empty ranges
}
