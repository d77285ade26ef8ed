#pragma once
// The standard fonts by name: which of the twelve Latin faces (or Symbol, ZapfDingbats) a base
// font name stands for, and the widths a reader assumes for them.
#include <QString>

namespace kivPdf {

// The twelve Latin standard names in index order (Helvetica ... Courier-BoldOblique).
const QString &PdfStd14Name(int AIndex);
// Width in thousandths of the character AChar in Latin face AFont (0..11); -1 when unknown.
int PdfStd14Width(int AFont, char16_t AChar);

} // namespace kivPdf
