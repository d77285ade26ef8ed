// Interim part of the detail frame, before the sections work lands: no section menu is built
// yet. That work's own uERPDetailFrame.Sektionen.cpp replaces this file as a whole (on a
// rebase, take its version).
#include "mask/uERPDetailFrame.h"

void TFrameERPDetail::SektionsmenuAufbauen(const TERPFieldLayout &) {}
void TFrameERPDetail::lbSektionenClick(QObject *) {}
// No section rules yet: a change of a field leaves the section menu as it is.
void TFrameERPDetail::SektionsRegelnAnwenden(bool) {}
