#include <gtest/gtest.h>

#include <QHash>

#include "mask/uERPSektionsRegeln.h"

namespace {

TERPFieldLayout Objekt(const QString &AKey, const QString &AFeld, const QString &ATyp = QStringLiteral("edit"))
{
  TERPFieldLayout f;
  f.Key = AKey;
  f.Feld = AFeld;
  f.ControlType = ATyp;
  return f;
}

// --- rules -------------------------------------------------------------------------------------

struct RegelFall {
  const char *Regel;
  const char *Wert;  // current value of "art" (and of the field behind object id "obj1")
  bool Sichtbar;
};

TEST(SektionsRegeln, RulesCompareTrimmedValuesIgnoringCase)
{
  const RegelFall faelle[] = {
      {"", "x", true},
      {"   ", "x", true},
      {"art", "x", true},                 // no operator
      {"nur text ohne gleich", "", true},
      {"art=kunde", "kunde", true},
      {"art=kunde", " KUNDE ", true},
      {" art = kunde | lieferant ", "Lieferant", true},
      {"art=kunde|lieferant", "interessent", false},
      {"art=", "", true},                 // an empty value matches an empty field
      {"art=", "x", false},
      {"art=a||b", "", true},             // the empty part between two "|" stays
      {"art=a||b", "c", false},
      {"art!=a|b", "A", false},
      {"art!=a|b", " b ", false},
      {"art!=a|b", "c", true},
      {"art!=", "", false},
      {"art!=", "x", true},
      {"art!=a=b", "a=b", false},         // "!=" is found before "="
      {"art=Größe", "GRÖSSE", false},
      {"art=größe", "GRÖßE", true},
      {"obj:obj1=a|b", "b", true},
      {"obj:obj1=a|b", "c", false},
      {"OBJ: obj1 = a | b ", "A", true},
      {"obj:obj1=", "c", true},           // no value left: always true
      {"obj:obj1=|", "", true},
      {"obj:obj1=|x", "", false},         // empty values are dropped in this form
      {"obj:fehlt=a", "b", true},         // no such object: visible
      {"obj:obj1", "b", true},            // no "="
      {"obj:obj1!=a", "a", false},
      {"obj:obj1!=a", "b", true},
  };
  const TERPFieldLayoutArray layout{Objekt(QStringLiteral("{obj0}"), QStringLiteral("art")),
                                    Objekt(QStringLiteral("obj1"), QStringLiteral("art"))};
  for (const RegelFall &fall : faelle) {
    SCOPED_TRACE(fall.Regel);
    SCOPED_TRACE(fall.Wert);
    QStringList gefragt;
    const auto wert = [&](const QString &AKey) {
      gefragt << AKey;
      return AKey == QStringLiteral("art") ? QString::fromUtf8(fall.Wert) : QStringLiteral("?");
    };
    EXPECT_EQ(SektionsRegelErfuellt(QString::fromUtf8(fall.Regel), layout, wert), fall.Sichtbar);
    for (const QString &key : gefragt)
      EXPECT_EQ(key, QStringLiteral("art"));
  }
}

TEST(SektionsRegeln, ObjectRuleReadsTheRuntimeKeyOfTheObject)
{
  // Without a bound column the object's key is its runtime key.
  TERPFieldLayoutArray layout{Objekt(QStringLiteral("K1"), QString()), Objekt(QStringLiteral("K2"), QStringLiteral("Land"))};
  QHash<QString, QString> werte{{QStringLiteral("K1"), QStringLiteral("ja")}, {QStringLiteral("Land"), QStringLiteral("DE")}};
  const auto wert = [&](const QString &AKey) { return werte.value(AKey); };
  EXPECT_TRUE(SektionsRegelErfuellt(QStringLiteral("obj:k1=ja"), layout, wert));
  EXPECT_TRUE(SektionsRegelErfuellt(QStringLiteral("obj:K2=de|at"), layout, wert));
  werte[QStringLiteral("Land")] = QStringLiteral("FR");
  EXPECT_FALSE(SektionsRegelErfuellt(QStringLiteral("obj:K2=de|at"), layout, wert));
  // The field form names the runtime key directly.
  EXPECT_TRUE(SektionsRegelErfuellt(QStringLiteral("Land=fr"), layout, wert));
}

TEST(SektionsRegeln, RuleAndIconTablesAreJsonObjectsOfTexts)
{
  TERPFieldLayout menu = Objekt(QStringLiteral("sektionsmenu"), QString(), QStringLiteral("SektionsMenu"));
  menu.Optionen = QStringLiteral(R"({"Lager":"art=ware","Lager/Chargen":" art != dienst ","Zahl":12,"Leer":null})");
  TERPFieldLayoutArray layout{Objekt(QStringLiteral("x"), QStringLiteral("art")), menu};
  EXPECT_EQ(SektionsmenuIndex(layout), 1);
  EXPECT_EQ(SektionsRegel(layout, QStringLiteral("Lager")), QStringLiteral("art=ware"));
  EXPECT_EQ(SektionsRegel(layout, QStringLiteral("Lager/Chargen")), QStringLiteral(" art != dienst "));
  EXPECT_EQ(SektionsRegel(layout, QStringLiteral("lager")), QString());  // member names match exactly
  EXPECT_EQ(SektionsRegel(layout, QStringLiteral("Zahl")), QString());   // not a text: no rule
  EXPECT_EQ(SektionsRegel(layout, QStringLiteral("Leer")), QString());
  EXPECT_EQ(SektionsRegel(layout, QStringLiteral("Fehlt")), QString());

  for (const char *kein : {"", "  ", "art=ware", "[\"Lager\"]", "\"Lager\"", "{\"Lager\":", "{\"a\":1} x", "null"}) {
    SCOPED_TRACE(kein);
    menu.Optionen = QString::fromUtf8(kein);
    layout[1] = menu;
    EXPECT_EQ(SektionsRegel(layout, QStringLiteral("Lager")), QString());
    EXPECT_TRUE(SektionsTabelleAusJson(QString::fromUtf8(kein)).isEmpty());
  }
  // Nesting beyond the reader's limit is refused like any other text that is not an object.
  EXPECT_TRUE(SektionsTabelleAusJson(QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))).isEmpty());
  EXPECT_EQ(SektionsTabelleAusJson(QStringLiteral(" {\"a\":\"<svg/>\",\"b\":[\"x\"]} ")),
            (TSektionsTabelle{{QStringLiteral("a"), QStringLiteral("<svg/>")}}));
  EXPECT_EQ(SektionsRegel(TERPFieldLayoutArray{}, QStringLiteral("Lager")), QString());
}

// --- tree --------------------------------------------------------------------------------------

void Baumfolge(const TSektionsBaum &ABaum, int AKnoten, QStringList &APfade)
{
  APfade << ABaum.Knoten[AKnoten].Pfad;
  for (int kind : ABaum.Knoten[AKnoten].Kinder) {
    EXPECT_EQ(ABaum.Knoten[kind].Eltern, AKnoten);
    Baumfolge(ABaum, kind, APfade);
  }
}

QStringList Pfade(const TSektionsBaum &ABaum)
{
  QStringList pfade;
  for (int w : ABaum.Wurzeln)
    Baumfolge(ABaum, w, pfade);
  return pfade;
}

TEST(SektionsBaum, PathsBecomeNodesOnceEach)
{
  const TSektionsBaum baum = SektionsBaumAufbauen({QStringLiteral("A"), QStringLiteral("A/B"), QStringLiteral(" A // B "),
                                                   QStringLiteral("a/c"), QStringLiteral("D/E/F"), QStringLiteral("/"),
                                                   QStringLiteral("d / e")});
  // A node keeps the path of the first section that created it; the path grows from the parts
  // of the section being walked.
  EXPECT_EQ(Pfade(baum), (QStringList{"A", "A/B", "a/c", "D", "D/E", "D/E/F"}));
  EXPECT_EQ(baum.Knoten.size(), 6);
  ASSERT_EQ(baum.Wurzeln.size(), 2);
  const TSektionsKnoten &a = baum.Knoten[baum.Wurzeln[0]];
  ASSERT_EQ(a.Kinder.size(), 2);
  EXPECT_EQ(baum.Knoten[a.Kinder[1]].Teil, QStringLiteral("c"));
  // One end node per given path; the blank path leads nowhere.
  ASSERT_EQ(baum.Endknoten.size(), 7);
  EXPECT_EQ(baum.Endknoten[1], baum.Endknoten[2]);
  EXPECT_EQ(baum.Knoten[baum.Endknoten[2]].Pfad, QStringLiteral("A/B"));
  EXPECT_EQ(baum.Endknoten[3], a.Kinder[1]);
  EXPECT_EQ(baum.Knoten[baum.Endknoten[4]].Pfad, QStringLiteral("D/E/F"));
  EXPECT_EQ(baum.Endknoten[5], -1);
  EXPECT_EQ(baum.Knoten[baum.Endknoten[6]].Pfad, QStringLiteral("D/E"));
  EXPECT_TRUE(SektionsBaumAufbauen({}).Knoten.isEmpty());
}

} // namespace
