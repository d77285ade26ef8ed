/*
 * Finds business partners by the last seven digits of a phone number and sets up starting master
 * data for a tenant. A search registers an SQL function on its connection and creates the phone
 * indexes; its queries need both. It then collects direct hits from the partner tables and after
 * them partners reached through their contact persons, all into one tab-separated list without
 * duplicates. The caller's number and the stored numbers go through the same digit reduction, so
 * differently written numbers still meet. The master data part inserts countries, ticket
 * priorities and optionally an administrator through one generic insert.
 */
#include "kivServer.Telefonie.h"

#include "kivServer.Datenbank.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <sqlite3.h>

#include <cstring>

namespace kivServer {

namespace {

// The last 7 digits of a UTF-8 phone text in national form ("0049..." and "+49..." with more
// than 8 digits become "0..."), into AZiel; their count. Written on bytes without allocating: it
// runs once per phone column and row of a search.
int TelZiffern7(const unsigned char *AText, int ALaenge, char (&AZiel)[8])
{
  char anfang[4];
  // Ring buffer: digit number i lies at i % 7, so after the loop it holds the last seven digits
  // whatever the length of the text.
  char ende[7];
  int n = 0;
  for (int i = 0; i < ALaenge; ++i) {
    const unsigned char c = AText[i];
    if (c < '0' || c > '9')
      continue;
    if (n < 4)
      anfang[n] = char(c);
    ende[n % 7] = char(c);
    ++n;
  }
  // How many leading digits the national form drops, and whether it puts a "0" before the rest.
  int weg = 0;
  // The length test comes first because anfang is only filled as far as digits were found.
  if (n >= 4 && std::memcmp(anfang, "0049", 4) == 0) {
    weg = 4;
  } else if (n > 8 && std::memcmp(anfang, "49", 2) == 0) {
    // "49" counts as a country code only when the first byte after leading blanks and control
    // characters is a plus.
    int i = 0;
    while (i < ALaenge && AText[i] <= 32)
      ++i;
    if (i < ALaenge && AText[i] == '+')
      weg = 2;
  }
  const int rest = n - weg;                      // digits after the dropped prefix
  const int nullVorne = weg > 0 ? 1 : 0;         // the "0" put before them
  const int gesamt = rest + nullVorne;
  const int k = gesamt < 7 ? gesamt : 7;
  // The last k digits of "0" + rest: from the ring of the last 7 digits, and the "0" when reached.
  for (int j = 0; j < k; ++j) {
    // Example "0049 30 1234": ten digits, weg 4, rest 6, gesamt 7, k 7. Position 0 gives the "0",
    // positions 1 to 6 read digits 4 to 9, and the result is "0301234".
    const int pos = gesamt - k + j; // index in the national form
    if (nullVorne && pos == 0)
      AZiel[j] = '0';
    else {
      // The highest index reached is n - 1 and at most seven are read, so each one is still in the
      // ring.
      const int quelle = weg + pos - nullVorne; // index in the digits
      AZiel[j] = ende[quelle % 7];
    }
  }
  // AZiel needs its eighth byte for this terminator when k is 7.
  AZiel[k] = 0;
  return k;
}

// kiv_tel7_gleich(phone, digits): 1 when the last 7 digits of the phone's national form equal
// the digits, else 0.
void TelSqlGleich(sqlite3_context *AKontext, int, sqlite3_value **AWerte)
{
  // The text is fetched before its byte count, so that sqlite3_value_bytes measures the UTF-8 form
  // even when the column holds a number.
  const unsigned char *t = sqlite3_value_text(AWerte[0]);
  const unsigned char *z = sqlite3_value_text(AWerte[1]);
  // An SQL NULL on either side counts as no match and gives 0 rather than NULL.
  if (t == nullptr || z == nullptr) {
    sqlite3_result_int(AKontext, 0);
    return;
  }
  char ziffern[8];
  const int n = TelZiffern7(t, sqlite3_value_bytes(AWerte[0]), ziffern);
  const int m = sqlite3_value_bytes(AWerte[1]);
  // The lengths must agree, so "12345" matches only a phone whose whole national form is those
  // five digits, not a longer one ending in them. A phone without digits never matches. The length
  // test also keeps memcmp inside both texts.
  sqlite3_result_int(AKontext, n > 0 && n == m && std::memcmp(ziffern, z, size_t(n)) == 0 ? 1 : 0);
}

// Links the letter sent to the client with the partner table and the column that holds its number.
struct TTelArt {
  const char *Buchstabe;
  const char *Modul;
  const char *Nummer;
};
// The order decides which hits come first when the limit cuts the list, and KundenNachTelefon also
// picks entries by position for contact persons.
constexpr TTelArt kTelArten[] = {{"K", "kunden", "customer_number"},
                                 {"I", "interessenten", "prospect_number"},
                                 {"L", "lieferanten", "supplier_number"}};

// "phone", "phone2" and "mobile" as far as the table has them, each compared through kiv_tel7_gleich.
QString TelBedingung(const QString &AModul)
{
  const TModulSchema *m = ModulSchema(AModul);
  QStringList oder;
  for (const char *s : {"phone", "phone2", "mobile"})
    if (m && m->EigeneSpalten.contains(QLatin1String(s)))
      oder << QStringLiteral("kiv_tel7_gleich(%1, ?1)").arg(Quote(QLatin1String(s)));
  // Without a known module or phone column the condition is a constant false, so the query stays
  // valid and finds nothing. The parentheses keep the ORs together behind the caller's ANDs.
  return oder.isEmpty() ? QStringLiteral("0") : QLatin1Char('(') + oder.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Tabs separate the fields and line feeds the rows of the answer, so neither may remain inside a
// value.
QString TelFeld(const QString &AText)
{
  QString s = AText;
  s.replace(QLatin1Char('\t'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return s.trimmed();
}

// The outer trim removes the joining blank when one of the two names is empty.
QString TelPerson(const QString &AVorname, const QString &AName)
{
  return (AVorname.trimmed() + QLatin1Char(' ') + AName.trimmed()).trimmed();
}

// A narrow index over the phone columns per table: the search scans it instead of the wide
// rows and reads the few matching rows afterwards. Made on the first search of a database.
QString TelIndexSpalten(const QString &AModul)
{
  const TModulSchema *m = ModulSchema(AModul);
  // The two columns compared for equality come first, so the scan is confined to one tenant's
  // undeleted rows. With the phone columns behind them the inner select needs nothing from the
  // table itself.
  QStringList s{QStringLiteral("tenant_id"), QStringLiteral("is_deleted")};
  for (const char *c : {"phone", "phone2", "mobile"})
    if (m && m->EigeneSpalten.contains(QLatin1String(c)))
      s << Quote(QLatin1String(c));
  return s.join(QStringLiteral(", "));
}

// Must run before the search queries: they name these indexes with INDEXED BY, and SQLite refuses
// such a statement when the index is absent. An index that already exists under the name is kept
// as it is.
void TelIndizesAnlegen(TDatenbank &ADb)
{
  for (const char *t : {"kunden", "interessenten", "lieferanten", "kontaktadressen"})
    ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                 .arg(Quote(QStringLiteral("kiv_tel_") + QLatin1String(t)), Quote(QLatin1String(t)), TelIndexSpalten(QLatin1String(t))));
}

// Answers one line per partner with number, name, person, a fourth field (city or
// "Ansprechpartner") and kind letter. Invalid digits raise EERPUngueltigeAnfrage before the
// database is touched.
void KundenNachTelefon(TMailKontakteAufruf &A)
{
  const QString ziffern = A.Anfrage.ReadString(QStringLiteral("AZiffern")).trimmed();
  if (ziffern.isEmpty() || ziffern.size() > 7)
    throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"AZiffern\": 1 bis 7 Ziffern erwartet."));
  // Compares with ASCII digits, since the SQL function yields only those; digits of other scripts
  // are refused.
  for (QChar c : ziffern)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      throw EERPUngueltigeAnfrage(QStringLiteral("Parameter \"AZiffern\": nur Ziffern erlaubt."));
  TelefonFunktionRegistrieren(A.Db);
  TelIndizesAnlegen(A.Db);

  QStringList zeilen;
  QSet<QString> gesehen;
  auto aufnehmen = [&](const QString &ABuchstabe, const QString &ANummer, const QString &AName, const QString &AAlt,
                       const QString &AVierter) {
    // The letter is part of the key, so a customer and a supplier with the same number both stay
    // in the list.
    const QString schluessel = ABuchstabe + QLatin1Char('|') + ANummer;
    if (ANummer.trimmed().isEmpty() || gesehen.contains(schluessel) || zeilen.size() >= kTelefonMaxTreffer)
      return;
    gesehen.insert(schluessel);
    zeilen << QStringList{TelFeld(ANummer), TelFeld(AName), TelFeld(AAlt), TelFeld(AVierter), ABuchstabe}.join(QLatin1Char('\t'));
  };
  auto darf = [&](const char *AModul) { return RechtEnthalten(A.S.Rechte, QLatin1String(AModul), QStringLiteral("ansehen")); };

  for (const TTelArt &art : kTelArten) {
    if (!darf(art.Modul))
      continue;
    // The inner select finds rowids in the narrow index, the outer one reads the wide rows. ?1 is
    // the digits and ?2 the tenant. The chained arg calls fill the lowest placeholder left, so the
    // limit must come before the index name. LIMIT holds per table, while aufnehmen enforces it
    // for the whole list.
    auto q = A.Db.Abfrage(QStringLiteral("SELECT %1, company, first_name, name, city FROM %2 WHERE rowid IN"
                                         " (SELECT rowid FROM %2 INDEXED BY %5 WHERE tenant_id = ?2 AND is_deleted = 0 AND %3)"
                                         " ORDER BY %1, id LIMIT %4")
                              .arg(Quote(QLatin1String(art.Nummer)), Quote(QLatin1String(art.Modul)),
                                   TelBedingung(QLatin1String(art.Modul)))
                              .arg(kTelefonMaxTreffer)
                              .arg(Quote(QStringLiteral("kiv_tel_") + QLatin1String(art.Modul))),
                          {ziffern, A.S.MandantId});
    while (q->Next()) {
      const QString person = TelPerson(q->Text(2), q->Text(3));
      const QString firma = q->Text(1).trimmed();
      // A partner without a company shows the person's name in both name fields.
      aufnehmen(QLatin1String(art.Buchstabe), q->Text(0), firma.isEmpty() ? person : firma, person, q->Text(4));
    }
  }

  // Contact persons stand for their partner (customer first, then supplier, then prospect).
  if (darf("kontaktadressen") && zeilen.size() < kTelefonMaxTreffer) {
    // At most 500 contacts are examined; those skipped below do not count towards the hit limit.
    auto q = A.Db.Abfrage(QStringLiteral("SELECT customer_number, supplier_number, prospect_number, first_name, name FROM kontaktadressen"
                                         " WHERE rowid IN (SELECT rowid FROM kontaktadressen INDEXED BY kiv_tel_kontaktadressen"
                                         " WHERE tenant_id = ?2 AND is_deleted = 0 AND %1) ORDER BY name, first_name, id LIMIT 500")
                              .arg(TelBedingung(QStringLiteral("kontaktadressen"))),
                          {ziffern, A.S.MandantId});
    while (q->Next() && zeilen.size() < kTelefonMaxTreffer) {
      const TTelArt *art = nullptr;
      QString nummer;
      // The second value is the column in the select above, which has the supplier before the
      // prospect, unlike kTelArten. The first filled number wins: a contact with customer 1001 and
      // supplier 7003 stands for customer 1001 only.
      for (const auto &[spalte, index] : {std::pair{&kTelArten[0], 0}, std::pair{&kTelArten[2], 1}, std::pair{&kTelArten[1], 2}})
        if (!q->Text(index).trimmed().isEmpty()) {
          art = spalte;
          nummer = q->Text(index).trimmed();
          break;
        }
      // The partner's own table needs the view right too, not just the contacts. Partners already
      // listed are skipped here, before a query is spent on them.
      if (!art || !darf(art->Modul) || gesehen.contains(QLatin1String(art->Buchstabe) + QLatin1Char('|') + nummer))
        continue;
      auto p = A.Db.Abfrage(QStringLiteral("SELECT company, first_name, name FROM %1 WHERE tenant_id = ? AND is_deleted = 0"
                                           " AND %2 = ? LIMIT 1")
                                .arg(Quote(QLatin1String(art->Modul)), Quote(QLatin1String(art->Nummer))),
                            {A.S.MandantId, nummer});
      if (!p->Next())
        continue; // a contact of a partner that does not exist (or not here)
      const QString firma = p->Text(0).trimmed();
      const QString partner = firma.isEmpty() ? TelPerson(p->Text(1), p->Text(2)) : firma;
      aufnehmen(QLatin1String(art->Buchstabe), nummer, partner, TelPerson(q->Text(3), q->Text(4)), QStringLiteral("Ansprechpartner"));
    }
  }
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), zeilen.join(QLatin1Char('\n')));
}

// Inserts one row with the standard columns and the given values. An unknown module is passed over
// silently, an unknown column throws.
void TelEinfuegen(TDatenbank &ADb, const QString &AModul, const QString &AMandant, const QHash<QString, QString> &AWerte,
                  const QString &AJetzt)
{
  const TModulSchema *m = ModulSchema(AModul);
  if (m == nullptr)
    return;
  QString sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                               " updated_at_utc, updated_by, source_system")
                    .arg(Quote(m->Id));
  QString platz = QStringLiteral("?, ?, 1, 0, ?, 'init', ?, 'init', 'init'");
  // These four values belong to the four question marks above, in that order; the values of AWerte
  // follow behind them.
  QVariantList p{NeueId(), AMandant, AJetzt, AJetzt};
  // QHash has no fixed order, so column, placeholder and value are appended in the same pass to
  // stay aligned.
  for (auto it = AWerte.cbegin(); it != AWerte.cend(); ++it) {
    if (!m->EigeneSpalten.contains(it.key()))
      throw EDatenbankFehler(QStringLiteral("Telefonie: %1 hat keine Spalte %2").arg(AModul, it.key()));
    sql += QStringLiteral(", ") + Quote(it.key());
    platz += QStringLiteral(", ?");
    p << it.value();
  }
  ADb.Exec(sql + QStringLiteral(") VALUES (") + platz + QLatin1Char(')'), p);
}

// One row of the country table; Vorwahl, Amt and Regel go to phone_code, phone_trunk and
// phone_rule.
struct TTelLand {
  const char *Iso, *Iso3, *Name, *Vorwahl, *Amt, *Regel;
  bool Eu;
};
// Area-code rules: the usual length, then prefix=length for the exceptions.
constexpr TTelLand kTelLaender[] = {
    {"DE", "DEU", "Deutschland", "49", "0", "4;30=2,40=2,69=2,89=2,15=3,16=3,17=3,201=3,211=3,221=3,228=3,231=3,341=3,351=3,421=3,511=3,621=3,711=3,911=3", true},
    {"AT", "AUT", "Österreich", "43", "0", "4;1=1,316=3,463=3,512=3,662=3,732=3", true},
    {"CH", "CHE", "Schweiz", "41", "0", "2", false},
    {"GB", "GBR", "Vereinigtes Königreich", "44", "0", "4;20=2,7=4", false},
    {"US", "USA", "Vereinigte Staaten", "1", "1", "3", false},
    {"CA", "CAN", "Kanada", "1", "1", "3", false},
    {"JM", "JAM", "Jamaika", "1876", "1", "", false},
    {"FR", "FRA", "Frankreich", "33", "0", "1", true},
    {"IT", "ITA", "Italien", "39", "", "", true},
    {"NL", "NLD", "Niederlande", "31", "0", "2;6=1", true},
    {"BE", "BEL", "Belgien", "32", "0", "2", true},
    {"LU", "LUX", "Luxemburg", "352", "", "", true},
    {"DK", "DNK", "Dänemark", "45", "", "", true},
    {"PL", "POL", "Polen", "48", "", "2", true},
    {"CZ", "CZE", "Tschechien", "420", "", "", true},
    {"ES", "ESP", "Spanien", "34", "", "", true},
    {"PT", "PRT", "Portugal", "351", "", "", true},
    {"SE", "SWE", "Schweden", "46", "0", "2;8=1", true},
    {"NO", "NOR", "Norwegen", "47", "", "", false},
    {"FI", "FIN", "Finnland", "358", "0", "2", true},
    {"HU", "HUN", "Ungarn", "36", "06", "2;1=1", true},
    {"IE", "IRL", "Irland", "353", "0", "2", true},
    {"RU", "RUS", "Russland", "7", "8", "3", false},
    {"KZ", "KAZ", "Kasachstan", "7", "8", "3", false},
    {"AU", "AUS", "Australien", "61", "0", "1", false},
};

} // namespace

// Gives the digits to pass as AZiffern, made by the same routine that reduces the stored phones. A
// text without digits yields an empty string, which KundenNachTelefon rejects.
QString TelefonSuchZiffern(const QString &ANummer)
{
  const QByteArray b = ANummer.toUtf8();
  char z[8];
  const int n = TelZiffern7(reinterpret_cast<const unsigned char *>(b.constData()), int(b.size()), z);
  return QString::fromLatin1(z, n);
}

// SQLite keeps functions per connection, so each connection that searches needs this call.
// Registering again replaces the same function, which allows a call on every search.
void TelefonFunktionRegistrieren(TDatenbank &ADb)
{
  sqlite3_create_function_v2(ADb.Handle(), "kiv_tel7_gleich", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, TelSqlGleich, nullptr,
                             nullptr, nullptr);
}

void TelefonieRegistrieren(const std::function<void(const char *, const char *, TMailKontakteHandler)> &ARegistrieren)
{
  ARegistrieren("MailService", "KundenNachTelefon", KundenNachTelefon);
}

// Does not look for existing rows and gives each row a new id, so a second call for a tenant
// inserts everything again unless a table constraint stops it.
void TelefonieStammdatenAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &AAdminLogin)
{
  const QString jetzt = JetztUtc();
  InTransaktion(ADb, [&] {
    // Only the name is read as UTF-8, because names such as "Österreich" go beyond ASCII; the
    // other texts are plain ASCII.
    for (const TTelLand &l : kTelLaender)
      TelEinfuegen(ADb, QStringLiteral("laender"), AMandantId,
                   {{QStringLiteral("iso"), QLatin1String(l.Iso)},
                    {QStringLiteral("iso3"), QLatin1String(l.Iso3)},
                    {QStringLiteral("description"), QString::fromUtf8(l.Name)},
                    {QStringLiteral("eu"), l.Eu ? QStringLiteral("1") : QStringLiteral("0")},
                    {QStringLiteral("phone_code"), QLatin1String(l.Vorwahl)},
                    {QStringLiteral("phone_trunk"), QLatin1String(l.Amt)},
                    {QStringLiteral("phone_rule"), QLatin1String(l.Regel)}},
                   jetzt);
    // Counted up before use, so the priorities get positions 1 to 3, with "Normal" at 2 as the
    // default.
    int pos = 0;
    for (const auto &[nummer, text, standard] :
         {std::tuple{"1", "Hoch", false}, std::tuple{"2", "Normal", true}, std::tuple{"3", "Niedrig", false}})
      TelEinfuegen(ADb, QStringLiteral("ticket_prioritaet"), AMandantId,
                   {{QStringLiteral("number"), QLatin1String(nummer)},
                    {QStringLiteral("description"), QLatin1String(text)},
                    {QStringLiteral("pos"), QString::number(++pos)},
                    {QStringLiteral("is_default"), standard ? QStringLiteral("1") : QStringLiteral("0")}},
                   jetzt);
    // Without a login no employee row is made.
    if (!AAdminLogin.isEmpty())
      TelEinfuegen(ADb, QStringLiteral("mitarbeiter"), AMandantId,
                   {{QStringLiteral("personnel_number"), QStringLiteral("M001")},
                    {QStringLiteral("name"), QStringLiteral("Administrator")},
                    {QStringLiteral("user_login"), AAdminLogin}},
                   jetzt);
  });
}

} // namespace kivServer
