#pragma once
// Linear scans with the meaning of the removal patterns the preparation roads use on mail. A
// pattern with a lazy ".*?" costs quadratic time on hostile input and then hits the match limit,
// which counts as "no match" and would leave scripts, comments or hidden blocks in place; these
// scans find the same matches, left to right and without overlap, in one pass.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kivHtml {

// Builds the output only once a first match exists, so a text without matches comes back shared.
class THtmlTextReplacer {
public:
  explicit THtmlTextReplacer(const QString &AText) : FText(AText) {}
  void Replace(qsizetype AFrom, qsizetype ATo, QStringView AReplacement)
  {
    if (!FStarted) {
      FOut.reserve(FText.size());
      FStarted = true;
    }
    FOut.append(QStringView(FText).mid(FCopied, AFrom - FCopied));
    FOut.append(AReplacement);
    FCopied = ATo;
  }
  QString Result()
  {
    if (!FStarted)
      return FText;
    FOut.append(QStringView(FText).mid(FCopied));
    return FOut;
  }

private:
  const QString &FText;
  QString FOut;
  qsizetype FCopied = 0;
  bool FStarted = false;
};

// "(?is)<NAME\b[^>]*>.*?</NAME>" (NAME a literal tag name): every match replaced by
// AReplacement.
QString ReplaceElementBlocks(const QString &AText, QStringView AName, QStringView AReplacement);
// Group 1 of every match of "(?is)<NAME\b[^>]*>(.*?)</NAME>", in order.
QStringList ElementBlockContents(const QString &AText, QStringView AName);
// Every match of "(?is)<NAME\b[^>]*>(.*?)</NAME>" as 0-based offsets: the match from Start to
// End, group 1 from ContentStart to ContentEnd.
struct THtmlElementBlockSpan {
  qsizetype Start = 0, ContentStart = 0, ContentEnd = 0, End = 0;
};
QList<THtmlElementBlockSpan> ElementBlockSpans(const QString &AText, QStringView AName);
// "(?is)<!--.*?-->": every match replaced by AReplacement.
QString ReplaceHtmlComments(const QString &AText, QStringView AReplacement);
// "(?s)<[A-Za-z!?/][^>]*>" (a tag from a "<" that opens markup, kivHtml.TagStart.h, to the next
// ">"): every match replaced by AReplacement. A "<" that is text stays.
QString ReplaceMarkupTags(const QString &AText, QStringView AReplacement);
// "[A-Za-z0-9_]", the word characters of the patterns (ASCII only).
inline bool IsRegExWordChar(QChar c)
{
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace kivHtml
