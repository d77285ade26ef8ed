// The main window's ribbon as built from the command catalogue, read back from the real ribbon
// controls; the commands whose service comes later (disabled, hinted, inert, and switched on once
// their hook is filled); the clipboard, address, arrangement, tab and information commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "common/kivKinder.h"
#include "kivAngemeldeteSuite.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPSatzsperre.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.Memo.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/gui/Forms.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MenuButton.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uERPTheme.h"
#include "shell/uERPVersion.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;
using TArt = TERPKatalogEintrag::TArt;

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

namespace {

// One recorded dialog box. The member order matches the arguments of ERPDialogProtokoll, so a hook
// can append {AArt, ATitel, AText} directly.
struct TBoxMainRibbon {
  QString Art, Titel, Text;
};

// Shuts down settings, then sign-in, then connection, and removes the settings file last, so
// nothing written up to that point carries over into the next test. The fixture runs it both
// before and after each test.
void ClientZuruecksetzenMainRibbon()
{
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
  QFile::remove(ERPEinstellungsDatei());
}

// Runs three rounds because handling one event may queue another, for example a deferred deletion.
// It waits for no condition; where one is known, the tests use QTRY_VERIFY or qWaitFor instead.
void PumpenMainRibbon()
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(5);
  }
}

using kivTest::KinderVom;

// Every command control of the ribbon by page, group and caption ("Seite/Gruppe/Caption").
QList<TKivRibbonPage *> Seiten(TKivRibbon *ARibbon)
{
  QList<TKivRibbonPage *> seiten;
  for (int i = 0; i < ARibbon->PageCount(); ++i)
    seiten << ARibbon->PageByIndex(i);
  return seiten;
}

// Compares displayed captions, which have already been through ERPText, so the German literals in
// the tests only match while the language leaves them unchanged. Menu buttons are found too
// because they derive from the plain button. The first match in group order wins, and no match
// gives null.
TKivRibbonButton *Knopf(TKivRibbon *ARibbon, const QString &ASeite, const QString &ACaption)
{
  for (TKivRibbonPage *s : Seiten(ARibbon))
    if (s->Caption() == ASeite)
      for (TKivRibbonGroup *g : KinderVom<TKivRibbonGroup>(s))
        for (TKivRibbonButton *b : KinderVom<TKivRibbonButton>(g))
          if (b->Caption() == ACaption)
            return b;
  return nullptr;
}

// Gives null for a null button and for a drop-down that is no popup menu, so it can be wrapped
// around Knopf() without a check in between.
TKivRibbonPopupMenu *MenueVon(TKivRibbonButton *AKnopf)
{
  return AKnopf ? dynamic_cast<TKivRibbonPopupMenu *>(AKnopf->DropDownControl()) : nullptr;
}

// Accepts a null menu, so in the chain Eintrag(MenueVon(Knopf(...))) a miss at any stage arrives
// as one null at the end.
TKivRibbonButton *Eintrag(TKivRibbonPopupMenu *AMenue, const QString &ACaption)
{
  if (AMenue)
    for (TKivRibbonButton *b : KinderVom<TKivRibbonButton>(AMenue))
      if (b->Caption() == ACaption)
        return b;
  return nullptr;
}

void BildSpeichern(const QImage &ABild, const QString &AName)
{
  // mkpath also succeeds when the folder already exists, so each picture can call it without
  // asking first.
  QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
  ABild.save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png"));
}

// The hooks are globals and outlive a window, so a fake left in one would act in the next test.
// These 13 hooks are the ones that the 14 rows of Nachbarn() fill, two rows sharing one. A new
// hook belongs in both places.
void AlleHooksLeeren()
{
  MandantenVerwaltungZeigen = nullptr;
  NeuenMandantAnlegen = nullptr;
  VorgabewerteZeigen = nullptr;
  ERPCrmFensterZeigen = nullptr;
  ERPWorkflowAufgabenZeigen = nullptr;
  ERPWorkflowDesignerOeffnen = nullptr;
  ERPKIDialogZeigen = nullptr;
  ERPBelegflussDialogZeigen = nullptr;
  SperrListeZeigen = nullptr;
  ERPMailArbeitsplatzErzeugen = nullptr;
  ERPMailEinstellungenZeigen = nullptr;
  BerichtDesignerOeffnen = nullptr;
  DesignerOeffnen = nullptr;
}

// Gives each test a reset client and empty service hooks, and collects the reported dialog boxes
// in FBoxen so that a test can count and read them.
class HauptfensterRibbon : public ::testing::Test {
protected:
  void SetUp() override
  {
    ClientZuruecksetzenMainRibbon();
    // This hook and the next answer with a fixed false, so the results do not vary with the
    // machine the tests run on.
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    // The lambda holds this, so TearDown has to clear the hook before the fixture object goes
    // away.
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      FBoxen.append({AArt, ATitel, AText});
    };
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    // The theme applies to the whole process and some tests switch it, so the light one is put
    // back for whichever test runs next.
    ThemeSetzen(ThemeHell, false);
    AlleHooksLeeren();
    ClientZuruecksetzenMainRibbon();
  }
  // Boxes in the order they were reported. Tests that check several steps clear the list before
  // the step they want to measure.
  QList<TBoxMainRibbon> FBoxen;
};

// --- the built ribbon against the catalogue --------------------------------------------------

TEST_F(HauptfensterRibbon, RibbonFolgtDemKatalogMitDenEchtenSteuerelementen)
{
  TfrmMain w;
  TKivRibbon *r = w.Ribbon();
  const auto &katalog = ERPRibbonKatalog();
  const QList<TKivRibbonPage *> seiten = Seiten(r);
  // Fatal, because the loop below uses the same index for the pages and for the catalogue.
  ASSERT_EQ(seiten.size(), 13);
  EXPECT_EQ(r->ActivePageIndex(), 0);
  EXPECT_EQ(r->ActivePage(), seiten.first());

  int gruppen = 0, knoepfe = 0, menues = 0, trenner = 0, eintraege = 0;
  QStringList kleineMenues;
  TKivRibbonPopupMenu *weitere = nullptr;
  // Only entries flagged as translated pass through ERPText; the others must appear on the control
  // exactly as the catalogue spells them.
  const auto text = [](const QString &C, bool U) { return U ? ERPText(C) : C; };
  for (int si = 0; si < seiten.size(); ++si) {
    const TERPKatalogSeite &ks = katalog[si];
    TKivRibbonPage *s = seiten[si];
    EXPECT_EQ(s->Caption(), ERPText(ks.Caption));
    EXPECT_EQ(s->parentWidget(), r);
    const QList<TKivRibbonGroup *> gs = KinderVom<TKivRibbonGroup>(s);
    ASSERT_EQ(gs.size(), ks.Gruppen.size()) << ks.Caption.toStdString();
    for (int gi = 0; gi < gs.size(); ++gi) {
      ++gruppen;
      const TERPKatalogGruppe &kg = ks.Gruppen[gi];
      const std::string ort = (ks.Caption + u'/' + kg.Caption).toStdString();
      EXPECT_EQ(gs[gi]->Caption(), text(kg.Caption, kg.Uebersetzt)) << ort;
      // The group's controls in order: buttons, menu buttons and separators.
      QList<QWidget *> steuer;
      // children() lists direct children in the order they were added, which lets the index ei
      // stand for the same entry on both sides. Menu buttons pass the button cast as well, so all
      // three kinds end up in one sequence, and other helper children are skipped.
      for (QObject *k : gs[gi]->children())
        if (dynamic_cast<TKivRibbonButton *>(k) || dynamic_cast<TKivRibbonSeparator *>(k))
          steuer << static_cast<QWidget *>(k);
      // A missing or additional control would shift every later comparison in the group, so the
      // test stops here instead of reporting follow-up errors.
      ASSERT_EQ(steuer.size(), kg.Eintraege.size()) << ort;
      for (int ei = 0; ei < steuer.size(); ++ei) {
        const TERPKatalogEintrag &ke = kg.Eintraege[ei];
        QWidget *c = steuer[ei];
        if (ke.Art == TArt::Trenner) {
          ++trenner;
          EXPECT_NE(dynamic_cast<TKivRibbonSeparator *>(c), nullptr) << ort << " #" << ei;
          // A separator has no caption, tag or handler to compare.
          continue;
        }
        auto *b = dynamic_cast<TKivRibbonButton *>(c);
        ASSERT_NE(b, nullptr) << ort << " #" << ei;
        auto *mb = dynamic_cast<TKivRibbonMenuButton *>(b);
        if (ke.Art == TArt::Knopf) {
          ++knoepfe;
          const TERPKatalogKnopf &k = ke.Knopf;
          const std::string wo = ort + "/" + k.Caption.toStdString();
          // A menu button would pass the plain button cast above, so it has to be ruled out
          // explicitly.
          EXPECT_EQ(mb, nullptr) << wo;
          EXPECT_EQ(b->Caption(), text(k.Caption, k.Uebersetzt)) << wo;
          EXPECT_EQ(b->Layout(), k.Gross ? TKivRibbonButtonLayout::blLarge : TKivRibbonButtonLayout::blSmall) << wo;
          EXPECT_EQ(b->height(), k.Gross ? 84 : 24) << wo;
          // The control carries the glyph after DuenneGlyphe, not the catalogue's own value. The
          // next check makes sure that the result of this mapping is a known glyph.
          EXPECT_EQ(b->Glyph(), DuenneGlyphe(k.Glyphe)) << wo;
          EXPECT_TRUE(GlyphExists(b->Glyph())) << wo;
          EXPECT_EQ(TfrmMain::TagVon(b), k.Tag) << wo;
          // The button keeps its handler's name as text in the property "Befehl". The name must
          // match the catalogue, KlickNachName must resolve it to a method, and OnClick must be
          // set; each of the three could fail without the others.
          EXPECT_EQ(b->property("Befehl").toString(), k.Handler) << wo;
          EXPECT_NE(TfrmMain::KlickNachName(k.Handler), nullptr) << wo;
          EXPECT_TRUE(bool(b->OnClick)) << wo;
        } else {
          ++menues;
          const TERPKatalogMenue &m = ke.Menue;
          const std::string wo = ort + "/" + m.Caption.toStdString();
          ASSERT_NE(mb, nullptr) << wo;
          EXPECT_EQ(mb->Caption(), text(m.Caption, m.Uebersetzt)) << wo;
          EXPECT_EQ(mb->Glyph(), DuenneGlyphe(m.Glyphe)) << wo;
          EXPECT_TRUE(mb->SplitButton()) << wo;
          EXPECT_EQ(mb->Layout(), m.Klein ? TKivRibbonButtonLayout::blSmall : TKivRibbonButtonLayout::blLarge) << wo;
          if (mb->Layout() == TKivRibbonButtonLayout::blSmall)
            kleineMenues << mb->Caption();
          TKivRibbonPopupMenu *menue = MenueVon(mb);
          ASSERT_NE(menue, nullptr) << wo;
          // Parented by the window (or by the display-scale hull's root that took its content).
          EXPECT_EQ(FormOfWidget(menue), &w) << wo;
          EXPECT_EQ(menue->Owner(), &w) << wo;
          // Compares the untranslated catalogue captions and includes the page, so that a menu
          // with the same caption on another page is not picked up.
          if (ks.Caption == u"Stammdaten" && m.Caption == u"Weitere...")
            weitere = menue;
          const QList<TKivRibbonButton *> es = KinderVom<TKivRibbonButton>(menue);
          ASSERT_EQ(es.size(), m.Eintraege.size()) << wo;
          for (int i = 0; i < es.size(); ++i) {
            ++eintraege;
            // Resolves the entry's text into caption, tag and handler; the menu entry must then
            // carry exactly these three.
            const TERPPopupEintrag pe = PopupEintragAufloesen(m.Eintraege[i]);
            const std::string ew = wo + "/" + m.Eintraege[i].toStdString();
            EXPECT_EQ(es[i]->Caption(), ERPText(pe.Caption)) << ew;
            EXPECT_EQ(TfrmMain::TagVon(es[i]), pe.Tag) << ew;
            EXPECT_EQ(es[i]->property("Befehl").toString(), pe.Handler) << ew;
            EXPECT_NE(TfrmMain::KlickNachName(pe.Handler), nullptr) << ew;
            EXPECT_TRUE(bool(es[i]->OnClick)) << ew;
          }
        }
      }
    }
  }
  // The loop compares ribbon and catalogue with each other, so an entry lost from the catalogue
  // would go unnoticed there. These fixed totals catch it: 157 buttons, 45 menus and 21 separators
  // make 223 controls in 58 groups. Whoever changes the catalogue has to adjust them.
  EXPECT_EQ(gruppen, 58);
  EXPECT_EQ(knoepfe, 157);
  EXPECT_EQ(menues, 45);
  EXPECT_EQ(trenner, 21);
  EXPECT_EQ(eintraege, 186);
  // The list was filled while walking the pages, so this checks the ribbon order of the small
  // menus as well as their captions.
  EXPECT_EQ(kleineMenues, (QStringList{ERPText(QStringLiteral("Kostenstellen/-träger")),
                                       ERPText(QStringLiteral("Textbausteine")), ERPText(QStringLiteral("Weitere...")),
                                       ERPText(QStringLiteral("Fertigungsvorschlag")),
                                       ERPText(QStringLiteral("Lagerdetail"))}));
  ASSERT_NE(weitere, nullptr);
  // The window's accessor must return the very menu found on the Stammdaten page, not another one
  // with equal content.
  EXPECT_EQ(w.WeitereMenu(), weitere);
  EXPECT_EQ(KinderVom<TKivRibbonButton>(weitere).size(), 24);
}

TEST_F(HauptfensterRibbon, JederHandlernameDesKatalogsIstAufgeloest)
{
  // A set, because many entries share one handler and each name needs resolving only once.
  QSet<QString> namen;
  for (const auto &s : ERPRibbonKatalog())
    for (const auto &g : s.Gruppen)
      for (const auto &e : g.Eintraege) {
        if (e.Art == TArt::Knopf)
          namen << e.Knopf.Handler;
        else if (e.Art == TArt::Menue)
          for (const QString &t : e.Menue.Eintraege)
            namen << PopupEintragAufloesen(t).Handler;
      }
  // All twelve "@" commands, whether a menu uses them or not.
  for (const char *t : {"a=@mandant", "a=@neu", "a=@mailoptionen", "a=@hell", "a=@dunkel", "a=@orvandt",
                        "a=@uebernahme", "a=@vorgaben", "a=@ki", "a=@datenschutz", "a=@andocken", "a=@anordnung"})
    namen << PopupEintragAufloesen(QString::fromLatin1(t)).Handler;
  // Keeps the loop below from passing on an empty or nearly empty set.
  EXPECT_GE(namen.size(), 25);
  for (const QString &n : namen)
    EXPECT_NE(TfrmMain::KlickNachName(n), nullptr) << n.toStdString();
  // An unknown name gives null and not some default handler, which is what makes the non-null
  // checks above meaningful.
  EXPECT_EQ(TfrmMain::KlickNachName(QStringLiteral("GibtEsNicht")), nullptr);
  // A name written entirely in lower case is not resolved either.
  EXPECT_EQ(TfrmMain::KlickNachName(QStringLiteral("modulknopfclick")), nullptr);
}

// --- commands whose service comes later ---------------------------------------------------------

struct TNachbar {
  // The captions are UTF-8 literals and are read with fromUtf8, since some contain umlauts.
  const char *Seite;
  const char *Knopf;    // the ribbon button, or the menu button holding the entry
  const char *Eintrag;  // the menu entry; null for a button
  // The fake keeps a reference to the counter it is given, so that counter must stay in place for
  // as long as the hook is filled.
  std::function<void(int &AAufrufe)> Fuellen;  // fills the hook with a counting fake
  // Captures nothing, so it can be called at any time, whatever has become of the counters.
  std::function<void()> Leeren;
};


// Built once, so row numbers are stable and a test can keep its counters in a parallel vector. The
// order matters: "Aufgaben" and "Meine Freigaben" fill the same hook, and the later row replaces
// the fake of the earlier one.
const std::vector<TNachbar> &Nachbarn()
{
  static const std::vector<TNachbar> liste{
      {"Mandant", "Wechseln und Verwalten", nullptr,
       [](int &n) { MandantenVerwaltungZeigen = [&n](auto, auto) { ++n; }; }, [] { MandantenVerwaltungZeigen = nullptr; }},
      {"Mandant", "Einstellungen", "Neuer Mandant...", [](int &n) { NeuenMandantAnlegen = [&n] { ++n; return QString(); }; },
       [] { NeuenMandantAnlegen = nullptr; }},
      {"Mandant", "Einstellungen", "Vorgabewerte", [](int &n) { VorgabewerteZeigen = [&n] { ++n; }; },
       [] { VorgabewerteZeigen = nullptr; }},
      {"Mandant", "CRM", nullptr, [](int &n) { ERPCrmFensterZeigen = [&n] { ++n; }; }, [] { ERPCrmFensterZeigen = nullptr; }},
      {"Mandant", "Aufgaben", nullptr, [](int &n) { ERPWorkflowAufgabenZeigen = [&n](auto) { ++n; }; },
       [] { ERPWorkflowAufgabenZeigen = nullptr; }},
      {"Mandant", "Meine Freigaben", nullptr, [](int &n) { ERPWorkflowAufgabenZeigen = [&n](auto) { ++n; }; },
       [] { ERPWorkflowAufgabenZeigen = nullptr; }},
      {"Mandant", "Workflow-Designer", nullptr, [](int &n) { ERPWorkflowDesignerOeffnen = [&n](const QString &) { ++n; }; },
       [] { ERPWorkflowDesignerOeffnen = nullptr; }},
      {"Mandant", "Übersicht", "KI-Anbindung ...", [](int &n) { ERPKIDialogZeigen = [&n] { ++n; }; },
       [] { ERPKIDialogZeigen = nullptr; }},
      {"Mandant", "Einstellungen", "Belegübernahmeoptionen", [](int &n) { ERPBelegflussDialogZeigen = [&n] { ++n; }; },
       [] { ERPBelegflussDialogZeigen = nullptr; }},
      {"Mandant", "Datensatzsperren", nullptr, [](int &n) { SperrListeZeigen = [&n] { ++n; }; },
       [] { SperrListeZeigen = nullptr; }},
      {"Ticket", "Posteingang", nullptr, [](int &n) { ERPMailArbeitsplatzErzeugen = [&n](QWidget *) { ++n; return nullptr; }; },
       [] { ERPMailArbeitsplatzErzeugen = nullptr; }},
      {"Ticket", "Postfächer", "Optionen...", [](int &n) { ERPMailEinstellungenZeigen = [&n] { ++n; }; },
       [] { ERPMailEinstellungenZeigen = nullptr; }},
      {"Reporting", "Berichtsdesigner", nullptr,
       [](int &n) { BerichtDesignerOeffnen = [&n](const QString &AId) { n += AId.isEmpty() ? 1 : 100; }; },
       [] { BerichtDesignerOeffnen = nullptr; }},
      {"Eigene Daten", "Masken- Designer", nullptr, [](int &n) { DesignerOeffnen = [&n](auto &&...) { ++n; }; },
       [] { DesignerOeffnen = nullptr; }},
  };
  return liste;
}

// Returns the control whose state the hook decides: the ribbon button itself, or the entry inside
// its menu. For an entry the surrounding menu button is only the way there.
TKivRibbonButton *NachbarKnopf(TfrmMain &AFenster, const TNachbar &AN)
{
  TKivRibbonButton *k = Knopf(AFenster.Ribbon(), QString::fromUtf8(AN.Seite), QString::fromUtf8(AN.Knopf));
  if (!AN.Eintrag || !k)
    return k;
  return Eintrag(MenueVon(k), QString::fromUtf8(AN.Eintrag));
}

TEST_F(HauptfensterRibbon, BefehleOhneIhrenDienstSindGesperrtBeschriftetUndTunNichts)
{
  // The hooks must be empty before the window is built, because this test reads the buttons
  // without calling RibbonZustand().
  AlleHooksLeeren();
  // Kept so that the end of the test can show that none of the refused commands changed the
  // sign-in state.
  const bool angemeldet = ERPAngemeldet;
  TfrmMain w;
  for (const TNachbar &n : Nachbarn()) {
    const std::string wo = std::string(n.Knopf) + (n.Eintrag ? std::string("/") + n.Eintrag : std::string());
    TKivRibbonButton *k = NachbarKnopf(w, n);
    ASSERT_NE(k, nullptr) << wo;
    // The hint names the command itself, so for a menu entry it uses the entry's caption and not
    // that of the menu button.
    const QString caption = QString::fromUtf8(n.Eintrag ? n.Eintrag : n.Knopf);
    EXPECT_FALSE(k->isEnabled()) << wo;
    EXPECT_EQ(k->Hint(), ERPInVorbereitungText(caption)) << wo;
    // Neither the command path nor a direct click does anything, not even a note.
    FBoxen.clear();
    k->ExecuteCommand(false);
    k->Click();
    EXPECT_TRUE(FBoxen.isEmpty()) << wo;
  }
  // The other commands stay enabled and unhinted.
  TKivRibbonButton *kunden = Knopf(w.Ribbon(), QStringLiteral("Stammdaten"), QStringLiteral("Kunden"));
  ASSERT_NE(kunden, nullptr);
  EXPECT_TRUE(kunden->isEnabled());
  TKivRibbonButton *info = Knopf(w.Ribbon(), QStringLiteral("Hilfe"), QStringLiteral("Systeminformation"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isEnabled());
  // An available command simply shows its caption as hint, which tells it apart from the "in
  // preparation" text of the locked ones.
  EXPECT_EQ(info->Hint(), info->Caption());
  // This entry sits in the same menu as the locked "Optionen...", so it shows that the lock
  // applies to a single entry and not to the whole menu.
  EXPECT_TRUE(Eintrag(MenueVon(Knopf(w.Ribbon(), QStringLiteral("Ticket"), QStringLiteral("Postfächer"))),
                      QStringLiteral("Postfächer"))
                  ->isEnabled());
  EXPECT_EQ(ERPAngemeldet, angemeldet);
}

TEST_F(HauptfensterRibbon, EinGefuellterHookSchaltetSeinenBefehlBeimNaechstenAbgleichEin)
{
  AlleHooksLeeren();
  // The test switches this global on and off below and has to hand it back as found.
  const bool angemeldet = ERPAngemeldet;
  TfrmMain w;
  // The hooks are filled after the window exists, as the later units do at start-up.
  std::vector<int> aufrufe(Nachbarn().size(), 0);
  // The vector already has its final size; growing it now would leave the fakes with dangling
  // references.
  for (size_t i = 0; i < Nachbarn().size(); ++i)
    Nachbarn()[i].Fuellen(aufrufe[i]);
  EXPECT_FALSE(NachbarKnopf(w, Nachbarn().front())->isEnabled());  // not before the state is computed
  // Filling a hook notifies nobody. This call reads the hooks again and sets both the enabled
  // state and the hint.
  w.RibbonZustand();
  // CRM and the mail options act only when signed in to a server.
  ERPAngemeldet = true;
  for (size_t i = 0; i < Nachbarn().size(); ++i) {
    const TNachbar &n = Nachbarn()[i];
    const std::string wo = std::string(n.Knopf) + (n.Eintrag ? std::string("/") + n.Eintrag : std::string());
    TKivRibbonButton *k = NachbarKnopf(w, n);
    ASSERT_NE(k, nullptr) << wo;
    EXPECT_TRUE(k->isEnabled()) << wo;
    EXPECT_EQ(k->Hint(), k->Caption()) << wo;
    // Each command reaches its hook once; the designer only from a record's detail view. "Aufgaben"
    // and "Meine Freigaben" share one hook, which counts for the one filled last.
    k->ExecuteCommand(false);
    // A QByteArray compares the characters; comparing the const char pointers with the literals
    // would compare addresses.
    const QByteArray knopf(n.Knopf);
    if (knopf != "Aufgaben" && knopf != "Meine Freigaben")
      EXPECT_EQ(aufrufe[i], knopf == "Masken- Designer" ? 0 : 1) << wo;
  }
  // Offline the CRM window and the mail options stay shut.
  ERPAngemeldet = false;
  // Finds a row's counter by its captions instead of a fixed number. Rows without a menu entry
  // match as well, since two byte arrays made from null compare equal.
  const auto nach = [&](const char *AKnopf, const char *AEintrag) -> size_t {
    for (size_t i = 0; i < Nachbarn().size(); ++i)
      if (QByteArray(Nachbarn()[i].Knopf) == AKnopf && QByteArray(Nachbarn()[i].Eintrag) == QByteArray(AEintrag))
        return i;
    return 0;
  };
  // With "Aufgaben" in row 4 and "Meine Freigaben" in row 5, the fake of row 5 replaced the other,
  // so both clicks count there: 0 + 2. The sum holds whichever row was filled last.
  EXPECT_EQ(aufrufe[nach("Aufgaben", nullptr)] + aufrufe[nach("Meine Freigaben", nullptr)], 2);
  const size_t crm = nach("CRM", nullptr), optionen = nach("Postfächer", "Optionen...");
  // Both hooks are still filled, so only the missing sign-in can hold these two commands back.
  // Their counters must stay at the 1 from the loop.
  NachbarKnopf(w, Nachbarn()[crm])->ExecuteCommand(false);
  NachbarKnopf(w, Nachbarn()[optionen])->ExecuteCommand(false);
  EXPECT_EQ(aufrufe[crm], 1);
  EXPECT_EQ(aufrufe[optionen], 1);
  // Drops whatever the commands above reported, so that the count below belongs to the designer
  // alone.
  FBoxen.clear();
  ERPAngemeldet = angemeldet;

  // The designer with its hook but without a record in the detail view says so.
  Knopf(w.Ribbon(), QStringLiteral("Eigene Daten"), QStringLiteral("Masken- Designer"))->ExecuteCommand(false);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Titel, ERPText(QStringLiteral("Hinweis")));
  EXPECT_EQ(FBoxen[0].Text, ERPText(QStringLiteral("Der Designer ist nur in der Detailansicht verfügbar. Bitte zuerst "
                                                   "einen Datensatz per Doppelklick öffnen.")));

  // Emptied again, the commands go back to their hint.
  for (const TNachbar &n : Nachbarn())
    n.Leeren();
  // The state has to be computed again before the emptied hooks can show on the buttons.
  w.RibbonZustand();
  for (const TNachbar &n : Nachbarn())
    EXPECT_FALSE(NachbarKnopf(w, n)->isEnabled()) << n.Knopf;
}

// The buttons are locked without their service, but a handler can be reached past them. It then
// has to explain itself with a note instead of doing nothing.
TEST_F(HauptfensterRibbon, OhneDienstPerTasteErreichtKommtDerHinweis)
{
  AlleHooksLeeren();
  TfrmMain w;
  struct TFall {
    // A pointer to a click method of the window, which allows the handler to be called without its
    // disabled button.
    TfrmMain::TKlick Klick;
    const char *Caption;
  };
  // Each caption must be the one shown in the ribbon, because the expected note is built from it.
  const TFall faelle[] = {
      {&TfrmMain::CrmClick, "CRM"},
      {&TfrmMain::BerichtsdesignerClick, "Berichtsdesigner"},
      {&TfrmMain::MaskenDesignerClick, "Masken- Designer"},
      {&TfrmMain::MailOptionenClick, "Optionen..."},
      {&TfrmMain::BelegflussClick, "Belegübernahmeoptionen"},
      {&TfrmMain::VorgabenClick, "Vorgabewerte"},
      {&TfrmMain::KiClick, "KI-Anbindung ..."},
      {&TfrmMain::SperrListeClick, "Datensatzsperren"},
  };
  for (const TFall &f : faelle) {
    // Cleared for each case so that exactly one box can be demanded. The handlers are called with
    // a null sender, so on this path they must not rely on one.
    FBoxen.clear();
    (w.*f.Klick)(nullptr);
    ASSERT_EQ(FBoxen.size(), 1) << f.Caption;
    EXPECT_EQ(FBoxen[0].Titel, ERPText(QStringLiteral("Hinweis"))) << f.Caption;
    EXPECT_EQ(FBoxen[0].Text, ERPInVorbereitungText(QString::fromUtf8(f.Caption))) << f.Caption;
  }
}

// --- clipboard, address, arrangement, tabs, information ----------------------------------------

TEST_F(HauptfensterRibbon, ZwischenablageWirktAufDasFokussierteEingabefeld)
{
  TfrmMain w;
  // The fields sit on a document page inside the main window, where the clipboard commands find
  // them through the focus.
  QWidget *seite = w.Dokumente()->Hinzufuegen(QStringLiteral("test:felder"), QStringLiteral("Felder"));
  auto *layout = new QVBoxLayout(seite);
  auto *edit = new QLineEdit(seite);
  auto *memo = new TKivERPMemo(seite);
  auto *knopf = new QPushButton(QStringLiteral("x"), seite);
  layout->addWidget(edit);
  layout->addWidget(memo);
  layout->addWidget(knopf);
  w.show();
  QApplication::setActiveWindow(&w);
  // Without an active window there is no focus widget, and every clipboard command below would
  // have nothing to act on.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // Executes the command directly, so no mouse press is involved that could move the focus away
  // from the field. A failed ASSERT in here leaves only the lambda, not the test.
  const auto klick = [&](const char *ACaption) {
    TKivRibbonButton *b = Knopf(w.Ribbon(), QStringLiteral("Mandant"), QString::fromUtf8(ACaption));
    ASSERT_NE(b, nullptr) << ACaption;
    b->ExecuteCommand(false);
  };
  QClipboard *cb = QApplication::clipboard();

  edit->setText(QStringLiteral("Müller & Söhne"));
  edit->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), edit);
  klick("Alles markieren");
  EXPECT_EQ(edit->selectedText(), QStringLiteral("Müller & Söhne"));
  // Puts a different text in the clipboard first, so that the check after "Kopieren" can only
  // succeed through the command.
  cb->setText(QStringLiteral("vorher"));
  klick("Kopieren");
  EXPECT_EQ(cb->text(), QStringLiteral("Müller & Söhne"));
  // Works on the selection that "Alles markieren" made; copying has left it in place.
  klick("Ausschneiden");
  EXPECT_TRUE(edit->text().isEmpty());
  cb->setText(QStringLiteral("eingefügt"));
  klick("Einfügen");
  EXPECT_EQ(edit->text(), QStringLiteral("eingefügt"));

  // The memo is another widget class than the line edit, so it needs its own pass. Two lines show
  // that the line break reaches the clipboard as a plain newline.
  memo->setPlainText(QStringLiteral("Zeile 1\nZeile 2"));
  memo->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), memo);
  klick("Alles markieren");
  klick("Ausschneiden");
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_EQ(cb->text(), QStringLiteral("Zeile 1\nZeile 2"));

  // Any other focused control: nothing changes.
  knopf->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), knopf);
  // One marker covers both commands: pasting would put "bleibt" into a field, and copying would
  // replace it in the clipboard.
  cb->setText(QStringLiteral("bleibt"));
  klick("Einfügen");
  klick("Kopieren");
  EXPECT_EQ(cb->text(), QStringLiteral("bleibt"));
  EXPECT_EQ(edit->text(), QStringLiteral("eingefügt"));
  EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST_F(HauptfensterRibbon, AdresseKopierenOhneDatensatzGibtDenHinweis)
{
  TfrmMain w;
  // The marker proves that the refused command does not empty or overwrite the clipboard.
  QApplication::clipboard()->setText(QStringLiteral("unberührt"));
  Knopf(w.Ribbon(), QStringLiteral("Mandant"), QStringLiteral("Adresse kopieren"))->ExecuteCommand(false);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Titel, ERPText(QStringLiteral("Hinweis")));
  EXPECT_EQ(FBoxen[0].Text,
            ERPText(QStringLiteral("Bitte zuerst einen Datensatz (Kunde, Lieferant, Interessent ...) wählen.")));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("unberührt"));
}

TEST_F(HauptfensterRibbon, AndockenUndAnordnungZuruecksetzenAusDemMenue)
{
  TfrmMain w;
  w.show();
  TERPDokumentBereich *d = w.Dokumente();
  for (const char *tag : {"test:a", "test:b", "test:c"})
    d->Hinzufuegen(QString::fromLatin1(tag), QString::fromLatin1(tag));
  kivDockManager::TkivDockManager *dock = d->Dock();
  // Builds an arrangement with both kinds of change: panel 1 floats and panel 2 is split off to
  // the right of panel 0. That makes three groups, one for each panel.
  dock->FloatPanel(d->Id(1));
  dock->Dock(d->Id(2), kivDockManager::TkivDockPosition::dkRight, d->Id(0));
  // Fixes the starting point; without a floating panel and three groups the two commands would
  // have nothing to undo.
  ASSERT_TRUE(dock->IsPanelFloating(d->Id(1)));
  ASSERT_EQ(dock->GroupCount(), 3);
  TKivRibbonPopupMenu *menue = MenueVon(Knopf(w.Ribbon(), QStringLiteral("Mandant"), QStringLiteral("Fenster anordnen")));
  ASSERT_NE(menue, nullptr);

  TKivRibbonButton *andocken = Eintrag(menue, QStringLiteral("Alle Fenster andocken"));
  ASSERT_NE(andocken, nullptr);
  andocken->ExecuteCommand(false);
  EXPECT_EQ(dock->FloatingWindowCount(), 0);
  EXPECT_FALSE(dock->IsPanelFloating(d->Id(1)));
  EXPECT_EQ(dock->GroupCount(), 2);  // docking leaves the split alone

  // Resetting goes further than docking and also removes the split, so the groups go from 3 to 2
  // by docking and to 1 here, while all three documents stay open.
  Eintrag(menue, QStringLiteral("Anordnung zurücksetzen"))->ExecuteCommand(false);
  EXPECT_EQ(dock->GroupCount(), 1);
  EXPECT_EQ(d->Anzahl(), 3);

  // A tag in another case still resets; any other tag docks.
  dock->Dock(d->Id(2), kivDockManager::TkivDockPosition::dkRight, d->Id(0));
  // The handler reads the property "TagString" from its sender, so any QObject carrying it can
  // stand in for the menu entry.
  QObject fremd;
  fremd.setProperty("TagString", QStringLiteral("ZurueckSetzen"));
  w.AnordnungClick(&fremd);
  EXPECT_EQ(dock->GroupCount(), 1);
}

TEST_F(HauptfensterRibbon, TabSchliessenUndAlleSchliessen)
{
  TfrmMain w;
  w.show();
  TERPDokumentBereich *d = w.Dokumente();
  // The dashboard that the start-up opens goes first.
  QTRY_VERIFY(w.StartBeendet());
  // The start-up has to be finished first, because a document it opened later would upset the
  // counts below.
  d->AlleSchliessen();
  // Lets the work that closing leaves to the event loop finish before the next step. The same
  // pause follows the later steps.
  PumpenMainRibbon();
  // Without any document both commands do nothing.
  Knopf(w.Ribbon(), QStringLiteral("Fenster"), QStringLiteral("Tab schließen"))->ExecuteCommand(false);
  for (const char *tag : {"test:a", "test:b", "test:c"})
    d->Hinzufuegen(QString::fromLatin1(tag), QString::fromLatin1(tag));
  // Activates the middle tab, so that closing the active one cannot be confused with closing the
  // first or the last.
  d->Aktivieren(1);
  PumpenMainRibbon();
  ASSERT_EQ(d->AktiverTag(), QStringLiteral("test:b"));
  Knopf(w.Ribbon(), QStringLiteral("Fenster"), QStringLiteral("Tab schließen"))->ExecuteCommand(false);
  PumpenMainRibbon();
  ASSERT_EQ(d->Anzahl(), 2);
  // Finden gives -1 for a tag without an open document, so it was "test:b" that went and not a
  // neighbour.
  EXPECT_EQ(d->Finden(QStringLiteral("test:b")), -1);
  Knopf(w.Ribbon(), QStringLiteral("Fenster"), QStringLiteral("Alle schließen"))->ExecuteCommand(false);
  PumpenMainRibbon();
  EXPECT_EQ(d->Anzahl(), 0);
}

TEST_F(HauptfensterRibbon, SystemInformationNenntVersionUndServer)
{
  TfrmMain w;
  Knopf(w.Ribbon(), QStringLiteral("Hilfe"), QStringLiteral("Systeminformation"))->ExecuteCommand(false);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Art, QStringLiteral("info"));
  EXPECT_EQ(FBoxen[0].Titel, ERPText(QStringLiteral("Systeminformation")));
  const QStringList zeilen = FBoxen[0].Text.split(u'\n');
  // Fatal, because the server line is read by its fixed index 2 below.
  ASSERT_GE(zeilen.size(), 3);
  EXPECT_TRUE(zeilen.contains(ERPTextFmt(QStringLiteral("Version %s"), {ProgrammVersion()})));
  // Formatting with an empty string leaves only the translated label, so the check holds whichever
  // server the line names.
  EXPECT_TRUE(zeilen[2].startsWith(ERPTextFmt(QStringLiteral("Server: %s"), {QString()})));
}

TEST_F(HauptfensterRibbon, ThemeBefehleWaehlenUndSpeichern)
{
  TfrmMain w;
  QObject sender;
  w.ThemeDunkelClick(&sender);
  EXPECT_EQ(AktivesTheme(), ThemeDunkel);
  EXPECT_EQ(GespeichertesTheme(), ThemeDunkel);
  // This command selects the light theme as well. The dark one was set just before, so the change
  // is visible; the light command below is prepared in the same way.
  w.ThemeOrvandtClick(&sender);
  EXPECT_EQ(AktivesTheme(), ThemeHell);
  EXPECT_EQ(GespeichertesTheme(), ThemeHell);
  w.ThemeDunkelClick(&sender);
  w.ThemeHellClick(&sender);
  EXPECT_EQ(AktivesTheme(), ThemeHell);
  EXPECT_EQ(GespeichertesTheme(), ThemeHell);
}

TEST_F(HauptfensterRibbon, BilderDerSeitenUndDesKundenMenues)
{
  TfrmMain w;
  // A wide and fixed size, so that the pictures do not depend on the screen's default window size.
  w.resize(1920, 800);
  w.show();
  PumpenMainRibbon();
  TKivRibbon *r = w.Ribbon();
  const QList<TKivRibbonPage *> seiten = Seiten(r);
  for (const char *name : {"Mandant", "Stammdaten", "Belege"}) {
    int index = -1;
    // Looks the page up by caption, because SetActivePageIndex wants a number.
    for (int i = 0; i < seiten.size(); ++i)
      if (seiten[i]->Caption() == QString::fromUtf8(name))
        index = i;
    ASSERT_GE(index, 0) << name;
    r->SetActivePageIndex(index);
    PumpenMainRibbon();
    EXPECT_TRUE(seiten[index]->isVisible()) << name;
    const QImage bild = r->grab().toImage();
    // Drawn: the page area holds more than one colour.
    QSet<QRgb> farben;
    // Samples every seventh pixel of one row, 40 pixels above the lower edge. A picture 1920
    // pixels wide gives 275 samples, from x = 0 to 1918. A blank page would show one colour, so
    // more than three mean that controls were painted.
    for (int x = 0; x < bild.width(); x += 7)
      farben << bild.pixel(x, bild.height() - 40);
    EXPECT_GT(farben.size(), 3) << name;
    BildSpeichern(bild, QStringLiteral("ribbon-%1").arg(QString::fromUtf8(name).toLower()));
  }
  TKivRibbonButton *kunden = Knopf(r, QStringLiteral("Stammdaten"), QStringLiteral("Kunden"));
  ASSERT_NE(kunden, nullptr);
  // The loop ended on "Belege", so the page with "Kunden" must come to the front again. The
  // visibility check below fails if index 2 is no longer that page.
  r->SetActivePageIndex(2);
  PumpenMainRibbon();
  ASSERT_TRUE(kunden->isVisible());
  kunden->OpenDropDown();
  PumpenMainRibbon();
  TKivRibbonPopupMenu *menue = MenueVon(kunden);
  ASSERT_TRUE(menue->isVisible());
  EXPECT_EQ(KinderVom<TKivRibbonButton>(menue).size(), 3);
  BildSpeichern(w.grab().toImage(), QStringLiteral("ribbon-menue-kunden"));
  menue->CloseMenu(true);
}

} // namespace

// --- the address block of a real customer record on kivERPServer --------------------------------

namespace {

// Runs against a real server that the whole suite shares: the customer records are inserted once
// and then read by both tests.
class HauptfensterRibbonE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    // Without a running server there is no database to fill, so the preparation ends here.
    if (!FServer->Laeuft())
      return;
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // Customer rows carry a tenant id, so the new ones are attached to a tenant that already
    // exists.
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    // Builds an INSERT whose columns and placeholders grow together. For "adr-name" it reads (id,
    // tenant_id, row_version, customer_number, name) VALUES (?, ?, 1, ?, ?), bound to adr-name,
    // the tenant, A1 and Nur Name. AFelder and AWerte must have the same length and order. Column
    // names go into the SQL text as they are, so they have to be literals.
    const auto kunde = [&](const QString &AId, const QString &ANr, const QStringList &AFelder, const QVariantList &AWerte) {
      QString spalten = QStringLiteral("id, tenant_id, row_version, customer_number");
      QString platz = QStringLiteral("?, ?, 1, ?");
      for (const QString &f : AFelder) {
        spalten += QStringLiteral(", ") + f;
        platz += QStringLiteral(", ?");
      }
      db.Exec(QStringLiteral("INSERT INTO kunden (%1) VALUES (%2)").arg(spalten, platz),
              QVariantList{AId, mandant, ANr} + AWerte);
    };
    // The smallest address: a single filled field gives a single line.
    kunde(QStringLiteral("adr-name"), QStringLiteral("A1"), {QStringLiteral("name")}, {QStringLiteral("Nur Name")});
    // Fills each address field used here, and the blanks around the company name check that the
    // block trims them.
    kunde(QStringLiteral("adr-voll"), QStringLiteral("A2"),
          {QStringLiteral("company"), QStringLiteral("first_name"), QStringLiteral("name"), QStringLiteral("addition1"),
           QStringLiteral("street"), QStringLiteral("zip"), QStringLiteral("city"), QStringLiteral("country")},
          {QStringLiteral(" Müller & Söhne GmbH "), QStringLiteral("Anna"), QStringLiteral("Schmidt"),
           QStringLiteral("Einkauf"), QStringLiteral("Hauptstraße 1"), QStringLiteral("12345"), QStringLiteral("Berlin"),
           QStringLiteral("Deutschland")});
    // Blank parts drop out of their line, and a line of blanks is no line.
    kunde(QStringLiteral("adr-luecken"), QStringLiteral("A3"),
          {QStringLiteral("first_name"), QStringLiteral("name"), QStringLiteral("addition1"), QStringLiteral("city")},
          {QStringLiteral("   "), QStringLiteral("Meier"), QStringLiteral("  "), QStringLiteral("Köln")});
    // Has a phone number but no address field, so its block must be empty.
    kunde(QStringLiteral("adr-leer"), QStringLiteral("A4"), {QStringLiteral("phone")}, {QStringLiteral("0221 1")});
  }
  // Releases the record locks after each test, because both tests open some of the same customers.
  void TearDown() override { ERPAlleEntsperren(); }
};

TEST_F(HauptfensterRibbonE2e, AdressblockAusDemAktuellenDatensatz)
{
  struct TFall {
    const char *Id, *Block;
  };
  // Each line ends with CR LF, the last one included, and a record without address gives an empty
  // string. First and last name share a line, as do zip and city. In "adr-luecken" the blank first
  // name and addition drop out and there is no zip, which leaves "Meier" and "Köln".
  const TFall faelle[] = {
      {"adr-name", "Nur Name\r\n"},
      {"adr-voll", "Müller & Söhne GmbH\r\nAnna Schmidt\r\nEinkauf\r\nHauptstraße 1\r\n12345 Berlin\r\nDeutschland\r\n"},
      {"adr-luecken", "Meier\r\nKöln\r\n"},
      {"adr-leer", ""},
  };
  TFrameERPModul f;
  TERPModulDef def;
  // Fills def, which Init needs to set up the frame for the customer module.
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), def));
  f.resize(1000, 640);
  f.Init(def);
  // One frame serves all cases, so a value left over from the previous record would show, for
  // example "Berlin" in the block of "adr-luecken".
  for (const TFall &fall : faelle) {
    ASSERT_TRUE(f.OeffneDatensatz(QString::fromLatin1(fall.Id))) << fall.Id;
    // The address is read from the open record, so the frame has to be in its detail view first.
    ASSERT_TRUE(f.ImDetail()) << fall.Id;
    EXPECT_EQ(TfrmMain::AdressBlock(&f), QString::fromUtf8(fall.Block)) << fall.Id;
  }
}

// The ribbon's record commands on a module frame the window opened: the address block to the
// clipboard, the note for a record without address fields, the mask designer from the detail view
// and "Neues Ticket" starting a ticket draft.
TEST_F(HauptfensterRibbonE2e, AdresseDesignerUndNeuesTicketAufDemGeoeffnetenModul)
{
  // This fixture has no list of its own, so the hook writes into a local one.
  QList<TBoxMainRibbon> boxen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) {
    boxen.append({AArt, ATitel, AText});
  };
  int designer = 0;
  DesignerOeffnen = [&designer](auto &&...) { ++designer; };
  // Clears the hooks on every way out, including an early return by ASSERT. Declared after boxen
  // and designer, it is destroyed before them, so the hooks never refer to dead locals. Declared
  // before the window, it outlives it, so the hooks still work while the window closes.
  struct TZurueck {
    ~TZurueck()
    {
      ERPDialogProtokoll = nullptr;
      DesignerOeffnen = nullptr;
    }
  } zurueck;
  TfrmMain w;
  w.resize(1200, 800);
  w.show();
  // Waits up to ten seconds for the start-up, so that a document it opens cannot take the place of
  // the module opened below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.StartBeendet(); }, 10000));
  const auto klick = [&](const char *ASeite, const char *ACaption) {
    TKivRibbonButton *b = Knopf(w.Ribbon(), QString::fromUtf8(ASeite), QString::fromUtf8(ACaption));
    ASSERT_NE(b, nullptr) << ACaption;
    b->ExecuteCommand(false);
  };

  w.ModulOeffnen(QStringLiteral("kunden"));
  TFrameERPModul *f = w.AktivesModul();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("adr-voll")));
  QApplication::clipboard()->setText(QStringLiteral("vorher"));
  klick("Mandant", "Adresse kopieren");
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("Müller & Söhne GmbH\r\nAnna Schmidt\r\nEinkauf\r\nHauptstraße 1\r\n12345 Berlin\r\nDeutschland\r\n"));
  // Success is silent: only the refusals open a box.
  EXPECT_TRUE(boxen.isEmpty());

  // In the detail view the designer opens through its hook.
  w.RibbonZustand();
  // The counterpart to the offline test: with a record in the detail view the same command reaches
  // the hook instead of showing the note.
  klick("Eigene Daten", "Masken- Designer");
  EXPECT_EQ(designer, 1);
  EXPECT_TRUE(boxen.isEmpty());

  // The same frame now moves on to a record without address fields, so the command must look at
  // the current record again.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("adr-leer")));
  klick("Mandant", "Adresse kopieren");
  ASSERT_EQ(boxen.size(), 1);
  EXPECT_EQ(boxen[0].Text, ERPText(QStringLiteral("Der aktuelle Datensatz hat keine Anschriftsfelder.")));
  // The refusal leaves the clipboard alone, so it still starts with the company name of the
  // previous record.
  EXPECT_EQ(QApplication::clipboard()->text().left(5), QStringLiteral("Mülle"));

  // "Neues Ticket": the ticket list opens with a new record in its mask.
  klick("Ticket", "Neues Ticket");
  // Asks for the active module again, because the command has brought a different frame to the
  // front than f.
  TFrameERPModul *t = w.AktivesModul();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ModulDef().Id, QStringLiteral("ticket"));
  EXPECT_TRUE(t->ImDetail());
  // A new ticket is not a stored record yet: it has either no id at all or the id of a draft.
  EXPECT_TRUE(t->AktuelleId().isEmpty() || !t->EntwurfId().isEmpty());
  // Module documents are tagged "modul:" plus the module id, so this also shows that the ticket
  // module is the active tab.
  EXPECT_EQ(w.Dokumente()->AktiverTag(), QStringLiteral("modul:ticket"));
}

} // namespace
