#pragma once
// Multi-line text input bound to a record field. The HTML text field uses it as its plain-text
// editor; ERPAnwenden applies only the right, never the text.
#include <QPlainTextEdit>

#include "controls/kivERP.Basis.h"

class TKivERPMemo : public QPlainTextEdit, public IKivERPControl {
public:
  explicit TKivERPMemo(QWidget *AOwner = nullptr);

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

private:
  QString FERPFeld;
  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

// Registers "TKivERPMemo" with the class registry (once per process).
void InitializeKivERPMemo();
