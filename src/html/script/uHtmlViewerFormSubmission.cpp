// Form data sets and their three submission encodings.
#include "html/script/uHtmlViewerFormState.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "platform/rtl/Guid.h"

namespace kivHtml {

// Turns a CR LF pair, a lone CR and a lone LF each into one CR LF, so "a\rb\nc" becomes
// "a\r\nb\r\nc". Text that is already normalised comes out unchanged, so a second pass does no
// harm.
QString NormalizeNewlinesToCrLf(const QString &AText)
{
  if (!AText.contains(u'\r') && !AText.contains(u'\n'))
    return AText;
  QString r;
  r.reserve(AText.size() + AText.size() / 8 + 2);
  const int n = AText.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = AText[i];
    if (c == u'\r') {
      // Steps over the LF of a pair; without this "\r\n" would give two line breaks.
      if (i + 1 < n && AText[i + 1] == u'\n')
        ++i;
      r.append(QLatin1StringView("\r\n"));
    } else if (c == u'\n') {
      r.append(QLatin1StringView("\r\n"));
    } else {
      r.append(c);
    }
  }
  return r;
}

// Normalises newlines, converts to UTF-8 and then encodes byte by byte, so a character outside
// ASCII gives several escapes: "a b&é" becomes "a+b%26%C3%A9".
QString UrlEncodeFormText(const QString &AText)
{
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = NormalizeNewlinesToCrLf(AText).toUtf8();
  QString r;
  // A byte grows to three characters at most, so the string needs no regrowth.
  r.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    // Plain char may be signed. Without the cast, bytes from 0x80 up would be negative and the
    // shift below would index outside the hex table.
    const auto b = static_cast<unsigned char>(ch);
    // A literal plus sign is not in this set and becomes %2B, which keeps it apart from the plus
    // that stands for a space.
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      r.append(QChar(b));
    } else if (b == ' ') {
      r.append(u'+');
    } else {
      r.append(u'%');
      r.append(QChar(hex[b >> 4]));
      r.append(QChar(hex[b & 15]));
    }
  }
  return r;
}

// Makes text fit a quoted header parameter: line breaks are dropped so the header stays on one
// line, and a quote becomes %22 so that it does not end the parameter early.
QString EscapeMultipartName(const QString &AText)
{
  QString r;
  r.reserve(AText.size());
  for (QChar c : AText) {
    if (c == u'\r' || c == u'\n')
      continue;
    if (c == u'"')
      r.append(QLatin1StringView("%22"));
    else
      r.append(c);
  }
  return r;
}

namespace {

using K = THtmlViewerFormControlKind;

bool IsTextKind(K AKind)
{
  return AKind == K::hfckText || AKind == K::hfckPassword || AKind == K::hfckTextarea;
}

void AppendUtf8(QByteArray &ABody, const QString &AText)
{
  ABody.append(AText.toUtf8());
}

} // namespace

// Missing or unknown methods fall back to GET.
THtmlViewerFormMethod ParseFormMethod(const QString &AText)
{
  const QString t = AText.trimmed();
  if (SameTextAscii(t, u"post"))
    return THtmlViewerFormMethod::hfmPost;
  if (SameTextAscii(t, u"dialog"))
    return THtmlViewerFormMethod::hfmDialog;
  return THtmlViewerFormMethod::hfmGet;
}

// Missing or unknown encodings fall back to URL encoding.
THtmlViewerFormEncoding ParseFormEncoding(const QString &AText)
{
  const QString t = AText.trimmed();
  if (SameTextAscii(t, u"multipart/form-data"))
    return THtmlViewerFormEncoding::hfeMultipart;
  if (SameTextAscii(t, u"text/plain"))
    return THtmlViewerFormEncoding::hfeTextPlain;
  return THtmlViewerFormEncoding::hfeUrlEncoded;
}

void AddFormEntry(QList<THtmlViewerFormEntry> &AEntries, const QString &AName, const QString &AValue)
{
  THtmlViewerFormEntry e;
  e.Name = AName;
  e.Value = AValue;
  AEntries.append(std::move(e));
}

// The file name is stored in Value as well, because the URL and plain text encoders read just Name
// and Value and so send the file name. The multipart encoder takes FileName, ContentType and Data
// instead.
void AddFormFileEntry(QList<THtmlViewerFormEntry> &AEntries, const QString &AName, const THtmlViewerFormFile &AFile)
{
  THtmlViewerFormEntry e;
  e.Name = AName;
  e.Value = AFile.FileName;
  e.IsFile = true;
  e.FileName = AFile.FileName;
  e.ContentType = AFile.ContentType;
  e.Data = AFile.Data;
  AEntries.append(std::move(e));
}

// Serves BuildImplicitSubmission twice: to decide whether a control may start an implicit
// submission, and to count such fields in a form without a submit button. Textareas, checkboxes
// and the like give false.
bool BlocksImplicitSubmission(const THtmlViewerFormState::TControlState &AControl)
{
  if (AControl.Kind != K::hfckText && AControl.Kind != K::hfckPassword)
    return false;
  for (const char16_t *t : {u"text", u"search", u"tel", u"url", u"email", u"password", u"date", u"month", u"week",
                            u"time", u"datetime-local", u"number"})
    if (SameTextAscii(AControl.InputType, t))
      return true;
  return false;
}

// Joins the pairs in list order. An empty value still gives "name=", and an empty list gives an
// empty string.
QString EncodeUrlEncodedForm(const QList<THtmlViewerFormEntry> &AEntries)
{
  QString r;
  for (qsizetype i = 0; i < AEntries.size(); ++i) {
    const THtmlViewerFormEntry &e = AEntries[i];
    if (i > 0)
      r.append(u'&');
    r.append(UrlEncodeFormText(e.Name));
    r.append(u'=');
    r.append(UrlEncodeFormText(e.Value));
  }
  return r;
}

// Writes one "name=value" line for each entry. Nothing is escaped, so an equals sign inside a
// value looks the same as the separator.
QString EncodeTextPlainForm(const QList<THtmlViewerFormEntry> &AEntries)
{
  QString r;
  for (const THtmlViewerFormEntry &e : AEntries) {
    r.append(NormalizeNewlinesToCrLf(e.Name));
    r.append(u'=');
    r.append(NormalizeNewlinesToCrLf(e.Value));
    r.append(QLatin1StringView("\r\n"));
  }
  return r;
}

void EncodeMultipartForm(const QList<THtmlViewerFormEntry> &AEntries, QString &AContentType, QByteArray &ABody)
{
  const TGUID guid = TGUID::NewGuid();
  QString hex = guid.ToString();  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  // Braces are not allowed in a boundary. The result is a 21-character prefix plus 32 hex digits,
  // 53 in all and within the 70 that MIME permits. Entry contents are not searched for it; the
  // fresh GUID is what keeps them apart.
  hex.remove(u'{').remove(u'}').remove(u'-');
  const QByteArray boundary = "----kivHtmlViewerForm" + hex.toLatin1();
  AContentType = QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary);

  // An upper estimate that avoids regrowth: a UTF-16 unit takes at most three UTF-8 bytes, and 128
  // covers the fixed header text of a part.
  qsizetype size = boundary.size() + 8;
  for (const THtmlViewerFormEntry &e : AEntries)
    size += boundary.size() + 128 + e.Name.size() * 3 + e.FileName.size() * 3 + e.ContentType.size() +
            (e.IsFile ? e.Data.size() : e.Value.size() * 3);
  ABody.clear();
  ABody.reserve(size);
  for (const THtmlViewerFormEntry &e : AEntries) {
    ABody.append("--").append(boundary).append("\r\n");
    ABody.append("Content-Disposition: form-data; name=\"");
    AppendUtf8(ABody, EscapeMultipartName(e.Name));
    ABody.append('"');
    if (e.IsFile) {
      ABody.append("; filename=\"");
      AppendUtf8(ABody, EscapeMultipartName(e.FileName));
      ABody.append("\"\r\n");
      QString type = e.ContentType;
      // A line break in the type would start a new header line, so it is removed before the blank
      // check picks the fallback.
      type.remove(u'\r').remove(u'\n');
      if (type.trimmed().isEmpty())
        type = QStringLiteral("application/octet-stream");
      ABody.append("Content-Type: ");
      AppendUtf8(ABody, type);
      ABody.append("\r\n\r\n");
      // File bytes go in untouched; newline normalisation, as done for text values, would corrupt
      // binary data.
      ABody.append(e.Data);
    } else {
      // The first CR LF ends the disposition header, the second is the blank line before the
      // value.
      ABody.append("\r\n\r\n");
      AppendUtf8(ABody, NormalizeNewlinesToCrLf(e.Value));
    }
    // In MIME this line break belongs to the delimiter that follows, not to the part's content.
    ABody.append("\r\n");
  }
  // The trailing "--" marks the end. With no entries this line is the whole body.
  ABody.append("--").append(boundary).append("--\r\n");
}

// Collects entries in the order of AForm.Controls. ASubmitter may be null and is compared by
// address, so it has to point at the same object that the form's list holds.
QList<THtmlViewerFormEntry> THtmlViewerFormState::BuildFormEntryList(const TFormDefinition &AForm,
                                                                     const TControlState *ASubmitter, int AImageX,
                                                                     int AImageY)
{
  QList<THtmlViewerFormEntry> entries;
  for (const TControlState *c : AForm.Controls) {
    if (c->Disabled)
      continue;
    // Handled before the name check, because an image button without a name still sends its
    // coordinates. One named "go" clicked at 12, -3 sends go.x=12 and go.y=0.
    if (c->Kind == K::hfckImageSubmit) {
      if (c != ASubmitter)
        continue;
      const QString prefix = c->Name.isEmpty() ? QString() : c->Name + u'.';
      AddFormEntry(entries, prefix + u'x', QString::number(std::max(AImageX, 0)));
      AddFormEntry(entries, prefix + u'y', QString::number(std::max(AImageY, 0)));
      continue;
    }
    if (c->Name.isEmpty())
      continue;
    switch (c->Kind) {
    case K::hfckCheckbox:
    case K::hfckRadio:
      if (c->Checked)
        AddFormEntry(entries, c->Name, c->Value);
      break;
    case K::hfckSubmit:
      if (c == ASubmitter)
        AddFormEntry(entries, c->Name, c->Value);
      break;
    case K::hfckReset:
    case K::hfckButton:
      break;
    case K::hfckFile:
      // An empty file control still sends one entry, with no file name and no data, so its name
      // appears in the submission.
      if (c->Files.isEmpty()) {
        THtmlViewerFormFile none;
        none.ContentType = QStringLiteral("application/octet-stream");
        AddFormFileEntry(entries, c->Name, none);
      } else {
        for (const THtmlViewerFormFile &f : c->Files)
          AddFormFileEntry(entries, c->Name, f);
      }
      break;
    case K::hfckSelect:
      // Each selected, enabled option adds its own entry, so a multiple select repeats the name
      // and one without a selection sends nothing.
      for (const TOptionState &o : c->Options)
        if (o.Selected && !o.Disabled)
          AddFormEntry(entries, c->Name, o.Value);
      break;
    case K::hfckHidden:
      // A hidden field of this name reports the encoding used, which is UTF-8 in all three
      // encoders.
      AddFormEntry(entries, c->Name,
                   SameTextAscii(c->Name, u"_charset_") ? QStringLiteral("UTF-8") : c->Value);
      break;
    default:
      AddFormEntry(entries, c->Name, c->Value);
      break;
    }
    if (IsTextKind(c->Kind) && !c->DirName.isEmpty())
      AddFormEntry(entries, c->DirName, QStringLiteral("ltr"));
  }
  return entries;
}

// Accepts the id of a control or of a form. It fails when no form is found or a control is
// invalid, and ASubmission is then left in its reset state.
bool THtmlViewerFormState::BuildSubmission(uint64_t AControlNodeId, const QString &ACurrentUrl,
                                           THtmlViewerFormSubmission &ASubmission, int AImageX, int AImageY) const
{
  ASubmission = {};
  const TControlState *control = FindControl(AControlNodeId);
  const TFormDefinition *form = control ? control->Form : FindFormByNodeId(AControlNodeId);
  if (!form)
    return false;
  // Other kinds of control submit their form too, but as if there were no button: no overrides and
  // no entry of their own.
  const TControlState *submitter =
      (control && (control->Kind == K::hfckSubmit || control->Kind == K::hfckImageSubmit)) ? control : nullptr;

  QString action = form->Action;
  QString method = form->Method;
  QString encoding = form->Encoding;
  QString target = form->Target;
  // An override counts when its Specified flag is set, even if it is empty. An empty action from
  // the button therefore replaces the form's and then falls back to the current URL below.
  if (submitter) {
    if (submitter->FormActionSpecified)
      action = submitter->FormAction.trimmed();
    if (submitter->FormMethodSpecified)
      method = submitter->FormMethod;
    if (submitter->FormEncodingSpecified)
      encoding = submitter->FormEncoding;
    if (submitter->FormTargetSpecified)
      target = submitter->FormTarget;
  }
  if (action.isEmpty())
    action = ACurrentUrl;

  // Either the form or the button can switch validation off. The check runs before any encoding
  // work and also applies to the dialog method.
  if (!form->NoValidate && !(submitter && submitter->FormNoValidate)) {
    for (const TControlState *c : form->Controls)
      if (!IsControlValid(*c))
        return false;
  }

  THtmlViewerFormSubmission r;
  r.FormNodeId = form->NodeId;
  r.SubmitterNodeId = submitter ? submitter->NodeId : 0;
  r.Action = action;
  r.Method = ParseFormMethod(method);
  r.Encoding = ParseFormEncoding(encoding);
  r.Target = target;
  r.Entries = BuildFormEntryList(*form, submitter, AImageX, AImageY);
  // The encoding matters for POST alone. GET uses URL encoding whatever the form says and keeps
  // the query apart from Action, while dialog carries just the entries.
  switch (r.Method) {
  case THtmlViewerFormMethod::hfmGet:
    r.QueryString = EncodeUrlEncodedForm(r.Entries);
    break;
  case THtmlViewerFormMethod::hfmDialog:
    break;
  case THtmlViewerFormMethod::hfmPost:
    switch (r.Encoding) {
    case THtmlViewerFormEncoding::hfeMultipart:
      EncodeMultipartForm(r.Entries, r.ContentType, r.Body);
      break;
    case THtmlViewerFormEncoding::hfeTextPlain:
      r.Body = EncodeTextPlainForm(r.Entries).toUtf8();
      r.ContentType = QStringLiteral("text/plain");
      break;
    case THtmlViewerFormEncoding::hfeUrlEncoded:
      r.Body = EncodeUrlEncodedForm(r.Entries).toUtf8();
      r.ContentType = QStringLiteral("application/x-www-form-urlencoded");
      break;
    }
    break;
  }
  ASubmission = std::move(r);
  return true;
}

bool THtmlViewerFormState::BuildImplicitSubmission(uint64_t AControlNodeId, const QString &ACurrentUrl,
                                                   THtmlViewerFormSubmission &ASubmission) const
{
  ASubmission = {};
  const TControlState *control = FindControl(AControlNodeId);
  if (!control || !control->Form || !BlocksImplicitSubmission(*control))
    return false;
  const TFormDefinition &form = *control->Form;
  // The first submit or image button in list order acts as the default. If it is disabled the
  // submission is refused; later buttons are not tried.
  for (const TControlState *c : form.Controls)
    if (c->Kind == K::hfckSubmit || c->Kind == K::hfckImageSubmit) {
      if (c->Disabled)
        return false;
      // Passing the button's id makes it the submitter, so its overrides and its name and value
      // take effect.
      return BuildSubmission(c->NodeId, ACurrentUrl, ASubmission, 0, 0);
    }
  // Without a button, a form with one such field submits and a form with two or more does not.
  // Disabled fields count too.
  int blocking = 0;
  for (const TControlState *c : form.Controls)
    if (BlocksImplicitSubmission(*c))
      ++blocking;
  if (blocking > 1)
    return false;
  return BuildSubmission(form.NodeId, ACurrentUrl, ASubmission, 0, 0);
}

} // namespace kivHtml
