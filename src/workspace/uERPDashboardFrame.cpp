/*
 * Fetches the tile list as JSON, builds one control per tile in three zones and fills in the
 * values the server computes. Laden replaces FKacheln and FControls, then WerteLaden starts a
 * chain of queued steps that each fetch one value; FLadeGeneration ends a chain once a newer load
 * has begun. After the chain the timer takes over and uses the times in FZuletzt to find a tile
 * that is due. In edit mode an event filter on the tiles drives dragging, which changes FKacheln
 * in memory, and the positions go to the server when the mode is left.
 */
#include "workspace/uERPDashboardFrame.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.Linie.h"
#include "platform/gui/Clock.h"
#include "platform/gui/ShellOeffnen.h"
#include "platform/rtl/Json.h"
#include "workspace/uKachelDesigner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cmath>

std::function<std::shared_ptr<IERPDashboardService>()> ERPDashboardDienstHook;

namespace {

// One raster step is 162 pixels, so column 2 starts at 324. A large tile spans two small ones and
// the gap between them, 312 pixels.
constexpr int kDashRaster = 150 + 12; // small tile edge plus gap
constexpr int kDashGross = 2 * 150 + 12;
constexpr int kDashZonenY = 28;
// The zones are 30 pixels apart: 16 + 312 + 30 = 358 and 358 + 312 + 30 = 700. These arrays share
// one index, and ZonenIndex must return the same order as kDashZonenNamen.
constexpr int kDashZonenX[3] = {16, 358, 700};
constexpr int kDashZonenBreite[3] = {312, 312, 1200};
constexpr int kDashZonenSpalten[3] = {2, 2, 7};
const char *const kDashZonenNamen[3] = {"tickets", "links", "rechts"};

using TDashJson = nlohmann::ordered_json;

// A missing key and a JSON null both give an empty string, so callers need no separate test for
// either.
QString DashFrameText(const TDashJson &O, const char *AKey)
{
  const auto it = O.find(AKey);
  if (it == O.end() || it->is_null())
    return {};
  return JsonValueText(*it);
}

} // namespace

TFrameERPDashboard::TFrameERPDashboard(QWidget *AOwner) : QWidget(AOwner)
{
  const TKivERPThemePalette palette = ERPThemePalette();
  FKopf = new QWidget(this);
  FHinweis = new QLabel(FKopf);
  FHinweis->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FKopf->hide();
  FScroll = new QScrollArea(this);
  FScroll->setFrameShape(QFrame::NoFrame);
  // The surface keeps the size that FlaecheAnpassen gives it; with a resizable widget the scroll
  // area would set the size itself.
  FScroll->setWidgetResizable(false);
  FFlaeche = new QWidget;
  FFlaeche->setGeometry(0, 0, 1600, 800);
  FScroll->setWidget(FFlaeche);
  const char *const titel[3] = {"TICKETS", "STAMMDATEN", "KENNZAHLEN UND VERKNUEPFUNGEN"};
  for (int i = 0; i < 3; ++i) {
    FZonenTitel[i] = new QLabel(FFlaeche);
    FZonenTitel[i]->setGeometry(kDashZonenX[i], 4, 300, 20);
    QFont f = FZonenTitel[i]->font();
    f.setPixelSize(12);
    FZonenTitel[i]->setFont(f);
    FZonenTitel[i]->setStyleSheet(QStringLiteral("color: %1").arg(QColor::fromRgba(palette.TextGedaempft).name()));
    FZonen[i] = new QWidget(FFlaeche);
    FZonen[i]->setGeometry(kDashZonenX[i], kDashZonenY, kDashZonenBreite[i], 600);
  }
  FZonenTitel[0]->setText(ERPText(QStringLiteral("TICKETS")));
  FZonenTitel[1]->setText(ERPText(QStringLiteral("STAMMDATEN")));
  FZonenTitel[2]->setText(ERPText(QStringLiteral("KENNZAHLEN UND VERKNUEPFUNGEN")));
  Q_UNUSED(titel);
  for (int i = 0; i < 2; ++i) {
    FTrenner[i] = new TKivERPLinie(FFlaeche);
    FTrenner[i]->SetFuellung(palette.Linie);
    // The separators stand at x 342 and 684. KachelAblegen reads these positions as the borders
    // between the zones.
    FTrenner[i]->setGeometry(kDashZonenX[i] + kDashZonenBreite[i] + 14, 8, 1, 620);
  }
  FTimer = KivClock()->CreateTimer(this, 30000, [this] { TimerAktualisieren(); });
  FTimer->Start();
  KopfAnordnen();
}

TFrameERPDashboard::~TFrameERPDashboard()
{
  // A loader step or timer tick that still ran now would return at once, because its generation is
  // outdated and FZerstoert is set.
  ++FLadeGeneration;
  FZerstoert = true;
  if (FTimer)
    FTimer->Stop();
  FTimer.reset();
}

std::shared_ptr<IERPDashboardService> TFrameERPDashboard::Dienst() const
{
  // The hook is asked anew for each request, so a service put in later takes effect without
  // rebuilding the frame.
  return ERPDashboardDienstHook ? ERPDashboardDienstHook() : ERPDashboardService();
}

// The test on isHidden matters while the frame itself is not on screen: a header that was shown
// explicitly is then not visible, but its text is still returned.
QString TFrameERPDashboard::Hinweis() const { return FKopf->isVisible() || !FKopf->isHidden() ? FHinweis->text() : QString(); }

void TFrameERPDashboard::HinweisZeigen(const QString &AText)
{
  FHinweis->setText(AText);
  FKopf->show();
  KopfAnordnen();
}

void TFrameERPDashboard::HinweisVerbergen()
{
  FHinweis->clear();
  FKopf->hide();
  KopfAnordnen();
}

void TFrameERPDashboard::KopfAnordnen()
{
  // isHidden looks at the header's own state, so the 24 pixels are reserved even before the window
  // appears. The surface is adjusted last because its width depends on the viewport set here.
  const int kopf = FKopf->isHidden() ? 0 : 24;
  FKopf->setGeometry(0, 0, width(), kopf);
  FHinweis->setGeometry(8, 0, std::max(0, width() - 16), kopf);
  FScroll->setGeometry(0, kopf, width(), std::max(0, height() - kopf));
  FlaecheAnpassen();
}

void TFrameERPDashboard::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  KopfAnordnen();
}

// ---------------------------------------------------------------------------------------------
// Loading.

void TFrameERPDashboard::Laden()
{
  FKacheln.clear();
  FZuletzt.clear();
  HinweisVerbergen();
  QString antwort;
  try {
    antwort = Dienst()->Kacheln();
  } catch (const std::exception &E) {
    HinweisZeigen(ERPTextFmt(QStringLiteral("Dashboard nicht verfügbar: %s"), {ERPKachelMeldung(E)}));
    // FKacheln is empty at this point, so this removes the old controls. The new generation stops
    // a chain still under way, and index 0 of 0 tiles makes LaderFertig true.
    KachelnAufbauen();
    ++FLadeGeneration;
    FLadeIndex = 0;
    return;
  }
  if (const auto o = JsonTryParse(antwort); o && o->is_object()) {
    const auto b = o->find("bearbeiten"), s = o->find("sql");
    // A right is granted just for a JSON true; a missing key or another type counts as no. A reply
    // that is no JSON object leaves both rights as they were and shows no tiles.
    FDarfBearbeiten = b != o->end() && b->is_boolean() && b->get<bool>();
    FDarfSql = s != o->end() && s->is_boolean() && s->get<bool>();
    // A missing or null "kacheln" is an empty dashboard.
    const auto k = o->find("kacheln");
    if (k != o->end() && k->is_array())
      for (const TDashJson &e : *k)
        FKacheln << TERPKachel::AusJson(e);
  }
  KachelnAufbauen();
  WerteLaden();
}

void TFrameERPDashboard::KachelnAufbauen()
{
  const auto alte = FControls.values();
  FControls.clear();
  for (TKivERPKachel *c : alte) {
    // FDrag would clear itself when the control is deleted, but deletion is deferred, so it is
    // reset by hand.
    if (c == FDrag)
      FDrag = nullptr;
    // Freed later: the tile whose click or double click led here may still be on the stack.
    c->hide();
    // The old control lives on until the event loop deletes it. Without filter and callbacks it
    // can no longer act on the new tile list.
    c->removeEventFilter(this);
    c->OnClick = nullptr;
    c->OnDblClick = nullptr;
    c->deleteLater();
  }
  for (const TERPKachel &k : FKacheln) {
    auto *c = new TKivERPKachel(FZonen[ZonenIndex(k.Zone)]);
    ERPKachelAnwenden(c, k);
    KachelPosition(c, k);
    c->OnClick = [this](QObject *S) { KachelKlick(S); };
    c->OnDblClick = [this](QObject *S) { KachelDoppelklick(S); };
    c->installEventFilter(this);
    // A placeholder until the loader chain reaches this tile.
    if (k.IstSql())
      c->SetWert(QStringLiteral("..."));
    c->show();
    FControls.insert(k.Id, c);
  }
  FlaecheAnpassen();
}

// An unknown or empty zone name lands in the right zone, so a tile with such a zone still gets a
// place.
int TFrameERPDashboard::ZonenIndex(const QString &AZone) const
{
  if (AZone == QLatin1String("tickets"))
    return 0;
  if (AZone == QLatin1String("links"))
    return 1;
  return 2;
}

void TFrameERPDashboard::KachelPosition(TKivERPKachel *AControl, const TERPKachel &AKachel)
{
  QWidget *zone = FZonen[ZonenIndex(AKachel.Zone)];
  if (AControl->parentWidget() != zone) {
    // Qt hides a widget when its parent changes, hence the show. This also brings a tile back from
    // the surface, where KachelMouseDown puts it during a drag.
    AControl->setParent(zone);
    AControl->show();
  }
  // Column 1, row 2 gives the position 162, 324 within the zone.
  AControl->move(AKachel.Col * kDashRaster, AKachel.Row * kDashRaster);
}

void TFrameERPDashboard::FlaecheAnpassen()
{
  if (!FFlaeche)
    return;
  // Each zone is at least two raster steps high, 324 pixels, even without tiles.
  int hoehe[3] = {2 * kDashRaster, 2 * kDashRaster, 2 * kDashRaster};
  for (const TERPKachel &k : FKacheln) {
    // A large tile in row 1 ends at 162 + 312 + 12 = 486, a small one in row 3 at 486 + 150 + 12 =
    // 648.
    const int unten = k.Row * kDashRaster + (k.Gross ? kDashGross : 150) + 12;
    int &h = hoehe[ZonenIndex(k.Zone)];
    h = std::max(h, unten);
  }
  for (int i = 0; i < 3; ++i) {
    // Edit mode adds the height of one large tile below the content, so there is room to drop a
    // tile under the last row.
    if (FBearbeiten)
      hoehe[i] += kDashGross;
    FZonen[i]->setGeometry(kDashZonenX[i], kDashZonenY, kDashZonenBreite[i], hoehe[i]);
  }
  const int max = std::max({hoehe[0], hoehe[1], hoehe[2]});
  for (TKivERPLinie *t : FTrenner)
    t->setGeometry(t->x(), t->y(), 1, max + 24);
  // The surface is at least 700 + 1200 + 16 = 1916 pixels wide; a narrower viewport scrolls. The
  // 60 covers the 28 pixels above the zones and 32 below.
  FFlaeche->resize(std::max(kDashZonenX[2] + kDashZonenBreite[2] + 16, FScroll->viewport()->width()), max + 60);
}

void TFrameERPDashboard::WerteLaden()
{
  // Raising the generation makes steps queued by an earlier load return without effect, so two
  // chains never share FLadeIndex.
  const int generation = ++FLadeGeneration;
  FLadeIndex = 0;
  QTimer::singleShot(0, this, [this, generation] { NaechstenWertLaden(generation); });
}

void TFrameERPDashboard::NaechstenWertLaden(int AGeneration)
{
  if (AGeneration != FLadeGeneration || FZerstoert)
    return;
  while (FLadeIndex < FKacheln.size()) {
    // The index moves on before the request, so a tile whose value fails is not tried again in
    // this chain. The copy does not depend on FKacheln staying unchanged during the request.
    const TERPKachel k = FKacheln[FLadeIndex++];
    TKivERPKachel *c = FControls.value(k.Id);
    // Tiles without a query, or without a control, are passed over in the same turn and cost no
    // extra trip through the event loop.
    if (!k.IstSql() || !c)
      continue;
    WertHolen(k, c);
    // Queuing the next step lets input and painting run between two requests. When the last tile
    // has been passed, LaderFertig becomes true and the timer may refresh.
    QTimer::singleShot(0, this, [this, AGeneration] { NaechstenWertLaden(AGeneration); });
    return;
  }
}

void TFrameERPDashboard::WertHolen(const TERPKachel &AKachel, TKivERPKachel *AControl)
{
  QString antwort;
  try {
    antwort = Dienst()->Wert(AKachel.Id);
  } catch (const std::exception &E) {
    // A failure is put into the same form as an error reply from the server, so WertAnzeigen has
    // one path for both.
    antwort = QString::fromStdString(JsonToAscii(TDashJson{{"fehler", QStringToUtf8(ERPKachelMeldung(E))}}));
  }
  WertAnzeigen(AKachel, AControl, antwort);
  // The time is noted after failures too, so a failing tile waits its full refresh interval before
  // the timer asks again.
  FZuletzt.insert(AKachel.Id, KivClock()->NowMs());
}

void TFrameERPDashboard::WertAnzeigen(const TERPKachel &AKachel, TKivERPKachel *AControl, const QString &AAntwort)
{
  const auto o = JsonTryParse(AAntwort);
  // A reply that is no JSON object leaves the tile showing what it had.
  if (!o || !o->is_object())
    return;
  const QString fehler = DashFrameText(*o, "fehler");
  if (!fehler.isEmpty()) {
    AControl->SetWertSchriftgroesse(10);
    AControl->SetWert(ERPTextFmt(QStringLiteral("Fehler: %s"), {fehler.left(120)}));
    return;
  }
  if (AKachel.Typ == TERPKachelTyp::ktListe) {
    // Further rows from the server are ignored: a large tile shows at most 8, a small one 3.
    const int max = AKachel.Gross ? 8 : 3;
    QStringList zeilen;
    // A missing or null "zeilen" is a list without rows.
    const auto z = o->find("zeilen");
    if (z != o->end() && z->is_array())
      for (const TDashJson &zeile : *z) {
        if (zeilen.size() >= max)
          break;
        QStringList zellen;
        // A row that is not an array still takes one line, which stays empty. Null cells become
        // empty text and keep their place between the separators.
        if (zeile.is_array())
          for (const TDashJson &zelle : zeile)
            zellen << ERPKachelWertFormatieren(zelle.is_null() ? QString() : JsonValueText(zelle), QStringLiteral("zahl"),
                                               QStringLiteral("zahl"));
        zeilen << zellen.join(QStringLiteral("   "));
      }
    AControl->SetWertSchriftgroesse(11);
    AControl->SetWert(zeilen.isEmpty() ? ERPText(QStringLiteral("(keine Daten)")) : zeilen.join(QLatin1Char('\n')));
    return;
  }
  AControl->SetWertSchriftgroesse(AKachel.Gross ? 34 : 19);
  // Without a type the value is treated as text.
  const QString typ = o->contains("typ") && !(*o)["typ"].is_null() ? DashFrameText(*o, "typ") : QStringLiteral("text");
  AControl->SetWert(ERPKachelWertFormatieren(DashFrameText(*o, "wert"), typ, AKachel.Format));
}

void TFrameERPDashboard::TimerAktualisieren()
{
  // Edit mode pauses the refresh, and LaderFertig keeps the timer from requesting values alongside
  // the initial chain.
  if (FBearbeiten || FZerstoert || !LaderFertig())
    return;
  const qint64 jetzt = KivClock()->NowMs();
  for (const TERPKachel &k : FKacheln) {
    if (!k.IstSql() || k.Refresh <= 0)
      continue;
    const auto it = FZuletzt.constFind(k.Id);
    // Refresh is in seconds and the division rounds down: with 60, a value 59,999 ms old is left
    // alone and one 60,000 ms old is due. A tile without an entry is due at once.
    if (it != FZuletzt.constEnd() && (jetzt - *it) / 1000 < k.Refresh)
      continue;
    TKivERPKachel *c = FControls.value(k.Id);
    if (!c)
      continue;
    WertHolen(k, c);
    // The first due tile in list order ends the tick; others wait for a later one. With one tick
    // every 30 s, a smaller Refresh does not refresh more often than that.
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Clicks.

int TFrameERPDashboard::KachelIndex(const QString &AId) const
{
  // Ids are compared without regard to case here, while FControls looks them up exactly. The
  // result is -1 for an unknown id, which callers must check before indexing.
  for (int i = 0; i < FKacheln.size(); ++i)
    if (FKacheln[i].Id.compare(AId, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

void TFrameERPDashboard::KachelKlick(QObject *ASender)
{
  auto *c = dynamic_cast<TKivERPKachel *>(ASender);
  if (!c)
    return;
  // FDragBewegt is still set when the click that ends a drag arrives, so dropping a tile does not
  // open its target.
  if (FBearbeiten || FDragBewegt)
    return;
  const int i = KachelIndex(c->KachelId());
  if (i < 0)
    return;
  // Taken as a copy, so the entry stays valid even if the called handler replaces FKacheln.
  const TERPKachel k = FKacheln[i];
  switch (k.Typ) {
  case TERPKachelTyp::ktModul:
    if (OnModulOeffnen && !k.Ziel.isEmpty())
      OnModulOeffnen(k.Ziel);
    break;
  case TERPKachelTyp::ktLink: {
    QString server = ERPServerUrl;
    // {server} stands for the server URL up to its last slash: one ending in /app/rpc is inserted
    // ending in /app. Without a slash the whole URL is used.
    const int schnitt = server.lastIndexOf(QLatin1Char('/'));
    if (schnitt >= 0)
      server.truncate(schnitt);
    QString ziel = k.Ziel;
    ziel.replace(QStringLiteral("{server}"), server, Qt::CaseInsensitive);
    if (!ziel.isEmpty())
      ShellOeffnen(ziel);
    break;
  }
  case TERPKachelTyp::ktSql:
  case TERPKachelTyp::ktListe:
    // A target counts as something to open just when it contains a bar or starts with an at sign.
    // Otherwise, or without a handler, the click fetches the value anew without waiting for
    // Refresh.
    if (!k.Ziel.isEmpty() && OnModulOeffnen && (k.Ziel.contains(QLatin1Char('|')) || k.Ziel.startsWith(QLatin1Char('@'))))
      OnModulOeffnen(k.Ziel);
    else
      WertHolen(k, c);
    break;
  case TERPKachelTyp::ktText:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// Edit mode.

void TFrameERPDashboard::BearbeitenUmschalten()
{
  if (!FDarfBearbeiten)
    return;
  FBearbeiten = !FBearbeiten;
  if (FBearbeiten) {
    HinweisZeigen(ERPText(QStringLiteral("Kachel-Designer: Kacheln ziehen, Doppelklick bearbeitet eine Kachel")));
  } else {
    // The hint is hidden before saving, because PositionenSpeichern may put its own error message
    // in the same header.
    HinweisVerbergen();
    if (FGeaendert)
      PositionenSpeichern();
  }
  FlaecheAnpassen();
}

bool TFrameERPDashboard::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  auto *c = dynamic_cast<TKivERPKachel *>(AObjekt);
  // The lookup must give back this very control. A replaced tile awaiting deletion fails the test,
  // even if a new one has the same id.
  if (c && FControls.value(c->KachelId()) == c) {
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
      KachelMouseDown(c, static_cast<QMouseEvent *>(AEvent));
      break;
    case QEvent::MouseMove:
      KachelMouseMove(c, static_cast<QMouseEvent *>(AEvent));
      break;
    case QEvent::MouseButtonRelease:
      KachelMouseUp(c, static_cast<QMouseEvent *>(AEvent));
      break;
    default:
      break;
    }
  }
  // The event is passed on rather than consumed, so the tile still handles the mouse itself and
  // can raise its click callbacks.
  return QWidget::eventFilter(AObjekt, AEvent);
}

void TFrameERPDashboard::KachelMouseDown(TKivERPKachel *AControl, QMouseEvent *AEvent)
{
  // Reset on each press, also outside edit mode, so an earlier drag cannot suppress a new click.
  FDragBewegt = false;
  if (!FBearbeiten || AEvent->button() != Qt::LeftButton)
    return;
  FDrag = AControl;
  FDragStart = AEvent->position();
  // On the surface while it is dragged, so it stays visible across the zones.
  const QPoint oben = AControl->mapTo(FFlaeche, QPoint(0, 0));
  // The position was mapped before the change of parent, since pos then counts from the surface's
  // corner. The tile returns to a zone through KachelPosition.
  AControl->setParent(FFlaeche);
  AControl->move(oben);
  AControl->show();
  AControl->raise();
  AControl->SetAusgewaehlt(true);
}

void TFrameERPDashboard::KachelMouseMove(TKivERPKachel *AControl, QMouseEvent *AEvent)
{
  if (!FBearbeiten || FDrag != AControl || !(AEvent->buttons() & Qt::LeftButton))
    return;
  // The event position is relative to the tile, which follows the pointer. The difference from the
  // grip point is therefore exactly the distance still to move.
  const QPointF d = AEvent->position() - FDragStart;
  // Up to 2 pixels on either axis still counts as a click, so a slightly unsteady hand does not
  // rearrange the dashboard.
  if (std::abs(d.x()) > 2 || std::abs(d.y()) > 2)
    FDragBewegt = true;
  AControl->move(AControl->pos() + d.toPoint());
}

void TFrameERPDashboard::KachelMouseUp(TKivERPKachel *AControl, QMouseEvent *AEvent)
{
  Q_UNUSED(AEvent);
  if (FDrag != AControl)
    return;
  FDrag = nullptr;
  AControl->SetAusgewaehlt(false);
  if (FDragBewegt) {
    KachelAblegen(AControl);
    FGeaendert = true;
  } else if (const int i = KachelIndex(AControl->KachelId()); i >= 0) {
    // The press had moved the tile onto the surface, so without a drag it must go back to its
    // stored zone and cell.
    KachelPosition(AControl, FKacheln[i]);
  }
  // The click that follows this release must still see that it ended a drag.
  QMetaObject::invokeMethod(
      this, [this] { FDragBewegt = false; }, Qt::QueuedConnection);
}

bool TFrameERPDashboard::Belegt(const QString &AZone, int ACol, int ARow, int ABreite, const QString &AOhneId) const
{
  for (const TERPKachel &k : FKacheln) {
    if (k.Id == AOhneId || k.Zone != AZone)
      continue;
    // The ranges are half open: a tile two cells wide in column 0 covers columns 0 and 1, and
    // column 2 is free because 2 < 2 is false. Tiles are square, so Breite serves for the rows as
    // well.
    const bool x = ACol < k.Col + k.Breite() && k.Col < ACol + ABreite;
    const bool y = ARow < k.Row + k.Breite() && k.Row < ARow + ABreite;
    if (x && y)
      return true;
  }
  return false;
}

void TFrameERPDashboard::KachelAblegen(TKivERPKachel *AControl)
{
  const int i = KachelIndex(AControl->KachelId());
  if (i < 0)
    return;
  TERPKachel &k = FKacheln[i];
  // The centre of the tile, not the pointer, decides the zone and is measured on the surface,
  // where the separators also stand.
  const QPointF mitte = QRectF(AControl->mapTo(FFlaeche, QPoint(0, 0)), QSizeF(AControl->size())).center();
  const qreal cx = mitte.x(), cy = mitte.y();
  int z = 2;
  if (cx < FTrenner[0]->x())
    z = 0;
  else if (cx < FTrenner[1]->x())
    z = 1;
  const QRect zone = FZonen[z]->geometry();
  // Rounds to the nearest cell. A small tile centred at x 605 lies in the zone starting at 358:
  // (605 - 358 - 75) / 162 is about 1.06, so column 1.
  int col = int(std::nearbyint((cx - zone.x() - AControl->width() / 2.0) / kDashRaster));
  int row = int(std::nearbyint((cy - zone.y() - AControl->height() / 2.0) / kDashRaster));
  // The whole tile must fit into the zone's columns: one two cells wide can stand just in column 0
  // of a two-column zone. Rows have no upper limit.
  col = std::clamp(col, 0, std::max(0, kDashZonenSpalten[z] - k.Breite()));
  row = std::max(0, row);
  const QString zonenName = QLatin1String(kDashZonenNamen[z]);
  // An occupied cell pushes the dropped tile down row by row; the other tiles stay put. Its own
  // old cell does not count, since its id is left out.
  while (Belegt(zonenName, col, row, k.Breite(), k.Id))
    ++row;
  k.Zone = zonenName;
  k.Col = col;
  k.Row = row;
  KachelPosition(AControl, k);
  FlaecheAnpassen();
}

void TFrameERPDashboard::PositionenSpeichern()
{
  TDashJson l = TDashJson::array();
  // The complete layout is sent, not just the moved tiles.
  for (const TERPKachel &k : FKacheln)
    l.push_back(TDashJson{{"id", QStringToUtf8(k.Id)}, {"zone", QStringToUtf8(k.Zone)}, {"col", k.Col}, {"row", k.Row}, {"gross", k.Gross}});
  try {
    Dienst()->Positionen(QString::fromStdString(JsonToAscii(l)));
    // Cleared after success alone, so after a failure the next time edit mode is left the save is
    // tried again.
    FGeaendert = false;
  } catch (const std::exception &E) {
    HinweisZeigen(ERPTextFmt(QStringLiteral("Positionen nicht gespeichert: %s"), {ERPKachelMeldung(E)}));
  }
}

void TFrameERPDashboard::KachelDoppelklick(QObject *ASender)
{
  auto *c = dynamic_cast<TKivERPKachel *>(ASender);
  if (!c || !FBearbeiten)
    return;
  KachelBearbeiten(c->KachelId());
}

void TFrameERPDashboard::NachBearbeitungLaden()
{
  // Queued: the tile whose double click led here is still on the stack, and Laden frees it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (FZerstoert)
          return;
        Laden();
        if (FBearbeiten)
          FlaecheAnpassen();
      },
      Qt::QueuedConnection);
}

void TFrameERPDashboard::KachelBearbeiten(const QString &AId)
{
  FDrag = nullptr;
  const int i = KachelIndex(AId);
  if (i < 0)
    return;
  // The editor works on a copy. Cancelling or a failed save leaves FKacheln as it was; a
  // successful change arrives through the reload.
  TERPKachel k = FKacheln[i];
  const TKachelDesignerErgebnis e = KachelDesignerAusfuehren(k, FDarfSql);
  if (e == TKachelDesignerErgebnis::kdGespeichert) {
    try {
      Dienst()->Speichern(k.ZuJson());
    } catch (const std::exception &E) {
      ERPFehlerZeigen(ERPText(QStringLiteral("Speichern fehlgeschlagen")), E);
      return;
    }
    NachBearbeitungLaden();
  } else if (e == TKachelDesignerErgebnis::kdGeloescht) {
    try {
      Dienst()->Loeschen(k.Id);
    } catch (const std::exception &E) {
      ERPFehlerZeigen(ERPText(QStringLiteral("Löschen fehlgeschlagen")), E);
      return;
    }
    NachBearbeitungLaden();
  }
}

void TFrameERPDashboard::NeueKachel()
{
  TERPKachel k = TERPKachel::Leer();
  k.Titel = ERPText(QStringLiteral("Neue Kachel"));
  k.Zone = QStringLiteral("rechts");
  k.Col = 0;
  // Looks for the last occupied row of the right zone. A tile in row 2 that is two cells high ends
  // in row 3, so the new one goes to row 4; an empty zone gives -1 + 1 = 0.
  int row = -1;
  for (const TERPKachel &t : FKacheln)
    if (t.Zone == QLatin1String("rechts"))
      row = std::max(row, t.Row + t.Breite() - 1);
  k.Row = row + 1;
  if (KachelDesignerAusfuehren(k, FDarfSql) != TKachelDesignerErgebnis::kdGespeichert)
    return;
  try {
    Dienst()->Speichern(k.ZuJson());
  } catch (const std::exception &E) {
    ERPFehlerZeigen(ERPText(QStringLiteral("Speichern fehlgeschlagen")), E);
    return;
  }
  // Called directly, unlike after an edit: no tile handler in this class leads here, so no control
  // on the stack is freed.
  Laden();
  FlaecheAnpassen();
}
