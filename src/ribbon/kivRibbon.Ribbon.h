#pragma once
// The ribbon control's own vocabulary: the colour presets and the caption buttons it draws.
#include <cstdint>
#include <initializer_list>

namespace kivRibbon {

// krsCustom keeps the colours as set, without a preset.
enum class TKivRibbonStyle : uint8_t {
  krsCustom = 0,
  krsStyle2026White = 1,
  krsStyle2026Gray = 2,
  krsStyle2026Black = 3,
  krsStyle2026Pink = 4
};

// rwbNone is the hot and pressed state when no button is meant.
enum class TKivRibbonWindowButton : uint8_t { rwbNone = 0, rwbMinimize = 1, rwbMaximize = 2, rwbClose = 3 };

// A set of caption buttons in one byte, bit n for ordinal n.
class TKivRibbonWindowButtons {
public:
  constexpr TKivRibbonWindowButtons() = default;
  constexpr TKivRibbonWindowButtons(std::initializer_list<TKivRibbonWindowButton> AButtons)
  {
    for (TKivRibbonWindowButton b : AButtons)
      FBits = uint8_t(FBits | (1u << uint8_t(b)));
  }
  static constexpr TKivRibbonWindowButtons FromByte(uint8_t AByte)
  {
    TKivRibbonWindowButtons r;
    r.FBits = uint8_t(AByte & 0x0F);
    return r;
  }
  constexpr uint8_t ToByte() const { return FBits; }
  constexpr bool Contains(TKivRibbonWindowButton AButton) const { return FBits & (1u << uint8_t(AButton)); }
  constexpr void Include(TKivRibbonWindowButton AButton) { FBits = uint8_t(FBits | (1u << uint8_t(AButton))); }
  constexpr void Exclude(TKivRibbonWindowButton AButton) { FBits = uint8_t(FBits & ~(1u << uint8_t(AButton))); }
  constexpr bool operator==(const TKivRibbonWindowButtons &) const = default;

private:
  uint8_t FBits = 0;
};

// The ribbon's default: minimize, maximize and close (byte 14).
constexpr TKivRibbonWindowButtons kDefaultRibbonWindowButtons{TKivRibbonWindowButton::rwbMinimize,
                                                              TKivRibbonWindowButton::rwbMaximize,
                                                              TKivRibbonWindowButton::rwbClose};

} // namespace kivRibbon
