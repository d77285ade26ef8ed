#pragma once
// The process's source of cryptographically strong random bytes.
#include <QByteArray>

namespace kivPdf {

// ACount bytes from the system's preferred generator; 0 gives an empty array.
QByteArray PdfRandomBytes(int ACount);

} // namespace kivPdf
