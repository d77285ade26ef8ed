// The walk of the first hour's screens in German and English against a server with the demo
// data: the main window, the dashboard, and every module that holds demo records, in its list
// and in its first record with each section of the mask shown. On each screen no visible label
// may show less than its text: the text measured with the label's own font must fit the label's
// content width. A mask's side caption, whose width the design fixes, may instead be drawn cut
// with "…" when it shows itself whole as its tooltip. The same tests
// run at 150 % display scale as a test of their own (QT_SCALE_FACTOR=1.5, see CMakeLists.txt).
// A picture of every screen with a cut label, and of the customer mask, goes to the build tree.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidgetItemIterator>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QMap>
#include <QMenu>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <cstdio>

// Under the sanitizers: painting every label of every mask makes Qt's font fallback keep fontconfig
// patterns for the rest of the process (tests/lsan.supp names the frame); the stack only reaches
// that frame with the slow unwinder, as fontconfig has no frame pointers.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

#include "kivAngemeldeteSuite.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.GroupBox.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/uERPDetailFrame.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "shell/uERPAktionen.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"
#include "workflow/kivERP.Workflow.h"
#include "workflow/uERPWorkflowDesigner.h"
#include "workflow/uERPWorkflowInit.h"

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

namespace {

// The widest line of a label's text as the label draws it (plain text; "&" of a mnemonic only
// where the label has a buddy).
qreal TextBreite(const QLabel *ALabel)
{
  QString text = ALabel->text();
  const bool reich = ALabel->textFormat() == Qt::RichText ||
                     (ALabel->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (reich) {
    QTextDocument doc;
    doc.setDefaultFont(ALabel->font());
    doc.setDocumentMargin(0);
    doc.setHtml(text);
    return doc.idealWidth();
  }
  if (ALabel->buddy())
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  qreal breite = 0;
  const QFontMetricsF fm(ALabel->font());
  for (const QString &zeile : text.split(u'\n'))
    breite = std::max(breite, fm.horizontalAdvance(zeile));
  return breite;
}

// "where: text (needs N px, has M px)" for every visible label of AWurzel whose text does not fit.
struct TZaehler {
  int Labels = 0, Gekuerzt = 0;
};

QStringList AbgeschnitteneLabels(QWidget *AWurzel, const QString &AOrt, TZaehler &AZaehler)
{
  QStringList funde;
  for (QLabel *l : AWurzel->findChildren<QLabel *>()) {
    if (!l->isVisible() || l->text().trimmed().isEmpty() || l->wordWrap() || !l->pixmap().isNull())
      continue;
    ++AZaehler.Labels;
    // Cut on purpose where the design fixes the width: the tooltip shows the whole text.
    if (auto *feld = dynamic_cast<TKivERPLabel *>(l); feld && feld->Gekuerzt()) {
      ++AZaehler.Gekuerzt;
      QHelpEvent hilfe(QEvent::ToolTip, l->rect().center(), l->mapToGlobal(l->rect().center()));
      QApplication::sendEvent(l, &hilfe);
      if (QToolTip::text() != l->text())
        funde << QStringLiteral("%1: \"%2\" cut without its tooltip").arg(AOrt, l->text());
      QToolTip::hideText();
      continue;
    }
    const int rand = l->indent() > 0 ? l->indent() : (l->frameWidth() > 0 ? QFontMetrics(l->font()).horizontalAdvance(u'x') / 2 : 0);
    const qreal hat = l->contentsRect().width() - 2 * l->margin() - rand;
    const qreal braucht = TextBreite(l);
    // Half a pixel for the rounding of fractional advances.
    if (braucht > hat + 0.5)
      funde << QStringLiteral("%1: \"%2\" (%3 px, hat %4 px)")
                   .arg(AOrt, l->text(), QString::number(braucht, 'f', 1), QString::number(hat, 'f', 1));
  }
  return funde;
}

// The same for the other texts a screen shows in a fixed room: buttons and check boxes, group
// box titles, the section heads of grids and the texts of tabs. Cut on purpose passes only where
// the whole text comes as the tooltip at that place.
QString TooltipBei(QWidget *AWidget, const QPoint &APunkt)
{
  QToolTip::hideText();
  QHelpEvent hilfe(QEvent::ToolTip, APunkt, AWidget->mapToGlobal(APunkt));
  QApplication::sendEvent(AWidget, &hilfe);
  const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return text;
}

QStringList AbgeschnitteneAndere(QWidget *AWurzel, const QString &AOrt, TZaehler &AZaehler)
{
  QStringList funde;
  const auto ohneKuerzel = [](QString AText) { return AText.remove(QRegularExpression(QStringLiteral("&(?!&)"))); };
  for (QAbstractButton *b : AWurzel->findChildren<QAbstractButton *>()) {
    const QString text = ohneKuerzel(b->text()).trimmed();
    if (!b->isVisible() || text.isEmpty() || b->width() <= 0)
      continue;
    ++AZaehler.Labels;
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    const qreal braucht = QFontMetricsF(b->font()).horizontalAdvance(text) + icon;
    // The style's hint holds frame and margins; the text alone must fit beside the icon too.
    if (b->sizeHint().width() <= b->width() + 1 || braucht <= b->width() - 4)
      continue;
    // A button in a panel of fixed width (the workflow palette) ends its caption in "…" and
    // shows the whole caption as its tooltip.
    if (b->toolTip() == text) {
      ++AZaehler.Gekuerzt;
      continue;
    }
    funde << QStringLiteral("%1: Knopf \"%2\" (%3 px, hat %4 px)")
                   .arg(AOrt, text, QString::number(b->sizeHint().width()), QString::number(b->width()));
  }
  for (QGroupBox *g : AWurzel->findChildren<QGroupBox *>()) {
    if (!g->isVisible() || g->title().trimmed().isEmpty())
      continue;
    ++AZaehler.Labels;
    QFont f = g->font();
    const qreal braucht = QFontMetricsF(f).horizontalAdvance(ohneKuerzel(g->title())) + 16;
    if (braucht > g->width())
      funde << QStringLiteral("%1: Gruppe \"%2\" (%3 px, hat %4 px)")
                   .arg(AOrt, g->title(), QString::number(braucht, 'f', 1), QString::number(g->width()));
  }
  for (QHeaderView *h : AWurzel->findChildren<QHeaderView *>()) {
    if (!h->isVisible() || h->orientation() != Qt::Horizontal || !h->model())
      continue;
    for (int i = 0; i < h->count(); ++i) {
      const int x = h->sectionViewportPosition(i);
      if (h->isSectionHidden(i) || x < 0 || x + h->sectionSize(i) > h->viewport()->width())
        continue;
      const QString text = h->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
      if (text.trimmed().isEmpty())
        continue;
      ++AZaehler.Labels;
      // The grids' heads answer with the style's own decision (the themes' padding and semi-bold
      // font; the header's regular font once judged bold texts to fit); other heads by their hint.
      const int braucht = h->sectionSizeHint(i);
      const auto *gridKopf = dynamic_cast<const TKivERPGridKopf *>(h);
      if (gridKopf ? !gridKopf->KopfGekuerzt(i) : braucht <= h->sectionSize(i))
        continue;
      const QPoint mitte(x + h->sectionSize(i) / 2, h->height() / 2);
      if (h->textElideMode() != Qt::ElideNone && TooltipBei(h->viewport(), mitte) == text) {
        ++AZaehler.Gekuerzt;
        continue;
      }
      funde << QStringLiteral("%1: Spaltenkopf \"%2\" (%3 px, hat %4 px)")
                   .arg(AOrt, text, QString::number(braucht), QString::number(h->sectionSize(i)));
    }
  }
  // Dashboard tiles paint their titles: one cut beside the glyph passes only with "…" drawn and
  // the whole title as its tooltip.
  // (The tile and the menu carry no meta object of their own: found by a C++ cast.)
  for (QWidget *w : AWurzel->findChildren<QWidget *>()) {
    auto *k = dynamic_cast<TKivERPKachel *>(w);
    if (!k || !k->isVisible() || k->Titel().trimmed().isEmpty())
      continue;
    ++AZaehler.Labels;
    if (!k->TitelGekuerzt())
      continue;
    if (TooltipBei(k, QPoint(k->width() / 3, 20)) == k->Titel()) {
      ++AZaehler.Gekuerzt;
      continue;
    }
    funde << QStringLiteral("%1: Kachel \"%2\" cut without its tooltip").arg(AOrt, k->Titel());
  }
  // The masks' section menus: an entry cut to the menu's width needs "…" and its tooltip.
  for (QTreeWidget *baum : AWurzel->findChildren<QTreeWidget *>()) {
    auto *m = dynamic_cast<TKivERPSektionsmenu *>(baum);
    if (!m || !m->isVisible())
      continue;
    for (QTreeWidgetItemIterator it(m, QTreeWidgetItemIterator::NotHidden); *it; ++it) {
      QTreeWidgetItem *e = *it;
      const QRect r = m->visualItemRect(e);
      if (e->text(0).trimmed().isEmpty() || r.isEmpty() || !m->viewport()->rect().contains(r.center()))
        continue;
      ++AZaehler.Labels;
      if (!m->EintragGekuerzt(e))
        continue;
      if (m->textElideMode() != Qt::ElideNone && TooltipBei(m->viewport(), r.center()) == e->text(0)) {
        ++AZaehler.Gekuerzt;
        continue;
      }
      funde << QStringLiteral("%1: Sektion \"%2\" cut without its tooltip").arg(AOrt, e->text(0));
    }
  }
  // The workflow canvas paints its titles, subtitles and output names: each stays in its room,
  // whole or cut with "…", and no two texts of one card share a pixel.
  for (QWidget *w : AWurzel->findChildren<QWidget *>()) {
    auto *flaeche = dynamic_cast<TKivERPWorkflowFlaeche *>(w);
    if (!flaeche || !flaeche->isVisible())
      continue;
    flaeche->grab();  // a repaint records what it draws
    const QVector<TKivERPWfText> &texte = flaeche->GezeichneteTexte();
    for (int i = 0; i < texte.size(); ++i) {
      const TKivERPWfText &t = texte[i];
      ++AZaehler.Labels;
      if (t.Gezeigt != t.Text) {
        if (t.Gezeigt.endsWith(QChar(0x2026)))
          ++AZaehler.Gekuerzt;
        else
          funde << QStringLiteral("%1: Workflow-Text \"%2\" cut without \"…\"").arg(AOrt, t.Text);
      }
      if (t.Flaeche.left() < t.Box.left() - 0.5 || t.Flaeche.right() > t.Box.right() + 0.5)
        funde << QStringLiteral("%1: Workflow-Text \"%2\" (%3 px, hat %4 px)")
                     .arg(AOrt, t.Gezeigt, QString::number(t.Flaeche.width(), 'f', 1), QString::number(t.Box.width(), 'f', 1));
      for (int j = i + 1; j < texte.size(); ++j)
        if (t.Knoten >= 0 && texte[j].Knoten == t.Knoten && t.Flaeche.adjusted(0.5, 0.5, -0.5, -0.5).intersects(texte[j].Flaeche))
          funde << QStringLiteral("%1: Workflow-Texte \"%2\" und \"%3\" übereinander").arg(AOrt, t.Gezeigt, texte[j].Gezeigt);
    }
  }
  for (QTabBar *t : AWurzel->findChildren<QTabBar *>()) {
    if (!t->isVisible())
      continue;
    for (int i = 0; i < t->count(); ++i) {
      if (!t->isTabVisible(i) || t->tabText(i).trimmed().isEmpty())
        continue;
      ++AZaehler.Labels;
      const int braucht = QFontMetrics(t->font()).horizontalAdvance(ohneKuerzel(t->tabText(i))) +
                          t->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, t) +
                          (t->tabIcon(i).isNull() ? 0 : t->iconSize().width() + 4);
      if (t->tabRect(i).width() + 1 >= braucht)
        continue;
      if (t->elideMode() != Qt::ElideNone && t->tabToolTip(i) == ohneKuerzel(t->tabText(i))) {
        ++AZaehler.Gekuerzt;
        continue;
      }
      funde << QStringLiteral("%1: Reiter \"%2\" (%3 px, hat %4 px)")
                   .arg(AOrt, t->tabText(i), QString::number(braucht), QString::number(t->tabRect(i).width()));
    }
  }
  return funde;
}

void Bild(QWidget *AWidget, const QString &AName)
{
  const QString ordner = QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/texte");
  QDir().mkpath(ordner);
  AWidget->grab().save(ordner + u'/' + AName + QStringLiteral(".png"));
}

class AbgeschnitteneTexteE2e : public kivTest::TAngemeldeteSuite, public ::testing::WithParamInterface<const char *> {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer({}, 60000, {QStringLiteral("--beispieldaten")});
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
  }
  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    FinalizeERPSprache();
    ERPSpracheInitialisieren({QStringLiteral("--sprache=") + QString::fromLatin1(GetParam())});
    ERPModuleUebersetzen();
    ASSERT_EQ(ERPAktuelleSprache(), QString::fromLatin1(GetParam())) << "the language library lies beside the test";
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    QFile::remove(ERPEinstellungsDatei());
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      FBoxen << AArt + u'|' + ATitel + u'|' + AText;
    };
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    FinalizeUERPAktionen();
    FinalizeUERPSatzsperre();
    FinalizeERPSprache();
    ERPSpracheInitialisieren({QStringLiteral("--sprache=de")});
    ERPModuleUebersetzen();
  }
  // The modules with demo records of the administrator's tenant.
  static QStringList ModuleMitDaten()
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    QStringList module;
    for (int i = 0; i < ERPModulAnzahl(); ++i) {
      TERPModulDef def;
      ERPModulAn(i, def);
      // The mail workspace is a page of its own, no module list.
      if (ERPIstSondermodul(def.Id) || def.Id == QLatin1String("posteingang"))
        continue;
      const auto anzahl = db.Wert(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {def.Id});
      if (anzahl.value_or(QString()) != QLatin1String("1"))
        continue;
      if (db.Wert(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kivServer::Quote(def.Id))).value_or(QStringLiteral("0")).toInt() > 0)
        module << def.Id;
    }
    return module;
  }
  // What the walks open: each module with demo records, and the invoices as the ribbon opens
  // them (the tag names the document type, so the demo's stored invoice design is used): the
  // module's tag and a name for the messages and pictures.
  static QList<std::pair<QString, QString>> Ziele()
  {
    QList<std::pair<QString, QString>> ziele;
    for (const QString &modul : ModuleMitDaten())
      ziele.push_back({modul, modul});
    ziele.push_back({BelegTag(QStringLiteral("R"), ERPText(QStringLiteral("Rechnung"))), QStringLiteral("belege-rechnung")});
    return ziele;
  }
  QStringList FBoxen;
};

TEST_P(AbgeschnitteneTexteE2e, KeinLabelZeigtWenigerAlsSeinenText)
{
  const QString sprache = QString::fromLatin1(GetParam());
  const QString skala = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  const QString praefix = sprache + u'-' + QString(skala).replace(u'.', u'_') + u'-';
  const QStringList module = ModuleMitDaten();
  ASSERT_GE(module.size(), 3) << "the demo data hold customers, articles and documents at least";

  TfrmMain w;
  w.resize(1280, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.StartBeendet(); }, 10000));
  QStringList funde;
  TZaehler zaehler;
  const auto pruefen = [&](const QString &AOrt) {
    QApplication::processEvents();
    const QStringList hier = AbgeschnitteneLabels(&w, AOrt, zaehler) + AbgeschnitteneAndere(&w, AOrt, zaehler);
    if (!hier.isEmpty() || AOrt.startsWith(QLatin1String("kunden/")))
      Bild(&w, praefix + QString(AOrt).replace(u'/', u'_').replace(u' ', u'_'));
    funde << hier;
  };
  pruefen(QStringLiteral("hauptfenster"));
  w.DashboardOeffnen();
  QTest::qWait(300);
  pruefen(QStringLiteral("dashboard"));

  int masken = 0;
  for (const auto &[tag, modul] : Ziele()) {
    w.ModulOeffnen(tag);
    if (!QTest::qWaitFor([&] { return w.AktivesModul() != nullptr && w.AktivesModul()->Rows().size() > 0; }, 5000)) {
      ADD_FAILURE() << modul.toStdString() << ": list not loaded";
      continue;
    }
    TFrameERPModul *m = w.AktivesModul();
    pruefen(modul + QStringLiteral("/liste"));
    if (!m->ErstenDatensatzOeffnen() || !QTest::qWaitFor([&] { return m->ImDetail(); }, 5000))
      continue;  // a module without a mask of its own
    ++masken;
    const QStringList sektionen = m->Detail()->Sektionen();
    if (sektionen.isEmpty())
      pruefen(modul + QStringLiteral("/maske"));
    for (const QString &s : sektionen) {
      m->Detail()->SektionWaehlen(s);
      QTest::qWait(50);
      pruefen(modul + u'/' + s);
    }
    w.Dokumente()->AlleSchliessen();
    QApplication::processEvents();
  }
  EXPECT_GE(masken, 3);
  std::printf("%s, scale %s: %d modules, %d masks, %d labels, %d captions cut with their tooltip\n", qPrintable(sprache),
              qPrintable(skala), int(module.size()), masken, zaehler.Labels, zaehler.Gekuerzt);
  EXPECT_TRUE(funde.isEmpty()) << funde.size() << " cut labels (" << sprache.toStdString() << ", scale " << skala.toStdString()
                               << "):\n"
                               << funde.join(u'\n').toStdString();
  w.Dokumente()->AlleSchliessen();
}

// The status bar's first line, shown under the sign-in, is in the interface language.
TEST_P(AbgeschnitteneTexteE2e, StatuszeileVorDerAnmeldungInDerSprache)
{
  TfrmMain w;
  EXPECT_EQ(w.StatusBar()->LeftText(), QString::fromLatin1(GetParam()) == QLatin1String("en") ? QStringLiteral("Ready")
                                                                                             : QStringLiteral("Bereit"));
}

// Every caption of the demo masks shown in English is English: side captions, check boxes and
// group box titles. A caption counts as left German when the English catalogue neither has it
// as a German text nor as one of its translations; names that read the same in every language
// stand in the list below.
TEST_P(AbgeschnitteneTexteE2e, EnglischeMaskenOhneDeutscheBeschriftung)
{
  if (QLatin1String(GetParam()) != QLatin1String("en"))
    GTEST_SKIP() << "the captions are checked in English";
  TERPSprachInfo info;
  QString fallback;
  QHash<QString, QString> englisch;
  ASSERT_TRUE(ERPSpracheLaden(QStringLiteral("en"), info, fallback, &englisch));
  QSet<QString> uebersetzt;
  for (auto it = englisch.cbegin(); it != englisch.cend(); ++it)
    uebersetzt.insert(it.value());
  // Proper names and codes: the same in every language.
  static const QSet<QString> namen{QStringLiteral("IBAN"), QStringLiteral("BIC"), QStringLiteral("EAN"),
                                   QStringLiteral("GLN"), QStringLiteral("URL"), QStringLiteral("E-Mail"),
                                   QStringLiteral("eCommerce"), QStringLiteral("Leitweg-ID"), QStringLiteral("WIR")};
  const auto deutsch = [&](QString AText) {
    AText = AText.trimmed();
    if (AText.isEmpty() || namen.contains(AText) || uebersetzt.contains(AText))
      return false;
    // Numbers, codes and single letters carry no language.
    static const QRegularExpression ohneSprache(QStringLiteral("^[\\d\\W_]*\\w?[\\d\\W_]*$"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return !ohneSprache.match(AText).hasMatch();
  };

  TfrmMain w;
  w.resize(1280, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.StartBeendet(); }, 10000));
  QMap<QString, QStringList> funde; // German caption -> where
  int beschriftungen = 0, masken = 0;
  const auto sammeln = [&](QWidget *AMaske, const QString &AOrt) {
    QApplication::processEvents();
    const auto melden = [&](const QString &AText) {
      ++beschriftungen;
      if (deutsch(AText) && funde[AText.trimmed()].size() < 3)
        funde[AText.trimmed()] << AOrt;
    };
    for (TKivERPLabel *l : AMaske->findChildren<TKivERPLabel *>())
      if (l->isVisible() && l->objectName() == QLatin1String("Beschriftung"))
        melden(l->text());
    for (TKivERPCheckBox *c : AMaske->findChildren<TKivERPCheckBox *>())
      if (c->isVisible())
        melden(c->text());
    for (TKivERPGroupBox *g : AMaske->findChildren<TKivERPGroupBox *>())
      if (g->isVisible())
        melden(g->title());
  };
  for (const auto &[tag, modul] : Ziele()) {
    w.ModulOeffnen(tag);
    if (!QTest::qWaitFor([&] { return w.AktivesModul() != nullptr && w.AktivesModul()->Rows().size() > 0; }, 5000)) {
      ADD_FAILURE() << modul.toStdString() << ": list not loaded";
      continue;
    }
    TFrameERPModul *m = w.AktivesModul();
    if (!m->ErstenDatensatzOeffnen() || !QTest::qWaitFor([&] { return m->ImDetail(); }, 5000))
      continue;
    ++masken;
    const QStringList sektionen = m->Detail()->Sektionen();
    if (sektionen.isEmpty())
      sammeln(m->Detail(), modul);
    for (const QString &s : sektionen) {
      m->Detail()->SektionWaehlen(s);
      QTest::qWait(20);
      sammeln(m->Detail(), modul + u'/' + s);
    }
    w.Dokumente()->AlleSchliessen();
    QApplication::processEvents();
  }
  EXPECT_GE(masken, 3);
  std::printf("en: %d masks, %d captions, %d German ones\n", masken, beschriftungen, int(funde.size()));
  QStringList liste;
  for (auto it = funde.cbegin(); it != funde.cend(); ++it)
    liste << QStringLiteral("%1  (%2)").arg(it.key(), it.value().join(QStringLiteral(", ")));
  EXPECT_TRUE(funde.isEmpty()) << funde.size() << " German captions in English masks:\n" << liste.join(u'\n').toStdString();
}

// The workflow designer with each of the server's templates put in: its panels, bars and
// dialog texts, and the texts its canvas paints on the cards and edges.
TEST_P(AbgeschnitteneTexteE2e, WorkflowDesignerOhneAbgeschnitteneTexte)
{
  const QString sprache = QString::fromLatin1(GetParam());
  InitializeWorkflow();
  WorkflowDesignerOeffnen();
  TfrmWorkflowDesigner *designer = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = dynamic_cast<TfrmWorkflowDesigner *>(w); d && d->isVisible())
        designer = d;
    return designer != nullptr;
  }, 10000));
  designer->resize(1400, 900);
  QTest::qWait(200);
  TZaehler zaehler;
  QStringList funde;
  const auto pruefen = [&](const QString &AOrt) {
    QApplication::processEvents();
    const QStringList hier = AbgeschnitteneLabels(designer, AOrt, zaehler) + AbgeschnitteneAndere(designer, AOrt, zaehler);
    Bild(designer, sprache + QStringLiteral("-workflow-") + QString(AOrt).replace(u' ', u'_').replace(u'/', u'_'));
    funde << hier;
  };
  pruefen(QStringLiteral("leer"));
  designer->VorgabenZeigen();
  QMenu *vorgaben = designer->findChild<QMenu *>(QStringLiteral("pmVorgaben"));
  ASSERT_NE(vorgaben, nullptr);
  vorgaben->hide();
  const QList<QAction *> aktionen = vorgaben->actions();
  ASSERT_FALSE(aktionen.isEmpty()) << "the server offers workflow templates";
  int texte = 0;
  for (QAction *a : aktionen) {
    a->trigger();
    QTest::qWait(50);
    TKivERPWorkflowFlaeche *flaeche = nullptr;  // no meta object of its own: found by a C++ cast
    for (QWidget *w : designer->findChildren<QWidget *>())
      if (auto *f = dynamic_cast<TKivERPWorkflowFlaeche *>(w); f && f->isVisible())
        flaeche = f;
    ASSERT_NE(flaeche, nullptr);
    pruefen(QStringLiteral("vorlage ") + a->text());
    texte += int(flaeche->GezeichneteTexte().size());
  }
  EXPECT_GT(texte, 2 * int(aktionen.size())) << "every template shows its cards' texts";
  std::printf("%s, workflow designer: %d templates, %d texts, %d cut with \"…\"\n", qPrintable(sprache), int(aktionen.size()),
              zaehler.Labels, zaehler.Gekuerzt);
  EXPECT_TRUE(funde.isEmpty()) << funde.size() << " cut texts:\n" << funde.join(u'\n').toStdString();
  designer->close();
  QApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Sprachen, AbgeschnitteneTexteE2e, ::testing::Values("de", "en"));

}  // namespace
