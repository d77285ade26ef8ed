// The designer's window layouts: the "Ansicht" commands that load, save, delete and reset named
// arrangements of the dock panels and toolbars, and the toolbar layout of the control bar.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QMenu>

#include <exception>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "designer/uERPDockLayoutAblage.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "platform/rtl/Exception.h"

namespace {

// The bare key holds the toolbar layout now in use. With a dot and a name appended it holds the
// one belonging to a named layout, such as "designer.leisten.Breit". The load, save and delete
// handlers spell that prefix out again, so a change here must be made there too.
const QString kLeisten = QStringLiteral("designer.leisten");
// Name of the layout last loaded or saved; an empty value means that no named layout is current.
const QString kLayoutAktuell = QStringLiteral("designer.layout.aktuell");

QString DetailDesignFehlertext(const std::exception &E)
{
  if (auto *e = dynamic_cast<const Exception *>(&E))
    return e->Message();
  return QString::fromUtf8(E.what());
}

} // namespace

QString TfrmDetailDesign::LeistenLayout() const { return FControlBar ? FControlBar->SaveLayout() : QString(); }

// Blank text falls back to the default setting. If that is blank too, the bar keeps its present
// arrangement.
void TfrmDetailDesign::LeistenLaden(const QString &AText)
{
  QString text = AText.trimmed();
  if (text.isEmpty())
    text = ERPStandardEinstellung(kLeisten).trimmed();
  if (!text.isEmpty() && FControlBar)
    FControlBar->LoadLayout(text);
}

void TfrmDetailDesign::LeistenSpeichern()
{
  if (!FDock || !FControlBar)
    return;
  ERPEinstellungSetzen(kLeisten, LeistenLayout());
  ERPEinstellungenUebertragen();
}

// The menu is rebuilt from the dock manager's names, so this has to run after each save under a
// new name and each deletion. The lambda captures the name by value because it runs long after the
// loop variable is gone.
void TfrmDetailDesign::LayoutMenueFuellen()
{
  if (!FLayoutLadenMenue || !FDock)
    return;
  FLayoutLadenMenue->clear();
  const QStringList namen = FDock->ProfileNames();
  for (const QString &n : namen)
    QObject::connect(FLayoutLadenMenue->addAction(n), &QAction::triggered, this, [this, n] { LayoutLadenClick(n); });
  if (namen.isEmpty())
    FLayoutLadenMenue->addAction(ERPText(QStringLiteral("(keine gespeicherten Layouts)")))->setEnabled(false);
}

void TfrmDetailDesign::LayoutLadenClick(const QString &AName)
{
  if (!FDock)
    return;
  try {
    // This runs before any other state changes: if it throws, the toolbars, the current name and
    // the stored settings stay as they were.
    FDock->LoadProfile(AName);
  } catch (const std::exception &E) {
    Hinweisen(ERPTextFmt(QStringLiteral("Layout \"%s\" nicht lesbar: %s"), {AName, DetailDesignFehlertext(E)}));
    return;
  }
  FLayoutGeladen = true;
  // An empty entry for this name makes LeistenLaden use the default toolbar layout.
  LeistenLaden(ERPEinstellung(QStringLiteral("designer.leisten.") + AName));
  AnsichtHaken();
  PaletteAnordnen();
  // Copies the toolbars just loaded to the bare key, which otherwise would still hold the previous
  // arrangement.
  LeistenSpeichern();
  FLayoutAktuell = AName;
  ERPEinstellungSetzen(kLayoutAktuell, AName);
  Hinweisen(ERPTextFmt(QStringLiteral("Layout \"%s\" geladen."), {AName}));
}

void TfrmDetailDesign::LayoutSpeichernClick()
{
  if (!FDock)
    return;
  // Without a current name in memory, the stored one is taken, so saving goes on to the layout
  // used last.
  if (FLayoutAktuell.isEmpty())
    FLayoutAktuell = ERPEinstellung(kLayoutAktuell);
  // The automatic layout and the toolbars are saved in either case; the named profile is written
  // only when there is a current name.
  FDock->SaveAutoLayout();
  LeistenSpeichern();
  if (!FLayoutAktuell.isEmpty()) {
    FDock->SaveProfile(FLayoutAktuell);
    ERPEinstellungSetzen(QStringLiteral("designer.leisten.") + FLayoutAktuell, LeistenLayout());
    ERPEinstellungSetzen(kLayoutAktuell, FLayoutAktuell);
    ERPEinstellungenUebertragen();
    Hinweisen(ERPTextFmt(QStringLiteral("Layout \"%s\" gespeichert."), {FLayoutAktuell}));
  } else {
    Hinweisen(ERPText(QStringLiteral("Fensteranordnung gespeichert.")));
  }
}

void TfrmDetailDesign::LayoutSpeichernUnterClick()
{
  if (!FDock)
    return;
  QString name;
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Layout speichern")), ERPText(QStringLiteral("Name des Layouts:")), name))
    return;
  // The separator is replaced before trimming and checking, so " A|B " is stored as "A/B".
  name = name.replace(QLatin1Char('|'), QLatin1Char('/')).trimmed();
  // Names with a leading dot are refused; VorgabeFuerAlleClick uses such a name, ".persoenlich",
  // for its own entry.
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
    return;
  // The length is measured on the cleaned name, which is the one that gets stored.
  if (name.size() > TERPDockLayoutAblage::MaxNamenLaenge) {
    Hinweisen(ERPTextFmt(QStringLiteral("Der Name des Layouts ist zu lang (höchstens %d Zeichen)."), {TERPDockLayoutAblage::MaxNamenLaenge}));
    return;
  }
  FDock->SaveProfile(name);
  ERPEinstellungSetzen(QStringLiteral("designer.leisten.") + name, LeistenLayout());
  FLayoutAktuell = name;
  ERPEinstellungSetzen(kLayoutAktuell, name);
  ERPEinstellungenUebertragen();
  LayoutMenueFuellen();
  Hinweisen(ERPTextFmt(QStringLiteral("Layout \"%s\" gespeichert."), {name}));
}

void TfrmDetailDesign::LayoutLoeschenClick()
{
  if (!FDock)
    return;
  const QStringList namen = FDock->ProfileNames();
  if (namen.isEmpty()) {
    Hinweisen(ERPText(QStringLiteral("Keine gespeicherten Layouts.")));
    return;
  }
  // The prompt starts with the first existing name filled in.
  QString name = namen.first();
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Layout löschen")),
                         ERPTextFmt(QStringLiteral("Name des Layouts (%s):"), {namen.join(QStringLiteral(", "))}), name))
    return;
  name = name.trimmed();
  if (!FDock->ProfileExists(name)) {
    Hinweisen(ERPTextFmt(QStringLiteral("Layout \"%s\" nicht gefunden."), {name}));
    return;
  }
  FDock->DeleteProfile(name);
  // The toolbar entry is emptied along with the profile; LeistenLaden reads empty text as no
  // layout of its own.
  ERPEinstellungSetzen(QStringLiteral("designer.leisten.") + name, QString());
  // Case is ignored here: deleting "breit" while "Breit" is current also clears the current name.
  if (QString::compare(name, FLayoutAktuell, Qt::CaseInsensitive) == 0) {
    FLayoutAktuell.clear();
    ERPEinstellungSetzen(kLayoutAktuell, QString());
  }
  ERPEinstellungenUebertragen();
  LayoutMenueFuellen();
  Hinweisen(ERPTextFmt(QStringLiteral("Layout \"%s\" gelöscht."), {name}));
}

void TfrmDetailDesign::StandardlayoutClick()
{
  if (!FDock)
    return;
  // The name has to go from memory and from the settings, because LayoutSpeichernClick reads the
  // setting back when the field is empty and would then overwrite the named layout with the
  // standard arrangement.
  FLayoutAktuell.clear();
  FLayoutGeladen = false;
  ERPEinstellungSetzen(kLayoutAktuell, QString());
  StandardAnordnung();
  PaletteAnordnen();
  LeistenSpeichern();
  Hinweisen(ERPText(QStringLiteral("Standardlayout wiederhergestellt.")));
}

void TfrmDetailDesign::VorgabeFuerAlleClick()
{
  if (!FDock)
    return;
  ERPStandardEinstellungSetzen(TERPDockLayoutAblage::EinstellungsSchluessel(QStringLiteral(".persoenlich")), FDock->SaveLayoutToString());
  // This is the value LeistenLaden falls back to when it is given blank text.
  ERPStandardEinstellungSetzen(kLeisten, LeistenLayout());
  Hinweisen(ERPText(QStringLiteral("Diese Anordnung ist jetzt die Vorgabe für alle Benutzer.")));
}
