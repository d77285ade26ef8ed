// Sections of the detail mask: the rules and the tree as pure functions, the section menu of
// the frame (nodes, icons, size, docking, font, border, rules), switching sections (through the
// menu, by code, through the list box, inside a control's own signal) and the section icons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "mask/kivERP.Rechteck.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSektionsRegeln.h"
#include "platform/rtl/Json.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

namespace {

TERPFieldLayout ObjektSektionen(const QString &AKey, const QString &AFeld, const QString &ATyp = QStringLiteral("edit"))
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
  const TERPFieldLayoutArray layout{ObjektSektionen(QStringLiteral("{obj0}"), QStringLiteral("art")),
                                    ObjektSektionen(QStringLiteral("obj1"), QStringLiteral("art"))};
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
  TERPFieldLayoutArray layout{ObjektSektionen(QStringLiteral("K1"), QString()), ObjektSektionen(QStringLiteral("K2"), QStringLiteral("Land"))};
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
  TERPFieldLayout menu = ObjektSektionen(QStringLiteral("sektionsmenu"), QString(), QStringLiteral("SektionsMenu"));
  menu.Optionen = QStringLiteral(R"({"Lager":"art=ware","Lager/Chargen":" art != dienst ","Zahl":12,"Leer":null})");
  TERPFieldLayoutArray layout{ObjektSektionen(QStringLiteral("x"), QStringLiteral("art")), menu};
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

// --- the section menu of the frame -------------------------------------------------------------

namespace {

QVector<TERPColumnDef> SektionsSpalten()
{
  QVector<TERPColumnDef> r;
  for (const char *k : {"art", "name", "menge", "charge", "serie", "preis", "notiz"})
    r << ERPColumnDef(QString::fromLatin1(k), QStringLiteral("Feld ") + QString::fromLatin1(k), 100, true, QString());
  return r;
}

TERPFieldLayout Menu(const QString &ASektionen, const QString &AOptionen = QString(), const QString &AGlyph = QString())
{
  TERPFieldLayout f;
  f.Key = QStringLiteral("sektionsmenu");
  f.ControlType = QStringLiteral("sektionsmenu");
  f.Sektionen = ASektionen;
  f.Optionen = AOptionen;
  f.Glyph = AGlyph;
  return f;
}

TERPFieldLayout Feld(const QString &AFeld, const QString &ASektion, float AY)
{
  TERPFieldLayout f;
  f.Key = QStringLiteral("obj_") + AFeld;
  f.Feld = AFeld;
  f.ControlType = QStringLiteral("edit");
  f.Sektion = ASektion;
  f.X = 10;
  f.Y = AY;
  f.W = 300;
  f.Dezimalstellen = -1;
  return f;
}

// A mask of four sections: "art" and "name" on every section, one field in each section.
TERPFieldLayoutArray SektionsLayout(const QString &AOptionen = QString(), const QString &AGlyph = QString())
{
  return {Menu(QStringLiteral("Allgemein|Lager/Chargen| Lager // Serien "), AOptionen, AGlyph),
          Feld(QStringLiteral("art"), QString(), 10),
          Feld(QStringLiteral("name"), QString(), 40),
          Feld(QStringLiteral("menge"), QStringLiteral("Allgemein"), 80),
          Feld(QStringLiteral("charge"), QStringLiteral("Lager/Chargen"), 80),
          Feld(QStringLiteral("serie"), QStringLiteral("Lager/Serien"), 80),
          Feld(QStringLiteral("preis"), QStringLiteral("Preise"), 80)};
}

struct SektionsRahmen {
  std::unique_ptr<TFrameERPDetail> F = std::make_unique<TFrameERPDetail>();
  explicit SektionsRahmen(const TERPFieldLayoutArray &ALayout, const QStringList &AWerte = {})
  {
    F->resize(900, 600);
    F->SetModul(QStringLiteral("testmodul"));
    F->SetBearbeitbar(true);
    F->SetLayout(ALayout);
    F->ShowRecord(SektionsSpalten(), AWerte.isEmpty() ? QStringList{"ware", "Schraube", "5", "C1", "S1", "1.5", ""} : AWerte);
  }
  TKivERPSektionsmenu *Nav() const { return F->Nav(); }
  QTreeWidgetItem *Knoten(const QString &AText) const
  {
    const QList<QTreeWidgetItem *> treffer = Nav()->findItems(AText, Qt::MatchExactly | Qt::MatchRecursive);
    return treffer.isEmpty() ? nullptr : treffer.first();
  }
  QStringList Sichtbar() const
  {
    QStringList r;
    for (QTreeWidgetItemIterator it(Nav()); *it; ++it)
      if (!(*it)->isHidden())
        r << (*it)->text(0);
    return r;
  }
  // The value controls of the current build, by key.
  QStringList Felder() const { return F->EditorKeys(); }
  // Runs the event loop until the section timer has rebuilt the mask.
  void Warten() const
  {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QTest::qWait(2);
    }
  }
  // Shown as the active window, so that focus changes arrive at once.
  void Aktivieren() const
  {
    F->show();
    F->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(F.get()));
  }
  TKivERPRechteck *NavRahmen() const { return F->findChild<TKivERPRechteck *>(QStringLiteral("navRahmen")); }
};

} // namespace

TEST(SektionsMenu, NodesIconsAndTheActiveSection)
{
  SektionsRahmen r(SektionsLayout());
  ASSERT_NE(r.Nav(), nullptr);
  EXPECT_EQ(r.F->Sektionen(), (QStringList{"Allgemein", "Lager/Chargen", "Lager // Serien", "Lager/Serien", "Preise"}));
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Allgemein"));
  ASSERT_EQ(r.Nav()->topLevelItemCount(), 3);
  EXPECT_EQ(r.Nav()->topLevelItem(0)->text(0), QStringLiteral("Allgemein"));
  QTreeWidgetItem *lager = r.Nav()->topLevelItem(1);
  EXPECT_EQ(lager->text(0), QStringLiteral("Lager"));
  ASSERT_EQ(lager->childCount(), 2);  // " Lager // Serien " is the node "Lager/Serien"
  EXPECT_EQ(lager->child(1)->text(0), QStringLiteral("Serien"));
  EXPECT_EQ(r.Nav()->currentItem(), r.Nav()->topLevelItem(0));
  EXPECT_FALSE(lager->isExpanded());
  // Item icons of 18 x 18, no icon controls and no padding blanks in the texts.
  EXPECT_EQ(r.Nav()->iconSize(), QSize(18, 18));
  for (QTreeWidgetItemIterator it(r.Nav()); *it; ++it) {
    EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
    EXPECT_FALSE((*it)->text(0).startsWith(QLatin1Char(' ')));
  }
  for (QWidget *w : r.Nav()->findChildren<QWidget *>())
    EXPECT_EQ(dynamic_cast<kivRibbon::TKivSvgImage *>(w), nullptr);
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "menge"}));

  // Another active section before the build: its node is selected and its parents expanded.
  r.F->SektionWaehlen(QStringLiteral("Lager/Serien"));
  r.Warten();
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "serie"}));
  ASSERT_NE(r.Knoten(QStringLiteral("Serien")), nullptr);
  EXPECT_EQ(r.Nav()->currentItem(), r.Knoten(QStringLiteral("Serien")));
  EXPECT_TRUE(r.Knoten(QStringLiteral("Lager"))->isExpanded());
}

struct MenuGeometrieFall {
  const char *Name;
  float W, H, MarL, MarT, MarR, MarB;
  const char *Verankerung;
  QRect Erwartet;  // in a 900 x 600 frame whose footer takes the lowest 22 pixels
};

TEST(SektionsMenu, SizeAndDocking)
{
  const MenuGeometrieFall faelle[] = {
      {"defaults", 0, 0, 0, 0, 0, 0, "", QRect(0, 0, 180, 578)},
      {"narrow", 30, 30, 0, 0, 0, 0, "links", QRect(0, 0, 40, 578)},
      {"margins inside W", 220, 0, 10, 5, 10, 5, "LEFT", QRect(10, 5, 200, 568)},
      {"at least 40 after margins", 60, 0, 20, 0, 20, 0, "left", QRect(20, 0, 40, 578)},
      {"right", 200, 0, 0, 0, 0, 0, "rechts", QRect(700, 0, 200, 578)},
      {"top keeps H", 0, 100, 0, 0, 0, 0, "oben", QRect(0, 0, 900, 100)},
      {"top without H", 0, 0, 0, 0, 0, 0, "top", QRect(0, 0, 900, 360)},
      {"bottom, margins inside H", 0, 50, 0, 0, 0, 8, "unten", QRect(0, 528, 900, 42)},
      {"low H", 0, 12, 0, 0, 0, 0, "bottom", QRect(0, 538, 900, 40)},
      {"unknown side docks left", 150, 0, 0, 0, 0, 0, "client", QRect(0, 0, 150, 578)},
  };
  for (const MenuGeometrieFall &fall : faelle) {
    SCOPED_TRACE(fall.Name);
    TERPFieldLayoutArray layout = SektionsLayout();
    TERPFieldLayout &m = layout[0];
    m.W = fall.W;
    m.H = fall.H;
    m.MarL = fall.MarL;
    m.MarT = fall.MarT;
    m.MarR = fall.MarR;
    m.MarB = fall.MarB;
    m.Verankerung = QString::fromLatin1(fall.Verankerung);
    SektionsRahmen r(layout);
    ASSERT_NE(r.Nav(), nullptr);
    EXPECT_EQ(r.Nav()->parentWidget(), r.F.get());
    EXPECT_EQ(r.Nav()->geometry(), fall.Erwartet);
  }
}

TEST(SektionsMenu, FontAndBorder)
{
  TERPFieldLayoutArray layout = SektionsLayout();
  SektionsRahmen schlicht(layout);
  EXPECT_EQ(schlicht.Nav()->ERPSchriftgroesse(), 14);
  EXPECT_EQ(schlicht.Nav()->ERPSchriftstil(), TKivERPSchriftStile());
  EXPECT_EQ(schlicht.Nav()->ERPSchriftfarbe(), 0u);
  ASSERT_NE(schlicht.NavRahmen(), nullptr);
  EXPECT_TRUE(schlicht.NavRahmen()->isHidden());  // no border asked for: no side

  TERPFieldLayout &m = layout[0];
  m.Schriftgroesse = 11;
  m.Schriftname = QStringLiteral(" Arial ");
  m.Fett = true;
  m.Durchgestrichen = true;
  m.Schriftfarbe = QStringLiteral("#123456");
  m.Rahmen = true;
  m.RahmenBreite = 3;
  m.Rahmenfarbe = QStringLiteral("zz");
  m.MarL = 6;
  m.Recht = QStringLiteral("testmodul:sektionen");
  SektionsRahmen r(layout);
  EXPECT_EQ(r.Nav()->ERPSchriftgroesse(), 11);
  EXPECT_EQ(r.Nav()->ERPSchriftname(), QStringLiteral("Arial"));
  EXPECT_EQ(r.Nav()->ERPSchriftstil(), TKivERPSchriftStile(TKivERPSchriftStil::fsBold | TKivERPSchriftStil::fsStrikeOut));
  EXPECT_EQ(r.Nav()->ERPSchriftfarbe(), 0xFF123456u);
  EXPECT_EQ(r.Nav()->ERPRecht(), QStringLiteral("testmodul:sektionen"));
  EXPECT_TRUE(r.Nav()->isEnabled());
  {
    ERPRechtPruefer = [](const QString &ARecht) { return ARecht != QLatin1String("testmodul:sektionen"); };
    SektionsRahmen ohneRecht(layout);
    ERPRechtPruefer = nullptr;
    EXPECT_FALSE(ohneRecht.Nav()->isEnabled());
  }
  TKivERPRechteck *rahmen = r.NavRahmen();
  ASSERT_NE(rahmen, nullptr);
  EXPECT_FALSE(rahmen->isHidden());
  EXPECT_EQ(rahmen->RandSeiten(), kAlleSeiten);
  EXPECT_EQ(rahmen->RandBreite(), 3);
  EXPECT_EQ(rahmen->Rand(), ERPThemePalette().Rahmen);  // a colour that does not parse
  EXPECT_EQ(rahmen->Fuellung(), 0u);
  EXPECT_TRUE(rahmen->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(rahmen->geometry(), r.Nav()->geometry());
  // The border follows the menu.
  r.F->show();
  r.F->resize(700, 500);
  EXPECT_EQ(rahmen->geometry(), r.Nav()->geometry());
  EXPECT_EQ(r.Nav()->height(), 478);

  m.Rahmen = false;
  m.RahmenBreite = 0;
  m.RahmenSeiten = QStringLiteral("lt");
  m.Rahmenfarbe = QStringLiteral("#FF0000");
  SektionsRahmen seiten(layout);
  EXPECT_FALSE(seiten.NavRahmen()->isHidden());
  EXPECT_EQ(seiten.NavRahmen()->RandSeiten(), TSides(TSide::Left) | TSide::Top);
  EXPECT_EQ(seiten.NavRahmen()->Rand(), 0xFFFF0000u);
  EXPECT_EQ(seiten.NavRahmen()->RandBreite(), 1);
}

TEST(SektionsMenu, HiddenWithASingleSection)
{
  TERPFieldLayoutArray layout{Menu(QStringLiteral("Allgemein")), Feld(QStringLiteral("art"), QString(), 10),
                              Feld(QStringLiteral("menge"), QStringLiteral("Allgemein"), 40)};
  auto f = std::make_unique<TFrameERPDetail>();
  f->SetMenueVerbergen(true);
  f->SetLayout(layout);
  f->ShowRecord(SektionsSpalten(), {"a", "", "5"});
  EXPECT_EQ(f->Nav(), nullptr);
  EXPECT_EQ(f->AktiveSektion(), QStringLiteral("Allgemein"));
  EXPECT_EQ(f->EditorKeys(), (QStringList{"art", "menge"}));
  EXPECT_EQ(f->findChild<TKivERPRechteck *>(QStringLiteral("navRahmen")), nullptr);

  layout << Feld(QStringLiteral("preis"), QStringLiteral("Preise"), 40);
  f->SetLayout(layout);
  f->ShowRecord(SektionsSpalten(), {"a", "", "5"});
  EXPECT_NE(f->Nav(), nullptr);
}

TEST(SektionsMenu, RulesHideNodesFromTheStoredValues)
{
  const QString optionen = QStringLiteral(
      R"({"Lager/Chargen":"art != dienst | text","Lager/Serien":"obj:obj_name=Schraube|Mutter","Preise":"obj:fehlt=x"})");
  struct Fall {
    const char *Art, *Name;
    QStringList Sichtbar;
  } faelle[] = {
      {"ware", "schraube", {"Allgemein", "Lager", "Chargen", "Serien", "Preise"}},
      {" Dienst ", "mutter", {"Allgemein", "Lager", "Serien", "Preise"}},
      {"TEXT", "Nagel", {"Allgemein", "Preise"}},  // Lager has no visible child left
      {"ware", "Nagel", {"Allgemein", "Lager", "Chargen", "Preise"}},
  };
  for (const Fall &fall : faelle) {
    SCOPED_TRACE(fall.Art);
    SektionsRahmen r(SektionsLayout(optionen), {QString::fromUtf8(fall.Art), QString::fromUtf8(fall.Name), "", "", "", "", ""});
    EXPECT_EQ(r.Sichtbar(), fall.Sichtbar);
  }
  // A rule that is not a JSON object counts as none.
  SektionsRahmen keine(SektionsLayout(QStringLiteral("Lager/Chargen=art!=ware")));
  EXPECT_EQ(keine.Sichtbar(), (QStringList{"Allgemein", "Lager", "Chargen", "Serien", "Preise"}));
}

TEST(SektionsMenu, SwitchingThroughTheMenuWaitsForTheTimer)
{
  SektionsRahmen r(SektionsLayout());
  QStringList gewechselt;
  r.F->OnSektionGewechselt = [&](const QString &APfad) {
    gewechselt << APfad;
    EXPECT_EQ(r.F->AktiveSektion(), APfad);
  };
  QWidget *menge = r.F->EditorControl(QStringLiteral("menge"));
  ASSERT_NE(menge, nullptr);

  // The active section again: nothing happens.
  r.F->SektionWaehlen(QStringLiteral("allgemein"));
  r.F->SektionWaehlen(QString());
  r.Warten();
  EXPECT_TRUE(gewechselt.isEmpty());
  EXPECT_EQ(r.F->EditorControl(QStringLiteral("menge")), menge);

  // A node of the menu: the switch is announced at once, the rebuild follows the timer.
  r.F->SektionWaehlen(QStringLiteral("Lager/Chargen"));
  EXPECT_EQ(gewechselt, QStringList{"Lager/Chargen"});
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Lager/Chargen"));
  EXPECT_EQ(r.F->EditorControl(QStringLiteral("menge")), menge);
  r.Warten();
  EXPECT_FALSE(r.F->Loading());
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "charge"}));
  EXPECT_EQ(r.Nav()->currentItem(), r.Knoten(QStringLiteral("Chargen")));

  // A click on a node does the same.
  QTreeWidgetItem *preise = r.Knoten(QStringLiteral("Preise"));
  r.Nav()->setCurrentItem(preise);
  EXPECT_EQ(gewechselt, (QStringList{"Lager/Chargen", "Preise"}));
  r.Warten();
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "preis"}));

  // A path no node carries, with a menu present: rebuilt at once, no node selected, not announced.
  r.F->SektionWaehlen(QStringLiteral("Intern"));
  EXPECT_EQ(gewechselt.size(), 2);
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Intern"));
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name"}));
  EXPECT_TRUE(r.Nav()->selectedItems().isEmpty());
  // Focus on the menu makes a node current without choosing it.
  r.Aktivieren();
  r.Nav()->setFocus(Qt::TabFocusReason);
  r.Warten();
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Intern"));
  EXPECT_EQ(gewechselt.size(), 2);

  // A node hidden by a rule can still be chosen.
  SektionsRahmen regel(SektionsLayout(QStringLiteral(R"({"Preise":"art=dienst"})")));
  EXPECT_TRUE(regel.Knoten(QStringLiteral("Preise"))->isHidden());
  regel.F->SektionWaehlen(QStringLiteral("preise"));
  regel.Warten();
  EXPECT_EQ(regel.F->AktiveSektion(), QStringLiteral("Preise"));
  EXPECT_EQ(regel.Felder(), (QStringList{"art", "name", "preis"}));
}

TEST(SektionsMenu, SectionListBoxSwitchesAtOnce)
{
  SektionsRahmen r(SektionsLayout());
  bool angekuendigt = false;
  r.F->OnSektionGewechselt = [&](const QString &) { angekuendigt = true; };
  r.F->lbSektionenClick(r.F->lbSektionen);  // nothing selected
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Allgemein"));
  r.F->lbSektionen->addItems({QStringLiteral("ALLGEMEIN"), QStringLiteral("Preise")});
  r.F->lbSektionen->setCurrentRow(0);
  r.F->lbSektionenClick(r.F->lbSektionen);
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "menge"}));
  r.F->lbSektionen->setCurrentRow(1);
  r.F->lbSektionenClick(r.F->lbSektionen);
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Preise"));
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "preis"}));
  EXPECT_FALSE(angekuendigt);
}

// --- rebuilding inside a control's own signal -----------------------------------------------------

TEST(SektionsWechselImSignal, CodeSwitchingFromAFieldSignalLeavesNoDanglingControl)
{
  SektionsRahmen r(SektionsLayout());
  r.Aktivieren();
  auto *menge = qobject_cast<QLineEdit *>(r.F->EditorControl(QStringLiteral("menge")));
  ASSERT_NE(menge, nullptr);
  QPointer<QLineEdit> alt(menge);
  int aenderungen = 0;
  // A handler of the field's own signal switches sections, like a script in an onchange event.
  QObject::connect(menge, &QLineEdit::textChanged, r.F.get(), [&] {
    ++aenderungen;
    r.F->SektionWaehlen(QStringLiteral("Intern"));
  });
  menge->setFocus();
  QTest::keyClicks(menge, QStringLiteral("123"));
  EXPECT_EQ(aenderungen, 1);  // the outgoing field raises nothing more
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Intern"));
  EXPECT_EQ(r.F->EditorControl(QStringLiteral("menge")), nullptr);
  ASSERT_FALSE(alt.isNull());  // freed later, not under its own feet
  EXPECT_FALSE(alt->isVisible());
  r.Warten();
  EXPECT_TRUE(alt.isNull());
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name"}));
}

TEST(SektionsWechselImSignal, ListBoxClickAndMenuClickRebuildSafely)
{
  SektionsRahmen r(SektionsLayout());
  r.F->show();
  r.F->lbSektionen->addItems({QStringLiteral("Preise"), QStringLiteral("Allgemein")});
  r.F->lbSektionen->show();
  QPointer<QWidget> alt(r.F->EditorControl(QStringLiteral("menge")));
  const QRect zeile = r.F->lbSektionen->visualItemRect(r.F->lbSektionen->item(0));
  QTest::mouseClick(r.F->lbSektionen->viewport(), Qt::LeftButton, {}, zeile.center());
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Preise"));
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "preis"}));
  r.Warten();
  EXPECT_TRUE(alt.isNull());

  // A click on a menu node: the menu that got the click is freed only after the timer's rebuild.
  QPointer<TKivERPSektionsmenu> nav(r.Nav());
  QTreeWidgetItem *allgemein = r.Knoten(QStringLiteral("Allgemein"));
  QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->visualItemRect(allgemein).center());
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Allgemein"));
  EXPECT_FALSE(nav.isNull());
  r.Warten();
  EXPECT_TRUE(nav.isNull());
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "menge"}));
}

TEST(SektionsWechselImSignal, RuleHidesTheActiveSectionWhileTyping)
{
  SektionsRahmen r(SektionsLayout(QStringLiteral(R"({"Preise":" art != Dienst | text "})")));
  r.Aktivieren();
  r.F->SektionWaehlen(QStringLiteral("Preise"));
  r.Warten();
  ASSERT_EQ(r.Felder(), (QStringList{"art", "name", "preis"}));
  QStringList ereignisse, gewechselt;
  r.F->OnFeldEreignis = [&](const QString &AKey, const QString &AEreignis) { ereignisse << AKey + QLatin1Char(' ') + AEreignis; };
  r.F->OnSektionGewechselt = [&](const QString &APfad) { gewechselt << APfad; };

  auto *art = qobject_cast<QLineEdit *>(r.F->EditorControl(QStringLiteral("art")));
  QPointer<QWidget> preis(r.F->EditorControl(QStringLiteral("preis")));
  ASSERT_NE(art, nullptr);
  art->setFocus();
  art->clear();
  ereignisse.clear();
  QTest::keyClicks(art, QStringLiteral("DIENST "));  // the rule holds up to the last letter but one
  EXPECT_EQ(gewechselt, QStringList{"Allgemein"});
  EXPECT_TRUE(r.Knoten(QStringLiteral("Preise"))->isHidden());
  EXPECT_EQ(ereignisse.count(QStringLiteral("art onchange")), 7);
  r.Warten();
  EXPECT_TRUE(preis.isNull());
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Allgemein"));
  EXPECT_EQ(r.Felder(), (QStringList{"art", "name", "menge"}));
  // The value typed so far came along; nothing of the outgoing controls raised an event.
  EXPECT_EQ(r.F->SkriptFeldWert(QStringLiteral("art")), QStringLiteral("DIENST "));
  for (const QString &e : ereignisse)
    EXPECT_TRUE(e == QLatin1String("art onchange")) << e.toStdString();

  // Another value shows the section again; the mask stays where it is.
  auto *neu = qobject_cast<QLineEdit *>(r.F->EditorControl(QStringLiteral("art")));
  ASSERT_NE(neu, nullptr);
  QTest::keyClick(neu, Qt::Key_End);
  QTest::keyClick(neu, Qt::Key_Backspace);
  EXPECT_TRUE(r.Knoten(QStringLiteral("Preise"))->isHidden());  // "DIENST" with the blank gone
  QTest::keyClick(neu, Qt::Key_Backspace);
  EXPECT_FALSE(r.Knoten(QStringLiteral("Preise"))->isHidden());
  r.Warten();
  EXPECT_EQ(r.F->AktiveSektion(), QStringLiteral("Allgemein"));
  EXPECT_EQ(gewechselt.size(), 1);
}

TEST(SektionsWechselImSignal, ScriptSwitchFromAFieldEvent)
{
  for (const QString &ziel : {QStringLiteral("Preise"), QStringLiteral("Intern")}) {
    SCOPED_TRACE(ziel.toStdString());
    SektionsRahmen r(SektionsLayout());
    r.Aktivieren();
    QStringList ereignisse;
    r.F->OnFeldEreignis = [&](const QString &AKey, const QString &AEreignis) {
      ereignisse << AKey + QLatin1Char(' ') + AEreignis;
      // A script in the field's change event switches the section.
      if (AKey == QLatin1String("menge") && AEreignis == QLatin1String("onchange"))
        r.F->SektionWaehlen(ziel);
    };
    auto *menge = qobject_cast<QLineEdit *>(r.F->EditorControl(QStringLiteral("menge")));
    ASSERT_NE(menge, nullptr);
    QPointer<QWidget> alt(menge);
    menge->setFocus();
    QTest::keyClick(menge, Qt::Key_End);
    ereignisse.clear();
    QTest::keyClicks(menge, QStringLiteral("42"));
    EXPECT_EQ(r.F->AktiveSektion(), ziel);
    r.Warten();
    EXPECT_TRUE(alt.isNull());
    const bool menu = ziel == QLatin1String("Preise");
    EXPECT_EQ(r.Felder(), menu ? (QStringList{"art", "name", "preis"}) : (QStringList{"art", "name"}));
    // Through the menu the field stays until the timer and takes the second key too, which
    // comes along into the new section; rebuilt at once, the outgoing field takes no more keys.
    // Either way it raised nothing after its change.
    EXPECT_EQ(ereignisse, menu ? (QStringList{"menge onchange", "menge onchange"}) : (QStringList{"menge onchange"}));
    EXPECT_EQ(r.F->CollectValues().value(2), menu ? QStringLiteral("542") : QStringLiteral("54"));
  }
}

// --- icons ---------------------------------------------------------------------------------------

TEST(SektionsIcons, KeyWordsChooseTheRowInOrder)
{
  // One name per row, in the table's order; the icons of the rows all differ.
  const char *vertreter[] = {"Übersicht", "Aufgaben",   "Notizen",    "Verlauf",  "Preise",   "Lagerbestand",
                             "Konto",     "Disposition", "Fertigung", "Texte",    "Intrastat", "Hersteller",
                             "Freifelder", "Beleghistorie", "Artikelstamm", "Sonstiges"};
  QStringList icons;
  for (const char *name : vertreter)
    icons << TFrameERPDetail::SektionsIconSvg(QString::fromUtf8(name));
  EXPECT_EQ(QSet<QString>(icons.begin(), icons.end()).size(), 16);

  const struct {
    const char *Name;
    int Zeile;  // 1-based, as the vertreter table
  } faelle[] = {
      {"Dashboard", 1},   {"ÜBERSICHT", 1},  {"Preisnotiz", 3}, {"Kalkulation", 5}, {"Bestand", 6},
      {"Steuer", 7},      {"Beschaffung", 8}, {"Produktion", 9}, {"Bemerkungen", 10}, {"Zolltarif", 11},
      {"Ursprungsland", 11}, {"Extras", 13},  {"Historie", 14},  {"Belege", 14},     {"Stammdaten", 15},
      {"Allgemein", 15},  {"", 16},           {"Lager/Chargen", 6},
  };
  for (const auto &fall : faelle) {
    SCOPED_TRACE(fall.Name);
    EXPECT_EQ(TFrameERPDetail::SektionsIconSvg(QString::fromUtf8(fall.Name)), icons[fall.Zeile - 1]);
  }
}

TEST(SektionsIcons, EveryIconIsAGreyOutlineInTheSharedFrame)
{
  const QString huelle = TFrameERPDetail::SektionsIconHuelle(QStringLiteral("<circle r=\"1\"/>"));
  EXPECT_EQ(huelle, QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                                   R"(stroke="#5b6b7f" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">)"
                                   R"(<circle r="1"/></svg>)"));
  for (const char *name : {"Übersicht", "Aufgaben", "Notizen", "Verlauf", "Preise", "Lagerbestand", "Konto", "Disposition",
                           "Fertigung", "Texte", "Intrastat", "Hersteller", "Freifelder", "Beleghistorie", "Artikelstamm",
                           "Sonstiges"}) {
    SCOPED_TRACE(name);
    const QString svg = TFrameERPDetail::SektionsIconSvg(QString::fromUtf8(name));
    ASSERT_TRUE(svg.startsWith(huelle.left(huelle.indexOf(QLatin1String("<circle")))));
    QSvgRenderer pruefer(svg.toUtf8());
    EXPECT_TRUE(pruefer.isValid());
    const std::unique_ptr<QImage> bild = kivRibbon::RenderGlyphSvg(svg, 48, 48, 0, 0);
    ASSERT_NE(bild, nullptr);
    // Only the grey of the outline, and only as a line drawing: most of the square stays empty.
    int gedeckt = 0, grau = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const QColor c = QColor::fromRgba(bild->pixel(x, y));
        if (c.alpha() == 255) {
          ++gedeckt;
          if (std::abs(c.red() - 0x5b) <= 2 && std::abs(c.green() - 0x6b) <= 2 && std::abs(c.blue() - 0x7f) <= 2)
            ++grau;
        }
      }
    EXPECT_GT(gedeckt, 20);
    EXPECT_EQ(grau, gedeckt);
    EXPECT_LT(gedeckt, 48 * 48 / 2);
  }
}

TEST(SektionsIcons, IconControlsForMarkupGlyphsAndBlanks)
{
  QWidget eltern;
  const QString markup = QStringLiteral("  ") + TFrameERPDetail::SektionsIconSvg(QStringLiteral("Preise"));
  auto *svg = dynamic_cast<kivRibbon::TKivSvgImage *>(TFrameERPDetail::IconErzeugen(&eltern, markup, 18));
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(svg->parentWidget(), &eltern);
  EXPECT_EQ(svg->SvgText(), markup);  // the blanks stay
  EXPECT_EQ(svg->size(), QSize(18, 18));
  EXPECT_TRUE(svg->testAttribute(Qt::WA_TransparentForMouseEvents));

  auto *glyph = dynamic_cast<kivRibbon::TKivSvgImage *>(TFrameERPDetail::IconErzeugen(&eltern, QStringLiteral(" add \t"), 24));
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->Glyph(), QStringLiteral("add"));
  EXPECT_TRUE(glyph->SvgText().isEmpty());
  EXPECT_EQ(glyph->FixedColor(), ERPThemePalette().TextGedaempft);
  EXPECT_EQ(glyph->size(), QSize(24, 24));

  EXPECT_EQ(TFrameERPDetail::IconErzeugen(&eltern, QStringLiteral(" \t "), 18), nullptr);
  EXPECT_EQ(TFrameERPDetail::IconErzeugen(&eltern, QString(), 18), nullptr);
  EXPECT_EQ(eltern.findChildren<kivRibbon::TKivSvgImage *>().size(), 2);
}

TEST(SektionsIcons, StoredIconsWinAndGoThroughTheSafePath)
{
  // A picture on disk that a stored icon names: drawn through the unguarded renderer it would
  // show, through the glyph renderer it must not.
  QTemporaryDir ordner;
  QImage rot(24, 24, QImage::Format_ARGB32);
  rot.fill(Qt::red);
  const QString datei = ordner.filePath(QStringLiteral("rot.png"));
  ASSERT_TRUE(rot.save(datei));
  const QString fremd = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                       R"(viewBox="0 0 24 24"><image x="0" y="0" width="24" height="24" xlink:href="%1"/></svg>)")
                            .arg(datei);
  {
    QSvgRenderer ungeschuetzt(fremd.toUtf8());
    QImage probe(24, 24, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    QPainter p(&probe);
    ungeschuetzt.render(&p);
    p.end();
    EXPECT_EQ(QColor::fromRgba(probe.pixel(12, 12)), QColor(Qt::red)) << "the peer no longer reads local pictures";
  }
  const QString kreuz = TFrameERPDetail::SektionsIconHuelle(QStringLiteral(R"(<path d="M4 4l16 16"/>)"));
  TJson glyphen = TJson::object();
  glyphen["Allgemein"] = QStringToUtf8(kreuz);
  glyphen["Lager"] = QStringToUtf8(fremd);
  glyphen["Preise"] = "  ";
  SektionsRahmen r(SektionsLayout(QString(), Utf8ToQString(glyphen.dump())));
  const auto bild = [&](const QString &AText) { return r.Knoten(AText)->icon(0).pixmap(18, 18).toImage(); };
  const QImage eigenes = kivRibbon::RenderGlyphSvg(kreuz, 18, 18, 0, 0)->convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(bild(QStringLiteral("Allgemein")).convertToFormat(QImage::Format_ARGB32), eigenes);
  EXPECT_TRUE(r.Knoten(QStringLiteral("Lager"))->icon(0).isNull());  // the image is dropped: nothing left to show
  EXPECT_TRUE(r.Knoten(QStringLiteral("Preise"))->icon(0).isNull());  // a blank stored icon: none
  // Sections without a stored icon take the key-word icon of their name.
  const QImage chargen = kivRibbon::RenderGlyphSvg(TFrameERPDetail::SektionsIconSvg(QStringLiteral("Chargen")), 18, 18, 0, 0)
                             ->convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(bild(QStringLiteral("Chargen")).convertToFormat(QImage::Format_ARGB32), chargen);

  // An icon table that is no JSON object counts as none.
  SektionsRahmen kaputt(SektionsLayout(QString(), QStringLiteral("{\"Allgemein\":")));
  EXPECT_EQ(kaputt.Knoten(QStringLiteral("Allgemein"))->icon(0).pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32),
            kivRibbon::RenderGlyphSvg(TFrameERPDetail::SektionsIconSvg(QStringLiteral("Allgemein")), 18, 18, 0, 0)
                ->convertToFormat(QImage::Format_ARGB32));
}
