#pragma once
// The frame the checked input fields (GTIN, VAT id) share: an edit with a status button beside
// it. The button shows the current result while the user types and runs the check on a click
// or F4; leaving the edit writes back the cleaned entry and reports a changed value once.
// OnWertGeaendert fires only for the user's edits, never for Text.
//
// Not a Q_OBJECT on purpose: scripts and the class registry see the concrete field's class
// directly above QWidget, as before this frame existed.
#include <QString>
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"

class TKivERPEdit;
class TKivERPFlachKnopf;

class TKivERPPruefFeld : public QWidget, public IKivERPControl {
public:
  // ALeerTipp is the button's tooltip while the edit is empty.
  TKivERPPruefFeld(QWidget *AOwner, const QString &ALeerTipp);
  ~TKivERPPruefFeld() override;

  // Runs the check (the button and F4).
  virtual void Pruefen() = 0;

  QString Text() const;
  void SetText(const QString &AValue);
  // Only the edit's read-only flag: the status button stays usable.
  bool Bearbeitbar() const;
  void SetBearbeitbar(bool AValue);

  TKivERPEdit *Edit() const { return FEdit; }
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
  void ERPAnwenden() override;

  std::function<void(QObject *Sender)> OnWertGeaendert;

protected:
  // Shows the result for the edit's current text on the button.
  virtual void StatusAktualisieren() = 0;
  // The entry as leaving the edit writes it back.
  virtual QString Bereinigt(const QString &AText) const = 0;

  // With an empty (or blank) edit: the button shows "..." and ALeerTipp; answers whether it did.
  bool LeerAnzeigen(const QString &ALeerTipp);
  void KnopfSetzen(const QString &AZeichen, const QString &ATipp);

  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

  TKivERPEdit *FEdit;
  TKivERPFlachKnopf *FButton;

private:
  void Verlassen();

  QString FERPRecht;
  QString FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
  QString FLetzterWert;
  int FSperre = 0;
};
