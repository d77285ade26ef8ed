#pragma once
// The mail list-and-message view that a detail mask embeds for a ticket. The mask only creates
// and places it and hands it to the main window's binding (ERPDetailMailAnsichtBinden), which
// fills it from the mail service; the mail workspace gives it its content.
#include <QWidget>

#include <functional>

class TKivERPMailView : public QWidget {
public:
  explicit TKivERPMailView(QWidget *AOwner = nullptr);

  // Width of the mail list beside the message, in pixels.
  qreal ListeBreite() const { return FListeBreite; }
  void SetListeBreite(qreal AWert);
  // Raised when the user drags the list to another width.
  std::function<void(QObject *Sender)> OnListeBreiteGeaendert;

private:
  qreal FListeBreite = 420;
};
