#pragma once
// Format settings by interface language: numbers and dates are shown the way a reader of the
// language writes them. Kept apart from SysUtils.h, which nearly every unit includes.
#include "platform/rtl/SysUtils.h"

// English as the English interface shows it: "1,234.56", "mm/dd/yyyy", "hh:nn:ss", English names.
const TFormatSettings &EnglishFormatSettings();
// The settings a user of an interface language expects: "de" (and any unknown code) German,
// "en" English, "es" and "fr" their decimal comma and day-first dates.
TFormatSettings FormatSettingsFuerSprache(const QString &ACode);
