#pragma once
// JSON helpers of the report model on the platform's ordered JSON. Stored reports come from
// files, the server's store and the clipboard, so readers take a member of the wrong JSON
// type as missing rather than converting or failing.
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace kivReport {

QString KrJsonString(const TJson &AObject, const char *AMember, const QString &ADefault = {});
bool KrJsonBool(const TJson &AObject, const char *AMember, bool ADefault);
// The member as a 64-bit integer when it is a JSON integer.
std::optional<int64_t> KrJsonInt(const TJson &AObject, const char *AMember);
// Parses AText; anything but a JSON array raises EkrError "%s: ungültiger Wert (JSON-Liste erwartet)."
TJson KrParseJsonArray(const QString &AText, const QString &ALabel);
// The member, or nullptr when AObject is no object or has no such member.
const TJson *KrJsonMember(const TJson &AObject, const char *AMember);
inline TJson KrJsonText(const QString &AText) { return TJson(QStringToUtf8(AText)); }
inline QString KrJsonToQString(const TJson &AValue) { return Utf8ToQString(AValue.get_ref<const std::string &>()); }

} // namespace kivReport
