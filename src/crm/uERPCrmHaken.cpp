/*
 * Connects the CRM to the main window by storing a small lambda in each of a set of global hooks.
 * Callers hold no direct reference to the CRM code; a call through a hook passes its arguments on
 * unchanged and hands back any result. Nothing is opened here.
 */
#include "crm/uERPCrmHaken.h"

#include "crm/uERPCrmAuskunft.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmFenster.h"
#include "crm/uERPCrmSelbsttest.h"
#include "crm/uERPCrmZielgruppe.h"
#include "shell/uERPNachbarDienste.h"

void InitializeCrm()
{
  ERPCrmAuskunftZeigenHook = [](const QString &ATyp, const QString &ANummer) { ERPCrmAuskunftZeigen(ATyp, ANummer); };
  // The result and the text in AMeldung both travel back to the caller, since AMeldung is passed
  // on by reference.
  ERPCrmAuskunftPdfHook = [](const QString &ATyp, const QString &ANummer, const QString &ADatei, QString &AMeldung) {
    return ERPCrmAuskunftPdf(ATyp, ANummer, ADatei, AMeldung);
  };
  ERPCrmZielgruppeBearbeitenHook = [](QString &ADefinition) { return ERPCrmZielgruppeBearbeiten(ADefinition); };

  // The CRM window and its routines.
  ERPCrmFensterZeigen = [] { ERPCrmFensterZeigenIntern(); };
  ERPCrmFensterSchliessen = [] { ERPCrmFensterSchliessenIntern(); };
  ERPCrmThemeAnwenden = [] { ERPCrmThemeAnwendenIntern(); };
  ERPCrmFensterOffen = [] { return ERPCrmFensterOffenIntern(); };
  ERPCrmAnsichtOeffnen = [](const QString &ACode) { ERPCrmAnsichtOeffnenIntern(ACode); };
  // Shares its target with ERPCrmPartnerakteHook below, so both routes to a partner file behave
  // alike.
  ERPCrmPartnerakteZeigen = [](const QString &ATyp, const QString &ANummer) { ERPCrmPartnerakteZeigenIntern(ATyp, ANummer); };
  ERPCrmFensterSelbsttest = [](QStringList &AListe, const QString &APraefix) { return ERPCrmFensterSelbsttestAusfuehren(AListe, APraefix); };
  // Mail and every CRM view open a partner file through the data module's hook.
  ERPCrmPartnerakteHook = [](const QString &ATyp, const QString &ANummer) { ERPCrmPartnerakteZeigenIntern(ATyp, ANummer); };
}
