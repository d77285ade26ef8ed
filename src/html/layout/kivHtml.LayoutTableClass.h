#pragma once
// Predicates that tell a mail template's layout tables (wrappers, centring tables, one-cell
// boxes, column rows, spacer rows) from real data tables. Pure functions of the node tree; only
// the visible-children probes they build on resolve styles. Every walk is iterative.
#include <array>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

namespace kivHtml {

class THtmlNode;
struct THtmlLayoutBuildState;

bool IsTableSectionTag(QStringView ATag);
// The element's only row, counting direct rows and the rows of its sections (a section must hold
// exactly one row itself, an empty one fails).
bool FindSingleTableRow(const THtmlNode *AElement, const THtmlNode *&ARow);
// The only cell of a one-row table, without spans and without loose text.
bool FindSingleTableCell(const THtmlNode *ATable, const THtmlNode *&ACell);
bool HasBuilderBlockClass(const THtmlNode *ATable);
bool IsStructuralLayoutTable(const THtmlNode *ATable);
// With a build state the answer is kept per node for the run (the card, wrapper and section
// probes ask it of every table several times).
bool IsLayoutTable(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// With a build state the answers for every table of the subtree are computed in one pass and
// kept for the run (also for HasStyledRows, IsArticleTable and HasColumnBuilderClass).
bool IsSingleColumnTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
int CountStyledRowsAndCells(const THtmlNode *ANode);
bool IsArticleTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
bool IsSoleContentChain(const THtmlNode *ATable);
bool HasColumnBuilderClass(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool ExplicitRowHeight(const THtmlNode *AElement, float &AHeight);
bool IsStyledRowOrCell(const THtmlNode *AElement);
bool IsSeparatorRowOrCell(const THtmlNode *AElement);
bool HasStyledRows(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);

// The lower-cased (ASCII) text contains one of the lower-case fragments.
bool ContainsAnyFragment(QStringView ALowerText, const QStringList &AFragments);

// Several fragment lists asked about one text in a single pass: bit i of the answer is set when
// the text contains a fragment of list i, as ContainsAnyFragment with that list would say. The
// fragments are indexed by their first ASCII character once, so a place in the text is compared
// only with the fragments that start with its character. The lists are copied when the index is
// made; at most 32 lists.
class THtmlFragmentIndex {
public:
  explicit THtmlFragmentIndex(std::initializer_list<QStringList> ALists);
  // Stops early once a list in AEnough is found (its bit and those found before are set).
  uint32_t Find(QStringView ALowerText, uint32_t AEnough = 0) const;

private:
  struct TFragment {
    QString Text;
    uint32_t List;
  };
  std::vector<TFragment> FAscii;         // sorted by first character
  std::vector<TFragment> FOther;         // first character outside ASCII: searched as a whole
  std::array<uint32_t, 129> FStart{};    // FAscii's range per first character
};

} // namespace kivHtml
