#pragma once
// Saves a canvas's state and restores it on every way out, so a painter that raises leaves no
// clip or matrix behind for the next item. Kept apart from kivHtml.Canvas.h so the painters that
// use it do not make every unit of the canvas rebuild when it changes.
#include "html/scene/kivHtml.Canvas.h"

namespace kivHtml {

class THtmlCanvasStateGuard {
public:
  explicit THtmlCanvasStateGuard(IHtmlCanvas &ACanvas) : FCanvas(ACanvas) { FCanvas.Save(); }
  ~THtmlCanvasStateGuard() { FCanvas.Restore(); }
  THtmlCanvasStateGuard(const THtmlCanvasStateGuard &) = delete;
  THtmlCanvasStateGuard &operator=(const THtmlCanvasStateGuard &) = delete;

private:
  IHtmlCanvas &FCanvas;
};

} // namespace kivHtml
