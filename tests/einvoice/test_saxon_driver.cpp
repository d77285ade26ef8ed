// The tests' Saxon driver (tests/common/kivSaxon.h): what a rule-set check relies on. A run over a
// folder reports every input it could not transform and leaves no report for it, a stylesheet that
// does not compile fails the run instead of passing it, and runs sharing a stylesheet in one batch
// give the same reports as runs on their own.
#include "kivSaxon.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

bool SdWrite(const QString &APath, const QByteArray &AData) {
  QFile F(APath);
  return F.open(QIODevice::WriteOnly) && F.write(AData) == AData.size();
}

QByteArray SdRead(const QString &APath) {
  QFile F(APath);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
}

// Copies the root's name and its "n" attribute; stops on an input whose root says so.
const char kSdXsl[] = R"(<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/*">
    <xsl:if test="@stop"><xsl:message terminate="yes">stopped at <xsl:value-of select="@n"/></xsl:message></xsl:if>
    <seen root="{local-name()}" n="{@n}"/>
  </xsl:template>
</xsl:stylesheet>)";

class SaxonDriver : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(kivSaxon::Missing().isEmpty()) << kivSaxon::Missing().toStdString();
    ASSERT_TRUE(FDir.isValid());
    FXsl = FDir.filePath("copy.xsl");
    ASSERT_TRUE(SdWrite(FXsl, kSdXsl));
    FIn = FDir.filePath("in");
    QDir().mkpath(FIn);
  }
  QTemporaryDir FDir;
  QString FXsl, FIn;
};

TEST_F(SaxonDriver, AFolderRunReportsEachInputThatFailsAndLeavesNoReportForIt) {
  ASSERT_TRUE(SdWrite(FIn + "/a.xml", "<a n='1'/>"));
  ASSERT_TRUE(SdWrite(FIn + "/b.xml", "<b n='2'>not closed"));
  ASSERT_TRUE(SdWrite(FIn + "/c.xml", "<c n='3' stop='yes'/>"));
  ASSERT_TRUE(SdWrite(FIn + "/d.xml", "<d n='4'/>"));
  QDir().mkpath(FIn + "/sub");  // folders inside are not inputs
  const QString Out = FDir.filePath("out");
  const kivSaxon::TResult R = kivSaxon::Run(FXsl, FIn, Out);
  EXPECT_EQ(R.Failed, 2) << R.Messages.toStdString();
  EXPECT_FALSE(R.Ok());
  EXPECT_TRUE(R.Messages.contains("b.xml")) << R.Messages.toStdString();
  EXPECT_TRUE(R.Messages.contains("stopped at 3")) << R.Messages.toStdString();
  EXPECT_TRUE(SdRead(Out + "/a.xml").contains(R"(<seen root="a" n="1"/>)")) << SdRead(Out + "/a.xml").toStdString();
  EXPECT_TRUE(SdRead(Out + "/d.xml").contains(R"(<seen root="d" n="4"/>)"));
  EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"a.xml", "d.xml"}));
}

TEST_F(SaxonDriver, AStylesheetThatDoesNotCompileFailsEveryRunOfIt) {
  ASSERT_TRUE(SdWrite(FIn + "/a.xml", "<a n='1'/>"));
  const QString Broken = FDir.filePath("broken.xsl");
  ASSERT_TRUE(SdWrite(Broken, R"(<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:value-of select="(("/></xsl:template></xsl:stylesheet>)"));
  const auto R = kivSaxon::Run({{Broken, FIn, FDir.filePath("o1")},
                                {FDir.filePath("missing.xsl"), FIn, FDir.filePath("o2")},
                                {Broken, FIn + "/a.xml", FDir.filePath("o3.xml")}});
  for (const kivSaxon::TResult &E : R) {
    EXPECT_EQ(E.Failed, -1) << E.Messages.toStdString();
    EXPECT_FALSE(E.Messages.isEmpty());
  }
  EXPECT_TRUE(QDir(FDir.filePath("o1")).isEmpty());
  EXPECT_FALSE(QFile::exists(FDir.filePath("o3.xml")));
  // The driver goes on with the next request.
  const kivSaxon::TResult Good = kivSaxon::Run(FXsl, FIn + "/a.xml", FDir.filePath("o4.xml"));
  EXPECT_TRUE(Good.Ok()) << Good.Messages.toStdString();
}

TEST_F(SaxonDriver, RunsOfOneBatchGiveTheReportsOfRunsOnTheirOwn) {
  for (int I = 0; I < 30; ++I) ASSERT_TRUE(SdWrite(FIn + QString("/f%1.xml").arg(I), QString("<r n='%1'/>").arg(I).toUtf8()));
  std::vector<kivSaxon::TRun> Batch;
  for (int K = 0; K < 5; ++K) Batch.push_back({FXsl, FIn, FDir.filePath(QString("batch%1").arg(K))});
  const auto R = kivSaxon::Run(Batch);
  const kivSaxon::TResult Alone = kivSaxon::Run(FXsl, FIn, FDir.filePath("alone"));
  ASSERT_TRUE(Alone.Ok()) << Alone.Messages.toStdString();
  for (int K = 0; K < 5; ++K) {
    ASSERT_TRUE(R[size_t(K)].Ok()) << R[size_t(K)].Messages.toStdString();
    for (int I = 0; I < 30; ++I) {
      const QByteArray Report = SdRead(FDir.filePath(QString("batch%1/f%2.xml").arg(K).arg(I)));
      EXPECT_EQ(Report, SdRead(FDir.filePath(QString("alone/f%1.xml").arg(I))));
      EXPECT_TRUE(Report.contains(QString(R"(n="%1")").arg(I).toUtf8())) << Report.toStdString();
    }
  }
}

} // namespace
