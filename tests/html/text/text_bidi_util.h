#pragma once
// Lines of tokens for the bidi tests: one token per code point or per word.
#include <QString>

#include <vector>

#include "html/text/kivHtml.TextBidi.h"

namespace kivTextTest {

inline kivHtml::THtmlTextLayoutToken BidiTestToken(const QString &AText, int ALevelHint = 0)
{
  kivHtml::THtmlTextLayoutToken t;
  t.Kind = kivHtml::THtmlLayoutRunKind::mlrText;
  t.Text = AText;
  t.EmbeddingLevelHint = ALevelHint;
  return t;
}

// One token per code point; ADirection 0 (auto), 1 or 2. Returns the base direction used.
inline int BidiTestLine(const std::vector<char32_t> &ACodePoints, int ADirection, kivHtml::THtmlTextLayoutTokens &ATokens)
{
  ATokens.clear();
  for (char32_t cp : ACodePoints)
    ATokens.append(BidiTestToken(QString::fromUcs4(&cp, 1)));
  const int base = kivHtml::ResolveLineBaseDirection(ATokens, ADirection);
  for (kivHtml::THtmlTextLayoutToken &t : ATokens)
    t.EmbeddingLevelHint = base == 2 ? 1 : 0;
  return base;
}

} // namespace kivTextTest
