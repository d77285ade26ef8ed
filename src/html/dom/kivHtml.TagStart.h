#pragma once
// Whether a "<" opens markup. Mail is full of "<" written as text ("Preis < 10 €", "x <= y",
// "<3", "a <-> b"); a reader that took every "<" for a tag would swallow the text up to the next
// ">". Only these open markup, as in the browsers' tokenizer:
// - "<" and an ASCII letter: a start tag;
// - "</" and an ASCII letter: an end tag;
// - "<!" or "<?": a comment, a declaration or a processing instruction;
// - "</" and any other character: a stray end tag ("</3>", "</ p>", "</>"), read to its ">" and
//   then treated as a declaration (a browser drops it as a comment).
// Every other "<" is text, also one that ends the text ("a <", "a </"). The parser, the
// preparation's tag scans and the editor's fragment checks all ask here, so they agree on what
// is a tag.
#include <QStringView>

namespace kivHtml {

enum class THtmlTagStart : unsigned char {
  tsText,
  tsStartTag,
  tsEndTag,
  tsDeclaration,
};

inline bool IsAsciiLetterForTag(char16_t c)
{
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// What the "<" at the 0-based ALt opens; tsText when ALt holds no "<" or the "<" is text.
inline THtmlTagStart HtmlTagStartAt(QStringView AText, qsizetype ALt)
{
  if (ALt < 0 || ALt + 1 >= AText.size() || AText[ALt] != u'<')
    return THtmlTagStart::tsText;
  const char16_t c = AText[ALt + 1].unicode();
  if (IsAsciiLetterForTag(c))
    return THtmlTagStart::tsStartTag;
  if (c == u'!' || c == u'?')
    return THtmlTagStart::tsDeclaration;
  if (c != u'/' || ALt + 2 >= AText.size())
    return THtmlTagStart::tsText;
  return IsAsciiLetterForTag(AText[ALt + 2].unicode()) ? THtmlTagStart::tsEndTag : THtmlTagStart::tsDeclaration;
}

inline bool StartsHtmlTag(QStringView AText, qsizetype ALt)
{
  return HtmlTagStartAt(AText, ALt) != THtmlTagStart::tsText;
}

// The first "<" at or after the 0-based AFrom that opens markup; -1 when none.
inline qsizetype IndexOfHtmlTagStart(QStringView AText, qsizetype AFrom)
{
  for (qsizetype at = AText.indexOf(u'<', AFrom < 0 ? 0 : AFrom); at >= 0; at = AText.indexOf(u'<', at + 1))
    if (StartsHtmlTag(AText, at))
      return at;
  return -1;
}

} // namespace kivHtml
