#include "shell/uERPFensterRahmen.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Json.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "ribbon/kivRibbon.WindowSupport.h"

using kivRibbon::WindowSystem;

namespace {

bool IstUnterhalb(const QWidget *AWurzel, const QWidget *AWidget)
{
  return AWidget != nullptr && (AWidget == AWurzel || AWurzel->isAncestorOf(AWidget));
}

QString Farbtext(QRgb AFarbe) { return QColor::fromRgb(AFarbe).name(QColor::HexRgb); }

// Whole numbers of the stored position; a fraction is rounded, anything else keeps the default.
// Kept within a range where the arithmetic below cannot overflow.
int64_t GanzzahlMember(const TJson &AObjekt, const char *AName, int64_t AVorgabe)
{
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || !it->is_number())
    return AVorgabe;
  constexpr double kGrenze = 1e7;
  const double d = it->get<double>();
  if (!std::isfinite(d))
    return AVorgabe;
  return int64_t(std::nearbyint(std::clamp(d, -kGrenze, kGrenze)));
}

// Rounds like the stored-format code elsewhere: halves to even.
int64_t Runden(double AWert) { return int64_t(std::nearbyint(AWert)); }

} // namespace

int SkalaAusText(const QString &AText)
{
  bool ok = false;
  const int n = AText.trimmed().toInt(&ok);
  return ok ? std::clamp(n, kSkalaMin, kSkalaMax) : 100;
}

// ---------------------------------------------------------------------------------------------
// The hull

TERPSkalaHuelle::TERPSkalaHuelle(QWidget *AParent, const QSizeF &AReferenz)
    : QWidget(AParent), FReferenz(std::max<qreal>(AReferenz.width(), 1), std::max<qreal>(AReferenz.height(), 1))
{
  setObjectName(QStringLiteral("kivSkalaHuelle"));
  FWurzel = new QWidget(this);
  FWurzel->setObjectName(QStringLiteral("kivSkalaWurzel"));
  resize(FReferenz.toSize());
  FWurzel->setGeometry(rect());
}

TERPSkalaHuelle::~TERPSkalaHuelle()
{
  if (FProxy == nullptr)
    return;
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeEventFilter(this);
  // The proxy dies with the scene while the view is already half destroyed and does not free
  // the content then; it goes first, while the view is whole. The proxies Qt made for popups of
  // the content would take those popups with them before their owners go, so they let go first.
  PopupProxiesLoesen();
  delete FWurzel;
  FWurzel = nullptr;
}

void TERPSkalaHuelle::SetFaktor(qreal AFaktor)
{
  const qreal f = AFaktor > 0.01 && std::isfinite(AFaktor) ? AFaktor : 1.0;
  const bool einbetten = std::abs(f - 1.0) > 1e-9;
  // A scale area whose viewport grows loses its value to the smaller range while it is laid out
  // anew; the values are put back once the layout has settled.
  struct TStand {
    QPointer<QScrollBar> Leiste;
    int Wert;
  };
  QList<TStand> staende;
  for (QScrollBar *leiste : FWurzel->findChildren<QScrollBar *>())
    staende.append({leiste, leiste->value()});
  // The focus leaves the content while it changes parents.
  QPointer<QWidget> fokus;
  if (einbetten != Eingebettet()) {
    QWidget *aktuell = QApplication::focusWidget();
    if (aktuell != nullptr && IstUnterhalb(this, aktuell))
      fokus = Eingebettet() ? FWurzel->focusWidget() : aktuell;
  }
  FFaktor = f;
  if (einbetten && !Eingebettet())
    Einbetten();
  else if (!einbetten && Eingebettet())
    Loesen();
  Anordnen();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  for (const TStand &s : staende)
    if (s.Leiste && s.Leiste->value() != s.Wert)
      s.Leiste->setValue(s.Wert);
  if (fokus) {
    if (FAnsicht != nullptr)
      FAnsicht->setFocus(Qt::OtherFocusReason);
    fokus->setFocus(Qt::OtherFocusReason);
  }
}

void TERPSkalaHuelle::Einbetten()
{
  FAnsicht = new QGraphicsView(this);
  FAnsicht->setObjectName(QStringLiteral("kivSkalaAnsicht"));
  FAnsicht->setFrameShape(QFrame::NoFrame);
  FAnsicht->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FAnsicht->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FAnsicht->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FAnsicht->setBackgroundRole(QPalette::Window);
  FAnsicht->viewport()->setBackgroundRole(QPalette::Window);
  FAnsicht->setRenderHints(QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  FAnsicht->setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing | QGraphicsView::DontSavePainterState);
  FAnsicht->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
  FSzene = new QGraphicsScene(FAnsicht);
  FSzene->setItemIndexMethod(QGraphicsScene::NoIndex);
  FAnsicht->setScene(FSzene);
  FAnsicht->setGeometry(rect());
  // An embedded root is a window of its own: it inherits neither the palette nor the font.
  FWurzel->setParent(nullptr);
  FWurzel->setPalette(palette());
  FWurzel->setFont(font());
  FProxy = new QGraphicsProxyWidget;
  FProxy->setWidget(FWurzel);
  FSzene->addItem(FProxy);
  FAnsicht->show();
  QCoreApplication::instance()->installEventFilter(this);
  // Qt embeds a window only when it gets its parent. Popups made earlier are given theirs again
  // so they scale with the content; other windows move to the real window.
  QList<QPointer<QWidget>> fenster;
  for (QWidget *w : FWurzel->findChildren<QWidget *>())
    if (w->isWindow() && w->windowType() != Qt::ToolTip)
      fenster << w;
  for (const QPointer<QWidget> &w : fenster)
    if (w && w->parentWidget() != nullptr)
      w->setParent(w->parentWidget(), w->windowFlags());
}

// The proxies Qt made for popups of the content would delete their popups with them.
void TERPSkalaHuelle::PopupProxiesLoesen()
{
  for (QGraphicsItem *kind : FProxy->childItems())
    if (auto *unter = dynamic_cast<QGraphicsProxyWidget *>(kind); unter != nullptr && unter->widget() != nullptr)
      unter->setWidget(nullptr);
}

void TERPSkalaHuelle::Loesen()
{
  QCoreApplication::instance()->removeEventFilter(this);
  // Hidden first, so the root never shows as a window of its own on the way back.
  FWurzel->hide();
  PopupProxiesLoesen();
  FProxy->setWidget(nullptr);
  FWurzel->setParent(this);
  FWurzel->setPalette(QPalette());
  FWurzel->setFont(QFont());
  FWurzel->setGeometry(rect());
  FWurzel->show();
  delete FAnsicht; // with its scene and the proxy
  FAnsicht = nullptr;
  FSzene = nullptr;
  FProxy = nullptr;
}

void TERPSkalaHuelle::Anordnen()
{
  FReferenz = QSizeF(std::max<qreal>(width() / FFaktor, 1), std::max<qreal>(height() / FFaktor, 1));
  if (FProxy == nullptr) {
    FWurzel->setGeometry(rect());
    return;
  }
  FAnsicht->setGeometry(rect());
  // Widget sizes are whole pixels: rounded up, the content covers the view to its last pixel.
  const QSizeF ganz(std::ceil(FReferenz.width() - 1e-6), std::ceil(FReferenz.height() - 1e-6));
  FProxy->setGeometry(QRectF(QPointF(0, 0), ganz));
  FSzene->setSceneRect(QRectF(QPointF(0, 0), ganz));
  FAnsicht->setTransform(QTransform::fromScale(FFaktor, FFaktor));
}

void TERPSkalaHuelle::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  Anordnen();
}

void TERPSkalaHuelle::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  if (FProxy == nullptr)
    return;
  if (AEvent->type() == QEvent::PaletteChange)
    FWurzel->setPalette(palette());
  else if (AEvent->type() == QEvent::FontChange)
    FWurzel->setFont(font());
}

bool TERPSkalaHuelle::eventFilter(QObject *AObject, QEvent *AEvent)
{
  // A window whose parent is embedded would be drawn into the view by Qt (small, unscaled
  // frame, no own window). Dialogs and tool windows opened from the content get the real
  // window as parent instead; popups stay in the view and scale with the content.
  if (AEvent->type() != QEvent::ParentChange || !AObject->isWidgetType())
    return false;
  auto *w = static_cast<QWidget *>(AObject);
  if (w == FWurzel || !w->isWindow() || IsPopupForm(w) || !IstUnterhalb(FWurzel, w->parentWidget()))
    return false;
  if (QWidget *form = window(); form != nullptr && form != w)
    w->setParent(form, w->windowFlags() | Qt::BypassGraphicsProxyWidget);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The frame

TERPFensterRahmen::TERPFensterRahmen(QWidget *AForm, kivRibbon::TKivRibbonStatusBar *AStatus,
                                     kivRibbon::TKivRibbonStyler *AStyler, const QString &ALageKey,
                                     const QString &ASkalaKey)
    : QObject(AForm), FForm(AForm), FStatus(AStatus), FStyler(AStyler), FLageKey(ALageKey), FSkalaKey(ASkalaKey)
{
  if (FStatus) {
    FStatus->SetEnableFormResize(true);
    FStatus->SetShowSizeGrip(true);
    FStatus->SetResizeBorderThickness(6);
  }
}

TERPFensterRahmen::~TERPFensterRahmen() = default;

void TERPFensterRahmen::InhaltHuelleAufbauen(const QList<QWidget *> &AAusnahmen)
{
  if (FInhalt != nullptr || !FForm)
    return;
  QList<QWidget *> kinder;
  for (QObject *o : FForm->children()) {
    auto *w = qobject_cast<QWidget *>(o);
    if (w == nullptr || w->isWindow() || w == FStatus.data() || AAusnahmen.contains(w))
      continue;
    kinder << w;
  }
  FInhalt = new TERPSkalaHuelle(FForm, QSizeF(FForm->width(), std::max(FForm->height() - 22, 1)));
  QWidget *wurzel = FInhalt->Wurzel();
  for (QWidget *w : kinder) {
    const TAlignLayout art = Align(w);
    const QMarginsF raender = AlignMargins(w);
    const bool versteckt = w->isHidden();
    w->setParent(wurzel);
    if (!versteckt)
      w->show();
    if (art != TAlignLayout::None)
      SetAlign(w, art, raender);
  }
  FInhalt->lower(); // the exceptions (the backstage) lie over the content
  FInhalt->show();
  SetAlign(FInhalt, TAlignLayout::Client);
  RandAnpassen();
}

void TERPFensterRahmen::SkalaAufbauen()
{
  if (!FStatus || FSkalaPanel != nullptr)
    return;
  FSkalaPanel = new QWidget(FStatus);
  FSkalaPanel->setObjectName(QStringLiteral("kivSkalaPanel"));
  FSkalaPanel->resize(300, std::max(FStatus->height() - 4, 24));
  const auto knopf = [this](const QString &AText, const QString &AHinweis, int AX) {
    auto *k = new QToolButton(FSkalaPanel);
    k->setText(AText);
    k->setToolTip(AHinweis);
    k->setAutoRaise(true);
    k->setFocusPolicy(Qt::NoFocus);
    k->setGeometry(AX, 0, 24, 24);
    return k;
  };
  FSkalaMinus = knopf(QString(QChar(0x2212)), ERPText("Anzeige verkleinern"), 0);
  FSkalaTrack = new QSlider(Qt::Horizontal, FSkalaPanel);
  FSkalaTrack->setRange(kSkalaMin, kSkalaMax);
  FSkalaTrack->setSingleStep(5);
  FSkalaTrack->setPageStep(10);
  FSkalaTrack->setTickInterval(5);
  FSkalaTrack->setFocusPolicy(Qt::NoFocus);
  FSkalaTrack->setToolTip(ERPText("Anzeigegröße der Anwendung"));
  // The groove is 12 high; the handle of the platform style needs its own height.
  FSkalaTrack->setGeometry(32, 0, 152, std::max(12, FSkalaTrack->sizeHint().height()));
  FSkalaStumm = true;
  FSkalaTrack->setValue(FSkalaProzent);
  FSkalaStumm = false;
  FSkalaPlus = knopf(QStringLiteral("+"), ERPText("Anzeige vergrößern"), 192);
  FSkalaLabel = new QLabel(FSkalaPanel);
  FSkalaLabel->setGeometry(224, 0, 56, 24);
  FSkalaLabel->setAlignment(Qt::AlignCenter);
  FSkalaLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  LabelZeigen();
  FSkalaTimer = new QTimer(this);
  FSkalaTimer->setSingleShot(true);
  FSkalaTimer->setInterval(60);
  connect(FSkalaTimer, &QTimer::timeout, this, [this] { SkalaTimerAbgelaufen(); });
  connect(FSkalaMinus, &QToolButton::clicked, this, [this] { SkalaSetzen(FSkalaProzent - 10, true); });
  connect(FSkalaPlus, &QToolButton::clicked, this, [this] { SkalaSetzen(FSkalaProzent + 10, true); });
  connect(FSkalaTrack, &QSlider::valueChanged, this, [this](int AWert) { TrackGeaendert(AWert); });
  connect(FSkalaTrack, &QSlider::sliderReleased, this, [this] { TrackLosgelassen(); });
  FSkalaPanel->installEventFilter(this);
  SetAlign(FSkalaPanel, TAlignLayout::Right, QMarginsF(0, 2, 20, 2));
  FSkalaPanel->show();
  SkalaPanelAnordnen();
  SkalaFarbenSetzen();
}

void TERPFensterRahmen::SkalaFarbenSetzen()
{
  if (FSkalaPanel == nullptr)
    return;
  QRgb farbe = FStyler != nullptr ? FStyler->MutedTextColor() : 0;
  if (qAlpha(farbe) == 0 && FStatus)
    farbe = FStatus->MutedTextColor();
  const QString text = Farbtext(farbe);
  const QString knopf = QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }").arg(text);
  FSkalaMinus->setStyleSheet(knopf);
  FSkalaPlus->setStyleSheet(knopf);
  FSkalaLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(text));
}

void TERPFensterRahmen::SkalaPanelAnordnen()
{
  if (FSkalaPanel == nullptr)
    return;
  const int h = FSkalaPanel->height();
  for (QWidget *kind : {static_cast<QWidget *>(FSkalaMinus), static_cast<QWidget *>(FSkalaTrack),
                        static_cast<QWidget *>(FSkalaPlus), static_cast<QWidget *>(FSkalaLabel)}) {
    const int y = std::max((h - kind->height()) / 2, 0) + (kind == FSkalaTrack ? 2 : 0);
    kind->move(kind->x(), y);
  }
}

void TERPFensterRahmen::LabelZeigen()
{
  if (FSkalaLabel != nullptr)
    FSkalaLabel->setText(QString::number(FSkalaProzent) + QStringLiteral(" %"));
}

void TERPFensterRahmen::SkalaSetzen(int AProzent, bool ASpeichern)
{
  FSkalaProzent = std::clamp(AProzent, kSkalaMin, kSkalaMax);
  LabelZeigen();
  if (FSkalaTrack != nullptr) {
    FSkalaStumm = true;
    FSkalaTrack->setValue(FSkalaProzent);
    FSkalaStumm = false;
  }
  if (FSkalaTimer != nullptr) {
    FSkalaTimer->start();
  } else {
    SkalaAnwenden();
    SkalaGeaendert();
  }
  if (ASpeichern) {
    FSkalaOffen = false;
    SkalaSpeichern();
  }
}

void TERPFensterRahmen::SkalaSpeichern()
{
  if (FSkalaKey.isEmpty())
    return;
  ERPEinstellungSetzen(FSkalaKey, QString::number(FSkalaProzent));
  ERPEinstellungenUebertragen();
}

void TERPFensterRahmen::SkalaLaden()
{
  const int prozent = SkalaAusText(ERPEinstellung(FSkalaKey));
  if (prozent == FSkalaProzent)
    SkalaAnwenden();
  else
    SkalaSetzen(prozent, false);
}

void TERPFensterRahmen::SkalaAnwenden()
{
  if (FInhalt == nullptr)
    return;
  const qreal faktor = std::clamp(FSkalaProzent, kSkalaMin, kSkalaMax) / 100.0;
  const qreal w = std::max<qreal>(FInhalt->width() / faktor, 1);
  const qreal h = std::max<qreal>(FInhalt->height() / faktor, 1);
  // The factor is compared too: before the window has its size every reference size is 1.
  if (std::abs(w - FInhalt->OriginalWidth()) < 0.01 && std::abs(h - FInhalt->OriginalHeight()) < 0.01 &&
      std::abs(faktor - FInhalt->Faktor()) < 1e-9)
    return;
  FInhalt->SetFaktor(faktor);
}

void TERPFensterRahmen::SkalaGeaendert()
{
  if (OnSkalaGeaendert)
    OnSkalaGeaendert(this);
}

void TERPFensterRahmen::SkalaTimerAbgelaufen()
{
  FSkalaTimer->stop();
  SkalaAnwenden();
  SkalaGeaendert();
  // A change by keyboard or wheel has no release; it is stored once it is applied.
  if (FSkalaOffen && FSkalaTrack != nullptr && !FSkalaTrack->isSliderDown()) {
    FSkalaOffen = false;
    SkalaSpeichern();
  }
}

void TERPFensterRahmen::TrackGeaendert(int AWert)
{
  if (FSkalaStumm)
    return;
  FSkalaProzent = std::clamp(AWert, kSkalaMin, kSkalaMax);
  LabelZeigen();
  FSkalaOffen = true;
  FSkalaTimer->start();
}

void TERPFensterRahmen::TrackLosgelassen()
{
  FSkalaTimer->stop();
  SkalaAnwenden();
  SkalaGeaendert();
  FSkalaOffen = false;
  SkalaSpeichern();
}

bool TERPFensterRahmen::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AObject == FSkalaPanel && AEvent->type() == QEvent::Resize)
    SkalaPanelAnordnen();
  return false;
}

void TERPFensterRahmen::FensterResize()
{
  if (!FForm)
    return;
  kivRibbon::TKivWindowSystem &ws = WindowSystem();
  if (IstMaximiert())
    kivRibbon::FitToMonitorWorkArea(FForm);
  else if (FLageGeladen && ws.WindowState(FForm) == Qt::WindowNoState)
    FNormalLage = ws.Geometry(FForm);
  if (FStatus)
    FStatus->RefreshWindowState();
  RandAnpassen();
  SkalaAnwenden();
}

void TERPFensterRahmen::RandAnpassen()
{
  if (FInhalt == nullptr)
    return;
  const qreal rand = FStatus && !IstMaximiert() && FStatus->EnableFormResize() ? FStatus->ResizeBorderThickness() : 0;
  QMarginsF raender = AlignMargins(FInhalt);
  if (std::abs(raender.right() - rand) < 0.01)
    return;
  raender.setRight(rand);
  SetAlign(FInhalt, TAlignLayout::Client, raender);
}

bool TERPFensterRahmen::IstMaximiert() const { return kivRibbon::IsRibbonWindowMaximized(FForm); }

bool TERPFensterRahmen::LageLaden()
{
  if (!FForm)
    return false;
  kivRibbon::TKivWindowSystem &ws = WindowSystem();
  const QRect jetzt = ws.Geometry(FForm);
  FLageGeladen = true;
  FNormalLage = jetzt;
  const std::optional<TJson> wert = JsonTryParse(ERPEinstellung(FLageKey));
  if (!wert || !wert->is_object())
    return false;
  int64_t l = GanzzahlMember(*wert, "l", jetzt.left());
  int64_t t = GanzzahlMember(*wert, "t", jetzt.top());
  int64_t w = GanzzahlMember(*wert, "w", jetzt.width());
  int64_t h = GanzzahlMember(*wert, "h", jetzt.height());
  const auto maxIt = wert->find("max");
  const bool maximiert = maxIt != wert->end() && maxIt->is_boolean() && maxIt->get<bool>();
  if (w < 200 || h < 150)
    return false;
  const QList<QRect> bereiche = ws.ScreenWorkAreas();
  QRect bereich;
  const bool platzieren = ws.CanPlaceWindows();
  if (platzieren) {
    // The monitor that shows enough of the title strip to grab the window.
    const int64_t stripLinks = l + 40, stripRechts = l + w - 40, stripOben = t, stripUnten = t + 30;
    for (const QRect &b : bereiche) {
      const int64_t links = std::max<int64_t>(stripLinks, b.left());
      const int64_t rechts = std::min<int64_t>(stripRechts, int64_t(b.left()) + b.width());
      const int64_t oben = std::max<int64_t>(stripOben, b.top());
      const int64_t unten = std::min<int64_t>(stripUnten, int64_t(b.top()) + b.height());
      if (rechts > links && unten > oben && rechts - links >= 120) {
        bereich = b;
        break;
      }
    }
  } else {
    // The compositor places windows; the size is still checked against the window's monitor.
    const int index = ws.NearestScreen(FForm);
    if (index >= 0 && index < bereiche.size())
      bereich = bereiche[index];
    else if (!bereiche.isEmpty())
      bereich = bereiche.first();
  }
  if (bereich.isEmpty())
    return false;
  if (w >= bereich.width() - 8 && h >= bereich.height() - 8) {
    w = Runden(0.85 * bereich.width());
    h = Runden(0.85 * bereich.height());
    l = Runden((bereich.width() - w) / 2.0) + bereich.left();
    t = Runden((bereich.height() - h) / 2.0) + bereich.top();
  } else {
    w = std::min<int64_t>(w, bereich.width());
    h = std::min<int64_t>(h, bereich.height());
  }
  if (!platzieren) {
    l = jetzt.left();
    t = jetzt.top();
  }
  SetFormPosition(FForm, TFormPosition::Designed);
  const QRect lage{int(l), int(t), int(w), int(h)};
  ws.SetGeometry(FForm, lage);
  FNormalLage = lage;
  if (maximiert)
    kivRibbon::SetRibbonWindowState(FForm, Qt::WindowMaximized);
  return true;
}

void TERPFensterRahmen::LageSpeichern()
{
  if (!FForm)
    return;
  kivRibbon::TKivWindowSystem &ws = WindowSystem();
  const bool maximiert = IstMaximiert();
  if (!maximiert && !ws.WindowState(FForm).testFlag(Qt::WindowMinimized)) {
    FNormalLage = ws.Geometry(FForm);
  } else {
    // A window moved and then maximized never resized in its normal state; the bounds the
    // window support remembered before maximizing are newer.
    QRectF vorher;
    if (kivRibbon::GetRestoreBounds(FForm, vorher))
      FNormalLage = vorher.toRect();
  }
  TJson o = TJson::object();
  o["l"] = FNormalLage.left();
  o["t"] = FNormalLage.top();
  o["w"] = FNormalLage.width();
  o["h"] = FNormalLage.height();
  o["max"] = maximiert;
  ERPEinstellungSetzen(FLageKey, QString::fromStdString(JsonToAscii(o)));
}
