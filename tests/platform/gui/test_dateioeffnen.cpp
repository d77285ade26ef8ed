// The file opener hands the desktop only our own regular files below the program's temporary
// folder, and keeps back every type the desktop would run: judged by name and by content, with
// the system's MIME database as the reader.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/gui/DateiOeffnen.h"
#include "platform/os/Paths.h"

namespace {

// Gives each test an empty folder below ProgramTempFolder() and puts a hook in place of the
// desktop. The hook records each URL in FGeoeffnet and answers with FAntwort, so no real program
// is started.
class DateiOeffnenTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    FOrdner = ProgramTempFolder() + QStringLiteral("/dateioeffnen-test");
    // Leftovers of an aborted run would otherwise mix with the new files.
    QDir(FOrdner).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(FOrdner));
    DateiOeffnenHook = [this](const QUrl &AUrl) {
      FGeoeffnet << AUrl;
      return FAntwort;
    };
  }
  void TearDown() override
  {
    // The hook captures this, so it has to go before the fixture does.
    DateiOeffnenHook = nullptr;
    QDir(FOrdner).removeRecursively();
  }
  // Writes AInhalt to AName in AOrdner, or in FOrdner when no folder is given, and returns the
  // full path. The QFile closes on return, so the bytes are on disk before a caller has them
  // judged.
  QString Schreiben(const QString &AName, const QByteArray &AInhalt, const QString &AOrdner = QString())
  {
    const QString pfad = (AOrdner.isEmpty() ? FOrdner : AOrdner) + QLatin1Char('/') + AName;
    QFile f(pfad);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << pfad.toStdString();
    f.write(AInhalt);
    return pfad;
  }
  // The head of the running test program serves as real ELF content; at most 64 KiB of it are
  // read.
  static QByteArray ElfProgramm()
  {
    QFile f(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.read(64 * 1024);
  }

  QString FOrdner;
  QList<QUrl> FGeoeffnet;
  bool FAntwort = true;
};

TEST_F(DateiOeffnenTest, ZeigbareDateienGehenAnDenDesktop)
{
  const struct {
    const char *Name;
    QByteArray Inhalt;
  } faelle[] = {
      {"Rechnung RE-1.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n"},
      {"nachricht.html", "<!DOCTYPE html><html><body><p>Hallo</p></body></html>"},
      {"notiz.txt", "Nur Text, kein Programm.\n"},
      {"bild.png", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")},
  };
  for (const auto &f : faelle) {
    FGeoeffnet.clear();
    const QString pfad = Schreiben(QString::fromUtf8(f.Name), f.Inhalt);
    // An empty type means that nothing startable was found, which lets the file go on to the hook.
    EXPECT_EQ(DateiStartTyp(pfad), QString()) << f.Name;
    EXPECT_EQ(DateiOeffnen(pfad), TDateiOeffnenErgebnis::Geoeffnet) << f.Name;
    ASSERT_EQ(FGeoeffnet.size(), 1) << f.Name;
    EXPECT_EQ(FGeoeffnet[0], QUrl::fromLocalFile(pfad)) << f.Name;
  }
  // The desktop refusing is no success.
  FAntwort = false;
  EXPECT_EQ(DateiOeffnen(Schreiben(QStringLiteral("b.txt"), "x")), TDateiOeffnenErgebnis::Fehlgeschlagen);
}

TEST_F(DateiOeffnenTest, StartbareTypenNachNameUndInhaltWerdenNurGespeichert)
{
  const QByteArray elf = ElfProgramm();
  // The literal is split because the hex escape would otherwise take the E as another digit.
  ASSERT_TRUE(elf.startsWith("\x7f" "ELF"));
  const struct {
    const char *Name;
    QByteArray Inhalt;
  } faelle[] = {
      // by name
      {"evil.desktop", "harmlos"},
      {"install.sh", "echo hallo\n"},
      {"tool.py", "print(1)\n"},
      {"setup.exe", "MZ\x90\x00\x03\x00\x00\x00"},
      {"app.jar", "PK\x03\x04"},
      {"libx.so", "nichts"},
      // by content under a harmless name
      {"rechnung.txt", "[Desktop Entry]\nType=Application\nExec=sh -c 'id'\n"},
      {"daten", "#!/bin/sh\nid\n"},
      {"foto.jpg", elf},
  };
  for (const auto &f : faelle) {
    const QString pfad = Schreiben(QString::fromUtf8(f.Name), f.Inhalt);
    EXPECT_FALSE(DateiStartTyp(pfad).isEmpty()) << f.Name;
    EXPECT_EQ(DateiOeffnen(pfad), TDateiOeffnenErgebnis::NurGespeichert) << f.Name;
    EXPECT_TRUE(QFile::exists(pfad)) << f.Name << ": the file stays for the user";
  }
  EXPECT_TRUE(FGeoeffnet.isEmpty());
  // The file held back above is still in FOrdner, so its type can be asked for again.
  EXPECT_EQ(DateiStartTyp(FOrdner + QStringLiteral("/evil.desktop")), QStringLiteral("application/x-desktop"));
}

TEST_F(DateiOeffnenTest, NurEigeneDateienImTemporaerenOrdner)
{
  QTemporaryDir draussen;
  ASSERT_TRUE(draussen.isValid());
  // An existing PDF of a type that may be opened, so it is refused for where it lies and not for
  // what it is.
  const QString fremd = Schreiben(QStringLiteral("fremd.pdf"), "%PDF-1.4\n", draussen.path());
  ASSERT_TRUE(QDir().mkpath(FOrdner + QStringLiteral("/unter")));
  // The links must really exist, or their cases would be refused merely as missing files.
  ASSERT_TRUE(QFile::link(fremd, FOrdner + QStringLiteral("/link.pdf")));
  ASSERT_TRUE(QFile::link(draussen.path(), FOrdner + QStringLiteral("/ordnerlink")));

  // The last entry begins with FOrdner as text, but its ".." parts lead to fremd, so comparing the
  // raw prefix would let it pass.
  const QString faelle[] = {
      QString(),
      QStringLiteral("relativ.pdf"),
      fremd,
      FOrdner + QStringLiteral("/fehlt.pdf"),
      FOrdner + QStringLiteral("/unter"),                // a folder
      FOrdner + QStringLiteral("/link.pdf"),             // a link out
      FOrdner + QStringLiteral("/ordnerlink/fremd.pdf"), // out through a linked folder
      FOrdner + QLatin1Char('/') + QDir(FOrdner).relativeFilePath(fremd),  // "../.." out
  };
  for (const QString &pfad : faelle)
    EXPECT_EQ(DateiOeffnen(pfad), TDateiOeffnenErgebnis::Abgelehnt) << pfad.toStdString();
  // Refusal has to come before the hook is reached.
  EXPECT_TRUE(FGeoeffnet.isEmpty());
}

} // namespace
