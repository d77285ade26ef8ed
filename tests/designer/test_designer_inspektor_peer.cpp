// The inspector's number reader against Babel's parse_decimal (CLDR, the source of Qt's locale
// data) in German and US English, on every kind of number text the inspector reads.
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QStringList>

#include <cmath>

#include "common/kivTestPrint.h"
#include "designer/uDetailDesign.h"

namespace {

// Puts back the inspector's locale.
class TInspektorPeerLocale {
public:
  explicit TInspektorPeerLocale(const QLocale &ALocale) : FAlt(InspektorLocaleHook)
  {
    InspektorLocaleHook = [ALocale] { return ALocale; };
  }
  ~TInspektorPeerLocale() { InspektorLocaleHook = FAlt; }

private:
  std::function<QLocale()> FAlt;
};

TEST(DesignerInspektorPeer, NumbersReadAsBabelReadsThem)
{
  if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import babel")}) != 0)
    GTEST_SKIP() << "python3-babel is not installed (scripts/install-deps installs it)";
  const QStringList faelle{QStringLiteral("799,6"), QStringLiteral("1.234,5"), QStringLiteral("1,234.5"),
                           QStringLiteral("-0"),    QStringLiteral(" 8 "),     QStringLiteral("abc"),
                           QStringLiteral("2,5"),   QStringLiteral("1e999"),   QStringLiteral("inf")};
  // Babel's strict reading; every case on one line: locale, tab, case, tab, value or "err".
  const QString skript = QStringLiteral(
      "import sys\n"
      "from babel.numbers import parse_decimal\n"
      "for loc in ('de_DE', 'en_US'):\n"
      "    for c in sys.argv[1:]:\n"
      "        try:\n"
      "            r = repr(float(parse_decimal(c.strip(), locale=loc, strict=True)))\n"
      "        except Exception:\n"
      "            r = 'err'\n"
      "        print(loc + '\\t' + c + '\\t' + r)\n");
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), skript} + faelle);
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList zeilen = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(zeilen.size(), 2 * faelle.size());
  // Where the two readers part: Babel takes "inf" and "1e999" as numbers (infinite, or beyond a
  // double), the inspector takes no value that is not a finite number.
  const QStringList unterschiede{QStringLiteral("1e999"), QStringLiteral("inf")};
  int verglichen = 0;
  for (const QString &z : zeilen) {
    const QStringList t = z.split(QLatin1Char('\t'));
    ASSERT_EQ(t.size(), 3) << z.toStdString();
    const QLocale loc = t[0] == QLatin1String("de_DE") ? QLocale(QLocale::German, QLocale::Germany)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates);
    TInspektorPeerLocale l(loc);
    double wert = 0;
    const bool gelesen = InspektorZahl(t[1], wert);
    SCOPED_TRACE(z.toStdString());
    if (unterschiede.contains(t[1])) {
      EXPECT_NE(t[2], QStringLiteral("err")) << "Babel reads it";
      EXPECT_FALSE(gelesen) << "the inspector refuses what is no finite number";
      continue;
    }
    ++verglichen;
    if (t[2] == QLatin1String("err")) {
      EXPECT_FALSE(gelesen) << wert;
      continue;
    }
    ASSERT_TRUE(gelesen);
    EXPECT_DOUBLE_EQ(wert, t[2].toDouble());
  }
  EXPECT_EQ(verglichen, 14);
}

} // namespace
