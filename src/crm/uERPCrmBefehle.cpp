// The commands of the CRM window's ribbon that act on the current partner, opportunity or
// campaign. They take their subject from the active page, ask the CRM service and report in
// message boxes. The client checks the rights it knows of before asking; the server checks them
// again for every call that changes its data, so a client that skips its own checks gains nothing.
#include "crm/uERPCrmFenster.h"

#include <exception>
#include <memory>
#include <optional>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmAnsicht.h"
#include "crm/uERPCrmAuskunft.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmPartnerakte.h"
#include "crm/uERPCrmZielgruppe.h"
#include "mask/uERPSuchDialog.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"
#include "workspace/uERPModulFrame.h"

#include <nlohmann/json.hpp>

namespace {

// Accepts a null frame, so callers can pass the result of AktiverModulFrame() directly.
bool BefehlModulIst(const TFrameERPModul *AFrame, const char *AModul)
{
  return AFrame && AFrame->ModulDef().Id.compare(QLatin1String(AModul), Qt::CaseInsensitive) == 0;
}

// The title comes in untranslated as UTF-8 and is translated here; the text must already be
// translated by the caller.
void BefehlMeldung(const char *ATitel, const QString &AText) { ERPInfoDialog(ERPText(QString::fromUtf8(ATitel)), AText); }

// Shows the wait cursor for the length of a scope. The destructor also runs when a service call
// throws, and it runs before the catch block, so the error dialog already appears with the normal
// cursor. Copying is ruled out because each copy would switch the cursor off once more.
class TBefehlSanduhr {
public:
  TBefehlSanduhr() { ERPWarteCursor(true); }
  ~TBefehlSanduhr() { ERPWarteCursor(false); }
  TBefehlSanduhr(const TBefehlSanduhr &) = delete;
  TBefehlSanduhr &operator=(const TBefehlSanduhr &) = delete;
};

// The integers of a service answer; 0 for each when the answer is no JSON object.
int BefehlZahl(const std::optional<TJson> &AAntwort, const char *AName)
{
  return AAntwort && AAntwort->is_object() ? ERPCrmJsonInt(*AAntwort, AName) : 0;
}

// Counterpart of BefehlZahl for text members: empty when the answer is no JSON object.
QString BefehlText(const std::optional<TJson> &AAntwort, const char *AName)
{
  return AAntwort && AAntwort->is_object() ? ERPCrmJsonText(*AAntwort, AName) : QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The subject.

bool TfrmCRM::AktuellerPartner(QString &ATyp, QString &ANummer) const
{
  // An open partner file goes first; only without one does the current record of the active module
  // count. Both results are cleared up front, so a page without a subject leaves them empty.
  ATyp.clear();
  ANummer.clear();
  if (TERPCrmPartnerakte *a = AktivePartnerakte()) {
    ATyp = a->Typ();
    ANummer = a->Nummer();
  } else if (TFrameERPModul *m = AktiverModulFrame(); m && !m->AktuelleId().isEmpty()) {
    const QString modul = m->ModulDef().Id;
    // In the three partner modules the type follows from the module itself, and just the number is
    // read from the record.
    if (BefehlModulIst(m, "kunden")) {
      ATyp = QStringLiteral("K");
      ANummer = m->AktuellerWert(QStringLiteral("customer_number"));
    } else if (BefehlModulIst(m, "interessenten")) {
      ATyp = QStringLiteral("I");
      ANummer = m->AktuellerWert(QStringLiteral("prospect_number"));
    } else if (BefehlModulIst(m, "lieferanten")) {
      ATyp = QStringLiteral("L");
      ANummer = m->AktuellerWert(QStringLiteral("supplier_number"));
    } else if (ERPCrmSpalte(modul, QStringLiteral("partner_number")) >= 0) {
      // Any other module with a "partner_number" column names its partner in the record, type
      // included. This is how a marked opportunity leads to its customer or prospect.
      ATyp = m->AktuellerWert(QStringLiteral("partner_type"));
      ANummer = m->AktuellerWert(QStringLiteral("partner_number"));
    }
  }
  ATyp = ATyp.trimmed();
  ANummer = ANummer.trimmed();
  // Type and number are useful only together. If one is missing, the other is cleared too, so
  // callers that ignore the return value never pass on half a partner.
  if (ATyp.isEmpty() || ANummer.isEmpty()) {
    ATyp.clear();
    ANummer.clear();
    return false;
  }
  return true;
}

// Empty unless AModul is the active module and has a current record. The commands below rely on
// this: once they have a non-empty value, AktiverModulFrame() is known to be non-null and they use
// it without another check.
QString TfrmCRM::AktuellerWertVon(const QString &AModul, const QString &AFeld) const
{
  TFrameERPModul *m = AktiverModulFrame();
  if (!m || m->ModulDef().Id.compare(AModul, Qt::CaseInsensitive) != 0 || m->AktuelleId().isEmpty())
    return {};
  return m->AktuellerWert(AFeld).trimmed();
}

// ---------------------------------------------------------------------------------------------
// New records.

void TfrmCRM::NeueAktivitaet(const QString &AArt)
{
  QString typ, nummer;
  // The result is ignored on purpose: without a current partner both texts are empty, and the new
  // activity simply starts without one.
  AktuellerPartner(typ, nummer);
  if (ERPCrmAktivitaetNeu(AArt, typ, nummer, 0))
    AktiveAnsichtNeuLaden();
}

void TfrmCRM::NeueChance()
{
  QString typ, nummer;
  AktuellerPartner(typ, nummer);
  // The empty third argument leaves the stage unset in the new record. The view is reloaded only
  // when the dialog reports success.
  if (ERPCrmChanceNeu(typ, nummer, QString()))
    AktiveAnsichtNeuLaden();
}

void TfrmCRM::InteressentAnlegen()
{
  OpenModul(QStringLiteral("interessenten"));
  // Asked after OpenModul, because the frame wanted here is the one that call brings to the front.
  // KannNeu() is checked before a record is started.
  if (TFrameERPModul *m = AktiverModulFrame(); m && m->KannNeu())
    m->NeuerDatensatz();
  ToolbarAktualisieren();
}

// The conversion itself belongs to the partner file. If one is active it is used directly; a
// prospect marked in a list has its file opened first. Any other partner type ends in the message
// at the bottom.
void TfrmCRM::InKundeUmwandeln()
{
  if (TERPCrmPartnerakte *a = AktivePartnerakte()) {
    a->InKundeUmwandeln();
    return;
  }
  QString typ, nummer;
  if (AktuellerPartner(typ, nummer) && typ.compare(QLatin1String("I"), Qt::CaseInsensitive) == 0) {
    OpenPartnerakte(typ, nummer);
    // Fetched again instead of assumed: if opening did not make a partner file active, nothing is
    // converted.
    if (TERPCrmPartnerakte *a = AktivePartnerakte())
      a->InKundeUmwandeln();
    return;
  }
  BefehlMeldung("In Kunde umwandeln",
                ERPText(QStringLiteral("Bitte zuerst einen Interessenten wählen (Partnerakte oder Interessentenliste).")));
}

void TfrmCRM::PartnerakteBefehl()
{
  QString typ, nummer;
  if (AktuellerPartner(typ, nummer)) {
    OpenPartnerakte(typ, nummer);
    return;
  }
  // With no partner to show, the customer list is opened behind the message, so the user has
  // something to mark for the next try.
  OpenModul(QStringLiteral("kunden"));
  BefehlMeldung("Partnerakte",
                ERPText(QStringLiteral("Bitte einen Kunden, Interessenten oder Lieferanten markieren und erneut \"Partnerakte\" wählen.")));
}

void TfrmCRM::DsgvoAuskunft()
{
  QString typ, nummer;
  if (AktuellerPartner(typ, nummer)) {
    ERPCrmAuskunftZeigen(typ, nummer);
    return;
  }
  BefehlMeldung("DSGVO-Auskunft",
                ERPText(QStringLiteral("Bitte zuerst einen Partner wählen (Partnerakte, Kunde, Interessent oder Lieferant).")));
}

// ---------------------------------------------------------------------------------------------
// Opportunity and offer.

void TfrmCRM::AngebotVerknuepfen()
{
  const char *titel = "Angebot verknüpfen";
  // Works from the list as well as from the open record, since either counts as the current record
  // of the module.
  const QString chance = AktuellerWertVon(QStringLiteral("crm_chancen"), QStringLiteral("opportunity_number"));
  if (chance.isEmpty()) {
    BefehlMeldung(titel, ERPText(QStringLiteral(
                             "Bitte zuerst eine Verkaufschance markieren oder öffnen (Ansichten > Chancen bzw. Pipeline > Liste).")));
    return;
  }
  if (!ERPDarf(QStringLiteral("crm"), QStringLiteral("bearbeiten"))) {
    BefehlMeldung(titel, ERPText(QStringLiteral("Keine Berechtigung (crm: bearbeiten).")));
    return;
  }
  // Not null here, because an opportunity number was just read from this frame.
  TFrameERPModul *chancen = AktiverModulFrame();
  const QString partnerTyp = chancen->AktuellerWert(QStringLiteral("partner_type")).trimmed().toUpper();
  const QString partnerNr = chancen->AktuellerWert(QStringLiteral("partner_number")).trimmed();

  const QString belege = QStringLiteral("belege");
  TERPModulDef def;
  // Only the existence of the module matters; its definition is not used further. Without the
  // module the command ends silently.
  if (!ERPModulSuchen(belege, def))
    return;
  TKivERPLookupZeilen zeilen;
  try {
    std::shared_ptr<IERPDatenquelle> q = ERPCrmQuelle(belege);
    // The documents are narrowed by the partner's number if there is one. An opportunity without a
    // partner number is offered documents of type "A" instead.
    if (!partnerNr.isEmpty())
      q->SetzeFilter(QStringLiteral("address_number"), partnerNr);
    else
      q->SetzeFilter(QStringLiteral("document_type"), QStringLiteral("A"));
    // At most 2000 documents are requested, so a very long list may not be offered in full.
    for (const TERPDatensatz &s : q->Alle(2000)) {
      const QString art = ERPCrmZelle(belege, s, QStringLiteral("document_type")).trimmed().toUpper();
      if (art != u"A" && art != u"Z")
        continue;
      // The filter compares numbers only, so the partner type has to be matched here. For a "K"
      // partner only "A" documents remain, for an "I" partner only "Z"; with type "L" or none,
      // both kinds pass.
      if ((partnerTyp == u"K" && art != u"A") || (partnerTyp == u"I" && art != u"Z"))
        continue;
      const QString nummer = ERPCrmZelle(belege, s, QStringLiteral("document_number"));
      if (nummer.isEmpty())
        continue;
      TKivERPLookupZeile z;
      // Wert is what goes to the service later, Anzeige is only what the user reads. Documents
      // without a number were skipped above because they could not be linked.
      z.Id = s.Id;
      z.Wert = nummer;
      // An unreadable date comes back as 0 and is left blank in the line, while the document
      // itself is still offered.
      const TDateTime datum = ERPCrmDatum(ERPCrmZelle(belege, s, QStringLiteral("document_date")));
      z.Anzeige = nummer + QStringLiteral("  ") + (datum != 0 ? FormatDateTime(QStringLiteral("dd.mm.yyyy"), datum) : QString()) +
                  QStringLiteral("  ") + ERPCrmZelle(belege, s, QStringLiteral("name"));
      zeilen << z;
    }
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Angebote laden")), E);
    return;
  }
  if (zeilen.isEmpty()) {
    BefehlMeldung(titel, ERPText(QStringLiteral("Zu dieser Chance wurde kein Angebot gefunden.")));
    return;
  }
  TKivERPLookupZeile gewaehlt;
  // Cancelling the dialog and choosing an entry without a value both end the command without a
  // message.
  if (!ERPSuchDialogZeigen(ERPTextFmt(QStringLiteral("Angebot mit der Chance %s verknüpfen"), {chance}), QString(), zeilen,
                           nullptr, nullptr, gewaehlt) ||
      gewaehlt.Wert.isEmpty())
    return;
  try {
    // From here on the server holds the link. An exception leaves the method before the success
    // message and the reloads.
    ERPCrmDienst()->ChanceAngebotVerknuepfen(chance, gewaehlt.Wert);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Angebot verknüpfen")), E);
    return;
  }
  BefehlMeldung(titel, ERPTextFmt(QStringLiteral("Angebot %s ist mit der Chance %s verknüpft."), {gewaehlt.Wert, chance}));
  // Only a list is reloaded this way; a record open in its mask is left out of this step.
  if (TFrameERPModul *m = AktiverModulFrame(); m && BefehlModulIst(m, "crm_chancen") && !m->ImDetail())
    m->ListeNeuLaden();
  AktiveAnsichtNeuLaden();
}

// ---------------------------------------------------------------------------------------------
// Campaigns.

void TfrmCRM::ZielgruppeBearbeiten()
{
  const char *titel = "Zielgruppe";
  const QString kampagne = AktuellerWertVon(QStringLiteral("crm_kampagnen"), QStringLiteral("campaign_number"));
  if (kampagne.isEmpty()) {
    BefehlMeldung(titel, ERPText(QStringLiteral("Bitte zuerst eine Kampagne markieren oder öffnen (Ansichten > Kampagnen).")));
    return;
  }
  TFrameERPModul *m = AktiverModulFrame();
  // The target group is edited as a field of the open mask, so a campaign merely marked in the
  // list is opened first. If that fails, the command stops.
  if (!m->ImDetail()) {
    if (!m->OeffneDatensatz(m->AktuelleId()))
      return;
    ToolbarAktualisieren();
  }
  // Checked after opening, since it is the mask that may be read-only. Otherwise the user could
  // edit a definition that cannot be written back.
  if (m->NurLesen()) {
    BefehlMeldung(titel, ERPText(QStringLiteral("Die Kampagne ist schreibgeschützt geöffnet.")));
    return;
  }
  // The dialog receives the current definition and changes it in place. If it is cancelled, the
  // field and the changed state of the mask remain as they were.
  QString definition = m->SkriptFeld(QStringLiteral("target_json"));
  if (!ERPCrmZielgruppeBearbeiten(definition))
    return;
  m->SkriptSetzeFeld(QStringLiteral("target_json"), definition);
  // The new definition so far exists only in the mask. Marking it as changed makes the user save
  // it, and TeilnehmerErmitteln refuses to run until that has happened.
  m->AlsGeaendertMarkieren();
  ToolbarAktualisieren();
}

namespace {

// After planning or sending: the active view again, and an open campaign mask rebuilt so that the
// participants it shows are current.
void KampagneNachher(TfrmCRM *AFenster)
{
  AFenster->AktiveAnsichtNeuLaden();
  // The frame is fetched after the reload above, not before, so no pointer is carried across it.
  if (TFrameERPModul *m = AFenster->AktiverModulFrame(); m && m->ImDetail())
    m->DesignNeuLaden();
}

} // namespace

void TfrmCRM::TeilnehmerErmitteln()
{
  const QString titel = ERPText(QStringLiteral("Teilnehmer ermitteln"));
  const QString kampagne = AktuellerWertVon(QStringLiteral("crm_kampagnen"), QStringLiteral("campaign_number"));
  if (kampagne.isEmpty()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Bitte zuerst eine Kampagne markieren oder öffnen (Ansichten > Kampagnen).")));
    return;
  }
  // The service is given only the campaign number and so cannot know what is still unsaved in the
  // mask. Without this stop, participants would be determined from the stored target group and not
  // the one on screen.
  if (AktiverModulFrame()->KannSpeichern()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Bitte die Kampagne zuerst speichern.")));
    return;
  }
  if (!ERPFrageDialog(titel,
                      ERPTextFmt(QStringLiteral("Teilnehmer der Kampagne %s aus der Zielgruppe neu ermitteln? Noch nicht versendete Teilnehmer werden ersetzt."),
                                 {kampagne}),
                      ERPText(QStringLiteral("Ermitteln")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  std::optional<TJson> antwort;
  try {
    // The inner scope ends the wait cursor before the result dialog opens.
    TBefehlSanduhr sanduhr;
    antwort = ERPCrmJsonLesen(ERPCrmDienst()->KampagneTeilnehmer(kampagne));
  } catch (const std::exception &E) {
    ERPFehlerZeigen(titel, E);
    return;
  }
  // If the answer is not a JSON object, or a member is missing, the figure concerned is shown as
  // 0; the message appears all the same.
  ERPInfoDialog(titel, ERPTextFmt(QStringLiteral("%d Teilnehmer ermittelt: %d geplant, %d gesperrt (Einwilligung), %d ohne E-Mail-Adresse."),
                                  {BefehlZahl(antwort, "teilnehmer"), BefehlZahl(antwort, "geplant"),
                                   BefehlZahl(antwort, "gesperrt"), BefehlZahl(antwort, "ohneEmail")}));
  // Runs after the result dialog has been closed, so the user reads the figures before the view
  // changes.
  KampagneNachher(this);
}

void TfrmCRM::KampagneSenden()
{
  const QString titel = ERPText(QStringLiteral("Kampagne senden"));
  const QString kampagne = AktuellerWertVon(QStringLiteral("crm_kampagnen"), QStringLiteral("campaign_number"));
  if (kampagne.isEmpty()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Bitte zuerst eine Kampagne markieren oder öffnen (Ansichten > Kampagnen).")));
    return;
  }
  if (!ERPDarf(QStringLiteral("crm"), QStringLiteral("kampagne_senden"))) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Keine Berechtigung (crm: kampagne_senden).")));
    return;
  }
  // As when determining participants, the server only learns the number, so an unsaved change
  // would not be part of what is sent.
  if (AktiverModulFrame()->KannSpeichern()) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Bitte die Kampagne zuerst speichern.")));
    return;
  }
  if (!ERPFrageDialog(titel,
                      ERPTextFmt(QStringLiteral("Kampagne %s jetzt an alle geplanten Teilnehmer senden? Die Einwilligungen werden beim Versand erneut geprüft."),
                                 {kampagne}),
                      ERPText(QStringLiteral("Senden")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  std::optional<TJson> antwort;
  try {
    TBefehlSanduhr sanduhr;
    // An exception skips the summary and the reload below, even if the server had already worked
    // through part of the campaign.
    antwort = ERPCrmJsonLesen(ERPCrmDienst()->KampagneSenden(kampagne));
  } catch (const std::exception &E) {
    ERPFehlerZeigen(titel, E);
    return;
  }
  QString text = ERPTextFmt(QStringLiteral("%d gesendet, %d gesperrt, %d Fehler."),
                            {BefehlZahl(antwort, "gesendet"), BefehlZahl(antwort, "gesperrt"), BefehlZahl(antwort, "fehler")});
  // A run can succeed as a call and still contain failed mails. The last error is therefore added
  // to the counts as a second paragraph, and only when the answer contains one.
  const QString letzter = BefehlText(antwort, "letzterFehler");
  if (!letzter.isEmpty())
    text += QStringLiteral("\n\n") + ERPTextFmt(QStringLiteral("Letzter Fehler: %s"), {letzter});
  ERPInfoDialog(titel, text);
  KampagneNachher(this);
}

// ---------------------------------------------------------------------------------------------
// Mails.

void TfrmCRM::MailsZuordnen()
{
  const QString titel = ERPText(QStringLiteral("E-Mails zuordnen"));
  if (!ERPDarf(QStringLiteral("crm"), QStringLiteral("bearbeiten"))) {
    ERPInfoDialog(titel, ERPText(QStringLiteral("Keine Berechtigung (crm: bearbeiten).")));
    return;
  }
  // Asked because the command does not depend on the active page or a marked mail; it concerns all
  // mails without a partner.
  if (!ERPFrageDialog(titel,
                      ERPText(QStringLiteral("Alle E-Mails ohne Partner jetzt automatisch Kunden, Interessenten oder Lieferanten zuordnen (Ticket, Absenderadresse, eindeutige Domain)?")),
                      ERPText(QStringLiteral("Zuordnen")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  std::optional<TJson> antwort;
  try {
    TBefehlSanduhr sanduhr;
    antwort = ERPCrmJsonLesen(ERPCrmDienst()->MailsZuordnenBestand());
  } catch (const std::exception &E) {
    ERPFehlerZeigen(titel, E);
    return;
  }
  // The first figure is the mails assigned, the second those examined: 12 and 40 read as 12 of 40.
  // The view is then reloaded in case it shows such mails.
  ERPInfoDialog(titel, ERPTextFmt(QStringLiteral("%d von %d E-Mails einem Partner zugeordnet."),
                                  {BefehlZahl(antwort, "zugeordnet"), BefehlZahl(antwort, "geprueft")}));
  AktiveAnsichtNeuLaden();
}
