// Renders every fully-qualified emoji sequence of Unicode's emoji-test.txt with the colour emoji
// font into a 72x72 PNG named by its asset key and writes them, with the font's licence notice,
// into one ZIP archive: the image set the emoji renderer looks for. Sequences the font draws
// nothing for are skipped. Nothing is downloaded.
//   kiv_emoji_assets <emoji-test.txt> <font file> <licence file> <output zip>
#include "html/dom/kivHtml.TextUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <zip.h>

namespace {

// Adds one entry whose bytes libzip only borrows: the final 0 tells it not to free them. AKeep
// holds a reference to them instead, so the caller must leave that list untouched until the
// archive is closed or discarded. Growing the list is fine, since it moves the QByteArray handles
// and not the heap data they point to.
bool AddEntry(zip_t *AZip, const QString &AName, QList<QByteArray> &AKeep, const QByteArray &ABytes)
{
  AKeep << ABytes;
  zip_source_t *src = zip_source_buffer(AZip, AKeep.last().constData(), zip_uint64_t(AKeep.last().size()), 0);
  if (!src)
    return false;
  // On success the archive takes ownership of src, so it is freed here only when adding fails.
  // With ZIP_FL_OVERWRITE, a repeated name replaces the earlier entry instead of failing.
  if (zip_file_add(AZip, AName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(src);
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  // Must be set before QGuiApplication is constructed, because the platform plugin is chosen
  // there; offscreen lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <emoji-test.txt> <font> <licence> <output.zip>\n", argv[0]);
    return 2;
  }
  const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
  // A font that failed to load has id -1, which gives an empty family list, so the check below
  // covers both cases.
  const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
  if (families.isEmpty()) {
    std::fprintf(stderr, "cannot load the font %s\n", argv[2]);
    return 1;
  }
  QFont font(families.front());
  font.setPixelSize(60);
  QFile list(QString::fromLocal8Bit(argv[1]));
  QFile licence(QString::fromLocal8Bit(argv[3]));
  if (!list.open(QIODevice::ReadOnly) || !licence.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[3]);
    return 1;
  }
  // The archive is built under a temporary name, so a failed run leaves an existing output file as
  // it was.
  const QString tmp = QString::fromLocal8Bit(argv[4]) + ".part";
  int error = 0;
  zip_t *zip = zip_open(QFile::encodeName(tmp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(tmp));
    return 1;
  }
  QList<QByteArray> keep; // libzip reads the buffers when the archive is closed
  bool ok = AddEntry(zip, "LICENSE-NotoColorEmoji.txt", keep, licence.readAll());
  int written = 0, skipped = 0;
  while (ok && !list.atEnd()) {
    const QString line = QString::fromUtf8(list.readLine());
    const qsizetype semi = line.indexOf(u';');
    // The status follows the semicolon: "1F600 ; fully-qualified # ..." passes, while
    // "minimally-qualified" and "unqualified" fail the prefix test. Blank lines have no semicolon
    // and drop out too.
    if (line.startsWith(u'#') || semi < 0 || !line.mid(semi + 1).trimmed().startsWith(u"fully-qualified"))
      continue;
    QString cluster;
    // Joins the code points into one string, so "1F468 200D 1F469" is drawn as a single sequence.
    // Code points above FFFF become surrogate pairs.
    for (const QString &hex : line.left(semi).split(u' ', Qt::SkipEmptyParts)) {
      const char32_t cp = hex.toUInt(nullptr, 16);
      cluster += QString::fromUcs4(&cp, 1);
    }
    QImage image(72, 72, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner block destroys the painter, ending painting before the pixels are read and
      // saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.setFont(font);
      painter.drawText(QRect(0, 0, 72, 72), Qt::AlignCenter, cluster);
    }
    bool drawn = false;
    // One pixel that isn't fully transparent is enough to count as drawn.
    for (int y = 0; y < 72 && !drawn; ++y)
      for (int x = 0; x < 72 && !drawn; ++x)
        drawn = qAlpha(image.pixel(x, y)) != 0;
    if (!drawn) {
      ++skipped;
      continue;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ok = AddEntry(zip, "72x72/" + kivHtml::BuildEmojiAssetKey(cluster, true, true, false) + ".png", keep, png);
    ++written;
  }
  // zip_close does the actual writing and frees the handle only on success; after a failure, or
  // when it was never called, zip_discard must release it.
  if (!ok || zip_close(zip) != 0) {
    std::fprintf(stderr, "writing %s failed\n", qPrintable(tmp));
    zip_discard(zip);
    QFile::remove(tmp);
    return 1;
  }
  // QFile::rename does not overwrite, so the old archive has to go first. If the rename fails, the
  // finished archive stays under its .part name.
  QFile::remove(QString::fromLocal8Bit(argv[4]));
  if (!QFile::rename(tmp, QString::fromLocal8Bit(argv[4]))) {
    std::fprintf(stderr, "cannot move %s into place\n", qPrintable(tmp));
    return 1;
  }
  std::printf("%d emoji images written, %d without a drawing skipped\n", written, skipped);
  return 0;
}
