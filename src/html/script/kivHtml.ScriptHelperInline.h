#pragma once
// Inlining of helper calls into listener bodies. A listener that only calls a named function
// of its script, form.addEventListener('submit', function (e) { check(e); }), gets the helper's
// text in place of the call, its parameters bound to the call's arguments, so the listener
// interpreter (which runs no function calls) sees what the helper does. A helper that computes
// a value becomes a parenthesised expression, one that only acts becomes its statements, and a
// value-returning helper that cannot be one expression turns the listener into an early error
// through "const __kvb_invalid_helper_return;".
//
// Bounded growth: inlining nests below 8 levels and a chain of the helpers on the current path
// stops self-recursion at any depth. With fan-out, 8 levels could still mean k^8 copies of
// helper text, so the inlined body of one listener is at most 65,536 characters (a site whose
// replacement would pass it stays as written, like any call that cannot be inlined) and one
// listener tries at most KScriptHelperInlineMaxAttempts call sites.
#include <QHash>
#include <QList>
#include <QString>

#include "html/script/kivHtml.ScriptEvents.h"

namespace kivHtml {

// One call of a known helper found in a body; positions are 1-based.
struct TSimpleEventHelperCallSite {
  QString ArgumentTail;  // every argument after the first, each preceded by ","
  QString EventArgument;  // the first argument, trimmed
  QString HelperName;  // as written
  int Length = 0;  // from the first character of the name through the ")"
  int StartPosition = 0;
};

// The load's callback definitions by lower-case name.
using TScriptCallbackDefinitions = QHash<QString, TSimpleEventCallbackDefinition>;

inline constexpr int KScriptHelperInlineMaxDepth = 8;
inline constexpr qsizetype KScriptInlinedBodyMaxLength = 65536;
inline constexpr int KScriptHelperInlineMaxAttempts = 2048;
inline const QString KScriptInvalidHelperReturn = QStringLiteral("const __kvb_invalid_helper_return;");

// The inlining of one listener body against the load's definitions; keeps the work counter
// that bounds it. Make one per listener.
class TScriptHelperInliner {
public:
  explicit TScriptHelperInliner(const TScriptCallbackDefinitions &ADefinitions) : FDefinitions(ADefinitions) {}

  void FindHelperCallSites(const QString &AText, const QString &AEventName, QList<TSimpleEventHelperCallSite> &ASites) const;
  void InlineHelperCalls(const QString &AText, const QString &AEventName, const QString &AChain, QString &AResult,
                         int ADepth);
  bool BuildHelperInvocationBody(const TSimpleEventCallbackDefinition &ADefinition, const QString &AEventArgument,
                                 const QString &AArgumentTail, QString &ABody, int ADepth, const QString &AChain);
  // Call sites tried so far (each BuildHelperInvocationBody counts).
  int Attempts() const { return FAttempts; }

private:
  void Inline(const QString &AText, const QString &AEventName, const QString &AChain, QString &AResult, int ADepth,
              qsizetype ARoom);
  bool BuildBody(const TSimpleEventCallbackDefinition &ADefinition, const QString &AEventArgument,
                 const QString &AArgumentTail, QString &ABody, int ADepth, const QString &AChain, qsizetype ARoom);
  const TSimpleEventCallbackDefinition *Callable(const QString &AName) const;

  const TScriptCallbackDefinitions &FDefinitions;
  int FAttempts = 0;
};

// The listener body with helper calls inlined: chain "|" identity "|", depth 0.
QString InlineListenerHelperCalls(const TScriptCallbackDefinitions &ADefinitions, const QString &ABody,
                                  const QString &AEventName, const QString &AIdentity);

// Object destructuring patterns of the parameters after the event parameter, flattened
// together with the object literals passed for them. AArguments and ANewArguments are
// comma-prefixed lists. Outputs start as copies of the inputs.
bool FlattenObjectParameterPatterns(const QString &AParameters, const QString &AArguments, QString &ANewParameters,
                                    QString &ANewArguments);

// An argument the helper may receive as text: it names nothing but the event parameter (and
// literals, member names) and evaluates against a probe event.
bool IsSelfContainedScriptArgument(const QString &AExpression, const QString &AEventName);

} // namespace kivHtml
