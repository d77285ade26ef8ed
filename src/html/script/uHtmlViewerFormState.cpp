/*
 * Turns the forms and controls of an HTML document into editable records, and answers for their
 * values, selection and display text without keeping the parsed tree. Loading collects forms
 * first, then controls, then may add hidden inputs found only in a second source text, and last
 * hands the document to the script runtime if scripts are enabled. Records are owned by two lists;
 * the lookups by node id and each form's control list hold plain pointers into them, so they must
 * be emptied together. The interaction methods find a control by node id, change its record and,
 * when a change is to be reported, dispatch input and change events through the runtime. Snapshots
 * are copies, so a reader has to ask again after a change.
 */
#include "html/script/uHtmlViewerFormState.h"

#include <QSet>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/script/kivHtml.ScriptEvents.h"

#include <algorithm>

namespace kivHtml {

using K = THtmlViewerFormControlKind;

namespace {

// Accepts null, so tree walks can test a node without checking it first.
bool IsElementNamed(const THtmlNode *N, QStringView AName)
{
  return N && N->Kind == THtmlNodeKind::hnElement && SameTextAscii(N->TagName, AName);
}

bool HasAttr(const THtmlNode *N, const char16_t *AName)
{
  return HtmlNodeHasAttribute(N, QString::fromUtf16(AName));
}

// "minlength" and "maxlength": -1 when absent, not an integer or negative.
int LengthAttr(const THtmlNode *N, QStringView AName)
{
  int32_t v = -1;
  // A negative number is folded into the same -1 as a missing one, so users of the field need one
  // test: SetControlValue applies a maximum only when it is 0 or more, and 0 is a real limit that
  // leaves no text.
  if (!TryParseHtmlInteger(N->Attr(AName), v) || v < 0)
    return -1;
  return v;
}

// Nothing but characters up to U+0020.
bool IsBlankText(const QString &AText)
{
  // Empty text counts as blank too. U+00A0 does not, since it lies above the space.
  for (QChar c : AText)
    if (c.unicode() > 0x20)
      return false;
  return true;
}

// A cheap text search that decides whether LoadHtml has to parse at all. A match inside a comment
// costs only a needless parse. A form element alone does not count, because without controls it
// has no state to keep.
bool HasControlMarkup(const QString &AHtml)
{
  return IndexOfAscii(AHtml, u"<input") >= 0 || IndexOfAscii(AHtml, u"<button") >= 0 ||
         IndexOfAscii(AHtml, u"<select") >= 0 || IndexOfAscii(AHtml, u"<textarea") >= 0;
}

QString MakeSourceFormKey(const QString &AAction, const QString &AMethod)
{
  // The U+0001 between the parts keeps them apart: without it action "ab" with method "c" and
  // action "a" with method "bc" would give the same key.
  return AsciiLower(TrimAscii(AAction)) + QChar(0x0001) + AsciiLower(TrimAscii(AMethod));
}

// The first legend child element of a fieldset, or null.
const THtmlNode *FirstLegendChild(const THtmlNode *AFieldset)
{
  // Looks at direct children only, in document order; a legend nested deeper is not found.
  for (const THtmlNode *c : AFieldset->Children)
    if (IsElementNamed(c, u"legend"))
      return c;
  return nullptr;
}

// The elements whose own disabled attribute reaches everything inside them. Fieldset is missing
// here on purpose of the callers' logic: it spares its first legend, so CollectControls treats it
// apart.
bool IsDisablingControlTag(const THtmlNode *N)
{
  return FastMatchText(N->TagName, {u"button", u"input", u"optgroup", u"option", u"select", u"textarea"});
}

// The kinds whose text can be typed. SetControlValue, DeleteLastControlCharacter and
// CommitControlChange refuse all others.
bool IsTextEditKind(K AKind)
{
  return AKind == K::hfckText || AKind == K::hfckPassword || AKind == K::hfckTextarea;
}

} // namespace

QString SanitizeUploadFileName(const QString &AFileName)
{
  QString s = AFileName;
  s.remove(QChar(u'\r'));
  s.remove(QChar(u'\n'));
  // Both separators are looked for whatever the platform, and the later one wins: in "a/b\c.txt"
  // they stand at 1 and 3, so the cut is at 3 and "c.txt" remains. With neither, both searches
  // give -1 and the name stays whole; a name ending in a separator becomes empty.
  const qsizetype cut = std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
  return cut >= 0 ? s.mid(cut + 1) : s;
}

// --- Lifecycle -------------------------------------------------------------------------------

THtmlViewerFormState::THtmlViewerFormState() : FScriptEventRuntime(std::make_unique<THtmlViewerJavaScriptEventRuntime>())
{
}

THtmlViewerFormState::~THtmlViewerFormState() = default;

void THtmlViewerFormState::Clear()
{
  FScriptEventRuntime->Clear();
  // The lookups point into the two owning lists, so they go before the records do. Whether script
  // events are enabled is a setting and survives.
  FControlsByNodeId.clear();
  FFormsById.clear();
  FFormsByNodeId.clear();
  FControls.clear();
  FForms.clear();
  FPatternMatchMemo.clear();
}

void THtmlViewerFormState::SetScriptEventsEnabled(bool AValue)
{
  // Switching off clears the runtime at once. Switching on loads nothing by itself, since the
  // runtime receives a document only in LoadHtml; enable events before loading.
  FScriptEventsEnabled = AValue;
  if (!AValue)
    FScriptEventRuntime->Clear();
}

int THtmlViewerFormState::ScriptStartupDispatchCount() const
{
  // Gives 0 while events are disabled, so a loop over the startup dispatches simply does not run.
  return FScriptEventsEnabled ? FScriptEventRuntime->StartupDispatchCount() : 0;
}

bool THtmlViewerFormState::TryGetScriptStartupDispatch(int AIndex, THtmlViewerDomEventResult &AResult) const
{
  // Reset before the enabled check, so a disabled state never leaves an older result with the
  // caller.
  AResult = THtmlViewerDomEventResult();
  if (!FScriptEventsEnabled)
    return false;
  return FScriptEventRuntime->TryGetStartupDispatch(AIndex, AResult);
}

bool THtmlViewerFormState::DispatchScriptEvent(const QString &AEventType, uint64_t ATargetNodeId, bool ABubbles,
                                               bool ACancelable, THtmlViewerDomEventResult &AResult)
{
  AResult = THtmlViewerDomEventResult();
  if (!FScriptEventsEnabled)
    return false;
  // Validity messages set by the listeners are stored before returning, so a snapshot taken right
  // after the call already shows them. FireControlEvents comes through here as well and relies on
  // it, because it drops the result.
  const bool dispatched = FScriptEventRuntime->DispatchEvent(AEventType, ATargetNodeId, ABubbles, ACancelable, AResult);
  if (dispatched)
    ApplyCustomValidityChanges(AResult);
  return dispatched;
}

void THtmlViewerFormState::ApplyCustomValidityChanges(const THtmlViewerDomEventResult &AResult)
{
  // A change aimed at a node that is no control is ignored: SetCustomValidity finds nothing and
  // its false answer is not used.
  for (const THtmlViewerDomCustomValidityChange &c : AResult.CustomValidityChanges)
    SetCustomValidity(c.TargetNodeId, c.MessageText);
}

THtmlViewerFormState::TControlState *THtmlViewerFormState::FindControl(uint64_t ANodeId) const
{
  // Id 0 stands for no node and is answered without a lookup.
  return ANodeId == 0 ? nullptr : FControlsByNodeId.value(ANodeId, nullptr);
}

THtmlViewerFormState::TFormDefinition *THtmlViewerFormState::FindFormByNodeId(uint64_t ANodeId) const
{
  return ANodeId == 0 ? nullptr : FFormsByNodeId.value(ANodeId, nullptr);
}

// --- Discovery -------------------------------------------------------------------------------

void THtmlViewerFormState::LoadHtml(const QString &AHtml, const QString &AScriptSourceHtml)
{
  // Comes before the early returns, so loading blank text or a document without controls still
  // discards the previous one.
  Clear();
  if (IsBlankText(AHtml))
    return;
  // A document without controls needs no parse unless its scripts will listen.
  if (!FScriptEventsEnabled && !HasControlMarkup(AHtml))
    return;
  // The tree lives only until this method returns. The form and control records copy ids and text
  // from it and must not keep node pointers.
  std::unique_ptr<THtmlDomDocument> doc = THtmlDomDocument::Parse(AHtml);
  const THtmlNode *root = doc->Root();
  // Forms must be registered first: the control walk finds its owners through FFormsByNodeId and
  // FFormsById.
  CollectForms(root);
  CollectControls(root);
  // Needs both collections finished, because it pairs source forms with the collected ones and
  // skips hidden names they already have. An identical source could add nothing and is not parsed
  // a second time.
  if (!AScriptSourceHtml.isEmpty() && AScriptSourceHtml != AHtml)
    MergeHiddenControlsFromSource(AScriptSourceHtml);
  if (FScriptEventsEnabled) {
    // The runtime gets the script source text when there is one, but the tree of the loaded HTML,
    // whose node ids are the ones the controls are registered under.
    FScriptEventRuntime->LoadDocument(AScriptSourceHtml.isEmpty() ? AHtml : AScriptSourceHtml, root);
    const int n = FScriptEventRuntime->StartupDispatchCount();
    // Listeners may already have set validity messages during startup. The controls exist by now,
    // so the messages find their targets.
    for (int i = 0; i < n; ++i) {
      THtmlViewerDomEventResult r;
      if (FScriptEventRuntime->TryGetStartupDispatch(i, r))
        ApplyCustomValidityChanges(r);
    }
  }
}

void THtmlViewerFormState::CollectForms(const THtmlNode *ARoot)
{
  if (!ARoot)
    return;
  // An explicit stack instead of recursion, so deep nesting cannot exhaust the call stack.
  // Children are pushed last to first and therefore popped first to last, which keeps FForms in
  // document order; MergeHiddenControlsFromSource counts on that order.
  std::vector<const THtmlNode *> stack{ARoot};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (IsElementNamed(n, u"form")) {
      auto form = std::make_unique<TFormDefinition>();
      form->NodeId = n->NodeId;
      form->Id = n->Attr(u"id");
      form->Action = n->Attr(u"action");
      form->Method = AsciiLower(n->Attr(u"method"));
      form->Encoding = AsciiLower(n->Attr(u"enctype"));
      form->Target = n->Attr(u"target");
      form->NoValidate = HasAttr(n, u"novalidate");
      TFormDefinition *f = form.get();
      FForms.push_back(std::move(form));
      FFormsByNodeId.insert(f->NodeId, f);
      // The first form with an id keeps it; a later duplicate is still listed and found by node
      // id, but no control can name it. Keys are lower case, as FindFormOwner looks them up.
      if (!f->Id.isEmpty()) {
        const QString key = AsciiLower(f->Id);
        if (!FFormsById.contains(key))
          FFormsById.insert(key, f);
      }
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
}

THtmlViewerFormState::TFormDefinition *THtmlViewerFormState::FindFormOwner(const THtmlNode *ANode) const
{
  if (!ANode)
    return nullptr;
  // An explicit form attribute decides alone: when it names an unknown id the control has no
  // owner, even if it stands inside a form.
  const QString formId = AsciiLower(ANode->Attr(u"form"));
  if (!formId.isEmpty())
    return FFormsById.value(formId, nullptr);
  for (const THtmlNode *p = ANode->Parent; p; p = p->Parent)
    if (IsElementNamed(p, u"form")) {
      // A form ancestor that is not registered is passed over and the walk goes on outwards.
      if (TFormDefinition *f = FFormsByNodeId.value(p->NodeId, nullptr))
        return f;
    }
  return nullptr;
}

void THtmlViewerFormState::AddControl(std::unique_ptr<TControlState> AControl)
{
  // Ownership moves to FControls. The plain pointers stay good while that list grows, since it
  // moves the smart pointers and not the records. NodeId and Form must be set before the call,
  // because both are read here to register the control.
  TControlState *c = AControl.get();
  FControls.push_back(std::move(AControl));
  FControlsByNodeId.insert(c->NodeId, c);
  if (c->Form)
    c->Form->Controls.push_back(c);
}

void THtmlViewerFormState::CollectControls(const THtmlNode *ARoot)
{
  if (!ARoot)
    return;
  // The walk carries the nearest registered form ancestor and whether an ancestor disables its
  // descendants, so neither needs a walk up the tree per control (mail can nest very deep). Both
  // answer as FindFormOwner and HtmlFormControlIsDisabled do.
  struct TItem {
    // The two other fields describe what the node inherits, not what it is itself.
    const THtmlNode *Node;
    TFormDefinition *AncestorForm;
    bool AncestorDisabled;
  };
  std::vector<TItem> stack{{ARoot, nullptr, false}};
  while (!stack.empty()) {
    const TItem it = stack.back();
    stack.pop_back();
    const THtmlNode *n = it.Node;
    const bool element = n->Kind == THtmlNodeKind::hnElement;
    const bool hasDisabled = element && HasAttr(n, u"disabled");
    const bool isFieldset = element && IsElementNamed(n, u"fieldset");
    // The node's own attribute has to be added here, since the carried flag covers only ancestors.
    const bool ownDisabled = it.AncestorDisabled || (hasDisabled && (isFieldset || IsDisablingControlTag(n)));

    const K kind = HtmlFormControlKindOf(n);
    if (kind != K::hfckNone) {
      auto owned = std::make_unique<TControlState>();
      TControlState &c = *owned;
      c.NodeId = n->NodeId;
      // Only a control with a form attribute needs FindFormOwner, which then answers by id without
      // climbing the tree.
      c.Form = n->Attr(u"form").isEmpty() ? it.AncestorForm : FindFormOwner(n);
      c.Kind = kind;
      c.InputType = HtmlFormInputType(n);
      c.Name = n->Attr(u"name");
      c.Caption = HtmlFormControlDisplayText(n);
      c.Placeholder = n->Attr(u"placeholder");
      c.Accept = n->Attr(u"accept");
      c.DirName = n->Attr(u"dirname");
      c.Disabled = ownDisabled;
      // The attribute is dropped for input types it does not apply to, so later code can test
      // ReadOnly without asking for the type.
      c.ReadOnly = HasAttr(n, u"readonly") && ReadOnlyApplies(c.InputType);
      c.Multiple = HasAttr(n, u"multiple");
      if (kind == K::hfckSelect)
        c.VisibleOptionCount = HtmlSelectVisibleRows(n);
      c.Required = HasAttr(n, u"required");
      c.Pattern = n->Attr(u"pattern");
      // Presence is recorded apart from the text, so an empty pattern can be told from none. The
      // other Specified flags do the same for their attributes.
      c.PatternSpecified = HasAttr(n, u"pattern");
      c.MinValue = n->Attr(u"min");
      c.MaxValue = n->Attr(u"max");
      c.Step = n->Attr(u"step");
      c.MinLength = LengthAttr(n, u"minlength");
      c.MaxLength = LengthAttr(n, u"maxlength");
      c.FormAction = n->Attr(u"formaction");
      c.FormActionSpecified = HasAttr(n, u"formaction");
      c.FormMethod = AsciiLower(n->Attr(u"formmethod"));
      c.FormMethodSpecified = HasAttr(n, u"formmethod");
      c.FormEncoding = AsciiLower(n->Attr(u"formenctype"));
      c.FormEncodingSpecified = HasAttr(n, u"formenctype");
      c.FormTarget = n->Attr(u"formtarget");
      c.FormTargetSpecified = HasAttr(n, u"formtarget");
      c.FormNoValidate = HasAttr(n, u"formnovalidate");
      // The default is kept beside the current state for Reset to return to.
      c.Checked = c.DefaultChecked = HasAttr(n, u"checked");
      c.Switch = kind == K::hfckCheckbox && (HasAttr(n, u"switch") || SameTextAscii(n->Attr(u"role"), u"switch"));
      switch (kind) {
      case K::hfckFile: break;
      case K::hfckTextarea: c.DefaultValue = HtmlNodeTextContent(n); break;
      case K::hfckSelect:
        // The order matters: options are gathered as marked, then a single select is cut down to
        // one choice, and only then is the active option derived from the selection.
        CollectSelectOptions(n, c);
        if (!c.Multiple)
          NormalizeSingleSelection(c);
        InitActiveOption(c);
        break;
      case K::hfckCheckbox:
      // Without a value attribute a checkbox or radio button has the value "on"; an attribute that
      // is present but empty stays empty.
      case K::hfckRadio: c.DefaultValue = HasAttr(n, u"value") ? n->Attr(u"value") : QStringLiteral("on"); break;
      default: c.DefaultValue = n->Attr(u"value"); break;
      }
      // Done before the copies below, so the starting value and the one Reset restores are the
      // same sanitized text.
      if (kind == K::hfckText || kind == K::hfckPassword)
        c.DefaultValue = SanitizeInputValue(c.InputType, c.DefaultValue, c.MinValue, c.Multiple, c.MaxValue);
      // All four start equal. CommittedEditValue is the baseline that CommitControlChange compares
      // with, so an untouched control reports no change.
      c.Value = c.EditValue = c.CommittedEditValue = c.DefaultValue;
      AddControl(std::move(owned));
    }

    // From here on only what the children inherit is worked out; the node itself was handled with
    // the values it was given.
    TFormDefinition *form = it.AncestorForm;
    if (IsElementNamed(n, u"form"))
      if (TFormDefinition *f = FFormsByNodeId.value(n->NodeId, nullptr))
        form = f;
    const bool disablesAll = hasDisabled && IsDisablingControlTag(n);
    const THtmlNode *legend = hasDisabled && isFieldset ? FirstLegendChild(n) : nullptr;
    for (int i = n->Children.Count() - 1; i >= 0; --i) {
      const THtmlNode *child = n->Children[i];
      // With a disabled fieldset holding a legend, an input and a second legend, only the first
      // legend's content stays enabled. If something further out is already disabled, the legend
      // gives no exemption.
      const bool childDisabled =
          it.AncestorDisabled || disablesAll || (hasDisabled && isFieldset && child != legend);
      stack.push_back({child, form, childDisabled});
    }
  }
}

void THtmlViewerFormState::CollectSelectOptions(const THtmlNode *ASelect, TControlState &AControl)
{
  struct TItem {
    const THtmlNode *Node;
    bool Disabled;
    const QString *GroupLabel;
  };
  // Group labels live here so the stack entries can point at them.
  std::vector<std::unique_ptr<QString>> labels;
  // Options outside a group point here, so the label pointer can be followed without a null check.
  static const QString KEmpty;
  std::vector<TItem> stack{{ASelect, false, &KEmpty}};
  while (!stack.empty()) {
    const TItem it = stack.back();
    stack.pop_back();
    const THtmlNode *n = it.Node;
    if (IsElementNamed(n, u"option")) {
      TOptionState o;
      o.Text = HtmlNodeTrimmedText(n);
      // The fallback is the trimmed text, so an option without a value attribute has the text it
      // shows as its value.
      o.Value = HasAttr(n, u"value") ? n->Attr(u"value") : o.Text;
      o.GroupLabel = *it.GroupLabel;
      o.Disabled = it.Disabled || HasAttr(n, u"disabled");
      o.Selected = o.DefaultSelected = HasAttr(n, u"selected");
      // Holds for the very first option only, with an empty value and directly under the select,
      // not in a group. Options is still empty at this point because the option is added on the
      // next line.
      o.PlaceholderLabel = AControl.Options.empty() && o.Value.isEmpty() && n->Parent == ASelect;
      AControl.Options.push_back(std::move(o));
      // Nothing inside an option is walked, so no option nested in another is collected.
      continue;
    }
    bool disabled = it.Disabled;
    const QString *label = it.GroupLabel;
    if (IsElementNamed(n, u"optgroup")) {
      // Disabling adds up through nested groups, while the label is the innermost group's. Each
      // label is allocated on its own, so growth of the list does not move a string that stack
      // entries point at.
      disabled = disabled || HasAttr(n, u"disabled");
      labels.push_back(std::make_unique<QString>(n->Attr(u"label")));
      label = labels.back().get();
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], disabled, label});
  }
}

void THtmlViewerFormState::NormalizeSingleSelection(TControlState &AControl)
{
  auto &opts = AControl.Options;
  int chosen = -1;
  // The last enabled option marked selected wins. With options 0 and 2 marked the choice is 2; if
  // 2 is disabled it is 0.
  for (int i = int(opts.size()) - 1; i >= 0 && chosen < 0; --i)
    if (opts[size_t(i)].Selected && !opts[size_t(i)].Disabled)
      chosen = i;
  // With no usable mark the first enabled option is taken. If every option is disabled, chosen
  // stays -1 and the loop below leaves nothing selected.
  for (int i = 0; i < int(opts.size()) && chosen < 0; ++i)
    if (!opts[size_t(i)].Disabled)
      chosen = i;
  for (int i = 0; i < int(opts.size()); ++i)
    opts[size_t(i)].Selected = i == chosen;
}

void THtmlViewerFormState::InitActiveOption(TControlState &AControl)
{
  int active = -1;
  const auto &opts = AControl.Options;
  // Prefers the first option that is selected and enabled, then the first enabled one; -1 remains
  // only when there is none.
  for (int i = 0; i < int(opts.size()) && active < 0; ++i)
    if (opts[size_t(i)].Selected && !opts[size_t(i)].Disabled)
      active = i;
  for (int i = 0; i < int(opts.size()) && active < 0; ++i)
    if (!opts[size_t(i)].Disabled)
      active = i;
  // The anchor starts at the active option, so a first extended selection has a fixed end to grow
  // from.
  AControl.ActiveOptionIndex = AControl.SelectionAnchorIndex = active;
  AControl.TopOptionIndex = 0;
}

void THtmlViewerFormState::MergeHiddenControlsFromSource(const QString &ASourceHtml)
{
  // Source inputs are only added to forms that were loaded, so without any the second parse would
  // be wasted.
  if (FForms.empty())
    return;
  std::unique_ptr<THtmlDomDocument> doc = THtmlDomDocument::Parse(ASourceHtml);
  QList<TSourceForm> sourceForms;
  QHash<QString, int> sourceFormById;
  // Pass 1: the source forms in document order.
  {
    std::vector<const THtmlNode *> stack{doc->Root()};
    while (!stack.empty()) {
      const THtmlNode *n = stack.back();
      stack.pop_back();
      if (IsElementNamed(n, u"form")) {
        const QString id = AsciiLower(n->Attr(u"id"));
        // The first form with an id wins, as in CollectForms. The index is taken before the
        // append, when the list size is exactly the place the form will get.
        if (!id.isEmpty() && !sourceFormById.contains(id))
          sourceFormById.insert(id, int(sourceForms.size()));
        sourceForms.append({MakeSourceFormKey(n->Attr(u"action"), n->Attr(u"method")), {}});
      }
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    }
  }
  // Pass 2: named hidden inputs to their source form (the walk repeats pass 1's form order, so the
  // running form counter gives each form element its index).
  {
    struct TItem {
      const THtmlNode *Node;
      int AncestorForm;
    };
    int formIndex = 0;
    std::vector<TItem> stack{{doc->Root(), -1}};
    while (!stack.empty()) {
      const TItem it = stack.back();
      stack.pop_back();
      const THtmlNode *n = it.Node;
      int ancestor = it.AncestorForm;
      if (IsElementNamed(n, u"form"))
        ancestor = formIndex++;
      if (HtmlFormControlKindOf(n) == K::hfckHidden) {
        const QString name = n->Attr(u"name");
        if (!name.isEmpty()) {
          const QString formId = AsciiLower(n->Attr(u"form"));
          // A form attribute outranks the surrounding form here too. An unknown id, or no form
          // around the input, gives -1 and the input is left out.
          const int target = !formId.isEmpty() ? sourceFormById.value(formId, -1) : it.AncestorForm;
          if (target >= 0)
            sourceForms[target].Hidden.append({name, n->Attr(u"value")});
        }
      }
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back({n->Children[i], ancestor});
    }
  }
  // Each key lists its source forms in document order, which the pairing by occurrence below
  // needs.
  QHash<QString, QList<int>> sourceByKey;
  for (int i = 0; i < sourceForms.size(); ++i)
    sourceByKey[sourceForms[i].Key].append(i);

  QHash<QString, int> seenKeys;
  uint64_t nextId = KSyntheticNodeIdBase;
  for (const auto &formPtr : FForms) {
    TFormDefinition &form = *formPtr;
    const QString key = MakeSourceFormKey(form.Action, form.Method);
    // The number of earlier loaded forms with the same key. Two loaded forms with equal action and
    // method take the first and second source form of that key; if the source has just one, the
    // second gets nothing.
    const int k = seenKeys.value(key, 0);
    seenKeys[key] = k + 1;
    const QList<int> candidates = sourceByKey.value(key);
    if (k >= candidates.size())
      continue;
    const TSourceForm &match = sourceForms[candidates[k]];
    if (match.Hidden.isEmpty())
      continue;
    // Names that the loaded form already has keep their loaded value. Each added name goes in as
    // well, so of several source inputs with one name only the first is added.
    QSet<QString> hiddenNames;
    for (const TControlState *c : form.Controls)
      if (c->Kind == K::hfckHidden)
        hiddenNames.insert(c->Name);
    for (const TSourceHidden &h : match.Hidden) {
      if (hiddenNames.contains(h.Name))
        continue;
      // Made-up ids start at a base of their own and still skip any id in use. The counter runs on
      // across forms, so no two added controls share an id.
      while (FControlsByNodeId.contains(nextId))
        ++nextId;
      auto c = std::make_unique<TControlState>();
      c->NodeId = nextId++;
      c->Form = &form;
      c->Kind = K::hfckHidden;
      c->InputType = QStringLiteral("hidden");
      c->Name = h.Name;
      // The default is set with the rest, so a form reset restores the source value instead of
      // emptying it.
      c->DefaultValue = c->Value = c->EditValue = c->CommittedEditValue = h.Value;
      hiddenNames.insert(h.Name);
      AddControl(std::move(c));
    }
  }
}

// --- Snapshots -------------------------------------------------------------------------------

QString THtmlViewerFormState::TControlState::DisplayText() const
{
  switch (Kind) {
  case K::hfckFile:
    if (Files.size() == 1)
      return Files.first().FileName;
    if (Files.size() > 1)
      return QStringLiteral("%1 files").arg(Files.size());
    return Caption;
  case K::hfckSubmit:
  case K::hfckReset:
  case K::hfckButton:
  case K::hfckImageSubmit: return Caption;
  // One bullet for each UTF-16 unit of the typed text, so "abc" gives three. The placeholder is
  // shown as plain text, since it is not the password.
  case K::hfckPassword: return EditValue.isEmpty() ? Placeholder : QString(EditValue.size(), QChar(0x2022));
  case K::hfckSelect: {
    QStringList texts;
    for (const TOptionState &o : Options)
      if (o.Selected) {
        // A single select stops at its first selected option, while a multiple one lists them all,
        // as in "Red, Blue". With nothing selected the text is empty.
        texts.append(o.Text);
        if (!Multiple)
          break;
      }
    return texts.join(QStringLiteral(", "));
  }
  case K::hfckText:
  case K::hfckTextarea: return EditValue.isEmpty() ? Placeholder : EditValue;
  default: return EditValue;
  }
}

void THtmlViewerFormState::FillSnapshot(const TControlState &c, THtmlViewerFormControlSnapshot &s) const
{
  s.NodeId = c.NodeId;
  s.FormNodeId = c.Form ? c.Form->NodeId : 0;
  s.Kind = c.Kind;
  s.InputType = c.InputType;
  s.Name = c.Name;
  s.Value = c.Value;
  // A select does not maintain its own Value field when the choice changes, so the value is read
  // from the first selected option and is empty when none is selected.
  if (c.Kind == K::hfckSelect) {
    s.Value.clear();
    for (const TOptionState &o : c.Options)
      if (o.Selected) {
        s.Value = o.Value;
        break;
      }
  }
  s.DisplayText = c.DisplayText();
  s.EditValue = c.EditValue;
  s.Placeholder = c.Placeholder;
  s.Checked = c.Checked;
  s.Switch = c.Switch;
  s.Disabled = c.Disabled;
  s.ReadOnly = c.ReadOnly;
  s.Multiple = c.Multiple;
  s.Required = c.Required;
  s.WillValidate = IsControlMutable(&c);
  // Validity is worked out anew for every snapshot, so no setter has to keep it up to date.
  s.Validity = ComputeValidity(c);
  s.Valid = s.Validity.IsEmpty();
  s.ValidationMessage = ValidationMessageOf(&c);
  s.Pattern = c.Pattern;
  s.MinValue = c.MinValue;
  s.MaxValue = c.MaxValue;
  s.Step = c.Step;
  s.MinLength = c.MinLength;
  s.MaxLength = c.MaxLength;
  s.Accept = c.Accept;
  s.FileCount = int(c.Files.size());
  // The same condition by which ActivateControl only focuses a select instead of stepping to its
  // next option.
  s.ListBox = c.Kind == K::hfckSelect && (c.Multiple || c.VisibleOptionCount > 1);
  s.VisibleOptionCount = c.VisibleOptionCount;
  s.TopOptionIndex = c.TopOptionIndex;
  s.ActiveOptionIndex = c.ActiveOptionIndex;
  s.Options.reserve(qsizetype(c.Options.size()));
  for (size_t i = 0; i < c.Options.size(); ++i) {
    const TOptionState &o = c.Options[i];
    // Entries are appended, so the caller must pass a fresh snapshot. The stored index is the one
    // SelectOption and MoveSelectActiveOption expect.
    s.Options.append({int(i), o.Value, o.Text, o.GroupLabel, o.Selected, o.Disabled});
  }
}

bool THtmlViewerFormState::TryGetControl(uint64_t ANodeId, THtmlViewerFormControlSnapshot &ASnapshot) const
{
  ASnapshot = THtmlViewerFormControlSnapshot();
  const TControlState *c = FindControl(ANodeId);
  if (!c)
    return false;
  FillSnapshot(*c, ASnapshot);
  return true;
}

bool THtmlViewerFormState::TryGetFirstControl(THtmlViewerFormControlKinds AKinds,
                                              THtmlViewerFormControlSnapshot &ASnapshot) const
{
  // Cleared first, so a false answer leaves an empty snapshot.
  ASnapshot = THtmlViewerFormControlSnapshot();
  for (const auto &c : FControls)
    if (c->Kind != K::hfckHidden && !c->Disabled && (AKinds.IsEmpty() || AKinds.Contains(c->Kind))) {
      FillSnapshot(*c, ASnapshot);
      return true;
    }
  return false;
}

bool THtmlViewerFormState::TryGetAdjacentControl(uint64_t ANodeId, bool ABackwards,
                                                 THtmlViewerFormControlSnapshot &ASnapshot) const
{
  ASnapshot = THtmlViewerFormControlSnapshot();
  const int count = int(FControls.size());
  if (count == 0)
    return false;
  // An id that names no control starts the walk just outside the list, so the first step lands on
  // the first control going forwards and on the last going backwards.
  int p = ABackwards ? count : -1;
  if (const TControlState *start = FindControl(ANodeId))
    for (int i = 0; i < count; ++i)
      if (FControls[size_t(i)].get() == start) {
        p = i;
        break;
      }
  for (int step = 0; step < count; ++step) {
    // Wraps at both ends. With three controls, forwards from 2 gives 0 and backwards from 0 gives
    // 2; backwards from the outside start 3 also gives 2. After count steps the walk is back at
    // its start, so a lone usable control is its own neighbour.
    p = ABackwards ? (p - 1 + count) % count : (p + 1) % count;
    const TControlState &c = *FControls[size_t(p)];
    if (c.Kind != K::hfckHidden && !c.Disabled) {
      FillSnapshot(c, ASnapshot);
      return true;
    }
  }
  return false;
}

// --- Interaction -----------------------------------------------------------------------------

QString THtmlViewerFormState::ControlStateSignature(const TControlState &AControl)
{
  // The signature is compared before and after an action to decide whether events are due, so it
  // must cover whatever part of the state the action can change.
  if (AControl.Kind == K::hfckCheckbox || AControl.Kind == K::hfckRadio)
    return AControl.Checked ? QStringLiteral("1") : QStringLiteral("0");
  if (AControl.Kind == K::hfckSelect) {
    QString s;
    // Options 0 and 2 give "0;2;". The separator keeps 1 and 2 apart from 12.
    for (size_t i = 0; i < AControl.Options.size(); ++i)
      if (AControl.Options[i].Selected)
        s += QString::number(i) + u';';
    return s;
  }
  return AControl.Value;
}

void THtmlViewerFormState::FireControlEvents(const TControlState &AControl, bool AInput, bool AChange)
{
  if (!FScriptEventsEnabled)
    return;
  // The listeners may only report; the id is copied since the control is looked up again by id.
  const uint64_t id = AControl.NodeId;
  THtmlViewerDomEventResult r;
  // Input goes out before change. Both bubble and neither can be cancelled, so the result holds
  // nothing to act on here.
  if (AInput)
    DispatchScriptEvent(QStringLiteral("input"), id, true, false, r);
  if (AChange)
    DispatchScriptEvent(QStringLiteral("change"), id, true, false, r);
}

void THtmlViewerFormState::ScrollActiveOptionIntoView(TControlState &c)
{
  // Moves the window by the least amount that shows the active option. With 4 visible rows, top 0
  // and active 6, the top becomes 6 - 4 + 1 = 3.
  if (c.ActiveOptionIndex >= 0) {
    if (c.ActiveOptionIndex < c.TopOptionIndex)
      c.TopOptionIndex = c.ActiveOptionIndex;
    if (c.ActiveOptionIndex >= c.TopOptionIndex + c.VisibleOptionCount)
      c.TopOptionIndex = c.ActiveOptionIndex - c.VisibleOptionCount + 1;
  }
  // Keeps the last page full: 8 options in 4 rows allow a top of at most 4. With fewer options
  // than rows the upper bound is 0.
  c.TopOptionIndex = std::clamp(c.TopOptionIndex, 0, std::max(0, int(c.Options.size()) - c.VisibleOptionCount));
}

int THtmlViewerFormState::FindEnabledOption(const TControlState &c, int AStart, int ADirection)
{
  const int count = int(c.Options.size());
  if (count == 0)
    return -1;
  // A start outside the list is pulled to the nearest end, and the search does not wrap.
  // ADirection must be 1 or -1, since 0 would never leave a disabled option.
  for (int i = std::clamp(AStart, 0, count - 1); i >= 0 && i < count; i += ADirection)
    if (!c.Options[size_t(i)].Disabled)
      return i;
  return -1;
}

bool THtmlViewerFormState::ActivateControl(uint64_t ANodeId, THtmlViewerFormActivation &AActivation)
{
  AActivation = THtmlViewerFormActivation::hfaNone;
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled)
    return false;
  // Taken before any change, for the comparison at the end.
  const QString before = ControlStateSignature(*c);
  switch (c->Kind) {
  case K::hfckText:
  case K::hfckPassword:
  case K::hfckTextarea:
  case K::hfckButton: AActivation = THtmlViewerFormActivation::hfaFocus; break;
  case K::hfckCheckbox:
    c->Checked = !c->Checked;
    AActivation = THtmlViewerFormActivation::hfaChanged;
    break;
  case K::hfckRadio:
    // Activating a radio button that is already checked leaves it so. The activation still reads
    // as changed, but the equal signature keeps events from firing.
    if (!c->Checked) {
      // A group is bound to one owner: radio buttons outside any form compare equal with a null
      // owner and so do not affect those inside one.
      for (const auto &o : FControls)
        if (o.get() != c && o->Kind == K::hfckRadio && o->Form == c->Form && SameTextAscii(o->Name, c->Name))
          o->Checked = false;
      c->Checked = true;
    }
    AActivation = THtmlViewerFormActivation::hfaChanged;
    break;
  case K::hfckSubmit:
  case K::hfckImageSubmit: AActivation = THtmlViewerFormActivation::hfaSubmit; break;
  case K::hfckReset:
    ResetFormForControl(c->NodeId);
    AActivation = THtmlViewerFormActivation::hfaReset;
    break;
  case K::hfckFile: AActivation = THtmlViewerFormActivation::hfaRequestFile; break;
  case K::hfckSelect:
    // In a list box or multiple select the choice is made through SelectOption and NavigateSelect,
    // so activation only asks for focus.
    if (c->Multiple || c->VisibleOptionCount > 1) {
      AActivation = THtmlViewerFormActivation::hfaFocus;
      break;
    }
    {
      const int count = int(c->Options.size());
      int s = -1;
      for (int i = 0; i < count && s < 0; ++i)
        if (c->Options[size_t(i)].Selected)
          s = i;
      for (int i = 1; i <= count; ++i) {
        // Steps to the next option with wrap-around: with three options and 2 selected the first
        // candidate is 0. With nothing selected s is -1, so the search also begins at 0. An empty
        // list never enters the loop, so the division by count is never by zero.
        const int candidate = (s + i) % count;
        if (c->Options[size_t(candidate)].Disabled)
          continue;
        // Clearing must come before setting: when the selected option is the only enabled one, the
        // last candidate is that same option, and the reverse order would leave nothing selected.
        if (s >= 0)
          c->Options[size_t(s)].Selected = false;
        c->Options[size_t(candidate)].Selected = true;
        c->ActiveOptionIndex = c->SelectionAnchorIndex = candidate;
        break;
      }
    }
    AActivation = THtmlViewerFormActivation::hfaChanged;
    break;
  default: break;
  }
  // Events depend on a real difference, not on the activation alone.
  if (AActivation == THtmlViewerFormActivation::hfaChanged && ControlStateSignature(*c) != before)
    FireControlEvents(*c, true, true);
  return true;
}

bool THtmlViewerFormState::SelectOption(uint64_t ANodeId, int AOptionIndex, bool AToggle, bool AExtend, bool AAdditive)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->Kind != K::hfckSelect || AOptionIndex < 0 || AOptionIndex >= int(c->Options.size()) ||
      c->Options[size_t(AOptionIndex)].Disabled)
    return false;
  // Read after the checks; the return value tells that the choice was accepted, not that it
  // changed anything.
  const QString before = ControlStateSignature(*c);
  auto &opts = c->Options;
  const int count = int(opts.size());
  auto selectOnly = [&]() {
    for (int i = 0; i < count; ++i)
      opts[size_t(i)].Selected = i == AOptionIndex;
    c->SelectionAnchorIndex = AOptionIndex;
  };
  // A single select ignores the toggle, extend and additive flags, which keeps it at one selected
  // option.
  if (!c->Multiple) {
    selectOnly();
  } else if (AExtend) {
    // The anchor is not moved by an extension, so repeated ones pivot around it: from anchor 2,
    // extending to 5 selects 2 to 5, and extending to 3 afterwards selects 2 to 3. Without a
    // usable anchor the active option serves, then the target itself.
    const int anchor = (c->SelectionAnchorIndex >= 0 && c->SelectionAnchorIndex < count)  ? c->SelectionAnchorIndex
                       : (c->ActiveOptionIndex >= 0 && c->ActiveOptionIndex < count) ? c->ActiveOptionIndex
                                                                                       : AOptionIndex;
    if (!AAdditive)
      for (TOptionState &o : opts)
        o.Selected = false;
    // Works in either direction, and disabled options in the range are left alone. When additive,
    // what was selected outside the range stays selected.
    for (int i = std::min(anchor, AOptionIndex); i <= std::max(anchor, AOptionIndex); ++i)
      if (!opts[size_t(i)].Disabled)
        opts[size_t(i)].Selected = true;
  } else if (AToggle) {
    opts[size_t(AOptionIndex)].Selected = !opts[size_t(AOptionIndex)].Selected;
    // The toggled option becomes the anchor even when it was just deselected.
    c->SelectionAnchorIndex = AOptionIndex;
  } else {
    selectOnly();
  }
  c->ActiveOptionIndex = AOptionIndex;
  ScrollActiveOptionIntoView(*c);
  if (ControlStateSignature(*c) != before)
    FireControlEvents(*c, true, true);
  return true;
}

bool THtmlViewerFormState::NavigateSelect(uint64_t ANodeId, THtmlViewerFormSelectNavigation ANavigation, bool AExtend,
                                          bool APreserveSelection)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->Kind != K::hfckSelect || c->Options.empty())
    return false;
  const int count = int(c->Options.size());
  const int p = (c->ActiveOptionIndex >= 0 && c->ActiveOptionIndex < count) ? c->ActiveOptionIndex : 0;
  // A page moves one row less than is visible, so one row remains as overlap: 5 visible rows give
  // a step of 4. With one row it still moves by 1.
  const int step = c->VisibleOptionCount >= 2 ? c->VisibleOptionCount - 1 : 1;
  int start = p, direction = 1;
  using N = THtmlViewerFormSelectNavigation;
  switch (ANavigation) {
  // May point before the first option, as the next line may point past the last; FindEnabledOption
  // brings both back into range.
  case N::hfsnPrevious: start = p - 1, direction = -1; break;
  case N::hfsnNext: start = p + 1, direction = 1; break;
  case N::hfsnFirst: start = 0, direction = 1; break;
  case N::hfsnLast: start = count - 1, direction = -1; break;
  case N::hfsnPagePrevious: start = std::max(p - step, 0), direction = -1; break;
  case N::hfsnPageNext: start = std::min(p + step, count - 1), direction = 1; break;
  }
  const int target = FindEnabledOption(*c, start, direction);
  // Nothing enabled lies in that direction, so the position stays. The answer is still true,
  // because false is kept for a control that cannot be navigated.
  if (target < 0)
    return true;
  // Moves only the active mark: selection and anchor stay and no events fire.
  // ToggleActiveSelectOption can then act on the marked option.
  if (APreserveSelection) {
    c->ActiveOptionIndex = target;
    ScrollActiveOptionIntoView(*c);
  } else {
    // The target is enabled and in range, so the call is accepted; it also sets the active option,
    // scrolls and fires the events.
    SelectOption(ANodeId, target, false, AExtend, false);
  }
  return true;
}

bool THtmlViewerFormState::ToggleActiveSelectOption(uint64_t ANodeId)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Kind != K::hfckSelect || !c->Multiple)
    return false;
  // The disabled and range checks are left to SelectOption, which also rejects an active index of
  // -1.
  return SelectOption(ANodeId, c->ActiveOptionIndex, true, false, false);
}

bool THtmlViewerFormState::MoveSelectActiveOption(uint64_t ANodeId, int AOptionIndex)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->Kind != K::hfckSelect || AOptionIndex < 0 || AOptionIndex >= int(c->Options.size()) ||
      c->Options[size_t(AOptionIndex)].Disabled)
    return false;
  // The anchor stays where it was, so a later extension still starts from the old place.
  c->ActiveOptionIndex = AOptionIndex;
  ScrollActiveOptionIntoView(*c);
  return true;
}

bool THtmlViewerFormState::SelectAllOptions(uint64_t ANodeId)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->Kind != K::hfckSelect || !c->Multiple)
    return false;
  const QString before = ControlStateSignature(*c);
  // A disabled option keeps its state, so one that was selected in the markup remains selected.
  for (TOptionState &o : c->Options)
    if (!o.Disabled)
      o.Selected = true;
  // Active option and anchor are filled in only when missing; an existing position is not
  // disturbed.
  if (c->ActiveOptionIndex < 0)
    c->ActiveOptionIndex = FindEnabledOption(*c, 0, 1);
  if (c->SelectionAnchorIndex < 0)
    c->SelectionAnchorIndex = c->ActiveOptionIndex;
  ScrollActiveOptionIntoView(*c);
  if (ControlStateSignature(*c) != before)
    FireControlEvents(*c, true, true);
  return true;
}

bool THtmlViewerFormState::SetControlValue(uint64_t ANodeId, const QString &AValue)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->ReadOnly || !IsTextEditKind(c->Kind))
    return false;
  // The answer tells whether anything changed, not whether the text was accepted, so both fields
  // are saved for the comparison.
  const QString oldEdit = c->EditValue;
  const QString oldValue = c->Value;
  QString t = AValue;
  // Cleaning comes before the length limit, so removed line breaks do not use up any of it.
  if (c->Kind != K::hfckTextarea)
    t = StripNewlines(t);
  if (c->InputType == u"email")
    t = SanitizeEmailValue(t, c->Multiple);
  else if (c->InputType == u"url")
    t = StripHtmlWhitespace(t);
  // A maximum of 5 cuts "abcdefg" to "abcde". The length counts UTF-16 units, and -1 means no
  // limit.
  if (IsTextInputOrTextarea(c->InputType) && c->MaxLength >= 0 && t.size() > c->MaxLength)
    t.truncate(c->MaxLength);
  // Cleared on each call, so a corrected entry loses the mark; only the numeric branch below sets
  // it again.
  c->BadInput = false;
  long double number = 0;
  if (c->InputType == u"range" || c->InputType == u"color") {
    t = SanitizeInputValue(c->InputType, t, c->MinValue, c->Multiple, c->MaxValue);
    c->Value = t;
  } else if (IsNumericInputType(c->InputType) && !t.isEmpty() && !TryParseInputNumber(c->InputType, t, number)) {
    // What the user typed stays in EditValue while Value is empty, so an unfinished number can be
    // edited further. Empty text is no bad input and goes to the last branch.
    c->Value.clear();
    c->BadInput = true;
  } else {
    c->Value = t;
  }
  c->EditValue = t;
  c->DirtyValue = true;
  // Both are compared because one may change alone: going from one unreadable number to another
  // leaves Value empty, yet the visible text differs and input must fire.
  const bool changed = c->EditValue != oldEdit || c->Value != oldValue;
  if (changed)
    FireControlEvents(*c, true, false);
  return changed;
}

bool THtmlViewerFormState::AppendControlText(uint64_t ANodeId, const QString &AText)
{
  const TControlState *c = FindControl(ANodeId);
  if (!c)
    return false;
  // The joined text runs through all the rules again. At the length limit the addition is cut off,
  // nothing changes and the answer is false.
  return SetControlValue(ANodeId, c->EditValue + AText);
}

bool THtmlViewerFormState::DeleteLastControlCharacter(uint64_t ANodeId)
{
  const TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->ReadOnly || !IsTextEditKind(c->Kind) || c->EditValue.isEmpty())
    return false;
  QString t = c->EditValue;
  const qsizetype n = t.size();
  // A character outside the basic plane takes two units; removing only one would leave half a
  // surrogate pair behind.
  const bool pair = n >= 2 && t[n - 2].isHighSurrogate() && t[n - 1].isLowSurrogate();
  t.chop(pair ? 2 : 1);
  return SetControlValue(ANodeId, t);
}

bool THtmlViewerFormState::CommitControlChange(uint64_t ANodeId)
{
  TControlState *c = FindControl(ANodeId);
  // Compared with the last committed text, so typing something and undoing it by hand reports no
  // change, and a second commit without an edit returns false.
  if (!c || !IsTextEditKind(c->Kind) || c->EditValue == c->CommittedEditValue)
    return false;
  c->CommittedEditValue = c->EditValue;
  FireControlEvents(*c, false, true);
  return true;
}

bool THtmlViewerFormState::SetControlFiles(uint64_t ANodeId, const QList<THtmlViewerFormFile> &AFiles)
{
  TControlState *c = FindControl(ANodeId);
  if (!c || c->Disabled || c->Kind != K::hfckFile)
    return false;
  // A control without multiple keeps only the first file. An empty list is allowed and clears the
  // selection.
  const qsizetype n = c->Multiple ? AFiles.size() : std::min<qsizetype>(AFiles.size(), 1);
  QList<THtmlViewerFormFile> files;
  files.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    THtmlViewerFormFile f;
    f.FileName = SanitizeUploadFileName(AFiles[i].FileName);
    f.ContentType = TrimAscii(AFiles[i].ContentType);
    // A missing or blank type falls back to the general binary one.
    if (f.ContentType.isEmpty())
      f.ContentType = QStringLiteral("application/octet-stream");
    f.Data = AFiles[i].Data;
    files.append(std::move(f));
  }
  c->Files = std::move(files);
  // The value shows the first file's cleaned name only; the full list stays in Files.
  c->Value = c->Files.isEmpty() ? QString() : c->Files.first().FileName;
  c->EditValue = c->Value;
  // Fired without comparing, so choosing the same file again is reported too.
  FireControlEvents(*c, true, true);
  return true;
}

bool THtmlViewerFormState::SetControlFile(uint64_t ANodeId, const QString &AFileName, const QString &AContentType,
                                          const QByteArray &AData)
{
  // Replaces the whole list with this one file, also on a control that accepts several.
  return SetControlFiles(ANodeId, {THtmlViewerFormFile{AFileName, AContentType, AData}});
}

bool THtmlViewerFormState::SetCustomValidity(uint64_t ANodeId, const QString &AMessage)
{
  TControlState *c = FindControl(ANodeId);
  if (!c)
    return false;
  // Stored even for a disabled control. An empty message takes the earlier one away.
  c->CustomValidityMessage = AMessage;
  return true;
}

bool THtmlViewerFormState::ResetFormForControl(uint64_t ANodeId)
{
  const TControlState *c = FindControl(ANodeId);
  if (!c || !c->Form || c->Disabled)
    return false;
  // Covers every control the form owns, including hidden ones added from the source and controls
  // tied to it by id. No input or change events are fired.
  for (TControlState *member : c->Form->Controls)
    member->Reset();
  return true;
}

void THtmlViewerFormState::TControlState::Reset()
{
  // The committed text goes back as well, otherwise CommitControlChange would take the reset for
  // an edit. A custom validity message is not touched.
  Value = EditValue = CommittedEditValue = DefaultValue;
  DirtyValue = BadInput = false;
  Checked = DefaultChecked;
  // Files have no default to return to, so the choice is always emptied.
  if (Kind == K::hfckFile) {
    Files.clear();
    Value.clear();
    EditValue.clear();
  }
  // The defaults are the marks as written, possibly several on a single select, which is why that
  // one is normalized again below.
  for (TOptionState &o : Options)
    o.Selected = o.DefaultSelected;
  if (Kind != K::hfckSelect)
    return;
  if (!Multiple)
    NormalizeSingleSelection(*this);
  int active = -1;
  const int count = int(Options.size());
  if (!Multiple)
    for (int i = 0; i < count && active < 0; ++i)
      if (Options[size_t(i)].Selected)
        active = i;
  // Needed for multiple selects, where a selected option may be disabled and cannot be the active
  // one.
  for (int i = 0; i < count && active < 0; ++i)
    if (Options[size_t(i)].Selected && !Options[size_t(i)].Disabled)
      active = i;
  for (int i = 0; i < count && active < 0; ++i)
    if (!Options[size_t(i)].Disabled)
      active = i;
  ActiveOptionIndex = SelectionAnchorIndex = active;
  TopOptionIndex = 0;
}

} // namespace kivHtml
