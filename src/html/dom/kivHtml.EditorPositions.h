#pragma once
// Editor positions: (node id, offset) pairs. In a text node the offset counts UTF-16 code units
// before the position; around an atomic node (br, hr, picture, an img outside a picture) it is
// 0 before and 1 after; in a document or element it is a child index. The document's
// NormalizeEditorRangeById moves positions onto such leaves; the predicates below are shared by
// every editing command.
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kivHtml {

// A selection in DOM terms: node id and offset in that node's text for each end; all zero is no
// range. Collapsed when both ends are equal.
struct THtmlTextSourceRange {
  uint64_t StartNodeId = 0;
  int32_t StartTextOffset = 0;
  uint64_t EndNodeId = 0;
  int32_t EndTextOffset = 0;
  bool operator==(const THtmlTextSourceRange &) const = default;
};

class THtmlNode;

// br, hr, picture, or an img whose parent is not a picture: the caret treats it as one character.
bool IsEditorAtomicNode(const THtmlNode *ANode);
// head, style, script, title, meta, link, base, template, or contenteditable="false":
// leaf searches never enter it.
bool IsNonEditableElement(const THtmlNode *ANode);
// First (last) text node or atomic node of the subtree in document order, the node included;
// comments, doctypes, raw text and non-editable elements are skipped. Iterative.
THtmlNode *FirstCaretLeaf(THtmlNode *ANode);
THtmlNode *LastCaretLeaf(THtmlNode *ANode);

// An offset that falls between the two halves of a surrogate pair, moved to the pair's start
// (AForward false) or past its end (AForward true); any other offset comes back unchanged. The
// commands cut text only at what this returns, so no lone half is ever written.
int CodePointBoundary(const QString &AText, int AOffset, bool AForward);
// Both ends of a range in text on code point boundaries: the earlier end moves back and the later
// one forward, so that a character cut by the range is covered whole; a collapsed position moves
// back to the start of its character. AStartFirst tells which end comes first in the document
// (ignored when both ends lie in one node, where the offsets decide).
void SnapRangeToCodePoints(const THtmlNode *AStartNode, int &AStartOffset, const THtmlNode *AEndNode,
                           int &AEndOffset, bool AStartFirst);

// An offset inside a user-perceived character (an extended grapheme cluster of Unicode's text
// segmentation: a base with its combining marks, a Hangul syllable of jamo, an emoji joined by
// U+200D, a flag of two regional indicators, CR LF) moved to the cluster's start (AForward false)
// or end (AForward true); an offset on a boundary (0 and the text's length included) comes back
// unchanged. The range commands cut text only where this allows, so that no edit splits what
// the user sees as one character.
int GraphemeBoundary(const QString &AText, int AOffset, bool AForward);
// SnapRangeToCodePoints with cluster boundaries: the earlier end moves back and the later one
// forward, a collapsed position moves back to the start of its cluster.
void SnapRangeToGraphemes(const THtmlNode *AStartNode, int &AStartOffset, const THtmlNode *AEndNode,
                          int &AEndOffset, bool AStartFirst);

// URL checks of the editor. A URL with a character below U+0021 has no valid scheme.
bool ExtractUrlScheme(const QString &AUrl, QString &AScheme);
// Relative references and http, https, mailto, tel, ftp, sms.
bool IsAllowedLinkHref(const QString &AHref);
// Relative references, http, https, cid, file (images the user picks from disk), and data URLs
// of the raster image types.
bool IsAllowedEditorImageSource(const QString &ASource);

} // namespace kivHtml
