/*
 * Turns the DOM writes of simple mail scripts into edits of the parsed tree. Dataset keys and
 * style, reflected and Boolean property names are first converted to attribute or CSS names, and a
 * name that fails its shape check ends the operation before the node is touched. Dataset and style
 * changes then go through SetElementAttribute or RemoveElementAttribute, which normalise the name
 * and set SyntaxModified on the element. Style edits read the whole "style" attribute into a list,
 * change the list and write it back as text; class edits do the same with tokens and end in
 * WriteClassList. Text operations build a new text node and hand its ownership to the element.
 */
#include "html/script/kivHtml.ScriptDomOps.h"

#include <QStringList>

#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

// Group 1 is the value without its priority: "red ! IMPORTANT" gives "red". The end anchor means
// that only a marker closing the value counts.
const QString KImportantPattern = QStringLiteral(R"RX((?is)^(.*?)\s*!\s*important\s*$)RX");
// Group 2 is the third argument, and the back-reference \1 makes it close with the quote that
// opened it. The second argument must be a quoted string or a bare identifier; a call or a sum
// there does not match.
const QString KSetPropertyPriorityPattern = QStringLiteral(
    R"RX((?is)setProperty\s*\(\s*['"][^'"]+['"]\s*,\s*(?:'[^']*'|"[^"]*"|[A-Za-z_$][A-Za-z0-9_$]*)\s*,\s*(['"])([^'"]*)\1\s*\)\s*;?\s*$)RX");

// Script spellings of properties whose attribute is the same word in lower case, with "htmlFor" as
// the one exception (see ReflectedPropertyToAttributeName). A new entry whose attribute is named
// differently needs a case of its own there.
const char16_t *const KReflectedProperties[] = {
    u"title",  u"lang",   u"dir",          u"value",   u"name",      u"type",         u"placeholder", u"href",
    u"src",    u"alt",    u"role",         u"rel",     u"target",    u"download",     u"accept",      u"action",
    u"method", u"enctype", u"autocomplete", u"pattern", u"min",       u"max",          u"step",        u"rows",
    u"cols",   u"htmlFor", u"tabIndex",    u"maxLength", u"minLength", u"colSpan",    u"rowSpan",     u"contentEditable",
    u"inputMode", u"spellcheck", u"draggable"};
const char16_t *const KBooleanProperties[] = {u"hidden",   u"disabled", u"checked",   u"selected", u"multiple",
                                              u"required", u"readOnly", u"autofocus", u"open",     u"controls",
                                              u"loop",     u"muted",    u"autoplay"};

bool IsDomOpsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

// Plain ASCII ranges instead of QChar's Unicode classes, so an accented or non-Latin letter fails
// the shape checks below, and adding 32 to a capital gives its small letter.
bool IsAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool IsAsciiUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// ^[A-Za-z_][A-Za-z0-9_]*$
bool IsDatasetKeyShape(const QString &AKey)
{
  if (AKey.isEmpty())
    return false;
  for (qsizetype i = 0; i < AKey.size(); ++i) {
    const QChar c = AKey[i];
    const bool ok = IsAsciiLower(c) || IsAsciiUpper(c) || c == u'_' || (i > 0 && IsAsciiDigit(c));
    if (!ok)
      return false;
  }
  return true;
}

// ^--[A-Za-z_][A-Za-z0-9_-]{0,125}$
bool IsCustomPropertyShape(const QString &AName)
{
  // The upper limit is the pattern's own: two hyphens, one first character and up to 125 more make
  // 128. The first character after the hyphens can be neither a digit nor a hyphen, so "--1a" and
  // "---a" are refused.
  if (AName.size() < 3 || AName.size() > 128 || !AName.startsWith(u"--"))
    return false;
  for (qsizetype i = 2; i < AName.size(); ++i) {
    const QChar c = AName[i];
    const bool ok = IsAsciiLower(c) || IsAsciiUpper(c) || c == u'_' || (i > 2 && (IsAsciiDigit(c) || c == u'-'));
    if (!ok)
      return false;
  }
  return true;
}

// ^-?[a-z][a-z0-9-]{0,127}$
bool IsCssNameShape(const QString &AName)
{
  // A leading vendor hyphen is stepped over and not counted in the 128 characters. A lone "-"
  // leaves no character at i and is refused by the size test that comes before the index.
  qsizetype i = AName.startsWith(u'-') ? 1 : 0;
  if (i >= AName.size() || !IsAsciiLower(AName[i]) || AName.size() - i > 128)
    return false;
  for (++i; i < AName.size(); ++i) {
    const QChar c = AName[i];
    if (!(IsAsciiLower(c) || IsAsciiDigit(c) || c == u'-'))
      return false;
  }
  return true;
}

bool IsClassSeparator(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

// A token with white space inside would be read back as two classes once the list is joined with
// spaces, so it is refused before any edit.
bool IsClassTokenAcceptable(const QString &AToken)
{
  if (AToken.isEmpty())
    return false;
  for (const QChar c : AToken)
    if (IsClassSeparator(c))
      return false;
  return true;
}

// AFound gets the table's spelling, not the caller's, so callers can compare it exactly and derive
// the attribute name from it. It is left alone when nothing matches.
bool FindPropertyName(const char16_t *const *ANames, size_t ACount, const QString &AProperty, QString &AFound)
{
  for (size_t i = 0; i < ACount; ++i)
    if (ScriptSameText(AProperty, QStringView(ANames[i]))) {
      AFound = QString::fromUtf16(ANames[i]);
      return true;
    }
  return false;
}

// The position of the first ":" outside quotes and parentheses, -1 when none.
qsizetype FindDeclarationColon(const QString &AText)
{
  QChar quote;
  int depth = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    // The character after a backslash is skipped both inside and outside quotes, so an escaped
    // quote neither opens nor closes a string.
    if (c == u'\\') {
      ++i;
      continue;
    }
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"')
      quote = c;
    else if (c == u'(')
      ++depth;
    else if (c == u')' && depth > 0)
      --depth;
    else if (c == u':' && depth == 0)
      return i;
  }
  return -1;
}

} // namespace

bool IsScriptAttributeNameAcceptable(const QString &AName)
{
  if (AName.isEmpty())
    return false;
  for (const QChar c : AName) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == u'"' || u == u'\'' || u == u'<' || u == u'>' ||
        u == u'/' || u == u'=' || u == 0xFFFD)
      return false;
  }
  return true;
}

bool SetElementAttribute(THtmlNode *ANode, const QString &AName, const QString &AValue)
{
  if (!IsDomOpsElement(ANode))
    return false;
  const QString name = TrimAscii(AName).toLower();
  if (!IsScriptAttributeNameAcceptable(name))
    return false;
  // A missing attribute reads as empty text, so writing an empty value to one stops here.
  // ToggleElementAttribute therefore appends its empty entry itself.
  if (ScriptSameText(ANode->Attr(name), AValue))
    return false;
  ANode->Attributes.SetValue(name, AValue);
  ANode->SyntaxModified = true;
  return true;
}

bool RemoveElementAttribute(THtmlNode *ANode, const QString &AName)
{
  if (!IsDomOpsElement(ANode))
    return false;
  const QString name = TrimAscii(AName).toLower();
  // The name is not tested with IsScriptAttributeNameAcceptable: removing an entry writes no name,
  // so an oddly named attribute from the mail can still be taken out.
  const int i = name.isEmpty() ? -1 : ANode->Attributes.IndexOfName(name);
  if (i < 0)
    return false;
  ANode->Attributes.Delete(i);
  ANode->SyntaxModified = true;
  return true;
}

bool ToggleElementAttribute(THtmlNode *ANode, const QString &AName, bool AHasForce, bool AForce)
{
  if (!IsDomOpsElement(ANode))
    return false;
  const QString name = TrimAscii(AName).toLower();
  if (name.isEmpty())
    return false;
  const bool present = ANode->Attributes.IndexOfName(name) >= 0;
  // Without a force value the state flips; with one it is the state to reach, so forcing True on a
  // present attribute or False on a missing one changes nothing.
  const bool wanted = AHasForce ? AForce : !present;
  if (wanted == present)
    return false;
  if (!wanted)
    return RemoveElementAttribute(ANode, name);
  if (!IsScriptAttributeNameAcceptable(name))
    return false;
  // Appended rather than set, because setting an empty value stands for removal, while a Boolean
  // attribute has to exist with an empty value.
  ANode->Attributes.Append(name, QString());
  ANode->SyntaxModified = true;
  return true;
}

// Each capital becomes a hyphen and its small letter: "userId" gives "data-user-id" and "URL"
// gives "data-u-r-l". The length limit applies to the trimmed key, before hyphens are added. On
// failure the output is empty.
bool DatasetKeyToAttributeName(const QString &AKey, QString &AAttributeName)
{
  AAttributeName.clear();
  const QString key = TrimAscii(AKey);
  if (key.isEmpty() || key.size() > KScriptDatasetKeyMaxLength || !IsDatasetKeyShape(key))
    return false;
  QString out = QStringLiteral("data-");
  for (const QChar c : key) {
    if (IsAsciiUpper(c)) {
      out += u'-';
      out += QChar(c.unicode() + 32);
    } else {
      out += c;
    }
  }
  AAttributeName = out;
  return true;
}

bool SetDatasetValue(THtmlNode *ANode, const QString &AKey, const QString &AValue)
{
  QString name;
  return DatasetKeyToAttributeName(AKey, name) && SetElementAttribute(ANode, name, AValue);
}

bool DeleteDatasetValue(THtmlNode *ANode, const QString &AKey)
{
  QString name;
  return DatasetKeyToAttributeName(AKey, name) && RemoveElementAttribute(ANode, name);
}

// Accepts both script and CSS spellings: "fontSize" and "font-size" both give "font-size", and
// "WebkitTransform" gives "-webkit-transform" because its first capital also yields a hyphen.
// Custom properties skip the conversion and keep their capitals. The output is empty on failure.
bool StylePropertyToCssName(const QString &APropertyName, QString &ACssName)
{
  ACssName.clear();
  QString name = TrimAscii(APropertyName);
  if (name.isEmpty() || name.size() > KScriptStyleNameMaxLength)
    return false;
  // "float" is a reserved word in older script, so the DOM names this property "cssFloat"; the
  // usual conversion would give "css-float".
  if (ScriptSameText(name, u"cssFloat"))
    name = QStringLiteral("float");
  if (name.startsWith(u"--")) {
    if (!IsCustomPropertyShape(name))
      return false;
    ACssName = name;
    return true;
  }
  QString out;
  out.reserve(name.size() + 8);
  for (const QChar c : name) {
    if (c == u'-' || IsAsciiDigit(c) || IsAsciiLower(c)) {
      out += c;
    } else if (IsAsciiUpper(c)) {
      out += u'-';
      out += QChar(c.unicode() + 32);
    } else {
      return false;
    }
  }
  // The "ms" prefix is written in small letters in script, so no capital supplies its leading
  // hyphen: "msTransform" has become "ms-transform" and needs one more.
  if (out.startsWith(u"ms-"))
    out.prepend(u'-');
  // The loop only checks single characters; this catches wrong forms such as a leading digit or a
  // lone hyphen.
  if (!IsCssNameShape(out))
    return false;
  ACssName = out;
  return true;
}

// Custom property names are case-sensitive in CSS, so "--Gap" and "--gap" stay two properties, and
// one of them never equals an ordinary name.
bool SameStylePropertyName(const QString &A, const QString &B)
{
  if (A.startsWith(u"--") || B.startsWith(u"--"))
    return A == B;
  return ScriptSameText(A, B);
}

// Works in two stages: the text is cut at each ";" outside quotes and parentheses, then each piece
// is read by itself. Broken nesting fails the whole text, while a piece without a usable name or
// value is only skipped: "color:red; junk; color:blue !important" gives one entry, "color" with
// the value "blue" and the priority "important". The list is filled only at the end, so a nesting
// failure leaves it empty; a text that is too long leaves it as it was.
bool ParseStyleDeclarations(const QString &AText, QList<TSimpleDomStyleDeclaration> *AList)
{
  if (!AList || AText.size() > KScriptStyleTextMaxLength)
    return false;
  AList->clear();
  QStringList pieces;
  QChar quote;
  int depth = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == u'\\') {
      ++i;
      continue;
    }
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth == 0)
        return false;
      // Depth keeps a ";" inside parentheses from ending a declaration, as in
      // "url(data:image/png;base64,...)".
      --depth;
    } else if (c == u';' && depth == 0) {
      pieces << AText.mid(start, i - start);
      start = i + 1;
    }
  }
  if (!quote.isNull() || depth > 0)
    return false;
  // The last declaration needs no closing ";". When there is one, this piece is empty and is
  // skipped below for want of a colon.
  pieces << AText.mid(start);
  QList<TSimpleDomStyleDeclaration> out;
  for (const QString &piece : pieces) {
    const QString declaration = TrimAscii(piece);
    const qsizetype colon = FindDeclarationColon(declaration);
    // Covers both a missing colon (-1) and an empty name (0).
    if (colon < 1)
      continue;
    TSimpleDomStyleDeclaration d;
    // Names in style text are CSS names, which ignore ASCII case ("FONT-SIZE" from Office mail):
    // folded first, so the camel-case conversion does not turn their capitals into hyphens.
    // Custom properties keep their case.
    QString name = TrimAscii(declaration.left(colon));
    if (!name.startsWith(u"--"))
      name = name.toLower();
    if (!StylePropertyToCssName(name, d.Name))
      continue;
    d.Value = TrimAscii(declaration.mid(colon + 1));
    if (d.Value.isEmpty())
      continue;
    if (const TRegexMatch m = RegExMatch(d.Value, KImportantPattern); m.Success()) {
      d.Value = TrimAscii(m.Captured(1));
      d.Priority = QStringLiteral("important");
      // A value that was nothing but "!important" is empty once the marker is cut off, so the
      // declaration is dropped.
      if (d.Value.isEmpty())
        continue;
    }
    // Walks backwards so that a removal does not shift the entries still to be visited.
    for (qsizetype k = out.size() - 1; k >= 0; --k)
      if (SameStylePropertyName(out[k].Name, d.Name))
        out.removeAt(k);
    out.append(d);
  }
  *AList = out;
  return true;
}

// Writes the form that ParseStyleDeclarations reads back, for example "color: red; margin: 0
// !important;". An empty list gives an empty text, which the callers take as a reason to remove
// the attribute.
QString SerializeStyleDeclarations(const QList<TSimpleDomStyleDeclaration> &AList)
{
  QString out;
  for (const TSimpleDomStyleDeclaration &d : AList) {
    if (!out.isEmpty())
      out += u' ';
    out += d.Name + QStringLiteral(": ") + d.Value;
    if (d.Priority == u"important")
      out += u" !important";
    out += u';';
  }
  return out;
}

// The text replaces the whole inline style, but only after it has parsed; a text that fails leaves
// the old style standing. One without any usable declaration removes the attribute.
bool SetStyleCssText(THtmlNode *ANode, const QString &AText)
{
  if (!IsDomOpsElement(ANode))
    return false;
  QList<TSimpleDomStyleDeclaration> list;
  if (!ParseStyleDeclarations(AText, &list))
    return false;
  const QString text = SerializeStyleDeclarations(list);
  return text.isEmpty() ? RemoveElementAttribute(ANode, QStringLiteral("style"))
                        : SetElementAttribute(ANode, QStringLiteral("style"), text);
}

bool SetStyleProperty(THtmlNode *ANode, const QString &AName, const QString &AValue, const QString &APriority)
{
  const QString priority = TrimAscii(APriority).toLower();
  if ((!priority.isEmpty() && priority != u"important") || !IsDomOpsElement(ANode))
    return false;
  QString name;
  if (!StylePropertyToCssName(AName, name))
    return false;
  QList<TSimpleDomStyleDeclaration> list;
  // The edit starts from the current style, so when that text does not parse the call gives up
  // rather than replace it with the new property alone.
  if (!ParseStyleDeclarations(ANode->Attr(u"style"), &list))
    return false;
  // The parser keeps one entry per name, so the first hit is the only one.
  qsizetype found = -1;
  for (qsizetype i = 0; i < list.size() && found < 0; ++i)
    if (SameStylePropertyName(list[i].Name, name))
      found = i;
  if (!AValue.isEmpty()) {
    if (found < 0) {
      // The braces follow the field order Name, Priority, Value. All three are strings, so a
      // swapped pair would still compile.
      list.append({name, priority, AValue});
    } else {
      // Value and priority must both match to count as no change; adding or dropping "important"
      // on the same value is a change.
      if (list[found].Value == AValue && ScriptSameText(list[found].Priority, priority))
        return false;
      list[found] = {name, priority, AValue};
    }
  } else {
    // An empty value means removal, which is what RemoveStyleProperty relies on.
    if (found < 0)
      return false;
    list.removeAt(found);
  }
  const QString text = SerializeStyleDeclarations(list);
  return text.isEmpty() ? RemoveElementAttribute(ANode, QStringLiteral("style"))
                        : SetElementAttribute(ANode, QStringLiteral("style"), text);
}

bool RemoveStyleProperty(THtmlNode *ANode, const QString &AName) { return SetStyleProperty(ANode, AName, {}, {}); }

// The priority is returned as written, without a check; SetStyleProperty trims and folds it and
// refuses anything but "important". Empty text stands for a call without a third argument as well
// as for an empty one.
QString ExtractSetPropertyPriority(const QString &ACallText)
{
  const TRegexMatch m = RegExMatch(ACallText, KSetPropertyPriorityPattern);
  return m.Success() ? m.Captured(2) : QString();
}

bool ReflectedPropertyToAttributeName(const QString &AProperty, QString &AAttributeName)
{
  AAttributeName.clear();
  QString found;
  if (!FindPropertyName(KReflectedProperties, std::size(KReflectedProperties), AProperty, found))
    return false;
  // "for" is a reserved word in script, hence the property name "htmlFor". The others only lose
  // their capitals, as "tabIndex" to "tabindex".
  AAttributeName = found == u"htmlFor" ? QStringLiteral("for") : found.toLower();
  return true;
}

bool BooleanPropertyToAttributeName(const QString &AProperty, QString &AAttributeName)
{
  AAttributeName.clear();
  QString found;
  if (!FindPropertyName(KBooleanProperties, std::size(KBooleanProperties), AProperty, found))
    return false;
  AAttributeName = found.toLower();
  return true;
}

bool ReplaceChildrenWithText(THtmlNode *ANode, const QString &AText, TScriptNodeGraveyard *AGraveyard)
{
  if (!IsDomOpsElement(ANode))
    return false;
  if (ANode->Children.Count() == 1 && ANode->Children[0]->Kind == THtmlNodeKind::hnText &&
      ANode->Children[0]->Text == AText)
    return false;
  // Built before the old children go, so AText may refer to the text of one of them.
  auto text = std::make_unique<THtmlNode>(THtmlNodeKind::hnText);
  text->Text = AText;
  text->SyntaxModified = true;
  if (AGraveyard) {
    // ExtractAll hands the children over without freeing them, and the graveyard becomes their
    // owner. Parent is cleared so that a kept node no longer leads back into the tree.
    for (THtmlNode *child : ANode->Children.ExtractAll()) {
      child->Parent = nullptr;
      AGraveyard->emplace_back(child);
    }
  } else {
    ANode->Children.Clear();
  }
  ANode->AppendChild(text.release());
  return true;
}

// Nothing is compared here: each call on an element adds a node, even for a text that is already
// there.
bool InsertTextChild(THtmlNode *ANode, const QString &AText, bool AAtStart)
{
  if (!IsDomOpsElement(ANode))
    return false;
  auto text = std::make_unique<THtmlNode>(THtmlNodeKind::hnText);
  text->Text = AText;
  text->SyntaxModified = true;
  if (AAtStart)
    ANode->InsertChild(0, text.release());
  else
    ANode->AppendChild(text.release());
  ANode->SyntaxModified = true;
  return true;
}

bool WriteClassList(THtmlNode *ANode, const QStringList &ATokens)
{
  if (!IsDomOpsElement(ANode))
    return false;
  const QString joined = ATokens.join(u' ');
  if (ANode->Attr(u"class") == joined)
    return false;
  if (!joined.isEmpty()) {
    ANode->Attributes.SetValue(QStringLiteral("class"), joined);
  } else {
    // Emptying the list keeps the attribute as an empty entry, written by index, since setting an
    // empty value by name would remove it.
    const int i = ANode->Attributes.IndexOfName(u"class");
    if (i >= 0)
      ANode->Attributes.SetValueAt(i, QString());
    else
      ANode->Attributes.Append(QStringLiteral("class"), QString());
  }
  ANode->SyntaxModified = true;
  return true;
}

// Splits the class text into unique tokens, edits that list and writes it back joined by single
// spaces. The rewrite can count as a change by itself: adding "a" to "a  a b" adds no token but
// leaves "a b". An unknown method or an unacceptable token stops before anything is read.
bool ApplyClassListOperation(THtmlNode *ANode, const QString &AMethod, const QString &AToken, bool AForceValue,
                             bool AHasForce, const QString &ANewToken)
{
  const bool add = AMethod == u"add", remove = AMethod == u"remove", toggle = AMethod == u"toggle",
             replace = AMethod == u"replace";
  if (!(add || remove || toggle || replace) || !IsDomOpsElement(ANode) || !IsClassTokenAcceptable(AToken) ||
      (replace && !IsClassTokenAcceptable(ANewToken)))
    return false;
  QStringList tokens;
  const QString current = ANode->Attributes.Value(u"class");
  qsizetype start = -1;
  // Runs one step past the end, where the end counts as a separator, so the last token is stored
  // by the same branch as the others.
  for (qsizetype i = 0; i <= current.size(); ++i) {
    const bool separator = i == current.size() || current[i] == u' ' || current[i] == u'\t' ||
                           current[i] == u'\n' || current[i] == u'\r';
    if (!separator) {
      if (start < 0)
        start = i;
      continue;
    }
    if (start >= 0) {
      const QString token = current.mid(start, i - start);
      if (!tokens.contains(token))
        tokens << token;
      start = -1;
    }
  }
  const qsizetype at = tokens.indexOf(AToken);
  const bool present = at >= 0;
  if (add) {
    if (!present)
      tokens << AToken;
  } else if (remove) {
    if (present)
      tokens.removeAt(at);
  } else if (toggle) {
    const bool wanted = AHasForce ? AForceValue : !present;
    if (wanted && !present)
      tokens << AToken;
    else if (!wanted && present)
      tokens.removeAt(at);
  } else {
    // Replacing a missing token, or a token by itself, returns without the rewrite, so the spacing
    // and duplicates of the class text stay as they are.
    if (!present || ANewToken == AToken)
      return false;
    if (!tokens.contains(ANewToken))
      tokens[at] = ANewToken;
    else
      tokens.removeAt(at);
  }
  return WriteClassList(ANode, tokens);
}

} // namespace kivHtml
