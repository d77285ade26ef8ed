// The PDF/A converter: its frame, the order of the steps and the steps that work on the document
// as a whole (encryption and version, catalog and actions, outlines, output intent, metadata,
// limits of strings and numbers).
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Writer.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace kivPdf {

namespace {

// Drives the conversion and carries out its document-wide steps. PdfAConvertDocument turns away
// what cannot be converted, then builds one TConverter, whose Run calls the steps in a fixed order
// on the document in place. The steps share the converter's members, among them the colour space
// of the output profile, the numbers of embedded ICC streams and the notes that Run returns.
// Catalog, outline and form steps hand their actions to CheckAction, which tells them whether to
// drop the entry. Clamping comes last, so that it also covers objects the earlier steps added.
QString PdfAConvFmt(const char *AText) { return QString::fromUtf8(AText); }

// The schemas the library writes itself: old blocks of these are replaced, never carried.
const char *const PdfAConvOwnNamespaces[] = {
    "http://purl.org/dc/elements/1.1/",   // Dublin Core (dc)
    "http://ns.adobe.com/xap/1.0/",       // XMP basic (xmp)
    "http://ns.adobe.com/pdf/1.3/",       // Adobe PDF (pdf)
    "http://www.aiim.org/pdfa/ns/id/",    // PDF/A identification (pdfaid), ISO 19005
};

const QString PdfAConvUaNs = QStringLiteral("http://www.aiim.org/pdfua/ns/id/");

// One extension-schema entry that describes pdfuaid:part, so that PDF/A-1 to -3 readers accept it.
QString PdfAConvUaSchemaEntry()
{
  return QStringLiteral("<rdf:li rdf:parseType=\"Resource\">"
                        "<pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>"
                        "<pdfaSchema:namespaceURI>") +
         PdfAConvUaNs +
         QStringLiteral("</pdfaSchema:namespaceURI><pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"
                        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                        "<pdfaProperty:name>part</pdfaProperty:name>"
                        "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>"
                        "<pdfaProperty:category>internal</pdfaProperty:category>"
                        "<pdfaProperty:description>Part of ISO 14289 the document follows</pdfaProperty:description>"
                        "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li>");
}

// Adds the pdfuaid description to AExtra: into its schema bag when it has one, else as a block.
QString PdfAConvAddUaSchema(const QString &AExtra)
{
  QString extra = AExtra;
  const qsizetype schemas = extra.indexOf(QLatin1StringView("<pdfaExtension:schemas>"));
  if (schemas >= 0) {
    // The search starts at the schemas element, so the bag found is not one that belongs to a
    // property further up.
    const qsizetype bag = extra.indexOf(QLatin1StringView("<rdf:Bag>"), schemas);
    if (bag >= 0) {
      // 9 is the length of the bag's opening tag; the new entry becomes the first in the bag.
      extra.insert(bag + 9, PdfAConvUaSchemaEntry());
      return extra;
    }
  }
  const QString block = QStringLiteral("<rdf:Description rdf:about=\"\" "
                                       "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                                       "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
                                       "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
                                       "<pdfaExtension:schemas><rdf:Bag>") +
                        PdfAConvUaSchemaEntry() +
                        QStringLiteral("</rdf:Bag></pdfaExtension:schemas></rdf:Description>");
  return extra.isEmpty() ? block : extra + QLatin1Char('\n') + block;
}

// Covers the space, tabs, line breaks and the other control characters up to 32; a non-breaking
// space (160) is not blank here.
bool PdfAConvIsBlankOrControl(QChar AChar) { return AChar.unicode() <= 32; }

QString PdfAConvTrim(const QString &AText)
{
  qsizetype s = 0, e = AText.size();
  while (s < e && PdfAConvIsBlankOrControl(AText.at(s))) ++s;
  while (e > s && PdfAConvIsBlankOrControl(AText.at(e - 1))) --e;
  return AText.mid(s, e - s);
}

bool PdfAConvActionAllowed(int APart, const QString &AType)
{
  static const QStringList part1 = {"GoTo", "GoToR", "Thread", "URI", "Named", "SubmitForm"};
  static const QStringList part23 = {"GoTo", "GoToR", "GoToE", "Thread", "URI", "Named", "SubmitForm"};
  static const QStringList part4 = {"GoTo",  "GoToR",      "GoToE",      "Thread",           "URI",
                                    "Named", "SubmitForm", "JavaScript", "RichMediaExecute", "GoToDp"};
  // The lists name what is allowed, so an unknown type is refused. Part 1 lacks GoToE, parts 2 and
  // 3 share a list, and only part 4 admits JavaScript.
  return InNameList(APart == 1 ? part1 : APart == 4 ? part4 : part23, AType);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TpdfAConvertOptions TpdfAConvertOptions::Create(const TpdfAFlavour &AFlavour)
{
  TpdfAConvertOptions o;
  o.Flavour = AFlavour;
  o.Producer = QStringLiteral("kivPdf");
  o.EmbedFonts = true;
  o.FontsOnly = false;
  return o;
}

QStringList PdfAConvertDocument(TpdfDocument *ADocument, const TpdfAConvertOptions &AOptions)
{
  if (!AOptions.Flavour.IsValid()) throw EpdfError(PdfAConvFmt("Ungültige PDF/A-Variante."));
  // Objects of a file whose key is unknown are still encrypted: dropping the encryption would
  // write them as garbage, so such a document is refused before anything changes.
  if (ADocument->Trailer() && ADocument->Trailer()->Has(QStringLiteral("Encrypt")) &&
      (!ADocument->Security() || !ADocument->Security()->Authenticated()))
    throw EpdfError(PdfAConvFmt("Das Dokument ist verschlüsselt; ohne Kennwort ist keine Umwandlung möglich."));
  TConverter converter(ADocument, AOptions);
  return converter.Run();
}

QString PdfAFormatG(double AValue)
{
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, with
  // a point as decimal sign whatever the locale: 0.1 stays "0.1".
  const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  return QString::fromLatin1(buf, r.ptr - buf);
}

// At most AMaxBytes of UTF-8: the first 100 characters can still be longer than that.
QString PdfACutName(const QString &AName, int AMaxBytes)
{
  // Cutting can split a surrogate pair; a high surrogate left at the end is dropped as well, or
  // the UTF-8 would not be valid. For a limit of 127, a name of 100 "ä" (200 bytes) shrinks to 63
  // of them, 126 bytes, since 64 would take 128.
  QString cut = AName.left(100);
  if (cut.size() > 0 && cut.at(cut.size() - 1).isHighSurrogate()) cut.chop(1);
  while (cut.toUtf8().size() > AMaxBytes) {
    cut.chop(1);
    if (cut.size() > 0 && cut.at(cut.size() - 1).isHighSurrogate()) cut.chop(1);
  }
  return cut;
}

// ---------------------------------------------------------------------------------------------

TConverter::TConverter(TpdfDocument *ADocument, const TpdfAConvertOptions &AOptions)
    : FDoc(ADocument), FOpt(AOptions), FPart(AOptions.Flavour.Part), FLevel(AOptions.Flavour.Level),
      FFontCache(std::make_unique<TpdfFontCache>(ADocument))
{
}

TConverter::~TConverter() = default;

void TConverter::AddNote(const QString &ANote)
{
  // Notes that differ only in case count as one, and the first wording and position are kept.
  // Steps can therefore report per object without flooding the list.
  const QString key = ANote.toLower();
  if (FNoteKeys.contains(key)) return;
  FNoteKeys.insert(key);
  FNotes.append(ANote);
}

TpdfWriterFonts *TConverter::WriterFonts()
{
  // Created on first demand and owned by the converter, so callers share one set of fonts and must
  // not keep the pointer longer than the converter lives.
  if (!FWriterFonts) FWriterFonts = std::make_unique<TpdfWriterFonts>();
  return FWriterFonts.get();
}

QStringList TConverter::Run()
{
  // The page step runs before the font step here too, but its notes are not reported. The keys
  // must be cleared along with the list, or AddNote would swallow a font note with the same text.
  if (FOpt.FontsOnly) {
    FixPages();
    FNotes.clear();
    FNoteKeys.clear();
    FixFonts();
    return FNotes;
  }
  // Runs first so that the encryption is gone before the other steps change or add objects.
  FixVersion();
  FixCatalog();
  FixOutputIntent();
  FixObjects();
  FixOutlines();
  // Must come before FixFonts, which writes the fonts the form filler draws with.
  FixAcroForm();
  FixAnnotations();
  FixPages();
  FixFonts();
  FindMissingGlyphs();
  RemoveMissingGlyphRefs();
  AddDefaultColorSpaces();
  FixOptionalContent();
  FixEmbeddedFiles();
  RemoveOrphanPopups();
  FixStructure();
  FixMetadata();
  // Has to stay last: it visits every object number, including those of streams and dictionaries
  // added above, and the metadata just saved.
  ClampAll();
  return FNotes;
}

// Steps built by the later passes.

void TConverter::NoteDeviceColor(const QString &AName)
{
  // Takes the full names and the short forms used in inline images. Flags are only set here, never
  // cleared, so the order of calls does not matter; other names are ignored.
  if (AName == QLatin1String("DeviceRGB") || AName == QLatin1String("RGB")) FUseRGB = true;
  else if (AName == QLatin1String("DeviceCMYK") || AName == QLatin1String("CMYK")) FUseCMYK = true;
  else if (AName == QLatin1String("DeviceGray") || AName == QLatin1String("G")) FUseGray = true;
}

std::unique_ptr<TpdfArray> TConverter::IccColorSpace(int AN)
{
  // AN is the number of components, and the slot for 1, 3 or 4 has the same number.
  const int slot = AN == 1 ? 1 : AN == 3 ? 3 : 4;
  // Zero means not yet embedded, as no ordinary object has number 0. Each profile is added once,
  // and later calls only build a new array that points to the same stream.
  if (FIccNum[slot] == 0) {
    const QByteArray profile = slot == 1 ? GrayIccProfile() : slot == 3 ? SrgbIccProfile() : CmykIccProfile();
    auto stream = std::make_unique<TpdfStream>();
    PdfSetStreamData(stream.get(), profile, true);
    stream->Dict()->PutInt(QStringLiteral("N"), AN);
    FIccNum[slot] = FDoc->AddObject(std::move(stream));
  }
  auto arr = std::make_unique<TpdfArray>();
  arr->AddName(QStringLiteral("ICCBased"));
  arr->Add(std::make_unique<TpdfRef>(FIccNum[slot], 0));
  return arr;
}

// Step 1 ---------------------------------------------------------------------------------------

void TConverter::FixVersion()
{
  // PdfAConvertDocument has already made sure that a document with an Encrypt entry was opened
  // with its key, so its contents can be decrypted.
  if (FDoc->IsEncrypted() || (FDoc->Trailer() && FDoc->Trailer()->Has(QStringLiteral("Encrypt")))) {
    FDoc->RemoveEncryption();
    AddNote(PdfAConvFmt("Verschlüsselung entfernt."));
  }
  if (FPart == 4) {
    FDoc->SetVersion(QStringLiteral("2.0"));
  } else {
    const QString v = FDoc->Version();
    // Versions of the form 1.x up to 1.7 stay, so "1.4" is kept, while "2.0" fails the first test
    // and becomes "1.7". Comparing as text works because the minor version is one digit.
    if (!v.startsWith(QLatin1Char('1')) || v.compare(QLatin1String("1.7")) > 0) FDoc->SetVersion(QStringLiteral("1.7"));
  }
  // A version in the catalog can override the one in the header, so an old entry could contradict
  // the version just set.
  if (TpdfDict *catalog = FDoc->Catalog()) catalog->Remove(QStringLiteral("Version"));
}

// Step 2 ---------------------------------------------------------------------------------------

bool TConverter::CheckAction(TpdfObject *AAction, int ADepth)
{
  // False asks the caller to remove the entry that holds the action, and the chain behind it goes
  // with it. True means the action may stay, though its chain may have been thinned out. For part
  // 2, a URI action followed by JavaScript and GoTo returns true and keeps only GoTo behind it.
  // What is no dictionary leaves nothing to judge.
  TpdfDict *action = FDoc->ResolveDict(AAction);
  // The depth limit ends chains that lead back to themselves.
  if (!action || ADepth > 32) return true;
  if (auto *s = PdfAs<TpdfName>(action->Get(QStringLiteral("S")))) {
    const QString type = s->Value();
    if (!PdfAConvActionAllowed(FPart, type)) {
      AddNote(PdfAConvFmt("Unzulässige Aktionen (") + type + PdfAConvFmt(") entfernt."));
      return false;
    }
    if (type == QLatin1String("Named")) {
      const QString name = FDoc->ResolveName(action->Get(QStringLiteral("N")), QString());
      // Of the named actions only the four that turn pages are allowed; a missing name arrives
      // here as an empty string and is refused.
      if (!InNameList({QStringLiteral("NextPage"), QStringLiteral("PrevPage"), QStringLiteral("FirstPage"),
                       QStringLiteral("LastPage")},
                      name)) {
        AddNote(PdfAConvFmt("Unzulässige benannte Aktion (") + name + PdfAConvFmt(") entfernt."));
        return false;
      }
    }
  }
  TpdfObject *next = FDoc->Resolve(action->Get(QStringLiteral("Next")));
  if (auto *arr = PdfAs<TpdfArray>(next)) {
    // Backwards, so that deleting an entry does not move those still to be checked.
    for (int i = arr->Count() - 1; i >= 0; --i)
      if (!CheckAction(arr->GetItem(i), ADepth + 1)) arr->Delete(i);
    // When no follower is left, the entry goes too rather than staying as an empty array.
    if (arr->Count() == 0) action->Remove(QStringLiteral("Next"));
  } else if (PdfAs<TpdfDict>(next)) {
    if (!CheckAction(action->Get(QStringLiteral("Next")), ADepth + 1)) action->Remove(QStringLiteral("Next"));
  }
  return true;
}

void TConverter::FixCatalog()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  if (catalog->Has(QStringLiteral("AA"))) {
    catalog->Remove(QStringLiteral("AA"));
    AddNote(PdfAConvFmt("Zusatzaktionen (/AA) entfernt."));
  }
  // An open action may also be a plain destination array; that is no action and is left alone.
  if (TpdfObject *open = catalog->Get(QStringLiteral("OpenAction")); open && FDoc->ResolveDict(open))
    if (!CheckAction(open, 0)) catalog->Remove(QStringLiteral("OpenAction"));
  if (TpdfDict *names = FDoc->ResolveDict(catalog->Get(QStringLiteral("Names")))) {
    // Part 4 keeps the document scripts, in line with its list of allowed actions.
    if (FPart <= 3 && names->Has(QStringLiteral("JavaScript"))) {
      names->Remove(QStringLiteral("JavaScript"));
      AddNote(PdfAConvFmt("JavaScript entfernt."));
    }
    if (names->Has(QStringLiteral("AlternatePresentations"))) {
      names->Remove(QStringLiteral("AlternatePresentations"));
      AddNote(PdfAConvFmt("Alternative Darstellungen entfernt."));
    }
  }
  catalog->Remove(QStringLiteral("Requirements"));
  catalog->Remove(QStringLiteral("NeedsRendering"));
  // Only the two permission entries named here survive. The loop runs backwards because removing a
  // key moves the later ones down.
  if (TpdfDict *perms = FDoc->ResolveDict(catalog->Get(QStringLiteral("Perms"))))
    for (int i = perms->Count() - 1; i >= 0; --i)
      if (perms->GetKey(i) != QLatin1String("UR3") && perms->GetKey(i) != QLatin1String("DocMDP"))
        perms->Remove(perms->GetKey(i));
  if (FPart == 1 && catalog->Has(QStringLiteral("OCProperties"))) {
    catalog->Remove(QStringLiteral("OCProperties"));
    AddNote(PdfAConvFmt("Optionale Inhalte (Ebenen) entfernt; alle Inhalte sind sichtbar."));
  }
}

// Step 3 ---------------------------------------------------------------------------------------

void TConverter::FixOutputIntent()
{
  // Holds the four-character ICC signature of the chosen profile's colour space, or stays empty if
  // there is no catalog.
  FOutputCS.clear();
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  TpdfArray *intents = FDoc->ResolveArray(catalog->Get(QStringLiteral("OutputIntents")));
  int32_t chosenNum = 0, chosenGen = 0;
  if (intents) {
    // The first PDF/A intent with a usable profile wins; chosenNum stays 0 until one is found.
    for (int i = 0; i < intents->Count() && chosenNum == 0; ++i) {
      TpdfDict *intent = FDoc->ResolveDict(intents->GetItem(i));
      if (!intent || intent->NameValue(QStringLiteral("S")) != QLatin1String("GTS_PDFA1")) continue;
      // The profile has to be a reference, because its object number is what the other intents are
      // pointed to at the end.
      auto *ref = PdfAs<TpdfRef>(intent->Get(QStringLiteral("DestOutputProfile")));
      TpdfStream *profile = ref ? FDoc->ResolveStream(ref) : nullptr;
      if (!profile) continue;
      QString cs;
      if (!IccProfileUsable(FDoc->StreamData(profile), FPart, true, cs)) continue;
      chosenNum = ref->Num();
      chosenGen = ref->Gen();
      FOutputCS = cs;
      // Set to the component count of the profile's real colour space, whatever the file said: 4
      // for CMYK, 1 for GRAY, otherwise 3.
      profile->Dict()->PutInt(QStringLiteral("N"), cs == QLatin1String("CMYK") ? 4 : cs == QLatin1String("GRAY") ? 1 : 3);
    }
  }
  if (chosenNum == 0) {
    // No PDF/A intent was usable, so those are deleted along with entries that are no dictionary.
    // Intents of other kinds stay and are pointed to the new profile below.
    if (intents)
      for (int i = intents->Count() - 1; i >= 0; --i) {
        TpdfDict *intent = FDoc->ResolveDict(intents->GetItem(i));
        if (!intent || intent->NameValue(QStringLiteral("S")) == QLatin1String("GTS_PDFA1")) intents->Delete(i);
      }
    auto stream = std::make_unique<TpdfStream>();
    PdfSetStreamData(stream.get(), SrgbIccProfile(), true);
    stream->Dict()->PutInt(QStringLiteral("N"), 3);
    chosenNum = FDoc->AddObject(std::move(stream));
    chosenGen = 0;
    auto intent = std::make_unique<TpdfDict>();
    intent->PutName(QStringLiteral("Type"), QStringLiteral("OutputIntent"));
    intent->PutName(QStringLiteral("S"), QStringLiteral("GTS_PDFA1"));
    intent->PutText(QStringLiteral("OutputConditionIdentifier"), QStringLiteral("sRGB IEC61966-2.1"));
    intent->PutText(QStringLiteral("Info"), QStringLiteral("sRGB IEC61966-2.1"));
    intent->PutText(QStringLiteral("RegistryName"), QStringLiteral("http://www.color.org"));
    intent->PutRef(QStringLiteral("DestOutputProfile"), chosenNum, 0);
    if (!intents) intents = catalog->Put(QStringLiteral("OutputIntents"), std::make_unique<TpdfArray>());
    intents->Insert(0, std::move(intent));
    // The trailing blank belongs to the signature, which has four characters like "CMYK" and
    // "GRAY"; comparisons have to include it.
    FOutputCS = QStringLiteral("RGB ");
  }
  // PDF/A wants all intents that carry a profile to share one and the same object, so each is
  // pointed to the chosen one. Intents without a profile do not get one.
  for (int i = 0; i < intents->Count(); ++i) {
    TpdfDict *intent = FDoc->ResolveDict(intents->GetItem(i));
    if (!intent) continue;
    intent->Remove(QStringLiteral("DestOutputProfileRef"));
    if (intent->Has(QStringLiteral("DestOutputProfile")))
      intent->PutRef(QStringLiteral("DestOutputProfile"), chosenNum, chosenGen);
  }
}

// Step 5 ---------------------------------------------------------------------------------------

void TConverter::FixOutlines()
{
  TpdfDict *catalog = FDoc->Catalog();
  TpdfDict *outlines = catalog ? FDoc->ResolveDict(catalog->Get(QStringLiteral("Outlines"))) : nullptr;
  if (!outlines) return;
  // An explicit stack instead of recursion, so a deeply nested outline cannot exhaust the call
  // stack.
  std::vector<TpdfObject *> stack;
  if (TpdfObject *first = outlines->Get(QStringLiteral("First"))) stack.push_back(first);
  QSet<const TpdfDict *> visited;
  while (!stack.empty() && visited.size() < 100000) {
    TpdfDict *item = FDoc->ResolveDict(stack.back());
    stack.pop_back();
    // An item reached a second time is skipped, which ends loops in damaged Next or First links.
    if (!item || visited.contains(item)) continue;
    visited.insert(item);
    if (item->Has(QStringLiteral("A")) && !CheckAction(item->Get(QStringLiteral("A")), 0)) item->Remove(QStringLiteral("A"));
    item->Remove(QStringLiteral("AA"));
    // The sibling is pushed before the child, so the child is taken first and items are handled in
    // reading order, as are the notes they cause.
    if (TpdfObject *next = item->Get(QStringLiteral("Next"))) stack.push_back(next);
    if (TpdfObject *first = item->Get(QStringLiteral("First"))) stack.push_back(first);
  }
}

// Step 17 --------------------------------------------------------------------------------------

const std::vector<TpdfAXmpNamespace> &PdfAConverterXmpNamespaces()
{
  // The URIs the XMP standard (ISO 16684-1), ISO 19005 (PDF/A) and ISO 14289 (PDF/UA)
  // assign to these schemas.
  static const std::vector<TpdfAXmpNamespace> list = {
      {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},          // XMP: rights management
      {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},                  // XMP: media management
      {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},                  // XMP: basic job ticket
      {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},               // XMP: paged text
      {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},        // XMP: dynamic media
      {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},           // XMP: Photoshop
      {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},       // XMP: camera raw
      {"tiff", "http://ns.adobe.com/tiff/1.0/"},                     // XMP: TIFF properties
      {"exif", "http://ns.adobe.com/exif/1.0/"},                     // XMP: Exif properties
      {"aux", "http://ns.adobe.com/exif/1.0/aux/"},                  // XMP: Exif additional
      {"pdfaExtension", "http://www.aiim.org/pdfa/ns/extension/"},   // ISO 19005: extension container
      {"pdfaSchema", "http://www.aiim.org/pdfa/ns/schema#"},         // ISO 19005: schema value type
      {"pdfaProperty", "http://www.aiim.org/pdfa/ns/property#"},     // ISO 19005: property value type
      {"pdfaType", "http://www.aiim.org/pdfa/ns/type#"},             // ISO 19005: value type
      {"pdfaField", "http://www.aiim.org/pdfa/ns/field#"},           // ISO 19005: field value type
      {"xmpidq", "http://ns.adobe.com/xmp/Identifier/qual/1.0/"},    // XMP: identifier qualifier
      {"xmpT", "http://ns.adobe.com/xap/1.0/t/"},                    // XMP: types
      {"pdfuaid", "http://www.aiim.org/pdfua/ns/id/"},               // ISO 14289: PDF/UA identification
      {"xmpNote", "http://ns.adobe.com/xmp/note/"},                  // XMP: note
  };
  return list;
}

// Picks the parts of the old XMP that can live on beside the newly written metadata, by scanning
// the text, not by parsing XML. Each description block is kept whole or dropped whole. It stays if
// every namespace it declares, rdf aside, is predefined or described by an extension schema in the
// old XMP, and none is written by the library itself or mentioned in AXmpExtra. One namespace that
// fails costs the whole block. Broken markup ends the scan, and the blocks gathered so far are
// returned.
QString CarryOverXmp(const QString &AOldXmp, const QString &AXmpExtra)
{
  if (AOldXmp.isEmpty()) return QString();
  const QString rdfNs = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");

  // Collects the described namespaces as "|a|b|". The bars on both sides make the later search
  // match whole names, so "a" is not found inside "ab".
  QString declared = QStringLiteral("|");
  for (qsizetype at = AOldXmp.indexOf(QLatin1StringView("namespaceURI")); at >= 0;
       at = AOldXmp.indexOf(QLatin1StringView("namespaceURI"), at + 12)) {
    const qsizetype gt = AOldXmp.indexOf(QLatin1Char('>'), at);
    if (gt < 0) break;
    const qsizetype lt = AOldXmp.indexOf(QLatin1Char('<'), gt);
    if (lt < 0) break;
    declared += PdfAConvTrim(AOldXmp.mid(gt + 1, lt - gt - 1)) + QLatin1Char('|');
  }

  QString result;
  const QLatin1StringView startTag("<rdf:Description");
  const QLatin1StringView word("rdf:Description");
  qsizetype pos = AOldXmp.indexOf(startTag);
  while (pos >= 0) {
    const qsizetype tagEnd = AOldXmp.indexOf(QLatin1Char('>'), pos);
    if (tagEnd < 0) break;
    qsizetype blockEnd = -1;
    // A self-closing tag is a complete block, with its properties as attributes.
    if (tagEnd > pos && AOldXmp.at(tagEnd - 1) == QLatin1Char('/')) {
      blockEnd = tagEnd;
    } else {
      // Finds the matching end tag by counting. The search word has no bracket, so it hits start
      // and end tags alike, and the character before it tells which it is. An inner block takes
      // the depth from 1 to 2 and back to 1; the outer end tag brings it to 0 and closes the
      // block.
      int depth = 1;
      qsizetype at = AOldXmp.indexOf(word, tagEnd + 1);
      while (at >= 0) {
        const QChar before = at > 0 ? AOldXmp.at(at - 1) : QChar();
        if (before == QLatin1Char('/')) {
          if (--depth == 0) {
            blockEnd = AOldXmp.indexOf(QLatin1Char('>'), at);
            break;
          }
        } else if (before == QLatin1Char('<')) {
          const qsizetype gt = AOldXmp.indexOf(QLatin1Char('>'), at);
          // A self-closing inner tag has no end tag, so it must not raise the depth.
          if (gt < 0 || AOldXmp.at(gt - 1) != QLatin1Char('/')) ++depth;
        }
        at = AOldXmp.indexOf(word, at + word.size());
      }
    }
    // The block is never closed, so no complete block can be cut out from here on.
    if (blockEnd < 0) break;
    const QString block = AOldXmp.mid(pos, blockEnd - pos + 1);

    QStringList namespaces;
    // Looks at declarations on inner elements too, not only at those on the block's own tag.
    for (qsizetype x = block.indexOf(QLatin1StringView("xmlns:")); x >= 0;
         x = block.indexOf(QLatin1StringView("xmlns:"), x + 6)) {
      const qsizetype q1 = block.indexOf(QLatin1Char('"'), x);
      if (q1 < 0) break;
      const qsizetype q2 = block.indexOf(QLatin1Char('"'), q1 + 1);
      if (q2 < 0) break;
      const QString ns = block.mid(q1 + 1, q2 - q1 - 1);
      if (ns != rdfNs) namespaces.append(ns);
    }
    // A block without a declaration of its own is dropped: its prefixes may rest on declarations
    // around it, which are not copied along.
    bool keep = !namespaces.isEmpty();
    for (const QString &ns : std::as_const(namespaces)) {
      if (!keep) break;
      for (const char *own : PdfAConvOwnNamespaces)
        if (ns == QLatin1String(own)) keep = false;
      bool predefined = false;
      for (const TpdfAXmpNamespace &p : PdfAConverterXmpNamespaces())
        if (ns == QLatin1String(p.Uri)) predefined = true;
      if (!predefined && !declared.contains(QLatin1Char('|') + ns + QLatin1Char('|'))) keep = false;
      // What the caller supplies takes precedence over an old block with the same namespace.
      if (AXmpExtra.contains(ns)) keep = false;
    }
    if (keep) result += QStringLiteral("  ") + block + QLatin1Char('\n');
    pos = AOldXmp.indexOf(startTag, blockEnd + 1);
  }
  while (!result.isEmpty() && (result.endsWith(QLatin1Char(' ')) || result.endsWith(QLatin1Char('\n')))) result.chop(1);
  return result;
}

void TConverter::FixMetadata()
{
  // Has to be read before Save below replaces the old XMP.
  const QString carried = CarryOverXmp(TpdfMetadata::XmpOf(FDoc), FOpt.XmpExtra);
  TpdfMetadata md;
  md.Load(FDoc);
  md.PdfAPart = FPart;
  // A flavour without a level leaves the conformance empty.
  md.PdfAConformance = FLevel ? QString(QChar(FLevel)) : QString();
  // A producer already recorded in the document is kept; the option only fills a gap.
  if (md.Producer.isEmpty() && !FOpt.Producer.isEmpty()) md.Producer = FOpt.Producer;
  md.XmpExtra = carried;
  if (!carried.isEmpty() && !FOpt.XmpExtra.isEmpty()) md.XmpExtra += QLatin1Char('\n');
  md.XmpExtra += FOpt.XmpExtra;
  // pdfuaid is no schema that PDF/A-1 to -3 know: carried pdfuaid properties need the extension
  // schema that describes them, or the converted file fails its own validation.
  if (FPart <= 3 && md.XmpExtra.contains(QLatin1StringView("pdfuaid:")) &&
      !md.XmpExtra.contains(QStringLiteral("namespaceURI>") + PdfAConvUaNs + QLatin1Char('<')))
    md.XmpExtra = PdfAConvAddUaSchema(md.XmpExtra);
  md.Save(FDoc, true);
  if (FPart == 4) {
    TpdfDict *catalog = FDoc->Catalog();
    // PDF/A-4 allows the Info dictionary only beside a PieceInfo entry, and then only with its
    // modification date; otherwise the reference in the trailer goes. This follows Save, so that
    // anything it put there is covered as well.
    if (catalog && catalog->Has(QStringLiteral("PieceInfo"))) {
      if (TpdfDict *info = FDoc->InfoDict(false))
        for (int i = info->Count() - 1; i >= 0; --i)
          if (info->GetKey(i) != QLatin1String("ModDate")) info->Remove(info->GetKey(i));
    } else {
      FDoc->Trailer()->Remove(QStringLiteral("Info"));
    }
  }
}

// Step 18 --------------------------------------------------------------------------------------

void TConverter::ClampLimits(TpdfObject *AObject, int ADepth)
{
  // Part 4 sets no such limits. References are not followed, as they end in the default branch;
  // ClampAll reaches their targets by number. The depth limit therefore concerns only objects
  // nested directly in one another.
  if (FPart == 4 || !AObject || ADepth > 60) return;
  const int maxString = FPart == 1 ? 65535 : 32767;
  // A number out of range is replaced through APut, which knows the container and position; other
  // members are handled by recursion. The integer 5000000000 becomes 2147483647. Reals are limited
  // only for part 1, where 40000.5 becomes 32767.
  auto clampMember = [&](TpdfObject *AMember, auto &&APut) {
    if (auto *n = PdfAs<TpdfNumber>(AMember)) {
      if (n->IsInt()) {
        const int64_t v = n->IntValue();
        if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
          APut(TpdfNumber::CreateInt(std::clamp<int64_t>(v, -2147483647, 2147483647)));
      } else if (FPart == 1 && std::fabs(n->Value()) > 32767) {
        APut(TpdfNumber::CreateReal(std::clamp(n->Value(), -32767.0, 32767.0)));
      }
      return;
    }
    ClampLimits(AMember, ADepth + 1);
  };
  // Names past the 127-byte limit are cut the same way wherever they stand, so a name that
  // refers to a key (role map, resource) still finds the key cut alike.
  auto longName = [](const QString &AName) { return AName.size() > 42 && AName.toUtf8().size() > 127; };
  // Changes the name object itself. longName converts to UTF-8 only past 42 characters, because a
  // character takes at most three bytes and 42 of them give no more than 126.
  auto cutName = [&](TpdfObject *AMember) {
    auto *n = PdfAs<TpdfName>(AMember);
    if (!n || !longName(n->Value())) return;
    n->SetValue(PdfACutName(n->Value()));
    AddNote(PdfAConvFmt("Namen über 127 Bytes gekürzt."));
  };
  switch (AObject->Kind()) {
  case TpdfObjectKind::okName: cutName(AObject); break;
  case TpdfObjectKind::okString: {
    auto *s = static_cast<TpdfString *>(AObject);
    if (s->Bytes().size() > maxString) {
      s->SetBytes(s->Bytes().left(maxString));
      AddNote(PdfAConvFmt("Überlange Zeichenketten gekürzt."));
    }
    break;
  }
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(AObject);
    for (int i = 0; i < a->Count(); ++i) {
      cutName(a->GetItem(i));
      clampMember(a->GetItem(i), [&](std::unique_ptr<TpdfNumber> AValue) { a->Put(i, std::move(AValue)); });
    }
    break;
  }
  case TpdfObjectKind::okDict: {
    auto *d = static_cast<TpdfDict *>(AObject);
    // Gathered first, since renaming adds and removes keys and would upset a loop over the
    // positions.
    QStringList longKeys;
    for (int i = 0; i < d->Count(); ++i)
      if (longName(d->GetKey(i))) longKeys << d->GetKey(i);
    for (const QString &key : std::as_const(longKeys)) {
      QString name = PdfACutName(key);
      // Different long keys can be cut to the same name. Two ASCII keys of 130 letters that share
      // their first 100 become those 100 letters and the same with "2" appended. The suffix is
      // taken off the byte limit first, so the result still fits into 127 bytes.
      for (int n = 2; d->Has(name); ++n) {
        const QString suffix = QString::number(n);
        name = PdfACutName(key, 127 - int(suffix.size())) + suffix;
      }
      // The value is copied under the new name before the old key and its value are removed.
      d->Put(name, d->Get(key)->Clone());
      d->Remove(key);
      AddNote(PdfAConvFmt("Namen über 127 Bytes gekürzt."));
    }
    for (int i = 0; i < d->Count(); ++i) {
      const QString key = d->GetKey(i);
      cutName(d->GetValueAt(i));
      clampMember(d->GetValueAt(i), [&](std::unique_ptr<TpdfNumber> AValue) { d->Put(key, std::move(AValue)); });
    }
    break;
  }
  // Only the dictionary is limited, not the stream data. The depth stays the same, as a stream and
  // its dictionary count as one level.
  case TpdfObjectKind::okStream: ClampLimits(static_cast<TpdfStream *>(AObject)->Dict(), ADepth); break;
  default: break;
  }
}

void TConverter::ClampAll()
{
  if (FPart == 4) return;
  // Numbers start at 1, since 0 is the head of the free list. Numbers without an object may yield
  // null, which ClampLimits accepts.
  for (int32_t num = 1; num <= FDoc->MaxObjectNumber(); ++num) {
    TpdfObject *obj = nullptr;
    try {
      obj = FDoc->GetObject(num);
    } catch (const std::exception &) {
      continue; // an unreadable object counts as absent
    }
    ClampLimits(obj, 0);
  }
  // The trailer has no object number, so the loop above does not reach it.
  ClampLimits(FDoc->Trailer(), 0);
}

// Shared language-tag routines ------------------------------------------------------------------

QString NormalizeLanguageTag(const QString &ATag)
{
  // Brings a tag into the form of parts joined by hyphens: "de_DE" becomes "de-DE", and "en--US"
  // becomes "en-US" because empty parts vanish. The first part keeps only letters and later ones
  // digits as well, so "d3e-1996" becomes "de-1996". Parts are cut to eight characters and case is
  // left alone. If nothing usable remains, the result is empty.
  QString tag = ATag;
  tag.replace(QLatin1Char('_'), QLatin1Char('-'));
  const QStringList parts = tag.split(QLatin1Char('-'));
  QStringList out;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    QString clean;
    for (QChar c : parts.at(i)) {
      const char16_t u = c.unicode();
      const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
      const bool digit = u >= u'0' && u <= u'9';
      if (letter || (i > 0 && digit)) clean += c;
    }
    clean.truncate(8);
    if (!clean.isEmpty()) out.append(clean);
  }
  return out.join(QLatin1Char('-'));
}

// A tag is valid if normalizing would not change it, so "de_DE" is not. An empty tag passes, so
// callers that need a language must test for that themselves.
bool IsValidLanguageTag(const QString &ATag) { return ATag.isEmpty() || NormalizeLanguageTag(ATag) == ATag; }

} // namespace kivPdf
