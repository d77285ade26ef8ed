#pragma once
// Caption label bound to a record field. The detail mask gives each caption the translation key
// "feld." + field key; ERPAnwenden replaces the caption by the server's text for that key and
// keeps the designed caption when there is none.
#include <QLabel>

#include "controls/kivERP.Basis.h"

class TKivERPLabel : public QLabel, public IKivERPControl {
public:
  explicit TKivERPLabel(QWidget *AOwner = nullptr);

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AValue) { FERPFeld = AValue; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  // Where the layout fixes the label's width (a mask's side caption): a text wider than the label
  // is drawn cut with "…" and shown whole as the tooltip; text() keeps the whole text.
  bool Kuerzen() const { return FKuerzen; }
  void SetKuerzen(bool AValue);
  // True while the shown text is cut.
  bool Gekuerzt() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  bool event(QEvent *AEvent) override;

private:
  bool FKuerzen = false;
  QString FERPFeld;
  QString FERPRecht;
  QString FERPUebersetzung;
  // A new label starts with rmDeaktivieren, as the detail mask's captions get it.
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

// Registers "TKivERPLabel" with the class registry (once per process).
void InitializeKivERPBeschriftung();
