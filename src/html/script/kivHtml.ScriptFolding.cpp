/*
 * Folds local declarations and assignments of a script into tables of texts and writes those texts
 * back in place of the names. FoldLocalDeclaration splits a statement into declarators and passes
 * each to the handler for its form, which substitutes the locals known so far and records a scalar
 * or a collection. SubstituteLocals does the writing back, collections first and scalars after.
 * Statements are read by hand where the answer is certain; a result of -1 sends the caller to the
 * pattern. A failed substitution comes back as a marker text, which callers have to test for.
 */
#include "html/script/kivHtml.ScriptFolding.h"


#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptExpansion.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"
#include "html/script/kivHtml.ScriptStatements.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

const QString FoldKIdentifierPattern = QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$");
// Group 1 is the name and group 2 the optional initialiser. The lazy group leaves trailing blanks
// to the final \s*, and (?s) lets an initialiser run over several lines.
const QString FoldKDeclaratorPattern = QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$");
const QString FoldKInitDeclaratorPattern = QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*=\\s*(.+?)\\s*$");
const QString FoldKRestPattern = QStringLiteral("^\\.\\.\\.[A-Za-z_$][A-Za-z0-9_$]*$");
// Finds a map, filter or slice call that an expansion has left in the text; PipelineResolves takes
// such a leftover as failure.
const QString FoldKPipelineCallPattern = QStringLiteral("(?s)\\.\\s*(?:map|filter|slice)\\s*\\(");

TRegexMatch FoldMatch(const QString &AText, const QString &APattern) { return RegExMatch(AText, APattern, TRegExOption::roNone); }
bool FoldIsMatch(const QString &AText, const QString &APattern) { return RegExIsMatch(AText, APattern, TRegExOption::roNone); }

bool FoldIsIdentifier(const QString &AText) { return FoldIsMatch(AText, FoldKIdentifierPattern); }

// Characters up to U+0020 off both ends.
QString FoldTrimLow(const QString &AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

bool FoldSameAscii(const QString &A, const QString &B) { return ScriptSameText(A, B); }

bool FoldIsMarked(const QString &AText) { return AText.contains(KScriptUnsupportedLocalMarker); }

// The bracket that opens at 0-based AOpen closes at the text's last character.
bool FoldBracketedWhole(const QString &AText, QChar AOpen, QChar AClose)
{
  // Positions passed to and returned by FindMatchingScriptBracket are 1-based, so a bracket
  // closing at the last character gives close == size. In "[a][0]" the first bracket closes at 3
  // of 6, and the text is refused as no single literal.
  int close = 0;
  return !AText.isEmpty() && AText[0] == AOpen && FindMatchingScriptBracket(AText, 1, AOpen, close, AClose) &&
         close == AText.size();
}

// Group 1 is the keyword and group 2 the declarator list without the final semicolon, which is
// required.
const QString FoldKDeclarationPattern = QStringLiteral("(?is)^\\s*(const|let|var)\\s+(.+?)\\s*;\\s*$");

// The pattern's white space: tab, line feed, vertical tab, form feed, carriage return, space.
bool FoldIsPatternSpace(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// 0 for a character that neither opens a string nor belongs to a name, 1 for a name's, 2 for a
// quote.
inline int FoldCharKind(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if (c == u'"' || c == u'\'' || c == u'`')
    return 2;
  return IsScriptIdentifierChar(AChar) ? 1 : 0;
}

// AWord (lower-case ASCII) at APos ignoring ASCII case. The patterns fold case by Unicode, where
// a few other letters ("\u017F" for "s") match too: the caller leaves text with a character
// beyond ASCII there to the pattern.
bool FoldAsciiWordAt(const QString &AText, qsizetype APos, QStringView AWord)
{
  // Only the letters are compared, not what follows them: "letter" matches "let" here, so callers
  // test the next character for a blank themselves.
  if (APos + AWord.size() > AText.size())
    return false;
  for (qsizetype i = 0; i < AWord.size(); ++i) {
    char16_t c = AText[APos + i].unicode();
    if (c >= u'A' && c <= u'Z')
      c = char16_t(c + 32);
    if (c != AWord[i].unicode())
      return false;
  }
  return true;
}

// Where a hand reader starts: past the pattern's leading white space; -1 (leave the text to the
// pattern) for a text over 4,096 characters or a character beyond ASCII among the AAsciiSpan
// characters there, which the pattern's caseless matching reads differently.
qsizetype FoldReadStart(const QString &AText, qsizetype AAsciiSpan)
{
  const qsizetype n = AText.size();
  if (n > 4096)
    return -1;
  qsizetype p = 0;
  while (p < n && FoldIsPatternSpace(AText[p]))
    ++p;
  // Callers pass the length of the longest keyword they look for, 5 for "const" and 6 for
  // "return". With 0 nothing is tested here, and ReadScriptDeclarator checks the characters it
  // stops at itself.
  for (qsizetype i = p; i < n && i < p + AAsciiSpan; ++i)
    if (AText[i].unicode() > 127)
      return -1;
  return p;
}

} // namespace

// Returns 1 when read, 0 when the statement is certainly no declaration, and -1 when the caller
// must ask the pattern. The outputs are written only on 1. For "  let a = 1 ;" the word starts at
// 2, the list at 6 and the semicolon stands at 12, which gives "let" and "a = 1".
int ReadScriptDeclarationHead(const QString &AStatement, QString &AKeyword, QString &AList)
{
  // Every declaration of a helper passes here; through the pattern it cost a tenth of the folding.
  const qsizetype n = AStatement.size();
  const qsizetype p = FoldReadStart(AStatement, 5);
  if (p < 0)
    return -1;
  qsizetype length = 0;
  for (QStringView keyword : {QStringView(u"const"), QStringView(u"let"), QStringView(u"var")})
    if (FoldAsciiWordAt(AStatement, p, keyword)) {
      length = keyword.size();
      break;
    }
  // The three keywords start with different letters, so no other one can match here.
  if (length == 0 || p + length >= n || !FoldIsPatternSpace(AStatement[p + length]))
    return 0;
  qsizetype start = p + length;
  while (start < n && FoldIsPatternSpace(AStatement[start]))
    ++start;
  qsizetype last = n - 1;
  while (last >= 0 && FoldIsPatternSpace(AStatement[last]))
    --last;
  // The pattern demands the final semicolon as well, so its absence is a certain no and needs no
  // second look.
  if (last < 0 || AStatement[last] != u';')
    return 0;
  // Only blanks lie between the keyword and the semicolon. Given two of them, the pattern can hand
  // one to the list and still match, so the answer is left to it.
  if (start >= last)
    return -1;
  qsizetype end = last;
  while (end > start && FoldIsPatternSpace(AStatement[end - 1]))
    --end;
  AKeyword = AStatement.mid(p, length);
  AList = AStatement.mid(start, end - start);
  return 1;
}

// Returns 1, 0 or -1 as ReadScriptDeclarationHead does, and on 0 and -1 all outputs are empty.
// "count = 1 + 2" gives the name "count" and the initialiser "1 + 2"; a plain "count" also returns
// 1, with AHasInit false.
int ReadScriptDeclarator(const QString &ADeclarator, QString &AName, QString &AInit, bool &AHasInit)
{
  // Every declarator of a helper passes here, most of them twice.
  AName.clear();
  AInit.clear();
  AHasInit = false;
  const qsizetype n = ADeclarator.size();
  const qsizetype p = FoldReadStart(ADeclarator, 0);
  if (p < 0)
    return -1;
  // Beyond ASCII the pattern's caseless letters take a few more characters ("\u017F" for "s").
  const auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$'; };
  if (p >= n)
    return 0;
  if (ADeclarator[p].unicode() > 127)
    return -1;
  if (!letter(ADeclarator[p].unicode()))
    return 0;
  qsizetype e = p + 1;
  while (e < n && (letter(ADeclarator[e].unicode()) || (ADeclarator[e] >= u'0' && ADeclarator[e] <= u'9')))
    ++e;
  qsizetype r = e;
  while (r < n && FoldIsPatternSpace(ADeclarator[r]))
    ++r;
  // The name or the blanks after it stopped at a character beyond ASCII, which the pattern may
  // still read as part of the name.
  if (r < n && ADeclarator[r].unicode() > 127)
    return -1;
  // After the name only the end or an equals sign may follow, so "a.b = 1" is refused at the dot.
  if (r < n && ADeclarator[r] != u'=')
    return 0;
  AName = ADeclarator.mid(p, e - p);
  if (r == n)
    return 1;
  qsizetype start = r + 1;
  while (start < n && FoldIsPatternSpace(ADeclarator[start]))
    ++start;
  // Nothing but blanks follows the equals sign. The pattern can take one of those blanks as the
  // initialiser, so the case is not decided here, and the name is cleared to leave no half result.
  if (start == n) {
    AName.clear();
    return -1;
  }
  qsizetype end = n;
  while (end > start && FoldIsPatternSpace(ADeclarator[end - 1]))
    --end;
  AInit = ADeclarator.mid(start, end - start);
  AHasInit = true;
  return 1;
}

namespace {

// The state of one FoldLocalDeclaration call.
struct FoldTDeclarationFold {
  // The caller's own tables, changed while the statement is still being read. That lets a later
  // declarator use an earlier one, and it is why a failure needs Rollback.
  TScriptFoldedLocals &Locals;
  // A name the statement may not declare; Available refuses it.
  QString ProtectedName;
  // True for let and var. It is recorded with each pattern or scalar name and decides later
  // whether FoldLocalAssignment may change it.
  bool Mutable = false;
  // The names this statement has added so far, for Rollback.
  QStringList Declared;
  // Names declared so far. A statement that ends with zero, such as a pattern made only of holes,
  // counts as failed.
  int Count = 0;

  // Mutability has an entry for scalars and collections alike, so one lookup covers both tables.
  // Since only free names are added, a name repeated within one statement is refused too, and
  // Rollback can remove names without having an older entry to restore.
  bool Available(const QString &AName) const
  {
    return !FoldSameAscii(AName, ProtectedName) && !Locals.Mutability.Contains(AName);
  }
  // Yields the unsupported marker instead of a text when a use cannot be expanded, so the result
  // has to be tested before it is stored.
  QString Substitute(const QString &AText) const
  {
    return SubstituteLocals(AText, &Locals.Scalars, &Locals.Collections);
  }
  // Both tables are filled together: a scalar without its mutability entry would still look free
  // to Available and could not be assigned to.
  void AddScalar(const QString &AName, const QString &AValue, bool AMutable)
  {
    Locals.Scalars.Insert(AName, AValue);
    Locals.Mutability.Insert(AName, AMutable);
    Declared.append(AName);
  }
  void AddCollection(const QString &AName, const QStringList &AItems, bool AMutable)
  {
    Locals.Collections.Insert(AName, AItems);
    Locals.Mutability.Insert(AName, AMutable);
    Declared.append(AName);
  }
  // Null for an unknown name, a scalar or a mutable collection. The rest list of a let pattern is
  // stored as mutable, so it cannot serve as the source of another declaration.
  const QStringList *ConstCollection(const QString &AName) const
  {
    const bool *m = Locals.Mutability.Find(AName);
    const QStringList *items = Locals.Collections.Find(AName);
    return m && !*m && items ? items : nullptr;
  }
  // Declared does not say which table a name went to, so each name is removed from both.
  // Afterwards the tables hold what they held before the statement.
  void Rollback()
  {
    for (const QString &name : std::as_const(Declared)) {
      Locals.Scalars.Remove(name);
      Locals.Collections.Remove(name);
      Locals.Mutability.Remove(name);
    }
    Declared.clear();
  }
};

// Name = Init with Name free; AInit trimmed.
bool ReadConstDeclarator(const FoldTDeclarationFold &AFold, const QString &ADeclarator, QString &AName, QString &AInit)
{
  // A declarator read without an initialiser fails at once. Where the hand reader gives up, the
  // stricter pattern is used, which matches only when an equals sign and some text follow the
  // name.
  QString init;
  bool hasInit = false;
  const int read = ReadScriptDeclarator(ADeclarator, AName, init, hasInit);
  if (read == 0 || (read > 0 && !hasInit))
    return false;
  if (read < 0) {
    const TRegexMatch m = FoldMatch(ADeclarator, FoldKInitDeclaratorPattern);
    if (!m.Success())
      return false;
    AName = m.Captured(1);
    init = m.Captured(2);
  }
  // This trim also takes control characters that the readers do not count as blanks, so the
  // initialiser can become empty only now; the next line refuses it then.
  AInit = FoldTrimLow(init);
  return !AInit.isEmpty() && AFold.Available(AName);
}

// Declares the names of "[...] = source", where the source is an array literal or the name of a
// const array. "[a, b = 2, ...r] = [1, undefined, 3, 4]" records a as "1", b as "2" because its
// element reads undefined, and r as the list "3", "4".
bool FoldArrayPattern(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  int close = 0;
  if (!FindMatchingScriptBracket(ADeclarator, 1, u'[', close, u']'))
    return false;
  // close is the 1-based position of the closing bracket, which equals the 0-based position just
  // after it.
  const QString after = FoldTrimLow(ADeclarator.mid(close));
  if (!after.startsWith(u'='))
    return false;
  const QString init = FoldTrimLow(after.mid(1));
  QStringList sourceItems;
  QString sourceName;
  const QStringList *aliased = nullptr;
  const bool literal = init.startsWith(u'[');
  if (literal) {
    if (!FoldBracketedWhole(init, u'[', u']') || !SplitScriptArgumentList(init.mid(1, init.size() - 2), sourceItems))
      return false;
  } else {
    aliased = FoldIsIdentifier(init) ? AFold.ConstCollection(init) : nullptr;
    // An object's list holds a marker, keys and values, so its positions are no array indices;
    // destructuring it as an array is refused.
    if (!aliased || (!aliased->isEmpty() && aliased->first() == KScriptObjectRestMarker))
      return false;
    sourceName = init;
  }
  QStringList pattern;
  if (!SplitScriptArgumentList(ADeclarator.mid(1, close - 2), pattern) || pattern.isEmpty())
    return false;
  for (int i = 0; i < pattern.size(); ++i) {
    const QString item = FoldTrimLow(pattern[i]);
    // A hole declares nothing but still uses up its index: in "[, b]" the name b takes element 1.
    if (item.isEmpty())
      continue;
    if (item.startsWith(QStringLiteral("..."))) {
      // A rest item is accepted only in last place and only as a bare name, without a default or a
      // nested pattern.
      if (i != pattern.size() - 1 || !FoldIsMatch(item, FoldKRestPattern))
        return false;
      const QString restName = item.mid(3);
      if (!AFold.Available(restName))
        return false;
      QStringList rest;
      // A pipeline is stored as the marker and one expression text, so its elements are not known
      // here. The rest becomes a further pipeline over the source name: "[a, ...r] = p" stores
      // "p.slice(1)" for r, and SubstituteLocals resolves p when r is used.
      if (aliased && aliased->size() == 2 && aliased->first() == KScriptStaticPipelineMarker) {
        rest = {KScriptStaticPipelineMarker, sourceName + QStringLiteral(".slice(") + QString::number(i) + u')'};
      } else {
        const QStringList &from = literal ? sourceItems : *aliased;
        // With fewer source elements than the pattern has items before the rest, the loop does not
        // run and the rest is an empty list.
        for (qsizetype k = i; k < from.size(); ++k) {
          QString v = FoldTrimLow(from[k]);
          if (v.isEmpty())
            v = QStringLiteral("undefined");
          v = AFold.Substitute(v);
          if (FoldIsMarked(v))
            return false;
          rest.append(v);
        }
      }
      AFold.AddCollection(restName, rest, AFold.Mutable);
      ++AFold.Count;
      continue;
    }
    const TRegexMatch m = FoldMatch(item, FoldKDeclaratorPattern);
    if (!m.Success())
      return false;
    const QString name = m.Captured(1);
    const bool hasDefault = item.contains(u'=');
    const QString def = FoldTrimLow(m.Captured(2));
    // An equals sign with no text after it is a broken default, not a missing one.
    if (hasDefault && def.isEmpty())
      return false;
    QString value;
    // A literal gives the element text itself, or nothing when the index is past its end. A named
    // source gives an index expression such as "p[1]", which Substitute below turns into the
    // element's text.
    if (literal)
      value = i < sourceItems.size() ? FoldTrimLow(sourceItems[i]) : QString();
    else
      value = sourceName + u'[' + QString::number(i) + u']';
    if (value.isEmpty())
      value = QStringLiteral("undefined");
    // For a named source the test is written into the expression, so it is made on evaluation:
    // "p[1]" with the default 2 becomes "(((p[1])===undefined)?(2):(p[1]))". For a literal the
    // choice is made here from the element's text.
    if (hasDefault) {
      if (!literal)
        value = QStringLiteral("(((") + value + QStringLiteral(")===undefined)?(") + def + QStringLiteral("):(") + value +
                QStringLiteral("))");
      else if (FoldSameAscii(value, QStringLiteral("undefined")))
        value = def;
    }
    if (!AFold.Available(name))
      return false;
    // Names declared earlier in the same pattern are already in the tables, so "[a, b = a] = [1,
    // undefined]" gives b the text "(1)".
    value = AFold.Substitute(value);
    if (FoldIsMarked(value) || value.size() > KScriptFoldedTextMaxLength)
      return false;
    AFold.AddScalar(name, value, AFold.Mutable);
    ++AFold.Count;
  }
  return true;
}

// key: value or shorthand entries of an object literal's inner text, first-seen order.
bool ReadObjectEntries(const QString &AInner, QStringList &AKeys, QStringList &AValues, bool ARefuseProto)
{
  // Appends to two parallel lists, where AValues[i] belongs to AKeys[i]. An empty object succeeds
  // without adding anything. Keys have to be plain identifiers; a quoted or computed key, a method
  // or a spread fails the whole literal.
  const QString inner = FoldTrimLow(AInner);
  if (inner.isEmpty())
    return true;
  QStringList items;
  if (!SplitScriptArgumentList(inner, items))
    return false;
  for (const QString &item : std::as_const(items)) {
    QString key, value;
    if (const TRegexMatch m = FoldMatch(item, QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*(.+?)\\s*$"));
        m.Success()) {
      key = m.Captured(1);
      value = FoldTrimLow(m.Captured(2));
    } else if (FoldIsIdentifier(FoldTrimLow(item))) {
      // A shorthand entry has its own name as value; the caller's substitution replaces that name
      // when it is a known local.
      key = value = FoldTrimLow(item);
    } else {
      return false;
    }
    // In an object literal "__proto__: v" sets the prototype and creates no property, so it cannot
    // be kept as a key. FoldLiteral asks for this refusal, FoldObjectPattern does not.
    if ((ARefuseProto && key == u"__proto__") || value.isEmpty())
      return false;
    // A repeated key keeps its first place and takes the last value, as in JavaScript: "a: 1, b:
    // 2, a: 3" gives the keys a, b with the values 3, 2.
    const qsizetype at = AKeys.indexOf(key);
    if (at >= 0)
      AValues[at] = value;
    else {
      AKeys.append(key);
      AValues.append(value);
    }
  }
  return true;
}

// Declares the names of "{...} = source", where the source is an object literal or the name of a
// const object. "{a, b: c = 5, ...r} = {a: 1, d: 4}" records a as "1", c as "5" because b has no
// entry, and r as an object holding only d.
bool FoldObjectPattern(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  int close = 0;
  if (!FindMatchingScriptBracket(ADeclarator, 1, u'{', close, u'}'))
    return false;
  const QString after = FoldTrimLow(ADeclarator.mid(close));
  if (!after.startsWith(u'='))
    return false;
  const QString init = FoldTrimLow(after.mid(1));
  QStringList pattern;
  if (!SplitScriptArgumentList(ADeclarator.mid(1, close - 2), pattern) || pattern.isEmpty())
    return false;
  QStringList keys, values;
  if (init.startsWith(u'{') && FoldBracketedWhole(init, u'{', u'}')) {
    if (!ReadObjectEntries(init.mid(1, init.size() - 2), keys, values, false))
      return false;
    // An empty literal has no entries; the source check below only applies to names.
  } else {
    const QStringList *source = FoldIsIdentifier(init) ? AFold.ConstCollection(init) : nullptr;
    // An object's list has an odd length, the marker plus pairs. Arrays and pipelines fail on the
    // first element, an incomplete pair on the length.
    if (!source || source->isEmpty() || source->first() != KScriptObjectRestMarker || source->size() % 2 == 0)
      return false;
    // The marker takes position 0, so keys stand at odd positions and their values right after
    // them.
    for (qsizetype k = 1; k + 1 < source->size(); k += 2) {
      keys.append(source->at(k));
      values.append(source->at(k + 1));
    }
  }
  for (int i = 0; i < pattern.size(); ++i) {
    const QString item = pattern[i];
    if (FoldTrimLow(item).startsWith(QStringLiteral("..."))) {
      const QString t = FoldTrimLow(item);
      if (i != pattern.size() - 1 || !FoldIsMatch(t, FoldKRestPattern))
        return false;
      const QString restName = t.mid(3);
      if (!AFold.Available(restName))
        return false;
      // The items before the rest have already removed their keys, so what is left in keys and
      // values is what the rest receives. With nothing left the list is the marker alone, which is
      // an empty object.
      QStringList rest{KScriptObjectRestMarker};
      for (qsizetype k = 0; k < keys.size(); ++k) {
        const QString v = AFold.Substitute(values[k]);
        if (FoldIsMarked(v))
          return false;
        rest << keys[k] << v;
      }
      AFold.AddCollection(restName, rest, AFold.Mutable);
      ++AFold.Count;
      continue;
    }
    QString key, name, def;
    // The renaming form is tried first and needs the colon directly after the key. "a = b ? c : d"
    // therefore falls through to the plain form, where key and name are the same.
    if (const TRegexMatch m = FoldMatch(item, QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$"));
        m.Success()) {
      key = m.Captured(1);
      name = m.Captured(2);
      def = FoldTrimLow(m.Captured(3));
    } else if (const TRegexMatch d = FoldMatch(item, FoldKDeclaratorPattern); d.Success()) {
      key = name = d.Captured(1);
      def = FoldTrimLow(d.Captured(2));
    } else {
      return false;
    }
    const bool hasDefault = item.contains(u'=');
    if (hasDefault && def.isEmpty())
      return false;
    QString value = QStringLiteral("undefined");
    if (const qsizetype at = keys.indexOf(key); at >= 0) {
      value = values[at];
      // Taking the entry out keeps it from appearing in a later rest object. Both lists have to
      // shrink together to stay parallel.
      keys.removeAt(at);
      values.removeAt(at);
    }
    if (hasDefault && FoldSameAscii(value, QStringLiteral("undefined")))
      value = def;
    if (!AFold.Available(name))
      return false;
    value = AFold.Substitute(value);
    if (FoldIsMarked(value))
      return false;
    AFold.AddScalar(name, value, AFold.Mutable);
    ++AFold.Count;
  }
  return true;
}

// Records a const array or object literal as a collection, its elements substituted at once. With
// n known as "2", "{x: 1, y: n}" is stored as the marker, "x", "1", "y", "(2)".
bool FoldLiteral(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  QString name, init;
  if (!ReadConstDeclarator(AFold, ADeclarator, name, init))
    return false;
  QStringList items;
  if (init.startsWith(u'[')) {
    if (!AppendArrayLiteralItems(init, AFold.Locals, items))
      return false;
  } else if (init.startsWith(u'{') && FoldBracketedWhole(init, u'{', u'}')) {
    QStringList keys, values;
    if (!ReadObjectEntries(init.mid(1, init.size() - 2), keys, values, true))
      return false;
    items.append(KScriptObjectRestMarker);
    for (qsizetype k = 0; k < keys.size(); ++k) {
      const QString v = AFold.Substitute(values[k]);
      if (FoldIsMarked(v))
        return false;
      items << keys[k] << v;
    }
  } else {
    return false;
  }
  // Recorded as not mutable because FoldPlainDeclarator comes here for const only.
  AFold.AddCollection(name, items, false);
  ++AFold.Count;
  return true;
}

// Reads up to two ".method(args)" calls from 0-based APos; AArgs gets each call's argument text.
bool ReadChainedCalls(const QString &AInit, int APos, const QString &AMethod, QStringList &AArgs)
{
  // APos is 0-based and p is 1-based, so p starts on the character at APos. For
  // "a.slice(1).slice(2)" and APos 1, AArgs receives "1" and "2".
  int p = APos + 1;  // 1-based
  for (int calls = 0;; ++calls) {
    SkipScriptWhitespace(AInit, p);
    if (p > AInit.size() || AInit[p - 1] != u'.')
      break;
    // A third call fails the whole chain instead of being left unread.
    if (calls == 2)
      return false;
    ++p;
    SkipScriptWhitespace(AInit, p);
    const int start = p;
    while (p <= AInit.size() && IsScriptIdentifierChar(AInit[p - 1]))
      ++p;
    // Each call has to be the one method asked for, in exact case, so a chain mixing slice and
    // concat is refused.
    if (AInit.mid(start - 1, p - start) != AMethod)
      return false;
    SkipScriptWhitespace(AInit, p);
    int close = 0;
    if (p > AInit.size() || AInit[p - 1] != u'(' || !FindMatchingScriptBracket(AInit, p, u'(', close, u')'))
      return false;
    // As a 0-based index p already points behind the opening bracket. In "a.slice(1)" the brackets
    // stand at 8 and 10, so one character is taken.
    AArgs.append(AInit.mid(p, close - p - 1));
    p = close + 1;
  }
  // Text left after the last call, such as an operator or an index, makes the whole initialiser
  // something else than a chain.
  return p > AInit.size() && !AArgs.isEmpty();
}

// Gives the length of the identifier at the start of the text, which is also the 0-based position
// after it; 0 means there is none.
int FoldIdentifierEnd(const QString &AText)
{
  if (AText.isEmpty() || !IsScriptIdentifierStartChar(AText[0]))
    return 0;
  int e = 1;
  while (e < AText.size() && IsScriptIdentifierChar(AText[e]))
    ++e;
  return e;
}

// Builds the joined list at once. With a holding 1 and 2, b holding 4 and the scalar x known as
// "5", "a.concat([3], b, x)" gives the elements "1", "2", "3", "4", "(5)".
bool FoldConcat(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  QString name, init;
  if (!ReadConstDeclarator(AFold, ADeclarator, name, init))
    return false;
  const int e = FoldIdentifierEnd(init);
  if (e == 0)
    return false;
  QStringList list;
  // The receiver has to be a const plain array; objects, pipelines and mutable lists are refused
  // inside.
  if (!AppendSpreadLocal(init.left(e), AFold.Locals, list))
    return false;
  QStringList calls;
  if (!ReadChainedCalls(init, e, QStringLiteral("concat"), calls))
    return false;
  for (const QString &call : std::as_const(calls)) {
    const QString args = FoldTrimLow(call);
    if (args.isEmpty())
      continue;
    QStringList pieces;
    if (!SplitScriptArgumentList(args, pieces))
      return false;
    for (const QString &piece : std::as_const(pieces)) {
      const QString a = FoldTrimLow(piece);
      if (a.isEmpty())
        return false;
      // JavaScript's concat opens array arguments by one level, so an array literal or a known
      // collection adds its elements, while another argument adds one element.
      if (a.startsWith(u'[')) {
        if (!AppendArrayLiteralItems(a, AFold.Locals, list))
          return false;
      } else if (FoldIsIdentifier(a) && AFold.Locals.Collections.Contains(a)) {
        if (!AppendSpreadLocal(a, AFold.Locals, list))
          return false;
      } else {
        const QString v = AFold.Substitute(a);
        if (FoldIsMarked(v) || list.size() >= KScriptFoldedCollectionMaxItems)
          return false;
        list.append(v);
      }
    }
  }
  AFold.AddCollection(name, list, false);
  ++AFold.Count;
  return true;
}

bool FoldReadInt64(const QString &AText, int64_t &AValue)
{
  // ^[+-]?\d+$ read by hand (it is asked at every slice and at() of a scan).
  qsizetype i = !AText.isEmpty() && (AText[0] == u'+' || AText[0] == u'-') ? 1 : 0;
  // An empty text and a sign without digits end here.
  if (i >= AText.size())
    return false;
  for (qsizetype k = i; k < AText.size(); ++k)
    if (AText[k] < u'0' || AText[k] > u'9')
      return false;
  bool ok = false;
  // A number outside 64 bits passes the digit test but leaves ok false, so it is refused and not
  // wrapped.
  AValue = AText.toLongLong(&ok);
  return ok;
}

// The static pipeline probe: the expansion resolves the whole chain.
bool PipelineResolves(const FoldTDeclarationFold &AFold, const QString &AInit)
{
  // A chain turns into plain expression text only with a terminal, so ".length" is added for the
  // test. The probe text is thrown away; a marker or a remaining call in it shows that the chain
  // has a step the expansion does not support.
  const QString probe = AFold.Substitute(AInit + QStringLiteral(".length"));
  return !FoldIsMarked(probe) && !FoldIsMatch(probe, FoldKPipelineCallPattern);
}

// Handles up to two slice calls on a const array or pipeline. The arguments have to be integer
// literals because the cut is made here, before anything is evaluated.
bool FoldSlice(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  QString name, init;
  if (!ReadConstDeclarator(AFold, ADeclarator, name, init))
    return false;
  const int e = FoldIdentifierEnd(init);
  const QStringList *source = e > 0 ? AFold.ConstCollection(init.left(e)) : nullptr;
  if (!source || (!source->isEmpty() && source->first() == KScriptObjectRestMarker))
    return false;
  QStringList calls;
  if (!ReadChainedCalls(init, e, QStringLiteral("slice"), calls))
    return false;
  struct TSlice {
    int64_t Start = 0;
    bool HasEnd = false;
    int64_t End = 0;
  };
  QList<TSlice> slices;
  for (const QString &call : std::as_const(calls)) {
    TSlice s;
    const QString args = FoldTrimLow(call);
    if (!args.isEmpty()) {
      // One or two integers are accepted. A call without arguments skips this block and keeps
      // start 0 and no end, which takes the whole list.
      QStringList pieces;
      if (!SplitScriptArgumentList(args, pieces) || pieces.isEmpty() || pieces.size() > 2 ||
          !FoldReadInt64(FoldTrimLow(pieces[0]), s.Start))
        return false;
      if (pieces.size() == 2) {
        s.HasEnd = true;
        if (!FoldReadInt64(FoldTrimLow(pieces[1]), s.End))
          return false;
      }
    }
    slices.append(s);
  }
  // How many elements a pipeline has is not known yet, so no list can be cut. The chain is kept as
  // text, provided it resolves.
  if (source->size() == 2 && source->first() == KScriptStaticPipelineMarker) {
    if (!PipelineResolves(AFold, init))
      return false;
    AFold.AddCollection(name, {KScriptStaticPipelineMarker, init}, false);
  } else {
    // The cuts apply to a copy, one after the other, and leave the source alone: 1, 2, 3, 4 under
    // ".slice(1).slice(-2)" becomes 2, 3, 4 and then 3, 4.
    QStringList list = *source;
    for (const TSlice &s : std::as_const(slices))
      ApplySliceStep(list, s.Start, s.HasEnd, s.End);
    AFold.AddCollection(name, list, false);
  }
  ++AFold.Count;
  return true;
}

// Records a map or filter chain as text, not as elements. For "m = a.map(x => x * 2)" a later
// "m.length" first becomes "a.map(x => x * 2).length", and the expansion of a then resolves it.
bool FoldPipeline(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  QString name, init;
  if (!ReadConstDeclarator(AFold, ADeclarator, name, init))
    return false;
  if (!FoldIsMatch(init, QStringLiteral("(?s)\\.\\s*(?:map|filter)\\s*\\(")))
    return false;
  QString source;
  if (const TRegexMatch m =
          FoldMatch(init, QStringLiteral("(?is)^\\s*Object\\s*\\.\\s*(?:keys|values)\\s*\\(\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\)\\s*\\."));
      m.Success()) {
    // A local named Object hides the built-in one, so Object.keys and Object.values would not mean
    // the built-in functions.
    if (AFold.Locals.Scalars.Contains(QStringLiteral("Object")) ||
        AFold.Locals.Collections.Contains(QStringLiteral("Object")))
      return false;
    source = m.Captured(1);
  } else if (const TRegexMatch a = FoldMatch(init, QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\.")); a.Success()) {
    source = a.Captured(1);
  } else {
    return false;
  }
  // The probe runs now, so an unsupported chain fails the declaration and not some later use of
  // the name. The text is stored unsubstituted, because the expansion has to see the source name
  // and the chain together.
  if (!AFold.Locals.Collections.Contains(source) || !PipelineResolves(AFold, init))
    return false;
  AFold.AddCollection(name, {KScriptStaticPipelineMarker, init}, false);
  ++AFold.Count;
  return true;
}

bool FoldAlias(FoldTDeclarationFold &AFold, const QString &ADeclarator)
{
  const TRegexMatch m =
      FoldMatch(ADeclarator, QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*=\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*$"));
  if (!m.Success() || !AFold.Available(m.Captured(1)))
    return false;
  const QStringList *source = AFold.ConstCollection(m.Captured(2));
  if (!source)
    return false;
  // The alias takes over the source's item list with its marker, if any, so it is an array, an
  // object or a pipeline just as the source is.
  AFold.AddCollection(m.Captured(1), *source, false);
  ++AFold.Count;
  return true;
}

// Sorts a const initialiser by its form and hands it to one handler, whose answer is final: a form
// that fails there is not tried again as a scalar. What matches no special form becomes a scalar
// with its substituted text.
bool FoldPlainDeclarator(FoldTDeclarationFold &AFold, const QString &ADeclarator, bool AConst)
{
  QString name, captured;
  bool group = false;
  const int read = ReadScriptDeclarator(ADeclarator, name, captured, group);
  if (read == 0)
    return false;
  if (read < 0) {
    const TRegexMatch m = FoldMatch(ADeclarator, FoldKDeclaratorPattern);
    if (!m.Success())
      return false;
    name = m.Captured(1);
    captured = m.Captured(2);
  }
  const QString init = FoldTrimLow(captured);
  const bool hasInit = ADeclarator.contains(u'=');
  // The collection forms apply to const only. A let or var initialiser goes straight on to the
  // scalar path below.
  if (AConst && hasInit && !init.isEmpty()) {
    if (init.startsWith(u'[') || init.startsWith(u'{'))
      return FoldLiteral(AFold, ADeclarator);
    // Each pattern needs its word or character in the text; the test spares most matches.
    if (init.contains(QStringLiteral("concat"), Qt::CaseInsensitive) &&
        FoldIsMatch(init, QStringLiteral("(?is)^\\s*[A-Za-z_$][A-Za-z0-9_$]*\\s*\\.\\s*concat\\s*\\(")))
      return FoldConcat(AFold, ADeclarator);
    // Tested before slice, because "a.slice(1).map(f)" also fits the slice pattern, and FoldSlice
    // would refuse it at the map call.
    if ((init.contains(QStringLiteral("map")) || init.contains(QStringLiteral("filter"))) &&
        FoldIsMatch(init, QStringLiteral("(?s)\\.\\s*(?:map|filter)\\s*\\(")))
      return FoldPipeline(AFold, ADeclarator);
    if (init.contains(QStringLiteral("slice"), Qt::CaseInsensitive) &&
        FoldIsMatch(init, QStringLiteral("(?is)^\\s*[A-Za-z_$][A-Za-z0-9_$]*\\s*\\.\\s*slice\\s*\\(")))
      return FoldSlice(AFold, ADeclarator);
    if (AFold.Locals.Collections.Contains(init) && FoldIsIdentifier(init))
      return FoldAlias(AFold, ADeclarator);
    // A conditional that yields an array or object literal, as in "c ? [1] : [2]", has no single
    // list of elements, so it is refused instead of being stored as a scalar.
    if ((init.contains(u'?') || init.contains(u':')) && FoldIsMatch(init, QStringLiteral("(?s)(?:\\?|:)\\s*[\\[\\{]")))
      return false;
  }
  QString value = hasInit ? init : QStringLiteral("undefined");
  // "let x;" is stored as "undefined", while a const without an initialiser is refused.
  if ((AConst && !hasInit) || !AFold.Available(name))
    return false;
  value = AFold.Substitute(value);
  if (value == KScriptUnsupportedLocalMarker)
    return false;
  AFold.AddScalar(name, value, AFold.Mutable);
  ++AFold.Count;
  return true;
}

} // namespace

// Replaces whole identifiers outside strings and inserts the replacement as it stands, without
// brackets. Replacing a by b1 turns "a + ab" into "b1 + ab". A negative AMaxLength sets no limit;
// past a limit the result is empty and AOverflow is true, so callers have to look at the flag.
QString ReplaceScriptIdentifierCapped(const QString &AText, const QString &AName, const QString &AReplacement,
                                      qsizetype AMaxLength, bool &AOverflow)
{
  AOverflow = false;
  if (AText.isEmpty() || AName.isEmpty() || AName == AReplacement)
    return AText;
  // A text without the name comes back unchanged and is not measured against the limit.
  if (!AText.contains(AName))
    return AText;
  QString out;
  out.reserve(AText.size() + AReplacement.size());
  const qsizetype n = AText.size(), k = AName.size();
  const QChar first = AName[0];
  TScriptQuoteScan quotes;
  qsizetype copied = 0;  // AText before this position is in out
  for (qsizetype i = 0; i < n;) {
    const QChar c = AText[i];
    if (quotes.Step(c)) {
      ++i;
      continue;
    }
    // The neighbours on both sides are tested so that a longer name containing AName stays whole.
    // The first character is compared before the rest because it rules out most positions cheaply.
    if (c == first && (i == 0 || !IsScriptIdentifierChar(AText[i - 1])) && QStringView(AText).mid(i, k) == AName &&
        (i + k >= n || !IsScriptIdentifierChar(AText[i + k]))) {
      out += QStringView(AText).mid(copied, i - copied);
      out += AReplacement;
      // Scanning goes on behind the replaced name, so the inserted text is not searched; a
      // replacement that contains AName cannot cause a loop.
      i += k;
      copied = i;
      // Tested after each insertion, so a text with many uses stops growing soon after it passes
      // the limit.
      if (AMaxLength >= 0 && out.size() > AMaxLength) {
        AOverflow = true;
        return QString();
      }
      continue;
    }
    ++i;
  }
  out += QStringView(AText).mid(copied);
  if (AMaxLength >= 0 && out.size() > AMaxLength) {
    AOverflow = true;
    return QString();
  }
  return out;
}

QString ReplaceScriptIdentifier(const QString &AText, const QString &AName, const QString &AReplacement)
{
  bool overflow = false;
  return ReplaceScriptIdentifierCapped(AText, AName, AReplacement, -1, overflow);
}

// Returns 1, 0 or -1 as ReadScriptDeclarationHead does. The final semicolon is optional here:
// "return a + 1 ;" and "return a + 1" both give "a + 1".
int ReadScriptReturnStatement(const QString &AStatement, QString &AExpression)
{
  AExpression.clear();
  const qsizetype n = AStatement.size();
  const qsizetype p = FoldReadStart(AStatement, 6);
  if (p < 0)
    return -1;
  // A blank has to follow the word, so "returned x" and a bare "return;" are both a certain no.
  if (!FoldAsciiWordAt(AStatement, p, u"return") || p + 6 >= n || !FoldIsPatternSpace(AStatement[p + 6]))
    return 0;
  qsizetype start = p + 6;
  while (start < n && FoldIsPatternSpace(AStatement[start]))
    ++start;
  // Only blanks follow the word. The pattern can take one of them as the expression, so the caller
  // asks it.
  if (start == n)
    return -1;
  qsizetype last = n - 1;
  // No lower bound is needed: start has stopped on a character that is no blank, and the loop ends
  // there at the latest.
  while (FoldIsPatternSpace(AStatement[last]))
    --last;
  qsizetype end = last + 1;
  if (AStatement[last] == u';') {
    // The first form: the expression ends before the blanks ahead of the final semicolon.
    if (start == last)
      return -1;
    end = last;
    while (end > start && FoldIsPatternSpace(AStatement[end - 1]))
      --end;
  }
  AExpression = AStatement.mid(start, end - start);
  return 1;
}

bool ExtractReturnExpression(const QString &AStatementText, QString &AExpression)
{
  AExpression.clear();
  // Both patterns start with blanks and "return": a statement that does not is no return
  // (asked of every statement, and most are long declarations).
  qsizetype p = 0;
  while (p < AStatementText.size() && AStatementText[p].unicode() <= 32)
    ++p;
  if (QStringView(AStatementText).mid(p, 6).compare(u"return", Qt::CaseInsensitive) != 0)
    return false;
  QString captured;
  const int read = ReadScriptReturnStatement(AStatementText, captured);
  if (read == 0)
    return false;
  if (read < 0) {
    // The form with the semicolon has to come first, because the second one would match the same
    // statement and keep the semicolon in the expression.
    TRegexMatch m = FoldMatch(AStatementText, QStringLiteral("(?is)^\\s*return\\s+(.+?)\\s*;\\s*$"));
    if (!m.Success())
      m = FoldMatch(AStatementText, QStringLiteral("(?is)^\\s*return\\s+(.+?)\\s*$"));
    if (!m.Success())
      return false;
    captured = m.Captured(1);
  }
  AExpression = captured.trimmed();
  // "return ;" leaves only the semicolon to the second form: no expression.
  if (AExpression == u";")
    AExpression.clear();
  return !AExpression.isEmpty();
}

namespace {

// The scalars after position AAfter (in table order) replaced in AText in one scan, as replacing
// them one after the other would: a value inserted for scalar j has the scalars after j replaced
// in it too (kept in AMemo). Whole identifiers outside string literals, as ReplaceScriptIdentifier.
QString ReplaceScalarsAfter(const QString &AText, const TScriptScalarTable &AScalars, qsizetype AAfter,
                            std::vector<QString> &AMemo, std::vector<bool> &ADone, bool &AOverflow, int ADepth = 0)
{
  // A value names a later scalar only when that name was free when the value was recorded; a
  // chain of such names deeper than this is refused instead of recursed into.
  if (ADepth > 64) {
    AOverflow = true;
    return QString();
  }
  // AMemo and ADone have one slot for each scalar in the table and are shared by the whole
  // recursion.
  const auto &items = AScalars.Items();
  // The lengths and first characters of the names that may be replaced (those after AAfter) as
  // bits (63 stands for 63 and longer): most identifiers of a text are no such name, and the bits
  // answer for them without building a string for the lookup. Without such names the text stays.
  quint64 lengths = 0, firsts[2] = {0, 0};
  // With AAfter -1 this covers the whole table; in a recursive call for scalar j only the names
  // behind j count.
  for (size_t k = size_t(AAfter + 1); k < items.size(); ++k) {
    const QString &name = items[k].first;
    lengths |= quint64(1) << std::min<qsizetype>(name.size(), 63);
    if (!name.isEmpty() && name[0].unicode() < 128)
      firsts[name[0].unicode() >> 6] |= quint64(1) << (name[0].unicode() & 63);
  }
  if (lengths == 0)
    return AText;
  QString out;
  const qsizetype n = AText.size();
  // A null quote means the scan is outside a string.
  QChar quote;
  bool escape = false;
  qsizetype copied = 0;
  const QChar *text = AText.constData();
  for (qsizetype i = 0; i < n;) {
    const QChar c = text[i];
    if (!quote.isNull()) {
      if (escape)
        escape = false;
      else if (c == u'\\')
        escape = true;
      else if (c == quote)
        quote = QChar();
      ++i;
      continue;
    }
    // Characters that neither open a string nor belong to a name are passed in one run.
    const int kind = FoldCharKind(c);
    if (kind == 0) {
      ++i;
      while (i < n && FoldCharKind(text[i]) == 0)
        ++i;
      continue;
    }
    if (kind == 2) {
      quote = c;
      ++i;
      continue;
    }
    // The run is taken whole even when it starts with a digit, so the e5 in "2e5" is not mistaken
    // for a scalar of that name.
    qsizetype e = i + 1;
    while (e < n && IsScriptIdentifierChar(text[e]))
      ++e;
    const QString *value = nullptr;
    qsizetype index = -1;
    if (c.unicode() < 128 && ((firsts[c.unicode() >> 6] >> (c.unicode() & 63)) & 1) && IsScriptIdentifierStartChar(c) &&
        ((lengths >> std::min<qsizetype>(e - i, 63)) & 1)) {
      // Only a name of the table can be replaced; the lookup goes through the table's index.
      index = AScalars.IndexOf(AText.mid(i, e - i));
      // A value's reference to its own scalar or to an earlier one stays as it is. Each recursion
      // therefore moves to a higher index and comes to an end.
      if (index > AAfter)
        value = &items[size_t(index)].second;
    }
    if (!value) {
      i = e;
      continue;
    }
    // The finished text of a scalar depends on its index alone, so it is worked out once however
    // often the name occurs. After an overflow the whole call is given up, so an empty entry
    // marked as done is not used.
    if (!ADone[size_t(index)]) {
      AMemo[size_t(index)] = ReplaceScalarsAfter(*value, AScalars, index, AMemo, ADone, AOverflow, ADepth + 1);
      ADone[size_t(index)] = true;
      if (AOverflow)
        return QString();
    }
    if (out.isEmpty())
      out.reserve(n + AMemo[size_t(index)].size() + 2);
    out += QStringView(AText).mid(copied, i - copied);
    // The brackets keep the value one operand: x as "1+2" in "x*3" gives "(1+2)*3", not "1+2*3".
    out += u'(';
    out += AMemo[size_t(index)];
    out += u')';
    copied = i = e;
    if (out.size() > KScriptFoldedTextMaxLength) {
      AOverflow = true;
      return QString();
    }
  }
  // A replacement moves copied past the name and so above zero; zero means that nothing was
  // replaced.
  if (copied == 0)
    return AText;
  out += QStringView(AText).mid(copied);
  if (out.size() > KScriptFoldedTextMaxLength) {
    AOverflow = true;
    return QString();
  }
  return out;
}

} // namespace

QString SubstituteLocals(const QString &AText, const TScriptScalarTable *AScalars,
                         const TScriptCollectionTable *ACollections)
{
  // Collections are expanded until the text settles, and only then are scalars replaced in a
  // single scan. In this order the scan also reaches scalar names inside the element and pipeline
  // texts that the expansion has inserted.
  QString result = AText;
  if (result.size() > KScriptFoldedTextMaxLength)
    return KScriptUnsupportedLocalMarker;
  if (ACollections && ACollections->Count() > 0) {
    const bool objectShadowed = (AScalars && AScalars->Contains(QStringLiteral("Object"))) ||
                                ACollections->Contains(QStringLiteral("Object"));
    // One expansion can bring in the name of another collection, so several passes may be needed.
    // The bound, 5 passes for 3 collections, ends texts that do not settle; one still changing in
    // the last pass gives the marker.
    const qsizetype maxPasses = ACollections->Count() + 2;
    // A collection asked about the very text it was asked about before gives the same answer
    // again (the expansion depends on nothing else), so a pass skips the collections that the
    // text has not changed for since; most passes after the first ask only the ones that changed it.
    int version = 0;
    // The -1 differs from the first version 0, so the first pass asks every collection.
    std::vector<int> askedAt(size_t(ACollections->Count()), -1);
    bool changed = true;
    for (qsizetype pass = 0; pass < maxPasses && changed; ++pass) {
      const QString before = result;
      size_t k = 0;
      for (const auto &[name, elements] : ACollections->Items()) {
        if (askedAt[k] == version) {
          ++k;
          continue;
        }
        // Noted before the expansion: a collection that changes the text raises the version and is
        // therefore asked again in the next pass, which may find names it has just inserted.
        askedAt[k++] = version;
        const bool objectForm = !elements.isEmpty() && elements.first() == KScriptObjectRestMarker;
        if (!result.contains(name) && !(objectForm && result.contains(u"Object")))
          continue;
        // A pipeline name is only exchanged for its chain text. The collection at the start of
        // that chain expands it, in this pass or in a later one.
        if (elements.size() == 2 && elements.first() == KScriptStaticPipelineMarker) {
          bool overflow = false;
          QString replaced = ReplaceScriptIdentifierCapped(result, name, elements[1], KScriptFoldedTextMaxLength, overflow);
          if (overflow)
            return KScriptUnsupportedLocalMarker;
          if (replaced != result) {
            result = std::move(replaced);
            ++version;
          }
        } else {
          const bool allowObject = !objectShadowed && name != u"Object";
          QString expanded;
          // One use that cannot be expanded, such as an unsupported method, gives up the whole
          // text; no half-expanded result is returned.
          if (!ExpandLocalCollectionReferences(result, name, elements, allowObject, expanded))
            return KScriptUnsupportedLocalMarker;
          if (expanded != result) {
            result = std::move(expanded);
            ++version;
          }
        }
      }
      changed = result != before;
    }
    if (changed)
      return KScriptUnsupportedLocalMarker;
  }
  if (AScalars && AScalars->Count() > 0) {
    bool overflow = false;
    std::vector<QString> memo(size_t(AScalars->Count()));
    std::vector<bool> done(size_t(AScalars->Count()), false);
    // Starting from -1 makes every scalar of the table eligible.
    result = ReplaceScalarsAfter(result, *AScalars, -1, memo, done, overflow);
    if (overflow)
      return KScriptUnsupportedLocalMarker;
  }
  return result;
}

// Works all or nothing: on true ACount is the number of names added to ALocals, on false ACount is
// 0 and ALocals has none of the statement's names. AProtectedName may not be declared, and var
// counts only when AAllowVar is set.
bool FoldLocalDeclaration(const QString &AStatement, const QString &AProtectedName, bool AAllowVar, int &ACount,
                          TScriptFoldedLocals &ALocals)
{
  ACount = 0;
  // The keyword first: most statements that are no declaration fail here without a match.
  const QString head = FoldTrimLow(AStatement.left(16)).left(5);
  if (!head.startsWith(QStringLiteral("const"), Qt::CaseInsensitive) && !head.startsWith(QStringLiteral("let"), Qt::CaseInsensitive) &&
      !head.startsWith(QStringLiteral("var"), Qt::CaseInsensitive))
    return false;
  QString keyword, list;
  const int read = ReadScriptDeclarationHead(AStatement, keyword, list);
  if (read == 0)
    return false;
  if (read < 0) {
    const TRegexMatch m = FoldMatch(AStatement, FoldKDeclarationPattern);
    if (!m.Success())
      return false;
    keyword = m.Captured(1);
    list = m.Captured(2);
  }
  if (FoldSameAscii(keyword, QStringLiteral("var")) && !AAllowVar)
    return false;
  QStringList declarators;
  if (!SplitScriptArgumentList(list, declarators) || declarators.isEmpty())
    return false;
  const bool isConst = FoldSameAscii(keyword, QStringLiteral("const"));
  FoldTDeclarationFold fold{ALocals, AProtectedName, !isConst, {}, 0};
  bool ok = true;
  // Handled from left to right, so "const a = 2, b = a * 3" stores b as "(2) * 3". The first
  // failure ends the loop, and the names added before it are rolled back.
  for (const QString &raw : std::as_const(declarators)) {
    const QString declarator = FoldTrimLow(raw);
    if (declarator.startsWith(u'['))
      ok = FoldArrayPattern(fold, declarator);
    else if (declarator.startsWith(u'{'))
      ok = FoldObjectPattern(fold, declarator);
    else
      ok = FoldPlainDeclarator(fold, declarator, isConst);
    if (!ok)
      break;
  }
  if (!ok || fold.Count == 0) {
    fold.Rollback();
    return false;
  }
  ACount = fold.Count;
  return true;
}

// Works out the new text of a mutable scalar and returns it with the name, without storing it:
// ALocals is const, so the caller has to record the value. Both outputs are empty on failure.
bool FoldLocalAssignment(const QString &AStatement, const TScriptFoldedLocals &ALocals, QString &ANewExpression,
                         QString &AName)
{
  ANewExpression.clear();
  AName.clear();
  // Finds the current text only for a scalar declared with let or var; constants, collections and
  // unknown names are refused.
  auto mutableScalar = [&](const QString &AName, QString &AOld) {
    const QString *old = ALocals.Scalars.Find(AName);
    const bool *m = ALocals.Mutability.Find(AName);
    if (!old || !m || !*m)
      return false;
    AOld = *old;
    return true;
  };
  if (const TRegexMatch m =
          FoldMatch(AStatement, QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*(\\+=|-=|\\*=|/=|%=|=)\\s*(.*?)\\s*;\\s*$"));
      m.Success()) {
    const QString name = m.Captured(1), op = m.Captured(2);
    QString right = FoldTrimLow(m.Captured(3)), old;
    if (right.isEmpty() || !mutableScalar(name, old))
      return false;
    // The right side is substituted with the tables as they are before the assignment, so it may
    // use the target itself: with x as "1", "x = x + 1;" gives "(1) + 1".
    right = SubstituteLocals(right, &ALocals.Scalars, &ALocals.Collections);
    if (right == KScriptUnsupportedLocalMarker)
      return false;
    // A compound operator is written out from its first character, with both operands in brackets:
    // with x as "1", "x += 2;" gives "(1)+(2)".
    const QString expression = op == u"=" ? right : u'(' + old + u')' + op[0] + u'(' + right + u')';
    if (expression.size() > KScriptFoldedTextMaxLength)
      return false;
    ANewExpression = expression;
    AName = name;
    return true;
  }
  const TRegexMatch m = FoldMatch(AStatement, QStringLiteral("(?is)^\\s*(?:(\\+\\+|--)\\s*([A-Za-z_$][A-Za-z0-9_$]*)|([A-Za-z_$][A-Za-z0-9_$]*)\\s*(\\+\\+|--))\\s*;\\s*$"));
  if (!m.Success())
    return false;
  // Groups 1 and 2 are filled for "++x", groups 3 and 4 for "x++". As whole statements both mean
  // the same, since nobody reads their value.
  const bool prefix = !m.Captured(2).isEmpty();
  const QString name = prefix ? m.Captured(2) : m.Captured(3);
  const QString op = prefix ? m.Captured(1) : m.Captured(4);
  QString old;
  if (!mutableScalar(name, old))
    return false;
  // The unary plus makes the old value a number, as ++ does in JavaScript. With a string "5" the
  // result is 6; a plain "+1" would join the texts to "51".
  const QString expression = QStringLiteral("(+(") + old + QStringLiteral("))") + (op == u"++" ? QStringLiteral("+1") : QStringLiteral("-1"));
  if (expression.size() > KScriptFoldedTextMaxLength)
    return false;
  ANewExpression = expression;
  AName = name;
  return true;
}

// Appends the elements of a const plain array for a spread or a concat. AList is unchanged when
// this fails, because each test comes before the append.
bool AppendSpreadLocal(const QString &AName, const TScriptFoldedLocals &ALocals, QStringList &AList)
{
  if (!FoldIsIdentifier(AName))
    return false;
  const bool *m = ALocals.Mutability.Find(AName);
  const QStringList *items = ALocals.Collections.Find(AName);
  if (!m || *m || !items)
    return false;
  // The lists of an object and of a pipeline start with a marker and hold no plain elements, so
  // appending them would mix marker and key texts into the array.
  if (!items->isEmpty() && (items->first() == KScriptObjectRestMarker || items->first() == KScriptStaticPipelineMarker))
    return false;
  if (items->size() + AList.size() > KScriptFoldedCollectionMaxItems)
    return false;
  AList.append(*items);
  return true;
}

// Appends the substituted elements of an array literal, opening spreads on the way. On failure
// AList may already hold the first elements; both callers pass a local list and drop it.
bool AppendArrayLiteralItems(const QString &ALiteral, const TScriptFoldedLocals &ALocals, QStringList &AList)
{
  const QString literal = FoldTrimLow(ALiteral);
  if (!FoldBracketedWhole(literal, u'[', u']'))
    return false;
  const QString inner = FoldTrimLow(literal.mid(1, literal.size() - 2));
  if (inner.isEmpty())
    return true;
  QStringList items;
  if (!SplitScriptArgumentList(inner, items))
    return false;
  for (const QString &raw : std::as_const(items)) {
    const QString item = FoldTrimLow(raw);
    // An empty piece is refused here, unlike in FoldArrayPattern, which reads one in its source as
    // undefined.
    if (item.isEmpty())
      return false;
    if (item.startsWith(QStringLiteral("..."))) {
      if (!AppendSpreadLocal(FoldTrimLow(item.mid(3)), ALocals, AList))
        return false;
      continue;
    }
    const QString v = SubstituteLocals(item, &ALocals.Scalars, &ALocals.Collections);
    // The limit counts what AList held before this literal too, so it covers the whole list that a
    // concat builds.
    if (FoldIsMarked(v) || AList.size() >= KScriptFoldedCollectionMaxItems)
      return false;
    AList.append(v);
  }
  return true;
}

// Turns a slice argument into a position from 0 to ALength, counting negative ones from the end.
// For a length of 5, -2 gives 3, -9 gives 0 and 8 gives 5.
int NormalizeSliceIndex(int64_t AIndex, int ALength)
{
  if (AIndex >= 0)
    return int(std::min<int64_t>(AIndex, ALength));
  // Length + Index without overflow for the most negative index.
  return AIndex <= -int64_t(ALength) ? 0 : int(ALength + AIndex);
}

void ApplySliceStep(QStringList &AList, int64_t AStart, bool AHasEnd, int64_t AEnd)
{
  const int length = int(AList.size());
  const int start = NormalizeSliceIndex(AStart, length);
  int end = AHasEnd ? NormalizeSliceIndex(AEnd, length) : length;
  // An end before the start means an empty slice. Without this, slice(3, 2) would pass the count
  // -1 to mid, which takes that as everything up to the end.
  if (end < start)
    end = start;
  AList = AList.mid(start, end - start);
}

} // namespace kivHtml
