#pragma once
// A self-drawn week (Monday to Sunday): seven day columns with an hour grid, a strip of all-day
// entries above it, a marker of the current time and the entries as coloured boxes; overlapping
// timed entries of a day stand side by side. The owner hands in the entries and reacts to the
// three events, which run through the event loop after the mouse handler has returned, each with
// its own copy of the entry or time. UI thread only.
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"
#include "platform/rtl/DateUtils.h"

struct TKivERPKalenderEintrag {
  QString Id;
  QString RefId;
  QString Modul;
  QString Titel;
  QString Untertitel;
  TDateTime Beginn = 0; // local time
  TDateTime Ende = 0;   // not after Beginn for open-ended entries
  bool Ganztag = false;
  QRgb Farbe = 0;       // 0 = the palette's accent
  bool Erledigt = false;
  bool Ueberfaellig = false;
  bool operator==(const TKivERPKalenderEintrag &) const = default;
};
using TKivERPKalenderEintraege = QVector<TKivERPKalenderEintrag>;
using TKivERPKalenderEvent = std::function<void(QObject *Sender, const TKivERPKalenderEintrag &AEintrag)>;
using TKivERPKalenderZeitEvent = std::function<void(QObject *Sender, TDateTime AZeitpunkt)>;

// The clock behind "today" and the current-time marker; empty: the system clock. Tests pin it.
extern std::function<TDateTime()> KivERPWochenkalenderUhr;

class TKivERPWochenkalender : public QWidget, public IKivERPThemeClient {
public:
  struct TZeit {
    int Index = -1;
    double Von = 0; // minutes after the first shown hour
    double Bis = 0;
    int Spalte = 0;
    int Spalten = 1;
  };
  struct TKasten {
    int Index = -1;
    QRectF Rect;
    bool Ganztag = false;
  };

  static constexpr qreal kKopfHoehe = 44;
  static constexpr qreal kStundenSpalte = 52;
  static constexpr int kMaxGanztagZeilen = 6;
  static constexpr QRgb kRot = 0xFFD32F2F;

  explicit TKivERPWochenkalender(QWidget *AOwner = nullptr);

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  // The Monday of ADatum's week at midnight.
  static TDateTime WochenAnfang(TDateTime ADatum);
  // Whether an entry counts as all-day.
  static bool IstGanztag(const TKivERPKalenderEintrag &AEintrag);
  // The timed items of one day, with their overlap columns (what the layout draws).
  static QVector<TZeit> TagesZeiten(const TKivERPKalenderEintraege &AEintraege, TDateTime ATagBeginn, int AStundeVon,
                                    int AStundeBis);

  TDateTime WochenStart() const { return FWochenStart; }
  void SetWochenStart(TDateTime AWert);
  int StundeVon() const { return FStundeVon; }
  void SetStundeVon(int AWert);
  int StundeBis() const { return FStundeBis; }
  void SetStundeBis(int AWert);
  qreal StundenHoehe() const { return FStundenHoehe; }
  void SetStundenHoehe(qreal AWert);
  const TKivERPKalenderEintraege &Eintraege() const { return FEintraege; }
  void SetEntries(const TKivERPKalenderEintraege &AEintraege);
  void Leeren();
  void ZumArbeitsbeginn();
  qreal ScrollY() const { return FScrollY; }
  void ScrollenAuf(qreal AWert);

  // Geometry and state, for the owner and tests.
  qreal SpaltenBreite() const;
  qreal GanztagHoehe() const { return FGanztagZeilen * 20.0 + 6; }
  qreal RasterOben() const { return kKopfHoehe + GanztagHoehe(); }
  qreal StundenGesamt() const { return (FStundeBis - FStundeVon) * FStundenHoehe; }
  qreal MaxScroll() const;
  int GanztagZeilen() const { return FGanztagZeilen; }
  const QVector<TKasten> &Kaesten() const { return FKaesten; }
  int Hover() const { return FHover; }
  int KastenBei(const QPointF &APunkt) const;
  // The slot time of a point: false when it has none.
  bool SlotZeit(const QPointF &APunkt, TDateTime &AZeit) const;
  const TKivERPThemePalette &Palette() const { return FPalette; }

  TKivERPKalenderEvent OnEntryClick;
  TKivERPKalenderEvent OnEntryDblClick;
  TKivERPKalenderZeitEvent OnSlotDblClick;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;

private:
  void Aufbauen();
  void Klick(const QPointF &APunkt, bool ADoppelt);
  void TextZeichnen(QPainter &APainter, const QRectF &AR, const QString &AText, qreal APixel, bool AFett, QRgb AFarbe,
                    int AFlags);

  TKivERPThemePalette FPalette;
  TKivERPKalenderEintraege FEintraege;
  QVector<TKasten> FKaesten;
  TDateTime FWochenStart = 0;
  int FStundeVon = 6;
  int FStundeBis = 20;
  qreal FStundenHoehe = 48;
  qreal FScrollY = 0;
  int FHover = -1;
  int FGanztagZeilen = 1;
  bool FErsterAufbau = true;
};
