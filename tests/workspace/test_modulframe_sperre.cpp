// The module frame's record locks against a running kivERPServer, with a second user on the raw
// client: the read-only bar of a foreign lock, its poll and "Bearbeiten" after the release, the
// lock taken over by someone with "sperren:zivod" (the input stays visible and can no longer be
// saved), the list's lock markers, the lock title, the read-only parent, a user without rights
// to change, and a frame destroyed while it holds a lock and runs its timers.
#include "kivSatzHilfe.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "controls/uERPSearchFrame.h"
#include "platform/gui/MessageBus.h"

using namespace kivSatzTest;

namespace {

class ModulSperreE2e : public TSatzSuite {};

// Locks that expire after 5 s without renewal: short enough to wait for, long enough that a
// holder who renews keeps its lock across one call on a loaded machine.
class ModulSperreAblaufE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite() { Starten(60, {QStringLiteral("--sperr-ablauf"), QStringLiteral("5")}); }
};

void Warten(int AMs)
{
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < AMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

// The lock dialog opens the record read-only.
void DialogSchreibgeschuetzt(int &AAufrufe)
{
  ERPSperrDialog = [&AAufrufe](const QString &, const QString &, const QStringList &, int) {
    ++AAufrufe;
    return 1;
  };
}

TEST_F(ModulSperreE2e, FremdeSperreLesenPruefenUndBearbeitenNachDerFreigabe)
{
  TBoxen boxen;
  auto b = Sitzung();
  const QString id = QStringLiteral("k040");
  ASSERT_TRUE(Sperren(*b, id));
  int gefragt = 0;
  DialogSchreibgeschuetzt(gefragt);
  auto f = Frame();
  ASSERT_TRUE(f->OeffneDatensatz(id));
  EXPECT_EQ(gefragt, 1);
  EXPECT_TRUE(f->ImDetail());
  EXPECT_TRUE(f->NurLesen());
  EXPECT_TRUE(f->SperrId().isEmpty());
  EXPECT_FALSE(f->Detail()->Bearbeitbar());
  const QString text = f->SperrLeisteText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Schreibgeschützt: Zweite Person seit "))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral(" (Arbeitsplatz WS-B) bearbeitet diesen Datensatz gerade.  [Erneut versuchen]")))
      << text.toStdString();
  ASSERT_NE(f->SperrTimer(), nullptr);
  EXPECT_TRUE(f->SperrTimer()->isActive());
  EXPECT_EQ(f->SperrTimer()->interval(), 15000);
  f->AlsGeaendertMarkieren();
  EXPECT_FALSE(f->KannSpeichern()) << "read-only: never saved";
  EXPECT_FALSE(f->KannLoeschen());
  auto *leiste = f->findChild<QWidget *>(QStringLiteral("SperrLeiste"));
  ASSERT_NE(leiste, nullptr);
  EXPECT_TRUE(leiste->isVisible());
  EXPECT_EQ(leiste->height(), 34);
  EXPECT_EQ(leiste->grab().toImage().pixel(4, 4), ERPThemePalette().Hinweis) << "the palette's Hinweis fills the bar";
  EXPECT_GE(f->Detail()->geometry().top(), 36) << "the mask starts below the bar";
  BildSichern(f.get(), QStringLiteral("maske-fremde-sperre.png"));

  // Still held: the poll shows the holder again and keeps running.
  f->SperrPruefenJetzt();
  EXPECT_EQ(f->SperrLeisteText(), text);
  EXPECT_TRUE(f->SperrTimer()->isActive());

  // Released, and changed by its editor meanwhile: the bar offers "Bearbeiten", the poll stops.
  ASSERT_TRUE(FremdSpeichern(*b, id, 1, QStringLiteral("city"), QStringLiteral("Geaendert von B")));
  Freigeben(*b, id);
  f->SperrPruefenJetzt();
  EXPECT_EQ(f->SperrLeisteText(), QStringLiteral("Der Datensatz ist jetzt frei. Mit \"Bearbeiten\" übernehmen Sie ihn (der aktuelle Stand "
                                                 "wird neu geladen).  [Bearbeiten]"));
  EXPECT_FALSE(f->SperrTimer()->isActive());

  // Taken again by B before the click: the foreign bar comes back with the holder.
  ASSERT_TRUE(Sperren(*b, id));
  f->SperrKnopfJetzt();
  EXPECT_TRUE(f->SperrLeisteText().startsWith(QStringLiteral("Schreibgeschützt: Zweite Person")));
  EXPECT_TRUE(f->NurLesen());
  EXPECT_TRUE(f->SperrTimer()->isActive());

  // Free again: "Bearbeiten" (the real button) takes the lock and reloads the record.
  Freigeben(*b, id);
  f->SperrPruefenJetzt();
  auto *knopf = leiste->findChild<QPushButton *>();
  ASSERT_NE(knopf, nullptr);
  EXPECT_EQ(knopf->text(), QStringLiteral("Bearbeiten"));
  knopf->click();
  EXPECT_FALSE(f->NurLesen());
  EXPECT_EQ(f->SperrId(), id);
  EXPECT_EQ(ServerSperren(id), 1);
  EXPECT_TRUE(f->SperrLeisteText().isEmpty());
  EXPECT_TRUE(f->Detail()->Bearbeitbar());
  EXPECT_EQ(Feld(*f, QStringLiteral("city")), QStringLiteral("Geaendert von B"));
  EXPECT_EQ(f->RowVersions()[f->CurrentIndex()], 2);
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Jetzt meins"));
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Jetzt meins"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("3"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModulSperreE2e, UebernommeneSperreLaesstDieEingabeSichtbarAberNichtSpeicherbar)
{
  TBoxen boxen;
  auto f = Frame();
  const QString id = QStringLiteral("k041");
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_EQ(f->SperrId(), id);
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Meine Eingabe"));
  ASSERT_TRUE(f->KannSpeichern());

  // Messages for another record, and for a frame without lock, change nothing.
  TMessageBus::Default().Send(TERPSperreVerlorenNachricht(QStringLiteral("k999")));
  EXPECT_EQ(f->SperrId(), id);
  EXPECT_FALSE(f->NurLesen());

  // B takes the lock over; this client's next renewal finds it gone.
  auto b = Sitzung();
  ASSERT_TRUE(Sperren(*b, id, true));
  ERPSperrVerwaltung()->Erneuern();
  EXPECT_TRUE(f->NurLesen());
  EXPECT_TRUE(f->SperrId().isEmpty());
  EXPECT_FALSE(f->Detail()->Bearbeitbar());
  EXPECT_EQ(Feld(*f, QStringLiteral("city")), QStringLiteral("Meine Eingabe")) << "the input stays visible";
  EXPECT_EQ(f->SperrLeisteText(), QStringLiteral("Ihre Bearbeitungssperre wurde aufgehoben - Änderungen können nicht mehr gespeichert "
                                                 "werden.  [Erneut versuchen]"));
  EXPECT_TRUE(f->SperrTimer()->isActive());
  BildSichern(f.get(), QStringLiteral("maske-sperre-verloren.png"));

  // No path saves the shown input: neither the save command nor leaving the mask.
  EXPECT_FALSE(f->KannSpeichern());
  f->SpeichernAktuell();
  f->AlsGeaendertMarkieren();
  EXPECT_FALSE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Ort 41"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("1"));

  // "Erneut versuchen" while B holds it names B.
  f->SperrKnopfJetzt();
  EXPECT_TRUE(f->SperrLeisteText().startsWith(QStringLiteral("Schreibgeschützt: Zweite Person")));
  // Released: trying again takes the lock and reloads, dropping the input.
  Freigeben(*b, id);
  f->SperrKnopfJetzt();
  EXPECT_EQ(f->SperrId(), id);
  EXPECT_FALSE(f->NurLesen());
  EXPECT_EQ(Feld(*f, QStringLiteral("city")), QStringLiteral("Ort 41"));
  f->ZeigeListe();
  EXPECT_EQ(ServerSperren(id), 0);
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Ort 41"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModulSperreE2e, ListenmarkierungenNurInDerListeUndAlle30Sekunden)
{
  auto b = Sitzung();
  ASSERT_TRUE(Sperren(*b, QStringLiteral("k045")));
  auto f = Frame();
  ASSERT_NE(f->ListenTimer(), nullptr);
  EXPECT_TRUE(f->ListenTimer()->isActive());
  EXPECT_EQ(f->ListenTimer()->interval(), 30000);
  const int i50 = f->IndexVonId(QStringLiteral("K045"));
  ASSERT_GE(i50, 0);
  EXPECT_EQ(f->Suche()->Markierung(i50), QStringLiteral("Zweite Person"));

  // The timer refreshes while the list is shown ...
  f->ListenTimer()->setInterval(20);
  ASSERT_TRUE(Sperren(*b, QStringLiteral("k046")));
  // Each refresh asks the server; on a loaded machine one may take longer than a few ticks.
  for (QDeadlineTimer frist(15000);
       f->Suche()->Markierung(f->IndexVonId(QStringLiteral("k046"))) != QLatin1String("Zweite Person") && !frist.hasExpired();)
    Warten(20);
  EXPECT_EQ(f->Suche()->Markierung(f->IndexVonId(QStringLiteral("k046"))), QStringLiteral("Zweite Person"));
  // ... and not while the mask is.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k047")));
  Freigeben(*b, QStringLiteral("k045"));
  Warten(150);
  EXPECT_EQ(f->Suche()->Markierung(i50), QStringLiteral("Zweite Person"));
  f->ZeigeListe();
  EXPECT_EQ(f->Suche()->Markierung(i50), QString()) << "showing the list refreshes the markers";
}

TEST_F(ModulSperreE2e, SperrTitelUndIndexVonId)
{
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  db.Exec(QStringLiteral("UPDATE kunden SET customer_number = '  ', name = 'Nur Name' WHERE id = 'k001'"));
  db.Exec(QStringLiteral("UPDATE kunden SET customer_number = '', name = '', city = '' WHERE id = 'k002'"));
  auto f = Frame();
  struct Fall {
    const char *Id;
    const char *Titel;
  };
  for (const Fall &fall : {Fall{"k000", "Kunden: K00000 Kunde 0"}, Fall{"k001", "Kunden: Nur Name Ort 1"}, Fall{"k002", "Kunden"}}) {
    SCOPED_TRACE(fall.Id);
    const int i = f->IndexVonId(QString::fromLatin1(fall.Id).toUpper());
    ASSERT_GE(i, 0);
    EXPECT_EQ(f->SperrTitel(i), QString::fromUtf8(fall.Titel));
  }
  EXPECT_EQ(f->IndexVonId(QStringLiteral("gibt-es-nicht")), -1);
  // Outside the row store the shown record's values count (none yet: the caption alone).
  EXPECT_EQ(f->SperrTitel(-1), QStringLiteral("Kunden"));
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k003")));
  EXPECT_EQ(f->SperrTitel(-1), QStringLiteral("Kunden: K00003 Kunde 3"));
  // The title goes to the server with the lock.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT titel FROM kiv_locks WHERE record_id = 'k003'")), QStringLiteral("Kunden: K00003 Kunde 3"));
}

TEST_F(ModulSperreE2e, UebergeordneterSatzSchreibgeschuetztUndNutzerOhneAenderungsrecht)
{
  {
    auto f = Frame();
    ERPDetailElternSchreibgeschuetzt = true;
    ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k044")));
    EXPECT_TRUE(f->NurLesen());
    EXPECT_FALSE(f->Detail()->Bearbeitbar());
    EXPECT_EQ(f->SperrLeisteText(),
              QStringLiteral("Schreibgeschützt: der übergeordnete Datensatz wird gerade von jemand anderem bearbeitet."));
    EXPECT_EQ(ServerSperren(QStringLiteral("k044")), 0) << "no lock is requested";
    // The poll leaves a record alone while its parent is read-only.
    f->SperrPruefenJetzt();
    EXPECT_TRUE(f->NurLesen());
    ERPDetailElternSchreibgeschuetzt = false;
  }
  // A user who may only look: no lock, an editable mask, but nothing to save or delete.
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"), fehler)) << fehler.toStdString();
  {
    auto f = Frame();
    ASSERT_TRUE(f->VomServer());
    ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k043")));
    EXPECT_TRUE(f->SperrId().isEmpty());
    EXPECT_EQ(ServerSperren(QStringLiteral("k043")), 0);
    EXPECT_TRUE(f->Detail()->Bearbeitbar());
    f->AlsGeaendertMarkieren();
    EXPECT_FALSE(f->KannSpeichern());
    EXPECT_FALSE(f->KannLoeschen());
    EXPECT_FALSE(f->KannNeu());
  }
  AlsAdminAnmelden();
}

TEST_F(ModulSperreE2e, ZerstoerenGibtSperreAboUndTimerFrei)
{
  const int abosVorher = TMessageBus::Default().SubscriberCount();
  auto b = Sitzung();
  ASSERT_TRUE(Sperren(*b, QStringLiteral("k039")));
  int gefragt = 0;
  DialogSchreibgeschuetzt(gefragt);
  {
    auto lesend = Frame();
    ASSERT_TRUE(lesend->OeffneDatensatz(QStringLiteral("k039")));
    ASSERT_TRUE(lesend->SperrTimer()->isActive());
    lesend->SperrTimer()->setInterval(1);
    auto f = Frame();
    ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k042")));
    ASSERT_EQ(ServerSperren(QStringLiteral("k042")), 1);
    ASSERT_TRUE(f->ListenTimer()->isActive());
    f->ListenTimer()->setInterval(1);
    EXPECT_EQ(TMessageBus::Default().SubscriberCount(), abosVorher + 2);
    f.reset();
    EXPECT_EQ(ServerSperren(QStringLiteral("k042")), 0) << "the lock goes with the frame";
    EXPECT_FALSE(ERPGesperrt(kKunden, QStringLiteral("k042")));
    // Delivered after the frame went: nobody is called.
    TMessageBus::Default().Send(TERPSperreVerlorenNachricht(QStringLiteral("k042")));
    lesend.reset();
    Warten(30);
  }
  EXPECT_EQ(TMessageBus::Default().SubscriberCount(), abosVorher);
  EXPECT_EQ(ERPSperrVerwaltung()->Zaehler.size(), 0);
}

TEST_F(ModulSperreAblaufE2e, AbgelaufeneSperreMachtDieMaskeNurLesend)
{
  TBoxen boxen;
  auto f = Frame();
  const QString id = QStringLiteral("k012");
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_EQ(f->SperrId(), id);
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Zu spaet"));
  // The renewals stop (a sleeping machine, a lost network): the server lets the lock expire and
  // gives the record to someone else; the next renewal tells the frame.
  TSperrVerwaltung *v = ERPSperrVerwaltung();
  v->FTimer->stop();
  // The second user asks until the server has let the frame's lock expire and hands it over.
  auto b = Sitzung();
  QDeadlineTimer frist(60000);
  bool bekommen = false;
  while (!(bekommen = Sperren(*b, id)) && !frist.hasExpired())
    QThread::msleep(200);
  ASSERT_TRUE(bekommen) << "the frame's lock did not expire within a minute";
  v->Erneuern();
  EXPECT_TRUE(f->NurLesen());
  EXPECT_TRUE(f->SperrId().isEmpty());
  EXPECT_EQ(Feld(*f, QStringLiteral("city")), QStringLiteral("Zu spaet"));
  EXPECT_FALSE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Ort 12"));
  EXPECT_TRUE(f->SperrLeisteText().startsWith(QStringLiteral("Ihre Bearbeitungssperre wurde aufgehoben")));
  // The poll finds the other holder and names it. The holder renews first, as its client does
  // while the record stays open; otherwise the steps above, slow on a loaded machine, could
  // outlast the lock and leave the record free.
  ASSERT_TRUE(Sperren(*b, id));
  f->SperrPruefenJetzt();
  EXPECT_TRUE(f->SperrLeisteText().startsWith(QStringLiteral("Schreibgeschützt: Zweite Person"))) << f->SperrLeisteText().toStdString();
  EXPECT_TRUE(boxen.Liste.empty());
}

} // namespace
