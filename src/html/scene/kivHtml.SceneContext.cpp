/*
 * Keeps one context record per thread, hands out read access to it, and lets scope objects change
 * it for a while. A scope copies the whole record when it is built, its setters and Enter methods
 * write straight into the live record, and its destructor moves the copy back. No method leaves a
 * level or drops a key again; ending the scope does both. Nested scopes must end in reverse order,
 * since each puts back the state it found.
 */
#include "html/scene/kivHtml.SceneContext.h"

namespace kivHtml {

namespace {
thread_local THtmlSceneThreadContext GContext;
}

const THtmlSceneThreadContext &SceneThreadContext() { return GContext; }

THtmlSceneContextScope::THtmlSceneContextScope() : FSaved(GContext) {}

THtmlSceneContextScope::~THtmlSceneContextScope() { GContext = std::move(FSaved); }

void THtmlSceneContextScope::SetActiveViewer(IHtmlSceneViewer *AViewer) { GContext.ActiveViewer = AViewer; }

void THtmlSceneContextScope::SetDocumentViewportWidth(float AWidth) { GContext.DocumentViewportWidth = AWidth; }

void THtmlSceneContextScope::SetEmbeddedStylesText(const QString &AText) { GContext.EmbeddedStylesText = AText; }

void THtmlSceneContextScope::SetNaturalSizeSnapshot(THtmlImageNaturalSizeSnapshot ASnapshot)
{
  GContext.NaturalSizeSnapshot = std::move(ASnapshot);
}

void THtmlSceneContextScope::SetNestedScenePins(THtmlNestedScenePins *APins) { GContext.NestedScenePins = APins; }

void THtmlSceneContextScope::SetNestedSceneKeep(THtmlNestedSceneKeep *AKeep) { GContext.NestedSceneKeep = AKeep; }

void THtmlSceneContextScope::SetWarmBuild(bool AWarm, int64_t AImageGeneration)
{
  GContext.WarmBuild = AWarm;
  GContext.WarmBuildImageGeneration = AImageGeneration;
}

bool THtmlSceneContextScope::EnterNestedScene()
{
  // Depth 39 still passes and becomes 40; at 40 the call fails.
  if (GContext.NestedSceneDepth >= KHtmlNestedSceneDepthLimit)
    return false;
  ++GContext.NestedSceneDepth;
  return true;
}

int THtmlSceneContextScope::EnterNestedSceneLevel() { return ++GContext.NestedSceneDepth; }

bool THtmlSceneContextScope::EnterNestedDraw()
{
  if (GContext.NestedDrawDepth >= KHtmlNestedDrawDepthLimit)
    return false;
  ++GContext.NestedDrawDepth;
  return true;
}

// The bars stop a key from matching inside a longer one: "|ab|" does not contain "|a|".
QString WrapGuardKey(const QString &AKey) { return u'|' + AKey + u'|'; }

void THtmlSceneContextScope::EnterNestedBuild(const QString &AKey) { GContext.NestedBuildGuard += WrapGuardKey(AKey); }

void THtmlSceneContextScope::EnterNestedIntrinsic(const QString &AKey)
{
  GContext.NestedIntrinsicGuard += WrapGuardKey(AKey);
}

bool IsNestedBuildActive(const QString &AKey) { return GContext.NestedBuildGuard.contains(WrapGuardKey(AKey)); }

bool IsNestedIntrinsicActive(const QString &AKey)
{
  return GContext.NestedIntrinsicGuard.contains(WrapGuardKey(AKey));
}

QString RemoveGuardKey(const QString &AGuard, const QString &AKey)
{
  const QString m = WrapGuardKey(AKey);
  // An inner build adds its key last, so the end is tried first: "|a||b||a|" without "a" becomes
  // "|a||b|".
  if (AGuard.endsWith(m))
    return AGuard.left(AGuard.size() - m.size());
  const qsizetype at = AGuard.indexOf(m);
  if (at < 0)
    return AGuard;
  QString r = AGuard;
  r.remove(at, m.size());
  return r;
}

} // namespace kivHtml
