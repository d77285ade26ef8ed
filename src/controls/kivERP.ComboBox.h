#pragma once
// The drop-down list of ERP masks, bound to a record field. Each item carries its key as item
// data (Qt::UserRole); user choices raise QComboBox::activated, program writes do not.
#include <QComboBox>

#include "controls/kivERP.Basis.h"

class TKivERPComboBox : public QComboBox, public IKivERPControl {
  Q_OBJECT
public:
  explicit TKivERPComboBox(QWidget *AOwner = nullptr);

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AValue) { FERPFeld = AValue; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  // Adds an item showing ACaption with the key AKey.
  void EintragHinzufuegen(const QString &AKey, const QString &ACaption);
  // Key of item AIndex; empty outside the items.
  QString Schluessel(int AIndex) const;
  // Key of the selected item; empty when none is selected.
  QString GewaehlterSchluessel() const { return Schluessel(currentIndex()); }
  // Index of the first item whose key equals AKey without regard to case; -1 when none.
  int SchluesselIndex(const QString &AKey) const;

  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  // The right only: the items' captions come from their owner.
  void ERPAnwenden() override;

private:
  QString FERPFeld;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPComboBox();
