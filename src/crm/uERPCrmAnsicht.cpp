/*
 * Turns loosely typed service answers and partner fields into values a view can show without
 * checking them first. The JSON readers look a member up and fall back to empty text, 0 or false
 * when it is absent or of the wrong kind. The link builders likewise give empty text for unusable
 * input. Service and clock each come through a replaceable hook that is asked again on each call.
 */
#include "crm/uERPCrmAnsicht.h"

#include "connection/uERPConnection.h"
#include "controls/kivERP.Zeitstrahl.h"

#include <QUrl>

#include <cmath>

#include <nlohmann/json.hpp>

std::function<std::shared_ptr<ICRMService>()> ERPCrmDienstHook;

std::shared_ptr<ICRMService> ERPCrmDienst() { return ERPCrmDienstHook ? ERPCrmDienstHook() : ERPCRMService(); }

QString ERPCrmJsonText(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.is_object())
    return {};
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || it->is_null() || it->is_structured())
    return {};
  return JsonValueText(*it);
}

double ERPCrmJsonZahl(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.is_object())
    return 0;
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end())
    return 0;
  if (it->is_number()) {
    const double d = it->get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (it->is_boolean())
    return it->get<bool>() ? 1 : 0;
  if (it->is_string()) {
    bool ok = false;
    // Parsed with a decimal point whatever the user's language: " 12.5 " gives 12.5, while "12,5"
    // fails and gives 0.
    const double d = Utf8ToQString(it->get<std::string>()).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
  }
  return 0;
}

int ERPCrmJsonInt(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.is_object())
    return 0;
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || it->is_boolean())
    return 0;
  const double d = ERPCrmJsonZahl(AObjekt, AName);
  // The bound lies below the int limit of 2147483647, so the cast cannot overflow. Halves round
  // away from zero: 2.5 gives 3, -2.5 gives -3.
  return std::fabs(d) < 2e9 ? int(std::lround(d)) : 0;
}

bool ERPCrmJsonWahr(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.is_object())
    return false;
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end())
    return false;
  if (it->is_boolean())
    return it->get<bool>();
  if (it->is_number())
    return it->get<double>() != 0;
  return false;
}

std::optional<TJson> ERPCrmJsonLesen(const QString &AText) { return JsonTryParse(AText); }

QString ERPCrmTelefonLink(const QString &ANummer)
{
  QString n;
  // Compares with ASCII digits, so "+49 (30) 12-34" becomes "tel:+49301234".
  for (const QChar c : ANummer)
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
      n += c;
  return n.isEmpty() ? QString() : QStringLiteral("tel:") + n;
}

QString ERPCrmMailLink(const QString &AAdresse)
{
  const QString a = AAdresse.trimmed();
  if (a.isEmpty() || a.size() > 254 || a.count(QLatin1Char('@')) != 1 || a.startsWith(QLatin1Char('@')) ||
      a.endsWith(QLatin1Char('@')))
    return {};
  for (const QChar c : a)
    if (c.unicode() <= 32 || c.unicode() == 127 || c.category() == QChar::Other_Control || QStringLiteral("?&,;<>\"\\%").contains(c))
      return {};
  return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(a, "@.+-_~!$'*=/"));
}

QImage ERPCrmGlyphBild(const QString &AName, int AGroesse)
{
  if (!ERPGlyphBitmapHook || AName.isEmpty())
    return {};
  // The hook may return null; otherwise the caller gets its own QImage and never holds the hook's
  // pointer.
  const QImage *b = ERPGlyphBitmapHook(AName, AGroesse, -1);
  return b ? *b : QImage();
}

std::function<TDateTime()> ERPCrmJetztHook;

TDateTime ERPCrmJetzt() { return ERPCrmJetztHook ? ERPCrmJetztHook() : Now(); }
