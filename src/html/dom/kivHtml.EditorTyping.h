#pragma once
// Typing and plain-text paste. Every line break (CR LF, CR, LF, U+2028, U+2029) becomes a
// paragraph break; typed text dissolves the caret placeholder it lands in.
#include <QString>
#include <QStringList>

namespace kivHtml {

// The lines of a plain text, every kind of line break unified to one.
QStringList SplitPlainTextLines(const QString &AText);

} // namespace kivHtml
