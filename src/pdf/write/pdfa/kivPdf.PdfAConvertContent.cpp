// The PDF/A converter's content rewriting: every content stream is parsed operation by operation,
// operands are held to the part's limits, unknown operators go, q nesting is capped, inline images
// lose forbidden filters; the fonts and codes shown and the device colour used are recorded. Content
// that needs no change comes back as the same bytes.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <QBuffer>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivPdf {

namespace {

QString PdfAContRwFmt(const char *AText) { return QString::fromUtf8(AText); }

bool PdfAContRwAllowedOperator(const QString &AOp)
{
  // Built on the first call and then shared. The comparison is case sensitive, so q and Q or rg
  // and RG are entries of their own. RewriteContent drops every operator that is not listed here.
  static const QSet<QString> ops = [] {
    QSet<QString> s;
    for (const char *o : {"b",  "B",   "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
                          "d1", "Do",  "DP", "EI", "EMC", "ET", "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
                          "ID", "j",   "J",  "K",  "k",   "l",  "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
                          "ri", "s",   "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
                          "TL", "Tm",  "Tr", "Ts", "Tw",  "Tz", "v",   "w",  "W",  "W*", "y",  "'",  "\""})
      s.insert(QString::fromLatin1(o));
    return s;
  }();
  return ops.contains(AOp);
}

// The four rendering intents of PDF. RewriteContent replaces any other name given to ri with
// RelativeColorimetric.
bool PdfAContRwIsIntent(const QString &AName)
{
  return AName == QLatin1String("RelativeColorimetric") || AName == QLatin1String("AbsoluteColorimetric") ||
         AName == QLatin1String("Perceptual") || AName == QLatin1String("Saturation");
}

// Turns the short names allowed in inline images into the full ones. A name not in the table comes
// back unchanged, so full names pass through.
QString PdfAContRwExpand(const QString &AName)
{
  static const std::pair<const char *, const char *> table[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"},  {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}, {"G", "DeviceGray"},
      {"RGB", "DeviceRGB"},      {"CMYK", "DeviceCMYK"}};
  for (const auto &[abbr, full] : table)
    if (AName == QLatin1String(abbr)) return QString::fromLatin1(full);
  return AName;
}

// The resource category a name operand of an operator refers to, and which operand it is.
QString PdfAContRwCategory(const QString &AOp, int AIndex, int ACount)
{
  if (AIndex == 0) {
    if (AOp == QLatin1String("Do")) return QStringLiteral("XObject");
    if (AOp == QLatin1String("Tf")) return QStringLiteral("Font");
    if (AOp == QLatin1String("gs")) return QStringLiteral("ExtGState");
    if (AOp == QLatin1String("cs") || AOp == QLatin1String("CS")) return QStringLiteral("ColorSpace");
    if (AOp == QLatin1String("sh")) return QStringLiteral("Shading");
  }
  // A pattern's name comes last, after any colour components: in "0.2 0.4 0.1 /P1 scn" it is
  // operand 3 of 4. The property list of BDC and DP is operand 1, behind the tag. A tag has no
  // category, so it is never looked up as a resource.
  if ((AOp == QLatin1String("scn") || AOp == QLatin1String("SCN")) && AIndex == ACount - 1) return QStringLiteral("Pattern");
  if ((AOp == QLatin1String("BDC") || AOp == QLatin1String("DP")) && AIndex == 1) return QStringLiteral("Properties");
  return QString();
}

} // namespace

// Cuts a name that is too long and renames the matching resource key along with it. FRenamed
// remembers the result for each category dictionary, so later uses of the name, also from other
// streams with the same resources, get the same short name.
QString TConverter::ShortenResourceName(TpdfDict *AResources, const QString &ACategory, const QString &AName)
{
  TpdfDict *cat = AResources && !ACategory.isEmpty() ? FDoc->ResolveDict(AResources->Get(ACategory)) : nullptr;
  if (!cat) return PdfACutName(AName);
  QHash<QString, QString> &renamed = FRenamed[cat];
  // This lookup must come before the search in the dictionary: after the first renaming the old
  // key is gone, and a plain cut could then miss the number that was added.
  if (auto it = renamed.constFind(AName); it != renamed.constEnd()) return it.value();
  const int index = cat->IndexOf(AName);
  // With no such key there is nothing to rename, and only the operand is cut.
  if (index < 0) return PdfACutName(AName);
  // The key is renamed the same way, with a number when the short name is taken, so that the
  // content still names a resource that exists.
  QString name = PdfACutName(AName);
  // The number takes its room from the name, so the total stays within 127 bytes: 126 and "2",
  // later 125 and "10". Two long names with the same beginning thus stay distinct.
  for (int n = 2; cat->Has(name); ++n) {
    const QString suffix = QString::number(n);
    name = PdfACutName(AName, 127 - int(suffix.size())) + suffix;
  }
  // The value is stored under the new name before the old key is removed, since removing it first
  // would lose the value.
  cat->Put(name, cat->GetValueAt(index)->Clone());
  cat->Remove(AName);
  renamed.insert(AName, name);
  return name;
}

// Adds the codes of one shown string to FUsed, from which FindMissingGlyphs later works. The font
// decides how bytes form codes, so without a font, or with an operand that is no string, nothing
// is recorded.
void TConverter::NoteUsedCodes(TpdfDict *AFontDict, TpdfObject *AString)
{
  auto *s = PdfAs<TpdfString>(AString);
  if (!AFontDict || !s) return;
  TpdfFont *font = FFontCache->Get(AFontDict);
  if (!font) return;
  std::set<uint32_t> &used = FUsed[AFontDict];
  for (const TpdfCharCode &c : font->ReadCodes(s->Bytes())) used.insert(c.Code);
}

namespace {

// Kind tests without a dynamic cast (the object classes are final): content rewriting looks at
// every operand of every operation.
template <class T, TpdfObjectKind K> T *PdfAContRwAs(TpdfObject *AObject)
{
  // The cast is right only if K is the kind of T, so use the helpers below, which pair the two. A
  // null object gives null.
  return AObject && AObject->Kind() == K ? static_cast<T *>(AObject) : nullptr;
}
TpdfNumber *PdfAContRwNumber(TpdfObject *A) { return PdfAContRwAs<TpdfNumber, TpdfObjectKind::okNumber>(A); }
TpdfString *PdfAContRwString(TpdfObject *A) { return PdfAContRwAs<TpdfString, TpdfObjectKind::okString>(A); }
TpdfName *PdfAContRwName(TpdfObject *A) { return PdfAContRwAs<TpdfName, TpdfObjectKind::okName>(A); }
TpdfArray *PdfAContRwArray(TpdfObject *A) { return PdfAContRwAs<TpdfArray, TpdfObjectKind::okArray>(A); }
TpdfStream *PdfAContRwStream(TpdfObject *A) { return PdfAContRwAs<TpdfStream, TpdfObjectKind::okStream>(A); }

// The operators the rewriting treats specially, found once per operation.
enum class TPdfAContRwOp { Other, q, Q, ri, BI, Tf, Show, TJ, Rgb, Cmyk, Gray, Cs };

// Compares characters rather than strings because it runs for every operation. Operators of three
// characters come out as Other; RewriteContent tests SCN and scn by name where it needs them.
TPdfAContRwOp PdfAContRwClassify(const QString &AOp)
{
  const qsizetype n = AOp.size();
  if (n == 1) {
    switch (AOp.at(0).unicode()) {
    case u'q': return TPdfAContRwOp::q;
    case u'Q': return TPdfAContRwOp::Q;
    case u'k':
    case u'K': return TPdfAContRwOp::Cmyk;
    case u'g':
    case u'G': return TPdfAContRwOp::Gray;
    case u'\'':
    case u'"': return TPdfAContRwOp::Show;
    default: return TPdfAContRwOp::Other;
    }
  }
  if (n != 2) return TPdfAContRwOp::Other;
  const char16_t a = AOp.at(0).unicode(), b = AOp.at(1).unicode();
  if (a == u'T' && b == u'j') return TPdfAContRwOp::Show;
  if (a == u'T' && b == u'J') return TPdfAContRwOp::TJ;
  if (a == u'T' && b == u'f') return TPdfAContRwOp::Tf;
  if ((a == u'r' && b == u'g') || (a == u'R' && b == u'G')) return TPdfAContRwOp::Rgb;
  if ((a == u'c' && b == u's') || (a == u'C' && b == u'S')) return TPdfAContRwOp::Cs;
  if (a == u'r' && b == u'i') return TPdfAContRwOp::ri;
  if (a == u'B' && b == u'I') return TPdfAContRwOp::BI;
  return TPdfAContRwOp::Other;
}

// Writes the rewritten content. Numbers, names, strings and arrays, which make up most operands, are
// written here in the objects' own syntax (the same bytes as their WriteTo); every other object
// goes through WriteTo into one scratch buffer. A device per operand would cost more than the
// rewriting itself.
class TPdfAContRwWriter {
public:
  // Takes the capacity of the caller's array as its own first reservation, so the caller should
  // reserve before creating the writer.
  explicit TPdfAContRwWriter(QByteArray &AOut) : FResult(AOut), FBuffer(&FScratch), FOut(&FBuffer)
  {
    FOutBytes.reserve(size_t(AOut.capacity()));
    FBuffer.open(QIODevice::WriteOnly);
  }
  // The bytes written go to the caller's array when the writer ends.
  ~TPdfAContRwWriter() { FResult = QByteArray(FOutBytes.data(), qsizetype(FOutBytes.size())); }
  // A copy would write its own result to the same array on destruction, and its buffer would be
  // tied to another object's scratch array.
  TPdfAContRwWriter(const TPdfAContRwWriter &) = delete;
  TPdfAContRwWriter &operator=(const TPdfAContRwWriter &) = delete;
  void Object(const TpdfObject *AObject, int ADepth = 0)
  {
    switch (AObject->Kind()) {
    case TpdfObjectKind::okNumber: Number(static_cast<const TpdfNumber *>(AObject)); return;
    case TpdfObjectKind::okName:
      // PlainName has already written the name when it returns true; otherwise nothing has been
      // written and WriteTo does the escaping.
      if (PlainName(static_cast<const TpdfName *>(AObject)->Value())) return;
      break;
    case TpdfObjectKind::okString: String(static_cast<const TpdfString *>(AObject)); return;
    case TpdfObjectKind::okArray:
      // Nested arrays recurse here down to 32 levels; a deeper one is handed to WriteTo as a
      // whole.
      if (ADepth < 32) {
        const auto *a = static_cast<const TpdfArray *>(AObject);
        FOutBytes += '[';
        for (int i = 0; i < a->Count(); ++i) {
          if (i > 0) FOutBytes += ' ';
          Object(a->GetItem(i), ADepth + 1);
        }
        FOutBytes += ']';
        return;
      }
      break;
    default: break;
    }
    // Both steps are needed: clear drops the previous object's bytes, and seek brings the buffer
    // back to the start, as it would otherwise go on writing at its old position.
    FScratch.clear();
    FBuffer.seek(0);
    AObject->WriteTo(FOut);
    FOutBytes.append(FScratch.constData(), size_t(FScratch.size()));
  }
  // Narrows each UTF-16 unit to one byte, which fits because the operators that get written come
  // from the list of allowed ones, all ASCII.
  void Operator(const QString &AOp)
  {
    const qsizetype n = AOp.size();
    const size_t at = FOutBytes.size();
    FOutBytes.resize(at + size_t(n));
    const char16_t *u = reinterpret_cast<const char16_t *>(AOp.constData());
    for (qsizetype i = 0; i < n; ++i) FOutBytes[at + size_t(i)] = char(u[i]);
  }
  void Raw(const char *AText) { FOutBytes += AText; }
  void Raw(const QByteArray &ABytes) { FOutBytes.append(ABytes.constData(), size_t(ABytes.size())); }
  void Byte(char AByte) { FOutBytes += AByte; }

private:
  void Number(const TpdfNumber *ANumber)
  {
    char buf[48];
    if (ANumber->IsInt()) {
      const auto r = std::to_chars(buf, buf + sizeof buf, ANumber->IntValue());
      FOutBytes.append(buf, size_t(r.ptr - buf));
      return;
    }
    // the reals' syntax: at most six decimals, halves to even, no trailing zeros
    const double v = ANumber->Value();
    // The scaling below needs a value whose millionfold fits in 64 bits: 9e12 times 1000000 is
    // 9e18, just under the limit of about 9.22e18. NaN and infinities cannot go through it either.
    if (std::isnan(v) || std::isinf(v) || std::fabs(v) >= 9e12) {
      FOutBytes += PdfFormatReal(v).toLatin1().toStdString();
      return;
    }
    // Works on a whole number of millionths. For -12.5 n is -12500000, split into 12 and 500000;
    // the zeros at the end go and "-12.5" is written.
    const long long n = std::llrint(static_cast<long double>(v) * 1000000.0L);
    // Catches tiny values too: -0.0000004 rounds to 0 and is written without a minus sign.
    if (n == 0) {
      FOutBytes += '0';
      return;
    }
    const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    char *p = buf;
    if (n < 0) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, a / 1000000ULL).ptr;
    unsigned long long frac = a % 1000000ULL;
    if (frac != 0) {
      char f[6];
      // The digits are filled in from the right so that leading zeros survive: for 1.05 the
      // fraction is 50000, which becomes "050000" and then "05".
      for (int i = 5; i >= 0; --i) {
        f[i] = char('0' + frac % 10);
        frac /= 10;
      }
      int fl = 6;
      while (fl > 0 && f[fl - 1] == '0') --fl;
      *p++ = '.';
      std::memcpy(p, f, size_t(fl));
      p += fl;
    }
    FOutBytes.append(buf, size_t(p - buf));
  }
  // Literal when mostly printable, else hexadecimal; no encryption inside content streams.
  void String(const TpdfString *AString)
  {
    const QByteArray &bytes = AString->Bytes();
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype unprintable = 0;
    for (qsizetype i = 0; i < n; ++i)
      if (p[i] < 0x20 || p[i] > 0x7E) ++unprintable;
    static const char hex[] = "0123456789ABCDEF";
    // Hexadecimal is used when more than a quarter of the bytes are unprintable: of 8 bytes, 2
    // still give a literal and 3 give hex. An empty string not marked as hex comes out as "()".
    if (AString->Hex() || n < 4 * unprintable) {
      FOutBytes += '<';
      for (qsizetype i = 0; i < n; ++i) {
        FOutBytes += hex[p[i] >> 4];
        FOutBytes += hex[p[i] & 15];
      }
      FOutBytes += '>';
      return;
    }
    FOutBytes += '(';
    for (qsizetype i = 0; i < n; ++i) {
      // runs of plain printable bytes go out in one append
      qsizetype run = i;
      while (run < n && p[run] >= 0x20 && p[run] <= 0x7E && p[run] != '(' && p[run] != ')' && p[run] != '\\') ++run;
      if (run > i) {
        FOutBytes.append(reinterpret_cast<const char *>(p + i), size_t(run - i));
        // Steps back by one because the loop's own increment then lands on the first byte after
        // the run.
        i = run - 1;
        continue;
      }
      const uint8_t b = p[i];
      switch (b) {
      case 0x08: FOutBytes.append("\\b", 2); break;
      case 0x09: FOutBytes.append("\\t", 2); break;
      case 0x0A: FOutBytes.append("\\n", 2); break;
      case 0x0C: FOutBytes.append("\\f", 2); break;
      case 0x0D: FOutBytes.append("\\r", 2); break;
      case '(': FOutBytes.append("\\(", 2); break;
      case ')': FOutBytes.append("\\)", 2); break;
      case '\\': FOutBytes.append("\\\\", 2); break;
      default:
        // Three octal digits are written in every case, so a digit that follows in the text cannot
        // be read as part of the escape. Byte 0xE4 becomes \344.
        if (b < 0x20 || b > 0x7E) {
          const char esc[4] = {'\\', char('0' + (b >> 6)), char('0' + ((b >> 3) & 7)), char('0' + (b & 7))};
          FOutBytes.append(esc, 4);
        } else {
          FOutBytes += char(b);
        }
      }
    }
    FOutBytes += ')';
  }
  // A name of printable ASCII without delimiters or '#' is written as it is; false otherwise.
  bool PlainName(const QString &AName)
  {
    // The whole name is checked before the first byte is written, so a return of false leaves the
    // output untouched for WriteTo.
    for (QChar c : AName) {
      const char16_t u = c.unicode();
      if (u < 0x21 || u > 0x7E) return false;
      switch (u) {
      case u'#': case u'%': case u'(': case u')': case u'/': case u'<': case u'>': case u'[': case u']': case u'{': case u'}':
        return false;
      default: break;
      }
    }
    FOutBytes += '/';
    for (QChar c : AName) FOutBytes += char(c.unicode());
    return true;
  }

  // The order of these members matters: FBuffer is built on FScratch and FOut on FBuffer, and
  // members are initialised in the order they are declared.
  QByteArray &FResult;
  std::string FOutBytes;
  QByteArray FScratch;
  QBuffer FBuffer;
  TpdfOutput FOut;
};

} // namespace

// Runs in two modes. With FRemoveMode off it records the codes shown for each font in FUsed; with
// it on, it takes the codes listed in FMissing out of the text instead. The other corrections
// apply in both. AResources may be changed as well: keys are renamed and missing entries are
// added.
void TConverter::RewriteContent(const QByteArray &AData, TpdfDict *AResources, bool &AChanged, QByteArray &ANewData)
{
  ANewData = AData;
  AChanged = false;
  if (AData.isEmpty()) return;
  // Part 4 is exempt from the limits on numbers, strings, names and q nesting.
  const bool limits = FPart != 4;
  const int64_t maxString = FPart == 1 ? 65535 : 32767;
  TpdfDict *fonts = AResources ? FDoc->ResolveDict(AResources->Get(QStringLiteral("Font"))) : nullptr;
  TpdfDict *font = nullptr;
  // The current font is part of the graphics state: q saves it and Q restores it, as readers do.
  std::vector<TpdfDict *> fontStack;
  // depth counts the q operations kept and still open, droppedQ those left out, whose Q must go
  // too.
  int depth = 0, droppedQ = 0;
  // An operation naming a resource the dictionary lacks draws nothing in any reader; it goes, and
  // with it the colour values of a colour space that is not there (the colour stays what it was,
  // as readers keep it). A missing font is the exception: readers show its text in a default font.
  const bool dropUndefined = !FOpt.FontsOnly && AResources;
  bool fillLost = false, strokeLost = false;
  std::vector<std::pair<bool, bool>> lostStack;
  // Returning true may mean that the entry has just been added. Built-in colour space names need
  // no entry. Other names are looked up in the stream's own resources, then in the form's
  // defaults; a font that is in neither gets a Helvetica entry, while other categories give false.
  auto resourceDefined = [&](const QString &ACategory, const QString &AName) {
    if (ACategory == QLatin1String("ColorSpace") &&
        (AName == QLatin1String("DeviceGray") || AName == QLatin1String("DeviceRGB") || AName == QLatin1String("DeviceCMYK") ||
         AName == QLatin1String("Pattern") || AName == QLatin1String("G") || AName == QLatin1String("RGB") ||
         AName == QLatin1String("CMYK")))
      return true;
    TpdfDict *cat = FDoc->ResolveDict(AResources->Get(ACategory));
    // A key counts, whatever its value: the fonts of drawn appearances are written later.
    if (cat && cat->Has(AName)) return true;
    // Readers take a widget appearance's missing fonts and other resources from the form's
    // default resources: those become the stream's own.
    TpdfDict *form = FDoc->Catalog() ? FDoc->ResolveDict(FDoc->Catalog()->Get(QStringLiteral("AcroForm"))) : nullptr;
    TpdfDict *defaults = form ? FDoc->ResolveDict(form->Get(QStringLiteral("DR"))) : nullptr;
    TpdfDict *defaultCat = defaults ? FDoc->ResolveDict(defaults->Get(ACategory)) : nullptr;
    const bool font = ACategory == QLatin1String("Font");
    // If the defaults are the very dictionary already searched, they have nothing new to offer.
    // Fonts go on regardless, because they have the fallback below.
    if ((!defaultCat || !defaultCat->Has(AName) || defaultCat == cat) && !font) return false;
    if (!cat) cat = AResources->Put(ACategory, std::make_unique<TpdfDict>());
    if (defaultCat && defaultCat->Has(AName) && defaultCat != cat) {
      cat->Put(AName, defaultCat->Get(AName)->Clone());
    } else {
      // Text in a font that is not there is shown by readers in a default font; it keeps that
      // font here, which the font pass embeds like any other font that lacks its program.
      auto fallback = std::make_unique<TpdfDict>();
      fallback->PutName(QStringLiteral("Type"), QStringLiteral("Font"));
      fallback->PutName(QStringLiteral("Subtype"), QStringLiteral("Type1"));
      fallback->PutName(QStringLiteral("BaseFont"), QStringLiteral("Helvetica"));
      fallback->PutName(QStringLiteral("Encoding"), QStringLiteral("WinAnsiEncoding"));
      // Put returns the stored dictionary, and that one is registered, so the font pass works on
      // the object the resources really hold.
      AddFont(cat->Put(AName, std::move(fallback)));
      AddNote(PdfAContRwFmt("Fehlende Schriften durch Helvetica ersetzt."));
    }
    // The category may have been created just now; without this the Tf that follows would look in
    // the old, possibly null, dictionary.
    if (font) fonts = cat;
    return true;
  };
  // Nothing is written until the first change: content that stays as it is comes back as the
  // same bytes, and the operations before the first change are then written from a second parse.
  QByteArray out;
  std::unique_ptr<TPdfAContRwWriter> writer;
  // Counts the operations fully handled so far, which tells startWriting how many of them to
  // repeat.
  int64_t opsSeen = 0;
  // The codes already recorded for the current font, so that a repeated code costs no set insert.
  TpdfDict *usedFont = nullptr;
  TpdfFont *usedFontProgram = nullptr;
  std::set<uint32_t> *usedSet = nullptr;
  std::vector<bool> usedSeen(256, false);
  // Does the work of NoteUsedCodes with a table in front of the set. Codes from 256 on go to the
  // set every time.
  auto noteCodes = [&](TpdfObject *AString) {
    TpdfString *s = PdfAContRwString(AString);
    if (!font || !s) return;
    // The table belongs to one font. On a change of font it is cleared and filled from the codes
    // that earlier text or other streams recorded for the new one.
    if (usedFont != font) {
      TpdfFont *f = FFontCache->Get(font);
      if (!f) return;
      usedFont = font;
      usedFontProgram = f;
      usedSet = &FUsed[font];
      std::fill(usedSeen.begin(), usedSeen.end(), false);
      for (uint32_t c : *usedSet)
        if (c < 256) usedSeen[c] = true;
    }
    if (!usedFontProgram) return;
    for (const TpdfCharCode &c : usedFontProgram->ReadCodes(s->Bytes())) {
      if (c.Code < 256) {
        if (usedSeen[c.Code]) continue;
        usedSeen[c.Code] = true;
      }
      usedSet->insert(c.Code);
    }
  };

  // Hands back a replacement and returns true if the number is out of range. Integers are held to
  // 32 bits, so 3000000000 becomes 2147483647; in part 1 reals are held to 32767 either way, so
  // 40000.5 becomes 32767. The operand itself is not touched.
  auto limitNumber = [&](TpdfObject *AObj, TpdfObjectPtr &AReplace) {
    TpdfNumber *n = PdfAContRwNumber(AObj);
    if (!n || !limits) return false;
    if (n->IsInt()) {
      const int64_t v = n->IntValue();
      if (v > INT32_MAX || v < INT32_MIN) {
        AReplace = TpdfNumber::CreateInt(std::clamp<int64_t>(v, -2147483647, 2147483647));
        return true;
      }
    } else if (FPart == 1 && std::fabs(n->Value()) > 32767) {
      AReplace = TpdfNumber::CreateReal(std::clamp(n->Value(), -32767.0, 32767.0));
      return true;
    }
    return false;
  };
  // Strings cut to the part's length, numbers inside arrays held to the limits, to any depth.
  struct TLimitOperand {
    decltype(limitNumber) &Number;
    bool Limits;
    int64_t MaxString;
    bool operator()(TpdfObject *AObj, int ADepth) const
    {
      // Stops at 64 levels, so deeply nested arrays cannot exhaust the stack.
      if (!Limits || ADepth > 64) return false;
      bool changed = false;
      if (TpdfString *s = PdfAContRwString(AObj)) {
        if (s->Bytes().size() > MaxString) {
          s->SetBytes(s->Bytes().left(MaxString));
          changed = true;
        }
      } else if (TpdfArray *a = PdfAContRwArray(AObj)) {
        for (int i = 0; i < a->Count(); ++i) {
          TpdfObjectPtr repl;
          if (Number(a->GetItem(i), repl)) {
            // Inside an array the replacement is owned by the array. A replaced top-level operand
            // has no such owner and is kept in owned.
            a->Put(i, std::move(repl));
            changed = true;
          } else if ((*this)(a->GetItem(i), ADepth + 1)) {
            changed = true;
          }
        }
      }
      return changed;
    }
  } limitOperand{limitNumber, limits, maxString};

  auto writeOperation = [](TPdfAContRwWriter &AOut, const QString &AOp, const std::vector<TpdfObject *> &AOperands) {
    // The parser delivers an inline image as a single stream operand under BI. It is written back
    // in its three parts, the entries, the data after ID and the closing EI, because a stream
    // object cannot stand in content.
    if (AOp == QLatin1String("BI") && !AOperands.empty()) {
      if (TpdfStream *img = PdfAContRwStream(AOperands[0])) {
        AOut.Raw("BI");
        TpdfDict *d = img->Dict();
        for (int i = 0; i < d->Count(); ++i) {
          AOut.Raw(" /");
          AOut.Raw(PdfEscapeName(d->GetKey(i)).toUtf8());
          AOut.Byte(' ');
          AOut.Object(d->GetValueAt(i));
        }
        AOut.Raw(" ID ");
        AOut.Raw(img->Data());
        AOut.Raw("\nEI\n");
        return;
      }
    }
    for (TpdfObject *o : AOperands) {
      AOut.Object(o);
      AOut.Byte(' ');
    }
    AOut.Operator(AOp);
    AOut.Byte('\n');
  };
  // The first change: the operations before it are written as they were read.
  auto startWriting = [&] {
    if (writer) return;
    // The size is set before the writer is created, as it takes over this capacity: 1000 bytes of
    // content reserve 1250.
    out.reserve(AData.size() + AData.size() / 4);
    writer = std::make_unique<TPdfAContRwWriter>(out);
    // A second parser is used because the first one has moved on and its operands may already be
    // altered. opsSeen does not yet include the current operation, so the replay stops just before
    // it.
    TpdfContentParser replay(AData);
    QString replayOp;
    std::vector<TpdfObject *> replayOperands;
    for (int64_t i = 0; i < opsSeen && replay.Next(replayOp); ++i) {
      replayOperands.clear();
      for (const TpdfObjectPtr &o : replay.Operands()) replayOperands.push_back(o.get());
      writeOperation(*writer, replayOp, replayOperands);
    }
  };
  // Call this before opsSeen is raised for the current operation and before any direct use of
  // writer, which is null until the first change.
  auto changed = [&] {
    AChanged = true;
    startWriting();
  };

  TpdfContentParser parser(AData);
  QString op;
  std::vector<TpdfObject *> operands;
  std::vector<TpdfObjectPtr> owned; // replacements and stand-ins for missing operands
  TpdfNull null;
  while (parser.Next(op)) {
    // Operands are changed in place in the parser's objects; replacements are held here.
    operands.clear();
    owned.clear();
    for (const TpdfObjectPtr &o : parser.Operands()) operands.push_back(o ? o.get() : &null);
    const int count = int(operands.size());
    const TPdfAContRwOp kind = PdfAContRwClassify(op);
    for (int i = 0; i < count; ++i) {
      TpdfObjectPtr repl;
      if (limitNumber(operands[size_t(i)], repl)) {
        // The pointer stays valid after the move in the next line, since only the ownership moves
        // and not the object.
        operands[size_t(i)] = repl.get();
        owned.push_back(std::move(repl));
        changed();
        continue;
      }
      if (kind != TPdfAContRwOp::BI && limitOperand(operands[size_t(i)], 0)) changed();
      // a name of at most 42 UTF-16 units has at most 126 bytes of UTF-8
      if (TpdfName *n = PdfAContRwName(operands[size_t(i)]);
          n && limits && n->Value().size() > 42 && n->Value().toUtf8().size() > 127) {
        // The operand's position tells which resource category is meant, so that the key is
        // renamed together with the operand.
        n->SetValue(ShortenResourceName(AResources, PdfAContRwCategory(op, i, count), n->Value()));
        changed();
      }
    }

    if (!PdfAContRwAllowedOperator(op)) {
      changed();
      // The dropped operation is counted like the others, after changed(), so the replay neither
      // repeats it nor loses one before it.
      ++opsSeen;
      AddNote(PdfAContRwFmt("Unbekannte Operatoren in Inhaltsströmen entfernt."));
      continue;
    }
    auto firstName = [&]() -> QString {
      TpdfName *n = count > 0 ? PdfAContRwName(operands[0]) : nullptr;
      return n ? n->Value() : QString();
    };
    bool skip = false; // the operation is dropped or written in another form
    bool undefined = false;
    // The operators that name a resource have at most three characters, so longer ones skip the
    // lookup.
    if (dropUndefined && count > 0 && op.size() <= 3) {
      // A resource name can stand first, second or last. The first position that has a category
      // and holds a name decides, and the loop ends there.
      for (int at : {0, 1, count - 1}) {
        if (at < 0 || at >= count) continue;
        const QString category = PdfAContRwCategory(op, at, count);
        TpdfName *n = category.isEmpty() ? nullptr : PdfAContRwName(operands[size_t(at)]);
        if (!n) continue;
        if (!resourceDefined(category, n->Value())) {
          undefined = true;
          // The case of the first letter separates cs from CS. From here on the matching colour
          // values are dropped until a valid colour space or device colour is set.
          if (category == QLatin1String("ColorSpace")) {
            (op.at(0) == u'c' ? fillLost : strokeLost) = true;
            skip = true;
          } else if (category == QLatin1String("Properties") && op == QLatin1String("BDC")) {
            // The tag is kept as a plain BMC, so the EMC that follows still has its opening
            // partner.
            op = QStringLiteral("BMC");
            operands.resize(1);
          } else {
            skip = true;
          }
          changed();
          AddNote(PdfAContRwFmt("Verweise auf nicht vorhandene Ressourcen entfernt."));
        }
        break;
      }
    }
    // Colour values go while their colour space is lost. An operator that sets a new space ends
    // that, lower case for filling and upper case for stroking: rg clears fillLost, RG clears
    // strokeLost.
    if (!undefined) {
      if (op == QLatin1String("sc") || op == QLatin1String("scn")) skip = fillLost;
      else if (op == QLatin1String("SC") || op == QLatin1String("SCN")) skip = strokeLost;
      else if (kind == TPdfAContRwOp::Cs || kind == TPdfAContRwOp::Rgb || kind == TPdfAContRwOp::Cmyk || kind == TPdfAContRwOp::Gray)
        (op.at(0).isLower() ? fillLost : strokeLost) = false;
      if (skip) changed();
    }
    // An operation with a missing resource skips this part, so the name of a missing colour space
    // is not passed on as a device colour.
    if (!undefined) switch (kind) {
    case TPdfAContRwOp::q:
      // Up to 28 levels are kept. With 28 open, two more q raise droppedQ to 2; the next two Q are
      // dropped with them, and the third closes level 28.
      if (depth < 28 || !limits) {
        ++depth;
        fontStack.push_back(font);
        lostStack.emplace_back(fillLost, strokeLost);
      } else {
        ++droppedQ;
        changed();
        AddNote(PdfAContRwFmt("Zu tief verschachtelte q/Q-Paare zusammengefasst."));
        skip = true;
      }
      break;
    case TPdfAContRwOp::Q:
      // No call of changed() is needed here: droppedQ can be above 0 only after a q was dropped,
      // and that has already started the writer.
      if (droppedQ > 0) {
        --droppedQ;
        skip = true;
        break;
      }
      if (depth > 0) --depth;
      // A surplus Q finds the stacks empty and leaves the font and the lost flags as they are.
      if (!fontStack.empty()) {
        font = fontStack.back();
        fontStack.pop_back();
      }
      if (!lostStack.empty()) {
        std::tie(fillLost, strokeLost) = lostStack.back();
        lostStack.pop_back();
      }
      break;
    case TPdfAContRwOp::ri:
      if (TpdfName *n = count > 0 ? PdfAContRwName(operands[0]) : nullptr; n && !PdfAContRwIsIntent(n->Value())) {
        n->SetValue(QStringLiteral("RelativeColorimetric"));
        changed();
      }
      break;
    case TPdfAContRwOp::BI:
      if (TpdfStream *img = count > 0 ? PdfAContRwStream(operands[0]) : nullptr) {
        bool imageChanged = false;
        // The image is altered in place, so writeOperation then writes the new entries and data
        // from the same operand.
        FixInlineImage(img, imageChanged);
        if (imageChanged) changed();
      }
      break;
    case TPdfAContRwOp::Tf: {
      // If the name leads to no font, the old one must not stay current, or the text that follows
      // would be booked to the wrong font.
      font = nullptr;
      const QString name = firstName();
      if (!name.isEmpty() && fonts) font = FDoc->ResolveDict(fonts->Get(name));
      break;
    }
    case TPdfAContRwOp::Show: {
      // The string is the last operand in all three operators; the double quote has word and
      // character spacing before it.
      if (!FRemoveMode && count > 0) noteCodes(operands[size_t(count - 1)]);
      TpdfString *str = count > 0 ? PdfAContRwString(operands[size_t(count - 1)]) : nullptr;
      if (FRemoveMode && font && str && FMissing.count(font)) {
        TpdfArray pieces;
        if (StripMissingCodes(font, str, &pieces)) {
          // Must come before the writes below, because it creates the writer if this is the first
          // change.
          changed();
          // The quotes' own spacing and line move are kept; the text goes out as TJ.
          if (op == QLatin1String("\"") && count > 2) {
            // For example 2 1 (AB) " becomes 2 Tw, 1 Tc, T* and then the TJ with the remaining
            // pieces.
            writer->Object(operands[0]);
            writer->Raw(" Tw ");
            writer->Object(operands[1]);
            writer->Raw(" Tc\n");
          }
          if (op != QLatin1String("Tj")) writer->Raw("T*\n");
          writer->Object(&pieces);
          writer->Raw(" TJ\n");
          // The replacement is already written, so the original operation must not follow it.
          skip = true;
        }
      }
      break;
    }
    case TPdfAContRwOp::TJ: {
      TpdfArray *a = count > 0 ? PdfAContRwArray(operands[0]) : nullptr;
      if (a && !FRemoveMode)
        for (int i = 0; i < a->Count(); ++i) noteCodes(a->GetItem(i));
      if (a && FRemoveMode && font && FMissing.count(font)) {
        // A new array collects the remaining text and the numbers in their order. It replaces the
        // operand only if a code was in fact removed; otherwise it is thrown away and the
        // operation stays as it was.
        auto fresh = std::make_unique<TpdfArray>();
        bool removed = false;
        for (int i = 0; i < a->Count(); ++i) {
          if (TpdfString *s = PdfAContRwString(a->GetItem(i))) {
            if (StripMissingCodes(font, s, fresh.get())) removed = true;
          } else {
            fresh->Add(a->GetItem(i)->Clone());
          }
        }
        if (removed) {
          operands[0] = fresh.get();
          owned.push_back(std::move(fresh));
          changed();
        }
      }
      break;
    }
    // These flags belong to the converter and not to this call, so they add up over the streams it
    // goes through.
    case TPdfAContRwOp::Rgb: FUseRGB = true; break;
    case TPdfAContRwOp::Cmyk: FUseCMYK = true; break;
    case TPdfAContRwOp::Gray: FUseGray = true; break;
    case TPdfAContRwOp::Cs: {
      const QString name = firstName();
      if (!name.isEmpty()) NoteDeviceColor(name);
      break;
    }
    case TPdfAContRwOp::Other: break;
    }
    ++opsSeen;
    // Without a writer nothing has changed so far, and a later change can still bring this
    // operation back through the replay.
    if (!skip && writer) writeOperation(*writer, op, operands);
  }
  if (AChanged) {
    // Ending the writer is what fills out, so this must come before out is read.
    writer.reset();
    ANewData = out;
  }
}

// Sets AChanged to true when it alters the image and never back to false, so the caller must
// initialise it.
void TConverter::FixInlineImage(TpdfStream *AImage, bool &AChanged)
{
  TpdfDict *d = AImage->Dict();
  // Inline images may use short or full keys; when both are there, the short one counts.
  auto either = [&](const char *AShort, const char *ALong) {
    TpdfObject *v = d->Get(QString::fromLatin1(AShort));
    return v ? v : d->Get(QString::fromLatin1(ALong));
  };
  if (auto *cs = PdfAs<TpdfName>(either("CS", "ColorSpace"))) NoteDeviceColor(cs->Value());
  // An explicit false may stay. For true both spellings are removed, so that the other one does
  // not take effect once the first is gone.
  if (auto *interp = PdfAs<TpdfBool>(either("I", "Interpolate")); interp && interp->Value()) {
    d->Remove(QStringLiteral("I"));
    d->Remove(QStringLiteral("Interpolate"));
    AChanged = true;
  }
  QStringList filters;
  TpdfObject *f = either("F", "Filter");
  if (auto *n = PdfAs<TpdfName>(f)) {
    filters << PdfAContRwExpand(n->Value());
  } else if (auto *a = PdfAs<TpdfArray>(f)) {
    for (int i = 0; i < a->Count(); ++i)
      if (auto *item = PdfAs<TpdfName>(a->GetItem(i))) filters << PdfAContRwExpand(item->Value());
  }
  // The filters that may stay in an inline image. Names are compared in their full form, which is
  // why they were expanded above.
  static const QString allowed =
      QStringLiteral(",ASCIIHexDecode,ASCII85Decode,FlateDecode,RunLengthDecode,CCITTFaxDecode,DCTDecode,");
  bool bad = false;
  for (const QString &name : std::as_const(filters))
    if (!InCommaList(allowed, name)) bad = true;
  if (!bad) return;

  // Decoding works on a temporary stream with full key names; the image itself is changed only
  // after that has succeeded.
  TpdfStream temp;
  temp.SetData(AImage->Data());
  auto list = std::make_unique<TpdfArray>();
  for (const QString &name : std::as_const(filters)) list->AddName(name);
  temp.Dict()->Put(QStringLiteral("Filter"), std::move(list));
  if (TpdfObject *dp = either("DP", "DecodeParms")) temp.Dict()->Put(QStringLiteral("DecodeParms"), dp->Clone());
  TpdfDecodeResult r;
  try {
    // The resolver returns its argument as it is, because inline images cannot contain indirect
    // references.
    PdfDecodeFilters(&temp, [](TpdfObject *AObject) { return AObject; }, r);
  } catch (const std::exception &) {
    AddNote(PdfAContRwFmt("Inline-Bild mit unzulässigem Filter nicht dekodierbar."));
    return;
  }
  AImage->SetData(r.Data);
  std::unique_ptr<TpdfDict> params = r.ImageParams ? r.ImageParams->CloneDict() : nullptr;
  // Both spellings go, since an old filter entry left behind would no longer match the new data.
  for (const char *key : {"F", "Filter", "DP", "DecodeParms"}) d->Remove(QString::fromLatin1(key));
  // A remaining image filter has to be named again, because the data is still coded with it. From
  // LZW followed by DCT, for instance, only LZW would be undone and DCTDecode put back with its
  // parameters.
  if (!r.ImageFilter.isEmpty()) {
    d->PutName(QStringLiteral("F"), r.ImageFilter);
    if (params) d->Put(QStringLiteral("DP"), std::move(params));
  }
  AChanged = true;
  AddNote(PdfAContRwFmt("Unzulässige Filter (z. B. LZW) durch Flate ersetzt."));
}

// Step 10 --------------------------------------------------------------------------------------

void TConverter::FindMissingGlyphs()
{
  for (const auto &[dict, codes] : FUsed) {
    auto *fontDict = const_cast<TpdfDict *>(dict);
    // The glyphs of a Type 3 font are content streams, so there is no font program to search.
    if (fontDict->NameValue(QStringLiteral("Subtype")) == QLatin1String("Type3")) continue;
    TpdfFont font(FDoc, fontDict);
    if (!font.FontFile()) continue;
    std::unique_ptr<TpdfTrueType> trueType;
    std::unique_ptr<TpdfFontProgram> program;
    LoadEmbeddedFontProgram(FDoc, &font, trueType, program);
    if (!trueType && !program) continue;
    for (uint32_t code : codes) {
      double width = 0;
      // A negative glyph index means the program has no glyph for the code. The entry in FMissing
      // comes into being with the first such code, so a font listed there has at least one.
      if (EmbeddedGlyph(&font, trueType.get(), program.get(), width, code) < 0) FMissing[dict].insert(code);
    }
  }
}

// Step 11 --------------------------------------------------------------------------------------

bool TConverter::StripMissingCodes(TpdfDict *AFontDict, TpdfString *AString, TpdfArray *AOut)
{
  auto missing = FMissing.find(AFontDict);
  if (missing == FMissing.end()) {
    AOut->Add(AString->Clone());
    return false;
  }
  // One font object per dictionary is kept in FFresh, so it is not built anew for every string.
  auto &fresh = FFresh[AFontDict];
  if (!fresh) fresh = std::make_unique<TpdfFont>(FDoc, AFontDict);
  TpdfFont *font = fresh.get();
  const QByteArray &bytes = AString->Bytes();
  QByteArray pendingBytes;
  double pendingWidth = 0;
  bool removed = false;
  // Bytes and width are never pending together, as the loop flushes one before it gathers the
  // other. The width is negated because TJ subtracts its numbers: if X with width 500 is missing
  // from AXB, the result is (A) -500 (B).
  auto flush = [&] {
    if (!pendingBytes.isEmpty()) {
      AOut->Add(std::make_unique<TpdfString>(pendingBytes, AString->Hex()));
      pendingBytes.clear();
    }
    if (pendingWidth != 0) {
      AOut->AddReal(-pendingWidth);
      pendingWidth = 0;
    }
  };
  qsizetype pos = 0;
  for (const TpdfCharCode &c : font->ReadCodes(bytes)) {
    // A code cut short at the end of the string may claim more bytes than are left, so its length
    // is held to the rest.
    const qsizetype len = std::max<qsizetype>(0, std::min<qsizetype>(c.Length, bytes.size() - pos));
    if (missing->second.count(c.Code)) {
      if (!pendingBytes.isEmpty()) flush();
      // Neighbouring missing codes add up to one number: widths of 500 and 250 give a single -750.
      pendingWidth += font->Width(c.Code);
      removed = true;
    } else {
      if (pendingWidth != 0) flush();
      pendingBytes += bytes.mid(pos, len);
    }
    pos += len;
  }
  flush();
  if (removed)
    AddNote(PdfAContRwFmt("Nicht darstellbare Zeichen (Verweise auf .notdef) aus dem Text entfernt; der Abstand bleibt erhalten."));
  return removed;
}

// Goes through the recorded content a second time, now with FRemoveMode on. Without missing glyphs
// it returns at once and no content is parsed again.
void TConverter::RemoveMissingGlyphRefs()
{
  if (FMissing.empty()) return;
  // Puts the flag back on every way out, an exception included; left on, it would make later calls
  // of RewriteContent strip text instead of recording codes.
  struct TResetRemoveMode {
    bool &Flag;
    ~TResetRemoveMode() { Flag = false; }
  } reset{FRemoveMode};
  FRemoveMode = true;
  for (const TContentOwner &owner : FOwners) {
    QByteArray data;
    try {
      // An owner is either a page or a single stream, and the same distinction decides below where
      // the new content goes.
      data = owner.Page ? owner.Page->ContentData() : FDoc->StreamData(owner.Stream);
    } catch (const std::exception &) {
      continue;
    }
    bool changed = false;
    QByteArray rewritten;
    RewriteContent(data, owner.Res, changed, rewritten);
    // Content that lost nothing is not stored again, so its original stream stays in place.
    if (!changed) continue;
    if (owner.Page) owner.Page->SetContentData(rewritten, true);
    else PdfSetStreamData(owner.Stream, rewritten, true);
  }
}

} // namespace kivPdf
