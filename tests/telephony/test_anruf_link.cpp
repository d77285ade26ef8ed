// Call links: parsing, the hand-over files in the private calls folder, the main-instance lock
// and the desktop scheme handler.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/Paths.h"
#include "telephony/uERPAnrufLink.h"

using namespace kivTelefonie;

// Runs a table of links through the parser. A row marked false checks only the return value; a row
// marked true also checks direction, number and name. Direction falls back to incoming when the
// link names none.
TEST(AnrufLink, Lesen)
{
  // The rows fix these rules: surrounding quotes are dropped, the slashes around the host are
  // optional, scheme, host and keys ignore case, and "anrufe" is no match for "anruf". A link
  // without a query fails, yet one carrying only a direction passes. With nummer=1&nummer=2 the
  // last value wins. A plus becomes a space and the result is trimmed, so "%E2%82%AC%20+" ends as
  // "€". Unfilled placeholders such as {number} or %name% come out empty.
  const struct {
    const char *Link;
    bool Ok;
    TERPAnrufRichtung Richtung;
    const char *Nummer, *Name;
  } faelle[] = {
      {"\"kiverp://anruf?nummer=0711%20123&name=M%C3%BCller\"", true, TERPAnrufRichtung::arEingehend, "0711 123", "Müller"},
      {"kiverp:anruf?nummer=1", true, TERPAnrufRichtung::arEingehend, "1", ""},
      {"kiverp://anruf/?nummer=1", true, TERPAnrufRichtung::arEingehend, "1", ""},
      {"KIVERP://ANRUF?nummer=1", true, TERPAnrufRichtung::arEingehend, "1", ""},
      {"kiverp://anrufe?nummer=1", false, TERPAnrufRichtung::arEingehend, "", ""},
      {"kiverp://anruf", false, TERPAnrufRichtung::arEingehend, "", ""},
      {"http://anruf?nummer=1", false, TERPAnrufRichtung::arEingehend, "", ""},
      {"kiverp://anruf?richtung=OUT&nummer=2", true, TERPAnrufRichtung::arAusgehend, "2", ""},
      {"kiverp://anruf?richtung=ausgehend", true, TERPAnrufRichtung::arAusgehend, "", ""},
      {"kiverp://anruf?richtung=Outbound", true, TERPAnrufRichtung::arAusgehend, "", ""},
      {"kiverp://anruf?richtung=eingehend", true, TERPAnrufRichtung::arEingehend, "", ""},
      {"kiverp://anruf?richtung=in", true, TERPAnrufRichtung::arEingehend, "", ""},
      {"kiverp://anruf?nummer={number}&name=%25name%25", true, TERPAnrufRichtung::arEingehend, "", ""},
      {"kiverp://anruf?Number=123&NAME=x", true, TERPAnrufRichtung::arEingehend, "123", "x"},
      {"kiverp://anruf?name=Hans+Meier&nummer=1&nummer=2&ohne&x=y", true, TERPAnrufRichtung::arEingehend, "2", "Hans Meier"},
      {"kiverp://anruf?name=%E2%82%AC%20+", true, TERPAnrufRichtung::arEingehend, "", "€"},
      {"kiverp://anruf?name=%ZZ&nummer=%4", true, TERPAnrufRichtung::arEingehend, "", ""},
  };
  for (const auto &f : faelle) {
    TERPAnruf a;
    // Preset to a non-zero value, so the check for 0 below proves that the parser resets the
    // record instead of leaving old fields in place.
    a.CallId = 5;
    EXPECT_EQ(ERPAnrufLinkLesen(QString::fromUtf8(f.Link), a), f.Ok) << f.Link;
    if (!f.Ok)
      continue;
    EXPECT_EQ(a.CallId, 0u);
    EXPECT_EQ(a.Leitung, QStringLiteral("Link"));
    EXPECT_TRUE(a.Zeitpunkt.isValid());
    EXPECT_EQ(a.Richtung, f.Richtung) << f.Link;
    EXPECT_EQ(a.Nummer, QString::fromUtf8(f.Nummer)) << f.Link;
    EXPECT_EQ(a.Name, QString::fromUtf8(f.Name)) << f.Link;
  }
  // "%ZZ" stays as typed and then counts as an unfilled placeholder.
  EXPECT_TRUE(ERPIstAnrufLink(QStringLiteral("\"KivERP:x\"")));
  // The scheme counts only at the start of the argument, after an optional quote; an option that
  // merely contains it is no link.
  EXPECT_FALSE(ERPIstAnrufLink(QStringLiteral("--server=kiverp:")));
  TERPAnruf lang;
  // The prefix has 20 characters, so this link has 2,120 and exceeds the limit of 2,048.
  EXPECT_FALSE(ERPAnrufLinkLesen(QStringLiteral("kiverp://anruf?name=") + QString(2100, QLatin1Char('x')), lang));
}

TEST(AnrufLink, DateienInReihenfolgeUndGeprueft)
{
  const QString ordner = ERPAnrufOrdner();
  ASSERT_FALSE(ordner.isEmpty());
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link in place of the folder would not pass on
  // the mode of its target. The mask 0777 cuts off the file type bits and leaves the permissions:
  // owner only.
  ASSERT_EQ(::lstat(QFile::encodeName(ordner).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ordner.startsWith(ProgramTempFolder()));
  // Empties the folder of leftovers from earlier runs, since the list further down is compared
  // exactly.
  ERPAnrufLinksAbholen();

  // Equal milliseconds from one thread still give two files, in order.
  const QString a = ERPAnrufDateiSchreiben(ordner, QStringLiteral("\"kiverp://anruf?nummer=1\""));
  const QString b = ERPAnrufDateiSchreiben(ordner, QStringLiteral("kiverp://anruf?nummer=2"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  EXPECT_NE(a, b);
  // The fixed width of the leading 17 digits lets names sort as text in the order of their digits;
  // the pattern also admits a further number before the suffix.
  EXPECT_TRUE(QFileInfo(a).fileName().contains(QRegularExpression(QStringLiteral("^\\d{17}_\\d+(_\\d+)?\\.url$"))));
  QFile f(a);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The writer puts a UTF-8 byte order mark in front and strips the quotes that were passed in.
  EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBFkiverp://anruf?nummer=1"));
  f.close();

  // What others could plant: a link to a file, an oversized file, a folder named *.url.
  QTemporaryDir fremd;
  const QString ziel = fremd.path() + QStringLiteral("/ziel.txt");
  {
    QFile z(ziel);
    ASSERT_TRUE(z.open(QIODevice::WriteOnly));
    z.write("kiverp://anruf?nummer=666");
  }
  // The planted names start with zeros and so sort ahead of the two real files. Were one accepted,
  // its link would show up in the result.
  ASSERT_EQ(::symlink(QFile::encodeName(ziel).constData(), QFile::encodeName(ordner + QStringLiteral("/00000000000000000_1.url")).constData()), 0);
  {
    QFile g(ordner + QStringLiteral("/00000000000000001_1.url"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // 22 + 5,000 bytes make 5,022, above the 4 KiB allowed for a file.
    g.write(QByteArray("kiverp://anruf?nummer=") + QByteArray(5000, '7'));
  }
  {
    QFile g(ordner + QStringLiteral("/00000000000000002_1.url"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray("kiverp://anruf?name=") + QByteArray(3000, 'x')); // under 4 KiB, over 2,048 characters
  }
  ASSERT_TRUE(QDir().mkdir(ordner + QStringLiteral("/00000000000000003_1.url")));

  // The exact comparison shows two things: no planted entry yields a link, and none of them stops
  // the pick-up from reaching the valid files behind it, in the order they were written.
  const QStringList links = ERPAnrufLinksAbholen();
  EXPECT_EQ(links, (QStringList{QStringLiteral("kiverp://anruf?nummer=1"), QStringLiteral("kiverp://anruf?nummer=2")}));
  // Pick-up consumes: a file is deleted once its link is returned, so no call is reported twice.
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_FALSE(QFile::exists(b));
  EXPECT_TRUE(QFile::exists(ziel)) << "the target of a planted link is left alone";
  EXPECT_FALSE(QFileInfo(ordner + QStringLiteral("/00000000000000000_1.url")).isSymLink());
  EXPECT_TRUE(ERPAnrufLinksAbholen().isEmpty());
  // Pick-up need not remove a directory, so the test clears it away itself.
  QDir().rmdir(ordner + QStringLiteral("/00000000000000003_1.url"));
}

TEST(AnrufLink, DateiText)
{
  // The byte order mark goes first, then blanks and line ends on both sides.
  EXPECT_EQ(ERPAnrufDateiText(QByteArray("\xEF\xBB\xBF kiverp:x \r\n")), QStringLiteral("kiverp:x"));
  EXPECT_EQ(ERPAnrufDateiText(QByteArray("kiverp:M\xC3\xBC")), QStringLiteral("kiverp:Mü"));
  const QString utf16 = QStringLiteral("kiverp:ü");
  QByteArray le("\xFF\xFE");
  // The length is given explicitly because UTF-16 text holds zero bytes, at which a plain C string
  // would end. The 8 characters give 16 bytes after the mark. utf16() delivers host byte order,
  // which fits the FF FE mark on a little-endian machine.
  le.append(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
  EXPECT_EQ(ERPAnrufDateiText(le), utf16);
}

TEST(AnrufLink, HauptinstanzSperre)
{
  // Releasing without holding the lock is allowed and gives the test a known start.
  ERPHauptinstanzFreigeben();
  EXPECT_FALSE(ERPHauptinstanzLaeuft());
  // False tells the caller that nobody is there to take the link, but the file has been written by
  // then, as the next check shows.
  EXPECT_FALSE(ERPAnrufLinkWeitergeben(QStringLiteral("kiverp://anruf?nummer=3"))) << "no instance runs";
  EXPECT_EQ(ERPAnrufLinksAbholen(), QStringList{QStringLiteral("kiverp://anruf?nummer=3")}) << "the file stays for the own pick-up";
  ERPHauptinstanzMarkieren();
  EXPECT_TRUE(ERPHauptinstanzLaeuft());
  ERPHauptinstanzMarkieren(); // held already
  EXPECT_TRUE(ERPHauptinstanzLaeuft());
  // Marking does not count: one release is enough after two calls.
  ERPHauptinstanzFreigeben();
  EXPECT_FALSE(ERPHauptinstanzLaeuft());
}

// The program started with a link while this process is the main instance: it leaves the file
// and ends with 0 before any window exists.
TEST(AnrufLinkProzessPeer, ZweiterProzessUebergibtUndEndet)
{
  ERPHauptinstanzMarkieren();
  // Clears older links so that exactly one is expected after the child process ends.
  ERPAnrufLinksAbholen();
  QProcess p;
  p.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("kiverp://anruf?nummer=0711%201234567&name=M%C3%BCller")});
  // The limit is 30 seconds; a program that fails to start also ends up here as false.
  ASSERT_TRUE(p.waitForFinished(30000));
  // The exit code means something only after a normal exit, hence this check comes first.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList links = ERPAnrufLinksAbholen();
  ASSERT_EQ(links.size(), 1);
  TERPAnruf a;
  ASSERT_TRUE(ERPAnrufLinkLesen(links.first(), a));
  EXPECT_EQ(a.Nummer, QStringLiteral("0711 1234567"));
  EXPECT_EQ(a.Name, QStringLiteral("Müller"));
  ERPHauptinstanzFreigeben();
}

TEST(AnrufLink, MimeappsZusammenfuehren)
{
  // Empty input produces the section and the entry from nothing.
  EXPECT_EQ(ERPMimeappsZusammenfuehren(QString()),
            QStringLiteral("[Default Applications]\nx-scheme-handler/kiverp=kiverp-anruf.desktop\n"));
  // An existing entry for the scheme is replaced on its own line; the other sections, their order
  // and the blank line stay untouched.
  const QString alt = QStringLiteral("[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
                                     "x-scheme-handler/kiverp=alt.desktop\ntext/html=b.desktop\n[Removed Associations]\nx=y\n");
  EXPECT_EQ(ERPMimeappsZusammenfuehren(alt),
            QStringLiteral("[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
                           "x-scheme-handler/kiverp=kiverp-anruf.desktop\ntext/html=b.desktop\n[Removed Associations]\nx=y\n"));
  // With the section present but no entry for the scheme, the new line goes directly below the
  // heading.
  const QString ohne = QStringLiteral("[Default Applications]\ntext/html=b.desktop\n");
  EXPECT_EQ(ERPMimeappsZusammenfuehren(ohne),
            QStringLiteral("[Default Applications]\nx-scheme-handler/kiverp=kiverp-anruf.desktop\ntext/html=b.desktop\n"));
  // A blank in the path forces quotes around it, while %u stays outside them as the field code for
  // the link.
  EXPECT_EQ(ERPAnrufExecZeile(QStringLiteral("/opt/kiv ERP/kivERPClient")), QStringLiteral("\"/opt/kiv ERP/kivERPClient\" %u"));
  // Two layers of escaping apply: quoting puts a backslash before $ and ", and the desktop file's
  // string rules double that backslash. So $ is written as two backslashes and $. A percent sign
  // is doubled to keep it from being read as a field code.
  EXPECT_EQ(ERPAnrufExecZeile(QStringLiteral("/a$b\"c%d")), QStringLiteral("\"/a\\\\$b\\\\\"c%%d\" %u"));
  EXPECT_EQ(ERPAnrufExecZeile(QStringLiteral("/opt/kiverp/kivERPClient")), QStringLiteral("/opt/kiverp/kivERPClient %u"));
  // Doubling the percent sign does not depend on quoting; this path needs no quotes.
  EXPECT_EQ(ERPAnrufExecZeile(QStringLiteral("/opt/100%/kiv")), QStringLiteral("/opt/100%%/kiv %u"));
}

// The written entry passes desktop-file-validate, and xdg-mime names it as the scheme's handler.
TEST(AnrufLinkSchemaPeer, DesktopEintragUndStandard)
{
  ERPAnrufSchemaRegistrieren();
  const QString datei = ERPAnrufDesktopDatei();
  ASSERT_TRUE(QFile::exists(datei));
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/kiverp;\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + ERPAnrufExecZeile(ProgramFileName()) + QLatin1Char('\n')));
  const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  // A missing tool fails the test instead of skipping it, so the machine running it needs both
  // utilities installed.
  ASSERT_FALSE(validate.isEmpty()) << "desktop-file-utils missing";
  QProcess v;
  v.start(validate, {datei});
  ASSERT_TRUE(v.waitForFinished(30000));
  EXPECT_EQ(v.exitCode(), 0) << v.readAllStandardOutput().toStdString() << v.readAllStandardError().toStdString();
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  ASSERT_FALSE(xdgMime.isEmpty()) << "xdg-utils missing";
  QProcess m;
  m.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/kiverp")});
  ASSERT_TRUE(m.waitForFinished(30000));
  // xdg-mime prints the name with a line end, which trimmed() removes.
  EXPECT_EQ(QString::fromUtf8(m.readAllStandardOutput()).trimmed(), QStringLiteral("kiverp-anruf.desktop"));
  // A second registration keeps one entry and the other lines.
  ERPAnrufSchemaRegistrieren();
  QFile mime(RoamingDataFolder() + QStringLiteral("/mimeapps.list"));
  ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
  // A count of 1 after two registrations shows that the second run replaced the entry and did not
  // append another.
  EXPECT_EQ(QString::fromUtf8(mime.readAll()).count(QStringLiteral("x-scheme-handler/kiverp=")), 1);
}
