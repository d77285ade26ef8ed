#include "crm/uERPCrmHaken.h"

#include "crm/uERPCrmAuskunft.h"
#include "crm/uERPCrmZielgruppe.h"
#include "shell/uERPNachbarDienste.h"

void InitializeCrm()
{
  ERPCrmAuskunftZeigenHook = [](const QString &ATyp, const QString &ANummer) { ERPCrmAuskunftZeigen(ATyp, ANummer); };
  ERPCrmAuskunftPdfHook = [](const QString &ATyp, const QString &ANummer, const QString &ADatei, QString &AMeldung) {
    return ERPCrmAuskunftPdf(ATyp, ANummer, ADatei, AMeldung);
  };
  ERPCrmZielgruppeBearbeitenHook = [](QString &ADefinition) { return ERPCrmZielgruppeBearbeiten(ADefinition); };
}
