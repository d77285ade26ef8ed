/*
 * Swaps the application's Qt catalogue: the previous translator is removed before the next is
 * loaded, so at most one from here is installed.
 */
#include "shell/uERPQtUebersetzung.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Returns a reference to the pointer, so the loader can replace the remembered translator in
// place.
QTranslator *&GQtUebersetzer()
{
  static QTranslator *uebersetzer = nullptr;
  return uebersetzer;
}

}  // namespace

QString ERPQtUebersetzungOrdner()
{
  const QString eigen = qEnvironmentVariable("KIV_QT_TRANSLATIONS");
  return eigen.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : eigen;
}

bool ERPQtUebersetzungLaden(const QString &ACode)
{
  QCoreApplication *app = QCoreApplication::instance();
  if (app == nullptr)
    return false;
  QTranslator *&alt = GQtUebersetzer();
  if (alt != nullptr) {
    QCoreApplication::removeTranslator(alt);
    delete alt;
    alt = nullptr;
  }
  const QString code = ACode.trimmed().toLower();
  // The old catalogue is already gone here, so switching to " EN " restores the source texts
  // although the result is false.
  if (code.isEmpty() || code == QLatin1String("en"))
    return false;
  // "qt_<code>" is Qt's umbrella catalogue: it pulls in qtbase_<code> and the other modules'.
  auto *neu = new QTranslator(app);
  if (!neu->load(QLocale(code), QStringLiteral("qt"), QStringLiteral("_"), ERPQtUebersetzungOrdner())) {
    delete neu;
    return false;
  }
  QCoreApplication::installTranslator(neu);
  alt = neu;
  return true;
}
