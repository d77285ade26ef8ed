// Forms beside jsdom: our own fixture forms load in jsdom (form_jsdom.mjs) and here; typed
// values go through the value property there and SetControlValue here. The validity flags of
// every marked control, the form data set with the marked submitter and its URL-encoded text
// must agree. Where our rules knowingly differ from the standard jsdom follows, the case names
// the difference and checks that it is real.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include "common/kivTestPrint.h"
#include "html/script/uHtmlViewerFormState.h"

#include "form_test_util.h"

using namespace kivHtml;
using kivFormTest::TLoadedForms;

namespace {

QString ValidityJsdomToolsDir()
{
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return dir + "/tools";
  return {};
}

struct TValidityPeerPage {
  const char *Html;
  QList<std::pair<const char *, const char16_t *>> Typed;
  const char *Submitter;  // "" for the form itself
};

// Every form marked "form" carries novalidate, so its data set is built even while some of
// its controls are invalid (FormData never validates).
const QList<TValidityPeerPage> &ValidityPeerPages()
{
  static const QList<TValidityPeerPage> pages = {
      // 0: kinds of the form data set with a submit button
      {R"(<form data-k=form novalidate action=/x>
<input name=t value="a b" data-k=t><input name=pw type=password value=secret>
<input type=checkbox name=c1><input type=checkbox name=c2 checked><input type=checkbox name=c3 value=yes checked>
<input type=radio name=r value=1><input type=radio name=r value=2 checked>
<input type=submit name=go value=Go data-k=go><input type=submit name=other value=Other>
<input type=reset name=rs value=R><button type=button name=bt value=b>B</button><button name=bs value=v>S</button>
<select name=s><option>one<option selected>two</select>
<select name=m multiple><option selected>a<option>b<option selected value=cv>c</select>
<select name=e><option disabled>x</select>
<textarea name=ta>line 1
line 2</textarea>
<input name=dis value=d disabled><fieldset disabled><input name=infs value=f></fieldset>
<input name="" value=nameless><input type=hidden name=h value=hv>
<input name=uml value="&auml;&#x20ac;&#x1F600;">
</form>)",
       {},
       "go"},
      // 1: the same form data set from a button element and from the form itself
      {R"(<form data-k=form novalidate><input name=a value=1><button name=b value=2 data-k=b>B</button>
<button name=c value=3>C</button></form>)",
       {},
       "b"},
      {R"(<form data-k=form novalidate><input name=a value=1><button name=b value=2>B</button></form>)", {}, ""},
      // 3: an image button as submitter (FormData uses the coordinates 0, 0)
      {R"(<form data-k=form novalidate><input name=a value=1><input type=image name=img data-k=img></form>)", {}, "img"},
      {R"(<form data-k=form novalidate><input name=a value=1><input type=image data-k=img></form>)", {}, "img"},
      // 5: typed values, sanitising and the validity of typed values
      {R"(<form data-k=form novalidate>
<input type=number name=n1 data-k=n1><input type=number name=n2 step=any data-k=n2>
<input type=number name=n3 step=0.5 data-k=n3><input type=number name=n4 value=1.5 data-k=n4>
<input type=number name=n5 min=1 data-k=n5><input type=number name=n6 min=5 max=10 data-k=n6>
<input type=number name=n7 min=5 max=10 data-k=n7><input type=number name=n8 required data-k=n8>
<input type=time name=t1 data-k=t1><input type=time name=t2 data-k=t2><input type=time name=t3 step=0.001 data-k=t3>
<input type=week name=w1 step=2 data-k=w1><input type=week name=w2 step=2 data-k=w2>
<input type=date name=d1 min=2024-01-01 data-k=d1><input type=date name=d2 max=2024-02-29 data-k=d2>
<input type=month name=mo step=3 data-k=mo>
<input type=range name=ra data-k=ra>
<input type=range name=rc data-k=rc><input type=color name=co data-k=co><input type=color name=cn value=red data-k=cn>
</form>)",
       {{"n1", u"1.5"}, {"n2", u"1.5"}, {"n3", u"1.5"}, {"n4", u"2.5"}, {"n5", u"2.5"}, {"n6", u"4"}, {"n7", u"11"},
        {"t1", u"10:30"}, {"t2", u"10:30:15"}, {"t3", u"10:30:15.123"}, {"w1", u"1970-W01"}, {"w2", u"1970-W02"},
        {"d1", u"2023-12-31"}, {"d2", u"2024-02-29"}, {"mo", u"1970-05"},
        {"rc", u"150"}, {"co", u"#ABCDEF"}},
       ""},
      // 6: text kinds: required, e-mail, URL, pattern, lengths
      {R"(<form data-k=form novalidate>
<input name=req required data-k=req><textarea name=ta required data-k=ta></textarea>
<input type=email name=e1 data-k=e1><input type=email name=e2 data-k=e2><input type=email name=e3 data-k=e3>
<input type=email name=e4 multiple data-k=e4><input type=email name=e5 multiple data-k=e5>
<input type=url name=u1 data-k=u1><input type=url name=u2 data-k=u2><input type=url name=u3 data-k=u3>
<input name=p1 pattern="[0-9]{3}" data-k=p1><input name=p2 pattern="[0-9]{3}" data-k=p2>
<input name=p3 pattern="a|ab" data-k=p3><input name=p4 pattern="[a-z]+" data-k=p4>
<input name=l1 maxlength=3 value=abcdef data-k=l1>
<input name=ro required readonly data-k=ro><input name=di required disabled data-k=di>
<input type=hidden name=hid required data-k=hid>
</form>)",
       {{"e1", u"a@b"}, {"e2", u"a@b..c"}, {"e3", u" x@y.z "}, {"e4", u" a@b.c , d@e "}, {"e5", u"a@b,"},
        {"u1", u"mailto:x@y.z"}, {"u2", u"http://"}, {"u3", u"https://example.org/a b"}, {"p1", u"12a"},
        {"p2", u"123"}, {"p3", u"ab"}, {"p4", u"ABC"}},
       ""},
      // 7: required checkboxes, radio groups and selects
      {R"(<form data-k=form novalidate>
<input type=checkbox name=cb required data-k=cb>
<input type=radio name=g value=1 required data-k=g1><input type=radio name=g value=2 data-k=g2>
<input type=radio name=h value=1 required data-k=h1><input type=radio name=h value=2 checked data-k=h2>
<select name=s1 required data-k=s1><option value="">Choose<option>A</select>
<select name=s2 required data-k=s2><optgroup label=g><option value="">Choose</optgroup><option>A</select>
<select name=s4 required multiple data-k=s4><option>A</select>
<select name=s6 data-k=s6><option disabled>A<option>B</select>
</form>)",
       {},
       ""},
      // 8: selects where jsdom, the standard and our rules part ways (listed below)
      {R"(<form data-k=form novalidate>
<select name=m multiple data-k=m><option selected>a<option selected disabled>b<option selected value=cv>c</select>
<select name=s3 required size=3 data-k=s3><option value="">Choose<option>A</select>
<select name=s5 data-k=s5><option selected>A<option selected>B<option disabled selected>C</select>
</form>)",
       {},
       ""},
      // 9: values where jsdom departs from the standard (listed below)
      {R"(<form data-k=form novalidate><input type=datetime-local name=dt data-k=dt>
<input type=range name=rb min=10 max=5 data-k=rb></form>)",
       {{"dt", u"2024-01-01T10:00:30"}},
       ""},
  };
  return pages;
}

const char *const ValidityJsFlagNames[] = {"valueMissing", "typeMismatch",  "patternMismatch", "tooLong",  "tooShort",
                                   "rangeUnderflow", "rangeOverflow", "stepMismatch", "badInput", "customError"};

QString OurValidityFlags(THtmlViewerFormValidity AValidity)
{
  QStringList r;
  for (int i = 0; i < 10; ++i)
    if (AValidity.Contains(THtmlViewerFormValidityFlag(i)))
      r << QString::fromLatin1(ValidityJsFlagNames[i]);
  return r.join(u',');
}

QString TheirValidityFlags(const QJsonObject &AControl)
{
  QStringList r;
  for (const QJsonValue &v : AControl["flags"].toArray())
    r << v.toString();
  return r.join(u',');
}

// Listed differences of validity flags and values: (page, mark) -> ours and jsdom's.
struct TValidityDifference {
  int Page;
  const char *Mark;
  const char *Ours;
  const char *Theirs;
  const char *OurValue;  // nullptr: the values agree
  const char *TheirValue;
  const char *Why;
};

const TValidityDifference ValidityDifferences[] = {
    {6, "u3", "typeMismatch", "", nullptr, nullptr,
     "a blank after the scheme makes a URL invalid here; jsdom's URL parser percent-encodes it"},
    {6, "e5", "typeMismatch", "", nullptr, nullptr,
     "every comma-separated piece of a multiple e-mail value must be an address here; jsdom skips an empty last "
     "piece"},
    {8, "s3", "", "valueMissing", nullptr, nullptr,
     "a single select selects its first enabled option at load here also when it shows several rows; in the "
     "standard a list box starts with nothing selected"},
    {9, "dt", "stepMismatch", "stepMismatch", "2024-01-01T10:00:30", "2024-01-01T10:00:30.000",
     "a local date and time keeps the text as typed here; jsdom writes milliseconds the standard leaves out"},
    {9, "rb", "", "rangeOverflow", "10", "50",
     "a range whose max lies below its min takes the min as max, as the standard says; jsdom ignores both"},
};

// Listed differences of the form data set: on a page, the entry (name, their value) that
// jsdom has, and ours in its place (nullptr: we have none).
struct TValidityEntryDifference {
  int Page;
  const char *Name;
  const char *Theirs;  // nullptr: jsdom has none
  const char *Ours;    // nullptr: we have none
  const char *Why;
};

const TValidityEntryDifference ValidityEntryDifferences[] = {
    {8, "m", "b", nullptr, "jsdom submits a selected option that is disabled; the standard and we skip it"},
    {8, "s3", nullptr, "", "see the list box of the validity differences: ours has its first option selected"},
    {8, "s5", "C", "B",
     "of several selected options a single select keeps the last enabled one here; the standard keeps the last "
     "(disabled) one, which jsdom then submits"},
    {9, "dt", "2024-01-01T10:00:30.000", "2024-01-01T10:00:30", "as in the validity differences"},
    {9, "rb", "50", "10", "as in the validity differences"},
};

} // namespace

TEST(FormJsdomPeer, ValidityAndFormDataAgree)
{
  const QString tools = ValidityJsdomToolsDir();
  if (tools.isEmpty())
    GTEST_SKIP() << "node or jsdom is not installed (scripts/install-deps)";
  QJsonArray pages;
  for (const TValidityPeerPage &p : ValidityPeerPages()) {
    QJsonArray typed;
    for (const auto &[mark, value] : p.Typed)
      typed.append(QJsonArray{QString::fromLatin1(mark), QString::fromUtf16(value)});
    pages.append(QJsonObject{{"html", QString::fromUtf8(p.Html)}, {"typed", typed}, {"submitter", p.Submitter}});
  }
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/form_jsdom.mjs", tools});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"pages", pages}}).toJson(QJsonDocument::Compact));
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  const QString err = QString::fromUtf8(node.readAllStandardError());
  ASSERT_TRUE(err.isEmpty()) << err.toStdString();
  const QJsonArray answers = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  ASSERT_EQ(answers.size(), ValidityPeerPages().size());

  for (int i = 0; i < ValidityPeerPages().size(); ++i) {
    const TValidityPeerPage &p = ValidityPeerPages()[i];
    const QJsonObject answer = answers[i].toObject();
    TLoadedForms page(QString::fromUtf8(p.Html));
    for (const auto &[mark, value] : p.Typed)
      page.State.SetControlValue(page.Id(mark), QString::fromUtf16(value));

    const QJsonObject controls = answer["controls"].toObject();
    for (auto it = controls.begin(); it != controls.end(); ++it) {
      const QString mark = it.key();
      if (mark == "form")
        continue;
      THtmlViewerFormControlSnapshot s;
      ASSERT_TRUE(page.State.TryGetControl(page.Id(mark), s)) << "page " << i << " " << mark.toStdString();
      const QString ours = OurValidityFlags(s.Validity);
      const QString theirs = TheirValidityFlags(it.value().toObject());
      const TValidityDifference *known = nullptr;
      for (const TValidityDifference &d : ValidityDifferences)
        if (d.Page == i && mark == QLatin1String(d.Mark))
          known = &d;
      if (known) {
        EXPECT_EQ(ours, QString::fromLatin1(known->Ours)) << "page " << i << " " << mark.toStdString();
        EXPECT_EQ(theirs, QString::fromLatin1(known->Theirs)) << "page " << i << " " << mark.toStdString();
        if (known->OurValue) {
          EXPECT_EQ(s.Value, QString::fromLatin1(known->OurValue)) << "page " << i << " " << mark.toStdString();
          EXPECT_EQ(it.value().toObject()["value"].toString(), QString::fromLatin1(known->TheirValue))
              << "page " << i << " " << mark.toStdString();
        }
        continue;
      }
      EXPECT_EQ(ours, theirs) << "page " << i << " " << mark.toStdString() << " value " << s.Value.toStdString();
      // Listed difference: buttons never take part in validation here; submit buttons do in
      // the standard (they have no constraints, so only willValidate differs).
      const bool button = s.Kind == THtmlViewerFormControlKind::hfckSubmit ||
                          s.Kind == THtmlViewerFormControlKind::hfckImageSubmit ||
                          s.Kind == THtmlViewerFormControlKind::hfckButton;
      if (!button) {
        EXPECT_EQ(s.WillValidate, it.value().toObject()["willValidate"].toBool())
            << "page " << i << " " << mark.toStdString();
      }
      if (s.Kind != THtmlViewerFormControlKind::hfckSelect) {
        EXPECT_EQ(s.Value, it.value().toObject()["value"].toString()) << "page " << i << " " << mark.toStdString();
      }
    }

    THtmlViewerFormSubmission sub;
    const uint64_t from = *p.Submitter ? page.Id(QString::fromLatin1(p.Submitter)) : page.Id("form");
    ASSERT_TRUE(page.State.BuildSubmission(from, "https://mail.example/", sub)) << "page " << i;
    QJsonArray ourEntries;
    for (const THtmlViewerFormEntry &e : sub.Entries)
      ourEntries.append(QJsonArray{e.Name, e.Value});
    // Their entries with the listed differences put into our form; each listed one must be there.
    QJsonArray theirEntries = answer["entries"].toArray();
    bool listed = false;
    for (const TValidityEntryDifference &d : ValidityEntryDifferences) {
      if (d.Page != i)
        continue;
      listed = true;
      if (!d.Theirs) {
        theirEntries.append(QJsonArray{d.Name, d.Ours});
        continue;
      }
      int at = -1;
      for (int k = 0; k < theirEntries.size() && at < 0; ++k)
        if (theirEntries[k].toArray() == QJsonArray{d.Name, d.Theirs})
          at = k;
      ASSERT_GE(at, 0) << "page " << i << ": jsdom no longer has " << d.Name << "=" << d.Theirs;
      if (d.Ours)
        theirEntries[at] = QJsonArray{d.Name, d.Ours};
      else
        theirEntries.removeAt(at);
    }
    auto byName = [](QJsonArray AEntries) {
      QStringList r;
      for (const QJsonValue &v : AEntries)
        r << v.toArray()[0].toString() + '=' + v.toArray()[1].toString();
      if (!r.isEmpty())
        std::stable_sort(r.begin(), r.end(), [](const QString &A, const QString &B) {
          return A.section(u'=', 0, 0) < B.section(u'=', 0, 0);
        });
      return r.join(u'&');
    };
    if (listed) {
      // Order among different names may change where an entry was added; compare by name.
      EXPECT_EQ(byName(ourEntries), byName(theirEntries)) << "page " << i;
      continue;
    }
    EXPECT_EQ(QJsonDocument(ourEntries).toJson(QJsonDocument::Compact).toStdString(),
              QJsonDocument(theirEntries).toJson(QJsonDocument::Compact).toStdString())
        << "page " << i;
    // Listed difference: the form submission encoding writes line breaks as CR LF, while
    // URLSearchParams keeps a bare LF; theirs is brought to CR LF before comparing, and the
    // textarea of page 0 shows the difference is real.
    QString theirQuery = answer["query"].toString();
    if (i == 0) {
      EXPECT_TRUE(theirQuery.contains("line+1%0Aline+2"));
    }
    theirQuery.replace("%0D%0A", "%0A").replace("%0A", "%0D%0A");
    EXPECT_EQ(sub.QueryString, theirQuery) << "page " << i;
  }
}
