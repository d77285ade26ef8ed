/*
 * Chooses which address to load for an image element and recognises probable tracking pixels.
 * ResolveResponsiveImageUrl first settles a target width, then tries the sources of a surrounding
 * picture, the element's own srcset and finally single-address attributes, stopping at the first
 * result that is not empty. Candidate lists are scored against the target width, and addresses
 * pass through the same clean-up. The functions keep no state between calls and only read the
 * nodes they are given.
 */
#include "html/layout/kivHtml.LayoutImages.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

namespace {

// The leading run of digits and "." (LeadingDecimalText). False for an empty run ("no number");
// otherwise true, with AParsed telling whether the run parses ("." as separator) and AValue its value.
bool ImagesLeadingNumber(const QString &AText, double &AValue, bool &AParsed)
{
  qsizetype n = 0;
  while (n < AText.size() && ((AText[n] >= QLatin1Char('0') && AText[n] <= QLatin1Char('9')) || AText[n] == QLatin1Char('.')))
    ++n;
  if (n == 0)
    return false;
  bool ok = false;
  // The whole run must parse: "640w" gives 640, while "1.2.3" returns true with AParsed false and
  // AValue 0.
  const double v = AText.left(n).toDouble(&ok);
  AParsed = ok && std::isfinite(v);
  AValue = AParsed ? v : 0;
  return true;
}

QString ImagesAttr(const THtmlNode *AElement, const char16_t *AName)
{
  return AElement->Attributes.Value(QStringView(AName));
}

// A null node gives false, so a Parent can be passed without a check.
bool ImagesIsElement(const THtmlNode *ANode, const char16_t *ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && SameTextAscii(ANode->TagName, QStringView(ATag));
}

} // namespace

// Removes line breaks and tabs even inside the address, then one matching pair of quotes; inner
// spaces stay. The size check keeps a lone quote character from being taken as a pair.
QString CleanImageUrl(const QString &AText)
{
  QString s = TrimAscii(AText);
  s.remove(QLatin1Char('\r'));
  s.remove(QLatin1Char('\n'));
  s.remove(QLatin1Char('\t'));
  if (s.size() > 1 && (s.front() == QLatin1Char('"') || s.front() == QLatin1Char('\'')) && s.back() == s.front())
    s = s.mid(1, s.size() - 2);
  return TrimAscii(s);
}

// Uses only the last entry of the list, the one that normally has no condition. "(max-width:
// 600px) 100vw, 50vw" with a fallback width of 600 gives 300. The base is at least 320, and 0
// means that no width was found.
float SizesAttributeToPx(const QString &ASizes, float AFallbackWidth)
{
  if (TrimAscii(ASizes).isEmpty())
    return 0;
  const double base = std::max(double(AFallbackWidth), 320.0);
  const QStringList pieces = ASizes.split(QLatin1Char(','));
  if (pieces.isEmpty())
    return 0;
  QString t = TrimAscii(pieces.last());
  if (t.isEmpty())
    return 0;
  // Drops a leading condition in parentheses, leaving the length behind it.
  const qsizetype paren = t.indexOf(QLatin1Char(')'));
  if (paren >= 0)
    t = TrimAscii(t.mid(paren + 1));
  double n = 0;
  bool parsed = false;
  if (!ImagesLeadingNumber(t, n, parsed))
    return 0;
  // A number that does not parse counts as 100 percent. The result is at least 1, which keeps it
  // apart from the 0 for "not found".
  if (FastEndsText(u"vw", t) || t.endsWith(QLatin1Char('%')))
    return float(std::max(base * (parsed ? n : 100.0) / 100.0, 1.0));
  if (FastEndsText(u"px", t) || !t.contains(QLatin1Char(' ')))
    return float(std::max(parsed ? n : 0.0, 1.0));
  return 0;
}

// Gives each candidate a score and keeps the lowest; on a tie the earlier one stays. For a target
// of 500, 400w scores 100100, 800w scores 300 and 1200w scores 700, so 800w is taken.
QString PickSrcsetCandidate(const QString &ASrcset, float ATargetWidth)
{
  double best = 1e30;
  QString result;
  const QStringList pieces = ASrcset.split(QLatin1Char(','));
  for (const QString &rawPiece : pieces) {
    const QString piece = CleanImageUrl(rawPiece);
    if (piece.isEmpty())
      continue;
    QString address, descriptor;
    int found = 0;
    for (const QString &token : piece.split(QLatin1Char(' '))) {
      const QString t = TrimAscii(token);
      if (t.isEmpty())
        continue;
      if (found == 0)
        address = CleanImageUrl(t);
      else if (found == 1)
        descriptor = t;
      if (++found >= 2)
        break;
    }
    if (address.isEmpty())
      continue;
    double w = 0, d = 1;
    double number = 0;
    bool parsed = false;
    if (!descriptor.isEmpty() && ImagesLeadingNumber(descriptor, number, parsed)) {
      if (descriptor.endsWith(QLatin1Char('x')) || descriptor.endsWith(QLatin1Char('X')))
        d = std::max(parsed ? number : 1.0, 0.1);
      else if (descriptor.endsWith(QLatin1Char('w')) || descriptor.endsWith(QLatin1Char('W')))
        w = std::max(parsed ? number : 0.0, 1.0);
    }
    double score;
    if (w > 0) {
      // The added 100000 puts images that are too small behind larger ones, yet among themselves
      // the widest still wins. Without a target, the 10000 ranks width candidates behind ordinary
      // density ones, which score by their distance from 1x.
      if (ATargetWidth > 0)
        score = w >= ATargetWidth ? w - ATargetWidth : ATargetWidth - w + 100000;
      else
        score = w + 10000;
    } else {
      score = std::fabs(d - 1);
    }
    if (score < best) {
      best = score;
      result = address;
    }
  }
  return result;
}

// Takes the first source child that yields an address; its srcset is tried before the
// single-address attributes.
QString PictureSourceUrl(const THtmlNode *APicture, float ATargetWidth)
{
  if (!APicture)
    return QString();
  for (const THtmlNode *c : APicture->Children) {
    if (!ImagesIsElement(c, u"source"))
      continue;
    QString r = PickSrcsetCandidate(ImagesAttr(c, u"srcset"), ATargetWidth);
    if (r.isEmpty())
      r = PickSrcsetCandidate(ImagesAttr(c, u"data-srcset"), ATargetWidth);
    for (const char16_t *name : {u"data-src", u"data-lazy-src", u"data-actualsrc", u"data-original", u"data-orig-src",
                                 u"data-fallback-src", u"src"}) {
      if (!r.isEmpty())
        break;
      r = CleanImageUrl(ImagesAttr(c, name));
    }
    if (!r.isEmpty())
      return r;
  }
  return QString();
}

QString ResolveResponsiveImageUrl(const THtmlNode *AElement, float ATargetWidth)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return QString();
  float target = ATargetWidth;
  if (target <= 0)
    target = SizesAttributeToPx(ImagesAttr(AElement, u"sizes"), 600);
  const bool isPicture = ImagesIsElement(AElement, u"picture");
  // A picture without a width of its own borrows it from its first img child: the width attribute
  // if it is a plain number, otherwise sizes.
  if (target <= 0 && isPicture) {
    for (const THtmlNode *c : AElement->Children) {
      if (!ImagesIsElement(c, u"img"))
        continue;
      bool ok = false;
      const double v = TrimAscii(ImagesAttr(c, u"width")).toDouble(&ok);
      target = (ok && std::isfinite(v)) ? float(v) : 0;
      if (target <= 0)
        target = SizesAttributeToPx(ImagesAttr(c, u"sizes"), 600);
      break;
    }
  }
  QString result;
  // An img inside a picture gives precedence to the picture's sources over its own attributes.
  if (isPicture)
    result = PictureSourceUrl(AElement, target);
  else if (ImagesIsElement(AElement, u"img") && ImagesIsElement(AElement->Parent, u"picture"))
    result = PictureSourceUrl(AElement->Parent, target);
  if (result.isEmpty())
    result = PickSrcsetCandidate(ImagesAttr(AElement, u"srcset"), target);
  if (result.isEmpty())
    result = PickSrcsetCandidate(ImagesAttr(AElement, u"data-srcset"), target);
  // src comes last, because lazily loaded images often hold only a placeholder there and the real
  // address in a data attribute.
  for (const char16_t *name : {u"data-src", u"data-lazy-src", u"data-actualsrc", u"data-original", u"data-orig-src",
                               u"original", u"data-image", u"data-url", u"data-fallback-src", u"data-src-retina", u"src"}) {
    if (!result.isEmpty())
      break;
    result = CleanImageUrl(ImagesAttr(AElement, name));
  }
  return result;
}

// All three signs must be present: a side of at most 1, a telling fragment in the address and no
// alternative text. A side of 0 counts as well, and an image with alternative text is never
// reported.
bool IsTrackingPixelImage(const QString &AAddress, const QString &AAltText, float AHeight, float AWidth)
{
  const QString a = AsciiLower(TrimAscii(AAddress));
  if (a.isEmpty())
    return false;
  if (!(AHeight <= 1 || AWidth <= 1))
    return false;
  if (!(a.contains(QLatin1String("track")) || a.contains(QLatin1String("/q/")) || a.contains(QLatin1String("open"))))
    return false;
  return TrimAscii(AAltText).isEmpty();
}

} // namespace kivHtml
