#pragma once
// Editing one declaration of a style attribute text in place: every other declaration keeps
// its exact text. Quotes (with backslash escapes) and parentheses are honoured, so a ";" or ":"
// inside url(...) or a quoted font name never splits a declaration.
#include <QString>
#include <QStringView>

namespace kivHtml {

// An empty AValue removes every declaration of the property.
QString SetStyleDeclaration(const QString &AStyle, const QString &AProperty, const QString &AValue);
// The last declaration's value, blanks removed at both ends ("!important" stays part of it).
bool GetStyleDeclaration(const QString &AStyle, QStringView AProperty, QString &AValue);

} // namespace kivHtml
