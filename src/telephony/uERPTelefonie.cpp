/*
 * Binds global hooks to the routines of the same names in kivTelefonie through capture-free
 * lambdas, so a caller needs only the hook; nothing is started or registered until a hook is
 * called.
 */
#include "telephony/uERPTelefonie.h"

#include "shell/uERPNachbarDienste.h"
#include "shell/uERPStart.h"
#include "telephony/uERPAnrufDialog.h"
#include "telephony/uERPAnrufLink.h"
#include "telephony/uERPTapi.h"
#include "telephony/uERPTapiDialog.h"

// The leading :: picks the global hook and t:: the routine behind it. A hook reaches its routine
// only after this has run.
void InitializeTelefonie()
{
  namespace t = kivTelefonie;
  ::ERPIstAnrufLink = [](const QString &A) { return t::ERPIstAnrufLink(A); };
  ::ERPAnrufLinkWeitergeben = [](const QString &A) { return t::ERPAnrufLinkWeitergeben(A); };
  ::ERPTapiStart = [](const QString &ALinie, TERPAnrufEvent AAnruf, TERPAnrufEndeEvent AEnde) {
    // The routine takes the end handler before the call handler, the reverse of the hook's order,
    // so the two cross here.
    t::ERPTapiStart(ALinie, std::move(AEnde), std::move(AAnruf));
  };
  ::ERPTapiStopp = [] { t::ERPTapiStopp(); };
  ::ERPTapiEinstellungen = [] { return t::ERPTapiEinstellungen(); };
  ::ERPTapiLog = [](const QString &A) { t::ERPTapiLog(A); };
  ::ERPAnrufDialogZeigen = [](const TERPAnruf &A) { t::ERPAnrufDialogZeigen(A); };
  ::ERPAnrufBeendet = [](uint32_t A) { t::ERPAnrufBeendet(A); };
  ::ERPAnrufLinksAbholen = [] { return t::ERPAnrufLinksAbholen(); };
  ::ERPAnrufLinkLesen = [](const QString &ALink, TERPAnruf &AAnruf) { return t::ERPAnrufLinkLesen(ALink, AAnruf); };
  ::ERPTelefonRegelnLaden = [] { t::ERPTelefonRegelnLaden(); };
  ::ERPHauptinstanzMarkieren = [] { t::ERPHauptinstanzMarkieren(); };
  ::ERPAnrufSchemaRegistrieren = [] { t::ERPAnrufSchemaRegistrieren(); };
}
