#include "shell/uMain.h"

#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"

using namespace kivRibbon;

void TfrmMain::RibbonAufbauen()
{
  FRibbon = new TKivRibbon(this);
  FRibbon->setObjectName(QStringLiteral("Ribbon"));
  SetAlign(FRibbon, TAlignLayout::Top);
  FRibbon->SetAppButtonCaption(ERPText(QStringLiteral("Datei")));
  FRibbon->SetCaption(QStringLiteral("kivERP Client"));
  FRibbon->SetBackstage(FBackstage);
  FRibbon->SetUseAsFormCaption(true);
  FRibbon->SetShowWindowButtons(true);
  FRibbon->SetWindowButtons({TKivRibbonWindowButton::rwbMinimize, TKivRibbonWindowButton::rwbMaximize,
                             TKivRibbonWindowButton::rwbClose});
  FRibbon->SetCaptionHeight(30);
  FRibbon->SetTabHeight(28);
  FStyler = new TKivRibbonStyler(this);
  FStyler->SetRibbon(FRibbon);
  sbBMain->SetRibbon(FRibbon);
  sbBMain->SetStyleManager(FStyler);
  // The command catalogue's pages come with the ribbon commands.
  FRibbon->SetActivePageIndex(0);
}


kivRibbon::TKivRibbonPage * TfrmMain::SeiteHinzufuegen(const QString &ACaption)
{
  return nullptr;
}

kivRibbon::TKivRibbonGroup * TfrmMain::GruppeHinzufuegen(kivRibbon::TKivRibbonPage *ASeite, const QString &ACaption)
{
  return nullptr;
}

kivRibbon::TKivRibbonButton * TfrmMain::KnopfHinzufuegen(kivRibbon::TKivRibbonGroup *AGruppe, const QString &ACaption, const QString &AGlyphe, const QString &ATag, TKlick AKlick, bool AGross)
{
  return nullptr;
}

kivRibbon::TKivRibbonMenuButton * TfrmMain::MenueKnopfHinzufuegen(kivRibbon::TKivRibbonGroup *AGruppe, const QString &ACaption, const QString &AGlyphe, kivRibbon::TKivRibbonPopupMenu *AMenue)
{
  return nullptr;
}

void TfrmMain::TrennerHinzufuegen(kivRibbon::TKivRibbonGroup *AGruppe)
{
}

kivRibbon::TKivRibbonPopupMenu * TfrmMain::PopupMenueErzeugen(const QStringList &AEintraege)
{
  return nullptr;
}

void TfrmMain::MenueBefehlHinzufuegen(kivRibbon::TKivRibbonPopupMenu *AMenue, const QString &ACaption, const QString &ATag, TKlick AKlick)
{
}

TfrmMain::TKlick TfrmMain::KlickNachName(const QString &AName)
{
  return nullptr;
}

void TfrmMain::ModulKnopfClick(QObject *Sender)
{
}

void TfrmMain::PlatzhalterKnopfClick(QObject *Sender)
{
}

void TfrmMain::CrmClick(QObject *Sender)
{
}

void TfrmMain::BerichtsdesignerClick(QObject *Sender)
{
}

void TfrmMain::NeuesTicketClick(QObject *Sender)
{
}

void TfrmMain::MaskenDesignerClick(QObject *Sender)
{
}

void TfrmMain::TabSchliessenClick(QObject *Sender)
{
}

void TfrmMain::AlleSchliessenClick(QObject *Sender)
{
}

void TfrmMain::ZwischenablageClick(QObject *Sender)
{
}

void TfrmMain::AdresseKopierenClick(QObject *Sender)
{
}

void TfrmMain::AnordnungClick(QObject *Sender)
{
}

void TfrmMain::MailOptionenClick(QObject *Sender)
{
}

void TfrmMain::ThemeHellClick(QObject *Sender)
{
}

void TfrmMain::ThemeDunkelClick(QObject *Sender)
{
}

void TfrmMain::ThemeOrvandtClick(QObject *Sender)
{
}

void TfrmMain::BelegflussClick(QObject *Sender)
{
}

void TfrmMain::VorgabenClick(QObject *Sender)
{
}

void TfrmMain::KiClick(QObject *Sender)
{
}

void TfrmMain::SperrListeClick(QObject *Sender)
{
}

void TfrmMain::SystemInfoClick(QObject *Sender)
{
}

void TfrmMain::UpdatePruefenClick(QObject *Sender)
{
}
