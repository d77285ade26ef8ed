// PDF/A conversion of streams, images and colour: filters undone, 16-bit images and soft masks
// made part-1 conformant, JPEG 2000 transcoded, ICC profiles repaired, PostScript XObjects and
// device colour bound through default colour spaces.
#include "JpxPeer.h"
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Filters.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Feeds hand-written stream objects to the PDF/A conversion and checks the dictionaries, the data
// and the notes that come out. PdfAObjStream writes one stream object, PdfAObjDoc puts such
// objects into a plain document, PdfAObjRun converts that document in place and PdfAObjStreamOf
// fetches an object again under its old number. The tests therefore rely on the conversion keeping
// object numbers. Notes are matched as literal German texts. Two later tests go further: one saves
// the result and runs the validator over it, the other renders it and compares pixels with the
// original.
QStringList PdfAObjRun(TpdfDocument *ADoc, int APart, char16_t ALevel = u'B')
{
  // Part 4 takes level 0, whatever ALevel says.
  return PdfAConvertDocument(ADoc, TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, APart == 4 ? 0 : ALevel)));
}

// Adds /Length itself, so ADict must not contain it. AData goes in as it is: when ADict names a
// filter, the caller has to pass bytes already encoded with it.
QByteArray PdfAObjStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// Adds AObjects to a plain document under their own numbers. Nothing here links them to a page,
// yet the tests expect them to be converted, so they cover objects that no page resource names.
std::unique_ptr<TpdfDocument> PdfAObjDoc(const std::map<int, QByteArray> &AObjects, const QByteArray &AExtraCatalog = {},
                                         const QByteArray &APageRes = {})
{
  // A copy, because the page and its content may be put in below. With APageRes set, objects 4 and
  // 5 of the caller would be overwritten.
  std::map<int, QByteArray> objs = AObjects;
  if (!APageRes.isEmpty()) {
    const QByteArray content = "q 1 0 0 1 0 0 cm Q";
    objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << " + APageRes + " >> /Contents 5 0 R >>";
    objs[5] = PdfAObjStream("", content);
  }
  return Load(PlainPdf(AExtraCatalog, objs));
}

// The pointer refers to an object of ADoc and must not be used after the document is gone.
TpdfStream *PdfAObjStreamOf(TpdfDocument *ADoc, int ANum) { return PdfAs<TpdfStream>(ADoc->GetObject(ANum)); }

} // namespace

TEST(PdfAConvertObjects, FiltersAreUndoneOrKept)
{
  // The bytes carry the JPEG start and end markers but are no decodable image. A row that expects
  // them back thus shows that the DCT data was passed on, not decoded and encoded again.
  const QByteArray payload = QByteArray("\xFF\xD8 pretend jpeg bytes \xFF\xD9", 24);
  // Unchanged picks the set of checks: true compares the raw bytes and the filter entry with the
  // input, false compares the new filter and the data decoded from it.
  struct Case {
    const char *Name;
    QByteArray Dict, Data;
    QByteArray ExpectFilter; // empty: no /Filter left
    QByteArray ExpectDecoded;
    bool Unchanged;
  } cases[] = {
      {"LZW then DCT keeps DCT", "/Filter [/LZWDecode /DCTDecode]", PdfATestLzw(payload), "DCTDecode", payload, false},
      {"LZW alone ends Flate", "/Filter /LZWDecode", PdfATestLzw("plain text 123"), "FlateDecode", "plain text 123", false},
      {"abbreviated Flate re-stored", "/Filter /Fl", PdfDeflate("abc abc abc", 6), "FlateDecode", "abc abc abc", false},
      {"abbreviated DCT behind LZW gets the full name", "/Filter [/LZW /DCT]", PdfATestLzw(payload), "DCTDecode", payload, false},
      {"unknown codec stays as it was", "/Filter [/LZWDecode /FooDecode]", PdfATestLzw("still encoded"), "", "", true},
      {"allowed filters are not touched", "/Filter /ASCIIHexDecode", "616263>", "ASCIIHexDecode", "abc", true},
  };
  for (const Case &c : cases) {
    // Each row gets a document of its own, so the notes of one row cannot satisfy another.
    auto doc = PdfAObjDoc({{30, PdfAObjStream(c.Dict, c.Data)}});
    const QStringList notes = PdfAObjRun(doc.get(), 2);
    TpdfStream *s = PdfAObjStreamOf(doc.get(), 30);
    ASSERT_TRUE(s) << c.Name;
    if (c.Unchanged) {
      EXPECT_EQ(s->Data(), c.Data) << c.Name;
      // Rebuilds the input text from the filter entry. Rows marked Unchanged must therefore hold
      // nothing but /Filter in their dictionary, spelled and spaced the way ToPdfBytes prints it.
      EXPECT_EQ(c.Dict, "/Filter " + s->Dict()->Get("Filter")->ToPdfBytes()) << c.Name;
      // An empty ExpectFilter marks the row whose chain ends in an unknown codec. Undoing the LZW
      // layer alone would leave data nobody can finish decoding, so the stream stays whole and a
      // note reports it; ExpectDecoded is not looked at.
      if (c.ExpectFilter.isEmpty())
        EXPECT_TRUE(notes.contains("Ein Strom mit unzulässigem Filter ließ sich nicht dekodieren.")) << c.Name;
      else
        EXPECT_EQ(doc->StreamData(s), c.ExpectDecoded) << c.Name;
      continue;
    }
    EXPECT_EQ(s->Dict()->NameValue("Filter"), QString::fromLatin1(c.ExpectFilter)) << c.Name;
    // For DCTDecode the decoder hands back the JPEG bytes themselves, which is why the rows with
    // DCT expect the payload here.
    const TpdfDecodeResult r = doc->DecodeStream(s);
    EXPECT_EQ(r.Data, c.ExpectDecoded) << c.Name;
    EXPECT_TRUE(notes.contains("Unzulässige Filter (z. B. LZW) durch Flate ersetzt.")) << c.Name;
  }

  // DCT parameters travel with the codec; the LZW ones are gone
  auto doc = PdfAObjDoc({{30, PdfAObjStream("/Filter [/LZWDecode /DCTDecode] /DecodeParms [<< /EarlyChange 1 >> << /ColorTransform 0 >>]",
                                            PdfATestLzw(payload))}});
  PdfAObjRun(doc.get(), 2);
  TpdfStream *s = PdfAObjStreamOf(doc.get(), 30);
  // /DecodeParms was an array running parallel to the two filters. With one filter left it has to
  // be a single dictionary, the one that stood at the place of DCTDecode.
  TpdfDict *parms = doc->ResolveDict(s->Dict()->Get("DecodeParms"));
  ASSERT_TRUE(parms);
  EXPECT_EQ(parms->IntValue("ColorTransform", -1), 0);
  EXPECT_FALSE(parms->Has("EarlyChange"));
  // Data() gives the stored bytes, so this shows that the LZW layer is gone from the file itself
  // and not just from the dictionary.
  EXPECT_EQ(s->Data(), payload);

  // external data and, in part 1, compressed metadata streams
  auto ext = PdfAObjDoc({{30, PdfAObjStream("/F (outside.bin) /FFilter /LZWDecode", "x")},
                         {31, PdfAObjStream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", PdfDeflate("<x/>", 6))}});
  const QStringList notes = PdfAObjRun(ext.get(), 1);
  // Both entries have to go together: /FFilter describes the external file and means nothing
  // without /F.
  EXPECT_FALSE(PdfAObjStreamOf(ext.get(), 30)->Dict()->Has("F"));
  EXPECT_FALSE(PdfAObjStreamOf(ext.get(), 30)->Dict()->Has("FFilter"));
  EXPECT_TRUE(notes.contains("Verweise auf externe Stromdaten (/F) entfernt."));
  // object 31 is no longer the catalog's metadata (the converter writes a fresh one) but is still fixed
  EXPECT_FALSE(PdfAObjStreamOf(ext.get(), 31)->Dict()->Has("Filter"));
  // Part 1 wants metadata readable as plain text, so the stored bytes themselves must be the XML,
  // not merely decode to it.
  EXPECT_EQ(PdfAObjStreamOf(ext.get(), 31)->Data(), "<x/>");
}

TEST(PdfAConvertObjects, SixteenBitImagesAndSoftMasksInPart1)
{
  // Two RGB pixels of 16 bits: 2 * 3 * 2 = 12 bytes. The length is given because the first byte is
  // zero and would end a C string.
  const QByteArray sixteen("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 12);
  const QByteArray image = "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16";
  {
    auto doc = PdfAObjDoc({{30, PdfAObjStream(image, sixteen)}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    TpdfStream *s = PdfAObjStreamOf(doc.get(), 30);
    // Of each big-endian pair the high byte remains: 0x0203 becomes 0x02 and 0x0A0B becomes 0x0A,
    // so 12 bytes shrink to 6.
    EXPECT_EQ(doc->StreamData(s), QByteArray("\x00\x02\x04\x06\x08\x0A", 6));
    EXPECT_EQ(s->Dict()->IntValue("BitsPerComponent", 0), 8);
    EXPECT_TRUE(notes.contains("Bilder mit 16 Bit je Farbe auf 8 Bit verringert."));
  }
  {
    // part 2 allows 16 bits
    auto doc = PdfAObjDoc({{30, PdfAObjStream(image, sixteen)}});
    PdfAObjRun(doc.get(), 2);
    EXPECT_EQ(PdfAObjStreamOf(doc.get(), 30)->Dict()->IntValue("BitsPerComponent", 0), 16);
  }

  // soft masks burnt onto white: RGB and Gray toward 255, CMYK toward 0; nearest-neighbour mask
  struct Case {
    // Each row is one pixel line. The result of a sample is value * a + white * (1 - a) with a =
    // mask / 255. For "Gray half" that is 0 * 128/255 + 255 * 127/255 = 127. White is 0 for CMYK
    // because it means no ink, so the transparent CMYK pixel drops from 0x80 to 0. With masks of
    // another width, both pixels of the two-pixel row read mask pixel 0, and the single pixel of
    // the last row also reads pixel 0, which is opaque.
    const char *Name;
    QByteArray Cs;
    QByteArray Pixels, Mask;
    int MaskW;
    QByteArray Expect;
  } cases[] = {
      {"RGB transparent", "/DeviceRGB", QByteArray(3, '\0'), QByteArray(1, '\0'), 1, QByteArray(3, '\xFF')},
      {"RGB opaque", "/DeviceRGB", QByteArray(3, '\0'), QByteArray(1, '\xFF'), 1, QByteArray(3, '\0')},
      {"CMYK transparent", "/DeviceCMYK", QByteArray(4, '\x80'), QByteArray(1, '\0'), 1, QByteArray(4, '\0')},
      {"Gray half", "/DeviceGray", QByteArray(1, '\0'), QByteArray(1, '\x80'), 1, QByteArray(1, char(127))},
      {"two pixels, mask of one", "/DeviceGray", QByteArray(2, '\0'), QByteArray(1, '\0'), 1, QByteArray(2, '\xFF')},
      {"one pixel, mask of two takes the first", "/DeviceGray", QByteArray(1, '\0'), QByteArray("\xFF\x00", 2), 2,
       QByteArray(1, '\0')},
  };
  for (const Case &c : cases) {
    const int n = c.Cs == "/DeviceRGB" ? 3 : c.Cs == "/DeviceCMYK" ? 4 : 1;
    // The width follows from the sample count, for example 3 bytes / 3 components = 1 pixel, so a
    // row need not state it.
    const int w = int(c.Pixels.size() / n);
    auto doc = PdfAObjDoc({{30, PdfAObjStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) +
                                                  " /Height 1 /BitsPerComponent 8 /SMask 31 0 R /ColorSpace " + c.Cs,
                                              c.Pixels)},
                           {31, PdfAObjStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(c.MaskW) +
                                                  " /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                              c.Mask)}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    TpdfStream *s = PdfAObjStreamOf(doc.get(), 30);
    EXPECT_EQ(doc->StreamData(s), c.Expect) << c.Name;
    // The mask entry must vanish once its effect is in the pixels, otherwise it would be applied
    // twice and part 1 would still forbid the file.
    EXPECT_FALSE(s->Dict()->Has("SMask")) << c.Name;
    EXPECT_TRUE(notes.contains("Weiche Masken von Bildern auf weißen Hintergrund verrechnet (PDF/A-1 erlaubt keine Transparenz)."))
        << c.Name;
  }

  // a 16-bit mask cannot be burnt in: it goes, with its own note unless another was composited
  const QByteArray mask16 = PdfAObjStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray",
                                          QByteArray(2, '\0'));
  // Shared by the cases below, which differ in what they put under object 31.
  const QByteArray img = PdfAObjStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /SMask 31 0 R /ColorSpace /DeviceGray",
                                       QByteArray(1, '\0'));
  {
    auto doc = PdfAObjDoc({{30, img}, {31, mask16}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    EXPECT_FALSE(PdfAObjStreamOf(doc.get(), 30)->Dict()->Has("SMask"));
    EXPECT_TRUE(notes.contains("Weiche Masken von Bildern entfernt (PDF/A-1 erlaubt keine Transparenz)."));
    // The mask value is 0, fully transparent, yet the pixel stays black and does not turn white: a
    // mask that cannot be used is dropped without touching the image.
    EXPECT_EQ(doc->StreamData(PdfAObjStreamOf(doc.get(), 30)), QByteArray(1, '\0'));
  }
  {
    // an earlier image was composited: only that note
    auto doc = PdfAObjDoc({{28, PdfAObjStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /SMask 29 0 R /ColorSpace /DeviceGray",
                                              QByteArray(1, '\0'))},
                           {29, PdfAObjStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                              QByteArray(1, '\0'))},
                           {30, img},
                           {31, mask16}});
    // Image 30 still has its unusable 16-bit mask, but image 28 was composited in the same run,
    // and that suppresses the note about removal.
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    EXPECT_FALSE(notes.contains("Weiche Masken von Bildern entfernt (PDF/A-1 erlaubt keine Transparenz)."));
  }
  {
    // a mask that claims more pixels than it holds is refused, not read past its end
    auto doc = PdfAObjDoc({{30, img},
                           {31, PdfAObjStream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8",
                                              QByteArray(4, '\0'))}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    // The outcome is the same as for the 16-bit mask: the mask goes and the same note is given.
    EXPECT_TRUE(notes.contains("Weiche Masken von Bildern entfernt (PDF/A-1 erlaubt keine Transparenz)."));
  }
}

TEST(PdfAConvertObjects, ImageEntriesFormsAndPostScript)
{
  // One document holds an object for each rule. /Vivid is none of the standard rendering intents.
  // Objects 33 and 34 differ in /Type alone, to show that /Subtype /PS by itself does not make a
  // PostScript XObject.
  auto doc = PdfAObjDoc({
      {30, PdfAObjStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                         "/Alternates [] /OPI << >> /Interpolate true /Intent /Vivid",
                         QByteArray(1, '\0'))},
      {31, PdfAObjStream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /BitsPerComponent 8", QByteArray(1, '\0'))},
      {32, PdfAObjStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OPI << >> /Ref << /F (x.pdf) >> "
                         "/Group << /S /Transparency >>",
                         "")},
      {33, PdfAObjStream("/Type /XObject /Subtype /PS", "showpage")},
      {34, PdfAObjStream("/Type /Foo /Subtype /PS", "showpage")},
  });
  const QStringList notes = PdfAObjRun(doc.get(), 1);
  TpdfDict *image = PdfAObjStreamOf(doc.get(), 30)->Dict();
  for (const char *key : {"Alternates", "OPI", "Interpolate", "Intent"}) EXPECT_FALSE(image->Has(key)) << key;
  // An image mask has one bit per sample. At that depth 8 x 1 pixels take exactly the one byte the
  // stream holds, so correcting the entry leaves entry and data in agreement.
  EXPECT_EQ(PdfAObjStreamOf(doc.get(), 31)->Dict()->IntValue("BitsPerComponent", 0), 1);
  TpdfDict *form = PdfAObjStreamOf(doc.get(), 32)->Dict();
  for (const char *key : {"OPI", "Ref", "Group"}) EXPECT_FALSE(form->Has(key)) << key;
  TpdfStream *ps = PdfAObjStreamOf(doc.get(), 33);
  // The object is turned into an empty form in place, so a page that draws it by name still finds
  // a valid XObject. A form must have /BBox, hence the zero-sized one.
  EXPECT_EQ(ps->Dict()->NameValue("Subtype"), "Form");
  EXPECT_TRUE(ps->Data().isEmpty());
  EXPECT_EQ(ps->Dict()->Get("BBox")->ToPdfBytes(), "[0 0 0 0]");
  TpdfStream *foo = PdfAObjStreamOf(doc.get(), 34);
  EXPECT_EQ(foo->Dict()->NameValue("Subtype"), "PS");
  // Its type is not /XObject, so even the PostScript text in it stays as it was.
  EXPECT_EQ(foo->Data(), "showpage");
  for (const char *note : {"Alternative Bilder (/Alternates) entfernt.", "PostScript- und OPI-Angaben in Formen entfernt.",
                           "Referenz-XObjects: es bleibt der eingebettete Ersatzinhalt.", "Transparenzgruppen entfernt (PDF/A-1).",
                           "PostScript-XObjects durch leere Formen ersetzt."})
    EXPECT_TRUE(notes.contains(QString::fromUtf8(note))) << note;

  // part 2 keeps the transparency group
  auto two = PdfAObjDoc({{32, PdfAObjStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >>", "")}});
  // Part 2 allows transparency, so the group that part 1 removes must survive here.
  PdfAObjRun(two.get(), 2);
  EXPECT_TRUE(PdfAObjStreamOf(two.get(), 32)->Dict()->Has("Group"));
}

TEST(PdfAConvertObjects, IccProfilesRepairedByPart)
{
  // a version-4 CMYK printer profile
  QByteArray v4 = CmykIccProfile();
  // Bytes 8 and 9 of an ICC header hold the profile version. Only these change; the header still
  // declares CMYK data.
  v4[8] = 4;
  v4[9] = 0;
  // Wrong in two ways for part 1: /N 3 contradicts a CMYK profile with four components, and that
  // part does not allow version 4 profiles.
  const QByteArray profile = PdfAObjStream("/N 3 /Alternate /DeviceRGB", v4);
  const QByteArray cs = "/ColorSpace [/ICCBased 31 0 R]";
  {
    // Object 30 has no other job than to refer to the stream through /ICCBased, which marks object
    // 31 as a colour profile.
    auto doc = PdfAObjDoc({{30, "<< " + cs + " >>"}, {31, profile}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    TpdfStream *s = PdfAObjStreamOf(doc.get(), 31);
    // The stated /N decides, not the profile: with 3 components the replacement is sRGB. Colours
    // that use this space have three values, so a CMYK profile would not fit them.
    EXPECT_EQ(doc->StreamData(s), SrgbIccProfile());
    EXPECT_EQ(s->Dict()->IntValue("N", 0), 3);
    EXPECT_FALSE(s->Dict()->Has("Alternate"));
    EXPECT_TRUE(notes.contains("Ungültige oder unpassende ICC-Profile durch eigene ersetzt."));
  }
  {
    // /N 4 in part 2: the v4 profile is allowed and matches
    auto doc = PdfAObjDoc({{30, "<< " + cs + " >>"}, {31, PdfAObjStream("/N 4", v4)}});
    const QStringList notes = PdfAObjRun(doc.get(), 2);
    // Compared with v4 itself, so any replacement, even by another CMYK profile, would fail.
    EXPECT_EQ(doc->StreamData(PdfAObjStreamOf(doc.get(), 31)), v4);
    EXPECT_FALSE(notes.contains("Ungültige oder unpassende ICC-Profile durch eigene ersetzt."));
  }
  {
    // no /N: taken from the profile; garbage data gets the sRGB profile
    auto doc = PdfAObjDoc({{30, "<< /A [/ICCBased 31 0 R] /B [/ICCBased 32 0 R] >>"}, {31, PdfAObjStream("", v4)},
                           {32, PdfAObjStream("/N 7", "junk")}});
    PdfAObjRun(doc.get(), 2);
    EXPECT_EQ(PdfAObjStreamOf(doc.get(), 31)->Dict()->IntValue("N", 0), 4);
    // Same bytes as in the case before, but without /N the stream is not accepted as it stands: it
    // gets /N 4 and the converter's own CMYK profile in place of the version 4 one.
    EXPECT_EQ(doc->StreamData(PdfAObjStreamOf(doc.get(), 31)), CmykIccProfile());
    // ICCBased allows 1, 3 or 4 components. Neither /N 7 nor the unreadable data gives a usable
    // count, so 3 is the fallback.
    EXPECT_EQ(PdfAObjStreamOf(doc.get(), 32)->Dict()->IntValue("N", 0), 3);
    EXPECT_EQ(doc->StreamData(PdfAObjStreamOf(doc.get(), 32)), SrgbIccProfile());
  }
}

TEST(PdfAConvertObjects, DefaultColourSpacesWhereTheIntentDoesNotCover)
{
  // CMYK output intent; DeviceRGB used by an image of page 1 and a form of page 2
  std::map<int, QByteArray> objs = PdfATestPages(2);
  // The output intent describes CMYK, so DeviceCMYK is covered by it and DeviceRGB is not.
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
            "/OutputConditionIdentifier (press) /DestOutputProfile 40 0 R >>] >>";
  objs[40] = PdfAObjStream("/N 4", CmykIccProfile());
  objs[41] = PdfAObjStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                           QByteArray(3, '\0'));
  // The form has resources of its own but no content and no colour space. It is still expected to
  // get DefaultRGB, because a default colour space on the page does not reach into a form with its
  // own /Resources.
  objs[42] = PdfAObjStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ProcSet [/PDF] >>", "");
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 41 0 R >> >> /Contents 5 0 R >>";
  objs[6] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 42 0 R >> >> /Contents 7 0 R >>";
  DocTest::TBuildOptions opt;
  auto doc = Load(DocTest::BuildPdf(objs, opt));
  const QStringList notes = PdfAObjRun(doc.get(), 2);
  // Collects the object numbers of the profiles behind each DefaultRGB. Ending with a single
  // number proves that the profile was written once and shared.
  QSet<int32_t> targets;
  int dicts = 0;
  for (int p = 0; p < 2; ++p) {
    TpdfDict *res = doc->GetPage(p)->Resources();
    TpdfDict *css = doc->ResolveDict(res->Get("ColorSpace"));
    ASSERT_TRUE(css) << p;
    // The value is an array of the form [/ICCBased ref], so item 1 is the reference to the profile
    // stream.
    TpdfArray *def = doc->ResolveArray(css->Get("DefaultRGB"));
    ASSERT_TRUE(def) << p;
    targets.insert(PdfAs<TpdfRef>(def->GetItem(1))->Num());
    // The intent already covers CMYK; a default for it would be needless.
    EXPECT_FALSE(css->Has("DefaultCMYK"));
    ++dicts;
  }
  TpdfDict *formRes = doc->ResolveDict(PdfAObjStreamOf(doc.get(), 42)->Dict()->Get("Resources"));
  TpdfArray *formDef = doc->ResolveArray(doc->ResolveDict(formRes->Get("ColorSpace"))->Get("DefaultRGB"));
  targets.insert(PdfAs<TpdfRef>(formDef->GetItem(1))->Num());
  EXPECT_EQ(dicts, 2);
  ASSERT_EQ(targets.size(), 1);
  EXPECT_EQ(doc->StreamData(PdfAObjStreamOf(doc.get(), *targets.begin())), SrgbIccProfile());
  EXPECT_TRUE(notes.contains("Geräte-RGB-Farben über das sRGB-Profil (DefaultRGB) eingebunden."));

  // an RGB intent needs none
  auto rgb = Load(PlainPdf({}, {{41, objs[41]}}));
  const QStringList rgbNotes = PdfAObjRun(rgb.get(), 2);
  EXPECT_FALSE(rgbNotes.contains("Geräte-RGB-Farben über das sRGB-Profil (DefaultRGB) eingebunden."));
  EXPECT_FALSE(doc->ResolveDict(rgb->GetPage(0)->Resources()->Get("ColorSpace")));
}

TEST(PdfAConvertObjects, JpegTwoThousandTranscoded)
{
  if (!JpxPeer::ToolsPresent()) GTEST_SKIP() << "opj_compress missing";
  QTemporaryDir dir;
  JpxPeer::TRawSpec spec;
  spec.W = 16;
  spec.H = 8;
  spec.N = 3;
  // Rate 1 asks opj_compress for no size reduction.
  const QByteArray jp2 = JpxPeer::Encode(dir.path(), spec, JpxPeer::MakeImage(spec), {"-r", "1"}, ".jp2");
  ASSERT_FALSE(jp2.isEmpty());
  TpdfJpxImage expected;
  // The expected samples come from the same decoder, so this test checks that the conversion keeps
  // what was decoded and not whether the decoding is right.
  ASSERT_TRUE(PdfDecodeJpx(jp2, expected));
  // JPXDecode images may leave out /ColorSpace and /BitsPerComponent, and this one does. A Flate
  // image needs both, so the conversion has to fill them in from the decoded picture. /SMaskInData
  // 1 promises an alpha channel that the three-component file does not have.
  const QByteArray dict = "/Type /XObject /Subtype /Image /Width 16 /Height 8 /Filter /JPXDecode /SMaskInData 1";
  {
    // part 1 always transcodes; the decoder's colour space is taken
    auto doc = PdfAObjDoc({{30, PdfAObjStream(dict, jp2)}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    TpdfStream *s = PdfAObjStreamOf(doc.get(), 30);
    EXPECT_EQ(s->Dict()->NameValue("Filter"), "FlateDecode");
    EXPECT_EQ(s->Dict()->NameValue("ColorSpace"), "DeviceRGB");
    EXPECT_EQ(s->Dict()->IntValue("BitsPerComponent", 0), 8);
    EXPECT_FALSE(s->Dict()->Has("SMaskInData"));
    EXPECT_FALSE(s->Dict()->Has("SMask")); // no alpha channel to carry
    EXPECT_EQ(doc->StreamData(s), expected.Samples);
    EXPECT_TRUE(notes.contains("JPEG-2000-Bilder verlustfrei in Flate umgewandelt."));
  }
  {
    // broken JPEG 2000 stays as it was
    auto doc = PdfAObjDoc({{30, PdfAObjStream(dict, jp2.left(40))}});
    const QStringList notes = PdfAObjRun(doc.get(), 1);
    // Part 1 does not allow this filter, but replacing it without samples would lose the image;
    // the note tells the user instead.
    EXPECT_EQ(PdfAObjStreamOf(doc.get(), 30)->Dict()->NameValue("Filter"), "JPXDecode");
    EXPECT_TRUE(notes.contains("JPEG-2000-Bild nicht dekodierbar; es bleibt unverändert."));
  }
}

TEST(PdfAConvertObjects, ConvertedFixturesPassTheValidatorsStreamAndColourRows)
{
  // one file with everything this pass addresses; after conversion the validator finds none of it
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 30 0 R /Ps 33 0 R >> >> /Contents 5 0 R >>";
  objs[5] = PdfAObjStream("", "q 1 0 0 1 0 0 cm /Im Do /Ps Do Q");
  // Several steps meet in this one image: the LZW layer must be undone before the 16-bit samples
  // can be halved, and the mask can only be applied to 8-bit samples. The data is 2 * 3 * 2 = 12
  // bytes before packing.
  objs[30] = PdfAObjStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 "
                           "/Filter /LZWDecode /SMask 31 0 R",
                           PdfATestLzw(QByteArray(12, '\x40')));
  objs[31] = PdfAObjStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                           QByteArray(2, '\x80'));
  objs[33] = PdfAObjStream("/Type /XObject /Subtype /PS", "showpage");
  auto doc = Load(DocTest::BuildPdf(objs, {}));
  PdfAObjRun(doc.get(), 1);
  // The validator looks at the file as written and read again, so faults that arise while saving
  // show up as well.
  auto back = SaveAndReload(doc.get());
  const QList<TpdfAIssue> issues = ValidatePdfAFlavour(back.get(), TpdfAFlavour::Make(1, u'B'));
  // external data, filters, images, forms and PostScript, ICC profiles, device colour, soft masks
  for (int row : {8, 9, 32, 33, 35, 36, 44, 45, 46, 47, 48, 49, 50, 51, 61})
    if (const TpdfAIssue *i = FindRule(issues, row, 1)) ADD_FAILURE() << row << ": " << i->Message.toStdString();
  // the same file before conversion does report the filter, the image and PostScript rows
  auto before = Load(DocTest::BuildPdf(objs, {}));
  const QList<TpdfAIssue> old = ValidatePdfAFlavour(before.get(), TpdfAFlavour::Make(1, u'B'));
  // The counter-check: these four rows are also in the list above, and finding them before the
  // conversion shows that the validator does detect them and that their absence afterwards means
  // something.
  for (int row : {9, 47, 51, 61}) EXPECT_TRUE(FindRule(old, row, 1)) << row;
}

namespace {

// The page rendered by pdftoppm at 72 dpi (empty image when the tool is missing or fails).
QImage PdfAObjRender(const QByteArray &APdf, const QString &AName)
{
  // AName also names the picture in the shared temporary directory, so each call needs its own
  // name or it would overwrite an earlier result.
  const QString in = DocTest::WriteTemp(AName + ".pdf", APdf);
  const QString out = DocTest::TempDir() + "/" + AName;
  // With -singlefile pdftoppm adds no page number, so the result is exactly AName.png. At 72 dpi
  // one point becomes one pixel.
  const DocTest::TToolResult r = DocTest::RunTool("pdftoppm", {"-r", "72", "-png", "-singlefile", in, out});
  if (r.ExitCode != 0) return QImage();
  return QImage(out + ".png").convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PdfAConvertObjectsPeer, SoftMaskCompositedOnWhiteRendersAsBefore)
{
  if (!DocTest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  // a red 2 x 1 image whose left pixel is fully transparent, drawn over the whole 40 x 20 page
  std::map<int, QByteArray> objs = PdfATestPages(1);
  // The page size is set on the page tree node and inherited by page 4. The entry replaces object
  // 2 from PdfATestPages, so it has to list the page again.
  objs[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 40 20] >>";
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 30 0 R >> >> /Contents 5 0 R >>";
  // Scales the unit square of the image to 40 x 20, so each of its two pixels covers a 20 x 20
  // half of the page.
  objs[5] = PdfAObjStream("", "q 40 0 0 20 0 0 cm /Im Do Q");
  objs[30] = PdfAObjStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                           "/SMask 31 0 R",
                           QByteArray("\xFF\x00\x00\xFF\x00\x00", 6));
  objs[31] = PdfAObjStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                           QByteArray("\x00\xFF", 2));
  const QByteArray original = DocTest::BuildPdf(objs, {});
  auto doc = Load(original);
  PdfAObjRun(doc.get(), 1);
  QByteArray converted;
  // The second argument receives the bytes of the saved file, which the checks below need; the
  // reloaded document is not used.
  SaveAndReload(doc.get(), &converted);
  EXPECT_TRUE(DocTest::QpdfCheck(converted));
  const QImage before = PdfAObjRender(original, "smask-before");
  const QImage after = PdfAObjRender(converted, "smask-after");
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  ASSERT_EQ(before.size(), after.size());
  QDir().mkpath(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR));
  // An enlarged copy for looking at by eye; no check depends on it.
  after.scaled(after.width() * 8, after.height() * 8).save((QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/pdfa-softmask-after.png")));
  // away from the seam, both halves agree: white where the mask hid the image, red where it showed
  const int y = after.height() / 2;
  // At a width of 40 these are columns 2, 8, 32 and 37. The seam lies at 20, where a renderer may
  // blend the two halves differently with and without a mask.
  for (int x : {2, 8, after.width() - 8, after.width() - 3}) {
    const QColor b = before.pixelColor(x, y), a = after.pixelColor(x, y);
    EXPECT_LE(std::abs(b.red() - a.red()) + std::abs(b.green() - a.green()) + std::abs(b.blue() - a.blue()), 12) << x;
  }
  // The comparison above would also pass if both renderings were wrong in the same way, so the two
  // halves are checked against their exact colours too.
  EXPECT_EQ(after.pixelColor(2, y), QColor(255, 255, 255));
  EXPECT_EQ(after.pixelColor(after.width() - 3, y), QColor(255, 0, 0));
}
