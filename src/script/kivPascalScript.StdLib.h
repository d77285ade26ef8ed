#pragma once
// The standard library every engine registers for its scripts: output, strings and
// conversions (this unit), numbers, dates and array bounds (kivPascalScript.StdLib.Numbers).
// Texts for users are formatted with the engine's format settings, which start German;
// conversions of script values to text keep the invariant forms of the value model.
#include "platform/rtl/SysUtils.h"
#include "script/kivPascalScript.Host.h"

#include <QString>

#include <functional>
#include <memory>

namespace kivPascalScript {

// Receives what Write and WriteLn produce; ANewLine completes the pending line.
using TkpsOutputProc = std::function<void(const QString &AText, bool ANewLine)>;

// Shared by every routine of one registration: the engine's format settings (held by
// reference, so a host that changes them changes all later calls) and the output sink.
struct TkpsStdContext {
  const TFormatSettings *Format = nullptr;
  TkpsOutputProc Output;
};
using TkpsStdContextRef = std::shared_ptr<const TkpsStdContext>;

// Invariant settings with German separators, date and time pictures, names and euro.
TFormatSettings KpsGermanFormatSettings();

// Fills ARegistry with the 98 routines in their fixed order. AFormat must outlive the
// registry (the engine owns both); AOutput may be empty, output is then dropped.
void KpsRegisterStandardLibrary(TkpsHostRegistry &ARegistry, const TFormatSettings &AFormat,
                                TkpsOutputProc AOutput);

// The routine Format: AArgs[0] the format text, AArgs[1] an array of values.
QString KpsFormat(const TkpsValue &AFormatText, const TkpsValue &AValues, const TFormatSettings &AFormat);

// The second half of the registration (Abs ... Low), called by KpsRegisterStandardLibrary.
void KpsRegisterNumberAndDateRoutines(TkpsHostRegistry &ARegistry, const TkpsStdContextRef &AContext);

// x rounded to ADigits decimals (negative: to tens, hundreds ...), ties away from zero,
// with a tiny bias so that doubles stored just below a tie round up.
double KpsRoundDigits(double AValue, int64_t ADigits);
// The same on currency (ten-thousandths), exact.
int64_t KpsRoundDigitsCurr(int64_t AValue, int64_t ADigits);

}  // namespace kivPascalScript
