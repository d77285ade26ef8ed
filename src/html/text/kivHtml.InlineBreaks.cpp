#include "html/text/kivHtml.InlineBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace kivHtml {

namespace {

// The classes the pair rules tell apart; every other class counts as AL or allows a break.
enum TBreakClass {
  bcNone, // the start of the text
  bcAL, bcID, bcNU, bcSP, bcOP, bcCL, bcCP, bcEX, bcIS, bcSY, bcNS, bcBA, bcHY, bcBB, bcB2, bcQU, bcGL, bcWJ,
  bcZW, bcZWJ, bcCM, bcIN, bcPR, bcPO, bcCB, bcSA, bcHard, bcOther
};

TBreakClass BreakClassOf(char32_t ACp)
{
  switch (ULineBreak(u_getIntPropertyValue(UChar32(ACp), UCHAR_LINE_BREAK))) {
  case U_LB_ALPHABETIC: case U_LB_AMBIGUOUS: case U_LB_SURROGATE: case U_LB_UNKNOWN: case U_LB_HEBREW_LETTER:
    return bcAL;
  case U_LB_IDEOGRAPHIC: case U_LB_H2: case U_LB_H3: case U_LB_JL: case U_LB_JV: case U_LB_JT: case U_LB_E_BASE:
  case U_LB_E_MODIFIER:
    return bcID;
  case U_LB_NUMERIC: return bcNU;
  case U_LB_SPACE: return bcSP;
  case U_LB_OPEN_PUNCTUATION: return bcOP;
  case U_LB_CLOSE_PUNCTUATION: return bcCL;
  case U_LB_CLOSE_PARENTHESIS: return bcCP;
  case U_LB_EXCLAMATION: return bcEX;
  case U_LB_INFIX_NUMERIC: return bcIS;
  case U_LB_BREAK_SYMBOLS: return bcSY;
  // Small kana and the prolonged sound mark stay with the text before them (strict Japanese).
  case U_LB_NONSTARTER: case U_LB_CONDITIONAL_JAPANESE_STARTER: return bcNS;
  case U_LB_BREAK_AFTER: return bcBA;
  case U_LB_HYPHEN: return bcHY;
  case U_LB_BREAK_BEFORE: return bcBB;
  case U_LB_BREAK_BOTH: return bcB2;
  case U_LB_QUOTATION: return bcQU;
  case U_LB_GLUE: return bcGL;
  case U_LB_WORD_JOINER: return bcWJ;
  case U_LB_ZWSPACE: return bcZW;
  case U_LB_ZWJ: return bcZWJ;
  case U_LB_COMBINING_MARK: return bcCM;
  case U_LB_INSEPARABLE: return bcIN;
  case U_LB_PREFIX_NUMERIC: return bcPR;
  case U_LB_POSTFIX_NUMERIC: return bcPO;
  case U_LB_CONTINGENT_BREAK: return bcCB;
  case U_LB_COMPLEX_CONTEXT: {
    const int8_t gc = u_charType(UChar32(ACp));
    return gc == U_NON_SPACING_MARK || gc == U_COMBINING_SPACING_MARK ? bcCM : bcSA;
  }
  case U_LB_MANDATORY_BREAK: case U_LB_CARRIAGE_RETURN: case U_LB_LINE_FEED: case U_LB_NEXT_LINE: return bcHard;
  default: return bcOther;
  }
}

bool BreakIsWide(char32_t ACp)
{
  const int ea = u_getIntPropertyValue(UChar32(ACp), UCHAR_EAST_ASIAN_WIDTH);
  return ea == U_EA_FULLWIDTH || ea == U_EA_WIDE || ea == U_EA_HALFWIDTH;
}

// The code point that ends at AEnd (exclusive); AEnd moves to its start.
char32_t BreakCodePointBefore(QStringView AText, qsizetype &AEnd)
{
  const char16_t low = AText[AEnd - 1].unicode();
  --AEnd;
  if (QChar::isLowSurrogate(low) && AEnd > 0 && QChar::isHighSurrogate(AText[AEnd - 1].unicode())) {
    --AEnd;
    return QChar::surrogateToUcs4(AText[AEnd].unicode(), low);
  }
  return low;
}

char32_t BreakCodePointAt(QStringView AText, qsizetype AIndex, qsizetype &ALength)
{
  const char16_t c = AText[AIndex].unicode();
  ALength = 1;
  if (QChar::isHighSurrogate(c) && AIndex + 1 < AText.size() && QChar::isLowSurrogate(AText[AIndex + 1].unicode())) {
    ALength = 2;
    return QChar::surrogateToUcs4(c, AText[AIndex + 1].unicode());
  }
  return c;
}

bool BreakIsNumberPart(TBreakClass C) { return C == bcNU || C == bcSY || C == bcIS; }

} // namespace

bool LineBreakAllowedBetween(QStringView ABefore, QStringView AAfter)
{
  if (AAfter.isEmpty())
    return true;
  qsizetype afterLength = 1;
  const char32_t afterCp = BreakCodePointAt(AAfter, 0, afterLength);
  TBreakClass a = BreakClassOf(afterCp);

  // The text before: white space at its end, then the class of its last character, marks and
  // joiners taking the class of the character they follow.
  qsizetype end = ABefore.size();
  bool spaces = false;
  char32_t rawCp = 0;
  TBreakClass raw = bcNone;
  while (end > 0) {
    qsizetype at = end;
    const char32_t cp = BreakCodePointBefore(ABefore, at);
    const TBreakClass c = BreakClassOf(cp);
    if (c != bcSP) {
      rawCp = cp;
      raw = c;
      break;
    }
    spaces = true;
    end = at;
  }
  TBreakClass b = raw;
  char32_t baseCp = rawCp;
  qsizetype baseStart = end; // start of the base character (for the number context)
  if (raw == bcCM || raw == bcZWJ) {
    qsizetype at = end;
    b = bcAL; // a mark after white space or at the start counts as a letter
    baseCp = 0;
    while (at > 0) {
      qsizetype prev = at;
      const char32_t cp = BreakCodePointBefore(ABefore, prev);
      const TBreakClass c = BreakClassOf(cp);
      if (c == bcCM || c == bcZWJ) {
        at = prev;
        continue;
      }
      if (c != bcSP && c != bcZW && c != bcHard) {
        b = c;
        baseCp = cp;
        baseStart = prev;
      }
      break;
    }
  } else if (end > 0) {
    qsizetype at = end;
    BreakCodePointBefore(ABefore, at);
    baseStart = at;
  }

  // No break at the start of the text, nor before white space or a zero-width space.
  if (b == bcNone && !spaces)
    return false;
  if (a == bcSP || a == bcZW)
    return false;
  if (raw == bcZW)
    return true;
  if (raw == bcZWJ && !spaces)
    return false;
  if (a == bcCM || a == bcZWJ) {
    if (!spaces && b != bcNone && raw != bcHard)
      return false;
    a = bcAL;
  }
  if (a == bcWJ || (!spaces && b == bcWJ))
    return false;
  if (!spaces && b == bcGL)
    return false;
  if (a == bcGL && !spaces && b != bcBA && b != bcHY && b != bcNone)
    return false;
  if (a == bcCL || a == bcCP || a == bcEX || a == bcIS || a == bcSY)
    return false;
  if (b == bcOP)
    return false;
  if (b == bcQU && a == bcOP)
    return false;
  if ((b == bcCL || b == bcCP) && a == bcNS)
    return false;
  if (b == bcB2 && a == bcB2)
    return false;
  if (spaces || b == bcNone)
    return true;
  if (a == bcQU || b == bcQU)
    return false;
  if (a == bcCB || b == bcCB)
    return true;
  if (a == bcBA || a == bcHY || a == bcNS || b == bcBB)
    return false;
  if (a == bcIN)
    return false;
  // Words of a dictionary script were cut where their dictionary allows; elsewhere they join
  // like letters.
  if (b == bcSA && a == bcSA)
    return true;
  if (b == bcSA)
    b = bcAL;
  if (a == bcSA)
    a = bcAL;
  if ((b == bcAL && a == bcNU) || (b == bcNU && a == bcAL))
    return false;
  if ((b == bcPR && a == bcID) || (b == bcID && a == bcPO))
    return false;
  if (((b == bcPR || b == bcPO) && a == bcAL) || (b == bcAL && (a == bcPR || a == bcPO)))
    return false;
  // Numbers: prefix, opening or hyphen, digits with their separators, closing, postfix.
  auto nextIsNumber = [&] {
    if (afterLength >= AAfter.size())
      return false;
    qsizetype l = 1;
    return BreakClassOf(BreakCodePointAt(AAfter, afterLength, l)) == bcNU;
  };
  if ((b == bcPR || b == bcPO) && (a == bcNU || ((a == bcOP || a == bcHY) && nextIsNumber())))
    return false;
  if ((b == bcOP || b == bcHY) && a == bcNU)
    return false;
  // Whether the text before ends in a number (digits followed by separators), optionally closed
  // by a closing mark or bracket.
  auto numberBefore = [&](bool AAllowClosing) {
    qsizetype at = baseStart;
    TBreakClass c = b;
    if (AAllowClosing && (c == bcCL || c == bcCP)) {
      if (at == 0)
        return false;
      c = BreakClassOf(BreakCodePointBefore(ABefore, at));
    }
    while (BreakIsNumberPart(c)) {
      if (c == bcNU)
        return true;
      if (at == 0)
        return false;
      c = BreakClassOf(BreakCodePointBefore(ABefore, at));
    }
    return false;
  };
  if ((a == bcNU || a == bcSY || a == bcIS || a == bcCL || a == bcCP) && BreakIsNumberPart(b) && numberBefore(false))
    return false;
  if ((a == bcPO || a == bcPR) && numberBefore(true))
    return false;
  if (b == bcAL && a == bcAL)
    return false;
  if (b == bcIS && a == bcAL)
    return false;
  if ((b == bcAL || b == bcNU) && a == bcOP && !BreakIsWide(afterCp))
    return false;
  if (b == bcCP && !BreakIsWide(baseCp) && (a == bcAL || a == bcNU))
    return false;
  return true;
}

bool IsComplexContextCodePoint(char32_t ACodePoint) { return BreakClassOf(ACodePoint) == bcSA; }

int ComplexContextWordEnd(const QString &AText, int AStart, int AEnd)
{
  AEnd = std::min<int>(AEnd, int(AText.size()));
  if (AStart < 0 || AStart >= AEnd)
    return AEnd;
  // The dictionary reads a window of the run: long enough for any word, short enough that a run
  // of a megabyte is not read again for each of its words.
  constexpr int KWindow = 512;
  const int windowEnd = std::min(AEnd, AStart + KWindow);
  struct TCloser {
    void operator()(UBreakIterator *A) const { ubrk_close(A); }
  };
  thread_local std::unique_ptr<UBreakIterator, TCloser> iterator;
  UErrorCode err = U_ZERO_ERROR;
  if (!iterator) {
    iterator.reset(ubrk_open(UBRK_LINE, "th", nullptr, 0, &err));
    if (U_FAILURE(err)) {
      iterator.reset();
      return AEnd;
    }
  }
  err = U_ZERO_ERROR;
  ubrk_setText(iterator.get(), reinterpret_cast<const UChar *>(AText.utf16()) + AStart, windowEnd - AStart, &err);
  if (U_FAILURE(err))
    return AEnd;
  const int32_t next = ubrk_following(iterator.get(), 0);
  // Detach the iterator from the text, which may go away before the next call.
  static const UChar empty[1] = {0};
  err = U_ZERO_ERROR;
  ubrk_setText(iterator.get(), empty, 0, &err);
  if (next == UBRK_DONE || next <= 0 || AStart + next >= windowEnd)
    return windowEnd;
  return AStart + next;
}

} // namespace kivHtml
