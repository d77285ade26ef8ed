#pragma once
// Paragraph formatting of the editor: alignment, line height, spacing and indents written as
// inline declarations of each paragraph block, and the paragraph style (the block's tag).
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kivHtml {

class THtmlNode;

enum THtmlEditorParagraphAlignment : uint8_t { hepaLeft, hepaCenter, hepaRight, hepaJustify };
enum THtmlEditorParagraphStyle : uint8_t {
  hepsNormal,
  hepsHeading1,
  hepsHeading2,
  hepsHeading3,
  hepsHeading4,
  hepsHeading5,
  hepsHeading6,
  hepsQuote,
  hepsPreformatted,
  hepsMixed
};

// Nearest ancestor-or-self editor block, td, th, dd or dt.
THtmlNode *FindParagraphBlock(THtmlNode *ANode);
// A length in px, pt, pc, in, cm or mm (no unit: px); em, % and the like fail.
bool ParseCssLengthPx(const QString &AValue, double &APx);
// "0" for |v| <= 0.001, else v as "0.###" followed by "px".
QString Px0(double AValue);
bool TryGetParagraphStyle(const THtmlNode *ANode, THtmlEditorParagraphStyle &AStyle);

} // namespace kivHtml
