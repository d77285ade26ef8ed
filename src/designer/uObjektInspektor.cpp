// The object inspector: rows grouped by category, built anew only when names, options,
// categories, collapse states or the width change; values alone are written into the existing
// editors. Rendering waits for a 20 ms timer of the clock seam and never runs while an event is
// being reported to the owner or while rows are being built.
#include "designer/uObjektInspektor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "controls/kivERP.Basis.h"
#include "platform/gui/Clock.h"

namespace {

// Row height including the bottom line of one pixel; editors therefore get 24 pixels, so they do
// not cover the line.
constexpr int kInspektorZeilenHoehe = 25;
constexpr int kInspektorEinzug = 14;
constexpr int kInspektorKnopfBreite = 18;
// Tells the editor kinds apart where the class alone cannot: option lists and colour boxes are
// both combo boxes but are read and written differently.
constexpr char kInspektorArt[] = "kivInspektorArt";  // "edit", "list", "farbe"
// Holds the row's full name on its editor, so that eventFilter can find the row to highlight when
// the editor gets the focus.
constexpr char kInspektorName[] = "kivInspektorName";

QColor InspektorQColor(QRgb AFarbe) { return QColor::fromRgba(AFarbe); }

QString InspektorCss(QRgb AFarbe) { return QColor::fromRgba(AFarbe).name(QColor::HexRgb); }

QFont InspektorSchrift(int APixel, bool AFett = false)
{
  QFont f;
  f.setPixelSize(APixel);
  f.setBold(AFett);
  return f;
}

// Restores the stored value on Esc and keeps the key from the window behind.
class TInspektorEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;
  // Asked at the moment Esc is pressed, so it gives the value stored then and not the one from
  // when the editor was built.
  std::function<QString()> Gespeichert;

protected:
  void keyPressEvent(QKeyEvent *AEvent) override
  {
    if (AEvent->key() == Qt::Key_Escape) {
      // After this the text equals the stored value, so a following editingFinished finds no
      // difference and reports nothing.
      if (Gespeichert)
        setText(Gespeichert());
      AEvent->accept();
      return;
    }
    QLineEdit::keyPressEvent(AEvent);
  }
};

// A row or a group header, painted in one piece: fill, bottom line, name, separator and, for a
// header, the box with its minus or plus.
class TInspektorZeilenFlaeche : public QWidget {
public:
  TInspektorZeilenFlaeche(QWidget *AParent, const QString &AName, const QString &AText, int AEinzug, int ANamenBreite,
                          bool AKopf, bool AEingeklappt)
      : QWidget(AParent), Name(AName), Text(AText), Einzug(AEinzug), NamenBreite(ANamenBreite), Kopf(AKopf),
        Eingeklappt(AEingeklappt)
  {
    // Qt no longer erases the background with this attribute, so paintEvent has to fill the whole
    // rectangle before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  // Name is the full property or event name and stays empty for a group header; Text is the short
  // form that is painted.
  QString Name, Text;
  int Einzug, NamenBreite;
  bool Kopf, Eingeklappt;
  bool Hervorgehoben = false;
  int TextBreite = -1;  // narrowed name label of a header holding a group edit
  std::function<void(QMouseEvent *)> OnMaus;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    const TKivERPThemePalette pal = ERPThemePalette();
    p.fillRect(rect(), InspektorQColor(Hervorgehoben ? pal.Hover : pal.Sekundaer));
    p.fillRect(QRect(0, height() - 1, width(), 1), InspektorQColor(pal.Linie));
    if (Kopf) {
      // drawRect paints one pixel more than the rectangle's size, hence 9 in the centring and 8 in
      // the size. In a row of 25 pixels the box starts at y 8 and covers 8 to 16, with 8 pixels
      // free on both sides.
      const QRect box(Einzug + 4, (height() - 9) / 2, 8, 8);
      p.fillRect(box, InspektorQColor(pal.Inhalt));
      p.setPen(Qt::black);
      p.drawRect(box);
      p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
      // The horizontal stroke alone is the minus of an open group; the vertical one turns it into
      // the plus of a collapsed group.
      if (Eingeklappt)
        p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
      p.setFont(InspektorSchrift(12, true));
      const int x = Einzug + 17;
      // A header with a group edit must end its text before that edit. With TextBreite 83 and an
      // indent of 14 the text starts at 31 and gets 52 pixels; the max below guards against a
      // negative width.
      const int w = (TextBreite >= 0 ? TextBreite : width()) - x;
      p.drawText(QRect(x, 0, std::max(0, w), height() - 1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 Text);
      return;
    }
    p.setPen(Qt::black);
    p.setFont(InspektorSchrift(12));
    const int x = Einzug + kInspektorEinzug;
    // The name ends two pixels before the separator at NamenBreite. In a narrow inspector the
    // width drops to 0 and not below.
    p.drawText(QRect(x, 0, std::max(0, NamenBreite - x - 2), height() - 1),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Text);
    p.fillRect(QRect(NamenBreite, 0, 1, height() - 1), InspektorQColor(pal.Linie));
  }
  void mousePressEvent(QMouseEvent *AEvent) override
  {
    if (OnMaus)
      OnMaus(AEvent);
    AEvent->accept();
  }
};

// Keeps a value in a scope and puts the old one back, also when an exception passes.
template <typename T> class TInspektorWertSchutz {
public:
  // The old value is copied in the initialiser list, before the body overwrites the target. Nested
  // guards on the same variable work, because they are undone in reverse order.
  TInspektorWertSchutz(T &AZiel, T AWert) : FZiel(AZiel), FAlt(AZiel) { FZiel = AWert; }
  ~TInspektorWertSchutz() { FZiel = FAlt; }
  TInspektorWertSchutz(const TInspektorWertSchutz &) = delete;
  TInspektorWertSchutz &operator=(const TInspektorWertSchutz &) = delete;

private:
  T &FZiel;
  T FAlt;
};

// Counts how deep the inspector is inside calls to its owner. It is a counter and not a flag,
// because an owner's handler can cause another report; rendering has to wait until the outermost
// call has returned.
class TInspektorTiefe {
public:
  explicit TInspektorTiefe(int &ATiefe) : FTiefe(ATiefe) { ++FTiefe; }
  ~TInspektorTiefe() { --FTiefe; }
  TInspektorTiefe(const TInspektorTiefe &) = delete;
  TInspektorTiefe &operator=(const TInspektorTiefe &) = delete;

private:
  int &FTiefe;
};

const QVector<QRgb> &InspektorStandardFarben()
{
  static const QVector<QRgb> f{0xFF000000, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF800000, 0xFFFF0000,
                               0xFF808000, 0xFFFFFF00, 0xFF008000, 0xFF00FF00, 0xFF008080, 0xFF00FFFF,
                               0xFF000080, 0xFF0000FF, 0xFF800080, 0xFFFF00FF, 0xFF2B579A, 0xFF5B6B7F};
  return f;
}

// Building a page can need the same colour many times, so icons are cached by colour. After 512
// entries new icons are still made but no longer stored, which keeps the cache bounded.
QIcon InspektorFarbIcon(QRgb AFarbe)
{
  static QHash<QRgb, QIcon> cache;
  auto it = cache.constFind(AFarbe);
  if (it != cache.constEnd())
    return *it;
  QPixmap pm(12, 12);
  pm.fill(QColor::fromRgba(AFarbe));
  {
    // The painter lives in its own block, so painting has ended before the pixmap is handed to the
    // icon.
    QPainter p(&pm);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, 11, 11);
  }
  QIcon i(pm);
  if (cache.size() < 512)
    cache.insert(AFarbe, i);
  return i;
}

// The colour box: the chosen colour first; the standard colours join the list when it opens, so
// building a page with many colour rows stays cheap.
class TInspektorFarbBox : public QComboBox {
public:
  using QComboBox::QComboBox;

  void showPopup() override
  {
    // The list is filled once, on the first opening. Colours already present are skipped, so the
    // chosen colour does not appear twice, and new ones go to the end, which leaves the current
    // index valid.
    if (!FVoll) {
      FVoll = true;
      for (QRgb f : InspektorStandardFarben())
        if (findText(InspektorFarbText(f)) < 0)
          addItem(InspektorFarbIcon(f), InspektorFarbText(f), QVariant::fromValue<uint>(f));
    }
    QComboBox::showPopup();
  }

private:
  bool FVoll = false;
};

// Selects the colour's entry of a colour box, adding it when the list lacks it.
void InspektorFarbeWaehlen(QComboBox *ABox, QRgb AFarbe)
{
  // Compared by the normalised text, so "#FF0000" and "#ff0000" lead to the same entry. A missing
  // colour goes to the top, where index 0 then selects it.
  const QString t = InspektorFarbText(AFarbe);
  int i = ABox->findText(t);
  if (i < 0) {
    ABox->insertItem(0, InspektorFarbIcon(AFarbe), t, QVariant::fromValue<uint>(AFarbe));
    i = 0;
  }
  ABox->setCurrentIndex(i);
}

} // namespace

// Accepts only "#" followed by six hex digits in either case and gives an opaque colour. Other
// input, such as an empty text, a colour name or "#fff", gives opaque black and no error.
QRgb InspektorFarbe(const QString &AText)
{
  if (AText.size() != 7 || AText[0] != QLatin1Char('#'))
    return 0xFF000000;
  uint v = 0;
  for (int i = 1; i < 7; ++i) {
    const char16_t c = AText[i].unicode();
    int d = -1;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    if (d < 0)
      return 0xFF000000;
    // Each digit shifts the value by four bits: "2B" gives 2, then 2 * 16 + 11 = 43, which is
    // 0x2B. After six digits "#2B579A" is 0x2B579A, and the return adds the alpha byte.
    v = v * 16 + uint(d);
  }
  return QRgb(0xFF000000u | v);
}

// Writes lower-case digits padded to two places and drops the alpha, so 0xFF00FF00 becomes
// "#00ff00". This is the form in which a picked colour reaches the owner.
QString InspektorFarbText(QRgb AFarbe)
{
  return QStringLiteral("#%1%2%3")
      .arg(qRed(AFarbe), 2, 16, QLatin1Char('0'))
      .arg(qGreen(AFarbe), 2, 16, QLatin1Char('0'))
      .arg(qBlue(AFarbe), 2, 16, QLatin1Char('0'));
}

// Cuts what the group header already says. "Font.Size" in the group "Aussehen.Font" loses "Font."
// and shows as "Size". A dotted name without a matching group shows its last part. Names starting
// with "@" are exempt from that rule, so "@ev:A.B" shows as "A.B".
QString InspektorAnzeigeName(const QString &AName, const QString &AKategorie)
{
  if (!AKategorie.isEmpty()) {
    const QString praefix = AKategorie.section(QLatin1Char('.'), -1) + QLatin1Char('.');
    if (AName.startsWith(praefix) && AName.size() > praefix.size())
      return AName.mid(praefix.size());
  }
  if (AName.contains(QLatin1Char('.')) && !AName.startsWith(QLatin1Char('@')))
    return AName.section(QLatin1Char('.'), -1);
  return AName.startsWith(QLatin1String("@ev:")) ? AName.mid(4) : AName;
}

// Builds the fixed frame: object box, two tab pages and status line. Page 0 holds the properties
// and page 1 the events; this index is the ASeite of the other methods. The rows are not made here
// but in SeiteAufbauen, which replaces each page's content widget.
TfrmObjektInspektor::TfrmObjektInspektor(QWidget *AOwner) : QWidget(AOwner)
{
  setWindowTitle(QStringLiteral("Object Inspector"));
  const TKivERPThemePalette pal = ERPThemePalette();
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, InspektorQColor(pal.Sekundaer));
  setPalette(p);

  auto *haupt = new QVBoxLayout(this);
  haupt->setContentsMargins(0, 0, 0, 0);
  haupt->setSpacing(0);

  auto *kopf = new QFrame(this);
  kopf->setObjectName(QStringLiteral("inspektorKopf"));
  kopf->setFixedHeight(25);
  kopf->setStyleSheet(QStringLiteral("#inspektorKopf{background:%1;border:1px solid %2;}")
                          .arg(InspektorCss(pal.Sekundaer), InspektorCss(pal.Linie)));
  auto *kopfLayout = new QHBoxLayout(kopf);
  kopfLayout->setContentsMargins(1, 1, 1, 1);
  kopfLayout->setSpacing(0);
  FObjektBox = new QComboBox(kopf);
  FObjektBox->setObjectName(QStringLiteral("objektwahl"));
  FObjektBox->setStyleSheet(QStringLiteral("QComboBox{background:transparent;border:0;}"
                                           "QComboBox::drop-down{border:0;width:0px;}"
                                           "QComboBox QAbstractItemView::item{min-height:24px;}"));
  FObjektBox->setFont(InspektorSchrift(12));
  // The list holds every object of the mask; a long title must not widen the inspector's panel.
  FObjektBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FObjektBox->setMinimumContentsLength(8);
  // Entries in size 12 and the accent colour.
  FObjektBox->view()->setFont(InspektorSchrift(12));
  {
    QPalette lp = FObjektBox->view()->palette();
    lp.setColor(QPalette::Text, InspektorQColor(pal.Akzent));
    FObjektBox->view()->setPalette(lp);
  }
  kopfLayout->addWidget(FObjektBox, 1);
  auto *pfeil = new QLabel(QStringLiteral("\u25BE"), kopf);
  pfeil->setFixedWidth(14);
  pfeil->setAlignment(Qt::AlignCenter);
  pfeil->setFont(InspektorSchrift(9));
  pfeil->setStyleSheet(QStringLiteral("color:%1;").arg(InspektorCss(pal.TextGedaempft)));
  pfeil->setAttribute(Qt::WA_TransparentForMouseEvents);
  kopfLayout->addWidget(pfeil);
  haupt->addWidget(kopf);
  // Qt emits activated for a user's choice and not for setCurrentIndex, so selecting an object
  // from code does not come back through this connection.
  QObject::connect(FObjektBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { ObjektBoxGeaendert(i); });

  FTabs = new QTabWidget(this);
  FTabs->setTabPosition(QTabWidget::North);
  for (int s = 0; s < 2; ++s) {
    auto *seite = new QWidget(FTabs);
    seite->setAutoFillBackground(true);
    QPalette sp = seite->palette();
    sp.setColor(QPalette::Window, InspektorQColor(pal.Inhalt));
    seite->setPalette(sp);
    auto *l = new QVBoxLayout(seite);
    l->setContentsMargins(3, 3, 3, 3);
    FScroll[s] = new QScrollArea(seite);
    FScroll[s]->setObjectName(s == 0 ? QStringLiteral("eigenschaften") : QStringLiteral("ereignisse"));
    FScroll[s]->setFrameShape(QFrame::Box);
    // One sheet for the whole page: its rows' editors take their look from it by name, so a
    // rebuild parses no style of its own and matches no properties. "transparentedit" is an
    // edit without frame or fill.
    FScroll[s]->setStyleSheet(
        QStringLiteral("QScrollArea#%1{border:1px solid %2;background:%3;}"
                       "QLineEdit#transparentedit{border:0;background:transparent;color:%4;}"
                       "QComboBox#inspektorListe,QComboBox#inspektorFarbe{border:0;background:transparent;color:%4;}"
                       "QComboBox#inspektorListe::drop-down{border:0;width:0px;}"
                       "QLabel#inspektorPfeil{color:%4;}")
            .arg(FScroll[s]->objectName(), InspektorCss(pal.Rahmen), InspektorCss(pal.Sekundaer), InspektorCss(pal.Akzent)));
    // The content keeps the size SeiteAufbauen gives it, as its rows are placed by hand and not by
    // a layout.
    FScroll[s]->setWidgetResizable(false);
    FScroll[s]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll[s]->viewport()->setAutoFillBackground(true);
    QPalette vp = FScroll[s]->viewport()->palette();
    vp.setColor(QPalette::Window, InspektorQColor(pal.Sekundaer));
    FScroll[s]->viewport()->setPalette(vp);
    FInhalt[s] = new QWidget;
    FScroll[s]->setWidget(FInhalt[s]);
    l->addWidget(FScroll[s]);
    FTabs->addTab(seite, s == 0 ? QStringLiteral("Properties") : QStringLiteral("Events"));
  }
  FTabs->setCurrentIndex(0);
  haupt->addWidget(FTabs, 1);

  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("inspektorStatus"));
  FStatus->setFixedHeight(16);
  FStatus->setContentsMargins(6, 0, 6, 0);
  FStatus->setFont(InspektorSchrift(12));
  FStatus->setTextFormat(Qt::PlainText);
  FStatus->setStyleSheet(QStringLiteral("color:%1;").arg(InspektorCss(pal.TextGedaempft)));
  haupt->addWidget(FStatus);

  FRenderTimer = KivClock()->CreateTimer(this, 20, [this] { RenderTimerTick(); });
}

TfrmObjektInspektor::~TfrmObjektInspektor()
{
  // Set before anything is torn down: Melden, the timer tick and a queued object choice test this
  // flag and then leave the owner alone.
  FZerstoert = true;
  if (FRenderTimer)
    FRenderTimer->Stop();
  FRenderTimer.reset();
}

// --- the owner's calls ----------------------------------------------------------------------------

void TfrmObjektInspektor::ZeigeObjekt(const QString &AObjektName, const QStringList &ANamen, const QStringList &AWerte,
                                      const QStringList &AOptionen, const QStringList &AKategorien)
{
  // These groups start collapsed. StandardZu writes only missing entries, so a group the user has
  // opened stays open when the next object is shown.
  for (const char *k : {"Padding", "Margins", "Aussehen", "Verhalten", "Aussehen.Border", "Aussehen.Font",
                        "Aussehen.Font.Style"})
    StandardZu(QString::fromLatin1(k));
  // Stays set until the next rendering. It allows WerteAktualisieren to overwrite even the editor
  // with the focus, whose text would otherwise belong to the previous object.
  if (AObjektName != FObjektName)
    FObjektGewechselt = true;
  FObjektName = AObjektName;
  FNamen = ANamen;
  // Missing trailing entries count as empty.
  const auto auffuellen = [&](const QStringList &A) {
    // Surplus entries are cut off too. Afterwards all four lists have the same length, on which
    // the other methods rely when they use one index for all of them.
    QStringList r = A.mid(0, int(ANamen.size()));
    while (r.size() < ANamen.size())
      r << QString();
    return r;
  };
  FWerte = auffuellen(AWerte);
  FOptionen = auffuellen(AOptionen);
  FKategorien = auffuellen(AKategorien);
  SeiteMarkieren(true, false);
}

// The "@ev:" prefix keeps events apart from properties of the same name, since both pages share
// the row map and the report method. It is removed again before the owner is called. Values and
// options are cut or padded to the number of names.
void TfrmObjektInspektor::ZeigeEreignisse(const QStringList &ANamen, const QStringList &AWerte, const QStringList &AOptionen)
{
  FENamen.clear();
  for (const QString &n : ANamen)
    FENamen << QStringLiteral("@ev:") + n;
  FEWerte = AWerte.mid(0, int(ANamen.size()));
  while (FEWerte.size() < ANamen.size())
    FEWerte << QString();
  FEOptionen = AOptionen.mid(0, int(ANamen.size()));
  while (FEOptionen.size() < ANamen.size())
    FEOptionen << QString();
  SeiteMarkieren(false, true);
}

void TfrmObjektInspektor::AktiviereEreignisse() { FTabs->setCurrentIndex(1); }

void TfrmObjektInspektor::SetzeObjekte(const QStringList &ACaptions, const QStringList &AObjektIds)
{
  TInspektorWertSchutz<bool> s(FSuppressObj, true);
  // The tree refills the list after a change without choosing anew: the chosen entry stays
  // chosen while its id is still listed.
  const int alt = FObjektBox->currentIndex();
  const QString altId = alt >= 0 && alt < FObjIds.size() ? FObjIds[alt] : QString();
  // All entries share the font and colour of the list (set once with the box), so a mask of
  // many objects fills the box in one insertion.
  FObjektBox->clear();
  FObjektBox->addItems(ACaptions);
  FObjIds = AObjektIds;
  const int neu = altId.isEmpty() ? -1 : int(FObjIds.indexOf(altId));
  // With fewer captions than ids the found index could lie outside the box; nothing is selected
  // then.
  FObjektBox->setCurrentIndex(neu < FObjektBox->count() ? neu : -1);
}

// Only a default: an entry already in the map, whether open or collapsed, is left as it is.
void TfrmObjektInspektor::StandardZu(const QString &AKat)
{
  if (!FCollapsed.contains(AKat))
    FCollapsed.insert(AKat, true);
}

// An id that is not listed gives index -1, which clears the selection. The guard keeps the change
// from being reported as a choice of the user.
void TfrmObjektInspektor::WaehleObjekt(const QString &AObjektId)
{
  TInspektorWertSchutz<bool> s(FSuppressObj, true);
  const int i = int(FObjIds.indexOf(AObjektId));
  FObjektBox->setCurrentIndex(i < FObjektBox->count() ? i : -1);
}

// Shows a title that belongs to no listed object, as an extra last entry with the id "|mehrfach".
// A second call renames that entry and does not append another, provided that captions and ids
// still have equal length. SetzeObjekte refills both lists and so replaces the entry.
void TfrmObjektInspektor::ZeigeTitelFrei(const QString &ATitel)
{
  TInspektorWertSchutz<bool> s(FSuppressObj, true);
  if (!FObjIds.isEmpty() && FObjIds.last() == QLatin1String("|mehrfach") && FObjektBox->count() == FObjIds.size()) {
    FObjektBox->setItemText(FObjektBox->count() - 1, ATitel);
  } else {
    FObjektBox->addItem(ATitel);
    FObjIds << QStringLiteral("|mehrfach");
  }
  FObjektBox->setCurrentIndex(FObjektBox->count() - 1);
}

void TfrmObjektInspektor::Leeren()
{
  FObjektName.clear();
  FNamen.clear();
  FWerte.clear();
  FOptionen.clear();
  FKategorien.clear();
  FENamen.clear();
  FEWerte.clear();
  FEOptionen.clear();
  // Empty signatures never match a computed one, which contains at least the width and "|". The
  // next tick therefore rebuilds both pages without rows and does not just refresh values.
  FEigSig.clear();
  FEreSig.clear();
  {
    TInspektorWertSchutz<bool> s(FSuppressObj, true);
    FObjektBox->setCurrentIndex(-1);
  }
  FStatus->clear();
  SeiteMarkieren(true, true);
}

void TfrmObjektInspektor::NeuAufbauen()
{
  const int b = ZeilenBreite(0);
  // Small changes are ignored, but FLetzteBreite keeps the last accepted width, so slow dragging
  // adds up: from 300, a step to 315 does nothing, while 321 marks the pages.
  if (std::abs(b - FLetzteBreite) < 20)
    return;
  FLetzteBreite = b;
  if ((!FNamen.isEmpty() || !FENamen.isEmpty()) && !FLaden)
    SeiteMarkieren(true, true);
}

void TfrmObjektInspektor::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // Every resize marks both pages, but the signature holds only the width. A change of height
  // alone therefore ends in a refresh of the values and no rebuild.
  if ((!FNamen.isEmpty() || !FENamen.isEmpty()) && !FLaden)
    SeiteMarkieren(true, true);
}

// --- deferred rendering -----------------------------------------------------------------------------

void TfrmObjektInspektor::SeiteMarkieren(bool AEigenschaften, bool AEreignisse)
{
  // The flags add up until the next rendering, and a running timer is not started again. A burst
  // of calls thus ends in one rendering and cannot push it further back.
  FEigDirty = FEigDirty || AEigenschaften;
  FEreDirty = FEreDirty || AEreignisse;
  if (FRenderTimer && !FRenderTimer->IsActive())
    FRenderTimer->Start();
}

bool TfrmObjektInspektor::RenderGeplant() const { return FRenderTimer && FRenderTimer->IsActive(); }

void TfrmObjektInspektor::RenderTimerTick()
{
  if (FZerstoert) {
    if (FRenderTimer)
      FRenderTimer->Stop();
    return;
  }
  // Returns without stopping the timer or clearing the flags, so the pages remain due while the
  // owner is being called or rows are being built.
  if (FEreignisTiefe > 0 || FLaden)
    return;
  // The timer is stopped and each flag cleared before its page is rendered. A mark set during the
  // rendering then starts the timer anew and is not lost.
  if (FRenderTimer)
    FRenderTimer->Stop();
  if (FEigDirty) {
    FEigDirty = false;
    SeiteRendern(0);
  }
  if (FEreDirty) {
    FEreDirty = false;
    SeiteRendern(1);
  }
  FObjektGewechselt = false;
}

int TfrmObjektInspektor::ZeilenBreite(int ASeite) const
{
  // The width beside a vertical scroll bar, whether it shows or not: a page that grows a scroll
  // bar through its own rows is not built a second time.
  const QScrollArea *s = FScroll[ASeite];
  // With a width of 300, a frame of 1 and a scroll bar of 17 the rows get 300 - 2 - 17 = 281
  // pixels.
  return s->width() - 2 * s->frameWidth() - s->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, s);
}

QString TfrmObjektInspektor::Signatur(int ASeite) const
{
  // Joins all that decides the structure of a page: the width, then name, option, category and
  // collapse state of each row. The control characters 1 and 2 separate the parts, so neighbouring
  // texts cannot run together unnoticed. The values are left out on purpose, because a changed
  // value needs no new rows.
  const QStringList &n = ASeite == 0 ? FNamen : FENamen;
  const QStringList &o = ASeite == 0 ? FOptionen : FEOptionen;
  QString sig = QString::number(ZeilenBreite(ASeite)) + QLatin1Char('|');
  for (int i = 0; i < n.size(); ++i) {
    const QString kat = ASeite == 0 ? FKategorien[i] : QString();
    sig += n[i] + QChar(1) + o[i] + QChar(1) + (kat.isEmpty() ? QStringLiteral("Allgemein") : kat) + QChar(1) +
           (KategorieEingeklappt(kat) ? QLatin1Char('1') : QLatin1Char('0')) + QChar(2);
  }
  return sig;
}

// A group counts as collapsed when it or one of its ancestors is. For "Aussehen.Font.Style" it
// looks up that path, then "Aussehen.Font", then "Aussehen". Rows without a category are never
// collapsed.
bool TfrmObjektInspektor::KategorieEingeklappt(const QString &AKat) const
{
  if (AKat.isEmpty())
    return false;
  QString k = AKat;
  for (;;) {
    if (FCollapsed.value(k, false))
      return true;
    const int p = int(k.lastIndexOf(QLatin1Char('.')));
    if (p < 0)
      return false;
    k.truncate(p);
  }
}

// Looks at the group's own state only, without its ancestors.
bool TfrmObjektInspektor::Eingeklappt(const QString &AKat) const { return FCollapsed.value(AKat, false); }

void TfrmObjektInspektor::SeiteRendern(int ASeite)
{
  const QString sig = Signatur(ASeite);
  QString &gespeichert = ASeite == 0 ? FEigSig : FEreSig;
  if (sig == gespeichert && !sig.isEmpty())
    WerteAktualisieren(ASeite);
  else {
    // The signature is stored before the build; both use the same lists, as ticks during the build
    // are turned away by FLaden.
    gespeichert = sig;
    SeiteAufbauen(ASeite);
  }
}

void TfrmObjektInspektor::EditorSetzen(QWidget *AEditor, const QString &AWert)
{
  const QString art = AEditor->property(kInspektorArt).toString();
  if (art == QLatin1String("farbe")) {
    InspektorFarbeWaehlen(static_cast<QComboBox *>(AEditor), InspektorFarbe(AWert));
  } else if (art == QLatin1String("list")) {
    auto *b = static_cast<QComboBox *>(AEditor);
    // A value that is not among the options gives -1, so the box shows nothing rather than a wrong
    // option.
    const int i = b->findText(AWert, Qt::MatchExactly | Qt::MatchCaseSensitive);
    b->setCurrentIndex(i);
  } else if (auto *e = qobject_cast<QLineEdit *>(AEditor)) {
    // An equal text is left alone, which keeps cursor and selection. After a change the cursor
    // goes to the front, so that a long text shows its beginning.
    if (e->text() != AWert) {
      e->setText(AWert);
      e->setCursorPosition(0);
    }
  }
}

void TfrmObjektInspektor::WerteAktualisieren(int ASeite)
{
  TInspektorWertSchutz<bool> laden(FLaden, true);
  const QStringList &n = ASeite == 0 ? FNamen : FENamen;
  const QStringList &w = ASeite == 0 ? FWerte : FEWerte;
  const QHash<QString, QPointer<QWidget>> &ed = ASeite == 0 ? FEditoren : FEEditoren;
  for (int i = 0; i < n.size(); ++i) {
    QWidget *e = ed.value(n[i]);
    // Rows in collapsed groups have no editor. An editor with the focus is spared, so that a
    // refresh does not overwrite what the user is typing, unless another object is shown now.
    if (!e || (e->hasFocus() && !FObjektGewechselt))
      continue;
    EditorSetzen(e, w[i]);
  }
  if (ASeite != 0)
    return;
  // The edits in collapsed headers are not in the name list and need this second pass. Their text
  // is worked out anew from the member values; when no common form exists, the old text stays.
  for (auto it = ed.cbegin(); it != ed.cend(); ++it) {
    if (!it.key().startsWith(QLatin1String("@grp:")) || !it.value() || it.value()->hasFocus())
      continue;
    QString gw;
    if (GruppenWert(it.key().mid(5), gw))
      EditorSetzen(it.value(), gw);
  }
}

// Sums up the direct members of a group for its collapsed header. Four padding values 4, 4, 4, 4
// give "4", while 4, 8, 4, 8 give "4;8;4;8". It fails when a member's name lacks the group's last
// part as prefix, or when the first member is neither free text nor "True|False". Members with
// another option than the first are passed over. AWert is set only on success.
bool TfrmObjektInspektor::GruppenWert(const QString &AGruppe, QString &AWert) const
{
  const QString praefix = AGruppe.section(QLatin1Char('.'), -1) + QLatin1Char('.');
  QString referenz;
  bool ersteGefunden = false;
  QStringList werte;
  for (int i = 0; i < FNamen.size(); ++i) {
    if (FKategorien[i] != AGruppe)
      continue;
    if (!FNamen[i].startsWith(praefix))
      return false;
    if (!ersteGefunden) {
      ersteGefunden = true;
      referenz = FOptionen[i];
      if (!referenz.isEmpty() && referenz != QLatin1String("True|False"))
        return false;
    }
    if (FOptionen[i] != referenz)
      continue;
    werte << FWerte[i];
  }
  if (werte.isEmpty())
    return false;
  bool gleich = true;
  for (const QString &v : werte)
    gleich = gleich && v == werte.first();
  AWert = gleich ? werte.first() : werte.join(QLatin1Char(';'));
  return true;
}

void TfrmObjektInspektor::GruppenWertGeaendert(const QString &AGruppe, const QString &AText)
{
  const QString t = AText.trimmed();
  // A semicolon marks the joined display of differing values, so such a text is not written to the
  // members; neither is an empty one.
  if (t.isEmpty() || t.contains(QLatin1Char(';')))
    return;
  QString alt;
  if (!GruppenWert(AGruppe, alt))
    return;
  if (alt == t)
    return;
  QString referenz;
  bool erste = true;
  QStringList ziele;
  for (int i = 0; i < FNamen.size(); ++i) {
    if (FKategorien[i] != AGruppe)
      continue;
    // The same choice as in GruppenWert: the first member's option decides which members take
    // part.
    if (erste) {
      referenz = FOptionen[i];
      erste = false;
    }
    if (FOptionen[i] == referenz)
      ziele << FNamen[i];
  }
  // The targets were collected beforehand, because each report calls the owner, who may hand over
  // new lists during the loop.
  for (const QString &n : ziele)
    Melden(n, t);
}

// Resolves the three kinds of names: "@grp:" is worked out from the members, "@ev:" is looked up
// among the events and the rest among the properties. An unknown name gives an empty text.
QString TfrmObjektInspektor::GespeicherterWert(const QString &AName) const
{
  if (AName.startsWith(QLatin1String("@grp:"))) {
    QString gw;
    return GruppenWert(AName.mid(5), gw) ? gw : QString();
  }
  if (AName.startsWith(QLatin1String("@ev:"))) {
    const int i = int(FENamen.indexOf(AName));
    return i >= 0 ? FEWerte[i] : QString();
  }
  const int i = int(FNamen.indexOf(AName));
  return i >= 0 ? FWerte[i] : QString();
}

void TfrmObjektInspektor::Melden(const QString &AName, const QString &AText)
{
  // While editors are being filled or rebuilt, their signals are not input of the user and must
  // not reach the owner.
  if (FLaden || FZerstoert)
    return;
  if (AName.startsWith(QLatin1String("@ev:"))) {
    const int i = int(FENamen.indexOf(AName));
    if (i >= 0)
      FEWerte[i] = AText;
    if (FOnEreignisGeaendert) {
      TInspektorTiefe t(FEreignisTiefe);
      FOnEreignisGeaendert(AName.mid(4), AText);
    }
    return;
  }
  if (!FOnWertGeaendert)
    return;
  const int i = int(FNamen.indexOf(AName));
  // Stored before the owner is called. When editingFinished comes once for Enter and again for the
  // loss of focus, the second one finds the same text and is not reported. Without a handler a
  // property value is not stored.
  if (i >= 0)
    FWerte[i] = AText;
  TInspektorTiefe t(FEreignisTiefe);
  FOnWertGeaendert(AName, AText);
}

void TfrmObjektInspektor::KnopfGeklickt(const QString &AName, int ASeite)
{
  const int i = int((ASeite == 0 ? FNamen : FENamen).indexOf(AName));
  if (i < 0)
    return;
  const QString option = (ASeite == 0 ? FOptionen : FEOptionen)[i];
  QWidget *e = (ASeite == 0 ? FEditoren : FEEditoren).value(AName);
  const QString text = e ? EditorText(e) : QString();
  // "@gridcols" goes to the grid column handler, the other button options to the glyph handler.
  TWertGeaendertEvent &ereignis = option == QLatin1String("@gridcols") ? FOnGridSpaltenBearbeiten : FOnGlyphBearbeiten;
  if (!ereignis)
    return;
  // Holds back rendering for the whole call, also while the handler keeps a modal dialog open, so
  // that the row with the clicked button is not replaced meanwhile. The handler gets the text now
  // in the editor; nothing is written back here.
  TInspektorTiefe t(FEreignisTiefe);
  ereignis(AName, text);
}

// --- building a page --------------------------------------------------------------------------------

QWidget *TfrmObjektInspektor::EditorBauen(QWidget *AZeile, const QString &AName, const QString &AOption,
                                          const QString &AWert, int X, int W, int ASeite)
{
  const int h = kInspektorZeilenHoehe - 1;
  const bool knopf = AOption == QLatin1String("@gridcols") || AOption == QLatin1String("@glyph") ||
                     AOption == QLatin1String("@glyphmap");
  QWidget *editor = nullptr;
  // The option text selects the editor: empty means free text, "@ro" read-only text, the three
  // button options text with a "..." button and "@color" a colour box. Other texts are a list of
  // choices separated by "|".
  if (AOption.isEmpty() || AOption == QLatin1String("@ro") || knopf) {
    auto *e = new TInspektorEdit(AZeile);
    e->setProperty(kInspektorArt, QStringLiteral("edit"));
    e->setObjectName(QStringLiteral("transparentedit"));
    e->setFrame(false);
    // Of the button options only "@glyph" can also be typed; the values of the other two change
    // through their handler alone.
    e->setReadOnly(AOption == QLatin1String("@ro") || AOption == QLatin1String("@gridcols") ||
                   AOption == QLatin1String("@glyphmap"));
    e->setText(AWert);
    e->setCursorPosition(0);
    e->Gespeichert = [this, AName] { return GespeicherterWert(AName); };
    // The button takes its 18 pixels from the edit: with W 150 the edit gets 132 and the button
    // starts at X + 132.
    const int ew = knopf ? W - kInspektorKnopfBreite : W;
    e->setGeometry(X, 0, std::max(0, ew), h);
    if (!e->isReadOnly())
      QObject::connect(e, &QLineEdit::editingFinished, this, [this, e, AName] {
        // Qt emits editingFinished also when nothing was changed, for instance on leaving the
        // field. Only a text that differs from the stored one is reported.
        if (FLaden || e->text() == GespeicherterWert(AName))
          return;
        Melden(AName, e->text());
      });
    editor = e;
    if (knopf) {
      auto *b = new QPushButton(QStringLiteral("..."), AZeile);
      // KnopfKlicken finds the button by this name.
      b->setObjectName(QStringLiteral("knopf:") + AName);
      b->setFixedWidth(kInspektorKnopfBreite);
      b->setGeometry(X + std::max(0, ew), 0, kInspektorKnopfBreite, h);
      // The click leaves the focus in the edit, so it does not end the editing first;
      // KnopfGeklickt reads the typed text from the edit itself.
      b->setFocusPolicy(Qt::NoFocus);
      QObject::connect(b, &QPushButton::clicked, this, [this, AName, ASeite] { KnopfGeklickt(AName, ASeite); });
    }
  } else if (AOption == QLatin1String("@color")) {
    auto *b = new TInspektorFarbBox(AZeile);
    b->setObjectName(QStringLiteral("inspektorFarbe"));
    b->setProperty(kInspektorArt, QStringLiteral("farbe"));
    InspektorFarbeWaehlen(b, InspektorFarbe(AWert));
    b->setGeometry(X, 0, std::max(0, W), h);
    QObject::connect(b, qOverload<int>(&QComboBox::activated), this, [this, b, AName](int i) {
      if (FLaden || i < 0)
        return;
      // The colour is taken from the item data and turned into the normal text form.
      Melden(AName, InspektorFarbText(QRgb(b->itemData(i).toUInt())));
    });
    editor = b;
  } else {
    auto *b = new QComboBox(AZeile);
    b->setObjectName(QStringLiteral("inspektorListe"));
    b->setProperty(kInspektorArt, QStringLiteral("list"));
    b->addItems(AOption.split(QLatin1Char('|')));
    b->setCurrentIndex(b->findText(AWert, Qt::MatchExactly | Qt::MatchCaseSensitive));
    b->setGeometry(X, 0, std::max(0, W - 14), h);
    auto *pfeil = new QLabel(QStringLiteral("\u25BE"), AZeile);
    pfeil->setFont(InspektorSchrift(9));
    pfeil->setObjectName(QStringLiteral("inspektorPfeil"));
    pfeil->setAlignment(Qt::AlignCenter);
    pfeil->setGeometry(X + std::max(0, W - 14), 0, 14, h);
    pfeil->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(b, qOverload<int>(&QComboBox::activated), this, [this, b, AName](int i) {
      if (FLaden || i < 0)
        return;
      Melden(AName, b->itemText(i));
    });
    editor = b;
  }
  editor->setProperty(kInspektorName, AName);
  // Needed for the highlight of the active row; SeiteAufbauen takes the filter off again before
  // old rows go.
  editor->installEventFilter(this);
  return editor;
}

// Replaces the whole content of a page: remember the scroll position, detach the old rows, collect
// the groups, place headers and rows from top to bottom and hand the finished widget to the scroll
// area. FLaden is set throughout, so that signals of old and new editors are not reported.
void TfrmObjektInspektor::SeiteAufbauen(int ASeite)
{
  TInspektorWertSchutz<bool> laden(FLaden, true);
  ++FAufbauten[ASeite];
  QHash<QString, QPointer<QWidget>> &ed = ASeite == 0 ? FEditoren : FEEditoren;
  ed.clear();
  QScrollArea *scroll = FScroll[ASeite];
  const int scrollPos = scroll->verticalScrollBar()->value();
  // Rows go later: a rebuild may be reached from inside an editor's own event.
  QWidget *altInhalt = scroll->takeWidget();
  if (altInhalt) {
    for (QComboBox *b : altInhalt->findChildren<QComboBox *>())
      b->hidePopup();
    altInhalt->hide();
    // Old editors can still get focus events until they are deleted; without the filter these no
    // longer change the highlighted row.
    for (QWidget *w : altInhalt->findChildren<QWidget *>())
      w->removeEventFilter(this);
    // Taken out of the inspector's object tree at once, so a search by object name cannot find an
    // old button before deleteLater has run.
    altInhalt->setParent(nullptr);
    altInhalt->deleteLater();
  }
  FKoepfe[ASeite].clear();
  if (ASeite == 0) {
    FZeilenEinzug.clear();
    FKopfEinzug.clear();
  }
  // Both pages share the row map. Page 1 removes the names with "@ev:" and page 0 all others, so
  // the rows of the other page stay known.
  for (auto it = FZeilen.begin(); it != FZeilen.end();)
    it = (it.key().startsWith(QLatin1String("@ev:")) == (ASeite == 1)) ? FZeilen.erase(it) : std::next(it);

  auto *inhalt = new QWidget;
  inhalt->setFont(InspektorSchrift(12));
  inhalt->setAutoFillBackground(true);
  QPalette p = inhalt->palette();
  p.setColor(QPalette::Window, InspektorQColor(ERPThemePalette().Sekundaer));
  inhalt->setPalette(p);
  FInhalt[ASeite] = inhalt;

  const int breite = std::max(60, ZeilenBreite(ASeite));
  const int namenBreite = int(std::lround(breite * FTeilerAnteil));

  const QStringList &namen = ASeite == 0 ? FNamen : FENamen;
  const QStringList &werte = ASeite == 0 ? FWerte : FEWerte;
  const QStringList &optionen = ASeite == 0 ? FOptionen : FEOptionen;
  const auto kategorie = [&](int i) { return ASeite == 0 ? FKategorien[i] : QString(); };

  // Groups in the order they are first met, ancestors before their descendants.
  QStringList gruppen;
  QHash<QString, QVector<int>> zeilenJeGruppe;
  QSet<QString> bekannt;
  for (int i = 0; i < namen.size(); ++i) {
    const QString kat = kategorie(i);
    // The enclosing groups from the nearest outwards, then the row's own group: a first row in
    // "Aussehen.Font.Style" puts "Font" before "Aussehen".
    QStringList pfade;
    // For "Aussehen.Font.Style" the dots at 13 and 8 give "Aussehen.Font" and then "Aussehen". The
    // loop must end at position 0, because a start of -1 would make lastIndexOf search from the
    // end again.
    for (int pnt = int(kat.lastIndexOf(QLatin1Char('.'))); pnt > 0; pnt = int(kat.lastIndexOf(QLatin1Char('.'), pnt - 1)))
      pfade << kat.left(pnt);
    pfade << kat;
    for (const QString &v : pfade)
      if (!bekannt.contains(v)) {
        bekannt.insert(v);
        gruppen << v;
      }
    zeilenJeGruppe[kat] << i;
  }

  int y = 0;
  int gebaut = 0;
  const auto kopfMaus = [this](const QString &AGruppe) {
    // A click only flips the state and marks the pages. The header is thus not destroyed inside
    // its own mouse event.
    return [this, AGruppe](QMouseEvent *) { GruppeUmschalten(AGruppe); };
  };
  for (const QString &g : gruppen) {
    const int pnt = int(g.lastIndexOf(QLatin1Char('.')));
    // Below a collapsed ancestor the header is dropped as well; a group that is collapsed itself
    // keeps its header and loses only its rows.
    if (pnt > 0 && KategorieEingeklappt(g.left(pnt)))
      continue;
    // Each dot indents by 14 pixels, so "Aussehen.Font.Style" starts at 28.
    const int einzug = int(g.count(QLatin1Char('.'))) * kInspektorEinzug;
    const bool zu = !g.isEmpty() && FCollapsed.value(g, false);
    // An enclosing group without rows of its own has no entry here; it gets an empty list and
    // shows just its header.
    const QVector<int> &zeilen = zeilenJeGruppe.value(g);
    if (!g.isEmpty()) {
      auto *kopf = new TInspektorZeilenFlaeche(inhalt, QString(), g.section(QLatin1Char('.'), -1), einzug, namenBreite,
                                               true, zu);
      kopf->setGeometry(0, y, breite, kInspektorZeilenHoehe);
      kopf->setCursor(Qt::PointingHandCursor);
      kopf->OnMaus = kopfMaus(g);
      FKoepfe[ASeite] << kopf->Text;
      if (ASeite == 0)
        FKopfEinzug.insert(g, einzug);
      QString gw;
      // Only a collapsed property group with at least two direct rows gets a common edit, and only
      // if its values can be summed up.
      if (zu && zeilen.size() >= 2 && ASeite == 0 && GruppenWert(g, gw)) {
        kopf->TextBreite = namenBreite - 17;
        const QString name = QStringLiteral("@grp:") + g;
        auto *e = new TInspektorEdit(kopf);
        e->setProperty(kInspektorArt, QStringLiteral("edit"));
        e->setProperty(kInspektorName, name);
        e->setObjectName(QStringLiteral("transparentedit"));
        e->setFrame(false);
        e->setText(gw);
        e->setCursorPosition(0);
        e->setGeometry(namenBreite + 1, 0, std::max(0, breite - namenBreite - 1), kInspektorZeilenHoehe - 1);
        e->Gespeichert = [this, name] { return GespeicherterWert(name); };
        e->installEventFilter(this);
        QObject::connect(e, &QLineEdit::editingFinished, this, [this, e, g] {
          if (!FLaden)
            GruppenWertGeaendert(g, e->text());
        });
        // Kept with the row editors under its "@grp:" name, so the refresh, Editor and
        // EditorEingeben reach it the same way.
        ed.insert(name, e);
      }
      y += kInspektorZeilenHoehe;
      if (zu)
        continue;
    }
    for (int i : zeilen) {
      const QString &name = namen[i];
      auto *zeile = new TInspektorZeilenFlaeche(inhalt, name, InspektorAnzeigeName(name, g), einzug, namenBreite, false,
                                                false);
      zeile->setGeometry(0, y, breite, kInspektorZeilenHoehe);
      zeile->OnMaus = [this, name](QMouseEvent *AEvent) {
        if (AEvent->button() == Qt::RightButton) {
          ZeileRechtsklick(name, AEvent->globalPosition().toPoint());
          return;
        }
        // Looked up at the time of the click and not captured, so a row never holds on to an
        // editor that is gone.
        if (QWidget *e = Editor(name))
          e->setFocus(Qt::MouseFocusReason);
      };
      // The active row is remembered by name, which lets the highlight survive a rebuild.
      zeile->Hervorgehoben = name == FAktiveZeile;
      QWidget *e = EditorBauen(zeile, name, optionen[i], werte[i], namenBreite + 1, breite - namenBreite - 1, ASeite);
      ed.insert(name, e);
      FZeilen.insert(name, zeile);
      if (ASeite == 0)
        FZeilenEinzug.insert(name, einzug);
      y += kInspektorZeilenHoehe;
      ++gebaut;
    }
  }
  inhalt->resize(breite, std::max(y, 1));
  scroll->setWidget(inhalt);
  // Restored only after the new content is set, because the range of the scroll bar depends on its
  // height.
  if (scrollPos > 0)
    scroll->verticalScrollBar()->setValue(scrollPos);
  // Counts the rows built, so the properties of collapsed groups are not included.
  if (ASeite == 0)
    FStatus->setText(gebaut == 1 ? QStringLiteral("1 property") : QStringLiteral("%1 properties").arg(gebaut));
}

// --- rows, groups and the context menu --------------------------------------------------------------

void TfrmObjektInspektor::GruppeUmschalten(const QString &AKat)
{
  // A group without an entry counts as open, so its first click collapses it.
  FCollapsed.insert(AKat, !FCollapsed.value(AKat, false));
  SeiteMarkieren(true, true);
}

void TfrmObjektInspektor::AlleAufklappen(bool AAuf)
{
  for (const QString &k : FKategorien)
    if (!k.isEmpty())
      FCollapsed.insert(k, !AAuf);
  SeiteMarkieren(true, true);
}

void TfrmObjektInspektor::ZeileRechtsklick(const QString &AName, const QPoint &AGlobal)
{
  // The menu is created on the first right click and used again later, so the row is remembered
  // outside of it. popup returns at once and does not wait for a choice.
  FMenuZeile = AName;
  if (!FMenu) {
    FMenu = new QMenu(this);
    FMenu->addAction(QStringLiteral("Expand all"), this, [this] { AlleAufklappen(true); });
    FMenu->addAction(QStringLiteral("Collapse all"), this, [this] { AlleAufklappen(false); });
    FMenu->addSeparator();
    FMenu->addAction(QStringLiteral("Reset to defaults"), this, [this] {
      if (FOnZuruecksetzen)
        FOnZuruecksetzen(this);
    });
  }
  FMenu->popup(AGlobal);
}

void TfrmObjektInspektor::ZeileHervorheben(const QString &AName)
{
  if (AName == FAktiveZeile)
    return;
  // After a rebuild or a collapse the old row may be gone; the guarded pointer is null then and
  // only the name changes. The cast holds because the map takes in nothing but these row widgets.
  if (auto *alt = static_cast<TInspektorZeilenFlaeche *>(FZeilen.value(FAktiveZeile).data())) {
    alt->Hervorgehoben = false;
    alt->update();
  }
  FAktiveZeile = AName;
  if (auto *neu = static_cast<TInspektorZeilenFlaeche *>(FZeilen.value(AName).data())) {
    neu->Hervorgehoben = true;
    neu->update();
  }
}

bool TfrmObjektInspektor::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  // Only watches: the event goes on to the editor unchanged. The edit in a group header has a name
  // without a row, so focusing it just removes the previous highlight.
  if (AEvent->type() == QEvent::FocusIn) {
    const QString name = AObjekt->property(kInspektorName).toString();
    if (!name.isEmpty())
      ZeileHervorheben(name);
  }
  return QWidget::eventFilter(AObjekt, AEvent);
}

void TfrmObjektInspektor::ObjektBoxGeaendert(int AIndex)
{
  if (FSuppressObj || AIndex < 0 || AIndex >= FObjIds.size() || !FOnObjektGewaehlt)
    return;
  // The id is captured instead of the index, since the list may be refilled before the queued call
  // runs. Queuing lets the combo box finish its own event before the owner reacts, and the handler
  // is tested again by then.
  const QString id = FObjIds[AIndex];
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        if (!FZerstoert && FOnObjektGewaehlt)
          FOnObjektGewaehlt(id);
      },
      Qt::QueuedConnection);
}

// --- reading for the owner and its tests ---------------------------------------------------------

QWidget *TfrmObjektInspektor::Editor(const QString &AName) const
{
  // Gives null for a row that is not built, for instance in a collapsed group.
  if (AName.startsWith(QLatin1String("@ev:")))
    return FEEditoren.value(AName).data();
  return FEditoren.value(AName).data();
}

QString TfrmObjektInspektor::EditorText(QWidget *AEditor)
{
  if (!AEditor)
    return QString();
  const QString art = AEditor->property(kInspektorArt).toString();
  if (art == QLatin1String("farbe")) {
    auto *b = static_cast<QComboBox *>(AEditor);
    // The colour comes from the item data and a box without a selection gives an empty text,
    // unlike InspektorFarbe, which would make it black.
    return b->currentIndex() < 0 ? QString() : InspektorFarbText(QRgb(b->currentData().toUInt()));
  }
  if (auto *b = qobject_cast<QComboBox *>(AEditor))
    return b->currentIndex() < 0 ? QString() : b->currentText();
  if (auto *e = qobject_cast<QLineEdit *>(AEditor))
    return e->text();
  return QString();
}

// Imitates input by the user: it sets the value and emits the signal the editor would send, so the
// report takes the normal path. A name without an editor and an option that is not listed do
// nothing. On a read-only edit the text changes but nothing is reported.
void TfrmObjektInspektor::EditorEingeben(const QString &AName, const QString &AText)
{
  QWidget *e = Editor(AName);
  if (!e)
    return;
  const QString art = e->property(kInspektorArt).toString();
  if (art == QLatin1String("farbe")) {
    auto *b = static_cast<QComboBox *>(e);
    {
      // The guard covers only the selection and has to end before the signal is emitted, otherwise
      // the handler would see FLaden and return.
      TInspektorWertSchutz<bool> laden(FLaden, true);
      InspektorFarbeWaehlen(b, InspektorFarbe(AText));
    }
    emit b->activated(b->currentIndex());
  } else if (auto *b = qobject_cast<QComboBox *>(e)) {
    const int i = b->findText(AText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
      return;
    b->setCurrentIndex(i);
    emit b->activated(i);
  } else if (auto *l = qobject_cast<QLineEdit *>(e)) {
    l->setText(AText);
    emit l->editingFinished();
  }
}

void TfrmObjektInspektor::KnopfKlicken(const QString &AName)
{
  if (auto *b = findChild<QPushButton *>(QStringLiteral("knopf:") + AName))
    b->click();
}

QString TfrmObjektInspektor::StatusText() const { return FStatus->text(); }

QStringList TfrmObjektInspektor::Gruppenkoepfe(int ASeite) const { return FKoepfe[ASeite]; }

// -1 means that the group has no header on the properties page at present; 0 is a valid indent of
// a top group.
int TfrmObjektInspektor::GruppenEinzug(const QString &AGruppe) const { return FKopfEinzug.value(AGruppe, -1); }

QString TfrmObjektInspektor::ZeilenName(const QString &AName) const
{
  auto *z = static_cast<TInspektorZeilenFlaeche *>(FZeilen.value(AName).data());
  return z ? z->Text : QString();
}

// Reads the indent from the row widget itself, so a row that is not built gives -1.
int TfrmObjektInspektor::ZeilenEinzug(const QString &AName) const
{
  auto *z = static_cast<TInspektorZeilenFlaeche *>(FZeilen.value(AName).data());
  return z ? z->Einzug : -1;
}
