// PDF/A conversion at the document level: the facade's flavours, header versions, actions,
// output intents, limits, the fonts-only run, metadata carry-over and the refusals.
#include "PdfATestUtil.h"

#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

QString PdfAConvXmpOf(TpdfDocument *ADoc) { return TpdfMetadata::XmpOf(ADoc); }

// Returns the converter's notes. For part 4 the callers pass level 0, since part 4 combined with
// 'B' is refused as an invalid flavour.
QStringList PdfAConvRun(TpdfDocument *ADoc, int APart, char16_t ALevel, bool AFontsOnly = false)
{
  TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, ALevel));
  o.FontsOnly = AFontsOnly;
  return PdfAConvertDocument(ADoc, o);
}

// Returns the message of the EpdfError that AFunc throws, or an empty string if it throws nothing,
// so comparing with a text checks the refusal and its wording together. Other exception types pass
// through.
QString PdfAConvMessage(const std::function<void()> &AFunc)
{
  try {
    AFunc();
  } catch (const EpdfError &e) {
    return e.Message();
  }
  return QString();
}

} // namespace

TEST(PdfAConvert, FacadeTurnsLooseOptionsIntoFlavours)
{
  // The first letter of Conformance decides, in upper case: "ab" gives A and "bx" gives B. An
  // empty text means B for part 1 and no level at all for part 4.
  struct Case {
    int Part;
    const char *Conformance;
    const char *Part_, *Level; // expected XMP values; Level "" = none
  } cases[] = {
      {2, "u", "2", "U"}, {3, "ab", "3", "A"}, {1, "", "1", "B"}, {4, "", "4", ""}, {3, "bx", "3", "B"},
  };
  for (const Case &c : cases) {
    // Level A stays only on a tagged document (an untagged one declares the level it meets).
    auto doc = Load(PlainPdf(std::string_view(c.Level) == "A" ? "/StructTreeRoot << /Type /StructTreeRoot >>" : ""));
    TpdfAOptions o = TpdfAOptions::Default();
    o.Part = c.Part;
    o.Conformance = QString::fromUtf8(c.Conformance);
    ConvertToPdfA(doc.get(), o);
    const QString xmp = PdfAConvXmpOf(doc.get());
    EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "pdfaid:part"), c.Part_) << c.Part << c.Conformance;
    EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "pdfaid:conformance"), c.Level) << c.Part << c.Conformance;
  }
  auto doc = Load(PlainPdf());
  ConvertToPdfAPart(doc.get(), 4);
  EXPECT_EQ(TpdfMetadata::XmpValue(PdfAConvXmpOf(doc.get()), "pdfaid:part"), "4");
  EXPECT_TRUE(TpdfMetadata::XmpValue(PdfAConvXmpOf(doc.get()), "pdfaid:conformance").isEmpty());
  // The default options carry this producer name; the last block of the test clears it.
  EXPECT_EQ(TpdfMetadata::XmpValue(PdfAConvXmpOf(doc.get()), "pdf:Producer"), "kivPdf");

  // invalid flavours are refused before the document changes
  for (auto [part, conformance] : {std::pair{4, "B"}, std::pair{5, "B"}, std::pair{1, "U"}, std::pair{0, ""}}) {
    // /AA is bait: a conversion would remove it. That it survives, and that no Metadata appears,
    // shows the flavour is checked before the first edit.
    auto d = Load(PlainPdf("/AA << >>"));
    TpdfAOptions o = TpdfAOptions::Default();
    o.Part = part;
    o.Conformance = QString::fromUtf8(conformance);
    EXPECT_EQ(PdfAConvMessage([&] { ConvertToPdfA(d.get(), o); }), "Ungültige PDF/A-Variante.") << part << conformance;
    EXPECT_TRUE(d->Catalog()->Has("AA"));
    EXPECT_FALSE(d->Catalog()->Has("Metadata"));
  }

  // an empty Producer writes none
  auto bare = Load(PlainPdf());
  TpdfAOptions o = TpdfAOptions::Default();
  o.Producer.clear();
  ConvertToPdfA(bare.get(), o);
  // A document without an Info dictionary passes as well; the first operand guards the second
  // against null.
  EXPECT_FALSE(bare->InfoDict(false) && bare->InfoDict(false)->Has("Producer"));
  EXPECT_TRUE(TpdfMetadata::XmpValue(PdfAConvXmpOf(bare.get()), "pdf:Producer").isEmpty());
}

TEST(PdfAConvert, HeaderVersionByPart)
{
  // Parts 1 to 3 leave 1.4 alone and bring 2.0 down to 1.7, part 1 included, while part 4 raises
  // whatever it gets to 2.0.
  struct Case {
    const char *From;
    int Part;
    const char *To;
  } cases[] = {{"1.4", 1, "1.4"}, {"1.4", 2, "1.4"}, {"1.4", 3, "1.4"}, {"2.0", 3, "1.7"}, {"2.0", 1, "1.7"},
               {"1.4", 4, "2.0"}, {"1.7", 4, "2.0"}};
  for (const Case &c : cases) {
    auto doc = Load(PlainPdf({}, {}, c.From));
    ConvertToPdfAPart(doc.get(), c.Part);
    EXPECT_EQ(doc->Version(), c.To) << c.From << " part " << c.Part;
    // The catalog's /Version overrides the header, so leaving it in could contradict the version
    // just chosen.
    EXPECT_FALSE(doc->Catalog()->Has("Version"));
    QByteArray saved;
    SaveAndReload(doc.get(), &saved);
    // Looks at the real first bytes of the saved file, because Version() reports just what the
    // document object believes.
    EXPECT_TRUE(saved.startsWith("%PDF-" + QByteArray(c.To))) << saved.left(10).toStdString();
  }
  // the catalog's /Version goes; the version it raised the document to stays when it is allowed
  auto doc = Load(PlainPdf("/Version /1.6", {}, "1.4"));
  ConvertToPdfAPart(doc.get(), 2);
  // The header says 1.4 and the catalog 1.6. The higher one is in force and allowed in part 2, so
  // it must carry over when the entry is dropped.
  EXPECT_EQ(doc->Version(), "1.6");
  EXPECT_FALSE(doc->Catalog()->Has("Version"));
}

TEST(PdfAConvert, ActionsTheConformancePartForbidsGo)
{
  const QByteArray js = "/OpenAction << /S /JavaScript /JS (app.alert(1)) >>";
  for (int part : {1, 2, 3, 4}) {
    auto doc = Load(PlainPdf(js));
    const QStringList notes = PdfAConvRun(doc.get(), part, part == 4 ? 0 : u'B');
    // Part 4 keeps the JavaScript action and writes no note about it; the other three remove it
    // and say so.
    EXPECT_EQ(doc->Catalog()->Has("OpenAction"), part == 4) << part;
    EXPECT_EQ(notes.contains("Unzulässige Aktionen (JavaScript) entfernt."), part != 4) << part;
  }

  auto named = Load(PlainPdf("/OpenAction << /S /Named /N /Print >>"));
  // Named actions are judged one by one: Print goes, while NextPage below stays.
  EXPECT_TRUE(PdfAConvRun(named.get(), 3, u'B').contains("Unzulässige benannte Aktion (Print) entfernt."));
  EXPECT_FALSE(named->Catalog()->Has("OpenAction"));
  auto next = Load(PlainPdf("/OpenAction << /S /Named /N /NextPage >>"));
  PdfAConvRun(next.get(), 3, u'B');
  EXPECT_TRUE(next->Catalog()->Has("OpenAction"));

  // /Next chains: failing items go, an emptied array goes
  auto chain = Load(PlainPdf("/OpenAction << /S /GoTo /D [4 0 R /Fit] /Next [<< /S /Launch /F (x.exe) >> "
                             "<< /S /URI /URI (https://example.org) >>] >>"));
  PdfAConvRun(chain.get(), 2, u'B');
  // The GoTo action itself is allowed, so the conversion must trim its /Next list and leave the
  // action in place.
  TpdfDict *open = chain->ResolveDict(chain->Catalog()->Get("OpenAction"));
  ASSERT_TRUE(open);
  TpdfArray *rest = chain->ResolveArray(open->Get("Next"));
  ASSERT_TRUE(rest);
  // Launch is dropped and URI moves up to index 0.
  ASSERT_EQ(rest->Count(), 1);
  EXPECT_EQ(chain->ResolveDict(rest->GetItem(0))->NameValue("S"), "URI");
  auto lone = Load(PlainPdf("/OpenAction << /S /GoTo /D [4 0 R /Fit] /Next [<< /S /Launch /F (x.exe) >>] >>"));
  PdfAConvRun(lone.get(), 2, u'B');
  // Its one item was forbidden, so the key itself has to go rather than stay with an empty array.
  EXPECT_FALSE(lone->ResolveDict(lone->Catalog()->Get("OpenAction"))->Has("Next"));

  // catalog entries and names
  auto cat = Load(PlainPdf("/AA << /WC << /S /JavaScript /JS (x) >> >> /Requirements [] /NeedsRendering true "
                           "/Perms << /UR3 << >> /Other << >> >> /OCProperties << /OCGs [] /D << >> >> "
                           "/Names << /JavaScript << /Names [] >> /AlternatePresentations << >> >>"));
  // Part 1 is used because this case also expects the optional content to go.
  const QStringList notes = PdfAConvRun(cat.get(), 1, u'B');
  for (const char *key : {"AA", "Requirements", "NeedsRendering", "OCProperties"}) EXPECT_FALSE(cat->Catalog()->Has(key)) << key;
  TpdfDict *perms = cat->DictDict(cat->Catalog(), "Perms");
  // Within /Perms the converter picks by key: /UR3 stays and the unknown entry goes.
  EXPECT_TRUE(perms->Has("UR3"));
  EXPECT_FALSE(perms->Has("Other"));
  // The /Names dictionary remains, but both of its entries are gone.
  EXPECT_EQ(cat->DictDict(cat->Catalog(), "Names")->Count(), 0);
  // Compares the first four notes in order, so swapping these clean-up steps breaks the test;
  // notes of later steps may follow them.
  EXPECT_EQ(notes.mid(0, 4), (QStringList{"Zusatzaktionen (/AA) entfernt.", "JavaScript entfernt.",
                                          "Alternative Darstellungen entfernt.",
                                          "Optionale Inhalte (Ebenen) entfernt; alle Inhalte sind sichtbar."}));
}

TEST(PdfAConvert, OutlinesAreWalkedOnceAndNotesAreNotCounts)
{
  // three items with a Launch action each; the last item's /Next points back at the first
  std::map<int, QByteArray> o;
  o[30] = "<< /Type /Outlines /First 31 0 R /Last 33 0 R /Count 3 >>";
  o[31] = "<< /Title (a) /Parent 30 0 R /Next 32 0 R /A << /S /Launch /F (a) >> /AA << >> >>";
  o[32] = "<< /Title (b) /Parent 30 0 R /Next 33 0 R /A << /S /Launch /F (b) >> /First 34 0 R >>";
  // /Next leads back to item 31, so a walk that did not remember visited items would never end.
  o[33] = "<< /Title (c) /Parent 30 0 R /Next 31 0 R /A << /S /URI /URI (https://example.org) >> >>";
  // The lower-case action type is no valid one either and must go, and its note differs from the
  // earlier one only in case.
  o[34] = "<< /Title (d) /Parent 32 0 R /A << /S /launch >> >>";
  auto doc = Load(PlainPdf("/Outlines 30 0 R", o));
  const QStringList notes = PdfAConvRun(doc.get(), 2, u'B');
  EXPECT_FALSE(PdfAs<TpdfDict>(doc->GetObject(31))->Has("A"));
  EXPECT_FALSE(PdfAs<TpdfDict>(doc->GetObject(31))->Has("AA"));
  EXPECT_FALSE(PdfAs<TpdfDict>(doc->GetObject(32))->Has("A"));
  // A URI action is allowed, which shows the walk removes by type and does not strip each /A it
  // meets.
  EXPECT_TRUE(PdfAs<TpdfDict>(doc->GetObject(33))->Has("A"));
  EXPECT_FALSE(PdfAs<TpdfDict>(doc->GetObject(34))->Has("A")); // a child is reached too
  // one note per kind, in order of first addition; letter case does not make a new note
  EXPECT_EQ(notes.count("Unzulässige Aktionen (Launch) entfernt."), 1);
  // Item 31 is reached before item 34, so the spelling "Launch" is the one that was recorded.
  EXPECT_FALSE(notes.contains("Unzulässige Aktionen (launch) entfernt."));
}

TEST(PdfAConvert, OutputIntentEndsOnOneUsableProfile)
{
  QByteArray v4 = SrgbIccProfile();
  // Byte 8 of an ICC header holds the major version; setting it to 4 turns the sRGB profile into
  // one that PDF/A-1 does not accept.
  v4[8] = 4;
  auto profileObj = [](const QByteArray &AData) {
    return "<< /N 3 /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
  };
  std::map<int, QByteArray> o;
  o[30] = profileObj(v4);
  o[31] = "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (v4) /DestOutputProfile 30 0 R >>";
  o[32] = "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (x) /DestOutputProfile 30 0 R >>";
  // The same two intents, one for PDF/A and one for PDF/X and both on profile 30, are judged under
  // a part that refuses the profile and one that takes it.
  for (int part : {1, 2}) {
    auto doc = Load(PlainPdf("/OutputIntents [31 0 R 32 0 R]", o));
    TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(part, u'B')));
    // Called directly instead of through Run, so the intents are checked without the effects of
    // the other steps.
    conv.FixOutputIntent();
    TpdfArray *intents = doc->DictArray(doc->Catalog(), "OutputIntents");
    ASSERT_TRUE(intents);
    // ICC colour space signatures are four characters long, hence the trailing blank.
    EXPECT_EQ(conv.OutputCS(), "RGB ");
    TpdfDict *first = doc->ResolveDict(intents->GetItem(0));
    if (part == 1) {
      // a version-4 profile is no PDF/A-1 profile: the sRGB intent goes in front, the X intent stays
      ASSERT_EQ(intents->Count(), 2);
      // The count is still two because the new sRGB intent takes the place of the one with the
      // refused profile.
      EXPECT_EQ(first->TextValue("OutputConditionIdentifier"), "sRGB IEC61966-2.1");
      EXPECT_EQ(first->TextValue("RegistryName"), "http://www.color.org");
      EXPECT_EQ(doc->ResolveDict(intents->GetItem(1))->NameValue("S"), "GTS_PDFX");
    } else {
      ASSERT_EQ(intents->Count(), 2);
      // Part 2 accepts version 4, so the existing intent stays first with its own identifier.
      EXPECT_EQ(first->TextValue("OutputConditionIdentifier"), "v4");
    }
    // every intent shares the chosen profile
    const int chosen = PdfAs<TpdfRef>(first->Get("DestOutputProfile"))->Num();
    // Object 30 is the input profile: part 2 must keep it, and part 1 must point at some other
    // object.
    EXPECT_EQ(part == 2, chosen == 30);
    // In part 1 this means the PDF/X intent, which came in with profile 30, has been redirected to
    // the new one.
    for (int i = 0; i < intents->Count(); ++i)
      EXPECT_EQ(PdfAs<TpdfRef>(doc->ResolveDict(intents->GetItem(i))->Get("DestOutputProfile"))->Num(), chosen);
  }

  // two PDF/A intents with different usable profiles end on the first
  std::map<int, QByteArray> two;
  // Two PDF/A intents, the first on an sRGB profile in object 30 and the second on a grey one in
  // object 32.
  two[30] = profileObj(SrgbIccProfile());
  two[31] = "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 30 0 R /DestOutputProfileRef << >> >>";
  two[32] = profileObj(GrayIccProfile());
  two[33] = "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 32 0 R >>";
  auto doc = Load(PlainPdf("/OutputIntents [31 0 R 33 0 R]", two));
  TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(3, u'B')));
  conv.FixOutputIntent();
  // Intent 33 came in with profile 32 and now refers to 30, the profile of the first intent.
  EXPECT_EQ(PdfAs<TpdfRef>(PdfAs<TpdfDict>(doc->GetObject(33))->Get("DestOutputProfile"))->Num(), 30);
  // A reference to an external profile is dropped; the embedded one beside it is what counts.
  EXPECT_FALSE(PdfAs<TpdfDict>(doc->GetObject(31))->Has("DestOutputProfileRef"));
}

TEST(PdfAConvert, LimitsAreClampedBelowPartFour)
{
  // The values sit in an array, in a nested dictionary and in an indirect string, so the clamp has
  // to reach all three places.
  const QByteArray extra = "/KivNums [3000000000 -3000000000 40000.5 -40000.5 12] /KivDict << /Big 3000000000 >> "
                           "/KivText 30 0 R";
  std::map<int, QByteArray> o;
  o[30] = "(" + QByteArray(70000, 'x') + ")";
  // Expected results per part. 40000.5 falls to 32767 in part 1 alone. The 70000-byte string is
  // cut to 65535 in part 1, to the shorter 32767 in parts 2 and 3, and left whole in part 4.
  struct Case {
    int Part;
    double Real;
    int StringLength;
  } cases[] = {{1, 32767, 65535}, {2, 40000.5, 32767}, {3, 40000.5, 32767}, {4, 40000.5, 70000}};
  for (const Case &c : cases) {
    auto doc = Load(PlainPdf(extra, o));
    const QStringList notes = PdfAConvRun(doc.get(), c.Part, c.Part == 4 ? 0 : u'B');
    TpdfArray *nums = doc->DictArray(doc->Catalog(), "KivNums");
    ASSERT_TRUE(nums);
    // The negative bound is expected as -2147483647, the mirror of the positive one, and not
    // -2147483648.
    const int64_t big = c.Part == 4 ? 3000000000LL : 2147483647LL;
    EXPECT_EQ(PdfAs<TpdfNumber>(nums->GetItem(0))->IntValue(), big) << c.Part;
    EXPECT_EQ(PdfAs<TpdfNumber>(nums->GetItem(1))->IntValue(), -big) << c.Part;
    EXPECT_EQ(PdfAs<TpdfNumber>(nums->GetItem(2))->Value(), c.Real) << c.Part;
    EXPECT_EQ(PdfAs<TpdfNumber>(nums->GetItem(3))->Value(), -c.Real) << c.Part;
    // A value inside the range must come through unchanged in each part.
    EXPECT_EQ(PdfAs<TpdfNumber>(nums->GetItem(4))->IntValue(), 12);
    EXPECT_EQ(doc->DictDict(doc->Catalog(), "KivDict")->IntValue("Big", 0), big);
    EXPECT_EQ(PdfAs<TpdfString>(doc->GetObject(30))->Bytes().size(), c.StringLength) << c.Part;
    // Shortening a string loses content, so it has to be reported; part 4 cuts nothing and must
    // not claim it did.
    EXPECT_EQ(notes.contains("Überlange Zeichenketten gekürzt."), c.Part != 4);
  }
}

TEST(PdfAConvert, FontsOnlyChangesNothingElse)
{
  // Each entry would be changed by another step of a full conversion: /AA, the JavaScript action,
  // the large number and the 2.0 header.
  const QByteArray data = PlainPdf("/AA << >> /OpenAction << /S /JavaScript /JS (x) >> /KivNums [3000000000]", {}, "2.0");
  auto doc = Load(data);
  TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(1, u'B'));
  o.FontsOnly = true;
  o.EmbedFonts = false; // what a substitute would be depends on the machine's fonts
  const QStringList notes = PdfAConvertDocument(doc.get(), o);
  // only the font step speaks: the page's Helvetica is used and not embedded
  EXPECT_EQ(notes, QStringList{"Schrift \"Helvetica\" ist nicht eingebettet und konnte nicht ersetzt werden."})
      << notes.join(" | ").toStdString();
  EXPECT_TRUE(doc->Catalog()->Has("AA"));
  EXPECT_TRUE(doc->Catalog()->Has("OpenAction"));
  EXPECT_FALSE(doc->Catalog()->Has("Metadata"));
  EXPECT_FALSE(doc->Catalog()->Has("OutputIntents"));
  EXPECT_EQ(doc->Version(), "2.0");
  // A full part 1 run would have clamped this to 2147483647.
  EXPECT_EQ(PdfAs<TpdfNumber>(doc->DictArray(doc->Catalog(), "KivNums")->GetItem(0))->IntValue(), 3000000000LL);
  // The content stream still selects /F1, so the font step has not rewritten the page either.
  EXPECT_EQ(doc->GetPage(0)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 1) Tj ET");
}

TEST(PdfAConvert, NotesAreKeptOncePerKindIgnoringCase)
{
  auto doc = Load(PlainPdf());
  TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(3, u'B')));
  conv.AddNote("Eins.");
  conv.AddNote("Zwei.");
  // Equal to "Eins." except for case, so it is dropped and the first spelling stays.
  conv.AddNote("EINS.");
  conv.AddNote("Eins.");
  conv.AddNote("Drei.");
  // Run returns the list in order of first addition
  conv.FixOutlines();
  // Notes added before Run survive it and come first; mid(0, 3) ignores what the run itself adds
  // behind them.
  EXPECT_EQ(conv.Run().mid(0, 3), (QStringList{"Eins.", "Zwei.", "Drei."}));
}

TEST(PdfAConvert, XmpCarryOver)
{
  const QString mm = "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">"
                     "<xmpMM:DocumentID>uuid:1</xmpMM:DocumentID></rdf:Description>";
  const QString dc = "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                     "<dc:format>application/pdf</dc:format></rdf:Description>";
  // A private namespace: whether this block survives depends on an extension schema declaring its
  // URI.
  const QString priv = "<rdf:Description rdf:about=\"\" xmlns:kiv=\"http://example.org/kiv/1.0/\">"
                       "<kiv:Number>12</kiv:Number></rdf:Description>";
  // The URI is written with blanks around it on purpose; it still has to match the namespace of
  // the private block, so the comparison must trim.
  const QString schema =
      "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
      "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"><pdfaExtension:schemas><rdf:Bag>"
      "<rdf:li rdf:parseType=\"Resource\"><pdfaSchema:namespaceURI> http://example.org/kiv/1.0/ "
      "</pdfaSchema:namespaceURI><pdfaSchema:prefix>kiv</pdfaSchema:prefix></rdf:li></rdf:Bag>"
      "</pdfaExtension:schemas></rdf:Description>";
  // A description without content; the first expectation below shows that it is not carried over.
  const QString empty = "<rdf:Description rdf:about=\"\"/>";

  // xmpMM is predefined, dc is written anew, an undeclared private block goes
  EXPECT_EQ(CarryOverXmp(Xmp(mm + dc + priv + empty), {}), "  " + mm);
  // declared in an extension schema: kept, with the schema block itself
  EXPECT_EQ(CarryOverXmp(Xmp(mm + priv + schema), {}), "  " + mm + "\n  " + priv + "\n  " + schema);
  // the caller's own text names the namespace: the caller's block replaces it
  EXPECT_EQ(CarryOverXmp(Xmp(priv + schema), "<x xmlns:kiv=\"http://example.org/kiv/1.0/\"/>"), "  " + schema);
  // No old packet gives an empty result, not a blank line or an indent.
  EXPECT_TRUE(CarryOverXmp({}, {}).isEmpty());
  // nested descriptions are one block
  const QString nested = "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">"
                         "<xmpMM:History><rdf:Seq><rdf:li><rdf:Description rdf:about=\"\"/>"
                         "<rdf:Description><xmpMM:x>1</xmpMM:x></rdf:Description></rdf:li></rdf:Seq>"
                         "</xmpMM:History></rdf:Description>";
  // The block holds a self-closing and a full inner description. Ending at the first closing tag
  // would cut it short, and counting the self-closing one as open would run on into the dc block.
  EXPECT_EQ(CarryOverXmp(Xmp(nested + dc), {}), "  " + nested);

  // through the converter: the carried block lands in the new packet next to the identification
  auto doc = Load(PdfWithXmp(Xmp(mm + priv + schema)));
  ConvertToPdfAPart(doc.get(), 2);
  const QString xmp = TpdfMetadata::XmpOf(doc.get());
  // The three values come from different sources: two carried blocks and the identification the
  // converter writes itself.
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "xmpMM:DocumentID"), "uuid:1");
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "kiv:Number"), "12");
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "pdfaid:part"), "2");
  // Pins the size of the predefined list, so adding or removing a namespace there has to be
  // matched here.
  EXPECT_EQ(PdfAConverterXmpNamespaces().size(), 19u);
}

TEST(PdfAConvert, PdfUaIdentificationGetsItsExtensionSchema)
{
  // pdfuaid carried from the old packet, written as an attribute (so no PdfUAPart is read)
  const QString ua = "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" "
                     "pdfuaid:amd=\"2005\"/>";
  // Parts 1 to 3 expect the pdfuaid namespace to be declared in an extension schema; part 4
  // expects the property without that declaration.
  for (int part : {1, 2, 3, 4}) {
    auto doc = Load(PdfWithXmp(Xmp(ua)));
    ConvertToPdfAPart(doc.get(), part);
    const QString xmp = TpdfMetadata::XmpOf(doc.get());
    EXPECT_TRUE(xmp.contains("pdfuaid:amd")) << part;
    EXPECT_EQ(xmp.contains("<pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>"),
              part != 4)
        << part;
    // Reloading makes the validator judge the packet that was actually written.
    auto again = SaveAndReload(doc.get());
    EXPECT_TRUE(DocumentLevelIds(ValidatePdfA(again.get(), part), part).isEmpty())
        << DocumentLevelIds(ValidatePdfA(again.get(), part), part).join("\n").toStdString();
  }
  // from PdfUAPart (element form): one schema entry, the file stays clean
  const QString uaPart = "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">"
                         "<pdfuaid:part>1</pdfuaid:part></rdf:Description>";
  auto doc = Load(PdfWithXmp(Xmp(uaPart)));
  ConvertToPdfAPart(doc.get(), 3);
  const QString xmp = TpdfMetadata::XmpOf(doc.get());
  // Exactly one: the element form is both read as PdfUAPart and present in the old packet, so a
  // second entry could slip in.
  EXPECT_EQ(xmp.count("<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"), 1);
  auto again = SaveAndReload(doc.get());
  EXPECT_TRUE(DocumentLevelIds(ValidatePdfA(again.get(), 3), 3).isEmpty());
}

TEST(PdfAConvert, EncryptionWithoutKeyIsRefusedWithKeyRemoved)
{
  // /Encrypt that cannot be read: the objects would stay encrypted, so nothing may change
  auto locked = Load(PlainPdf("/AA << >>", {}, "1.7"));
  // The entry is added after loading and points at object 99, so the document itself parsed
  // normally and just its encryption dictionary cannot be read.
  locked->Trailer()->PutRef("Encrypt", 99, 0);
  EXPECT_EQ(PdfAConvMessage([&] { ConvertToPdfAPart(locked.get(), 3); }),
            "Das Dokument ist verschlüsselt; ohne Kennwort ist keine Umwandlung möglich.");
  // /AA would be removed by a conversion, so its presence shows the refusal came first.
  EXPECT_TRUE(locked->Catalog()->Has("AA"));

  // an encrypted file opened with its (empty) user password converts, and the encryption goes
  if (!DocTest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf fehlt";
  // The arguments are an empty user password, an owner password and a 256-bit key; the "--" closes
  // qpdf's encryption options.
  const QByteArray enc = DocTest::Qpdf(PlainPdf(), {"--encrypt", "", "owner", "256", "--"});
  ASSERT_FALSE(enc.isEmpty());
  auto doc = Load(enc);
  // Makes sure the input really is encrypted, since otherwise the checks below would prove
  // nothing.
  ASSERT_TRUE(doc->IsEncrypted());
  const QStringList notes = PdfAConvRun(doc.get(), 3, u'B');
  // value(0) returns an empty string for an empty list, so a missing note fails the comparison
  // instead of crashing. The note must also be the first one.
  EXPECT_EQ(notes.value(0), "Verschlüsselung entfernt.");
  QByteArray saved;
  auto again = SaveAndReload(doc.get(), &saved);
  EXPECT_FALSE(again->IsEncrypted());
  // Readable text after reloading shows the content was decrypted before the encryption entry
  // went.
  EXPECT_EQ(again->GetPage(0)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 1) Tj ET");
  EXPECT_TRUE(DocumentLevelIds(ValidatePdfA(again.get(), 3), 3).isEmpty());
}

TEST(PdfAConvert, LanguageTagsAndNumberTexts)
{
  // Underscores become hyphens, empty subtags vanish and a subtag is cut at eight characters. A
  // digit is dropped from the first subtag ("1de") but kept in later ones ("x-2b"), and a
  // non-ASCII letter is dropped wherever it stands.
  const struct {
    const char *In, *Out;
  } tags[] = {{"de_DE", "de-DE"}, {"1de", "de"}, {"en-abcdefghi", "en-abcdefgh"}, {"de--CH", "de-CH"},
              {"x-2b", "x-2b"},   {"", ""},      {"de-Ä1", "de-1"}};
  for (const auto &t : tags) EXPECT_EQ(NormalizeLanguageTag(QString::fromUtf8(t.In)), QString::fromUtf8(t.Out)) << t.In;
  // An empty tag counts as valid, which agrees with the normalizer returning empty text for empty
  // input.
  EXPECT_TRUE(IsValidLanguageTag(""));
  EXPECT_TRUE(IsValidLanguageTag("de-DE"));
  EXPECT_FALSE(IsValidLanguageTag("de_DE"));

  EXPECT_EQ(PdfAFormatG(40000.5), "40000.5");
  EXPECT_EQ(PdfAFormatG(-32768), "-32768");
  EXPECT_EQ(PdfAFormatG(1e-40), "1e-40");
  // 0.1 has no exact binary form; the text must not show the digits of that error.
  EXPECT_EQ(PdfAFormatG(0.1), "0.1");
}

TEST(PdfAConvert, IccColorSpacesAreSharedPerComponentCount)
{
  auto doc = Load(PlainPdf());
  TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B')));
  auto a = conv.IccColorSpace(3);
  auto b = conv.IccColorSpace(3);
  auto g = conv.IccColorSpace(1);
  // The array is the name ICCBased followed by a reference to the profile stream, so item 1
  // carries the object number to compare.
  const int na = PdfAs<TpdfRef>(a->GetItem(1))->Num();
  // Two requests for three components must share one stream; otherwise each use would add another
  // copy of the profile to the file.
  EXPECT_EQ(na, PdfAs<TpdfRef>(b->GetItem(1))->Num());
  EXPECT_NE(na, PdfAs<TpdfRef>(g->GetItem(1))->Num());
  EXPECT_EQ(PdfAs<TpdfName>(a->GetItem(0))->Value(), "ICCBased");
  auto *stream = PdfAs<TpdfStream>(doc->GetObject(na));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Dict()->IntValue("N", 0), 3);
  // The decoded stream must equal the built-in profile byte for byte.
  EXPECT_EQ(doc->StreamData(stream), SrgbIccProfile());
  // Both spellings count: the content operator G for grey and the full colour space name.
  conv.NoteDeviceColor("G");
  conv.NoteDeviceColor("DeviceCMYK");
  EXPECT_TRUE(conv.UseGray());
  EXPECT_TRUE(conv.UseCMYK());
  // Asking for the three-component ICC space above must not count as use of device RGB.
  EXPECT_FALSE(conv.UseRGB());
}
