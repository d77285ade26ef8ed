// Validation messages beside headless Chromium (form_chromium.mjs, keyboard typing there,
// SetControlValue here). Where our fixed English texts are Chromium's they must be equal; where
// Chromium appends details (current length, nearest valid values) ours must be its beginning;
// the texts that are ours alone are listed with Chromium's and checked to differ.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "common/kivTestPrint.h"
#include "html/script/uHtmlViewerFormState.h"

#include "form_test_util.h"

using namespace kivHtml;
using kivFormTest::TLoadedForms;

namespace {

// The root comes from the first of three places that holds puppeteer-core: the environment
// variable at run time, then two paths compiled in. An unset variable reads as an empty string;
// without the isEmpty check the lookup would go to /tools at the top of the file system. An empty
// result makes the test skip.
QString ValidityChromiumToolsDir()
{
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/puppeteer-core/package.json"))
      return dir + "/tools";
  return {};
}

// Same asks for equal texts. Prefix asks that Chromium's text begins like ours and yet differs.
// Listed asks only that the two differ, so a Chromium that adopts our wording fails the case and
// the entry has to move to another kind.
enum class TMessageAgreement { Same, Prefix, Listed };

// A null Typed leaves the control as it was loaded, which the required cases need. Html and
// Message are read as Latin-1, Typed as UTF-16.
struct TChromiumMessageCase {
  const char *Html;  // one control marked c
  const char16_t *Typed;
  TMessageAgreement Agreement;
  const char *Message;  // ours
};

// The answers are matched to these rows by index alone. Each row must leave its control invalid on
// both sides, since an empty message from Chromium ends the test.
const TChromiumMessageCase ChromiumMessageCases[] = {
    {"<input required data-k=c>", nullptr, TMessageAgreement::Same, "Please fill out this field."},
    {"<textarea required data-k=c></textarea>", nullptr, TMessageAgreement::Same, "Please fill out this field."},
    {"<select required data-k=c><option value=''>Choose<option>A</select>", nullptr, TMessageAgreement::Same,
     "Please select an item in the list."},
    {"<input type=file required data-k=c>", nullptr, TMessageAgreement::Same, "Please select a file."},
    {"<input type=url data-k=c>", u"abc", TMessageAgreement::Same, "Please enter a URL."},
    {"<input pattern='[0-9]{3}' data-k=c>", u"12a", TMessageAgreement::Same, "Please match the requested format."},
    {"<input type=number min=5 data-k=c>", u"4", TMessageAgreement::Same, "Value must be greater than or equal to 5."},
    {"<input type=number max=10 data-k=c>", u"11", TMessageAgreement::Same, "Value must be less than or equal to 10."},
    {"<input type=number data-k=c>", u"1e", TMessageAgreement::Same, "Please enter a number."},
    {"<input minlength=5 data-k=c>", u"abc", TMessageAgreement::Prefix, "Please lengthen this text to 5 characters or more."},
    {"<input type=number data-k=c>", u"1.5", TMessageAgreement::Prefix, "Please enter a valid value."},
    // Ours alone: one text for checkboxes and radios, one for every e-mail mismatch.
    {"<input type=checkbox required data-k=c>", nullptr, TMessageAgreement::Listed, "Please select this option."},
    {"<input type=radio name=g required data-k=c>", nullptr, TMessageAgreement::Listed, "Please select this option."},
    {"<input type=email data-k=c>", u"abc", TMessageAgreement::Listed, "Please enter an email address."},
};

} // namespace

TEST(FormChromiumPeer, ValidationMessages)
{
  const QString tools = ValidityChromiumToolsDir();
  if (tools.isEmpty() || !QFile::exists("/usr/bin/chromium-headless-shell"))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell is not installed (scripts/install-deps)";
  // The request has one page object per row, for example {"html": "<input type=url data-k=c>",
  // "typed": [["c", "abc"]]}; a row without typed text sends an empty typed array.
  QJsonArray pages;
  for (const TChromiumMessageCase &c : ChromiumMessageCases) {
    QJsonArray typed;
    if (c.Typed)
      typed.append(QJsonArray{"c", QString::fromUtf16(c.Typed)});
    pages.append(QJsonObject{{"html", QString::fromLatin1(c.Html)}, {"typed", typed}});
  }
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/form_chromium.mjs", tools,
                      QStringLiteral("/usr/bin/chromium-headless-shell")});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"pages", pages}}).toJson(QJsonDocument::Compact));
  // Closing the channel gives the child the end of its input; a reader that waits for that end
  // would otherwise hang until the timeout of 120 seconds below.
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QJsonArray answers = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  // Output that is no JSON array parses to an empty one, so it stops here too, before the loop
  // pairs answers with rows.
  ASSERT_EQ(answers.size(), int(std::size(ChromiumMessageCases)));

  for (int i = 0; i < answers.size(); ++i) {
    const TChromiumMessageCase &c = ChromiumMessageCases[i];
    TLoadedForms page(QString::fromLatin1(c.Html));
    if (c.Typed)
      page.State.SetControlValue(page.Id("c"), QString::fromUtf16(c.Typed));
    THtmlViewerFormControlSnapshot s;
    ASSERT_TRUE(page.State.TryGetControl(page.Id("c"), s)) << c.Html;
    EXPECT_EQ(s.ValidationMessage, QString::fromLatin1(c.Message)) << c.Html;
    const QString theirs = answers[i].toObject()["c"].toString();
    // A missing key "c" also reads as an empty string, so a control that the script did not report
    // fails here as well.
    ASSERT_FALSE(theirs.isEmpty()) << c.Html << ": Chromium finds the control valid";
    switch (c.Agreement) {
    case TMessageAgreement::Same:
      EXPECT_EQ(s.ValidationMessage, theirs) << c.Html;
      break;
    case TMessageAgreement::Prefix:
      // The full stop of our text is cut off first, because Chromium may go on with its details
      // before ending the sentence.
      EXPECT_TRUE(theirs.startsWith(s.ValidationMessage.chopped(1))) << c.Html << ": " << theirs.toStdString();
      EXPECT_NE(s.ValidationMessage, theirs) << c.Html;
      break;
    case TMessageAgreement::Listed:
      EXPECT_NE(s.ValidationMessage, theirs) << c.Html;
      break;
    }
  }
}
