#pragma once
// Emoji drawn as colour images instead of font glyphs. The image set (PNG files named by asset
// key, 72x72) is a ZIP archive or a folder found once per process:
//   1. the environment variable KIVMAIL_EMOJI_ASSETS (archive or folder);
//   2. <program folder>/Assets/Emojis/kivmail-emojis.zip, then .../Assets/Emojis/72x72;
//   3. <install prefix>/share/kivERP/emojis/kivmail-emojis.zip, then .../emojis/72x72.
// The working folder never supplies images. Archive entries are read into memory, never
// extracted; an entry above 1 MiB or an image declaring more than 512x512 pixels is a miss.
// Without a set every lookup misses and the painters draw emoji as text.
//
// One lock guards the source, the archive index, the decoded images and the misses for a whole
// lookup; images handed out are shared copies that stay valid after the lock is released.
#include <QImage>
#include <QString>
#include <QStringList>

namespace kivHtml {

class IHtmlCanvas;
struct TRectF;

// The full, normalised path of an existing file or folder; empty otherwise.
QString ExistingFullPath(const QString &APath);
// The paths tried in order.
QStringList EmojiAssetLocationCandidates();
// The first existing candidate, or empty.
QString ResolveEmojiAssetLocation();
// The resolved source location (empty without one); resolves and opens it on first use.
QString EnsureEmojiSource();
bool HasEmojiAsset(const QString &AKey);
// A new image for the key, or a null image.
QImage LoadEmojiBitmap(const QString &AKey);
// The image of an emoji cluster through its asset key candidates, and the key that found it.
bool TryGetEmojiBitmap(const QString &ACluster, QImage &ABitmap, QString &AKey);
// The renderer behind the engine's DrawEmojiImage: the whole image stretched into the
// rectangle with the opacity, unsmoothed.
bool DrawEmojiImageFromAssets(IHtmlCanvas &ACanvas, const QString &AText, const TRectF &ARect, float AOpacity);
// Makes the renderer the engine's emoji drawer (at program start, as the Qt measurer).
void InstallHtmlEmojiImageRenderer();
// Closes the archive and forgets the source, the images and the misses: the next lookup
// resolves the location again (shut-down, tests).
void ResetEmojiImageRenderer();

} // namespace kivHtml
