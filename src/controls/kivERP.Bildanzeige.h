#pragma once
// The read-only image viewer of a record: one image at a time, arrows to page through (wrapping
// at both ends) and an optional caption. It stores nothing; the owner hands in the entries.
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Bilder.h"

class QLabel;
class QFrame;

class TKivERPBildanzeige : public QWidget, public IKivERPControl {
public:
  explicit TKivERPBildanzeige(QWidget *AOwner = nullptr);

  const TKivERPBildEintraege &Eintraege() const { return FEintraege; }
  void SetEintraege(const TKivERPBildEintraege &AEintraege);
  int Anzahl() const { return int(FEintraege.size()); }
  int Index() const { return FIndex; }
  // Ignored outside the entries; otherwise refreshes and raises OnGewechselt (also unchanged).
  void SetIndex(int AValue);
  bool MitUnterschrift() const { return FMitUnterschrift; }
  void SetMitUnterschrift(bool AValue);

  // The arrows' actions: previous and next, wrapping; nothing with fewer than two entries.
  void Zurueck();
  void Weiter();

  QWidget *Links() const { return FLinks; }
  QWidget *Rechts() const { return FRechts; }
  QLabel *Unterschrift() const { return FUnterschrift; }
  const QImage &Bild() const { return FBildDaten; }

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

  std::function<void(QObject *Sender)> OnGewechselt;

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void Aktualisieren();
  void PfeileSetzen();
  void BildSkalieren();

  TKivERPBildEintraege FEintraege;
  int FIndex = 0;
  QFrame *FRahmen;
  QLabel *FBild;
  QLabel *FLinks, *FRechts;
  QLabel *FUnterschrift;
  QImage FBildDaten;
  bool FMitUnterschrift = false;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

void InitializeKivERPBildanzeige();
