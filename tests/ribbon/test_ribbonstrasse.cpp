// Road test of the ribbon window against a running kivERPServer: a user signs in through the
// connection layer and locks a record; a frameless window with ribbon, backstage and status bar
// shows that user and the tenant the server reports and maximizes and restores by double clicks on
// its caption row; the backstage's "Beenden" closes the window through its own close handling,
// which first refuses (the record is not valid yet) and keeps the lock, then agrees and releases
// the session's locks: the server lists none afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "kivE2eRohClient.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "platform/gui/Forms.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"

using kivTest::TKivServer;
using kivTest::TRohClient;
using json = nlohmann::json;
using namespace kivRibbon;

namespace {

const QString kModul = QStringLiteral("artikel");
const QString kSatz = QStringLiteral("4711");
const QString kLogin = QStringLiteral("erika");
const QString kPasswort = QStringLiteral("Strasse-pw-1");
const QString kMandant = QStringLiteral("Straßenbau Nord GmbH");

// The application's window as far as the road needs it: its close handling refuses while the
// record is invalid and otherwise releases every lock of the session before it lets go.
class TStrassenFenster : public QWidget {
public:
  TStrassenFenster()
  {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(1280, 800);
    Ribbon = new TKivRibbon(this);
    Ribbon->SetUseAsFormCaption(true);
    Ribbon->SetShowWindowButtons(true);
    Ribbon->SetCaption(QStringLiteral("kivERP"));
    Ribbon->SetAppButtonCaption(QStringLiteral("Datei"));
    auto *page = new TKivRibbonPage(Ribbon);
    page->SetCaption(QStringLiteral("Start"));
    auto *group = new TKivRibbonGroup(page);
    group->SetCaption(QStringLiteral("Stammdaten"));

    Backstage = new TKivRibbonBackstage(this);
    for (const char *c : {"Informationen", "Öffnen", "Optionen", "Konto", "Hilfe"}) {
      auto *s = new TKivRibbonBackstageSection(Backstage);
      s->SetCaption(QString::fromUtf8(c));
    }
    Backstage->SetBottomButtonVisible(true);
    Backstage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmExit);
    Backstage->SetBottomMenuItemCount(3);
    Backstage->SetBottomButtonSeparator(true);
    Ribbon->SetBackstage(Backstage);

    StatusBar = new TKivRibbonStatusBar(this);
    StatusBar->SetRibbon(Ribbon);
  }

  TKivRibbon *Ribbon;
  TKivRibbonBackstage *Backstage;
  TKivRibbonStatusBar *StatusBar;
  bool SatzUngueltig = false;
  int Schliessversuche = 0;

protected:
  void closeEvent(QCloseEvent *AEvent) override
  {
    ++Schliessversuche;
    if (SatzUngueltig) {
      AEvent->ignore();
      return;
    }
    ERPAlleEntsperren();
    AEvent->accept();
  }
};

// For a person to look at.
void SpeichereBild(QWidget *AWidget, const QString &AName)
{
  const QImage bild = AWidget->grab().toImage();
#ifdef KIV_RIBBON_ARTEFACTS_DIR
  QDir().mkpath(QString::fromUtf8(KIV_RIBBON_ARTEFACTS_DIR));
  bild.save((QString::fromUtf8(KIV_RIBBON_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png"));
#else
  (void)AName;
#endif
}

class RibbonStrasse : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("UPDATE mandant SET name = ? WHERE id = ?"), {kMandant, mandant});
      db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES ('rs', ?, 'Lager')"), {mandant});
      db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht) VALUES ('rs', 'artikel:*')"));
      // the server lists locks only to the lock administrator, and the test reads its own there
      db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht) VALUES ('rs', 'sperren:zivod')"));
      db.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES ('u-erika', ?, ?, ?, ?)"),
              {kLogin, QStringLiteral("Erika Mustermann"), kivServer::PasswortHash(kPasswort, 1000), mandant});
      db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES ('u-erika', 'rs')"));
    });
  }
  static void TearDownTestSuite()
  {
    FinalizeUERPSatzsperre();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString(); }

  // What another session of the tenant sees in the server's lock list for the record.
  static json SperrenDesSatzes()
  {
    TRohClient admin(*FServer);
    EXPECT_TRUE(admin.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
    const json liste = json::parse(admin.Text(QStringLiteral("SperrService"), QStringLiteral("Liste")).toStdString());
    json r = json::array();
    for (const json &j : liste)
      if (j.value("modul", "") == kModul.toStdString() && j.value("id", "") == kSatz.toStdString())
        r.push_back(j);
    return r;
  }

  // The locks the signed-in session itself holds, as the server lists them to it.
  static json EigeneSperren()
  {
    const json liste = json::parse(ERPSperrService()->Liste().toStdString());
    json r = json::array();
    for (const json &j : liste)
      if (j.value("eigene_sitzung", false))
        r.push_back(j);
    return r;
  }

  static inline TKivServer *FServer = nullptr;
};

} // namespace

TEST_F(RibbonStrasse, SignedInWindowClosesThroughBeendenAndReleasesItsLocks)
{
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(kLogin, kPasswort, fehler)) << fehler.toStdString();
  ASSERT_EQ(ERPMandantName, kMandant); // as the server reports the tenant
  TERPSperrInhaber inhaber;
  ASSERT_EQ(ERPSperren(kModul, kSatz, QStringLiteral("Artikel 4711"), false, inhaber), 0);
  const json eigene = EigeneSperren();
  ASSERT_EQ(eigene.size(), 1u);
  const QString name = QString::fromStdString(eigene[0].value("name", ""));
  EXPECT_EQ(name, QStringLiteral("Erika Mustermann")); // the user as the server knows them
  ASSERT_EQ(SperrenDesSatzes().size(), 1u);

  auto *fenster = new TStrassenFenster();
  fenster->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TStrassenFenster> guard(fenster);
  // The status bar tells who works in which tenant, both as the server answered.
  fenster->StatusBar->SetLeftText(name + QStringLiteral(" (") + ERPAnmeldename + QStringLiteral(")"));
  fenster->StatusBar->SetRightText(ERPMandantAnzeige());
  fenster->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fenster));
  EXPECT_EQ(fenster->StatusBar->LeftText(), QStringLiteral("Erika Mustermann (erika)"));
  EXPECT_TRUE(fenster->StatusBar->RightText().endsWith(kMandant)) << fenster->StatusBar->RightText().toStdString();
  EXPECT_EQ(fenster->StatusBar->geometry().bottom(), fenster->height() - 1);
  EXPECT_FALSE(fenster->StatusBar->RightText().isEmpty());

  SpeichereBild(fenster, QStringLiteral("strasse-fenster"));

  // Two double clicks on the caption row maximize the window to the work area and restore it.
  // A double click reaches a widget as press, release, double click (its second press), release.
  const QRect vorher = fenster->geometry();
  const QPoint titel = fenster->Ribbon->CaptionTextRect().center().toPoint();
  const auto doppelklick = [&] {
    QTest::mouseClick(fenster->Ribbon, Qt::LeftButton, {}, titel);
    QTest::mouseDClick(fenster->Ribbon, Qt::LeftButton, {}, titel);
  };
  doppelklick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fenster->isMaximized(); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fenster->geometry() == WorkAreaOf(fenster); }, 10000))
      << fenster->width() << "x" << fenster->height();
  EXPECT_TRUE(fenster->StatusBar->SizeGripHandle()->isHidden());
  SpeichereBild(fenster, QStringLiteral("strasse-maximiert"));
  doppelklick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fenster->isMaximized() && fenster->geometry() == vorher; }, 10000))
      << fenster->geometry().x() << "," << fenster->geometry().y() << " " << fenster->width() << "x" << fenster->height();
  EXPECT_FALSE(fenster->StatusBar->SizeGripHandle()->isHidden());

  // The application button opens the backstage over the whole window.
  QTest::mouseClick(fenster->Ribbon, Qt::LeftButton, {}, fenster->Ribbon->AppButtonBounds().center().toPoint());
  ASSERT_FALSE(fenster->Backstage->isHidden());
  EXPECT_EQ(fenster->Backstage->geometry(), fenster->rect());
  const QPoint beenden = fenster->Backstage->BottomButtonRect().center().toPoint();
  ASSERT_EQ(fenster->Backstage->BottomButtonCaption(), QStringLiteral("Beenden"));
  SpeichereBild(fenster, QStringLiteral("strasse-backstage"));

  // "Beenden" while the record is invalid: the close handling refuses, window and lock stay.
  fenster->SatzUngueltig = true;
  QTest::mouseClick(fenster->Backstage, Qt::LeftButton, {}, beenden);
  EXPECT_EQ(fenster->Schliessversuche, 1);
  EXPECT_TRUE(fenster->isVisible());
  EXPECT_TRUE(ERPGesperrt(kModul, kSatz));
  EXPECT_EQ(SperrenDesSatzes().size(), 1u);

  // Valid now: the window closes through its handler, which releases the session's locks.
  fenster->SatzUngueltig = false;
  QTest::mouseClick(fenster->Backstage, Qt::LeftButton, {}, beenden);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_FALSE(ERPGesperrt(kModul, kSatz));
  EXPECT_FALSE(ERPSperrVerwaltung()->FTimer->isActive());
  EXPECT_EQ(SperrenDesSatzes(), json::array());
  EXPECT_EQ(EigeneSperren(), json::array());
  EXPECT_EQ(kivServer::TDatenbank(FServer->DatenbankPfad())
                .Wert(QStringLiteral("SELECT count(*) FROM kiv_locks"))
                .value_or(QStringLiteral("?")),
            QStringLiteral("0"));
}
