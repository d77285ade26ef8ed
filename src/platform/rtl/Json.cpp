#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include "platform/rtl/FileUtils.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string &AOut, char16_t AUnit)
{
  AOut += "\\u";
  AOut += kHex[(AUnit >> 12) & 0xF];
  AOut += kHex[(AUnit >> 8) & 0xF];
  AOut += kHex[(AUnit >> 4) & 0xF];
  AOut += kHex[AUnit & 0xF];
}

// Decodes one UTF-8 sequence at AText[APos]; answers the code point and advances APos, or
// U+FFFD for a malformed sequence (advancing by one byte).
char32_t NextCodePoint(const std::string &AText, size_t &APos)
{
  const auto b0 = static_cast<unsigned char>(AText[APos]);
  if (b0 < 0x80) {
    ++APos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++APos; return 0xFFFD; }
  if (APos + len > AText.size()) { ++APos; return 0xFFFD; }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(AText[APos + i]);
    if ((b & 0xC0) != 0x80) { ++APos; return 0xFFFD; }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++APos; return 0xFFFD; }
  APos += len;
  return cp;
}

void AppendString(std::string &AOut, const std::string &AText)
{
  AOut += '"';
  size_t pos = 0;
  while (pos < AText.size()) {
    const char32_t cp = NextCodePoint(AText, pos);
    if (cp == '"') AOut += "\\\"";
    else if (cp == '\\') AOut += "\\\\";
    else if (cp < 32 || (cp > 127 && cp <= 0xFFFF)) AppendEscape(AOut, char16_t(cp));
    else if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      AppendEscape(AOut, char16_t(0xD800 + (v >> 10)));
      AppendEscape(AOut, char16_t(0xDC00 + (v & 0x3FF)));
    } else AOut += char(cp);
  }
  AOut += '"';
}

void AppendValue(std::string &AOut, const TJson &AValue)
{
  switch (AValue.type()) {
  case TJson::value_t::object: {
    AOut += '{';
    bool first = true;
    for (auto it = AValue.begin(); it != AValue.end(); ++it) {
      if (!first) AOut += ',';
      first = false;
      AppendString(AOut, it.key());
      AOut += ':';
      AppendValue(AOut, it.value());
    }
    AOut += '}';
    break;
  }
  case TJson::value_t::array: {
    AOut += '[';
    bool first = true;
    for (const auto &v : AValue) {
      if (!first) AOut += ',';
      first = false;
      AppendValue(AOut, v);
    }
    AOut += ']';
    break;
  }
  case TJson::value_t::string:
    AppendString(AOut, AValue.get_ref<const std::string &>());
    break;
  case TJson::value_t::binary:
    // Binary values only come from binary formats; write them the way nlohmann would.
    AOut += AValue.dump(-1, ' ', true, TJson::error_handler_t::replace);
    break;
  default:
    // Numbers, booleans, null, discarded: nlohmann's text is already ASCII.
    AOut += AValue.dump();
    break;
  }
}

// One pass over the raw text, no allocation: a refusal costs no more than reading the bytes,
// and nothing is built from a text that nests too deep (copying, comparing, writing or freeing
// such a value would recurse once per level). Brackets inside strings do not count.
template <typename TChar> int TiefeVon(const TChar *ABegin, const TChar *AEnd)
{
  int tiefe = 0;
  bool imText = false;
  for (const TChar *p = ABegin; p < AEnd; ++p) {
    const TChar c = *p;
    if (imText) {
      if (c == TChar('\\'))
        ++p;
      else if (c == TChar('"'))
        imText = false;
    } else if (c == TChar('"')) {
      imText = true;
    } else if (c == TChar('[') || c == TChar('{')) {
      if (++tiefe > kJsonMaxTiefe)
        return tiefe;
    } else if (c == TChar(']') || c == TChar('}')) {
      // A closing bracket without its opening one is a syntax error the parser reports; it
      // must not buy room for deeper nesting further on.
      if (--tiefe < 0)
        return 0;
    }
  }
  return tiefe;
}

template <typename TChar> void TiefePruefen(const TChar *ABegin, const TChar *AEnd)
{
  if (TiefeVon(ABegin, AEnd) > kJsonMaxTiefe)
    throw EJsonZuTief(QStringLiteral("JSON nesting deeper than %1 levels").arg(kJsonMaxTiefe));
}

TJson ParseUtf8(const char *ABegin, const char *AEnd)
{
  TiefePruefen(ABegin, AEnd);
  try {
    return TJson::parse(ABegin, AEnd);
  } catch (const TJson::exception &e) {
    throw EJsonException(QString::fromUtf8(e.what()));
  }
}

} // namespace

QString JsonBytesToText(const QByteArray &ABytes)
{
  if (ABytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(ABytes.constData() + 3, ABytes.size() - 3);
  if (ABytes.startsWith("\xFF\xFE") || ABytes.startsWith("\xFE\xFF")) {
    const bool le = ABytes.startsWith("\xFF\xFE");
    QStringDecoder dec(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return dec.decode(ABytes.mid(2));
  }
  return QString::fromUtf8(ABytes);
}

std::optional<TJson> JsonTryParse(const QByteArray &ABytes)
{
  try {
    return JsonParse(ABytes);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<TJson> JsonTryParse(const QString &AText)
{
  try {
    return JsonParse(AText);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<TJson> JsonTryParseFile(const QString &APath)
{
  const auto bytes = TryReadFileBytes(APath);
  if (!bytes)
    return std::nullopt;
  return JsonTryParse(*bytes);
}

TJson JsonParse(const QByteArray &ABytes)
{
  // UTF-8 bytes are parsed as they are, so malformed UTF-8 is a parse error, not a silent
  // replacement.
  if (ABytes.startsWith("\xEF\xBB\xBF"))
    return ParseUtf8(ABytes.constData() + 3, ABytes.constData() + ABytes.size());
  if (ABytes.startsWith("\xFF\xFE") || ABytes.startsWith("\xFE\xFF"))
    return JsonParse(JsonBytesToText(ABytes));
  return ParseUtf8(ABytes.constData(), ABytes.constData() + ABytes.size());
}

TJson JsonParse(const QString &AText)
{
  QStringView view(AText);
  if (view.startsWith(QChar(0xFEFF)))
    view = view.mid(1);
  // Checked before the text is converted, so a refused text costs no copy either.
  TiefePruefen(view.utf16(), view.utf16() + view.size());
  // Text without surrogates is read in place: the parser turns each unit into the same UTF-8
  // bytes on the fly, so a large document is not copied first. Surrogates go through Qt's
  // conversion, which replaces unpaired ones instead of failing.
  const auto *begin = reinterpret_cast<const char16_t *>(view.utf16());
  const auto *end = begin + view.size();
  if (std::none_of(begin, end, [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; })) {
    try {
      return TJson::parse(begin, end);
    } catch (const TJson::exception &e) {
      throw EJsonException(QString::fromUtf8(e.what()));
    }
  }
  const QByteArray utf8 = view.toUtf8();
  return ParseUtf8(utf8.constData(), utf8.constData() + utf8.size());
}

bool JsonTiefeZulaessig(QByteArrayView AText) noexcept
{
  return TiefeVon(AText.data(), AText.data() + AText.size()) <= kJsonMaxTiefe;
}

bool JsonTiefeZulaessig(QStringView AText) noexcept
{
  return TiefeVon(AText.utf16(), AText.utf16() + AText.size()) <= kJsonMaxTiefe;
}

bool JsonGueltig(const QString &AText)
{
  try {
    JsonParse(AText);
    return true;
  } catch (const EJsonException &) {
    return false;
  }
}

std::string JsonToAscii(const TJson &AValue)
{
  std::string out;
  AppendValue(out, AValue);
  return out;
}

QByteArray JsonToFileBytes(const TJson &AValue)
{
  const std::string text = JsonToAscii(AValue);
  QByteArray bytes("\xEF\xBB\xBF");
  bytes.append(text.data(), qsizetype(text.size()));
  return bytes;
}

void JsonWriteFile(const QString &APath, const TJson &AValue)
{
  const QByteArray bytes = JsonToFileBytes(AValue);
  const QString folder = QFileInfo(APath).absolutePath();
  if (!ForceDirectories(folder))
    throw EInOutError(QStringLiteral("Cannot create folder %1").arg(folder));
  WriteFileAtomic(APath, bytes);
}

bool JsonTryWriteFile(const QString &APath, const TJson &AValue) noexcept
{
  try {
    JsonWriteFile(APath, AValue);
    return true;
  } catch (...) {
    return false;
  }
}

std::string QStringToUtf8(const QString &AText)
{
  const QByteArray utf8 = AText.toUtf8();
  return std::string(utf8.constData(), size_t(utf8.size()));
}

QString Utf8ToQString(const std::string &AText)
{
  return QString::fromUtf8(AText.data(), qsizetype(AText.size()));
}

QString JsonValueText(const TJson &AValue)
{
  if (AValue.is_string())
    return Utf8ToQString(AValue.get_ref<const std::string &>());
  return Utf8ToQString(AValue.dump(-1, ' ', false, TJson::error_handler_t::replace));
}

QString JsonMemberText(const TJson &AValue, const QString &AName)
{
  if (!AValue.is_object())
    return QString();
  const auto it = AValue.find(QStringToUtf8(AName));
  if (it == AValue.end())
    return QString();
  return JsonValueText(*it);
}

namespace {

// Builds the value of a JSON text keeping every number's written text: numbers are held as
// binary values carrying that text, which no JSON text can produce otherwise.
class TJsonZahltextSax {
public:
  using number_integer_t = TJson::number_integer_t;
  using number_unsigned_t = TJson::number_unsigned_t;
  using number_float_t = TJson::number_float_t;
  using string_t = TJson::string_t;
  using binary_t = TJson::binary_t;

  TJson Wurzel;

  bool null() { return Wert(nullptr); }
  bool boolean(bool b) { return Wert(b); }
  bool number_integer(number_integer_t v) { return Zahl(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) { return Zahl(std::to_string(v)); }
  bool number_float(number_float_t, const string_t &s) { return Zahl(s); }
  bool string(string_t &s) { return Wert(s); }
  bool binary(binary_t &b) { return Wert(TJson::binary(b)); }
  bool start_object(std::size_t)
  {
    FStapel.push_back(Einfuegen(TJson::object()));
    return true;
  }
  bool key(string_t &k)
  {
    FSchluessel = k;
    return true;
  }
  bool end_object()
  {
    FStapel.pop_back();
    return true;
  }
  bool start_array(std::size_t)
  {
    FStapel.push_back(Einfuegen(TJson::array()));
    return true;
  }
  bool end_array()
  {
    FStapel.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
  bool Zahl(const std::string &AText) { return Wert(TJson::binary(TJson::binary_t::container_type(AText.begin(), AText.end()))); }
  bool Wert(TJson AWert)
  {
    Einfuegen(std::move(AWert));
    return true;
  }
  // Only the chain of open containers is on the stack, and each is the last child of its parent,
  // so adding to the innermost one never moves them.
  TJson *Einfuegen(TJson AWert)
  {
    if (FStapel.empty()) {
      Wurzel = std::move(AWert);
      return &Wurzel;
    }
    TJson &oben = *FStapel.back();
    if (oben.is_array()) {
      oben.push_back(std::move(AWert));
      return &oben.back();
    }
    TJson &ziel = oben[FSchluessel];
    ziel = std::move(AWert);
    return &ziel;
  }
  std::vector<TJson *> FStapel;
  string_t FSchluessel;
};

} // namespace

std::optional<TJson> JsonTryParseMitZahltexten(const std::string &AText)
{
  TJsonZahltextSax sax;
  try {
    if (!TJson::sax_parse(AText, &sax))
      return std::nullopt;
  } catch (const std::exception &) {
    return std::nullopt;
  }
  return std::move(sax.Wurzel);
}

QString JsonZahlText(const TJson &AWert)
{
  const auto &b = AWert.get_binary();
  return QString::fromLatin1(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

TJson JsonZahlenNormal(const TJson &AWert)
{
  if (AWert.is_binary()) {
    const std::optional<TJson> z = JsonTryParse(JsonZahlText(AWert));
    return z ? *z : TJson(nullptr);
  }
  if (AWert.is_array()) {
    TJson a = TJson::array();
    for (const TJson &e : AWert)
      a.push_back(JsonZahlenNormal(e));
    return a;
  }
  if (AWert.is_object()) {
    TJson o = TJson::object();
    for (auto it = AWert.begin(); it != AWert.end(); ++it)
      o[it.key()] = JsonZahlenNormal(it.value());
    return o;
  }
  return AWert;
}

