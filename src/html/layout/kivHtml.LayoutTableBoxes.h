#pragma once
// Table boxes and alignment of the mail layout: the box hints of a table (width, maximum width,
// alignment and auto margins from the table, its enclosing tables, wrapper elements and the
// restructuring markers), and the small table navigation predicates the walker and the cell
// builder use. Read-only on the tree; every walk is iterative.
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

struct THtmlTableBoxHints {
  float WidthPx = 0;
  float WidthPercent = 0;
  float MaxWidthPx = 0;
  float MaxWidthPercent = 0;
  THtmlTextAlign Alignment = THtmlTextAlign::mtaAuto;
  bool MarginLeftAuto = false;
  bool MarginRightAuto = false;
};

const THtmlNode *EnclosingTable(const THtmlNode *ANode);
const THtmlNode *OwningTableOutsideCells(const THtmlNode *ANode);
bool IsSingleCellTable(const THtmlNode *ATable, const THtmlNode *ACell);
const THtmlNode *SingleElementChild(const THtmlNode *ANode);
// The box hints of ANode's nearest table; true when any hint was found. The answer is kept per
// table and context style in the state, so the rows of one table ask once.
bool ResolveTableBoxHints(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlTableBoxHints &AHints,
                          THtmlLayoutBuildState &AState);
// The same without the memo.
bool ResolveTableBoxHintsUncached(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlTableBoxHints &AHints,
                                  THtmlLayoutBuildState &AState);
// Installs ResolveTableBoxHints as the state's table width constraints.
void InstallTableBoxHints(THtmlLayoutBuildState &AState);
const THtmlNode *FindTableRow(const THtmlNode *ATable, bool AFirst);
THtmlTextAlign ResolveCellAlignment(const THtmlNode *ANode, THtmlLayoutBuildState &AState);
THtmlFloatKind TableFloatSide(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);

} // namespace kivHtml
