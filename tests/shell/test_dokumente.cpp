// The document area: panel ids from tags (lookup3 checked against its own published values),
// opening, activating and closing documents with the owner's veto, a close from the tab's own
// button, and the set of documents stored as a user setting and reopened in a fresh area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "connection/uERPConnection.Einstellungen.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "platform/rtl/Json.h"
#include "shell/uERPDokumente.h"

#include <cstring>
#include <memory>
#include <stdexcept>

using namespace kivDockManager;

namespace {

// --- hash and ids ----------------------------------------------------------------------------

struct THashFall {
  const char *Text;
  std::uint32_t Init;
  std::uint32_t Erwartet;
};

TEST(Dokumente, HashlittleSelbsttest)
{
  // The values lookup3's own driver prints for hashlittle.
  const THashFall faelle[] = {
      {"", 0, 0xdeadbeefu},
      {"", 0xdeadbeefu, 0xbd5b7ddeu},
      {"Four score and seven years ago", 0, 0x17770551u},
      {"Four score and seven years ago", 1, 0xcd628161u},
  };
  for (const THashFall &f : faelle)
    EXPECT_EQ(hashlittle(f.Text, std::strlen(f.Text), f.Init), f.Erwartet) << f.Text << " / " << f.Init;
  // Every tail length hashes differently from its neighbours (the 1..12 byte tail is read right).
  const char text[] = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t n = 1; n < sizeof text - 1; ++n)
    EXPECT_NE(hashlittle(text, n, 0), hashlittle(text, n - 1, 0)) << n;
}

TEST(Dokumente, DokumentIdAusTag)
{
  struct TFall {
    QString Tag;
    QString Erwartet;
  };
  const TFall faelle[] = {
      {QStringLiteral("modul:artikel"), QStringLiteral("modul_artikel-70520D28")},
  };
  for (const TFall &f : faelle)
    EXPECT_EQ(DokumentIdAusTag(f.Tag), f.Erwartet);

  // Characters outside the id rule become "_", letters, digits, "-", "." and "_" stay.
  const QString id = DokumentIdAusTag(QStringLiteral("ph:Übersicht 2.a-b_c/d"));
  EXPECT_TRUE(id.startsWith(QStringLiteral("ph__bersicht_2.a-b_c_d-"))) << id.toStdString();
  EXPECT_TRUE(IsValidDockId(id));

  // Long tags are cut to 96 characters before the hash; the hash still tells them apart.
  const QString lang1 = QString(100, u'x') + QStringLiteral("eins");
  const QString lang2 = QString(100, u'x') + QStringLiteral("zwei");
  const QString id1 = DokumentIdAusTag(lang1), id2 = DokumentIdAusTag(lang2);
  EXPECT_EQ(id1.size(), 96 + 1 + 8);
  EXPECT_EQ(id1.left(97), QString(96, u'x') + u'-');
  EXPECT_NE(id1, id2);
  EXPECT_TRUE(IsValidDockId(id1));
  // The hash covers the tag, not the cleaned text.
  EXPECT_NE(DokumentIdAusTag(QStringLiteral("a:b")), DokumentIdAusTag(QStringLiteral("a_b")));
}

// --- the area --------------------------------------------------------------------------------

void Pumpen()
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

struct TBereich {
  std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
  std::unique_ptr<TERPDokumentBereich> Bereich;
  int Wechsel = 0;
  TBereich()
  {
    Form->resize(900, 600);
    Bereich = std::make_unique<TERPDokumentBereich>(nullptr, Form.get());
    Bereich->OnWechsel = [this](QObject *) { ++Wechsel; };
    Form->show();
  }
  ~TBereich()
  {
    Bereich.reset();
    Form.reset();
    Pumpen();
  }
  QWidget *Oeffnen(const QString &ATag, bool ASchliessbar = true)
  {
    return Bereich->Hinzufuegen(ATag, ATag.toUpper(), ASchliessbar);
  }
};

class DokumenteBereich : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Settings are read once (an empty file in the sandbox, offline) before the area writes any.
    FinalizeUERPConnectionEinstellungen();
    ERPEinstellungenLaden();
  }
  void TearDown() override { FinalizeUERPConnectionEinstellungen(); }
};

TEST_F(DokumenteBereich, HinzufuegenFindenUndDoppelterTag)
{
  TBereich b;
  QWidget *s1 = b.Oeffnen(QStringLiteral("modul:artikel"));
  QWidget *s2 = b.Oeffnen(QStringLiteral("Modul:Artikel"));
  ASSERT_NE(s1, nullptr);
  ASSERT_EQ(b.Bereich->Anzahl(), 2);
  EXPECT_EQ(b.Bereich->Id(0), QStringLiteral("modul_artikel-70520D28"));
  // Another tag with the same cleaned text and hash cannot exist; the same tag twice can.
  b.Oeffnen(QStringLiteral("modul:artikel"));
  EXPECT_EQ(b.Bereich->Id(2), QStringLiteral("modul_artikel-70520D28.2"));
  EXPECT_NE(b.Bereich->Id(1), b.Bereich->Id(0));
  EXPECT_EQ(b.Bereich->Finden(QStringLiteral("MODUL:ARTIKEL")), 0);
  EXPECT_EQ(b.Bereich->Finden(QStringLiteral("dashboard")), -1);
  // The newest document is active, its page lives in the dock, all are tabs of one group.
  EXPECT_EQ(b.Bereich->AktiverIndex(), 2);
  EXPECT_EQ(b.Bereich->Seite(1), s2);
  EXPECT_EQ(b.Bereich->Dock()->GroupCount(), 1);
  EXPECT_TRUE(b.Form->isAncestorOf(b.Bereich->Seite(2)));
  TkivDockPanel *panel = b.Bereich->Dock()->FindPanel(b.Bereich->Id(0));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Caption(), QStringLiteral("MODUL:ARTIKEL"));
  EXPECT_EQ(panel->MinWidth(), 160);
  EXPECT_EQ(panel->MinHeight(), 120);
  // Out-of-range indexes are ignored.
  EXPECT_EQ(b.Bereich->Seite(7), nullptr);
  EXPECT_EQ(b.Bereich->Tag(-1), QString());
  b.Bereich->Schliessen(9);
  b.Bereich->Aktivieren(-3);
  EXPECT_EQ(b.Bereich->Anzahl(), 3);

  b.Bereich->Aktivieren(0);
  EXPECT_EQ(b.Bereich->AktiverIndex(), 0);
  EXPECT_EQ(b.Bereich->AktiverTag(), QStringLiteral("modul:artikel"));
  b.Bereich->SetzeTag(0, QStringLiteral("modul:kunden"));
  b.Bereich->SetzeCaption(0, QStringLiteral("Kunden"));
  EXPECT_EQ(b.Bereich->Finden(QStringLiteral("modul:kunden")), 0);
  EXPECT_EQ(b.Bereich->Id(0), QStringLiteral("modul_artikel-70520D28"));
  EXPECT_EQ(panel->Caption(), QStringLiteral("Kunden"));
}

TEST_F(DokumenteBereich, SchliessenMitVetoUndLetztesDokument)
{
  TBereich b;
  QPointer<QWidget> s1 = b.Oeffnen(QStringLiteral("a"));
  QPointer<QWidget> s2 = b.Oeffnen(QStringLiteral("b"));
  bool veto = true;
  QWidget *gefragt = nullptr;
  b.Bereich->OnVorSchliessen = [&](TERPDokumentBereich *, QWidget *ASeite, bool &AErlaubt) {
    gefragt = ASeite;
    AErlaubt = !veto;
  };
  // A veto keeps the document and brings it to the front.
  b.Bereich->Schliessen(0);
  EXPECT_EQ(gefragt, s1.data());
  EXPECT_EQ(b.Bereich->Anzahl(), 2);
  EXPECT_EQ(b.Bereich->AktiverIndex(), 0);

  veto = false;
  b.Bereich->Schliessen(0);
  EXPECT_EQ(b.Bereich->Anzahl(), 1);
  EXPECT_EQ(b.Bereich->Dock()->FindPanel(DokumentIdAusTag(QStringLiteral("a"))), nullptr);
  EXPECT_EQ(b.Bereich->AktiverIndex(), 0);
  EXPECT_EQ(b.Bereich->AktiverTag(), QStringLiteral("b"));
  // The page goes once control is back in the loop.
  Pumpen();
  EXPECT_TRUE(s1.isNull());

  const int vorher = b.Wechsel;
  b.Bereich->Schliessen(0);
  EXPECT_EQ(b.Bereich->Anzahl(), 0);
  EXPECT_EQ(b.Bereich->AktiverIndex(), -1);
  EXPECT_EQ(b.Bereich->AktiveSeite(), nullptr);
  EXPECT_GT(b.Wechsel, vorher);
  Pumpen();
  EXPECT_TRUE(s2.isNull());
}

TEST_F(DokumenteBereich, SchliessenVonEinemKnopfDerSeite)
{
  // The close starts from a button on the page itself: the button must outlive its handler.
  TBereich b;
  QWidget *seite = b.Oeffnen(QStringLiteral("a"));
  b.Oeffnen(QStringLiteral("b"));
  b.Bereich->Aktivieren(0);
  auto *knopf = new QPushButton(QStringLiteral("zu"), seite);
  QPointer<QPushButton> beobachter(knopf);
  QObject::connect(knopf, &QPushButton::clicked, [&] {
    b.Bereich->Schliessen(b.Bereich->Finden(QStringLiteral("a")));
    EXPECT_FALSE(beobachter.isNull());
  });
  knopf->show();
  QApplication::processEvents();
  QTest::mouseClick(knopf, Qt::LeftButton);
  EXPECT_EQ(b.Bereich->Anzahl(), 1);
  Pumpen();
  EXPECT_TRUE(beobachter.isNull());
}

TEST_F(DokumenteBereich, SchliessenVomTab)
{
  TBereich b;
  b.Oeffnen(QStringLiteral("a"));
  b.Oeffnen(QStringLiteral("b"));
  int gefragt = 0;
  bool veto = true;
  b.Bereich->OnVorSchliessen = [&](TERPDokumentBereich *, QWidget *, bool &AErlaubt) {
    ++gefragt;
    AErlaubt = !veto;
  };
  const QString idA = b.Bereich->Id(0);
  // The tab's close button: the dock itself never closes the panel; the queued close asks the owner.
  b.Bereich->Dock()->HandleTabClose(idA);
  EXPECT_EQ(gefragt, 0);
  EXPECT_TRUE(b.Bereich->Dock()->IsPanelVisible(idA));
  Pumpen();
  EXPECT_EQ(gefragt, 1);
  EXPECT_EQ(b.Bereich->Anzahl(), 2);
  EXPECT_TRUE(b.Bereich->Dock()->IsPanelVisible(idA));
  EXPECT_EQ(b.Bereich->AktiverIndex(), 0);

  veto = false;
  b.Bereich->Dock()->HandleTabClose(idA);
  Pumpen();
  EXPECT_EQ(gefragt, 2);
  ASSERT_EQ(b.Bereich->Anzahl(), 1);
  EXPECT_EQ(b.Bereich->Tag(0), QStringLiteral("b"));

  // A document that may not close keeps its tab and nobody is asked.
  b.Oeffnen(QStringLiteral("fest"), false);
  b.Bereich->Dock()->HandleTabClose(b.Bereich->Id(1));
  Pumpen();
  EXPECT_EQ(gefragt, 2);
  EXPECT_EQ(b.Bereich->Anzahl(), 2);
}

TEST_F(DokumenteBereich, AlleSchliessenBehaeltFesteUndVerweigerte)
{
  TBereich b;
  b.Oeffnen(QStringLiteral("dashboard"), false);
  b.Oeffnen(QStringLiteral("a"));
  b.Oeffnen(QStringLiteral("behalten"));
  b.Oeffnen(QStringLiteral("c"));
  b.Bereich->OnVorSchliessen = [&](TERPDokumentBereich *ABereich, QWidget *ASeite, bool &AErlaubt) {
    AErlaubt = ASeite != ABereich->Seite(ABereich->Finden(QStringLiteral("behalten")));
  };
  b.Bereich->AlleSchliessen();
  ASSERT_EQ(b.Bereich->Anzahl(), 2);
  EXPECT_EQ(b.Bereich->Tag(0), QStringLiteral("dashboard"));
  EXPECT_EQ(b.Bereich->Tag(1), QStringLiteral("behalten"));
}

TEST_F(DokumenteBereich, AndockenUndAnordnungZuruecksetzen)
{
  TBereich b;
  b.Oeffnen(QStringLiteral("a"));
  b.Oeffnen(QStringLiteral("b"));
  b.Oeffnen(QStringLiteral("c"));
  TkivDockManager *dock = b.Bereich->Dock();
  dock->FloatPanel(b.Bereich->Id(1));
  dock->Dock(b.Bereich->Id(2), TkivDockPosition::dkRight, b.Bereich->Id(0));
  ASSERT_TRUE(dock->IsPanelFloating(b.Bereich->Id(1)));
  ASSERT_EQ(dock->GroupCount(), 3);
  // A new document joins the group of the last active docked one, not the floating window.
  b.Bereich->Aktivieren(1);
  b.Oeffnen(QStringLiteral("d"));
  EXPECT_FALSE(dock->IsPanelFloating(b.Bereich->Id(3)));

  b.Bereich->AlleAndocken();
  for (int i = 0; i < b.Bereich->Anzahl(); ++i)
    EXPECT_FALSE(dock->IsPanelFloating(b.Bereich->Id(i))) << i;
  EXPECT_EQ(dock->FloatingWindowCount(), 0);
  EXPECT_GE(dock->GroupCount(), 2); // the split to the right stays

  b.Bereich->AnordnungZuruecksetzen();
  EXPECT_EQ(dock->GroupCount(), 1);
  EXPECT_EQ(b.Bereich->Anzahl(), 4);
}

// --- stored state ------------------------------------------------------------------------------

const QString kKey = QStringLiteral("test.dokumente");

TEST_F(DokumenteBereich, ZustandGespeichertUndWiederGeoeffnet)
{
  QString gespeichert;
  {
    TBereich b;
    b.Oeffnen(QStringLiteral("dashboard"), false);
    b.Oeffnen(QStringLiteral("modul:artikel"));
    b.Oeffnen(QStringLiteral("ph:Übersicht"));
    b.Bereich->Dock()->FloatPanel(b.Bereich->Id(2));
    b.Bereich->Aktivieren(1);
    b.Bereich->ZustandSpeichern(kKey);
    gespeichert = ERPEinstellung(kKey);
  }
  // Pure ASCII, keys in their order.
  for (const QChar c : gespeichert)
    ASSERT_LT(c.unicode(), 128);
  const TJson wert = JsonParse(gespeichert);
  ASSERT_TRUE(wert.is_object());
  auto it = wert.begin();
  EXPECT_EQ(it.key(), "docs");
  EXPECT_EQ((++it).key(), "aktiv");
  EXPECT_EQ((++it).key(), "layout");
  EXPECT_EQ(JsonMemberText(wert, QStringLiteral("aktiv")), QStringLiteral("modul:artikel"));
  ASSERT_EQ(wert["docs"].size(), 3u);
  EXPECT_EQ(JsonMemberText(wert["docs"][2], QStringLiteral("tag")), QStringLiteral("ph:Übersicht"));

  TBereich b;
  QStringList geoeffnet;
  const bool ok = b.Bereich->ZustandLaden(kKey, [&](const QString &ATag) {
    geoeffnet << ATag;
    b.Oeffnen(ATag, ATag != QStringLiteral("dashboard"));
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(geoeffnet, (QStringList{QStringLiteral("dashboard"), QStringLiteral("modul:artikel"),
                                    QStringLiteral("ph:Übersicht")}));
  ASSERT_EQ(b.Bereich->Anzahl(), 3);
  EXPECT_EQ(b.Bereich->Id(1), QStringLiteral("modul_artikel-70520D28"));
  EXPECT_EQ(b.Bereich->AktiverTag(), QStringLiteral("modul:artikel"));
  // The layout found the reopened panel: it floats again.
  EXPECT_TRUE(b.Bereich->Dock()->IsPanelFloating(b.Bereich->Id(2)));
  EXPECT_FALSE(b.Bereich->Dock()->IsPanelFloating(b.Bereich->Id(0)));
}

TEST_F(DokumenteBereich, ZustandLadenRandfaelle)
{
  struct TFall {
    const char *Name;
    QString Wert;
    bool Ergebnis;
  };
  const TFall ohneDocs[] = {
      {"leer", QString(), false},
      {"kein Objekt", QStringLiteral("[1,2]"), false},
      {"docs fehlt", QStringLiteral("{\"aktiv\":\"a\",\"layout\":\"x\"}"), false},
      {"docs kein Array", QStringLiteral("{\"docs\":{\"tag\":\"a\"}}"), false},
      {"zu tief", QString(200, u'[') + QString(200, u']'), false},
  };
  for (const TFall &f : ohneDocs) {
    TBereich b;
    b.Oeffnen(QStringLiteral("x"));
    const QString layoutVorher = b.Bereich->Dock()->SaveLayoutToString();
    ERPEinstellungSetzen(kKey, f.Wert);
    int aufrufe = 0;
    EXPECT_EQ(b.Bereich->ZustandLaden(kKey, [&](const QString &) { ++aufrufe; }), f.Ergebnis) << f.Name;
    EXPECT_EQ(aufrufe, 0) << f.Name;
    EXPECT_EQ(b.Bereich->Dock()->SaveLayoutToString(), layoutVorher) << f.Name;
  }

  // An already open tag is skipped and its stored id not used; a stored id breaking the id rule
  // gives way to the derived id; a failing open skips only that document; an "aktiv" tag that was
  // not reopened leaves the last reopened document active; a broken layout leaves tabs.
  TBereich b;
  b.Oeffnen(QStringLiteral("offen"));
  ERPEinstellungSetzen(kKey, QStringLiteral("{\"docs\":["
                                            "{\"tag\":\"offen\",\"id\":\"fremd-1\"},"
                                            "{\"tag\":\"neu\",\"id\":\"gespeichert-1\"},"
                                            "{\"tag\":\"kaputt\",\"id\":\"a b/../c\"},"
                                            "7,"
                                            "{\"tag\":\"fehler\",\"id\":\"f-1\"},"
                                            "{\"tag\":\"\",\"id\":\"leer-1\"},"
                                            "{\"tag\":\"zuletzt\",\"id\":\"z-1\"}],"
                                            "\"aktiv\":\"fehler\",\"layout\":\"{kein layout\"}"));
  QStringList geoeffnet;
  EXPECT_TRUE(b.Bereich->ZustandLaden(kKey, [&](const QString &ATag) {
    geoeffnet << ATag;
    if (ATag == QStringLiteral("fehler"))
      throw std::runtime_error("geht nicht");
    b.Oeffnen(ATag);
  }));
  EXPECT_EQ(geoeffnet, (QStringList{QStringLiteral("neu"), QStringLiteral("kaputt"), QStringLiteral("fehler"),
                                    QStringLiteral("zuletzt")}));
  ASSERT_EQ(b.Bereich->Anzahl(), 4);
  EXPECT_EQ(b.Bereich->Id(0), DokumentIdAusTag(QStringLiteral("offen")));
  EXPECT_EQ(b.Bereich->Id(1), QStringLiteral("gespeichert-1"));
  EXPECT_EQ(b.Bereich->Id(2), DokumentIdAusTag(QStringLiteral("kaputt")));
  EXPECT_EQ(b.Bereich->Id(3), QStringLiteral("z-1"));
  EXPECT_EQ(b.Bereich->AktiverTag(), QStringLiteral("zuletzt"));
  EXPECT_EQ(b.Bereich->Dock()->GroupCount(), 1);
  // The stored id is used only for the document opened from the stored entry.
  b.Oeffnen(QStringLiteral("danach"));
  EXPECT_EQ(b.Bereich->Id(4), DokumentIdAusTag(QStringLiteral("danach")));
}

} // namespace
