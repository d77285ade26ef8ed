#include "html/pipeline/kivHtml.ContentMemo.h"

#include "html/css/kivHtml.CssCascade.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace kivHtml {

namespace {

thread_local TContentMemo *GContentMemo = nullptr;
std::atomic<bool> GContentMemoEnabled{true};

// Equal in every field but LinkHref.
bool SameResolvedStyleButLink(const THtmlResolvedStyle &A, const THtmlResolvedStyle &B)
{
#define KIV_SAME_BUT_LINK(T, N, D, INH) \
  if constexpr (THtmlStyleField::N != THtmlStyleField::LinkHref) \
    if (!(A.N == B.N)) \
      return false;
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_SAME_BUT_LINK)
#undef KIV_SAME_BUT_LINK
  return true;
}

} // namespace

TContentMemo::TContentMemo()
{
  TextPool.emplace_back();
  ListPool.emplace_back();
}

uint16_t TContentMemo::TextNumber(const QString &AText)
{
  if (AText.isNull())
    return 0;
  if (AText.isEmpty()) {
    // Null and empty texts compare equal, yet a caller may tell them apart.
    if (!EmptyTextNumber) {
      if (TextPool.size() >= NoPairValue)
        return NoPairValue;
      EmptyTextNumber = uint16_t(TextPool.size());
      TextPool.push_back(AText);
    }
    return EmptyTextNumber;
  }
  if (const auto it = TextNumbers.constFind(AText); it != TextNumbers.cend())
    return *it;
  if (TextPool.size() >= NoPairValue)
    return NoPairValue;
  const uint16_t number = uint16_t(TextPool.size());
  TextPool.push_back(AText);
  TextNumbers.insert(AText, number);
  return number;
}

uint16_t TContentMemo::ListNumber(const QStringList &AList)
{
  if (AList.isEmpty())
    return 0;
  if (const auto it = ListNumbers.constFind(AList); it != ListNumbers.cend())
    return *it;
  if (ListPool.size() >= NoPairValue)
    return NoPairValue;
  // The list's texts are shared with equal kept texts too.
  QStringList kept = AList;
  for (QString &text : kept)
    if (!text.isEmpty())
      if (const uint16_t number = TextNumber(text); number != NoPairValue)
        text = TextPool[number];
  const uint16_t number = uint16_t(ListPool.size());
  ListPool.push_back(kept);
  ListNumbers.insert(kept, number);
  return number;
}

uint16_t TContentMemo::PairValueNumber(double AValue)
{
  // By bit pattern: 0.0 and -0.0 (and every NaN) stay what they were.
  uint64_t bits;
  std::memcpy(&bits, &AValue, sizeof bits);
  if (const auto it = PairValueNumbers.constFind(bits); it != PairValueNumbers.cend())
    return *it;
  if (PairValuePool.size() >= NoPairValue)
    return NoPairValue;
  const uint16_t number = uint16_t(PairValuePool.size());
  PairValuePool.push_back(AValue);
  PairValueNumbers.insert(bits, number);
  return number;
}

uint32_t TContentMemo::StyleNumber(const THtmlResolvedStyle &AStyle)
{
  if (const auto it = KeptStyleInfo.constFind(&AStyle); it != KeptStyleInfo.cend())
    return it->Number;
  const bool zero = &AStyle == &ZeroFilledResolvedStyle();
  if (zero && ZeroStyleNumber != UINT32_MAX)
    return ZeroStyleNumber;
  const THtmlResolvedStyleCacheKey digest = ResolvedStyleDigest(AStyle);
  uint32_t number;
  if (const auto it = DigestNumbers.constFind(digest); it != DigestNumbers.cend()) {
    number = *it;
  } else {
    number = uint32_t(DigestNumbers.size());
    DigestNumbers.insert(digest, number);
  }
  if (zero)
    ZeroStyleNumber = number;
  return number;
}

TContentMemoKey ContentMemoKey(const void *A, const void *B, const THtmlResolvedStyle *AStyle, uint64_t AExtra)
{
  TContentMemo *memo = GContentMemo;
  if (!memo || AExtra > UINT32_MAX)
    return {};
  TContentMemoKey key{memo->ObjectNumber(A), memo->ObjectNumber(B), 0, uint32_t(AExtra)};
  if (AStyle) {
    const uint32_t number = memo->StyleNumber(*AStyle);
    if (number == UINT32_MAX)
      return {};
    key.S = number + 1;
  }
  return key;
}

uint64_t ContentMemoStyleExtra(const THtmlResolvedStyle &AStyle, uint32_t AKind)
{
  TContentMemo *memo = GContentMemo;
  return memo ? uint64_t(memo->StyleNumber(AStyle)) * 16 + AKind : 0;
}

TContentMemo *ActiveContentMemo()
{
  return GContentMemo;
}

TContentMemoScope::TContentMemoScope()
{
  if (!GContentMemo && GContentMemoEnabled.load()) {
    FOwned = new TContentMemo;
    GContentMemo = FOwned;
  }
}

TContentMemoScope::~TContentMemoScope()
{
  if (FOwned) {
    GContentMemo = nullptr;
    delete FOwned;
  }
}

THtmlSharedResolvedStyle ResolveContentStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParent,
                                             THtmlCssStylesheet *AStylesheet)
{
  TContentMemo *memo = GContentMemo;
  if (!memo)
    return ResolveHtmlNodeStyleShared(ANode, AParent, AStylesheet);
  const TContentMemoKey key = ContentMemoKey(ANode, AStylesheet, &AParent);
  if (const auto it = memo->Styles.constFind(key); it != memo->Styles.cend())
    return memo->KeptStyles[*it];
  THtmlSharedResolvedStyle style = ResolveHtmlNodeStyleShared(ANode, AParent, AStylesheet);
  if (!style || !key.A)
    return style;
  // Styles come shared from the sheet's cache, so many keys name one style: it is kept once.
  // The sheet's cache is bounded, so an evicted style comes back as a new copy, and the cascade
  // gives each link (and each element below one) a copy with its own target; a copy equal to a
  // kept style but for the link is dropped for it, so a mail's links share their styles.
  uint32_t kept = UINT32_MAX;
  if (const auto it = memo->KeptStyleInfo.constFind(style.get()); it != memo->KeptStyleInfo.cend()) {
    kept = it->Index;
  } else {
    // The digest leaves the link out.
    const uint32_t number = memo->StyleNumber(*style);
    for (auto same = memo->SameDigestStyles.constFind(number);
         same != memo->SameDigestStyles.cend() && same.key() == number; ++same)
      if (SameResolvedStyleButLink(*memo->KeptStyles[*same], *style)) {
        kept = *same;
        style = memo->KeptStyles[kept];
        break;
      }
    if (kept == UINT32_MAX) {
      if (!style->LinkHref.isNull()) {
        auto unlinked = std::make_shared<THtmlResolvedStyle>(*style);
        unlinked->LinkHref = QString();
        style = std::move(unlinked);
      }
      kept = uint32_t(memo->KeptStyles.size());
      memo->KeptStyles.push_back(style);
      memo->KeptStyleInfo.insert(style.get(), {kept, number});
      memo->SameDigestStyles.insert(number, kept);
    }
  }
  memo->Styles.insert(key, kept);
  return style;
}

void SetContentMemoEnabled(bool AEnabled)
{
  GContentMemoEnabled.store(AEnabled);
}

bool ContentMemoEnabled()
{
  return GContentMemoEnabled.load();
}

} // namespace kivHtml
