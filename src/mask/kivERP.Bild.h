#pragma once
// Images of the masks: TKivERPBildFlaeche paints an image fitted into its box (aspect kept,
// centred); TKivERPBild is the mask control on top of it.
#include <QImage>
#include <QWidget>

#include "controls/kivERP.Basis.h"

class TKivERPBildFlaeche : public QWidget {
public:
  explicit TKivERPBildFlaeche(QWidget *AParent = nullptr);

  const QImage &Bild() const { return FBild; }
  void SetBild(const QImage &ABild);
  // Smooth scaling; off draws the pixels as they are (glyphs).
  void SetGlatt(bool AWert);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QImage FBild;
  bool FGlatt = true;
};

class TKivERPBild : public TKivERPBildFlaeche, public IKivERPControl {
public:
  explicit TKivERPBild(QWidget *AOwner = nullptr);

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
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

void InitializeKivERPBild();
