// The scene dump of the structures that explain how a scene was built: the layout kernel's
// constraint spaces and fragments, the scene's layout fragments and objects, the fragment tree,
// paint chunks, stacking contexts, the clip, effect and transform property trees and the probes.
#include "html/scene/kivHtml.SceneDump.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kivHtml {

const char *ConstraintSpaceKindName(THtmlNgConstraintSpaceKind AValue) {
  // Block and grid formatting contexts are both written "block": readers know no grid context.
  switch (AValue) {
  case THtmlNgConstraintSpaceKind::mncsViewport: return "viewport";
  case THtmlNgConstraintSpaceKind::mncsInlineFormattingContext: return "inline";
  case THtmlNgConstraintSpaceKind::mncsIndependentFormattingContext: return "independent";
  case THtmlNgConstraintSpaceKind::mncsFlexFormattingContext: return "flex";
  case THtmlNgConstraintSpaceKind::mncsTableFormattingContext: return "table";
  case THtmlNgConstraintSpaceKind::mncsTableSectionFormattingContext: return "table-section";
  case THtmlNgConstraintSpaceKind::mncsTableRowFormattingContext: return "table-row";
  case THtmlNgConstraintSpaceKind::mncsTableCellFormattingContext: return "table-cell";
  case THtmlNgConstraintSpaceKind::mncsFloatFormattingContext: return "float";
  case THtmlNgConstraintSpaceKind::mncsOutOfFlowFormattingContext: return "out-of-flow";
  default: return "block";
  }
}

const char *NgFragmentKindName(THtmlNgFragmentKind AValue) {
  switch (AValue) {
  case THtmlNgFragmentKind::mnfViewport: return "viewport";
  case THtmlNgFragmentKind::mnfInlineFormattingRoot: return "inline-root";
  case THtmlNgFragmentKind::mnfLineBox: return "line-box";
  case THtmlNgFragmentKind::mnfHeading: return "heading";
  case THtmlNgFragmentKind::mnfListItem: return "list-item";
  case THtmlNgFragmentKind::mnfImage: return "image";
  case THtmlNgFragmentKind::mnfRule: return "rule";
  case THtmlNgFragmentKind::mnfButton: return "button";
  case THtmlNgFragmentKind::mnfContainer: return "container";
  case THtmlNgFragmentKind::mnfFlexContainer: return "flex-container";
  case THtmlNgFragmentKind::mnfFlexLine: return "flex-line";
  case THtmlNgFragmentKind::mnfFlexItem: return "flex-item";
  case THtmlNgFragmentKind::mnfGridContainer: return "grid-container";
  case THtmlNgFragmentKind::mnfGridItem: return "grid-item";
  case THtmlNgFragmentKind::mnfTableWrapper: return "table-wrapper";
  case THtmlNgFragmentKind::mnfTableSection: return "table-section";
  case THtmlNgFragmentKind::mnfTableRow: return "table-row";
  case THtmlNgFragmentKind::mnfTableCell: return "table-cell";
  default: return "block";
  }
}

const char *NgFlowKindName(THtmlNgFragmentFlowKind AValue) {
  switch (AValue) {
  case THtmlNgFragmentFlowKind::mnffFloat: return "float";
  case THtmlNgFragmentFlowKind::mnffOutOfFlow: return "out-of-flow";
  default: return "in-flow";
  }
}

TJson ConstraintSpaceToJson(int32_t AIndex, const THtmlNgConstraintSpace &ASpace) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", ASpace.ParentIndex);
  SceneDumpPut(o, "ownerBlockIndex", ASpace.OwnerBlockIndex);
  SceneDumpPut(o, "ownerFragmentIndex", ASpace.OwnerFragmentIndex);
  SceneDumpPut(o, "kind", ConstraintSpaceKindName(ASpace.Kind));
  SceneDumpPut(o, "ownerNodePath", SceneDumpText(ASpace.OwnerNodePath));
  SceneDumpPut(o, "formattingContextPath", SceneDumpText(ASpace.FormattingContextPath));
  SceneDumpPut(o, "availableInlineSize", SceneDumpNumber(ASpace.AvailableInlineSize));
  SceneDumpPut(o, "availableBlockSize", SceneDumpNumber(ASpace.AvailableBlockSize));
  SceneDumpPut(o, "originX", SceneDumpNumber(ASpace.OriginX));
  SceneDumpPut(o, "originY", SceneDumpNumber(ASpace.OriginY));
  SceneDumpPut(o, "isFormattingContextRoot", ASpace.IsFormattingContextRoot);
  return o;
}

TJson ConstraintSpacesToJson(const QList<THtmlNgConstraintSpace> &ASpaces) {
  TJson a = TJson::array();
  for (qsizetype i = 0; i < ASpaces.size(); ++i)
    a.push_back(ConstraintSpaceToJson(int32_t(i), ASpaces[i]));
  return a;
}

TJson NgFragmentToJson(int32_t AIndex, const THtmlNgFragment &AFragment) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", AFragment.ParentIndex);
  SceneDumpPut(o, "constraintSpaceIndex", AFragment.ConstraintSpaceIndex);
  SceneDumpPut(o, "blockIndex", AFragment.BlockIndex);
  SceneDumpPut(o, "kind", NgFragmentKindName(AFragment.Kind));
  SceneDumpPut(o, "flowKind", NgFlowKindName(AFragment.FlowKind));
  SceneDumpPut(o, "sourceNodePath", SceneDumpText(AFragment.SourceNodePath));
  SceneDumpPut(o, "formattingContextPath", SceneDumpText(AFragment.FormattingContextPath));
  SceneDumpPut(o, "bounds", RectFToJson(AFragment.Bounds));
  SceneDumpPut(o, "borderBox", RectFToJson(AFragment.BorderBox));
  SceneDumpPut(o, "contentBox", RectFToJson(AFragment.ContentBox));
  SceneDumpPut(o, "inlineSize", SceneDumpNumber(AFragment.InlineSize));
  SceneDumpPut(o, "blockSize", SceneDumpNumber(AFragment.BlockSize));
  SceneDumpPut(o, "fragmentOffsetX", SceneDumpNumber(AFragment.FragmentOffsetX));
  SceneDumpPut(o, "fragmentOffsetY", SceneDumpNumber(AFragment.FragmentOffsetY));
  SceneDumpPut(o, "isFormattingContextRoot", AFragment.IsFormattingContextRoot);
  SceneDumpPut(o, "isOutOfFlow", AFragment.IsOutOfFlow);
  SceneDumpPut(o, "childIndexes", IntegerArrayToJson(AFragment.ChildIndexes));
  return o;
}

TJson NgFragmentsToJson(const QList<THtmlNgFragment> &AFragments) {
  TJson a = TJson::array();
  for (qsizetype i = 0; i < AFragments.size(); ++i)
    a.push_back(NgFragmentToJson(int32_t(i), AFragments[i]));
  return a;
}

} // namespace kivHtml
