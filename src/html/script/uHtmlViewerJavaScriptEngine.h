#pragma once
// The records the preparation pipeline, the viewer and the script runtime share: the options of
// one preparation, the event record of a dispatch with its invocations and validity changes,
// and the small media-query evaluator behind matchMedia in mail scripts.
//
// The media-query evaluator answers against a fixed simulated screen (the caller's width, or
// 1024 pixels; 768 pixels high). It is deliberately not the style sheet's media matching
// (MediaQueryListMatches in kivHtml.CssStylesheet): scripts see the screen a mail client
// promises, style sheets the real viewport.
#include <QList>
#include <QString>

#include <cstdint>

namespace kivHtml {

enum class THtmlViewerContentProfile : uint8_t { hvcpEmail = 0, hvcpGeneric = 1 };
enum class THtmlViewerJavaScriptEngine : uint8_t { hjseNone = 0, hjseInternal = 1 };

struct THtmlViewerPrepareOptions {
  THtmlViewerContentProfile ContentProfile = THtmlViewerContentProfile::hvcpEmail;
  float ViewportWidth = 0;
  float ViewportHeight = 1600.0f;
  QString BaseUrl;
  bool EnableJavaScriptEngine = false;
  THtmlViewerJavaScriptEngine JavaScriptEngine = THtmlViewerJavaScriptEngine::hjseInternal;
  int32_t JavaScriptDelayMs = 1200;
  QString JavaScriptUserDataRoot;
};

enum class THtmlViewerDomEventDetailKind : uint8_t {
  hdedUndefined = 0,
  hdedNull = 1,
  hdedBoolean = 2,
  hdedNumber = 3,
  hdedString = 4,
};

enum class THtmlViewerDomEventPhase : uint8_t { hdepCapturing = 0, hdepAtTarget = 1, hdepBubbling = 2 };

struct THtmlViewerDomEventInvocation {
  QString EventType;
  uint64_t TargetNodeId = 0;
  uint64_t CurrentTargetNodeId = 0;  // the node whose listener ran
  THtmlViewerDomEventPhase Phase = THtmlViewerDomEventPhase::hdepCapturing;
  int ListenerSequence = 0;
  bool Capture = false;
};

struct THtmlViewerDomCustomValidityChange {
  uint64_t TargetNodeId = 0;
  QString MessageText;
};

// The event record of one dispatch, filled by the dispatcher. The expression evaluator reads
// the type, the detail and the four flags; everything else is the dispatch's outcome.
struct THtmlViewerDomEventResult {
  bool Bubbles = false;
  bool Cancelable = false;
  bool Composed = false;
  bool DefaultPrevented = false;
  THtmlViewerDomEventDetailKind DetailKind = THtmlViewerDomEventDetailKind::hdedUndefined;
  QString DetailText;
  bool DispatchReturnValue = false;
  QString EventType;
  bool PropagationStopped = false;
  bool ImmediatePropagationStopped = false;
  bool IsTrusted = false;
  uint64_t TargetNodeId = 0;
  QList<THtmlViewerDomEventInvocation> Invocations;
  QList<THtmlViewerDomCustomValidityChange> CustomValidityChanges;
  QString DiagnosticText;
};

// Clears the record completely and sets the defaults; ViewportWidth is the caller's width.
void InitHtmlViewerPrepareOptions(THtmlViewerPrepareOptions &AOptions, float AViewportWidth);

// A media-feature length: "600", "600px", "600 PX", "12.5px" (a "," in the number is read as
// "."); true only for a value above 0, AValue = 0 when the text is no length.
bool ParseMediaLengthPx(const QString &AText, float &AValue);

// A matchMedia query list against the simulated screen: width = AViewportWidth when above 0,
// else 1024; height 768.
bool EvaluateScriptMediaQuery(const QString &AQuery, float AViewportWidth);

} // namespace kivHtml
