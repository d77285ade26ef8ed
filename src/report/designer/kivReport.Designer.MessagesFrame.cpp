/*
 * Log panel made of one text box that fills the whole widget; each call of Add puts a stamped
 * entry at its end.
 */
#include "report/designer/kivReport.Designer.MessagesFrame.h"

#include "platform/rtl/SysUtils.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kivReport {

TkrMessagesFrame::TkrMessagesFrame(QWidget *AOwner) : QWidget(AOwner)
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  MessageMemo = new QPlainTextEdit(this);
  MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
  MessageMemo->setReadOnly(true);
  layout->addWidget(MessageMemo);
}

void TkrMessagesFrame::Add(const QString &AText)
{
  const TDateTime now = Clock ? Clock() : Now();
  MessageMemo->appendPlainText(FormatDateTime(QStringLiteral("hh:nn:ss"), now) + QStringLiteral("  ") + AText);
  // Scrolls explicitly, so the new entry shows even when the reader had scrolled up.
  MessageMemo->verticalScrollBar()->setValue(MessageMemo->verticalScrollBar()->maximum());
}

} // namespace kivReport
