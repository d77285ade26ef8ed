/*
 * Drives two frameless windows painted from the theme palette, each reached through one file-wide
 * pointer that is null while its window does not exist. The splash lives from LadeFormZeigen to
 * LadeFormSchliessen, and each LadeFormSchritt between them turns a step number into a bar width.
 * The busy window is shared by nested callers: GTiefe counts them, the first creates it and the
 * last matching BeschaeftigtBeenden removes it. Calls that arrive without their window do nothing
 * to the screen.
 */
#include "controls/uERPLadeForm.h"

#include <QApplication>
#include <QBackingStore>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSvgRenderer>
#include <QThread>
#include <QWidget>

#include <algorithm>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Fensterlage.h"
#include "core/uERPLogo.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"

namespace {

// The bar's track in splash coordinates. Painting and the fill calculation both use it, so a full
// bar is 432 pixels wide.
const QRect kSpur(24, 186, 432, 6);

void LangsamWarten()
{
  // Sleeps after the painting, so every text stays readable for 900 ms; the calling thread is
  // blocked meanwhile.
  if (qgetenv("KIVERP_LADE_LANGSAM") == "1")
    QThread::msleep(900);
}

// The parent owns the label, so no caller deletes it.
QLabel *Beschriftung(QWidget *AEltern, const QRect &AOrt, qreal APixel, bool AFett, QRgb AFarbe, const QString &AText,
                     Qt::Alignment AAusrichtung = Qt::AlignLeft | Qt::AlignVCenter)
{
  auto *l = new QLabel(AText, AEltern);
  l->setGeometry(AOrt);
  QFont f = AliasedFont(QStringLiteral("Segoe UI"), APixel);
  f.setBold(AFett);
  l->setFont(f);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->setAutoFillBackground(false);
  // The label's own style colours are off: only the palette colour given here counts.
  l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(QColor(AFarbe).name()));
  l->setAlignment(AAusrichtung);
  return l;
}

void Zentrieren(QWidget *AFenster)
{
  // Uses the window's current size, so the size has to be set before. Without a screen the window
  // stays where it is.
  QScreen *s = QGuiApplication::primaryScreen();
  if (s == nullptr)
    return;
  const QRect r = s->availableGeometry();
  AFenster->move(r.center() - QPoint(AFenster->width() / 2, AFenster->height() / 2));
}

class TERPSplash : public QWidget {
public:
  TERPSplash()
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen),
        FPalette(ERPThemePalette())
  {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(480, 236);
    Beschriftung(this, QRect(156, 44, 300, 48), 36, true, FPalette.Text, QStringLiteral("kivERP"));
    // An empty std::function throws when called, hence the test before asking for the version.
    Beschriftung(this, QRect(158, 96, 300, 20), 12, false, FPalette.TextGedaempft,
                 ERPTextFmt(QStringLiteral("Version %s"), {LadeFormVersion ? LadeFormVersion() : QString()}));
    Schritt = Beschriftung(this, QRect(24, 160, 432, 20), 12, false, FPalette.Text,
                           ERPText(QStringLiteral("Verbindung zum Server ...")));
    Beschriftung(this, QRect(24, 206, 432, 18), 10, false, FPalette.TextGedaempft,
                 ERPText(QStringLiteral("© Orvandt Software GmbH. Alle Rechte vorbehalten.")),
                 Qt::AlignRight | Qt::AlignVCenter);
    FLogo.load(ERPLogoSvg().toUtf8());
  }

  QLabel *Schritt = nullptr;
  // Fill in pixels, not percent. The starting 8 shows a little progress before the first step
  // arrives.
  int FuellBreite = 8;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor(FPalette.Inhalt));
    p.setPen(QPen(QColor(FPalette.Rahmen), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel inset keeps the one pixel frame inside the window: at a width of 480 it runs
    // from 0.5 to 479.5.
    p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    if (FLogo.isValid())
      FLogo.render(&p, QRectF(24, 24, 120, 120));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(FPalette.Sekundaer));
    p.drawRoundedRect(QRectF(kSpur), 3, 3);
    p.setBrush(QColor(FPalette.Akzent));
    p.drawRoundedRect(QRectF(kSpur.x(), kSpur.y(), FuellBreite, kSpur.height()), 3, 3);
  }

private:
  TKivERPThemePalette FPalette;
  QSvgRenderer FLogo;
};

class TERPBeschaeftigt : public QWidget {
public:
  TERPBeschaeftigt()
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), FPalette(ERPThemePalette())
  {
    setFixedSize(320, 64);
    Text = Beschriftung(this, QRect(16, 8, 320 - 32, 64 - 16), 12, false, FPalette.Text, QString(), Qt::AlignCenter);
    Text->setWordWrap(true);
  }

  QLabel *Text = nullptr;

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor(FPalette.Inhalt));
    p.setPen(QPen(QColor(FPalette.Rahmen), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    p.fillRect(QRect(0, 0, width(), 3), QColor(FPalette.Akzent));
  }

private:
  TKivERPThemePalette FPalette;
};

// Paints the window's whole tree into its backing store and puts that on the screen now, without
// the event loop: the busy window shows inside reads, where no click or timer may run. The
// window system's own expose later paints it the usual way once more.
void DirektZeichnen(QWidget *AFenster)
{
  QBackingStore *bs = AFenster->backingStore();
  if (bs == nullptr || AFenster->windowHandle() == nullptr) {
    AFenster->repaint();
    return;
  }
  const QRect r = AFenster->rect();
  // The store can still have another size than the window; painting the whole rectangle needs them
  // equal.
  if (bs->size() != r.size())
    bs->resize(r.size());
  // The order is fixed: the paint device is valid only between beginPaint and endPaint, and flush
  // shows what was finished before it.
  bs->beginPaint(QRegion(r));
  if (QPaintDevice *ziel = bs->paintDevice())
    AFenster->render(ziel, QPoint(), QRegion(r), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  bs->endPaint();
  bs->flush(QRegion(r));
}

// QPointer turns null by itself when a window is destroyed elsewhere, so the tests below never
// meet a dangling pointer.
QPointer<TERPSplash> GSplash;
QPointer<TERPBeschaeftigt> GBeschaeftigt;
int GTiefe = 0;

} // namespace

std::function<QString()> LadeFormVersion;

void LadeFormZeigen()
{
  if (GSplash)
    return;
  GSplash = new TERPSplash;
  Zentrieren(GSplash);
  GSplash->show();
  QCoreApplication::processEvents();
}

void LadeFormSchritt(const QString &AText, int ASchritt, int AAnzahl)
{
  if (!GSplash)
    return;
  GSplash->Schritt->setText(ERPText(AText));
  // A count of zero or less becomes 1, which keeps the division below valid.
  const int anzahl = AAnzahl <= 0 ? 1 : AAnzahl;
  const int schritt = std::max(0, ASchritt);
  // Step 3 of 8 gives 432 * 3 / 8 = 162 pixels; step 9 of 8 is held at 432 and a negative step at
  // 0. The product is formed in 64 bits so that large step numbers cannot overflow.
  GSplash->FuellBreite = static_cast<int>(qint64(kSpur.width()) * std::min(schritt, anzahl) / anzahl);
  GSplash->update();
  QCoreApplication::processEvents();
  LangsamWarten();
}

void LadeFormSchliessen()
{
  if (!GSplash)
    return;
  // The full bar is painted once before the window goes.
  GSplash->FuellBreite = kSpur.width();
  GSplash->update();
  QCoreApplication::processEvents();
  GSplash->hide();
  // Deletion waits for the event loop, so the pointer is cleared by hand; otherwise a new
  // LadeFormZeigen would still find the old window.
  GSplash->deleteLater();
  GSplash = nullptr;
}

void BeschaeftigtAnzeigen(const QString &AText)
{
  // Counted even when the window already exists, so every call needs its own BeschaeftigtBeenden.
  // A nested text replaces the outer one, which does not come back when the inner call ends.
  ++GTiefe;
  if (GBeschaeftigt) {
    BeschaeftigtText(AText);
    return;
  }
  GBeschaeftigt = new TERPBeschaeftigt;
  Zentrieren(GBeschaeftigt);
  FensterAnmelden(GBeschaeftigt, nullptr);
  GBeschaeftigt->Text->setText(ERPText(AText));
  GBeschaeftigt->show();
  DirektZeichnen(GBeschaeftigt);
  LangsamWarten();
}

void BeschaeftigtText(const QString &AText)
{
  if (!GBeschaeftigt)
    return;
  GBeschaeftigt->Text->setText(ERPText(AText));
  DirektZeichnen(GBeschaeftigt);
  LangsamWarten();
}

void BeschaeftigtBeenden()
{
  // A surplus call stops at zero, so the next BeschaeftigtAnzeigen starts at 1 again. After two
  // openings the first end leaves depth 1 and the window, the second removes it.
  if (GTiefe > 0)
    --GTiefe;
  if (GTiefe > 0 || !GBeschaeftigt)
    return;
  GBeschaeftigt->hide();
  GBeschaeftigt->deleteLater();
  GBeschaeftigt = nullptr;
}

QWidget *LadeFormFenster() { return GSplash; }
QWidget *BeschaeftigtFenster() { return GBeschaeftigt; }
int BeschaeftigtTiefe() { return GTiefe; }
int LadeFormFuellBreite() { return GSplash ? GSplash->FuellBreite : 0; }
QString LadeFormSchrittText() { return GSplash ? GSplash->Schritt->text() : QString(); }
QString BeschaeftigtAktuellerText() { return GBeschaeftigt ? GBeschaeftigt->Text->text() : QString(); }
