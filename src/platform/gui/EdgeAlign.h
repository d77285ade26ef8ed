#pragma once
// Edge docking: children of a widget are aligned to its top,
// bottom, left or right edge (keeping their height or width) or fill what is left (client),
// each with its own margins, inside the parent's padding. Children are taken kind by kind (top,
// bottom, left, right, client) and in child order within a kind; hidden children take no space.
// A contents child covers the whole parent inside its own margins, ignoring the padding and every
// other docked child, and takes no space from them.
// The parent re-aligns whenever it is resized, an aligned child is shown or hidden, or an aligned
// child changes its own size (a top band growing pushes the client down). Resize events of a
// hidden parent's children wait for the showing; call Realign to dock them earlier.
#include <QMarginsF>

class QWidget;

enum class TAlignLayout { None = 0, Top, Bottom, Left, Right, Client, Contents };

// AControl must already have its parent.
void SetAlign(QWidget *AControl, TAlignLayout AAlign, const QMarginsF &AMargins = QMarginsF());
TAlignLayout Align(const QWidget *AControl);
QMarginsF AlignMargins(const QWidget *AControl);

void SetPadding(QWidget *AParent, const QMarginsF &APadding);
QMarginsF Padding(const QWidget *AParent);

// Lays out the aligned children of AParent now.
void Realign(QWidget *AParent);
