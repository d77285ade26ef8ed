// The designer frame as it looks: the palette reaches the content panels (tree, inspector, data,
// messages, script) with readable text, and the inspector's rows stand in their places right
// after a change, before the event loop has run.
#include "MainFrameTestHelpers.h"

#include "report/designer/kivReport.Designer.TreeFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollArea>

#include <utility>
#include <vector>

using namespace kivReport;
using namespace kivMainFrameTest;

namespace {

using kivDockManager::TkivDockPalette;

void LookSavePicture(const QImage &AImage, const QString &AName)
{
  const QString dir = QString::fromUtf8(KIV_DESIGNER_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  ASSERT_TRUE(AImage.save(dir + u'/' + AName));
}

// Share of the picture's pixels that are pure white.
double LookWhiteShare(const QImage &AImage)
{
  qint64 white = 0, all = 0;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x, ++all)
      if ((AImage.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu)
        ++white;
  return all ? double(white) / double(all) : 0;
}

int LookLuminance(const QColor &AColor) { return KrColorLuminance(AColor.rgba()); }

class DesignerFrameLook : public DesignerFrameFixture {};

} // namespace

TEST_F(DesignerFrameLook, DarkPaletteReachesEveryContentPanelWithReadableText)
{
  Frame->LoadFromFile(QString::fromUtf8(KIV_DESIGNER_INVOICE));
  Frame->show();
  QCoreApplication::sendPostedEvents();
  const TkivDockPalette dark = TkivDockPalette::Dark();
  Frame->ApplyPalette(dark);
  QCoreApplication::sendPostedEvents();
  const std::vector<std::pair<const char *, QWidget *>> panels = {
    {"tree", Frame->TreeFrame()},         {"inspector", Frame->InspectorFrame()}, {"data", Frame->DataFrame()},
    {"messages", Frame->MessagesFrame()}, {"script", Frame->ScriptFrame()}};
  for (const auto &[name, panel] : panels) {
    SCOPED_TRACE(name);
    ASSERT_NE(panel, nullptr);
    const QPalette pal = panel->palette();
    EXPECT_EQ(pal.color(QPalette::Window).rgba(), dark.Content);
    EXPECT_EQ(pal.color(QPalette::Base).rgba(), dark.Content);
    // The built-in dark palette pairs a light content with light text: the panels read anyway.
    EXPECT_GT(std::abs(LookLuminance(pal.color(QPalette::Text)) - LookLuminance(pal.color(QPalette::Base))), 100);
    EXPECT_GT(std::abs(LookLuminance(pal.color(QPalette::WindowText)) - LookLuminance(pal.color(QPalette::Window))), 100);
    EXPECT_GT(std::abs(LookLuminance(pal.color(QPalette::HighlightedText)) - LookLuminance(pal.color(QPalette::Highlight))), 100);
    const QImage picture = panel->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LT(LookWhiteShare(picture), 0.05) << "the panel still paints white";
  }
  // The muted texts of the inspector (read-only values) read on the content as well.
  const QColor muted = Frame->InspectorFrame()->EventHint()->palette().color(QPalette::WindowText);
  EXPECT_GT(std::abs(LookLuminance(muted) - LookLuminance(QColor::fromRgba(dark.Content))), 60);
  const QColor header = Frame->InspectorFrame()->HeaderLabel()->palette().color(QPalette::WindowText);
  EXPECT_GT(std::abs(LookLuminance(header) - LookLuminance(QColor::fromRgba(dark.Header))), 100);
  const QImage headerPicture = Frame->InspectorFrame()->HeaderPanel->grab().toImage();
  EXPECT_EQ(headerPicture.pixel(1, 1), dark.Header) << "the inspector's header shows the header colour";
  EXPECT_GT(std::abs(LookLuminance(Frame->StatusLabel()->palette().color(QPalette::WindowText)) -
                     LookLuminance(QColor::fromRgba(dark.Header))),
            100);
  LookSavePicture(Frame->grab().toImage(), QStringLiteral("designer-panels-dark.png"));

  // Back to light: the panels follow, nothing stays dark.
  const TkivDockPalette light = TkivDockPalette::Light();
  Frame->ApplyPalette(light);
  for (const auto &[name, panel] : panels) {
    SCOPED_TRACE(name);
    EXPECT_EQ(panel->palette().color(QPalette::Base).rgba(), light.Content);
    EXPECT_EQ(panel->palette().color(QPalette::Text).rgba(), light.Text);
  }
  Frame->hide();
}

TEST_F(DesignerFrameLook, HostPaletteWithADarkContentGetsLightText)
{
  // A host style with a dark background keeps it as the content and its own light text.
  const TkivDockPalette host = KrHostPaletteFrom(0xFF202020u, 0xFFF0F0F0u);
  Frame->ApplyPalette(host);
  const QPalette pal = Frame->MessagesFrame()->palette();
  EXPECT_EQ(pal.color(QPalette::Base).rgba(), 0xFF202020u);
  EXPECT_EQ(pal.color(QPalette::Text).rgba(), host.Text);
  EXPECT_EQ(KrReadableOn(0xFF202020u, 0xFF101010u), TkivDockPalette::Dark().Text);
  EXPECT_EQ(KrReadableOn(0xFFFFFFFFu, 0xFFF2F2F2u, true), TkivDockPalette::Light().TextMuted);
  EXPECT_EQ(KrReadableOn(0xFFFFFFFFu, 0xFF1F1F1Fu), 0xFF1F1F1Fu);
}

TEST_F(DesignerFrameLook, InspectorRowsStandInPlaceRightAfterAChange)
{
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 1000, 40000, 6000);
  Frame->RefreshViews();
  Frame->show();
  QCoreApplication::sendPostedEvents();
  TkrInspectorFrame *inspector = Frame->InspectorFrame();
  const int before = inspector->RebuildCount();

  // Selecting the text object replaces the report's rows; no event is processed before looking.
  Frame->SelectAndShow(text);
  ASSERT_GT(inspector->RebuildCount(), before);
  ASSERT_EQ(inspector->Element(), text);
  TkrPropertyList props;
  text->GetProperties(props);
  QWidget *content = inspector->PropertyBox->widget();
  int lastTop = -1, shown = 0;
  for (const TkrProperty &prop : props) {
    if (prop.Kind == TkrPropertyKind::pkEvent)
      continue;
    QLabel *label = inspector->LabelFor(prop.Key);
    ASSERT_NE(label, nullptr) << prop.Key.toStdString();
    if (!label->isVisibleTo(content))
      continue;
    const int top = label->mapTo(content, QPoint(0, 0)).y();
    EXPECT_GE(top, lastTop + label->height()) << prop.Key.toStdString() << " overlaps the row above";
    lastTop = top;
    ++shown;
  }
  EXPECT_GT(shown, 5);
  EXPECT_GE(content->height(), lastTop);
  LookSavePicture(inspector->grab().toImage(), QStringLiteral("inspector-after-change.png"));

  // Collapsing a category moves the rows below it up at once.
  ASSERT_FALSE(props.isEmpty());
  const QString first = props.first().Category;
  QString nextKey;
  for (const TkrProperty &prop : props)
    if (prop.Kind != TkrPropertyKind::pkEvent && prop.Category != first) {
      nextKey = prop.Key;
      break;
    }
  ASSERT_FALSE(nextKey.isEmpty());
  const int openTop = inspector->LabelFor(nextKey)->mapTo(content, QPoint(0, 0)).y();
  inspector->SetCategoryCollapsed(first, true);
  EXPECT_LT(inspector->LabelFor(nextKey)->mapTo(content, QPoint(0, 0)).y(), openTop);
  inspector->SetCategoryCollapsed(first, false);
  EXPECT_EQ(inspector->LabelFor(nextKey)->mapTo(content, QPoint(0, 0)).y(), openTop);
  Frame->hide();
}
