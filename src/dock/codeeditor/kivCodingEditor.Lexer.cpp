/*
 * Cuts one script line at a time into coloured tokens and tracks whether a brace or parenthesis
 * comment stays open at its end. The caller passes the state in, TokenizeLine updates it, and the
 * next line must be given that result, so lines have to be taken in order. Words are classified
 * through the language object's three lower-case sets. LineEndState follows the same opening and
 * closing rules without building tokens, and ScanLineStates chains it over a whole text, so a
 * change to a comment or string rule must be made in both walkers.
 */
#include "dock/codeeditor/kivCodingEditor.Lexer.h"

#include "script/kivPascalScript.Chars.h"

namespace kivCodingEditor {

namespace {

const char *const kKeywords[] = {
    "and", "array", "as", "begin", "break", "case", "const", "continue", "div", "do", "downto", "else", "end",
    "except", "exit", "false", "finally", "for", "function", "if", "implementation", "in", "interface", "is", "mod",
    "nil", "not", "of", "on", "or", "out", "procedure", "program", "raise", "record", "repeat", "result", "set",
    "shl", "shr", "then", "to", "true", "try", "type", "until", "uses", "var", "while", "with"};

const char *const kTypes[] = {"boolean", "byte", "cardinal", "char", "currency", "double", "extended", "int64", "integer",
                              "longint", "real", "single", "smallint", "string", "tdatetime", "variant", "word"};

// Replaces the whole set rather than adding to it, and stores lower case, which KindOfWord relies
// on to ignore case.
void Fill(QSet<QString> &ASet, const QStringList &AWords)
{
  ASet.clear();
  for (const QString &w : AWords)
    ASet.insert(w.toLower());
}

bool IsLetterOrDigit(QChar c) { return c.isLetter() || c.isDigit(); }

} // namespace

TkivCodeLanguage::TkivCodeLanguage() { UsePascalScript(); }

void TkivCodeLanguage::UsePascalScript()
{
  QStringList keywords;
  // Takes the first 48 table entries, up to "var"; "while" and "with" join through the inserts
  // after SetKeywords, and the set absorbs the repeated "repeat" and "for".
  for (int i = 0; i < 48; ++i)
    keywords << QString::fromLatin1(kKeywords[i]);
  SetKeywords(keywords);
  // Must come after SetKeywords, which empties FKeywords before filling it.
  for (const char *w : {"while", "repeat", "for", "with"})
    FKeywords.insert(QString::fromLatin1(w));
  QStringList types;
  for (const char *t : kTypes)
    types << QString::fromLatin1(t);
  SetTypes(types);
}

void TkivCodeLanguage::SetKeywords(const QStringList &AWords) { Fill(FKeywords, AWords); }
void TkivCodeLanguage::SetTypes(const QStringList &AWords) { Fill(FTypes, AWords); }
void TkivCodeLanguage::SetHostNames(const QStringList &AWords) { Fill(FHostNames, AWords); }
void TkivCodeLanguage::ClearHostNames() { FHostNames.clear(); }

void TkivCodeLanguage::AddHostName(const QString &AWord)
{
  // Cuts code units up to U+0020 off both ends, so " Query1 " is stored as "query1" and a blank
  // word adds nothing.
  int from = 0, to = AWord.size();
  while (from < to && AWord.at(from).unicode() <= 0x20)
    ++from;
  while (to > from && AWord.at(to - 1).unicode() <= 0x20)
    --to;
  if (from < to)
    FHostNames.insert(AWord.mid(from, to - from).toLower());
}

// The order of the tests settles duplicates: a host name that is also a keyword or type keeps the
// keyword or type colour.
TkivCodeTokenKind TkivCodeLanguage::KindOfWord(const QString &AWord) const
{
  const QString w = AWord.toLower();
  if (FKeywords.contains(w))
    return TkivCodeTokenKind::ctkKeyword;
  if (FTypes.contains(w))
    return TkivCodeTokenKind::ctkType;
  if (FHostNames.contains(w))
    return TkivCodeTokenKind::ctkHost;
  return TkivCodeTokenKind::ctkText;
}

QStringList TkivCodeLanguage::HostNames() const { return QStringList(FHostNames.begin(), FHostNames.end()); }

// The tokens cover the line from start to end without gaps, since each branch begins where the
// last one stopped and takes at least one character. An empty line yields no tokens and leaves
// AState as it was.
std::vector<TkivCodeToken> TokenizeLine(const QString &ALine, const TkivCodeLanguage &ALanguage, TkivCodeLineState &AState)
{
  using K = TkivCodeTokenKind;
  std::vector<TkivCodeToken> tokens;
  const QChar *s = ALine.constData();
  const int n = ALine.size();
  int i = 0; // 0-based here, 1-based in the tokens
  auto add = [&](int AFrom, int ATo, K AKind) { tokens.push_back({AFrom + 1, ATo - AFrom, AKind}); };
  // Gives 0 past the end, so the look-ahead for two-character openers needs no bounds check of its
  // own.
  auto at = [&](int p) -> char16_t { return p < n ? s[p].unicode() : 0; };
  // Index just past the closer, or -1 when the line has none from AFrom on.
  auto findBrace = [&](int AFrom) {
    for (int p = AFrom; p < n; ++p)
      if (s[p] == u'}')
        return p + 1;
    return -1;
  };
  auto findParen = [&](int AFrom) {
    for (int p = AFrom; p + 1 < n; ++p)
      if (s[p] == u'*' && s[p + 1] == u')')
        return p + 2;
    return -1;
  };

  if (AState != TkivCodeLineState::clsNormal && n > 0) {
    const int end = AState == TkivCodeLineState::clsBraceComment ? findBrace(0) : findParen(0);
    if (end >= 0) {
      add(0, end, K::ctkComment);
      AState = TkivCodeLineState::clsNormal;
      i = end;
    } else {
      add(0, n, K::ctkComment);
      return tokens;
    }
  }

  while (i < n) {
    const char16_t c = s[i].unicode();
    const int start = i;
    if (c == u'/' && at(i + 1) == u'/') {
      add(start, n, K::ctkComment);
      break;
    }
    if (c == u'{') {
      const int end = findBrace(i + 1);
      // An unclosed directive leaves only the brace comment state behind, so its following lines
      // are coloured as comment.
      const K kind = at(i + 1) == u'$' ? K::ctkDirective : K::ctkComment;
      if (end < 0) {
        AState = TkivCodeLineState::clsBraceComment;
        add(start, n, kind);
        break;
      }
      add(start, end, kind);
      i = end;
      continue;
    }
    if (c == u'(' && at(i + 1) == u'*') {
      // The search starts after both opening characters, so the star in "(*)" cannot serve as part
      // of the closer.
      const int end = findParen(i + 2);
      if (end < 0) {
        AState = TkivCodeLineState::clsParenComment;
        add(start, n, K::ctkComment);
        break;
      }
      add(start, end, K::ctkComment);
      i = end;
      continue;
    }
    if (c == u'\'') {
      int p = i + 1;
      while (p < n) {
        if (s[p] == u'\'') {
          // A doubled quote belongs to the string: 'it''s' is one token of 7 characters. A string
          // left open ends with the line and carries no state over.
          if (p + 1 < n && s[p + 1] == u'\'') {
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        ++p;
      }
      add(start, p, K::ctkString);
      i = p;
      continue;
    }
    if (c == u'#' || c == u'$') {
      int p = i + 1;
      while (p < n && IsLetterOrDigit(s[p]))
        ++p;
      add(start, p, K::ctkNumber);
      i = p;
      continue;
    }
    if (s[i].isDigit()) {
      int p = i + 1;
      while (p < n) {
        const QChar d = s[p];
        if (d == u'.') {
          // Two dots are a range, not a decimal point: "1..5" gives number, symbol, number, while
          // "1.5" stays one token. Signs are not taken in, so "1e-5" splits into "1e", "-" and
          // "5".
          if (p + 1 < n && s[p + 1] == u'.')
            break;
        } else if (!(d.isDigit() || d == u'e' || d == u'E')) {
          break;
        }
        ++p;
      }
      add(start, p, K::ctkNumber);
      i = p;
      continue;
    }
    if (kivPascalScript::IsIdentStart(s[i])) {
      int p = i + 1;
      while (p < n && kivPascalScript::IsIdentPart(s[p]))
        ++p;
      add(start, p, ALanguage.KindOfWord(ALine.mid(start, p - start)));
      i = p;
      continue;
    }
    if (c > 0x20) {
      int p = i + 1;
      while (p < n) {
        const QChar d = s[p];
        const char16_t u = d.unicode();
        // A symbol run such as ":=" ends before anything that starts another kind of token.
        // LineEndState depends on this, because a run that swallowed a quote or a comment opener
        // would make the two walkers disagree.
        if (u <= 0x20 || d.isLetter() || u == u'_' || d.isDigit() || u == u'#' || u == u'$' || u == u'\'' || u == u'{')
          break;
        if ((u == u'/' && at(p + 1) == u'/') || (u == u'(' && at(p + 1) == u'*'))
          break;
        ++p;
      }
      add(start, p, K::ctkSymbol);
      i = p;
      continue;
    }
    int p = i + 1;
    while (p < n && s[p].unicode() <= 0x20)
      ++p;
    add(start, p, K::ctkText);
    i = p;
  }
  return tokens;
}

TkivCodeLineState LineEndState(const QString &ALine, TkivCodeLineState AState)
{
  // Outside strings and comments, "//", "{", "(*" and "'" always begin a token of their own (no
  // other token swallows them), so walking character by character meets the same openers as
  // TokenizeLine without building tokens or classifying words.
  const QChar *s = ALine.constData();
  const int n = ALine.size();
  int i = 0;
  // An opener only sets the state and steps past itself; the next round then looks for the closer
  // at the top of the loop. This also handles several comments on one line.
  while (i < n) {
    if (AState == TkivCodeLineState::clsBraceComment) {
      while (i < n && s[i] != u'}')
        ++i;
      if (i == n)
        return AState;
      ++i;
      AState = TkivCodeLineState::clsNormal;
      continue;
    }
    if (AState == TkivCodeLineState::clsParenComment) {
      while (i + 1 < n && !(s[i] == u'*' && s[i + 1] == u')'))
        ++i;
      if (i + 1 >= n)
        return AState;
      i += 2;
      AState = TkivCodeLineState::clsNormal;
      continue;
    }
    const char16_t c = s[i].unicode();
    if (c == u'/' && i + 1 < n && s[i + 1] == u'/')
      return AState;
    if (c == u'{') {
      AState = TkivCodeLineState::clsBraceComment;
      ++i;
    } else if (c == u'(' && i + 1 < n && s[i + 1] == u'*') {
      AState = TkivCodeLineState::clsParenComment;
      i += 2;
    } else if (c == u'\'') {
      ++i;
      // Openers inside a string must not count, so '{' in quotes leaves the state normal.
      while (i < n) {
        if (s[i] == u'\'') {
          if (i + 1 < n && s[i + 1] == u'\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else {
      ++i;
    }
  }
  return AState;
}

void ScanLineStates(const QStringList &ALines, const TkivCodeLanguage &ALanguage, std::vector<TkivCodeLineState> &AStates)
{
  Q_UNUSED(ALanguage);
  // Element 0 stays normal and the last element is the state after the final line. For "{ a", "b
  // }", "c" the result is normal, brace, normal, normal.
  AStates.assign(static_cast<size_t>(ALines.size()) + 1, TkivCodeLineState::clsNormal);
  TkivCodeLineState state = TkivCodeLineState::clsNormal;
  for (int i = 0; i < ALines.size(); ++i) {
    state = LineEndState(ALines.at(i), state);
    AStates[static_cast<size_t>(i) + 1] = state;
  }
}

} // namespace kivCodingEditor
