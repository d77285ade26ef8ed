// Ticket content of the mask: the three tiles of the ticket dashboard and the history chat, fed
// from the ticket's child tables through the grid-data hook, and what a click on a bubble does.
// Nothing is cached here: every build of the mask reads tiles and history again.
#include "mask/uERPDetailFrame.h"

#include <QMetaObject>

#include <exception>

#include "controls/kivERP.Datum.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.TicketDashboard.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/rtl/Exception.h"

namespace {

// Entry colours (opaque ARGB) and glyphs.
constexpr QRgb kMailEin = 0xFF2F6FB3;
constexpr QRgb kMailAus = 0xFF7A4FB3;
constexpr QRgb kAnruf = 0xFFE07A1F;
constexpr QRgb kTermin = 0xFF1F9EA0;
constexpr QRgb kNotiz = 0xFFE0A800;
constexpr QRgb kSonstiges = 0xFF8A8A8A;
constexpr QRgb kAufgabe = 0xFF2E9E4F;
constexpr QRgb kZeit = 0xFF6B7A8F;

// Cuts to 16 characters, which turns "2024-05-01 13:45:10" into "2024-05-01 13:45". Empty input
// gives the dash, and TicketVerlaufSammeln compares with exactly this dash to recognise a missing
// due date.
QString ZeitpunktKurz(const QString &AText)
{
  const QString t = AText.trimmed();
  return t.isEmpty() ? QStringLiteral("–") : t.left(16);
}

// Text that cannot be parsed gives 0, so the entry stays in the history without a usable time
// instead of being dropped.
TDateTime VerlaufDatum(const QString &AText)
{
  TDateTime d = 0;
  return TKivERPDatum::Parsen(AText.trimmed(), d) ? d : 0;
}

// Any text outside this list counts as false, including an empty cell and therefore a missing
// column.
bool TextIstWahr(const QString &AText)
{
  const QString t = AText.trimmed().toLower();
  return t == u"1" || t == u"-1" || t == u"true" || t == u"ja" || t == u"j";
}

void AlleErsetzen(QString &AText, const QString &AVon, const QString &ANach)
{
  // One pass is not enough, because a replacement can form a new match with what follows it: five
  // line breaks become four, then three, then two. ANach must not contain AVon, or the loop would
  // not end.
  while (AText.contains(AVon))
    AText.replace(AVon, ANach);
}

} // namespace

QString TFrameERPDetail::VerlaufText(const QString &AText)
{
  // Only real entities are decoded: a bare "lt;" or "amp;" is a word ("liegt;" stays "liegt;").
  // The ampersand goes first, so an escaped entity ("&amp;lt;") still ends as its character.
  QString t = AText;
  t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  t.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  // The pair has to go before the single carriage return; the other way round, each Windows line
  // end would become two breaks.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(u'\r', u'\n');
  AlleErsetzen(t, QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
  // Removes a line that holds just one blank: "a\n \nb" becomes "a\nb". Because &nbsp; was decoded
  // earlier, a line holding only that entity disappears too.
  AlleErsetzen(t, QStringLiteral("\n \n"), QStringLiteral("\n"));
  return t.trimmed();
}

// The tiles read their fields through AktuellerFeldwert, so they show what the controls hold at
// this moment, saved or not. Codes and logins are turned into display texts by lookup, and a
// status or person without one appears as a dash.
void TFrameERPDetail::TicketDashboardFuellen(TKivERPTicketDashboard *ADashboard)
{
  if (ADashboard == nullptr)
    return;
  const TKivERPThemePalette pal = ERPThemePalette();
  auto benutzer = [this](const QString &ALogin) {
    return LookupAnzeigeVon(QStringLiteral("benutzer"), QStringLiteral("display_name"), ALogin,
                            QStringLiteral("username"));
  };
  const QString strich = QStringLiteral("–");
  QString status = LookupAnzeigeVon(QStringLiteral("ticket_status"), QStringLiteral("description"),
                                    AktuellerFeldwert(QStringLiteral("status_code")), QStringLiteral("number"));
  const QString prioritaet = LookupAnzeigeVon(QStringLiteral("ticket_prioritaet"), QStringLiteral("description"),
                                              AktuellerFeldwert(QStringLiteral("priority_code")), QStringLiteral("number"));
  QString bearbeiter = benutzer(AktuellerFeldwert(QStringLiteral("owner_login")));
  const QString beobachter = benutzer(AktuellerFeldwert(QStringLiteral("watcher_login")));
  const QString faellig = ZeitpunktKurz(AktuellerFeldwert(QStringLiteral("due_at_utc")));
  const QString letzte = ZeitpunktKurz(AktuellerFeldwert(QStringLiteral("last_activity_at_utc")));
  if (status.isEmpty())
    status = strich;
  if (bearbeiter.isEmpty())
    bearbeiter = strich;

  // A missing priority leaves the second line of the tile blank, whereas the next tile says in
  // words that there is no observer.
  ADashboard->SetzeKachel(0, ERPText("Status"), status,
                          prioritaet.isEmpty() ? QString() : ERPTextFmt("Priorität: %s", {prioritaet}), pal.Akzent,
                          QStringLiteral("ticket_diagonal"));
  ADashboard->SetzeKachel(1, ERPText("Bearbeiter"), bearbeiter,
                          beobachter.isEmpty() ? ERPText("kein Beobachter") : ERPTextFmt("Beobachter: %s", {beobachter}),
                          ERPFarbeAufhellen(pal.Akzent, -0.25f), QStringLiteral("person"));
  ADashboard->SetzeKachel(2, ERPText("Fällig am"), faellig, ERPTextFmt("Letzte Aktivität: %s", {letzte}),
                          ERPFarbeAufhellen(pal.Akzent, -0.45f), QStringLiteral("calendar_clock"));

  // Entries are collected table by table in this order and are not sorted by time here.
  QList<TKivERPVerlaufEintrag> eintraege;
  for (const char *tabelle : {"ticket_verlauf", "ticket_notizen", "ticket_aufgaben", "ticket_zeiten"})
    TicketVerlaufSammeln(QString::fromLatin1(tabelle), eintraege);
  if (ADashboard->Chat() != nullptr)
    ADashboard->Chat()->SetEintraege(eintraege);
}

// Appends one entry per child row of the active ticket to the caller's list and leaves what is
// already there. Without a loader, or for a record that has no id yet, nothing is added. Fields
// common to all tables are filled first, then the branch for the table adds to them or overwrites
// them.
void TFrameERPDetail::TicketVerlaufSammeln(const QString &ATabelle, QList<TKivERPVerlaufEintrag> &AEintraege)
{
  if (!ERPGridDatenLader || FActiveRecordId.isEmpty())
    return;
  TKivERPGridDaten daten;
  try {
    daten = ERPGridDatenLader(ATabelle, QStringLiteral("ticket_id"), FActiveRecordId);
  } catch (const std::exception &) {
    // One unreadable table costs only its own bubbles.
    return;
  }
  auto benutzer = [this](const QString &ALogin) {
    return LookupAnzeigeVon(QStringLiteral("benutzer"), QStringLiteral("display_name"), ALogin,
                            QStringLiteral("username"));
  };
  const QString tabelle = ATabelle.toLower();
  for (const TKivERPGridZeile &z : std::as_const(daten.Zeilen)) {
    // Finds a cell by column name, ignoring case. A column the table lacks, or a row with too few
    // cells, gives an empty string, which is why the common fields can be asked of every table.
    auto zelle = [&](const char *ASpalte) {
      const QString s = QString::fromLatin1(ASpalte);
      for (int i = 0; i < daten.Spalten.size(); ++i)
        if (daten.Spalten[i].compare(s, Qt::CaseInsensitive) == 0)
          return z.Zellen.value(i);
      return QString();
    };
    TKivERPVerlaufEintrag e;
    e.Id = z.Id;
    e.Modul = ATabelle;
    e.Zeitpunkt = VerlaufDatum(zelle("entry_date"));
    e.Betreff = VerlaufText(zelle("subject"));
    e.Text = VerlaufText(zelle("body"));
    e.VonUns = true;
    e.Autor = benutzer(zelle("user_login"));
    auto aussehen = [&](const char *AGlyph, QRgb AFarbe) {
      e.Glyph = QString::fromLatin1(AGlyph);
      e.Farbe = AFarbe;
    };
    if (tabelle == u"ticket_verlauf") {
      const QString code = zelle("entry_type_code");
      const QString art = code.toLower();
      const QString richtung = zelle("direction").toLower();
      e.Art = LookupAnzeigeVon(QStringLiteral("ticket_vorgangsart"), QStringLiteral("description"), code,
                               QStringLiteral("number"));
      // An empty lookup result gives the general word, and a result equal to the code means the
      // code itself is shown: "telefon_anruf" becomes "Telefon anruf". The first character may be
      // accessed there because the text is known not to be empty.
      if (e.Art.isEmpty()) {
        e.Art = ERPText("Verlauf");
      } else if (e.Art.compare(code, Qt::CaseInsensitive) == 0) {
        // No lookup row: the code made readable.
        e.Art.replace(u'_', u' ');
        e.Art[0] = e.Art[0].toUpper();
      }
      e.Intern = TextIstWahr(zelle("is_internal"));
      e.Verweis = zelle("mail_message_id").trimmed();
      // Only the direction "in" makes an entry the other side's; a missing or unknown direction
      // counts as ours.
      e.VonUns = richtung != u"in";
      // For incoming entries the sender's name replaces the user found by login, but a blank one
      // leaves that user standing.
      if (richtung == u"in" && !zelle("sender_name").trimmed().isEmpty())
        e.Autor = zelle("sender_name").trimmed();
      // The code is searched for word parts and the first hit decides, so the order counts: a code
      // containing both "mail" and "notiz" gets a mail glyph.
      if (art.contains(u"mail")) {
        if (richtung == u"in")
          aussehen("mail_arrow_down", kMailEin);
        else if (richtung == u"out")
          aussehen("mail_arrow_up", kMailAus);
        else
          aussehen("mail", kMailAus);
      } else if (art.contains(u"anruf") || art.contains(u"telefon") || art.contains(u"call")) {
        aussehen("call", kAnruf);
      } else if (art.contains(u"termin") || art.contains(u"besuch")) {
        aussehen("calendar_ltr", kTermin);
      } else if (art.contains(u"notiz")) {
        aussehen("note", kNotiz);
      } else {
        aussehen("comment", kSonstiges);
      }
    } else if (tabelle == u"ticket_notizen") {
      e.Art = ERPText("Notiz");
      aussehen("note", kNotiz);
    } else if (tabelle == u"ticket_aufgaben") {
      e.Art = ERPText("Aufgabe");
      const QString faellig = ZeitpunktKurz(zelle("due_at_utc"));
      // The dash stands for no due date, and the bracket is then left out. Otherwise the heading
      // reads like "Aufgabe (fällig 2024-05-01 12:00)".
      if (faellig != u"–")
        e.Art += QStringLiteral(" (") + ERPTextFmt("fällig %s", {faellig}) + u')';
      aussehen("clipboard_task", kAufgabe);
      e.Erledigt = TextIstWahr(zelle("is_done"));
      // A task is shown under the person it is assigned to; the user of the row remains only when
      // nobody is assigned.
      if (!zelle("assignee_login").isEmpty())
        e.Autor = benutzer(zelle("assignee_login"));
    } else if (tabelle == u"ticket_zeiten") {
      e.Art = ERPText("Leistung");
      const QString minuten = zelle("minutes").trimmed();
      if (!minuten.isEmpty())
        e.Art += QStringLiteral(" (") + minuten + QStringLiteral(" min)");
      aussehen("timer", kZeit);
      // Time rows carry their own columns for date, activity and note, so the values read by the
      // common part are replaced here.
      e.Zeitpunkt = VerlaufDatum(zelle("work_date"));
      e.Betreff = LookupAnzeigeVon(QStringLiteral("ticket_aktivitaetsart"), QStringLiteral("description"),
                                   zelle("activity_code"), QStringLiteral("number"));
      e.Text = zelle("note");
    }
    // Appended last, after the branches have finished the heading: 30 minutes with the number 17
    // read "Leistung (30 min)  17".
    const QString nummer = zelle("number").trimmed();
    if (!nummer.isEmpty())
      e.Art += QStringLiteral("  ") + nummer;
    AEintraege << e;
  }
}

// Tries three ways in turn and takes the first that applies: show the linked mail, open the record
// in its dialog, or go to the section whose grid lists the entry's table. If none applies, the
// click does nothing.
void TFrameERPDetail::VerlaufEintragKlick(QObject *Sender, const TKivERPVerlaufEintrag &AEintrag)
{
  Q_UNUSED(Sender);
  // Verweis is filled only for rows of ticket_verlauf that name a mail; entries of the other
  // tables go straight on to the dialog.
  if (!AEintrag.Verweis.isEmpty() && ERPDetailMailAnzeigen) {
    ERPDetailMailAnzeigen(AEintrag.Verweis);
    return;
  }
  if (ERPDatensatzDialogOeffner && !AEintrag.Id.isEmpty() && !FActiveRecordId.isEmpty()) {
    // Shared state that marks the parent as read-only for the length of the dialog call. It is
    // reset after the catch blocks, so a failure caught there does not leave it set for the next
    // dialog.
    ERPDetailElternSchreibgeschuetzt = !FBearbeitbar;
    bool geaendert = false;
    QString grund;
    try {
      geaendert = ERPDatensatzDialogOeffner(AEintrag.Modul, QStringLiteral("ticket_id"), FActiveRecordId, AEintrag.Id);
    } catch (const Exception &e) {
      grund = e.Message();
    } catch (const std::exception &e) {
      grund = QString::fromUtf8(e.what());
    }
    ERPDetailElternSchreibgeschuetzt = false;
    if (!grund.isEmpty()) {
      // The dialog ran inside the bubble's own click: its failure is shown, not thrown back
      // through the event loop.
      ERPMeldung(grund, ERPText("Verlauf"));
      return;
    }
    if (!geaendert)
      return;
    // Emptied before the rebuild, which could otherwise be served grid rows from before the
    // change.
    if (FGridCache)
      FGridCache->clear();
    // Input not yet saved is taken over before the rebuild replaces the controls that hold it.
    FValues = CollectValues();
    NachDemKlick([](TFrameERPDetail *AFrame) { AFrame->MaskeAufbauen(); });
    return;
  }
  // Reached when there is no dialog opener or an id is missing. The first grid of the layout that
  // shows the entry's table decides; a grid without a section is passed over, as there would be
  // nothing to switch to.
  for (const TERPFieldLayout &l : std::as_const(FLayout))
    if (l.ControlType.trimmed().compare(u"grid", Qt::CaseInsensitive) == 0 &&
        l.GridModul.compare(AEintrag.Modul, Qt::CaseInsensitive) == 0 && !l.Sektion.isEmpty()) {
      // Copied because the action runs later, when the layout entry this reference points to may
      // no longer exist.
      const QString sektion = l.Sektion;
      NachDemKlick([sektion](TFrameERPDetail *AFrame) { AFrame->SektionWaehlen(sektion); });
      return;
    }
}

void TFrameERPDetail::NachDemKlick(std::function<void(TFrameERPDetail *AFrame)> AAktion)
{
  // A click on a bubble may rebuild the mask, and the rebuild replaces the chat the click came
  // from: it runs once the click has returned, and not at all when the frame is gone by then.
  // The outgoing controls then go through the build's deferred deletion.
  QPointer<TFrameERPDetail> wache(this);
  QMetaObject::invokeMethod(
      this,
      [wache, AAktion = std::move(AAktion)] {
        // The pointer becomes null only late in the destruction, so the flag covers the time in
        // which the frame is already being torn down but still seems to exist.
        if (!wache.isNull() && !wache->FWirdZerstoert)
          AAktion(wache.data());
      },
      Qt::QueuedConnection);
}

void TFrameERPDetail::TicketDashboardEinrichten(TKivERPTicketDashboard *ADashboard)
{
  if (ADashboard == nullptr)
    return;
  // The handler keeps the bare frame pointer, so the chat must not report clicks after the frame
  // is gone. It is attached even if the history turns out empty.
  if (ADashboard->Chat() != nullptr)
    ADashboard->Chat()->OnEintragKlick = [this](QObject *Sender, const TKivERPVerlaufEintrag &AEintrag) {
      VerlaufEintragKlick(Sender, AEintrag);
    };
  TicketDashboardFuellen(ADashboard);
}
