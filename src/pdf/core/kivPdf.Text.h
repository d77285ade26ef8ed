#pragma once
// Text of a page: interprets the text operators of the page's content (and of the forms it
// draws) into positioned characters with quads, marked-content identification and the index of
// the operator that drew them, then joins them into a page text with inferred spaces and line
// breaks. Characters keep content order; nothing is sorted into reading order.
#include "pdf/core/kivPdf.Types.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivPdf {

class TpdfDocument;
class TpdfFontCache;
class TpdfPage;

// Content nesting the text walker follows; deeper forms are skipped.
constexpr int PdfMaxTextDepth = 20;
// q and marked-content nesting kept per extraction; deeper levels are counted, not stored.
constexpr int PdfMaxTextStack = 4096;
// Operators interpreted per page, forms included: a few forms drawing each other many times
// would otherwise multiply without bound.
constexpr int64_t PdfMaxTextOperators = 20000000;

struct TpdfQuad {
  TpdfPoint P1; // bottom-left
  TpdfPoint P2; // bottom-right
  TpdfPoint P3; // top-right
  TpdfPoint P4; // top-left
  TpdfRect Bounds() const;
  static TpdfQuad FromRect(const TpdfRect &R);
};

struct TpdfTextChar {
  QString Text;
  TpdfQuad Quad;
  TpdfPoint Origin;
  TpdfPoint Advance;
  double FontSize = 0;
  QString FontName;
  bool Synthetic = false;
  int32_t MCID = -1;
  int32_t MCOwner = 0;
  bool Artifact = false;
  int32_t OpIndex = -1;
};

struct TpdfTextMatch {
  int32_t Start = 0;
  int32_t Length = 0;
  std::vector<TpdfQuad> Quads;
};

class TpdfPageText {
public:
  TpdfPageText() = default;
  static std::unique_ptr<TpdfPageText> FromChars(std::vector<TpdfTextChar> AChars);

  const std::vector<TpdfTextChar> &Chars() const { return FChars; }
  const QString &Text() const { return FText; }
  // Per UTF-16 unit of Text: the character it came from, -1 for an inserted space or line break.
  const std::vector<int32_t> &CharIndex() const { return FCharIndex; }

  std::vector<TpdfTextMatch> Find(const QString &ASearch, bool ACaseSensitive) const;
  std::vector<TpdfQuad> QuadsFor(int32_t AStart, int32_t ALength) const;
  int32_t CharAt(const TpdfPoint &P) const;
  QString TextInRect(const TpdfRect &R) const;

private:
  friend class TpdfTextExtractor;
  void BuildText();

  std::vector<TpdfTextChar> FChars;
  QString FText;
  std::vector<int32_t> FCharIndex;
};

class TpdfTextExtractor {
public:
  // Uses AFonts when given (not owned), else a font cache of its own.
  explicit TpdfTextExtractor(TpdfDocument *ADocument, TpdfFontCache *AFonts = nullptr);
  ~TpdfTextExtractor();
  TpdfTextExtractor(const TpdfTextExtractor &) = delete;
  TpdfTextExtractor &operator=(const TpdfTextExtractor &) = delete;

  std::unique_ptr<TpdfPageText> Extract(TpdfPage *APage);
  QString PageText(TpdfPage *APage);

private:
  TpdfDocument *FDocument;
  TpdfFontCache *FFonts;
  bool FOwnsFonts;
};

} // namespace kivPdf
