#pragma once
// Building blocks of the designed mail controls (the mail list component and its row and group
// layouts): boxes that dock to a side of their parent like the layouts of the mask designer,
// text and path boxes, and the routines that check the built children and make their names
// unique, so that several designed controls can live under one owner.
#include <QMarginsF>
#include <QPainterPath>
#include <QRgb>
#include <QString>
#include <QWidget>

enum class TMailAlign { None, Top, Bottom, Left, Right, Client };

// A rectangle or layout: docks to a side of its parent (Align), keeps Margins around itself and
// Padding inside, fills itself with Fill (nothing while its alpha is 0) and lays out its docked
// children: top, bottom, left and right ones in creation order, then the client ones.
class TMailBox : public QWidget {
public:
  explicit TMailBox(QWidget *AParent, const QString &AName = QString(), TMailAlign AAlign = TMailAlign::None);

  TMailAlign Align() const { return FAlign; }
  void SetAlign(TMailAlign AValue);
  QMarginsF Margins() const { return FMargins; }
  void SetMargins(const QMarginsF &AValue);
  QMarginsF Padding() const { return FPadding; }
  void SetPadding(const QMarginsF &AValue);
  QRgb Fill() const { return FFill; }
  void SetFill(QRgb AValue);
  // Width or height a docked box keeps across its side (the other extent comes from the parent).
  void SetBoxSize(qreal AWidth, qreal AHeight);
  void SetBoxWidth(qreal AWidth);
  void SetBoxHeight(qreal AHeight);
  void SetHitTest(bool AValue) { setAttribute(Qt::WA_TransparentForMouseEvents, !AValue); }

  // Lays out the docked children now (also done on every resize).
  void Realign();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void ParentRealign();

private:
  TMailAlign FAlign;
  QMarginsF FMargins;
  QMarginsF FPadding;
  QRgb FFill = 0;
};

enum class TMailTextAlign { Leading, Center, Trailing };

// A label: one text, its own font size, weight and colour, aligned in its box; wrapped at words
// or cut with "..." at the end.
class TMailText : public TMailBox {
public:
  explicit TMailText(QWidget *AParent, const QString &AName = QString(), TMailAlign AAlign = TMailAlign::None);

  QString Text() const { return FText; }
  void SetText(const QString &AValue);
  QRgb Color() const { return FColor; }
  void SetColor(QRgb AValue);
  qreal FontSize() const { return FFontSize; }
  void SetFontSize(qreal AValue);
  bool Bold() const { return FBold; }
  void SetBold(bool AValue);
  void SetHorzAlign(TMailTextAlign AValue);
  TMailTextAlign HorzAlign() const { return FHorz; }
  void SetVertAlign(TMailTextAlign AValue);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AValue);
  // Cut with "..." when the unwrapped text is wider than the box.
  void SetTrimming(bool AValue);
  // The name of a label style a design asked for; kept only (no style resources on this stack).
  QString StyleLookup() const { return FStyleLookup; }
  void SetStyleLookup(const QString &AValue) { FStyleLookup = AValue; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString FText;
  QRgb FColor = 0xFF000000;
  qreal FFontSize = 12;
  bool FBold = false;
  TMailTextAlign FHorz = TMailTextAlign::Leading;
  TMailTextAlign FVert = TMailTextAlign::Center;
  bool FWordWrap = false;
  bool FTrimming = true;
  QString FStyleLookup;
};

// A stroked outline in a box, drawn from path data in the box's own units.
class TMailPath : public TMailBox {
public:
  explicit TMailPath(QWidget *AParent, const QString &AName = QString());
  // "M x y L x y C x1 y1 x2 y2 x y Z" (absolute commands); false for anything else.
  static bool ParsePathData(const QString &AData, QPainterPath &APath);
  void SetPathData(const QString &AData);
  const QPainterPath &Path() const { return FPath; }
  QRgb StrokeColor() const { return FStroke; }
  void SetStroke(QRgb AColor, qreal AThickness);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QPainterPath FPath;
  QRgb FStroke = 0xFF000000;
  qreal FThickness = 1;
};

// The paper-clip glyph of the mail rows and the list header, in a 12 x 12 box.
extern const char *const kMailAttachmentGlyph;

// Raise Exception("<AName> resource could not be loaded.") or AMessage when AOk is false.
void MailDesignRequireResource(bool AOk, const QString &AName);
void MailDesignRequire(bool AOk, const QString &AMessage);
// The descendant of AControl named AName (depth first, names compared ignoring case), or null.
QObject *MailDesignFindChild(QObject *AControl, const QString &AName);
template <class T>
T *MailDesignFind(QObject *AControl, const QString &AName)
{
  return dynamic_cast<T *>(MailDesignFindChild(AControl, AName));
}
// "__km_<AKind>_<8 hex digits of the instance address>_" before every descendant's non-empty
// name that does not already start with "__km_" (or "qt_", the toolkit's own parts).
QString MailDesignNamePrefix(const QObject *AControl, const QString &AKind);
void MailDesignPrefixComponentNames(QObject *AControl, const QString &AKind);
