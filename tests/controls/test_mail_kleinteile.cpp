// The small mail controls: attachment strip, emoji text and sender avatar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include "controls/uEmojiText.h"
#include "controls/uMailAttachmentStrip.h"
#include "controls/uMailSenderAvatar.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"

namespace mail_kleinteile_tests {

namespace {

// cleanPath() folds the "/.." away, so the pictures land in a folder "mail" beside the controls'
// own artefact folder. mkpath() creates it and also succeeds when it already exists.
QString ArtefaktOrdner()
{
  const QString dir = QDir::cleanPath(QString::fromUtf8(KIV_CONTROLS_ARTEFACTS_DIR) + QStringLiteral("/../mail"));
  QDir().mkpath(dir);
  return dir;
}

// Renders with DrawChildren alone, without the window background, so pixels the widget does not
// paint keep AGrund. With the transparent default a test can read alpha 0 as "nothing painted
// here".
QImage Bild(QWidget &W, QRgb AGrund = 0x00000000)
{
  QImage img(W.size(), QImage::Format_ARGB32);
  img.fill(QColor::fromRgba(AGrund));
  W.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// The id is derived from the name ("id-a.pdf" for "a.pdf"), so a test can tell from the id which
// item it got back.
TMailAttachmentStripItem Anhang(const QString &AName, int64_t AGroesse, bool AInline = false)
{
  TMailAttachmentStripItem i;
  i.Id = QStringLiteral("id-") + AName;
  i.FileName = AName;
  i.SizeBytes = AGroesse;
  i.IsInline = AInline;
  return i;
}

void Taste(QWidget &W, int AKey, bool *AAngenommen = nullptr)
{
  // A new event starts out accepted. The flag is cleared before sending, so true afterwards means
  // that the receiver took the key itself.
  QKeyEvent e(QEvent::KeyPress, AKey, Qt::NoModifier);
  e.setAccepted(false);
  QApplication::sendEvent(&W, &e);
  if (AAngenommen)
    *AAngenommen = e.isAccepted();
}

// Sends the event straight to the widget, which therefore need not be shown. A press carries its
// button as the cause and as the held state; a move is sent with NoButton, so nothing counts as
// held.
void Maus(QWidget &W, QEvent::Type AArt, QPointF APos, Qt::MouseButton AKnopf = Qt::NoButton)
{
  QMouseEvent e(AArt, APos, W.mapToGlobal(APos), AKnopf, AKnopf == Qt::NoButton ? Qt::NoButton : AKnopf,
                Qt::NoModifier);
  QApplication::sendEvent(&W, &e);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Attachment strip

TEST(MailAnhangsleiste, SetAttachmentsLaesstInlineTeileWegUndWaehltDenErsten)
{
  TMailAttachmentStrip s;
  int layout = 0, auswahl = 0;
  s.OnLayoutChanged = [&](QObject *) { ++layout; };
  s.OnSelectionChanged = [&](QObject *) { ++auswahl; };
  // With nothing but inline parts the strip is empty: no selection and a required height of 0, so
  // it takes no room. OnLayoutChanged is still raised, which the count of 2 further down includes.
  s.SetAttachments({Anhang("bild.png", 10, true), Anhang("logo.gif", 20, true)});
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.SelectedIndex(), -1);
  EXPECT_EQ(s.RequiredHeightForWidth(400), 0);
  // The variable starts with a filled item on purpose: a failed call must reset it to a default
  // item, not leave the old content standing.
  TMailAttachmentStripItem gewaehlt = Anhang("x", 5, true);
  EXPECT_FALSE(s.TryGetSelectedAttachment(gewaehlt));
  EXPECT_EQ(gewaehlt, TMailAttachmentStripItem());

  s.SetAttachments({Anhang("a.pdf", 1), Anhang("inline.png", 2, true), Anhang("b.docx", 3)});
  ASSERT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Items()[0].FileName, "a.pdf");
  EXPECT_EQ(s.Items()[1].FileName, "b.docx");
  EXPECT_EQ(s.SelectedIndex(), 0);
  // The first item is selected without OnSelectionChanged. A caller that reacts to that event has
  // to read the selection itself after SetAttachments().
  EXPECT_EQ(auswahl, 0);
  EXPECT_EQ(layout, 2);
  ASSERT_TRUE(s.TryGetSelectedAttachment(gewaehlt));
  EXPECT_EQ(gewaehlt.Id, "id-a.pdf");
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.SelectedIndex(), -1);
  EXPECT_EQ(layout, 3);
}

TEST(MailAnhangsleiste, RasterSpaltenZeilenUndChips)
{
  // n columns need 2 + 2 pixels of padding, n chips of 188 and n - 1 gaps of 8. Two columns need 4
  // + 376 + 8 = 388, so 387 still gives one; three need 4 + 564 + 16 = 584. The result is at least
  // 1, also for zero or negative widths.
  struct Fall {
    qreal Breite;
    int Spalten;
  } faelle[] = {{0, 1}, {100, 1}, {387, 1}, {388, 2}, {400, 2}, {584, 3}, {-50, 1}};
  for (const auto &f : faelle)
    EXPECT_EQ(TMailAttachmentStrip::ColumnsForWidth(f.Breite), f.Spalten) << f.Breite;

  TMailAttachmentStrip s;
  s.SetAttachments({Anhang("a", 1), Anhang("b", 1), Anhang("c", 1)});
  EXPECT_EQ(s.RowsForWidth(400), 2);
  // Three chips in two columns make two rows: 4 of padding + 2 * 48 + one gap of 8 = 108.
  EXPECT_EQ(s.RequiredHeightForWidth(400), 108);
  EXPECT_EQ(s.RequiredHeightForWidth(100), 4 + 3 * 48 + 2 * 8);
  // Here all three chips fit in one row, so the height is 4 + 48 = 52 with no gap.
  EXPECT_EQ(s.RequiredHeightForWidth(1000), 52);
  s.resize(400, 120);
  EXPECT_EQ(s.ChipRect(0), QRectF(2, 2, 188, 48));
  // The second column starts at 2 + 188 + 8 = 198, and the second row of the next check at 2 + 48
  // + 8 = 58.
  EXPECT_EQ(s.ChipRect(1), QRectF(198, 2, 188, 48));
  EXPECT_EQ(s.ChipRect(2), QRectF(2, 58, 188, 48));
  // Edges belong to the chip: (190, 50) is the lower right corner of chip 0 and still hits it. The
  // gaps (x 194, y 54), the padding at (1, 1) and the free cell beside the last chip at (250, 60)
  // give -1.
  struct Punkt {
    qreal X, Y;
    int Index;
  } punkte[] = {{2, 2, 0},    {190, 50, 0}, {194, 10, -1}, {198, 10, 1}, {100, 54, -1},
                {10, 60, 2},  {250, 60, -1}, {-1, 5, -1},  {1, 1, -1},   {390, 10, -1}};
  for (const auto &p : punkte)
    EXPECT_EQ(s.ChipIndexAt(p.X, p.Y), p.Index) << p.X << "," << p.Y;
}

TEST(MailAnhangsleiste, BadgeFarbeUndBeschriftung)
{
  // The label is the part after the last dot in upper case, cut to four characters, or DATEI
  // without a usable extension. A dot in a folder name does not count, with either kind of slash.
  // A control character or angle bracket in the name also gives DATEI and the neutral colour, even
  // if the name ends in .pdf.
  struct Fall {
    const char16_t *Name;
    // nullptr skips the label check; the emoji extension is compared on its own after the loop.
    const char *Label;
    QRgb Farbe;
  } faelle[] = {
      {u"Rechnung.PDF", "PDF", 0xFFD24726},      {u"archiv.tar.gz", "GZ", 0xFF6B7785},
      {u"README", "DATEI", 0xFF6B7785},          {u"data.xlsx", "XLSX", 0xFF217346},
      {u"seite.html", "HTML", 0xFF6B7785},       {u"Folien.pptx", "PPTX", 0xFFD24726},
      {u"brief.rtf", "RTF", 0xFF2B579A},         {u"weiter.eml", "EML", 0xFF2B579A},
      {u"liste.CSV", "CSV", 0xFF217346},         {u"pack.7z", "7Z", 0xFFB7791F},
      {u"foto.JPEG", "JPEG", 0xFF7B4EAB},        {u"bild.webp", "WEBP", 0xFF7B4EAB},
      {u"datei.verylong", "VERY", 0xFF6B7785},   {u"ende.", "DATEI", 0xFF6B7785},
      {u"", "DATEI", 0xFF6B7785},                {u"C:\\Temp\\x.docx", "DOCX", 0xFF2B579A},
      {u"ordner.v2/liesmich", "DATEI", 0xFF6B7785}, {u"ordner.v2\\liesmich", "DATEI", 0xFF6B7785},
      {u"a\u0007.pdf", "DATEI", 0xFF6B7785},     {u"boese\r\n.pdf", "DATEI", 0xFF6B7785},
      {u"x<y>.zip", "DATEI", 0xFF6B7785},        {u"ok.\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", nullptr, 0xFF6B7785},
  };
  for (const auto &f : faelle) {
    const QString name = QString::fromUtf16(f.Name);
    EXPECT_EQ(TMailAttachmentStrip::BadgeColorFor(name), f.Farbe) << name.toStdString();
    if (f.Label)
      EXPECT_EQ(TMailAttachmentStrip::BadgeLabelFor(name), QString::fromUtf8(f.Label)) << name.toStdString();
  }
  // Four whole emoji, never half a surrogate pair.
  const QString vier = TMailAttachmentStrip::BadgeLabelFor(QString::fromUtf16(u"ok.\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"));
  // Each of these emoji takes two UTF-16 units, so the four-character label is eight units long.
  // Cutting at four units would leave two emoji, and an odd cut would split one.
  EXPECT_EQ(vier, QString::fromUtf16(u"\U0001F600\U0001F600\U0001F600\U0001F600"));
  // For display each control character becomes one U+FFFD, so the name keeps its length and the
  // odd characters stay visible instead of vanishing.
  EXPECT_EQ(TMailAttachmentStrip::DisplayFileName(QString::fromUtf16(u"a\u0007b\r.pdf")),
            QString::fromUtf16(u"a\uFFFDb\uFFFD.pdf"));
}

TEST(MailAnhangsleiste, GroessenMitDenTrennzeichenDesProgramms)
{
  // The format settings belong to the whole program. They are kept here and put back at the end,
  // since other tests would otherwise see whichever settings ran last.
  const TFormatSettings alt = FormatSettings();
  // Zero and negative sizes give an empty text. KB values are rounded and grouped: 1048575 is one
  // byte short of a megabyte, stays in KB and rounds to 1.024. 1263616 / 1048576 is about 1.205
  // and shows as 1,2 MB. MB is the largest unit here and has no grouping: 3 * 1024 * 1024 =
  // 3145728.
  struct Fall {
    int64_t Groesse;
    const char *Deutsch;
    const char *Invariant;
  } faelle[] = {{0, "", ""},
                {-5, "", ""},
                {1, "1 Bytes", "1 Bytes"},
                {512, "512 Bytes", "512 Bytes"},
                {1023, "1023 Bytes", "1023 Bytes"},
                {2048, "2 KB", "2 KB"},
                {1000 * 1024, "1.000 KB", "1,000 KB"},
                {1263616, "1,2 MB", "1.2 MB"},
                {1048575, "1.024 KB", "1,024 KB"},
                {5242880, "5,0 MB", "5.0 MB"},
                {int64_t(3) * 1024 * 1024 * 1024 * 1024, "3145728,0 MB", "3145728.0 MB"}};
  SetFormatSettings(GermanFormatSettings());
  for (const auto &f : faelle)
    EXPECT_EQ(TMailAttachmentStrip::FormatAttachmentSize(f.Groesse), QString::fromUtf8(f.Deutsch)) << f.Groesse;
  SetFormatSettings(InvariantFormatSettings());
  for (const auto &f : faelle)
    EXPECT_EQ(TMailAttachmentStrip::FormatAttachmentSize(f.Groesse), QString::fromUtf8(f.Invariant)) << f.Groesse;
  SetFormatSettings(alt);
}

TEST(MailAnhangsleiste, KuerzenNachGanzenZeichen)
{
  // Ten units per UTF-16 code unit, so the cuts are easy to follow.
  const auto mass = [](const QString &s) { return 10.0 * s.size(); };
  // At width 45 "ab..." would measure 50, so "a..." with 40 is the longest fit; at 55 "ab..."
  // fits. At width 5 nothing fits, and one character plus dots is kept all the same. A text of one
  // character stays as it is, even at width 0.
  struct Fall {
    const char16_t *Text;
    qreal Breite;
    const char16_t *Erwartet;
  } faelle[] = {
      {u"abcdef", 60, u"abcdef"},  {u"abcdef", 45, u"a..."},   {u"abcdef", 55, u"ab..."},
      {u"abcdef", 5, u"a..."},     {u"a", 0, u"a"},            {u"", 10, u""},
      // "ab" and two emoji of two code units each: cutting one unit would leave a lone surrogate.
      {u"ab\U0001F600\U0001F600", 50, u"ab..."},
      {u"\U0001F600\U0001F600\U0001F600", 50, u"\U0001F600..."},
  };
  for (const auto &f : faelle) {
    const QString r = TMailAttachmentStrip::EllipsizeToWidth(QString::fromUtf16(f.Text), f.Breite, mass);
    EXPECT_EQ(r, QString::fromUtf16(f.Erwartet)) << QString::fromUtf16(f.Text).toStdString() << " " << f.Breite;
    // Checks the result by itself, apart from the expected text: each high surrogate must be
    // followed directly by its low half, otherwise a cut went through a character.
    for (qsizetype i = 0; i < r.size(); ++i)
      if (r.at(i).isHighSurrogate())
        EXPECT_TRUE(i + 1 < r.size() && r.at(i + 1).isLowSurrogate());
  }
}

TEST(MailAnhangsleiste, TastenBewegenOeffnenUndLoeschen)
{
  TMailAttachmentStrip s;
  s.resize(400, 200);  // two columns
  s.SetAttachments({Anhang("0", 1), Anhang("1", 1), Anhang("2", 1), Anhang("3", 1), Anhang("4", 1)});
  int oeffnen = 0, loeschen = 0, auswahl = 0;
  s.OnOpenAttachment = [&](QObject *) { ++oeffnen; };
  s.OnDeleteAttachment = [&](QObject *) { ++loeschen; };
  s.OnSelectionChanged = [&](QObject *) { ++auswahl; };
  // Five chips in two columns lie as 0 1 / 2 3 / 4. Down from 3 would reach 5 and is held at 4;
  // pressing on from there changes nothing and raises no event. Left from 0 leads to -1, no
  // selection, where Return, Delete and Up do nothing but still take the key. The counters are
  // running totals.
  struct Schritt {
    int Key;
    int Auswahl;
    int Oeffnen, Loeschen, Wechsel;
  } schritte[] = {
      {Qt::Key_Right, 1, 0, 0, 1}, {Qt::Key_Down, 3, 0, 0, 2},  {Qt::Key_Down, 4, 0, 0, 3},
      {Qt::Key_Down, 4, 0, 0, 3},  {Qt::Key_Right, 4, 0, 0, 3}, {Qt::Key_Return, 4, 1, 0, 3},
      {Qt::Key_Enter, 4, 2, 0, 3}, {Qt::Key_Delete, 4, 2, 1, 3}, {Qt::Key_Up, 2, 2, 1, 4},
      {Qt::Key_Left, 1, 2, 1, 5},  {Qt::Key_Left, 0, 2, 1, 6},  {Qt::Key_Left, -1, 2, 1, 7},
      {Qt::Key_Return, -1, 2, 1, 7}, {Qt::Key_Delete, -1, 2, 1, 7}, {Qt::Key_Up, -1, 2, 1, 7},
  };
  for (const auto &sch : schritte) {
    bool angenommen = false;
    Taste(s, sch.Key, &angenommen);
    EXPECT_TRUE(angenommen) << sch.Key;
    EXPECT_EQ(s.SelectedIndex(), sch.Auswahl) << sch.Key;
    EXPECT_EQ(oeffnen, sch.Oeffnen);
    EXPECT_EQ(loeschen, sch.Loeschen);
    EXPECT_EQ(auswahl, sch.Wechsel);
  }
  // Starts as true, so the false expected below must come from the event: a key the strip has no
  // use for stays unaccepted.
  bool angenommen = true;
  Taste(s, Qt::Key_A, &angenommen);
  EXPECT_FALSE(angenommen);
}

TEST(MailAnhangsleiste, MausHoverUndRechtsklick)
{
  TMailAttachmentStrip s;
  s.resize(400, 120);
  s.SetAttachments({Anhang("a.pdf", 1), Anhang("b.pdf", 1), Anhang("c.pdf", 1)});
  int oeffnen = 0;
  s.OnOpenAttachment = [&](QObject *) { ++oeffnen; };
  // (250, 20) lies in chip 1, which spans x 198 to 386. The right button selects the chip but does
  // not open it.
  Maus(s, QEvent::MouseButtonPress, QPointF(250, 20), Qt::RightButton);
  EXPECT_EQ(s.SelectedIndex(), 1);
  EXPECT_EQ(oeffnen, 0);
  // (20, 70) lies in chip 2 in the second row. The left button selects and opens already on the
  // press; no release is sent.
  Maus(s, QEvent::MouseButtonPress, QPointF(20, 70), Qt::LeftButton);
  EXPECT_EQ(s.SelectedIndex(), 2);
  EXPECT_EQ(oeffnen, 1);
  Maus(s, QEvent::MouseButtonPress, QPointF(300, 80), Qt::LeftButton);  // beside the last chip
  EXPECT_EQ(s.SelectedIndex(), 2);
  EXPECT_EQ(oeffnen, 1);

  Maus(s, QEvent::MouseMove, QPointF(30, 30));
  EXPECT_EQ(s.HoveredIndex(), 0);
  EXPECT_EQ(s.cursor().shape(), Qt::PointingHandCursor);
  // x 195 is in the gap between 190 and 198, so the hover must end and the hand cursor must go
  // back to the arrow, although the mouse is still inside the strip.
  Maus(s, QEvent::MouseMove, QPointF(195, 30));
  EXPECT_EQ(s.HoveredIndex(), -1);
  EXPECT_EQ(s.cursor().shape(), Qt::ArrowCursor);
  Maus(s, QEvent::MouseMove, QPointF(200, 30));
  EXPECT_EQ(s.HoveredIndex(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&s, &leave);
  EXPECT_EQ(s.HoveredIndex(), -1);
  EXPECT_EQ(s.cursor().shape(), Qt::ArrowCursor);
}

TEST(MailAnhangsleiste, DateienAblegenUndBreitenwechsel)
{
  TMailAttachmentStrip s;
  s.resize(300, 60);
  // A web link stands between two local files, so a mixed drop shows both that links are left out
  // and that the files keep their order.
  QMimeData daten;
  daten.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/angebot.pdf")), QUrl(QStringLiteral("https://x.example/a")),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))});
  QMimeData nurWeb;
  nurWeb.setUrls({QUrl(QStringLiteral("https://x.example/a"))});
  // Offers the data with copy and move allowed and returns the action the strip settled on, or
  // IgnoreAction when it refused. The flag is cleared first, so an untouched event reads as
  // refused.
  const auto angeboten = [&](const QMimeData &AData) {
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &AData, Qt::LeftButton, Qt::NoModifier);
    e.setAccepted(false);
    QApplication::sendEvent(&s, &e);
    return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
  };
  EXPECT_EQ(angeboten(daten), Qt::IgnoreAction);  // nobody to hand the files to
  QStringList erhalten;
  int abgelegt = 0;
  s.OnFilesDrop = [&](QObject *Sender, const QStringList &AFiles) {
    EXPECT_EQ(Sender, &s);
    erhalten = AFiles;
    ++abgelegt;
  };
  EXPECT_EQ(angeboten(daten), Qt::CopyAction);
  EXPECT_EQ(angeboten(nurWeb), Qt::IgnoreAction);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&s, &drop);
  EXPECT_EQ(abgelegt, 1);
  EXPECT_EQ(erhalten, QStringList({"/tmp/angebot.pdf", "/tmp/b.txt"}));
  // Sent without a drag-enter before it, so the drop handling has to filter on its own: with no
  // local file left the handler is not called at all.
  QDropEvent web(QPointF(5, 5), Qt::CopyAction, &nurWeb, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&s, &web);
  EXPECT_EQ(abgelegt, 1);

  int layout = 0;
  s.OnLayoutChanged = [&](QObject *) { ++layout; };
  // Qt holds resize events back while a widget is hidden, so the strip is shown before its size
  // changes are counted.
  s.show();
  s.resize(500, 60);
  QApplication::processEvents();
  // Showing may bring a resize event of its own, so the number is not fixed. The test keeps the
  // count after the width change and compares the height change against it.
  const int nachBreite = layout;
  EXPECT_GE(nachBreite, 1);
  // The chips wrap by width, so a new height moves nothing and must not raise OnLayoutChanged.
  s.resize(500, 200);  // height only
  QApplication::processEvents();
  EXPECT_EQ(layout, nachBreite);
}

TEST(MailAnhangsleiste, PixelDerBadgesUndDerAuswahl)
{
  TMailAttachmentStrip s;
  // 800 pixels hold four columns (4 + 4 * 188 + 3 * 8 = 780). The six chips make two rows of 108
  // pixels in all, which fit into 112.
  s.resize(800, 112);
  const TMailAttachmentStripItems items = {
      Anhang("Rechnung.pdf", 5242880), Anhang("Angebot.docx", 2048), Anhang("Liste.xlsx", 1234 * 1024),
      Anhang("Archiv.zip", 512),       Anhang("Foto.jpg", 99000),    Anhang("sehr-langer-Dateiname-ohne-Ende.txt", 0)};
  s.SetAttachments(items);
  s.SetSelectedIndex(1);
  // Puts the hover on chip 2 while chip 1 is selected, so one picture holds all three fills:
  // selected, hovered and plain.
  Maus(s, QEvent::MouseMove, QPointF(s.ChipRect(2).center()));
  const QImage img = Bild(s);
  img.save(ArtefaktOrdner() + QStringLiteral("/anhangsleiste.png"));
  for (int i = 0; i < s.Count(); ++i) {
    const QRectF b = TMailAttachmentStrip::BadgeRect(s.ChipRect(i));
    // None of the items is inline, so the strip's index is also the index in items. Three pixels
    // in from the badge's corner the sample is expected to hit the plain fill.
    EXPECT_EQ(img.pixel(int(b.left()) + 3, int(b.top()) + 3), TMailAttachmentStrip::BadgeColorFor(items[size_t(i)].FileName))
        << i;
    const QRectF c = s.ChipRect(i);
    const QRgb fuellung = i == 1 ? s.SelectedColor() : i == 2 ? s.HoverColor() : s.SurfaceColor();
    EXPECT_EQ(img.pixel(int(c.right()) - 3, int(c.bottom()) - 3), fuellung) << i;
  }
  // The top edge of chip 0, which is neither selected nor hovered, sampled 20 pixels in from the
  // corner.
  EXPECT_EQ(img.pixel(int(s.ChipRect(0).left()) + 20, int(s.ChipRect(0).top())), s.LineColor());
}

// ---------------------------------------------------------------------------------------------
// Sender avatar

TEST(MailAbsenderbild, InitialenNachDerEinenRegel)
{
  struct Fall {
    const char16_t *Name;
    const char16_t *Adresse;
    const char16_t *Erwartet;
  } faelle[] = {
      {u"", u"", u"?"},
      {u"Anna-Lena Meier", u"", u"AM"},
      {u"", u"max.mustermann@firma.de", u"MA"},
      {u"M\u00fcller", u"", u"M\u00fc"},
      {u"Jo", u"", u"JO"},
      {u"J", u"", u"J"},
      {u"  \"Erika\"  Muster ", u"x@y.de", u"EM"},
      {u"anna_b\u00e4r\tcarl", u"", u"AC"},
      {u"", u"  @x.de", u"@X"},
      {u" \t ", u" ", u"?"},
      {u"_-_", u"a@b.de", u"?"},
      {u"\u00e9mile zola", u"", u"\u00e9Z"},
      {u"\U0001F600 smile", u"", u"\U0001F600S"},
      {u"\U0001F600", u"", u"\U0001F600"},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(TMailSenderAvatar::InitialsFor(QString::fromUtf16(f.Name), QString::fromUtf16(f.Adresse)),
              QString::fromUtf16(f.Erwartet))
        << QString::fromUtf16(f.Name).toStdString() << " / " << QString::fromUtf16(f.Adresse).toStdString();
}

// Since 33 leaves 1 when divided by 8, the palette index comes down to (5 + sum of the key's
// character codes) mod 8, with 5 being 5381 mod 8. For the name "anna" without an address the
// letters add up to 6, the "|" adds 4: 5 + 6 + 4 = 15, which gives entry 7.
TEST(MailAbsenderbild, FarbeNachDjb2)
{
  const auto &pal = TMailSenderAvatar::Palette();
  // Key "|": (5381 * 33 + 124) mod 8 = 1.
  EXPECT_EQ(TMailSenderAvatar::ColorFor(QString(), QString()), 0xFF00796Bu);
  EXPECT_EQ(TMailSenderAvatar::ColorFor(QStringLiteral("Max Muster"), QStringLiteral("max@firma.de")), pal[3]);
  // The key is compared without regard to case, so a sender keeps one colour however a mail spells
  // the name and address.
  EXPECT_EQ(TMailSenderAvatar::ColorFor(QStringLiteral("MAX MUSTER"), QStringLiteral("Max@Firma.DE")), pal[3]);
  // The same address under another name gets another colour: both go into the key.
  EXPECT_EQ(TMailSenderAvatar::ColorFor(QStringLiteral("Erika Muster"), QStringLiteral("max@firma.de")), pal[1]);
  EXPECT_EQ(TMailSenderAvatar::ColorFor(QString(), QStringLiteral("anna@x.de")), pal[6]);
  EXPECT_EQ(TMailSenderAvatar::ColorFor(QStringLiteral("anna"), QString()), pal[7]);
}

namespace {

// A 300 x 200 picture: red left fifty columns, green middle, blue right fifty.
QString QuerformatBild(const QTemporaryDir &ADir, const QString &AName, bool AHochformat = false)
{
  QImage img(AHochformat ? 200 : 300, AHochformat ? 300 : 200, QImage::Format_RGB32);
  img.fill(QColor(0, 200, 0));
  QPainter p(&img);
  // Upright, the bars are the top and bottom fifty rows, so the crop has to drop rows instead of
  // columns.
  if (AHochformat) {
    p.fillRect(0, 0, 200, 50, Qt::red);
    p.fillRect(0, 250, 200, 50, Qt::blue);
  } else {
    p.fillRect(0, 0, 50, 200, Qt::red);
    p.fillRect(250, 0, 50, 200, Qt::blue);
  }
  // The painter is ended before saving, so the image is no longer being painted on when it is
  // written.
  p.end();
  const QString pfad = ADir.filePath(AName);
  img.save(pfad);
  return pfad;
}

// The checksum PNG puts behind each chunk, computed bit by bit without a table. The register
// starts with all ones and the result is inverted.
quint32 Crc32(const QByteArray &ADaten)
{
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : ADaten) {
    c ^= quint8(ch);
    // 0u - (c & 1u) is a mask: all ones when the lowest bit is set, so the constant is mixed in,
    // and 0 otherwise, which leaves the plain shift.
    for (int k = 0; k < 8; ++k)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG whose header announces AW x AH pixels, with no image data behind it.
QString RiesenPngKopf(const QTemporaryDir &ADir, quint32 AW, quint32 AH)
{
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr("IHDR", 4);
  // PNG numbers are big-endian, so the highest byte goes first: 20000 (0x4E20) becomes 00 00 4E
  // 20.
  const auto be32 = [](QByteArray &b, quint32 v) {
    for (int s = 24; s >= 0; s -= 8)
      b.append(char((v >> s) & 0xFF));
  };
  be32(ihdr, AW);
  be32(ihdr, AH);
  // The count is needed: three of the five bytes are zero, and an append that looks for the end of
  // the string would stop at the first.
  ihdr.append("\x08\x06\x00\x00\x00", 5);
  // The length covers the chunk's data and not its type: 4 bytes of width, 4 of height and 5 more
  // make 13. The checksum below covers type and data, so it runs over the whole of ihdr.
  be32(png, 13);
  png.append(ihdr);
  be32(png, Crc32(ihdr));
  const QString pfad = ADir.filePath(QStringLiteral("riesig.png"));
  QFile f(pfad);
  f.open(QIODevice::WriteOnly);
  f.write(png);
  // The QFile closes as it leaves scope, so the bytes are written out before the caller gets to
  // use the path.
  return pfad;
}

} // namespace

TEST(MailAbsenderbild, FotoMittigesQuadratRundUndEinmalProVersion)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The side is the shorter edge, 200, and the rest is split evenly: (300 - 200) / 2 = 50, so the
  // square runs from x 50 to 250 and leaves out both coloured bars.
  EXPECT_EQ(TMailSenderAvatar::PhotoSourceSquare(300, 200), QRectF(QPointF(50, 0), QPointF(250, 200)));
  EXPECT_EQ(TMailSenderAvatar::PhotoSourceSquare(200, 300), QRectF(QPointF(0, 50), QPointF(200, 250)));
  for (const bool hoch : {false, true}) {
    const QImage foto = TMailSenderAvatar::PreparePhoto(QuerformatBild(dir, QStringLiteral("f%1.png").arg(hoch), hoch));
    ASSERT_EQ(foto.size(), QSize(96, 96));
    // The corners of the 96 x 96 result lie outside the circle and must be fully transparent.
    EXPECT_EQ(qAlpha(foto.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(foto.pixel(95, 95)), 0);
    EXPECT_EQ(qAlpha(foto.pixel(95, 0)), 0);
    // Only the middle square: no red or blue inside the circle, the rim included.
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        // Pixels with alpha 0 are skipped, as their colour is never seen. A half-transparent rim
        // pixel does count, so a bar bleeding in at the edge would show.
        const QRgb px = foto.pixel(x, y);
        if (qAlpha(px) == 0)
          continue;
        // ASSERT ends the test at the first wrong pixel; a wrong crop would otherwise report a
        // failure for each of up to 9216 pixels.
        ASSERT_EQ(qRed(px), 0) << x << "," << y;
        ASSERT_EQ(qBlue(px), 0) << x << "," << y;
      }
    // The circle touches the middle of the edges, so it fills the whole square and is opaque even
    // there.
    EXPECT_EQ(qAlpha(foto.pixel(48, 0)), 255);
    EXPECT_EQ(qAlpha(foto.pixel(0, 48)), 255);
  }

  const QString pfad = QuerformatBild(dir, QStringLiteral("ich.png"));
  TMailSenderAvatar a;
  a.SetIdentity(QStringLiteral("Max"), QStringLiteral("max@x.de"), pfad, QStringLiteral("1"));
  a.EnsurePhotoLoaded();
  a.EnsurePhotoLoaded();
  EXPECT_EQ(a.PhotoReadCount(), 1);
  // The key of the loaded photo is path and version. The name is not part of it, which is why a
  // rename below does not read the file again.
  EXPECT_EQ(a.LoadedPhotoKey(), pfad + QStringLiteral("|1"));
  EXPECT_FALSE(a.PhotoBitmap().isNull());
  a.SetDisplayName(QStringLiteral("Moritz"));
  a.EnsurePhotoLoaded();
  EXPECT_EQ(a.PhotoReadCount(), 1);
  a.SetPhotoVersion(QStringLiteral("2"));
  // A new version drops the old photo at once, but the file is read again no sooner than the next
  // EnsurePhotoLoaded().
  EXPECT_TRUE(a.PhotoBitmap().isNull());
  a.EnsurePhotoLoaded();
  EXPECT_EQ(a.PhotoReadCount(), 2);
  // Setting the same path and version again, even through SetIdentity(), keeps the photo and
  // causes no further read.
  a.SetIdentity(QStringLiteral("Moritz"), QStringLiteral("max@x.de"), pfad, QStringLiteral("2"));
  a.EnsurePhotoLoaded();
  EXPECT_EQ(a.PhotoReadCount(), 2);

  // Damaged, missing and oversized files fall back to the initials and are not tried again.
  QFile kaputt(dir.filePath(QStringLiteral("kaputt.png")));
  ASSERT_TRUE(kaputt.open(QIODevice::WriteOnly));
  kaputt.write("\x89PNG\r\n\x1a\nkaputt");
  // Closed before the avatar reads it, so that the buffered bytes are really in the file.
  kaputt.close();
  // The announced 20000 x 20000 pixels would take 1.6 GB at four bytes each, so this file has to
  // be turned down without building such an image.
  for (const QString &schlecht : {kaputt.fileName(), dir.filePath(QStringLiteral("fehlt.png")), RiesenPngKopf(dir, 20000, 20000)}) {
    a.SetPhotoPath(schlecht);
    const int vorher = a.PhotoReadCount();
    a.EnsurePhotoLoaded();
    a.EnsurePhotoLoaded();
    EXPECT_TRUE(a.PhotoBitmap().isNull()) << schlecht.toStdString();
    // Exactly one attempt per path: the failure is remembered, so the second call, and with it
    // each further repaint, does not go to the disk again.
    EXPECT_EQ(a.PhotoReadCount(), vorher + 1);
  }
}

TEST(MailAbsenderbild, PixelVonScheibeRingUndFoto)
{
  QTemporaryDir dir;
  TMailSenderAvatar ohne;
  EXPECT_EQ(ohne.size(), QSize(42, 42));
  // Mouse events pass through the avatar to the widget beneath it.
  EXPECT_TRUE(ohne.testAttribute(Qt::WA_TransparentForMouseEvents));
  ohne.SetIdentity(QStringLiteral("Max Muster"), QStringLiteral("max@firma.de"), QString(), QString());
  const QImage scheibe = Bild(ohne);
  const QRgb farbe = TMailSenderAvatar::ColorFor(QStringLiteral("Max Muster"), QStringLiteral("max@firma.de"));
  // Five pixels in from the top and left edge: inside the ring and outside the initials, so the
  // plain disc colour must show.
  EXPECT_EQ(scheibe.pixel(21, 5), farbe);
  EXPECT_EQ(scheibe.pixel(5, 21), farbe);
  EXPECT_EQ(qAlpha(scheibe.pixel(0, 0)), 0);
  // The ring: the border colour at 0.72 opacity on the disc's edge.
  const QRgb ring = scheibe.pixel(21, 0);
  // 0.72 * 255 is about 184. The bounds leave room for antialiasing, which changes the alpha of a
  // pixel on the curved edge.
  EXPECT_GT(qAlpha(ring), 120);
  EXPECT_LT(qAlpha(ring), 230);
  EXPECT_NEAR(qRed(ring), qRed(TMailSenderAvatar::kDefaultBorderColor), 40);
  // White initials in the middle.
  bool weiss = false;
  // Where the glyphs fall depends on the font, so the middle is searched for one fully white pixel
  // instead of testing a fixed place.
  for (int y = 14; y < 28; ++y)
    for (int x = 10; x < 32; ++x)
      weiss = weiss || scheibe.pixel(x, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(weiss);

  TMailSenderAvatar mit;
  mit.resize(64, 64);
  mit.SetIdentity(QStringLiteral("Max"), QString(), QuerformatBild(dir, QStringLiteral("p.png")), QStringLiteral("1"));
  // EnsurePhotoLoaded() is not called here: painting has to load the photo by itself.
  const QImage foto = Bild(mit);
  EXPECT_EQ(foto.pixel(32, 32), qRgb(0, 200, 0));
  EXPECT_EQ(qAlpha(foto.pixel(1, 1)), 0);

  QImage bogen(3 * 64 + 40, 64, QImage::Format_ARGB32);
  bogen.fill(Qt::white);
  QPainter p(&bogen);
  // The 42 pixel discs are centred on the 64 pixel sheet: (64 - 42) / 2 = 11.
  p.drawImage(0, 11, scheibe);
  TMailSenderAvatar leer;
  leer.resize(42, 42);
  p.drawImage(60, 11, Bild(leer));
  p.drawImage(130, 0, foto);
  p.end();
  bogen.save(ArtefaktOrdner() + QStringLiteral("/absenderbilder.png"));
}

// ---------------------------------------------------------------------------------------------
// Emoji text

namespace {

// Stands in for the program-wide emoji drawer while it lives, notes each request and, if told to,
// fills the box with magenta. Its lambda holds this, so the object must stay where it is and must
// not be copied.
struct FalscherEmojiZeichner {
  QList<kivHtml::TRectF> Rechtecke;
  QStringList Texte;
  // The drawer found at construction, put back by the destructor so that the next test starts with
  // it.
  kivHtml::THtmlEmojiImageDrawer Vorher;
  explicit FalscherEmojiZeichner(bool AZeichnet)
  {
    Vorher = kivHtml::SetHtmlEmojiImageDrawer(
        [this, AZeichnet](kivHtml::IHtmlCanvas &ACanvas, const QString &AText, const kivHtml::TRectF &ARect, float) {
          Rechtecke.append(ARect);
          Texte.append(AText);
          // The request is noted before this point, so a refused one counts as well. Returning
          // false tells the caller that nothing was drawn and that it has to paint the text
          // itself.
          if (!AZeichnet)
            return false;
          ACanvas.SetFillSolid(0xFFFF00FFu);
          ACanvas.FillRect(ARect, 0, 0);
          return true;
        });
  }
  ~FalscherEmojiZeichner() { kivHtml::SetHtmlEmojiImageDrawer(Vorher); }
};

// Counts exact matches, alpha included; pixels blended by antialiasing do not count.
int Zaehle(const QImage &AImg, QRgb AFarbe)
{
  int n = 0;
  for (int y = 0; y < AImg.height(); ++y)
    for (int x = 0; x < AImg.width(); ++x)
      n += AImg.pixel(x, y) == AFarbe;
  return n;
}

} // namespace

TEST(MailEmojiText, EmojiLaufMitFalschemZeichner)
{
  // Created before the control paints, since the drawer is taken from a global place at that
  // moment.
  FalscherEmojiZeichner zeichner(true);
  TKivEmojiText t;
  QFont f = t.font();
  f.setPixelSize(16);
  t.setFont(f);
  t.resize(240, 24);
  t.SetColor(0xFF202020);
  const QString vorn = QStringLiteral("Betreff ");
  t.SetText(vorn + QString::fromUtf16(u"\U0001F600") + QStringLiteral(" heute"));
  ASSERT_TRUE(t.UsesEmojiPath());
  const QImage img = Bild(t, 0xFFFFFFFF);
  img.save(ArtefaktOrdner() + QStringLiteral("/emoji_betreff.png"));
  ASSERT_EQ(zeichner.Rechtecke.size(), 1);
  EXPECT_EQ(zeichner.Texte.first(), QString::fromUtf16(u"\U0001F600"));
  // The emoji starts where the text before it ends, measured with the same font, and its box is as
  // wide as the font's pixel size, 16.
  const qreal x = QFontMetricsF(f, &t).horizontalAdvance(vorn);
  const kivHtml::TRectF r = zeichner.Rechtecke.first();
  EXPECT_NEAR(r.Left, x, 0.01);
  EXPECT_NEAR(r.Right, x + 16, 0.01);
  EXPECT_NEAR(r.Top, 4, 0.01);  // centred: (24 - 16) / 2
  EXPECT_NEAR(r.Bottom, 20, 0.01);
  EXPECT_EQ(img.pixel(int(x) + 8, 12), 0xFFFF00FFu);
  // A full box has 16 * 16 = 256 pixels. The lower bound allows for edge columns that are blended
  // because x is not a whole number.
  EXPECT_GT(Zaehle(img, 0xFFFF00FFu), 150);

  // Trailing alignment in a low control: the box shrinks to the height and sits at the end.
  zeichner.Rechtecke.clear();
  t.SetText(QString::fromUtf16(u"\U0001F600"));
  t.SetHorzTextAlign(TKivTextAlign::Trailing);
  t.SetVertTextAlign(TKivTextAlign::Trailing);
  t.resize(100, 10);
  // The picture itself is not needed; rendering makes the control ask the drawer, which notes the
  // box.
  Bild(t);
  ASSERT_EQ(zeichner.Rechtecke.size(), 1);
  // The emoji keeps its 16 pixel place at the end, from 84 to 100. The box is held to the height
  // of 10 and centred in that place, which leaves (16 - 10) / 2 = 3 pixels on either side.
  EXPECT_NEAR(zeichner.Rechtecke.first().Left, 84 + 3, 0.01);
  EXPECT_NEAR(zeichner.Rechtecke.first().Right, 100 - 3, 0.01);
  EXPECT_NEAR(zeichner.Rechtecke.first().Top, 0, 0.01);
  EXPECT_NEAR(zeichner.Rechtecke.first().Bottom, 10, 0.01);
}

TEST(MailEmojiText, OhneBildWirdDasEmojiAlsTextGezeichnetUndUmbruchMaltWieEinLabel)
{
  FalscherEmojiZeichner zeichner(false);
  TKivEmojiText t;
  t.resize(200, 24);
  t.SetText(QStringLiteral("Hi ") + QString::fromUtf16(u"\U0001F44D"));
  const QImage img = Bild(t, 0xFFFFFFFF);
  // The drawer was asked once and declined, so no magenta may appear; the check for non-white
  // pixels shows that something was painted in its place.
  EXPECT_EQ(zeichner.Rechtecke.size(), 1);
  EXPECT_EQ(Zaehle(img, 0xFFFF00FFu), 0);
  EXPECT_LT(Zaehle(img, 0xFFFFFFFFu), 200 * 24);

  zeichner.Rechtecke.clear();
  // Word wrap turns the emoji path off even though the text holds an emoji, so the drawer must not
  // be asked any more.
  t.SetWordWrap(true);
  EXPECT_FALSE(t.UsesEmojiPath());
  Bild(t);
  EXPECT_TRUE(zeichner.Rechtecke.isEmpty());
}

TEST(MailEmojiText, OhneEmojiWieDasTextControl)
{
  struct Fall {
    const char *Text;
    TKivTextAlign H, V;
    bool Umbruch;
  } faelle[] = {
      {"Rechnung 2026-114", TKivTextAlign::Leading, TKivTextAlign::Center, false},
      {"Zentriert", TKivTextAlign::Center, TKivTextAlign::Leading, false},
      {"Rechts unten", TKivTextAlign::Trailing, TKivTextAlign::Trailing, false},
      {"Ein langer Betreff, der umbrechen muss, weil er nicht passt", TKivTextAlign::Leading, TKivTextAlign::Leading, true},
  };
  for (const auto &f : faelle) {
    TKivEmojiText t;
    t.resize(150, 48);
    t.SetText(QString::fromUtf8(f.Text));
    t.SetColor(0xFF123456);
    t.SetHorzTextAlign(f.H);
    t.SetVertTextAlign(f.V);
    t.SetWordWrap(f.Umbruch);
    // A QLabel with the same text, alignment, wrapping and colour is the yardstick: the control
    // must match it pixel for pixel, so a change in its text drawing shows up here.
    QLabel l;
    l.resize(150, 48);
    l.setText(QString::fromUtf8(f.Text));
    l.setWordWrap(f.Umbruch);
    const Qt::Alignment h = f.H == TKivTextAlign::Leading ? Qt::AlignLeft : f.H == TKivTextAlign::Center ? Qt::AlignHCenter : Qt::AlignRight;
    const Qt::Alignment v = f.V == TKivTextAlign::Leading ? Qt::AlignTop : f.V == TKivTextAlign::Center ? Qt::AlignVCenter : Qt::AlignBottom;
    l.setAlignment(h | v);
    QPalette pal = l.palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFF123456));
    l.setPalette(pal);
    // Neither side may fill a background of its own; both are painted onto the same white image.
    l.setAutoFillBackground(false);
    EXPECT_EQ(Bild(t, 0xFFFFFFFF), Bild(l, 0xFFFFFFFF)) << f.Text;
  }
}

TEST(MailEmojiText, KuerzenNachZeichen)
{
  TKivEmojiText t;
  t.resize(60, 20);
  t.SetText(QStringLiteral("Ein sehr langer Betreff ohne Ende"));
  t.SetTrimming(TKivTextTrimming::Character);
  const QString erwartet = QFontMetricsF(t.font(), &t).elidedText(t.Text(), Qt::ElideRight, 60);
  // If the text fitted into 60 pixels it would not be cut, and the comparison below would say
  // nothing about trimming.
  ASSERT_NE(erwartet, t.Text());
  QLabel l;
  l.resize(60, 20);
  l.setText(erwartet);
  // The control is left at its defaults, so this also pins them down: leading, vertically centred
  // and, below, black.
  l.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette pal = l.palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  l.setPalette(pal);
  EXPECT_EQ(Bild(t, 0xFFFFFFFF), Bild(l, 0xFFFFFFFF));
}

TEST(MailKleinteile, KlassenSindRegistriert)
{
  InitializeMailAttachmentStrip();
  InitializeMailSenderAvatar();
  InitializeKivEmojiText();
  for (const char *name : {"TMailAttachmentStrip", "TMailSenderAvatar", "TKivEmojiText"}) {
    // A new parent for each round: it deletes the created control at the end of the loop body.
    QWidget eltern;
    QWidget *w = CreateControlByClassName(QString::fromUtf8(name), &eltern);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(w->parent(), &eltern);
  }
}

} // namespace mail_kleinteile_tests
