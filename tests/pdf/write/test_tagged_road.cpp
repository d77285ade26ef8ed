// The tagged-PDF road: a three-page report drawn with the canvas (title, headings, justified
// paragraphs, a table, a figure with alternate text, page numbers as artifacts), its structure
// tree saved, and the file judged by poppler (pdfinfo -struct-text, pdftotext, pdffonts, pdftoppm),
// qpdf (--check, --json) and pdf.js; then loaded, edited, saved and judged again.
#include "StructTestUtil.h"
#include "common/kivTestPrint.h"
#include "core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Canvas.h"
#include "pdf/write/kivPdf.Images.h"
#include "pdf/write/kivPdf.StructTree.h"
#include "pdf/write/kivPdf.Writer.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace DocTest;
using namespace StructTest;

namespace {

const QString kRoadRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const QString kRoadBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

const QString kRoadPara1 =
    "Dieser Bericht fasst das Geschäftsjahr zusammen. Umsatz und Ergebnis stiegen gegenüber dem Vorjahr, "
    "die Zahl der Kunden wuchs in allen Regionen.";
const QString kRoadPara2 =
    "Der Bericht umfasst die Gesellschaft und ihre Töchter. Beträge stehen in Euro, gerundet auf volle Tausend.";
const QString kRoadPara3 = "Die Tabelle zeigt die Quartale im Vergleich.";
const QString kRoadPara4 = "Das Bild zeigt den Verlauf als Farbfläche.";
const QString kRoadAlt = "Verlauf von Rot nach Blau";

TpdfImage RoadImage()
{
  TpdfImage img;
  img.Width = 64, img.Height = 32, img.Components = 3;
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x)
      img.Data += char(255 - x * 4), img.Data += char(y * 8), img.Data += char(x * 4);
  return img;
}

// The report; the expected tree in pre-order is returned through AExpected as (type, text).
QByteArray BuildRoadDocument(std::vector<std::pair<QString, QString>> *AExpected = nullptr)
{
  TpdfDocument doc;
  TpdfWriterFonts fonts;
  TpdfWriterFont *regular = fonts.FromFile(kRoadRegular, 0);
  TpdfWriterFont *bold = fonts.FromFile(kRoadBold, 0);
  for (int i = 0; i < 3; ++i)
    doc.InsertPage(i, TpdfRect{0, 0, 595, 842});
  TpdfStructTree tree(&doc);
  tree.RoleMap()["Titel"] = "H1";
  TpdfStructElement *document = tree.Root()->AddElement("Document");
  document->SetLang("de-DE");
  std::vector<std::pair<QString, QString>> expected{{"Document", {}}};

  auto block = [&](TpdfCanvas &c, TpdfStructElement *AParent, const QString &AType, TpdfWriterFont *AFont, double ASize,
                   const QString &AText, double &Y, TpdfTextAlign AAlign = TpdfTextAlign::taLeft) {
    TpdfStructElement *e = AParent->AddElement(AType);
    expected.emplace_back(AType, AText);
    c.SetFont(AFont, ASize);
    c.BeginTag(e);
    Y -= c.TextBox(TpdfRect{72, 72, 523, Y}, AText, AAlign, 1.3) + ASize * 0.6;
    c.EndTag();
    return e;
  };
  auto footer = [&](TpdfCanvas &c, int APage) {
    c.BeginArtifact("Pagination");
    c.SetFont(regular, 9);
    c.SetFillColor(0.4, 0.4, 0.4);
    const QString t = QString("Seite %1 von 3").arg(APage);
    c.Text(523 - c.TextWidth(t), 40, t);
    c.SetStrokeColor(0.6, 0.6, 0.6);
    c.SetLineWidth(0.5);
    c.Line(72, 55, 523, 55);
    c.EndArtifact();
    c.SetFillColor(0, 0, 0);
  };

  { // Page 1: title, H1, paragraphs, H2
    TpdfCanvas c(&fonts, doc.GetPage(0));
    double y = 770;
    block(c, document, "Titel", bold, 24, "Jahresbericht 2026", y);
    block(c, document, "H1", bold, 16, "1 Einleitung", y);
    block(c, document, "P", regular, 11, kRoadPara1, y, TpdfTextAlign::taJustify);
    block(c, document, "H2", bold, 13, "1.1 Umfang", y);
    block(c, document, "P", regular, 11, kRoadPara2, y, TpdfTextAlign::taJustify);
    footer(c, 1);
    c.Finish();
  }
  { // Page 2: a table
    TpdfCanvas c(&fonts, doc.GetPage(1));
    double y = 770;
    block(c, document, "H1", bold, 16, "2 Zahlen", y);
    block(c, document, "P", regular, 11, kRoadPara3, y);
    TpdfStructElement *table = document->AddElement("Table");
    expected.emplace_back("Table", QString());
    const QStringList cells = {"Quartal", "Umsatz", "Ergebnis", "Q1", "120", "14", "Q2", "135", "17"};
    const double top = y, rowH = 22, colW = 150;
    for (int r = 0; r < 3; ++r) {
      TpdfStructElement *tr = table->AddElement("TR");
      expected.emplace_back("TR", QString());
      for (int col = 0; col < 3; ++col) {
        const QString type = r == 0 ? "TH" : "TD";
        TpdfStructElement *cell = tr->AddElement(type);
        expected.emplace_back(type, cells[r * 3 + col]);
        c.SetFont(r == 0 ? bold : regular, 11);
        c.BeginTag(cell);
        c.Text(72 + col * colW + 6, top - (r + 1) * rowH + 7, cells[r * 3 + col]);
        c.EndTag();
      }
    }
    c.BeginArtifact("Layout");
    c.SetStrokeColor(0, 0, 0);
    c.SetLineWidth(0.8);
    for (int r = 0; r <= 3; ++r)
      c.Line(72, top - r * rowH, 72 + 3 * colW, top - r * rowH);
    for (int col = 0; col <= 3; ++col)
      c.Line(72 + col * colW, top, 72 + col * colW, top - 3 * rowH);
    c.EndArtifact();
    table->SetAttribute("Table", "Summary", TpdfString::CreateText("Quartalszahlen"));
    table->SetId("tab-1");
    footer(c, 2);
    c.Finish();
  }
  { // Page 3: a figure with alternate text
    TpdfCanvas c(&fonts, doc.GetPage(2));
    double y = 770;
    block(c, document, "H1", bold, 16, "3 Bild", y);
    block(c, document, "P", regular, 11, kRoadPara4, y);
    TpdfStructElement *fig = document->AddElement("Figure");
    fig->SetAlt(kRoadAlt);
    fig->SetId("fig-1");
    expected.emplace_back("Figure", QString());
    c.BeginTag(fig);
    c.Image(RoadImage(), TpdfRect{72, y - 160, 392, y});
    c.SetStrokeColor(0, 0, 0.6);
    c.Ellipse(TpdfRect{300, y - 150, 380, y - 90}, false, true);
    c.EndTag();
    fig->SetAttribute("Layout", "BBox", TpdfRect{72, y - 160, 392, y}.ToArray());
    footer(c, 3);
    c.Finish();
  }
  fonts.Finish();
  tree.Save();
  if (AExpected)
    *AExpected = expected;
  return doc.SaveToBytes();
}

QString RoadArtefact(const QString &AName)
{
  QDir().mkpath(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR));
  return (QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/")) + AName;
}

struct TStructLine {
  int Indent = 0;
  QString Type;
  QString Text;
};

// pdfinfo -struct-text: one line per element ("Type" with attributes), its text on indented lines
// in quotes below it.
std::vector<TStructLine> PopplerStruct(const QString &APath)
{
  const TToolResult r = RunTool("pdfinfo", {"-struct-text", APath});
  std::vector<TStructLine> out;
  for (const QString &raw : QString::fromUtf8(r.Out).split('\n')) {
    if (raw.trimmed().isEmpty())
      continue;
    const int indent = int(raw.size() - QString(raw).remove(QRegularExpression("^ +")).size());
    const QString line = raw.trimmed();
    if (line.startsWith('/'))
      continue; // an attribute of the element above
    if (line.startsWith('"')) {
      if (!out.empty())
        out.back().Text += line.mid(1, line.size() - 2);
    } else {
      QString type = line.section(' ', 0, 0);
      if (type.endsWith(':'))
        type.chop(1);
      out.push_back({indent, type, {}});
    }
  }
  return out;
}

// The npm tree of scripts/install-deps: $KIV_NODE_DIR, this build tree's, or the checkout's build/.
QString RoadNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/node_modules/pdfjs-dist/package.json"))
      return dir;
  return {};
}

QJsonObject PdfJs(const QString &APath)
{
  const TToolResult r = RunTool("node", {KIV_PDFJS_SCRIPT, RoadNodeDir(), APath});
  return QJsonDocument::fromJson(r.Out).object();
}

bool HavePdfJs() { return HaveTool("node") && !RoadNodeDir().isEmpty(); }

// pdf.js tree (roles and nesting) flattened in pre-order as "depth:role".
void FlattenJs(const QJsonObject &ANode, int ADepth, QStringList &AOut)
{
  for (const auto &kid : ANode["kids"].toArray()) {
    AOut << QString("%1:%2").arg(ADepth).arg(kid.toObject()["role"].toString());
    FlattenJs(kid.toObject(), ADepth + 1, AOut);
  }
}

// Every content kid's MCID maps, through its page's key in the ParentTree, to the element that holds it.
void ExpectParentTreeMatches(TpdfDocument *ADoc)
{
  TpdfStructTree tree(ADoc);
  int checked = 0;
  for (TpdfStructElement *e : tree.AllElements())
    for (int i = 0; i < e->KidCount(); ++i) {
      TpdfStructKid *k = e->Kids(i);
      if (k->Kind() != TpdfStructKidKind::skContent)
        continue;
      const int64_t key = ADoc->GetPage(k->PageIndex())->Dict()->IntValue("StructParents", -1);
      const std::vector<int> arr = ParentArray(ADoc, key);
      ASSERT_LT(size_t(k->Mcid()), arr.size()) << e->StructType().toStdString();
      EXPECT_EQ(arr[size_t(k->Mcid())], e->ObjNum()) << e->StructType().toStdString() << " mcid " << k->Mcid();
      ++checked;
    }
  EXPECT_GT(checked, 15);
}

// pdf.js gives each page the part of the tree with content there, and the text of each MCID.
void ExpectPdfJsAgrees(const QString &APath, TpdfStructTree &ATree, int APages, int AMcidsWithText)
{
  if (!HavePdfJs()) {
    ADD_FAILURE() << "pdf.js missing: run scripts/install-deps";
    return;
  }
  const QJsonArray pages = PdfJs(APath)["pages"].toArray();
  ASSERT_EQ(pages.size(), APages) << "pdf.js gave no answer";
  const auto all = ATree.AllElements();
  for (int p = 0; p < APages; ++p) {
    QStringList jsTree, ours;
    FlattenJs(pages[p].toObject()["tree"].toObject(), 0, jsTree);
    for (TpdfStructElement *e : all) {
      const std::vector<int32_t> on = e->Pages();
      if (std::find(on.begin(), on.end(), p) != on.end())
        ours << QString("%1:%2").arg(e->Depth() - 1).arg(e->StandardType());
    }
    EXPECT_EQ(jsTree, ours) << "page " << p;
  }
  static const QRegularExpression space("\\s+");
  int compared = 0;
  for (int p = 0; p < APages; ++p) {
    const QJsonObject texts = pages[p].toObject()["texts"].toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
      EXPECT_EQ(it.value().toString().remove(space), ATree.ContentText(p, it.key().toInt(), 0).remove(space))
          << "page " << p << " mcid " << it.key().toStdString();
      ++compared;
    }
  }
  EXPECT_EQ(compared, AMcidsWithText); // every MCID with text (a figure has none)
}

// poppler prints the text of elements with content of their own, and joins wrapped lines without
// a space: the texts are compared without white space (words inside a line are checked apart).
void ExpectSameText(const QString &APoppler, TpdfStructTree &ATree, TpdfStructElement *AElement, size_t AIndex)
{
  bool ownContent = false;
  for (int k = 0; k < AElement->KidCount(); ++k)
    ownContent = ownContent || AElement->Kids(k)->Kind() == TpdfStructKidKind::skContent;
  static const QRegularExpression space("\\s+");
  const QString ours = ownContent ? ATree.ElementText(AElement) : QString();
  EXPECT_EQ(QString(APoppler).remove(space), QString(ours).remove(space)) << AIndex;
}

} // namespace

TEST(PdfTaggedRoadPeers, ThreePageReportAsThePeersSeeIt)
{
  if (!HaveTool("pdfinfo") || !HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("pdffonts") || !HaveTool("pdftoppm"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  std::vector<std::pair<QString, QString>> expected;
  const QByteArray bytes = BuildRoadDocument(&expected);
  const QString path = RoadArtefact("tagged-road.pdf");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray report;
  EXPECT_TRUE(QpdfCheck(bytes, &report)) << report.constData();

  // Our own reading of the saved file.
  auto doc = TpdfDocument::LoadFromBytes(bytes);
  TpdfStructTree tree(doc.get());
  const auto all = tree.AllElements();
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->StructType(), expected[i].first) << i;
    if (!expected[i].second.isEmpty()) {
      EXPECT_EQ(tree.ElementText(all[i]), expected[i].second) << i;
    }
  }
  EXPECT_EQ(all[1]->StandardType(), "H1"); // "Titel" through the role map
  EXPECT_TRUE(tree.Warnings().isEmpty()) << tree.Warnings().join('\n').toStdString();
  ExpectParentTreeMatches(doc.get());
  // Hit testing: the middle of each cell's and of the figure's bounds finds that element.
  for (TpdfStructElement *e : all) {
    if (e->StructType() != "TD" && e->StructType() != "TH" && e->StructType() != "Figure")
      continue;
    const int page = e->Pages().at(0);
    const TpdfRect r = tree.ElementBounds(e, page);
    ASSERT_FALSE(r.IsEmpty()) << e->StructType().toStdString();
    EXPECT_EQ(tree.ElementAt(page, TpdfPoint{(r.Left + r.Right) / 2, (r.Bottom + r.Top) / 2}), e);
  }

  // poppler: the same types in the same order with the same texts.
  const std::vector<TStructLine> pop = PopplerStruct(path);
  ASSERT_EQ(pop.size(), all.size()) << RunTool("pdfinfo", {"-struct-text", path}).Out.constData();
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(pop[i].Type, all[i]->StandardType()) << i; // poppler shows the role-mapped type
    ExpectSameText(pop[i].Text, tree, all[i], i);
  }
  EXPECT_TRUE(pop[3].Text.startsWith("Dieser Bericht fasst das")) << pop[3].Text.toStdString(); // justified line
  const QString text = QString::fromUtf8(RunTool("pdftotext", {"-enc", "UTF-8", path, "-"}).Out);
  for (const QString &s : {QString("Jahresbericht 2026"), QString("1.1 Umfang"), QString("Geschäftsjahr"),
                           QString("Quartal"), QString("Seite 3 von 3"), QString("Farbfläche.")})
    EXPECT_TRUE(text.contains(s)) << s.toStdString();
  const QString fontList = QString::fromUtf8(RunTool("pdffonts", {path}).Out);
  EXPECT_EQ(fontList.count("CID TrueType"), 2) << fontList.toStdString();
  EXPECT_TRUE(fontList.contains("DejaVuSans-Bold")) << fontList.toStdString();
  EXPECT_EQ(fontList.count(QRegularExpression("yes +yes +yes")), 2) << fontList.toStdString();

  // qpdf's JSON: the ParentTree holds one array per page under the pages' keys.
  const TToolResult js = RunTool("qpdf", {"--json=2", "--json-key=qpdf", path});
  const QJsonObject objects = QJsonDocument::fromJson(js.Out).object()["qpdf"].toArray()[1].toObject();
  QJsonObject rootDict, treeDict;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject v = it.value().toObject()["value"].toObject();
    if (v["/Type"].toString() == "/StructTreeRoot")
      rootDict = v;
  }
  ASSERT_FALSE(rootDict.isEmpty());
  EXPECT_EQ(rootDict["/ParentTreeNextKey"].toInt(), 3);
  EXPECT_EQ(rootDict["/RoleMap"].toObject()["/Titel"].toString(), "/H1");
  const QJsonArray idNames = rootDict["/IDTree"].toObject()["/Names"].toArray();
  ASSERT_EQ(idNames.size(), 4);
  EXPECT_EQ(idNames[0].toString(), "u:fig-1");
  EXPECT_EQ(idNames[2].toString(), "u:tab-1");
  EXPECT_EQ(objects["obj:" + idNames[1].toString()].toObject()["value"].toObject()["/S"].toString(), "/Figure");
  const QString ptRef = rootDict["/ParentTree"].toString();
  treeDict = objects["obj:" + ptRef].toObject()["value"].toObject();
  const QJsonArray nums = treeDict["/Nums"].toArray();
  ASSERT_EQ(nums.size(), 6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(nums[2 * i].toInt(), i);
    const QJsonArray arr = objects["obj:" + nums[2 * i + 1].toString()].toObject()["value"].toArray();
    EXPECT_GE(arr.size(), 1);
  }

  // pdf.js: the same roles and nesting, and the same text for every MCID.
  ExpectPdfJsAgrees(path, tree, 3, 18);
  const QJsonArray pjPages = PdfJs(path)["pages"].toArray();
  if (pjPages.size() == 3) {
    EXPECT_TRUE(QJsonDocument(pjPages.at(2).toObject()["tree"].toObject()).toJson().contains(kRoadAlt.toUtf8()));
  }

  // Pictures for the eye.
  const TToolResult render = RunTool("pdftoppm", {"-r", "60", "-png", path, RoadArtefact("tagged-road")});
  EXPECT_EQ(render.ExitCode, 0) << render.Err.constData();
  EXPECT_TRUE(QFile::exists(RoadArtefact("tagged-road-1.png")));
  EXPECT_TRUE(QFile::exists(RoadArtefact("tagged-road-3.png")));
}

// The canvas and the structure tree write what level A asks of a tagged file: marked content, a
// structure tree, standard types (through the role map) and valid language tags. The validator's
// structure rows (127 to 130) find nothing in the road document, in part 2 and part 3; a copy
// without its structure tree root shows that the rows do fire.
TEST(PdfTaggedRoadPeers, LevelAFindsNothingInTheStructureRows)
{
  const QByteArray bytes = BuildRoadDocument();
  const auto structureFindings = [](const QByteArray &ABytes, int APart) {
    auto doc = TpdfDocument::LoadFromBytes(ABytes);
    QStringList hits;
    for (const TpdfAIssue &i : ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(APart, u'A')))
      for (int row = 127; row <= 130; ++row)
        if (i.Rule() == PdfARuleCell(row, APart))
          hits << QString::number(row) + ": " + i.Message;
    return hits;
  };
  for (int part : {2, 3}) {
    const QStringList hits = structureFindings(bytes, part);
    EXPECT_TRUE(hits.isEmpty()) << part << ": " << hits.join(u'\n').toStdString();
  }
  QByteArray ohneBaum = bytes;
  const qsizetype at = ohneBaum.indexOf("/StructTreeRoot");
  ASSERT_GE(at, 0);
  ohneBaum.replace(at, 15, "/StructTreeRooX");
  const QStringList hits = structureFindings(ohneBaum, 2);
  EXPECT_TRUE(std::any_of(hits.cbegin(), hits.cend(), [](const QString &h) { return h.startsWith("128:"); }))
      << hits.join(u'\n').toStdString();
}

TEST(PdfTaggedRoadPeers, LoadEditSaveReloadKeepsParentTreeAndPeersInStep)
{
  if (!HaveTool("pdfinfo") || !HaveTool("qpdf"))
    GTEST_SKIP() << "poppler-utils or qpdf missing";
  auto doc = TpdfDocument::LoadFromBytes(BuildRoadDocument());
  {
    TpdfStructTree tree(doc.get());
    TpdfStructElement *document = tree.AllElements()[0];
    std::vector<TpdfStructElement *> top = document->Elements();
    ASSERT_EQ(top.size(), 11u);
    // Figure before the table, the second paragraph removed, the first H2 and its paragraph
    // grouped into a new section, and attributes set on loaded and new elements.
    top[10]->MoveTo(document, top[7]->IndexInParent());
    top[4]->Remove(false);
    TpdfStructElement *sect = document->AddElement("Sect", top[3]->IndexInParent());
    top[3]->MoveTo(sect, -1);
    sect->SetTitle("Umfang");
    sect->SetAttribute("Layout", "SpaceBefore", TpdfNumber::CreateInt(6));
    top[2]->SetAttribute("Layout", "TextAlign", std::make_unique<TpdfName>("Justify"));
    TpdfStructElement *note = document->AddElement("Note");
    note->SetId("note-1");
    note->SetActualText("Anmerkung");
    tree.Save();
  }
  const QByteArray bytes = doc->SaveToBytes();
  QByteArray report;
  EXPECT_TRUE(QpdfCheck(bytes, &report)) << report.constData();
  auto again = TpdfDocument::LoadFromBytes(bytes);
  TpdfStructTree tree(again.get());
  QStringList types;
  for (TpdfStructElement *e : tree.AllElements())
    types << e->StructType();
  EXPECT_EQ(types.mid(0, 9), (QStringList{"Document", "Titel", "H1", "P", "Sect", "H2", "H1", "P", "Figure"}));
  EXPECT_EQ(types.last(), "Note");
  ExpectParentTreeMatches(again.get());
  TpdfStructElement *sect = tree.AllElements()[4];
  EXPECT_EQ(sect->Title(), "Umfang");
  EXPECT_EQ(tree.ElementText(sect), "1.1 Umfang");
  TpdfDict *sd = again->ResolveDict(again->GetObject(sect->ObjNum()));
  EXPECT_EQ(sd->Get("A")->ToPdfString(), "<</O /Layout/SpaceBefore 6>>");
  // The removed paragraph's MCID is no longer claimed by anyone.
  EXPECT_EQ(tree.FindContent(0, 4, 0), nullptr);
  EXPECT_EQ(tree.ElementAt(1, TpdfPoint{80, 600}), nullptr);
  const QString path = WriteTemp("tagged-road-edited.pdf", bytes);
  const std::vector<TStructLine> pop = PopplerStruct(path);
  const auto all = tree.AllElements();
  ASSERT_EQ(pop.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(pop[i].Type, all[i]->StandardType()) << i; // poppler shows the role-mapped type
    ExpectSameText(pop[i].Text, tree, all[i], i);
  }
  ExpectPdfJsAgrees(path, tree, 3, 18); // the removed paragraph's content stays, owned by no element
}
