// The text field stand-in, the image list and viewer and the linked records list: plain text of
// HTML values, the view and the user's edits, images decoded from Base64 (every format the
// program accepts, written here at test time, and hostile input), and the toolbar actions
// reported to the owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "controls/kivERP.Bildanzeige.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Memo.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.Verknuepfungen.h"

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Resets the hooks a test installs.
struct HookWaechter {
  // The destructor also runs when an ASSERT_ macro leaves the test early. The lambdas the tests
  // install refer to their local variables, so a hook left set would reach into a finished test.
  ~HookWaechter()
  {
    ERPFrageSteller = nullptr;
    ERPMeldungAnzeiger = nullptr;
    ERPRechtPruefer = nullptr;
    ERPBilderDateiWaehler = nullptr;
  }
};

// ---------------------------------------------------------------------------------------------
// Text field

TEST(Textfeld, AlsTextTabelle)
{
  // Each pair is an input and its expected plain text. Block ends become one CR LF, with none left
  // over at the end. Three br between two paragraphs still give a single empty line. A cell ends
  // with a tab, but the tab after the last cell of the whole text is trimmed: "a", "b" and "c"
  // give "a\tb\t", CR LF, "c".
  struct Fall {
    QString Ein, Aus;
  } faelle[] = {
      {QStringLiteral("<p>Hallo</p><p>Welt</p>"), QStringLiteral("Hallo") + CRLF + QStringLiteral("Welt")},
      {QStringLiteral("<style>p{color:red}</style><p>Text</p>"), QStringLiteral("Text")},
      {QStringLiteral("<head><title>T</title></head><body><script>x=1</script><div>A</div></body>"), QStringLiteral("A")},
      {QStringLiteral("<ul><li>A</li><li>B</li></ul>"), QStringLiteral("- A") + CRLF + QStringLiteral("- B")},
      {QStringLiteral("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"),
       QStringLiteral("a\tb\t") + CRLF + QStringLiteral("c")},
      {QStringLiteral("<p>a<br>b<br/>c</p>"), QStringLiteral("a") + CRLF + QStringLiteral("b") + CRLF + QStringLiteral("c")},
      {QStringLiteral("<p>x</p><br><br><br><p>y</p>"), QStringLiteral("x") + CRLF + CRLF + QStringLiteral("y")},
      {QStringLiteral("<div><h1>Kopf</h1>Text</div>"), QStringLiteral("Kopf") + CRLF + QStringLiteral("Text")},
      // Line breaks inside the text become one blank, none after a blank or at a line start.
      {QStringLiteral("<p>eins\r\nzwei \nnach\r\n</p>"), QStringLiteral("eins zwei nach")},
      // Every reference once, named and numeric.
      {QStringLiteral("<p>&amp;lt;</p>"), QStringLiteral("&lt;")},
      {QStringLiteral("<p>Gr&uuml;&szlig;e &#8364; &#x20AC; a&nbsp;b &lt;&gt;&quot;&#39;</p>"),
       QStringLiteral("Grüße € € a b <>\"'")},
      {QStringLiteral("<b>&unbekannt; &amp</b>"), QStringLiteral("&unbekannt; &amp")},
      // Not HTML: unchanged, also with entities and line breaks.
      {QStringLiteral("Zeile 1\r\nZeile 2 &amp; a < b"), QStringLiteral("Zeile 1\r\nZeile 2 &amp; a < b")},
      {QString(), QString()},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TKivERPTextfeld::AlsText(f.Ein), f.Aus) << f.Ein.toStdString();
  // Tag names count in upper case too, while a "<" followed by a blank starts no tag, so the
  // second text has to pass as plain text.
  EXPECT_TRUE(TKivERPTextfeld::IstHtml(QStringLiteral("<PRE>x</PRE>")));
  EXPECT_FALSE(TKivERPTextfeld::IstHtml(QStringLiteral("a < b > c")));
}

TEST(Textfeld, AnsichtUndBenutzerEingaben)
{
  TKivERPTextfeld f;
  EXPECT_EQ(f.size(), QSize(400, 90));
  EXPECT_EQ(f.ERPRechteModus(), TKivERPRechteModus::rmVerbergen);
  EXPECT_TRUE(f.HtmlVorschau());
  EXPECT_EQ(f.Button()->text(), QStringLiteral("..."));
  // Counts the reports of a changed value. The totals below show that SetWert stays silent and
  // that each typed character is reported once.
  int geaendert = 0;
  f.OnWertGeaendert = [&](QObject *) { ++geaendert; };

  // HTML with the preview: the plain text, read-only; the viewer's HTML in the default font.
  f.SetWert(QStringLiteral("<p>Hallo <b>Welt</b></p>"));
  EXPECT_TRUE(f.HtmlModus());
  EXPECT_TRUE(f.Memo()->isReadOnly());
  EXPECT_EQ(f.Memo()->toPlainText(), QStringLiteral("Hallo Welt"));
  EXPECT_EQ(f.VorschauHtml(), QStringLiteral("<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:10pt\">"
                                             "<p>Hallo <b>Welt</b></p></div>"));
  // This value brings its own font-family, so the expected preview is the value itself, without
  // the surrounding div of the case above.
  const QString eigene = QStringLiteral("<p style=\"font-family:Arial\">x</p>");
  f.SetWert(eigene);
  EXPECT_EQ(f.VorschauHtml(), eigene);
  EXPECT_EQ(geaendert, 0);

  // Without the preview the memo edits; the value becomes the memo's plain text.
  f.SetHtmlVorschau(false);
  EXPECT_FALSE(f.HtmlModus());
  EXPECT_FALSE(f.Memo()->isReadOnly());
  // Switching the preview off leaves the HTML value as it was, although the memo shows only "x".
  // The first key stroke replaces it by the memo's text, so typing "yz" gives "xyz" without the
  // tags.
  EXPECT_EQ(f.Wert(), eigene);
  f.Memo()->setFocus();
  f.Memo()->moveCursor(QTextCursor::End);
  QTest::keyClicks(f.Memo(), QStringLiteral("yz"));
  EXPECT_EQ(f.Wert(), QStringLiteral("xyz"));
  EXPECT_EQ(geaendert, 2);

  // Plain text with line breaks keeps CR LF through a user edit.
  f.SetWert(QStringLiteral("a\r\nb"));
  EXPECT_EQ(geaendert, 2);
  f.Memo()->moveCursor(QTextCursor::End);
  // Qt's toPlainText separates lines with a bare LF, so the field has to put the CR LF back when
  // it takes over the edited text.
  QTest::keyClicks(f.Memo(), QStringLiteral("c"));
  EXPECT_EQ(f.Wert(), QStringLiteral("a\r\nbc"));

  // The dialog: only an accepted, changed answer counts.
  QString titel;
  QString antwort = QStringLiteral("<p>neu</p>");
  // The handler captures annehmen and antwort by reference, so the test steers the three dialog
  // runs by changing them: refused, accepted with the same value, accepted with a new one. Only
  // the last may raise the count.
  bool annehmen = false;
  f.SetTitel(QStringLiteral("Zusatztext"));
  f.OnTextDialog = [&](TKivERPTextfeld *, const QString &ATitel, QString &AWert, bool &AOk) {
    titel = ATitel;
    AWert = antwort;
    AOk = annehmen;
  };
  const int vorher = geaendert;
  f.DialogOeffnen();
  EXPECT_EQ(titel, QStringLiteral("Zusatztext"));
  EXPECT_EQ(geaendert, vorher);
  annehmen = true;
  antwort = f.Wert();
  f.DialogOeffnen();
  EXPECT_EQ(geaendert, vorher);
  antwort = QStringLiteral("<p>neu</p>");
  f.DialogOeffnen();
  EXPECT_EQ(f.Wert(), antwort);
  EXPECT_EQ(geaendert, vorher + 1);

  f.SetBearbeitbar(false);
  EXPECT_FALSE(f.Button()->isEnabled());
  EXPECT_TRUE(f.Memo()->isReadOnly());
  // Cleared first, because the handler fills titel whenever it is called: if it is still empty
  // afterwards, the read-only field opened no dialog.
  titel.clear();
  f.DialogOeffnen();
  EXPECT_TRUE(titel.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Images

uint32_t Crc32(const QByteArray &AData)
{
  // The CRC-32 that PNG chunks carry, computed bit by bit: start with all ones, take the lowest
  // bit first, invert at the end. Empty input therefore gives 0.
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : AData) {
    // The cast to uint8_t keeps a byte above 0x7F from being sign-extended where char is signed,
    // which would disturb the upper 24 bits of c.
    c ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Uses EXPECT_TRUE because the ASSERT_ macros need a function returning void. If Qt has no writer
// for the format, the test is marked as failed and the caller goes on with whatever was written,
// possibly nothing.
QByteArray Kodiert(const QImage &ABild, const char *AFormat)
{
  QByteArray daten;
  QBuffer puffer(&daten);
  puffer.open(QIODevice::WriteOnly);
  QImageWriter w(&puffer, AFormat);
  EXPECT_TRUE(w.write(ABild)) << AFormat << ": " << w.errorString().toStdString();
  return daten;
}

QImage TestBild(int AW = 12, int AH = 8)
{
  // One solid colour, so that lossy formats change a pixel only slightly; AlleFormateDekodieren
  // compares the red value 200 after a round trip.
  QImage bild(AW, AH, QImage::Format_RGB32);
  bild.fill(QColor(200, 30, 40));
  return bild;
}

// A GIF of one pixel (the format has no writer in Qt).
QByteArray EinPixelGif()
{
  static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                      '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  // The length is passed explicitly because the data contains zero bytes, at which a constructor
  // without a length would stop.
  return QByteArray(reinterpret_cast<const char *>(gif), sizeof(gif));
}

TEST(Bilder, Base64MitZeilenumbruechen)
{
  // 200 bytes make 67 groups of four characters, 268 in all: three full lines of 76 and a rest of
  // 40, joined by three line breaks. 57 bytes make 19 groups, exactly one full line, so no break
  // may follow.
  QByteArray daten(200, 'x');
  const QString t = ERPBase64MitZeilen(daten);
  const QStringList zeilen = t.split(CRLF);
  ASSERT_EQ(zeilen.size(), 4);
  EXPECT_EQ(zeilen[0].size(), 76);
  EXPECT_EQ(zeilen[2].size(), 76);
  EXPECT_EQ(zeilen[3].size(), 268 - 3 * 76);
  EXPECT_FALSE(t.endsWith(CRLF));
  EXPECT_EQ(QByteArray::fromBase64(t.toLatin1()), daten);
  EXPECT_TRUE(ERPBase64MitZeilen(QByteArray(57, 'a')).indexOf(CRLF) < 0);  // exactly 76 characters
}

TEST(Bilder, AlleFormateDekodieren)
{
  struct Fall {
    const char *Name;
    QByteArray Daten;
    QSize Groesse;
  };
  std::vector<Fall> faelle = {{"png", Kodiert(TestBild(), "png"), {12, 8}},
                              {"jpeg", Kodiert(TestBild(), "jpeg"), {12, 8}},
                              {"bmp", Kodiert(TestBild(), "bmp"), {12, 8}},
                              {"webp", Kodiert(TestBild(), "webp"), {12, 8}},
                              {"gif", EinPixelGif(), {1, 1}}};
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    QImage bild;
    // The decoder gets the text with its line breaks, in the form ERPBase64MitZeilen produces, so
    // it has to accept CR LF between the characters.
    ASSERT_TRUE(TKivERPBilder::BitmapAusBase64(ERPBase64MitZeilen(f.Daten), &bild));
    EXPECT_EQ(bild.size(), f.Groesse);
    // The GIF has a single pixel and therefore no position (3, 3). The tolerance of 12 leaves room
    // for the losses of JPEG and WebP.
    if (f.Groesse.width() > 1) {
      EXPECT_NEAR(QColor(bild.pixel(3, 3)).red(), 200, 12);
    }
  }
}

TEST(Bilder, FeindlicheUndKaputteEingaben)
{
  // The output starts as a valid 3 x 3 image and is compared with vorher, so a refused input that
  // still wrote to it would be noticed. The inputs fail at different stages: only white space,
  // characters outside the Base64 alphabet, and valid Base64 of something that is no image.
  QImage bild = TestBild(3, 3);
  const QImage vorher = bild;
  EXPECT_FALSE(TKivERPBilder::BitmapAusBase64(QStringLiteral("   \r\n "), &bild));
  EXPECT_EQ(bild, vorher);
  EXPECT_FALSE(TKivERPBilder::BitmapAusBase64(QStringLiteral("iVBOR"), nullptr));
  EXPECT_FALSE(TKivERPBilder::BitmapAusBase64(QStringLiteral("@@@###!!!"), &bild));
  EXPECT_FALSE(TKivERPBilder::BitmapAusBase64(QStringLiteral("SGFsbG8gV2VsdA=="), &bild));  // "Hallo Welt"
  EXPECT_FALSE(TKivERPBilder::BitmapAusBase64(QString(kBilderMaxBase64 + 4, QLatin1Char('A')), &bild));

  // A PNG whose header claims 60,000 x 60,000 pixels is refused before its pixels are taken.
  QByteArray png = Kodiert(TestBild(), "png");
  // Guards the fixed offsets used below. Eight bytes of signature and four of length put the chunk
  // type at 12, the width at 16, the height at 20 and the checksum at 29, behind 13 bytes of chunk
  // data.
  ASSERT_EQ(png.mid(12, 4), QByteArray("IHDR"));
  // PNG stores numbers with the highest byte first: 60000 is 0xEA60 and becomes the bytes 00 00 EA
  // 60.
  auto be32 = [](uint32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
      b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
  };
  png.replace(16, 4, be32(60000));
  png.replace(20, 4, be32(60000));
  // The checksum covers the type and the data, 4 + 13 = 17 bytes from offset 12. It has to be
  // renewed, or a reader could refuse the image for a wrong checksum and the claimed size would
  // never matter.
  png.replace(29, 4, be32(Crc32(png.mid(12, 17))));
  EXPECT_FALSE(TKivERPBilder::BitmapAusBase64(ERPBase64MitZeilen(png), &bild));
  EXPECT_EQ(bild, vorher);
}

TEST(Bilder, Inhaltstypen)
{
  // The type follows from the file extension alone, without regard to case or folder. An extension
  // that is not known, or none at all, gives application/octet-stream.
  EXPECT_EQ(TKivERPBilder::InhaltstypVon(QStringLiteral("FOTO.JPEG")), QStringLiteral("image/jpeg"));
  EXPECT_EQ(TKivERPBilder::InhaltstypVon(QStringLiteral("/a/b.Jpg")), QStringLiteral("image/jpeg"));
  EXPECT_EQ(TKivERPBilder::InhaltstypVon(QStringLiteral("x.webp")), QStringLiteral("image/webp"));
  EXPECT_EQ(TKivERPBilder::InhaltstypVon(QStringLiteral("scan.tiff")), QStringLiteral("application/octet-stream"));
  EXPECT_EQ(TKivERPBilder::InhaltstypVon(QStringLiteral("ohne")), QStringLiteral("application/octet-stream"));
}

// Three entries for three situations: "a" has no caption, "b" has the caption "Seite", and the
// data of "c" does not decode to an image. The tests rely on this order and on the ids. The values
// are assigned by position, so they must follow the field order of the entry type.
TKivERPBildEintraege DreiBilder()
{
  const QString b64 = ERPBase64MitZeilen(Kodiert(TestBild(), "png"));
  return {{QStringLiteral("a"), 1, QStringLiteral("r"), 1, QStringLiteral("a.png"), QStringLiteral("image/png"), QString(), b64},
          {QStringLiteral("b"), 1, QStringLiteral("r"), 1, QStringLiteral("b.png"), QStringLiteral("image/png"),
           QStringLiteral("Seite"), b64},
          {QStringLiteral("c"), 1, QStringLiteral("r"), 1, QStringLiteral("c.png"), QStringLiteral("image/png"), QString(),
           QStringLiteral("kaputt")}};
}

TEST(Bilder, EditorAuswahlKnoepfeUndReihenfolge)
{
  HookWaechter w;
  TKivERPBilder b;
  EXPECT_EQ(b.size(), QSize(600, 400));
  b.SetEintraege({});
  // An empty list has no selection, which is reported as -1; a list with entries starts with the
  // first one selected.
  EXPECT_EQ(b.Gewaehlt(), -1);
  EXPECT_EQ(b.VorschauText()->text(), QStringLiteral("Noch keine Bilder."));
  EXPECT_TRUE(b.BtnHinzu()->isEnabled());
  EXPECT_FALSE(b.BtnWeg()->isEnabled() || b.BtnStandard()->isEnabled() || b.BtnLinks()->isEnabled() ||
               b.BtnRechts()->isEnabled());

  b.SetEintraege(DreiBilder());
  ASSERT_EQ(b.Kacheln().size(), 3u);
  EXPECT_EQ(b.Gewaehlt(), 0);
  EXPECT_FALSE(b.VorschauBild().isNull());
  EXPECT_EQ(b.VorschauText()->text(), QStringLiteral("a.png"));
  EXPECT_TRUE(b.BtnRechts()->isEnabled());
  // The first image can move neither left nor to the front, so both buttons are off at index 0. At
  // the last index the right button is off instead.
  EXPECT_FALSE(b.BtnLinks()->isEnabled());
  EXPECT_FALSE(b.BtnStandard()->isEnabled());
  // The tile keeps its frame width in a dynamic property, where the test can read it without
  // looking at pixels: 2 for the selected tile, 1 for the others.
  EXPECT_EQ(b.Kacheln()[0]->property("rahmenDicke").toInt(), 2);
  EXPECT_EQ(b.Kacheln()[0]->toolTip(), QStringLiteral("a.png"));

  int gewaehlt = 0;
  b.OnGewaehlt = [&](QObject *) { ++gewaehlt; };
  QTest::mouseClick(b.Kacheln()[1], Qt::LeftButton);
  EXPECT_EQ(b.Gewaehlt(), 1);
  EXPECT_EQ(gewaehlt, 1);
  EXPECT_EQ(b.VorschauText()->text(), QStringLiteral("b.png - Seite"));
  EXPECT_EQ(b.Kacheln()[0]->property("rahmenDicke").toInt(), 1);
  EXPECT_EQ(b.Kacheln()[1]->property("rahmenDicke").toInt(), 2);
  EXPECT_EQ(b.Kacheln()[1]->property("rahmenFarbe").toUInt(), ERPThemePalette().Akzent);

  // An image that does not decode shows an empty preview.
  b.Waehlen(2);
  EXPECT_TRUE(b.VorschauBild().isNull());
  EXPECT_FALSE(b.BtnRechts()->isEnabled());

  // Moving reports all ids; the owner's answer keeps the moved image selected by its id.
  QStringList ids;
  b.OnReihenfolge = [&](QObject *, const QStringList &AIds) { ids = AIds; };
  // This button moves the selected image to the front: "c" goes from index 2 to 0, the others keep
  // their order, and the selection moves along.
  b.BtnStandard()->click();
  EXPECT_EQ(ids, QStringList({"c", "a", "b"}));
  EXPECT_EQ(b.Gewaehlt(), 0);
  TKivERPBildEintraege neu = DreiBilder();
  // Plays the owner's answer: rotating by two turns a, b, c into c, a, b, the order just reported.
  // The ids come back in upper case, and "C" is still the selected image. The right button then
  // swaps it with its neighbour, giving A, C, B.
  std::rotate(neu.begin(), neu.begin() + 2, neu.end());
  for (auto &e : neu)
    e.Id = e.Id.toUpper();
  b.SetEintraege(neu);
  EXPECT_EQ(b.Gewaehlt(), 0);
  EXPECT_EQ(b.Eintraege()[0].Id, QStringLiteral("C"));
  b.BtnRechts()->click();
  EXPECT_EQ(ids, QStringList({"A", "C", "B"}));
  EXPECT_EQ(b.Gewaehlt(), 1);

  // One image: nothing to move.
  b.SetEintraege({DreiBilder()[0]});
  EXPECT_TRUE(b.BtnWeg()->isEnabled());
  EXPECT_FALSE(b.BtnStandard()->isEnabled() || b.BtnLinks()->isEnabled() || b.BtnRechts()->isEnabled());
  b.SetBearbeitbar(false);
  EXPECT_FALSE(b.BtnHinzu()->isEnabled() || b.BtnWeg()->isEnabled());
}

TEST(Bilder, EntfernenMitUndOhneFrage)
{
  HookWaechter w;
  TKivERPBilder b;
  b.SetEintraege(DreiBilder());
  QStringList entfernt;
  b.OnEntfernen = [&](QObject *, const TKivERPBildEintrag &AEintrag) { entfernt << AEintrag.Id; };
  // No ERPFrageSteller is installed yet, so the removal is reported at once, without a question.
  b.Entfernen();
  EXPECT_EQ(entfernt, QStringList({"a"}));
  EXPECT_EQ(b.Eintraege().size(), 3u);  // the control removes nothing itself

  QString frage;
  bool ja = false;
  // The hook returns ja as it is at the time of the call, so setting ja later changes the answer.
  // After a no, entfernt must still hold only the first id.
  ERPFrageSteller = [&](const QString &ATitel, const QString &AText) {
    frage = ATitel + QStringLiteral("|") + AText;
    return ja;
  };
  b.Waehlen(1);
  b.Entfernen();
  EXPECT_EQ(frage, QStringLiteral("Bild entfernen|Bild \"b.png\" wirklich entfernen?"));
  EXPECT_EQ(entfernt.size(), 1);
  ja = true;
  b.Entfernen();
  EXPECT_EQ(entfernt, QStringList({"a", "b"}));
}

TEST(Bilder, DateienHinzufuegen)
{
  HookWaechter w;
  QTemporaryDir dir;
  const QByteArray png = Kodiert(TestBild(), "png");
  // The file is closed when f goes out of scope, so the content is on disk before the caller uses
  // the name.
  auto schreiben = [&](const QString &AName, const QByteArray &ADaten) {
    QFile f(dir.filePath(AName));
    f.open(QIODevice::WriteOnly);
    f.write(ADaten);
    return f.fileName();
  };
  const QString a = schreiben(QStringLiteral("Bild.PNG"), png);
  const QString leer = schreiben(QStringLiteral("leer.png"), QByteArray());
  const QString gross = dir.filePath(QStringLiteral("riesig.jpg"));
  {
    QFile f(gross);
    f.open(QIODevice::WriteOnly);
    f.resize(kBilderMaxDatei + 1);  // sparse: no real disk use
  }
  const QString fehlt = dir.filePath(QStringLiteral("fehlt.gif"));
  QString titel, filter;
  // The order of the paths matters: the valid file also comes after the missing and the oversized
  // one, so a refused file must not end the loop. It is listed twice and must be reported twice,
  // since duplicates are not filtered.
  ERPBilderDateiWaehler = [&](QWidget *, const QString &ATitel, const QString &AFilter) {
    titel = ATitel;
    filter = AFilter;
    return QStringList{leer, a, fehlt, gross, a};
  };
  QStringList meldungen;
  ERPMeldungAnzeiger = [&](const QString &, const QString &AText) { meldungen << AText; };

  TKivERPBilder b;
  b.Hinzufuegen();  // no handler: nothing is asked
  EXPECT_TRUE(titel.isEmpty());
  struct Datei {
    QString Name, Typ, B64;
  };
  std::vector<Datei> dateien;
  b.OnHinzufuegen = [&](QObject *, const QString &AName, const QString &ATyp, const QString &AB64) {
    dateien.push_back({AName, ATyp, AB64});
  };
  b.Hinzufuegen();
  EXPECT_EQ(titel, QStringLiteral("Bilder hinzufügen"));
  EXPECT_TRUE(filter.contains(QStringLiteral("*.webp")));
  ASSERT_EQ(dateien.size(), 2u);
  // The handler gets the name without its folder and with its case kept, and the unchanged bytes
  // of the file as Base64, not a newly encoded image.
  EXPECT_EQ(dateien[0].Name, QStringLiteral("Bild.PNG"));
  EXPECT_EQ(dateien[0].Typ, QStringLiteral("image/png"));
  EXPECT_EQ(dateien[0].B64, ERPBase64MitZeilen(png));
  QImage bild;
  EXPECT_TRUE(TKivERPBilder::BitmapAusBase64(dateien[0].B64, &bild));
  // The whole selection gives a single message. It names the oversized file, while the empty one
  // is passed over without being mentioned.
  ASSERT_EQ(meldungen.size(), 1);
  EXPECT_TRUE(meldungen[0].contains(QStringLiteral("riesig.jpg")));
  EXPECT_FALSE(meldungen[0].contains(QStringLiteral("leer.png")));
}

TEST(Bildanzeige, BlaetternUndUnterschrift)
{
  TKivERPBildanzeige v;
  v.show();
  v.resize(320, 240);
  // With a height of 240 the button starts at (240 - 64) / 2 = 88 and is centred. The heights do
  // not simply follow the viewer: 200 gives 60, but 100 gives 32 instead of 30 and 240 gives 64
  // instead of 72.
  EXPECT_EQ(v.Links()->geometry(), QRect(6, (240 - 64) / 2, 34, 64));
  EXPECT_EQ(v.Rechts()->geometry().x(), 320 - 40);
  v.resize(320, 100);
  EXPECT_EQ(v.Links()->height(), 32);
  v.resize(320, 200);
  EXPECT_EQ(v.Links()->height(), 60);

  int gewechselt = 0;
  v.OnGewechselt = [&](QObject *) { ++gewechselt; };
  v.SetMitUnterschrift(true);
  v.SetEintraege(DreiBilder());
  EXPECT_EQ(v.Anzahl(), 3);
  EXPECT_FALSE(v.Links()->isHidden());
  EXPECT_EQ(gewechselt, 0);
  v.SetIndex(2);
  EXPECT_EQ(gewechselt, 1);
  // The counter starts at 1 and is followed by two blanks and the caption, or the file name if the
  // entry has no caption. A single image is shown without a counter.
  EXPECT_EQ(v.Unterschrift()->text(), QStringLiteral("3/3  c.png"));
  EXPECT_TRUE(v.Bild().isNull());
  // Paging wraps around at both ends: right from index 2 leads to 0, and left from 0 leads back to
  // 2.
  QTest::mouseClick(v.Rechts(), Qt::LeftButton);
  EXPECT_EQ(v.Index(), 0);
  EXPECT_FALSE(v.Bild().isNull());
  QTest::mouseClick(v.Links(), Qt::LeftButton);
  EXPECT_EQ(v.Index(), 2);
  v.SetIndex(1);
  EXPECT_EQ(v.Unterschrift()->text(), QStringLiteral("2/3  Seite"));
  v.SetIndex(1);
  v.SetIndex(7);
  // The index has moved four times so far, to 2, 0, 2 and 1. Setting 1 again and the invalid 7
  // leave it at 1, yet the count is 5, so a report does not always mean a new index.
  EXPECT_EQ(gewechselt, 5);
  EXPECT_EQ(v.Index(), 1);

  v.SetEintraege({DreiBilder()[0]});
  EXPECT_TRUE(v.Links()->isHidden());
  EXPECT_EQ(v.Unterschrift()->text(), QStringLiteral("a.png"));
  EXPECT_FALSE(v.Unterschrift()->isHidden());
  // With one image there is nothing to turn to: the arrows are hidden and Weiter leaves the index
  // at 0.
  v.Weiter();
  EXPECT_EQ(v.Index(), 0);
  v.SetMitUnterschrift(false);
  EXPECT_TRUE(v.Unterschrift()->isHidden());
}

// ---------------------------------------------------------------------------------------------
// Linked records

TKivERPVerknuepfungListe Links()
{
  // "L2" has one cell where the others have two, which lets a test check that a missing cell shows
  // as empty text.
  return {{QStringLiteral("L1"), 1, QStringLiteral("z1"), 1, QString(), {"Anna", "a@x"}},
          {QStringLiteral("L2"), 1, QStringLiteral("z2"), 2, QString(), {"Bernd"}},
          {QStringLiteral("L3"), 1, QStringLiteral("z3"), 3, QString(), {"Clara", "c@x"}}};
}

TEST(Verknuepfungen, SpaltenZellenUndAuswahl)
{
  TKivERPVerknuepfungen v;
  EXPECT_EQ(v.size(), QSize(700, 260));
  // Headers and widths may be shorter than the list of keys. A missing header falls back to the
  // key, a width of 0 becomes 120, and the third column without a width gets 180. The tag is the
  // key in lower case.
  v.SetSpalten({"Name", "EMail"}, {"Kontakt"}, {0, 250});
  ASSERT_EQ(v.Grid()->SpaltenAnzahl(), 2);
  EXPECT_EQ(v.Grid()->Spalte(0)->Header, QStringLiteral("Kontakt"));
  EXPECT_EQ(v.Grid()->Spalte(1)->Header, QStringLiteral("EMail"));
  EXPECT_EQ(v.Grid()->columnWidth(0), 120);
  EXPECT_EQ(v.Grid()->columnWidth(1), 250);
  EXPECT_EQ(v.SpaltenTag(1), QStringLiteral("email"));
  v.SetSpalten({"a", "b", "c"}, {}, {});
  EXPECT_EQ(v.Grid()->columnWidth(2), 180);
  v.SetSpalten({"Name", "EMail"}, {}, {});

  v.SetEintraege(Links());
  EXPECT_EQ(v.Grid()->ZeilenAnzahl(), 3);
  EXPECT_EQ(v.Grid()->Zelle(1, 1), QString());
  EXPECT_EQ(v.Grid()->Zelle(1, 2), QStringLiteral("c@x"));
  TKivERPVerknuepfung e;
  // Unlike the image list, this list selects nothing after loading; Gewaehlt then returns false
  // and the opening button stays off.
  EXPECT_FALSE(v.Gewaehlt(e));
  EXPECT_TRUE(e.LinkId.isEmpty());
  EXPECT_FALSE(v.BtnOeffnen()->isEnabled());

  int gewaehlt = 0;
  v.OnGewaehlt = [&](QObject *) { ++gewaehlt; };
  v.Grid()->selectRow(1);
  EXPECT_EQ(gewaehlt, 1);
  ASSERT_TRUE(v.Gewaehlt(e));
  EXPECT_EQ(e.ZielId, QStringLiteral("z2"));

  // The same links in another order: the selected link stays selected at its new row.
  TKivERPVerknuepfungListe anders = Links();
  // Reversing gives L3, L2, L1. The selected link is now spelled "l2" and has to be found
  // regardless of case. It is the middle one, row 1 in both orders; the second half of the check
  // moves L3 from row 0 to row 2.
  std::reverse(anders.begin(), anders.end());
  anders[1].LinkId = QStringLiteral("l2");
  v.SetEintraege(anders);
  EXPECT_EQ(v.Grid()->ERPAktuelleZeile(), 1);
  v.Grid()->selectRow(0);
  ASSERT_TRUE(v.Gewaehlt(e));
  EXPECT_EQ(e.LinkId, QStringLiteral("L3"));
  v.SetEintraege(Links());
  EXPECT_EQ(v.Grid()->ERPAktuelleZeile(), 2);
}

TEST(Verknuepfungen, KnoepfeAktionenUndRecht)
{
  HookWaechter w;
  TKivERPVerknuepfungen v;
  v.SetSpalten({"Name"}, {}, {});
  v.SetEintraege({Links()[0]});
  v.Grid()->selectRow(0);
  EXPECT_TRUE(v.BtnWeg()->isEnabled());
  // A single link can be removed but not moved. In read-only mode opening stays possible, while
  // adding and removing are switched off.
  EXPECT_FALSE(v.BtnHoch()->isEnabled() || v.BtnRunter()->isEnabled());
  v.SetBearbeitbar(false);
  EXPECT_TRUE(v.BtnOeffnen()->isEnabled());
  EXPECT_FALSE(v.BtnHinzu()->isEnabled() || v.BtnWeg()->isEnabled());
  v.SetBearbeitbar(true);

  v.SetEintraege(Links());
  v.Grid()->selectRow(0);
  QStringList ids;
  v.OnReihenfolge = [&](QObject *, const QStringList &A) { ids = A; };
  // Moving the top row further up has no effect and must not report an order.
  v.Verschieben(-1);
  EXPECT_TRUE(ids.isEmpty());
  v.BtnRunter()->click();
  EXPECT_EQ(ids, QStringList({"L2", "L1", "L3"}));
  // The list reorders its own grid at once, without waiting for new entries from the owner: Anna
  // is now in row 1 and still selected, so the actions below apply to L1.
  EXPECT_EQ(v.Grid()->ERPAktuelleZeile(), 1);
  EXPECT_EQ(v.Grid()->Zelle(0, 1), QStringLiteral("Anna"));

  QString geoeffnet;
  v.OnOeffnen = [&](QObject *, const TKivERPVerknuepfung &A) { geoeffnet = A.ZielId; };
  v.BtnOeffnen()->click();
  EXPECT_EQ(geoeffnet, QStringLiteral("z1"));

  QStringList fragen;
  bool ja = false;
  ERPFrageSteller = [&](const QString &ATitel, const QString &) {
    fragen << ATitel;
    return ja;
  };
  QString entfernt;
  v.OnEntfernen = [&](QObject *, const TKivERPVerknuepfung &A) { entfernt = A.LinkId; };
  v.Entfernen();
  EXPECT_EQ(fragen, QStringList({"Verknüpfung entfernen"}));
  // The question was asked, but the answer was no, so the owner must not hear of a removal. With
  // ja set to true the button reports L1.
  EXPECT_TRUE(entfernt.isEmpty());
  ja = true;
  v.BtnWeg()->click();
  EXPECT_EQ(entfernt, QStringLiteral("L1"));

  int hinzu = 0;
  v.OnHinzufuegen = [&](QObject *) { ++hinzu; };
  v.BtnHinzu()->click();
  EXPECT_EQ(hinzu, 1);

  // A refused right with rmDeaktivieren: still opens, nothing else.
  ERPRechtPruefer = [](const QString &) { return false; };
  v.SetERPRecht(QStringLiteral("kontakte:bearbeiten"));
  v.SetERPRechteModus(TKivERPRechteModus::rmDeaktivieren);
  v.ERPAnwenden();
  EXPECT_FALSE(v.Bearbeitbar());
  EXPECT_TRUE(v.BtnOeffnen()->isEnabled());
  EXPECT_FALSE(v.BtnHinzu()->isEnabled() || v.BtnWeg()->isEnabled() || v.BtnHoch()->isEnabled());
  TKivERPVerknuepfungen versteckt;
  // Shown first, so that isVisible can only turn false through ERPAnwenden. No mode is set here:
  // the refused right hides the whole control and leaves Bearbeitbar untouched.
  versteckt.show();
  versteckt.SetERPRecht(QStringLiteral("kontakte:bearbeiten"));
  versteckt.ERPAnwenden();
  EXPECT_FALSE(versteckt.isVisible());
  EXPECT_TRUE(versteckt.Bearbeitbar());
}

} // namespace
