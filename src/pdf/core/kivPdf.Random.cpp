/*
 * Fills a fresh byte array through OpenSSL's RAND_bytes and throws unless the call reports 1, so a
 * failure never yields bytes.
 */
#include "pdf/core/kivPdf.Random.h"

#include "platform/rtl/Exception.h"

#include <openssl/rand.h>

namespace kivPdf {

QByteArray PdfRandomBytes(int ACount)
{
  if (ACount <= 0) return QByteArray();
  QByteArray r(ACount, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char *>(r.data()), ACount) != 1)
    throw Exception(QStringLiteral("Zufallszahlen: BCryptGenRandom fehlgeschlagen."));
  return r;
}

} // namespace kivPdf
