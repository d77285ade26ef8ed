/*
 * Moves HTML and pictures between QMimeData or the system clipboard and the editor. A paste first
 * looks for a picture, then decodes HTML with that picture as fallback, and inserts the picture
 * alone when no HTML results. A copy cleans the fragment, encodes it and hands it over with the
 * plain text. The routines keep no state between calls, and output parameters are cleared on
 * entry, so a failed read leaves them empty.
 */
#include "richedit/kivRichEditor.Clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "html/scene/kivHtml.SceneClipboard.h"

namespace kivRichEditor {

// ---------------------------------------------------------------------------------------------
// System clipboard

namespace {

QClipboard *ClipSystemClipboard()
{
  // The cast yields null both without an application object and with a plain QCoreApplication, so
  // QGuiApplication::clipboard() is reached only when a GUI application exists.
  return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

QString HtmlClipboardFormat()
{
  return QString::fromLatin1(KivMimeHtml);
}

bool OpenClipboardWithRetry()
{
  return ClipSystemClipboard() != nullptr;
}

bool ReadClipboardFormatBytes(const QMimeData *AData, const QString &AFormat, qint64 ALimit, QByteArray &ABytes)
{
  ABytes.clear();
  if (!AData || !AData->hasFormat(AFormat))
    return false;
  QByteArray bytes = AData->data(AFormat);
  if (bytes.isEmpty() || bytes.size() > ALimit)
    return false;
  ABytes = std::move(bytes);
  return true;
}

bool ReadClipboardImageDataUrl(const QMimeData *AData, QString &AUrl)
{
  AUrl.clear();
  if (!AData)
    return false;
  QByteArray bytes;
  for (const char *format : {"image/png", "image/jpeg", "image/bmp"}) {
    if (!ReadClipboardFormatBytes(AData, QString::fromLatin1(format), KivClipboardFormatByteLimit, bytes))
      continue;
    // Data already starting with "BM" has its file header and is used as it is. A bare bitmap
    // gains 14 bytes, so one of exactly 8388608 bytes becomes 8388622, exceeds the picture limit
    // and the search goes on.
    if (qstrcmp(format, "image/bmp") == 0 && !bytes.startsWith("BM")) {
      QByteArray file;
      if (!DibToBmpFile(bytes, file))
        continue;
      bytes = std::move(file);
    }
    if (ImageBytesToDataUrl(bytes, AUrl))
      return true;
  }
  if (AData->hasImage()) {
    const QImage image = qvariant_cast<QImage>(AData->imageData());
    if (!image.isNull()) {
      QByteArray png;
      QBuffer buffer(&png);
      if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG") && ImageBytesToDataUrl(png, AUrl))
        return true;
    }
  }
  AUrl.clear();
  return false;
}

bool ReadHtmlFromMimeData(const QMimeData *AData, QString &AHtml)
{
  AHtml.clear();
  if (!AData)
    return false;
  QString picture;
  // The result may be ignored: failure leaves the picture empty, which the decoders accept as no
  // fallback.
  ReadClipboardImageDataUrl(AData, picture);
  QByteArray bytes;
  if (ReadClipboardFormatBytes(AData, QString::fromLatin1(KivMimeWindowsHtmlFormat), KivClipboardHtmlByteLimit, bytes)) {
    if (DecodeHtmlClipboardData(bytes, picture, AHtml))
      return true;
  } else if (ReadClipboardFormatBytes(AData, QString::fromLatin1(KivMimeHtml), KivClipboardHtmlByteLimit, bytes)) {
    if (DecodeClipboardHtmlText(bytes, picture, AHtml))
      return true;
  }
  AHtml.clear();
  if (picture.isEmpty())
    return false;
  // The data: URL holds only a picture type and Base64, so it needs no escaping inside the quotes.
  AHtml = QStringLiteral("<img src=\"") + picture + QStringLiteral("\" alt=\"Bild\">");
  return true;
}

QMimeData *BuildHtmlMimeData(const QString &AFragment, const QString &APlainText)
{
  // The fragment also serves as the whole HTML, so class rules inside it are still found and
  // inlined.
  const QString cleaned = CleanClipboardHtml(AFragment, AFragment, QString(), QString());
  return kivHtml::BuildHtmlClipboardMimeData(kivHtml::HtmlClipboardPayloadDocument(EncodeHtmlClipboardData(cleaned)),
                                             APlainText);
}

bool HtmlClipboardAvailable()
{
  QClipboard *clipboard = ClipSystemClipboard();
  const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  return data && (data->hasFormat(QString::fromLatin1(KivMimeWindowsHtmlFormat)) ||
                  data->hasFormat(QString::fromLatin1(KivMimeHtml)));
}

bool ReadHtmlFromClipboard(QString &AHtml)
{
  AHtml.clear();
  QClipboard *clipboard = ClipSystemClipboard();
  return clipboard && ReadHtmlFromMimeData(clipboard->mimeData(QClipboard::Clipboard), AHtml);
}

bool WriteHtmlToClipboard(const QString &AFragment, const QString &APlainText)
{
  // Checked before building, so no mime data is allocated without a clipboard to take it.
  if (!OpenClipboardWithRetry())
    return false;
  return kivHtml::PutClipboardMimeData(BuildHtmlMimeData(AFragment, APlainText));
}

} // namespace kivRichEditor
