// The hierarchy repair against networkx: 1,000 random parent graphs (loops, chains into loops,
// self references, missing containers, page suffixes, keys in mixed case) are built on the
// design surface; networkx confirms that every repaired graph is acyclic and that only objects
// that could reach a cycle lost their container.
#include "kivDesignerHilfe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

using namespace kivDesignerTest;

namespace {
// Reduces a layout to key and parent pairs for the Python check. Only keys starting with n or N
// pass, which covers every generated object; the parent text goes out unchanged, with its case and
// page suffix.
QJsonArray RpKnoten(const TERPFieldLayoutArray &ALayout)
{
  QJsonArray a;
  for (const TERPFieldLayout &l : ALayout)
    if (l.Key.startsWith(QLatin1Char('n'), Qt::CaseInsensitive))
      a.append(QJsonObject{{QStringLiteral("key"), l.Key}, {QStringLiteral("parent"), l.Parent}});
  return a;
}
} // namespace

TEST(DesignerReparaturPeer, NetworkxConfirmsEveryRepairedGraph)
{
  // A missing interpreter skips the test as well, since execute then returns a negative code.
  if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import networkx")}) != 0)
    GTEST_SKIP() << "python3-networkx is not installed (scripts/install-deps installs it)";
  TDesignerAufraeumen aufraeumen;
  DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), {}, nullptr, QString());
  QApplication::processEvents();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);

  // The fixed seed makes a failing case repeatable from run to run. wurf yields 0 to AMax - 1, so
  // AMax must be positive.
  std::mt19937 zufall(55);
  const auto wurf = [&zufall](int AMax) { return int(zufall() % unsigned(AMax)); };
  const char *arten[] = {"groupbox", "tabs", "label"};
  QJsonArray faelle;
  int repariert = 0;
  for (int fall = 0; fall < 1000; ++fall) {
    const int n = 2 + wurf(11);
    TERPFieldLayoutArray layout;
    for (int i = 0; i < n; ++i) {
      // The index keeps keys distinct even when case is ignored; about a quarter become upper
      // case, such as N3.
      QString key = QStringLiteral("n%1").arg(i);
      if (wurf(4) == 0)
        key = key.toUpper();
      layout << Objekt(key, QString::fromLatin1(arten[wurf(3)]), float(wurf(400)), float(wurf(400)), 200, 100);
    }
    for (int i = 0; i < n; ++i) {
      // Of ten throws, 0 and 1 give no parent, 2 a container that does not exist, 3 the object
      // itself, and 4 to 9 a random object, possibly itself again. The parent's case is chosen
      // apart from the key's, so n3 may be referenced as N3.
      const int art = wurf(10);
      QString parent;
      if (art <= 1)
        parent.clear();
      else if (art == 2)
        parent = QStringLiteral("fehlt%1").arg(wurf(5));
      else if (art == 3)
        parent = layout[i].Key.toLower();
      else
        parent = wurf(2) ? layout[wurf(n)].Key.toUpper() : layout[wurf(n)].Key.toLower();
      // About a third of the non-empty parents get a suffix, for example N4#2.
      if (!parent.isEmpty() && wurf(3) == 0)
        parent += QStringLiteral("#%1").arg(wurf(3));
      layout[i].Parent = parent;
    }
    d->DesignSetzen(layout);
    const TERPFieldLayoutArray flaeche = d->FlaechenObjekte();
    // Counts objects, not graphs, whose parent text differs from the input.
    for (int i = 0; i < flaeche.size(); ++i)
      if (const TERPFieldLayout *vorher = Suche(layout, flaeche[i].Key); vorher && vorher->Parent != flaeche[i].Parent)
        ++repariert;
    faelle.append(QJsonObject{{QStringLiteral("eingabe"), RpKnoten(layout)},
                              {QStringLiteral("flaeche"), RpKnoten(flaeche)},
                              {QStringLiteral("layout"), RpKnoten(d->Design())}});
  }
  // Guards against a run that passes because nothing needed repair.
  EXPECT_GT(repariert, 100) << "the random graphs hold loops to repair";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile datei(dir.filePath(QStringLiteral("reparatur.json")));
  ASSERT_TRUE(datei.open(QIODevice::WriteOnly));
  datei.write(QJsonDocument(faelle).toJson(QJsonDocument::Compact));
  // Closing flushes the data before the script opens the file.
  datei.close();
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QString::fromUtf8(KIV_DESIGNER_TEST_DIR) + QStringLiteral("/reparatur_pruefen.py"), datei.fileName()});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString ausgabe = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 0) << ausgabe.toStdString();
  // The count must match the loop above, so a script that stops early cannot pass on its exit code
  // alone.
  EXPECT_TRUE(ausgabe.contains(QStringLiteral("1000 cases, 0 failures"))) << ausgabe.toStdString();
}
