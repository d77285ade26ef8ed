#pragma once
// Copying from the HTML viewer: the selection goes on the clipboard as plain text and as HTML in
// the published "HTML Format" layout (a header with byte offsets, the document's style blocks in
// the head, the fragment between start and end markers), a selected image as an img fragment with
// its PNG bytes. The viewer holds a selection as visible text and node positions that do not
// always agree with a re-parsed document, so the routines here also find the DOM range of a
// selected text and check that a serialised fragment really shows that text. The last routine
// resolves a click on a link into its target and download attributes. UI thread.
//
// The text map of a document is kept per text run, not per character: one entry for each text
// node, line break and embedded object, characters found by binary search over the runs. A 5 MB
// mail then costs a few bytes per run instead of 32 bytes per character, with the same answers.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class QMimeData;

namespace kivHtml {

class THtmlDomDocument;

// Where one character of the extracted text comes from (node id and offset in that node's text,
// at its start and its end, end exclusive); also a found range (start and end position).
struct THtmlClipboardSourceCharacter {
  uint64_t StartNodeId = 0;
  int32_t StartOffset = 0;
  uint64_t EndNodeId = 0;
  int32_t EndOffset = 0;
  bool operator==(const THtmlClipboardSourceCharacter &) const = default;
};
using THtmlClipboardSourceCharacters = QList<THtmlClipboardSourceCharacter>;

// A run of extracted characters with one source: a text node's characters (character i of the run
// comes from Start + i to Start + i + 1 of the node) or a line break or object whose characters
// all share the run's start and end.
struct THtmlDomTextSourceRun {
  qsizetype Position = 0;
  qsizetype Length = 0;
  THtmlClipboardSourceCharacter Source;
  bool PerCharacter = false;
  bool operator==(const THtmlDomTextSourceRun &) const = default;
};

class THtmlDomTextSourceMap {
public:
  // Number of characters mapped (the length of the extracted text).
  qsizetype Count() const { return FCount; }
  // The source of character AIndex (0 <= AIndex < Count()).
  THtmlClipboardSourceCharacter At(qsizetype AIndex) const;
  const QList<THtmlDomTextSourceRun> &Runs() const { return FRuns; }
  // One entry per character, for callers that want the flat form.
  THtmlClipboardSourceCharacters ToCharacters() const;
  void Clear();
  void AppendText(uint64_t ANodeId, qsizetype ALength);
  void AppendShared(const THtmlClipboardSourceCharacter &ASource, qsizetype ALength);

private:
  QList<THtmlDomTextSourceRun> FRuns;
  qsizetype FCount = 0;
};

// The visible text of a document in tree order with a map of its characters: block boundaries as
// one CR LF between texts, an embedded object (image) as U+FFFC, head, style, script, title, meta,
// link, base, template and noscript left out. False (outputs empty) without a document or root.
// The walk holds its own stack, so nesting depth costs no call stack.
bool ExtractDomTextWithSourceMap(THtmlDomDocument *ADoc, QString &AText, THtmlDomTextSourceMap &AMap);

// White space (TAB, LF, VT, FF, CR, space, U+0085, U+00A0 and the Unicode separators) runs become
// one space, dropped at both ends; AIndexMap gives each output character's index in AText (a
// space: the first index of its run).
QString CollapseWhitespaceWithIndexMap(const QString &AText, QList<qsizetype> &AIndexMap);
QString CollapseWhitespace(const QString &AText);

// The DOM range of the first occurrence of ASelectedText in the document's text, literally or
// else with white space collapsed on both sides; false (ARange zero) when there is none or the
// selected text is empty. Holds the document's text, no map: the sources of the range's two ends
// come from a second walk that stops once it has passed them.
bool FindDomTextSourceRange(THtmlDomDocument *ADoc, const QString &ASelectedText,
                            THtmlClipboardSourceCharacter &ARange);
// True when the fragment, parsed as a document, shows ASelectedText (white space collapsed,
// case-sensitive).
bool HtmlFragmentMatchesText(const QString &AFragmentHtml, const QString &ASelectedText);
// The inner HTML of the first complete body element (ASCII case ignored); AHtml itself when none.
QString ExtractBodyInnerHtml(const QString &AHtml);
// Every complete style element of the HTML (tags included) in document order, concatenated.
QString ExtractHtmlStyleBlocks(const QString &AHtml);

// The "HTML Format" payload: header ("Version:1.0", StartHTML, EndHTML, StartFragment,
// EndFragment as byte offsets of at least 10 digits, each line ending CR LF), "<html><head>", the
// source's style blocks, "</head><body><!--StartFragment-->", the fragment,
// "<!--EndFragment--></body></html>"; UTF-8, no terminating zero. A pure function.
QByteArray BuildHtmlClipboardPayload(const QString &AFragmentHtml, const QString &ASourceHtml);
// The payload from its opening html tag on (what text/html carries on this platform).
QByteArray HtmlClipboardPayloadDocument(const QByteArray &APayload);

// The data of one copy: text/plain (APlainText) and text/html (AHtmlDocument as given). Owned by
// the caller. The editor's clipboard builds its copies with it too.
QMimeData *BuildHtmlClipboardMimeData(const QByteArray &AHtmlDocument, const QString &APlainText);
// Hands AData to the system clipboard, which owns it from then on; False, and AData freed, when
// there is no clipboard (no GUI application).
bool PutClipboardMimeData(QMimeData *AData);

// Puts one set of data on the system clipboard: text/plain (APlainText) and text/html (the
// payload from "<html>" on, UTF-8). False only when there is no clipboard (no GUI application).
bool WriteHtmlClipboard(const QString &AFragmentHtml, const QString &APlainText, const QString &ASourceHtml);
// The same for an image: an empty text, the HTML and, when APngData is not empty, image/png with
// the PNG bytes.
bool WriteHtmlImageClipboard(const QString &AFragmentHtml, const QString &ASourceHtml, const QByteArray &APngData);

// What a click on a link means: its target and the download attribute of its anchor.
struct THtmlViewerLinkActivation {
  QString Href;
  bool HasDownloadAttribute = false;
  // The download attribute's value as written; a name the host still has to make safe before it
  // names a file with it.
  QString SuggestedFileName;
  bool operator==(const THtmlViewerLinkActivation &) const = default;
};

// ALink.Href = AHref trimmed; true exactly when that is not empty. The anchor is the nearest a
// element around node ANodeId (0: none) whose href equals it, else the only a element of the
// document with that href; its download attribute fills the rest. Reads a parsed copy of AHtml
// only.
bool ResolveLinkActivation(const QString &AHtml, const QString &AHref, THtmlViewerLinkActivation &ALink,
                           uint64_t ANodeId);

} // namespace kivHtml
