#pragma once
// A light tab control: a strip of tab heads over a stack of pages, with optional close marks,
// drawn with the theme palette. Clicks on a head or its close mark are handled after the mouse
// handler has returned; a closed tab is hidden at once and freed through the event loop.
#include <QList>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"

class QLabel;

// A tab head: filled, with radius 4 on its top corners only.
class TERPCrmReiterKopf : public QWidget {
public:
  using QWidget::QWidget;
  QRgb Fuellung = 0;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

using TERPCrmReiterSchliessenEvent = std::function<void(QObject *Sender, QWidget *ASeite, bool &AErlaubt)>;

class TERPCrmReiter : public QWidget, public IKivERPThemeClient {
public:
  struct TReiter {
    TERPCrmReiterKopf *Kopf = nullptr;
    QLabel *Text = nullptr;
    QLabel *XText = nullptr;     // only for closable tabs
    QWidget *XBereich = nullptr; // close area, only for closable tabs
    QWidget *Linie = nullptr;
    QWidget *Seite = nullptr;
    QString Tag;
    QString Caption;
    bool Schliessbar = false;
  };

  explicit TERPCrmReiter(QWidget *AOwner);
  ~TERPCrmReiter() override;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  QWidget *Hinzufuegen(const QString &ATag, const QString &ACaption, bool ASchliessbar);
  int Finden(const QString &ATag) const;
  void Aktivieren(int AIndex);
  void Schliessen(int AIndex);
  void SetzeCaption(int AIndex, const QString &ACaption);
  void SetzeTag(int AIndex, const QString &ATag);
  int Anzahl() const { return int(FReiter.size()); }
  QWidget *Seite(int AIndex) const;
  QString Tag(int AIndex) const;
  QWidget *AktiveSeite() const { return Seite(FAktiv); }
  QString AktiverTag() const { return Tag(FAktiv); }
  int AktiverIndex() const { return FAktiv; }
  int LeistenHoehe() const { return FLeistenHoehe; }
  void SetLeistenHoehe(int AWert);
  // The tab objects (heads and labels), for tests and the theme.
  const TReiter *Reiter(int AIndex) const;
  QWidget *Leiste() const { return FLeiste; }
  QWidget *Koepfe() const { return FKoepfe; }
  const TKivERPThemePalette &Palette() const { return FPalette; }

  // The head's width before scaling for a caption: text width + 32 (+ 10 closable), in 90 .. 240.
  static qreal KopfBreite(const QString &ACaption, bool ASchliessbar);

  std::function<void(QObject *Sender)> OnWechsel;
  TERPCrmReiterSchliessenEvent OnVorSchliessen;

  // Re-lays the heads (also after every resize of the head layout).
  void KoepfeAnordnen();

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void FarbenAnwenden();
  void Geometrie();
  int IndexVonKopf(const QObject *AKopf) const;

  QWidget *FLeiste = nullptr;
  QWidget *FKoepfe = nullptr;
  QWidget *FSeiten = nullptr;
  QList<TReiter *> FReiter;
  QList<TReiter *> FGeschlossen; // closed, waiting for their queued release
  int FAktiv = -1;
  TKivERPThemePalette FPalette;
  int FLeistenHoehe = 32;
};
