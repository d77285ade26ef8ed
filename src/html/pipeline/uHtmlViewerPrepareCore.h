#pragma once
// Plain text made safe and shown: unpaired surrogates replaced, HTML escaping, the markup test
// and the minimal documents the viewer shows for plain-text mail and as its last fallback.
#include <QString>

namespace kivHtml {

// Every unpaired surrogate becomes "?"; a valid text comes back as the same shared string.
QString ReplaceInvalidSurrogates(const QString &AText);
// "&", "<" and ">" escaped (quotes are not), after ReplaceInvalidSurrogates.
QString EscapeHtmlText(const QString &AText);
// Tabs become four blanks, then EscapeHtmlText.
QString EscapeHtmlLine(const QString &AText);
// Number of "<[a-z!/][^>]*>" matches (ASCII case ignored) in the trimmed text.
int CountMarkupTags(const QString &AText);
// Not empty after trimming, and without any tag.
bool LooksLikePlainText(const QString &AText);
// The text as one block, line feeds as "<br/>".
QString PlainTextToHtmlDocument(const QString &AText);
// One block per line; at most two spacer blocks for a run of blank lines.
QString PlainTextToParagraphHtml(const QString &AText);
// Plain text as paragraphs; HTML reduced to its text (scripts, styles, comments and hidden
// elements dropped, character references decoded) as one block.
QString TextToViewerHtml(const QString &AText);

} // namespace kivHtml
