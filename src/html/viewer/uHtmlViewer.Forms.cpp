// Form controls in the viewer: interaction, the select popup and their painting.
#include "html/viewer/uHtmlViewer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

namespace kivHtml {

// The popup window that holds the option list; it tells the viewport when it closes itself.
class THtmlViewerSelectPopup : public QWidget {
public:
  explicit THtmlViewerSelectPopup(THtmlViewerViewport *AViewport) : QWidget(AViewport, Qt::Popup), FViewport(AViewport) {}

private:
  THtmlViewerViewport *FViewport;
};

THtmlViewerSelectPopupSurface::THtmlViewerSelectPopupSurface(QWidget *AParent, THtmlViewerViewport *AViewport)
    : QWidget(AParent), FViewport(AViewport)
{
}
void THtmlViewerSelectPopupSurface::keyPressEvent(QKeyEvent *AEvent) { QWidget::keyPressEvent(AEvent); }
void THtmlViewerSelectPopupSurface::mousePressEvent(QMouseEvent *AEvent) { QWidget::mousePressEvent(AEvent); }
void THtmlViewerSelectPopupSurface::paintEvent(QPaintEvent *) {}

bool THtmlViewerViewport::TryGetFormControlAt(TPointF, THtmlViewerFormControlSnapshot &AControl) const
{
  AControl = {};
  return false;
}
bool THtmlViewerViewport::TryGetFirstFormControl(THtmlViewerFormControlKinds, THtmlViewerFormControlSnapshot &AControl,
                                                 TPointF &APoint) const
{
  AControl = {};
  APoint = {};
  return false;
}
bool THtmlViewerViewport::SetFormControlValue(uint64_t, const QString &) { return false; }
bool THtmlViewerViewport::SetFormControlCustomValidity(uint64_t, const QString &) { return false; }
bool THtmlViewerViewport::SelectFormControlOption(uint64_t, int, bool, bool, bool) { return false; }
bool THtmlViewerViewport::SetFormControlFiles(uint64_t, const QList<THtmlViewerFormFile> &) { return false; }
bool THtmlViewerViewport::SetFormControlFile(uint64_t, const QString &, const QString &, const QByteArray &)
{
  return false;
}
bool THtmlViewerViewport::ActivateFormControlAt(TPointF) { return false; }
int THtmlViewerViewport::ScriptStartupDispatchCount() const { return 0; }
bool THtmlViewerViewport::TryGetScriptStartupDispatch(int, THtmlViewerDomEventResult &) const { return false; }
bool THtmlViewerViewport::TryGetFormValidationMessage(THtmlViewerFormControlSnapshot &, TRectF &) const
{
  return false;
}
bool THtmlViewerViewport::DispatchFormControlKeyInput(int &, QChar &, Qt::KeyboardModifiers) { return false; }
bool THtmlViewerViewport::IsFormSelectPopupOpen(uint64_t) const { return false; }
bool THtmlViewerViewport::ActivateOpenFormSelectOption(int) { return false; }
bool THtmlViewerViewport::FindFormControlAt(TPointF, uint64_t &ANodeId) const
{
  ANodeId = 0;
  return false;
}
bool THtmlViewerViewport::FindFormControlItem(uint64_t, THtmlPaintItem &) const { return false; }
void THtmlViewerViewport::SetActiveFormControl(uint64_t ANodeId) { FActiveFormControlNodeId = ANodeId; }
void THtmlViewerViewport::FieldMouseDown(float, Qt::KeyboardModifiers, bool) {}
void THtmlViewerViewport::FieldMouseMove(float) {}
bool THtmlViewerViewport::ActivateFormControlAtPoint(TPointF, Qt::KeyboardModifiers) { return false; }
bool THtmlViewerViewport::HandleFormControlKey(int &, QChar &, Qt::KeyboardModifiers) { return false; }
bool THtmlViewerViewport::HandleSelectPopupClick(TPointF) { return false; }
void THtmlViewerViewport::CloseSelectPopup(bool) {}
bool THtmlViewerViewport::ReplaceFieldSelection(const QString &) { return false; }
bool THtmlViewerViewport::HasFocusedEditableFormField() const { return false; }
QWidget *THtmlViewerViewport::SelectPopup() const { return FSelectPopup; }
void THtmlViewerViewport::PaintFormControl(IHtmlCanvas &, const THtmlPaintItem &) {}
void THtmlViewerViewport::PaintFormFieldCaret(IHtmlCanvas &, TPointF) {}
void THtmlViewerViewport::PaintFormValidationBubble(IHtmlCanvas &, TPointF) {}
void THtmlViewerViewport::PaintSelectPopup(IHtmlCanvas &, float, float) {}
bool THtmlViewerViewport::GetValidationBubbleRect(const QString &, uint64_t, TRectF &) const { return false; }

} // namespace kivHtml
