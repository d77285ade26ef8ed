/*
 * Trims the text, parses it strictly as a URL and checks its scheme and the part that scheme
 * needs; what passes goes to the hook if one is set, otherwise to QDesktopServices.
 */
#include "platform/gui/ShellOeffnen.h"

#include <QDesktopServices>

#include <algorithm>

std::function<bool(const QUrl &AUrl)> ShellOeffnenHook;

bool ShellOeffnen(const QString &AText)
{
  const QString text = AText.trimmed();
  if (text.isEmpty())
    return false;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid())
    return false;
  const QString schema = url.scheme().toLower();
  if (schema == QLatin1String("http") || schema == QLatin1String("https")) {
    if (url.host().isEmpty())
      return false;
  } else if (schema == QLatin1String("tel")) {
    // A phone number only: digits and "+", nothing a dialler could take as an option.
    const QString nummer = url.path();
    // The empty path needs its own test, as all_of is true for an empty range. "tel:+4930" passes,
    // "tel:12-34" fails at the hyphen.
    if (nummer.isEmpty() || !std::all_of(nummer.begin(), nummer.end(), [](QChar c) { return c.isDigit() || c == QLatin1Char('+'); }))
      return false;
  } else if (schema != QLatin1String("mailto")) {
    return false;
  }
  return ShellOeffnenHook ? ShellOeffnenHook(url) : QDesktopServices::openUrl(url);
}
