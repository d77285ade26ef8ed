#pragma once
// Readable QString values in test failure messages.
#include <QString>

#include <ostream>

inline void PrintTo(const QString &AText, std::ostream *AStream) { *AStream << '"' << AText.toStdString() << '"'; }
