#pragma once
// The header band of a mask with two values (for example number and name of the record): the
// first large and bold, the second after it, cut with an ellipsis when the band is too narrow.
#include <QRgb>

#include <array>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "mask/kivERP.Rechteck.h"

class QLabel;
class IKivERPTextMesser;

class TKivERPKopfzeile : public TKivERPRechteck, public IKivERPThemeClient, public IKivERPControl {
public:
  explicit TKivERPKopfzeile(QWidget *AOwner = nullptr);

  void SetzeWerte(const QString &AWert1, const QString &AWert2);
  // Styles value 0 or 1: fixed left offset (-1 automatic), font family, size (>= 6), bold
  // (1 on, 0 off, else unchanged) and a colour "#RRGGBB" that then stays on theme changes.
  void SetzeFeldStil(int AIndex, qreal ALinks, const QString &ASchrift, qreal AGroesse, int AFett,
                     const QString &AFarbe);
  // Ignored below 8: value 1 gets AGroesse, value 2 AGroesse - 4.
  void SetzeSchriftgroesse(qreal AGroesse);
  // Letters L, T, R, B in any case; an empty text borders the bottom.
  void SetzeRahmenSeiten(const QString &ASeiten);

  QLabel *Wert1() const { return FWert1; }
  QLabel *Wert2() const { return FWert2; }
  QString Text1() const { return FText[0]; }
  QString Text2() const { return FText[1]; }
  bool FarbeFest(int AIndex) const { return AIndex >= 0 && AIndex < 2 && FFarbeFest[size_t(AIndex)]; }

  void SetTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser);

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AWert) { FERPFeld = AWert; }
  QString ERPFeld2() const { return FERPFeld2; }
  void SetERPFeld2(const QString &AWert) { FERPFeld2 = AWert; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AWert) { FERPRecht = AWert; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AWert) { FERPUebersetzung = AWert; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AWert) { FERPRechteModus = AWert; }

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  // Reads "#RRGGBB" (trimmed) into an opaque colour; false for anything else.
  static bool FarbeLesen(const QString &AText, QRgb &AFarbe);

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void Anordnen();
  static void LabelFarbe(QLabel *ALabel, QRgb AFarbe);

  QLabel *FWert1 = nullptr;
  QLabel *FWert2 = nullptr;
  std::array<QString, 2> FText;
  std::array<qreal, 2> FLinks{-1, -1};
  std::array<bool, 2> FFarbeFest{false, false};
  std::shared_ptr<const IKivERPTextMesser> FMesser;
  QString FERPFeld, FERPFeld2, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

void InitializeKivERPKopfzeile();
