/*
 * Keeps a list of images as Base64 text and lets the user view, select and reorder them. The
 * entries and the selected index are the shared state; after a change the thumbnails are rebuilt
 * or reframed, then the preview and the buttons are brought into line. Additions and removals are
 * only reported through callbacks, and the list follows when the owner calls SetEintraege. A move,
 * in contrast, changes the local list at once and then reports the new order. Thumbnail clicks
 * arrive through the event filter, which reads the entry's index from the thumbnail.
 */
#include "controls/kivERP.Bilder.h"
#include "platform/gui/DokumentenOrdner.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/kivERP.FlachKnopf.h"
#include "platform/gui/ClassRegistry.h"

std::function<QStringList(QWidget *, const QString &, const QString &)> ERPBilderDateiWaehler;

namespace {

// Qt's process-wide ceiling for one image allocation; it backs up the pixel check for formats
// whose header does not tell the size.
constexpr int kAllokationsGrenzeMB = 256;

// HexArgb puts the alpha first, the form style sheets expect for eight digits: opaque red gives
// "#ffff0000".
QString FarbeBilder(QRgb AFarbe) { return QColor::fromRgba(AFarbe).name(QColor::HexArgb); }

// A thumbnail: filled, bordered, the image fitted inside with a margin of 4, the first one
// labelled "Standard" at its top.
class TKivERPBildKachel : public QFrame {
public:
  // The palette is copied, so a thumbnail keeps the colours it was built with until
  // KachelnAufbauen replaces it.
  TKivERPBildKachel(QWidget *AOwner, const TKivERPThemePalette &APalette) : QFrame(AOwner), FPalette(APalette) {}
  QImage Bild;
  QString StandardText;
  void SetRahmen(QRgb AFarbe, int ADicke)
  {
    // The frame is kept in dynamic properties that paintEvent reads back. Setting them does not
    // repaint by itself, hence the update at the end.
    setProperty("rahmenFarbe", QVariant::fromValue(uint(AFarbe)));
    setProperty("rahmenDicke", ADicke);
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(FPalette.Inhalt));
    const int dicke = property("rahmenDicke").toInt();
    const QRgb farbe = property("rahmenFarbe").toUInt();
    if (!Bild.isNull()) {
      // Fits the image into the inner area and centres it. In a thumbnail of 96 x 112 the inner
      // area is 88 x 104; an image of 200 x 100 becomes 88 x 44 and starts at x = 4, y = 4 + (104
      // - 44) / 2 = 34.
      const QRect innen = rect().adjusted(4, 4, -4, -4);
      const QSize s = Bild.size().scaled(innen.size(), Qt::KeepAspectRatio);
      const QRect ziel(innen.x() + (innen.width() - s.width()) / 2, innen.y() + (innen.height() - s.height()) / 2,
                       s.width(), s.height());
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(ziel, Bild);
    }
    // Drawn after the image so that the label lies on top of it.
    if (!StandardText.isEmpty()) {
      QFont f = font();
      f.setPointSizeF(10);
      p.setFont(f);
      p.setPen(QColor::fromRgba(FPalette.Akzent));
      p.drawText(QRect(0, 0, width(), 16), Qt::AlignCenter, StandardText);
    }
    if (dicke > 0) {
      QPen pen(QColor::fromRgba(farbe));
      pen.setWidth(dicke);
      pen.setJoinStyle(Qt::MiterJoin);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // A pen is centred on its path, so the rectangle moves inwards by half the width (1 for a
      // width of 2). Otherwise the outer half of the line would be clipped at the widget's edge.
      const qreal h = dicke / 2.0;
      p.drawRect(QRectF(rect()).adjusted(h, h, -h, -h));
    }
  }

private:
  TKivERPThemePalette FPalette;
};

} // namespace

QString ERPBase64MitZeilen(const QByteArray &ADaten)
{
  const QByteArray b64 = ADaten.toBase64();
  QString r;
  // Room for the text plus two characters per break, so that appending need not reallocate: 100
  // bytes give 136 characters, 136 + 1 * 2 = 138, as one line of 76, a break and a line of 60.
  r.reserve(b64.size() + b64.size() / 76 * 2);
  for (qsizetype i = 0; i < b64.size(); i += 76) {
    // The break goes in front of each line but the first, so none is left at the end; empty data
    // gives an empty text.
    if (i > 0)
      r += QStringLiteral("\r\n");
    r += QString::fromLatin1(b64.mid(i, 76));
  }
  return r;
}

// Builds all fixed widgets once; later methods only update them, and only the thumbnails are
// created anew. The palette is read here a single time and feeds both style sheets and thumbnails.
TKivERPBilder::TKivERPBilder(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  resize(600, 400);
  auto *spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);

  // ERPKnopfLeiste hands the toolbar's layout back through this pointer, so it has to run before
  // the buttons are added.
  QHBoxLayout *leiste = nullptr;
  FLeiste = ERPKnopfLeiste(this, leiste);
  FBtnHinzu = ERPLeistenKnopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Hinzufügen...")), 110,
                           ERPUebersetze(QStringLiteral("Bilddateien auswählen (PNG, JPG, BMP, GIF)")));
  FBtnWeg = ERPLeistenKnopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Entfernen")), 90,
                         ERPUebersetze(QStringLiteral("Gewähltes Bild entfernen")));
  FBtnStandard = ERPLeistenKnopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Als Standard")), 100,
                              ERPUebersetze(QStringLiteral("Gewähltes Bild an die erste Stelle (Standardbild)")));
  FBtnLinks = ERPLeistenKnopf(FLeiste, leiste, QStringLiteral("◀"), 30, ERPUebersetze(QStringLiteral("Nach links")));
  FBtnRechts = ERPLeistenKnopf(FLeiste, leiste, QStringLiteral("▶"), 30, ERPUebersetze(QStringLiteral("Nach rechts")));
  leiste->addSpacing(10);
  FHinweis = new QLabel(ERPUebersetze(QStringLiteral("Das erste Bild ist das Standardbild.")), FLeiste);
  FHinweis->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FHinweis->setStyleSheet(QStringLiteral("color: %1;").arg(FarbeBilder(FPalette.TextGedaempft)));
  leiste->addWidget(FHinweis, 1);
  spalte->addWidget(FLeiste);

  FVorschauRahmen = new QFrame(this);
  FVorschauRahmen->setObjectName(QStringLiteral("vorschauRahmen"));
  FVorschauRahmen->setStyleSheet(QStringLiteral("QFrame#vorschauRahmen { background: %1; border: 1px solid %2; }")
                                     .arg(FarbeBilder(FPalette.Inhalt), FarbeBilder(FPalette.Rahmen)));
  auto *vorschau = new QVBoxLayout(FVorschauRahmen);
  vorschau->setContentsMargins(6, 6, 6, 6);
  vorschau->setSpacing(0);
  FVorschau = new QLabel(FVorschauRahmen);
  FVorschau->setAlignment(Qt::AlignCenter);
  FVorschau->setAttribute(Qt::WA_TransparentForMouseEvents);
  FVorschau->setMinimumSize(1, 1);
  // The label's pixmap is scaled to the label's own size. Were its size hint respected, each
  // pixmap would dictate the minimum size and the control could grow but not shrink again.
  FVorschau->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  vorschau->addWidget(FVorschau, 1);
  FVorschauText = new QLabel(FVorschauRahmen);
  FVorschauText->setFixedHeight(20);
  FVorschauText->setAlignment(Qt::AlignCenter);
  FVorschauText->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(FarbeBilder(FPalette.TextGedaempft)));
  vorschau->addWidget(FVorschauText);
  spalte->addWidget(FVorschauRahmen, 1);

  spalte->addSpacing(6);
  FStreifen = new QScrollArea(this);
  FStreifen->setFixedHeight(120);
  FStreifen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FStreifen->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FStreifen->setWidgetResizable(true);
  FStreifenInhalt = new QWidget(FStreifen);
  auto *streifen = new QHBoxLayout(FStreifenInhalt);
  streifen->setContentsMargins(0, 0, 0, 0);
  streifen->setSpacing(0);
  // The stretch stays last because thumbnails are inserted by index in front of it; it keeps them
  // packed to the left.
  streifen->addStretch(1);
  FStreifen->setWidget(FStreifenInhalt);
  spalte->addWidget(FStreifen);

  QObject::connect(FBtnHinzu, &QPushButton::clicked, this, [this] { Hinzufuegen(); });
  QObject::connect(FBtnWeg, &QPushButton::clicked, this, [this] { Entfernen(); });
  // The selection is read at the time of the click. The move buttons need no checks of their own,
  // since Verschieben ignores targets outside the list.
  QObject::connect(FBtnStandard, &QPushButton::clicked, this, [this] { Verschieben(FGewaehlt, 0); });
  QObject::connect(FBtnLinks, &QPushButton::clicked, this, [this] { Verschieben(FGewaehlt, FGewaehlt - 1); });
  QObject::connect(FBtnRechts, &QPushButton::clicked, this, [this] { Verschieben(FGewaehlt, FGewaehlt + 1); });

  VorschauAktualisieren();
  KnoepfeAktualisieren();
}

TKivERPBilder::~TKivERPBilder() = default;

// Judges by the last file extension only, without regard to case, and never opens the file:
// "Foto.JPG" gives image/jpeg. An unknown or missing extension gives the general binary type.
QString TKivERPBilder::InhaltstypVon(const QString &ADateiname)
{
  const QString ext = QFileInfo(ADateiname).suffix().toLower();
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
    return QStringLiteral("image/jpeg");
  if (ext == QLatin1String("png"))
    return QStringLiteral("image/png");
  if (ext == QLatin1String("gif"))
    return QStringLiteral("image/gif");
  if (ext == QLatin1String("bmp"))
    return QStringLiteral("image/bmp");
  if (ext == QLatin1String("webp"))
    return QStringLiteral("image/webp");
  return QStringLiteral("application/octet-stream");
}

// The checks run from cheap to costly: text length before copying, the header before the pixels.
// ABild is assigned only after a complete read, so a failure leaves it as it was.
bool TKivERPBilder::BitmapAusBase64(const QString &ABase64, QImage *ABild)
{
  if (!ABild)
    return false;
  const QString text = ABase64.trimmed();
  if (text.isEmpty() || text.size() > kBilderMaxBase64)
    return false;
  // Line breaks and blanks are taken out first, because the strict decoder below would refuse the
  // breaks that ERPBase64MitZeilen inserts.
  QByteArray roh;
  roh.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' ') || c == QLatin1Char('\t'))
      continue;
    // Must come before the narrowing to char, which would turn a foreign character into a valid
    // one: U+0141 would become "A".
    if (c.unicode() > 0x7F)
      return false;
    roh.append(char(c.unicode()));
  }
  // Without the abort option the decoder skips bad characters and returns shifted bytes instead of
  // an error.
  const auto dekodiert = QByteArray::fromBase64Encoding(roh, QByteArray::AbortOnBase64DecodingErrors);
  if (!dekodiert || dekodiert.decoded.isEmpty())
    return false;
  QByteArray daten = dekodiert.decoded;
  // The buffer refers to daten without copying it, so daten has to outlive the reader.
  QBuffer puffer(&daten);
  if (!puffer.open(QIODevice::ReadOnly))
    return false;
  // The limit applies to the whole process, so it is only ever tightened: 0 (no limit) or 512
  // becomes 256, while a stricter 128 stays.
  const int grenze = QImageReader::allocationLimit();
  if (grenze <= 0 || grenze > kAllokationsGrenzeMB)
    QImageReader::setAllocationLimit(kAllokationsGrenzeMB);
  QImageReader leser(&puffer);
  // The format is found from the bytes, so a wrong file extension does not matter.
  leser.setDecideFormatFromContent(true);
  if (!leser.canRead())
    return false;
  // The product is formed in 64 bits, as 65536 x 65536 would overflow an int. 8192 x 8192 is
  // exactly the limit and still passes.
  const QSize groesse = leser.size();
  if (groesse.isValid() && qint64(groesse.width()) * groesse.height() > kBilderMaxPixel)
    return false;
  QImage bild;
  if (!leser.read(&bild) || bild.isNull())
    return false;
  *ABild = std::move(bild);
  return true;
}

// Replaces the list but keeps the selection on the same image where its id is still there.
// OnGewaehlt is not raised, as this is not a user's choice.
void TKivERPBilder::SetEintraege(const TKivERPBildEintraege &AEintraege)
{
  QString alteId;
  if (GueltigeAuswahl())
    alteId = FEintraege[FGewaehlt].Id;
  FEintraege = AEintraege;
  // The fallback is the first entry, or -1 for an empty list. With "b" selected, a new order c, a,
  // b moves the index to 2; if "b" is gone, it stays 0.
  FGewaehlt = FEintraege.empty() ? -1 : 0;
  if (!alteId.isEmpty())
    for (int i = 0; i < int(FEintraege.size()); ++i)
      if (FEintraege[i].Id.compare(alteId, Qt::CaseInsensitive) == 0)
        FGewaehlt = i;
  KachelnAufbauen();
  VorschauAktualisieren();
  KnoepfeAktualisieren();
}

// Affects only changes to the list; thumbnails can still be selected while editing is off.
void TKivERPBilder::SetBearbeitbar(bool AValue)
{
  FBearbeitbar = AValue;
  KnoepfeAktualisieren();
}

QString TKivERPBilder::Hinweis() const { return FHinweis->text(); }
void TKivERPBilder::SetHinweis(const QString &AValue) { FHinweis->setText(AValue); }

void TKivERPBilder::KachelnAufbauen()
{
  // Qt takes a deleted child out of its parent and layout, so only the stored pointers remain to
  // be cleared.
  for (QFrame *k : FKacheln)
    delete k;
  FKacheln.clear();
  auto *layout = static_cast<QHBoxLayout *>(FStreifenInhalt->layout());
  for (int i = 0; i < int(FEintraege.size()); ++i) {
    auto *k = new TKivERPBildKachel(FStreifenInhalt, FPalette);
    k->setFixedWidth(96);
    k->setCursor(Qt::PointingHandCursor);
    k->setToolTip(FEintraege[i].Dateiname);
    // The tag is the entry's index and holds until the next rebuild. A changed order therefore
    // needs new thumbnails, not just new frames.
    k->setProperty("tag", i);
    // The result is ignored on purpose of the indexes: an undecodable image still gets its
    // thumbnail, merely without a picture, so thumbnail i keeps matching entry i.
    BitmapAusBase64(FEintraege[i].Base64, &k->Bild);
    if (i == 0)
      k->StandardText = ERPUebersetze(QStringLiteral("Standard"));
    k->installEventFilter(this);
    layout->insertWidget(i, k);
    FKacheln.push_back(k);
  }
  // Margins of 4 around every thumbnail.
  layout->setSpacing(8);
  layout->setContentsMargins(4, 4, 4, 4);
  // New thumbnails have no frame properties yet and would be painted without a border.
  RahmenZeichnen();
}

void TKivERPBilder::RahmenZeichnen()
{
  for (int i = 0; i < int(FKacheln.size()); ++i) {
    // The cast holds because KachelnAufbauen alone fills the list, with this type only.
    auto *k = static_cast<TKivERPBildKachel *>(FKacheln[i]);
    if (i == FGewaehlt)
      k->SetRahmen(FPalette.Akzent, 2);
    else
      k->SetRahmen(FPalette.Rahmen, 1);
  }
}

// Decodes the selected entry again and keeps the full-size image for later scaling. If decoding
// fails the picture area is cleared, while the text still names the file.
void TKivERPBilder::VorschauAktualisieren()
{
  FVorschauBild = QImage();
  if (!GueltigeAuswahl()) {
    FVorschauText->setText(ERPUebersetze(QStringLiteral("Noch keine Bilder.")));
  } else {
    const TKivERPBildEintrag &e = FEintraege[FGewaehlt];
    if (!BitmapAusBase64(e.Base64, &FVorschauBild))
      FVorschauBild = QImage();
    FVorschauText->setText(e.Beschriftung.isEmpty() ? e.Dateiname : e.Dateiname + QStringLiteral(" - ") + e.Beschriftung);
  }
  VorschauSkalieren();
}

void TKivERPBilder::VorschauSkalieren()
{
  if (FVorschauBild.isNull()) {
    FVorschau->clear();
    return;
  }
  // Scaling always starts from the decoded original, so repeated resizing does not blur the image.
  // Without a usable label size, for instance before the first layout, the image's own size is
  // taken.
  const QSize ziel = FVorschau->size().isEmpty() ? FVorschauBild.size() : FVorschau->size();
  FVorschau->setPixmap(QPixmap::fromImage(FVorschauBild.scaled(ziel, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TKivERPBilder::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  VorschauSkalieren();
}

// With three entries and the first selected, only the right arrow can move it; with the last
// selected, the left arrow and the default button can.
void TKivERPBilder::KnoepfeAktualisieren()
{
  const bool gewaehlt = FBearbeitbar && GueltigeAuswahl();
  FBtnHinzu->setEnabled(FBearbeitbar);
  FBtnWeg->setEnabled(gewaehlt);
  FBtnStandard->setEnabled(gewaehlt && FGewaehlt > 0);
  FBtnLinks->setEnabled(gewaehlt && FGewaehlt > 0);
  FBtnRechts->setEnabled(gewaehlt && FGewaehlt < int(FEintraege.size()) - 1);
}

bool TKivERPBilder::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AEvent->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
    // A left press on a thumbnail selects it and is consumed; everything else takes the normal
    // way.
    for (QFrame *k : FKacheln)
      if (k == AObject) {
        Waehlen(k->property("tag").toInt());
        return true;
      }
  }
  return QWidget::eventFilter(AObject, AEvent);
}

// Changes the selection without rebuilding thumbnails. An index outside the list is ignored;
// choosing the selected image again still raises OnGewaehlt.
void TKivERPBilder::Waehlen(int AIndex)
{
  if (AIndex < 0 || AIndex >= int(FEintraege.size()))
    return;
  FGewaehlt = AIndex;
  RahmenZeichnen();
  VorschauAktualisieren();
  KnoepfeAktualisieren();
  if (OnGewaehlt)
    OnGewaehlt(this);
}

// Reads the chosen files and passes them on one by one; the list itself is not touched. Without a
// handler the file dialog does not even open.
void TKivERPBilder::Hinzufuegen()
{
  if (!FBearbeitbar || !OnHinzufuegen)
    return;
  const QString titel = QStringLiteral("Bilder hinzufügen");
  const QString filter = ERPUebersetze(QStringLiteral("Bilder")) + QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp);;") +
                         ERPUebersetze(QStringLiteral("Alle Dateien")) + QStringLiteral(" (*.*)");
  const QStringList pfade = ERPBilderDateiWaehler ? ERPBilderDateiWaehler(this, titel, filter)
                                                  : QFileDialog::getOpenFileNames(this, titel, DokumentenOrdner(), filter);
  QStringList zuGross;
  for (const QString &pfad : pfade) {
    const QFileInfo info(pfad);
    // Refuses by the reported size first, so that a large file is not read at all.
    if (info.size() > kBilderMaxDatei) {
      zuGross << info.fileName();
      continue;
    }
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly))
      continue;
    // Reading one byte beyond the limit shows whether the file is larger than reported, for
    // example because it has grown since, while memory use stays bounded.
    const QByteArray daten = datei.read(kBilderMaxDatei + 1);
    if (daten.isEmpty())
      continue;
    if (daten.size() > kBilderMaxDatei) {
      zuGross << info.fileName();
      continue;
    }
    OnHinzufuegen(this, info.fileName(), InhaltstypVon(pfad), ERPBase64MitZeilen(daten));
  }
  // Refused files are gathered so that one message names them all after the others have been
  // passed on.
  if (!zuGross.isEmpty())
    ERPMeldung(ERPUebersetzeFormat(QStringLiteral("Zu groß (über %d MB), nicht hinzugefügt: %s"),
                                   {int(kBilderMaxDatei / (1024 * 1024)), zuGross.join(QStringLiteral(", "))}));
}

void TKivERPBilder::Entfernen()
{
  if (!FBearbeitbar || !GueltigeAuswahl())
    return;
  // A copy, because the handler may call SetEintraege and thereby replace the list while the entry
  // is still in use.
  const TKivERPBildEintrag e = FEintraege[FGewaehlt];
  if (ERPFrageSteller &&
      !ERPFrageSteller(ERPUebersetze(QStringLiteral("Bild entfernen")),
                       ERPUebersetzeFormat(QStringLiteral("Bild \"%s\" wirklich entfernen?"), {e.Dateiname})))
    return;
  // The entry stays visible until the owner hands in a list without it.
  if (OnEntfernen)
    OnEntfernen(this, e);
}

void TKivERPBilder::Verschieben(int AVon, int ANach)
{
  const int n = int(FEintraege.size());
  // Also catches a missing selection (-1) and the arrows at both ends. The range keeps the insert
  // position valid after one entry has been taken out.
  if (!FBearbeitbar || AVon < 0 || AVon >= n || ANach < 0 || ANach >= n || AVon == ANach)
    return;
  TKivERPBildEintrag e = FEintraege[AVon];
  // ANach is the final position: moving 0 to 2 in a, b, c, d leaves b, c, d after the erase and
  // gives b, c, a, d after the insert.
  FEintraege.erase(FEintraege.begin() + AVon);
  FEintraege.insert(FEintraege.begin() + ANach, e);
  FGewaehlt = ANach;
  KachelnAufbauen();
  VorschauAktualisieren();
  KnoepfeAktualisieren();
  // Raised last, so the handler sees the new order and selection; it receives the ids of the whole
  // list.
  if (OnReihenfolge) {
    QStringList ids;
    for (const TKivERPBildEintrag &x : FEintraege)
      ids << x.Id;
    OnReihenfolge(this, ids);
  }
}

void TKivERPBilder::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void InitializeKivERPBilder() { RegisterControlClass<TKivERPBilder>(QStringLiteral("TKivERPBilder")); }
