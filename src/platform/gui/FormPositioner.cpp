/*
 * Watches all events of the application for top-level windows being shown, tells the subscribers,
 * and on a window's first showing lets the installed service place it. Service, handlers, id
 * counter and filter sit in one function-local state that the functions share. Setting a service
 * or subscribing also installs the filter, provided an application object exists by then.
 */
#include "platform/gui/FormPositioner.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <map>

namespace {

constexpr const char *kShownProperty = "kivFormShown";

struct TPositionerState {
  std::shared_ptr<IFormPositionerService> Service;
  std::map<int, TFormBeforeShownHandler> Handlers;
  int NextId = 1;
  QPointer<QObject> Filter;
};

TPositionerState &State()
{
  static TPositionerState state;
  return state;
}

class TFormShowFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    if (AEvent->type() != QEvent::Show || AEvent->spontaneous() || !AObject->isWidgetType())
      return false;
    auto *form = static_cast<QWidget *>(AObject);
    if (!form->isWindow() || form->windowType() == Qt::Desktop)
      return false;
    // The mark is set before the handlers run, so a handler that hides and shows the form again
    // causes a showing that no longer counts as the first.
    const bool first = !form->property(kShownProperty).toBool();
    if (first)
      form->setProperty(kShownProperty, true);

    TPositionerState &state = State();
    const QPointer<QWidget> guard(form);
    if (!state.Handlers.empty()) {
      const TFormBeforeShown message{form, first, form->windowModality() != Qt::NonModal};
      // Copies, so a handler may unsubscribe while the message is delivered.
      std::vector<TFormBeforeShownHandler> handlers;
      for (const auto &entry : state.Handlers)
        handlers.push_back(entry.second);
      for (const auto &handler : handlers) {
        if (guard.isNull())
          return false;
        // An exception must not travel through Qt's event delivery; caught here, it also leaves
        // the remaining handlers their turn.
        try {
          handler(message);
        } catch (...) {
        }
      }
    }
    if (first && !guard.isNull()) {
      // Read after the handlers, so one of them may still install a service for this showing. The
      // copy keeps the service alive if it gets replaced during its own call.
      const std::shared_ptr<IFormPositionerService> service = state.Service;
      if (service) {
        try {
          service->PlaceOnScreen(form, FormPosition(form));
        } catch (...) {
        }
      }
    }
    return false;
  }
};

} // namespace

void InstallFormShowFilter()
{
  TPositionerState &state = State();
  QCoreApplication *app = QCoreApplication::instance();
  // A second filter would deliver each showing twice.
  if (app == nullptr || !state.Filter.isNull())
    return;
  // Owned by the application, so it goes with it; a later application gets a new one.
  auto *filter = new TFormShowFilter(app);
  app->installEventFilter(filter);
  state.Filter = filter;
}

std::shared_ptr<IFormPositionerService> FormPositionerService() { return State().Service; }

void SetFormPositionerService(std::shared_ptr<IFormPositionerService> AService)
{
  State().Service = std::move(AService);
  InstallFormShowFilter();
}

int SubscribeFormBeforeShown(TFormBeforeShownHandler AHandler)
{
  TPositionerState &state = State();
  // Ids count up from 1 and order the map, so handlers run in order of subscription.
  const int id = state.NextId++;
  state.Handlers.emplace(id, std::move(AHandler));
  InstallFormShowFilter();
  return id;
}

void UnsubscribeFormBeforeShown(int AId) { State().Handlers.erase(AId); }

bool FormWasShown(const QWidget *AForm)
{
  return AForm != nullptr && (AForm->isVisible() || AForm->property(kShownProperty).toBool());
}
