// A driver for a libFuzzer entry point where no clang fuzz tree is at hand (an ASan build with
// GCC): every seed file once, then mutated inputs for a given time. The mutations are libFuzzer's
// plainest ones (flip, set, insert, erase a byte run, splice two seeds, repeat a run), drawn from
// a fixed seed so a finding can be replayed; each input is written to "lauf-letzte.bin" before it
// runs, so the one that crashed is kept.
//   kiv_fuzz_server_mail_kette_lauf SEKUNDEN ORDNER...
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse);

namespace {

void Laufen(const QByteArray &AEingabe)
{
  QFile f(QStringLiteral("lauf-letzte.bin"));
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(AEingabe);
  f.close();
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(AEingabe.constData()), static_cast<size_t>(AEingabe.size()));
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "Aufruf: %s SEKUNDEN ORDNER...\n", argv[0]);
    return 2;
  }
  const qint64 ms = QByteArray(argv[1]).toLongLong() * 1000;
  QVector<QByteArray> saat;
  for (int i = 2; i < argc; ++i)
    for (QDirIterator it(QString::fromLocal8Bit(argv[i]), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly))
        saat << f.read(200000);
    }
  if (saat.isEmpty())
    saat << QByteArray("From: a@b.c\r\n\r\nx");
  for (const QByteArray &s : saat)
    Laufen(s);
  std::mt19937_64 z(143);
  const auto zahl = [&](qsizetype AN) { return AN <= 0 ? qsizetype(0) : static_cast<qsizetype>(z() % static_cast<uint64_t>(AN)); };
  QElapsedTimer uhr;
  uhr.start();
  long laeufe = 0;
  while (uhr.elapsed() < ms) {
    QByteArray e = saat[zahl(saat.size())];
    const int schritte = 1 + int(zahl(6));
    for (int k = 0; k < schritte; ++k) {
      const qsizetype pos = zahl(e.size() + 1);
      switch (zahl(6)) {
      case 0:
        if (!e.isEmpty())
          e[zahl(e.size())] ^= static_cast<char>(1 << zahl(8));
        break;
      case 1:
        if (!e.isEmpty())
          e[zahl(e.size())] = static_cast<char>("\r\n\"<>=?;:@&\\\0\xff-"[zahl(16)]);
        break;
      case 2:
        e.insert(pos, QByteArray(1 + zahl(8), static_cast<char>(z())));
        break;
      case 3:
        e.remove(pos, 1 + zahl(64));
        break;
      case 4: {
        const QByteArray &b = saat[zahl(saat.size())];
        const qsizetype von = zahl(b.size());
        e = e.left(pos) + b.mid(von, zahl(b.size() - von + 1));
        break;
      }
      default:
        if (pos < e.size())
          e.insert(pos, e.mid(pos, 1 + zahl(32)).repeated(1 + int(zahl(20))));
      }
    }
    Laufen(e.left(200000));
    ++laeufe;
  }
  printf("%ld Läufe in %lld s, %d Saaten, ohne Befund\n", laeufe, static_cast<long long>(uhr.elapsed() / 1000), int(saat.size()));
  return 0;
}
