// What the build puts into each kind of data control, and how it creates and binds the display,
// container and embedded objects (hooks, record id, read-only), the header band and the grid
// fill queue.
#include "mask/uERPDetailFrame.h"

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/kivERP.Verknuepfungen.h"
#include "controls/uERPDialog.h"
#include "controls/uERPTextDialog.h"
#include "richedit/kivRichEditor.HtmlSurface.h"
#include "richedit/richedit_test_util.h"
#include "connection/uERPUStIdHook.h"
#include "core/uERPFeldRegeln.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.Kopfzeile.h"
#include "controls/kivERP.MailView.h"
#include "mask/kivERP.Tabs.h"
#include "mask/uERPPruefDialoge.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"

#include "DetailTestHilfe.h"
#include "FesterMesser.h"
#include "common/kivSatzHooks.h"

#include <QDeadlineTimer>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QtMath>

#include <gtest/gtest.h>

#include <memory>

using kivTest::Alle;
using kivTest::Erstes;

namespace {

// Builds one layout item at x 10. The key is computed from type, field and Y joined into one
// string, so two items on the same column need different AY values: the two vat_id items further
// down yield "ustidvat_id30" and "ustidvat_id60". Items that share all three would share their
// key.
TERPFieldLayout ObjDetaildaten(const QString &ATyp, const QString &AFeld, float AY, float AW = 400, float AH = 0)
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(ATyp + AFeld + QString::number(AY));
  f.ControlType = ATyp;
  f.Feld = AFeld;
  f.X = 10;
  f.Y = AY;
  f.W = AW;
  f.H = AH;
  f.Dezimalstellen = -1;
  return f;
}

// The caption is "Cap " plus the key, which the memo's title check relies on. The order of AKeys
// fixes the order of the record's values: the value list handed to Zeigen, and the one
// CollectValues returns, run parallel to it.
QVector<TERPColumnDef> SpaltenDetaildaten(const QStringList &AKeys)
{
  QVector<TERPColumnDef> r;
  for (const QString &k : AKeys)
    r << ERPColumnDef(k, QStringLiteral("Cap ") + k, 100, true, QString());
  return r;
}


// Builds a frame the way most tests need it. Module, editability and record id are set before the
// layout and the record, because the build reads them, for example to decide whether embedded
// objects may be edited. An empty AId stands for a record that has not been saved yet. The caller
// owns the frame, and controls fetched from it are valid only as long as it lives.
std::unique_ptr<TFrameERPDetail> Zeigen(const TERPFieldLayoutArray &ALayout, const QVector<TERPColumnDef> &ASpalten,
                                        const QStringList &AWerte, const QString &AModul = QStringLiteral("m"),
                                        const QString &AId = QStringLiteral("17"), bool ABearbeitbar = true)
{
  auto f = std::make_unique<TFrameERPDetail>();
  f->resize(900, 700);
  f->SetModul(AModul);
  f->SetBearbeitbar(ABearbeitbar);
  f->SetActiveRecordId(AId);
  f->SetLayout(ALayout);
  f->ShowRecord(ASpalten, AWerte);
  return f;
}

}  // namespace

// One mask holds a control of each kind, filled from a single record. Some columns have no item of
// their own: country feeds the phone field, and the three vat_id_check columns feed the VAT id
// field.
TEST(DetailDaten, WertEinfuellenJeTyp)
{
  TERPFieldLayout tel = ObjDetaildaten(QStringLiteral("telefon"), QStringLiteral("phone"), 0);
  TERPFieldLayout ust = ObjDetaildaten(QStringLiteral("ustid"), QStringLiteral("vat_id"), 30);
  // A second item on the same column. Both become editors of vat_id, so EditorControlsVon returns
  // two controls, and only this one has the status display switched off.
  TERPFieldLayout ustOhne = ObjDetaildaten(QStringLiteral("ustid"), QStringLiteral("vat_id"), 60);
  ustOhne.Optionen = QStringLiteral("OhneStatus");
  TERPFieldLayout datum = ObjDetaildaten(QStringLiteral("date"), QStringLiteral("datum"), 90);
  datum.Optionen = QStringLiteral("mitZeit");
  TERPFieldLayout gtin = ObjDetaildaten(QStringLiteral("gtin"), QStringLiteral("ean"), 120);
  TERPFieldLayout memo = ObjDetaildaten(QStringLiteral("memo"), QStringLiteral("body_html"), 150, 400, 100);
  TERPFieldLayout beleg = ObjDetaildaten(QStringLiteral("belegausgabe"), QStringLiteral("ausgabe"), 260, 900, 330);
  TERPFieldLayout belegOhne = ObjDetaildaten(QStringLiteral("belegausgabe"), QStringLiteral("ausgabe2"), 600, 900, 330);
  // Written in capitals, unlike OhneStatus and mitZeit above; the empty hint expected at the end
  // shows that this spelling is accepted.
  belegOhne.Optionen = QStringLiteral("OHNEHINWEIS");
  // The positions matter: the expectations below index the values as 0 phone, 2 vat_id, 7 ean and
  // 8 body_html. A column inserted in the middle has to be added to werte at the same place and
  // shifts those indices.
  const QVector<TERPColumnDef> spalten =
      SpaltenDetaildaten({QStringLiteral("phone"), QStringLiteral("country"), QStringLiteral("vat_id"),
               QStringLiteral("vat_id_check_result"), QStringLiteral("vat_id_check_ref"),
               QStringLiteral("vat_id_checked_at"), QStringLiteral("datum"), QStringLiteral("ean"),
               QStringLiteral("body_html"), QStringLiteral("ausgabe"), QStringLiteral("ausgabe2")});
  const QStringList werte{QStringLiteral("0049 (30) 1234-5"), QStringLiteral("DE"), QStringLiteral("DE136695976"),
                          QStringLiteral(" Valid "), QStringLiteral("REF-9"), QStringLiteral("2024-05-01 10:30"),
                          QStringLiteral("2024-02-29 08:15"), QStringLiteral("4006381333931"),
                          QStringLiteral("<p>Hallo</p>"), QString(), QString()};
  auto f = Zeigen({tel, ust, ustOhne, datum, gtin, memo, beleg, belegOhne}, spalten, werte);

  // The stored phone text stays as stored; formatting is on again for what the user types.
  auto *t = dynamic_cast<TKivERPTelefon *>(f->EditorControl(QStringLiteral("phone")));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text(), werte[0]);
  // The country is the value of the record's country column, which no item on this mask displays.
  EXPECT_EQ(t->Land(), QStringLiteral("DE"));
  EXPECT_TRUE(t->AutoFormat());

  // The VAT id takes its stored check state from the three columns.
  const QList<QWidget *> ustIds = f->EditorControlsVon(QStringLiteral("vat_id"));
  ASSERT_EQ(ustIds.size(), 2);
  // The controls come in layout order: index 0 is the item at Y 30 with its status, index 1 the
  // one at Y 60 without it.
  auto *u = dynamic_cast<TKivERPUStIdFeld *>(ustIds[0]);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Text(), werte[2]);
  // Stored as " Valid " with blanks and a capital, so the result is trimmed and put into lower
  // case on the way in.
  EXPECT_EQ(u->PruefErgebnis(), QStringLiteral("valid"));
  EXPECT_EQ(u->PruefReferenz(), QStringLiteral("REF-9"));
  EXPECT_TRUE(u->StatusGilt());
  // The time is a day count, where 0 means that nothing readable was stored. The column holds
  // "2024-05-01 10:30", so a time without seconds is readable too.
  EXPECT_GT(u->GeprueftAm(), 0);
  EXPECT_TRUE(u->StatusAnzeigen());
  EXPECT_FALSE(dynamic_cast<TKivERPUStIdFeld *>(ustIds[1])->StatusAnzeigen());

  auto *d = dynamic_cast<TKivERPDatum *>(f->EditorControl(QStringLiteral("datum")));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->MitZeit());
  // The stored ISO text is shown in German notation, with the time because of the mitZeit option.
  // 29 February is a real day in 2024, so a correct leap year rule must accept it.
  EXPECT_EQ(d->Text(), QStringLiteral("29.02.2024 08:15"));
  EXPECT_EQ(dynamic_cast<TKivERPGtinFeld *>(f->EditorControl(QStringLiteral("ean")))->Text(), werte[7]);

  auto *m = dynamic_cast<TKivERPTextfeld *>(f->EditorControl(QStringLiteral("body_html")));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Wert(), werte[8]);
  EXPECT_TRUE(m->HtmlVorschau());
  EXPECT_EQ(m->Titel(), QStringLiteral("Cap body_html"));
  // The caption shares the parent widget with the editor. Beside a memo 100 high it has to stay at
  // the top, not in the middle.
  TKivERPLabel *lbl = Erstes<TKivERPLabel>(m->parentWidget());
  ASSERT_NE(lbl, nullptr);
  EXPECT_TRUE(lbl->alignment() & Qt::AlignTop);

  // Document output: a row per document type, no caption part, the hint unless switched off.
  auto *b = dynamic_cast<TKivERPBelegausgabe *>(f->EditorControl(QStringLiteral("ausgabe")));
  ASSERT_NE(b, nullptr);
  // A fixed count: whoever adds or removes a document type has to change it here.
  EXPECT_EQ(b->ZeilenAnzahl(), 8);
  EXPECT_FALSE(b->Hinweis().isEmpty());
  EXPECT_EQ(Erstes<TKivERPLabel>(b->parentWidget()), nullptr);
  EXPECT_TRUE(dynamic_cast<TKivERPBelegausgabe *>(f->EditorControl(QStringLiteral("ausgabe2")))->Hinweis().isEmpty());
}

// Pins down which stored texts tick the box: ja, true, 1 and X. Letter case is ignored, as JA and
// True show, but blanks are not trimmed, so " ja" stays unticked. Other words for yes, such as
// "wahr", do not count.
TEST(DetailDaten, KontrollkaestchenWerte)
{
  struct Fall {
    QString Wert;
    bool Haken;
  };
  const Fall faelle[] = {{QStringLiteral("ja"), true},   {QStringLiteral("JA"), true},  {QStringLiteral(" ja"), false},
                         {QStringLiteral("True"), true}, {QStringLiteral("1"), true},   {QStringLiteral("X"), true},
                         {QStringLiteral("nein"), false}, {QString(), false},            {QStringLiteral("wahr"), false}};
  for (const Fall &fall : faelle) {
    SCOPED_TRACE(fall.Wert.toStdString());
    // A new frame for each value, so that no tick can carry over from the case before.
    auto f = Zeigen({ObjDetaildaten(QStringLiteral("checkbox"), QStringLiteral("c"), 0)}, SpaltenDetaildaten({QStringLiteral("c")}),
                    {fall.Wert});
    auto *c = dynamic_cast<TKivERPCheckBox *>(f->EditorControl(QStringLiteral("c")));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->isChecked(), fall.Haken);
  }
}

TEST(DetailDaten, LookupMitAnzeigeAusDenZeilenUndSeitenlabel)
{
  kivTest::THookSicherung sicherung;
  int aufrufe = 0;
  // Both fields must arrive here with the same three arguments, although only the second item
  // names them. The lambda holds aufrufe by reference, so this global hook must not be called once
  // the test has ended.
  ERPLookupLader = [&](const QString &AModul, const QString &AAnzeige, const QString &AWert) {
    ++aufrufe;
    EXPECT_EQ(AModul, QStringLiteral("kunden"));
    EXPECT_EQ(AAnzeige, QStringLiteral("company"));
    EXPECT_EQ(AWert, QStringLiteral("customer_number"));
    // In each row the second entry is the display text and the third the value to store. The first
    // row's display repeats the value, followed by two blanks, which is the form the side label
    // cuts down.
    return TKivERPLookupZeilen{{QStringLiteral("1"), QStringLiteral("K-7  Müller GmbH"), QStringLiteral("K-7"), QString()},
                               {QStringLiteral("2"), QStringLiteral("Schmidt KG"), QStringLiteral("K-8"), QString()}};
  };
  // Leaves the lookup's module, display and value column empty. They are derived from the relation
  // known for customer_number in the module ticket, which is why the frame below is built with
  // that module.
  TERPFieldLayout l = ObjDetaildaten(QStringLiteral("lookup"), QStringLiteral("customer_number"), 0, 300, 26);
  l.LookupRechts = true;
  l.LookupAbstand = 12;
  l.LookupZusatz = QStringLiteral("contact_name");
  TERPFieldLayout zweiter = ObjDetaildaten(QStringLiteral("lookup"), QStringLiteral("kunde2"), 40, 300, 26);
  zweiter.LookupModul = QStringLiteral("kunden");
  zweiter.LookupAnzeige = QStringLiteral("company");
  zweiter.LookupWert = QStringLiteral("customer_number");
  // The second value is stored as "k-8" while the loaded row says "K-8", to show that the search
  // ignores case yet leaves the stored spelling alone.
  auto f = Zeigen({l, zweiter}, SpaltenDetaildaten({QStringLiteral("customer_number"), QStringLiteral("kunde2")}),
                  {QStringLiteral("K-7"), QStringLiteral("k-8")}, QStringLiteral("ticket"));
  auto *s = dynamic_cast<TKivERPSuchfeld *>(f->EditorControl(QStringLiteral("customer_number")));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Wert(), QStringLiteral("K-7"));
  EXPECT_EQ(s->Anzeige(), QStringLiteral("K-7  Müller GmbH")) << "the row's display text";
  EXPECT_EQ(s->Edit()->text(), QStringLiteral("K-7")) << "the field itself shows the value";
  EXPECT_TRUE(s->WertImFeld());
  // The extra column named in the layout travels in the field's tag text, and the side label hangs
  // on its tag object. Code that sets either tag for another purpose would break this link.
  EXPECT_EQ(ERPTagText(s), QStringLiteral("contact_name"));
  auto *seitenlabel = dynamic_cast<TKivERPLabel *>(ERPTagObjekt(s));
  ASSERT_NE(seitenlabel, nullptr);
  // "K-7  Müller GmbH" loses the value K-7 and the two blanks after it, since the field beside it
  // already shows the value.
  EXPECT_EQ(seitenlabel->text(), QStringLiteral("Müller GmbH"));
  // The frame sits beside the item and is as wide as the text needs.
  QWidget *seite = seitenlabel->parentWidget();
  // The width is the measured text plus 6, rounded up, and at least 24. The left edge is the
  // item's x 10 plus its width 300 plus the gap 12, so 322; top and height are those of the item.
  const int breite = qCeil(ERPTextMesser()->ZeilenBreite(QStringLiteral("Müller GmbH"), seitenlabel->font()) + 6);
  EXPECT_EQ(seite->geometry(), QRect(10 + 300 + 12, 0, qMax(24, breite), 26));
  auto *zweites = dynamic_cast<TKivERPSuchfeld *>(f->EditorControl(QStringLiteral("kunde2")));
  EXPECT_EQ(zweites->Wert(), QStringLiteral("k-8")) << "the stored value is kept as stored";
  EXPECT_EQ(zweites->Anzeige(), QStringLiteral("Schmidt KG")) << "found ignoring ASCII case";
  // Without a side label the field shows the display text itself, whereas the first field, which
  // has one, shows only the value.
  EXPECT_EQ(zweites->Edit()->text(), QStringLiteral("Schmidt KG"));
  EXPECT_EQ(aufrufe, 2) << "each field's binding loads its rows once";
  // The bindings answer the fields' suggestions from what they loaded.
  TKivERPLookupZeilen vorschlaege;
  bool mehr = false;
  ASSERT_TRUE(zweites->OnVorschlaege);
  // Of the two loaded rows only "Schmidt KG" matches "schm". The unchanged count of 2 afterwards
  // proves that the suggestion came from the rows in memory and not from another call of the
  // loader.
  zweites->OnVorschlaege(zweites, QStringLiteral("schm"), 10, vorschlaege, mehr);
  ASSERT_EQ(vorschlaege.size(), 1);
  EXPECT_EQ(vorschlaege[0].Wert, QStringLiteral("K-8"));
  EXPECT_EQ(aufrufe, 2);
}

// A reference field names a column of this record before the dot and a column of the related
// record after it. Here customer_number leads to the other record, and city is read from there.
TEST(DetailDaten, BezugsfeldLiestUeberDenTabellenHook)
{
  kivTest::THookSicherung sicherung;
  int aufrufe = 0;
  TERPBezug bezug;
  // The expected module and key column are taken from the relation table instead of being written
  // out, so the test keeps holding if that entry is changed.
  ASSERT_TRUE(ERPBezugFuer(QStringLiteral("ticket"), QStringLiteral("customer_number"), bezug));
  ERPDetailTabellenLader = [&](const QString &AModul, const QString &AFeld, const QString &AWert, int AMax,
                               QStringList &ASpalten, QList<QStringList> &AZeilen) {
    ++aufrufe;
    EXPECT_EQ(AModul, bezug.Modul);
    // A relation without a value column of its own points to the id of the other record.
    EXPECT_EQ(AFeld, bezug.Wert.isEmpty() ? QStringLiteral("id") : bezug.Wert);
    // The record holds " K-7 " with blanks; the query must get the trimmed value, or it would find
    // no row.
    EXPECT_EQ(AWert, QStringLiteral("K-7"));
    EXPECT_EQ(AMax, 1);
    // The hook answers with "City" while the items ask for "city", so the column is found
    // regardless of case.
    ASpalten = {QStringLiteral("customer_number"), QStringLiteral("City")};
    AZeilen = {{QStringLiteral("K-7"), QStringLiteral("Köln")}};
    return true;
  };
  TERPFieldLayout b1 = ObjDetaildaten(QStringLiteral("bezugsfeld"), QStringLiteral("customer_number.city"), 0);
  TERPFieldLayout b2 = ObjDetaildaten(QStringLiteral("bezugsfeld"), QStringLiteral("customer_number.city"), 40);
  // Nothing stands before the dot, so there is no column to take a key from: the field stays empty
  // and asks nothing.
  TERPFieldLayout b3 = ObjDetaildaten(QStringLiteral("bezugsfeld"), QStringLiteral(".city"), 80);
  // The related record has no such column, so the field stays empty although its query succeeds.
  TERPFieldLayout b4 = ObjDetaildaten(QStringLiteral("bezugsfeld"), QStringLiteral("customer_number.fehlt"), 120);
  auto f = Zeigen({b1, b2, b3, b4}, SpaltenDetaildaten({QStringLiteral("customer_number")}), {QStringLiteral(" K-7 ")},
                  QStringLiteral("ticket"));
  const QList<TKivERPEdit *> edits = Alle<TKivERPEdit>(f->Inhalt());
  ASSERT_EQ(edits.size(), 4);
  EXPECT_EQ(edits[0]->text(), QStringLiteral("Köln"));
  EXPECT_EQ(edits[1]->text(), QStringLiteral("Köln"));
  EXPECT_TRUE(edits[2]->text().isEmpty());
  EXPECT_TRUE(edits[3]->text().isEmpty());
  for (TKivERPEdit *e : edits) {
    EXPECT_TRUE(e->isReadOnly());
    EXPECT_EQ(e->focusPolicy(), Qt::NoFocus);
  }
  // Counted by item: the first asks for city, the second takes the remembered answer, the third
  // has no key and does not ask, the fourth asks for its own column. That makes 2.
  EXPECT_EQ(aufrufe, 2) << "one query per column, the second field from the cache";
  EXPECT_TRUE(f->EditorKeys().isEmpty()) << "reference fields are never registered";
}

// The group field is a text editor with one box per group and one box for all groups. The editor
// holds the stored value, and the boxes read it once at the build and rewrite it at each click.
TEST(DetailDaten, Gruppenwahl)
{
  kivTest::THookSicherung sicherung;
  ERPLookupLader = [](const QString &AModul, const QString &, const QString &) {
    EXPECT_EQ(AModul, QStringLiteral("ticket_gruppe"));
    return TKivERPLookupZeilen{{QStringLiteral("1"), QStringLiteral("Support"), QStringLiteral("SUP"), QString()},
                               {QStringLiteral("2"), QStringLiteral("Vertrieb"), QStringLiteral("VT"), QString()},
                               {QStringLiteral("3"), QStringLiteral("Technik"), QStringLiteral("TE"), QString()}};
  };
  auto f = Zeigen({ObjDetaildaten(QStringLiteral("gruppenwahl"), QStringLiteral("gruppen"), 0, 400, 120)},
                  SpaltenDetaildaten({QStringLiteral("gruppen")}), {QStringLiteral(" sup; te ")});
  auto *wert = dynamic_cast<TKivERPEdit *>(f->EditorControl(QStringLiteral("gruppen")));
  ASSERT_NE(wert, nullptr);
  // At the build the text is only trimmed. The lower case codes and the blank after the semicolon
  // stay until a box is clicked, so merely showing a record does not alter its value.
  EXPECT_EQ(wert->text(), QStringLiteral("sup; te"));
  const QList<TKivERPCheckBox *> boxen = Alle<TKivERPCheckBox>(f->Inhalt());
  // Three groups from the loader plus the box for all groups, which comes first.
  ASSERT_EQ(boxen.size(), 4);
  EXPECT_EQ(boxen[0]->text(), QStringLiteral("Alle Gruppen (*)"));
  EXPECT_EQ(boxen[1]->text(), QStringLiteral("Support  (SUP)"));
  QList<bool> haken;
  for (TKivERPCheckBox *b : boxen)
    haken << b->isChecked();
  // "sup; te" is split at the semicolon, trimmed and compared without case: SUP and TE are ticked,
  // VT is not, and the box for all groups is off because single groups are named.
  EXPECT_EQ(haken, (QList<bool>{false, true, false, true}));
  EXPECT_EQ(boxen[2]->y(), 48);

  boxen[3]->setChecked(false);
  // A click rebuilds the text from the ticked boxes, using the codes as the loader spells them:
  // "sup; te" without Technik becomes "SUP", not "sup".
  EXPECT_EQ(wert->text(), QStringLiteral("SUP"));
  boxen[1]->setChecked(false);  // the last one unticked: all again
  EXPECT_TRUE(boxen[0]->isChecked());
  EXPECT_EQ(wert->text(), QStringLiteral("*"));
  // Ticking a single group takes back the tick for all groups, and the reverse follows below: the
  // star and single codes exclude each other in the stored value.
  boxen[2]->setChecked(true);
  EXPECT_FALSE(boxen[0]->isChecked());
  EXPECT_EQ(wert->text(), QStringLiteral("VT"));
  boxen[0]->setChecked(true);
  EXPECT_FALSE(boxen[2]->isChecked());
  EXPECT_EQ(wert->text(), QStringLiteral("*"));

  // Empty value: only the all box is ticked; without the hook only the all box exists.
  ERPLookupLader = nullptr;
  // Built after the loader has been removed, so this frame has no groups to offer. The empty value
  // is shown as all groups, just like the star.
  auto g = Zeigen({ObjDetaildaten(QStringLiteral("gruppenwahl"), QStringLiteral("gruppen"), 0, 400, 120)},
                  SpaltenDetaildaten({QStringLiteral("gruppen")}), {QString()});
  const QList<TKivERPCheckBox *> nur = Alle<TKivERPCheckBox>(g->Inhalt());
  ASSERT_EQ(nur.size(), 1);
  EXPECT_TRUE(nur[0]->isChecked());
}

// The header band takes its texts from two columns of the record. It is a layout item like the
// others, but the frame keeps it outside the scrolling content and hands it out through Kopf.
TEST(DetailDaten, Kopfzeile)
{
  TERPFieldLayout k;
  k.Key = k.ControlType = QStringLiteral("kopfzeile");
  // The two columns of the band, separated by the bar. The second one is chosen for its name: the
  // record does hold "pw" for it, yet the band must leave its second text empty.
  k.Optionen = QStringLiteral("number|secret_password");
  k.Verankerung = QStringLiteral("Unten");
  k.H = 40;
  k.Schriftgroesse = 15;
  // The part before the bar styles the first text. It carries a colour, so that colour counts as
  // fixed, which FarbeFest(0) checks below.
  k.KopfFelder = QStringLiteral("10,Arial,20,1,#112233|");
  auto f = Zeigen({k, ObjDetaildaten(QStringLiteral("edit"), QStringLiteral("number"), 0)},
                  SpaltenDetaildaten({QStringLiteral("number"), QStringLiteral("secret_password")}),
                  {QStringLiteral("A-100"), QStringLiteral("pw")});
  TKivERPKopfzeile *kopf = f->Kopf();
  ASSERT_NE(kopf, nullptr);
  EXPECT_EQ(kopf->parentWidget(), f.get()) << "on the frame, not in the scrolling content";
  EXPECT_EQ(Align(kopf), TAlignLayout::Bottom);
  EXPECT_EQ(kopf->height(), 40);
  EXPECT_EQ(kopf->ERPFeld(), QStringLiteral("number"));
  EXPECT_EQ(kopf->ERPFeld2(), QStringLiteral("secret_password"));
  EXPECT_EQ(kopf->Text1(), QStringLiteral("A-100"));
  EXPECT_TRUE(kopf->Text2().isEmpty()) << "a secret column never reaches the header band";
  EXPECT_TRUE(kopf->FarbeFest(0));
  // A rebuild replaces the band.
  QPointer<TKivERPKopfzeile> alt = kopf;
  f->MaskeAufbauen();
  EXPECT_NE(f->Kopf(), alt.data());
  // Qt destroys an object released with deleteLater only when the DeferredDelete event is
  // delivered. No event loop runs here, so the test delivers it; otherwise the old band could
  // still exist at the check below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alt.isNull());
}

// The same layout is built three times: for an unsaved record, for record 42, and for record 42 in
// a mask that may not be edited. Only the second build may give editable embedded objects.
TEST(DetailDaten, EingebetteteObjekteMitUndOhneDatensatz)
{
  kivTest::THookSicherung sicherung;
  QStringList gebunden;
  // Called when a mail view is bound to a record. The list width must already be set at that
  // moment, and the collected ids show for which records a binding took place.
  ERPDetailMailAnsichtBinden = [&](TKivERPMailView *AView, const QString &AId) {
    EXPECT_EQ(AView->ListeBreite(), 420);
    gebunden << AId;
  };
  // Neither hook opens anything: the first reports that no dialog was opened, the second that the
  // column choice was cancelled. The test clicks no button.
  ERPDatensatzDialogOeffner = [](const QString &, const QString &, const QString &, const QString &) { return false; };
  ERPDetailSpaltenAuswahl = [](const QString &, const QStringList &, const QStringList &, QStringList &, bool) {
    return TSpaltenAuswahlErgebnis::saAbbruch;
  };
  TERPFieldLayout bilder = ObjDetaildaten(QStringLiteral("bilder"), QString(), 0, 400, 100);
  TERPFieldLayout links = ObjDetaildaten(QStringLiteral("verknuepfungen"), QString(), 110, 400, 100);
  links.GridModul = QStringLiteral("kontakte");
  // Has no target module on purpose. Such an object must remain locked even when the record
  // exists.
  TERPFieldLayout linksOhneZiel = ObjDetaildaten(QStringLiteral("verknuepfungen"), QString(), 220, 400, 100);
  TERPFieldLayout pos = ObjDetaildaten(QStringLiteral("positionen"), QStringLiteral("pos"), 330, 600, 200);
  pos.GridModul = QStringLiteral("belege_positionen");
  TERPFieldLayout mail = ObjDetaildaten(QStringLiteral("mailview"), QString(), 540, 600, 200);
  TERPFieldLayout grid = ObjDetaildaten(QStringLiteral("grid"), QStringLiteral("kinder"), 750, 600, 200);
  grid.GridModul = QStringLiteral("kontakte");
  TERPFieldLayout tabs5 = ObjDetaildaten(QStringLiteral("tabs"), QString(), 960, 400, 100);
  // 5 and 6 lie on either side of the smallest accepted tab font size. The smaller one is ignored
  // in favour of the control's default, the larger one is applied, as the last checks on the
  // second frame show.
  tabs5.Schriftgroesse = 5;
  TERPFieldLayout tabs6 = ObjDetaildaten(QStringLiteral("tabs"), QString(), 1070, 400, 100);
  tabs6.Schriftgroesse = 6;
  const TERPFieldLayoutArray layout{bilder, links, linksOhneZiel, pos, mail, grid, tabs5, tabs6};

  auto neu = Zeigen(layout, {}, {}, QStringLiteral("ticket"), QString());
  auto *b = Erstes<TKivERPBilder>(neu->Inhalt());
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->Bearbeitbar());
  EXPECT_FALSE(b->Hinweis().isEmpty());
  EXPECT_EQ(ERPTagText(b), QStringLiteral("ticket")) << "images of the mask's own module";
  const QList<TKivERPVerknuepfungen *> v = Alle<TKivERPVerknuepfungen>(neu->Inhalt());
  ASSERT_EQ(v.size(), 2);
  EXPECT_FALSE(v[0]->Bearbeitbar());
  EXPECT_EQ(v[0]->Hinweis(), QStringLiteral("Bitte den Datensatz zuerst speichern, danach lassen sich Datensätze verknüpfen."));
  // This frame has no record either, but the message about the absent target module takes
  // precedence over the request to save first: saving would not help here.
  EXPECT_EQ(v[1]->Hinweis(), QStringLiteral("Kein Zielmodul gewählt (Designer: TargetModule)."));
  EXPECT_FALSE(Erstes<TKivERPPositionen>(neu->Inhalt())->Bearbeitbar());
  EXPECT_TRUE(gebunden.isEmpty()) << "no record, no mails";
  QPushButton *plus = nullptr;
  // The grid's add button is built for an unsaved record as well, but disabled, because the rows
  // of the grid belong to a record id that does not exist yet.
  for (QPushButton *k : neu->Inhalt()->findChildren<QPushButton *>())
    if (k->objectName() == u"GridNeuKnopf")
      plus = k;
  ASSERT_NE(plus, nullptr);
  EXPECT_FALSE(plus->isEnabled());

  auto mitId = Zeigen(layout, {}, {}, QStringLiteral("ticket"), QStringLiteral("42"));
  EXPECT_TRUE(Erstes<TKivERPBilder>(mitId->Inhalt())->Bearbeitbar());
  // b belongs to the first frame, so neu has to stay alive up to this comparison.
  EXPECT_NE(Erstes<TKivERPBilder>(mitId->Inhalt())->Hinweis(), b->Hinweis());
  const QList<TKivERPVerknuepfungen *> v2 = Alle<TKivERPVerknuepfungen>(mitId->Inhalt());
  EXPECT_TRUE(v2[0]->Bearbeitbar());
  EXPECT_EQ(v2[0]->Zielmodul(), QStringLiteral("kontakte"));
  EXPECT_TRUE(v2[0]->Hinweis().isEmpty());
  EXPECT_FALSE(v2[1]->Bearbeitbar());
  auto *p = Erstes<TKivERPPositionen>(mitId->Inhalt());
  EXPECT_TRUE(p->Bearbeitbar());
  EXPECT_EQ(p->ERPFeld(), QStringLiteral("pos"));
  // The mail view was bound exactly once, for record 42. Checked before the locked frame is built,
  // because that build uses the same hook and the same list.
  EXPECT_EQ(gebunden, QStringList{QStringLiteral("42")});
  // Looks at the grid's own buttons by the prefix of their object names. Each must be enabled now
  // that there is a record, and must end within its parent's width, so that none is cut off at the
  // right.
  for (QPushButton *k : mitId->Inhalt()->findChildren<QPushButton *>()) {
    if (!k->objectName().startsWith(u"Grid"))
      continue;
    EXPECT_TRUE(k->isEnabled()) << k->objectName().toStdString();
    EXPECT_LE(k->geometry().right(), k->parentWidget()->width());
  }
  const QList<TKivERPTabs *> t = Alle<TKivERPTabs>(mitId->Inhalt());
  ASSERT_EQ(t.size(), 2);
  // Compared with a newly created control instead of a number, so the default size may change
  // without touching this test.
  EXPECT_EQ(t[0]->Schriftgroesse(), TKivERPTabs().Schriftgroesse());
  EXPECT_EQ(t[1]->Schriftgroesse(), 6);

  // A mask that may not be edited: nothing embedded is editable even with a record.
  auto gesperrt = Zeigen(layout, {}, {}, QStringLiteral("ticket"), QStringLiteral("42"), false);
  EXPECT_FALSE(Erstes<TKivERPBilder>(gesperrt->Inhalt())->Bearbeitbar());
  EXPECT_FALSE(Erstes<TKivERPPositionen>(gesperrt->Inhalt())->Bearbeitbar());
  EXPECT_FALSE(Alle<TKivERPVerknuepfungen>(gesperrt->Inhalt())[0]->Bearbeitbar());
}

// Grids are not filled while the mask is being built; each one leaves a job that runs later from a
// timer. The test checks the delay, the order, the loss of old jobs on a rebuild and the arguments
// of the loader.
TEST(DetailDaten, GridAuftraegeNachDemAufbauInLayoutReihenfolge)
{
  TERPFieldLayout g1 = ObjDetaildaten(QStringLiteral("grid"), QStringLiteral("g1"), 0, 400, 100);
  g1.GridModul = QStringLiteral("kontakte");
  g1.GridParentFeld = QStringLiteral("customer_number");
  g1.GridSpalten = QStringLiteral("name|email");
  // Names neither a parent column nor a column list, to show what the grid falls back to.
  TERPFieldLayout g2 = ObjDetaildaten(QStringLiteral("grid"), QStringLiteral("g2"), 110, 400, 100);
  g2.GridModul = QStringLiteral("aufgaben");
  kivTest::THookSicherung sicherung;
  QStringList gefuellt;
  ERPGridDatenLader = [&](const QString &AModul, const QString &AFeld, const QString &AWert) {
    // One entry per call, joined as module, parent column and parent value, so a single list
    // comparison covers arguments and order.
    gefuellt << AModul + u':' + AFeld + u':' + AWert;
    TKivERPGridDaten d;
    // Deliberately in another order than the first grid's "name|email" and with an extra column x.
    d.Spalten = QStringList{QStringLiteral("email"), QStringLiteral("x"), QStringLiteral("name")};
    return d;
  };
  auto f = std::make_unique<TFrameERPDetail>();
  f->SetActiveRecordId(QStringLiteral("7"));
  f->SetLayout({g1, g2});
  f->ShowRecord(SpaltenDetaildaten({QStringLiteral("customer_number")}), {QStringLiteral("K-1")});
  EXPECT_TRUE(gefuellt.isEmpty()) << "filled after the build, not during it";
  // A rebuild before the timer fires drops the jobs of the old grids.
  f->MaskeAufbauen();
  // Waiting lets the event loop run, without which the fill timer would not fire. The loop ends as
  // soon as two calls have been seen; the ten seconds are only an upper limit for slow machines.
  for (QDeadlineTimer frist(10000); gefuellt.size() < 2 && !frist.hasExpired();)
    QTest::qWait(5);
  // The value passed is the record id 7, not the "K-1" in the record's customer_number column:
  // GridParentFeld only names the column to search in the child module. The second grid, which
  // names none, searches article_id.
  EXPECT_EQ(gefuellt, (QStringList{QStringLiteral("kontakte:customer_number:7"), QStringLiteral("aufgaben:article_id:7")}));
  const QList<TKivERPGrid *> grids = Alle<TKivERPGrid>(f->Inhalt());
  ASSERT_EQ(grids.size(), 2);
  // The layout's list decides both choice and order: name comes before email although the loader
  // delivers them the other way round, and x is dropped.
  EXPECT_EQ(TFrameERPDetail::GridSpaltenTags(grids[0]), (QStringList{QStringLiteral("name"), QStringLiteral("email")}))
      << "the designer's column list";
  // Without a column list the grid shows all the columns that the loader delivered.
  EXPECT_EQ(grids[1]->SpaltenAnzahl(), 3);
}

// --- field companions ---------------------------------------------------------------------------

namespace {

// Puts the fixed measurer in place for one test.
struct MesserZurueck {
  // Initialised before the constructor body runs, so it holds the measurer that was active
  // earlier. The destructor puts it back even when a failed ASSERT leaves the test early.
  std::shared_ptr<const IKivERPTextMesser> Alt = ERPTextMesser();
  MesserZurueck() { ERPSetzeTextMesser(std::make_shared<TFesterMesser>()); }
  ~MesserZurueck() { ERPSetzeTextMesser(Alt); }
};

// A lookup with its label on the right and no gap, so the label's frame starts at 10 + 300 = 310.
// At font size 12 the fixed measurer counts 6 pixels per character.
TERPFieldLayout SeitenLookup(float AY)
{
  TERPFieldLayout l = ObjDetaildaten(QStringLiteral("lookup"), QStringLiteral("customer_number"), AY, 300, 26);
  l.LookupRechts = true;
  l.Schriftgroesse = 12;
  return l;
}

}  // namespace

// Covers how the display text becomes the label text and how wide the frame gets: text width plus
// 6, at least 24, unless the layout gives a fixed width.
TEST(DetailDaten, SeitenlabelTextUndBreite)
{
  MesserZurueck messer;
  struct Fall {
    const char *Name;
    QString Wert, Anzeige;
    // 0 lets the width follow the text, a larger number fixes it whatever the text.
    int LkBreite;
    // 0 keeps the object's size of 12, so 6 pixels per character; 20 gives 10 per character, so
    // "Abcd" needs 4 * 10 + 6 = 46.
    float LkGroesse;
    bool Rahmen;
    QString Text;
    // "Müller GmbH" has 11 characters and gives 11 * 6 + 6 = 72. A frame with a border adds 12 for
    // its padding, so "Abc" needs 18 + 12 + 6 = 36. A single "A" would need only 12 and is raised
    // to 24.
    int Breite;
  };
  // Fixed measurer: a character is half the pixel size wide.
  const Fall faelle[] = {
      {"value and two blanks cut", QStringLiteral("K-7"), QStringLiteral("K-7  Müller GmbH"), 0, 0, false,
       QStringLiteral("Müller GmbH"), 11 * 6 + 6},
      {"display equal to the value in other case", QStringLiteral("abc"), QStringLiteral("ABC"), 0, 0, false, QString(), 24},
      {"one blank is no separator", QStringLiteral("K-7"), QStringLiteral("K-7 Müller"), 0, 0, false,
       QStringLiteral("K-7 Müller"), 10 * 6 + 6},
      {"fixed width whatever the text", QStringLiteral("K-7"), QStringLiteral("K-7  Ein sehr langer Firmenname"), 150, 0,
       false, QStringLiteral("Ein sehr langer Firmenname"), 150},
      {"fixed width, empty text", QString(), QString(), 150, 0, false, QString(), 150},
      {"padding of the frame counts", QStringLiteral("1"), QStringLiteral("1  Abc"), 0, 0, true, QStringLiteral("Abc"),
       3 * 6 + 12 + 6},
      {"own size of the side label", QStringLiteral("1"), QStringLiteral("1  Abcd"), 0, 20, false,
       QStringLiteral("Abcd"), 4 * 10 + 6},
      {"short text still the minimum", QStringLiteral("1"), QStringLiteral("1  A"), 0, 0, false, QStringLiteral("A"), 24},
  };
  for (const Fall &fall : faelle) {
    SCOPED_TRACE(fall.Name);
    TERPFieldLayout l = SeitenLookup(0);
    l.LkBreite = fall.LkBreite;
    l.LkSchriftgroesse = fall.LkGroesse;
    l.LkRahmen = fall.Rahmen;
    // Built with an empty value, so that the text and width checked further down can only come
    // from the later assignment.
    auto f = Zeigen({l}, SpaltenDetaildaten({QStringLiteral("customer_number")}), {QString()});
    auto *s = dynamic_cast<TKivERPSuchfeld *>(f->EditorControl(QStringLiteral("customer_number")));
    ASSERT_NE(s, nullptr);
    auto *lbl = dynamic_cast<TKivERPLabel *>(ERPTagObjekt(s));
    ASSERT_NE(lbl, nullptr);
    // Without a value the frame has its minimum (or fixed) width right after the build.
    EXPECT_EQ(lbl->parentWidget()->width(), fall.LkBreite > 0 ? fall.LkBreite : 24);
    s->Zuordnen(fall.Wert, fall.Anzeige);  // the display-changed notification updates the label
    EXPECT_EQ(lbl->text(), fall.Text);
    EXPECT_EQ(lbl->parentWidget()->width(), fall.Breite);
    EXPECT_EQ(lbl->parentWidget()->x(), 10 + 300);
    EXPECT_EQ(lbl->wordWrap(), false);
  }
}

TEST(DetailDaten, SeitenlabelDesGespeichertenWertsUndNachDerWahl)
{
  MesserZurueck messer;
  kivTest::THookSicherung sicherung;
  ERPLookupLader = [](const QString &, const QString &, const QString &) {
    return TKivERPLookupZeilen{{QStringLiteral("1"), QStringLiteral("K-7  Müller GmbH"), QStringLiteral("K-7"), QString()},
                               {QStringLiteral("2"), QStringLiteral("K-8  Schmidt"), QStringLiteral("K-8"), QString()}};
  };
  TERPFieldLayout l = SeitenLookup(0);
  // The frame's module is just "m" here, so the item itself names where the lookup reads from.
  l.LookupModul = QStringLiteral("kunden");
  l.LookupWert = QStringLiteral("customer_number");
  auto f = Zeigen({l}, SpaltenDetaildaten({QStringLiteral("customer_number")}), {QStringLiteral("K-7")});
  auto *s = dynamic_cast<TKivERPSuchfeld *>(f->EditorControl(QStringLiteral("customer_number")));
  ASSERT_NE(s, nullptr);
  auto *lbl = dynamic_cast<QLabel *>(ERPTagObjekt(s));
  ASSERT_NE(lbl, nullptr);
  // The label is filled during the build from the stored value alone: the loader's row for K-7
  // supplies the display text, without any user action.
  EXPECT_EQ(lbl->text(), QStringLiteral("Müller GmbH"));
  EXPECT_EQ(lbl->parentWidget()->width(), 11 * 6 + 6);
  EXPECT_EQ(s->Edit()->text(), QStringLiteral("K-7")) << "the field itself shows the value";
  // Takes over a row as a choice from the list does. The label must follow in text and width, from
  // 72 down to 7 * 6 + 6 = 48 for "Schmidt".
  s->ZeileUebernehmen({QStringLiteral("2"), QStringLiteral("K-8  Schmidt"), QStringLiteral("K-8"), QString()});
  EXPECT_EQ(lbl->text(), QStringLiteral("Schmidt"));
  EXPECT_EQ(lbl->parentWidget()->width(), 7 * 6 + 6);
  // The record gets the code of the chosen row, not its display text.
  EXPECT_EQ(f->CollectValues(), QStringList{QStringLiteral("K-8")});
}

// The style function may set only what the layout gives. Whatever is left out must keep coming
// from the parent, so that the label still follows the font of its object.
TEST(DetailDaten, LookupLabelStilSetztNurGegebeneAngabenAlsEigene)
{
  struct Fall {
    const char *Name;
    QString Schriftname;
    float Groesse;
    bool Fett, Kursiv;
    QString Farbe;
  };
  const Fall faelle[] = {
      {"nothing given", QString(), 0, false, false, QString()},
      {"name trimmed", QStringLiteral("  Consolas "), 0, false, false, QString()},
      {"size", QString(), 17, false, false, QString()},
      {"bold", QString(), 0, true, false, QString()},
      {"italic keeps the object's bold", QString(), 0, false, true, QString()},
      {"colour", QString(), 0, false, false, QStringLiteral("#112233")},
      {"unreadable colour", QString(), 0, false, false, QStringLiteral("#12345")},
  };
  for (const Fall &fall : faelle) {
    SCOPED_TRACE(fall.Name);
    QWidget eltern;
    QFont basis = eltern.font();
    basis.setPixelSize(11);
    basis.setBold(true);  // what the object's own font gave the caption
    // The label created next inherits this font. Size 11 and bold are therefore what it has
    // without any setting of its own.
    eltern.setFont(basis);
    // Declared after its parent and thus destroyed first, which removes it from the parent's
    // children. In the reverse order the parent would try to delete an object on the stack.
    TKivERPLabel lbl(&eltern);
    const QFont vorher = lbl.font();
    const QColor farbeVorher = lbl.palette().color(QPalette::WindowText);
    TERPFieldLayout o;
    o.LkSchriftname = fall.Schriftname;
    o.LkSchriftgroesse = fall.Groesse;
    o.LkFett = fall.Fett;
    o.LkKursiv = fall.Kursiv;
    o.LkSchriftfarbe = fall.Farbe;
    TFrameERPDetail::LookupLabelStil(&lbl, o);
    const QFont nachher = lbl.font();
    // The blanks around the name are cut, and the name then goes through the font alias table, so
    // the family may differ from "Consolas" where that font is replaced.
    EXPECT_EQ(nachher.family(), fall.Schriftname.isEmpty() ? vorher.family() : FontFamilyFor(QStringLiteral("Consolas")));
    EXPECT_EQ(nachher.pixelSize(), fall.Groesse > 0 ? 17 : 11);
    // A false LkFett means "not given", not "off". That is why even the italic case keeps the
    // inherited bold.
    EXPECT_TRUE(nachher.bold()) << "bold is only ever added";
    EXPECT_EQ(nachher.italic(), fall.Kursiv);
    // What is given becomes the label's own font attribute; nothing given leaves the label
    // inheriting as before.
    const bool gegeben = !fall.Schriftname.isEmpty() || fall.Groesse > 0 || fall.Fett || fall.Kursiv;
    // Qt sets this attribute once a widget has been given a font of its own. A colour alone must
    // not set it, which is why the colour is left out of the condition above.
    EXPECT_EQ(lbl.testAttribute(Qt::WA_SetFont), gegeben);
    // The resolve mask marks the attributes that were set explicitly. Only marked ones survive
    // when a font is inherited from the parent, so an unmarked family or style could be lost
    // later.
    if (!fall.Schriftname.isEmpty())
      EXPECT_TRUE(nachher.resolveMask() & QFont::FamiliesResolved);
    if (fall.Kursiv)
      EXPECT_TRUE(nachher.resolveMask() & QFont::StyleResolved);
    const QColor farbe = lbl.palette().color(QPalette::WindowText);
    // "#12345" has five digits, a length that Qt does not accept as a colour, so the label keeps
    // its previous one, as it does with an empty text.
    if (fall.Farbe == QLatin1String("#112233"))
      EXPECT_EQ(farbe, QColor(0x11, 0x22, 0x33));
    else
      EXPECT_EQ(farbe, farbeVorher);
  }
}

// The label's look comes from two sources: size 12 and bold from the lookup object, italic and the
// colour from the label's own settings.
TEST(DetailDaten, SeitenlabelUebernimmtBeschriftungUndSchriftDesObjekts)
{
  TERPFieldLayout l = SeitenLookup(0);
  l.Fett = true;
  l.LkKursiv = true;
  l.LkSchriftfarbe = QStringLiteral("#AA0000");
  l.LkBreite = 40;
  auto f = Zeigen({l}, SpaltenDetaildaten({QStringLiteral("customer_number")}), {QStringLiteral("K-1")});
  auto *s = dynamic_cast<TKivERPSuchfeld *>(f->EditorControl(QStringLiteral("customer_number")));
  auto *lbl = dynamic_cast<TKivERPLabel *>(ERPTagObjekt(s));
  ASSERT_NE(lbl, nullptr);
  EXPECT_EQ(lbl->font().pixelSize(), 12);
  EXPECT_TRUE(lbl->font().bold());
  EXPECT_TRUE(lbl->font().italic());
  EXPECT_EQ(lbl->palette().color(QPalette::WindowText), QColor(0xAA, 0, 0));
  EXPECT_TRUE(lbl->alignment() & Qt::AlignVCenter);
  // Clicks on the label go through to whatever lies beneath it.
  EXPECT_TRUE(lbl->testAttribute(Qt::WA_TransparentForMouseEvents));
  // A fixed narrow frame ends the text in an ellipsis without changing the label's text.
  s->Zuordnen(QStringLiteral("K-1"), QStringLiteral("K-1  Ein sehr langer Firmenname GmbH"));
  f->show();
  const QImage bild = lbl->grab().toImage();
  EXPECT_EQ(lbl->text(), QStringLiteral("Ein sehr langer Firmenname GmbH"));
  EXPECT_EQ(lbl->parentWidget()->width(), 40);
  // Searches the picture for one clearly red pixel. The text colour has red 170 and green 0, so it
  // passes both limits, while white fails on green and black on red. Softened edge pixels may
  // fail, since one match is enough.
  bool rot = false;
  for (int x = 0; x < bild.width() && !rot; ++x)
    for (int y = 0; y < bild.height() && !rot; ++y)
      rot = qRed(bild.pixel(x, y)) > 120 && qGreen(bild.pixel(x, y)) < 80;
  EXPECT_TRUE(rot) << "the text is painted in the side label's colour";
}

// The check time is stored in ISO or German notation. Both must give the same moment, with or
// without the T and with blanks around the text; a date alone is accepted as well.
TEST(DetailDaten, PruefZeitpunkt)
{
  const TDateTime iso = TFrameERPDetail::PruefZeitpunkt(QStringLiteral("2024-05-01T10:30:15"));
  EXPECT_GT(iso, 0);
  EXPECT_EQ(iso, TFrameERPDetail::PruefZeitpunkt(QStringLiteral("01.05.2024 10:30:15")));
  EXPECT_EQ(iso, TFrameERPDetail::PruefZeitpunkt(QStringLiteral("  2024-05-01 10:30:15 ")));
  EXPECT_EQ(TFrameERPDetail::PruefZeitpunkt(QStringLiteral("2024-05-01")),
            TFrameERPDetail::PruefZeitpunkt(QStringLiteral("01.05.2024")));
  // Unreadable texts give 0 instead of an exception or a guessed date. Among them are a day that
  // does not exist, 31 February, a T at the wrong place and slashes as separators.
  for (const char *falsch : {"", "   ", "T", "2024-05-01T10:30:15T", "heute", "31.02.2024 10:00:00", "2024/05/01 10:30"})
    EXPECT_EQ(TFrameERPDetail::PruefZeitpunkt(QString::fromUtf8(falsch)), 0) << falsch;
}

// The status is pieced together from whichever check columns the module has. The result column
// decides; reference and time are optional additions.
TEST(DetailDaten, UStIdStatusAusDreiSpalten)
{
  struct Fall {
    const char *Name;
    QStringList Spalten, Werte;
    QString Ergebnis, Referenz;
    // Whether a readable check time is expected.
    bool MitZeit;
  };
  const QString ust = QStringLiteral("DE136695976");
  const Fall faelle[] = {
      {"all three, ISO time",
       {QStringLiteral("vat_id"), QStringLiteral("vat_id_check_result"), QStringLiteral("vat_id_check_ref"),
        QStringLiteral("vat_id_checked_at")},
       {ust, QStringLiteral(" Gueltig "), QStringLiteral("REF-1"), QStringLiteral("2024-05-01T10:30:00")},
       QStringLiteral("gueltig"), QStringLiteral("REF-1"), true},
      {"no reference column, German time",
       {QStringLiteral("vat_id"), QStringLiteral("vat_id_check_result"), QStringLiteral("vat_id_checked_at")},
       {ust, QStringLiteral("ungueltig"), QStringLiteral("01.05.2024 10:30:00")}, QStringLiteral("ungueltig"), QString(), true},
      {"no time column", {QStringLiteral("vat_id"), QStringLiteral("vat_id_check_result")}, {ust, QStringLiteral("gueltig")},
       QStringLiteral("gueltig"), QString(), false},
      {"blank result: no status",
       {QStringLiteral("vat_id"), QStringLiteral("vat_id_check_result"), QStringLiteral("vat_id_check_ref")},
       {ust, QStringLiteral("  "), QStringLiteral("REF-2")}, QString(), QString(), false},
  };
  for (const Fall &fall : faelle) {
    SCOPED_TRACE(fall.Name);
    auto f = Zeigen({ObjDetaildaten(QStringLiteral("ustid"), QStringLiteral("vat_id"), 0)}, SpaltenDetaildaten(fall.Spalten), fall.Werte);
    auto *u = dynamic_cast<TKivERPUStIdFeld *>(f->EditorControl(QStringLiteral("vat_id")));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->PruefErgebnis(), fall.Ergebnis);
    // In the last case the column does hold "REF-2", but with a blank result there is no status to
    // which a reference could belong, so it is dropped.
    EXPECT_EQ(u->PruefReferenz(), fall.Referenz);
    EXPECT_EQ(u->GeprueftAm() > 0, fall.MitZeit);
    // The status counts as soon as a result is present, even in the case without a time column.
    EXPECT_EQ(u->StatusGilt(), !fall.Ergebnis.isEmpty());
    // The first case stores ISO text and the second German text; both must arrive as the same
    // moment.
    if (fall.MitZeit)
      EXPECT_EQ(u->GeprueftAm(), TFrameERPDetail::PruefZeitpunkt(QStringLiteral("01.05.2024 10:30:00")));
  }
}

// A combo box reports a change only when the chosen item really differs from the last reported
// one, no matter how often Qt signals a pick.
TEST(DetailDaten, EineAuswahlImKomboIstEineAenderung)
{
  TERPFieldLayout c = ObjDetaildaten(QStringLiteral("combo"), QStringLiteral("art"), 0);
  c.Optionen = QStringLiteral("a=Alpha|b=Beta|c=Gamma");
  // The stored "a" selects index 0, so a single Down key leads to index 1, Beta.
  auto f = Zeigen({c}, SpaltenDetaildaten({QStringLiteral("art")}), {QStringLiteral("a")});
  QStringList ereignisse;
  f->OnFeldEreignis = [&](const QString &AKey, const QString &AEreignis) { ereignisse << AKey + u':' + AEreignis; };
  f->show();
  auto *box = dynamic_cast<TKivERPComboBox *>(f->EditorControl(QStringLiteral("art")));
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_Down);  // selects and reports the pick, as a click in the list does
  EXPECT_EQ(box->currentIndex(), 1);
  EXPECT_EQ(ereignisse, QStringList{QStringLiteral("art:onchange")});
  ereignisse.clear();
  emit box->activated(1);  // the same item picked again: nothing changed
  EXPECT_TRUE(ereignisse.isEmpty());
  // A selection set while the list was open but not yet reported counts once at its closing.
  {
    // The blocker keeps the index change silent, so the frame first hears of the new selection
    // through the activated signal below. It must then report exactly one change.
    const QSignalBlocker still(box);
    box->setCurrentIndex(2);
  }
  emit box->activated(2);
  EXPECT_EQ(ereignisse, QStringList{QStringLiteral("art:onchange")});
  // The part before the equals sign is stored, "c", and not the displayed "Gamma".
  EXPECT_EQ(f->CollectValues(), QStringList{QStringLiteral("c")});
}

TEST(DetailDaten, GeleertesLookupLeertSeinSeitenlabel)
{
  TERPFieldLayout l = SeitenLookup(0);
  auto f = Zeigen({l}, SpaltenDetaildaten({QStringLiteral("customer_number")}), {QString()});
  f->show();
  auto *s = dynamic_cast<TKivERPSuchfeld *>(f->EditorControl(QStringLiteral("customer_number")));
  ASSERT_NE(s, nullptr);
  // Fills value and label first, so that there is something to be cleared.
  s->ZeileUebernehmen({QStringLiteral("1"), QStringLiteral("K-1  Alpha AG"), QStringLiteral("K-1"), QString()});
  auto *lbl = dynamic_cast<QLabel *>(ERPTagObjekt(s));
  ASSERT_NE(lbl, nullptr);
  EXPECT_EQ(lbl->text(), QStringLiteral("Alpha AG"));
  s->Edit()->selectAll();
  QTest::keyClick(s->Edit(), Qt::Key_Delete);  // the user empties the field
  EXPECT_TRUE(s->Wert().isEmpty());
  EXPECT_TRUE(lbl->text().isEmpty());
  // An empty label shrinks back to the minimum width and does not keep the space it needed for
  // "Alpha AG".
  EXPECT_EQ(lbl->parentWidget()->width(), 24);
}

// --- the check and text dialogs of the companions ----------------------------------------------

using kivTest::TEreignisProtokoll;

namespace {

// Runs AHandlung on the modal dialog of type T as soon as it is open.
template <class T>
void ImModalen(std::function<void(T *)> AHandlung, bool &AGefunden)
{
  // Has to be started before the call that opens the dialog, because that call blocks until the
  // dialog closes. The timer then fires within the dialog's own event loop. AGefunden is held by
  // reference and must still exist at that time.
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, AHandlung, &AGefunden] {
    auto *d = dynamic_cast<T *>(QApplication::activeModalWidget());
    if (d == nullptr)
      return;
    // Stopped before the action runs: the action may open another event loop, for example for a
    // question, and a further tick there would start it a second time. deleteLater is used because
    // the timer is still sending its signal.
    timer->stop();
    timer->deleteLater();
    AGefunden = true;
    AHandlung(d);
  });
  timer->start();
}

}  // namespace

// Runs the dialog twice with the same edit, first discarded and then applied. Only the second run
// may change the field and raise an event.
TEST(DetailDaten, TextDialogNimmtNurEineUebernommeneAenderung)
{
  TERPFieldLayout memo = ObjDetaildaten(QStringLiteral("memo"), QStringLiteral("notiz"), 0, 400, 100);
  auto f = Zeigen({memo}, SpaltenDetaildaten({QStringLiteral("notiz")}), {QStringLiteral("<p>Alt</p>")});
  TEreignisProtokoll protokoll;
  protokoll.Anhaengen(*f);
  auto *t = dynamic_cast<TKivERPTextfeld *>(f->EditorControl(QStringLiteral("notiz")));
  ASSERT_NE(t, nullptr);
  // The close question is answered "Verwerfen" through the dialog recorder.
  QStringList boxen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &, const QString &) { boxen << AArt; };
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  const auto ersetzen = [](TERPTextDialog *d, const QString &AText) {
    kivRichEditor::TKivHtmlEditorSurface *e = d->Editor();
    // Finds "Alt" in the document and replaces it through the editor, so the markup around it
    // stays and the dialog notices a real edit.
    ASSERT_TRUE(e->SetSelectionSourceRange(kivRichEditTest::RangeOf(*e->DocumentModel(), QStringLiteral("Alt"))));
    ASSERT_TRUE(e->ReplaceSelectionText(AText));
  };
  bool gefunden = false;
  ImModalen<TERPTextDialog>([&](TERPTextDialog *d) {
    ersetzen(d, QStringLiteral("Neu"));
    QTest::mouseClick(d->Knopf(QStringLiteral("btnSchliessen")), Qt::LeftButton);
    // A way out in case the button did not close the dialog: otherwise DialogOeffnen would not
    // return and the test would hang.
    if (d->isVisible())
      d->done(-1);
  }, gefunden);
  t->DialogOeffnen();
  EXPECT_TRUE(gefunden);
  // Exactly one question: the dialog noticed the unsaved edit and asked before closing.
  EXPECT_EQ(boxen, QStringList{QStringLiteral("frage")});
  EXPECT_EQ(t->Wert(), QStringLiteral("<p>Alt</p>"));
  EXPECT_TRUE(protokoll.Ereignisse.isEmpty());

  gefunden = false;
  QString neu;
  ImModalen<TERPTextDialog>([&](TERPTextDialog *d) {
    EXPECT_EQ(d->Html(), QStringLiteral("<p>Alt</p>")) << "HTML stays HTML";
    ersetzen(d, QStringLiteral("Neu & mehr"));
    // Taken before the click, as the dialog may no longer be used after DialogOeffnen has
    // returned.
    neu = d->Html();
    QTest::mouseClick(d->Knopf(QStringLiteral("btnUebernehmen")), Qt::LeftButton);
    if (d->isVisible())
      d->done(-1);
  }, gefunden);
  t->DialogOeffnen();
  // Reset by hand, since this test uses no THookSicherung and the recorder refers to the local
  // list boxen.
  ERPDialogProtokoll = nullptr;
  ERPFrageAntwort = nullptr;
  EXPECT_TRUE(gefunden);
  // The typed ampersand must be escaped in the HTML source, or the stored text would not be proper
  // HTML.
  EXPECT_TRUE(neu.contains(u"Neu &amp; mehr")) << neu.toStdString();
  EXPECT_EQ(t->Wert(), neu);
  EXPECT_EQ(f->CollectValues(), QStringList{neu});
  EXPECT_EQ(protokoll.Ereignisse, QStringList{QStringLiteral("notiz:onchange")});
}

// The check dialog offers a corrected number. Closing it leaves the field alone, while accepting
// it counts as if the user had typed the number.
TEST(DetailDaten, GtinKorrekturZaehltAlsEingabe)
{
  auto f = Zeigen({ObjDetaildaten(QStringLiteral("gtin"), QStringLiteral("ean"), 0)}, SpaltenDetaildaten({QStringLiteral("ean")}),
                  {QStringLiteral("4006381333932")});  // wrong check digit
  TEreignisProtokoll protokoll;
  protokoll.Anhaengen(*f);
  auto *g = dynamic_cast<TKivERPGtinFeld *>(f->EditorControl(QStringLiteral("ean")));
  ASSERT_NE(g, nullptr);
  bool gefunden = false;
  ImModalen<TERPGtinDialog>([](TERPGtinDialog *d) { d->KnopfSchliessen()->click(); }, gefunden);
  g->Pruefen();
  EXPECT_TRUE(gefunden);
  EXPECT_TRUE(protokoll.Ereignisse.isEmpty());
  EXPECT_EQ(protokoll.Geaendert, 0);

  gefunden = false;
  ImModalen<TERPGtinDialog>([](TERPGtinDialog *d) {
    // The accept button exists only as a pointer that may be null, so it is tested before it is
    // clicked.
    ASSERT_NE(d->KnopfUebernehmen(), nullptr);
    d->KnopfUebernehmen()->click();
  }, gefunden);
  g->Pruefen();
  EXPECT_TRUE(gefunden);
  // With weights 1 and 3 in turn, the first twelve digits 400638133393 add up to 89. The next
  // multiple of ten is 90, so the check digit is 1 and not 2.
  EXPECT_EQ(g->Text(), QStringLiteral("4006381333931"));
  EXPECT_EQ(protokoll.Ereignisse, QStringList{QStringLiteral("ean:onchange")});
  EXPECT_EQ(protokoll.Geaendert, 1);
  EXPECT_EQ(f->CollectValues(), QStringList{QStringLiteral("4006381333931")});
}

// The online check writes its answer straight into the record's check columns. Three blocks cover
// an answer without a verdict, a module without these columns, and the normal case.
TEST(DetailDaten, UStIdPruefungSchreibtDieDreiSpalten)
{
  kivTest::THookSicherung sicherung;
  QStringList anfragen;
  QString antwort;
  // Replaces the online query: it notes the arguments and returns whatever antwort holds at that
  // moment, so each block chooses its answer by setting that variable.
  ERPUStIdOnlinePruefer = [&](const QString &AModul, const QString &AId, const QString &AUStId, QString &AJson) {
    anfragen << AModul + u'|' + AId + u'|' + AUStId;
    AJson = antwort;
  };
  // Opens the check dialog, asks online and closes it again. Pruefen returns only after the dialog
  // has closed, so the local flag lives long enough for the timer's reference.
  auto pruefen = [](TKivERPUStIdFeld *AFeld) {
    bool gefunden = false;
    ImModalen<TERPUStIdDialog>([](TERPUStIdDialog *d) {
      d->KnopfOnline()->click();
      d->KnopfSchliessen()->click();
    }, gefunden);
    AFeld->Pruefen();
    EXPECT_TRUE(gefunden);
  };
  const QString gueltig = QStringLiteral(
      R"({"ergebnis":"gueltig","gueltig":true,"name":"Muster GmbH","referenz":"WAPI-1","geprueft_am":"01.05.2024 10:30:15"})");
  // The time stands before the reference here. Values and expectations below follow this order.
  const QStringList dreiSpalten{QStringLiteral("vat_id"), QStringLiteral("vat_id_check_result"),
                                QStringLiteral("vat_id_checked_at"), QStringLiteral("vat_id_check_ref")};

  // An answer that is no definite one writes nothing.
  {
    antwort = QStringLiteral(R"({"ergebnis":"fehler","meldung":"Das EU-Portal (VIES) ist nicht erreichbar."})");
    const QStringList werte{QStringLiteral("DE123456788"), QString(), QString(), QString()};
    auto f = Zeigen({ObjDetaildaten(QStringLiteral("ustid"), QStringLiteral("vat_id"), 0)}, SpaltenDetaildaten(dreiSpalten), werte,
                    QStringLiteral("kunden"), QStringLiteral("k-1"));
    TEreignisProtokoll protokoll;
    protokoll.Anhaengen(*f);
    pruefen(dynamic_cast<TKivERPUStIdFeld *>(f->EditorControl(QStringLiteral("vat_id"))));
    EXPECT_EQ(anfragen, QStringList{QStringLiteral("kunden|k-1|DE123456788")});
    // One value per column of the record, in column order, including those without an item on the
    // mask. That is how the check columns can be seen here.
    EXPECT_EQ(f->CollectValues(), werte);
    EXPECT_EQ(protokoll.Geaendert, 0);
  }
  // A module without the check columns stays unchanged and unmarked.
  {
    // The answer is a full, valid one, so it can only be the lack of columns that keeps the record
    // unchanged.
    antwort = gueltig;
    auto f = Zeigen({ObjDetaildaten(QStringLiteral("ustid"), QStringLiteral("vat_id"), 0)}, SpaltenDetaildaten({QStringLiteral("vat_id")}),
                    {QStringLiteral("DE123456788")});
    TEreignisProtokoll protokoll;
    protokoll.Anhaengen(*f);
    pruefen(dynamic_cast<TKivERPUStIdFeld *>(f->EditorControl(QStringLiteral("vat_id"))));
    EXPECT_EQ(f->CollectValues(), QStringList{QStringLiteral("DE123456788")});
    EXPECT_EQ(protokoll.Geaendert, 0);
    EXPECT_TRUE(protokoll.Ereignisse.isEmpty());
  }
  // With them: the three columns take the answer, without field events, as one change of the record.
  {
    // An ordinary edit field on the result column, to show that the answer reaches the visible
    // control and not just the record behind it.
    TERPFieldLayout erg = ObjDetaildaten(QStringLiteral("edit"), QStringLiteral("vat_id_check_result"), 40);
    auto f = Zeigen({ObjDetaildaten(QStringLiteral("ustid"), QStringLiteral("vat_id"), 0), erg}, SpaltenDetaildaten(dreiSpalten),
                    {QStringLiteral("DE123456788"), QStringLiteral("ungueltig"), QString(), QString()});
    TEreignisProtokoll protokoll;
    protokoll.Anhaengen(*f);
    pruefen(dynamic_cast<TKivERPUStIdFeld *>(f->EditorControl(QStringLiteral("vat_id"))));
    // The old "ungueltig" is overwritten, and the time is stored as the text from the answer,
    // without conversion.
    EXPECT_EQ(f->CollectValues(), (QStringList{QStringLiteral("DE123456788"), QStringLiteral("gueltig"),
                                               QStringLiteral("01.05.2024 10:30:15"), QStringLiteral("WAPI-1")}));
    EXPECT_EQ(dynamic_cast<QLineEdit *>(f->EditorControl(QStringLiteral("vat_id_check_result")))->text(),
              QStringLiteral("gueltig"));
    EXPECT_TRUE(protokoll.Ereignisse.isEmpty()) << protokoll.Ereignisse.join(u' ').toStdString();
    // Three columns were written, yet the record is reported as changed once.
    EXPECT_EQ(protokoll.Geaendert, 1);
  }
}
