// Road test of the form filler on a form written by reportlab (text, multiline, comb, password,
// check box, radio group, combo and list box) that pikepdf gave NeedAppearances, XFA, field actions
// and a field whose kids name itself: filled by name, flattened, converted to PDF/A-2B, and each
// result checked with qpdf, pdftotext and our validator.
#include "PdfATestUtil.h"

#include "pdf/write/kivPdf.Forms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

TEST(PdfFormsPeers, ReportlabFormFilledFlattenedAndConverted)
{
  const QString script = QStringLiteral(KIV_JPX_TEST_DATA "/../forms_reportlab.py");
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
                                QStringLiteral(KIV_PDF_ARTEFACTS_DIR "/reportlab_") + QFileInfo(source).baseName() + "_2b"},
                   rc);
    }
  }
}
