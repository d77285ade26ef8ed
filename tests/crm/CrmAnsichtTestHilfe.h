#pragma once
// Shared helpers of the CRM view tests: a guard for the views' hooks (service, clock, dialogs,
// login name, shell), and a CRM service that records the calls and answers what a test hands it
// (for the client's reading of answers; the answers of the real server are tested on a server).
#include "CrmTestHilfe.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDialog.h"
#include "crm/uERPCrmAnsicht.h"
#include "crm/uERPCrmPipeline.h"
#include "platform/gui/ShellOeffnen.h"

#include <QEvent>
#include <QHash>
#include <QStringList>

#include <stdexcept>

namespace kivCrmTest {

class TAnsichtSicherung : public THookSicherung {
public:
  TAnsichtSicherung()
      : FDienst(ERPCrmDienstHook), FJetzt(ERPCrmJetztHook), FVerlust(ERPCrmVerlustgrundAntwort), FProtokoll(ERPDialogProtokoll),
        FFrage(ERPFrageAntwort), FName(ERPAnmeldename), FShell(ShellOeffnenHook)
  {
  }
  ~TAnsichtSicherung()
  {
    ERPCrmDienstHook = FDienst;
    ERPCrmJetztHook = FJetzt;
    ERPCrmVerlustgrundAntwort = FVerlust;
    ERPDialogProtokoll = FProtokoll;
    ERPFrageAntwort = FFrage;
    ERPAnmeldename = FName;
    ShellOeffnenHook = FShell;
  }

private:
  decltype(ERPCrmDienstHook) FDienst;
  decltype(ERPCrmJetztHook) FJetzt;
  decltype(ERPCrmVerlustgrundAntwort) FVerlust;
  decltype(ERPDialogProtokoll) FProtokoll;
  decltype(ERPFrageAntwort) FFrage;
  QString FName;
  decltype(ShellOeffnenHook) FShell;
};

// Answers per operation name; an operation without an answer raises like a failed call.
class TCrmDienstDouble : public ICRMService {
public:
  QHash<QString, QString> Antworten;
  QStringList Aufrufe;
  QString Antwort(const QString &AOp, const QStringList &AArgs)
  {
    Aufrufe << AOp + QLatin1Char('(') + AArgs.join(QLatin1Char(',')) + QLatin1Char(')');
    if (!Antworten.contains(AOp))
      throw std::runtime_error("Keine Antwort vorbereitet");
    return Antworten.value(AOp);
  }
  QString Partnerakte(const QString &T, const QString &N) override { return Antwort("Partnerakte", {T, N}); }
  QString Zeitstrahl(const QString &T, const QString &N, const QString &F, int32_t S) override
  {
    return Antwort("Zeitstrahl", {T, N, F, QString::number(S)});
  }
  QString InteressentUmwandeln(const QString &N) override { return Antwort("InteressentUmwandeln", {N}); }
  QString MailZuordnen(const QString &, const QString &, const QString &, const QString &) override { return Antwort("MailZuordnen", {}); }
  QString MailZuordnungLoesen(const QString &) override { return Antwort("MailZuordnungLoesen", {}); }
  QString MailsZuordnenBestand() override { return Antwort("MailsZuordnenBestand", {}); }
  QString ChancePhase(const QString &N, const QString &P, const QString &G) override { return Antwort("ChancePhase", {N, P, G}); }
  QString ChanceAngebotVerknuepfen(const QString &N, const QString &A) override { return Antwort("ChanceAngebotVerknuepfen", {N, A}); }
  QString KampagneTeilnehmer(const QString &N) override { return Antwort("KampagneTeilnehmer", {N}); }
  QString KampagneSenden(const QString &N) override { return Antwort("KampagneSenden", {N}); }
  QString Wiedervorlagen(const QString &L) override { return Antwort("Wiedervorlagen", {L}); }
  QString PipelineSumme(const QString &O) override { return Antwort("PipelineSumme", {O}); }
  QString ZuletztZugeordnet(int32_t A) override { return Antwort("ZuletztZugeordnet", {QString::number(A)}); }
  QString Kalender(const QString &L, const QString &V, const QString &B) override { return Antwort("Kalender", {L, V, B}); }
};

} // namespace kivCrmTest

namespace kivCrmTest {

// A picture of a view after the layouts its text changes asked for.
inline bool AnsichtBild(QWidget *AWidget, const QString &AName)
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  return BildSpeichern(AWidget, AName);
}

} // namespace kivCrmTest
