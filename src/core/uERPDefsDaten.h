#pragma once
// Shared readers of the definition data compiled in as resources (module catalogue, tenant
// settings). Internal to the core definitions.
#include <nlohmann/json.hpp>

#include <QString>

// The parsed document of a compiled-in resource; an empty object when it is missing or broken.
nlohmann::ordered_json ERPDefsDatenLesen(const QString &APfad);
// A string member as QString; empty when absent or not a string.
QString ERPDefsText(const nlohmann::ordered_json &AObjekt, const char *AName);
// Equality that ignores the case of the ASCII letters A to Z only, independent of the locale.
bool ERPAsciiGleich(const QString &A, const QString &B);
