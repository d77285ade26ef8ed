// The script help window: filtering the catalogue with group headers, prefilling, handing an
// example to the caller, and one window per process that Esc closes for good.
#include "kivDesignerHilfe.h"

#include "common/kivTestPrint.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "designer/uERPSkriptHilfe.h"
#include "platform/fonts/FontAliases.h"

using namespace kivDesignerTest;

namespace {

class DesignerSkriptHilfe : public ::testing::Test {
protected:
  ~DesignerSkriptHilfe() override
  {
    if (TfrmSkriptHilfe *h = SkriptHilfeInstanz())
      delete h;
  }
  static int Eintraege(QListWidget *AListe)
  {
    int n = 0;
    for (int i = 0; i < AListe->count(); ++i)
      n += AListe->item(i)->data(Qt::UserRole).toInt() >= 0;
    return n;
  }
};

TEST_F(DesignerSkriptHilfe, FilterHeadersAndPrefill)
{
  SkriptHilfeZeigen(QStringLiteral("gibtesnichtxyz"), nullptr);
  TfrmSkriptHilfe *h = SkriptHilfeInstanz();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(h->parent(), nullptr);
  // Nothing matched: the whole catalogue with an empty search box.
  EXPECT_TRUE(h->Suche()->text().isEmpty());
  EXPECT_EQ(Eintraege(h->Liste()), h->Eintraege().size());
  EXPECT_FALSE(h->BtnEinfuegen()->isVisibleTo(h));

  // A search in other case; every header is bold and cannot be selected, the first entry is.
  h->Vorbelegen(QStringLiteral("SETFIELD"));
  EXPECT_EQ(h->Suche()->text(), QStringLiteral("SETFIELD"));
  ASSERT_GT(Eintraege(h->Liste()), 0);
  QStringList gruppen;
  for (int i = 0; i < h->Liste()->count(); ++i) {
    const QListWidgetItem *it = h->Liste()->item(i);
    if (it->data(Qt::UserRole).toInt() >= 0) {
      EXPECT_TRUE(it->text().startsWith(QStringLiteral("    ")));
      continue;
    }
    EXPECT_FALSE(it->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(it->font().bold());
    gruppen << it->text();
  }
  EXPECT_FALSE(gruppen.isEmpty());
  ASSERT_NE(h->Liste()->currentItem(), nullptr);
  const int gewaehlt = h->Liste()->currentItem()->data(Qt::UserRole).toInt();
  ASSERT_GE(gewaehlt, 0);
  // The example's CR LF line breaks show as lines.
  EXPECT_EQ(h->Beispiel()->toPlainText(), QString(h->Eintraege()[gewaehlt].Beispiel).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  EXPECT_FALSE(h->Signatur()->text().isEmpty());
  EXPECT_EQ(h->Beispiel()->font().family(), AliasedFont(QStringLiteral("Consolas"), 13).family());
  DesignerBild(h, QStringLiteral("skripthilfe/setfield.png"));
}

TEST_F(DesignerSkriptHilfe, InsertingReuseAndEsc)
{
  QStringList eingefuegt;
  SkriptHilfeZeigen(QString(), [&](const QString &T) { eingefuegt << T; });
  TfrmSkriptHilfe *h = SkriptHilfeInstanz();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->BtnEinfuegen()->isVisibleTo(h));
  const int i = h->Liste()->currentItem()->data(Qt::UserRole).toInt();
  QListWidgetItem *item = h->Liste()->currentItem();
  emit h->Liste()->itemDoubleClicked(item);
  EXPECT_EQ(eingefuegt, QStringList{h->Eintraege()[i].Beispiel});
  EXPECT_TRUE(h->isVisible());
  // A second caller without callback reuses the window and takes the button away.
  SkriptHilfeZeigen(QString(), nullptr);
  EXPECT_EQ(SkriptHilfeInstanz(), h);
  EXPECT_FALSE(h->BtnEinfuegen()->isVisibleTo(h));
  h->EinfuegenClick();
  EXPECT_EQ(eingefuegt.size(), 1);
  // Esc closes and frees it; the next call builds a new one.
  QTest::keyClick(h, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(SkriptHilfeInstanz(), nullptr);
  SkriptHilfeZeigen(QString(), nullptr);
  EXPECT_NE(SkriptHilfeInstanz(), nullptr);
}

} // namespace
