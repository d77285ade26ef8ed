#pragma once
// The one-line text input of ERP masks, bound to a record field. Its prompt (the grey text shown
// while it is empty) is Qt's placeholder text; the right and the translation key are applied by
// ERPAnwenden. Program writes go through setText and never raise textEdited, so owners that
// react to textEdited see only the user's edits.
#include <QLineEdit>

#include "controls/kivERP.Basis.h"

class TKivERPEdit : public QLineEdit, public IKivERPControl {
  Q_OBJECT
public:
  explicit TKivERPEdit(QWidget *AOwner = nullptr);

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
  // The right first, then the translation key with the designed prompt as its default.
  void ERPAnwenden() override;

private:
  QString FERPFeld;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

// Registers the class by name (repeated calls are harmless).
void InitializeKivERPEdit();

// Whether AEvent is a focus-out that leaves the field: a popup of the field's own opening or the
// window losing activation (the user switching to another program) is not leaving it.
bool ERPFeldVerlassen(const QEvent *AEvent);
