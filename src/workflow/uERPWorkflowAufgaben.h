#pragma once
// "Meine Freigaben": the approvals and tasks that running workflows assigned to the signed-in
// user. Approvals are approved or rejected, tasks marked done, each with an optional comment;
// an entry's record opens through the caller's callback. Everything comes from and goes to the
// server's workflow service, which also decides whether a decision is allowed: the dialog's own
// checks (kind, "offen") only spare a round trip. Nothing is kept between openings.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>

class IERPWorkflowService;
class QCheckBox;
class QLabel;
class TKivERPGrid;

// The workflow service proxy of the designer and the approvals dialog, made per call: the
// connection's unless a test puts a wrapper in place (one that records or alters answers).
std::shared_ptr<IERPWorkflowService> WorkflowDienst();
extern std::function<std::shared_ptr<IERPWorkflowService>()> WorkflowDienstHook;

// Asks the caller to open a record: module id, record id.
using TERPDatensatzOeffnen = std::function<void(const QString &AModulId, const QString &ARecordId)>;

// Shows the dialog modally (or the information box without a server login); behind the main
// window's hook ERPWorkflowAufgabenZeigen.
void WorkflowAufgabenZeigen(TERPDatensatzOeffnen AOeffnen);
// Number of the user's open approvals and tasks; -1 offline or when it cannot be had. Never
// raises. Behind the main window's hook ERPOffeneAufgabenAnzahl.
int WorkflowOffeneAufgabenAnzahl();
// A server time stamp as the list shows it: blank -> empty; ISO 8601 (UTC unless it names a zone)
// -> local "dd.MM.yyyy hh:mm"; any other text unchanged.
QString ERPWorkflowZeitText(const QString &AIso);

// Answers the comment dialog instead of running it (tests): may fill the memo, returns the modal
// result (QDialog::Accepted goes on).
extern std::function<int(QDialog &ADialog)> ERPWorkflowKommentarAntwort;

class TERPWorkflowAufgabenDialog : public QDialog {
public:
  explicit TERPWorkflowAufgabenDialog(TERPDatensatzOeffnen AOeffnen, QWidget *AParent = nullptr);

  // Reloads the list from the server (also "Aktualisieren" and a change of "Nur offene anzeigen").
  void ListeLaden();
  // "genehmigt", "abgelehnt" or "erledigt" for the selected row, after the comment dialog.
  void Entscheiden(const QString &AEntscheidung);
  void DatensatzOeffnen();

  // --- read by tests ---
  TKivERPGrid *Grid() const { return FGrid; }
  QCheckBox *NurOffene() const { return FNurOffene; }
  const QStringList &Ids() const { return FIds; }
  const QStringList &Status() const { return FStatus; }
  int OffeneZeilen() const { return FOffen; }

private:
  // The selected row, or -1 after telling the user to mark one.
  int AuswahlZeile();

  TKivERPGrid *FGrid = nullptr;
  QStringList FIds, FArten, FModule, FRecordIds, FStatus;
  QStringList FTitel; // the rows' titles, for the comment dialog's question
  QCheckBox *FNurOffene = nullptr;
  QLabel *FInfo = nullptr;
  TERPDatensatzOeffnen FOeffnen;
  int FOffen = 0;
};
