// The ribbon of the main window: built once from the compiled-in command catalogue, and the
// command handlers that the catalogue names. Commands whose service comes from a later unit are
// disabled with the "in preparation" hint while their hook is empty; RibbonDiensteAbgleichen
// looks at the hooks again, so a service filled after the window exists switches its command on.
#include "shell/uMain.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/Forms.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.MenuButton.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uERPTheme.h"
#include "shell/uERPVersion.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;

namespace {

// The dynamic property that carries a command control's tag (module tag, placeholder name or
// handler argument). Tags are never translated.
constexpr const char *kTagEigenschaft = "TagString";
// The catalogue's handler name of a command control, kept so the command can be named (key
// bindings, diagnostics) without comparing function objects.
constexpr const char *kBefehlEigenschaft = "Befehl";

// The module id of a command tag: the part before the first "|".
QString ModulVonTag(const QString &ATag) { return ATag.section(u'|', 0, 0).trimmed(); }

// Whether the later service behind a command is there. Null for a command that needs none.
std::function<bool()> DienstPruefung(const QString &AHandler, const QString &ATag)
{
  // The table is built on the first call and then kept. Its lambdas read the hook each time they
  // are called instead of storing its state, so a hook filled after the table exists is still
  // seen. A handler that depends on a hook needs an entry here, otherwise its command is never
  // disabled while the hook is empty.
  static const QHash<QString, std::function<bool()>> dienste{
      {QStringLiteral("MandantVerwaltenClick"), [] { return bool(MandantenVerwaltungZeigen); }},
      {QStringLiteral("NeuerMandantClick"), [] { return bool(NeuenMandantAnlegen); }},
      {QStringLiteral("VorgabenClick"), [] { return bool(VorgabewerteZeigen); }},
      {QStringLiteral("CrmClick"), [] { return bool(ERPCrmFensterZeigen); }},
      {QStringLiteral("WorkflowAufgabenClick"), [] { return bool(ERPWorkflowAufgabenZeigen); }},
      {QStringLiteral("WorkflowDesignerClick"), [] { return bool(ERPWorkflowDesignerOeffnen); }},
      {QStringLiteral("KiClick"), [] { return bool(ERPKIDialogZeigen); }},
      {QStringLiteral("BelegflussClick"), [] { return bool(ERPBelegflussDialogZeigen); }},
      {QStringLiteral("SperrListeClick"), [] { return bool(SperrListeZeigen); }},
      {QStringLiteral("MailOptionenClick"), [] { return bool(ERPMailEinstellungenZeigen); }},
      {QStringLiteral("BerichtsdesignerClick"), [] { return bool(BerichtDesignerOeffnen); }},
      {QStringLiteral("MaskenDesignerClick"), [] { return bool(DesignerOeffnen); }},
  };
  // ModulKnopfClick serves many modules, so the handler name alone cannot tell whether a hook is
  // needed; the module part of the tag decides. A tag such as "Posteingang|x" is cut to
  // "Posteingang" and matches regardless of case, while any other module tag falls through to the
  // table.
  if (AHandler == u"ModulKnopfClick" && ModulVonTag(ATag).compare(u"posteingang", Qt::CaseInsensitive) == 0)
    return [] { return bool(ERPMailArbeitsplatzErzeugen); };
  // For a name that is not in the table QHash::value returns a default-constructed, empty
  // std::function. DienstBefehlMerken relies on that to recognise commands without a dependency.
  return dienste.value(AHandler);
}

// Runs a service hook, or tells the user that it is not there yet.
template <typename THook, typename... TArgs>
bool DienstRufen(const THook &AHook, const QString &ACaption, TArgs &&...AArgs)
{
  // The hook is tested again at the click, because the enabled state of a button only reflects the
  // last run of RibbonDiensteAbgleichen.
  if (!AHook) {
    ERPInVorbereitungMelden(ACaption);
    return false;
  }
  // Whatever the hook returns is dropped; the result true means only that it was called, not that
  // its work succeeded.
  AHook(std::forward<TArgs>(AArgs)...);
  return true;
}

// Takes the message already translated and translates only the title, so callers must pass their
// text through ERPText themselves.
void Hinweis(const QString &AText) { ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), AText); }

} // namespace

QString TfrmMain::TagVon(const QObject *ASender)
{
  // A null sender and a sender without the property both give an empty string, so handlers can
  // compare the result without a check of their own.
  return ASender ? ASender->property(kTagEigenschaft).toString() : QString();
}

// Must run once only: a second run would create another ribbon and append every service command to
// FDienstBefehle again. The status bar sbBMain has to exist before the call, because it is wired
// to the ribbon and the styler here.
void TfrmMain::RibbonAufbauen()
{
  FRibbon = new TKivRibbon(this);
  FRibbon->setObjectName(QStringLiteral("Ribbon"));
  SetAlign(FRibbon, TAlignLayout::Top);
  FRibbon->SetAppButtonCaption(ERPText(QStringLiteral("Datei")));
  FRibbon->SetCaption(QStringLiteral("kivERP Client"));
  FRibbon->SetBackstage(FBackstage);
  FRibbon->SetUseAsFormCaption(true);
  FRibbon->SetShowWindowButtons(true);
  FRibbon->SetWindowButtons({TKivRibbonWindowButton::rwbMinimize, TKivRibbonWindowButton::rwbMaximize,
                             TKivRibbonWindowButton::rwbClose});
  FRibbon->SetCaptionHeight(30);
  FRibbon->SetTabHeight(28);
  // One styler object is handed to both the ribbon and the status bar, so the two share a single
  // source for their look.
  FStyler = new TKivRibbonStyler(this);
  FStyler->SetRibbon(FRibbon);
  sbBMain->SetRibbon(FRibbon);
  sbBMain->SetStyleManager(FStyler);

  // Group, button and menu captions carry a flag that says whether they go through ERPText;
  // unflagged ones appear exactly as the catalogue spells them. Page captions have no such choice
  // and are always passed to ERPText.
  const auto text = [](const QString &ACaption, bool AUebersetzt) { return AUebersetzt ? ERPText(ACaption) : ACaption; };
  for (const TERPKatalogSeite &s : ERPRibbonKatalog()) {
    TKivRibbonPage *seite = SeiteHinzufuegen(ERPText(s.Caption));
    for (const TERPKatalogGruppe &g : s.Gruppen) {
      TKivRibbonGroup *gruppe = GruppeHinzufuegen(seite, text(g.Caption, g.Uebersetzt));
      for (const TERPKatalogEintrag &e : g.Eintraege) {
        switch (e.Art) {
        case TERPKatalogEintrag::TArt::Knopf: {
          const TERPKatalogKnopf &k = e.Knopf;
          // The handler name is resolved to a member pointer here. A name that KlickNachName does
          // not know gives null, and the button is then created without a click handler.
          TKivRibbonButton *b = KnopfHinzufuegen(gruppe, text(k.Caption, k.Uebersetzt), k.Glyphe, k.Tag,
                                                 KlickNachName(k.Handler), k.Gross);
          b->setProperty(kBefehlEigenschaft, k.Handler);
          // Passes the catalogue caption k.Caption, not the one shown on the button. It is kept
          // for the "in preparation" hint.
          DienstBefehlMerken(b, k.Caption, k.Handler, k.Tag);
          break;
        }
        case TERPKatalogEintrag::TArt::Menue: {
          const TERPKatalogMenue &m = e.Menue;
          TKivRibbonPopupMenu *menue = PopupMenueErzeugen(m.Eintraege);
          TKivRibbonMenuButton *b = MenueKnopfHinzufuegen(gruppe, text(m.Caption, m.Uebersetzt), m.Glyphe, menue);
          // MenueKnopfHinzufuegen has already set the large layout, so the small one must be set
          // afterwards to take effect.
          if (m.Klein)
            b->SetLayout(TKivRibbonButtonLayout::blSmall);
          // Only the menu whose catalogue entry names this field is kept in a member of the
          // window; the others are reached through their menu button.
          if (m.Feld == u"FWeitereMenu")
            FWeitereMenu = menue;
          break;
        }
        case TERPKatalogEintrag::TArt::Trenner:
          TrennerHinzufuegen(gruppe);
          break;
        }
      }
    }
  }
  // Has to follow the loops, since it only touches commands already recorded in FDienstBefehle.
  // Until it runs, commands with an empty hook still look available.
  RibbonDiensteAbgleichen();
  // The first page can be activated only now that the pages have been created.
  FRibbon->SetActivePageIndex(0);
}

TKivRibbonPage *TfrmMain::SeiteHinzufuegen(const QString &ACaption)
{
  // The constructor argument is the only link made between page and ribbon. Groups, buttons and
  // separators are attached to their owners in the same way, so no separate add call follows.
  auto *seite = new TKivRibbonPage(FRibbon);
  seite->SetCaption(ACaption);
  return seite;
}

TKivRibbonGroup *TfrmMain::GruppeHinzufuegen(TKivRibbonPage *ASeite, const QString &ACaption)
{
  auto *gruppe = new TKivRibbonGroup(ASeite);
  gruppe->SetCaption(ACaption);
  return gruppe;
}

namespace {

// Gives a command control its click handler on this window. A disabled control stays inert even
// when something calls its Click directly.
void KlickSetzen(TfrmMain *AFenster, TKivRibbonButton *AKnopf, TfrmMain::TKlick AKlick)
{
  // Without a handler OnClick is left untouched, so the lambda below never has to deal with a null
  // member pointer.
  if (!AKlick)
    return;
  // The window is captured as a bare pointer, so the control must not be clicked once the window
  // is gone. The enabled test is made at click time and therefore follows each later change by
  // RibbonDiensteAbgleichen. A sender that is not a widget skips the test and reaches the handler.
  AKnopf->OnClick = [AFenster, AKlick](QObject *Sender) {
    auto *w = qobject_cast<QWidget *>(Sender);
    if (w && !w->isEnabled())
      return;
    (AFenster->*AKlick)(Sender);
  };
}

} // namespace

TKivRibbonButton *TfrmMain::KnopfHinzufuegen(TKivRibbonGroup *AGruppe, const QString &ACaption, const QString &AGlyphe,
                                             const QString &ATag, TKlick AKlick, bool AGross)
{
  auto *knopf = new TKivRibbonButton(AGruppe);
  knopf->SetCaption(ACaption);
  // An empty glyph name means a button with text only; DuenneGlyphe is not asked for it.
  if (!AGlyphe.isEmpty())
    knopf->SetGlyph(DuenneGlyphe(AGlyphe));
  // Without AGross the layout stays at the default of the button class.
  if (AGross)
    knopf->SetLayout(TKivRibbonButtonLayout::blLarge);
  // TagVon reads this property back when the button is clicked, which lets one handler serve many
  // buttons.
  knopf->setProperty(kTagEigenschaft, ATag);
  KlickSetzen(this, knopf, AKlick);
  return knopf;
}

TKivRibbonMenuButton *TfrmMain::MenueKnopfHinzufuegen(TKivRibbonGroup *AGruppe, const QString &ACaption,
                                                     const QString &AGlyphe, TKivRibbonPopupMenu *AMenue)
{
  auto *knopf = new TKivRibbonMenuButton(AGruppe);
  knopf->SetCaption(ACaption);
  if (!AGlyphe.isEmpty())
    knopf->SetGlyph(DuenneGlyphe(AGlyphe));
  knopf->SetLayout(TKivRibbonButtonLayout::blLarge);
  // The button itself gets no click handler or tag here; the commands sit on the entries of the
  // menu attached below.
  knopf->SetSplitButton(true);
  knopf->SetDropDownControl(AMenue);
  return knopf;
}

// The new separator is not stored anywhere; its only tie is the group passed to the constructor.
void TfrmMain::TrennerHinzufuegen(TKivRibbonGroup *AGruppe) { new TKivRibbonSeparator(AGruppe); }

// Resolves each catalogue string into caption, tag and handler and adds one button per string, in
// list order. An empty list gives a menu without entries. The menu belongs to the window, not to
// the button that later opens it.
TKivRibbonPopupMenu *TfrmMain::PopupMenueErzeugen(const QStringList &AEintraege)
{
  auto *menue = new TKivRibbonPopupMenu(this);
  for (const QString &text : AEintraege) {
    const TERPPopupEintrag e = PopupEintragAufloesen(text);
    MenueBefehlHinzufuegen(menue, ERPText(e.Caption), e.Tag, KlickNachName(e.Handler));
    // The entry just added is the menu's last button.
    TKivRibbonButton *knopf = nullptr;
    // MenueBefehlHinzufuegen returns nothing, so the button is looked up again. Qt appends
    // children in order of creation, hence the search from the end; the cast skips children that
    // are not buttons. If none is found, knopf stays null, and both the property step and
    // DienstBefehlMerken allow for that.
    const QObjectList kinder = menue->children();
    for (auto it = kinder.crbegin(); it != kinder.crend() && !knopf; ++it)
      knopf = dynamic_cast<TKivRibbonButton *>(*it);
    if (knopf)
      knopf->setProperty(kBefehlEigenschaft, e.Handler);
    DienstBefehlMerken(knopf, e.Caption, e.Handler, e.Tag);
  }
  return menue;
}

// The counterpart of KnopfHinzufuegen for menu entries: same tag property and same guarded click,
// but no glyph and no layout.
void TfrmMain::MenueBefehlHinzufuegen(TKivRibbonPopupMenu *AMenue, const QString &ACaption, const QString &ATag,
                                      TKlick AKlick)
{
  auto *knopf = new TKivRibbonButton(AMenue);
  knopf->SetCaption(ACaption);
  knopf->setProperty(kTagEigenschaft, ATag);
  KlickSetzen(this, knopf, AKlick);
}

void TfrmMain::DienstBefehlMerken(TKivRibbonButton *AKnopf, const QString &ACaption, const QString &AHandler,
                                  const QString &ATag)
{
  if (!AKnopf)
    return;
  // A command with no dependency yields an empty function and is not recorded, so
  // RibbonDiensteAbgleichen never changes its state or hint. For the others the present hint is
  // saved now, before it can be replaced by the "in preparation" text; recording a button after
  // that replacement would save the wrong hint.
  if (std::function<bool()> vorhanden = DienstPruefung(AHandler, ATag))
    FDienstBefehle.append({AKnopf, ACaption, AKnopf->Hint(), std::move(vorhanden)});
}

// May be called any number of times, since each run sets state and hint from the hooks as they are
// at that moment. It works in both directions: a filled hook enables the command and restores its
// own hint, an emptied one disables it again.
void TfrmMain::RibbonDiensteAbgleichen()
{
  for (const TDienstBefehl &b : std::as_const(FDienstBefehle)) {
    // An entry whose control yields no button is passed over but stays in the list, so positions
    // in FDienstBefehle do not shift.
    auto *knopf = dynamic_cast<TKivRibbonButton *>(b.Knopf.data());
    if (!knopf)
      continue;
    // Only the presence of the hook counts, not the login. A command can therefore be enabled
    // while ERPAngemeldet is false, and handlers that need the server test that themselves.
    const bool da = b.Vorhanden();
    knopf->setEnabled(da);
    knopf->SetHint(da ? b.Hinweis : ERPInVorbereitungText(b.Caption));
  }
}

TfrmMain::TKlick TfrmMain::KlickNachName(const QString &AName)
{
  // The link between the handler names in the catalogue and the methods of this class. The lookup
  // is exact, including upper and lower case, so a renamed or new handler must be spelled the same
  // here and in the catalogue.
  static const QHash<QString, TKlick> tabelle{
      {QStringLiteral("ModulKnopfClick"), &TfrmMain::ModulKnopfClick},
      {QStringLiteral("PlatzhalterKnopfClick"), &TfrmMain::PlatzhalterKnopfClick},
      {QStringLiteral("CrmClick"), &TfrmMain::CrmClick},
      {QStringLiteral("BerichtsdesignerClick"), &TfrmMain::BerichtsdesignerClick},
      {QStringLiteral("NeuesTicketClick"), &TfrmMain::NeuesTicketClick},
      {QStringLiteral("MaskenDesignerClick"), &TfrmMain::MaskenDesignerClick},
      {QStringLiteral("TabSchliessenClick"), &TfrmMain::TabSchliessenClick},
      {QStringLiteral("AlleSchliessenClick"), &TfrmMain::AlleSchliessenClick},
      {QStringLiteral("ZwischenablageClick"), &TfrmMain::ZwischenablageClick},
      {QStringLiteral("AdresseKopierenClick"), &TfrmMain::AdresseKopierenClick},
      {QStringLiteral("AnordnungClick"), &TfrmMain::AnordnungClick},
      {QStringLiteral("MailOptionenClick"), &TfrmMain::MailOptionenClick},
      {QStringLiteral("ThemeHellClick"), &TfrmMain::ThemeHellClick},
      {QStringLiteral("ThemeDunkelClick"), &TfrmMain::ThemeDunkelClick},
      {QStringLiteral("ThemeOrvandtClick"), &TfrmMain::ThemeOrvandtClick},
      {QStringLiteral("BelegflussClick"), &TfrmMain::BelegflussClick},
      {QStringLiteral("VorgabenClick"), &TfrmMain::VorgabenClick},
      {QStringLiteral("KiClick"), &TfrmMain::KiClick},
      {QStringLiteral("SperrListeClick"), &TfrmMain::SperrListeClick},
      {QStringLiteral("SystemInfoClick"), &TfrmMain::SystemInfoClick},
      {QStringLiteral("UpdatePruefenClick"), &TfrmMain::UpdatePruefenClick},
      {QStringLiteral("MandantVerwaltenClick"), &TfrmMain::MandantVerwaltenClick},
      {QStringLiteral("MandantEinstellungenClick"), &TfrmMain::MandantEinstellungenClick},
      {QStringLiteral("NeuerMandantClick"), &TfrmMain::NeuerMandantClick},
      {QStringLiteral("DatenschutzClick"), &TfrmMain::DatenschutzClick},
      {QStringLiteral("DashboardKnopfClick"), &TfrmMain::DashboardKnopfClick},
      {QStringLiteral("WorkflowAufgabenClick"), &TfrmMain::WorkflowAufgabenClick},
      {QStringLiteral("WorkflowDesignerClick"), &TfrmMain::WorkflowDesignerClick},
  };
  // An unknown name gives null instead of an error; KlickSetzen then leaves the control without an
  // action.
  return tabelle.value(AName, nullptr);
}

// --- command handlers ---------------------------------------------------------------------------

void TfrmMain::ModulKnopfClick(QObject *Sender) { ModulOeffnen(TagVon(Sender)); }

// The tag is passed on whole, including any part after a "|"; nothing is cut off here.
void TfrmMain::PlatzhalterKnopfClick(QObject *Sender) { PlatzhalterOeffnen(TagVon(Sender)); }

void TfrmMain::CrmClick(QObject *)
{
  // The hook is tested before the login, so an absent service is reported even when nobody is
  // logged in.
  if (!ERPCrmFensterZeigen) {
    ERPInVorbereitungMelden(QStringLiteral("CRM"));
    return;
  }
  // The CRM window works on server data only; offline the command does nothing.
  if (ERPAngemeldet)
    ERPCrmFensterZeigen();
}

void TfrmMain::BerichtsdesignerClick(QObject *)
{
  // On the report list the chosen row opens in the designer (under its lock); elsewhere the
  // designer chooses a report itself.
  QString id;
  TFrameERPModul *frame = AktivesModul();
  // The id is filled only in the list view of the module "berichte". In its detail view, in
  // another module or with no module open it stays empty, and the designer hook is called with
  // that empty string.
  if (frame && frame->ModulDef().Id.compare(u"berichte", Qt::CaseInsensitive) == 0 && !frame->ImDetail())
    id = frame->AktuelleId();
  DienstRufen(BerichtDesignerOeffnen, QStringLiteral("Berichtsdesigner"), id);
}

void TfrmMain::NeuesTicketClick(QObject *)
{
  ModulOeffnen(QStringLiteral("ticket"));
  // The active module is fetched again and its id checked, because opening "ticket" need not have
  // made it the active one. Without the check the new record could be started in whatever module
  // happens to be in front.
  TFrameERPModul *frame = AktivesModul();
  if (frame && frame->ModulDef().Id.compare(u"ticket", Qt::CaseInsensitive) == 0 && frame->KannNeu()) {
    frame->NeuerDatensatz();
    // Brings the ribbon up to date after the module has switched to a new record.
    RibbonZustand();
  }
}

void TfrmMain::MaskenDesignerClick(QObject *)
{
  // Here the hook serves only as a test for the service; the designer itself is opened through the
  // active module, which knows the record on display.
  if (!DesignerOeffnen) {
    ERPInVorbereitungMelden(QStringLiteral("Masken- Designer"));
    return;
  }
  TFrameERPModul *frame = AktivesModul();
  if (frame && frame->ImDetail()) {
    frame->OeffneDesigner();
    return;
  }
  Hinweis(ERPText(QStringLiteral("Der Designer ist nur in der Detailansicht verfügbar. Bitte zuerst einen Datensatz "
                                 "per Doppelklick öffnen.")));
}

void TfrmMain::TabSchliessenClick(QObject *)
{
  // A negative index means that no document is active, and then there is nothing to close.
  if (FDoks && FDoks->AktiverIndex() >= 0)
    FDoks->Schliessen(FDoks->AktiverIndex());
}

void TfrmMain::AlleSchliessenClick(QObject *)
{
  if (FDoks)
    FDoks->AlleSchliessen();
}

void TfrmMain::ZwischenablageClick(QObject *Sender)
{
  // Lower-casing the tag once makes all comparisons below independent of case. A tag that matches
  // none of them does nothing.
  const QString tag = TagVon(Sender).toLower();
  // Delete and undo are handed to the window's own handlers before the focus is looked at, so they
  // work even when no text field has the focus.
  if (tag == u"loeschen") {
    LoeschenClick(Sender);
    return;
  }
  if (tag == u"rueckgaengig") {
    ZuruecksetzenClick(Sender);
    return;
  }
  // The focused control of this window (also inside the display-scale hull, whose widgets live
  // in a view of their own).
  QWidget *fokus = QApplication::focusWidget();
  // QApplication::focusWidget covers the whole application, so a field in another window or dialog
  // must be ruled out here; otherwise the command would change text outside this window.
  if (!fokus || FormOfWidget(fokus) != this)
    return;
  // QLineEdit, QPlainTextEdit and QTextEdit share no base class that offers copy, paste, cut and
  // selectAll, hence one branch for each with the same four tags. Any other focused control is
  // left alone.
  if (auto *edit = qobject_cast<QLineEdit *>(fokus)) {
    if (tag == u"kopieren")
      edit->copy();
    else if (tag == u"einfuegen")
      edit->paste();
    else if (tag == u"ausschneiden")
      edit->cut();
    else if (tag == u"markieren")
      edit->selectAll();
  } else if (auto *memo = qobject_cast<QPlainTextEdit *>(fokus)) {
    if (tag == u"kopieren")
      memo->copy();
    else if (tag == u"einfuegen")
      memo->paste();
    else if (tag == u"ausschneiden")
      memo->cut();
    else if (tag == u"markieren")
      memo->selectAll();
  } else if (auto *text = qobject_cast<QTextEdit *>(fokus)) {
    if (tag == u"kopieren")
      text->copy();
    else if (tag == u"einfuegen")
      text->paste();
    else if (tag == u"ausschneiden")
      text->cut();
    else if (tag == u"markieren")
      text->selectAll();
  }
}

// Builds the address from the current values of the module; AFrame must not be null. Every value
// is trimmed, and joined pairs are trimmed once more: zip "12345" and city "Berlin" give "12345
// Berlin", while an empty zip gives "Berlin" without a leading blank.
QString TfrmMain::AdressBlock(const TFrameERPModul *AFrame)
{
  const auto wert = [AFrame](const char *AFeld) { return AFrame->AktuellerWert(QLatin1String(AFeld)).trimmed(); };
  const QStringList zeilen{
      wert("company"),
      (wert("first_name") + u' ' + wert("name")).trimmed(),
      wert("addition1"),
      wert("street"),
      (wert("zip") + u' ' + wert("city")).trimmed(),
      wert("country"),
  };
  // Empty lines are dropped, and each line kept ends with CR LF, the last one included. With only
  // company "A" and city "B" filled the result is "A\r\nB\r\n". An empty result therefore means
  // that no address field had a value, which AdresseKopierenClick uses as its test.
  QString block;
  for (const QString &z : zeilen)
    if (!z.isEmpty())
      block += z + QStringLiteral("\r\n");
  return block;
}

void TfrmMain::AdresseKopierenClick(QObject *)
{
  TFrameERPModul *frame = AktivesModul();
  // What counts as a record depends on the view: in the detail view there must be values, in the
  // list a current id. With no active module the test is false before the frame is touched.
  const bool hatSatz =
      frame && (frame->ImDetail() ? !frame->CurrentValues().isEmpty() : !frame->AktuelleId().isEmpty());
  if (!hatSatz) {
    Hinweis(ERPText(QStringLiteral("Bitte zuerst einen Datensatz (Kunde, Lieferant, Interessent ...) wählen.")));
    return;
  }
  const QString block = AdressBlock(frame);
  // Returning here keeps the present clipboard content instead of replacing it with an empty text.
  if (block.isEmpty()) {
    Hinweis(ERPText(QStringLiteral("Der aktuelle Datensatz hat keine Anschriftsfelder.")));
    return;
  }
  // Plain text only: the values are record data, never markup.
  QApplication::clipboard()->setText(block);
}

void TfrmMain::AnordnungClick(QObject *Sender)
{
  if (FDoks) {
    // Only the tag "zuruecksetzen" resets the arrangement; every other tag, an empty one included,
    // docks all documents.
    if (TagVon(Sender).compare(u"zuruecksetzen", Qt::CaseInsensitive) == 0)
      FDoks->AnordnungZuruecksetzen();
    else
      FDoks->AlleAndocken();
  }
  RibbonZustand();
}

void TfrmMain::MailOptionenClick(QObject *)
{
  // Same order as in CrmClick: an absent service is reported first, and without a login the click
  // then has no effect.
  if (!ERPMailEinstellungenZeigen) {
    ERPInVorbereitungMelden(QStringLiteral("Optionen..."));
    return;
  }
  if (ERPAngemeldet)
    ERPMailEinstellungenZeigen();
}

void TfrmMain::ThemeHellClick(QObject *) { ThemeWaehlen(ThemeHell, true); }

void TfrmMain::ThemeDunkelClick(QObject *) { ThemeWaehlen(ThemeDunkel, true); }

// The house style's key chooses the light theme as well.
void TfrmMain::ThemeOrvandtClick(QObject *) { ThemeWaehlen(ThemeHell, true); }

void TfrmMain::BelegflussClick(QObject *)
{
  // The result of DienstRufen can be ignored, as the user has already been told if the hook is
  // empty. The caption passed here is used only for that message.
  DienstRufen(ERPBelegflussDialogZeigen, QStringLiteral("Belegübernahmeoptionen"));
}

void TfrmMain::VorgabenClick(QObject *) { DienstRufen(VorgabewerteZeigen, QStringLiteral("Vorgabewerte")); }

void TfrmMain::KiClick(QObject *) { DienstRufen(ERPKIDialogZeigen, QStringLiteral("KI-Anbindung ...")); }

void TfrmMain::SperrListeClick(QObject *) { DienstRufen(SperrListeZeigen, QStringLiteral("Datensatzsperren")); }

void TfrmMain::SystemInfoClick(QObject *)
{
  // Server texts are shown as plain text: the box never interprets them.
  const QString server = ERPServerUrl.isEmpty() ? ERPText(QStringLiteral("keiner")) : ERPServerUrl;
  // The server line is shown whether or not a user is logged in, with the translated "keiner"
  // standing in for an empty address. The user name is added only after a login.
  QStringList zeilen{QStringLiteral("kivERP Client"), ERPTextFmt(QStringLiteral("Version %s"), {ProgrammVersion()}),
                     ERPTextFmt(QStringLiteral("Server: %s"), {server})};
  if (ERPAngemeldet)
    zeilen << ERPTextFmt(QStringLiteral("Angemeldeter Benutzer: %s"), {ERPAnmeldename});
  else
    zeilen << ERPText(QStringLiteral("Nicht am Server angemeldet"));
  ERPInfoDialog(ERPText(QStringLiteral("Systeminformation")), zeilen.join(u'\n'));
}

void TfrmMain::UpdatePruefenClick(QObject *) { UpdateAusfuehren(true); }
