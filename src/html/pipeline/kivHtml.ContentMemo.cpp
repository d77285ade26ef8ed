#include "html/pipeline/kivHtml.ContentMemo.h"

#include "html/css/kivHtml.CssCascade.h"

#include <atomic>

namespace kivHtml {

namespace {

thread_local TContentMemo *GContentMemo = nullptr;
std::atomic<bool> GContentMemoEnabled{true};

} // namespace

THtmlResolvedStyleCacheKey ContentStyleDigest(const THtmlResolvedStyle &AStyle)
{
  if (const TContentMemo *memo = GContentMemo)
    if (const auto it = memo->Digests.constFind(&AStyle); it != memo->Digests.cend())
      return *it;
  return ResolvedStyleDigest(AStyle);
}

TContentMemoKey ContentMemoKey(const void *A, const void *B, const THtmlResolvedStyle *AStyle, uint64_t AExtra)
{
  TContentMemoKey key{A, B, 0, AExtra};
  if (AStyle) {
    const THtmlResolvedStyleCacheKey d = ContentStyleDigest(*AStyle);
    key.C = d.HashA;
    key.D = AExtra ^ (d.HashB * 0x9E3779B97F4A7C15ull);
  }
  return key;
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
    return *it;
  THtmlSharedResolvedStyle style = ResolveHtmlNodeStyleShared(ANode, AParent, AStylesheet);
  memo->Styles.insert(key, style);
  if (style && !memo->Digests.contains(style.get()))
    memo->Digests.insert(style.get(), ResolvedStyleDigest(*style));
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
