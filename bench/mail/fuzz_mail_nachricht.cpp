// libFuzzer target for what the mail binding reads from the server and from mails: the compact
// mail JSON to header and parts, list pages, the cid: rewrite, the external-address collector, the
// type and extension rules and the reduction of attachment names. Checks their promises: a
// reduced name is a plain file name of at most 200 bytes that stays inside its folder, an
// extension is letters and digits, a picture type is one of the known ones, collected addresses
// are http(s), at most 40 and distinct, and the rewrite only ever puts in the given files.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

#include "mail/uERPMailBindung.Teile.h"

using namespace kivMail;

namespace {

void Pruefen(bool AOk)
{
  if (!AOk)
    std::abort();
}

const QTemporaryDir &Ordner()
{
  static QTemporaryDir d;
  static const bool einmal = [] {
    for (const char *n : {"a.png", "b.gif"}) {
      QFile f(d.path() + QLatin1Char('/') + QLatin1String(n));
      f.open(QIODevice::WriteOnly);
      f.write("x");
    }
    return true;
  }();
  (void)einmal;
  return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QString text = QString::fromUtf8(bytes);

  TERPMailKompakt m;
  if (MailKompaktParsen(text, m))
    for (const TERPMailAnhang &a : m.Anhaenge) {
      const QString n = AnhangNameKuerzen(a.FileName);
      Pruefen(!n.isEmpty() && n.toUtf8().size() <= 200 && !n.contains(QLatin1Char('/')) && n != QLatin1String("..") &&
              n != QLatin1String("."));
      Pruefen(PfadImOrdner(Ordner().path() + QLatin1Char('/') + n, Ordner().path()));
      const QString e = DateiEndungFuerTyp(a.ContentType);
      Pruefen(!e.isEmpty() && e.size() <= 10);
      for (QChar c : e)
        Pruefen(c.isLetterOrNumber() && c.unicode() < 0x80);
      Pruefen(!MailIdGueltig(a.Id) || !a.Id.contains(QLatin1Char('.')));
    }
  (void)MailSeiteLesen(text, true);

  const QString n = AnhangNameKuerzen(text);
  Pruefen(!n.isEmpty() && n.toUtf8().size() <= 200 && !n.contains(QLatin1Char('/')) && !n.contains(QLatin1Char('\\')));
  Pruefen(PfadImOrdner(Ordner().path() + QLatin1Char('/') + n, Ordner().path()));

  static const QSet<QString> typen{QString(), QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/webp"), QStringLiteral("image/bmp"), QStringLiteral("image/svg+xml")};
  Pruefen(typen.contains(BildTypErkennen(bytes)));

  const QStringList urls = ExterneBildAdressen(text);
  Pruefen(urls.size() <= KMailBildMaxAdressen);
  QSet<QString> gesehen;
  for (const QString &u : urls) {
    Pruefen(u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
    Pruefen(!gesehen.contains(u.toLower()));
    gesehen.insert(u.toLower());
  }
  (void)HtmlEntitaetenDekodieren(text);
  (void)HatExterneBilder(text);

  const QString a = Ordner().path() + QStringLiteral("/a.png"), b = Ordner().path() + QStringLiteral("/b.gif");
  QVector<bool> benutzt;
  const QString r = CidVerweiseErsetzen(text, {QStringLiteral("a.png"), QString(), QStringLiteral("fehlt")},
                                        {a, b, Ordner().path() + QStringLiteral("/fehlt")}, {QString(), QString(), QString()}, benutzt);
  Pruefen(benutzt.size() == 3 && !benutzt[2]);
  // Every file URL in the result that was not in the input is one of the two files.
  const QString ua = QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded), ub = QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded);
  Pruefen(r.count(ua) + r.count(ub) >= text.count(ua) + text.count(ub));
  Pruefen(benutzt[0] || r.count(ua) == text.count(ua));
  Pruefen(benutzt[1] || r.count(ub) == text.count(ub));
  return 0;
}
