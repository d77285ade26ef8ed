#pragma once
// The raw measurer of the client: Qt's text layout with hinting off. Sizes are CSS pixels and
// may be fractional; the width does not depend on the screen's DPI. Usable on worker threads
// once a QGuiApplication exists.
#include "html/text/kivHtml.TextMeasure.h"

#include <QFont>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivHtml {

class THtmlQtTextMeasurer final : public IHtmlRawTextMeasurer {
public:
  // Installs the font database's availability lookup when none is installed yet, so that the
  // family fallback sees this machine's fonts.
  THtmlQtTextMeasurer();
  ~THtmlQtTextMeasurer() override;
  THtmlQtTextMeasurer(const THtmlQtTextMeasurer &) = delete;
  THtmlQtTextMeasurer &operator=(const THtmlQtTextMeasurer &) = delete;
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override;
  // Wraps at word boundaries, or anywhere inside a word wider than the line, and sums the line
  // heights (at most 10000 px).
  float RawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                      float AWrapWidth) override;
  // Lays the text out once and reads the caret position at every cluster end.
  void RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx, int ADirection,
                       std::vector<float> &AWidths) override;
  // Widths and heights this measurer has answered (at most twice KHtmlQtMeasureMemoGeneration).
  qsizetype MemoizedCount() const;
  // The width as one layout of the whole text, never cut at spaces nor remembered (what
  // RawTextWidth answers, the long way).
  float RawTextWidthLaidOut(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx);
  // The height as a layout of the whole text, never taken from the font's word line nor
  // remembered (what RawTextHeight answers, the long way).
  float RawTextHeightLaidOut(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                             float AWrapWidth);
  // How the font's shaping treats spaces as read from its tables: "free" (nothing reaches across
  // a space), "paired" (pair kerning only) or "whole" (texts are laid out whole).
  QString SpaceShapingKind(uint8_t AStyles, const QString &AFamily);

private:
  struct TMemo;
  struct TPieces;
  std::unique_ptr<TMemo> FMemo;
  std::unique_ptr<TPieces> FPieces;
};

// Qt lays a text out in tens of microseconds; the same text in the same font always measures the
// same, so the measurer remembers its answers. The scene's measurement cache in front of it is
// shared by every kind of key and turns over within a large mail, while the raw answers stay
// here: a rebuild of the same document (the exact pass after the quick one, a resize back) lays
// nothing out again. Two generations of this many answers: when the young one is full it becomes
// the old one and the old one is dropped, so what a document keeps asking for stays.
inline constexpr qsizetype KHtmlQtMeasureMemoGeneration = 32768;

// The default availability lookup: true when the name equals, ignoring case, a family name of
// an installed face as fontconfig lists them (fonts Qt added with addApplicationFont included),
// or when the font alias table has an entry for it with an installed candidate ("Arial" with
// Liberation Sans, "Segoe UI" with Noto Sans). Names compare whole; neither fontconfig's
// substitution of unknown names nor the font database's own names ("C059 [urw]", "Monospace")
// are asked.
bool HtmlQtFontFamilyAvailable(const QString &AFamily);
// Installs HtmlQtFontFamilyAvailable as the fallback's availability lookup.
// The family of ACandidates whose face here covers ASample, else fontconfig's first sans-serif
// face that does (the script lookup of the font fallback).
QString HtmlQtScriptFontFamily(const QStringList &ACandidates, const QString &ASample);
void InstallHtmlQtFontAvailability();

// The installed family that measures a CSS family list: the first entry the font alias table
// knows or the system has installed ("serif", "sans-serif" and "monospace" included), else the
// default sans-serif family.
QString ResolveHtmlMeasureFamily(const QString &AFamilyList);

// The font the measurer lays text out in: the measure family of the list, unhinted, at
// KHtmlQtTextFontReferencePx. Unhinted advances scale linearly, so a painter that draws with this
// font scaled by size / KHtmlQtTextFontReferencePx draws the widths the measurer reports.
inline constexpr double KHtmlQtTextFontReferencePx = 256.0;
QFont HtmlQtTextFont(uint8_t AStyles, const QString &AFamily);

// Installs THtmlQtTextMeasurer as the engine's raw measurer and the Qt availability lookup
// (client start-up).
void InstallHtmlQtTextMeasurer();

// What EnsureHtmlQtTextMeasurer installed, so that ReleaseHtmlQtTextMeasurer takes back exactly
// that and nothing installed by anyone else.
struct THtmlQtTextMeasurerUse {
  std::shared_ptr<IHtmlRawTextMeasurer> Measurer;
  bool Availability = false;
};
// Whatever draws text with Qt fonts needs layouts measured with the same fonts: without a raw
// measurer the engine lays text out by its estimate rule, and the glyphs drawn into those boxes
// overlap or leave gaps; without the availability lookup every named family falls back to the
// serif default. Installs THtmlQtTextMeasurer (and the Qt availability lookup when none is
// installed) when no raw measurer is installed and a QGuiApplication exists; otherwise nothing.
THtmlQtTextMeasurerUse EnsureHtmlQtTextMeasurer();
// Removes what AUse installed while it is still the installed one; AUse is emptied.
void ReleaseHtmlQtTextMeasurer(THtmlQtTextMeasurerUse &AUse);

} // namespace kivHtml
