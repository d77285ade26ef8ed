#pragma once
// PDF/A conversion helpers. For now the MIME table by file extension and the MIME syntax test
// that embedded files use when a file's type has to be derived.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kivPdf {

// By the lower-cased extension of the file name part; application/octet-stream when unknown.
QString PdfMimeTypeFromFileName(const QString &AFileName);
// type "/" subtype, both non-empty, one slash only, no blank anywhere.
bool IsValidMimeType(const QString &AText);

} // namespace kivPdf

namespace kivPdf {

// Big-endian byte writer of the Gray and CMYK profiles.
struct TIcc {
  QByteArray Data;
  void U8(uint8_t AValue);
  void U16(uint16_t AValue);
  void U32(uint32_t AValue);
  void Sig(const char *ASig);
  void S15(double AValue); // s15Fixed16Number, ties to even
  void Zero(int ACount);
};

struct TIccTag {
  const char *Sig;
  QByteArray Data;
};

// The 128-byte ICC v2.1 header of the built-in profiles (size field left 0).
QByteArray IccHeader(const char *AClass, const char *ASpace, const char *APcs);
QByteArray IccTextDescription(const char *AText);
QByteArray IccText(const char *AText);
QByteArray IccXyz(double AX, double AY, double AZ);
// curveType sampling the sRGB decoding function at AEntries points.
QByteArray IccSrgbCurve(int AEntries);
// Header, tag table, then the blocks in tag order on 4-byte boundaries; a block equal to an earlier
// one is stored once and shared.
QByteArray IccAssemble(const char *AClass, const char *ASpace, const char *APcs, const QList<TIccTag> &ATags);

QByteArray GrayIccProfile(); // 876 bytes
QByteArray CmykIccProfile(); // 43,376 bytes

// The generic press: sRGB bytes of CMYK grid points (9 per ink), index ((c*9+m)*9+y)*9+k.
constexpr int CmykToRgbCount = 6561;
extern const uint8_t CmykToRgbTable[CmykToRgbCount][3];

// ICC header test for profiles found in documents: device class, colour space and major version
// for the PDF/A part; AColorSpace receives the four-character colour space (empty below 128 bytes).
bool IccProfileUsable(const QByteArray &AProfile, int APart, bool AForOutputIntent, QString &AColorSpace);

} // namespace kivPdf

// ---------------------------------------------------------------------------------------------
// The converter: frame, step order and the document-level steps.

#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kivPdf {

class TpdfDict;
class TpdfFont;
class TpdfFontCache;
class TpdfObject;
class TpdfPage;
class TpdfStream;
class TpdfString;
class TpdfArray;
class TpdfWriterFonts;
class TpdfSystemFonts;

struct TpdfAConvertOptions {
  TpdfAFlavour Flavour;
  QString XmpExtra;
  QString Producer;
  // The font step may embed substitutes for fonts that are not embedded; else it only reports.
  bool EmbedFonts = false;
  // Only the page walk and the font step; only the font step's notes come back.
  bool FontsOnly = false;
  // The installed faces substitutes come from; null means the process-wide index. Tests hand in
  // an index of their own folder, because what a family name finds depends on the machine.
  TpdfSystemFonts *SystemFonts = nullptr;

  // Producer "kivPdf", EmbedFonts on, FontsOnly off.
  static TpdfAConvertOptions Create(const TpdfAFlavour &AFlavour);
};

// Runs one conversion; the German change notes in the order they were first added. Raises
// EpdfError "Ungültige PDF/A-Variante." for an invalid flavour before anything changes.
QStringList PdfAConvertDocument(TpdfDocument *ADocument, const TpdfAConvertOptions &AOptions);

// Old XMP blocks the regenerated packet would otherwise lose (see the .cpp for the rules).
QString CarryOverXmp(const QString &AOldXmp, const QString &AXmpExtra);
// Namespace URIs of the XMP schemas a PDF/A reader knows without an extension schema, by prefix.
struct TpdfAXmpNamespace {
  const char *Prefix;
  const char *Uri;
};
const std::vector<TpdfAXmpNamespace> &PdfAConverterXmpNamespaces();

// Language tags: "_" to "-", letters (and digits after the first subtag), subtags of at most 8.
QString NormalizeLanguageTag(const QString &ATag);
bool IsValidLanguageTag(const QString &ATag);

// Shortest decimal text that reads back to the same double, "." separator ("40000.5").
QString PdfAFormatG(double AValue);

// A name held to AMaxBytes bytes of UTF-8, cut at a character boundary.
QString PdfACutName(const QString &AName, int AMaxBytes = 127);

class TpdfTrueType;
class TpdfFontProgram;

// Opens the font program embedded in AFont: an sfnt (with its CFF program when its outlines are
// CFF) or a CFF or Type 1 program. Bad data never raise: both results stay null.
void LoadEmbeddedFontProgram(TpdfDocument *ADocument, TpdfFont *AFont, std::unique_ptr<TpdfTrueType> &ATrueType,
                             std::unique_ptr<TpdfFontProgram> &AProgram);
// The glyph the embedded program draws for ACode and its width in thousandths of text space;
// -1 (and width -1) when the program has no glyph for it.
int EmbeddedGlyph(TpdfFont *AFont, TpdfTrueType *ATrueType, TpdfFontProgram *AProgram, double &AWidth, uint32_t ACode);

// Each UTF-16 code unit of AText as four upper-case hexadecimal digits.
QString Utf16Hex(const QString &AText);
// Six capital letters from the lookup3 hash of AText's UTF-16LE bytes: the same text, the same tag.
QString SubsetTag(const QString &AText);
// A complete cmap table with one (3,0) format-4 subtable mapping F000 + code to AGlyphs[code]
// for every code with a glyph.
QByteArray BuildSymbolCmap(const std::array<uint16_t, 256> &AGlyphs);

// An annotation colour array (1 grey, 3 RGB or 4 CMYK numbers) as RGB; false for any other count.
bool AnnotColorToRGB(TpdfArray *AColor, double &R, double &G, double &B);

struct TContentOwner {
  TpdfPage *Page = nullptr;
  TpdfStream *Stream = nullptr;
  TpdfDict *Res = nullptr;
};

class TConverter {
public:
  TConverter(TpdfDocument *ADocument, const TpdfAConvertOptions &AOptions);
  ~TConverter();
  TConverter(const TConverter &) = delete;
  TConverter &operator=(const TConverter &) = delete;

  QStringList Run();

  // Shared by the steps.
  void AddNote(const QString &ANote);
  TpdfWriterFonts *WriterFonts();
  bool CheckAction(TpdfObject *AAction, int ADepth);
  void NoteDeviceColor(const QString &AName);
  std::unique_ptr<TpdfArray> IccColorSpace(int AN);

  // Document-level steps.
  void FixVersion();
  void FixCatalog();
  void FixOutputIntent();
  void FixOutlines();
  void FixMetadata();
  void ClampLimits(TpdfObject *AObject, int ADepth);
  void ClampAll();

  // Steps of the object, page, font, annotation, form, colour, file and structure passes.
  void FixObjects();
  void FixAcroForm();
  void FixAnnotations();
  void FixPages();
  void FixFonts();
  void FindMissingGlyphs();
  void RemoveMissingGlyphRefs();
  void AddDefaultColorSpaces();
  void FixOptionalContent();
  void FixEmbeddedFiles();
  void RemoveOrphanPopups();
  void FixStructure();

  // Annotation steps.
  bool BuildAnnotAppearance(TpdfDict *ADict);
  void MoveAnnotFileToAttachments(TpdfDict *ADict);

  // Embedded-file step.
  void FixFileSpec(TpdfDict *AFileSpec);
  bool IsPdfAAttachment(const QByteArray &AData);
  void MakeNameTreeValuesIndirect(TpdfDict *ANode, int ADepth);

  // Optional-content step: one configuration; ANames are the names given so far in this run.
  void FixOCConfig(TpdfDict *AConfig, const QString &ADefaultName, QStringList &ANames, TpdfArray *AOCGs);

  // Object pass (streams, images, colour).
  void ScanDeviceColors(TpdfObject *AObject, int ADepth);
  void FixDeviceN(TpdfArray *ASpace);
  QByteArray SampledSlice(TpdfDict *AFunction, const QByteArray &AData, int AInputs, int AAxis);
  void FixStream(TpdfStream *AStream);
  void TranscodeJpx(TpdfStream *AStream);
  void FixImage(TpdfStream *AStream);
  void FlattenSoftMask(TpdfStream *AStream);
  void FixFormXObject(TpdfStream *AStream);
  void FixIccProfiles(TpdfObject *AObject, int ADepth);

  // Page pass (pages, resources, graphics states).
  void FixContentStream(TpdfStream *AStream, TpdfDict *AParentRes);
  void FixType3Font(TpdfDict *AFont, TpdfDict *ARes);
  void FixResources(TpdfDict *ARes);
  void FixExtGState(TpdfDict *AGState);
  void FixPageBoxes(TpdfPage *APage);
  void AddOwner(TpdfPage *APage, TpdfStream *AStream, TpdfDict *ARes);
  void AddFont(TpdfDict *AFont);
  void NoteUsedCodes(TpdfDict *AFontDict, TpdfObject *AString);

  // Content streams: the decoded content rewritten to the allowed operators and limits; ANewData
  // is AData itself when nothing changed.
  void RewriteContent(const QByteArray &AData, TpdfDict *AResources, bool &AChanged, QByteArray &ANewData);
  void FixInlineImage(TpdfStream *AImage, bool &AChanged);
  const std::map<const TpdfDict *, std::set<uint32_t>> &Used() const { return FUsed; }
  const std::map<const TpdfDict *, std::set<uint32_t>> &Missing() const { return FMissing; }
  bool StripMissingCodes(TpdfDict *AFontDict, TpdfString *AString, TpdfArray *AOut);

  // Font step.
  void FixFont(TpdfDict *ADict);
  bool EmbedSubstituteFont(TpdfDict *ADict);
  void WriteToUnicode(TpdfDict *ADict, const std::map<uint32_t, QString> &AMap, int ACodeBytes);
  void FixEmbeddedSimpleFont(TpdfDict *ADict);
  void FixType3Metrics(TpdfDict *ADict);
  void FixCidFont(TpdfDict *ADict);
  void FixCidWidths(TpdfDict *AType0, TpdfDict *ACidFont, TpdfFont &AFont, TpdfTrueType *ATrueType, TpdfFontProgram *AProgram);

  const std::vector<TpdfDict *> &ResList() const { return FResList; }
  const std::vector<TpdfDict *> &Fonts() const { return FFonts; }
  const std::vector<TContentOwner> &Owners() const { return FOwners; }

  const QString &OutputCS() const { return FOutputCS; }
  bool UseRGB() const { return FUseRGB; }
  bool UseCMYK() const { return FUseCMYK; }
  bool UseGray() const { return FUseGray; }

private:
  TpdfDocument *FDoc;
  TpdfAConvertOptions FOpt;
  int32_t FPart;
  char16_t FLevel;
  QStringList FNotes;
  QSet<QString> FNoteKeys; // lower-cased notes, for the case-insensitive test
  std::unique_ptr<TpdfFontCache> FFontCache;
  std::unique_ptr<TpdfWriterFonts> FWriterFonts;
  QString FOutputCS;
  int32_t FIccNum[5] = {0, 0, 0, 0, 0}; // index N = 1, 3, 4
  QHash<const TpdfDict *, bool> FResDone;
  QHash<const TpdfStream *, bool> FStreamDone;
  QHash<const TpdfDict *, bool> FGSDone;
  std::vector<TpdfDict *> FResList;
  std::vector<TpdfDict *> FFonts;
  std::map<const TpdfDict *, std::set<uint32_t>> FUsed;
  bool FUseRGB = false, FUseCMYK = false, FUseGray = false;
  std::vector<TContentOwner> FOwners;
  std::map<const TpdfDict *, std::set<uint32_t>> FMissing;
  std::map<const TpdfDict *, std::unique_ptr<TpdfFont>> FFresh;
  bool FRemoveMode = false;
  // Over-long resource names shortened in content, per resource category dictionary: old -> new.
  QHash<const TpdfDict *, QHash<QString, QString>> FRenamed;
  QString ShortenResourceName(TpdfDict *AResources, const QString &ACategory, const QString &AName);
};

} // namespace kivPdf
