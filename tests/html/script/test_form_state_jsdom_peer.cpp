// The form state beside jsdom: own fixture forms load in both, the same user actions run (clicks,
// option clicks, typed values, reset), and form owners, types, the :disabled state, checkedness,
// values and selected options must agree after loading and after the actions. Where our rules
// differ from the HTML standard on purpose the difference is listed with its reason and checked
// to be real.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "form_state_test_util.h"

using namespace kivHtml;
using kivFormStateTest::TFormPage;

namespace {

// Finds the tools folder that holds jsdom: the environment variable is tried first, then the two
// built-in paths, and the first with jsdom's package.json wins. An unset variable gives an empty
// string and is skipped, as it would otherwise probe /tools at the root. An empty result makes the
// test skip.
QString StatePeerToolsDir()
{
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return dir + "/tools";
  return {};
}

// One user action, run by StatePeerRunAction on our side and sent as JSON to the jsdom side. Mark
// is the data-k value of the control acted on; for a reset it names a control inside the form, not
// the form itself.
struct TStatePeerAction {
  const char *Kind;  // click, select, type, reset
  const char *Mark;
  // Option index, read for select actions only.
  int Index = 0;
  // Typed text, read for type actions only; it may hold line breaks and blanks that sanitising has
  // to deal with.
  const char *Text = "";
};

struct TStatePeerPage {
  const char *Html;
  // Run in list order on one page, after the loaded state has been compared; a later action sees
  // what the earlier ones left.
  QList<TStatePeerAction> Actions;
};

// The position of a page in this list is its number in KStatePeerDifferences, so a page inserted
// before others shifts the entries that refer to them.
const QList<TStatePeerPage> &StatePeerPages()
{
  // The actions aim at edges. On page 3, r3 is disabled, o1 shares the name g but has no form, and
  // p3 differs from its siblings in case. On page 4, 2023-02-29 is not a real day while 2020-W53
  // is a real week, and 150 exceeds the default range maximum of 100. On page 5 the click on rst
  // resets form f, while u in form g keeps its typed value.
  static const QList<TStatePeerPage> pages = {
      // 0: owners, types, default values, disabled rules
      {R"(<form data-k=f1 id=one><input data-k=a name=a value=" x "><button data-k=b>Go</button>
<button data-k=bb type=button>B</button><button data-k=br type=reset>R</button><input data-k=dt type=datetime>
<input data-k=up type=EMAIL value=" a@b.c "><input data-k=num type=number value=abc><input data-k=num2 type=number value=1e3>
<input data-k=col type=color value=#ABCDEF><input data-k=badcol type=color value=red><input data-k=rng type=range min=10 max=5>
<input data-k=rng2 type=range><input data-k=cb type=checkbox><input data-k=cbv type=checkbox value=yes checked>
<input data-k=hid type=hidden value=h><input data-k=img type=image><input data-k=file type=file>
<fieldset disabled><legend><input data-k=leg1></legend><legend><input data-k=leg2></legend><input data-k=fs></fieldset>
<div disabled><input data-k=div></div><select data-k=sel disabled><option>a</select><textarea data-k=ta>t</textarea></form>
<form data-k=f2 id=ONE><input data-k=f2a></form>
<input data-k=joins form=one><input data-k=joins2 form=ONE><input data-k=lost form=nope><input data-k=outside>)",
       {}},
      // 1: select normalising, option clicks, reset
      {R"(<form data-k=f><select data-k=two><option selected>a<option>b<option selected>c</select>
<select data-k=none><option disabled>a<option>b</select><select data-k=dissel><option selected disabled>a<option>b</select>
<select data-k=lb size=3><option>a<option>b</select>
<select data-k=multi multiple><option selected>a<option>b<option selected>c</select>
<select data-k=grp><optgroup disabled><option>a</optgroup><option>b</select>
<select data-k=vals><option value=" v ">A<option>B</select></form>)",
       {{"select", "two", 1}, {"select", "multi", 1}, {"select", "vals", 1}}},
      {R"(<form data-k=f><select data-k=two><option selected>a<option>b<option selected>c</select>
<select data-k=multi multiple><option selected>a<option>b<option selected>c</select>
<select data-k=dissel><option selected disabled>a<option>b</select></form>)",
       {{"select", "two", 0}, {"select", "multi", 1}, {"reset", "two"}}},
      // 3: radio groups and checkboxes
      {R"(<form data-k=f><input type=radio data-k=r1 name=g checked><input type=radio data-k=r2 name=g>
<input type=radio data-k=r3 name=g disabled><input type=radio data-k=r4 name=h checked>
<input type=checkbox data-k=c1><input type=checkbox data-k=c2 checked></form>
<input type=radio data-k=o1 name=g checked>
<form data-k=g><input type=radio data-k=p1 name=x checked><input type=radio data-k=p2 name=x checked>
<input type=radio data-k=p3 name=X></form>)",
       {{"click", "r2"}, {"click", "c1"}, {"click", "c2"}, {"click", "r3"}, {"click", "p3"}}},
      // 4: typed values and their sanitising
      {R"(<input data-k=t><input data-k=n type=number><input data-k=m type=email><input data-k=mm type=email multiple>
<input data-k=u type=url><input data-k=c type=color><input data-k=r type=range><textarea data-k=ta></textarea>
<input data-k=d type=date><input data-k=w type=week>)",
       {{"type", "t", 0, "a\nb\rc"},
        {"type", "n", 0, "12a"},
        {"type", "m", 0, " a@b "},
        {"type", "mm", 0, " a@b , c@d "},
        {"type", "u", 0, " http://x/ "},
        {"type", "c", 0, "#ABCDEF"},
        {"type", "r", 0, "150"},
        {"type", "ta", 0, "a\nb"},
        {"type", "d", 0, "2023-02-29"},
        {"type", "w", 0, "2020-W53"}}},
      // 5: reset of one form leaves the other alone
      {R"(<form data-k=f><input data-k=t value=def><input data-k=n type=number value=5><textarea data-k=ta>x</textarea>
<input type=checkbox data-k=c checked><select data-k=s><option>a<option selected>b</select><input type=reset data-k=rst></form>
<form data-k=g><input data-k=u value=u0></form>)",
       {{"type", "t", 0, "new"},
        {"type", "n", 0, "7"},
        {"type", "ta", 0, "y"},
        {"click", "c"},
        {"select", "s", 0},
        {"type", "u", 0, "u1"},
        {"click", "rst"}}},
  };
  return pages;
}

// Where our rules and the HTML standard part on purpose.
struct TStatePeerDifference {
  // Index into StatePeerPages, counted from 0.
  int Page;
  const char *Phase;  // loaded, acted
  const char *Mark;
  // Printed when a listed difference has disappeared, to tell which rule the entry stood for.
  const char *Reason;
};

// An entry covers one phase, because actions can remove a difference. On page 1, vals loads as "v"
// against " v ", but selecting option 1 gives "B" on both sides, so it has no acted entry. On page
// 3, p1 and p2 both load checked here while the standard keeps p2. The click on p3 then clears
// both here, its name X matching x, but leaves p2 checked under the standard. So p1 is listed as
// loaded and p2 as acted.
const TStatePeerDifference KStatePeerDifferences[] = {
    {0, "loaded", "a", "attribute values are read trimmed; the standard keeps blanks of a text value"},
    {0, "acted", "a", "attribute values are read trimmed; the standard keeps blanks of a text value"},
    {0, "loaded", "joins2", "a form attribute names its form ignoring case (the first form with the id in any case)"},
    {0, "acted", "joins2", "a form attribute names its form ignoring case (the first form with the id in any case)"},
    {0, "loaded", "rng", "a range whose maximum is below its minimum takes the minimum, as the standard says; jsdom "
                         "falls back to 0..100 and gives 50"},
    {0, "acted", "rng", "a range whose maximum is below its minimum takes the minimum, as the standard says; jsdom "
                        "falls back to 0..100 and gives 50"},
    {1, "loaded", "vals", "attribute values are read trimmed; the standard keeps blanks of an option value"},
    {1, "loaded", "dissel", "a disabled option is never left selected in a single select; the standard keeps it"},
    {1, "acted", "dissel", "a disabled option is never left selected in a single select; the standard keeps it"},
    {1, "loaded", "lb", "a single list box selects its first enabled option; the standard leaves it empty"},
    {1, "acted", "lb", "a single list box selects its first enabled option; the standard leaves it empty"},
    {2, "loaded", "dissel", "a disabled option is never left selected in a single select; the standard keeps it"},
    {2, "acted", "dissel", "a disabled option is never left selected in a single select; the standard keeps it"},
    {3, "loaded", "p1", "checked radios of one group stay as the markup has them; the standard keeps the last"},
    {3, "acted", "p2", "radio groups match names ignoring case; the standard compares them exactly"},
};

// Turns a control into one line of text that can be compared with jsdom's, for example "cbv /
// form=f1 / type=checkbox / - / checked / value=yes / selected=". A mark that is not a control,
// such as a form's, gives an empty string, which the caller leaves out.
QString StatePeerDescribeOurs(const TFormPage &APage, const QString &AMark, const QHash<uint64_t, QString> &AFormMarks)
{
  THtmlViewerFormControlSnapshot s;
  if (!APage.State.TryGetControl(APage.Ids.value(AMark), s))
    return QString();
  QString type = s.InputType;
  // The DOM reports a select's type as select-one or select-multiple, so our kind and Multiple
  // flag are translated to those words.
  if (s.Kind == THtmlViewerFormControlKind::hfckSelect)
    type = s.Multiple ? QStringLiteral("select-multiple") : QStringLiteral("select-one");
  QStringList selected;
  for (const THtmlViewerFormOptionSnapshot &o : s.Options)
    if (o.Selected)
      selected << QString::number(o.Index);
  // Checkedness is written for checkboxes and radios alone; other kinds get "-".
  const bool checkable =
      s.Kind == THtmlViewerFormControlKind::hfckCheckbox || s.Kind == THtmlViewerFormControlKind::hfckRadio;
  // The fields and their order must stay the same as in StatePeerDescribeTheirs, since the two
  // lines are compared as whole strings. No owner gives an empty form field, while an owner
  // without a mark gives "?", so the two cases cannot be confused. A file input's value is left
  // blank.
  return QStringList{AMark,
                     QStringLiteral("form=") + (s.FormNodeId ? AFormMarks.value(s.FormNodeId, "?") : QString()),
                     QStringLiteral("type=") + type, s.Disabled ? QStringLiteral("disabled") : QStringLiteral("-"),
                     checkable && s.Checked ? QStringLiteral("checked") : QStringLiteral("-"),
                     QStringLiteral("value=") + (s.Kind == THtmlViewerFormControlKind::hfckFile ? QString() : s.Value),
                     QStringLiteral("selected=") + selected.join(u',')}
      .join(QStringLiteral(" / "));
}

// Builds the same line from one answer object. A key missing from the object reads as an empty
// string or false, so it shows up as a mismatch wherever our side has something to say.
QString StatePeerDescribeTheirs(const QJsonObject &O)
{
  return QStringList{O["mark"].toString(),
                     QStringLiteral("form=") + O["form"].toString(),
                     QStringLiteral("type=") + O["type"].toString(),
                     O["disabled"].toBool() ? QStringLiteral("disabled") : QStringLiteral("-"),
                     O["checked"].toBool() ? QStringLiteral("checked") : QStringLiteral("-"),
                     QStringLiteral("value=") + O["value"].toString(),
                     QStringLiteral("selected=") + O["selected"].toString()}
      .join(QStringLiteral(" / "));
}

// Applies one action to our page. The results of the calls are not checked here; what they did
// shows in the comparison of the acted state.
void StatePeerRunAction(TFormPage &APage, const TStatePeerAction &A)
{
  const uint64_t id = APage.Ids.value(QString::fromUtf8(A.Mark));
  const QString kind = QString::fromUtf8(A.Kind);
  if (kind == u"click") {
    // Required by the call but not read afterwards. Activation also covers the reset button on
    // page 5, whose click resets its whole form.
    THtmlViewerFormActivation act;
    APage.State.ActivateControl(id, act);
  } else if (kind == u"select") {
    APage.State.SelectOption(id, A.Index, false, false, false);
  } else if (kind == u"type") {
    APage.State.SetControlValue(id, QString::fromUtf8(A.Text));
  } else if (kind == u"reset") {
    // The form is found through the control, which is why a reset action carries a control's mark.
    APage.State.ResetFormForControl(id);
  }
}

// All pages go to a single node process in one JSON request, and its answers are then compared
// page by page, first as loaded and then after the actions.
TEST(HtmlFormStateJsdomPeer, ControlsMatchJsdom)
{
  const QString tools = StatePeerToolsDir();
  // A machine without jsdom skips the test instead of failing it.
  if (tools.isEmpty())
    GTEST_SKIP() << "node or jsdom is not installed (scripts/install-deps)";
  QJsonArray pages;
  for (const TStatePeerPage &p : StatePeerPages()) {
    QJsonArray actions;
    for (const TStatePeerAction &a : p.Actions) {
      // An entry is an array of kind and mark, with a third element where the kind needs one:
      // ["click","r2"], ["select","two",1] or ["type","n","12a"].
      QJsonArray entry{a.Kind, a.Mark};
      // Wrapped in QByteArray so that the text is compared; two plain char pointers would be
      // compared by address.
      if (QByteArray(a.Kind) == "select")
        entry.append(a.Index);
      if (QByteArray(a.Kind) == "type")
        entry.append(QString::fromUtf8(a.Text));
      actions.append(entry);
    }
    pages.append(QJsonObject{{"html", QString::fromUtf8(p.Html)}, {"actions", actions}});
  }
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/form_state_jsdom.mjs", tools});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"pages", pages}}).toJson(QJsonDocument::Compact));
  // Closing the channel signals the end of input once the written data has been sent; a reader
  // that waits for the end would otherwise hang until the timeout.
  node.closeWriteChannel();
  // Allows two minutes, as QProcess's default of 30 seconds may be short for starting node and
  // loading every page.
  ASSERT_TRUE(node.waitForFinished(120000));
  const QByteArray err = node.readAllStandardError();
  // Any output on the error stream fails the test and is shown, before the answers are parsed.
  ASSERT_TRUE(err.isEmpty()) << err.toStdString();
  const QJsonArray answers = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  // Answers are matched to pages by position. Output that is not valid JSON parses to an empty
  // array and is caught here as well.
  ASSERT_EQ(answers.size(), StatePeerPages().size());

  for (int i = 0; i < StatePeerPages().size(); ++i) {
    const TStatePeerPage &p = StatePeerPages()[i];
    const QJsonObject js = answers[i].toObject();
    EXPECT_TRUE(js["errors"].toArray().isEmpty())
        << "page " << i << ": " << QJsonDocument(js["errors"].toArray()).toJson().toStdString();
    // Not const, because the actions below change this same page between the two phases.
    TFormPage page(QString::fromUtf8(p.Html));
    // Maps node ids back to marks. The two sides share no node ids, so a form owner can only be
    // compared by its mark.
    QHash<uint64_t, QString> formMarks;
    for (const QString &m : page.Marks)
      formMarks.insert(page.Ids.value(m), m);
    // The order matters: the loaded state has to be compared before the actions run.
    for (const char *phase : {"loaded", "acted"}) {
      if (QByteArray(phase) == "acted")
        for (const TStatePeerAction &a : p.Actions)
          StatePeerRunAction(page, a);
      const QJsonArray theirs = js[QString::fromUtf8(phase)].toArray();
      QStringList oursLines;
      // Walks the marks in page order and drops those that are not controls, so that line k here
      // and element k of jsdom's answer describe the same control.
      for (const QString &m : page.Marks) {
        const QString line = StatePeerDescribeOurs(page, m, formMarks);
        if (!line.isEmpty())
          oursLines << line;
      }
      // Has to stop on a mismatch, since the loop below uses one index for both lists.
      ASSERT_EQ(oursLines.size(), theirs.size()) << "page " << i << " " << phase;
      for (int k = 0; k < theirs.size(); ++k) {
        const QString theirLine = StatePeerDescribeTheirs(theirs[k].toObject());
        const QString mark = theirs[k].toObject()["mark"].toString();
        SCOPED_TRACE(QStringLiteral("page %1 %2 %3").arg(i).arg(QString::fromUtf8(phase), mark).toStdString());
        // Stays null unless an entry matches on page, phase and mark together.
        const TStatePeerDifference *listed = nullptr;
        for (const TStatePeerDifference &d : KStatePeerDifferences)
          if (d.Page == i && QByteArray(d.Phase) == phase && mark == QString::fromUtf8(d.Mark))
            listed = &d;
        // A listed control has to differ. Once both sides agree its entry is out of date and the
        // test fails with the stored reason, so the list cannot keep stale exceptions for controls
        // it compares.
        if (listed)
          EXPECT_NE(oursLines[k], theirLine) << "listed difference no longer differs: " << listed->Reason;
        else
          EXPECT_EQ(oursLines[k], theirLine);
      }
    }
  }
}

} // namespace
