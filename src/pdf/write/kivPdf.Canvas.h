#pragma once
// The drawing surface for content the library adds itself: appended behind a page's content, or
// into a new Form XObject (appearance streams). It keeps a small drawing state, encodes text with
// the writer fonts, names the resources it uses, wraps and aligns text in boxes, places images and
// writes tagged marked content that it registers in a structure tree.
//
// Order of use: create; draw; Finish (page) or FinishForm (form); after every canvas of the
// document is finished, Finish of the writer fonts, then Save of the structure tree when tags were
// written. Canvases on one page are used one after the other, each finished before the next one
// names its resources.
#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Types.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kivPdf {

class TpdfDict;
class TpdfDocument;
class TpdfPage;
class TpdfStructElement;
class TpdfStructTree;
class TpdfWriterFont;
class TpdfWriterFonts;
struct TpdfImage;

enum class TpdfTextAlign { taLeft = 0, taCenter = 1, taRight = 2, taJustify = 3 };

class TpdfCanvas {
public:
  // A page canvas; APage may be null (Finish then refuses).
  TpdfCanvas(TpdfWriterFonts *AFonts, TpdfPage *APage);
  ~TpdfCanvas();
  TpdfCanvas(const TpdfCanvas &) = delete;
  TpdfCanvas &operator=(const TpdfCanvas &) = delete;
  // A form canvas drawing into new Form XObjects of ADocument.
  static std::unique_ptr<TpdfCanvas> CreateForm(TpdfWriterFonts *AFonts, TpdfDocument *ADocument, const TpdfRect &ABBox);

  // Appends the content to the page; the canvas stays usable for more.
  void Finish();
  // Returns the object number of the new Form XObject; the canvas can draw the next form.
  int32_t FinishForm();

  TpdfContentBuilder &Builder() { return FBuilder; }
  TpdfPage *Page() const { return FPage; }
  TpdfWriterFont *Font() const { return FFont; }
  double FontSize() const { return FFontSize; }
  double HorizontalScaling() const { return FHScale; }

  void SetFont(TpdfWriterFont *AFont, double ASize);
  void SetFillColor(double R, double G, double B);
  void SetStrokeColor(double R, double G, double B);
  void SetFillCMYK(double C, double M, double Y, double K);
  void SetStrokeCMYK(double C, double M, double Y, double K);
  void SetLineWidth(double AWidth);
  void SetHorizontalScaling(double APercent);
  void SetDash(const std::vector<double> &APattern);
  void SetOpacity(double AAlpha);
  void SaveState();
  void RestoreState();

  void Text(double X, double Y, const QString &AText);
  double TextWidth(const QString &AText) const;
  QStringList WrapText(const QString &AText, double AWidth);
  QStringList WrapText(const QString &AText, double AWidth, std::vector<bool> &AParaEnd);
  double TextBox(const TpdfRect &R, const QString &AText, TpdfTextAlign AAlign, double ALineSpacing);
  void TextInBox(const TpdfPoint &AOrigin, const TpdfPoint &AXEnd, const TpdfPoint &AYEnd, const QString &AText,
                 bool AInvisible);

  void Line(double X1, double Y1, double X2, double Y2);
  void Rectangle(const TpdfRect &R, bool AFill, bool AStroke);
  void Ellipse(const TpdfRect &R, bool AFill, bool AStroke);
  void Image(int32_t AXObjectNum, const TpdfRect &R);
  // Adds the image as a new XObject on every call and draws it.
  void Image(const TpdfImage &AImage, const TpdfRect &R);

  void BeginTag(TpdfStructElement *AElement);
  void EndTag();
  void BeginArtifact(const QString &AType);
  void EndArtifact() { EndTag(); }

private:
  TpdfCanvas(TpdfWriterFonts *AFonts, TpdfPage *APage, TpdfDocument *ADocument);
  TpdfDict *ResourceDict();
  TpdfDict *ResourceSubDict(const QString &AKind);
  QString UniqueName(const QString &AKind, const QString &APrefix);
  QString FontName(TpdfWriterFont *AFont);
  QString XObjectName(int32_t ANum);
  void ApplyFill();
  void ApplyStroke();
  void ShowText(const QString &AText, double X, double Y, double AWordSpacing);
  void WriteResources(TpdfDict *AResources);
  void PaintPath(bool AFill, bool AStroke);
  // The font's TextWidth with each code point's advance looked up once per canvas: the same sum
  // in the same order, so the same result, without the font's table lookups per character.
  double FontWidth(const QString &AText, double ASize) const;

  TpdfPage *FPage = nullptr;
  TpdfDocument *FDocument = nullptr;
  std::unique_ptr<TpdfDict> FFormResources;
  TpdfRect FFormBBox;
  TpdfWriterFonts *FFonts = nullptr;
  TpdfContentBuilder FBuilder;
  std::map<TpdfWriterFont *, QString> FFontNames;
  std::map<int32_t, QString> FXObjects;
  std::map<QString, QString> FGStates;
  TpdfWriterFont *FFont = nullptr;
  double FFontSize = 10;
  double FHScale = 100;
  std::vector<double> FFill{0, 0, 0};
  std::vector<double> FStroke{0, 0, 0};
  double FLineWidth = 1;
  TpdfStructTree *FTagTree = nullptr;
  int32_t FTagDepth = 0;
  mutable std::map<TpdfWriterFont *, QHash<uint32_t, double>> FAdvances;
};

} // namespace kivPdf
