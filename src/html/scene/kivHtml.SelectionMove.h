#pragma once
// Keyboard movement of the caret over the selectable tokens: by grapheme cluster, by word, to the
// edges of the visual line, by line or page at a remembered horizontal goal, and to the start or
// end of the document. Movement is visual: left and right follow the direction of the token the
// caret is in. The viewer maps keys to movement codes, keeps the goal x and scrolls; this unit
// only computes the new selection.
#include <QString>

#include <cstdint>

#include "html/scene/kivHtml.Selection.h"

namespace kivHtml {

// Movement codes passed by the viewer.
enum : uint8_t {
  KHtmlMoveClusterLeft = 0,  // Left
  KHtmlMoveClusterRight = 1, // Right
  KHtmlMoveWordLeft = 2,     // Ctrl + Left
  KHtmlMoveWordRight = 3,    // Ctrl + Right
  KHtmlMoveLineStart = 4,    // Home
  KHtmlMoveLineEnd = 5,      // End
  KHtmlMoveLineUp = 6,       // Up
  KHtmlMoveLineDown = 7,     // Down
  KHtmlMovePageUp = 8,       // Page Up
  KHtmlMovePageDown = 9,     // Page Down
  KHtmlMoveDocumentStart = 10, // Ctrl + Home
  KHtmlMoveDocumentEnd = 11    // Ctrl + End
};

// The new selection after one key press; false when nothing moved (ANewSelection is then a copy
// of ASelection). Without AExtend a selection that is not collapsed only collapses for codes 0
// to 3 (code 0 to its start, 1 to 3 to its end). A negative AGoalX means no goal: the x of the
// active point is used for line and page moves.
bool MoveTextSelection(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection, uint8_t AKind,
                       float APageHeight, float AGoalX, THtmlTextSelection &ANewSelection, bool AExtend);

// ---- steps from the active point; each false when there is no new point
bool MoveSelectionPointByCluster(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                                 bool ALeft, THtmlTextSelectionPoint &ANewPoint);
bool MoveSelectionPointByWord(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                              bool ALeft, THtmlTextSelectionPoint &ANewPoint);
bool MoveSelectionPointToLineEdge(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                                  bool AStart, THtmlTextSelectionPoint &ANewPoint);
bool MoveSelectionPointByLine(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                              bool AUp, float AGoalX, THtmlTextSelectionPoint &ANewPoint);
bool MoveSelectionPointByPage(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                              bool AUp, float APageHeight, float AGoalX, THtmlTextSelectionPoint &ANewPoint);

// ---- helpers
// x of the point in its token: proportional to offset / length (from the right for right to
// left); the token's left for an empty text.
float SelectionPointX(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint);
// The vertical extents overlap by more than 1 px.
bool TokensShareLine(const THtmlSelectableTextToken &A, const THtmlSelectableTextToken &B);
// The offset at the token's visual left (AAtLeft) or right edge.
int TokenEdgeTextOffset(const THtmlSelectableTextToken &AToken, bool AAtLeft);
QString JoinTokenTexts(const THtmlSelectableTextTokens &ATokens);
// Lengths of the earlier tokens plus the point's offset clamped to its token.
int GlobalTextOffsetOf(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint);
// The token holding a global offset; at a boundary between two tokens the next one when
// APreferNext, else the earlier one.
THtmlTextSelectionPoint SelectionPointAtGlobalOffset(const THtmlSelectableTextTokens &ATokens, int AOffset,
                                                     bool APreferNext);
int NextWordBoundary(const QString &AText, int AOffset);
int PreviousWordBoundary(const QString &AText, int AOffset);
// 0 white space, 1 word (letter, mark, number, connector punctuation), 2 other (also empty).
int WordCharacterClass(QStringView ACluster);
// The cluster starting at AOffset (empty at the end); the cluster ending at AOffset (empty at 0),
// its start in AStart.
QStringView ClusterAt(const QString &AText, int AOffset);
QStringView ClusterBefore(const QString &AText, int AOffset, int &AStart);

} // namespace kivHtml
