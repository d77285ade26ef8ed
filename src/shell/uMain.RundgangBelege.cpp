// The function tour's document flow: a test customer, the tenant's transfer rules, an offer made
// and saved through the mask, transferred through the service, the button bar and the dialog, the
// chain both ways, the rules dialog, the document list's status filters, the print preview, the
// PDF and printing from the button bar. Everything it writes (the offer, its follow-up document)
// lands in the signed-in tenant; the tour runs against a test server only.
#include "shell/uMain.h"

#include <QMenu>
#include <QPointer>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "core/uERPBelegarten.h"
#include "core/uERPBelegfluss.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "controls/uERPSearchFrame.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uERPRundgang.h"
#include "workspace/uERPModulFrame.h"

namespace {

// The steps hand their findings on through local variables captured by reference: customer number,
// transfer rule, the offer's id and number, and the id of the follow-up document. The offer is the
// hinge, and without a saved one the remaining steps are not run. Customer and offer id are also
// copied into the TERPRundgangLauf object for later sections. Service answers are mostly checked
// by searching their text, and failure messages quote the beginning of the answer.
// RundgangBelegeFail throws the Exception that RundgangSchritt records as the step's error.
[[noreturn]] void RundgangBelegeFail(const QString &AText) { throw Exception(AText); }

// Throws instead of returning null, so the steps can call through the result directly. Call it
// inside a step, where the Exception becomes a failed result.
std::shared_ptr<IERPBelegService> RundgangBelegDienst()
{
  std::shared_ptr<IERPBelegService> d = ERPBelegService();
  if (!d)
    RundgangBelegeFail(QStringLiteral("kein Belegdienst"));
  return d;
}

// The name of a type letter as the type views' tags carry it.
QString RundgangBelegartName(const QString &ACode)
{
  for (const TERPBelegArt &art : ERPBelegArten())
    if (QString(art.Buchstabe) == ACode)
      return QString::fromUtf8(art.Caption);
  // An unknown letter is returned unchanged, so the caller still has a usable caption for the tag.
  return ACode;
}

} // namespace

// The order of the steps matters: customer and rule come first, then the offer, then the transfer,
// and only after that the checks that need the follow-up document.
void TfrmMain::BelegflussPruefen(TERPRundgangLauf &ALauf)
{
  const auto warten = [this](int AMs) { RundgangWarten(AMs * RundgangWarteProzent / 100); };
  // Each variable is filled only by the step that finds its value and stays empty if that step
  // fails before the assignment.
  QString kunde, regel, angebotId, angebotNr, auftragId;

  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Kundennummer ermitteln"),
      [&] {
        ModulOeffnen(QStringLiteral("kunden"));
        warten(1200);
        QPointer<TFrameERPModul> m = AktivesModul();
        if (m == nullptr || m->Rows().empty())
          RundgangBelegeFail(QStringLiteral("keine Kunden geladen"));
        // The return value is not needed: if no record opens, the empty customer_number below
        // fails the step.
        m->ErstenDatensatzOeffnen();
        warten(700);
        if (m == nullptr)
          RundgangBelegeFail(QStringLiteral("Modul geschlossen"));
        // Read before ZeigeListe leaves the record, since the value comes from the module's
        // current record. Trimming makes a number of blanks count as empty.
        kunde = m->AktuellerWert(QStringLiteral("customer_number")).trimmed();
        m->ZeigeListe();
        if (kunde.isEmpty())
          RundgangBelegeFail(QStringLiteral("customer_number leer"));
        ALauf.Zeile(QStringLiteral("INFO  Testkunde ") + kunde);
        // Set only after the check, so the CRM section finds either a usable number or an empty
        // string.
        ALauf.LKunde = kunde;
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Regeln des Mandanten (BelegService.Regeln)"),
      [&] {
        const QString a = RundgangBelegDienst()->Regeln();
        // The quotes belong to the search text, so a longer name such as "A-FX" does not match.
        // Upper and lower case are treated alike.
        if (!a.contains(QStringLiteral("\"A-F\""), Qt::CaseInsensitive))
          RundgangBelegeFail(QStringLiteral("Vorgaberegel A-F fehlt: ") + a.left(200));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Regelvorgabe A-F"),
      [&] {
        const QString a = RundgangBelegDienst()->RegelVorgabe(QStringLiteral("A-F"));
        if (!a.contains(QStringLiteral("kopf"), Qt::CaseInsensitive))
          RundgangBelegeFail(QStringLiteral("ohne Kopfzuordnung: ") + a.left(200));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Zielbelegarten fuer Angebot"),
      [&] {
        const QStringList ziele = ERPZielBelegarten(QStringLiteral("A"));
        if (ziele.isEmpty())
          RundgangBelegeFail(QStringLiteral("keine Zielbelegart"));
        // Keeps the part before the first equals sign: an entry "X=Y" yields "X". This becomes the
        // rule for the preview, the transfer and the dialog.
        regel = ziele.first().section(QLatin1Char('='), 0, 0);
        ALauf.Zeile(QStringLiteral("INFO  Zielbelegarten A: ") + ziele.join(QStringLiteral(", ")));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Angebot anlegen und speichern"),
      [&] {
        ModulOeffnen(BelegTag(QStringLiteral("A"), RundgangBelegartName(QStringLiteral("A"))));
        warten(1200);
        QPointer<TFrameERPModul> m = AktivesModul();
        if (m == nullptr)
          RundgangBelegeFail(QStringLiteral("Angebotsliste nicht offen"));
        // Field names and values are two parallel lists; the customer number is the only field
        // filled in advance.
        m->NeuerDatensatzMit({QStringLiteral("customer_number")}, {kunde});
        warten(900);
        if (m == nullptr || !m->ImDetail())
          RundgangBelegeFail(QStringLiteral("Neu oeffnet keine Maske"));
        // The tour types nothing into the mask, so the draft is marked as changed explicitly
        // before it is saved.
        m->AlsGeaendertMarkieren();
        m->SpeichernAktuell();
        warten(1500);
        if (m == nullptr)
          RundgangBelegeFail(QStringLiteral("Modul geschlossen"));
        const QString id = m->AktuelleId();
        const QString nummer = m->AktuellerWert(QStringLiteral("document_number"));
        // Saving counts as done only if the record has an id and a document number and no draft id
        // remains. An id without a number still fails, and the message shows all three values.
        if (id.isEmpty() || nummer.isEmpty() || !m->EntwurfId().isEmpty())
          RundgangBelegeFail(Format(QStringLiteral("nach Speichern: id=%s nummer=%s entwurf=%s"), {id, nummer, m->EntwurfId()}));
        // Assigned only after the check above, so a non-empty angebotId means the offer was saved.
        angebotId = id;
        ALauf.LAngebotId = id;
        angebotNr = nummer;
        ALauf.Zeile(QStringLiteral("INFO  Angebot ") + nummer + QStringLiteral(" (") + id + QLatin1Char(')'));
        RundgangBild(QStringLiteral("angebot"));
        m->ZeigeListe();
      },
      false);
  // Everything below works on the offer.
  if (angebotId.isEmpty()) {
    // Without an offer the remaining steps are neither run nor counted; the failed step above
    // already explains why.
    FDoks->AlleSchliessen();
    return;
  }

  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Uebernahmevorschau ") + regel,
      [&] {
        const QString a = RundgangBelegDienst()->UebernahmeVorschau(angebotId, regel);
        if (a.isEmpty() || !a.contains(QStringLiteral("positionen")))
          RundgangBelegeFail(QStringLiteral("Antwort: ") + a.left(200));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Uebernehmen ") + regel + QStringLiteral(" (Dienst)"),
      [&] {
        const QString a = RundgangBelegDienst()->Uebernehmen(angebotId, regel, QStringLiteral("{}"));
        // An answer that cannot be parsed is replaced by an empty object. The id then comes out
        // empty and the step fails with the answer's text, instead of reading from an empty
        // optional.
        const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(a);
        const TJson leer = TJson::object();
        const TJson &w = j ? j->Wurzel() : leer;
        auftragId = TERPJsonLesen::Text(w, "id");
        if (auftragId.isEmpty())
          RundgangBelegeFail(QStringLiteral("Antwort: ") + a.left(300));
        ALauf.Zeile(QStringLiteral("INFO  Folgebeleg ") + TERPJsonLesen::Text(w, "document_type") + QLatin1Char(' ') +
                    TERPJsonLesen::Text(w, "document_number"));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Belegkette"),
      [&] {
        const QString a = RundgangBelegDienst()->Belegkette(angebotId);
        // The test for empty is needed because contains() is true for an empty search text;
        // without it the chain would seem complete after a failed transfer.
        if (auftragId.isEmpty() || !a.contains(auftragId))
          RundgangBelegeFail(QStringLiteral("Nachfolger fehlt: ") + a.left(300));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Folgebeleg in der Maske oeffnen"),
      [&] {
        ModulDatensatzOeffnen(QStringLiteral("belege"), auftragId);
        warten(1500);
        const TFrameERPModul *m = AktivesModul();
        if (m == nullptr || !m->ImDetail())
          RundgangBelegeFail(QStringLiteral("Maske nicht offen"));
        RundgangBild(QStringLiteral("folgebeleg"));
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Uebernehmen ueber die Buttonleiste"),
      [&] {
        // UebernehmenClick gets no document passed in, so the offer must first be opened as the
        // active record.
        ModulDatensatzOeffnen(QStringLiteral("belege"), angebotId);
        warten(1200);
        UebernehmenClick(nullptr);
        warten(800);
        // The targets' menu (several targets) is a popup of this window: closed like a dialog.
        if (FUebernahmeMenu != nullptr && FUebernahmeMenu->isVisible())
          FUebernahmeMenu->hide();
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Uebernahme-Dialog"),
      [&] {
        // The result is not evaluated: the step is about the dialog opening and closing again
        // without an error.
        TERPUebernahmeErgebnis ergebnis;
        ERPBelegUebernehmen(angebotId, regel, ergebnis);
      },
      true);
  RundgangSchritt(ALauf, QStringLiteral("Belegfluss: Regel-Editor (Beleguebernahmeoptionen)"), [] { ERPBelegflussDialogZeigen(); }, true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Belegdefinition (Modul belegarten)"),
      [&] {
        ModulOeffnen(QStringLiteral("belegarten"));
        warten(1200);
        const TFrameERPModul *m = AktivesModul();
        // At least 17 rows are required: 16 fail, 17 pass.
        if (m == nullptr || m->Rows().size() <= 16)
          RundgangBelegeFail(QStringLiteral("weniger als 17 Belegarten"));
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegliste: Statusfilter"),
      [&] {
        ModulOeffnen(QStringLiteral("belege"));
        warten(1500);
        QPointer<TFrameERPModul> m = AktivesModul();
        if (m == nullptr || !m->Belegliste())
          RundgangBelegeFail(QStringLiteral("Belegliste ohne Statusfilter"));
        // Each filter comes with its own wait. "alle" stands last, so the check for an empty list
        // afterwards looks at the unfiltered documents.
        for (const auto &[filter, ms] : {std::pair{"offen", 1200}, std::pair{"erledigt", 900}, std::pair{"faellig", 900},
                                         std::pair{"alle", 1200}}) {
          // Checked in each round, because the tab may close during the wait of the previous
          // filter.
          if (m == nullptr)
            RundgangBelegeFail(QStringLiteral("Modul geschlossen"));
          m->StatusFilterSetzen(QLatin1String(filter));
          warten(ms);
        }
        if (m == nullptr || m->Rows().empty())
          RundgangBelegeFail(QStringLiteral("Belegliste leer"));
        // Row 0 exists here, as the check before it has ruled out an empty list.
        if (m->Suche() != nullptr)
          m->Suche()->DatensatzMarkieren(0);
        warten(700);
        RundgangBild(QStringLiteral("belegliste"));
      },
      false);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Belegvorschau (Druck)"),
      [&] {
        BelegDrucken(angebotId, QStringLiteral("A"), angebotNr);
        warten(1500);
        RundgangBild(QStringLiteral("belegvorschau"));
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Beleg als PDF"),
      [&] {
        QString meldung;
        // The PDF lands beside the protocol. On failure the text returned in meldung becomes the
        // step's error.
        if (!BelegAlsPdfSchreiben(angebotId, QStringLiteral("A"), FRundgangOrdner + QStringLiteral("rundgang-angebot.pdf"), meldung))
          RundgangBelegeFail(meldung);
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("Belegfluss: Beleg drucken ueber die Buttonleiste"),
      [&] {
        // The offer is opened again because the steps before it have moved on to other modules,
        // while DruckenClick is given no document.
        ModulDatensatzOeffnen(QStringLiteral("belege"), angebotId);
        warten(1200);
        DruckenClick(nullptr);
        warten(1200);
      },
      true);
  RundgangSchritt(
      ALauf, QStringLiteral("SLA: Vertrag aus Vorlage"),
      [&] {
        ModulOeffnen(QStringLiteral("sla_vorlagen"));
        warten(1200);
        QPointer<TFrameERPModul> m = AktivesModul();
        if (m == nullptr)
          RundgangBelegeFail(QStringLiteral("Modul sla_vorlagen nicht offen"));
        // No templates is a property of the test data and not an error: the early return leaves
        // the step passed, with an INFO line as explanation.
        if (m->Rows().empty()) {
          ALauf.Zeile(QStringLiteral("INFO  keine SLA-Vorlagen in der Testdatenbank"));
          return;
        }
        m->ErstenDatensatzOeffnen();
        warten(700);
        // The same handler as for the offer, this time with a template of sla_vorlagen as the
        // active record.
        UebernehmenClick(nullptr);
        warten(1500);
      },
      false);
  FDoks->AlleSchliessen();
}
