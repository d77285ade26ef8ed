// libFuzzer target for the owner-drawn mail list: the input becomes entries with hostile names,
// subjects, previews, ids, conversation keys and receive times; they go through SetEintraege and
// the row build under every sort field with conversations and groups, then CleanPreview,
// EllipsizeText with a fixed-width measurer, and a paint on a small image. Checks: rows are
// contiguous and show each candidate at most once, a cleaned preview has no control characters
// and no blank at its ends, a shortened text is whole clusters of the text plus "…".
#include <QApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "html/dom/kivHtml.TextUtils.h"
#include "mail/kivERP.MailListe.h"

namespace {

void Check(bool AOk)
{
  if (!AOk)
    std::abort();
}

QApplication &App()
{
  static int argc = 1;
  static char name[] = "kiv_fuzz_mail_liste";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

double Zahl(const QByteArray &A)
{
  double d = 0;
  std::memcpy(&d, A.constData(), std::min<size_t>(sizeof d, size_t(A.size())));
  return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  App();
  const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  // Records separated by 0x1E, fields by 0x1F: id, name, address, subject, preview, conversation,
  // receive time (8 raw bytes), size and flags (8 raw bytes).
  TKivERPMailListeEintraege e;
  for (const QByteArray &rec : bytes.split('\x1e')) {
    const QList<QByteArray> f = rec.split('\x1f');
    auto feld = [&](int i) { return i < f.size() ? QString::fromUtf8(f[i]) : QString(); };
    TKivERPMailListeEintrag x;
    x.Id = feld(0);
    x.FromName = feld(1);
    x.FromAddress = feld(2);
    x.Subject = feld(3);
    x.Preview = feld(4);
    x.ConversationId = feld(5);
    x.ReceivedUtc = f.size() > 6 ? Zahl(f[6]) : 0;
    const double bits = f.size() > 7 ? Zahl(f[7]) : 0;
    uint64_t b = 0;
    std::memcpy(&b, &bits, sizeof b);
    x.SizeBytes = int64_t(b >> 8) - (int64_t(1) << 40);
    x.IsRead = b & 1;
    x.HasAttachments = b & 2;
    x.IsFlagged = b & 4;
    x.Priority = int(b & 24) - 8;
    x.PartnerZeigen = b & 32;
    x.PartnerName = x.FromName.left(3);
    e.push_back(x);
    if (e.size() >= 64)
      break;
  }
  TKivERPMailListe l;
  TKivERPMailListeUhr uhr;
  uhr.JetztLokal = [] { return 46372.4; };
  uhr.UtcNachLokal = [](TDateTime A) { return A + 1.0 / 24; };
  l.SetClock(uhr);
  l.resize(420, 300);
  l.SetEintraege(e, !e.empty() && e[0].IsRead);
  for (int feld = 0; feld < 4; ++feld) {
    l.SetSortField(TMailSortField(feld));
    l.SetShowConversations(feld % 2 == 0);
    l.ExpandAllConversations();
    const auto &rows = l.Rows();
    float top = 0;
    std::set<int> gesehen;
    for (const auto &r : rows) {
      Check(r.Top == top);
      top += r.Height;
      if (r.Kind == TKivERPMailListe::TRowKind::rkMessage) {
        Check(r.MessageIndex >= 0 && r.MessageIndex < l.Count());
        Check(gesehen.insert(r.MessageIndex).second);
      }
    }
    l.SelectAllRows();
  }
  for (const auto &x : e) {
    const QString c = TKivERPMailListe::CleanPreview(x.Preview);
    for (const QChar ch : c)
      Check(ch.category() != QChar::Other_Control && ch != QChar(0xAD));
    Check(c.isEmpty() || (c.front().unicode() > 32 && c.back().unicode() > 32));
    const TKivERPMailListe::TMeasure fest = [](const QString &A) { return qreal(A.size()) * 7; };
    const QString kurz = TKivERPMailListe::EllipsizeTextWith(x.Subject, 70, fest);
    if (kurz.endsWith(QChar(0x2026))) {
      // The text as shortening sees it: line breaks as blanks, blanks and controls trimmed.
      QString t = x.Subject;
      t.replace(u'\r', u' ').replace(u'\n', u' ');
      while (!t.isEmpty() && t.front().unicode() <= 32)
        t.remove(0, 1);
      while (!t.isEmpty() && t.back().unicode() <= 32)
        t.chop(1);
      const QString kopf = kurz.chopped(1);
      QString prefix;
      for (const QString &cl : kivHtml::SplitGraphemeClusters(t)) {
        if (prefix.size() >= kopf.size())
          break;
        prefix += cl;
      }
      while (!prefix.isEmpty() && prefix.back().unicode() <= 32)
        prefix.chop(1);
      Check(prefix == kopf);
    }
  }
  QImage img(420, 300, QImage::Format_ARGB32_Premultiplied);
  l.render(&img);
  l.resize(800, 300);
  l.render(&img);
  if (l.Count() > 0)
    l.RemoveId(e[0].Id);
  return 0;
}
