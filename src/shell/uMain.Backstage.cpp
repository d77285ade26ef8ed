// The backstage pages "Optionen" and "Info", the theme applied to the whole window, and the
// handlers of the option page's choices.
#include "shell/uMain.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

#include "connection/uERPConnection.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.BackstageSection.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.Styler.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uERPVersion.h"

using namespace kivRibbon;

namespace {

const QString kTelefonie = QStringLiteral("Telefonie (TAPI)...");

void TextFarbeSetzen(QWidget *AControl, QRgb AFarbe)
{
  QPalette pal = AControl->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  AControl->setPalette(pal);
}

// A label that shows its text as it is: server addresses and versions are never markup.
QLabel *Beschriftung(QWidget *AParent, const QString &AText, const QRect &AOrt)
{
  auto *l = new QLabel(AText, AParent);
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(AOrt);
  return l;
}

} // namespace

void TfrmMain::BackstageAufbauen()
{
  FBackstage = new TKivRibbonBackstage(this);
  FBackstage->setObjectName(QStringLiteral("Backstage"));
  FBackstage->SetBottomButtonVisible(true);
  FBackstage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmExit);
  FBackstage->SetBottomMenuItemCount(3);
  FBackstage->SetBottomButtonSeparator(true);

  // "Optionen": the language is kept per computer, the design per user.
  TKivRibbonBackstageSection *optionen =
      BackstageSektion(ERPText(QStringLiteral("Optionen")), QStringLiteral("settings"), ERPText(QStringLiteral("Optionen")),
                       ERPText(QStringLiteral("Oberflächen-Style (je Benutzer) und Sprache (je Rechner) des Clients.")));
  optionen->setObjectName(QStringLiteral("BackstageOptionen"));

  BackstageBeschriftung(optionen, ERPText(QStringLiteral("Sprache")), 172);
  FCbSprache = new TKivERPComboBox(optionen);
  FCbSprache->setObjectName(QStringLiteral("cbSprache"));
  FCbSprache->setGeometry(190, 170, 280, 26);
  FSprachKennungen.clear();
  FCbSprache->EintragHinzufuegen(QString(), ERPText(QStringLiteral("Systemsprache")));
  FSprachKennungen << QString();
  for (const TERPSprachInfo &sprache : ERPSprachen()) {
    FCbSprache->EintragHinzufuegen(sprache.Kennung, sprache.Eigenname);
    FSprachKennungen << sprache.Kennung;
  }
  // A stored language that is no longer offered shows as the system language.
  const QString gespeichert = ERPGespeicherteSprache();
  int sprachIndex = 0;
  for (int i = 1; i < FSprachKennungen.size() && !gespeichert.isEmpty(); ++i)
    if (FSprachKennungen[i].compare(gespeichert, Qt::CaseInsensitive) == 0) {
      sprachIndex = i;
      break;
    }
  FCbSprache->setCurrentIndex(sprachIndex);
  // A choice made in the drop-down, the same item again included; program writes raise nothing.
  connect(FCbSprache, &QComboBox::activated, this, [this](int) { SpracheGewaehlt(); });

  BackstageBeschriftung(optionen, ERPText(QStringLiteral("Design")), 210);
  auto *design = new TKivERPComboBox(optionen);
  design->setObjectName(QStringLiteral("cbDesign"));
  design->setGeometry(190, 208, 280, 26);
  // Follows the desktop's light or dark scheme.
  design->EintragHinzufuegen(ThemeSchluessel(ThemeSystem), ERPText(QStringLiteral("Automatisch (wie das System)")));
  design->EintragHinzufuegen(ThemeSchluessel(ThemeHell), ERPText(QStringLiteral("Hell")));
  design->EintragHinzufuegen(ThemeSchluessel(ThemeDunkel), ERPText(QStringLiteral("Dunkel")));
  FCbDesign = design;
  DesignAuswahlAbgleichen();
  connect(design, &QComboBox::activated, this, [this](int) { DesignGewaehlt(); });

  BackstageAktionHinzufuegen(
      optionen, ERPText(QStringLiteral("Tastenbelegung...")), &TfrmMain::TastenbelegungClick,
      ERPText(QStringLiteral("Funktionstasten für Aktionen wie Liste/Detail umschalten, Neu, Speichern, Suche (je Benutzer).")),
      QStringLiteral("keyboard"), 260)
      ->setObjectName(QStringLiteral("aktTastenbelegung"));
  QWidget *telefonie = BackstageAktionHinzufuegen(
      optionen, ERPText(kTelefonie), &TfrmMain::TelefonieClick,
      ERPText(QStringLiteral("Anrufe überwachen: je Anruf ein Dialog mit erkanntem Kunden, neues Ticket oder Notiz (je Benutzer).")),
      QStringLiteral("call"), 352);
  telefonie->setObjectName(QStringLiteral("aktTelefonie"));
  // Without the telephony unit there are no settings to open.
  if (!ERPTapiEinstellungen) {
    telefonie->setEnabled(false);
    telefonie->setToolTip(ERPInVorbereitungText(kTelefonie));
  }

  // "Info": the program version and the server this window was started against.
  TKivRibbonBackstageSection *info =
      BackstageSektion(ERPText(QStringLiteral("Info")), QStringLiteral("info"), QStringLiteral("kivERP"),
                       ERPText(QStringLiteral("kivERP Client für Linux. Alle Rechte vorbehalten.")));
  info->setObjectName(QStringLiteral("BackstageInfo"));
  FInfoVersion = InfoZeileHinzufuegen(info, ERPText(QStringLiteral("Version")), 172);
  FInfoVersion->setText(QStringLiteral("kivERP ") + ProgrammVersion());
  FInfoServer = InfoZeileHinzufuegen(info, ERPText(QStringLiteral("Server")), 206);
  // Read once: a server changed later in this run shows at the next start.
  if (!ERPServerUrl.isEmpty())
    FInfoServer->setText(ERPServerUrl);
}

TKivRibbonBackstageSection *TfrmMain::BackstageSektion(const QString &ACaption, const QString &AGlyphe,
                                                      const QString &AUeberschrift, const QString &ABeschreibung)
{
  auto *sektion = new TKivRibbonBackstageSection(FBackstage);
  sektion->SetCaption(ACaption);
  sektion->SetGlyph(AGlyphe);
  const TKivERPThemePalette palette = ThemePalette();

  // The page's background, behind everything and passing the mouse through; the theme's
  // recolouring maps its fill from one palette to the other.
  auto *grund = new TKivERPRechteck(sektion);
  grund->setObjectName(QStringLiteral("Hintergrund"));
  grund->SetFuellung(palette.Inhalt);
  grund->SetRand(0);
  grund->SetTrefferTest(false);
  SetAlign(grund, TAlignLayout::Contents);
  grund->lower();

  auto *kopf = new QLabel(AUeberschrift, sektion);
  kopf->setObjectName(QStringLiteral("Ueberschrift"));
  kopf->setTextFormat(Qt::PlainText);
  QFont schrift = kopf->font();
  schrift.setPixelSize(20);
  kopf->setFont(schrift);
  kopf->resize(kopf->width(), 36);
  SetAlign(kopf, TAlignLayout::Top, QMarginsF(28, 28, 28, 0));

  auto *text = new QLabel(ABeschreibung, sektion);
  text->setObjectName(QStringLiteral("Beschreibung"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->resize(text->width(), 80);
  SetAlign(text, TAlignLayout::Top, QMarginsF(28, 12, 28, 0));
  return sektion;
}

QLabel *TfrmMain::BackstageBeschriftung(TKivRibbonBackstageSection *ASektion, const QString &AText, int AY)
{
  return Beschriftung(ASektion, AText, QRect(28, AY, 150, 22));
}

QLabel *TfrmMain::InfoZeileHinzufuegen(TKivRibbonBackstageSection *ASektion, const QString &ACaption, int AY)
{
  QLabel *titel = Beschriftung(ASektion, ACaption, QRect(28, AY, 190, 24));
  TextFarbeSetzen(titel, ThemePalette().TextGedaempft);
  return Beschriftung(ASektion, QStringLiteral("-"), QRect(224, AY, 640, 24));
}

QWidget *TfrmMain::BackstageAktionHinzufuegen(TKivRibbonBackstageSection *ASektion, const QString &ACaption,
                                              TKlick AKlick, const QString &ABeschreibung, const QString &AGlyphe,
                                              int AY)
{
  auto *aktion = new TKivRibbonBackstageAction(ASektion);
  aktion->setGeometry(28, AY, 720, 80);
  aktion->SetCaption(ACaption);
  aktion->SetHeading(ACaption);
  aktion->SetDescription(ABeschreibung);
  aktion->SetGlyph(AGlyphe);
  aktion->SetTextColor(ThemePalette().Text);
  aktion->OnClick = [this, AKlick](QObject *Sender) {
    if (AKlick)
      (this->*AKlick)(Sender);
  };
  return aktion;
}

void TfrmMain::ThemeWaehlen(int AIndex, bool ASpeichern)
{
  // 1.-2. The theme for every window, then this window's own parts in its palette.
  ThemeSetzen(AIndex, ASpeichern);
  const int e = EffektivesTheme(AIndex);
  const TKivERPThemePalette palette = ThemePalette();
  // 3. The accent strip under the toolbar.
  if (FAkzentStreifen) {
    if (auto *streifen = dynamic_cast<TKivERPRechteck *>(FAkzentStreifen)) {
      streifen->SetFuellung(palette.Rahmen);
    } else {
      QPalette pal = FAkzentStreifen->palette();
      pal.setColor(QPalette::Window, QColor::fromRgba(palette.Rahmen));
      FAkzentStreifen->setPalette(pal);
      FAkzentStreifen->setAutoFillBackground(true);
    }
  }
  // 4.-5. The ribbon.
  RibbonStylerAnwenden(FStyler, e);
  if (FRibbon) {
    FRibbon->SetUseStyleGlyphColors(true);
    FRibbon->SetHeaderTextColor(0xFFFFFFFF);
  }
  // 6.-7. The scale control and the backstage's design choice.
  if (FRahmen)
    FRahmen->SkalaFarbenSetzen();
  DesignAuswahlAbgleichen();
  // 8. An open CRM window.
  if (ERPCrmThemeAnwenden)
    ERPCrmThemeAnwenden();
  // 9.-10. The document area, then the window.
  if (FDoks)
    FDoks->ThemeAnwenden();
  update();
}

void TfrmMain::DesignAuswahlAbgleichen()
{
  FThemeAktualisiert = true;
  if (FCbDesign) {
    // The house style looks like the light one and shares its entry.
    const int index = AktivesTheme() == ThemeHaus ? ThemeHell : int(AktivesTheme());
    if (FCbDesign->currentIndex() != index)
      FCbDesign->setCurrentIndex(index);
  }
  FThemeAktualisiert = false;
}

void TfrmMain::DesignGewaehlt()
{
  if (FThemeAktualisiert || !FCbDesign)
    return;
  const int index = FCbDesign->currentIndex();
  if (index < 0 || index == int(AktivesTheme()))
    return;
  ThemeWaehlen(index, true);
}

void TfrmMain::SpracheGewaehlt()
{
  if (!FCbSprache)
    return;
  const int index = FCbSprache->currentIndex();
  if (index < 0 || index >= FSprachKennungen.size())
    return;
  const QString code = FSprachKennungen[index];
  if (code.compare(ERPGespeicherteSprache(), Qt::CaseInsensitive) == 0)
    return;
  // Stored at once: "Später" keeps it for the next start.
  ERPSpracheSpeichern(code);
  if (ERPFrageDialog(ERPText(QStringLiteral("Sprache")),
                     ERPText(QStringLiteral("Die Sprache wird nach einem Neustart von kivERP übernommen. Jetzt neu starten?")),
                     ERPText(QStringLiteral("Neu starten")), ERPText(QStringLiteral("Später")))) {
    FNeustartNachEnde = true;
    close();
  }
}

void TfrmMain::TelefonieClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  if (FBackstage && !FBackstage->isHidden()) {
    if (FRibbon && FRibbon->Backstage() == FBackstage)
      FRibbon->ToggleBackstage();
    else
      FBackstage->hide();
  }
  if (!ERPTapiEinstellungen) {
    ERPInVorbereitungMelden(kTelefonie);
    return;
  }
  if (ERPTapiEinstellungen())
    TapiStarten();
}
