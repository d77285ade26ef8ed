// The function tour's CRM section: the CRM window's own self-test, the calendar of the CRM
// service, the calendar, my-week and pipeline views, the test customer's partner file, the
// window closed again, the target-group editor and the GDPR information of the test customer as
// PDF and as preview. The CRM sits on top of the main window, so every step reaches it through a
// hook and waits (noted as left out) while its hook is empty.
#include "shell/uMain.h"

#include <QDate>

#include <memory>
#include <tuple>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRundgang.h"

namespace {

[[noreturn]] void RundgangCrmFail(const QString &AText) { throw Exception(AText); }

} // namespace

void TfrmMain::CrmPruefen(TERPRundgangLauf &ALauf)
{
  const auto warten = [this](int AMs) { RundgangWarten(AMs * RundgangWarteProzent / 100); };
  const QString kunde = ALauf.LKunde;

  RundgangSchritt(
      ALauf, QStringLiteral("CRM: Fenster-Selbsttest (Dock, Zoom, Maximieren)"),
      [&] {
        // The window test writes its own lines into the protocol and its pictures beside it.
        const bool ok = ERPCrmFensterSelbsttest(ALauf.L, FRundgangOrdner);
        ALauf.RundgangProtokollSichern();
        if (!ok)
          RundgangCrmFail(QStringLiteral("siehe CRM-Zeilen"));
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("CRM: Kalender (CRMService.Kalender)"),
      [&] {
        std::shared_ptr<ICRMService> dienst = ERPCRMService();
        if (!dienst)
          RundgangCrmFail(QStringLiteral("kein CRM-Dienst"));
        const QDate heute = QDate::currentDate();
        const QString a = dienst->Kalender(QString(), heute.addDays(-7).toString(QStringLiteral("yyyy-MM-dd")),
                                           heute.addDays(7).toString(QStringLiteral("yyyy-MM-dd")));
        if (a.isEmpty())
          RundgangCrmFail(QStringLiteral("leere Antwort"));
      },
      true);
  for (const auto &[schritt, ansicht, bild] :
       {std::tuple{"CRM: Kalender-Ansicht", "kalender", "crm-kalender"}, std::tuple{"CRM: Meine Woche", "meinewoche", "crm-meinewoche"},
        std::tuple{"CRM: Pipeline", "pipeline", "crm-pipeline"}})
    RundgangSchritt(
        ALauf, QLatin1String(schritt),
        // clang before 16 cannot capture structured bindings, and the fuzz builds use clang.
        [&, ansicht = ansicht, bild = bild] {
          ERPCrmAnsichtOeffnen(QLatin1String(ansicht));
          warten(1500);
          RundgangBild(QLatin1String(bild));
        },
        false);
  if (!kunde.isEmpty())
    RundgangSchritt(
        ALauf, QStringLiteral("CRM: Partnerakte Kunde ") + kunde,
        [&] {
          ERPCrmPartnerakteZeigen(QStringLiteral("K"), kunde);
          warten(2000);
          RundgangBild(QStringLiteral("crm-partnerakte"));
        },
        false);
  RundgangSchritt(
      ALauf, QStringLiteral("CRM: Fenster schliessen"),
      [&] {
        ERPCrmFensterSchliessen();
        warten(300);
        if (ERPCrmFensterOffen())
          RundgangCrmFail(QStringLiteral("Fenster bleibt offen"));
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("CRM: Zielgruppen-Editor (Dialog)"),
      [&] {
        QString definition;
        ERPCrmZielgruppeBearbeitenHook(definition);
      },
      true);
  if (kunde.isEmpty())
    return;
  RundgangSchritt(
      ALauf, QStringLiteral("CRM: DSGVO-Auskunft als PDF"),
      [&] {
        QString meldung;
        if (!ERPCrmAuskunftPdfHook(QStringLiteral("K"), kunde, FRundgangOrdner + QStringLiteral("rundgang-auskunft.pdf"), meldung))
          RundgangCrmFail(meldung);
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("CRM: DSGVO-Auskunft Vorschau"),
      [&] {
        ERPCrmAuskunftZeigenHook(QStringLiteral("K"), kunde);
        warten(800);
      },
      true);
}
