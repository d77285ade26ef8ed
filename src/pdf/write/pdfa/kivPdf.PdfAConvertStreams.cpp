// The PDF/A converter's object pass: every object by number has its stream filters, external data,
// images, forms and PostScript fixed, its ICC profiles repaired and its device colour noted; and the
// later step that binds device colour through default colour spaces.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>

namespace kivPdf {

namespace {

// Visits the document's objects by number and repairs them in place, then, in a separate later
// step, ties device colours to ICC profiles. FixObjects drives the first part: FixStream cleans a
// stream and passes images and forms on, FixIccProfiles swaps unfit profiles, and ScanDeviceColors
// reports device colour names and sends DeviceN arrays to FixDeviceN. AddDefaultColorSpaces needs
// the colour-use flags and the resource list from the page walk, so it must run after both passes.
// FStreamDone is shared with that walk, and FNotes is both written and searched.
QString PdfAStrmFmt(const char *AText) { return QString::fromUtf8(AText); }

// LZWDecode and the short filter names are absent, so FixStream unpacks a stream that uses them.
const QString PdfAStrmAllowedFilters = QStringLiteral(
    ",ASCIIHexDecode,ASCII85Decode,FlateDecode,RunLengthDecode,CCITTFaxDecode,JBIG2Decode,DCTDecode,JPXDecode,");

bool PdfAStrmIsIntent(const QString &AName)
{
  return AName == QLatin1String("RelativeColorimetric") || AName == QLatin1String("AbsoluteColorimetric") ||
         AName == QLatin1String("Perceptual") || AName == QLatin1String("Saturation");
}

// The abbreviations of the image codecs the decoder stops at, by their full names; PDF/A allows
// only the full ones, and the codec's bytes stay valid under the full name.
QString PdfAStrmCodecName(const QString &AName)
{
  if (AName == QLatin1String("DCT")) return QStringLiteral("DCTDecode");
  if (AName == QLatin1String("CCF")) return QStringLiteral("CCITTFaxDecode");
  return AName;
}

QStringList PdfAStrmFilterNames(TpdfDocument *ADoc, TpdfDict *ADict)
{
  // The names come in decoding order, so the last one is the image codec if there is one. A
  // missing filter gives an empty list, and array items that are not names are skipped.
  QStringList names;
  TpdfObject *filter = ADoc->Resolve(ADict->Get(QStringLiteral("Filter")));
  if (auto *n = PdfAs<TpdfName>(filter)) {
    names << n->Value();
  } else if (auto *a = PdfAs<TpdfArray>(filter)) {
    for (int i = 0; i < a->Count(); ++i)
      if (auto *item = PdfAs<TpdfName>(ADoc->Resolve(a->GetItem(i)))) names << item->Value();
  }
  return names;
}

} // namespace

// Step 4 ---------------------------------------------------------------------------------------

void TConverter::FixObjects()
{
  // The upper bound is asked for again on each turn, because FixDeviceN and TranscodeJpx add
  // objects while the loop is running.
  for (int32_t num = 1; num <= FDoc->MaxObjectNumber(); ++num) {
    TpdfObject *obj = nullptr;
    try {
      obj = FDoc->GetObject(num);
    } catch (const std::exception &) {
      continue; // an unreadable object counts as absent
    }
    if (!obj) continue;
    // FixStream goes first because it can change the dictionary, for example by giving a converted
    // JPEG 2000 image a ColorSpace. The two scans after it then see the final entries.
    if (auto *stream = PdfAs<TpdfStream>(obj)) FixStream(stream);
    FixIccProfiles(obj, 0);
    ScanDeviceColors(obj, 0);
  }
}

void TConverter::ScanDeviceColors(TpdfObject *AObject, int ADepth)
{
  // References are not followed: the object they point to gets its own turn in FixObjects. The
  // depth limit therefore concerns direct nesting alone, where 30 levels are looked at and
  // anything deeper is ignored.
  if (!AObject || ADepth > 30) return;
  switch (AObject->Kind()) {
  case TpdfObjectKind::okName: {
    const QString &name = static_cast<TpdfName *>(AObject)->Value();
    // Any name value that starts with Device is reported, wherever it stands. Dictionary keys are
    // not looked at.
    if (name.startsWith(QLatin1String("Device"))) NoteDeviceColor(name);
    break;
  }
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(AObject);
    // A DeviceN array holds the family, the names, the alternate space and the tint transform,
    // hence at least four items. It is completed before its items are scanned, so newly added
    // Colorants are scanned as well.
    if (a->Count() >= 4 && FPart >= 2)
      if (auto *family = PdfAs<TpdfName>(a->GetItem(0)); family && family->Value() == QLatin1String("DeviceN")) FixDeviceN(a);
    for (int i = 0; i < a->Count(); ++i) ScanDeviceColors(a->GetItem(i), ADepth + 1);
    break;
  }
  case TpdfObjectKind::okDict: {
    auto *d = static_cast<TpdfDict *>(AObject);
    for (int i = 0; i < d->Count(); ++i) ScanDeviceColors(d->GetValueAt(i), ADepth + 1);
    break;
  }
  case TpdfObjectKind::okStream: ScanDeviceColors(static_cast<TpdfStream *>(AObject)->Dict(), ADepth); break;
  default: break;
  }
}

// The samples of a sampled function of AInputs inputs along input AAxis, the other inputs at 0;
// empty when 0 falls between samples of another input or the data is short.
QByteArray TConverter::SampledSlice(TpdfDict *AFunction, const QByteArray &AData, int AInputs, int AAxis)
{
  // In a sampled function the first input varies fastest, so the step along an axis is the product
  // of the sizes before it. With Size [3 4] and axis 1 the step is 3 and the slice takes grid
  // points 0, 3, 6 and 9. An empty result tells FixDeviceN that no slice is possible.
  TpdfArray *size = FDoc->ResolveArray(AFunction->Get(QStringLiteral("Size")));
  TpdfArray *range = FDoc->ResolveArray(AFunction->Get(QStringLiteral("Range")));
  TpdfArray *domain = FDoc->ResolveArray(AFunction->Get(QStringLiteral("Domain")));
  TpdfArray *encode = FDoc->ResolveArray(AFunction->Get(QStringLiteral("Encode")));
  const double bits = FDoc->ResolveNumber(AFunction->Get(QStringLiteral("BitsPerSample")), 0);
  if (!size || size->Count() != AInputs || !range || range->Count() < 2 || range->Count() % 2 != 0 || !domain ||
      domain->Count() < 2 * AInputs || (encode && encode->Count() < 2 * AInputs) ||
      !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16 || bits == 24 || bits == 32))
    return {};
  // One grid point holds the values of all outputs side by side: three outputs of 8 bits make 24
  // bits.
  const int64_t outputs = range->Count() / 2, sampleBits = outputs * int64_t(bits);
  int64_t stride = 1, start = 0, axisStride = 1, axisSize = 0;
  for (int j = 0; j < AInputs; ++j) {
    const double s = FDoc->ResolveNumber(size->GetItem(j), 0);
    if (!(s >= 1 && s <= 65536) || s != std::floor(s)) return {};
    if (j == AAxis) {
      axisStride = stride;
      axisSize = int64_t(s);
    } else {
      const double d0 = FDoc->ResolveNumber(domain->GetItem(2 * j), 0), d1 = FDoc->ResolveNumber(domain->GetItem(2 * j + 1), 1);
      const double e0 = encode ? FDoc->ResolveNumber(encode->GetItem(2 * j), 0) : 0;
      const double e1 = encode ? FDoc->ResolveNumber(encode->GetItem(2 * j + 1), s - 1) : s - 1;
      // Finds where input value 0 falls on this axis, through Domain and Encode. With Domain [-1
      // 1] and size 3 it lands on 1, the middle sample. With size 4 it lands on 1.5, between two
      // samples, and the slice is refused.
      const double x = std::clamp(0.0, std::min(d0, d1), std::max(d0, d1));
      const double e = std::clamp(d1 == d0 ? e0 : e0 + (x - d0) * (e1 - e0) / (d1 - d0), 0.0, s - 1);
      if (std::fabs(e - std::round(e)) > 1e-9) return {};
      start += int64_t(std::round(e)) * stride;
    }
    stride *= int64_t(s);
    // The cap keeps the arithmetic inside 64 bits, as the next size multiplies the stride by at
    // most 65536.
    if (stride > (int64_t(1) << 32)) return {};
  }
  // The whole table must be present. Since each chosen position is below its size, the bit reads
  // further down then stay inside AData.
  if ((stride * sampleBits + 7) / 8 > AData.size()) return {};
  QByteArray out((axisSize * sampleBits + 7) / 8, '\0');
  int64_t outBit = 0;
  for (int64_t k = 0; k < axisSize; ++k) {
    // Samples are packed without gaps, highest bit first, and need not start on a byte: with one
    // 12-bit output, grid point 1 starts at bit 12. Copying bit by bit covers all widths, and as
    // the output starts zeroed, just the set bits are written.
    const int64_t from = (start + k * axisStride) * sampleBits;
    for (int64_t b = 0; b < sampleBits; ++b, ++outBit)
      if ((uint8_t(AData[qsizetype((from + b) / 8)]) >> (7 - (from + b) % 8)) & 1)
        out[qsizetype(outBit / 8)] = char(uint8_t(out[qsizetype(outBit / 8)]) | (0x80 >> (outBit % 8)));
  }
  return out;
}

// A DeviceN space with spot colours names each of them in /Colorants, as a Separation space of its
// own. Its tint transform is the DeviceN one with the other components at 0: the same function
// for a single component, a calculator function that feeds it the other zeros, or the slice of a
// sampled function along the component's axis.
void TConverter::FixDeviceN(TpdfArray *ASpace)
{
  // Nothing in the document changes until all checks have passed, so a space that cannot be
  // completed stays exactly as it was. Spaces with more than 32 names are left alone.
  TpdfArray *names = FDoc->ResolveArray(ASpace->GetItem(1));
  if (!names || names->Count() == 0 || names->Count() > 32) return;
  TpdfDict *attrs = ASpace->Count() >= 5 ? FDoc->ResolveDict(ASpace->GetItem(4)) : nullptr;
  TpdfDict *colorants = attrs ? FDoc->ResolveDict(attrs->Get(QStringLiteral("Colorants"))) : nullptr;
  // Holds positions in the name list, not names, because the position is also the input number of
  // the tint transform. For [Cyan Orange Gold] with Gold already in Colorants the list is just 1.
  QList<int> missing;
  for (int i = 0; i < names->Count(); ++i) {
    const QString name = FDoc->ResolveName(names->GetItem(i), QString());
    if (name.isEmpty() || name == QLatin1String("Cyan") || name == QLatin1String("Magenta") || name == QLatin1String("Yellow") ||
        name == QLatin1String("Black") || name == QLatin1String("None") || (colorants && colorants->Has(name)))
      continue;
    missing << i;
  }
  if (missing.isEmpty()) return;
  TpdfObject *tint = ASpace->GetItem(3);
  TpdfStream *calculator = FDoc->ResolveStream(tint);
  const bool single = names->Count() == 1;
  QByteArray program;
  // A tint transform that is not a stream, such as an exponential function, gets -1. That is
  // enough for a single component, whose function is simply cloned; with several components it
  // ends in the note below.
  const double fnType = calculator ? FDoc->ResolveNumber(calculator->Dict()->Get(QStringLiteral("FunctionType")), 0) : -1;
  QByteArray samples;
  if (!single) {
    try {
      if (fnType == 4 || fnType == 0) program = FDoc->StreamData(calculator);
    } catch (const std::exception &) {
      return; // unreadable function: nothing to build on
    }
    if (fnType == 4) {
      program = program.trimmed();
      // The outer braces are cut off when the new program is put together, so a program without
      // them cannot be used.
      if (!program.startsWith('{') || !program.endsWith('}')) return;
    }
    // a sampled function is cut along each spot colour's axis where the others are 0
    bool sliced = fnType == 0;
    // Tries every missing axis in advance. One that cannot be sliced rejects the whole space, so
    // the building loop below never stops halfway.
    for (int i : std::as_const(missing))
      if (sliced) sliced = !SampledSlice(calculator->Dict(), program, names->Count(), i).isEmpty();
    if (fnType != 4 && !sliced) {
      AddNote(PdfAStrmFmt("DeviceN-Farbraum ohne /Colorants: die Farbumrechnung lässt sich nicht zerlegen."));
      return;
    }
  }
  if (!attrs) {
    if (ASpace->Count() >= 5) return; // attributes of another kind are left alone
    // The array owns the new dictionary; the pointer kept here is used to fill it.
    attrs = ASpace->Add(std::make_unique<TpdfDict>());
  }
  if (!colorants) colorants = attrs->Put(QStringLiteral("Colorants"), std::make_unique<TpdfDict>());
  const int n = names->Count();
  for (int i : std::as_const(missing)) {
    auto separation = std::make_unique<TpdfArray>();
    separation->Add(std::make_unique<TpdfName>(QStringLiteral("Separation")));
    separation->Add(std::make_unique<TpdfName>(FDoc->ResolveName(names->GetItem(i), QString())));
    separation->Add(ASpace->GetItem(2)->Clone());
    if (single) {
      separation->Add(tint->Clone());
    } else if (fnType == 0) {
      TpdfDict *d = calculator->Dict();
      auto fn = std::make_unique<TpdfStream>();
      TpdfDict *fd = fn->Dict();
      fd->PutInt(QStringLiteral("FunctionType"), 0);
      // Takes the two numbers belonging to input i from a list of pairs: for i = 1 these are items
      // 2 and 3. A missing or short list gives the defaults.
      auto pair = [&](const QString &AKey, double ADefault0, double ADefault1) {
        TpdfArray *a = FDoc->ResolveArray(d->Get(AKey));
        return TpdfArray::FromNumbers({a && a->Count() > 2 * i + 1 ? FDoc->ResolveNumber(a->GetItem(2 * i), ADefault0) : ADefault0,
                                       a && a->Count() > 2 * i + 1 ? FDoc->ResolveNumber(a->GetItem(2 * i + 1), ADefault1) : ADefault1});
      };
      // The trial slices above succeeded, so Size is known to exist and to have one entry per
      // input.
      TpdfArray *size = FDoc->ResolveArray(d->Get(QStringLiteral("Size")));
      const double count = FDoc->ResolveNumber(size->GetItem(i), 1);
      fd->Put(QStringLiteral("Domain"), pair(QStringLiteral("Domain"), 0, 1));
      fd->Put(QStringLiteral("Size"), TpdfArray::FromNumbers({count}));
      fd->Put(QStringLiteral("Encode"), pair(QStringLiteral("Encode"), 0, count - 1));
      // These entries describe the outputs and the sample width, which a slice along one input
      // leaves unchanged.
      for (const char *key : {"Range", "Decode", "BitsPerSample", "Order"})
        if (TpdfObject *value = FDoc->Resolve(d->Get(QString::fromLatin1(key)))) fd->Put(QString::fromLatin1(key), value->Clone());
      PdfSetStreamData(fn.get(), SampledSlice(d, program, n, i), true);
      // PDF requires streams to be indirect objects, so the function is added to the document and
      // the Separation space refers to it.
      separation->Add(std::make_unique<TpdfRef>(FDoc->AddObject(std::move(fn)), 0));
    } else {
      // t on the stack becomes 0 … t … 0 with t at its own place, then the DeviceN program runs
      QByteArray body = "{ ";
      for (int k = 0; k < i; ++k) body += "0 ";
      // The roll lifts t from below the zeros to the top. For i = 1 of 3 the stack goes from t to
      // t 0, the roll "2 -1" turns that into 0 t, and the last zero gives 0 t 0.
      if (i > 0) body += QByteArray::number(i + 1) + " -1 roll ";
      for (int k = i + 1; k < n; ++k) body += "0 ";
      body += program.mid(1, program.size() - 2).trimmed() + " }";
      auto fn = std::make_unique<TpdfStream>();
      fn->Dict()->PutInt(QStringLiteral("FunctionType"), 4);
      fn->Dict()->Put(QStringLiteral("Domain"), TpdfArray::FromNumbers({0.0, 1.0}));
      if (TpdfArray *range = FDoc->ResolveArray(calculator->Dict()->Get(QStringLiteral("Range"))))
        fn->Dict()->Put(QStringLiteral("Range"), range->Clone());
      PdfSetStreamData(fn.get(), body, false);
      separation->Add(std::make_unique<TpdfRef>(FDoc->AddObject(std::move(fn)), 0));
    }
    colorants->Put(FDoc->ResolveName(names->GetItem(i), QString()), std::move(separation));
  }
  AddNote(PdfAStrmFmt("Fehlende /Colorants-Einträge von DeviceN-Farbräumen ergänzt."));
}

void TConverter::FixStream(TpdfStream *AStream)
{
  // The order matters. External data and filters are settled first, then JPEG 2000 images are
  // converted, and the subtype fixes come last so that they work on the resulting data and
  // entries.
  TpdfDict *d = AStream->Dict();
  if (d->Has(QStringLiteral("F"))) {
    d->Remove(QStringLiteral("F"));
    d->Remove(QStringLiteral("FFilter"));
    d->Remove(QStringLiteral("FDecodeParms"));
    AddNote(PdfAStrmFmt("Verweise auf externe Stromdaten (/F) entfernt."));
  }

  QStringList filters = PdfAStrmFilterNames(FDoc, d);
  // A single forbidden name in the chain is enough to have the whole stream decoded.
  bool bad = false;
  for (const QString &f : std::as_const(filters))
    if (!InCommaList(PdfAStrmAllowedFilters, f)) bad = true;
  if (bad) {
    try {
      TpdfDecodeResult r = FDoc->DecodeStream(AStream);
      const QString codec = PdfAStrmCodecName(r.ImageFilter);
      // An empty ImageFilter means the data is fully decoded. Otherwise decoding stopped at an
      // image codec: for [LZWDecode DCT] the LZW layer is undone, the JPEG bytes are kept and the
      // filter becomes DCTDecode.
      if (r.ImageFilter.isEmpty()) {
        PdfSetStreamData(AStream, r.Data, true);
        AddNote(PdfAStrmFmt("Unzulässige Filter (z. B. LZW) durch Flate ersetzt."));
      } else if (InCommaList(PdfAStrmAllowedFilters, codec)) {
        // The parameters live in the DecodeParms that PdfSetStreamData removes: copy them first.
        std::unique_ptr<TpdfDict> params = r.ImageParams ? r.ImageParams->CloneDict() : nullptr;
        PdfSetStreamData(AStream, r.Data, false);
        d->PutName(QStringLiteral("Filter"), codec);
        if (params) d->Put(QStringLiteral("DecodeParms"), std::move(params));
        AddNote(PdfAStrmFmt("Unzulässige Filter (z. B. LZW) durch Flate ersetzt."));
      } else {
        // The chain stops at a filter we can neither decode nor keep: the bytes are still encoded,
        // so storing them as decoded would corrupt the stream. It stays as it was.
        AddNote(PdfAStrmFmt("Ein Strom mit unzulässigem Filter ließ sich nicht dekodieren."));
      }
    } catch (const std::exception &) {
      AddNote(PdfAStrmFmt("Ein Strom mit unzulässigem Filter ließ sich nicht dekodieren."));
    }
    // The chain may have just changed, and the JPEG 2000 test below relies on its last name.
    filters = PdfAStrmFilterNames(FDoc, d);
  }

  // PDF/A-1 wants metadata streams stored without a filter, so that the XMP packet can be read as
  // plain text.
  if (FPart == 1 && d->NameValue(QStringLiteral("Type")) == QLatin1String("Metadata") && d->Has(QStringLiteral("Filter")))
    PdfSetStreamData(AStream, FDoc->StreamData(AStream), false);

  const QString subtype = d->NameValue(QStringLiteral("Subtype"));
  if (subtype == QLatin1String("Image") && !filters.isEmpty() && filters.last() == QLatin1String("JPXDecode")) {
    try {
      // PDF/A-1 does not know JPEG 2000, so every such image is converted. The later parts allow
      // it, and there an image is converted when Jp2ColourFlags returns a value other than 0.
      if (FPart == 1) {
        TranscodeJpx(AStream);
      } else {
        const TpdfDecodeResult r = FDoc->DecodeStream(AStream);
        if (Jp2ColourFlags(r.Data, d->Has(QStringLiteral("ColorSpace"))) != 0) TranscodeJpx(AStream);
      }
    } catch (const std::exception &) {
      AddNote(PdfAStrmFmt("JPEG-2000-Bild nicht lesbar."));
    }
  }

  if (subtype == QLatin1String("Image")) {
    // Comes after the JPEG 2000 step on purpose: in PDF/A-1 a soft mask made from the image's
    // alpha channel is flattened here straight away.
    FixImage(AStream);
  } else if (subtype == QLatin1String("Form")) {
    FixFormXObject(AStream);
  } else if (subtype == QLatin1String("PS")) {
    const QString type = d->NameValue(QStringLiteral("Type"), QStringLiteral("XObject"));
    if (type == QLatin1String("XObject")) {
      // The object stays as an empty form instead of being removed, so content that draws it by
      // name still finds an XObject.
      d->PutName(QStringLiteral("Subtype"), QStringLiteral("Form"));
      d->Put(QStringLiteral("BBox"), TpdfArray::FromNumbers({0, 0, 0, 0}));
      PdfSetStreamData(AStream, QByteArray(), false);
      AddNote(PdfAStrmFmt("PostScript-XObjects durch leere Formen ersetzt."));
    }
  }
}

void TConverter::TranscodeJpx(TpdfStream *AStream)
{
  TpdfDict *d = AStream->Dict();
  const TpdfDecodeResult r = FDoc->DecodeStream(AStream);
  TpdfJpxImage img;
  const bool ok = PdfDecodeJpx(r.Data, img); // bounded by the decoder's memory budget
  // The product is formed in 64 bits. The sample buffer must hold at least that many bytes, one
  // per component, before anything in the stream is touched.
  const int64_t samples = int64_t(img.Width) * img.Height * img.Components;
  if (!ok || img.Width <= 0 || img.Height <= 0 || img.Components <= 0 || img.Samples.size() < samples) {
    AddNote(PdfAStrmFmt("JPEG-2000-Bild nicht dekodierbar; es bleibt unverändert."));
    return;
  }
  // A ColorSpace in the dictionary takes precedence over the one in the image data. If neither
  // names one, the component count decides, with 1 giving grey and 4 giving CMYK.
  if (!d->Has(QStringLiteral("ColorSpace"))) {
    QString cs = img.ColorSpace;
    if (cs.isEmpty())
      cs = img.Components == 1 ? QStringLiteral("DeviceGray") : img.Components == 4 ? QStringLiteral("DeviceCMYK")
                                                                                     : QStringLiteral("DeviceRGB");
    d->PutName(QStringLiteral("ColorSpace"), cs);
    d->Remove(QStringLiteral("Decode"));
  }
  // The raw samples no longer carry their own header, so size and depth must now be right in the
  // dictionary. They are taken from the decoded image, not from the old entries.
  PdfSetStreamData(AStream, img.Samples.left(samples), true);
  d->PutInt(QStringLiteral("Width"), img.Width);
  d->PutInt(QStringLiteral("Height"), img.Height);
  d->PutInt(QStringLiteral("BitsPerComponent"), 8);
  const int64_t pixels = int64_t(img.Width) * img.Height;
  // The alpha channel becomes a separate mask when SMaskInData asks for it and no SMask exists. It
  // needs one byte per pixel, so 100 by 50 pixels take 5000 bytes.
  if (img.Alpha.size() >= pixels && FDoc->ResolveNumber(d->Get(QStringLiteral("SMaskInData")), 0) > 0 &&
      !d->Has(QStringLiteral("SMask"))) {
    auto mask = std::make_unique<TpdfStream>();
    PdfSetStreamData(mask.get(), img.Alpha.left(pixels), true);
    TpdfDict *md = mask->Dict();
    md->PutName(QStringLiteral("Type"), QStringLiteral("XObject"));
    md->PutName(QStringLiteral("Subtype"), QStringLiteral("Image"));
    md->PutInt(QStringLiteral("Width"), img.Width);
    md->PutInt(QStringLiteral("Height"), img.Height);
    md->PutName(QStringLiteral("ColorSpace"), QStringLiteral("DeviceGray"));
    md->PutInt(QStringLiteral("BitsPerComponent"), 8);
    const int32_t num = FDoc->AddObject(std::move(mask));
    d->PutRef(QStringLiteral("SMask"), num, 0);
  }
  // The entry has a meaning for JPXDecode alone, and the stream is no longer encoded that way.
  d->Remove(QStringLiteral("SMaskInData"));
  AddNote(PdfAStrmFmt("JPEG-2000-Bilder verlustfrei in Flate umgewandelt."));
}

void TConverter::FixImage(TpdfStream *AStream)
{
  TpdfDict *d = AStream->Dict();
  if (d->Has(QStringLiteral("Alternates"))) {
    d->Remove(QStringLiteral("Alternates"));
    AddNote(PdfAStrmFmt("Alternative Bilder (/Alternates) entfernt."));
  }
  d->Remove(QStringLiteral("OPI"));
  // PDF/A forbids Interpolate true; an explicit false may stay.
  if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(d->Get(QStringLiteral("Interpolate")))); b && b->Value())
    d->Remove(QStringLiteral("Interpolate"));
  // Without an Intent entry the image uses the intent of the current graphics state, so dropping
  // an unknown one is enough.
  if (d->Has(QStringLiteral("Intent")) && !PdfAStrmIsIntent(FDoc->ResolveName(d->Get(QStringLiteral("Intent")), QString())))
    d->Remove(QStringLiteral("Intent"));
  auto *imageMask = PdfAs<TpdfBool>(FDoc->Resolve(d->Get(QStringLiteral("ImageMask"))));
  if (imageMask && imageMask->Value()) {
    // An image mask has exactly one bit per sample. A missing entry counts as correct and is not
    // added.
    if (FDoc->ResolveNumber(d->Get(QStringLiteral("BitsPerComponent")), 1) != 1) d->PutInt(QStringLiteral("BitsPerComponent"), 1);
  } else if (FPart == 1 && FDoc->ResolveNumber(d->Get(QStringLiteral("BitsPerComponent")), 8) == 16) {
    const TpdfDecodeResult r = FDoc->DecodeStream(AStream);
    // The data is still in an image codec, so there are no plain samples whose low bytes could be
    // left out.
    if (!r.ImageFilter.isEmpty()) {
      AddNote(PdfAStrmFmt("Bild mit 16 Bit je Farbe in einem Bildformat: nicht umwandelbar."));
    } else {
      // PDF stores 16-bit samples high byte first, so taking every second byte keeps the upper
      // half: AB CD becomes AB. The count is rounded up for an odd length, and the last index read
      // is still inside the data.
      const int64_t count = (int64_t(r.Data.size()) + 1) / 2;
      QByteArray high(count, Qt::Uninitialized);
      const char *src = r.Data.constData();
      char *dst = high.data();
      for (int64_t i = 0; i < count; ++i) dst[i] = src[2 * i];
      PdfSetStreamData(AStream, high, true);
      d->PutInt(QStringLiteral("BitsPerComponent"), 8);
      AddNote(PdfAStrmFmt("Bilder mit 16 Bit je Farbe auf 8 Bit verringert."));
    }
  }
  // Must come after the reduction above, because FlattenSoftMask can blend 8-bit images only.
  if (FPart == 1 && d->Has(QStringLiteral("SMask"))) FlattenSoftMask(AStream);
}

void TConverter::FlattenSoftMask(TpdfStream *AStream)
{
  TpdfDict *d = AStream->Dict();
  bool burnt = false;
  TpdfStream *mask = FDoc->ResolveStream(d->Get(QStringLiteral("SMask")));
  // The lambda lets each failed condition leave early and still reach the code behind it, which
  // removes the mask in every case.
  [&] {
    if (!mask || mask == AStream) return;
    TpdfDict *md = mask->Dict();
    if (FDoc->ResolveNumber(d->Get(QStringLiteral("BitsPerComponent")), 0) != 8 ||
        FDoc->ResolveNumber(md->Get(QStringLiteral("BitsPerComponent")), 0) != 8)
      return;
    // Sizes are bounded to 31 bits each, so the products below stay inside 64 bits.
    const double wd = FDoc->ResolveNumber(d->Get(QStringLiteral("Width")), 0);
    const double hd = FDoc->ResolveNumber(d->Get(QStringLiteral("Height")), 0);
    const double mwd = FDoc->ResolveNumber(md->Get(QStringLiteral("Width")), 0);
    const double mhd = FDoc->ResolveNumber(md->Get(QStringLiteral("Height")), 0);
    for (double v : {wd, hd, mwd, mhd})
      if (!(v >= 1 && v <= 2147483647.0)) return;
    const int64_t w = int64_t(wd), h = int64_t(hd), mw = int64_t(mwd), mh = int64_t(mhd);
    // A Decode array would change what the sample values mean, so blending them with white would
    // give wrong colours.
    if (d->Has(QStringLiteral("Decode"))) return;
    int n = 0;
    bool cmyk = false;
    TpdfObject *cs = FDoc->Resolve(d->Get(QStringLiteral("ColorSpace")));
    if (auto *name = PdfAs<TpdfName>(cs)) {
      if (name->Value() == QLatin1String("DeviceGray")) n = 1;
      else if (name->Value() == QLatin1String("DeviceRGB")) n = 3;
      else if (name->Value() == QLatin1String("DeviceCMYK")) n = 4;
    } else if (auto *arr = PdfAs<TpdfArray>(cs); arr && arr->Count() >= 2) {
      // For ICCBased spaces N gives the number of components. Spaces such as Indexed leave n at 0,
      // because their samples are not colour values that can be mixed.
      if (FDoc->ResolveName(arr->GetItem(0), QString()) == QLatin1String("ICCBased"))
        if (TpdfStream *profile = FDoc->ResolveStream(arr->GetItem(1))) {
          const double pn = FDoc->ResolveNumber(profile->Dict()->Get(QStringLiteral("N")), 0);
          if (pn == 1 || pn == 3 || pn == 4) n = int(pn);
        }
    }
    if (n == 0) return;
    cmyk = n == 4;
    const TpdfDecodeResult img = FDoc->DecodeStream(AStream);
    const TpdfDecodeResult alpha = FDoc->DecodeStream(mask);
    if (!img.ImageFilter.isEmpty() || !alpha.ImageFilter.isEmpty()) return;
    // Dividing the data size by n avoids the product of width, height and n, which could leave 64
    // bits. Once both tests pass, the loops below stay inside both buffers.
    if (w * h > int64_t(img.Data.size()) / n || mw * mh > int64_t(alpha.Data.size())) return;
    QByteArray out = img.Data.left(w * h * n);
    auto *px = reinterpret_cast<uint8_t *>(out.data());
    const auto *a = reinterpret_cast<const uint8_t *>(alpha.Data.constData());
    // The value of white: no ink in CMYK, full light in grey and RGB.
    const int k = cmyk ? 0 : 255;
    for (int64_t y = 0; y < h; ++y) {
      // The mask may have another size, so the matching row and column are found by scaling down
      // to whole numbers. With 4 image rows and 2 mask rows, rows 0 to 3 use mask rows 0, 0, 1 and
      // 1.
      const int64_t my = y * mh / h;
      for (int64_t x = 0; x < w; ++x) {
        const int av = a[my * mw + x * mw / w];
        uint8_t *p = px + (y * w + x) * n;
        // Mixes the sample with white by the mask value, where 255 keeps the sample and 0 gives
        // pure white. The 127 rounds to the nearest value: sample 100 with mask 128 gives (12800 +
        // 32385 + 127) / 255 = 177.
        for (int c = 0; c < n; ++c) p[c] = uint8_t((p[c] * av + k * (255 - av) + 127) / 255);
      }
    }
    PdfSetStreamData(AStream, out, true);
    d->PutInt(QStringLiteral("BitsPerComponent"), 8);
    AddNote(PdfAStrmFmt("Weiche Masken von Bildern auf weißen Hintergrund verrechnet (PDF/A-1 erlaubt keine Transparenz)."));
    burnt = true;
  }();
  d->Remove(QStringLiteral("SMask"));
  if (!burnt) {
    bool composited = false;
    // The search word comes from the text of the blending note above, so changing that text
    // changes this test. Once any image has been blended, the plain removal note is no longer
    // added.
    for (const QString &note : std::as_const(FNotes))
      if (note.contains(QLatin1String("verrechnet"))) composited = true;
    if (!composited) AddNote(PdfAStrmFmt("Weiche Masken von Bildern entfernt (PDF/A-1 erlaubt keine Transparenz)."));
  }
}

void TConverter::FixFormXObject(TpdfStream *AStream)
{
  TpdfDict *d = AStream->Dict();
  // PostScript can be attached to a form in two ways, through a PS entry or through Subtype2 with
  // the value PS; either one triggers the removal of all three entries.
  if (d->Has(QStringLiteral("OPI")) || d->Has(QStringLiteral("PS")) ||
      d->NameValue(QStringLiteral("Subtype2")) == QLatin1String("PS")) {
    d->Remove(QStringLiteral("OPI"));
    d->Remove(QStringLiteral("PS"));
    d->Remove(QStringLiteral("Subtype2"));
    AddNote(PdfAStrmFmt("PostScript- und OPI-Angaben in Formen entfernt."));
  }
  if (d->Has(QStringLiteral("Ref"))) {
    d->Remove(QStringLiteral("Ref"));
    AddNote(PdfAStrmFmt("Referenz-XObjects: es bleibt der eingebettete Ersatzinhalt."));
  }
  if (FPart == 1)
    if (TpdfDict *group = FDoc->ResolveDict(d->Get(QStringLiteral("Group")));
        group && group->NameValue(QStringLiteral("S")) == QLatin1String("Transparency")) {
      d->Remove(QStringLiteral("Group"));
      AddNote(PdfAStrmFmt("Transparenzgruppen entfernt (PDF/A-1)."));
    }
}

void TConverter::FixIccProfiles(TpdfObject *AObject, int ADepth)
{
  // Walks direct values like ScanDeviceColors, with the same depth limit. An ICCBased array inside
  // another one, such as the base of an Indexed space, is reached this way.
  if (!AObject || ADepth > 30) return;
  switch (AObject->Kind()) {
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(AObject);
    auto *first = a->Count() >= 2 ? PdfAs<TpdfName>(a->GetItem(0)) : nullptr;
    if (!first || first->Value() != QLatin1String("ICCBased")) {
      for (int i = 0; i < a->Count(); ++i) FixIccProfiles(a->GetItem(i), ADepth + 1);
      return;
    }
    TpdfStream *profile = FDoc->ResolveStream(a->GetItem(1));
    // Many colour spaces can share one profile, so it is checked at its first use and skipped
    // afterwards.
    if (!profile || FStreamDone.contains(profile)) return;
    FStreamDone.insert(profile, true);
    TpdfDict *pd = profile->Dict();
    int n = int(FDoc->ResolveNumber(pd->Get(QStringLiteral("N")), 0));
    QString cs;
    QByteArray data;
    try {
      data = FDoc->StreamData(profile);
    } catch (const std::exception &) {
      data.clear(); // an unreadable profile is replaced like a wrong one
    }
    const bool usable = IccProfileUsable(data, FPart, false, cs);
    // The colour space signatures in ICC profiles are four characters long, so the trailing spaces
    // in "RGB " and "Lab " belong to the comparison.
    const bool matches = (n == 1 && cs == QLatin1String("GRAY")) ||
                         (n == 3 && (cs == QLatin1String("RGB ") || cs == QLatin1String("Lab "))) ||
                         (n == 4 && cs == QLatin1String("CMYK"));
    if (usable && matches) return;
    // A valid N outranks the profile, because the content supplies that many values per colour: N
    // 3 with a grey profile gets the sRGB one. Just an impossible N is taken from the signature,
    // with 3 as the fallback.
    if (n != 1 && n != 3 && n != 4) n = cs == QLatin1String("GRAY") ? 1 : cs == QLatin1String("CMYK") ? 4 : 3;
    PdfSetStreamData(profile, n == 1 ? GrayIccProfile() : n == 3 ? SrgbIccProfile() : CmykIccProfile(), true);
    pd->PutInt(QStringLiteral("N"), n);
    // Alternate and Range were written for the old profile and need not fit the new one.
    pd->Remove(QStringLiteral("Alternate"));
    pd->Remove(QStringLiteral("Range"));
    AddNote(PdfAStrmFmt("Ungültige oder unpassende ICC-Profile durch eigene ersetzt."));
    return;
  }
  case TpdfObjectKind::okDict: {
    auto *d = static_cast<TpdfDict *>(AObject);
    for (int i = 0; i < d->Count(); ++i) FixIccProfiles(d->GetValueAt(i), ADepth + 1);
    return;
  }
  case TpdfObjectKind::okStream: FixIccProfiles(static_cast<TpdfStream *>(AObject)->Dict(), ADepth + 1); return;
  default: return;
  }
}

// Step 12 --------------------------------------------------------------------------------------

void TConverter::AddDefaultColorSpaces()
{
  // A default space is needed when a device colour is in use and the output profile is of another
  // kind. With an RGB output profile and both kinds in use, DefaultCMYK is the one that gets
  // added.
  const bool rgb = FUseRGB && FOutputCS != QLatin1String("RGB ");
  const bool cmyk = FUseCMYK && FOutputCS != QLatin1String("CMYK");
  if (!rgb && !cmyk) return;
  // FResList is filled by FixResources, so with an empty list nothing would be bound.
  for (TpdfDict *res : FResList) {
    TpdfDict *cs = FDoc->ResolveDict(res->Get(QStringLiteral("ColorSpace")));
    if (!cs) cs = res->Put(QStringLiteral("ColorSpace"), std::make_unique<TpdfDict>());
    // A default space that the document already brings along is kept.
    if (rgb && !cs->Has(QStringLiteral("DefaultRGB"))) cs->Put(QStringLiteral("DefaultRGB"), IccColorSpace(3));
    if (cmyk && !cs->Has(QStringLiteral("DefaultCMYK"))) cs->Put(QStringLiteral("DefaultCMYK"), IccColorSpace(4));
  }
  if (cmyk) AddNote(PdfAStrmFmt("Geräte-CMYK-Farben über ein eigenes CMYK-Profil (DefaultCMYK) eingebunden."));
  if (rgb) AddNote(PdfAStrmFmt("Geräte-RGB-Farben über das sRGB-Profil (DefaultRGB) eingebunden."));
}

} // namespace kivPdf
