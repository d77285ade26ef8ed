#pragma once
// The check box of the masks, with the control contract.
#include <QCheckBox>

#include "controls/kivERP.Basis.h"

class TKivERPCheckBox : public QCheckBox, public IKivERPControl {
public:
  explicit TKivERPCheckBox(QWidget *AOwner = nullptr);

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AWert) { FERPFeld = AWert; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AWert) { FERPRecht = AWert; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AWert) { FERPUebersetzung = AWert; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AWert) { FERPRechteModus = AWert; }

  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  // The right, then the server's text for the translation key (the caption stays without one).
  void ERPAnwenden() override;

private:
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

void InitializeKivERPCheckBox();
