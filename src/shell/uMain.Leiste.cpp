// The bands below the ribbon (accent strip, search bar, update banner, context toolbar), the
// toolbar's state derived from the active document, and the toolbar's commands on the module
// frame, the dashboard and the mail workspace.
#include "shell/uMain.h"

#include <QCursor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "ribbon/kivRibbon.SVGImage.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;

namespace {

// The German source of a toolbar hint, kept on the button so the state can swap and translate it.
constexpr const char *kHintQuelle = "kivHintQuelle";

// Case is ignored, and B is read as Latin-1, so B should be a plain ASCII literal: a UTF-8 umlaut
// would be taken as two characters and never match. An empty A, as RibbonZustand passes it when no
// module is active, equals none of the module names.
bool GleichText(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

// Enter in the search box goes to the window's search handler before the edit sees it.
class TSuchTastenFilter : public QObject {
public:
  // The owner is the edit the filter is installed on, so the filter goes away with it. The window
  // is held through a QPointer, which turns null if the window dies first.
  TSuchTastenFilter(QObject *AOwner, TfrmMain *AFenster) : QObject(AOwner), FFenster(AFenster) {}

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    // SucheTaste returns true for Return and Enter alone. That ends the event here and the edit
    // never receives the key, while any other key yields false and is typed as usual.
    if (AEvent->type() == QEvent::KeyPress && FFenster)
      return FFenster->SucheTaste(static_cast<QKeyEvent *>(AEvent));
    return QObject::eventFilter(AObject, AEvent);
  }

private:
  QPointer<TfrmMain> FFenster;
};

// The hour-glass for a server call; reset however the call ends.
class TSanduhr {
public:
  // The hour-glass lasts exactly as long as the object, so callers open a block of their own
  // around the server call. Without that block the wait cursor would still be on while a result
  // dialog is showing.
  TSanduhr() { ERPWarteCursor(true); }
  ~TSanduhr() { ERPWarteCursor(false); }
  // Not copyable, because a copy's destructor would switch the wait cursor off a second time
  // without a matching switch on.
  TSanduhr(const TSanduhr &) = delete;
  TSanduhr &operator=(const TSanduhr &) = delete;
};

TKivERPRechteck *Flaeche(QWidget *AParent, QRgb AFuellung)
{
  auto *r = new TKivERPRechteck(AParent);
  // The fill is the only thing drawn: border colour 0 is a fully transparent QRgb. The toolbar's
  // ground sets a real border afterwards.
  r->SetFuellung(AFuellung);
  r->SetRand(0);
  r->SetTrefferTest(false);
  return r;
}

// Hint from a German source text; a button keeps the source for later swaps.
void HintSetzen(QWidget *AKnopf, const QString &AQuelle)
{
  // The property holds the untranslated source and the tooltip its translation. Where
  // RibbonZustand writes a tooltip directly because a service is missing, the property keeps the
  // last source set here.
  AKnopf->setProperty(kHintQuelle, AQuelle);
  AKnopf->setToolTip(ERPText(AQuelle));
}

// A disabled button shows its glyphs faded, as the glyph control itself does not know the state.
void GlyphenDaempfen(QToolButton *AKnopf)
{
  // Looks at the button's direct children and skips those that are no glyphs; a wide button
  // therefore fades its chevron together with its main glyph. The state is read at the time of the
  // call, so call this again after each change of the enabled state.
  const qreal deckkraft = AKnopf->isEnabled() ? 1.0 : 0.4;
  for (QObject *o : AKnopf->children()) {
    auto *bild = dynamic_cast<TKivSvgImage *>(o);
    if (!bild)
      continue;
    // The effect is created on the first pass and reused afterwards. The static_cast relies on
    // glyphs carrying no graphics effect of another kind, so do not attach one elsewhere.
    auto *effekt = static_cast<QGraphicsOpacityEffect *>(bild->graphicsEffect());
    if (!effekt) {
      effekt = new QGraphicsOpacityEffect(bild);
      bild->setGraphicsEffect(effekt);
    }
    effekt->setOpacity(deckkraft);
  }
}

void GlypheSetzen(TKivSvgImage *ABild, const QString &AName)
{
  // RibbonZustand runs after nearly any command, so an unchanged glyph is left alone rather than
  // set again. A null image is ignored.
  if (ABild && ABild->Glyph() != AName)
    ABild->SetGlyph(AName);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building the bands.

void TfrmMain::LeisteAufbauen()
{
  // Creates the bands in their order from top to bottom and ends with the first RibbonZustand.
  // That method tests nothing but FToolbar before it touches the search box and the buttons, so
  // all of them have to exist by then: once FToolbar is assigned, nothing in here may lead to
  // RibbonZustand before the last line.
  const TKivERPThemePalette pal = ThemePalette();

  // 1. Accent strip.
  auto *akzent = Flaeche(this, pal.Rahmen);
  akzent->setObjectName(QStringLiteral("AkzentStreifen"));
  akzent->resize(width(), 2);
  SetAlign(akzent, TAlignLayout::Top);
  FAkzentStreifen = akzent;

  // 2. Search bar with the full-text search box.
  FSuchBar = new QWidget(this);
  FSuchBar->setObjectName(QStringLiteral("SuchBar"));
  FSuchBar->resize(width(), 30);
  SetAlign(FSuchBar, TAlignLayout::Top);
  auto *suchGrund = Flaeche(FSuchBar, pal.Sekundaer);
  SetAlign(suchGrund, TAlignLayout::Contents);
  // The ground has to stay beneath the search box in the stacking order, or it would paint over
  // it.
  suchGrund->lower();
  FEdSuche = new QLineEdit(FSuchBar);
  FEdSuche->setObjectName(QStringLiteral("EdSuche"));
  FEdSuche->setPlaceholderText(ERPText(QStringLiteral("Volltextsuche in allen Modulen (Enter)")));
  QFont schrift = FEdSuche->font();
  schrift.setPixelSize(12);
  FEdSuche->setFont(schrift);
  FEdSuche->setClearButtonEnabled(true);
  // Out of the tab chain: a field that is hidden or left would otherwise pass the focus on to
  // the search box, with its text selected for the next keys. A click or its key still reach it.
  FEdSuche->setFocusPolicy(Qt::ClickFocus);
  FEdSuche->resize(560, 24);
  SetAlign(FEdSuche, TAlignLayout::Left, QMarginsF(3, 3, 3, 3));
  FEdSuche->installEventFilter(new TSuchTastenFilter(FEdSuche, this));

  // 3. Update banner container, hidden until an update notice shows it.
  FUpdateBanner = new QWidget(this);
  FUpdateBanner->setObjectName(QStringLiteral("UpdateBanner"));
  FUpdateBanner->resize(width(), 34);
  FUpdateBanner->hide();
  SetAlign(FUpdateBanner, TAlignLayout::Top);
  SetAlign(Flaeche(FUpdateBanner, pal.Hinweis), TAlignLayout::Contents);
  // The handler is a pointer to a member function and receives the button as its sender. Captions
  // are read as UTF-8 because they contain umlauts, and they are translated here once.
  const auto bannerKnopf = [this](const char *ACaption, int ABreite, const QMarginsF &ARand, TKlick AKlick) {
    auto *b = new QToolButton(FUpdateBanner);
    b->setText(ERPText(QString::fromUtf8(ACaption)));
    b->resize(ABreite, 24);
    SetAlign(b, TAlignLayout::Right, ARand);
    connect(b, &QToolButton::clicked, this, [this, b, AKlick] { (this->*AKlick)(b); });
    return b;
  };
  // Right-aligned controls are placed from the edge inwards: "Später" sits outermost.
  FBtnUpdateSpaeter = bannerKnopf("Später", 90, QMarginsF(4, 5, 8, 5), &TfrmMain::UpdateSpaeterClick);
  FBtnUpdateJetzt = bannerKnopf("Jetzt aktualisieren", 150, QMarginsF(4, 5, 4, 5), &TfrmMain::UpdateJetztClick);
  FUpdateText = new QLabel(FUpdateBanner);
  FUpdateText->setTextFormat(Qt::PlainText);
  QFont fett = FUpdateText->font();
  fett.setBold(true);
  FUpdateText->setFont(fett);
  // Takes the width that the two right-aligned buttons leave over, with 12 pixels of space on the
  // left.
  SetAlign(FUpdateText, TAlignLayout::Client, QMarginsF(12, 0, 0, 0));

  // 4. Context toolbar.
  FToolbar = new QWidget(this);
  FToolbar->setObjectName(QStringLiteral("Toolbar"));
  FToolbar->resize(width(), 36);
  SetAlign(FToolbar, TAlignLayout::Top);
  auto *leistenGrund = Flaeche(FToolbar, pal.Sekundaer);
  leistenGrund->SetRand(pal.Linie);
  leistenGrund->SetRandBreite(1);
  leistenGrund->SetRandSeiten(TSide::Bottom);
  SetAlign(leistenGrund, TAlignLayout::Contents);
  leistenGrund->lower();

  // The document area below the bands.
  if (FDokHost)
    SetAlign(FDokHost, TAlignLayout::Client, QMarginsF(3, 6, 0, 0));

  // Size and margins of a glyph belong together so that it sits centred in a button of 40 x 30.
  // The normal glyph gives 9 + 22 + 9 = 40 across and 4 + 22 + 4 = 30 down; the larger one gives 7
  // + 26 + 7 = 40 and 2 + 26 + 2 = 30. Change one of the values and the others have to follow.
  struct TGlyphLage {
    qreal Breite = 22;
    QMarginsF Rand = QMarginsF(9, 4, 0, 4);
  };
  const TGlyphLage normal;
  const TGlyphLage breitGlyphe{26, QMarginsF(7, 2, 0, 2)};
  // Builds one toolbar button and appends it to FToolbarLinks, so the order of the calls below is
  // the order on screen from left to right. ABild may be null; it is passed for the buttons whose
  // glyph RibbonZustand swaps later.
  const auto knopf = [&](const char *AName, const char *AHint, const char *AGlyphe, bool ABreit, TKlick AKlick,
                         const TGlyphLage &ALage, TKivSvgImage **ABild) {
    auto *b = new QToolButton(FToolbar);
    b->setObjectName(QString::fromLatin1(AName));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    // The y of 3 centres a button of height 30 in the toolbar's 36. LeisteAnordnen changes x
    // alone, so this y stays in force.
    b->setGeometry(0, 3, ABreit ? 56 : 40, 30);
    // With the alignment None the margins do not place the button. They are stored with it, and
    // LeisteAnordnen reads them back as the spacing between neighbours.
    SetAlign(b, TAlignLayout::None, QMarginsF(4, 4, 0, 4));
    HintSetzen(b, QString::fromUtf8(AHint));
    connect(b, &QToolButton::clicked, this, [this, b, AKlick] { (this->*AKlick)(b); });
    auto *bild = new TKivSvgImage(b);
    // The glyph lies on top of the button and would otherwise catch the clicks meant for it; the
    // same goes for the chevron.
    bild->setAttribute(Qt::WA_TransparentForMouseEvents);
    bild->SetGlyph(QString::fromLatin1(AGlyphe));
    bild->resize(int(ALage.Breite), int(ALage.Breite));
    SetAlign(bild, TAlignLayout::Left, ALage.Rand);
    // In a wide button of 56 pixels the main glyph ends at 9 + 22 = 31 and the chevron occupies
    // the last 12, from 44 on, so the two do not touch.
    if (ABreit) {
      auto *pfeil = new TKivSvgImage(b);
      pfeil->setObjectName(QStringLiteral("Pfeil"));
      pfeil->setAttribute(Qt::WA_TransparentForMouseEvents);
      pfeil->SetGlyph(QStringLiteral("chevron_down"));
      pfeil->resize(12, 12);
      SetAlign(pfeil, TAlignLayout::Right, QMarginsF(2, 10, 0, 10));
    }
    if (ABild)
      *ABild = bild;
    FToolbarLinks.append(b);
    return b;
  };
  // A separator joins the same left-hand run as the buttons. RibbonZustand tells it apart by its
  // not being a QToolButton, so a separator must not be built from one.
  const auto trenner = [&] {
    auto *t = Flaeche(FToolbar, pal.Linie);
    t->setObjectName(QStringLiteral("Trenner"));
    t->setGeometry(0, 5, 1, 26);
    SetAlign(t, TAlignLayout::None, QMarginsF(6, 6, 6, 6));
    FToolbarLinks.append(t);
    return t;
  };

  // The object names given here are the keys LeistenKnopf searches by, so renaming one breaks its
  // lookup.
  FBtnWechsel = knopf("FBtnWechsel", "Zur Liste / Details", "form", false, &TfrmMain::ListeDetailClick, normal,
                      &FBtnWechselIcon);
  trenner();
  FBtnNeu = knopf("FBtnNeu", "Hinzufügen", "document", false, &TfrmMain::NeuClick, normal, nullptr);
  FBtnKopieren = knopf("FBtnKopieren", "Kopieren (Datensatz als neuen anlegen)", "document_copy", false,
                       &TfrmMain::KopierenClick, normal, nullptr);
  trenner();
  FBtnSpeichern = knopf("FBtnSpeichern", "Speichern", "Save", false, &TfrmMain::SpeichernClick, normal, nullptr);
  FBtnAbbrechen = knopf("FBtnAbbrechen", "Zurücksetzen (Änderungen verwerfen)", "arrow_reset", false,
                        &TfrmMain::ZuruecksetzenClick, normal, nullptr);
  trenner();
  FBtnLoeschen = knopf("FBtnLoeschen", "Löschen", "dismiss", false, &TfrmMain::LoeschenClick, breitGlyphe, nullptr);
  trenner();
  FBtnAktualisieren = knopf("FBtnAktualisieren", "Aktualisieren", "arrow_sync", false, &TfrmMain::AktualisierenClick,
                            normal, nullptr);
  FBtnDrucken = knopf("FBtnDrucken", "Drucken", "print", false, &TfrmMain::DruckenClick, normal, nullptr);
  FBtnSenden = knopf("FBtnSenden", "Beleg senden / E-Rechnung (ZUGFeRD, XRechnung)", "mail_arrow_up", false,
                     &TfrmMain::SendenClick, normal, nullptr);
  FBtnUebernehmen = knopf("FBtnUebernehmen", "Übernehmen in Folgebeleg (Angebot -> Auftrag, Lieferschein -> Rechnung ...)",
                          "document_arrow_right", true, &TfrmMain::UebernehmenClick, normal, nullptr);
  FBtnPostfachTest = knopf("FBtnPostfachTest", "Postfach testen (Verbindung, Anmeldung, Ordner)",
                           "plug_connected_checkmark", false, &TfrmMain::PostfachTestClick, normal, nullptr);
  FBtnMailAbrufen = knopf("FBtnMailAbrufen", "Jetzt abrufen (alle Postfächer)", "mail_inbox_arrow_down", false,
                          &TfrmMain::MailAbrufenClick, normal, nullptr);
  // The mail separators are listed twice: in FToolbarLinks for their position and in FMailTrenner
  // for their visibility.
  FMailTrenner.append(trenner());
  FBtnMailTicket = knopf("FBtnMailTicket", "Ticket aus dieser E-Mail erstellen", "ticket_diagonal", false,
                         &TfrmMain::MailTicketClick, normal, nullptr);
  FBtnMailTicketOeffnen = knopf("FBtnMailTicketOeffnen", "Zugeordnetes Ticket öffnen", "ticket_horizontal", false,
                                &TfrmMain::MailTicketOeffnenClick, normal, nullptr);
  FMailTrenner.append(trenner());
  FBtnMailIgnorieren = knopf("FBtnMailIgnorieren", "E-Mail ignorieren (kein Ticket)", "mail_dismiss", false,
                             &TfrmMain::MailIgnorierenClick, normal, &FIconMailIgnorieren);
  FBtnMailGelesen = knopf("FBtnMailGelesen", "Als gelesen markieren", "mail_read", false, &TfrmMain::MailGelesenClick,
                          normal, &FIconMailGelesen);
  FBtnMailLoeschen = knopf("FBtnMailLoeschen", "E-Mail löschen (nur ohne Ticket und Partner)", "dismiss", false,
                           &TfrmMain::MailLoeschenClick, breitGlyphe, nullptr);
  FMailTrenner.append(trenner());
  FBtnMailAktualisieren = knopf("FBtnMailAktualisieren", "Aktualisieren", "arrow_sync", false,
                                &TfrmMain::AktualisierenClick, normal, nullptr);
  FBtnKachelNeu = knopf("FBtnKachelNeu", "Neue Kachel", "add", false, &TfrmMain::KachelNeuClick, normal, nullptr);
  FBtnKachelFertig = knopf("FBtnKachelFertig", "Kachel-Designer beenden (Positionen speichern)", "checkmark", false,
                           &TfrmMain::KachelFertigClick, normal, nullptr);
  FBtnEinstellungen = knopf("FBtnEinstellungen", "Designer", "settings", false, &TfrmMain::DesignerKnopfClick,
                            breitGlyphe, nullptr);
  FBtnTabClose = knopf("FBtnTabClose", "Tab schließen (Strg+W)", "dismiss", false, &TfrmMain::TabSchliessenClick,
                       normal, nullptr);

  // The designer and tab-close buttons leave the left-hand run for the right edge, the designer
  // outermost; right-aligned controls are placed from the edge inwards in child order.
  FToolbarLinks.removeOne(FBtnEinstellungen);
  // Out of the list, LeisteAnordnen no longer moves these two, which would work against their
  // right alignment. They stay direct children of the toolbar, so LeistenKnopf and the fading
  // still reach them.
  FToolbarLinks.removeOne(FBtnTabClose);
  FBtnTabClose->hide();
  SetAlign(FBtnEinstellungen, TAlignLayout::Right, QMarginsF(4, 4, 0, 4));
  SetAlign(FBtnTabClose, TAlignLayout::Right, QMarginsF(4, 4, 0, 4));

  RibbonZustand();
}

void TfrmMain::AkzentStreifenFaerben(QRgb AFarbe)
{
  // The strip is recoloured in place. If it is null or of another type the cast yields null and
  // nothing happens.
  if (auto *r = dynamic_cast<TKivERPRechteck *>(FAkzentStreifen))
    r->SetFuellung(AFarbe);
}

QToolButton *TfrmMain::LeistenKnopf(const QString &AName) const
{
  // Searches by object name, for example "FBtnNeu", among the toolbar's own children. The result
  // is null for an unknown name and as long as there is no toolbar, so callers have to test it.
  return FToolbar ? FToolbar->findChild<QToolButton *>(AName, Qt::FindDirectChildrenOnly) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The state.

void TfrmMain::RibbonZustand()
{
  // Derives the whole toolbar from the active document each time, so callers need not say what has
  // changed. Opening a document calls this too, and without a toolbar there is nothing to update.
  if (!FToolbar)
    return;
  TFrameERPModul *m = AktivesModul();
  TFrameERPDashboard *b = AktivesDashboard();
  TERPMailArbeitsplatz *e = AktiveMail();
  const bool M = m != nullptr;
  const bool B = b != nullptr;
  const bool E = e != nullptr;
  // True only with a module frame, so the later tests of the form "d && m->..." never reach a null
  // m.
  const bool d = M && m->ImDetail();
  // Stays empty without a module frame, which makes the three module flags below false.
  const QString modul = m ? m->ModulDef().Id : QString();
  const bool belege = GleichText(modul, "belege");
  const bool vorlagen = GleichText(modul, "sla_vorlagen");
  const bool postfaecher = GleichText(modul, "postfaecher");
  const bool hatId = M && !m->AktuelleId().isEmpty();

  FBtnWechsel->setVisible(M);
  FBtnWechsel->setEnabled(true);
  // Without a module frame the else branch runs as well; the button is hidden then, and its glyph
  // and hint are those of the list view.
  if (d) {
    GlypheSetzen(FBtnWechselIcon, QStringLiteral("Table"));
    HintSetzen(FBtnWechsel, QStringLiteral("Zur Liste"));
  } else {
    GlypheSetzen(FBtnWechselIcon, QStringLiteral("form"));
    HintSetzen(FBtnWechsel, QStringLiteral("Details anzeigen"));
  }
  FBtnNeu->setVisible(M);
  FBtnNeu->setEnabled(M && m->KannNeu());
  FBtnKopieren->setVisible(M);
  FBtnKopieren->setEnabled(M && m->KannKopieren());
  FBtnSpeichern->setVisible(M);
  // Saving and resetting share one condition: the detail view is open and the frame reports
  // something that can be saved.
  FBtnSpeichern->setEnabled(d && m->KannSpeichern());
  FBtnAbbrechen->setVisible(M);
  FBtnAbbrechen->setEnabled(d && m->KannSpeichern());
  FBtnLoeschen->setVisible(M);
  FBtnLoeschen->setEnabled(M && m->KannLoeschen());
  FBtnAktualisieren->setVisible(M || B);
  FBtnAktualisieren->setEnabled(M || B);
  // The two tile buttons appear only while the dashboard is in its editing mode, so whatever
  // switches that mode has to call RibbonZustand afterwards.
  const bool kachelModus = B && b->Bearbeiten();
  FBtnKachelNeu->setVisible(kachelModus);
  FBtnKachelFertig->setVisible(kachelModus);

  // Print, send and transfer of documents and the mailbox test need services of later units:
  // while such a service is missing the button stays disabled and says so.
  FBtnDrucken->setVisible(M);
  // Only "belege" depends on the print hook. For a module such as "ticket" the first test is
  // already true, so printing is enabled in its detail view even while BelegDrucken is unset.
  const bool druckDienst = !belege || bool(BelegDrucken);
  FBtnDrucken->setEnabled(d && druckDienst);
  if (druckDienst)
    HintSetzen(FBtnDrucken, QStringLiteral("Drucken"));
  else
    FBtnDrucken->setToolTip(ERPInVorbereitungText(QStringLiteral("Drucken")));

  FBtnSenden->setVisible(belege);
  const bool sendeDienst = bool(ERPBelegSenden);
  // Unlike printing, sending does not ask for the detail view; a current record id is enough. The
  // right to view documents and the hook are needed as well.
  FBtnSenden->setEnabled(belege && hatId && ERPDarf(QStringLiteral("belege"), QStringLiteral("ansehen")) && sendeDienst);
  if (sendeDienst)
    HintSetzen(FBtnSenden, QStringLiteral("Beleg senden / E-Rechnung (ZUGFeRD, XRechnung)"));
  else
    FBtnSenden->setToolTip(ERPInVorbereitungText(QStringLiteral("Beleg senden")));

  const bool uebernahmeSichtbar = belege || vorlagen;
  // Templates need no hook and are not checked against the "uebernehmen" right. Documents need
  // both hooks: with ERPBelegUebernehmen set but ERPZielBelegarten unset the button stays disabled
  // and shows the preparation text.
  const bool uebernahmeDienst = vorlagen || (ERPZielBelegarten && ERPBelegUebernehmen);
  FBtnUebernehmen->setVisible(uebernahmeSichtbar);
  FBtnUebernehmen->setEnabled(uebernahmeSichtbar && hatId &&
                              (vorlagen || ERPDarf(QStringLiteral("belege"), QStringLiteral("uebernehmen"))) &&
                              uebernahmeDienst);
  if (vorlagen)
    HintSetzen(FBtnUebernehmen, QStringLiteral("Vertrag aus dieser Vorlage anlegen"));
  else if (uebernahmeDienst)
    HintSetzen(FBtnUebernehmen,
               QStringLiteral("Übernehmen in Folgebeleg (Angebot -> Auftrag, Lieferschein -> Rechnung ...)"));
  else
    FBtnUebernehmen->setToolTip(ERPInVorbereitungText(QStringLiteral("Belegübernahme")));

  FBtnPostfachTest->setVisible(postfaecher);
  const bool testDienst = bool(ERPPostfachTesten);
  FBtnPostfachTest->setEnabled(postfaecher && hatId && testDienst);
  if (testDienst)
    HintSetzen(FBtnPostfachTest, QStringLiteral("Postfach testen (Verbindung, Anmeldung, Ordner)"));
  else
    FBtnPostfachTest->setToolTip(ERPInVorbereitungText(QStringLiteral("Postfach testen")));

  FBtnMailAbrufen->setVisible(E);
  FBtnMailTicket->setVisible(E);
  FBtnMailTicketOeffnen->setVisible(E);
  FBtnMailIgnorieren->setVisible(E);
  FBtnMailGelesen->setVisible(E);
  FBtnMailLoeschen->setVisible(E);
  FBtnMailAktualisieren->setVisible(E);
  // Without a mail workspace the enabled states keep their last values, which does no harm because
  // the buttons have just been hidden.
  if (e) {
    const QString mailId = e->AktuelleMailId();
    const QString ticketId = e->AktuellesTicketId();
    // Creating and opening a ticket exclude each other: the first needs a mail without a ticket,
    // the second a ticket. With neither mail nor ticket selected both are disabled.
    FBtnMailTicket->setEnabled(!mailId.isEmpty() && ticketId.isEmpty());
    FBtnMailTicketOeffnen->setEnabled(!ticketId.isEmpty());
    const bool ignoriert = e->AktuellIgnoriert();
    // A mail that has a ticket cannot be ignored, but one that is already ignored can be released
    // even if it has a ticket. Without the second half such a mail would be stuck in the ignored
    // state.
    FBtnMailIgnorieren->setEnabled(!mailId.isEmpty() && (ticketId.isEmpty() || ignoriert));
    if (ignoriert) {
      HintSetzen(FBtnMailIgnorieren, QStringLiteral("Nicht mehr ignorieren (zurück nach \"Neu\")"));
      GlypheSetzen(FIconMailIgnorieren, QStringLiteral("mail_arrow_up"));
    } else {
      HintSetzen(FBtnMailIgnorieren, QStringLiteral("E-Mail ignorieren (kein Ticket)"));
      GlypheSetzen(FIconMailIgnorieren, QStringLiteral("mail_dismiss"));
    }
    FBtnMailGelesen->setEnabled(!mailId.isEmpty());
    // Hint and glyph name the action a click will perform, not the present state: a mail already
    // read offers to be marked as unread.
    if (e->AktuellGelesen()) {
      HintSetzen(FBtnMailGelesen, QStringLiteral("Als ungelesen markieren"));
      GlypheSetzen(FIconMailGelesen, QStringLiteral("mail_unread"));
    } else {
      HintSetzen(FBtnMailGelesen, QStringLiteral("Als gelesen markieren"));
      GlypheSetzen(FIconMailGelesen, QStringLiteral("mail_read"));
    }
    FBtnMailLoeschen->setEnabled(e->AktuellLoeschbar());
  }

  // A module allows its designer in the detail view only, the dashboard at any time, and the mail
  // workspace decides for itself. The result is kept in a field because DesignerKnopfClick tests
  // it again.
  FDesignerErlaubt = (d && m->DarfDesignen()) || B || (E && e->DarfDesignen());
  FBtnEinstellungen->setVisible(M || B || E);
  FBtnEinstellungen->setEnabled(FDesignerErlaubt);
  // A module's mask designer comes with its own unit; until then the button says so.
  if (M && !B && !E && !DesignerOeffnen)
    FBtnEinstellungen->setToolTip(ERPInVorbereitungText(QStringLiteral("Designer")));
  else
    HintSetzen(FBtnEinstellungen, QStringLiteral("Designer"));
  FBtnTabClose->setVisible(false);
  FBtnTabClose->setEnabled(FDoks && FDoks->AktiverIndex() >= 0);

  // This loop sets the mail separators as well, since they are in both lists; the next loop then
  // corrects them. The order matters: reversed, a module page would show the mail separators and
  // the mail workspace would lose them.
  for (QWidget *w : std::as_const(FToolbarLinks))
    if (qobject_cast<QToolButton *>(w) == nullptr)
      w->setVisible(M);
  for (QWidget *w : std::as_const(FMailTrenner))
    w->setVisible(E);

  // The full-text search needs the search page of a later unit.
  const bool suche = bool(ERPSucheErzeugen);
  FEdSuche->setEnabled(suche);
  FEdSuche->setToolTip(suche ? QString() : ERPInVorbereitungText(QStringLiteral("Volltextsuche")));

  // Has to come after the last setEnabled above, because the fading reads each button's enabled
  // state. Searching the children instead of FToolbarLinks includes the two buttons at the right
  // edge.
  for (QToolButton *knopf : FToolbar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
    GlyphenDaempfen(knopf);
  // The ribbon's commands that wait for services are looked at again with the toolbar.
  RibbonDiensteAbgleichen();

  // Comes last because the positions depend on which widgets the lines above have shown or hidden.
  LeisteAnordnen();
}

void TfrmMain::LeisteAnordnen()
{
  // Each visible widget is put at x, and x then grows by its width and both its margins. Starting
  // at 3, a button of 40 with margins 4 and 0 moves x to 47; a separator placed there adds 1 + 6 +
  // 6 and moves it to 60, where the next button starts.
  qreal x = 3;
  for (QWidget *w : std::as_const(FToolbarLinks)) {
    // isHidden() reports an explicit hide, whereas isVisible() is also false as long as the window
    // itself is not shown. With the latter, the first run from LeisteAufbauen could skip all
    // widgets and leave them on top of each other.
    if (w->isHidden())
      continue;
    w->move(int(x), w->y());
    const QMarginsF rand = AlignMargins(w);
    x += w->width() + rand.left() + rand.right();
  }
}

// ---------------------------------------------------------------------------------------------
// Commands on the module frame.

void TfrmMain::ListeDetailClick(QObject *)
{
  TFrameERPModul *m = AktivesModul();
  if (!m)
    return;
  if (m->ImDetail())
    m->ZeigeListe();
  else
    m->ZeigeDetailAuswahl();
  // The switch button's own glyph and hint depend on the view just changed, as do save, reset and
  // print.
  RibbonZustand();
}

void TfrmMain::NeuClick(QObject *)
{
  // The frame is looked up at the click and not remembered, so the command acts on the page in
  // front. The state is read again afterwards because a new record changes what can be saved,
  // copied or deleted.
  if (TFrameERPModul *m = AktivesModul()) {
    m->NeuerDatensatz();
    RibbonZustand();
  }
}

void TfrmMain::KopierenClick(QObject *)
{
  if (TFrameERPModul *m = AktivesModul()) {
    m->KopiereDatensatz();
    RibbonZustand();
  }
}

void TfrmMain::SpeichernClick(QObject *)
{
  if (TFrameERPModul *m = AktivesModul()) {
    // The outcome is not evaluated here. RibbonZustand asks the frame again, so if there is still
    // something to save, the save button remains enabled.
    m->SpeichernAktuell();
    RibbonZustand();
  }
}

void TfrmMain::ZuruecksetzenClick(QObject *)
{
  if (TFrameERPModul *m = AktivesModul()) {
    m->Zuruecksetzen();
    RibbonZustand();
  }
}

void TfrmMain::LoeschenClick(QObject *)
{
  if (TFrameERPModul *m = AktivesModul())
    m->LoeschenAktuell();
}

void TfrmMain::AktualisierenClick(QObject *)
{
  // Serves both refresh buttons, the general one and that of the mail workspace. The page in front
  // decides which of the three is reloaded.
  if (TERPMailArbeitsplatz *e = AktiveMail()) {
    e->Aktualisieren();
  } else if (TFrameERPDashboard *b = AktivesDashboard()) {
    b->Laden();
  } else if (TFrameERPModul *m = AktivesModul()) {
    m->Aktualisieren();
    RibbonZustand();
  }
}

void TfrmMain::SpaltenAnpassen()
{
  if (TFrameERPModul *m = AktivesModul())
    m->SpaltenAnpassen();
}

// ---------------------------------------------------------------------------------------------
// Dashboard and designer.

void TfrmMain::KachelNeuClick(QObject *)
{
  if (TFrameERPDashboard *b = AktivesDashboard())
    b->NeueKachel();
}

void TfrmMain::KachelFertigClick(QObject *)
{
  // BearbeitenUmschalten is a toggle, so the mode is tested first; otherwise "finish" would start
  // the editing when it is not running.
  if (TFrameERPDashboard *b = AktivesDashboard(); b && b->Bearbeiten())
    b->BearbeitenUmschalten();
  RibbonZustand();
}

void TfrmMain::DesignerUmschalten()
{
  if (TFrameERPDashboard *b = AktivesDashboard()) {
    // On the dashboard this toggles the editing mode, and the toolbar must follow because its tile
    // buttons depend on it.
    b->BearbeitenUmschalten();
    RibbonZustand();
  } else if (TERPMailArbeitsplatz *e = AktiveMail()) {
    e->OeffneDesigner();
  } else if (TFrameERPModul *m = AktivesModul()) {
    m->OeffneDesigner();
  }
}

void TfrmMain::DesignerKnopfClick(QObject *)
{
  // Relies on the value from the last RibbonZustand, so the permission is as fresh as that call.
  if (!FDesignerErlaubt)
    return;
  // The menu belongs to module frames, which have mask versions besides the designer. The
  // dashboard and the mail workspace go straight to their designer.
  if (AktivesDashboard() || !AktivesModul()) {
    DesignerUmschalten();
    return;
  }
  // Built at the first click and kept as a child of the window. The versions entry gets an object
  // name because later clicks have to find it again without the local pointer.
  if (!FZahnradMenu) {
    FZahnradMenu = new QMenu(this);
    FZahnradMenu->setObjectName(QStringLiteral("ZahnradMenu"));
    FZahnradMenu->setToolTipsVisible(true);
    QAction *designer = FZahnradMenu->addAction(ERPText(QStringLiteral("Maskendesigner öffnen")));
    connect(designer, &QAction::triggered, this, [this] { DesignerUmschalten(); });
    QAction *versionen = FZahnradMenu->addAction(ERPText(QStringLiteral("Maskenversionen (aktivieren)...")));
    versionen->setObjectName(QStringLiteral("MaskenVersionen"));
    connect(versionen, &QAction::triggered, this, [this, versionen] { MaskenVersionenClick(versionen); });
  }
  // The versions dialog is a unit of its own; its entry waits for it.
  if (auto *versionen = FZahnradMenu->findChild<QAction *>(QStringLiteral("MaskenVersionen"))) {
    // Checked at each opening and not when the menu is built, so a hook set in the meantime
    // enables the entry. With an empty tooltip QAction shows its own text instead.
    versionen->setEnabled(bool(MaskenVersionenZeigen));
    versionen->setToolTip(MaskenVersionenZeigen ? QString()
                                                : ERPInVorbereitungText(QStringLiteral("Maskenversionen (aktivieren)...")));
  }
  // Below the button, its right edge on the button's, never past the window's right edge.
  // Screen coordinates, because at a display scale other than 100 % the toolbar lives in the
  // scale hull's scene rather than under the window.
  QWidget *knopf = FBtnEinstellungen;
  // The menu may never have been shown, so its actual width is not reliable yet; the size hint is.
  const int menuBreite = FZahnradMenu->sizeHint().width();
  const QPoint untenRechts = knopf->mapToGlobal(QPoint(knopf->width(), knopf->height()));
  const int fensterRechts = mapToGlobal(QPoint(width(), 0)).x();
  // The smaller value wins. With the window's right edge at 1920 and a menu of 200, a button
  // ending at 1900 gives min(1716, 1700) = 1700, flush with the button; one ending at 1919 gives
  // min(1716, 1719) = 1716, which keeps 4 pixels from the window's edge.
  const int links = std::min(fensterRechts - menuBreite - 4, untenRechts.x() - menuBreite);
  FZahnradMenu->popup(QPoint(links, untenRechts.y() + 2));
}

void TfrmMain::MaskenVersionenClick(QObject *)
{
  TFrameERPModul *m = AktivesModul();
  if (!m)
    return;
  if (!MaskenVersionenZeigen) {
    ERPInVorbereitungMelden(QStringLiteral("Maskenversionen (aktivieren)..."));
    return;
  }
  // The page can be closed before the callback runs, so the frame is held weakly. The callback
  // reloads the design only if the frame still exists and is the one in front.
  QPointer<TFrameERPModul> frame(m);
  MaskenVersionenZeigen(m->ModulDef().Id, m->ModulDef().Caption, [this, frame] {
    if (frame && AktivesModul() == frame.data())
      frame->DesignNeuLaden();
  });
}

// ---------------------------------------------------------------------------------------------
// Mail workspace and mailbox test.

void TfrmMain::MailAbrufenClick(QObject *)
{
  // Also reached from the mail workspace through its OnAbrufen, not just from the toolbar, so the
  // login and the hook are tested here and not left to the button's state.
  if (!ERPAngemeldet)
    return;
  if (!ERPMailAbrufenJetzt) {
    ERPInVorbereitungMelden(QStringLiteral("Posteingang"));
    return;
  }
  QString info;
  {
    TSanduhr sanduhr;
    info = ERPMailAbrufenJetzt(QString());
  }
  // The active page is looked up after the call has returned. The mail workspace shows the info
  // text; an open ticket module is merely reloaded, and on any other page the text is dropped.
  if (TERPMailArbeitsplatz *e = AktiveMail()) {
    e->Aktualisieren();
    e->Hinweis(info);
  } else if (TFrameERPModul *m = AktivesModul(); m && m->ModulDef().Id == QLatin1String("ticket")) {
    m->Aktualisieren();
  }
}

void TfrmMain::MailTicketClick(QObject *)
{
  // Three cases: the mail workspace creates the ticket itself, a module frame of "posteingang"
  // goes through the hook below, and any other page leads the user to the inbox first.
  if (TERPMailArbeitsplatz *e = AktiveMail()) {
    e->TicketAnlegen();
    return;
  }
  TFrameERPModul *m = AktivesModul();
  if (!m || m->ModulDef().Id != QLatin1String("posteingang")) {
    ERPInfoDialog(QStringLiteral("Hinweis"), QStringLiteral("Bitte zuerst im Posteingang eine E-Mail auswählen."));
    // ModulOeffnen splits this tag into the module "posteingang", the filter status = "neu" and
    // the caption "Posteingang"; the mail workspace is then initialised with "neu".
    ModulOeffnen(QStringLiteral("posteingang|status=neu|Posteingang"));
    return;
  }
  const QString id = m->AktuelleId();
  if (id.isEmpty()) {
    ERPInfoDialog(QStringLiteral("Hinweis"), QStringLiteral("Keine E-Mail ausgewählt."));
    return;
  }
  if (!ERPTicketAusMail) {
    ERPInVorbereitungMelden(QStringLiteral("Posteingang"));
    return;
  }
  QString nummer;
  {
    TSanduhr sanduhr;
    nummer = ERPTicketAusMail(id, QString());
  }
  // Reloaded before the number is tested, so the list is brought up to date even when no ticket
  // number came back.
  m->Aktualisieren();
  if (nummer.isEmpty())
    return;
  // An open ticket document is brought to the front instead of being opened twice. Its list may
  // have been loaded before the ticket existed, hence the refresh that follows.
  ModulOeffnen(QStringLiteral("ticket"));
  if (TFrameERPModul *ticket = AktivesModul())
    ticket->Aktualisieren();
  ERPInfoDialog(QStringLiteral("Hinweis"), ERPTextFmt(QStringLiteral("Ticket %s angelegt bzw. ergänzt."), {nummer}));
}

void TfrmMain::MailTicketOeffnenClick(QObject *)
{
  if (TERPMailArbeitsplatz *e = AktiveMail())
    e->TicketOeffnen();
}

void TfrmMain::MailIgnorierenClick(QObject *)
{
  if (TERPMailArbeitsplatz *e = AktiveMail()) {
    e->Ignorieren();
    // The same button ignores a mail and takes that back, so its hint and glyph have to be renewed
    // after each click.
    RibbonZustand();
  }
}

void TfrmMain::MailGelesenClick(QObject *)
{
  if (TERPMailArbeitsplatz *e = AktiveMail()) {
    e->GelesenUmschalten();
    RibbonZustand();
  }
}

void TfrmMain::MailLoeschenClick(QObject *)
{
  TERPMailArbeitsplatz *e = AktiveMail();
  if (!e)
    return;
  if (!ERPFrageDialog(QStringLiteral("Frage"),
                      QStringLiteral("Diese E-Mail lokal löschen? Sie bleibt im Postfach auf dem Mailserver erhalten."),
                      QStringLiteral("Ja"), QStringLiteral("Nein")))
    return;
  QPointer<TERPMailArbeitsplatz> mail(e);
  if (mail)
    mail->Loeschen();
  RibbonZustand();
}

void TfrmMain::PostfachTestClick(QObject *)
{
  TFrameERPModul *m = AktivesModul();
  if (!m || !GleichText(m->ModulDef().Id, "postfaecher") || !ERPAngemeldet)
    return;
  if (!ERPPostfachTesten) {
    ERPInVorbereitungMelden(QStringLiteral("Postfach testen"));
    return;
  }
  // The test receives nothing but the record's id, so entries still unsaved in the mask would not
  // reach it. They are saved first.
  if (m->ImDetail() && m->KannSpeichern())
    m->SpeichernAktuell();
  // Read after the saving step; if there is no id even then, the command ends without a test or a
  // message.
  const QString id = m->AktuelleId();
  if (id.isEmpty())
    return;
  QString ergebnis;
  {
    TSanduhr sanduhr;
    ergebnis = ERPPostfachTesten(id);
  }
  static const QString kMarke = QStringLiteral("[ZERTIFIKAT]");
  // Trimmed first, so that trailing white space cannot hide the marker from endsWith.
  QString text = ergebnis.trimmed();
  if (text.endsWith(kMarke, Qt::CaseInsensitive)) {
    // Cuts the 12 characters of the marker and the space before it: "Unbekannt [ZERTIFIKAT]" has
    // 22 characters, left(10) keeps "Unbekannt " and trimming leaves "Unbekannt".
    text = text.left(text.size() - kMarke.size()).trimmed();
    // The text without the marker becomes the result, so this is what the last dialog shows if the
    // user declines or the trust hook is unset. If the user agrees, the hook's answer replaces it.
    ergebnis = text;
    if (ERPFrageDialog(QStringLiteral("Frage"),
                       text + QStringLiteral("\r\n\r\n") +
                           ERPText(QStringLiteral(
                               "Diesem Zertifikat vertrauen (Fingerprint als Pin hinterlegen) und erneut testen?")),
                       QStringLiteral("Ja"), QStringLiteral("Nein")) &&
        ERPPostfachZertifikatVertrauen) {
      TSanduhr sanduhr;
      ergebnis = ERPPostfachZertifikatVertrauen(id);
    }
  }
  // Record and toolbar are brought up to date before the result dialog opens, so the page behind
  // it already shows the new state.
  m->Aktualisieren();
  RibbonZustand();
  ERPInfoDialog(QStringLiteral("Hinweis"), ergebnis);
}

// ---------------------------------------------------------------------------------------------
// Update banner (the notice and the command live in uMain.Update.cpp).

void TfrmMain::UpdateSpaeterClick(QObject *)
{
  // Nothing is remembered about the postponement here; the banner is just hidden until a notice
  // shows it again.
  if (FUpdateBanner)
    FUpdateBanner->hide();
}

void TfrmMain::UpdateJetztClick(QObject *)
{
  // Hidden before the update command starts, so that its button cannot be clicked a second time
  // while the command runs.
  if (FUpdateBanner)
    FUpdateBanner->hide();
  UpdateAusfuehren(false);
}
