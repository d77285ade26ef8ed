#pragma once
// The server dialog: the user types the application server's address (a host name or a URL) and
// the certificate pin of a server with a certificate of its own, may put in the default address
// or test whether a server answers, and saves. The address and the pin are stored per user by
// the connection (verbindung.json) and used from the next connection on.
//
// Saving refuses what the channel would refuse anyway (plain http:// to another computer, an
// address without host), so nothing is stored that can never connect. The test is a bare HEAD
// request that sends nothing of the user's (no credentials, cookies or body) and follows no
// redirect; it accepts any certificate because it only asks whether a server answers, and shows
// the certificate's pin for comparing with the one the server printed. It never stores the pin.
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class TKivERPEdit;
class TERPDialogKnopf;

// What one HEAD request to a server found.
struct TERPServerProbe {
  bool Erreicht = false; // an HTTP answer arrived (whatever its status)
  long HttpStatus = 0;
  QString Pin;           // "sha256//<base64>" of the certificate's public key; empty over http://
  QString Fehler;        // why no answer arrived
};

// The HEAD request of "Verbindung testen": AVerbindenMs to connect, AGesamtMs in all.
TERPServerProbe ERPServerProbe(const QString &AUrl, int AVerbindenMs = 5000, int AGesamtMs = 8000);

// The program switches that let a start script set up the server the way the dialog would:
//   --server-einstellung          prints the stored server address (an empty line when none) and
//                                 ends with 0, or with 4 and nothing printed while Ctrl is held
//                                 (the user asks for the dialog);
//   --server-speichern=ADRESSE    stores ADRESSE and the pin of --server-pin=PIN (none when
//                                 missing) through TERPServerDialog::Speichern; 0, or 1 with the
//                                 reason on stderr.
// The exit code, or -1 when neither switch is there.
int ERPServerEinstellungSchalter(const QStringList &AArgumente);

// The normalisation of an entered address: trimmed; "https://" put in front unless it names
// http:// or https://; one trailing "/" removed; "/bin" appended when no path follows the host.
// Empty for an empty (or blank) text.
QString ERPServerAdresseNormalisieren(const QString &AText);

class TERPServerDialog : public QDialog {
public:
  // Builds the dialog (CreateNeu).
  explicit TERPServerDialog(QWidget *AOwner = nullptr);
  // Shows a new dialog modally; true when it was closed by "Speichern" (after saving).
  static bool Ausfuehren();
  // What "Speichern" does with an address and a pin as typed: normalises, refuses what the
  // channel would refuse and stores both for this user. Empty when stored, else why not.
  static QString Speichern(const QString &AAdresse, const QString &APin);

  QString AdresseNormalisieren() const;

  void TestenClick();
  void StandardClick();
  void SpeichernClick();

  // For callers and tests that drive the dialog.
  TKivERPEdit *Edit() const { return FEdit; }
  TKivERPEdit *PinEdit() const { return FPinEdit; }
  QLabel *Status() const { return FStatus; }
  QLabel *Hinweis() const { return FHinweis; }

private:
  void Aufbauen();
  void StatusSetzen(const QString &AText);

  QWidget *FSurface = nullptr;
  QLabel *FTitel = nullptr;
  TKivERPEdit *FEdit = nullptr;
  TKivERPEdit *FPinEdit = nullptr;
  QLabel *FHinweis = nullptr;
  QLabel *FStatus = nullptr;
};
