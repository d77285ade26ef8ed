// libFuzzer entry for the text routines of the HTML text field and the rich-text dialog: IstHtml,
// AlsText and TextAlsHtmlAbsaetze over arbitrary text. Record values are outside input and these
// routines are single linear passes, so each is checked against a plain, obviously quadratic
// reading of its rules here (substring searches, character references decoded one by one by the
// shared HTML decoder, as the text field does):
//  - IstHtml and AlsText agree with the plain reading;
//  - TextAlsHtmlAbsaetze agrees with the plain reading, and for text it converts, IstHtml of the
//    result is true, every "<" of it opens or closes a paragraph, and AlsText of it gives back the
//    text's lines joined by CR LF (blank lines as one space, runs of more than one empty line
//    shortened to one, trimmed).
// The first byte chooses how the rest becomes UTF-16: raw little-endian pairs (lone surrogates
// included), or one character per byte, bytes from 0x80 up taken from a table of awkward code
// units (lone and paired surrogates, characters whose lower case is ASCII, Unicode spaces). Run
// it with the tag and reference pieces of fuzz_richedit_text.dict (-dict=...).
#include "controls/kivERP.Textfeld.h"
#include "controls/uERPTextDialog.h"
#include "html/dom/kivHtml.Entities.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString FuzzText(const uint8_t *AData, size_t ASize)
{
  QString s;
  if (ASize == 0)
    return s;
  const bool raw = (AData[0] & 1) != 0;
  ++AData;
  --ASize;
  if (raw) {
    s.reserve(qsizetype(ASize / 2));
    for (size_t i = 0; i + 1 < ASize; i += 2)
      s += QChar(char16_t(AData[i] | (AData[i + 1] << 8)));
    return s;
  }
  static const char16_t kAwkward[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0x0130, 0x212A,
                                      0x00A0, 0x0085, 0x2028, 0x2029, 0x3000, 0xFEFF, 0x00C4, 0x00DF};
  s.reserve(qsizetype(ASize));
  for (size_t i = 0; i < ASize; ++i)
    s += AData[i] < 0x80 ? QChar(char16_t(AData[i])) : QChar(kAwkward[AData[i] % std::size(kAwkward)]);
  return s;
}

// ---- the plain readings of the rules ----------------------------------------------------------

// The markers are ASCII and are sought in the ASCII lower case of the value.
QString AsciiKlein(QString AText)
{
  for (QChar &c : AText)
    if (c >= u'A' && c <= u'Z')
      c = QChar(char16_t(c.unicode() + 32));
  return AText;
}

bool PlainIstHtml(const QString &AWert)
{
  const QString klein = AsciiKlein(AWert);
  for (const char *m : {"<p", "<div", "<br", "<html", "<body", "<span", "<ul", "<ol", "<table", "<b>", "<strong", "<i>"})
    if (klein.contains(QLatin1String(m)))
      return true;
  return false;
}

QString ShortenEmptyLines(QString AText)
{
  const QString drei = QStringLiteral("\r\n\r\n\r\n"), zwei = QStringLiteral("\r\n\r\n");
  while (AText.contains(drei))
    AText.replace(drei, zwei);
  return AText;
}

// Every "&" with a ";" at most 40 characters on and no blank, "&" or "<" between is a reference,
// decoded once by the shared HTML decoder; "&nbsp;" is a plain blank, as the memo shows plain text.
QString PlainReferences(const QString &AText)
{
  QString r;
  qsizetype i = 0;
  while (i < AText.size()) {
    const qsizetype amp = AText.indexOf(u'&', i);
    if (amp < 0) {
      r += QStringView(AText).mid(i);
      break;
    }
    r += QStringView(AText).mid(i, amp - i);
    const qsizetype semi = AText.indexOf(u';', amp + 1);
    bool reference = semi > amp && semi - amp <= 40;
    for (qsizetype j = amp + 1; reference && j < semi; ++j)
      reference = !AText[j].isSpace() && AText[j] != u'&' && AText[j] != u'<';
    if (!reference) {
      r += u'&';
      i = amp + 1;
      continue;
    }
    const QString ref = AText.mid(amp, semi - amp + 1);
    r += ref == QStringLiteral("&nbsp;") ? QStringLiteral(" ") : kivHtml::DecodeHtmlCharacterReferences(ref);
    i = semi + 1;
  }
  return r;
}

QString PlainAlsText(const QString &AWert)
{
  if (!PlainIstHtml(AWert))
    return AWert;
  QString puffer;
  bool skip = false;
  qsizetype i = 0;
  while (i < AWert.size()) {
    const QChar c = AWert[i];
    if (c == u'<') {
      qsizetype ende = AWert.indexOf(u'>', i + 1);
      if (ende < 0)
        ende = AWert.size();
      const QString tag = AWert.mid(i + 1, ende - i - 1).trimmed().toLower();
      i = ende + 1;
      // The tag is lower-cased already; a plain comparison, so "\u017Ftyle" (long s) is no style tag.
      const auto starts = [&tag](const char *p) { return tag.startsWith(QLatin1String(p)); };
      if (starts("style") || starts("script") || starts("head"))
        skip = true;
      else if (starts("/style") || starts("/script") || starts("/head"))
        skip = false;
      else if (starts("br") || starts("/p") || starts("/div") || starts("/li") || starts("/tr") || starts("/h"))
        puffer += QStringLiteral("\r\n");
      else if (starts("li"))
        puffer += QStringLiteral("- ");
      else if (starts("/td"))
        puffer += u'\t';
      continue;
    }
    ++i;
    if (skip)
      continue;
    if (c == u'\r' || c == u'\n') {
      if (puffer.isEmpty() || puffer.endsWith(u' ') || puffer.endsWith(QStringLiteral("\r\n")))
        continue;
      puffer += u' ';
      continue;
    }
    puffer += c;
  }
  return ShortenEmptyLines(PlainReferences(puffer)).trimmed();
}

QStringList PlainLines(QString AText)
{
  AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  AText.replace(u'\r', u'\n');
  return AText.split(u'\n');
}

QString PlainAbsaetze(const QString &AText)
{
  const QString klein = AsciiKlein(AText);
  for (const char *m : {"<p", "<div", "<br", "<html", "<ul", "<ol", "<table"})
    if (klein.contains(QLatin1String(m)))
      return AText;
  if (AText.trimmed().isEmpty())
    return QStringLiteral("<p></p>");
  QString r;
  for (QString zeile : PlainLines(AText)) {
    if (zeile.trimmed().isEmpty()) {
      r += QStringLiteral("<p>&nbsp;</p>");
      continue;
    }
    zeile.replace(u'&', QStringLiteral("&amp;"));
    zeile.replace(u'<', QStringLiteral("&lt;"));
    zeile.replace(u'>', QStringLiteral("&gt;"));
    r += QStringLiteral("<p>") + zeile + QStringLiteral("</p>");
  }
  return r;
}

// What AlsText must give back for text that TextAlsHtmlAbsaetze turned into paragraphs.
QString TextOfParagraphs(const QString &AText)
{
  QString r;
  for (const QString &zeile : PlainLines(AText))
    r += (zeile.trimmed().isEmpty() ? QStringLiteral(" ") : zeile) + QStringLiteral("\r\n");
  return ShortenEmptyLines(r).trimmed();
}

[[noreturn]] void Finding(const char *AWhat, const QString &AInput, const QString &AGot, const QString &AWant)
{
  std::fprintf(stderr, "richedit text fuzz: %s\ninput: %s\ngot:   %s\nwant:  %s\n", AWhat,
               qPrintable(AInput.toHtmlEscaped()), qPrintable(AGot.toHtmlEscaped()), qPrintable(AWant.toHtmlEscaped()));
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 1 << 16)
    return 0;
  const QString x = FuzzText(AData, ASize);

  const bool html = TKivERPTextfeld::IstHtml(x);
  if (html != PlainIstHtml(x))
    Finding("IstHtml differs from the plain reading", x, QString::number(html), QString::number(!html));
  const QString text = TKivERPTextfeld::AlsText(x);
  if (const QString want = PlainAlsText(x); text != want)
    Finding("AlsText differs from the plain reading", x, text, want);

  const QString absaetze = TextAlsHtmlAbsaetze(x);
  if (const QString want = PlainAbsaetze(x); absaetze != want)
    Finding("TextAlsHtmlAbsaetze differs from the plain reading", x, absaetze, want);
  if (absaetze == x)
    return 0;
  if (!TKivERPTextfeld::IstHtml(absaetze))
    Finding("the paragraphs made of a text are not HTML", x, absaetze, QString());
  for (qsizetype i = absaetze.indexOf(u'<'); i >= 0; i = absaetze.indexOf(u'<', i + 1))
    if (!QStringView(absaetze).mid(i).startsWith(u"<p>") && !QStringView(absaetze).mid(i).startsWith(u"</p>"))
      Finding("a tag of the text survived the escaping", x, absaetze, QString());
  if (x.trimmed().isEmpty())
    return 0;
  if (const QString back = TKivERPTextfeld::AlsText(absaetze), want = TextOfParagraphs(x); back != want)
    Finding("AlsText of the paragraphs does not give the text back", x, back, want);
  return 0;
}
