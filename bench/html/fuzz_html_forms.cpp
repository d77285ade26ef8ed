// libFuzzer target of the live form state. The input's first byte chooses script events and
// whether the document is split at its first NUL into the shown HTML and the script source HTML;
// its last 60 bytes (when there are that many) are 20 operations of three bytes (operation,
// control, argument) run on the loaded controls. After loading and after every operation, every
// control's snapshot is checked, and every form's submission is built in its own encoding and in
// the three encodings from its entries. Checked: no crash, no stack overflow; every control found
// by its node id and the count agreeing with ControlCount; the disabled state as the node helper
// answers it; validity, message and Valid agreeing; option indexes within the list and at most
// one selected option in a single select; a password shown as bullets or its placeholder; control
// node ids of the merge at or above the synthetic base; multipart bodies that split back into
// one part per entry with its escaped name.
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/script/uHtmlViewerFormState.h"

using namespace kivHtml;
using K = THtmlViewerFormControlKind;

namespace {

void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

void CheckSnapshot(const THtmlViewerFormControlSnapshot &s)
{
  Check(s.Valid == s.Validity.IsEmpty());
  Check(s.Valid == s.ValidationMessage.isEmpty() || s.Validity.Contains(THtmlViewerFormValidityFlag::hfvCustomError));
  Check(s.Valid || s.WillValidate);
  const int count = int(s.Options.size());
  Check(s.ActiveOptionIndex >= -1 && s.ActiveOptionIndex < std::max(count, 1));
  Check(s.TopOptionIndex >= 0 && s.TopOptionIndex <= std::max(0, count - 1));
  if (s.Kind == K::hfckSelect && !s.Multiple) {
    int selected = 0;
    for (const THtmlViewerFormOptionSnapshot &o : s.Options)
      selected += o.Selected ? 1 : 0;
    Check(selected <= 1);
  }
  if (s.Kind == K::hfckPassword && s.DisplayText != s.Placeholder)
    for (QChar c : s.DisplayText)
      Check(c == QChar(0x2022));
  Check(s.FileCount >= 0);
}

// The multipart body splits at its delimiter lines into one part per entry, each starting with
// the entry's escaped name.
void CheckMultipart(const QList<THtmlViewerFormEntry> &AEntries)
{
  QString contentType;
  QByteArray body;
  EncodeMultipartForm(AEntries, contentType, body);
  const QString prefix = QStringLiteral("multipart/form-data; boundary=");
  Check(contentType.startsWith(prefix));
  const QByteArray boundary = contentType.mid(prefix.size()).toUtf8();
  Check(boundary.size() == 21 + 32);
  Check(body.endsWith("--" + boundary + "--\r\n"));
  const QByteArray delimiter = "--" + boundary + "\r\n";
  Check(body.startsWith(AEntries.isEmpty() ? "--" + boundary + "--" : delimiter));
  qsizetype at = 0;
  for (const THtmlViewerFormEntry &e : AEntries) {
    Check(body.mid(at, delimiter.size()) == delimiter);
    at += delimiter.size();
    const QByteArray disposition =
        "Content-Disposition: form-data; name=\"" + EscapeMultipartName(e.Name).toUtf8() + "\"";
    Check(body.mid(at, disposition.size()) == disposition);
    const qsizetype next = body.indexOf("\r\n--" + boundary, at);
    Check(next > at);
    at = next + 2;
  }
  Check(body.mid(at) == "--" + boundary + "--\r\n");
}

const char *const KTexts[] = {"", "abc", "12", "12a", "-1.5e3", "2024-02-29", "2023-W53", "23:59:59.999",
                              "2020-01-01T10:00", "a@b.c, d@e", "http://x/y", "#ABCDEF", "\r\n", "x\xF0\x9F\x98\x80",
                              "1.5", "..\\..\\dir/f\r\nile", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", "%d"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1 || ASize > 100000)
    return 0;
  const uint8_t flags = AData[0];
  const size_t tail = ASize >= 61 ? 60 : 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1 - tail));
  QString shown = text, source;
  if (flags & 2) {
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) {
      shown = text.left(nul);
      source = text.mid(nul + 1);
    }
  }
  THtmlViewerFormState state;
  state.SetScriptEventsEnabled(flags & 1);
  state.LoadHtml(shown, source);

  // Every control by its node id: those of the document, then the synthetic ones.
  std::vector<uint64_t> ids, forms;
  const auto doc = THtmlDomDocument::Parse(shown);
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
    THtmlViewerFormControlSnapshot s;
    if (state.TryGetControl(n->NodeId, s)) {
      ids.push_back(n->NodeId);
      Check(s.Disabled == HtmlFormControlIsDisabled(n));
      Check(s.Kind == HtmlFormControlKindOf(n));
    }
    if (n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"form"))
      forms.push_back(n->NodeId);
    return true;
  });
  for (uint64_t id = THtmlViewerFormState::KSyntheticNodeIdBase;; ++id) {
    THtmlViewerFormControlSnapshot s;
    if (!state.TryGetControl(id, s))
      break;
    Check(s.Kind == K::hfckHidden && s.FormNodeId != 0);
    ids.push_back(id);
  }
  Check(int(ids.size()) == state.ControlCount());

  const auto checkAll = [&] {
    for (uint64_t id : ids) {
      THtmlViewerFormControlSnapshot s;
      Check(state.TryGetControl(id, s));
      CheckSnapshot(s);
    }
  };
  const auto submitAll = [&] {
    for (uint64_t id : forms) {
      THtmlViewerFormSubmission sub;
      if (!state.BuildSubmission(id, QStringLiteral("https://example.org/p"), sub, 3, -4))
        continue;
      Check(sub.FormNodeId == id && sub.SubmitterNodeId == 0);
      CheckMultipart(sub.Entries);
      (void)EncodeUrlEncodedForm(sub.Entries);
      (void)EncodeTextPlainForm(sub.Entries);
    }
  };
  checkAll();
  submitAll();
  if (ids.empty())
    return 0;

  const uint8_t *ops = AData + (ASize - tail);
  for (size_t k = 0; k + 2 < tail; k += 3) {
    const uint8_t op = ops[k], arg = ops[k + 2];
    const uint64_t id = (ops[k + 1] == 255) ? uint64_t(0x12345) : ids[ops[k + 1] % ids.size()];
    const QString typed = QString::fromUtf8(KTexts[arg % (sizeof(KTexts) / sizeof(KTexts[0]))]);
    THtmlViewerFormControlSnapshot snap;
    THtmlViewerFormSubmission sub;
    THtmlViewerDomEventResult result;
    THtmlViewerFormActivation act;
    switch (op % 17) {
    case 0: state.ActivateControl(id, act); break;
    case 1: state.SelectOption(id, int(arg % 16) - 1, arg & 16, arg & 32, arg & 64); break;
    case 2: state.NavigateSelect(id, THtmlViewerFormSelectNavigation(arg % 6), arg & 8, arg & 16); break;
    case 3: state.MoveSelectActiveOption(id, int(arg % 16) - 1); break;
    case 4: state.ToggleActiveSelectOption(id); break;
    case 5: state.SelectAllOptions(id); break;
    case 6: state.SetControlValue(id, typed); break;
    case 7: state.AppendControlText(id, typed); break;
    case 8: state.DeleteLastControlCharacter(id); break;
    case 9: state.CommitControlChange(id); break;
    case 10: {
      QList<THtmlViewerFormFile> files;
      for (int i = 0; i < arg % 4; ++i)
        files.append({typed, (arg & 64) ? QStringLiteral(" text/plain ") : QString(), typed.toUtf8()});
      state.SetControlFiles(id, files);
      break;
    }
    case 11: state.SetCustomValidity(id, (arg & 1) ? typed : QString()); break;
    case 12: state.ResetFormForControl(id); break;
    case 13:
      if (state.TryGetAdjacentControl(id, arg & 1, snap))
        Check(snap.Kind != K::hfckHidden && !snap.Disabled);
      break;
    case 14:
      if (state.BuildSubmission(id, QStringLiteral("https://example.org/p"), sub, int(arg) - 128, 7))
        CheckMultipart(sub.Entries);
      break;
    case 15:
      if (state.BuildImplicitSubmission(id, QStringLiteral("https://example.org/p"), sub))
        CheckMultipart(sub.Entries);
      break;
    case 16:
      state.DispatchScriptEvent((arg & 1) ? QStringLiteral("input") : QStringLiteral("submit"), id, true, arg & 2,
                                result);
      break;
    }
    checkAll();
  }
  submitAll();
  return 0;
}
