/*
 * Finds the next surrogate in UTF-16 text. The pairing check hops from one find to the next. A
 * block that holds a surrogate is left to the one-by-one loop, which also takes the tail and
 * builds without SSE2.
 */
#include "platform/rtl/Surrogates.h"

#include <QChar>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

qsizetype NextSurrogateUnit(const char16_t *AText, qsizetype AFrom, qsizetype AEnd)
{
  qsizetype i = AFrom;
#ifdef __SSE2__
  const __m128i mask = _mm_set1_epi16(short(0xF800)), surrogate = _mm_set1_epi16(short(0xD800));
  for (; AEnd - i >= 16; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AText + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AText + i + 8));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, mask), surrogate),
                                      _mm_cmpeq_epi16(_mm_and_si128(b, mask), surrogate));
    if (_mm_movemask_epi8(hits))
      break;
  }
#endif
  while (i < AEnd && (AText[i] & 0xF800) != 0xD800)
    ++i;
  return i;
}

bool IsWellFormedUtf16(QStringView AText)
{
  const char16_t *p = AText.utf16();
  const qsizetype n = AText.size();
  // A valid pair takes two units, so the scan goes on at i + 2.
  for (qsizetype i = NextSurrogateUnit(p, 0, n); i < n; i = NextSurrogateUnit(p, i + 2, n))
    if (p[i] >= 0xDC00 || i + 1 >= n || !QChar::isLowSurrogate(p[i + 1]))
      return false;
  return true;
}
