#pragma once
// A self-painted, vertically scrolling list of dated entries under day headers: a time axis,
// coloured dots with glyphs, a title, a meta line with an optional link, a two-line excerpt and
// a row that asks for more entries, which the control also asks by itself when the user scrolls
// near the end. Mouse events reach their handlers through the event loop, after the mouse
// handler has returned, each with its own copy of the entry. Entries arrive in display order;
// the control never sorts them. UI thread only.
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "platform/rtl/DateUtils.h"

class QTextLayout;

struct TKivERPZeitstrahlEintrag {
  QString Id;
  QString RefId;
  QString Modul;
  QString Art;
  QString ArtName;
  QString Glyph;
  QRgb Farbe = 0;          // 0 = the accent colour
  TDateTime Zeitpunkt = 0; // below 1 = no date
  QString Titel;
  QString Autor;
  QString Text;
  QString Link;            // empty = no link
  QString LinkWert;
  bool IstAufgabe = false;
  bool Erledigt = false;
  bool Ueberfaellig = false;
  bool operator==(const TKivERPZeitstrahlEintrag &) const = default;
};
using TKivERPZeitstrahlEintraege = QVector<TKivERPZeitstrahlEintrag>;
using TKivERPZeitstrahlEvent = std::function<void(QObject *Sender, const TKivERPZeitstrahlEintrag &AEintrag)>;

// A glyph of the glyph store as a square bitmap of edge AGroesse; AFarbe -1 keeps the glyph's own
// colours. The bitmap stays owned by the store's cache; null when there is none. Empty until the
// detail mask fills it; without it no glyph is drawn.
extern std::function<const QImage *(const QString &AName, int AGroesse, int64_t AFarbe)> ERPGlyphBitmapHook;
// The clock behind "today" of the day headers; empty: the system clock. Tests pin it.
extern std::function<TDateTime()> KivERPZeitstrahlUhr;

class TKivERPZeitstrahl : public QWidget, public IKivERPThemeClient {
public:
  enum class TZeilenArt { zaTag, zaEintrag, zaMehr };
  struct TZeile {
    TZeilenArt Art = TZeilenArt::zaEintrag;
    qreal Y = 0;
    qreal H = 0;
    int Index = -1;
    QString Text;
    qreal AuszugH = 0;
    QRectF LinkRect; // relative to the row's top; empty without a link
  };

  static constexpr qreal kRinne = 55;     // left edge of the text column
  static constexpr qreal kAchseX = 30;    // the time axis
  static constexpr qreal kTagHoehe = 34;
  static constexpr qreal kMehrHoehe = 40;
  static constexpr QRgb kRot = 0xFFC62828;
  static constexpr QRgb kGruen = 0xFF2E7D32;

  explicit TKivERPZeitstrahl(QWidget *AOwner = nullptr);
  ~TKivERPZeitstrahl() override;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  void SetEntries(const TKivERPZeitstrahlEintraege &AEintraege, bool AMehr);
  void AppendEntries(const TKivERPZeitstrahlEintraege &AEintraege, bool AMehr);
  void Leeren();

  const TKivERPZeitstrahlEintraege &Eintraege() const { return FEintraege; }
  bool Mehr() const { return FMehr; }
  QString LeerText() const { return FLeerText; }
  void SetLeerText(const QString &AText);
  qreal Schriftgroesse() const { return FSchrift; }
  void SetSchriftgroesse(qreal AWert);

  // Layout and state, read by the owner and tests.
  const QVector<TZeile> &Zeilen() const { return FZeilen; }
  qreal InhaltHoehe() const { return FInhaltHoehe; }
  qreal ScrollY() const { return FScrollY; }
  void SetScrollY(qreal AWert);
  qreal MaxScroll() const;
  bool LadeAngefordert() const { return FLadeAngefordert; }
  int Hover() const { return FHover; }
  bool HoverLink() const { return FHoverLink; }
  const TKivERPThemePalette &Palette() const { return FPalette; }
  // The row under a point in control coordinates; -1 when none.
  int ZeileBei(const QPointF &APunkt) const;
  // The thumb of the scroll bar in control coordinates; empty without a scroll range.
  QRectF Daumen() const;
  // The day label of a date: "Heute", "Gestern", "Morgen", "Ohne Datum" or the long date.
  QString TagText(TDateTime ADatum) const;
  // The excerpt height of a text for the text width AT.
  qreal AuszugHoehe(const QString &AText, qreal AT) const;
  // The time text of an entry ("überfällig  hh:nn" when overdue and not done).
  QString ZeitText(const TKivERPZeitstrahlEintrag &AEintrag) const;

  TKivERPZeitstrahlEvent OnEntryClick;
  TKivERPZeitstrahlEvent OnEntryDblClick;
  TKivERPZeitstrahlEvent OnLinkClick;
  std::function<void(QObject *Sender)> OnLoadMore;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void Aufbauen();
  void NachladenPruefen();
  void Druecken(const QPointF &APunkt, bool ADoppelt);
  void Einreihen(const TKivERPZeitstrahlEvent TKivERPZeitstrahl::*AEvent, const TKivERPZeitstrahlEintrag &AEintrag);
  QString MetaText(const TKivERPZeitstrahlEintrag &AEintrag) const;
  QRectF LinkRechteck(const TKivERPZeitstrahlEintrag &AEintrag) const;
  qreal TextBreite(const QString &AText, qreal APixel, bool AFett) const;
  void TextZeichnen(QPainter &APainter, const QRectF &ARect, const QString &AText, qreal APixel, bool AFett, QRgb AFarbe,
                    Qt::Alignment AAusrichtung, bool AUmbruch = false, bool AUnterstrichen = false);
  const QImage *Glyph(const QString &AName, int AGroesse);

  TKivERPThemePalette FPalette;
  TKivERPZeitstrahlEintraege FEintraege;
  QVector<TZeile> FZeilen;
  qreal FInhaltHoehe = 0;
  qreal FBauBreite = -1;
  qreal FScrollY = 0;
  bool FMehr = false;
  bool FLadeAngefordert = false;
  QString FLeerText;
  qreal FSchrift = 12;
  int FHover = -1;
  bool FHoverLink = false;
  std::unique_ptr<QTextLayout> FLayout;
  QHash<QString, const QImage *> FGlyphs;
  bool FLeisteZiehen = false;
  qreal FLeisteStartY = 0;
  qreal FLeisteScroll = 0;
};
