#pragma once
// The live forms of one shown document: which forms and controls it has, each control's value,
// checkedness, option selection, chosen files and custom validity message; snapshots for painting
// and hit-testing, Tab order, clicks, selects, typing and files; value sanitising and constraint
// validation with fixed English messages; and the submission of a form, built but never sent.
// The form state owns the document's interactive script runtime and is the only way the viewer
// dispatches DOM events to the mail's scripts.
//
// Contract for callers (the viewer and the mail workspace):
// - BuildSubmission and BuildImplicitSubmission only build. Nothing is sent without the user's
//   confirmation, and that confirmation names the target host; it warns when the entries carry a
//   password or files.
// - Only http and https targets are ever sent; any other action (javascript:, file:, data:, mailto:
//   and relative forms resolved to those) is refused by the caller.
// - A submission comes only from the user's own click or Enter. A script's start-up "submit" or
//   "click" (a startup dispatch of the runtime) is never turned into a submission.
// - File entries carry only files the user picked (SetControlFiles from the file dialog); markup
//   and scripts cannot name a file.
// - Control values, and above all password values, are never logged ("MAILHTML" lines carry
//   counts and kinds only); a password control shows its value as bullets only.
//
// UI thread only, no locks. Events run the script listeners synchronously under the runtime's
// budgets, before the call that raised them returns. Walks over the tree are iterative.
//
// The unit is spread over three source files: uHtmlViewerFormState.cpp (class, discovery,
// snapshots and interaction), uHtmlViewerFormValidity.cpp (value readers, sanitising, constraint
// validation, messages) and uHtmlViewerFormSubmission.cpp (form data set and the three encodings).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "html/dom/uHtmlViewerForms.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

class THtmlNode;
class THtmlViewerJavaScriptEventRuntime;

// A small set over an enumeration with at most 32 members, declared in value order.
template <typename E> class TFormEnumSet {
public:
  constexpr TFormEnumSet() = default;
  constexpr TFormEnumSet(std::initializer_list<E> AItems)
  {
    for (E e : AItems)
      Include(e);
  }
  constexpr bool Contains(E AItem) const { return (FBits & Bit(AItem)) != 0; }
  constexpr void Include(E AItem) { FBits |= Bit(AItem); }
  constexpr void Exclude(E AItem) { FBits &= ~Bit(AItem); }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr uint32_t Bits() const { return FBits; }
  friend constexpr bool operator==(TFormEnumSet A, TFormEnumSet B) { return A.FBits == B.FBits; }

private:
  static constexpr uint32_t Bit(E AItem) { return uint32_t(1) << unsigned(AItem); }
  uint32_t FBits = 0;
};

enum class THtmlViewerFormMethod : uint8_t { hfmGet, hfmPost, hfmDialog };
enum class THtmlViewerFormEncoding : uint8_t { hfeUrlEncoded, hfeMultipart, hfeTextPlain };
// THtmlViewerFormControlKind lives with the node helpers (html/dom/uHtmlViewerForms.h).
using THtmlViewerFormControlKinds = TFormEnumSet<THtmlViewerFormControlKind>;
enum class THtmlViewerFormActivation : uint8_t { hfaNone, hfaFocus, hfaChanged, hfaSubmit, hfaReset, hfaRequestFile };
enum class THtmlViewerFormSelectNavigation : uint8_t {
  hfsnPrevious, hfsnNext, hfsnFirst, hfsnLast, hfsnPagePrevious, hfsnPageNext
};
enum class THtmlViewerFormValidityFlag : uint8_t {
  hfvValueMissing, hfvTypeMismatch, hfvPatternMismatch, hfvTooLong, hfvTooShort, hfvRangeUnderflow,
  hfvRangeOverflow, hfvStepMismatch, hfvBadInput, hfvCustomError
};
using THtmlViewerFormValidity = TFormEnumSet<THtmlViewerFormValidityFlag>;

// A chosen file of a file control.
struct THtmlViewerFormFile {
  QString FileName;
  QString ContentType;
  QByteArray Data;
};

struct THtmlViewerFormOptionSnapshot {
  int Index = 0;
  QString Value;
  QString Text;
  QString GroupLabel;
  bool Selected = false;
  bool Disabled = false;
};

// A copy of one control's state handed to the viewer.
struct THtmlViewerFormControlSnapshot {
  uint64_t NodeId = 0;
  uint64_t FormNodeId = 0;
  THtmlViewerFormControlKind Kind = THtmlViewerFormControlKind::hfckNone;
  QString InputType;
  QString Name;
  QString Value;
  QString EditValue;
  QString DisplayText;
  QString Placeholder;
  bool Checked = false;
  bool Disabled = false;
  bool ReadOnly = false;
  bool Multiple = false;
  bool Required = false;
  bool WillValidate = false;
  bool Valid = false;
  THtmlViewerFormValidity Validity;
  QString ValidationMessage;
  QString Pattern;
  QString MinValue;
  QString MaxValue;
  QString Step;
  int MinLength = 0;  // -1 when absent; a cleared snapshot is all zeros
  int MaxLength = 0;
  QString Accept;
  int FileCount = 0;
  bool ListBox = false;
  bool Switch = false;
  int VisibleOptionCount = 0;
  int TopOptionIndex = 0;
  int ActiveOptionIndex = 0;
  QList<THtmlViewerFormOptionSnapshot> Options;
};

// One entry of a form data set.
struct THtmlViewerFormEntry {
  QString Name;
  QString Value;  // for a file entry the file name
  bool IsFile = false;
  QString FileName;
  QString ContentType;
  QByteArray Data;
};

// A built submission. Action is the action as written (trimmed), or the current URL when empty;
// it is not resolved against a base URL here.
struct THtmlViewerFormSubmission {
  uint64_t FormNodeId = 0;
  uint64_t SubmitterNodeId = 0;
  QString Action;
  THtmlViewerFormMethod Method = THtmlViewerFormMethod::hfmGet;
  THtmlViewerFormEncoding Encoding = THtmlViewerFormEncoding::hfeUrlEncoded;
  QString Target;
  QString QueryString;  // GET: the URL-encoded entries without a leading "?"
  QString ContentType;  // POST
  QByteArray Body;      // POST
  QList<THtmlViewerFormEntry> Entries;
};

class THtmlViewerFormState {
public:
  class TFormDefinition;

  // One option element of a select.
  class TOptionState {
  public:
    QString Value;
    QString Text;
    QString GroupLabel;
    bool Selected = false;
    bool DefaultSelected = false;
    bool Disabled = false;
    bool PlaceholderLabel = false;
  };

  // One control.
  class TControlState {
  public:
    uint64_t NodeId = 0;
    TFormDefinition *Form = nullptr;  // the form owner, not owned
    THtmlViewerFormControlKind Kind = THtmlViewerFormControlKind::hfckNone;
    QString InputType;
    QString Name;
    QString Caption;
    QString CommittedEditValue;
    QString Value;
    QString EditValue;
    QString DefaultValue;
    QString Placeholder;
    QString Accept;
    QString DirName;
    bool Checked = false;
    bool DefaultChecked = false;
    bool Switch = false;
    bool Disabled = false;
    bool ReadOnly = false;
    bool Multiple = false;
    int VisibleOptionCount = 1;
    int TopOptionIndex = 0;
    int ActiveOptionIndex = -1;
    int SelectionAnchorIndex = -1;
    bool Required = false;
    QString Pattern;
    bool PatternSpecified = false;
    QString MinValue;
    QString MaxValue;
    QString Step;
    int MinLength = -1;
    int MaxLength = -1;
    bool DirtyValue = false;
    bool BadInput = false;
    QString CustomValidityMessage;
    QString FormAction;
    bool FormActionSpecified = false;
    QString FormMethod;
    bool FormMethodSpecified = false;
    QString FormEncoding;
    bool FormEncodingSpecified = false;
    QString FormTarget;
    bool FormTargetSpecified = false;
    bool FormNoValidate = false;
    QList<THtmlViewerFormFile> Files;
    std::vector<TOptionState> Options;  // document order

    // The text the control shows.
    QString DisplayText() const;
    // Restores the defaults; the custom validity message stays.
    void Reset();
  };

  // One form element.
  class TFormDefinition {
  public:
    uint64_t NodeId = 0;
    QString Id;
    QString Action;
    QString Method;    // lower case
    QString Encoding;  // lower case
    QString Target;
    bool NoValidate = false;
    // The controls whose form owner this form is, document order, synthetic hidden controls last.
    std::vector<TControlState *> Controls;
  };

  // Node ids of hidden controls added back from the script source start here.
  static constexpr uint64_t KSyntheticNodeIdBase = 0x7F00000000000000ull;

  THtmlViewerFormState();
  ~THtmlViewerFormState();
  THtmlViewerFormState(const THtmlViewerFormState &) = delete;
  THtmlViewerFormState &operator=(const THtmlViewerFormState &) = delete;

  // --- Lifecycle, discovery and the script runtime (uHtmlViewerFormState.cpp) ---------------
  void Clear();
  void SetScriptEventsEnabled(bool AValue);
  bool ScriptEventsEnabled() const { return FScriptEventsEnabled; }
  void LoadHtml(const QString &AHtml, const QString &AScriptSourceHtml = QString());
  int ScriptStartupDispatchCount() const;
  bool TryGetScriptStartupDispatch(int AIndex, THtmlViewerDomEventResult &AResult) const;
  int ControlCount() const { return int(FControls.size()); }

  // --- Snapshots and interaction (uHtmlViewerFormState.cpp) ---------------------------------
  // Every method that takes a node id answers false for 0 and for ids that name no control.
  bool TryGetControl(uint64_t ANodeId, THtmlViewerFormControlSnapshot &ASnapshot) const;
  bool TryGetFirstControl(THtmlViewerFormControlKinds AKinds, THtmlViewerFormControlSnapshot &ASnapshot) const;
  // Tab order. From a node id that names no control the walk starts before the first control
  // going forwards and after the last going backwards.
  bool TryGetAdjacentControl(uint64_t ANodeId, bool ABackwards, THtmlViewerFormControlSnapshot &ASnapshot) const;
  bool ActivateControl(uint64_t ANodeId, THtmlViewerFormActivation &AActivation);
  bool SelectOption(uint64_t ANodeId, int AOptionIndex, bool AToggle, bool AExtend, bool AAdditive);
  bool NavigateSelect(uint64_t ANodeId, THtmlViewerFormSelectNavigation ANavigation, bool AExtend,
                      bool APreserveSelection);
  bool MoveSelectActiveOption(uint64_t ANodeId, int AOptionIndex);
  bool ToggleActiveSelectOption(uint64_t ANodeId);
  bool SelectAllOptions(uint64_t ANodeId);
  bool SetControlValue(uint64_t ANodeId, const QString &AValue);
  bool CommitControlChange(uint64_t ANodeId);
  bool SetCustomValidity(uint64_t ANodeId, const QString &AMessage);
  bool DispatchScriptEvent(const QString &AEventType, uint64_t ATargetNodeId, bool ABubbles, bool ACancelable,
                           THtmlViewerDomEventResult &AResult);
  bool SetControlFiles(uint64_t ANodeId, const QList<THtmlViewerFormFile> &AFiles);
  bool SetControlFile(uint64_t ANodeId, const QString &AFileName, const QString &AContentType,
                      const QByteArray &AData);
  bool AppendControlText(uint64_t ANodeId, const QString &AText);
  bool DeleteLastControlCharacter(uint64_t ANodeId);
  bool ResetFormForControl(uint64_t ANodeId);

  // --- Constraint validation (uHtmlViewerFormValidity.cpp) ----------------------------------
  // The form is the form owner of the control with that node id, or, when no control has it,
  // the form whose node id it is.
  bool TryGetFirstInvalidControl(uint64_t AControlNodeId, THtmlViewerFormControlSnapshot &ASnapshot) const;
  QList<THtmlViewerFormControlSnapshot> GetInvalidControls(uint64_t AControlNodeId) const;

  // --- Submission (uHtmlViewerFormSubmission.cpp) -------------------------------------------
  // Builds, never sends: see the contract at the top of this file.
  bool BuildSubmission(uint64_t AControlNodeId, const QString &ACurrentUrl, THtmlViewerFormSubmission &ASubmission,
                       int AImageX = 0, int AImageY = 0) const;
  bool BuildImplicitSubmission(uint64_t AControlNodeId, const QString &ACurrentUrl,
                               THtmlViewerFormSubmission &ASubmission) const;
  // The form data set of AForm with ASubmitter (may be null) and the click position of an image
  // button, in the form's control order.
  static QList<THtmlViewerFormEntry> BuildFormEntryList(const TFormDefinition &AForm, const TControlState *ASubmitter,
                                                        int AImageX, int AImageY);

private:
  struct TSourceHidden {
    QString Name;
    QString Value;
  };
  struct TSourceForm {
    QString Key;
    QList<TSourceHidden> Hidden;
  };

  // Discovery (uHtmlViewerFormState.cpp).
  void CollectForms(const THtmlNode *ARoot);
  TFormDefinition *FindFormOwner(const THtmlNode *ANode) const;
  void CollectControls(const THtmlNode *ARoot);
  static void CollectSelectOptions(const THtmlNode *ASelect, TControlState &AControl);
  static void NormalizeSingleSelection(TControlState &AControl);
  static void InitActiveOption(TControlState &AControl);
  void MergeHiddenControlsFromSource(const QString &ASourceHtml);
  void AddControl(std::unique_ptr<TControlState> AControl);
  void ApplyCustomValidityChanges(const THtmlViewerDomEventResult &AResult);

  // Lookups; null for 0 and unknown ids.
  TControlState *FindControl(uint64_t ANodeId) const;
  TFormDefinition *FindFormByNodeId(uint64_t ANodeId) const;

  // Interaction helpers (uHtmlViewerFormState.cpp).
  static QString ControlStateSignature(const TControlState &AControl);
  static void ScrollActiveOptionIntoView(TControlState &AControl);
  static int FindEnabledOption(const TControlState &AControl, int AStart, int ADirection);
  void FillSnapshot(const TControlState &AControl, THtmlViewerFormControlSnapshot &ASnapshot) const;
  // "input" and/or "change" at the control, bubbling, not cancelable; nothing while script events
  // are off.
  void FireControlEvents(const TControlState &AControl, bool AInput, bool AChange);

  // Validation (uHtmlViewerFormValidity.cpp).
  bool IsControlMutable(const TControlState *AControl) const;
  THtmlViewerFormValidity ComputeValidity(const TControlState &AControl) const;
  QString ValidationMessageOf(const TControlState *AControl) const;
  bool IsControlValid(const TControlState &AControl) const;
  // MatchesInputPattern through FPatternMatchMemo: patterns from mail run on every snapshot,
  // that is on every paint.
  bool ControlMatchesPattern(const QString &AValue, const QString &APattern) const;

  std::vector<std::unique_ptr<TControlState>> FControls;  // document order, synthetic hidden last
  QHash<uint64_t, TControlState *> FControlsByNodeId;
  std::vector<std::unique_ptr<TFormDefinition>> FForms;  // document order
  QHash<QString, TFormDefinition *> FFormsById;          // lower-case id, first form wins
  QHash<uint64_t, TFormDefinition *> FFormsByNodeId;
  bool FScriptEventsEnabled = false;
  std::unique_ptr<THtmlViewerJavaScriptEventRuntime> FScriptEventRuntime;
  // Pattern results per (pattern, value); emptied by Clear. Its owner bounds its size.
  mutable QHash<QString, bool> FPatternMatchMemo;
};

// --- Character and text routines (uHtmlViewerFormValidity.cpp) --------------------------------
bool IsAsciiLetter(QChar c);
bool IsAsciiDigit(QChar c);
bool IsHtmlWhitespace(QChar c);  // U+0009, U+000A, U+000C, U+000D, U+0020
QString StripHtmlWhitespace(const QString &s);
QString StripNewlines(const QString &s);

// --- Type lists (type names compared ignoring case) -------------------------------------------
bool IsNumericInputType(const QString &AType);
bool IsTextInputType(const QString &AType);
bool IsTextInputOrTextarea(const QString &AType);
bool RequiredApplies(const QString &AType);
bool ReadOnlyApplies(const QString &AType);

// --- Value readers and checks -----------------------------------------------------------------
QString SanitizeEmailValue(const QString &s, bool AMultiple);
bool IsValidEmailAddress(const QString &s);
bool IsValidEmailValue(const QString &s, bool AMultiple);
bool IsValidAbsoluteUrl(const QString &s);
// Numbers of the numeric and date-like types in their units (milliseconds, months, values).
bool TryParseHtmlFloat(const QString &s, long double &x);
bool TryParseHtmlYear(const QString &s, int64_t &AYear);
bool TryParseHtmlDate(const QString &s, long double &ADays);
bool TryParseHtmlMonth(const QString &s, long double &AMonths);
bool TryParseHtmlWeek(const QString &s, long double &AMondayDays);
bool TryParseHtmlTime(const QString &s, long double &AMilliseconds);
bool TryParseHtmlLocalDateTime(const QString &s, long double &AMilliseconds);
bool TryParseInputNumber(const QString &AType, const QString &s, long double &x);

// --- Calendar helpers (proleptic Gregorian) ----------------------------------------------------
bool IsLeapYear(int64_t y);
int DaysInMonth(int m, int64_t y);  // 0 for a month outside 1..12
int64_t DaysBeforeYear(int64_t y);
int64_t DaysSinceEpoch(int m, int d, int64_t y);
int IsoWeekday(int64_t ADays);  // 1 Monday .. 7 Sunday
int WeeksInYear(int64_t y);

bool IsValidSimpleColour(const QString &s);
// Whole-value match of a mail-supplied pattern, dot matching line breaks, case-sensitive. Bounded:
// a pattern that does not compile, is over 4,096 characters or hits the match or depth limit
// counts as matching.
bool MatchesInputPattern(const QString &AValue, const QString &APattern);
long double DefaultStepOf(const QString &AType, long double &AScale);
bool IsStepMismatch(const QString &AType, const QString &AStepText, long double ABase, long double AValue);
QString SanitizeInputValue(const QString &AType, const QString &AValue, const QString &AMinText, bool AMultiple,
                           const QString &AMaxText);

// --- Submission routines (uHtmlViewerFormSubmission.cpp) --------------------------------------
THtmlViewerFormMethod ParseFormMethod(const QString &AText);
THtmlViewerFormEncoding ParseFormEncoding(const QString &AText);
QString NormalizeNewlinesToCrLf(const QString &s);
QString UrlEncodeFormText(const QString &s);
QString EncodeUrlEncodedForm(const QList<THtmlViewerFormEntry> &AEntries);
QString EncodeTextPlainForm(const QList<THtmlViewerFormEntry> &AEntries);
QString EscapeMultipartName(const QString &s);
void EncodeMultipartForm(const QList<THtmlViewerFormEntry> &AEntries, QString &AContentType, QByteArray &ABody);
void AddFormEntry(QList<THtmlViewerFormEntry> &AEntries, const QString &AName, const QString &AValue);
void AddFormFileEntry(QList<THtmlViewerFormEntry> &AEntries, const QString &AName, const THtmlViewerFormFile &AFile);
bool BlocksImplicitSubmission(const THtmlViewerFormState::TControlState &AControl);

// --- Interaction routines (uHtmlViewerFormState.cpp) ------------------------------------------
// CR and LF removed, then everything up to and including the last slash or backslash dropped.
QString SanitizeUploadFileName(const QString &AFileName);

} // namespace kivHtml
