// The program start: its switch rules, the self-test switch of the real program, the call-link
// hand-over, the hooks the start-up fills, and the honest end without a main window.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "connection/uERPUStIdHook.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "html/viewer/uHtmlViewer.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/ClassRegistry.h"
#include "report/model/kivReport.Core.Objects.h"
#include "shell/uERPStart.h"
#include "shell/uERPTheme.h"
#include "shell/uERPVersion.h"
#include "workspace/uERPModulFrame.h"

namespace {

struct TSchalterFall {
  QStringList Argumente;
  bool Gefunden;
  QString Wert;
};

TEST(ERPStart, SchalterRegeln)
{
  const QString s = QStringLiteral("--ressourcen-test");
  const TSchalterFall faelle[] = {
      {{}, false, {}},
      {{"--ressourcen-test"}, false, {}},  // without "=" it is not the switch
      {{"--ressourcen-test=a.txt"}, true, "a.txt"},
      {{"--RESSOURCEN-Test=a.txt"}, true, "a.txt"},
      {{"--ressourcen-test=a.txt", "x", "--ressourcen-test=b.txt"}, true, "b.txt"},
      {{"--ressourcen-test=\"mit leer.txt\""}, true, "mit leer.txt"},
      {{"--ressourcen-test=a\"b\".txt"}, true, "a\"b\".txt"},  // quotes inside stay
      {{"--ressourcen-test=x=y"}, true, "x=y"},
      {{"--ressourcen-test="}, true, ""},
      {{"x--ressourcen-test=a"}, false, {}},
  };
  for (const auto &f : faelle) {
    QString wert = QStringLiteral("unberuehrt");
    EXPECT_EQ(ERPSchalterWert(f.Argumente, s, wert), f.Gefunden) << f.Argumente.join(' ').toStdString();
    if (f.Gefunden)
      EXPECT_EQ(wert, f.Wert) << f.Argumente.join(' ').toStdString();
    else
      EXPECT_EQ(wert, QStringLiteral("unberuehrt"));
  }
}

TEST(ERPStart, AnrufLinkNurAlsErstesArgument)
{
  QStringList weitergegeben;
  bool instanzLaeuft = true;
  ERPIstAnrufLink = [](const QString &A) { return A.startsWith(QStringLiteral("tel:")); };
  ERPAnrufLinkWeitergeben = [&](const QString &L) {
    weitergegeben << L;
    return instanzLaeuft;
  };
  EXPECT_TRUE(ERPAnrufLinkUebergeben({"tel:+4930123"}));
  EXPECT_FALSE(ERPAnrufLinkUebergeben({"--x", "tel:+4930123"}));
  instanzLaeuft = false;  // no running instance: this one starts normally
  EXPECT_FALSE(ERPAnrufLinkUebergeben({"tel:+4930999"}));
  EXPECT_EQ(weitergegeben, (QStringList{"tel:+4930123", "tel:+4930999"}));
  ERPAnrufLinkWeitergeben = [](const QString &) -> bool { throw std::runtime_error("kaputt"); };
  EXPECT_FALSE(ERPAnrufLinkUebergeben({"tel:1"}));
  ERPIstAnrufLink = nullptr;
  ERPAnrufLinkWeitergeben = nullptr;
  EXPECT_FALSE(ERPAnrufLinkUebergeben({"tel:+4930123"}));
}

TEST(ERPStart, VerdrahtungSetztJedenHook)
{
  ERPStartVerdrahten();
  EXPECT_TRUE(ERPSpracheGewaehlt());
  EXPECT_TRUE(static_cast<bool>(ERPMeldungAnzeiger));
  EXPECT_TRUE(static_cast<bool>(ERPFrageSteller));
  EXPECT_TRUE(static_cast<bool>(ERPUStIdOnlinePruefer));
  EXPECT_TRUE(static_cast<bool>(ERPUebersetzer));
  EXPECT_TRUE(static_cast<bool>(ERPSchluesselUebersetzer));
  EXPECT_TRUE(static_cast<bool>(kivToolBar::ToolBarUebersetzer));
  EXPECT_TRUE(static_cast<bool>(kivCodingEditor::CodeEditorUebersetzer));
  EXPECT_TRUE(static_cast<bool>(LayoutServerLader));
  EXPECT_TRUE(static_cast<bool>(LayoutServerSpeicherer));
  // The document list colours its rows with the theme's status colours.
  EXPECT_TRUE(static_cast<bool>(ERPStatusFarbe));
  if (ERPStatusFarbe)
    for (const char *status : {"erledigt", "faellig", "uebergeben", "offen"})
      EXPECT_EQ(ERPStatusFarbe(QLatin1String(status)), StatusFarbe(QLatin1String(status))) << status;
  // The workspace's data hooks, among them the records, rights and list colours.
  EXPECT_TRUE(static_cast<bool>(ERPRechtPruefer));
  EXPECT_TRUE(static_cast<bool>(ERPDatensatzLader));
  EXPECT_TRUE(static_cast<bool>(ERPDatensatzAktualisierer));
  EXPECT_TRUE(static_cast<bool>(ERPDetailTabellenLader));
  EXPECT_TRUE(static_cast<bool>(ERPListenPunktFarbe));
  // Controls that masks create by class name, among them the record collections and line items.
  for (const char *klasse : {"TKivERPGrid", "TKivERPTextfeld", "TKivERPBilder", "TKivERPBildanzeige",
                             "TKivERPVerknuepfungen", "TKivERPPositionen", "TKivERPVerlaufChat"})
    EXPECT_TRUE(IsControlClassRegistered(QString::fromLatin1(klasse))) << klasse;
  // The HTML viewer's unit is started: its class registered, its shared state made; and it stops
  // with the program.
  EXPECT_TRUE(IsControlClassRegistered(QStringLiteral("THtmlViewer")));
  EXPECT_TRUE(kivHtml::IsHtmlViewerInitialized());
  // The report model's seven object classes, in their fixed order.
  EXPECT_EQ(kivReport::TkrObjectRegistry::Classes().size(), 7u);
  // Offline the server knows no text for a key: the default is translated as a program text.
  EXPECT_EQ(ERPSchluesselUebersetzer(QStringLiteral("gibt.es.nicht"), QStringLiteral("Kunde")),
            ERPUebersetzer(QStringLiteral("Kunde")));
  ERPStartBeenden();
  EXPECT_FALSE(kivHtml::IsHtmlViewerInitialized());
}

struct TLaufStart {
  int Exitcode = -1;
  QString Ausgabe;
};

TLaufStart ClientStarten(const QStringList &AArgumente)
{
  QProcess kind;
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  // No display plugin of that name exists: an application object would abort the program.
  umgebung.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("kein-bildschirm"));
  kind.setProcessEnvironment(umgebung);
  kind.setProcessChannelMode(QProcess::MergedChannels);
  kind.start(QString::fromUtf8(KIV_CLIENT), AArgumente);
  TLaufStart lauf;
  if (!kind.waitForFinished(120000)) {
    kind.kill();
    kind.waitForFinished();
    return lauf;
  }
  lauf.Exitcode = kind.exitStatus() == QProcess::NormalExit ? kind.exitCode() : -2;
  lauf.Ausgabe = QString::fromLocal8Bit(kind.readAll());
  return lauf;
}

TEST(ERPStart, SkriptTestImProgrammOhneAnwendungsobjektDerLetzteGewinnt)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString a = dir.filePath(QStringLiteral("a.txt"));
  const QString b = dir.filePath(QStringLiteral("b mit leer.txt"));
  const TLaufStart lauf =
      ClientStarten({QStringLiteral("--skript-test=") + a, QStringLiteral("--SKRIPT-TEST=\"") + b + QLatin1Char('"')});
  EXPECT_EQ(lauf.Exitcode, 0) << lauf.Ausgabe.toStdString();
  EXPECT_FALSE(QFile::exists(a));
  QFile bericht(b);
  ASSERT_TRUE(bericht.open(QIODevice::ReadOnly));
  const QByteArray inhalt = bericht.readAll();
  EXPECT_TRUE(inhalt.startsWith("\xEF\xBB\xBF"));
  EXPECT_GT(inhalt.size(), 100);
}

} // namespace
