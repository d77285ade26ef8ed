// The mail list's date groups and date texts against an independent reader: a Python program
// with zoneinfo computes them for 1,000 receive times around five fixed "todays" in
// Europe/Berlin (a Monday, a Sunday, 1 January and the two Sundays of the clock change).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>

#include "mailliste_helfer.h"
#include "platform/rtl/SysUtils.h"

namespace mailliste_peer_tests {

namespace {

TDateTime BerlinLokal(TDateTime AUtc)
{
  static const QTimeZone berlin("Europe/Berlin");
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(DateTimeToUnix(AUtc, true), QTimeZone::utc());
  return QDateTimeToDateTime(utc.toTimeZone(berlin));
}

} // namespace

TEST(MailListePeer, DatumsgruppenUndTexteWiePythonZoneinfo)
{
  ASSERT_TRUE(QTimeZone("Europe/Berlin").isValid());
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(KIV_MAIL_DATUM_PEER)});
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QStringList zeilen = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(zeilen.size(), 1000);
  int geprueft = 0;
  QSet<QString> gruppen;
  for (const QString &z : zeilen) {
    const qsizetype a = z.indexOf(u' ');
    const qsizetype b = z.indexOf(u' ', a + 1);
    const int64_t heute = z.left(a).toLongLong();
    const int64_t empfangen = z.mid(a + 1, b - a - 1).toLongLong();
    const QStringList erwartet = z.mid(b + 1).split(u'|');
    ASSERT_EQ(erwartet.size(), 2) << z.toStdString();
    TKivERPMailListeUhr uhr;
    const TDateTime jetzt = BerlinLokal(UnixToDateTime(heute, true));
    uhr.JetztLokal = [jetzt] { return jetzt; };
    uhr.UtcNachLokal = BerlinLokal;
    const TDateTime utc = UnixToDateTime(empfangen, true);
    const TDateTime lokal = BerlinLokal(utc);
    EXPECT_EQ(TKivERPMailListe::DateGroupCaption(utc, int64_t(std::floor(lokal)), int64_t(std::floor(jetzt))), erwartet[0])
        << z.toStdString();
    EXPECT_EQ(TKivERPMailListe::FormatListDate(utc, uhr, GermanFormatSettings()), erwartet[1]) << z.toStdString();
    gruppen.insert(erwartet[0]);
    ++geprueft;
  }
  EXPECT_EQ(geprueft, 1000);
  // The sample reaches every kind of group (all seven weekdays need not come up).
  for (const char *g : {"Heute", "Gestern", "Letzte Woche", "Vor zwei Wochen", "Vor drei Wochen", "Letzter Monat", "Älter"})
    EXPECT_TRUE(gruppen.contains(QString::fromUtf8(g))) << g;

  // The list itself groups with the same clock.
  TKivERPMailListe l;
  TKivERPMailListeUhr uhr;
  const TDateTime jetzt = BerlinLokal(UnixToDateTime(zeilen[0].left(zeilen[0].indexOf(u' ')).toLongLong(), true));
  uhr.JetztLokal = [jetzt] { return jetzt; };
  uhr.UtcNachLokal = BerlinLokal;
  l.SetClock(uhr);
  TKivERPMailListeEintraege e;
  for (int i = 0; i < 200; ++i) {
    const QString &z = zeilen[i];
    const qsizetype a = z.indexOf(u' ');
    const qsizetype b = z.indexOf(u' ', a + 1);
    auto x = maillistetest::E(QString::number(i), QStringLiteral("A"), QStringLiteral("s"),
                              UnixToDateTime(z.mid(a + 1, b - a - 1).toLongLong(), true));
    e.push_back(x);
  }
  l.SetEintraege(e, false);
  QString gruppe;
  for (const auto &r : l.Rows()) {
    if (r.Kind == TKivERPMailListe::TRowKind::rkGroup) {
      gruppe = r.Caption;
      continue;
    }
    const QString &z = zeilen[r.MessageIndex];
    EXPECT_EQ(gruppe, z.mid(z.indexOf(u' ', z.indexOf(u' ') + 1) + 1).section(u'|', 0, 0));
    EXPECT_EQ(l.DisplayDates()[r.MessageIndex], z.section(u'|', 1));
  }
}

} // namespace mailliste_peer_tests
