#pragma once
// A single-line text with colour emoji: text without emoji, or wrapped text, is painted as a
// label paints it; a line with emoji is laid out run by run, the emoji drawn as images (as text
// while no emoji image renderer is installed or it has no image for one).
#include <QRgb>
#include <QString>
#include <QWidget>

enum class TKivTextAlign { Leading, Center, Trailing };
enum class TKivTextTrimming { None, Character };

class TKivEmojiText : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

public:
  explicit TKivEmojiText(QWidget *AOwner = nullptr);

  QString Text() const { return FText; }
  void SetText(const QString &AValue);
  QRgb Color() const { return FColor; }
  void SetColor(QRgb AValue);
  TKivTextAlign HorzTextAlign() const { return FHorzTextAlign; }
  void SetHorzTextAlign(TKivTextAlign AValue);
  TKivTextAlign VertTextAlign() const { return FVertTextAlign; }
  void SetVertTextAlign(TKivTextAlign AValue);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AValue);
  TKivTextTrimming Trimming() const { return FTrimming; }
  void SetTrimming(TKivTextTrimming AValue);

  // The font size the emoji boxes follow, in pixels.
  qreal FontSizePx() const;
  // True when the current text would be painted run by run (it holds an emoji and does not wrap).
  bool UsesEmojiPath() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  void PaintPlain(class QPainter &APainter);
  void PaintRuns(class QPainter &APainter);

  QString FText;
  QRgb FColor = 0xFF000000;
  TKivTextAlign FHorzTextAlign = TKivTextAlign::Leading;
  TKivTextAlign FVertTextAlign = TKivTextAlign::Center;
  bool FWordWrap = false;
  TKivTextTrimming FTrimming = TKivTextTrimming::None;
};

void InitializeKivEmojiText();
