// libFuzzer target for the whole mail chain through the services: arbitrary bytes imported as a
// message of a team mailbox (with the partner rule the import applies), read back through
// MailService.NachrichtKompakt (valid JSON, the stored fields), every attachment through
// MailService.Anhang (Base64 of exactly the stored size), the stock partner run, and a reply built
// from the mail's subject, sender and HTML the way the ticket acknowledgement builds it, parsed
// back by GMime with its one recipient. A crash, a sanitizer report or a broken promise is a
// finding. Run by hand in a clang tree, seeded with the mail fixtures:
//   build-fuzz/bench/server/kiv_fuzz_server_mail_kette -max_total_time=600 -max_len=200000 corpus/ seeds/
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"
#include "kivServer.Mail.h"
#include "kivServer.MailMime.h"
#include "kivServer.MailPartner.h"
#include "kivServer.MailVersand.h"
#include "kivServer.Sicherheit.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace kivServer;

namespace {

// A broken promise names its line before the abort: in an optimized build every abort call may
// share one address, so the debugger's line would not tell the checks apart.
void PruefenIn(bool AOk, const char *APruefung, int AZeile)
{
  if (AOk)
    return;
  fprintf(stderr, "fuzz_server_mail_kette.cpp:%d: Zusage verletzt: %s\n", AZeile, APruefung);
  std::abort();
}
#define Pruefen(x) PruefenIn((x), #x, __LINE__)

struct TUmgebung {
  QTemporaryDir Ordner;
  std::unique_ptr<TDatenbank> Db;
  std::unique_ptr<TDienste> Dienste;
  QString Mandant;

  TUmgebung()
  {
    Db = std::make_unique<TDatenbank>(Ordner.path() + QStringLiteral("/f.db"));
    Mandant = DatenbankInitialisieren(*Db, QStringLiteral("admin"), QStringLiteral("admin-Passwort")).MandantId;
    Dienste = std::make_unique<TDienste>(*Db);
    Rufen("LoginService", "Login", {{QStringLiteral("AUserName"), QStringLiteral("admin")}, {QStringLiteral("APassword"), QStringLiteral("admin-Passwort")}});
    InTransaktion(*Db, [&] {
      Db->Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, visibility) VALUES ('pf', ?, 1, 0, 'F', 'team')"),
               {Mandant});
      // Partners whose addresses the fixtures and their mutations use, and a shared domain.
      const char *const adressen[] = {"joerg@beispiel.de", "zoe@latin.example", "info@shop.example", "a@b.c", "x@beispiel.de"};
      int i = 0;
      for (const char *a : adressen) {
        Db->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, company, email) VALUES (?, ?, 1, 0, ?, 'F', ?)"),
                 {NeueId(), Mandant, QStringLiteral("K%1").arg(i), QLatin1String(a)});
        Db->Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, row_version, is_deleted, number, customer_number, email) VALUES (?, ?, 1, 0, ?, ?, ?)"),
                 {NeueId(), Mandant, QStringLiteral("AP%1").arg(i), QStringLiteral("K%1").arg(i), QStringLiteral("k%1@").arg(i) + QString::fromLatin1(a).section(QLatin1Char('@'), 1)});
        ++i;
      }
    });
  }

  kivRemoting::TMessage Rufen(const char *ADienst, const char *AOp, std::vector<kivRemoting::TParameter> AP)
  {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QLatin1String(ADienst), QLatin1String(AOp));
    m.ClientId = QStringLiteral("fuzz");
    for (auto &p : AP)
      m.Write(p.Name, p.Value);
    return Dienste->Ausfuehren(m);
  }
};

TUmgebung &Umgebung()
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static TUmgebung u;
  return u;
}

QString Text(const nlohmann::json &AO, const char *AName)
{
  const auto it = AO.find(AName);
  return it != AO.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse)
{
  TUmgebung &u = Umgebung();
  const QByteArray roh(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(AGroesse));
  const TMailImport imp = InTransaktion(*u.Db, [&] { return MailImportieren(*u.Db, u.Mandant, QStringLiteral("pf"), roh, 1'700'000'000'000, QStringLiteral("fuzz")); });
  if (!imp.Id.isEmpty()) {
    const QString kompakt = u.Rufen("MailService", "NachrichtKompakt", {{QStringLiteral("AMailId"), imp.Id}}).ReadString(QStringLiteral("Result"));
    const nlohmann::json k = nlohmann::json::parse(kompakt.toStdString(), nullptr, false);
    Pruefen(k.is_object());
    const QString betreff = Text(k, "subject"), vonName = Text(k, "fromName"), vonAdresse = Text(k, "fromAddress"), html = Text(k, "bodyHtml");
    const auto anhaenge = k.find("attachments");
    Pruefen(anhaenge != k.end() && anhaenge->is_array());
    for (const auto &a : *anhaenge) {
      const QString id = Text(a, "id");
      Pruefen(!id.isEmpty());
      const QString b64 = u.Rufen("MailService", "Anhang", {{QStringLiteral("AAnhangId"), id}}).ReadString(QStringLiteral("Result"));
      const auto d = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      Pruefen(bool(d));
      const QString groesse = u.Db->Wert(QStringLiteral("SELECT content_size FROM post_anhaenge WHERE id = ?"), {id}).value_or(QString());
      Pruefen(QString::number(d.decoded.size()) == groesse);
    }
    // The partner the import linked exists in the tenant.
    const QString partner = u.Db->Wert(QStringLiteral("SELECT coalesce(partner_type, '') || '|' || coalesce(partner_number, '') FROM posteingang WHERE id = ?"),
                                       {imp.Id}).value_or(QString());
    if (partner != QLatin1String("|"))
      Pruefen(MailPartnerName(*u.Db, u.Mandant, partner.section(QLatin1Char('|'), 0, 0), partner.section(QLatin1Char('|'), 1)).has_value());

    // A reply to this mail, as the acknowledgement writes one: refused cleanly or well-formed
    // with exactly the one recipient.
    TMailAntwort m;
    m.VonName = vonName;
    m.VonAdresse = QStringLiteral("service@kiverp.example");
    m.AnName = vonName;
    m.AnAdresse = vonAdresse;
    m.Betreff = QStringLiteral("Re: ") + betreff;
    m.Html = html.left(200000);
    m.Text = MailTextAusHtml(m.Html);
    m.MessageId = QStringLiteral("fuzz@kiverp.example");
    m.InReplyTo = u.Db->Wert(QStringLiteral("SELECT coalesce(message_id, '') FROM posteingang WHERE id = ?"), {imp.Id}).value_or(QString());
    m.DatumMs = 1'700'000'000'000;
    QByteArray antwort;
    try {
      antwort = MailAntwortBauen(m);
    } catch (const EMailAufbau &) {
    }
    if (!antwort.isEmpty()) {
      const TMailGelesen r = MailLesen(antwort);
      Pruefen(r.VonAdresse == QLatin1String("service@kiverp.example"));
      Pruefen(MailEinzelAdresse(r.An).compare(MailEinzelAdresse(vonAdresse), Qt::CaseInsensitive) == 0);
      Pruefen(r.MessageId == QLatin1String("fuzz@kiverp.example"));
    }
  }
  // The stock run over what is there, then a clean table for the next input.
  InTransaktion(*u.Db, [&] {
    MailPartnerBestand(*u.Db, u.Mandant, QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("fuzz"), 50);
    for (const char *t : {"kiv_mail_roh", "kiv_mail_zustand", "kiv_mail_teile", "kiv_mail_bilder", "post_anhaenge", "posteingang"})
      u.Db->Exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
  });
  return 0;
}
