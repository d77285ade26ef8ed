// libFuzzer entry for the editor clipboard's pure routines. The first byte picks the road, the
// rest is the input:
//   0  "HTML Format" data through the codec and the clean-up chain;
//   1  text/html bytes as a paste reads them (byte-order marks, comments, whole text);
//   2  the clean-up chain over the text with a file: source URL into a temporary base folder that
//      holds a picture, a link out of the folder, a FIFO and a folder, and with a fallback picture;
//   3  DibToBmpFile, SniffImageMimeType and ImageBytesToDataUrl.
// Checked: nothing crashes or hangs (a FIFO named by the input must not block), a BMP file is the
// data behind a 14-byte header that names its size, a data: URL decodes to the bytes it was made
// of, and the clean-up never embeds the picture outside the base folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "richedit/kivRichEditor.Clipboard.h"

using namespace kivRichEditor;

namespace {

struct TFuzzClipFolders {
  QTemporaryDir Root;
  QString SourceUrl;
  QString Fallback;
  QString SecretUrl;
};

void FuzzClipWrite(const QString &APath, const QByteArray &ABytes)
{
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QFile f(APath);
  if (f.open(QIODevice::WriteOnly))
    f.write(ABytes);
}

TFuzzClipFolders &FuzzClipSetUp()
{
  static TFuzzClipFolders *folders = [] {
    auto *f = new TFuzzClipFolders;
    const QString base = f->Root.path() + QStringLiteral("/clip");
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    FuzzClipWrite(base + QStringLiteral("/clip.htm"), "<html>");
    FuzzClipWrite(base + QStringLiteral("/image001.png"), png);
    // The secret differs from the allowed picture by one byte, so an embedded copy is recognisable.
    QByteArray secret = png;
    secret.append('S');
    FuzzClipWrite(f->Root.path() + QStringLiteral("/private/secret.png"), secret);
    f->SecretUrl = QString::fromLatin1(secret.toBase64());
    QFile::link(f->Root.path() + QStringLiteral("/private/secret.png"), base + QStringLiteral("/link.png"));
    ::mkfifo(QFile::encodeName(base + QStringLiteral("/fifo.png")).constData(), 0600);
    QDir().mkpath(base + QStringLiteral("/folder.png"));
    f->SourceUrl = QUrl::fromLocalFile(base + QStringLiteral("/clip.htm")).toString();
    f->Fallback = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    qputenv("APPDATA", QFile::encodeName(f->Root.path() + QStringLiteral("/appdata")));
    FuzzClipWrite(f->Root.path() + QStringLiteral("/appdata/Microsoft/Signatures/a/clip_x.png"), png);
    return f;
  }();
  return *folders;
}

[[noreturn]] void FuzzClipFail(const char *AWhat)
{
  std::fprintf(stderr, "richedit clipboard fuzz: %s\n", AWhat);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  TFuzzClipFolders &folders = FuzzClipSetUp();
  const QByteArray input(reinterpret_cast<const char *>(AData) + 1, qsizetype(ASize - 1));
  QString html;
  switch (AData[0] % 4) {
  case 0:
    DecodeHtmlClipboardData(input, folders.Fallback, html);
    break;
  case 1:
    DecodeClipboardHtmlText(input, folders.Fallback, html);
    break;
  case 2:
    html = CleanClipboardHtml(QString::fromUtf8(input), QString::fromUtf8(input), folders.SourceUrl, folders.Fallback);
    break;
  default: {
    QByteArray bmp;
    if (DibToBmpFile(input, bmp)) {
      if (bmp.size() != input.size() + 14 || !bmp.startsWith("BM") || bmp.mid(14) != input)
        FuzzClipFail("BMP file is not the data behind its header");
      const auto *p = reinterpret_cast<const uchar *>(bmp.constData());
      if ((quint32(p[2]) | quint32(p[3]) << 8 | quint32(p[4]) << 16 | quint32(p[5]) << 24) != quint32(bmp.size()))
        FuzzClipFail("BMP file size field");
    }
    QString url;
    if (ImageBytesToDataUrl(input, url)) {
      const QString mime = SniffImageMimeType(input);
      const QString prefix = QStringLiteral("data:") + mime + QStringLiteral(";base64,");
      if (mime.isEmpty() || !url.startsWith(prefix) || QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()) != input)
        FuzzClipFail("data: URL does not give the bytes back");
    }
    return 0;
  }
  }
  if (html.contains(folders.SecretUrl))
    FuzzClipFail("a picture outside the base folder was embedded");
  return 0;
}
