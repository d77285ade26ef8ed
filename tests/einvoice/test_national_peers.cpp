// The national samples as outside validators see them once read: every sample and the ZUGFeRD
// 1.0 fixture, written as CII in the EN 16931 scope, pass xmllint with the D16B schema, and
// Saxon-HE with the EN 16931 rules reports only the gaps each format leaves (listed below). One
// invoice of each national format embedded into a PDF gives a PDF/A-3 our validator accepts at
// the document level and a factur-x.xml that passes the D16B schema.
#include "EInvoiceFixtures.h"
#include "kivSaxon.h"

#include "write/PdfATestUtil.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Hybrid.h"
#include "pdf/write/kivPdf.Attachments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

struct TNapSource {
  const char *Folder;
  const char *Pattern;
  int Count;
};

// The readable samples of each national format; the ISDOC sample without namespace is no ISDOC.
const TNapSource NapSources[] = {{"finvoice", "*.xml", 4}, {"oioubl", "*.xml", 6}, {"facturae", "*.xml", 4},
                                 {"ebinterface", "*.xml", 6}, {"ksef", "*.xml", 2}, {"isdoc", "sample.isdoc", 1}};

QStringList NapFiles(const QString &ADir, const QString &APattern) {
  QStringList R;
  for (const QString &F : QDir(ADir).entryList({APattern}, QDir::Files, QDir::Name)) R << ADir + "/" + F;
  return R;
}

// Every national sample (and the ZUGFeRD 1.0 fixture) by a file name of its own: folder-base.
QMap<QString, QString> NapAllSamples() {
  QMap<QString, QString> R;
  for (const TNapSource &S : NapSources) {
    const QStringList Files = NapFiles(ReferenceDir() + "/national/" + S.Folder, S.Pattern);
    EXPECT_EQ(Files.size(), S.Count) << S.Folder;
    for (const QString &F : Files) R.insert(QString(S.Folder) + "-" + QFileInfo(F).completeBaseName(), F);
  }
  R.insert("zugferd1-comfort", FixtureDir() + "/zugferd1/comfort.xml");
  return R;
}

bool NapWrite(const QString &APath, const QByteArray &AData) {
  QFile F(APath);
  return F.open(QIODevice::WriteOnly) && F.write(AData) == AData.size();
}

QString NapXsd() { return ReferenceDir() + "/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"; }

void NapXmllint(const QStringList &AFiles) {
  QProcess P;
  P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(KIV_XMLLINT, QStringList({"--noout", "--schema", NapXsd()}) + AFiles);
  ASSERT_TRUE(P.waitForFinished(600000));
  EXPECT_EQ(P.exitCode(), 0) << QString::fromUtf8(P.readAll()).left(6000).toStdString();
}

// Failed asserts of the SVRL reports in ADir as "file: rule" entries.
QStringList NapSvrlFailures(const QString &ADir) {
  QStringList Hits;
  for (const QString &File : NapFiles(ADir, "*.xml")) {
    QFile F(File);
    if (!F.open(QIODevice::ReadOnly)) {
      Hits << "unreadable " + File;
      continue;
    }
    auto Svrl = TeiXmlDocument::Parse(F.readAll());
    for (int I = 0; I < Svrl->Root()->Count(); ++I) {
      const TeiXmlNode *N = Svrl->Root()->GetChild(I);
      if (N->LocalName() != "failed-assert") continue;
      Hits << QFileInfo(File).completeBaseName() + ": " + N->Attr("id");
    }
  }
  Hits.removeDuplicates();
  return Hits;
}

} // namespace

TEST(EInvoiceNationalPeers, SamplesWrittenAsCiiValidate) {
  ASSERT_TRUE(QFileInfo::exists(KIV_XMLLINT) && kivSaxon::Missing().isEmpty())
      << "xmllint, java and Saxon-HE are test peers (scripts/install-deps) " << kivSaxon::Missing().toStdString();
  QTemporaryDir Tmp;
  const QString Cii = Tmp.path() + "/cii", Svrl = Tmp.path() + "/svrl";
  QDir().mkpath(Cii);
  QDir().mkpath(Svrl);
  const auto Samples = NapAllSamples();
  ASSERT_EQ(Samples.size(), 24);
  for (auto It = Samples.cbegin(); It != Samples.cend(); ++It) {
    auto Inv = ReadInvoice(TeiXmlDocument::LoadFromFile(It.value()).get());
    ASSERT_TRUE(NapWrite(Cii + "/" + It.key() + ".xml", WriteCii(*Inv, TeiCiiScope::csEN16931, nullptr)->SaveToBytes(true)));
  }
  NapXmllint(NapFiles(Cii, "*.xml"));
  const kivSaxon::TResult Rules = kivSaxon::Run(ReferenceDir() + "/en16931-cii/EN16931-CII-validation.xslt", Cii, Svrl);
  ASSERT_TRUE(Rules.Ok()) << Rules.Messages.left(4000).toStdString();
  ASSERT_EQ(NapFiles(Svrl, "*.xml").size(), Samples.size());
  QStringList Failures = NapSvrlFailures(Svrl);
  // Business-rule gaps the formats leave, accepted per sample (file: rule):
  static const QStringList Accepted = {
#include "national_accepted_rules.inc"
  };
  QStringList Unexpected;
  for (const QString &F : Failures)
    if (!Accepted.contains(F)) Unexpected << F;
  EXPECT_TRUE(Unexpected.isEmpty()) << Unexpected.join("\n").toStdString();
  // An accepted gap that no longer shows was closed by a reader fix and leaves the list.
  QStringList Stale;
  for (const QString &A : Accepted)
    if (!Failures.contains(A)) Stale << A;
  EXPECT_TRUE(Stale.isEmpty()) << Stale.join("\n").toStdString();
}

TEST(EInvoiceNationalPeers, EachFormatEmbedsAsHybridInvoice) {
  ASSERT_TRUE(QFileInfo::exists(KIV_XMLLINT)) << "xmllint is a test peer (scripts/install-deps)";
  const QMap<QString, QString> One = {
      {"finvoice", ReferenceDir() + "/national/finvoice/invoice.xml"},
      {"oioubl", ReferenceDir() + "/national/oioubl/prices-advanced_real.xml"},
      {"facturae", ReferenceDir() + "/national/facturae/invoice-face.xml"},
      {"ebinterface", ReferenceDir() + "/national/ebinterface/6p1-ebinterface_6p1_sample_ph1.xml"},
      {"ksef", ReferenceDir() + "/national/ksef/invoice-pl-pl.xml"},
      {"isdoc", ReferenceDir() + "/national/isdoc/sample.isdoc"},
      {"zugferd1", FixtureDir() + "/zugferd1/comfort.xml"}};
  QTemporaryDir Tmp;
  QStringList Xmls;
  const QString Artefacts = QString::fromUtf8(KIV_EINVOICE_ARTEFACTS_DIR);
  QDir().mkpath(Artefacts);
  for (auto It = One.cbegin(); It != One.cend(); ++It) {
    SCOPED_TRACE(It.key().toStdString());
    auto Inv = ReadInvoice(TeiXmlDocument::LoadFromFile(It.value()).get());
    auto Doc = PdfATest::Load(PdfATest::PlainPdf());
    EmbedInvoice(Doc.get(), *Inv, 0, nullptr);
    QByteArray Saved;
    auto Again = PdfATest::SaveAndReload(Doc.get(), &Saved);
    const auto Issues = kivPdf::ValidatePdfA(Again.get(), 3);
    EXPECT_TRUE(PdfATest::DocumentLevelIds(Issues, 3).isEmpty()) << PdfATest::DocumentLevelIds(Issues, 3).join("\n").toStdString();
    QByteArray Xml;
    ASSERT_TRUE(kivPdf::PdfGetAttachmentData(Again.get(), "factur-x.xml", Xml));
    const QString Path = Tmp.path() + "/" + It.key() + ".xml";
    ASSERT_TRUE(NapWrite(Path, Xml));
    Xmls << Path;
    NapWrite(Artefacts + "/national-" + It.key() + ".pdf", Saved);
    // The attachment reads back as the invoice that went in.
    auto Back = ReadInvoice(TeiXmlDocument::Parse(Xml).get());
    EXPECT_EQ(Back->Id, Inv->Id);
    EXPECT_EQ(Back->Lines().Count(), Inv->Lines().Count());
  }
  NapXmllint(Xmls);
}
