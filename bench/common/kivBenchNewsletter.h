// Large newsletters for benches: the fixtures' head and bodies, repeated to a wanted size.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// The head (up to the end of the first fixture's body tag) and the bodies of every "??-*.html"
// fixture in ADir (primary-content results left out); exits when there is none.
inline void KivBenchNewsletterParts(const QString &ADir, QString &AHead, QStringList &ABodies)
{
  const QDir dir(ADir);
  AHead.clear();
  ABodies.clear();
  for (const QString &name : dir.entryList({QStringLiteral("??-*.html")}, QDir::Files, QDir::Name)) {
    if (name.contains(QLatin1String(".primary.")))
      continue;
    QFile f(dir.filePath(name));
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    const qsizetype b = text.indexOf(QLatin1String("<body"));
    const qsizetype e = text.lastIndexOf(QLatin1String("</body>"));
    if (b < 0 || e < b)
      continue;
    const qsizetype open = text.indexOf(u'>', b) + 1;
    if (AHead.isEmpty())
      AHead = text.left(open);
    ABodies << text.mid(open, e - open);
  }
  if (ABodies.isEmpty()) {
    std::fprintf(stderr, "no newsletter fixtures in %s\n", qPrintable(dir.path()));
    std::exit(1);
  }
}

// The head, then bodies in turn (each followed by ABetween) until AUnits code units are reached.
inline QString KivBenchNewsletter(const QString &ADir, qsizetype AUnits, const QString &ABetween = QString())
{
  QString head;
  QStringList bodies;
  KivBenchNewsletterParts(ADir, head, bodies);
  QString out = head;
  out.reserve(AUnits + 65536);
  for (int i = 0; out.size() < AUnits; ++i) {
    out += bodies[i % bodies.size()];
    out += ABetween;
  }
  out += QStringLiteral("</body></html>");
  return out;
}
