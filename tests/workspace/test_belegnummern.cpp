// Documents in the module frame against a running kivERPServer with the demo data: an invoice of
// the demo opens in the mask the server stores for documents, with its line items; a new invoice
// shows the number the server drew as soon as it is saved, and a number typed that another
// document holds is refused with the server's message. The mask's line items keep their entry
// row readable, a customer number fills the address, and the stored totals follow the
// positions. Pictures under test-artefacts/workspace/.
#include "kivSatzHilfe.h"
#include "kivFrischerStand.h"

#include "common/kivSatzHooks.h"
#include "common/kivTestPrint.h"
#include "controls/kivERP.Grid.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "mask/uERPSuchfeldBindung.h"

#include "kivServer.Beispieldaten.h"

#include <QDateTime>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace kivSatzTest;

namespace {

const QString kBelege = QStringLiteral("belege");

class BelegnummernE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(0);
    if (!FServer || !FServer->Laeuft())
      return;
    {
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      kivServer::BeispieldatenAnlegen(db, FMandant);
    }
    // Saved invoices change which one is first and what the numbers draw: each case starts from
    // the demo rows, whatever ran before it in the same process.
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
      AlsAdminAnmelden();
    });
  }
  static void TearDownTestSuite()
  {
    kivTest::TFrischerStand::Vergessen();
    TSatzSuite::TearDownTestSuite();
  }
  // The masks opened here leave their layouts in the local layout folder: they go again, so later
  // suites find the folder as it was.
  void SetUp() override
  {
    TSatzSuite::SetUp();
    kivTest::TFrischerStand::FrischerStand();
    FLayoutsVorher = QDir(LayoutVerzeichnis()).entryList(QDir::Files);
  }
  void TearDown() override
  {
    QDir ordner(LayoutVerzeichnis());
    for (const QString &datei : ordner.entryList(QDir::Files))
      if (!FLayoutsVorher.contains(datei))
        ordner.remove(datei);
    TSatzSuite::TearDown();
  }
  QStringList FLayoutsVorher;
  // A new invoice from the server's document list, in its mask on a window of a user's size.
  std::unique_ptr<TFrameERPModul> NeueRechnung()
  {
    auto f = Frame(kBelege);
    f->resize(1600, 1000);
    EXPECT_TRUE(f->VomServer());
    f->NeuerDatensatzMit({QStringLiteral("document_type")}, {QStringLiteral("R")});
    return f;
  }
  // The frame's number field as the user sees it.
  static QLineEdit *NummernFeld(TFrameERPModul &AFrame)
  {
    return qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(QStringLiteral("document_number")));
  }
};

} // namespace

TEST_F(BelegnummernE2e, BeispielrechnungOeffnetMitIhrenPositionen)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  const QString id = DbWert(QStringLiteral("SELECT id FROM belege WHERE document_type = 'R' AND coalesce(closed, '') = ''"
                                           " ORDER BY document_number LIMIT 1"));
  ASSERT_FALSE(id.isEmpty());
  const int positionen = DbWert(QStringLiteral("SELECT count(*) FROM belegpositionen WHERE document_id = ?"), {id}).toInt();
  ASSERT_GE(positionen, 1);

  auto f = Frame(kBelege);
  f->resize(1280, 860);
  ASSERT_TRUE(f->VomServer());
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_TRUE(f->ImDetail());
  // The stored document mask: its header band and its line items, not the default layout.
  bool kopf = false;
  for (const TERPFieldLayout &l : f->Design().Felder)
    kopf = kopf || l.ControlType == QLatin1String("kopfzeile");
  EXPECT_TRUE(kopf);
  EXPECT_EQ(Feld(*f, QStringLiteral("document_number")), DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {id}));
  EXPECT_EQ(Feld(*f, QStringLiteral("name")), DbWert(QStringLiteral("SELECT name FROM belege WHERE id = ?"), {id}));

  QList<TKivERPPositionen *> editoren;
  for (QWidget *w : f->Detail()->findChildren<QWidget *>())
    if (auto *p = dynamic_cast<TKivERPPositionen *>(w))
      editoren << p;
  ASSERT_EQ(editoren.size(), 1);
  TKivERPPositionen *e = editoren.first();
  EXPECT_EQ(e->Daten().Zeilen.size(), positionen);
  QStringList gezeigt, gespeichert;
  for (int z = 0; z < e->Grid()->ZeilenAnzahl(); ++z)
    for (int s = 0; s < e->Grid()->SpaltenAnzahl(); ++s)
      gezeigt << e->Grid()->Zelle(s, z).trimmed();
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  auto q = db.Abfrage(QStringLiteral("SELECT description, article_number FROM belegpositionen WHERE document_id = ?"), {id});
  while (q->Next()) {
    EXPECT_TRUE(gezeigt.contains(q->Text(0))) << q->Text(0).toStdString();
    EXPECT_TRUE(gezeigt.contains(q->Text(1))) << q->Text(1).toStdString();
  }
  BildSichern(f.get(), QStringLiteral("beleg_rechnung_mit_positionen.png"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BelegnummernE2e, NeueRechnungZeigtIhreNummerNachDemSpeichern)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  auto f = Frame(kBelege);
  f->resize(1280, 860);
  ASSERT_TRUE(f->VomServer());

  // A new invoice of a demo customer: the number field promises the number.
  f->NeuerDatensatzMit({QStringLiteral("document_type"), QStringLiteral("address_number")}, {QStringLiteral("R"), QStringLiteral("10001")});
  ASSERT_TRUE(f->ImDetail());
  const QString id = f->EntwurfId();
  ASSERT_FALSE(id.isEmpty());
  QLineEdit *nummer = NummernFeld(*f);
  ASSERT_NE(nummer, nullptr);
  EXPECT_EQ(nummer->text(), QString());
  EXPECT_EQ(nummer->placeholderText(), QStringLiteral("wird beim Speichern vergeben"));
  Tippen(*f, QStringLiteral("name"), QStringLiteral("Neukunde"));
  BildSichern(f.get(), QStringLiteral("beleg_neu_vor_dem_speichern.png"));

  // Saved: the number the server drew is in the mask at once, the next of the demo's invoices.
  const QString letzte = DbWert(QStringLiteral("SELECT max(document_number) FROM belege WHERE document_type = 'R' AND is_deleted = 0"));
  f->SpeichernAktuell();
  ASSERT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(f->EntwurfId().isEmpty());
  const QString gespeichert = DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {id});
  const QString jahr = QString::number(QDateTime::currentDateTimeUtc().date().year());
  EXPECT_TRUE(gespeichert.startsWith(QStringLiteral("RE") + jahr)) << gespeichert.toStdString();
  EXPECT_GT(gespeichert, letzte);
  EXPECT_EQ(NummernFeld(*f)->text(), gespeichert);
  EXPECT_EQ(f->AktuellerWert(QStringLiteral("document_number")), gespeichert);
  EXPECT_EQ(NummernFeld(*f)->placeholderText(), QString());
  BildSichern(f.get(), QStringLiteral("beleg_neu_mit_nummer.png"));

  // A second new invoice with a number typed that the first one holds: the save is refused with
  // the server's reason, the input stays, nothing is written.
  f->NeuerDatensatzMit({QStringLiteral("document_type")}, {QStringLiteral("R")});
  const QString zweite = f->EntwurfId();
  ASSERT_FALSE(zweite.isEmpty());
  Tippen(*f, QStringLiteral("document_number"), gespeichert);
  f->SpeichernAktuell();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_TRUE(boxen.Liste[0].Text.contains(QStringLiteral("Die Nummer %1 ist bereits vergeben.").arg(gespeichert)))
      << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(f->EntwurfId(), zweite);
  EXPECT_EQ(Feld(*f, QStringLiteral("document_number")), gespeichert);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {zweite}), QString());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_draft FROM belege WHERE id = ?"), {zweite}), QStringLiteral("1"));

  // A free number typed instead is kept.
  Tippen(*f, QStringLiteral("document_number"), QStringLiteral("RE-EIGEN-1"));
  f->SpeichernAktuell();
  EXPECT_EQ(boxen.Liste.size(), 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {zweite}), QStringLiteral("RE-EIGEN-1"));
  EXPECT_EQ(Feld(*f, QStringLiteral("document_number")), QStringLiteral("RE-EIGEN-1"));
}

TEST_F(BelegnummernE2e, BeispielartikelOeffnetInSeinerMaske)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  const QString id = DbWert(QStringLiteral("SELECT id FROM artikel WHERE article_number = '100001'"));
  ASSERT_FALSE(id.isEmpty());
  auto f = Frame(QStringLiteral("artikel"));
  f->resize(1280, 700);
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_TRUE(f->ImDetail());
  for (const char *feld : {"article_number", "description", "matchcode", "addition"})
    EXPECT_EQ(Feld(*f, QLatin1String(feld)), DbWert(QStringLiteral("SELECT %1 FROM artikel WHERE id = ?").arg(QLatin1String(feld)), {id}))
        << feld;
  bool preise = false;
  for (const TERPFieldLayout &l : f->Design().Felder)
    preise = preise || (l.ControlType == QLatin1String("groupbox") && l.Caption == QLatin1String("Preise"));
  EXPECT_TRUE(preise) << "the stored article mask";
  BildSichern(f.get(), QStringLiteral("beispielartikel.png"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

namespace {

// The line items control of the open document mask.
TKivERPPositionen *Positionen(TFrameERPModul &AFrame)
{
  for (QWidget *w : AFrame.Detail()->findChildren<QWidget *>())
    if (auto *p = dynamic_cast<TKivERPPositionen *>(w))
      return p;
  return nullptr;
}

// The captions and boxes of the entry row with quantity, price and totals: the row that holds
// the caption "Menge".
QList<QWidget *> MengenZeile(TKivERPPositionen &AEditor)
{
  for (QLabel *l : AEditor.findChildren<QLabel *>())
    if (l->text() == QLatin1String("Menge")) {
      QList<QWidget *> r;
      for (QWidget *w : l->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
          r << w;
      return r;
    }
  return {};
}

// A new document position from an article of the demo: chosen in the article lookup, a quantity
// typed, taken over.
void PositionErfassen(TKivERPPositionen &AEditor, const QString &AArtikel, const QString &AMenge)
{
  TKivERPLookupZeile z;
  z.Wert = AArtikel;
  z.Anzeige = AArtikel;
  AEditor.Artikelfeld()->ZeileUebernehmen(z);
  AEditor.Menge()->setText(AMenge);
  ASSERT_TRUE(AEditor.Uebernehmen()) << AArtikel.toStdString();
}

int64_t Cent(const QString &AText) { return std::llround(AText.toDouble() * 100.0); }

} // namespace

// The document mask places the line items at the width their entry row needs: no caption is
// squeezed below its text, no box lies over another, and every box is inside the control.
TEST_F(BelegnummernE2e, BelegmaskeZeigtDieEingabezeileOhneUeberlappung)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  const QString id = DbWert(QStringLiteral("SELECT id FROM belege WHERE document_type = 'R' ORDER BY document_number LIMIT 1"));
  auto f = Frame(kBelege);
  f->resize(1600, 1000);
  ASSERT_TRUE(f->OeffneDatensatz(id));
  TKivERPPositionen *e = Positionen(*f);
  ASSERT_NE(e, nullptr);
  QCoreApplication::processEvents();
  EXPECT_GE(e->width(), e->EingabeZeileBreite());
  const QList<QWidget *> zeile = MengenZeile(*e);
  ASSERT_GE(zeile.size(), 14);
  for (QWidget *w : zeile) {
    const QRect r(w->mapTo(e, QPoint(0, 0)), w->size());
    EXPECT_GE(r.left(), 0) << w->metaObject()->className();
    EXPECT_LE(r.right(), e->width() - 1) << w->metaObject()->className();
    if (auto *l = qobject_cast<QLabel *>(w))
      EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
    for (QWidget *v : zeile)
      if (v != w)
        EXPECT_FALSE(w->geometry().intersects(v->geometry()))
            << w->metaObject()->className() << " " << v->metaObject()->className();
  }
  BildSichern(e, QStringLiteral("beleg_positionen_eingabezeile.png"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

// A control narrower than its entry row keeps captions and boxes at their widths and clips the
// row at its right edge instead of squeezing them over each other.
TEST_F(BelegnummernE2e, SchmaleEingabezeileWirdAbgeschnittenNichtGequetscht)
{
  // Placed inside a parent as a mask places it: the parent does not widen it.
  QWidget maske;
  maske.resize(900, 600);
  auto &e = *new TKivERPPositionen(&maske);
  e.setGeometry(10, 10, 800, 500);
  maske.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(e.width(), 800);
  const QList<QWidget *> zeile = MengenZeile(e);
  ASSERT_GE(zeile.size(), 14);
  EXPECT_GT(e.EingabeZeileBreite(), 800);
  for (QWidget *w : zeile) {
    if (auto *l = qobject_cast<QLabel *>(w))
      EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
    for (QWidget *v : zeile)
      if (v != w)
        EXPECT_FALSE(w->geometry().intersects(v->geometry()))
            << w->metaObject()->className() << " " << v->metaObject()->className();
  }
}

// Typing a customer number into a new document, or choosing it in the search dialog, fills the
// document's own address from the customer, its country and payment term (lookup fields) too;
// the address is saved with the document. A number no customer has leaves the address as it is.
TEST_F(BelegnummernE2e, KundennummerFuelltDieAdresse)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  auto f = NeueRechnung();
  ASSERT_TRUE(f->ImDetail());
  const QString id = f->EntwurfId();
  auto *kunde = dynamic_cast<TKivERPSuchfeld *>(f->Detail()->EditorControl(QStringLiteral("address_number")));
  ASSERT_NE(kunde, nullptr);
  const QStringList adresse{QStringLiteral("company"), QStringLiteral("first_name"), QStringLiteral("name"),
                            QStringLiteral("street"), QStringLiteral("zip"), QStringLiteral("city"),
                            QStringLiteral("country"), QStringLiteral("payment_term")};
  const auto kundenWert = [this](const QString &ANummer, const QString &ASpalte) {
    return DbWert(QStringLiteral("SELECT %1 FROM kunden WHERE customer_number = ?").arg(ASpalte), {ANummer});
  };
  // An edit's text, a lookup field's value.
  const auto Feld = [](TFrameERPModul &AFrame, const QString &AKey) {
    if (auto *s = dynamic_cast<TKivERPSuchfeld *>(AFrame.Detail()->EditorControl(AKey)))
      return s->Wert();
    return ::Feld(AFrame, AKey);
  };

  // Typed and left: the only customer with that number is taken.
  kunde->Edit()->setFocus();
  QTest::keyClicks(kunde->Edit(), QStringLiteral("10001"));
  QFocusEvent raus(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(kunde->Edit(), &raus);
  EXPECT_EQ(kunde->Wert(), QStringLiteral("10001"));
  for (const QString &s : adresse) {
    EXPECT_FALSE(kundenWert(QStringLiteral("10001"), s).isEmpty()) << s.toStdString();
    EXPECT_EQ(Feld(*f, s), kundenWert(QStringLiteral("10001"), s)) << s.toStdString();
  }
  BildSichern(f.get(), QStringLiteral("beleg_kunde_getippt.png"));

  // Chosen as in the search dialog: another customer replaces the whole address.
  TKivERPLookupZeilen zeilen = TERPSuchfeldBindung::Von(kunde)->Zeilen();
  const auto zweiter = std::find_if(zeilen.cbegin(), zeilen.cend(), [](const TKivERPLookupZeile &z) { return z.Wert == u"10002"; });
  ASSERT_NE(zweiter, zeilen.cend());
  kunde->ZeileUebernehmen(*zweiter);
  for (const QString &s : adresse)
    EXPECT_EQ(Feld(*f, s), kundenWert(QStringLiteral("10002"), s)) << s.toStdString();

  // The user corrects the street; a number nobody has changes nothing.
  Tippen(*f, QStringLiteral("street"), QStringLiteral("Lieferweg 1"));
  TKivERPLookupZeile fremd;
  fremd.Wert = QStringLiteral("99999");
  kunde->ZeileUebernehmen(fremd);
  EXPECT_EQ(Feld(*f, QStringLiteral("street")), QStringLiteral("Lieferweg 1"));
  EXPECT_EQ(Feld(*f, QStringLiteral("company")), kundenWert(QStringLiteral("10002"), QStringLiteral("company")));
  kunde->ZeileUebernehmen(*zweiter);
  Tippen(*f, QStringLiteral("street"), QStringLiteral("Lieferweg 1"));

  f->SpeichernAktuell();
  ASSERT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT address_number FROM belege WHERE id = ?"), {id}), QStringLiteral("10002"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT street FROM belege WHERE id = ?"), {id}), QStringLiteral("Lieferweg 1"));
  for (const QString &s : {QStringLiteral("company"), QStringLiteral("name"), QStringLiteral("city"), QStringLiteral("country"),
                           QStringLiteral("payment_term")})
    EXPECT_EQ(DbWert(QStringLiteral("SELECT %1 FROM belege WHERE id = ?").arg(s), {id}), kundenWert(QStringLiteral("10002"), s))
        << s.toStdString();

  // Opening a stored document never overwrites its address from the customer.
  ASSERT_TRUE(f->OeffneDatensatz(id));
  EXPECT_EQ(Feld(*f, QStringLiteral("street")), QStringLiteral("Lieferweg 1"));
}

// A new invoice with two positions, saved: the stored net, tax and gross are those of its
// positions, also after the mask sent its (empty) totals with the save; deleting a position
// brings them along.
TEST_F(BelegnummernE2e, GespeicherteRechnungTraegtDieSummenIhrerPositionen)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  auto f = NeueRechnung();
  ASSERT_TRUE(f->ImDetail());
  const QString id = f->EntwurfId();
  auto *kunde = dynamic_cast<TKivERPSuchfeld *>(f->Detail()->EditorControl(QStringLiteral("address_number")));
  ASSERT_NE(kunde, nullptr);
  TKivERPLookupZeile k;
  k.Wert = QStringLiteral("10001");
  kunde->ZeileUebernehmen(k);
  TKivERPPositionen *e = Positionen(*f);
  ASSERT_NE(e, nullptr);
  PositionErfassen(*e, QStringLiteral("100001"), QStringLiteral("3"));
  PositionErfassen(*e, QStringLiteral("100002"), QStringLiteral("2"));
  ASSERT_EQ(e->Daten().Zeilen.size(), 2);
  // The mask's totals follow the positions before the document is saved.
  const int64_t gezeigt = Cent(f->AktuellerWert(QStringLiteral("gross")));
  EXPECT_GT(gezeigt, 0);
  EXPECT_FALSE(Feld(*f, QStringLiteral("gross")).isEmpty());
  f->SpeichernAktuell();
  ASSERT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_draft FROM belege WHERE id = ?"), {id}), QStringLiteral("0"));
  EXPECT_FALSE(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {id}).isEmpty());

  // Expected from the stored positions: quantity times price, tax per rate rounded.
  const auto erwartet = [&](int64_t &ANetto, int64_t &ASteuer) {
    ANetto = ASteuer = 0;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    auto q = db.Abfrage(QStringLiteral("SELECT quantity, unit_price, total_price, tax_percent FROM belegpositionen"
                                       " WHERE document_id = ? AND is_deleted = 0"),
                        {id});
    QMap<double, int64_t> basen;
    while (q->Next()) {
      const int64_t zeile = std::llround(q->Text(0).toDouble() * q->Text(1).toDouble() * 100.0);
      EXPECT_EQ(Cent(q->Text(2)), zeile);
      ANetto += zeile;
      basen[q->Text(3).toDouble()] += zeile;
    }
    for (auto it = basen.cbegin(); it != basen.cend(); ++it)
      ASteuer += std::llround(double(it.value()) * it.key() / 100.0);
  };
  int64_t netto = 0, steuer = 0;
  erwartet(netto, steuer);
  EXPECT_GT(netto, 0);
  EXPECT_GT(steuer, 0);
  EXPECT_EQ(Cent(DbWert(QStringLiteral("SELECT net FROM belege WHERE id = ?"), {id})), netto);
  EXPECT_EQ(Cent(DbWert(QStringLiteral("SELECT tax FROM belege WHERE id = ?"), {id})), steuer);
  EXPECT_EQ(Cent(DbWert(QStringLiteral("SELECT gross FROM belege WHERE id = ?"), {id})), netto + steuer);
  EXPECT_EQ(gezeigt, netto + steuer);
  EXPECT_EQ(Cent(f->AktuellerWert(QStringLiteral("net"))), netto);
  QCoreApplication::processEvents();
  BildSichern(f.get(), QStringLiteral("beleg_summen_gespeichert.png"));

  // One position less, written by another way than the mask: the totals follow.
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString pos = db.Wert(QStringLiteral("SELECT id FROM belegpositionen WHERE document_id = ? AND article_number = '100002'"), {id})
                            .value_or(QString());
    ASSERT_FALSE(pos.isEmpty());
    ASSERT_TRUE(ERPDatenquelle(QStringLiteral("belegpositionen"))->Loeschen(pos, 0));
  }
  erwartet(netto, steuer);
  EXPECT_EQ(Cent(DbWert(QStringLiteral("SELECT net FROM belege WHERE id = ?"), {id})), netto);
  EXPECT_EQ(Cent(DbWert(QStringLiteral("SELECT gross FROM belege WHERE id = ?"), {id})), netto + steuer);
}
