// Written invoices checked by real validators: xmllint against the UN/CEFACT D16B schema and the
// profile schemas, Saxon-HE running the EN 16931 rules and each profile's Schematron. The JVM
// starts slowly, so each stylesheet runs over a folder of outputs, in the program's one JVM.
#include "EInvoiceFixtures.h"
#include "kivSaxon.h"

#include "einvoice/cii/kivEInvoice.Cii.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <vector>
#include <QTemporaryDir>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

struct TScopeInfo {
  TeiCiiScope Scope;
  const char *Folder;      // facturx/<folder>, also the output folder name
  const char *Xsd;         // profile schema
  const char *Xsl;         // profile Schematron as XSLT
  const char *Guideline;   // BT-24 written for the profile
  // The EN 16931 rules apply to the profile. EXTENDED is only conformant: its sub-lines carry
  // amounts twice (group and detail), which its own rules expect and EN 16931's sums do not.
  bool En16931Rules;
};

const TScopeInfo kScopes[] = {
    {TeiCiiScope::csMinimum, "minimum", "Factur-X_MINIMUM.xsd", "Factur-X_1.09_MINIMUM.xsl", "urn:factur-x.eu:1p0:minimum", false},
    {TeiCiiScope::csBasicWL, "basicwl", "Factur-X_BASICWL.xsd", "Factur-X_1.09_BASICWL.xsl", "urn:factur-x.eu:1p0:basicwl", false},
    {TeiCiiScope::csBasic, "basic", "Factur-X_BASIC.xsd", "Factur-X_1.09_BASIC.xsl",
     "urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", true},
    {TeiCiiScope::csEN16931, "en16931", "Factur-X_EN16931.xsd", "Factur-X_1.09_EN16931.xsl", "urn:cen.eu:en16931:2017", true},
    {TeiCiiScope::csExtended, "extended", "Factur-X_EXTENDED.xsd", "Factur-X_1.09_EXTENDED.xsl",
     "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", false},
};

QString D16bXsd() { return ReferenceDir() + "/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"; }

// Runs a program; returns its exit code and leaves stdout+stderr in AOutput.
int Run(const QString &AProgram, const QStringList &AArgs, QString &AOutput, int ATimeoutMs = 900000) {
  QProcess P;
  P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(AProgram, AArgs);
  if (!P.waitForStarted()) {
    AOutput = "cannot start " + AProgram;
    return -1;
  }
  P.waitForFinished(ATimeoutMs);
  AOutput = QString::fromUtf8(P.readAll());
  return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -2;
}

QStringList XmlFiles(const QString &ADir) {
  QStringList R;
  for (const QString &F : QDir(ADir).entryList({"*.xml"}, QDir::Files, QDir::Name)) R << ADir + "/" + F;
  return R;
}

void ExpectXsdValid(const QString &AXsd, const QStringList &AFiles) {
  ASSERT_FALSE(AFiles.isEmpty());
  QString Out;
  const int Rc = Run(KIV_XMLLINT, QStringList({"--noout", "--schema", AXsd}) + AFiles, Out);
  EXPECT_EQ(Rc, 0) << QFileInfo(AXsd).fileName().toStdString() << "\n" << Out.left(6000).toStdString();
}

// One Schematron run: a stylesheet over a folder of invoices, and the warnings it may report
// (asserts flagged "warning" whose id or rule name is listed, "*x" for rule names ending in x);
// every other failed assert fails the test.
struct TSchematronRun {
  QString Xsl, InDir, OutDir;
  QStringList AllowedWarnings;
};

// All runs go to the program's one Saxon JVM at once (three at a time there); a stylesheet two
// runs share is compiled once.
void ExpectSchematronClean(const std::vector<TSchematronRun> &ARuns) {
  std::vector<kivSaxon::TRun> Jobs;
  for (const TSchematronRun &R : ARuns) Jobs.push_back({R.Xsl, R.InDir, R.OutDir});
  const std::vector<kivSaxon::TResult> Results = kivSaxon::Run(Jobs);
  for (size_t K = 0; K < ARuns.size(); ++K) {
    const TSchematronRun &R = ARuns[K];
    ASSERT_TRUE(Results[K].Ok()) << R.Xsl.toStdString() << " on " << R.InDir.toStdString() << "\n"
                                 << Results[K].Messages.left(4000).toStdString();
    const QStringList Reports = XmlFiles(R.OutDir);
    EXPECT_EQ(Reports.size(), XmlFiles(R.InDir).size()) << R.OutDir.toStdString();
    for (const QString &File : Reports) {
      QFile F(File);
      ASSERT_TRUE(F.open(QIODevice::ReadOnly));
      auto Svrl = TeiXmlDocument::Parse(F.readAll());
      QStringList Hits;
      for (int I = 0; I < Svrl->Root()->Count(); ++I) {
        const TeiXmlNode *N = Svrl->Root()->GetChild(I);
        if (N->LocalName() != "failed-assert") continue;
        const QString Id = N->Attr("id"), Flag = N->Attr("flag");
        const QString Text = N->ChildText(N->NamespaceURI(), "text").simplified();
        if (Flag == "warning" && std::any_of(R.AllowedWarnings.begin(), R.AllowedWarnings.end(), [&](const QString &W) {
              return W == Id || Text.startsWith("[" + W) || (W.startsWith('*') && Text.section(']', 0, 0).endsWith(W.mid(1)));
            }))
          continue;
        Hits << Id + " [" + Flag + "] " + Text + " at " +
                    N->Attr("location").replace(QRegularExpression(R"(\[namespace-uri\(\)='[^']*'\])"), "").replace("*:", "");
      }
      EXPECT_TRUE(Hits.isEmpty()) << QFileInfo(R.Xsl).fileName().toStdString() << " on "
                                  << QFileInfo(R.InDir).fileName().toStdString() << "/" << QFileInfo(File).fileName().toStdString()
                                  << ":\n" << Hits.join("\n").toStdString();
    }
  }
}

bool PeersPresent() {
  return QFileInfo::exists(KIV_XMLLINT) && kivSaxon::Missing().isEmpty() && QFileInfo::exists(D16bXsd());
}

// Names, namespaces, attributes and text of two trees agree.
void ExpectSameTree(const TeiXmlNode *A, const TeiXmlNode *B, const QString &AWhere) {
  ASSERT_EQ(A->LocalName(), B->LocalName()) << AWhere.toStdString();
  ASSERT_EQ(A->NamespaceURI(), B->NamespaceURI()) << AWhere.toStdString();
  ASSERT_EQ(A->Text(), B->Text()) << AWhere.toStdString();
  ASSERT_EQ(A->Attributes().size(), B->Attributes().size()) << AWhere.toStdString();
  for (qsizetype I = 0; I < A->Attributes().size(); ++I) {
    EXPECT_EQ(A->Attributes()[I].NamespaceURI, B->Attributes()[I].NamespaceURI);
    EXPECT_EQ(A->Attributes()[I].LocalName, B->Attributes()[I].LocalName);
    EXPECT_EQ(A->Attributes()[I].Value, B->Attributes()[I].Value);
  }
  ASSERT_EQ(A->Count(), B->Count()) << AWhere.toStdString();
  for (int I = 0; I < A->Count(); ++I) ExpectSameTree(A->GetChild(I), B->GetChild(I), A->GetChild(I)->Path());
}

} // namespace

TEST(EInvoiceValidation, FixturesMirrorTheExamples) {
  const QStringList Names = ExampleNames();
  ASSERT_EQ(Names.size(), 8) << ReferenceDir().toStdString();
  for (const QString &N : Names) {
    auto I = LoadModel(FixtureDir() + "/" + N + ".json");
    auto Example = TeiXmlDocument::LoadFromFile(ReferenceDir() + "/examples/" + N + ".xml");
    auto Written = WriteCii(*I, TeiCiiScope::csFull, nullptr);
    // Same number of line items and the same amount due as the example.
    const auto Items = [](TeiXmlNode *R) {
      return R->Find(CiiNs::Rsm, "SupplyChainTradeTransaction")->FindAll(CiiNs::Ram, "IncludedSupplyChainTradeLineItem").size();
    };
    EXPECT_EQ(Items(Written->Root()), Items(Example->Root())) << N.toStdString();
    EXPECT_EQ(I->PayableAmount.ToString(2),
              TeiDecimal::Parse(Example->Root()
                                    ->Find(CiiNs::Rsm, "SupplyChainTradeTransaction")
                                    ->Find(CiiNs::Ram, "ApplicableHeaderTradeSettlement")
                                    ->Find(CiiNs::Ram, "SpecifiedTradeSettlementHeaderMonetarySummation")
                                    ->ChildText(CiiNs::Ram, "DuePayableAmount"))
                  .ToString(2))
        << N.toStdString();
  }
}

// The calculation reproduces the totals and VAT breakdown the examples state.
TEST(EInvoiceValidation, CalculateAgreesWithTheExamples) {
  const auto Summary = [](const TeiInvoice &I) {
    QStringList R;
    for (const TeiDecimal *A : {&I.LineTotal, &I.TaxExclusiveAmount, &I.TaxTotal, &I.TaxInclusiveAmount, &I.PayableAmount})
      R << A->ToString(2);
    for (const auto &V : I.VatBreakdown)
      R << V->Category + "|" + V->Rate.ToString() + "|" + V->TaxableAmount.ToString(2) + "|" + V->TaxAmount.ToString(2) + "|" +
               V->ExemptionReason;
    return R.join('\n').toStdString();
  };
  for (const QString &N : ExampleNames()) {
    auto I = LoadModel(FixtureDir() + "/" + N + ".json");
    const std::string Stated = Summary(*I);
    I->Calculate();
    EXPECT_EQ(Summary(*I), Stated) << N.toStdString();
  }
}

TEST(EInvoiceValidation, EveryScopeValidatesWithXmllintAndSaxon) {
  ASSERT_TRUE(PeersPresent()) << "xmllint, java and Saxon-HE are test peers (scripts/install-deps) "
                              << kivSaxon::Missing().toStdString();
  QTemporaryDir Dir;
  std::vector<std::pair<QString, std::unique_ptr<TeiInvoice>>> Models;
  for (const QString &N : ExampleNames()) Models.emplace_back(N, LoadModel(FixtureDir() + "/" + N + ".json"));
  Models.emplace_back("full_model", FullModel());
  for (const TScopeInfo &S : kScopes) {
    const QString Out = Dir.filePath(S.Folder);
    QDir().mkpath(Out);
    for (const auto &[Name, Model] : Models) {
      Model->Guideline = S.Guideline;
      WriteCii(*Model, S.Scope, nullptr)->SaveToFile(Out + "/" + Name + ".xml");
    }
  }
  const QString FullOut = Dir.filePath("full");
  QDir().mkpath(FullOut);
  for (const auto &[Name, Model] : Models) {
    Model->Guideline = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
    WriteCii(*Model, TeiCiiScope::csFull, nullptr)->SaveToFile(FullOut + "/" + Name + ".xml");
  }

  QStringList Everything = XmlFiles(FullOut);
  for (const TScopeInfo &S : kScopes) Everything += XmlFiles(Dir.filePath(S.Folder));
  ExpectXsdValid(D16bXsd(), Everything);
  for (const TScopeInfo &S : kScopes)
    ExpectXsdValid(ReferenceDir() + "/facturx/" + S.Folder + "/" + S.Xsd, XmlFiles(Dir.filePath(S.Folder)));

  // Warnings that are no fault of the writer: the delivery block is mandatory in CII and stays
  // empty when nothing else needs it ("empty elements"); the "-08rev" rules announce the 2026
  // revision of the exemption rules, which the reference examples do not meet either; one example
  // has no delivery date or period, like its original; the unfiltered scope writes detailed
  // payment terms, which EN 16931 does not know.
  const QStringList ProfileWarnings = {"FX-SCH-A-000372", "PEPPOL-EN16931-R008", "*-08rev", "BR-FX-EN-04"};
  const QStringList ExtendedContent = {"CII-SR-408", "CII-SR-452", "CII-SR-453"};
  const QString EnRules = ReferenceDir() + "/en16931-cii/EN16931-CII-validation.xslt";
  std::vector<TSchematronRun> Runs;
  for (const TScopeInfo &S : kScopes) {
    Runs.push_back({ReferenceDir() + "/facturx/" + S.Folder + "/" + S.Xsl, Dir.filePath(S.Folder),
                    Dir.filePath(QStringLiteral("svrl-") + S.Folder), ProfileWarnings});
    if (S.En16931Rules) Runs.push_back({EnRules, Dir.filePath(S.Folder), Dir.filePath(QStringLiteral("svrl-en-") + S.Folder), {}});
  }
  Runs.push_back({EnRules, FullOut, Dir.filePath("svrl-en-full"), ExtendedContent});
  ExpectSchematronClean(Runs);
}

TEST(EInvoiceValidation, ExamplesSurviveParseAndSave) {
  ASSERT_TRUE(PeersPresent()) << kivSaxon::Missing().toStdString();
  QTemporaryDir Dir;
  const QString Out = Dir.filePath("saved");
  QDir().mkpath(Out);
  for (const QString &N : ExampleNames()) {
    auto Doc = TeiXmlDocument::LoadFromFile(ReferenceDir() + "/examples/" + N + ".xml");
    Doc->SaveToFile(Out + "/" + N + ".xml");
    auto Back = TeiXmlDocument::LoadFromFile(Out + "/" + N + ".xml");
    ExpectSameTree(Doc->Root(), Back->Root(), N);
    // Unindented output parses back to the same tree too.
    ExpectSameTree(Doc->Root(), TeiXmlDocument::Parse(Doc->SaveToBytes(false))->Root(), N);
  }
  ExpectXsdValid(D16bXsd(), XmlFiles(Out));
  ExpectSchematronClean({{ReferenceDir() + "/en16931-cii/EN16931-CII-validation.xslt", Out, Dir.filePath("svrl"), {}}});
}
