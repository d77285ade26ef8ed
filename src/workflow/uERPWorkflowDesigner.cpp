/*
 * Builds and runs the one top-level window in which a workflow is drawn, checked, tried out and
 * stored. The constructor creates menus, toolbars and dock panels, hands the canvas, inspector and
 * text widgets to the inherited editing part, then loads the list and opens its first entry or
 * starts a new draft. Content moves from the service's JSON into FDef, from there to the widgets
 * through InhaltNeuAufbauen, and back through FDef.NachJson when saving. FId tells a stored
 * workflow from a new one, FDirty guards unsaved edits, and FLaden mutes the list while code moves
 * its selection. Steps that would drop the open workflow go through AenderungenSichern first and
 * stop when it returns false. Arrangements of panels and toolbars are kept as user settings,
 * written on close and read back on show.
 */
#include "workflow/uERPWorkflowDesigner.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPBelegfluss.h"
#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/codeeditor/kivCodingEditor.Theme.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "dock/toolbar/kivToolBar.Theme.h"
#include "mask/uERPMaskenSkript.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "workflow/kivERP.Workflow.h"
#include "workflow/uERPWorkflowAufgaben.h"

using namespace kivToolBar;
using namespace kivDockManager;

// When set, this takes the place of the record dialog's exec() in Probelauf: it gets the finished
// dialog, may fill its fields, and its result counts as the dialog's result. Left empty, the
// dialog runs normally.
std::function<int(QDialog &ADialog)> ERPWorkflowProbelaufAntwort;

namespace {

// The open window or null. The constructor sets it and closeEvent clears it, so a window that is
// closed but not yet deleted no longer counts as open.
TfrmWorkflowDesigner *GWorkflowDesigner = nullptr;

const QString &WfDesignerTitel()
{
  static const QString t = QStringLiteral("Workflow-Designer");
  return t;
}

// The glyph name as the glyph store spells it (lookups ignore case); empty when unknown.
QString WfDesignerGlyphName(const QString &AName)
{
  // Built once on first use, with the lower-case name as key and the stored spelling as value.
  // Glyphs that become available after that first call are not found.
  static const QHash<QString, QString> namen = [] {
    QHash<QString, QString> h;
    for (const QString &n : kivRibbon::AvailableGlyphNames())
      h.insert(n.toLower(), n);
    return h;
  }();
  return namen.value(AName.toLower());
}

const QStringList &WfDesignerGlyphSammlungen()
{
  static const QStringList s{QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  return s;
}

// The six panels: id and caption, in panel order.
struct TWfDesignerPanel {
  const char *Id;
  const char *Caption;
};
// The ids must match those passed to AddPanel and AddForm in PanelsAufbauen, because the view menu
// and PanelsAnordnen address the panels by them. The order here is also the order of the entries
// in the view menu.
const TWfDesignerPanel kWfDesignerPanels[] = {{"entwurf", "Entwurf"},     {"palette", "Palette"},
                                               {"inspektor", "Objektinspektor"}, {"liste", "Workflows"},
                                               {"text", "Text / Skript"}, {"protokoll", "Protokoll"}};

TkivDockPalette WfDesignerDockPalette()
{
  const TKivERPThemePalette pal = ERPThemePalette();
  TkivDockPalette p;
  p.Accent = pal.Akzent;
  p.Header = pal.Sekundaer;
  p.Content = pal.Inhalt;
  p.Surface = pal.Navigation;
  p.Border = pal.Rahmen;
  p.Line = pal.Linie;
  p.Text = pal.Text;
  p.TextMuted = pal.TextGedaempft;
  p.Selection = pal.Auswahl;
  p.Hover = pal.Hover;
  // Opaque white in every theme; the other colours follow the current theme palette.
  p.AccentText = 0xFFFFFFFF;
  return p;
}

// Takes its colours from the dock palette instead of the theme directly, so toolbars and panel
// headers stay alike when a mapping is changed there.
TkivToolBarTheme WfDesignerLeistenThema()
{
  const TkivDockPalette d = WfDesignerDockPalette();
  TkivToolBarPalette p;
  p.Accent = d.Accent;
  p.Header = d.Header;
  p.Content = d.Content;
  p.Surface = d.Surface;
  p.Border = d.Border;
  p.Line = d.Line;
  p.Text = d.Text;
  p.TextMuted = d.TextMuted;
  p.Selection = d.Selection;
  p.Hover = d.Hover;
  p.AccentText = d.AccentText;
  TkivToolBarTheme t;
  t.ApplyPalette(p);
  return t;
}

// Callers test the optional and then the type of the root before reading, so an answer of the
// wrong shape is handled as no data.
std::optional<TERPJsonLesen> WfDesignerJson(const QString &AText) { return TERPJsonLesen::Lesen(AText); }

// Rebuilds the inspector's rows when its dock control changes size.
class TWfDesignerGroessenWaechter : public QObject {
public:
  // The owner becomes the QObject parent, so the filter is deleted together with it and needs no
  // other holder.
  TWfDesignerGroessenWaechter(QObject *AOwner, std::function<void()> AAktion) : QObject(AOwner), FAktion(std::move(AAktion)) {}

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override
  {
    // The action runs before the watched object handles the resize itself. The event is then
    // passed on through the base filter, so the object still gets it.
    if (AEvent->type() == QEvent::Resize && FAktion)
      FAktion();
    return QObject::eventFilter(AObjekt, AEvent);
  }

private:
  std::function<void()> FAktion;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Layout store

QString TERPWorkflowDockAblage::EinstellungsSchluessel(const QString &AName)
{
  // A leading dot marks a layout the program keeps for itself: ".persoenlich" becomes
  // "workflow.dock.intern.persoenlich", while "Breit" becomes "workflow.dock.Breit".
  if (AName.startsWith(QLatin1Char('.')))
    return QStringLiteral("workflow.dock.intern.") + AName.mid(1);
  return QStringLiteral("workflow.dock.") + AName;
}

bool TERPWorkflowDockAblage::ReadLayout(const QString &AName, QString &AJson)
{
  // AJson is overwritten even when the result is false. A setting of nothing but white space
  // counts as no layout, which is also how a deleted one reads.
  AJson = ERPEinstellung(EinstellungsSchluessel(AName));
  return !AJson.trimmed().isEmpty();
}

void TERPWorkflowDockAblage::WriteLayout(const QString &AName, const QString &AJson)
{
  ERPEinstellungSetzen(EinstellungsSchluessel(AName), AJson);
  ERPEinstellungenUebertragen();
}

// Deleting stores an empty text under the key, which ReadLayout then reports as not present.
void TERPWorkflowDockAblage::DeleteLayout(const QString &AName) { ERPEinstellungSetzen(EinstellungsSchluessel(AName), QString()); }

// Nothing is listed, so a stored layout can be reached only by a caller that knows its name.
QStringList TERPWorkflowDockAblage::LayoutNames() { return {}; }

// ---------------------------------------------------------------------------------------------
// Entry routines

TfrmWorkflowDesigner *WorkflowDesignerInstanz() { return GWorkflowDesigner; }

// Login is checked before the right, each with its own message, and neither failure creates a
// window. A window that is already open is brought to the front and used again.
void WorkflowDesignerOeffnen(const QString &AId)
{
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(WfDesignerTitel()), ERPText(QStringLiteral("Der Workflow-Designer braucht eine Server-Anmeldung.")));
    return;
  }
  if (!ERPDarf(QStringLiteral("workflow"), QStringLiteral("designen"))) {
    ERPInfoDialog(ERPText(WfDesignerTitel()), ERPText(QStringLiteral("Für den Workflow-Designer fehlt das Recht \"workflow:designen\".")));
    return;
  }
  if (!GWorkflowDesigner)
    new TfrmWorkflowDesigner();
  // The constructor has put the new window into GWorkflowDesigner, which is why the result of new
  // is not kept. The window frees itself when it closes.
  TfrmWorkflowDesigner *d = GWorkflowDesigner;
  d->show();
  d->raise();
  d->activateWindow();
  // An empty id leaves the window on what it already shows: its current workflow, or after
  // creation the first list entry or a new draft.
  if (!AId.isEmpty())
    d->WorkflowOeffnen(AId);
}

bool ERPWorkflowDesignerOffen() { return GWorkflowDesigner != nullptr; }

// Closes without a question: with FDirty off, AenderungenSichern returns true at once and
// closeEvent accepts. Unsaved edits are dropped.
void ERPWorkflowDesignerSchliessen()
{
  if (!GWorkflowDesigner)
    return;
  GWorkflowDesigner->FDirty = false;
  GWorkflowDesigner->close();
}

// ---------------------------------------------------------------------------------------------
// The window

TfrmWorkflowDesigner::TfrmWorkflowDesigner() : QWidget(nullptr)
{
  // Set before anything is built, so code that runs during construction already finds this window
  // through WorkflowDesignerInstanz.
  GWorkflowDesigner = this;
  setObjectName(QStringLiteral("frmWorkflowDesigner"));
  // The window deletes itself after an accepted close, so it must be created with new and no owner
  // may delete it as well.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("kivERP ") + ERPText(WfDesignerTitel()));
  DialogAnmelden(this, QApplication::activeWindow());
  resize(1400, 860);
  const TKivERPThemePalette pal = ERPThemePalette();
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Sekundaer));
  setPalette(p);

  // Status bar.
  FStatus = new QWidget(this);
  FStatus->setObjectName(QStringLiteral("rctStatus"));
  FStatus->setFixedHeight(24);
  FStatus->setAutoFillBackground(true);
  FStatus->setPalette(p);
  auto *sl = new QHBoxLayout(FStatus);
  sl->setContentsMargins(10, 0, 0, 0);
  FLblStatus = new QLabel(FStatus);
  FLblStatus->setObjectName(QStringLiteral("lblStatus"));
  FLblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette lp = FLblStatus->palette();
  lp.setColor(QPalette::WindowText, QColor::fromRgba(pal.TextGedaempft));
  FLblStatus->setPalette(lp);
  sl->addWidget(FLblStatus, 1);

  // The menus come first because PanelsAufbauen ends in AnsichtHaken, which ticks the view entries
  // collected in FMiFenster. Menu and toolbar actions look up the canvas only when they are
  // triggered, so they can be built before it exists.
  MenuesAufbauen();
  LeistenAufbauen();
  PanelsAufbauen();

  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);
  haupt->addWidget(FMenueLeiste);
  haupt->addWidget(FLeisten);
  haupt->addWidget(FDock, 1);
  haupt->addWidget(FStatus);

  ThemeAnwenden(this);

  // A failed list call must not keep the window from opening. The flag carries the failure past
  // the setup of the draft below, whose status text would otherwise replace the notice.
  bool ohneDienst = false;
  try {
    ListeLaden();
  } catch (const std::exception &e) {
    ohneDienst = true;
    ProtokollZeile(ERPText(QStringLiteral("Workflows konnten nicht geladen werden")) + QStringLiteral(": ") + ExceptionMeldung(e), true);
  }
  // FId is still empty here, so selecting row 0 makes ListeGewaehlt treat the entry as a new
  // choice and load it. ListeLaden itself selects nothing when called without an id.
  if (!FWorkflows.isEmpty())
    FListe->setCurrentRow(0);
  else
    NeuerWorkflow();
  // After the new workflow's own line, so the user reads why nothing can be stored.
  if (ohneDienst)
    StatusZeigen(ERPText(QStringLiteral("Server ohne Workflow-Dienst - nur Entwurf, kein Speichern.")));
}

TfrmWorkflowDesigner::~TfrmWorkflowDesigner()
{
  // The comparison matters because closeEvent has already cleared the pointer: a new window may
  // have been opened before this one is deleted, and its entry must survive.
  if (GWorkflowDesigner == this)
    GWorkflowDesigner = nullptr;
  // The panels go while this object still stands whole: their change signals (a list emptied on
  // its way out) must not reach handlers of a half-destroyed window.
  if (FListe)
    FListe->blockSignals(true);
  // FDock is set to null before the delete, so PanelAktivieren and AnsichtHaken return early if
  // something calls them while the dock is going. The close callback captures this and is removed
  // for the same reason.
  if (FDock) {
    kivDockManager::TkivDockManager *dock = FDock;
    FDock = nullptr;
    dock->OnPanelClosed = nullptr;
    delete dock;
  }
}

QString TfrmWorkflowDesigner::FensterTitel() const { return windowTitle(); }

void TfrmWorkflowDesigner::StatusZeigen(const QString &AText)
{
  TERPWorkflowBearbeitung::StatusZeigen(AText);
  if (FLblStatus)
    FLblStatus->setText(AText);
}

QString TfrmWorkflowDesigner::StatusText() const { return FLblStatus ? FLblStatus->text() : QString(); }

QString TfrmWorkflowDesigner::ProtokollText() const { return FProtokoll ? FProtokoll->toPlainText() : QString(); }

void TfrmWorkflowDesigner::PanelAktivieren(const QString &APanelId)
{
  if (FDock)
    FDock->ActivatePanel(APanelId);
}

// popup() returns at once and expects global coordinates. The menu's entry calls AuswahlLoeschen,
// so it works on the current selection and not on the node under the point.
void TfrmWorkflowDesigner::KnotenMenueZeigen(const QPointF &AScreenPos)
{
  if (FPopup)
    FPopup->popup(AScreenPos.toPoint());
}

// --- menus and toolbars ------------------------------------------------------------------------

QMenu *TfrmWorkflowDesigner::MenueAnlegen(const QString &ACaption)
{
  auto *menue = new QMenu(this);
  // The untranslated caption serves as the object name, so Menue() and MenueEintrag() find entries
  // in any display language. The button for "Datei" is named "mnuDatei".
  menue->setObjectName(ACaption);
  TkivToolButton *knopf =
      FMenueLeiste->AddButton(QString(), ERPText(ACaption), nullptr, TkivToolButtonStyle::tbsMenu, ERPText(ACaption));
  knopf->setObjectName(QStringLiteral("mnu") + ACaption);
  knopf->SetShowCaption(true);
  knopf->SetDropdownMenu(menue);
  FMenues << menue;
  return menue;
}

QAction *TfrmWorkflowDesigner::Eintrag(QMenu *AMenue, const QString &ACaption, std::function<void()> AAktion,
                                       const QKeySequence &ATaste)
{
  QAction *a = AMenue->addAction(ERPText(ACaption));
  a->setObjectName(ACaption);
  // These menus hang on toolbar buttons and not on a QMenuBar, so the action is also added to the
  // window; otherwise its shortcut would not fire while the menu is closed. Entries without a key
  // stay in the menu only.
  if (!ATaste.isEmpty()) {
    a->setShortcut(ATaste);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  // The wrapper drops the checked flag that triggered() delivers. Without an action nothing is
  // connected and the entry is inert.
  if (AAktion)
    QObject::connect(a, &QAction::triggered, this, [AAktion] { AAktion(); });
  return a;
}

QMenu *TfrmWorkflowDesigner::Menue(const QString &ACaption) const
{
  for (QMenu *m : FMenues)
    if (m->objectName() == ACaption)
      return m;
  return nullptr;
}

// Searches the menus in the order they were built and returns the first match. The caption must be
// given as in the source, including a doubled ampersand as in "Speichern && aktivieren".
QAction *TfrmWorkflowDesigner::MenueEintrag(const QString &ACaption) const
{
  for (QMenu *m : FMenues)
    for (QAction *a : m->actions())
      if (a->objectName() == ACaption)
        return a;
  return nullptr;
}

void TfrmWorkflowDesigner::MenuesAufbauen()
{
  FMenueLeiste = new TkivToolBar(this);
  FMenueLeiste->setObjectName(QStringLiteral("tbMenue"));
  FMenueLeiste->SetBarStyle(TkivToolBarStyle::tbbMenuBar);
  FMenueLeiste->setFixedHeight(28);
  FMenueLeiste->SetTheme(WfDesignerLeistenThema());

  QMenu *datei = MenueAnlegen(QStringLiteral("Datei"));
  Eintrag(datei, QStringLiteral("Neuer Workflow"), [this] {
    // A new draft replaces the open workflow, so it starts only if the changes were saved or
    // discarded.
    if (AenderungenSichern())
      NeuerWorkflow();
  }, QKeySequence(QStringLiteral("Ctrl+N")));
  Eintrag(datei, QStringLiteral("Vorgabe-Workflow einfügen..."), [this] { VorgabenZeigen(); }, {});
  datei->addSeparator();
  Eintrag(datei, QStringLiteral("Speichern (Entwurf)"), [this] { WorkflowSpeichern(false); }, QKeySequence(QStringLiteral("Ctrl+S")));
  Eintrag(datei, QStringLiteral("Speichern && aktivieren"), [this] { WorkflowSpeichern(true); }, {});
  Eintrag(datei, QStringLiteral("Deaktivieren"), [this] { WorkflowDeaktivieren(); }, {});
  Eintrag(datei, QStringLiteral("Workflow löschen"), [this] { WorkflowLoeschen(); }, {});
  datei->addSeparator();
  Eintrag(datei, QStringLiteral("Schließen"), [this] { close(); }, {});

  QMenu *bearbeiten = MenueAnlegen(QStringLiteral("Bearbeiten"));
  Eintrag(bearbeiten, QStringLiteral("Knoten / Verbindung löschen"), [this] { AuswahlLoeschen(); }, QKeySequence(Qt::Key_Delete));
  bearbeiten->addSeparator();
  Eintrag(bearbeiten, QStringLiteral("Prüfen (Lücken, Verbindungen)"), [this] { Pruefen(); }, QKeySequence(Qt::Key_F9));
  Eintrag(bearbeiten, QStringLiteral("Probelauf gegen einen Datensatz..."), [this] { Probelauf(); }, {});

  QMenu *ansicht = MenueAnlegen(QStringLiteral("Ansicht"));
  for (const TWfDesignerPanel &p : kWfDesignerPanels) {
    const QString id = QString::fromLatin1(p.Id);
    // A click flips the tick of a checkable action by itself. PanelUmschalten ends in
    // AnsichtHaken, which puts the tick back to the panel's real state.
    QAction *a = Eintrag(ansicht, QString::fromUtf8(p.Caption), [this, id] { PanelUmschalten(id); }, {});
    a->setCheckable(true);
    a->setChecked(true);
    // AnsichtHaken reads the panel id from here, so an entry without it could not be matched to
    // its panel.
    a->setData(id);
    FMiFenster << a;
  }
  ansicht->addSeparator();
  Eintrag(ansicht, QStringLiteral("Alles sichtbar"), [this] {
    if (FFlaeche)
      FFlaeche->AlleSichtbar();
  }, {});
  Eintrag(ansicht, QStringLiteral("Läufe und Protokoll"), [this] { LaeufeZeigen(); }, {});
  ansicht->addSeparator();
  Eintrag(ansicht, QStringLiteral("Fensteranordnung zurücksetzen"), [this] { FensterStandard(); }, {});
  Eintrag(ansicht, QStringLiteral("Werkzeugleisten zurücksetzen"), [this] { LeistenZuruecksetzen(); }, {});
  // The ticks are read afresh each time the menu opens, since panels can also be shown or hidden
  // without using it.
  QObject::connect(ansicht, &QMenu::aboutToShow, this, [this] { AnsichtHaken(); });

  FPopup = new QMenu(this);
  FPopup->setObjectName(QStringLiteral("pmKnoten"));
  QAction *loeschen = FPopup->addAction(ERPText(QStringLiteral("Knoten löschen")));
  QObject::connect(loeschen, &QAction::triggered, this, [this] { AuswahlLoeschen(); });
}

// Stores the glyph name per button and looks it up while painting, so the button's image follows
// the map and the colour passed in at that moment. An unknown name paints nothing.
void TfrmWorkflowDesigner::KnopfGlyphSetzen(TkivToolButton *AKnopf, const QString &AGlyph)
{
  FGlyphZuKnopf.insert(AKnopf, AGlyph);
  AKnopf->SetOnPaintGlyph([this](QObject *Sender, QPainter *ACanvas, const QRectF &ARect, TAlphaColor AColor, float AOpacity) {
    const QString glyph = WfDesignerGlyphName(FGlyphZuKnopf.value(static_cast<TkivToolButton *>(Sender)));
    if (glyph.isEmpty())
      return;
    // The image is requested in device pixels to stay sharp on scaled screens: a width of 16 at a
    // ratio of 1.5 asks for 24. The lower bound is 12, so a width of 8 at ratio 1 still asks for
    // 12, and drawing fits the image into ARect.
    const qreal skala = ACanvas->device() ? ACanvas->device()->devicePixelRatioF() : 1.0;
    const int kante = std::max(12, int(std::lround(ARect.width() * skala)));
    const QImage *bild = kivRibbon::GlyphBitmap(glyph, WfDesignerGlyphSammlungen(), kante, AColor, AColor);
    if (!bild)
      return;
    // The button's opacity is multiplied with the painter's own and the old value is restored,
    // because the painter is used on after this callback. With 0.5 set before and 0.5 passed in,
    // the glyph is drawn at 0.25.
    const qreal alt = ACanvas->opacity();
    ACanvas->setOpacity(alt * AOpacity);
    ACanvas->drawImage(ARect, *bild);
    ACanvas->setOpacity(alt);
  });
}

void TfrmWorkflowDesigner::LeistenAufbauen()
{
  FLeisten = new TkivControlBar(this);
  FLeisten->setObjectName(QStringLiteral("cbWorkflow"));
  FLeisten->SetTheme(WfDesignerLeistenThema());
  FLeisten->SetAutoSize(true);
  struct TKnopf {
    const char *Glyph;
    const char *Hinweis;
    std::function<void()> Aktion;
  };
  // Each bar is a row of buttons in display order. An entry with an empty glyph name stands for a
  // separator, and its action is not used.
  const struct {
    const char *Name, *Caption;
    std::vector<TKnopf> Knoepfe;
  } leisten[] = {
      {"tbDatei",
       "Datei",
       {{"arrow_exit", "Designer schließen", [this] { close(); }},
        {"", "", nullptr},
        {"document", "Neuer Workflow", [this] {
           if (AenderungenSichern())
             NeuerWorkflow();
         }},
        {"sparkle", "Vorgabe-Workflow einfügen ...", [this] { VorgabenZeigen(); }},
        {"", "", nullptr},
        {"Save", "Speichern (Entwurf)", [this] { WorkflowSpeichern(false); }},
        {"checkmark_circle", "Speichern && aktivieren", [this] { WorkflowSpeichern(true); }},
        {"pause_circle", "Deaktivieren", [this] { WorkflowDeaktivieren(); }},
        {"dismiss", "Workflow löschen", [this] { WorkflowLoeschen(); }}}},
      {"tbBearbeiten",
       "Bearbeiten",
       {{"checkmark", "Prüfen (Lücken, Verbindungen) (F9)", [this] { Pruefen(); }},
        {"play", "Probelauf gegen einen Datensatz (ohne Datenänderung)", [this] { Probelauf(); }},
        {"", "", nullptr},
        {"delete", "Gewählten Knoten / gewählte Verbindung löschen (Entf)", [this] { AuswahlLoeschen(); }}}},
      {"tbAnsicht",
       "Ansicht",
       {{"zoom_fit", "Alles sichtbar", [this] {
           if (FFlaeche)
             FFlaeche->AlleSichtbar();
         }},
        {"apps_list", "Läufe und Protokoll (Mandant > Workflows)", [this] { LaeufeZeigen(); }},
        {"window", "Fensteranordnung zurücksetzen", [this] { FensterStandard(); }}}},
  };
  for (const auto &l : leisten) {
    auto *band = new TkivToolBar(FLeisten);
    band->setObjectName(QString::fromLatin1(l.Name));
    band->SetCaption(ERPText(QString::fromLatin1(l.Caption)));
    for (const TKnopf &k : l.Knoepfe) {
      if (!*k.Glyph) {
        band->AddSeparator();
        continue;
      }
      const QString hinweis = QString::fromUtf8(k.Hinweis);
      // Copied because the table is local to this routine, while the button keeps the callback for
      // as long as it lives.
      const std::function<void()> aktion = k.Aktion;
      TkivToolButton *knopf = band->AddButton(QString(), ERPText(hinweis), [aktion](QObject *) { aktion(); });
      knopf->setObjectName(hinweis);
      KnopfGlyphSetzen(knopf, QString::fromLatin1(k.Glyph));
      // VorgabenZeigen opens its menu below this button. It is recognised by its glyph name, so a
      // change of that name in the table must be made here too.
      if (QLatin1String(k.Glyph) == QLatin1String("sparkle"))
        FBtnVorgabe = knopf;
    }
  }
}

// --- panels ----------------------------------------------------------------------------------

void TfrmWorkflowDesigner::PanelsAufbauen()
{
  const TKivERPThemePalette pal = ERPThemePalette();

  // Canvas.
  FEntwurf = new QWidget(this);
  FEntwurf->setObjectName(QStringLiteral("lytEntwurf"));
  FFlaeche = new TKivERPWorkflowFlaeche(FEntwurf);
  FFlaeche->setObjectName(QStringLiteral("flaeche"));
  SetAlign(FFlaeche, TAlignLayout::Client);

  // Palette.
  auto *palette = new QScrollArea(this);
  palette->setObjectName(QStringLiteral("sbPalette"));
  palette->setFrameShape(QFrame::NoFrame);
  palette->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FPalette = palette;

  // Inspector.
  FInspektor = new TfrmObjektInspektor(this);
  FInspektor->setObjectName(QStringLiteral("inspektor"));

  // List of workflows.
  FListeHuelle = new QWidget(this);
  FListeHuelle->setObjectName(QStringLiteral("lytListe"));
  FListe = new QListWidget(FListeHuelle);
  FListe->setObjectName(QStringLiteral("lbWorkflows"));
  SetAlign(FListe, TAlignLayout::Client);
  // The signal also comes when code moves the selection or clears the list. ListeLaden and
  // ListeAuswahlSetzen hold FLaden during that time, so ListeGewaehlt ignores those changes.
  QObject::connect(FListe, &QListWidget::currentRowChanged, this, [this] { ListeGewaehlt(); });

  // Text and script panel.
  FTextHuelle = new QWidget(this);
  FTextHuelle->setObjectName(QStringLiteral("lytText"));
  FTextTitel = new QLabel(FTextHuelle);
  FTextTitel->setObjectName(QStringLiteral("lblTextTitel"));
  FTextTitel->setFixedHeight(22);
  QPalette tp = FTextTitel->palette();
  tp.setColor(QPalette::WindowText, QColor::fromRgba(pal.TextGedaempft));
  FTextTitel->setPalette(tp);
  SetAlign(FTextTitel, TAlignLayout::Top, QMarginsF(6, 0, 0, 0));
  FText = new QPlainTextEdit(FTextHuelle);
  FText->setObjectName(QStringLiteral("memText"));
  FText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SetAlign(FText, TAlignLayout::Client);
  FCode = new kivCodingEditor::TkivCodingEditor(FTextHuelle);
  FCode->setObjectName(QStringLiteral("edCode"));
  // Memo and code editor both fill the rest of the panel, so only one of them may be visible at a
  // time. The editor starts hidden.
  SetAlign(FCode, TAlignLayout::Client);
  FCode->hide();
  QStringList namen = ERPSkriptBezeichner();
  // The names a workflow script can use are added by hand to the general script names, so the
  // editor knows both groups.
  namen << QStringLiteral("Flow") << QStringLiteral("Record") << QStringLiteral("Field") << QStringLiteral("SetField")
        << QStringLiteral("GetVar") << QStringLiteral("SetVar") << QStringLiteral("Log") << QStringLiteral("Cancel")
        << QStringLiteral("CreateRecord") << QStringLiteral("Transfer") << QStringLiteral("SendMail") << QStringLiteral("CreateTask");
  FCode->SetHostNames(namen);
  // Starts from the complete dark or light set and replaces only the surface and text colours. The
  // colours not set below stay matched to a dark or light background.
  kivCodingEditor::TkivCodePalette cp = IstDunkel() ? kivCodingEditor::TkivCodePalette::Dark() : kivCodingEditor::TkivCodePalette::Light();
  cp.Surface = pal.Inhalt;
  cp.Gutter = pal.Sekundaer;
  cp.Border = pal.Rahmen;
  cp.Text = pal.Text;
  cp.GutterText = pal.TextGedaempft;
  FCode->ApplyPalette(cp);

  // Protocol.
  FProtokoll = new QPlainTextEdit(this);
  FProtokoll->setObjectName(QStringLiteral("memProtokoll"));
  FProtokoll->setReadOnly(true);
  FProtokoll->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  // The editing connects canvas, palette, inspector, memo and editor.
  BearbeitungVerbinden();

  FDock = new TkivDockManager(this);
  FDock->setObjectName(QStringLiteral("dock"));
  TkivDockTheme thema;
  thema.ApplyPalette(WfDesignerDockPalette());
  FDock->SetTheme(thema);
  FAblage = std::make_shared<TERPWorkflowDockAblage>();
  FDock->LayoutStore = FAblage;
  // The name the dock saves and loads its arrangement under. Its leading dot sends it to the
  // internal settings key in TERPWorkflowDockAblage. Store and name must be set before showEvent
  // calls LoadAutoLayout.
  FDock->SetAutoSaveName(QStringLiteral(".persoenlich"));
  FDock->SetRestoreMainWindow(true);
  // Keeps the ticks in the view menu right when a panel is closed from the dock itself.
  FDock->OnPanelClosed = [this](QObject *, TkivDockPanel *) { AnsichtHaken(); };

  FDock->BeginUpdate();
  TkivDockPanel *entwurf = FDock->AddPanel(QStringLiteral("entwurf"), FEntwurf, ERPText(QStringLiteral("Entwurf")));
  // The palette and the text panel are docked relative to the canvas panel, which is set to be
  // neither closed nor hidden automatically.
  entwurf->SetCanClose(false);
  entwurf->SetCanAutoHide(false);
  entwurf->SetMinWidth(300);
  FDock->AddPanel(QStringLiteral("palette"), FPalette, ERPText(QStringLiteral("Palette")))->SetMinWidth(120);
  FDock->AddForm(QStringLiteral("inspektor"), FInspektor, ERPText(QStringLiteral("Objektinspektor")));
  // The dock took the form's contents; the emptied form must not show over the window.
  FInspektor->hide();
  FDock->AddPanel(QStringLiteral("liste"), FListeHuelle, ERPText(QStringLiteral("Workflows")));
  FDock->AddPanel(QStringLiteral("text"), FTextHuelle, ERPText(QStringLiteral("Text / Skript")));
  FDock->AddPanel(QStringLiteral("protokoll"), FProtokoll, ERPText(QStringLiteral("Protokoll")));
  FDock->EndUpdate();
  // The manager hands contents back without a parent when it goes; the panels free them instead.
  for (int i = 0; i < FDock->PanelCount(); ++i)
    FDock->Panels(i)->SetOwnsContent(true);
  if (TkivDockPanel *inspektor = FDock->FindPanel(QStringLiteral("inspektor")))
    if (QWidget *huelle = inspektor->DockControl()) {
      // The filter belongs to the panel's dock control, not to the inspector. The guarded pointer
      // turns a resize that arrives after the inspector is gone into a no-op.
      QPointer<TfrmObjektInspektor> insp(FInspektor.data());
      huelle->installEventFilter(new TWfDesignerGroessenWaechter(huelle, [insp] {
        if (insp)
          insp->NeuAufbauen();
      }));
    }
  FensterStandard();
}

void TfrmWorkflowDesigner::FensterStandard()
{
  // Leaves a margin of 24 on every side: a work area of 1920 x 1040 at 0,0 gives a window at 24,24
  // with 1872 x 992. An area of 48 or less in either direction keeps the present geometry, but the
  // panels are arranged all the same.
  const QRectF a = DialogArbeitsbereich(this);
  if (a.width() > 48 && a.height() > 48)
    setGeometry(int(a.left()) + 24, int(a.top()) + 24, int(a.width()) - 48, int(a.height()) - 48);
  PanelsAnordnen();
}

void TfrmWorkflowDesigner::PanelsAnordnen()
{
  if (!FDock)
    return;
  // The whole rearrangement runs in one update block. Closed panels are shown first, so that each
  // of them is present when it is docked.
  FDock->BeginUpdate();
  for (const TWfDesignerPanel &p : kWfDesignerPanels)
    FDock->ShowPanel(QString::fromLatin1(p.Id));
  FDock->Dock(QStringLiteral("entwurf"), TkivDockPosition::dkCenter);
  // All panels as tabs of one group first, so the shares below apply to a clean site whatever
  // arrangement the user left (docking a placed panel again would split the leftovers).
  for (const TWfDesignerPanel &p : kWfDesignerPanels)
    if (QLatin1String(p.Id) != QLatin1String("entwurf"))
      FDock->Dock(QString::fromLatin1(p.Id), TkivDockPosition::dkCenter, QStringLiteral("entwurf"));
  // The order of these calls shapes the result. The protocol uses the inspector as its target, so
  // the inspector must have its place on the right before the protocol can go below it; palette
  // and text likewise refer to the canvas panel.
  FDock->Dock(QStringLiteral("liste"), TkivDockPosition::dkLeft, QString(), 0.18);
  FDock->Dock(QStringLiteral("palette"), TkivDockPosition::dkLeft, QStringLiteral("entwurf"), 0.14);
  FDock->Dock(QStringLiteral("inspektor"), TkivDockPosition::dkRight, QString(), 0.24);
  FDock->Dock(QStringLiteral("text"), TkivDockPosition::dkBottom, QStringLiteral("entwurf"), 0.26);
  FDock->Dock(QStringLiteral("protokoll"), TkivDockPosition::dkBottom, QStringLiteral("inspektor"), 0.3);
  FDock->ActivatePanel(QStringLiteral("entwurf"));
  FDock->EndUpdate();
  AnsichtHaken();
}

void TfrmWorkflowDesigner::AnsichtHaken()
{
  if (!FDock)
    return;
  // setChecked() does not emit triggered(), so updating a tick does not run PanelUmschalten again.
  for (QAction *a : FMiFenster)
    a->setChecked(FDock->IsPanelVisible(a->data().toString()));
}

void TfrmWorkflowDesigner::PanelUmschalten(const QString &AId)
{
  if (!FDock)
    return;
  if (FDock->IsPanelVisible(AId)) {
    FDock->ClosePanel(AId);
  } else {
    // Showing alone could leave the panel behind another tab of its group, so it is activated as
    // well.
    FDock->ShowPanel(AId);
    FDock->ActivatePanel(AId);
  }
  AnsichtHaken();
}

void TfrmWorkflowDesigner::LeistenZuruecksetzen()
{
  FLeisten->ResetLayout();
  // The stored arrangement is emptied too, and showEvent skips an empty setting. A later close
  // writes the arrangement of that moment again.
  ERPEinstellungSetzen(QStringLiteral("workflow.leisten"), QString());
}

void TfrmWorkflowDesigner::showEvent(QShowEvent *AEvent)
{
  QWidget::showEvent(AEvent);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Going on would replace the user's current arrangement with the default one.
  if (AEvent->spontaneous())
    return;
  // The default arrangement is laid down first, then the saved toolbar and panel layouts are put
  // on top. If nothing was saved, the default stays.
  FensterStandard();
  const QString leisten = ERPEinstellung(QStringLiteral("workflow.leisten"));
  if (!leisten.trimmed().isEmpty()) {
    // A saved toolbar layout can fail by returning false or by raising. Both end in the default
    // layout, so a bad setting does not stop the window from showing.
    try {
      if (!FLeisten->LoadLayout(leisten))
        FLeisten->ResetLayout();
    } catch (...) {
      FLeisten->ResetLayout();
    }
  }
  AnsichtHaken();
  // The second synchronisation waits in the event queue until the current show handling is done.
  // By then the window may be closed or deleted: QPointer covers the deletion, the comparison with
  // GWorkflowDesigner covers a window closed but still alive.
  if (FDock && FDock->LoadAutoLayout()) {
    QPointer<TfrmWorkflowDesigner> selbst(this);
    QMetaObject::invokeMethod(
        this,
        [selbst] {
          if (selbst && GWorkflowDesigner == selbst.data() && selbst->FDock) {
            selbst->FDock->Synchronize();
            selbst->AnsichtHaken();
          }
        },
        Qt::QueuedConnection);
  }
}

void TfrmWorkflowDesigner::closeEvent(QCloseEvent *AEvent)
{
  // Ignoring the event keeps the window open when the user cancels or saving fails. Once a close
  // was accepted, FSchliessend keeps a second close event from asking again.
  if (!FSchliessend && !AenderungenSichern()) {
    AEvent->ignore();
    return;
  }
  FSchliessend = true;
  // The panel arrangement is saved here, while the dock still exists and holds all panels.
  if (FDock)
    FDock->SaveAutoLayout();
  ERPEinstellungSetzen(QStringLiteral("workflow.leisten"), FLeisten->SaveLayout());
  // Deletion follows later through the event loop. Clearing the pointer now lets
  // WorkflowDesignerOeffnen create a fresh window in between instead of reviving this one.
  if (GWorkflowDesigner == this)
    GWorkflowDesigner = nullptr;
  AEvent->accept();
}

// --- list --------------------------------------------------------------------------------------

void TfrmWorkflowDesigner::ListeLaden(const QString &AId)
{
  // While FLaden is set, clearing, filling and selecting do not open a workflow. The small guard
  // object resets it on every way out, including an exception from the service, which is passed on
  // to the caller.
  FLaden = true;
  struct TLadenEnde {
    bool &F;
    ~TLadenEnde() { F = false; }
  } ende{FLaden};
  // Entries and lines stay together: a failed call leaves both as they were.
  const QString antwort = WorkflowDienst()->Liste();
  // Reached only after the service has answered. An answer that is not a JSON array leaves the
  // list empty.
  FWorkflows.clear();
  FListe->clear();
  const std::optional<TERPJsonLesen> j = WfDesignerJson(antwort);
  int index = -1;
  if (j && j->Wurzel().is_array()) {
    for (const TJson &e : j->Wurzel()) {
      TListenEintrag w;
      // An element that is not an object still gets an entry, so row i of the widget stays
      // FWorkflows[i], which ListeGewaehlt relies on.
      if (e.is_object()) {
        w.Id = TERPJsonLesen::Text(e, "id");
        w.Name = TERPJsonLesen::Text(e, "name");
        w.Status = TERPJsonLesen::Text(e, "status");
        w.AktiveLaeufe = TERPJsonLesen::Text(e, "aktive_laeufe", QStringLiteral("0"));
      } else {
        w.AktiveLaeufe = QStringLiteral("0");
      }
      // A workflow "Mahnung" with status "aktiv" and two active runs reads "Mahnung   [aktiv]
      // (2)". The bracketed number is left out when the count is the text "0".
      QString zeile = w.Name + QStringLiteral("   [") + ERPText(w.Status) + QLatin1Char(']');
      if (w.AktiveLaeufe != QLatin1String("0"))
        zeile += QStringLiteral("  (") + w.AktiveLaeufe + QLatin1Char(')');
      // The size before appending is the row this entry will get. The first match wins, and ids
      // are compared without regard to case.
      if (index < 0 && !AId.isEmpty() && QString::compare(w.Id, AId, Qt::CaseInsensitive) == 0)
        index = int(FWorkflows.size());
      FWorkflows << w;
      FListe->addItem(zeile);
    }
  }
  if (index >= 0)
    FListe->setCurrentRow(index);
}

// Moves the selection without opening anything. An empty or unknown id gives -1, which leaves no
// row selected, as for a new draft.
void TfrmWorkflowDesigner::ListeAuswahlSetzen(const QString &AId)
{
  FLaden = true;
  int index = -1;
  for (int i = 0; i < FWorkflows.size() && !AId.isEmpty(); ++i)
    if (QString::compare(FWorkflows[i].Id, AId, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  if (FListe->currentRow() != index)
    FListe->setCurrentRow(index);
  FLaden = false;
}

void TfrmWorkflowDesigner::ListeGewaehlt()
{
  const int r = FListe->currentRow();
  if (FLaden || r < 0 || r >= FWorkflows.size())
    return;
  // Copied, because saving inside AenderungenSichern reloads the list and rebuilds FWorkflows,
  // after which row r may hold another workflow.
  const QString id = FWorkflows[r].Id;
  if (QString::compare(id, FId, Qt::CaseInsensitive) == 0)
    return;
  // If the user cancels or saving fails, the selection goes back to the workflow that is still
  // open. Otherwise WorkflowOeffnen sets the selection itself, even when saving has moved it to
  // the old entry.
  if (AenderungenSichern())
    WorkflowOeffnen(id);
  else
    ListeAuswahlSetzen(FId);
}

// To be called after FDef was replaced, with FAuswahl already cleared, since the ids of the old
// nodes mean nothing in the new definition. Canvas, inspector and text panel are all refilled from
// the fields.
void TfrmWorkflowDesigner::InhaltNeuAufbauen(bool AAnsichtEinpassen)
{
  FlaecheAufbauen();
  if (AAnsichtEinpassen && FFlaeche)
    FFlaeche->AlleSichtbar();
  InspektorAufbauen();
  TextAnzeigen();
}

// --- server operations -------------------------------------------------------------------------

void TfrmWorkflowDesigner::WorkflowOeffnen(const QString &AId)
{
  QString antwort;
  // A service error or an answer that is not an object returns before any field is changed, so the
  // open workflow stays complete.
  try {
    antwort = WorkflowDienst()->Laden(AId);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  const std::optional<TERPJsonLesen> j = WfDesignerJson(antwort);
  if (!j || !j->Wurzel().is_object())
    return;
  const TJson &o = j->Wurzel();
  FId = TERPJsonLesen::Text(o, "id");
  FCode_ = TERPJsonLesen::Text(o, "code");
  FName = TERPJsonLesen::Text(o, "name");
  FStatusWf = TERPJsonLesen::Text(o, "status");
  const QString version = TERPJsonLesen::Text(o, "version", QStringLiteral("1"));
  // The definition arrives as a text field that itself contains JSON, so it is parsed separately
  // from the enclosing answer.
  FDef.AusJson(TERPJsonLesen::Text(o, "definition_json"));
  FAuswahl.clear();
  FDirty = false;
  InhaltNeuAufbauen(true);
  FProtokoll->clear();
  StatusZeigen(ERPTextFmt(QStringLiteral("%s  [%s]  Version %s"), {FName, ERPText(FStatusWf), version}));
  // Needed when the workflow was opened by id from outside the list, or when saving left the
  // selection on the previous entry.
  ListeAuswahlSetzen(FId);
}

void TfrmWorkflowDesigner::NeuerWorkflow()
{
  // An empty id means the workflow is not stored: saving sends it empty and takes the id from the
  // answer, deactivating does nothing, and deleting only starts another draft.
  FId.clear();
  FCode_.clear();
  FName = ERPText(QStringLiteral("Neuer Workflow"));
  FStatusWf = QStringLiteral("entwurf");
  FDef.AusJson(QString());
  FDef.Ausloeser.Ereignis = QStringLiteral("angelegt");
  TERPWorkflowKnoten start;
  start.Id = TERPWorkflowDefinition::NeueId(FDef);
  start.Typ = QStringLiteral("start");
  start.Titel = ERPText(QStringLiteral("Start"));
  start.X = 60;
  start.Y = 120;
  FDef.Knoten << start;
  FAuswahl.clear();
  // Set after the start node was added, so an untouched draft can be closed or replaced without a
  // question.
  FDirty = false;
  ListeAuswahlSetzen(QString());
  InhaltNeuAufbauen(false);
  StatusZeigen(ERPText(QStringLiteral("Neuer Workflow - Auslöser im Objektinspektor festlegen, Knoten aus der Palette einfügen.")));
}

// True means the caller may replace or close the open workflow. After a discard FDirty is still
// set, and the caller's next step has to deal with it.
bool TfrmWorkflowDesigner::AenderungenSichern()
{
  if (!FDirty)
    return true;
  const int wahl = ERPAuswahlDialog(windowTitle(), ERPText(QStringLiteral("Der Workflow wurde geändert. Speichern?")),
                                    {ERPText(QStringLiteral("Abbrechen")), ERPText(QStringLiteral("Verwerfen")),
                                     ERPText(QStringLiteral("Speichern"))},
                                    2);
  // The result is the button's index: 0 cancels, 1 discards, 2 saves. Any other value counts as
  // cancel, and a failed save returns false too, so the edits are kept.
  if (wahl == 1)
    return true;
  if (wahl == 2)
    return WorkflowSpeichern(false);
  return false;
}

bool TfrmWorkflowDesigner::WorkflowSpeichern(bool AAktivieren)
{
  if (FName.trimmed().isEmpty()) {
    ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Bitte dem Workflow einen Namen geben (Objektinspektor > Workflow > Name).")));
    return false;
  }
  // A plain save keeps an active workflow active. With AAktivieren false, "aktiv" is sent as
  // "aktiv", while "inaktiv" and "entwurf" are both sent as "entwurf".
  const QString status = AAktivieren || QString::compare(FStatusWf, QStringLiteral("aktiv"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("aktiv")
                             : QStringLiteral("entwurf");
  QString antwort;
  ERPWarteCursor(true);
  try {
    antwort = WorkflowDienst()->Speichern(FId, FCode_, FName, FDef.NachJson(), status);
  } catch (const std::exception &e) {
    // The wait cursor is taken back before the error dialog opens, and again on the normal path
    // below.
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
    return false;
  }
  ERPWarteCursor(false);
  const std::optional<TERPJsonLesen> j = WfDesignerJson(antwort);
  if (!j || !j->Wurzel().is_object())
    return false;
  const TJson &o = j->Wurzel();
  // The service's values replace the local ones: a first save gets its id here, and the status may
  // differ from the one requested, for instance when activation was refused.
  FId = TERPJsonLesen::Text(o, "id");
  FCode_ = TERPJsonLesen::Text(o, "code");
  FStatusWf = TERPJsonLesen::Text(o, "status");
  ProtokollZeile(QString(), true);
  int fehler = 0;
  // The save has already happened when these findings arrive, so they are only listed in the
  // protocol and do not make the routine return false.
  if (const TJson *liste = TERPJsonLesen::Array(o, "fehler")) {
    for (const TJson &f : *liste) {
      ProtokollZeile(ERPText(QStringLiteral("Prüfung")) + QStringLiteral(": ") + TERPJsonLesen::WertText(f), false);
      ++fehler;
    }
  }
  if (fehler > 0 && AAktivieren)
    ProtokollZeile(ERPText(QStringLiteral("Nicht aktiviert - erst die Punkte oben beheben. Gespeichert als Entwurf.")), false);
  FDirty = false;
  // A failed reload of the list is reported, but the workflow is stored, so the result stays true
  // and a waiting close or switch can go on.
  try {
    ListeLaden(FId);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
  }
  StatusZeigen(ERPTextFmt(QStringLiteral("%s gespeichert [%s]"), {FName, ERPText(FStatusWf)}));
  return true;
}

void TfrmWorkflowDesigner::WorkflowDeaktivieren()
{
  if (FId.isEmpty())
    return;
  try {
    WorkflowDienst()->Deaktivieren(FId);
    // Changed only once the service call has returned without raising. Unsaved edits and FDirty
    // are left as they are.
    FStatusWf = QStringLiteral("inaktiv");
    ListeLaden(FId);
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  StatusZeigen(ERPTextFmt(QStringLiteral("%s ist inaktiv"), {FName}));
}

void TfrmWorkflowDesigner::WorkflowLoeschen()
{
  // Without an id there is nothing on the server to delete, so no question is asked and no service
  // call is made.
  if (FId.isEmpty()) {
    NeuerWorkflow();
    return;
  }
  if (!ERPFrageDialog(windowTitle(),
                      ERPTextFmt(QStringLiteral("Workflow \"%s\" löschen? Laufende Instanzen werden nicht fortgesetzt."), {FName}),
                      ERPText(QStringLiteral("Löschen")), ERPText(QStringLiteral("Abbrechen"))))
    return;
  try {
    WorkflowDienst()->Loeschen(FId);
    // Cleared before the list is rebuilt, so the later move to another entry does not offer to
    // save the workflow just deleted.
    FDirty = false;
    ListeLaden();
  } catch (const std::exception &e) {
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  if (FWorkflows.isEmpty()) {
    NeuerWorkflow();
  } else {
    // The deleted workflow is gone: opening the first entry must not count as staying on it.
    FId.clear();
    // The signal comes only when the row changes. Going through -1, which ListeGewaehlt ignores,
    // makes row 0 count as a change and open.
    FListe->setCurrentRow(-1);
    FListe->setCurrentRow(0);
  }
}

void TfrmWorkflowDesigner::VorgabenZeigen()
{
  // Built on first use and kept for the life of the window, so the presets are requested from the
  // service once.
  if (!FVorgabenMenu) {
    FVorgabenMenu = new QMenu(this);
    FVorgabenMenu->setObjectName(QStringLiteral("pmVorgaben"));
    try {
      const std::optional<TERPJsonLesen> j = WfDesignerJson(WorkflowDienst()->Vorgaben());
      if (j && j->Wurzel().is_array()) {
        for (const TJson &e : j->Wurzel()) {
          if (!e.is_object())
            continue;
          const QString name = TERPJsonLesen::Text(e, "name");
          const QString definition = TERPJsonLesen::Text(e, "definition");
          QAction *a = FVorgabenMenu->addAction(name);
          a->setData(definition);
          // Name and definition are captured by value because the parsed answer is gone by the
          // time an entry is clicked.
          QObject::connect(a, &QAction::triggered, this, [this, name, definition] { VorgabeEinfuegen(name, definition); });
        }
      }
    } catch (const std::exception &e) {
      ERPFehlerZeigen(windowTitle(), e);
    }
  }
  // Opens directly below the toolbar button, whether called from there or from the file menu.
  // Without the button it opens at the window's top left corner.
  QPoint unten = FBtnVorgabe ? FBtnVorgabe->mapToGlobal(QPoint(0, FBtnVorgabe->height())) : mapToGlobal(QPoint(0, 0));
  FVorgabenMenu->popup(unten);
}

void TfrmWorkflowDesigner::VorgabeEinfuegen(const QString &AName, const QString &ADefinition)
{
  if (!AenderungenSichern())
    return;
  // Resets id, code, status and selection first, so the preset is saved as a workflow of its own
  // and does not overwrite the one that was open.
  NeuerWorkflow();
  FDef.AusJson(ADefinition);
  FName = AName;
  // The inserted preset is not stored yet, so closing or switching has to ask.
  FDirty = true;
  InhaltNeuAufbauen(true);
  StatusZeigen(ERPTextFmt(QStringLiteral("Vorgabe \"%s\" eingefügt - anpassen und speichern"), {AName}));
}

void TfrmWorkflowDesigner::Pruefen()
{
  ProtokollZeile(QString(), true);
  // Works on FDef in memory, without the server, so unsaved edits are checked too. The findings
  // the service returns on saving are a separate list.
  const QStringList meldungen = FDef.Pruefen();
  if (meldungen.isEmpty())
    ProtokollZeile(ERPText(QStringLiteral("Prüfung: keine Lücken - der Workflow kann aktiviert werden.")), false);
  for (const QString &m : meldungen)
    ProtokollZeile(ERPText(QStringLiteral("Prüfung")) + QStringLiteral(": ") + m, false);
}

void TfrmWorkflowDesigner::Probelauf()
{
  QString recordId;
  // A workflow started by a schedule has no triggering record, so the question is skipped and an
  // empty record id is sent.
  if (QString::compare(FDef.Ausloeser.Ereignis, QStringLiteral("zeitplan"), Qt::CaseInsensitive) != 0) {
    QDialog d(this);
    d.setObjectName(QStringLiteral("frmProbelauf"));
    d.setWindowTitle(ERPText(QStringLiteral("Probelauf")));
    d.setFixedSize(520, 190);
    DialogFormVorbereiten(&d);
    QWidget *leiste = DialogKnopfleiste(&d);
    DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false)->SetCancel(true);
    DialogKnopf(leiste, ERPText(QStringLiteral("Ausführen")), QDialog::Accepted, 110, false)->setDefault(true);
    KnopfleisteAnordnen(leiste);
    auto *frage = new QLabel(ERPTextFmt(QStringLiteral("Id eines Datensatzes aus dem Modul \"%s\" (leer = ohne Datensatz). Der "
                                                       "Probelauf ändert nichts; Freigaben gelten als genehmigt."),
                                        {FDef.Ausloeser.Modul}),
                             &d);
    frage->setObjectName(QStringLiteral("lblFrage"));
    frage->setWordWrap(true);
    frage->setFixedHeight(44);
    SetAlign(frage, TAlignLayout::Top, QMarginsF(16, 8, 16, 0));
    auto *edit = new QLineEdit(&d);
    edit->setObjectName(QStringLiteral("edRecordId"));
    SetAlign(edit, TAlignLayout::Top, QMarginsF(16, 6, 16, 0));
    edit->setFocus();
    // The dialog lives on the stack, so the id is read from its field after it closes but before
    // this block ends.
    const int ergebnis = ERPWorkflowProbelaufAntwort ? ERPWorkflowProbelaufAntwort(d) : d.exec();
    if (ergebnis != QDialog::Accepted)
      return;
    recordId = edit->text().trimmed();
  }
  QString antwort;
  ERPWarteCursor(true);
  try {
    // Sends the definition as it stands in the editor, so a trial needs no save and leaves FDirty
    // alone.
    antwort = WorkflowDienst()->Probelauf(FDef.NachJson(), FDef.Ausloeser.Modul, recordId);
  } catch (const std::exception &e) {
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  ERPWarteCursor(false);
  ProtokollZeile(ERPText(QStringLiteral("Probelauf")) + QStringLiteral(":\n") + antwort, true);
}

void TfrmWorkflowDesigner::LaeufeZeigen()
{
  // Does nothing until a hook is installed. For a draft that was never stored, the id passed is
  // empty.
  if (ERPWorkflowLaeufeHook)
    ERPWorkflowLaeufeHook(FId);
}

void TfrmWorkflowDesigner::ProtokollZeile(const QString &AText, bool ALeeren)
{
  // Clearing comes first, so an empty text with ALeeren only wipes the protocol and does not bring
  // its panel forward. Callers use this to start a new set of lines.
  if (ALeeren)
    FProtokoll->clear();
  if (AText.isEmpty())
    return;
  FProtokoll->appendPlainText(AText);
  // Brings the panel to the front, since the message could otherwise stay unseen behind another
  // tab or in a closed panel.
  if (FDock)
    FDock->ActivatePanel(QStringLiteral("protokoll"));
}
