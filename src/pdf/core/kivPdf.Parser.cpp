/*
 * Turns PDF bytes into tokens and tokens into an object tree, accepting damaged input where it
 * can. The lexer keeps one position inside a byte range, and the parser pulls tokens from it,
 * looking ahead by saving that position and setting it back. ParseValue dispatches on a token and
 * recurses through ParseArray and ParseDict; each finished dictionary passes through
 * ParseStreamAfterDict, which turns it into a stream when the stream keyword follows. Malformed
 * content mostly becomes null or is skipped; a missing object header in ParseIndirect throws. The
 * byte searches at the end serve stream recovery here and can be called on their own.
 */
#include "pdf/core/kivPdf.Parser.h"

#include <QByteArrayView>

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace kivPdf {

namespace {

// Gives 0 to 15 for a hexadecimal digit and -1 for other bytes, which lets ReadHexString skip
// noise and ReadName keep a malformed escape as plain text.
inline int HexValueParser(uint8_t c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal number with '.' as separator, whatever the locale; 0 when the text is not one.
double ParseReal(const char *ABegin, const char *AEnd)
{
  // std::from_chars accepts a leading minus but no plus, so the plus has to go first.
  if (ABegin < AEnd && *ABegin == '+') ++ABegin;
  double v = 0;
  const auto res = std::from_chars(ABegin, AEnd, v, std::chars_format::fixed);
  if (res.ec == std::errc::result_out_of_range && res.ptr == AEnd) {
    // Too large stays the largest finite value, so that limit checks still see it; too small is 0.
    const char *digits = ABegin + (ABegin < AEnd && *ABegin == '-' ? 1 : 0);
    // Out of range covers both directions. A nonzero digit before the point means too large;
    // 0.000...1 has only zeros there and counts as too small.
    bool large = false;
    for (const char *c = digits; c < AEnd && *c != '.'; ++c) large = large || *c != '0';
    if (!large) return 0;
    return *ABegin == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  }
  if (res.ec != std::errc() || res.ptr != AEnd) return 0;
  return v;
}

// Nine bytes long; ParseStreamAfterDict steps over the keyword with that number.
const QByteArray KwEndstream = QByteArrayLiteral("endstream");

// The keywords of the file structure come up again and again: hand out shared strings for them.
const QString *CommonKeyword(const char *AText, int64_t ALength)
{
  static const QString words[] = {QStringLiteral("R"),         QStringLiteral("obj"),    QStringLiteral("endobj"),
                                  QStringLiteral("stream"),    QStringLiteral("endstream"), QStringLiteral("true"),
                                  QStringLiteral("false"),     QStringLiteral("null"),   QStringLiteral("xref"),
                                  QStringLiteral("trailer"),   QStringLiteral("startxref"), QStringLiteral("n"),
                                  QStringLiteral("f")};
  // The longest words in the table, endstream and startxref, have nine characters.
  if (ALength > 9) return nullptr;
  for (const QString &w : words) {
    if (w.size() != ALength) continue;
    bool same = true;
    for (int64_t i = 0; i < ALength && same; ++i) same = w[i].unicode() == uint8_t(AText[i]);
    if (same) return &w;
  }
  return nullptr;
}

// Names repeat a lot (Type, Length, Font, ...): a small per-thread cache turns most of them into a
// shared string instead of a fresh allocation.
QString CachedName(const char *AText, int64_t ALength)
{
  constexpr int Slots = 512;
  struct TSlot {
    QByteArray Key;
    QString Value;
  };
  // Being thread_local, the table needs no lock. Two names that hash to the same slot replace each
  // other, which costs a new allocation but never gives a wrong name, because the key bytes are
  // compared.
  static thread_local TSlot cache[Slots];
  if (ALength > 48) return QString::fromLatin1(AText, ALength);
  uint32_t h = 2166136261u;
  for (int64_t i = 0; i < ALength; ++i) h = (h ^ uint8_t(AText[i])) * 16777619u;
  TSlot &slot = cache[h % Slots];
  // An unused slot has an empty key and would match the empty name (a lone slash). The null check
  // on Value makes that first lookup fill the slot instead.
  if (slot.Key.size() == ALength && std::memcmp(slot.Key.constData(), AText, size_t(ALength)) == 0 &&
      (ALength > 0 || !slot.Value.isNull()))
    return slot.Value;
  slot.Key = QByteArray(AText, ALength);
  slot.Value = QString::fromLatin1(AText, ALength);
  return slot.Value;
}

// Content streams are mostly operators of one to three letters (q, re, Tf, TJ, BDC, ...): a
// per-thread table keyed by the packed bytes hands out a shared string for each.
QString ShortKeyword(const char *AText, int64_t ALength)
{
  constexpr uint32_t Slots = 256;
  struct TSlot {
    uint32_t Key = 0;
    QString Value;
  };
  static thread_local TSlot cache[Slots];
  // The length sits in the low byte and the characters above it: "Tf" packs to 0x00665402. The key
  // is the whole text, so equal keys mean equal keywords, and since the length is at least 1 no
  // key equals the 0 of an unused slot.
  uint32_t key = uint32_t(ALength);
  for (int64_t i = 0; i < ALength; ++i) key |= uint32_t(uint8_t(AText[i])) << (8 * (i + 1));
  // The shift leaves the top 8 bits of the product, 0 to 255, which matches the 256 slots.
  TSlot &slot = cache[(key * 2654435761u) >> 24];
  if (slot.Key != key) {
    slot.Key = key;
    slot.Value = QString::fromLatin1(AText, ALength);
  }
  return slot.Value;
}

// Switches number text off for a scope and puts the previous setting back on exit, also when
// ParseIndirect throws. Scopes nest: ParseIndirect calls ParseObject, whose inner guard restores
// "off" and leaves the caller's setting to the outer one.
class TNumberTextOff {
public:
  explicit TNumberTextOff(TpdfLexer *ALexer) : FLexer(ALexer), FOld(ALexer->NumberText()) { ALexer->SetNumberText(false); }
  ~TNumberTextOff() { FLexer->SetNumberText(FOld); }

private:
  TpdfLexer *FLexer;
  bool FOld;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TpdfLexer

TpdfLexer::TpdfLexer(const QByteArray &AData, int64_t AStart, int64_t ALimit)
    : FData(AData), FBuf(reinterpret_cast<const uint8_t *>(FData.constData())), FPos(AStart)
{
  // FPos is not clamped to the limit. A start beyond it simply yields tkEof, since reads test FPos
  // against FLimit first.
  FLimit = (ALimit < 0 || ALimit > FData.size()) ? FData.size() : ALimit;
  if (FPos < 0) FPos = 0;
}

// White space and comments may alternate, so the loop goes on until a byte is neither. A comment
// stops before its line end, which the next round takes as white space.
void TpdfLexer::SkipWhite()
{
  while (FPos < FLimit) {
    const uint8_t c = FBuf[FPos];
    if (IsWhite(c)) {
      ++FPos;
    } else if (c == '%') {
      ++FPos;
      while (FPos < FLimit && FBuf[FPos] != '\r' && FBuf[FPos] != '\n') ++FPos;
    } else {
      break;
    }
  }
}

// Moves the position past white space and comments even when it returns false.
bool TpdfLexer::AtEnd()
{
  SkipWhite();
  return FPos >= FLimit;
}

TpdfToken TpdfLexer::NextToken()
{
  TpdfToken t;
  NextToken(t);
  return t;
}

// Reads the token in full and then restores the position, so a peek costs as much as a read.
TpdfToken TpdfLexer::PeekToken()
{
  const int64_t save = FPos;
  TpdfToken t;
  NextToken(t);
  FPos = save;
  return t;
}

void TpdfLexer::NextToken(TpdfToken &AToken)
{
  // The parser reuses one token for many reads, so values of the previous token must not survive.
  // IsInt in particular decides how ParseValue treats a number.
  AToken.Text.clear();
  AToken.Bytes.clear();
  AToken.IsInt = false;
  AToken.IntValue = 0;
  AToken.RealValue = 0;
  for (;;) {
    SkipWhite();
    AToken.Start = FPos;
    if (FPos >= FLimit) {
      AToken.Kind = TpdfTokenKind::tkEof;
      return;
    }
    const uint8_t c = FBuf[FPos];
    switch (c) {
    case '(':
      ++FPos;
      AToken.Kind = TpdfTokenKind::tkString;
      ReadLiteralString(AToken);
      return;
    case ')':
      ++FPos; // an unmatched closing parenthesis is noise
      continue;
    case '/':
      ++FPos;
      AToken.Kind = TpdfTokenKind::tkName;
      ReadName(AToken);
      return;
    case '<':
      if (FPos + 1 < FLimit && FBuf[FPos + 1] == '<') {
        FPos += 2;
        AToken.Kind = TpdfTokenKind::tkDictStart;
      } else {
        ++FPos;
        AToken.Kind = TpdfTokenKind::tkHexString;
        ReadHexString(AToken);
      }
      return;
    case '>':
      ++FPos;
      // A lone '>' also counts as a dictionary end, so a damaged ">>" still closes its dictionary.
      if (FPos < FLimit && FBuf[FPos] == '>') ++FPos;
      AToken.Kind = TpdfTokenKind::tkDictEnd;
      return;
    case '[': ++FPos; AToken.Kind = TpdfTokenKind::tkArrayStart; return;
    case ']': ++FPos; AToken.Kind = TpdfTokenKind::tkArrayEnd; return;
    case '{': ++FPos; AToken.Kind = TpdfTokenKind::tkBraceStart; return;
    case '}': ++FPos; AToken.Kind = TpdfTokenKind::tkBraceEnd; return;
    default:
      ReadRegular(AToken);
      return;
    }
  }
}

// Starts after the opening parenthesis. Balanced inner parentheses belong to the text: "(a(b)c)"
// gives a(b)c. A string that is never closed ends at the limit with what was read so far.
void TpdfLexer::ReadLiteralString(TpdfToken &AToken)
{
  QByteArray &out = AToken.Bytes;
  out.reserve(64);
  int depth = 1;
  while (FPos < FLimit) {
    // Copy the run of plain bytes in one go.
    int64_t run = FPos;
    while (run < FLimit) {
      const uint8_t b = FBuf[run];
      if (b == '(' || b == ')' || b == '\\' || b == '\r') break;
      ++run;
    }
    if (run > FPos) {
      out.append(reinterpret_cast<const char *>(FBuf + FPos), run - FPos);
      FPos = run;
      if (FPos >= FLimit) break;
    }
    const uint8_t c = FBuf[FPos++];
    switch (c) {
    case '\r':
      // A bare CR and a CR LF pair both become a single LF, so the string does not depend on the
      // file's line ends.
      if (FPos < FLimit && FBuf[FPos] == '\n') ++FPos;
      out.append('\n');
      break;
    case '(':
      ++depth;
      out.append('(');
      break;
    case ')':
      if (--depth == 0) return;
      out.append(')');
      break;
    case '\\': {
      if (FPos >= FLimit) return;
      const uint8_t e = FBuf[FPos++];
      switch (e) {
      // A backslash before a line end joins the lines: neither byte reaches the string.
      case '\n': break;
      case '\r':
        if (FPos < FLimit && FBuf[FPos] == '\n') ++FPos;
        break;
      case 'b': out.append('\b'); break;
      case 'f': out.append('\f'); break;
      case 'n': out.append('\n'); break;
      case 'r': out.append('\r'); break;
      case 't': out.append('\t'); break;
      default:
        if (e >= '0' && e <= '7') {
          // One to three octal digits form a byte: \053 is 5 * 8 + 3 = 43, a plus sign. Fewer
          // digits end at the first non-octal byte, and \777 = 511 is cut to 255.
          int v = e - '0';
          for (int k = 1; k < 3 && FPos < FLimit && FBuf[FPos] >= '0' && FBuf[FPos] <= '7'; ++k)
            v = v * 8 + (FBuf[FPos++] - '0');
          out.append(char(v & 0xFF));
        } else {
          // An unknown escape drops the backslash and keeps the character, which also covers
          // escaped parentheses and the backslash itself.
          out.append(char(e));
        }
      }
      break;
    }
    default:
      break;
    }
  }
}

void TpdfLexer::ReadHexString(TpdfToken &AToken)
{
  QByteArray &out = AToken.Bytes;
  // Holds the first digit of a pair, or -1 between pairs. Bytes that are not digits are skipped
  // without disturbing a pair.
  int hi = -1;
  while (FPos < FLimit) {
    const uint8_t c = FBuf[FPos++];
    if (c == '>') break;
    const int v = HexValueParser(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.append(char((hi << 4) | v));
      hi = -1;
    }
  }
  // A missing last digit counts as 0: "<4A5>" gives the bytes 4A 50.
  if (hi >= 0) out.append(char(hi << 4));
}

void TpdfLexer::ReadName(TpdfToken &AToken)
{
  const int64_t start = FPos;
  bool escapes = false, high = false;
  while (FPos < FLimit && IsRegular(FBuf[FPos])) {
    if (FBuf[FPos] == '#') escapes = true;
    if (FBuf[FPos] >= 0x80) high = true;
    ++FPos;
  }
  const char *p = reinterpret_cast<const char *>(FBuf + start);
  const int64_t n = FPos - start;
  // Plain ASCII without escapes needs no decoding and can go through the cache, which reads its
  // bytes as Latin-1.
  if (!escapes && !high) {
    AToken.Text = CachedName(p, n);
    return;
  }
  QByteArray bytes;
  bytes.reserve(n);
  for (int64_t i = 0; i < n; ++i) {
    // Both digits must lie inside the name. "A#20B" becomes "A B", while "A#2" keeps its '#' as an
    // ordinary character.
    if (p[i] == '#' && i + 2 < n) {
      const int h1 = HexValueParser(uint8_t(p[i + 1])), h2 = HexValueParser(uint8_t(p[i + 2]));
      if (h1 >= 0 && h2 >= 0) {
        bytes.append(char((h1 << 4) | h2));
        i += 2;
        continue;
      }
    }
    bytes.append(p[i]);
  }
  QString s = QString::fromUtf8(bytes);
  // Bytes that are not valid UTF-8 decode to the replacement character; the name is then read as
  // Latin-1, where each byte maps to a character and none is lost.
  if (s.contains(QChar(0xFFFD))) s = QString::fromLatin1(bytes);
  AToken.Text = s;
}

void TpdfLexer::ReadRegular(TpdfToken &AToken)
{
  const int64_t start = FPos;
  while (FPos < FLimit && IsRegular(FBuf[FPos])) ++FPos;
  const char *p = reinterpret_cast<const char *>(FBuf + start);
  const int64_t n = FPos - start;

  // A number is a number at any length (leading zeros make long ones); only keywords are cut.
  bool number = n > 0;
  if (number) {
    // Signs count only before the first digit or point, and one point is allowed. "-.5" and "4."
    // are numbers; "5-3" and "1.2.3" become keywords.
    bool dot = false, inSigns = true;
    for (int64_t i = 0; i < n && number; ++i) {
      const char c = p[i];
      if (c == '+' || c == '-') {
        number = inSigns;
      } else {
        inSigns = false;
        if (c == '.') {
          number = !dot;
          dot = true;
        } else if (c < '0' || c > '9') {
          number = false;
        }
      }
    }
    // A single sign or point has no digits and stays a keyword.
    if (number && n == 1 && (p[0] == '.' || p[0] == '+' || p[0] == '-')) number = false;
  }
  if (!number) {
    AToken.Kind = TpdfTokenKind::tkKeyword;
    if (n >= 1 && n <= 3)
      AToken.Text = ShortKeyword(p, n);
    else if (const QString *common = CommonKeyword(p, n))
      AToken.Text = *common;
    else
      AToken.Text = QString::fromLatin1(p, std::min<int64_t>(n, PdfMaxTokenText));
    return;
  }

  // Collapse a leading run of signs: the first one counts ("--5" and "-+5" are -5).
  char small[PdfMaxTokenText + 1];
  std::string large;
  // Short numbers use the stack buffer; a heap buffer is made only when the run would not fit.
  // Neither is terminated by a zero, so len must go along with buf.
  if (n > PdfMaxTokenText) large.resize(size_t(n));
  char *buf = n > PdfMaxTokenText ? large.data() : small;
  int64_t len = 0;
  int64_t i = 0;
  if (n > 0 && (p[0] == '+' || p[0] == '-')) {
    buf[len++] = p[0];
    i = 1;
    while (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  }
  std::memcpy(buf + len, p + i, n - i);
  len += n - i;

  AToken.Kind = TpdfTokenKind::tkNumber;
  if (FNumberText) AToken.Text = QString::fromLatin1(buf, len);
  const char *b = buf, *e = buf + len;
  if (!std::memchr(buf, '.', len)) {
    // As in ParseReal, a plus must be stepped over before std::from_chars.
    const char *ib = (b < e && *b == '+') ? b + 1 : b;
    int64_t v = 0;
    const auto res = std::from_chars(ib, e, v);
    // An integer beyond 64 bits fails here and goes on as a real: 99999999999999999999 becomes
    // 1e20 with IsInt false.
    if (res.ec == std::errc() && res.ptr == e && ib < e) {
      AToken.IsInt = true;
      AToken.IntValue = v;
      AToken.RealValue = static_cast<double>(v);
      return;
    }
  }
  AToken.IsInt = false;
  AToken.RealValue = ParseReal(b, e);
}

// ---------------------------------------------------------------------------------------------
// TpdfParser

TpdfParser::TpdfParser(const QByteArray &AData, int64_t AStart, int64_t ALimit)
    : FLexer(new TpdfLexer(AData, AStart, ALimit)), FOwnsLexer(true)
{
}

// The lexer is borrowed: it must outlive the parser and is not deleted by it.
TpdfParser::TpdfParser(TpdfLexer *ALexer) : FLexer(ALexer), FOwnsLexer(false) {}

TpdfParser::~TpdfParser()
{
  if (FOwnsLexer) delete FLexer;
}

TpdfObjectPtr TpdfParser::ParseObject()
{
  TNumberTextOff fast(FLexer);
  TpdfToken t;
  FLexer->NextToken(t);
  if (t.Kind == TpdfTokenKind::tkEof) return nullptr;
  return ParseValue(t, 0);
}

// Throws EpdfError when the two numbers and "obj" are not there; by then the lexer has moved past
// the three tokens.
TpdfObjectPtr TpdfParser::ParseIndirect(int32_t &ANum, int32_t &AGen)
{
  TNumberTextOff fast(FLexer);
  TpdfToken t1, t2, t3;
  FLexer->NextToken(t1);
  FLexer->NextToken(t2);
  FLexer->NextToken(t3);
  if (t1.Kind != TpdfTokenKind::tkNumber || t2.Kind != TpdfTokenKind::tkNumber || !t3.IsKeyword("obj"))
    throw EpdfError(QStringLiteral("Kein indirektes Objekt an Position %1.").arg(t1.Start));
  ANum = static_cast<int32_t>(t1.IntValue);
  AGen = static_cast<int32_t>(t2.IntValue);

  // An object without content, "5 0 obj endobj", is a null object.
  if (FLexer->PeekToken().IsKeyword("endobj")) {
    FLexer->NextToken(t1);
    return std::make_unique<TpdfNull>();
  }
  TpdfObjectPtr obj = ParseObject();
  if (!obj) obj = std::make_unique<TpdfNull>();
  // The closing endobj is optional. Another token is left unread for the next call.
  if (FLexer->PeekToken().IsKeyword("endobj")) FLexer->NextToken(t1);
  return obj;
}

// AToken is already consumed; the lexer stands right after it. ADepth counts the arrays and
// dictionaries around the value. The result is never nullptr, which ParseDict relies on when it
// asks for the kind.
TpdfObjectPtr TpdfParser::ParseValue(TpdfToken &AToken, int ADepth)
{
  switch (AToken.Kind) {
  case TpdfTokenKind::tkNumber: {
    // Only a non-negative integer can begin a reference, so two more tokens are tried. "12 0 R"
    // gives a reference; for "12 0 5" the position returns to just after 12, and 0 and 5 are read
    // again as values of their own.
    if (AToken.IsInt && AToken.IntValue >= 0) {
      const int64_t save = FLexer->Position();
      const int64_t num = AToken.IntValue;
      TpdfToken t;
      FLexer->NextToken(t);
      if (t.Kind == TpdfTokenKind::tkNumber && t.IsInt && t.IntValue >= 0) {
        const int64_t gen = t.IntValue;
        FLexer->NextToken(t);
        if (t.IsKeyword("R")) return std::make_unique<TpdfRef>(static_cast<int32_t>(num), static_cast<int32_t>(gen));
      }
      FLexer->SetPosition(save);
      return TpdfNumber::CreateInt(num);
    }
    if (AToken.IsInt) return TpdfNumber::CreateInt(AToken.IntValue);
    return TpdfNumber::CreateReal(AToken.RealValue);
  }
  case TpdfTokenKind::tkString:
    return std::make_unique<TpdfString>(AToken.Bytes, false);
  case TpdfTokenKind::tkHexString:
    return std::make_unique<TpdfString>(AToken.Bytes, true);
  case TpdfTokenKind::tkName:
    return std::make_unique<TpdfName>(AToken.Text);
  case TpdfTokenKind::tkKeyword:
    if (AToken.Text == QLatin1StringView("true")) return std::make_unique<TpdfBool>(true);
    if (AToken.Text == QLatin1StringView("false")) return std::make_unique<TpdfBool>(false);
    // Unknown keywords become null, like the stray closing tokens and braces in the default case.
    return std::make_unique<TpdfNull>();
  case TpdfTokenKind::tkArrayStart:
  case TpdfTokenKind::tkDictStart:
    if (ADepth >= PdfMaxNesting) {
      // Hostile nesting: skip the whole structure without recursion and read it as null.
      int level = 1;
      TpdfToken t;
      // Array and dictionary brackets share one counter, so a mismatched pair still balances.
      // Unclosed structures stop at the end of the data.
      while (level > 0) {
        FLexer->NextToken(t);
        if (t.Kind == TpdfTokenKind::tkEof) break;
        if (t.Kind == TpdfTokenKind::tkArrayStart || t.Kind == TpdfTokenKind::tkDictStart) ++level;
        else if (t.Kind == TpdfTokenKind::tkArrayEnd || t.Kind == TpdfTokenKind::tkDictEnd) --level;
      }
      return std::make_unique<TpdfNull>();
    }
    if (AToken.Kind == TpdfTokenKind::tkArrayStart) return ParseArray(ADepth + 1);
    return ParseDict(ADepth + 1);
  default:
    return std::make_unique<TpdfNull>();
  }
}

TpdfObjectPtr TpdfParser::ParseArray(int ADepth)
{
  auto array = std::make_unique<TpdfArray>();
  TpdfToken t;
  for (;;) {
    FLexer->NextToken(t);
    if (t.Kind == TpdfTokenKind::tkArrayEnd || t.Kind == TpdfTokenKind::tkEof) break;
    // A stray ">>" is dropped: "[1 >> 2]" reads as two elements.
    if (t.Kind == TpdfTokenKind::tkDictEnd) continue;
    if (t.IsKeyword("endobj") || t.IsKeyword("obj")) {
      // The array was never closed. The keyword is put back so that ParseIndirect still finds its
      // endobj.
      FLexer->SetPosition(t.Start);
      break;
    }
    // Nulls are kept here, unlike in ParseDict, because the position of an element carries
    // meaning.
    array->Add(ParseValue(t, ADepth));
  }
  return array;
}

TpdfObjectPtr TpdfParser::ParseDict(int ADepth)
{
  auto dict = std::make_unique<TpdfDict>();
  TpdfToken t;
  for (;;) {
    FLexer->NextToken(t);
    if (t.Kind == TpdfTokenKind::tkEof || t.Kind == TpdfTokenKind::tkDictEnd) break;
    if (t.IsKeyword("endobj") || t.IsKeyword("stream") || t.IsKeyword("obj")) {
      // An unclosed dictionary ends here. Putting the keyword back lets ParseStreamAfterDict see
      // "stream" and ParseIndirect see "endobj".
      FLexer->SetPosition(t.Start);
      break;
    }
    // Anything but a name where a key is expected is skipped, until the next name or an end.
    if (t.Kind != TpdfTokenKind::tkName) continue;
    const QString key = t.Text;
    FLexer->NextToken(t);
    if (t.Kind == TpdfTokenKind::tkEof || t.Kind == TpdfTokenKind::tkDictEnd) {
      dict->Put(key, std::make_unique<TpdfNull>());
      break;
    }
    TpdfObjectPtr value = ParseValue(t, ADepth);
    // A null value stores nothing, so an earlier entry under the same key stays.
    if (value->Kind() != TpdfObjectKind::okNull) dict->Put(key, std::move(value));
  }
  return ParseStreamAfterDict(std::move(dict));
}

// Takes over the dictionary and returns it unchanged, with the position restored, unless "stream"
// follows. The stated Length is used only if endstream really comes after that many bytes;
// otherwise the end is searched.
TpdfObjectPtr TpdfParser::ParseStreamAfterDict(std::unique_ptr<TpdfDict> ADict)
{
  const int64_t save = FLexer->Position();
  TpdfToken t;
  FLexer->NextToken(t);
  if (!t.IsKeyword("stream")) {
    FLexer->SetPosition(save);
    return ADict;
  }
  const QByteArray &data = FLexer->Data();
  const int64_t size = data.size();
  const char *buf = data.constData();
  // Data begins after the six letters of "stream" and one line end: CR, LF or CR LF. Taking more
  // would eat into the data.
  int64_t start = t.Start + 6;
  if (start < size && buf[start] == '\r') ++start;
  if (start < size && buf[start] == '\n') ++start;

  // -1 means unknown and leads to the search below, as does an indirect Length when no resolver is
  // set.
  int64_t length = -1;
  if (const TpdfObject *l = ADict->Get(QStringLiteral("Length"))) {
    if (l->Kind() == TpdfObjectKind::okNumber) {
      const auto *n = static_cast<const TpdfNumber *>(l);
      length = n->IsInt() ? n->IntValue() : 0;
    } else if (l->Kind() == TpdfObjectKind::okRef && FOnResolveLength) {
      const auto *r = static_cast<const TpdfRef *>(l);
      length = FOnResolveLength(r->Num(), r->Gen());
    }
  }

  // Comparing with size - start avoids the overflow that start + length could hit with a huge
  // Length.
  if (length >= 0 && length <= size - start) {
    int64_t p = start + length;
    while (p < size && TpdfLexer::IsWhite(uint8_t(buf[p]))) ++p;
    if (p + 9 <= size && std::memcmp(buf + p, "endstream", 9) == 0) {
      FLexer->SetPosition(p + 9);
      return std::make_unique<TpdfStream>(std::move(ADict), data.mid(start, length));
    }
  }

  const int64_t found = PdfFindBytes(data, KwEndstream, start, -1);
  int64_t end = found < 0 ? size : found;
  // The line end before endstream is not data: for "abc\r\nendstream" both bytes go and the length
  // is 3. LF must be tested before CR, as the trim runs backwards.
  if (end > start && buf[end - 1] == '\n') --end;
  if (end > start && buf[end - 1] == '\r') --end;
  // The dictionary must agree with the bytes actually taken, so the wrong or missing Length is
  // replaced by a direct number.
  ADict->PutInt(QStringLiteral("Length"), end - start);
  FLexer->SetPosition(found < 0 ? size : found + 9);
  return std::make_unique<TpdfStream>(std::move(ADict), data.mid(start, end - start));
}

// ---------------------------------------------------------------------------------------------
// Searches

int64_t PdfFindBytes(const QByteArray &AData, const QByteArray &APattern, int64_t AStart, int64_t ALimit)
{
  const int64_t end = (ALimit < 0 || ALimit > AData.size()) ? AData.size() : ALimit;
  if (AStart < 0) AStart = 0;
  if (APattern.isEmpty()) return AStart <= end ? AStart : -1;
  // A match must end within the limit: with an end of 10 and a pattern of 3 bytes the last start
  // is 7. A pattern longer than the range makes the right side negative and returns here too.
  if (AStart > end - APattern.size()) return -1;
  return QByteArrayView(AData.constData(), end).indexOf(QByteArrayView(APattern), AStart);
}

int64_t PdfFindBytesBack(const QByteArray &AData, const QByteArray &APattern, int64_t AStart)
{
  const int64_t maxStart = AData.size() - APattern.size();
  if (maxStart < 0) return -1;
  if (AStart > maxStart) AStart = maxStart;
  // Qt's lastIndexOf counts a negative start from the end of the data, so it has to be caught
  // here.
  if (AStart < 0) return -1;
  if (APattern.isEmpty()) return AStart;
  return QByteArrayView(AData).lastIndexOf(QByteArrayView(APattern), AStart);
}

} // namespace kivPdf
