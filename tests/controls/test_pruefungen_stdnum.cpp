// The GTIN and VAT-id checks against an independent implementation: python-stdnum generates
// numbers (valid ones from its check-digit functions, every other last digit, one body digit
// changed) and gives its verdict; each verdict and check digit must agree with ours.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>

#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.UStIdFeld.h"

namespace {

// Debian's interpreter first: python-stdnum is a Debian package, and a python3 earlier in PATH
// (a pyenv, a venv) would not see it.
QString Python()
{
  for (const QString &p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("/usr/local/bin/python3")})
    if (QFile::exists(p))
      return p;
  return QStringLiteral("python3");
}

// Our verdict of the VAT-id check-digit step: 1 passed, 0 failed, -1 no test ran.
int UnserUrteil(const QString &ALand, const QString &ANummer)
{
  TKivERPUStIdBefund b;
  UStIdPruefen(ALand + ANummer, b);
  if (b.Hinweise.contains(QStringLiteral("Prüfziffer stimmt.")))
    return 1;
  if (b.Fehler.contains(QStringLiteral("Prüfziffer falsch: die Nummer ist so nicht vergeben.")))
    return 0;
  return -1;
}

TEST(PruefungenGegenStdnum, PruefziffernStimmenUeberein)
{
  QProcess p;
  p.start(Python(), {(QString::fromUtf8(KIV_TESTS_CONTROLS_DIR) + QStringLiteral("/stdnum_orakel.py"))});
  if (!p.waitForStarted(10000))
    GTEST_SKIP() << "python3 is not installed: the comparison with python-stdnum is skipped";
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString aus = QString::fromUtf8(p.readAllStandardOutput());
  if (p.exitCode() == 3)
    GTEST_SKIP() << "python3-stdnum is not installed (" << aus.trimmed().toStdString()
                 << "): the comparison with python-stdnum is skipped";
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  QMap<QString, int> anzahl;
  int siAbweichungen = 0;
  for (const QString &zeile : aus.split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList f = zeile.split(u' ');
    ASSERT_EQ(f.size(), 4) << zeile.toStdString();
    const QString &art = f[0];
    const QString &nummer = f[1];
    const bool ihrUrteil = f[2] == u"1";
    const QString &ihrePz = f[3];
    SCOPED_TRACE(zeile.toStdString());
    ++anzahl[art];

    if (art == u"EAN") {
      EXPECT_EQ(QString::number(GtinPruefziffer(nummer.left(nummer.size() - 1))), ihrePz);
      TKivERPGtinBefund b;
      GtinPruefen(nummer, b);
      if (b.Art == TKivERPGtinArt::gaUpcE) {
        // An 8-digit number we read as UPC-E only after the GTIN-8 check digit failed.
        EXPECT_EQ(nummer.size(), 8);
        EXPECT_FALSE(ihrUrteil);
      } else {
        EXPECT_EQ(b.Erwartet, ihrePz.toInt());
        EXPECT_EQ(b.Pruefziffer == b.Erwartet, ihrUrteil);
      }
    } else if (art == u"ISBN10") {
      TKivERPGtinBefund b;
      GtinPruefen(nummer, b);
      ASSERT_EQ(b.Art, TKivERPGtinArt::gaIsbn10);
      EXPECT_EQ(b.Erwartet == 10 ? QStringLiteral("X") : QString::number(b.Erwartet), ihrePz);
      EXPECT_EQ(b.Pruefziffer == b.Erwartet, ihrUrteil);
    } else if (art == u"SI") {
      // Known difference: for a weighted sum with remainder 0 stdnum computes 11 (never valid)
      // and for remainder 1 it writes 10 as check digit 0; our rule is the other way round
      // (remainder 0 gives 0, remainder 1 is never valid) and is kept on purpose (docs/decisions.md).
      const int ws = 8 * (nummer[0].unicode() - u'0') + 7 * (nummer[1].unicode() - u'0') + 6 * (nummer[2].unicode() - u'0') +
                     5 * (nummer[3].unicode() - u'0') + 4 * (nummer[4].unicode() - u'0') + 3 * (nummer[5].unicode() - u'0') +
                     2 * (nummer[6].unicode() - u'0');
      const int r = ws % 11;
      const bool letzteNull = nummer[7] == u'0';
      const bool erwartet = (r == 0 || r == 1) ? (r == 0 && letzteNull) : ihrUrteil;
      if ((r == 0 || r == 1) && letzteNull)
        ++siAbweichungen;
      EXPECT_EQ(UnserUrteil(QStringLiteral("SI"), nummer), erwartet ? 1 : 0);
    } else if (art == u"DE" || art == u"AT" || art == u"IT" || art == u"DK" || art == u"FI" || art == u"PL") {
      EXPECT_EQ(UnserUrteil(art, nummer), ihrUrteil ? 1 : 0);
    } else
      ADD_FAILURE() << "unknown kind";
  }
  for (const char *art : {"EAN", "ISBN10", "DE", "AT", "IT", "DK", "FI", "PL", "SI"})
    EXPECT_GT(anzahl.value(QLatin1String(art)), 500) << art;
  // The known SI difference must actually have been exercised.
  EXPECT_GT(siAbweichungen, 0);
}

}  // namespace
