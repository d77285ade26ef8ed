#pragma once
// The run-once script simulation of the preparation road: the recognised statements of a
// document's scripts run once against a parsed copy, start-up callbacks (queueMicrotask,
// DOMContentLoaded listeners, setTimeout) are simulated in a fixed order without waiting, and
// the changed document is serialised again.
//
// Nothing here executes JavaScript: a script is text, statements of a small number of forms
// change the parsed copy, everything else is ignored without an error. Nothing leaves the
// copy: no request, timer, wait or thread. URLs written into src, href or style are ordinary
// attribute text that the viewer fetches, if at all, through its resource loader under the
// message's remote-content setting.
//
// Bounded work: a script text above 65,536 characters is skipped by all three statement
// passes; the variable pass handles at most 1,024 statements, 256 variables and 256 created
// nodes; one run handles at most 256 script blocks, 1,024 start-up tasks and 100,000 element
// operations (further ones are skipped and reported by one "MAILHTML" log line each), and 100
// million work units, so that lookups over a large document or names searched in long scripts
// cannot hold the preparation for minutes.
#include <QList>
#include <QString>

#include <cstdint>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

struct THtmlViewerJavaScriptResult {
  bool Applied = false;
  QString EngineName;
  QString DiagnosticText;
  QString OutputHtml;
};

enum class TSimpleScriptTaskKind : uint8_t { sstMicrotask = 0, sstDomContentLoaded = 1, sstTimer = 2 };

struct TSimpleScriptTask {
  QString BodyText;
  int DueTimeMs = 0;
  TSimpleScriptTaskKind Kind = TSimpleScriptTaskKind::sstMicrotask;
  int Sequence = 0;
};

inline constexpr int KScriptRunOnceMaxTextLength = 65536;
inline constexpr int KScriptRunOnceMaxStatements = 1024;
inline constexpr int KScriptRunOnceMaxVariables = 256;
inline constexpr int KScriptRunOnceMaxCreatedNodes = 256;
inline constexpr int KScriptRunOnceMaxChildIndex = 256;
inline constexpr int KScriptRunOnceMaxParentSteps = 512;
inline constexpr int KScriptRunOnceMaxBlocks = 256;
inline constexpr int KScriptRunOnceMaxTasks = 1024;
inline constexpr int KScriptRunOnceMaxElementOperations = 100000;
// Work units of one run: a lookup over the document costs its node count, an evaluation the
// length of the text it searches, a statement pass 64 units per character of its text.
inline constexpr int64_t KScriptRunOnceMaxWorkUnits = 100'000'000;

// True exactly when AResult.Applied is; errors of the parser reach the caller.
bool RunHtmlViewerJavaScript(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions,
                             THtmlViewerJavaScriptResult &AResult);
bool ApplyInternalJavaScriptRuntime(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions,
                                    QString &AOutputHtml, QString &ADiagnosticText);
void ExtractSimpleStartupTasks(const QString &AScriptText, QList<TSimpleScriptTask> &ATasks, int &ANextSequence,
                               QString &ARemainingText);
void RunSimpleScriptBody(THtmlNode *ARoot, const QString &AText, int &AMutationCount, float AViewportWidth);

// The three statement passes.
void ApplyScriptVariableStatements(THtmlNode *ARoot, const QString &AScriptText, int &AMutationCount,
                                   float AViewportWidth);
void ApplyQuerySelectorStatements(THtmlNode *ARoot, const QString &AScriptText, int &AMutationCount,
                                  float AViewportWidth);
void ApplyGetElementByIdStatements(THtmlNode *ARoot, const QString &AScriptText, int &AMutationCount,
                                   float AViewportWidth);
void ApplyReceiverStatements(const QString &AContext, const QString &AReceiver, const QString &ASubject,
                             int &AMutationCount, const QList<THtmlNode *> &ANodes, float AViewportWidth);
QString SelectIfBranchText(const QString &AContext, const QString &ABody, float AViewportWidth);

// ^[A-Za-z][A-Za-z0-9:_-]{0,63}$ and none of base, embed, iframe, link, meta, object, script,
// style (ignoring case).
bool IsCreatableElementTag(const QString &ATagName);

} // namespace kivHtml
