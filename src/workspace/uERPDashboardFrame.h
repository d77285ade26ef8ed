#pragma once
// The start page: three zones of tiles ("tickets", "links", "rechts") on a scrolling surface,
// whose definitions and values come from the server's dashboard service. Tiles open modules or
// web links, show a text, or show a key figure or the first rows of an SQL query the server
// evaluates. Values are loaded one tile per turn of the message loop and refreshed by a 30 s
// timer (on the clock seam), at most one tile per tick. Users with the right to edit switch into
// edit mode, drag tiles between zones and raster cells, and create, change or delete tiles with
// the tile editor.
#include "workspace/uERPKacheln.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class IERPDashboardService;
class QLabel;
class QScrollArea;
class TKivClockTimer;
class TKivERPKachel;
class TKivERPLinie;

// The dashboard service the frames use; tests put a fake in its place. Empty: the connection's.
extern std::function<std::shared_ptr<IERPDashboardService>()> ERPDashboardDienstHook;

class TFrameERPDashboard : public QWidget {
public:
  explicit TFrameERPDashboard(QWidget *AOwner = nullptr);
  ~TFrameERPDashboard() override;

  // Virtual so that the main window's tests can put a stand-in in its place.
  virtual void Laden();
  virtual void NeueKachel();
  // Toggles the tile edit mode; leaving it stores the tile positions.
  virtual void BearbeitenUmschalten();
  virtual bool Bearbeiten() const { return FBearbeiten; }

  // A tile's target: a module id, a command tag or one of "@freigaben", "@vorgaben", "@uebernahme", "@ki".
  std::function<void(const QString &AZiel)> OnModulOeffnen;

  // Read access for the tests and the main window.
  const QVector<TERPKachel> &Kacheln() const { return FKacheln; }
  TKivERPKachel *KachelControl(const QString &AId) const { return FControls.value(AId); }
  bool DarfBearbeiten() const { return FDarfBearbeiten; }
  bool DarfSql() const { return FDarfSql; }
  bool Geaendert() const { return FGeaendert; }
  bool DragBewegt() const { return FDragBewegt; }
  QString Hinweis() const;
  QWidget *Zone(int AIndex) const { return FZonen[AIndex]; }
  QWidget *Flaeche() const { return FFlaeche; }
  QScrollArea *Scroll() const { return FScroll; }
  TKivERPLinie *Trenner(int AIndex) const { return FTrenner[AIndex]; }
  // Whether the value loader has finished (its index past the last tile).
  bool LaderFertig() const { return FLadeIndex >= FKacheln.size(); }
  // The refresh tick, as the timer runs it.
  void TimerAktualisieren();

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  std::shared_ptr<IERPDashboardService> Dienst() const;
  void HinweisZeigen(const QString &AText);
  void HinweisVerbergen();
  void KopfAnordnen();
  void KachelnAufbauen();
  void FlaecheAnpassen();
  int ZonenIndex(const QString &AZone) const;
  void KachelPosition(TKivERPKachel *AControl, const TERPKachel &AKachel);
  void WerteLaden();
  void NaechstenWertLaden(int AGeneration);
  void WertHolen(const TERPKachel &AKachel, TKivERPKachel *AControl);
  void WertAnzeigen(const TERPKachel &AKachel, TKivERPKachel *AControl, const QString &AAntwort);
  int KachelIndex(const QString &AId) const;
  void KachelKlick(QObject *ASender);
  void KachelDoppelklick(QObject *ASender);
  void KachelBearbeiten(const QString &AId);
  void KachelMouseDown(TKivERPKachel *AControl, QMouseEvent *AEvent);
  void KachelMouseMove(TKivERPKachel *AControl, QMouseEvent *AEvent);
  void KachelMouseUp(TKivERPKachel *AControl, QMouseEvent *AEvent);
  void KachelAblegen(TKivERPKachel *AControl);
  bool Belegt(const QString &AZone, int ACol, int ARow, int ABreite, const QString &AOhneId) const;
  void PositionenSpeichern();
  void NachBearbeitungLaden();

  QVector<TERPKachel> FKacheln;
  QHash<QString, TKivERPKachel *> FControls;
  QHash<QString, qint64> FZuletzt;
  bool FDarfBearbeiten = false;
  bool FDarfSql = false;
  bool FBearbeiten = false;
  QPointer<TKivERPKachel> FDrag;
  QPointF FDragStart;
  bool FDragBewegt = false;
  bool FGeaendert = false;
  int FLadeIndex = 0;
  int FLadeGeneration = 0;
  bool FZerstoert = false;
  std::unique_ptr<TKivClockTimer> FTimer;

  QWidget *FKopf = nullptr;
  QLabel *FHinweis = nullptr;
  QScrollArea *FScroll = nullptr;
  QWidget *FFlaeche = nullptr;
  QWidget *FZonen[3] = {};
  QLabel *FZonenTitel[3] = {};
  TKivERPLinie *FTrenner[2] = {};
};
