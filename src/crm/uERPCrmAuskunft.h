#pragma once
// The GDPR information of one partner ("DSGVO-Auskunft"): everything the system holds on a
// customer, prospect or supplier, its contact persons, its consents and its CRM activities, as
// the four report sources "Partner", "Kontakte", "Einwilligungen" and "Aktivitaeten" of the
// standard report "crm_auskunft", shown in the print window or written as a PDF file. UI thread.
#include <QString>

#include "reporting/core/uERPBelegDruck.h"

// The report language: "en" when the user interface is English, otherwise "de".
QString ERPCrmAuskunftSprache();
// Builds the four sources; false when the partner record is not found. ADisplayName: the
// company, or the person's name.
bool ERPCrmAuskunftDaten(const QString &ATyp, const QString &ANummer, QString &AName, TERPDatenquellen &AQuellen);
void ERPCrmAuskunftZeigen(const QString &ATyp, const QString &ANummer);
bool ERPCrmAuskunftPdf(const QString &ATyp, const QString &ANummer, const QString &ADatei, QString &AMeldung);
