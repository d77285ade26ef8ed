#pragma once
// The per-thread scene context. Scenes are built on the UI thread, on the viewer's warm-up thread
// and (for measuring) on the image loader threads; every builder reads this record of its own
// thread: the active viewer, the document viewport width, the document's embedded style sheet,
// the nesting depths and guard texts of nested builds, and the natural-size snapshot of a
// background build.
//
// The record is changed only through THtmlSceneContextScope: a scope remembers the fields on
// entry and puts them back when it ends, also when an exception passes, so no value of one build
// leaks into the next one on the same thread.
#include <QHash>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>

namespace kivHtml {

class IHtmlSceneViewer;
class THtmlNestedScenePins;
class THtmlNestedSceneKeep;

// The natural size of an image (its size before any downscaling) and the revision of the
// natural-size store when it was stored.
struct THtmlImageNaturalSize {
  QSizeF Size;
  int64_t Revision = 0;
  bool operator==(const THtmlImageNaturalSize &) const = default;
};
using THtmlImageNaturalSizeMap = QHash<QString, THtmlImageNaturalSize>;
// A snapshot is immutable once taken; threads share it read-only.
using THtmlImageNaturalSizeSnapshot = std::shared_ptr<const THtmlImageNaturalSizeMap>;

// Nested scene builds stop at this depth, nested drawing at the second.
constexpr int KHtmlNestedSceneDepthLimit = 40;
constexpr int KHtmlNestedDrawDepthLimit = 45;

struct THtmlSceneThreadContext {
  IHtmlSceneViewer *ActiveViewer = nullptr;
  // 0 or less: not set.
  float DocumentViewportWidth = 0;
  QString EmbeddedStylesText;
  int NestedSceneDepth = 0;
  // Keys of the nested builds and nested width measurements in progress, each as "|" key "|".
  QString NestedBuildGuard;
  QString NestedIntrinsicGuard;
  // Null: the shared natural-size store is read.
  THtmlImageNaturalSizeSnapshot NaturalSizeSnapshot;
  bool WarmBuild = false;
  int64_t WarmBuildImageGeneration = 0;
  int NestedDrawDepth = 0;
  // The nested scenes one viewer keeps for its document (SceneNested); null: only the shared
  // nested-scene cache is read.
  THtmlNestedScenePins *NestedScenePins = nullptr;
  // The nested scenes one document's exact build and the passes after it share across their
  // threads (SceneNested); null: none.
  THtmlNestedSceneKeep *NestedSceneKeep = nullptr;
  bool operator==(const THtmlSceneThreadContext &) const = default;
};

// The calling thread's context (read only).
const THtmlSceneThreadContext &SceneThreadContext();

// Changes the calling thread's context for its lifetime; the destructor restores every field to
// its value at construction. Scopes nest; create and destroy them on the same thread.
class THtmlSceneContextScope {
public:
  THtmlSceneContextScope();
  ~THtmlSceneContextScope();
  THtmlSceneContextScope(const THtmlSceneContextScope &) = delete;
  THtmlSceneContextScope &operator=(const THtmlSceneContextScope &) = delete;

  void SetActiveViewer(IHtmlSceneViewer *AViewer);
  void SetDocumentViewportWidth(float AWidth);
  void SetEmbeddedStylesText(const QString &AText);
  void SetNaturalSizeSnapshot(THtmlImageNaturalSizeSnapshot ASnapshot);
  void SetWarmBuild(bool AWarm, int64_t AImageGeneration);
  void SetNestedScenePins(THtmlNestedScenePins *APins);
  void SetNestedSceneKeep(THtmlNestedSceneKeep *AKeep);
  // One level deeper; false (and nothing changed) when the limit is reached.
  bool EnterNestedScene();
  // One level deeper without a limit; the new depth (the nested builder shows fragments beyond
  // its limit as text rather than refusing them).
  int EnterNestedSceneLevel();
  bool EnterNestedDraw();
  // Appends "|" key "|" to the guard text.
  void EnterNestedBuild(const QString &AKey);
  void EnterNestedIntrinsic(const QString &AKey);

private:
  THtmlSceneThreadContext FSaved;
};

// Guard texts (the key is active when "|" key "|" occurs in the guard text).
bool IsNestedBuildActive(const QString &AKey);
bool IsNestedIntrinsicActive(const QString &AKey);
QString WrapGuardKey(const QString &AKey);
// The guard text with "|" key "|" taken out: cut from the end when it ends with it, else its
// first occurrence removed; unchanged when absent.
QString RemoveGuardKey(const QString &AGuard, const QString &AKey);

} // namespace kivHtml
