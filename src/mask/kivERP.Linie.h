/*
 * Adds the field, right and translation texts of the control interface to the self-painted
 * rectangle. The setters only store, and the interface getters read the same members back. A
 * changed right or mode takes effect when ERPAnwenden next passes both on.
 */
#pragma once
// A separating line of the masks: a filled bar 2 pixels high that lets the mouse through.
#include "controls/kivERP.Basis.h"
#include "mask/kivERP.Rechteck.h"

class TKivERPLinie : public TKivERPRechteck, public IKivERPControl {
public:
  explicit TKivERPLinie(QWidget *AOwner = nullptr);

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
  void ERPAnwenden() override;

private:
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  // Starts with rmVerbergen, like the tab control, while the section menu starts with
  // rmDeaktivieren.
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

void InitializeKivERPLinie();
