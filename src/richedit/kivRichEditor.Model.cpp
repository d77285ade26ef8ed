#include "richedit/kivRichEditor.Model.h"

#include "html/dom/kivHtml.EditorImages.h"

namespace kivRichEditor {

TKivEditorObjectLayout TKivEditorObjectLayout::CreateDefault(TKivEditorObjectKind AKind)
{
  TKivEditorObjectLayout l;
  l.Kind = AKind;
  l.EnsureObjectId();
  return l;
}

void TKivEditorObjectLayout::EnsureObjectId()
{
  // One rule with the DOM, which writes data-kiv-object-id through the same routine.
  ObjectId = kivHtml::EditorImagesObjectId(ObjectId);
}

} // namespace kivRichEditor
