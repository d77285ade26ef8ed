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

void Pumpen(int AMs = 30)
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(AMs / 3 + 1);
  }
}

struct TBox {
  QString Art, Titel, Text;
};

// Records every box instead of showing it; questions answer yes.
class TBoxen {
public:
  TBoxen()
  {
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Liste.push_back({AArt, ATitel, AText});
    };
  }
  ~TBoxen() { ERPDialogProtokoll = nullptr; }
  QStringList Texte() const
  {
    QStringList t;
    for (const TBox &b : Liste)
      t << b.Art + QLatin1Char('|') + b.Titel + QLatin1Char('|') + b.Text;
    return t;
  }
  std::vector<TBox> Liste;
};

// Empties every service hook the toolbar asks for, also when a test fails half-way.
struct TDiensteLeeren {
  TDiensteLeeren() { Leeren(); }
  ~TDiensteLeeren() { Leeren(); }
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
    ERPUpdatePruefen = nullptr;
  }
};

class LeisteE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = new TKivServer();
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
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("zweiter"), QStringLiteral("pw-zweiter"), FMandant,
                                   {QStringLiteral("kunden:*")}, QStringLiteral("Zweite Person"));
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < 5; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), FMandant, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Kunde %1").arg(i), QStringLiteral("Ort %1").arg(i)});
      db.Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, document_type, document_number, name) VALUES "
                             "('b001', ?, 1, 'A', 'AN-1001', 'Angebot Nord'), ('b002', ?, 1, 'L', 'LS-2002', 'Lieferung Süd'), "
                             "('b003', ?, 1, 'X', 'XX-3003', 'Unbekannte Art')"),
              {FMandant, FMandant, FMandant});
      db.Exec(QStringLiteral("INSERT INTO sla_vorlagen (id, tenant_id, row_version, contract_number, description, customer_number, "
                             "template_number, status_code, next_billing_date, hourly_rate, remark, billing_cycle) VALUES "
                             "('v001', ?, 1, 'TPL-7', 'Wartung Gold', '', 'ALT-1', 'aktiv', '2026-01-01', '95', '', 'monatlich')"),
              {FMandant});
      db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, name, host, port) VALUES "
                             "('p001', ?, 1, 'Support', 'imap.example.invalid', '993')"),
              {FMandant});
    });
  }
  static void TearDownTestSuite()
  {
    Abmelden();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  static void Abmelden()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    QFile::remove(ERPEinstellungsDatei());
  }
  static void Anmelden(const QString &ALogin = kAdmin, const QString &APasswort = kAdminPw)
  {
    Abmelden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(ALogin, APasswort, fehler)) << fehler.toStdString();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    Anmelden();
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPSperrDialog = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }

  // A signed-in main window after its start-up step.
  static std::unique_ptr<TfrmMain> Fenster()
  {
    auto w = std::make_unique<TfrmMain>();
    w->resize(1280, 800);
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 20000));
    Pumpen();
    return w;
  }

  // A module frame in a document page of its own, as the opening puts it there.
  static TFrameERPModul *Oeffnen(TfrmMain &W, const QString &AModul)
  {
    TERPModulDef def;
    EXPECT_TRUE(ERPModulSuchen(AModul, def)) << AModul.toStdString();
    QWidget *seite = W.Dokumente()->Hinzufuegen(QStringLiteral("modul:") + AModul, def.Caption);
    auto *f = new TFrameERPModul(seite);
    SetAlign(f, TAlignLayout::Client);
    f->Init(def);
    f->OnViewChanged = [&W](QObject *) { W.RibbonZustand(); };
    f->show();
    Pumpen();
    W.RibbonZustand();
    return f;
  }
  template <class T> static T *SeiteMit(TfrmMain &W, const QString &ATag)
  {
    QWidget *seite = W.Dokumente()->Hinzufuegen(ATag, ATag);
    auto *f = new T(seite);
    SetAlign(f, TAlignLayout::Client);
    f->show();
    Pumpen();
    W.RibbonZustand();
    return f;
  }

  static QToolButton *Knopf(TfrmMain &W, const QString &AName)
  {
    QToolButton *b = W.LeistenKnopf(AName);
    EXPECT_NE(b, nullptr) << AName.toStdString();
    return b;
  }
  // The names of the visible buttons, and of those also enabled.
  static QStringList Sichtbar(TfrmMain &W)
  {
    QStringList s;
    for (const QString &n : kKnoepfe)
      if (!W.LeistenKnopf(n)->isHidden())
        s << n;
    return s;
  }
  static QStringList Aktiv(TfrmMain &W)
  {
    QStringList s;
    for (const QString &n : kKnoepfe)
      if (!W.LeistenKnopf(n)->isHidden() && W.LeistenKnopf(n)->isEnabled())
        s << n;
    return s;
  }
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
  static QString Glyphe(QToolButton *B)
  {
    auto *bild = dynamic_cast<TKivSvgImage *>(B->children().value(0));
    for (QObject *o : B->children())
      if (auto *s = dynamic_cast<TKivSvgImage *>(o); s && s->objectName() != QLatin1String("Pfeil"))
        bild = s;
    return bild ? bild->Glyph() : QString();
  }
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }

  static inline TKivServer *FServer = nullptr;
  static inline QString FMandant;
};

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
  EXPECT_EQ(akzent->geometry(), QRect(0, w->Ribbon()->geometry().bottom() + 1, wurzel->width(), 2));
  // The theme choice gives it the palette's frame colour.
  w->AkzentStreifenFaerben(ThemePalette().Rahmen);
  EXPECT_EQ(akzent->Fuellung(), ThemePalette().Rahmen);
  EXPECT_TRUE(akzent->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(suchBar->geometry(), QRect(0, akzent->geometry().bottom() + 1, wurzel->width(), 30));
  EXPECT_TRUE(w->UpdateBanner()->isHidden());
  EXPECT_EQ(w->UpdateBanner()->height(), 34);
  EXPECT_EQ(w->Toolbar()->geometry(), QRect(0, suchBar->geometry().bottom() + 1, wurzel->width(), 36));
  // The document area below, with its margins.
  QWidget *bereich = w->Dokumente()->Dock()->parentWidget();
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
  ERPSucheErzeugen = [](QWidget *) -> TFrameERPSuche * { return nullptr; };
  w->RibbonZustand();
  EXPECT_TRUE(suche->isEnabled());
  EXPECT_TRUE(suche->toolTip().isEmpty());
  // The ribbon's commands waiting for a service are looked at again with the toolbar's state.
  ERPCrmFensterZeigen = nullptr;
  w->RibbonDiensteAbgleichen();
  kivRibbon::TKivRibbonButton *crm = nullptr;
  for (QWidget *k : w->Ribbon()->findChildren<QWidget *>())
    if (auto *b = dynamic_cast<kivRibbon::TKivRibbonButton *>(k); b && b->Caption() == QLatin1String("CRM"))
      crm = b;
  ASSERT_NE(crm, nullptr);
  EXPECT_FALSE(crm->isEnabled());
  ERPCrmFensterZeigen = [] {};
  w->RibbonZustand();
  EXPECT_TRUE(crm->isEnabled());
  ERPCrmFensterZeigen = nullptr;

  // The update banner's two buttons: "Später" hides it.
  w->UpdateBanner()->show();
  Pumpen();
  auto banner = w->UpdateBanner()->findChildren<QToolButton *>();
  ASSERT_EQ(banner.size(), 2);
  EXPECT_EQ(banner[0]->text(), ERPText(QStringLiteral("Später")));
  EXPECT_EQ(banner[0]->geometry(), QRect(wurzel->width() - 8 - 90, 5, 90, 24));
  EXPECT_EQ(banner[1]->text(), ERPText(QStringLiteral("Jetzt aktualisieren")));
  EXPECT_EQ(banner[1]->geometry().right(), banner[0]->geometry().left() - 4 - 4 - 1);
  EXPECT_EQ(banner[1]->width(), 150);
  banner[0]->click();
  EXPECT_TRUE(w->UpdateBanner()->isHidden());
  // "Jetzt aktualisieren" runs the update check.
  int pruefungen = 0;
  ERPUpdatePruefen = [&] { ++pruefungen; };
  w->UpdateBanner()->show();
  banner[1]->click();
  EXPECT_EQ(pruefungen, 1);
  EXPECT_TRUE(w->UpdateBanner()->isHidden());

  // Each button: its size, its glyph from the glyph store, its translated hint.
  for (const QString &n : kKnoepfe) {
    SCOPED_TRACE(n.toStdString());
    QToolButton *b = Knopf(*w, n);
    const bool breit = n == QLatin1String("FBtnUebernehmen");
    EXPECT_EQ(b->width(), breit ? 56 : 40);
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
  EXPECT_EQ(loeschBild->geometry(), QRect(7, 2, 26, 26));
  auto *neuBild = Knopf(*w, QStringLiteral("FBtnNeu"))->findChild<TKivSvgImage *>();
  EXPECT_EQ(neuBild->geometry(), QRect(9, 4, 22, 22));
  EXPECT_TRUE(neuBild->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(Trenner(*w).size(), 7);

  // Nothing open: no button and no separator shows.
  EXPECT_EQ(Sichtbar(*w), QStringList());
  EXPECT_EQ(SichtbareTrenner(*w), 0);
  EXPECT_FALSE(w->DesignerErlaubt());
  // The two right-hand buttons: the designer at the right edge, tab-close to its left.
  QToolButton *designer = Knopf(*w, QStringLiteral("FBtnEinstellungen"));
  QToolButton *tab = Knopf(*w, QStringLiteral("FBtnTabClose"));
  designer->show();
  tab->show();
  Pumpen();
  EXPECT_EQ(designer->geometry(), QRect(w->Toolbar()->width() - 40, 4, 40, 28));
  EXPECT_EQ(tab->geometry().right(), designer->geometry().left() - 4 - 1);
}

TEST_F(LeisteE2e, VertragsvorgabenAusEinerEchtenVorlage)
{
  TDiensteLeeren dienste;
  auto w = Fenster();
  TFrameERPModul *vorlagen = Oeffnen(*w, QStringLiteral("sla_vorlagen"));
  ASSERT_TRUE(vorlagen->OeffneDatensatz(QStringLiteral("v001")));
  QStringList felder, werte;
  ASSERT_TRUE(TfrmMain::VertragsVorgaben(*vorlagen, felder, werte));
  // Filled columns of the template; its own number, template number, billing date and empty
  // fields are left out; the contract's template number and state come last.
  EXPECT_EQ(felder, QStringList({QStringLiteral("description"), QStringLiteral("status_code"), QStringLiteral("billing_cycle"),
                                 QStringLiteral("hourly_rate"), QStringLiteral("template_number"), QStringLiteral("status")}));
  EXPECT_EQ(werte, QStringList({QStringLiteral("Wartung Gold"), QStringLiteral("aktiv"), QStringLiteral("monatlich"),
                                QStringLiteral("95"), QStringLiteral("TPL-7"), QStringLiteral("entwurf")}));
}

} // namespace
