#pragma once
// Values of the mail-script interpreter, their text forms, the scope environment and the
// composite literals.
//
// A value is one small record. Arrays, plain objects, Sets, Maps and iterators keep no element
// storage: their content is literal source text that is parsed again (and its elements
// re-evaluated) whenever elements are needed, and rebuilt when a member changes it. That keeps
// values plain copyable records; the caps below (256 elements, 65536 characters) bound what one
// read can cost.
//
// Positions at the scanner interfaces are 1-based: they end up in callback identities.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

enum class TSimpleEventValueKind : uint8_t {
  sevUndefined = 0,
  sevNull = 1,
  sevBoolean = 2,
  sevNumber = 3,
  sevString = 4,
  sevArray = 5,
  sevObject = 6,
  sevError = 7,
  sevSet = 8,
  sevMap = 9,
  sevIterator = 10,
  sevBuiltin = 11,
};

// The class or built-in name a value carries (error class, built-in global, an iterator's source
// kind, "Set", "Map"): one of KScriptTypeNames, with the letters the script wrote in the other
// case flagged, so the name reads back exactly as written. Four bytes and no text: value records
// are copied at every variable read, and only errors, built-ins and iterators have a name.
inline constexpr const char16_t *KScriptTypeNames[] = {
    u"Object",     u"Array",          u"Set",         u"Map",       u"Error",    u"EvalError",
    u"RangeError", u"ReferenceError", u"SyntaxError", u"TypeError", u"URIError", u"AggregateError"};

struct TScriptTypeName {
  uint8_t Index = 0;  // 0: none; else 1 + the place in KScriptTypeNames
  uint16_t CaseFlips = 0;  // bit i: letter i in the other case than the list's spelling

  // The name of AText (ASCII case ignored), none when AText is on no list.
  static TScriptTypeName FromText(QStringView AText);
  bool isEmpty() const { return Index == 0; }
  // Whether the name is AListName whatever its case (AListName one of KScriptTypeNames).
  bool Is(QStringView AListName) const;
  // The same name whatever the case of either.
  bool SameName(const TScriptTypeName &AOther) const { return Index == AOther.Index; }
  QString Text() const;  // as written; empty for none
  QString LowerText() const;
};

// A cleared record is undefined.
struct TSimpleEventValue {
  TSimpleEventValueKind Kind = TSimpleEventValueKind::sevUndefined;
  bool BooleanValue = false;
  TScriptTypeName TypeName;
  double NumberValue = 0;  // an iterator's next index
  uint64_t ReferenceId = 0;  // identity of a composite; 0 = none
  // String, literal text of a composite, error message; a number read from source keeps its
  // spelling here, a computed number leaves it empty (its text is made from NumberValue only
  // where text is needed: ScriptValueToText, ScriptValueToSourceLiteral).
  QString StringValue;

  TSimpleEventValue() = default;
  TSimpleEventValue(const TSimpleEventValue &) = default;
  TSimpleEventValue(TSimpleEventValue &&) noexcept = default;
  TSimpleEventValue &operator=(TSimpleEventValue &&) noexcept = default;
  // Values are copied at every variable read and literal: the text goes through the inline copy
  // and swap (the library's copy assignment is an out-of-line call).
  TSimpleEventValue &operator=(const TSimpleEventValue &AOther)
  {
    Kind = AOther.Kind;
    BooleanValue = AOther.BooleanValue;
    TypeName = AOther.TypeName;
    NumberValue = AOther.NumberValue;
    ReferenceId = AOther.ReferenceId;
    QString(AOther.StringValue).swap(StringValue);
    return *this;
  }
};

// Caps of one collection read or write.
inline constexpr int KScriptCollectionMaxItems = 256;
inline constexpr int KScriptLiteralMaxLength = 65536;

// Equal without regard to ASCII case (member and built-in names; other letters exactly).
bool ScriptSameText(QStringView A, QStringView B);

// The next process-wide identity (first 1, never repeated, any thread).
uint64_t NextScriptReferenceId();
// The identities handed out so far (the last one given).
uint64_t ScriptReferenceIdsIssued();
// Element and key texts of composite literals the calling thread sent to the evaluator (texts
// that were no plain literal): a read that leaves the count unchanged depended on its text alone.
uint64_t ScriptLiteralEvaluationCount();

// Inline: every comparison and arithmetic operation of a run makes one.
inline TSimpleEventValue MakeScriptBoolean(bool AValue)
{
  TSimpleEventValue v;
  v.Kind = TSimpleEventValueKind::sevBoolean;
  v.BooleanValue = AValue;
  return v;
}
// A computed number (no text: formatting waits until text is asked for).
inline TSimpleEventValue MakeScriptNumber(double AValue)
{
  TSimpleEventValue v;
  v.Kind = TSimpleEventValueKind::sevNumber;
  v.NumberValue = AValue;
  return v;
}
TSimpleEventValue MakeScriptString(const QString &AValue);

// Number text: 15 significant digits, "." always, exponent "E" outside 1E-5 .. 1E15.
QString ScriptNumberToText(double AValue);
QString ScriptValueToText(const TSimpleEventValue &AValue);
QString ScriptValueToSourceLiteral(const TSimpleEventValue &AValue);
// The string form of a source literal (double quotes; backslash, quote, CR, LF, TAB escaped).
QString ScriptQuoteString(const QString &AText);

// The decimal reader of the interpreter: optional sign, digits with an optional "." fraction
// (".5" and "5." too), optional exponent. No blanks, no hexadecimal, no "Infinity"/"NaN"; a
// value beyond the double range fails, one below it reads as 0. Whatever the user's locale.
bool TryScriptDecimalToNumber(QStringView AText, double &ANumber);
bool TryScriptValueToNumber(const TSimpleEventValue &AValue, double &ANumber);
bool ApplyScriptArithmetic(const TSimpleEventValue &ALeft, const TSimpleEventValue &ARight, QStringView AOperator,
                           TSimpleEventValue &AResult);

inline bool IsScriptValueTruthy(const TSimpleEventValue &AValue)
{
  switch (AValue.Kind) {
  case TSimpleEventValueKind::sevBoolean: return AValue.BooleanValue;
  case TSimpleEventValueKind::sevNumber: return AValue.NumberValue != 0 && !std::isnan(AValue.NumberValue);
  case TSimpleEventValueKind::sevString: return !AValue.StringValue.isEmpty();
  case TSimpleEventValueKind::sevUndefined:
  case TSimpleEventValueKind::sevNull: return false;
  default: return true;
  }
}
// Equality: strict (===, membership, switch) or loose (==; only undefined/null and
// number/string pairs cross kinds, so 1 == true and 0 == '' are false).
bool ScriptValuesEqual(const TSimpleEventValue &A, const TSimpleEventValue &B, bool AStrict);
bool ScriptValuesStrictlyEqual(const TSimpleEventValue &A, const TSimpleEventValue &B);

// --- Scope environment ------------------------------------------------------------------------

enum class TSimpleEventBindingKind : uint8_t { sebkVar = 0, sebkLet = 1, sebkConst = 2 };

struct TSimpleEventBinding {
  bool Initialized = false;  // false: temporal dead zone
  TSimpleEventBindingKind Kind = TSimpleEventBindingKind::sebkVar;
  TSimpleEventValue Value;
};

// Where a name was found in one layout of an environment's names (see TSimpleEventEnvironment):
// kept beside a name read once (a parsed identifier, a planned statement's target), so a later
// read in the same layout, in this run or a later one, skips the search. A slot belongs to one
// name for its whole life and to the thread that fills it.
struct TScriptNameSlot {
  uint64_t Epoch = 0;  // the layout registry's epoch; 0: never filled
  uint32_t Shape = 0;
  int32_t Scope = -1;  // -1: the name is in no scope of that layout
  int32_t Index = -1;
};

// The variables of one script run: scopes innermost last (index 0 is the function scope and is
// never popped), names case-sensitive, and a sticky flag for any touch of a binding in its
// temporal dead zone, cleared only by ClearAccessError.
//
// Layouts: which names stand at which place in which scope follows from the sequence of block
// entries, new names and block exits alone. Each environment follows that sequence through a
// per-thread registry of layouts (a tree of transitions, so runs of the same body walk the same
// nodes); a name slot filled in one layout answers for that layout without a search. The
// registry starts over (with a new epoch, so no old slot matches) at KScriptMaxLayouts nodes or
// when one layout would lead to more than 16 others by a new name (unrelated bodies); an
// environment that cannot follow (after such a restart, or on another thread) searches by name.
inline constexpr size_t KScriptMaxLayouts = 1 << 16;

class TSimpleEventEnvironment {
public:
  TSimpleEventEnvironment();

  void EnterBlock();
  void LeaveBlock();
  bool PredeclareBinding(const QString &AName, TSimpleEventBindingKind AKind);
  bool DeclareBinding(const QString &AName, const TSimpleEventValue &AValue, TSimpleEventBindingKind AKind,
                      bool AHasInitializer);
  bool Assign(const QString &AName, const TSimpleEventValue &AValue, bool ACreateIfMissing);
  // The same through the slot kept beside AName.
  bool Assign(const QString &AName, const TSimpleEventValue &AValue, bool ACreateIfMissing, TScriptNameSlot &ASlot);
  // The same, moving the value into the binding (a statement's computed value is not needed after).
  bool Assign(const QString &AName, TSimpleEventValue &&AValue, bool ACreateIfMissing, TScriptNameSlot &ASlot);
  bool MutateValue(const QString &AName, const TSimpleEventValue &AValue);
  bool TryGetValue(const QString &AName, TSimpleEventValue &AValue) { return TryGetValue(QStringView(AName), AValue); }
  bool TryGetValue(QStringView AName, TSimpleEventValue &AValue);
  bool TryGetValue(QStringView AName, TSimpleEventValue &AValue, TScriptNameSlot &ASlot);
  // The value of AName's binding read in place (found through the slot), or null when the name
  // is not found or its binding is in its temporal dead zone. Touches nothing but the slot: a
  // null answer leaves the reading (and its flag) to TryGetValue. Valid until the environment
  // changes.
  const TSimpleEventValue *PeekValue(QStringView AName, TScriptNameSlot &ASlot)
  {
    const TSimpleEventBinding *b = FindBySlot(AName, ASlot);
    return b && b->Initialized ? &b->Value : nullptr;
  }
  bool HadUninitializedAccess() const { return FUninitializedAccess; }
  void ClearAccessError() { FUninitializedAccess = false; }
  int ScopeCount() const { return FDepth; }
  // Whether the environment follows its layout (false: every read searches by name).
  bool FollowsLayout() const { return FShape != 0; }

private:
  // A scope's bindings in declaration order, searched directly while few (a listener's scopes
  // hold a handful of names, and hashing each name at every lookup showed) and through an
  // index once there are more.
  class TScope {
  public:
    // The place of AName, -1 when absent.
    qsizetype IndexOf(QStringView AName) const;
    TSimpleEventBinding *Find(QStringView AName)
    {
      const qsizetype i = IndexOf(AName);
      return i < 0 ? nullptr : &FBindings[size_t(i)];
    }
    TSimpleEventBinding *At(qsizetype AIndex)
    {
      return size_t(AIndex) < FBindings.size() ? &FBindings[size_t(AIndex)] : nullptr;
    }
    // Sets the binding of AName, adding the name when it is new; true when it was added.
    bool Put(const QString &AName, const TSimpleEventBinding &ABinding);
    bool isEmpty() const { return FNames.empty(); }
    void clear()
    {
      FNames.clear();
      FBindings.clear();
      FIndex.clear();
    }

  private:
    static constexpr size_t KDirectSearch = 8;
    // Names and bindings side by side: a search reads only the names.
    std::vector<QString> FNames;
    std::vector<TSimpleEventBinding> FBindings;
    QHash<QString, qsizetype> FIndex;  // filled once FNames passes KDirectSearch
  };
  // The innermost scope that holds the name (its index and place), or null.
  TSimpleEventBinding *Find(QStringView AName, int &AScope, qsizetype &AIndex);
  TSimpleEventBinding *Find(QStringView AName)
  {
    int scope = 0;
    qsizetype index = 0;
    return Find(AName, scope, index);
  }
  // A slot that answers for the current layout is used without a call (every variable read of a
  // kept tree comes here); anything else searches.
  TSimpleEventBinding *FindBySlot(QStringView AName, TScriptNameSlot &ASlot)
  {
    if (FShape != 0 && ASlot.Shape == FShape && ASlot.Epoch == FEpoch) {
      if (ASlot.Scope < 0)
        return nullptr;
      if (ASlot.Scope < FDepth)
        if (TSimpleEventBinding *b = FScopes[size_t(ASlot.Scope)]->At(ASlot.Index))
          return b;
    }
    return FindBySlotSearching(AName, ASlot);
  }
  TSimpleEventBinding *FindBySlotSearching(QStringView AName, TScriptNameSlot &ASlot);
  // Puts AName into scope AScope and follows the layout when the name is new there.
  void PutInScope(int AScope, const QString &AName, const TSimpleEventBinding &ABinding);
  // Moves to the layout after an entry (AKind 1), an exit (2) or a new name (3, in AScope).
  void FollowLayout(int AKind, int AScope, QStringView AName);

  TScope &Innermost() { return *FScopes[size_t(FDepth) - 1]; }

  // FScopes[0, FDepth) are in use; the ones after are empty and kept for reuse.
  std::vector<std::unique_ptr<TScope>> FScopes;
  int FDepth = 0;
  bool FUninitializedAccess = false;
  // The current layout (0: not followed) in the registry of epoch FEpoch; FLayoutAtEntry[d] is
  // the layout before scope d was entered, which its exit returns to unless a name was added
  // to an outer scope meanwhile (then 0, and the exit is a transition of its own).
  uint64_t FEpoch = 0;
  uint32_t FShape = 0;
  std::vector<uint32_t> FLayoutAtEntry;
};

// --- Scanners and composite literals --------------------------------------------------------

bool IsScriptQuoteChar(QChar AChar);
// The Close that balances the Open at the 1-based AStart, outside strings and comments.
bool FindMatchingScriptBracket(const QString &AText, int AStart, QChar AOpen, int &AClosePos, QChar AClose);
// Top-level items (trimmed; empty items are holes, one trailing comma ignored).
bool SplitScriptTopLevelList(QStringView AText, QStringList &AItems);
// 1-based position of the first top-level ":", 0 when none.
int FindScriptTopLevelColon(QStringView AText);

bool ParseScriptArrayLiteral(const QString &AText, const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                             QList<bool> &APresent, QList<TSimpleEventValue> &AValues,
                             TSimpleEventEnvironment *AVariables);
bool ParseScriptObjectLiteral(const QString &AText, const QString &AEventName, const THtmlViewerDomEventResult &AEventResult,
                              QList<TSimpleEventValue> &AValues, QStringList &AKeys, TSimpleEventEnvironment *AVariables);
void BuildScriptArrayLiteral(const QList<TSimpleEventValue> &AValues, const QList<bool> &APresent, QString &AText);
bool ReadScriptCollectionItems(const TSimpleEventValue &AValue, const QString &AEventName,
                               const THtmlViewerDomEventResult &AEventResult, QList<bool> &APresent,
                               QList<TSimpleEventValue> &AItems, TSimpleEventEnvironment *AVariables);
bool ReadScriptMapEntries(const TSimpleEventValue &AMapValue, const QString &AEventName,
                          const THtmlViewerDomEventResult &AEventResult, QList<TSimpleEventValue> &AValues,
                          QList<TSimpleEventValue> &AKeys, TSimpleEventEnvironment *AVariables);
void BuildScriptMapLiteral(const QList<TSimpleEventValue> &AKeys, const QList<TSimpleEventValue> &AValues, QString &AText);

} // namespace kivHtml
