#pragma once
// A compound control for choosing a value of an ERP field: a combo box with a small "..." button
// at its right end. It takes part in the data-bound controls' contract (field, right, translation
// key); the field binding lives in the inner combo box. The control loads no rows and wires no
// action to its button: a form that uses it supplies both. Stored forms create it by class name.
#include <QWidget>

#include "controls/kivERP.Basis.h"

class TKivERPComboBox;
class TKivERPFlachKnopf;

class TKivERPLookup : public QWidget, public IKivERPControl {
  Q_OBJECT
public:
  explicit TKivERPLookup(QWidget *AOwner = nullptr);

  TKivERPComboBox *Combo() const { return FCombo; }
  TKivERPFlachKnopf *Button() const { return FButton; }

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
  // Applies the right to the whole control; descendants may extend it.
  void ERPAnwenden() override;

private:
  TKivERPComboBox *FCombo = nullptr;
  TKivERPFlachKnopf *FButton = nullptr;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPLookup();
