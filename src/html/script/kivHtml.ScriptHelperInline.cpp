/*
 * Replaces calls such as f(event, 1) in a listener's text by the text of the called helper, with
 * the arguments put in place of the parameters. Inline finds the calls, BuildBody binds the
 * arguments and yields the helper's body, and the body is compiled to one expression where
 * possible; Inline then runs again on the outcome, so calls made by helpers are replaced too.
 * Object patterns among the parameters are first flattened into plain parameters with matching
 * arguments. The recursion is held in by the depth, the chain of helpers being expanded, the room
 * left for text and FAttempts, which all expansions of one inliner share.
 */
#include "html/script/kivHtml.ScriptHelperInline.h"

#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptEval.h"
#include "html/script/kivHtml.ScriptExpansion.h"
#include "html/script/kivHtml.ScriptFolding.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

QString HiTrim(const QString &AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

TRegexMatch HiMatch(const QString &AText, const QString &APattern) { return RegExMatch(AText, APattern, TRegExOption::roNone); }

// FindMatchingScriptBracket gives the index just after the closing bracket, so comparing it with
// the size proves that the first bracket spans the whole text. For "{a}{b}" it gives 3 while the
// size is 6, and the answer is false.
bool HiBracketedWhole(const QString &AText, QChar AOpen, QChar AClose)
{
  int close = 0;
  return !AText.isEmpty() && AText[0] == AOpen && FindMatchingScriptBracket(AText, 1, AOpen, close, AClose) &&
         close == AText.size();
}

bool HiIsBlank(QChar C) { return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r'; }

const QString HiKIdentifier = QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$");
// Keys are bare identifiers here: an entry with a quoted, numeric or computed key does not match,
// so its literal is refused.
const QString HiKLiteralKeyValue = QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*(.+?)\\s*$");
const QString HiKPatternKeyArray = QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*(\\[.*\\])\\s*$");
const QString HiKPatternKeyObject = QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*(\\{.*\\})\\s*$");
const QString HiKPatternKeyAlias =
    QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*:\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$");
const QString HiKPatternBareName = QStringLiteral("(?s)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$");
const QString HiKPatternArrayElement = QStringLiteral("(?s)^[A-Za-z_$][A-Za-z0-9_$]*(?:\\s*=\\s*.+)?$");
const QString HiKReturnWord = QStringLiteral("(?is)\\breturn\\b");

// The entries of an object literal as keys and values; false for any other entry form, an
// empty value or a repeated key.
bool HiReadObjectLiteralEntries(const QString &ALiteral, QStringList &AKeys, QStringList &AValues)
{
  AKeys.clear();
  AValues.clear();
  const QString literal = HiTrim(ALiteral);
  if (!HiBracketedWhole(literal, u'{', u'}'))
    return false;
  const QString inner = literal.mid(1, literal.size() - 2);
  // The empty literal must be accepted before the split, which would return one empty piece and so
  // fail as an entry. For the same reason a trailing comma, as in {a: 1,}, makes the literal
  // unreadable.
  if (HiTrim(inner).isEmpty())
    return true;
  QStringList items;
  if (!SplitScriptArgumentList(inner, items))
    return false;
  for (const QString &item : std::as_const(items)) {
    QString key, value;
    if (const TRegexMatch m = HiMatch(item, HiKLiteralKeyValue); m.Success()) {
      key = m.Captured(1);
      value = HiTrim(m.Captured(2));
    } else if (RegExIsMatch(HiTrim(item), HiKIdentifier, TRegExOption::roNone)) {
      // The shorthand {a} stands for {a: a}, so the name serves as both key and value.
      key = value = HiTrim(item);
    } else {
      return false;
    }
    if (value.isEmpty() || AKeys.contains(key))
      return false;
    AKeys.append(key);
    AValues.append(value);
  }
  return true;
}

// Array literals may have holes: in [1,,2] the middle piece is blank and becomes the text
// undefined, which keeps the later elements in their positions.
QString HiUndefinedIfBlank(const QString &AText)
{
  const QString t = HiTrim(AText);
  return t.isEmpty() ? QStringLiteral("undefined") : t;
}

// One object pattern against one object literal. ALevel 0 is a parameter's own pattern, 1 a
// pattern nested in it (deeper nesting is refused). AIndexes: the parameter index, then the
// entry index of the enclosing level.
bool HiFlattenObjectLevel(const QString &APattern, const QString &ALiteral, int ALevel, const QList<int> &AIndexes,
                        QStringList &AP, QStringList &AA)
{
  const QString pattern = HiTrim(APattern);
  if (ALevel > 1 || !HiBracketedWhole(pattern, u'{', u'}'))
    return false;
  QStringList keys, values;
  if (!HiReadObjectLiteralEntries(ALiteral, keys, values))
    return false;
  QStringList entries;
  const QString inner = pattern.mid(1, pattern.size() - 2);
  if (!HiTrim(inner).isEmpty() && !SplitScriptArgumentList(inner, entries))
    return false;
  // An entry uses up one key at most, so a literal with more keys than the pattern has entries is
  // sure to leave one over.
  if (keys.size() > entries.size())
    return false;
  QStringList used;
  // Only looks the key up. The caller records it in used, also when the literal lacks the key, so
  // that a pattern naming a key twice is refused.
  const auto take = [&](const QString &AKey, QString &AValue) {
    const qsizetype at = keys.indexOf(AKey);
    if (at < 0)
      return false;
    AValue = values[at];
    return true;
  };
  for (int j = 0; j < entries.size(); ++j) {
    const QString &entry = entries[j];
    if (const TRegexMatch m = HiMatch(entry, HiKPatternKeyArray); m.Success()) {
      const QString key = m.Captured(1);
      QString value;
      if (used.contains(key) || !take(key, value))
        return false;
      used.append(key);
      const QString arrayPattern = HiTrim(m.Captured(2));
      QStringList names, elements;
      // The greedy regular expression also matches a pattern with a default, such as a: [x] = [1];
      // HiBracketedWhole turns it away because the first bracket closes before the end. The counts
      // must be equal: [x, y] against [1] is refused, not filled up with undefined.
      if (!HiBracketedWhole(arrayPattern, u'[', u']') || !HiBracketedWhole(value, u'[', u']') ||
          !SplitScriptArgumentList(arrayPattern.mid(1, arrayPattern.size() - 2), names) ||
          !SplitScriptArgumentList(value.mid(1, value.size() - 2), elements) || names.size() != elements.size())
        return false;
      for (int e = 0; e < names.size(); ++e) {
        const QString name = HiTrim(names[e]);
        if (name.isEmpty()) {
          // A hole still needs a parameter name, or the parameter and argument lists would drift
          // apart. For (e, {a: [, y]}) the first element gives __kvb_object_array_hole_1_0_0:
          // parameter 1, entry 0, element 0. The value is kept too, so BuildBody checks it like
          // every other argument.
          AP.append(ALevel == 0 ? QString::asprintf("__kvb_object_array_hole_%d_%d_%d", AIndexes.value(0), j, e)
                                : QString::asprintf("__kvb_object_object_array_hole_%d_%d_%d_%d", AIndexes.value(0),
                                                    AIndexes.value(1), j, e));
          AA.append(HiUndefinedIfBlank(elements[e]));
        } else if (name.startsWith(u'{')) {
          if (!HiFlattenObjectLevel(name, elements[e], ALevel + 1, {AIndexes.value(0), j}, AP, AA))
            return false;
        } else if (RegExIsMatch(name, HiKPatternArrayElement, TRegExOption::roNone)) {
          // The element goes over with its default, as in x = 5; BuildBody chooses between value
          // and default later. A rest element such as ...r does not match and refuses the whole
          // pattern.
          AP.append(name);
          AA.append(HiUndefinedIfBlank(elements[e]));
        } else {
          return false;
        }
      }
      continue;
    }
    if (const TRegexMatch m = HiMatch(entry, HiKPatternKeyObject); m.Success()) {
      const QString key = m.Captured(1);
      QString value;
      if (used.contains(key) || !take(key, value))
        return false;
      used.append(key);
      // Every key of the nested literal must be used: the nested level checks that itself.
      if (!HiFlattenObjectLevel(m.Captured(2), value, ALevel + 1, {AIndexes.value(0), j}, AP, AA))
        return false;
      continue;
    }
    QString key, alias, defaultText;
    if (const TRegexMatch m = HiMatch(entry, HiKPatternKeyAlias); m.Success()) {
      key = m.Captured(1);
      alias = m.Captured(2);
      defaultText = HiTrim(m.Captured(3));
    } else if (const TRegexMatch b = HiMatch(entry, HiKPatternBareName); b.Success()) {
      key = alias = b.Captured(1);
      defaultText = HiTrim(b.Captured(2));
    } else {
      return false;
    }
    if (used.contains(key))
      return false;
    used.append(key);
    QString value;
    // A key absent from the literal is accepted only when the pattern has a default. The argument
    // then becomes undefined, which makes BuildBody take that default: {a: x = 5} against {} gives
    // the parameter x=5 and the argument undefined.
    if (!take(key, value)) {
      if (defaultText.isEmpty())
        return false;
      value = QStringLiteral("undefined");
    }
    AP.append(defaultText.isEmpty() ? alias : alias + u'=' + defaultText);
    AA.append(value);
  }
  // A key the pattern does not name would drop its value without any check. The count test above
  // misses some cases: {a, b = 1} against {a: 1, c: 2} has two of each, yet c is left over.
  for (const QString &key : std::as_const(keys))
    if (!used.contains(key))
      return false;
  return true;
}

// The text a parameter's uses become: the value in parentheses, except a quoted string, which
// keeps its bare form (no operator can bind into it) so that the calls the listener's outcomes
// are read from, such as setCustomValidity('...'), keep the shape they are recognised by.
QString BoundValueText(const QString &AValue)
{
  const QString v = HiTrim(AValue);
  // Equal quotes at both ends do not prove a single string, as 'a' + 'b' shows, hence the
  // additional literal test.
  if (v.size() >= 2 && (v[0] == u'\'' || v[0] == u'"') && v.back() == v[0] && IsScriptSimpleLiteral(v))
    return v;
  // Without parentheses the value 1 + 2 put into x * 3 would become 1 + 2 * 3.
  return u'(' + AValue + u')';
}

} // namespace

// Turns the parameters e,{a,b=2},c with the arguments ,{a:1},7 into e,a,b=2,c and ,1,undefined,7.
// True with both texts unchanged when no parameter is an object pattern; on false the outputs are
// still copies of the inputs.
bool FlattenObjectParameterPatterns(const QString &AParameters, const QString &AArguments, QString &ANewParameters,
                                    QString &ANewArguments)
{
  ANewParameters = AParameters;
  ANewArguments = AArguments;
  QStringList parameters;
  if (!SplitScriptArgumentList(AParameters, parameters) || parameters.isEmpty())
    return false;
  for (QString &p : parameters)
    p = HiTrim(p);
  // The event parameter has no entry in the argument text, so a pattern in its place has no
  // literal to be matched with.
  if (parameters.first().startsWith(u'{'))
    return false;
  bool any = false;
  for (int k = 1; k < parameters.size(); ++k)
    any = any || parameters[k].startsWith(u'{');
  if (!any)
    return true;
  QStringList arguments;
  if (!ParseTrailingArguments(AArguments, arguments))
    return false;
  // Collected apart from the outputs because a pattern can fail after some of its names were
  // already appended.
  QStringList P, A;
  for (int k = 0; k < parameters.size(); ++k) {
    const QString &parameter = parameters[k];
    if (k == 0) {
      P.append(parameter);
      continue;
    }
    if (!parameter.startsWith(u'{')) {
      P.append(parameter);
      // Argument k - 1 belongs to parameter k, since the event is not among the arguments. A
      // missing argument adds nothing and cannot shift later ones: the arguments have run out by
      // then, and a pattern further on fails for want of its literal.
      if (k - 1 < arguments.size())
        A.append(arguments[k - 1]);
      continue;
    }
    if (k - 1 >= arguments.size() || !HiBracketedWhole(parameter, u'{', u'}') ||
        !HiBracketedWhole(HiTrim(arguments[k - 1]), u'{', u'}'))
      return false;
    if (!HiFlattenObjectLevel(parameter, arguments[k - 1], 0, {k}, P, A))
      return false;
  }
  // Arguments beyond the last parameter are kept for a rest parameter. With (e, {a}, ...r) and {a:
  // 1}, 2, 3 the loop above takes the first two and this one adds 3. Without a rest parameter
  // BuildBody refuses the surplus.
  for (int k = parameters.size() - 1; k < arguments.size(); ++k)
    A.append(arguments[k]);
  ANewParameters = P.join(u',');
  ANewArguments = A.isEmpty() ? QString() : u',' + A.join(u',');
  return true;
}

// Both tests are needed: the probe binds free identifiers to 2, so x + 1 would pass it although x
// means nothing inside the helper's body. Only the event may be named in an argument that is moved
// there.
bool IsSelfContainedScriptArgument(const QString &AExpression, const QString &AEventName)
{
  return ScriptExpressionFreeIdentifiers(AExpression, AEventName).isEmpty() && ProbeScriptExpression(AExpression, AEventName);
}

// The table is searched with the lower-case name, so the case of the call does not matter. Null
// for an unknown helper and for one that is not directly callable. The pointer refers to the
// table's own entry.
const TSimpleEventCallbackDefinition *TScriptHelperInliner::Callable(const QString &AName) const
{
  const auto it = FDefinitions.constFind(AName.toLower());
  if (it == FDefinitions.constEnd() || !it->DirectlyCallable)
    return nullptr;
  return &it.value();
}

// Lists the calls from left to right, none overlapping another, which lets Inline replace them
// from the back. Comments and quoted text are stepped over, so a call written in them is not a
// site; this includes everything between backticks.
void TScriptHelperInliner::FindHelperCallSites(const QString &AText, const QString &AEventName,
                                               QList<TSimpleEventHelperCallSite> &ASites) const
{
  ASites.clear();
  const QString eventName = AEventName.isEmpty() ? QStringLiteral("event") : AEventName;
  const int n = int(AText.size());
  int i = 0;  // 0-based
  while (i < n) {
    const QChar c = AText[i];
    if (c == u'/' && i + 1 < n && AText[i + 1] == u'/') {
      while (i < n && AText[i] != u'\n')
        ++i;
      continue;
    }
    if (c == u'/' && i + 1 < n && AText[i + 1] == u'*') {
      const qsizetype end = AText.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? n : int(end) + 2;
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      // A backslash skips the character after it, so an escaped quote does not end the string. An
      // open string takes the index past the end, which the outer loop condition allows for.
      for (++i; i < n && AText[i] != c; ++i)
        if (AText[i] == u'\\')
          ++i;
      ++i;
      continue;
    }
    if (!IsScriptIdentifierChar(c)) {
      ++i;
      continue;
    }
    int e = i + 1;
    while (e < n && IsScriptIdentifierChar(AText[e]))
      ++e;
    if (!IsScriptIdentifierStartChar(c) || c.unicode() > 127) {  // a number or an inner word
      i = e;
      continue;
    }
    const int start = i;
    // Set before the tests below, so each refusal resumes right after the name and the text in the
    // parentheses is still scanned. In g(f(event)) the call of f is found when g is no helper.
    i = e;
    int b = start - 1;
    while (b >= 0 && HiIsBlank(AText[b]))
      --b;
    // After a dot the name is a member, as in obj.f(event), and not the helper f.
    if (b >= 0 && AText[b] == u'.')
      continue;
    const QString name = AText.mid(start, e - start);
    if (!Callable(name))
      continue;
    int p = e;
    while (p < n && HiIsBlank(AText[p]))
      ++p;
    int close = 0;
    if (p >= n || AText[p] != u'(' || !FindMatchingScriptBracket(AText, p + 1, u'(', close, u')'))
      continue;
    QStringList arguments;
    if (!SplitScriptArgumentList(AText.mid(p + 1, close - p - 2), arguments) || arguments.isEmpty())
      continue;
    const QString first = HiTrim(arguments.first());
    // Only calls that hand on the event as first argument count. An empty list f() gives one empty
    // piece, which fails here.
    if (!ScriptSameText(first, eventName) && !ScriptSameText(first, u"event"))
      continue;
    TSimpleEventHelperCallSite site;
    site.HelperName = name;
    site.EventArgument = first;
    for (int k = 1; k < arguments.size(); ++k)
      site.ArgumentTail += u',' + HiTrim(arguments[k]);
    // The position is 1-based and the length runs from the name to the closing parenthesis: in
    // x=f(event) they are 3 and 8.
    site.StartPosition = start + 1;
    site.Length = close - start;
    ASites.append(site);
    // Helper calls inside the arguments are not listed as sites of their own; BuildBody expands
    // them when it binds each argument.
    i = close;  // 0-based index after the ")"
  }
}

void TScriptHelperInliner::InlineHelperCalls(const QString &AText, const QString &AEventName, const QString &AChain,
                                             QString &AResult, int ADepth)
{
  Inline(AText, AEventName, AChain, AResult, ADepth, KScriptInlinedBodyMaxLength);
}

// AResult starts as the unchanged text and a call that cannot be replaced stays in it, so there is
// no failure to report. ARoom limits the length of the whole text, not of a single replacement.
// AChain must begin and end with a bar.
void TScriptHelperInliner::Inline(const QString &AText, const QString &AEventName, const QString &AChain,
                                  QString &AResult, int ADepth, qsizetype ARoom)
{
  AResult = AText;
  if (HiTrim(AText).isEmpty() || ADepth >= KScriptHelperInlineMaxDepth)
    return;
  QList<TSimpleEventHelperCallSite> sites;
  FindHelperCallSites(AResult, AEventName, sites);
  // From the back, because a replacement changes the length and would move the positions of all
  // sites after it.
  for (qsizetype s = sites.size() - 1; s >= 0; --s) {
    const TSimpleEventHelperCallSite &site = sites[s];
    const TSimpleEventCallbackDefinition *definition = Callable(site.HelperName);
    // A helper already being expanded is left alone, which stops direct and mutual recursion. The
    // bars on both sides keep one identity from matching inside a longer one.
    if (!definition || AChain.contains(u'|' + definition->Identity + u'|'))
      continue;
    // The room the replacement may take so that the whole text stays within ARoom.
    const qsizetype room = ARoom - (AResult.size() - site.Length);
    // Two characters are needed for the parentheses around a compiled expression. The nested call
    // below gets room - 2 for the same reason.
    if (room <= 2)
      continue;
    QString body;
    if (!BuildBody(*definition, site.EventArgument, site.ArgumentTail, body, ADepth, AChain, room))
      continue;
    const QString chain = AChain + definition->Identity + u'|';
    // An arrow function with an expression body has no return of its own, but the body compiler
    // expects the text to end in one.
    const QString expressionText = definition->ImplicitReturn ? QStringLiteral("return ") + body : body;
    QString expression, replacement;
    if (CompileHelperBodyExpression(expressionText, site.EventArgument, expression)) {
      QString inlined;
      Inline(expression, site.EventArgument, chain, inlined, ADepth + 1, room - 2);
      // The value must evaluate: a compiled chain can nest past the evaluator's depth, and such
      // an expression would fail in every run (the helper then counts as not convertible).
      if (ProbeScriptExpression(inlined, site.EventArgument))
        replacement = u'(' + inlined + u')';
    }
    // No usable expression was produced. A helper that returns a value cannot be pasted as
    // statements, so its call becomes the KScriptInvalidHelperReturn text; one without a return is
    // put in as its statements, with its own calls expanded.
    if (replacement.isEmpty()) {
      if (definition->ImplicitReturn || RegExIsMatch(body, HiKReturnWord))
        replacement = KScriptInvalidHelperReturn;
      else
        Inline(body, site.EventArgument, chain, replacement, ADepth + 1, room);
    }
    if (replacement.size() > room)
      continue;  // stays as written
    AResult.replace(site.StartPosition - 1, site.Length, replacement);
  }
}

bool TScriptHelperInliner::BuildHelperInvocationBody(const TSimpleEventCallbackDefinition &ADefinition,
                                                     const QString &AEventArgument, const QString &AArgumentTail,
                                                     QString &ABody, int ADepth, const QString &AChain)
{
  return BuildBody(ADefinition, AEventArgument, AArgumentTail, ABody, ADepth, AChain, KScriptInlinedBodyMaxLength);
}

// Yields the helper's body with every parameter replaced by its argument or default. ABody is
// filled only on success and is empty on each false, which Inline answers by leaving the call as
// written.
bool TScriptHelperInliner::BuildBody(const TSimpleEventCallbackDefinition &ADefinition, const QString &AEventArgument,
                                     const QString &AArgumentTail, QString &ABody, int ADepth, const QString &AChain,
                                     qsizetype ARoom)
{
  ABody.clear();
  // The depth limit alone does not bound the work: if each helper calls two others, the number of
  // bodies doubles with every level. Failed attempts count as well.
  if (FAttempts >= KScriptHelperInlineMaxAttempts)
    return false;
  ++FAttempts;
  bool overflow = false;
  if (HiTrim(ADefinition.ParameterText).isEmpty()) {
    // A helper without parameters takes no further arguments, but its body may still refer to the
    // event by EventObjectName, which is replaced by the caller's name for it.
    if (!HiTrim(AArgumentTail).isEmpty())
      return false;
    QString body = ADefinition.BodyText;
    if (!HiTrim(ADefinition.EventObjectName).isEmpty())
      body = ReplaceScriptIdentifierCapped(body, HiTrim(ADefinition.EventObjectName), AEventArgument, ARoom, overflow);
    if (overflow)
      return false;
    ABody = body;
    return true;
  }
  QString arrayParameters, arrayArguments, parameters, arguments;
  if (!FlattenDestructuredParameters(ADefinition.ParameterText, AArgumentTail, arrayParameters, arrayArguments) ||
      !FlattenObjectParameterPatterns(arrayParameters, arrayArguments, parameters, arguments))
    return false;
  QStringList names, defaults;
  int restIndex = -1;
  if (!ParseScriptParameterList(parameters, names, defaults, restIndex) || names.isEmpty())
    return false;
  QStringList values;
  if (!ParseTrailingArguments(arguments, values))
    return false;
  // The first name is the event, so (e, a) has room for one value; more are accepted only with a
  // rest parameter.
  if (restIndex < 0 && values.size() > names.size() - 1)
    return false;
  const QString chain = AChain + ADefinition.Identity + u'|';
  QString body = ADefinition.BodyText;
  // Runs parallel to names: bound[k] is the text for names[k]. The rest parameter therefore adds
  // an empty entry.
  QStringList bound{AEventArgument};
  for (int i = 1; i < names.size(); ++i) {
    if (i == restIndex) {
      QStringList restValues;
      // The rest parameter takes all values from its own position on, possibly none. For (e, a,
      // ...r) with 1, 2, 3 it starts at index 1 and collects 2 and 3.
      for (int k = i - 1; k < values.size(); ++k) {
        QString value;
        Inline(values[k], AEventArgument, chain, value, ADepth + 1, ARoom);
        if (!IsSelfContainedScriptArgument(value, AEventArgument))
          return false;
        restValues.append(value);
      }
      QString rewritten;
      // The expansion takes no length limit, unlike the capped replacement used for the other
      // parameters, so its result is measured afterwards.
      if (!ExpandLocalCollectionReferences(body, names[i], restValues, false, rewritten) || rewritten.size() > ARoom)
        return false;
      body = rewritten;
      bound.append(QString());
      continue;
    }
    QString value;
    const bool hasArgument = i - 1 < values.size();
    // As in JavaScript, a written undefined also selects the default. If there is no default it is
    // bound as a value, whereas a missing argument without default refuses the call.
    const bool useDefault = !hasArgument || (ScriptSameText(HiTrim(values[i - 1]), u"undefined") && !defaults[i].isEmpty());
    if (useDefault) {
      if (defaults[i].isEmpty())
        return false;
      QString text = defaults[i];
      // A default may use the parameters before it: in (e, a, b = a + 1) with 2 for a, the text
      // for b becomes (2) + 1.
      for (int k = 0; k < i && !overflow; ++k)
        if (k != restIndex)
          text = ReplaceScriptIdentifierCapped(text, names[k], u'(' + bound[k] + u')', ARoom, overflow);
      if (overflow)
        return false;
      Inline(text, names[0], chain, value, ADepth + 1, ARoom);
      if (!IsSelfContainedScriptArgument(value, names[0]))
        return false;
    } else {
      // Expanded before the test, since a helper call in an argument can count as self-contained
      // only once it is replaced. The chain already holds this helper, so a call of it within its
      // own argument is not expanded.
      Inline(values[i - 1], AEventArgument, chain, value, ADepth + 1, ARoom);
      if (!IsSelfContainedScriptArgument(value, AEventArgument))
        return false;
    }
    bound.append(value);
    body = ReplaceScriptIdentifierCapped(body, names[i], BoundValueText(value), ARoom, overflow);
    if (overflow)
      return false;
  }
  // The event's name comes last. For (e, ev) called with an event named ev, an earlier replacement
  // would turn e into ev, and the second parameter's value would then overwrite it.
  body = ReplaceScriptIdentifierCapped(body, names[0], AEventArgument, ARoom, overflow);
  if (overflow)
    return false;
  ABody = body;
  return true;
}

// The chain starts with the listener's own identity, so a listener that calls itself is not
// expanded into itself. Each call creates its own inliner, so the attempts spent on one listener
// do not count against the next.
QString InlineListenerHelperCalls(const TScriptCallbackDefinitions &ADefinitions, const QString &ABody,
                                  const QString &AEventName, const QString &AIdentity)
{
  TScriptHelperInliner inliner(ADefinitions);
  QString result;
  inliner.InlineHelperCalls(ABody, AEventName, u'|' + AIdentity + u'|', result, 0);
  return result;
}

} // namespace kivHtml
