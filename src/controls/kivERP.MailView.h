#pragma once
// The mail list-and-message view: on the left a panel for the mail list, then a splitter, then
// the message pane, which shows "Wählen Sie eine E-Mail aus." until a mail is shown. The view
// holds no server logic: a binding (ERPDetailMailAnsichtBinden of the detail mask, or the mail
// workspace) fills it and answers its events. The list and message display arrive with the mail
// work; this view already carries the geometry and the events its owners rely on.
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"

class QLabel;

class TKivERPMailView : public QWidget, public IKivERPThemeClient {
public:
  explicit TKivERPMailView(QWidget *AOwner = nullptr);

  // Width of the list panel in pixels; the list panel starts 560 wide.
  qreal ListeBreite() const;
  void SetListeBreite(qreal AWert);
  // List panel and splitter visible.
  bool ListeSichtbar() const { return FListeSichtbar; }
  void SetListeSichtbar(bool AWert);

  // Forgets the shown mail and shows AText in the empty label of the message pane.
  void ShowEmpty(const QString &AText);

  QWidget *ListePanel() const { return FListePanel; }
  QWidget *ListeKopf() const { return FListeKopf; }  // owners put their own controls here
  QWidget *Splitter() const { return FSplitter; }
  QWidget *Rechts() const { return FRechts; }
  QLabel *Leer() const { return FLeer; }

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  // Double click on a list row that has an id.
  std::function<void(QObject *Sender, const QString &AId)> OnItemDblClick;
  // The list panel was resized (by the splitter, by SetListeBreite or by the layout).
  std::function<void(QObject *Sender)> OnListeBreiteChanged;

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  // Reports a list width that differs from the last one reported. A hidden widget gets its
  // resize events only once shown, so the width is compared, not the events counted.
  void BreiteMelden();

  QWidget *FListePanel = nullptr;
  QWidget *FSplitter = nullptr;
  QWidget *FListeKopf = nullptr;
  QWidget *FRechts = nullptr;
  QLabel *FLeer = nullptr;
  TKivERPThemePalette FPalette;
  bool FListeSichtbar = true;
  // Splitter drag: the press position in view coordinates and the list width then; -1 while
  // no drag runs.
  qreal FZugStart = -1;
  qreal FZugBreite = 0;
  int FGemeldeteBreite = 0;
};

void InitializeKivERPMailView();
