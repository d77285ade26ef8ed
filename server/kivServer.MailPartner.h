#pragma once
// Which CRM partner a mail belongs to: the one rule of the import and of the stock run
// ("CRMService.MailsZuordnenBestand"). The ticket the mail belongs to names its partner; else the
// one customer, prospect, supplier or contact person owning the sender's address; else the one
// partner owning addresses of the sender's domain. Every lookup runs on indexes (lower-case
// address and its domain part in the four tables), so an import costs a few index probes.
// A mail the user unlinked (assigned_how "geloest") is never linked again by the rule.
#include <QHash>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>

namespace kivServer {

class TAbfrage;
class TDatenbank;

struct TMailPartnerZiel {
  QString Typ;     // K, I, L
  QString Nummer;  // customer, prospect or supplier number
  QString Name;    // as the CRM service shows it (company, else first and last name)
  QString Kontakt; // number of the contact person, empty for the partner itself
  QString Wie;     // "ticket", "adresse", "domain", "manuell"
  bool operator==(const TMailPartnerZiel &) const = default;
};

// The expression indexes of the lookups; idempotent (part of the mail schema).
void MailPartnerIndexeAnlegen(TDatenbank &ADb);

// The rule over one tenant's data; remembers the answers per address and domain, and its
// prepared lookups, for the lifetime of the object (one import or one stock run). The lookups
// are reset after each use, so the object may live across writes of the same transaction.
class TMailPartnerRegel {
public:
  TMailPartnerRegel(TDatenbank &ADb, const QString &AMandant);
  ~TMailPartnerRegel();
  TMailPartnerRegel(const TMailPartnerRegel &) = delete;
  TMailPartnerRegel &operator=(const TMailPartnerRegel &) = delete;
  std::optional<TMailPartnerZiel> Bestimmen(const QString &AVonAdresse, const QString &ATicketNummer, const QString &ATicketId);

private:
  TAbfrage &Abfrage(const QString &ASql, const QVariantList &AWerte);
  QString Name(const QString &ATyp, const QString &ANummer);
  QVector<TMailPartnerZiel> Besitzer(const QString &AAdresse);
  QVector<TMailPartnerZiel> DomainPartner(const QString &ADomain);
  TDatenbank &FDb;
  QString FMandant;
  QHash<QString, QString> FNamen;
  QHash<QString, QVector<TMailPartnerZiel>> FBesitzer, FDomains;
  QHash<QString, std::shared_ptr<TAbfrage>> FAbfragen; // by SQL text
};

// The domain part of an address, lower case ("" without '@'); the text after the first '@', as
// the index expression takes it.
QString MailPartnerDomain(const QString &AAdresse);

// Writes a link (or, with an empty target, the removal "geloest") into the mail's partner columns.
void MailPartnerSchreiben(TDatenbank &ADb, const QString &AMandant, const QString &AMailId, const TMailPartnerZiel &AZiel,
                          const QString &AJetzt, const QString &ALogin);

// Writes many links at once (mail id, target; targets not empty): one statement for all rows,
// the search index's texts of those rows written anew afterwards in a few set-wise statements
// instead of one trigger run per row. The rows read exactly as after MailPartnerSchreiben.
void MailPartnerSchreibenStapel(TDatenbank &ADb, const QString &AMandant, const QVector<QPair<QString, TMailPartnerZiel>> &ALinks,
                                const QString &AJetzt, const QString &ALogin);

// The partner name of type ATyp and number ANummer in the tenant, or nothing when no such partner exists.
std::optional<QString> MailPartnerName(TDatenbank &ADb, const QString &AMandant, const QString &ATyp, const QString &ANummer);

// Whether contact person AKontakt exists in the tenant and belongs to partner ATyp/ANummer.
bool MailPartnerKontaktGehoert(TDatenbank &ADb, const QString &AMandant, const QString &ATyp, const QString &ANummer, const QString &AKontakt);

// The stock run: at most AHoechstens mails of the tenant without partner and not unlinked by a
// user, continuing after the last mail the previous run checked (from the start again once the
// end is reached), so repeated calls get through any number of mails.
struct TMailPartnerLauf {
  int Geprueft = 0, Zugeordnet = 0;
};
TMailPartnerLauf MailPartnerBestand(TDatenbank &ADb, const QString &AMandant, const QString &AJetzt, const QString &ALogin,
                                    int AHoechstens = 20000);

} // namespace kivServer
