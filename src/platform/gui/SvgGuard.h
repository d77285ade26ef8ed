#pragma once
// SVG text from outside the program's own stores (a layout's section glyph map, a control's
// SvgText, image data of stored reports) can come from a server or a file, and QtSvg reads local
// files named in <image href>. Before such text reaches QSvgRenderer it goes through this guard:
// image elements and every href/xlink:href that is not a fragment of the same document are
// dropped; texts with DOCTYPE or ENTITY declarations, more than kMaxSvgTextLength characters or
// element nesting deeper than kMaxSvgNesting are refused. Text without images and links passes
// unchanged.
#include <QLatin1StringView>
#include <QString>

constexpr int kMaxSvgTextLength = 1 << 20;
constexpr int kMaxSvgNesting = 64;

// The guarded text; empty when refused.
QString MakeSvgTextSafe(const QString &AText);

// Element nesting by start and end tags; -1 when it exceeds kMaxSvgNesting.
int SvgNestingDepth(const QString &AText);

// Whether AText holds AWord (written in lower case), ASCII letters compared without case: a
// plain scan that decides far faster than a regular expression whether one needs to run.
bool SvgTextContains(const QString &AText, QLatin1StringView AWord);
