#pragma once
// Number texts and field presets. Record values travel as strings; whether a column is a number,
// how many decimals it shows and how it is aligned is a per-tenant preset of the server.
#include "platform/rtl/SysUtils.h"

#include <QString>

#include <cstdint>

struct TERPFeldVorgabe {
  QString Format;        // "integer", "float", "currency", "percent" or empty for text; lower case
  int32_t Dezimal = 0;   // decimals; -1 = not set (the format's default applies)
  QString Ausrichtung;   // alignment word in lower case, empty when not set
  bool IstZahl() const;
};

QString FeldVorgabeKey(const QString &ATabelle, const QString &AFeld);
TERPFeldVorgabe GetFeldVorgabe(const QString &ATabelle, const QString &AFeld);
void SetFeldVorgabe(const QString &ATabelle, const QString &AFeld, const QString &AFormat, int32_t ADezimal,
                    const QString &AAusrichtung);
// Adds the presets of a preset JSON ({"table": [{"key", "fmt", "align", "dec"}, ...]}).
// Raises EConvertError when the text parses but is not an object.
void LoadFeldVorgabenJson(const QString &AText);

int32_t EffectiveDecimals(const QString &AFormat, int32_t ADezimal);
// Reads a number as users type it (German or English separators, currency and percent signs).
bool ParseNumberText(const QString &AText, double &AWert);
// Reads a number exactly in the form the settings write it: their decimal separator, their
// thousands separator only between whole groups of three ("1.234,5" German, "1,234.5" English);
// blanks, percent and currency signs are ignored. False for any other text.
bool ParseNumberUserForm(const QString &AText, const TFormatSettings &ASettings, double &AWert);
// Display text of a stored number with the user's separators (FormatSettings: German unless the
// interface language chose others); the text comes back unchanged when it is no number.
QString FormatNumberDisplay(const QString &AText, const QString &AFormat, int32_t ADezimal);
// A stored number of a column without a number preset ("3.95") with the user's decimal
// separator, its decimals as stored and no grouping; any other text unchanged.
QString FormatNumberPlain(const QString &AText);
// Storage text: decimal point, no grouping. Reads the user's own form first, then leniently.
QString FormatNumberInvariant(const QString &AText, const QString &AFormat, int32_t ADezimal);
QString DefaultAlignment(const QString &AFormat);
