// The function tour of --rundgang-test=: after the test sign-on the main window walks through the
// dialogs, the document flow, the workflows, the CRM window, every module of the catalogue and
// every document type view, as a user would with the ribbon. The protocol on disk is rewritten
// after every result, so it is complete even when the process is killed. The tour writes to the
// server (an offer and its follow-up, workflow runs, the style choice) in the signed-in tenant
// only; run it against a test server.
#include "designer/uDetailDesign.h"
#include "shell/uMain.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <exception>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPProtokoll.h"
#include "core/uERPModules.h"
#include "core/uERPNummernfelder.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRundgang.h"
#include "shell/uERPVersion.h"
#include "workspace/uERPModulFrame.h"

namespace {

// The tour runs as a chain of named steps. RundgangSchritt runs one step, turns an Exception or a
// newly recorded dialog into a failed result and then clears leftover windows. ModulRundgang
// strings such steps together for one module tag. RundgangSelbsttestAusfuehren sets up protocol
// path, dialog recorder and timer, drives the sections in order, then undoes the setup and ends
// the program with the verdict as exit code. The steps share the TERPRundgangLauf object, which
// holds counters, recorded dialogs and protocol lines. RundgangFail reports a failed check by
// throwing, so it belongs inside a step, where the Exception is caught.
[[noreturn]] void RundgangFail(const QString &AText) { throw Exception(AText); }

} // namespace

// Asks RundgangFenster again in each round instead of keeping a list, because closing one window
// can uncover or open another. It returns as soon as none is left.
void TfrmMain::RundgangFensterAufraeumen(TERPRundgangLauf &ALauf)
{
  // Twelve rounds of 150 ms allow about 1.8 seconds. These waits are not scaled by
  // RundgangWarteProzent.
  for (int versuch = 0; versuch < 12; ++versuch) {
    QWidget *f = RundgangFenster();
    if (f == nullptr)
      return;
    // An exception while closing costs only this round; the next one tries again, and the step's
    // result is already recorded by then.
    try {
      // reject() ends a modal dialog as cancelled, so a waiting exec() returns. Other windows get
      // close(), which a widget may refuse; that is why the outcome is checked by asking again.
      if (auto *dialog = qobject_cast<QDialog *>(f); dialog != nullptr && dialog->isModal())
        dialog->reject();
      else
        f->close();
    } catch (...) {
    }
    RundgangWarten(150);
  }
  // A window that survives all rounds is noted as INFO and does not count as an error. The
  // protocol is saved here because Zeile is followed by no result that would do it.
  if (QWidget *f = RundgangFenster()) {
    ALauf.Zeile(QStringLiteral("INFO  Fenster bleibt offen: ") + f->windowTitle());
    ALauf.RundgangProtokollSichern();
  }
}

// Measures and judges one step. The step fails on a thrown Exception or on a dialog recorded while
// it ran; otherwise it passes with its duration. Windows are cleared only after the result is
// noted, so the time shown excludes the cleanup.
void TfrmMain::RundgangSchritt(TERPRundgangLauf &ALauf, const QString &AName, const std::function<void()> &AStep,
                               bool ASchliessen)
{
  // A step whose module is missing is noted as left out, with the reason, and its function is not
  // run.
  const QString fehlt = RundgangFehlendesModul(AName);
  if (!fehlt.isEmpty()) {
    ALauf.RundgangAuslassen(AName, fehlt);
    return;
  }
  // Remembers how many dialogs were recorded before the step. With 3 before and 5 after, entry 3
  // is the first one belonging to this step and becomes its error text.
  const qsizetype dialoge = ALauf.LDialoge.size();
  // The flag holds ASchliessen only while the step runs. It must be lowered on each way out,
  // otherwise the next timer tick would still see the setting of a finished step.
  FRundgangSchliessen = ASchliessen;
  QElapsedTimer uhr;
  uhr.start();
  QString fehler;
  try {
    AStep();
  } catch (const Exception &e) {
    fehler = QStringLiteral("Ausnahme ") + e.ClassName() + QStringLiteral(": ") + e.Message();
  } catch (...) {
    // Anything other than Exception is passed on and ends the whole tour in the caller's handlers.
    // This step then gets no result and no window cleanup, so the flag has to be lowered here.
    FRundgangSchliessen = false;
    throw;
  }
  FRundgangSchliessen = false;
  // A thrown Exception takes precedence over dialogs. A step that returned normally still fails if
  // a dialog was recorded meanwhile.
  if (fehler.isEmpty() && ALauf.LDialoge.size() > dialoge)
    fehler = ALauf.LDialoge[dialoge];
  if (!fehler.isEmpty())
    ALauf.RundgangErgebnis(false, AName + QStringLiteral(" - ") + fehler);
  else
    ALauf.RundgangErgebnis(true, Format(QStringLiteral("%s (%d ms)"), {AName, int(uhr.elapsed())}));
  RundgangFensterAufraeumen(ALauf);
}

// Opens the list, the first record, its sections, the list again and a new draft. Each stage runs
// only if the state it builds on was reached, so one failure does not cause a string of follow-up
// errors.
void TfrmMain::ModulRundgang(TERPRundgangLauf &ALauf, const QString &ATag, const QString &AName)
{
  // Scales the waits in percent with integer arithmetic: 1200 at 50 percent waits 600, and 450 at
  // 25 percent waits 112.
  const auto warten = [this](int AMs) { RundgangWarten(AMs * RundgangWarteProzent / 100); };
  const QString vor = QStringLiteral("Modul ") + AName + QStringLiteral(": ");
  // Only the part before the first bar names the module. For "belege|document_type=A|..." the
  // check therefore asks for "belege".
  if (const QString fehlt = RundgangModulFehlt(ATag.section(QLatin1Char('|'), 0, 0)); !fehlt.isEmpty()) {
    ALauf.RundgangAuslassen(vor + QStringLiteral("Liste"), fehlt);
    return;
  }
  // A QPointer turns null when the frame is destroyed. The tab can go away during a wait, so the
  // steps test it again before use.
  QPointer<TFrameERPModul> frame;
  RundgangSchritt(
      ALauf, vor + QStringLiteral("Liste"),
      [&] {
        ModulOeffnen(ATag);
        warten(1200);
        frame = AktivesModul();
        // An active mail view also counts as opened. In that case frame stays null and the record
        // and draft steps below are skipped.
        if (frame == nullptr && AktiveMail() == nullptr)
          RundgangFail(QStringLiteral("kein Modul aktiv"));
      },
      false);
  if (frame != nullptr) {
    const int zeilen = int(frame->Rows().size());
    ALauf.Zeile(Format(QStringLiteral("INFO  %s: %d Zeilen geladen"), {AName, zeilen}));
    // An empty list is no error: the record steps are skipped, while the draft step further down
    // can still run.
    if (zeilen > 0) {
      RundgangSchritt(
          ALauf, vor + QStringLiteral("erster Datensatz"),
          [&] {
            if (frame == nullptr || !frame->ErstenDatensatzOeffnen())
              RundgangFail(QStringLiteral("Datensatz liess sich nicht oeffnen"));
            warten(900);
            if (frame == nullptr || !frame->ImDetail())
              RundgangFail(QStringLiteral("Maske nicht offen"));
          },
          false);
      if (frame != nullptr && frame->ImDetail()) {
        QStringList sektionen;
        if (frame->Detail() != nullptr) {
          sektionen = SektionenVon(frame->Detail()->Layout());
          // The active section is already on screen, so only the others are selected one after
          // another.
          sektionen.removeAll(frame->Detail()->AktiveSektion());
        }
        for (const QString &pfad : sektionen)
          RundgangSchritt(
              ALauf, vor + QStringLiteral("Sektion ") + pfad,
              [&] {
                if (frame == nullptr)
                  RundgangFail(QStringLiteral("Modul geschlossen"));
                frame->SektionWaehlen(pfad);
                warten(450);
              },
              false);
        // Going back to the list also prepares the draft step: its ImDetail check would be met by
        // the old mask if that stayed open.
        RundgangSchritt(
            ALauf, vor + QStringLiteral("zurueck zur Liste"),
            [&] {
              if (frame != nullptr)
                frame->ZeigeListe();
              warten(300);
              if (frame != nullptr && frame->ImDetail())
                RundgangFail(QStringLiteral("Maske bleibt offen"));
            },
            false);
      }
    }
    if (frame != nullptr && frame->KannNeu())
      RundgangSchritt(
          ALauf, vor + QStringLiteral("Neu und verwerfen"),
          [&] {
            if (frame == nullptr)
              RundgangFail(QStringLiteral("Modul geschlossen"));
            frame->NeuerDatensatz();
            warten(700);
            if (frame == nullptr || !frame->ImDetail())
              RundgangFail(QStringLiteral("Neu oeffnet keine Maske"));
            // Showing the list without saving is what should discard the draft; a mask still open
            // afterwards fails the step.
            frame->ZeigeListe();
            warten(400);
            if (frame != nullptr && frame->ImDetail())
              RundgangFail(QStringLiteral("Entwurf wird nicht verworfen"));
          },
          false);
  }
  // Runs after failed steps too, so that the next module does not find this one's tabs as the
  // active module.
  FDoks->AlleSchliessen();
  warten(200);
}

// Control always arrives at the closing part: both handlers turn an abort into a failed verdict,
// so summary, restoring and Beenden still follow.
void TfrmMain::RundgangSelbsttestAusfuehren()
{
  const auto warten = [this](int AMs) { RundgangWarten(AMs * RundgangWarteProzent / 100); };
  TERPRundgangLauf lauf;
  // A relative path is resolved against the current directory; an absolute one stays as given.
  lauf.Pfad = QDir::current().absoluteFilePath(FRundgangTest);
  FRundgangBilder = 0;
  {
    const QFileInfo info(lauf.Pfad);
    // Creates the protocol's folder if needed. FRundgangOrdner ends in a slash because file names
    // are appended to it directly, as in "rundgang-angebot.pdf".
    QDir().mkpath(info.absolutePath());
    FRundgangOrdner = info.absolutePath() + QLatin1Char('/');
  }
  lauf.Bild = [this](const QString &AName) { RundgangBild(AName); };

  // A modal dialog holds its step inside a nested event loop. The timer still fires there, which
  // gives RundgangFensterSchliessen its turn while the step is blocked.
  auto *timer = new QTimer(this);
  timer->setInterval(1200);
  QObject::connect(timer, &QTimer::timeout, this, [this] { RundgangFensterSchliessen(); });
  timer->start();
  const auto alterRekorder = ERPDialogProtokoll;
  // The recorder captures lauf, a local object, by reference. It must be replaced by the previous
  // one before this method returns.
  ERPDialogProtokoll = [&lauf](const QString &AArt, const QString &ATitel, const QString &AText) {
    lauf.RundgangDialogMelden(AArt, ATitel, AText);
  };

  lauf.Zeile(QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Rundgang durch alle Funktionen, ") +
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
  try {
    lauf.Zeile(QStringLiteral("Server ") + ERPServerUrl + QStringLiteral(", Benutzer ") + ERPAnmeldename);
    // A missing sign-on is recorded as a failed check but does not stop the tour.
    lauf.RundgangErgebnis(ERPAngemeldet, QStringLiteral("angemeldet am Testserver"));
    setGeometry(20, 20, 1600, 960);
    warten(800);
    FDoks->AlleSchliessen();
    warten(300);

    // --- dialogs and designers
    lauf.Zeile(QStringLiteral("--- Dialoge und Designer"));
    RundgangSchritt(lauf, QStringLiteral("Dialog: Sperrliste"), [this] { SperrListeClick(nullptr); }, true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Tastenbelegung"), [this] { TastenbelegungClick(nullptr); }, true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Telefonie"), [this] { TelefonieClick(nullptr); }, true);
    RundgangSchritt(
        lauf, QStringLiteral("Dialog: E-Mail-Einstellungen"),
        [this] {
          if (ERPAngemeldet)
            MailOptionenClick(nullptr);
        },
        true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Mandantenverwaltung"), [this] { MandantVerwaltenClick(nullptr); }, true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Neuer Mandant"), [this] { NeuerMandantClick(nullptr); }, true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Neues Ticket"), [this] { NeuesTicketClick(nullptr); }, true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Vorgabewerte je Modul"), [this] { VorgabenClick(nullptr); }, true);
    RundgangSchritt(
        lauf, QStringLiteral("Mandant: Einstellungen (Maske)"),
        [&] {
          MandantEinstellungenClick(nullptr);
          warten(1500);
          const TFrameERPModul *m = AktivesModul();
          if (m == nullptr || !m->ImDetail())
            RundgangFail(QStringLiteral("Mandantenmaske nicht offen"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Mandant: Datenschutz-Sektion"),
        [&] {
          MandantEinstellungenClick(nullptr);
          if (TFrameERPModul *m = AktivesModul(); m != nullptr && m->ImDetail())
            m->SektionWaehlen(QStringLiteral("Adressverwaltung"));
          warten(800);
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Berichtsdesigner oeffnen"),
        [&] {
          // Without a report: the designer starts a new one.
          BerichtDesignerOeffnen(QString());
          warten(2500);
          RundgangBild(QStringLiteral("berichtsdesigner"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Maskendesigner oeffnen (artikel)"),
        [&] {
          ModulOeffnen(QStringLiteral("artikel"));
          warten(1200);
          TFrameERPModul *m = AktivesModul();
          if (m == nullptr)
            RundgangFail(QStringLiteral("Modul artikel nicht offen"));
          if (!m->ErstenDatensatzOeffnen())
            RundgangFail(QStringLiteral("kein Artikel zum Oeffnen"));
          warten(900);
          // The active module is fetched again after the wait, because m is a plain pointer and
          // would not show that its frame has gone.
          if (TFrameERPModul *jetzt = AktivesModul())
            jetzt->OeffneDesigner();
          warten(2500);
          RundgangBild(QStringLiteral("maskendesigner"));
          // The designer window has to be looked for inside the step, since the cleanup after it
          // closes the window.
          if (RundgangFenster() == nullptr)
            RundgangFail(QStringLiteral("kein Designer-Fenster"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Maskendesigner: Code-Ansicht"),
        [&] {
          // Builds on the article mask the previous step left active. The designer is opened anew
          // because that step's cleanup closes its window.
          if (TFrameERPModul *m = AktivesModul())
            m->OeffneDesigner();
          warten(1500);
          DesignerEreignisBeforeSave();
          warten(1000);
          RundgangBild(QStringLiteral("maskendesigner-code"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Skripthilfe (F1)"),
        [&] {
          ERPSkriptHilfeZeigen(QStringLiteral("Field"));
          warten(1200);
          RundgangBild(QStringLiteral("skripthilfe"));
        },
        false);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Maskenversionen"), [this] { MaskenVersionenClick(nullptr); }, true);
    RundgangSchritt(lauf, QStringLiteral("Dialog: Listenspalten anpassen"), [this] { SpaltenAnpassen(); }, true);
    RundgangSchritt(lauf, QStringLiteral("Drucken ohne Datensatz (Hinweis)"), [this] { DruckenClick(nullptr); }, true);
    RundgangSchritt(
        lauf, QStringLiteral("Dashboard: Kachel-Designer"),
        [&] {
          DashboardOeffnen();
          warten(800);
          DesignerUmschalten();
          warten(800);
          KachelNeuClick(nullptr);
          warten(800);
          KachelFertigClick(nullptr);
          warten(300);
        },
        true);
    RundgangSchritt(
        lauf, QStringLiteral("Volltextsuche"),
        [&] {
          VolltextSuchen(QStringLiteral("Test"));
          warten(1500);
          RundgangBild(QStringLiteral("volltextsuche"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Style Dunkel"),
        [&] {
          ThemeDunkelClick(nullptr);
          warten(1200);
          RundgangBild(QStringLiteral("style-dunkel"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Style Orvandt"),
        [&] {
          ThemeOrvandtClick(nullptr);
          warten(1000);
          RundgangBild(QStringLiteral("style-orvandt"));
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Style Hell"),
        [&] {
          // The light style comes last, so the sections and pictures that follow use it whatever
          // style the tour began with.
          ThemeHellClick(nullptr);
          warten(1000);
        },
        false);
    RundgangSchritt(
        lauf, QStringLiteral("Alle Tabs schliessen"),
        [&] {
          AlleSchliessenClick(nullptr);
          warten(300);
        },
        false);

    // --- document flow, workflows, CRM: each needs its unit as a whole, since the offer's number
    // and every later step depend on the first steps.
    for (const QString &abschnitt : {QStringLiteral("Belegfluss"), QStringLiteral("Workflows"), QStringLiteral("CRM")}) {
      lauf.Zeile(QStringLiteral("--- ") + abschnitt);
      // A missing module leaves out the section as one entry. Belegfluss has to precede CRM,
      // because it stores the test customer in LKunde; without it CrmPruefen skips the partner
      // file and both GDPR steps.
      const QString fehlt = RundgangFehlendesModul(abschnitt);
      if (!fehlt.isEmpty())
        lauf.RundgangAuslassen(abschnitt, fehlt);
      else if (abschnitt == QLatin1String("Belegfluss"))
        BelegflussPruefen(lauf);
      else if (abschnitt == QLatin1String("CRM"))
        CrmPruefen(lauf);
      else
        WorkflowPruefen(lauf);
      FDoks->AlleSchliessen();
    }

    // --- modules of the catalogue, then the document type views
    lauf.Zeile(QStringLiteral("--- Module"));
    QStringList katalog;
    for (int i = 0; i < ERPModulAnzahl(); ++i) {
      TERPModulDef def;
      ERPModulAn(i, def);
      katalog << def.Id;
    }
    // The environment variable narrows the module tour and the document type views only; dialogs,
    // document flow, workflows and CRM have already run by this point.
    const QString einschraenkung = qEnvironmentVariable("KIVERP_RUNDGANG_MODULE");
    if (!einschraenkung.trimmed().isEmpty())
      lauf.Zeile(QStringLiteral("INFO  Module eingeschraenkt auf: ") + einschraenkung.trimmed());
    for (const QString &id : RundgangModulAuswahl(katalog, einschraenkung))
      ModulRundgang(lauf, id, id);
    lauf.Zeile(QStringLiteral("--- Belegtyp-Ansichten"));
    QStringList typen;
    // The short form "belege:A" serves only for matching against the restriction. Opening the view
    // needs the longer tag with filter and caption built below.
    for (const TERPBelegArt &art : ERPBelegArten())
      typen << QStringLiteral("belege:") + QString(art.Buchstabe);
    const QStringList typAuswahl = RundgangModulAuswahl(typen, einschraenkung);
    for (const TERPBelegArt &art : ERPBelegArten()) {
      const QString code(art.Buchstabe);
      if (!typAuswahl.contains(QStringLiteral("belege:") + code))
        continue;
      const QString name = QString::fromUtf8(art.Caption);
      ModulRundgang(lauf, QStringLiteral("belege|document_type=") + code + QLatin1Char('|') + name,
                    QStringLiteral("Belege ") + code + QLatin1Char(' ') + name);
    }
  } catch (const std::exception &e) {
    // An Exception carries its text as a QString; other standard exceptions offer only what(),
    // which is read in the local 8-bit encoding.
    const auto *eigene = dynamic_cast<const Exception *>(&e);
    // The abort is counted by hand because no step result exists for it: Fehler rises while
    // Pruefungen is left alone here.
    ++lauf.Fehler;
    lauf.Bestanden = false;
    lauf.Zeile(QStringLiteral("FEHL  Rundgang abgebrochen: ") + ERPAusnahmeKlasse(e) + QStringLiteral(": ") +
               (eigene ? eigene->Message() : QString::fromLocal8Bit(e.what())));
  } catch (...) {
    ++lauf.Fehler;
    lauf.Bestanden = false;
    lauf.Zeile(QStringLiteral("FEHL  Rundgang abgebrochen: unbekannt"));
  }
  FRundgangSchliessen = false;
  lauf.Zeile(Format(QStringLiteral("Rundgang beendet: %d Pruefungen, %d Fehler, %d Bilder, %d ausgelassen"),
                    {lauf.Pruefungen, lauf.Fehler, FRundgangBilder, lauf.Ausgelassen}));
  lauf.Zeile(lauf.Bestanden ? QStringLiteral("Ergebnis: bestanden") : QStringLiteral("Ergebnis: nicht bestanden"));
  // Saved after the verdict line and before anything is taken down, so the file is complete before
  // the shutdown work starts.
  lauf.RundgangProtokollSichern();

  ERPDialogProtokoll = alterRekorder;
  timer->stop();
  timer->deleteLater();
  if (ERPAngemeldet) {
    try {
      // Gives back the record locks of this session. A failure is swallowed because the verdict is
      // already on disk and Beenden must still be reached.
      if (auto sperren = ERPSperrService())
        sperren->AlleFreigeben();
    } catch (...) {
    }
  }
  // The exit code carries the verdict to the calling script: 0 for passed, 1 for failed.
  Beenden(lauf.Bestanden ? 0 : 1);
}
