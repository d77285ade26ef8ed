#pragma once
// The editor's own value types: the layout of an embedded object, the layout of a paragraph with
// its three presets, and the document profile. Plain values; the document model turns them into
// the DOM's layout records.
#include <QString>

#include <cstdint>

namespace kivRichEditor {

enum TKivEditorObjectKind : uint8_t { keokImage, keokTextBox, keokTable, keokShape };
// Same values in the same order as the DOM's anchor and wrap enumerations.
enum TKivEditorObjectAnchor : uint8_t { keoaInline, keoaCharacter, keoaParagraph, keoaPage };
enum TKivEditorTextWrap : uint8_t { ketwInline, ketwSquareLeft, ketwSquareRight, ketwTopBottom, ketwInFront };
enum TKivEditorDocumentProfile : uint8_t { kedpEmail, kedpDocument };

struct TKivEditorObjectLayout {
  QString ObjectId;
  TKivEditorObjectKind Kind = keokImage;
  TKivEditorObjectAnchor Anchor = keoaInline;
  TKivEditorTextWrap Wrap = ketwInline;
  float OffsetX = 0;
  float OffsetY = 0;
  float Width = 0;
  float Height = 0;
  float DistanceLeft = 0;
  float DistanceTop = 0;
  float DistanceRight = 0;
  float DistanceBottom = 0;
  int32_t ZOrder = 0;

  // Every field zero, inline anchor and wrap, a fresh object id.
  static TKivEditorObjectLayout CreateDefault(TKivEditorObjectKind AKind);
  // The id as the DOM stores it: a GUID in any case, with or without braces, becomes lower-case
  // hexadecimal without braces; anything else becomes a new GUID.
  void EnsureObjectId();
};

struct TKivEditorParagraphLayout {
  float LineHeight = 0;  // a factor of the font's line height
  float SpaceBefore = 0;
  float SpaceAfter = 0;
  float LeftIndent = 0;
  float RightIndent = 0;
  float FirstLineIndent = 0;

  static TKivEditorParagraphLayout Compact() { return {1.0f, 0, 0, 0, 0, 0}; }
  static TKivEditorParagraphLayout Normal() { return {1.25f, 0, 4, 0, 0, 0}; }
  static TKivEditorParagraphLayout Comfortable() { return {1.5f, 0, 8, 0, 0, 0}; }
};

} // namespace kivRichEditor
