// Road test of the form filler on a form written by reportlab (text, multiline, comb, password,
// check box, radio group, combo and list box) that pikepdf gave NeedAppearances, XFA, field actions
// and a field whose kids name itself: filled by name, flattened, converted to PDF/A-2B, and each
// result checked with qpdf, pdftotext and our validator.
#include "PdfATestUtil.h"

#include "pdf/write/kivPdf.Forms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

QString FormsPeerRun(const QString &AProgram, const QStringList &AArgs, int &AExit)
{
  QProcess p;
  p.start(AProgram, AArgs);
  p.waitForFinished(120000);
  AExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// qpdf reports the self-referencing field as a warning; syntax and streams must be clean.
void FormsPeerCheck(const QString &AFile)
{
  int rc = -1;
  const QString out = FormsPeerRun("qpdf", {"--check", AFile}, rc);
  EXPECT_TRUE(rc == 0 || rc == 3) << out.toStdString();
  EXPECT_TRUE(out.contains("No syntax or stream encoding errors found")) << out.toStdString();
}

// The npm tree of scripts/install-deps: $KIV_NODE_DIR, this build tree's, or the checkout's build/.
QString FormsPeerNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/node_modules/pdfjs-dist/package.json"))
      return dir;
  return {};
}

// Our reading of every terminal field next to pdf.js's getFieldObjects(): the same names, and per
// name the same value on every widget pdf.js lists (check boxes and radios by their /V name).
// pdf.js also lists fields without a widget of their own (a radio group's parent, a field whose
// kids name itself) with an empty type; those are no terminal fields and are left out.
void FormsPeerExpectPdfJsAgrees(const QString &AFile, const char *AStep)
{
  int rc = -1;
  const QString json = FormsPeerRun("node", {KIV_PDFJS_FIELDS_SCRIPT, FormsPeerNodeDir(), AFile}, rc);
  const QJsonObject js = QJsonDocument::fromJson(json.toUtf8()).object();
  ASSERT_FALSE(js.isEmpty()) << AStep << ": pdf.js gave no answer";
  auto doc = TpdfDocument::LoadFromFile(AFile);
  QStringList ours;
  for (const TpdfField &f : PdfReadFormFields(doc.get())) {
    ours << f.FullName;
    const QJsonArray widgets = js[f.FullName].toArray();
    ASSERT_FALSE(widgets.isEmpty()) << AStep << ": pdf.js lacks " << f.FullName.toStdString();
    for (const auto &w : widgets) {
      if (w.toObject()["type"].toString().isEmpty())
        continue;
      const QString theirs = w.toObject()["value"].toString();
      EXPECT_EQ(theirs, f.Value) << AStep << ": " << f.FullName.toStdString() << " ("
                                 << w.toObject()["type"].toString().toStdString() << ")";
    }
  }
  QStringList theirs;
  for (auto it = js.begin(); it != js.end(); ++it)
    for (const auto &w : it.value().toArray())
      if (!w.toObject()["type"].toString().isEmpty() && !theirs.contains(it.key()))
        theirs << it.key();
  theirs.sort();
  ours.sort();
  EXPECT_EQ(theirs, ours) << AStep;
}

} // namespace

// pdf.js reads the same field values as we do, before filling and after SetText and SetChecked.
TEST(PdfFormsPeers, PdfJsFieldObjectsAgreeBeforeAndAfterFilling)
{
  const QString script = (QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/../forms_reportlab.py"));
  if (QStandardPaths::findExecutable("node").isEmpty() || FormsPeerNodeDir().isEmpty()) {
    ADD_FAILURE() << "pdf.js missing: run scripts/install-deps";
    return;
  }
  QTemporaryDir dir;
  const QString fixture = dir.filePath("form.pdf");
  int rc = -1;
  FormsPeerRun("/usr/bin/python3", {script, fixture}, rc);
  if (rc != 0 || !QFile::exists(fixture))
    GTEST_SKIP() << "reportlab/pikepdf fehlen (scripts/install-deps)";
  FormsPeerExpectPdfJsAgrees(fixture, "before");

  auto doc = TpdfDocument::LoadFromFile(fixture);
  {
    TpdfFormFiller filler(doc.get(), nullptr);
    filler.SetText("Name", QString::fromUtf8("Jörg Weiß"));
    filler.SetText("Notiz", "Zeile eins\nZeile zwei");
    filler.SetChecked("Agb", true);
    filler.Finish();
  }
  const QString filled = dir.filePath("filled.pdf");
  doc->SaveToFile(filled);
  FormsPeerExpectPdfJsAgrees(filled, "after");
  auto reread = TpdfDocument::LoadFromFile(filled);
  QStringList values;
  for (const TpdfField &f : PdfReadFormFields(reread.get()))
    if (f.FullName == "Name" || f.FullName == "Agb")
      values << f.Value;
  EXPECT_EQ(values, (QStringList{QString::fromUtf8("Jörg Weiß"), "Yes"}));
}

TEST(PdfFormsPeers, ReportlabFormFilledFlattenedAndConverted)
{
  const QString script = (QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/../forms_reportlab.py"));
  for (const char *tool : {"qpdf", "pdftotext"})
    if (QStandardPaths::findExecutable(tool).isEmpty())
      GTEST_SKIP() << tool << " fehlt";
  QTemporaryDir dir;
  const QString fixture = dir.filePath("form.pdf");
  int rc = -1;
  FormsPeerRun("/usr/bin/python3", {script, fixture}, rc);
  if (rc != 0 || !QFile::exists(fixture))
    GTEST_SKIP() << "reportlab/pikepdf fehlen (scripts/install-deps)";

  auto doc = TpdfDocument::LoadFromFile(fixture);
  QStringList names;
  for (const TpdfField &f : PdfReadFormFields(doc.get()))
    names << f.FullName;
  EXPECT_EQ(names, (QStringList{"Name", "Notiz", "Plz", "Kennwort", "Agb", "Versand", "Land", "Farbe"}));
  {
    TpdfFormFiller filler(doc.get(), nullptr);
    filler.SetText("name", QString::fromUtf8("Jörg Weiß"));
    filler.SetText("Notiz", "Bitte an der Rampe abgeben.");
    filler.SetText("Plz", "123456");
    filler.SetText("Kennwort", "geheim");
    filler.SetChecked("Agb", true);
    filler.SetRadio("Versand", "Abholung");
    filler.SetChoice("Land", "Frankreich");
    filler.Finish();
  }
  const QString filled = dir.filePath("filled.pdf");
  doc->SaveToFile(filled);
  FormsPeerCheck(filled);
  const QString json = FormsPeerRun("qpdf", {"--json", "--json-key=acroform", filled}, rc);
  EXPECT_TRUE(json.contains("\"value\": \"u:12345\"")) << "Plz";
  EXPECT_TRUE(json.contains("\"appearancestate\": \"/Abholung\""));
  EXPECT_TRUE(json.contains("\"value\": \"u:Frankreich\""));
  const QString text = FormsPeerRun("pdftotext", {"-layout", filled, "-"}, rc);
  for (const QString &v : {QString::fromUtf8("Jörg Weiß"), QString("Bitte an der Rampe"), QString("Frankreich"),
                           QString("******")})
    EXPECT_TRUE(text.contains(v)) << v.toStdString() << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("geheim"));

  auto again = TpdfDocument::LoadFromFile(filled);
  {
    TpdfFormFiller flat(again.get(), nullptr);
    flat.Flatten();
    flat.Finish();
  }
  const QString flattened = dir.filePath("flattened.pdf");
  again->SaveToFile(flattened);
  FormsPeerCheck(flattened);
  EXPECT_TRUE(FormsPeerRun("pdftotext", {"-layout", flattened, "-"}, rc).contains(QString::fromUtf8("Jörg Weiß")));

  // The filled form itself (form kept) and the flattened one, each to PDF/A-2B.
  for (const QString &source : {filled, flattened}) {
    auto pdfa = TpdfDocument::LoadFromFile(source);
    const QStringList notes = PdfAConvertDocument(pdfa.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B')));
    const QString out = source.chopped(4) + "-2b.pdf";
    pdfa->SaveToFile(out);
    FormsPeerCheck(out);
    auto reread = TpdfDocument::LoadFromFile(out);
    const auto issues = ValidatePdfA(reread.get(), 2);
    EXPECT_TRUE(issues.empty()) << source.toStdString() << ": " << RuleIds(issues).join(", ").toStdString() << "\n"
                                << notes.join("\n").toStdString();
    EXPECT_TRUE(FormsPeerRun("pdftotext", {"-layout", out, "-"}, rc).contains("Frankreich"));
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
      QDir().mkpath(KIV_PDF_ARTEFACTS_DIR);
      FormsPeerRun("pdftoppm", {"-png", "-r", "60", "-singlefile", out,
                                (QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/reportlab_")) + QFileInfo(source).baseName() + "_2b"},
                   rc);
    }
  }
}
