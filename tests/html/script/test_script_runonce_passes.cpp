// The three statement passes of the run-once runtime: the variable pass with its forms, tree
// operations, counting and limits; the querySelector and getElementById passes with their
// pattern order and branch selection.
#include "runonce_test_util.h"

#include "html/script/kivHtml.ScriptRunOnce.h"

using namespace kivHtml;
using namespace kivHtmlRunOnceTest;

namespace {

struct TPassCase {
  const char *Body;    // inner HTML of the body
  const char *Script;
  int Count;
  const char *After;  // inner HTML of the body afterwards
};

enum class TPass { Variables, QuerySelector, GetElementById, All };

void RunCases(TPass APass, const TPassCase *ACases, size_t ACount, float AWidth = 1024)
{
  for (size_t i = 0; i < ACount; ++i) {
    const TPassCase &c = ACases[i];
    TTestDocument doc(QStringLiteral("<html><head></head><body>%1</body></html>").arg(QString::fromUtf8(c.Body)));
    int count = 0;
    const QString script = QString::fromUtf8(c.Script);
    switch (APass) {
    case TPass::Variables: ApplyScriptVariableStatements(doc.Root(), script, count, AWidth); break;
    case TPass::QuerySelector: ApplyQuerySelectorStatements(doc.Root(), script, count, AWidth); break;
    case TPass::GetElementById: ApplyGetElementByIdStatements(doc.Root(), script, count, AWidth); break;
    case TPass::All: RunSimpleScriptBody(doc.Root(), script, count, AWidth); break;
    }
    EXPECT_EQ(count, c.Count) << c.Script;
    EXPECT_EQ(doc.BodyHtml(), QString::fromUtf8(c.After)) << c.Script;
  }
}

} // namespace

TEST(HtmlScriptRunOncePasses, VariableFormsAndCounting)
{
  const TPassCase cases[] = {
      // Text set while detached counts nothing; the insertion into the attached body counts one.
      {"", "const b = document.body; const p = document.createElement('p'); p.textContent = 'Hi'; b.appendChild(p);",
       1, "<p>Hi</p>"},
      // Control flow and comments are not followed.
      {"<i id=a>x</i>", "const a = document.getElementById('A'); if (false) { a.title = 't'; } // a.lang = 'de';\n",
       2, "<i id=\"a\" title=\"t\" lang=\"de\">x</i>"},
      // Used before, or inside, its declaring statement: not resolved.
      {"<i id=a>x</i>", "a.title = 'early'; const a = document.getElementById('a'); a.title = 'late';", 1,
       "<i id=\"a\" title=\"late\">x</i>"},
      {"<i id=a>x</i>", "var a = document.getElementById('a').title = 'x';", 0, "<i id=a>x</i>"},
      // The first binding of a name stays.
      {"<i id=a>x</i><i id=b>y</i>",
       "let e = document.getElementById('a'); let e = document.getElementById('b'); e.className = 'k';", 1,
       "<i id=\"a\" class=\"k\">x</i><i id=b>y</i>"},
      // Refused tags create nothing.
      {"", "const s = document.createElement('script'); document.body; const b = document.body; b.appendChild(s);", 0, ""},
      {"", "const f = document.createElement(' IFRAME '); const b = document.body; b.append(f);", 0, ""},
      {"", "const b = document.body; const d = document.createElement(' Section '); b.append(d);", 1,
       "<section></section>"},
      // A clone of a subtree holding a style element clones nothing.
      {"<div id=s><style>p{}</style></div>",
       "const s = document.getElementById('s'); const c = s.cloneNode(true); const b = document.body; b.append(c);", 0,
       "<div id=s><style>p{}</style></div>"},
      {"<div id=s class=k><b>x</b></div>",
       "const s = document.getElementById('s'); const c = s.cloneNode(true); const d = s.cloneNode(); "
       "const b = document.body; b.append(c); b.prepend(d); c.id = 'c';",
       3, "<div id=\"s\" class=\"k\"></div><div id=s class=k><b>x</b></div><div id=\"c\" class=\"k\"><b>x</b></div>"},
      // Moving an attached node into a detached fragment counts one; the fragment's three nodes
      // appended to an attached element count three and leave the fragment empty.
      {"<i id=a>x</i>",
       "const a = document.getElementById('a'); const f = document.createDocumentFragment(); f.appendChild(a);", 1, ""},
      {"<ul id=u></ul>",
       "const u = document.getElementById('u'); const f = document.createDocumentFragment(); "
       "const x = document.createElement('li'); const y = document.createElement('li'); const z = document.createElement('li'); "
       "f.append(x); f.append(y); f.append(z); x.textContent = '1'; u.appendChild(f); u.append(f); z.textContent = '3';",
       4, "<ul id=\"u\"><li>1</li><li></li><li>3</li></ul>"},
      // A node cannot move into its own descendant.
      {"<div id=o><p id=e>x</p></div>",
       "const el = document.getElementById('e'); const p = el.parentNode; el.appendChild(p);", 0,
       "<div id=o><p id=e>x</p></div>"},
      // A semicolon inside a string keeps the statement whole.
      {"<i id=a>x</i>", "const el = document.getElementById('a'); el.title = 'a;b';", 1,
       "<i id=\"a\" title=\"a;b\">x</i>"},
      // Form 28 falls through to 29: a name holding a string appends text.
      {"<p id=p>a</p>",
       "const t = 'b'; const p = document.getElementById('p'); p.append(t); p.prepend('0'); p.append();", 2,
       "<p id=\"p\">0ab</p>"},
      {"<p id=p>a<b>b</b></p>", "const p = document.getElementById('p'); p.replaceChildren(); p.replaceChildren();", 1,
       "<p id=\"p\"></p>"},
      // Tree operations.
      {"<p id=a>1</p><p id=b>2</p><p id=c>3</p>",
       "const a = document.getElementById('a'); const c = document.getElementById('c'); c.after(a);", 1,
       "<p id=b>2</p><p id=c>3</p><p id=a>1</p>"},
      {"<p id=a>1</p><p id=b>2</p><p id=c>3</p>",
       "const a = document.getElementById('a'); const c = document.getElementById('c'); a.before(c); "
       "const b = document.getElementById('b'); b.remove(); b.remove();",
       2, "<p id=c>3</p><p id=a>1</p>"},
      {"<div id=d><p id=a>1</p><p id=b>2</p></div>",
       "const d = document.getElementById('d'); const a = d.firstElementChild; const n = document.createElement('hr'); "
       "d.insertBefore(n, a); const m = document.createElement('br'); d.insertBefore(m, null); d.removeChild(a);",
       3, "<div id=\"d\"><hr><p id=b>2</p><br></div>"},
      {"<div id=d><p id=a>1</p><p id=b>2</p></div>",
       "const a = document.getElementById('a'); const n = document.createElement('em'); a.replaceWith(n); "
       "const d = document.getElementById('d'); const k = d.children[1]; k.replaceChildren(a); "
       "const z = d.childNodes.item(0); z.textContent = 'E';",
       3, "<div id=\"d\"><em>E</em><p id=\"b\"><p id=a>1</p></p></div>"},
      // The only child already: replaceChildren changes nothing.
      {"<div id=d><p id=a>1</p></div>",
       "const d = document.getElementById('d'); const a = document.getElementById('a'); d.replaceChildren(a);", 0,
       "<div id=d><p id=a>1</p></div>"},
      // Navigation, closest and querySelector from a variable; dataset, style, properties.
      {"<div class=card><p><span id=s>x</span></p></div>",
       "const s = document.getElementById('s'); const c = s.closest('.card'); const p = c.querySelector('p'); "
       "c.dataset.userId = 'u1'; c.dataset['x'] = 'y'; delete c.dataset.x; p.style.backgroundColor = 'red'; "
       "p.style.setProperty('margin', '0', 'important'); p.style.removeProperty('margin'); s.hidden = true; "
       "s.htmlFor = 'f'; s.setAttribute('aria-label', 'L'); s.toggleAttribute('inert'); s.classList.add('on'); "
       "s.classList.replace('on', 'off'); p.style.cssText = 'color: blue';",
       13,
       "<div class=\"card\" data-user-id=\"u1\"><p style=\"color: blue;\"><span id=\"s\" hidden for=\"f\" "
       "aria-label=\"L\" inert class=\"off\">x</span></p></div>"},
      // Values from names declared earlier; unresolved names do nothing.
      {"<i id=a>x</i>",
       "const label = 'Hello'; const a = document.getElementById('a'); a.textContent = label; a.title = missing; "
       "const narrow = window.matchMedia('(max-width: 600px)').matches; a.hidden = narrow; a.disabled = !narrow;",
       2, "<i id=\"a\" disabled>Hello</i>"},
      // Created text nodes and detached changes.
      {"<p id=p></p>",
       "const t = document.createTextNode('a<b'); const p = document.getElementById('p'); t.data = 'c'; p.append(t);", 1,
       "<p id=\"p\">c</p>"},
  };
  RunCases(TPass::Variables, cases, std::size(cases));
}

TEST(HtmlScriptRunOncePasses, VariablePassLimits)
{
  // 70,000 characters, or 1,025 statements: nothing happens in this pass.
  const QString head = "const a = document.getElementById('a'); a.title = 'x';";
  {
    TTestDocument doc("<body><i id=a>x</i></body>");
    int count = 0;
    ApplyScriptVariableStatements(doc.Root(), head + QString(70000 - head.size(), u' '), count, 1024);
    EXPECT_EQ(count, 0);
    ApplyScriptVariableStatements(doc.Root(), head + QStringLiteral(" a.lang = 'x';").repeated(1023), count, 1024);
    EXPECT_EQ(count, 0);
    ApplyScriptVariableStatements(doc.Root(), head + QStringLiteral(" a.lang = 'x';").repeated(1022), count, 1024);
    EXPECT_EQ(count, 2);
  }
  {
    // 256 created nodes at most; a deep tree cannot be made its own ancestor beyond 512 steps.
    TTestDocument doc("<body><div id=top>" + QString("<div>").repeated(600) + "<p id=leaf>x</p>" +
                      QString("</div>").repeated(600) + "</div></body>");
    int count = 0;
    ApplyScriptVariableStatements(doc.Root(),
                                  "const t = document.getElementById('top'); const l = document.getElementById('leaf'); "
                                  "l.appendChild(t); l.before(t); l.replaceChildren(t); l.title = 'deep';",
                                  count, 1024);
    EXPECT_EQ(count, 0) << "no move, and a change beyond 512 steps is not counted";
    EXPECT_EQ(doc.ById("leaf")->Attr(u"title"), "deep");
    EXPECT_EQ(doc.ById("top")->Parent, doc.Body());
    QString script = "const b = document.body; ";
    for (int i = 0; i < 300; ++i)
      script += QStringLiteral("const e%1 = document.createElement('i'); b.append(e%1); ").arg(i);
    count = 0;
    ApplyScriptVariableStatements(doc.Root(), script, count, 1024);
    EXPECT_EQ(count, 255) << "256 names at most, one of them the body";
  }
}

TEST(HtmlScriptRunOncePasses, DirectPassesInPatternOrder)
{
  const TPassCase selectorCases[] = {
      {"<p class=item>a</p><p class=item>b</p><p>c</p>",
       "document.querySelectorAll('.item').forEach(function (el) { el.classList.add('shown'); });", 2,
       "<p class=\"item shown\">a</p><p class=\"item shown\">b</p><p>c</p>"},
      {"<p class=item>a</p><p class=item>b</p>", "document.querySelector('.item').setAttribute('data-x', '1');", 1,
       "<p class=\"item\" data-x=\"1\">a</p><p class=item>b</p>"},
      // Inside a loop, removals are applied before settings.
      {"<p class=item>a</p>",
       "document.querySelectorAll('p').forEach(function (el) { el.setAttribute('title', 'a'); el.removeAttribute('title'); });",
       1, "<p class=\"item\" title=\"a\">a</p>"},
      // The first if decides; with a narrow match media at 1024 the else branch runs.
      {"<p>a</p>",
       "const narrow = window.matchMedia('(max-width: 600px)').matches; document.querySelectorAll('p').forEach("
       "function (el) { if (narrow) { el.hidden = true; } else { el.lang = 'x'; } });",
       1, "<p lang=\"x\">a</p>"},
      {"<p>a</p>",
       "document.querySelectorAll('p').forEach(function (el) { if (window.matchMedia('(max-width: 600px)').matches) "
       "{ el.hidden = true; } else { el.lang = 'x'; } });",
       2, "<p lang=\"x\" hidden>a</p>"},
      // The whole script is the context; arrow-function loops are not recognised.
      {"<p>a</p>",
       "document.querySelectorAll('p').forEach(function (el) { el.textContent = label; }); var label = 'L';", 1,
       "<p>L</p>"},
      {"<p>a</p>", "document.querySelectorAll('p').forEach((el) => { el.textContent = 'x'; });", 0, "<p>a</p>"},
      // Nested matches: text replaced on the outer element frees nothing the loop still visits.
      {"<div class=k><div class=k>in</div></div>",
       "document.querySelectorAll('.k').forEach(function (el) { el.textContent = 'x'; el.title = 't'; });", 2,
       "<div class=\"k\" title=\"t\">x</div>"},
      // A selector ends at its own quote, also when the statement before is of the other kind.
      {"<p class=a>a</p><p id=n>n</p>",
       "document.querySelector('.a').classList.toggle('x', true);\ndocument.querySelector('#n').dataset.s = 'r';", 2,
       "<p class=\"a x\">a</p><p id=\"n\" data-s=\"r\">n</p>"},
      {"<p id=q style='color: red'>a</p>",
       "document.querySelector('#q').style.color = 'blue'; document.querySelector('#q').dataset.k = 'v'; "
       "document.querySelector('#q').checked = true;",
       3, "<p id=\"q\" style=\"color: blue;\" data-k=\"v\" checked>a</p>"},
  };
  RunCases(TPass::QuerySelector, selectorCases, std::size(selectorCases));

  const TPassCase byIdCases[] = {
      // All setAttribute statements of the pass come before its removeAttribute statements.
      {"<p id=x title=old>a</p>",
       "document.getElementById('x').removeAttribute('title'); document.getElementById('x').setAttribute('title', 'a');",
       2, "<p id=\"x\">a</p>"},
      {"<p id=x><b>a</b>b</p>", "document.getElementById('x').textContent = '';", 1, "<p id=x></p>"},
      {"<p id=X>a</p>",
       "document.getElementById('x').append('b'); document.getElementById('x').prepend(\"0\"); "
       "document.getElementById('x').classList.add('k'); document.getElementById('x').classList.replace('k', 'm'); "
       "document.getElementById('x').toggleAttribute('hidden', false); document.getElementById('x').style.width = '1px';",
       5, "<p id=\"X\" class=\"m\" style=\"width: 1px;\">0ab</p>"},
      {"<p id=x>a</p>", "document.getElementById('y').title = 'z'; document.getElementById('').title = 'z';", 0,
       "<p id=x>a</p>"},
      // Semicolons inside strings are not protected here: the statement ends at the first one.
      {"<p id=x>a</p>", "document.getElementById('x').title = 'a;b';", 0, "<p id=x>a</p>"},
  };
  RunCases(TPass::GetElementById, byIdCases, std::size(byIdCases));
}

TEST(HtmlScriptRunOncePasses, SelectIfBranchText)
{
  const QString context = "const wide = window.matchMedia('(min-width: 800px)').matches; const off = false;";
  const struct {
    const char *Body;
    const char *Selected;
  } cases[] = {
      {"if (wide) { A } else { B } C", " A "},
      {"if (!wide) { A } else { B } C", " B "},
      {"if (off) { A } C", ""},
      {"if (true) { A } C", " A "},
      {"if (unknown) { A } C", "if (unknown) { A } C"},
      {"x; if (off) { A } if (true) { B }", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SelectIfBranchText(context, QString::fromUtf8(c.Body), 1024), QString::fromUtf8(c.Selected)) << c.Body;
  EXPECT_EQ(SelectIfBranchText(context, "if (wide) { A } else { B }", 500), " B ");
}

TEST(HtmlScriptRunOncePasses, ThreePassesInOrder)
{
  const TPassCase cases[] = {
      // Variable pass first, then querySelector, then getElementById: the last writer wins.
      {"<p id=x>a</p>",
       "document.getElementById('x').title = 'third'; document.querySelector('#x').title = 'second'; "
       "const x = document.getElementById('x'); x.title = 'first';",
       3, "<p id=\"x\" title=\"third\">a</p>"},
  };
  RunCases(TPass::All, cases, std::size(cases));
}
