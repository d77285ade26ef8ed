#pragma once
// Grid layout of a container's child blocks inside a content rectangle: track lists with
// repeat(), minmax() and fr, template areas, explicit lines, auto-placement (dense or not),
// track sizing and content distribution. Bounded: at most KHtmlGridMaxTracks tracks per axis,
// line numbers and spans within 1..KHtmlGridMaxTracks, at most KHtmlGridMaxRows occupancy rows.
#include <QString>
#include <QStringList>

#include "html/layout/kivHtml.LayoutKernel.h"

#include <vector>

namespace kivHtml {

inline constexpr int32_t KHtmlGridMaxTracks = 1000;
inline constexpr int32_t KHtmlGridMaxRows = 100000;

struct THtmlGridArea {
  QString Name;
  int32_t Column = 1, Row = 1, ColumnSpan = 1, RowSpan = 1;
};
struct THtmlGridAreas {
  QList<THtmlGridArea> Areas;
  int32_t RowCount = 0;
  int32_t ColumnCount = 0;
};

QStringList SplitGridTrackTokens(const QString &AText);
QStringList ExpandGridTrackList(const QString &AText, int32_t ACountHint, double AGap, double AAvailable);
int32_t CountGridAutoRepeat(const QStringList &ATokens, int32_t ACountHint, double AGap, double AAvailable);
double EstimateGridTrackMinSize(const QString &AToken, double AAvailable);
double ResolveGridTrackLength(const QString &AText, double AFallback, double APercentBase);
std::vector<double> SizeGridTracks(const QString &ATemplate, int32_t ATrackCount, const QString &AAutoText,
                                   const std::vector<double> &AMaxContributions,
                                   const std::vector<double> &AMinContributions, double AGap, double AAvailable);
void DistributeGridContent(THtmlFlexJustifyKind AKind, int32_t ATracks, double AUsed, double AAvailable, double AGap,
                           double &AOffset, double &ASpacing);
THtmlGridAreas ParseGridTemplateAreas(const QString &AText);
bool ResolveGridAreaPlacement(const THtmlGridAreas &AAreas, const THtmlLayoutBlock &AItem, int32_t &AColumn,
                              int32_t &ARow, int32_t &AColumnSpan, int32_t &ARowSpan);

void ComputeGridContainerLayout(THtmlKernelWork &AWork, int32_t K, const TRectF &AR,
                                std::vector<THtmlGridItemPlacement> &APlacements);
bool LayoutGridItem(THtmlKernelWork &AWork, int32_t K, int32_t g, const TRectF &AR, float &AY, float &AX,
                    float &ABlockSize, float &AInlineSize);

} // namespace kivHtml
