#pragma once
// The frame of a borderless shell window (the main window and the CRM window): resizing through
// the ribbon status bar's resize border, a display scale from 50 % to 200 % for the whole window
// content, and a remembered window position that comes back on a monitor that can show it. The
// scale and the position are user settings on the server under keys the owner passes in.
//
// Qt Widgets cannot scale a widget tree, so the display scale is a hull around the content: it
// lays the content out at reference size (real size / factor) and draws it scaled. At 100 % the
// content sits directly in the window; at any other scale it moves into a QGraphicsProxyWidget
// of a frameless QGraphicsView that draws it with the factor, and back at 100 %, keeping the
// focus and every scroll position. Windows opened from inside the hull (dialogs, floating dock
// windows) are reparented to the real window instead of being drawn into the view; popups
// (menus, combo lists) stay in the view and scale with the content.
//
// Monitors, work areas and the maximized state come from the ribbon's window-system adapter
// (kivRibbon::WindowSystem), which tests replace. UI thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace kivRibbon {
class TKivRibbonStatusBar;
class TKivRibbonStyler;
} // namespace kivRibbon

// The scalable hull. Its content root (Wurzel) holds the window content at reference size; the
// hull keeps its factor when it is resized, so the content re-lays out instead of stretching.
class TERPSkalaHuelle : public QWidget {
public:
  explicit TERPSkalaHuelle(QWidget *AParent, const QSizeF &AReferenz);
  ~TERPSkalaHuelle() override;

  // The widget the content lives in; its children are edge-aligned as on a form.
  QWidget *Wurzel() const { return FWurzel; }
  // Reference size: the size the content is laid out at.
  qreal OriginalWidth() const { return FReferenz.width(); }
  qreal OriginalHeight() const { return FReferenz.height(); }
  qreal Faktor() const { return FFaktor; }
  // Draws the content AFaktor times its reference size (hull size / factor). At 1 the content
  // sits directly in the hull, at any other factor it moves into the view; focus and scroll
  // positions are kept across the move.
  void SetFaktor(qreal AFaktor);
  // True while the content is drawn through the view (any factor but 1).
  bool Eingebettet() const { return FProxy != nullptr; }
  // The view and proxy while embedded, else null.
  QGraphicsView *Ansicht() const { return FAnsicht; }
  QGraphicsProxyWidget *Proxy() const { return FProxy; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void Einbetten();
  void Loesen();
  void PopupProxiesLoesen();
  void Anordnen();
  QWidget *FWurzel = nullptr;
  QGraphicsView *FAnsicht = nullptr;
  QGraphicsScene *FSzene = nullptr;
  QGraphicsProxyWidget *FProxy = nullptr;
  QSizeF FReferenz;
  qreal FFaktor = 1;
};

class TERPFensterRahmen : public QObject {
public:
  // Owned by AForm. With a status bar its form resizing and size grip are switched on and its
  // resize border set to 6.
  TERPFensterRahmen(QWidget *AForm, kivRibbon::TKivRibbonStatusBar *AStatus, kivRibbon::TKivRibbonStyler *AStyler,
                    const QString &ALageKey, const QString &ASkalaKey);
  ~TERPFensterRahmen() override;

  // Moves the form's direct child controls, except the status bar and AAusnahmen, into the hull
  // (once) and puts the hull on the form filling the client area.
  void InhaltHuelleAufbauen(const QList<QWidget *> &AAusnahmen = {});
  // The scale control at the right end of the status bar (once; only with a status bar).
  void SkalaAufbauen();
  // Colours the scale control with the styler's muted text colour.
  void SkalaFarbenSetzen();
  // Clamps to 50..200, shows it, and rescales after the timer (at once without the control);
  // with ASpeichern the percent is stored and sent to the server at once.
  void SkalaSetzen(int AProzent, bool ASpeichern);
  // Reads the stored scale (100 when absent or not a whole number; clamped) without storing.
  void SkalaLaden();
  // Applies the current percent to the hull.
  void SkalaAnwenden();
  // For the form's resize event: fits a maximized window to its work area, remembers the
  // normal bounds, refreshes the status bar's handles and rescales.
  void FensterResize();
  // The hull's right margin: the resize border while the window can be resized, else 0.
  void RandAnpassen();
  bool IstMaximiert() const;
  // Restores the stored position onto a monitor that can show it; true when it did. Where the
  // window system cannot place windows (Wayland) only the size and the maximized state apply.
  bool LageLaden();
  // Stores the normal bounds and the maximized state (sent with the next transfer).
  void LageSpeichern();

  TERPSkalaHuelle *Inhalt() const { return FInhalt; }
  int Skala() const { return FSkalaProzent; }
  QRect NormalLage() const { return FNormalLage; }
  // Fired after a scale change has been applied.
  std::function<void(QObject *Sender)> OnSkalaGeaendert;

  // The scale control's parts (null until SkalaAufbauen).
  QWidget *SkalaPanel() const { return FSkalaPanel; }
  QSlider *SkalaTrack() const { return FSkalaTrack; }
  QLabel *SkalaLabel() const { return FSkalaLabel; }
  QToolButton *SkalaMinus() const { return FSkalaMinus; }
  QToolButton *SkalaPlus() const { return FSkalaPlus; }
  QTimer *SkalaTimer() const { return FSkalaTimer; }

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void SkalaSpeichern();
  void SkalaTimerAbgelaufen();
  void TrackGeaendert(int AWert);
  void TrackLosgelassen();
  void SkalaPanelAnordnen();
  void LabelZeigen();
  void SkalaGeaendert();
  QWidget *Form() const { return FForm; }

  QPointer<QWidget> FForm;
  QPointer<kivRibbon::TKivRibbonStatusBar> FStatus;
  kivRibbon::TKivRibbonStyler *FStyler = nullptr;
  QString FLageKey, FSkalaKey;
  TERPSkalaHuelle *FInhalt = nullptr;
  QWidget *FSkalaPanel = nullptr;
  QSlider *FSkalaTrack = nullptr;
  QLabel *FSkalaLabel = nullptr;
  QToolButton *FSkalaMinus = nullptr;
  QToolButton *FSkalaPlus = nullptr;
  QTimer *FSkalaTimer = nullptr;
  int FSkalaProzent = 100;
  bool FSkalaStumm = false;
  // The slider moved the value by keyboard or wheel; stored when the timer applies it.
  bool FSkalaOffen = false;
  QRect FNormalLage;
  bool FLageGeladen = false;
};

// Smallest and largest display scale in percent.
inline constexpr int kSkalaMin = 50;
inline constexpr int kSkalaMax = 200;
// The scale a stored setting text stands for: a whole number clamped to 50..200, 100 otherwise.
int SkalaAusText(const QString &AText);
