// Binding of the resource libraries: in this process (the shipped language library sits beside
// the test program) and through the probe program in folder trees of its own, which shows the
// search order, the interface check and the once-per-process load.
#include "core/uERPRessourcen.h"
#include "lang/ProbeHelfer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

namespace {

QByteArray Datei(const QString &APfad) {
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Ressourcen : public ::testing::Test {
protected:
  void TearDown() override { FinalizeERPRessourcen(); }
};

TEST_F(Ressourcen, LanguageSlotBesideTheProgram) {
  EXPECT_EQ(ERPLibDateiname("kivERPLanguages"), "kivERPLanguages.so");
  EXPECT_EQ(ERPProgrammVerzeichnis(), QCoreApplication::applicationDirPath() + '/');
  const QString erwartet = ERPProgrammVerzeichnis() + "kivERPLanguages.so";
  EXPECT_EQ(ERPLibSuchen("kivERPLanguages"), erwartet);
  EXPECT_EQ(ERPLibSuchen("gibtEsNicht"), "");

  ASSERT_TRUE(ERPLibLaden(0));
  EXPECT_EQ(ERPLibDatei(0), erwartet);
  EXPECT_EQ(Zeilen(ERPLibRessourcen(0)), Zeilen({"LANG_DE", "LANG_EN", "LANG_ES", "LANG_FR"}));

  QByteArray bytes = "alt";
  ASSERT_TRUE(ERPLibRessourceLesen(0, "lang_en", bytes));
  EXPECT_EQ(bytes, Datei(QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_EN.json")));
  bytes = "alt";
  EXPECT_FALSE(ERPLibRessourceLesen(0, "LANG_IT", bytes));
  EXPECT_TRUE(bytes.isEmpty()) << "emptied on failure";
}

TEST_F(Ressourcen, MissingAndInvalidSlotsAreSilentlyUnusable) {
  EXPECT_FALSE(ERPLibLaden(1)) << "no kivERPResources.so beside the test program";
  EXPECT_EQ(ERPLibDatei(1), "");
  EXPECT_TRUE(ERPLibRessourcen(1).isEmpty());
  QByteArray bytes = "x";
  EXPECT_FALSE(ERPLibRessourceLesen(1, "LOGO_SVG", bytes));
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(ERPRessourceText("LOGO_SVG"), "");
  for (int slot : {-1, 2, 99}) {
    EXPECT_FALSE(ERPLibLaden(slot));
    EXPECT_EQ(ERPLibDatei(slot), "");
    EXPECT_TRUE(ERPLibRessourcen(slot).isEmpty());
  }
}

// The built client core through the real loader path: program folder, then ../Frameworks; the
// three languages of the shipped library.
TEST(RessourcenProbe, ShippedLibraryInProgramFolderOrFrameworks) {
  for (const QString ort : {"app", "Frameworks"}) {
    TProbeBaum baum;
    ASSERT_TRUE(baum.Bibliothek(KIV_LANGLIB_SO, ort));
    const QString datei = baum.Pfad(ort + "/kivERPLanguages.so");
    struct Fall {
      const char *Code, *Abbrechen, *Speichern;
    };
    for (const Fall f : {Fall{"en", "Cancel", "Save"}, Fall{"es", "Cancelar", "Guardar"}, Fall{"fr", "Annuler", "Enregistrer"},
                         Fall{"de", "Abbrechen", "Speichern"}}) {
      const QStringList a = baum.Fragen({QStringLiteral("--sprache=") + f.Code},
                                        {"datei\t0", "text\tAbbrechen", "hook\tSpeichern", "maps"});
      EXPECT_EQ(Zeilen(a), Zeilen({QStringLiteral("sprache\t") + f.Code, datei, f.Abbrechen, f.Speichern, datei}))
          << ort.toStdString() << " " << f.Code;
    }
  }
}

TEST(RessourcenProbe, ProgramFolderWinsOverFrameworks) {
  TProbeBaum baum;
  ASSERT_TRUE(baum.Bibliothek(KIV_LANGLIB_SO, "app"));
  ASSERT_TRUE(baum.Bibliothek(KIV_LANGLIB_SO, "Frameworks"));
  EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=en"}, {"datei\t0", "text\tAbbrechen"})),
            Zeilen({"sprache\ten", baum.Pfad("app/kivERPLanguages.so"), "Cancel"}));
}

// A library with interface version 2 or without kelib_read is not used and not kept loaded,
// even though it carries real catalogues; the interface stays German.
TEST(RessourcenProbe, InterfaceCheckRejectsAndUnloads) {
  for (const char *fake : {KIV_FAKE_ABI2_SO, KIV_FAKE_OHNE_READ_SO}) {
    for (const QString ort : {"app", "Frameworks"}) {
      TProbeBaum baum;
      ASSERT_TRUE(baum.Bibliothek(fake, ort));
      EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=en"}, {"datei\t0", "text\tAbbrechen", "sprachen", "ressourcen\t0", "maps"})),
                Zeilen({"sprache\tde", "", "Abbrechen", "de:German:Deutsch", "", ""}))
          << fake << " in " << ort.toStdString();
    }
  }
  // The first file found decides: a broken library in the program folder is not passed over
  // for a good one in ../Frameworks.
  TProbeBaum baum;
  ASSERT_TRUE(baum.Bibliothek(KIV_FAKE_ABI2_SO, "app"));
  ASSERT_TRUE(baum.Bibliothek(KIV_LANGLIB_SO, "Frameworks"));
  EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=en"}, {"text\tAbbrechen"})), Zeilen({"sprache\tde", "Abbrechen"}));
}

TEST(RessourcenProbe, FileThatIsNoLibrary) {
  TProbeBaum baum;
  QFile kaputt(baum.Pfad("app/kivERPLanguages.so"));
  ASSERT_TRUE(kaputt.open(QIODevice::WriteOnly));
  kaputt.write("\x7f" "ELF kaputt");
  kaputt.close();
  ASSERT_TRUE(baum.Bibliothek(KIV_LANGLIB_SO, "Frameworks"));
  EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=en"}, {"datei\t0", "text\tAbbrechen", "maps"})), Zeilen({"sprache\tde", "", "Abbrechen", ""}));
}

// A library cut short (an interrupted copy) is unusable like any file that does not load; the
// loader would otherwise map pages past its end and the program would die of a bus error.
TEST(RessourcenProbe, TruncatedLibraryIsUnusable) {
  TProbeBaum baum;
  QFile kurz(baum.Pfad("app/kivERPLanguages.so"));
  ASSERT_TRUE(kurz.open(QIODevice::WriteOnly));
  kurz.write(Datei(KIV_LANGLIB_SO).left(4096));
  kurz.close();
  EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=en"}, {"datei\t0", "text\tAbbrechen"})), Zeilen({"sprache\tde", "", "Abbrechen"}));
}

TEST(RessourcenProbe, NoLibraryAtAll) {
  TProbeBaum baum;
  EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=fr"}, {"datei\t0", "text\tAbbrechen", "formatiert\t3 gesendet, 1 gesperrt, 0 Fehler.",
                                                  "in\tfr\tAbbrechen", "anzahl\tfr", "logo"})),
            Zeilen({"sprache\tde", "", "Abbrechen", "3 gesendet, 1 gesperrt, 0 Fehler.", "", "-1", "eingebaut"}));
}

// Slot 1: logo and styles from a resources library; an empty resource reads as no bytes; a name
// of 300 characters in the index comes truncated to 255.
TEST(RessourcenProbe, ResourcesLibraryInSlotOne) {
  TProbeBaum baum;
  ASSERT_TRUE(baum.Bibliothek(KIV_FIX_RESSOURCEN_SO, "Frameworks", "kivERPResources.so"));
  const QString logo = QString::fromUtf8(Datei(QString::fromUtf8(KIV_LANG_FIXTURES) + QStringLiteral("/logo.svg")));
  const QStringList a = baum.Fragen({}, {"datei\t1", "logo", "restext\tSTYLE_HELL", "lesen\t1\tLEER", "lesen\t1\tleer",
                                         "lesen\t1\tFEHLT", "restext\tFEHLT", "ressourcen\t1", "datei\t0"});
  ASSERT_EQ(a.size(), 10) << Zeilen(a);
  EXPECT_EQ(a[1], baum.Pfad("Frameworks/kivERPResources.so"));
  EXPECT_EQ(a[2], logo);
  EXPECT_EQ(a[3], "/* hell */") << "byte-order mark dropped";
  EXPECT_EQ(a[4], "ok ");
  EXPECT_EQ(a[5], "ok ");
  EXPECT_EQ(a[6], "fail ");
  EXPECT_EQ(a[7], "");
  EXPECT_EQ(a[8], "LOGO_SVG|STYLE_HELL|LEER|" + QString(255, 'N'));
  EXPECT_EQ(a[9], "") << "slot 0 stays empty";
}

} // namespace
