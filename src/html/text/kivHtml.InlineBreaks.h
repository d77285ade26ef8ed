#pragma once
// Where the inline layout may end a line between two of its tokens, and where a run of Thai, Lao,
// Khmer or Myanmar text (written without spaces between words) may be cut into words.
//
// Lines break at token boundaries; which boundary is an opportunity follows the pair rules of the
// Unicode line breaking algorithm (with the number tailoring its test data uses): a closing mark,
// a closing bracket, an exclamation or question mark or an infix separator never starts a line,
// even after spaces ("Bonjour !"); nothing breaks after an opening bracket; small kana, iteration
// marks and other non-starters stay with the text before them; letters, digits and brackets that
// touch stay together; after spaces a line may break otherwise. The classes come from ICU's
// character properties.
#include <QString>
#include <QStringView>

namespace kivHtml {

// Whether a line may break between ABefore (the text before the boundary, ending with the white
// space between the two when there is some) and AAfter (the text after it). An empty ABefore is
// the start of the text, where no line breaks.
bool LineBreakAllowedBetween(QStringView ABefore, QStringView AAfter);

// Whether the code point belongs to a script written without spaces between words whose breaks
// come from a dictionary (line break class SA, without its marks).
bool IsComplexContextCodePoint(char32_t ACodePoint);
// The end (exclusive, in code units of AText) of the first word of the complex-context run that
// starts at AStart and ends at or before AEnd, by ICU's line break iterator; AEnd when the run
// has no break inside.
int ComplexContextWordEnd(const QString &AText, int AStart, int AEnd);

} // namespace kivHtml
