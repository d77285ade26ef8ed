// The document area's arrangement as the user setting "app.dokumente" and designer layout
// profiles as user settings, against a running kivERPServer: drag a tab out into a window of
// its own and into an inner window, collapse a group, sign in again and find it all again.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "kivServerFixture.h"

#include "DockManagerFixture.h"
#include "DockTestUtil.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.DockLayouts.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Windows.h"

#include <QFile>
#include <QVBoxLayout>

using kivTest::TKivServer;
using namespace kivDockManager;
using namespace kivDockTest;

namespace {

constexpr auto R = TkivDockPosition::dkRight;
constexpr auto kUnten = TkivDockPosition::dkBottom;
constexpr auto C = TkivDockPosition::dkCenter;

void ClientZuruecksetzenDockDokumente()
{
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
}

// The document area: a top-level form with a manager and four panels.
struct TDokumente : TManagerFixture {
  explicit TDokumente(QRect AGeometry) : TManagerFixture(AGeometry)
  {
    // The manager fills the form's client area, as in the main window.
    auto *layout = new QVBoxLayout(&Form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Manager);
    layout->activate();
    Manager->SetRestoreMainWindow(true);
    Manager->BeginUpdate();
    Add("kunden");
    Add("artikel", R);
    Add("belege", kUnten, "artikel");
    Add("notizen", C, "kunden");
    Manager->EndUpdate();
  }
};

// What the user sees of an arrangement.
struct TAnsicht {
  QString Baum;
  QList<QRect> Fenster;
  QList<QRect> Innen;
  QStringList Rechts, Unten, Links, Oben;
  QString Aktiv;
  QRect Form;
  bool operator==(const TAnsicht &) const = default;
};

QStringList Liste(TkivDockManager *AManager, TkivDockPosition ASide)
{
  QStringList ids;
  for (int i = 0; i < AManager->Layout()->AutoHideCount(ASide); ++i)
    ids << AManager->Layout()->AutoHideItem(ASide, i).PanelId;
  return ids;
}

TAnsicht Ansicht(TManagerFixture &F)
{
  TAnsicht a;
  a.Baum = Dump(*F.Manager->Layout());
  for (int i = 0; i < F.Manager->FloatingWindowCount(); ++i)
    a.Fenster << F.Manager->FloatingWindow(i)->geometry();
  for (int i = 0; i < F.Manager->InnerWindowCount(); ++i)
    a.Innen << F.Manager->InnerWindow(i)->geometry();
  a.Rechts = Liste(F.Manager, TkivDockPosition::dkRight);
  a.Unten = Liste(F.Manager, TkivDockPosition::dkBottom);
  a.Links = Liste(F.Manager, TkivDockPosition::dkLeft);
  a.Oben = Liste(F.Manager, TkivDockPosition::dkTop);
  a.Aktiv = F.Manager->ActivePanel() ? F.Manager->ActivePanel()->Id() : QString();
  a.Form = F.Form.geometry();
  return a;
}

class DockDokumenteE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
  }
  static void TearDownTestSuite()
  {
    ClientZuruecksetzenDockDokumente();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    ClientZuruecksetzenDockDokumente();
    QFile::remove(ERPEinstellungsDatei());
  }
  void Anmelden()
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
  static TKivServer *FServer;
};
TKivServer *DockDokumenteE2e::FServer = nullptr;

TEST_F(DockDokumenteE2e, TheDocumentAreaComesBackAfterTheNextSignIn)
{
  Anmelden();
  TAnsicht vorher;
  QString text;
  {
    TDokumente d(QRect(120, 90, 900, 640));
    // "artikel" dragged out of the main window: a window of its own.
    d.DragAndDrop("artikel", QPointF(1300, 300));
    ASSERT_TRUE(d.Manager->IsPanelFloating("artikel"));
    ASSERT_EQ(d.Manager->FloatingWindowCount(), 1);
    // "notizen" dropped inside the main window with inner floating on: an inner window.
    d.Manager->SetInnerFloating(true);
    const QRectF kunden(d.Group("kunden")->geometry());
    d.DragAndDrop("notizen", d.Screen(d.Manager->MainSiteHost(), kunden.topLeft() + QPointF(120, 160)));
    ASSERT_TRUE(d.Manager->IsPanelInner("notizen"));
    // The group of "belege" collapsed to its edge; "notizen" active.
    d.Manager->AutoHidePanel("belege");
    ASSERT_TRUE(d.Manager->IsPanelAutoHidden("belege"));
    d.Manager->ActivatePanel("notizen");
    vorher = Ansicht(d);
    text = d.Manager->SaveLayoutToString();
    ERPEinstellungSetzen(QStringLiteral("app.dokumente"), text);
    ERPEinstellungenUebertragen();
  }
  ASSERT_EQ(vorher.Fenster.size(), 1);
  ASSERT_EQ(vorher.Innen.size(), 1);

  // A fresh sign-in without the local copy: the text comes from the server.
  ClientZuruecksetzenDockDokumente();
  QFile::remove(ERPEinstellungsDatei());
  Anmelden();
  const QString gespeichert = ERPEinstellung(QStringLiteral("app.dokumente"));
  EXPECT_EQ(gespeichert, text);
  TDokumente d(QRect(40, 30, 640, 480));
  d.Activated.clear();
  d.Manager->LoadLayoutFromString(gespeichert);
  const TAnsicht nachher = Ansicht(d);
  EXPECT_EQ(nachher.Baum, vorher.Baum);
  EXPECT_EQ(nachher.Fenster, vorher.Fenster);
  EXPECT_EQ(nachher.Innen, vorher.Innen);
  EXPECT_EQ(nachher.Rechts, vorher.Rechts);
  EXPECT_EQ(nachher.Unten, vorher.Unten);
  EXPECT_EQ(nachher.Links, vorher.Links);
  EXPECT_EQ(nachher.Oben, vorher.Oben);
  EXPECT_EQ(nachher.Aktiv, "notizen");
  EXPECT_EQ(nachher.Form, QRect(120, 90, 900, 640));
  EXPECT_EQ(d.Activated, QStringList({"notizen"}));
  EXPECT_TRUE(d.Manager->FloatingWindow(0)->isVisible());
  EXPECT_TRUE(d.Manager->InnerWindow(0)->isVisible());
}

TEST_F(DockDokumenteE2e, DesignerProfilesAreUserSettingsOnTheServer)
{
  Anmelden();
  auto store = std::make_shared<TERPDockLayoutStore>(QStringLiteral("dock.maskendesigner."));
  TDokumente d(QRect(100, 80, 800, 600));
  d.Manager->LayoutStore = store;
  d.Manager->SaveProfile(QStringLiteral("Eins"));
  d.Manager->FloatPanel(QStringLiteral("belege"), QRectF(1000, 100, 400, 300));
  d.Manager->SaveProfile(QStringLiteral("Zwei"));
  EXPECT_EQ(d.Manager->ProfileNames(), QStringList({"Eins", "Zwei"}));
  // On the server under the owner's prefix.
  const QString zwei = ERPEinstellungService()->GetEinstellung(QStringLiteral("dock.maskendesigner.Zwei"));
  EXPECT_TRUE(zwei.contains("\"belege\"")) << zwei.toStdString();

  // A fresh sign-in lists and loads them from the server.
  ClientZuruecksetzenDockDokumente();
  QFile::remove(ERPEinstellungsDatei());
  Anmelden();
  EXPECT_EQ(d.Manager->ProfileNames(), QStringList({"Eins", "Zwei"}));
  d.Manager->LoadProfile(QStringLiteral("Eins"));
  EXPECT_FALSE(d.Manager->IsPanelFloating("belege"));
  d.Manager->LoadProfile(QStringLiteral("Zwei"));
  EXPECT_TRUE(d.Manager->IsPanelFloating("belege"));
  d.Manager->DeleteProfile(QStringLiteral("Zwei"));
  EXPECT_EQ(d.Manager->ProfileNames(), QStringList({"Eins"}));
  EXPECT_TRUE(ERPEinstellungService()->GetEinstellung(QStringLiteral("dock.maskendesigner.Zwei")).isEmpty());
  EXPECT_FALSE(d.Manager->ProfileExists(QStringLiteral("Zwei")));
  EXPECT_THROW(d.Manager->LoadProfile(QStringLiteral("Zwei")), EkivDockError);
}

} // namespace
