#include <gtest/gtest.h>

#include "html/dom/kivHtml.TextUtils.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

using namespace kivHtml;

TEST(HtmlTextUtils, AsciiFolding)
{
  EXPECT_TRUE(FastMatchText(u"DIV", {u"p", u"div"}));
  EXPECT_FALSE(FastMatchText(u"div ", {u"div"}));
  EXPECT_FALSE(FastMatchText(u"div", std::initializer_list<QStringView>{}));
  EXPECT_FALSE(FastMatchText(u"\u0130", {u"i"}));  // no Unicode folding
  EXPECT_FALSE(FastMatchText(u"K", {u"\u212A"}));  // Kelvin sign is not k
  const QStringView names[] = {u"a", u"b", u"c"};
  EXPECT_FALSE(FastMatchText(u"c", names, 1));  // only up to the given last index
  EXPECT_TRUE(FastMatchText(u"C", names, 2));

  EXPECT_TRUE(FastStartsText(u"", u"x"));
  EXPECT_TRUE(FastStartsText(u"DATA-kiv", u"data-KIV-object"));
  EXPECT_FALSE(FastStartsText(u"abc", u"ab"));
  EXPECT_TRUE(FastEndsText(u"", u""));
  EXPECT_TRUE(FastEndsText(u".PNG", u"bild.png"));
  EXPECT_FALSE(FastEndsText(u"xbild.png", u"bild.png"));

  EXPECT_EQ(TrimAscii(QString::fromUtf8("\x01 \u00A0x\u00A0\t\n")), QString::fromUtf8("\u00A0x\u00A0"));
  EXPECT_EQ(AsciiLower(QString::fromUtf8("ÄBC-İ")), QString::fromUtf8("Äbc-İ"));
  EXPECT_EQ(IndexOfAscii(u"xx</SCRIPT>", u"</script"), 2);
  EXPECT_EQ(IndexOfAscii(u"ab", u"abc"), -1);
}

// The tag tests' fast comparison must answer what Qt's caseless comparison answers, also where
// Qt's Unicode folding takes another character for an ASCII letter.
TEST(HtmlTextUtils, SameTextQtCaselessAgreesWithQt)
{
  const QString texts[] = {QStringLiteral("div"), QStringLiteral("DIV"), QStringLiteral("Div "), QStringLiteral("di"),
                           QString(), QStringLiteral("table"), QStringLiteral("TaBlE"), QString::fromUtf8("\u212Abd"),
                           QString::fromUtf8("\u017Fection"), QString::fromUtf8("d\u0130v"), QString::fromUtf8("d\u0131v"),
                           QString::fromUtf8("\u00C4"), QString(QStringLiteral("tab")).append(QChar(0)),
                           QStringLiteral("h1"), QStringLiteral("H1"), QString::fromUtf8("h\u00B9")};
  const char *literals[] = {"div", "kbd", "section", "table", "tab", "h1", "", "dIv", "\xE4"};
  for (const QString &t : texts)
    for (const char *l : literals)
      EXPECT_EQ(SameTextQtCaseless(t, QLatin1StringView(l)), t.compare(QLatin1StringView(l), Qt::CaseInsensitive) == 0)
          << qPrintable(t) << " / " << l;
}

// The search jumps between places of the needle's first character in either case; it must find
// exactly what a plain scan with A-Z folding finds, also for non-letters, start offsets past the
// first hits and look-alikes that Unicode folding would match (Kelvin sign, long s, dotted I).
TEST(HtmlTextUtils, IndexOfAsciiAgreesWithAPlainScan)
{
  const auto plain = [](QStringView AHay, QStringView ANeedle, qsizetype AFrom) -> qsizetype {
    for (qsizetype i = std::max<qsizetype>(AFrom, 0); i + ANeedle.size() <= AHay.size(); ++i)
      if (SameTextAscii(AHay.mid(i, ANeedle.size()), ANeedle))
        return i;
    return -1;
  };
  const QString hay = QStringLiteral("xx<SCRIPT <scrIPT &NBSP;&nbsp; ") + QChar(0x212A) + "ey kEY " + QChar(0x17F) + "pan span " +
                      QChar(0x130) + "nput input @Media @media #outlook";
  for (const char16_t *needle : {u"<script", u"&nbsp;", u"key", u"KEY", u"span", u"input", u"@media", u"#OUTLOOK",
                                 u"x", u"t", u"zz", u"look"})
    for (qsizetype from = -1; from <= hay.size() + 1; ++from)
      EXPECT_EQ(IndexOfAscii(hay, needle, from), plain(hay, needle, from))
          << QString::fromUtf16(needle).toStdString() << " from " << from;
  // Long runs without candidates, near misses and matches across the search's window borders.
  const QString longHay = QString(300, u'x') + "VA VaR(" + QString(125, u'y') + "v" + QString(130, u'z') + "var(" +
                          QString(127, u'w') + "VAR" + QString(129, u'q') + "Var(";
  for (const char16_t *needle : {u"var(", u"VAR", u"q", u"qv", u"wV"})
    for (qsizetype from = 0; from <= longHay.size(); ++from)
      EXPECT_EQ(IndexOfAscii(longHay, needle, from), plain(longHay, needle, from))
          << QString::fromUtf16(needle).toStdString() << " from " << from;
  // The searches test eight places at a time by the needle's first and last characters: every
  // length up to past two such blocks, the needle in mixed case at every place (its last
  // character on the haystack's last unit too), with decoys that share only the first or only the
  // last character, and haystacks ending just before a whole needle fits.
  int cases = 0;
  for (const char16_t *needle : {u"<td", u"</TABLE", u"a", u"xy", u"-->", u"q\u212Aq", u"border-radius"}) {
    const QString n = QString::fromUtf16(needle);
    for (qsizetype length = 0; length <= 24 + n.size(); ++length)
      for (qsizetype place = -1; place + n.size() <= length; ++place) {
        QString hay;
        for (qsizetype k = 0; k < length; ++k)
          hay += (k % 3 == 0) ? n.front() : (k % 3 == 1 ? n.back() : QChar(u'.'));
        if (place >= 0)
          for (qsizetype k = 0; k < n.size(); ++k)
            hay[place + k] = (k + place) % 2 ? QChar(AsciiLowerChar(n[k].unicode())) : n[k].toUpper();
        for (const qsizetype from : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(8), std::max<qsizetype>(place, 0)}) {
          EXPECT_EQ(IndexOfAscii(hay, n, from), plain(hay, n, from)) << hay.toStdString() << " / " << n.toStdString() << " from " << from;
          // The search without folding finds only the places in the needle's own case.
          EXPECT_EQ(IndexOfExact(hay, n, from), QStringView(hay).indexOf(n, from))
              << hay.toStdString() << " / " << n.toStdString() << " from " << from;
          ++cases;
        }
      }
  }
  EXPECT_GT(cases, 1000);
}

namespace {

QStringList Clusters(const QString &AText)
{
  QStringList out;
  int i = 1;
  QString c;
  for (;;) {
    NextGraphemeCluster(AText, i, c);
    if (c.isEmpty())
      break;
    out << c;
  }
  return out;
}

} // namespace

TEST(HtmlTextUtils, GraphemeClusters)
{
  EXPECT_EQ(Clusters("ab\r\nc"), QStringList({"a", "b", "\r\n", "c"}));
  EXPECT_EQ(Clusters(QString::fromUtf8("e\u0301x")), QStringList({QString::fromUtf8("e\u0301"), "x"}));
  // Flags: two regional indicators each, even in a row of four.
  EXPECT_EQ(Clusters(QString::fromUtf8("🇩🇪🇫🇷")), QStringList({QString::fromUtf8("🇩🇪"), QString::fromUtf8("🇫🇷")}));
  // A family joined by zero-width joiners, with a skin tone modifier.
  EXPECT_EQ(Clusters(QString::fromUtf8("👩🏽‍👩‍👧!")), QStringList({QString::fromUtf8("👩🏽‍👩‍👧"), "!"}));

  QString c = "x";
  int i = 0;
  NextGraphemeCluster("ab", i, c);
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(i, 0);
  i = 3;
  NextGraphemeCluster("ab", i, c);
  EXPECT_EQ(i, 3);
  QString lone;
  lone.append(QChar(0xDC00));
  i = 1;
  NextGraphemeCluster(lone, i, c);
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(i, 1);
}

// The Unicode test file's cases whose breaks the simple rules here decide the same way: no
// prepends, controls or emoji-only rules, and no break after a joiner (any code point after
// U+200D joins here). Hangul syllables are in.
TEST(HtmlTextUtils, GraphemeClustersAgreeWithUnicodeTestsForSimpleCases)
{
  QFile f("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  int checked = 0;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine());
    if (!line.startsWith(u"÷"))
      continue;
    const QString comment = line.mid(line.indexOf(u'#'));
    if (comment.contains("[9.2]") ||
        comment.contains("[4.0]") || comment.contains("[5.0]") || comment.contains("[11.0]") ||
        comment.contains("[12.0]") || comment.contains("[13.0]") || comment.contains("[9.3]") ||
        comment.contains(QRegularExpression(QString::fromUtf8("ZERO WIDTH JOINER \\([^)]*\\) ÷"))))
      continue;
    const QString spec = line.left(line.indexOf(u'#')).trimmed();
    QString text;
    QStringList expected;
    QString current;
    for (const QString &tok : spec.split(u' ', Qt::SkipEmptyParts)) {
      if (tok == u"÷") {
        if (!current.isEmpty())
          expected << current;
        current.clear();
      } else if (tok != u"×") {
        const char32_t cp = tok.toUInt(nullptr, 16);
        const QString s = QString::fromUcs4(&cp, 1);
        text += s;
        current += s;
      }
    }
    ASSERT_EQ(Clusters(text), expected) << line.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 250);
}
