#pragma once
// The partner file: everything about one customer, prospect or supplier on one page of the CRM
// window. A header with name, contact, phone and mail links and five key-figure tiles; on the
// left a form for quick activities above a filterable timeline loaded page by page; on the right
// seven sections, each the module list of its table filtered to the partner, made on first show.
// Prospects are converted into customers from here. UI thread only.
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Zeitstrahl.h"
#include "platform/rtl/DateUtils.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimeEdit;
class TERPCrmReiter;
class TFrameERPModul;
class TKivERPKachel;

// The header of a "Partnerakte" answer as the view shows it.
struct TERPCrmAkteKopf {
  QString Name;
  QString Umgewandelt;
  QString Telefon;
  QString Mail;
  QString Zustaendig;
  QString Ort;
  bool Inaktiv = false;
  QString Kontakt;     // "first name name (function)", empty without a contact
  int WeitereKontakte = 0;
  bool MitKennzahlen = false;
  double UmsatzLfd = 0, UmsatzVorjahr = 0, OffeneAngebote = 0, OffeneAngeboteNetto = 0, OffeneTickets = 0, OffeneChancen = 0,
         ChancenSumme = 0, ChancenGewichtet = 0;
  TDateTime LetzterKontakt = 0, NaechsteWiedervorlage = 0;
};
// Reads a "Partnerakte" answer; false when it is not a JSON object. ANummer stands in for a
// missing name.
bool ERPCrmPartnerakteLesen(const QString &AJson, const QString &ANummer, TERPCrmAkteKopf &AKopf);
// Reads a "Zeitstrahl" answer into entries; false when it is not a JSON object (nothing read).
bool ERPCrmZeitstrahlLesen(const QString &AJson, TKivERPZeitstrahlEintraege &AEintraege, bool &AMehr);
// The filter text of a timeline request: {"arten": [...], "suche": "..."}, pure ASCII.
QString ERPCrmZeitstrahlFilter(const QStringList &AArten, const QString &ASuche);

class TERPCrmPartnerakte : public QWidget, public IKivERPThemeClient {
public:
  static constexpr int kAbschnitte = 7;

  explicit TERPCrmPartnerakte(QWidget *AOwner = nullptr);
  ~TERPCrmPartnerakte() override;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  void Laden(const QString &ATyp, const QString &ANummer);
  void Aktualisieren();
  void InKundeUmwandeln();
  TFrameERPModul *AktiverModulFrame() const;
  QString Titel() const { return FName.isEmpty() ? FNummer : FName; }

  QString Typ() const { return FTyp; }
  QString Nummer() const { return FNummer; }
  std::function<void(QObject *Sender)> OnTitelGeaendert;
  std::function<void(QObject *Sender)> OnViewChanged;

  // Parts for the CRM window and tests.
  QLabel *NameLabel() const { return FLblName; }
  QLabel *ArtLabel() const { return FLblArt; }
  QLabel *AnsprechLabel() const { return FLblAnsprech; }
  QLabel *TelefonLabel() const { return FLblTelefon; }
  QLabel *MailLabel() const { return FLblMail; }
  QLabel *ZustaendigLabel() const { return FLblZustaendig; }
  QPushButton *KnopfUmwandeln() const { return FBtnUmwandeln; }
  TKivERPKachel *Kachel(int AIndex) const { return FKacheln[AIndex]; }
  TKivERPZeitstrahl *Zeitstrahl() const { return FZeitstrahl; }
  TERPCrmReiter *Reiter() const { return FReiter; }
  TFrameERPModul *Abschnitt(int AIndex) const { return FFrames[AIndex]; }
  QPushButton *ArtKnopf(int AIndex) const { return FArtKnoepfe[AIndex]; }
  QPushButton *FilterKnopf(int AIndex) const { return FFilterKnoepfe[AIndex]; }
  QLineEdit *Suche() const { return FEdSuche; }
  QLineEdit *Betreff() const { return FEdBetreff; }
  QPlainTextEdit *Text() const { return FMemoText; }
  QCheckBox *MitDatum() const { return FMitDatum; }
  QDateEdit *Datum() const { return FDatum; }
  QTimeEdit *Zeit() const { return FZeit; }
  QPushButton *KnopfErfassen() const { return FBtnErfassen; }
  QWidget *Links() const { return FLinks; }
  int Seite() const { return FSeite; }
  QString AktuelleArt() const;
  void Erfassen();
  void SeiteLaden(int ASeite);
  void TelefonOeffnen();
  void MailOeffnen();

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void KopfLaden();
  void AbschnittWechsel();
  void ArtGeaendert();
  void KachelnAnordnen();
  void AbschnitteFreigeben();
  void AbschnittNeuLaden(int AIndex);

  QString FTyp, FNummer, FName, FUmgewandelt;
  TKivERPThemePalette FPalette;
  QWidget *FKopf = nullptr;
  QLabel *FLblName = nullptr, *FLblArt = nullptr, *FLblAnsprech = nullptr, *FLblTelefon = nullptr, *FLblMail = nullptr,
         *FLblZustaendig = nullptr;
  QPushButton *FBtnUmwandeln = nullptr, *FBtnNeuAkt = nullptr, *FBtnNeuChance = nullptr, *FBtnAuskunft = nullptr;
  QWidget *FKachelZeile = nullptr;
  TKivERPKachel *FKacheln[5] = {};
  QString FTelefon, FMail;
  QWidget *FLinks = nullptr;
  QWidget *FErfassung = nullptr;
  QPushButton *FArtKnoepfe[4] = {};
  QLineEdit *FEdBetreff = nullptr;
  QPlainTextEdit *FMemoText = nullptr;
  QDateEdit *FDatum = nullptr;
  QTimeEdit *FZeit = nullptr;
  QCheckBox *FMitDatum = nullptr;
  QPushButton *FBtnErfassen = nullptr;
  QWidget *FFilterLeiste = nullptr;
  QPushButton *FFilterKnoepfe[6] = {};
  QLineEdit *FEdSuche = nullptr;
  TKivERPZeitstrahl *FZeitstrahl = nullptr;
  int FSeite = 0;
  QSplitter *FSplitter = nullptr;
  TERPCrmReiter *FReiter = nullptr;
  TFrameERPModul *FFrames[kAbschnitte] = {};
  bool FBreiteGesetzt = false;
};
