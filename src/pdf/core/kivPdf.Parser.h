#pragma once
// Tokenizer and lenient object parser of PDF syntax. The lexer works on the caller's bytes with
// an offset and a limit, so an object inside a large file is parsed without copying.
#include "pdf/core/kivPdf.Objects.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kivPdf {

enum class TpdfTokenKind {
  tkEof,
  tkNumber,
  tkString,
  tkHexString,
  tkName,
  tkKeyword,
  tkArrayStart,
  tkArrayEnd,
  tkDictStart,
  tkDictEnd,
  tkBraceStart,
  tkBraceEnd
};

struct TpdfToken {
  TpdfTokenKind Kind = TpdfTokenKind::tkEof;
  // Decoded name (no slash) for names; the token's characters for numbers and keywords.
  QString Text;
  // Decoded bytes of literal and hexadecimal strings.
  QByteArray Bytes;
  bool IsInt = false;
  int64_t IntValue = 0;
  double RealValue = 0;
  // Offset of the token's first byte (after skipped white space and comments).
  int64_t Start = 0;

  bool IsKeyword(const char *AText) const { return Kind == TpdfTokenKind::tkKeyword && Text == QLatin1StringView(AText); }
};

// Longest run of regular bytes taken as a number or keyword text; longer runs are never numbers
// and their keyword text is cut, so hostile files cannot blow up token memory.
constexpr int64_t PdfMaxTokenText = 256;

class TpdfLexer {
public:
  // A negative ALimit, or one beyond the data, means the end of the data.
  TpdfLexer(const QByteArray &AData, int64_t AStart = 0, int64_t ALimit = -1);

  const QByteArray &Data() const { return FData; }
  int64_t Position() const { return FPos; }
  void SetPosition(int64_t AValue) { FPos = AValue < 0 ? 0 : AValue; }
  int64_t Limit() const { return FLimit; }

  void SkipWhite();
  TpdfToken NextToken();
  // Fills AToken in place, reusing its buffers (the hot path of the parser).
  void NextToken(TpdfToken &AToken);
  TpdfToken PeekToken();
  bool AtEnd();

  static bool IsWhite(uint8_t AByte) {
    return AByte == 0x00 || AByte == 0x09 || AByte == 0x0A || AByte == 0x0C || AByte == 0x0D || AByte == 0x20;
  }
  static bool IsDelimiter(uint8_t AByte) {
    switch (AByte) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
    }
  }
  static bool IsRegular(uint8_t AByte) { return !IsWhite(AByte) && !IsDelimiter(AByte); }

  // The parser does not need the characters of numbers; skipping them saves an allocation per token.
  bool NumberText() const { return FNumberText; }
  void SetNumberText(bool AValue) { FNumberText = AValue; }

private:
  void ReadLiteralString(TpdfToken &AToken);
  void ReadHexString(TpdfToken &AToken);
  void ReadName(TpdfToken &AToken);
  void ReadRegular(TpdfToken &AToken);

  QByteArray FData;
  const uint8_t *FBuf = nullptr;
  int64_t FPos = 0;
  int64_t FLimit = 0;
  bool FNumberText = true;
};

// Length of a stream whose Length is an indirect reference; negative when unknown.
using TpdfResolveLength = std::function<int64_t(int32_t ANum, int32_t AGen)>;

// Deepest nesting of arrays and dictionaries the parser follows before it gives up on the object.
constexpr int PdfMaxNesting = 512;

class TpdfParser {
public:
  TpdfParser(const QByteArray &AData, int64_t AStart = 0, int64_t ALimit = -1);
  // Works on a lexer owned by the caller, which keeps its position after parsing.
  explicit TpdfParser(TpdfLexer *ALexer);
  ~TpdfParser();
  TpdfParser(const TpdfParser &) = delete;
  TpdfParser &operator=(const TpdfParser &) = delete;

  TpdfLexer *Lexer() const { return FLexer; }
  const TpdfResolveLength &OnResolveLength() const { return FOnResolveLength; }
  void SetOnResolveLength(TpdfResolveLength AValue) { FOnResolveLength = std::move(AValue); }

  // The next object, or nullptr when the data is exhausted.
  TpdfObjectPtr ParseObject();
  // "num gen obj ... endobj" at the current position; never nullptr.
  TpdfObjectPtr ParseIndirect(int32_t &ANum, int32_t &AGen);

private:
  TpdfObjectPtr ParseValue(TpdfToken &AToken, int ADepth);
  TpdfObjectPtr ParseArray(int ADepth);
  TpdfObjectPtr ParseDict(int ADepth);
  TpdfObjectPtr ParseStreamAfterDict(std::unique_ptr<TpdfDict> ADict);

  TpdfLexer *FLexer;
  bool FOwnsLexer;
  TpdfResolveLength FOnResolveLength;
};

// First offset i, AStart <= i <= end - length of the pattern, where the pattern occurs; -1 when none.
int64_t PdfFindBytes(const QByteArray &AData, const QByteArray &APattern, int64_t AStart = 0, int64_t ALimit = -1);
// Last offset at or before AStart (clamped to data length - pattern length) where it occurs; -1 when none.
int64_t PdfFindBytesBack(const QByteArray &AData, const QByteArray &APattern, int64_t AStart);

} // namespace kivPdf
