/*
 * Declares the call window as a QWidget that keeps its own TERPAnruf and reaches its controls
 * through plain pointers. Private functions build widgets for the call, the ticket and the note,
 * and a QStackedWidget member is there to show one page at a time. Callers outside need no window
 * pointer: free functions take the call or its handle, and a static list gives the open windows.
 * Most accessors hand out live controls, so a change made through them shows in the window at
 * once.
 */
#pragma once
// One window per reported call: who calls, the partner recognised by the number, the partner's
// open tickets, a new ticket or a note for the call, and one CRM activity for the call.
#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "telephony/uERPAnrufTypen.h"
#include "telephony/uERPTelefonTexte.h"

// Forward declarations are enough for the pointers below. A source file that calls into one of
// these controls must include that control's own header.
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class TKivERPSuchfeld;
class TERPSuchfeldBindung;

namespace kivTelefonie {

class TERPAnrufDialog : public QWidget {
  Q_OBJECT
public:
  explicit TERPAnrufDialog(const TERPAnruf &AAnruf);
  ~TERPAnrufDialog() override;

  void AnrufBeendet();
  void SeiteZeigen(int ASeite);
  void PartnerSuchen();
  void TicketsLaden();
  void NeuesTicket();
  void Notiz();
  void TicketAnlegen();
  void NotizSpeichern();
  void AktivitaetErfassen();
  // The other party: the partner's display, else name and number, else number, else "unbekannt".
  QString Gegenueber() const;
  QString MitarbeiterName(const QString &ALogin);
  TKivERPLookupZeilen PartnerZeilen();
  void PartnerVorschlaege(const QString &ASuchtext, int AMax, TKivERPLookupZeilen &AZeilen, bool &AMehr);

  // The reference points into the dialog and dies with it; copy the call if it must outlive the
  // window.
  const TERPAnruf &Anruf() const { return FAnruf; }
  QStackedWidget *Seiten() const { return FSeiten; }
  QLabel *Hinweis() const { return FHinweis; }
  QLabel *Titel() const { return FTitel; }
  QLabel *NummerZeile() const { return FNummer; }
  QLabel *KundeZeile() const { return FKunde; }
  TKivERPSuchfeld *Partner() const { return FPartner; }
  QListWidget *Tickets() const { return FTickets; }
  // Returned by value, so changing the result does not alter the dialog's own list.
  QStringList TicketIds() const { return FTicketIds; }
  QStringList TicketTitel() const { return FTicketTitel; }
  QLabel *TktPartner() const { return FTktPartner; }
  QLabel *TktBearbeiter() const { return FTktBearbeiter; }
  QLineEdit *TktBetreff() const { return FTktBetreff; }
  TKivERPSuchfeld *TktPrio() const { return FTktPrio; }
  QPlainTextEdit *TktText() const { return FTktText; }
  QLabel *NtzTicket() const { return FNtzTicket; }
  QLineEdit *NtzBetreff() const { return FNtzBetreff; }
  QPlainTextEdit *NtzText() const { return FNtzText; }
  QDateTime Ende() const { return FEnde; }
  QString AktivitaetId() const { return FAktivitaetId; }
  QString AktivitaetPartner() const { return FAktivitaetPartner; }

  // The open call dialogs, oldest first.
  static QList<TERPAnrufDialog *> Offene();
  static int OffenAnzahl();

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  QWidget *AnrufSeite();
  QWidget *TicketSeite();
  QWidget *NotizSeite();
  void PartnerGewechselt();

  TERPAnruf FAnruf;
  QStackedWidget *FSeiten = nullptr;
  QLabel *FHinweis = nullptr;
  QLabel *FTitel = nullptr;
  QLabel *FNummer = nullptr;
  QLabel *FKunde = nullptr;
  TKivERPSuchfeld *FPartner = nullptr;
  TKivERPLookupZeilen FPartnerZeilen;
  // Kept beside the rows because an empty list alone cannot tell "not loaded yet" from "loaded,
  // nothing found".
  bool FPartnerGeladen = false;
  QListWidget *FTickets = nullptr;
  QStringList FTicketIds;
  QStringList FTicketTitel;
  QPushButton *FBtnNotiz = nullptr;
  QLabel *FTktPartner = nullptr;
  QLabel *FTktBearbeiter = nullptr;
  QLineEdit *FTktBetreff = nullptr;
  TKivERPSuchfeld *FTktPrio = nullptr;
  TERPSuchfeldBindung *FTktPrioBindung = nullptr;
  QPlainTextEdit *FTktText = nullptr;
  QLabel *FNtzTicket = nullptr;
  QLineEdit *FNtzBetreff = nullptr;
  QPlainTextEdit *FNtzText = nullptr;
  TKivERPLookupZeilen FMitarbeiter;
  bool FMitarbeiterGeladen = false;
  // Default-constructed, so it is invalid until an end time is assigned.
  QDateTime FEnde;
  QString FAktivitaetId;
  QString FAktivitaetPartner;
  bool FGeschlossen = false;
};

void ERPAnrufDialogZeigen(const TERPAnruf &AAnruf);
// Call links and the test call carry CallId 0, so only a non-zero handle picks out a single line
// call.
void ERPAnrufBeendet(uint32_t ACallId);
// UTC ISO 8601 with seconds and "Z", as activities store their times.
QString ERPAnrufUtcText(const QDateTime &AZeit);

} // namespace kivTelefonie
