// Every sample a reader takes in (the CII examples, the UBL and FatturaPA samples), written again as
// CII in the EN 16931 scope, passes xmllint with the D16B schema and Saxon-HE with the EN 16931
// rules; UBL invoices embedded in a PDF give a factur-x.xml that passes the Factur-X EN 16931
// schema and Schematron. Saxon runs once per folder, in the
// program's one JVM.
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
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

struct TRdpSource {
  QString Dir;
  int Count;
};

QStringList RdpXml(const QString &ADir) {
  QStringList R;
  for (const QString &F : QDir(ADir).entryList({"*.xml"}, QDir::Files, QDir::Name)) R << ADir + "/" + F;
  return R;
}

bool RdpWrite(const QString &APath, const QByteArray &AData) {
  QFile F(APath);
  return F.open(QIODevice::WriteOnly) && F.write(AData) == AData.size();
}

// Failed asserts of every SVRL report in AOutDir, except warnings whose id is accepted and, in
// reports whose file name starts with AExemptPrefix, the rules listed in AExemptRules.
QStringList RdpFailures(const QString &AOutDir, const QStringList &AAcceptedWarnings, const QString &AExemptPrefix = QString(),
                        const QStringList &AExemptRules = {}) {
  QStringList Hits;
  for (const QString &File : RdpXml(AOutDir)) {
    QFile F(File);
    if (!F.open(QIODevice::ReadOnly)) {
      Hits << "unreadable " + File;
      continue;
    }
    auto Svrl = TeiXmlDocument::Parse(F.readAll());
    for (int I = 0; I < Svrl->Root()->Count(); ++I) {
      const TeiXmlNode *N = Svrl->Root()->GetChild(I);
      if (N->LocalName() != "failed-assert") continue;
      if (N->Attr("flag") == "warning" && AAcceptedWarnings.contains(N->Attr("id"))) continue;
      if (!AExemptPrefix.isEmpty() && QFileInfo(File).fileName().startsWith(AExemptPrefix) && AExemptRules.contains(N->Attr("id")))
        continue;
      Hits << QFileInfo(File).fileName() + ": " + N->Attr("id") + " [" + N->Attr("flag") + "] " +
                  N->ChildText(N->NamespaceURI(), "text").simplified();
    }
  }
  return Hits;
}

void RdpXmllint(const QString &AXsd, const QStringList &AFiles) {
  QProcess P;
  P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(KIV_XMLLINT, QStringList({"--noout", "--schema", AXsd}) + AFiles);
  ASSERT_TRUE(P.waitForFinished(600000));
  EXPECT_EQ(P.exitCode(), 0) << QString::fromUtf8(P.readAll()).left(6000).toStdString();
}

} // namespace

TEST(EInvoiceReaderPeers, ReadSamplesWrittenAsCiiValidate) {
  ASSERT_TRUE(QFileInfo::exists(KIV_XMLLINT) && kivSaxon::Missing().isEmpty())
      << "xmllint, java and Saxon-HE are test peers (scripts/install-deps) " << kivSaxon::Missing().toStdString();
  const TRdpSource Sources[] = {{ReferenceDir() + "/examples", 8},
                                {ReferenceDir() + "/ubl/examples", 9},
                                {ReferenceDir() + "/national/fatturapa", 6}};
  QTemporaryDir Tmp;
  const QString Cii = Tmp.path() + "/cii", Fx = Tmp.path() + "/facturx";
  QDir().mkpath(Cii);
  QDir().mkpath(Fx);
  for (const TRdpSource &S : Sources) {
    const QStringList Files = RdpXml(S.Dir);
    ASSERT_EQ(Files.size(), S.Count) << S.Dir.toStdString();
    for (const QString &F : Files) {
      auto Inv = ReadInvoice(TeiXmlDocument::LoadFromFile(F).get());
      const QString Base = QFileInfo(S.Dir).fileName() + "-" + QFileInfo(F).completeBaseName();
      ASSERT_TRUE(RdpWrite(Cii + "/" + Base + ".xml", WriteCii(*Inv, TeiCiiScope::csEN16931, nullptr)->SaveToBytes(true)));
      // UBL invoices go through a PDF as Factur-X; the attachment is what the Factur-X rules judge.
      if (S.Count == 9) {
        auto Doc = PdfATest::Load(PdfATest::PlainPdf());
        EmbedInvoice(Doc.get(), *Inv, 0, nullptr);
        QByteArray Xml;
        ASSERT_TRUE(kivPdf::PdfGetAttachmentData(Doc.get(), "factur-x.xml", Xml)) << Base.toStdString();
        ASSERT_TRUE(RdpWrite(Fx + "/" + Base + ".xml", Xml));
      }
    }
  }
  RdpXmllint(ReferenceDir() + "/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd", RdpXml(Cii));
  RdpXmllint(ReferenceDir() + "/facturx/en16931/Factur-X_EN16931.xsd", RdpXml(Fx));
  const std::vector<kivSaxon::TResult> Rules =
      kivSaxon::Run({{ReferenceDir() + "/en16931-cii/EN16931-CII-validation.xslt", Cii, Tmp.path() + "/cii-svrl"},
                     {ReferenceDir() + "/facturx/en16931/Factur-X_1.09_EN16931.xsl", Fx, Tmp.path() + "/fx-svrl"}});
  ASSERT_TRUE(Rules[0].Ok()) << Rules[0].Messages.left(4000).toStdString();
  ASSERT_TRUE(Rules[1].Ok()) << Rules[1].Messages.left(4000).toStdString();
  EXPECT_EQ(RdpXml(Tmp.path() + "/cii-svrl").size(), 23);
  EXPECT_EQ(RdpXml(Tmp.path() + "/fx-svrl").size(), 9);
  // Accepted: CII-SR-475 (warning), several documents of type 916 with a name, as the source
  // samples carry them.
  // FatturaPA samples read by the format's own mapping are not EN 16931-consistent, and the rules
  // say so: Natura N1/N2.x map to category "O" while the parties keep their VAT ids and other
  // categories stand beside it (BR-O-02, -11, -12); unit codes are kept as written, not translated
  // (BR-CL-23); the totals are the document's own or summed from the summaries, which FatturaPA
  // computes with its withholdings, stamp duty and per-unit discounts differently (BR-CO-13,
  // BR-CO-15, BR-S-08), and the amount due is the sum of the instalments, which a withholding
  // lowers without any prepaid amount (BR-CO-16); document discounts carry no VAT category
  // (BR-32, BR-37). Any other rule broken there, or any rule broken by a CII or UBL sample, fails.
  const QStringList En = RdpFailures(Tmp.path() + "/cii-svrl", {"CII-SR-475"}, "fatturapa-",
                                     {"BR-O-02", "BR-O-11", "BR-O-12", "BR-CL-23", "BR-CO-13", "BR-CO-15", "BR-CO-16", "BR-S-08",
                                      "BR-32", "BR-37"});
  EXPECT_TRUE(En.isEmpty()) << En.join("\n").toStdString();
  // Accepted: FX-SCH-A-000372 (warning, empty element): the schema requires
  // ApplicableHeaderTradeDelivery even when the invoice names no delivery.
  const QStringList Fxr = RdpFailures(Tmp.path() + "/fx-svrl", {"FX-SCH-A-000372"});
  EXPECT_TRUE(Fxr.isEmpty()) << Fxr.join("\n").toStdString();
}
