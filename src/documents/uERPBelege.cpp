/*
 * Connects the shell with this library by assigning a lambda to each of six global hooks, which
 * passes its arguments straight on to a routine in kivBelege or kivBerichte. It has to run before
 * the shell calls a hook. Hook and routine often share a name, so the qualifiers :: and
 * kivBelege:: tell them apart.
 */
#include "documents/uERPBelege.h"

#include "documents/uERPBelegAusgabeDialog.h"
#include "documents/uERPBelegUebernahme.h"
#include "documents/uERPBelegflussDialog.h"
#include "documents/uERPKIDialog.h"
#include "reporting/client/uERPBelegDruck.h"
#include "shell/uERPNachbarDienste.h"

void InitializeBelege()
{
  ::ERPZielBelegarten = [](const QString &ATyp) { return kivBelege::ERPZielBelegarten(ATyp); };
  ::ERPBelegUebernehmen = [](const QString &AId, const QString &ARegel, TERPUebernahmeErgebnis &AErgebnis) {
    return kivBelege::ERPBelegUebernehmen(AId, ARegel, AErgebnis);
  };
  ::ERPBelegflussDialogZeigen = [] { kivBelege::ERPBelegflussDialogZeigen(); };
  ::ERPKIDialogZeigen = [] { kivBelege::ERPKIDialogZeigen(); };
  ::ERPBelegSenden = [](const QString &AId) { return kivBelege::ERPBelegSenden(AId); };
  // The document PDF through the client's report printing, for the function tour.
  ::BelegAlsPdfSchreiben = [](const QString &AId, const QString &ATyp, const QString &ADatei, QString &AMeldung) {
    return kivBerichte::BelegAlsPdf(AId, ATyp, ADatei, AMeldung);
  };
}
