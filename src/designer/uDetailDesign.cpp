// The designer window's furniture: the menu bar, the five toolbars of the control bar, the zoom and
// section boxes, the object-kind palette, the status bar, the five dock panels and their default
// arrangement, the window's own keys, showing and closing.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "designer/uERPDockLayoutAblage.h"
#include "designer/uFelderPalette.h"
#include "designer/uObjektInspektor.h"
#include "platform/rtl/SysUtils.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "ribbon/kivRibbon.Glyphs.h"

using namespace kivToolBar;
using namespace kivDockManager;

namespace {

// The palette scroll box reports its resizes so the button grid follows its width.
class TDetailDesignPalettenBox : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  // May be empty; PaletteLoesen empties it again when the designer lets go of the box.
  std::function<void()> OnGroesse;

protected:
  void resizeEvent(QResizeEvent *AEvent) override
  {
    // The base class goes first so the scroll area has settled its viewport before the callback
    // arranges the content.
    QScrollArea::resizeEvent(AEvent);
    if (OnGroesse)
      OnGroesse();
  }
};

const QStringList &DetailDesignGlyphSammlungen()
{
  static const QStringList s{QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  return s;
}

// Caption is UTF-8 and carries the untranslated text with its umlauts. Art is the plain ASCII key
// of the kind, the same one the palette and the previews use.
struct TDetailDesignEinfuegen {
  const char *Caption;
  const char *Art;
};

// The order here is the order in the menu. Art is also the key in FEinfuegenAktionen, so each kind
// may stand here only once: a second entry would replace the first one's action in that table.
const std::vector<TDetailDesignEinfuegen> &DetailDesignEinfuegenTabelle()
{
  static const std::vector<TDetailDesignEinfuegen> t{
      {"Beschriftung (Label)", "label"},
      {"Eingabefeld", "edit"},
      {"Mehrzeiliges Feld (Memo)", "memo"},
      {"Kontrollkästchen (Checkbox)", "checkbox"},
      {"Gruppenfeld (Groupbox)", "groupbox"},
      {"Reiter (Tabs)", "tabs"},
      {"Linie", "line"},
      {"Bild", "bild"},
      {"Auswahlfeld (Lookup)", "lookup"},
      {"Auswahlliste (Combo)", "combo"},
      {"Datumsfeld (Date)", "date"},
      {"GTIN-Feld (EAN/UPC)", "gtin"},
      {"USt-IdNr.-Feld (VIES-Prüfung)", "ustid"},
      {"Tabelle (Grid)", "grid"},
      {"Bilder (Bilderverwaltung)", "bilder"},
      {"Verknüpfungen (N:M)", "verknuepfungen"},
      {"Bildanzeige (nur Anzeige)", "bildanzeige"},
      {"Stücklistentyp (nur Artikel)", "stuecklistenart"},
      {"Belegausgabe je Belegart (nur Kunden)", "belegausgabe"},
      {"Sektionsmenü", "sektionsmenu"},
      {"Kopfzeile (2 Felder, oben)", "kopfzeile"},
  };
  return t;
}

} // namespace

// Entries of one group must stand together, because PaletteAufbauen starts a new heading whenever
// the group name changes. The entry with an empty Art is the selection arrow, which arms nothing.
const std::vector<TPalettenArt> &PalettenArten()
{
  static const std::vector<TPalettenArt> t{
      {"Standard", "", "cursor", "Auswahlmodus (kein Objekt platzieren)"},
      {"Standard", "label", "text_t", "Beschriftung (Label)"},
      {"Standard", "groupbox", "rectangle_landscape", "Gruppenfeld (Groupbox)"},
      {"Standard", "tabs", "tab_desktop", "Reiter (Tabs, ohne Datenbank)"},
      {"Standard", "line", "line_horizontal_1", "Linie"},
      {"Standard", "bild", "image", "Bild"},
      {"Daten", "edit", "textbox", "DB-Eingabefeld (Edit)"},
      {"Daten", "zahl", "number_symbol", "DB-Zahlenfeld (2 Nachkommastellen, rechtsbündig)"},
      {"Daten", "memo", "notepad", "DB-Mehrzeiliges Feld (Memo)"},
      {"Daten", "html", "code_text", "DB-Textfeld mit HTML-Vorschau (kivRichEditor)"},
      {"Daten", "checkbox", "checkbox_checked", "DB-Kontrollkästchen (Checkbox)"},
      {"Daten", "lookup", "apps_list", "DB-Suchfeld (Lookup auf Bezugstabelle)"},
      {"Daten", "combo", "list", "DB-Auswahlliste (Combo, feste Werte)"},
      {"Daten", "date", "calendar_ltr", "DB-Datumsfeld (Date)"},
      {"Daten", "gtin", "barcode_scanner", "DB-GTIN-Feld (EAN/UPC mit Prüfung)"},
      {"Daten", "ustid", "shield_checkmark", "DB-USt-IdNr.-Feld (Prüfung über das EU-Portal VIES)"},
      {"Daten", "telefon", "call", "DB-Telefonfeld (formatiert nach Land)"},
      {"Daten", "grid", "table", "DB-Tabelle (Grid, 1:n-Bezugstabelle)"},
      {"Daten", "bilder", "image_multiple", "Bilder (Bilderverwaltung, erstes Bild = Standard)"},
      {"Daten", "verknuepfungen", "link", "Verknüpfungen (N:M, Datensätze eines anderen Moduls über die Zwischentabelle)"},
      {"Daten", "bildanzeige", "image_edit", "Bildanzeige (Standardbild mit Blätterpfeilen, nur Anzeige)"},
      {"Daten", "stuecklistenart", "list_bar_tree", "DB-Stücklistentyp (feste Auswahl, nur Artikel)"},
      {"Daten", "belegausgabe", "mail_arrow_up",
       "DB-Belegausgabe je Belegart (Versandformat, E-Rechnung ZUGFeRD/XRechnung; nur Kunden)"},
      {"Maske", "sektionsmenu", "navigation", "Sektionsmenü"},
      {"Maske", "kopfzeile", "document_header", "Kopfzeile (2 Felder, oben)"},
      {"Maske", "ticketdashboard", "chat", "Ticket-Dashboard (3 Kacheln + Verlauf als Chat)"},
      {"Maske", "positionen", "receipt", "Positionen (Artikelsuche + Erfassung + Tabelle + Summen)"},
      {"Maske", "stueckliste", "list", "Stückliste aufgelöst (alle Ebenen, Artikelmaske)"},
      {"E-Mail", "mailbaum", "folder", "Postfachbaum (links)"},
      {"E-Mail", "mailsuche", "search", "Suchfeld (oben)"},
      {"E-Mail", "mailfilter", "filter", "Filterzeile (oben)"},
      {"E-Mail", "mailansicht", "mail_inbox", "Mailliste + Lesebereich"},
      {"E-Mail", "mailfuss", "text_align_left", "Fußzeile (Zähler)"},
  };
  return t;
}

// An empty glyph means a separator. The hint is not only the tooltip: OberflaecheAufbauen uses it
// untranslated as the key to the button's action. If a wording changes, it has to change in both
// places, or the button stays without effect.
const std::vector<TLeistenKnopf> &LeistenKnoepfe()
{
  static const std::vector<TLeistenKnopf> t{
      {"tbDatei", "arrow_exit", "Designer schließen"},
      {"tbDatei", "", ""},
      {"tbDatei", "Save", "Speichern (neue Version, nicht aktiv)"},
      {"tbDatei", "box_checkmark", "Speichern & aktivieren (Maske gilt dann für alle)"},
      {"tbBearbeiten", "arrow_undo", "Rückgängig"},
      {"tbBearbeiten", "arrow_redo", "Wiederholen"},
      {"tbBearbeiten", "", ""},
      {"tbBearbeiten", "Cut", "Ausschneiden"},
      {"tbBearbeiten", "Copy", "Kopieren"},
      {"tbBearbeiten", "clipboard_paste", "Einfügen"},
      {"tbBearbeiten", "add_square_multiple", "Duplizieren"},
      {"tbBearbeiten", "bin_full", "Löschen"},
      {"tbEbenen", "arrow_export_up", "In den Vordergrund"},
      {"tbEbenen", "arrow_import", "In den Hintergrund"},
      {"tbEbenen", "arrow_up", "Eine Ebene nach vorn"},
      {"tbEbenen", "arrow_down", "Eine Ebene nach hinten"},
      {"tbAusrichten", "align_left", "Linke Kanten"},
      {"tbAusrichten", "align_right", "Rechte Kanten"},
      {"tbAusrichten", "align_top", "Obere Kanten"},
      {"tbAusrichten", "align_bottom", "Untere Kanten"},
      {"tbAusrichten", "align_center_horizontal", "Horizontal zentrieren"},
      {"tbAusrichten", "align_center_vertical", "Vertikal zentrieren"},
      {"tbAusrichten", "", ""},
      {"tbAusrichten", "align_stretch_horizontal", "Gleiche Breite"},
      {"tbAusrichten", "align_stretch_vertical", "Gleiche Höhe"},
      {"tbAusrichten", "align_space_evenly_horizontal", "Horizontal verteilen"},
      {"tbAusrichten", "align_space_evenly_vertical", "Vertikal verteilen"},
      {"tbAnsicht", "arrow_sort", "Tab-Reihenfolge..."},
      {"tbAnsicht", "apps_list", "Versionen & Rollen-Zuordnung"},
      {"tbAnsicht", "window_apps", "Layout speichern (Anordnung der Designer-Fenster)"},
      {"tbAnsicht", "", ""},
  };
  return t;
}

// Maps a name in any case to the spelling in the glyph store. An unknown name gives an empty
// string, and the button then draws no glyph. The table is built on the first call and not
// refreshed later.
QString DesignGlyphName(const QString &AName)
{
  // The store spells some names with capitals ("Image", "Textbox", "Table"); the tables do not.
  static const QHash<QString, QString> namen = [] {
    QHash<QString, QString> h;
    for (const QString &n : kivRibbon::AvailableGlyphNames())
      h.insert(n.toLower(), n);
    return h;
  }();
  return namen.value(AName.toLower());
}

// Matches a text against the source wording or its translation, in any case. Only AText is
// trimmed, so AQuelle must come without outer blanks.
bool TextEntspricht(const QString &AText, const QString &AQuelle)
{
  const QString t = AText.trimmed();
  return QString::compare(t, AQuelle, Qt::CaseInsensitive) == 0 ||
         QString::compare(t, ERPText(AQuelle), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------------------------

TfrmDetailDesign::TfrmDetailDesign() : QWidget(nullptr)
{
  // Parentless: the window has a taskbar entry of its own, which the platform gives it as is.
  setObjectName(QStringLiteral("frmDetailDesign"));
  // Closing destroys the object, so the window has to be created with new, and pointers to it end
  // with the close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("kivERP ") + ERPText(QStringLiteral("Maskendesigner")));
  const TKivERPThemePalette pal = ERPThemePalette();
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(pal.Sekundaer));
  setPalette(p);

  // Exists before the other parts so that they can already write hints while they are being built.
  // OberflaecheAufbauen then moves it into the status bar.
  FHint = new QLabel(this);
  FHint->setObjectName(QStringLiteral("lblHint"));
  LinealeErzeugen();
  // The order of the building steps matters. This one reads FSurface for the grid items, so the
  // surface must exist by now, and it creates FPalette, which PanelsAufbauen then puts into a dock
  // panel.
  OberflaecheAufbauen();
  PanelsAufbauen();

  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);
  haupt->addWidget(FMenueLeiste);
  haupt->addWidget(FControlBar);
  // Only the dock area stretches; the bars above and below keep their height when the window
  // grows.
  haupt->addWidget(FDock, 1);
  haupt->addWidget(FStatusBar);
}

QMenu *TfrmDetailDesign::MenueAnlegen(const QString &ACaption)
{
  auto *menue = new QMenu(this);
  // The untranslated caption serves as object name, so Menue() finds the menu in whatever language
  // is shown.
  menue->setObjectName(ACaption);
  // "&&" in a caption shows one "&", in the menu bar's button as in the menu.
  TkivToolButton *knopf = FMenueLeiste->AddButton(QString(), ERPText(ACaption), nullptr, TkivToolButtonStyle::tbsMenu,
                                                  ERPText(ACaption));
  knopf->SetShowCaption(true);
  knopf->SetDropdownMenu(menue);
  FMenues << menue;
  return menue;
}

// Adds a translated entry and keeps the source caption as object name. AAktion may be null for
// entries that connect their own handler, and an empty ATaste leaves the entry without a key.
QAction *TfrmDetailDesign::Eintrag(QMenu *AMenue, const QString &ACaption, std::function<void()> AAktion,
                                   const QKeySequence &ATaste)
{
  QAction *a = AMenue->addAction(ERPText(ACaption));
  a->setObjectName(ACaption);
  if (!ATaste.isEmpty()) {
    a->setShortcut(ATaste);
    a->setShortcutContext(Qt::WindowShortcut);
    // The menu is a popup and closed most of the time. Adding the action to the window as well
    // lets its key work without opening the menu.
    addAction(a);
  }
  if (AAktion)
    QObject::connect(a, &QAction::triggered, this, [AAktion] { AAktion(); });
  return a;
}

// Expects the untranslated caption, exactly as given to MenueAnlegen; null when there is no such
// menu.
QMenu *TfrmDetailDesign::Menue(const QString &ACaption) const
{
  for (QMenu *m : FMenues)
    if (m->objectName() == ACaption)
      return m;
  return nullptr;
}

// Null for a kind that isn't in the insert menu, for example "telefon", which only the palette
// offers.
QAction *TfrmDetailDesign::EinfuegenAktion(const QString &AArt) const { return FEinfuegenAktionen.value(AArt); }

// The handler looks the glyph up in FGlyphZuKnopf at each paint instead of capturing it. A new
// entry for the button is therefore enough to change the picture at the next repaint.
void TfrmDetailDesign::KnopfGlyphSetzen(TkivToolButton *AKnopf, const QString &AGlyph)
{
  FGlyphZuKnopf.insert(AKnopf, AGlyph);
  AKnopf->SetOnPaintGlyph([this](QObject *Sender, QPainter *ACanvas, const QRectF &ARect, TAlphaColor AColor, float AOpacity) {
    const QString glyph = DesignGlyphName(FGlyphZuKnopf.value(Sender));
    if (glyph.isEmpty())
      return;
    // The bitmap is requested in device pixels, so it stays sharp on scaled screens: a rectangle
    // 16 wide at a ratio of 1.5 asks for 24. The edge never goes below 12.
    const qreal skala = ACanvas->device() ? ACanvas->device()->devicePixelRatioF() : 1.0;
    const int kante = std::max(12, int(std::lround(ARect.width() * skala)));
    const QImage *bild = kivRibbon::GlyphBitmap(glyph, DetailDesignGlyphSammlungen(), kante, AColor, AColor);
    if (!bild)
      return;
    // The painter also serves the rest of the button, so its opacity is multiplied for the glyph
    // and put back afterwards.
    const qreal alt = ACanvas->opacity();
    ACanvas->setOpacity(alt * AOpacity);
    ACanvas->drawImage(ARect, *bild);
    ACanvas->setOpacity(alt);
  });
}

// Builds the bars from the theme, then the menus, the window's keys, the toolbars and finally the
// palette. The dock manager doesn't exist yet at this point, so handlers that need FDock look it
// up only when they run, and some test it for null first.
void TfrmDetailDesign::OberflaecheAufbauen()
{
  const TKivERPThemePalette pal = ERPThemePalette();
  TkivToolBarPalette farben;
  farben.Accent = pal.Akzent;
  farben.Header = pal.Sekundaer;
  farben.Content = pal.Inhalt;
  farben.Surface = pal.Navigation;
  farben.Border = pal.Rahmen;
  farben.Line = pal.Linie;
  farben.Text = pal.Text;
  farben.TextMuted = pal.TextGedaempft;
  farben.Selection = pal.Auswahl;
  farben.Hover = pal.Hover;
  farben.AccentText = 0xFFFFFFFF;
  TkivToolBarTheme thema;
  // One theme for the menu bar and the control bar, so both take the same colours.
  thema.ApplyPalette(farben);

  // Status bar with the hint line and the geometry of the selection.
  FStatusBar = new QWidget(this);
  FStatusBar->setFixedHeight(24);
  FStatusBar->setAutoFillBackground(true);
  auto *sl = new QHBoxLayout(FStatusBar);
  sl->setContentsMargins(10, 0, 10, 0);
  FHint->setParent(FStatusBar);
  sl->addWidget(FHint, 1);
  FLblStatus = new QLabel(FStatusBar);
  FLblStatus->setObjectName(QStringLiteral("lblStatus"));
  // The geometry text has a fixed width and the hint takes the rest, so a changing selection
  // doesn't shift the hint.
  FLblStatus->setFixedWidth(360);
  FLblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Hint in the theme's text colour, geometry muted: both stay legible on the dark theme too.
  FHint->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(pal.Text).name(QColor::HexArgb)));
  FLblStatus->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(pal.TextGedaempft).name(QColor::HexArgb)));
  sl->addWidget(FLblStatus);

  // Menu bar.
  FMenueLeiste = new TkivToolBar(this);
  FMenueLeiste->setObjectName(QStringLiteral("tbMenue"));
  FMenueLeiste->SetBarStyle(TkivToolBarStyle::tbbMenuBar);
  FMenueLeiste->setFixedHeight(28);
  FMenueLeiste->SetTheme(thema);

  QMenu *datei = MenueAnlegen(QStringLiteral("Datei"));
  Eintrag(datei, QStringLiteral("Speichern (neue Version, nicht aktiv)"), [this] { btnSaveClick(); }, QKeySequence(QStringLiteral("Ctrl+S")));
  Eintrag(datei, QStringLiteral("Speichern && aktivieren"), [this] { btnSaveAktivClick(); }, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  datei->addSeparator();
  Eintrag(datei, QStringLiteral("Version bearbeiten..."), [this] { VersionBearbeiten(); }, {});
  Eintrag(datei, QStringLiteral("Versionen && Rollen..."), [this] { btnVersionenClick(); }, {});
  datei->addSeparator();
  Eintrag(datei, QStringLiteral("Schließen"), [this] { btnCancelClick(); }, {});

  QMenu *bearbeiten = MenueAnlegen(QStringLiteral("Bearbeiten"));
  Eintrag(bearbeiten, QStringLiteral("Rückgängig"), [this] { btnUndoClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Wiederholen"), [this] { btnRedoClick(); }, {});
  bearbeiten->addSeparator();
  Eintrag(bearbeiten, QStringLiteral("Ausschneiden"), [this] { AusschneidenClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Kopieren"), [this] { KopierenClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Einfügen"), [this] { EinfuegenClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Duplizieren"), [this] { btnDuplizierenClick(); }, QKeySequence(QStringLiteral("Ctrl+D")));
  Eintrag(bearbeiten, QStringLiteral("Löschen"), [this] { AuswahlLoeschen(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Alles auswählen"), [this] { AllesWaehlenClick(); }, {});
  bearbeiten->addSeparator();
  Eintrag(bearbeiten, QStringLiteral("In den Vordergrund"), [this] { VordergrundClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("In den Hintergrund"), [this] { HintergrundClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Eine Ebene nach vorn"), [this] { EbeneVorClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Eine Ebene nach hinten"), [this] { EbeneZurueckClick(); }, {});
  bearbeiten->addSeparator();
  Eintrag(bearbeiten, QStringLiteral("Tab-Reihenfolge..."), [this] { btnTabReihenfolgeClick(); }, {});
  Eintrag(bearbeiten, QStringLiteral("Ausrichtungs-Reihenfolge (Priorität)..."), [this] { btnAlignReihenfolgeClick(); }, {});

  QMenu *ansicht = MenueAnlegen(QStringLiteral("Ansicht"));
  // Panel is the dock identifier used in PanelsAufbauen and must match it. The design panel has no
  // entry, as it can't be closed.
  const struct {
    const char *Caption, *Panel, *Taste;
  } haken[] = {{"Palette", "palette", "Ctrl+F12"},
               {"Objektinspektor", "inspektor", "F11"},
               {"Objektbaum", "baum", "Shift+F11"},
               {"Datenbankfelder", "felder", "Ctrl+F11"}};
  for (const auto &h : haken) {
    const QString panel = QString::fromLatin1(h.Panel);
    // Ctrl+F12 is the window's own key; the item only shows it.
    QAction *a = Eintrag(ansicht, QString::fromUtf8(h.Caption), nullptr,
                         panel == QLatin1String("palette") ? QKeySequence() : QKeySequence(QString::fromLatin1(h.Taste)));
    // The key is shown but not registered with the window, where it would compete with the
    // QShortcut below. Qt triggers neither of two equal window keys; it only reports them as
    // ambiguous.
    if (panel == QLatin1String("palette"))
      a->setShortcut(QKeySequence(QString::fromLatin1(h.Taste))), a->setShortcutContext(Qt::WidgetShortcut);
    a->setCheckable(true);
    // AnsichtHaken sets the ticks through this table, and Ctrl+F12 finds its action in it.
    FAnsichtAktionen.insert(panel, a);
    // The entry moves a panel on by one step. An auto-hidden one is pinned, a visible one behind
    // others comes to the front, the active one closes, and a closed one opens.
    QObject::connect(a, &QAction::triggered, this, [this, panel] {
      if (!FDock)
        return;
      if (FDock->IsPanelAutoHidden(panel)) {
        FDock->PinPanel(panel);
        FDock->ActivatePanel(panel);
      } else if (FDock->IsPanelVisible(panel)) {
        TkivDockPanel *aktiv = FDock->ActivePanel();
        if (aktiv && SameDockId(aktiv->Id(), panel))
          FDock->ClosePanel(panel);
        else
          FDock->ActivatePanel(panel);
      } else {
        FDock->ShowPanel(panel);
        FDock->ActivatePanel(panel);
      }
      // Qt has already flipped the tick before triggered arrives. When a visible panel was only
      // brought to the front, that tick is wrong and gets corrected here.
      AnsichtHaken();
    });
  }
  ansicht->addSeparator();
  // The caption just names the key; the shortcut itself is set up further down, together with the
  // window's other keys.
  FMiCode = Eintrag(ansicht, QStringLiteral("Code (F12)"), [this] { CodeUmschalten(); }, {});
  FMiCode->setCheckable(true);
  Eintrag(ansicht, QStringLiteral("Skript prüfen (F9)"), [this] { SkriptPruefen(); }, {});
  Eintrag(ansicht, QStringLiteral("Skript formatieren"), [this] { CodeFormatClick(); }, {});
  Eintrag(ansicht, QStringLiteral("Was kann das Skript? (F1)"), [this] { SkriptHilfe(); }, {});
  ansicht->addSeparator();
  QAction *raster = Eintrag(ansicht, QStringLiteral("Raster anzeigen"), nullptr, {});
  raster->setCheckable(true);
  // The tick is set before the connection, and the connection uses triggered, which setChecked
  // doesn't emit. So building the menu doesn't switch the grid.
  raster->setChecked(FSurface->ShowGrid());
  FRasterAktion = raster;
  QObject::connect(raster, &QAction::triggered, this, [this] { RasterToggleClick(); });
  QAction *einrasten = Eintrag(ansicht, QStringLiteral("Am Raster einrasten"), nullptr, {});
  einrasten->setCheckable(true);
  einrasten->setChecked(FSurface->SnapToGrid());
  FEinrastenAktion = einrasten;
  QObject::connect(einrasten, &QAction::triggered, this, [this] { EinrastenToggleClick(); });
  Eintrag(ansicht, QStringLiteral("Hilfslinien löschen"), [this] { HilfslinienLoeschenClick(); }, {});
  ansicht->addSeparator();
  // Only the empty submenu is made here. LayoutMenueFuellen runs at the end of PanelsAufbauen,
  // once the dock manager and the layout store are there.
  FLayoutLadenMenue = ansicht->addMenu(ERPText(QStringLiteral("Layout laden")));
  Eintrag(ansicht, QStringLiteral("Layout speichern"), [this] { LayoutSpeichernClick(); }, {});
  Eintrag(ansicht, QStringLiteral("Layout speichern unter..."), [this] { LayoutSpeichernUnterClick(); }, {});
  Eintrag(ansicht, QStringLiteral("Layout löschen..."), [this] { LayoutLoeschenClick(); }, {});
  Eintrag(ansicht, QStringLiteral("Standardlayout"), [this] { StandardlayoutClick(); }, {});
  Eintrag(ansicht, QStringLiteral("Aktuelle Anordnung als Vorgabe für alle"), [this] { VorgabeFuerAlleClick(); }, {});

  QMenu *sektion = MenueAnlegen(QStringLiteral("Sektion"));
  Eintrag(sektion, QStringLiteral("Sektion hinzufügen..."), [this] { btnSektionHinzuClick(); }, {});
  Eintrag(sektion, QStringLiteral("Aktive Sektion löschen"), [this] { btnSektionLoeschenClick(); }, {});

  QMenu *einfuegen = MenueAnlegen(QStringLiteral("Einfügen"));
  for (const TDetailDesignEinfuegen &e : DetailDesignEinfuegenTabelle()) {
    // Copied into the handler by value, because the handler outlives the loop.
    const QString art = QString::fromLatin1(e.Art);
    FEinfuegenAktionen.insert(art, Eintrag(einfuegen, QString::fromUtf8(e.Caption), [this, art] { ArtVormerken(art); }, {}));
  }

  QMenu *ausrichten = MenueAnlegen(QStringLiteral("Ausrichten"));
  // The align entries go straight to the surface, which works on its current selection. The
  // toolbar buttons further down call the same methods, so a change to one list usually belongs in
  // the other too.
  Eintrag(ausrichten, QStringLiteral("Linke Kanten"), [this] { FSurface->AlignSelectionLeft(); }, {});
  Eintrag(ausrichten, QStringLiteral("Rechte Kanten"), [this] { FSurface->AlignSelectionRight(); }, {});
  Eintrag(ausrichten, QStringLiteral("Obere Kanten"), [this] { FSurface->AlignSelectionTop(); }, {});
  Eintrag(ausrichten, QStringLiteral("Untere Kanten"), [this] { FSurface->AlignSelectionBottom(); }, {});
  Eintrag(ausrichten, QStringLiteral("Horizontal zentrieren"), [this] { FSurface->AlignSelectionCentersX(); }, {});
  Eintrag(ausrichten, QStringLiteral("Vertikal zentrieren"), [this] { FSurface->AlignSelectionCentersY(); }, {});
  Eintrag(ausrichten, QStringLiteral("Im Formular zentrieren (horiz.)"), [this] { FSurface->CenterInParentHoriz(); }, {});
  Eintrag(ausrichten, QStringLiteral("Im Formular zentrieren (vert.)"), [this] { FSurface->CenterInParentVert(); }, {});
  ausrichten->addSeparator();
  Eintrag(ausrichten, QStringLiteral("Gleiche Breite"), [this] { FSurface->MakeSelectionSameWidth(); }, {});
  Eintrag(ausrichten, QStringLiteral("Gleiche Höhe"), [this] { FSurface->MakeSelectionSameHeight(); }, {});
  Eintrag(ausrichten, QStringLiteral("Horizontal verteilen"), [this] { FSurface->DistributeSelectionHorizontally(); }, {});
  Eintrag(ausrichten, QStringLiteral("Vertikal verteilen"), [this] { FSurface->DistributeSelectionVertically(); }, {});

  QMenu *tabellen = MenueAnlegen(QStringLiteral("Tabellen"));
  Eintrag(tabellen, QStringLiteral("Tabellen-Designer..."), [this] { btnTabellenClick(); }, {});

  // The window's own keys.
  const auto taste = [this](const char *ATaste, std::function<void()> AAktion) {
    auto *s = new QShortcut(QKeySequence(QString::fromLatin1(ATaste)), this);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, this, [AAktion] { AAktion(); });
  };
  taste("F1", [this] { SkriptHilfe(); });
  taste("F9", [this] { SkriptPruefen(); });
  // Brings window and design panel to the front before switching, so the result of the switch can
  // be seen even when another panel was active.
  taste("F12", [this] {
    NachVorne();
    if (FDock)
      FDock->ActivatePanel(QStringLiteral("entwurf"));
    CodeUmschalten();
  });
  // Goes through the menu action, so key and menu entry take the same steps through the panel's
  // states.
  taste("Ctrl+F12", [this] { FAnsichtAktionen.value(QStringLiteral("palette"))->trigger(); });
  taste("Ctrl+F", [this] { FelderFilterFokus(); });

  // Control bar with its five toolbars.
  FControlBar = new TkivControlBar(this);
  FControlBar->setObjectName(QStringLiteral("cbDesigner"));
  FControlBar->SetTheme(thema);
  FControlBar->SetAutoSize(true);
  // While the toolbars below are being added, FDock is still null. The test thus keeps a
  // half-built arrangement from being stored over the user's own.
  FControlBar->OnLayoutChanged = [this](QObject *) {
    if (FDock)
      LeistenSpeichern();
  };
  const struct {
    const char *Name, *Caption;
  } leisten[] = {{"tbDatei", "Datei"}, {"tbBearbeiten", "Bearbeiten"}, {"tbEbenen", "Ebenen"}, {"tbAusrichten", "Ausrichten"},
                 {"tbAnsicht", "Ansicht"}};
  // The bars by name. Each Leiste in LeistenKnoepfe must be one of the names above, because the
  // loop below uses the bar it finds without testing for null.
  QHash<QString, TkivToolBar *> baender;
  for (const auto &l : leisten) {
    auto *band = new TkivToolBar(FControlBar);
    band->setObjectName(QString::fromLatin1(l.Name));
    band->SetCaption(ERPText(QString::fromLatin1(l.Caption)));
    baender.insert(QString::fromLatin1(l.Name), band);
  }
  // Keyed by the untranslated hints from LeistenKnoepfe. Both sides must agree to the letter,
  // including the single "&", which isn't doubled here as it is in menu captions.
  const QHash<QString, std::function<void()>> aktionen{
      {QStringLiteral("Designer schließen"), [this] { btnCancelClick(); }},
      {QStringLiteral("Speichern (neue Version, nicht aktiv)"), [this] { btnSaveClick(); }},
      {QStringLiteral("Speichern & aktivieren (Maske gilt dann für alle)"), [this] { btnSaveAktivClick(); }},
      {QStringLiteral("Rückgängig"), [this] { btnUndoClick(); }},
      {QStringLiteral("Ausschneiden"), [this] { AusschneidenClick(); }},
      {QStringLiteral("Kopieren"), [this] { KopierenClick(); }},
      {QStringLiteral("Einfügen"), [this] { EinfuegenClick(); }},
      {QStringLiteral("Duplizieren"), [this] { btnDuplizierenClick(); }},
      {QStringLiteral("Löschen"), [this] { AuswahlLoeschen(); }},
      {QStringLiteral("In den Vordergrund"), [this] { VordergrundClick(); }},
      {QStringLiteral("In den Hintergrund"), [this] { HintergrundClick(); }},
      {QStringLiteral("Eine Ebene nach vorn"), [this] { EbeneVorClick(); }},
      {QStringLiteral("Eine Ebene nach hinten"), [this] { EbeneZurueckClick(); }},
      {QStringLiteral("Tab-Reihenfolge..."), [this] { btnTabReihenfolgeClick(); }},
      {QStringLiteral("Wiederholen"), [this] { btnRedoClick(); }},
      {QStringLiteral("Linke Kanten"), [this] { FSurface->AlignSelectionLeft(); }},
      {QStringLiteral("Rechte Kanten"), [this] { FSurface->AlignSelectionRight(); }},
      {QStringLiteral("Obere Kanten"), [this] { FSurface->AlignSelectionTop(); }},
      {QStringLiteral("Untere Kanten"), [this] { FSurface->AlignSelectionBottom(); }},
      {QStringLiteral("Horizontal zentrieren"), [this] { FSurface->AlignSelectionCentersX(); }},
      {QStringLiteral("Vertikal zentrieren"), [this] { FSurface->AlignSelectionCentersY(); }},
      {QStringLiteral("Gleiche Breite"), [this] { FSurface->MakeSelectionSameWidth(); }},
      {QStringLiteral("Gleiche Höhe"), [this] { FSurface->MakeSelectionSameHeight(); }},
      {QStringLiteral("Horizontal verteilen"), [this] { FSurface->DistributeSelectionHorizontally(); }},
      {QStringLiteral("Vertikal verteilen"), [this] { FSurface->DistributeSelectionVertically(); }},
      {QStringLiteral("Versionen & Rollen-Zuordnung"), [this] { btnVersionenClick(); }},
      {QStringLiteral("Layout speichern (Anordnung der Designer-Fenster)"), [this] { LayoutSpeichernClick(); }},
  };
  for (const TLeistenKnopf &k : LeistenKnoepfe()) {
    TkivToolBar *band = baender.value(QString::fromLatin1(k.Leiste));
    if (!*k.Glyph) {
      band->AddSeparator();
      continue;
    }
    const QString hinweis = QString::fromUtf8(k.Hinweis);
    // A hint without an entry gives an empty function, and the button then does nothing when
    // clicked.
    const std::function<void()> aktion = aktionen.value(hinweis);
    TkivToolButton *knopf = band->AddButton(QString(), ERPText(hinweis), [aktion](QObject *) {
      if (aktion)
        aktion();
    });
    // The source text as object name keeps the button findable independent of the language.
    knopf->setObjectName(hinweis);
    KnopfGlyphSetzen(knopf, QString::fromLatin1(k.Glyph));
  }
  // Added after the loop, so it stands behind the separator that ends the tbAnsicht entries.
  FZoomBox = new QComboBox(baender.value(QStringLiteral("tbAnsicht")));
  FZoomBox->setObjectName(QStringLiteral("cboZoom"));
  FZoomBox->setFixedHeight(22);
  FZoomBox->addItems({QStringLiteral("50 %"), QStringLiteral("75 %"), QStringLiteral("100 %"), QStringLiteral("125 %"),
                      QStringLiteral("150 %"), QStringLiteral("200 %")});
  // Index 2 is "100 %". It is chosen before the signal is connected, so ZoomGewaehlt doesn't run
  // while the window is still being built.
  FZoomBox->setCurrentIndex(2);
  baender.value(QStringLiteral("tbAnsicht"))->AddControl(FZoomBox, 86);
  QObject::connect(FZoomBox, &QComboBox::currentIndexChanged, this, [this] { ZoomGewaehlt(); });

  // The section box: invisible, it holds the section names for the switch.
  FCboSektion = new QComboBox(this);
  FCboSektion->setObjectName(QStringLiteral("cboSektion"));
  FCboSektion->hide();
  // The signal also fires when entries are filled in: the first one added to an empty box moves
  // the index from -1 to 0 and so calls SektionsauswahlGeaendert.
  QObject::connect(FCboSektion, &QComboBox::currentIndexChanged, this, [this] { SektionsauswahlGeaendert(); });

  PaletteAufbauen();
}

// --- palette ---------------------------------------------------------------------------------

void TfrmDetailDesign::PaletteAufbauen()
{
  auto *box = new TDetailDesignPalettenBox(this);
  box->setObjectName(QStringLiteral("palette"));
  box->resize(170, 400);
  // PaletteAnordnen sizes the content itself; with a resizable widget the scroll area would set
  // the size as well.
  box->setWidgetResizable(false);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setFrameShape(QFrame::NoFrame);
  FPalette = box;
  FPaletteInhalt = new QWidget();
  box->setWidget(FPaletteInhalt);
  // Connected only after FPaletteInhalt exists, because PaletteAnordnen resizes it.
  box->OnGroesse = [this] { PaletteAnordnen(); };

  QString gruppe;
  QWidget *layout = nullptr;
  QFont fett = font();
  fett.setBold(true);
  for (const TPalettenArt &a : PalettenArten()) {
    // The name starts empty, so the first entry already opens a group and gives its buttons a
    // parent. Title and button area go into two lists with the same index, on which
    // PaletteAnordnen relies.
    if (gruppe != QLatin1String(a.Gruppe)) {
      gruppe = QString::fromLatin1(a.Gruppe);
      auto *titel = new QLabel(ERPText(gruppe), FPaletteInhalt);
      titel->setFont(fett);
      titel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(ERPThemePalette().TextGedaempft).name(QColor::HexArgb)));
      FPalTitel << titel;
      layout = new QWidget(FPaletteInhalt);
      layout->setObjectName(gruppe);
      FPalGruppen << layout;
    }
    // The area of the group is the parent, and PaletteAnordnen finds the buttons again as its
    // children. Their order in the table is their order on screen.
    auto *knopf = new TkivToolButton(layout);
    knopf->resize(28, 28);
    const QString art = QString::fromLatin1(a.Art);
    knopf->setObjectName(art.isEmpty() ? QStringLiteral("auswahlmodus") : art);
    knopf->setToolTip(ERPText(QString::fromUtf8(a.Hinweis)));
    // PaletteKnoepfeAktualisieren compares this property with the armed kind to decide which
    // button looks pressed.
    knopf->setProperty("Art", art);
    KnopfGlyphSetzen(knopf, QString::fromLatin1(a.Glyph));
    // The arrow starts pressed, since nothing is armed yet. It stays out of FPalKnoepfe because
    // its state follows a different rule from that of the kinds.
    if (art.isEmpty()) {
      FPfeilKnopf = knopf;
      knopf->SetDown(true);
      knopf->OnClick = [this](QObject *) { PlatzierenAbbrechen(); };
    } else {
      FPalKnoepfe << knopf;
      knopf->OnClick = [this, art](QObject *) { ArtVormerken(art); };
    }
  }
  PaletteAnordnen();
}

// The callback holds a pointer to the designer, while the box sits in a dock panel that may still
// resize it. It therefore has to be cut before the designer's members go.
void TfrmDetailDesign::PaletteLoesen()
{
  if (auto *box = dynamic_cast<TDetailDesignPalettenBox *>(FPalette))
    box->OnGroesse = nullptr;
}

// Lays out headings and button grids from top to bottom for the current width. It can be called at
// any time and computes each position afresh.
void TfrmDetailDesign::PaletteAnordnen()
{
  if (!FPalette)
    return;
  // A cell is 30 wide and 24 pixels stay free at the sides: a width of 170 gives 146 / 30 = 4
  // columns. There is at least one column, which also prevents a division by zero below.
  const int spalten = std::max(1, int((FPalette->width() - 24) / 30));
  int y = 0;
  for (int g = 0; g < FPalGruppen.size(); ++g) {
    QLabel *titel = FPalTitel[g];
    titel->setGeometry(6, y + 6, std::max(0, FPalette->width() - 12), 20);
    // The heading takes 6 pixels of gap and 20 of height.
    y += 26;
    int n = 0;
    for (QObject *c : FPalGruppen[g]->children()) {
      auto *k = dynamic_cast<TkivToolButton *>(c);
      // Hidden buttons take up no cell, so the ones after them close the gap.
      if (!k || k->isHidden())
        continue;
      k->move((n % spalten) * 30, (n / spalten) * 30);
      ++n;
    }
    // Rounds up: 7 buttons in 4 columns give (7 + 3) / 4 = 2 rows, so 60 pixels. A group without
    // visible buttons still keeps one row.
    const int zeilen = (n + spalten - 1) / spalten;
    const int hoehe = std::max(30, zeilen * 30);
    FPalGruppen[g]->setGeometry(6, y, std::max(0, FPalette->width() - 12), hoehe);
    y += hoehe;
  }
  // The total height decides whether the scroll area shows its vertical bar.
  FPaletteInhalt->resize(std::max(0, FPalette->width()), y);
}

// Shows what the next click on the surface will place. The arrow is pressed only when neither a
// kind nor a field is armed; with just a field armed, no palette button is down.
void TfrmDetailDesign::PaletteKnoepfeAktualisieren()
{
  for (TkivToolButton *k : FPalKnoepfe)
    k->SetDown(!FPendingType.isEmpty() && QString::compare(k->property("Art").toString(), FPendingType, Qt::CaseInsensitive) == 0);
  if (FPfeilKnopf)
    FPfeilKnopf->SetDown(FPendingType.isEmpty() && FPendingFieldIdx < 0);
}

// Arms a kind for placing or, for the two docked kinds, creates it right away. The kinds tied to
// one mask are refused elsewhere with a message, and a refusal leaves whatever was armed before
// unchanged.
void TfrmDetailDesign::ArtVormerken(const QString &AArt)
{
  // The section menu and the header are created at once, never armed.
  if (AArt == QLatin1String("sektionsmenu")) {
    btnAddSektionsmenuClick();
    return;
  }
  if (AArt == QLatin1String("kopfzeile")) {
    btnAddKopfzeileClick();
    return;
  }
  if (AArt == QLatin1String("stuecklistenart") && CompareText(FDef.Id, QStringLiteral("artikel")) != 0) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("Der Stücklistentyp gehört nur in die Artikelmaske."));
    return;
  }
  if (AArt == QLatin1String("belegausgabe") && CompareText(FDef.Id, QStringLiteral("kunden")) != 0) {
    ERPInfoDialog(ERPText("Hinweis"), ERPText("Die Belegausgabe je Belegart gehört nur in die Kundenmaske."));
    return;
  }
  // The next left click on the surface places the kind (ObjektPlatzieren).
  FPendingType = AArt;
  // Only one thing may be armed at a time, so a field or relation chosen earlier is dropped.
  FPendingFieldIdx = -1;
  FPendingBeziehungAktiv = false;
  PaletteKnoepfeAktualisieren();
  PlatzierHinweis();
}

// Returns to selecting: all three pending values are cleared together, then the buttons and the
// hint are brought into line. The arrow button in the palette ends up here.
void TfrmDetailDesign::PlatzierenAbbrechen()
{
  FPendingType.clear();
  FPendingFieldIdx = -1;
  FPendingBeziehungAktiv = false;
  PaletteKnoepfeAktualisieren();
  PlatzierHinweis();
}

// --- panels ----------------------------------------------------------------------------------

void TfrmDetailDesign::PanelsAufbauen()
{
  // Created late on purpose of the order: the menu and toolbar handlers built before it tell by a
  // null FDock that the window isn't complete yet.
  FDock = new TkivDockManager(this);
  FDock->setObjectName(QStringLiteral("dock"));
  const TKivERPThemePalette pal = ERPThemePalette();
  TkivDockPalette thema;
  thema.Accent = pal.Akzent;
  thema.Header = pal.Sekundaer;
  thema.Content = pal.Inhalt;
  thema.Surface = pal.Navigation;
  thema.Border = pal.Rahmen;
  thema.Line = pal.Linie;
  thema.Text = pal.Text;
  thema.TextMuted = pal.TextGedaempft;
  thema.Selection = pal.Auswahl;
  thema.Hover = pal.Hover;
  thema.AccentText = 0xFFFFFFFF;
  TkivDockTheme dockThema;
  dockThema.ApplyPalette(thema);
  FDock->SetTheme(dockThema);
  // Shared between the designer and the manager, so the store stays alive as long as either still
  // holds it.
  FAblage = std::make_shared<TERPDockLayoutAblage>();
  FDock->LayoutStore = FAblage;
  FDock->SetAutoSaveName(QStringLiteral(".persoenlich"));
  FDock->SetRestoreMainWindow(true);
  // A panel can also be closed on its own title bar, without the menu; the ticks follow that way
  // too.
  FDock->OnPanelClosed = [this](QObject *, TkivDockPanel *) { AnsichtHaken(); };

  // Groups the additions into one update. Each BeginUpdate needs its EndUpdate.
  FDock->BeginUpdate();
  TkivDockPanel *entwurf = FDock->AddPanel(QStringLiteral("entwurf"), FEntwurf, ERPText(QStringLiteral("Entwurf")));
  // The design surface stays reachable: it can neither be closed nor hidden at the edge, and the
  // view menu has no entry that would bring it back.
  entwurf->SetCanClose(false);
  entwurf->SetCanAutoHide(false);
  entwurf->SetMinWidth(240);
  TkivDockPanel *palette = FDock->AddPanel(QStringLiteral("palette"), FPalette, ERPText(QStringLiteral("Palette")));
  palette->SetMinWidth(70);
  // Has to run before the next line, which passes FInspektor on as the panel's content.
  InspektorBauen();
  FDock->AddPanel(QStringLiteral("inspektor"), FInspektor, ERPText(QStringLiteral("Objektinspektor")));
  FDock->AddPanel(QStringLiteral("baum"), StrukturErzeugen(), ERPText(QStringLiteral("Objektbaum")));
  FFelder = new TfrmFelderPalette(this);
  // The field palette knows nothing of the surface; it reports choosing, dropping and
  // double-clicking here and asks through FMarkierer whether a node is already placed.
  FFelder->FOnKnotenGewaehlt = [this](TERPFeldKnoten *K) { KnotenGewaehlt(K); };
  FFelder->FOnKnotenAbgelegt = [this](const QList<TERPFeldKnoten *> &K, const QPoint &P) { KnotenAbgelegt(K, P); };
  FFelder->FOnKnotenDoppelklick = [this](TERPFeldKnoten *K, bool &E) { KnotenDoppelklick(K, E); };
  FFelder->FMarkierer = [this](TERPFeldKnoten *K) { return KnotenPlatziert(K); };
  FDock->AddPanel(QStringLiteral("felder"), FFelder, ERPText(QStringLiteral("Datenbankfelder")));
  FDock->EndUpdate();
  // The manager hands contents back without a parent when it goes; the panels free them instead.
  for (int i = 0; i < FDock->PanelCount(); ++i)
    FDock->Panels(i)->SetOwnsContent(true);
  // A complete default arrangement comes first. A stored one is loaded over it later, in
  // showEvent.
  StandardAnordnung();
  LayoutMenueFuellen();
  BaueCode();
}

// Puts window, panels and toolbars into the default arrangement. It runs when the panels are built
// and again on showing, and it must be able to start from any arrangement, so it reopens closed
// panels first.
void TfrmDetailDesign::StandardAnordnung()
{
  // A visible window stays on its screen. One that isn't visible yet opens on the screen of the
  // active window, or on the primary one if there is none.
  QScreen *schirm = isVisible() ? screen() : nullptr;
  if (!schirm && QApplication::activeWindow())
    schirm = QApplication::activeWindow()->screen();
  if (!schirm)
    schirm = QGuiApplication::primaryScreen();
  if (schirm) {
    const QRect a = schirm->availableGeometry();
    // Leaves 16 pixels free on each side: an available area of 1920 x 1040 gives a window of 1888
    // x 1008.
    setGeometry(a.left() + 16, a.top() + 16, a.width() - 32, a.height() - 32);
  }
  if (!FDock)
    return;
  FDock->BeginUpdate();
  for (const char *id : {"entwurf", "palette", "inspektor", "baum", "felder"})
    FDock->ShowPanel(QString::fromLatin1(id));
  // The design panel goes first, because the palette is docked relative to it.
  FDock->Dock(QStringLiteral("entwurf"), TkivDockPosition::dkCenter);
  FDock->Dock(QStringLiteral("inspektor"), TkivDockPosition::dkLeft, QString(), 0.2);
  FDock->Dock(QStringLiteral("palette"), TkivDockPosition::dkLeft, QStringLiteral("entwurf"), 0.16);
  FDock->Dock(QStringLiteral("felder"), TkivDockPosition::dkRight, QString(), 0.2);
  FDock->Dock(QStringLiteral("baum"), TkivDockPosition::dkRight, QString(), 0.22);
  FDock->ActivatePanel(QStringLiteral("entwurf"));
  FDock->EndUpdate();
  if (FControlBar)
    FControlBar->ResetLayout();
  // Put off so that showEvent can load the stored layout in the meantime. FLayoutGeladen is read
  // when this runs, not when it is queued: with a loaded layout nothing is hidden, and the user's
  // arrangement stands.
  Verzoegert([this] {
    if (!FDock || FLayoutGeladen)
      return;
    for (const char *id : {"inspektor", "baum"})
      if (!FDock->IsPanelAutoHidden(QString::fromLatin1(id)))
        FDock->AutoHidePanel(QString::fromLatin1(id));
    FDock->ActivatePanel(QStringLiteral("entwurf"));
    AnsichtHaken();
    PaletteAnordnen();
  });
  // Sets the ticks for the moment as well, since the step above comes later or may return early.
  AnsichtHaken();
}

// Reads each tick from the dock manager, which alone knows the state. setChecked doesn't emit
// triggered, so this can't start the handlers that open and close panels.
void TfrmDetailDesign::AnsichtHaken()
{
  if (!FDock)
    return;
  for (auto it = FAnsichtAktionen.cbegin(); it != FAnsichtAktionen.cend(); ++it)
    it.value()->setChecked(FDock->IsPanelVisible(it.key()));
}

// --- keys, showing and closing -----------------------------------------------------------------

void TfrmDetailDesign::keyPressEvent(QKeyEvent *AEvent)
{
  // Esc arrives here only when no child (an inspector edit, say) used it first.
  if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
    // Moves the selection one level up and accepts the key, so it doesn't travel on. Esc together
    // with a modifier goes to the base class.
    AuswahlEbeneHoch();
    AEvent->accept();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

void TfrmDetailDesign::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // The surface is fitted to the new size only after the base class has handled the event.
  FlaecheAnpassen();
}

// Sets up the arrangement each time the program shows the window: default first, then the stored
// panels, then the stored toolbars.
void TfrmDetailDesign::showEvent(QShowEvent *AEvent)
{
  QWidget::showEvent(AEvent);
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored. They must not throw away the arrangement in use.
  if (AEvent->spontaneous())
    return;
  // Cleared before StandardAnordnung queues its late step, so that step judges this showing and
  // not an earlier one.
  FLayoutGeladen = false;
  StandardAnordnung();
  if (FDock && FDock->LoadAutoLayout()) {
    FLayoutGeladen = true;
    AnsichtHaken();
    // Repeated after the event, when the panels have their final sizes and the palette can work
    // out its columns from the real width.
    Verzoegert([this] {
      FDock->Synchronize();
      PaletteAnordnen();
    });
  }
  // Must follow StandardAnordnung, whose ResetLayout would otherwise undo the stored toolbar
  // positions.
  LeistenLaden(ERPEinstellung(QStringLiteral("designer.leisten")));
  PaletteAnordnen();
  raise();
  // The own taskbar entry needs no step here: a parentless window has one.
}

QString TfrmDetailDesign::Hinweis() const { return FHint->text(); }

void TfrmDetailDesign::Hinweisen(const QString &AText) { FHint->setText(AText); }

void TfrmDetailDesign::NachVorne()
{
  raise();
  // Only a visible window asks for the focus; for a hidden one, raising it is all that happens.
  if (isVisible())
    activateWindow();
}

// True allows the close. The question appears only for unsaved changes that haven't been confirmed
// already through FSchliessenBestaetigt.
bool TfrmDetailDesign::FormCloseQuery()
{
  if (!FGeaendert || FSchliessenBestaetigt)
    return true;
  return ERPFrageDialog(ERPText(QStringLiteral("Designer schließen")),
                        ERPText(QStringLiteral("Es gibt nicht gespeicherte Änderungen. Trotzdem schließen?")),
                        ERPText(QStringLiteral("Schließen")), ERPText(QStringLiteral("Zurück")));
}

// The work of closing, done once: store the panel arrangement, store the toolbars, give up the
// lock. The flag is set first, so a closeEvent that arrives meanwhile or afterwards neither asks
// nor saves again.
void TfrmDetailDesign::FormClose()
{
  FSchliessend = true;
  // The panels still exist at this point; their arrangement couldn't be read once the window is
  // being destroyed.
  if (FDock)
    FDock->SaveAutoLayout();
  LeistenSpeichern();
  // A release that fails never keeps the window open.
  try {
    // This runs inside closeEvent, and an exception must not pass through Qt's event delivery.
    SperreSetzen(QString(), false, QString());
  } catch (...) {
  }
}

void TfrmDetailDesign::closeEvent(QCloseEvent *AEvent)
{
  // Ignoring the event keeps the window open with all changes. If FormClose has already run, the
  // question is skipped and the window closes.
  if (!FSchliessend && !FormCloseQuery()) {
    AEvent->ignore();
    return;
  }
  if (!FSchliessend)
    FormClose();
  // With WA_DeleteOnClose set, accepting leads to the deletion of the window, so nothing may be
  // done with it afterwards.
  AEvent->accept();
}
