// The surface's clipboard commands against the application's clipboard (offscreen): copy of a
// range, cut, paste of HTML, of a picture and of plain text, Ctrl+V and Ctrl+Shift+V as real key
// events, the "?" that accompanies a copied picture, object replacement characters, and the scroll
// position kept by a fragment paste.
#include "surface_test_util.h"

#include <QRegularExpression>

using namespace kivSurfaceTest;

namespace {

class TSurfaceClipboard : public TSurfaceFixture {
protected:
  void SetUp() override { QApplication::clipboard()->clear(); }

  static void PutOnClipboard(const QString &AHtml, const QString &AText)
  {
    auto *data = new QMimeData;
    if (!AHtml.isNull())
      data->setHtml(AHtml);
    if (!AText.isNull())
      data->setText(AText);
    QApplication::clipboard()->setMimeData(data);
  }
};

const QString KLetter = QStringLiteral("<html><body><p>Sehr geehrte Frau Weber,</p><p>danke.</p></body></html>");

TEST_F(TSurfaceClipboard, CopyAndCutPutTheRangeOnTheClipboard)
{
  auto s = MakeSurface(KLetter);
  s->SetSelectionSourceRange(RangeOf(*s, QStringLiteral("Frau Weber")));
  EXPECT_TRUE(s->CanCopy());
  EXPECT_TRUE(s->CanCut());
  s->Viewport()->CopySelectionToClipboard();
  const QMimeData *data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("Frau Weber"));
  EXPECT_TRUE(data->html().contains(QStringLiteral("Frau Weber")));
  EXPECT_FALSE(data->html().contains(QStringLiteral("geehrte")));

  ASSERT_TRUE(s->CutToClipboard());
  EXPECT_EQ(BodyText(*s), QStringLiteral("Sehr geehrte ,|danke.|"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Frau Weber"));
  // A collapsed caret has nothing to copy.
  s->SetSelectionSourceRange(CaretAt(*s, QStringLiteral("danke")));
  EXPECT_FALSE(s->CanCopy());
  EXPECT_FALSE(s->CutToClipboard());
}

TEST_F(TSurfaceClipboard, CtrlVPastesHtmlAndCtrlShiftVOnlyItsText)
{
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    auto s = MakeSurface(KLetter);
    s->SetSelectionSourceRange(CaretAt(*s, QStringLiteral("danke")));
    PutOnClipboard(QStringLiteral("<b>Fett</b> gedruckt "), QStringLiteral("Fett gedruckt "));
    ASSERT_TRUE(s->CanPaste());
    int changes = 0;
    s->OnChange = [&](QObject *) { ++changes; };
    QTest::keyClick(s->Viewport(), Qt::Key_V, plain ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(BodyText(*s).contains(QStringLiteral("gedruckt danke.")));
    const bool bold = s->EditedHtml().contains(QRegularExpression(QStringLiteral("<(b|strong)\\b[^>]*>Fett</")));
    EXPECT_EQ(bold, !plain) << s->EditedHtml().toStdString();
    // The caret stays a caret after the pasted text.
    const THtmlTextSourceRange caret = ViewerSelection(*s);
    EXPECT_TRUE(kivRichEditor::IsCaretRange(caret));
    // The viewer shows the model's document: a plain text without line breaks is patched into the
    // shown runs (the viewer's own HTML then lags as for typing), so the picture is compared.
    const QStringList d = s->Viewport()->VerifyIncrementalAgainstFullLoad(s->DocumentModel()->EditingHtml(), false);
    EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
  }
}

TEST_F(TSurfaceClipboard, PlainTextPasteSpecialCases)
{
  auto s = MakeSurface(KLetter);
  s->SetSelectionSourceRange(CaretAt(*s, QStringLiteral("danke")));
  const uint64_t revision = s->DocumentModel()->Revision();
  // The "?" that comes with a copied picture inserts nothing and still counts as done.
  PutOnClipboard(QStringLiteral("<img src=\"x.png\">"), QStringLiteral(" ? "));
  EXPECT_TRUE(s->PastePlainTextFromClipboard());
  EXPECT_EQ(s->DocumentModel()->Revision(), revision);
  // Without HTML beside it a "?" is just text.
  PutOnClipboard(QString(), QStringLiteral("?"));
  EXPECT_TRUE(s->PastePlainTextFromClipboard());
  EXPECT_TRUE(BodyText(*s).contains(QStringLiteral("?danke")));
  // Object replacement characters go; only those: done, nothing inserted.
  PutOnClipboard(QString(), QString::fromUtf16(u"A\uFFFCB"));
  EXPECT_TRUE(s->PastePlainTextFromClipboard());
  EXPECT_TRUE(BodyText(*s).contains(QStringLiteral("?ABdanke")));
  const uint64_t afterText = s->DocumentModel()->Revision();
  PutOnClipboard(QString(), QString::fromUtf16(u"\uFFFC\uFFFC"));
  EXPECT_TRUE(s->PastePlainTextFromClipboard());
  EXPECT_EQ(s->DocumentModel()->Revision(), afterText);
  // An empty clipboard, or a read-only surface, pastes nothing.
  QApplication::clipboard()->clear();
  EXPECT_FALSE(s->PastePlainTextFromClipboard());
  EXPECT_FALSE(s->CanPaste());
  TKivHtmlEditorSurface empty;
  PutOnClipboard(QString(), QStringLiteral("x"));
  EXPECT_FALSE(empty.PastePlainTextFromClipboard());
  EXPECT_FALSE(empty.PasteFromClipboard());
}

TEST_F(TSurfaceClipboard, PastedPictureAndWordFragment)
{
  // A clipboard holding only a picture pastes it as an image.
  auto s = MakeSurface(KLetter);
  s->SetSelectionSourceRange(CaretAt(*s, QStringLiteral("danke")));
  auto *data = new QMimeData;
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(QColor(0, 120, 200));
  data->setImageData(picture);
  QApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(s->PasteFromClipboard());
  EXPECT_TRUE(s->EditedHtml().contains(QRegularExpression(QStringLiteral("<img[^>]+src=\"data:image/png;base64,"))))
      << s->EditedHtml().toStdString();

  // Word's markup: paragraphs of the class MsoNormal lose their margins, the class rule becomes a
  // style, and the fragment lands at the caret.
  auto w = MakeSurface(KLetter);
  w->SetSelectionSourceRange(CaretAt(*w, QStringLiteral("danke")));
  PutOnClipboard(QStringLiteral("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><style>"
                                "p.MsoNormal{color:#1F4E79;font-family:Calibri}</style></head><body>"
                                "<!--StartFragment--><p class=MsoNormal>Angebot <b>Nr. 4711</b><o:p></o:p></p>"
                                "<p class=MsoNormal>G\u00fcltig bis Freitag<o:p></o:p></p><!--EndFragment-->"
                                "</body></html>"),
                 QStringLiteral("Angebot Nr. 4711\r\nG\u00fcltig bis Freitag"));
  ASSERT_TRUE(w->PasteFromClipboard());
  const QString html = w->EditedHtml();
  EXPECT_TRUE(html.contains(QStringLiteral("Nr. 4711")));
  EXPECT_TRUE(html.contains(QStringLiteral("G\u00fcltig bis Freitag")));
  EXPECT_TRUE(html.contains(QStringLiteral("#1F4E79"), Qt::CaseInsensitive)) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("margin-top:0")));
  EXPECT_TRUE(SaveSurfacePicture(*w, QStringLiteral("surface_pasted_word_fragment")));
}

TEST_F(TSurfaceClipboard, FragmentPasteKeepsTheScrollPosition)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 80; ++i)
    html += QStringLiteral("<p>Zeile %1</p>").arg(i);
  html += QStringLiteral("</body></html>");
  auto s = MakeSurface(html, 400, 200);
  s->SetSelectionSourceRange(CaretAt(*s, QStringLiteral("Zeile 40")));
  const float y = s->Viewport()->ContentScrollPosition().Y;
  ASSERT_GT(y, 0);
  ASSERT_TRUE(s->PasteHtmlFragment(QStringLiteral("<i>neu</i>")));
  EXPECT_NEAR(s->Viewport()->ContentScrollPosition().Y, y, 1.0f);
  EXPECT_TRUE(BodyText(*s).contains(QStringLiteral("|neu|Zeile 40|"))) << BodyText(*s).toStdString();
  // A blank fragment or no selection: nothing.
  EXPECT_FALSE(s->PasteHtmlFragment(QStringLiteral("  \n ")));
  s->Viewport()->ClearSelection();
  EXPECT_FALSE(s->PasteHtmlFragment(QStringLiteral("<b>x</b>")));
}

} // namespace

// A whole-document copy parts the cells of a table row by a TAB each and rows by a line, as a
// browser copies a page (blocks or a table ending inside a cell end its line); find keeps its
// search text with a break between cells.
TEST_F(TSurfaceClipboard, SelectAllCopyPartsTableCellsByTabs)
{
  const struct {
    const char *Html;
    const char *Text;
  } cases[] = {
      {"<table><tr><td>Summe netto</td><td>100,00</td></tr><tr><td>MwSt</td><td>19,00</td></tr></table>",
       "Summe netto\t100,00\r\nMwSt\t19,00"},
      {"<p>vor</p><table><tr><td><b>Summe</b> <i>netto</i></td><td>1<span>00</span></td></tr></table><p>nach</p>",
       "vor\r\nSumme netto\t100\r\nnach"},
      {"<table><tr><td><p>eins</p><p>zwei</p></td><td>drei</td></tr></table>", "eins\r\nzwei\r\ndrei"},
      {"<table><tr><td>a<table><tr><td>b</td><td>c</td></tr></table></td><td>d</td></tr><tr><td>e</td><td>f</td></tr>"
       "</table>",
       "a\r\nb\tc\r\nd\r\ne\tf"},
      // The editor gives an empty cell a no-break space for the caret; it is the cell's text.
      {"<table><tr><td>a</td><td></td><td>c</td></tr></table>", "a\t\u00a0\tc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Html);
    auto s = MakeSurface(QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    s->SelectAll();
    QApplication::clipboard()->clear();
    s->Viewport()->CopySelectionToClipboard();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), c.Text);
  }
  auto s = MakeSurface(QString::fromUtf8(cases[0].Html));
  QString search;
  TKivHtmlSearchCharacters chars;
  ASSERT_TRUE(BuildSearchText(s->DocumentModel()->Document(), search, chars));
  EXPECT_EQ(search, QStringLiteral("Summe netto\r\n100,00\r\nMwSt\r\n19,00"));
}
