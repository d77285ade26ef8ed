// The workflow definition model: reading and writing its JSON text, the catalogue and the graph
// look-ups; Python's json module re-reads what the model writes.
#include "workflow/model/uERPWorkflowDef.h"

#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/kivTestPrint.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Parses into a new definition, so nothing from an earlier text can remain. A parse failure isn't
// reported here; a caller sees it only in the fields of the result.
TERPWorkflowDefinition WfmLesen(const QString &AText)
{
  TERPWorkflowDefinition d;
  d.AusJson(AText);
  return d;
}

const QString kWfmBeispiel = QStringLiteral(
    R"({"version":1,"beschreibung":"B","variablen":"v=1","ausloeser":{"modul":"artikel","ereignis":"status","feld":"status","wert":"frei","bedingung":"","zeitplan":"","vor_speichern":"nein","belegart":""},)"
    R"("knoten":[{"id":"k2","typ":"freigabe","titel":"Pr\u00FCfung","x":300,"y":120,"eigenschaften":{"titel":"","genehmiger":"anna","frist_tage":"5"}},)"
    R"({"id":"k1","typ":"start","titel":"Start","x":60,"y":120,"eigenschaften":{}},)"
    R"({"id":"k9","typ":"xyz","titel":"Fremd","x":500,"y":0,"eigenschaften":{"zz":"1","aa":"2"}}],)"
    R"("kanten":[{"von":"k1","nach":"k2","ausgang":""},{"von":"k2","nach":"k9","ausgang":"genehmigt"},{"von":"weg","nach":"k1","ausgang":""}]})");

} // namespace

TEST(WorkflowModell, KatalogHatSechzehnTypenUndAchtEreignisse)
{
  const QList<TERPWorkflowKnotenTyp> &t = ERPWorkflowKnotenTypen();
  const QStringList codes = {"start", "bedingung", "feld_setzen", "beleg_uebernehmen", "datensatz_anlegen", "aufgabe",
                             "freigabe", "email", "beleg_senden", "warten", "skript", "webhook", "ki", "notiz",
                             "ablehnen", "ende"};
  // An assertion rather than an expectation: with fewer types the loop below would index past the
  // end of the list.
  ASSERT_EQ(t.size(), 16);
  for (int i = 0; i < codes.size(); ++i)
    EXPECT_EQ(t.at(i).Code, codes.at(i));
  const QStringList e = ERPWorkflowEreignisse();
  ASSERT_EQ(e.size(), 8);
  EXPECT_EQ(e.first(), "angelegt=Datensatz angelegt");
  EXPECT_EQ(e.at(4), "status=Feld erhält Wert (z. B. Status)");
  EXPECT_EQ(e.last(), "zeitplan=Zeitplan");

  TERPWorkflowKnotenTyp f;
  // The look-up ignores case: the catalogue holds the code as "freigabe".
  ASSERT_TRUE(ERPWorkflowKnotenTyp("FREIGABE", f));
  EXPECT_EQ(f.Name, "Freigabe");
  EXPECT_EQ(f.Glyph, "checkmark_circle");
  EXPECT_EQ(f.Farbe, 0xFFC62828u);
  EXPECT_EQ(f.Ausgaenge, "genehmigt|abgelehnt");
  EXPECT_FALSE(f.VorSpeichern);
  // Stops the test before the fixed indexes 5 and 7 are used. Those indexes also pin the order of
  // the properties.
  ASSERT_EQ(f.Eigenschaften.size(), 8);
  EXPECT_EQ(f.Eigenschaften.at(5).Name, "bei_ablauf");
  // An option list is one string: entries are separated by "|", and each entry is a stored code,
  // "=" and its caption.
  EXPECT_EQ(f.Eigenschaften.at(5).Optionen,
            "warten=weiter warten|ablehnen=als abgelehnt werten|genehmigen=als genehmigt werten|eskalieren=an Eskalation geben");
  EXPECT_EQ(f.Eigenschaften.at(7).Hinweis, "ja = der Anleger darf nicht selbst genehmigen");

  TERPWorkflowKnotenTyp b;
  ASSERT_TRUE(ERPWorkflowKnotenTyp("bedingung", b));
  EXPECT_EQ(b.Ausgaenge, "ja|nein");
  EXPECT_TRUE(b.VorSpeichern);
  // The condition's second property offers exactly the shared list of comparisons, so an operator
  // added to one of them must show up in the other.
  EXPECT_EQ(b.Eigenschaften.at(1).Optionen, ERPWorkflowVergleiche());
  EXPECT_TRUE(ERPWorkflowVergleiche().startsWith("gleich=ist gleich|ungleich=ist ungleich|groesser=größer als"));
  // Eleven separators mean twelve comparisons.
  EXPECT_EQ(ERPWorkflowVergleiche().count('|'), 11);

  TERPWorkflowKnotenTyp a;
  ASSERT_TRUE(ERPWorkflowKnotenTyp("aufgabe", a));
  EXPECT_EQ(a.Eigenschaften.at(5).Hinweis, "ja = Ablauf hält bis \"Erledigt\"");
  TERPWorkflowKnotenTyp s;
  ASSERT_TRUE(ERPWorkflowKnotenTyp("start", s));
  EXPECT_TRUE(s.Eigenschaften.isEmpty());
  EXPECT_EQ(s.Farbe, 0xFF2E7D32u);

  // A miss clears the record, whatever it held before.
  EXPECT_FALSE(ERPWorkflowKnotenTyp("xyz", f));
  EXPECT_TRUE(f.Code.isEmpty());
  EXPECT_EQ(f.Farbe, 0u);
  EXPECT_TRUE(f.Eigenschaften.isEmpty());
  EXPECT_TRUE(f.Ausgaenge.isEmpty());
}

TEST(WorkflowModell, LeereUndFremdeTexteGebenLeereDefinitionen)
{
  struct Fall {
    const char *Text;
    const char *Ereignis;
  };
  // Two outcomes are told apart by the event. A text that is a JSON object gives "manuell" when
  // the trigger is missing, is not an object or has a null event. Empty text, broken JSON,
  // trailing characters and a top-level array or string leave the event empty.
  const Fall faelle[] = {{"{}", "manuell"},   {"", ""},          {" \t\r\n", ""},   {"[1,2]", ""},
                         {"\"text\"", ""},    {"{\"a\":", ""},    {"{} x", ""},      {"nul", ""},
                         {"{\"ausloeser\":[]}", "manuell"},    {"{\"ausloeser\":{\"ereignis\":null}}", "manuell"}};
  for (const Fall &f : faelle) {
    // Starts from a filled definition, so a field that AusJson failed to reset would show up
    // below.
    TERPWorkflowDefinition d = WfmLesen(kWfmBeispiel);
    d.AusJson(QString::fromUtf8(f.Text));
    EXPECT_TRUE(d.Knoten.isEmpty()) << f.Text;
    EXPECT_TRUE(d.Kanten.isEmpty()) << f.Text;
    EXPECT_EQ(d.Ausloeser.Ereignis, QString::fromUtf8(f.Ereignis)) << f.Text;
    EXPECT_TRUE(d.Ausloeser.Modul.isEmpty()) << f.Text;
    EXPECT_FALSE(d.Ausloeser.VorSpeichern) << f.Text;
    EXPECT_TRUE(d.Beschreibung.isEmpty()) << f.Text;
  }
  // Nesting deeper than the reader allows is refused before anything is built.
  const QString tief = "{\"knoten\":" + QString(5000, '[') + QString(5000, ']') + "}";
  TERPWorkflowDefinition d = WfmLesen(kWfmBeispiel);
  d.AusJson(tief);
  EXPECT_TRUE(d.Knoten.isEmpty());
  // The empty event proves the refusal: an object that had been read without a trigger would give
  // "manuell". The 5000 brackets are balanced, so the depth is the only thing wrong with the text.
  EXPECT_TRUE(d.Ausloeser.Ereignis.isEmpty());
}

TEST(WorkflowModell, SkalareWerteWerdenAlsTextGelesen)
{
  struct Fall {
    const char *VorSpeichern;
    bool Gesetzt;
  };
  // Only the JSON value true and the string "ja" in any case switch the flag on. The string
  // "true", the number 1 and "ja" with a leading space all count as no, so the text is neither
  // trimmed nor interpreted further.
  const Fall vs[] = {{"true", true}, {"\"JA\"", true}, {"\"ja\"", true}, {"false", false},
                     {"\"true\"", false}, {"1", false}, {"null", false}, {"\" ja\"", false}};
  for (const Fall &f : vs) {
    const TERPWorkflowDefinition d =
        WfmLesen(QStringLiteral(R"({"ausloeser":{"vor_speichern":%1}})").arg(QString::fromUtf8(f.VorSpeichern)));
    EXPECT_EQ(d.Ausloeser.VorSpeichern, f.Gesetzt) << f.VorSpeichern;
  }
  struct Pos {
    // Raw JSON, put into the text as it stands, so the quotes decide between a string and a
    // number: "\"120\"" and "120" are different cases.
    const char *X;
    int32_t Wert;
  };
  // A coordinate must be written as a plain integer, as a number or in a string. 120.0 and 1e2
  // have whole values but give 0, because their written form counts. 4294967296 is 2^32, outside
  // int32_t, and gives 0 as well.
  const Pos xs[] = {{"\"120\"", 120}, {"120", 120}, {"12.5", 0}, {"120.0", 0}, {"-40", -40}, {"\"abc\"", 0},
                    {"null", 0},      {"true", 0},  {"1e2", 0},  {"4294967296", 0}, {"[1]", 0}};
  for (const Pos &p : xs) {
    const TERPWorkflowDefinition d =
        WfmLesen(QStringLiteral(R"({"knoten":[{"id":"a","x":%1}]})").arg(QString::fromUtf8(p.X)));
    ASSERT_EQ(d.Knoten.size(), 1);
    EXPECT_EQ(d.Knoten.at(0).X, p.Wert) << p.X;
    // The text has no "y" at all; a missing coordinate reads as 0.
    EXPECT_EQ(d.Knoten.at(0).Y, 0);
  }
  // Members of the trigger and the description: numbers as written, Booleans as ja/nein.
  const TERPWorkflowDefinition d = WfmLesen(QStringLiteral(
      R"({"beschreibung":2.50,"variablen":{"a":[1,2.0]},"ausloeser":{"modul":"artikel","wert":true,"feld":1e3},"knoten":[1,"x",{"id":"k","eigenschaften":{"z":2.50,"b":true,"n":null,"o":{"p":1},"s":"t"}}],"kanten":[5,{"von":"k"}]})"));
  // The trailing zero survives, so the number is taken over as written and not through a
  // floating-point value, which would give 2.5.
  EXPECT_EQ(d.Beschreibung, "2.50");
  // An object where text is expected becomes its own JSON text, again with 2.0 unchanged.
  EXPECT_EQ(d.Variablen, R"({"a":[1,2.0]})");
  EXPECT_EQ(d.Ausloeser.Wert, "ja");
  EXPECT_EQ(d.Ausloeser.Feld, "1e3");
  // The trigger is present here but has no event, and the default still applies.
  EXPECT_EQ(d.Ausloeser.Ereignis, "manuell");
  // The array has three entries; 1 and "x" are not objects and are skipped without spoiling the
  // node after them.
  ASSERT_EQ(d.Knoten.size(), 1);
  const QList<TERPNameWert> &e = d.Knoten.at(0).Eigenschaften;
  ASSERT_EQ(e.size(), 5);
  const QStringList namen = {"z", "b", "n", "o", "s"};
  // Node properties follow another rule than the trigger: true stays "true" here, while the
  // trigger's "wert" turned it into "ja". A null becomes the text "null", not an empty value.
  const QStringList werte = {"2.50", "true", "null", R"({"p":1})", "t"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(e.at(i).Name, namen.at(i));
    EXPECT_EQ(e.at(i).Wert, werte.at(i));
  }
  // The entry 5 is dropped, but an edge that names only its source is kept, with an empty target.
  ASSERT_EQ(d.Kanten.size(), 1);
  EXPECT_EQ(d.Kanten.at(0).Von, "k");
  EXPECT_TRUE(d.Kanten.at(0).Nach.isEmpty());
}

TEST(WorkflowModell, NachJsonHaeltReihenfolgeUndSchreibtAscii)
{
  const TERPWorkflowDefinition d = WfmLesen(kWfmBeispiel);
  ASSERT_EQ(d.Knoten.size(), 3);
  EXPECT_EQ(d.Knoten.at(0).Titel, QString::fromUtf8("Prüfung"));
  EXPECT_EQ(d.Knoten.at(2).X, 500);
  const QString j = d.NachJson();
  // The written form of the sample equals the sample itself (it is written the way the model
  // writes), except that the title's escape keeps its case.
  EXPECT_EQ(j, kWfmBeispiel);
  EXPECT_TRUE(j.contains(R"("titel":"Pr\u00FCfung")"));
  for (const QChar c : j)
    ASSERT_LT(c.unicode(), 128);
  // Reading it back gives the same model, down to a stored empty value and unknown keys.
  const TERPWorkflowDefinition z = WfmLesen(j);
  EXPECT_EQ(z.NachJson(), j);
  EXPECT_EQ(z.Knoten.at(0).Titel, QString::fromUtf8("Prüfung"));

  // An empty definition still writes the version and all eight trigger members.
  TERPWorkflowDefinition leer;
  EXPECT_EQ(leer.NachJson(),
            R"({"version":1,"beschreibung":"","variablen":"","ausloeser":{"modul":"","ereignis":"","feld":"","wert":"","bedingung":"","zeitplan":"","vor_speichern":"nein","belegart":""},"knoten":[],"kanten":[]})");
  // Control characters and characters beyond the basic plane are escaped; lower-case escapes are read.
  TERPWorkflowDefinition t;
  // The space after \x01 is needed: a hex escape takes in every hex digit that follows it. The
  // four bytes after it are U+1F600, which needs two UTF-16 units: 0x1F600 - 0x10000 = 0xF600,
  // giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
  t.Beschreibung = QString::fromUtf8("a\tb\x01 \xF0\x9F\x98\x80 \"q\" \\");
  t.Ausloeser.VorSpeichern = true;
  const QString tj = t.NachJson();
  EXPECT_TRUE(tj.contains(R"("beschreibung":"a\u0009b\u0001 \uD83D\uDE00 \"q\" \\")")) << tj.toStdString();
  EXPECT_TRUE(tj.contains(R"("vor_speichern":"ja")"));
  EXPECT_EQ(WfmLesen(tj).Beschreibung, t.Beschreibung);
  EXPECT_EQ(WfmLesen(R"({"beschreibung":"\u00fc"})").Beschreibung, QString::fromUtf8("ü"));
}

TEST(WorkflowModell, EigenschaftNaechsterStartknotenKnotenIndex)
{
  const TERPWorkflowDefinition d = WfmLesen(kWfmBeispiel);
  // Ids are compared ignoring case, and the index is the position in the text, where k1 comes
  // after k2.
  EXPECT_EQ(d.KnotenIndex("K1"), 1);
  EXPECT_EQ(d.KnotenIndex("weg"), -1);
  // The start node is found by its type, not by being first in the list.
  EXPECT_EQ(d.Startknoten(), "k1");
  EXPECT_TRUE(WfmLesen("{}").Startknoten().isEmpty());

  struct Fall {
    const char *Knoten, *Name, *Vorgabe, *Erwartet;
  };
  // The order of precedence is: stored value, then a non-empty default argument, then the
  // catalogue's default. The "sofort" row shows the argument beating the catalogue, which has its
  // own default for that property in the case of an empty argument only if it defines one.
  const Fall faelle[] = {
      {"k2", "titel", "", ""},          // stored empty value wins over the catalogue default
      {"k2", "TITEL", "x", ""},         // ... and over the default argument
      {"k2", "frist_tage", "", "5"},    // stored
      {"k2", "vier_augen", "", "nein"}, // catalogue default
      {"k2", "bei_ablauf", "sofort", "sofort"},
      {"k9", "zz", "", "1"},            // unknown type, stored key
      {"k9", "yy", "", ""},             // unknown type, no default
      {"fehlt", "titel", "d", "d"},     // missing node: the default argument
      {"k1", "titel", "", ""},          // start has no properties
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(d.Eigenschaft(f.Knoten, f.Name, f.Vorgabe), QString::fromUtf8(f.Erwartet)) << f.Knoten << " " << f.Name;

  TERPWorkflowDefinition fr = WfmLesen(R"({"knoten":[{"id":"f","typ":"freigabe"}]})");
  // The node stores no properties, so the catalogue's 3 applies; on the next line the argument 7
  // replaces it.
  EXPECT_EQ(fr.Eigenschaft("f", "frist_tage"), "3");
  EXPECT_EQ(fr.Eigenschaft("f", "frist_tage", "7"), "7");

  // Successors: a named edge first, an unnamed edge serves every output, but a named edge never
  // serves the unnamed output.
  const TERPWorkflowDefinition g = WfmLesen(
      R"({"kanten":[{"von":"b","nach":"u","ausgang":""},{"von":"B","nach":"j","ausgang":"JA"},{"von":"c","nach":"n","ausgang":"nein"},{"von":"e","nach":"","ausgang":"ja"},{"von":"e","nach":"x","ausgang":""}]})");
  // The unnamed edge to "u" comes first in the list, yet the named one wins. It also matches
  // although its source and output are written "B" and "JA".
  EXPECT_EQ(g.Naechster("b", "ja"), "j");
  EXPECT_EQ(g.Naechster("b", "nein"), "u");
  EXPECT_EQ(g.Naechster("b", ""), "u");
  // Node c has only an edge for "nein", and no unnamed edge to fall back on, so the result is
  // empty.
  EXPECT_EQ(g.Naechster("c", "ja"), "");
  EXPECT_EQ(g.Naechster("c", ""), "");
  EXPECT_EQ(g.Naechster("e", "ja"), "");  // the named edge is found, and it points nowhere
  EXPECT_EQ(g.Naechster("z", "ja"), "");
}

TEST(WorkflowModell, NeueIdIstKPlusAchtHexZiffern)
{
  const QRegularExpression re("^k[0-9a-f]{8}$");
  TERPWorkflowDefinition d;
  QSet<QString> gesehen;
  for (int i = 0; i < 200; ++i) {
    const QString id = TERPWorkflowDefinition::NeueId(d);
    EXPECT_TRUE(re.match(id).hasMatch()) << id.toStdString();
    EXPECT_LT(d.KnotenIndex(id), 0);
    // Adding the id to the definition makes the next call face a growing set of taken ids.
    d.Knoten.append({id, "notiz", "", 0, 0, {}});
    gesehen.insert(id);
  }
  EXPECT_EQ(gesehen.size(), 200);
  EXPECT_TRUE(re.match(TERPWorkflowDefinition::NeueId()).hasMatch());
}

// The windows show type names, groups, trigger captions and the captions and hints of multi-line
// properties translated: each has its English, Spanish and French entry.
TEST(WorkflowModell, KatalogTexteSindUebersetzt)
{
  QSet<QString> vorhanden;
  const QDir dir(QString::fromUtf8(KIV_WORKFLOW_LANG_DIR));
  for (const QString &f : dir.entryList({"*.json"}, QDir::Files)) {
    QFile datei(dir.filePath(f));
    ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
    const std::optional<TJson> j = JsonTryParse(datei.readAll());
    ASSERT_TRUE(j && j->is_object()) << f.toStdString();
    // A key counts only if its entry has all three languages. The keys are the German texts
    // themselves, so changing a caption in the catalogue also calls for a new key in the language
    // files.
    for (auto it = j->begin(); it != j->end(); ++it)
      if (it->is_object() && it->contains("en") && it->contains("es") && it->contains("fr"))
        vorhanden.insert(Utf8ToQString(it.key()));
  }
  QStringList texte;
  for (const TERPWorkflowKnotenTyp &t : ERPWorkflowKnotenTypen()) {
    texte << t.Name << t.Gruppe;
    for (const TERPWorkflowEigenschaft &e : t.Eigenschaften)
      if (e.Art == "memo" || e.Art == "skript")
        texte << e.Beschriftung << e.Hinweis;
  }
  // Section 1 to the end is everything after the first "=": "angelegt=Datensatz angelegt" gives
  // "Datensatz angelegt".
  for (const QString &e : ERPWorkflowEreignisse())
    texte << e.section('=', 1);
  // Empty texts pass, since a property may have no hint.
  for (const QString &t : texte)
    EXPECT_TRUE(t.isEmpty() || vorhanden.contains(t)) << t.toStdString();
}

// Python's json module reads every text the model writes, finds pure ASCII and the members in the
// order the format names them, and gets the same strings back.
TEST(WorkflowModellPeer, PythonLiestNachJson)
{
  // With a path list given, only /usr/bin is searched, not PATH. A missing interpreter fails the
  // test instead of skipping it.
  const QString py = QStandardPaths::findExecutable("python3", {"/usr/bin"});
  ASSERT_FALSE(py.isEmpty()) << "python3 (Debian package python3) is needed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TERPWorkflowDefinition grenz;
  // Covers two-, three- and four-byte UTF-8 characters, the control characters at both ends of the
  // range that JSON requires to be escaped, and 0x7F, which is ASCII and needs no escape.
  grenz.Beschreibung = QString::fromUtf8("Grüße \xE2\x82\xAC \xF0\x9F\x98\x80 \x01\x1F\x7F");
  grenz.Ausloeser.Modul = "artikel";
  grenz.Knoten.append({"k1", "start", QString::fromUtf8("Prüfung"), -5, 7, {{"z", "1"}, {"a", QString::fromUtf8("ä")}}});
  grenz.Kanten.append({"k1", "k1", "ja"});
  const QStringList texte = {WfmLesen(kWfmBeispiel).NachJson(), TERPWorkflowDefinition().NachJson(), grenz.NachJson()};
  for (int i = 0; i < texte.size(); ++i) {
    // The file object goes out of scope at the end of each pass, which closes it and flushes the
    // text before Python starts. The number in the name keeps the order of the list, because the
    // script sorts the names.
    QFile f(dir.filePath(QString("t%1.json").arg(i)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texte.at(i).toUtf8());
  }
  // The pairs hook turns each object into a list of pairs, so the member order can be compared.
  // The check for ": " looks at the whole text, so the sample strings must not contain that
  // sequence themselves. A failed assert or a decoding error ends the script with a non-zero exit
  // code, which is checked below.
  const QString skript = QStringLiteral(R"(
import json, sys, glob
for p in sorted(glob.glob(sys.argv[1] + '/t*.json')):
    raw = open(p, 'rb').read()
    raw.decode('ascii')
    assert b'\n' not in raw and b': ' not in raw, p
    d = json.loads(raw, object_pairs_hook=lambda kv: kv)
    keys = [k for k, _ in d]
    assert keys == ['version', 'beschreibung', 'variablen', 'ausloeser', 'knoten', 'kanten'], keys
    m = dict(d)
    assert m['version'] == 1
    assert [k for k, _ in m['ausloeser']] == ['modul', 'ereignis', 'feld', 'wert', 'bedingung', 'zeitplan', 'vor_speichern', 'belegart']
    for k in m['knoten']:
        assert [a for a, _ in k] == ['id', 'typ', 'titel', 'x', 'y', 'eigenschaften'], k
        assert all(isinstance(dict(k)[c], int) for c in ('x', 'y'))
    for k in m['kanten']:
        assert [a for a, _ in k] == ['von', 'nach', 'ausgang'], k
    print(json.dumps(json.loads(raw), ensure_ascii=False, separators=(',', ':')))
)");
  QProcess p;
  p.start(py, {"-c", skript, dir.path()});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString aus = QString::fromUtf8(p.readAllStandardOutput());
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList zeilen = aus.split('\n', Qt::SkipEmptyParts);
  // The script prints one line per file, so the line index equals the index in the list of texts.
  ASSERT_EQ(zeilen.size(), 3);
  // Python's own reading gives back the texts and the property order.
  EXPECT_TRUE(zeilen.at(0).contains(QString::fromUtf8("\"titel\":\"Prüfung\"")));
  EXPECT_TRUE(zeilen.at(0).contains(R"("eigenschaften":{"zz":"1","aa":"2"})"));
  EXPECT_TRUE(zeilen.at(2).contains(QString::fromUtf8("\"beschreibung\":\"Grüße \xE2\x82\xAC \xF0\x9F\x98\x80 \\u0001\\u001f\x7F\"")))
      << zeilen.at(2).toStdString();
  EXPECT_TRUE(zeilen.at(2).contains(QString::fromUtf8(R"("eigenschaften":{"z":"1","a":"ä"})")));
}
