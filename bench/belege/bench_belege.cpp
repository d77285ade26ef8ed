// Times of the document service, measured in process (the server's own time for a call, without
// transport): a transfer of an order with n and 4n positions, and an XRechnung and a PDF of 100
// positions.
#include "kivServer.Berichte.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kivServer;

namespace {

// Builds a private database in a temporary folder and calls the document service directly, with no
// server process or network between. The constructor must run in its order: the database is opened
// and initialised, the service is built on it, and the login goes out before any other call, under
// the client id that Antwort puts into each message. Beleg writes documents by plain SQL, so
// preparing them needs no service call; Uebernehmen and the loops in main then time only the calls
// through Rufen. Every figure is the best of several rounds, which drops rounds slowed by other
// load.
struct TBenchBelege {
  // Members are destroyed in reverse order, so the service goes first, then the database it refers
  // to, and the folder with the file last. Keep this order when adding members.
  QTemporaryDir Ordner;
  std::unique_ptr<TDatenbank> Db;
  std::unique_ptr<TDienste> Dienste;
  TInitErgebnis Init;

  TBenchBelege()
  {
    Db = std::make_unique<TDatenbank>(Ordner.path() + QStringLiteral("/b.db"));
    Init = DatenbankInitialisieren(*Db, QStringLiteral("admin"), QStringLiteral("admin-Passwort"));
    Dienste = std::make_unique<TDienste>(*Db);
    Antwort("LoginService", "Login", {{QStringLiteral("AUserName"), QStringLiteral("admin")}, {QStringLiteral("APassword"), QStringLiteral("admin-Passwort")}});
    Db->Exec(QStringLiteral("UPDATE mandant SET name = 'Muster GmbH', street = 'Hauptstr. 1', zip = '70173', city = 'Stuttgart',"
                            " country = 'DE', vat_id = 'DE123456789' WHERE id = ?"),
             {Init.MandantId});
  }
  kivRemoting::TMessage Antwort(const char *ADienst, const char *AOp, std::vector<kivRemoting::TParameter> AP)
  {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QLatin1String(ADienst), QLatin1String(AOp));
    m.ClientId = QStringLiteral("bench");
    for (auto &p : AP)
      m.Write(p.Name, p.Value);
    return Dienste->Ausfuehren(m);
  }
  QString Rufen(const char *ADienst, const char *AOp, std::vector<kivRemoting::TParameter> AP)
  {
    return Antwort(ADienst, AOp, std::move(AP)).ReadString(QStringLiteral("Result"));
  }
  // A document of type ATyp with AAnzahl article positions.
  QString Beleg(const QString &ATyp, int AAnzahl)
  {
    const QString id = NeueId();
    // Head, positions and totals go in as one transaction, so an order with 4000 positions is not
    // committed row by row.
    InTransaktion(*Db, [&] {
      Db->Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, is_deleted, document_type, document_number, document_date,"
                              " company, city, country, leitweg_id) VALUES (?, ?, 1, 0, ?, ?, '2026-03-02', 'Kunde', 'Berlin', 'DE', '991-1')"),
               {id, Init.MandantId, ATyp, ATyp + id.left(8)});
      for (int i = 0; i < AAnzahl; ++i)
        Db->Exec(QStringLiteral("INSERT INTO belegpositionen (id, tenant_id, row_version, is_deleted, document_id, pos_number, line_type,"
                                " quantity, unit_price, total_price, tax_percent, description, article_number, tag)"
                                " VALUES (?, ?, 1, 0, ?, ?, 'A', '3', '2.50', '7.50', '19', 'Artikel', 'A1', ?)"),
                 {NeueId(), Init.MandantId, id, QString::number(i + 1), NeueId()});
      // The totals must match the rows above: each position is 3 x 2.50 = 7.50 net at 19 %. Net
      // times 19 is the tax in cents, rounded there and divided by 100; 100 positions give 750.00
      // net, 14250 cents = 142.50 tax and 892.50 gross.
      Db->Exec(QStringLiteral("UPDATE belege SET net = ?, tax = ?, gross = ? WHERE id = ?"),
               {QString::number(7.5 * AAnzahl, 'f', 2), QString::number(std::nearbyint(7.5 * AAnzahl * 19.0) / 100.0, 'f', 2),
                QString::number(7.5 * AAnzahl + std::nearbyint(7.5 * AAnzahl * 19.0) / 100.0, 'f', 2), id});
    });
    return id;
  }
  // The best of three transfers of fresh orders with AAnzahl positions, in milliseconds.
  double Uebernehmen(int AAnzahl)
  {
    double best = 1e18;
    for (int r = 0; r < 3; ++r) {
      // Each round gets its own order, written before the clock starts, so the inserts stay out of
      // the time and no order is transferred twice.
      const QString id = Beleg(QStringLiteral("F"), AAnzahl);
      QElapsedTimer t;
      t.start();
      Rufen("BelegService", "Uebernehmen", {{QStringLiteral("ABelegId"), id}, {QStringLiteral("ARegelCode"), QStringLiteral("F-L")},
                                             {QStringLiteral("AOptionenJson"), QString()}});
      best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
  }
};

} // namespace

int main(int argc, char **argv)
{
  // As the server: PDFs need Qt's fonts, which need a GUI application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  TBenchBelege b;
  const int n = 1000;
  b.Uebernehmen(10); // rules seeded, statements warm
  const double t1 = b.Uebernehmen(n);
  const double t4 = b.Uebernehmen(4 * n);
  std::printf("Uebernehmen %d Positionen: %.1f ms (Ziel <= 300 ms)\n", n, t1);
  // A cost linear in the positions gives a ratio near 4, for example 200 ms and 800 ms; a
  // quadratic one would move towards 16.
  std::printf("Uebernehmen %d Positionen: %.1f ms, Verhaeltnis %.2f (Ziel etwa 4)\n", 4 * n, t4, t4 / t1);
  const QString re = b.Beleg(QStringLiteral("R"), 100);
  double cii = 1e18;
  for (int r = 0; r < 5; ++r) {
    QElapsedTimer t;
    t.start();
    const QString a = b.Rufen("BelegAusgabeService", "Erzeugen", {{QStringLiteral("ABelegId"), re}, {QStringLiteral("AFormat"), QStringLiteral("7")}});
    cii = std::min(cii, t.nsecsElapsed() / 1e6);
    // Looked at after the clock is read, so the text search adds nothing to the time.
    if (!a.contains(QLatin1String("\"ok\":true")))
      std::printf("Erzeugen fehlgeschlagen: %s\n", qPrintable(a.left(200)));
  }
  std::printf("Erzeugen XRechnung (CII) 100 Positionen: %.1f ms (Ziel <= 100 ms)\n", cii);
  // Called directly and outside any timer, before the first PDF is asked for.
  StandardberichteAnlegen(*b.Db, b.Init.MandantId);
  for (const char *format : {"1", "20"}) {
    double pdf = 1e18;
    for (int r = 0; r < 3; ++r) {
      QElapsedTimer t;
      t.start();
      const QString a = b.Rufen("BelegAusgabeService", "Erzeugen", {{QStringLiteral("ABelegId"), re}, {QStringLiteral("AFormat"), QLatin1String(format)}});
      pdf = std::min(pdf, t.nsecsElapsed() / 1e6);
      if (!a.contains(QLatin1String("\"ok\":true")))
        std::printf("Erzeugen fehlgeschlagen: %s\n", qPrintable(a.left(200)));
    }
    // The first character alone picks the label: "1" prints PDF, "20" prints ZUGFeRD. A further
    // format beginning with 1 would need another test here.
    std::printf("Erzeugen %s 100 Positionen: %.1f ms (Ziel <= 1000 ms)\n", format[0] == '1' ? "PDF" : "ZUGFeRD (EN 16931)", pdf);
  }
  return 0;
}
