#pragma once
// The tab control of the record masks: a flat header of text tabs with an accent underline on
// the active one, a one-pixel rule under the header and one page surface per tab below it.
// The mask build places the children of page i on SeitenFlaeche(i); those children belong to
// the page surface and die with the next change of Seiten.
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "mask/kivERP.Rechteck.h"

class QLabel;
class IKivERPTextMesser;
class TKivERPTabs;

class TKivERPTabKnopf : public TKivERPRechteck {
public:
  TKivERPTabKnopf(TKivERPTabs *ATabs, int AIndex, const QString &ABeschriftung);

  void ZustandSetzen(bool AAktiv, const TKivERPThemePalette &APalette);
  // The width the tab needs: measured caption + 28, never below 56; without a measurer
  // 8 per character + 28, at least 60.
  qreal TextBreite() const;

  int Index() const { return FIndex; }
  QLabel *Beschriftung() const { return FText; }
  TKivERPRechteck *Strich() const { return FStrich; }

protected:
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  QLabel *FText = nullptr;
  TKivERPRechteck *FStrich = nullptr;
  int FIndex = 0;
  TKivERPTabs *FTabs = nullptr;
  bool FGedrueckt = false;
};

class TKivERPTabs : public QWidget, public IKivERPThemeClient, public IKivERPControl {
public:
  explicit TKivERPTabs(QWidget *AOwner = nullptr);
  ~TKivERPTabs() override;

  int SeitenAnzahl() const { return int(FSeitenFlaechen.size()); }
  QWidget *SeitenFlaeche(int AIndex) const;
  QString SeitenText(int AIndex) const;
  int ReiterAn(const QPointF &APunkt) const;
  TKivERPTabKnopf *Knopf(int AIndex) const;

  QString Seiten() const { return FSeiten; }
  void SetSeiten(const QString &AWert);
  int AktiveSeite() const { return FAktiveSeite; }
  void SetAktiveSeite(int AWert);
  qreal KopfHoehe() const { return FKopfHoehe; }
  void SetKopfHoehe(qreal AWert);
  qreal Schriftgroesse() const { return FSchriftgroesse; }
  void SetSchriftgroesse(qreal AWert);
  const TKivERPThemePalette &Palette() const { return FPalette; }

  // The measurer for the tab widths; none gives the per-character estimate.
  const IKivERPTextMesser *TextMesser() const { return FMesser.get(); }
  void SetTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser);

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AWert) { FERPFeld = AWert; }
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

  std::function<void(QObject *ASender)> OnSeiteGewechselt;

  QWidget *Kopf() const { return FKopf; }
  TKivERPRechteck *Linie() const { return FLinie; }
  QWidget *Inhalt() const { return FInhalt; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void SeitenAufbauen();
  void ZustaendeAktualisieren();
  void NeuZeichnen();
  void Anordnen();

  QWidget *FKopf = nullptr;
  TKivERPRechteck *FLinie = nullptr;
  QWidget *FInhalt = nullptr;
  QList<QWidget *> FSeitenFlaechen;
  QList<TKivERPTabKnopf *> FKnoepfe;
  QString FSeiten = QStringLiteral("Seite 1|Seite 2");
  int FAktiveSeite = 0;
  qreal FKopfHoehe = 28;
  qreal FSchriftgroesse = 12;
  TKivERPThemePalette FPalette;
  std::shared_ptr<const IKivERPTextMesser> FMesser;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

