#pragma once
// The result page of the full-text search over all modules: up to 200 hits from the server's
// search service, grouped by module (at most 24 per module), each a small tile in its group's
// colour. In the background of the message loop each hit's record is loaded to give its tile a
// telling title and subtitle, the tiles in view first, two records per 15 ms tick.
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class IERPDatenquelle;
class IERPSucheService;
class QLabel;
class QScrollArea;
class TKivERPKachel;

// The search service and the record sources the page uses; tests put fakes in their place.
// Empty: the connection's.
extern std::function<std::shared_ptr<IERPSucheService>()> ERPSucheDienstHook;
extern std::function<std::shared_ptr<IERPDatenquelle>(const QString &AModul)> ERPSucheDatenquelleHook;

// The code of a document type letter ("R" -> "RE"); the trimmed text in upper case when unknown.
QString BelegartKuerzel(const QString &AText);
// The glyph of a module id and of a document type.
QString ModulGlyph(const QString &AModul);
QString BelegartGlyph(const QString &ATyp);

class TFrameERPSuche : public QWidget {
public:
  explicit TFrameERPSuche(QWidget *AOwner = nullptr);
  ~TFrameERPSuche() override;

  // Virtual so that the main window's tests can put a stand-in in its place.
  virtual void Anzeigen(const QString &AText);

  std::function<void(const QString &AModul, const QString &AId)> OnTrefferOeffnen;

  // For the tests and the screenshots.
  QString Kopf() const;
  QScrollArea *Scroll() const { return FScroll; }
  const QVector<QWidget *> &Gruppen() const { return FGruppen; }
  QVector<TKivERPKachel *> Kacheln() const;
  int Wartend() const { return FLazy.size(); }
  // One tick of the fill-in, as the timer runs it.
  void NachladenTimer();
  bool TimerAktiv() const;

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  struct TLazyEintrag {
    TKivERPKachel *Kachel = nullptr;
    QString Modul, Id;
    QVector<int> Spalten;
    int TypIdx = -1, NrIdx = -1;
  };
  void Leeren();
  void Anordnen();
  QImage GlyphHolen(const QString &AName);
  void TrefferNachladen(const TLazyEintrag &AEintrag);
  void TrefferKlick(QObject *ASender);

  QLabel *FKopf = nullptr;
  QScrollArea *FScroll = nullptr;
  QWidget *FInhalt = nullptr;
  QHash<TKivERPKachel *, QString> FKachelModul;
  QHash<TKivERPKachel *, QString> FKachelId;
  QVector<QWidget *> FGruppen;
  QVector<TLazyEintrag> FLazy;
  class QTimer *FLazyTimer = nullptr;
  QHash<QString, QImage> FGlyphs;
  bool FZerstoert = false;
};
