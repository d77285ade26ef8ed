// Images and links of the detail mask: what the mask loads into the image editor, the image
// viewer and the link list, which rows it writes when the user acts, and that a refused write
// is shown with its reason and followed by a reload. First on in-memory tables behind the data
// hooks, then end to end against a kivERPServer with the hooks over the real data source:
// PNG, JPEG and WEBP files added through the mask come back from bildarchiv byte for byte, links
// are added, swapped and removed, and a user without the right to add links is told so.
#include "mask/uERPDetailFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "DetailTestHilfe.h"
#include "MaskeServerSuite.h"
#include "common/kivSatzHooks.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Bildanzeige.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Verknuepfungen.h"
#include "core/uERPModules.h"
#include "mask/uERPSuchDialog.h"
#include "platform/rtl/Exception.h"

using namespace kivTest;

namespace {

// Builds one layout object for a test mask. The key is derived from type and AY, so two objects of
// the same type need different AY values: two link lists at 0 and 300 get their keys from
// "verknuepfungen0" and "verknuepfungen300". With a height of 260 those two positions do not
// overlap either.
TERPFieldLayout Obj(const QString &ATyp, float AY, const QString &AGridModul = QString())
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(ATyp + QString::number(AY));
  f.ControlType = ATyp;
  f.GridModul = AGridModul;
  f.X = 10;
  f.Y = AY;
  f.W = 700;
  f.H = 260;
  f.Dezimalstellen = -1;
  return f;
}

// Builds a detail mask showing record AId of module AModul. Module, edit state and record id are
// set before the layout and ShowRecord, so the controls find their owner when they load.
// ShowRecord gets no field values; images and links come through the data hooks, which therefore
// have to be installed before this call. The caller owns the frame, and control pointers taken
// from it are valid only as long as it lives.
std::unique_ptr<TFrameERPDetail> Zeigen(const TERPFieldLayoutArray &ALayout, const QString &AModul, const QString &AId)
{
  auto f = std::make_unique<TFrameERPDetail>();
  f->resize(900, 900);
  f->SetModul(AModul);
  f->SetBearbeitbar(true);
  f->SetActiveRecordId(AId);
  f->SetLayout(ALayout);
  f->ShowRecord({}, {});
  return f;
}

// ---------------------------------------------------------------------------------------------
// In-memory tables behind the data hooks: reads by one field, writes logged, refusals raised
// with a reason the way the workspace's hooks raise them. The hooks are put back afterwards.
class TFakeTabellen : public THookSicherung {
public:
  // The hooks capture this, so the object must stay where it was built and outlive the mask that
  // calls them. The tests declare it before the frame, and locals are destroyed in reverse order.
  TFakeTabellen()
  {
    // Filters by exactly one field, so narrowing to an owner module, a role or a target is left to
    // the control under test. The id is compared with the row's Id, not with a cell, because most
    // tables here list no id column.
    ERPGridDatenLader = [this](const QString &AModul, const QString &AFeld, const QString &AWert) {
      TKivERPGridDaten d;
      d.Spalten = Spalten.value(AModul);
      d.Captions = Captions.value(AModul, d.Spalten);
      // An unknown field gives -1, and value(-1) then yields an empty string: such a read matches
      // only when the wanted value is empty too.
      const int i = d.Spalten.indexOf(AFeld);
      for (const TKivERPGridZeile &z : Zeilen.value(AModul))
        if (AFeld == u"id" ? z.Id == AWert : z.Zellen.value(i) == AWert)
          d.Zeilen << z;
      return d;
    };
    // A missing row is reported by false plus an emptied AZeile, not by an exception. Assignments
    // or links whose target is gone, such as "GELOESCHT" or "k9", are set up to reach this case.
    ERPDatensatzLader = [this](const QString &AModul, const QString &AId, TKivERPGridZeile &AZeile) {
      for (const TKivERPGridZeile &z : Zeilen.value(AModul))
        if (z.Id == AId) {
          AZeile = z;
          return true;
        }
      AZeile = {};
      return false;
    };
    // The call is logged before the refusal is checked, so Protokoll also shows attempts that were
    // turned down. A refused insert throws before it stores anything or uses up a number.
    ERPDatensatzEinfueger = [this](const QString &AModul, const QStringList &AWerte) {
      Protokoll << QStringLiteral("neu %1 %2").arg(AModul, AWerte.join(u','));
      if (Verweigert.contains(AModul))
        throw Exception(QStringLiteral("Keine Berechtigung: %1:neu").arg(AModul));
      // One counter serves all modules. Adding the first image therefore creates "bildarchiv-1"
      // and then "bildzuordnungen-2".
      const QString id = QStringLiteral("%1-%2").arg(AModul).arg(++FNaechste);
      Zeilen[AModul] << TKivERPGridZeile{id, 1, AWerte};
      return id;
    };
    // AVersion is logged but not compared with the row; a version conflict is played by putting
    // the module into Verweigert. AWerte replaces the whole row, so the caller must send every
    // column in the order of Spalten, unchanged ones included. An unknown id changes nothing.
    ERPDatensatzAktualisierer = [this](const QString &AModul, const QString &AId, int32_t AVersion,
                                       const QStringList &AWerte) {
      Protokoll << QStringLiteral("aendern %1 %2 %3").arg(AId).arg(AVersion).arg(AWerte.join(u','));
      if (Verweigert.contains(AModul))
        throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
      // operator[] gives access to the stored list, so the change lasts; the readers use value()
      // and work on a copy.
      for (TKivERPGridZeile &z : Zeilen[AModul])
        if (z.Id == AId) {
          z.Zellen = AWerte;
          // Raised as on a real update, so a later write logs the new version only if the control
          // has picked it up.
          ++z.RowVersion;
        }
    };
    // Removes by id alone. The version appears in the log, which lets a test check that the
    // control passed on the one it had read.
    ERPDatensatzLoescher = [this](const QString &AModul, const QString &AId, int32_t AVersion) {
      Protokoll << QStringLiteral("loeschen %1 %2").arg(AId).arg(AVersion);
      if (Verweigert.contains(AModul))
        throw Exception(QStringLiteral("Keine Berechtigung: %1:loeschen").arg(AModul));
      auto &l = Zeilen[AModul];
      l.erase(std::remove_if(l.begin(), l.end(), [&](const TKivERPGridZeile &z) { return z.Id == AId; }), l.end());
    };
    // Offers every row of the module and ignores the third argument. Leaving out records that are
    // already linked is thus the control's work, which the dialog test depends on.
    ERPLookupLader = [this](const QString &AModul, const QString &AAnzeige, const QString &) {
      TKivERPLookupZeilen r;
      const int i = Spalten.value(AModul).indexOf(AAnzeige);
      for (const TKivERPGridZeile &z : Zeilen.value(AModul))
        r << TKivERPLookupZeile{z.Id, z.Zellen.value(i), z.Id, QString()};
      return r;
    };
    ERPMeldungAnzeiger = [this](const QString &ATitel, const QString &AText) {
      Meldungen << ATitel + QStringLiteral(": ") + AText;
    };
    // Answers every question with yes, so an action that asks first carries on without a user.
    ERPFrageSteller = [](const QString &, const QString &) { return true; };
    // The order of these names fixes the position of each value in Zellen and AWerte, and so also
    // the comma lists the tests expect in Protokoll.
    Spalten[QStringLiteral("bildarchiv")] = {"file_name", "content_type", "caption", "image_base64"};
    Spalten[QStringLiteral("bildzuordnungen")] = {"owner_module", "owner_id", "image_id", "sort_order"};
    Spalten[QStringLiteral("verknuepfungen")] = {"source_module", "source_id", "target_module",
                                                 "target_id",     "role",      "sort_order", "remark"};
  }
  // Puts a row straight into the table without a log entry. It starts at version 3 while inserted
  // rows start at 1, so a 3 in Protokoll shows that the version was read from the row.
  void Zeile(const QString &AModul, const QString &AId, const QStringList &AZellen)
  {
    Zeilen[AModul] << TKivERPGridZeile{AId, 3, AZellen};
  }
  // Archive ids of the image assignments of a record in their sort order.
  QHash<QString, QStringList> Spalten, Captions;
  // Rows by module. The list order stands for the server's order, which decides between equal sort
  // orders.
  QHash<QString, QList<TKivERPGridZeile>> Zeilen;
  // Verweigert holds module names; inserts, updates and deletes of a listed module throw, while
  // reads go on working. Protokoll and Meldungen grow until a test clears them.
  QStringList Protokoll, Meldungen, Verweigert;

private:
  int FNaechste = 0;
};

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// content.
QStringList Ids(const TKivERPBildEintraege &AEintraege)
{
  QStringList r;
  for (const TKivERPBildEintrag &e : AEintraege)
    r << e.Id;
  return r;
}

// The same for links: the ids of the linked records in display order, not the ids of the link
// rows.
QStringList ZielIds(const TKivERPVerknuepfungListe &AEintraege)
{
  QStringList r;
  for (const TKivERPVerknuepfung &e : AEintraege)
    r << e.ZielId;
  return r;
}

// ---------------------------------------------------------------------------------------------

TEST(DetailBilder, LadenSortiertNachSortOrderUndBesitzer)
{
  TFakeTabellen t;
  // Deliberately no image data: this test looks at order and assignment, so the editor only has to
  // carry the text along.
  const QString b64 = QString::fromLatin1(QByteArray("kein Bild").toBase64());
  for (const char *id : {"A", "B", "C"})
    t.Zeile("bildarchiv", id, {QStringLiteral("%1.png").arg(id), "image/png", "", b64});
  // Equal sort orders keep the server's order; a row without a number sorts by its position
  // among the matching rows; another owner module and another record never show.
  t.Zeile("bildzuordnungen", "z1", {"artikel", "7", "A", "2"});
  t.Zeile("bildzuordnungen", "z2", {"artikel", "7", "B", "1"});
  // Upper case and a trailing blank still count as the owner "artikel"; this row has to appear as
  // C.
  t.Zeile("bildzuordnungen", "z3", {"ARTIKEL ", "7", "C", "1"});
  t.Zeile("bildzuordnungen", "z4", {"hersteller", "7", "B", "0"});
  t.Zeile("bildzuordnungen", "z5", {"artikel", "8", "B", "0"});
  // Two edge cases in one row: "x" is no number, so its place as the last of the four matching
  // rows puts it behind sort order 2, and its archive image does not exist.
  t.Zeile("bildzuordnungen", "z6", {"artikel", "7", "GELOESCHT", "x"});

  TERPFieldLayout auto1 = Obj(QStringLiteral("bilder"), 0, QStringLiteral("(auto)"));
  // A fixed module name overrides the mask's own: the viewer shows the images of "hersteller" with
  // the same record id 7, which is z4 alone.
  TERPFieldLayout fremd = Obj(QStringLiteral("bildanzeige"), 300, QStringLiteral("hersteller"));
  auto f = Zeigen({auto1, fremd}, QStringLiteral("artikel"), QStringLiteral("7"));
  auto *ed = Erstes<TKivERPBilder>(f->Inhalt());
  auto *anz = Erstes<TKivERPBildanzeige>(f->Inhalt());
  ASSERT_TRUE(ed && anz);
  EXPECT_EQ(ERPTagText(ed), QStringLiteral("artikel")) << "(auto) stores under the mask's own module";
  EXPECT_EQ(Ids(ed->Eintraege()), QStringList({"B", "C", "A", "GELOESCHT"}));
  EXPECT_EQ(ed->Eintraege()[0].Dateiname, QStringLiteral("B.png"));
  // RefId is the assignment row, Id the archive row. Removing and moving work on RefId and its
  // RowVersion, which is why the archive stays untouched.
  EXPECT_EQ(ed->Eintraege()[0].RefId, QStringLiteral("z2"));
  EXPECT_EQ(ed->Eintraege()[0].RowVersion, 3);
  EXPECT_TRUE(ed->Eintraege()[3].Base64.isEmpty()) << "a deleted archive row leaves an entry without data";
  EXPECT_EQ(ed->Spalten(), QStringList({"file_name|content_type|caption|image_base64",
                                        "owner_module|owner_id|image_id|sort_order"}));
  EXPECT_EQ(Ids(anz->Eintraege()), QStringList({"B"}));

  // The entry without archive data can still be removed: only its assignment goes.
  ed->Waehlen(3);
  ed->Entfernen();
  EXPECT_EQ(t.Protokoll, QStringList({"loeschen z6 3"}));
  EXPECT_EQ(Ids(ed->Eintraege()), QStringList({"B", "C", "A"}));
  EXPECT_EQ(t.Zeilen["bildarchiv"].size(), 3) << "the archive image itself stays";

  // Moving an image writes every assignment with its new position.
  t.Protokoll.clear();
  ed->Verschieben(2, 0);
  // The order B, C, A becomes A, B, C and is numbered from 1: z1 goes from 2 to 1, z2 from 1 to 2,
  // z3 from 1 to 3. The write for z3 also replaces "ARTIKEL " by the mask's module name.
  EXPECT_EQ(t.Protokoll, QStringList({"aendern z1 3 artikel,7,A,1", "aendern z2 3 artikel,7,B,2",
                                      "aendern z3 3 artikel,7,C,3"}));
  EXPECT_EQ(Ids(ed->Eintraege()), QStringList({"A", "B", "C"}));
}

// Calls the editor's OnHinzufuegen directly with name, type and Base64, so no file has to be
// chosen. Verweigert then blocks only the second of the two writes.
TEST(DetailBilder, HinzufuegenSchreibtArchivUndZuordnungVerweigertMitGrund)
{
  TFakeTabellen t;
  auto f = Zeigen({Obj(QStringLiteral("bilder"), 0)}, QStringLiteral("artikel"), QStringLiteral("7"));
  auto *ed = Erstes<TKivERPBilder>(f->Inhalt());
  ASSERT_NE(ed, nullptr);
  ed->OnHinzufuegen(ed, QStringLiteral("a.png"), QStringLiteral("image/png"), QStringLiteral("QUJD"));
  // The archive row has to come first, because the assignment stores the id that its insert
  // returned. The caption is left empty, and the first image of a record gets sort order 1.
  EXPECT_EQ(t.Protokoll, QStringList({"neu bildarchiv a.png,image/png,,QUJD",
                                      "neu bildzuordnungen artikel,7,bildarchiv-1,1"}));
  EXPECT_EQ(Ids(ed->Eintraege()), QStringList({"bildarchiv-1"}));
  EXPECT_TRUE(t.Meldungen.isEmpty());

  // The assignment is refused: the reason shows under "Bilder", the list is read again.
  t.Verweigert << QStringLiteral("bildzuordnungen");
  t.Zeile("bildzuordnungen", "fremd", {"artikel", "7", "bildarchiv-1", "2"});
  // The archive still accepts the image; only the assignment throws. The row "fremd" was placed in
  // the table behind the editor's back, so a count of 2 is possible only after a new read.
  ed->OnHinzufuegen(ed, QStringLiteral("b.png"), QStringLiteral("image/png"), QStringLiteral("QUJD"));
  ASSERT_EQ(t.Meldungen.size(), 1);
  EXPECT_EQ(t.Meldungen[0], QStringLiteral("Bilder: Das Bild \"b.png\" konnte nicht gespeichert werden.\n\n"
                                           "Keine Berechtigung: bildzuordnungen:neu"));
  EXPECT_EQ(ed->Eintraege().size(), 2u) << "reloaded: a row written by someone else shows";
  // A refused removal is not silent either.
  ed->Waehlen(0);
  // Deleting goes to the same refused module. Entry 0 keeps its place, and the message names the
  // file so the user knows which image is meant.
  ed->Entfernen();
  ASSERT_EQ(t.Meldungen.size(), 2);
  EXPECT_TRUE(t.Meldungen[1].startsWith(QStringLiteral("Bilder: Das Bild \"a.png\" konnte nicht entfernt werden.")));
  EXPECT_EQ(ed->Eintraege().size(), 2u);
}

TEST(DetailBilder, VerknuepfungenSpaltenReihenfolgeUndDialog)
{
  TFakeTabellen t;
  // Six columns, of which only number and name are fit for display; each of the other four stands
  // for one reason to be left out.
  t.Spalten[QStringLiteral("kontakte")] = {"id", "number", "partner_id", "name", "photo_base64", "created_utc"};
  t.Captions[QStringLiteral("kontakte")] = {"Id", "Nummer", "Partner", "Name", "Foto", "Angelegt"};
  for (int i = 1; i <= 4; ++i)
    t.Zeile("kontakte", QStringLiteral("k%1").arg(i), {"", QStringLiteral("N%1").arg(i), "p", QStringLiteral("Name %1").arg(i), "", ""});
  for (int i = 1; i <= 3; ++i)
    t.Zeile("verknuepfungen", QStringLiteral("L%1").arg(i),
            {"ticket", "5", "kontakte", QStringLiteral("k%1").arg(i), "", QString::number(i), QStringLiteral("b%1").arg(i)});
  // Sort order 0 would put k4 first if the role were ignored. The list has no role of its own, so
  // it takes only links with an empty one.
  t.Zeile("verknuepfungen", "Lrolle", {"ticket", "5", "kontakte", "k4", "cc", "0", ""});
  // Contact k9 does not exist. The link must still show, or the user could not see and remove it.
  t.Zeile("verknuepfungen", "Lweg", {"ticket", "5", "kontakte", "k9", "", "4", ""});

  TERPFieldLayout links = Obj(QStringLiteral("verknuepfungen"), 0, QStringLiteral("kontakte"));
  TERPFieldLayout ohneZiel = Obj(QStringLiteral("verknuepfungen"), 300);
  auto f = Zeigen({links, ohneZiel}, QStringLiteral("ticket"), QStringLiteral("5"));
  const QList<TKivERPVerknuepfungen *> listen = Alle<TKivERPVerknuepfungen>(f->Inhalt());
  ASSERT_EQ(listen.size(), 2);
  // Relies on the lists arriving in layout order: the first has a target module, the second has
  // none.
  TKivERPVerknuepfungen *v = listen[0];
  EXPECT_EQ(v->Spalten(), QStringList({"number", "name"})) << "ids, keys ending in _id, Base64 and _utc are left out";
  // Column 1 of the grid is column 3 of the table, so the caption has to be looked up by field
  // name and not by grid position.
  EXPECT_EQ(v->Grid()->Spalte(1)->Header, QStringLiteral("Name"));
  EXPECT_EQ(ZielIds(v->Eintraege()), QStringList({"k1", "k2", "k3", "k9"})) << "another role stays out";
  EXPECT_EQ(v->Eintraege()[0].Zellen, QStringList({"N1", "Name 1"}));
  EXPECT_EQ(v->Eintraege()[3].Zellen, QStringList({"(Datensatz nicht gefunden)", ""}));
  EXPECT_TRUE(listen[1]->Spalten().isEmpty()) << "no target module: neither columns";
  EXPECT_TRUE(listen[1]->Eintraege().empty()) << "nor entries, although link rows exist";

  // Swapping two links whose sort orders are 1..n writes exactly those two rows.
  v->Grid()->selectRow(2);
  v->Verschieben(-1);
  // k3 moves up from 3 to 2 and k2 down from 2 to 3. Both rows are written in full, so the remarks
  // b3 and b2 must travel with their links.
  EXPECT_EQ(t.Protokoll, QStringList({"aendern L3 3 ticket,5,kontakte,k3,,2,b3", "aendern L2 3 ticket,5,kontakte,k2,,3,b2"}));
  EXPECT_EQ(ZielIds(v->Eintraege()), QStringList({"k1", "k3", "k2", "k9"}));

  // The add dialog never offers a record linked in this list.
  t.Protokoll.clear();
  TKivERPLookupZeilen angeboten;
  // The choice has to be set up before Hinzufuegen opens the dialog; the rows on offer are
  // collected in angeboten along the way.
  SuchDialogWaehlt(QStringLiteral("k4"), &angeboten);
  v->Hinzufuegen();
  ASSERT_EQ(angeboten.size(), 1);
  // k1 to k3 are linked here already. k4 is linked too, but under the role "cc", which this list
  // does not show, so it remains on offer.
  EXPECT_EQ(angeboten[0].Id, QStringLiteral("k4"));
  // Four links are in the list, so the new one gets sort order 5. Role and remark stay empty.
  EXPECT_EQ(t.Protokoll, QStringList({"neu verknuepfungen ticket,5,kontakte,k4,,5,"}));
  EXPECT_EQ(ZielIds(v->Eintraege()).last(), QStringLiteral("k4"));

  // A refused insert shows the fixed text with its reason, and the list is read again.
  t.Verweigert << QStringLiteral("verknuepfungen");
  // k1 to k4 are all linked by now; without a further contact the dialog would have nothing to
  // offer.
  t.Zeile("kontakte", "k5", {"", "N5", "p", "Name 5", "", ""});
  SuchDialogWaehlt(QStringLiteral("k5"));
  const size_t vorher = v->Eintraege().size();
  v->Hinzufuegen();
  ASSERT_EQ(t.Meldungen.size(), 1);
  EXPECT_EQ(t.Meldungen[0], QStringLiteral("Verknüpfungen: Die Verknüpfung konnte nicht gespeichert werden.\n\n"
                                           "Keine Berechtigung: verknuepfungen:neu"));
  EXPECT_EQ(v->Eintraege().size(), vorher);
  // A refused reorder says so too, and the reload puts the server's order back.
  v->Grid()->selectRow(1);
  // Without the refusal k3 would move ahead of k1. The expected order below is the one from before
  // the attempt.
  v->Verschieben(-1);
  ASSERT_EQ(t.Meldungen.size(), 2);
  EXPECT_TRUE(t.Meldungen[1].endsWith(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert.")));
  EXPECT_EQ(ZielIds(v->Eintraege()), QStringList({"k1", "k3", "k2", "k9", "k4"}));
}

// Checks what a link list does around opening a record: it passes on the mask's write protection
// for the duration of the call, clears it even when the dialog throws, and reads its rows again.
TEST(DetailBilder, OeffnenSetztSchreibschutzDerElternUndLaedtNeu)
{
  TFakeTabellen t;
  t.Spalten[QStringLiteral("kontakte")] = {"number"};
  t.Zeile("kontakte", "k1", {"N1"});
  t.Zeile("verknuepfungen", "L1", {"ticket", "5", "kontakte", "k1", "", "1", ""});
  auto f = Zeigen({Obj(QStringLiteral("verknuepfungen"), 0, QStringLiteral("kontakte"))}, QStringLiteral("ticket"),
                  QStringLiteral("5"));
  // Set after the mask has been shown, so the list must use the state at the time of opening and
  // not the one it was built with.
  f->SetBearbeitbar(false);
  auto *v = Erstes<TKivERPVerknuepfungen>(f->Inhalt());
  ASSERT_NE(v, nullptr);
  QStringList geoeffnet;
  // Stands in for the record dialog. The flag is read inside the call, because it is only set
  // while the dialog is open. The cell is changed directly in the table, so "N1-neu" can reach the
  // list only by a reload, and the exception takes the place of a normal return.
  ERPDatensatzDialogOeffner = [&](const QString &AModul, const QString &AFeld, const QString &AParent, const QString &AId) -> bool {
    geoeffnet << QStringList{AModul, AFeld, AParent, AId, ERPDetailElternSchreibgeschuetzt ? "rw-aus" : "rw-an"}.join(u'|');
    t.Zeilen["kontakte"][0].Zellen = QStringList{"N1-neu"};
    throw Exception(QStringLiteral("Dialog kaputt"));
  };
  v->Grid()->selectRow(0);
  v->Oeffnen();
  // The lambda refers to locals of this test and must not stay installed after them.
  ERPDatensatzDialogOeffner = nullptr;
  // Field and parent are empty because an existing record is opened by its id alone; "rw-aus"
  // shows that the protection was active during the call.
  EXPECT_EQ(geoeffnet, QStringList({"kontakte|||k1|rw-aus"}));
  EXPECT_FALSE(ERPDetailElternSchreibgeschuetzt) << "reset also after an exception";
  ASSERT_EQ(t.Meldungen.size(), 1);
  EXPECT_TRUE(t.Meldungen[0].endsWith(QStringLiteral("Dialog kaputt")));
  EXPECT_EQ(v->Eintraege()[0].Zellen, QStringList({"N1-neu"})) << "read again whatever the dialog returned";
}

// ---------------------------------------------------------------------------------------------
// End to end.

// The workspace's own hooks over the real data source (writes the server refuses raise with its
// reason), with the messages recorded and every question answered yes.
class TServerHooks : public TSatzHooks {
public:
  // Runs after the base constructor, so these two assignments take the place of whatever was
  // installed before.
  TServerHooks()
  {
    ERPMeldungAnzeiger = [this](const QString &ATitel, const QString &AText) { Meldungen << ATitel + QStringLiteral(": ") + AText; };
    ERPFrageSteller = [](const QString &, const QString &) { return true; };
  }
  // Collects over the whole life of the object. A test that expects exactly one message has to
  // make sure that none came before it.
  QStringList Meldungen;
};

class DetailBilderServer : public TMaskeServerSuite {
protected:
  // Link rows of a record as "target_id:sort_order", in sort order.
  static QStringList LinksAmServer(const QString &AId)
  {
    // Reads through the data source of the current login and not through the mask, so the result
    // does not depend on what a control has in memory.
    auto q = ERPDatenquelle(QStringLiteral("verknuepfungen"));
    const int ziel = q->Spalten().indexOf(QStringLiteral("target_id")), sort = q->Spalten().indexOf(QStringLiteral("sort_order"));
    QList<std::pair<int, QString>> r;
    // Selects by source_id only; source module and role are not checked here.
    for (const TERPDatensatz &s : q->Detailzeilen(QStringLiteral("source_id"), AId))
      r << std::pair{s.Zellen.value(sort).toInt(), s.Zellen.value(ziel) + u':' + s.Zellen.value(sort)};
    // Sorts by number, since as text "10" would come before "2". Equal numbers keep the order in
    // which the server sent them.
    std::stable_sort(r.begin(), r.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    QStringList l;
    for (const auto &p : r)
      l << p.second;
    return l;
  }
};

// An unreadable file gives an empty array, not an error of its own.
QByteArray Datei(const QString &APfad)
{
  QFile f(APfad);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(DetailBilderServer, PngJpegWebpKommenBytegenauAusDemArchiv)
{
  // Checked first so that a missing plugin is reported as such and not as a failed write further
  // down.
  ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("webp")) << "the WEBP image plugin is missing";
  TServerHooks hooks;
  const QString artikel = Anlegen(QStringLiteral("artikel"), {{QStringLiteral("article_number"), QStringLiteral("BILD-1")},
                                                              {QStringLiteral("description"), QStringLiteral("Bilderartikel")}});
  // Deletes the files when the test ends. They have to exist until then, because the byte
  // comparison reads them again.
  QTemporaryDir dir;
  QImage bild(64, 40, QImage::Format_RGB32);
  for (int y = 0; y < bild.height(); ++y)
    for (int x = 0; x < bild.width(); ++x)
      bild.setPixel(x, y, qRgb(x * 4, y * 6, (x * y) % 256));
  QStringList pfade;
  for (const char *format : {"png", "jpg", "webp"}) {
    const QString pfad = dir.filePath(QStringLiteral("muster.%1").arg(QLatin1String(format)));
    // The file ending "jpg" is written with the format name "jpeg"; the other two serve as both.
    // Comparing with a QByteArray compares the text, where two plain char pointers would compare
    // addresses.
    QImageWriter w(pfad, format == QByteArray("jpg") ? "jpeg" : format);
    ASSERT_TRUE(w.write(bild)) << w.errorString().toStdString();
    pfade << pfad;
  }
  // Replaces the file dialog and hands over all three files at once. The list is captured by
  // value, so the hook does not depend on the local variable.
  ERPBilderDateiWaehler = [pfade](QWidget *, const QString &, const QString &) { return pfade; };

  // Despite this name the rows are stored under the owner "artikel", as the query below checks.
  // The viewer has no module name at all and shows the same images.
  TERPFieldLayout editor = Obj(QStringLiteral("bilder"), 0, QStringLiteral("artikel_bilder"));
  TERPFieldLayout anzeige = Obj(QStringLiteral("bildanzeige"), 300);
  anzeige.Optionen = QStringLiteral("Unterschrift");
  auto f = Zeigen({editor, anzeige}, QStringLiteral("artikel"), artikel);
  auto *ed = Erstes<TKivERPBilder>(f->Inhalt());
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ed->Bearbeitbar());
  ed->Hinzufuegen();
  EXPECT_TRUE(hooks.Meldungen.isEmpty()) << hooks.Meldungen.join(u'\n').toStdString();
  ASSERT_EQ(ed->Eintraege().size(), 3u);

  // Straight from the server's tables: three assignments of this article, and archive rows whose
  // Base64 decodes to the very bytes of the files.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT group_concat(sort_order, ',') FROM (SELECT sort_order FROM bildzuordnungen "
                                  "WHERE owner_id = ? AND owner_module = 'artikel' AND is_deleted = 0 ORDER BY sort_order)"),
                   {artikel}),
            QStringLiteral("1,2,3"));
  // The entries must follow the order in which the files were chosen, so index i stands for the
  // same image in both lists.
  for (int i = 0; i < 3; ++i) {
    const TKivERPBildEintrag &e = ed->Eintraege()[size_t(i)];
    SCOPED_TRACE(e.Dateiname.toStdString());
    EXPECT_EQ(e.Dateiname, QFileInfo(pfade[i]).fileName());
    // Taken from the database by archive id, so the comparison covers what was stored and not the
    // editor's own copy.
    const QString b64 = DbWert(QStringLiteral("SELECT image_base64 FROM bildarchiv WHERE id = ?"), {e.Id});
    const QByteArray bytes = QByteArray::fromBase64(b64.toLatin1());
    EXPECT_EQ(bytes, Datei(pfade[i]));
    EXPECT_EQ(DbWert(QStringLiteral("SELECT content_type FROM bildarchiv WHERE id = ?"), {e.Id}),
              QStringList({"image/png", "image/jpeg", "image/webp"})[i]);
    QImage dekodiert;
    ASSERT_TRUE(TKivERPBilder::BitmapAusBase64(b64, &dekodiert));
    // The size must match for all three formats; a pixel is compared for PNG alone, after
    // conversion to the pixel format of the original.
    EXPECT_EQ(dekodiert.size(), bild.size());
    if (i == 0)  // PNG is lossless
      EXPECT_EQ(dekodiert.convertToFormat(QImage::Format_RGB32).pixel(10, 10), bild.pixel(10, 10)) << i;
  }
  EXPECT_FALSE(ed->VorschauBild().isNull());

  // Reorder and remove through the editor, then a fresh mask reads the server's state.
  ed->Waehlen(2);
  // png, jpg, webp becomes webp, png, jpg. Index 1 is then the PNG, and removing it leaves webp
  // and jpg.
  ed->Verschieben(2, 0);
  ed->Waehlen(1);
  ed->Entfernen();
  EXPECT_TRUE(hooks.Meldungen.isEmpty()) << hooks.Meldungen.join(u'\n').toStdString();
  // A second mask has to load everything anew, so it shows what was written and not what the first
  // editor remembers.
  auto neu = Zeigen({editor, anzeige}, QStringLiteral("artikel"), artikel);
  auto *ed2 = Erstes<TKivERPBilder>(neu->Inhalt());
  QStringList namen;
  for (const TKivERPBildEintrag &e : ed2->Eintraege())
    namen << e.Dateiname;
  EXPECT_EQ(namen, QStringList({"muster.webp", "muster.jpg"}));
  auto *anz = Erstes<TKivERPBildanzeige>(neu->Inhalt());
  ASSERT_EQ(anz->Anzahl(), 2);
  EXPECT_FALSE(anz->Bild().isNull());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM bildarchiv WHERE file_name LIKE 'muster.%' AND is_deleted = 0")),
            QStringLiteral("3"))
      << "removing an image from a record keeps the archive image";
}

TEST_F(DetailBilderServer, VerknuepfungenHinzufuegenTauschenEntfernenUndOhneRecht)
{
  TServerHooks hooks;
  const QString ticket = Anlegen(QStringLiteral("ticket"), {{QStringLiteral("ticket_number"), QStringLiteral("T-LINK")},
                                                            {QStringLiteral("subject"), QStringLiteral("Verknüpft")}});
  QStringList kunden;
  for (int i = 1; i <= 3; ++i)
    kunden << Anlegen(QStringLiteral("kunden"), {{QStringLiteral("customer_number"), QStringLiteral("VK-%1").arg(i)},
                                                 {QStringLiteral("company"), QStringLiteral("Firma %1").arg(i)}});
  TERPFieldLayout links = Obj(QStringLiteral("verknuepfungen"), 0, QStringLiteral("kunden"));
  // Named columns replace the automatic choice and also set the order: company comes before the
  // number.
  links.GridSpalten = QStringLiteral("company|customer_number");
  // The role is written into each new link and also decides which links the list shows.
  links.Rolle = QStringLiteral("kunde");
  auto f = Zeigen({links}, QStringLiteral("ticket"), ticket);
  auto *v = Erstes<TKivERPVerknuepfungen>(f->Inhalt());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Spalten(), QStringList({"company", "customer_number"}));
  for (const QString &k : kunden) {
    // The choice is set up anew for each customer, right before the dialog it is meant for.
    SuchDialogWaehlt(k);
    v->Hinzufuegen();
  }
  EXPECT_TRUE(hooks.Meldungen.isEmpty()) << hooks.Meldungen.join(u'\n').toStdString();
  EXPECT_EQ(LinksAmServer(ticket), QStringList({kunden[0] + ":1", kunden[1] + ":2", kunden[2] + ":3"}));
  ASSERT_EQ(v->Eintraege().size(), 3u);
  EXPECT_EQ(v->Eintraege()[2].Zellen, QStringList({"Firma 3", "VK-3"}));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT source_module || '|' || target_module || '|' || role FROM verknuepfungen "
                                  "WHERE target_id = ?"),
                   {kunden[0]}),
            QStringLiteral("ticket|kunden|kunde"));

  // Swap the last two, remove the first; a second login reads exactly this.
  v->Grid()->selectRow(2);
  v->Verschieben(-1);
  v->Grid()->selectRow(0);
  v->Entfernen();
  EXPECT_TRUE(hooks.Meldungen.isEmpty()) << hooks.Meldungen.join(u'\n').toStdString();
  Wechseln(FServer->AdminLogin(), FServer->AdminPasswort());
  // The swap gives kunden[2] the 2 and kunden[1] the 3. Removing the first link does not renumber
  // the rest, so the numbers begin at 2.
  EXPECT_EQ(LinksAmServer(ticket), QStringList({kunden[2] + ":2", kunden[1] + ":3"}));
  auto neu = Zeigen({links}, QStringLiteral("ticket"), ticket);
  EXPECT_EQ(ZielIds(Erstes<TKivERPVerknuepfungen>(neu->Inhalt())->Eintraege()), QStringList({kunden[2], kunden[1]}));

  // A user who may read and change links but not add them: the server refuses, the mask says so.
  {
    // The block closes this direct database access before the new user logs in.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    // Viewing is allowed everywhere and links may be changed, so the mask loads as usual and only
    // the insert lacks its right, "verknuepfungen:neu".
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("ohne-neu"), QStringLiteral("pw-ohne-neu-1"), mandant,
                                   {QStringLiteral("*:ansehen"), QStringLiteral("verknuepfungen:bearbeiten")});
  }
  Wechseln(QStringLiteral("ohne-neu"), QStringLiteral("pw-ohne-neu-1"));
  auto fremd = Zeigen({links}, QStringLiteral("ticket"), ticket);
  auto *v3 = Erstes<TKivERPVerknuepfungen>(fremd->Inhalt());
  ASSERT_EQ(v3->Eintraege().size(), 2u);
  // kunden[0] was removed from the list above and can therefore be chosen again.
  SuchDialogWaehlt(kunden[0]);
  v3->Hinzufuegen();
  // hooks has been recording since the start of the test and was still empty after the last
  // change, so this one message belongs to the refused insert.
  ASSERT_EQ(hooks.Meldungen.size(), 1);
  EXPECT_TRUE(hooks.Meldungen[0].startsWith(
      QStringLiteral("Verknüpfungen: Die Verknüpfung konnte nicht gespeichert werden.")));
  EXPECT_TRUE(hooks.Meldungen[0].contains(QStringLiteral("verknuepfungen:neu"))) << hooks.Meldungen[0].toStdString();
  EXPECT_EQ(v3->Eintraege().size(), 2u);
  // Back to the administrator, so that the final read does not depend on the limited user's
  // rights. The links must be the same as before the attempt.
  Wechseln(FServer->AdminLogin(), FServer->AdminPasswort());
  EXPECT_EQ(LinksAmServer(ticket), QStringList({kunden[2] + ":2", kunden[1] + ":3"}));
}

} // namespace
