#pragma once
// Small rules the mail list's units share.
#include <QString>

#include <algorithm>
#include <cmath>

namespace kivMailListe {

// Ids, group captions and conversation keys are compared without regard to letter case.
inline QString Fold(const QString &A) { return A.toLower(); }

inline double Clamp(double V, double Lo, double Hi) { return std::max(Lo, std::min(V, Hi)); }

// Receive times outside the years 1 to 9999 (or no number at all) carry no date a calendar can show.
inline constexpr double kMinDate = -693593.0;
inline constexpr double kMaxDate = 2958466.0;
inline bool GueltigesDatum(double A) { return std::isfinite(A) && A != 0 && A >= kMinDate && A < kMaxDate; }

} // namespace kivMailListe
