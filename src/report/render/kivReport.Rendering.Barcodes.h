#pragma once
// The barcode encoders (content text to module pattern or QR matrix), the designer's sample
// contents, and the item builders of shapes and check boxes. Encoders take outside data:
// everything they cannot encode is an EkrBarcodeError, never a crash.
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Rendering.DisplayList.h"

#include "platform/rtl/Exception.h"

#include <QString>

#include <vector>

namespace kivReport {

KIV_DECLARE_EXCEPTION(EkrBarcodeError, Exception)

struct TkrBarcode1D {
  QString Modules;
  QString Guards;
  QString Human;
  QString HumanLeft;
  QString HumanRight;
};

using TkrQrMatrix = std::vector<std::vector<bool>>;

TkrBarcode1D KrBarcodePattern(TkrBarcodeType AType, const QString &AContent);
TkrQrMatrix KrQrMatrix(const QString &AContent, TkrQrLevel ALevel);
// With AMask 0..7 that mask is used instead of the lowest penalty (tests compare with other
// encoders this way); AVersion above 0 forces at least that version. -1 / 0: the normal choice.
TkrQrMatrix KrQrMatrix(const QString &AContent, TkrQrLevel ALevel, int AMask, int AVersion = 0);
QString KrBarcodeSampleText(TkrBarcodeType AType);

TkrDrawItem KrObjectDrawItem(const TkrObject *AObject, TkrDrawKind AKind, TkrLength ALeft, TkrLength ATop,
                             TkrLength AWidth, TkrLength AHeight);
void KrShapeItems(const TkrShapeObject *AObject, std::vector<TkrDrawItem> &AItems, TkrLength ATop, TkrLength AHeight);
void KrCheckBoxItems(const TkrCheckBoxObject *AObject, bool AChecked, std::vector<TkrDrawItem> &AItems, TkrLength ATop,
                     TkrLength AHeight);

// round() with ties to the even neighbour, for lengths.
int64_t KrRoundEven(double AValue);

} // namespace kivReport
