#pragma once
// What the program keeps about its forms beyond what Qt knows: a position mode per form,
// the application's main form, popup forms, and the work area of the display showing a window.
#include <QList>
#include <QRect>

class QWidget;

// Where a form wants to open. Kept as a dynamic property of the top-level widget.
enum class TFormPosition {
  Designed = 0,
  Default = 1,
  DefaultPosOnly = 2,
  DefaultSizeOnly = 3,
  ScreenCenter = 4,
  DesktopCenter = 5,
  MainFormCenter = 6,
  OwnerFormCenter = 7
};

// The form's position mode. A form that never got one counts as ScreenCenter when it is a
// QDialog (Qt centres dialogs itself, so that is what Qt code expects) and as DefaultPosOnly
// otherwise (the window manager places plain windows).
TFormPosition FormPosition(const QWidget *AForm);
void SetFormPosition(QWidget *AForm, TFormPosition APosition);

// The application's main form (null until the shell sets it). Held weakly.
QWidget *MainForm();
void SetMainForm(QWidget *AForm);

// The screen's forms in creation order: the top-level non-popup widgets in the order an
// application event filter first saw them, oldest first, held weakly (a freed form drops out).
// The filter is installed by SetMainForm or by the first call; widgets that existed before it are
// taken in Qt's order at that moment. Tours look for the topmost other window here.
QList<QWidget *> FormListe();
void FormListeBeobachten();

// Popup windows (menus, combo lists, tool tips) are never treated as forms.
bool IsPopupForm(const QWidget *AForm);

// The form a widget is on: its top-level widget, or null for none or a popup. Controls ask
// here rather than calling window() themselves: for a widget tree shown inside another form
// through a QGraphicsProxyWidget (the display-scale hull) it is the form showing the view.
QWidget *FormOfWidget(const QWidget *AControl);
// The view that shows AWindow through a graphics proxy; null when AWindow is not embedded.
QWidget *ProxyHostOf(const QWidget *AWindow);
// The roots of the widget trees that graphics views on AForm show through proxies.
QList<QWidget *> EmbeddedRootsOf(const QWidget *AForm);

// True on the thread of the application object (false when there is none).
bool IsUiThread();

// Work area (available geometry) of the display that shows AWindow; falls back to the primary
// display when AWindow is null, has no display or the display reports an empty rectangle.
// Empty only when no display is known at all.
QRect WorkAreaOf(const QWidget *AWindow);
QRect PrimaryWorkArea();
