// The user-interface language: the start-up choice, translation of texts, format texts, already
// formatted texts and widget trees. In this process the shipped language library sits beside
// the test program; catalogues with faults are served by a fixture library through the probe.
#include "controls/kivERP.Basis.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPRessourcen.h"
#include "core/uERPSprache.h"
#include "lang/ProbeHelfer.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Keeps the tests independent of each other. The chosen language and the stored code outlive a
// single test, so both are reset before and after every test that uses this fixture. Without that,
// a language chosen by one test would still be current in the next.
class Sprache : public ::testing::Test {
protected:
  void SetUp() override {
    FinalizeERPSprache();
    ERPSpracheSpeichern("");
  }
  void TearDown() override {
    FinalizeERPSprache();
    ERPSpracheSpeichern("");
  }
  // Makes a fresh choice from the given arguments. The reset has to come first because the
  // initialisation takes effect only once; without it a second call would be ignored and the
  // previous language would stay. A stored language survives the reset, so a test that needs one
  // saves it before calling this.
  static void Waehle(const QStringList &AArgs) {
    FinalizeERPSprache();
    ERPSpracheInitialisieren(AArgs);
  }
};

// Shows the precedence at start-up: a language argument beats everything else, a script test
// without one gives German whatever is stored, and then the stored code counts. A language without
// a catalogue gives English, whether it comes from the argument or from the stored value.
TEST_F(Sprache, StartUpChoice) {
  struct Fall {
    QStringList Args;
    QString Gespeichert;
    QString Erwartet;
  };
  // Option names and codes ignore case, and the last language argument wins: fr followed by en
  // gives en. The position of the script-test option relative to the language argument makes no
  // difference, and other arguments such as the kiverp address are passed over.
  const Fall faelle[] = {
      {{"--sprache=FR"}, "", "fr"},
      {{"--SPRACHE=es"}, "", "es"},
      {{"--sprache=fr", "--sprache=en"}, "", "en"},
      {{"--skript-test=/tmp/bericht.txt"}, "fr", "de"},
      {{"--Skript-Test"}, "fr", "de"},
      {{"--sprache=es", "--skript-test"}, "", "es"},
      {{"--skript-test", "--sprache=es"}, "", "es"},
      {{"--sprache=it"}, "", "en"},
      {{"kiverp://offen/123", "--sprache=fr"}, "es", "fr"},
      {{}, "FR", "fr"},
      {{}, "es", "es"},
      {{}, "it", "en"},
      {{"--sprache=de"}, "fr", "de"},
  };
  for (const auto &f : faelle) {
    // Has to be saved before the choice, which reads it only at that moment.
    ERPSpracheSpeichern(f.Gespeichert);
    Waehle(f.Args);
    EXPECT_EQ(ERPAktuelleSprache(), f.Erwartet) << f.Args.join(' ').toStdString() << " / stored " << f.Gespeichert.toStdString();
  }
}

// Numbers and dates follow the chosen language; leaving the choice puts the German default back.
TEST_F(Sprache, FormatSettingsFollowTheLanguage) {
  struct Fall {
    const char *Code;
    QChar Dezimal, Tausend;
    const char *Datum;
  };
  // The day is 14, which cannot be a month, so a swapped order of day and month shows up at once.
  // French groups thousands with a no-break space (0x00A0), not an ordinary one.
  const Fall faelle[] = {{"de", u',', u'.', "14.12.2026"},
                         {"en", u'.', u',', "12/14/2026"},
                         {"es", u',', u'.', "14/12/2026"},
                         {"fr", u',', QChar(0x00A0), "14/12/2026"}};
  for (const Fall &f : faelle) {
    Waehle({QStringLiteral("--sprache=") + QLatin1String(f.Code)});
    // Stops the test here if the language was not taken, because the separators below would then
    // be compared with those of another language.
    ASSERT_EQ(ERPAktuelleSprache(), QLatin1String(f.Code));
    EXPECT_EQ(FormatSettings().DecimalSeparator, f.Dezimal) << f.Code;
    EXPECT_EQ(FormatSettings().ThousandSeparator, f.Tausend) << f.Code;
    EXPECT_EQ(FormatDateTime(FormatSettings().ShortDateFormat, EncodeDate(2026, 12, 14)), QLatin1String(f.Datum)) << f.Code;
  }
  FinalizeERPSprache();
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
}

TEST_F(Sprache, WithoutArgumentsOrStoredValueTheLocaleDecides) {
  Waehle({});
  // The expected value is worked out from the machine's own locale, so the test holds on any
  // system: a French system expects fr, an Italian one expects en, because the shipped library has
  // no Italian catalogue.
  const QString system = ERPSystemSprache();
  const bool vorhanden = QStringList({"de", "en", "es", "fr"}).contains(system);
  EXPECT_EQ(ERPAktuelleSprache(), vorhanden ? system : "en");
}

// The mapping uses only the language part of the name, in lower case, and turns "no" into "nb". It
// does not ask whether a catalogue exists: pt_BR gives pt although no Portuguese is shipped. Names
// without a usable language, such as "C" or an empty one, give en.
TEST_F(Sprache, LocaleNames) {
  const std::pair<const char *, const char *> faelle[] = {
      {"de_DE", "de"}, {"fr-CA", "fr"}, {"EN_us", "en"}, {"no_NO", "nb"}, {"nb_NO", "nb"}, {"C", "en"},
      {"", "en"},      {"po", "en"},    {"pt_BR", "pt"}, {"it_IT", "it"}};
  for (const auto &[name, code] : faelle)
    EXPECT_EQ(ERPSpracheAusLocaleName(name), code) << name;
  // The code itself depends on the machine, so only its length can be checked.
  EXPECT_EQ(ERPSystemSprache().size(), 2);
}

TEST_F(Sprache, OncePerProcessAndStateBeforeTheChoice) {
  EXPECT_FALSE(ERPSpracheGewaehlt());
  EXPECT_EQ(ERPAktuelleSprache(), "de");
  // Before the choice the hook of the control layer is empty, and ERPUebersetze then hands back
  // the German text it was given. The initialisation below installs the hook.
  EXPECT_FALSE(ERPUebersetzer);
  EXPECT_EQ(ERPUebersetze("Abbrechen"), "Abbrechen");
  ERPSpracheInitialisieren({"--sprache=en"});
  EXPECT_TRUE(ERPSpracheGewaehlt());
  ASSERT_TRUE(ERPUebersetzer);
  EXPECT_EQ(ERPUebersetze("Abbrechen"), "Cancel") << "the control layer translates through the hook";
  // Called directly and not through Waehle, which would reset the first choice and so hide that
  // the second call is ignored.
  ERPSpracheInitialisieren({"--sprache=fr"});
  EXPECT_EQ(ERPAktuelleSprache(), "en") << "a second call does nothing";
  EXPECT_EQ(ERPText("Abbrechen"), "Cancel");
}

TEST_F(Sprache, StoredLanguageGoesToLokalJson) {
  ERPSpracheSpeichern("es");
  EXPECT_EQ(ERPGespeicherteSprache(), "es");
  EXPECT_EQ(ERPLokalWert("ui.sprache"), "es");
  // No argument is given, so the Spanish text below can only come from the stored code.
  Waehle({});
  EXPECT_EQ(ERPText("Später"), QString::fromUtf8("Más tarde"));
}

// These queries run without a chosen language: they read the catalogues of the library directly
// and leave the current language alone. The expected order follows the languages' own names, not
// their codes or English names.
TEST_F(Sprache, LanguageListAndCatalogueQueries) {
  const QList<TERPSprachInfo> sprachen = ERPSprachen();
  ASSERT_EQ(sprachen.size(), 4);
  EXPECT_EQ(sprachen[0], (TERPSprachInfo{"de", "German", "Deutsch"}));
  EXPECT_EQ(sprachen[1], (TERPSprachInfo{"en", "English", "English"}));
  EXPECT_EQ(sprachen[2], (TERPSprachInfo{"es", "Spanish", QString::fromUtf8("Español")}));
  EXPECT_EQ(sprachen[3], (TERPSprachInfo{"fr", "French", QString::fromUtf8("Français")}));

  // Unlike ERPText, which falls back to the German text, this query answers with an empty string
  // when the text or the language is missing, so a caller can tell that there is no translation.
  EXPECT_EQ(ERPUebersetzungIn("en", "Speichern"), "Save");
  EXPECT_EQ(ERPUebersetzungIn("fr", "Abbrechen"), "Annuler");
  EXPECT_EQ(ERPUebersetzungIn("es", "Abbrechen"), "Cancelar");
  EXPECT_EQ(ERPUebersetzungIn("es", "Gibt es nicht"), "");
  EXPECT_EQ(ERPUebersetzungIn("it", "Abbrechen"), "");
  // A missing language counts as -1, which keeps it apart from a catalogue without texts. The code
  // is matched without regard to case.
  const int n = ERPSpracheTextanzahl("de");
  EXPECT_GT(n, 8);
  EXPECT_EQ(ERPSpracheTextanzahl("EN"), n);
  EXPECT_EQ(ERPSpracheTextanzahl("it"), -1);

  // The outputs start with other values so that the checks prove they are overwritten on success
  // and emptied on failure. The table is optional: the second call passes nullptr.
  TERPSprachInfo info{"x", "y", "z"};
  QString fallback = "x";
  QHash<QString, QString> tabelle;
  ASSERT_TRUE(ERPSpracheLaden("Fr", info, fallback, &tabelle));
  EXPECT_EQ(info, (TERPSprachInfo{"fr", "French", QString::fromUtf8("Français")}));
  EXPECT_EQ(fallback, "en");
  EXPECT_EQ(tabelle.value("Abbrechen"), "Annuler");
  EXPECT_FALSE(ERPSpracheLaden("it", info, fallback, nullptr));
  EXPECT_EQ(info, TERPSprachInfo());
  EXPECT_EQ(fallback, "");
}

// The German text is itself the key, so a text without an entry comes back unchanged. ERPTextFmt
// translates the format first and fills in the arguments afterwards; it must therefore be given
// the format text, not the finished one.
TEST_F(Sprache, TextAndFormatText) {
  Waehle({"--sprache=fr"});
  EXPECT_EQ(ERPText(""), "");
  EXPECT_EQ(ERPText("Abbrechen"), "Annuler");
  EXPECT_EQ(ERPText("abbrechen"), "abbrechen") << "keys are case-sensitive";
  EXPECT_EQ(ERPText("Nicht im Katalog"), "Nicht im Katalog");
  EXPECT_EQ(ERPTextFmt("%d E-Mails geladen", {12}), QString::fromUtf8("12 e-mails chargés"));
  EXPECT_EQ(ERPTextFmt("%d gesendet, %d gesperrt, %d Fehler.", {3, 1, 0}), QString::fromUtf8("3 envoyés, 1 bloqués, 0 erreurs."));
  EXPECT_THROW(ERPTextFmt("%d E-Mails geladen", {"zwölf"}), Exception) << "a mismatch of format and arguments raises";

  Waehle({"--sprache=de"});
  EXPECT_EQ(ERPText("Abbrechen"), "Abbrechen");
  EXPECT_EQ(ERPTextFmt("%d E-Mails geladen", {2}), "2 E-Mails geladen");
}

// Works backwards from a finished German text: it finds the format text that fits, takes the
// values out and puts them into the translated format. "12 E-Mails geladen" fits "%d E-Mails
// geladen", the value is 12, and the result is "12 emails loaded".
TEST_F(Sprache, FormattedTexts) {
  Waehle({"--sprache=en"});
  EXPECT_EQ(ERPTextFormatiert("12 E-Mails geladen"), "12 emails loaded");
  EXPECT_EQ(ERPTextFormatiert("3 gesendet, 1 gesperrt, 0 Fehler."), "3 sent, 1 blocked, 0 errors.");
  EXPECT_EQ(ERPTextFormatiert("Zwischensumme"), "Subtotal") << "a key is looked up directly";
  EXPECT_EQ(ERPTextFormatiert("Passt zu keiner Vorlage"), "Passt zu keiner Vorlage");
  EXPECT_EQ(ERPTextFormatiert("   "), "   ");
  EXPECT_EQ(ERPTextFormatiert(""), "");
  // A placeholder accepts any text here, even for %d: the captured value is "zwei\nZeilen", which
  // is neither a number nor a single line.
  EXPECT_EQ(ERPTextFormatiert("zwei\nZeilen E-Mails geladen"), "zwei\nZeilen emails loaded") << "values may span lines";
  EXPECT_EQ(ERPTextFormatiert("12 E-Mails geladen und mehr"), "12 E-Mails geladen und mehr") << "the whole text must match";
  EXPECT_EQ(ERPTextFormatiert("%d gesendet, 1 gesperrt, 0 Fehler."), "%d sent, 1 blocked, 0 errors.")
      << "a captured value is filled in once and never searched again";

  Waehle({"--sprache=de"});
  EXPECT_EQ(ERPTextFormatiert("12 E-Mails geladen"), "12 E-Mails geladen");
}

TEST_F(Sprache, FormTranslation) {
  QDialog dialog;
  dialog.setWindowTitle("Speichern");
  auto *lay = new QVBoxLayout(&dialog);
  auto *label = new QLabel("Zwischensumme");
  auto *button = new QPushButton("Abbrechen");
  button->setToolTip("Speichern");
  auto *gruppe = new QGroupBox("Sprache");
  // Sits inside the group box and not directly in the dialog, so it is translated only if the walk
  // goes down through nested widgets.
  auto *check = new QCheckBox("Später", gruppe);
  auto *edit = new QLineEdit;
  edit->setText("Abbrechen");
  edit->setPlaceholderText("Speichern");
  auto *memo = new QTextEdit;
  memo->setPlaceholderText("Sprache");
  auto *combo = new QComboBox;
  combo->addItems({"Später", "Neu starten", "Unbekannt"});
  // A selection other than the first item, to show that replacing the item texts leaves the
  // current index alone.
  combo->setCurrentIndex(1);
  auto *editierbar = new QComboBox;
  editierbar->setEditable(true);
  editierbar->addItems({"Später"});
  auto *tabs = new QTabWidget;
  tabs->addTab(new QLabel("Speichern"), "Sprache");
  // An action is not a widget and is in no layout; it belongs to the form only through its parent.
  auto *action = new QAction("Abbrechen", &dialog);
  // Adding a widget to the layout makes the dialog its parent. That puts it in the tree that is
  // translated and lets the dialog delete it at the end. The casts give the list one common
  // element type, which the loop needs.
  for (QWidget *w : {(QWidget *)label, (QWidget *)button, (QWidget *)gruppe, (QWidget *)edit, (QWidget *)memo,
                     (QWidget *)combo, (QWidget *)editierbar, (QWidget *)tabs})
    lay->addWidget(w);

  ERPFormularUebersetzen(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Speichern") << "German is current: nothing changes";

  Waehle({"--sprache=es"});
  // A null form is accepted and does nothing.
  ERPFormularUebersetzen(nullptr);
  ERPFormularUebersetzen(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Guardar");
  EXPECT_EQ(label->text(), "Subtotal");
  EXPECT_EQ(button->text(), "Cancelar");
  EXPECT_EQ(button->toolTip(), "Guardar");
  EXPECT_EQ(gruppe->title(), "Idioma");
  EXPECT_EQ(check->text(), QString::fromUtf8("Más tarde"));
  EXPECT_EQ(edit->text(), "Abbrechen") << "typed text stays";
  EXPECT_EQ(edit->placeholderText(), "Guardar");
  EXPECT_EQ(memo->placeholderText(), "Idioma");
  EXPECT_EQ(combo->itemText(0), QString::fromUtf8("Más tarde"));
  EXPECT_EQ(combo->itemText(1), "Reiniciar");
  EXPECT_EQ(combo->itemText(2), "Unbekannt");
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(editierbar->itemText(0), QString::fromUtf8("Später")) << "items of an editable combo box are data";
  EXPECT_EQ(tabs->tabText(0), "Idioma");
  EXPECT_EQ(qobject_cast<QLabel *>(tabs->widget(0))->text(), "Guardar");
  EXPECT_EQ(action->text(), "Cancelar");
}

// Catalogues are remembered per code and content: a changed catalogue is read again, the list's
// read without messages does not stand in for a later read with them, and a broken one stays broken.
TEST(SpracheKatalog, ChangedBytesAreReadAgain) {
  // Builds a catalogue whose own name and one message can be varied separately. The entry "Leer"
  // has an empty translation and must not turn up in the table.
  const auto katalog = [](const char *ANative, const char *AJa) {
    return QByteArray(R"({"locale":"qq","name":"Q","nativeName":")") + ANative + R"(","fallback":"en","messages":{"Ja":")" + AJa +
           R"(","Leer":""}})";
  };
  TERPSprachInfo info;
  QString fallback;
  // Reads without a table first. The first round of the loop passes the same bytes with a table
  // and must still receive the messages.
  ASSERT_TRUE(ERPSpracheAusBytes("qq", katalog("Eins", "Ja1"), info, fallback, nullptr));
  EXPECT_EQ(info.Eigenname, "Eins");
  EXPECT_EQ(fallback, "en");
  struct Fall {
    const char *Native, *Ja;
  };
  // The rounds cover the same content again, a changed one, a return to the first, and a change in
  // the message alone while the own name stays "Eins".
  for (const Fall &f : {Fall{"Eins", "Ja1"}, Fall{"Zwei", "Ja2"}, Fall{"Eins", "Ja1"}, Fall{"Eins", "Ja3"}}) {
    // The entry already in the table must survive: messages are added to the caller's table, which
    // is not cleared.
    QHash<QString, QString> tabelle{{"Vorher", "bleibt"}};
    ASSERT_TRUE(ERPSpracheAusBytes("qq", katalog(f.Native, f.Ja), info, fallback, &tabelle)) << f.Ja;
    EXPECT_EQ(info.Eigenname, f.Native);
    EXPECT_EQ(tabelle, (QHash<QString, QString>{{"Vorher", "bleibt"}, {"Ja", f.Ja}})) << f.Ja;
  }
  // The same bytes under another code keep that code's defaults.
  ASSERT_TRUE(ERPSpracheAusBytes("QQ", R"({"messages":{}})", info, fallback, nullptr));
  // The catalogue names no locale, so the code passed in is used, with its capitals kept.
  EXPECT_EQ(info.Kennung, "QQ");
  EXPECT_FALSE(ERPSpracheAusBytes("qq", "{kaputt", info, fallback, nullptr));
  EXPECT_TRUE(info.Eigenname.isEmpty() && fallback.isEmpty());

  // Through the library: the same answers on every read.
  QHash<QString, QString> erst, dann;
  TERPSprachInfo i1, i2;
  QString f1, f2;
  ASSERT_TRUE(ERPSpracheLaden("en", i1, f1, &erst));
  ASSERT_TRUE(ERPSpracheLaden("en", i2, f2, &dann));
  EXPECT_EQ(erst, dann);
  EXPECT_GT(erst.size(), 100);
  EXPECT_EQ(i1.Eigenname, i2.Eigenname);
}

// Catalogues with faults, served by a fixture language library through the real loader.
TEST(SpracheProbe, FaultyCataloguesFallbackAndTemplates) {
  TProbeBaum baum;
  ASSERT_TRUE(baum.Bibliothek(KIV_FIX_SPRACHEN_SO, "app"));
  // The first line of the answer is the language chosen at start; the replies follow in the order
  // of the questions. "Nur englisch" has no text in xx and comes from the fallback catalogue,
  // while "Leer" and "Zahl" end up as the German key. Catalogue mm shows its code in place of both
  // names and has an empty fallback. Codes yy and zz fail to load and are absent from the list.
  const QStringList a = baum.Fragen(
      {"--sprache=xx"},
      {"sprachen", "text\tJa", "text\tNur englisch", "text\tLeer", "text\tZahl", "text\tDoppelt", "laden\tyy", "laden\tzz",
       "laden\tmm", "laden\tfehlt", "formatiert\t7 Dateien", "anzahl\txx"});
  EXPECT_EQ(Zeilen(a), Zeilen({"sprache\txx",
                            "xx:Testish:brasilianisch|de:German:Deutsch|en:English:English|mm:mm:mm",
                            "Si", "English only", "Leer", "Zahl", "zwei", "fail", "fail", "mm|mm|mm||Ja=Jo", "fail",
                            "7 ficheros", "3"}));

  // A malformed catalogue is no language: its code gives English.
  EXPECT_EQ(Zeilen(baum.Fragen({"--sprache=yy"}, {"text\tJa"})), Zeilen({"sprache\ten", "Yes"}));

  // Where several templates could fit, the closer one is used: "Datei a.txt gespeichert" becomes
  // "File a.txt saved" and not "Datei a.txt saved". Values keep their meaning when the translation
  // reorders them: "b nach a kopiert" becomes "copied a to b". A literal percent sign is matched
  // as text.
  const QStringList en = baum.Fragen(
      {"--sprache=en"},
      {"formatiert\t5 Dateien", "formatiert\tRabatt 5 %", "formatiert\tDatei a.txt gespeichert",
       "formatiert\tb.txt gespeichert", "formatiert\tb nach a kopiert", "formatiert\tGleich 5", "formatiert\tWert %s"});
  EXPECT_EQ(Zeilen(en), Zeilen({"sprache\ten", "5 files", "Discount 5 %", "File a.txt saved", "b.txt saved", "copied a to b",
                             "Gleich 5", "Value %s"}));
}

// The restart runs the program file again, without arguments, in the program's folder.
TEST(SpracheProbe, RestartStartsTheProgramAgainInItsFolder) {
  TProbeBaum baum;
  QTemporaryDir protokollOrdner;
  const QString protokoll = protokollOrdner.filePath("starts.txt");
  // Set in the environment so that both the probe and the program it restarts inherit it and log
  // their start to the same file. It is removed again after the run so that later probes do not
  // log there.
  qputenv("KIV_PROBE_PROTOKOLL", protokoll.toUtf8());
  const QStringList a = baum.Fragen({"--sprache=en"}, {"neustart"});
  qunsetenv("KIV_PROBE_PROTOKOLL");
  // The restarted program shares the first one's output and writes its first line in its own time:
  // before, between or after the first program's answers, or after they were read. Its line is the
  // same "sprache\tde" (no arguments), so the answers are compared without their order.
  QStringList ohneNeustart = a;
  EXPECT_EQ(ohneNeustart.removeAll(QStringLiteral("ok")), 1) << Zeilen(a);
  // Two lines are left only if the restarted program's line was read as well. Both are the same,
  // so dropping either one leaves the first program's line.
  if (ohneNeustart.size() == 2)
    ohneNeustart.removeLast();
  EXPECT_EQ(Zeilen(ohneNeustart), Zeilen({"sprache\tde"})) << Zeilen(a);
  QStringList zeilen;
  // The restarted program runs on its own and cannot be waited for, so the log is read again every
  // 50 ms, up to 200 times or about 10 seconds, until it holds two starts.
  for (int i = 0; i < 200 && zeilen.size() < 2; ++i) {
    QThread::msleep(50);
    QFile f(protokoll);
    if (f.open(QIODevice::ReadOnly))
      zeilen = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // Each log line holds the working folder and the arguments: the first start ran in the root of
  // the tree with the language argument, the second in the program's folder with none.
  EXPECT_EQ(Zeilen(zeilen), Zeilen({"start\t" + baum.Pfad("") + "\t--sprache=en", "start\t" + baum.Pfad("app") + "\t"}));
}

} // namespace
