/*
 * Picks the documents folder only if it is an existing directory, and places relative names such
 * as "a/b.pdf" under it without creating anything.
 */
#include "platform/gui/DokumentenOrdner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString DokumentenOrdner()
{
  const QString dokumente = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!dokumente.isEmpty() && QFileInfo(dokumente).isDir())
    return dokumente;
  return QDir::homePath();
}

QString ImDokumentenOrdner(const QString &ADatei)
{
  if (ADatei.isEmpty() || QDir::isAbsolutePath(ADatei))
    return ADatei;
  return QDir(DokumentenOrdner()).filePath(ADatei);
}
