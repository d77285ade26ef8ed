// The PDF/A colour and imaging checks: output intents, ICC profiles, device colour against the
// output intent and the default colour spaces, colour spaces, graphics states, images and the
// colour boxes of JPEG 2000 data.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace kivPdf {

namespace {

// Judges colour and imaging in a PDF against the PDF/A part in FPart and reports each breach
// through Report with a numbered row. CheckOutputIntents leaves the profile's colour space tag in
// FOutputCS and its bytes in FOutputProfile; CheckDeviceColor and CheckIccProfile read them, so it
// has to run first. CheckColorSpace unwraps nested colour spaces until it reaches a device space
// or an ICC profile, and CheckImage feeds it and hands JPXDecode images to CheckJpx. FChecked
// keeps shared objects from being examined twice, while device colour is judged on each use
// because the default colour spaces in force vary.
QString PdfAColFmt(const char *AText) { return QString::fromUtf8(AText); }

// Reads four bytes, most significant first, so 00 00 00 0C gives 12. Each byte goes through
// uint8_t because a signed char of 0xFF would otherwise spread its sign over the upper bits. The
// caller has to ensure that AAt + 3 lies inside the data.
uint32_t PdfAColBe32(const QByteArray &AData, qsizetype AAt)
{
  return (uint32_t(uint8_t(AData[AAt])) << 24) | (uint32_t(uint8_t(AData[AAt + 1])) << 16) |
         (uint32_t(uint8_t(AData[AAt + 2])) << 8) | uint32_t(uint8_t(AData[AAt + 3]));
}

// What the box walk found. The initial values mean "not seen", so data without any readable box
// still leads to flags in Jp2ColourFlags.
struct TPdfAJp2Facts {
  int Components = 0;
  // Stays -1 until an ihdr box of sufficient size is read, which keeps "no header" apart from the
  // real byte value 255.
  int DepthByte = -1;
  int Colr = 0;
  int ColrApprox1 = 0;
  // Comes from the first colr box alone; 0 means there was none with content.
  int Meth = 0;
  // Wider than the 32-bit field it holds, so that -1 cannot collide with a value read from the
  // file.
  int64_t EnumCs = -1;
  bool Bpcc = false;
};

// Walks the boxes between AStart and AEnd, each made of a four-byte length, a four-byte type and
// its content. Only jp2h is entered recursively, because ihdr, bpcc and colr sit inside it. A box
// with an impossible length ends the walk at that level, and the facts gathered so far are kept.
void PdfAColReadBoxes(const QByteArray &AData, qsizetype AStart, qsizetype AEnd, int ADepth, TPdfAJp2Facts &AFacts)
{
  qsizetype at = AStart;
  // A box header needs eight bytes, so a shorter rest is ignored. The depth limit stops jp2h boxes
  // nested in one another from recursing without end.
  while (AEnd - at >= 8 && ADepth < 4) {
    int64_t length = PdfAColBe32(AData, at);
    const QByteArray type = AData.mid(at + 4, 4);
    qsizetype header = 8;
    // A length of 1 announces an eight-byte length after the type. Its low four bytes start at at
    // + 12, and the content then begins after 16 bytes instead of 8.
    if (length == 1) {
      if (AEnd - at < 16) return;
      length = PdfAColBe32(AData, at + 12);
      header = 16;
    } else if (length == 0) {
      // A length of 0 means that the box runs to the end of the enclosing range.
      length = AEnd - at;
    }
    // This keeps the walk moving and inside the buffer: a length of 4 would put the next box
    // inside this header, and one larger than the rest would read past AEnd.
    if (length < header || length > AEnd - at) return;
    const qsizetype content = at + header;
    const qsizetype size = length - header;
    if (type == "jp2h") {
      PdfAColReadBoxes(AData, content, at + length, ADepth + 1, AFacts);
    } else if (type == "ihdr") {
      // Height and width take the first eight content bytes, then come two bytes of component
      // count and one of bit depth. Bytes 00 03 at offset 8 give three components.
      if (size >= 14) {
        AFacts.Components = (uint8_t(AData[content + 8]) << 8) | uint8_t(AData[content + 9]);
        AFacts.DepthByte = uint8_t(AData[content + 10]);
      }
    } else if (type == "bpcc") {
      AFacts.Bpcc = true;
    } else if (type == "colr") {
      ++AFacts.Colr;
      // The third content byte is the approximation field; boxes carrying 1 there are counted
      // separately, because one such box among several settles which is authoritative.
      if (size >= 3 && uint8_t(AData[content + 2]) == 1) ++AFacts.ColrApprox1;
      // Later colr boxes only raise the counters. The enumerated colour space follows three single
      // bytes, so it needs 3 + 4 = 7 bytes of content and is read for method 1 only.
      if (AFacts.Colr == 1 && size >= 1) {
        AFacts.Meth = uint8_t(AData[content]);
        if (AFacts.Meth == 1 && size >= 7) AFacts.EnumCs = PdfAColBe32(AData, content + 3);
      }
    }
    at += length;
  }
}

// The blend modes accepted from part 2 on; part 1 has its own shorter test in CheckExtGState. The
// list is built on the first call and shared afterwards.
const QStringList &PdfAColBlendModes()
{
  static const QStringList modes = {"Normal",    "Compatible", "Multiply",  "Screen",     "Overlay",   "Darken",
                                    "Lighten",   "ColorDodge", "ColorBurn", "HardLight",  "SoftLight", "Difference",
                                    "Exclusion", "Hue",        "Saturation", "Color",     "Luminosity"};
  return modes;
}

} // namespace

// Returns a bit mask: 1 for the component count, 2 for the number of authoritative colr boxes, 4
// for the colr method, 8 for the CIEJab space and 16 for the bit depth. With AHasColorSpace the
// three colr bits are left out, since the image dictionary's own colour space takes precedence
// over the one in the data.
int Jp2ColourFlags(const QByteArray &AData, bool AHasColorSpace)
{
  if (AData.size() < 12) return 0;
  TPdfAJp2Facts facts;
  // The boxes are read only behind the 12-byte signature box. Without it the facts keep their
  // initial values, which gives 1 + 2 + 4 + 16 = 23, or 17 when the image has its own /ColorSpace.
  if (PdfAColBe32(AData, 0) == 12 && AData.mid(4, 4) == QByteArray("jP  ", 4)) PdfAColReadBoxes(AData, 0, AData.size(), 0, facts);
  int flags = 0;
  if (facts.Components != 1 && facts.Components != 3 && facts.Components != 4) flags |= 1;
  if (!AHasColorSpace) {
    // Either condition is enough: a single colr box passes whatever its approximation byte, and
    // three boxes pass if exactly one of them carries 1.
    if (facts.Colr != 1 && facts.ColrApprox1 != 1) flags |= 2;
    if (facts.Meth < 1 || facts.Meth > 3) flags |= 4;
    if (facts.EnumCs == 19) flags |= 8;
  }
  // The low seven bits hold the depth minus one and the top bit the sign, so 7 is 8 bits unsigned,
  // 0x87 is 8 bits signed and 37 is the 38-bit maximum. The value 255 and a bpcc box both mean
  // that the depth differs between components.
  if (facts.Bpcc || facts.DepthByte < 0 || (facts.DepthByte & 0x7F) > 37 || facts.DepthByte == 255) flags |= 16;
  return flags;
}

// Output intents --------------------------------------------------------------------------------

void TValidator::CheckOutputIntents()
{
  // Cleared before any early return, so a document without output intents leaves both empty, which
  // CheckDeviceColor takes as "no output intent".
  FOutputCS.clear();
  FOutputProfile.clear();
  TpdfDict *catalog = FDoc->Catalog();
  TpdfArray *intents = catalog ? FDoc->ResolveArray(catalog->Get(QStringLiteral("OutputIntents"))) : nullptr;
  if (!intents) return;
  TpdfStream *first = nullptr;
  bool differing = false;
  for (int i = 0; i < intents->Count(); ++i) {
    TpdfDict *intent = FDoc->ResolveDict(intents->GetItem(i));
    if (!intent) continue;
    const QString s = FDoc->ResolveName(intent->Get(QStringLiteral("S")), QString());
    // Part 4 reports the key on every intent, the other parts only on a GTS_PDFX one.
    if (intent->Has(QStringLiteral("DestOutputProfileRef")) && (FPart == 4 || s == QLatin1String("GTS_PDFX")))
      Report(31, PdfAColFmt("OutputIntent mit /DestOutputProfileRef."));
    TpdfStream *profile = FDoc->ResolveStream(intent->Get(QStringLiteral("DestOutputProfile")));
    if (!profile) continue;
    // Compares the stream objects, not their bytes: intents may share one profile stream, but two
    // separate streams count as different even with equal content. This runs before the subtype
    // test below so that intents of other subtypes are compared too.
    if (!first) first = profile;
    else if (profile != first && !differing) {
      differing = true;
      Report(30, PdfAColFmt("Mehrere OutputIntents mit verschiedenen Profilen."));
    }
    if (s != QLatin1String("GTS_PDFA1")) continue;
    const QByteArray data = FDoc->StreamData(profile);
    QString cs;
    if (!IccProfileUsable(data, FPart, true, cs))
      Report(29, PdfAColFmt("Profil des OutputIntents ist kein gültiges Ausgabe- oder Monitorprofil."));
    // Stored whether or not row 29 was reported. With several GTS_PDFA1 intents, the last one that
    // has a profile stands.
    FOutputCS = cs;
    FOutputProfile = data;
  }
}

// ICC profiles and default colour spaces --------------------------------------------------------

void TValidator::CheckIccProfile(TpdfStream *AStream, int64_t AComponents)
{
  // One look per stream is enough, because CheckColorSpace takes AComponents from the stream's own
  // /N and so passes the same count each time.
  if (!AStream || FChecked.contains(AStream)) return;
  FChecked.insert(AStream);
  const QByteArray data = FDoc->StreamData(AStream);
  // Compares bytes, so a second embedded copy of the output profile is found as well as a
  // reference to the same stream.
  if (FPart == 4 && AComponents == 4 && !FOutputProfile.isEmpty() && FOutputProfile == data)
    Report(34, PdfAColFmt("ICC-CMYK-Farbraum mit dem Profil des OutputIntents."));
  QString cs;
  if (!IccProfileUsable(data, FPart, false, cs)) Report(32, PdfAColFmt("ICC-Profil ungültig oder nicht unterstützt."));
  // Profile tags are four characters long, hence the trailing blanks in "RGB " and "Lab ". A count
  // of 0, passed when /N is missing or not an integer, matches nothing and leads to row 33.
  const bool matches = (AComponents == 1 && cs == QLatin1String("GRAY")) ||
                       (AComponents == 3 && (cs == QLatin1String("RGB ") || cs == QLatin1String("Lab "))) ||
                       (AComponents == 4 && cs == QLatin1String("CMYK"));
  if (!matches) Report(33, PdfAColFmt("ICC-Profil passt nicht zu /N."));
}

// Starts from the flags of the surrounding content and changes only those whose default entry
// exists in AResources. An entry that is present but not device-independent turns an incoming true
// into false, since it replaces the outer default.
TPdfADefaults TValidator::DefaultColorSpaces(TpdfDict *AResources, TPdfADefaults AIncoming)
{
  TPdfADefaults r = AIncoming;
  TpdfDict *cs = AResources ? FDoc->ResolveDict(AResources->Get(QStringLiteral("ColorSpace"))) : nullptr;
  if (!cs) return r;
  // Every CIE-based family is device-independent: ICCBased, and the calibrated spaces of the
  // component count the default stands for.
  auto independent = [this](TpdfObject *AValue, QLatin1StringView ACalibrated) {
    TpdfArray *a = FDoc->ResolveArray(AValue);
    // The family name alone is not enough: the second element carries the profile or the
    // calibration dictionary.
    if (!a || a->Count() < 2) return false;
    const QString family = FDoc->ResolveName(a->GetItem(0), QString());
    return family == QLatin1String("ICCBased") || (!ACalibrated.isEmpty() && family == ACalibrated);
  };
  if (cs->Has(QStringLiteral("DefaultRGB")))
    r.Rgb = independent(cs->Get(QStringLiteral("DefaultRGB")), QLatin1StringView("CalRGB"));
  // CMYK has no calibrated family, so the second argument is empty. The isEmpty test in the lambda
  // then keeps an unresolved, empty family name from matching it.
  if (cs->Has(QStringLiteral("DefaultCMYK"))) r.Cmyk = independent(cs->Get(QStringLiteral("DefaultCMYK")), {});
  if (cs->Has(QStringLiteral("DefaultGray")))
    r.Gray = independent(cs->Get(QStringLiteral("DefaultGray")), QLatin1StringView("CalGray"));
  return r;
}

// Device colour passes when a default colour space replaces it or the output intent fits. RGB and
// CMYK need an output profile of their own kind, whereas gray accepts any: with FOutputCS "CMYK",
// DeviceGray and DeviceCMYK pass and DeviceRGB gives row 35.
void TValidator::CheckDeviceColor(TPdfADevice AKind, TPdfADefaults AFlags)
{
  switch (AKind) {
  case TPdfADevice::Rgb:
    if (!AFlags.Rgb && FOutputCS != QLatin1String("RGB "))
      Report(35, PdfAColFmt("DeviceRGB ohne passenden OutputIntent oder DefaultRGB."));
    break;
  case TPdfADevice::Cmyk:
    if (!AFlags.Cmyk && FOutputCS != QLatin1String("CMYK"))
      Report(36, PdfAColFmt("DeviceCMYK ohne passenden OutputIntent oder DefaultCMYK."));
    break;
  case TPdfADevice::Gray:
    if (!AFlags.Gray && FOutputCS.isEmpty()) Report(37, PdfAColFmt("DeviceGray ohne OutputIntent oder DefaultGray."));
    break;
  }
}

// Colour spaces ---------------------------------------------------------------------------------

void TValidator::CheckColorSpace(TpdfObject *AColorSpace, TpdfDict *AResources, TPdfADefaults AFlags, int ADepth)
{
  // Colour spaces nest only a few levels; a chain of named spaces or arrays naming themselves ends here.
  if (ADepth > 16) return;
  // A name is either a device space or a key into the resources; an array is sorted by its family
  // name, and the space it is built on is checked by recursion with the same flags.
  TpdfObject *c = FDoc->Resolve(AColorSpace);
  if (!c) return;
  // Also knows the short names used by inline images. The result says whether the name was a
  // device space, not whether it passed.
  auto device = [&](const QString &AName) -> bool {
    if (AName == QLatin1String("DeviceRGB") || AName == QLatin1String("RGB")) CheckDeviceColor(TPdfADevice::Rgb, AFlags);
    else if (AName == QLatin1String("DeviceCMYK") || AName == QLatin1String("CMYK")) CheckDeviceColor(TPdfADevice::Cmyk, AFlags);
    else if (AName == QLatin1String("DeviceGray") || AName == QLatin1String("G")) CheckDeviceColor(TPdfADevice::Gray, AFlags);
    else return false;
    return true;
  };
  if (auto *n = PdfAs<TpdfName>(c)) {
    if (device(n->Value()) || n->Value() == QLatin1String("Pattern") || !AResources) return;
    // The entry is checked without resources, so a name that leads to a device space is still
    // judged, while one that leads to another resource name stops there.
    if (TpdfDict *cs = FDoc->ResolveDict(AResources->Get(QStringLiteral("ColorSpace"))))
      if (TpdfObject *entry = cs->Get(n->Value())) CheckColorSpace(entry, nullptr, AFlags, ADepth + 1);
    return;
  }
  auto *a = PdfAs<TpdfArray>(c);
  if (!a || a->Count() < 1) return;
  const QString family = FDoc->ResolveName(a->GetItem(0), QString());
  const int n = a->Count();
  if (family == QLatin1String("ICCBased")) {
    if (n > 1)
      if (TpdfStream *s = FDoc->ResolveStream(a->GetItem(1))) {
        auto *num = PdfAs<TpdfNumber>(FDoc->Resolve(s->Dict()->Get(QStringLiteral("N"))));
        // A missing or non-integer /N becomes 0, which CheckIccProfile matches with no profile.
        CheckIccProfile(s, num && num->IsInt() ? num->IntValue() : 0);
      }
  } else if (family == QLatin1String("Indexed") || family == QLatin1String("I")) {
    if (n > 1) CheckColorSpace(a->GetItem(1), AResources, AFlags, ADepth + 1);
  } else if (family == QLatin1String("Separation")) {
    if (n > 2) {
      const QString colorant = FDoc->ResolveName(a->GetItem(1), QString());
      // None paints nothing and All addresses every colorant directly, so the alternate space is
      // not held against the file.
      if (colorant != QLatin1String("None") && colorant != QLatin1String("All"))
        CheckColorSpace(a->GetItem(2), AResources, AFlags, ADepth + 1);
    }
  } else if (family == QLatin1String("DeviceN")) {
    if (TpdfArray *names = n > 1 ? FDoc->ResolveArray(a->GetItem(1)) : nullptr) {
      // The limit is 8 colorants in part 1 and 32 in parts 2 and 3; part 4 has none here.
      if ((FPart == 1 && names->Count() > 8) || ((FPart == 2 || FPart == 3) && names->Count() > 32))
        Report(21, PdfAColFmt("DeviceN mit zu vielen Farbmitteln."));
      // The attributes dictionary is the optional fifth element. Without it colorants stays null,
      // and the first spot colour in the list is reported.
      TpdfDict *attrs = n >= 5 ? FDoc->ResolveDict(a->GetItem(4)) : nullptr;
      TpdfDict *colorants = attrs ? FDoc->ResolveDict(attrs->Get(QStringLiteral("Colorants"))) : nullptr;
      for (int i = 0; i < names->Count(); ++i) {
        const QString name = FDoc->ResolveName(names->GetItem(i), QString());
        // The process colours and None need no /Colorants entry.
        if (name == QLatin1String("Cyan") || name == QLatin1String("Magenta") || name == QLatin1String("Yellow") ||
            name == QLatin1String("Black") || name == QLatin1String("None"))
          continue;
        if (!colorants || !colorants->Has(name)) {
          Report(38, PdfAColFmt("DeviceN: Schmuckfarbe ohne /Colorants-Eintrag: ") + name);
          // One report per array is enough, so the message names only the first spot colour
          // without an entry.
          break;
        }
      }
    }
    if (n > 2) CheckColorSpace(a->GetItem(2), AResources, AFlags, ADepth + 1);
  } else if (family == QLatin1String("Pattern")) {
    if (n > 1) CheckColorSpace(a->GetItem(1), AResources, AFlags, ADepth + 1);
  } else if (family == QLatin1String("DeviceRGB") || family == QLatin1String("DeviceCMYK") ||
             family == QLatin1String("DeviceGray")) {
    // An array such as [/DeviceRGB] counts like the bare name. CalRGB, CalGray and Lab match no
    // branch and pass without a report, being device-independent.
    device(family);
  }
}

// Graphics states -------------------------------------------------------------------------------

void TValidator::CheckExtGState(TpdfDict *AState)
{
  if (!AState || FChecked.contains(AState)) return;
  FChecked.insert(AState);
  if (AState->Has(QStringLiteral("TR"))) Report(52, PdfAColFmt("ExtGState mit /TR."));
  if (AState->Has(QStringLiteral("TR2")) && FDoc->ResolveName(AState->Get(QStringLiteral("TR2")), QString()) != QLatin1String("Default"))
    Report(53, PdfAColFmt("ExtGState mit /TR2 ungleich Default."));
  // The forbidden halftone key depends on the part: HTP in parts 2 and 3, HTO in part 4.
  if (((FPart == 2 || FPart == 3) && AState->Has(QStringLiteral("HTP"))) || (FPart == 4 && AState->Has(QStringLiteral("HTO"))))
    Report(54, PdfAColFmt("ExtGState mit /HTP bzw. /HTO."));
  if (TpdfDict *ht = DictOf(AState->Get(QStringLiteral("HT")))) {
    auto *type = PdfAs<TpdfNumber>(FDoc->Resolve(ht->Get(QStringLiteral("HalftoneType"))));
    // A missing or non-integer type becomes 0 and is reported like any other unsupported type.
    const int64_t t = type && type->IsInt() ? type->IntValue() : 0;
    if (t != 1 && t != 5) Report(55, PdfAColFmt("Raster mit HalftoneType ungleich 1 oder 5."));
    if (ht->Has(QStringLiteral("HalftoneName"))) Report(56, PdfAColFmt("Raster mit /HalftoneName."));
  }
  if (AState->Has(QStringLiteral("RI"))) {
    const QString ri = FDoc->ResolveName(AState->Get(QStringLiteral("RI")), QString());
    if (ri != QLatin1String("RelativeColorimetric") && ri != QLatin1String("AbsoluteColorimetric") &&
        ri != QLatin1String("Perceptual") && ri != QLatin1String("Saturation"))
      Report(57, PdfAColFmt("Ungültiger Rendering-Intent: ") + ri);
  }
  TpdfObject *bm = FDoc->Resolve(AState->Get(QStringLiteral("BM")));
  // /BM may be an array of alternatives; only its first entry is judged, and an empty array counts
  // as no blend mode.
  if (auto *arr = PdfAs<TpdfArray>(bm)) bm = arr->Count() > 0 ? FDoc->Resolve(arr->GetItem(0)) : nullptr;
  if (auto *name = PdfAs<TpdfName>(bm)) {
    const QString m = name->Value();
    if (FPart == 1) {
      if (m != QLatin1String("Normal") && m != QLatin1String("Compatible"))
        Report(58, PdfAColFmt("Füllmethode in PDF/A-1 nicht erlaubt: ") + m);
    } else if (!InNameList(PdfAColBlendModes(), m)) {
      Report(58, PdfAColFmt("Unbekannte Füllmethode: ") + m);
    }
  }
  if (FPart == 1) {
    if (AState->Has(QStringLiteral("SMask"))) {
      auto *mask = PdfAs<TpdfName>(FDoc->Resolve(AState->Get(QStringLiteral("SMask"))));
      if (!(mask && mask->Value() == QLatin1String("None")))
        Report(60, PdfAColFmt("Weiche Maske (/SMask) in PDF/A-1 nicht erlaubt."));
    }
    // A missing or non-numeric entry counts as 1.0, which is fully opaque and the default in PDF.
    auto alpha = [this, AState](const char *AKey) {
      auto *num = PdfAs<TpdfNumber>(FDoc->Resolve(AState->Get(QString::fromLatin1(AKey))));
      return num ? num->Value() : 1.0;
    };
    // The tolerance lets rounded reals pass: 0.9999999 is accepted, 0.5 is reported.
    if (std::fabs(alpha("CA") - 1) > 0.000001) Report(63, PdfAColFmt("Deckkraft /CA ungleich 1."));
    if (std::fabs(alpha("ca") - 1) > 0.000001) Report(64, PdfAColFmt("Deckkraft /ca ungleich 1."));
  }
}

// Images ----------------------------------------------------------------------------------------

void TValidator::CheckImage(TpdfStream *AImage, TpdfDict *AResources, TPdfADefaults AFlags, int ADepth)
{
  if (!AImage) return;
  TpdfDict *d = AImage->Dict();
  auto *maskFlag = PdfAs<TpdfBool>(FDoc->Resolve(d->Get(QStringLiteral("ImageMask"))));
  const bool mask = maskFlag && maskFlag->Value();
  // These checks depend on the image alone and run once. The colour space check at the end stays
  // outside, because the same image can be drawn under different resources and defaults.
  if (!FChecked.contains(AImage)) {
    FChecked.insert(AImage);
    if (d->Has(QStringLiteral("Alternates"))) Report(44, PdfAColFmt("Bild mit /Alternates."));
    if (d->Has(QStringLiteral("OPI"))) Report(45, PdfAColFmt("Bild mit /OPI."));
    if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(d->Get(QStringLiteral("Interpolate")))); b && b->Value())
      Report(46, PdfAColFmt("Bild mit /Interpolate true."));
    if (d->Has(QStringLiteral("BitsPerComponent"))) {
      auto *num = PdfAs<TpdfNumber>(FDoc->Resolve(d->Get(QStringLiteral("BitsPerComponent"))));
      const double raw = num ? num->Value() : 0;
      // Rounding follows the range test because llround has no defined result for infinite or huge
      // values. So 8.0 gives 8, while 1e20 gives 0 and is reported.
      const int64_t bpc = std::isfinite(raw) && std::fabs(raw) < 1e15 ? std::llround(raw) : 0;
      if (!mask) {
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && !(bpc == 16 && FPart >= 2))
          Report(47, PdfAColFmt("Bild mit BitsPerComponent %1.").arg(bpc));
      } else if (bpc != 1) {
        Report(48, PdfAColFmt("Bildmaske mit BitsPerComponent ungleich 1."));
      }
    }
    if (FPart == 1 && d->Has(QStringLiteral("SMask"))) Report(61, PdfAColFmt("Bild mit /SMask in PDF/A-1."));
    TpdfObject *filter = FDoc->Resolve(d->Get(QStringLiteral("Filter")));
    // Filters are applied in array order, so the image codec stands last: [/FlateDecode
    // /JPXDecode] yields JPXDecode.
    if (auto *arr = PdfAs<TpdfArray>(filter)) filter = arr->Count() > 0 ? FDoc->Resolve(arr->GetItem(arr->Count() - 1)) : nullptr;
    if (auto *fn = PdfAs<TpdfName>(filter); FPart >= 2 && fn && fn->Value() == QLatin1String("JPXDecode")) CheckJpx(AImage);
    // a soft mask naming an image whose soft mask names the first again ends here
    if (ADepth < 4)
      if (TpdfStream *smask = FDoc->ResolveStream(d->Get(QStringLiteral("SMask"))))
        CheckImage(smask, AResources, AFlags, ADepth + 1);
  }
  // A soft mask's values are shape or opacity, not colour: its DeviceGray needs no output intent.
  if (!mask && ADepth == 0 && d->Has(QStringLiteral("ColorSpace")))
    CheckColorSpace(d->Get(QStringLiteral("ColorSpace")), AResources, AFlags);
}

// Marks the dictionary instead of the stream, because CheckImage has already put the stream into
// FChecked and a test on it would return at once.
void TValidator::CheckJpx(TpdfStream *AImage)
{
  if (!AImage || FChecked.contains(AImage->Dict())) return;
  FChecked.insert(AImage->Dict());
  const QByteArray &data = AImage->Data();
  if (data.size() < 12) return;
  const int flags = Jp2ColourFlags(data, AImage->Dict()->Has(QStringLiteral("ColorSpace")));
  // The bits are independent, so one image can produce several rows: 17 leads to rows 39 and 43.
  if (flags & 1) Report(39, PdfAColFmt("JPEG 2000 ohne 1, 3 oder 4 Farbkanäle."));
  if (flags & 2) Report(40, PdfAColFmt("JPEG 2000: nicht genau eine maßgebliche Farbraumangabe (colr)."));
  if (flags & 4) Report(41, PdfAColFmt("JPEG 2000: colr-METH nicht 1, 2 oder 3."));
  if (flags & 8) Report(42, PdfAColFmt("JPEG 2000: Farbraum CIEJab."));
  if (flags & 16) Report(43, PdfAColFmt("JPEG 2000: Bittiefe ungültig oder je Kanal verschieden."));
}

} // namespace kivPdf
