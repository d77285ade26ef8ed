#pragma once
// The editor's clipboard: copied HTML goes out as text/plain and text/html, pasted HTML comes in
// from text/html (or from a Windows program's "HTML Format" data) and runs through one clean-up
// chain that makes Office markup behave like plain paragraphs, turns CSS classes into inline
// styles, completes table parts and embeds local pictures as data: URLs, so that the edited
// document never points at files on the user's disk. Free routines; the codec, the clean-up chain
// and the picture helpers are pure functions (apart from reading picture files) and can be used
// without a GUI application. UI thread for the clipboard routines.
//
// Pasted HTML is outside input. The limits below guard against it:
// - "HTML Format" or text/html data is read only from 1 byte to 32 MiB, any other clipboard
//   format from 1 byte to 8 MiB; both are checked on the byte size before anything is decoded.
// - Picture bytes become a data: URL only from 1 byte to 8 MiB and only when their first bytes
//   show one of six picture types; a data: URL taken from pasted HTML may have 16 Mi characters.
// - A local picture (file: URL, rooted or relative path, cid:) is read only when its canonical
//   path (links resolved) lies inside the folder of a file: source URL or base, or inside the
//   signature folder, and only when it is a regular file: pasted HTML names the files it embeds,
//   and a fragment naming a private picture, a FIFO or a device must neither copy that file into
//   a record nor hang the editor.
// - The clean-up passes run under the regular-expression wrapper's limits: a limit hit counts as
//   no match, so the pass returns its input.
#include <QByteArray>
#include <QString>

#include <cstdint>

class QMimeData;

namespace kivRichEditor {

inline constexpr qint64 KivClipboardHtmlByteLimit = qint64(32) << 20;      // HTML data read
inline constexpr qint64 KivClipboardFormatByteLimit = qint64(8) << 20;     // any other format read
inline constexpr qint64 KivClipboardPictureByteLimit = qint64(8) << 20;    // picture bytes embedded
inline constexpr qint64 KivClipboardDataUrlCharLimit = qint64(16) << 20;   // data: URL from pasted HTML

// The clipboard type names used on this platform.
inline constexpr const char *KivMimeHtml = "text/html";
inline constexpr const char *KivMimePlainText = "text/plain";
inline constexpr const char *KivMimeWindowsHtmlFormat = "application/x-qt-windows-mime;value=\"HTML Format\"";

// ---------------------------------------------------------------------------------------------
// "HTML Format" codec

// "Version:1.0", StartHTML, EndHTML, StartFragment, EndFragment (10 digits each, "%.10d"), and
// "SourceURL:" with CR and LF removed when ASourceUrl is not empty; every line ends CR LF.
QByteArray BuildHtmlClipboardHeader(qint64 AStartHtml, qint64 AEndHtml, qint64 AStartFragment, qint64 AEndFragment,
                                    const QString &ASourceUrl = QString());
// Header and "<html><body><!--StartFragment-->" + AFragment + "<!--EndFragment--></body></html>",
// UTF-8, offsets in bytes; without a source URL the header has 105 bytes. No NUL is appended.
QByteArray EncodeHtmlClipboardData(const QString &AFragment, const QString &ASourceUrl = QString());
// The cleaned fragment of "HTML Format" data: the offsets when they are read and lie inside the
// data, else the text between the fragment comments; AFallbackPicture (a data: URL or empty) may
// fill the last unresolved local picture. False (AHtml empty) for empty data or when neither the
// offsets nor the comments give a fragment.
bool DecodeHtmlClipboardData(const QByteArray &AData, const QString &AFallbackPicture, QString &AHtml);
// The first "<name>:" up to the next LF, trimmed, as a whole number of at least 0.
bool ReadHtmlClipboardOffset(const QString &AText, const QString &AName, qint64 &AValue);
// The first "<name>:" (case-sensitive) up to the next LF or the end, trimmed; empty when absent.
QString ReadHtmlClipboardField(const QString &AText, const QString &AName);
// AText without any CR or LF.
QString StripLineBreaks(const QString &AText);

// ---------------------------------------------------------------------------------------------
// Pictures

// A device-independent bitmap (header, masks, colours, pixels) as BMP file bytes: the 14-byte
// file header before the unchanged data. False (ABmp empty) when the header is short or its
// sizes do not fit the data.
bool DibToBmpFile(const QByteArray &ADib, QByteArray &ABmp);
// "image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp", "image/x-icon" by the first
// bytes; empty for anything else.
QString SniffImageMimeType(const QByteArray &ABytes);
// Base64 without line breaks.
QString EncodeBase64Compact(const QByteArray &ABytes);
// "data:<type>;base64,<bytes>" for 1 byte to 8 MiB of a recognised picture type.
bool ImageBytesToDataUrl(const QByteArray &ABytes, QString &AUrl);
// A picture source of pasted HTML (data:, file:, cid:, rooted or relative path) as a fresh data:
// URL, resolved against ABaseUrl; False (AUrl empty) for remote sources and anything that cannot
// be read under the rules above.
bool ImageSourceToDataUrl(const QString &ASource, const QString &ABaseUrl, QString &AUrl);
// $APPDATA/Microsoft/Signatures as an absolute path; empty when APPDATA is not set.
QString SignatureFolder();
// A relative source (no ":", not rooted, not "//") inside the signature folder.
bool ResolveSignatureRelativeImage(const QString &ASource, QString &APath);
// The one picture of that file name (also without a leading "clip_") directly in the signature
// folder or in one of its direct subfolders; False for none or several.
bool FindSignatureImageByName(const QString &ASource, QString &APath);
// Empty, cid:, file:, a rooted path, or a text without ":" that does not start with "//".
bool IsLocalImageSource(const QString &ASource);
// A regular file's bytes, 1 byte to ALimit (at most 8 MiB are ever read); False for anything
// else (missing, directory, FIFO, device, empty, too big).
bool ReadRegularFileCapped(const QString &APath, qint64 ALimit, QByteArray &ABytes);

// ---------------------------------------------------------------------------------------------
// Attributes of one start tag

// The first attribute of that name (case ignored), its value without quotes and HTML-decoded;
// empty when absent.
QString ReadTagAttribute(const QString &ATag, const QString &AName);
// The attribute set to AValue in double quotes (a double quote in the value becomes "&quot;");
// added before ">" or "/>" when absent.
QString SetTagAttribute(const QString &ATag, const QString &AName, const QString &AValue);

// ---------------------------------------------------------------------------------------------
// Clean-up chain, in the order CleanClipboardHtml runs it

// A "?" between two Office line-break br tags goes.
QString RemoveMsoLineBreakMarkers(const QString &AFragment);
// "&amp;nbsp;", "&#38;nbsp;" and "&#x26;nbsp;" (any case) become "&nbsp;".
QString RepairEscapedNbsp(const QString &AFragment);
// A fragment that starts with td/th, tr, or caption/colgroup/thead/tbody/tfoot becomes a table.
QString WrapTablePartFragment(const QString &AFragment);
// Declarations of the whole HTML's class rules become the style of every classed start tag of
// the fragment (an existing style follows them); the class attribute stays.
QString InlineClassStyles(const QString &AWholeHtml, const QString &AFragment);
// True when the fragment or the whole HTML mentions "mso" or the whole HTML is Office's.
bool IsOfficeHtml(const QString &AFragment, const QString &AWholeHtml);
// p tags, MsoNormal and mso-no-spacing blocks get zero margins and line height 1.
QString NormalizeMsoParagraphSpacing(const QString &AFragment);
// Empty spans (white space only) go, nested ones too.
QString RemoveEmptyMsoSpans(const QString &AFragment);
// The source URL, or the whole HTML's base href when the source URL is not a file: URL.
QString ResolvePasteBaseUrl(const QString &ASourceUrl, const QString &AWholeHtml);
// Every img gets a data: URL; an unresolved local one takes the fallback picture (once, the last
// such img) or goes; a remote one stays.
QString EmbedFragmentImages(const QString &AFragment, const QString &ABaseUrl, const QString &AFallbackPicture);
// The whole chain.
QString CleanClipboardHtml(const QString &AFragment, const QString &AWholeHtml, const QString &ASourceUrl,
                           const QString &AFallbackPicture);

// ---------------------------------------------------------------------------------------------
// The system clipboard (QClipboard)

// The type the editor writes and reads first: text/html.
QString HtmlClipboardFormat();
// The clipboard needs no opening here; True when a GUI application provides one.
bool OpenClipboardWithRetry();
// The bytes of one type, 1 byte to ALimit; False otherwise.
bool ReadClipboardFormatBytes(const QMimeData *AData, const QString &AFormat, qint64 ALimit, QByteArray &ABytes);
// image/png, image/jpeg, image/bmp (a device-independent bitmap turned into a file), then the
// image the platform converted, as PNG: the first that gives a recognised picture of 1 byte to
// 8 MiB, as data: URL.
bool ReadClipboardImageDataUrl(const QMimeData *AData, QString &AUrl);
// Clipboard HTML bytes as text: UTF-16 after a byte-order mark (either order), else UTF-8;
// trailing NULs removed.
QString DecodeClipboardHtmlBytes(const QByteArray &ABytes);
// text/html bytes as a paste reads them: data that starts with "Version:" through the codec, else
// the text between the fragment comments, else the whole text, each cleaned with AFallbackPicture.
// False only for empty text or undecodable "HTML Format" data.
bool DecodeClipboardHtmlText(const QByteArray &ABytes, const QString &AFallbackPicture, QString &AHtml);
// What a paste of AData inserts: the cleaned HTML fragment, else an img element for a picture
// ("<img src=\"data:…\" alt=\"Bild\">"). False when there is neither.
bool ReadHtmlFromMimeData(const QMimeData *AData, QString &AHtml);
// The mime data a copy puts on the clipboard: text/plain and text/html (the encoded data from
// "<html>" on). Owned by the caller.
QMimeData *BuildHtmlMimeData(const QString &AFragment, const QString &APlainText);
// HTML (or the Windows "HTML Format") is on the clipboard.
bool HtmlClipboardAvailable();
bool ReadHtmlFromClipboard(QString &AHtml);
// Cleans the fragment (no source URL, no fallback picture) and puts it with the plain text on the
// clipboard; False without a clipboard.
bool WriteHtmlToClipboard(const QString &AFragment, const QString &APlainText);

} // namespace kivRichEditor
