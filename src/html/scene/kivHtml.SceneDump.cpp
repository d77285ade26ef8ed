/*
 * Turns paint items, text tokens and table data into JSON, either as a TJson value or directly as
 * text. Each emitter template walks a structure once and calls the same methods on whichever sink
 * it gets, so both outputs carry the same keys in the same order. The ToJson functions run an
 * emitter through SceneDumpBuild. The text sink collects characters in the caller's string or in a
 * block that it passes to a writer, and Finish must be called last to trim the string or write out
 * the remainder. Numbers are rounded to a given count of places in both forms.
 */
#include "html/scene/kivHtml.SceneDump.h"

#include <nlohmann/json.hpp>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "html/scene/kivHtml.SceneDumpEmit.h"
#include "html/scene/kivHtml.TokenDraw.h"

namespace kivHtml {

namespace {

// Both tables are indexed by the number of decimal places. They need the same seven entries, 0 to
// 6, that SceneDumpPlaces can return.
constexpr double KSceneDumpPow10[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
constexpr uint64_t KSceneDumpPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Brings the place count into the range of the tables above: -1 becomes 0 and 9 becomes 6, so the
// result can be used as an index without a check.
int SceneDumpPlaces(int APlaces) { return APlaces < 0 ? 0 : (APlaces > 6 ? 6 : APlaces); }

// Appends one code point as one to four bytes, the lead byte first. U+00E9 takes the second
// branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9. Surrogate values are
// not filtered here; the caller has to replace them before.
void SceneDumpAppendUtf8(std::string &AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut += char(ACode);
  } else if (ACode < 0x800) {
    AOut += char(0xC0 | (ACode >> 6));
    AOut += char(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += char(0xE0 | (ACode >> 12));
    AOut += char(0x80 | ((ACode >> 6) & 0x3F));
    AOut += char(0x80 | (ACode & 0x3F));
  } else {
    AOut += char(0xF0 | (ACode >> 18));
    AOut += char(0x80 | ((ACode >> 12) & 0x3F));
    AOut += char(0x80 | ((ACode >> 6) & 0x3F));
    AOut += char(0x80 | (ACode & 0x3F));
  }
}

} // namespace

// --- value encodings -------------------------------------------------------------------------

double SceneDumpRound(double AValue, int APlaces) {
  // JSON has no notation for NaN or infinity, so these values are dumped as 0.
  if (!std::isfinite(AValue))
    return 0.0;
  // 0.125 with two places is scaled to 12.5, rounds to the even 12 and comes back as 0.12.
  const double scale = KSceneDumpPow10[SceneDumpPlaces(APlaces)];
  // std::nearbyint follows the current rounding mode, which is to nearest with ties to even.
  const double rounded = std::nearbyint(AValue * scale) / scale;
  // Scaling a finite value close to the top of the double range can overflow to infinity, so the
  // result is tested again.
  if (!std::isfinite(rounded) || rounded == 0.0)
    return 0.0;  // also turns -0 into 0
  return rounded;
}

TJson SceneDumpNumber(double AValue, int APlaces) { return TJson(SceneDumpRound(AValue, APlaces)); }

// Converts UTF-16 to UTF-8 unit by unit. Valid surrogate pairs are joined into one code point, and
// a surrogate without its partner becomes U+FFFD, so the result is valid UTF-8 whatever the string
// holds.
std::string SceneDumpText(const QString &AText) {
  std::string out;
  const qsizetype n = AText.size();
  // One byte per unit is exact for ASCII text; other text makes the string grow further.
  out.reserve(size_t(n));
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.utf16());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // Each half carries ten bits. For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The low half is then skipped so that it is not read again as a lone surrogate.
      SceneDumpAppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      SceneDumpAppendUtf8(out, 0xFFFD);
    } else {
      SceneDumpAppendUtf8(out, c);
    }
  }
  return out;
}

// Adds a pair at the end of an object. The key is not compared with those already present, so the
// caller must not put the same key twice: both pairs would stay.
void SceneDumpPut(TJson &AObject, const char *AKey, TJson &&AValue) {
  // A null value becomes an empty object here, and so does a value of another type, which loses
  // its content.
  if (!AObject.is_object())
    AObject = TJson::object();
  // The object's storage is a vector of pairs in insertion order: appending keeps that order and
  // skips the linear search for an existing key that operator[] would do for every key.
  AObject.get_ref<TJson::object_t &>().emplace_back(AKey, std::move(AValue));
}

namespace {

// How far the caller's string grows at a time when it runs out: small enough that the new part
// is still in the cache when the sink writes it, large enough that growing is rare.
constexpr size_t KSceneDumpTextStep = 64 * 1024;

} // namespace

// Asks the system to back a big text buffer with large pages. This is a hint only: the text is not
// touched, and where MADV_HUGEPAGE is not defined the function has no effect.
void SceneDumpAdviseLargePages(std::string &AText) {
  constexpr uintptr_t KLargePage = uintptr_t(2) << 20;
  // With pages of 2 MiB the advice starts at a capacity of 8 MiB.
  if (AText.capacity() < 4 * KLargePage)
    return;
  // The whole large pages inside the string's memory; the ends stay as they are.
  const uintptr_t start = reinterpret_cast<uintptr_t>(AText.data());
  // The start is rounded up and the end down, so the range never reaches into memory outside the
  // string. For a buffer from 3 MiB to 12 MiB the range is 4 MiB to 12 MiB, which is four whole
  // pages. The rounding also gives madvise the page-aligned address it requires.
  const uintptr_t begin = (start + KLargePage - 1) & ~(KLargePage - 1);
  const uintptr_t end = (start + AText.capacity()) & ~(KLargePage - 1);
#ifdef MADV_HUGEPAGE
  // The result of the call is ignored because a refused hint changes nothing about the text.
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
#endif
}

// String mode: the text is built in the caller's string itself. The sink keeps a pointer to it, so
// the string must outlive the sink and must not be changed by others before Finish; until then its
// size is larger than the text.
TSceneDumpTextSink::TSceneDumpTextSink(std::string &ATarget) : FTarget(&ATarget) {
  ATarget.clear();
  FData = ATarget.data();
}

// Writer mode: text is gathered in FBlock and handed on when the block is full. Only the address
// of the writer is stored, so the writer object must live as long as the sink is used.
TSceneDumpTextSink::TSceneDumpTextSink(const TSceneDumpTextWriter &AWriter, size_t ABlockSize) : FWriter(&AWriter) {
  // A block size of 0 is raised to 1; MakeRoom enlarges the block when a longer piece arrives.
  FBlock.resize(std::max<size_t>(ABlockSize, 1));
  FData = FBlock.data();
  FCapacity = FBlock.size();
}

// Makes space for ACount more characters after FLength. It may move the buffer or empty it, so a
// pointer into the buffer taken before the call must not be used afterwards.
void TSceneDumpTextSink::MakeRoom(size_t ACount) {
  // FLength counts the characters written and FCapacity the size the string has been given. With
  // both at 100, a request for 10 characters resizes to 65636 (100 + 65536), while a request for
  // 200000 resizes to 200100.
  if (FTarget) {
    // Within the string's capacity this only extends the text; beyond it the string moves to a
    // larger buffer (at least twice the size) and takes the text written so far along.
    FTarget->resize(std::max(FLength + ACount, FCapacity + KSceneDumpTextStep));
    // A changed address means new memory, which has not had the large page advice yet. A string
    // that grew in place is not advised again.
    if (FTarget->data() != FData)
      SceneDumpAdviseLargePages(*FTarget);
    // Both fields must be read again after each resize. The usable room is size(), not capacity(),
    // because characters beyond the size of a string may not be written.
    FData = FTarget->data();
    FCapacity = FTarget->size();
    return;
  }
  // After the first failed write the writer is not called again. The emitters need not test for
  // this: they run on to the end, and Finish reports the failure.
  if (FLength > 0 && !FWriterFailed)
    FWriterFailed = !(*FWriter)(FData, FLength);
  // The block is emptied even after a failure, so the remaining text is dropped rather than piled
  // up in memory.
  FLength = 0;
  // A piece is written into one contiguous range and cannot be split over two blocks. A request
  // larger than the block therefore enlarges it, and the block keeps that size.
  if (ACount > FBlock.size())
    FBlock.resize(ACount);
  FData = FBlock.data();
  FCapacity = FBlock.size();
}

// Completes the output and must follow the last value. In string mode it returns true; in writer
// mode it returns false when any write failed, including an earlier one made by MakeRoom.
bool TSceneDumpTextSink::Finish() {
  if (FTarget) {
    // MakeRoom gave the string more characters than were written; without this cut they would
    // remain as zero characters behind the text.
    FTarget->resize(FLength);
    return true;
  }
  if (FLength > 0 && !FWriterFailed)
    FWriterFailed = !(*FWriter)(FData, FLength);
  // With the length back at 0, a second call does not write the same block again.
  FLength = 0;
  return !FWriterFailed;
}

// Writes a number with the same rounding as SceneDumpRound, so the text and the value form of a
// dump agree. The two must be changed together. Common values take an integer path; the others go
// through the conversion of the JSON library.
void TSceneDumpTextSink::Number(double AValue, int APlaces) {
  Separate();
  const int places = SceneDumpPlaces(APlaces);
  const double scale = KSceneDumpPow10[places];
  const double scaled = std::isfinite(AValue) ? std::nearbyint(AValue * scale) : 0.0;
  const double rounded = scaled / scale;
  // Covers zero, negative zero, NaN, infinity and values that round to zero, such as -0.001 with
  // two places. All of them are written without a sign.
  if (!std::isfinite(rounded) || rounded == 0.0) {
    Put("0.0", 3);
    return;
  }
  // The value writer prints a double as the text its shortest-digits conversion finds. For the
  // rounded values that text is the decimal n / 10^places itself (trailing zeros dropped), which
  // is written here directly; compared value by value with the conversion for every n up to the
  // bound of its place count (with 4 places the conversion gives a longer text from 65536.0553
  // on). Beyond the bounds the conversion itself runs.
  static constexpr double KBound[] = {0, 0, 1e9, 1e9, 6.5e8, 0, 0};
  // Enough for the longest text of either path, so the code below writes without further checks.
  char *p = Room(64);
  char *const start = p;
  // The bound applies to the scaled value: 6.5e8 with 4 places means numbers up to 65000. For 0,
  // 1, 5 and 6 places the bound is 0, and since zero has already been handled, these always take
  // the conversion.
  if (std::fabs(scaled) <= KBound[places]) {
    // Example: -12.5 with two places has n = -1250 and u = 1250. The whole part is 12, the
    // fraction is 50, and dropping its last zero gives "-12.5".
    const int64_t n = int64_t(scaled);
    // The sign is written separately because the whole part can be 0: for -0.25 the division gives
    // 0, which alone would lose the minus.
    const uint64_t u = n < 0 ? uint64_t(-n) : uint64_t(n);
    if (n < 0)
      *p++ = '-';
    p = std::to_chars(p, p + 24, u / KSceneDumpPow10Int[places]).ptr;
    *p++ = '.';
    uint64_t fraction = u % KSceneDumpPow10Int[places];
    // A whole number still gets one decimal, so 3 is written as "3.0" and reads back as a
    // floating-point number.
    if (fraction == 0) {
      *p++ = '0';
    } else {
      char digits[6];
      // Filling from the right keeps leading zeros: 3.05 with two places has the fraction 5, which
      // becomes the digits "05".
      for (int i = places - 1; i >= 0; --i) {
        digits[i] = char('0' + fraction % 10);
        fraction /= 10;
      }
      int length = places;
      // The loop needs no lower limit because the fraction is not 0 here, so at least one digit
      // differs from '0'.
      while (digits[length - 1] == '0')
        --length;
      std::memcpy(p, digits, size_t(length));
      p += length;
    }
  } else {
    // This function belongs to the library's internal namespace, so an update of the library can
    // change it. It requires a finite value, which the test above ensures, and adds no terminating
    // zero; the returned pointer marks the end.
    p = nlohmann::detail::to_chars(p, p + 64, rounded);
  }
  // The characters count as written only from here on; Room by itself does not advance the length.
  FLength += size_t(p - start);
}

// Writes a quoted JSON string that consists of ASCII characters only. Reading it back gives the
// same characters as SceneDumpText, with U+FFFD in place of each lone surrogate.
void TSceneDumpTextSink::Text(const QString &AText) {
  Separate();
  const qsizetype n = AText.size();
  // At most six characters per unit and the quotes.
  char *p = Room(size_t(n) * 6 + 2);
  char *const start = p;
  static constexpr char KHex[] = "0123456789ABCDEF";
  const auto escape = [&p](char16_t AUnit) {
    p[0] = '\\';
    p[1] = 'u';
    p[2] = KHex[(AUnit >> 12) & 0xF];
    p[3] = KHex[(AUnit >> 8) & 0xF];
    p[4] = KHex[(AUnit >> 4) & 0xF];
    p[5] = KHex[AUnit & 0xF];
    p += 6;
  };
  *p++ = '"';
  const char16_t *u = reinterpret_cast<const char16_t *>(AText.utf16());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = u[i];
    if (c >= 0x20 && c < 0x80) {
      // A quote or a backslash would end the string or start an escape, so each gets a backslash
      // in front.
      if (c == u'"' || c == u'\\')
        *p++ = '\\';
      *p++ = char(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      // JSON writes a character above U+FFFF as two escapes, one per surrogate, so the pair is
      // copied without computing the code point. The increment inside the second call consumes the
      // low half.
      escape(c);
      escape(u[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      escape(0xFFFD);
    } else {
      escape(c);
    }
  }
  *p++ = '"';
  FLength += size_t(p - start);
}

// Prints the colour as a number, highest byte first and padded to eight digits: 0xFF gives
// "#000000FF".
std::string AlphaColorToJsonHex(TAlphaColor AColor) {
  // One character for the sign, eight digits and the terminating zero that snprintf adds; the
  // returned string takes the first nine.
  char buffer[10];
  std::snprintf(buffer, sizeof buffer, "#%08X", unsigned(AColor));
  return std::string(buffer, 9);
}

// This and the following name functions define the words that appear in the dump, so changing a
// word changes the output format. They return string literals, which exist for the whole run, so
// the pointer may be kept. A value without a case gets the default word.
const char *PaintItemKindName(THtmlPaintItemKind AValue) {
  switch (AValue) {
  case THtmlPaintItemKind::mpiText: return "text";
  case THtmlPaintItemKind::mpiRule: return "rule";
  case THtmlPaintItemKind::mpiImage: return "image";
  case THtmlPaintItemKind::mpiTableRow: return "tableRow";
  case THtmlPaintItemKind::mpiTableGroup: return "tableGroup";
  case THtmlPaintItemKind::mpiContainer: return "container";
  default: return "unknown";
  }
}

const char *LayoutFragmentKindName(THtmlLayoutFragmentKind AValue) {
  switch (AValue) {
  case THtmlLayoutFragmentKind::mlfBlock: return "block";
  case THtmlLayoutFragmentKind::mlfTextToken: return "textToken";
  case THtmlLayoutFragmentKind::mlfImage: return "image";
  case THtmlLayoutFragmentKind::mlfTableRow: return "tableRow";
  case THtmlLayoutFragmentKind::mlfTableCell: return "tableCell";
  case THtmlLayoutFragmentKind::mlfContainer: return "container";
  default: return "unknown";
  }
}

const char *LayoutObjectKindName(THtmlLayoutObjectKind AValue) {
  switch (AValue) {
  case THtmlLayoutObjectKind::mloBlock: return "block";
  case THtmlLayoutObjectKind::mloImage: return "image";
  case THtmlLayoutObjectKind::mloTableRow: return "tableRow";
  case THtmlLayoutObjectKind::mloContainer: return "container";
  default: return "unknown";
  }
}

const char *PaintChunkKindName(THtmlPaintChunkKind AValue) {
  switch (AValue) {
  case THtmlPaintChunkKind::mpcNormalFlow: return "normalFlow";
  case THtmlPaintChunkKind::mpcFloat: return "float";
  case THtmlPaintChunkKind::mpcPositioned: return "positioned";
  case THtmlPaintChunkKind::mpcStackingContext: return "stackingContext";
  default: return "unknown";
  }
}

// These words are hyphenated, unlike the kind names above, which are written in camel case.
const char *StackingPhaseName(THtmlStackingContextPhase AValue) {
  switch (AValue) {
  case THtmlStackingContextPhase::mscpNegativeZ: return "negative-z";
  case THtmlStackingContextPhase::mscpInFlow: return "in-flow";
  case THtmlStackingContextPhase::mscpFloat: return "float";
  case THtmlStackingContextPhase::mscpPositionedAuto: return "positioned-auto";
  case THtmlStackingContextPhase::mscpPositiveZ: return "positive-z";
  default: return "unknown";
  }
}

// Here the default is an ordinary word: a value that has no case cannot be told from "auto" in the
// dump. The functions below work in the same way with "none", "auto", "repeat" or "fill".
const char *TextAlignName(THtmlTextAlign AValue) {
  switch (AValue) {
  case THtmlTextAlign::mtaLeft: return "left";
  case THtmlTextAlign::mtaCenter: return "center";
  case THtmlTextAlign::mtaRight: return "right";
  case THtmlTextAlign::mtaJustify: return "justify";
  default: return "auto";
  }
}

const char *FloatKindName(THtmlFloatKind AValue) {
  switch (AValue) {
  case THtmlFloatKind::mfLeft: return "left";
  case THtmlFloatKind::mfRight: return "right";
  default: return "none";
  }
}

const char *BackgroundSizeName(THtmlBackgroundSizeKind AValue) {
  switch (AValue) {
  case THtmlBackgroundSizeKind::mbsCover: return "cover";
  case THtmlBackgroundSizeKind::mbsContain: return "contain";
  default: return "auto";
  }
}

const char *BackgroundRepeatName(THtmlBackgroundRepeatKind AValue) {
  switch (AValue) {
  case THtmlBackgroundRepeatKind::mbrNoRepeat: return "no-repeat";
  case THtmlBackgroundRepeatKind::mbrRepeatX: return "repeat-x";
  case THtmlBackgroundRepeatKind::mbrRepeatY: return "repeat-y";
  default: return "repeat";
  }
}

// Serves both axes, so the horizontal and vertical words share one list. The object position of a
// paint item uses it as well.
const char *BackgroundPositionName(THtmlBackgroundPositionKind AValue) {
  switch (AValue) {
  case THtmlBackgroundPositionKind::mbpLeft: return "left";
  case THtmlBackgroundPositionKind::mbpCenter: return "center";
  case THtmlBackgroundPositionKind::mbpRight: return "right";
  case THtmlBackgroundPositionKind::mbpTop: return "top";
  case THtmlBackgroundPositionKind::mbpBottom: return "bottom";
  default: return "auto";
  }
}

const char *ObjectFitName(THtmlObjectFitKind AValue) {
  switch (AValue) {
  case THtmlObjectFitKind::mofContain: return "contain";
  case THtmlObjectFitKind::mofCover: return "cover";
  case THtmlObjectFitKind::mofNone: return "none";
  case THtmlObjectFitKind::mofScaleDown: return "scale-down";
  default: return "fill";
  }
}

const char *SectionKindName(THtmlLayoutSectionKind AValue) {
  switch (AValue) {
  case THtmlLayoutSectionKind::mlsHero: return "hero";
  case THtmlLayoutSectionKind::mlsCta: return "cta";
  case THtmlLayoutSectionKind::mlsFooter: return "footer";
  case THtmlLayoutSectionKind::mlsSpeaker: return "speaker";
  case THtmlLayoutSectionKind::mlsCard: return "card";
  default: return "none";
  }
}

const char *TextDirectionName(THtmlTextDirectionKind AValue) {
  switch (AValue) {
  case THtmlTextDirectionKind::mtdLtr: return "ltr";
  case THtmlTextDirectionKind::mtdRtl: return "rtl";
  default: return "auto";
  }
}

// The lambda takes its sink as auto, so the emitter it calls is compiled for the sink type that
// SceneDumpBuild passes in. The other ToJson functions follow the same pattern and hold no format
// rules of their own.
TJson RectFToJson(const TRectF &ARect) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitRect(AOut, ARect); });
}

TJson TransformMatrixToJson(const TMatrix &AMatrix) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitMatrix(AOut, AMatrix); });
}

TJson SingleArrayToJson(const QList<float> &AValues) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitSingles(AOut, AValues); });
}

TJson IntegerArrayToJson(const QList<int32_t> &AValues) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitIntegers(AOut, AValues); });
}

TJson RectFArrayToJson(const QList<TRectF> &ARects) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitRects(AOut, ARects); });
}

TJson FontStylesToJson(uint8_t AStyles) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitFontStyles(AOut, AStyles); });
}

TJson TextBreakTokenToJson(const THtmlTextLayoutBreakToken &AToken) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitBreakToken(AOut, AToken); });
}

// --- text and table values -------------------------------------------------------------------

namespace {

// Only images and form controls are named; every other run kind is reported as "text".
const char *SceneDumpTokenKindName(THtmlLayoutRunKind AKind) {
  switch (AKind) {
  case THtmlLayoutRunKind::mlrImage: return "image";
  case THtmlLayoutRunKind::mlrFormControl: return "formControl";
  default: return "text";
  }
}

// The tokens as merged: the list itself when no two neighbours merge (then the merge would copy
// it unchanged), otherwise the merge in AStorage.
const THtmlTextLayoutTokens &SceneDumpMergedTokens(const THtmlTextLayoutTokens &ATokens, THtmlTextLayoutTokens &AStorage) {
  // Compares each token with the one before it. Lists with no or one token skip the loop and are
  // returned as they are.
  for (qsizetype i = 1; i < ATokens.size(); ++i) {
    if (CanMergeTextTokens(ATokens[i - 1], ATokens[i])) {
      // One mergeable pair is enough to stop the search, as the merge is given the whole list. The
      // result refers to AStorage here and to ATokens otherwise, so both must live as long as the
      // returned reference is used.
      MergeAdjacentTextTokens(ATokens, AStorage);
      return AStorage;
    }
  }
  return ATokens;
}

// Merged tokens: all of them, or the first and the last KSceneDumpTokenHalf of more than
// KSceneDumpTokenLimit.
template <typename S> void SceneDumpEmitMergedTokens(S &AOut, const THtmlTextLayoutTokens &AMerged) {
  const qsizetype count = AMerged.size();
  // A list of exactly the limit is still written in full.
  const bool truncated = count > KSceneDumpTokenLimit;
  AOut.BeginArray();
  for (qsizetype i = 0; i < count; ++i) {
    // Jumps over the middle part. With 10 tokens and a half of 2, for example, the indexes would
    // be 0, 1, 8 and 9. The limit must be at least twice the half; with fewer tokens than that the
    // jump would go backwards and the loop would not end.
    if (truncated && i == KSceneDumpTokenHalf)
      i = count - KSceneDumpTokenHalf;
    SceneDumpEmitTextToken(AOut, AMerged[i]);
  }
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitTableRows(S &AOut, const THtmlPaintTableRows &ARows) {
  AOut.BeginArray();
  for (const THtmlPaintTableRow &row : ARows) {
    AOut.BeginObject();
    AOut.Key("backgroundColor"); SceneDumpEmitColour(AOut, row.BackgroundColor);
    AOut.Key("backgroundImageKey"); AOut.Text(row.BackgroundImageKey);
    AOut.Key("borderColor"); SceneDumpEmitColour(AOut, row.BorderColor);
    AOut.Key("borderWidth"); AOut.Number(row.BorderWidth, KSceneDumpLengthPlaces);
    AOut.Key("borderRadius"); AOut.Number(row.BorderRadius, KSceneDumpLengthPlaces);
    AOut.Key("hasShadow"); AOut.Bool(row.HasShadow);
    AOut.Key("zIndex"); AOut.Int(row.ZIndex);
    // Fixed words from the name functions go through Ascii, while strings from the document go
    // through Text, which escapes them.
    AOut.Key("sectionKind"); AOut.Ascii(SectionKindName(row.SectionKind));
    AOut.Key("tableIsPresentation"); AOut.Bool(row.TableIsPresentation);
    AOut.Key("backgroundSize"); AOut.Ascii(BackgroundSizeName(row.BackgroundSize));
    AOut.Key("backgroundRepeat"); AOut.Ascii(BackgroundRepeatName(row.BackgroundRepeat));
    AOut.Key("backgroundPositionX"); AOut.Ascii(BackgroundPositionName(row.BackgroundPositionX));
    AOut.Key("backgroundPositionY"); AOut.Ascii(BackgroundPositionName(row.BackgroundPositionY));
    AOut.EndObject();
  }
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitCellMeta(S &AOut, const THtmlPaintTableCellMeta &AMeta) {
  AOut.BeginObject();
  AOut.Key("rowIndex"); AOut.Int(AMeta.RowIndex);
  AOut.Key("lastRowIndex"); AOut.Int(AMeta.LastRowIndex);
  AOut.Key("columnIndex"); AOut.Int(AMeta.ColumnIndex);
  AOut.Key("cellIndex"); AOut.Int(AMeta.CellIndex);
  AOut.Key("colSpan"); AOut.Int(AMeta.ColSpan);
  AOut.Key("rowSpan"); AOut.Int(AMeta.RowSpan);
  AOut.Key("rect"); SceneDumpEmitRect(AOut, AMeta.Rect);
  AOut.Key("textSnippet"); AOut.Text(AMeta.TextSnippet);
  AOut.Key("nestedHtmlLength"); AOut.Int(AMeta.NestedHtmlLength);
  AOut.Key("imageUrl"); AOut.Text(AMeta.ImageUrl);
  AOut.Key("isSpanContinuation"); AOut.Bool(AMeta.IsSpanContinuation);
  AOut.Key("hasClippedText"); AOut.Bool(AMeta.HasClippedText);
  AOut.Key("contentResumeSignature"); AOut.Text(AMeta.ContentResumeSignature);
  // The flag is written in every case and the token only when it is set, so a reader should test
  // the flag before looking for the key.
  AOut.Key("hasTextBreakToken"); AOut.Bool(AMeta.HasTextBreakToken);
  if (AMeta.HasTextBreakToken) {
    AOut.Key("textBreakToken");
    SceneDumpEmitBreakToken(AOut, AMeta.TextBreakToken);
  }
  AOut.EndObject();
}

template <typename S> void SceneDumpEmitCellMetas(S &AOut, const THtmlPaintTableCellMetas &AMetas) {
  AOut.BeginArray();
  // Cells keep their list order; the row and column of each come from its own indexes, not from
  // its position in this array.
  for (const THtmlPaintTableCellMeta &meta : AMetas)
    SceneDumpEmitCellMeta(AOut, meta);
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitRowSpanAdjustment(S &AOut, const THtmlPaintTableRowSpanAdjustment &AAdjustment) {
  AOut.BeginObject();
  AOut.Key("startRow"); AOut.Int(AAdjustment.StartRow);
  AOut.Key("spanRows"); AOut.Int(AAdjustment.SpanRows);
  AOut.Key("desiredHeight"); AOut.Number(AAdjustment.DesiredHeight, KSceneDumpLengthPlaces);
  AOut.Key("currentSpanHeight"); AOut.Number(AAdjustment.CurrentSpanHeight, KSceneDumpLengthPlaces);
  AOut.Key("addedHeight"); AOut.Number(AAdjustment.AddedHeight, KSceneDumpLengthPlaces);
  AOut.Key("distributionMode"); AOut.Text(AAdjustment.DistributionMode);
  AOut.EndObject();
}

template <typename S> void SceneDumpEmitRowSpanAdjustments(S &AOut, const THtmlPaintTableRowSpanAdjustments &AList) {
  AOut.BeginArray();
  for (const auto &adjustment : AList)
    SceneDumpEmitRowSpanAdjustment(AOut, adjustment);
  AOut.EndArray();
}

// Writes the widths a table's layout worked with, in the length precision, followed by the row
// heights and the adjustments for row spans.
template <typename S> void SceneDumpEmitSolverTrace(S &AOut, const THtmlPaintTableSolverTrace &ATrace) {
  AOut.BeginObject();
  AOut.Key("tableKey"); AOut.Text(ATrace.TableKey);
  AOut.Key("widthSource"); AOut.Text(ATrace.WidthSource);
  AOut.Key("availableWidth"); AOut.Number(ATrace.AvailableWidth, KSceneDumpLengthPlaces);
  AOut.Key("effectiveBlockWidth"); AOut.Number(ATrace.EffectiveBlockWidth, KSceneDumpLengthPlaces);
  AOut.Key("tableAvailableWidth"); AOut.Number(ATrace.TableAvailableWidth, KSceneDumpLengthPlaces);
  AOut.Key("preferredWidth"); AOut.Number(ATrace.PreferredWidth, KSceneDumpLengthPlaces);
  AOut.Key("gridMinWidth"); AOut.Number(ATrace.GridMinWidth, KSceneDumpLengthPlaces);
  AOut.Key("intrinsicPreferredWidth"); AOut.Number(ATrace.IntrinsicPreferredWidth, KSceneDumpLengthPlaces);
  AOut.Key("softPreferredWidth"); AOut.Number(ATrace.SoftPreferredWidth, KSceneDumpLengthPlaces);
  AOut.Key("contentPreferredWidth"); AOut.Number(ATrace.ContentPreferredWidth, KSceneDumpLengthPlaces);
  AOut.Key("usedWidth"); AOut.Number(ATrace.UsedWidth, KSceneDumpLengthPlaces);
  AOut.Key("usedMeasuredHeights"); AOut.Bool(ATrace.UsedMeasuredHeights);
  AOut.Key("rowHeights"); SceneDumpEmitSingles(AOut, ATrace.RowHeights);
  AOut.Key("rowSpanAdjustments"); SceneDumpEmitRowSpanAdjustments(AOut, ATrace.RowSpanAdjustments);
  AOut.EndObject();
}

} // namespace

// Writes one token with a fixed set of keys: no key depends on the token's kind, so a text token
// carries the image and form control keys too.
template <typename S> void SceneDumpEmitTextToken(S &AOut, const THtmlTextLayoutToken &AToken) {
  constexpr int L = KSceneDumpLengthPlaces;
  AOut.BeginObject();
  AOut.Key("kind"); AOut.Ascii(SceneDumpTokenKindName(AToken.Kind));
  AOut.Key("rect"); SceneDumpEmitRect(AOut, AToken.Rect);
  AOut.Key("text"); AOut.Text(AToken.Text);
  AOut.Key("sourceParagraphIndex"); AOut.Int(AToken.SourceParagraphIndex);
  AOut.Key("sourceFragmentIndex"); AOut.Int(AToken.SourceFragmentIndex);
  AOut.Key("sourceNodeId"); AOut.UInt(AToken.SourceNodeId);
  AOut.Key("sourceTextOffset"); AOut.Int(AToken.SourceTextOffset);
  AOut.Key("sourceTextLength"); AOut.Int(AToken.SourceTextLength);
  AOut.Key("structuralBreak"); AOut.Bool(AToken.IsStructuralBreak);
  AOut.Key("tabStop"); AOut.Bool(AToken.IsTabStop);
  AOut.Key("tabIntervalPx"); AOut.Number(AToken.Style().TabIntervalPx, L);
  AOut.Key("tabPositionPx"); AOut.Number(AToken.Style().TabPositionPx, L);
  // The tab, direction and bidi enums are passed on by their integer value, not through a name
  // function. Renumbering one of these enums therefore changes the dump.
  AOut.Key("tabAlignment"); SceneDumpEmitOrdinalText(AOut, int(AToken.Style().TabAlignment));
  AOut.Key("tabLeader"); SceneDumpEmitOrdinalText(AOut, int(AToken.Style().TabLeader));
  AOut.Key("fontSize"); AOut.Number(AToken.Style().FontSize, L);
  AOut.Key("fontFamily"); AOut.Text(AToken.Style().FontFamily);
  AOut.Key("fontColor"); SceneDumpEmitColour(AOut, AToken.Style().FontColor);
  AOut.Key("backgroundColor"); SceneDumpEmitColour(AOut, AToken.Style().BackgroundColor);
  AOut.Key("fontStyles"); SceneDumpEmitFontStyles(AOut, AToken.Style().FontStyles);
  AOut.Key("strikeThrough"); AOut.Bool(AToken.Style().StrikeThrough);
  AOut.Key("lineHeight"); AOut.Number(AToken.Style().LineHeight, L);
  AOut.Key("letterSpacing"); AOut.Number(AToken.Style().LetterSpacing, L);
  AOut.Key("textDirection"); SceneDumpEmitOrdinalText(AOut, int(AToken.TextDirection));
  AOut.Key("unicodeBidi"); SceneDumpEmitOrdinalText(AOut, int(AToken.UnicodeBidiKind));
  AOut.Key("bidiLevel"); AOut.Int(AToken.BidiLevel);
  AOut.Key("embeddingLevelHint"); AOut.Int(AToken.EmbeddingLevelHint);
  AOut.Key("bidiContextDepth"); AOut.Int(AToken.BidiContextDepth);
  AOut.Key("preserveWhitespace"); AOut.Bool(AToken.PreserveWhitespace);
  AOut.Key("collapsibleWhitespace"); AOut.Bool(AToken.IsCollapsibleWhitespace);
  AOut.Key("clusterCount"); AOut.Int(AToken.ClusterCount);
  AOut.Key("complexClusters"); AOut.Bool(AToken.HasComplexClusters);
  AOut.Key("hasBidiControls"); AOut.Bool(AToken.HasBidiControls);
  AOut.Key("primaryScript"); AOut.Text(AToken.Style().PrimaryScript);
  AOut.Key("shapingFontFamily"); AOut.Text(AToken.Style().ShapingFontFamily);
  AOut.Key("shapingRunCount"); AOut.Int(AToken.Style().ShapingRunCount);
  AOut.Key("shapingRunSignature"); AOut.Text(AToken.ShapingRunSignature);
  AOut.Key("needsComplexShaping"); AOut.Bool(AToken.Style().NeedsComplexShaping);
  AOut.Key("baselineOffset"); AOut.Number(AToken.BaselineOffset, L);
  AOut.Key("linkHref"); AOut.Text(AToken.Style().LinkHref);
  AOut.Key("imageKey"); AOut.Text(AToken.Embed().ImageKey);
  AOut.Key("imageAlt"); AOut.Text(AToken.Embed().ImageAlt);
  AOut.Key("imageBorderRadius"); AOut.Number(AToken.Embed().ImageBorderRadius, L);
  AOut.Key("formControlKey"); AOut.Text(AToken.Embed().FormControlKey);
  // Also the integer value of the enum, but written as a JSON number.
  AOut.Key("formControlKind"); AOut.Int(int(AToken.Embed().FormControlKind));
  AOut.Key("formControlMarginLeft"); AOut.Number(AToken.Embed().FormControlMarginLeft, L);
  AOut.Key("formControlMarginTop"); AOut.Number(AToken.Embed().FormControlMarginTop, L);
  AOut.Key("formControlMarginRight"); AOut.Number(AToken.Embed().FormControlMarginRight, L);
  AOut.Key("formControlMarginBottom"); AOut.Number(AToken.Embed().FormControlMarginBottom, L);
  AOut.EndObject();
}

// Writes one paint item with all its lists. AIndex is written as the caller gives it and is not
// compared with anything in the item. Three parts appear only under a condition or are added by
// another emitter: the break token, the clip rectangle, and the transform and filter.
template <typename S> void SceneDumpEmitPaintItem(S &AOut, int32_t AIndex, const THtmlPaintItem &AItem) {
  constexpr int L = KSceneDumpLengthPlaces;
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("kind"); AOut.Ascii(PaintItemKindName(AItem.Kind));
  AOut.Key("paintOrder"); AOut.Int(AItem.PaintOrder);
  AOut.Key("sourceBlockIndex"); AOut.Int(AItem.SourceBlockIndex);
  AOut.Key("sourceBlockCount"); AOut.Int(AItem.SourceBlockCount);
  AOut.Key("rect"); SceneDumpEmitRect(AOut, AItem.Rect);
  AOut.Key("text"); AOut.Text(AItem.Text);
  AOut.Key("nestedHtmlLength"); AOut.Int(AItem.NestedHtml.size());
  // Only the size of Cells is dumped. The tableCells key further down comes from TableCells, a
  // different list, so the two counts need not agree.
  AOut.Key("cellCount"); AOut.Int(AItem.Cells.size());
  // This is the size of the list written under tableRows at the end of the object.
  AOut.Key("rowCount"); AOut.Int(AItem.TableRows.size());
  AOut.Key("fillColor"); SceneDumpEmitColour(AOut, AItem.FillColor);
  AOut.Key("strokeColor"); SceneDumpEmitColour(AOut, AItem.StrokeColor);
  AOut.Key("strokeThickness"); AOut.Number(AItem.StrokeThickness, L);
  AOut.Key("fontSize"); AOut.Number(AItem.FontSize, L);
  AOut.Key("fontFamily"); AOut.Text(AItem.FontFamily);
  AOut.Key("fontColor"); SceneDumpEmitColour(AOut, AItem.FontColor);
  AOut.Key("fontStyles"); SceneDumpEmitFontStyles(AOut, AItem.FontStyles);
  AOut.Key("strikeThrough"); AOut.Bool(AItem.StrikeThrough);
  AOut.Key("paddingLeft"); AOut.Number(AItem.PaddingLeft, L);
  AOut.Key("paddingTop"); AOut.Number(AItem.PaddingTop, L);
  AOut.Key("paddingRight"); AOut.Number(AItem.PaddingRight, L);
  AOut.Key("paddingBottom"); AOut.Number(AItem.PaddingBottom, L);
  AOut.Key("textAlign"); AOut.Ascii(TextAlignName(AItem.TextAlign));
  AOut.Key("url"); AOut.Text(AItem.Url);
  AOut.Key("sourceNodeId"); AOut.UInt(AItem.SourceNodeId);
  AOut.Key("formControlKind"); AOut.Int(int(AItem.FormControlKind));
  AOut.Key("formControlKey"); AOut.Text(AItem.FormControlKey);
  AOut.Key("imageKey"); AOut.Text(AItem.ImageKey);
  AOut.Key("imageWidthHint"); AOut.Number(AItem.ImageWidthHint, L);
  AOut.Key("imageHeightHint"); AOut.Number(AItem.ImageHeightHint, L);
  AOut.Key("imageAlt"); AOut.Text(AItem.ImageAlt);
  AOut.Key("imageCaption"); AOut.Text(AItem.ImageCaption);
  AOut.Key("objectFit"); AOut.Ascii(ObjectFitName(AItem.ObjectFit));
  AOut.Key("objectPositionX"); AOut.Ascii(BackgroundPositionName(AItem.ObjectPositionX));
  AOut.Key("objectPositionY"); AOut.Ascii(BackgroundPositionName(AItem.ObjectPositionY));
  AOut.Key("cornerRadius"); AOut.Number(AItem.CornerRadius, L);
  AOut.Key("hasShadow"); AOut.Bool(AItem.HasShadow);
  AOut.Key("textIndent"); AOut.Number(AItem.TextIndent, L);
  AOut.Key("overflowHidden"); AOut.Bool(AItem.OverflowHidden);
  AOut.Key("visibilityHidden"); AOut.Bool(AItem.VisibilityHidden);
  AOut.Key("hasTextBreakToken"); AOut.Bool(AItem.HasTextBreakToken);
  if (AItem.HasTextBreakToken) {
    AOut.Key("textBreakToken");
    SceneDumpEmitBreakToken(AOut, AItem.TextBreakToken);
  }
  // Opacity is a ratio and has its own number of decimal places, separate from that of the
  // lengths.
  AOut.Key("opacity"); AOut.Number(AItem.Opacity, KSceneDumpRatioPlaces);
  AOut.Key("hasLocalClipRect"); AOut.Bool(AItem.HasLocalClipRect);
  if (AItem.HasLocalClipRect) {
    AOut.Key("localClipRect");
    SceneDumpEmitRect(AOut, AItem.LocalClipRect);
  }
  // Called without a key before it, because it adds its own keys to the object that is still open.
  SceneDumpEmitTransformAndFilter(AOut, AItem);
  AOut.Key("backgroundImageKey"); AOut.Text(AItem.BackgroundImageKey);
  AOut.Key("backgroundSize"); AOut.Ascii(BackgroundSizeName(AItem.BackgroundSize));
  AOut.Key("backgroundRepeat"); AOut.Ascii(BackgroundRepeatName(AItem.BackgroundRepeat));
  AOut.Key("backgroundPositionX"); AOut.Ascii(BackgroundPositionName(AItem.BackgroundPositionX));
  AOut.Key("backgroundPositionY"); AOut.Ascii(BackgroundPositionName(AItem.BackgroundPositionY));
  AOut.Key("floatKind"); AOut.Ascii(FloatKindName(AItem.FloatKind));
  AOut.Key("zIndex"); AOut.Int(AItem.ZIndex);
  // The count and the flag come before the list and are those of the merged tokens.
  THtmlTextLayoutTokens storage;
  // The reference may point into storage, which therefore has to stay in scope until the tokens
  // are written.
  const THtmlTextLayoutTokens &merged = SceneDumpMergedTokens(AItem.TextTokens, storage);
  AOut.Key("textTokenCount"); AOut.Int(merged.size());
  // This has to be the same comparison as in SceneDumpEmitMergedTokens, otherwise the flag and the
  // list would disagree. When it is true, textTokenCount is larger than the number of entries in
  // textTokens.
  AOut.Key("textTokensTruncated"); AOut.Bool(merged.size() > KSceneDumpTokenLimit);
  AOut.Key("textTokens"); SceneDumpEmitMergedTokens(AOut, merged);
  AOut.Key("cellRects"); SceneDumpEmitRects(AOut, AItem.CellRects);
  AOut.Key("tableRowRects"); SceneDumpEmitRects(AOut, AItem.TableRowRects);
  AOut.Key("tableColumnWidths"); SceneDumpEmitSingles(AOut, AItem.TableColumnWidths);
  AOut.Key("tableCellSpacing"); AOut.Number(AItem.TableCellSpacing, L);
  AOut.Key("tableBorderCollapse"); AOut.Bool(AItem.TableBorderCollapse);
  AOut.Key("tableKey"); AOut.Text(AItem.TableKey);
  AOut.Key("tableCells"); SceneDumpEmitCellMetas(AOut, AItem.TableCells);
  AOut.Key("tableSolverTrace"); SceneDumpEmitSolverTrace(AOut, AItem.TableSolverTrace);
  AOut.Key("tableRows"); SceneDumpEmitTableRows(AOut, AItem.TableRows);
  AOut.EndObject();
}

// The bodies of these two templates stand in this source file, so code elsewhere can link only to
// the versions created here. Another sink type would need its own pair of lines, placed after the
// definitions.
template void SceneDumpEmitTextToken(TSceneDumpValueSink &, const THtmlTextLayoutToken &);
template void SceneDumpEmitTextToken(TSceneDumpTextSink &, const THtmlTextLayoutToken &);
template void SceneDumpEmitPaintItem(TSceneDumpValueSink &, int32_t, const THtmlPaintItem &);
template void SceneDumpEmitPaintItem(TSceneDumpTextSink &, int32_t, const THtmlPaintItem &);

TJson TextTokenToJson(const THtmlTextLayoutToken &AToken) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitTextToken(AOut, AToken); });
}

// Returns the token array and reports the count and the truncation through the two references, for
// callers that store them next to the array. Both describe the merged list before the middle is
// left out.
TJson TextTokensToJson(const THtmlTextLayoutTokens &ATokens, int32_t &ACount, bool &ATruncated) {
  THtmlTextLayoutTokens storage;
  const THtmlTextLayoutTokens &merged = SceneDumpMergedTokens(ATokens, storage);
  ACount = int32_t(merged.size());
  ATruncated = merged.size() > KSceneDumpTokenLimit;
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitMergedTokens(AOut, merged); });
}

TJson PaintTableRowsToJson(const THtmlPaintTableRows &ARows) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitTableRows(AOut, ARows); });
}

TJson TableCellMetaToJson(const THtmlPaintTableCellMeta &AMeta) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitCellMeta(AOut, AMeta); });
}

TJson TableCellMetasToJson(const THtmlPaintTableCellMetas &AMetas) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitCellMetas(AOut, AMetas); });
}

TJson RowSpanAdjustmentToJson(const THtmlPaintTableRowSpanAdjustment &AAdjustment) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitRowSpanAdjustment(AOut, AAdjustment); });
}

TJson RowSpanAdjustmentsToJson(const THtmlPaintTableRowSpanAdjustments &AAdjustments) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitRowSpanAdjustments(AOut, AAdjustments); });
}

TJson TableSolverTraceToJson(const THtmlPaintTableSolverTrace &ATrace) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitSolverTrace(AOut, ATrace); });
}

// The result is one object for one item; the caller supplies the index and places the object in
// its list.
TJson PaintItemToJson(int32_t AIndex, const THtmlPaintItem &AItem) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitPaintItem(AOut, AIndex, AItem); });
}

} // namespace kivHtml
