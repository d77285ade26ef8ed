// PDF/A conversion of AcroForms (NeedAppearances, XFA, field actions, missing appearances drawn by
// the form filler) and of optional content (group and configuration names, display order).
#include "PdfATestUtil.h"

#include "pdf/write/kivPdf.Forms.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Runs the PDF/A conversion on small forms and on optional content, then checks notes and objects
// in the converted document. Most form tests give their widgets the same empty appearance, object
// 31, so a changed /N reference shows that a field was redrawn. FormsConvTestPdf wraps a form and
// its objects into a one-page file, and FormsConvTestApRef reads the appearance back. The last
// test goes through filling, saving, converting, flattening and converting again, with each step
// working on the result of the one before.
QStringList FormsConvTestRun(TpdfDocument *ADoc, int APart, char16_t ALevel)
{
  return PdfAConvertDocument(ADoc, TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, ALevel)));
}

QByteArray FormsConvTestStream(const QByteArray &AData)
{
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << >> /Length " +
         QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// AAcroForm becomes object 10 and AAnnots the page's /Annots, so a widget missing from AAnnots is
// in the field tree but not on the page.
QByteArray FormsConvTestPdf(const QByteArray &AAcroForm, const std::map<int, QByteArray> &AObjects,
                            const QByteArray &AAnnots, const QByteArray &ACatalogExtra = {})
{
  std::map<int, QByteArray> o = PdfATestPages(1);
  o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 10 0 R " + ACatalogExtra + " >>";
  o[4] = "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 5 0 R /Annots [" + AAnnots + "] >>";
  o[10] = AAcroForm;
  // Copied last, so a body numbered 1, 4 or 10 would replace the catalog, the page or the form
  // built above.
  for (const auto &[num, body] : AObjects)
    o[num] = body;
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  return DocTest::BuildPdf(o, opt);
}

// Gives the raw /N entry as text and does not follow it: a reference yields "31 0 R", a state
// dictionary its full text, and a missing /AP or /N an empty string.
QString FormsConvTestApRef(TpdfDocument *ADoc, int ANum)
{
  TpdfDict *ap = ADoc->DictDict(ADoc->ResolveDict(ADoc->GetObject(ANum)), "AP");
  return ap && ap->Get("N") ? ap->Get("N")->ToPdfString() : QString();
}

// The text form of the tests below: a filled name field, a check box and a note field.
QByteArray FormsConvTestForm(const QByteArray &ANeedAppearances)
{
  // The three fields stand for three cases: Name has a normal appearance, Ok has one for each
  // state, and Notiz has an /AP with /D alone, which leaves it without a normal appearance.
  return FormsConvTestPdf("<< /Fields [20 0 R 21 0 R 22 0 R] /DA (/Helv 0 Tf 0 g) /NeedAppearances " +
                              ANeedAppearances + " /XFA [(template) 30 0 R] >>",
                          {{20, "<< /T (Name) /FT /Tx /V (Erika Muster) /Type /Annot /Subtype /Widget /F 4 "
                                "/Rect [50 700 250 720] /AP << /N 31 0 R >> >>"},
                           {21, "<< /T (Ok) /FT /Btn /V /Yes /AS /Yes /Type /Annot /Subtype /Widget /F 4 "
                                "/Rect [50 650 62 662] /AP << /N << /Yes 31 0 R /Off 31 0 R >> >> >>"},
                           {22, "<< /T (Notiz) /FT /Tx /V (Bitte liefern) /Type /Annot /Subtype /Widget /F 4 "
                                "/Rect [50 600 250 620] /AP << /D 31 0 R >> >>"},
                           {30, "<< /Length 0 >>\nstream\n\nendstream"},
                           {31, FormsConvTestStream("")}},
                          "20 0 R 21 0 R 22 0 R");
}

} // namespace

TEST(PdfAForms, NeedAppearancesAndMissingNormalAppearances)
{
  for (const QByteArray need : {QByteArray("true"), QByteArray("false")}) {
    auto doc = Load(FormsConvTestForm(need));
    const QStringList notes = FormsConvTestRun(doc.get(), 2, u'B');
    TpdfDict *form = doc->ResolveDict(doc->Catalog()->Get("AcroForm"));
    // The entry goes in both runs, also where it said false.
    EXPECT_FALSE(form->Has("NeedAppearances"));
    EXPECT_FALSE(form->Has("XFA"));
    EXPECT_TRUE(notes.contains("XFA-Formulardaten entfernt; es gilt das AcroForm.")) << notes.join("\n").toStdString();
    // The filled field is drawn again only when the document relied on the viewer.
    EXPECT_EQ(FormsConvTestApRef(doc.get(), 20) != "31 0 R", need == "true") << need.constData();
    // The check box had its appearances: left alone (state dictionary unchanged).
    TpdfDict *okN = doc->DictDict(doc->DictDict(doc->ResolveDict(doc->GetObject(21)), "AP"), "N");
    ASSERT_TRUE(okN);
    EXPECT_EQ(okN->Get("Yes")->ToPdfString(), "31 0 R");
    // /AP without /N: the note field gets its appearance in either case.
    const QString notiz = FormsConvTestApRef(doc.get(), 22);
    EXPECT_FALSE(notiz.isEmpty());
    EXPECT_NE(notiz, "31 0 R");
    EXPECT_EQ(doc->ResolveDict(doc->GetObject(22))->TextValue("V"), "Bitte liefern");
  }
}

// Two terminal fields under one full name (hostile, but found in the wild): the viewer would draw
// each with its own value, so the conversion must redraw both, not the first one twice.
TEST(PdfAForms, SameNamedFieldsEachGetTheirOwnAppearance)
{
  // The fields share the name, and at first appearance 31; value and rectangle tell them apart.
  // Code that looks a field up by name alone would find the same one both times.
  auto doc = Load(FormsConvTestPdf(
      "<< /Fields [20 0 R 21 0 R] /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>",
      {{20, "<< /T (Name) /FT /Tx /V (Erika) /Type /Annot /Subtype /Widget /F 4 /Rect [50 700 250 720] "
            "/AP << /N 31 0 R >> >>"},
       {21, "<< /T (Name) /FT /Tx /V (Max) /Type /Annot /Subtype /Widget /F 4 /Rect [50 650 250 670] "
            "/AP << /N 31 0 R >> >>"},
       {31, FormsConvTestStream("")}},
      "20 0 R 21 0 R"));
  FormsConvTestRun(doc.get(), 2, u'B');
  const QString first = FormsConvTestApRef(doc.get(), 20);
  const QString second = FormsConvTestApRef(doc.get(), 21);
  EXPECT_NE(first, "31 0 R");
  EXPECT_NE(second, "31 0 R");
  EXPECT_NE(first, second);
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(20))->TextValue("V"), "Erika");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(21))->TextValue("V"), "Max");
}

TEST(PdfAForms, FieldActionsRadioNoteAndSelfReferencingKids)
{
  // Field 40 names itself 10,000 times. A walk that went into each kid again would make 10,000
  // visits on the first level and 100 million on the second, so visited fields have to be skipped.
  QByteArray kids;
  for (int i = 0; i < 10000; ++i)
    kids += "40 0 R ";
  // /Ff 65536 is the push button flag, and 49152 is 32768 (radio) plus 16384 (no toggle to off).
  // The two radio widgets have no /AP and so name no states, which leaves the value Off without a
  // matching option.
  auto doc = Load(FormsConvTestPdf(
      "<< /Fields [20 0 R 25 0 R 40 0 R] >>",
      {{20, "<< /T (Los) /FT /Btn /Ff 65536 /Type /Annot /Subtype /Widget /F 4 /Rect [0 0 40 20] "
            "/A << /S /JavaScript /JS (app.alert(1)) >> /AP << /N 31 0 R >> >>"},
       {25, "<< /T (Wahl) /FT /Btn /Ff 49152 /V /Off /Kids [26 0 R 27 0 R] >>"},
       {26, "<< /Parent 25 0 R /Type /Annot /Subtype /Widget /F 4 /Rect [0 100 12 112] >>"},
       {27, "<< /Parent 25 0 R /Type /Annot /Subtype /Widget /F 4 /Rect [20 100 32 112] >>"},
       {31, FormsConvTestStream("")},
       {40, "<< /T (Schleife) /AA << /K << /S /JavaScript /JS (1) >> >> /Kids [" + kids + "] >>"}},
      "20 0 R 26 0 R 27 0 R"));
  const QStringList notes = FormsConvTestRun(doc.get(), 2, u'B');
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(20))->Has("A"));
  // Removed in the form step without a note; the annotation step no longer sees it.
  EXPECT_FALSE(notes.contains("Aktionen an Formularfeldern entfernt.")) << notes.join("\n").toStdString();
  EXPECT_TRUE(notes.contains("Zusatzaktionen (/AA) entfernt."));
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(40))->Has("AA"));
  EXPECT_TRUE(notes.contains(QString::fromUtf8(
      "Erscheinungsbild für Feld \"Wahl\" nicht erzeugbar: Optionsfeld \"Wahl\" hat keine Option \"Off\".")))
      << notes.join("\n").toStdString();
}

TEST(PdfAForms, OptionalContentNamesAndOrder)
{
  std::map<int, QByteArray> o = PdfATestPages(1);
  // The configurations cover a direct dictionary, a reference, a repeated name and the number 7,
  // which is no dictionary and must be stepped over.
  o[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [60 0 R 61 0 R 62 0 R 63 0 R] "
         "/D << /Order [60 0 R [(Gruppe) 61 0 R]] /AS [<< /Event /View >>] >> "
         "/Configs [<< /Name (Druck) /Order [] >> 64 0 R << /Name (Druck) >> 7] >> >>";
  o[60] = "<< /Type /OCG >>";
  o[61] = "<< /Type /OCG /Name (Eigene) >>";
  o[62] = "<< /Type /OCG >>";
  o[63] = "<< /Type /OCG >>";
  o[64] = "<< /Name (Standard) >>";
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  auto doc = Load(DocTest::BuildPdf(o, opt));
  FormsConvTestRun(doc.get(), 2, u'B');
  TpdfDict *props = doc->DictDict(doc->Catalog(), "OCProperties");
  ASSERT_TRUE(props);
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(60))->TextValue("Name"), "Ebene 1");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(61))->TextValue("Name"), "Eigene");
  // The number is the group's place in /OCGs, not a count of nameless groups: 62 is the second
  // without a name but third in the list.
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(62))->TextValue("Name"), "Ebene 3");
  TpdfDict *d = doc->DictDict(props, "D");
  EXPECT_EQ(d->TextValue("Name"), "Standard");
  EXPECT_FALSE(d->Has("AS"));
  // 62 and 63 were missing from the order; 61 in the nested array counts as listed.
  EXPECT_EQ(doc->DictArray(d, "Order")->ToPdfString(), "[60 0 R [(Gruppe) 61 0 R] 62 0 R 63 0 R]");
  TpdfArray *configs = doc->DictArray(props, "Configs");
  EXPECT_EQ(doc->ResolveDict(configs->GetItem(0))->TextValue("Name"), "Druck");
  EXPECT_EQ(doc->ResolveDict(configs->GetItem(0))->Get("Order")->ToPdfString(), "[60 0 R 61 0 R 62 0 R 63 0 R]");
  // "Standard" is taken by /D: the default name with the first free number, never the own name with one.
  EXPECT_EQ(doc->ResolveDict(configs->GetItem(1))->TextValue("Name"), "Konfiguration 2");
  EXPECT_EQ(doc->ResolveDict(configs->GetItem(2))->TextValue("Name"), "Konfiguration 3");
  // An order that was absent is not added here, while the empty one of the first configuration was
  // filled.
  EXPECT_FALSE(doc->ResolveDict(configs->GetItem(2))->Has("Order"));
}

TEST(PdfAForms, RoadFillFlattenConvertWithPeersAndOneFontObject)
{
  // Step 6 draws both text fields (NeedAppearances); the appearances are rewritten by the page walk
  // and their font is written once by the font step.
  {
    auto unfilled = Load(FormsConvTestForm("true"));
    FormsConvTestRun(unfilled.get(), 2, u'B');
    auto again = SaveAndReload(unfilled.get());
    // One descriptor stands for one written font, so two would mean each field got its own copy.
    // Matching with contains also accepts a subset prefix before the font name.
    int descriptors = 0;
    for (int n = 1; n <= again->MaxObjectNumber(); ++n)
      if (auto *d = PdfAs<TpdfDict>(again->GetObject(n)))
        if (d->NameValue("Type") == "FontDescriptor" && d->NameValue("FontName").contains("Liberation"))
          ++descriptors;
    EXPECT_EQ(descriptors, 1);
  }
  auto doc = Load(FormsConvTestForm("true"));
  {
    // The block ends the filler's life before the document is saved. Notiz is not set here and
    // keeps "Bitte liefern", which the text check at the end relies on.
    TpdfFormFiller filler(doc.get(), nullptr);
    filler.SetText("Name", QString::fromUtf8("Jörg Weiß"));
    filler.SetChecked("Ok", true);
    filler.Finish();
  }
  auto reloaded = SaveAndReload(doc.get());
  // Converted with the form kept.
  FormsConvTestRun(reloaded.get(), 2, u'B');
  QByteArray saved;
  auto converted = SaveAndReload(reloaded.get(), &saved);
  auto issues = ValidatePdfA(converted.get(), 2);
  EXPECT_TRUE(issues.empty()) << RuleIds(issues).join(", ").toStdString();

  // Flattened and converted.
  {
    // Starts from the document already converted above, not from the filled one; flattening
    // changes it, so the result has to be converted once more.
    TpdfFormFiller flat(reloaded.get(), nullptr);
    flat.Flatten();
    flat.Finish();
  }
  QByteArray flatBytes;
  auto flat = SaveAndReload(reloaded.get(), &flatBytes);
  FormsConvTestRun(flat.get(), 2, u'B');
  QByteArray finalBytes;
  auto final = SaveAndReload(flat.get(), &finalBytes);
  issues = ValidatePdfA(final.get(), 2);
  EXPECT_TRUE(issues.empty()) << RuleIds(issues).join(", ").toStdString();
  EXPECT_FALSE(final->Catalog()->Has("AcroForm"));

  if (QStandardPaths::findExecutable("qpdf").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
    GTEST_SKIP() << "qpdf oder pdftotext fehlt";
  QTemporaryDir dir;
  for (const auto &[name, bytes] : {std::pair{QString("form_2b.pdf"), saved}, std::pair{QString("flat_2b.pdf"), finalBytes}}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QProcess q;
    q.start("qpdf", {"--check", f.fileName()});
    q.waitForFinished(60000);
    // qpdf --check exits with 0 when it finds neither errors nor warnings, so a mere warning fails
    // here too.
    EXPECT_EQ(q.exitCode(), 0) << name.toStdString() << q.readAll().toStdString();
    QProcess t;
    t.start("pdftotext", {f.fileName(), "-"});
    t.waitForFinished(60000);
    const QString text = QString::fromUtf8(t.readAllStandardOutput());
    // Must hold for both files: the filled and the untouched value have to come out as readable
    // text, from the widgets in one and from the page in the other.
    EXPECT_TRUE(text.contains(QString::fromUtf8("Jörg Weiß")) && text.contains("Bitte liefern")) << text.toStdString();
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
      QDir().mkpath(KIV_PDF_ARTEFACTS_DIR);
      // chopped(4) drops ".pdf", so form_2b.pdf becomes pdfa_form_2b, to which pdftoppm adds .png.
      // The exit code is not looked at: the pictures decide nothing.
      QProcess::execute("pdftoppm", {"-png", "-r", "60", "-singlefile", f.fileName(),
                                     (QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/pdfa_")) + name.chopped(4)});
    }
  }
}
