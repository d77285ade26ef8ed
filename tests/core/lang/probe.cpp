// A small program built on the client core, copied with resource libraries into folder trees
// by the tests: it chooses the language from its own command line through the real loader and
// answers one query per line read from standard input ("command<TAB>argument...").
#include "controls/kivERP.Basis.h"
#include "core/uERPLogo.h"
#include "core/uERPRessourcen.h"
#include "core/uERPSprache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <cstdio>

namespace {

QString Sprachen() {
  QStringList s;
  for (const TERPSprachInfo &i : ERPSprachen())
    s << i.Kennung + ':' + i.Name + ':' + i.Eigenname;
  return s.join('|');
}

// Lists the kivERP libraries mapped into this process, which shows what the loader really opened
// and not what it reports. A library has several mappings and thus several lines, hence the
// duplicate check. Without /proc the answer is "?".
QString Gemappt() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    return QStringLiteral("?");
  QStringList pfade;
  for (const QByteArray &zeile : maps.readAll().split('\n')) {
    const qsizetype slash = zeile.indexOf('/');
    if (slash < 0)
      continue;
    const QString pfad = QString::fromLocal8Bit(zeile.mid(slash));
    if (pfad.endsWith(QLatin1String(".so")) && pfad.contains(QLatin1String("kivERP")) && !pfade.contains(pfad))
      pfade << pfad;
  }
  return pfade.join('|');
}

// a[0] is the command. value() yields an empty string for an argument that was left out, so a
// short query cannot index past the list.
QString Antwort(const QStringList &a) {
  const QString cmd = a.value(0);
  if (cmd == QLatin1String("text"))
    return ERPText(a.value(1));
  if (cmd == QLatin1String("hook"))
    return ERPUebersetze(a.value(1));
  if (cmd == QLatin1String("fmt")) {
    std::vector<TVarRec> args;
    // Arguments are passed as integers only; text that is no number becomes 0.
    for (const QString &x : a.mid(2))
      args.emplace_back(int32_t(x.toInt()));
    return ERPTextFmt(a.value(1), args);
  }
  if (cmd == QLatin1String("formatiert"))
    return ERPTextFormatiert(a.value(1));
  if (cmd == QLatin1String("in"))
    return ERPUebersetzungIn(a.value(1), a.value(2));
  if (cmd == QLatin1String("anzahl"))
    return QString::number(ERPSpracheTextanzahl(a.value(1)));
  if (cmd == QLatin1String("sprachen"))
    return Sprachen();
  if (cmd == QLatin1String("laden")) {
    TERPSprachInfo info;
    QString fallback;
    QHash<QString, QString> tabelle;
    if (!ERPSpracheLaden(a.value(1), info, fallback, &tabelle))
      return QStringLiteral("fail");
    QStringList keys = tabelle.keys();
    // QHash has no fixed order, so the keys are sorted to give the same answer in each run.
    keys.sort();
    QStringList paare;
    for (const QString &k : keys)
      paare << k + '=' + tabelle.value(k);
    return QStringList({info.Kennung, info.Name, info.Eigenname, fallback, paare.join(';')}).join('|');
  }
  if (cmd == QLatin1String("ressourcen"))
    return ERPLibRessourcen(a.value(1).toInt()).join('|');
  if (cmd == QLatin1String("lesen")) {
    QByteArray bytes;
    const bool ok = ERPLibRessourceLesen(a.value(1).toInt(), a.value(2), bytes);
    // The bytes follow as hex in both cases, so a failed read also shows whether anything was left
    // in the buffer.
    return (ok ? QStringLiteral("ok ") : QStringLiteral("fail ")) + QString::fromLatin1(bytes.toHex());
  }
  if (cmd == QLatin1String("restext"))
    return ERPRessourceText(a.value(1));
  if (cmd == QLatin1String("logo"))
    return ERPLogoSvg() == ERPLogoSvgEingebaut() ? QStringLiteral("eingebaut") : ERPLogoSvg();
  if (cmd == QLatin1String("maps"))
    return Gemappt();
  if (cmd == QLatin1String("neustart")) {
    ERPNeuStarten();
    return QStringLiteral("ok");
  }
  if (cmd == QLatin1String("datei"))
    return ERPLibDatei(a.value(1).toInt());
  return QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Every start leaves a line in the log a test names, so that a restart can be observed.
  const QString protokoll = qEnvironmentVariable("KIV_PROBE_PROTOKOLL");
  if (!protokoll.isEmpty()) {
    QFile f(protokoll);
    // Append keeps the line of the first process when a restarted one writes its own.
    if (f.open(QIODevice::Append))
      f.write((QStringLiteral("start\t") + QDir::currentPath() + '\t' + QCoreApplication::arguments().mid(1).join(' ') + '\n').toUtf8());
  }
  // Has to run before the first query, since the answers depend on the chosen language.
  ERPSpracheInitialisieren();
  QTextStream out(stdout);
  out.setEncoding(QStringConverter::Utf8);
  out << "sprache\t" << ERPAktuelleSprache() << '\n';
  QTextStream in(stdin);
  in.setEncoding(QStringConverter::Utf8);
  QString zeile;
  // Runs until standard input is closed; a caller that keeps it open waits in vain for the program
  // to end.
  while (in.readLineInto(&zeile)) {
    // Empty lines get no answer, so they must not be counted when answers are matched to queries.
    if (zeile.isEmpty())
      continue;
    QString antwort;
    // An Exception becomes the answer to its own query, and the remaining queries are still
    // served.
    try {
      antwort = Antwort(zeile.split('\t'));
    } catch (const Exception &e) {
      antwort = QStringLiteral("error: ") + e.Message();
    }
    // Line breaks are escaped to keep one answer on one line; otherwise all later answers would
    // shift.
    out << antwort.replace('\n', QStringLiteral("\\n")) << '\n';
  }
  out.flush();
  return 0;
}
