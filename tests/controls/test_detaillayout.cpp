/*
 * Checks the stored JSON form of a detail layout and the small text formats inside it. Layouts are
 * written with FelderZuJson or DesignZuJson, read back with their counterparts and compared both
 * as objects and as text, so member order, number format and escaping are part of what is pinned.
 * Hand-written texts cover the reading side: older versions whose keys are turned into object ids,
 * missing or wrongly typed members, and broken input. The last tests cover event bindings and
 * header styles, which are kept as separated lists within a single string.
 */
#include "controls/uERPDetailLayout.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The order matters: AlleArten appends one object for each entry, and the round-trip test uses the
// same index to name the kind that failed. "unbekannt" stands for a kind the program does not
// know, which must survive storage too.
const char *const kAlleArten[] = {"edit",      "memo",         "checkbox",       "lookup",      "combo",
                                  "date",      "telefon",      "gtin",           "ustid",       "bezugsfeld",
                                  "stuecklistenart", "gruppenwahl", "belegausgabe", "sektionsmenu", "kopfzeile",
                                  "dialog",    "sektion",      "label",          "groupbox",    "tabs",
                                  "grid",      "positionen",   "verknuepfungen", "bilder",      "unbekannt"};

// An object with every member away from its default, varied by n so objects differ.
TERPFieldLayout VollesObjekt(const QString &AArt, int n)
{
  TERPFieldLayout f;
  const QString s = QString::number(n);
  // These four kinds use their own name as key. The others need a real object id, because the
  // reader turns any other key into an id, and the object would then no longer equal the one
  // written.
  f.Key = AArt == QLatin1String("sektionsmenu") || AArt == QLatin1String("kopfzeile") ||
                  AArt == QLatin1String("dialog") || AArt == QLatin1String("sektion")
              ? AArt
              : ObjektIdAusSchluessel(AArt + s);
  f.Feld = QStringLiteral("feld_") + s;
  f.Caption = QStringLiteral("Größe \"%1\" \\ Zeile\nTab\t€ 😀").arg(n);
  f.ControlType = AArt;
  f.LookupModul = QStringLiteral("kunden");
  f.Optionen = QStringLiteral("Eins|Zwei|nurtext");
  f.LookupWert = QStringLiteral("id");
  f.LookupAnzeige = QStringLiteral("name");
  f.LookupFilter = QStringLiteral("a|b");
  f.LookupZusatz = QStringLiteral("zusatz");
  f.LookupRechts = true;
  f.LookupAbstand = -3 - n;
  f.LkSchriftname = QStringLiteral("Segoe UI");
  f.LkSchriftgroesse = 9.5f;
  f.LkFett = true;
  f.LkKursiv = true;
  f.LkSchriftfarbe = QStringLiteral("#112233");
  f.LkRahmen = true;
  f.LkRahmenfarbe = QStringLiteral("#445566");
  f.LkHintergrund = QStringLiteral("#778899");
  f.LookupListenBreite = 300 + n;
  f.LkBreite = 2147483647;
  f.GridModul = QStringLiteral("artikel");
  f.GridParentFeld = QStringLiteral("customer_id");
  f.GridSpalten = QStringLiteral("x;y");
  f.Rolle = QStringLiteral("rolle");
  f.Sektion = QStringLiteral("Allgemein");
  f.Sektionen = QStringLiteral("Allgemein|Texte");
  f.Ausrichtung = QStringLiteral("right");
  f.Zahlformat = QStringLiteral("currency");
  f.Dezimalstellen = 2;
  f.Verankerung = QStringLiteral("client");
  f.Recht = QStringLiteral("kunden:bearbeiten");
  f.Pflichtfeld = f.NurLesen = f.OhneLabel = f.Gesperrt = true;
  // No object in the array has this id, since the tabs object's key is derived from its kind plus
  // its number. The round trip thus also relies on the reader leaving unknown parents alone.
  f.Parent = ObjektIdAusSchluessel(QStringLiteral("tabs")) + QStringLiteral("#2");
  // Awkward singles: fractions without an exact binary form, a tiny value and the largest finite
  // one. They must come back exactly. Values such as 1e-7 or 100000 also show that reading does
  // not apply the limits of MassBereinigen, which would turn them into 0.
  f.PadL = 0.1f;
  f.PadT = 1.25f;
  f.PadR = -2;
  f.PadB = 1e-7f;
  f.MarL = 3.4028235e38f;
  f.MarT = 7;
  f.MarR = 1.0f / 3.0f;
  f.MarB = 100000;
  f.Rahmen = true;
  f.RahmenSeiten = QStringLiteral("ltrb");
  f.Rahmenfarbe = QStringLiteral("#000000");
  f.RahmenBreite = 1.5f;
  f.Schriftgroesse = 11;
  f.Schriftname = QStringLiteral("Arial");
  f.Fett = f.Kursiv = f.Unterstrichen = f.Durchgestrichen = true;
  f.Schriftfarbe = QStringLiteral("#FF0000");
  f.Hintergrundfarbe = QStringLiteral("#FFFFFF");
  f.KopfFelder = QStringLiteral("10,Arial,12,1,#000000|,,,,");
  f.TabReihenfolge = n;
  f.TabStopp = false;
  f.LabelBreite = 120.75f;
  f.Glyph = QStringLiteral("save");
  f.Ereignisse = QStringLiteral("OnExit=Pruefen|OnChange=Neu");
  f.X = 170 + n;
  f.Y = -16.5f;
  f.W = 0;
  f.H = 1e-3f;
  return f;
}

TERPFieldLayoutArray AlleArten()
{
  TERPFieldLayoutArray felder;
  int n = 0;
  for (const char *art : kAlleArten)
    felder << VollesObjekt(QString::fromLatin1(art), n++);
  return felder;
}

TJson Parsen(const QString &AText)
{
  return JsonParse(AText);
}

} // namespace

TEST(DetailLayout, EveryKindAndPropertySurvivesARoundTripByteForByte)
{
  TERPDesign design;
  design.Felder = AlleArten();
  design.Skript = QStringLiteral("procedure Pruefen;\r\nbegin\r\n  ShowMessage('Äh');\r\nend;");
  design.Ereignisse = QStringLiteral("BeforeSave=Pruefen|AfterOpen=Start");

  const QString eins = DesignZuJson(design);
  const TERPDesign gelesen = DesignAusJson(eins);
  // Asserted because the loop uses the index for both arrays.
  ASSERT_EQ(gelesen.Felder.size(), design.Felder.size());
  for (int i = 0; i < design.Felder.size(); ++i)
    EXPECT_TRUE(gelesen.Felder[i] == design.Felder[i]) << kAlleArten[i];
  EXPECT_EQ(gelesen.Skript, design.Skript);
  EXPECT_EQ(gelesen.Ereignisse, design.Ereignisse);
  // Writing the layout just read must give the same text, which also catches differences in number
  // format or order that the object comparison cannot see.
  EXPECT_EQ(DesignZuJson(gelesen), eins);

  // Pure ASCII, compact, version first and fields second.
  for (QChar c : eins)
    ASSERT_TRUE(c.unicode() >= 32 && c.unicode() < 128) << int(c.unicode());
  EXPECT_TRUE(eins.startsWith(QStringLiteral("{\"version\":6,\"fields\":[{\"key\":")));
  EXPECT_FALSE(eins.contains(QStringLiteral("\": ")));
  // The hex digits are written in capitals, and a character outside the basic plane, such as the
  // emoji, becomes a surrogate pair.
  EXPECT_TRUE(eins.contains(QStringLiteral("\\u00F6")));
  EXPECT_TRUE(eins.contains(QStringLiteral("\\uD83D\\uDE00")));
  const TJson j = Parsen(eins);
  // This relies on TJson keeping members in the order of the text. A JSON type that sorts its keys
  // would give events, fields, script, version and fail here.
  std::vector<std::string> oben;
  for (auto it = j.begin(); it != j.end(); ++it)
    oben.push_back(it.key());
  EXPECT_EQ(oben, (std::vector<std::string>{"version", "fields", "script", "events"}));
}

TEST(DetailLayout, MembersAreWrittenInTheStoredOrderWithTheirTypes)
{
  TERPFieldLayout leer;
  leer.Key = ObjektIdAusSchluessel(QStringLiteral("x"));
  const TJson j = Parsen(FelderZuJson({leer}));
  const TJson &o = j.at("fields").at(0);
  std::vector<std::string> namen;
  for (auto it = o.begin(); it != o.end(); ++it)
    namen.push_back(it.key());
  // The stored order is fixed, so a new member has to be added here at the very place where the
  // writer puts it.
  const std::vector<std::string> erwartet{
      "key",      "field",     "caption",  "ct",        "lookup",    "lookupdisp", "lookupval", "lookupfilter",
      "lookupzusatz", "lkrechts", "lkabstand", "lkfname", "lkfsize",   "lkbold",     "lkitalic",  "lkfcolor",
      "lkborder", "lkscolor",  "lkbcolor", "lkdropw",   "lkwidth",   "options",    "gridmodul", "gridparent",
      "gridcols", "role",      "sektion",  "sektionen", "align",     "numfmt",     "dec",       "anchor",
      "recht",    "required",  "readonly", "nolabel",   "parent",    "locked",     "padl",      "padt",
      "padr",     "padb",      "marl",     "mart",      "marr",      "marb",       "border",    "sides",
      "scolor",   "bwidth",    "fsize",    "fname",     "fbold",     "fital",      "funder",    "fstrike",
      "fcolor",   "bcolor",    "kopffelder", "tab",     "tabstop",   "lw",         "glyph",     "x",
      "y",        "w",         "h"};
  EXPECT_EQ(namen, erwartet);  // "ev" only when there are bindings
  EXPECT_TRUE(o.at("lkabstand").is_number_integer());
  EXPECT_TRUE(o.at("lkrechts").is_boolean());
  EXPECT_TRUE(o.at("ct").is_string());
  // Singles are written with a decimal point, integers without.
  const QString text = FelderZuJson({leer});
  // The closing brace in the pattern shows that "h" ends the object. Zeros have to be written out:
  // an absent width would be read as 420 and absent decimals as -1, not as the 0 held here.
  EXPECT_TRUE(text.contains(QStringLiteral("\"x\":0.0,\"y\":0.0,\"w\":0.0,\"h\":0.0}")));
  EXPECT_TRUE(text.contains(QStringLiteral("\"dec\":0,")));
  EXPECT_FALSE(text.contains(QStringLiteral("\"script\"")));
  TERPFieldLayout mitEv = leer;
  mitEv.Ereignisse = QStringLiteral("OnExit=A");
  // The bindings go between "glyph" and "x", and the member is left out when they are empty.
  EXPECT_TRUE(FelderZuJson({mitEv}).contains(QStringLiteral("\"glyph\":\"\",\"ev\":\"OnExit=A\",\"x\":0.0")));
  TERPFieldLayout zehntel = leer;
  // As a double this single is about 0.100000001; the text must show the short form that still
  // reads back to the same single.
  zehntel.X = 0.1f;
  EXPECT_TRUE(FelderZuJson({zehntel}).contains(QStringLiteral("\"x\":0.1,")));
}

TEST(DetailLayout, MissingAndWronglyTypedMembersReadAsDefaults)
{
  const QString id = ObjektIdAusSchluessel(QStringLiteral("a"));
  // The first object has nothing but its key, the second has unusable values, and both must end up
  // with the same defaults. 2.5 is no whole number, 1e12 does not fit an int, and 1e300 and -1e39
  // do not fit a single. The shared key also shows that duplicates are not merged.
  const TERPFieldLayoutArray felder = FelderAusJson(
      QStringLiteral("{\"version\":6,\"fields\":[{\"key\":\"%1\"},"
                     "{\"key\":\"%1\",\"ct\":7,\"w\":\"500\",\"h\":null,\"tabstop\":1,\"dec\":2.5,\"lkabstand\":1e12,"
                     "\"x\":1e300,\"y\":-1e39,\"caption\":[\"x\"],\"readonly\":\"true\",\"tab\":3.0,\"lkdropw\":-7}]}")
          .arg(id));
  ASSERT_EQ(felder.size(), 2);
  for (const TERPFieldLayout &f : felder) {
    EXPECT_EQ(f.ControlType, QStringLiteral("edit"));
    EXPECT_FLOAT_EQ(f.W, 420);
    EXPECT_FLOAT_EQ(f.H, 26);
    EXPECT_TRUE(f.TabStopp);
    EXPECT_EQ(f.Dezimalstellen, -1);
    EXPECT_EQ(f.LookupAbstand, 8);
    EXPECT_EQ(f.GridParentFeld, QStringLiteral("article_id"));
    EXPECT_EQ(f.Ausrichtung, QStringLiteral("left"));
    EXPECT_EQ(f.Verankerung, QStringLiteral("none"));
    EXPECT_FLOAT_EQ(f.X, 0);
    EXPECT_FLOAT_EQ(f.Y, 0);
    EXPECT_TRUE(f.Caption.isEmpty());
    EXPECT_FALSE(f.NurLesen);
    EXPECT_EQ(f.Key, id);
  }
  // A whole number written with a decimal point is accepted for an integer, so 3.0 gives 3, unlike
  // the 2.5 above. Negative integers are taken as they are.
  EXPECT_EQ(felder[1].TabReihenfolge, 3);
  EXPECT_EQ(felder[1].LookupListenBreite, -7);
}

TEST(DetailLayout, PadAndMarginAreSharedDefaultsOfTheirFourSides)
{
  // "pad" supplies the sides that are not given, so the left is 10 and the others are 4. The
  // wrongly typed "marb" falls back to the shared margin of 2.5 and not to 0.
  const TERPFieldLayoutArray f = FelderAusJson(QStringLiteral(
      "{\"version\":6,\"fields\":[{\"key\":\"sektion\",\"ct\":\"sektion\",\"pad\":4,\"padl\":10,\"margin\":2.5,\"marb\":\"x\"}]}"));
  ASSERT_EQ(f.size(), 1);
  EXPECT_FLOAT_EQ(f[0].PadL, 10);
  EXPECT_FLOAT_EQ(f[0].PadT, 4);
  EXPECT_FLOAT_EQ(f[0].PadR, 4);
  EXPECT_FLOAT_EQ(f[0].PadB, 4);
  EXPECT_FLOAT_EQ(f[0].MarL, 2.5);
  EXPECT_FLOAT_EQ(f[0].MarB, 2.5);
  // The shared members are understood only when reading; the writer stores the four sides one by
  // one.
  EXPECT_FALSE(FelderZuJson(f).contains(QStringLiteral("\"pad\"")));
}

TEST(DetailLayout, TicketNumberIsReadOnlyBelowVersionFour)
{
  const QString vorlage = QStringLiteral("{\"version\":%1,\"fields\":[{\"key\":\"Ticket_Number\"}]}");
  for (int version : {1, 3, 4, 6}) {
    const TERPFieldLayoutArray f = FelderAusJson(vorlage.arg(version));
    ASSERT_EQ(f.size(), 1);
    // The flag is forced for versions 1 and 3 and left at its default for 4 and 6, so a newer
    // layout can leave the field editable.
    EXPECT_EQ(f[0].NurLesen, version < 4) << version;
    EXPECT_EQ(f[0].Feld, QStringLiteral("Ticket_Number"));
  }
  // Without a version member the layout counts as version 1.
  EXPECT_TRUE(FelderAusJson(QStringLiteral("{\"fields\":[{\"key\":\"ticket_number\"}]}"))[0].NurLesen);
}

TEST(DetailLayout, Version5SampleMigratesToObjectIds)
{
  const QString v5 = QStringLiteral(
      R"({"version":5,"fields":[{"key":"sektionsmenu","ct":"sektionsmenu","sektionen":"Allgemein"},)"
      R"({"key":"tabs_1","ct":"tabs","options":"Eins|Zwei"},{"key":"grp_1_0","ct":"groupbox","parent":"tabs_1#1"},)"
      R"({"key":"subject","ct":"edit","parent":"grp_1_0"},{"key":"label_3","ct":"label","parent":"GRP_1_0"},)"
      R"({"key":"dialog","ct":"dialog","w":800,"h":600},{"key":"","ct":"memo","parent":"unbekannt#3"}]})");
  const TERPFieldLayoutArray f = FelderAusJson(v5);
  ASSERT_EQ(f.size(), 7);
  EXPECT_EQ(f[0].Key, QStringLiteral("sektionsmenu"));
  EXPECT_EQ(f[5].Key, QStringLiteral("dialog"));
  // The id follows from the old key "tabs_1" alone, so it can be pinned here. A change to the
  // derivation would give stored layouts other ids on migration.
  EXPECT_EQ(f[1].Key, QStringLiteral("c28288c7-b3e2-e22d-a344-75aa69a6cc14"));
  // Only the part before "#" is replaced by the new id; the page number behind it stays.
  EXPECT_EQ(f[2].Parent, f[1].Key + QStringLiteral("#1"));
  // The old key of a data field becomes its binding. Tabs, group box and label are not bound to
  // data, so their old names survive only in the derived ids.
  EXPECT_EQ(f[3].Feld, QStringLiteral("subject"));
  EXPECT_EQ(f[3].Parent, f[2].Key);
  // The parent was written "GRP_1_0" while the object's key is "grp_1_0": parents are matched
  // without regard to case.
  EXPECT_EQ(f[4].Parent, f[2].Key);
  EXPECT_TRUE(f[1].Feld.isEmpty() && f[2].Feld.isEmpty() && f[4].Feld.isEmpty());
  // At run time a bound object goes by its field name, an unbound one by its object id.
  EXPECT_EQ(FeldLaufzeitSchluessel(f[3]), QStringLiteral("subject"));
  EXPECT_EQ(FeldLaufzeitSchluessel(f[4]), f[4].Key);
  // An object without a key gets a fresh id and no binding; unknown parents stay.
  EXPECT_TRUE(IstObjektId(f[6].Key));
  EXPECT_TRUE(f[6].Feld.isEmpty());
  EXPECT_EQ(f[6].Parent, QStringLiteral("unbekannt#3"));

  // Reading twice, or reading what was written, gives the same ids.
  const QString geschrieben = FelderZuJson(f);
  EXPECT_TRUE(geschrieben.contains(QStringLiteral("\"version\":6")));
  EXPECT_TRUE(geschrieben.contains(QStringLiteral("\"field\":\"subject\"")));
  const TERPFieldLayoutArray wieder = FelderAusJson(geschrieben);
  // This includes the object that had no key: its fresh id has been written out by now and is read
  // back like any other.
  EXPECT_TRUE(wieder == f);
  // Only an object with a key is compared, because the one without gets a new id on each reading
  // of the old text.
  EXPECT_EQ(FelderAusJson(v5)[2].Key, f[2].Key);
}

TEST(DetailLayout, ObjectIds)
{
  // Spaces around the key and its case do not matter: this is the id of "tabs_1" from the
  // migration sample.
  EXPECT_EQ(ObjektIdAusSchluessel(QStringLiteral("  TABS_1 ")), QStringLiteral("c28288c7-b3e2-e22d-a344-75aa69a6cc14"));
  const QString a = NeueObjektId(), b = NeueObjektId();
  EXPECT_NE(a, b);
  EXPECT_TRUE(IstObjektId(a));
  EXPECT_TRUE(IstObjektId(b));
  EXPECT_TRUE(IstObjektId(QStringLiteral("C28288C7-B3E2-E22D-A344-75AA69A6CC14")));
  // One character short, one too long, a wrong separator, a letter outside the hex range, a form
  // in braces and the empty text. The braced one still has 36 characters, so checking the length
  // alone would let it through.
  for (const char *falsch : {"c28288c7-b3e2-e22d-a344-75aa69a6cc1", "c28288c7-b3e2-e22d-a344-75aa69a6cc14a",
                             "c28288c7+b3e2-e22d-a344-75aa69a6cc14", "g28288c7-b3e2-e22d-a344-75aa69a6cc14",
                             "{28288c7-b3e2-e22d-a344-75aa69a6cc1}", ""})
    EXPECT_FALSE(IstObjektId(QString::fromLatin1(falsch))) << falsch;
  EXPECT_TRUE(IstDatenfeldTyp(QStringLiteral("BelegAusgabe")));
  EXPECT_FALSE(IstDatenfeldTyp(QStringLiteral("label")));
  EXPECT_FALSE(IstDatenfeldTyp(QStringLiteral("kopfzeile")));
}

TEST(DetailLayout, MalformedTextsGiveEmptyLayoutsOrAClearError)
{
  // Broken JSON, a root that is no object, a missing "fields" and text after the end all give an
  // empty layout without an exception.
  for (const char *text : {"", "   ", "nicht json", "{\"version\":6,\"fields\":[", "[1,2]", "\"x\"", "42",
                           "{\"version\":6}", "{\"version\":6,\"fields\":[]} x"})
    EXPECT_TRUE(FelderAusJson(QString::fromLatin1(text)).isEmpty()) << text;
  // An array directly inside "fields" normally raises an error, as the "[[]]" case below shows.
  // Nested 2000 deep, the text is already given up while parsing and ends as an empty layout
  // instead.
  QString tief = QString(2000, QLatin1Char('[')) + QString(2000, QLatin1Char(']'));
  EXPECT_TRUE(FelderAusJson(QStringLiteral("{\"fields\":") + tief + QLatin1Char('}')).isEmpty());

  // Here the JSON itself is valid, but "fields" is no array or one of its entries is no object.
  // That raises EInvalidCast instead of passing as an empty layout.
  for (const char *text : {"{\"fields\":{}}", "{\"fields\":null}", "{\"fields\":\"x\"}",
                           "{\"fields\":[{\"key\":\"a\"},3]}", "{\"fields\":[[]]}"}) {
    try {
      FelderAusJson(QString::fromLatin1(text));
      // Reached only when nothing was thrown; without it a silent success would go unnoticed.
      ADD_FAILURE() << "no error for " << text;
    } catch (const EInvalidCast &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("Layout"))) << e.Message().toStdString();
    }
  }
  // Design readers: missing or wrongly typed script and events are empty.
  const TERPDesign d = DesignAusJson(QStringLiteral("{\"fields\":[],\"script\":5,\"events\":[\"x\"]}"));
  EXPECT_TRUE(d.Felder.isEmpty() && d.Skript.isEmpty() && d.Ereignisse.isEmpty());
  // A byte-order mark in front is accepted.
  EXPECT_EQ(FelderAusJson(QChar(0xFEFF) + QStringLiteral("{\"fields\":[{\"key\":\"dialog\",\"ct\":\"dialog\"}]}")).size(), 1);
}

TEST(DetailLayout, EventBindings)
{
  QString t = QStringLiteral("OnExit=Pruefen| OnChange = Neu |");
  EXPECT_EQ(EreignisWert(t, QStringLiteral("ONEXIT")), QStringLiteral("Pruefen"));
  EXPECT_EQ(EreignisWert(t, QStringLiteral("onchange")), QStringLiteral("Neu"));
  EXPECT_EQ(EreignisWert(t, QStringLiteral("OnClick")), QString());
  // An empty name finds nothing, not even the entry "=X" whose name part is empty.
  EXPECT_EQ(EreignisWert(QStringLiteral("=X|OnClick"), QString()), QString());

  QString a = t;
  // A blank value removes the binding. The remaining entry keeps its inner spaces as stored, while
  // the empty one after the last bar disappears.
  EreignisSetzen(a, QStringLiteral("OnExit"), QStringLiteral("  "));
  EXPECT_EQ(a, QStringLiteral(" OnChange = Neu "));
  QString b = t;
  EreignisSetzen(b, QStringLiteral("onchange"), QStringLiteral(" Anders "));
  // The name is found regardless of case, but the entry is rewritten with the caller's spelling
  // and a trimmed value.
  EXPECT_EQ(b, QStringLiteral("OnExit=Pruefen|onchange=Anders"));
  QString c;
  EreignisSetzen(c, QStringLiteral("OnClick"), QStringLiteral("Klick"));
  EreignisSetzen(c, QStringLiteral("OnEnter"), QStringLiteral("Rein"));
  EXPECT_EQ(c, QStringLiteral("OnClick=Klick|OnEnter=Rein"));
  // Removing a binding that does not exist leaves the text unchanged.
  EreignisSetzen(c, QStringLiteral("OnExit"), QString());
  EXPECT_EQ(c, QStringLiteral("OnClick=Klick|OnEnter=Rein"));
  EXPECT_EQ(ERPMaskenEreignisNamen.size(), 6u);
  EXPECT_STREQ(ERPFeldEreignisNamen[3], "OnClick");
}

TEST(DetailLayout, HeaderFieldStyles)
{
  // Entries are separated by "|", and the parts of each are left position, font name, size, bold
  // and colour. The second entry has unusable numbers and too few parts, to show the defaults: -1
  // for position and bold, 0 for size, empty for the colour.
  const QString text = QStringLiteral(" 12.5 , Arial ,10,1,#FF0000|x,,y,zwei");
  TERPKopfFeldStil s = KopfFeldStilLesen(text, 0);
  EXPECT_FLOAT_EQ(s.Links, 12.5);
  EXPECT_EQ(s.Schriftname, QStringLiteral("Arial"));
  EXPECT_FLOAT_EQ(s.Groesse, 10);
  EXPECT_EQ(s.Fett, 1);
  EXPECT_EQ(s.Farbe, QStringLiteral("#FF0000"));
  s = KopfFeldStilLesen(text, 1);
  EXPECT_FLOAT_EQ(s.Links, -1);
  EXPECT_FLOAT_EQ(s.Groesse, 0);
  EXPECT_EQ(s.Fett, -1);
  EXPECT_TRUE(s.Farbe.isEmpty());
  // An index behind the last entry or below zero reads as the defaults, not as an error.
  EXPECT_FLOAT_EQ(KopfFeldStilLesen(text, 2).Links, -1);
  EXPECT_FLOAT_EQ(KopfFeldStilLesen(text, -1).Links, -1);

  QString t;
  TERPKopfFeldStil leer;
  // Writing entry 1 into an empty text first creates an empty entry 0, hence the leading bar. The
  // default values are written as empty parts.
  KopfFeldStilSchreiben(t, 1, leer);
  EXPECT_EQ(t, QStringLiteral("|,,,,"));
  TERPKopfFeldStil voll;
  voll.Links = 3.456f;
  // Comma and bar separate parts and entries, so both are replaced by spaces in the font name;
  // otherwise the later parts would be read from the wrong place.
  voll.Schriftname = QStringLiteral("A,B|C");
  voll.Groesse = 9;
  voll.Fett = 0;
  voll.Farbe = QStringLiteral("#00FF00");
  KopfFeldStilSchreiben(t, 0, voll);
  // The position is rounded to two decimals, 3.456 to 3.46. Bold 0 is written as "0", because an
  // empty part would read back as -1. Entry 1 is kept.
  EXPECT_EQ(t, QStringLiteral("3.46,A B C,9,0,#00FF00|,,,,"));
  const TERPKopfFeldStil zurueck = KopfFeldStilLesen(t, 0);
  EXPECT_FLOAT_EQ(zurueck.Links, 3.46f);
  EXPECT_EQ(zurueck.Schriftname, QStringLiteral("A B C"));
  EXPECT_EQ(zurueck.Fett, 0);
  // Index 2 is not accepted for writing: the text keeps its two entries and is not extended as it
  // was for index 1.
  KopfFeldStilSchreiben(t, 2, voll);
  EXPECT_EQ(t, QStringLiteral("3.46,A B C,9,0,#00FF00|,,,,"));
}
