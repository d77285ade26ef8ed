// The call dialog against a stand-in server: recognition by number, the open tickets, a new
// ticket and a note, and the one CRM activity of a call. Pictures for review under
// test-artefacts/telefonie.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

#include "kivAngemeldeteSuite.h"
#include "common/kivAbbrechen.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Suchfeld.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPSprache.h"
#include "telephony/uERPAnrufDialog.h"
#include "telephony/uERPTapi.h"
#include "telephony/uERPTapiDialog.h"

using namespace kivTelefonie;

namespace {

// Pixels of a region whose colour is within a small distance of AFarbe.
int Tinte(const QImage &ABild, const QRect &ABereich, QRgb AFarbe)
{
  int n = 0;
  for (int y = ABereich.top(); y <= ABereich.bottom(); ++y)
    for (int x = ABereich.left(); x <= ABereich.right(); ++x) {
      // The distance is the sum of the three channel differences, which lets in slightly blended
      // edge pixels: against black, (13,13,13) counts with 39, (14,13,13) with 40 no longer does.
      // The region must lie inside the image.
      const QRgb p = ABild.pixel(x, y);
      if (std::abs(qRed(p) - qRed(AFarbe)) + std::abs(qGreen(p) - qGreen(AFarbe)) + std::abs(qBlue(p) - qBlue(AFarbe)) < 40)
        ++n;
    }
  return n;
}

// The same measure for a text drawn alone on white.
int TextTinte(const QString &AText, QFont AFont, bool AFett, QRgb AFarbe)
{
  // Weight is set here whatever the font brings along, so the same text can be measured bold and
  // normal. Text beyond 800 pixels would be cut off and counted short.
  AFont.setBold(AFett);
  QImage bild(800, 40, QImage::Format_ARGB32);
  bild.fill(Qt::white);
  QPainter p(&bild);
  p.setFont(AFont);
  p.setPen(QColor::fromRgba(AFarbe));
  p.drawText(QRect(0, 0, 800, 40), Qt::AlignLeft | Qt::AlignVCenter, AText);
  p.end();
  return Tinte(bild, bild.rect(), AFarbe);
}

TERPAnruf AnrufVon(const QString &ANummer, const QString &AName = QString(),
                   TERPAnrufRichtung ARichtung = TERPAnrufRichtung::arEingehend)
{
  TERPAnruf a;
  a.Nummer = ANummer;
  a.Name = AName;
  a.Richtung = ARichtung;
  a.Leitung = QStringLiteral("Test");
  // Begun 170 seconds ago, so that a call ended at once still has a length: 170 / 60 is 2.83,
  // which the activity test expects as 3 minutes.
  a.Zeitpunkt = QDateTime::currentDateTime().addSecs(-170);
  return a;
}

void AnrufBild(QWidget *AFenster, const QString &AName)
{
  // The pictures are for looking at only; whether saving worked does not decide a test.
  const QString ordner = QString::fromUtf8(KIV_TELEFONIE_ARTEFAKTE);
  QDir().mkpath(ordner);
  AFenster->grab().save(ordner + QLatin1Char('/') + AName);
}

// One server and one set of rows serve all tests of the suite, so what a test stores is still
// there for the next. Tests therefore compare counts before and after, or use a partner no other
// test calls from. Per test, only the lookup loader and the stored dialog position are saved and
// put back.
class AnrufDialogE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    // Without a running server there is no database to fill, and the sign-in at the end could not
    // succeed.
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // Every row added through the helper below carries this tenant, as do the extra role and user.
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      // Adds a row with a new id, the tenant and row version 1, then the given values in the order
      // of the columns. Two columns make platz ", ?, ?" and so "VALUES (?, ?, 1, ?, ?)". Table and
      // column names go into the text itself, as placeholders can stand for values only.
      auto zeile = [&](const char *ATabelle, const QStringList &ASpalten, const QVariantList &AWerte) {
        QString platz;
        for (int i = 0; i < ASpalten.size(); ++i)
          platz += QStringLiteral(", ?");
        db.Exec(QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, %2) VALUES (?, ?, 1%3)")
                    .arg(QLatin1String(ATabelle), ASpalten.join(QStringLiteral(", ")), platz),
                QVariantList{kivServer::NeueId(), mandant} + AWerte);
      };
      const QStringList p{QStringLiteral("customer_number"), QStringLiteral("company"), QStringLiteral("name"), QStringLiteral("city"),
                          QStringLiteral("phone"), QStringLiteral("phone2")};
      // The number 0711 1234567 occurs three times: here, at the deleted customer 10004, and in
      // international spelling as the second number of prospect 20001. A search must find the
      // first and the last and skip the deleted one.
      zeile("kunden", p, {QStringLiteral("10001"), QStringLiteral("Muster GmbH"), QStringLiteral("Muster"), QStringLiteral("Stuttgart"),
                          QStringLiteral("0711 1234567"), QString()});
      zeile("kunden", p, {QStringLiteral("10003"), QStringLiteral("Ticketreich KG"), QString(), QStringLiteral("Ulm"),
                          QStringLiteral("0731 7777777"), QString()});
      zeile("kunden", p, {QStringLiteral("10004"), QStringLiteral("Gelöscht AG"), QString(), QString(), QStringLiteral("0711 1234567"),
                          QString()});
      // Deleted by flag only: the row with its matching number stays in the table, so leaving it
      // out is up to the search.
      db.Exec(QStringLiteral("UPDATE kunden SET is_deleted = 1 WHERE customer_number = '10004'"));
      zeile("interessenten", {QStringLiteral("prospect_number"), QStringLiteral("company"), QStringLiteral("phone2")},
            {QStringLiteral("20001"), QStringLiteral("Interessent AG"), QStringLiteral("+49 711 123 45 67")});
      zeile("lieferanten", {QStringLiteral("supplier_number"), QStringLiteral("company"), QStringLiteral("phone")},
            {QStringLiteral("30002"), QStringLiteral("Lieferant OHG"), QStringLiteral("089 111")});
      // The contact belongs to supplier 30002 through the supplier number. Only the contact has
      // this mobile number, so finding the supplier by it proves that contacts are searched.
      zeile("kontaktadressen",
            {QStringLiteral("supplier_number"), QStringLiteral("first_name"), QStringLiteral("name"), QStringLiteral("mobile")},
            {QStringLiteral("30002"), QStringLiteral("Eva"), QStringLiteral("Einkauf"), QStringLiteral("0171 5554444")});
      // 150 tickets of one customer: the first 100 by number are closed.
      for (int i = 1; i <= 150; ++i)
        zeile("ticket",
              {QStringLiteral("ticket_number"), QStringLiteral("subject"), QStringLiteral("customer_number"), QStringLiteral("closed_at_utc"),
               QStringLiteral("status_code"), QStringLiteral("owner_login"), QStringLiteral("last_activity_at_utc")},
              {QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Anliegen %1").arg(i), QStringLiteral("10003"),
               i <= 100 ? QVariant(QStringLiteral("2026-01-02T10:00:00Z")) : QVariant(), QStringLiteral("offen"),
               QStringLiteral("admin"), QStringLiteral("2026-12-01T09:30:00Z")});
      // A user who may see customers only.
      db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES ('rk', ?, 'Kunden')"), {mandant});
      // The role's only right. Prospects, suppliers and contacts are thereby closed to this user,
      // which NurSichtbareModule relies on.
      db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht) VALUES ('rk', 'kunden:ansehen')"));
      db.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES "
                             "('kunden', 'kunden', 'Kunden', ?, ?)"),
              {kivServer::PasswortHash(QStringLiteral("pw-kunden"), 1000), mandant});
      db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES ('kunden', 'rk')"));
    });
    QString fehler;
    // The client signs in once for the whole suite, after the rows are in place. A test that signs
    // in as someone else has to return to this login.
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  }
  static void TearDownTestSuite()
  {
    // The reverse of the setup: the client's sign-in ends before the suite's own.
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    // Kept for TearDown, since the loader is a global hook and the position a stored setting, both
    // of which outlive the test.
    FLader = ERPLookupLader;
    FPos = ERPLokalWert(QStringLiteral("tapi.dialog.pos"));
    // The lookup rows as the module frame gives them: display and value column of every row.
    ERPLookupLader = [](const QString &AModul, const QString &AAnzeige, const QString &AWert) {
      TERPModulDef def;
      TKivERPLookupZeilen r;
      // An unknown module gives no rows instead of an error.
      if (!ERPModulSuchen(AModul, def))
        return r;
      // Columns are found by key, not by place. A key the module does not have stays at -1 and
      // gives an empty text in each row.
      int a = -1, w = -1;
      for (int i = 0; i < def.Columns.size(); ++i) {
        if (def.Columns[i].Key == AAnzeige)
          a = i;
        if (def.Columns[i].Key == AWert)
          w = i;
      }
      for (const TERPDatensatz &z : ERPDatenquelle(AModul)->Alle(-1))
        r << TKivERPLookupZeile{z.Id, a >= 0 ? z.Zellen.value(a) : QString(), w >= 0 ? z.Zellen.value(w) : QString(), QString()};
      return r;
    };
  }
  void TearDown() override
  {
    // Dialogs left open, by a failed check or on purpose as after the test call, would otherwise
    // shift the next test's positions and its count of open dialogs.
    for (TERPAnrufDialog *d : TERPAnrufDialog::Offene())
      delete d;
    ERPLookupLader = FLader;
    // Closing a dialog stores a position, so the former one is written back after the dialogs are
    // gone.
    ERPLokalWertSetzen(QStringLiteral("tapi.dialog.pos"), FPos);
  }
  static int Aktivitaeten(const QString &ANummer)
  {
    // Counts by number without the partner's type. That is clear enough here because customers,
    // prospects and suppliers have different numbers in the seeded rows.
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM crm_aktivitaeten WHERE partner_number = ?"), {ANummer}).toInt();
  }

  decltype(ERPLookupLader) FLader;
  QString FPos;
};

} // namespace

TEST_F(AnrufDialogE2e, ServerAntwortUndRechte)
{
  // The answer has one line per hit with number, company, name, city and a letter for the type,
  // parted by tabs. Empty fields keep their tabs, so the prospect without name and city still has
  // its letter in fifth place.
  const QString antwort = ERPMailService()->KundenNachTelefon(QStringLiteral("1234567"));
  EXPECT_EQ(antwort, QStringLiteral("10001\tMuster GmbH\tMuster\tStuttgart\tK\n20001\tInteressent AG\t\t\tI")) << "the deleted customer is left out";
  // A contact answers with its supplier's number and company, its own full name, and
  // "Ansprechpartner" where the city would be.
  EXPECT_EQ(ERPMailService()->KundenNachTelefon(QStringLiteral("5554444")),
            QStringLiteral("30002\tLieferant OHG\tEva Einkauf\tAnsprechpartner\tL"));
  // A number nobody has is an ordinary empty answer, while input with letters or without any digit
  // is refused with an exception.
  EXPECT_TRUE(ERPMailService()->KundenNachTelefon(QStringLiteral("0000000")).isEmpty());
  EXPECT_ANY_THROW(ERPMailService()->KundenNachTelefon(QStringLiteral("12a")));
  EXPECT_ANY_THROW(ERPMailService()->KundenNachTelefon(QString()));
}

TEST_F(AnrufDialogE2e, ErkennungNachRufnummer)
{
  {
    // The caller's spelling equals neither the customer's "0711 1234567" nor the prospect's "+49
    // 711 123 45 67", so the match must not depend on brackets, hyphens, blanks or the country
    // prefix.
    TERPAnrufDialog d(AnrufVon(QStringLiteral("+49 (711) 123-4567"), QStringLiteral("Max")));
    // The partner's value is type letter and number joined by a bar. With several hits the first
    // is taken already, and the line below names them all and asks for a check.
    EXPECT_EQ(d.Partner()->Wert(), QStringLiteral("K|10001"));
    EXPECT_EQ(d.Partner()->Anzeige(), QStringLiteral("10001  Muster GmbH  [Kunde]"));
    EXPECT_EQ(d.KundeZeile()->text(),
              QStringLiteral("2 Treffer zur Rufnummer: 10001  Muster GmbH  [Kunde], 20001  Interessent AG  [Interessent] - bitte prüfen."));
    EXPECT_EQ(d.NummerZeile()->text(), QStringLiteral("+49 (711) 123-4567   Max"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Eingehender Anruf"));
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
  }
  {
    TERPAnrufDialog d(AnrufVon(QStringLiteral("0171 555 4444")));
    EXPECT_EQ(d.Partner()->Wert(), QStringLiteral("L|30002"));
    EXPECT_EQ(d.KundeZeile()->text(), QStringLiteral("Lieferant anhand der Rufnummer erkannt."));
  }
  // Three digits are treated like none at all: no search takes place, as the text differs from the
  // one for a number nobody has. The supplier's "089 111" further down shows that five digits
  // suffice.
  for (const char *nummer : {"", "123"}) {
    TERPAnrufDialog d(AnrufVon(QString::fromUtf8(nummer)));
    EXPECT_EQ(d.KundeZeile()->text(), QStringLiteral("Keine Rufnummer - Partner suchen oder Ticket ohne Partner anlegen.")) << nummer;
    EXPECT_TRUE(d.Partner()->Wert().isEmpty());
  }
  {
    TERPAnrufDialog d(AnrufVon(QString()));
    EXPECT_EQ(d.NummerZeile()->text(), QStringLiteral("(unterdrückt)"));
  }
  {
    TERPAnrufDialog d(AnrufVon(QStringLiteral("089 111")));
    EXPECT_EQ(d.KundeZeile()->text(), QStringLiteral("Lieferant anhand der Rufnummer erkannt.")) << "five digits are searched with all five";
  }
  {
    // Long enough to be searched, but in none of the seeded rows.
    TERPAnrufDialog d(AnrufVon(QStringLiteral("0711 0000000")));
    EXPECT_EQ(d.KundeZeile()->text(), QStringLiteral("Niemand mit dieser Rufnummer gefunden - bitte suchen (tippen oder \"...\")."));
  }
}

// A caller's name from a call link is shown as it came, markup and all, never drawn as rich text.
TEST_F(AnrufDialogE2e, NamenAlsReinerText)
{
  const QString name = QStringLiteral("<font color=\"#ff0000\" size=\"7\">Gro\u00df</font><img src=\"x\">");
  // Made with new because the dialog deletes itself after closing; the dialogs on the stack in the
  // test above are never closed for that reason.
  auto *d = new TERPAnrufDialog(AnrufVon(QStringLiteral("0711 0000000"), name));
  d->show();
  // Nobody has this number, so the ticket page shows the caller's name in place of a partner,
  // which brings the markup into a second label.
  d->NeuesTicket();
  EXPECT_EQ(d->NummerZeile()->text(), QStringLiteral("0711 0000000   ") + name);
  EXPECT_EQ(d->TktPartner()->text(), name + QStringLiteral(" (0711 0000000)"));
  int labels = 0;
  for (QLabel *l : d->findChildren<QLabel *>())
    if (l->text().contains(QStringLiteral("<font"))) {
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
      ++labels;
    }
  // At least the number line and the ticket's partner line must have been checked. Without this
  // the loop would also pass if no label held the name.
  EXPECT_GE(labels, 2);
  d->close();
  // No event loop runs in the test, so the deferred deletion has to be carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(AnrufDialogE2e, OffeneTicketsHinterGeschlossenen)
{
  auto *d = new TERPAnrufDialog(AnrufVon(QStringLiteral("0731 7777777"), QStringLiteral("Frau Reich")));
  d->show();
  ASSERT_EQ(d->Partner()->Wert(), QStringLiteral("K|10003"));
  // T0101 to T0150 have no closing time. A list that took the first 100 by number and then dropped
  // the closed ones would be empty.
  ASSERT_EQ(d->Tickets()->count(), 50) << "the open ones of 150, although the first 100 are closed";
  // Newest first, as the ticket list sorts.
  EXPECT_EQ(d->TicketTitel().first(), QStringLiteral("T0150  Anliegen 150"));
  EXPECT_EQ(d->TicketTitel().last(), QStringLiteral("T0101  Anliegen 101"));
  // The first ticket is selected from the start, and the note further down goes to it without
  // another choice.
  EXPECT_EQ(d->Tickets()->currentRow(), 0);
  // The time is cut to the minute, and the owner's login "admin" appears as the display name.
  EXPECT_EQ(d->Tickets()->item(0)->text(),
            QStringLiteral("T0150     2026-12-01T09:30     Administrator     [offen]\nAnliegen 150"));
  // Drawn as two lines: the first bold in the text colour, the subject muted below it.
  {
    // Lets pending layout and paint events run before the list is grabbed.
    QApplication::processEvents();
    const QImage bild = d->Tickets()->viewport()->grab().toImage();
    // The second row is measured because the first is selected and may be drawn in other colours.
    const QRect r = d->Tickets()->visualItemRect(d->Tickets()->item(1));
    // Upper and lower half of the row. With an odd height the last pixel row belongs to neither:
    // 41 gives twice 20.
    const QRect oben(r.left(), r.top(), r.width(), r.height() / 2), unten(r.left(), r.top() + r.height() / 2, r.width(), r.height() / 2);
    const TKivERPThemePalette pal = ERPThemePalette();
    const QString zeile1 = d->Tickets()->item(1)->text().section(QLatin1Char('\n'), 0, 0);
    // The same line is drawn alone in both weights to get measures for this very font and text.
    // The limit lies halfway: with 900 pixels bold and 600 normal, the list must show more than
    // 750. If bold gave no more ink than normal, the limit would tell nothing, hence the ASSERT.
    const int fett = TextTinte(zeile1, d->Tickets()->font(), true, pal.Text);
    const int normal = TextTinte(zeile1, d->Tickets()->font(), false, pal.Text);
    ASSERT_GT(fett, normal);
    EXPECT_GT(Tinte(bild, oben, pal.Text), (fett + normal) / 2) << "the first line is bold";
    // Zero needs the two text colours of the palette to lie at least 40 apart in Tinte's measure.
    EXPECT_EQ(Tinte(bild, unten, pal.Text), 0) << "the subject is not in the text colour";
    EXPECT_GT(Tinte(bild, unten, pal.TextGedaempft), 20) << "the subject is muted";
  }
  AnrufBild(d, QStringLiteral("anrufdialog.png"));

  // A note with a subject only is stored with an empty body.
  d->Notiz();
  EXPECT_EQ(d->Seiten()->currentIndex(), 2);
  EXPECT_EQ(d->NtzTicket()->text(), QStringLiteral("T0150  Anliegen 150"));
  EXPECT_EQ(d->NtzBetreff()->text(), QStringLiteral("Anruf von 10003  Ticketreich KG  [Kunde]"));
  // With subject and text both empty the note is refused, and the dialog stays open for the second
  // try.
  d->NtzBetreff()->clear();
  d->NotizSpeichern();
  EXPECT_EQ(d->Hinweis()->text(), QStringLiteral("Bitte einen Notiztext eingeben."));
  d->NtzBetreff()->setText(QStringLiteral("Rückruf erbeten"));
  AnrufBild(d, QStringLiteral("anrufdialog_notiz.png"));
  // Turns null by itself when the dialog is deleted; d must not be used after saving.
  QPointer<TERPAnrufDialog> p(d);
  d->NotizSpeichern();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(p.isNull()) << "saving closes the dialog";
  const QString ticketId = DbWert(QStringLiteral("SELECT id FROM ticket WHERE ticket_number = 'T0150'"));
  // In SQLite a NULL in a concatenation makes the whole result NULL, so the body is wrapped. The
  // check accepts a missing body as well as an empty one.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT subject || '|' || IFNULL(body, '') || '|' || user_login FROM ticket_notizen WHERE ticket_id = ?"),
                   {ticketId}),
            QStringLiteral("Rückruf erbeten||admin"));
  // A fixed count is possible because no other test has a call from 10003.
  EXPECT_EQ(Aktivitaeten(QStringLiteral("10003")), 1) << "closing recorded the call";
}

TEST_F(AnrufDialogE2e, NeuesTicketMitPrioritaetNormal)
{
  auto *d = new TERPAnrufDialog(AnrufVon(QStringLiteral("0711 1234567"), QStringLiteral("Max"), TERPAnrufRichtung::arAusgehend));
  d->show();
  d->NeuesTicket();
  EXPECT_EQ(d->Seiten()->currentIndex(), 1);
  // The direction shows in the subject: "Anruf an" for this outgoing call, "Anruf von" for
  // incoming ones.
  EXPECT_EQ(d->TktBetreff()->text(), QStringLiteral("Anruf an 10001  Muster GmbH  [Kunde]"));
  EXPECT_EQ(d->TktBearbeiter()->text(), QStringLiteral("Administrator"));
  EXPECT_EQ(d->TktPrio()->Wert(), QStringLiteral("2"));
  EXPECT_EQ(d->TktPrio()->Anzeige(), QStringLiteral("Normal"));
  // A priority chosen in between stays; subject and partner are set again.
  d->TktPrio()->Zuordnen(QStringLiteral("1"), QStringLiteral("Hoch"));
  d->TktBetreff()->setText(QStringLiteral("anders"));
  // Back to the first page and again to the ticket page: the second NeuesTicket overwrites the
  // typed subject but must not reset the priority.
  d->SeiteZeigen(0);
  d->NeuesTicket();
  EXPECT_EQ(d->TktPrio()->Wert(), QStringLiteral("1"));
  EXPECT_EQ(d->TktBetreff()->text(), QStringLiteral("Anruf an 10001  Muster GmbH  [Kunde]"));
  // Set back to normal, since the stored ticket is expected with priority code 2.
  d->TktPrio()->Zuordnen(QStringLiteral("2"), QStringLiteral("Normal"));
  d->TktText()->setPlainText(QStringLiteral("Möchte ein Angebot."));
  AnrufBild(d, QStringLiteral("anrufdialog_ticket.png"));
  // Blanks alone count as no subject. The refused attempt stores nothing and leaves the dialog
  // open.
  d->TktBetreff()->setText(QStringLiteral("  "));
  d->TicketAnlegen();
  EXPECT_EQ(d->Hinweis()->text(), QStringLiteral("Bitte einen Betreff eingeben."));
  d->TktBetreff()->setText(QStringLiteral("Angebot gewünscht"));
  // Other tests record calls for 10001 too, so only the difference counts.
  const int vorher = Aktivitaeten(QStringLiteral("10001"));
  d->TicketAnlegen();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The ticket is found by its subject, which must be unique in the suite. None of the six fields
  // is wrapped against NULL, so a single missing one empties the whole result and fails the check.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT priority_code || '|' || source_code || '|' || customer_number || '|' || owner_login || '|' || "
                                  "contact_name || '|' || description FROM ticket WHERE subject = 'Angebot gewünscht'")),
            QStringLiteral("2|telefon|10001|admin|Max|Möchte ein Angebot."));
  EXPECT_EQ(Aktivitaeten(QStringLiteral("10001")), vorher + 1);
  // Earlier activities of this customer may exist; the newest is the one just recorded.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT direction || '|' || subject FROM crm_aktivitaeten WHERE partner_number = '10001' "
                                  "ORDER BY created_at_utc DESC LIMIT 1")),
            QStringLiteral("aus|Anruf mit 10001  Muster GmbH  [Kunde]"));
}

TEST_F(AnrufDialogE2e, EineAktivitaetJeAnrufAuchNachPartnerwechsel)
{
  TERPAnruf a = AnrufVon(QStringLiteral("0711 1234567"));
  // The id by which ERPAnrufBeendet finds the dialog that belongs to the ended call.
  a.CallId = 4711;
  auto *d = new TERPAnrufDialog(a);
  d->show();
  const int kunde = Aktivitaeten(QStringLiteral("10001")), interessent = Aktivitaeten(QStringLiteral("20001"));
  // The end of the call records the activity at once, while the dialog is still open.
  ERPAnrufBeendet(4711);
  EXPECT_TRUE(d->Ende().isValid());
  EXPECT_EQ(d->Hinweis()->text(), QStringLiteral("Anruf als CRM-Aktivität erfasst."));
  // Remembered to show later that closing changes this very row instead of adding a second.
  const QString id = d->AktivitaetId();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(Aktivitaeten(QStringLiteral("10001")), kunde + 1);
  // Times are stored in UTC to the second with a closing Z, without fractions or an offset.
  const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
  // The column name is put into the text because a placeholder cannot stand for a column.
  for (const char *spalte : {"start_utc", "end_utc", "done_at_utc"})
    EXPECT_TRUE(iso.match(DbWert(QStringLiteral("SELECT %1 FROM crm_aktivitaeten WHERE id = ?").arg(QLatin1String(spalte)), {id})).hasMatch())
        << spalte;
  EXPECT_EQ(DbWert(QStringLiteral("SELECT kind || '|' || direction || '|' || duration_min || '|' || phone || '|' || done || '|' || "
                                  "partner_type FROM crm_aktivitaeten WHERE id = ?"),
                   {id}),
            QStringLiteral("anruf|ein|3|0711 1234567|1|K"))
      << "170 seconds are 3 minutes";
  // The user picks the prospect: the same activity moves on close.
  d->Partner()->ZeileUebernehmen(TKivERPLookupZeile{QString(), QStringLiteral("20001  Interessent AG  [Interessent]"),
                                                    QStringLiteral("I|20001"), QString()});
  EXPECT_EQ(d->KundeZeile()->text(), QStringLiteral("Interessent gewählt."));
  d->close();
  // The count of the customer falls back to its old value and that of the prospect rises by one,
  // so the activity was moved, not copied. Its type and subject follow the new partner under the
  // same id.
  EXPECT_EQ(Aktivitaeten(QStringLiteral("10001")), kunde);
  EXPECT_EQ(Aktivitaeten(QStringLiteral("20001")), interessent + 1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT partner_type || '|' || subject FROM crm_aktivitaeten WHERE id = ?"), {id}),
            QStringLiteral("I|Anruf von 20001  Interessent AG  [Interessent]"));
}

TEST_F(AnrufDialogE2e, OhnePartnerKeineAktivitaetUndVersatz)
{
  // Without a partner there is no number to count by, so all activities are counted.
  const int alle = DbWert(QStringLiteral("SELECT COUNT(*) FROM crm_aktivitaeten")).toInt();
  ERPLokalWertSetzen(QStringLiteral("tapi.dialog.pos"), QStringLiteral("100,200"));
  QList<QPointer<TERPAnrufDialog>> dialoge;
  // All three are open together, and each stands 30 pixels further right and down than the one
  // before, so that none hides another completely.
  for (int i = 0; i < 3; ++i)
    dialoge << new TERPAnrufDialog(AnrufVon(QStringLiteral("0711 0000000")));
  EXPECT_EQ(dialoge[0]->pos(), QPoint(100, 200));
  EXPECT_EQ(dialoge[1]->pos(), QPoint(130, 230));
  EXPECT_EQ(dialoge[2]->pos(), QPoint(160, 260));
  for (auto &d : dialoge)
    d->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM crm_aktivitaeten")).toInt(), alle);
  EXPECT_EQ(TERPAnrufDialog::OffenAnzahl(), 0);
  // What remains is the place of the third dialog: 100 + 2 * 30 and 200 + 2 * 30.
  EXPECT_EQ(ERPLokalWert(QStringLiteral("tapi.dialog.pos")), QStringLiteral("160,260"));
}

TEST_F(AnrufDialogE2e, EinstellungenUndTestanruf)
{
  // A line name that does not exist here, to see what saving makes of it.
  ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QStringLiteral("Weg"));
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QStringLiteral("1"));
  ERPTapiFehlerSetzen(QString());
  {
    TERPTapiDialog d;
    EXPECT_TRUE(d.Aktiv()->isChecked());
    // The vanished line is not offered: the list has a single entry, and that one is selected.
    EXPECT_EQ(d.Linie()->count(), 1);
    EXPECT_EQ(d.Linie()->currentIndex(), 0);
    // These texts hold only on a machine without TAPI lines; with lines the test would fail here.
    EXPECT_EQ(d.Info()->text(),
              QStringLiteral("Auf diesem Rechner gibt es keine TAPI-Leitungen (unter Linux nicht verfügbar). Anrufe kommen über Anruf-Links."));
    EXPECT_EQ(d.Status()->text(), QStringLiteral("Überwachung nicht aktiv."));
    d.show();
    AnrufBild(&d, QStringLiteral("telefonie_einstellungen.png"));
    d.Testanruf();
    // The test call opens a real call dialog with a name but no number. It stays open after the
    // settings are done and is removed in TearDown.
    ASSERT_EQ(TERPAnrufDialog::Offene().size(), 1);
    EXPECT_EQ(TERPAnrufDialog::Offene().first()->NummerZeile()->text(), QStringLiteral("(unterdrückt)   Testanruf"));
    d.Aktiv()->setChecked(false);
    d.Ok();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  EXPECT_EQ(ERPLokalWert(QStringLiteral("tapi.aktiv")), QStringLiteral("0"));
  EXPECT_TRUE(ERPLokalWert(QStringLiteral("tapi.linie")).isEmpty()) << "a line that no longer exists is not kept";
  // Settings outlast the test, so the switch is emptied again.
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QString());
}

// The settings end by "Abbrechen", Escape and the title bar's close without saving.
TEST_F(AnrufDialogE2e, EinstellungenAbbrechen)
{
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QStringLiteral("1"));
  kivTest::AbbrechenPruefen(
      [] {
        auto *d = new TERPTapiDialog;
        // The function makes a new dialog with the switch already changed. If one way of ending
        // saved after all, the setting would read "0" afterwards.
        d->Aktiv()->setChecked(false);
        return d;
      },
      QStringLiteral("Abbrechen"));
  EXPECT_EQ(ERPLokalWert(QStringLiteral("tapi.aktiv")), QStringLiteral("1"));
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QString());
}

// Signed in as a user who may view customers only: prospects and contacts stay out of the answer.
TEST_F(AnrufDialogE2e, NurSichtbareModule)
{
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("kunden"), QStringLiteral("pw-kunden"), fehler)) << fehler.toStdString();
  // Both answers are only collected here and compared after the administrator is signed in again,
  // so a failed comparison does not leave the suite with the restricted user.
  const QString antwort = ERPMailService()->KundenNachTelefon(QStringLiteral("1234567"));
  const QString kontakt = ERPMailService()->KundenNachTelefon(QStringLiteral("5554444"));
  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  // The same search gave the administrator the prospect 20001 as well. The contact's number finds
  // nothing now, although its supplier exists.
  EXPECT_EQ(antwort, QStringLiteral("10001\tMuster GmbH\tMuster\tStuttgart\tK"));
  EXPECT_TRUE(kontakt.isEmpty());
}

// The country rules as the stand-in server seeds them, against python3-phonenumbers: the region
// of international numbers and the national form of German ones.
TEST_F(AnrufDialogE2e, RegelnVomServerGegenPhonenumbers)
{
  // Forgets the loaded rules on every way out, a failed ASSERT included, so that other tests do
  // not run with them.
  struct TRegelnWaechter {
    ~TRegelnWaechter() { ERPTelefonRegelnVergessen(); }
  } waechter;
  ERPTelefonRegelnLaden();
  ASSERT_TRUE(ERPTelefonLandNachNummer) << "hooks installed after the load";
  // Codes are taken in lower case and in everyday forms such as "d" and "uk", not just as DE and
  // GB.
  EXPECT_EQ(TelefonLandNachCode(QStringLiteral("d")).Vorwahl, QStringLiteral("49"));
  EXPECT_EQ(TelefonLandNachCode(QStringLiteral("uk")).Amtskennzahl, QStringLiteral("0"));
  // The two numbers with +1 belong to different countries, the United States and Jamaica, so the
  // country code alone is not enough to tell the region.
  const QStringList nummern{QStringLiteral("+49 711 1234567"), QStringLiteral("+49 30 12345678"),  QStringLiteral("+44 20 7946 0958"),
                            QStringLiteral("+1 212 555 0123"), QStringLiteral("+1 876 555 0123"),  QStringLiteral("+7 495 123 4567"),
                            QStringLiteral("+33 1 23 45 67 89"), QStringLiteral("+39 06 1234 5678"), QStringLiteral("+31 20 123 4567"),
                            QStringLiteral("+43 1 234567"),    QStringLiteral("+41 44 123 45 67"), QStringLiteral("+358 9 123 4567"),
                            QStringLiteral("+47 22 12 34 56"), QStringLiteral("+61 2 1234 5678"),  QStringLiteral("+352 12 34 56")};
  // Prints region and national digits per number, parted by a tab: "+49 711 1234567" becomes "DE"
  // and "07111234567". No default region is given, so each number needs its plus sign.
  const QString skript = QStringLiteral(
      "import sys, phonenumbers\n"
      "for z in sys.stdin.read().splitlines():\n"
      "    n = phonenumbers.parse(z, None)\n"
      "    nat = phonenumbers.format_number(n, phonenumbers.PhoneNumberFormat.NATIONAL)\n"
      "    print(phonenumbers.region_code_for_number(n) + '\\t' + ''.join(c for c in nat if c.isdigit()))\n");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), skript});
  ASSERT_TRUE(py.waitForStarted(30000));
  py.write(nummern.join(QLatin1Char('\n')).toUtf8());
  // The script reads to the end of its input; without closing the channel it would wait until the
  // time limit.
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString() << " (python3-phonenumbers missing?)";
  // Drops the empty piece behind the last line break, so that the counts agree and answers and
  // numbers pair up by index.
  const QStringList antworten = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(antworten.size(), nummern.size());
  for (int i = 0; i < nummern.size(); ++i) {
    const QStringList teile = antworten[i].split(QLatin1Char('\t'));
    ASSERT_EQ(teile.size(), 2) << antworten[i].toStdString();
    // The lookup takes bare digits with the country code: "+49 711 1234567" becomes
    // "497111234567".
    const QString ziffern = nummern[i].mid(1).remove(QLatin1Char(' '));
    EXPECT_EQ(TelefonLandNachNummer(ziffern).Code, teile[0]) << nummern[i].toStdString();
    // The national form is compared for German numbers only; for the others the region must
    // suffice.
    if (teile[0] == QLatin1String("DE")) {
      EXPECT_EQ(TelefonNummerNormalisieren(nummern[i]), teile[1]) << nummern[i].toStdString();
    }
  }
}

// Nobody recognised and no partner chosen: the ticket is created all the same, without partner
// and with the caller's name as contact; closing records no activity.
TEST_F(AnrufDialogE2e, TicketOhnePartner)
{
  const int alle = DbWert(QStringLiteral("SELECT COUNT(*) FROM crm_aktivitaeten")).toInt();
  auto *d = new TERPAnrufDialog(AnrufVon(QStringLiteral("0711 0000000"), QStringLiteral("Unbekannte Anruferin")));
  d->show();
  d->NeuesTicket();
  // Name and number together stand in for the missing partner, here and in the proposed subject.
  EXPECT_EQ(d->TktPartner()->text(), QStringLiteral("Unbekannte Anruferin (0711 0000000)"));
  EXPECT_EQ(d->TktBetreff()->text(), QStringLiteral("Anruf von Unbekannte Anruferin (0711 0000000)"));
  d->TicketAnlegen();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Customer and prospect number are expected to be empty and are therefore wrapped; the contact
  // name is not and must be there.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT IFNULL(customer_number, '') || '|' || IFNULL(prospect_number, '') || '|' || contact_name FROM "
                                  "ticket WHERE subject = 'Anruf von Unbekannte Anruferin (0711 0000000)'")),
            QStringLiteral("||Unbekannte Anruferin"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM crm_aktivitaeten")).toInt(), alle);
}

TEST_F(AnrufDialogE2e, EinstellungenAbbrechenAendertNichts)
{
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QStringLiteral("1"));
  // This line does not exist on the test machine, and saving would empty it, as
  // EinstellungenUndTestanruf shows. If it is still there after reject, nothing was written, not
  // even the cleanup.
  ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QStringLiteral("Anlage"));
  {
    TERPTapiDialog d;
    d.Aktiv()->setChecked(false);
    d.reject();
  }
  EXPECT_EQ(ERPLokalWert(QStringLiteral("tapi.aktiv")), QStringLiteral("1"));
  EXPECT_EQ(ERPLokalWert(QStringLiteral("tapi.linie")), QStringLiteral("Anlage"));
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QString());
  ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QString());
}
