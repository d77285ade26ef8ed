#pragma once
// The program's version, read once: every version text of the program comes from here.
// The version is compiled in from the project version and the build number of the build.
#include <QString>

// Four dot-separated integers; "0.0.0.0" when no usable version was compiled in.
QString ProgrammVersion();
// The fourth part of the version, "0" when the version does not have four parts.
QString ProgrammBuild();
// True when AText, trimmed, has exactly four parts separated by "." and each is an integer.
bool VersionGueltig(const QString &AText);
// Determines the version from the compiled-in values (AText replaces them for tests): the text
// when it is longer than one character and valid, else its first four numbers as 16-bit parts.
QString VersionErmitteln();
QString VersionErmitteln(const QString &AText);

void FinalizeUERPVersion();
