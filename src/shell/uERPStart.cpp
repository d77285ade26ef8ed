#include "shell/uERPStart.h"
#include "shell/uERPQtUebersetzung.h"

#include <QApplication>
#include <QPointer>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Bildanzeige.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Filterleiste.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenLeiste.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Lookup.h"
#include "controls/kivERP.MailView.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Positionen.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/kivERP.Verknuepfungen.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "html/viewer/uHtmlViewer.h"
#include "mask/kivERP.Bild.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.GroupBox.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.Kopfzeile.h"
#include "mask/kivERP.Linie.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/uERPDetailFrame.h"
#include "mask/kivERP.TicketDashboard.h"
#include "shell/uERPNachbarDienste.h"
#include "report/designer/kivReport.Designer.Surface.h"
#include "mask/kivERP.VerlaufChat.h"
#include "mask/uERPMaskenSkript.h"
#include "platform/gui/GuiPlatformChoice.h"
#include "report/model/kivReport.Core.Objects.h"
#include "shell/uERPAufraeumen.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPSelbsttest.h"
#include "shell/uERPServerDialog.h"
#include "shell/uERPStackTrace.h"
#include "shell/uERPStueckliste.h"
#include "shell/uERPTheme.h"
#include "shell/uERPMandanten.h"
#include "shell/uERPVersion.h"
#include "shell/uERPVorgabewerteDialog.h"
#include "shell/uMain.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.QuickSteps.h"
#include "ribbon/kivRibbon.QuickStepsDialog.h"
#include "ribbon/kivRibbon.WindowSupport.h"
#include "designer/uDetailDesign.h"
#include "designer/uERPSkriptHilfe.h"
#include "designer/uMaskenVersionen.h"
#include "workspace/uERPModulFrame.h"
#include "workspace/uERPDatensatzDialog.h"
#include "workspace/uERPSperrListe.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPModulFrame.Hooks.h"

std::function<bool(const QString &AArgument)> ERPIstAnrufLink;
std::function<bool(const QString &ALink)> ERPAnrufLinkWeitergeben;

namespace {
bool GVerdrahtet = false;
}

bool ERPSchalterWert(const QStringList &AArgumente, const QString &ASchalter, QString &AWert)
{
  const QString praefix = ASchalter + QLatin1Char('=');
  bool gefunden = false;
  for (const QString &arg : AArgumente) {
    if (!arg.startsWith(praefix, Qt::CaseInsensitive))
      continue;
    gefunden = true;
    QString wert = arg.mid(praefix.size());
    qsizetype von = 0, bis = wert.size();
    while (von < bis && wert[von] == u'"')
      ++von;
    while (bis > von && wert[bis - 1] == u'"')
      --bis;
    AWert = wert.mid(von, bis - von);
  }
  return gefunden;
}

bool ERPAnrufLinkUebergeben(const QStringList &AArgumente)
{
  if (AArgumente.isEmpty() || !ERPIstAnrufLink || !ERPAnrufLinkWeitergeben)
    return false;
  try {
    return ERPIstAnrufLink(AArgumente.first()) && ERPAnrufLinkWeitergeben(AArgumente.first());
  } catch (...) {
    return false;  // a failed hand-over leaves this process to start normally
  }
}

void ERPStartVerdrahten()
{
  if (GVerdrahtet)
    return;
  GVerdrahtet = true;
  ERPSpracheInitialisieren();
  // Qt's own dialogs and buttons speak the chosen language too.
  ERPQtUebersetzungLaden(ERPAktuelleSprache());

  InitializeERPModules();
  InitializeKivERPBasis();
  InitializeUERPDialog();
  InitializeKivERPBeschriftung();
  InitializeKivERPFlachKnopf();
  InitializeKivERPEdit();
  InitializeKivERPMemo();
  InitializeKivERPComboBox();
  InitializeKivERPDatum();
  InitializeKivERPTelefon();
  InitializeKivERPGtinFeld();
  InitializeKivERPUStIdFeld();
  InitializeKivERPSuchfeld();
  InitializeKivERPLookup();
  InitializeKivERPGrid();
  InitializeKivERPFilterleiste();
  InitializeKivERPGruppenLeiste();
  InitializeKivERPBelegausgabe();
  InitializeKivERPTextfeld();
  InitializeKivERPBilder();
  InitializeKivERPBildanzeige();
  InitializeKivERPVerknuepfungen();
  // The HTML viewer before the controls that show HTML with it.
  kivHtml::InitializeHtmlViewer();
  InitializeKivERPMailView();
  InitializeKivERPPositionen();
  InitializeKivERPBild();
  InitializeKivERPCheckBox();
  InitializeKivERPGroupBox();
  InitializeKivERPLinie();
  InitializeKivERPKachel();
  InitializeKivERPKopfzeile();
  InitializeKivERPSektionsmenu();
  InitializeKivERPTicketDashboard();
  InitializeKivERPVerlaufChat();
  InitializeERPDetailFrame();
  // The workspace's data hooks: layouts, rights, server texts, lookups, records, list colours.
  InitializeUERPModulFrame();
  // The mask designer fills the workspace's designer hooks.
  InitializeDetailDesign();
  DesignerThemeDunkel = [] { return IstDunkel(); };
  MaskenVersionenZeigen = [](const QString &AModul, const QString &ACaption, std::function<void()> ANachAktivieren) {
    MaskenVersionenDialog(AModul, ACaption, std::move(ANachAktivieren));
  };
  // The tour's script help step: the catalogue window alone, without a code view to insert into.
  ERPSkriptHilfeZeigen = [](const QString &ASuche) { SkriptHilfeZeigen(ASuche, nullptr); };
  InitializeUERPStueckliste();
  // The start page and the full-text search page of the workspace.
  ERPDashboardErzeugen = [](QWidget *AOwner) { return new TFrameERPDashboard(AOwner); };
  ERPSucheErzeugen = [](QWidget *AOwner) { return new TFrameERPSuche(AOwner); };
  kivReport::InitializeKivReportModel();
  // Stored forms name the report design surface by its class.
  kivReport::InitializeKivReportDesigner();
  kivRibbon::InitializeKivRibbonQuickSteps();
  InitializeUERPConnection();

  LadeFormVersion = [] { return ProgrammVersion(); };
  // Texts of the libraries that know nothing of the program's catalogues.
  ERPUebersetzer = [](const QString &AText) { return ERPText(AText); };
  kivToolBar::ToolBarUebersetzer = [](const QString &AText) { return ERPText(AText); };
  kivCodingEditor::CodeEditorUebersetzer = [](const QString &AText) { return ERPText(AText); };
  kivRibbon::RibbonWindowText = [](const QString &AText) { return ERPText(AText); };
  kivRibbon::RibbonBackstageText = [](const QString &AText) { return ERPText(AText); };
  kivRibbon::RibbonQuickStepsText = [](const QString &AText) { return ERPText(AText); };
  // The document list colours its rows with the theme's status colours.
  ERPStatusFarbe = [](const QString &AStatus) { return StatusFarbe(AStatus); };
  InitializeUERPDatensatzDialog();
  // Administration dialogs behind the ribbon's tenant commands.
  SperrListeZeigen = ERPSperrListeZeigen;
  VorgabewerteZeigen = ERPVorgabewerteZeigen;
  MandantenVerwaltungZeigen = ERPMandantenVerwaltungZeigen;
  NeuenMandantAnlegen = ERPNeuenMandantAnlegen;
}

void ERPStartBeenden()
{
  kivHtml::FinalizeHtmlViewer();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnection();
  FinalizeUERPDialog();
  FinalizeUERPVersion();
  GVerdrahtet = false;
}

int ERPHauptfensterStarten()
{
  // The window frees itself when it closes; the loop ends with it, even while another top-level
  // window (a floating document, a dialog) is still open.
  auto *fenster = new TfrmMain();
  fenster->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(fenster, &QObject::destroyed, qApp, [] { QCoreApplication::exit(0); });
  fenster->show();
  QPointer<TfrmMain> offen(fenster);
  const int ergebnis = QApplication::exec();
  // A switch that ended the loop with its exit code leaves the window standing.
  delete offen.data();
  return ergebnis;
}

int ERPProgrammAusfuehren(int argc, char **argv)
{
  // The units' initialization sections; the stack capture of every throw needs none.
  InitializeUERPHintergrund();
  QStringList argumente;
  for (int i = 1; i < argc; ++i)
    argumente << QString::fromLocal8Bit(argv[i]);
  if (ERPAnrufLinkUebergeben(argumente))
    return 0;
  // Ends the process itself when its switch is there; needs no application object.
  ERPSkriptTestAusfuehren(argc, argv);

  ChooseGuiPlatform(argc, argv);
  TERPAnwendung app(argc, argv);
  // scripts/run asks for the stored server before every start: that answer needs the setting
  // file and the keyboard only, not the program's wiring, which took most of a second.
  if (argumente.contains(QStringLiteral("--server-einstellung"), Qt::CaseInsensitive) &&
      !argumente.contains(QStringLiteral("--server-speichern"), Qt::CaseInsensitive)) {
    const int rc = ERPServerEinstellungSchalter(argumente);
    FinalizeUERPHintergrund();
    return rc;
  }
  ERPStartVerdrahten();
  // A start script reads or stores the server setting; nothing else runs then.
  if (const int rc = ERPServerEinstellungSchalter(argumente); rc >= 0) {
    ERPStartBeenden();
    FinalizeUERPHintergrund();
    return rc;
  }
  // Each ends the process itself when its switch is there.
  RessourcenTestAusfuehren(argumente);
  VerbindungsTestAusfuehren(argumente);
  VersionsAufraeumen(ProgrammVersion());
  // The program's own window runs the switches and the sign-on.
  TfrmMain::ProgrammStartVorgabe = true;
  // Only the program itself restarts and ends its process when the main window closes.
  TfrmMain::ProzessSteuern = true;
  const int ergebnis = ERPHauptfensterStarten();
  ERPStartBeenden();
  FinalizeUERPHintergrund();
  return ergebnis;
}
