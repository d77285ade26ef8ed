/*
 * Checks the way from an emoji cluster to pixels: where the image set is looked for, how a folder
 * or ZIP archive is read, and what reaches the canvas. The fixtures write one-colour PNG squares,
 * so one pixel tells which file a lookup chose. The source in use is held between lookups, so a
 * test writes its files, sets the environment variable and resets the renderer before it looks
 * anything up.
 */
#include <gtest/gtest.h>

#include "html/pipeline/uEmojiImageRenderer.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "platform/os/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <thread>
#include <zip.h>

using namespace kivHtml;

namespace {

const QString Grin = QString::fromUtf16(u"\U0001F600");
const QString Family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString Flag = QString::fromUtf16(u"\U0001F1E9\U0001F1EA");

QByteArray Png(QColor AColor, int ASide = 72)
{
  QImage image(ASide, ASide, QImage::Format_ARGB32);
  image.fill(AColor);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A failed ASSERT here leaves just this helper, not the calling test. The file is closed, and so
// written out, when f goes out of scope.
void WriteFile(const QString &APath, const QByteArray &ABytes)
{
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QFile f(APath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(ABytes);
}

// A ZIP archive with the given entries (name, bytes).
void WriteZip(const QString &APath, const QList<QPair<QString, QByteArray>> &AEntries)
{
  int error = 0;
  zip_t *z = zip_open(QFile::encodeName(APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  QList<QByteArray> keep; // libzip reads the buffers when the archive is closed
  for (const auto &[name, bytes] : AEntries) {
    // The list may move its QByteArray objects as it grows, but their character data stay in
    // place, so pointers handed to libzip earlier remain valid.
    keep << bytes;
    zip_source_t *src = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
    ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Returns the centre pixel of the 72-pixel square, or 0 for a miss. 0 is fully transparent, so it
// differs from the opaque colours of the fixtures. On a miss AKey is left as it was.
QRgb Lookup(const QString &ACluster, QString *AKey = nullptr)
{
  QImage image;
  QString key;
  if (!TryGetEmojiBitmap(ACluster, image, key))
    return 0;
  if (AKey)
    *AKey = key;
  return image.pixel(36, 36);
}

class HtmlEmojiImages : public ::testing::Test {
protected:
  void SetUp() override { ResetEmojiImageRenderer(); }
  // The folder FDir goes away with the fixture object after this, so the renderer must not hold on
  // to it.
  void TearDown() override
  {
    qunsetenv("KIVMAIL_EMOJI_ASSETS");
    ResetEmojiImageRenderer();
  }
  void UseAssets(const QString &APath)
  {
    qputenv("KIVMAIL_EMOJI_ASSETS", ("  " + APath + " ").toUtf8()); // trimmed
    ResetEmojiImageRenderer();
  }
  QTemporaryDir FDir;
};

} // namespace

TEST_F(HtmlEmojiImages, FolderSource)
{
  const QString folder = FDir.filePath("72x72");
  WriteFile(folder + "/1f600.png", Png(Qt::red));
  WriteFile(folder + "/1f468.png", Png(Qt::blue));
  WriteFile(folder + "/1f601.png", "not a png");
  UseAssets(folder);
  EXPECT_EQ(EnsureEmojiSource(), QDir::cleanPath(folder));
  QString key;
  EXPECT_EQ(Lookup(Grin, &key), QColor(Qt::red).rgba());
  EXPECT_EQ(key, "1f600");
  // The family has only its first person's image: found through the last candidate key.
  EXPECT_EQ(Lookup(Family, &key), QColor(Qt::blue).rgba());
  EXPECT_EQ(key, "1f468");
  EXPECT_EQ(Lookup(QString::fromUtf16(u"\U0001F601")), 0u); // does not decode: a miss
  EXPECT_EQ(Lookup("a"), 0u);
  EXPECT_TRUE(HasEmojiAsset("1F600"));
  EXPECT_FALSE(HasEmojiAsset("1f602"));
}

TEST_F(HtmlEmojiImages, ArchiveSource)
{
  // One colour compresses to far below 1 MiB, so this entry meets the pixel limit and not the size
  // limit.
  QImage huge(600, 600, QImage::Format_ARGB32);
  huge.fill(Qt::green);
  QByteArray hugePng;
  QBuffer b(&hugePng);
  b.open(QIODevice::WriteOnly);
  huge.save(&b, "PNG");
  // The reverse case: a valid 72x72 image whose padding alone has 1100 * 1024 = 1126400 bytes,
  // above 1048576.
  QByteArray big = Png(Qt::yellow);
  big.append(QByteArray(1100 * 1024, '\0')); // PNG readers ignore what follows IEND
  const QString zip = FDir.filePath("set.zip");
  // Keys come from the last part of the name in lower case, with slash or backslash as separator:
  // Flags/1F1E9-1F1EA.PNG is found as 1f1e9-1f1ea.
  WriteZip(zip, {{"Flags/1F1E9-1F1EA.PNG", Png(Qt::red)},
                 {"emoji\\1f600.png", Png(Qt::cyan)},
                 {"1f601.png", hugePng},
                 {"1f602.png", big},
                 {"readme.txt", "x"},
                 {"1f468.png", Png(Qt::gray)},
                 {"sub/1f468.png", Png(Qt::blue)}});
  UseAssets(zip);
  EXPECT_EQ(EnsureEmojiSource(), QDir::cleanPath(zip));
  EXPECT_EQ(Lookup(Flag), QColor(Qt::red).rgba());
  EXPECT_EQ(Lookup(Grin), QColor(Qt::cyan).rgba());
  EXPECT_EQ(Lookup(QString::fromUtf16(u"\U0001F601")), 0u) << "more than 512x512 pixels";
  EXPECT_EQ(Lookup(QString::fromUtf16(u"\U0001F602")), 0u) << "entry above 1 MiB";
  EXPECT_EQ(Lookup(Family), QColor(Qt::blue).rgba()) << "a later entry of the same key wins";
  EXPECT_FALSE(HasEmojiAsset("readme"));
  // Nothing is extracted next to the archive.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"set.zip"}));

  // A broken archive is given up for the process: no emoji image at all.
  const QString broken = FDir.filePath("broken.zip");
  WriteFile(broken, "PK not really");
  UseAssets(broken);
  EXPECT_EQ(EnsureEmojiSource(), QString());
  EXPECT_EQ(Lookup(Grin), 0u);
}

// The environment wins over the program folder; without either no emoji is drawn; a relative
// value (the start folder) is not used.
TEST_F(HtmlEmojiImages, LocationOrder)
{
  const QString programAssets = ProgramFolder() + "Assets";
  // The test fills this folder and later deletes it with all its contents, so it must stop if one
  // is there already.
  ASSERT_FALSE(QFileInfo::exists(programAssets)) << "leftover " << programAssets.toStdString();
  WriteFile(programAssets + "/Emojis/72x72/1f600.png", Png(Qt::blue));
  const QString folder = FDir.filePath("env");
  WriteFile(folder + "/1f600.png", Png(Qt::red));
  UseAssets(folder);
  EXPECT_EQ(Lookup(Grin), QColor(Qt::red).rgba());
  qunsetenv("KIVMAIL_EMOJI_ASSETS");
  ResetEmojiImageRenderer();
  EXPECT_EQ(Lookup(Grin), QColor(Qt::blue).rgba());
  // With the program folder's images gone, the relative value is the one candidate left for the
  // check that follows.
  QDir(programAssets).removeRecursively();

  ResetEmojiImageRenderer();
  QTemporaryDir start;
  WriteFile(start.filePath("rel/1f600.png"), Png(Qt::red));
  const QString old = QDir::currentPath();
  // From here rel names an existing image folder, so the empty source below shows a refusal and
  // not a missing path.
  QDir::setCurrent(start.path());
  UseAssets("rel");
  EXPECT_EQ(EnsureEmojiSource(), QString());
  THtmlRecordingCanvas canvas;
  InstallHtmlEmojiImageRenderer();
  EXPECT_FALSE(DrawEmojiImage(&canvas, Grin, TRectF{0, 0, 16, 16}, 1));
  QDir::setCurrent(old);
  SetHtmlEmojiImageDrawer({});
}

TEST_F(HtmlEmojiImages, DrawsInsideTheRectangleOnly)
{
  WriteFile(FDir.filePath("set/1f600.png"), Png(Qt::red));
  UseAssets(FDir.filePath("set"));
  const THtmlEmojiImageDrawer previous = SetHtmlEmojiImageDrawer({});
  InstallHtmlEmojiImageRenderer();
  QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels of target are read.
    QPainter painter(&target);
    THtmlQtCanvas canvas(painter);
    EXPECT_TRUE(DrawEmojiImage(&canvas, Grin, TRectF{10, 10, 30, 30}, 1));
    EXPECT_TRUE(DrawEmojiImage(&canvas, Grin, TRectF{40, 40, 60, 60}, 0.5f));
    EXPECT_FALSE(DrawEmojiImage(&canvas, Grin, TRectF{5, 5, 5, 30}, 1)); // empty rectangle
    EXPECT_FALSE(DrawEmojiImage(&canvas, "x", TRectF{0, 0, 8, 8}, 1));   // no emoji
  }
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const QColor c = target.pixelColor(x, y);
      // Upper bounds are excluded: 10 to 30 covers pixels 10 to 29. Scaling 72 pixels to 20 must
      // leave no soft fringe. At opacity 0.5 over white, green ends near 255 * 0.5 = 127, within
      // the accepted range.
      if (x >= 10 && x < 30 && y >= 10 && y < 30)
        ASSERT_EQ(c, QColor(Qt::red)) << x << "," << y;
      else if (x >= 40 && x < 60 && y >= 40 && y < 60)
        ASSERT_TRUE(c.red() == 255 && c.green() > 100 && c.green() < 155) << x << "," << y << " half red";
      else
        ASSERT_EQ(c, QColor(Qt::white)) << x << "," << y;
    }
  THtmlRecordingCanvas recording;
  EXPECT_TRUE(DrawEmojiImage(&recording, Grin, TRectF{0, 0, 16, 16}, 0.25f));
  ASSERT_EQ(recording.DrawOps().size(), 1);
  EXPECT_EQ(recording.DrawOps().front().ToText(), "image 72x72 0 0 72 72 -> 0 0 16 16 opacity=0.25");
  SetHtmlEmojiImageDrawer(previous);
}

TEST_F(HtmlEmojiImages, ThreadsGetTheSameImage)
{
  const QString zip = FDir.filePath("set.zip");
  WriteZip(zip, {{"1f600.png", Png(Qt::red)}});
  UseAssets(zip);
  // Equal non-zero cache keys mean that the images share one set of pixel data. UseAssets has just
  // reset the renderer, so the threads compete for the first lookup. Each thread writes its own
  // slot, so no lock is needed, and a slot left at 0 is a failed lookup.
  qint64 keys[16] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&keys, i] {
      QImage image;
      QString key;
      if (TryGetEmojiBitmap(Grin, image, key))
        keys[i] = image.cacheKey();
    });
  for (std::thread &t : threads)
    t.join();
  for (qint64 k : keys) {
    EXPECT_NE(k, 0);
    EXPECT_EQ(k, keys[0]);
  }
}
