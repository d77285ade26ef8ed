// The context toolbar of the main window against a running kivERPServer: the bands and their
// sizes, the visible and enabled buttons for real module frames (list, detail, unsaved changes,
// a foreign lock, documents, contract templates, mailboxes) and for a dashboard and a mail
// workspace standing in for their later units, the gap-free layout, the commands on the module
// frame, and the print, send and transfer commands with recording services.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "common/kivBoxen.h"
#include "kivE2eRohClient.h"
#include "common/kivModal.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/kivERP.Rechteck.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.SVGImage.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

using kivRibbon::TKivSvgImage;
using kivTest::TKivServer;
using json = nlohmann::json;

namespace {

// Default login of Anmelden. It is created with the right *:*, so a button that is disabled under
// this login is held back by the module, the record, a lock or an empty service hook, and not by a
// right the user lacks.
const QString kAdmin = QStringLiteral("leisten-admin");
const QString kAdminPw = QStringLiteral("Leiste-pw-1");
// May read documents and work with contract templates, but not transfer documents.
const QString kVorlagen = QStringLiteral("vorlagen-nutzer");
const QString kVorlagenPw = QStringLiteral("Vorlagen-pw-2");

// Every toolbar button in the order of the toolbar.
const QStringList kKnoepfe = {
    QStringLiteral("FBtnWechsel"),        QStringLiteral("FBtnNeu"),           QStringLiteral("FBtnKopieren"),
    QStringLiteral("FBtnSpeichern"),      QStringLiteral("FBtnAbbrechen"),     QStringLiteral("FBtnLoeschen"),
    QStringLiteral("FBtnAktualisieren"),  QStringLiteral("FBtnDrucken"),       QStringLiteral("FBtnSenden"),
    QStringLiteral("FBtnUebernehmen"),    QStringLiteral("FBtnPostfachTest"),  QStringLiteral("FBtnMailAbrufen"),
    QStringLiteral("FBtnMailTicket"),     QStringLiteral("FBtnMailTicketOeffnen"), QStringLiteral("FBtnMailIgnorieren"),
    QStringLiteral("FBtnMailGelesen"),    QStringLiteral("FBtnMailLoeschen"),  QStringLiteral("FBtnMailAktualisieren"),
    QStringLiteral("FBtnKachelNeu"),      QStringLiteral("FBtnKachelFertig"),  QStringLiteral("FBtnEinstellungen"),
    QStringLiteral("FBtnTabClose")};

// Runs three rounds of event handling with a short wait in each, so that events posted by a
// handler in one round are still delivered in the next. The wait per round is AMs / 3 + 1 in whole
// numbers: the default of 30 gives 11 ms a round and 33 ms together. The + 1 keeps a real wait
// even when AMs is below 3.
void PumpenMainLeiste(int AMs = 30)
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(AMs / 3 + 1);
  }
}

// Saves a picture of the widget as AName.png for looking at. The picture is compared with nothing;
// a test only fails here when the file cannot be written.
void BildSpeichernMainLeiste(QWidget *AWidget, const QString &AName)
{
  // QPixmap::save creates no directories, so the folder has to exist before the grab is stored.
  QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
  EXPECT_TRUE(AWidget->grab().save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png")));
}

using kivTest::TBox;
using kivTest::TBoxen;

// The mail workspace of a later unit, as far as the toolbar reads and drives it.
class TFakeMail : public TERPMailArbeitsplatz {
public:
  using TERPMailArbeitsplatz::TERPMailArbeitsplatz;
  // What the toolbar reads through the getters below. The test writes these fields directly, which
  // sends no signal, so it has to call RibbonZustand afterwards before it looks at a button. An
  // empty id stands for no selected mail or no ticket.
  QString MailId, TicketId;
  bool Ignoriert = false, Gelesen = false, Loeschbar = false, Designen = false;
  // Log of the commands in the order they arrive, with the argument after a colon where there is
  // one. Tests compare the whole list, so an extra, missing or reordered call shows up as well as
  // a wrong one.
  QStringList Aufrufe;
  void Init(const QString &AStatus) override { Aufrufe << QStringLiteral("Init:") + AStatus; }
  void Aktualisieren() override { Aufrufe << QStringLiteral("Aktualisieren"); }
  void Hinweis(const QString &AText) override { Aufrufe << QStringLiteral("Hinweis:") + AText; }
  QString AktuelleMailId() const override { return MailId; }
  QString AktuellesTicketId() const override { return TicketId; }
  bool AktuellIgnoriert() const override { return Ignoriert; }
  bool AktuellGelesen() const override { return Gelesen; }
  bool AktuellLoeschbar() const override { return Loeschbar; }
  void TicketAnlegen() override { Aufrufe << QStringLiteral("TicketAnlegen"); }
  void TicketOeffnen() override { Aufrufe << QStringLiteral("TicketOeffnen"); }
  // Flips the state besides logging the call, because the toolbar reads AktuellIgnoriert back
  // after the click and turns the button's hint and glyph round from it.
  void Ignorieren() override
  {
    Aufrufe << QStringLiteral("Ignorieren");
    Ignoriert = !Ignoriert;
  }
  // Works like Ignorieren: the flipped flag is what lets the test see the button change from
  // marking as read to marking as unread.
  void GelesenUmschalten() override
  {
    Aufrufe << QStringLiteral("GelesenUmschalten");
    Gelesen = !Gelesen;
  }
  void Loeschen() override { Aufrufe << QStringLiteral("Loeschen"); }
  void MailAnzeigen(const QString &AId) override { Aufrufe << QStringLiteral("MailAnzeigen:") + AId; }
  // Decides whether the designer button is enabled for the mail page; it starts as false, so the
  // first checks see that button disabled.
  bool DarfDesignen() const override { return Designen; }
  void OeffneDesigner() override { Aufrufe << QStringLiteral("OeffneDesigner"); }
  // Deliberately leaves no entry in Aufrufe, so a call of it does not disturb the compared lists.
  void EinstellungenSichern() override {}
};

// The tile dashboard of a later unit.
class TFakeDashboard : public TFrameERPDashboard {
public:
  using TFrameERPDashboard::TFrameERPDashboard;
  // Tile edit mode, starting switched off. The toolbar reads it through Bearbeiten to decide
  // whether the two tile buttons show.
  bool Modus = false;
  QStringList Aufrufe;
  void Laden() override { Aufrufe << QStringLiteral("Laden"); }
  void NeueKachel() override { Aufrufe << QStringLiteral("NeueKachel"); }
  // The one switch for both directions: the designer button turns the mode on with it and the done
  // button turns it off again.
  void BearbeitenUmschalten() override
  {
    Aufrufe << QStringLiteral("BearbeitenUmschalten");
    Modus = !Modus;
  }
  bool Bearbeiten() const override { return Modus; }
};

// Empties every service hook the toolbar asks for, also when a test fails half-way.
struct TDiensteLeeren {
  // The hooks are globals that outlive a test, while the lambdas put into them refer to the test's
  // local variables. Each test therefore declares this object first: it empties the hooks before
  // the window is built, and being destroyed last it empties them again after the window is gone,
  // also when an ASSERT leaves the test early.
  TDiensteLeeren() { Leeren(); }
  ~TDiensteLeeren() { Leeren(); }
  // Static, so a test can also empty the hooks half-way, as the one for the user without the
  // transfer right does. A new service hook the toolbar depends on belongs in this list, or its
  // setting leaks into the next test.
  static void Leeren()
  {
    BelegDrucken = nullptr;
    ERPBelegSenden = nullptr;
    ERPZielBelegarten = nullptr;
    ERPBelegUebernehmen = nullptr;
    ERPPostfachTesten = nullptr;
    ERPPostfachZertifikatVertrauen = nullptr;
    ERPSucheErzeugen = nullptr;
    MaskenVersionenZeigen = nullptr;
    DesignerOeffnen = nullptr;
  }
};

// Fixture with one server and one database for the whole suite, while each test signs in anew and
// builds its own window. Changes to the records therefore stay for the tests that follow: k001
// ends with another city and row_version 2, b002 with another name. A new test that saves should
// take a record of its own, or checks on stored values and versions become dependent on the test
// order.
class LeisteE2e : public ::testing::Test {
protected:
  // Starts the server, points the client at it and writes users and records straight into the
  // server's database, past the services. The window and the module frames later read these rows
  // through the server like any others.
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = new TKivServer();
    // Only leaves the seeding out. FServer stays set, so SetUp can report the server's error text
    // for each test; an ASSERT at this place would not name it there.
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    FMandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, kAdmin, kAdminPw, FMandant, {QStringLiteral("*:*")}, QStringLiteral("Leisten Admin"));
    kivServerTest::BenutzerAnlegen(db, kVorlagen, kVorlagenPw, FMandant,
                                   {QStringLiteral("belege:ansehen"), QStringLiteral("sla_vorlagen:*"),
                                    QStringLiteral("sla_vertraege:*"), QStringLiteral("kunden:ansehen")},
                                   QStringLiteral("Vorlagen Nutzer"));
    // The other person in the lock test. This login is used through a raw client, so that the lock
    // on k002 belongs to a different user than the one signed in to the window.
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("zweiter"), QStringLiteral("pw-zweiter"), FMandant,
                                   {QStringLiteral("kunden:*")}, QStringLiteral("Zweite Person"));
    // All seed rows go into one transaction, so the database holds either the complete set or none
    // of it.
    kivServer::InTransaktion(db, [&] {
      // The number is padded with zeros to three places for the id and to five for the customer
      // number: i = 3 gives k003, K00003, "Kunde 3" and "Ort 3".
      for (int i = 0; i < 5; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), FMandant, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Kunde %1").arg(i), QStringLiteral("Ort %1").arg(i)});
      // One document for each path of the transfer: b001 (type A) has a single target, b002 (type
      // L) several, and for b003 (type X) the rule query throws. b010 (type B) plays the document
      // a transfer has just created, so that there is a real record to open.
      db.Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, document_type, document_number, name) VALUES "
                             "('b001', ?, 1, 'A', 'AN-1001', 'Angebot Nord'), ('b002', ?, 1, 'L', 'LS-2002', 'Lieferung Süd'), "
                             "('b003', ?, 1, 'X', 'XX-3003', 'Unbekannte Art'), ('b010', ?, 1, 'B', 'AB-4004', 'Angebot Nord')"),
              {FMandant, FMandant, FMandant, FMandant});
      // Each value tests one rule of making a contract from a template. TPL-7 has to turn up as
      // the contract's template number, ALT-1 must not; the billing date is filled so that leaving
      // it out can be seen; customer number and remark are empty and have to be skipped.
      db.Exec(QStringLiteral("INSERT INTO sla_vorlagen (id, tenant_id, row_version, contract_number, description, customer_number, "
                             "template_number, status_code, next_billing_date, hourly_rate, remark, billing_cycle) VALUES "
                             "('v001', ?, 1, 'TPL-7', 'Wartung Gold', '', 'ALT-1', 'aktiv', '2026-01-01', '95', '', 'monatlich')"),
              {FMandant});
      // The host lies under the reserved top-level domain "invalid", which does not resolve. No
      // test needs a connection, since the mailbox check is answered by a hook.
      db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, name, host, port) VALUES "
                             "('p001', ?, 1, 'Support', 'imap.example.invalid', '993')"),
              {FMandant});
    });
  }
  // Signs the client off and detaches it while the server object still exists; only then is the
  // server deleted. FServer is set back to null so that no dangling pointer remains.
  static void TearDownTestSuite()
  {
    Abmelden();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  // Takes the client back to its state before a sign-in: settings first, then the sign-in, then
  // the connection. It runs before each sign-in and once at the end of the suite.
  static void Abmelden()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    // Comes last, so that a settings file written during the calls above is removed too and the
    // next sign-in does not start from the local settings of an earlier test.
    QFile::remove(ERPEinstellungsDatei());
  }
  // Signs off first, so a test may call it again to change the user, which has to happen before it
  // builds its window. The return type must stay void because of the ASSERT inside; a failure
  // raised during SetUp makes GoogleTest skip the test body.
  static void Anmelden(const QString &ALogin = kAdmin, const QString &APasswort = kAdminPw)
  {
    Abmelden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(ALogin, APasswort, fehler)) << fehler.toStdString();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // This hook and the next answer a fixed false, so the results do not depend on the state of
    // the machine the tests run on.
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    Anmelden();
  }
  // Runs after the test's window is destroyed, because the window is a local of the test body. The
  // dialog hooks are emptied here as well, for tests that ended before doing it themselves.
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPSperrDialog = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    // The locks are released while the user is still signed in and before the lock unit is shut
    // down. Signing off only follows in the next SetUp or at the end of the suite.
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }

  // A signed-in main window after its start-up step.
  static std::unique_ptr<TfrmMain> Fenster()
  {
    auto w = std::make_unique<TfrmMain>();
    w->resize(1280, 800);
    w->show();
    // Waits for the start-up step up to 20 seconds and goes on as soon as it is done. Only an
    // EXPECT is possible, since the function returns a value; after a timeout the window is still
    // handed back and the test carries a recorded failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 20000));
    PumpenMainLeiste();
    return w;
  }

  // A module's list opened as the ribbon opens it.
  static TFrameERPModul *Oeffnen(TfrmMain &W, const QString &AModul)
  {
    // Opens the module and takes whatever frame is then in front. The check of the module id below
    // matters because AktivesModul would also return the frame that was in front before, had
    // nothing been opened.
    W.ModulOeffnen(AModul);
    PumpenMainLeiste();
    TFrameERPModul *f = W.AktivesModul();
    EXPECT_NE(f, nullptr) << AModul.toStdString();
    if (f) {
      EXPECT_EQ(f->ModulDef().Id, AModul);
    }
    return f;
  }
  template <class T> static T *SeiteMit(TfrmMain &W, const QString &ATag)
  {
    QWidget *seite = W.Dokumente()->Hinzufuegen(ATag, ATag);
    auto *f = new T(seite);
    SetAlign(f, TAlignLayout::Client);
    f->show();
    PumpenMainLeiste();
    // The frame is put on the page only after the page was added, so the toolbar has to look again
    // to find it.
    W.RibbonZustand();
    return f;
  }

  // Looks a button up by its object name and names it in the failure when there is none.
  static QToolButton *Knopf(TfrmMain &W, const QString &AName)
  {
    QToolButton *b = W.LeistenKnopf(AName);
    EXPECT_NE(b, nullptr) << AName.toStdString();
    return b;
  }
  // The names of the visible buttons, and of those also enabled.
  static QStringList Sichtbar(TfrmMain &W)
  {
    // Asks isHidden and not isVisible: it reports the button's own hidden flag, so the result does
    // not depend on whether a parent or the window is on screen at that moment. The names come in
    // the order of kKnoepfe, which is what the expected lists in the tests rely on.
    QStringList s;
    for (const QString &n : kKnoepfe)
      if (!W.LeistenKnopf(n)->isHidden())
        s << n;
    return s;
  }
  // The part of Sichtbar that can also be clicked. A button missing here may be hidden or merely
  // disabled; tests that must tell the two apart check Sichtbar as well.
  static QStringList Aktiv(TfrmMain &W)
  {
    QStringList s;
    for (const QString &n : kKnoepfe)
      if (!W.LeistenKnopf(n)->isHidden() && W.LeistenKnopf(n)->isEnabled())
        s << n;
    return s;
  }
  // Collects the separators in the order they were created. They all share one object name, so
  // they can be counted but not told apart by it. The cast assumes that only widgets carry that
  // name.
  static QList<QWidget *> Trenner(TfrmMain &W)
  {
    QList<QWidget *> t;
    for (QObject *o : W.Toolbar()->children())
      if (o->objectName() == QLatin1String("Trenner"))
        t << static_cast<QWidget *>(o);
    return t;
  }
  static int SichtbareTrenner(TfrmMain &W)
  {
    int n = 0;
    for (QWidget *t : Trenner(W))
      n += t->isHidden() ? 0 : 1;
    return n;
  }
  // Returns the glyph name of the button's own image, not that of the small arrow on the transfer
  // button. The first child is only the starting value; the loop replaces it with the last image
  // not named "Pfeil". A button without an image yields an empty string, which the glyph check
  // then rejects.
  static QString Glyphe(QToolButton *B)
  {
    auto *bild = dynamic_cast<TKivSvgImage *>(B->children().value(0));
    for (QObject *o : B->children())
      if (auto *s = dynamic_cast<TKivSvgImage *>(o); s && s->objectName() != QLatin1String("Pfeil"))
        bild = s;
    return bild ? bild->Glyph() : QString();
  }
  // Reads one value straight from the server's database, past the client, so a check proves what
  // was really stored and not what a mask shows. A query without a result gives "<keine Zeile>",
  // which keeps a missing row apart from an empty value.
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }

  static inline TKivServer *FServer = nullptr;
  // The tenant under which the users and records of this suite are created; it is the first one
  // found in the fresh database.
  static inline QString FMandant;
};

// Sets the list's current row to the record AId.
void Markieren(TFrameERPModul &AFrame, const QString &AId)
{
  // The record is marked in the list, so an open detail is left first.
  if (AFrame.ImDetail())
    AFrame.ZeigeListe();
  // Turns the record id into its list position; a negative one means the list does not hold the
  // record. The final check on AktuelleId makes sure that the frame took the new row over, because
  // the toolbar commands work on that id.
  const int index = AFrame.IndexVonId(AId);
  ASSERT_GE(index, 0) << AId.toStdString();
  AFrame.Suche()->DatensatzMarkieren(index);
  ASSERT_EQ(AFrame.AktuelleId(), AId);
}

// ---------------------------------------------------------------------------------------------

TEST_F(LeisteE2e, BaenderUnterDemRibbonMitIhrenMassenUndNichtsOffenVerbirgtAlles)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  QWidget *wurzel = w->Toolbar()->parentWidget();
  // Directly below the ribbon: accent strip, search bar, (hidden) update banner, toolbar.
  auto *akzent = wurzel->findChild<TKivERPRechteck *>(QStringLiteral("AkzentStreifen"), Qt::FindDirectChildrenOnly);
  ASSERT_NE(akzent, nullptr);
  QWidget *suchBar = w->SuchFeld()->parentWidget();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and below: a ribbon
  // of height 100 at y 0 has bottom 99, and the strip begins at 100.
  EXPECT_EQ(akzent->geometry(), QRect(0, w->Ribbon()->geometry().bottom() + 1, wurzel->width(), 2));
  // The theme choice gives it the palette's frame colour.
  w->AkzentStreifenFaerben(ThemePalette().Rahmen);
  EXPECT_EQ(akzent->Fuellung(), ThemePalette().Rahmen);
  // The strip is decoration only and must let mouse events through.
  EXPECT_TRUE(akzent->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(suchBar->geometry(), QRect(0, akzent->geometry().bottom() + 1, wurzel->width(), 30));
  // While hidden, the banner keeps its height of 34 but takes up no room: the toolbar checked
  // below begins directly under the search bar.
  EXPECT_TRUE(w->UpdateBanner()->isHidden());
  EXPECT_EQ(w->UpdateBanner()->height(), 34);
  EXPECT_EQ(w->Toolbar()->geometry(), QRect(0, suchBar->geometry().bottom() + 1, wurzel->width(), 36));
  // The document area below, with its margins.
  QWidget *bereich = w->Dokumente()->Dock()->parentWidget();
  // The area starts 6 pixels below the toolbar and 3 from the left, and reaches the right edge
  // without a margin, as right() is width - 1.
  EXPECT_EQ(bereich->geometry().top(), w->Toolbar()->geometry().bottom() + 1 + 6);
  EXPECT_EQ(bereich->geometry().left(), 3);
  EXPECT_EQ(bereich->geometry().right(), wurzel->width() - 1);

  // The search box: 560 x 24 at 3, a clear button, a translated placeholder, 12 pixels.
  QLineEdit *suche = w->SuchFeld();
  EXPECT_EQ(suche->geometry(), QRect(3, 3, 560, 24));
  EXPECT_TRUE(suche->isClearButtonEnabled());
  EXPECT_EQ(suche->placeholderText(), ERPText(QStringLiteral("Volltextsuche in allen Modulen (Enter)")));
  EXPECT_EQ(suche->font().pixelSize(), 12);
  // Without the search page it is disabled and says so; a search page enables it.
  EXPECT_FALSE(suche->isEnabled());
  EXPECT_EQ(suche->toolTip(), ERPInVorbereitungText(QStringLiteral("Volltextsuche")));
  // The function would return no page at all, yet the box becomes enabled: what counts for its
  // state is that the hook is filled. Nothing is created until a search is run.
  ERPSucheErzeugen = [](QWidget *) -> TFrameERPSuche * { return nullptr; };
  w->RibbonZustand();
  EXPECT_TRUE(suche->isEnabled());
  EXPECT_TRUE(suche->toolTip().isEmpty());
  // The ribbon's commands waiting for a service are looked at again with the toolbar's state.
  ERPCrmFensterZeigen = nullptr;
  // Brings the button into its disabled state first, so that the later check shows RibbonZustand
  // alone enabling it once the hook is filled.
  w->RibbonDiensteAbgleichen();
  kivRibbon::TKivRibbonButton *crm = nullptr;
  for (QWidget *k : w->Ribbon()->findChildren<QWidget *>())
    if (auto *b = dynamic_cast<kivRibbon::TKivRibbonButton *>(k); b && b->Caption() == QLatin1String("CRM"))
      crm = b;
  ASSERT_NE(crm, nullptr);
  EXPECT_FALSE(crm->isEnabled());
  // TDiensteLeeren does not cover this hook. Only an EXPECT stands between filling and emptying
  // it, so no early return can leave it set for the next test.
  ERPCrmFensterZeigen = [] {};
  w->RibbonZustand();
  EXPECT_TRUE(crm->isEnabled());
  ERPCrmFensterZeigen = nullptr;

  // The update banner's two buttons: "Später" hides it.
  w->UpdateBanner()->show();
  PumpenMainLeiste();
  // The children come in the order they were made, so index 0 is "Später", which sits at the far
  // right, and index 1 the button to its left.
  auto banner = w->UpdateBanner()->findChildren<QToolButton *>();
  ASSERT_EQ(banner.size(), 2);
  EXPECT_EQ(banner[0]->text(), ERPText(QStringLiteral("Später")));
  // Placed from the right: at a root width of 1280 the button starts at 1280 - 8 - 90 = 1182.
  EXPECT_EQ(banner[0]->geometry(), QRect(wurzel->width() - 8 - 90, 5, 90, 24));
  EXPECT_EQ(banner[1]->text(), ERPText(QStringLiteral("Jetzt aktualisieren")));
  // Two margins of 4 leave 8 free pixels between the buttons. With the right one starting at 1182,
  // this one ends at 1173 and columns 1174 to 1181 stay empty.
  EXPECT_EQ(banner[1]->geometry().right(), banner[0]->geometry().left() - 4 - 4 - 1);
  EXPECT_EQ(banner[1]->width(), 150);
  banner[0]->click();
  EXPECT_TRUE(w->UpdateBanner()->isHidden());
  // "Jetzt aktualisieren" runs the update command; without a provider it says so.
  QStringList boxen;
  ERPDialogProtokoll = [&](const QString &, const QString &, const QString &AText) { boxen << AText; };
  w->UpdateBanner()->show();
  banner[1]->click();
  EXPECT_EQ(boxen, QStringList{ERPText(QStringLiteral("Die Updateprüfung ist nicht verfügbar (Velmaro nicht gestartet)."))});
  // The banner goes away on the click even though no update could be started.
  EXPECT_TRUE(w->UpdateBanner()->isHidden());
  // The lambda refers to the local list boxen, so it is taken out as soon as it is no longer
  // needed.
  ERPDialogProtokoll = nullptr;

  // Each button: its size, its glyph from the glyph store, its translated hint.
  for (const QString &n : kKnoepfe) {
    SCOPED_TRACE(n.toStdString());
    QToolButton *b = Knopf(*w, n);
    // Only the transfer button is wider, because it also carries the arrow image; the last check
    // of the loop ties the two together.
    const bool breit = n == QLatin1String("FBtnUebernehmen");
    EXPECT_EQ(b->width(), breit ? 56 : 40);
    // These two are aligned to the right edge and follow their own measures, which are checked at
    // the end of the test.
    const bool rechts = n == QLatin1String("FBtnEinstellungen") || n == QLatin1String("FBtnTabClose");
    if (!rechts) {
      EXPECT_EQ(b->height(), 30);
      EXPECT_EQ(b->y(), 3);
    }
    EXPECT_TRUE(kivRibbon::GlyphExists(Glyphe(b))) << Glyphe(b).toStdString();
    EXPECT_FALSE(b->toolTip().isEmpty());
    EXPECT_EQ(b->findChild<TKivSvgImage *>(QStringLiteral("Pfeil")) != nullptr, breit);
  }
  EXPECT_EQ(Glyphe(Knopf(*w, QStringLiteral("FBtnLoeschen"))), QStringLiteral("dismiss"));
  auto *loeschBild = Knopf(*w, QStringLiteral("FBtnLoeschen"))->findChild<TKivSvgImage *>();
  // The images are centred in the 40 x 30 button: a size of 26 gives (40 - 26) / 2 = 7 and (30 -
  // 26) / 2 = 2, and the size of 22 below gives 9 and 4.
  EXPECT_EQ(loeschBild->geometry(), QRect(7, 2, 26, 26));
  auto *neuBild = Knopf(*w, QStringLiteral("FBtnNeu"))->findChild<TKivSvgImage *>();
  EXPECT_EQ(neuBild->geometry(), QRect(9, 4, 22, 22));
  // The image covers the middle of the button; without this attribute it would take the clicks
  // meant for the button.
  EXPECT_TRUE(neuBild->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(Trenner(*w).size(), 7);

  // Nothing open: no button and no separator shows.
  EXPECT_EQ(Sichtbar(*w), QStringList());
  EXPECT_EQ(SichtbareTrenner(*w), 0);
  EXPECT_FALSE(w->DesignerErlaubt());
  // The two right-hand buttons: the designer at the right edge, tab-close to its left.
  QToolButton *designer = Knopf(*w, QStringLiteral("FBtnEinstellungen"));
  QToolButton *tab = Knopf(*w, QStringLiteral("FBtnTabClose"));
  // With nothing open both buttons are hidden, so they are shown by hand just to measure their
  // places.
  designer->show();
  tab->show();
  PumpenMainLeiste();
  // 4 pixels above and below the height of 28 fill the toolbar's 36. In a toolbar 1280 wide the
  // designer starts at 1240 and the tab button ends at 1235, which leaves 4 free pixels.
  EXPECT_EQ(designer->geometry(), QRect(w->Toolbar()->width() - 40, 4, 40, 28));
  EXPECT_EQ(tab->geometry().right(), designer->geometry().left() - 4 - 1);
}

// Takes one frame through its states in a row, and the steps build on each other: the save makes
// "Neustadt" the stored value that the later reset has to return to. The lock part uses k002,
// which this user has not opened before, so the other person can obtain it.
TEST_F(LeisteE2e, ListeDetailUngespeichertUndFremdeSperreEinesModuls)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *f = Oeffnen(*w, QStringLiteral("kunden"));
  ASSERT_EQ(w->AktivesModul(), f);
  const QStringList modulKnoepfe = {QStringLiteral("FBtnWechsel"),   QStringLiteral("FBtnNeu"),
                                    QStringLiteral("FBtnKopieren"),  QStringLiteral("FBtnSpeichern"),
                                    QStringLiteral("FBtnAbbrechen"), QStringLiteral("FBtnLoeschen"),
                                    QStringLiteral("FBtnAktualisieren"), QStringLiteral("FBtnDrucken"),
                                    QStringLiteral("FBtnEinstellungen")};
  QToolButton *wechsel = Knopf(*w, QStringLiteral("FBtnWechsel"));

  // The list: saving, resetting and printing are shown but disabled.
  Markieren(*f, QStringLiteral("k001"));
  // Marking a row here goes past the toolbar's own commands, so its state is asked for explicitly.
  // The tests do the same after each change they make from outside.
  w->RibbonZustand();
  EXPECT_EQ(Sichtbar(*w), modulKnoepfe);
  EXPECT_EQ(Aktiv(*w), QStringList({QStringLiteral("FBtnWechsel"), QStringLiteral("FBtnNeu"), QStringLiteral("FBtnKopieren"),
                                    QStringLiteral("FBtnLoeschen"), QStringLiteral("FBtnAktualisieren")}));
  // They stand after the switch button, after copying, after resetting and after deleting. The
  // other separators belong to groups that are hidden for this module and must vanish along with
  // them.
  EXPECT_EQ(SichtbareTrenner(*w), 4);
  // A disabled button's glyph is faded.
  const auto deckkraft = [&](const char *AName) {
    // Returns -1 when the image has no opacity effect, so that a missing effect cannot pass for a
    // fully opaque glyph.
    auto *effekt = dynamic_cast<QGraphicsOpacityEffect *>(
        Knopf(*w, QString::fromLatin1(AName))->findChild<TKivSvgImage *>()->graphicsEffect());
    return effekt ? effekt->opacity() : -1.0;
  };
  EXPECT_DOUBLE_EQ(deckkraft("FBtnSpeichern"), 0.4);
  EXPECT_DOUBLE_EQ(deckkraft("FBtnNeu"), 1.0);
  EXPECT_EQ(Glyphe(wechsel), QStringLiteral("form"));
  EXPECT_EQ(wechsel->toolTip(), ERPText(QStringLiteral("Details anzeigen")));
  // Without the mask designer the designer button is disabled and says why.
  EXPECT_EQ(Knopf(*w, QStringLiteral("FBtnEinstellungen"))->toolTip(), ERPInVorbereitungText(QStringLiteral("Designer")));
  // Laid out without gaps from x 3: button 40 + 4, separator 1 + 12.
  EXPECT_EQ(wechsel->x(), 3);
  EXPECT_EQ(Knopf(*w, QStringLiteral("FBtnNeu"))->x(), 3 + 44 + 13);
  // Adds up to 363: the switch, three pairs or singles of buttons each closed by a separator, and
  // the refresh button directly before it. A hidden button or separator that still took up space
  // would move this value.
  EXPECT_EQ(Knopf(*w, QStringLiteral("FBtnDrucken"))->x(), 3 + 44 + 13 + 88 + 13 + 88 + 13 + 44 + 13 + 44);
  BildSpeichernMainLeiste(w->Toolbar(), QStringLiteral("toolbar-liste"));

  // The switch button opens the detail: its glyph and hint turn to the list.
  wechsel->click();
  ASSERT_TRUE(f->ImDetail());
  EXPECT_EQ(f->AktuelleId(), QStringLiteral("k001"));
  EXPECT_EQ(Glyphe(wechsel), QStringLiteral("Table"));
  EXPECT_EQ(wechsel->toolTip(), ERPText(QStringLiteral("Zur Liste")));
  EXPECT_TRUE(Knopf(*w, QStringLiteral("FBtnDrucken"))->isEnabled());
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnSpeichern"))->isEnabled());
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnAbbrechen"))->isEnabled());

  // A typed change: saving and resetting are offered; "Speichern" stores it on the server.
  auto *stadt = qobject_cast<QLineEdit *>(f->Detail()->EditorControl(QStringLiteral("city")));
  ASSERT_NE(stadt, nullptr);
  // The text is selected first so that the typed keys replace it. Real key events are used because
  // setting the text from code does not count as an edit by the user in Qt.
  stadt->setFocus();
  stadt->selectAll();
  QTest::keyClicks(stadt, QStringLiteral("Neustadt"));
  w->RibbonZustand();
  EXPECT_TRUE(Knopf(*w, QStringLiteral("FBtnSpeichern"))->isEnabled());
  EXPECT_TRUE(Knopf(*w, QStringLiteral("FBtnAbbrechen"))->isEnabled());
  BildSpeichernMainLeiste(w->Toolbar(), QStringLiteral("toolbar-detail"));
  Knopf(*w, QStringLiteral("FBtnSpeichern"))->click();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT city FROM kunden WHERE id = 'k001'")), QStringLiteral("Neustadt"));
  // The record was seeded with version 1, so 2 means that exactly one save took place.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT row_version FROM kunden WHERE id = 'k001'")), QStringLiteral("2"));
  // RibbonZustand is not called here: the save command has to bring the button states up to date
  // by itself.
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnSpeichern"))->isEnabled());
  // "Zurücksetzen" drops a change.
  stadt->setFocus();
  stadt->selectAll();
  QTest::keyClicks(stadt, QStringLiteral("Irgendwo"));
  w->RibbonZustand();
  ASSERT_TRUE(Knopf(*w, QStringLiteral("FBtnAbbrechen"))->isEnabled());
  Knopf(*w, QStringLiteral("FBtnAbbrechen"))->click();
  // Resetting goes back to the value stored last, "Neustadt", and not to the seeded "Ort 1".
  EXPECT_EQ(f->AktuellerWert(QStringLiteral("city")), QStringLiteral("Neustadt"));
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnSpeichern"))->isEnabled());

  // Back to the list.
  wechsel->click();
  EXPECT_FALSE(f->ImDetail());
  EXPECT_EQ(Glyphe(wechsel), QStringLiteral("form"));

  // Held by someone else: opened read-only, nothing to save or delete even when marked changed.
  kivTest::TRohClient b(*FServer);
  ASSERT_TRUE(b.Anmelden(QStringLiteral("zweiter"), QStringLiteral("pw-zweiter")));
  const json j = json::parse(b.Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                                    {{QStringLiteral("AModul"), QStringLiteral("kunden")},
                                     {QStringLiteral("AId"), QStringLiteral("k002")},
                                     {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
                                     {QStringLiteral("ATitel"), QStringLiteral("Kunde")},
                                     {QStringLiteral("AErzwingen"), false}})
                                .toStdString());
  // A missing "ok" counts as false. Without the other person's lock the remaining checks would say
  // nothing, so the test stops here.
  ASSERT_TRUE(j.value("ok", false));
  // Stands for the answer in the lock dialog; with 1 the record is opened for reading only, as the
  // next two checks confirm. Without the hook the test would wait for someone to answer.
  ERPSperrDialog = [](const QString &, const QString &, const QStringList &, int) { return 1; };
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k002")));
  ASSERT_TRUE(f->NurLesen());
  // Without this mark saving would be disabled simply because nothing was changed. With it, the
  // read-only state is the only reason left.
  f->AlsGeaendertMarkieren();
  w->RibbonZustand();
  EXPECT_TRUE(Knopf(*w, QStringLiteral("FBtnDrucken"))->isEnabled());
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnSpeichern"))->isEnabled());
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnAbbrechen"))->isEnabled());
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnLoeschen"))->isEnabled());
}

TEST_F(LeisteE2e, BelegeVorlagenUndPostfaecherWartenAufIhreDienste)
{
  TDiensteLeeren dienste;
  // Collects message boxes instead of showing them. Each appears in Texte as kind, title and text
  // joined by "|".
  TBoxen boxen;
  auto w = Fenster();
  TFrameERPModul *belege = Oeffnen(*w, QStringLiteral("belege"));
  Markieren(*belege, QStringLiteral("b001"));
  w->RibbonZustand();
  QToolButton *drucken = Knopf(*w, QStringLiteral("FBtnDrucken"));
  QToolButton *senden = Knopf(*w, QStringLiteral("FBtnSenden"));
  QToolButton *uebernehmen = Knopf(*w, QStringLiteral("FBtnUebernehmen"));
  // The seven buttons from switching to refreshing hold the places 0 to 6, so the three document
  // commands are found at 7 to 9.
  EXPECT_EQ(Sichtbar(*w).mid(7, 3), QStringList({QStringLiteral("FBtnDrucken"), QStringLiteral("FBtnSenden"),
                                                 QStringLiteral("FBtnUebernehmen")}));
  // Without the services: disabled, hinted, and a click does nothing.
  ASSERT_TRUE(belege->OeffneDatensatz(QStringLiteral("b001")));
  w->RibbonZustand();
  // The record is open in the detail at this point, which printing needs anyway, so only the empty
  // hooks can be the reason for the disabled buttons.
  for (auto [knopf, caption] : {std::pair{drucken, "Drucken"}, std::pair{senden, "Beleg senden"},
                                std::pair{uebernehmen, "Belegübernahme"}}) {
    SCOPED_TRACE(caption);
    EXPECT_FALSE(knopf->isHidden());
    EXPECT_FALSE(knopf->isEnabled());
    EXPECT_EQ(knopf->toolTip(), ERPInVorbereitungText(QString::fromUtf8(caption)));
    // Qt ignores click() on a disabled button, which is why the handlers are also called directly
    // further down.
    knopf->click();
  }
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  // Reached another way (a key), the handler says so and does nothing else.
  w->DruckenClick(nullptr);
  w->SendenClick(nullptr);
  w->UebernehmenClick(nullptr);
  const QString hinweis = ERPText(QStringLiteral("Hinweis"));
  EXPECT_EQ(boxen.Texte(), QStringList({QStringLiteral("info|") + hinweis + QLatin1Char('|') + ERPInVorbereitungText(QStringLiteral("Drucken")),
                                        QStringLiteral("info|") + hinweis + QLatin1Char('|') + ERPInVorbereitungText(QStringLiteral("Beleg senden")),
                                        QStringLiteral("info|") + hinweis + QLatin1Char('|') + ERPInVorbereitungText(QStringLiteral("Belegübernahme"))}));
  // Emptied so that the later check on the mailbox button can again expect no box at all.
  boxen.Liste.clear();

  // Filled services enable them with their own hints; a click reaches the service.
  QStringList gedruckt, gesendet;
  BelegDrucken = [&](const QString &AId, const QString &ATyp, const QString &ATitel) { gedruckt << AId << ATyp << ATitel; };
  ERPBelegSenden = [&](const QString &AId) {
    gesendet << AId;
    return false;
  };
  // The transfer needs two services, the query of the targets and the transfer itself. An empty
  // target list does not disable the button, since the targets are only asked for on the click.
  ERPZielBelegarten = [](const QString &) { return QStringList(); };
  ERPBelegUebernehmen = [](const QString &, const QString &, TERPUebernahmeErgebnis &) { return false; };
  w->RibbonZustand();
  EXPECT_TRUE(drucken->isEnabled());
  EXPECT_EQ(drucken->toolTip(), ERPText(QStringLiteral("Drucken")));
  EXPECT_TRUE(senden->isEnabled());
  EXPECT_EQ(senden->toolTip(), ERPText(QStringLiteral("Beleg senden / E-Rechnung (ZUGFeRD, XRechnung)")));
  EXPECT_TRUE(uebernehmen->isEnabled());
  EXPECT_EQ(uebernehmen->toolTip(),
            ERPText(QStringLiteral("Übernehmen in Folgebeleg (Angebot -> Auftrag, Lieferschein -> Rechnung ...)")));
  drucken->click();
  // Printing receives the record id, the document type and, as the title, the document number.
  EXPECT_EQ(gedruckt, QStringList({QStringLiteral("b001"), QStringLiteral("A"), QStringLiteral("AN-1001")}));
  senden->click();
  EXPECT_EQ(gesendet, QStringList({QStringLiteral("b001")}));
  // In the list printing waits for the detail; the others need a current record.
  belege->ZeigeListe();
  w->RibbonZustand();
  EXPECT_FALSE(drucken->isEnabled());
  EXPECT_TRUE(senden->isEnabled());

  // The mailboxes: the test button waits for the mail service.
  TFrameERPModul *postfaecher = Oeffnen(*w, QStringLiteral("postfaecher"));
  Markieren(*postfaecher, QStringLiteral("p001"));
  w->RibbonZustand();
  QToolButton *test = Knopf(*w, QStringLiteral("FBtnPostfachTest"));
  EXPECT_FALSE(test->isHidden());
  EXPECT_TRUE(uebernehmen->isHidden());
  EXPECT_TRUE(senden->isHidden());
  EXPECT_FALSE(test->isEnabled());
  EXPECT_EQ(test->toolTip(), ERPInVorbereitungText(QStringLiteral("Postfach testen")));
  test->click();
  EXPECT_TRUE(boxen.Liste.empty());
  w->PostfachTestClick(nullptr);
  EXPECT_EQ(boxen.Texte(), QStringList({QStringLiteral("info|") + hinweis + QLatin1Char('|') +
                                        ERPInVorbereitungText(QStringLiteral("Postfach testen"))}));
  ERPPostfachTesten = [](const QString &) { return QStringLiteral("OK"); };
  w->RibbonZustand();
  EXPECT_TRUE(test->isEnabled());
  EXPECT_EQ(test->toolTip(), ERPText(QStringLiteral("Postfach testen (Verbindung, Anmeldung, Ordner)")));
}

// Separates the two reasons for a disabled transfer button. First all services are there and only
// the right is missing; then the services are taken away, and the contract template is still
// offered because it does not depend on them.
TEST_F(LeisteE2e, OhneUebernahmeRechtBleibtDieVorlageAktivDerBelegNicht)
{
  TDiensteLeeren dienste;
  Anmelden(kVorlagen, kVorlagenPw);
  // The three hooks are filled so that an empty service cannot be the reason for the disabled
  // transfer button below.
  ERPBelegSenden = [](const QString &) { return false; };
  ERPZielBelegarten = [](const QString &) { return QStringList(); };
  ERPBelegUebernehmen = [](const QString &, const QString &, TERPUebernahmeErgebnis &) { return false; };
  auto w = Fenster();
  QToolButton *senden = Knopf(*w, QStringLiteral("FBtnSenden"));
  QToolButton *uebernehmen = Knopf(*w, QStringLiteral("FBtnUebernehmen"));
  // Documents: sending needs "ansehen", the transfer "uebernehmen", which this user lacks.
  TFrameERPModul *belege = Oeffnen(*w, QStringLiteral("belege"));
  Markieren(*belege, QStringLiteral("b001"));
  w->RibbonZustand();
  EXPECT_TRUE(senden->isEnabled());
  EXPECT_FALSE(uebernehmen->isHidden());
  EXPECT_FALSE(uebernehmen->isEnabled());

  // The contract templates: the transfer button makes a contract, without the transfer right and
  // without any service.
  TDiensteLeeren::Leeren();
  TFrameERPModul *vorlagen = Oeffnen(*w, QStringLiteral("sla_vorlagen"));
  ASSERT_EQ(w->AktivesModul(), vorlagen);
  Markieren(*vorlagen, QStringLiteral("v001"));
  w->RibbonZustand();
  EXPECT_TRUE(senden->isHidden());
  EXPECT_FALSE(uebernehmen->isHidden());
  EXPECT_TRUE(uebernehmen->isEnabled());
  EXPECT_EQ(uebernehmen->toolTip(), ERPText(QStringLiteral("Vertrag aus dieser Vorlage anlegen")));
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnDrucken"))->isEnabled()) << "the list";
}

// Goes through the answers of the mailbox check: with the certificate marker it asks and then
// trusts, without it the text is merely shown. The last part uses a real box to see how the text
// is displayed.
TEST_F(LeisteE2e, PostfachTestFragtNachDemZertifikatAuchBeiKleingeschriebenerMarke)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *f = Oeffnen(*w, QStringLiteral("postfaecher"));
  Markieren(*f, QStringLiteral("p001"));
  QStringList aufrufe;
  ERPPostfachTesten = [&](const QString &AId) {
    aufrufe << QStringLiteral("testen:") + AId;
    // Blanks on both sides and the marker in lower case are on purpose. The question has to
    // contain only "Unbekanntes Zertifikat <b>CN=imap</b>": the marker is recognised in either
    // case and cut off together with the blanks.
    return QStringLiteral("  Unbekanntes Zertifikat <b>CN=imap</b> [zertifikat]  ");
  };
  ERPPostfachZertifikatVertrauen = [&](const QString &AId) {
    aufrufe << QStringLiteral("vertrauen:") + AId;
    return QStringLiteral("Verbindung und Anmeldung in Ordnung.");
  };
  {
    // TBoxen also answers the boxes it collects, and a question counts as agreed to. That is why
    // the call for trusting the certificate follows without anyone clicking.
    TBoxen boxen;
    w->PostfachTestClick(nullptr);
    // The test comes first and trusting second, both for the marked mailbox. The second box then
    // shows the answer of the trusting call, not that of the first test.
    EXPECT_EQ(aufrufe, QStringList({QStringLiteral("testen:p001"), QStringLiteral("vertrauen:p001")}));
    ASSERT_EQ(boxen.Liste.size(), 2u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(boxen.Liste[0].Art, QStringLiteral("frage"));
    EXPECT_EQ(boxen.Liste[0].Text,
              QStringLiteral("Unbekanntes Zertifikat <b>CN=imap</b>\r\n\r\n") +
                  ERPText(QStringLiteral("Diesem Zertifikat vertrauen (Fingerprint als Pin hinterlegen) und erneut testen?")));
    EXPECT_EQ(boxen.Liste[1].Art, QStringLiteral("info"));
    EXPECT_EQ(boxen.Liste[1].Text, QStringLiteral("Verbindung und Anmeldung in Ordnung."));
  }
  // Without the marker the untrimmed answer is shown as it came, and nothing is asked.
  aufrufe.clear();
  ERPPostfachTesten = [&](const QString &) { return QStringLiteral(" Fehler: Anmeldung abgelehnt "); };
  {
    TBoxen boxen;
    w->PostfachTestClick(nullptr);
    ASSERT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste[0].Text, QStringLiteral(" Fehler: Anmeldung abgelehnt "));
  }
  EXPECT_TRUE(aufrufe.isEmpty());
  // A server text reaches the box as plain text: the box's label never reads it as markup.
  ERPPostfachTesten = [&](const QString &) { return QStringLiteral("<b>fett</b>"); };
  // Starts as false and only changes when the label is found, so a box that does not appear or
  // shows another text fails the test too.
  bool klartext = false;
  // Has to be set up before the click handler is called, because the handler only returns once the
  // modal box is closed. No TBoxen is active here, so a real box opens and this function closes
  // it.
  kivTest::WennModal<QWidget>([&](QWidget *ADialog) {
    for (QLabel *l : ADialog->findChildren<QLabel *>())
      if (l->text() == QLatin1String("<b>fett</b>"))
        klartext = l->textFormat() == Qt::PlainText;
    ADialog->close();
  });
  w->PostfachTestClick(nullptr);
  EXPECT_TRUE(klartext);
}

TEST_F(LeisteE2e, DashboardUndMailArbeitsplatzMitIhrenZustaenden)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  // The dashboard: refresh and designer; the designer toggles the tile edit mode directly.
  auto *b = SeiteMit<TFakeDashboard>(*w, QStringLiteral("dashboard"));
  ASSERT_EQ(w->AktivesDashboard(), b);
  EXPECT_EQ(Sichtbar(*w), QStringList({QStringLiteral("FBtnAktualisieren"), QStringLiteral("FBtnEinstellungen")}));
  EXPECT_TRUE(w->DesignerErlaubt());
  EXPECT_EQ(Knopf(*w, QStringLiteral("FBtnEinstellungen"))->toolTip(), ERPText(QStringLiteral("Designer")));
  Knopf(*w, QStringLiteral("FBtnAktualisieren"))->click();
  Knopf(*w, QStringLiteral("FBtnEinstellungen"))->click();
  EXPECT_EQ(w->ZahnradMenu(), nullptr) << "no menu for the dashboard";
  EXPECT_TRUE(b->Modus);
  EXPECT_EQ(Sichtbar(*w), QStringList({QStringLiteral("FBtnAktualisieren"), QStringLiteral("FBtnKachelNeu"),
                                       QStringLiteral("FBtnKachelFertig"), QStringLiteral("FBtnEinstellungen")}));
  Knopf(*w, QStringLiteral("FBtnKachelNeu"))->click();
  Knopf(*w, QStringLiteral("FBtnKachelFertig"))->click();
  EXPECT_FALSE(b->Modus);
  // The designer button and the done button end in the same call, which is why it appears twice.
  // Refreshing a dashboard means loading it.
  EXPECT_EQ(b->Aufrufe, QStringList({QStringLiteral("Laden"), QStringLiteral("BearbeitenUmschalten"),
                                     QStringLiteral("NeueKachel"), QStringLiteral("BearbeitenUmschalten")}));
  EXPECT_TRUE(Knopf(*w, QStringLiteral("FBtnKachelNeu"))->isHidden());

  // The mail workspace: only the mail group, closed up from x 3.
  auto *e = SeiteMit<TFakeMail>(*w, QStringLiteral("mail"));
  ASSERT_EQ(w->AktiveMail(), e);
  const QStringList mail = {QStringLiteral("FBtnMailAbrufen"),    QStringLiteral("FBtnMailTicket"),
                            QStringLiteral("FBtnMailTicketOeffnen"), QStringLiteral("FBtnMailIgnorieren"),
                            QStringLiteral("FBtnMailGelesen"),    QStringLiteral("FBtnMailLoeschen"),
                            QStringLiteral("FBtnMailAktualisieren"), QStringLiteral("FBtnEinstellungen")};
  EXPECT_EQ(Sichtbar(*w), mail);
  EXPECT_EQ(SichtbareTrenner(*w), 3);
  int x = 3;
  QStringList lage;
  // Walks through the toolbar's direct children and adds up width and side margins, so each
  // visible one must start exactly where the one before ended. Hidden children and the two buttons
  // aligned to the right edge take no part.
  for (QWidget *k : w->Toolbar()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (k->isHidden() || Align(k) != TAlignLayout::None)
      continue;
    lage << QStringLiteral("%1@%2").arg(k->objectName()).arg(k->x());
    EXPECT_EQ(k->x(), x) << k->objectName().toStdString();
    x += k->width() + int(AlignMargins(k).left() + AlignMargins(k).right());
  }
  EXPECT_EQ(lage.first(), QStringLiteral("FBtnMailAbrufen@3"));
  // Seven mail buttons and three separators; the eighth visible button, the designer, was left out
  // as right-aligned.
  EXPECT_EQ(lage.size(), 10);
  // Nothing selected: only fetch, refresh; the designer only when the workspace allows it.
  EXPECT_EQ(Aktiv(*w), QStringList({QStringLiteral("FBtnMailAbrufen"), QStringLiteral("FBtnMailAktualisieren")}));
  EXPECT_FALSE(w->DesignerErlaubt());
  // A mail without a ticket, unread, deletable.
  e->MailId = QStringLiteral("m1");
  e->Loeschbar = true;
  e->Designen = true;
  w->RibbonZustand();
  // Opening a ticket is missing from the list because TicketId is still empty, while making one is
  // possible for the same reason.
  EXPECT_EQ(Aktiv(*w), QStringList({QStringLiteral("FBtnMailAbrufen"), QStringLiteral("FBtnMailTicket"),
                                    QStringLiteral("FBtnMailIgnorieren"), QStringLiteral("FBtnMailGelesen"),
                                    QStringLiteral("FBtnMailLoeschen"), QStringLiteral("FBtnMailAktualisieren"),
                                    QStringLiteral("FBtnEinstellungen")}));
  QToolButton *ignorieren = Knopf(*w, QStringLiteral("FBtnMailIgnorieren"));
  QToolButton *gelesen = Knopf(*w, QStringLiteral("FBtnMailGelesen"));
  EXPECT_EQ(ignorieren->toolTip(), ERPText(QStringLiteral("E-Mail ignorieren (kein Ticket)")));
  EXPECT_EQ(Glyphe(ignorieren), QStringLiteral("mail_dismiss"));
  EXPECT_EQ(gelesen->toolTip(), ERPText(QStringLiteral("Als gelesen markieren")));
  EXPECT_EQ(Glyphe(gelesen), QStringLiteral("mail_read"));
  // Ignored and read: hints and glyphs turn round.
  ignorieren->click();
  // After these clicks RibbonZustand is not called: the commands have to read the flipped flags
  // back and change hints and glyphs themselves.
  gelesen->click();
  EXPECT_EQ(ignorieren->toolTip(), ERPText(QStringLiteral("Nicht mehr ignorieren (zurück nach \"Neu\")")));
  EXPECT_EQ(Glyphe(ignorieren), QStringLiteral("mail_arrow_up"));
  EXPECT_EQ(gelesen->toolTip(), ERPText(QStringLiteral("Als ungelesen markieren")));
  EXPECT_EQ(Glyphe(gelesen), QStringLiteral("mail_unread"));
  // With a ticket: it can be opened, not made again; ignoring stays possible while ignored.
  e->TicketId = QStringLiteral("t9");
  w->RibbonZustand();
  EXPECT_FALSE(Knopf(*w, QStringLiteral("FBtnMailTicket"))->isEnabled());
  EXPECT_TRUE(Knopf(*w, QStringLiteral("FBtnMailTicketOeffnen"))->isEnabled());
  // The flag is still set from the click above, so the button now means taking the mail back. Once
  // it is cleared below, a mail that has a ticket can no longer be ignored.
  EXPECT_TRUE(ignorieren->isEnabled());
  e->Ignoriert = false;
  w->RibbonZustand();
  EXPECT_FALSE(ignorieren->isEnabled());
  // The commands reach the workspace; deleting asks first.
  e->Aufrufe.clear();
  Knopf(*w, QStringLiteral("FBtnMailTicketOeffnen"))->click();
  Knopf(*w, QStringLiteral("FBtnMailAktualisieren"))->click();
  Knopf(*w, QStringLiteral("FBtnEinstellungen"))->click();
  {
    TBoxen boxen;
    Knopf(*w, QStringLiteral("FBtnMailLoeschen"))->click();
    ASSERT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste[0].Art, QStringLiteral("frage"));
    EXPECT_EQ(boxen.Liste[0].Text,
              QStringLiteral("Diese E-Mail lokal löschen? Sie bleibt im Postfach auf dem Mailserver erhalten."));
  }
  // For the mail page the designer button goes straight to the workspace and opens no menu. The
  // deletion is listed because the collected question counts as agreed to.
  EXPECT_EQ(e->Aufrufe, QStringList({QStringLiteral("TicketOeffnen"), QStringLiteral("Aktualisieren"),
                                     QStringLiteral("OeffneDesigner"), QStringLiteral("Loeschen")}));
  // Answered "Nein": the mail stays.
  e->Aufrufe.clear();
  // Set up before the handler is called, since that call waits in the modal question until it is
  // answered.
  kivTest::WennModal<QDialog>([](QDialog *ADialog) { ADialog->done(7); });
  w->MailLoeschenClick(nullptr);
  EXPECT_TRUE(e->Aufrufe.isEmpty());
}

// Checks the menu in three stages: no designer and no menu, the designer without the versions
// dialog, and both. The window holds on to a single menu object, so the pointer taken at the first
// opening is used again later.
TEST_F(LeisteE2e, ZahnradMenueUnterDemDesignerKnopfUndMaskenversionen)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  // Small enough for the test screen, so the menu is not pushed back onto it.
  w->setGeometry(0, 0, 760, 560);
  PumpenMainLeiste();
  TFrameERPModul *f = Oeffnen(*w, QStringLiteral("kunden"));
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k003")));
  w->RibbonZustand();
  QToolButton *designer = Knopf(*w, QStringLiteral("FBtnEinstellungen"));
  EXPECT_FALSE(designer->isEnabled());
  // Inert while disabled.
  w->DesignerKnopfClick(designer);
  EXPECT_EQ(w->ZahnradMenu(), nullptr);

  int geoeffnet = 0;
  DesignerOeffnen = [&](const TERPModulDef &ADef, const TERPFieldLayoutArray &, std::function<void()>, const QString &) {
    EXPECT_EQ(ADef.Id, QStringLiteral("kunden"));
    ++geoeffnet;
  };
  w->RibbonZustand();
  ASSERT_TRUE(designer->isEnabled());
  EXPECT_EQ(designer->toolTip(), ERPText(QStringLiteral("Designer")));
  designer->click();
  QMenu *menu = w->ZahnradMenu();
  ASSERT_NE(menu, nullptr);
  // The click returns while the menu is open, so the test can go on and look at it. QTRY_VERIFY
  // keeps handling events until the menu shows or its time is up.
  QTRY_VERIFY(menu->isVisible());
  const QList<QAction *> eintraege = menu->actions();
  ASSERT_EQ(eintraege.size(), 2);
  EXPECT_EQ(eintraege[0]->text(), ERPText(QStringLiteral("Maskendesigner öffnen")));
  EXPECT_EQ(eintraege[1]->text(), ERPText(QStringLiteral("Maskenversionen (aktivieren)...")));
  // Below the button, right edges lined up, inside the window.
  const QPoint unten = designer->mapToGlobal(QPoint(designer->width(), designer->height()));
  // The point was taken with the button's height, which is already the first row below it, so 2
  // pixels stay free between button and menu.
  EXPECT_EQ(menu->geometry().top(), unten.y() + 2);
  const int fensterRechts = w->mapToGlobal(QPoint(w->width(), 0)).x();
  // The smaller of two positions wins: 4 pixels inside the window's right edge, or flush with the
  // button. With both edges at 760 and a menu 200 wide these are 556 and 560, so the menu starts
  // at 556.
  EXPECT_EQ(menu->geometry().left(), std::min(fensterRechts - menu->width() - 4, unten.x() - menu->width()));
  EXPECT_LE(menu->geometry().right(), fensterRechts);
  // The versions entry waits for the versions dialog.
  EXPECT_FALSE(eintraege[1]->isEnabled());
  EXPECT_EQ(eintraege[1]->toolTip(), ERPInVorbereitungText(QStringLiteral("Maskenversionen (aktivieren)...")));
  eintraege[0]->trigger();
  EXPECT_EQ(geoeffnet, 1);
  menu->close();

  // With the versions dialog: it gets the module and its caption; an activation reloads the mask.
  QStringList versionen;
  std::function<void()> nachAktivieren;
  // The callback is only kept here and run further down, as the dialog would do after a version
  // was activated.
  MaskenVersionenZeigen = [&](const QString &AModul, const QString &ACaption, std::function<void()> ANach) {
    versionen << AModul << ACaption;
    nachAktivieren = ANach;
  };
  // The entries are judged anew at each opening: the second one was disabled before and is now
  // enabled, because the hook has been filled in between.
  designer->click();
  QTRY_VERIFY(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 2) << "the menu is made once";
  EXPECT_TRUE(menu->actions()[1]->isEnabled());
  menu->actions()[1]->trigger();
  menu->close();
  EXPECT_EQ(versionen, QStringList({QStringLiteral("kunden"), f->ModulDef().Caption}));
  // Calling an empty std::function would throw, so this is checked before it is used.
  ASSERT_TRUE(bool(nachAktivieren));
  nachAktivieren();
  // Reloading the mask must not throw the user back to the list; the open record stays in the
  // detail.
  EXPECT_TRUE(f->ImDetail());
}

// ---------------------------------------------------------------------------------------------
// Print, send and transfer.

TEST_F(LeisteE2e, DruckenUndSendenPruefenAuswahlModulUndUngespeichertes)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  QStringList gedruckt, gesendet;
  BelegDrucken = [&](const QString &AId, const QString &ATyp, const QString &ATitel) { gedruckt << AId + ATyp + ATitel; };
  bool gesendetMelden = true;
  ERPBelegSenden = [&](const QString &AId) {
    gesendet << AId;
    return gesendetMelden;
  };
  {
    // Nothing open.
    TBoxen boxen;
    // With nothing open the buttons are hidden, so the handlers are called directly. They have to
    // check the selection themselves and must not rely on the button state.
    w->DruckenClick(nullptr);
    w->SendenClick(nullptr);
    EXPECT_EQ(boxen.Texte(), QStringList({QStringLiteral("info|Drucken|Bitte zuerst einen Datensatz öffnen."),
                                          QStringLiteral("info|Beleg senden|Bitte zuerst einen Beleg markieren oder öffnen.")}));
  }
  TFrameERPModul *kunden = Oeffnen(*w, QStringLiteral("kunden"));
  Markieren(*kunden, QStringLiteral("k004"));
  {
    // Another module: no report, and nothing to send.
    TBoxen boxen;
    w->DruckenClick(nullptr);
    w->SendenClick(nullptr);
    EXPECT_EQ(boxen.Texte(),
              QStringList({QStringLiteral("info|Drucken|Für dieses Modul ist noch kein Bericht hinterlegt. Unter Reporting > "
                                          "Berichte lässt sich einer anlegen."),
                           QStringLiteral("info|Beleg senden|Bitte zuerst einen Beleg markieren oder öffnen.")}));
  }
  EXPECT_TRUE(gedruckt.isEmpty());
  EXPECT_TRUE(gesendet.isEmpty());

  TFrameERPModul *belege = Oeffnen(*w, QStringLiteral("belege"));
  ASSERT_TRUE(belege->OeffneDatensatz(QStringLiteral("b002")));
  w->RibbonZustand();
  w->DruckenClick(nullptr);
  // Id, type and number are joined without a gap: b002, L and LS-2002.
  EXPECT_EQ(gedruckt, QStringList({QStringLiteral("b002LLS-2002")}));

  // Unsaved changes: the question; "Abbrechen" stops before sending.
  auto *name = qobject_cast<QLineEdit *>(belege->Detail()->EditorControl(QStringLiteral("name")));
  ASSERT_NE(name, nullptr);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Lieferung West"));
  // Makes sure that there really is an unsaved change, for otherwise no question would come and
  // the prepared answer would wait in vain.
  ASSERT_TRUE(belege->KannSpeichern());
  QString frage;
  kivTest::WennModal<QDialog>([&](QDialog *ADialog) {
    // Joins the texts of all labels in the dialog, so the comparison below also fails when a
    // further text appears in it.
    for (QLabel *l : ADialog->findChildren<QLabel *>())
      frage += l->text();
    ADialog->done(7);
  });
  w->SendenClick(nullptr);
  EXPECT_EQ(frage, ERPText(QStringLiteral("Der Beleg hat ungespeicherte Änderungen. Jetzt speichern und dann senden?")));
  EXPECT_TRUE(gesendet.isEmpty());
  // Read from the database: cancelling neither sends the document nor stores the typed name.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT name FROM belege WHERE id = 'b002'")), QStringLiteral("Lieferung Süd"));
  // "Speichern": stored, then sent.
  {
    TBoxen boxen;
    // The change typed above is still there, and this time the question counts as agreed to. The
    // stored name and the single entry in gesendet show that the second attempt did both.
    w->SendenClick(nullptr);
    ASSERT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Beleg senden"));
  }
  EXPECT_EQ(DbWert(QStringLiteral("SELECT name FROM belege WHERE id = 'b002'")), QStringLiteral("Lieferung West"));
  EXPECT_EQ(gesendet, QStringList({QStringLiteral("b002")}));
}

// Goes through the outcomes of the target query in turn: one target, several, none, and an
// exception. The rules live in a local map that the hook reads by reference, so the test can
// change them between two clicks.
TEST_F(LeisteE2e, UebernahmeDirektMenueOhneRegelUndFehler)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *belege = Oeffnen(*w, QStringLiteral("belege"));
  Markieren(*belege, QStringLiteral("b001"));
  w->RibbonZustand();
  QStringList abgefragt, uebernommen;
  // Source type to its targets, each written as code, equals sign and name. The code goes to the
  // transfer, the name into the menu. The "&" in one name is there to test how the menu text is
  // escaped.
  QMap<QString, QStringList> regeln = {
      {QStringLiteral("A"), {QStringLiteral("AB=Auftragsbestätigung")}},
      {QStringLiteral("L"), {QStringLiteral("LR=Rechnung"), QStringLiteral("LG=Gutschrift & Storno"), QStringLiteral("LX=Lieferschein")}}};
  ERPZielBelegarten = [&](const QString &ATyp) {
    abgefragt << ATyp;
    if (ATyp == QLatin1String("X"))
      throw std::runtime_error("Regeln nicht lesbar");
    return regeln.value(ATyp);
  };
  // ZielOeffnen is not set here, so the transfer ends with a message about the new document; the
  // next test sets it and gets the document opened.
  TERPUebernahmeErgebnis ergebnis;
  ergebnis.Id = QStringLiteral("neu1");
  ergebnis.Belegart = QStringLiteral("B");
  ergebnis.Nummer = QStringLiteral("AB-3003");
  ergebnis.Positionen = 3;
  ERPBelegUebernehmen = [&](const QString &AId, const QString &ARegel, TERPUebernahmeErgebnis &AErgebnis) {
    uebernommen << AId + QLatin1Char(':') + ARegel;
    AErgebnis = ergebnis;
    return true;
  };
  QToolButton *knopf = Knopf(*w, QStringLiteral("FBtnUebernehmen"));
  w->RibbonZustand();
  ASSERT_TRUE(knopf->isEnabled());

  // One target: straight to the transfer, no menu.
  {
    TBoxen boxen;
    knopf->click();
    // Only the part before the equals sign reaches the service: "AB=Auftragsbestätigung" becomes
    // AB.
    EXPECT_EQ(uebernommen, QStringList({QStringLiteral("b001:AB")}));
    EXPECT_EQ(w->UebernahmeMenu(), nullptr);
    EXPECT_EQ(boxen.Texte(), QStringList({QStringLiteral("info|Belegübernahme|") +
                                          ERPTextFmt(QStringLiteral("%s %s wurde angelegt (%d Positionen)."),
                                                     {ERPText(ERPBelegartName(QStringLiteral("B"))), QStringLiteral("AB-3003"), 3})}));
  }

  // Several targets: a menu below the button, its entries in the returned order with their rule codes.
  Markieren(*belege, QStringLiteral("b002"));
  w->RibbonZustand();
  uebernommen.clear();
  knopf->click();
  QMenu *menu = w->UebernahmeMenu();
  ASSERT_NE(menu, nullptr);
  QTRY_VERIFY(menu->isVisible());
  // The window is the parent, so the menu lives as long as the window does and is filled again for
  // later transfers.
  EXPECT_EQ(menu->parent(), w.get());
  QStringList texte, codes;
  for (QAction *a : menu->actions()) {
    texte << a->text();
    // The rule code travels as a property of the action, because the visible text is translated
    // and cannot be traced back to a rule.
    codes << a->property("kivRegel").toString();
  }
  // The "&" in the second name must be doubled, since Qt takes a single one in an action's text as
  // the mark of a shortcut key and would not show it.
  EXPECT_EQ(texte, QStringList({ERPTextFmt(QStringLiteral("%s anlegen"), {ERPText(QStringLiteral("Rechnung"))}),
                                ERPTextFmt(QStringLiteral("%s anlegen"), {QStringLiteral("Gutschrift && Storno")}),
                                ERPTextFmt(QStringLiteral("%s anlegen"), {ERPText(QStringLiteral("Lieferschein"))})}));
  EXPECT_EQ(codes, QStringList({QStringLiteral("LR"), QStringLiteral("LG"), QStringLiteral("LX")}));
  EXPECT_EQ(menu->geometry().topLeft(), knopf->mapToGlobal(QPoint(0, knopf->height() + 2)));
  // Opening the menu must not transfer anything yet; only choosing an entry does.
  EXPECT_TRUE(uebernommen.isEmpty());
  QImage bild = menu->grab().toImage();
  QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
  EXPECT_TRUE(bild.save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/uebernahme-menue.png"))));
  {
    TBoxen boxen;
    menu->actions()[1]->trigger();
  }
  menu->close();
  EXPECT_EQ(uebernommen, QStringList({QStringLiteral("b002:LG")}));

  // The next transfer with another source type shows only its own targets.
  regeln[QStringLiteral("L")] = {QStringLiteral("LR=Rechnung"), QStringLiteral("LA=Anzahlungsrechnung")};
  // The source is still b002 and only its rules changed. The targets are queried again at each
  // click, and two entries instead of five show that the old ones were removed from the menu
  // first.
  knopf->click();
  QTRY_VERIFY(menu->isVisible());
  EXPECT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[1]->property("kivRegel").toString(), QStringLiteral("LA"));
  menu->close();

  // No rule for the type: the box names the translated type.
  regeln[QStringLiteral("L")] = {};
  {
    TBoxen boxen;
    // An empty target list opens no menu but a message, so the click does not remain without an
    // answer.
    knopf->click();
    EXPECT_EQ(boxen.Texte(),
              QStringList({QStringLiteral("info|Belegübernahme|") +
                           ERPTextFmt(QStringLiteral("Für die Belegart %s ist keine Übernahmeregel aktiv (Mandant > Einstellungen > "
                                                     "Belegübernahmeoptionen)."),
                                      {ERPText(QStringLiteral("Lieferschein"))})}));
  }
  // The query fails: the error is shown with its context, nothing else happens.
  Markieren(*belege, QStringLiteral("b003"));
  uebernommen.clear();
  {
    TBoxen boxen;
    // The hook throws for type X. The handler has to catch the exception and turn it into an error
    // box, or it would reach the test here.
    w->UebernehmenClick(nullptr);
    ASSERT_EQ(boxen.Liste.size(), 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(boxen.Liste[0].Art, QStringLiteral("fehler"));
    EXPECT_TRUE(boxen.Liste[0].Text.contains(QStringLiteral("Regeln nicht lesbar")));
  }
  EXPECT_TRUE(uebernommen.isEmpty());
  EXPECT_EQ(abgefragt.last(), QStringLiteral("X"));
}

// The transfer hook creates nothing. It names the seeded b010 as its result, so the window has a
// real record to open; for the second part the id is switched to one that does not exist.
TEST_F(LeisteE2e, UebernahmeOeffnetDenNeuenBelegInDerListeSeinerArt)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *belege = Oeffnen(*w, QStringLiteral("belege"));
  Markieren(*belege, QStringLiteral("b001"));
  ERPZielBelegarten = [](const QString &) { return QStringList({QStringLiteral("AB=Auftragsbestätigung")}); };
  QString neueId = QStringLiteral("b010");
  // neueId is captured by reference, so changing the variable later changes the result of the next
  // transfer.
  ERPBelegUebernehmen = [&](const QString &, const QString &, TERPUebernahmeErgebnis &AErgebnis) {
    AErgebnis.Id = neueId;
    AErgebnis.Belegart = QStringLiteral("B");
    AErgebnis.Nummer = QStringLiteral("AB-4004");
    AErgebnis.Positionen = 2;
    AErgebnis.ZielOeffnen = true;
    return true;
  };
  w->RibbonZustand();
  {
    TBoxen boxen;
    Knopf(*w, QStringLiteral("FBtnUebernehmen"))->click();
    // When the new document can be opened, it is itself the confirmation and no message appears.
    EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  }
  // The list of the new document's type, under the translated type name, with the record open.
  const QString typName = ERPText(ERPBelegartName(QStringLiteral("B")));
  // Type and type name are part of the tag, so the new document gets a page of its own instead of
  // replacing the general document list it came from.
  EXPECT_EQ(w->Dokumente()->AktiverTag(), QStringLiteral("modul:") + BelegTag(QStringLiteral("B"), typName));
  TFrameERPModul *ziel = w->AktivesModul();
  ASSERT_NE(ziel, nullptr);
  EXPECT_NE(ziel, belege);
  EXPECT_TRUE(ziel->ImDetail());
  EXPECT_EQ(ziel->AktuelleId(), QStringLiteral("b010"));
  // A new document that cannot be opened is reported in the box instead.
  w->Dokumente()->Aktivieren(w->Dokumente()->Finden(QStringLiteral("modul:belege")));
  w->RibbonZustand();
  // The transfer works on the frame in front, so the source list has to be there again before the
  // second run.
  ASSERT_EQ(w->AktivesModul(), belege);
  neueId = QStringLiteral("gibt-es-nicht");
  {
    TBoxen boxen;
    w->UebernehmenClick(nullptr);
    // The document was created although it cannot be opened, so the message still gives its type,
    // number and count of positions.
    EXPECT_EQ(boxen.Texte(), QStringList({QStringLiteral("info|Belegübernahme|") +
                                          ERPTextFmt(QStringLiteral("%s %s wurde angelegt (%d Positionen)."),
                                                     {typName, QStringLiteral("AB-4004"), 2})}));
  }
}

// No service hook is filled: a contract from a template is made by the window itself and not by
// the transfer service.
TEST_F(LeisteE2e, VertragAusVorlageLegtEinenEntwurfMitDenVorgabenAn)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *vorlagen = Oeffnen(*w, QStringLiteral("sla_vorlagen"));
  Markieren(*vorlagen, QStringLiteral("v001"));
  w->RibbonZustand();
  {
    TBoxen boxen;
    Knopf(*w, QStringLiteral("FBtnUebernehmen"))->click();
    EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  }
  TFrameERPModul *vertrag = w->AktivesModul();
  ASSERT_NE(vertrag, nullptr);
  EXPECT_EQ(vertrag->ModulDef().Id, QStringLiteral("sla_vertraege"));
  ASSERT_TRUE(vertrag->ImDetail());
  // The contract already has an id when its detail opens. The query below finds the row under that
  // id, so the draft is stored on the server before the user edits anything.
  const QString id = vertrag->AktuelleId();
  ASSERT_FALSE(id.isEmpty());
  // The template's own contract number becomes the contract's template number; the template's
  // ALT-1 from the field of the same name is not taken over.
  EXPECT_EQ(vertrag->AktuellerWert(QStringLiteral("template_number")), QStringLiteral("TPL-7"));
  EXPECT_EQ(vertrag->AktuellerWert(QStringLiteral("description")), QStringLiteral("Wartung Gold"));
  // The new contract on the server: the template's values, not its billing date.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT template_number || '|' || description || '|' || hourly_rate || '|' || "
                                  "ifnull(next_billing_date, '') || '|' || billing_cycle FROM sla_vertraege WHERE id = ?"),
                   {id}),
            QStringLiteral("TPL-7|Wartung Gold|95||monatlich"));
}

// Looks at the list of default values alone, without creating a contract, and so also pins down
// their order and the fields that have to be left out.
TEST_F(LeisteE2e, VertragsvorgabenAusEinerEchtenVorlage)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *vorlagen = Oeffnen(*w, QStringLiteral("sla_vorlagen"));
  ASSERT_TRUE(vorlagen->OeffneDatensatz(QStringLiteral("v001")));
  QStringList felder, werte;
  // Fills two lists that belong together by position: werte[i] is the value for felder[i]. A field
  // left out must therefore be missing from both.
  ASSERT_TRUE(TfrmMain::VertragsVorgaben(*vorlagen, felder, werte));
  // Filled columns of the template; its own number, template number, billing date and empty
  // fields are left out; the contract's template number and state come last.
  EXPECT_EQ(felder, QStringList({QStringLiteral("description"), QStringLiteral("status_code"), QStringLiteral("billing_cycle"),
                                 QStringLiteral("hourly_rate"), QStringLiteral("template_number"), QStringLiteral("status")}));
  // The template's status_code "aktiv" is copied like any other column, while the contract's own
  // status is set to "entwurf". TPL-7 comes from the template's contract_number.
  EXPECT_EQ(werte, QStringList({QStringLiteral("Wartung Gold"), QStringLiteral("aktiv"), QStringLiteral("monatlich"),
                                QStringLiteral("95"), QStringLiteral("TPL-7"), QStringLiteral("entwurf")}));
}

} // namespace
