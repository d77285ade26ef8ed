/*
 * Turns the text of small script helpers and callbacks into flat pieces that an expression
 * evaluator can take: names, defaults, argument lists and one body expression.
 * CompileHelperBodyExpression walks a body statement by statement, folds locals and if/else into
 * tables of expression text, and substitutes them into the returned expression. The callback
 * parsers and FlattenDestructuredParameters rest on SplitScriptArgumentList for cutting at
 * top-level commas. Positions given to the statement and bracket readers count from 1, so AText[p
 * - 1] is the character at p. A form that is not supported gives false, not an approximation.
 */
#include "html/script/kivHtml.ScriptHelperCompile.h"

#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptStatements.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

// The pattern allows no leading blanks, so callers trim first. It takes "a" and "a = 1" but not
// "a=", and the default may span lines.
const QString HcKNameWithDefault = QStringLiteral("(?s)^[A-Za-z_$][A-Za-z0-9_$]*(?:\\s*=\\s*.+)?$");
const QString HcKIdentifier = QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$");

TRegexMatch HcMatch(const QString &AText, const QString &APattern) { return RegExMatch(AText, APattern, TRegExOption::roNone); }
bool HcIsMatch(const QString &AText, const QString &APattern) { return RegExIsMatch(AText, APattern, TRegExOption::roNone); }

// Strips every character up to code 32, control characters included. A non-breaking space stays,
// which QString::trimmed would remove.
QString HcTrimLow(const QString &AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

// Comparing the first and last characters would not be enough: "[a],[b]" begins and ends with
// square brackets, but its first bracket closes at 3 and the text is 7 long, so it is refused.
bool HcBracketedWhole(const QString &AText, QChar AOpen, QChar AClose)
{
  int close = 0;
  return !AText.isEmpty() && AText[0] == AOpen && FindMatchingScriptBracket(AText, 1, AOpen, close, AClose) &&
         close == AText.size();
}

// Only the character after the word is tested, so "iffy" is not taken for "if". The character
// before it is not looked at, so APos must already stand at the start of a token.
bool HcKeywordAt(const QString &AText, int APos, QStringView AWord)
{
  const int end = APos - 1 + int(AWord.size());
  return APos >= 1 && QStringView(AText).mid(APos - 1, AWord.size()) == AWord &&
         (end >= AText.size() || !IsScriptIdentifierChar(AText[end]));
}

// A position already past the end counts as nothing left, so the "next" position of the last
// statement can be passed straight in.
bool HcOnlyWhitespaceFrom(const QString &AText, int APos)
{
  int p = APos;
  SkipScriptWhitespace(AText, p);
  return p > AText.size();
}

// The block of a function-form callback: "function" ws "(" params ")" ws "{" return ... "}".
bool ParseFunctionCallback(const QString &AText, QStringList &AParameters, QString &ABody)
{
  int p = 1;
  SkipScriptWhitespace(AText, p);
  if (!HcKeywordAt(AText, p, u"function"))
    return false;
  // Steps over the 8 letters of "function". The next thing must be the opening parenthesis, so a
  // callback with a name of its own is refused.
  p += 8;
  SkipScriptWhitespace(AText, p);
  int close = 0;
  if (p > AText.size() || AText[p - 1] != u'(' || !FindMatchingScriptBracket(AText, p, u'(', close, u')'))
    return false;
  // As p counts from 1, index p is the character after the parenthesis. For "(a, b)" with p = 1
  // and close = 6 this is mid(1, 4), the text "a, b".
  if (!SplitScriptArgumentList(AText.mid(p, close - p - 1), AParameters))
    return false;
  for (QString &parameter : AParameters)
    parameter = HcTrimLow(parameter);
  p = close + 1;
  SkipScriptWhitespace(AText, p);
  int braceClose = 0;
  if (p > AText.size() || AText[p - 1] != u'{' || !FindMatchingScriptBracket(AText, p, u'{', braceClose, u'}') ||
      !HcOnlyWhitespaceFrom(AText, braceClose + 1))
    return false;
  return ExtractReturnExpression(AText.mid(p, braceClose - p - 1), ABody) && !ABody.isEmpty();
}

bool HcIsIdentifier(const QString &AText) { return HcIsMatch(AText, HcKIdentifier); }

// Gives an array hole a text of its own, so that the argument list joined later keeps one entry
// for each position.
QString HcUndefinedIfEmpty(const QString &AText)
{
  const QString t = HcTrimLow(AText);
  return t.isEmpty() ? QStringLiteral("undefined") : t;
}

// Object pattern entries against an object literal argument: P gets local or local=default, A
// the values. With ANestedIds (k, j) the "key: [nested]" form is allowed.
bool FlattenObjectPattern(const QString &APattern, const QString &AArgument, bool AAllowNested, int AK, int AJ,
                          QStringList &AP, QStringList &AA)
{
  // An empty pattern is refused here. On a later false AP and AA may already have gained entries,
  // so the caller has to drop both lists.
  if (!HcBracketedWhole(APattern, u'{', u'}') || HcTrimLow(APattern.mid(1, APattern.size() - 2)).isEmpty())
    return false;
  const QString argument = HcTrimLow(AArgument);
  if (!HcBracketedWhole(argument, u'{', u'}'))
    return false;
  QStringList patternItems, argumentItems;
  if (!SplitScriptArgumentList(APattern.mid(1, APattern.size() - 2), patternItems) ||
      !SplitScriptArgumentList(argument.mid(1, argument.size() - 2), argumentItems))
    return false;
  QStringList keys, values;
  for (const QString &item : std::as_const(argumentItems)) {
    QString key, value;
    // Takes "key: value" and the shorthand "key". Quoted or computed keys and spreads match
    // neither, and nor does an empty piece, so "{}" and a literal with a trailing comma are
    // refused as arguments.
    if (const TRegexMatch m = HcMatch(item, QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*(.+?)\\s*$")); m.Success()) {
      key = m.Captured(1);
      value = HcTrimLow(m.Captured(2));
    } else if (HcIsIdentifier(HcTrimLow(item))) {
      key = value = HcTrimLow(item);
    } else {
      return false;
    }
    // A key given twice is refused, because the lookups below find a key by its first position
    // only.
    if (value.isEmpty() || keys.contains(key))
      return false;
    keys.append(key);
    values.append(value);
  }
  // Each pattern entry takes its key and value out of the two parallel lists, which must shrink
  // together. usedKeys remembers the taken keys, so that naming one twice is refused rather than
  // read as a missing property.
  QStringList usedKeys;
  for (int i = 0; i < patternItems.size(); ++i) {
    const QString &item = patternItems[i];
    if (AAllowNested) {
      if (const TRegexMatch m = HcMatch(item, QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*(\\[.*\\])\\s*$"));
          m.Success()) {
        const QString key = m.Captured(1);
        const QString nested = m.Captured(2);
        const qsizetype at = keys.indexOf(key);
        if (usedKeys.contains(key) || at < 0)
          return false;
        usedKeys.append(key);
        const QString value = values[at];
        keys.removeAt(at);
        values.removeAt(at);
        QStringList names, elements;
        // The nested pattern and its value must have the same number of elements; nothing is
        // padded or cut.
        if (!HcBracketedWhole(nested, u'[', u']') || !HcBracketedWhole(value, u'[', u']') ||
            !SplitScriptArgumentList(nested.mid(1, nested.size() - 2), names) ||
            !SplitScriptArgumentList(value.mid(1, value.size() - 2), elements) || names.size() != elements.size())
          return false;
        for (int m2 = 0; m2 < names.size(); ++m2) {
          const QString name = HcTrimLow(names[m2]);
          // A hole still gets a parameter, or the names after it would pair with the wrong values.
          // The four positions in the name keep holes of one parameter list apart.
          if (name.isEmpty())
            AP.append(QString::asprintf("__kvb_array_object_array_hole_%d_%d_%d_%d", AK, AJ, i, m2));
          else if (HcIsMatch(name, HcKNameWithDefault))
            AP.append(name);
          else
            return false;
          AA.append(HcUndefinedIfEmpty(elements[m2]));
        }
        continue;
      }
    }
    QString key, local, def;
    // The renaming form is tried first: "a: b = 3" gives key a, local b and default 3. The second
    // pattern handles "a = 3", where key and local are the same.
    if (const TRegexMatch m = HcMatch(item, QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$"));
        m.Success()) {
      key = m.Captured(1);
      local = m.Captured(2);
      def = HcTrimLow(m.Captured(3));
    } else if (const TRegexMatch d = HcMatch(item, QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$"));
               d.Success()) {
      key = local = d.Captured(1);
      def = HcTrimLow(d.Captured(2));
    } else {
      return false;
    }
    if (usedKeys.contains(key))
      return false;
    usedKeys.append(key);
    QString value;
    // A missing property is accepted only when the pattern has a default. Pattern "{a, b = 3}"
    // against "{a: 1}" yields parameters "a" and "b=3" with values "1" and "undefined"; without
    // the default the pattern is refused.
    if (const qsizetype at = keys.indexOf(key); at >= 0) {
      value = values[at];
      keys.removeAt(at);
      values.removeAt(at);
    } else if (!def.isEmpty()) {
      value = QStringLiteral("undefined");
    } else {
      return false;
    }
    AP.append(def.isEmpty() ? local : local + u'=' + def);
    AA.append(value);
  }
  // Keys still in the list are properties that the pattern did not name. They fail the whole
  // pattern, so no argument text is dropped silently.
  return keys.isEmpty();
}

// The free identifiers of an expression (skipping strings, member names and the listed words).
QStringList HcFreeIdentifiers(const QString &AExpression, const QString &AEventParameterName)
{
  QStringList names;
  const qsizetype n = AExpression.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = AExpression[i];
    // Skips a string literal up to its closing quote, stepping over the character after a
    // backslash so that an escaped quote does not end it.
    if (c == u'"' || c == u'\'' || c == u'`') {
      for (++i; i < n && AExpression[i] != c; ++i)
        if (AExpression[i] == u'\\')
          ++i;
      ++i;
      continue;
    }
    if (!IsScriptIdentifierStartChar(c) || (c.unicode() > 127)) {
      ++i;
      continue;
    }
    qsizetype e = i + 1;
    while (e < n && IsScriptIdentifierChar(AExpression[e]))
      ++e;
    const QString word = AExpression.mid(i, e - i);
    // Looks back over blanks for a dot, so "a . b" reports a but not b.
    qsizetype b = i - 1;
    while (b >= 0 && (AExpression[b] == u' ' || AExpression[b] == u'\t' || AExpression[b] == u'\r' || AExpression[b] == u'\n'))
      --b;
    const bool member = b >= 0 && AExpression[b] == u'.';
    static const QStringView KIgnored[] = {u"event", u"true", u"false", u"null", u"undefined"};
    bool ignored = member || ScriptSameText(word, AEventParameterName);
    for (QStringView w : KIgnored)
      ignored = ignored || ScriptSameText(word, w);
    // Names come out once each, in order of first appearance.
    if (!ignored && !names.contains(word))
      names.append(word);
    i = e;
  }
  return names;
}

} // namespace

// Cuts the text at commas that stand outside strings and all brackets, and trims the pieces: "a,
// f(b, c), [d]" gives "a", "f(b, c)" and "[d]". Empty text gives one empty piece, not none, so a
// caller for whom an empty list is valid must test for it first. After false APieces may hold a
// partial result and must not be used.
bool SplitScriptArgumentList(const QString &AText, QStringList &APieces)
{
  APieces.clear();
  int round = 0, square = 0, curly = 0;
  QChar quote;
  qsizetype start = 0;
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText[i];
    if (!quote.isNull()) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // close the string.
      if (c == u'\\')
        ++i;
      else if (c == quote)
        quote = QChar();
      continue;
    }
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'`':
      quote = c;
      break;
    case u'(':
      ++round;
      break;
    case u'[':
      ++square;
      break;
    case u'{':
      ++curly;
      break;
    case u')':
      // A closing bracket without an opener fails at once; otherwise a later opener could bring
      // the count back to zero.
      if (--round < 0)
        return false;
      break;
    case u']':
      if (--square < 0)
        return false;
      break;
    case u'}':
      if (--curly < 0)
        return false;
      break;
    case u',':
      if (round == 0 && square == 0 && curly == 0) {
        APieces.append(HcTrimLow(AText.mid(start, i - start)));
        start = i + 1;
      }
      break;
    default:
      break;
    }
  }
  // An unclosed string or bracket means that some commas were hidden by it, so the pieces found so
  // far are thrown away.
  if (!quote.isNull() || round != 0 || square != 0 || curly != 0) {
    APieces.clear();
    return false;
  }
  // The last piece is added even when empty: "a," gives "a" and "".
  APieces.append(HcTrimLow(AText.mid(start)));
  return true;
}

// ANames and ADefaults stay parallel, with an empty text where a parameter has no default.
// ARestIndex is -1 without a rest parameter. Empty text is a valid list of no parameters. After
// false the lists may hold the parameters read before the bad one.
bool ParseScriptParameterList(const QString &AText, QStringList &ANames, QStringList &ADefaults, int &ARestIndex)
{
  ANames.clear();
  ADefaults.clear();
  ARestIndex = -1;
  if (HcTrimLow(AText).isEmpty())
    return true;
  QStringList pieces;
  if (!SplitScriptArgumentList(AText, pieces))
    return false;
  for (int i = 0; i < pieces.size(); ++i) {
    const QString &piece = pieces[i];
    const TRegexMatch m = HcMatch(piece, QStringLiteral("^\\s*(\\.\\.\\.)?\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+))?\\s*$"));
    if (!m.Success())
      return false;
    const QString name = m.Captured(2);
    const QString def = HcTrimLow(m.Captured(3));
    if (ANames.contains(name) || (piece.contains(u'=') && def.isEmpty()))
      return false;
    if (!m.Captured(1).isEmpty()) {
      // A rest parameter must be the last, may not be the first and takes no default: "item,
      // ...rest" sets ARestIndex to 1, while "...rest" alone is refused.
      if (i != pieces.size() - 1 || i == 0 || piece.contains(u'='))
        return false;
      ARestIndex = i;
    }
    ANames.append(name);
    ADefaults.append(def);
  }
  return true;
}

// Reads what follows a first argument, its leading comma included: ", 1, x" gives "1" and "x".
// Empty text means no further arguments and is accepted, but a comma with nothing after it is
// refused.
bool ParseTrailingArguments(const QString &AText, QStringList &AArguments)
{
  AArguments.clear();
  const QString t = HcTrimLow(AText);
  if (t.isEmpty())
    return true;
  if (t[0] != u',')
    return false;
  const QString rest = HcTrimLow(t.mid(1));
  if (rest.isEmpty() || !SplitScriptArgumentList(rest, AArguments))
    return false;
  for (QString &a : AArguments)
    a = HcTrimLow(a);
  return true;
}

// Tries the arrow form, then the function form with a single return. "(v, i) => v + i" gives v, i
// and the body "v + i"; AIndexName is empty when the callback has one parameter. After false ABody
// is empty, but the names may have been filled, so only the return value tells whether they count.
bool ParseScriptCallback(const QString &AText, QString &AValueName, QString &AIndexName, QString &ABody)
{
  AValueName.clear();
  AIndexName.clear();
  ABody.clear();
  if (const TRegexMatch m = HcMatch(AText, QStringLiteral("(?s)^\\s*(?:\\(\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*,\\s*([A-Za-z_$][A-Za-z0-9_$]*))?\\s*\\)|([A-Za-z_$][A-Za-z0-9_$]*))\\s*=>\\s*(.+?)\\s*$"));
      m.Success()) {
    // Group 3 is the bare parameter of "v => ..."; groups 1 and 2 belong to the form in
    // parentheses.
    AValueName = m.Captured(3).isEmpty() ? m.Captured(1) : m.Captured(3);
    AIndexName = m.Captured(2);
    ABody = HcTrimLow(m.Captured(4));
    // A body that begins with a brace is a block of statements, not an expression, so it is
    // refused in the arrow form.
    if (ABody.isEmpty() || ABody.startsWith(u'{') || (!AIndexName.isEmpty() && AIndexName == AValueName)) {
      ABody.clear();
      return false;
    }
    return true;
  }
  QStringList parameters;
  QString body;
  if (!ParseFunctionCallback(AText, parameters, body) || parameters.isEmpty() || parameters.size() > 2)
    return false;
  const QString value = parameters[0];
  const QString index = parameters.size() > 1 ? parameters[1] : QString();
  if (!HcIsIdentifier(value) || (!index.isEmpty() && (!HcIsIdentifier(index) || index == value)))
    return false;
  AValueName = value;
  AIndexName = index;
  ABody = body;
  return true;
}

// Like ParseScriptCallback, but needs an accumulator and a value, with an optional index as third.
// Results are gathered in locals and stored at the very end, so each refusal leaves the outputs
// empty.
bool ParseScriptReducerCallback(const QString &AText, QString &AAccumulatorName, QString &AValueName,
                                QString &AIndexName, QString &ABody)
{
  AAccumulatorName.clear();
  AValueName.clear();
  AIndexName.clear();
  ABody.clear();
  QString acc, value, index, body;
  if (const TRegexMatch m = HcMatch(AText, QStringLiteral("(?s)^\\s*\\(\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*,\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*,\\s*([A-Za-z_$][A-Za-z0-9_$]*))?\\s*\\)\\s*=>\\s*(.+?)\\s*$"));
      m.Success()) {
    acc = m.Captured(1);
    value = m.Captured(2);
    index = m.Captured(3);
    body = HcTrimLow(m.Captured(4));
    if (body.isEmpty() || body.startsWith(u'{'))
      return false;
  } else {
    QStringList parameters;
    if (!ParseFunctionCallback(AText, parameters, body) || parameters.size() < 2 || parameters.size() > 3)
      return false;
    acc = parameters[0];
    value = parameters[1];
    index = parameters.size() > 2 ? parameters[2] : QString();
    if (!HcIsIdentifier(acc) || !HcIsIdentifier(value) || (!index.isEmpty() && !HcIsIdentifier(index)))
      return false;
  }
  // The names must differ, since the body refers to its inputs by name alone and one name could
  // not stand for two of them.
  if (acc == value || (!index.isEmpty() && (index == acc || index == value)))
    return false;
  AAccumulatorName = acc;
  AValueName = value;
  AIndexName = index;
  ABody = body;
  return true;
}

void CopyLocalTable(const TScriptScalarTable &ASource, TScriptScalarTable &ATarget) { ATarget = ASource; }
void CopyLocalTable(const TScriptCollectionTable &ASource, TScriptCollectionTable &ATarget) { ATarget = ASource; }
void CopyLocalTable(const TScriptMutabilityTable &ASource, TScriptMutabilityTable &ATarget) { ATarget = ASource; }

// Folds the statements of one branch into ALocals, which is the caller's copy of the tables: after
// false it may be half changed and is to be discarded. AAssigned receives the names that existed
// before the branch and were assigned in it; a name new to the branch is left out, so it does not
// outlive the branch.
bool FoldBranchBlock(const QString &ABlockText, const TScriptScalarTable &APreBranchScalars,
                     TScriptFoldedLocals &ALocals, QStringList &AAssigned, const QString &AParameterName)
{
  AAssigned.clear();
  int count = 0;
  int p = 1;
  for (;;) {
    SkipScriptWhitespace(ABlockText, p);
    // A branch in which nothing was folded, such as a blank one, is refused.
    if (p > ABlockText.size())
      return count > 0;
    QString statement;
    int next = 0;
    if (!ReadNextScriptStatement(ABlockText, p, statement, next))
      return false;
    p = next;
    int declared = 0;
    if (FoldLocalDeclaration(statement, AParameterName, false, declared, ALocals)) {
      count += declared;
      continue;
    }
    QString expression, name;
    if (!FoldLocalAssignment(statement, ALocals, expression, name))
      return false;
    // Stored before the next statement is read, so a later statement of the same block works on
    // the new text.
    ALocals.Scalars.Insert(name, expression);
    if (APreBranchScalars.Contains(name) && !AAssigned.contains(name))
      AAssigned.append(name);
    ++count;
  }
}

// Reduces a body of declarations, assignments, if/else and a final return to one expression. Any
// other statement, or a body that ends without returning, gives false with AExpression empty.
bool CompileHelperBodyExpression(const QString &ABody, const QString &AParameterName, QString &AExpression)
{
  AExpression.clear();
  // A body that is one return statement is its expression; "return a; more();" is not (the
  // lazy return pattern would take "a; more()" as the expression).
  QString direct, first;
  int afterFirst = 0;
  // A body from which no statement can be read also counts as single, which leaves the decision to
  // ExtractReturnExpression.
  const bool single = !ReadNextScriptStatement(ABody, 1, first, afterFirst) || HcOnlyWhitespaceFrom(ABody, afterFirst);
  if (single && ExtractReturnExpression(ABody, direct)) {
    // This path does not go through finish, so it checks the length itself.
    if (direct.size() > KScriptFoldedTextMaxLength)
      return false;
    AExpression = direct;
    return true;
  }
  TScriptFoldedLocals locals, thenLocals, elseLocals;
  // Captures the tables by reference, so the result depends on when it is called: text must be
  // substituted before the tables take a change that comes after it in the script.
  const auto substitute = [&](const QString &AText) {
    return SubstituteLocals(AText, &locals.Scalars, &locals.Collections);
  };
  // The common gate for a folded result: empty text, text with the unsupported-local marker and
  // text over the length limit are refused, and AExpression is set only on success.
  const auto finish = [&](const QString &AResult) {
    if (AResult.isEmpty() || AResult.contains(KScriptUnsupportedLocalMarker) || AResult.size() > KScriptFoldedTextMaxLength)
      return false;
    AExpression = AResult;
    return true;
  };
  const int n = int(ABody.size());
  int p = 1;
  for (;;) {
    SkipScriptWhitespace(ABody, p);
    if (p > n)
      return false;
    if (HcKeywordAt(ABody, p, u"if")) {
      int q = p + 2;
      SkipScriptWhitespace(ABody, q);
      int close = 0;
      if (q > n || ABody[q - 1] != u'(' || !FindMatchingScriptBracket(ABody, q, u'(', close, u')'))
        return false;
      const QString condition = HcTrimLow(ABody.mid(q, close - q - 1));
      if (condition.isEmpty())
        return false;
      QString thenStatement, elseStatement;
      int afterThen = 0, afterElse = 0;
      if (!ReadNextScriptStatement(ABody, close + 1, thenStatement, afterThen))
        return false;
      // r runs ahead to look for "else", while afterThen is kept as the place to go on from when
      // there is none.
      int r = afterThen;
      SkipScriptWhitespace(ABody, r);
      const bool hasElse = HcKeywordAt(ABody, r, u"else");
      if (hasElse && !ReadNextScriptStatement(ABody, r + 4, elseStatement, afterElse))
        return false;
      QString thenExpression, elseExpression;
      // When the first branch returns, the other side must be a return as well and end the body.
      // Without "else" the next statement takes that role: "if (a) return 1; return 2;" gives
      // "((a)?(1):(2))". A second "if" in that place is not a return statement, so such a chain is
      // refused.
      if (ExtractReturnExpression(thenStatement, thenExpression)) {
        int end = afterElse;
        if (!hasElse && !ReadNextScriptStatement(ABody, afterThen, elseStatement, end))
          return false;
        if (!ExtractReturnExpression(elseStatement, elseExpression) || !HcOnlyWhitespaceFrom(ABody, end))
          return false;
        const QString c = substitute(condition), t = substitute(thenExpression), e = substitute(elseExpression);
        for (const QString *part : {&c, &t, &e})
          if (part->contains(KScriptUnsupportedLocalMarker))
            return false;
        return finish(QStringLiteral("((") + c + QStringLiteral(")?(") + t + QStringLiteral("):(") + e + QStringLiteral("))"));
      }
      QStringList thenAssigned, elseAssigned;
      // Both branches start from copies of the same tables, and locals itself stays unchanged
      // until both have folded. Otherwise the else branch would see assignments made in the then
      // branch.
      thenLocals = locals;
      if (!FoldBranchBlock(thenStatement, locals.Scalars, thenLocals, thenAssigned, AParameterName))
        return false;
      elseLocals = locals;
      if (hasElse && !FoldBranchBlock(elseStatement, locals.Scalars, elseLocals, elseAssigned, AParameterName))
        return false;
      // The condition is tested before either branch runs, so it is substituted while locals still
      // holds the old texts. In "if (x > 0) x = 1;" it must see the x from before the assignment.
      const QString c = substitute(condition);
      if (c.contains(KScriptUnsupportedLocalMarker))
        return false;
      // A name assigned in just one branch needs merging too; the other copy still holds its text
      // from before the if.
      QStringList assigned = thenAssigned;
      for (const QString &name : std::as_const(elseAssigned))
        if (!assigned.contains(name))
          assigned.append(name);
      for (const QString &name : std::as_const(assigned)) {
        const QString *t = thenLocals.Scalars.Find(name);
        const QString *e = elseLocals.Scalars.Find(name);
        // With x holding "1" before and "2" after the then branch, "if (a) x = 2;" stores
        // "((a)?(2):(1))" for x. Only these scalars are carried back; whatever else the branches
        // changed goes away with their copies.
        const QString merged = QStringLiteral("((") + c + QStringLiteral(")?(") + (t ? *t : QString()) +
                               QStringLiteral("):(") + (e ? *e : QString()) + QStringLiteral("))");
        // The merged text contains both branch texts and the condition, so a row of ifs on one
        // local can double it each time. The limit is checked before the text is stored.
        if (merged.size() > KScriptFoldedTextMaxLength)
          return false;
        locals.Scalars.Insert(name, merged);
      }
      p = hasElse ? afterElse : afterThen;
      continue;
    }
    QString statement;
    int next = 0;
    if (!ReadNextScriptStatement(ABody, p, statement, next))
      return false;
    QString returned;
    // The return has to be the last statement of the body; text after it is refused, not ignored.
    if (ExtractReturnExpression(statement, returned))
      return HcOnlyWhitespaceFrom(ABody, next) && finish(substitute(returned));
    int declared = 0;
    // The assignment reader can be tried after a refused declaration because a refusal leaves the
    // tables as they were. A statement that is neither, such as a bare call, ends the compilation.
    if (!FoldLocalDeclaration(statement, AParameterName, true, declared, locals)) {
      QString expression, name;
      if (!FoldLocalAssignment(statement, locals, expression, name))
        return false;
      locals.Scalars.Insert(name, expression);
    }
    p = next;
  }
}

// Replaces array patterns by plain parameters and takes their array literal arguments apart to
// match: "e, [a, b], c" with the tail ", [1, 2], 3" becomes "e,a,b,c" and ",1,2,3". The tail
// starts at the second parameter, so parameter k belongs to arguments[k - 1]. The outputs begin as
// copies of the inputs and are replaced only at the end, so they are unchanged after false or when
// there is no pattern.
bool FlattenDestructuredParameters(const QString &AParameterText, const QString &AArgumentTail,
                                   QString &ANewParameterText, QString &ANewArgumentTail)
{
  ANewParameterText = AParameterText;
  ANewArgumentTail = AArgumentTail;
  QStringList parameters;
  if (!SplitScriptArgumentList(AParameterText, parameters))
    return false;
  for (QString &parameter : parameters)
    parameter = HcTrimLow(parameter);
  // first() is valid here because a successful split gives at least one piece. The first parameter
  // has no argument in the tail to take apart, so a pattern there is refused.
  if (parameters.first().startsWith(u'['))
    return false;
  bool anyPattern = false;
  for (int k = 1; k < parameters.size(); ++k)
    anyPattern = anyPattern || parameters[k].startsWith(u'[');
  if (!anyPattern)
    return true;
  QStringList arguments;
  if (!ParseTrailingArguments(AArgumentTail, arguments))
    return false;
  QStringList P, A;
  bool restEmitted = false;
  for (int k = 0; k < parameters.size(); ++k) {
    const QString &parameter = parameters[k];
    if (k == 0 || !parameter.startsWith(u'[')) {
      P.append(parameter);
      if (k >= 1 && k - 1 < arguments.size())
        A.append(arguments[k - 1]);
      continue;
    }
    if (!HcBracketedWhole(parameter, u'[', u']') || k - 1 >= arguments.size())
      return false;
    QStringList pattern;
    if (!SplitScriptArgumentList(parameter.mid(1, parameter.size() - 2), pattern) || pattern.isEmpty())
      return false;
    const bool hasRest = pattern.last().startsWith(QStringLiteral("..."));
    if (hasRest && (pattern.size() < 2 || !HcIsMatch(pattern.last(), QStringLiteral("^\\.\\.\\.[A-Za-z_$][A-Za-z0-9_$]*$"))))
      return false;
    const QString argument = arguments[k - 1];
    QStringList elements;
    if (!HcBracketedWhole(argument, u'[', u']') || !SplitScriptArgumentList(argument.mid(1, argument.size() - 2), elements))
      return false;
    // Without a rest element the counts must agree exactly; with one, each name before it needs an
    // element. "[a, ...r]" accepts "[1]" and leaves r nothing. "[]" splits into one empty piece,
    // so "[a]" against it gets "undefined".
    if (hasRest ? elements.size() < pattern.size() - 1 : elements.size() != pattern.size())
      return false;
    for (int j = 0; j < pattern.size(); ++j) {
      const QString item = HcTrimLow(pattern[j]);
      const QString element = j < elements.size() ? HcUndefinedIfEmpty(elements[j]) : QStringLiteral("undefined");
      if (hasRest && j == pattern.size() - 1) {
        // The rest elements become separate trailing arguments, so a parameter after them would
        // have no fixed position. "[a, ...r]" with "[1, 2, 3]" gives "a,...r" and the values 1, 2,
        // 3.
        if (k != parameters.size() - 1)
          return false;
        P.append(item);
        for (int r = j; r < elements.size(); ++r)
          A.append(HcUndefinedIfEmpty(elements[r]));
        restEmitted = true;
      } else if (item.startsWith(u'[')) {
        const QString nestedArgument = HcTrimLow(elements[j]);
        QStringList names, values;
        if (!HcBracketedWhole(item, u'[', u']') || HcTrimLow(item.mid(1, item.size() - 2)).isEmpty() ||
            !HcBracketedWhole(nestedArgument, u'[', u']') ||
            !SplitScriptArgumentList(item.mid(1, item.size() - 2), names) ||
            !SplitScriptArgumentList(nestedArgument.mid(1, nestedArgument.size() - 2), values) ||
            names.size() != values.size())
          return false;
        for (int i = 0; i < names.size(); ++i) {
          const QString name = HcTrimLow(names[i]);
          if (name.startsWith(u'{')) {
            // Array patterns inside this object are not allowed, which ends the nesting at this
            // depth.
            if (!FlattenObjectPattern(name, values[i], false, k, j, P, A))
              return false;
          } else if (name.isEmpty()) {
            P.append(QString::asprintf("__kvb_nested_array_hole_%d_%d_%d", k, j, i));
            A.append(HcUndefinedIfEmpty(values[i]));
          } else if (HcIsMatch(name, HcKNameWithDefault)) {
            P.append(name);
            A.append(HcUndefinedIfEmpty(values[i]));
          } else {
            return false;
          }
        }
      } else if (item.startsWith(u'{')) {
        if (!FlattenObjectPattern(item, elements[j], true, k, j, P, A))
          return false;
      } else if (!item.isEmpty()) {
        if (!HcIsMatch(item, HcKNameWithDefault))
          return false;
        P.append(item);
        A.append(element);
      } else {
        // An unnamed position keeps a parameter, so the names after it still line up with their
        // values.
        P.append(QString::asprintf("__kvb_array_hole_%d_%d", k, j));
        A.append(element);
      }
    }
  }
  // Arguments beyond the parameters would be appended behind the rest elements and be collected
  // with them, so with a rest the counts must match.
  if (restEmitted && parameters.size() != arguments.size() + 1)
    return false;
  // Surplus arguments are passed on unchanged after the flattened ones.
  for (qsizetype i = parameters.size() - 1; i < arguments.size(); ++i)
    A.append(arguments[i]);
  ANewParameterText = P.join(u',');
  // The leading comma is put back, so the new tail can follow the first argument just as the old
  // one did.
  ANewArgumentTail = A.isEmpty() ? QString() : u',' + A.join(u',');
  return true;
}

QStringList ScriptExpressionFreeIdentifiers(const QString &AExpression, const QString &AEventParameterName)
{
  return HcFreeIdentifiers(AExpression, AEventParameterName);
}

bool ProbeScriptExpression(const QString &AExpression, const QString &AEventParameterName)
{
  if (HcTrimLow(AExpression).isEmpty())
    return false;
  TSimpleEventEnvironment environment;
  THtmlViewerDomEventResult event;
  event.EventType = QStringLiteral("probe");
  event.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  event.DetailText = QStringLiteral("2");
  event.Bubbles = event.Cancelable = event.Composed = true;
  TSimpleEventValue probe;
  probe.Kind = TSimpleEventValueKind::sevNumber;
  probe.NumberValue = 2.0;
  probe.StringValue = QStringLiteral("2");
  for (const QString &name : HcFreeIdentifiers(AExpression, AEventParameterName))
    if (!environment.Assign(name, probe, true))
      return false;
  TSimpleEventValue value;
  TScriptWorkBudget budget;
  return EvaluateScriptExpression(AExpression, AEventParameterName, event, value, &environment, &budget);
}

} // namespace kivHtml
