/*
 * Finds the emoji image set, reads single PNG images out of it and draws them in place of text. A
 * draw request goes from DrawEmojiImageFromAssets to TryGetEmojiBitmap, which tries the keys of
 * the cluster against the decoded images and the known misses before LoadLocked reads the archive
 * or folder. The source and both caches live in one process-wide state. Functions ending in Locked
 * expect its mutex to be held already and must not call the public functions that take it, since
 * std::mutex cannot be locked twice by one thread.
 */
#include "html/pipeline/uEmojiImageRenderer.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "platform/os/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>

#include <zip.h>

#include <mutex>

#ifndef KIV_INSTALL_PREFIX
#define KIV_INSTALL_PREFIX "/usr/local"
#endif

namespace kivHtml {

namespace {

// Compared with the unpacked size of an entry, or the size of a file, before its content is read.
constexpr qint64 MaxEntryBytes = 1 << 20;
constexpr int MaxImageSide = 512;

struct TEmojiState {
  std::mutex Lock;
  // True once the search has run. With an empty Location it means that there is no set, so lookups
  // do not search again.
  bool Resolved = false;
  QString Location;
  zip_t *Archive = nullptr;
  // Lower-case key to entry number. The numbers belong to the open Archive, so CloseArchiveLocked
  // drops both together.
  QHash<QString, zip_uint64_t> Index;
  QHash<QString, QImage> Bitmaps;
  // Keys that gave no usable image; TryGetEmojiBitmap skips them until the next reset.
  QSet<QString> Misses;
  ~TEmojiState()
  {
    // zip_discard closes the archive without writing anything back.
    if (Archive)
      zip_discard(Archive);
  }
};

TEmojiState &State()
{
  static TEmojiState state;
  return state;
}

void CloseArchiveLocked(TEmojiState &S)
{
  if (S.Archive)
    zip_discard(S.Archive);
  S.Archive = nullptr;
  S.Index.clear();
}

// Decodes PNG bytes after checking the declared size; null for anything else.
QImage DecodeChecked(QIODevice &ADevice)
{
  QImageReader reader(&ADevice, "png");
  // The size comes from the image header, so an oversized picture is refused before memory for its
  // pixels is needed.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > MaxImageSide || size.height() > MaxImageSide)
    return QImage();
  QImage image;
  if (!reader.read(&image) || image.isNull())
    return QImage();
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Opens the archive and builds the index. On failure Location becomes empty while Resolved stays
// true, so later lookups miss without trying again.
void OpenArchiveLocked(TEmojiState &S)
{
  int error = 0;
  zip_t *archive = zip_open(QFile::encodeName(S.Location).constData(), ZIP_RDONLY, &error);
  if (!archive) {
    S.Location.clear(); // a broken archive is given up for the process
    return;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) {
    zip_discard(archive);
    S.Location.clear();
    return;
  }
  S.Archive = archive;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    const char *raw = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
    if (!raw)
      continue;
    QString name = QString::fromUtf8(raw);
    name.replace(u'\\', u'/');
    // Drops the folders, so 72x72/1F600.png is found as 1f600. If two folders hold the same file
    // name, the later entry replaces the earlier one.
    const QString file = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    // Skips names without a dot and names with nothing before it, which would give an empty key.
    if (dot <= 0 || !FastSameText(QStringView(file).mid(dot), u".png"))
      continue;
    S.Index.insert(AsciiLower(file.left(dot)), i);
  }
}

void EnsureSourceLocked(TEmojiState &S)
{
  if (!S.Resolved) {
    S.Resolved = true;
    S.Location = ResolveEmojiAssetLocation();
  }
  // A folder needs no opening: Archive stays null, and the lookups go to the file system.
  if (!S.Location.isEmpty() && !S.Archive && QFileInfo(S.Location).isFile())
    OpenArchiveLocked(S);
}

// Tells that an entry or file exists, not that it decodes. In a folder the lower-case file name is
// looked up, which matters where the file system distinguishes case.
bool HasAssetLocked(TEmojiState &S, const QString &AKey)
{
  EnsureSourceLocked(S);
  const QString key = AsciiLower(AKey);
  if (S.Archive)
    return S.Index.contains(key);
  if (S.Location.isEmpty() || !QFileInfo(S.Location).isDir())
    return false;
  return QFileInfo(QDir(S.Location).filePath(key + ".png")).isFile();
}

QImage LoadLocked(TEmojiState &S, const QString &AKey)
{
  // Also opens the source on first use. The test is needed for the index below: QHash::value gives
  // 0 for an unknown key, which is the number of the first entry.
  if (!HasAssetLocked(S, AKey))
    return QImage();
  const QString key = AsciiLower(AKey);
  if (S.Archive) {
    const zip_uint64_t entry = S.Index.value(key);
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known, because it sets the buffer and the expected length of the read.
    if (zip_stat_index(S.Archive, entry, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > MaxEntryBytes)
      return QImage();
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    zip_file_t *file = zip_fopen_index(S.Archive, entry, 0);
    if (!file)
      return QImage();
    const zip_int64_t got = zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    // A short or failed read counts as a miss, so a partly filled buffer does not reach the
    // decoder.
    if (got != zip_int64_t(st.size))
      return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodeChecked(buffer);
  }
  QFile file(QDir(S.Location).filePath(key + ".png"));
  if (file.size() > MaxEntryBytes || !file.open(QIODevice::ReadOnly))
    return QImage();
  return DecodeChecked(file);
}

} // namespace

QString ExistingFullPath(const QString &APath)
{
  if (APath.isEmpty())
    return QString();
  const QFileInfo info(APath);
  if (!info.exists())
    return QString();
  return QDir::cleanPath(info.absoluteFilePath());
}

QStringList EmojiAssetLocationCandidates()
{
  const QString program = ProgramFolder();
  const QString share = QStringLiteral(KIV_INSTALL_PREFIX "/share/kivERP/emojis");
  // An unset variable gives an empty first entry, which ResolveEmojiAssetLocation skips.
  return {qEnvironmentVariable("KIVMAIL_EMOJI_ASSETS").trimmed(),
          QDir(program).filePath("Assets/Emojis/kivmail-emojis.zip"),
          QDir(program).filePath("Assets/Emojis/72x72"),
          share + "/kivmail-emojis.zip",
          share + "/72x72"};
}

QString ResolveEmojiAssetLocation()
{
  for (const QString &candidate : EmojiAssetLocationCandidates()) {
    // A relative value would make the start folder supply images.
    if (candidate.isEmpty() || QDir::isRelativePath(candidate))
      continue;
    const QString full = ExistingFullPath(candidate);
    if (!full.isEmpty())
      return full;
  }
  return QString();
}

QString EnsureEmojiSource()
{
  TEmojiState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  EnsureSourceLocked(s);
  return s.Location;
}

bool HasEmojiAsset(const QString &AKey)
{
  TEmojiState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  return HasAssetLocked(s, AKey);
}

// Goes past the decoded images and the misses and reads the source on each call.
QImage LoadEmojiBitmap(const QString &AKey)
{
  TEmojiState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  return LoadLocked(s, AKey);
}

// The first candidate key with an image wins. On false, ABitmap and AKey are left untouched.
bool TryGetEmojiBitmap(const QString &ACluster, QImage &ABitmap, QString &AKey)
{
  if (!IsEmojiCluster(ACluster))
    return false;
  TEmojiState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  EnsureSourceLocked(s);
  for (const QString &key : EmojiAssetKeyCandidates(ACluster)) {
    const auto cached = s.Bitmaps.constFind(key);
    if (cached != s.Bitmaps.cend()) {
      ABitmap = cached.value();
      AKey = key;
      return true;
    }
    if (s.Misses.contains(key))
      continue;
    const QImage image = LoadLocked(s, key);
    if (image.isNull()) {
      // Covers missing files as well as oversized or undecodable ones.
      s.Misses.insert(key);
      continue;
    }
    s.Bitmaps.insert(key, image);
    ABitmap = image;
    AKey = key;
    return true;
  }
  return false;
}

bool DrawEmojiImageFromAssets(IHtmlCanvas &ACanvas, const QString &AText, const TRectF &ARect, float AOpacity)
{
  if (!IsPaintableRect(ARect))
    return false;
  QImage bitmap;
  QString key;
  if (!TryGetEmojiBitmap(AText, bitmap, key))
    return false;
  // The lock is already released here; bitmap is a copy of its own, so a reset in another thread
  // does not affect the drawing.
  ACanvas.DrawImage(bitmap, TRectF{0, 0, float(bitmap.width()), float(bitmap.height())}, ARect, AOpacity);
  return true;
}

void InstallHtmlEmojiImageRenderer()
{
  SetHtmlEmojiImageDrawer(&DrawEmojiImageFromAssets);
}

// Clearing Resolved also gives an archive that failed to open another chance.
void ResetEmojiImageRenderer()
{
  TEmojiState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  CloseArchiveLocked(s);
  s.Bitmaps.clear();
  s.Misses.clear();
  s.Location.clear();
  s.Resolved = false;
}

} // namespace kivHtml
