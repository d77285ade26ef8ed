// The element operations of the run-once passes: True only on a real change, the attribute,
// dataset, style, property and class-list rules, text replacement.
#include "runonce_test_util.h"

#include "html/script/kivHtml.ScriptDomOps.h"

using namespace kivHtml;
using namespace kivHtmlRunOnceTest;

namespace {

// Serialises the node and keeps the text through the first '>', so a raw '>' inside an attribute
// value would cut the tag short. The result also shows whether the element was rewritten: an
// untouched tag keeps its source spelling such as id=x, while a changed one comes back with quoted
// values, id="x".
QString StartTag(const THtmlNode *ANode)
{
  const QString html = SerializeHtmlNode(ANode, false);
  return html.left(html.indexOf(u'>') + 1);
}

} // namespace

// A fresh document per case, then two checks: the returned flag and the start tag. A call that
// returns false but still rewrites the element fails on the second check, because the quoting of
// the tag would differ.
TEST(HtmlScriptRunOnceOps, AttributesChangeOnlyOnRealChange)
{
  // The rules the cases pin down: "Hello" against ' hello ' is no change, so case and outer blanks
  // do not count. Names are trimmed and lower-cased (" Data-A " becomes data-a), setting an empty
  // value removes the attribute, and a name that is blank or holds a space or '>' is refused.
  const struct {
    const char *Element;
    const char *Operation;  // set / remove / toggle / toggle-on / toggle-off
    const char *Name;
    const char *Value;
    bool Changed;
    const char *After;
  } cases[] = {
      {"<p id=x title=' hello '>", "set", "title", "Hello", false, "<p id=x title=' hello '>"},
      {"<p id=x title=a>", "set", "TITLE", "b", true, "<p id=\"x\" title=\"b\">"},
      {"<p id=x title=a>", "set", "title", "", true, "<p id=\"x\">"},
      {"<p id=x>", "set", "title", "", false, "<p id=x>"},
      {"<p id=x>", "set", " Data-A ", "1", true, "<p id=\"x\" data-a=\"1\">"},
      {"<p id=x>", "set", "x><b", "1", false, "<p id=x>"},
      {"<p id=x>", "set", "a b", "1", false, "<p id=x>"},
      {"<p id=x title=a>", "remove", "Title", "", true, "<p id=\"x\">"},
      {"<p id=x>", "remove", "title", "", false, "<p id=x>"},
      {"<p id=x>", "toggle", "hidden", "", true, "<p id=\"x\" hidden>"},
      {"<p id=x hidden>", "toggle", "hidden", "", true, "<p id=\"x\">"},
      {"<p id=x hidden>", "toggle-on", "hidden", "", false, "<p id=x hidden>"},
      {"<p id=x>", "toggle-off", "hidden", "", false, "<p id=x>"},
      {"<p id=x>", "toggle", "  ", "", false, "<p id=x>"},
  };
  for (const auto &c : cases) {
    // The case text holds just the start tag. The suffix closes the element and gives it some
    // text.
    TTestDocument doc(QString::fromUtf8(c.Element) + "t</p>");
    THtmlNode *p = doc.ById("x");
    ASSERT_TRUE(p);
    const QString op = QString::fromUtf8(c.Operation);
    bool changed = false;
    // Whatever is neither set nor remove goes to the toggle call, whose last two arguments are "a
    // force was given" and its value. So toggle passes false, false; toggle-on passes true, true;
    // toggle-off passes true, false.
    if (op == "set")
      changed = SetElementAttribute(p, QString::fromUtf8(c.Name), QString::fromUtf8(c.Value));
    else if (op == "remove")
      changed = RemoveElementAttribute(p, QString::fromUtf8(c.Name));
    else
      changed = ToggleElementAttribute(p, QString::fromUtf8(c.Name), op != "toggle", op == "toggle-on");
    EXPECT_EQ(changed, c.Changed) << c.Element << " " << c.Operation << " " << c.Name;
    EXPECT_EQ(StartTag(p), QString::fromUtf8(c.After)) << c.Element << " " << c.Operation << " " << c.Name;
  }
  // Attribute operations act on elements only.
  TTestDocument doc("<p id=x>t</p>");
  // The text node "t" inside the paragraph. Both calls must refuse it by returning false.
  THtmlNode *text = doc.ById("x")->Children[0];
  EXPECT_FALSE(SetElementAttribute(text, "title", "a"));
  EXPECT_FALSE(ToggleElementAttribute(text, "hidden", false, false));
}

// Name conversion in both directions of use: dataset keys to data- attributes and script style
// names to CSS names. The output string must stay empty when the conversion fails, which is why
// the loops declare a new one per case.
TEST(HtmlScriptRunOnceOps, DatasetKeysAndStyleNames)
{
  // A capital becomes a dash plus its small letter, so userId gives data-user-id, and outer blanks
  // are dropped. A key with a dash or a dot, one that starts with a digit and an empty one are
  // invalid.
  const struct {
    const char *Key;
    const char *Attribute;  // empty = invalid
  } keys[] = {{"userId", "data-user-id"}, {"fooBar", "data-foo-bar"}, {" x ", "data-x"}, {"_aB", "data-_a-b"},
              {"user-id", ""},          {"1x", ""},                 {"", ""},          {"a.b", ""}};
  for (const auto &k : keys) {
    QString name;
    EXPECT_EQ(DatasetKeyToAttributeName(QString::fromUtf8(k.Key), name), *k.Attribute != 0) << k.Key;
    EXPECT_EQ(name, QString::fromUtf8(k.Attribute)) << k.Key;
  }
  // The length limit applies to the key itself: 128 characters pass and 129 fail, without counting
  // the data- prefix.
  QString name;
  EXPECT_TRUE(DatasetKeyToAttributeName(QString(128, u'a'), name));
  EXPECT_FALSE(DatasetKeyToAttributeName(QString(129, u'a'), name));

  // A leading capital yields a leading dash (WebkitTransform to -webkit-transform), and
  // msTransform gets one although it starts in lower case. Names beginning with "--" keep their
  // case, and need a valid name after the dashes: "--" and "--1x" fail.
  const struct {
    const char *Property;
    const char *Css;  // empty = invalid
  } styles[] = {{"backgroundColor", "background-color"},
                {"WebkitTransform", "-webkit-transform"},
                {"msTransform", "-ms-transform"},
                {"font-size", "font-size"},
                {"cssFloat", "float"},
                {"CSSFLOAT", "float"},
                {"--Main", "--Main"},
                {"--main-1_x", "--main-1_x"},
                {"--1x", ""},
                {"--", ""},
                {"a_b", ""},
                {"color!", ""},
                {"", ""},
                {"-1a", ""}};
  for (const auto &s : styles) {
    QString css;
    EXPECT_EQ(StylePropertyToCssName(QString::fromUtf8(s.Property), css), *s.Css != 0) << s.Property;
    EXPECT_EQ(css, QString::fromUtf8(s.Css)) << s.Property;
  }
  QString css;
  EXPECT_FALSE(StylePropertyToCssName(QString(129, u'a'), css));
  // Ordinary property names compare without regard to case, but custom properties are
  // case-sensitive, so --Main and --main are two different ones.
  EXPECT_TRUE(SameStylePropertyName("Color", "color"));
  EXPECT_FALSE(SameStylePropertyName("--Main", "--main"));
}

// Parses a style text and writes it back, so one expected string covers splitting, duplicates,
// priority and the normalised form with a semicolon after the last declaration.
TEST(HtmlScriptRunOnceOps, StyleTextParsing)
{
  const struct {
    const char *Text;
    // The word keeps a failed parse apart from a successful one that leaves no declarations: "a:
    // b)" fails, while "margin: !important" parses to an empty list and serialises to "".
    const char *Serialised;  // "FAIL" when the parse fails
  } cases[] = {
      {"color: red; color: blue", "color: blue;"},
      {"color: blue; width: calc(100% - 2px)", "color: blue; width: calc(100% - 2px);"},
      {"a: b)", "FAIL"},
      {"a: (b", "FAIL"},
      {"content: 'x", "FAIL"},
      {"margin: 0 ! important", "margin: 0 !important;"},
      {"margin: !important", ""},
      {"--Main: 1; --main: 2", "--Main: 1; --main: 2;"},
      {"Color: red; color: blue; width: 1px; COLOR: green", "width: 1px; color: green;"},
      {"FONT-FAMILY: Arial", "font-family: Arial;"},
      {"background: url('a;b.png'); x", "background: url('a;b.png');"},
      {"content: \"a\\\"; b\"", "content: \"a\\\"; b\";"},
      {"a:(b:c); :x; y: ; bad name: 1", "a: (b:c);"},
      {"", ""},
  };
  // Of duplicates the last one wins and takes its own later place: with color, color, width, COLOR
  // the result is width first, then color: green. A faulty single declaration is dropped and the
  // rest kept, but an unbalanced bracket or an open quote fails the whole text.
  for (const auto &c : cases) {
    QList<TSimpleDomStyleDeclaration> list;
    const bool ok = ParseStyleDeclarations(QString::fromUtf8(c.Text), &list);
    EXPECT_EQ(ok ? SerializeStyleDeclarations(list) : QStringLiteral("FAIL"), QString::fromUtf8(c.Serialised)) << c.Text;
  }
  QList<TSimpleDomStyleDeclaration> list;
  // A null list is refused, and so is an overlong text: here 65,536 letters after the three
  // characters "a: ".
  EXPECT_FALSE(ParseStyleDeclarations("a: b", nullptr));
  EXPECT_FALSE(ParseStyleDeclarations("a: " + QString(65536, u'b'), &list));
  EXPECT_EQ(ExtractSetPropertyPriority("el.style.setProperty('color', 'red', 'important');"), "important");
  EXPECT_EQ(ExtractSetPropertyPriority("el.style.setProperty('color', v, \"\")"), "");
  EXPECT_EQ(ExtractSetPropertyPriority("el.style.setProperty('color', 'red');"), "");
}

// The steps share one paragraph and build on each other, so their order matters: an expected style
// text is the sum of the calls before it.
TEST(HtmlScriptRunOnceOps, StylePropertiesOnElements)
{
  TTestDocument doc("<p id=x style='color: red; margin: 0'>t</p><p id=y style='a: b)'>u</p>");
  THtmlNode *p = doc.ById("x");
  // Unlike a duplicate in parsed text, which moves to its later place, a property set by call is
  // changed where it stands. Color therefore remains in front of margin.
  EXPECT_TRUE(SetStyleProperty(p, "color", "blue", ""));
  EXPECT_EQ(p->Attr(u"style"), "color: blue; margin: 0;") << "setProperty keeps the declaration's place";
  EXPECT_FALSE(SetStyleProperty(p, "color", "blue", ""));
  // The same value with a new priority is a real change. The priority is trimmed and read without
  // regard to case.
  EXPECT_TRUE(SetStyleProperty(p, "color", "blue", " IMPORTANT "));
  EXPECT_EQ(p->Attr(u"style"), "color: blue !important; margin: 0;");
  // An unknown priority refuses the whole call, so the new value red is not stored either. The
  // style text checked after the next call still has color: blue !important.
  EXPECT_FALSE(SetStyleProperty(p, "color", "red", "urgent"));
  EXPECT_TRUE(SetStyleProperty(p, "backgroundColor", "#fff", ""));
  EXPECT_EQ(p->Attr(u"style"), "color: blue !important; margin: 0; background-color: #fff;");
  EXPECT_FALSE(RemoveStyleProperty(p, "padding"));
  EXPECT_TRUE(RemoveStyleProperty(p, "color"));
  EXPECT_TRUE(RemoveStyleProperty(p, "margin"));
  EXPECT_TRUE(RemoveStyleProperty(p, "background-color"));
  // An index below 0 means that the attribute is gone, not merely present with an empty value.
  EXPECT_LT(p->Attributes.IndexOfName(u"style"), 0) << "removing the last declaration removes the attribute";
  EXPECT_TRUE(SetStyleCssText(p, "width: 1px; width: 2px"));
  EXPECT_EQ(p->Attr(u"style"), "width: 2px;");
  // The new text is parsed before anything is replaced: a text that fails to parse returns false
  // and the former style stays.
  EXPECT_FALSE(SetStyleCssText(p, "a: b)"));
  EXPECT_EQ(p->Attr(u"style"), "width: 2px;");
  EXPECT_TRUE(SetStyleCssText(p, ""));
  EXPECT_LT(p->Attributes.IndexOfName(u"style"), 0);
  // A style attribute that does not parse is left alone.
  THtmlNode *q = doc.ById("y");
  // The existing style "a: b)" cannot be parsed, so there is no declaration list to add to.
  // Writing color alone would lose the text already there.
  EXPECT_FALSE(SetStyleProperty(q, "color", "red", ""));
  EXPECT_EQ(q->Attr(u"style"), "a: b)");
}

// Checks that the two property tables are disjoint for the listed names: a reflected name must
// fail the boolean lookup and the other way round.
TEST(HtmlScriptRunOnceOps, ReflectedAndBooleanProperties)
{
  const char *const reflected[] = {"title", "lang", "dir", "value", "name", "type", "placeholder", "href", "src",
                                   "alt", "role", "rel", "target", "download", "accept", "action", "method",
                                   "enctype", "autocomplete", "pattern", "min", "max", "step", "rows", "cols",
                                   "htmlFor", "tabIndex", "maxLength", "minLength", "colSpan", "rowSpan",
                                   "contentEditable", "inputMode", "spellcheck", "draggable"};
  const char *const booleans[] = {"hidden", "disabled", "checked", "selected", "multiple", "required", "readOnly",
                                  "autofocus", "open", "controls", "loop", "muted", "autoplay"};
  // Guards the lists themselves, so that a name dropped by accident does not quietly shrink the
  // test.
  ASSERT_EQ(std::size(reflected), 35u);
  ASSERT_EQ(std::size(booleans), 13u);
  QString name;
  for (const char *p : reflected) {
    // The lookup gets the name in upper case to prove that case does not matter. The expected
    // attribute is the lower-cased name, except for htmlFor, which maps to for.
    ASSERT_TRUE(ReflectedPropertyToAttributeName(QString::fromUtf8(p).toUpper(), name)) << p;
    EXPECT_EQ(name, QString::fromUtf8(p) == "htmlFor" ? QStringLiteral("for") : QString::fromUtf8(p).toLower());
    // This comes after the check of name because both lookups write to the same string, and what a
    // failed one leaves in it is not tested here.
    EXPECT_FALSE(BooleanPropertyToAttributeName(QString::fromUtf8(p), name)) << p;
  }
  for (const char *p : booleans) {
    ASSERT_TRUE(BooleanPropertyToAttributeName(QString::fromUtf8(p), name)) << p;
    EXPECT_EQ(name, QString::fromUtf8(p).toLower());
    EXPECT_FALSE(ReflectedPropertyToAttributeName(QString::fromUtf8(p), name)) << p;
  }
  EXPECT_FALSE(ReflectedPropertyToAttributeName("className", name));
  EXPECT_FALSE(BooleanPropertyToAttributeName("inert", name));
}

// Class changes are judged on the resulting attribute text. Adding "a" to " a a b" returns true
// although the class is there already, because the list is normalised to "a b"; adding it to "a b"
// returns false.
TEST(HtmlScriptRunOnceOps, ClassListsNormalise)
{
  const struct {
    const char *Class;  // null = no class attribute
    const char *Method;
    const char *Token;
    // Three states in one string: empty means that no force was given, which is a different call
    // from a force of false. Toggling a missing class with force false changes nothing, without a
    // force it adds the class.
    const char *Force;  // "", "true", "false"
    const char *NewToken;
    bool Changed;
    // Null and "" differ: removing the last class leaves an empty class attribute, while removing
    // from an element without the attribute does not create one.
    const char *After;  // null = no class attribute
  } cases[] = {
      {" a a b", "add", "a", "", "", true, "a b"},
      {"a b", "add", "a", "", "", false, "a b"},
      {"a", "remove", "a", "", "", true, ""},
      {nullptr, "remove", "a", "", "", false, nullptr},
      {nullptr, "add", "a", "", "", true, "a"},
      {"a", "toggle", "a", "", "", true, ""},
      {"a", "toggle", "b", "", "", true, "a b"},
      {"a", "toggle", "a", "true", "", false, "a"},
      {"a\tb", "toggle", "a", "true", "", true, "a b"},
      {"a", "toggle", "b", "false", "", false, "a"},
      {"a b c", "replace", "b", "", "x", true, "a x c"},
      {"a b c", "replace", "b", "", "c", true, "a c"},
      {"a b", "replace", "z", "", "x", false, "a b"},
      {"a b", "replace", "a", "", "a", false, "a b"},
      {"a", "add", "b c", "", "", false, "a"},
      {"a", "add", "", "", "", false, "a"},
      {"a", "frob", "b", "", "", false, "a"},
      {"a", "replace", "a", "", "x y", false, "a"},
  };
  for (const auto &c : cases) {
    TTestDocument doc(c.Class ? QStringLiteral("<p id=x class='%1'>t</p>").arg(QString::fromUtf8(c.Class))
                              : QStringLiteral("<p id=x>t</p>"));
    THtmlNode *p = doc.ById("x");
    const QString force = QString::fromUtf8(c.Force);
    // Replacing b by c in "a b c" gives "a c", with no duplicate. An unknown method, an empty
    // token or a token with a blank inside is refused.
    const bool changed = ApplyClassListOperation(p, QString::fromUtf8(c.Method), QString::fromUtf8(c.Token),
                                                 force == "true", !force.isEmpty(), QString::fromUtf8(c.NewToken));
    const QString where = QStringLiteral("%1 %2 %3").arg(c.Class ? c.Class : "(none)", c.Method, c.Token);
    EXPECT_EQ(changed, c.Changed) << where.toStdString();
    // Presence is compared on its own first, so an absent attribute cannot pass for an empty one.
    EXPECT_EQ(p->Attributes.IndexOfName(u"class") >= 0, c.After != nullptr) << where.toStdString();
    if (c.After) {
      EXPECT_EQ(p->Attr(u"class"), QString::fromUtf8(c.After)) << where.toStdString();
    }
  }
}

TEST(HtmlScriptRunOnceOps, TextReplacementAndInsertion)
{
  TTestDocument doc("<div id=x>a<b>b</b>c</div><div id=y>same</div><p id=z>t</p>");
  THtmlNode *x = doc.ById("x");
  // Replacing by an empty text still leaves one text node with no characters. That is what lets
  // the second identical call see that nothing would change and return false.
  EXPECT_TRUE(ReplaceChildrenWithText(x, ""));
  ASSERT_EQ(x->Children.Count(), 1);
  EXPECT_EQ(x->Children[0]->Kind, THtmlNodeKind::hnText);
  EXPECT_EQ(x->Children[0]->Text, "");
  EXPECT_FALSE(ReplaceChildrenWithText(x, ""));
  EXPECT_FALSE(ReplaceChildrenWithText(doc.ById("y"), "same"));
  // The string is stored as text and not parsed as HTML, so the markup characters come out
  // escaped, while the double quotes stay as they are.
  EXPECT_TRUE(ReplaceChildrenWithText(doc.ById("y"), "<new> & \"x\""));
  EXPECT_EQ(SerializeHtmlNode(doc.ById("y"), false), "<div id=y>&lt;new&gt; &amp; \"x\"</div>");
  THtmlNode *z = doc.ById("z");
  // The last argument chooses the place: true puts the text before the first child, false after
  // the last, which turns "t" into "1t2".
  EXPECT_TRUE(InsertTextChild(z, "1", true));
  EXPECT_TRUE(InsertTextChild(z, "2", false));
  EXPECT_TRUE(InsertTextChild(z, "", false)) << "an insertion always changes the child list";
  EXPECT_EQ(SerializeHtmlNode(z, false), "<p id=\"z\">1t2</p>");
  // Removed children can be kept for the caller instead of being freed.
  TScriptNodeGraveyard graveyard;
  TTestDocument kept("<section id=w><i>1</i>2<b>3</b></section>");
  // The section has three direct children: the i, the text 2 and the b. Their own text nodes
  // travel with them, so the graveyard holds three entries and not five.
  EXPECT_TRUE(ReplaceChildrenWithText(kept.ById("w"), "gone", &graveyard));
  EXPECT_EQ(graveyard.size(), 3u);
  for (const auto &n : graveyard)
    EXPECT_EQ(n->Parent, nullptr);
}
