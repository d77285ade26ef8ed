#pragma once
// Index of the installed font faces, scanned once on first use, and the lookup of a face by
// family and style with fixed substitute families. On Linux the fontconfig folders stand in for
// the Windows fonts folders.
#include <QString>
#include <QStringList>

#include <vector>

namespace kivPdf {

struct TpdfFontFace {
  QString Family;
  QString LegacyFamily;
  bool Bold = false;
  bool Italic = false;
  QString FileName;
  int Index = 0;
  QString PostScriptName;
};

class TpdfSystemFonts {
public:
  // The installed fonts: /usr/share/fonts, $XDG_DATA_HOME/fonts (~/.local/share/fonts), ~/.fonts.
  TpdfSystemFonts();
  // An index of exactly these folders, in this order.
  explicit TpdfSystemFonts(const QStringList &AFolders);

  // The list as scanned so far; reading it does not start the scan.
  const std::vector<TpdfFontFace> &Faces() const { return FFaces; }
  bool Find(const QString &AFamily, bool ABold, bool AItalic, TpdfFontFace &AFace);
  bool FindWithFallback(const QString &AFamily, bool ABold, bool AItalic, TpdfFontFace &AFace);
  QStringList Families();

  static QStringList DefaultFolders();

private:
  void Scan();
  void ScanFolder(const QString &AFolder, int ADepth, QStringList &AVisited);
  void ScanFile(const QString &AFileName);

  std::vector<TpdfFontFace> FFaces;
  bool FScanned = false;
  QStringList FFolders;
};

// The process-wide index, created on first call; used from the UI thread only.
TpdfSystemFonts &PdfSystemFonts();

} // namespace kivPdf
