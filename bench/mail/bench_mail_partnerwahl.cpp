// The partner choice the mail's "Partner zuordnen ..." opens (ERPCrmPartnerZeilen), on loopback
// against a kivERPServer of its own, through the client's real lookup and data-source paths:
// 20,000 customers and 20,000 contact persons, then 80,000 customers with the same contacts.
// Each size is read five times uncached (ERPCrmPartnerZeilen(true)); the median, the rows and
// the peak resident growth of the reads are printed. The choice reads one CRMService.PartnerWahl
// answer while the workspace's loader is in place; for comparison the same rows are also read
// page by page (the loader wrapped, so the choice asks it and the data source as before), and
// both lists are checked equal.
//
// Targets: 20,000 + 20,000 under 1 s; 80,000 partners at most 5x that.
// Run with QT_QPA_PLATFORM=offscreen (set here); pin with taskset -c N on a busy machine.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../common/kivBenchServer.h"
#include "../common/kivBenchStatus.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmPartnerWahl.h"
#include "workspace/uERPModulFrame.Hooks.h"

namespace {

void KontaktSchreiben(kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex)
{
  ADb.Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, number, customer_number, name, first_name, email, created_at_utc,"
                          " created_by, is_deleted, row_version) VALUES (?, ?, ?, ?, ?, 'Bea', ?, '2025-01-01T08:00:00.000Z', 'bench', 0, 1)"),
           {kivServer::NeueId(), AMandant, QStringLiteral("AP%1").arg(AIndex, 6, 10, QLatin1Char('0')),
            QStringLiteral("K%1").arg(AIndex % 20000, 6, 10, QLatin1Char('0')), QStringLiteral("Kontakt %1").arg(AIndex),
            QStringLiteral("kontakt%1@example.org").arg(AIndex)});
}

struct TMessung {
  double MedianMs = 0;
  int Zeilen = 0;
  double PeakMb = 0;
};

TKivERPLookupZeilen GMessZeilen;

// ASeiten: through the wrapped hooks, page by page.
TMessung Messen(bool ASeiten = false)
{
  const auto lader = ERPKontextLookupLader;
  if (ASeiten) {
    ERPKontextLookupLader = [lader](const QString &AModul, const QString &AAnzeige, const QString &AWert, const QStringList &AKontext) {
      return lader(AModul, AAnzeige, AWert, AKontext);
    };
    ERPCrmQuelleHook = [](const QString &AModul) { return ERPDatenquelle(AModul); };
  }
  std::vector<double> zeiten;
  TMessung m;
  const double vorher = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    GMessZeilen = ERPCrmPartnerZeilen(true);
    zeiten.push_back(double(t.nsecsElapsed()) / 1e6);
    m.Zeilen = int(GMessZeilen.size());
  }
  ERPCrmPartnerCacheLeeren();
  ERPKontextLookupLader = lader;
  ERPCrmQuelleHook = nullptr;
  std::sort(zeiten.begin(), zeiten.end());
  m.MedianMs = zeiten[zeiten.size() / 2];
  m.PeakMb = ProcPeakMb() - vorher;
  return m;
}

// Where the time goes: the whole-table reads of the data source the choice is built from.
void Aufteilen()
{
  for (const char *modul : {"kunden", "interessenten", "lieferanten", "kontaktadressen"}) {
    QElapsedTimer t;
    t.start();
    const qsizetype n = ERPDatenquelle(QLatin1String(modul))->Alle(modul == QLatin1String("kontaktadressen") ? 20000 : -1).size();
    std::printf("  %s: Alle() %lld rows in %.1f ms\n", modul, static_cast<long long>(n), double(t.nsecsElapsed()) / 1e6);
  }
  QElapsedTimer t;
  t.start();
  const qsizetype n = ERPKontextLookupLader(QStringLiteral("kunden"), QStringLiteral("company"), QStringLiteral("customer_number"),
                                            {QStringLiteral("K")})
                          .size();
  std::printf("  customers through the lookup loader: %lld rows in %.1f ms\n", static_cast<long long>(n), double(t.nsecsElapsed()) / 1e6);
  // For comparison: the same customers read with only the columns the choice shows.
  t.restart();
  TERPTabelle schmal(QStringLiteral("kunden"),
                     {QStringLiteral("customer_number"), QStringLiteral("company"), QStringLiteral("first_name"), QStringLiteral("name"),
                      QStringLiteral("city")},
                     QStringLiteral("customer_number"), false);
  const qsizetype m = schmal.Alle(-1).size();
  std::printf("  customers with five columns only (comparison): %lld rows in %.1f ms\n", static_cast<long long>(m),
              double(t.nsecsElapsed()) / 1e6);
  // The contacts' cells are read by column name: five lookups of the column per contact.
  t.restart();
  int summe = 0;
  for (int i = 0; i < 100000; ++i)
    summe += ERPCrmSpalte(QStringLiteral("kontaktadressen"), QStringLiteral("first_name"));
  std::printf("  100,000 column lookups by name (five per contact of 20,000): %.1f ms (%d)\n", double(t.nsecsElapsed()) / 1e6,
              summe > 0 ? 1 : 0);
}

} // namespace

int main(int argc, char **argv)
{
  kivBench::UmgebungVorbereiten();
  QApplication app(argc, argv);
  kivBench::TBenchServer server;
  InitializeUERPModulFrame();
  if (!server.Schreiben("customers", 20000, kivBench::KundeSchreiben) || !server.Schreiben("contacts", 20000, KontaktSchreiben) ||
      !server.Anmelden(true))
    return 1;
  const TMessung klein = Messen();
  const TKivERPLookupZeilen eine = GMessZeilen;
  if (!ERPCrmPartnerZeilenVomServer()) {
    std::printf("the choice did not come from the one server answer\n");
    return 1;
  }
  std::printf("ERPCrmPartnerZeilen 20,000 customers + 20,000 contacts: median %.1f ms (target < 1000 ms), %d rows, peak growth %.1f MB\n",
              klein.MedianMs, klein.Zeilen, klein.PeakMb);
  const TMessung kleinSeiten = Messen(true);
  std::printf("  page by page (comparison): median %.1f ms, %d rows, peak growth %.1f MB; rows equal: %s\n", kleinSeiten.MedianMs,
              kleinSeiten.Zeilen, kleinSeiten.PeakMb, eine == GMessZeilen ? "yes" : "NO");
  if (eine != GMessZeilen)
    return 1;
  Aufteilen();
  if (!server.Schreiben("customers", 60000, [](kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex) {
        kivBench::KundeSchreiben(ADb, AMandant, 20000 + AIndex);
      }))
    return 1;
  const TMessung gross = Messen();
  std::printf("ERPCrmPartnerZeilen 80,000 customers + 20,000 contacts: median %.1f ms, %d rows, peak growth %.1f MB; "
              "ratio %.2f (target <= 5)\n",
              gross.MedianMs, gross.Zeilen, gross.PeakMb, gross.MedianMs / std::max(klein.MedianMs, 0.001));
  const TKivERPLookupZeilen grossEine = GMessZeilen;
  const TMessung grossSeiten = Messen(true);
  std::printf("  page by page (comparison): median %.1f ms, %d rows, peak growth %.1f MB; rows equal: %s\n", grossSeiten.MedianMs,
              grossSeiten.Zeilen, grossSeiten.PeakMb, grossEine == GMessZeilen ? "yes" : "NO");
  if (grossEine != GMessZeilen)
    return 1;
  Aufteilen();
  std::printf("peak resident %.1f MB\n", ProcStatusMb("VmHWM:"));
  return 0;
}
