// The record-lock self-test of --sperr-test=: two clients, A and B, started in the same working
// folder against a test server. A locks an article, B must see it marked and read-only naming
// A's user, A releases it, B takes it over; then A checks the numbering of new tickets. The
// clients hand over the turn through small marker files, each written under a temporary name and
// renamed, so the other client never reads half a marker.
#include "shell/uMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <exception>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPProtokoll.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPVersion.h"
#include "workspace/uERPModulFrame.h"

namespace {

// Polls about every 50 ms until the file exists or ASekunden have passed. A timeout returns false
// instead of throwing, so the caller records it as a failed check and carries on.
bool SperrTestDateiAbwarten(const QString &ADatei, int ASekunden)
{
  QElapsedTimer uhr;
  uhr.start();
  while (!QFileInfo::exists(ADatei)) {
    // The product is formed in 64 bits, so a large number of seconds cannot overflow int. The last
    // look catches a marker that arrived just after the loop's own test; with ASekunden = 0 the
    // file is looked for twice without any sleep.
    if (uhr.elapsed() >= qint64(ASekunden) * 1000)
      return QFileInfo::exists(ADatei);
    // The wait runs on the window's own thread, so events must be pumped here or painting and
    // timers would stand still for its whole length.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(50);
  }
  return true;
}

// A failed open, write or commit throws, which ends this client's checks; the other client then
// sees only a marker that never comes and runs into its own time limit.
void SperrTestDateiSchreiben(const QString &ADatei, const QString &AText)
{
  QSaveFile f(ADatei);
  if (!f.open(QIODevice::WriteOnly) || f.write(AText.toUtf8()) < 0 || !f.commit())
    throw Exception(QStringLiteral("Markierung nicht schreibbar: ") + ADatei);
}

// The trimmed text is the record id the other client wrote. A missing file throws rather than
// returning an empty id.
QString SperrTestDateiLesen(const QString &ADatei)
{
  QFile f(ADatei);
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Datei nicht lesbar: ") + QFileInfo(ADatei).fileName());
  return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

// Both clients run this method and take turns in a fixed order: a-gesperrt.txt, b-nurlesen.txt,
// a-frei.txt, b-ende.txt. The waits test only that a marker exists, so the folder must hold none
// from an earlier run.
void TfrmMain::SperrTestAusfuehren()
{
  const QString rolle = FSperrTest;
  // StartAnmelden has already raised a to z to capitals, so --sperr-test=a arrives as "A". Any
  // other value plays B, and the value also names the report: "B" writes sperr-B.txt.
  const bool a = rolle == QLatin1String("A");
  const QDir ordner(QDir::currentPath());
  const QString pfad = ordner.filePath(QStringLiteral("sperr-") + rolle + QStringLiteral(".txt"));
  const auto datei = [&ordner](const char *AName) { return ordner.filePath(QLatin1String(AName)); };
  TERPProtokoll p;
  // Each result is on disk at once, so a run that hangs still shows how far it came.
  const auto ergebnis = [&](bool AOk, const QString &AText) {
    // The verdict is handed back, but the calls below ignore it: a failed check is recorded and
    // the next step still runs.
    p.Pruefen(AOk, AText);
    p.Schreiben(pfad);
    return AOk;
  };
  const auto bild = [this, &ordner](const QString &AName) {
    // At least one pixel each way keeps the rectangle valid. The result of save is not looked at,
    // so a missing picture fails no check.
    const QRect flaeche(0, 0, std::max(1, width()), std::max(1, height()));
    grab(flaeche).save(ordner.filePath(AName + QStringLiteral(".png")), "PNG");
  };
  // B opens A's record read-only, as a user would choose in the lock box.
  const auto alterSperrDialog = ERPSperrDialog;
  // The hook answers at once, so no box waits for a click in an unattended run. It is put back
  // behind the catch blocks, which both the normal and the failed course reach.
  ERPSperrDialog = [](const QString &, const QString &, const QStringList &, int) { return 1; };

  p.Zeile(QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Datensatzsperren, Client ") + rolle);
  try {
    ergebnis(ERPAngemeldet && ERPSperrenAktiv(), QStringLiteral("angemeldet am Testserver, Sperren aktiv"));
    if (a)
      setGeometry(20, 20, 900, 700);
    else
      setGeometry(960, 20, 900, 700);
    // Pages opened by the loading steps are closed first, so that the article list is the page the
    // checks work on.
    FDoks->AlleSchliessen();
    ModulOeffnen(QStringLiteral("artikel"));
    RundgangWarten(1500);
    TFrameERPModul *m = AktivesModul();
    ergebnis(m != nullptr && !m->Rows().empty(), QStringLiteral("Artikelliste geladen"));
    if (m == nullptr)
      throw Exception(QStringLiteral("kein Modul aktiv"));
    const QString modul = m->ModulDef().Id;
    if (a) {
      ergebnis(m->ErstenDatensatzOeffnen(), QStringLiteral("A oeffnet den ersten Artikel"));
      RundgangWarten(500);
      // The id is kept because SperrId is expected to be empty after A leaves the mask, while
      // ERPGesperrt and the markers still need it.
      const QString id = m->SperrId();
      ergebnis(!id.isEmpty() && !m->NurLesen() && ERPGesperrt(modul, id), QStringLiteral("A haelt die Sperre und bearbeitet"));
      bild(QStringLiteral("sperr-A-1-bearbeitet"));
      SperrTestDateiSchreiben(datei("a-gesperrt.txt"), id);
      ergebnis(SperrTestDateiAbwarten(datei("b-nurlesen.txt"), SperrTestWarteSek), QStringLiteral("B hat schreibgeschuetzt geoeffnet"));
      // Leaving the mask is what gives the lock back, so it must not happen before B has finished
      // its read-only checks.
      m->ZeigeListe();
      RundgangWarten(300);
      ergebnis(!ERPGesperrt(modul, id) && m->SperrId().isEmpty(), QStringLiteral("A gibt beim Verlassen der Maske frei"));
      SperrTestDateiSchreiben(datei("a-frei.txt"), id);
      ergebnis(SperrTestDateiAbwarten(datei("b-ende.txt"), SperrTestWarteSek), QStringLiteral("B ist fertig"));

      ModulOeffnen(QStringLiteral("ticket"));
      RundgangWarten(1500);
      TFrameERPModul *t = AktivesModul();
      if (t == nullptr)
        throw Exception(QStringLiteral("Modul ticket nicht offen"));
      t->NeuerDatensatz();
      RundgangWarten(800);
      const QString entwurf = t->EntwurfId();
      ergebnis(t->ImDetail() && !entwurf.isEmpty() && t->SkriptFeld(QStringLiteral("ticket_number")).isEmpty(),
               QStringLiteral("Neu: Ticket-Entwurf ohne Nummer"));
      // Without a detail frame the hint stays empty and the comparison fails. The expected text
      // goes through ERPText, so the check also holds in another interface language.
      const QString hinweis = t->Detail() ? t->Detail()->Hinweis(QStringLiteral("ticket_number")) : QString();
      ergebnis(hinweis == ERPText(QStringLiteral("wird beim Speichern vergeben")), QStringLiteral("Nummernfeld zeigt: ") + hinweis);
      bild(QStringLiteral("nummer-A-1-entwurf"));
      t->ZeigeListe();
      RundgangWarten(500);
      bool holbar = true;
      try {
        TERPDatensatz satz;
        // A discarded draft may answer with false or with an exception; both count as no longer
        // fetchable.
        holbar = !entwurf.isEmpty() && t->Quelle() && t->Quelle()->Einzeln(entwurf, satz);
      } catch (const std::exception &) {
        holbar = false;
      }
      ergebnis(!t->ImDetail() && t->EntwurfId().isEmpty() && !holbar, QStringLiteral("Zurueck zur Liste verwirft den Entwurf"));
      t->NeuerDatensatz();
      RundgangWarten(800);
      t->SkriptSetzeFeld(QStringLiteral("subject"), QStringLiteral("UI-Nummerntest"));
      t->AlsGeaendertMarkieren();
      t->SpeichernAktuell();
      RundgangWarten(800);
      const QString nummer = t->SkriptFeld(QStringLiteral("ticket_number"));
      const QString nachher = t->Detail() ? t->Detail()->Hinweis(QStringLiteral("ticket_number")) : QString();
      // A saved ticket is no longer a draft: the draft id and the field's hint must be gone, and
      // the number must begin with T in either case, so "T100" passes and "100" does not.
      ergebnis(t->ImDetail() && t->EntwurfId().isEmpty() && nummer.startsWith(QLatin1Char('T'), Qt::CaseInsensitive) && nachher.isEmpty(),
               QStringLiteral("Speichern: Nummer vergeben und angezeigt: ") + nummer);
      bild(QStringLiteral("nummer-A-2-gespeichert"));
      t->ZeigeListe();
    } else {
      const bool da = SperrTestDateiAbwarten(datei("a-gesperrt.txt"), SperrTestWarteSek);
      ergebnis(da, QStringLiteral("A hat einen Artikel gesperrt"));
      // Without A's marker there is no record to look at: the read below ends the checks.
      const QString id = SperrTestDateiLesen(datei("a-gesperrt.txt"));
      // B loaded its list before waiting for A's marker, so the lock marks are refreshed before
      // they are read.
      m->ListenSperrenAktualisieren();
      const int zeile = m->IndexVonId(id);
      // An article missing from B's list gives a negative row; the mark then stays empty and the
      // check fails without asking for that row.
      const QString marke = (zeile >= 0 && m->Suche()) ? m->Suche()->Markierung(zeile) : QString();
      ergebnis(zeile >= 0 && marke.contains(QStringLiteral("Raro Radav"), Qt::CaseInsensitive),
               QStringLiteral("Liste markiert den gesperrten Artikel: ") + marke);
      bild(QStringLiteral("sperr-B-0-liste"));
      setWindowTitle(QStringLiteral("kivERP Sperrtest B"));
      m->DatensatzOeffnen(id);
      RundgangWarten(500);
      // A read-only view holds no lock of its own, hence the empty SperrId.
      ergebnis(m->ImDetail() && m->NurLesen() && m->SperrId().isEmpty(), QStringLiteral("B sieht den Artikel schreibgeschuetzt"));
      const QString leiste = m->SperrLeisteText();
      ergebnis(leiste.contains(QStringLiteral("Raro Radav")), QStringLiteral("gelbe Leiste nennt den Bearbeiter: ") + leiste);
      ergebnis(!m->KannSpeichern() && !m->KannLoeschen(), QStringLiteral("Speichern und Loeschen gesperrt"));
      bild(QStringLiteral("sperr-B-1-nurlesen"));
      // This marker lets A release the lock, so every check that needs the article locked stands
      // above it.
      SperrTestDateiSchreiben(datei("b-nurlesen.txt"), id);
      ergebnis(SperrTestDateiAbwarten(datei("a-frei.txt"), SperrTestWarteSek), QStringLiteral("A hat freigegeben"));
      m->SperrPruefenJetzt();
      RundgangWarten(300);
      const QString frei = m->SperrLeisteText();
      // "frei" in German; in another interface language the bar says so in its words.
      const QString freiText = ERPText(QStringLiteral(
          "Der Datensatz ist jetzt frei. Mit \"Bearbeiten\" übernehmen Sie ihn (der aktuelle Stand wird neu geladen)."));
      ergebnis(frei.contains(QStringLiteral("frei")) || frei.startsWith(freiText), QStringLiteral("Leiste meldet jetzt frei: ") + frei);
      bild(QStringLiteral("sperr-B-2-frei"));
      m->SperrKnopfJetzt();
      RundgangWarten(500);
      // SperrId was empty while reading; it must now equal A's id, ignoring case, which shows that
      // B holds the lock itself.
      ergebnis(!m->NurLesen() && m->SperrId().compare(id, Qt::CaseInsensitive) == 0 && m->SperrLeisteText().isEmpty(),
               QStringLiteral("B uebernimmt den Artikel zum Bearbeiten"));
      bild(QStringLiteral("sperr-B-3-bearbeiten"));
      m->ZeigeListe();
      RundgangWarten(300);
      ergebnis(!ERPGesperrt(modul, id), QStringLiteral("B gibt beim Verlassen frei"));
      SperrTestDateiSchreiben(datei("b-ende.txt"), id);
    }
  } catch (const std::exception &e) {
    p.Ausnahme(e);
  } catch (...) {
    p.AusnahmeUnbekannt();
  }
  ERPSperrDialog = alterSperrDialog;
  // The report is written once more because the closing result, and any exception noted above,
  // came after the last write.
  p.Ergebnis();
  p.Schreiben(pfad);
  try {
    // An exception may have left a lock held. Failing to free it is ignored, since the report is
    // already written and the exit code must still be delivered.
    ERPAlleEntsperren();
  } catch (...) {
  }
  // This comes last because Beenden may end the process on the spot. 0 means passed and 1 failed;
  // StartAnmelden uses 3 for a refused test sign-on.
  Beenden(p.Bestanden() ? 0 : 1);
}
