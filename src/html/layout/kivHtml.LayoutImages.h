#pragma once
// Responsive image sources: one address per image, chosen for the width it will get, from
// srcset candidates, picture sources and the lazy-loading attributes of newsletter tools; and
// the test for invisible tracking images.
#include <QString>

namespace kivHtml {

class THtmlNode;

QString ResolveResponsiveImageUrl(const THtmlNode *AElement, float ATargetWidth);
QString PictureSourceUrl(const THtmlNode *APicture, float ATargetWidth);
QString PickSrcsetCandidate(const QString &ASrcset, float ATargetWidth);
// Width of the default (last) entry of a sizes list in px; 0 when it gives none.
float SizesAttributeToPx(const QString &ASizes, float AFallbackWidth);
// Trimmed, without CR, LF and TAB, without one pair of enclosing quotes.
QString CleanImageUrl(const QString &AText);
bool IsTrackingPixelImage(const QString &AAddress, const QString &AAltText, float AHeight, float AWidth);

} // namespace kivHtml
