#pragma once
// Images and floating objects of the editor. An image's floating layout is stored twice: as
// data-kiv-object-* bookkeeping attributes that the editor reads back exactly, and as the CSS
// declarations that let every other mail program show the same placement.
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kivHtml {

class THtmlNode;

enum THtmlEditorObjectAnchor : uint8_t { heoaInline, heoaCharacter, heoaParagraph, heoaPage };
enum THtmlEditorTextWrap : uint8_t { hetwInline, hetwSquareLeft, hetwSquareRight, hetwTopBottom, hetwInFront };

struct THtmlEditorObjectLayout {
  QString ObjectId;  // GUID, lower case, no braces
  THtmlEditorObjectAnchor Anchor = heoaInline;
  THtmlEditorTextWrap Wrap = hetwInline;
  float OffsetX = 0;
  float OffsetY = 0;
  float DistanceLeft = 0;
  float DistanceTop = 0;
  float DistanceRight = 0;
  float DistanceBottom = 0;
  int32_t ZOrder = 0;
};

// The img an image command works on: the node itself when it is an img; for a picture the first
// img of a walk that descends only into nested pictures. Null otherwise.
THtmlNode *FindImageElement(THtmlNode *ANode);

// The object id as the editor stores it: a GUID (braces optional, any case) becomes lower-case
// hexadecimal without braces; anything else, an empty text included, becomes a new GUID.
QString EditorImagesObjectId(const QString &AId);

// A decimal number as the editor writes it: optional sign, digits, optional "." and digits.
// No exponent, no "inf" or "nan", no blanks; the value must be finite.
bool TryReadEditorDecimal(QStringView AText, double &AValue);
// "0.###" with "." whatever the locale.
QString FormatEditorNumber(double AValue);

} // namespace kivHtml
