// Newsletter goldens: a dozen templates compiled at test time by real mail builders (mjml; inky
// with the Foundation for Emails styles inlined by juice; plain HTML with its style sheet
// inlined by juice) and laid out through GetCachedHtmlLayout at 800 px. The compact dump of
// every block (and of every cell's content form), with nested markup laid out again below its
// block, must equal the golden file beside the template. The goldens were checked by hand against the layout rules once; a difference is
// written to the test artefacts as "<name>.actual" to be reviewed, never copied blindly.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

QString GoldenNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"mjml", "inky", "juice", "foundation-emails", "cheerio"});
}

QString GoldenReadFile(const QString &APath)
{
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(f.readAll());
}

QString GoldenKind(THtmlLayoutBlockKind AKind)
{
  switch (AKind) {
    case THtmlLayoutBlockKind::mlbParagraph: return QStringLiteral("P");
    case THtmlLayoutBlockKind::mlbHeading: return QStringLiteral("H");
    case THtmlLayoutBlockKind::mlbQuote: return QStringLiteral("Q");
    case THtmlLayoutBlockKind::mlbPreformatted: return QStringLiteral("PRE");
    case THtmlLayoutBlockKind::mlbListItem: return QStringLiteral("LI");
    case THtmlLayoutBlockKind::mlbTableRow: return QStringLiteral("TR");
    case THtmlLayoutBlockKind::mlbImage: return QStringLiteral("IMG");
    case THtmlLayoutBlockKind::mlbRule: return QStringLiteral("HR");
    case THtmlLayoutBlockKind::mlbButton: return QStringLiteral("BTN");
    case THtmlLayoutBlockKind::mlbContainer: return QStringLiteral("BOX");
  }
  return QStringLiteral("?");
}

// Text with its whitespace collapsed, cut at 48 characters.
QString GoldenText(const QString &AText)
{
  QString t = AText.simplified();
  t.replace(QChar(0x2028), QLatin1Char(' '));
  t.replace(QChar(0x2029), QLatin1Char(' '));
  t = t.simplified();
  return t.size() > 48 ? t.left(48) + QStringLiteral("...") : t;
}

QString GoldenNumber(float AValue) { return QString::number(std::lround(std::isfinite(AValue) ? AValue : 0.0f)); }

QString GoldenRuns(const THtmlLayoutRuns &ARuns)
{
  QString text;
  int images = 0;
  for (const THtmlLayoutRun &r : ARuns) {
    if (r.Kind == THtmlLayoutRunKind::mlrImage)
      ++images;
    else
      text += r.Text;
  }
  QString out = QLatin1Char('"') + GoldenText(text) + QLatin1Char('"');
  if (images > 0)
    out += QStringLiteral("+%1img").arg(images);
  return out;
}

// The cell's content form: runs, markup, image, or none.
QString GoldenCell(const THtmlLayoutCell &C)
{
  QString out = QStringLiteral("c%1").arg(C.ColumnIndex);
  if (C.ColSpan > 1)
    out += QStringLiteral("x%1").arg(C.ColSpan);
  if (C.RowSpan > 1)
    out += QStringLiteral("r%1").arg(C.RowSpan);
  if (C.IsSpanContinuation)
    return out + QStringLiteral(" cont");
  if (!C.ContentHtml.trimmed().isEmpty())
    out += QStringLiteral(" html");
  else if (!C.Runs.isEmpty())
    out += QStringLiteral(" runs ") + GoldenRuns(C.Runs);
  else if (!C.Text.trimmed().isEmpty())
    out += QStringLiteral(" text \"") + GoldenText(C.Text) + QLatin1Char('"');
  else if (!C.ImageUrl.isEmpty())
    out += QStringLiteral(" img ") + QFileInfo(C.ImageUrl).fileName();
  else
    out += QStringLiteral(" empty");
  if (C.HasInlineChrome)
    out += QStringLiteral(" chrome");
  return out;
}

// Nested markup (a container's, a cell's content markup) is laid out again as its own document,
// as the viewer does, and dumped below its block (a cell's below the cell), indented; at most
// four levels deep.
constexpr int KGoldenMaxNesting = 4;

void GoldenDumpInto(QStringList &ALines, const THtmlLayoutBlocks &ABlocks, float AWidth, int ALevel);

// The nested texts being dumped, outermost first: a nested layout that gives the same text again
// is not followed (the viewer's nested builds stop there too) and shows as "(re-entered)".
QStringList &GoldenNestedStack()
{
  static QStringList stack;
  return stack;
}

void GoldenNested(QStringList &ALines, const QString &AHtml, float AWidth, int ALevel)
{
  if (ALevel >= KGoldenMaxNesting || AHtml.trimmed().isEmpty())
    return;
  // Nested markup reaches its own layout inside a wrapper that carries the inherited text style.
  const QString text = QStringLiteral("<div data-htmlviewer-inherit=\"1\">") + AHtml.trimmed() + QStringLiteral("</div>");
  if (GoldenNestedStack().contains(text)) {
    ALines << QString(2 * (ALevel + 1), QLatin1Char(' ')) + QStringLiteral("(re-entered)");
    return;
  }
  GoldenNestedStack() << text;
  GoldenDumpInto(ALines, GetCachedHtmlLayout(text, QString(), AWidth, 800), AWidth, ALevel + 1);
  GoldenNestedStack().removeLast();
}

void GoldenDumpInto(QStringList &ALines, const THtmlLayoutBlocks &ABlocks, float AWidth, int ALevel)
{
  const QString indent(2 * ALevel, QLatin1Char(' '));
  for (const THtmlLayoutBlock &b : ABlocks) {
    QString line = indent + GoldenKind(b.Kind);
    if (b.Kind == THtmlLayoutBlockKind::mlbHeading)
      line += QString::number(b.Level);
    if (b.SectionKind != THtmlLayoutSectionKind::mlsNone)
      line += QStringLiteral(" sec%1").arg(int(b.SectionKind));
    if (b.WidthPx > 0)
      line += QStringLiteral(" w") + GoldenNumber(b.WidthPx);
    if (b.MaxWidthPx > 0)
      line += QStringLiteral(" max") + GoldenNumber(b.MaxWidthPx);
    if (b.MarginLeftAuto && b.MarginRightAuto)
      line += QStringLiteral(" centred");
    float inner = AWidth;
    if (b.WidthPx > 0 && b.WidthPx < inner)
      inner = b.WidthPx;
    if (b.MaxWidthPx > 0 && b.MaxWidthPx < inner)
      inner = b.MaxWidthPx;
    switch (b.Kind) {
      case THtmlLayoutBlockKind::mlbImage:
      case THtmlLayoutBlockKind::mlbButton:
        line += QStringLiteral(" \"%1\" %2").arg(GoldenText(b.MetaText), QFileInfo(b.MetaUrl).fileName());
        ALines << line;
        break;
      case THtmlLayoutBlockKind::mlbContainer:
        if (!b.NestedHtml.isEmpty())
          line += QStringLiteral(" nested");
        ALines << line;
        GoldenNested(ALines, b.NestedHtml, inner, ALevel);
        break;
      case THtmlLayoutBlockKind::mlbTableRow: {
        line += QStringLiteral(" cols%1").arg(b.TableColumnCount);
        ALines << line;
        const float cellWidth = inner / float(std::max(1, int(b.TableColumnCount)));
        for (const THtmlLayoutCell &c : b.CellItems) {
          ALines << indent + QStringLiteral("  [") + GoldenCell(c) + QLatin1Char(']');
          if (!c.IsSpanContinuation)
            GoldenNested(ALines, c.ContentHtml, cellWidth * float(std::max(1, int(c.ColSpan))), ALevel + 1);
        }
        break;
      }
      default:
        line += QLatin1Char(' ') + GoldenRuns(b.Runs);
        ALines << line;
        break;
    }
  }
}

QString GoldenDump(const THtmlLayoutBlocks &ABlocks, float AWidth)
{
  QStringList lines;
  GoldenDumpInto(lines, ABlocks, AWidth, 0);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

TEST(LayoutNewsletterGoldensPeer, TemplatesMatchTheirGoldens)
{
  const QString nodeDir = GoldenNodeDir();
  if (nodeDir.isEmpty())
    GTEST_SKIP() << "mjml, inky or juice missing (scripts/install-deps installs them)";
  const QDir dir(QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/fixtures/newsletters"));
  const QStringList sources =
      dir.entryList({QStringLiteral("*.mjml"), QStringLiteral("*.inky"), QStringLiteral("*.html")}, QDir::Files, QDir::Name);
  ASSERT_EQ(sources.size(), 12);
  QByteArray in;
  for (const QString &name : sources) {
    const QFileInfo info(dir.filePath(name));
    const QString kind = info.suffix() == QLatin1String("html") ? QStringLiteral("juice") : info.suffix();
    QJsonObject o{{"kind", kind}, {"source", GoldenReadFile(info.filePath())}};
    if (kind == QLatin1String("juice"))
      o.insert("css", GoldenReadFile(dir.filePath(info.completeBaseName() + QStringLiteral(".css"))));
    in += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  const QList<QByteArray> lines = kivLayoutTest::LayoutPeerRunNode(
      QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/newsletter_builders.mjs"), nodeDir, QString(), "", in);
  ASSERT_EQ(lines.size(), sources.size());
  const QString artefacts = QString::fromUtf8(KIV_HTML_LAYOUT_ARTEFACTS_DIR);
  QDir().mkpath(artefacts);
  for (qsizetype i = 0; i < sources.size(); ++i) {
    const QString html = QJsonDocument::fromJson("[" + lines[i] + "]").array().at(0).toString();
    ASSERT_FALSE(html.isEmpty()) << sources[i].toStdString();
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 800, 800);
    const QString dump = GoldenDump(blocks, 800);
    const QString base = QFileInfo(sources[i]).completeBaseName();
    const QString golden = GoldenReadFile(dir.filePath(base + QStringLiteral(".golden")));
    if (dump != golden) {
      QFile out(artefacts + QLatin1Char('/') + base + QStringLiteral(".actual"));
      if (out.open(QIODevice::WriteOnly))
        out.write(dump.toUtf8());
      ADD_FAILURE() << sources[i].toStdString() << " differs from its golden; the dump is in " << out.fileName().toStdString()
                    << "\n" << dump.toStdString();
    }
  }
}
