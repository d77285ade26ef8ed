// The PDF/A validator: rule table, findings, order of the passes, and the document-level passes
// (file structure, object limits, catalog, PDF/A-4 information dictionary).
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivPdf {

namespace {

// Row-major table: the cell for a row and a 1-based column sits at row * PdfARuleCols + column -
// 1. The included list must supply the entries in exactly that order. Too many entries fail to
// compile, but too few leave null pointers at the end, which read as empty cells and so silently
// switch those rules off.
const char *const PdfAValRuleTable[PdfARuleRows * PdfARuleCols] = {
#include "pdf/write/pdfa/kivPdf.PdfARules.inc"
};

// The departure rows, in the table's column order (PDF/A-1 .. 4, PDF/UA-1).
const char *const PdfAValDepartureTable[PdfADepartureRows * PdfARuleCols] = {
    "6.1.4-1", "6.1.4-1",   "6.1.4-1",   "6.1.4-1",   "", // xref keyword
    "6.1.4-2", "6.1.4-2",   "6.1.4-2",   "6.1.4-2",   "", // subsection header
    "6.1.6-1", "6.1.6-1",   "6.1.6-1",   "6.1.5-1",   "", // hex digits, even
    "6.1.6-2", "6.1.6-2",   "6.1.6-2",   "6.1.5-2",   "", // hex digits only
    "6.1.7-1", "6.1.7.1-1", "6.1.7.1-1", "6.1.6.1-1", "", // stream keywords
    "6.1.7-2", "6.1.7.1-2", "6.1.7.1-2", "6.1.6.1-1", "", // Length
    "6.1.8-1", "6.1.9-1",   "6.1.9-1",   "6.1.8-1",   "", // indirect object framing
    "",        "6.2.11.7.3-1", "6.2.11.7.3-1", "",     "", // private-use text without ActualText
    "6.7.8-1", "6.6.2.3.3-1", "6.6.2.3.3-1", "",       "", // extension schema structure
};

// The message literals hold umlauts in UTF-8, so fromLatin1 would garble them.
QString PdfAValFmt(const char *AText) { return QString::fromUtf8(AText); }

// NUL counts as white space in PDF syntax, so a zero byte separates tokens just as a blank does.
bool PdfAValIsWhite(char AChar)
{
  return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n' || AChar == '\f' || AChar == '\0';
}
// These characters end a token without any white space, so "45/Filter" is read as the word 45
// followed by a name.
bool PdfAValIsDelimiter(char AChar)
{
  return AChar == '(' || AChar == ')' || AChar == '<' || AChar == '>' || AChar == '[' || AChar == ']' || AChar == '{' ||
         AChar == '}' || AChar == '/' || AChar == '%';
}
// Matches a single byte, so CR LF is two hits. Code that must accept just one line end has to test
// for the pair first.
bool PdfAValIsEol(char AChar) { return AChar == '\r' || AChar == '\n'; }

// A range test instead of isdigit, which must not be given negative values; file bytes above 127
// can be negative as char.
bool PdfAValIsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }

} // namespace

QString PdfARuleCell(int ARow, int ACol)
{
  // An empty result means that the rule does not exist for this column. Report relies on that, so
  // a bad column or row is not treated as an error here.
  if (ACol < 1 || ACol > PdfARuleCols) return QString();
  if (ARow >= PdfARuleRows && ARow < PdfARuleRows + PdfADepartureRows)
    return QString::fromLatin1(PdfAValDepartureTable[(ARow - PdfARuleRows) * PdfARuleCols + (ACol - 1)]);
  // Departure rows have been answered above, so what fails here lies outside both tables.
  if (ARow < 0 || ARow >= PdfARuleRows) return QString();
  return QString::fromLatin1(PdfAValRuleTable[ARow * PdfARuleCols + (ACol - 1)]);
}

// Builds a new validator for each call, so the counts and the index of one run cannot leak into
// the next. The document is not copied and must outlive the call.
QList<TpdfAIssue> ValidatePdfAFlavour(TpdfDocument *ADocument, const TpdfAFlavour &AFlavour)
{
  // The part doubles as the table column. A part without a column would make RuleId return empty
  // strings and Report drop its findings, which would look like a conforming document, so an
  // unknown flavour throws instead.
  if (!AFlavour.IsValid()) throw EpdfError(PdfAValFmt("Unbekannte PDF/A-Variante."));
  TValidator validator(ADocument, AFlavour);
  return validator.Run();
}

// FRuleCol takes the part number directly because columns 1 to 4 stand for PDF/A-1 to PDF/A-4. The
// font cache is bound to the same document and is owned by the validator.
TValidator::TValidator(TpdfDocument *ADocument, const TpdfAFlavour &AFlavour)
    : FDoc(ADocument), FPart(AFlavour.Part), FLevel(AFlavour.Level), FRuleCol(AFlavour.Part),
      FFontCache(std::make_unique<TpdfFontCache>(ADocument))
{
}

// Destroying the unique_ptr to TpdfFontCache needs the complete type, which this unit has through
// its includes.
TValidator::~TValidator() = default;

QString TValidator::RuleId(int ARow) const { return PdfARuleCell(ARow, FRuleCol); }

void TValidator::Report(int ARow, const QString &AMessage)
{
  const QString id = RuleId(ARow);
  // No cell for this part means no such rule, so callers may report without testing the part
  // themselves.
  if (id.isEmpty()) return;
  // FIndex maps the id to its position in FIssues. The positions stay valid only as long as issues
  // are appended and never removed or reordered.
  if (auto it = FIndex.constFind(id); it != FIndex.constEnd()) {
    ++FIssues[*it].Count;
    return;
  }
  // The last hyphen splits clause from test: "6.2.11.7.3-1" becomes Clause "6.2.11.7.3" and Test
  // 1. An id without a hyphen is taken whole as the clause.
  const qsizetype hyphen = id.lastIndexOf(QLatin1Char('-'));
  TpdfAIssue issue;
  issue.Clause = hyphen >= 0 ? id.left(hyphen) : id;
  bool ok = false;
  // At most five characters are converted; if they are not a number, ok stays false and Test
  // becomes 0.
  const int test = hyphen >= 0 ? id.mid(hyphen + 1, 5).toInt(&ok) : 0;
  issue.Test = ok ? test : 0;
  issue.Count = 1;
  issue.Message = AMessage;
  // This must precede the append, since the current size is the index the new issue is about to
  // get.
  FIndex.insert(id, static_cast<int32_t>(FIssues.size()));
  FIssues.append(issue);
}

// Follows a reference first and then treats a stream like its dictionary, so callers need not tell
// the two apart. The result is nullptr for other kinds and has to be tested.
TpdfDict *TValidator::DictOf(TpdfObject *AObject)
{
  TpdfObject *obj = FDoc->Resolve(AObject);
  if (auto *d = PdfAs<TpdfDict>(obj)) return d;
  if (auto *s = PdfAs<TpdfStream>(obj)) return s->Dict();
  return nullptr;
}

// The passes report into the shared FIssues, so the result is ordered by the first hit of each
// rule in this sequence. Neither FIssues nor FIndex is cleared here, so a second Run on the same
// object would add to the old counts.
QList<TpdfAIssue> TValidator::Run()
{
  CheckFileStructure();
  CheckObjects();
  CheckCatalog();
  CheckOutputIntents();
  CheckXmp();
  CheckPdfA4Info();
  CheckPages();
  CheckAnnotations();
  CheckUsedFonts();
  CheckDocumentActions();
  CheckAcroForm();
  CheckEmbeddedFiles();
  CheckOptionalContent();
  CheckStructure();
  return FIssues;
}

// The content, colour, font, annotation, form, file and structure passes live in their own units
// (kivPdf.PdfAValidate*.cpp).

// File structure --------------------------------------------------------------------------------

void TValidator::CheckFileStructure()
{
  const QByteArray &data = FDoc->OriginalData();
  // The header, comment and %%EOF tests index into the bytes and are left out for empty or tiny
  // data. The syntax, trailer and object count tests further down run regardless.
  if (data.size() > 16) {
    // The search stops after 1024 bytes, so a file without line ends does not end up whole in the
    // message.
    qsizetype lineEnd = 0;
    while (lineEnd < data.size() && lineEnd < 1024 && data[lineEnd] != '\r' && data[lineEnd] != '\n') ++lineEnd;
    const QByteArray line = data.left(lineEnd);
    const QString lineText = QString::fromLatin1(line);
    // PDF/A-1 only looks at the start of the line, the other parts demand exactly eight bytes.
    // "%PDF-1.4 x" therefore passes for part 1 and fails for part 2. The size tests come before
    // the index accesses because the line may be shorter.
    if (FPart == 1) {
      if (!(line.startsWith("%PDF-") && line.size() >= 8 && PdfAValIsDigit(line[5]) && line[6] == '.' &&
            PdfAValIsDigit(line[7])))
        Report(0, PdfAValFmt("Dateikopf ungültig: ") + lineText);
    } else if (FPart == 4) {
      if (!(line.size() == 8 && line.startsWith("%PDF-2.") && PdfAValIsDigit(line[7])))
        Report(0, PdfAValFmt("Dateikopf muss %PDF-2.n sein: ") + lineText);
    } else if (!(line.size() == 8 && line.startsWith("%PDF-1.") && line[7] >= '0' && line[7] <= '7')) {
      Report(0, PdfAValFmt("Dateikopf muss %PDF-1.0 bis %PDF-1.7 sein: ") + lineText);
    }

    // Steps over one line end, whether CR, LF or CR LF. A blank line in between leaves the
    // position on a line end instead of "%" and fails the test below.
    qsizetype at = lineEnd;
    if (at < data.size() && data[at] == '\r') ++at;
    if (at < data.size() && data[at] == '\n') ++at;
    // Five bytes must remain before data[at + i] may be read. The cast below matters because char
    // can be signed: the byte 0xE2 would be -30 and never exceed 127.
    bool comment = data.size() - at >= 5 && data[at] == '%';
    for (int i = 1; comment && i <= 4; ++i) comment = static_cast<uint8_t>(data[at + i]) > 127;
    if (!comment) Report(1, PdfAValFmt("Zweite Zeile ohne Binärkommentar (% und vier Bytes > 127)."));

    // Only a marker in the last 2048 bytes is judged. Without any marker lastIndexOf gives -1,
    // which is below windowStart, so nothing is reported at this point.
    const qsizetype windowStart = std::max<qsizetype>(0, data.size() - 2048);
    const qsizetype eof = data.lastIndexOf("%%EOF");
    if (eof >= windowStart) {
      // Skips the five characters of the marker itself; after them a single line end is still
      // accepted.
      const QByteArray tail = data.mid(eof + 5);
      if (!tail.isEmpty() && tail != "\n" && tail != "\r" && tail != "\r\n")
        Report(4, PdfAValFmt("Daten nach dem letzten %%EOF."));
    }

    // The plain search comes first because packing copies the whole file. White space is then
    // removed so that "/Type /XRef" and "/Type/XRef" match the same pattern.
    if (FPart == 1 && data.contains("/XRef")) {
      QByteArray packed;
      packed.reserve(data.size());
      for (char c : data)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\0') packed.append(c);
      if (packed.contains("/Type/XRef")) Report(7, PdfAValFmt("Querverweisströme sind in PDF/A-1 nicht erlaubt."));
    }
  }

  CheckFileSyntax(data);

  // A missing trailer, a missing or non-array /ID and an empty array all lead to the same finding.
  TpdfArray *ids = FDoc->Trailer() ? FDoc->ResolveArray(FDoc->Trailer()->Get(QStringLiteral("ID"))) : nullptr;
  if (!ids || ids->Count() == 0) Report(2, PdfAValFmt("Trailer ohne /ID."));
  // Either sign is enough: the document's own state or the key in the trailer.
  if (FDoc->IsEncrypted() || (FDoc->Trailer() && FDoc->Trailer()->Has(QStringLiteral("Encrypt"))))
    Report(3, PdfAValFmt("Das Dokument ist verschlüsselt."));
  if (FDoc->ObjectCount() > 8388607) Report(19, PdfAValFmt("Mehr als 8388607 indirekte Objekte."));
}

// File syntax as written: the loader mends these on reading, so the bytes are looked at. One pass
// over the file skips comments, literal strings and stream data and follows the top-level tokens.
void TValidator::CheckFileSyntax(const QByteArray &AData)
{
  const char *d = AData.constData();
  const qsizetype n = AData.size();
  // the last tokens before the current one: where they start and end
  struct TTok {
    // End is exclusive. Start -1 marks a token that is no plain word, which strings, names and
    // single delimiters leave behind, so that they cannot pass for the numbers in front of "obj".
    qsizetype Start = -1, End = -1;
  } prev2, prev1;
  // Set back to 0 at obj and endobj, so unbalanced brackets in one object do not disturb the next
  // one.
  int dictDepth = 0;
  qsizetype lengthAt = -1; // the /Length key of the dictionary level 1 of the current object
  qsizetype nextEndobj = -1; // -1 not searched yet, -2 none left in the file
  // Accepts plain digits only, no sign and no empty range. Eighteen digits stay below the int64_t
  // limit of about 9.2e18, so the multiplication cannot overflow.
  auto number = [&](qsizetype AStart, qsizetype AEnd, int64_t &AValue) {
    if (AStart < 0 || AEnd <= AStart || AEnd - AStart > 18) return false;
    int64_t v = 0;
    for (qsizetype k = AStart; k < AEnd; ++k) {
      if (!PdfAValIsDigit(d[k])) return false;
      v = v * 10 + (d[k] - '0');
    }
    AValue = v;
    return true;
  };
  // /Length's value: a number, or "n g R" read through the document
  auto lengthValue = [&](int64_t &AValue) {
    // Negative when no /Length was seen at the first dictionary level of this object.
    if (lengthAt < 0) return false;
    qsizetype k = lengthAt;
    std::vector<std::pair<qsizetype, qsizetype>> toks;
    while (k < n && toks.size() < 3) {
      while (k < n && PdfAValIsWhite(d[k])) ++k;
      const qsizetype start = k;
      while (k < n && !PdfAValIsWhite(d[k]) && !PdfAValIsDelimiter(d[k])) ++k;
      // No progress means a delimiter or the end of the data. In "/Length 45 /Filter" the slash
      // stops the loop with 45 as the only word, while "12 0 R" gives three.
      if (k == start) break;
      toks.push_back({start, k});
    }
    if (toks.empty() || !number(toks[0].first, toks[0].second, AValue)) return false;
    // Only a lone R as third word makes this a reference; otherwise the first number stands as the
    // direct value.
    if (toks.size() == 3 && toks[2].second - toks[2].first == 1 && d[toks[2].first] == 'R') {
      int64_t gen = 0;
      // Object numbers are passed on as int32_t, so a larger one is refused before the cast could
      // change it.
      if (!number(toks[1].first, toks[1].second, gen) || AValue > std::numeric_limits<int32_t>::max()) return false;
      auto *num = PdfAs<TpdfNumber>(FDoc->Resolve(FDoc->GetObject(static_cast<int32_t>(AValue))));
      if (!num || !num->IsInt()) return false;
      AValue = num->IntValue();
    }
    return true;
  };

  // Each branch moves i forward by at least one byte, which is what ends the loop. The word case
  // at the bottom does so too, because c is then neither white space nor a delimiter.
  qsizetype i = 0;
  while (i < n) {
    const char c = d[i];
    if (PdfAValIsWhite(c)) {
      ++i;
      continue;
    }
    // A comment hides everything up to the line end, so brackets or keywords in it have no effect.
    // The header line and the binary comment are skipped this way as well.
    if (c == '%') {
      while (i < n && !PdfAValIsEol(d[i])) ++i;
      continue;
    }
    // Brackets inside a string may nest, and a backslash makes the next byte plain. In
    // "(a\)b(c)d)" the depth goes 1, 2, 1, 0, with the escaped bracket ignored, and the scan goes
    // on behind the last one.
    if (c == '(') {
      int depth = 0;
      for (; i < n; ++i) {
        if (d[i] == '\\') {
          ++i;
        } else if (d[i] == '(') {
          ++depth;
        } else if (d[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      prev2 = prev1;
      prev1 = TTok{};
      continue;
    }
    // Must be tested before the single "<", otherwise a dictionary would be read as a hexadecimal
    // string.
    if (c == '<' && i + 1 < n && d[i + 1] == '<') {
      ++dictDepth;
      i += 2;
      continue;
    }
    if (c == '>' && i + 1 < n && d[i + 1] == '>') {
      // A stray ">>" must not make the depth negative, or the /Length of the next dictionary would
      // no longer be found at level 1.
      dictDepth = std::max(0, dictDepth - 1);
      i += 2;
      continue;
    }
    // White space between the digits is allowed and not counted: "<48 6>" has three digits and is
    // reported as odd only. Without a closing ">" the loop runs to the end of the data.
    if (c == '<') {
      int digits = 0;
      bool bad = false;
      for (++i; i < n && d[i] != '>'; ++i) {
        const char h = d[i];
        if ((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')) ++digits;
        else if (!PdfAValIsWhite(h)) bad = true;
      }
      ++i;
      if (bad) Report(PdfARowHexDigits, PdfAValFmt("Hexadezimale Zeichenkette mit anderen Zeichen als Hexziffern."));
      if (digits % 2 != 0) Report(PdfARowHexEven, PdfAValFmt("Hexadezimale Zeichenkette mit ungerader Ziffernzahl."));
      prev2 = prev1;
      prev1 = TTok{};
      continue;
    }
    if (c == '/') {
      const qsizetype start = i++;
      while (i < n && !PdfAValIsWhite(d[i]) && !PdfAValIsDelimiter(d[i])) ++i;
      // Level 1 only, so a /Length in a nested dictionary is ignored. The whole name is compared,
      // which keeps /Length1 out. The position stored is the one just behind the name, where
      // lengthValue starts reading.
      if (dictDepth == 1 && QByteArrayView(d + start, i - start) == "/Length") lengthAt = i;
      prev2 = prev1;
      prev1 = TTok{};
      continue;
    }
    if (PdfAValIsDelimiter(c)) {
      ++i;
      prev2 = prev1;
      prev1 = TTok{};
      continue;
    }
    const qsizetype start = i;
    while (i < n && !PdfAValIsWhite(d[i]) && !PdfAValIsDelimiter(d[i])) ++i;
    const QByteArrayView word(d + start, i - start);
    // For "12 0 obj" prev2 is 12 and prev1 is 0. As End is exclusive, a Start equal to End + 1
    // leaves exactly one byte between the words.
    if (word == "obj") {
      // "n g obj": one white-space character between the three, an EOL before and after
      const bool framed = prev2.Start >= 0 && prev1.Start == prev2.End + 1 && start == prev1.End + 1 &&
                          (prev2.Start == 0 || PdfAValIsEol(d[prev2.Start - 1])) && i < n && PdfAValIsEol(d[i]);
      if (!framed) Report(PdfARowObjFraming, PdfAValFmt("Objektkopf nicht durch einzelne Leerräume und Zeilenenden gerahmt."));
      dictDepth = 0;
      lengthAt = -1;
    } else if (word == "endobj") {
      // The end of the data directly behind endobj is accepted, while a missing line end in front
      // of it never is.
      if (start == 0 || !PdfAValIsEol(d[start - 1]) || (i < n && !PdfAValIsEol(d[i])))
        Report(PdfARowObjFraming, PdfAValFmt("endobj ohne Zeilenende davor oder danach."));
      dictDepth = 0;
      lengthAt = -1;
    } else if (word == "stream") {
      // A lone CR is reported but still skipped, so that it is not counted as stream data when the
      // length is compared.
      qsizetype dataStart = i;
      if (i + 1 < n && d[i] == '\r' && d[i + 1] == '\n') dataStart = i + 2;
      else if (i < n && d[i] == '\n') dataStart = i + 1;
      else {
        Report(PdfARowStreamEol, PdfAValFmt("Nach stream folgt nicht CR LF oder LF."));
        if (i < n && d[i] == '\r') dataStart = i + 1;
      }
      int64_t length = -1;
      const bool haveLength = lengthValue(length);
      // the end where /Length says, else the first endstream behind the data
      qsizetype end = -1;
      // The declared length is used only if endstream really stands there, after at most one line
      // end. Comparing with n - dataStart, rather than adding first, keeps a huge length from
      // overflowing.
      if (haveLength && length >= 0 && length <= n - dataStart) {
        qsizetype k = dataStart + qsizetype(length);
        if (k + 1 < n && d[k] == '\r' && d[k + 1] == '\n') k += 2;
        else if (k < n && PdfAValIsEol(d[k])) ++k;
        if (k + 9 <= n && QByteArrayView(d + k, 9) == "endstream") end = k;
      }
      // else the last endstream before the object's endobj (the data may hold the word itself)
      if (end < 0) {
        // streams come in file order: the first endobj behind an earlier stream's data is the
        // first behind this one's as long as it lies behind it (one search per endobj, not per stream)
        if (nextEndobj == -1 || (nextEndobj >= 0 && nextEndobj < dataStart)) {
          nextEndobj = AData.indexOf("endobj", dataStart);
          if (nextEndobj < 0) nextEndobj = -2;
        }
        const qsizetype endobj = nextEndobj >= 0 ? nextEndobj : -1;
        if (endobj >= 0) {
          const qsizetype back = QByteArrayView(d + dataStart, endobj - dataStart).lastIndexOf("endstream");
          end = back >= 0 ? dataStart + back : -1;
        }
        // Last resort when no endobj follows or no endstream lies before it: the first endstream
        // behind the data start.
        if (end < dataStart) end = AData.indexOf("endstream", dataStart);
      }
      // Without an end the remaining bytes cannot be told from stream data, so the scan stops
      // here.
      if (end < 0) break;
      // The line end in front of endstream does not belong to the data. Twelve bytes up to the
      // keyword, the last two being CR LF, give an actual length of 10.
      qsizetype eol = 0;
      if (end >= dataStart + 2 && d[end - 2] == '\r' && d[end - 1] == '\n') eol = 2;
      else if (end >= dataStart + 1 && PdfAValIsEol(d[end - 1])) eol = 1;
      if (eol == 0) Report(PdfARowStreamEol, PdfAValFmt("endstream ohne Zeilenende davor."));
      const int64_t actual = end - dataStart - eol;
      if (!haveLength || length != actual)
        Report(PdfARowStreamLength, PdfAValFmt("/Length %1 eines Stroms, es sind %2 Bytes.").arg(length).arg(actual));
      // Jumps over the data and the nine letters of endstream, so binary bytes are not read as
      // tokens.
      i = end + 9;
      prev2 = prev1 = TTok{};
      continue;
    } else if (word == "xref") {
      // a single EOL, then subsection headers "first count" with one space, each followed by its entries
      qsizetype k = i;
      if (k + 1 < n && d[k] == '\r' && d[k + 1] == '\n') k += 2;
      else if (k < n && PdfAValIsEol(d[k])) ++k;
      else Report(PdfARowXrefKeyword, PdfAValFmt("Nach xref folgt kein einzelnes Zeilenende."));
      if (k < n && !PdfAValIsDigit(d[k])) Report(PdfARowXrefKeyword, PdfAValFmt("Nach xref folgt kein einzelnes Zeilenende."));
      // Each subsection starts with a digit; the word trailer does not and so ends the loop.
      while (k < n && PdfAValIsDigit(d[k])) {
        qsizetype a = k;
        while (k < n && PdfAValIsDigit(d[k])) ++k;
        int64_t first = 0, count = 0;
        const bool firstOk = number(a, k, first);
        const bool space = k < n && d[k] == ' ';
        if (space) ++k;
        a = k;
        while (k < n && PdfAValIsDigit(d[k])) ++k;
        // "0 6" gives first 0 and count 6. With two blanks, as in "0  6", no digit follows the
        // first blank, so number fails and the header is reported.
        if (!firstOk || !space || !number(a, k, count) || k == a || (k < n && !PdfAValIsEol(d[k])))
          Report(PdfARowXrefHeader, PdfAValFmt("Kopf eines Querverweisabschnitts nicht \"Erste Anzahl\" mit einem Leerzeichen."));
        while (k < n && !PdfAValIsEol(d[k])) ++k;
        while (k < n && PdfAValIsEol(d[k])) ++k;
        // the entries: count lines
        for (int64_t e = 0; e < count && k < n; ++e) {
          while (k < n && !PdfAValIsEol(d[k])) ++k;
          while (k < n && PdfAValIsEol(d[k])) ++k;
        }
      }
      // Goes on behind the table, so its numbers do not pass through the token logic.
      i = k;
      prev2 = prev1 = TTok{};
      continue;
    }
    // Only plain words get here with real positions; the last two are what the obj test needs.
    prev2 = prev1;
    prev1 = TTok{start, i};
  }
}

// Object limits ---------------------------------------------------------------------------------

void TValidator::CheckObjects()
{
  // The walk covers what can be reached from the catalog and from the trailer's Info entry. The
  // catalog is marked before the descent, so references back to it end at once.
  FVisited.clear();
  TpdfDict *catalog = FDoc->Catalog();
  if (catalog) {
    FVisited.insert(catalog);
    CheckObjectLimits(catalog, 0);
  }
  if (TpdfObject *info = FDoc->Trailer() ? FDoc->Trailer()->Get(QStringLiteral("Info")) : nullptr)
    CheckObjectLimits(info, 0);
}

void TValidator::CheckObjectLimits(TpdfObject *AObject, int ADepth)
{
  // The depth limit bounds the recursion; values nested deeper than 64 levels on a path are not
  // followed.
  if (!AObject || ADepth > 64) return;
  TpdfObject *obj = AObject;
  // A cycle needs at least one reference, so marking the targets of references is enough to end
  // the walk. Direct values are not marked.
  if (PdfAs<TpdfRef>(obj)) {
    obj = FDoc->Resolve(obj);
    if (!obj || FVisited.contains(obj)) return;
    FVisited.insert(obj);
  }
  auto checkName = [this](const QString &AName) {
    // The limit is in bytes, so the UTF-8 form is measured: 64 times "ä" makes 128 bytes and is
    // reported.
    if (AName.toUtf8().size() >= 128) Report(16, PdfAValFmt("Name länger als 127 Bytes."));
  };
  // Shared by dictionaries and streams. Keys are names too and fall under the same length limit,
  // and each value is visited one level deeper.
  auto checkDict = [&](TpdfDict *ADict) {
    if (ADict->Count() > 4095) Report(18, PdfAValFmt("Verzeichnis mit mehr als 4095 Einträgen."));
    for (int i = 0; i < ADict->Count(); ++i) {
      checkName(ADict->GetKey(i));
      CheckObjectLimits(ADict->GetValueAt(i), ADepth + 1);
    }
  };
  switch (obj->Kind()) {
  case TpdfObjectKind::okNumber: {
    auto *n = static_cast<TpdfNumber *>(obj);
    if (n->IsInt()) {
      // The value type is wider than 32 bits, so 2147483648 arrives intact and can be recognised
      // as out of range.
      if (n->IntValue() > std::numeric_limits<int32_t>::max() || n->IntValue() < std::numeric_limits<int32_t>::min())
        Report(13, PdfAValFmt("Ganzzahl außerhalb des Bereichs: ") + QString::number(n->IntValue()));
    } else {
      // The sign does not matter for the limits. Part 1 has an upper bound only; parts 2 and 3
      // also refuse values too close to zero, but not zero itself. Part 4 is not limited here.
      const double v = std::fabs(n->Value());
      if (FPart == 1 && v > 32767)
        Report(14, PdfAValFmt("Gleitzahl größer als 32767: ") + PdfAFormatG(n->Value()));
      else if ((FPart == 2 || FPart == 3) && (v > 3.403e38 || (v != 0 && v < 1.175e-38)))
        Report(14, PdfAValFmt("Gleitzahl außerhalb des Bereichs: ") + PdfAFormatG(n->Value()));
    }
    break;
  }
  case TpdfObjectKind::okString: {
    const qsizetype len = static_cast<TpdfString *>(obj)->Bytes().size();
    // The limit differs by part: 40000 bytes pass in part 1 and are reported in parts 2 and 3.
    // Part 4 has no limit here.
    if (FPart == 1 && len > 65535) Report(15, PdfAValFmt("Zeichenkette länger als 65535 Bytes."));
    else if ((FPart == 2 || FPart == 3) && len > 32767) Report(15, PdfAValFmt("Zeichenkette länger als 32767 Bytes."));
    break;
  }
  case TpdfObjectKind::okName: checkName(static_cast<TpdfName *>(obj)->Value()); break;
  case TpdfObjectKind::okArray: {
    auto *a = static_cast<TpdfArray *>(obj);
    if (a->Count() > 8191) Report(17, PdfAValFmt("Feld mit mehr als 8191 Elementen."));
    for (int i = 0; i < a->Count(); ++i) CheckObjectLimits(a->GetItem(i), ADepth + 1);
    break;
  }
  case TpdfObjectKind::okStream: {
    // Only the dictionary of the stream is examined; its data is not decoded.
    TpdfDict *d = static_cast<TpdfStream *>(obj)->Dict();
    if (d->Has(QStringLiteral("F")) || d->Has(QStringLiteral("FFilter")) || d->Has(QStringLiteral("FDecodeParms")))
      Report(8, PdfAValFmt("Strom mit externen Daten (/F, /FFilter oder /FDecodeParms)."));
    QStringList filters;
    // /Filter may be one name or an array of names, and the entry as well as each array item may
    // be a reference.
    TpdfObject *filter = FDoc->Resolve(d->Get(QStringLiteral("Filter")));
    if (auto *name = PdfAs<TpdfName>(filter)) filters << name->Value();
    else if (auto *arr = PdfAs<TpdfArray>(filter))
      for (int i = 0; i < arr->Count(); ++i)
        if (auto *item = PdfAs<TpdfName>(FDoc->Resolve(arr->GetItem(i)))) filters << item->Value();
    static const QStringList allowed = {"ASCIIHexDecode", "ASCII85Decode",  "FlateDecode", "RunLengthDecode",
                                        "CCITTFaxDecode", "JBIG2Decode", "DCTDecode",   "JPXDecode"};
    // LZWDecode is refused in every part, whereas the list of permitted filters applies from part
    // 2 on.
    for (const QString &f : std::as_const(filters))
      if (f == QLatin1String("LZWDecode") || (FPart >= 2 && !InNameList(allowed, f)))
        Report(9, PdfAValFmt("Filter nicht erlaubt: ") + f);
    checkDict(d);
    break;
  }
  case TpdfObjectKind::okDict: checkDict(static_cast<TpdfDict *>(obj)); break;
  default: break;
  }
}

// Catalog ---------------------------------------------------------------------------------------

void TValidator::CheckCatalog()
{
  TpdfDict *catalog = FDoc->Catalog();
  if (!catalog) return;
  if (FPart == 1 && catalog->Has(QStringLiteral("OCProperties")))
    Report(23, PdfAValFmt("Optionale Inhalte (/OCProperties) sind in PDF/A-1 nicht erlaubt."));
  // The entry is optional, but when present it has to name a 2.x version: "2.0" passes and "1.7"
  // is reported.
  if (FPart == 4 && catalog->Has(QStringLiteral("Version"))) {
    const QString v = FDoc->ResolveName(catalog->Get(QStringLiteral("Version")), QString());
    if (!(v.size() == 3 && v.startsWith(QLatin1String("2.")))) Report(25, PdfAValFmt("Katalog /Version muss 2.n sein."));
  }
  if (catalog->Has(QStringLiteral("AA"))) Report(102, PdfAValFmt("Zusatzaktionen (/AA) im Katalog."));
  // Only the value true is a finding; the key with false is accepted.
  if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(catalog->Get(QStringLiteral("NeedsRendering")))); b && b->Value())
    Report(107, PdfAValFmt("Katalog /NeedsRendering true."));
  if (catalog->Has(QStringLiteral("Requirements"))) Report(143, PdfAValFmt("Katalog /Requirements."));
  if (TpdfDict *names = FDoc->ResolveDict(catalog->Get(QStringLiteral("Names")));
      names && names->Has(QStringLiteral("AlternatePresentations")))
    Report(141, PdfAValFmt("/AlternatePresentations im Namensverzeichnis."));
  // Each other key counts, but they share one rule, so the message names the first one found.
  if (TpdfDict *perms = FDoc->ResolveDict(catalog->Get(QStringLiteral("Perms"))))
    for (int i = 0; i < perms->Count(); ++i)
      if (perms->GetKey(i) != QLatin1String("UR3") && perms->GetKey(i) != QLatin1String("DocMDP"))
        Report(24, PdfAValFmt("Unzulässiger Eintrag in /Perms: ") + perms->GetKey(i));
}

void TValidator::CheckPdfA4Info()
{
  if (FPart != 4) return;
  TpdfDict *info = FDoc->InfoDict(false);
  if (!info) return;
  TpdfDict *catalog = FDoc->Catalog();
  // The two tests are independent: an information dictionary calls for /PieceInfo in the catalog,
  // and it may hold /ModDate and nothing else.
  if (!catalog || !catalog->Has(QStringLiteral("PieceInfo")))
    Report(5, PdfAValFmt("Info-Verzeichnis in PDF/A-4 ohne /PieceInfo."));
  if (info->Count() != 1 || !info->Has(QStringLiteral("ModDate")))
    Report(6, PdfAValFmt("Info-Verzeichnis darf nur /ModDate enthalten."));
}

} // namespace kivPdf
