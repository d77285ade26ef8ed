#pragma once
// Per document type, how a partner's documents are sent: one row per type with a choice of
// output formats and an e-mail address (empty: the customer's address). The whole setting is one
// record field holding a small JSON object; members the control does not know are carried
// through unchanged, ahead of the rows' members.
//
// OnWertGeaendert fires only for the user's changes in the rows (and Setzen), never for Text.
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "controls/kivERP.Basis.h"
#include "platform/rtl/Json.h"

class QLabel;
class TKivERPComboBox;
class TKivERPEdit;

struct TKivERPBelegausgabeZeile {
  QString Code;     // document type letter
  QString Name;     // its caption
  QString Formate;  // the format options text
  QWidget *Zeile = nullptr;
  QLabel *Beschriftung = nullptr;
  TKivERPComboBox *Format = nullptr;
  TKivERPEdit *Email = nullptr;
};

class TKivERPBelegausgabe : public QWidget, public IKivERPThemeClient, public IKivERPControl {
  Q_OBJECT
public:
  static constexpr int kKopfHoehe = 22;
  static constexpr int kZeilenHoehe = 30;

  explicit TKivERPBelegausgabe(QWidget *AOwner = nullptr);
  ~TKivERPBelegausgabe() override;

  // AFormate: items separated by "|"; "key=caption" or a caption that is its own key.
  void ZeileHinzufuegen(const QString &ACode, const QString &AName, const QString &AFormate);
  void ZeilenLeeren();
  int ZeilenAnzahl() const { return int(FZeilen.size()); }
  QString FormatVon(const QString &ACode) const;
  QString EmailVon(const QString &ACode) const;
  // Sets one row and reports the change once; codes without a row are ignored.
  void Setzen(const QString &ACode, const QString &AFormat, const QString &AEmail);
  const TKivERPBelegausgabeZeile *Zeile(const QString &ACode) const;

  QString Text() const;
  void SetText(const QString &AValue);
  bool Bearbeitbar() const { return FBearbeitbar; }
  void SetBearbeitbar(bool AValue);
  QString Hinweis() const;
  void SetHinweis(const QString &AValue);
  qreal BreiteBelegart() const { return FBreiteBelegart; }
  void SetBreiteBelegart(qreal AValue);
  qreal BreiteFormat() const { return FBreiteFormat; }
  void SetBreiteFormat(qreal AValue);
  QLabel *HinweisLabel() const { return FHinweis; }
  QList<QLabel *> KopfLabels() const;

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AValue) { FERPFeld = AValue; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  std::function<void(QObject *Sender)> OnWertGeaendert;

private:
  TKivERPBelegausgabeZeile *ZeileVon(const QString &ACode) const;
  void FormatWaehlen(TKivERPBelegausgabeZeile &AZeile, const QString &AKey);
  void Melden();
  void MindesthoeheSetzen();
  void BreitenAnwenden();

  QWidget *FKopf;
  QLabel *FKopfBelegart;
  QLabel *FKopfFormat;
  QLabel *FKopfEmail;
  QLabel *FHinweis;
  std::vector<std::unique_ptr<TKivERPBelegausgabeZeile>> FZeilen;
  std::unique_ptr<TJson> FRest;
  QString FERPFeld;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
  bool FBearbeitbar = true;
  QString FWert;
  int FSperre = 0;
  qreal FBreiteBelegart = 170;
  qreal FBreiteFormat = 330;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPBelegausgabe();
