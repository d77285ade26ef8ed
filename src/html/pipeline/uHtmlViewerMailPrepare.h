#pragma once
// The preparation roads. The generic road turns any HTML text into the minimal document the
// viewer lays out: scripts run once against a parsed copy, style blocks and body attributes
// kept, markup without content stripped, the markup repaired, mails that are really text with
// stray CSS and URLs flattened. The lenient road skips the scripts and keeps only the primary
// content; the pipeline takes it after a code-page failure. The mail road first undoes the
// damage mail carries (a second copy of the document, quoted-printable leftovers, astral
// characters sent as text markers, Office conditional comments, inline attachments) and then
// takes the generic or the lenient road.
//
// Nothing here fetches anything. Inline attachments become data: URIs or file: URLs of files
// under a root the resource loader trusts; the fields of an attachment are checked before they
// reach the markup, so a hostile MIME type or path cannot leave its attribute.
#include <QByteArray>
#include <QString>

#include "html/pipeline/uKivMailViewerDto.h"
#include "html/script/kivHtml.ScriptRunOnce.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

// ---- Generic road ------------------------------------------------------------------------------

QString PrepareGenericHtml(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions,
                           THtmlViewerJavaScriptResult &AJavaScript);
QString PrepareLenientHtml(const QString &AHtml, bool AFormsKept);
// The primary content as an HTML fragment; empty when none was found.
QString ExtractPrimaryContent(const QString &AHtml);
bool IsTextLikeHtml(const QString &AHtml);
QString FlattenTextLikeHtml(const QString &AHtml);
// Every whole style element in order, each followed by CR LF; empty when there is none.
QString CollectStyleBlocks(const QString &AHtml);
QString StripNonContentMarkup(const QString &AHtml);
// The text between the body tag and "</body>" (or the end); the whole text without a body tag.
QString ExtractBodyInner(const QString &AHtml);
// "<html><head><meta charset="utf-8">" + styles + "</head><body" [+ " " + attributes] + ">" +
// content + "</body></html>".
QString AssemblePreparedDocument(const QString &AStyleBlocks, const QString &ABodyAttributes, const QString &AContent);

// "(?is)\s{2,}" replaced by one blank (white space as the patterns read it: blank, tab, LF,
// VT, FF, CR), in one pass; a text without such a run comes back shared.
QString CollapseWhitespaceRuns(const QString &AText);

// ---- Mail road ---------------------------------------------------------------------------------

QString PrepareMailHtml(const QString &AHtml, const TMailViewerMessageDto &AMessage,
                        const THtmlViewerPrepareOptions &AOptions, THtmlViewerJavaScriptResult &AJavaScript);
QString PrepareLenientMailHtml(const QString &AHtml, const TMailViewerMessageDto &AMessage);
QString CleanMailHtml(const QString &AHtml, const TMailViewerMessageDto &AMessage);

QString CutDuplicatedDocument(const QString &AHtml);
QString InlineCidReferences(const QString &AHtml, const TMailViewerMessageDto &AMessage);
bool HasQuotedPrintableArtefacts(const QString &AHtml);
QString RepairQuotedPrintableArtefacts(const QString &AHtml);
// UTF-8 when the bytes are valid UTF-8 without U+FFFD, else Windows-1252 (its five undefined
// bytes as U+FFFD).
QString DecodeQuotedPrintableBytes(const QByteArray &ABytes);
QString DecodeUtf32Markers(const QString &AHtml);
QString StripMsoConditionalComments(const QString &AHtml);

// The attachment checks of InlineCidReferences.
// An RFC 2045 "type/subtype" (tokens, no parameters) after trimming, else
// "application/octet-stream".
QString SafeInlineMimeType(const QString &AMimeType);
// Base64 content with white space removed; false for another character or more than
// KInlineAttachmentMaxBytes decoded.
bool SanitizeInlineBase64(const QString &AContent, QString &AClean);
// A percent-encoded file: URL of a regular file under a root trusted by the shared resource
// loader; empty otherwise.
QString TrustedInlineFileUrl(const QString &AFilePath);
inline constexpr qsizetype KInlineAttachmentMaxBytes = qsizetype(32) * 1024 * 1024;

} // namespace kivHtml
