// The mail list's display texts, metrics and render rows.
#include "mail/kivERP.MailListe.h"
#include "mail/kivERP.MailListe.Intern.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

#include "html/dom/kivHtml.Entities.h"
#include "platform/rtl/SysUtils.h"

using namespace kivMailListe;

namespace {





// Folds only A to Z, without any locale, so "Ä" and "ä" stay different. The sort keys and the
// group comparison in BuildRows both go through it, which keeps captions that differ only in ASCII
// case in one group.
QString AzFold(const QString &A)
{
  QString r = A;
  for (QChar &c : r)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return r;
}

// Yields the group caption for sender and subject: "anna" gives "A", "über" gives "ü" because only
// ASCII letters are raised. Blank text gives an empty string, which GroupCaptionFor replaces with
// its "Ohne ..." caption.
QString FirstCharCaption(const QString &AText)
{
  const QString t = AText.trimmed();
  if (t.isEmpty())
    return QString();
  // A character outside the BMP takes two UTF-16 units; cutting after the first would leave half a
  // surrogate pair as the caption.
  QString c = (t.at(0).isHighSurrogate() && t.size() > 1 && t.at(1).isLowSurrogate()) ? t.left(2) : t.left(1);
  if (c.size() == 1 && c.at(0) >= u'a' && c.at(0) <= u'z')
    c[0] = QChar(c.at(0).unicode() - 32);
  return c;
}

bool IstFormatZeichen(char32_t C)
{
  // The zero-width joiner is a format character too, but it holds joined emoji together, so it has
  // to survive the clean-up.
  if (C == 0x200D)
    return false;
  if (C == 0xAD)
    return true;
  return QChar::category(C) == QChar::Other_Format;
}

// Tab and line breaks fall in this category as well, so a caller that wants to keep white space
// must exclude it itself, as NormalizePreviewText does.
bool IstSteuerzeichen(char32_t C) { return QChar::category(C) == QChar::Other_Control; }

bool IstLeerraum(char32_t C)
{
  if (QChar::isSpace(C))
    return true;
  const auto cat = QChar::category(C);
  return cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph || cat == QChar::Separator_Space;
}

// True when ANeedle (ASCII, lower case) occurs in AText ignoring ASCII case.
bool EnthaeltOhneFall(QStringView AText, QLatin1StringView ANeedle)
{
  const qsizetype n = ANeedle.size();
  // The needle must not be empty, since its first character is read before any length check. A
  // needle longer than the text is fine: the loop then does not run.
  const char16_t erster = char16_t(ANeedle[0].unicode());
  for (qsizetype i = 0; i + n <= AText.size(); ++i) {
    char16_t c = AText[i].unicode();
    if (c >= u'A' && c <= u'Z')
      c = char16_t(c + 32);
    if (c != erster)
      continue;
    qsizetype k = 1;
    for (; k < n; ++k) {
      char16_t d = AText[i + k].unicode();
      if (d >= u'A' && d <= u'Z')
        d = char16_t(d + 32);
      if (d != char16_t(ANeedle[k].unicode()))
        break;
    }
    if (k == n)
      return true;
  }
  return false;
}

// Local day number of a TDateTime (days since 1899-12-30, negative before it).
int64_t TagVon(double ALocal) { return int64_t(std::floor(ALocal)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Display texts

QString TKivERPMailListe::DisplaySender(const TKivERPMailListeEintrag &AEintrag)
{
  const QString n = AEintrag.FromName.trimmed();
  return n.isEmpty() ? AEintrag.FromAddress.trimmed() : n;
}

QString TKivERPMailListe::FormatListDate(double AReceivedUtc, const TKivERPMailListeUhr &AUhr,
                                         const TFormatSettings &AFs)
{
  if (!GueltigesDatum(AReceivedUtc))
    return QString();
  return FormatListDateLokal(AUhr.UtcNachLokal(AReceivedUtc), TagVon(AUhr.JetztLokal()), AFs);
}

QString TKivERPMailListe::FormatListDateLokal(double ALokal, int64_t AHeute, const TFormatSettings &AFs)
{
  // Checked again although FormatListDate has tested the UTC value, because the shift to local
  // time can change it and other callers come here directly.
  if (!GueltigesDatum(ALokal))
    return QString();
  const int64_t d = TagVon(ALokal);
  if (d == AHeute)
    return FormatDateTime(QStringLiteral("hh:nn"), ALokal, AFs);
  // The window stops at six days because seven days back has the same weekday name as today. With
  // today as day 100, days 94 to 99 show the weekday; day 93 and any later day than 100 show the
  // full date.
  if (AHeute - d >= 1 && AHeute - d <= 6)
    return FormatDateTime(QStringLiteral("ddd hh:nn"), ALokal, AFs);
  return FormatDateTime(QStringLiteral("dd.mm.yyyy"), ALokal, AFs);
}

QString TKivERPMailListe::FormatListSize(int64_t ASize, const TFormatSettings &AFs)
{
  if (ASize <= 0)
    return QString();
  // Rounds up to whole KB, so 1 byte shows "1 KB" and 1025 bytes show "2 KB". The last value of
  // this branch, 1048575, gives "1024 KB"; from 1048576 on the MB form applies, e.g. 1572864 is
  // 1.5 MB with the separator from AFs.
  if (ASize < 1048576)
    return QString::number((ASize + 1023) / 1024) + QStringLiteral(" KB");  // "%d": no separators
  return FormatFloat(QStringLiteral("0.0"), double(ASize) / 1048576.0, AFs) + QStringLiteral(" MB");
}

// Works in a fixed order: entities, style sheet check, tags and white space, then
// NormalizePreviewText. Entities come first, so markup that arrives escaped, such as "&lt;b&gt;",
// turns into a tag and is removed with the others.
QString TKivERPMailListe::CleanPreview(const QString &APreview)
{
  // The five entity replacements in one pass; the result equals running them one after the other
  // ("&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;"): only the "&amp;" step makes new "&", and only the
  // later steps ("&lt;", "&gt;", "&quot;") can take it up.
  QString s;
  if (APreview.contains(u'&')) {
    const QStringView v(APreview);
    s = QString(v.size(), Qt::Uninitialized);  // never longer than its source
    char16_t *const o0 = reinterpret_cast<char16_t *>(s.data());
    char16_t *o = o0;
    // Tests the remaining length before comparing, so an entity cut off at the end of the preview
    // is copied as ordinary text.
    auto bei = [&](qsizetype AAb, QLatin1StringView AWort) {
      return AAb + AWort.size() <= v.size() && v.mid(AAb, AWort.size()).compare(AWort, Qt::CaseInsensitive) == 0;
    };
    for (qsizetype i = 0; i < v.size();) {
      if (v[i] != u'&') {
        *o++ = v[i++].unicode();
        continue;
      }
      if (bei(i, QLatin1StringView("&nbsp;"))) {
        *o++ = u' ';
        i += 6;
      } else if (bei(i, QLatin1StringView("&amp;"))) {
        i += 5;
        // Looks for the rest of a doubly escaped entity: "&amp;lt;" becomes "<" at once.
        // "&amp;nbsp;" becomes "&nbsp;" here, because the step for it has already passed in the
        // sequential order, and stays for NormalizePreviewText.
        if (bei(i, QLatin1StringView("lt;"))) {
          *o++ = u'<';
          i += 3;
        } else if (bei(i, QLatin1StringView("gt;"))) {
          *o++ = u'>';
          i += 3;
        } else if (bei(i, QLatin1StringView("quot;"))) {
          *o++ = u'"';
          i += 5;
        } else {
          *o++ = u'&';
        }
      } else if (bei(i, QLatin1StringView("&lt;"))) {
        *o++ = u'<';
        i += 4;
      } else if (bei(i, QLatin1StringView("&gt;"))) {
        *o++ = u'>';
        i += 4;
      } else if (bei(i, QLatin1StringView("&quot;"))) {
        *o++ = u'"';
        i += 6;
      } else {
        *o++ = v[i++].unicode();
      }
    }
    s.truncate(o - o0);
  } else {
    s = APreview;
  }
  // These words mean the preview begins with style sheet text instead of the message, and no
  // preview is shown then. The test runs on the decoded text and before the tags go, so it also
  // finds them inside a tag.
  if (EnthaeltOhneFall(s, QLatin1StringView("border-collapse")) || EnthaeltOhneFall(s, QLatin1StringView("mso-table")) ||
      EnthaeltOhneFall(s, QLatin1StringView("@media screen")))
    return QString();
  // Tags out, white space folded, in one pass: a "<" without a later ">" starts no tag, and once
  // no ">" is left none of the later "<" can start one either.
  const qsizetype letztesGroesser = s.lastIndexOf(u'>');
  QString r(s.size(), Qt::Uninitialized);  // never longer than its source
  char16_t *const o0 = reinterpret_cast<char16_t *>(r.data());
  char16_t *o = o0;
  const char16_t *const q = reinterpret_cast<const char16_t *>(s.constData());
  bool inLeer = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = q[i];
    // The comparison with the last ">" guarantees that indexOf finds one. Without it, i would
    // become -1 and the loop would start over from the beginning.
    if (c == u'<' && i < letztesGroesser) {
      i = s.indexOf(u'>', i);
      // inLeer is left as it is, so "a <b> c" becomes "a c" with one space, while "a<b>c" becomes
      // "ac".
      continue;
    }
    if (c == u' ' || (c < 0x80 ? (c >= 9 && c <= 13) : QChar::isSpace(c))) {
      if (!inLeer)
        *o++ = u' ';
      inLeer = true;
      continue;
    }
    inLeer = false;
    *o++ = c;
  }
  r.truncate(o - o0);
  return NormalizePreviewText(r);
}

// Strips invisible characters, resolves character references, then strips again and folds white
// space. The first pass lets a reference be recognised that an invisible character had split; the
// second removes what the decoding has brought in.
QString TKivERPMailListe::NormalizePreviewText(const QString &AText)
{
  // With AFalten false, white space is copied unchanged and only control and format characters go;
  // with true, each run of white space shrinks to one space. The output position never overtakes
  // the input position.
  auto ohneSteuer = [](const QString &A, bool AFalten) {
    QString r(A.size(), Qt::Uninitialized);  // never longer than its source
    char16_t *const o0 = reinterpret_cast<char16_t *>(r.data());
    char16_t *o = o0;
    const char16_t *const q = reinterpret_cast<const char16_t *>(A.constData());
    const qsizetype len = A.size();
    bool inLeer = false;
    for (qsizetype i = 0; i < len;) {
      char32_t c = q[i];
      // Short cut for printable ASCII, which needs no category lookup. The space is left out on
      // purpose, since it has to reach the folding branch below.
      if (c > 32 && c < 127) {
        inLeer = false;
        *o++ = char16_t(c);
        ++i;
        continue;
      }
      qsizetype n = 1;
      // A valid pair is judged as one code point and copied or dropped as a whole. A lone
      // surrogate keeps n at 1 and is copied as it stands.
      if (QChar::isHighSurrogate(c) && i + 1 < len && QChar::isLowSurrogate(q[i + 1])) {
        c = QChar::surrogateToUcs4(char16_t(c), q[i + 1]);
        n = 2;
      }
      // Has to be tested before the drop branch, so that tab and line breaks turn into a space
      // instead of joining two words.
      if (AFalten && IstLeerraum(c)) {
        if (!inLeer)
          *o++ = u' ';
        inLeer = true;
      } else if ((IstSteuerzeichen(c) && !QChar::isSpace(c)) || IstFormatZeichen(c)) {
        // dropped; a dropped character does not end a white-space run
      } else {
        inLeer = false;
        for (qsizetype k = 0; k < n; ++k)
          *o++ = q[i + k];
      }
      i += n;
    }
    r.truncate(o - o0);
    return r;
  };
  QString s = ohneSteuer(AText, false);
  if (s.contains(u'&')) {
    s = kivHtml::DecodeHtmlCharacterReferences(s);
    // The second call works on the result of the first, for text that was escaped twice.
    s = kivHtml::DecodeHtmlCharacterReferences(s);
  }
  s = ohneSteuer(s, true);
  // After the folding pass at most one space is left at either end; text of nothing but white
  // space ends as an empty string.
  qsizetype a = 0;
  qsizetype b = s.size();
  while (a < b && s.at(a).unicode() <= 32)
    ++a;
  while (b > a && s.at(b - 1).unicode() <= 32)
    --b;
  return s.mid(a, b - a);
}

double TKivERPMailListe::UtcNachLokalSchnell(double AUtc)
{
  // The zone's offset is looked up once per UTC day: when the offsets at the day's start and end
  // agree, the day has no clock change and every moment of it shares that offset.
  const int64_t tag = TagVon(AUtc);
  auto it = FOffsetJeTag.constFind(tag);
  if (it == FOffsetJeTag.constEnd()) {
    // Both ends of the day are converted, and the difference to the UTC value is the offset in
    // days, e.g. about 0.0417 for one hour.
    const double a = FUhr.UtcNachLokal(double(tag)) - double(tag);
    const double b = FUhr.UtcNachLokal(double(tag + 1)) - double(tag + 1);
    // NaN marks a day whose offsets differ, so that it too is looked up only once; its moments are
    // then converted one by one. The tolerance absorbs rounding from the subtraction and is far
    // below any real clock change.
    it = FOffsetJeTag.insert(tag, std::abs(a - b) < 1e-9 ? a : std::numeric_limits<double>::quiet_NaN());
  }
  return std::isnan(it.value()) ? FUhr.UtcNachLokal(AUtc) : AUtc + it.value();
}

// Fills slot AIndex of the parallel arrays, which must already have their full size. AHeute comes
// from the caller, so one run over the list judges all its entries against the same day.
void TKivERPMailListe::ComputeDisplayTexts(int AIndex, int64_t AHeute)
{
  const auto &e = FEintraege[size_t(AIndex)];
  const auto &fs = ::FormatSettings();
  FDisplaySenders[AIndex] = DisplaySender(e);
  FDisplaySizes[AIndex] = FormatListSize(e.SizeBytes, fs);
  FCleanPreviews[AIndex] = CleanPreview(e.Preview);
  // INT64_MIN stands for "no local day". It stays when the UTC or the local time is invalid, and
  // DateGroupCaption tests for it.
  int64_t tag = INT64_MIN;
  QString datum;
  if (GueltigesDatum(e.ReceivedUtc)) {
    const double l = UtcNachLokalSchnell(e.ReceivedUtc);
    datum = FormatListDateLokal(l, AHeute, fs);
    if (GueltigesDatum(l))
      tag = TagVon(l);
  }
  FDisplayDates[AIndex] = datum;
  FLocalDays[size_t(AIndex)] = tag;
}

// Drops the text run and offset caches first, then sizes the arrays, then computes. The offsets
// must go because they hold for the time zone in force when they were looked up.
void TKivERPMailListe::RebuildDisplayTexts()
{
  FTextRunCache.clear();
  FOffsetJeTag.clear();
  const int n = Count();
  auto groesse = [n](QStringList &L) {
    L.clear();
    L.resize(n);
  };
  groesse(FDisplaySenders);
  groesse(FDisplayDates);
  groesse(FDisplaySizes);
  groesse(FCleanPreviews);
  FLocalDays.assign(size_t(n), INT64_MIN);
  // Appending grows the arrays one page at a time; ComputeDisplayTexts writes by index.
  const int64_t heute = HeuteTag();
  for (int i = 0; i < n; ++i)
    ComputeDisplayTexts(i, heute);
}

// ---------------------------------------------------------------------------------------------
// Captions and order

int64_t TKivERPMailListe::HeuteTag() const { return TagVon(FUhr.JetztLokal()); }

// The checks run from the narrowest span to the widest and the first match wins. On a Monday, the
// Sunday before is therefore "Gestern" and not "Letzte Woche".
QString TKivERPMailListe::DateGroupCaption(double AReceivedUtc, int64_t ALocalDay, int64_t AToday)
{
  if (!GueltigesDatum(AReceivedUtc) || ALocalDay == INT64_MIN)
    return ERPUebersetze(QStringLiteral("Ohne Datum"));
  const int64_t d = ALocalDay;
  const int64_t t = AToday;
  if (d == t)
    return ERPUebersetze(QStringLiteral("Heute"));
  if (d == t - 1)
    return ERPUebersetze(QStringLiteral("Gestern"));
  // Day 0 (1899-12-30) was a Saturday: ISO weekday 6.
  const int64_t iso = ((t % 7) + 7 + 5) % 7 + 1;
  const int64_t w = t - (iso - 1);
  if (d >= w) {
    static const char *const kTage[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
    // Same calculation without the + 1, as the array starts with Monday at 0: day 9 gives 14 % 7 =
    // 0, "Montag".
    const int64_t diso = ((d % 7) + 7 + 5) % 7;
    return ERPUebersetze(QString::fromUtf8(kTage[diso]));
  }
  if (d >= w - 7)
    return ERPUebersetze(QStringLiteral("Letzte Woche"));
  if (d >= w - 14)
    return ERPUebersetze(QStringLiteral("Vor zwei Wochen"));
  if (d >= w - 21)
    return ERPUebersetze(QStringLiteral("Vor drei Wochen"));
  int ty, tm, td, dy, dm, dd;
  DecodeDate(double(t), ty, tm, td);
  // Keeps a day outside the supported range away from DecodeDate; it falls through to "Älter".
  if (d >= int64_t(kMinDate) && d < int64_t(kMaxDate)) {
    DecodeDate(double(d), dy, dm, dd);
    // Reached only by days more than three weeks before this week's Monday, so this caption
    // appears only late in a month.
    if (dy == ty && dm == tm)
      return ERPUebersetze(QStringLiteral("Früher in diesem Monat"));
    // In January the previous month is December of the year before.
    const int ly = tm == 1 ? ty - 1 : ty;
    const int lm = tm == 1 ? 12 : tm - 1;
    if (dy == ly && dm == lm)
      return ERPUebersetze(QStringLiteral("Letzter Monat"));
  }
  return ERPUebersetze(QStringLiteral("Älter"));
}

// Has to follow the same field as CompareEntries. BuildRows compares a caption only with the one
// before it, so equal captions must lie next to each other after sorting.
QString TKivERPMailListe::GroupCaptionFor(int AIndex) const
{
  const auto &e = FEintraege[size_t(AIndex)];
  switch (FSortField) {
  case TMailSortField::msfFrom: {
    const QString c = FirstCharCaption(FDisplaySenders[AIndex]);
    return c.isEmpty() ? ERPUebersetze(QStringLiteral("Ohne Absender")) : c;
  }
  case TMailSortField::msfSubject: {
    const QString c = FirstCharCaption(e.Subject);
    return c.isEmpty() ? ERPUebersetze(QStringLiteral("Ohne Betreff")) : c;
  }
  case TMailSortField::msfSize:
    if (e.SizeBytes > 0) {
      // Upper limits are exclusive: exactly 102400 bytes is already "Mittel", exactly 5242880
      // already "Sehr groß".
      if (e.SizeBytes < 102400)
        return ERPUebersetze(QStringLiteral("Klein (unter 100 KB)"));
      if (e.SizeBytes < 1048576)
        return ERPUebersetze(QStringLiteral("Mittel (100 KB bis 1 MB)"));
      if (e.SizeBytes < 5242880)
        return ERPUebersetze(QStringLiteral("Groß (1 bis 5 MB)"));
      return ERPUebersetze(QStringLiteral("Sehr groß (über 5 MB)"));
    }
    // Entries without a known size are divided by attachments. CompareEntries breaks ties in size
    // the same way, which keeps both groups in one piece.
    return ERPUebersetze(e.HasAttachments ? QStringLiteral("Mit Anlagen") : QStringLiteral("Ohne Anlagen"));
  case TMailSortField::msfDate:
  default:
    return DateGroupCaption(e.ReceivedUtc, FLocalDays[size_t(AIndex)], HeuteTag());
  }
}

QString TKivERPMailListe::GroupCaption(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    return QString();
  return GroupCaptionFor(AIndex);
}

namespace {
// A receive time that is no number sorts as "no date", so the order stays a strict weak one.
double SortDatum(double A) { return std::isnan(A) ? 0.0 : A; }
} // namespace

// Strict order over entry indices for std::sort. BuildRows has a faster copy of the sender and
// subject rules with prepared keys; a change to the order has to be made in both places.
bool TKivERPMailListe::CompareEntries(int A, int B) const
{
  const auto &a = FEintraege[size_t(A)];
  const auto &b = FEintraege[size_t(B)];
  int c = 0;
  switch (FSortField) {
  case TMailSortField::msfFrom:
    c = AzFold(FDisplaySenders[A]).compare(AzFold(FDisplaySenders[B]));
    break;
  case TMailSortField::msfSubject:
    c = AzFold(a.Subject).compare(AzFold(b.Subject));
    break;
  case TMailSortField::msfSize:
    c = a.SizeBytes < b.SizeBytes ? -1 : a.SizeBytes > b.SizeBytes ? 1 : int(a.HasAttachments) - int(b.HasAttachments);
    break;
  default: {
    const double x = SortDatum(a.ReceivedUtc);
    const double y = SortDatum(b.ReceivedUtc);
    c = x < y ? -1 : x > y ? 1 : 0;
  }
  }
  if (FSortDescending)
    c = -c;
  if (c != 0)
    return c < 0;
  // Ties fall back to the list position, whatever the sort direction. std::sort is not stable, so
  // without this equal entries could change places between builds.
  return A < B;
}

// ---------------------------------------------------------------------------------------------
// Metrics

bool TKivERPMailListe::IsAdaptiveCompact() const
{
  // Depends on the current width, and with it the row and sort bar heights; BuildRows notes the
  // value it used in FLastAdaptiveCompact.
  return FViewMode == TKivERPMailListeAnsicht::mlaKompakt && width() < 690;
}
// 14 is the font size at which the design values apply unchanged. The wide variants follow the
// font further: size 7 gives 0.55 here but 0.7 in MainScale, size 35 gives 2.3 against 2.0.
qreal TKivERPMailListe::MainScaleWide(qreal X) const { return X * Clamp(FFontSize / 14.0, 0.55, 2.3); }
qreal TKivERPMailListe::MainScale(qreal X) const { return X * Clamp(FFontSize / 14.0, 0.7, 2.0); }
qreal TKivERPMailListe::PreviewScaleWide(qreal X) const { return X * Clamp(FPreviewFontSize / 14.0, 0.55, 2.3); }
qreal TKivERPMailListe::PreviewScale(qreal X) const { return X * Clamp(FPreviewFontSize / 14.0, 0.7, 2.0); }
// At size 14 this is 14 * 1.45 = 20.3. The second term wins only for very small fonts: at size 7
// it is 11.9 against 11.165.
qreal TKivERPMailListe::MainLineHeight() const { return std::max(MainScaleWide(14) * 1.45, MainScale(17)); }
qreal TKivERPMailListe::PreviewLineHeight() const { return std::max(PreviewScaleWide(14) * 1.45, PreviewScale(16)); }
qreal TKivERPMailListe::LoadMoreRowHeight() const { return std::max(MainScale(36), 32.0); }

qreal TKivERPMailListe::SortBarHeight() const
{
  // The bar can be hidden only in the adaptive compact layout; elsewhere FShowSortBar has no
  // effect on the height.
  if (IsAdaptiveCompact() && !FShowSortBar)
    return 0;
  return MainScale(30);
}

qreal TKivERPMailListe::ViewportHeight() const { return std::max(height() - SortBarHeight(), 0.0); }

qreal TKivERPMailListe::MaxScrollOffset()
{
  EnsureRows();
  return std::max(FContentHeight - ViewportHeight(), 0.0);
}

bool TKivERPMailListe::ScrollbarVisible()
{
  EnsureRows();
  // An overhang of half a pixel or less does not count, so rounding in the summed row heights
  // cannot bring up a scroll bar.
  return FContentHeight > ViewportHeight() + 0.5;
}

qreal TKivERPMailListe::ContentWidth() { return ScrollbarVisible() ? std::max(width() - 12.0, 0.0) : width(); }

// At font size 14 with normal spacing, a wide row is 20.3 + 11 + 4 = 35.3 high and a compact one,
// with two text lines, 49.6. The inner maximum keeps the unscaled minimum for small fonts. Two
// preview lines at size 14 add 40.6.
qreal TKivERPMailListe::MessageRowHeight() const
{
  const qreal c = FTightSpacing ? 0 : 4;
  qreal base;
  if (IsAdaptiveCompact())
    base = std::max(2 * MainLineHeight() + 5 + c, std::max(MainScale(36 + c), 36 + c));
  else
    base = std::max(MainLineHeight() + 11 + c, std::max(MainScale(28 + c), 28 + c));
  return FPreviewLines >= 1 ? base + PreviewLineHeight() * FPreviewLines : base;
}

// ---------------------------------------------------------------------------------------------
// Rows

void TKivERPMailListe::EnsureRows()
{
  if (FRowsDirty)
    BuildRows();
}

// The reference points at the member itself, so its contents change with the next BuildRows.
const std::vector<TKivERPMailListe::TRenderRow> &TKivERPMailListe::Rows()
{
  EnsureRows();
  return FRows;
}

QString TKivERPMailListe::ConversationKey(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    return QString();
  const auto &e = FEintraege[size_t(AIndex)];
  const QString k = e.ConversationId.trimmed();
  // An entry without a conversation id uses its own id and so forms a conversation of its own.
  return k.isEmpty() ? e.Id : k;
}

// Counts by the same rules as BuildRows, including the unread filter, but scans the whole list on
// each call and needs no built rows.
int TKivERPMailListe::ConversationCount(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    return 0;
  const QString k = Fold(ConversationKey(AIndex));
  int n = 0;
  for (int j = 0; j < Count(); ++j)
    if ((!FUnreadOnly || !FEintraege[size_t(j)].IsRead) && Fold(ConversationKey(j)) == k)
      ++n;
  return n;
}

int TKivERPMailListe::IndexOfId(const QString &AId) const
{
  if (AId.isEmpty())
    return -1;
  for (int i = 0; i < Count(); ++i)
    if (FEintraege[size_t(i)].Id.compare(AId, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Turns the entries into rows in stages: filter, sort, collect conversations, emit rows with
// running Top values, then restore the scroll position. It reads the sender texts and local days,
// so RebuildDisplayTexts or ComputeDisplayTexts must have filled them for every entry.
void TKivERPMailListe::BuildRows()
{
  FRows.clear();
  FRows.reserve(16);
  float top = 0;
  QString letzteGruppe;
  bool ersteGruppe = true;
  std::vector<int> kandidaten;
  kandidaten.reserve(FEintraege.size());
  for (int i = 0; i < Count(); ++i)
    if (!FUnreadOnly || !FEintraege[size_t(i)].IsRead)
      kandidaten.push_back(i);

  // Sort keys once per build rather than once per comparison.
  std::vector<QString> schluessel;
  if (FSortField == TMailSortField::msfFrom || FSortField == TMailSortField::msfSubject) {
    // Indexed by entry, not by position among the candidates, so the keys stay valid while the
    // candidates are being moved.
    schluessel.resize(FEintraege.size());
    for (int i : kandidaten)
      schluessel[size_t(i)] = AzFold(FSortField == TMailSortField::msfFrom ? FDisplaySenders[i] : FEintraege[size_t(i)].Subject);
    std::sort(kandidaten.begin(), kandidaten.end(), [&](int a, int b) {
      int c = schluessel[size_t(a)].compare(schluessel[size_t(b)]);
      if (FSortDescending)
        c = -c;
      return c != 0 ? c < 0 : a < b;
    });
  } else {
    std::sort(kandidaten.begin(), kandidaten.end(), [this](int a, int b) { return CompareEntries(a, b); });
  }

  // Conversation keys are counted and grouped once: key -> candidates in sorted order.
  QHash<QString, std::vector<int>> gespraeche;
  std::vector<QString> keys;
  if (FShowConversations) {
    keys.resize(FEintraege.size());
    // Runs after sorting, so the first member of each list is the one that becomes the
    // conversation's root row.
    for (int i : kandidaten) {
      keys[size_t(i)] = Fold(ConversationKey(i));
      gespraeche[keys[size_t(i)]].push_back(i);
    }
  }
  QSet<QString> gesehen;
  const qreal msgH = MessageRowHeight();
  const qreal grpH = GroupRowHeight();
  const int64_t heute = HeuteTag();
  auto add = [&](TRenderRow &&R) {
    R.Top = top;
    top += R.Height;
    if (FRows.size() == FRows.capacity())
      FRows.reserve(std::max<size_t>(16, FRows.capacity() * 2));
    FRows.push_back(std::move(R));
  };
  for (int i : kandidaten) {
    const QString *k = nullptr;
    if (FShowConversations) {
      k = &keys[size_t(i)];
      if (gesehen.contains(*k))
        continue;
      // Marked as seen before the collapse check below. Otherwise a conversation whose root lies
      // in a collapsed group would turn up again under a later group through another member.
      gesehen.insert(*k);
    }
    if (FGroupMessages) {
      // Uses the day taken once above rather than GroupCaptionFor, which would ask the clock for
      // each entry and could change its answer at midnight in the middle of a build.
      const QString g = FSortField == TMailSortField::msfDate
                            ? DateGroupCaption(FEintraege[size_t(i)].ReceivedUtc, FLocalDays[size_t(i)], heute)
                            : GroupCaptionFor(i);
      if (ersteGruppe || AzFold(g) != AzFold(letzteGruppe)) {
        TRenderRow r;
        r.Kind = TRowKind::rkGroup;
        r.Height = float(grpH);
        r.Caption = g;
        r.GroupKey = g;
        add(std::move(r));
        letzteGruppe = g;
        ersteGruppe = false;
      }
      // The header row has been added by now, so a collapsed group keeps its header and loses only
      // its messages. The set is searched with folded keys.
      if (FCollapsedGroups.contains(Fold(g)))
        continue;
    }
    const std::vector<int> *mitglieder = k ? &gespraeche[*k] : nullptr;
    const int n = mitglieder ? int(mitglieder->size()) : 1;
    TRenderRow r;
    r.Kind = TRowKind::rkMessage;
    r.MessageIndex = i;
    r.Height = float(msgH);
    r.ConversationCount = n;
    r.IsConversationRoot = FShowConversations && n > 1;
    add(std::move(r));
    // The other members follow their root directly, indented and in sort order, without group
    // headers of their own even if they would belong to another group.
    if (FShowConversations && n > 1 && FExpandedConversations.contains(*k))
      for (int j : *mitglieder)
        if (j != i) {
          TRenderRow c;
          c.Kind = TRowKind::rkMessage;
          c.MessageIndex = j;
          c.Height = float(msgH);
          c.Indent = 1;
          add(std::move(c));
        }
  }
  // Tied to the entries, not to the visible rows: the row also appears when the filter or
  // collapsed groups hide every message.
  if (FMehr && !FEintraege.empty()) {
    TRenderRow r;
    r.Kind = TRowKind::rkLoadMore;
    r.Height = float(LoadMoreRowHeight());
    add(std::move(r));
  }
  FRows.shrink_to_fit();
  FContentHeight = top;
  FLastAdaptiveCompact = IsAdaptiveCompact();
  FRowsDirty = false;
  // Moves the offset so that the anchor message keeps its place in the view. If the message has no
  // row now, the old offset stays; the anchor is cleared either way and so applies to one build
  // only.
  if (!FPendingScrollAnchorId.isEmpty()) {
    for (const auto &r : FRows)
      if (r.Kind == TRowKind::rkMessage &&
          FEintraege[size_t(r.MessageIndex)].Id.compare(FPendingScrollAnchorId, Qt::CaseInsensitive) == 0) {
        FScrollOffset = r.Top + FPendingScrollAnchorOffset;
        break;
      }
    FPendingScrollAnchorId.clear();
  }
  // The content may have become shorter, so both scroll values are brought back into the valid
  // range.
  const qreal m = std::max(FContentHeight - ViewportHeight(), 0.0);
  FScrollOffset = Clamp(FScrollOffset, 0, m);
  FScrollTarget = Clamp(FScrollTarget, 0, m);
}

// Expects built rows, since being const it cannot build them. With two rows of height 30, AY = 30
// still gives row 0. Past the last row the result is FRows.size(), which callers must check before
// indexing.
int TKivERPMailListe::RowIndexAt(qreal AY) const
{
  // First row whose bottom is at or below AY.
  int lo = 0;
  int hi = int(FRows.size());
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const auto &r = FRows[size_t(mid)];
    if (double(r.Top + r.Height) >= AY)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// -1 also covers a message that exists but has no row: filtered out, in a collapsed group or
// inside a closed conversation.
int TKivERPMailListe::RowOfMessage(int AIndex)
{
  EnsureRows();
  if (AIndex < 0)
    return -1;
  for (size_t r = 0; r < FRows.size(); ++r)
    if (FRows[r].Kind == TRowKind::rkMessage && FRows[r].MessageIndex == AIndex)
      return int(r);
  return -1;
}

int TKivERPMailListe::FirstMessageRow() const
{
  for (size_t r = 0; r < FRows.size(); ++r)
    if (FRows[r].Kind == TRowKind::rkMessage)
      return int(r);
  return -1;
}

int TKivERPMailListe::LastMessageRow() const
{
  // The test happens before the decrement, so the unsigned index ends the loop at 0 and an empty
  // list is never indexed.
  for (size_t r = FRows.size(); r-- > 0;)
    if (FRows[r].Kind == TRowKind::rkMessage)
      return int(r);
  return -1;
}

// Must run while FEintraege still holds the old entries, because the rows refer to them by index.
// ANeu is the list about to replace them; null means any visible message may serve as the anchor.
void TKivERPMailListe::CaptureScrollAnchor(const TKivERPMailListeEintraege *ANeu)
{
  // Cleared before EnsureRows, which could otherwise build rows and apply an outdated anchor.
  FPendingScrollAnchorId.clear();
  // At the very top no anchor is set, so the view stays at the top and newly arrived entries there
  // are visible.
  if (FScrollOffset <= 0.5 || FEintraege.empty() || (ANeu && ANeu->empty()))
    return;
  EnsureRows();
  QSet<QString> neu;
  if (ANeu)
    for (const auto &e : *ANeu)
      neu.insert(Fold(e.Id));
  for (int r = RowIndexAt(FScrollOffset); r < int(FRows.size()); ++r) {
    const auto &row = FRows[size_t(r)];
    if (row.Kind != TRowKind::rkMessage)
      continue;
    const QString &id = FEintraege[size_t(row.MessageIndex)].Id;
    // A message missing from the new list could not be found again, so the search goes on to the
    // next one below that survives.
    if (ANeu && !neu.contains(Fold(id)))
      continue;
    FPendingScrollAnchorId = id;
    // Distance from the row's top to the view's top: offset 130 with the row at 120 gives 10. If
    // the row later lies at 220, BuildRows sets the offset to 230.
    FPendingScrollAnchorOffset = FScrollOffset - row.Top;
    return;
  }
}
