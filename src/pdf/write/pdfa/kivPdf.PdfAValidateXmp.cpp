// The metadata pass of the PDF/A validator: presence and form of the XMP packet, the PDF/A
// identification against the flavour, properties of undescribed schemas, and for PDF/A-1 the
// agreement of the information dictionary with the packet. The packet is read as text.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kivPdf {

namespace {

QString PdfAXmpFmt(const char *AText) { return QString::fromUtf8(AText); }

// The text of one property as written (a list's first item, a qualified value's rdf:value): the
// information dictionary's text is compared with it untrimmed, so blanks at either end count in
// both forms of the property alike.
QString PdfAXmpText(const QString &AXmp, const QString &AName) { return TpdfMetadata::XmpValue(AXmp, AName, false); }


// Value types of the properties of the predefined schemas whose properties the product meets in
// practice; a schema not listed here is predefined but its values go unchecked.
enum class TXmpType { Text, Date, Integer, Real, Boolean, Bag, Seq, Alt, Struct };

// Namespace URI to local property name to value type. The keys leave out prefixes because a packet
// may bind any prefix to a namespace. The table is built on the first call and then shared. A
// property missing from a listed schema is reported as unknown unless PdfAXmpTypedOnly names that
// schema.
const QHash<QString, QHash<QString, TXmpType>> &PdfAXmpSchemaTypes()
{
  using T = TXmpType;
  static const QHash<QString, QHash<QString, TXmpType>> table = {
      {QStringLiteral("http://purl.org/dc/elements/1.1/"),
       {{"contributor", T::Bag}, {"coverage", T::Text}, {"creator", T::Seq}, {"date", T::Seq}, {"description", T::Alt},
        {"format", T::Text}, {"identifier", T::Text}, {"language", T::Bag}, {"publisher", T::Bag}, {"relation", T::Bag},
        {"rights", T::Alt}, {"source", T::Text}, {"subject", T::Bag}, {"title", T::Alt}, {"type", T::Bag}}},
      {QStringLiteral("http://ns.adobe.com/xap/1.0/"),
       {{"Advisory", T::Bag}, {"BaseURL", T::Text}, {"CreateDate", T::Date}, {"CreatorTool", T::Text},
        {"Identifier", T::Bag}, {"Label", T::Text}, {"MetadataDate", T::Date}, {"ModifyDate", T::Date},
        {"Nickname", T::Text}, {"Rating", T::Real}, {"Thumbnails", T::Alt}}},
      {QStringLiteral("http://ns.adobe.com/pdf/1.3/"),
       {{"Keywords", T::Text}, {"PDFVersion", T::Text}, {"Producer", T::Text}, {"Trapped", T::Text}}},
      {QStringLiteral("http://ns.adobe.com/xap/1.0/rights/"),
       {{"Certificate", T::Text}, {"Marked", T::Boolean}, {"Owner", T::Bag}, {"UsageTerms", T::Alt},
        {"WebStatement", T::Text}}},
      {QStringLiteral("http://ns.adobe.com/xap/1.0/mm/"),
       {{"DerivedFrom", T::Struct}, {"DocumentID", T::Text}, {"History", T::Seq}, {"Ingredients", T::Bag},
        {"InstanceID", T::Text}, {"LastURL", T::Text}, {"ManagedFrom", T::Struct}, {"Manager", T::Text},
        {"ManageTo", T::Text}, {"ManageUI", T::Text}, {"ManagerVariant", T::Text}, {"OriginalDocumentID", T::Text},
        {"Pantry", T::Bag}, {"RenditionClass", T::Text}, {"RenditionOf", T::Struct}, {"RenditionParams", T::Text},
        {"SaveID", T::Integer}, {"VersionID", T::Text}, {"Versions", T::Seq}}},
      {QStringLiteral("http://www.aiim.org/pdfa/ns/id/"),
       {{"part", T::Integer}, {"conformance", T::Text}, {"amd", T::Text}, {"corr", T::Text}, {"rev", T::Integer}}},
      // The schemas below are typed for the properties listed; rationals and closed choices are
      // text here, and a property not listed is not reported (see PdfAXmpTypedOnly).
      {QStringLiteral("http://ns.adobe.com/xap/1.0/t/pg/"),
       {{"MaxPageSize", T::Struct}, {"NPages", T::Integer}, {"Fonts", T::Bag}, {"Colorants", T::Seq}, {"PlateNames", T::Seq}}},
      {QStringLiteral("http://ns.adobe.com/xap/1.0/bj/"), {{"JobRef", T::Bag}}},
      {QStringLiteral("http://ns.adobe.com/photoshop/1.0/"),
       {{"AuthorsPosition", T::Text}, {"CaptionWriter", T::Text}, {"Category", T::Text}, {"City", T::Text},
        {"ColorMode", T::Integer}, {"Country", T::Text}, {"Credit", T::Text}, {"DateCreated", T::Date},
        {"Headline", T::Text}, {"ICCProfile", T::Text}, {"Instructions", T::Text}, {"Source", T::Text}, {"State", T::Text},
        {"SupplementalCategories", T::Bag}, {"TransmissionReference", T::Text}, {"Urgency", T::Integer}}},
      {QStringLiteral("http://ns.adobe.com/tiff/1.0/"),
       {{"ImageWidth", T::Integer}, {"ImageLength", T::Integer}, {"BitsPerSample", T::Seq}, {"Compression", T::Integer},
        {"PhotometricInterpretation", T::Integer}, {"Orientation", T::Integer}, {"SamplesPerPixel", T::Integer},
        {"PlanarConfiguration", T::Integer}, {"YCbCrSubSampling", T::Seq}, {"YCbCrPositioning", T::Integer},
        {"XResolution", T::Text}, {"YResolution", T::Text}, {"ResolutionUnit", T::Integer}, {"TransferFunction", T::Seq},
        {"WhitePoint", T::Seq}, {"PrimaryChromaticities", T::Seq}, {"YCbCrCoefficients", T::Seq},
        {"ReferenceBlackWhite", T::Seq}, {"DateTime", T::Date}, {"ImageDescription", T::Alt}, {"Make", T::Text},
        {"Model", T::Text}, {"Software", T::Text}, {"Artist", T::Text}, {"Copyright", T::Alt}}},
      {QStringLiteral("http://ns.adobe.com/exif/1.0/"),
       {{"ExifVersion", T::Text}, {"FlashpixVersion", T::Text}, {"ColorSpace", T::Integer},
        {"ComponentsConfiguration", T::Seq}, {"CompressedBitsPerPixel", T::Text}, {"PixelXDimension", T::Integer},
        {"PixelYDimension", T::Integer}, {"UserComment", T::Alt}, {"RelatedSoundFile", T::Text},
        {"DateTimeOriginal", T::Date}, {"DateTimeDigitized", T::Date}, {"ExposureTime", T::Text}, {"FNumber", T::Text},
        {"ExposureProgram", T::Integer}, {"SpectralSensitivity", T::Text}, {"ISOSpeedRatings", T::Seq}, {"OECF", T::Struct},
        {"ShutterSpeedValue", T::Text}, {"ApertureValue", T::Text}, {"BrightnessValue", T::Text},
        {"ExposureBiasValue", T::Text}, {"MaxApertureValue", T::Text}, {"SubjectDistance", T::Text},
        {"MeteringMode", T::Integer}, {"LightSource", T::Integer}, {"Flash", T::Struct}, {"FocalLength", T::Text},
        {"SubjectArea", T::Seq}, {"FlashEnergy", T::Text}, {"SpatialFrequencyResponse", T::Struct},
        {"FocalPlaneXResolution", T::Text}, {"FocalPlaneYResolution", T::Text}, {"FocalPlaneResolutionUnit", T::Integer},
        {"SubjectLocation", T::Seq}, {"ExposureIndex", T::Text}, {"SensingMethod", T::Integer}, {"FileSource", T::Integer},
        {"SceneType", T::Integer}, {"CFAPattern", T::Struct}, {"CustomRendered", T::Integer}, {"ExposureMode", T::Integer},
        {"WhiteBalance", T::Integer}, {"DigitalZoomRatio", T::Text}, {"FocalLengthIn35mmFilm", T::Integer},
        {"SceneCaptureType", T::Integer}, {"GainControl", T::Integer}, {"Contrast", T::Integer}, {"Saturation", T::Integer},
        {"Sharpness", T::Integer}, {"DeviceSettingDescription", T::Struct}, {"SubjectDistanceRange", T::Integer},
        {"ImageUniqueID", T::Text}, {"GPSVersionID", T::Text}, {"GPSLatitude", T::Text}, {"GPSLongitude", T::Text},
        {"GPSAltitudeRef", T::Integer}, {"GPSAltitude", T::Text}, {"GPSTimeStamp", T::Date}, {"GPSSatellites", T::Text},
        {"GPSStatus", T::Text}, {"GPSMeasureMode", T::Integer}, {"GPSDOP", T::Text}, {"GPSSpeedRef", T::Text},
        {"GPSSpeed", T::Text}, {"GPSTrackRef", T::Text}, {"GPSTrack", T::Text}, {"GPSImgDirectionRef", T::Text},
        {"GPSImgDirection", T::Text}, {"GPSMapDatum", T::Text}, {"GPSDestLatitude", T::Text}, {"GPSDestLongitude", T::Text},
        {"GPSDestBearingRef", T::Text}, {"GPSDestBearing", T::Text}, {"GPSDestDistanceRef", T::Text},
        {"GPSDestDistance", T::Text}, {"GPSProcessingMethod", T::Text}, {"GPSAreaInformation", T::Text},
        {"GPSDifferential", T::Integer}}},
      {QStringLiteral("http://ns.adobe.com/exif/1.0/aux/"), {{"Lens", T::Text}, {"SerialNumber", T::Text}}},
      {QStringLiteral("http://ns.adobe.com/camera-raw-settings/1.0/"),
       {{"AutoBrightness", T::Boolean}, {"AutoContrast", T::Boolean}, {"AutoExposure", T::Boolean},
        {"AutoShadows", T::Boolean}, {"BlueHue", T::Integer}, {"BlueSaturation", T::Integer}, {"Brightness", T::Integer},
        {"CameraProfile", T::Text}, {"ChromaticAberrationB", T::Integer}, {"ChromaticAberrationR", T::Integer},
        {"ColorNoiseReduction", T::Integer}, {"Contrast", T::Integer}, {"CropTop", T::Real}, {"CropLeft", T::Real},
        {"CropBottom", T::Real}, {"CropRight", T::Real}, {"CropAngle", T::Real}, {"CropWidth", T::Real},
        {"CropHeight", T::Real}, {"CropUnits", T::Integer}, {"Exposure", T::Real}, {"GreenHue", T::Integer},
        {"GreenSaturation", T::Integer}, {"HasCrop", T::Boolean}, {"HasSettings", T::Boolean},
        {"LuminanceSmoothing", T::Integer}, {"RawFileName", T::Text}, {"RedHue", T::Integer}, {"RedSaturation", T::Integer},
        {"Saturation", T::Integer}, {"Shadows", T::Integer}, {"ShadowTint", T::Integer}, {"Sharpness", T::Integer},
        {"Temperature", T::Integer}, {"Tint", T::Integer}, {"ToneCurve", T::Seq}, {"ToneCurveName", T::Text},
        {"Version", T::Text}, {"VignetteAmount", T::Integer}, {"VignetteMidpoint", T::Integer}, {"WhiteBalance", T::Text}}},
      {QStringLiteral("http://ns.adobe.com/xmp/1.0/DynamicMedia/"),
       {{"absPeakAudioFilePath", T::Text}, {"album", T::Text}, {"altTapeName", T::Text}, {"altTimecode", T::Struct},
        {"artist", T::Text}, {"audioModDate", T::Date}, {"audioSampleRate", T::Integer}, {"audioSampleType", T::Text},
        {"audioChannelType", T::Text}, {"audioCompressor", T::Text}, {"beatSpliceParams", T::Struct}, {"composer", T::Text},
        {"contributedMedia", T::Bag}, {"copyright", T::Text}, {"duration", T::Struct}, {"engineer", T::Text},
        {"fileDataRate", T::Text}, {"genre", T::Text}, {"instrument", T::Text}, {"introTime", T::Struct}, {"key", T::Text},
        {"logComment", T::Text}, {"loop", T::Boolean}, {"numberOfBeats", T::Real}, {"markers", T::Seq},
        {"metadataModDate", T::Date}, {"outCue", T::Struct}, {"projectRef", T::Struct}, {"pullDown", T::Text},
        {"relativePeakAudioFilePath", T::Text}, {"relativeTimestamp", T::Struct}, {"releaseDate", T::Date},
        {"resampleParams", T::Struct}, {"scaleType", T::Text}, {"scene", T::Text}, {"shotDate", T::Date},
        {"shotLocation", T::Text}, {"shotName", T::Text}, {"speakerPlacement", T::Text}, {"startTimecode", T::Struct},
        {"stretchMode", T::Text}, {"tapeName", T::Text}, {"tempo", T::Real}, {"timeScaleParams", T::Struct},
        {"timeSignature", T::Text}, {"trackNumber", T::Integer}, {"videoAlphaMode", T::Text},
        {"videoAlphaPremultipleColor", T::Struct}, {"videoAlphaUnityIsTransparent", T::Boolean}, {"videoColorSpace", T::Text},
        {"videoCompressor", T::Text}, {"videoFieldOrder", T::Text}, {"videoFrameRate", T::Text},
        {"videoFrameSize", T::Struct}, {"videoModDate", T::Date}, {"videoPixelAspectRatio", T::Text},
        {"videoPixelDepth", T::Text}}},
  };
  return table;
}

// Schemas whose later revisions added properties the table above may lack: their listed
// properties are typed, an unlisted one is taken as one of those additions.
bool PdfAXmpTypedOnly(const QString &ANamespace)
{
  // The URIs must equal the table's keys letter for letter. A schema that is in the table but not
  // here has its unlisted properties reported, apart from the pdfaid schema, which lookup exempts
  // itself.
  static const QStringList typedOnly = {
      QStringLiteral("http://ns.adobe.com/xap/1.0/t/pg/"),       QStringLiteral("http://ns.adobe.com/xap/1.0/bj/"),
      QStringLiteral("http://ns.adobe.com/photoshop/1.0/"),      QStringLiteral("http://ns.adobe.com/tiff/1.0/"),
      QStringLiteral("http://ns.adobe.com/exif/1.0/"),           QStringLiteral("http://ns.adobe.com/exif/1.0/aux/"),
      QStringLiteral("http://ns.adobe.com/camera-raw-settings/1.0/"), QStringLiteral("http://ns.adobe.com/xmp/1.0/DynamicMedia/")};
  return typedOnly.contains(ANamespace);
}

// Judges the written form of simple values only. Text takes anything, and for arrays and
// structures the caller compares the kind of element instead, hence true by default.
bool PdfAXmpTextFits(TXmpType AType, const QString &AText)
{
  // The optional groups are nested, so each part needs the one before it: "2020", "2020-05" and
  // "2020-05-01T10:30Z" match, "2020-05-01T10" does not because the minutes are missing. Only the
  // number of digits is tested, so month 13 passes.
  static const QRegularExpression date(QStringLiteral(
      "^\\d{4}(-\\d{2}(-\\d{2}(T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:\\d{2})?)?)?)?$"));
  static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
  // Takes "5", "5." and ".5", but neither a lone point nor an exponent such as "1e3".
  static const QRegularExpression real(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
  const QString t = AText.trimmed();
  switch (AType) {
  case TXmpType::Date: return date.match(t).hasMatch();
  case TXmpType::Integer: return integer.match(t).hasMatch();
  case TXmpType::Real: return real.match(t).hasMatch();
  // The spelling is exact: "true" in small letters does not fit.
  case TXmpType::Boolean: return t == QLatin1String("True") || t == QLatin1String("False");
  default: return true;
  }
}

// Supplies the type name for messages. The switch has no default, so a compiler can warn when a
// type is added to the enum but not here.
const char *PdfAXmpTypeName(TXmpType AType)
{
  switch (AType) {
  case TXmpType::Text: return "Text";
  case TXmpType::Date: return "Date";
  case TXmpType::Integer: return "Integer";
  case TXmpType::Real: return "Real";
  case TXmpType::Boolean: return "Boolean";
  case TXmpType::Bag: return "Bag";
  case TXmpType::Seq: return "Seq";
  case TXmpType::Alt: return "Alt";
  case TXmpType::Struct: return "Struct";
  }
  return "";
}

// One tag of the packet: its qualified name, attributes and where it ends.
struct TXmpTag {
  // As written in the packet, prefix included and without the slash of an end tag.
  QString Name;
  // In document order, with names as written and entities in the values already resolved.
  QList<std::pair<QString, QString>> Attributes;
  // Set for "</p>".
  bool End = false;
  // Set for "<p/>", which has no end tag and so must not be put on a stack of open elements.
  bool Empty = false;
  qsizetype After = 0; // first character behind ">"
};

// The tag starting at AAt ("<"); false for a comment, processing instruction or a broken tag, with
// ANext set behind it.
bool PdfAXmpReadTag(const QString &AXmp, qsizetype AAt, TXmpTag &ATag, qsizetype &ANext)
{
  // A view, so looking at the start of the tag does not copy the rest of the packet.
  const QStringView rest = QStringView(AXmp).mid(AAt);
  // The order matters: "<!" also begins "<!--" and "<![CDATA[", so it has to come last, otherwise
  // a comment would end at the first ">" inside it.
  for (const auto &[open, close] : {std::pair{QLatin1StringView("<!--"), QLatin1StringView("-->")},
                                    std::pair{QLatin1StringView("<?"), QLatin1StringView("?>")},
                                    std::pair{QLatin1StringView("<![CDATA["), QLatin1StringView("]]>")},
                                    std::pair{QLatin1StringView("<!"), QLatin1StringView(">")}})
    if (rest.startsWith(open)) {
      const qsizetype end = AXmp.indexOf(close, AAt);
      // An unterminated section swallows the rest of the packet, which ends the caller's search
      // for the next "<".
      ANext = end < 0 ? AXmp.size() : end + close.size();
      return false;
    }
  const qsizetype n = AXmp.size();
  qsizetype j = AAt + 1;
  // Holds the quote character that is open, or null outside of quotes. It keeps a ">" in an
  // attribute value from ending the tag, as in <p a="x>y">.
  QChar quote;
  for (; j < n; ++j) {
    const QChar c = AXmp.at(j);
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char('>')) {
      break;
    }
  }
  ANext = j < n ? j + 1 : n;
  // The text ran out before the closing ">"; ANext already stands at the end, so the caller stops
  // too.
  if (j >= n) return false;
  QString inner = AXmp.mid(AAt + 1, j - AAt - 1);
  // Callers pass the same object again and again, so attributes and flags of the previous tag have
  // to be cleared.
  ATag = TXmpTag();
  ATag.After = ANext;
  if (inner.startsWith(QLatin1Char('/'))) {
    ATag.End = true;
    inner.remove(0, 1);
  }
  if (inner.endsWith(QLatin1Char('/'))) {
    ATag.Empty = true;
    inner.chop(1);
  }
  static const QRegularExpression nameRe(QStringLiteral("^\\s*([^\\s/>=]+)"));
  // Group 3 holds a value in double quotes, group 4 one in single quotes.
  static const QRegularExpression attrRe(QStringLiteral("([^\\s=]+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
  const auto nm = nameRe.match(inner);
  if (!nm.hasMatch()) return false;
  ATag.Name = nm.captured(1);
  for (auto it = attrRe.globalMatch(inner, nm.capturedEnd(1)); it.hasNext();) {
    const auto m = it.next();
    // Testing where group 3 starts, not whether it is empty, keeps a="" apart from a value in
    // single quotes.
    ATag.Attributes.append({m.captured(1), PdfXmlUnescape(m.capturedStart(3) >= 0 ? m.captured(3) : m.captured(4))});
  }
  return true;
}

// Compares the name as written, prefix included. A missing attribute gives a null string, which
// isEmpty does not tell apart from an empty value.
QString PdfAXmpAttribute(const TXmpTag &ATag, QLatin1StringView AName)
{
  for (const auto &[name, value] : ATag.Attributes)
    if (name == AName) return value;
  return QString();
}

// Findings (row, text) for properties of the listed predefined schemas: an unknown property (121)
// and a value of the wrong type (122). Only properties of top-level descriptions are looked at;
// the fields of structures and qualifiers belong to their own types.
QList<std::pair<int, QString>> PdfAXmpTypeFindings(const QString &AXmp, const QHash<QString, QString> &APrefixes)
{
  // The findings are collected and not reported directly, because this is a free function without
  // access to the validator; CheckXmp passes them on to Report.
  QList<std::pair<int, QString>> out;
  const auto &table = PdfAXmpSchemaTypes();
  // Returns 1 with AType set for a known property, 121 for an unknown one, and 0 where nothing can
  // be said. With the usual prefixes "dc:foo" gives 121, but "tiff:foo" gives 0 because that
  // schema is typed only for its listed properties.
  auto lookup = [&](const QString &AQName, TXmpType &AType) -> int {
    const qsizetype colon = AQName.indexOf(QLatin1Char(':'));
    if (colon < 0) return 0;
    // The packet's own prefix bindings decide, so a schema is recognised under any prefix. An
    // unbound prefix is not judged here.
    const auto ns = APrefixes.constFind(AQName.left(colon));
    if (ns == APrefixes.constEnd()) return 0;
    const auto schema = table.constFind(*ns);
    if (schema == table.constEnd()) return 0;
    const auto prop = schema->constFind(AQName.mid(colon + 1));
    if (prop == schema->constEnd())
      return *ns == QLatin1String("http://www.aiim.org/pdfa/ns/id/") || PdfAXmpTypedOnly(*ns) ? 0 : 121; // pdfaid has its own check
    AType = *prop;
    return 1;
  };
  auto wrong = [&](const QString &AQName, TXmpType AType) {
    out.append({122, QString::fromUtf8("XMP-Eigenschaft %1 hat nicht den Werttyp %2.")
                         .arg(AQName, QString::fromLatin1(PdfAXmpTypeName(AType)))});
  };
  // Namespace declarations and names of rdf and xml belong to the notation and are never looked up
  // as properties.
  auto isSyntax = [](const QString &AName) {
    return AName.startsWith(QLatin1String("xmlns")) || AName.startsWith(QLatin1String("rdf:")) ||
           AName.startsWith(QLatin1String("xml:"));
  };

  std::vector<QString> stack; // open element names
  qsizetype i = 0;
  // the property element being read: name, type, the tag, where its content starts
  QString propName;
  TXmpType propType = TXmpType::Text;
  TXmpTag propTag;
  // Offset of the content in the packet; -1 means that no property is open. While one is open,
  // elements inside it are not looked up as properties.
  qsizetype propStart = -1;
  // Stack size before the property element was pushed. Once its end tag has been popped the size
  // is the same again, which is how the end is recognised even if an element of the same name is
  // nested inside.
  size_t propDepth = 0;
  while (true) {
    const qsizetype lt = AXmp.indexOf(QLatin1Char('<'), i);
    if (lt < 0) break;
    TXmpTag tag;
    qsizetype next = lt + 1;
    // Comments, instructions and broken tags are passed over; next already stands behind them.
    if (!PdfAXmpReadTag(AXmp, lt, tag, next)) {
      i = next;
      continue;
    }
    i = next;
    if (tag.End) {
      // The name of the end tag is not compared here, since XmpTagsBalanced reports mismatches.
      // The test for empty lets a surplus end tag pass without popping an empty stack.
      if (!stack.empty()) stack.pop_back();
      if (propStart >= 0 && stack.size() == propDepth) {
        // the property's content is complete: classify it
        const QString content = AXmp.mid(propStart, lt - propStart);
        // Finds the first start tag in the content. Comments and CDATA sections are stepped over,
        // so that a "<" inside them does not count as a child element.
        qsizetype child = -1;
        TXmpTag first;
        for (qsizetype c = content.indexOf(QLatin1Char('<')); c >= 0; c = content.indexOf(QLatin1Char('<'), c + 1)) {
          qsizetype after = 0;
          if (PdfAXmpReadTag(content, c, first, after) && !first.End) {
            child = c;
            break;
          }
          // The loop goes on at c + 1, so this makes the next search begin exactly at after.
          c = after - 1;
        }
        // With parseType="Resource" an element without children is an empty structure and not an
        // empty text.
        const bool resource = PdfAXmpAttribute(propTag, QLatin1StringView("rdf:parseType")) == QLatin1String("Resource");
        QString kind; // "text", "Bag", "Seq", "Alt", "struct"
        QString text;
        if (child < 0 && !resource) {
          kind = QStringLiteral("text");
          text = PdfXmlUnescape(content);
        } else if (child >= 0 && (first.Name == QLatin1String("rdf:Bag") || first.Name == QLatin1String("rdf:Seq") ||
                                  first.Name == QLatin1String("rdf:Alt"))) {
          // Cuts off "rdf:", so "rdf:Seq" becomes "Seq" and can be compared with the expected
          // kind.
          kind = first.Name.mid(4);
        } else if (content.contains(QLatin1String("<rdf:value"))) {
          kind = QStringLiteral("text");
          // XmpValue looks a property up by name, so the content is wrapped in its element again
          // to get at the rdf:value of a qualified value.
          text = TpdfMetadata::XmpValue(QLatin1Char('<') + propName + QLatin1Char('>') + content + QStringLiteral("</") +
                                            propName + QLatin1Char('>'),
                                        propName, false);
        } else {
          kind = QStringLiteral("struct");
        }
        bool fits = false;
        // Arrays and structures are judged by their outer element alone. A simple type needs both
        // the text form and a matching spelling: an integer property written as a Bag fails just
        // as one with the text "abc" does.
        switch (propType) {
        case TXmpType::Bag: fits = kind == QLatin1String("Bag"); break;
        case TXmpType::Seq: fits = kind == QLatin1String("Seq"); break;
        case TXmpType::Alt: fits = kind == QLatin1String("Alt"); break;
        case TXmpType::Struct: fits = kind == QLatin1String("struct"); break;
        default: fits = kind == QLatin1String("text") && PdfAXmpTextFits(propType, text); break;
        }
        if (!fits) wrong(propName, propType);
        // Marks the property as closed, so the next element below the description is looked up
        // again.
        propStart = -1;
      }
      continue;
    }
    const size_t depth = stack.size(); // depth of this element: 0 x:xmpmeta or rdf:RDF
    // Only descriptions directly below rdf:RDF hold document properties. The depth test comes
    // first because back() on an empty stack is undefined.
    const bool topDescription = tag.Name == QLatin1String("rdf:Description") && depth >= 1 &&
                                stack.back() == QLatin1String("rdf:RDF");
    if (topDescription) {
      // Properties may be written as attributes of the description, as in xmp:Rating="5", so these
      // are looked up in the same way as child elements.
      for (const auto &[name, value] : tag.Attributes) {
        if (isSyntax(name)) continue;
        TXmpType type = TXmpType::Text;
        const int found = lookup(name, type);
        if (found == 121) out.append({121, QString::fromUtf8("Unbekannte Eigenschaft eines vordefinierten Schemas: ") + name});
        // the attribute form holds simple values only
        else if (found == 1 && (type == TXmpType::Bag || type == TXmpType::Seq || type == TXmpType::Alt ||
                                type == TXmpType::Struct || !PdfAXmpTextFits(type, value)))
          wrong(name, type);
      }
    } else if (propStart < 0 && depth >= 2 && stack.back() == QLatin1String("rdf:Description") &&
               stack[depth - 2] == QLatin1String("rdf:RDF") && !isSyntax(tag.Name)) {
      // Reached only for an element directly below a top-level description while no other property
      // is open.
      TXmpType type = TXmpType::Text;
      const int found = lookup(tag.Name, type);
      if (found == 121) out.append({121, QString::fromUtf8("Unbekannte Eigenschaft eines vordefinierten Schemas: ") + tag.Name});
      if (found == 1) {
        if (tag.Empty) {
          // <p rdf:resource="..."/> is a simple URI value, <p rdf:parseType="Resource"/> or field
          // attributes an empty or short structure
          const bool uri = !PdfAXmpAttribute(tag, QLatin1StringView("rdf:resource")).isEmpty();
          // An empty <dc:format/> passes as empty Text, while <xmp:Rating/> and <dc:title/> are
          // reported: an empty element is neither a number nor an Alt array.
          const bool fits = uri ? type == TXmpType::Text : type == TXmpType::Struct || (type == TXmpType::Text && tag.Attributes.isEmpty());
          if (!fits) wrong(tag.Name, type);
        } else {
          // The value cannot be judged before its end tag, so the element is remembered here and
          // classified when the stack is back at propDepth.
          propName = tag.Name;
          propType = type;
          propTag = tag;
          propStart = tag.After;
          propDepth = depth;
        }
      }
    }
    // Runs for every start tag, whether or not it is a property, since the depth tests above
    // depend on a complete stack.
    if (!tag.Empty) stack.push_back(tag.Name);
  }
  return out;
}

// Extension schemas ------------------------------------------------------------------------------

// A small element tree of the packet with resolved namespaces.
struct TXmpNode {
  // Ns is the resolved URI and Name the local name, so comparisons do not depend on the prefixes a
  // packet uses.
  QString Ns, Name;
  QList<std::pair<std::pair<QString, QString>, QString>> Attributes; // (ns, name) -> value
  // Only characters directly inside this element, joined across its children; the text of a child
  // stays with the child.
  QString Text;
  // Each node owns its children, so plain pointers into the tree are valid only while the root is
  // alive.
  std::vector<std::unique_ptr<TXmpNode>> Kids;
};

// Builds the tree below an artificial root without a name, so the stack always has a parent to
// attach to. On malformed XML atEnd becomes true and the part read so far is returned without an
// error; the form of the packet is judged by XmpTagsBalanced.
std::unique_ptr<TXmpNode> PdfAXmpTree(const QString &AXmp)
{
  auto root = std::make_unique<TXmpNode>();
  std::vector<TXmpNode *> stack{root.get()};
  QXmlStreamReader reader(AXmp);
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      auto node = std::make_unique<TXmpNode>();
      node->Ns = reader.namespaceUri().toString();
      node->Name = reader.name().toString();
      for (const QXmlStreamAttribute &a : reader.attributes())
        node->Attributes.append({{a.namespaceUri().toString(), a.name().toString()}, a.value().toString()});
      // Taken before the move: ownership passes to the parent, but the node keeps its address.
      TXmpNode *raw = node.get();
      stack.back()->Kids.push_back(std::move(node));
      stack.push_back(raw);
      // nesting beyond any real packet: stop reading, what was read is judged
      if (stack.size() > 200) break;
    } else if (token == QXmlStreamReader::EndElement) {
      // The artificial root at the bottom must stay, as the other branches use back() without a
      // test.
      if (stack.size() > 1) stack.pop_back();
    } else if (token == QXmlStreamReader::Characters) {
      // Appends, because the reader may deliver the text of one element in several pieces.
      stack.back()->Text += reader.text();
    }
  }
  return root;
}

const QString PdfAXmpRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");

// The fields of a structure value: children of a parseType="Resource" element or of an inner
// rdf:Description, and that description's attributes. The text of each field, or its node.
struct TXmpStruct {
  QHash<QString, QString> Texts;          // "ns name" -> text
  QHash<QString, const TXmpNode *> Nodes; // "ns name" -> element
  QStringList Keys;                       // in document order
  // False when the value is neither of the two structure forms; the other members are then empty.
  bool Ok = true;
};

TXmpStruct PdfAXmpStructOf(const TXmpNode &AValue)
{
  TXmpStruct out;
  // The element whose attributes and children are the fields: the value itself, or the
  // rdf:Description inside it.
  const TXmpNode *holder = &AValue;
  bool resource = false;
  for (const auto &[key, value] : AValue.Attributes)
    if (key.first == PdfAXmpRdf && key.second == QLatin1String("parseType")) resource = value == QLatin1String("Resource");
  if (!resource) {
    // Without parseType exactly one rdf:Description is expected. An element with neither children
    // nor text stays its own holder, because its fields may all be written as attributes. Anything
    // else is not a structure.
    if (AValue.Kids.size() == 1 && AValue.Kids[0]->Ns == PdfAXmpRdf && AValue.Kids[0]->Name == QLatin1String("Description"))
      holder = AValue.Kids[0].get();
    else if (!AValue.Kids.empty() || AValue.Text.trimmed().size() > 0) {
      out.Ok = false;
      return out;
    }
  }
  for (const auto &[key, value] : holder->Attributes) {
    // Attributes of rdf and xml, such as xml:lang, and those without a namespace are notation and
    // not fields.
    if (key.first == PdfAXmpRdf || key.first.isEmpty() || key.first == QLatin1String("http://www.w3.org/XML/1998/namespace"))
      continue;
    // A namespace URI contains no blank, so a key can later be split at the first one.
    const QString k = key.first + QLatin1Char(' ') + key.second;
    out.Texts.insert(k, value);
    out.Keys << k;
  }
  // Child elements enter both Texts and Nodes, attributes only Texts. A repeated field replaces
  // the earlier text but is listed twice in Keys.
  for (const auto &kid : holder->Kids) {
    const QString k = kid->Ns + QLatin1Char(' ') + kid->Name;
    out.Texts.insert(k, kid->Text.trimmed());
    out.Nodes.insert(k, kid.get());
    out.Keys << k;
  }
  return out;
}

// The items of an array property of the given kind (Bag, Seq); nullptr when it is no such array.
const TXmpNode *PdfAXmpArray(const TXmpNode *AProperty, QLatin1StringView AKind)
{
  // An array property holds exactly one element, the container. A null property is accepted, so
  // the result of a failed lookup may be passed in.
  if (!AProperty || AProperty->Kids.size() != 1) return nullptr;
  const TXmpNode *a = AProperty->Kids[0].get();
  return a->Ns == PdfAXmpRdf && a->Name == AKind ? a : nullptr;
}

// What is wrong with the extension schemas of the packet, as texts; empty when they are in order.
QStringList PdfAXmpExtensionFaults(const QString &AXmp)
{
  // The checks compare these URIs, so the descriptions are recognised under any prefix.
  const QString nsExt = QStringLiteral("http://www.aiim.org/pdfa/ns/extension/");
  const QString nsSchema = QStringLiteral("http://www.aiim.org/pdfa/ns/schema#");
  const QString nsProperty = QStringLiteral("http://www.aiim.org/pdfa/ns/property#");
  const QString nsType = QStringLiteral("http://www.aiim.org/pdfa/ns/type#");
  const QString nsField = QStringLiteral("http://www.aiim.org/pdfa/ns/field#");
  QStringList faults;
  // The structures further down keep plain pointers into this tree, so it has to live until the
  // function returns.
  const auto root = PdfAXmpTree(AXmp);
  // every struct of the given namespace: fields in that namespace only, the required ones present
  auto checkStruct = [&](const TXmpStruct &AStruct, const QString &ANs, const QStringList &ARequired,
                         const QStringList &AOptional, const QString &AWhat) {
    // Stops at the first fault of a structure and returns false, which tells the caller not to
    // descend into its parts.
    if (!AStruct.Ok) {
      faults << AWhat + QStringLiteral(" ist keine Struktur.");
      return false;
    }
    for (const QString &k : AStruct.Keys) {
      // Takes the key built by PdfAXmpStructOf apart again: the URI before the first blank, the
      // local name after it.
      const QString ns = k.section(QLatin1Char(' '), 0, 0), name = k.section(QLatin1Char(' '), 1);
      if (ns != ANs || (!ARequired.contains(name) && !AOptional.contains(name))) {
        faults << AWhat + QStringLiteral(" mit unbekanntem Feld ") + name + QLatin1Char('.');
        return false;
      }
    }
    // Looks in Texts, so a field may be given as an attribute or as an element. A field that is
    // present but empty counts as present.
    for (const QString &r : ARequired)
      if (!AStruct.Texts.contains(ANs + QLatin1Char(' ') + r)) {
        faults << AWhat + QStringLiteral(" ohne ") + r + QLatin1Char('.');
        return false;
      }
    return true;
  };
  // Calls the function for the rdf:li children only; other elements in the container are passed
  // over.
  auto each = [&](const TXmpNode *AArray, const std::function<void(const TXmpNode &)> &AFunc) {
    for (const auto &li : AArray->Kids)
      if (li->Ns == PdfAXmpRdf && li->Name == QLatin1String("li")) AFunc(*li);
  };
  // Visits the whole tree with a list instead of recursion. The last child is taken first, so with
  // several extension properties the faults do not follow the document order.
  std::vector<const TXmpNode *> todo{root.get()};
  while (!todo.empty()) {
    const TXmpNode *n = todo.back();
    todo.pop_back();
    for (const auto &kid : n->Kids) todo.push_back(kid.get());
    // Descriptions are recognised wherever they stand in the tree, and all other namespaces are
    // none of this function's concern.
    if (n->Ns != nsExt) continue;
    if (n->Name != QLatin1String("schemas")) {
      faults << QStringLiteral("Unbekannte Eigenschaft pdfaExtension:") + n->Name + QLatin1Char('.');
      continue;
    }
    // From here on the nesting is fixed: a Bag of schemas, each with an optional Seq of properties
    // and an optional Seq of value types, and each type with an optional Seq of fields.
    const TXmpNode *bag = PdfAXmpArray(n, QLatin1StringView("Bag"));
    if (!bag) {
      faults << QStringLiteral("pdfaExtension:schemas ist keine Bag.");
      continue;
    }
    each(bag, [&](const TXmpNode &ASchema) {
      const TXmpStruct schema = PdfAXmpStructOf(ASchema);
      if (!checkStruct(schema, nsSchema, {"schema", "namespaceURI", "prefix"}, {"property", "valueType"},
                       QStringLiteral("Erweiterungsschema")))
        return;
      // The property list may be absent, but when its element is there it has to be a Seq. The
      // blank in the literal is the separator used in the keys.
      if (const TXmpNode *p = schema.Nodes.value(nsSchema + QStringLiteral(" property"))) {
        const TXmpNode *seq = PdfAXmpArray(p, QLatin1StringView("Seq"));
        if (!seq) faults << QStringLiteral("pdfaSchema:property ist keine Seq.");
        else
          each(seq, [&](const TXmpNode &AProperty) {
            const TXmpStruct prop = PdfAXmpStructOf(AProperty);
            if (!checkStruct(prop, nsProperty, {"name", "valueType", "category", "description"}, {},
                             QStringLiteral("Eigenschaftsbeschreibung")))
              return;
            // Exactly these two words in small letters are accepted. The field is known to exist
            // because checkStruct required it.
            const QString category = prop.Texts.value(nsProperty + QStringLiteral(" category"));
            if (category != QLatin1String("internal") && category != QLatin1String("external"))
              faults << QStringLiteral("pdfaProperty:category ist weder internal noch external.");
          });
      }
      // Handled independently of the property list, so faults in both are found in one run.
      if (const TXmpNode *v = schema.Nodes.value(nsSchema + QStringLiteral(" valueType"))) {
        const TXmpNode *seq = PdfAXmpArray(v, QLatin1StringView("Seq"));
        if (!seq) faults << QStringLiteral("pdfaSchema:valueType ist keine Seq.");
        else
          each(seq, [&](const TXmpNode &AType) {
            const TXmpStruct type = PdfAXmpStructOf(AType);
            if (!checkStruct(type, nsType, {"type", "namespaceURI", "prefix", "description"}, {"field"},
                             QStringLiteral("Typbeschreibung")))
              return;
            // Only structured types have fields, so a type without this element is complete.
            if (const TXmpNode *f = type.Nodes.value(nsType + QStringLiteral(" field"))) {
              const TXmpNode *fseq = PdfAXmpArray(f, QLatin1StringView("Seq"));
              if (!fseq) faults << QStringLiteral("pdfaType:field ist keine Seq.");
              else
                each(fseq, [&](const TXmpNode &AField) {
                  // The result is not needed, since a field description has no parts to descend
                  // into.
                  checkStruct(PdfAXmpStructOf(AField), nsField, {"name", "valueType", "description"}, {},
                              QStringLiteral("Feldbeschreibung"));
                });
            }
          });
      }
    });
  }
  return faults;
}
} // namespace

// Properties of these namespaces need no description inside the packet. The list is wider than the
// type table, so a schema may be accepted here without its values being checked. The extension
// namespace has to be included, or pdfaExtension:schemas would itself be reported as undescribed.
const QStringList &PdfAPredefinedXmpNamespaces()
{
  static const QStringList list = {
      // Dublin Core element set
      QStringLiteral("http://purl.org/dc/elements/1.1/"),
      // schemas of the XMP standard (ISO 16684-1)
      QStringLiteral("http://ns.adobe.com/xap/1.0/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/rights/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/mm/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/bj/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/t/pg/"),
      QStringLiteral("http://ns.adobe.com/xmp/1.0/DynamicMedia/"),
      QStringLiteral("http://ns.adobe.com/pdf/1.3/"),
      QStringLiteral("http://ns.adobe.com/photoshop/1.0/"),
      QStringLiteral("http://ns.adobe.com/camera-raw-settings/1.0/"),
      QStringLiteral("http://ns.adobe.com/tiff/1.0/"),
      QStringLiteral("http://ns.adobe.com/exif/1.0/"),
      QStringLiteral("http://ns.adobe.com/exif/1.0/aux/"),
      QStringLiteral("http://ns.adobe.com/xmp/Identifier/qual/1.0/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/t/"),
      QStringLiteral("http://ns.adobe.com/xmp/note/"),
      // PDF/A (ISO 19005)
      QStringLiteral("http://www.aiim.org/pdfa/ns/id/"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/extension/"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/schema#"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/property#"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/type#"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/field#"),
  };
  return list;
}

// Checks only that tags are closed and properly nested, by keeping the open names on a stack.
// Attributes, entities and namespaces are not examined. Text without any tag counts as balanced.
bool XmpTagsBalanced(const QString &AXmp)
{
  std::vector<QString> stack;
  qsizetype i = 0;
  const qsizetype n = AXmp.size();
  while (true) {
    const qsizetype lt = AXmp.indexOf(QLatin1Char('<'), i);
    if (lt < 0) break;
    // Moves i behind the terminator, or returns false when there is none, which makes the packet
    // unbalanced.
    auto skipPast = [&](QLatin1StringView AEnd) {
      const qsizetype end = AXmp.indexOf(AEnd, lt);
      if (end < 0) return false;
      i = end + AEnd.size();
      return true;
    };
    const QStringView rest = QStringView(AXmp).mid(lt);
    // Comments, instructions and CDATA sections are skipped whole, because a tag written inside
    // them opens and closes nothing. The xpacket lines around the packet are instructions and are
    // skipped the same way.
    if (rest.startsWith(QLatin1StringView("<!--"))) {
      if (!skipPast(QLatin1StringView("-->"))) return false;
      continue;
    }
    if (rest.startsWith(QLatin1StringView("<?"))) {
      if (!skipPast(QLatin1StringView("?>"))) return false;
      continue;
    }
    if (rest.startsWith(QLatin1StringView("<![CDATA["))) {
      if (!skipPast(QLatin1StringView("]]>"))) return false;
      continue;
    }
    qsizetype j = lt + 1;
    // As long as a quote is open, ">" is part of an attribute value and does not end the tag.
    QChar quote;
    while (j < n) {
      const QChar c = AXmp.at(j);
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        quote = c;
      } else if (c == QLatin1Char('>')) {
        break;
      }
      ++j;
    }
    if (j >= n) return false; // unclosed quote or no ">"
    const QString tag = AXmp.mid(lt + 1, j - lt - 1);
    i = j + 1;
    const bool isEnd = tag.startsWith(QLatin1Char('/'));
    const bool isEmpty = tag.endsWith(QLatin1Char('/'));
    // Reduces the tag to its name, so that <rdf:Description rdf:about=""> can be compared with its
    // end tag, which has no attributes.
    QString name = (isEnd ? tag.mid(1) : tag).trimmed();
    for (qsizetype k = 0; k < name.size(); ++k)
      if (name.at(k) == QLatin1Char(' ')) {
        name.truncate(k);
        break;
      }
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\t'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    if (isEnd) {
      // An end tag has to match the innermost open element: in "<a><b></a>" the top of the stack
      // is b, so the packet is rejected.
      if (stack.empty() || stack.back() != name) return false;
      stack.pop_back();
    } else if (!isEmpty) {
      stack.push_back(name);
    }
  }
  // Names left on the stack belong to elements that were never closed.
  return stack.empty();
}

void TValidator::CheckXmp()
{
  // A missing catalog is treated like a catalog without metadata.
  TpdfDict *catalog = FDoc->Catalog();
  TpdfStream *meta = catalog ? FDoc->ResolveStream(catalog->Get(QStringLiteral("Metadata"))) : nullptr;
  if (!meta) {
    Report(108, PdfAXmpFmt("XMP-Metadaten fehlen."));
    // The comparison runs against an empty packet, so text entries in the information dictionary
    // still show up as differences, while dates are passed over.
    if (FPart == 1) CheckInfoAgainstXmp(QString());
    return;
  }
  // The mere presence of /Filter counts, whatever its value; later parts are not tested for it.
  if (FPart == 1 && meta->Dict()->Has(QStringLiteral("Filter"))) Report(109, PdfAXmpFmt("Metadatenstrom ist gefiltert."));
  // All later steps work on the decoded text, so their offsets are characters and not bytes of the
  // stream.
  const QString x = TpdfMetadata::XmpDecode(FDoc->StreamData(meta));

  // Only the first xpacket instruction is examined, up to its "?>". The blank in front of the
  // searched names makes sure that a whole attribute name is matched and not the tail of a longer
  // one.
  if (const qsizetype packet = x.indexOf(QLatin1StringView("<?xpacket")); packet >= 0) {
    const qsizetype end = x.indexOf(QLatin1StringView("?>"), packet);
    const QString header = end >= 0 ? x.mid(packet, end - packet) : x.mid(packet);
    if (header.contains(QLatin1StringView(" bytes="))) Report(118, PdfAXmpFmt("xpacket mit Attribut bytes."));
    if (header.contains(QLatin1StringView(" encoding="))) Report(119, PdfAXmpFmt("xpacket mit Attribut encoding."));
  }
  if (!XmpTagsBalanced(x)) Report(120, PdfAXmpFmt("XMP ist nicht wohlgeformt."));

  const QString p = TpdfMetadata::XmpValue(x, QStringLiteral("pdfaid:part"));
  const QString c = TpdfMetadata::XmpValue(x, QStringLiteral("pdfaid:conformance"));
  // Without a part there is nothing to compare the level with, so only the missing identification
  // is reported.
  if (p.isEmpty()) {
    Report(123, PdfAXmpFmt("PDF/A-Kennung (pdfaid) fehlt."));
  } else {
    // Compared as text, so "01" is not accepted for part 1.
    if (p != QString::number(FPart))
      Report(124, PdfAXmpFmt("pdfaid:part ist ") + p + PdfAXmpFmt(", erwartet ") + QString::number(FPart) +
                      QLatin1Char('.'));
    // The level is compared without regard to case, so "b" counts as "B".
    const QString cu = c.toUpper();
    const QString level = FLevel ? QString(QChar(FLevel)) : QString();
    if (FPart == 4) {
      // Plain PDF/A-4 has no level and must not state a conformance, whereas a variant with a
      // level has to state exactly that one.
      if ((FLevel == 0 && !c.isEmpty()) || (FLevel != 0 && cu != level))
        Report(125, PdfAXmpFmt("pdfaid:conformance passt nicht zu ") + TpdfAFlavour::Make(FPart, FLevel).Name() +
                        QLatin1Char('.'));
      if (TpdfMetadata::XmpValue(x, QStringLiteral("pdfaid:rev")).trimmed() != QLatin1String("2020"))
        Report(126, PdfAXmpFmt("pdfaid:rev muss 2020 sein."));
    } else {
      // A packet may claim more than is being checked: A covers U and B, and in parts 2 and 3 U
      // covers B. So "U" passes a check for 2b, but not one for 2a.
      const bool accepted = cu == level || (FLevel == u'U' && cu == QLatin1String("A")) ||
                            (FLevel == u'B' && cu == QLatin1String("A")) ||
                            (FLevel == u'B' && (FPart == 2 || FPart == 3) && cu == QLatin1String("U"));
      if (!accepted)
        Report(125, PdfAXmpFmt("pdfaid:conformance ist \"") + c + PdfAXmpFmt("\", erwartet ") + level +
                        QLatin1Char('.'));
      // These are searched as plain text anywhere in the packet. Both rows are reported because a
      // property outside the schema lacks a description and a value type alike.
      if (x.contains(QLatin1StringView("pdfaid:rev")) || (FPart == 1 && x.contains(QLatin1StringView("pdfaid:corr")))) {
        Report(121, PdfAXmpFmt("Unbekannte Eigenschaft im Schema pdfaid."));
        Report(122, PdfAXmpFmt("Unbekannte Eigenschaft im Schema pdfaid."));
      }
    }
  }

  // Schema descriptions are checked for parts 1 to 3 only; part 4 skips the whole block.
  if (FPart <= 3) {
    QHash<QString, QString> prefixes;
    // Gathers the prefix bindings of the whole packet regardless of scope, so a prefix bound twice
    // keeps the later URI. In xmlns:dc="..." the prefix lies between the colon and "=", and the
    // URI starts two characters behind "=", after the quote.
    for (qsizetype at = x.indexOf(QLatin1StringView("xmlns:")); at >= 0; at = x.indexOf(QLatin1StringView("xmlns:"), at + 6)) {
      const qsizetype eq = x.indexOf(QLatin1Char('='), at);
      if (eq < 0 || eq + 1 >= x.size()) break;
      const QChar quote = x.at(eq + 1);
      const qsizetype close = x.indexOf(quote, eq + 2);
      if (close < 0) break;
      prefixes.insert(x.mid(at + 6, eq - at - 6), x.mid(eq + 2, close - eq - 2));
    }
    // Namespaces the packet describes itself, taken from the text of the pdfaSchema:namespaceURI
    // elements. The end tag matches the search too and merely adds the text up to the next tag,
    // normally blank.
    QStringList described;
    for (qsizetype at = x.indexOf(QLatin1StringView("pdfaSchema:namespaceURI")); at >= 0;
         at = x.indexOf(QLatin1StringView("pdfaSchema:namespaceURI"), at + 23)) {
      const qsizetype gt = x.indexOf(QLatin1Char('>'), at);
      const qsizetype lt = gt >= 0 ? x.indexOf(QLatin1Char('<'), gt) : -1;
      if (gt < 0 || lt < 0) break;
      // A self-closing element has no text, so what follows it must not be taken for a URI.
      if (x.at(gt - 1) != QLatin1Char('/')) described.append(x.mid(gt + 1, lt - gt - 1).trimmed());
    }
    // Takes a property name, or any text starting with one, and uses only the prefix before the
    // first colon. A prefix without a binding is passed over; a namespace that is neither
    // predefined nor described breaks both rules.
    auto testProperty = [&](const QString &AProperty) {
      const QString prefix = AProperty.left(AProperty.indexOf(QLatin1Char(':')));
      const auto it = prefixes.constFind(prefix);
      if (it == prefixes.constEnd()) return;
      if (PdfAPredefinedXmpNamespaces().contains(*it) || described.contains(*it)) return;
      Report(121, PdfAXmpFmt("XMP-Eigenschaft ohne Schema-Beschreibung: ") + AProperty);
      Report(122, PdfAXmpFmt("XMP-Eigenschaft ohne Werttyp: ") + AProperty);
    };
    qsizetype at = x.indexOf(QLatin1StringView("<rdf:Description"));
    while (at >= 0) {
      const qsizetype tagEnd = x.indexOf(QLatin1Char('>'), at);
      if (tagEnd < 0) break;
      const QString tag = x.mid(at, tagEnd - at);
      static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\n]+"));
      // Properties in attribute form: a piece such as ex:foo="bar" is handed over with its value,
      // since testProperty looks no further than the colon.
      for (const QString &piece : tag.split(spaces, Qt::SkipEmptyParts))
        if (piece.contains(QLatin1Char(':')) && piece.contains(QLatin1Char('=')) && !piece.startsWith(QLatin1String("xmlns")) &&
            !piece.startsWith(QLatin1String("rdf:")) && !piece.startsWith(QLatin1String("xml:")))
          testProperty(piece);
      // A self-closing element has no content: the search goes on behind it, so that the next
      // element's own start tag is not taken for a property.
      if (x.at(tagEnd - 1) == QLatin1Char('/')) {
        at = x.indexOf(QLatin1StringView("<rdf:Description"), tagEnd);
        continue;
      }
      const qsizetype endTag = x.indexOf(QLatin1StringView("</rdf:Description>"), tagEnd);
      if (endTag < 0) break;
      // Depth relative to the description: only elements at depth 0 are its properties, those
      // further in are parts of their values.
      int depth = 0;
      for (qsizetype lt = x.indexOf(QLatin1Char('<'), tagEnd); lt >= 0 && lt < endTag; lt = x.indexOf(QLatin1Char('<'), lt + 1)) {
        const qsizetype gt = x.indexOf(QLatin1Char('>'), lt);
        if (gt < 0) break;
        const QString inner = x.mid(lt + 1, gt - lt - 1);
        if (inner.startsWith(QLatin1Char('/'))) {
          --depth;
          continue;
        }
        // Comments and instructions neither open nor close anything, so they must not change the
        // depth.
        if (inner.startsWith(QLatin1Char('?')) || inner.startsWith(QLatin1Char('!'))) continue;
        if (depth == 0) {
          // Strips attributes and the slash of a self-closing tag, so <ex:foo a="1"> and <ex:foo/>
          // both give "ex:foo".
          QString name = inner;
          const qsizetype blank = name.indexOf(spaces);
          if (blank >= 0) name.truncate(blank);
          name.remove(QLatin1Char('/'));
          if (name.contains(QLatin1Char(':'))) testProperty(name);
        }
        // A self-closing element has no end tag that would bring the depth down again.
        if (!inner.endsWith(QLatin1Char('/'))) ++depth;
      }
      // 18 is the length of "</rdf:Description>".
      at = x.indexOf(QLatin1StringView("<rdf:Description"), endTag + 18);
    }
    // The type findings use rows 121 and 122 as well, so Report merges them with those of
    // testProperty and keeps the earlier message.
    for (const auto &[row, message] : PdfAXmpTypeFindings(x, prefixes)) Report(row, message);
    for (const QString &fault : PdfAXmpExtensionFaults(x)) Report(PdfARowExtensionSchema, fault);
  }

  if (FPart == 1) CheckInfoAgainstXmp(x);
}

void TValidator::CheckInfoAgainstXmp(const QString &AXmp)
{
  // Without an information dictionary there is nothing that could disagree with the packet.
  TpdfDict *info = FDoc->InfoDict(false);
  if (!info) return;
  // Maps each Info key to its XMP counterpart and to the rule row for a mismatch. Date selects a
  // comparison by time instead of by text.
  const struct {
    const char *Key;
    const char *Property;
    int Row;
    bool Date;
  } pairs[] = {
      {"CreationDate", "xmp:CreateDate", 110, true}, {"Title", "dc:title", 111, false},
      {"Author", "dc:creator", 112, false},          {"Subject", "dc:description", 113, false},
      {"Keywords", "pdf:Keywords", 114, false},      {"Creator", "xmp:CreatorTool", 115, false},
      {"Producer", "pdf:Producer", 116, false},      {"ModDate", "xmp:ModifyDate", 117, true},
  };
  for (const auto &pair : pairs) {
    const QString key = QLatin1String(pair.Key);
    // a key whose value is null is absent
    TpdfObject *entry = FDoc->Resolve(info->Get(key));
    if (!entry || entry->IsNull()) continue;
    const QString property = QLatin1String(pair.Property);
    // A value that is not a string leaves infoText empty; for a date it always counts as a
    // difference.
    auto *value = PdfAs<TpdfString>(entry);
    const QString infoText = value ? value->AsText() : QString();
    const QString xmpText = PdfAXmpText(AXmp, property);
    const QString message = PdfAXmpFmt("Info /") + key + PdfAXmpFmt(" und XMP ") + property + PdfAXmpFmt(" unterscheiden sich.");
    if (pair.Date) {
      // With no packet at all dates are not compared; the missing metadata has been reported by
      // then.
      if (AXmp.isEmpty()) continue;
      TDateTime a = 0, b = 0;
      // TDateTime counts days, so the difference times 86400 is in seconds. One second is
      // tolerated, and the small addition absorbs rounding: 10:00:00 against 10:00:01 passes,
      // against 10:00:02 it does not. A date that cannot be parsed on either side counts as
      // different.
      const bool same = value && PdfParseDate(infoText, a) && PdfParseXmpDate(xmpText, b) &&
                        std::fabs(a - b) * 86400.0 <= 1.0 + 1e-6;
      if (!same) Report(pair.Row, message);
    } else if (pair.Row == 112) {
      // dc:creator is a list of which the comparison sees only the first item, so the items are
      // counted as well. Two authors are reported even if the first equals /Author, and so is a
      // creator without any rdf:li.
      int items = 0;
      const qsizetype open = AXmp.indexOf(QLatin1StringView("<dc:creator"));
      const qsizetype close = open >= 0 ? AXmp.indexOf(QLatin1StringView("</dc:creator"), open) : -1;
      if (open >= 0 && close >= 0)
        for (qsizetype li = AXmp.indexOf(QLatin1StringView("<rdf:li"), open); li >= 0 && li < close;
             li = AXmp.indexOf(QLatin1StringView("<rdf:li"), li + 7))
          ++items;
      if (infoText != xmpText || items != 1) Report(112, PdfAXmpFmt("Info /Author und XMP dc:creator unterscheiden sich."));
    } else if (infoText != xmpText) {
      Report(pair.Row, message);
    }
  }
}

} // namespace kivPdf
