// End to end: an article mask with a header band, a price grid, the bill of materials, images, an
// image viewer and supplier links, built from a design stored through the design service, in the
// workspace's module frame against a real kivERPServer. Everything runs on what the program
// installs at start-up: the workspace's data hooks, its record dialog and the bill-of-materials
// provider. The article is locked and opened and saved unchanged, and a second session reads every
// touched table as it was; then a price is added with "+" in the record dialog, an image and a
// supplier link are added, two links swap places and a field changes; after the save a second
// session reads back exactly these rows and cells. Leaving the record unlocks it on the server.
// A picture of the mask goes to the test artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

#include "DetailTestHilfe.h"
#include "MaskeServerSuite.h"
#include "common/kivModal.h"
#include "common/kivSatzHooks.h"

#include "controls/kivERP.Bildanzeige.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Verknuepfungen.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "mask/kivERP.Kopfzeile.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSuchfeldBindung.h"
#include "shell/uERPStueckliste.h"
#include "workspace/uERPDatensatzDialog.h"
#include "workspace/uERPModulFrame.h"

using namespace kivTest;

namespace {

// Types AText into the line edit of AFeld the way a user replaces a field's text.
void Eintippen(TFrameERPDetail *ADetail, const QString &AFeld, const QString &AText)
{
  auto *e = qobject_cast<QLineEdit *>(ADetail->EditorControl(AFeld));
  ASSERT_NE(e, nullptr) << AFeld.toStdString();
  ASSERT_FALSE(e->isReadOnly()) << AFeld.toStdString();
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  Tippen(e, AText);
}

TERPFieldLayout Eingebettet(const QString &ATyp, const QString &AFeld, float AX, float AY, float AW, float AH)
{
  TERPFieldLayout f = Objekt(AFeld, ATyp, AY);
  f.Key = ObjektIdAusSchluessel(ATyp + AFeld);
  f.Feld = AFeld;
  f.Caption.clear();
  f.X = AX;
  f.W = AW;
  f.H = AH;
  return f;
}

// The article mask: header band, three fields, the price grid, the bill of materials, images,
// the image viewer and the supplier links, all in one view.
TERPFieldLayoutArray ArtikelDesign()
{
  TERPFieldLayout kopf;
  kopf.Key = ObjektIdAusSchluessel(QStringLiteral("kopf"));
  kopf.ControlType = QStringLiteral("kopfzeile");
  kopf.Optionen = QStringLiteral("article_number|description");
  kopf.H = 40;
  kopf.Dezimalstellen = -1;
  TERPFieldLayout preise = Eingebettet(QStringLiteral("grid"), QStringLiteral("preise"), 10, 110, 560, 150);
  preise.GridModul = QStringLiteral("artikel_preise");
  preise.GridParentFeld = QStringLiteral("article_id");
  preise.GridSpalten = QStringLiteral("price_type|price|currency");
  TERPFieldLayout stueckliste = Eingebettet(QStringLiteral("stueckliste"), QStringLiteral("stueckliste"), 590, 110, 660, 150);
  TERPFieldLayout bilder = Eingebettet(QStringLiteral("bilder"), QStringLiteral("bilder"), 10, 275, 560, 220);
  TERPFieldLayout anzeige = Eingebettet(QStringLiteral("bildanzeige"), QStringLiteral("bildanzeige"), 590, 275, 300, 220);
  TERPFieldLayout links = Eingebettet(QStringLiteral("verknuepfungen"), QStringLiteral("lieferanten"), 10, 510, 560, 190);
  links.GridModul = QStringLiteral("lieferanten");
  links.GridSpalten = QStringLiteral("company|supplier_number");
  links.Rolle = QStringLiteral("lieferant");
  return {kopf,
          Objekt(QStringLiteral("article_number"), QStringLiteral("edit"), 10),
          Objekt(QStringLiteral("description"), QStringLiteral("edit"), 42),
          Objekt(QStringLiteral("remark"), QStringLiteral("edit"), 74),
          preise,
          stueckliste,
          bilder,
          anzeige,
          links};
}

// One stored row: its version and its cells.
struct TZeileArtikelmaske {
  int32_t Version = 0;
  QStringList Zellen;
  bool operator==(const TZeileArtikelmaske &) const = default;
};
using TTabelleArtikelmaske = std::map<QString, TZeileArtikelmaske>;  // by id
using TStandArtikelmaske = std::map<QString, TTabelleArtikelmaske>;  // by table

void PrintTo(const TZeileArtikelmaske &AZeile, std::ostream *AStream)
{
  *AStream << "v" << AZeile.Version << " [" << AZeile.Zellen.join(u'|').toStdString() << "]";
}

int Spalte(const QString &AModul, const QString &AKey)
{
  TERPModulDef m;
  if (ERPModulSuchen(AModul, m))
    for (int i = 0; i < m.Columns.size(); ++i)
      if (m.Columns[i].Key == AKey)
        return i;
  ADD_FAILURE() << AModul.toStdString() << "." << AKey.toStdString();
  return -1;
}

QString Zelle(const TZeileArtikelmaske &AZeile, const QString &AModul, const QString &AKey)
{
  return AZeile.Zellen.value(Spalte(AModul, AKey));
}

// Every row of the tables the article mask touches, read through the data service of the
// current session: the article (without the server's own stamps, which any save renews), its
// prices, components, image assignments and the images they name, and its links.
TStandArtikelmaske Stand(const QString &AArtikel)
{
  TStandArtikelmaske s;
  auto lesen = [&](const QString &AModul, const QString &AFeld, const QString &AWert) {
    for (const TERPDatensatz &r : ERPDatenquelle(AModul)->Detailzeilen(AFeld, AWert))
      s[AModul][r.Id] = TZeileArtikelmaske{r.RowVersion, r.Zellen};
  };
  TERPDatensatz artikel;
  EXPECT_TRUE(ERPDatenquelle(QStringLiteral("artikel"))->Einzeln(AArtikel, artikel));
  TERPModulDef m;
  EXPECT_TRUE(ERPModulSuchen(QStringLiteral("artikel"), m));
  QStringList zellen;
  for (int i = 0; i < m.Columns.size(); ++i)
    zellen << (ERPIstSystemSpalte(m.Columns[i].Key) ? QString() : artikel.Zellen.value(i));
  s[QStringLiteral("artikel")][AArtikel] = TZeileArtikelmaske{0, zellen};
  lesen(QStringLiteral("artikel_preise"), QStringLiteral("article_id"), AArtikel);
  lesen(QStringLiteral("artikel_stueckliste"), QStringLiteral("article_id"), AArtikel);
  lesen(QStringLiteral("bildzuordnungen"), QStringLiteral("owner_id"), AArtikel);
  lesen(QStringLiteral("verknuepfungen"), QStringLiteral("source_id"), AArtikel);
  for (const auto &[id, z] : s[QStringLiteral("bildzuordnungen")]) {
    TERPDatensatz bild;
    const QString bildId = Zelle(z, QStringLiteral("bildzuordnungen"), QStringLiteral("image_id"));
    EXPECT_TRUE(ERPDatenquelle(QStringLiteral("bildarchiv"))->Einzeln(bildId, bild)) << bildId.toStdString();
    s[QStringLiteral("bildarchiv")][bild.Id] = TZeileArtikelmaske{bild.RowVersion, bild.Zellen};
  }
  return s;
}

// The rows of ANachher that AVorher does not have, taken out of ANachher.
TTabelleArtikelmaske NeueZeilen(const TTabelleArtikelmaske &AVorher, TTabelleArtikelmaske &ANachher)
{
  TTabelleArtikelmaske neu;
  for (auto it = ANachher.begin(); it != ANachher.end();)
    if (AVorher.count(it->first) == 0) {
      neu.insert(*it);
      it = ANachher.erase(it);
    } else {
      ++it;
    }
  return neu;
}

QByteArray Png(const QColor &AFarbe)
{
  QImage bild(48, 32, QImage::Format_RGB32);
  bild.fill(AFarbe);
  QByteArray bytes;
  QBuffer puffer(&bytes);
  puffer.open(QIODevice::WriteOnly);
  bild.save(&puffer, "PNG");
  return bytes;
}

class ArtikelmaskeE2e : public TMaskeServerSuite {
protected:
  void SetUp() override
  {
    TMaskeServerSuite::SetUp();
    InitializeUERPStueckliste();
    InitializeERPDetailFrame();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Meldungen << AArt + u':' + ATitel + u':' + AText;
    };
    ERPMeldungAnzeiger = [this](const QString &ATitel, const QString &AText) { Meldungen << ATitel + u':' + AText; };
  }
  void TearDown() override { ERPDetailElternSchreibgeschuetzt = false; }

  // The module frame as the workspace shows it, with the article opened.
  std::unique_ptr<TFrameERPModul> Oeffnen(const QString &AId)
  {
    TERPModulDef m;
    EXPECT_TRUE(ERPModulSuchen(QStringLiteral("artikel"), m));
    auto f = std::make_unique<TFrameERPModul>();
    f->resize(1300, 900);
    f->Init(m);
    f->show();
    QApplication::processEvents();
    EXPECT_TRUE(f->OeffneDatensatz(AId));
    EXPECT_TRUE(Warten([&] {
      TKivERPGrid *g = GridVon(f->Detail(), QStringLiteral("preise"));
      return g != nullptr && g->ZeilenAnzahl() > 0;
    }));
    return f;
  }
  static int ServerSperren(const QString &AId)
  {
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks WHERE modul = 'artikel' AND record_id = lower(?)"), {AId}).toInt();
  }

  TSatzHooks FHooks{MitDatensatzDialog};
  QStringList Meldungen;
};

TEST_F(ArtikelmaskeE2e, SperrenUnveraendertSpeichernDannAendernUndZuruecklesen)
{
  // The article, its components, prices, one image and two suppliers linked to it.
  const auto artikel = [&](const char *ANr, const char *ABez, const char *APreis, const char *ABestand) {
    return Anlegen(QStringLiteral("artikel"), {{"article_number", ANr}, {"description", ABez}, {"unit", "Stk"},
                                               {"tax_code", "3"}, {"sales_price", APreis}, {"stock", ABestand}});
  };
  const QString id = artikel("A-500", "Schaltschrank", "1200", "2");
  const QString gehaeuse = artikel("K-10", "Gehäuse", "300", "5");
  artikel("K-20", "Klemme", "0.5", "400");
  artikel("K-21", "Schraube", "0.05", "1000");
  const auto komponente = [&](const QString &AKopf, const char *APos, const char *ANr, const char *AMenge) {
    Anlegen(QStringLiteral("artikel_stueckliste"), {{"article_id", AKopf}, {"position", APos}, {"component_article_no", ANr},
                                                    {"quantity", AMenge}, {"unit", "Stk"}});
  };
  komponente(id, "1", "K-10", "1");
  komponente(id, "2", "K-20", "24");
  komponente(gehaeuse, "1", "K-21", "8");
  for (const auto &[typ, preis] : {std::pair{"VK", "1200"}, {"EK", "800"}})
    Anlegen(QStringLiteral("artikel_preise"), {{"article_id", id}, {"article_number", "A-500"}, {"price_type", typ},
                                               {"price", preis}, {"currency", "EUR"}, {"qty", "1"}});
  const QString bild = Anlegen(QStringLiteral("bildarchiv"), {{"file_name", "front.png"}, {"content_type", "image/png"},
                                                              {"image_base64", QString::fromLatin1(Png(Qt::darkCyan).toBase64())}});
  Anlegen(QStringLiteral("bildzuordnungen"), {{"owner_module", "artikel"}, {"owner_id", id}, {"image_id", bild}, {"sort_order", "1"}});
  Anlegen(QStringLiteral("waehrungen"), {{"iso", "EUR"}, {"description", "Euro"}});
  Anlegen(QStringLiteral("waehrungen"), {{"iso", "CHF"}, {"description", "Franken"}});
  QStringList lieferanten;
  for (const auto &[nr, firma] : {std::pair{"L-1", "Elektro Nord"}, {"L-2", "Kabel Süd"}, {"L-3", "Schrank AG"}})
    lieferanten << Anlegen(QStringLiteral("lieferanten"), {{"supplier_number", nr}, {"company", firma}});
  for (int i = 0; i < 2; ++i)
    Anlegen(QStringLiteral("verknuepfungen"), {{"source_module", "artikel"}, {"source_id", id}, {"target_module", "lieferanten"},
                                               {"target_id", lieferanten[i]}, {"role", "lieferant"},
                                               {"sort_order", QString::number(i + 1)}});

  // The design goes to the server through the design service.
  DesignSpeichern(QStringLiteral("artikel"), TERPDesign{ArtikelDesign(), QString(), QString()});
  ASSERT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_designs WHERE modul = 'artikel'")), QStringLiteral("1"));
  const TStandArtikelmaske vorher = Stand(id);
  ASSERT_EQ(vorher.at(QStringLiteral("artikel_preise")).size(), 2u);
  ASSERT_EQ(vorher.at(QStringLiteral("artikel_stueckliste")).size(), 2u);
  ASSERT_EQ(vorher.at(QStringLiteral("verknuepfungen")).size(), 2u);

  {
    // Locked and opened: every embedded object shows the server's rows.
    auto f = Oeffnen(id);
    TFrameERPDetail *d = f->Detail();
    EXPECT_EQ(f->SperrId(), id);
    EXPECT_EQ(ServerSperren(id), 1) << "the lock is held on the server";
    ASSERT_NE(d->Kopf(), nullptr);
    EXPECT_EQ(d->Kopf()->Text1(), QStringLiteral("A-500"));
    EXPECT_EQ(d->Kopf()->Text2(), QStringLiteral("Schaltschrank"));
    TKivERPGrid *preise = GridVon(d, QStringLiteral("preise"));
    ASSERT_NE(preise, nullptr);
    QStringList p = Zeilen(preise);
    p.sort();
    EXPECT_EQ(p, QStringList({"EK|800|EUR", "VK|1200|EUR"}));
    TKivERPGrid *sl = GridVon(d, QStringLiteral("stueckliste"));
    ASSERT_NE(sl, nullptr);
    ASSERT_EQ(sl->ZeilenAnzahl(), 4) << Zeilen(sl).join(u'\n').toStdString();
    EXPECT_EQ(sl->Zelle(0, 0) + u' ' + sl->Zelle(2, 0) + u' ' + sl->Zelle(4, 0), QStringLiteral("1 K-10 ") + TKivERPPositionen::MengeText(1));
    EXPECT_EQ(sl->Zelle(0, 1) + u' ' + sl->Zelle(2, 1) + u' ' + sl->Zelle(4, 1), QStringLiteral("1.1 K-21 ") + TKivERPPositionen::MengeText(8));
    EXPECT_EQ(sl->Zelle(0, 2) + u' ' + sl->Zelle(2, 2) + u' ' + sl->Zelle(4, 2), QStringLiteral("2 K-20 ") + TKivERPPositionen::MengeText(24));
    EXPECT_EQ(sl->Zelle(3, 3), QStringLiteral("Verfügbar aus Komponenten (Engpass K-10)"));
    EXPECT_EQ(sl->Zelle(9, 3), TKivERPPositionen::MengeText(5));
    auto *bilder = Erstes<TKivERPBilder>(d->Inhalt());
    ASSERT_NE(bilder, nullptr);
    ASSERT_EQ(bilder->Eintraege().size(), 1u);
    EXPECT_EQ(bilder->Eintraege()[0].Dateiname, QStringLiteral("front.png"));
    auto *anzeige = Erstes<TKivERPBildanzeige>(d->Inhalt());
    ASSERT_NE(anzeige, nullptr);
    EXPECT_EQ(anzeige->Anzahl(), 1);
    auto *links = Erstes<TKivERPVerknuepfungen>(d->Inhalt());
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->Eintraege().size(), 2u);
    EXPECT_EQ(links->Eintraege()[0].Zellen, QStringList({"Elektro Nord", "L-1"}));
    EXPECT_EQ(links->Eintraege()[1].Zellen, QStringList({"Kabel Süd", "L-2"}));

    // Saved unchanged, then left: the lock is gone.
    f->AlsGeaendertMarkieren();
    ASSERT_TRUE(f->KannSpeichern());
    f->SpeichernAktuell();
    EXPECT_FALSE(f->Dirty());
    f->ZeigeListe();
    EXPECT_TRUE(f->SperrId().isEmpty());
    EXPECT_EQ(ServerSperren(id), 0);
  }
  NeuAnmelden();
  EXPECT_EQ(Stand(id), vorher) << "a second session reads every touched row as it was";
  EXPECT_TRUE(Meldungen.isEmpty()) << Meldungen.join(u'\n').toStdString();

  // Locked and opened again: a price through "+" and the record dialog, an image, a link, two
  // links swapped, the description changed; saved.
  QTemporaryDir ordner;
  const QString datei = ordner.filePath(QStringLiteral("seite.png"));
  {
    QFile png(datei);
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(Png(Qt::darkRed));
  }
  ERPBilderDateiWaehler = [datei](QWidget *, const QString &, const QString &) { return QStringList{datei}; };
  {
    auto f = Oeffnen(id);
    TFrameERPDetail *d = f->Detail();
    ASSERT_EQ(ServerSperren(id), 1);

    TKivERPGrid *preise = GridVon(d, QStringLiteral("preise"));
    ASSERT_NE(preise, nullptr);
    QString vorgabe;
    bool gesehen = false;
    WennModal<TERPDatensatzDialog>([&](TERPDatensatzDialog *ADialog) {
      gesehen = true;
      EXPECT_TRUE(ADialog->Neu());
      vorgabe = ADialog->Frame()->AktuellerWert(QStringLiteral("article_id"));
      Eintippen(ADialog->Frame()->Detail(), QStringLiteral("price_type"), QStringLiteral("SP"));
      Eintippen(ADialog->Frame()->Detail(), QStringLiteral("price"), QStringLiteral("75"));
      // The currency from its lookup, as a pick from the suggestions takes it.
      auto *waehrung = dynamic_cast<TKivERPSuchfeld *>(ADialog->Frame()->Detail()->EditorControl(QStringLiteral("currency")));
      ASSERT_NE(waehrung, nullptr);
      TERPSuchfeldBindung *bindung = TERPSuchfeldBindung::Von(waehrung);
      ASSERT_NE(bindung, nullptr);
      for (const TKivERPLookupZeile &z : bindung->Zeilen())
        if (z.Wert == u"EUR")
          waehrung->ZeileUebernehmen(z);
      EXPECT_EQ(waehrung->Wert(), QStringLiteral("EUR"));
      EXPECT_TRUE(ADialog->Speichern());
      ADialog->Schliessen();
    });
    QPushButton *plus = KnopfVon(preise, QStringLiteral("+"));
    ASSERT_NE(plus, nullptr);
    ASSERT_TRUE(plus->isEnabled());
    plus->click();
    ASSERT_TRUE(gesehen);
    EXPECT_EQ(vorgabe, id) << "the new price belongs to the article";
    QStringList p = Zeilen(preise);
    p.sort();
    EXPECT_EQ(p, QStringList({"EK|800|EUR", "SP|75|EUR", "VK|1200|EUR"}));

    auto *bilder = Erstes<TKivERPBilder>(d->Inhalt());
    ASSERT_NE(bilder, nullptr);
    bilder->Hinzufuegen();
    ASSERT_EQ(bilder->Eintraege().size(), 2u);

    auto *links = Erstes<TKivERPVerknuepfungen>(d->Inhalt());
    ASSERT_NE(links, nullptr);
    SuchDialogWaehlt(lieferanten[2]);
    links->Hinzufuegen();
    ASSERT_EQ(links->Eintraege().size(), 3u);
    links->Grid()->selectRow(1);
    links->Verschieben(-1);
    QStringList ziele;
    for (const TKivERPVerknuepfung &e : links->Eintraege())
      ziele << e.ZielId;
    EXPECT_EQ(ziele, QStringList({lieferanten[1], lieferanten[0], lieferanten[2]}));

    Eintippen(d, QStringLiteral("description"), QStringLiteral("Schaltschrank 800 mm"));
    ASSERT_TRUE(f->KannSpeichern());
    f->SpeichernAktuell();
    EXPECT_FALSE(f->Dirty());

    QDir().mkpath(ArtefaktOrdner());
    QApplication::processEvents();
    EXPECT_TRUE(f->grab().save(ArtefaktOrdner() + QStringLiteral("/artikelmaske.png")));

    f->ZeigeListe();
    EXPECT_EQ(ServerSperren(id), 0) << "leaving the record unlocks it";
  }
  EXPECT_TRUE(Meldungen.isEmpty()) << Meldungen.join(u'\n').toStdString();

  // A second session reads back exactly these rows and cells.
  NeuAnmelden();
  TStandArtikelmaske nachher = Stand(id);
  TStandArtikelmaske erwartet = vorher;
  const QString pr = QStringLiteral("artikel_preise"), bz = QStringLiteral("bildzuordnungen"),
                ba = QStringLiteral("bildarchiv"), vk = QStringLiteral("verknuepfungen");

  // The article: only the description.
  erwartet[QStringLiteral("artikel")][id].Zellen[Spalte(QStringLiteral("artikel"), QStringLiteral("description"))] =
      QStringLiteral("Schaltschrank 800 mm");

  // One new price under the article, the old ones untouched.
  const TTabelleArtikelmaske neuePreise = NeueZeilen(vorher.at(pr), nachher[pr]);
  ASSERT_EQ(neuePreise.size(), 1u);
  const TZeileArtikelmaske &preis = neuePreise.begin()->second;
  EXPECT_EQ(Zelle(preis, pr, QStringLiteral("article_id")), id);
  EXPECT_EQ(Zelle(preis, pr, QStringLiteral("price_type")), QStringLiteral("SP"));
  EXPECT_EQ(Zelle(preis, pr, QStringLiteral("price")), QStringLiteral("75"));
  EXPECT_EQ(Zelle(preis, pr, QStringLiteral("currency")), QStringLiteral("EUR"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_draft FROM artikel_preise WHERE id = ?"), {neuePreise.begin()->first}),
            QStringLiteral("0"));

  // One new image: its archive row holds the file's bytes, its assignment comes second.
  const TTabelleArtikelmaske neueZuordnungen = NeueZeilen(vorher.at(bz), nachher[bz]);
  ASSERT_EQ(neueZuordnungen.size(), 1u);
  const TZeileArtikelmaske &zuordnung = neueZuordnungen.begin()->second;
  EXPECT_EQ(Zelle(zuordnung, bz, QStringLiteral("owner_module")), QStringLiteral("artikel"));
  EXPECT_EQ(Zelle(zuordnung, bz, QStringLiteral("sort_order")), QStringLiteral("2"));
  const TTabelleArtikelmaske neueBilder = NeueZeilen(vorher.at(ba), nachher[ba]);
  ASSERT_EQ(neueBilder.size(), 1u);
  EXPECT_EQ(neueBilder.begin()->first, Zelle(zuordnung, bz, QStringLiteral("image_id")));
  const TZeileArtikelmaske &archiv = neueBilder.begin()->second;
  EXPECT_EQ(Zelle(archiv, ba, QStringLiteral("file_name")), QStringLiteral("seite.png"));
  EXPECT_EQ(Zelle(archiv, ba, QStringLiteral("content_type")), QStringLiteral("image/png"));
  EXPECT_EQ(QByteArray::fromBase64(Zelle(archiv, ba, QStringLiteral("image_base64")).toLatin1()), Png(Qt::darkRed));

  // One new link in third place; the first two swapped: exactly those two rows written.
  const TTabelleArtikelmaske neueLinks = NeueZeilen(vorher.at(vk), nachher[vk]);
  ASSERT_EQ(neueLinks.size(), 1u);
  const TZeileArtikelmaske &link = neueLinks.begin()->second;
  EXPECT_EQ(Zelle(link, vk, QStringLiteral("target_id")), lieferanten[2]);
  EXPECT_EQ(Zelle(link, vk, QStringLiteral("target_module")), QStringLiteral("lieferanten"));
  EXPECT_EQ(Zelle(link, vk, QStringLiteral("role")), QStringLiteral("lieferant"));
  EXPECT_EQ(Zelle(link, vk, QStringLiteral("sort_order")), QStringLiteral("3"));
  const int sort = Spalte(vk, QStringLiteral("sort_order"));
  for (auto &[linkId, z] : erwartet[vk]) {
    z.Zellen[sort] = QString::number(3 - z.Zellen[sort].toInt());
    ++z.Version;
  }
  for (const auto &[tabelle, zeilen] : erwartet) {
    SCOPED_TRACE(tabelle.toStdString());
    ASSERT_EQ(nachher[tabelle].size(), zeilen.size());
    for (const auto &[zeileId, z] : zeilen)
      EXPECT_EQ(nachher[tabelle][zeileId], z) << zeileId.toStdString();
  }
  EXPECT_EQ(nachher.size(), erwartet.size());
}

} // namespace
