/*
 * Tests a process-wide registry that creates widgets from class names. Registrations outlast a
 * single test, so each test uses names of its own; a reused name would be refused as already
 * taken.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gui/ClassRegistry.h"

namespace {

TEST(ClassRegistry, CreatesByNameIgnoringAsciiCaseAndKeepsTheFirstCreator)
{
  EXPECT_TRUE(RegisterControlClass<QLabel>("TTestLabelA"));
  // A second registration under the same name in another case changes nothing.
  EXPECT_FALSE(RegisterControlClass<QLineEdit>("ttestlabela"));
  EXPECT_TRUE(IsControlClassRegistered("TTESTLABELA"));

  QWidget parent;
  // The differently cased name still yields a QLabel, proving that the refused QLineEdit did not
  // replace the first creator.
  QWidget *w = CreateControlByClassName("tTestLabelA", &parent);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(qobject_cast<QLabel *>(w), nullptr);
  EXPECT_EQ(w->parentWidget(), &parent);
  // The list keeps the spelling of the first registration, although lookups ignore case.
  EXPECT_TRUE(RegisteredControlClasses().contains("TTestLabelA"));
  EXPECT_FALSE(RegisteredControlClasses().contains("ttestlabela"));
}

TEST(ClassRegistry, RefusesEmptyNamesAndCreatorsAndAnswersNullForUnknownNames)
{
  EXPECT_FALSE(RegisterControlClass("", [](QWidget *p) -> QWidget * { return new QWidget(p); }));
  EXPECT_FALSE(RegisterControlClass("  ", [](QWidget *p) -> QWidget * { return new QWidget(p); }));
  // An empty creator is refused at registration, so creating by name never has to call one.
  EXPECT_FALSE(RegisterControlClass("TTestOhneErzeuger", TKivKlassenErzeuger()));
  EXPECT_FALSE(IsControlClassRegistered("TTestOhneErzeuger"));
  EXPECT_EQ(CreateControlByClassName("TGibtEsNicht", nullptr), nullptr);
  // Only A-Z fold: a dotted capital I is another letter, not "i".
  EXPECT_TRUE(RegisterControlClass<QLabel>("TTestI"));
  EXPECT_FALSE(IsControlClassRegistered(QString::fromUtf8("TTest\u0130")));
}

TEST(ClassRegistry, ACreatorMayUseTheRegistryAndRegistrationRacesPickOneWinner)
{
  RegisterControlClass<QLabel>("TTestInnen");
  // This creator calls back into the registry while it is being run by it, as a composite control
  // would for its children.
  ASSERT_TRUE(RegisterControlClass("TTestAussen", [](QWidget *p) -> QWidget * {
    QWidget *outer = new QWidget(p);
    CreateControlByClassName("TTestInnen", outer); // would deadlock if called under the lock
    return outer;
  }));
  QWidget parent;
  QWidget *outer = CreateControlByClassName("TTestAussen", &parent);
  ASSERT_NE(outer, nullptr);
  // The label is found below the outer widget because the creator passed that widget on as parent.
  EXPECT_EQ(outer->findChildren<QLabel *>().size(), 1);

  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  // Eight threads register the same name at once. Checking and inserting must be one step, or two
  // of them could both find the name free and both report success.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (RegisterControlClass<QWidget>("TTestRennen"))
        ++winners;
    });
  for (auto &t : threads)
    t.join();
  // Read after all threads are joined, so the count is final.
  EXPECT_EQ(winners.load(), 1);
}

} // namespace
