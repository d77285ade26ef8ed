/*
 * Checks how a module's column definitions become a detail mask and how that mask is normalised.
 * StandardLayout puts a section menu at index 0 and a header at index 1, followed by the objects
 * for the columns it shows; LayoutMitSektionsmenu then cleans the array in place and docks the
 * menu. The small tests feed hand-made objects to single steps such as FeldTypAbleiten,
 * MassBereinigen and SektionsmenuAnordnen, while the later ones run the built-in modules and the
 * tenant module through the chain. Order matters there: positions are absolute after
 * StandardLayout and relative to the docked menu only after normalisation.
 */
#include "controls/uERPDetailLayout.h"

#include "core/uERPColumnDef.h"
#include "core/uERPFeldRegeln.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPModules.h"
#include "core/uERPZahlen.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Returns a pointer into the caller's array, so it holds only while that array lives and is not
// changed. The field name is compared with case and the first match wins; nullptr means that the
// column got no object, which some tests expect.
const TERPFieldLayout *ObjektFuer(const TERPFieldLayoutArray &ALayout, const QString &AFeld)
{
  for (const TERPFieldLayout &f : ALayout)
    if (f.Feld == AFeld)
      return &f;
  return nullptr;
}

// The key is derived from kind and position, so two objects of one kind at the same place share a
// key. Size is fixed at 100 x 26, which leaves X as the value that decides the overlap cases
// below.
TERPFieldLayout Objekt(const QString &AArt, float AX, float AY = 0)
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(AArt + QString::number(AX) + QString::number(AY));
  f.ControlType = AArt;
  f.X = AX;
  f.Y = AY;
  f.W = 100;
  f.H = 26;
  return f;
}

} // namespace

TEST(DefaultLayout, BuildsMenuHeaderAndOneObjectPerColumn)
{
  // The columns are picked to hit different rules: a field with a relation, an "_id" field without
  // one, a long text, a plain text, a blank group, a group that differs only in case, and a yes/no
  // field.
  const QVector<TERPColumnDef> spalten{
      ERPColumnDef(QStringLiteral("customer_number"), QStringLiteral("Kunde"), 100, true, QStringLiteral("Allgemein")),
      ERPColumnDef(QStringLiteral("article_id"), QStringLiteral("Artikel"), 100, true, QStringLiteral("Allgemein")),
      ERPColumnDef(QStringLiteral("remark"), QStringLiteral("Bemerkung"), 100, true, QStringLiteral("Texte")),
      ERPColumnDef(QStringLiteral("subject"), QStringLiteral("Betreff"), 100, true, QStringLiteral("Allgemein")),
      ERPColumnDef(QStringLiteral("payment_method_id"), QStringLiteral("Zahlart"), 100, true, QStringLiteral(" ")),
      ERPColumnDef(QStringLiteral("Ticket_Number"), QStringLiteral("Nr"), 100, true, QStringLiteral("allgemein")),
      ERPColumnDef(QStringLiteral("eu"), QStringLiteral("EU"), 100, true, QStringLiteral("Texte")),
  };
  const TERPFieldLayoutArray l = StandardLayout(spalten, QStringLiteral("ticket"));
  ASSERT_GE(l.size(), 2);
  EXPECT_EQ(l[0].Key, QStringLiteral("sektionsmenu"));
  EXPECT_EQ(l[0].ControlType, QStringLiteral("sektionsmenu"));
  // The list keeps the order and spelling of first appearance. The blank group of
  // payment_method_id is dropped and "allgemein" folds into "Allgemein", which leaves two names
  // from seven columns.
  EXPECT_EQ(l[0].Sektionen, QStringLiteral("Allgemein|Texte"));
  EXPECT_EQ(QList<float>({l[0].X, l[0].Y, l[0].W, l[0].H}), QList<float>({0, 0, 150, 320}));
  EXPECT_FALSE(l[0].TabStopp);
  EXPECT_EQ(l[1].Key, QStringLiteral("kopfzeile"));
  // Beside the number the header names the record by a name column, not by the next column.
  EXPECT_EQ(l[1].Optionen, QStringLiteral("customer_number|subject"));
  EXPECT_EQ(l[1].Verankerung, QStringLiteral("top"));
  EXPECT_EQ(l[1].Dezimalstellen, -1);
  EXPECT_EQ(QList<float>({l[1].W, l[1].H}), QList<float>({600, 32}));

  // An "_id" column for which the module has no lookup relation gets no object. It leaves no gap
  // either, as the position of "subject" further down shows.
  EXPECT_EQ(ObjektFuer(l, QStringLiteral("article_id")), nullptr);
  const TERPFieldLayout *kunde = ObjektFuer(l, QStringLiteral("customer_number"));
  ASSERT_NE(kunde, nullptr);
  EXPECT_EQ(kunde->ControlType, QStringLiteral("lookup"));
  EXPECT_EQ(kunde->LookupModul, QStringLiteral("kunden"));
  EXPECT_EQ(kunde->Key, ObjektIdAusSchluessel(QStringLiteral("customer_number")));
  EXPECT_EQ(kunde->Sektion, QStringLiteral("Allgemein"));
  // X is absolute here: the menu takes 150 and the fields start 20 to its right, giving 170.
  // Docking the menu later subtracts the 150 again.
  EXPECT_EQ(QList<float>({kunde->X, kunde->Y, kunde->W, kunde->H}), QList<float>({170, 16, 460, 26}));
  EXPECT_TRUE(kunde->TabStopp); // a field of the default mask is reached by Tab
  EXPECT_FALSE(kunde->NurLesen);

  const TERPFieldLayout *bemerkung = ObjektFuer(l, QStringLiteral("remark"));
  ASSERT_NE(bemerkung, nullptr);
  EXPECT_EQ(bemerkung->ControlType, QStringLiteral("memo"));
  EXPECT_EQ(bemerkung->Y, 16);
  EXPECT_EQ(bemerkung->H, 140);
  const TERPFieldLayout *eu = ObjektFuer(l, QStringLiteral("eu"));
  ASSERT_NE(eu, nullptr);
  EXPECT_EQ(eu->ControlType, QStringLiteral("checkbox"));
  // Y runs separately in each section, starting at 16. In "Texte" the memo takes 140 plus a gap of
  // 8, so the check box lands at 164.
  EXPECT_EQ(eu->Y, 16 + 140 + 8);
  EXPECT_EQ(eu->H, 28);

  // Sections are matched exactly for positions: "allgemein" runs on its own.
  const TERPFieldLayout *betreff = ObjektFuer(l, QStringLiteral("subject"));
  ASSERT_NE(betreff, nullptr);
  EXPECT_EQ(betreff->ControlType, QStringLiteral("edit"));
  // Second visible field of "Allgemein": 16 + 26 + 8 = 50. Had the skipped article_id kept its
  // slot, this would be one row lower.
  EXPECT_EQ(betreff->Y, 16 + 26 + 8);
  const TERPFieldLayout *nummer = ObjektFuer(l, QStringLiteral("Ticket_Number"));
  ASSERT_NE(nummer, nullptr);
  EXPECT_TRUE(nummer->NurLesen);
  EXPECT_EQ(nummer->Y, 16);
  // An "_id" column with a relation is kept as a lookup.
  const TERPFieldLayout *zahlart = ObjektFuer(l, QStringLiteral("payment_method_id"));
  ASSERT_NE(zahlart, nullptr);
  EXPECT_EQ(zahlart->ControlType, QStringLiteral("lookup"));
  EXPECT_EQ(zahlart->LookupModul, QStringLiteral("zahlungsarten"));

  // Without columns the menu and the header are still built, so indexes 0 and 1 can be used on any
  // result of StandardLayout shown here.
  EXPECT_EQ(StandardLayout({}, QStringLiteral("ticket")).size(), 2);
  EXPECT_TRUE(StandardLayout({}, QStringLiteral("ticket"))[1].Optionen.isEmpty());
}

TEST(DefaultLayout, NumberPresetsSetAlignmentFormatAndDecimals)
{
  // The preset is not passed to StandardLayout but found again by module and field name, so it
  // must be set first. It outlives this call, which is why the test uses a module name of its own.
  SetFeldVorgabe(QStringLiteral("vorgabetest"), QStringLiteral("amount"), QStringLiteral("currency"), 3, QString());
  const TERPFieldLayoutArray l = StandardLayout(
      {ERPColumnDef(QStringLiteral("amount"), QStringLiteral("Betrag"), 80, true, QString()),
       ERPColumnDef(QStringLiteral("name"), QStringLiteral("Name"), 80, true, QString())},
      QStringLiteral("vorgabetest"));
  // Menu and header take the first two places, so l[2] is "amount" with the preset and l[3] is
  // "name" without one. The size is asserted because the lines below index up to 3.
  ASSERT_EQ(l.size(), 4);
  EXPECT_EQ(l[2].Ausrichtung, QStringLiteral("right"));
  EXPECT_EQ(l[2].Zahlformat, QStringLiteral("currency"));
  EXPECT_EQ(l[2].Dezimalstellen, 3);
  EXPECT_EQ(l[3].Ausrichtung, QStringLiteral("left"));
  EXPECT_EQ(l[3].Dezimalstellen, -1);
  EXPECT_TRUE(l[0].Sektionen.isEmpty());
}

TEST(DefaultLayout, FieldTypeDerivation)
{
  TERPFieldLayout f;
  f.ControlType = QStringLiteral("edit");
  f.Feld = QStringLiteral("doc_output");
  f.W = 400;
  f.H = 250;
  // The object is changed in place. Besides the kind, the width goes from 400 to 900, while the
  // height of 250 is left as it was.
  FeldTypAbleiten(f, QStringLiteral("kunden"));
  EXPECT_EQ(f.ControlType, QStringLiteral("belegausgabe"));
  EXPECT_EQ(f.W, 900);
  EXPECT_EQ(f.H, 250);

  TERPFieldLayout nurText;
  nurText.ControlType = QStringLiteral("Edit");
  nurText.Feld = QStringLiteral("customer_number");
  // The first test shows that customer_number in "ticket" normally becomes a lookup. The entry
  // NurText in the options, here not even the first one, keeps the object a text field.
  nurText.Optionen = QStringLiteral("x|NurText");
  FeldTypAbleiten(nurText, QStringLiteral("ticket"));
  EXPECT_EQ(nurText.ControlType, QStringLiteral("Edit"));

  TERPFieldLayout datum;
  datum.ControlType = QStringLiteral("edit");
  datum.Key = QStringLiteral("due_date");  // unbound objects are looked up by their key
  FeldTypAbleiten(datum, QStringLiteral("belege"));
  EXPECT_EQ(datum.ControlType, QStringLiteral("date"));

  // An edit that becomes a lookup takes the whole relation, replacing what was there.
  TERPFieldLayout ersetzt;
  ersetzt.ControlType = QStringLiteral("edit");
  ersetzt.Feld = QStringLiteral("contact_name");
  ersetzt.LookupAnzeige = QStringLiteral("alt");
  FeldTypAbleiten(ersetzt, QStringLiteral("ticket"));
  EXPECT_EQ(ersetzt.ControlType, QStringLiteral("lookup"));
  EXPECT_EQ(ersetzt.LookupModul, QStringLiteral("kontakte"));
  EXPECT_EQ(ersetzt.LookupAnzeige, QStringLiteral("name"));
  EXPECT_EQ(ersetzt.LookupFilter, QStringLiteral("customer_number|prospect_number|supplier_number"));
  EXPECT_EQ(ersetzt.LookupZusatz, QStringLiteral("contact_email"));

  // A lookup fills only what is empty, and only when it names no module yet.
  TERPFieldLayout lookup;
  // The kind is recognised whatever its case. The empty module and value column are filled from
  // the relation, while the filter "eigen" was set before and therefore stays.
  lookup.ControlType = QStringLiteral("LOOKUP");
  lookup.Feld = QStringLiteral("contact_name");
  lookup.LookupFilter = QStringLiteral("eigen");
  FeldTypAbleiten(lookup, QStringLiteral("ticket"));
  EXPECT_EQ(lookup.LookupModul, QStringLiteral("kontakte"));
  EXPECT_EQ(lookup.LookupFilter, QStringLiteral("eigen"));
  EXPECT_EQ(lookup.LookupWert, QStringLiteral("name"));
  // The copy is taken after the derivation and so already carries a module. Its display column is
  // emptied to show that a named module stops the filling altogether, even for members that are
  // empty.
  TERPFieldLayout benannt = lookup;
  benannt.LookupModul = QStringLiteral("eigenes");
  benannt.LookupAnzeige.clear();
  FeldTypAbleiten(benannt, QStringLiteral("ticket"));
  EXPECT_EQ(benannt.LookupModul, QStringLiteral("eigenes"));
  EXPECT_TRUE(benannt.LookupAnzeige.isEmpty());

  TERPFieldLayout label;
  label.ControlType = QStringLiteral("label");
  // Being bound to a field that has a relation is not enough to change the kind: a label stays a
  // label.
  label.Feld = QStringLiteral("customer_number");
  FeldTypAbleiten(label, QStringLiteral("ticket"));
  EXPECT_EQ(label.ControlType, QStringLiteral("label"));
}

TEST(DefaultLayout, MeasuresAndColours)
{
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Fall {
    float Ein, Aus;
  } faelle[] = {{0.001f, 0}, {2500, 0}, {-2001, 0}, {0, 0}, {0.01f, 0.01f}, {-2000, -2000}, {2000, 2000},
                {-0.005f, 0}, {12.5f, 12.5f}, {nan, 0}, {inf, 0}, {-inf, 0}};
  for (const Fall &f : faelle) {
    float w = f.Ein;
    MassBereinigen(w);
    // A NaN that slipped through would fail here, since NaN compares unequal to everything. The
    // input is printed because the loop gives no other hint which row failed.
    EXPECT_EQ(w, f.Aus) << f.Ein;
  }
  struct Farbe {
    const char *Text;
    bool Ok;
    QRgb Wert;
  } farben[] = {{"#1DB584", true, 0xFF1DB584u}, {"1DB584", true, 0xFF1DB584u}, {"#FF0000", true, 0xFFFF0000u},
                {" #abcdef ", true, 0xFFABCDEFu}, {"#12345", false, 0}, {"#12345G", false, 0},
                {"#1234567", false, 0},           {"", false, 0}};
  for (const Farbe &f : farben) {
    QRgb wert = 0;
    EXPECT_EQ(FarbeAusHex(QString::fromLatin1(f.Text), wert), f.Ok) << f.Text;
    // The value is compared only for accepted texts; the 0 in the refused rows is a filler and
    // says nothing about what the output holds after a failure.
    if (f.Ok) {
      EXPECT_EQ(wert, f.Wert) << f.Text;
    }
  }
}

TEST(DefaultLayout, NormalisationDropsFarObjectsAndLaterDialogs)
{
  // An empty layout stays empty: no menu is inserted when there is nothing to navigate.
  TERPFieldLayoutArray leer;
  LayoutMitSektionsmenu(leer);
  EXPECT_TRUE(leer.isEmpty());

  TERPFieldLayout d1 = Objekt(QStringLiteral("dialog"), 30, 40);
  d1.W = 800;
  d1.Sektion = QStringLiteral("Allgemein");
  d1.Parent = QStringLiteral("x");
  // A second dialog object, written with a capital to show that case does not hide it. The first
  // one wins, which is why the width checked below is 800 and not 500.
  TERPFieldLayout d2 = Objekt(QStringLiteral("Dialog"), 0);
  d2.W = 500;
  TERPFieldLayout fern = Objekt(QStringLiteral("edit"), 9000);
  TERPFieldLayout tief = Objekt(QStringLiteral("edit"), 10, -5001);
  TERPFieldLayout a = Objekt(QStringLiteral("edit"), 100);
  a.Sektion = QStringLiteral(" Texte ");
  // The two measures lie outside the range that MassBereinigen keeps, one too small and one too
  // large, and come back as 0. The font size of 12 must pass untouched.
  a.PadL = 0.001f;
  a.LabelBreite = 3000;
  a.Schriftgroesse = 12;
  TERPFieldLayout c = Objekt(QStringLiteral("grid"), 200);
  c.Verankerung = QStringLiteral("Client");
  c.Sektion = QStringLiteral("texte");
  TERPFieldLayoutArray l{d1, fern, a, d2, tief, c};
  LayoutMitSektionsmenu(l);
  // Six objects go in; fern, tief and the second dialog drop out and a menu is put in front, so 6
  // - 3 + 1 = 4: menu, dialog, a, c.
  ASSERT_EQ(l.size(), 4);
  EXPECT_EQ(l[0].ControlType, QStringLiteral("sektionsmenu"));
  // The dialog's "Allgemein" must not reach the menu, and its own section is emptied as well. "
  // Texte " is trimmed, and "texte" of the grid counts as the same section.
  EXPECT_EQ(l[0].Sektionen, QStringLiteral("Texte"));
  EXPECT_EQ(l[1].ControlType, QStringLiteral("dialog"));
  EXPECT_EQ(l[1].W, 800);
  EXPECT_EQ(l[1].X, 0);
  EXPECT_EQ(l[1].Y, 0);
  EXPECT_TRUE(l[1].Sektion.isEmpty() && l[1].Parent.isEmpty());
  EXPECT_EQ(l[2].PadL, 0);
  EXPECT_EQ(l[2].LabelBreite, 0);
  EXPECT_EQ(l[2].Schriftgroesse, 12);
  // The grid anchored to "Client" came in with 100 x 26 and loses both measures.
  EXPECT_EQ(l[3].W, 0);
  EXPECT_EQ(l[3].H, 0);
  // The inserted menu (0..150) overlaps the object at 100, so nothing moves, but it is docked.
  EXPECT_EQ(l[0].Verankerung, QStringLiteral("left"));
  EXPECT_EQ(l[0].W, 150);
  EXPECT_EQ(l[2].X, 100);

  // An existing menu without sections gets them; one with sections keeps its own.
  TERPFieldLayout menu = Objekt(QStringLiteral("sektionsmenu"), 0);
  menu.Key = QStringLiteral("sektionsmenu");
  menu.Sektionen = QStringLiteral("  ");
  TERPFieldLayout b = Objekt(QStringLiteral("edit"), 300);
  b.Sektion = QStringLiteral("Extra");
  TERPFieldLayoutArray m{b, menu};
  LayoutMitSektionsmenu(m);
  // The existing menu is reused where it stands, at index 1, instead of a second one being
  // inserted in front. Blank text in its section list counts as no sections.
  ASSERT_EQ(m.size(), 2);
  EXPECT_EQ(m[1].Sektionen, QStringLiteral("Extra"));
}

TEST(DefaultLayout, FreeSectionMenuIsDockedAtTheLeftEdge)
{
  auto menuMit = [](float AX, float AW, const QString &AAnker) {
    TERPFieldLayout m = Objekt(QStringLiteral("sektionsmenu"), AX);
    m.W = AW;
    m.Verankerung = AAnker;
    return m;
  };
  TERPFieldLayout kopf = Objekt(QStringLiteral("kopfzeile"), 5);
  TERPFieldLayout oben = Objekt(QStringLiteral("label"), 10);
  oben.Verankerung = QStringLiteral("top");

  TERPFieldLayoutArray l{menuMit(0, 150, QStringLiteral("none")), Objekt(QStringLiteral("edit"), 160),
                         Objekt(QStringLiteral("edit"), 400), kopf, oben};
  // The menu ends at 0 + 150 and the free edits start at or beyond that, so both move left by 150:
  // 160 becomes 10 and 400 becomes 250. The header at 5 and the label at 10 are anchored, so they
  // neither move nor count as overlapping.
  SektionsmenuAnordnen(l);
  EXPECT_EQ(l[0].Verankerung, QStringLiteral("left"));
  EXPECT_EQ(l[0].W, 150);
  EXPECT_EQ(l[1].X, 10);
  EXPECT_EQ(l[2].X, 250);
  EXPECT_EQ(l[3].X, 5);   // anchored objects stay
  EXPECT_EQ(l[4].X, 10);

  // Up to 8 of overlap still counts as "right of the menu"; moved objects stop at 0.
  TERPFieldLayoutArray knapp{menuMit(0, 150, QString()), Objekt(QStringLiteral("edit"), 142)};
  // 142 is exactly 150 - 8 and so still passes as beside the menu. Moving it by 150 would give -8,
  // which is raised to 0.
  SektionsmenuAnordnen(knapp);
  EXPECT_EQ(knapp[1].X, 0);

  TERPFieldLayoutArray ueberlappt{menuMit(20, 130, QStringLiteral("client")), Objekt(QStringLiteral("edit"), 100),
                                  Objekt(QStringLiteral("edit"), 400)};
  // The menu ends at 20 + 130 = 150, and the edit at 100 reaches too far under it. One such object
  // stops the shift for the whole layout, so even the edit at 400 stays; the menu itself is docked
  // at 0 all the same.
  SektionsmenuAnordnen(ueberlappt);
  EXPECT_EQ(ueberlappt[0].Verankerung, QStringLiteral("left"));
  EXPECT_EQ(ueberlappt[0].X, 0);
  EXPECT_EQ(ueberlappt[0].W, 150);
  EXPECT_EQ(ueberlappt[1].X, 100);
  EXPECT_EQ(ueberlappt[2].X, 400);

  // A narrow menu counts as 150 wide; a docked one is left alone.
  TERPFieldLayoutArray schmal{menuMit(0, 30, QStringLiteral("none")), Objekt(QStringLiteral("edit"), 200)};
  // The width is raised from 30 to 150 before the shift is worked out, so the edit moves from 200
  // to 50 and not to 170.
  SektionsmenuAnordnen(schmal);
  EXPECT_EQ(schmal[0].W, 150);
  EXPECT_EQ(schmal[1].X, 50);
  TERPFieldLayoutArray angedockt{menuMit(10, 120, QStringLiteral("right")), Objekt(QStringLiteral("edit"), 200)};
  // A copy taken before the call lets the comparison cover the whole objects, including the menu's
  // X of 10 and width of 120, which a free menu would not keep.
  const TERPFieldLayoutArray vorher = angedockt;
  SektionsmenuAnordnen(angedockt);
  EXPECT_TRUE(angedockt == vorher);
}

TEST(DefaultLayout, SectionsComeFromTheFirstMenuThenFromObjects)
{
  TERPFieldLayout leeresMenu = Objekt(QStringLiteral("sektionsmenu"), 0);
  TERPFieldLayout menu = Objekt(QStringLiteral("SektionsMenu"), 0);
  // Blank entries are skipped and "TEXTE" repeats "Texte", so this list yields two names. The
  // menu's own section, set on the next line, must not be collected.
  menu.Sektionen = QStringLiteral(" Texte | |allgemein|TEXTE");
  menu.Sektion = QStringLiteral("Nicht");
  TERPFieldLayout spaeter = Objekt(QStringLiteral("sektionsmenu"), 0);
  spaeter.Sektionen = QStringLiteral("Spaeter");
  TERPFieldLayout a = Objekt(QStringLiteral("edit"), 1);
  a.Sektion = QStringLiteral(" Preise ");
  TERPFieldLayout b = Objekt(QStringLiteral("edit"), 2);
  b.Sektion = QStringLiteral("Allgemein");
  // The menu without sections is passed over, the next one supplies the start of the list, and the
  // third is ignored. Objects then add what is new: "Preise" comes after the menu's names although
  // its object stands before the menu, and "Allgemein" is already there as "allgemein".
  EXPECT_EQ(SektionenVon({leeresMenu, a, menu, spaeter, b}),
            QStringList({QStringLiteral("Texte"), QStringLiteral("allgemein"), QStringLiteral("Preise")}));
  // No anchor is set on this object: a header counts as anchored by its kind alone. Other kinds
  // depend on the anchor text, where "none" means free.
  EXPECT_TRUE(IstVerankert(Objekt(QStringLiteral("KOPFZEILE"), 0)));
  TERPFieldLayout unten = a;
  unten.Verankerung = QStringLiteral("Bottom");
  EXPECT_TRUE(IstVerankert(unten));
  unten.Verankerung = QStringLiteral("none");
  EXPECT_FALSE(IstVerankert(unten));
}

// Every built-in module gets a default layout that survives normalisation and storage.
// The header band of the default mask: number and name. The customers' second column is their
// letter salutation, which stood in the header as if it were the name.
TEST(DefaultLayout, HeaderShowsTheNumberAndTheName)
{
  const struct {
    const char *Modul, *Kopf;
  } faelle[] = {{"kunden", "customer_number|company"},
                {"lieferanten", "supplier_number|company"},
                {"artikel", "article_number|description"},
                {"belege", "document_type|document_number"},
                {"zahlungsbedingungen", "abbreviation|description"},
                // No name column: the second column, as before.
                {"anreden", "salutation|letter_salutation"}};
  const QVector<TERPModulDef> module = ERPEingebauteModule();
  for (const auto &fall : faelle) {
    SCOPED_TRACE(fall.Modul);
    const auto modul = std::find_if(module.begin(), module.end(), [&](const TERPModulDef &m) { return m.Id == QLatin1String(fall.Modul); });
    // The iterator is dereferenced right after this, so a module id that no longer exists has to
    // end the test here.
    ASSERT_NE(modul, module.end());
    const TERPFieldLayoutArray l = StandardLayout(modul->Columns, modul->Id);
    ASSERT_GE(l.size(), 2);
    EXPECT_EQ(l[1].Optionen, QLatin1String(fall.Kopf));
  }
  for (const TERPModulDef &modul : module) {
    const TERPFieldLayoutArray l = StandardLayout(modul.Columns, modul.Id);
    // "anreden" is left out because the table above expects its letter salutation in the header.
    if (modul.Id != QLatin1String("anreden"))
      EXPECT_FALSE(l[1].Optionen.contains(QLatin1String("letter_salutation"))) << modul.Id.toStdString();
  }
}

TEST(DefaultLayout, AllBuiltInModules)
{
  const QVector<TERPModulDef> module = ERPEingebauteModule();
  // The exact number is pinned, so adding or removing a built-in module means changing it here. As
  // an assertion it stops the test before the loop.
  ASSERT_EQ(module.size(), 187);
  for (const TERPModulDef &modul : module) {
    SCOPED_TRACE(modul.Id.toStdString());
    TERPFieldLayoutArray l = StandardLayout(modul.Columns, modul.Id);
    LayoutMitSektionsmenu(l);
    ASSERT_GE(l.size(), 2);
    EXPECT_EQ(l[0].ControlType, QStringLiteral("sektionsmenu"));
    EXPECT_EQ(l[0].Verankerung, QStringLiteral("left"));
    EXPECT_EQ(l[1].ControlType, QStringLiteral("kopfzeile"));

    QSet<QString> schluessel;
    int datenObjekte = 0;
    for (const TERPFieldLayout &f : l) {
      EXPECT_FALSE(schluessel.contains(f.Key)) << f.Key.toStdString();
      schluessel.insert(f.Key);
      // The menu and the header are bound to no column; they take part in the check for unique
      // keys above but not in the rules for data fields.
      if (f.Feld.isEmpty())
        continue;
      ++datenObjekte;
      EXPECT_TRUE(IstDatenfeldTyp(f.ControlType)) << f.ControlType.toStdString();
      EXPECT_EQ(f.Key, ObjektIdAusSchluessel(f.Feld));
      // StandardLayout placed the fields at 170; docking the 150 wide menu brings them to 20. Any
      // other value means that an overlapping object stopped the shift or that it ran twice.
      EXPECT_EQ(f.X, 20);
      if (f.ControlType == QLatin1String("lookup")) {
        EXPECT_FALSE(f.LookupModul.isEmpty()) << f.Feld.toStdString();
      }
      // Every yes/no column by the column rules is a check box, never a text box.
      if (ERPIstKennzeichenFeld(f.Feld)) {
        EXPECT_EQ(f.ControlType, QStringLiteral("checkbox")) << f.Feld.toStdString();
        EXPECT_EQ(f.H, 28) << f.Feld.toStdString();
      }
    }
    int erwartet = 0;
    QStringList sektionen;
    for (const TERPColumnDef &c : modul.Columns) {
      // The expected count asks the same rule that decides which columns are shown, so an "_id"
      // column left out on purpose is not reported as missing.
      if (StandardLayoutZeigt(modul.Id, c.Key))
        ++erwartet;
      // Groups are gathered from all columns, including those without an object, because the
      // menu's list is built from the columns and not from the visible fields.
      if (!c.Gruppe.trimmed().isEmpty() && !sektionen.contains(c.Gruppe.trimmed(), Qt::CaseInsensitive))
        sektionen << c.Gruppe.trimmed();
    }
    EXPECT_EQ(datenObjekte, erwartet);
    // No label of the default mask reads as a raw name: no capitals glued to a word, no word of
    // five or more capitals.
    for (const TERPColumnDef &c : modul.Columns) {
      const QString titel = ERPSpaltenTitel(c.Caption);
      // Finds three capitals running into small letters, as in "EUBetrag", where "EUB" is followed
      // by "etrag". "IDs" passes with its two capitals. The pattern is static so that it is built
      // once for the whole loop.
      static const QRegularExpression geklebt(QStringLiteral("[A-ZÄÖÜ]{2}[A-ZÄÖÜ][a-zäöüß]+\\b"),
                                              QRegularExpression::UseUnicodePropertiesOption);
      // (A name in capitals joined by a hyphen stays: "EDIFACT-Code", "SWIFT-Code".)
      static const QRegularExpression versal(QStringLiteral("(?<![-\\w])[A-ZÄÖÜ]{5,}(?![-\\w])"),
                                             QRegularExpression::UseUnicodePropertiesOption);
      EXPECT_FALSE(titel.contains(geklebt)) << titel.toStdString();
      EXPECT_FALSE(titel.contains(versal)) << titel.toStdString();
    }
    EXPECT_EQ(SektionenVon(l), sektionen);

    // Normalising again changes nothing, and the stored form reads back to the same layout.
    TERPFieldLayoutArray nochmal = l;
    // Works because the first pass left the menu anchored "left": a docked menu is not arranged
    // again, so the fields are not shifted a second time.
    LayoutMitSektionsmenu(nochmal);
    EXPECT_TRUE(nochmal == l);
    const QString json = FelderZuJson(l);
    EXPECT_TRUE(FelderAusJson(json) == l);
    EXPECT_EQ(FelderZuJson(FelderAusJson(json)), json);
  }
}

// The tenant's mask shows every one of its settings in the section the settings table names,
// also the ones whose key ends in "_id" (VAT id, SEPA creditor id); a VAT id of a customer is
// text too, while a row reference without a lookup stays out.
TEST(DefaultLayout, TenantMaskShowsEverySettingInItsSection)
{
  ERPModuleRegistrieren();
  TERPModulDef mandant;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("mandant"), mandant));
  TERPFieldLayoutArray l = StandardLayout(mandant.Columns, mandant.Id);
  LayoutMitSektionsmenu(l);
  const QVector<TERPMandantFeld> felder = ERPMandantFelder();
  // Guards against a nearly empty settings table, with which the loop below would pass without
  // checking much.
  ASSERT_GT(felder.size(), 300);
  QStringList sektionen;
  for (const TERPMandantFeld &f : felder) {
    SCOPED_TRACE(f.Key.toStdString());
    const TERPFieldLayout *o = ObjektFuer(l, f.Key);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Sektion, f.Sektion);
    // Rebuilds the expected section list in order of first appearance in the settings table,
    // ignoring case as SektionenVon does, so the comparison after the loop also covers the order
    // of the menu.
    if (!sektionen.contains(f.Sektion, Qt::CaseInsensitive))
      sektionen << f.Sektion;
  }
  EXPECT_EQ(SektionenVon(l), sektionen);
  const TERPFieldLayout *ustid = ObjektFuer(l, QStringLiteral("vat_id"));
  ASSERT_NE(ustid, nullptr);
  EXPECT_EQ(ustid->Sektion, QStringLiteral("Adresse"));
  EXPECT_EQ(ustid->ControlType, QStringLiteral("ustid"));  // the field with the VAT id check
  ASSERT_NE(ObjektFuer(l, QStringLiteral("sepa_creditor_id")), nullptr);
  EXPECT_EQ(ObjektFuer(l, QStringLiteral("sepa_creditor_id"))->Sektion, QStringLiteral("Zahlungsverkehr"));

  // The default layout is not normalised here, since only the presence of the two fields is
  // checked and not their position.
  const TERPFieldLayoutArray kunde = StandardLayout(
      {ERPColumnDef(QStringLiteral("vat_id"), QStringLiteral("USt-ID"), 100, true, QStringLiteral("Optionen")),
       ERPColumnDef(QStringLiteral("article_id"), QStringLiteral("Artikel"), 100, true, QStringLiteral("Optionen"))},
      QStringLiteral("kunden"));
  EXPECT_NE(ObjektFuer(kunde, QStringLiteral("vat_id")), nullptr);
  EXPECT_EQ(ObjektFuer(kunde, QStringLiteral("article_id")), nullptr);
}
