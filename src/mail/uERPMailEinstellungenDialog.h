#pragma once
// The mail settings the server keeps for all mailboxes of the tenant: after how many seconds a
// shown unread mail is marked read, whether external pictures of HTML mails are blocked, whether
// trusted senders and domains are exempt, and how many trusted entries there are (the list can
// only be emptied here; entries are added from a shown mail's pictures bar). The server decides
// with these settings which mails come with their pictures; the client only stores them.
//
// The answers are read with the JSON reader; a value of the wrong type counts as missing, so a
// damaged answer leaves the defaults (both boxes checked, no trusted entries).
#include <QDialog>
#include <QJsonObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class TERPDialogKnopf;

// Fills the main window's mail hooks: the settings dialog (ERPMailEinstellungenZeigen) and the
// mailbox test and certificate pin of a "postfaecher" record (ERPPostfachTesten,
// ERPPostfachZertifikatVertrauen). Called once by the mail's start-up.
void ERPMailEinstellungenHakenSetzen();

// A mailbox test's answer as the main window reads it: a text that names an untrusted key after
// "[ZERTIFIKAT]" is given with the key before the mark, so it ends with the mark; any other text
// is returned as it is.
QString ERPPostfachTestText(const QString &AAntwort);

// The seconds that the read-delay entry AIndex stands for (clamped to the seven entries; a
// negative index, i.e. no selection, counts as 0), and the entry for a stored delay (-1 when no
// entry has those seconds).
int ERPMailLesenSekundenVon(int AIndex);
int ERPMailLesenIndexVon(int ASekunden);

// What the dialog takes of an Einstellungen answer: AJson unparsed or no object gives the
// defaults; a key of the wrong type keeps its default; counts are clamped to 0 ... 2^31 - 1.
struct TERPMailEinstellungen {
  bool BilderBlockieren = true;
  bool SichereZulassen = true;
  int SichereAbsender = 0;
  int SichereDomaenen = 0;
};
TERPMailEinstellungen ERPMailEinstellungenLesen(const QString &AJson);
// The object EinstellungenSetzen takes, as compact JSON with every character below 32 and above
// 127 written as \uXXXX.
QString ERPMailEinstellungenJson(int ASekunden, bool ABlockieren, bool ASichere);

class TERPMailEinstellungenDialog : public QDialog {
public:
  // Builds the dialog and reads the settings from the server (CreateNeu).
  explicit TERPMailEinstellungenDialog(QWidget *AOwner = nullptr);
  // Shows a new dialog modally; true when it was closed by "Speichern".
  static bool Ausfuehren();

  void ListeLeerenClick();
  // Stores the settings; a refused save raises "Die Einstellungen konnten nicht gespeichert
  // werden." and leaves the dialog open, as does a failing server call.
  void SpeichernClick();

  // For callers and tests that drive the dialog.
  QComboBox *LeseCombo() const { return FLeseCombo; }
  QCheckBox *Blockieren() const { return FBlockieren; }
  QCheckBox *Sichere() const { return FSichere; }
  QLabel *SichereInfo() const { return FSichereInfo; }
  TERPDialogKnopf *Leeren() const { return FLeeren; }
  int TrustedSenders() const { return FTrustedSenders; }
  int TrustedDomains() const { return FTrustedDomains; }

private:
  void Aufbauen();
  void Laden();
  void SichereInfoSetzen();

  QWidget *FSurface = nullptr;
  QLabel *FTitel = nullptr;
  QLabel *FLeseText = nullptr;
  QComboBox *FLeseCombo = nullptr;
  QLabel *FHinweis = nullptr;
  QCheckBox *FBlockieren = nullptr;
  QCheckBox *FSichere = nullptr;
  QLabel *FSichereInfo = nullptr;
  TERPDialogKnopf *FLeeren = nullptr;
  int FTrustedSenders = 0;
  int FTrustedDomains = 0;
};
