/*
 * Keeps one working palette and pushes it to the ribbon and the registered clients. A colour
 * setter writes into the working palette, copies it to the slot of the current style and then
 * pushes; SetStyle saves the old style's palette before loading the next. Clients are held by
 * guarded pointers and pull the values they need from the styler when called, so the palette must
 * be complete before a push.
 */
#include "kivRibbon.Styler.h"

#include <cmath>

namespace kivRibbon {

// The values are positional and follow the field order of TKivRibbonStylePalette: the lone 1 is
// the 21st, StatusBarTopBorderThickness. Inserting or moving a field there means changing all four
// lists.
TKivRibbonStylePalette BuiltInPalette(TKivRibbonStyle AStyle)
{
  switch (AStyle) {
  case TKivRibbonStyle::krsStyle2026Gray:
    return {0xFF6B8AA1, 0xFFD5D5D5, 0xFFE6E6E6, 0xFFF3F3F3, 0xFFC7CCD2, 0xFFD4D4D4, 0xFF4A4D52, 0xFFF2F2F2,
            0xFF666B73, 0xFFE7E7E7, 0xFF6B8AA1, 0xFFF3F3F3, 0xFFD6DDE3, 0xFFDDE3E8, 0xFFC7D0D8, 0xFFD5D5D5,
            0xFF6B8AA1, 0xFFC9D0D8, 0xFFE9EDF1, 0xFF6B8AA1, 1, 0xFFF2F2F2, 0xFF444648};
  case TKivRibbonStyle::krsStyle2026Black:
    return {0xFFF0B84B, 0xFF52565B, 0xFF4A4D52, 0xFF303236, 0xFF43474C, 0xFF5A5F66, 0xFFF2F5F8, 0xFF2F3337,
            0xFFB4BBC5, 0xFF2F3337, 0xFFF0B84B, 0xFF303236, 0xFF4A4D52, 0xFF43474C, 0xFF5A5F66, 0xFF6A7078,
            0xFFF0B84B, 0xFF52565B, 0xFF25282C, 0xFFF0B84B, 1, 0xFF2B2D30, 0xFFF2F5F8};
  case TKivRibbonStyle::krsStyle2026Pink:
    return {0xFFE25598, 0xFFE8C7D6, 0xFFF9DCE8, 0xFFFFF8FB, 0xFFF6E3EC, 0xFFEEC4D6, 0xFF5C4650, 0xFFFFF7FA,
            0xFF8D6A79, 0xFFFFF7FA, 0xFFE25598, 0xFFFFF8FB, 0xFFF9DCE8, 0xFFF6E3EC, 0xFFEEC4D6, 0xFFE8C7D6,
            0xFFE25598, 0xFFE8C7D6, 0xFFFFF4F8, 0xFFE25598, 1, 0xFFFFFBFD, 0xFF5C4650};
  default:
    return {0xFF2A6FD6, 0xFFD5DDE7, 0xFFF2E1D5, 0xFFFFFFFF, 0xFFF2E1D5, 0xFFE3BDA3, 0xFF2F3B46, 0xFFFFFFFF,
            0xFF6A7078, 0xFFFFFFFF, 0xFF2A6FD6, 0xFFFFFFFF, 0xFFD5E3F5, 0xFFEAF2FC, 0xFFDDEAFB, 0xFFD5DDE7,
            0xFF2A6FD6, 0xFFD5DDE7, 0xFFF6F8FB, 0xFF2A6FD6, 1, 0xFFFFFFFF, 0xFF444648};
  }
}

TKivRibbonStyler::TKivRibbonStyler(QObject *AOwner) : QObject(AOwner)
{
  FStyle = TKivRibbonStyle::krsStyle2026White;
  ApplyPreset(FStyle);
}

TKivRibbonStyler::~TKivRibbonStyler() = default;

void TKivRibbonStyler::ApplyPreset(TKivRibbonStyle AStyle) { LoadPalette(PaletteFor(AStyle)); }

void TKivRibbonStyler::LoadPalette(const TKivRibbonStylePalette &APalette)
{
  FPalette = APalette;
  // The face colour is in no palette, so loading a preset resets it to 0.
  FFaceColor = 0;
}

TKivRibbonStylePalette TKivRibbonStyler::PaletteFor(TKivRibbonStyle AStyle) const
{
  const size_t i = size_t(AStyle);
  // The custom style has no slot, and the bound keeps unknown values out of the array.
  if (AStyle != TKivRibbonStyle::krsCustom && i < cStyleCount && FStoredPaletteValid[i])
    return FStoredPalettes[i];
  return BuiltInPalette(AStyle);
}

// Files the palette under FStyle, so it has to run before FStyle changes.
void TKivRibbonStyler::RememberPalette()
{
  const size_t i = size_t(FStyle);
  if (FStyle == TKivRibbonStyle::krsCustom || i >= cStyleCount)
    return;
  FStoredPalettes[i] = FPalette;
  FStoredPaletteValid[i] = true;
}

void TKivRibbonStyler::SetStyle(TKivRibbonStyle AValue)
{
  if (FStyle == AValue)
    return;
  RememberPalette();
  FStyle = AValue;
  // Switching to the custom style keeps the current colours as its starting point.
  if (AValue != TKivRibbonStyle::krsCustom)
    ApplyPreset(AValue);
  ApplyToClients();
}

void TKivRibbonStyler::SetColor(QRgb &AField, QRgb AValue)
{
  if (AField == AValue)
    return;
  // AField refers into FPalette, so the write must come before the palette is copied.
  AField = AValue;
  RememberPalette();
  ApplyToClients();
}

void TKivRibbonStyler::SetStatusBarTopBorderThickness(float AValue)
{
  if (std::fabs(AValue - FPalette.StatusBarTopBorderThickness) < 0.01f)
    return;
  FPalette.StatusBarTopBorderThickness = std::max(AValue, 0.0f);
  RememberPalette();
  ApplyToClients();
}

void TKivRibbonStyler::SetFaceColor(QRgb AValue)
{
  if (FFaceColor == AValue)
    return;
  FFaceColor = AValue;
  ApplyToClients();
}

TKivRibbon *TKivRibbonStyler::Ribbon() const { return static_cast<TKivRibbon *>(FRibbon.data()); }

void TKivRibbonStyler::SetRibbon(TKivRibbon *AValue)
{
  if (Ribbon() == AValue)
    return;
  // This disconnect removes every destroyed connection from the old ribbon to the styler, so it is
  // left out while the ribbon is also a registered client and still needs one.
  if (QObject *old = FRibbon.data(); old && !FClients.contains(old))
    disconnect(old, &QObject::destroyed, this, nullptr);
  FRibbon = AValue;
  if (AValue) {
    connect(AValue, &QObject::destroyed, this, [this](QObject *AGone) { Forget(AGone); });
    ApplyToClient(AValue);
  }
}

void TKivRibbonStyler::RegisterClient(QObject *AClient)
{
  if (!AClient || FClients.contains(AClient))
    return;
  FClients.append(AClient);
  connect(AClient, &QObject::destroyed, this, [this](QObject *AGone) { Forget(AGone); });
  ApplyToClient(AClient);
}

void TKivRibbonStyler::UnregisterClient(QObject *AClient)
{
  if (!AClient)
    return;
  const qsizetype i = FClients.indexOf(AClient);
  if (i >= 0)
    FClients.removeAt(i);
  // An object can be both ribbon and client; its connection goes only when neither role remains.
  if (AClient != FRibbon.data() && !FClients.contains(AClient))
    disconnect(AClient, &QObject::destroyed, this, nullptr);
}

QList<QObject *> TKivRibbonStyler::Clients() const
{
  QList<QObject *> r;
  for (const QPointer<QObject> &c : FClients)
    if (c)
      r.append(c.data());
  return r;
}

// Sweeps out all cleared entries instead of looking for the argument. FRibbon clears itself.
void TKivRibbonStyler::Forget(QObject *)
{
  // The guarded pointers of a freed object are already cleared when it says it goes.
  FClients.removeIf([](const QPointer<QObject> &c) { return c.isNull(); });
}

void TKivRibbonStyler::Loaded()
{
  RememberPalette();
  ApplyToClients();
}

// The cast goes sideways from QObject to the interface and gives null for objects without it.
void TKivRibbonStyler::ApplyToClient(QObject *AClient)
{
  if (auto *client = dynamic_cast<IKivRibbonStyleClient *>(AClient))
    client->ApplyStyleManagerValues(this);
}

void TKivRibbonStyler::ApplyToClients()
{
  // A client may unregister or free others while it takes the values: work on guarded copies.
  const QPointer<QObject> ribbon = FRibbon;
  if (ribbon)
    ApplyToClient(ribbon);
  // Runs backwards so that a client removing itself does not shift those still to come. One added
  // meanwhile is not visited, but RegisterClient has already pushed to it.
  for (qsizetype i = FClients.size() - 1; i >= 0; --i) {
    // Several clients may have left during one push: if three shrink to one while i is 2, index 1
    // is skipped and 0 is still valid.
    if (i >= FClients.size())
      continue;
    const QPointer<QObject> client = FClients[i];
    if (client.isNull()) {
      FClients.removeAt(i);
      continue;
    }
    // The ribbon had its push before the loop.
    if (client == FRibbon)
      continue;
    ApplyToClient(client);
  }
}

} // namespace kivRibbon
