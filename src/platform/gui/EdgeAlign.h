#pragma once
// Edge docking: children of a widget are aligned to its top,
// bottom, left or right edge (keeping their height or width) or fill what is left (client),
// each with its own margins, inside the parent's padding. Children are taken kind by kind (top,
// bottom, left, right, client) and in child order within a kind; hidden children take no space.
// The parent re-aligns whenever it is resized or an aligned child is shown or hidden.
#include <QMarginsF>

class QWidget;

enum class TAlignLayout { None = 0, Top, Bottom, Left, Right, Client };

// AControl must already have its parent.
void SetAlign(QWidget *AControl, TAlignLayout AAlign, const QMarginsF &AMargins = QMarginsF());
TAlignLayout Align(const QWidget *AControl);
QMarginsF AlignMargins(const QWidget *AControl);

void SetPadding(QWidget *AParent, const QMarginsF &APadding);
QMarginsF Padding(const QWidget *AParent);

// Lays out the aligned children of AParent now.
void Realign(QWidget *AParent);
