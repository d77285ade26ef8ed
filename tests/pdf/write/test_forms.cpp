// Form filler: reading the field tree, the setters with their appearances and errors, flattening,
// and a road test checked with qpdf, pdftotext and pdftoppm.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Forms.h"
#include "pdf/write/kivPdf.Writer.h"

#include "PdfATestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kivPdf;

namespace {

// ADict is the bare entries without the angle brackets. /Length counts AData only, not the line
// break written before endstream.
QByteArray FormsTestStreamObj(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// One page holding every kind of field the filler knows; NeedAppearances on, DA on the form only.
QByteArray FormsTestFixture(const QByteArray &AExtraAcroForm = {})
{
  // The keys are object numbers. Objects 2, 3 and 5, which the page refers to, are not set here
  // and are left to PlainPdf.
  std::map<int, QByteArray> o;
  o[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R "
         "/Annots [12 0 R 13 0 R 20 0 R 30 0 R 40 0 R 51 0 R 52 0 R 60 0 R 70 0 R] >>";
  // /Fields lists the top-level fields only: 11 and 50 are parents without a /Rect of their own,
  // and their widgets 12, 13, 51 and 52 are reached through /Kids. The page's /Annots does the
  // reverse and lists the widgets but not the parents.
  o[10] = "<< /Fields [11 0 R 20 0 R 30 0 R 40 0 R 50 0 R 60 0 R 70 0 R] /DA (/Helv 0 Tf 0 g) "
          "/NeedAppearances true " +
          AExtraAcroForm + " >>";
  // /FT stands on the parent alone, so both kids have to inherit it.
  o[11] = "<< /T (Person) /FT /Tx /Kids [12 0 R 13 0 R] >>";
  o[12] = "<< /T (Name) /Parent 11 0 R /Type /Annot /Subtype /Widget /Rect [50 700 250 714] /MaxLen 10 /P 4 0 R >>";
  o[13] = "<< /Parent 11 0 R /Type /Annot /Subtype /Widget /Rect [50 680 250 694] /V (Anon) /P 4 0 R >>";
  // 16777216 is 2^24, the comb flag. With /MaxLen 5 the box of width 100 divides into five cells
  // of 20.
  o[20] = "<< /T (Comb) /FT /Tx /Ff 16777216 /MaxLen 5 /Type /Annot /Subtype /Widget /Rect [50 650 150 670] >>";
  o[30] = "<< /T (Pw) /FT /Tx /Ff 8192 /Type /Annot /Subtype /Widget /Rect [50 620 150 640] >>";
  // This check box has no /AP, so the filler has to make the appearances for both states itself.
  o[40] = "<< /T (Ok) /FT /Btn /Type /Annot /Subtype /Widget /Rect [50 590 62 602] >>";
  // 49152 is 32768 + 16384, the radio flag and the one that forbids switching the group off by
  // clicking. The /V /B here agrees with /AS /B on widget 52.
  o[50] = "<< /T (Wahl) /FT /Btn /Ff 49152 /V /B /Kids [51 0 R 52 0 R] >>";
  o[51] = "<< /Parent 50 0 R /Type /Annot /Subtype /Widget /Rect [50 560 62 572] /AS /Off "
          "/AP << /N << /A 53 0 R /Off 54 0 R >> >> >>";
  o[52] = "<< /Parent 50 0 R /Type /Annot /Subtype /Widget /Rect [70 560 82 572] /AS /B "
          "/AP << /N << /Off 54 0 R /B 53 0 R >> >> >>";
  o[53] = FormsTestStreamObj("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 g 2 2 8 8 re f");
  o[54] = FormsTestStreamObj("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 G 1 1 10 10 re S");
  o[60] = "<< /T (Notiz) /FT /Tx /Ff 4096 /Type /Annot /Subtype /Widget /Rect [50 500 250 514] >>";
  // /Opt mixes pairs of export value and display text with the plain entry IT, which serves as
  // both. /V holds the export value, so FR is stored while Frankreich is shown.
  o[70] = "<< /T (Land) /FT /Ch /Ff 131072 /Opt [[(DE) (Deutschland)] [(FR) (Frankreich)] (IT)] /V (FR) "
          "/Type /Annot /Subtype /Widget /Rect [50 470 250 490] /MK << /BG [1 1 0.8] /BC [0 0 1] >> >>";
  return PdfATest::PlainPdf("/AcroForm 10 0 R", o);
}

// The match is exact and case-sensitive, unlike the name lookup of the filler's setters. The
// pointer leads into AFields and is valid only while that vector lives unchanged.
const TpdfField *FormsTestFind(const std::vector<TpdfField> &AFields, const QString &AName)
{
  auto it = std::find_if(AFields.begin(), AFields.end(), [&](const TpdfField &f) { return f.FullName == AName; });
  return it == AFields.end() ? nullptr : &*it;
}

// The decoded normal appearance of a widget whose /AP /N is a stream.
QByteArray FormsTestAppearance(TpdfDocument *ADoc, TpdfDict *AWidget)
{
  // An empty result means there is no /AP or its /N is no stream. Check boxes and radio buttons
  // keep a dictionary of states under /N, so their tests go through that dictionary instead.
  TpdfDict *ap = ADoc->DictDict(AWidget, QStringLiteral("AP"));
  TpdfStream *s = ap ? ADoc->ResolveStream(ap->Get(QStringLiteral("N"))) : nullptr;
  return s ? ADoc->StreamData(s) : QByteArray();
}

// Reads the size from the first Tf in the content: "/Helv 7.5 Tf" gives 7.5. Without a match it
// returns -1, which no expected size equals.
double FormsTestFontSize(const QByteArray &AContent)
{
  static const QRegularExpression tf(QStringLiteral("/\\S+ ([0-9.]+) Tf"));
  const auto m = tf.match(QString::fromLatin1(AContent));
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Returns all of the standard output followed by all of the error output, so the order in which
// the two were written is lost. The arguments go to the program as a list without a shell, so
// paths with spaces need no quoting.
QString FormsTestRun(const QString &AProgram, const QStringList &AArgs, int *AExit = nullptr)
{
  QProcess p;
  p.start(AProgram, AArgs);
  p.waitForFinished(60000);
  if (AExit)
    *AExit = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// findExecutable searches the PATH and returns an empty string if the program is not there. Tests
// use this to skip checks that need an outside tool.
bool FormsTestHave(const char *AProgram) { return !QStandardPaths::findExecutable(QString::fromLatin1(AProgram)).isEmpty(); }

} // namespace

TEST(PdfForms, ReadsFieldTreeWithInheritanceOptionsAndWidgets)
{
  auto doc = PdfATest::Load(FormsTestFixture());
  const auto fields = PdfReadFormFields(doc.get());
  // Seven entries in /Fields give eight fields: Person splits into two, the other six count once
  // each, and Wahl remains one field with two widgets. The assertion is fatal because the lines
  // below index into the list.
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0].FullName, "Person.Name");
  EXPECT_EQ(fields[0].PartialName, "Name");
  EXPECT_EQ(fields[0].FieldType, TpdfFieldType::ftText); // inherited from Person
  EXPECT_EQ(fields[0].MaxLen, 10);
  EXPECT_EQ(fields[0].DA, "/Helv 0 Tf 0 g");             // the form's DA
  ASSERT_EQ(fields[0].Widgets.size(), 1u);
  // Num is the object number of the widget, which for a field merged with its widget is also that
  // of the field.
  EXPECT_EQ(fields[0].Widgets[0].Num, 12);
  EXPECT_EQ(fields[0].Widgets[0].PageIndex, 0);
  EXPECT_EQ(fields[0].Widgets[0].Rect, TpdfRect::Create(50, 700, 250, 714));
  // A kid without /T among kids with /T is a field of its own under the parent's name.
  EXPECT_EQ(fields[1].FullName, "Person");
  EXPECT_EQ(fields[1].Value, "Anon");

  const TpdfField *wahl = FormsTestFind(fields, "Wahl");
  ASSERT_TRUE(wahl);
  EXPECT_EQ(wahl->FieldType, TpdfFieldType::ftRadio);
  EXPECT_EQ(wahl->Value, "B");
  ASSERT_EQ(wahl->Widgets.size(), 2u);
  // The on state is the key under /AP /N that is not Off. Widget 51 names it before Off and widget
  // 52 after it, so the result must not depend on the order of the keys.
  EXPECT_EQ(wahl->Widgets[0].OnState, "A");
  EXPECT_EQ(wahl->Widgets[1].OnState, "B");
  EXPECT_TRUE(wahl->Checked());

  const TpdfField *land = FormsTestFind(fields, "Land");
  ASSERT_TRUE(land);
  EXPECT_EQ(land->FieldType, TpdfFieldType::ftCombo);
  // ExportValues and Options run in parallel: the same index gives the stored value and the text
  // shown for it. IT, having no pair, appears in both.
  EXPECT_EQ(land->ExportValues, (QStringList{"DE", "FR", "IT"}));
  EXPECT_EQ(land->Options, (QStringList{"Deutschland", "Frankreich", "IT"}));
  EXPECT_EQ(FormsTestFind(fields, "Ok")->FieldType, TpdfFieldType::ftCheckBox);
  EXPECT_TRUE(FormsTestFind(fields, "Notiz")->Multiline());
  EXPECT_TRUE(FormsTestFind(fields, "Pw")->Password());
}

TEST(PdfForms, CyclesAndDeepTreesAreCut)
{
  std::map<int, QByteArray> o;
  // A field naming itself 10,000 times among its kids, and a chain 40 levels deep.
  QByteArray kids;
  // Every entry leads back to object 10, so without a record of visited nodes each of them would
  // start the walk over again, without end.
  for (int i = 0; i < 10000; ++i)
    kids += "10 0 R ";
  o[9] = "<< /Fields [10 0 R 100 0 R] >>";
  o[10] = "<< /T (Loop) /Kids [" + kids + "] >>";
  // Objects 100 to 139 become L0 to L39, each with the next number as its only kid, and object 140
  // below is the leaf.
  for (int i = 0; i < 40; ++i)
    o[100 + i] = "<< /T (L" + QByteArray::number(i) + ") /FT /Tx /Kids [" + QByteArray::number(101 + i) + " 0 R] >>";
  o[140] = "<< /T (Blatt) /Subtype /Widget /Rect [0 0 10 10] >>";
  auto doc = PdfATest::Load(PdfATest::PlainPdf("/AcroForm 9 0 R", o));
  const auto fields = PdfReadFormFields(doc.get());
  // The loop lists nothing (its only kid is itself, already visited); the chain stops at depth 32,
  // where the last reached node has kids with /T it may not follow.
  EXPECT_TRUE(fields.empty());
  // The second document reuses the map with a short chain, 100 to 104 above the leaf 105, to show
  // that the depth limit spares ordinary trees. Object 105 has no /Kids, so the old objects from
  // 106 on are no longer reached from /Fields. The loop is still listed and still yields nothing.
  o[139] = "<< /T (L39) /FT /Tx >>";
  // Only L0 keeps /FT here. The loop below rewrites L1 to L4 without it, so the leaf must inherit
  // its type across five levels.
  o[100] = "<< /T (L0) /FT /Tx /Kids [101 0 R] >>";
  for (int i = 1; i < 5; ++i)
    o[100 + i] = "<< /T (L" + QByteArray::number(i) + ") /Kids [" + QByteArray::number(101 + i) + " 0 R] >>";
  o[105] = "<< /T (Ende) /Subtype /Widget /Rect [0 0 10 10] >>";
  auto doc2 = PdfATest::Load(PdfATest::PlainPdf("/AcroForm 9 0 R", o));
  const auto fields2 = PdfReadFormFields(doc2.get());
  ASSERT_EQ(fields2.size(), 1u);
  EXPECT_EQ(fields2[0].FullName, "L0.L1.L2.L3.L4.Ende");
  // The widget has no /P and this test lists it in no page's /Annots, so there is no page to find
  // and the index is -1.
  EXPECT_EQ(fields2[0].Widgets[0].PageIndex, -1);
}

TEST(PdfForms, ParsesDefaultAppearanceWithPointNumbers)
{
  // The rows also cover damaged input. The operand x counts as 0 for blue while its neighbours
  // keep their values, a tab separates like a space, operators without operands leave 0, and the
  // CMYK operator k does not replace the red set before it.
  struct Case {
    const char *DA;
    double Size, R, G, B;
  } cases[] = {
      {"/Helv 0 Tf 0 g", 0, 0, 0, 0},
      {"/Helv 9.5 Tf 0.5 g", 9.5, 0.5, 0.5, 0.5},
      {"0.2 0.4 x rg\t/F1 11 Tf", 11, 0.2, 0.4, 0},
      {"1 0 0 rg /F 8 Tf 0 0 0 1 k", 8, 1, 0, 0},
      {"Tf g", 0, 0, 0, 0},
  };
  const QLocale old;
  // German writes decimals with a comma, so a parser that followed the default locale would
  // misread "9.5". The default is global to the process and is put back at the end. The checks in
  // the loop are non-fatal, so a failure there still reaches that line.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const Case &c : cases) {
    const TpdfDefaultAppearance da = ParseDefaultAppearance(QString::fromLatin1(c.DA));
    EXPECT_DOUBLE_EQ(da.Size, c.Size) << c.DA;
    EXPECT_DOUBLE_EQ(da.R, c.R) << c.DA;
    EXPECT_DOUBLE_EQ(da.G, c.G) << c.DA;
    EXPECT_DOUBLE_EQ(da.B, c.B) << c.DA;
  }
  QLocale::setDefault(old);
}

TEST(PdfForms, SetTextCutsToMaxLenDrawsAppearanceAndDropsNeedAppearances)
{
  auto doc = PdfATest::Load(FormsTestFixture());
  TpdfFormFiller filler(doc.get(), nullptr);
  // The name is matched without regard to case. Of the twelve letters, /MaxLen 10 keeps the first
  // ten, in /V as well.
  filler.SetText("person.NAME", "ABCDEFGHIJKL");
  TpdfDict *name = doc->ResolveDict(doc->GetObject(12));
  EXPECT_EQ(name->TextValue("V"), "ABCDEFGHIJ");
  const QByteArray ap = FormsTestAppearance(doc.get(), name);
  EXPECT_TRUE(ap.contains("/Tx BMC\n")) << ap.constData();
  EXPECT_TRUE(ap.contains("EMC"));
  // Widget 14 high: automatic size min((14 - 4) * 0.75, 12) = 7.5; ten capitals fit into 196.
  EXPECT_DOUBLE_EQ(FormsTestFontSize(ap), 7.5);
  // The flag asks viewers to build the appearances themselves, which would replace the ones drawn
  // here. It is already gone before Finish() is called.
  TpdfDict *form = doc->ResolveDict(doc->Catalog()->Get("AcroForm"));
  EXPECT_FALSE(form->Has("NeedAppearances"));

  // A long text is reduced in steps of 0.5; the multiline field keeps 7.5.
  const QString longText(60, QLatin1Char('W'));
  // "Person" reaches object 13, the kid without /T that goes by its parent's name. Its box is also
  // 200 by 14, so the automatic size starts from the same 7.5.
  filler.SetText("Person", longText);
  const double reduced = FormsTestFontSize(FormsTestAppearance(doc.get(), doc->ResolveDict(doc->GetObject(13))));
  EXPECT_LT(reduced, 7.5);
  EXPECT_GE(reduced, 4.0);
  // Doubling a multiple of 0.5 gives a whole number, so this holds only if the size was reached in
  // half steps.
  EXPECT_DOUBLE_EQ(reduced * 2, std::floor(reduced * 2));
  TpdfWriterFont *font = filler.Fonts()->System("Helvetica", false, false);
  // 4 is the floor, where the text may still be wider than the box, so the fit is required only
  // above it. The width 196 is the 200 of the box less 4.
  if (reduced > 4) {
    EXPECT_LE(font->TextWidth(longText, reduced), 196.0);
  }
  // The next larger half step must be too wide. This shows that the filler stopped at the first
  // size that fits and did not shrink further than needed.
  EXPECT_GT(font->TextWidth(longText, reduced + 0.5), 196.0);
  filler.SetText("Notiz", longText);
  EXPECT_DOUBLE_EQ(FormsTestFontSize(FormsTestAppearance(doc.get(), doc->ResolveDict(doc->GetObject(60)))), 7.5);
  filler.Finish();
}

TEST(PdfForms, CombCellsPasswordAsterisksAndChoiceDisplay)
{
  auto doc = PdfATest::Load(FormsTestFixture());
  TpdfFormFiller filler(doc.get(), nullptr);
  filler.SetText("Comb", "123456");
  const QByteArray comb = FormsTestAppearance(doc.get(), doc->ResolveDict(doc->GetObject(20)));
  EXPECT_EQ(comb.count("BT"), 5); // one character per cell, the sixth is cut
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(20))->TextValue("V"), "12345");

  filler.SetText("Pw", QString::fromUtf8("geheim\xF0\x9F\x94\x91")); // a key emoji: two UTF-16 units
  // SetChoice is given the export value and stores it in /V, while the appearance shows the
  // display text, which the pdftotext check below looks for.
  filler.SetChoice("Land", "DE");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(70))->TextValue("V"), "DE");
  const QByteArray land = FormsTestAppearance(doc.get(), doc->ResolveDict(doc->GetObject(70)));
  EXPECT_TRUE(land.contains(" re\nf") || land.contains(" re f")) << land.constData(); // /MK /BG fill
  filler.Finish();

  // The skip comes this late on purpose of order: the checks above need only the document in
  // memory and have run by now, whether or not the tool is installed.
  if (!FormsTestHave("pdftotext"))
    GTEST_SKIP() << "pdftotext fehlt";
  // A second filler works on the same document after the first has finished, so what it flattens
  // are the appearances the first one drew.
  TpdfFormFiller flat(doc.get(), nullptr);
  flat.Flatten();
  flat.Finish();
  QTemporaryDir dir;
  const QString file = dir.filePath("comb.pdf");
  doc->SaveToFile(file);
  const QString text = FormsTestRun("pdftotext", {"-layout", file, "-"});
  EXPECT_TRUE(text.contains("********")) << text.toStdString(); // 6 + 2 units
  // One asterisk per UTF-8 byte would give 6 + 4 = 10 and so contain this run of nine. Together
  // with the check above, the count must be exactly eight.
  EXPECT_FALSE(text.contains("*********"));
  EXPECT_TRUE(text.contains("Deutschland")) << text.toStdString();
  EXPECT_TRUE(text.contains("1") && text.contains("5"));
}

TEST(PdfForms, CheckBoxAndRadio)
{
  auto doc = PdfATest::Load(FormsTestFixture());
  TpdfFormFiller filler(doc.get(), nullptr);
  filler.SetChecked("ok", true);
  TpdfDict *ok = doc->ResolveDict(doc->GetObject(40));
  TpdfDict *n = doc->DictDict(doc->DictDict(ok, "AP"), "N");
  ASSERT_TRUE(n);
  // The fixture names no on state for this box, so the filler uses Yes. Both states need an entry,
  // because /AS selects one of them by name.
  ASSERT_TRUE(n->Has("Yes"));
  ASSERT_TRUE(n->Has("Off"));
  // The reference is kept as text so that it can be compared after the next call. An equal
  // reference then shows that the stream was reused and not written anew.
  const QString onRef = n->Get("Yes")->ToPdfString();
  EXPECT_EQ(ok->NameValue("AS"), "Yes");
  EXPECT_EQ(ok->NameValue("V"), "Yes");
  const QByteArray onData = doc->StreamData(doc->ResolveStream(n->Get("Yes")));
  // The mark is drawn as line segments with round caps (1 J) rather than as a character, so it
  // needs no symbol font.
  EXPECT_TRUE(onData.contains(" l\n") && onData.contains("1 J")) << onData.constData();
  filler.SetChecked("Ok", false);
  // Fetched again from the widget, so that the check sees the dictionary now in place even if the
  // call replaced it.
  n = doc->DictDict(doc->DictDict(ok, "AP"), "N");
  EXPECT_EQ(n->Get("Yes")->ToPdfString(), onRef); // made once
  EXPECT_EQ(ok->NameValue("AS"), "Off");
  EXPECT_EQ(ok->NameValue("V"), "Off");

  // One call touches three objects: the chosen name goes to /V of the parent 50, and each widget's
  // /AS becomes either its own on state or Off.
  filler.SetRadio("Wahl", "A");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(51))->NameValue("AS"), "A");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(52))->NameValue("AS"), "Off");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(50))->NameValue("V"), "A");
  // An empty option clears the group, although the flag in /Ff forbids switching it off by
  // clicking. That flag does not bind the filler.
  filler.SetRadio("Wahl", "");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(51))->NameValue("AS"), "Off");
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(50))->NameValue("V"), "Off");
}

TEST(PdfForms, SettersRaiseGermanErrorsAndChangeNothing)
{
  auto doc = PdfATest::Load(FormsTestFixture());
  TpdfFormFiller filler(doc.get(), nullptr);
  // The rows cover a missing name, a field of the wrong kind for the setter, and an option that no
  // widget of the group offers. A radio group is refused by SetChecked although both are button
  // fields.
  struct Case {
    std::function<void()> Call;
    QString Message;
  } cases[] = {
      {[&] { filler.SetText("Fehlt", "x"); }, QString::fromUtf8("Formularfeld \"Fehlt\" gibt es nicht.")},
      {[&] { filler.SetRadio("Fehlt", "x"); }, QString::fromUtf8("Formularfeld \"Fehlt\" gibt es nicht.")},
      {[&] { filler.SetText("Ok", "x"); }, QString::fromUtf8("Feld \"Ok\" ist kein Textfeld.")},
      {[&] { filler.SetChecked("Comb", true); }, QString::fromUtf8("Feld \"Comb\" ist kein Kontrollkästchen.")},
      {[&] { filler.SetChecked("Wahl", true); }, QString::fromUtf8("Feld \"Wahl\" ist kein Kontrollkästchen.")},
      {[&] { filler.SetRadio("Wahl", "C"); }, QString::fromUtf8("Optionsfeld \"Wahl\" hat keine Option \"C\".")},
  };
  // The text of all the form's objects shows changed entries, and the highest object number shows
  // added ones, such as a font or appearance created before the error was noticed.
  auto snapshot = [&] {
    QString all;
    for (int num : {10, 11, 12, 13, 20, 30, 40, 50, 51, 52, 60, 70})
      all += doc->GetObject(num)->ToPdfString();
    return all + QString::number(doc->MaxObjectNumber());
  };
  // Taken after the filler was constructed, so only what the setters do is compared.
  const QString before = snapshot();
  for (const Case &c : cases) {
    try {
      c.Call();
      // Reached only if the setter did not throw. The failure is non-fatal, so the remaining rows
      // still run and one snapshot at the end covers them all.
      ADD_FAILURE() << "kein Fehler: " << c.Message.toStdString();
    } catch (const EpdfError &e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_EQ(snapshot(), before);
}

TEST(PdfForms, FlattenNamesFormsHidesAndPlacesByTransformedBox)
{
  std::map<int, QByteArray> o;
  o[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R "
         "/Annots [20 0 R 21 0 R 22 0 R] >>";
  o[10] = "<< /Fields [20 0 R 21 0 R 22 0 R] >>";
  // Box and /Rect both measure 100 by 20, so no scaling is needed and the placement is a plain
  // shift to 10, 10.
  o[20] = "<< /T (A) /FT /Tx /V (eins) /Subtype /Widget /Rect [10 10 110 30] /AP << /N 30 0 R >> >>";
  o[21] = "<< /T (B) /FT /Tx /V (zwei) /Subtype /Widget /Rect [200 100 220 200] /AP << /N 31 0 R >> >>";
  // /F 2 is the hidden flag. The widget shares stream 30 with field A, so only a further drawing
  // of it, not a new stream, would betray that it was drawn.
  o[22] = "<< /T (C) /FT /Tx /V (drei) /F 2 /Subtype /Widget /Rect [300 300 400 320] /AP << /N 30 0 R >> >>";
  o[30] = FormsTestStreamObj("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 g 0 0 100 20 re f");
  // The matrix sends x, y to -y, x, a quarter turn. The box 0 to 100 by 0 to 20 therefore becomes
  // -20 to 0 by 0 to 100, which has the same size as field B's /Rect.
  o[31] = FormsTestStreamObj("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Matrix [0 1 -1 0 0 0]",
                             "0 g 0 0 100 20 re f");
  auto doc = PdfATest::Load(PdfATest::PlainPdf("/AcroForm 10 0 R", o));
  TpdfFormFiller filler(doc.get(), nullptr);
  filler.Flatten();
  filler.Finish();
  TpdfPage *page = doc->GetPage(0);
  EXPECT_FALSE(doc->Catalog()->Has("AcroForm"));
  // A missing array and an empty one both count as removed.
  TpdfArray *annots = page->Annotations(false);
  EXPECT_TRUE(!annots || annots->Count() == 0);
  TpdfDict *xo = doc->DictDict(page->Resources(), "XObject");
  ASSERT_TRUE(xo);
  EXPECT_EQ(xo->Count(), 2); // the hidden widget is not drawn
  // The existing appearance streams are entered by reference under new names and not copied. The
  // names count up in the order of the widgets.
  EXPECT_EQ(xo->Get("FlatF1")->ToPdfString(), "30 0 R");
  EXPECT_EQ(xo->Get("FlatF2")->ToPdfString(), "31 0 R");
  const QByteArray content = page->ContentData();
  EXPECT_EQ(content.count("Do"), 2);
  EXPECT_TRUE(content.contains("1 0 0 1 10 10 cm")) << content.constData();
  // The rotated box [-20 0 0 100] is moved to the origin and scaled onto 20 x 100: a shift by 20.
  EXPECT_TRUE(content.contains("1 0 0 1 220 100 cm")) << content.constData();
}

TEST(PdfForms, RoadFillSaveFlattenWithPeers)
{
  if (!FormsTestHave("qpdf") || !FormsTestHave("pdftotext"))
    GTEST_SKIP() << "qpdf oder pdftotext fehlt";
  QTemporaryDir dir;
  auto doc = PdfATest::Load(FormsTestFixture());
  {
    TpdfFormFiller filler(doc.get(), nullptr);
    filler.SetText("Person.Name", QString::fromUtf8("Jörg Weiß"));
    filler.SetText("Notiz", "Bitte bis Freitag liefern, danke.");
    filler.SetChoice("Land", "FR");
    filler.SetChecked("Ok", true);
    filler.SetRadio("Wahl", "A");
    // Finish() comes before the document is saved, and the block ends the filler's life before
    // that too.
    filler.Finish();
  }
  const QString filled = dir.filePath("filled.pdf");
  doc->SaveToFile(filled);
  int rc = -1;
  const QString check = FormsTestRun("qpdf", {"--check", filled}, &rc);
  // qpdf exits with 0 only if it found neither errors nor warnings, so a file it could merely
  // repair fails here as well.
  EXPECT_EQ(rc, 0) << check.toStdString();
  const QString json = FormsTestRun("qpdf", {"--json", "--json-key=acroform", filled});
  // qpdf shows a PDFDocEncoding string by its bytes.
  EXPECT_TRUE(json.contains("\"value\": \"b:4af6726720576569df\"")) << json.toStdString();
  EXPECT_TRUE(json.contains("\"appearancestate\": \"/A\"")) << json.toStdString();
  EXPECT_FALSE(json.contains("\"needappearances\": true"));
  const QString text = FormsTestRun("pdftotext", {"-layout", filled, "-"});
  EXPECT_TRUE(text.contains(QString::fromUtf8("Jörg Weiß"))) << text.toStdString();
  EXPECT_TRUE(text.contains("Frankreich"));

  // Loading from the file makes the flattening depend on what was really saved, not on objects
  // still in memory.
  auto again = TpdfDocument::LoadFromFile(filled);
  TpdfFormFiller flat(again.get(), nullptr);
  flat.Flatten();
  flat.Finish();
  const QString flattened = dir.filePath("flattened.pdf");
  again->SaveToFile(flattened);
  // The comma operator runs the program first and then yields rc, so the comparison sees the exit
  // code of this run and not that of the check before.
  EXPECT_EQ((FormsTestRun("qpdf", {"--check", flattened}, &rc), rc), 0);
  const QString flatText = FormsTestRun("pdftotext", {"-layout", flattened, "-"});
  EXPECT_TRUE(flatText.contains(QString::fromUtf8("Jörg Weiß"))) << flatText.toStdString();
  EXPECT_TRUE(flatText.contains("Bitte bis Freitag"));
  // The text must remain on the page while the field is gone. The checks above show the first,
  // this one the second.
  EXPECT_FALSE(FormsTestRun("qpdf", {"--json", "--json-key=acroform", flattened}).contains("Person.Name"));
  // The pictures are an extra for viewing, so a missing pdftoppm does not skip the test. They go
  // to the artefacts folder because the temporary one is deleted with dir.
  if (FormsTestHave("pdftoppm")) {
    QDir().mkpath(KIV_PDF_ARTEFACTS_DIR);
    FormsTestRun("pdftoppm", {"-png", "-r", "60", "-singlefile", filled, (QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/form_filled"))});
    FormsTestRun("pdftoppm",
                 {"-png", "-r", "60", "-singlefile", flattened, (QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/form_flattened"))});
    // With -singlefile the page number is left out of the name, so the output is exactly the given
    // path plus .png.
    EXPECT_TRUE(QFile::exists((QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/form_flattened.png"))));
  }
}
