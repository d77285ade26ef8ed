// The mail binding's pieces without a view: names and ids that become paths, picture types,
// the cid: rewrite, the external-address collector, the compact cache's caps, private files, the
// browser copy's policy, and the picture fetch against a loopback Python http.server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "../common/kivProzessPeer.h"
#include "mail/uERPMailBindung.Teile.h"
#include "platform/os/Paths.h"

using namespace kivMail;

namespace {

// Returns only the nine permission bits, so the results compare directly with 0700 or 0600. A path
// that cannot be read gives -1, which equals no mode, so a missing file or folder fails the
// comparison instead of passing by chance.
int DateiModus(const QString &APfad)
{
  // The word struct is needed here, because the function stat hides the type of the same name.
  struct stat st{};
  return ::stat(QFile::encodeName(APfad).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// ASSERT_TRUE leaves only this helper, not the test that called it; the failure is recorded and
// the test goes on. The file is closed when f goes out of scope, so the bytes are on disk before
// the caller's next step.
void Schreiben(const QString &APfad, const QByteArray &AInhalt)
{
  QFile f(APfad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(AInhalt);
}

} // namespace

// The first half feeds raw attachment names through the shortener, the second checks ids before
// they become folder names. A name is repaired and always yields something usable in these cases,
// while a bad id is refused outright.
TEST(MailBindungTeile, NamenUndIdsBleibenInIhremOrdner)
{
  struct Fall {
    QString Ein, Aus;
  };
  // One byte per character in UTF-8, so here the limit of 200 bytes shows as 200 characters.
  const QString lang(300, QLatin1Char('n'));
  const QString umlaute = QString(150, QChar(0x00E4));  // 300 bytes of UTF-8
  // Both kinds of slash separate folders, and only the last piece is kept. When that piece is
  // empty, "." or "..", the name "anhang" stands in. Control characters are dropped rather than
  // replaced. The 150 umlauts take two bytes each and are cut to 100, so the limit counts bytes
  // and not characters. The ending .desktop stays: the function shortens names and does not judge
  // file types.
  const Fall faelle[] = {
      {QStringLiteral("../../x"), QStringLiteral("x")},
      {QStringLiteral("a/b"), QStringLiteral("b")},
      {QStringLiteral("C:\\Users\\x\\rechnung.pdf"), QStringLiteral("rechnung.pdf")},
      {QStringLiteral(".."), QStringLiteral("anhang")},
      {QStringLiteral("."), QStringLiteral("anhang")},
      {QString(), QStringLiteral("anhang")},
      {QStringLiteral("dir/"), QStringLiteral("anhang")},
      {QStringLiteral("a\x01\nb\tc.txt"), QStringLiteral("abc.txt")},
      {lang, QString(200, QLatin1Char('n'))},
      {umlaute, QString(100, QChar(0x00E4))},
      {QStringLiteral("evil.desktop"), QStringLiteral("evil.desktop")},
  };
  for (const Fall &f : faelle) {
    const QString r = AnhangNameKuerzen(f.Ein);
    EXPECT_EQ(r, f.Aus) << f.Ein.toStdString();
    // Checked in bytes for each case, since a character count would let the umlaut name through at
    // twice the size.
    EXPECT_LE(r.toUtf8().size(), 200);
  }
  // A name cut inside a surrogate pair keeps the pair whole.
  const QString emoji = QString(99, QLatin1Char('e')) + QString::fromUtf8("😀😀");  // 99 + 4 + 4 bytes
  // 97 + 99 + 4 bytes make exactly 200, so the first emoji still fits and the second is dropped.
  const QString passt = AnhangNameKuerzen(QString(97, QLatin1Char('x')) + emoji);
  EXPECT_EQ(passt.toUtf8().size(), 200);
  EXPECT_TRUE(passt.endsWith(QString::fromUtf8("e😀")));
  // One more leading character gives 98 + 99 + 4 = 201 bytes. The whole emoji has to go, which
  // leaves 197 bytes and not 200: the cut moves back to the last complete character.
  const QString zuLang = AnhangNameKuerzen(QString(98, QLatin1Char('x')) + emoji);
  EXPECT_EQ(zuLang.toUtf8().size(), 197);
  EXPECT_FALSE(zuLang.back().isSurrogate());

  // An id and whether it may be used as a folder name.
  struct IdFall {
    QString Id;
    bool Gut;
  };
  // Accepted are ASCII letters, digits, underscore and hyphen, from 1 to 64 characters; 65 is one
  // too many. Dots are refused altogether, which rules out "..", and so is the percent sign, so an
  // encoded ".." does not pass either. The umlaut shows that a letter outside ASCII does not count
  // as a letter here.
  const IdFall ids[] = {{QStringLiteral("a1_B-2"), true},     {QString(64, QLatin1Char('a')), true},
                        {QString(65, QLatin1Char('a')), false}, {QString(), false},
                        {QStringLiteral("../x"), false},        {QStringLiteral("a b"), false},
                        {QStringLiteral("a.png"), false},       {QStringLiteral("%2e%2e"), false},
                        {QString::fromUtf8("ä"), false}};
  for (const IdFall &f : ids)
    EXPECT_EQ(MailIdGueltig(f.Id), f.Gut) << f.Id.toStdString();
  // A refused id gives an empty string and no path, so callers have to test for empty before they
  // append a file name.
  EXPECT_TRUE(MailBilderOrdner(QStringLiteral("../etc")).isEmpty());
  EXPECT_TRUE(AnhangOrdner(QStringLiteral("a/b")).isEmpty());
  const QString ordner = MailBilderOrdner(QStringLiteral("m-1"));
  ASSERT_FALSE(ordner.isEmpty());
  EXPECT_TRUE(ordner.startsWith(ProgramTempFolder() + QStringLiteral("/Mailbilder/")));
  // The folder must already exist after the call, otherwise DateiModus would give -1. Only the
  // owner may enter it.
  EXPECT_EQ(DateiModus(ordner), 0700);
  // The ".." is resolved before the comparison; a plain prefix test would accept this path, since
  // it begins with the folder's name.
  EXPECT_FALSE(PfadImOrdner(ordner + QStringLiteral("/../x"), ordner));
  // The folder does not count as lying inside itself, so it cannot be taken for a file to write.
  // The path below it is accepted although no file x has been created.
  EXPECT_FALSE(PfadImOrdner(ordner, ordner));
  EXPECT_TRUE(PfadImOrdner(ordner + QStringLiteral("/x"), ordner));
}

// Covers a first write, a replacement, a target outside the folder and a target that is a symbolic
// link. In both refused cases the return value alone is not enough, so the test also looks at the
// place that must stay untouched.
TEST(MailBindungTeile, PrivateDateienAtomarOhneLinks)
{
  // The id is fixed, so the folder can still hold files of an earlier run.
  const QString ordner = AnhangOrdner(QStringLiteral("privat-1"));
  ASSERT_FALSE(ordner.isEmpty());
  const QString datei = ordner + QStringLiteral("/a.txt");
  ASSERT_TRUE(PrivatSchreiben(ordner, datei, "eins"));
  // Read and write for the owner only, whatever the umask of the test process would have given.
  EXPECT_EQ(DateiModus(datei), 0600);
  // The second write goes to an existing file and must replace its content, not append to it or
  // fail because the name is taken.
  ASSERT_TRUE(PrivatSchreiben(ordner, datei, "zwei"));
  // Opened only after the second write, so it reads the file that now carries the name.
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "zwei");
  // Outside the folder: refused.
  EXPECT_FALSE(PrivatSchreiben(ordner, ordner + QStringLiteral("/../b.txt"), "x"));
  // The path of the folder's QFileInfo is its parent, which is where "/../b.txt" would have ended
  // up.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(ordner).path() + QStringLiteral("/b.txt")));
  // A link planted at the target is not written through.
  QTemporaryDir fremd;
  // The link's target lies in a separate temporary folder, so a write that followed the link would
  // leave the private folder.
  const QString ziel = fremd.path() + QStringLiteral("/ziel");
  Schreiben(ziel, "unberuehrt");
  const QString link = ordner + QStringLiteral("/link.txt");
  // symlink() fails when the name exists, and the folder may still hold the link of an earlier
  // run. Removing a link takes away the link itself and not its target.
  QFile::remove(link);
  ASSERT_EQ(::symlink(QFile::encodeName(ziel).constData(), QFile::encodeName(link).constData()), 0);
  // The path text lies inside the folder, so the check on the path alone would accept it; the
  // refusal has to come from the link.
  EXPECT_FALSE(PrivatSchreiben(ordner, link, "boese"));
  QFile z(ziel);
  ASSERT_TRUE(z.open(QIODevice::ReadOnly));
  EXPECT_EQ(z.readAll(), "unberuehrt");
}

// Two separate lookups: a declared content type gives a file ending, and the first bytes of a file
// give its real type. Neither fails loudly: an unusable content type gives "img", and unknown
// bytes give an empty string.
TEST(MailBindungTeile, EndungenUndBildtypen)
{
  // Blanks, letter case and parameters after the semicolon do not matter, and jpeg and svg+xml get
  // their usual short endings. An unknown picture subtype is used as the ending but cut to ten
  // letters, so 13 letters become "abcdefghij". A subtype with dots and slashes gives "img", which
  // keeps path pieces out of the file name.
  const std::pair<const char *, const char *> endungen[] = {
      {"image/png", "png"},       {" IMAGE/JPEG ; name=x", "jpg"}, {"image/svg+xml", "svg"}, {"image/gif", "gif"},
      {"application/pdf", "img"}, {"", "img"},                    {"image/", "img"},        {"image/../../x", "img"},
      {"image/abcdefghijklm", "abcdefghij"}};
  for (const auto &[ein, aus] : endungen)
    EXPECT_EQ(DateiEndungFuerTyp(QString::fromUtf8(ein)), QString::fromUtf8(aus)) << ein;

  // Pads short signatures with zero bytes to 16, so that they pass the minimum length of 12 and
  // the signature alone decides.
  auto mit = [](QByteArray A) { return A.leftJustified(16, '\0'); };
  // The two RIFF rows give their length explicitly, because the bytes contain zeros and a plain
  // literal would end at the first one. They differ only from byte 8 on, where WEBP makes a
  // picture and WAVE does not. The SVG is found behind an XML declaration and in capitals, but an
  // svg tag after 600 other bytes is not.
  const std::pair<QByteArray, const char *> typen[] = {
      {mit("\x89PNG\r\n\x1a\n"), "image/png"},
      {mit("\xFF\xD8\xFF\xE0"), "image/jpeg"},
      {mit("GIF89a"), "image/gif"},
      {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
      {mit("BM"), "image/bmp"},
      {QByteArray("<?xml version=\"1.0\"?><SVG width=\"1\"></SVG>"), "image/svg+xml"},
      {QByteArray("\x89PNG"), ""},  // fewer than 12 bytes
      {QByteArray(600, 'a') + "<svg>", ""},
      {mit("%PDF-1.4"), ""}};
  // The message shows the first bytes in hex, since most signatures are not printable.
  for (const auto &[bytes, typ] : typen)
    EXPECT_EQ(BildTypErkennen(bytes), QString::fromUtf8(typ)) << bytes.left(8).toHex().toStdString();
}

// Four pictures compete for four files, of which one is known by name and one is missing on disk,
// so the result shows both the matching by name and the handing out in list order.
TEST(MailBindungTeile, CidVerweiseNachNameSonstInReihenfolge)
{
  QTemporaryDir d;
  QStringList pfade;
  for (const char *n : {"a.png", "b.gif", "kopf.png", "fehlt.png"})
    pfade << d.path() + QLatin1Char('/') + QLatin1String(n);
  // Only the first three files are written. The fourth stays a path without a file and must not be
  // handed out, although its name and type are listed.
  for (int i = 0; i < 3; ++i)
    Schreiben(pfade[i], "x");
  // The first two files have no name and can only be reached by order. The third matches the cid
  // "kopf.png@x", whose part before the @ is its name.
  const QStringList namen{QString(), QString(), QStringLiteral("kopf.png"), QStringLiteral("fehlt.png")};
  const QStringList typen{QStringLiteral("image/png"), QStringLiteral("image/gif"), QStringLiteral("image/png"),
                          QStringLiteral("image/png")};
  // Passed in empty; the call fills it with one flag for each file.
  QVector<bool> benutzt;
  // The four src values use double quotes, single quotes, no quotes with blanks around the equals
  // sign, and double quotes again. The replacement has to keep each form as it was written.
  const QString html = QStringLiteral(
      "<img src=\"cid:kopf.png@x\"><img src='cid:zufall1'><IMG SRC = cid:zufall2><img src=\"cid:zufall3\">"
      "<div style=\"background:url(cid:zufall1)\"></div>");
  const QString r = CidVerweiseErsetzen(html, namen, pfade, typen, benutzt);
  // Builds the expected address in the same fully encoded form, so special characters in the
  // temporary path do not disturb the comparison.
  auto url = [&](int i) { return QUrl::fromLocalFile(pfade[i]).toString(QUrl::FullyEncoded); };
  // The named one first; the others take the files in list order, each once; the fourth finds
  // no file left and stays; CSS is not touched.
  EXPECT_EQ(r, QStringLiteral("<img src=\"") + url(2) + QStringLiteral("\"><img src='") + url(0) + QStringLiteral("'><IMG SRC = ") +
                   url(1) + QStringLiteral("><img src=\"cid:zufall3\"><div style=\"background:url(cid:zufall1)\"></div>"));
  // The missing file keeps false, so a caller can tell which files the text really shows.
  EXPECT_EQ(benutzt, (QVector<bool>{true, true, true, false}));
  // A path with a blank becomes a valid URL text (no attribute is broken by it).
  QTemporaryDir d2;
  // The attribute below has no quotes, so a raw blank in the address would end it after "mit".
  const QString blank = d2.path() + QStringLiteral("/mit blank.png");
  Schreiben(blank, "x");
  // benutzt still holds four flags of the first call, the first of them true. The file is used all
  // the same, so the call does not build on old flags.
  const QString r2 = CidVerweiseErsetzen(QStringLiteral("<img src=cid:q>"), {QString()}, {blank}, {QString()}, benutzt);
  EXPECT_FALSE(r2.contains(QLatin1Char(' ') + QStringLiteral("blank"))) << r2.toStdString();
  EXPECT_TRUE(r2.contains(QStringLiteral("mit%20blank.png")));
}

// The collector returns addresses exactly as they stand in the HTML, with entities still in place;
// decoding is a separate step. HatExterneBilder answers a narrower question than the collector and
// can say no where the collector finds addresses.
TEST(MailBindungTeile, ExterneAdressenSammelnUndErkennen)
{
  // The second picture differs from the first only in letter case and must not give a second
  // entry. The data: and cid: pictures are not external, and the link's href is not a picture.
  const QString html = QStringLiteral(
      "<img src=\"https://a.example/1.png\"><img src='HTTPS://A.EXAMPLE/1.PNG'><td background=http://b.example/bg.gif>"
      "<div style=\"background-image: url( 'https://c.example/c.png' )\"></div><img src=\"data:image/png;base64,xx\">"
      "<img src=\"cid:abc\"><a href=\"https://d.example/\">x</a><img src=\"https://e.example/?a=1&amp;b=2\">");
  // The order is that of the text, the first spelling of a duplicate wins, and the last address
  // keeps its "&amp;".
  EXPECT_EQ(ExterneBildAdressen(html),
            (QStringList{QStringLiteral("https://a.example/1.png"), QStringLiteral("http://b.example/bg.gif"),
                         QStringLiteral("https://c.example/c.png"), QStringLiteral("https://e.example/?a=1&amp;b=2")}));
  // An unclosed url( or an unquoted src ends at the next tag and at control characters.
  EXPECT_EQ(ExterneBildAdressen(QStringLiteral("<div style=\"background:url(http://t.example/b.png</div><p>x</p>")),
            QStringList{QStringLiteral("http://t.example/b.png")});
  // The first address ends at the "<" of the br tag, the second at the zero character, so "x" is
  // not part of it.
  EXPECT_EQ(ExterneBildAdressen(QStringLiteral("<img src=http://t.example/a.gif<br><img src=\"http://t.example/n") + QChar(0) +
                                QStringLiteral("x\">")),
            (QStringList{QStringLiteral("http://t.example/a.gif"), QStringLiteral("http://t.example/n")}));
  // The named, the decimal and the hexadecimal form all give "&", while an unknown entity is left
  // as it stands.
  EXPECT_EQ(HtmlEntitaetenDekodieren(QStringLiteral("https://e.example/?a=1&amp;b=2&#38;c&#x26;d&bogus;")),
            QStringLiteral("https://e.example/?a=1&b=2&c&d&bogus;"));
  // 60 different addresses, so removing duplicates cannot be what brings the number down to 40.
  QString viele;
  for (int i = 0; i < 60; ++i)
    viele += QStringLiteral("<img src=\"https://x.example/%1.png\">").arg(i);
  EXPECT_EQ(ExterneBildAdressen(viele).size(), 40);
  // Only src counts for the bar; background and url() alone do not.
  EXPECT_TRUE(HatExterneBilder(QStringLiteral("<img SRC=\"HTTPS://x\">")));
  // The src needs neither quotes nor a closed host name; the scheme is enough.
  EXPECT_TRUE(HatExterneBilder(QStringLiteral("<img src=http://x>")));
  EXPECT_FALSE(HatExterneBilder(QStringLiteral("<td background=\"https://x\"><div style=\"url(https://y)\">")));
}

// Two limits work side by side, 40 entries and 64 MiB. Small texts reach the first and large ones
// the second, so each half of the test meets just one of them.
TEST(MailBindungTeile, KompaktCacheHaeltVierzigUndVierundsechzigMiB)
{
  // The cache is shared by the whole process, so entries of other tests would spoil the counts.
  MailKompaktCacheLeeren();
  for (int i = 0; i < 45; ++i)
    MailKompaktMerken(QStringLiteral("m%1").arg(i), QStringLiteral("{\"id\":\"m%1\"}").arg(i));
  // 45 entries went in, so m0 to m4 were pushed out and m5 is the oldest one left.
  EXPECT_EQ(MailKompaktCacheAnzahl(), 40);
  QString t;
  EXPECT_FALSE(MailKompaktLesen(QStringLiteral("m4"), t));  // the oldest left first
  ASSERT_TRUE(MailKompaktLesen(QStringLiteral("m5"), t));
  EXPECT_EQ(t, QStringLiteral("{\"id\":\"m5\"}"));
  MailKompaktMerken(QString(), QStringLiteral("x"));
  MailKompaktMerken(QStringLiteral("leer"), QString());
  EXPECT_EQ(MailKompaktCacheAnzahl(), 40);

  // 40 newsletters of 6 MiB (3 M UTF-16 characters) each: the bytes stay within 64 MiB.
  MailKompaktCacheLeeren();
  // 3 x 1024 x 1024 characters at two bytes each are 6 MiB.
  const QString gross(3 * 1024 * 1024, QLatin1Char('x'));
  for (int i = 0; i < 40; ++i)
    MailKompaktMerken(QStringLiteral("n%1").arg(i), gross);
  EXPECT_LE(MailKompaktCacheGroesse(), KMailKompaktCacheBytes);
  // Ten texts take 60 MiB and an eleventh would make 66, so n30 to n39 remain.
  EXPECT_EQ(MailKompaktCacheAnzahl(), 10);
  EXPECT_TRUE(MailKompaktLesen(QStringLiteral("n39"), t));
  // The newest of the entries that had to go; together with n39 above it shows that the old end
  // was dropped.
  EXPECT_FALSE(MailKompaktLesen(QStringLiteral("n29"), t));
  // One text above the cap is not kept, and pushes nothing out.
  MailKompaktMerken(QStringLiteral("riesig"), QString(33 * 1024 * 1024, QLatin1Char('y')));
  // 33 x 1024 x 1024 characters take 66 MiB, more than the whole cache may hold. Making room for
  // it would have emptied the cache for nothing.
  EXPECT_FALSE(MailKompaktLesen(QStringLiteral("riesig"), t));
  EXPECT_EQ(MailKompaktCacheAnzahl(), 10);
  MailKompaktVergessen(QStringLiteral("n39"));
  EXPECT_FALSE(MailKompaktLesen(QStringLiteral("n39"), t));
  MailKompaktCacheLeeren();
  // The byte count has to fall with the entries; a remainder would shrink the room for later
  // texts.
  EXPECT_EQ(MailKompaktCacheGroesse(), 0);
}

// Checks the JSON handed on for fetched pictures and, on three forms of HTML, the policy text that
// the browser copy receives.
TEST(MailBindungTeile, JsonDerBilderUndBrowserKopie)
{
  // The length 4 is given explicitly; the bytes 89 50 4E 47 become "iVBORw==" in Base64.
  const QString j = BilderJson({{QStringLiteral("https://x.example/ä\"b"), QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}});
  // The text is compared as a whole, so the order of the keys counts too. The umlaut is written as
  // an escape, which keeps the JSON pure ASCII.
  EXPECT_EQ(j, QStringLiteral("[{\"url\":\"https://x.example/\\u00e4\\\"b\",\"contentType\":\"image/png\",\"contentBase64\":\"iVBORw==\"}]"));
  // Reading it back with Qt's parser shows that the escapes give the original address again.
  const QJsonArray a = QJsonDocument::fromJson(j.toUtf8()).array();
  EXPECT_EQ(a[0].toObject().value(QStringLiteral("url")).toString(), QString::fromUtf8("https://x.example/ä\"b"));

  // A bare fragment, a page with a head in capitals, and a page without a head: the policy needs a
  // place in each of them.
  for (const QString &html : {QStringLiteral("<p>Hallo<img src=\"https://t.example/p.gif\"></p>"),
                              QStringLiteral("<HTML><HEAD><title>x</title></HEAD><body>y</body></HTML>"),
                              QStringLiteral("<html lang=de><body><script>alert(1)</script></body></html>")}) {
    const QString r = BrowserKopieHtml(html);
    const qsizetype csp = r.indexOf(QStringLiteral("Content-Security-Policy"));
    // Must stop the test here: an index of -1 would pass the "less than" comparison below.
    ASSERT_GE(csp, 0) << r.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("img-src file: data:")));
    EXPECT_TRUE(r.contains(QStringLiteral("script-src 'none'")));
    EXPECT_TRUE(r.contains(QStringLiteral("default-src 'none'")));
    // The policy comes before any content of the mail.
    const qsizetype body = r.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    // This also requires a body tag in the result, since a missing one gives -1. The bare fragment
    // therefore has to be wrapped in a page.
    EXPECT_LT(csp, body) << r.toStdString();
  }
}

// html5lib reads the browser copy as a browser would: the policy element must be the first
// element of the head that can fetch or run anything, so nothing of the mail escapes it.
TEST(MailBindungTeile, BrowserKopieRichtlinieVorAllemWasDieMailSchreibt)
{
  // Any result but 0 skips the test, be it a missing interpreter or a missing module, so a machine
  // without html5lib does not report a failure.
  if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import html5lib")}) != 0)
    GTEST_SKIP() << "html5lib fehlt (python3-html5lib)";
  // The script walks the parsed tree in document order and prints the first thing that matters:
  // the policy, or an element that could load or run something. A meta with another http-equiv,
  // such as refresh, counts as active as well. Comments have no text as their tag and are passed
  // over. "nichts" comes from the loop's else branch, when neither was found.
  static const char *leser = R"(
import sys, html5lib
doc = html5lib.parse(sys.stdin.buffer.read(), treebuilder="etree", namespaceHTMLElements=False)
head = doc.find("head")
aktiv = {"script", "img", "link", "style", "iframe", "object", "embed", "base", "form", "video", "audio", "input", "svg"}
for el in doc.iter():
    if not isinstance(el.tag, str):
        continue
    equiv = (el.get("http-equiv") or "").lower()
    if el.tag == "meta" and equiv == "content-security-policy":
        print("richtlinie-im-kopf" if head is not None and el in list(head) else "richtlinie-ausserhalb")
        break
    if el.tag in aktiv or (el.tag == "meta" and equiv):
        print(el.tag)
        break
else:
    print("nichts")
)";
  // Each case puts something active, or a misleading head, where a plain text search for the head
  // tag would insert the policy too late.
  const QString faelle[] = {
      // A head inside a comment and a script before the head once took the policy behind them.
      QStringLiteral("<html><!--<head>--><script>fetch('http://t.example/')</script><body>x</body></html>"),
      QStringLiteral("<html><script>new Image().src='http://t.example/'</script><head></head><body>y</body></html>"),
      QStringLiteral("<html><body><img src=\"http://t.example/a.gif\"><head></head></body></html>"),
      QStringLiteral(" \n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x.dtd\">"
                     "<html><head><base href=\"http://t.example/\"><title>t</title></head><body></body></html>"),
      QStringLiteral("<HTML><HEAD><meta http-equiv=\"refresh\" content=\"0;url=http://t.example/\"></HEAD><body>y</body></HTML>"),
      QStringLiteral("<p>Hallo<img src=\"https://t.example/p.gif\"></p>"),
  };
  for (const QString &html : faelle) {
    const QString kopie = BrowserKopieHtml(html);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(leser)});
    ASSERT_TRUE(p.waitForStarted());
    // The byte order mark fixes the encoding as UTF-8, so the parser does not have to guess it.
    p.write(QByteArray("\xEF\xBB\xBF") + kopie.toUtf8());
    // The script reads its input to the end, so without this it would wait for more and the test
    // would run into the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    // The parser decides where the policy ends up, which can differ from its place in the text: an
    // element that belongs in the body closes the head, and a meta behind it would be reported as
    // outside.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("richtlinie-im-kopf"))
        << html.toStdString() << "\n" << kopie.toStdString() << QString::fromUtf8(p.readAllStandardError()).toStdString();
  }
  // A leading doctype stays first, so the page keeps its mode.
  EXPECT_TRUE(BrowserKopieHtml(QStringLiteral("<!doctype html><html><body>z</body></html>")).startsWith(QStringLiteral("<!doctype html><meta")));
}

// Reads list pages and single mails from JSON with gaps, nulls and wrong values. Missing or
// unreadable fields get a usable value, and only a wrong outer form yields no mail at all.
TEST(MailBindungTeile, ListenUndKompaktAntwortenLesen)
{
  // Mail a has a null name and no isRead, b has an unreadable date and no preview, and c is a
  // ticket without isRead.
  const QString seite = QStringLiteral(
      "[{\"id\":\"a\",\"fromAddress\":\"x@y.de\",\"fromName\":null,\"subject\":\"S\",\"preview\":\"P\",\"status\":\"neu\","
      "\"receivedAt\":\"2026-12-01T08:00:00Z\",\"attachments\":2},"
      "{\"id\":\"b\",\"fromName\":\"B\",\"status\":\"ignoriert\",\"isRead\":false,\"receivedAt\":\"kaputt\"},"
      "{\"id\":\"c\",\"status\":\"ticket\",\"ticketNumber\":\"T-7\",\"preview\":\"Q\",\"partnerNumber\":\"K1\"}]");
  const auto z = MailSeiteLesen(seite, true);
  ASSERT_EQ(z.size(), 3u);
  // A null name falls back to the address.
  EXPECT_EQ(z[0].Von, QStringLiteral("x@y.de"));
  // Without isRead the status decides: "neu" counts as unread, while the ticket further down
  // counts as read.
  EXPECT_TRUE(z[0].Ungelesen);
  EXPECT_TRUE(z[0].HatAnhaenge);
  EXPECT_NE(z[0].EmpfangenUtc, 0);
  // A date that cannot be parsed becomes 0, which callers can tell from a real time.
  EXPECT_EQ(z[1].EmpfangenUtc, 0);
  EXPECT_TRUE(z[1].Ungelesen);
  // There is no preview text, so the prefix stands alone.
  EXPECT_EQ(z[1].Vorschau, IgnoriertPraefix());
  EXPECT_FALSE(z[2].Ungelesen);
  EXPECT_EQ(z[2].Vorschau, TicketPraefix(QStringLiteral("T-7")) + QStringLiteral("Q"));
  // Removing the prefix undoes what reading the page added, for the ticket form with its number as
  // well as for the ignored form.
  EXPECT_EQ(PraefixEntfernen(z[2].Vorschau), QStringLiteral("Q"));
  EXPECT_EQ(PraefixEntfernen(z[1].Vorschau + QStringLiteral("R")), QStringLiteral("R"));
  EXPECT_TRUE(z[2].PartnerZeigen);
  // An object instead of an array and plain text both give an empty list instead of an error.
  EXPECT_TRUE(MailSeiteLesen(QStringLiteral("{\"id\":1}"), false).empty());
  EXPECT_TRUE(MailSeiteLesen(QStringLiteral("nicht json"), false).empty());

  // The unread filter stands alone without a status and is joined with "+" when there is one.
  EXPECT_EQ(StatusArgument(QString(), true), QStringLiteral("ungelesen"));
  EXPECT_EQ(StatusArgument(QStringLiteral("neu"), true), QStringLiteral("neu+ungelesen"));
  EXPECT_EQ(StatusArgument(QStringLiteral("neu"), false), QStringLiteral("neu"));

  TERPMailKompakt m;
  // A single mail must be an object, so even a valid array is refused.
  EXPECT_FALSE(MailKompaktParsen(QStringLiteral("[]"), m));
  ASSERT_TRUE(MailKompaktParsen(QStringLiteral("{\"id\":\"x\",\"status\":\"neu\",\"ticketId\":\"t\",\"attachments\":["
                                               "{\"id\":\"p1\",\"fileName\":\"a.png\",\"size\":5000000000,\"isInline\":true},"
                                               "{\"id\":null}]}"),
                                m));
  EXPECT_FALSE(m.IsRead);
  EXPECT_FALSE(m.Deletable);  // a ticket id and no explicit answer
  ASSERT_EQ(m.Anhaenge.size(), 2u);
  // 5,000,000,000 does not fit in 32 bits, so the size has to travel as 64 bits all the way.
  EXPECT_EQ(m.Anhaenge[0].SizeBytes, int64_t(5000000000));
  EXPECT_TRUE(m.Anhaenge[0].IsInline);
  // An attachment with a null id is kept in the list, so callers have to expect an empty id.
  EXPECT_TRUE(m.Anhaenge[1].Id.isEmpty());
}

// Numbers of an answer reach integers: far beyond 64 bits (JSON allows 1e300), negative or of
// the wrong type, they land inside the range the client can hold.
TEST(MailBindungTeile, ZahlenDerAntwortenBleibenImBereich)
{
  // 2^53 is the upper bound, up to which a double holds whole numbers exactly. 1e19 already lies
  // above the largest 64-bit integer, where a direct conversion from double is undefined. Negative
  // numbers, strings and booleans become 0.
  const struct {
    const char *Groesse;
    int64_t Erwartet;
  } groessen[] = {{"5000000000", int64_t(5000000000)}, {"1e300", int64_t(1) << 53}, {"1e19", int64_t(1) << 53},
                  {"-5", 0}, {"\"12\"", 0}, {"true", 0}};
  for (const auto &g : groessen) {
    // A new object each round, so no attachment of the round before can satisfy the checks.
    TERPMailKompakt m;
    ASSERT_TRUE(MailKompaktParsen(QStringLiteral("{\"attachments\":[{\"id\":\"p\",\"size\":%1}]}").arg(QLatin1String(g.Groesse)), m));
    ASSERT_EQ(m.Anhaenge.size(), 1u);
    EXPECT_EQ(m.Anhaenge[0].SizeBytes, g.Erwartet) << g.Groesse;
    // In a list page the same field is a plain count, and only whether it is above 0 matters.
    const auto z = MailSeiteLesen(QStringLiteral("[{\"id\":\"a\",\"attachments\":%1}]").arg(QLatin1String(g.Groesse)), false);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].HatAnhaenge, g.Erwartet > 0) << g.Groesse;
  }
  // The result stays between 0 and 3600 seconds: 4000 is cut to 3600, -4 becomes 0, and 2.5 loses
  // its fraction. A missing field, a string or an answer that is no object gives the default of 3.
  const struct {
    const char *Antwort;
    int Sekunden;
  } lesen[] = {{"{\"readAfterSeconds\":5}", 5},   {"{\"readAfterSeconds\":1e10}", 3600}, {"{\"readAfterSeconds\":4000}", 3600},
               {"{\"readAfterSeconds\":-4}", 0},  {"{\"readAfterSeconds\":2.5}", 2},     {"{\"readAfterSeconds\":\"5\"}", 3},
               {"{}", 3},                         {"[]", 3},                             {"kaputt", 3}};
  for (const auto &l : lesen)
    EXPECT_EQ(MailLesenNachSekundenLesen(QString::fromLatin1(l.Antwort)), l.Sekunden) << l.Antwort;
}

// --- the picture fetch against Python's http.server -------------------------------------------

class MailBildPeer : public ::testing::Test {
protected:
  // Starts one server for all tests of this fixture. The port is taken from the line "PORT n" in
  // its output, so no fixed port has to be free. If that line does not come, FBasis stays empty
  // and SetUp reports it.
  static void SetUpTestSuite()
  {
    FProzess = new QProcess();
    // Puts error output into the same stream, so that a start failure shows up in the text that is
    // searched for the port.
    FProzess->setProcessChannelMode(QProcess::MergedChannels);
    FProzess->start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(KIV_MAIL_BILDER_SERVER)});
    QString log;
    if (KivProzessWarten(*FProzess, QStringLiteral("PORT \\d+"), log))
      FBasis = QStringLiteral("http://127.0.0.1:") + QRegularExpression(QStringLiteral("PORT (\\d+)")).match(log).captured(1);
  }
  static void TearDownTestSuite()
  {
    // Ends the server's input first; the guard below then deals with the process itself.
    FProzess->closeWriteChannel();
    {
      // The inner block matters: the guard refers to the process, so its destructor has to run
      // before the delete.
      TKivProzessStopp stopp{*FProzess};
      (void)stopp;
    }
    delete FProzess;
    FProzess = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so the tests do not send requests
  // to an empty address.
  void SetUp() override { ASSERT_FALSE(FBasis.isEmpty()) << "python3 picture server did not start"; }
  // Static, because gtest builds a new fixture object for each test while the server has to
  // outlive them.
  static inline QProcess *FProzess = nullptr;
  static inline QString FBasis;
};

// Runs each server path through the same fetch and compares success, detected type and size.
TEST_F(MailBildPeer, AbrufFaelle)
{
  TERPMailBildAbruf abruf;
  // The server listens on loopback, which the fetch refuses unless this is set.
  abruf.PrivateHosts = true;
  // Only the slow answer's case gets a short bound (the answer waits 4 s): the others keep the
  // usual one, so a 5 MiB answer on a loaded machine stays far from it.
  TERPMailBildAbruf kurz = abruf;
  // 1.5 s is well below the 4 s of the slow answer, so that case has to end by the timeout.
  kurz.AntwortTimeoutMs = 1500;
  // A path on the test server with the expected result; type and size are empty and 0 where the
  // fetch must fail.
  struct Fall {
    const char *Pfad;
    bool Ok;
    const char *Typ;
    int64_t Groesse;
  };
  // The size limit includes its own value: 5242880 bytes are 5 x 1024 x 1024 and pass, while
  // "/zuviel" does not. In the same way "/kette/5" is still followed and "/kette/6" is refused.
  const Fall faelle[] = {
      {"/png", true, "image/png", 66},
      {"/falschtyp", true, "image/png", 66},
      {"/genau", true, "image/png", 5242880},
      {"/zuviel", false, "", 0},
      {"/fehlt", false, "", 0},
      {"/langsam", false, "", 0},
      {"/zudatei", false, "", 0},
      {"/kette/5", true, "image/png", 66},
      {"/kette/6", false, "", 0},
  };
  for (const Fall &f : faelle) {
    // Fresh in each round, so a type left from the previous case cannot hide in a failed one.
    QString typ;
    QByteArray daten;
    const bool ok = MailBildHolen(FBasis + QString::fromUtf8(f.Pfad), std::strcmp(f.Pfad, "/langsam") == 0 ? kurz : abruf, typ, daten);
    EXPECT_EQ(ok, f.Ok) << f.Pfad;
    EXPECT_EQ(typ, QString::fromUtf8(f.Typ)) << f.Pfad;
    if (f.Ok)
      EXPECT_EQ(daten.size(), f.Groesse) << f.Pfad;
  }
  // Entities of the attribute are decoded before the request.
  QString typ;
  QByteArray daten;
  EXPECT_TRUE(MailBildHolen(FBasis + QStringLiteral("/png?a=1&amp;b=2"), abruf, typ, daten));
  // Only http(s).
  EXPECT_FALSE(MailBildHolen(QStringLiteral("file:///etc/hostname"), abruf, typ, daten));
  // Loopback is allowed here, so it is the scheme that leads to the refusal.
  EXPECT_FALSE(MailBildHolen(QStringLiteral("ftp://127.0.0.1/x"), abruf, typ, daten));
}

// Uses the default settings first and allows private hosts only afterwards, so the same address is
// seen both refused and fetched.
TEST_F(MailBildPeer, LoopbackNurMitFreigabeUndKeineCookies)
{
  TERPMailBildAbruf abruf;
  QString typ;
  QByteArray daten;
  // The same path succeeds in the test above; only the missing permission makes the difference.
  EXPECT_FALSE(MailBildHolen(FBasis + QStringLiteral("/png"), abruf, typ, daten));
  // A host name that resolves to loopback is refused the same way.
  const QString name = FBasis;
  // replace() changes the string in place, so it works on a temporary copy. A check on the address
  // text alone would not notice this host; it has to look at what the name resolves to.
  EXPECT_FALSE(MailBildHolen(QString(name).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")) + QStringLiteral("/png"),
                             abruf, typ, daten));
  abruf.PrivateHosts = true;
  // A cookie set by one picture is never sent with the next.
  EXPECT_TRUE(MailBildHolen(FBasis + QStringLiteral("/cookie"), abruf, typ, daten));
  // Has to follow the cookie request, as there would otherwise be no cookie that could be sent.
  EXPECT_TRUE(MailBildHolen(FBasis + QStringLiteral("/cookiepruefen"), abruf, typ, daten));
}
