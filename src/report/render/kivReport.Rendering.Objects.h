#pragma once
// Draw items of the data-driven and drawn objects: tables, cross-tabs, charts, subreports,
// shapes, check boxes and barcodes (with the barcode layout and its error box). The engine's
// band layout calls it for shapes, check boxes and barcodes; the designer for everything with
// sample content.
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kivReport {

using TkrExpandFunc = std::function<QString(const QString &AText)>;

bool KrRenderObject(TkrObject *AObject, const TkrExpandFunc &AExpand, bool ADesign, TkrLength ATop, TkrLength AHeight,
                    std::vector<TkrDrawItem> &AItems, QStringList *AWarnings);

} // namespace kivReport
