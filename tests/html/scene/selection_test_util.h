#pragma once
// Selectable tokens for the selection tests: a token is its text and rectangle, optionally its
// direction and DOM source; lines of tokens are built word by word at a fixed advance per code
// unit, so that offsets and x positions correspond exactly.
#include <QString>
#include <QStringList>

#include "html/scene/kivHtml.Selection.h"

namespace kivSelectionTest {

using namespace kivHtml;

inline THtmlSelectableTextToken SelTok(const QString &AText, float ALeft, float ATop, float ARight, float ABottom,
                                       THtmlTextDirectionKind ADirection = THtmlTextDirectionKind::mtdLtr,
                                       uint64_t ANode = 0, int AOffset = 0, int ALength = -1)
{
  THtmlSelectableTextToken t;
  t.Text = AText;
  t.Rect = TRectF{ALeft, ATop, ARight, ABottom};
  t.Direction = ADirection;
  t.SourceNodeId = ANode;
  t.SourceTextOffset = AOffset;
  t.SourceTextLength = ALength < 0 ? (ANode ? int(AText.size()) : 0) : ALength;
  t.EditStyle().FontSize = 16;
  t.EditStyle().FontFamily = QStringLiteral("Arial");
  t.EditStyle().FontColor = 0xFF000000u;
  return t;
}

// Lines of words: each word one token of AAdvance px per code unit, one space token between
// words, lines ALineHeight apart; each line's first token starts a text block when ABlocks.
// Every word and space maps one to one into node 100 + line.
inline THtmlSelectableTextTokens SelLines(const QStringList &ALines, float AAdvance = 10, float ALineHeight = 20,
                                          bool ABlocks = false)
{
  THtmlSelectableTextTokens tokens;
  for (int line = 0; line < ALines.size(); ++line) {
    float x = 0;
    int offset = 0;
    const float top = float(line) * ALineHeight;
    const QStringList words = ALines[line].split(QLatin1Char(' '));
    for (int w = 0; w < words.size(); ++w) {
      QStringList chunks;
      if (w > 0)
        chunks << QStringLiteral(" ");
      if (!words[w].isEmpty())
        chunks << words[w];
      for (const QString &chunk : chunks) {
        const float width = AAdvance * float(chunk.size());
        THtmlSelectableTextToken t = SelTok(chunk, x, top, x + width, top + ALineHeight - 2,
                                            THtmlTextDirectionKind::mtdLtr, uint64_t(100 + line), offset);
        t.StartsTextBlock = ABlocks && x == 0;
        tokens.append(t);
        x += width;
        offset += int(chunk.size());
      }
    }
  }
  return tokens;
}

inline THtmlTextSelection SelRange(int AAnchorToken, int AAnchorOffset, int AActiveToken, int AActiveOffset)
{
  return THtmlTextSelection{THtmlTextSelectionPoint{AAnchorToken, AAnchorOffset},
                            THtmlTextSelectionPoint{AActiveToken, AActiveOffset}};
}

inline THtmlTextSelection SelCaret(int AToken, int AOffset)
{
  return SelRange(AToken, AOffset, AToken, AOffset);
}

inline std::string SelPointText(const THtmlTextSelectionPoint &APoint)
{
  return "(" + std::to_string(APoint.TokenIndex) + "," + std::to_string(APoint.TextOffset) + ")";
}

} // namespace kivSelectionTest
