// CII profile paths, scope mapping and the profile filter.
#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/cii/kivEInvoice.CiiProfiles.h"

#include <gtest/gtest.h>

#include <QMap>

#include <thread>

using namespace kivEInvoice;

namespace {

// Reads the table by index and keeps its stored order, so the sorting check and the list
// comparison below see the raw sequence rather than one rearranged by a set.
QStringList Table(int AProfile) {
  QStringList R;
  for (int I = 0; I < CiiProfileTableSize(AProfile); ++I) R << QString::fromUtf16(CiiProfileTablePath(AProfile, I));
  return R;
}

// These four prefixes carry no trailing slash because each one is also a path in its own right.
// The expected lists use them both alone and with a child name appended.
const QString Agr = "CrossIndustryInvoice/SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement";
const QString Del = "CrossIndustryInvoice/SupplyChainTradeTransaction/ApplicableHeaderTradeDelivery";
const QString Stl = "CrossIndustryInvoice/SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement";
const QString Lin = "CrossIndustryInvoice/SupplyChainTradeTransaction/IncludedSupplyChainTradeLineItem";

// Number of paths a profile adds below a subtree (the subtree's own path counts when new).
int AddedBelow(const QStringList &AAdded, const QString &ASubtree) {
  // The slash in the prefix test keeps siblings with a longer name out. Without it, a subtree
  // ending in ExchangedDocument would also count everything below ExchangedDocumentContext.
  int N = 0;
  for (const QString &P : AAdded)
    if (P == ASubtree || P.startsWith(ASubtree + '/')) ++N;
  return N;
}

} // namespace

TEST(EInvoiceCiiProfiles, TablesHaveTheProfileSizesAndShapes) {
  // Sizes are cumulative, since each profile contains the one before it: 40 + 151 = 191, + 86 =
  // 277, + 164 = 441, + 976 = 1417. The increments are the Totals of the group count test, so both
  // arrays must change together.
  const int Sizes[] = {40, 191, 277, 441, 1417};
  // Depth counts the steps of a path including the root element. CrossIndustryInvoice down to
  // BuyerTradeParty/PostalTradeAddress/CountryID is six steps, which is the depth of the smallest
  // profile.
  const int Depths[] = {6, 6, 8, 9, 9};
  QSet<QString> Previous;
  for (int P = 0; P < CiiProfileCount; ++P) {
    const QStringList T = Table(P);
    EXPECT_EQ(T.size(), Sizes[P]) << P;
    // The slash sorts before letters, so everything below ExchangedDocument comes ahead of
    // ExchangedDocumentContext. A new table entry has to be placed by that rule.
    QStringList Sorted = T;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(T, Sorted) << "sorted by code point";
    // A set drops repeated entries, so equal sizes mean that the table holds each path once. The
    // same set then serves the ancestor and superset checks.
    const QSet<QString> Set(T.begin(), T.end());
    EXPECT_EQ(Set.size(), T.size()) << "no duplicates";
    int Deepest = 0;
    for (const QString &Path : T) {
      const QStringList Steps = Path.split('/');
      Deepest = std::max(Deepest, static_cast<int>(Steps.size()));
      EXPECT_EQ(Steps.first(), "CrossIndustryInvoice");
      // Rebuilds each proper prefix of the path: for a/b/c it looks up a and then a/b. An entry
      // without its parent would be unreachable for a walk that goes down from the root and cuts
      // at the first name not allowed.
      for (int K = 1; K < Steps.size(); ++K)
        EXPECT_TRUE(Set.contains(Steps.mid(0, K).join('/'))) << "ancestor of " << Path.toStdString();
    }
    EXPECT_EQ(Deepest, Depths[P]) << P;
    // Previous is empty in the first round, so the smallest profile is compared with nothing. From
    // then on each profile must hold all paths of its predecessor.
    for (const QString &Path : Previous) EXPECT_TRUE(Set.contains(Path)) << P << " lacks " << Path.toStdString();
    EXPECT_EQ(CiiProfilePaths(P)->size(), Sizes[P]);
    Previous = Set;
  }
  // Valid profile numbers run from 0 to 4. Outside that range the set lookup gives a null pointer,
  // while the path query answers false, so only callers of the former have to check the result.
  EXPECT_EQ(CiiProfilePaths(5), nullptr);
  EXPECT_EQ(CiiProfilePaths(-1), nullptr);
  EXPECT_FALSE(IsCiiPathAllowed(7, "CrossIndustryInvoice"));
}

TEST(EInvoiceCiiProfiles, MinimumIsTheListedSet) {
  // Written in the table's own sorted order, because the list comparison at the end is sensitive
  // to order as well as content. A path added to this profile must go into its sorted place here
  // too.
  const QStringList Expected = {
      "CrossIndustryInvoice", "CrossIndustryInvoice/ExchangedDocument", "CrossIndustryInvoice/ExchangedDocument/ID",
      "CrossIndustryInvoice/ExchangedDocument/IssueDateTime",
      "CrossIndustryInvoice/ExchangedDocument/IssueDateTime/DateTimeString",
      "CrossIndustryInvoice/ExchangedDocument/TypeCode", "CrossIndustryInvoice/ExchangedDocumentContext",
      "CrossIndustryInvoice/ExchangedDocumentContext/BusinessProcessSpecifiedDocumentContextParameter",
      "CrossIndustryInvoice/ExchangedDocumentContext/BusinessProcessSpecifiedDocumentContextParameter/ID",
      "CrossIndustryInvoice/ExchangedDocumentContext/GuidelineSpecifiedDocumentContextParameter",
      "CrossIndustryInvoice/ExchangedDocumentContext/GuidelineSpecifiedDocumentContextParameter/ID",
      "CrossIndustryInvoice/SupplyChainTradeTransaction", Agr, Agr + "/BuyerOrderReferencedDocument",
      Agr + "/BuyerOrderReferencedDocument/IssuerAssignedID", Agr + "/BuyerReference", Agr + "/BuyerTradeParty",
      Agr + "/BuyerTradeParty/Name", Agr + "/BuyerTradeParty/PostalTradeAddress",
      Agr + "/BuyerTradeParty/PostalTradeAddress/CountryID", Agr + "/BuyerTradeParty/SpecifiedLegalOrganization",
      Agr + "/BuyerTradeParty/SpecifiedLegalOrganization/ID", Agr + "/BuyerTradeParty/SpecifiedTaxRegistration",
      Agr + "/BuyerTradeParty/SpecifiedTaxRegistration/ID", Agr + "/SellerTradeParty", Agr + "/SellerTradeParty/Name",
      Agr + "/SellerTradeParty/PostalTradeAddress", Agr + "/SellerTradeParty/PostalTradeAddress/CountryID",
      Agr + "/SellerTradeParty/SpecifiedLegalOrganization", Agr + "/SellerTradeParty/SpecifiedLegalOrganization/ID",
      Agr + "/SellerTradeParty/SpecifiedTaxRegistration", Agr + "/SellerTradeParty/SpecifiedTaxRegistration/ID", Del,
      Stl, Stl + "/InvoiceCurrencyCode", Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation",
      Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation/DuePayableAmount",
      Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation/GrandTotalAmount",
      Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation/TaxBasisTotalAmount",
      Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation/TaxTotalAmount"};
  EXPECT_EQ(Table(0), Expected);
}

TEST(EInvoiceCiiProfiles, GroupCountsOfWhatEachProfileAdds) {
  const QString Ex = "CrossIndustryInvoice/ExchangedDocument";
  using Groups = QList<std::pair<QString, int>>;
  // Entry P - 1 holds what profile P adds to profile P - 1. A subtree that already existed counts
  // only its new descendants, a new one counts itself too. BuyerTradeParty shows how they fit: 8
  // paths in the first profile, then 11, 11 and 13 more make 43, the same number as a party that
  // first appears in the last profile, such as BuyerAgentTradeParty.
  const Groups Added[] = {
      // BASIC WL
      {{Ex + "/IncludedNote", 3}, {Agr + "/BuyerOrderReferencedDocument", 2}, {Agr + "/BuyerTradeParty", 11},
       {Agr + "/ContractReferencedDocument", 4}, {Agr + "/SellerTaxRepresentativeTradeParty", 19},
       {Agr + "/SellerTradeParty", 11}, {Del + "/ActualDeliverySupplyChainEvent", 3},
       {Del + "/DespatchAdviceReferencedDocument", 4}, {Del + "/ShipToTradeParty", 19}, {Stl + "/ApplicableTradeTax", 9},
       {Stl + "/BillingSpecifiedPeriod", 5}, {Stl + "/CreditorReferenceID", 1}, {Stl + "/InvoiceReferencedDocument", 4},
       {Stl + "/PayeeTradeParty", 19}, {Stl + "/PaymentReference", 1},
       {Stl + "/ReceivableSpecifiedTradeAccountingAccount", 2}, {Stl + "/SpecifiedTradeAllowanceCharge", 17},
       {Stl + "/SpecifiedTradePaymentTerms", 5}, {Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation", 4},
       {Stl + "/SpecifiedTradeSettlementPaymentMeans", 7}, {Stl + "/TaxCurrencyCode", 1}},
      // BASIC
      {{Lin, 86}, {Lin + "/AssociatedDocumentLineDocument", 5}, {Lin + "/SpecifiedLineTradeAgreement", 41},
       {Lin + "/SpecifiedLineTradeDelivery", 2}, {Lin + "/SpecifiedLineTradeSettlement", 34},
       {Lin + "/SpecifiedTradeProduct", 3}},
      // EN 16931
      {{Agr + "/AdditionalReferencedDocument", 10}, {Agr + "/BuyerOrderReferencedDocument", 6},
       {Agr + "/BuyerTradeParty", 11}, {Agr + "/ContractReferencedDocument", 6},
       {Agr + "/SellerOrderReferencedDocument", 10}, {Agr + "/SellerTaxRepresentativeTradeParty", 11},
       {Agr + "/SellerTradeParty", 11}, {Agr + "/SpecifiedProcuringProject", 3},
       {Del + "/DespatchAdviceReferencedDocument", 6}, {Del + "/ReceivingAdviceReferencedDocument", 10},
       {Del + "/ShipToTradeParty", 11}, {Stl + "/ApplicableTradeTax", 2}, {Stl + "/InvoiceReferencedDocument", 6},
       {Stl + "/PayeeTradeParty", 11}, {Stl + "/SpecifiedTradeAllowanceCharge", 2},
       {Stl + "/SpecifiedTradeSettlementHeaderMonetarySummation", 1}, {Stl + "/SpecifiedTradeSettlementPaymentMeans", 7},
       {Lin + "/SpecifiedLineTradeAgreement", 14}, {Lin + "/SpecifiedLineTradeSettlement", 16},
       {Lin + "/SpecifiedTradeProduct", 10}},
      // EXTENDED
      {{Ex + "/CopyIndicator", 2}, {Ex + "/EffectiveSpecifiedPeriod", 8}, {Ex + "/IncludedNote/ContentCode", 1},
       {Ex + "/LanguageID", 1}, {Ex + "/Name", 1}, {"CrossIndustryInvoice/ExchangedDocumentContext/TestIndicator", 2},
       {Agr + "/ApplicableTradeDeliveryTerms", 5}, {Agr + "/BuyerAgentTradeParty", 43},
       {Agr + "/BuyerTaxRepresentativeTradeParty", 43}, {Agr + "/BuyerTradeParty", 13},
       {Agr + "/ProductEndUserTradeParty", 43}, {Agr + "/QuotationReferencedDocument", 10},
       {Agr + "/SalesAgentTradeParty", 43}, {Agr + "/SellerTaxRepresentativeTradeParty", 13},
       {Agr + "/SellerTradeParty", 13}, {Agr + "/UltimateCustomerOrderReferencedDocument", 10},
       {Del + "/DeliveryNoteReferencedDocument", 10}, {Del + "/RelatedSupplyChainConsignment", 3},
       {Del + "/ShipFromTradeParty", 43}, {Del + "/ShipToTradeParty", 13}, {Del + "/UltimateShipToTradeParty", 43},
       {Stl + "/ApplicableTradeTax", 2}, {Stl + "/BillingSpecifiedPeriod", 3}, {Stl + "/InvoiceIssuerReference", 1},
       {Stl + "/InvoiceeTradeParty", 43}, {Stl + "/InvoicerTradeParty", 43}, {Stl + "/PayeeTradeParty", 13},
       {Stl + "/PayerTradeParty", 43}, {Stl + "/ReceivableSpecifiedTradeAccountingAccount", 1},
       {Stl + "/SpecifiedAdvancePayment", 27}, {Stl + "/SpecifiedFinancialAdjustment", 3},
       {Stl + "/SpecifiedLogisticsServiceCharge", 16}, {Stl + "/SpecifiedTradeAllowanceCharge", 4},
       {Stl + "/SpecifiedTradePaymentTerms", 58}, {Stl + "/SpecifiedTradeSettlementPaymentMeans", 3},
       {Stl + "/TaxApplicableTradeCurrencyExchange", 6}, {Lin + "/AssociatedDocumentLineDocument", 4},
       {Lin + "/SpecifiedLineTradeAgreement", 132}, {Lin + "/SpecifiedLineTradeDelivery", 122},
       {Lin + "/SpecifiedLineTradeSettlement", 25}, {Lin + "/SpecifiedTradeProduct", 64}},
  };
  const int Totals[] = {151, 86, 164, 976};
  for (int P = 1; P < CiiProfileCount; ++P) {
    const QStringList Before = Table(P - 1);
    const QSet<QString> Old(Before.begin(), Before.end());
    // Only paths missing from the preceding profile are collected. Comparing with that one is
    // enough, as each profile includes all earlier ones.
    QStringList New;
    for (const QString &Path : Table(P))
      if (!Old.contains(Path)) New << Path;
    EXPECT_EQ(New.size(), Totals[P - 1]) << P;
    int Sum = 0;
    for (const auto &[Subtree, Count] : Added[P - 1]) {
      EXPECT_EQ(AddedBelow(New, Subtree), Count) << P << " " << Subtree.toStdString();
      // The whole line item is left out of the sum because its parts are listed as well, and
      // adding both would count them twice.
      if (Subtree != Lin) Sum += Count;
    }
    // The groups cover every added path (BASIC lists the line item and then its parts).
    EXPECT_EQ(Sum + (P == 2 ? 1 : 0), Totals[P - 1]) << P;
  }
}

TEST(EInvoiceCiiProfiles, ScopeFromGuideline) {
  // The cases pin down that letter case does not matter, that basicwl is not taken for basic, and
  // that the EN 16931 prefix alone does not decide: followed by a basic or extended suffix it
  // gives that scope, and followed by the xrechnung_3.0 suffix it gives the full scope.
  const QMap<QString, TeiCiiScope> Cases = {
      {"urn:factur-x.eu:1p0:minimum", TeiCiiScope::csMinimum},
      {"urn:factur-x.eu:1p0:basicwl", TeiCiiScope::csBasicWL},
      {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", TeiCiiScope::csBasic},
      {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", TeiCiiScope::csExtended},
      {"URN:CEN.EU:EN16931:2017", TeiCiiScope::csEN16931},
      {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", TeiCiiScope::csFull},
      {"", TeiCiiScope::csFull},
      {"urn:ferd:CrossIndustryDocument:invoice:1p0:BASIC", TeiCiiScope::csBasic},
  };
  for (auto It = Cases.begin(); It != Cases.end(); ++It)
    EXPECT_EQ(CiiScopeFromGuideline(It.key()), It.value()) << It.key().toStdString();
}

TEST(EInvoiceCiiProfiles, FilterCutsAndWarnsOncePerPath) {
  const QString Ram = CiiNs::Ram;
  TeiXmlDocument Doc;
  TeiXmlNode *Root = Doc.CreateRoot(CiiNs::Rsm, "CrossIndustryInvoice");
  TeiXmlNode *Ex = Root->Add(CiiNs::Rsm, "ExchangedDocument");
  Ex->AddText(Ram, "ID", "R1");
  // Two notes with the same path must lead to a single warning. Their Content children get none of
  // their own, since the cut is reported at the topmost element that goes.
  Ex->Add(Ram, "IncludedNote")->AddText(Ram, "Content", "eins");
  Ex->Add(Ram, "IncludedNote")->AddText(Ram, "Content", "zwei");
  Ex->Add(Ram, "Name");  // empty: removed silently
  TeiXmlNode *Seller = Root->Add(CiiNs::Rsm, "SupplyChainTradeTransaction")
                           ->Add(Ram, "ApplicableHeaderTradeAgreement")
                           ->Add(Ram, "SellerTradeParty");
  // Addr and Ex are used again after filtering. That works because both elements are allowed in
  // profile 0 and stay in the tree; no pointer to a removed element is kept.
  TeiXmlNode *Addr = Seller->Add(Ram, "PostalTradeAddress");
  Addr->AddText(Ram, "LineOne", "Hauptstr. 1");
  Addr->AddText(Ram, "CityName", "Berlin");
  // CountryID is the one address field that profile 0 allows. The attribute shows that a kept
  // element passes through the filter unchanged.
  Addr->AddText(Ram, "CountryID", "DE")->SetAttr("x", "kept");
  QStringList W;
  FilterByProfile(Root, 0, &W);
  const QString Cut = "Im Profil nicht vorgesehen, weggelassen: ";
  // The warnings come in reverse document order: CityName was added after LineOne, and the note
  // stands before both. The comparison depends on this order, so a change in the direction of the
  // walk would fail here.
  EXPECT_EQ(W, QStringList({Cut + Agr + "/SellerTradeParty/PostalTradeAddress/CityName",
                            Cut + Agr + "/SellerTradeParty/PostalTradeAddress/LineOne",
                            Cut + "CrossIndustryInvoice/ExchangedDocument/IncludedNote"}));
  // Stops the test on a wrong count, because the next lines access the first child directly.
  ASSERT_EQ(Addr->Count(), 1);
  EXPECT_EQ(Addr->GetChild(0)->LocalName(), "CountryID");
  EXPECT_EQ(Addr->GetChild(0)->Attr("x"), "kept");
  // Of the four children, the ID, two notes and the empty Name, just the ID is left.
  EXPECT_EQ(Ex->Count(), 1);

  // Without a list the same elements go; a foreign root loses every child.
  TeiXmlDocument Other;
  TeiXmlNode *R = Other.CreateRoot("urn:x", "Invoice");
  // Both child names are valid below CrossIndustryInvoice in the largest profile. They still go,
  // because the path is judged from the root and no allowed path starts with Invoice.
  R->AddText("urn:x", "ExchangedDocument", "x");
  R->Add("urn:x", "SupplyChainTradeTransaction");
  FilterByProfile(R, 4, nullptr);
  EXPECT_EQ(R->Count(), 0);
}

// The name tree the filter walks answers exactly like the path sets, for every path of every profile.
TEST(EInvoiceCiiProfiles, PathTreesAgreeWithTheSets) {
  // Pools the paths of all profiles, so the smaller ones are also asked about paths they must
  // refuse. Repeated paths do no harm. The tables give 40 + 191 + 277 + 441 + 1417 = 2366 probes,
  // and four made-up ones follow.
  QStringList All;
  for (int P = 0; P < CiiProfileCount; ++P)
    for (int I = 0; I < CiiProfileTableSize(P); ++I) All.append(QString::fromUtf16(CiiProfileTablePath(P, I)));
  // These cover an unknown child, a foreign root, a known name below a foreign root, and a
  // trailing slash, which splits into an extra empty step that must match nothing.
  All.append({"CrossIndustryInvoice/Nothing", "Invoice", "Invoice/ExchangedDocument", "CrossIndustryInvoice/ExchangedDocument/"});
  for (int P = 0; P < CiiProfileCount; ++P) {
    const TeiCiiPathTree *Tree = CiiProfileTree(P);
    // Ends the test on a missing tree, as the loop below dereferences it for each path.
    ASSERT_NE(Tree, nullptr);
    int Mismatches = 0;
    for (const QString &Path : std::as_const(All)) {
      // Node 0 lies above the document root, so the first step looked up is the root element's
      // name itself.
      int Node = 0;
      // A negative node means that the name was not found. The guard keeps it negative for the
      // remaining steps and never passes it back as a parent index.
      for (const QString &Step : Path.split(QLatin1Char('/')))
        if (Node >= 0) Node = Tree->Child(Node, Step);
      if ((Node >= 0) != IsCiiPathAllowed(P, Path)) ++Mismatches;
    }
    EXPECT_EQ(Mismatches, 0) << P;
  }
  EXPECT_EQ(CiiProfileTree(-1), nullptr);
  EXPECT_EQ(CiiProfileTree(CiiProfileCount), nullptr);
}

TEST(EInvoiceCiiProfiles, ConcurrentFirstUseBuildsOneSet) {
  // Earlier tests in the same process may have built the sets already. Dropping them first makes
  // the threads compete for the initial build instead of reading a finished set.
  FreeCiiProfilePaths();
  // One slot per thread, so the writes need no lock. The slots are read only after all threads
  // have been joined.
  const TeiCiiPathSet *Seen[8] = {};
  std::vector<std::thread> Threads;
  // T is captured by value because the loop goes on changing it while the threads run; by
  // reference, a thread could write to another one's slot.
  for (int T = 0; T < 8; ++T) Threads.emplace_back([&Seen, T] { Seen[T] = CiiProfilePaths(4); });
  for (auto &T : Threads) T.join();
  for (const TeiCiiPathSet *S : Seen) EXPECT_EQ(S, Seen[0]);
  // The full size shows that the shared set is complete, and the last check that a later call
  // returns the same set instead of building another.
  EXPECT_EQ(Seen[0]->size(), 1417);
  EXPECT_EQ(CiiProfilePaths(4), Seen[0]);
}
