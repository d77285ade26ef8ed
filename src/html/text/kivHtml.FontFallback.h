#pragma once
// Font family resolution. A CSS font-family list names the fonts a mail was written for; the
// machine that shows it has others. This unit turns a list and the text to draw into one local
// family name: generic keywords become fixed families, available families are taken in list
// order, popular web fonts map to look-alikes, emoji get the emoji family and scripts get a
// per-script family. The names are those the mail world uses ("Arial", "Segoe UI"); the Qt
// backend maps them to installed faces through the font alias table.
//
// Whether a family is installed is asked of a process-wide, replaceable availability function
// (the Qt layer installs one that reads the font database; tests inject their own) and cached
// per name under a lock; the lookup itself runs outside the lock.
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

namespace kivHtml {

using THtmlFontAvailabilityFunction = std::function<bool(const QString &AFamily)>;

// Installs the availability lookup (empty: nothing is available) and returns the previous one.
// The availability cache is emptied, since its answers came from the previous lookup.
THtmlFontAvailabilityFunction SetHtmlFontAvailabilityFunction(THtmlFontAvailabilityFunction AFunction);
// True while a lookup is installed.
bool HasHtmlFontAvailabilityFunction();

// Which family draws a script: the first of ACandidates (names as the mail world uses them) whose
// face covers ASample, else the name of the system's best face covering it; empty when none does.
// The Qt layer installs one that asks fontconfig, together with its availability lookup;
// installing another availability lookup removes it (its answers came from the same system).
using THtmlScriptFontFunction = std::function<QString(const QStringList &ACandidates, const QString &ASample)>;
// Installs the script lookup and returns the previous one; the resolved families are forgotten.
THtmlScriptFontFunction SetHtmlScriptFontFunction(THtmlScriptFontFunction AFunction);

// At most this many names are kept in the availability cache; beyond it answers are computed
// but not stored (names come from mail).
constexpr int KHtmlFontAvailabilityCacheLimit = 4096;
int HtmlFontAvailabilityCacheSize();

// Trimmed of blanks and control characters, one pair of matching quotes removed, trimmed again.
QString UnquoteFontFamily(const QString &AName);
// "sans-serif" -> Arial, "system-ui" -> Segoe UI/Arial, "serif" -> Times New Roman,
// "monospace" -> Consolas; anything else empty.
QString MapGenericFontFamily(const QString &AName);

bool IsFontFamilyAvailable(const QString &AFamily);
bool IsRegisteredFontFamily(const QString &AFamily);
bool FontCoversText(const QString &AFamily, const QString &AText);
// First available name of the list, or empty.
QString FirstAvailableFontFamily(std::initializer_list<const char *> AFamilies);
// The family of the script's row: with a script lookup installed, the first of the row whose face
// covers the script (else the system's face that does); otherwise the first available one; empty
// for scripts without a row.
QString ScriptFallbackFontFamily(const QString &AScriptTag);
// "Segoe UI Emoji" or "Segoe UI Symbol", whichever is available first; "Segoe UI Emoji" when none.
QString EmojiFallbackFontFamily();

QString MapCssFontFamilyList(const QString &AFontFamilyList, const QString &AText);
QString SelectFallbackFontFamily(const QString &AFontFamilyList, const QString &AText);
// The local family that draws AText for the CSS list; empty: the layout's default family.
QString ResolveTextFontFamily(const QString &AFontFamilyList, const QString &AText);

} // namespace kivHtml
