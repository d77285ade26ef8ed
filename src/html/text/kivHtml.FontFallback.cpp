#include "html/text/kivHtml.FontFallback.h"

#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace kivHtml {

namespace {

// A resolved family is looked up for every measured token: the key holds the family list and
// the script tag as shared strings, so a lookup builds no text.
struct TResolvedFamilyKey {
  QString Families;
  QString Script;
  bool Emoji = false;
  bool operator==(const TResolvedFamilyKey &) const = default;
};

size_t qHash(const TResolvedFamilyKey &AKey, size_t ASeed = 0)
{
  return qHashMulti(ASeed, AKey.Families, AKey.Script, AKey.Emoji);
}

// The process-wide font state: the registered families and typefaces (the way web fonts would
// become known; nothing fills them yet) and the availability cache, all under one lock.
struct TFontFallbackState {
  std::mutex Lock;
  QHash<QString, bool> Registered;
  // A registered typeface is represented by its glyph-coverage test.
  QHash<QString, std::function<bool(char32_t)>> Typefaces;
  QHash<QString, bool> Availability;
  THtmlFontAvailabilityFunction Lookup;
  THtmlScriptFontFunction ScriptLookup;
  QHash<QString, QString> ScriptFamilies; // by script tag, from ScriptLookup
  quint64 Generation = 0;
  // Resolved families by family list, emoji flag and script of the text: the answer depends on
  // nothing else while no typeface is registered. Emptied with the availability cache.
  QHash<TResolvedFamilyKey, QString> Resolved;
  // Counts the changes that empty Resolved (as Generation does), readable without the lock: the
  // threads' own memos of resolved families hold only answers of the current count. Whatever
  // comes to register typefaces must count up as well.
  std::atomic<quint64> Epoch{1};
};

TFontFallbackState &FontFallbackState()
{
  static TFontFallbackState state;
  return state;
}

QString FontFallbackKey(const QString &AName)
{
  return AName.trimmed().toLower();
}

bool FontFallbackIsTrimmed(QChar c)
{
  return c.unicode() <= 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

QString FontFallbackTrim(const QString &AText)
{
  qsizetype from = 0;
  qsizetype to = AText.size();
  while (from < to && FontFallbackIsTrimmed(AText[from]))
    ++from;
  while (to > from && FontFallbackIsTrimmed(AText[to - 1]))
    --to;
  return AText.mid(from, to - from);
}

bool FontFallbackIsPlainSystemDefault(const QString &AFamily)
{
  const QString key = FontFallbackKey(AFamily);
  return key == u"segoe ui" || key == u"arial" || key == u"tahoma" || key == u"times new roman" ||
         key == u"consolas";
}

// Popular web fonts and their local look-alikes, tried in order (lists end with a null).
struct TFontSubstitutionRow {
  const char *Names[8];
  const char *Families[5];
};

const TFontSubstitutionRow KFontFallbackRows[] = {
    {{"Source Sans 3", "Source Sans Pro", "Open Sans", "Inter", "Roboto", "Lato", "Nunito Sans", nullptr},
     {"Segoe UI", "Arial", nullptr}},
    {{"Aptos", "Aptos Display", nullptr}, {"Aptos", "Calibri", "Segoe UI", "Arial", nullptr}},
    {{"Calibri", nullptr}, {"Calibri", "Segoe UI", "Arial", nullptr}},
    {{"Cambria", "Cambria Math", nullptr}, {"Cambria", "Times New Roman", "Georgia", nullptr}},
    {{"Quicksand", nullptr}, {"Quicksand", "Segoe UI", "Arial", nullptr}},
    {{"Helvetica", nullptr}, {"Helvetica", "Arial", "Segoe UI", nullptr}},
};

QString FontFallbackFirstAvailable(const char *const *AFamilies)
{
  for (const char *const *name = AFamilies; *name; ++name) {
    const QString family = QString::fromLatin1(*name);
    if (IsFontFamilyAvailable(family))
      return family;
  }
  return {};
}

QStringList FontFallbackSplitList(const QString &AList)
{
  QStringList items;
  for (const QString &part : AList.split(u',')) {
    QString item = UnquoteFontFamily(part);
    if (!item.isEmpty())
      items.append(item);
  }
  return items;
}

} // namespace

THtmlFontAvailabilityFunction SetHtmlFontAvailabilityFunction(THtmlFontAvailabilityFunction AFunction)
{
  TFontFallbackState &state = FontFallbackState();
  std::lock_guard<std::mutex> guard(state.Lock);
  std::swap(state.Lookup, AFunction);
  state.Availability.clear();
  state.Resolved.clear();
  state.ScriptLookup = nullptr;
  state.ScriptFamilies.clear();
  ++state.Generation;
  state.Epoch.fetch_add(1, std::memory_order_release);
  return AFunction;
}

THtmlScriptFontFunction SetHtmlScriptFontFunction(THtmlScriptFontFunction AFunction)
{
  TFontFallbackState &state = FontFallbackState();
  std::lock_guard<std::mutex> guard(state.Lock);
  std::swap(state.ScriptLookup, AFunction);
  state.Resolved.clear();
  state.ScriptFamilies.clear();
  ++state.Generation;
  state.Epoch.fetch_add(1, std::memory_order_release);
  return AFunction;
}

bool HasHtmlFontAvailabilityFunction()
{
  TFontFallbackState &state = FontFallbackState();
  std::lock_guard<std::mutex> guard(state.Lock);
  return bool(state.Lookup);
}

int HtmlFontAvailabilityCacheSize()
{
  TFontFallbackState &state = FontFallbackState();
  std::lock_guard<std::mutex> guard(state.Lock);
  return int(state.Availability.size());
}

QString UnquoteFontFamily(const QString &AName)
{
  QString name = FontFallbackTrim(AName);
  if (name.size() > 1 && (name.front() == u'\'' || name.front() == u'"') && name.back() == name.front())
    name = FontFallbackTrim(name.mid(1, name.size() - 2));
  return name;
}

QString MapGenericFontFamily(const QString &AName)
{
  const QString key = AName.toLower();
  if (key == u"sans-serif")
    return QStringLiteral("Arial");
  if (key == u"system-ui") {
    const QString f = FirstAvailableFontFamily({"Segoe UI", "Arial"});
    return f.isEmpty() ? QStringLiteral("Arial") : f;
  }
  if (key == u"serif")
    return QStringLiteral("Times New Roman");
  if (key == u"monospace")
    return QStringLiteral("Consolas");
  return {};
}

bool IsFontFamilyAvailable(const QString &AFamily)
{
  const QString key = FontFallbackKey(AFamily);
  if (key.isEmpty())
    return false;
  TFontFallbackState &state = FontFallbackState();
  THtmlFontAvailabilityFunction lookup;
  quint64 generation = 0;
  {
    std::lock_guard<std::mutex> guard(state.Lock);
    if (state.Registered.contains(key))
      return true;
    auto it = state.Availability.constFind(key);
    if (it != state.Availability.constEnd())
      return it.value();
    lookup = state.Lookup;
    generation = state.Generation;
  }
  // The system lookup runs outside the lock; two threads may ask the same name at once and
  // store the same answer. A failing lookup counts as "not available".
  bool available = false;
  if (lookup) {
    try {
      available = lookup(AFamily.trimmed());
    } catch (...) {
      available = false;
    }
  }
  std::lock_guard<std::mutex> guard(state.Lock);
  // An answer of a lookup that was replaced meanwhile is not stored; the cache is bounded
  // because the names come from mail.
  if (generation == state.Generation &&
      (state.Availability.contains(key) || state.Availability.size() < KHtmlFontAvailabilityCacheLimit))
    state.Availability.insert(key, available);
  return available;
}

bool IsRegisteredFontFamily(const QString &AFamily)
{
  TFontFallbackState &state = FontFallbackState();
  std::lock_guard<std::mutex> guard(state.Lock);
  // Asked for every measured token: while nothing is registered, no key is made.
  if (state.Registered.isEmpty())
    return false;
  return state.Registered.contains(FontFallbackKey(AFamily));
}

bool FontCoversText(const QString &AFamily, const QString &AText)
{
  std::function<bool(char32_t)> covers;
  {
    TFontFallbackState &state = FontFallbackState();
    std::lock_guard<std::mutex> guard(state.Lock);
    auto it = state.Typefaces.constFind(FontFallbackKey(AFamily));
    if (it == state.Typefaces.constEnd())
      return true;
    covers = it.value();
  }
  qsizetype at = 0;
  while (at < AText.size()) {
    char32_t cp = AText[at].unicode();
    if (QChar::isHighSurrogate(cp) && at + 1 < AText.size() && QChar::isLowSurrogate(AText[at + 1].unicode())) {
      cp = QChar::surrogateToUcs4(char16_t(cp), AText[at + 1].unicode());
      ++at;
    }
    ++at;
    if (cp > 0x20 && cp != 0xA0 && !IsIgnorableCodePoint(cp) && covers && !covers(cp))
      return false;
  }
  return true;
}

QString FirstAvailableFontFamily(std::initializer_list<const char *> AFamilies)
{
  for (const char *name : AFamilies) {
    const QString family = QString::fromLatin1(name);
    if (IsFontFamilyAvailable(family))
      return family;
  }
  return {};
}

namespace {

// A script's row of families and a sample of its letters that a face drawing the script covers.
struct TScriptFallbackRow {
  const char *Tag;
  std::initializer_list<const char *> Families;
  const char16_t *Sample;
};

const TScriptFallbackRow KScriptFallbackRows[] = {
    {"cjk", {"Yu Gothic UI", "Microsoft YaHei UI", "Malgun Gothic", "Segoe UI"}, u"\u65E5\u672C\u3042"},
    {"indic", {"Nirmala UI", "Segoe UI", "Arial"}, u"\u0915\u093E\u0930"},
    {"thai", {"Leelawadee UI", "Segoe UI", "Tahoma"}, u"\u0E01\u0E32\u0E23"},
    {"lao", {"Lao UI", "Segoe UI", "Tahoma"}, u"\u0E81\u0EB2"},
    {"myanmar", {"Myanmar Text", "Segoe UI", "Tahoma"}, u"\u1000\u102C"},
    {"khmer", {"Khmer UI", "Leelawadee UI", "Segoe UI"}, u"\u1780\u17B6"},
    {"arabic", {"Segoe UI", "Tahoma", "Arial"}, u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
    {"hebrew", {"Segoe UI", "Tahoma", "Arial"}, u"\u05E2\u05D1\u05E8\u05D9\u05EA"},
};

} // namespace

QString ScriptFallbackFontFamily(const QString &AScriptTag)
{
  const QString tag = AScriptTag.trimmed().toLower();
  const TScriptFallbackRow *row = nullptr;
  for (const TScriptFallbackRow &r : KScriptFallbackRows)
    if (tag == QLatin1StringView(r.Tag))
      row = &r;
  if (!row)
    return {};
  // The row's names are those of another desktop; here the face they map to may lack the script,
  // so that its runs would be drawn character by character from other faces (with their spaces).
  THtmlScriptFontFunction lookup;
  quint64 generation = 0;
  {
    TFontFallbackState &state = FontFallbackState();
    std::lock_guard<std::mutex> guard(state.Lock);
    auto it = state.ScriptFamilies.constFind(tag);
    if (it != state.ScriptFamilies.constEnd())
      return it.value();
    lookup = state.ScriptLookup;
    generation = state.Generation;
  }
  if (lookup) {
    QStringList candidates;
    for (const char *name : row->Families)
      candidates << QString::fromLatin1(name);
    QString family;
    try {
      family = lookup(candidates, QString::fromUtf16(row->Sample));
    } catch (...) {
      family.clear();
    }
    if (!family.isEmpty()) {
      TFontFallbackState &state = FontFallbackState();
      std::lock_guard<std::mutex> guard(state.Lock);
      if (generation == state.Generation)
        state.ScriptFamilies.insert(tag, family);
      return family;
    }
  }
  if (tag == u"cjk")
    return FirstAvailableFontFamily({"Yu Gothic UI", "Microsoft YaHei UI", "Malgun Gothic", "Segoe UI"});
  if (tag == u"indic")
    return FirstAvailableFontFamily({"Nirmala UI", "Segoe UI", "Arial"});
  if (tag == u"thai")
    return FirstAvailableFontFamily({"Leelawadee UI", "Segoe UI", "Tahoma"});
  if (tag == u"lao")
    return FirstAvailableFontFamily({"Lao UI", "Segoe UI", "Tahoma"});
  if (tag == u"myanmar")
    return FirstAvailableFontFamily({"Myanmar Text", "Segoe UI", "Tahoma"});
  if (tag == u"khmer")
    return FirstAvailableFontFamily({"Khmer UI", "Leelawadee UI", "Segoe UI"});
  if (tag == u"arabic" || tag == u"hebrew")
    return FirstAvailableFontFamily({"Segoe UI", "Tahoma", "Arial"});
  return {};
}

QString EmojiFallbackFontFamily()
{
  const QString f = FirstAvailableFontFamily({"Segoe UI Emoji", "Segoe UI Symbol"});
  return f.isEmpty() ? QStringLiteral("Segoe UI Emoji") : f;
}

QString MapCssFontFamilyList(const QString &AFontFamilyList, const QString &AText)
{
  const QStringList items = FontFallbackSplitList(AFontFamilyList);
  for (const QString &item : items) {
    const QString generic = MapGenericFontFamily(item);
    if (!generic.isEmpty())
      return generic;
    if (IsFontFamilyAvailable(item) && FontCoversText(item, AText))
      return item;
  }
  for (const QString &item : items)
    for (const TFontSubstitutionRow &row : KFontFallbackRows) {
      bool inRow = false;
      for (const char *const *name = row.Names; *name; ++name)
        if (item.compare(QLatin1StringView(*name), Qt::CaseInsensitive) == 0)
          inRow = true;
      if (!inRow)
        continue;
      const QString f = FontFallbackFirstAvailable(row.Families);
      if (!f.isEmpty())
        return f;
    }
  if (!items.isEmpty())
    return QStringLiteral("Times New Roman");
  return {};
}

QString SelectFallbackFontFamily(const QString &AFontFamilyList, const QString &AText)
{
  const QString f = MapCssFontFamilyList(AFontFamilyList, AText);
  if (TextHasEmoji(AText)) {
    const QString lower = f.toLower();
    if (f.isEmpty() || (!lower.contains(u"emoji") && !lower.contains(u"symbol")))
      return EmojiFallbackFontFamily();
    return f;
  }
  const QString b = ScriptFallbackFontFamily(ScriptOfText(AText));
  if (b.isEmpty())
    return f;
  if (f.isEmpty())
    return b;
  return FontFallbackIsPlainSystemDefault(f) ? b : f;
}

QString ResolveTextFontFamily(const QString &AFontFamilyList, const QString &AText)
{
  // Every measured run asks this; the answer is kept per family list, emoji flag and script, at
  // most KHtmlFontAvailabilityCacheLimit of them (the lists come from mail).
  TFontFallbackState &state = FontFallbackState();
  // A token's text is asked for its height, its shaping summary, its runs and its width in turn:
  // the thread's last answers by list and text come first, before the text's script is read and
  // the lock taken. They hold only answers of the shared cache, of the current epoch.
  // Failing that, the same memo answers by the shared cache's own key (list, script, emoji flag)
  // before the lock is taken.
  struct TMemo {
    quint64 Epoch = 0;
    QString Text;
    TResolvedFamilyKey Key;
    QString Family;
  };
  thread_local std::array<TMemo, 4> memo;
  thread_local size_t memoNext = 0;
  const quint64 epoch = state.Epoch.load(std::memory_order_acquire);
  for (const TMemo &m : memo)
    if (m.Epoch == epoch && m.Text == AText && m.Key.Families == AFontFamilyList)
      return m.Family;
  TResolvedFamilyKey key{AFontFamilyList, ScriptOfText(AText), TextHasEmoji(AText)};
  auto remember = [&](const QString &AFamily) {
    TMemo &m = memo[memoNext];
    memoNext = (memoNext + 1) % memo.size();
    m.Epoch = epoch;
    m.Text = AText;
    m.Key = key;
    m.Family = AFamily;
  };
  for (TMemo &m : memo)
    if (m.Epoch == epoch && m.Key == key) {
      // This text answers the same from now on.
      m.Text = AText;
      return m.Family;
    }
  bool keep = true;
  quint64 generation = 0;
  {
    std::lock_guard<std::mutex> guard(state.Lock);
    if (!state.Typefaces.isEmpty()) {
      keep = false;
    } else {
      auto it = state.Resolved.constFind(key);
      if (it != state.Resolved.constEnd()) {
        const QString found = it.value();
        remember(found);
        return found;
      }
      generation = state.Generation;
    }
  }
  const QString family = CanonicalFontFamily(SelectFallbackFontFamily(AFontFamilyList, AText));
  if (keep) {
    std::lock_guard<std::mutex> guard(state.Lock);
    if (generation == state.Generation && state.Resolved.size() < KHtmlFontAvailabilityCacheLimit) {
      state.Resolved.insert(key, family);
      remember(family);
    }
  }
  return family;
}

} // namespace kivHtml
