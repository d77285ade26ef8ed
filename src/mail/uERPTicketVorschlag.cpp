#include "mail/uERPTicketVorschlag.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

QJsonObject ERPTicketVorschlagLesen(const QString &AJson)
{
  QJsonParseError fehler{};
  const QJsonDocument doc = QJsonDocument::fromJson(AJson.toUtf8(), &fehler);
  if (fehler.error != QJsonParseError::NoError || !doc.isObject())
    return {};
  return doc.object();
}

void ERPTicketVorbelegung(const QJsonObject &AVorschlag, QStringList &AFelder, QStringList &AWerte)
{
  AFelder.clear();
  AWerte.clear();
  static const char *const kTicketVorschlagSchluessel[] = {"subject",       "group_code",  "customer_number", "contact_name",
                                                          "contact_email", "source_code", "description"};
  for (const char *schluessel : kTicketVorschlagSchluessel) {
    const QJsonValue wert = AVorschlag.value(QLatin1String(schluessel));
    if (!wert.isString() || wert.toString().isEmpty())
      continue;
    AFelder << QString::fromLatin1(schluessel);
    AWerte << wert.toString();
  }
}
