#pragma once
// The history of a ticket as chat bubbles in a vertical scroll box, newest first: entries of
// our side on the left, those of the other side on the right, each with a header line, an
// optional subject and a text cut to a few lines. The layout is computed by a pure function
// (ERPVerlaufPlanen) and the widgets are then created from it.
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/rtl/DateUtils.h"

class QLabel;
class QScrollArea;
class IKivERPTextMesser;
class TKivERPBildFlaeche;
class TKivERPVerlaufChat;

struct TKivERPVerlaufEintrag {
  QString Id;               // row behind the entry
  QString Modul;            // table of that row
  TDateTime Zeitpunkt = 0;  // sort key; shown when after 31.12.1899 00:00
  QString Art;              // kind, first part of the header
  QString Glyph;            // glyph name at the top left
  bool VonUns = false;      // our side: left, accent colours
  QString Autor;
  QString Betreff;
  QString Text;
  bool Intern = false;      // dashed border, "(intern)" in the header
  bool Erledigt = false;    // check mark and "erledigt" in the header
  QRgb Farbe = 0;           // own colour; 0 = none
  QString Verweis;
  bool operator==(const TKivERPVerlaufEintrag &) const = default;
};

using TKivERPVerlaufKlickEvent = std::function<void(QObject *ASender, const TKivERPVerlaufEintrag &AEintrag)>;

// Renders a named glyph as a square of edge AGroesse in one colour; a null image when it
// cannot. Empty until the detail mask installs it; without it no glyphs are shown.
extern std::function<QImage(const QString &AName, int AGroesse, QRgb AFarbe)> ERPVerlaufGlyphLader;

// ---------------------------------------------------------------------------------------------
// The layout, computed without widgets.

struct TVerlaufBlasenPlan {
  int Eintrag = 0;            // index into the entries
  QRectF Rahmen;              // the bubble in content coordinates
  bool VonUns = false;
  QRgb Fuellung = 0;
  QRgb Randfarbe = 0;
  bool Gestrichelt = false;
  TKivERPEcken Ecken;
  bool MitGlyph = false;
  QRectF GlyphRect;           // the rest in bubble coordinates
  QString KopfText;
  QRectF KopfRect;
  qreal KopfSchrift = 0;
  QString ZeitText;
  QRectF ZeitRect;
  qreal ZeitSchrift = 0;
  bool MitBetreff = false;
  QRectF BetreffRect;
  bool MitText = false;
  QRectF TextRect;
  int TextZeilen = 0;         // lines of body shown at most; 0 = all
};

struct TVerlaufPlan {
  qreal VerfuegbareBreite = 0;  // W
  qreal BlasenBreite = 0;       // B
  qreal InhaltHoehe = 0;
  QList<TVerlaufBlasenPlan> Blasen;
};

struct TVerlaufPlanParameter {
  qreal ScrollBreite = 0;
  qreal Schriftgroesse = 12;
  int MaxZeilen = 3;
  qreal BlasenAnteil = 0.5;
  TKivERPThemePalette Palette;
};

// AMitGlyph[i]: entry i has a glyph to show (missing indexes count as none).
TVerlaufPlan ERPVerlaufPlanen(const QList<TKivERPVerlaufEintrag> &AEintraege, const TVerlaufPlanParameter &AParameter,
                              const IKivERPTextMesser &AMesser, const QList<bool> &AMitGlyph = {});
// The header line of an entry and its time text.
QString ERPVerlaufKopfText(const TKivERPVerlaufEintrag &AEintrag);
QString ERPVerlaufZeitText(const TKivERPVerlaufEintrag &AEintrag);
// The fill and border colours of an entry's bubble.
void ERPVerlaufFarben(const TKivERPVerlaufEintrag &AEintrag, const TKivERPThemePalette &APalette, QRgb &AFuellung,
                      QRgb &ARand);

// ---------------------------------------------------------------------------------------------

class TVerlaufBlase : public TKivERPRechteck {
public:
  TVerlaufBlase(TKivERPVerlaufChat *AChat, QWidget *AParent, const TKivERPVerlaufEintrag &AEintrag);

  TKivERPVerlaufEintrag Eintrag;
  QLabel *Kopf = nullptr;
  QLabel *Betreff = nullptr;
  QLabel *Text = nullptr;
  TKivERPBildFlaeche *Glyph = nullptr;
  QLabel *Zeit = nullptr;

protected:
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  TKivERPVerlaufChat *FChat;
  bool FGedrueckt = false;
};

class TKivERPVerlaufChat : public QWidget, public IKivERPThemeClient {
public:
  explicit TKivERPVerlaufChat(QWidget *AOwner = nullptr);
  ~TKivERPVerlaufChat() override;

  void SetEintraege(const QList<TKivERPVerlaufEintrag> &AEintraege);
  void Leeren() { SetEintraege({}); }
  const QList<TKivERPVerlaufEintrag> &Eintraege() const { return FEintraege; }
  void Aufbauen();

  qreal Schriftgroesse() const { return FSchriftgroesse; }
  void SetSchriftgroesse(qreal AWert);
  int MaxZeilen() const { return FMaxZeilen; }
  void SetMaxZeilen(int AWert);
  QString LeerText() const { return FLeerText; }
  void SetLeerText(const QString &AWert);
  const TKivERPThemePalette &Palette() const { return FPalette; }

  void SetTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser);

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  TKivERPVerlaufKlickEvent OnEintragKlick;

  // Raised by the bubbles: walks up from AQuelle to its bubble and reports its entry.
  void KlickAuf(QWidget *AQuelle);

  QScrollArea *Scroll() const { return FScroll; }
  QWidget *Inhalt() const { return FInhalt; }
  QLabel *Leer() const { return FLeer; }
  const QList<TVerlaufBlase *> &Blasen() const { return FBlasen; }
  const TVerlaufPlan &Plan() const { return FPlan; }
  qreal BauBreite() const { return FBauBreite; }
  int AufbauAnzahl() const { return FAufbauten; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  QImage GlyphFuer(const QString &AName);
  void BreiteGeaendert();

  QScrollArea *FScroll = nullptr;
  QWidget *FInhalt = nullptr;
  QLabel *FLeer = nullptr;
  QList<TKivERPVerlaufEintrag> FEintraege;
  TKivERPThemePalette FPalette;
  qreal FBlasenBreite = 0.5;
  qreal FSchriftgroesse = 12;
  int FMaxZeilen = 3;
  qreal FBauBreite = 0;
  QHash<QString, QImage> FGlyphs;
  QList<TVerlaufBlase *> FBlasen;
  QString FLeerText;
  TVerlaufPlan FPlan;
  std::shared_ptr<const IKivERPTextMesser> FMesser;
  int FAufbauten = 0;
};

// Cuts AText, wrapped at ABreite in AFont, to AMaxZeilen lines (0: all), the last one ending
// in an ellipsis when text was cut; the lines are joined with line feeds.
QString ERPTextZeilenKuerzen(const QString &AText, const QFont &AFont, qreal ABreite, int AMaxZeilen);

void InitializeKivERPVerlaufChat();
