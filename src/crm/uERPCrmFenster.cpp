/*
 * Builds the CRM main window and the module routines that show, theme and close it. One window at
 * most is registered in GCrmFenster, and the routines at the end reach it only through that
 * pointer. Work happens on tagged pages in FReiter: the opening methods look for the tag first and
 * activate a page that exists, otherwise they create, theme and load it. The same tags are stored
 * on closing and turned back into pages when a new window is made. Toolbar buttons and keys act on
 * the module frame of the active page, and ToolbarAktualisieren must run after whatever changes
 * that frame.
 */
#include "crm/uERPCrmFenster.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QResizeEvent>
#include <QToolButton>

#include <exception>
#include <type_traits>
#include <utility>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Toolbar.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmKalender.h"
#include "crm/uERPCrmMeineWoche.h"
#include "crm/uERPCrmPartnerakte.h"
#include "crm/uERPCrmPipeline.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MenuButton.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "ribbon/kivRibbon.WindowSupport.h"
#include "shell/uERPAktionen.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPTheme.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;

namespace {

// Does not own the window. A QPointer becomes null by itself when the window is destroyed, and
// closeEvent clears it earlier, while the deletion is still pending.
QPointer<TfrmCRM> GCrmFenster;

// These three keys file the window's place, its zoom and its open pages in the settings.
const QString kCrmFensterKey = QStringLiteral("crm.fenster");
const QString kCrmSkalaKey = QStringLiteral("crm.skala");
const QString kCrmDokumenteKey = QStringLiteral("crm.dokumente");
// Page tags and tag prefixes are stored with the open pages. If one of these texts changes,
// ERPCrmSeitenTagLesen no longer recognises pages saved under the old one.
const QString kCrmMeineWoche = QStringLiteral("meinewoche");
const QString kCrmKalender = QStringLiteral("kalender");
const QString kCrmPipeline = QStringLiteral("pipeline");
const QString kCrmModulPraefix = QStringLiteral("modul:");
const QString kCrmPartnerPraefix = QStringLiteral("partner:");

// The German source of a ribbon button's caption and its ribbon page (-1 in the partner menu).
constexpr const char *kCrmQuelle = "kivCrmQuelle";
constexpr const char *kCrmSeite = "kivCrmSeite";
// Holds the module id that ModulKnopfClick hands to OpenModul, optionally with filter and caption.
constexpr const char *kCrmTag = "TagString";

// Tags and view codes are compared without regard to case.
bool CrmGleich(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// Depth-first search for the first control of class T under AWurzel. Partner files and pipeline
// views are entered only when one of them is wanted, so a module frame inside them is not taken
// for the page's own.
template <typename T>
T *CrmTiefeSuchen(QObject *AWurzel)
{
  // A null root gives null, so callers can pass the result of AktiveSeite() without testing it.
  if (!AWurzel)
    return nullptr;
  // AWurzel itself is not tested. A child is tested before its own children, and its whole subtree
  // is searched before the next sibling.
  for (QObject *kind : AWurzel->children()) {
    if (auto *treffer = dynamic_cast<T *>(kind))
      return treffer;
    // Searching a partner page for TFrameERPModul therefore finds nothing, which is why
    // AktiverModulFrame asks the partner file or the pipeline itself. The constexpr test lifts the
    // barrier when that class is the one wanted.
    if constexpr (!std::is_same_v<T, TERPCrmPartnerakte>)
      if (dynamic_cast<TERPCrmPartnerakte *>(kind))
        continue;
    if constexpr (!std::is_same_v<T, TERPCrmPipeline>)
      if (dynamic_cast<TERPCrmPipeline *>(kind))
        continue;
    if (T *tiefer = CrmTiefeSuchen<T>(kind))
      return tiefer;
  }
  return nullptr;
}

// Every control of class T under AWurzel, partner-file sections and pipeline lists included. The
// ERP controls carry no meta object of their own, so they are told apart by their C++ type.
template <typename T>
void CrmAlleSammeln(QObject *AWurzel, QList<T *> &AListe)
{
  if (!AWurzel)
    return;
  // Hits are appended and the list is not cleared, so one list can gather from several roots. A
  // hit is entered as well and stands before the matches inside it.
  for (QObject *kind : AWurzel->children()) {
    if (auto *treffer = dynamic_cast<T *>(kind))
      AListe << treffer;
    CrmAlleSammeln<T>(kind, AListe);
  }
}

// The content of a new page fills it; the page is on screen already, so it is shown by hand.
void CrmSeiteFuellen(QWidget *AInhalt)
{
  SetAlign(AInhalt, TAlignLayout::Client);
  AInhalt->show();
}

void CrmThemeAuf(QWidget *AControl)
{
  if (AControl)
    ::ThemeAnwenden(AControl);
}

// Shows the wait cursor for the lifetime of a local object, so it is taken back on an early return
// or an exception too. Copying is forbidden because a copy's destructor would switch the cursor
// off a second time.
class TCrmSanduhr {
public:
  TCrmSanduhr() { ERPWarteCursor(true); }
  ~TCrmSanduhr() { ERPWarteCursor(false); }
  TCrmSanduhr(const TCrmSanduhr &) = delete;
  TCrmSanduhr &operator=(const TCrmSanduhr &) = delete;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Page tags.

bool ERPCrmModulTagLesen(const QString &AId, TERPCrmModulTag &ATag)
{
  // The text has the form "module|field=value|caption", where the last two parts may be missing.
  // "crm_aktivitaeten|owner_login=@me|Meine Aktivitäten" gives Modul "crm_aktivitaeten", Feld
  // "owner_login", Wert "@me" and Caption "Meine Aktivitäten". ATag is reset first and keeps what
  // was read even when the result is false, so callers must look at the result.
  ATag = TERPCrmModulTag();
  const QStringList teile = AId.split(QLatin1Char('|'));
  ATag.Modul = teile.value(0).trimmed();
  const QString filter = teile.value(1);
  const qsizetype gleich = filter.indexOf(QLatin1Char('='));
  if (gleich >= 0) {
    ATag.Feld = filter.left(gleich).trimmed();
    // The value is everything after the first equals sign and is not trimmed: "a=b=c" gives field
    // "a" and value "b=c".
    ATag.Wert = filter.mid(gleich + 1);
  }
  ATag.Caption = teile.value(2);
  TERPModulDef def;
  if (ATag.Modul.isEmpty() || !ERPModulSuchen(ATag.Modul, def))
    return false;
  // A stored tag names its filter field itself: only a column of the module may be filtered on.
  if (gleich >= 0) {
    // The key must match exactly, including case. An empty field name, as in "=x", is refused as
    // well.
    bool spalte = false;
    for (const TERPColumnDef &c : def.Columns)
      spalte = spalte || (!ATag.Feld.isEmpty() && c.Key == ATag.Feld);
    if (!spalte)
      return false;
  }
  return true;
}

// Turns a stored page tag into the kind of page and its parameters. A text that is not recognised,
// or whose module or partner part does not pass the checks, returns t as it was constructed, so
// SeitenWiederherstellen has nothing to open for it.
TERPCrmSeitenTag ERPCrmSeitenTagLesen(const QString &ATag)
{
  TERPCrmSeitenTag t;
  if (CrmGleich(ATag, kCrmMeineWoche)) {
    t.Art = TERPCrmSeitenTag::TArt::MeineWoche;
  } else if (CrmGleich(ATag, kCrmKalender)) {
    t.Art = TERPCrmSeitenTag::TArt::Kalender;
  } else if (CrmGleich(ATag, kCrmPipeline)) {
    t.Art = TERPCrmSeitenTag::TArt::Pipeline;
  } else if (ATag.startsWith(kCrmModulPraefix, Qt::CaseInsensitive)) {
    TERPCrmModulTag m;
    // The module and its filter column are checked against the current catalogue, so a stored page
    // whose module no longer exists is dropped. ModulId keeps the raw text because OpenModul
    // parses it again and builds the page tag from it.
    if (ERPCrmModulTagLesen(ATag.mid(kCrmModulPraefix.size()), m)) {
      t.Art = TERPCrmSeitenTag::TArt::Modul;
      t.ModulId = ATag.mid(kCrmModulPraefix.size());
    }
  } else if (ATag.startsWith(kCrmPartnerPraefix, Qt::CaseInsensitive)) {
    // "partner:k: 10023 " gives Typ "K" and Nummer "10023", the same normal form OpenPartnerakte
    // uses for its tags.
    const QStringList teile = ATag.split(QLatin1Char(':'));
    const QString typ = teile.value(1).trimmed().toUpper();
    const QString nummer = teile.value(2).trimmed();
    // Only the three partner type letters are accepted, and a number must be present.
    if (teile.size() >= 3 && (typ == u"K" || typ == u"I" || typ == u"L") && !nummer.isEmpty()) {
      t.Art = TERPCrmSeitenTag::TArt::Partner;
      t.Typ = typ;
      t.Nummer = nummer;
    }
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Construction.

TfrmCRM::TfrmCRM(QWidget *AOwner) : QWidget(AOwner, Qt::Window | Qt::FramelessWindowHint)
{
  // 1. The form: no border, its own task-bar entry (a parentless window has one).
  setObjectName(QStringLiteral("frmCRM"));
  setWindowTitle(ERPText(QStringLiteral("kivERP CRM")));
  resize(1360, 860);
  DialogAnmelden(this, nullptr);

  // 3. Ribbon. 4. The line under it. 5. The toolbar. 6. The status bar.
  RibbonAufbauen();
  FLinie = new TKivERPRechteck(this);
  FLinie->setObjectName(QStringLiteral("Linie"));
  FLinie->resize(width(), 2);
  FLinie->SetRand(0);
  FLinie->SetRandBreite(0);
  FLinie->SetTrefferTest(false);
  SetAlign(FLinie, TAlignLayout::Top);
  ToolbarAufbauen();
  // The status bar is given FRibbon and FStyler, so RibbonAufbauen has to run before this point.
  FStatus = new TKivRibbonStatusBar(this);
  FStatus->setObjectName(QStringLiteral("Status"));
  SetAlign(FStatus, TAlignLayout::Bottom);
  FStatus->SetRibbon(FRibbon);
  FStatus->SetStyleManager(FStyler);

  // 7. The document area in a host filling the rest.
  FDokHost = new QWidget(this);
  FDokHost->setObjectName(QStringLiteral("DokumentBereich"));
  SetAlign(FDokHost, TAlignLayout::Client, QMarginsF(3, 6, 0, 0));
  FReiter = new TERPDokumentBereich(this, FDokHost);
  // The enabled state of the buttons depends on the active page, so every page change works it out
  // again.
  FReiter->OnWechsel = [this](QObject *) { ToolbarAktualisieren(); };
  // Called before a page closes; SeiteSchliessen answers through AErlaubt and can keep the page
  // open.
  FReiter->OnVorSchliessen = [this](TERPDokumentBereich *, QWidget *ASeite, bool &AErlaubt) { SeiteSchliessen(ASeite, AErlaubt); };
  // Keys reported by the document area take the same path as those caught by eventFilter. A key
  // that belongs to none of the window's own actions is not accepted here.
  FReiter->OnTaste = [this](QObject *, QKeyEvent *AEvent) {
    if (AEvent && TasteGedrueckt(TastenCode(AEvent), AEvent->modifiers()))
      AEvent->accept();
  };

  // 8. Frame, scalable hull and zoom control.
  FRahmen = new TERPFensterRahmen(this, FStatus, FStyler, kCrmFensterKey, kCrmSkalaKey);
  // With the hull in place the content's root is a window of its own, so parent links no longer
  // lead from a control up to this window. GehoertZumFenster allows for that.
  FRahmen->InhaltHuelleAufbauen();
  FRahmen->SkalaAufbauen();

  // 2. Keys of the window and its controls reach the bindings before the focused control.
  qApp->installEventFilter(this);

  // 9. Every new window reads the activity kinds again.
  ERPCrmArtenLaden();

  // 10. Place, zoom, theme, status.
  FRahmen->LageLaden();
  FRahmen->SkalaLaden();
  // Runs after the controls are built, because the theme is applied to the ribbon, toolbar, line,
  // document area and frame in one pass.
  ThemeAnwenden();
  StatusAktualisieren();
  ToolbarAktualisieren();
}

TfrmCRM::~TfrmCRM()
{
  // The filter sits on the whole application, so it is taken out before the members and child
  // controls go.
  qApp->removeEventFilter(this);
  // After closeEvent the pointer may already name a newer window, which must stay registered when
  // the old one is finally deleted.
  if (GCrmFenster == this)
    GCrmFenster = nullptr;
}

// Creates a large ribbon button in AGruppe. A non-empty ATag makes it open that module and ABefehl
// is then ignored; with neither, the button gets no click handler.
TKivRibbonButton *TfrmCRM::Knopf(TKivRibbonGroup *AGruppe, const QString &ACaption, const QString &AGlyphe,
                                 const QString &ATag, std::function<void()> ABefehl)
{
  auto *knopf = new TKivRibbonButton(AGruppe);
  knopf->SetCaption(ERPText(ACaption));
  knopf->SetGlyph(DuenneGlyphe(AGlyphe));
  knopf->SetLayout(TKivRibbonButtonLayout::blLarge);
  // The untranslated caption is kept so that RibbonKnopf finds the button whatever the display
  // language.
  knopf->setProperty(kCrmQuelle, ACaption);
  // The button is taken to lie on the page added last, so a page's buttons must be created before
  // the next page is. "Start" is the only page at first, so PageCount() is 1 and its buttons get
  // 0; those on "Ansichten" get 1.
  knopf->setProperty(kCrmSeite, FRibbon->PageCount() - 1);
  if (!ATag.isEmpty()) {
    knopf->setProperty(kCrmTag, ATag);
    knopf->OnClick = [this](QObject *Sender) { ModulKnopfClick(Sender); };
  } else if (ABefehl) {
    knopf->OnClick = [ABefehl = std::move(ABefehl)](QObject *) { ABefehl(); };
  }
  return knopf;
}

void TfrmCRM::ModulKnopfClick(QObject *Sender)
{
  // A missing sender or a button without a tag does nothing.
  const QString tag = Sender ? Sender->property(kCrmTag).toString() : QString();
  if (!tag.isEmpty())
    OpenModul(tag);
}

void TfrmCRM::RibbonAufbauen()
{
  FRibbon = new TKivRibbon(this);
  FRibbon->setObjectName(QStringLiteral("Ribbon"));
  SetAlign(FRibbon, TAlignLayout::Top);
  FRibbon->SetAppButtonVisible(false);
  FRibbon->SetCaption(ERPText(QStringLiteral("kivERP CRM")));
  FRibbon->SetUseAsFormCaption(true);
  FRibbon->SetShowWindowButtons(true);
  FRibbon->SetWindowButtons({TKivRibbonWindowButton::rwbMinimize, TKivRibbonWindowButton::rwbMaximize,
                             TKivRibbonWindowButton::rwbClose});
  FRibbon->SetCaptionHeight(30);
  FRibbon->SetTabHeight(28);
  FStyler = new TKivRibbonStyler(this);
  FStyler->SetRibbon(FRibbon);

  // The page is attached to the ribbon as it is created, which the page index set in Knopf relies
  // on.
  const auto seite = [this](const QString &ACaption) {
    auto *s = new TKivRibbonPage(FRibbon);
    s->SetCaption(ERPText(ACaption));
    return s;
  };
  const auto gruppe = [](TKivRibbonPage *ASeite, const QString &ACaption) {
    auto *g = new TKivRibbonGroup(ASeite);
    g->SetCaption(ERPText(ACaption));
    return g;
  };
  // Wraps a parameterless method of this window as a button command.
  const auto befehl = [this](void (TfrmCRM::*AMethode)()) { return [this, AMethode] { (this->*AMethode)(); }; };
  // The kind code is copied into the command as a QString, so it does not depend on the caller's
  // pointer later on.
  const auto aktivitaet = [this](const char *AArt) {
    return [this, art = QString::fromLatin1(AArt)] { NeueAktivitaet(art); };
  };

  TKivRibbonPage *start = seite(QStringLiteral("Start"));
  TKivRibbonGroup *g = gruppe(start, QStringLiteral("Neu"));
  Knopf(g, QStringLiteral("Neue Aktivität"), QStringLiteral("task_list_ltr"), {}, aktivitaet("aufgabe"));
  Knopf(g, QStringLiteral("Neuer Anruf"), QStringLiteral("call"), {}, aktivitaet("anruf"));
  Knopf(g, QStringLiteral("Neuer Termin"), QStringLiteral("calendar_ltr"), {}, aktivitaet("termin"));
  new TKivRibbonSeparator(g);
  Knopf(g, QStringLiteral("Neue Chance"), QStringLiteral("lightbulb"), {}, befehl(&TfrmCRM::NeueChance));
  Knopf(g, QStringLiteral("Angebot verknüpfen"), QStringLiteral("link_multiple"), {}, befehl(&TfrmCRM::AngebotVerknuepfen));
  g = gruppe(start, QStringLiteral("Partner"));
  Knopf(g, QStringLiteral("Interessent anlegen"), QStringLiteral("person_add"), {}, befehl(&TfrmCRM::InteressentAnlegen));
  Knopf(g, QStringLiteral("In Kunde umwandeln"), QStringLiteral("person_arrow_right"), {}, befehl(&TfrmCRM::InKundeUmwandeln));
  Knopf(g, QStringLiteral("Partnerakte"), QStringLiteral("person_board"), {}, befehl(&TfrmCRM::PartnerakteBefehl));
  g = gruppe(start, QStringLiteral("Überblick"));
  Knopf(g, QStringLiteral("Meine Woche"), QStringLiteral("calendar_week_start"), {}, befehl(&TfrmCRM::OpenMeineWoche));
  Knopf(g, QStringLiteral("Kalender"), QStringLiteral("calendar_ltr"), {}, befehl(&TfrmCRM::OpenKalender));
  Knopf(g, QStringLiteral("Pipeline"), QStringLiteral("board"), {}, befehl(&TfrmCRM::OpenPipeline));

  TKivRibbonPage *ansichten = seite(QStringLiteral("Ansichten"));
  g = gruppe(ansichten, QStringLiteral("Ansichten"));
  Knopf(g, QStringLiteral("Meine Woche"), QStringLiteral("calendar_week_start"), {}, befehl(&TfrmCRM::OpenMeineWoche));
  Knopf(g, QStringLiteral("Kalender"), QStringLiteral("calendar_ltr"), {}, befehl(&TfrmCRM::OpenKalender));
  {
    // The menu belongs to the window and not to the ribbon, so RibbonKnopf has to search it
    // separately.
    auto *menue = new TKivRibbonPopupMenu(this);
    FPartnerMenue = menue;
    // Each entry reads "caption=module id": "Kunden=kunden" shows "Kunden" and opens the module
    // "kunden".
    for (const char *eintrag :
         {"Kunden=kunden", "Interessenten=interessenten", "Lieferanten=lieferanten", "Kontaktadressen=kontaktadressen"}) {
      const QString text = QString::fromUtf8(eintrag);
      const qsizetype gleich = text.indexOf(QLatin1Char('='));
      auto *k = new TKivRibbonButton(menue);
      k->SetCaption(ERPText(text.left(gleich)));
      k->setProperty(kCrmQuelle, text.left(gleich));
      // Menu entries lie on no ribbon page; -1 keeps them apart from page buttons with the same
      // caption.
      k->setProperty(kCrmSeite, -1);
      k->setProperty(kCrmTag, text.mid(gleich + 1));
      k->OnClick = [this](QObject *Sender) { ModulKnopfClick(Sender); };
    }
    auto *partner = new TKivRibbonMenuButton(g);
    partner->SetCaption(ERPText(QStringLiteral("Partner")));
    partner->SetGlyph(DuenneGlyphe(QStringLiteral("people")));
    partner->SetLayout(TKivRibbonButtonLayout::blLarge);
    partner->SetSplitButton(true);
    partner->SetDropDownControl(menue);
    partner->setProperty(kCrmQuelle, QStringLiteral("Partner"));
    // This button is not made by Knopf, so the index of the "Ansichten" page is written out. It
    // must follow if the pages are reordered.
    partner->setProperty(kCrmSeite, 1);
  }
  Knopf(g, QStringLiteral("Pipeline"), QStringLiteral("board"), {}, befehl(&TfrmCRM::OpenPipeline));
  Knopf(g, QStringLiteral("Chancen"), QStringLiteral("lightbulb"), QStringLiteral("crm_chancen"), {});
  new TKivRibbonSeparator(g);
  Knopf(g, QStringLiteral("Aktivitäten"), QStringLiteral("apps_list"), QStringLiteral("crm_aktivitaeten"), {});
  // The tag carries filter and caption. "@me" stays in it unresolved and becomes the login name
  // only in OpenModul, so a stored page does not carry a fixed user.
  Knopf(g, QStringLiteral("Meine Aktivitäten"), QStringLiteral("person"),
        QStringLiteral("crm_aktivitaeten|owner_login=@me|Meine Aktivitäten"), {});
  Knopf(g, QStringLiteral("Wiedervorlagen"), QStringLiteral("clock_alarm"), QStringLiteral("crm_aktivitaeten|done=0|Wiedervorlagen"), {});
  new TKivRibbonSeparator(g);
  Knopf(g, QStringLiteral("Kampagnen"), QStringLiteral("megaphone"), QStringLiteral("crm_kampagnen"), {});
  g = gruppe(ansichten, QStringLiteral("Kampagne"));
  Knopf(g, QStringLiteral("Zielgruppe ..."), QStringLiteral("people_team"), {}, befehl(&TfrmCRM::ZielgruppeBearbeiten));
  Knopf(g, QStringLiteral("Teilnehmer ermitteln"), QStringLiteral("people_search"), {}, befehl(&TfrmCRM::TeilnehmerErmitteln));
  Knopf(g, QStringLiteral("Kampagne senden"), QStringLiteral("send"), {}, befehl(&TfrmCRM::KampagneSenden));
  g = gruppe(ansichten, QStringLiteral("Verlauf"));
  Knopf(g, QStringLiteral("CRM-Historie"), QStringLiteral("history"), QStringLiteral("crm_historie"), {});

  TKivRibbonPage *stamm = seite(QStringLiteral("Stammdaten"));
  g = gruppe(stamm, QStringLiteral("CRM"));
  Knopf(g, QStringLiteral("Phasen"), QStringLiteral("flow"), QStringLiteral("crm_phasen"), {});
  Knopf(g, QStringLiteral("Aktivitätsarten"), QStringLiteral("tag_multiple"), QStringLiteral("crm_aktivitaetsarten"), {});
  Knopf(g, QStringLiteral("Verlustgründe"), QStringLiteral("dismiss_circle"), QStringLiteral("crm_verlustgruende"), {});
  g = gruppe(stamm, QStringLiteral("Datenschutz"));
  Knopf(g, QStringLiteral("Einwilligungen"), QStringLiteral("shield_task"), QStringLiteral("crm_einwilligungen"), {});
  Knopf(g, QStringLiteral("DSGVO-Auskunft"), QStringLiteral("document_text"), {}, befehl(&TfrmCRM::DsgvoAuskunft));
  g = gruppe(stamm, QStringLiteral("E-Mail"));
  Knopf(g, QStringLiteral("E-Mails zuordnen"), QStringLiteral("mail_link"), {}, befehl(&TfrmCRM::MailsZuordnen));

  FRibbon->SetActivePageIndex(0);
}

// Finds a button by page and German caption. Both are needed, since "Pipeline", for example,
// stands on page 0 and on page 1; entries of the partner menu are found with page -1. Returns null
// if nothing matches.
TKivRibbonButton *TfrmCRM::RibbonKnopf(int APage, const QString &ACaption) const
{
  QList<TKivRibbonButton *> knoepfe;
  CrmAlleSammeln<TKivRibbonButton>(FRibbon, knoepfe);
  CrmAlleSammeln<TKivRibbonButton>(FPartnerMenue, knoepfe);
  // A missing page property would convert to 0, the index of the first page, so isValid() is asked
  // first.
  for (TKivRibbonButton *k : knoepfe)
    if (k->property(kCrmSeite).isValid() && k->property(kCrmSeite).toInt() == APage &&
        k->property(kCrmQuelle).toString() == ACaption)
      return k;
  return nullptr;
}

void TfrmCRM::ToolbarAufbauen()
{
  FLeiste = new TKivERPToolbarPanel(this);
  FLeiste->setObjectName(QStringLiteral("Leiste"));
  FLeiste->resize(width(), 36);
  SetAlign(FLeiste, TAlignLayout::Top);
  FLeistenGrund = new TKivERPRechteck(FLeiste);
  FLeistenGrund->setObjectName(QStringLiteral("LeistenGrund"));
  FLeistenGrund->SetRandBreite(1);
  FLeistenGrund->SetRandSeiten(TSide::Bottom);
  FLeistenGrund->SetTrefferTest(false);
  SetAlign(FLeistenGrund, TAlignLayout::Contents);
  // The background is a sibling of the band and must lie behind it.
  FLeistenGrund->lower();
  FBand = FLeiste->NeuesBand(36, -1);
  FBand->setObjectName(QStringLiteral("Band"));
  // Hints are read as UTF-8 because they contain umlauts; glyph and object names are plain ASCII.
  const auto knopf = [this](const char *AGlyphe, const char *AHint, const char *AName, void (TfrmCRM::*AMethode)()) {
    QToolButton *b = FBand->Knopf(QString::fromLatin1(AGlyphe), ERPText(QString::fromUtf8(AHint)),
                                  [this, AMethode](QObject *) { (this->*AMethode)(); });
    b->setObjectName(QString::fromLatin1(AName));
    return b;
  };
  FBtnWechsel = knopf("Table", "Zur Liste / Details", "FBtnWechsel", &TfrmCRM::ListeDetailBefehl);
  FBand->Trenner();
  FBtnNeu = knopf("document", "Hinzufügen", "FBtnNeu", &TfrmCRM::NeuBefehl);
  FBand->Trenner();
  FBtnSpeichern = knopf("Save", "Speichern (Strg+S)", "FBtnSpeichern", &TfrmCRM::SpeichernBefehl);
  FBtnZurueck = knopf("arrow_reset", "Zurücksetzen (Änderungen verwerfen)", "FBtnZurueck", &TfrmCRM::ZuruecksetzenBefehl);
  FBand->Trenner();
  FBtnLoeschen = knopf("dismiss", "Löschen", "FBtnLoeschen", &TfrmCRM::LoeschenBefehl);
  FBand->Trenner();
  FBtnAktualisieren = knopf("arrow_sync", "Aktualisieren", "FBtnAktualisieren", &TfrmCRM::AktualisierenBefehl);
  // This button is made last. ToolbarAktualisieren takes its presence as the sign that the whole
  // toolbar is there.
  FBtnPartner = knopf("person_board", "Partnerakte des gewählten Datensatzes öffnen", "FBtnPartner", &TfrmCRM::PartnerakteBefehl);
  FLeiste->Anordnen();
}

// ---------------------------------------------------------------------------------------------
// Theme and status.

void TfrmCRM::ThemeAnwenden()
{
  // The styler gets the theme first, then the ribbon's own colours are set on top. The optional
  // parts are tested for null, and the global function of the same name themes the whole window at
  // the end.
  const TKivERPThemePalette pal = ThemePalette();
  RibbonStylerAnwenden(FStyler, EffektivesTheme(AktivesTheme()));
  FRibbon->SetUseStyleGlyphColors(true);
  FRibbon->SetHeaderTextColor(0xFFFFFFFF);
  if (FLeistenGrund) {
    FLeistenGrund->SetFuellung(pal.Sekundaer);
    FLeistenGrund->SetRand(pal.Linie);
  }
  if (FLinie)
    FLinie->SetFuellung(pal.Rahmen);
  if (FReiter)
    FReiter->ThemeAnwenden();
  if (FRahmen)
    FRahmen->SkalaFarbenSetzen();
  ::ThemeAnwenden(this);
  update();
}

void TfrmCRM::StatusAktualisieren()
{
  // Without a client name, both the status text and the title leave that part out.
  const QString mandant = ERPMandantAnzeige();
  const QString titel = ERPText(QStringLiteral("kivERP CRM"));
  if (mandant.isEmpty()) {
    FStatus->SetLeftText(ERPTextFmt(QStringLiteral("Angemeldet als %s"), {ERPAnmeldename}));
    setWindowTitle(titel);
  } else {
    FStatus->SetLeftText(ERPTextFmt(QStringLiteral("Angemeldet als %s  |  Mandant: %s"), {ERPAnmeldename, mandant}));
    setWindowTitle(titel + QStringLiteral(" - ") + mandant);
  }
  // The window has no system frame, so the ribbon shows the title and has to be given the same
  // text.
  FRibbon->SetCaption(windowTitle());
}

// ---------------------------------------------------------------------------------------------
// Pages.

QWidget *TfrmCRM::SeiteAnlegen(const QString &ATag, const QString &ACaption, bool ASchliessbar)
{
  // Returns null when there is no document area; the opening methods then stop without creating
  // any content.
  return FReiter ? FReiter->Hinzufuegen(ATag, ACaption, ASchliessbar) : nullptr;
}

void TfrmCRM::OpenMeineWoche()
{
  if (const int i = FReiter->Finden(kCrmMeineWoche); i >= 0) {
    FReiter->Aktivieren(i);
    return;
  }
  // The last argument makes this page the one that cannot be closed by the user;
  // SeitenWiederherstellen makes sure it exists.
  QWidget *seite = SeiteAnlegen(kCrmMeineWoche, ERPText(QStringLiteral("Meine Woche")), false);
  if (!seite)
    return;
  auto *w = new TERPCrmMeineWoche(seite);
  CrmSeiteFuellen(w);
  CrmThemeAuf(w);
  // Data is loaded only after the view has been placed and themed.
  w->Laden();
  ToolbarAktualisieren();
}

void TfrmCRM::OpenKalender()
{
  if (const int i = FReiter->Finden(kCrmKalender); i >= 0) {
    FReiter->Aktivieren(i);
    return;
  }
  QWidget *seite = SeiteAnlegen(kCrmKalender, ERPText(QStringLiteral("Kalender")), true);
  if (!seite)
    return;
  auto *k = new TERPCrmKalender(seite);
  CrmSeiteFuellen(k);
  CrmThemeAuf(k);
  k->Laden();
  ToolbarAktualisieren();
}

void TfrmCRM::OpenPipeline()
{
  if (const int i = FReiter->Finden(kCrmPipeline); i >= 0) {
    FReiter->Aktivieren(i);
    return;
  }
  QWidget *seite = SeiteAnlegen(kCrmPipeline, ERPText(QStringLiteral("Pipeline")), true);
  if (!seite)
    return;
  auto *p = new TERPCrmPipeline(seite);
  // Switching the view inside the pipeline can change the active module frame, and the toolbar has
  // to follow.
  p->OnViewChanged = [this](QObject *) { ToolbarAktualisieren(); };
  CrmSeiteFuellen(p);
  CrmThemeAuf(p);
  p->Laden();
  ToolbarAktualisieren();
}

void TfrmCRM::OpenPartnerakte(const QString &ATyp, const QString &ANummer)
{
  // Type and number are normalised before the tag is built, so " k" and "K" lead to the same page
  // instead of opening the partner twice.
  const QString typ = ATyp.trimmed().toUpper();
  const QString nummer = ANummer.trimmed();
  const QString tag = kCrmPartnerPraefix + typ + QLatin1Char(':') + nummer;
  if (const int i = FReiter->Finden(tag); i >= 0) {
    FReiter->Aktivieren(i);
    return;
  }
  // The number serves as caption until the partner file reports its title through
  // OnTitelGeaendert.
  QWidget *seite = SeiteAnlegen(tag, nummer, true);
  if (!seite)
    return;
  auto *a = new TERPCrmPartnerakte(seite);
  // The handlers are set before Laden, so a title reported while loading already reaches the tab.
  a->OnTitelGeaendert = [this](QObject *Sender) { PartnerTitelGeaendert(Sender); };
  a->OnViewChanged = [this](QObject *) { ToolbarAktualisieren(); };
  CrmSeiteFuellen(a);
  CrmThemeAuf(a);
  a->Laden(typ, nummer);
  ToolbarAktualisieren();
}

void TfrmCRM::OpenModul(const QString &AId)
{
  // The complete id goes into the tag, filter and caption included. "crm_aktivitaeten" and
  // "crm_aktivitaeten|done=0|Wiedervorlagen" are therefore two separate pages.
  const QString tag = kCrmModulPraefix + AId;
  if (const int i = FReiter->Finden(tag); i >= 0) {
    FReiter->Aktivieren(i);
    return;
  }
  TERPCrmModulTag t;
  TERPModulDef def;
  // Checked before the page is created, so an unknown module or filter column leaves no empty page
  // behind.
  if (!ERPCrmModulTagLesen(AId, t) || !ERPModulSuchen(t.Modul, def))
    return;
  // Only a value that is exactly "@me" is replaced; the page tag keeps the placeholder.
  QString wert = t.Wert;
  if (wert == u"@me")
    wert = ERPAnmeldename;
  // The catalogue's caption is translated already.
  const QString caption = t.Caption.isEmpty() ? def.Caption : ERPText(t.Caption);
  QWidget *seite = SeiteAnlegen(tag, caption, true);
  if (!seite)
    return;
  auto *frame = new TFrameERPModul(seite);
  SetAlign(frame, TAlignLayout::Client);
  frame->OnViewChanged = [this](QObject *) { ToolbarAktualisieren(); };
  // The fixed filter is in place before Init runs.
  if (!t.Feld.isEmpty())
    frame->SetFestfilter(t.Feld, wert);
  // If Init throws a standard exception, the error is shown under the page's caption, and the page
  // stays open and is still themed.
  try {
    frame->Init(def);
  } catch (const std::exception &E) {
    ERPFehlerZeigen(caption, E);
  }
  frame->show();
  CrmThemeAuf(frame);
  ToolbarAktualisieren();
}

void TfrmCRM::PartnerTitelGeaendert(QObject *Sender)
{
  // Compares addresses, not tags, because the partner file may no longer match the tag its page
  // was opened with.
  auto *akte = dynamic_cast<TERPCrmPartnerakte *>(Sender);
  if (!akte || !FReiter)
    return;
  for (int i = 0; i < FReiter->Anzahl(); ++i)
    if (CrmTiefeSuchen<TERPCrmPartnerakte>(FReiter->Seite(i)) == akte) {
      FReiter->SetzeCaption(i, akte->Titel());
      // The tag is rebuilt from what the file shows now. OpenPartnerakte then finds this page for
      // the current partner, and the stored pages name that partner too.
      FReiter->SetzeTag(i, kCrmPartnerPraefix + akte->Typ() + QLatin1Char(':') + akte->Nummer());
      return;
    }
}

void TfrmCRM::SeitenWiederherstellen()
{
  TCrmSanduhr sanduhr;
  // Each stored tag is parsed again and passes through the same opening methods as a click. Tags
  // that no longer resolve are skipped.
  FReiter->ZustandLaden(kCrmDokumenteKey, [this](const QString &ATag) {
    const TERPCrmSeitenTag t = ERPCrmSeitenTagLesen(ATag);
    switch (t.Art) {
    case TERPCrmSeitenTag::TArt::MeineWoche:
      OpenMeineWoche();
      break;
    case TERPCrmSeitenTag::TArt::Kalender:
      OpenKalender();
      break;
    case TERPCrmSeitenTag::TArt::Pipeline:
      OpenPipeline();
      break;
    case TERPCrmSeitenTag::TArt::Modul:
      OpenModul(t.ModulId);
      break;
    case TERPCrmSeitenTag::TArt::Partner:
      OpenPartnerakte(t.Typ, t.Nummer);
      break;
    case TERPCrmSeitenTag::TArt::Keine:
      break;
    }
  });
  // A first start has no stored pages, and a stored list may lack this page, so it is added here.
  if (FReiter->Finden(kCrmMeineWoche) < 0)
    OpenMeineWoche();
}

// Saves the window's place and the open pages. The settings of the lists are saved separately by
// ListenEinstellungenSichern.
void TfrmCRM::ZustandSichern()
{
  if (FRahmen)
    FRahmen->LageSpeichern();
  if (FReiter)
    FReiter->ZustandSpeichern(kCrmDokumenteKey);
}

void TfrmCRM::ListenEinstellungenSichern()
{
  if (!FReiter)
    return;
  QList<TFrameERPModul *> frames;
  // Frames nested in partner files and pipelines are collected too, so their list settings are
  // saved along with those of plain module pages.
  for (int i = 0; i < FReiter->Anzahl(); ++i)
    CrmAlleSammeln(FReiter->Seite(i), frames);
  for (TFrameERPModul *m : frames)
    m->EinstellungenSichern();
}

void TfrmCRM::SeiteSchliessen(QWidget *ASeite, bool &AErlaubt)
{
  // This search does not enter partner files or pipelines, so the check of mandatory fields covers
  // only a module frame that belongs directly to the page.
  TFrameERPModul *frame = CrmTiefeSuchen<TFrameERPModul>(ASeite);
  if (frame && frame->KannSpeichern() && !frame->PflichtfelderGueltig()) {
    // The refusal comes before anything is saved; the page stays as it is, so the user can fill in
    // the fields.
    AErlaubt = false;
    return;
  }
  // Unlike the check above, this covers nested frames as well. They must save now, because they go
  // with the page.
  QList<TFrameERPModul *> frames;
  CrmAlleSammeln(ASeite, frames);
  for (TFrameERPModul *m : frames)
    m->EinstellungenSichern();
  ERPEinstellungenUebertragen();
  AErlaubt = true;
}

// ---------------------------------------------------------------------------------------------
// The active frame and the toolbar.

TERPCrmPartnerakte *TfrmCRM::AktivePartnerakte() const
{
  return FReiter ? CrmTiefeSuchen<TERPCrmPartnerakte>(FReiter->AktiveSeite()) : nullptr;
}

TERPCrmPipeline *TfrmCRM::AktivePipeline() const
{
  return FReiter ? CrmTiefeSuchen<TERPCrmPipeline>(FReiter->AktiveSeite()) : nullptr;
}

TFrameERPModul *TfrmCRM::AktiverModulFrame() const
{
  // Partner file and pipeline are asked first, since they know which of their inner frames is
  // active and the plain search would pass over them. The result can be null, for instance on the
  // calendar page.
  if (TERPCrmPartnerakte *a = AktivePartnerakte())
    return a->AktiverModulFrame();
  if (TERPCrmPipeline *p = AktivePipeline())
    return p->AktiverModulFrame();
  return FReiter ? CrmTiefeSuchen<TFrameERPModul>(FReiter->AktiveSeite()) : nullptr;
}

void TfrmCRM::ToolbarAktualisieren()
{
  // Page events can call this while the window is still being built or has no toolbar yet.
  if (!FBand || !FBtnPartner)
    return;
  TFrameERPModul *m = AktiverModulFrame();
  FBtnWechsel->setEnabled(m != nullptr);
  FBtnNeu->setEnabled(m && m->KannNeu());
  // Saving and resetting make sense only in the detail view, so both buttons share this condition.
  const bool speichern = m && m->ImDetail() && m->KannSpeichern();
  FBtnSpeichern->setEnabled(speichern);
  FBtnZurueck->setEnabled(speichern);
  FBtnLoeschen->setEnabled(m && m->KannLoeschen());
  FBtnAktualisieren->setEnabled(FReiter && FReiter->AktiverIndex() >= 0);
  QString typ, nummer;
  // Typ and nummer are only received here, not used; what counts is whether there is a partner. On
  // a partner file the button stays off because its target is already open.
  FBtnPartner->setEnabled(AktuellerPartner(typ, nummer) && !AktivePartnerakte());
}

void TfrmCRM::ListeDetailBefehl()
{
  // Toggles between the two views: from the details back to the list, from the list to the details
  // of the selection.
  if (TFrameERPModul *m = AktiverModulFrame()) {
    if (m->ImDetail())
      m->ZeigeListe();
    else
      m->ZeigeDetailAuswahl();
  }
  ToolbarAktualisieren();
}

void TfrmCRM::NeuBefehl()
{
  // KannNeu is asked again because the key binding gets here without passing the button and its
  // enabled state. Saving and deleting do the same.
  if (TFrameERPModul *m = AktiverModulFrame(); m && m->KannNeu())
    m->NeuerDatensatz();
  ToolbarAktualisieren();
}

void TfrmCRM::SpeichernBefehl()
{
  if (TFrameERPModul *m = AktiverModulFrame(); m && m->KannSpeichern())
    m->SpeichernAktuell();
  ToolbarAktualisieren();
}

void TfrmCRM::ZuruecksetzenBefehl()
{
  if (TFrameERPModul *m = AktiverModulFrame())
    m->Zuruecksetzen();
  ToolbarAktualisieren();
}

void TfrmCRM::LoeschenBefehl()
{
  if (TFrameERPModul *m = AktiverModulFrame(); m && m->KannLoeschen())
    m->LoeschenAktuell();
  ToolbarAktualisieren();
}

void TfrmCRM::AktualisierenBefehl()
{
  QWidget *seite = FReiter ? FReiter->AktiveSeite() : nullptr;
  // These three views load their data themselves and are handed to AktiveAnsichtNeuLaden; the rest
  // of the method deals with plain module pages.
  if (CrmTiefeSuchen<TERPCrmMeineWoche>(seite) || CrmTiefeSuchen<TERPCrmPartnerakte>(seite) ||
      CrmTiefeSuchen<TERPCrmPipeline>(seite)) {
    AktiveAnsichtNeuLaden();
    return;
  }
  // A calendar page has no refresh of its own here.
  if (CrmTiefeSuchen<TERPCrmKalender>(seite))
    return;
  if (TFrameERPModul *m = AktiverModulFrame())
    m->Aktualisieren();
  ToolbarAktualisieren();
}

void TfrmCRM::AktiveAnsichtNeuLaden()
{
  // Reloads whatever view the active page holds. The calendar is included here, in contrast to
  // AktualisierenBefehl.
  QWidget *seite = FReiter ? FReiter->AktiveSeite() : nullptr;
  if (auto *w = CrmTiefeSuchen<TERPCrmMeineWoche>(seite)) {
    w->Laden();
  } else if (auto *k = CrmTiefeSuchen<TERPCrmKalender>(seite)) {
    k->Laden();
  } else if (auto *a = CrmTiefeSuchen<TERPCrmPartnerakte>(seite)) {
    a->Aktualisieren();
  } else if (auto *p = CrmTiefeSuchen<TERPCrmPipeline>(seite)) {
    p->Laden();
  } else {
    if (TFrameERPModul *m = AktiverModulFrame())
      m->Aktualisieren();
    ToolbarAktualisieren();
  }
}

// ---------------------------------------------------------------------------------------------
// Keys.

bool TfrmCRM::GehoertZumFenster(QObject *AObjekt) const
{
  // Only widgets can be walked up by parentWidget(), and this test also makes the static_cast
  // below valid.
  if (!AObjekt || !AObjekt->isWidgetType())
    return false;
  // Inside the scaled hull the content's root is a window of its own in the hull's scene.
  QWidget *wurzel = FRahmen && FRahmen->Inhalt() ? FRahmen->Inhalt()->Wurzel() : nullptr;
  for (auto *w = static_cast<QWidget *>(AObjekt); w; w = w->parentWidget()) {
    if (w == this || (wurzel && w == wurzel))
      return true;
    // The walk stops at any other top-level window. A dialog whose parent is this window therefore
    // keeps its keys, although its parent chain would lead here.
    if (w->isWindow() && w != wurzel)
      return false;
  }
  return false;
}

bool TfrmCRM::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  // Sees the events of the whole application, so anything but key events of this window is passed
  // on at once.
  const QEvent::Type art = AEvent->type();
  if ((art != QEvent::KeyPress && art != QEvent::ShortcutOverride) || !GehoertZumFenster(AWatched))
    return QWidget::eventFilter(AWatched, AEvent);
  auto *taste = static_cast<QKeyEvent *>(AEvent);
  // Qt asks with ShortcutOverride before it triggers a shortcut. Accepting it makes the key arrive
  // as an ordinary KeyPress, which the code below then handles; the action itself does not run at
  // this stage.
  if (art == QEvent::ShortcutOverride) {
    const QString id = AktionFuerTaste(TastenCode(taste), taste->modifiers());
    // The ids must match the list in TasteGedrueckt and the branches of AktionAusfuehren. A
    // binding outside this list is left to others.
    static const QStringList eigene{"liste_detail", "neu", "speichern", "zuruecksetzen", "loeschen", "aktualisieren",
                                    "suche_modul", "tab_schliessen"};
    if (!eigene.contains(id))
      return false;
    taste->accept();
    return true;
  }
  if (!TasteGedrueckt(TastenCode(taste), taste->modifiers()))
    return false;
  // Returning true keeps the key from the focused control, so an edit field does not process it as
  // well.
  taste->accept();
  return true;
}

bool TfrmCRM::TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift)
{
  // Returns true once the action is queued, which says nothing about whether the action could do
  // anything.
  const QString id = AktionFuerTaste(AKey, AShift);
  static const QStringList eigene{"liste_detail", "neu", "speichern", "zuruecksetzen", "loeschen", "aktualisieren",
                                  "suche_modul", "tab_schliessen"};
  if (!eigene.contains(id))
    return false;
  // The action runs once the key event is over: closing the page must not free the control that
  // is still inside its own key handler.
  const QPointer<TfrmCRM> selbst(this);
  // With this as context object, Qt drops the queued call if the window is destroyed before it
  // runs.
  QMetaObject::invokeMethod(
      this,
      [selbst, id] {
        // The id was captured by value, so it is still valid when the call runs after the key
        // event.
        if (selbst)
          selbst->AktionAusfuehren(id);
      },
      Qt::QueuedConnection);
  return true;
}

// Dispatches to the same command methods as the toolbar buttons, so key and button behave alike.
// An unknown id does nothing.
void TfrmCRM::AktionAusfuehren(const QString &AId)
{
  if (AId == u"liste_detail")
    ListeDetailBefehl();
  else if (AId == u"neu")
    NeuBefehl();
  else if (AId == u"speichern")
    SpeichernBefehl();
  else if (AId == u"zuruecksetzen")
    ZuruecksetzenBefehl();
  else if (AId == u"loeschen")
    LoeschenBefehl();
  else if (AId == u"aktualisieren")
    AktualisierenBefehl();
  else if (AId == u"suche_modul") {
    if (TFrameERPModul *m = AktiverModulFrame())
      m->SucheFokus();
  } else if (AId == u"tab_schliessen") {
    if (FReiter && FReiter->AktiverIndex() >= 0)
      FReiter->Schliessen(FReiter->AktiverIndex());
  }
}

// ---------------------------------------------------------------------------------------------
// Window events.

void TfrmCRM::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // The frame is created late in the constructor, hence the test.
  if (FRahmen)
    FRahmen->FensterResize();
}

void TfrmCRM::closeEvent(QCloseEvent *AEvent)
{
  // 1.-2. Place and pages, 3. list settings, 4. sent to the server, 5. the window goes.
  ZustandSichern();
  // Both saving steps come before the transfer, so that it can take their settings along.
  ListenEinstellungenSichern();
  ERPEinstellungenUebertragen();
  QWidget::closeEvent(AEvent);
  // If the close was refused the window lives on and stays registered; what was saved up to here
  // does no harm.
  if (!AEvent->isAccepted())
    return;
  // Cleared before the deferred deletion, so a call to ERPCrmFensterZeigenIntern in between
  // creates a new window instead of showing the one about to go.
  if (GCrmFenster == this)
    GCrmFenster = nullptr;
  // Deleted only after the event has been handled, because the code that delivers it still uses
  // the window.
  deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Module routines.

TfrmCRM *ERPCrmFenster() { return GCrmFenster.data(); }

// Registers a window without taking ownership; nullptr removes the registration and leaves the
// window alone.
void ERPCrmFensterSetzen(TfrmCRM *AFenster) { GCrmFenster = AFenster; }

// Brings up the CRM window: an existing one is restored if minimised and shown, otherwise a new
// one is created. Stored pages are restored only for a new window, so repeated calls leave open
// pages alone.
void ERPCrmFensterZeigenIntern()
{
  if (TfrmCRM *f = GCrmFenster.data()) {
    if (f->isMinimized())
      SetRibbonWindowState(f, Qt::WindowNoState);
    f->show();
  } else {
    f = new TfrmCRM(nullptr);
    // Registered before the pages are restored, so code that asks for the window meanwhile finds
    // this one.
    GCrmFenster = f;
    f->show();
    f->SeitenWiederherstellen();
  }
  // The pointer is read again, since the window could have gone while it was shown or its pages
  // were loaded.
  if (TfrmCRM *f = GCrmFenster.data()) {
    f->raise();
    f->activateWindow();
  }
}

void ERPCrmPartnerakteZeigenIntern(const QString &ATyp, const QString &ANummer)
{
  ERPCrmFensterZeigenIntern();
  // With an empty type or number the window is still brought to the front, but no partner file
  // opens.
  if (TfrmCRM *f = GCrmFenster.data(); f && !ATyp.trimmed().isEmpty() && !ANummer.trimmed().isEmpty())
    f->OpenPartnerakte(ATyp, ANummer);
}

void ERPCrmThemeAnwendenIntern()
{
  // Without an open window there is nothing to do; a new one applies the current theme in its
  // constructor.
  if (TfrmCRM *f = GCrmFenster.data())
    f->ThemeAnwenden();
}

void ERPCrmFensterSchliessenIntern()
{
  // Closes without a close event, so no handler can refuse. The saving that closeEvent otherwise
  // does for place, pages and lists is therefore called here.
  TfrmCRM *f = GCrmFenster.data();
  if (!f)
    return;
  f->ZustandSichern();
  f->ListenEinstellungenSichern();
  // Cleared before the delete, so code running during the destruction already sees no CRM window.
  GCrmFenster = nullptr;
  delete f;
}

bool ERPCrmFensterOffenIntern() { return !GCrmFenster.isNull(); }

// Shows the window and opens a view by its code. The three fixed views are recognised by name;
// anything else goes to OpenModul as a module id and may carry filter and caption, as in
// "crm_aktivitaeten|done=0|Wiedervorlagen". An id OpenModul rejects leaves the window open without
// a new page.
void ERPCrmAnsichtOeffnenIntern(const QString &ACode)
{
  ERPCrmFensterZeigenIntern();
  TfrmCRM *f = GCrmFenster.data();
  if (!f)
    return;
  if (CrmGleich(ACode, kCrmKalender))
    f->OpenKalender();
  else if (CrmGleich(ACode, kCrmMeineWoche))
    f->OpenMeineWoche();
  else if (CrmGleich(ACode, kCrmPipeline))
    f->OpenPipeline();
  else
    f->OpenModul(ACode);
}
