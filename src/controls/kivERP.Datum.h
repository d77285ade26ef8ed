#pragma once
// The input control of date and date-time fields: a text input that accepts German dates, ISO
// dates and the shortcut for today, a drop-down calendar (button, F4 or Alt+Down) and a value
// that is either a date-time or empty. Parsen and Formatieren are the date grammar and the
// display format of the whole mask layer.
//
// OnWertGeaendert fires only for the user's edits (a commit of typed text, a calendar pick),
// never for Setzen or Text.
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"
#include "platform/rtl/DateUtils.h"

class QCalendarWidget;
class QDate;
class QFrame;
class TKivERPEdit;
class TKivERPFlachKnopf;

// The clock behind "today" and "now" of the date field; empty: the system clock. Tests pin it.
extern std::function<TDateTime()> KivERPDatumUhr;

class TKivERPDatum : public QWidget, public IKivERPControl {
  Q_OBJECT
public:
  explicit TKivERPDatum(QWidget *AOwner = nullptr);
  ~TKivERPDatum() override;

  // The date grammar: false (and AWert 0) for a refused text. Years 1-9999 only.
  static bool Parsen(const QString &AText, TDateTime &AWert);
  // With AMitZeit the date is followed by "hh:nn" or, when the seconds are not 0, "hh:nn:ss".
  // The date part follows the user's short date form ("dd.mm.yyyy" German, "mm/dd/yyyy" English).
  static QString Formatieren(TDateTime AWert, bool AMitZeit);
  // A stored date or time stamp ("2026-12-14", "2026-12-14T09:30:00.000Z") as the user reads it,
  // a time stamp in local time; any text that is not such an ISO date comes back unchanged.
  static QString AnzeigeText(const QString &AGespeichert, bool AMitZeit);

  void Setzen(TDateTime AWert, bool ALeer);
  QString Text() const;
  void SetText(const QString &AValue);
  TDateTime Wert() const { return FWert; }
  bool Leer() const { return FLeer; }
  // "Kein gültiges Datum: ..." while the typed text is no date (it stays in the field), else empty.
  QString Fehler() const;
  bool MitZeit() const { return FMitZeit; }
  void SetMitZeit(bool AValue);
  bool Bearbeitbar() const;
  void SetBearbeitbar(bool AValue);

  void KalenderOeffnen();
  void KalenderSchliessen();
  bool KalenderOffen() const;

  TKivERPEdit *Edit() const { return FEdit; }
  TKivERPFlachKnopf *Button() const { return FButton; }
  QCalendarWidget *Kalender() const { return FKalender; }
  QWidget *Popup() const { return FPopup; }

  QString ERPFeld() const;
  void SetERPFeld(const QString &AValue);
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  QString ERPGetFeld() const override { return ERPFeld(); }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  std::function<void(QObject *Sender)> OnWertGeaendert;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  // Commits the typed text; false when it is no date (the last value is shown again).
  bool Uebernehmen();
  void Anzeigen();
  void EditSchreiben(const QString &AText);
  void KalenderGewaehlt(const QDate &ADatum);
  void Melden();

  TKivERPEdit *FEdit;
  TKivERPFlachKnopf *FButton;
  QWidget *FPopup;
  QFrame *FPopupRahmen;
  QCalendarWidget *FKalender;
  TDateTime FWert = 0;
  bool FLeer = true;
  bool FMitZeit = false;
  int FSperre = 0;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPDatum();
