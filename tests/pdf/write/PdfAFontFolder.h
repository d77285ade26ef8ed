#pragma once
// The font folder of the PDF/A substitution tests: what a family name finds must not depend on
// the machine, so the faces come from a folder of the tests' own, made once per process, with
// Liberation Sans and Serif, DejaVu Sans, a CFF-only URW face and a copy of Liberation Sans whose licence
// forbids embedding (fsType 2, made with fontTools).
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace PdfATest {

inline const char *const PdfASubLiberation = "/usr/share/fonts/truetype/liberation2/";
inline const char *const PdfASubDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char *const PdfASubUrw = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The font folder of these tests, made once per process.
class TPdfASubFolder {
public:
  static TPdfASubFolder &Get()
  {
    static TPdfASubFolder folder;
    return folder;
  }
  bool Ok() const { return FOk; }
  const QString &Error() const { return FError; }
  QStringList Folders() const { return {FDir.path()}; }
  QString Path(const QString &AFile) const { return FDir.path() + QLatin1Char('/') + AFile; }

private:
  TPdfASubFolder()
  {
    for (const char *style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
      const QString name = QStringLiteral("LiberationSans-%1.ttf").arg(QLatin1String(style));
      if (!QFile::copy(QLatin1String(PdfASubLiberation) + name, Path(name))) FError += name + QLatin1Char(' ');
    }
    if (!QFile::copy(QLatin1String(PdfASubLiberation) + QStringLiteral("LiberationSerif-Regular.ttf"),
                     Path(QStringLiteral("LiberationSerif-Regular.ttf"))))
      FError += QStringLiteral("LiberationSerif ");
    if (!QFile::copy(QLatin1String(PdfASubDejaVu), Path(QStringLiteral("DejaVuSans.ttf")))) FError += QStringLiteral("DejaVu ");
    if (!QFile::copy(QLatin1String(PdfASubUrw), Path(QStringLiteral("NimbusSans-Regular.otf")))) FError += QStringLiteral("URW ");
    // a face whose licence forbids embedding (fsType 2), under a family name of its own
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\nf['OS/2'].fsType = 2\n"
                            "n = f['name']\nn.names = [r for r in n.names if r.nameID not in (16, 17, 21, 22)]\n"
                            "for i, t in ((1, 'Locked Sans'), (2, 'Regular'), (4, 'Locked Sans'), (6, 'LockedSans')):\n"
                            "    n.setName(t, i, 3, 1, 0x409)\n    n.setName(t, i, 1, 0, 0)\n"
                            "f.save(sys.argv[2])\n"),
             QLatin1String(PdfASubLiberation) + QStringLiteral("LiberationSans-Regular.ttf"), Path(QStringLiteral("LockedSans.ttf"))});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) FError += QStringLiteral("fonttools: ") + QString::fromUtf8(p.readAllStandardError());
    FOk = FDir.isValid() && FError.isEmpty();
  }
  QTemporaryDir FDir;
  bool FOk = false;
  QString FError;
};

} // namespace PdfATest
