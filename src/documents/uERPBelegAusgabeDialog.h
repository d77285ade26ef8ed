#pragma once
// "Beleg senden / E-Rechnung": one saved document sent electronically. The server makes, checks
// and sends the file; the dialog shows what the server reports, lets the user choose the format
// and edit recipients, subject and text, and saves or opens the server's file. A file to open is
// written under a clean name of its own into the program's private temporary folder.
#include "core/uERPBelegfluss.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kivBelege {

// The server's file name made safe: the part after the last "/" or "\", without control
// characters, ".." and leading dots, at most 120 characters, with the extension of the format
// (".xml" when AXml, else ".pdf"); "Beleg" when nothing is left.
QString ERPBelegDateiname(const QString &AName, bool AXml);
// Writes ADaten as a new file (never over an existing one) into ProgramTempFolder()/belege;
// the path, or raises EInOutError.
QString ERPBelegDateiAblegen(const QString &AName, bool AXml, const QByteArray &ADaten);
// The save dialog of "Speichern unter..."; tests replace it. Answers the chosen path, empty on cancel.
extern std::function<QString(const QString &AVorschlag, const QString &AFilter)> ERPBelegSpeichernUnterHook;

// The answer of "Erzeugen": 1 with name and bytes, 0 with a message to show, -1 for nothing
// to do (ok but no bytes), -2 for an answer that is no object.
int ERPErzeugenLesen(const QString &AAntwort, QString &AName, QByteArray &ADaten, QString &AHinweise, QString &AMeldung);

class TERPBelegAusgabeDialog : public QDialog {
public:
  TERPBelegAusgabeDialog(const QString &ABelegId, const TJson &AInfo, QWidget *AParent = nullptr);

  int FormatId() const;
  void FormatGewaehlt();
  // Produces the file; true with name and bytes.
  bool Erzeugen(QString &AName, QByteArray &ADaten);
  void SpeichernUnter();
  void Oeffnen();
  void Senden();
  bool Gesendet() const { return FGesendet; }

  QComboBox *Format() const { return FFormat; }
  QLabel *Kopf() const { return FKopf; }
  QLabel *Versand() const { return FVersand; }
  QLabel *Vorgabe() const { return FVorgabe; }
  QLabel *PruefStatus() const { return FPruefStatus; }
  QPlainTextEdit *Befunde() const { return FBefunde; }
  QLineEdit *An() const { return FAn; }
  QPushButton *KnopfSenden() const { return FKnopfSenden; }

private:
  void PruefungZeigen(const TJson *APruefung);
  bool UngueltigTrotzdemSpeichern();
  QString FBelegId;
  TJson FInfo;
  bool FGesendet = false;
  bool FLadeFormat = false;
  int FLetztePruefung = -1;
  QLabel *FKopf, *FVersand, *FVorgabe, *FPruefStatus;
  QComboBox *FFormat;
  QLineEdit *FAn, *FBetreff;
  QPlainTextEdit *FText, *FBefunde;
  QPushButton *FKnopfSenden;
};

// How the dialog is shown; tests replace it. Empty: exec().
extern std::function<void(TERPBelegAusgabeDialog &ADialog)> ERPBelegAusgabeDialogAusfuehren;
// The whole road of "Beleg senden"; true when the document was sent.
bool ERPBelegSenden(const QString &ABelegId);

} // namespace kivBelege
