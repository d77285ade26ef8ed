/*
 * Turns the pages of a rendered report into HTML, RTF, CSV or an Excel workbook. CSV and XLSX
 * first go through KrTextGrid, which rebuilds rows and columns from the positions of the text
 * items, and both ask KrExportIsNumber which cells hold numbers. HTML and RTF instead walk the
 * draw items in page order and keep their positions, in millimetres and in twips. Text passes
 * through the escape function of its target format on the way out. KrExportRendered picks the
 * writer, holds the complete output in memory and only then writes the file; failures surface as
 * EkrError.
 */
#include "report/output/kivReport.Export.h"

#include "report/model/kivReport.Core.Types.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "platform/rtl/FileUtils.h"

#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kivReport {

// A value outside the enumerators falls through the switch and gives an empty string.
// KrExportRendered puts this caption into its error message.
QString KrExportFormatCaption(TkrExportFormat AFormat) {
  switch (AFormat) {
  case TkrExportFormat::efPdf: return QStringLiteral("PDF");
  case TkrExportFormat::efHtml: return QStringLiteral("HTML (Webseite)");
  case TkrExportFormat::efRtf: return QStringLiteral("RTF (Word)");
  case TkrExportFormat::efCsv: return QStringLiteral("CSV (Daten)");
  case TkrExportFormat::efXlsx: return QStringLiteral("Excel (xlsx)");
  case TkrExportFormat::efPng: return QStringLiteral("Bild (PNG)");
  case TkrExportFormat::efJpeg: return QStringLiteral("Bild (JPEG)");
  }
  return QString();
}

// The extension includes the dot, and a value outside the enumerators gives an empty string.
QString KrExportFormatExtension(TkrExportFormat AFormat) {
  switch (AFormat) {
  case TkrExportFormat::efPdf: return QStringLiteral(".pdf");
  case TkrExportFormat::efHtml: return QStringLiteral(".html");
  case TkrExportFormat::efRtf: return QStringLiteral(".rtf");
  case TkrExportFormat::efCsv: return QStringLiteral(".csv");
  case TkrExportFormat::efXlsx: return QStringLiteral(".xlsx");
  case TkrExportFormat::efPng: return QStringLiteral(".png");
  case TkrExportFormat::efJpeg: return QStringLiteral(".jpg");
  }
  return QString();
}

namespace {

// "0.###"-style: at most ADecimals decimals, no trailing zeros, a decimal point whatever the locale.
QString KrExpNum(double AValue, int ADecimals) {
  // QString::number ignores the process locale. With three decimals 12.5 first becomes "12.500"
  // and is then trimmed to "12.5", while 3 goes from "3.000" over "3." to "3". The check for a
  // point protects the zeros of whole numbers such as "100" when ADecimals is 0.
  QString s = QString::number(AValue, 'f', ADecimals);
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0')))
      s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
      s.chop(1);
  }
  // A tiny negative value such as -0.0004 is formatted as "-0.000" and trimmed to "-0", so the
  // sign has to go here.
  if (s == QLatin1String("-0"))
    s = QStringLiteral("0");
  return s;
}
// Three decimals of a millimetre are exactly one micrometre, so no precision is lost: 12345
// becomes "12.345".
QString KrExpMmNum(int64_t AUm) { return KrExpNum(double(AUm) / 1000.0, 3); }
QString KrExpMm(int64_t AUm) { return KrExpMmNum(AUm) + QStringLiteral("mm"); }
// An inch has 1440 twips and 25400 micrometres. A width of 210000 gives 11905.5 and is rounded to
// 11906.
int KrExpTwips(int64_t AUm) { return int(std::llround(double(AUm) * 1440.0 / 25400.0)); }

// Colours are laid out as alpha, red, green, blue from the top byte down. Opaque ones become
// "#RRGGBB"; others need rgba() with alpha scaled to 0..1, so an alpha byte of 128 is written as
// 0.502.
QString KrExpCssColor(TkrColor AColor) {
  const int a = int((AColor >> 24) & 0xFF), r = int((AColor >> 16) & 0xFF), g = int((AColor >> 8) & 0xFF),
            b = int(AColor & 0xFF);
  if (a == 0xFF)
    return QStringLiteral("#%1").arg(AColor & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(KrExpNum(a / 255.0, 3));
}
int KrExpAlpha(TkrColor AColor) { return int((AColor >> 24) & 0xFF); }

// Escapes for element text and for attributes in double quotes. The single quote passes unchanged,
// so callers that place the result between single quotes must deal with it themselves.
QString KrExpHtmlEscape(const QString &AText) {
  QString out;
  out.reserve(AText.size() + 8);
  for (const QChar ch : AText) {
    switch (ch.unicode()) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    default: out += ch;
    }
  }
  return out;
}

// One non-empty text on its way into the grid. Top counts from the top of the first page taken,
// not from the text's own page, so pieces of different pages can be sorted together.
struct TkrExpPiece {
  QString Text;
  int64_t Left = 0, Top = 0, Height = 0;
  bool Bold = false;
};

QString KrExpXmlEscape(const QString &AText) {
  QString out;
  out.reserve(AText.size() + 8);
  for (const QChar ch : AText) {
    const ushort u = ch.unicode();
    // XML 1.0 does not permit control characters other than tab, line feed and carriage return,
    // not even as references. One of them would make the whole sheet unreadable, so they are
    // dropped.
    if (u < 32 && u != 9 && u != 10 && u != 13)
      continue;
    switch (u) {
    case '"': out += QLatin1String("&quot;"); break;
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    default: out += ch;
    }
  }
  return out;
}

} // namespace

// Rebuilds a table from free positions in three steps: collect the texts, derive columns from
// their left edges, then sort from top to bottom and cut rows. AFirst and ALast are zero-based and
// inclusive, and a negative or too large ALast means the last page. Without pages or texts the
// grid stays empty.
TkrTextGrid KrTextGrid(const TkrRenderedReport &AReport, int AFirst, int ALast) {
  TkrTextGrid grid;
  const int count = AReport.Count();
  if (count == 0)
    return grid;
  const int first = std::max(0, AFirst);
  const int last = (ALast < 0 || ALast > count - 1) ? count - 1 : ALast;
  std::vector<TkrExpPiece> pieces;
  int64_t offset = 0;
  for (int p = first; p <= last; ++p) {
    const TkrRenderedPage *page = AReport.GetPage(p);
    for (const TkrDrawItem &item : page->Items()) {
      // Watermark text lies across the page and belongs to no row or column, so it must not reach
      // the cells.
      if (item.Kind != TkrDrawKind::kdkText || item.Source == QLatin1String("#watermark"))
        continue;
      QString text = item.Text;
      // The pair has to be replaced before the single line feed; the other way round a carriage
      // return would stay behind. "a\r\nb" becomes "a b", which keeps a multi-line text in one
      // cell.
      text.replace(QLatin1String("\r\n"), QLatin1String(" "));
      text.replace(QLatin1Char('\n'), QLatin1Char(' '));
      text = text.trimmed();
      // A blank text would otherwise open a column or row of its own.
      if (text.isEmpty())
        continue;
      pieces.push_back({text, item.Left, item.Top + offset, item.Height, item.Bold});
    }
    // Stacks the pages on top of each other. With a page height of 297000, a text at 10000 on the
    // second page gets the Top 307000 and sorts after everything that lies within the first page.
    offset += page->Height();
  }
  if (pieces.empty())
    return grid;
  // The sorts move indexes and leave the pieces in place. The same list is sorted by Left to find
  // the columns and then again by Top to form the rows.
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pieces[a].Left < pieces[b].Left; });
  // Holds the left edge of the first piece of each column, in ascending order and more than 2000
  // apart. Lefts of 10000, 11500 and 12500 give the columns 10000 and 12500: the distance is
  // measured from the column's start, so a chain of small shifts cannot stretch a column.
  std::vector<int64_t> columns;
  for (size_t i : order) {
    // Sorted by Left, so only the newest position can lie within 2 mm.
    if (columns.empty() || std::llabs(pieces[i].Left - columns.back()) > 2000)
      columns.push_back(pieces[i].Left);
  }
  // Finds the first column not more than 2 mm to the left of the piece. As columns are more than 2
  // mm apart, this is the one the piece was counted to above: with columns 10000 and 12500, a Left
  // of 11500 searches from 9500 and finds 10000. The fallback to the last column guards the index.
  auto columnOf = [&](int64_t ALeft) {
    auto it = std::lower_bound(columns.begin(), columns.end(), ALeft - 2000);
    return it == columns.end() ? int(columns.size()) - 1 : int(it - columns.begin());
  };
  // Pieces with the same Top and Left keep their drawing order, because both sorts are stable.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return pieces[a].Top != pieces[b].Top ? pieces[a].Top < pieces[b].Top : pieces[a].Left < pieces[b].Left;
  });
  int64_t rowTop = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const TkrExpPiece &piece = pieces[order[k]];
    // A piece stays in the row while its Top is at most 1 mm, or a third of its own height if that
    // is more, below the row's first piece. For a height of 5000 the limit is 1666, so 1500 lower
    // stays and 1700 lower starts a new row. The test for k == 0 makes sure that Rows.back()
    // exists below.
    if (k == 0 || piece.Top - rowTop > std::max<int64_t>(1000, piece.Height / 3)) {
      rowTop = piece.Top;
      // Rows and Bold grow together and have the full column count, so the same row and column
      // index is valid in both. KrExpWorksheet relies on this.
      grid.Rows.emplace_back(columns.size());
      grid.Bold.emplace_back(columns.size(), false);
    }
    const int c = columnOf(piece.Left);
    QString &cell = grid.Rows.back()[size_t(c)];
    // Pieces that fall into the same cell are joined with a blank, the higher one first. One bold
    // piece makes the whole cell bold.
    if (!cell.isEmpty())
      cell += QLatin1Char(' ');
    cell += piece.Text;
    if (piece.Bold)
      grid.Bold.back()[size_t(c)] = true;
  }
  // A column reaches to the start of the next one. The last has no neighbour and gets 30 mm.
  for (size_t c = 0; c < columns.size(); ++c)
    grid.ColumnWidths.push_back(c + 1 < columns.size() ? columns[c + 1] - columns[c] : 30000);
  return grid;
}

// Reads numbers in German notation, with points between groups of thousands and a decimal comma:
// "1.234,5" gives 1234.5. One trailing percent or euro sign is ignored, so "12 %" gives 12. AValue
// may be null and is written only on success.
bool KrExportIsNumber(const QString &AText, double *AValue) {
  QString s = AText.trimmed();
  if (s.endsWith(QLatin1Char('%')) || s.endsWith(QChar(0x20AC)))
    s = s.left(s.size() - 1).trimmed();
  if (s.isEmpty())
    return false;
  // isDigit also accepts digits of other scripts, hence the limit of 127: such a digit reaches the
  // inner test, is none of the four signs there and ends the check.
  for (const QChar ch : s)
    if (!ch.isDigit() || ch.unicode() > 127)
      if (ch != QLatin1Char('+') && ch != QLatin1Char(',') && ch != QLatin1Char('-') && ch != QLatin1Char('.'))
        return false;
  // Points count only as thousands separators: one to three digits in front, then groups of
  // exactly three. "1.234.567" passes, while "12.5" and a date like "01.02.2024" fail and stay
  // text.
  if (s.contains(QLatin1Char('.'))) {
    const int comma = s.indexOf(QLatin1Char(','));
    const QStringList groups = (comma < 0 ? s : s.left(comma)).split(QLatin1Char('.'));
    QString head = groups.first();
    // Signs are removed from this copy just for the length test, so that "-123.456" is not refused
    // for a first group of four characters.
    while (head.startsWith(QLatin1Char('-')) || head.startsWith(QLatin1Char('+')))
      head.remove(0, 1);
    if (head.isEmpty() || head.size() > 3)
      return false;
    for (int i = 1; i < groups.size(); ++i)
      if (groups[i].size() != 3)
        return false;
  }
  s.remove(QLatin1Char('.'));
  const int comma = s.indexOf(QLatin1Char(','));
  if (comma >= 0)
    s[comma] = QLatin1Char('.');
  // The conversion settles what the character checks let through, such as "1-2" or a lone sign. It
  // works in the C locale, which is why the decimal comma was turned into a point.
  bool ok = false;
  const double v = QLocale::c().toDouble(s, &ok);
  if (!ok || !std::isfinite(v))
    return false;
  if (AValue)
    *AValue = v;
  return true;
}

// Spreadsheet letters have no zero, so 1 is subtracted before each division. 26 gives "Z"; 28
// leaves remainder 1 for "B", then 1 for "A", and so "AB". Zero and negative columns give an empty
// string.
QString KrExportColumnLetters(int AColumn) {
  QString out;
  while (AColumn > 0) {
    const int rem = (AColumn - 1) % 26;
    out.prepend(QChar('A' + rem));
    AColumn = (AColumn - 1) / 26;
  }
  return out;
}

QString KrExportCsv(const TkrRenderedReport &AReport) {
  const TkrTextGrid grid = KrTextGrid(AReport);
  QString out;
  for (const auto &row : grid.Rows) {
    // Empty cells at the end of a row are cut, so lines can have different numbers of fields.
    // Empty cells between filled ones keep their semicolon and thereby their column.
    int used = int(row.size());
    while (used > 0 && row[size_t(used - 1)].isEmpty())
      --used;
    for (int c = 0; c < used; ++c) {
      if (c > 0)
        out += QLatin1Char(';');
      QString cell = row[size_t(c)];
      // A spreadsheet would run a leading "=", "+", "-" or "@" as a formula (DDE included).
      if (!cell.isEmpty() && !KrExportIsNumber(cell)) {
        // Numbers do not get this far, so "-12,50" keeps its sign and stays a value, whereas
        // "-abc" becomes "'-abc".
        const QChar ch = cell.at(0);
        if (ch == QLatin1Char('=') || ch == QLatin1Char('+') || ch == QLatin1Char('-') || ch == QLatin1Char('@') ||
            ch == QLatin1Char('\t') || ch == QLatin1Char('\r'))
          cell.prepend(QLatin1Char('\''));
      }
      // Quoting comes after the apostrophe so that it ends up inside the quotes. Quotes in the
      // cell are doubled before the outer pair is added: a"b;c becomes "a""b;c".
      if (cell.contains(QLatin1Char(';')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n'))) {
        cell.replace(QLatin1String("\""), QLatin1String("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
      }
      out += cell;
    }
    out += QLatin1String("\r\n");
  }
  return out;
}

namespace {

const char *const kKrXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Builds the worksheet part. Texts are stored inline in their cells, so the workbook needs no
// shared string table.
QByteArray KrExpWorksheet(const TkrTextGrid &AGrid) {
  QString x = QString::fromLatin1(kKrXmlDecl) + QStringLiteral("\r\n");
  x += QStringLiteral("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
  if (!AGrid.ColumnWidths.empty()) {
    x += QStringLiteral("<cols>");
    for (size_t c = 0; c < AGrid.ColumnWidths.size(); ++c) {
      // Counts 2 mm as one unit of column width and keeps the result between 4 and 80. The 30 mm
      // of the last column give 15; a column of 5 mm would give 2.5 and is raised to 4.
      const double w = std::clamp(double(AGrid.ColumnWidths[c]) / 2000.0, 4.0, 80.0);
      x += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>").arg(c + 1).arg(KrExpNum(w, 2));
    }
    x += QStringLiteral("</cols>");
  }
  x += QStringLiteral("<sheetData>");
  for (size_t r = 0; r < AGrid.Rows.size(); ++r) {
    x += QStringLiteral("<row r=\"%1\">").arg(r + 1);
    for (size_t c = 0; c < AGrid.Rows[r].size(); ++c) {
      const QString &cell = AGrid.Rows[r][c];
      // Empty cells can be left out because the written ones carry their own reference, such as
      // "C5".
      if (cell.isEmpty())
        continue;
      const QString ref = KrExportColumnLetters(int(c) + 1) + QString::number(r + 1);
      // Style 1 is the second entry of cellXfs in the styles part that KrExportXlsxBytes writes,
      // the one with the bold font. The two must be changed together.
      const QString style = AGrid.Bold[r][c] ? QStringLiteral(" s=\"1\"") : QString();
      double v = 0;
      // Numbers are stored as values so that the sheet can calculate with them: "1.234,50" is
      // written as 1234.5, with up to 15 significant digits. For texts the three arguments are
      // filled in together, so a "%1" inside a cell is not taken for a placeholder.
      if (KrExportIsNumber(cell, &v))
        x += QStringLiteral("<c r=\"%1\"%2><v>%3</v></c>").arg(ref, style, QString::number(v, 'g', 15));
      else
        x += QStringLiteral("<c r=\"%1\"%2 t=\"inlineStr\"><is><t xml:space=\"preserve\">%3</t></is></c>")
                 .arg(ref, style, KrExpXmlEscape(cell));
    }
    x += QStringLiteral("</row>");
  }
  x += QStringLiteral("</sheetData></worksheet>");
  return x.toUtf8();
}

// Holds one reference to a libzip source and gives it back on leaving the scope, also when an
// exception is thrown.
struct TkrExpZipSource {
  zip_source_t *Source = nullptr;
  ~TkrExpZipSource() {
    if (Source)
      zip_source_free(Source);
  }
};

// Packs the entries into a zip archive in memory. libzip does not copy the entry bytes and reads
// them only in zip_close, so AEntries must stay unchanged until then.
QByteArray KrExpZip(const std::vector<std::pair<QByteArray, QByteArray>> &AEntries) {
  zip_error_t error;
  zip_error_init(&error);
  TkrExpZipSource buffer;
  buffer.Source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer.Source)
    throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht angelegt werden."));
  zip_source_keep(buffer.Source); // survives zip_close, which writes into it
  zip_t *archive = zip_open_from_source(buffer.Source, ZIP_TRUNCATE, &error);
  // An opened archive takes over one of the two references and releases it in zip_close or
  // zip_discard. If opening fails both still belong to this function: one is freed here, the other
  // by the destructor of buffer.
  if (!archive) {
    zip_source_free(buffer.Source); // drops the extra reference
    throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht angelegt werden."));
  }
  for (const auto &entry : AEntries) {
    zip_source_t *data = zip_source_buffer(archive, entry.second.constData(), zip_uint64_t(entry.second.size()), 0);
    const zip_int64_t index = data ? zip_file_add(archive, entry.first.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
    // zip_file_add takes over the data source only when it succeeds, so after a failure it has to
    // be freed here. The archive is discarded without writing anything.
    if (index < 0) {
      if (data)
        zip_source_free(data);
      zip_discard(archive);
      throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht angelegt werden."));
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
  }
  // Compression and writing happen in this call. When it fails the archive stays open and must
  // still be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht angelegt werden."));
  }
  QByteArray bytes;
  zip_stat_t st;
  // The kept source now contains the finished archive; its size is asked for first so that the
  // buffer can take it in one read.
  if (zip_source_stat(buffer.Source, &st) == 0 && zip_source_open(buffer.Source) == 0) {
    bytes.resize(qsizetype(st.size));
    const zip_int64_t got = zip_source_read(buffer.Source, bytes.data(), st.size);
    zip_source_close(buffer.Source);
    // Catches a read error, reported as a negative count, as well as a short read, either of which
    // would give a damaged workbook.
    if (got != zip_int64_t(st.size))
      throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht angelegt werden."));
  } else {
    throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht angelegt werden."));
  }
  return bytes;
}

} // namespace

// Puts together the minimal set of parts for a workbook with one sheet. The parts refer to each
// other by path and relationship id, so a renamed part must be changed in the content types and in
// the relationships too.
QByteArray KrExportXlsxBytes(const TkrRenderedReport &AReport) {
  const TkrTextGrid grid = KrTextGrid(AReport);
  const QByteArray decl(kKrXmlDecl);
  std::vector<std::pair<QByteArray, QByteArray>> entries;
  entries.emplace_back(
      "[Content_Types].xml",
      decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
             "</Types>");
  entries.emplace_back(
      "_rels/.rels",
      decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>");
  entries.emplace_back("xl/worksheets/sheet1.xml", KrExpWorksheet(grid));
  entries.emplace_back(
      "xl/workbook.xml",
      decl + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"Bericht\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // The sheet's r:id in workbook.xml must match the worksheet's Id here. The styles are found
  // through the relationship type instead.
  entries.emplace_back(
      "xl/_rels/workbook.xml.rels",
      decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
             "Target=\"styles.xml\"/></Relationships>");
  // The position in cellXfs is the number cells use in their s attribute: 0 is normal, 1 bold. The
  // first two fills are the ones Excel reserves for itself, none and gray125.
  entries.emplace_back(
      "xl/styles.xml",
      decl + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
             "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
             "<cellStyles count=\"1\"><cellStyle name=\"Standard\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>");
  return KrExpZip(entries);
}

// The workbook is finished before the stream is touched, so an error while building writes
// nothing. A null stream and a short write both raise EkrError.
void KrExportXlsx(const TkrRenderedReport &AReport, QIODevice *AStream) {
  const QByteArray bytes = KrExportXlsxBytes(AReport);
  if (!AStream || AStream->write(bytes) != bytes.size())
    throw EkrError(QStringLiteral("Arbeitsmappe konnte nicht geschrieben werden."));
}

// ---- HTML ----

namespace {

const char *const kKrExpAllowedTags[] = {"b",   "i",   "u",     "s",   "strike", "del", "strong", "em",
                                          "sup", "sub", "small", "big", "br",     "p",   "font",   "span"};

// The comparison is case-sensitive and the list is in lower case, so the name must be lowered
// first, as KrExportSafeRichText does.
bool KrExpAllowedTag(const QString &AName) {
  for (const char *tag : kKrExpAllowedTags)
    if (AName == QLatin1String(tag))
      return true;
  return false;
}

// Attribute value of a tag text: quoted with ' or ", or bare; empty when absent.
bool KrExpTagAttribute(const QString &ATag, const QString &AName, QString &AValue) {
  // Group 1 is the attribute name; groups 2, 3 and 4 are the value in double quotes, in single
  // quotes or bare. A bare value cannot contain ">", which keeps the closing bracket of the tag
  // text out of it.
  static const QRegularExpression attr(
      QStringLiteral(R"kre(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?)kre"));
  int pos = 0;
  while (pos < ATag.size() && !ATag.at(pos).isSpace())
    ++pos; // skip the tag name
  auto it = attr.globalMatch(ATag, pos);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(1).compare(AName, Qt::CaseInsensitive) == 0) {
      // isNull tells a group that took no part from one that matched an empty value, so color=""
      // counts as found with an empty value. If an attribute is repeated, the first one wins.
      AValue = !m.captured(2).isNull() ? m.captured(2) : !m.captured(3).isNull() ? m.captured(3) : m.captured(4);
      // Decoding comes before the callers' checks and escaping, so they judge and escape the
      // decoded value.
      AValue = KrDecodeCharRefs(AValue);
      return true;
    }
  }
  return false;
}

// A CSS value of the span subset: letters, digits, blanks and "#.,%-'" only, so no url(), no
// expression() and no escapes reach the page.
bool KrExpSafeCssValue(const QString &AValue) {
  if (AValue.trimmed().isEmpty())
    return false;
  // Letters beyond ASCII pass, as font names may need them. Brackets do not, so "12pt" is kept
  // while "rgb(1,2,3)" is refused along with its declaration.
  for (const QChar ch : AValue)
    if (!(ch.isLetterOrNumber() || ch == QLatin1Char(' ') || ch == QLatin1Char('#') || ch == QLatin1Char('.') ||
          ch == QLatin1Char(',') || ch == QLatin1Char('%') || ch == QLatin1Char('-') || ch == QLatin1Char('\'')))
      return false;
  return true;
}

// Builds the tag anew from its name and the few known attributes, so whatever is not copied here
// disappears: <font color="red" onclick="x"> becomes <font color="red">. Closing tags lose their
// attributes, and <br/> is written as <br>.
QString KrExpRewriteTag(const QString &AName, bool AClosing, const QString &ATagText) {
  if (AClosing)
    return QStringLiteral("</%1>").arg(AName);
  QString out = QLatin1Char('<') + AName;
  QString value;
  if (AName == QLatin1String("font")) {
    for (const char *a : {"color", "face", "size"})
      if (KrExpTagAttribute(ATagText, QLatin1String(a), value))
        out += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(a), KrExpHtmlEscape(value));
  } else if (AName == QLatin1String("span") && KrExpTagAttribute(ATagText, QStringLiteral("style"), value)) {
    static const char *const props[] = {"color", "font-size", "font-weight", "font-style", "font-family",
                                        "text-decoration"};
    QStringList kept;
    // Each declaration is judged separately, so a refused one does not take its neighbours with
    // it. "COLOR : red; top:0" leaves "color:red", and if nothing remains the style attribute is
    // left out.
    for (const QString &decl : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const int colon = decl.indexOf(QLatin1Char(':'));
      if (colon < 0)
        continue;
      const QString prop = decl.left(colon).trimmed().toLower();
      const QString val = decl.mid(colon + 1).trimmed();
      for (const char *p : props)
        if (prop == QLatin1String(p) && KrExpSafeCssValue(val))
          kept << prop + QLatin1Char(':') + val;
    }
    if (!kept.isEmpty())
      out += QStringLiteral(" style=\"%1\"").arg(KrExpHtmlEscape(kept.join(QLatin1Char(';'))));
  }
  return out + QLatin1Char('>');
}

} // namespace

// Converts markup to HTML in one pass. Allowed tags are rewritten and everything between them is
// escaped as text: "1 < 2 <b>x</b>" becomes "1 &lt; 2 <b>x</b>", and an unknown tag shows up as
// written.
QString KrExportSafeRichText(const QString &AMarkup) {
  static const QRegularExpression tagRe(QStringLiteral(R"kre(<(/?)([A-Za-z][A-Za-z0-9]*)(\s[^<>]*)?/?>)kre"));
  QString out;
  out.reserve(AMarkup.size() + 16);
  int pos = 0;
  // Start of the text not yet written. The range from here to pos is pending and is flushed as a
  // whole, so character references are decoded before escaping.
  int textStart = 0;
  auto flushText = [&](int AEnd) {
    if (AEnd > textStart)
      out += KrExpHtmlEscape(KrDecodeCharRefs(AMarkup.mid(textStart, AEnd - textStart)));
  };
  while (pos < AMarkup.size()) {
    if (AMarkup.at(pos) != QLatin1Char('<')) {
      ++pos;
      continue;
    }
    // The match must begin exactly at this "<". Without the anchor the expression would find a
    // later tag and the text before it would be skipped.
    const QRegularExpressionMatch m =
        tagRe.match(AMarkup, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    const QString name = m.hasMatch() ? m.captured(2).toLower() : QString();
    if (m.hasMatch() && KrExpAllowedTag(name)) {
      flushText(pos);
      // The tag text is passed without "<" and a possible "/", so it starts with the tag name that
      // KrExpTagAttribute skips.
      out += KrExpRewriteTag(name, !m.captured(1).isEmpty(), m.captured(0).mid(1 + m.captured(1).size()));
      pos += int(m.capturedLength(0));
      textStart = pos;
    } else {
      ++pos; // everything else, comments included, stays visible text and is escaped with it
    }
  }
  // Writes the text after the last tag, or the whole input if it held no allowed tag.
  flushText(pos);
  return out;
}

namespace {

// Other recognised kinds serve directly as the subtype, so "png" gives image/png. Unrecognised
// data gets the general binary type.
QString KrExpMediaType(const QByteArray &AData) {
  const QString kind = KrDetectImageKind(AData);
  if (kind == QLatin1String("svg"))
    return QStringLiteral("image/svg+xml");
  if (kind == QLatin1String("jpeg"))
    return QStringLiteral("image/jpeg");
  if (!kind.isEmpty())
    return QStringLiteral("image/") + kind;
  return QStringLiteral("application/octet-stream");
}

// Leaves the div tag open so that the caller can add class and id before closing it. AExtra lands
// inside a style attribute in double quotes and must not contain a raw double quote.
QString KrExpBox(const TkrDrawItem &AItem, const QString &AExtra) {
  return QStringLiteral("<div style=\"left:%1;top:%2;width:%3;height:%4;%5\"")
      .arg(KrExpMm(AItem.Left), KrExpMm(AItem.Top), KrExpMm(AItem.Width), KrExpMm(AItem.Height), AExtra);
}

// The viewBox uses the same millimetres as the page, so shapes can be given in page coordinates
// without being shifted. Sizes are raised to at least one micrometre because a viewBox with zero
// width or height turns off drawing, which would affect purely horizontal or vertical shapes.
QString KrExpSvg(int64_t ALeft, int64_t ATop, int64_t AWidth, int64_t AHeight, const QString &AShape) {
  AWidth = std::max<int64_t>(1, AWidth);
  AHeight = std::max<int64_t>(1, AHeight);
  return QStringLiteral("<svg class=\"g\" style=\"left:%1;top:%2;width:%3;height:%4\" viewBox=\"%5 %6 %7 %8\">%9</svg>")
      .arg(KrExpMm(ALeft), KrExpMm(ATop), KrExpMm(AWidth), KrExpMm(AHeight), KrExpMmNum(ALeft), KrExpMmNum(ATop),
           KrExpMmNum(AWidth), KrExpMmNum(AHeight), AShape);
}

QString KrExpStroke(const TkrDrawItem &AItem) {
  return AItem.StrokeWidth > 0 ? KrExpCssColor(AItem.StrokeColor) : QStringLiteral("none");
}

void KrExpHtmlItem(QString &AOut, const TkrDrawItem &AItem) {
  QString extra;
  // CSS turns clockwise for positive angles, hence the changed sign: a Rotation of 90 is written
  // as rotate(-90deg).
  if (AItem.Rotation != 0)
    extra = QStringLiteral("transform:rotate(%1deg);").arg(KrExpNum(-double(AItem.Rotation), 2));
  switch (AItem.Kind) {
  case TkrDrawKind::kdkRect: {
    if (KrExpAlpha(AItem.FillColor) != 0)
      extra += QStringLiteral("background:") + KrExpCssColor(AItem.FillColor) + QLatin1Char(';');
    // CSS borders have no dash-dot pattern, so line styles other than solid and dotted become
    // dashed. The page's border-box rule keeps the border within the item's width and height.
    if (AItem.StrokeWidth > 0 && KrExpAlpha(AItem.StrokeColor) != 0) {
      const QString style = AItem.LineStyle == TkrLineStyle::lsSolid ? QStringLiteral("solid")
                            : AItem.LineStyle == TkrLineStyle::lsDot ? QStringLiteral("dotted")
                                                                     : QStringLiteral("dashed");
      extra += QStringLiteral("border:%1 %2 %3;").arg(KrExpMm(AItem.StrokeWidth), style, KrExpCssColor(AItem.StrokeColor));
    }
    if (AItem.CornerRadius > 0)
      extra += QStringLiteral("border-radius:") + KrExpMm(AItem.CornerRadius) + QLatin1Char(';');
    AOut += KrExpBox(AItem, extra) + QStringLiteral("></div>\n");
    break;
  }
  case TkrDrawKind::kdkText: {
    if (AItem.Text.isEmpty())
      break;
    // Rich text comes from expanded data: only the painter's tag subset survives as markup.
    const QString content = AItem.RichText ? KrExportSafeRichText(AItem.Text) : KrExpHtmlEscape(AItem.Text);
    QString family = AItem.FontFamily;
    // KrExpHtmlEscape leaves single quotes alone, and one in the family name would end the quoted
    // CSS string early.
    family.remove(QLatin1Char('\''));
    extra += QStringLiteral("font-family:'%1',sans-serif;font-size:%2pt;color:%3;")
                 .arg(KrExpHtmlEscape(family), KrExpNum(AItem.FontSize, 2), KrExpCssColor(AItem.TextColor));
    if (AItem.Bold)
      extra += QStringLiteral("font-weight:bold;");
    if (AItem.Italic)
      extra += QStringLiteral("font-style:italic;");
    if (AItem.Underline)
      extra += QStringLiteral("text-decoration:underline;");
    // The text box is a flex container with a single span. justify-content places the span as a
    // whole, text-align the lines within it, so both are needed when a text wraps.
    if (AItem.Align == TkrHAlign::haCenter)
      extra += QStringLiteral("justify-content:center;text-align:center;");
    else if (AItem.Align == TkrHAlign::haRight)
      extra += QStringLiteral("justify-content:flex-end;text-align:right;");
    else if (AItem.Align == TkrHAlign::haJustify)
      extra += QStringLiteral("text-align:justify;");
    extra += AItem.VAlign == TkrVAlign::vaTop      ? QStringLiteral("align-items:flex-start;")
             : AItem.VAlign == TkrVAlign::vaBottom ? QStringLiteral("align-items:flex-end;")
                                                   : QStringLiteral("align-items:center;");
    // The t class wraps by default. Switching to pre stops that but keeps the line breaks
    // contained in the text.
    if (!AItem.WordWrap)
      extra += QStringLiteral("white-space:pre;");
    if (AItem.TextDirection == TkrTextDirection::tdRightToLeft)
      extra += QStringLiteral("direction:rtl;");
    if (!AItem.Hyperlink.isEmpty()) {
      // Only the painter's link schemes become clickable; any other link keeps its box, no href.
      const QString href = KrIsSafeLink(AItem.Hyperlink)
                               ? QStringLiteral(" href=\"%1\"").arg(KrExpHtmlEscape(AItem.Hyperlink.trimmed()))
                               : QString();
      AOut += QStringLiteral("<a%1 style=\"left:%2;top:%3;width:%4;height:%5\"></a>")
                  .arg(href, KrExpMm(AItem.Left), KrExpMm(AItem.Top), KrExpMm(AItem.Width), KrExpMm(AItem.Height));
    }
    AOut += KrExpBox(AItem, extra) + QStringLiteral(" class=\"t\"");
    if (!AItem.Anchor.isEmpty())
      AOut += QStringLiteral(" id=\"%1\"").arg(KrExpHtmlEscape(AItem.Anchor));
    AOut += QStringLiteral("><span>") + content + QStringLiteral("</span></div>\n");
    break;
  }
  case TkrDrawKind::kdkImage: {
    if (AItem.ImageData.isEmpty())
      break;
    if (AItem.ImageMode == TkrImageMode::imStretch)
      extra += QStringLiteral("object-fit:fill;");
    else if (AItem.ImageMode == TkrImageMode::imCenter)
      extra += QStringLiteral("object-fit:none;");
    else
      extra += QStringLiteral("object-fit:contain;");
    // Transparency runs opposite to CSS opacity: 0.3 is written as 0.7.
    if (AItem.Transparency > 0)
      extra += QStringLiteral("opacity:") + KrExpNum(1.0 - double(AItem.Transparency), 2) + QLatin1Char(';');
    // The style sheet's positioning rule covers div, svg and a, but not img, so the position is
    // set here. The image bytes are embedded as base64, which spares the page separate image
    // files.
    AOut += QStringLiteral("<img alt=\"\" style=\"position:absolute;left:%1;top:%2;width:%3;height:%4;%5\" "
                           "src=\"data:%6;base64,%7\">\n")
                .arg(KrExpMm(AItem.Left), KrExpMm(AItem.Top), KrExpMm(AItem.Width), KrExpMm(AItem.Height), extra,
                     KrExpMediaType(AItem.ImageData), QString::fromLatin1(AItem.ImageData.toBase64()));
    break;
  }
  case TkrDrawKind::kdkLine: {
    if (AItem.StrokeWidth <= 0 || KrExpAlpha(AItem.StrokeColor) == 0)
      break;
    QString dash;
    // The dash lengths are in the units of the viewBox, so "3,2" means 3 mm drawn and 2 mm left
    // free.
    if (AItem.LineStyle == TkrLineStyle::lsDash)
      dash = QStringLiteral(" stroke-dasharray=\"3,2\"");
    else if (AItem.LineStyle == TkrLineStyle::lsDot)
      dash = QStringLiteral(" stroke-dasharray=\"1,1.5\"");
    else if (AItem.LineStyle == TkrLineStyle::lsDashDot)
      dash = QStringLiteral(" stroke-dasharray=\"3,1.5,1,1.5\"");
    // Width and Height may be negative for a line that runs left or up. With Left 50000, Width
    // -20000 and a stroke of 500, the line goes from 50000 to 30000 and its svg box starts at
    // 29500 with a width of 21000. The margin of one stroke width on each side leaves room for the
    // thick ends.
    const int64_t x1 = AItem.Left, y1 = AItem.Top, x2 = AItem.Left + AItem.Width, y2 = AItem.Top + AItem.Height;
    const QString shape =
        QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-width=\"%6\"%7/>")
            .arg(KrExpMmNum(x1), KrExpMmNum(y1), KrExpMmNum(x2), KrExpMmNum(y2), KrExpCssColor(AItem.StrokeColor),
                 KrExpMmNum(AItem.StrokeWidth), dash);
    const int64_t sw = AItem.StrokeWidth;
    AOut += KrExpSvg(std::min(x1, x2) - sw, std::min(y1, y2) - sw, std::llabs(x2 - x1) + 2 * sw,
                     std::llabs(y2 - y1) + 2 * sw, shape);
    break;
  }
  case TkrDrawKind::kdkEllipse: {
    // Centre and radii come from the item's box. Half of the stroke lies outside that box and
    // remains visible because the g class allows overflow.
    const QString shape =
        QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"%5\" stroke=\"%6\" stroke-width=\"%7\"/>")
            .arg(KrExpMmNum(AItem.Left + AItem.Width / 2), KrExpMmNum(AItem.Top + AItem.Height / 2),
                 KrExpMmNum(AItem.Width / 2), KrExpMmNum(AItem.Height / 2),
                 KrExpAlpha(AItem.FillColor) != 0 ? KrExpCssColor(AItem.FillColor) : QStringLiteral("none"),
                 KrExpStroke(AItem), KrExpMmNum(AItem.StrokeWidth));
    AOut += KrExpSvg(AItem.Left, AItem.Top, AItem.Width, AItem.Height, shape);
    break;
  }
  case TkrDrawKind::kdkPolygon: {
    QStringList points;
    // Points are relative to the item's corner and are moved to page coordinates, which KrExpSvg
    // expects.
    for (const TkrLengthPoint &p : AItem.Points)
      points << KrExpMmNum(AItem.Left + p.X) + QLatin1Char(',') + KrExpMmNum(AItem.Top + p.Y);
    // An open shape gets no fill, since SVG would otherwise fill a polyline as if its ends were
    // joined.
    const QString shape =
        QStringLiteral("<%1 points=\"%2\" fill=\"%3\" stroke=\"%4\" stroke-width=\"%5\" stroke-linejoin=\"round\"/>")
            .arg(AItem.Closed ? QStringLiteral("polygon") : QStringLiteral("polyline"), points.join(QLatin1Char(' ')),
                 AItem.Closed && KrExpAlpha(AItem.FillColor) != 0 ? KrExpCssColor(AItem.FillColor)
                                                                  : QStringLiteral("none"),
                 KrExpStroke(AItem), KrExpMmNum(AItem.StrokeWidth));
    AOut += KrExpSvg(AItem.Left, AItem.Top, AItem.Width, AItem.Height, shape);
    break;
  }
  }
}

} // namespace

// Produces one self-contained document with its style sheet inside. Each page is a positioned div
// of the real page size, so the item coordinates count from its top-left corner.
QString KrExportHtml(const TkrRenderedReport &AReport) {
  QString out = QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">");
  out += QStringLiteral("<title>") + KrExpHtmlEscape(AReport.Title()) + QStringLiteral("</title>");
  // The classes p, t and g tie this sheet to the markup: p is a page, t a text box and g a
  // drawing. When printing, the page shadow and gaps vanish and a break follows each page.
  out += QStringLiteral(
      "<style>body{background:#888;margin:0;padding:8mm 0;font-family:Roboto,Arial,sans-serif}.p{position:relative;"
      "background:#fff;margin:0 auto 8mm;overflow:hidden;box-shadow:0 1mm 3mm rgba(0,0,0,.35)}.p>div,.p>svg,.p>a{"
      "position:absolute;box-sizing:border-box}.t{display:flex;overflow:hidden;white-space:pre-wrap;line-height:1.2}"
      ".g{overflow:visible}@media print{body{background:none;padding:0}.p{margin:0;box-shadow:none;page-break-after:"
      "always}}</style>");
  out += QStringLiteral("</head><body>\n");
  for (int p = 0; p < AReport.Count(); ++p) {
    const TkrRenderedPage *page = AReport.GetPage(p);
    out += QStringLiteral("<div class=\"p\" id=\"seite-%1\" style=\"width:%2;height:%3\">\n")
               .arg(p + 1)
               .arg(KrExpMm(page->Width()), KrExpMm(page->Height()));
    // Items keep their order because a later one covers an earlier one at the same place.
    for (const TkrDrawItem &item : page->Items())
      KrExpHtmlItem(out, item);
    out += QStringLiteral("</div>\n");
  }
  out += QStringLiteral("</body></html>\n");
  return out;
}

// ---- RTF ----

namespace {

// The result is plain ASCII, so the later UTF-8 conversion does not change it. Dropping the
// carriage return makes a CRLF a single line break, and the blank after \tab and \line ends the
// control word without being printed.
QString KrExpRtfEscape(const QString &AText) {
  QString out;
  out.reserve(AText.size() + 8);
  for (const QChar ch : AText) {
    const ushort u = ch.unicode();
    if (u == '\t')
      out += QLatin1String("\\tab ");
    else if (u == '\n')
      out += QLatin1String("\\line ");
    else if (u == '\r')
      continue;
    else if (u == '\\' || u == '{' || u == '}')
      out += QLatin1Char('\\') + ch;
    else if (u < 128)
      out += ch;
    else
      out += QStringLiteral("\\u%1?").arg(int(int16_t(u)));
  }
  return out;
}

// Zero alpha means no fill. Other alpha values are not carried over, so a half-transparent colour
// is written as a solid one.
QString KrExpRtfFill(const TkrDrawItem &AItem) {
  if (KrExpAlpha(AItem.FillColor) == 0)
    return QStringLiteral("\\dpfillpat0");
  const int r = int((AItem.FillColor >> 16) & 0xFF), g = int((AItem.FillColor >> 8) & 0xFF), b = int(AItem.FillColor & 0xFF);
  return QStringLiteral("\\dpfillfgcr%1\\dpfillfgcg%2\\dpfillfgcb%3\\dpfillbgcr%1\\dpfillbgcg%2\\dpfillbgcb%3\\dpfillpat1")
      .arg(r)
      .arg(g)
      .arg(b);
}

QString KrExpRtfLine(const TkrDrawItem &AItem) {
  const int r = int((AItem.StrokeColor >> 16) & 0xFF), g = int((AItem.StrokeColor >> 8) & 0xFF),
            b = int(AItem.StrokeColor & 0xFF);
  // A very thin line would round to zero twips, so at least one is written: 5 micrometres give
  // 0.28 and become 1.
  return QStringLiteral("\\dplinew%1\\dplinecor%2\\dplinecog%3\\dplinecob%4\\dplinesolid")
      .arg(std::max(1, KrExpTwips(AItem.StrokeWidth)))
      .arg(r)
      .arg(g)
      .arg(b);
}

} // namespace

// Writes the body first while collecting fonts and colours, because their tables stand at the
// start of the file but are known only after the last item. A number used in the body is the
// position in the list, so entries may be appended but not reordered.
QString KrExportRtf(const TkrRenderedReport &AReport) {
  QStringList fonts;
  QList<uint32_t> colors;
  QString body;
  for (int p = 0; p < AReport.Count(); ++p) {
    if (p > 0)
      body += QStringLiteral("\\page\r\n");
    for (const TkrDrawItem &item : AReport.GetPage(p)->Items()) {
      switch (item.Kind) {
      case TkrDrawKind::kdkRect:
      case TkrDrawKind::kdkEllipse:
        // The drawing objects are anchored to the page, which matches the item coordinates.
        // Without a visible stroke the outline is explicitly set to hollow.
        body += QStringLiteral("{\\*\\do\\dobxpage\\dobypage\\dodhgt0%1\\dpx%2\\dpy%3\\dpxsize%4\\dpysize%5%6%7}\r\n")
                    .arg(item.Kind == TkrDrawKind::kdkRect ? QStringLiteral("\\dprect") : QStringLiteral("\\dpellipse"))
                    .arg(KrExpTwips(item.Left))
                    .arg(KrExpTwips(item.Top))
                    .arg(KrExpTwips(item.Width))
                    .arg(KrExpTwips(item.Height))
                    .arg(KrExpRtfFill(item),
                         item.StrokeWidth > 0 && KrExpAlpha(item.StrokeColor) != 0 ? KrExpRtfLine(item)
                                                                                  : QStringLiteral("\\dplinehollow"));
        break;
      case TkrDrawKind::kdkLine:
        body += QStringLiteral("{\\*\\do\\dobxpage\\dobypage\\dodhgt0\\dpline\\dpptx%1\\dppty%2\\dpptx%3\\dppty%4"
                               "\\dpx0\\dpy0\\dpxsize0\\dpysize0%5}\r\n")
                    .arg(KrExpTwips(item.Left))
                    .arg(KrExpTwips(item.Top))
                    .arg(KrExpTwips(item.Left + item.Width))
                    .arg(KrExpTwips(item.Top + item.Height))
                    .arg(KrExpRtfLine(item));
        break;
      case TkrDrawKind::kdkText: {
        if (item.Text.isEmpty())
          break;
        int font = int(fonts.indexOf(item.FontFamily));
        if (font < 0) {
          fonts << item.FontFamily;
          font = int(fonts.size()) - 1;
        }
        // Alpha is removed before the search, so colours that differ only in transparency share
        // one table entry.
        const uint32_t rgb = item.TextColor & 0xFFFFFF;
        int color = int(colors.indexOf(rgb));
        if (color < 0) {
          colors << rgb;
          color = int(colors.size()) - 1;
        }
        // Font size is given in half points, so 10.5 pt becomes 21, with 2 as the minimum. The
        // negative height makes the frame exactly that high instead of at least that high. The
        // colour number is raised by 1 because entry 0 of the table is the automatic colour.
        body += QStringLiteral("{\\pard\\pvpg\\phpg\\posx%1\\posy%2\\absw%3\\absh-%4\\nowrap\\f%5\\fs%6\\cf%7")
                    .arg(KrExpTwips(item.Left))
                    .arg(KrExpTwips(item.Top))
                    .arg(std::max(1, KrExpTwips(item.Width)))
                    .arg(std::max(1, KrExpTwips(item.Height)))
                    .arg(font)
                    .arg(std::max(2, int(std::lround(item.FontSize * 2))))
                    .arg(color + 1);
        if (item.Align == TkrHAlign::haCenter)
          body += QStringLiteral("\\qc");
        else if (item.Align == TkrHAlign::haRight)
          body += QStringLiteral("\\qr");
        else if (item.Align == TkrHAlign::haJustify)
          body += QStringLiteral("\\qj");
        if (item.Bold)
          body += QStringLiteral("\\b");
        if (item.Italic)
          body += QStringLiteral("\\i");
        if (item.Underline)
          body += QStringLiteral("\\ul");
        // The blank ends the last control word; without it the text would run into it. Closing the
        // group also ends bold, italic and underline for the items that follow.
        body += QLatin1Char(' ') + KrExpRtfEscape(item.Text) + QStringLiteral("\\par}\r\n");
        break;
      }
      case TkrDrawKind::kdkImage: {
        const QString kind = KrDetectImageKind(item.ImageData);
        // Only PNG and JPEG data is embedded. Images of other kinds, and empty ones that are not
        // recognised, leave no trace in the output.
        if (kind != QLatin1String("png") && kind != QLatin1String("jpeg"))
          break;
        const int w = std::max(1, KrExpTwips(item.Width)), h = std::max(1, KrExpTwips(item.Height));
        // Frame and picture use the same size, so the image fills the item's box.
        body += QStringLiteral("{\\pard\\pvpg\\phpg\\posx%1\\posy%2\\absw%3\\absh-%4{\\pict%5\\picwgoal%3\\pichgoal%4\r\n")
                    .arg(KrExpTwips(item.Left))
                    .arg(KrExpTwips(item.Top))
                    .arg(w)
                    .arg(h)
                    .arg(kind == QLatin1String("png") ? QStringLiteral("\\pngblip") : QStringLiteral("\\jpegblip"));
        const QByteArray hex = item.ImageData.toHex().toUpper();
        for (qsizetype i = 0; i < hex.size(); i += 128) {
          body += QString::fromLatin1(hex.mid(i, 128));
          // Hex digits are written in lines of 128. A shorter last line is closed directly by the
          // brace: 300 digits give lines of 128, 128 and 44, with no break after the 44.
          if (i + 128 < hex.size() || hex.size() % 128 == 0)
            body += QStringLiteral("\r\n");
        }
        body += QStringLiteral("}\\par}\r\n");
        break;
      }
      case TkrDrawKind::kdkPolygon: break;
      }
    }
  }
  QString out = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl");
  // \deff0 names font 0 as the default, so the table needs an entry even when the report has no
  // text.
  if (fonts.isEmpty())
    fonts << QStringLiteral("Roboto");
  for (int i = 0; i < fonts.size(); ++i)
    out += QStringLiteral("{\\f%1\\fswiss %2;}").arg(i).arg(KrExpRtfEscape(fonts[i]));
  // The lone semicolon is the automatic colour at position 0, which is why the body counts its
  // colours from 1.
  out += QStringLiteral("}\r\n{\\colortbl ;");
  for (uint32_t c : colors)
    out += QStringLiteral("\\red%1\\green%2\\blue%3;").arg((c >> 16) & 0xFF).arg((c >> 8) & 0xFF).arg(c & 0xFF);
  out += QStringLiteral("}\r\n{\\info{\\title ") + KrExpRtfEscape(AReport.Title()) + QStringLiteral("}}\r\n");
  // The paper size applies to the whole document and is taken from the first page. Zero margins
  // let the page-based positions line up with the sheet's edge.
  if (AReport.Count() > 0)
    out += QStringLiteral("\\paperw%1\\paperh%2\\margl0\\margr0\\margt0\\margb0\r\n")
               .arg(KrExpTwips(AReport.GetPage(0)->Width()))
               .arg(KrExpTwips(AReport.GetPage(0)->Height()));
  out += body + QStringLiteral("}\r\n");
  return out;
}

// Builds the complete output before touching the file, so an error while exporting leaves an
// existing file as it was.
void KrExportRendered(const TkrRenderedReport &AReport, const QString &AFileName, TkrExportFormat AFormat) {
  QByteArray bytes;
  switch (AFormat) {
  case TkrExportFormat::efHtml: bytes = KrExportHtml(AReport).toUtf8(); break;
  case TkrExportFormat::efRtf: bytes = KrExportRtf(AReport).toUtf8(); break;
  // The byte order mark lets Excel recognise the file as UTF-8; without it umlauts could be
  // misread.
  case TkrExportFormat::efCsv: bytes = QByteArray("\xEF\xBB\xBF") + KrExportCsv(AReport).toUtf8(); break;
  case TkrExportFormat::efXlsx: bytes = KrExportXlsxBytes(AReport); break;
  // PDF and the image formats end here with an error before anything is written.
  default:
    throw EkrError(QStringLiteral("Format %1 wird hier nicht geschrieben (PDF und Bilder über die Skia-Ausgabe).")
                       .arg(KrExportFormatCaption(AFormat)));
  }
  // Atomic: a failed write leaves the old file, never a half one.
  WriteFileAtomic(AFileName, bytes);
}

} // namespace kivReport
