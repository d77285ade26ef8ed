#pragma once
// The layout entry: an HTML text (with optional extra style markup) becomes the flat block array
// of its layout, and the process-wide layout cache hands out already built layouts.
//
// Layouts are handed out as THtmlLayoutBlocks, an implicitly shared array: a cache hit returns
// the very array the cache holds (same data pointer), and a caller that writes to its copy gets
// its own copy instead of changing the cached layout.
//
// Threads: a style sheet source of 32,768 characters or more without extra markup is parsed on a
// task of the default thread pool while the calling thread parses the DOM. When the DOM is done
// and the task has not started yet, the caller takes the task back and parses the sheet itself,
// so a layout running on a saturated default pool never waits for a task queued behind it.
#include <QString>

#include <functional>
#include <memory>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlCssStylesheet;

// Style sheet sources up to this length, or with extra markup, are parsed on the calling thread.
inline constexpr int KLayoutInlineStylesheetMaxLength = 32767;

// Raises on a failed parse; a failure of the parse task raises "parallel CSS parse failed: "
// followed by the exception's class name, ": " and its message ("std::exception: " and what()
// for other standard exceptions). Non-finite widths count as 0; a viewport width <= 0 means
// the layout width.
THtmlLayoutBlocks BuildHtmlLayout(const QString &AHtml, const QString &AExtraStylesheetMarkup, float AWidth,
                                  float ACssViewportWidth);
// BuildHtmlLayout behind the layout cache (2048 layouts and a byte budget, least recently used
// first). Stores only while the key is still absent; a failed build stores nothing.
// Texts that differ only in the source ids the layout wrote into them (text markers and id
// attributes) share one layout: it is made once with stand-in ids and each caller gets it with
// its own ids put back, equal to BuildHtmlLayout of its own text.
THtmlLayoutBlocks GetCachedHtmlLayout(const QString &AHtml, const QString &AExtraStylesheetMarkup, float AWidth,
                                      float ACssViewportWidth);
// Whether GetCachedHtmlLayout shares layouts across source ids (on by default); returns the
// previous setting. Off, every text is laid out and cached as it is (tests compare the two).
bool SetHtmlLayoutSourceIdSharing(bool AOn);

// The body's box applied to the emitted blocks: insets of every block not nested in an earlier
// block's source path, the body's top margin on the first block (quirks rule without a doctype)
// and its bottom margin and padding on the last.
void ApplyBodyBoxToBlocks(THtmlLayoutBlocks &ABlocks, const THtmlResolvedStyle &ABodyStyle, float AWidth,
                          bool ADoctypeHtml);
// True when the text declares <!doctype html>.
bool HtmlDeclaresHtmlDoctype(const QString &AHtml);

// Appends one line to the start-up trace when KIVBROWSER_BOOTSTRAP_TRACE is set (not blank):
// local time, the unit's name and the message. The file lies in the program's private temporary
// folder and is never opened through a symbolic link; every error is swallowed. The one writer of
// the trace: every unit that traces its start passes its own name.
void WriteLayoutBootstrapTrace(const QString &AMessage, const QString &AUnitName = QStringLiteral("uHtmlViewerLayout"));
QString LayoutBootstrapTraceFileName();

// What the last BuildHtmlLayout of the calling thread did with its style sheet (tests, bench).
struct THtmlLayoutParseInfo {
  bool StylesheetOnTask = false;     // a parse task was started
  bool StylesheetTakenBack = false;  // ... and the caller took it back before it ran
};
THtmlLayoutParseInfo LastHtmlLayoutParseInfo();

// The style sheet parser of the layout (ParseHtmlStylesheet unless replaced). Tests replace it to
// make a parse fail or to hold parses; the setter returns the previous one, an empty function
// restores the default.
using THtmlLayoutStylesheetParseFunc =
    std::function<std::unique_ptr<THtmlCssStylesheet>(const QString &ASource, float AViewportWidth)>;
THtmlLayoutStylesheetParseFunc SetHtmlLayoutStylesheetParseFunc(THtmlLayoutStylesheetParseFunc AFunc);

} // namespace kivHtml
