#include "platform/gui/Forms.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QHash>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QScreen>
#include <QSet>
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

void SetMainForm(QWidget *AForm)
{
  MainFormRef() = AForm;
  FormListeBeobachten();
}

namespace {

// Notes every top-level widget the first time any event reaches it. A hash of addresses answers
// "seen already" in constant time. A window still receives events after its destroyed signal
// (while QWidget's destructor tears it down), so an address alone cannot say whether the widget
// there is the one seen: each entry keeps a guarded pointer, which the end of the destruction
// clears, and an entry whose pointer is gone counts as not seen. Otherwise the next window built
// at that address (a form on the stack in the same frame, say) would never enter the list.
class TFormListeFilter : public QObject {
public:
  QList<QPointer<QWidget>> Formen;

  bool Gesehen(QWidget *AForm) const
  {
    const auto it = FGesehen.constFind(AForm);
    return it != FGesehen.cend() && !it->isNull();
  }

  void Aufnehmen(QWidget *AForm)
  {
    if (Gesehen(AForm))
      return;
    FGesehen.insert(AForm, QPointer<QWidget>(AForm));
    Formen << AForm;
    connect(AForm, &QObject::destroyed, this, [this](QObject *AObjekt) { FGesehen.remove(AObjekt); });
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    Q_UNUSED(AEvent);
    if (AWatched->isWidgetType()) {
      auto *w = static_cast<QWidget *>(AWatched);
      if (w->isWindow() && !Gesehen(w) && !IsPopupForm(w))
        Aufnehmen(w);
    }
    return false;
  }

private:
  QHash<const QObject *, QPointer<QWidget>> FGesehen;
};

QPointer<TFormListeFilter> &FormListeFilterRef()
{
  static QPointer<TFormListeFilter> filter;
  return filter;
}

} // namespace

void FormListeBeobachten()
{
  if (FormListeFilterRef() || qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
    return;
  auto *filter = new TFormListeFilter;
  filter->setParent(QCoreApplication::instance());
  for (QWidget *w : QApplication::topLevelWidgets())
    if (!IsPopupForm(w))
      filter->Aufnehmen(w);
  QCoreApplication::instance()->installEventFilter(filter);
  FormListeFilterRef() = filter;
}

QList<QWidget *> FormListe()
{
  FormListeBeobachten();
  QList<QWidget *> liste;
  TFormListeFilter *filter = FormListeFilterRef().data();
  if (filter == nullptr)
    return liste;
  filter->Formen.removeIf([](const QPointer<QWidget> &AForm) { return AForm.isNull(); });
  for (const QPointer<QWidget> &f : filter->Formen)
    if (f->isWindow() && !IsPopupForm(f))
      liste << f.data();
  return liste;
}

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
