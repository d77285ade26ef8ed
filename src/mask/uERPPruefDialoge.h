#pragma once
// The two check dialogs of the record detail mask. The GTIN dialog explains the offline check of
// a GTIN field and can take a suggested correction into it; the VAT-id dialog explains the
// offline check of a VAT-id field, shows the field's stored online state and asks the server to
// confirm the number online through ERPUStIdOnlinePruefer (src/connection/uERPUStIdHook.h).
//
// The server's answer is outside input: it is read with the depth-capped JSON reader, and
// message, name and address are shown as plain text only (labels and memo never take markup).
// Server errors and unreadable answers never leave the dialog: they end as "fehler" with a
// message in the memo. UI thread only; the online check blocks it until the server answers.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.UStIdFeld.h"

class QLabel;
class QPlainTextEdit;
class TERPDialogKnopf;

// The server's answer to one online check. A key that is missing, null or of another type keeps
// the default given here.
struct TERPUStIdOnlineErgebnis {
  QString Ergebnis = QStringLiteral("fehler"); // "gueltig", "ungueltig" or "fehler"
  bool Gueltig = false;
  QString Name;
  QString Adresse;
  QString Referenz;
  QString Datum;
  QString GeprueftAm; // "dd.mm.yyyy hh:nn:ss"
  QString Meldung;
  bool Anfrager = false; // the tenant's own VAT id went along: a qualified confirmation is possible
};

// Empties AErgebnis and fills it from the JSON object AJson; anything but a readable object
// within the nesting limit gives "fehler" with the translated "Keine lesbare Antwort des Servers.".
void OnlineErgebnisLesen(const QString &AJson, TERPUStIdOnlineErgebnis &AErgebnis);

// Colours of the check states.
inline constexpr QRgb kPruefFarbeGueltig = 0xFF2E8B57;
inline constexpr QRgb kPruefFarbeUngueltig = 0xFFC43E1C;
inline constexpr QRgb kPruefFarbeWarnung = 0xFFD9822B;

// Shared frame of both dialogs: value in large type, status row, information lines, memo and
// the bottom button bar, on the palette's content colour.
class TERPPruefDialog : public QDialog {
public:
  QLabel *WertLabel() const { return FWert; }
  QLabel *Zeichen() const { return FZeichen; }
  QLabel *StatusText() const { return FText; }
  QPlainTextEdit *Liste() const { return FListe; }
  QWidget *Knopfleiste() const { return FLeiste; }
  // The memo's lines as shown.
  QStringList Zeilen() const { return FZeilen; }

protected:
  TERPPruefDialog(const QString &ACaption, int ABreite, int AHoehe, const QString &AWert, int AWertGroesse);
  // An information line of height 22 below the status row (in the order of the calls).
  QLabel *InfoZeile(QRgb AFarbe, bool AFett = false);
  void StatusSetzen(const QString &AZeichen, const QString &AText, QRgb AFarbe);
  void ZeileHinzufuegen(const QString &AZeile);
  void LetzteZeileEntfernen();

  QLabel *FWert = nullptr;
  QLabel *FZeichen = nullptr;
  QLabel *FText = nullptr;
  QPlainTextEdit *FListe = nullptr;
  QWidget *FLeiste = nullptr;

private:
  void ListeZeigen();
  QWidget *FInhalt = nullptr;
  QWidget *FInfoAnker = nullptr;
  QStringList FZeilen;
};

class TERPGtinDialog : public TERPPruefDialog {
public:
  // Takes the field's current check result and builds the window.
  explicit TERPGtinDialog(TKivERPGtinFeld *AFeld);
  static std::unique_ptr<TERPGtinDialog> CreateNeu(TKivERPGtinFeld *AFeld);

  const TKivERPGtinBefund &Befund() const { return FBefund; }
  QLabel *FormatZeile() const { return FFormat; }
  // "Übernehmen", or nullptr when no correction can be taken over.
  TERPDialogKnopf *KnopfUebernehmen() const { return FKnopfUebernehmen; }
  TERPDialogKnopf *KnopfSchliessen() const { return FKnopfSchliessen; }

private:
  void Uebernehmen();
  TKivERPGtinFeld *FFeld;
  TKivERPGtinBefund FBefund;
  QLabel *FFormat = nullptr;
  TERPDialogKnopf *FKnopfUebernehmen = nullptr;
  TERPDialogKnopf *FKnopfSchliessen = nullptr;
};

class TERPUStIdDialog : public TERPPruefDialog {
public:
  // Takes the field's current check result and builds the window; AModul and AId go to the
  // server with an online check.
  TERPUStIdDialog(TKivERPUStIdFeld *AFeld, const QString &AModul, const QString &AId);
  static std::unique_ptr<TERPUStIdDialog> CreateNeu(TKivERPUStIdFeld *AFeld, const QString &AModul, const QString &AId);

  // The online check (the click on the online button).
  void OnlinePruefen();
  // Rewrites the line of the field's stored online state.
  void StandAnzeigen();

  const TKivERPUStIdBefund &Befund() const { return FBefund; }
  const TERPUStIdOnlineErgebnis &Ergebnis() const { return FErgebnis; }
  bool OnlineGeprueft() const { return FOnlineGeprueft; }
  QLabel *LandZeile() const { return FLand; }
  QLabel *Stand() const { return FStand; }
  // nullptr when there is no online hook.
  TERPDialogKnopf *KnopfOnline() const { return FKnopfOnline; }
  TERPDialogKnopf *KnopfSchliessen() const { return FKnopfSchliessen; }

private:
  void ErgebnisZeigen();
  TKivERPUStIdFeld *FFeld;
  TKivERPUStIdBefund FBefund;
  QString FModul, FId;
  TERPUStIdOnlineErgebnis FErgebnis;
  bool FOnlineGeprueft = false;
  QLabel *FLand = nullptr;
  QLabel *FStand = nullptr;
  TERPDialogKnopf *FKnopfOnline = nullptr;
  TERPDialogKnopf *FKnopfSchliessen = nullptr;
};

// Shows the GTIN dialog for AFeld modally; true when a correction was taken over (closed with OK).
bool ERPGtinDialogZeigen(TKivERPGtinFeld *AFeld);
// Shows the VAT-id dialog modally; AErgebnis gets the last online answer; true when an online
// check gave a definite answer ("gueltig" or "ungueltig").
bool ERPUStIdDialogZeigen(TKivERPUStIdFeld *AFeld, const QString &AModul, const QString &AId,
                          TERPUStIdOnlineErgebnis &AErgebnis);
