#pragma once
// JSON helpers on nlohmann's ordered_json: member order is kept as written, which the stored
// formats rely on. Files written by the client are compact, pure ASCII (every character below
// 32 or above 127 as a four-digit \u escape, upper-case hex, surrogate pairs beyond U+FFFF) and
// carry a UTF-8 byte-order mark; readers accept text with or without a mark, and UTF-16 text
// that starts with its mark.
//
// This header only forward-declares the JSON type; include <nlohmann/json.hpp> where values
// are built or inspected.
#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QString>

#include <optional>
#include <string>

#include "platform/rtl/Exception.h"

using TJson = nlohmann::ordered_json;

// --- reading ---------------------------------------------------------------------------------
// Every JSON text that comes from outside (server parameters and answers, files, the clipboard)
// is read through the functions below and nowhere else: they refuse text nesting deeper than
// kJsonMaxTiefe arrays and objects before anything is built, checking the raw text in one pass
// without allocating. 64 levels are several times what any format of the system uses; a value
// that cannot be deep can be copied, compared, written and freed without running out of stack.
inline constexpr int kJsonMaxTiefe = 64;
// Raised (as an EJsonException) for text nested deeper than kJsonMaxTiefe.
KIV_DECLARE_EXCEPTION(EJsonZuTief, EJsonException)

// The nesting check alone: false when AText (UTF-8 or UTF-16) opens more than kJsonMaxTiefe
// arrays and objects at once. Brackets inside strings do not count.
bool JsonTiefeZulaessig(QByteArrayView AText) noexcept;
bool JsonTiefeZulaessig(QStringView AText) noexcept;

// Decodes bytes to text: UTF-8 byte-order mark dropped, UTF-16 LE/BE text with its mark decoded,
// otherwise UTF-8.
QString JsonBytesToText(const QByteArray &ABytes);

// The "Try" forms answer std::nullopt for any failure (bad encoding, syntax error, trailing text).
std::optional<TJson> JsonTryParse(const QByteArray &ABytes);
std::optional<TJson> JsonTryParse(const QString &AText);
// Reads and parses a whole file; nullopt when it is missing, unreadable or not JSON.
std::optional<TJson> JsonTryParseFile(const QString &APath);

// The raising forms throw EJsonException with a message naming the position of the fault
// (EJsonZuTief for too deep nesting).
TJson JsonParse(const QByteArray &ABytes);
TJson JsonParse(const QString &AText);
// True when AText is one valid JSON value within the limits (nothing is kept).
bool JsonGueltig(const QString &AText);

// --- writing ---------------------------------------------------------------------------------
// Compact JSON text, pure ASCII (see above). Strings holding invalid UTF-8 have the bad bytes
// replaced by U+FFFD rather than failing.
std::string JsonToAscii(const TJson &AValue);
// The same text as the bytes of a file: UTF-8 byte-order mark followed by the ASCII text.
QByteArray JsonToFileBytes(const TJson &AValue);
// Writes JsonToFileBytes(AValue) to APath atomically (temporary file in the same folder, then
// rename), creating the folder when missing. Raises EInOutError on failure; the old file is
// then left untouched.
void JsonWriteFile(const QString &APath, const TJson &AValue);
// Same, answering false instead of raising.
bool JsonTryWriteFile(const QString &APath, const TJson &AValue) noexcept;

// --- values ----------------------------------------------------------------------------------
std::string QStringToUtf8(const QString &AText);
QString Utf8ToQString(const std::string &AText);

// Text of a value as the stored formats read members: a string's content, otherwise the
// compact JSON text of the value ("12", "true", "null", "{\"a\":1}").
QString JsonValueText(const TJson &AValue);
// Text of member AName of an object (AName taken literally, dots included); empty when AValue
// is not an object or has no such member.
QString JsonMemberText(const TJson &AValue, const QString &AName);

// Reads a JSON text keeping every number's written text ("120.0" stays "120.0"): numbers are held
// as binary values carrying that text, which no JSON text can produce otherwise. nullopt when the
// text is not JSON. (Callers check the nesting depth first with JsonTiefeZulaessig.)
std::optional<TJson> JsonTryParseMitZahltexten(const std::string &AText);
// The written text of a number read that way.
QString JsonZahlText(const TJson &AWert);
// The value with its numbers back as JSON numbers, for writing it as text.
TJson JsonZahlenNormal(const TJson &AWert);
