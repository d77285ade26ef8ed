/*
 * Decides which customer, prospect or supplier a mail belongs to and writes that link into the
 * mail's row in posteingang. TMailPartnerRegel tries ticket, sender address and sender domain in
 * turn, and the last two decide only when exactly one candidate is found. It keeps prepared
 * statements and earlier answers in hashes, so repeated senders cost no further queries.
 * MailPartnerBestand reads a block of unlinked mails, asks the rule about each, hands the hits to
 * MailPartnerSchreibenStapel and then stores how far it got. MailPartnerIndexeAnlegen must have
 * run first, because the address and domain lookups name its indexes and SQLite rejects a
 * statement whose INDEXED BY index is missing.
 */
#include "kivServer.MailPartner.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Suchindex.h"

#include <QVector>

namespace kivServer {

namespace {

// Ties a partner type letter to its table and to the column holding the partner number. These
// names go into SQL text through arg(), so they come from this fixed list, while outside values
// are bound as parameters.
struct TArt {
  const char *Typ, *Tabelle, *Spalte;
};
constexpr TArt kArten[] = {{"K", "kunden", "customer_number"}, {"I", "interessenten", "prospect_number"}, {"L", "lieferanten", "supplier_number"}};

// Returns a pointer into the static table, or nullptr for an unknown letter; the callers test for
// that before they build SQL from it.
const TArt *ArtVon(const QString &ATyp)
{
  for (const TArt &a : kArten)
    if (ATyp == QLatin1String(a.Typ))
      return &a;
  return nullptr;
}

// The index expressions; the lookups below use them word for word so SQLite takes the indexes.
constexpr char kAdresse[] = "lower(trim(email))";
// Without an '@' instr gives 0, so substr starts at 1 and yields the whole text: "firma.de" would
// count as its own domain. The domain lookups therefore also demand instr(email, '@') > 0.
constexpr char kDomain[] = "substr(lower(trim(email)), instr(lower(trim(email)), '@') + 1)";

// The company wins over the person. The outer trim drops the joining blank when one part is
// missing, so an empty first name and "Weber" give "Weber".
QString Anzeigename(const QString &AFirma, const QString &AVorname, const QString &AName)
{
  const QString firma = AFirma.trimmed();
  if (!firma.isEmpty())
    return firma;
  return (AVorname.trimmed() + QLatin1Char(' ') + AName.trimmed()).trimmed();
}

} // namespace

QString MailPartnerDomain(const QString &AAdresse)
{
  const QString a = AAdresse.trimmed().toLower();
  const int at = int(a.indexOf(QLatin1Char('@')));
  // An '@' in first place leaves no local part and counts as no domain. "a@b@c" gives "b@c", cut
  // at the first '@' like the index expression.
  return at > 0 ? a.mid(at + 1) : QString();
}

void MailPartnerIndexeAnlegen(TDatenbank &ADb)
{
  // The contact table gets the same two indexes as the partner tables, but it is not in kArten
  // because one contact row can carry any of the three number columns.
  for (const char *t : {"kunden", "interessenten", "lieferanten", "kontaktadressen"}) {
    ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tenant_id, %3)")
                 .arg(Quote(QStringLiteral("kiv_mail_adresse_%1").arg(QLatin1String(t))), Quote(QLatin1String(t)), QLatin1String(kAdresse)));
    ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tenant_id, %3)")
                 .arg(Quote(QStringLiteral("kiv_mail_domain_%1").arg(QLatin1String(t))), Quote(QLatin1String(t)), QLatin1String(kDomain)));
  }
  // A partner's name by its number: without these the planner walks every partner of the tenant.
  for (const TArt &a : kArten)
    ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tenant_id, %3)")
                 .arg(Quote(QStringLiteral("kiv_mail_nummer_%1").arg(QLatin1String(a.Tabelle))), Quote(QLatin1String(a.Tabelle)), Quote(QLatin1String(a.Spalte))));
  // One row per tenant holds the mail id at which the next stock run continues.
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_mail_partner_lauf (tenant_id TEXT PRIMARY KEY NOT NULL, last_id TEXT NOT NULL)"));
  // A partial index: SQLite uses it only when a query's conditions imply this WHERE, so the stock
  // run's SELECT repeats both terms in the same form.
  ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS kiv_mail_ohne_partner ON posteingang (tenant_id, id) WHERE coalesce(partner_number, '') = ''"
                          " AND is_deleted = 0"));
}

// If several rows share the number, the earliest created one supplies the name, with id breaking
// ties. A partner without any name gives an empty string, which differs from nullopt for no
// partner.
std::optional<QString> MailPartnerName(TDatenbank &ADb, const QString &AMandant, const QString &ATyp, const QString &ANummer)
{
  const TArt *a = ArtVon(ATyp);
  if (a == nullptr || ANummer.isEmpty())
    return std::nullopt;
  auto q = ADb.Abfrage(QStringLiteral("SELECT company, first_name, name FROM %1 WHERE tenant_id = ? AND is_deleted = 0 AND %2 = ?"
                                      " ORDER BY created_at_utc, id LIMIT 1")
                           .arg(Quote(QLatin1String(a->Tabelle)), Quote(QLatin1String(a->Spalte))),
                       {AMandant, ANummer});
  if (!q->Next())
    return std::nullopt;
  return Anzeigename(q->Text(0), q->Text(1), q->Text(2));
}

bool MailPartnerKontaktGehoert(TDatenbank &ADb, const QString &AMandant, const QString &ATyp, const QString &ANummer, const QString &AKontakt)
{
  const TArt *a = ArtVon(ATyp);
  // The contact must carry ANummer in the column of this very type; a contact of customer 100 does
  // not match prospect 100. The empty checks stop a blank number from matching contacts whose
  // column is blank.
  return a != nullptr && !ANummer.isEmpty() && !AKontakt.isEmpty() &&
         ADb.Wert(QStringLiteral("SELECT 1 FROM kontaktadressen WHERE tenant_id = ? AND is_deleted = 0 AND number = ? AND %1 = ?")
                      .arg(Quote(QLatin1String(a->Spalte))),
                  {AMandant, AKontakt, ANummer})
             .has_value();
}

// Only a reference to the database is kept, so ADb must outlive the rule.
TMailPartnerRegel::TMailPartnerRegel(TDatenbank &ADb, const QString &AMandant) : FDb(ADb), FMandant(AMandant) {}

TMailPartnerRegel::~TMailPartnerRegel() = default;

// A lookup prepared once per rule and run with new values: a stock run asks the same few
// questions for tens of thousands of addresses, and preparing them each time cost more than
// answering them.
TAbfrage &TMailPartnerRegel::Abfrage(const QString &ASql, const QVariantList &AWerte)
{
  // The hash owns the statement through a shared_ptr, so the returned reference stays valid when
  // the hash grows. Asking for the same SQL text again restarts that same statement, so a caller
  // must be done with its rows by then.
  std::shared_ptr<TAbfrage> &q = FAbfragen[ASql];
  if (!q)
    q = FDb.Abfrage(ASql);
  // SQLite refuses new bindings on a statement that is still being stepped, hence the reset before
  // binding.
  q->Reset();
  q->BindAll(AWerte);
  return *q;
}

QString TMailPartnerRegel::Name(const QString &ATyp, const QString &ANummer)
{
  // Type and number form the key together, as in "K|100", because the same number may occur in
  // more than one partner table.
  const QString k = ATyp + QLatin1Char('|') + ANummer;
  const auto it = FNamen.constFind(k);
  if (it != FNamen.constEnd())
    return *it;
  QString n;
  if (const TArt *a = ArtVon(ATyp); a != nullptr && !ANummer.isEmpty()) {
    TAbfrage &q = Abfrage(QStringLiteral("SELECT company, first_name, name FROM %1 WHERE tenant_id = ? AND is_deleted = 0 AND %2 = ?"
                                         " ORDER BY created_at_utc, id LIMIT 1")
                              .arg(Quote(QLatin1String(a->Tabelle)), Quote(QLatin1String(a->Spalte))),
                          {FMandant, ANummer});
    if (q.Next())
      n = Anzeigename(q.Text(0), q.Text(1), q.Text(2));
    // Only one row was fetched, so the statement has not run to its end and would otherwise stay
    // open in the cache.
    q.Reset();
  }
  // An unknown partner is remembered too, as an empty name, and is not queried again.
  FNamen.insert(k, n);
  return n;
}

namespace {

// A contact's partner: the first of its three number columns that is set (K, I, L).
bool KontaktPartner(const QString &AKunde, const QString &AInteressent, const QString &ALieferant, QString &ATyp, QString &ANummer)
{
  // The order matters when a row has several numbers: customer 100 with supplier 7 counts as
  // customer 100.
  if (!AKunde.isEmpty())
    ATyp = QStringLiteral("K"), ANummer = AKunde;
  else if (!AInteressent.isEmpty())
    ATyp = QStringLiteral("I"), ANummer = AInteressent;
  else if (!ALieferant.isEmpty())
    ATyp = QStringLiteral("L"), ANummer = ALieferant;
  else
    return false;
  return true;
}

// Equality covers all fields, including Kontakt and Name. A partner and its own contact person
// sharing one address therefore stay two entries in Besitzer, and the address step does not
// decide.
void Merken(QVector<TMailPartnerZiel> &AListe, const TMailPartnerZiel &AZiel)
{
  if (!AListe.contains(AZiel))
    AListe.append(AZiel);
}

} // namespace

// Everyone owning the address: partners by their own address, contact persons by theirs. Two
// owners are enough to know the address is not unique.
QVector<TMailPartnerZiel> TMailPartnerRegel::Besitzer(const QString &AAdresse)
{
  const auto it = FBesitzer.constFind(AAdresse);
  if (it != FBesitzer.constEnd())
    return *it;
  QVector<TMailPartnerZiel> r;
  for (const TArt &a : kArten) {
    // Rows without a partner number are left out, since a link needs one. The name comes from the
    // same row, which saves a call to Name.
    TAbfrage &q = Abfrage(QStringLiteral("SELECT %1, company, first_name, name FROM %2 INDEXED BY %4 WHERE tenant_id = ? AND %3 = ? AND is_deleted = 0"
                                         " AND coalesce(%1, '') <> '' LIMIT 3")
                              .arg(Quote(QLatin1String(a.Spalte)), Quote(QLatin1String(a.Tabelle)), QLatin1String(kAdresse),
                                   Quote(QStringLiteral("kiv_mail_adresse_%1").arg(QLatin1String(a.Tabelle)))),
                          {FMandant, AAdresse});
    while (q.Next())
      Merken(r, {QLatin1String(a.Typ), q.Text(0), Anzeigename(q.Text(1), q.Text(2), q.Text(3)), {}, {}});
  }
  TAbfrage &q = Abfrage(QStringLiteral("SELECT number, customer_number, prospect_number, supplier_number FROM kontaktadressen"
                                       " INDEXED BY kiv_mail_adresse_kontaktadressen WHERE tenant_id = ? AND %1 = ? AND is_deleted = 0 LIMIT 3")
                            .arg(QLatin1String(kAdresse)),
                        {FMandant, AAdresse});
  // The contact rows are copied out and the statement is run to its end before Name starts lookups
  // of its own.
  QVector<QStringList> kontakte;
  while (q.Next())
    kontakte << QStringList{q.Text(0), q.Text(1), q.Text(2), q.Text(3)};
  for (const QStringList &k : kontakte) {
    QString typ, nr;
    if (KontaktPartner(k[1], k[2], k[3], typ, nr))
      Merken(r, {typ, nr, Name(typ, nr), k[0], {}});
  }
  // Empty results are cached as well. Partner changes made later in the object's life are not seen
  // for an address already asked.
  FBesitzer.insert(AAdresse, r);
  return r;
}

// The distinct partners owning addresses of the domain, by their own or their contacts' addresses.
QVector<TMailPartnerZiel> TMailPartnerRegel::DomainPartner(const QString &ADomain)
{
  const auto it = FDomains.constFind(ADomain);
  if (it != FDomains.constEnd())
    return *it;
  QVector<TMailPartnerZiel> r;
  for (const TArt &a : kArten) {
    // Distinct in C++: a DISTINCT here lets the planner walk the number index over every row.
    TAbfrage &q = Abfrage(QStringLiteral("SELECT %1 FROM %2 INDEXED BY %4 WHERE tenant_id = ? AND %3 = ? AND instr(email, '@') > 0 AND is_deleted = 0"
                                         " AND coalesce(%1, '') <> '' LIMIT 50")
                              .arg(Quote(QLatin1String(a.Spalte)), Quote(QLatin1String(a.Tabelle)), QLatin1String(kDomain),
                                   Quote(QStringLiteral("kiv_mail_domain_%1").arg(QLatin1String(a.Tabelle)))),
                          {FMandant, ADomain});
    // Repeated numbers are dropped before Name is called, so each partner of the block is looked
    // up once.
    QStringList nummern;
    while (q.Next())
      if (!nummern.contains(q.Text(0)))
        nummern << q.Text(0);
    for (const QString &n : nummern)
      Merken(r, {QLatin1String(a.Typ), n, Name(QLatin1String(a.Typ), n), {}, {}});
    // Two partners already settle that the domain is not unique, so the remaining tables and the
    // contacts are skipped. The cached list may thus be incomplete and serves only the test for
    // exactly one.
    if (r.size() > 1)
      break;
  }
  if (r.size() <= 1) {
    TAbfrage &q = Abfrage(QStringLiteral("SELECT customer_number, prospect_number, supplier_number FROM kontaktadressen"
                                         " INDEXED BY kiv_mail_domain_kontaktadressen WHERE tenant_id = ? AND %1 = ? AND instr(email, '@') > 0"
                                         " AND is_deleted = 0 LIMIT 50")
                              .arg(QLatin1String(kDomain)),
                          {FMandant, ADomain});
    QVector<QStringList> kontakte;
    while (q.Next())
      kontakte << QStringList{q.Text(0), q.Text(1), q.Text(2)};
    for (const QStringList &k : kontakte) {
      QString typ, nr;
      // Kontakt stays empty here and the name comes from Name as above, so a contact's entry
      // equals that of its partner. Customer 100 with two contacts in the domain remains one
      // entry.
      if (KontaktPartner(k[0], k[1], k[2], typ, nr))
        Merken(r, {typ, nr, Name(typ, nr), {}, {}});
    }
  }
  FDomains.insert(ADomain, r);
  return r;
}

// The first step that yields a partner wins. A ticket that is missing or has no partner number is
// no obstacle; the search goes on with the sender. Without a result the mail stays unlinked.
std::optional<TMailPartnerZiel> TMailPartnerRegel::Bestimmen(const QString &AVonAdresse, const QString &ATicketNummer, const QString &ATicketId)
{
  // 1. The ticket the mail belongs to names the partner.
  if (!ATicketNummer.isEmpty() || !ATicketId.isEmpty()) {
    // Each key is bound twice, once to test that it is not empty. With an empty id and number "T5"
    // the first branch is false, so tickets with a blank id cannot match.
    TAbfrage &t = Abfrage(QStringLiteral("SELECT customer_number, prospect_number, supplier_number FROM ticket WHERE tenant_id = ?"
                                         " AND is_deleted = 0 AND ((? <> '' AND id = ?) OR (? <> '' AND ticket_number = ?)) LIMIT 1"),
                          {FMandant, ATicketId, ATicketId, ATicketNummer, ATicketNummer});
    QString typ, nr;
    const bool partner = t.Next() && KontaktPartner(t.Text(0), t.Text(1), t.Text(2), typ, nr);
    // The reset closes the statement after its LIMIT 1 row; typ and nr have been filled before
    // that.
    t.Reset();
    if (partner)
      return TMailPartnerZiel{typ, nr, Name(typ, nr), {}, QStringLiteral("ticket")};
  }
  // The same trimming and lower case as in the index expression; the result is also the cache key.
  const QString von = AVonAdresse.trimmed().toLower();
  if (!von.contains(QLatin1Char('@')))
    return std::nullopt;
  // 2. The sender's address belongs to exactly one partner or contact person.
  const QVector<TMailPartnerZiel> besitzer = Besitzer(von);
  if (besitzer.size() == 1) {
    // Wie is set on a copy, so the cached entry stays neutral.
    TMailPartnerZiel z = besitzer.first();
    z.Wie = QStringLiteral("adresse");
    return z;
  }
  // 3. The sender's domain belongs to exactly one partner.
  const QString domain = MailPartnerDomain(von);
  // A sender such as "@firma.de" passes the '@' test above but ends here.
  if (domain.isEmpty())
    return std::nullopt;
  const QVector<TMailPartnerZiel> partner = DomainPartner(domain);
  if (partner.size() == 1) {
    TMailPartnerZiel z = partner.first();
    z.Wie = QStringLiteral("domain");
    return z;
  }
  return std::nullopt;
}

void MailPartnerSchreiben(TDatenbank &ADb, const QString &AMandant, const QString &AMailId, const TMailPartnerZiel &AZiel,
                          const QString &AJetzt, const QString &ALogin)
{
  // An empty Wie is stored as "geloest", the mark that makes the stock run's SELECT pass over the
  // mail. Id and tenant must both match, else no row changes.
  ADb.Exec(QStringLiteral("UPDATE posteingang SET row_version = row_version + 1, updated_at_utc = ?, updated_by = ?, partner_type = ?,"
                          " partner_number = ?, partner_name = ?, contact_number = ?, assigned_how = ?, assigned_at_utc = ?, assigned_by = ?"
                          " WHERE id = ? AND tenant_id = ?"),
           {AJetzt, ALogin, AZiel.Typ, AZiel.Nummer, AZiel.Name, AZiel.Kontakt, AZiel.Wie.isEmpty() ? QStringLiteral("geloest") : AZiel.Wie,
            AJetzt, ALogin, AMailId, AMandant});
}

void MailPartnerSchreibenStapel(TDatenbank &ADb, const QString &AMandant, const QVector<QPair<QString, TMailPartnerZiel>> &ALinks,
                                const QString &AJetzt, const QString &ALogin)
{
  if (ALinks.isEmpty())
    return;
  // Null when no module schema is found; the rows are then still written, but the index step below
  // is left out.
  const TModulSchema *modul = ModulSchema(QStringLiteral("posteingang"));
  QStringList ids;
  ids.reserve(ALinks.size());
  {
    // The search index's update trigger would rewrite each row's text in a trigger run of its
    // own; with the triggers off while the links are written, the texts follow below all at
    // once. Where the table has triggers of another kind, they stay on and run as usual. One
    // statement prepared once, one step per mail.
    TSuchindexOhneTrigger ohne(ADb, QStringLiteral("posteingang"));
    // Numbered parameters let time and login serve two columns each from one binding. The
    // statement is declared after the trigger guard and so is destroyed before it.
    auto q = ADb.Abfrage(QStringLiteral("UPDATE posteingang SET row_version = row_version + 1, updated_at_utc = ?1, updated_by = ?2,"
                                        " partner_type = ?3, partner_number = ?4, partner_name = ?5, contact_number = ?6, assigned_how = ?7,"
                                        " assigned_at_utc = ?1, assigned_by = ?2 WHERE id = ?8 AND tenant_id = ?9"));
    for (const auto &[id, z] : ALinks) {
      q->Reset();
      q->BindText(1, AJetzt).BindText(2, ALogin).BindText(3, z.Typ).BindText(4, z.Nummer).BindText(5, z.Name).BindText(6, z.Kontakt);
      q->BindText(7, z.Wie.isEmpty() ? QStringLiteral("geloest") : z.Wie).BindText(8, id).BindText(9, AMandant);
      q->Exec();
      ids << id;
    }
  }
  // This has to follow the block above, because the texts are to be built from the rows with their
  // new partner values.
  if (modul != nullptr) {
    TSuchindexStapel stapel(ADb, *modul);
    stapel.Abschliessen(ids);
  }
}

TMailPartnerLauf MailPartnerBestand(TDatenbank &ADb, const QString &AMandant, const QString &AJetzt, const QString &ALogin, int AHoechstens)
{
  TMailPartnerLauf lauf;
  TMailPartnerRegel regel(ADb, AMandant);
  // Empty on a tenant's first run, and id > '' then starts with the lowest id.
  const QString ab =
      ADb.Wert(QStringLiteral("SELECT last_id FROM kiv_mail_partner_lauf WHERE tenant_id = ?"), {AMandant}).value_or(QString());
  struct TMail {
    QString Id, Von, TicketNr, TicketId;
  };
  // Ordering by id makes the last id read a usable position. Mails for which the rule finds
  // nothing still match this query, so without a position every run would check the same first
  // block again.
  const auto lesen = [&](const QString &ANach, int AAnzahl) {
    QVector<TMail> r;
    auto q = ADb.Abfrage(QStringLiteral("SELECT id, coalesce(from_address, ''), coalesce(ticket_number, ''), coalesce(ticket_id, '')"
                                        " FROM posteingang WHERE tenant_id = ? AND coalesce(partner_number, '') = '' AND is_deleted = 0"
                                        " AND id > ? AND coalesce(assigned_how, '') <> 'geloest' ORDER BY id LIMIT ?"),
                         {AMandant, ANach, AAnzahl});
    while (q->Next())
      r.push_back({q->Text(0), q->Text(1), q->Text(2), q->Text(3)});
    return r;
  };
  QVector<TMail> mails = lesen(ab, AHoechstens);
  // Past the end: the rest of the turn starts at the beginning again.
  if (mails.size() < AHoechstens && !ab.isEmpty()) {
    // With a limit of 5, position m7 and only m8 and m9 left, up to three mails are read from the
    // start. Those after m7 are dropped because the first read already has them.
    const QVector<TMail> vorn = lesen(QString(), AHoechstens - int(mails.size()));
    for (const TMail &m : vorn)
      if (m.Id <= ab)
        mails.push_back(m);
  }
  QString letzte;
  QVector<QPair<QString, TMailPartnerZiel>> links;
  for (const TMail &m : mails) {
    ++lauf.Geprueft;
    letzte = m.Id;
    if (auto z = regel.Bestimmen(m.Von, m.TicketNr, m.TicketId))
      links.append({m.Id, std::move(*z)});
  }
  // Writing starts only after all mails are read and decided, so no update disturbs a running
  // SELECT.
  MailPartnerSchreibenStapel(ADb, AMandant, links, AJetzt, ALogin);
  lauf.Zugeordnet = int(links.size());
  // A turn below the limit has seen every open mail, so its last id is not kept. A full turn
  // stores it, even when it lies in the part read from the start. With no mail checked the stored
  // position is left alone.
  if (!letzte.isEmpty())
    ADb.Exec(QStringLiteral("INSERT INTO kiv_mail_partner_lauf (tenant_id, last_id) VALUES (?, ?)"
                            " ON CONFLICT (tenant_id) DO UPDATE SET last_id = excluded.last_id"),
             {AMandant, mails.size() < AHoechstens ? QString() : letzte});
  return lauf;
}

} // namespace kivServer
