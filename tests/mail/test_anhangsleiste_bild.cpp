// The attachment strip keeps its picture: hover, selection, colours, new items and a new size
// must all show on the next paint, exactly as a strip painted from scratch shows them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "controls/uMailAttachmentStrip.h"
#include "mail_test_helfer.h"

namespace anhangsleiste_bild_tests {

namespace {

TMailAttachmentStripItems Anhaenge(int N, const QString &AVorsilbe)
{
  TMailAttachmentStripItems r;
  const char *endungen[] = {"pdf", "docx", "xlsx", "zip", "jpg"};
  for (int i = 0; i < N; ++i)
    r.push_back({QString::number(i), AVorsilbe + QStringLiteral("-%1.").arg(i) + QString::fromLatin1(endungen[i % 5]),
                 QString(), int64_t(i) * 4099 + 10, false});
  return r;
}

// The same state painted by a fresh strip.
QImage Frisch(const TMailAttachmentStrip &AVorbild, const TMailAttachmentStripItems &AItems, int AHover)
{
  TMailAttachmentStrip f;
  f.resize(AVorbild.size());
  f.ApplyPalette(AVorbild.SurfaceColor(), AVorbild.TextColor(), AVorbild.MutedTextColor(), AVorbild.LineColor(),
                 AVorbild.SelectedColor(), AVorbild.HoverColor());
  f.SetAttachments(AItems);
  f.SetSelectedIndex(AVorbild.SelectedIndex());
  if (AHover >= 0) {
    QMouseEvent e(QEvent::MouseMove, f.ChipRect(AHover).center(), f.mapToGlobal(f.ChipRect(AHover).center()),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &e);
  }
  return mailtest::Bild(f);
}

void Schwebe(TMailAttachmentStrip &S, QPointF APos)
{
  QMouseEvent e(QEvent::MouseMove, APos, S.mapToGlobal(APos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&S, &e);
}

} // namespace

TEST(MailAnhangsleisteBild, BehaltenesBildFolgtJederAenderung)
{
  TMailAttachmentStrip s;
  s.resize(800, 300);
  auto items = Anhaenge(12, QStringLiteral("Datei"));
  s.SetAttachments(items);
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, -1));
  Schwebe(s, s.ChipRect(3).center());
  s.SetSelectedIndex(5);
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, 3));
  Schwebe(s, QPointF(795, 295));  // off every chip
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, -1));
  s.ApplyPalette(0xFF202124, 0xFFEEEEEE, 0xFFAAAAAA, 0xFF44474B, 0xFF2B4F7A, 0xFF30343A);
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, -1));
  items = Anhaenge(7, QStringLiteral("Neu"));
  s.SetAttachments(items);
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, -1));
  s.resize(420, 400);
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, -1));
  // A translucent surface is painted directly, with the same result.
  s.ApplyPalette(0x80FFFFFF, 0xFF222222, 0xFF666666, 0xFFD8D8D8, 0xFFDDEEFF, 0xFFF3F7FB);
  EXPECT_EQ(mailtest::Bild(s), Frisch(s, items, -1));
}

} // namespace anhangsleiste_bild_tests
