// Printing, sending and transferring the business document of the active module frame, and a
// new contract from a contract template.
#include "shell/uMain.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <exception>
#include <utility>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRibbonKatalog.h"
#include "workspace/uERPModulFrame.h"

namespace {

// The rule code a transfer menu entry carries.
constexpr const char *kRegel = "kivRegel";

// A null frame gives false, so callers can test the module without a null check of their own. The
// id is compared without regard to case.
bool IstModul(const TFrameERPModul *M, const char *AId)
{
  return M && M->ModulDef().Id.compare(QLatin1String(AId), Qt::CaseInsensitive) == 0;
}

// Asks to save unsaved changes of the detail mask first; false when the command must stop.
bool ErstSpeichern(TFrameERPModul *M, const QString &ATitel, const QString &AFrage)
{
  // Only an open detail mask that can be saved leads to the question. In the list, or with nothing
  // to save, the command goes on at once.
  if (!(M->ImDetail() && M->KannSpeichern()))
    return true;
  // Cancelling leaves the mask and its changes as they are and stops the calling command.
  if (!ERPFrageDialog(ATitel, AFrage, QStringLiteral("Speichern"), QStringLiteral("Abbrechen")))
    return false;
  M->SpeichernAktuell();
  // A failed save, or one a script refused, leaves the changes: nothing is sent on a stale state.
  return !(M->ImDetail() && M->KannSpeichern());
}

} // namespace

// The checks run from the record to the module to the print service, so the user sees the first
// obstacle that applies. Only "belege" records get as far as BelegDrucken.
void TfrmMain::DruckenClick(QObject *)
{
  TFrameERPModul *m = AktivesModul();
  if (!m || m->AktuelleId().isEmpty()) {
    ERPInfoDialog(QStringLiteral("Drucken"), QStringLiteral("Bitte zuerst einen Datensatz öffnen."));
    return;
  }
  if (!IstModul(m, "belege")) {
    ERPInfoDialog(QStringLiteral("Drucken"),
                  QStringLiteral("Für dieses Modul ist noch kein Bericht hinterlegt. Unter Reporting > Berichte lässt "
                                 "sich einer anlegen."));
    return;
  }
  if (!BelegDrucken) {
    ERPInVorbereitungMelden(QStringLiteral("Drucken"));
    return;
  }
  BelegDrucken(m->AktuelleId(), m->AktuellerWert(QStringLiteral("document_type")),
               m->AktuellerWert(QStringLiteral("document_number")));
}

void TfrmMain::SendenClick(QObject *)
{
  TFrameERPModul *m = AktivesModul();
  if (!m || m->AktuelleId().isEmpty() || !IstModul(m, "belege")) {
    ERPInfoDialog(QStringLiteral("Beleg senden"), QStringLiteral("Bitte zuerst einen Beleg markieren oder öffnen."));
    return;
  }
  if (!ERPBelegSenden) {
    ERPInVorbereitungMelden(QStringLiteral("Beleg senden"));
    return;
  }
  // Sending can take a while and the frame may be gone afterwards. The QPointer turns null in that
  // case and the refresh below is skipped.
  QPointer<TFrameERPModul> frame(m);
  if (!ErstSpeichern(m, QStringLiteral("Beleg senden"),
                     QStringLiteral("Der Beleg hat ungespeicherte Änderungen. Jetzt speichern und dann senden?")))
    return;
  // The refresh follows only a send that reported success; after false the view stays untouched.
  if (ERPBelegSenden(m->AktuelleId()) && frame)
    frame->Aktualisieren();
}

// One command serves two modules: on a contract template it creates a contract, on a business
// document it transfers to another type. The template branch comes first because it needs neither
// of the transfer services checked further down.
void TfrmMain::UebernehmenClick(QObject *)
{
  TFrameERPModul *m = AktivesModul();
  if (m && !m->AktuelleId().isEmpty() && IstModul(m, "sla_vorlagen")) {
    VertragAusVorlage(m);
    return;
  }
  if (!m || m->AktuelleId().isEmpty() || !IstModul(m, "belege")) {
    ERPInfoDialog(QStringLiteral("Belegübernahme"), QStringLiteral("Bitte zuerst einen Beleg markieren oder öffnen."));
    return;
  }
  // Both services are needed: the first lists the possible targets, the second carries out the
  // transfer.
  if (!ERPZielBelegarten || !ERPBelegUebernehmen) {
    ERPInVorbereitungMelden(QStringLiteral("Belegübernahme"));
    return;
  }
  if (!ErstSpeichern(m, QStringLiteral("Belegübernahme"),
                     QStringLiteral("Der Beleg hat ungespeicherte Änderungen. Jetzt speichern und dann übernehmen?")))
    return;
  // Read after ErstSpeichern, so the targets are looked up for the saved state.
  const QString typ = m->AktuellerWert(QStringLiteral("document_type"));
  QStringList ziele;
  try {
    ziele = ERPZielBelegarten(typ);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Belegübernahme")), E);
    return;
  }
  if (ziele.isEmpty()) {
    ERPInfoDialog(QStringLiteral("Belegübernahme"),
                  ERPTextFmt(QStringLiteral("Für die Belegart %s ist keine Übernahmeregel aktiv (Mandant > "
                                            "Einstellungen > Belegübernahmeoptionen)."),
                             {ERPText(ERPBelegartName(typ))}));
    return;
  }
  // Each target has the form "rule=name". The rule is the part before the first "=", the name
  // everything after it, so "R1=Angebot A=B" gives the rule "R1" and the name "Angebot A=B".
  const auto regelVon = [](const QString &AZiel) { return AZiel.section(QLatin1Char('='), 0, 0); };
  // With a single target there is nothing to choose, so the transfer starts without a menu.
  if (ziele.size() == 1) {
    BelegUebernehmen(regelVon(ziele.first()));
    return;
  }
  // The menu is created once, belongs to the window and is refilled on each use. clear() deletes
  // the old actions, and their connections end with them.
  if (!FUebernahmeMenu) {
    FUebernahmeMenu = new QMenu(this);
    FUebernahmeMenu->setObjectName(QStringLiteral("UebernahmeMenu"));
  }
  FUebernahmeMenu->clear();
  for (const QString &ziel : std::as_const(ziele)) {
    const QString name = ziel.section(QLatin1Char('='), 1);
    // A target name is text, never a mnemonic: "&" shows as itself.
    QString caption = ERPTextFmt(QStringLiteral("%s anlegen"), {ERPText(name)});
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction *eintrag = FUebernahmeMenu->addAction(caption);
    eintrag->setProperty(kRegel, regelVon(ziel));
    // popup() returns at once, so the transfer starts later from this signal. The action carries
    // its rule as a property, which UebernahmeMenueClick reads back.
    connect(eintrag, &QAction::triggered, this, [this, eintrag] { UebernahmeMenueClick(eintrag); });
  }
  // Below the transfer button, left edges aligned.
  FUebernahmeMenu->popup(FBtnUebernehmen->mapToGlobal(QPoint(0, FBtnUebernehmen->height() + 2)));
}

void TfrmMain::UebernahmeMenueClick(QObject *Sender)
{
  if (Sender)
    BelegUebernehmen(Sender->property(kRegel).toString());
}

// Reached directly for a single target or later from the menu. The active frame may have changed
// while the menu was open, so frame, record and service are checked again here.
void TfrmMain::BelegUebernehmen(const QString &ARegel)
{
  TFrameERPModul *m = AktivesModul();
  if (!m || m->AktuelleId().isEmpty())
    return;
  if (!ERPBelegUebernehmen) {
    ERPInVorbereitungMelden(QStringLiteral("Belegübernahme"));
    return;
  }
  QPointer<TFrameERPModul> quelle(m);
  TERPUebernahmeErgebnis ergebnis;
  // On false the method ends without a message of its own and refreshes nothing.
  if (!ERPBelegUebernehmen(m->AktuelleId(), ARegel, ergebnis))
    return;
  if (quelle)
    quelle->Aktualisieren();
  const QString typName = ERPText(ERPBelegartName(ergebnis.Belegart));
  const QString text = ERPTextFmt(QStringLiteral("%s %s wurde angelegt (%d Positionen)."),
                                  {typName, ergebnis.Nummer, ergebnis.Positionen});
  bool geoeffnet = false;
  if (ergebnis.ZielOeffnen) {
    // The tag selects the list of the new document's type. Whichever frame is active afterwards is
    // taken as the target, and only OeffneDatensatz decides whether the record counts as opened.
    ModulOeffnen(BelegTag(ergebnis.Belegart, typName));
    TFrameERPModul *ziel = AktivesModul();
    if (ziel) {
      // The target list may have been open since before the transfer, so it is refreshed before
      // the new record is looked up in it.
      ziel->Aktualisieren();
      geoeffnet = ziel->OeffneDatensatz(ergebnis.Id);
    }
  }
  // The message replaces the opened record: it appears when no opening was asked for, no frame is
  // active or the record could not be opened.
  if (!geoeffnet)
    ERPInfoDialog(QStringLiteral("Belegübernahme"), text);
  RibbonZustand();
}

// Fills two parallel lists in which field i belongs to value i, so every append must go to both.
// When the template module is unknown, the result is false and both lists are empty.
bool TfrmMain::VertragsVorgaben(const TFrameERPModul &AFrame, QStringList &AFelder, QStringList &AWerte)
{
  AFelder.clear();
  AWerte.clear();
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("sla_vorlagen"), def))
    return false;
  // The contract gets its own number, state and dates; the template's are not taken over.
  static const QStringList kEigene = {QStringLiteral("contract_number"),   QStringLiteral("is_template"),
                                      QStringLiteral("template_number"),   QStringLiteral("status"),
                                      QStringLiteral("next_billing_date"), QStringLiteral("contract_start"),
                                      QStringLiteral("contract_end"),      QStringLiteral("id")};
  for (const TERPColumnDef &spalte : std::as_const(def.Columns)) {
    if (kEigene.contains(spalte.Key, Qt::CaseInsensitive) || ERPIstSystemSpalte(spalte.Key))
      continue;
    // Empty template values are left out, so the preset names only fields the template really
    // fills.
    const QString wert = AFrame.AktuellerWert(spalte.Key);
    if (wert.isEmpty())
      continue;
    AFelder << spalte.Key;
    AWerte << wert;
  }
  // Both keys are in kEigene, so the loop never adds them and each appears once. A template with
  // contract_number "V-7" ends the lists with template_number "V-7" and status "entwurf".
  AFelder << QStringLiteral("template_number") << QStringLiteral("status");
  AWerte << AFrame.AktuellerWert(QStringLiteral("contract_number")) << QStringLiteral("entwurf");
  return true;
}

void TfrmMain::VertragAusVorlage(TFrameERPModul *AFrame)
{
  if (!AFrame)
    return;
  // The values are collected before ModulOeffnen, while the template is still the active frame.
  QStringList felder;
  QStringList werte;
  if (!VertragsVorgaben(*AFrame, felder, werte))
    return;
  ModulOeffnen(QStringLiteral("sla_vertraege"));
  // Only a contracts frame takes the preset: when the contracts did not open, the template stays
  // active and must not get a new record of its own.
  if (TFrameERPModul *vertrag = AktivesModul(); vertrag && IstModul(vertrag, "sla_vertraege")) {
    vertrag->NeuerDatensatzMit(felder, werte);
    RibbonZustand();
  }
}
