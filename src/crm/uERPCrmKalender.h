#pragma once
// The CRM calendar: a week of CRM activities of the signed-in user, or of all employees, in the
// week calendar control. An activity without a start shows as an all-day entry on its due day;
// clicking an entry opens it, a double-click on a free slot creates an appointment. UI thread.
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Wochenkalender.h"

class QCheckBox;
class QLabel;
class QPushButton;

// Reads a "Kalender" answer into entries (elements that are no objects, and activities with
// neither start nor due time, are skipped); false when the answer is not a JSON array.
// AAlle: the owner's login goes into the second line.
bool ERPCrmKalenderLesen(const QString &AJson, bool AAlle, TKivERPKalenderEintraege &AEintraege);

class TERPCrmKalender : public QWidget, public IKivERPThemeClient {
public:
  explicit TERPCrmKalender(QWidget *AOwner = nullptr);
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  void Laden();
  // Shows the week of ADatum (its Monday) without loading.
  void WocheSetzen(TDateTime ADatum);
  TDateTime Woche() const { return FWoche; }

  QLabel *TitelLabel() const { return FTitel; }
  QCheckBox *Alle() const { return FAlle; }
  QPushButton *KnopfZurueck() const { return FBtnZurueck; }
  QPushButton *KnopfHeute() const { return FBtnHeute; }
  QPushButton *KnopfVor() const { return FBtnVor; }
  TKivERPWochenkalender *Kalender() const { return FKalender; }
  void EintragOeffnen(const TKivERPKalenderEintrag &AEintrag);
  void TerminNeu(TDateTime AZeit);

private:
  QWidget *FKopf = nullptr;
  QLabel *FTitel = nullptr;
  QPushButton *FBtnZurueck = nullptr, *FBtnHeute = nullptr, *FBtnVor = nullptr;
  QCheckBox *FAlle = nullptr;
  TKivERPWochenkalender *FKalender = nullptr;
  TDateTime FWoche = 0;
  TKivERPThemePalette FPalette;
};
