#pragma once
// A form positioner service, which Qt lacks: an application-wide
// event filter sees every top-level window as it is shown. Subscribers hear of each showing
// before it happens on screen; on a window's first showing the installed service may move it
// after Qt's own placement (QDialog centres itself over its parent first).
#include <functional>
#include <memory>

#include "platform/gui/Forms.h"

class QWidget;

class IFormPositionerService {
public:
  virtual ~IFormPositionerService() = default;
  // A form's first showing, after Qt's own placement. Must not throw (errors are dropped).
  virtual void PlaceOnScreen(QWidget *AForm, TFormPosition APosition) = 0;
};

// The installed service (null: Qt's placement stands).
std::shared_ptr<IFormPositionerService> FormPositionerService();
void SetFormPositionerService(std::shared_ptr<IFormPositionerService> AService);

// Sent for every showing of a top-level window that the program asked for (not for showings
// the window system causes, such as restoring a minimized window).
struct TFormBeforeShown {
  QWidget *Form = nullptr;
  bool FirstShowing = false; // never shown before
  bool Modal = false;        // shown with a window modality (QDialog::exec, open)
};
using TFormBeforeShownHandler = std::function<void(const TFormBeforeShown &)>;
// Returns an id for unsubscribing; ids are never 0.
int SubscribeFormBeforeShown(TFormBeforeShownHandler AHandler);
void UnsubscribeFormBeforeShown(int AId);

// Whether the window has been shown since the filter was installed, or is visible now.
bool FormWasShown(const QWidget *AForm);

// Makes sure the application-wide filter is in place (done by the calls above as well).
// Needs an application object; does nothing without one.
void InstallFormShowFilter();
