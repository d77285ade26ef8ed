#include "html/css/kivHtml.ResolvedStyle.h"

#include "html/dom/kivHtml.TextUtils.h"

#include <cstring>
#include <type_traits>

namespace kivHtml {

namespace {

constexpr bool InheritFlag_I = true;
constexpr bool InheritFlag_R = false;

constexpr bool KInherited[] = {
#define KIV_HTML_STYLE_INH(T, N, D, INH) InheritFlag_##INH,
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_INH)
#undef KIV_HTML_STYLE_INH
};
static_assert(sizeof(KInherited) == size_t(THtmlStyleField::Count));

const char *const KFieldNames[] = {
#define KIV_HTML_STYLE_NAME(T, N, D, INH) #N,
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_NAME)
#undef KIV_HTML_STYLE_NAME
};

// Texts the cache key folds itself, in its own order, and the field it leaves out.
bool SkippedInKeyBytes(THtmlStyleField F)
{
  using S = THtmlStyleField;
  switch (F) {
  case S::FontFamily: case S::BackgroundImageUrl: case S::GridTemplateColumnsText: case S::GridTemplateRowsText:
  case S::GridTemplateAreasText: case S::GridAutoColumnsText: case S::GridAutoRowsText: case S::GridAreaName:
  case S::CustomPropertyNames: case S::CustomPropertyValues: case S::LinkHref:
    return true;
  default:
    return false;
  }
}

struct TByteFeeder {
  TStyleBytesSink Sink;
  void *Context;
  void Raw(const void *P, size_t N) { Sink(Context, static_cast<const uint8_t *>(P), N); }
  void U32(uint32_t V)
  {
    uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
    Raw(b, 4);
  }
  void Feed(float V)
  {
    // +0 and -0 compare equal and must give equal bytes.
    if (V == 0.0f)
      V = 0.0f;
    uint32_t u;
    std::memcpy(&u, &V, 4);
    U32(u);
  }
  void Feed(bool V) { uint8_t b = V ? 1 : 0; Raw(&b, 1); }
  void Feed(int32_t V) { U32(uint32_t(V)); }
  void Feed(uint32_t V) { U32(V); }
  void Feed(uint8_t V) { Raw(&V, 1); }
  template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0> void Feed(E V) { Feed(uint8_t(V)); }
  void Feed(const QString &V)
  {
    U32(uint32_t(V.size()));
    for (QChar c : V) {
      uint8_t b[2] = {uint8_t(c.unicode()), uint8_t(c.unicode() >> 8)};
      Raw(b, 2);
    }
  }
  void Feed(const QStringList &V)
  {
    U32(uint32_t(V.size()));
    for (const QString &s : V)
      Feed(s);
  }
  void Feed(const THtmlIntrinsicSizeSpec &V)
  {
    Feed(V.Kind);
    Feed(V.LimitPx);
    Feed(V.LimitPercent);
    Feed(V.HasPercentLimit);
  }
  void Feed(const THtmlLinearGradientStops &V)
  {
    U32(uint32_t(V.size()));
    for (const auto &s : V) {
      Feed(s.Color);
      Feed(s.Offset);
    }
  }
  template <typename T, size_t N> void Feed(const std::array<T, N> &V)
  {
    for (const T &x : V)
      Feed(x);
  }
};

} // namespace

const THtmlResolvedStyle &DefaultResolvedStyle()
{
  static const THtmlResolvedStyle s;
  return s;
}

void InitDefaultResolvedStyle(THtmlResolvedStyle &AStyle)
{
  AStyle = DefaultResolvedStyle();
}

void CopyResolvedStyleField(THtmlResolvedStyle &ADest, const THtmlResolvedStyle &ASource, THtmlStyleField AField)
{
  switch (AField) {
#define KIV_HTML_STYLE_COPY(T, N, D, INH) \
  case THtmlStyleField::N: ADest.N = ASource.N; break;
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_COPY)
#undef KIV_HTML_STYLE_COPY
  case THtmlStyleField::Count: break;
  }
}

const char *ResolvedStyleFieldName(THtmlStyleField AField)
{
  return AField < THtmlStyleField::Count ? KFieldNames[size_t(AField)] : "";
}

bool IsInheritedResolvedStyleField(THtmlStyleField AField)
{
  return AField < THtmlStyleField::Count && KInherited[size_t(AField)];
}

void MakeInheritedResolvedStyle(const THtmlResolvedStyle &AParent, THtmlResolvedStyle &AStyle)
{
  const THtmlResolvedStyle &d = DefaultResolvedStyle();
#define KIV_HTML_STYLE_INHCOPY(T, N, D, INH) AStyle.N = InheritFlag_##INH ? AParent.N : d.N;
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_INHCOPY)
#undef KIV_HTML_STYLE_INHCOPY
}

void FeedResolvedStyleKeyBytes(const THtmlResolvedStyle &AStyle, TStyleBytesSink ASink, void *AContext)
{
  TByteFeeder f{ASink, AContext};
#define KIV_HTML_STYLE_FEED(T, N, D, INH) \
  if (!SkippedInKeyBytes(THtmlStyleField::N)) \
    f.Feed(AStyle.N);
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_FEED)
#undef KIV_HTML_STYLE_FEED
}

int32_t IndexOfCssCustomProperty(const THtmlResolvedStyle &AStyle, const QString &AName)
{
  for (int i = 0; i < AStyle.CustomPropertyNames.size(); ++i)
    if (SameTextAscii(AStyle.CustomPropertyNames[i], AName))
      return i;
  return -1;
}

void SetCssCustomProperty(THtmlResolvedStyle &AStyle, const QString &AName, const QString &AValue)
{
  const QString name = TrimAscii(AName);
  if (name.isEmpty())
    return;
  const QString value = TrimAscii(AValue);
  const int i = IndexOfCssCustomProperty(AStyle, name);
  if (i >= 0) {
    AStyle.CustomPropertyValues[i] = value;
    return;
  }
  AStyle.CustomPropertyNames.append(name);
  AStyle.CustomPropertyValues.append(value);
}

bool TryGetCssCustomProperty(const THtmlResolvedStyle &AStyle, const QString &AName, QString &AValue)
{
  const int i = IndexOfCssCustomProperty(AStyle, TrimAscii(AName));
  if (i < 0) {
    AValue.clear();
    return false;
  }
  AValue = AStyle.CustomPropertyValues[i];
  return true;
}

} // namespace kivHtml
