// libFuzzer target for the server's request path, against an in-memory database set up once:
// one tenant with its seed rows, the administrator and a user without any right, each with a
// session. An input is either a raw HTTP body (envelope decoding and everything behind it) or,
// for most inputs, a well-formed request built from the input: the first bytes pick the
// operation and the session, the rest gives its parameters (texts separated by 0x01), so the
// fuzzer spends its time in dispatch, the JSON parameters and the queries built from them.
//
// The server must answer every input with an answer or an error envelope; a crash, a sanitizer
// report or an answer that does not decode is a finding. Part of the inputs go to the dashboard
// service, whose tile SQL runs on a second, read-only connection: the database lives in a file
// for that, and any change to it made by another connection than the server's own (which SQLite
// reports through PRAGMA data_version) is a finding too.
#include "kivServer.Dashboard.h"
#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"
#include "platform/remoting/kivRemoting.Services.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace kivServer;
using kivRemoting::TMessage;
using kivRemoting::TParamDef;
using kivRemoting::TValueType;

namespace {

struct TOp {
  const char *Dienst;
  const char *Name;
  std::vector<TParamDef> Params;
};

struct TUmgebung {
  std::unique_ptr<QTemporaryDir> Ordner;
  std::unique_ptr<TDatenbank> Db;
  std::unique_ptr<TDienste> Dienste;
  std::vector<TOp> Ops;
};

TUmgebung &Umgebung()
{
  static TUmgebung u = [] {
    TUmgebung r;
    r.Ordner = std::make_unique<QTemporaryDir>();
    r.Db = std::make_unique<TDatenbank>(r.Ordner->path() + QStringLiteral("/fuzz.db"));
    DashboardSqlZeitLimitMs = 100; // the same guard, reached sooner
    const TInitErgebnis init = DatenbankInitialisieren(*r.Db, QStringLiteral("admin"), QStringLiteral("fuzz-Passwort"));
    InTransaktion(*r.Db, [&] {
      const QString admin = r.Db->Wert(QStringLiteral("SELECT id FROM kiv_users")).value();
      const QString ohne = NeueId(), rolle = NeueId();
      r.Db->Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, default_tenant_id) VALUES (?, 'ohne', 'ohne', ?)"),
                 {ohne, init.MandantId});
      r.Db->Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, 'leer')"), {rolle, init.MandantId});
      r.Db->Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"), {ohne, rolle});
      for (const auto &[client, user] : {std::pair{QStringLiteral("f"), admin}, std::pair{QStringLiteral("o"), ohne}})
        r.Db->Exec(QStringLiteral("INSERT INTO kiv_sessions (client_id, user_id, tenant_id, last_seen_ms) VALUES (?, ?, ?, ?)"),
                   {client, user, init.MandantId, QVariant::fromValue<qlonglong>(1'700'000'000'000)});
    });
    r.Dienste = std::make_unique<TDienste>(*r.Db);
    r.Dienste->Uhr = [] { return int64_t(1'700'000'000'000); };
    using T = TValueType;
    r.Ops = {{kDatenDienst, "Lesen", {{"AAbfrage", T::String}}},
             {kDatenDienst, "Anlegen", {{"AModul", T::String}, {"AId", T::String}, {"AWerte", T::String}, {"AEntwurf", T::Boolean}}},
             {kDatenDienst, "Speichern", {{"AModul", T::String}, {"AId", T::String}, {"ARowVersion", T::Integer}, {"AWerte", T::String}}},
             {kDatenDienst, "Loeschen", {{"AModul", T::String}, {"AId", T::String}, {"ARowVersion", T::Integer}}},
             {"TabellenService", "Anzahl",
              {{"AModul", T::String}, {"AFilterFeld", T::String}, {"AFilterWert", T::String}, {"ASuche", T::String},
               {"ASuchSpalten", T::String}, {"AZusatzFilter", T::String}}}};
    // Every operation of the contracts that the server serves, with its own parameters.
    for (const kivRemoting::TServiceDef &d : kivRemoting::ServiceDefs())
      for (const kivRemoting::TOperationDef &o : d.Operations)
        if (std::strcmp(d.Name, "LoginService") != 0) // signing in would only burn hash rounds
          r.Ops.push_back({d.Name, o.Name, o.Params});
    return r;
  }();
  return u;
}

// Reads the next parameter value from the input.
struct TLeser {
  const uint8_t *P;
  const uint8_t *Ende;

  QString Text()
  {
    const uint8_t *s = P;
    while (P < Ende && *P != 0x01)
      ++P;
    const QString t = QString::fromUtf8(reinterpret_cast<const char *>(s), qsizetype(P - s));
    if (P < Ende)
      ++P;
    return t;
  }
  int32_t Zahl()
  {
    int32_t v = 0;
    const size_t n = std::min<size_t>(4, size_t(Ende - P));
    std::memcpy(&v, P, n);
    P += n;
    return v;
  }
  bool Ja() { return P < Ende && (*P++ & 1); }
};

// Starts of tile statements, so that the fuzzer reaches the sandbox's authorizer and views
// rather than the parser's first error.
const char *const kSqlAnfaenge[] = {"", "SELECT ", "SELECT count(*) FROM ", "SELECT * FROM kunden ", "WITH RECURSIVE c(x) AS (",
                                    "SELECT {tenant}, {benutzer} ", "SELECT * FROM main.", "PRAGMA ", "ATTACH ", "SELECT 1; "};

int64_t DatenVersion(TDatenbank &ADb)
{
  return ADb.Wert(QStringLiteral("PRAGMA data_version")).value_or(QString()).toLongLong();
}

// A dashboard call: the operation from the next byte, its one text parameter from the rest.
TMessage DashboardAnfrage(const uint8_t *AData, size_t ASize, bool AOhneRecht)
{
  static const char *const kOps[] = {"Kacheln", "Speichern", "Loeschen", "Positionen", "Wert", "Testen"};
  static const char *const kParameter[] = {nullptr, "AJson", "AId", "AJson", "AId", "ASql"};
  const int op = AData[0] % 6;
  TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("DashboardService"), QLatin1String(kOps[op]));
  m.ClientId = AOhneRecht ? QStringLiteral("o") : QStringLiteral("f");
  if (kParameter[op]) {
    QString text = ASize > 2 ? QString::fromUtf8(reinterpret_cast<const char *>(AData + 2), qsizetype(ASize - 2)) : QString();
    if (op == 5)
      text.prepend(QLatin1String(kSqlAnfaenge[(ASize > 1 ? AData[1] : 0) % std::size(kSqlAnfaenge)]));
    m.WriteString(QLatin1String(kParameter[op]), text);
  }
  return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  TUmgebung &u = Umgebung();
  if (ASize < 2)
    return 0;
  const uint8_t modus = AData[0];
  QByteArray body;
  if (modus % 8 == 0) {
    body = QByteArray(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  } else if (modus % 8 == 6 || modus % 8 == 5) {
    body = kivRemoting::Encode(DashboardAnfrage(AData + 1, ASize - 1, modus % 16 == 5));
  } else if (modus % 8 == 7) {
    // A tenant default of a catalogue module from the input, then a new record of that module
    // that the server fills from it.
    static const char *const kModule[] = {"kunden", "artikel", "postfaecher", "belege"};
    const QString modul = QLatin1String(kModule[AData[1] % 4]);
    TLeser l{AData + 2, AData + ASize};
    TMessage v;
    v.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("EinstellungService"), QStringLiteral("SetStandardEinstellung"));
    v.ClientId = QStringLiteral("f");
    v.WriteString(QStringLiteral("ASchluessel"), QStringLiteral("vorgabe.") + modul);
    v.WriteString(QStringLiteral("AWert"), l.Text());
    int vs = 0;
    kivRemoting::Decode(u.Dienste->Bearbeiten(kivRemoting::Encode(v), vs));
    TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QLatin1String(kDatenDienst), QStringLiteral("Anlegen"));
    m.ClientId = QStringLiteral("f");
    m.WriteString(QStringLiteral("AModul"), modul);
    m.WriteString(QStringLiteral("AId"), l.Text());
    m.WriteString(QStringLiteral("AWerte"), l.Text());
    m.WriteBoolean(QStringLiteral("AEntwurf"), l.Ja());
    body = kivRemoting::Encode(m);
  } else {
    const TOp &op = u.Ops[AData[1] % u.Ops.size()];
    TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QLatin1String(op.Dienst), QLatin1String(op.Name));
    m.ClientId = modus % 8 == 7 ? QStringLiteral("o") : QStringLiteral("f");
    TLeser l{AData + 2, AData + ASize};
    for (const TParamDef &p : op.Params) {
      const QString name = QLatin1String(p.Name);
      switch (p.Type) {
      case TValueType::String: m.WriteString(name, l.Text()); break;
      case TValueType::Integer: m.WriteInteger(name, l.Zahl()); break;
      case TValueType::Boolean: m.WriteBoolean(name, l.Ja()); break;
      default: m.WriteRows(name, {}); break;
      }
    }
    body = kivRemoting::Encode(m);
  }
  int status = 0;
  const int64_t version = DatenVersion(*u.Db);
  const QByteArray antwort = u.Dienste->Bearbeiten(body, status);
  if (DatenVersion(*u.Db) != version) // another connection wrote: the SQL sandbox leaked
    std::abort();
  const TMessage a = kivRemoting::Decode(antwort); // raises (and so aborts) on a broken answer
  if ((status == 200) != (a.Kind == kivRemoting::TMessageKind::Answer))
    std::abort();
  return 0;
}
