#pragma once
// PDF/A targets: a flavour names the part of ISO 19005 and the conformance letter. Conversion and
// validation are both driven by one; this unit also reads the flavour a document claims in its XMP.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivPdf {

class TpdfDocument;

struct TpdfAFlavour {
  int32_t Part = 0;
  char16_t Level = 0; // upper-case letter, 0 for none

  // Part taken as given; a letter a..z is upper-cased, any other code unit kept.
  static TpdfAFlavour Make(int32_t APart, char16_t ALevel);
  // Accepts "PDF/A-3b", "pdfa2u", "3-b", "4f" and the like; see the .cpp for the exact rules.
  static bool TryParse(const QString &AText, TpdfAFlavour &AFlavour);
  bool IsValid() const;
  QString Code() const; // "3b", "4", "4f"
  QString Name() const; // "PDF/A-3b"

  bool operator==(const TpdfAFlavour &AOther) const = default;
};

// The flavour declared by pdfaid:part / pdfaid:conformance of the document's XMP; the result is
// whether that flavour is valid.
bool PdfADeclaredFlavour(TpdfDocument *ADocument, TpdfAFlavour &AFlavour);

// AList is written with a leading and trailing comma (",GoTo,URI,"); an empty item is never in it.
bool InCommaList(const QString &AList, const QString &AItem);
bool InNameList(const QStringList &AList, const QString &AItem);

} // namespace kivPdf

// ---------------------------------------------------------------------------------------------
// The validator: frame, rule table and the document-level and metadata passes.

#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <map>
#include <memory>

namespace kivPdf {

class TpdfDict;
class TpdfFontCache;
class TpdfObject;
class TpdfStream;

// The rule table: 144 rows, columns PDF/A-1 .. PDF/A-4 and PDF/UA-1. An empty cell means the
// check behind the row does not apply to that part.
constexpr int PdfARuleRows = 144;
constexpr int PdfARuleCols = 5;
// Rows behind the table: checks of clauses the table has no row for (file syntax that a reader
// repairs on loading). They have ids in the same form and are reported like the table's rows.
constexpr int PdfADepartureRows = 9;
enum : int {
  PdfARowXrefKeyword = PdfARuleRows, // xref keyword and subsection header separated by one EOL
  PdfARowXrefHeader,                 // subsection header: two numbers, one space
  PdfARowHexEven,                    // hexadecimal string with an even number of digits
  PdfARowHexDigits,                  // hexadecimal string with hex digits and white space only
  PdfARowStreamEol,                  // stream followed by CRLF or LF, endstream preceded by an EOL
  PdfARowStreamLength,               // /Length equals the bytes between them
  PdfARowObjFraming,                 // "n g obj" and endobj framed by single white space and EOLs
  PdfARowPrivateUse,                 // level A: text mapped to private-use code points has ActualText
  PdfARowExtensionSchema,            // extension schemas in the form the PDF/A schemas prescribe
};
// ACol 1..5; "" outside the table and its departure rows.
QString PdfARuleCell(int ARow, int ACol);

// Fonts shown by page content with their codes (filled by the page pass).
struct TFontUse {
  // Code (as the font splits the bytes) -> shown at least once in a mode other than 3 (invisible);
  // ordered, so the glyph findings come in code order.
  std::map<uint32_t, bool> Codes;
  bool Rendered = false;
};

class TpdfDocument;
class TpdfTrueType;
// The (platform id << 16 | encoding id) pairs of the font's cmap table, in table order.
QList<uint32_t> CmapEncodings(const TpdfTrueType &AFont);
// Width of a Type 3 glyph by its procedure's d0/d1, and by the font's Widths; -1 when not available.
double Type3ProcWidth(TpdfDocument *ADocument, TpdfDict *AFont, const QString &AGlyphName);
double Type3DictWidth(TpdfDocument *ADocument, TpdfDict *AFont, uint32_t ACode);

// The three default colour spaces (DefaultRGB, DefaultCMYK, DefaultGray) defined as ICCBased by the
// resources in force.
struct TPdfADefaults {
  bool Rgb = false;
  bool Cmyk = false;
  bool Gray = false;
};

enum class TPdfADevice { Rgb, Cmyk, Gray };

// Where an additional-actions dictionary sits; part 4 limits the trigger keys of the first three.
enum class TPdfAActionContext { Catalog, Page, Annotation, Field };

// Flags of the colour information of JPEG 2000 data, read from box headers only: 1 component count,
// 2 not exactly one authoritative colr box, 4 METH, 8 CIEJab, 16 bit depth.
int Jp2ColourFlags(const QByteArray &AData, bool AHasColorSpace);

QList<TpdfAIssue> ValidatePdfAFlavour(TpdfDocument *ADocument, const TpdfAFlavour &AFlavour);

// A type/subtype MIME text without blanks ("text/xml").
bool IsMimeType(const QString &AText);
// Hyphen-separated pieces of 1 to 8 letters; from part 2 on, pieces after the first may hold digits.
bool IsLanguageTag(const QString &AText, int APart);

// Start and end tags of an XMP text pair up (comments, processing instructions and CDATA skipped).
bool XmpTagsBalanced(const QString &AXmp);
// The 22 namespace URIs whose properties need no extension schema.
const QStringList &PdfAPredefinedXmpNamespaces();

class TValidator {
public:
  TValidator(TpdfDocument *ADocument, const TpdfAFlavour &AFlavour);
  ~TValidator();
  TValidator(const TValidator &) = delete;
  TValidator &operator=(const TValidator &) = delete;

  QList<TpdfAIssue> Run();

  void Report(int ARow, const QString &AMessage);
  QString RuleId(int ARow) const;
  TpdfDict *DictOf(TpdfObject *AObject);

  // Passes.
  void CheckFileStructure();
  void CheckFileSyntax(const QByteArray &AData);
  void CheckObjects();
  void CheckObjectLimits(TpdfObject *AObject, int ADepth);
  void CheckCatalog();
  void CheckXmp();
  void CheckInfoAgainstXmp(const QString &AXmp);
  void CheckPdfA4Info();
  // Passes of the content, colour, font, annotation, action, form, file and structure checks;
  // empty until those checks are built.
  void CheckOutputIntents();
  void CheckPages();
  void CheckAnnotations();
  void CheckUsedFonts();
  void CheckDocumentActions();
  void CheckAcroForm();
  void CheckEmbeddedFiles();
  void CheckOptionalContent();
  void CheckStructure();

  // Content and pages.
  void ScanContent(const QByteArray &AData, TpdfDict *AResources, bool AColoursSet, bool AInherits, int ADepth,
                   TPdfADefaults AFlags);
  void CheckPattern(TpdfObject *APattern, TpdfDict *AResources, TPdfADefaults AFlags);
  void CheckXObject(TpdfStream *AStream, TpdfDict *AResources, bool AColoursSet, int ADepth, TPdfADefaults AFlags);
  // Colour, images and graphics state.
  void CheckIccProfile(TpdfStream *AStream, int64_t AComponents);
  TPdfADefaults DefaultColorSpaces(TpdfDict *AResources, TPdfADefaults AIncoming);
  void CheckDeviceColor(TPdfADevice AKind, TPdfADefaults AFlags);
  void CheckColorSpace(TpdfObject *AColorSpace, TpdfDict *AResources, TPdfADefaults AFlags, int ADepth = 0);
  void CheckExtGState(TpdfDict *AState);
  void CheckImage(TpdfStream *AImage, TpdfDict *AResources, TPdfADefaults AFlags, int ADepth = 0);
  void CheckJpx(TpdfStream *AImage);
  // Fonts: a font set by Tf; the codes a text operator shows with it.
  void CheckFontDict(TpdfDict *AFont);
  void RecordShownCodes(TpdfDict *AFont, const QByteArray &ABytes, int64_t AMode);
  TFontUse &FontUse(TpdfDict *AFont);
  // Annotations, actions and forms.
  void CheckAction(TpdfObject *AAction, int ADepth);
  void CheckAdditionalActions(TpdfObject *AActions, TPdfAActionContext AContext);
  // Files.
  void CollectAssociatedFiles(TpdfObject *AObject, int ADepth);
  void CheckFileSpec(TpdfDict *ASpec);
  void CheckFontProgram(TpdfDict *AFont, TFontUse &AUse);

private:
  TpdfDocument *FDoc;
  int32_t FPart;
  char16_t FLevel;
  int32_t FRuleCol;
  QList<TpdfAIssue> FIssues;
  QHash<QString, int32_t> FIndex;
  QSet<const TpdfObject *> FVisited;
  QSet<const TpdfObject *> FScanned;
  QSet<const TpdfObject *> FChecked;
  // Resources the page's own content names: only those can make the page transparent.
  QSet<const TpdfObject *> FPageUses;
  std::map<const TpdfDict *, std::unique_ptr<TFontUse>> FFonts;
  // FFonts' keys in first-use order, so the font findings come in the same order on every run.
  QList<const TpdfDict *> FFontOrder;
  std::unique_ptr<TpdfFontCache> FFontCache;
  QString FOutputCS;
  QByteArray FOutputProfile;
  QList<TpdfObject *> FAssociated;
};

} // namespace kivPdf
