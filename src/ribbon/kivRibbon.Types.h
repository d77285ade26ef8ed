#pragma once
// What every ribbon control shares: the enumerations that configure buttons and the ribbon's
// presentation, the two interfaces through which the styler reaches its clients and the compact
// presentations reach special commands, and the text routines that clamp, measure and draw
// captions through two process-wide caches.
//
// Ribbon layout measures every caption on every pass and painting draws every caption on every
// repaint, so both are turned into dictionary lookups. The caches are only ever dropped as a
// whole when they reach their limits (20,000 metrics, 4,000 layouts); nothing expires by age or
// font change because font, size, style, colour and opacity are part of every key.
//
// Text without a caller's painter is measured by a small measurer object standing for a canvas
// that exists without a window. The default one measures with QFontMetricsF in the user
// interface's default face at 12 pixels; tests replace it by a fixed-advance measurer or remove it,
// and without a measurer the width estimate applies. All of this belongs to the UI thread.
#include <QFlags>
#include <QFont>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

class QObject;
class QPainter;
class QWidget;

namespace kivRibbon {

// Each stored in one byte; the ordinals are what stored properties hold.
enum class TKivRibbonButtonLayout : uint8_t { blSmall = 0, blLarge = 1 };
enum class TKivRibbonButtonWidthMode : uint8_t { bwmAuto = 0, bwmManual = 1 };
enum class TKivRibbonPresentationMode : uint8_t { rpmAuto = 0, rpmClassic = 1, rpmMacToolbar = 2 };
enum class TKivRibbonMacTheme : uint8_t { rmtSystem = 0, rmtLight = 1, rmtDark = 2 };

// Font styles as a set of one byte, bit n for ordinal n (the number written into cache keys).
enum class TKivFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
class TKivFontStyles {
public:
  constexpr TKivFontStyles() = default;
  constexpr TKivFontStyles(std::initializer_list<TKivFontStyle> AStyles)
  {
    for (TKivFontStyle s : AStyles)
      FBits = uint8_t(FBits | (1u << uint8_t(s)));
  }
  static constexpr TKivFontStyles FromByte(uint8_t AByte)
  {
    TKivFontStyles r;
    r.FBits = uint8_t(AByte & 0x0F);
    return r;
  }
  constexpr uint8_t ToByte() const { return FBits; }
  constexpr bool Contains(TKivFontStyle AStyle) const { return FBits & (1u << uint8_t(AStyle)); }
  constexpr bool operator==(const TKivFontStyles &) const = default;

private:
  uint8_t FBits = 0;
};
// The styles of a font as a set, and a font carrying a set (the other styles switched off).
TKivFontStyles FontStylesOf(const QFont &AFont);
void ApplyFontStyles(QFont &AFont, TKivFontStyles AStyles);

// Horizontal and vertical text alignment with the ordinals of the text-filling operation.
enum class TKivTextAlign : uint8_t { Center = 0, Leading = 1, Trailing = 2 };
// Fill-text flags: only right-to-left is used.
enum class TKivFillTextFlag : uint8_t { RightToLeft = 1 };
Q_DECLARE_FLAGS(TKivFillTextFlags, TKivFillTextFlag)

// Reached by the styler whenever its colours change or the client is attached. A client does
// nothing unless AStyleManager is a TKivRibbonStyler; otherwise it copies the colours it uses into
// its own fields (not through its setters, so nothing goes back to the styler) and repaints.
class IKivRibbonStyleClient {
public:
  virtual ~IKivRibbonStyleClient() = default;
  virtual void ApplyStyleManagerValues(QObject *AStyleManager) = 0;
};

// A group that cannot be shown as ordinary buttons in the compact presentations: it appears as one
// entry with this caption, and runs placed under its opener (a null opener does nothing).
class IKivRibbonCompactCommand {
public:
  virtual ~IKivRibbonCompactCommand() = default;
  virtual QString CompactCommandCaption() = 0;
  virtual void ExecuteCompactCommand(QWidget *AOpener) = 0;
};

// Max(MinValue, Min(MaxValue, Value)): MinValue when MinValue > MaxValue.
float ClampRibbonValue(float Value, float MinValue, float MaxValue);
// rpmAuto is classic; every other value stays.
TKivRibbonPresentationMode ResolvePresentationMode(TKivRibbonPresentationMode Mode);

// Cached width and height of a text in the painter's current font; 0 without a painter or with one
// that is not active, since only an active painter has a font (the width also for an empty text;
// the height of an empty text is measured). A "\n" breaks lines when measured and drawn.
float RibbonTextWidth(QPainter *Canvas, const QString &Text);
float RibbonTextHeight(QPainter *Canvas, const QString &Text);
// Cached width of a text in the measurer's face at a size (FontSize when > 0, else the measurer's
// size + SizeDelta, at least MinSize when that is > 0) plus 1; the estimate without a measurer or
// when it measures nothing; 0 for an empty text.
float MeasureRibbonTextWidth(const QString &Text, TKivFontStyles Style, float FontSize, float SizeDelta,
                             float MinSize);
float EstimateRibbonTextWidth(const QString &Text, TKivFontStyles Style, float FontSize, float SizeDelta,
                              float MinSize);
// Draws the text in the rectangle in the painter's font and pen colour (callers set both first)
// through the text-layout cache. Word-wrapping or right-to-left text is laid out in the
// rectangle's size with the alignments; other text is laid out on one line, placed by the
// alignments and clipped to the rectangle.
void DrawRibbonText(QPainter *Canvas, const QRectF &Rect, const QString &Text, bool WordWrap, float Opacity,
                    TKivFillTextFlags Flags, TKivTextAlign TextAlign, TKivTextAlign VTextAlign);

// The metric cache: lookup (a miss also before first use) and store (clears the whole cache first
// when it already holds more than 19,999 entries).
bool TryGetRibbonMetric(const QString &AKey, float &AValue);
void StoreRibbonMetric(const QString &AKey, float AValue);
int RibbonMetricCacheCount();
int RibbonTextLayoutCacheCount();

// The measurer standing for the shared measuring canvas: a font (family, pixel size, style) that
// a measurement may change for one call, and widths and heights of texts in a given font.
class TKivRibbonTextMeasurer {
public:
  virtual ~TKivRibbonTextMeasurer() = default;
  virtual QFont Font() const = 0;
  virtual float TextWidth(const QFont &AFont, const QString &AText) const = 0;
  virtual float TextHeight(const QFont &AFont, const QString &AText) const = 0;
};
// The current measurer; null when removed, or before a QGuiApplication exists while the default
// is in place.
TKivRibbonTextMeasurer *RibbonTextMeasurer();
// Replaces the measurer (null removes it); both caches are dropped, since their entries came from
// the old one.
void SetRibbonTextMeasurer(std::unique_ptr<TKivRibbonTextMeasurer> AMeasurer);
// Back to the default QFontMetricsF measurer; the caches are dropped as well.
void ResetRibbonTextMeasurer();
// The font of the default measurer: the default user interface face at 12 pixels.
QFont DefaultRibbonFont();
// Counts the changes of the measurer (set, removed, reset, the default one made on first use,
// finalization). Controls that keep a width measured through it compare the count they measured
// at with this one, so a new measurer makes them measure again.
unsigned RibbonTextMeasurerGeneration();

// The unit's finalization: frees the layout cache, then the metric cache. Safe to call again.
void FinalizeKivRibbonTypes();

// A caption on one line: the "|" that breaks a large button's caption becomes a blank.
QString RibbonOneLine(const QString &ACaption);

} // namespace kivRibbon

Q_DECLARE_OPERATORS_FOR_FLAGS(kivRibbon::TKivFillTextFlags)
