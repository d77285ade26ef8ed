/*
 * Answers one mail service operation that looks up contact persons by the numbers of a business
 * partner. The handler checks the caller's right, builds a condition from the numbers that were
 * given, and writes the rows found as JSON text into the answer.
 */
#include "kivServer.MailKontakte.h"

#include "kivServer.Datenbank.h"

#include <QStringList>
#include <QVariantList>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace kivServer {

namespace {

constexpr int kMaxNummer = 200;

// Reads a number without surrounding blanks; more than 200 characters raise an error instead of
// being cut.
QString Nummer(const TMailKontakteAufruf &A, const char *AName)
{
  const QString n = A.Anfrage.ReadString(QLatin1String(AName)).trimmed();
  if (n.size() > kMaxNummer)
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"%1\" ist zu lang (höchstens %2 Zeichen).")
                                    .arg(QLatin1String(AName))
                                    .arg(kMaxNummer));
  return n;
}

// JSON array of "id", "name" (first name and name), "job_function", "email", ordered by name.
void KontaktePartner(TMailKontakteAufruf &A)
{
  if (!RechtEnthalten(A.S.Rechte, QStringLiteral("kontaktadressen"), QStringLiteral("ansehen")))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: kontaktadressen:ansehen"));
  static const std::pair<const char *, const char *> kNummern[] = {
      {"AKundeNr", "customer_number"}, {"AInteressentNr", "prospect_number"}, {"ALieferantNr", "supplier_number"}};
  QStringList oder;
  // The tenant comes first because its "?" stands first in the statement; each number is added
  // together with its condition, which keeps values and placeholders in the same order.
  QVariantList werte{A.S.MandantId};
  for (const auto &[parameter, spalte] : kNummern) {
    const QString n = Nummer(A, parameter);
    if (n.isEmpty())
      continue; // an empty number would match every contact without that kind of partner
    oder << QLatin1String(spalte) + QStringLiteral(" = ?");
    werte << n;
  }
  // Without any number the query is skipped, since "AND ()" would be no valid SQL, and the answer
  // is an empty array.
  json l = json::array();
  if (!oder.isEmpty()) {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT id, first_name, name, job_function, email FROM kontaktadressen"
                                         " WHERE tenant_id = ? AND is_deleted = 0 AND (%1)"
                                         " ORDER BY name, first_name, id")
                              .arg(oder.join(QStringLiteral(" OR "))),
                          werte);
    while (q->Next()) {
      // The outer trim removes the blank that remains when one of the two names is empty.
      const QString name = (q->Text(1).trimmed() + QLatin1Char(' ') + q->Text(2).trimmed()).trimmed();
      l.push_back({{"id", q->Text(0).toStdString()},
                   {"name", name.toStdString()},
                   {"job_function", q->Text(3).toStdString()},
                   {"email", q->Text(4).toStdString()}});
    }
  }
  // The replace handler substitutes malformed UTF-8, where the default one would throw.
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName),
                        QString::fromStdString(l.dump(-1, ' ', false, json::error_handler_t::replace)));
}

} // namespace

void MailKontakteRegistrieren(const std::function<void(const char *, const char *, TMailKontakteHandler)> &ARegistrieren)
{
  ARegistrieren("MailService", "KontaktePartner", KontaktePartner);
}

} // namespace kivServer
