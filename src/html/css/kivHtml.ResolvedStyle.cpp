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

// The key's view of the fields, in two passes. The first writes every field of fixed width, and
// the length of every text and list, into one flat array (no bounds check per field: the array is
// as large as the record, and no field's bytes are wider than the field); the second appends the
// characters and list entries. The lengths come first, so the byte sequence still tells every
// style apart.
struct TKeyFixedWriter {
  unsigned char *P;
  template <typename T> void Raw(const T &V)
  {
    std::memcpy(P, &V, sizeof(T));
    P += sizeof(T);
  }
  void Put(float V)
  {
    if (V == 0.0f)  // +0 and -0 compare equal
      V = 0.0f;
    Raw(V);
  }
  void Put(bool V) { Raw(uint8_t(V ? 1 : 0)); }
  void Put(int32_t V) { Raw(V); }
  void Put(uint32_t V) { Raw(V); }
  void Put(uint8_t V) { Raw(V); }
  template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0> void Put(E V) { Raw(uint8_t(V)); }
  void Put(const QString &V) { Raw(uint32_t(V.size())); }
  void Put(const QStringList &V) { Raw(uint32_t(V.size())); }
  void Put(const THtmlLinearGradientStops &V) { Raw(uint32_t(V.size())); }
  void Put(const THtmlIntrinsicSizeSpec &V)
  {
    Put(V.Kind);
    Put(V.LimitPx);
    Put(V.LimitPercent);
    Put(V.HasPercentLimit);
  }
  template <typename T, size_t N> void Put(const std::array<T, N> &V)
  {
    for (const T &x : V)
      Put(x);
  }
};

struct TKeyVariableWriter {
  THtmlStyleKeyHasher &H;
  template <typename T> void Put(const T &) {}
  void Put(const QString &V)
  {
    if (!V.isEmpty())
      H.Bytes(V.utf16(), size_t(V.size()) * 2);
  }
  void Put(const QStringList &V)
  {
    for (const QString &s : V)
      H.Text(s);
  }
  void Put(const THtmlLinearGradientStops &V)
  {
    for (const auto &s : V) {
      H.U32(s.Color);
      H.F32(s.Offset);
    }
  }
};

uint64_t KeyAvalanche(uint64_t V)
{
  V ^= V >> 33;
  V *= 0xFF51AFD7ED558CCDull;
  V ^= V >> 33;
  V *= 0xC4CEB9FE1A85EC53ull;
  V ^= V >> 33;
  return V;
}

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

void THtmlStyleKeyHasher::SpillBytes(const void *AData, size_t ACount)
{
  const unsigned char *p = static_cast<const unsigned char *>(AData);
  FTotal += ACount;
  // Fill the buffered word tail first, then mix whole words straight from the source.
  const size_t room = sizeof(FBuffer) - FLength;
  std::memcpy(FBuffer + FLength, p, room);
  FLength = sizeof(FBuffer);
  MixBuffer();
  p += room;
  ACount -= room;
  const size_t words = ACount / 8;
  MixWords(p, words);
  p += words * 8;
  ACount -= words * 8;
  std::memcpy(FBuffer, p, ACount);
  FLength = ACount;
}

void THtmlStyleKeyHasher::MixWords(const unsigned char *AData, size_t AWords)
{
  // From one lane state, distinct words lead to distinct states (xor or add, an odd multiplier,
  // a shift-xor or rotation are all invertible); the lanes use different operations and constants.
  uint64_t a = FA, b = FB;
  for (size_t i = 0; i < AWords; ++i) {
    uint64_t w;
    std::memcpy(&w, AData + i * 8, 8);
    a = (a ^ w) * 0x9E3779B97F4A7C15ull;
    a ^= a >> 29;
    b = (b + w) * 0xC2B2AE3D27D4EB4Full;
    b = (b << 31) | (b >> 33);
  }
  FA = a;
  FB = b;
}

void THtmlStyleKeyHasher::MixBuffer()
{
  MixWords(FBuffer, FLength / 8);
  const size_t rest = FLength % 8;
  std::memmove(FBuffer, FBuffer + (FLength - rest), rest);
  FLength = rest;
}

std::pair<uint64_t, uint64_t> THtmlStyleKeyHasher::Finish()
{
  // The tail is padded with zeros; the total length written last tells padding from data.
  const uint64_t total = FTotal;
  const size_t pad = (8 - FLength % 8) % 8;
  std::memset(FBuffer + FLength, 0, pad);
  FLength += pad;
  MixBuffer();
  MixWords(reinterpret_cast<const unsigned char *>(&total), 1);
  return {KeyAvalanche(FA), KeyAvalanche(FB ^ FA)};
}

void HashResolvedStyleKeyFields(const THtmlResolvedStyle &AStyle, THtmlStyleKeyHasher &AHasher)
{
  alignas(8) unsigned char fixed[sizeof(THtmlResolvedStyle)];
  TKeyFixedWriter f{fixed};
#define KIV_HTML_STYLE_KEY_FIXED(T, N, D, INH) \
  if constexpr (THtmlStyleField::N != THtmlStyleField::LinkHref) \
    f.Put(AStyle.N);
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_KEY_FIXED)
#undef KIV_HTML_STYLE_KEY_FIXED
  AHasher.Bytes(fixed, size_t(f.P - fixed));
  TKeyVariableWriter v{AHasher};
#define KIV_HTML_STYLE_KEY_VARIABLE(T, N, D, INH) \
  if constexpr (THtmlStyleField::N != THtmlStyleField::LinkHref) \
    v.Put(AStyle.N);
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_KEY_VARIABLE)
#undef KIV_HTML_STYLE_KEY_VARIABLE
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
