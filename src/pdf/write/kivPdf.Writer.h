#pragma once
// Writer fonts: TrueType and OpenType fonts embedded for text the library draws itself. Each font
// is written as a Type0 font with Identity-H encoding over one CIDFont whose CIDs are the glyph
// ids of the program; text is encoded glyph by glyph while drawing, and the font objects (subset
// program, widths, descriptor, ToUnicode CMap) are written once at the end, when all glyphs used
// are known.
//
// Order of use: create the set, take fonts, draw (canvases encode text and reserve the font's
// object number through ObjectNumber), then Finish the set, then save the document. The set must
// outlive every canvas that uses its fonts, and each document must be finished before its fonts
// are reserved in another one.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kivPdf {

class TpdfDocument;
class TpdfTrueType;

// Code points of UTF-16 text; a lone surrogate stands for itself.
std::vector<uint32_t> PdfCodePoints(const QString &AText);
// One code point as UTF-16 (a surrogate pair above U+FFFF).
QString PdfCodePointToText(uint32_t ACodePoint);

class TpdfWriterFont {
public:
  // Takes ownership of AFont; raises EpdfError when its licence forbids embedding.
  explicit TpdfWriterFont(std::unique_ptr<TpdfTrueType> AFont);
  ~TpdfWriterFont();
  TpdfWriterFont(const TpdfWriterFont &) = delete;
  TpdfWriterFont &operator=(const TpdfWriterFont &) = delete;

  TpdfTrueType *Font() const { return FFont.get(); }

  // Two bytes (glyph id, high byte first) per code point; 00 00 for a character the font lacks.
  QByteArray Encode(const QString &AText);
  double TextWidth(const QString &AText, double ASize) const;
  double Ascent(double ASize) const;
  double Descent(double ASize) const;
  double LineHeight(double ASize) const;
  // Every printable character (above U+001F) the font lacks, in order and with repeats.
  QString Missing(const QString &AText) const;

  // The object number reserved for the font in ADocument; a new reservation for another document.
  int32_t ObjectNumber(TpdfDocument *ADocument);
  // Writes the font objects into the document that reserved it last; once per reservation.
  void Finish();

  // Six capital letters from the MD5 of the glyph set and the PostScript name.
  QString SubsetTag() const;
  // Glyph id -> text of the first code point encoded to it (glyph 0 never appears).
  const std::map<uint16_t, QString> &Used() const { return FUsed; }
  // The program as embedded when the font is written whole: the file as loaded, or for a face of
  // a collection that face cut out into a single font, since a collection is no embeddable font.
  QByteArray WholeProgram() const;

private:
  QString BaseName() const;
  QByteArray ToUnicodeCMap(const std::vector<uint16_t> &AGlyphs) const;

  std::unique_ptr<TpdfTrueType> FFont;
  std::map<uint16_t, QString> FUsed;
  int32_t FNum = -1;
  TpdfDocument *FDocument = nullptr;
  bool FFinished = false;
};

class TpdfWriterFonts {
public:
  TpdfWriterFonts();
  ~TpdfWriterFonts();
  TpdfWriterFonts(const TpdfWriterFonts &) = delete;
  TpdfWriterFonts &operator=(const TpdfWriterFonts &) = delete;

  // The font under AKey + "#" + AIndex, parsed from AData on first request.
  TpdfWriterFont *FromData(const QString &AKey, const QByteArray &AData, int AIndex);
  // The font of a file, keyed by the path as given (Linux file names are case-sensitive); the file
  // is read only on first request.
  TpdfWriterFont *FromFile(const QString &AFileName, int AIndex);
  // An installed face of the family (or its substitute); raises EpdfError when none is installed.
  TpdfWriterFont *System(const QString &AFamily, bool ABold, bool AItalic);
  // Finish of every font in creation order.
  void Finish();

  int Count() const { return static_cast<int>(FFonts.size()); }
  TpdfWriterFont *Items(int AIndex) const { return FFonts.at(static_cast<size_t>(AIndex)).get(); }

private:
  std::vector<std::unique_ptr<TpdfWriterFont>> FFonts;
  QHash<QString, TpdfWriterFont *> FByKey;
};

} // namespace kivPdf
