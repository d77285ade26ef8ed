#pragma once
// The "Meldungen" panel of the report designer: a read-only list of time-stamped lines.
#include "platform/rtl/DateUtils.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace kivReport {

class TkrMessagesFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrMessagesFrame(QWidget *AOwner = nullptr);
  // Appends "hh:nn:ss", two blanks and AText, and scrolls to the end.
  void Add(const QString &AText);

  QPlainTextEdit *MessageMemo = nullptr;
  // The time stamp's source; empty means the wall clock (tests set a fixed time).
  std::function<TDateTime()> Clock;
};

} // namespace kivReport
