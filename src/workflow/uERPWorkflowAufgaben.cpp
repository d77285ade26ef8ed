/*
 * Fetches the user's workflow approvals and tasks from the workflow service, shows them in a grid
 * and sends decisions back. ListeLaden turns the JSON answer into string lists and grid rows that
 * share one index, and Entscheiden and DatensatzOeffnen use the selected row number to look up the
 * entry in those lists. A successful decision reloads the list, so the rows shown come from the
 * server and not from local changes. The two free functions at the end serve callers outside the
 * dialog: one opens it, the other only counts open entries.
 */
#include "workflow/uERPWorkflowAufgaben.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimeZone>

#include <optional>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "core/uERPBelegfluss.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"

std::function<int(QDialog &ADialog)> ERPWorkflowKommentarAntwort;
std::function<std::shared_ptr<IERPWorkflowService>()> WorkflowDienstHook;

// The hook is looked up on every call, so replacing it takes effect even while a dialog is open.
std::shared_ptr<IERPWorkflowService> WorkflowDienst() { return WorkflowDienstHook ? WorkflowDienstHook() : ERPWorkflowService(); }

namespace {

const QString &AufgabenTitel()
{
  static const QString t = QStringLiteral("Meine Freigaben und Aufgaben");
  return t;
}

// Runs the comment dialog; true with the comment when the verb button closed it.
bool AufgabenKommentarFragen(QWidget *AAufrufer, const QString &AVerb, const QString &ATitel, QString &AKommentar)
{
  QDialog d(AAufrufer);
  d.setObjectName(QStringLiteral("frmWorkflowKommentar"));
  d.setWindowTitle(AVerb);
  d.setFixedSize(520, 300);
  DialogFormVorbereiten(&d);
  QWidget *leiste = DialogKnopfleiste(&d);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), QDialog::Rejected, 110, false);
  abbrechen->SetCancel(true);
  TERPDialogKnopf *ok = DialogKnopf(leiste, AVerb, QDialog::Accepted, 110, false);
  ok->setDefault(true);
  KnopfleisteAnordnen(leiste);
  auto *frage = new QLabel(ERPTextFmt(QStringLiteral("%s: \"%s\" - Kommentar (optional):"), {AVerb, ATitel}), &d);
  frage->setObjectName(QStringLiteral("lblFrage"));
  frage->setWordWrap(true);
  frage->setFixedHeight(40);
  SetAlign(frage, TAlignLayout::Top, QMarginsF(16, 8, 16, 0));
  auto *memo = new QPlainTextEdit(&d);
  memo->setObjectName(QStringLiteral("memKommentar"));
  SetAlign(memo, TAlignLayout::Client, QMarginsF(16, 4, 16, 4));
  memo->setFocus();
  // The hook runs after all children exist, so it can find the memo by its object name.
  const int ergebnis = ERPWorkflowKommentarAntwort ? ERPWorkflowKommentarAntwort(d) : d.exec();
  if (ergebnis != QDialog::Accepted)
    return false;
  // The memo dies with d when this function returns, so its text is copied out here. After a
  // cancel AKommentar keeps the value it had.
  AKommentar = memo->toPlainText();
  return true;
}

} // namespace

QString ERPWorkflowZeitText(const QString &AIso)
{
  const QString t = AIso.trimmed();
  if (t.isEmpty())
    return QString();
  // The format with milliseconds is tried first and the plain ISO format serves as the second
  // attempt.
  QDateTime z = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!z.isValid())
    z = QDateTime::fromString(t, Qt::ISODate);
  // The argument goes back untrimmed, so text that is no time stamp appears as the server sent it.
  if (!z.isValid())
    return AIso;
  // The server writes UTC; a stamp without a zone is read as UTC too.
  if (z.timeSpec() == Qt::LocalTime)
    z.setTimeZone(QTimeZone::utc());
  // Setting the zone above keeps the clock reading and only relabels it; the shift happens here. A
  // stamp of 10:00 without a zone shows as 12:00 on a machine two hours ahead of UTC.
  return z.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

TERPWorkflowAufgabenDialog::TERPWorkflowAufgabenDialog(TERPDatensatzOeffnen AOeffnen, QWidget *AParent)
    : QDialog(AParent), FOeffnen(std::move(AOeffnen))
{
  setObjectName(QStringLiteral("frmWorkflowAufgaben"));
  setWindowTitle(ERPText(AufgabenTitel()));
  setFixedSize(1100, 620);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  TERPDialogKnopf *schliessen = DialogKnopf(leiste, ERPText(QStringLiteral("Schließen")), QDialog::Rejected, 110, false);
  schliessen->SetCancel(true);
  schliessen->setObjectName(QStringLiteral("btnSchliessen"));
  // The three decision buttons pass the key that Entscheiden compares and sends to the service,
  // not the translated caption.
  DialogKnopf(leiste, ERPText(QStringLiteral("Genehmigen")), 0, 130, false, [this](QObject *) { Entscheiden(QStringLiteral("genehmigt")); })
      ->setObjectName(QStringLiteral("btnGenehmigen"));
  DialogKnopf(leiste, ERPText(QStringLiteral("Ablehnen")), 0, 120, false, [this](QObject *) { Entscheiden(QStringLiteral("abgelehnt")); })
      ->setObjectName(QStringLiteral("btnAblehnen"));
  DialogKnopf(leiste, ERPText(QStringLiteral("Erledigt")), 0, 120, false, [this](QObject *) { Entscheiden(QStringLiteral("erledigt")); })
      ->setObjectName(QStringLiteral("btnErledigt"));
  DialogKnopf(leiste, ERPText(QStringLiteral("Datensatz öffnen")), 0, 150, true, [this](QObject *) { DatensatzOeffnen(); })
      ->setObjectName(QStringLiteral("btnOeffnen"));
  DialogKnopf(leiste, ERPText(QStringLiteral("Aktualisieren")), 0, 110, true, [this](QObject *) { ListeLaden(); })
      ->setObjectName(QStringLiteral("btnAktualisieren"));
  KnopfleisteAnordnen(leiste);

  FInfo = new QLabel(ERPText(QStringLiteral("Freigaben entscheiden den weiteren Ablauf des Workflows (Ausgang genehmigt / abgelehnt); "
                                            "Aufgaben werden mit \"Erledigt\" abgeschlossen. Überfällige Einträge stehen oben.")),
                     this);
  FInfo->setObjectName(QStringLiteral("lblInfo"));
  FInfo->setWordWrap(true);
  FInfo->setFixedHeight(40);
  SetAlign(FInfo, TAlignLayout::Top, QMarginsF(16, 8, 16, 0));

  FNurOffene = new QCheckBox(ERPText(QStringLiteral("Nur offene anzeigen")), this);
  FNurOffene->setObjectName(QStringLiteral("chkNurOffene"));
  FNurOffene->setFixedHeight(26);
  // Set before toggled is connected. The other way round, this change would call ListeLaden while
  // FGrid is still null.
  FNurOffene->setChecked(true);
  SetAlign(FNurOffene, TAlignLayout::Top, QMarginsF(16, 2, 16, 0));
  QObject::connect(FNurOffene, &QCheckBox::toggled, this, [this] { ListeLaden(); });

  FGrid = new TKivERPGrid(this);
  FGrid->setObjectName(QStringLiteral("grdAufgaben"));
  SetAlign(FGrid, TAlignLayout::Client, QMarginsF(16, 4, 16, 4));
  // The column order must match the order of the cells that ListeLaden puts into each row.
  const struct {
    const char *Titel;
    int Breite;
  } spalten[] = {{"Art", 80},     {"Titel", 280}, {"Workflow", 180},  {"Modul", 100},       {"Datensatz", 110},
                 {"Frist", 120},  {"Status", 90}, {"Zuständig", 120}, {"Entschieden", 160}};
  for (const auto &s : spalten)
    FGrid->SpalteHinzufuegen(ERPText(QString::fromUtf8(s.Titel)));
  // A header section must exist before it can be resized, so the widths follow once all columns
  // are added.
  for (int i = 0; i < int(std::size(spalten)); ++i)
    FGrid->horizontalHeader()->resizeSection(i, spalten[i].Breite);

  // Comes last because it reads FNurOffene and fills FGrid.
  ListeLaden();
}

// Collects everything in local lists and hands them to the members only at the end, so a failed
// call returns before anything has changed. An answer that is not a JSON array counts as an empty
// list.
void TERPWorkflowAufgabenDialog::ListeLaden()
{
  QString antwort;
  try {
    antwort = WorkflowDienst()->MeineAufgaben(FNurOffene->isChecked());
  } catch (const std::exception &e) {
    // Grid, arrays and caption keep the last successful load, so decisions still name the rows shown.
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  QStringList ids, arten, module, recordIds, status, titel;
  std::vector<QStringList> zeilen;
  int offen = 0;
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(antwort);
  if (j && j->Wurzel().is_array()) {
    // Each object adds one entry to every list and one grid row, while anything else adds to none.
    // This keeps the indices aligned, so a new list must be filled in the same pass.
    for (const TJson &e : j->Wurzel()) {
      if (!e.is_object())
        continue;
      const auto text = [&e](const char *AName, const QString &AVorgabe = QString()) { return TERPJsonLesen::Text(e, AName, AVorgabe); };
      const QString st = text("status");
      ids << text("id");
      arten << text("kind");
      module << text("module_id");
      recordIds << text("record_id");
      status << st;
      titel << text("title");
      QString frist = ERPWorkflowZeitText(text("due_at_utc"));
      // Whether an entry is overdue is the server's verdict; the local clock plays no part.
      if (text("ueberfaellig", QStringLiteral("0")) == QLatin1String("1"))
        frist += QStringLiteral("  ") + ERPText(QStringLiteral("(überfällig)"));
      // An entry without a login belongs to a role and shows it with a prefix, for instance "Rolle
      // einkauf" for the role "einkauf".
      const QString login = text("assignee_login");
      const QString zustaendig = login.isEmpty() ? ERPText(QStringLiteral("Rolle")) + QLatin1Char(' ') + text("assignee_role") : login;
      // The cells hold translated and formatted text, while the lists above keep the raw keys for
      // later comparisons. With neither a decider nor a time the last cell would be a single
      // blank, which trimming turns into empty text.
      zeilen.push_back({text("kind") == QLatin1String("freigabe") ? ERPText(QStringLiteral("Freigabe")) : ERPText(QStringLiteral("Aufgabe")),
                        text("title"), text("workflow_name"), text("module_id"), text("record_number"), frist,
                        st.isEmpty() ? QString() : ERPText(st), zustaendig,
                        (text("decided_by") + QLatin1Char(' ') + ERPWorkflowZeitText(text("decided_at_utc"))).trimmed()});
      // Exactly "offen": other spellings count as decided.
      if (st == QLatin1String("offen"))
        ++offen;
    }
  }
  // The lists change before the grid gets its rows, so a row number taken from the new grid
  // content already fits them.
  FIds = ids;
  FArten = arten;
  FModule = module;
  FRecordIds = recordIds;
  FStatus = status;
  FTitel = titel;
  FOffen = offen;
  FGrid->SetZeilen(std::move(zeilen));
  setWindowTitle(ERPTextFmt(QStringLiteral("Meine Freigaben und Aufgaben  (%d offen)"), {FOffen}));
}

// The upper bound protects the list lookups that callers make with the result. Checking FIds is
// enough, since all row lists have the same length.
int TERPWorkflowAufgabenDialog::AuswahlZeile()
{
  const int r = FGrid->ERPAktuelleZeile();
  if (r >= 0 && r < FIds.size())
    return r;
  ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Bitte zuerst einen Eintrag markieren.")));
  return -1;
}

// Checks the kind, then the status, then asks for a comment, and only after that calls the
// service. The kind check applies to approving and rejecting only.
void TERPWorkflowAufgabenDialog::Entscheiden(const QString &AEntscheidung)
{
  const int r = AuswahlZeile();
  if (r < 0)
    return;
  const bool erledigt = AEntscheidung == QLatin1String("erledigt");
  if (!erledigt && FArten[r] != QLatin1String("freigabe")) {
    ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Nur Freigaben werden genehmigt oder abgelehnt; Aufgaben werden erledigt.")));
    return;
  }
  if (FStatus[r] != QLatin1String("offen")) {
    ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Der Eintrag ist bereits entschieden.")));
    return;
  }
  const QString verb = AEntscheidung == QLatin1String("genehmigt")   ? ERPText(QStringLiteral("Genehmigen"))
                       : AEntscheidung == QLatin1String("abgelehnt") ? ERPText(QStringLiteral("Ablehnen"))
                                                                     : ERPText(QStringLiteral("Erledigt"));
  QString kommentar;
  // Cancelling the comment dialog cancels the whole decision; nothing has been sent yet.
  if (!AufgabenKommentarFragen(this, verb, FTitel[r], kommentar))
    return;
  const QString id = FIds[r];
  ERPWarteCursor(true);
  try {
    WorkflowDienst()->Entscheiden(id, AEntscheidung, kommentar);
  } catch (const std::exception &e) {
    // The wait cursor goes before the error box opens, because the box waits for the user.
    ERPWarteCursor(false);
    ERPFehlerZeigen(windowTitle(), e);
    return;
  }
  ERPWarteCursor(false);
  ListeLaden();
}

void TERPWorkflowAufgabenDialog::DatensatzOeffnen()
{
  const int r = AuswahlZeile();
  if (r < 0)
    return;
  if (FRecordIds[r].isEmpty() || FModule[r].isEmpty()) {
    ERPInfoDialog(windowTitle(), ERPText(QStringLiteral("Dieser Eintrag hat keinen Bezugsdatensatz.")));
    return;
  }
  // Calling an empty std::function would raise, so a dialog without a callback does nothing here.
  if (FOeffnen)
    FOeffnen(FModule[r], FRecordIds[r]);
}

void WorkflowAufgabenZeigen(TERPDatensatzOeffnen AOeffnen)
{
  // Checked before the dialog is built, because its constructor already calls the service.
  if (!ERPAngemeldet) {
    ERPInfoDialog(ERPText(QStringLiteral("Meine Freigaben")), ERPText(QStringLiteral("Freigaben gibt es nur mit Server-Anmeldung.")));
    return;
  }
  TERPWorkflowAufgabenDialog d(std::move(AOeffnen));
  d.exec();
}

// Asks for the count first and falls back to counting the entries of the open list. The fallback
// runs when the first call raises and also when its answer is no number from 0 up: "7" returns 7,
// while empty text goes on to the list. Separate try blocks keep a failure of the first way from
// skipping the second.
int WorkflowOffeneAufgabenAnzahl()
{
  if (!ERPAngemeldet)
    return -1;
  try {
    bool ok = false;
    const int n = WorkflowDienst()->OffeneAufgaben().trimmed().toInt(&ok);
    if (ok && n >= 0)
      return n;
  } catch (...) {
  }
  try {
    const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(WorkflowDienst()->MeineAufgaben(true));
    if (j && j->Wurzel().is_array())
      return int(j->Wurzel().size());
  } catch (...) {
  }
  return -1;
}
