// Form data sets and the three submission encodings, byte for byte; multipart bodies parsed
// back by Python's email package (FormSubmissionPythonPeer).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

#include "common/kivTestPrint.h"
#include "html/script/uHtmlViewerFormState.h"

using namespace kivHtml;
using K = THtmlViewerFormControlKind;
using TControl = THtmlViewerFormState::TControlState;
using TForm = THtmlViewerFormState::TFormDefinition;

namespace {

// A form built by hand: controls in order, owned here.
struct TTestForm {
  // Holds plain pointers into Owned, and the controls point back at it. An instance therefore has
  // to stay where it was created once Add has been called.
  TForm Form;
  // unique_ptr keeps the address of each control fixed while the vector grows, so Form.Controls
  // and the references returned by Add stay valid.
  std::vector<std::unique_ptr<TControl>> Owned;

  TControl &Add(K AKind, const QString &AName, const QString &AValue = {}, const QString &AType = {})
  {
    auto c = std::make_unique<TControl>();
    // Ids start at 10: the first control is 10, the second 11. This keeps 0 free, which a
    // submission uses for no submitter.
    c->NodeId = Owned.size() + 10;
    c->Form = &Form;
    c->Kind = AKind;
    c->Name = AName;
    c->Value = AValue;
    c->InputType = AType;
    Owned.push_back(std::move(c));
    Form.Controls.push_back(Owned.back().get());
    return *Owned.back();
  }
};

// Joins the entries into one line to compare. A file becomes name=file:file name:content
// type:bytes, so a file control without files shows as none=file::application/octet-stream: with
// file name and bytes empty.
QString EntriesText(const QList<THtmlViewerFormEntry> &AEntries)
{
  QStringList r;
  for (const THtmlViewerFormEntry &e : AEntries)
    r << (e.IsFile ? e.Name + "=file:" + e.FileName + ":" + e.ContentType + ":" + QString::fromUtf8(e.Data)
                   : e.Name + '=' + e.Value);
  return r.join(u'|');
}

QList<THtmlViewerFormEntry> Entries(std::initializer_list<std::pair<const char16_t *, const char16_t *>> APairs)
{
  QList<THtmlViewerFormEntry> r;
  for (const auto &[n, v] : APairs)
    AddFormEntry(r, QString::fromUtf16(n), QString::fromUtf16(v));
  return r;
}

} // namespace

// Compares the whole list at once, so a missing, an extra and a misplaced entry all show. Entries
// come in the order of the controls.
TEST(FormSubmission, EntryListFollowsControlKinds)
{
  TTestForm f;
  // DirName adds a second entry right after the value, with the text direction: q=a b, then
  // q.dir=ltr.
  f.Add(K::hfckText, "q", "a b", "text").DirName = "q.dir";
  f.Add(K::hfckText, "", "nameless", "text");
  f.Add(K::hfckText, "off", "x", "text").Disabled = true;
  f.Add(K::hfckPassword, "pw", "secret", "password");
  f.Add(K::hfckCheckbox, "c1", "on", "checkbox");                // unchecked: nothing
  f.Add(K::hfckCheckbox, "c2", "on", "checkbox").Checked = true;
  f.Add(K::hfckRadio, "r", "b", "radio").Checked = true;
  TControl &go = f.Add(K::hfckSubmit, "go", "Go", "submit");
  f.Add(K::hfckSubmit, "other", "Other", "submit");               // not the submitter
  f.Add(K::hfckReset, "rs", "Reset", "reset");
  f.Add(K::hfckButton, "bt", "Button", "button");
  f.Add(K::hfckImageSubmit, "img", "", "image");                  // not the submitter
  f.Add(K::hfckFile, "none", "", "file");
  TControl &files = f.Add(K::hfckFile, "up", "", "file");
  files.Files = {{"a.txt", "text/plain", "A"}, {"b.bin", "", "B"}};
  TControl &sel = f.Add(K::hfckSelect, "s", "", "select");
  sel.Options.resize(3);
  // In these rows the fourth value marks the option as selected and the sixth as disabled. All
  // three are selected, so v1 is left out for being disabled alone.
  sel.Options[0] = {"v0", "T0", {}, true, false, false, false};
  sel.Options[1] = {"v1", "T1", {}, true, false, true, false};  // selected but disabled
  sel.Options[2] = {"v2", "T2", {}, true, false, false, false};
  // The name is special for a hidden field, in capitals too: it sends the encoding in place of its
  // own value, so UTF-8 and not latin1.
  f.Add(K::hfckHidden, "_CHARSET_", "latin1", "hidden");
  f.Add(K::hfckHidden, "h", "hv", "hidden").DirName = "ignored";  // dirname only for text kinds
  f.Add(K::hfckTextarea, "t", "l1\nl2", "textarea").DirName = "t.dir";

  EXPECT_EQ(EntriesText(THtmlViewerFormState::BuildFormEntryList(f.Form, &go, 0, 0)),
            "q=a b|q.dir=ltr|pw=secret|c2=on|r=b|go=Go|none=file::application/octet-stream:|"
            "up=file:a.txt:text/plain:A|up=file:b.bin::B|s=v0|s=v2|_CHARSET_=UTF-8|h=hv|t=l1\nl2|t.dir=ltr");
  // Without a submitter no submit button contributes.
  EXPECT_FALSE(EntriesText(THtmlViewerFormState::BuildFormEntryList(f.Form, nullptr, 0, 0)).contains("go="));
}

// An image button sends two entries, the position of the click, and not its value. The name is a
// prefix with a dot; without a name the entries are plain x and y. Negative numbers become 0.
TEST(FormSubmission, ImageButtonCoordinates)
{
  struct TCase {
    const char *Name;
    int X;
    int Y;
    const char *Expected;
  };
  const TCase cases[] = {
      {"go", -3, 7, "go.x=0|go.y=7"},
      {"", 12, 0, "x=12|y=0"},
      {"go", 5, -1, "go.x=5|go.y=0"},
  };
  for (const TCase &c : cases) {
    TTestForm f;
    f.Add(K::hfckText, "a", "1", "text");
    TControl &img = f.Add(K::hfckImageSubmit, c.Name, "ignored", "image");
    EXPECT_EQ(EntriesText(THtmlViewerFormState::BuildFormEntryList(f.Form, &img, c.X, c.Y)),
              QString("a=1|") + c.Expected)
        << c.Name;
  }
}

TEST(FormSubmission, MethodEncodingAndImplicitBlockers)
{
  // One text goes to both parsers, so each row also checks that a word known to one falls back to
  // the default in the other: POST is no encoding and gives the URL-encoded form.
  struct TMethodCase {
    const char *Text;
    THtmlViewerFormMethod Method;
    THtmlViewerFormEncoding Encoding;
  };
  using M = THtmlViewerFormMethod;
  using E = THtmlViewerFormEncoding;
  // Blanks around the word and its case do not count, but the word has to match as a whole:
  // text/plain; charset=utf-8 is not taken as text/plain. Unknown words give GET and the URL
  // encoding.
  const TMethodCase cases[] = {
      {" POST ", M::hfmPost, E::hfeUrlEncoded}, {"Dialog", M::hfmDialog, E::hfeUrlEncoded},
      {"put", M::hfmGet, E::hfeUrlEncoded},     {"", M::hfmGet, E::hfeUrlEncoded},
      {" Multipart/Form-Data", M::hfmGet, E::hfeMultipart}, {"TEXT/PLAIN\t", M::hfmGet, E::hfeTextPlain},
      {"text/plain; charset=utf-8", M::hfmGet, E::hfeUrlEncoded},
  };
  for (const TMethodCase &c : cases) {
    EXPECT_EQ(ParseFormMethod(c.Text), c.Method) << c.Text;
    EXPECT_EQ(ParseFormEncoding(c.Text), c.Encoding) << c.Text;
  }

  TTestForm f;
  // Kind and type are both needed. A hidden control with type text does not block, nor does a text
  // control with type range, while NUMBER does in capitals.
  const std::pair<K, const char *> blocking[] = {
      {K::hfckText, "text"}, {K::hfckText, "search"}, {K::hfckText, "tel"}, {K::hfckText, "url"},
      {K::hfckText, "email"}, {K::hfckPassword, "password"}, {K::hfckText, "date"}, {K::hfckText, "month"},
      {K::hfckText, "week"}, {K::hfckText, "time"}, {K::hfckText, "datetime-local"}, {K::hfckText, "NUMBER"}};
  for (const auto &[kind, type] : blocking)
    EXPECT_TRUE(BlocksImplicitSubmission(f.Add(kind, "n", "", type))) << type;
  const std::pair<K, const char *> other[] = {{K::hfckText, "range"}, {K::hfckText, "color"},
                                              {K::hfckCheckbox, "checkbox"}, {K::hfckTextarea, "textarea"},
                                              {K::hfckHidden, "text"}, {K::hfckSelect, "select"}};
  for (const auto &[kind, type] : other)
    EXPECT_FALSE(BlocksImplicitSubmission(f.Add(kind, "n", "", type))) << type;
}

TEST(FormSubmission, UrlEncodedAndTextPlainBytes)
{
  // Mixes the three line endings. A line feed, a carriage return and the pair of both each become
  // one CRLF, so the value of t has two breaks and not three.
  const auto entries = Entries({{u"q", u"a b\n\u00e4"}, {u"x y", u"1&2=3"}, {u"", u""}, {u"t", u"l1\r\nl2\rl3"}});
  EXPECT_EQ(EncodeUrlEncodedForm(entries), "q=a+b%0D%0A%C3%A4&x+y=1%262%3D3&=&t=l1%0D%0Al2%0D%0Al3");
  // No escaping here: = and & stay as typed, and each entry ends with CRLF, the last one too.
  EXPECT_EQ(EncodeTextPlainForm(entries),
            QString::fromUtf16(u"q=a b\r\n\u00e4\r\nx y=1&2=3\r\n=\r\nt=l1\r\nl2\r\nl3\r\n"));
  EXPECT_EQ(EncodeUrlEncodedForm({}), "");
  EXPECT_EQ(EncodeTextPlainForm({}), "");
  // A file entry contributes its file name.
  QList<THtmlViewerFormEntry> withFile;
  AddFormFileEntry(withFile, "f", {"r\u00e9sum\u00e9.pdf", "application/pdf", "%PDF"});
  EXPECT_EQ(EncodeUrlEncodedForm(withFile), "f=r%C3%A9sum%C3%A9.pdf");
}

TEST(FormSubmission, MultipartBytes)
{
  QList<THtmlViewerFormEntry> entries = Entries({{u"say \"hi\"\r\n", u"a\nb"}, {u"\u00e4", u""}});
  // The length 10 is needed because of the NUL: 3 bytes bin, 2 of CRLF, 1 NUL and 4 of data.
  // Without it QByteArray would stop before the NUL. The blank content type turns into
  // application/octet-stream.
  AddFormFileEntry(entries, "up", {"C:\\dir\\\"x\".txt", " \t", QByteArray("bin\r\n\0data", 10)});
  // The line break inside the content type has to vanish in the output, leaving text/plainX-Evil:
  // 1 in one header line. Kept, it would begin a header of its own.
  AddFormFileEntry(entries, "up2", {"", "text/plain\r\nX-Evil: 1", {}});
  QString contentType;
  QByteArray body;
  EncodeMultipartForm(entries, contentType, body);

  static const QRegularExpression typeRe(QStringLiteral("^multipart/form-data; boundary=(----kivHtmlViewerForm[0-9A-F]{32})$"));
  const QRegularExpressionMatch m = typeRe.match(contentType);
  ASSERT_TRUE(m.hasMatch()) << contentType.toStdString();
  const QByteArray boundary = m.captured(1).toLatin1();
  QByteArray expected;
  expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"say %22hi%22\"\r\n\r\na\r\nb\r\n";
  expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"\xC3\xA4\"\r\n\r\n\r\n";
  expected += "--" + boundary +
              "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"C:\\dir\\%22x%22.txt\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n";
  expected += QByteArray("bin\r\n\0data", 10) + "\r\n";
  expected += "--" + boundary +
              "\r\nContent-Disposition: form-data; name=\"up2\"; filename=\"\"\r\n"
              "Content-Type: text/plainX-Evil: 1\r\n\r\n\r\n";
  expected += "--" + boundary + "--\r\n";
  EXPECT_EQ(body, expected);

  // Every body has its own boundary.
  QString secondType;
  QByteArray second;
  EncodeMultipartForm({}, secondType, second);
  EXPECT_NE(secondType, contentType);
  // Even an empty list gives a closing boundary line. 30 is the length of "multipart/form-data;
  // boundary=", so mid leaves just the boundary.
  EXPECT_EQ(second, "--" + secondType.mid(30).toLatin1() + "--\r\n");
}

// Python's email package reads our multipart bodies back: the same names, file names, content
// types and values, with the bytes of files unchanged.
TEST(FormSubmissionPythonPeer, MultipartParsesBack)
{
  QList<THtmlViewerFormEntry> entries =
      Entries({{u"plain", u"value"}, {u"multi", u"line 1\nline 2\r\nline 3"}, {u"umlaut \u00e4\u00f6", u"\u20ac 5"},
               {u"empty", u""}, {u"quote\"name", u"q"}, {u"dup", u"1"}, {u"dup", u"2"}});
  QByteArray binary;
  // 37 and 256 have no common factor, so each run of 256 steps yields every byte value once; 1024
  // bytes hold each four times, NUL and both line break characters included.
  for (int i = 0; i < 1024; ++i)
    binary.append(char(i * 37 % 256));
  AddFormFileEntry(entries, "file", {"data.bin", "application/x-test", binary});
  AddFormFileEntry(entries, "file", {"notiz.txt", "text/plain", "Zeile\r\n--nicht die Grenze\r\n"});
  AddFormFileEntry(entries, "nofile", {"", "application/octet-stream", {}});
  QString contentType;
  QByteArray body;
  EncodeMultipartForm(entries, contentType, body);

  // The body has no header of its own, so the script puts the Content-Type line, passed as an
  // argument, in front of it. Data returns as base64, because JSON cannot carry raw bytes.
  const QString script = QStringLiteral(R"PY(
import sys, json, base64
from email.parser import BytesParser
from email import policy
ctype = sys.argv[1]
raw = sys.stdin.buffer.read()
msg = BytesParser(policy=policy.HTTP).parsebytes(b'Content-Type: ' + ctype.encode() + b'\r\n\r\n' + raw)
out = []
for part in msg.iter_parts():
    params = dict(part['content-disposition'].params)
    data = part.get_payload(decode=True)
    out.append({'name': params.get('name'), 'filename': params.get('filename'),
                'type': part.get_content_type() if 'filename' in params else None,
                'data': base64.b64encode(data).decode()})
print(json.dumps({'defects': len(msg.defects), 'parts': out}))
)PY");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, contentType});
  ASSERT_TRUE(py.waitForStarted()) << "python3 is not installed";
  py.write(body);
  // The script reads to the end of its input. Without closing the channel it would wait on, and
  // the next line would run into its 60 seconds.
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QJsonObject answer = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
  EXPECT_EQ(answer["defects"].toInt(), 0);
  const QJsonArray parts = answer["parts"].toArray();
  // Has to hold before the loop, which reads parts by the index of the entries.
  ASSERT_EQ(parts.size(), entries.size());
  for (int i = 0; i < entries.size(); ++i) {
    const THtmlViewerFormEntry &e = entries[i];
    const QJsonObject p = parts[i].toObject();
    const QByteArray data = QByteArray::fromBase64(p["data"].toString().toLatin1());
    // The parser reads header parameters as written, so the escaped quotation mark stays "%22".
    EXPECT_EQ(p["name"].toString(), EscapeMultipartName(e.Name)) << i;
    if (e.IsFile) {
      EXPECT_EQ(p["filename"].toString(), e.FileName) << i;
      EXPECT_EQ(p["type"].toString(), e.ContentType) << i;
      EXPECT_EQ(data, e.Data) << i;
    } else {
      EXPECT_TRUE(p["filename"].isNull()) << i;
      // Text is compared after conversion, since the encoder writes the bare line feed in multi as
      // CRLF.
      EXPECT_EQ(QString::fromUtf8(data), NormalizeNewlinesToCrLf(e.Value)) << i;
    }
  }
}
