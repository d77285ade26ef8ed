#include "mail/uERPTicketDialog.h"

#include <QJsonValue>

void ERPTicketVorbelegung(const QJsonObject &AVorschlag, QStringList &AFelder, QStringList &AWerte)
{
  AFelder.clear();
  AWerte.clear();
  static const char *const KSchluessel[] = {"subject",      "group_code",  "customer_number", "contact_name",
                                            "contact_email", "source_code", "description"};
  for (const char *LSchluessel : KSchluessel) {
    const QJsonValue LWert = AVorschlag.value(QLatin1String(LSchluessel));
    if (!LWert.isString() || LWert.toString().isEmpty())
      continue;
    AFelder << QString::fromLatin1(LSchluessel);
    AWerte << LWert.toString();
  }
}

void ERPMailDialogeHakenSetzen() {}
