#pragma once
// The process-wide font registry of the report engine: fonts embedded in reports, the program's
// "Fonts" folder and single files are added to Qt's application fonts, so text layout, SVG and
// PDF output find them by family name. Registration is additive for the life of the process.
// Usable from any thread; one lock guards the lists and is never held while a face loads.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kivReport {

class TkrReport;

// The family name of the registered face, empty when nothing was registered (missing file,
// unreadable data, a face without a family name). Never raises.
QString KrRegisterFontFile(const QString &AFileName);
// Same data registered twice adds one face; both calls return the family.
QString KrRegisterFontData(const QByteArray &AData);
// Number of the report's embedded fonts that yielded a family name (nullptr gives 0).
int KrRegisterReportFonts(TkrReport *AReport);
// Every .ttf, .otf and .ttc file of the folder and its subfolders, in sorted path order;
// the number of files that yielded a family name.
int KrRegisterFontFolder(const QString &AFolder);
// The folder "Fonts" beside the program.
int KrRegisterAppFonts();
QStringList KrRegisteredFontFamilies();
// Installed and registered families, sorted and without duplicates, both ignoring case.
QStringList KrAvailableFontFamilies();

// Faces added to Qt by the registry so far (same data twice counts once).
int KrRegisteredFaceCount();

bool KrIsFontFile(const QString &AFileName);
// Lower-case hexadecimal SHA-256 of the bytes: the identity of registered font data.
QString KrFontDataDigest(const QByteArray &AData);

} // namespace kivReport
