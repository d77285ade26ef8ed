#pragma once
// The words the mail-template heuristics recognise: class and id fragments that mail builders
// write into their markup, and the style fragments that mark a layout table or a styled row.
// They describe other programs' output, so they are data here, not logic; all are lower case.
#include <QStringList>

namespace kivHtml {

// A table's class naming a builder block; failing those, its id containing the id fragment.
const QStringList &BuilderBlockClassFragments();
const QString &BuilderBlockIdFragment();
// A td or div class that marks a builder's layout cell inside a table.
const QStringList &BuilderCellClassFragments();
// A table's own (or a nested table's) style that only layout tables carry.
const QStringList &LayoutTableStyleHints();
// Class id text of an element that carries a builder's column or row.
const QStringList &ColumnBuilderClassFragments();
// Style fragments of a styled row or cell, and of a separator row or cell.
const QStringList &StyledRowOrCellStyleFragments();
const QStringList &SeparatorStyleFragments();

} // namespace kivHtml
