#include "platform/gui/Forms.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char *kPositionProperty = "kivFormPosition";

QPointer<QWidget> &MainFormRef()
{
  static QPointer<QWidget> form;
  return form;
}

} // namespace

TFormPosition FormPosition(const QWidget *AForm)
{
  if (AForm == nullptr)
    return TFormPosition::DefaultPosOnly;
  const QVariant v = AForm->property(kPositionProperty);
  if (v.isValid()) {
    const int n = v.toInt();
    if (n >= int(TFormPosition::Designed) && n <= int(TFormPosition::OwnerFormCenter))
      return TFormPosition(n);
  }
  return qobject_cast<const QDialog *>(AForm) != nullptr ? TFormPosition::ScreenCenter : TFormPosition::DefaultPosOnly;
}

void SetFormPosition(QWidget *AForm, TFormPosition APosition)
{
  if (AForm != nullptr)
    AForm->setProperty(kPositionProperty, int(APosition));
}

QWidget *MainForm() { return MainFormRef().data(); }

void SetMainForm(QWidget *AForm) { MainFormRef() = AForm; }

bool IsPopupForm(const QWidget *AForm)
{
  if (AForm == nullptr)
    return false;
  const Qt::WindowType type = AForm->windowType();
  return type == Qt::Popup || type == Qt::ToolTip;
}

QWidget *ProxyHostOf(const QWidget *AWindow)
{
  const QGraphicsProxyWidget *proxy = AWindow != nullptr ? AWindow->graphicsProxyWidget() : nullptr;
  if (proxy == nullptr || proxy->scene() == nullptr)
    return nullptr;
  const QList<QGraphicsView *> views = proxy->scene()->views();
  return views.isEmpty() ? nullptr : views.first();
}

QList<QWidget *> EmbeddedRootsOf(const QWidget *AForm)
{
  QList<QWidget *> roots;
  if (AForm == nullptr)
    return roots;
  for (const QGraphicsView *view : AForm->findChildren<QGraphicsView *>()) {
    if (view->scene() == nullptr)
      continue;
    for (QGraphicsItem *item : view->scene()->items())
      if (item->isWidget())
        if (auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(item); proxy != nullptr && proxy->widget() != nullptr &&
                                                                      !roots.contains(proxy->widget()))
          roots << proxy->widget();
  }
  return roots;
}

QWidget *FormOfWidget(const QWidget *AControl)
{
  if (AControl == nullptr)
    return nullptr;
  QWidget *form = AControl->window();
  if (IsPopupForm(form))
    return nullptr;
  // window() stops at the root of a tree drawn through a graphics view; the form is the window
  // that shows the view. Bounded, as views could in principle be nested.
  for (int depth = 0; depth < 8; ++depth) {
    QWidget *host = ProxyHostOf(form);
    if (host == nullptr)
      break;
    form = host->window();
  }
  return IsPopupForm(form) ? nullptr : form;
}

bool IsUiThread()
{
  const QCoreApplication *app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

QRect PrimaryWorkArea()
{
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
    return {};
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

QRect WorkAreaOf(const QWidget *AWindow)
{
  if (AWindow != nullptr) {
    const QWidget *window = AWindow->window();
    const QScreen *screen = window->windowHandle() != nullptr ? window->windowHandle()->screen() : window->screen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      if (!area.isEmpty())
        return area;
    }
  }
  return PrimaryWorkArea();
}
