// The generated catalogues: their exact form, their agreement with data/lang, and the faults in
// the translation sources that must stop the build.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace {

using OJson = nlohmann::ordered_json;

// A file that cannot be opened reads as an empty array, the same as an empty file, so callers that
// need to tell a missing catalogue apart check for emptiness first.
QByteArray Lesen(const QString &APfad) {
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parsing throws on empty or broken input, so a missing catalogue ends the calling test with an
// exception. The ordered JSON type keeps the members in file order, which the ordering checks
// depend on.
OJson Katalog(const char *ACode) {
  return OJson::parse(Lesen((QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_%1.json")).arg(ACode)).toStdString());
}

QString Q(const std::string &s) { return QString::fromStdString(s); }

TEST(Catalogues, HeaderMembersInOrderAndCompactForm) {
  struct Kopf {
    const char *Datei, *Locale, *Name, *Eigen, *Fallback;
  };
  const Kopf koepfe[] = {{"DE", "de", "German", "Deutsch", ""},
                         {"EN", "en", "English", "English", ""},
                         {"ES", "es", "Spanish", "Español", "en"},
                         {"FR", "fr", "French", "Français", "en"}};
  for (const auto &k : koepfe) {
    // The raw bytes are kept beside the parsed document because the byte-order mark, the spacing
    // and the escapes are lost once the text is parsed.
    const QByteArray roh = Lesen((QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/LANG_%1.json")).arg(k.Datei));
    ASSERT_FALSE(roh.isEmpty()) << k.Datei;
    EXPECT_FALSE(roh.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    const OJson j = OJson::parse(roh.toStdString());
    // The keys are collected in file order and compared as a list, so a swapped, additional or
    // absent header member fails just like a misspelt one.
    std::vector<std::string> member;
    for (auto it = j.begin(); it != j.end(); ++it)
      member.push_back(it.key());
    EXPECT_EQ(member, (std::vector<std::string>{"schema", "locale", "name", "nativeName", "fallback", "direction", "messages"}));
    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["locale"], k.Locale);
    EXPECT_EQ(j["name"], k.Name);
    EXPECT_EQ(j["nativeName"], k.Eigen);
    EXPECT_EQ(j["fallback"], k.Fallback);
    EXPECT_EQ(j["direction"], "ltr");
    // Compact, plain UTF-8, only quote and backslash escaped: exactly what a compact
    // non-ASCII-escaping writer produces from the parsed document.
    EXPECT_EQ(roh.toStdString(), j.dump(-1, ' ', false)) << k.Datei;
    EXPECT_FALSE(roh.contains("\\u")) << k.Datei;
  }
  // The index holds the resource names without ".json", each closed by a line feed, the last one
  // too. That makes 4 lines of 8 bytes, the 32 bytes that the export tests expect for KELIB_INDEX.
  EXPECT_EQ(Lesen(QString::fromUtf8(KIV_LANG_CATALOGUE_DIR) + QStringLiteral("/KELIB_INDEX")), QByteArray("LANG_DE\nLANG_EN\nLANG_ES\nLANG_FR\n"));
}

TEST(Catalogues, SameTextsEverywhereOrderedGermanIdentityNothingEmpty) {
  const OJson de = Katalog("DE")["messages"];
  ASSERT_GT(de.size(), 0u);
  // Stays null until the first key has been seen, so the first pass has no predecessor to compare
  // with.
  QString vorher;
  for (auto it = de.begin(); it != de.end(); ++it) {
    const QString k = Q(it.key());
    EXPECT_EQ(it.value(), it.key()) << "German maps to itself";
    // Zero is allowed because two different texts may be equal without case, such as "alpha" and
    // "Alpha". The comparison goes by character code and not by locale, which puts umlauts behind
    // "z".
    if (!vorher.isNull()) {
      EXPECT_LE(QString::compare(vorher, k, Qt::CaseInsensitive), 0) << vorher.toStdString() << " | " << k.toStdString();
    }
    vorher = k;
  }
  for (const char *c : {"EN", "ES", "FR"}) {
    const OJson m = Katalog(c)["messages"];
    // This has to stop the test on a mismatch: the loop below advances both iterators but watches
    // only the end of the second, so a shorter German list would be overrun.
    ASSERT_EQ(m.size(), de.size()) << c;
    auto a = de.begin();
    for (auto b = m.begin(); b != m.end(); ++a, ++b) {
      EXPECT_EQ(a.key(), b.key()) << c;
      // Fatal because reading a non-string value as a string on the next line would throw.
      ASSERT_TRUE(b.value().is_string());
      EXPECT_FALSE(b.value().get<std::string>().empty()) << c << " " << b.key();
    }
  }
}

// Every entry of every area file reaches the catalogues unchanged.
TEST(Catalogues, AgreeWithTheAreaFiles) {
  // The lookups below pass a default value, so a text that is absent from a catalogue is reported
  // as a failed comparison with its file and key instead of ending the test with an exception.
  const OJson en = Katalog("EN")["messages"], es = Katalog("ES")["messages"], fr = Katalog("FR")["messages"];
  const QStringList dateien = QDir(KIV_LANG_DATA_DIR).entryList({"*.json"}, QDir::Files);
  // Without this an empty or wrong data folder would skip the loop and compare nothing.
  ASSERT_FALSE(dateien.isEmpty());
  size_t n = 0;
  for (const QString &d : dateien) {
    const OJson area = OJson::parse(Lesen((QString::fromUtf8(KIV_LANG_DATA_DIR) + QStringLiteral("/")) + d).toStdString());
    for (auto it = area.begin(); it != area.end(); ++it, ++n) {
      EXPECT_EQ(en.value(it.key(), ""), it.value()["en"]) << d.toStdString() << ": " << it.key();
      EXPECT_EQ(es.value(it.key(), ""), it.value()["es"]) << d.toStdString() << ": " << it.key();
      EXPECT_EQ(fr.value(it.key(), ""), it.value()["fr"]) << d.toStdString() << ": " << it.key();
    }
  }
  // A text found in two area files is counted twice in n but stands once in the catalogue, so n
  // may be larger. A catalogue with more texts than n would hold some that come from no area file.
  EXPECT_GE(n, en.size());
}

TEST(Catalogues, TellingRows) {
  const OJson en = Katalog("EN")["messages"], es = Katalog("ES")["messages"], fr = Katalog("FR")["messages"];
  // French comes before Spanish here, unlike the EN, ES, FR order used elsewhere; new rows must
  // follow the field order.
  struct Zeile {
    const char *Quelle, *En, *Fr, *Es;
  };
  const Zeile zeilen[] = {
      {"Später", "Later", "Plus tard", "Más tarde"},
      {"Abbrechen", "Cancel", "Annuler", "Cancelar"},
      {"Zwischensumme", "Subtotal", "Sous-total", "Subtotal"},
      {"%d E-Mails geladen", "%d emails loaded", "%d e-mails chargés", "%d correos electrónicos cargados"},
      {"%d gesendet, %d gesperrt, %d Fehler.", "%d sent, %d blocked, %d errors.", "%d envoyés, %d bloqués, %d erreurs.",
       "%d enviados, %d bloqueados, %d errores."},
      {"Speichern", "Save", "Enregistrer", "Guardar"},
  };
  for (const auto &z : zeilen) {
    EXPECT_EQ(en.value(z.Quelle, ""), z.En);
    EXPECT_EQ(fr.value(z.Quelle, ""), z.Fr);
    EXPECT_EQ(es.value(z.Quelle, ""), z.Es);
  }
}

// Faults in the area files stop the generator with a message naming the text.
TEST(Generator, RejectsFaultySources) {
  // Each string in Dateien becomes an area file of its own, and Meldung is a fragment that must
  // occur somewhere in the error output.
  struct Fall {
    const char *Name;
    std::vector<const char *> Dateien;
    int Exit;
    const char *Meldung;
  };
  // Shared by the first two cases: paired with itself it is accepted with exit code 0, while
  // paired with a copy that differs only in the French word it is refused with exit code 1.
  const char *gut = R"({"Ja": {"en": "Yes", "es": "Sí", "fr": "Oui"}})";
  const std::vector<Fall> faelle = {
      {"same text twice with the same translations", {gut, gut}, 0, ""},
      {"same text with different translations",
       {gut, R"({"Ja": {"en": "Yes", "es": "Sí", "fr": "Ouais"}})"}, 1, "\"Ja\" is also in"},
      {"same text twice in one file, different",
       {R"({"Ja": {"en": "Yes", "es": "Sí", "fr": "Oui"}, "Ja": {"en": "Yeah", "es": "Sí", "fr": "Oui"}})"}, 1,
       "with different translations"},
      {"a language missing", {R"({"Nein": {"en": "No", "fr": "Non"}})"}, 1, "\"Nein\" lacks the language \"es\""},
      {"an empty translation", {R"({"Nein": {"en": "No", "es": "", "fr": "Non"}})"}, 1, "\"Nein\" has an empty \"es\""},
      {"a translation that is no text", {R"({"Nein": {"en": "No", "es": 1, "fr": "Non"}})"}, 1, "must be a text"},
      {"an entry that is no object", {R"({"Nein": "No"})"}, 1, "expected an object"},
      {"an unknown language", {R"({"Nein": {"en": "No", "es": "No", "fr": "Non", "it": "No"}})"}, 1, "unknown language \"it\""},
      {"broken JSON", {R"({"Nein": {"en": "No",)"}, 1, "not valid JSON"},
      {"an empty source text", {R"({"": {"en": "x", "es": "x", "fr": "x"}})"}, 1, "empty source text"},
  };
  for (const auto &f : faelle) {
    // A new folder for each case, so a catalogue found in it afterwards can only come from this
    // run.
    QTemporaryDir dir;
    // The generator takes the mode, the output folder and then the area files, which are appended
    // below in the order of the case.
    QStringList args{"catalogues", dir.path()};
    for (size_t i = 0; i < f.Dateien.size(); ++i) {
      const QString pfad = dir.filePath(QStringLiteral("area%1.json").arg(i));
      // The file object ends with each pass of the loop, which flushes and closes it before the
      // generator starts.
      QFile d(pfad);
      ASSERT_TRUE(d.open(QIODevice::WriteOnly));
      d.write(f.Dateien[i]);
      args << pfad;
    }
    QProcess p;
    p.start(KIV_LANGGEN, args);
    ASSERT_TRUE(p.waitForFinished(30000)) << f.Name;
    // Reading drains the channel, so the text is kept once for the checks and their failure
    // messages.
    const QString fehler = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), f.Exit) << f.Name << ": " << fehler.toStdString();
    EXPECT_TRUE(fehler.contains(QString::fromUtf8(f.Meldung))) << f.Name << ": " << fehler.toStdString();
    // A refused source must leave no French catalogue behind, and an accepted one must produce it.
    EXPECT_EQ(QFile::exists(dir.filePath("LANG_FR.json")), f.Exit == 0) << f.Name;
  }
}

// Texts that differ only in case, umlauts and quotes: order, escapes and the German identity.
TEST(Generator, OrdersWithoutCaseAndEscapesOnlyQuoteAndBackslash) {
  QTemporaryDir dir;
  const QString pfad = dir.filePath("a.json");
  QFile d(pfad);
  ASSERT_TRUE(d.open(QIODevice::WriteOnly));
  d.write(R"({"beta": {"en": "b", "es": "b", "fr": "b"},
              "Äpfel": {"en": "Apples", "es": "Manzanas", "fr": "Pommes"},
              "Alpha \"x\" \\ y": {"en": "A \"x\"", "es": "a", "fr": "a · €"},
              "alpha": {"en": "a2", "es": "a2", "fr": "a2"},
              "Zeta": {"en": "z", "es": "z", "fr": "z"}})");
  // The object lives until the end of the test, so it has to be closed here for the generator to
  // see the whole content.
  d.close();
  QProcess p;
  p.start(KIV_LANGGEN, {"catalogues", dir.path(), pfad});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QByteArray fr = Lesen(dir.filePath("LANG_FR.json"));
  // Ignoring case, "alpha" is the beginning of the longer "Alpha ..." and comes first, and "Äpfel"
  // follows "Zeta" because the code of Ä lies above that of z. Matching the end of the file also
  // shows that messages is the last member and that no line break follows.
  EXPECT_TRUE(fr.endsWith(QByteArray(R"("messages":{"alpha":"a2","Alpha \"x\" \\ y":"a · €","beta":"b","Zeta":"z","Äpfel":"Pommes"}})")))
      << fr.toStdString();
  // Key and value carry the same escapes, since the German text maps to itself.
  const QByteArray de = Lesen(dir.filePath("LANG_DE.json"));
  EXPECT_TRUE(de.contains(R"("Alpha \"x\" \\ y":"Alpha \"x\" \\ y")")) << de.toStdString();
}

} // namespace
