// The editor control driven by keys, mouse and wheel, and what it paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "common/kivTestPrint.h"

using namespace kivCodingEditor;

namespace {

// Drives a shown editor widget with simulated keys, clicks and wheel turns, then compares its
// text, caret, status line, gutter callbacks and painted pixels with fixed expectations. The
// fixture builds a new window for each of its tests and gives the editor the focus before the test
// body starts. Events pass through the widget into its document, so the checks read either the
// editor itself or the object behind Document(). The last test needs no window, but it sets a hook
// shared by the whole process and must put it back.
struct TEditorFixture : ::testing::Test {
  // Held by value: it is the Qt parent of both widgets and its layout, so the raw pointers below
  // need no delete.
  QWidget Window;
  TkivCodingEditor *Editor = nullptr;
  // Gives Tab another widget to move to; with the editor alone, the focus checks would prove
  // little.
  QLineEdit *Other = nullptr;

  void SetUp() override
  {
    auto *layout = new QVBoxLayout(&Window);
    Editor = new TkivCodingEditor(&Window);
    Other = new QLineEdit(&Window);
    layout->addWidget(Editor);
    layout->addWidget(Other);
    Window.resize(600, 400);
    Window.show();
    // A failure here makes googletest skip the test body, so no test runs against a window that
    // never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Editor->setFocus();
    QApplication::setActiveWindow(&Window);
  }
};

TEST_F(TEditorFixture, KeysEditTabIndentsAndKeepsTheFocus)
{
  Editor->SetText("begin");
  QTest::keyClick(Editor, Qt::Key_End);
  QTest::keyClick(Editor, Qt::Key_Return);
  QTest::keyClicks(Editor, "x;");
  // Return after "begin" has already put in the two blanks before "x;".
  EXPECT_EQ(Editor->Text(), "begin\r\n  x;");
  QTest::keyClick(Editor, Qt::Key_Tab);
  EXPECT_EQ(Editor->Text(), "begin\r\n  x;  ");
  EXPECT_TRUE(Editor->hasFocus());
  // Shift+Tab takes the blanks from the start of the line, not those before the caret, so the two
  // trailing ones stay.
  QTest::keyClick(Editor, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(Editor->Text(), "begin\r\nx;  ");
  EXPECT_TRUE(Editor->hasFocus());
  EXPECT_EQ(Editor->StatusText(), "Zeile 2, Spalte 5");

  QTest::keyClick(Editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Editor->Text(), "begin\r\n  x;  ");
  QTest::keyClick(Editor, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Editor->Text(), "begin\r\nx;  ");

  // Read-only: typing changes nothing, undo and redo still act.
  Editor->SetReadOnly(true);
  QTest::keyClicks(Editor, "abc");
  QTest::keyClick(Editor, Qt::Key_Backspace);
  QTest::keyClick(Editor, Qt::Key_Return);
  EXPECT_EQ(Editor->Text(), "begin\r\nx;  ");
  // The first undo takes back the Shift+Tab step, which shows that the ignored keys recorded no
  // steps of their own.
  QTest::keyClick(Editor, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Editor->Text(), "begin\r\n  x;  ");
  QTest::keyClick(Editor, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Editor->Text(), "begin\r\nx;  ");
}

TEST_F(TEditorFixture, ClipboardRoundTrip)
{
  Editor->SetText("alpha beta");
  // A word step also passes the blank after the word, so the selection is "alpha " and ends before
  // "beta".
  QTest::keyClick(Editor, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(Editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha ");
  EXPECT_EQ(Editor->Text(), "beta");
  // The cut leaves the caret at column 0; without End the paste would just restore "alpha beta".
  QTest::keyClick(Editor, Qt::Key_End);
  QTest::keyClick(Editor, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Editor->Text(), "betaalpha ");
  QGuiApplication::clipboard()->setText("x\ny");
  QTest::keyClick(Editor, Qt::Key_V, Qt::ControlModifier);
  // The clipboard's bare line feed becomes a line break of the document, which Text() writes as CR
  // LF.
  EXPECT_EQ(Editor->Text(), "betaalpha x\r\ny");
  QTest::keyClick(Editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Editor, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "betaalpha x\r\ny");
}

TEST_F(TEditorFixture, MouseGutterWheelAndRoutines)
{
  QStringList lines;
  for (int i = 0; i < 100; ++i)
    lines << QStringLiteral("x%1;").arg(i);
  Editor->SetText(lines.join("\n"));
  // Starts at a value that is no line number, so a callback that never ran cannot pass.
  int clicked = -2;
  Editor->OnGutterClick = [&](TkivCodingEditor *, int ALine) { clicked = ALine; };
  const qreal lh = Editor->LineHeight();
  // The x of 10 lies in the gutter; 2.5 line heights down is the middle of the third row, index 2.
  QTest::mouseClick(Editor, Qt::LeftButton, {}, QPoint(10, int(lh * 2.5)));
  EXPECT_EQ(clicked, 2);
  EXPECT_EQ(Editor->Document()->Caret().Line, 0); // a gutter click does not move the caret

  // An angle delta of -120 is one wheel notch downwards, which scrolls three lines.
  QWheelEvent down(QPointF(100, 50), Editor->mapToGlobal(QPointF(100, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Editor, &down);
  EXPECT_EQ(Editor->TopLine(), 3);
  EXPECT_EQ(Editor->VerticalBar()->value(), 3);
  for (int i = 0; i < 50; ++i) {
    QWheelEvent far(QPointF(100, 50), Editor->mapToGlobal(QPointF(100, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Editor, &far);
  }
  EXPECT_EQ(Editor->TopLine(), 99);
  QTest::mouseClick(Editor, Qt::LeftButton, {}, QPoint(10, int(lh * 40.5)));
  EXPECT_EQ(clicked, 139); // beyond the last line, not clamped

  // A click in the text puts the caret on the nearest column.
  Editor->SetText("abcdef");
  const qreal cw = Editor->CharWidth();
  QTest::mouseClick(Editor, Qt::LeftButton, {}, QPoint(int(Editor->TextLeft() + cw * 3.2), int(lh / 2)));
  EXPECT_EQ(Editor->Document()->Caret(), TkivCodePos::Make(0, 3));
  QTest::mouseDClick(Editor, Qt::LeftButton, {}, QPoint(int(Editor->TextLeft() + cw * 1.2), int(lh / 2)));
  EXPECT_EQ(Editor->Document()->SelText(), "abcdef");

  Editor->SetText("");
  int changes = 0;
  Editor->OnChange = [&](TkivCodingEditor *) { ++changes; };
  // True means the routine was created; false further down means it was found and only the caret
  // moved.
  EXPECT_TRUE(Editor->EnsureRoutine("OnSave", "Sender: TObject"));
  EXPECT_EQ(Editor->Document()->Lines(), QStringList({"procedure OnSave(Sender: TObject);", "begin", "  ", "end;"}));
  EXPECT_EQ(Editor->Document()->Caret(), TkivCodePos::Make(2, 2));
  EXPECT_TRUE(Editor->Document()->Modified());
  EXPECT_GE(changes, 1);
  // Moves the caret away, so that its return to the body can only come from the second call.
  Editor->GoToLine(0, 0);
  EXPECT_FALSE(Editor->EnsureRoutine("OnSave", "Sender: TObject"));
  EXPECT_EQ(Editor->Document()->Caret(), TkivCodePos::Make(2, 2));
  EXPECT_EQ(Editor->Document()->Count(), 4);
  EXPECT_TRUE(Editor->EnsureRoutine("OnLoad", ""));
  EXPECT_EQ(Editor->Document()->GetLine(4), "");
  EXPECT_EQ(Editor->Document()->GetLine(5), "procedure OnLoad();");
  EXPECT_EQ(Editor->RoutineNames(), QStringList({"OnSave", "OnLoad"}));

  Editor->MarkError(0, "kaputt");
  EXPECT_EQ(Editor->ErrorLine(), -1);
  EXPECT_EQ(Editor->StatusText(), "Zeile 8, Spalte 3  -  kaputt");
}

// Counts exact matches with the alpha byte masked off. AArea must lie inside the image; QRect's
// bottom() and right() are inclusive, hence the <= in both loops.
int CountColour(const QImage &AImage, const QRect &AArea, QRgb AColour)
{
  int n = 0;
  for (int y = AArea.top(); y <= AArea.bottom(); ++y)
    for (int x = AArea.left(); x <= AArea.right(); ++x)
      if ((AImage.pixel(x, y) & 0xFFFFFF) == (AColour & 0xFFFFFF))
        ++n;
  return n;
}

TEST_F(TEditorFixture, PaintsKeywordsBoldInTheirColourAndTheErrorBand)
{
  Editor->SetText("begin\r\nx := 1;\r\nend;");
  // MarkError counts lines from one and ToggleBreakpoint from zero: this marks "x := 1;", the next
  // call marks "begin".
  Editor->MarkError(2, "Fehler");
  Editor->ToggleBreakpoint(0);
  EXPECT_EQ(Editor->BreakpointLines(), QList<int>{0});
  const QImage img = Editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TkivCodePalette pal = Editor->Theme()->Palette();
  const int lh = int(Editor->LineHeight());
  const int left = int(Editor->TextLeft());
  const QRect line0(left, 0, int(Editor->CharWidth() * 5), lh);
  // One pixel is left off at the top and bottom to keep the neighbouring rows out of the count.
  const QRect line1(left, lh + 1, int(Editor->CharWidth() * 7), lh - 2);
  EXPECT_GT(CountColour(img, line0, pal.Keyword), 10);
  EXPECT_GT(CountColour(img, line1, pal.ErrorLine), 50);
  EXPECT_GT(CountColour(img, QRect(5, 4, 8, 8), pal.Str), 20); // breakpoint dot
  // Three lines of text end at lh * 3, so this strip shows bare gutter; it has 150 pixels in all.
  EXPECT_GT(CountColour(img, QRect(0, lh * 3, 30, 5), pal.Gutter), 100);

  // Bold: the keyword's strokes are wider than the same word painted as plain text.
  Editor->SetHostNames({});
  // Without keywords "begin" is painted as plain text, so each picture is counted in its own
  // colour for the same word.
  Editor->Language()->SetKeywords({});
  const QImage plain = Editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(CountColour(img, line0, pal.Keyword), CountColour(plain, line0, pal.Text));

  Editor->SetShowGutter(false);
  EXPECT_EQ(Editor->TextLeft(), 4);
  const QImage noGutter = Editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(CountColour(noGutter, QRect(0, lh * 3, 30, 5), pal.Gutter), 0);
}

TEST_F(TEditorFixture, BreakpointsAndTheErrorLineStayWhereTheyWere)
{
  Editor->SetText("a\nb\nc");
  Editor->MarkError(3, "x");
  Editor->ToggleBreakpoint(2);
  Editor->GoToLine(0, 0);
  // The new empty line pushes "c" to index 3, while both marks stay on index 2, which is now "b".
  QTest::keyClick(Editor, Qt::Key_Return);
  EXPECT_EQ(Editor->ErrorLine(), 2);
  EXPECT_EQ(Editor->BreakpointLines(), QList<int>{2});
  Editor->ToggleBreakpoint(2);
  EXPECT_TRUE(Editor->BreakpointLines().isEmpty());
  Editor->SetText("z");
  EXPECT_EQ(Editor->ErrorLine(), -1);
}

TEST(CodeEditorText, TheHookTranslatesTheStatusText)
{
  TkivCodingEditor editor;
  // The hook gets the pattern before the numbers are filled in, so a translation has to keep both
  // %d places.
  CodeEditorUebersetzer = [](const QString &AText) {
    return AText == "Zeile %d, Spalte %d" ? QStringLiteral("Line %d, column %d") : AText;
  };
  EXPECT_EQ(editor.StatusText(), "Line 1, column 1");
  // The hook outlives this editor; left set, it would change the status texts that other tests in
  // the process expect.
  CodeEditorUebersetzer = nullptr;
  EXPECT_EQ(editor.StatusText(), "Zeile 1, Spalte 1");
}

} // namespace
