#pragma once
// Saving a rendered report as a web page, a word-processing document, a CSV text or a workbook.
// HTML and RTF keep the page layout with absolutely positioned elements; CSV and XLSX first arrange
// the texts of the pages into a grid of rows and columns and write that grid. PDF and images are
// written by the painting side and refused here. Every file is written atomically.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

namespace kivReport {

enum class TkrExportFormat { efPdf, efHtml, efRtf, efCsv, efXlsx, efPng, efJpeg };
QString KrExportFormatCaption(TkrExportFormat AFormat);
QString KrExportFormatExtension(TkrExportFormat AFormat);

struct TkrTextGrid {
  std::vector<std::vector<QString>> Rows;
  std::vector<std::vector<bool>> Bold;
  std::vector<int64_t> ColumnWidths; // micrometres
};

// Pages AFirst..ALast (0-based; -1 for all). The watermark is never part of the grid.
TkrTextGrid KrTextGrid(const TkrRenderedReport &AReport, int AFirst = -1, int ALast = -1);

QString KrExportHtml(const TkrRenderedReport &AReport);
QString KrExportRtf(const TkrRenderedReport &AReport);
QString KrExportCsv(const TkrRenderedReport &AReport);
void KrExportXlsx(const TkrRenderedReport &AReport, QIODevice *AStream);
QByteArray KrExportXlsxBytes(const TkrRenderedReport &AReport);
// Raises EkrError for PDF and images before the file is touched; a failed write keeps the old file.
void KrExportRendered(const TkrRenderedReport &AReport, const QString &AFileName, TkrExportFormat AFormat);

// The workbook's number test: a thousands point with a decimal comma, an optional trailing "%" or
// "€"; a decimal point without thousands groups is text. AValue gets the number.
bool KrExportIsNumber(const QString &AText, double *AValue = nullptr);
// 1 -> "A", 26 -> "Z", 27 -> "AA" (bijective base 26).
QString KrExportColumnLetters(int AColumn);
// Rich text rewritten to the tags the report painter reads; anything else becomes visible text.
QString KrExportSafeRichText(const QString &AMarkup);

} // namespace kivReport
