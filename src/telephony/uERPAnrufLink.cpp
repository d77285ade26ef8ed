/*
 * Carries a call link from a newly started process to the running one, and turns link text into a
 * TERPAnruf. The sender writes a file into a private folder and then probes a lock file; whoever
 * holds the exclusive lock is the main instance. The collector reads the files in name order,
 * which starts with the time stamp, and deletes them. A further part registers the link scheme
 * with the desktop by writing a desktop entry and merging mimeapps.list. The only state kept in
 * memory is the descriptor of the held lock.
 */
#include "telephony/uERPAnrufLink.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/os/Paths.h"

namespace kivTelefonie {

namespace {

// -1 means this process does not hold the lock. The lock lives as long as the descriptor stays
// open, so the value must not be overwritten without closing it first.
int &AnrufLinkSperrFd()
{
  static int fd = -1;
  return fd;
}

// Strips any number of quotes at both ends, so ""kiverp:x" becomes kiverp:x. Quotes inside the
// text stay, and a blank outside the quotes stops the stripping.
QString AnrufLinkOhneAnfuehrung(const QString &AText)
{
  QString s = AText;
  while (s.startsWith(QLatin1Char('"')))
    s.remove(0, 1);
  while (s.endsWith(QLatin1Char('"')))
    s.chop(1);
  return s;
}

// A real folder (no link) owned by us, with nobody else let in.
bool AnrufLinkEigenerOrdner(const QString &APfad)
{
  struct stat st {};
  const QByteArray p = QFile::encodeName(APfad);
  // lstat describes a symbolic link itself, so a link to a folder fails the S_ISDIR test below
  // instead of passing as its target.
  if (::lstat(p.constData(), &st) != 0)
    return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  // mkdir leaves the mode of an existing folder alone, so one found with 0755, for example, is
  // narrowed here.
  if ((st.st_mode & 0777) != 0700)
    ::chmod(p.constData(), 0700);
  return true;
}

// %-decoding as UTF-8 bytes with "+" as a blank; a "%" without two hex digits stays as it is.
QString AnrufLinkDekodieren(const QString &AWert)
{
  // Works on bytes because one character may span several escapes: "%C3%BC" becomes two bytes that
  // only together decode to "ü".
  const QByteArray b = AWert.toUtf8();
  QByteArray r;
  r.reserve(b.size());
  auto hex = [](char c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < b.size(); ++i) {
    const char c = b[i];
    if (c == '+') {
      r += ' ';
    } else if (c == '%' && i + 2 < b.size() && hex(b[i + 1]) >= 0 && hex(b[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a plus sign. The index then skips both digits, so this
      // decoded plus is not turned into a blank.
      r += char(hex(b[i + 1]) * 16 + hex(b[i + 2]));
      i += 2;
    } else {
      r += c;
    }
  }
  return QString::fromUtf8(r);
}

} // namespace

QString ERPAnrufOrdner()
{
  try {
    const QString ordner = ProgramTempFolder() + QStringLiteral("/anrufe");
    const QByteArray p = QFile::encodeName(ordner);
    // An existing folder is no error here; new and existing folders both go through the ownership
    // check below.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
      return {};
    return AnrufLinkEigenerOrdner(ordner) ? ordner : QString();
  } catch (...) {
    return {};
  }
}

QString ERPHauptinstanzDatei()
{
  try {
    return ProgramTempFolder() + QStringLiteral("/hauptinstanz.lock");
  } catch (...) {
    return {};
  }
}

void ERPHauptinstanzMarkieren()
{
  // A second open in the same process would get its own lock owner and collide with the lock
  // already held, so a repeated call ends here.
  if (AnrufLinkSperrFd() >= 0)
    return;
  const QString pfad = ERPHauptinstanzDatei();
  if (pfad.isEmpty())
    return;
  // O_CLOEXEC keeps started child programs from inheriting the descriptor, which would hold the
  // lock beyond this process's end.
  const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  // Another main instance keeps its lock; this process then is a second one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  // The descriptor stays open on purpose, since closing it would drop the lock.
  AnrufLinkSperrFd() = fd;
}

void ERPHauptinstanzFreigeben()
{
  if (AnrufLinkSperrFd() >= 0) {
    ::close(AnrufLinkSperrFd());
    AnrufLinkSperrFd() = -1;
  }
}

bool ERPHauptinstanzLaeuft()
{
  const QString pfad = ERPHauptinstanzDatei();
  if (pfad.isEmpty())
    return false;
  // Opened without O_CREAT, so a missing lock file means no main instance and probing leaves
  // nothing behind.
  const int fd = ::open(QFile::encodeName(pfad).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  // A shared request fails with EWOULDBLOCK only while an exclusive lock is held; other errors
  // count as "not running". The result is taken before close can change errno. It is also true
  // when this very process holds the lock.
  const bool laeuft = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd); // closing drops a shared lock taken here
  return laeuft;
}

QString ERPAnrufDesktopDatei() { return LocalDataFolder() + QStringLiteral("/applications/kiverp-anruf.desktop"); }

// The path /opt/my app/k becomes "/opt/my app/k" %u, quotes included, while /opt/k becomes /opt/k
// %u. The desktop replaces %u with the link.
QString ERPAnrufExecZeile(const QString &APfad)
{
  // The Desktop Entry rules ask for quotes around an argument with reserved characters only;
  // a plain path stays unquoted, because xdg-open's generic launcher does not remove quotes.
  static const QString kReserviert = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool quoten = APfad.isEmpty();
  for (QChar c : APfad)
    if (kReserviert.contains(c))
      quoten = true;
  QString arg;
  for (QChar c : APfad) {
    if (quoten && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
      arg += QLatin1Char('\\');
    // A single % would start a field code in an Exec line, so a literal one is doubled.
    if (c == QLatin1Char('%')) {
      arg += QStringLiteral("%%");
      continue;
    }
    arg += c;
  }
  QString wert = (quoten ? QLatin1Char('"') + arg + QLatin1Char('"') : arg) + QStringLiteral(" %u");
  // The entry file has its own backslash escaping on top of the quoting, so this must run last.
  // The path a$b is first "a\$b" and then "a\\$b".
  wert.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return wert;
}

QString ERPMimeappsZusammenfuehren(const QString &AText)
{
  const QString kEintrag = QStringLiteral("x-scheme-handler/kiverp=kiverp-anruf.desktop");
  QStringList zeilen = AText.split(QLatin1Char('\n'));
  // A final newline leaves an empty last element; dropping it keeps repeated merges from adding
  // blank lines. Empty input becomes an empty list and yields just the section and its entry.
  if (!zeilen.isEmpty() && zeilen.last().isEmpty())
    zeilen.removeLast();
  int abschnitt = -1;
  for (int i = 0; i < zeilen.size(); ++i)
    if (zeilen[i].trimmed() == QLatin1String("[Default Applications]")) {
      abschnitt = i;
      break;
    }
  if (abschnitt < 0) {
    zeilen << QStringLiteral("[Default Applications]") << kEintrag;
  } else {
    int ende = abschnitt + 1;
    bool gesetzt = false;
    // Stops at the next section header, so entries for the scheme in other sections keep their
    // value. An existing entry is replaced in place, which makes a second merge change nothing.
    for (; ende < zeilen.size() && !zeilen[ende].trimmed().startsWith(QLatin1Char('[')); ++ende)
      if (zeilen[ende].trimmed().startsWith(QLatin1String("x-scheme-handler/kiverp="))) {
        zeilen[ende] = kEintrag;
        gesetzt = true;
      }
    if (!gesetzt)
      zeilen.insert(abschnitt + 1, kEintrag);
  }
  return zeilen.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void ERPAnrufSchemaRegistrieren()
{
  const QString programm = ProgramFileName();
  const QString ordner = LocalDataFolder() + QStringLiteral("/applications");
  // Each failure up to the desktop entry ends the registration quietly, so mimeapps.list is not
  // pointed at an entry that could not be written.
  if (!QDir().mkpath(ordner))
    return;
  {
    // QSaveFile replaces the target only on commit, so a failed write leaves the previous entry
    // intact.
    QSaveFile f(ERPAnrufDesktopDatei());
    if (!f.open(QIODevice::WriteOnly))
      return;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=kivERP Anruf\nExec=") + ERPAnrufExecZeile(programm) +
                         QStringLiteral("\nMimeType=x-scheme-handler/kiverp;\nNoDisplay=true\n");
    f.write(text.toUtf8());
    if (!f.commit())
      return;
  }
  const QString konfig = RoamingDataFolder();
  if (QDir().mkpath(konfig)) {
    const QString mime = konfig + QStringLiteral("/mimeapps.list");
    QString alt;
    // Without an existing file the old text stays empty, and the merge then produces a new file
    // with the one section.
    QFile lesen(mime);
    if (lesen.open(QIODevice::ReadOnly))
      alt = QString::fromUtf8(lesen.readAll());
    lesen.close();
    QSaveFile f(mime);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(ERPMimeappsZusammenfuehren(alt).toUtf8());
      f.commit();
    }
  }
  const QString udd = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  // Runs detached, so the caller does not wait; where the tool is not installed the step is left
  // out.
  if (!udd.isEmpty())
    QProcess::startDetached(udd, {ordner});
}

bool ERPIstAnrufLink(const QString &AText)
{
  // Tests the prefix only; whether the link describes a call is decided by ERPAnrufLinkLesen.
  return AnrufLinkOhneAnfuehrung(AText).startsWith(QLatin1String("kiverp:"), Qt::CaseInsensitive);
}

QString ERPAnrufDateiSchreiben(const QString &AOrdner, const QString &ALink)
{
  if (AOrdner.isEmpty())
    return {};
  // The time stamp has a fixed width of 17 digits, so sorting names as text also sorts them by
  // time. The thread id keeps processes that write in the same millisecond apart.
  const QString stamm = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QLatin1Char('_') +
                        QString::number(qint64(::syscall(SYS_gettid)));
  QString pfad = AOrdner + QLatin1Char('/') + stamm + QStringLiteral(".url");
  // The same thread twice in one millisecond: a suffix keeps both files and their order.
  for (int n = 1; QFileInfo::exists(pfad) && n < 1000; ++n)
    pfad = AOrdner + QLatin1Char('/') + stamm + QLatin1Char('_') + QString::number(n) + QStringLiteral(".url");
  // The .url name appears only on commit, so the collector, which looks for *.url, does not meet a
  // half-written file.
  QSaveFile f(pfad);
  if (!f.open(QIODevice::WriteOnly))
    return {};
  f.write(QByteArray("\xEF\xBB\xBF") + AnrufLinkOhneAnfuehrung(ALink).toUtf8());
  if (!f.commit())
    return {};
  return pfad;
}

bool ERPAnrufLinkWeitergeben(const QString &ALink)
{
  // The file is written before the lock is probed and stays even when the result is false, so a
  // main instance that starts later can still collect it.
  ERPAnrufDateiSchreiben(ERPAnrufOrdner(), ALink);
  return ERPHauptinstanzLaeuft();
}

QString ERPAnrufDateiText(const QByteArray &AInhalt)
{
  QString s;
  // The byte-order mark picks the decoder and is cut off first, so it cannot end up in front of
  // "kiverp:".
  if (AInhalt.startsWith("\xFF\xFE"))
    s = QStringDecoder(QStringDecoder::Utf16LE).decode(AInhalt.mid(2));
  else if (AInhalt.startsWith("\xFE\xFF"))
    s = QStringDecoder(QStringDecoder::Utf16BE).decode(AInhalt.mid(2));
  else if (AInhalt.startsWith("\xEF\xBB\xBF"))
    s = QString::fromUtf8(AInhalt.mid(3));
  else
    s = QString::fromUtf8(AInhalt);
  return s.trimmed();
}

QStringList ERPAnrufLinksAbholenAus(const QString &AOrdner)
{
  QStringList r;
  if (AOrdner.isEmpty())
    return r;
  QDir d(AOrdner);
  if (!d.exists())
    return r;
  // System and Hidden widen the listing to entries a plain file filter passes over, such as
  // dangling links, which the loop then removes.
  QStringList namen = d.entryList({QStringLiteral("*.url")}, QDir::Files | QDir::System | QDir::Hidden, QDir::NoSort);
  std::sort(namen.begin(), namen.end()); // ordinal: the names carry the time of arrival
  for (const QString &name : namen) {
    const QString pfad = AOrdner + QLatin1Char('/') + name;
    const QByteArray p = QFile::encodeName(pfad);
    // O_NOFOLLOW: a link planted in place of a file is never followed.
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      // Only the link itself is removed, not its target; otherwise it would turn up again in every
      // pass.
      struct stat lst {};
      if (::lstat(p.constData(), &lst) == 0 && S_ISLNK(lst.st_mode))
        ::unlink(p.constData());
      continue;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so the file examined is the file that gets
    // read. Entries that fail stay in the folder.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    QByteArray inhalt;
    // A larger file is not read, yet it is still deleted below and so cannot come back in the next
    // pass.
    if (st.st_size <= kAnrufDateiMaxBytes) {
      inhalt.resize(qsizetype(st.st_size));
      const ssize_t n = ::read(fd, inhalt.data(), size_t(inhalt.size()));
      // Cuts the buffer to the bytes received; a failed read leaves it empty and yields no link.
      inhalt.resize(n < 0 ? 0 : qsizetype(n));
    }
    ::close(fd);
    if (st.st_size <= kAnrufDateiMaxBytes) {
      const QString link = ERPAnrufDateiText(inhalt);
      if (!link.isEmpty() && link.size() <= kAnrufLinkMaxZeichen)
        r << link;
    }
    ::unlink(p.constData());
  }
  return r;
}

QStringList ERPAnrufLinksAbholen() { return ERPAnrufLinksAbholenAus(ERPAnrufOrdner()); }

bool ERPAnrufLinkLesen(const QString &ALink, TERPAnruf &AAnruf)
{
  // The result is reset before any test, so after a return of false the caller's earlier values
  // are gone too.
  AAnruf = TERPAnruf();
  AAnruf.Zeitpunkt = QDateTime::currentDateTime();
  AAnruf.Leitung = QStringLiteral("Link");
  QString s = ALink;
  // Trims blanks and quotes in turn until nothing changes, because they may be nested: a quoted
  // link with blanks inside the quotes needs two passes. Each changing pass shortens the text, so
  // the loop ends.
  for (;;) {
    const QString t = s.trimmed();
    QString u = t;
    while (u.startsWith(QLatin1Char('"')))
      u.remove(0, 1);
    while (u.endsWith(QLatin1Char('"')))
      u.chop(1);
    if (u == s)
      break;
    s = u;
  }
  if (s.size() > kAnrufLinkMaxZeichen || !s.startsWith(QLatin1String("kiverp:"), Qt::CaseInsensitive))
    return false;
  QString rest = s.mid(7);
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  const qsizetype frage = rest.indexOf(QLatin1Char('?'));
  if (frage < 0)
    return false;
  QString host = rest.left(frage);
  while (host.endsWith(QLatin1Char('/')))
    host.chop(1);
  if (host.compare(QLatin1String("anruf"), Qt::CaseInsensitive) != 0)
    return false;
  // Split before decoding, so an escaped "%26" inside a name does not cut the value in two.
  const QStringList teile = rest.mid(frage + 1).split(QLatin1Char('&'));
  // Unknown names and parts without "=" are ignored; when a name is repeated, the last value wins.
  for (const QString &teil : teile) {
    const qsizetype gleich = teil.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    const QString name = teil.left(gleich).toLower();
    const QString wert = AnrufLinkDekodieren(teil.mid(gleich + 1)).trimmed();
    if (name == QLatin1String("richtung")) {
      const QString w = wert.toLower();
      // Any value other than these three counts as incoming, which is also the default when the
      // parameter is absent.
      AAnruf.Richtung = (w == QLatin1String("ausgehend") || w == QLatin1String("out") || w == QLatin1String("outbound"))
                            ? TERPAnrufRichtung::arAusgehend
                            : TERPAnrufRichtung::arEingehend;
    } else if (name == QLatin1String("nummer") || name == QLatin1String("number")) {
      AAnruf.Nummer = wert;
    } else if (name == QLatin1String("name")) {
      AAnruf.Name = wert;
    }
  }
  // An unfilled placeholder of the calling system.
  if (AAnruf.Nummer.startsWith(QLatin1Char('{')) || AAnruf.Nummer.startsWith(QLatin1Char('%')))
    AAnruf.Nummer.clear();
  if (AAnruf.Name.startsWith(QLatin1Char('{')) || AAnruf.Name.startsWith(QLatin1Char('%')))
    AAnruf.Name.clear();
  // Only the form of the link decides the result, so the number and the name may both be empty
  // here.
  return true;
}

QString ERPAnrufLinkBeispiel() { return QStringLiteral("kiverp://anruf?richtung=eingehend&nummer=<Rufnummer>&name=<Name>"); }

} // namespace kivTelefonie
