// Median time of one typed character in the middle of a 10,000-line script, including the change
// notification and a repaint of a 1920 x 1080 editor into an image. Run with
// QT_QPA_PLATFORM=offscreen; compare the two benchmarks' times for the ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCursor>

#include "dock/codeeditor/kivCodingEditor.Control.h"

using namespace kivCodingEditor;

namespace {

// Compares a keystroke in the custom editor with one in a QPlainTextEdit that has a highlighter
// attached. Both benchmarks load the same script from LongScript, place the cursor near the middle
// and prepare an image of the editor's size before the loop, so only inserting the character and
// rendering are timed. Rendering into the image paints at once, without waiting for an event loop.
// THighlighter uses the custom editor's own tokenizer and theme colours, so both sides follow the
// same language rules.
QString LongScript()
{
  QStringList source;
  QDir dir(QString::fromUtf8(KIV_BENCH_SCRIPT_DIR));
  for (const QString &name : dir.entryList({"*.pas"}, QDir::Files)) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly))
      source += QString::fromUtf8(f.readAll()).split(u'\n');
  }
  if (source.isEmpty())
    source << "begin" << "  x := 1; // nothing found" << "end.";
  QStringList lines;
  // Whole copies are appended until there are enough lines, then the surplus is cut: the
  // three-line fallback grows to 10,002 lines and is trimmed to 10,000.
  while (lines.size() < 10000)
    lines += source;
  return lines.mid(0, 10000).join(u'\n');
}

class THighlighter : public QSyntaxHighlighter {
public:
  explicit THighlighter(QTextDocument *ADoc) : QSyntaxHighlighter(ADoc) {}

protected:
  void highlightBlock(const QString &AText) override
  {
    // Qt reports -1 for the block before the first one; the clamp turns that into state 0.
    auto state = static_cast<TkivCodeLineState>(std::max(0, previousBlockState()));
    for (const TkivCodeToken &t : TokenizeLine(AText, FLanguage, state)) {
      QTextCharFormat f;
      f.setForeground(QColor::fromRgba(FTheme.TokenColor(t.Kind)));
      if (t.Kind == TkivCodeTokenKind::ctkKeyword)
        f.setFontWeight(QFont::Bold);
      // Token starts count from 1 and setFormat counts from 0, so a token with Start 1 is
      // formatted from position 0.
      setFormat(t.Start - 1, t.Length, f);
    }
    // The stored state is what the next block reads as its previous state; Qt goes on to that
    // block when the value changes, which carries constructs over several lines.
    setCurrentBlockState(static_cast<int>(state));
  }

private:
  TkivCodeLanguage FLanguage;
  TkivCodeTheme FTheme;
};

void BM_CodingEditorKeystroke(benchmark::State &AState)
{
  TkivCodingEditor editor;
  editor.resize(1920, 1080);
  editor.SetText(LongScript());
  editor.GoToLine(5000, 4);
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  int changes = 0;
  editor.OnChange = [&](TkivCodingEditor *) { ++changes; };
  for (auto _ : AState) {
    editor.Document()->InsertChar(u'x');
    editor.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  // Without a notification the measured work would lack a part it is meant to include, so the
  // result is marked as an error.
  if (changes == 0)
    AState.SkipWithError("no change notification");
}

void BM_PlainTextEditKeystroke(benchmark::State &AState)
{
  QPlainTextEdit edit;
  edit.resize(1920, 1080);
  edit.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edit.setPlainText(LongScript());
  THighlighter highlighter(edit.document());
  // Block numbers count from 0, so this is the 5001st line.
  QTextCursor cursor(edit.document()->findBlockByNumber(5000));
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
  edit.setTextCursor(cursor);
  edit.centerCursor();
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : AState) {
    edit.insertPlainText(QStringLiteral("x"));
    edit.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

} // namespace

BENCHMARK(BM_CodingEditorKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTextEditKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
  // Must exist before any widget is created, and it removes Qt's own options from argc and argv
  // before the benchmark library parses the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
