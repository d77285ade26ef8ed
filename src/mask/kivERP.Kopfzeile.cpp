/*
 * Shows two values side by side in a header band and lays them out by hand. Whatever changes text,
 * font, position or size ends in Anordnen, which measures value 1, places value 2 after it and
 * cuts value 2 to the remaining width. FText keeps the values as given, so each pass starts from
 * the full text. Theme colours reach a label only while its entry in FFarbeFest is false.
 */
#include "mask/kivERP.Kopfzeile.h"

#include <QRegularExpression>

#include <QFontMetricsF>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "mask/kivERP.Schrift.h"
#include "mask/kivERP.TextMesser.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/gui/EdgeAlign.h"

namespace {

constexpr qreal kRandLinks = 16, kRandOben = 6, kRandRechts = 16, kRandUnten = 6;

} // namespace

TKivERPKopfzeile::TKivERPKopfzeile(QWidget *AOwner) : TKivERPRechteck(AOwner), FMesser(ERPTextMesser())
{
  resize(width(), 48);
  SetFuellung(0xFFF3F6FA);
  SetRand(0xFFB8C4D2);
  SetRandBreite(1);
  SetRandSeiten(TSide::Bottom);
  SetPadding(this, QMarginsF(kRandLinks, kRandOben, kRandRechts, kRandUnten));
  SetTrefferTest(false);

  FWert1 = new QLabel(this);
  FWert1->setTextFormat(Qt::PlainText);
  FWert1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FWert1->setAttribute(Qt::WA_TransparentForMouseEvents);
  FWert1->setFont(ERPMaskenSchrift(18, true));
  LabelFarbe(FWert1, 0xFF1F3A5F);

  FWert2 = new QLabel(this);
  FWert2->setTextFormat(Qt::PlainText);
  FWert2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FWert2->setAttribute(Qt::WA_TransparentForMouseEvents);
  FWert2->setFont(ERPMaskenSchrift(14, false));
  LabelFarbe(FWert2, 0xFF3C3C3C);

  ERPThemeAnwenden(ERPThemePalette());
  // Needs both labels and their fonts, so it closes the construction.
  Anordnen();
}

void TKivERPKopfzeile::LabelFarbe(QLabel *ALabel, QRgb AFarbe)
{
  QPalette pal = ALabel->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  ALabel->setPalette(pal);
}

void TKivERPKopfzeile::SetTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser)
{
  // A null measurer is replaced by the standard one, because Anordnen dereferences FMesser at
  // once.
  FMesser = AMesser ? std::move(AMesser) : ERPStandardTextMesser();
  Anordnen();
}

void TKivERPKopfzeile::SetzeWerte(const QString &AWert1, const QString &AWert2)
{
  FText = {AWert1, AWert2};
  Anordnen();
}

bool TKivERPKopfzeile::FarbeLesen(const QString &AText, QRgb &AFarbe)
{
  const QString text = AText.trimmed();
  // Accepts just the form "#RRGGBB" and makes it opaque: "#1F3A5F" becomes 0xFF1F3A5F. On failure
  // AFarbe is left untouched.
  if (text.size() != 7 || text[0] != QLatin1Char('#'))
    return false;
  for (int i = 1; i < 7; ++i)
    if (!isxdigit(text[i].unicode()) || text[i].unicode() > 0x7F)
      return false;
  AFarbe = 0xFF000000u | text.mid(1).toUInt(nullptr, 16);
  return true;
}

void TKivERPKopfzeile::SetzeFeldStil(int AIndex, qreal ALinks, const QString &ASchrift, qreal AGroesse, int AFett,
                                     const QString &AFarbe)
{
  if (AIndex < 0 || AIndex > 1)
    return;
  QLabel *label = AIndex == 0 ? FWert1 : FWert2;
  // A negative position means no fixed place; Anordnen then uses the default one.
  FLinks[size_t(AIndex)] = ALinks;
  QFont font = label->font();
  if (!ASchrift.trimmed().isEmpty())
    font.setFamily(FontFamilyFor(ASchrift.trimmed()));
  if (AGroesse >= 6)
    font.setPixelSize(std::max(1, int(std::lround(AGroesse))));
  // 1 sets bold, 0 clears it, and other numbers keep the font's weight. An empty font name or a
  // size below 6 likewise keeps what the label has.
  if (AFett == 1)
    font.setBold(true);
  else if (AFett == 0)
    font.setBold(false);
  label->setFont(font);
  // Released first, so a call without a readable colour hands the label back to the theme. The
  // present colour stays until ERPThemeAnwenden runs next.
  FFarbeFest[size_t(AIndex)] = false;
  QRgb farbe = 0;
  // An opaque colour is never 0, so "#000000" (black) is set and fixed like any other.
  if (FarbeLesen(AFarbe, farbe) && farbe != 0) {
    LabelFarbe(label, farbe);
    FFarbeFest[size_t(AIndex)] = true;
  }
  Anordnen();
}

void TKivERPKopfzeile::SetzeSchriftgroesse(qreal AGroesse)
{
  if (AGroesse < 8 || std::isnan(AGroesse))
    return;
  QFont f1 = FWert1->font();
  f1.setPixelSize(std::max(1, int(std::lround(AGroesse))));
  FWert1->setFont(f1);
  QFont f2 = FWert2->font();
  // Value 2 stays 4 smaller than value 1: 18 gives 14, and the lowest accepted size 8 gives 4.
  f2.setPixelSize(std::max(1, int(std::lround(AGroesse - 4))));
  FWert2->setFont(f2);
  Anordnen();
}

void TKivERPKopfzeile::SetzeRahmenSeiten(const QString &ASeiten)
{
  const TSides seiten = ERPRahmenSeiten(ASeiten, TSide::Bottom);
  SetRandSeiten(seiten);
  // With no side selected the border width drops to 0 as well.
  SetRandBreite(seiten != TSides() ? 1 : 0);
  update();
}

void TKivERPKopfzeile::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  SetFuellung(APalette.Sekundaer);
  SetRand(APalette.Rahmen);
  // A colour fixed by SetzeFeldStil survives a change of theme.
  if (!FFarbeFest[0])
    LabelFarbe(FWert1, APalette.Akzent);
  if (!FFarbeFest[1])
    LabelFarbe(FWert2, APalette.Text);
  update();
}

void TKivERPKopfzeile::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void TKivERPKopfzeile::resizeEvent(QResizeEvent *AEvent)
{
  TKivERPRechteck::resizeEvent(AEvent);
  Anordnen();
}

namespace {

// The band has one line per value: line breaks in a value (a description with several lines, or
// one that ends in a break) would stack lines the band cuts off, so they count as one blank.
QString KopfEinzeilig(const QString &AText)
{
  // Takes the blanks around the break along, so "A \r\n B" becomes "A B". A text without breaks is
  // returned as it is, outer blanks included.
  static const QRegularExpression kUmbruch(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]+\\s*"));
  if (!AText.contains(kUmbruch))
    return AText;
  return QString(AText).replace(kUmbruch, QStringLiteral(" ")).trimmed();
}

} // namespace

void TKivERPKopfzeile::Anordnen()
{
  // A resize may arrive before both labels exist.
  if (FWert1 == nullptr || FWert2 == nullptr)
    return;
  const qreal h = std::max<qreal>(0, height() - kRandOben - kRandUnten);
  // Value 1 is as wide as its text and as high as its font's line.
  const QString text1 = KopfEinzeilig(FText[0]);
  // Rounded up, so that the conversion to whole pixels below cannot cut the last character.
  const qreal breite1 = std::ceil(FMesser->ZeilenBreite(text1, FWert1->font()));
  const qreal hoehe1 = std::ceil(QFontMetricsF(FWert1->font()).height());
  FWert1->setText(text1);
  // Fixed positions count from the left padding: 10 places the label at 26.
  const qreal x1 = FLinks[0] >= 0 ? kRandLinks + FLinks[0] : kRandLinks;
  FWert1->setGeometry(int(std::lround(x1)), int(std::lround(kRandOben + (h - hoehe1) / 2)), int(breite1), int(hoehe1));

  // Without a fixed position value 2 follows 24 after value 1 and moves with its length. With x1 =
  // 16 and a width of 100 it starts at 140, and a band 400 wide leaves it 400 - 16 - 140 = 244.
  // The minimum of 10 keeps the width positive when value 1 fills the band.
  const qreal x2 = FLinks[1] >= 0 ? kRandLinks + FLinks[1] : x1 + breite1 + 24;
  const qreal breite2 = std::max<qreal>(10, width() - kRandRechts - x2);
  FWert2->setGeometry(int(std::lround(x2)), int(kRandOben), int(std::lround(breite2)), int(std::lround(h)));
  FWert2->setText(QFontMetricsF(FWert2->font()).elidedText(KopfEinzeilig(FText[1]), Qt::ElideRight, breite2));
}

void InitializeKivERPKopfzeile()
{
  // The check makes a repeated call harmless, as the class is registered just once under its name.
  if (!IsControlClassRegistered(QStringLiteral("TKivERPKopfzeile")))
    RegisterControlClass<TKivERPKopfzeile>(QStringLiteral("TKivERPKopfzeile"));
}
