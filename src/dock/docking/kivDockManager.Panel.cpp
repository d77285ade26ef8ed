#include "dock/docking/kivDockManager.Panel.h"

#include <QLayout>

namespace kivDockManager {

// --- form host -------------------------------------------------------------------------------

namespace {
// Reparenting hides a widget; put back what the user would have seen.
void ShowAgain(QWidget *AWidget, bool AExplicitlyHidden)
{
  if (AExplicitlyHidden)
    AWidget->hide();
  else
    AWidget->show();
}
} // namespace

TkivDockFormHost::TkivDockFormHost(QWidget *AForm) : FForm(AForm)
{
  FHost = new QWidget;
  QPalette pal = FHost->palette();
  pal.setColor(QPalette::Window, AForm->palette().color(QPalette::Window));
  FHost->setPalette(pal);
  FHost->setAutoFillBackground(true);
  FHost->resize(AForm->size());
  FHost->setContentsMargins(AForm->contentsMargins());
  FWasVisible = AForm->isVisible();
  if (FWasVisible)
    AForm->hide();
  for (QObject *child : AForm->children()) {
    auto *w = qobject_cast<QWidget *>(child);
    if (!w || w->isWindow())
      continue;
    FMoved.append({w, w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden()});
  }
  // A form built with a layout keeps it: the host takes the layout over (Qt moves the widgets it
  // manages along), so the widgets stay laid out while hosted.
  if (QLayout *layout = AForm->layout())
    FHost->setLayout(layout);
  for (const TMoved &m : FMoved) {
    if (m.Widget->parentWidget() != FHost)
      m.Widget->setParent(FHost);
    ShowAgain(m.Widget, m.ExplicitlyHidden);
  }
  // Same child order as on the form.
  for (const TMoved &m : FMoved)
    m.Widget->raise();
}

TkivDockFormHost::~TkivDockFormHost()
{
  Release();
  delete FHost.data();
}

void TkivDockFormHost::Release()
{
  QWidget *form = FForm.data();
  if (form && FHost) {
    if (QLayout *layout = FHost->layout(); layout && !form->layout())
      form->setLayout(layout);
    for (const TMoved &m : FMoved) {
      if (!m.Widget || m.Widget->parentWidget() != FHost)
        continue; // re-parented elsewhere in the meantime: left where it is
      m.Widget->setParent(form);
      ShowAgain(m.Widget, m.ExplicitlyHidden);
    }
    for (const TMoved &m : FMoved)
      if (m.Widget && m.Widget->parentWidget() == form)
        m.Widget->raise();
  }
  FMoved.clear();
}

// --- panel -----------------------------------------------------------------------------------

TkivDockPanel::TkivDockPanel(const QString &AId, QWidget *AContent, const QString &ACaption)
{
  CheckDockId(AId);
  if (!AContent)
    throw EkivDockError(QStringLiteral("Panel \"%1\" ohne Inhalt.").arg(AId));
  FId = AId;
  FContent = AContent;
  FCaption = ACaption.isEmpty() ? AId : ACaption;
}

std::unique_ptr<TkivDockPanel> TkivDockPanel::CreateForForm(const QString &AId, QWidget *AForm,
                                                            const QString &ACaption)
{
  if (!AForm)
    throw EkivDockError(QStringLiteral("Panel \"%1\" ohne Formular.").arg(AId));
  CheckDockId(AId);
  const QString caption = ACaption.isEmpty() ? AForm->windowTitle() : ACaption;
  auto host = std::make_unique<TkivDockFormHost>(AForm); // freed (widgets back) when Create raises
  auto panel = std::make_unique<TkivDockPanel>(AId, host->Host(), caption);
  panel->FFormHost = std::move(host);
  return panel;
}

TkivDockPanel::~TkivDockPanel()
{
  if (FFormHost) {
    FFormHost.reset(); // the form gets its widgets back; the host dies with the form host
    return;
  }
  if (QWidget *content = FContent.data()) {
    content->setParent(nullptr);
    if (FOwnsContent)
      delete content;
  }
}

void TkivDockPanel::Detach()
{
  if (QWidget *content = FContent.data()) {
    content->hide();
    content->setParent(nullptr);
  }
}

void TkivDockPanel::Changed()
{
  if (OnChange)
    OnChange(this);
}

void TkivDockPanel::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  Changed();
}

void TkivDockPanel::SetIcon(const QPixmap &AValue)
{
  FIcon = AValue;
  Changed();
}

void TkivDockPanel::SetCanClose(bool AValue)
{
  if (FCanClose == AValue)
    return;
  FCanClose = AValue;
  Changed();
}

void TkivDockPanel::SetShowHeader(bool AValue)
{
  if (FShowHeader == AValue)
    return;
  FShowHeader = AValue;
  Changed();
}

void TkivDockPanel::SetAccentColor(TAlphaColor AValue)
{
  if (FAccentColor == AValue)
    return;
  FAccentColor = AValue;
  Changed();
}

} // namespace kivDockManager
