/*
 * Builds group trees with TKivERPGruppenBaum and compares the visible rows with a short text
 * written by Bild. A tree starts with Leeren(n), which sets the number of levels; LokalAufbauen
 * then fills it from rows in memory, or a test adds nodes by hand through NeuesKind. Changes to
 * flags such as Offen reach the visible rows only through the next Aufbauen, so the tests call it
 * before reading Bild again.
 */
#include <gtest/gtest.h>

#include "controls/kivERP.GruppenBaum.h"

namespace {

using enum TKivERPGruppenZeilenArt;

// Rows with one key per level; the comparer orders keys alphabetically (case-sensitive).
struct Zeilen {
  std::vector<QStringList> Werte;
  TKivERPGruppenWertFunc Wert() const
  {
    // The lambda holds a pointer to this Zeilen, so the object must outlive each use of the
    // returned function.
    return [this](int32_t i, int32_t e) { return Werte[static_cast<size_t>(i)][e]; };
  }
  // The level is ignored: one order serves all levels. Uppercase letters sort before lowercase
  // ones, which gives ABC, a, abc.
  static int Vergleich(int32_t, const QString &A, const QString &B) { return QString::compare(A, B); }
  std::vector<int32_t> Indizes() const
  {
    std::vector<int32_t> r(Werte.size());
    for (size_t i = 0; i < r.size(); ++i)
      r[i] = static_cast<int32_t>(i);
    return r;
  }
};

// The visible rows as a compact text: G<wert> for groups, D<index> for data, P for placeholders.
QString Bild(const TKivERPGruppenBaum &ABaum)
{
  QStringList teile;
  for (int32_t i = 0; i < ABaum.Anzahl(); ++i) {
    const TKivERPGruppenZeile z = ABaum.Zeile(i);
    switch (z.Art) {
    // The flag Leer decides on "~", not an empty Wert; a node whose Wert was not set prints as a
    // bare "G".
    case gzGruppe: teile << QStringLiteral("G") + (z.Knoten->Leer ? QStringLiteral("~") : z.Knoten->Wert); break;
    case gzDaten: teile << QStringLiteral("D%1").arg(z.DatenIndex); break;
    case gzPlatzhalter: teile << QStringLiteral("P"); break;
    }
  }
  return teile.join(QLatin1Char(' '));
}

}  // namespace

TEST(GruppenBaum, OneLevelSortsKeysAndPutsTheEmptyGroupLast)
{
  Zeilen z{{{"b"}, {""}, {"a"}, {"b"}, {"ABC"}, {"abc"}}};
  TKivERPGruppenBaum baum;
  baum.Leeren(1);
  baum.LokalAufbauen(z.Indizes(), z.Wert(), &Zeilen::Vergleich);
  EXPECT_EQ(Bild(baum), QStringLiteral("GABC Ga Gabc Gb G~"));
  const auto &kinder = baum.Wurzel()->Kinder();
  ASSERT_EQ(kinder.size(), 5u);
  EXPECT_EQ(kinder[3]->Anzahl, 2);
  // Rows with equal keys keep their input order inside the group.
  EXPECT_EQ(kinder[3]->Zeilen(), (std::vector<int32_t>{0, 3}));
  EXPECT_TRUE(kinder[4]->Leer);
  EXPECT_TRUE(kinder[4]->Geladen && kinder[4]->Vollstaendig && !kinder[4]->Offen);
  EXPECT_EQ(baum.DatensatzAnzahl(), 6);

  baum.AlleOeffnen(true);
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("GABC D4 Ga D2 Gabc D5 Gb D0 D3 G~ D1"));
  // Positions count group headers too: GABC is 0, D4 is 1, and so on up to Gb at 6, D0 at 7 and D3
  // at 8.
  EXPECT_EQ(baum.ZeileVonDaten(3), 8);
  EXPECT_EQ(baum.ZeileVonKnoten(kinder[3].get()), 6);
  // The root has no row of its own, so it gives -1 just like an unknown data index.
  EXPECT_EQ(baum.ZeileVonKnoten(baum.Wurzel()), -1);
  EXPECT_EQ(baum.ZeileVonDaten(99), -1);
}

TEST(GruppenBaum, TwoLevelsHoldDataOnlyOnTheLastLevel)
{
  Zeilen z{{{"x", "2"}, {"y", "1"}, {"x", "1"}, {"x", "2"}}};
  TKivERPGruppenBaum baum;
  baum.Leeren(2);
  baum.LokalAufbauen(z.Indizes(), z.Wert(), &Zeilen::Vergleich);
  EXPECT_EQ(Bild(baum), QStringLiteral("Gx Gy"));
  const TKivERPGruppenKnoten *x = baum.Wurzel()->Kinder()[0].get();
  EXPECT_TRUE(x->Zeilen().empty());
  // An inner node counts the records of its whole subtree although its own Zeilen is empty.
  EXPECT_EQ(x->Anzahl, 3);
  EXPECT_EQ(x->Kinder().size(), 2u);
  EXPECT_EQ(x->Kinder()[0]->Ebene(), 1);
  EXPECT_FALSE(baum.IstUntersteEbene(x));
  EXPECT_TRUE(baum.IstUntersteEbene(x->Kinder()[0].get()));
  EXPECT_FALSE(baum.IstUntersteEbene(nullptr));
  // The order is that of the sorted subgroups, not of the input: group 1 gives row 2, then group 2
  // gives rows 0 and 3.
  EXPECT_EQ(x->AlleDatenIndizes(), (std::vector<int32_t>{2, 0, 3}));

  baum.AlleOeffnen(true);
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("Gx G1 D2 G2 D0 D3 Gy G1 D1"));
  EXPECT_EQ(baum.AlleKnoten().size(), 5u);
  // The literals are split after \x1F because a hex escape would otherwise swallow the following
  // digit.
  EXPECT_EQ(baum.OffenePfade(), (QStringList{"x", QStringLiteral("x\x1F" "1"), QStringLiteral("x\x1F" "2"), "y",
                                             QStringLiteral("y\x1F" "1")}));

  // No grouping levels: no visible rows, whatever the tree holds.
  baum.Leeren(0);
  baum.Aufbauen();
  EXPECT_EQ(baum.Anzahl(), 0);
}

TEST(GruppenBaum, PlaceholdersFollowTheLoadState)
{
  TKivERPGruppenBaum baum;
  baum.Leeren(1);
  TKivERPGruppenKnoten *k = baum.Wurzel()->NeuesKind();
  k->Wert = QStringLiteral("k");
  k->Zeilen() = {7, 8};
  k->Geladen = true;
  // Loaded but not complete means that more rows are to come, which the open group shows as a
  // trailing placeholder.
  k->Vollstaendig = false;
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("Gk"));  // closed: header only
  k->Offen = true;
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("Gk D7 D8 P"));
  k->Vollstaendig = true;
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("Gk D7 D8"));
  // An error brings the placeholder back even though the node is complete, and the rows already
  // loaded stay visible.
  k->Fehler = QStringLiteral("kaputt");
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("Gk D7 D8 P"));

  // An inner level not yet loaded shows one placeholder.
  baum.Leeren(2);
  TKivERPGruppenKnoten *innen = baum.Wurzel()->NeuesKind();
  innen->Offen = true;
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("G P"));
  // A real placeholder names the node it stands for; the out-of-range rows below have the same Art
  // but a null Knoten.
  EXPECT_EQ(baum.Zeile(1).Knoten, innen);

  for (int32_t i : {-1, baum.Anzahl(), 1000}) {
    const TKivERPGruppenZeile z = baum.Zeile(i);
    EXPECT_EQ(z.Art, gzPlatzhalter);
    EXPECT_EQ(z.Knoten, nullptr);
    EXPECT_EQ(z.DatenIndex, -1);
  }
}

TEST(GruppenBaum, PathsSurviveARebuildWithTheSameKeys)
{
  Zeilen z{{{"", "a"}, {"", "b"}, {"c", "a"}}};
  TKivERPGruppenBaum baum;
  baum.Leeren(2);
  baum.LokalAufbauen(z.Indizes(), z.Wert(), &Zeilen::Vergleich);
  TKivERPGruppenKnoten *leer = baum.Wurzel()->Kinder()[1].get();
  ASSERT_TRUE(leer->Leer);
  const TKivERPGruppenKnoten *unter = leer->Kinder()[1].get();
  const QString pfad = unter->Pfad();
  // The empty group is written as \x01 in a path, so it stays distinct from the root's empty path.
  EXPECT_EQ(pfad, QStringLiteral("\x01\x1F" "b"));
  EXPECT_EQ(baum.Wurzel()->Pfad(), QString());
  leer->Offen = true;
  const QStringList offen = baum.OffenePfade();

  // Only path strings are carried across the rebuild; the nodes are looked up again instead of
  // reusing leer and unter.
  baum.LokalAufbauen(z.Indizes(), z.Wert(), &Zeilen::Vergleich);
  TKivERPGruppenKnoten *wieder = baum.KnotenVonPfad(pfad);
  ASSERT_NE(wieder, nullptr);
  EXPECT_EQ(wieder->Zeilen(), (std::vector<int32_t>{1}));
  EXPECT_EQ(baum.KnotenVonPfad(QStringLiteral("C")), nullptr);  // case-sensitive
  // The result is dereferenced unchecked, which relies on the rebuilt tree having the same keys.
  for (const QString &p : offen)
    baum.KnotenVonPfad(p)->Offen = true;
  baum.Aufbauen();
  EXPECT_EQ(Bild(baum), QStringLiteral("Gc G~ Ga Gb"));
}

TEST(GruppenBaum, LeerenKeepsTheCaptionButDropsChildrenAndLoadState)
{
  TKivERPGruppenBaum baum;
  baum.Leeren(1);
  TKivERPGruppenKnoten *k = baum.Wurzel()->NeuesKind();
  k->NeuesKind();
  k->Offen = true;
  k->Text = QStringLiteral("T");
  k->Anzahl = 5;
  k->Geladen = k->Vollstaendig = k->Laedt = true;
  k->Fehler = QStringLiteral("x");
  k->Zeilen() = {1};
  // The destructor sets a flag, which makes the moment of release visible to the test.
  struct Zustand : IKivERPGruppenDaten {
    bool *Frei;
    explicit Zustand(bool *AFrei) : Frei(AFrei) {}
    ~Zustand() override { *Frei = true; }
  };
  bool frei = false;
  // The node holds the only reference, so dropping it in Leeren destroys the object at once.
  k->Daten = std::make_shared<Zustand>(&frei);
  k->Leeren();
  EXPECT_TRUE(frei);
  EXPECT_TRUE(k->Kinder().empty() && k->Zeilen().empty());
  EXPECT_FALSE(k->Geladen || k->Vollstaendig || k->Laedt);
  EXPECT_TRUE(k->Fehler.isEmpty());
  EXPECT_TRUE(k->Offen);
  EXPECT_EQ(k->Text, QStringLiteral("T"));
  EXPECT_EQ(k->Anzahl, 5);

  TKivERPGruppenKnoten *ohne = baum.Wurzel()->NeuesKind();
  EXPECT_EQ(ohne->Anzahl, -1);
  // The sum is 5 from k plus nothing for ohne, whose count is still unknown.
  EXPECT_EQ(baum.DatensatzAnzahl(), 5);  // -1 does not count
  baum.AlleOeffnen(false);
  // Closing everything spares the root, which has no visible row through which it could be opened
  // again.
  EXPECT_TRUE(baum.Wurzel()->Offen);
  EXPECT_FALSE(k->Offen);
}
