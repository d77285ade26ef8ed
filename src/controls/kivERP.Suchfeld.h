#pragma once
// The input control of a field that refers to a row of another module: the user types part of a
// display text and picks one of the suggestions in a drop-down list, or opens a full search
// dialog (button, F4). Suggestions and the dialog come from two events its owner fills; the
// control knows nothing of modules or servers.
//
// The drop-down is a Qt::Popup frame whose list never takes the focus: the edit keeps it, and
// keys that reach the popup are passed on to the edit, which handles Up, Down, Enter and Esc.
// OnWertGeaendert fires only for the user's choices, never for Zuordnen.
//
// Leaving the field with a typed text takes the row whose display text or key equals it, or
// the only row offered; when none fits the text stays, marked with the reason, and the value is
// left as it was.
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"

class QListWidget;
class QTimer;
class TKivERPEdit;
class TKivERPFlachKnopf;

class TKivERPSuchfeld;
// Fills AZeilen with the rows matching ASuchtext (AMax wanted) and sets AMehr when there are more.
using TKivERPSuchfeldVorschlaegeEvent = std::function<void(QObject *Sender, const QString &ASuchtext, int AMax,
                                                           TKivERPLookupZeilen &AZeilen, bool &AMehr)>;
// Runs a modal search started with ASuchtext; a picked row goes to AGewaehlt with AUebernommen set.
using TKivERPSuchfeldDialogEvent =
    std::function<void(QObject *Sender, const QString &ASuchtext, TKivERPLookupZeile &AGewaehlt, bool &AUebernommen)>;

class TKivERPSuchfeld : public QWidget, public IKivERPControl {
  Q_OBJECT
public:
  static constexpr int kZeilenHoehe = 22;

  explicit TKivERPSuchfeld(QWidget *AOwner = nullptr);
  ~TKivERPSuchfeld() override;

  // Value and display text without any search; no OnWertGeaendert.
  void Zuordnen(const QString &AWert, const QString &AAnzeige);
  // Takes a row over as the user's choice.
  void ZeileUebernehmen(const TKivERPLookupZeile &AZeile);
  void SuchDialogOeffnen();

  TKivERPEdit *Edit() const { return FEdit; }
  TKivERPFlachKnopf *Button() const { return FButton; }
  QWidget *Popup() const { return FPopup; }
  QListWidget *Liste() const { return FListe; }
  bool ListeOffen() const;
  QString Wert() const { return FWert; }
  QString Anzeige() const { return FAnzeige; }
  TKivERPLookupZeile LetzteZeile() const { return FLetzteZeile; }
  bool Mehr() const { return FMehr; }
  // Why the typed text was not taken ("Kein passender Eintrag: ..."), empty when it was.
  QString Fehler() const;

  int MaxVorschlaege() const { return FMaxVorschlaege; }
  void SetMaxVorschlaege(int AValue) { FMaxVorschlaege = AValue; }
  int SichtbareZeilen() const { return FSichtbareZeilen; }
  void SetSichtbareZeilen(int AValue) { FSichtbareZeilen = AValue; }
  bool WertImFeld() const { return FWertImFeld; }
  void SetWertImFeld(bool AValue);
  qreal ListenBreite() const { return FListenBreite; }
  void SetListenBreite(qreal AValue);
  qreal KnopfBreite() const;
  void SetKnopfBreite(qreal AValue);
  bool Bearbeitbar() const;
  void SetBearbeitbar(bool AValue);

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

  TKivERPSuchfeldVorschlaegeEvent OnVorschlaege;
  TKivERPSuchfeldDialogEvent OnSuchDialog;
  std::function<void(QObject *Sender)> OnWertGeaendert;
  std::function<void(QObject *Sender)> OnAnzeigeGeaendert;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  QString AngezeigterText() const { return FWertImFeld ? FWert : FAnzeige; }
  void Anzeigen();
  void Getippt(const QString &AText);
  void TimerAbgelaufen();
  void VorschlaegeFuellen(const QString &ASuchtext);
  void Waehlen(int APosition);
  void Verlassen();
  void ListeSchliessen();
  int ListenBreitePixel() const;
  void WertLeeren();

  TKivERPEdit *FEdit;
  TKivERPFlachKnopf *FButton;
  QWidget *FPopup;
  QListWidget *FListe;
  QTimer *FTimer;
  TKivERPLookupZeilen FVorschlaege;
  bool FMehr = false;
  QString FWert;
  QString FAnzeige;
  TKivERPLookupZeile FLetzteZeile;
  int FMaxVorschlaege = 12;
  int FSichtbareZeilen = 8;
  int FSperre = 0;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
  bool FWertImFeld = false;
  qreal FListenBreite = 0;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPSuchfeld();
