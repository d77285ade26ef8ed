// The installation checks run by the real program in a process of its own, with a fresh profile
// in temporary folders: the resource check with and without a resources library beside the
// program, the connection check against the stand-in server with the right and a wrong pin.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "../e2e/kivServerFixture.h"
#include "shell/uERPSelbsttest.h"

#include "kivProgrammProfil.h"

namespace {

TEST(ERPSelbsttest, TestZeileUndStylePruefung)
{
  TERPTestBericht b;
  b.TestZeile(true, QStringLiteral("A"));
  b.TestZeile(false, QStringLiteral("B"), QStringLiteral("12 Byte"));
  b.TestZeile(true, QStringLiteral("C"), QStringLiteral("x"));
  EXPECT_EQ(b.Zeilen, QStringList({QStringLiteral("OK    A"), QStringLiteral("FEHLER B (12 Byte)"),
                                   QStringLiteral("OK    C (x)")}));
  EXPECT_EQ(b.Fehler, 1);

  EXPECT_TRUE(ERPStyleLadbar("QLabel { color: #112233; }"));
  EXPECT_FALSE(ERPStyleLadbar("QLabel { color: #112233; "));  // Qt's parser refuses it
  EXPECT_FALSE(ERPStyleLadbar("QLabel { color: \xff\xfe; }")); // not UTF-8
  EXPECT_FALSE(ERPStyleLadbar(""));
}

using TProfil = kivTest::TProgrammProfil;

struct TBericht {
  int Exitcode = -1;
  QStringList Zeilen;
  QByteArray Roh;
  QString Ausgabe;
};

TBericht Starten(const QString &AProgramm, const QString &ASchalter, const QProcessEnvironment &AUmgebung,
                 const QString &AOrdner)
{
  const QString pfad = AOrdner + QStringLiteral("/bericht.txt");
  QFile::remove(pfad); // a report left by an earlier run must not stand in for this one
  QProcess kind;
  kind.setProcessEnvironment(AUmgebung);
  kind.setProcessChannelMode(QProcess::MergedChannels);
  kind.start(AProgramm, {ASchalter + QStringLiteral("=\"") + pfad + QLatin1Char('"')});
  TBericht b;
  if (!kind.waitForFinished(120000)) {
    kind.kill();
    kind.waitForFinished();
    return b;
  }
  b.Exitcode = kind.exitStatus() == QProcess::NormalExit ? kind.exitCode() : -2;
  b.Ausgabe = QString::fromLocal8Bit(kind.readAll());
  QFile f(pfad);
  if (f.open(QIODevice::ReadOnly)) {
    b.Roh = f.readAll();
    b.Zeilen = QString::fromUtf8(b.Roh.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  return b;
}

// The line of a check, whatever its detail.
QString Zeile(const TBericht &ABericht, const QString &APruefung)
{
  for (const QString &z : ABericht.Zeilen)
    if (z.mid(z.startsWith(QLatin1String("OK")) ? 6 : 7).startsWith(APruefung))
      return z;
  return QString();
}

TEST(ERPSelbsttest, RessourcenOhneUndMitRessourcenBibliothek)
{
  TProfil profil;
  // The program and its language library are copied, so a resources library can sit beside
  // one of the copies only.
  const QString bin = QFileInfo(QString::fromUtf8(KIV_CLIENT)).absolutePath();
  const QString ohne = profil.Ordner.filePath(QStringLiteral("ohne"));
  const QString mit = profil.Ordner.filePath(QStringLiteral("mit"));
  for (const QString &ziel : {ohne, mit}) {
    QDir().mkpath(ziel);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(KIV_CLIENT), ziel + QStringLiteral("/kivERPClient")));
    ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/kivERPLanguages.so"), ziel + QStringLiteral("/kivERPLanguages.so")));
  }
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(KIV_TEST_RESSOURCEN), mit + QStringLiteral("/kivERPResources.so")));

  const TBericht a = Starten(ohne + QStringLiteral("/kivERPClient"), QStringLiteral("--ressourcen-test"),
                             profil.Umgebung, profil.Ordner.path());
  ASSERT_FALSE(a.Zeilen.isEmpty()) << a.Ausgabe.toStdString();
  EXPECT_TRUE(a.Roh.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(a.Zeilen.value(0), QStringLiteral("kivERP Ressourcen-Selbsttest"));
  EXPECT_EQ(a.Zeilen.value(1), QStringLiteral("Programm: ") + ohne + QStringLiteral("/kivERPClient"));
  EXPECT_EQ(Zeile(a, QStringLiteral("kivERPLanguages gefunden")), QStringLiteral("OK    kivERPLanguages gefunden (kivERPLanguages.so)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("kivERPResources gefunden")), QStringLiteral("FEHLER kivERPResources gefunden"));
  EXPECT_EQ(Zeile(a, QStringLiteral("Sprache fr vorhanden")), QStringLiteral("OK    Sprache fr vorhanden (de en es fr)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("Englisch: Speichern")), QStringLiteral("OK    Englisch: Speichern -> Save (Save)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("Spanisch: Abbrechen")), QStringLiteral("OK    Spanisch: Abbrechen -> Cancelar (Cancelar)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("STYLE_HELL ladbar")), QStringLiteral("FEHLER STYLE_HELL ladbar (0 Byte)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("STYLE_DUNKEL ladbar")), QStringLiteral("FEHLER STYLE_DUNKEL ladbar (0 Byte)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("Logo LOGO_SVG")), QStringLiteral("FEHLER Logo LOGO_SVG (0 Zeichen)"));
  EXPECT_EQ(Zeile(a, QStringLiteral("Logo im Programm")), QStringLiteral("OK    Logo im Programm"));
  EXPECT_EQ(Zeile(a, QStringLiteral("kein Styles-Ordner")), QStringLiteral("OK    kein Styles-Ordner neben dem Programm"));
  for (const char *aufraeumen : {"Aufraeumen: fremde Datei im Benutzerordner entfernt", "Aufraeumen: Masken-Cache geleert",
                                 "Aufraeumen: lokal.json erhalten", "Aufraeumen: Mailbilder in Temp entfernt"})
    EXPECT_TRUE(Zeile(a, QLatin1String(aufraeumen)).startsWith(QLatin1String("OK    "))) << aufraeumen;
  int fehler = 0;
  for (const QString &z : a.Zeilen)
    fehler += z.startsWith(QLatin1String("FEHLER ")) ? 1 : 0;
  EXPECT_EQ(a.Zeilen.last(), QStringLiteral("Ergebnis: NICHT bestanden (%1 Fehler)").arg(fehler));
  EXPECT_EQ(a.Exitcode, 1);

  // Beside the resources library: the style over the limit loads, the one of exactly 20,000
  // bytes is not tried, the logo comes from the library.
  QDir().mkpath(mit + QStringLiteral("/Styles"));
  const TBericht b = Starten(mit + QStringLiteral("/kivERPClient"), QStringLiteral("--ressourcen-test"),
                             profil.Umgebung, profil.Ordner.path());
  EXPECT_EQ(Zeile(b, QStringLiteral("kivERPResources gefunden")), QStringLiteral("OK    kivERPResources gefunden (kivERPResources.so)"));
  EXPECT_EQ(Zeile(b, QStringLiteral("STYLE_HELL ladbar")), QStringLiteral("OK    STYLE_HELL ladbar (20090 Byte)"));
  EXPECT_EQ(Zeile(b, QStringLiteral("STYLE_DUNKEL ladbar")), QStringLiteral("FEHLER STYLE_DUNKEL ladbar (20000 Byte; geladen wird ein Style erst ab mehr als 20000 Byte)"));
  EXPECT_TRUE(Zeile(b, QStringLiteral("Logo LOGO_SVG")).startsWith(QLatin1String("OK    Logo LOGO_SVG (")));
  EXPECT_EQ(Zeile(b, QStringLiteral("kein Styles-Ordner")), QStringLiteral("FEHLER kein Styles-Ordner neben dem Programm"));
  EXPECT_EQ(b.Exitcode, 1);
}

// The program where the build puts it, beside the language and the resources library: the
// libraries, the logo and the clean-up pass; a check may only fail on a size threshold, and then
// its line names the threshold.
TEST(ERPSelbsttest, RessourcenDesFertigenBuilds)
{
  TProfil profil;
  const QString bin = QFileInfo(QString::fromUtf8(KIV_CLIENT)).absolutePath();
  ASSERT_EQ(QFileInfo(QString::fromUtf8(KIV_RESSOURCEN_BIBLIOTHEK)).absolutePath(), bin)
      << "the build puts the resources library beside the program";
  const TBericht r = Starten(QString::fromUtf8(KIV_CLIENT), QStringLiteral("--ressourcen-test"), profil.Umgebung,
                             profil.Ordner.path());
  ASSERT_FALSE(r.Zeilen.isEmpty()) << r.Ausgabe.toStdString();
  EXPECT_EQ(Zeile(r, QStringLiteral("kivERPResources gefunden")), QStringLiteral("OK    kivERPResources gefunden (kivERPResources.so)"));
  EXPECT_EQ(Zeile(r, QStringLiteral("kivERPLanguages gefunden")), QStringLiteral("OK    kivERPLanguages gefunden (kivERPLanguages.so)"));
  QFile logo((QString::fromUtf8(KIV_RESSOURCEN_DATEN) + QStringLiteral("/LOGO_SVG.svg")));
  ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
  EXPECT_EQ(Zeile(r, QStringLiteral("Logo LOGO_SVG")),
            QStringLiteral("OK    Logo LOGO_SVG (%1 Zeichen)").arg(QString::fromUtf8(logo.readAll()).size()));
  EXPECT_EQ(Zeile(r, QStringLiteral("Logo im Programm")), QStringLiteral("OK    Logo im Programm"));

  for (const char *stil : {"STYLE_HELL", "STYLE_DUNKEL"}) {
    const qint64 groesse = QFileInfo((QString::fromUtf8(KIV_RESSOURCEN_DATEN) + QStringLiteral("/")) + QLatin1String(stil) +
                                     QStringLiteral(".qss")).size();
    ASSERT_GT(groesse, 0) << stil;
    const QString erwartet =
        groesse > ERPStyleMindestens
            ? QStringLiteral("OK    %1 ladbar (%2 Byte)").arg(QLatin1String(stil)).arg(groesse)
            : QStringLiteral("FEHLER %1 ladbar (%2 Byte; geladen wird ein Style erst ab mehr als %3 Byte)")
                  .arg(QLatin1String(stil)).arg(groesse).arg(ERPStyleMindestens);
    EXPECT_EQ(Zeile(r, QLatin1String(stil) + QStringLiteral(" ladbar")), erwartet);
  }
  static const QRegularExpression paket(
      QStringLiteral("^(OK    |FEHLER )Sprachpaket (de|en|fr|es) vollstaendig \\((\\d+) Texte(; .*)?\\)$"));
  int pakete = 0, fehler = 0;
  for (const QString &z : r.Zeilen) {
    if (const auto m = paket.match(z); m.hasMatch()) {
      ++pakete;
      const bool voll = m.captured(3).toInt() > ERPSprachpaketMindestens;
      EXPECT_EQ(m.captured(1), voll ? QStringLiteral("OK    ") : QStringLiteral("FEHLER ")) << z.toStdString();
      // A short pack says what is missing instead of looking broken.
      EXPECT_EQ(m.captured(4).contains(QStringLiteral("mehr als %1 Texten").arg(ERPSprachpaketMindestens)), !voll) << z.toStdString();
    }
    if (!z.startsWith(QLatin1String("FEHLER ")))
      continue;
    ++fehler;
    EXPECT_TRUE(z.contains(QLatin1String("; vollstaendig erst mit mehr als ")) ||
                z.contains(QLatin1String("; geladen wird ein Style erst ab mehr als ")))
        << "only a size threshold may fail on a fresh build: " << z.toStdString();
  }
  EXPECT_EQ(pakete, 4);
  EXPECT_EQ(r.Zeilen.last(), fehler == 0 ? QStringLiteral("Ergebnis: bestanden")
                                         : QStringLiteral("Ergebnis: NICHT bestanden (%1 Fehler)").arg(fehler));
  EXPECT_EQ(r.Exitcode, fehler == 0 ? 0 : 1);
}

// A file of that name that is no usable library counts as no library: the styles and the
// library's logo fail, the program's own logo stands in.
TEST(ERPSelbsttest, KaputteRessourcenBibliothek)
{
  TProfil profil;
  QFile echt(QString::fromUtf8(KIV_RESSOURCEN_BIBLIOTHEK));
  ASSERT_TRUE(echt.open(QIODevice::ReadOnly));
  const QByteArray bibliothek = echt.readAll();
  const struct {
    const char *Name;
    QByteArray Inhalt;
  } faelle[] = {{"kein-elf", QByteArray("kivERPResources\n", 16).repeated(64)}, {"abgeschnitten", bibliothek.left(4096)}};
  const QString bin = QFileInfo(QString::fromUtf8(KIV_CLIENT)).absolutePath();
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Name);
    const QString ordner = profil.Ordner.filePath(QLatin1String(f.Name));
    QDir().mkpath(ordner);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(KIV_CLIENT), ordner + QStringLiteral("/kivERPClient")));
    ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/kivERPLanguages.so"), ordner + QStringLiteral("/kivERPLanguages.so")));
    QFile kaputt(ordner + QStringLiteral("/kivERPResources.so"));
    ASSERT_TRUE(kaputt.open(QIODevice::WriteOnly));
    kaputt.write(f.Inhalt);
    kaputt.close();
    const TBericht r = Starten(ordner + QStringLiteral("/kivERPClient"), QStringLiteral("--ressourcen-test"),
                               profil.Umgebung, profil.Ordner.path());
    ASSERT_FALSE(r.Zeilen.isEmpty()) << r.Ausgabe.toStdString();
    EXPECT_EQ(Zeile(r, QStringLiteral("kivERPResources gefunden")), QStringLiteral("FEHLER kivERPResources gefunden"));
    EXPECT_EQ(Zeile(r, QStringLiteral("STYLE_HELL ladbar")), QStringLiteral("FEHLER STYLE_HELL ladbar (0 Byte)"));
    EXPECT_EQ(Zeile(r, QStringLiteral("STYLE_DUNKEL ladbar")), QStringLiteral("FEHLER STYLE_DUNKEL ladbar (0 Byte)"));
    EXPECT_EQ(Zeile(r, QStringLiteral("Logo LOGO_SVG")), QStringLiteral("FEHLER Logo LOGO_SVG (0 Zeichen)"));
    EXPECT_EQ(Zeile(r, QStringLiteral("Logo im Programm")), QStringLiteral("OK    Logo im Programm"));
    EXPECT_EQ(r.Exitcode, 1);
  }
}

TEST(ERPSelbsttest, VerbindungMitRichtigemUndFalschemPin)
{
  kivTest::TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  TProfil profil;
  profil.Umgebung.insert(QStringLiteral("KIVERP_SERVER_URL"), server.Url());
  profil.Umgebung.insert(QStringLiteral("KIVERP_SERVER_PIN"), server.Pin());

  const TBericht gut = Starten(QString::fromUtf8(KIV_CLIENT), QStringLiteral("--verbindung-test"), profil.Umgebung,
                               profil.Ordner.path());
  ASSERT_EQ(gut.Zeilen.size(), 6) << gut.Ausgabe.toStdString() << gut.Zeilen.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(gut.Zeilen[0].startsWith(QLatin1String("kivERP ")));
  EXPECT_TRUE(gut.Zeilen[0].endsWith(QLatin1String(" - Selbsttest Serververbindung")));
  EXPECT_EQ(gut.Zeilen[2], QStringLiteral("Server: ") + server.Url());
  EXPECT_EQ(gut.Zeilen[3], QStringLiteral("OK    TLS-Verbindung mit gepinntem Serverzertifikat"));
  EXPECT_EQ(gut.Zeilen[4], QStringLiteral("OK    Server lehnt unbekannten Benutzer ab"));
  EXPECT_EQ(gut.Zeilen[5], QStringLiteral("Ergebnis: bestanden"));
  EXPECT_EQ(gut.Exitcode, 0);

  profil.Umgebung.insert(QStringLiteral("KIVERP_SERVER_PIN"),
                         QStringLiteral("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
  const TBericht falsch = Starten(QString::fromUtf8(KIV_CLIENT), QStringLiteral("--verbindung-test"), profil.Umgebung,
                                  profil.Ordner.path());
  ASSERT_GE(falsch.Zeilen.size(), 5) << falsch.Zeilen.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(falsch.Zeilen[3].startsWith(QLatin1String("FEHL  Verbindung: "))) << falsch.Zeilen[3].toStdString();
  EXPECT_TRUE(falsch.Zeilen[4].startsWith(QLatin1String("      Zertifikat: "))) << falsch.Zeilen[4].toStdString();
  EXPECT_EQ(falsch.Zeilen.last(), QStringLiteral("Ergebnis: NICHT bestanden"));
  EXPECT_EQ(falsch.Exitcode, 1);
}

} // namespace
