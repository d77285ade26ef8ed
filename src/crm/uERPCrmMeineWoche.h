#pragma once
// "Meine Woche", the start page of the CRM window: a title with today's date, five figure tiles
// and four timelines: follow-ups due and overdue, today's appointments, the user's open
// opportunities and the mails recently assigned to partners. Clicking an entry opens its record,
// clicking its partner link the partner file. UI thread only.
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Zeitstrahl.h"
#include "platform/rtl/Json.h"

class QLabel;
class TKivERPKachel;

class TERPCrmMeineWoche : public QWidget, public IKivERPThemeClient {
public:
  explicit TERPCrmMeineWoche(QWidget *AOwner = nullptr);
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  void Laden();

  QLabel *TitelLabel() const { return FTitel; }
  TKivERPKachel *Kachel(int AIndex) const { return FKacheln[AIndex]; }
  TKivERPZeitstrahl *Liste(int AIndex) const { return FListen[AIndex]; }
  QWidget *Spalte(int AIndex) const { return FSpalte[AIndex]; }
  QWidget *KachelZeile() const { return FKachelZeile; }
  // The entry of a follow-up answer (for the reader's tests): true when it is an appointment of
  // today (column 1), false for column 0.
  static bool WiedervorlageEintrag(const TJson &AObjekt, TDateTime AHeute, TKivERPZeitstrahlEintrag &AEintrag);

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  void EintragGeklickt(const TKivERPZeitstrahlEintrag &AEintrag);
  void LinkGeklickt(const TKivERPZeitstrahlEintrag &AEintrag);

  QWidget *FKopf = nullptr;
  QLabel *FTitel = nullptr;
  QWidget *FKachelZeile = nullptr;
  TKivERPKachel *FKacheln[5] = {};
  QWidget *FSpalten = nullptr;
  QWidget *FSpalte[4] = {};
  QLabel *FSpaltenTitel[4] = {};
  TKivERPZeitstrahl *FListen[4] = {};
  TKivERPThemePalette FPalette;
};
