#pragma once
// The parts a backstage is filled with: a section is one navigation entry of the backstage's menu
// pane together with the page it shows in the content area; an action is a clickable tile with a
// heading and a description that the application places on a section.
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>

namespace kivRibbon {

class TKivRibbonBackstage;

// One entry of the backstage; its children are the entry's page. The backstage places it over
// its content area and shows it only while it is the active entry.
class TKivRibbonBackstageSection : public QWidget {
public:
  explicit TKivRibbonBackstageSection(QWidget *AParent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  // A glyph name of the store; drawn trimmed beside the entry text.
  QString Glyph() const { return FGlyph; }
  void SetGlyph(const QString &AValue);

  // The backstage this section is an entry of; null when its parent is none.
  TKivRibbonBackstage *Backstage() const;

protected:
  bool event(QEvent *AEvent) override;

private:
  QString FCaption;
  QString FGlyph;
};

// A tile (the left part, TileWidth wide) with the command's glyph and caption, and to its right
// a heading and a description. OnClick runs when a left press on the enabled tile is released
// over it.
class TKivRibbonBackstageAction : public QWidget {
public:
  explicit TKivRibbonBackstageAction(QWidget *AParent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue) { SetText(FCaption, AValue); }
  QString Description() const { return FDescription; }
  void SetDescription(const QString &AValue) { SetText(FDescription, AValue); }
  QString Glyph() const { return FGlyph; }
  void SetGlyph(const QString &AValue) { SetText(FGlyph, AValue); }
  QString Heading() const { return FHeading; }
  void SetHeading(const QString &AValue) { SetText(FHeading, AValue); }
  QRgb TextColor() const { return FTextColor; }
  void SetTextColor(QRgb AValue);
  float TileWidth() const { return FTileWidth; }
  void SetTileWidth(float AValue); // at least 80

  // Pointer state (read by tests and painting).
  bool IsPressed() const { return FMouseDown; }
  bool IsHot() const { return FMouseOver; }
  // The tile rectangle: (0, 0, min(width, TileWidth), height).
  QRectF TileRect() const;
  // The backstage the tile stands in (the nearest one among its ancestors) uses the Mac style.
  bool MacStyleActive() const;

  std::function<void(QObject *Sender)> OnClick;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  void SetText(QString &AField, const QString &AValue);
  void PaintClassic(class QPainter &ACanvas);
  void PaintMac(class QPainter &ACanvas);

  QString FCaption, FDescription, FGlyph, FHeading;
  bool FMouseDown = false;
  bool FMouseOver = false;
  float FTileWidth = 184;
  QRgb FTextColor = 0xFF333333;
};

} // namespace kivRibbon
