#pragma once
// Re-indents script text by its block keywords. Only leading white space changes (spaces only)
// and trailing white space goes; lines are never moved, joined or split.
#include "dock/codeeditor/kivCodingEditor.Lexer.h"

#include <QStringList>

namespace kivCodingEditor {

// The keywords of a line in lower case, in line order; advances AState like TokenizeLine.
QStringList LineKeywords(const QString &ALine, const TkivCodeLanguage &ALanguage, TkivCodeLineState &AState);

// Number of U+0020 characters at the start of the line (tabs do not count).
int LeadingSpaces(const QString &ALine);

// The indentation rule for one non-blank line.
void IndentStep(const QStringList &AKeywords, int &ADepth, int &APending, int &ALevel);

QStringList FormatLines(const QStringList &ALines, const TkivCodeLanguage &ALanguage, int AIndentWidth);

// Indentation level, in steps, of a new line inserted after line AIndex.
int IndentLevelAt(const QStringList &ALines, int AIndex, const TkivCodeLanguage &ALanguage);

} // namespace kivCodingEditor
