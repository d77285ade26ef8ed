#pragma once
// A control that shows one named glyph of the store, or a literal SVG text, rendered at the
// control's device pixel size and optionally recoloured with one fixed colour.
#include <QRgb>
#include <QString>
#include <QWidget>

namespace kivRibbon {

class TKivSvgImage : public QWidget {
public:
  // 32 x 32, keeping the aspect ratio, collections "RibbonIconsColor;RibbonIconsWhite".
  explicit TKivSvgImage(QWidget *AOwner = nullptr);

  QRgb FixedColor() const { return FFixedColor; }  // 0 keeps the glyph's own colours
  void SetFixedColor(QRgb AValue);
  QString Glyph() const { return FGlyph; }
  void SetGlyph(const QString &AValue);
  QString GlyphCollections() const { return FGlyphCollections; }  // separated by ";" or ","
  void SetGlyphCollections(const QString &AValue);
  bool KeepAspect() const { return FKeepAspect; }
  void SetKeepAspect(bool AValue);
  QString SvgText() const { return FSvgText; }  // takes precedence over Glyph
  void SetSvgText(const QString &AValue);

  // The collections to search, in order; the two ribbon collections when the property names none.
  QStringList CollectionList() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QRgb FFixedColor = 0;
  QString FGlyph;
  QString FGlyphCollections;
  bool FKeepAspect = true;
  QString FSvgText;
};

}  // namespace kivRibbon
