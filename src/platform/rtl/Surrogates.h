#pragma once
// Scans of UTF-16 text for surrogate code units. Texts are checked whole again and again (every
// regular-expression match checks its subject, mail preparation replaces unpaired surrogates
// before several passes over a document), and surrogates are rare: blocks of sixteen units are
// tested at once, and only the places of surrogates are looked at one by one.
#include <QStringView>

// The first surrogate code unit (U+D800..U+DFFF) in [AFrom, AEnd) of AText, or AEnd.
qsizetype NextSurrogateUnit(const char16_t *AText, qsizetype AFrom, qsizetype AEnd);

// True when every surrogate of the text is a high one directly followed by a low one.
bool IsWellFormedUtf16(QStringView AText);
