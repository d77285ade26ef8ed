/*
 * Saves reports as JSON and loads them back, from files, a report store or the clipboard. Writing
 * runs one set of Emit templates against either a JSON tree or a text writer; a report with a base
 * stores only additions and changed properties of inherited pages, bands and objects. Loading
 * therefore reads the base first, marks its content as inherited, and then applies the document on
 * top. Structural faults raise EkrFormatError, while many smaller ones are skipped with a note in
 * AMessages. If KrReportStore is set, bases are looked up there by name instead of as files.
 */
#include "report/model/kivReport.Core.Storage.h"

#include "report/model/kivReport.Core.Json.h"
#include "report/model/kivReport.Core.Objects.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kivReport {

// Process-wide switch between store and file system. While it is set, base references are store
// names: LoadBase does not resolve them as paths and EmitReport does not make them relative.
// Saving and loading the same report should therefore run under the same setting.
IkrReportStorePtr KrReportStore;

namespace {

// LoadInternal refuses a document whose "format" differs from this text, compared exactly. The
// clipboard has a format of its own, so a copied report is not taken for copied objects.
const char *const kFormat = "kivReport.Report";
const char *const kClipboardFormat = "kivReport.objects/1";

[[noreturn]] void RaiseFormat(const QString &AMessage) { throw EkrFormatError(AMessage); }

// AMessages may be null when the caller does not want notes.
void Note(QStringList *AMessages, const QString &AText)
{
  if (AMessages)
    AMessages->append(AText);
}

TJson Text(const QString &AText) { return KrJsonText(AText); }

QString MemberText(const TJson &AObject, const char *AMember) { return KrJsonString(AObject, AMember); }

// The default also applies when the member exists but KrJsonInt cannot give a whole number for it.
TkrLength LengthOr(const TJson &AObject, const char *AMember, TkrLength ADefault)
{
  return KrJsonInt(AObject, AMember).value_or(ADefault);
}

// An unreadable colour falls back to the default without a note.
TkrColor ColorOr(const TJson &AObject, const char *AMember, TkrColor ADefault)
{
  TkrColor c = 0;
  return KrTryTextToColor(MemberText(AObject, AMember), c) ? c : ADefault;
}

// Four lengths, when the member is an array of exactly four integers.
bool FourLengths(const TJson &AObject, const char *AMember, std::array<TkrLength, 4> &AValues)
{
  const TJson *m = KrJsonMember(AObject, AMember);
  if (!m || !m->is_array() || m->size() != 4)
    return false;
  for (size_t i = 0; i < 4; ++i) {
    const TJson &e = (*m)[i];
    // The library keeps non-negative whole numbers as unsigned, so a value above the signed 64-bit
    // maximum has to be refused before the conversion. A number with a fraction part, even 10.0,
    // is not an integer here.
    if (!e.is_number_integer() || (e.is_number_unsigned() && e.get<uint64_t>() > uint64_t(INT64_MAX)))
      return false;
    AValues[i] = e.get<int64_t>();
  }
  return true;
}

// Value text of an extension or "props" value: a string's content, otherwise the JSON text.
QString ValueText(const TJson &AValue) { return JsonValueText(AValue); }

// Turns a property text into the JSON value stored for it. A text that starts with a bracket and
// parses as JSON is stored as structure, so "[1,2]" becomes an array; "[draft" does not parse and
// stays a string. ValueText makes the way back to text on loading.
TJson ExtValue(const QString &AValue)
{
  if (AValue.startsWith(QLatin1Char('[')) || AValue.startsWith(QLatin1Char('{')))
    if (std::optional<TJson> j = JsonTryParse(AValue))
      return std::move(*j);
  return Text(AValue);
}

// Collects the extension properties that differ from those of a newly made element. Both value
// lists are requested with the same key list, so an index means the same property in both. AFresh
// has to be of the same kind as AElement, otherwise foreign defaults decide what is stored.
TJson ExtOf(const TkrElement *AElement, const TkrElement *AFresh)
{
  TJson ext = TJson::object();
  const QStringList keys = AElement->StoredExtKeys();
  const QStringList values = AElement->StoredExtValues(keys);
  const QStringList defaults = AFresh->StoredExtValues(keys);
  for (qsizetype i = 0; i < keys.size(); ++i)
    if (values[i] != defaults[i])
      ext[QStringToUtf8(keys[i])] = ExtValue(values[i]);
  return ext;
}

// Applies a JSON object of key and value pairs through SetProperty, so the same parsing and limits
// hold as for edits. A pair that is unknown or raises becomes a note and the next one still runs,
// so one bad property does not cost the element. AUnknownFormat takes the element name as %1 and
// the key as %2.
void ApplyPairs(TkrElement *AElement, const TJson *APairs, QStringList *AMessages, TkrValueOrigin AOrigin,
                const QString &AUnknownFormat)
{
  if (!APairs || !APairs->is_object())
    return;
  for (auto it = APairs->begin(); it != APairs->end(); ++it) {
    const QString key = Utf8ToQString(it.key());
    try {
      if (!AElement->SetProperty(key, ValueText(it.value()), AOrigin))
        Note(AMessages, AUnknownFormat.arg(AElement->Name(), key));
    } catch (const Exception &e) {
      Note(AMessages, QStringLiteral("%1: %2").arg(AElement->Name(), e.Message()));
    }
  }
}

void ApplyExt(TkrElement *AElement, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  ApplyPairs(AElement, KrJsonMember(AJson, "ext"), AMessages, AOrigin,
             QString::fromUtf8("%1: unbekannte Eigenschaft \"%2\" übersprungen."));
}

void ApplyOverrides(TkrElement *AElement, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  ApplyPairs(AElement, KrJsonMember(AJson, "props"), AMessages, AOrigin,
             QString::fromUtf8("%1: Eigenschaft \"%2\" unbekannt, übersprungen."));
}

// Tells the two kinds of entries in a derived report apart: true means changes to an element of
// the base, a missing or false flag means a new element described in full.
bool IsInheritedEntry(const TJson &AJson) { return KrJsonBool(AJson, "inherited", false); }

// Has to list the same keys as BuiltinClass below: a key named here but missing there gives an
// invalid class, and the object is skipped.
bool IsBuiltinKey(const QString &AKey)
{
  return AKey == QLatin1String("text") || AKey == QLatin1String("line") || AKey == QLatin1String("rect") ||
         AKey == QLatin1String("image");
}

TkrObjectClass BuiltinClass(const QString &AKey)
{
  if (AKey == QLatin1String("text"))
    return KrObjectClass<TkrTextObject>();
  if (AKey == QLatin1String("line"))
    return KrObjectClass<TkrLineObject>();
  if (AKey == QLatin1String("rect"))
    return KrObjectClass<TkrRectObject>();
  if (AKey == QLatin1String("image"))
    return KrObjectClass<TkrImageObject>();
  return {};
}

// Keys that EmitObject writes as members of the object itself. They are left out of "props" so
// that a value is not stored twice.
bool IsCommonKey(const QString &AKey)
{
  static const QStringList keys = {"name", "type", "visible", "left", "top", "width", "height", "onBeforePrint"};
  return keys.contains(AKey);
}

// A name from a document: used when free, else a note and a generated one.
QString FreeName(TkrReport *AReport, const TJson &AJson, QStringList *AMessages, const char *ANote)
{
  const QString name = MemberText(AJson, "name");
  if (name.isEmpty())
    return {};
  // Names are unique across the whole report, so one taken by a page, band or object of the base
  // counts as taken here too. The empty result makes the caller create the element without a given
  // name.
  if (AReport->FindElement(name)) {
    Note(AMessages, QString::fromUtf8(ANote).arg(name));
    return {};
  }
  return name;
}

// The size variable is both input and output: compressBound gives the largest size the result can
// have, compress2 replaces it by the real one, and the buffer is cut to that.
QByteArray Deflate(const QByteArray &AData)
{
  uLongf size = compressBound(uLong(AData.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(AData.constData()),
                uLong(AData.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw EkrError(QStringLiteral("Schrift konnte nicht komprimiert werden."));
  out.resize(qsizetype(size));
  return out;
}

// Inflates a zlib stream, refusing output beyond KrMaxFontSize; raises Exception on damage.
QByteArray Inflate(const QByteArray &AData)
{
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK)
    throw Exception(QStringLiteral("zlib nicht verfügbar"));
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
  zs.avail_in = uInt(AData.size());
  QByteArray out;
  char buf[65536];
  int rc = Z_OK;
  // Unpacks in pieces of at most 64 KiB until zlib reports the end of the stream. The exits by
  // exception call inflateEnd first, because the stream state is not released by itself.
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw Exception(QStringLiteral("Daten beschädigt (zlib %1)").arg(rc));
    }
    out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    // Checked after each piece, so a small input that expands enormously is stopped at most one
    // buffer beyond the limit instead of filling memory.
    if (out.size() > KrMaxFontSize) {
      inflateEnd(&zs);
      throw Exception(QStringLiteral("Schrift größer als %1 MiB").arg(KrMaxFontSize / (1024 * 1024)));
    }
    // Input used up while the output buffer still has room means that the stream was cut off. If
    // the buffer is full, zlib may hold more output, so the loop goes on. An empty input is
    // already caught above, since inflate then reports a buffer error.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw Exception(QStringLiteral("Daten unvollständig"));
    }
  }
  inflateEnd(&zs);
  return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Writing
//
// The document is described once, against an emitter: TTreeEmitter builds the JSON value
// (SaveToJSON, the clipboard, deltas), TTextEmitter writes the stored text straight away in
// the layout of the JSON library's dump with an indent of two. Large documents are saved on
// every undo step, and building the whole tree only to print it cost several times the
// printing.

namespace {

using TKey = std::string_view;

// Keeps a stack of the open containers; the innermost takes the next value. The stacked pointers
// stay valid because only the innermost container is changed while others are open: a parent gets
// its next element after End() has removed the child. Its public methods have to match those of
// TTextEmitter, as the Emit templates are compiled against both.
class TTreeEmitter {
public:
  explicit TTreeEmitter(TJson &ARoot) : FRoot(ARoot) {}
  void BeginObject(TKey AKey = {}) { FStack.push_back(&(Slot(AKey) = TJson::object())); }
  void BeginArray(TKey AKey = {}) { FStack.push_back(&(Slot(AKey) = TJson::array())); }
  void End() { FStack.pop_back(); }
  void Str(TKey AKey, const QString &AValue) { Slot(AKey) = KrJsonText(AValue); }
  void Ascii(TKey AKey, const char *AValue) { Slot(AKey) = AValue; }
  void Int(TKey AKey, int64_t AValue) { Slot(AKey) = AValue; }
  void Bool(TKey AKey, bool AValue) { Slot(AKey) = AValue; }
  void Double(TKey AKey, double AValue) { Slot(AKey) = AValue; }
  void Json(TKey AKey, const TJson &AValue) { Slot(AKey) = AValue; }

private:
  // Decides where the next value goes: the root when nothing is open, a new last element in an
  // array, otherwise the member with that key. Keys given inside an array are ignored, so array
  // elements are emitted with an empty one.
  TJson &Slot(TKey AKey)
  {
    if (FStack.empty())
      return FRoot;
    TJson &top = *FStack.back();
    if (top.is_array()) {
      top.push_back(nullptr);
      return top.back();
    }
    return top[std::string(AKey)];
  }
  TJson &FRoot;
  std::vector<TJson *> FStack;
};

// Writes the text directly, with two stacks that describe the open containers: FEmpty says whether
// nothing has been written in a container yet, FClose holds its closing bracket. Their common size
// is the nesting depth and gives the indentation. Every Begin call needs its End, and Take() comes
// last.
class TTextEmitter {
public:
  void BeginObject(TKey AKey = {}) { Open(AKey, u'{'); }
  void BeginArray(TKey AKey = {}) { Open(AKey, u'['); }
  void End()
  {
    const bool empty = FEmpty.back();
    const char16_t close = FClose.back();
    FEmpty.pop_back();
    FClose.pop_back();
    // An empty container closes right after its opening bracket, as "{}" or "[]"; otherwise the
    // bracket goes on a line of its own, indented for the level outside, which is why the stacks
    // are popped first.
    if (!empty) {
      Put(u'\n');
      Indent();
    }
    Put(close);
  }
  void Str(TKey AKey, const QString &AValue)
  {
    Item(AKey);
    Quoted(AValue);
  }
  void Ascii(TKey AKey, const char *AValue)
  {
    Item(AKey);
    Quoted(std::string_view(AValue));
  }
  void Int(TKey AKey, int64_t AValue)
  {
    Item(AKey);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
    PutAscii(std::string_view(buf, size_t(r.ptr - buf)));
  }
  void Bool(TKey AKey, bool AValue)
  {
    Item(AKey);
    PutAscii(AValue ? std::string_view("true") : std::string_view("false"));
  }
  // The library's own number text ("10.0", "12.5"); not finite numbers are null.
  void Double(TKey AKey, double AValue)
  {
    Item(AKey);
    // The library's number conversion is defined for finite values only, so this test has to come
    // before it.
    if (!std::isfinite(AValue)) {
      PutAscii("null");
      return;
    }
    char buf[64];
    const char *end = nlohmann::detail::to_chars(buf, buf + sizeof buf, AValue);
    PutAscii(std::string_view(buf, size_t(end - buf)));
  }
  void Json(TKey AKey, const TJson &AValue)
  {
    Item(AKey);
    std::string text;
    // The library prints the nested value itself, starting at the current depth so that its lines
    // fit in: a changed page inside "pages" has two containers open and starts with an indentation
    // of four. Invalid UTF-8 is replaced instead of raising.
    nlohmann::detail::serializer<TJson> s(nlohmann::detail::output_adapter<char>(text), ' ',
                                          TJson::error_handler_t::replace);
    s.dump(AValue, true, false, 2, unsigned(2 * FEmpty.size()));
    PutUtf8(text);
  }

  // The text written so far; the emitter is spent afterwards.
  QString Take()
  {
    // FOut has been resized ahead of the text, so it is cut to the part really written and the
    // reserve is given back before it is handed out.
    FOut.truncate(FSize);
    FOut.squeeze();
    return std::move(FOut);
  }

private:
  // The document is written straight into the QString handed out, so a large document is
  // neither held twice nor converted from UTF-8.
  char16_t *Room(qsizetype ACount)
  {
    // Reserves ACount characters at the end and returns where to write them. The pointer holds
    // only until the next call, since growing can move the buffer, and the caller has to fill the
    // whole stretch because it already counts as written.
    if (FSize + ACount > FCapacity)
      Grow(FSize + ACount);
    char16_t *p = FData + FSize;
    FSize += ACount;
    return p;
  }
  void Grow(qsizetype AMinimum)
  {
    // Doubling keeps the number of copies small for long documents, and the extra 4096 avoids tiny
    // steps at the start: the first single character makes room for 4097. The data pointer has to
    // be fetched again after the resize.
    FOut.resize(std::max<qsizetype>(2 * FCapacity, AMinimum + 4096));
    FData = reinterpret_cast<char16_t *>(FOut.data());
    FCapacity = FOut.size();
  }
  void Put(char16_t AChar) { *Room(1) = AChar; }
  void PutAscii(std::string_view AText)
  {
    char16_t *p = Room(qsizetype(AText.size()));
    for (char c : AText)
      *p++ = char16_t(static_cast<unsigned char>(c));
  }
  void PutUtf8(std::string_view AText)
  {
    // Pure ASCII can be widened character by character; the detour through a converted QString is
    // needed only for other text.
    if (std::all_of(AText.begin(), AText.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      PutAscii(AText);
      return;
    }
    const QString text = QString::fromUtf8(AText.data(), qsizetype(AText.size()));
    std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), Room(text.size()));
  }
  void Indent() { std::fill_n(Room(qsizetype(2 * FEmpty.size())), 2 * FEmpty.size(), u' '); }
  void Open(TKey AKey, char16_t AOpen)
  {
    // The comma, line break and key belong to the surrounding container, so they are written
    // before the new one is pushed.
    Item(AKey);
    Put(AOpen);
    FEmpty.push_back(true);
    FClose.push_back(AOpen == u'{' ? u'}' : u']');
  }
  // Writes what has to stand before a value: a comma unless it is the container's first, a line
  // break, the indentation and, inside an object, the key. The root value has nothing before it.
  void Item(TKey AKey)
  {
    if (FEmpty.empty())
      return;
    if (!FEmpty.back())
      Put(u',');
    Put(u'\n');
    FEmpty.back() = false;
    Indent();
    if (FClose.back() == u'}') {
      Quoted(AKey);
      PutAscii(": ");
    }
  }
  // The library's escaping without ensure_ascii: quote, backslash and the control characters
  // escaped, everything else as it stands.
  void Escape(char16_t AChar)
  {
    switch (AChar) {
    case u'"': PutAscii("\\\""); break;
    case u'\\': PutAscii("\\\\"); break;
    case u'\b': PutAscii("\\b"); break;
    case u'\f': PutAscii("\\f"); break;
    case u'\n': PutAscii("\\n"); break;
    case u'\r': PutAscii("\\r"); break;
    case u'\t': PutAscii("\\t"); break;
    default: {
      static const char hex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', hex[(AChar >> 4) & 0xF], hex[AChar & 0xF]};
      PutAscii(std::string_view(esc, 6));
    }
    }
  }
  static bool Plain(char16_t AChar) { return AChar >= 0x20 && AChar != u'"' && AChar != u'\\'; }
  void Quoted(std::string_view AUtf8)
  {
    // The loop below treats a byte as a character, which holds for ASCII only, so other text goes
    // through the QString version.
    if (!std::all_of(AUtf8.begin(), AUtf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      Quoted(QString::fromUtf8(AUtf8.data(), qsizetype(AUtf8.size())));
      return;
    }
    Put(u'"');
    for (char c : AUtf8) {
      if (Plain(char16_t(c)))
        Put(char16_t(c));
      else
        Escape(char16_t(c));
    }
    Put(u'"');
  }
  void Quoted(const QString &AText)
  {
    const char16_t *begin = reinterpret_cast<const char16_t *>(AText.utf16());
    const char16_t *end = begin + AText.size();
    // Texts without surrogates, by far the usual case, skip the conversion. A correct pair comes
    // back unchanged and goes on below; a lone one changes the text, which is then written in its
    // cleaned form. The repeated call ends there, because the cleaned text converts to itself.
    if (std::any_of(begin, end, [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; })) {
      // Stored text is UTF-8: unpaired surrogates come back as Qt's conversion leaves them.
      const QString clean = QString::fromUtf8(AText.toUtf8());
      if (clean.size() != AText.size() || clean != AText) {
        Quoted(clean);
        return;
      }
    }
    Put(u'"');
    // Copies stretches of plain characters in one go: for ab"c it copies ab, writes the escaped
    // quote and copies c after the loop.
    const char16_t *run = begin;
    for (const char16_t *p = begin; p < end; ++p) {
      if (Plain(*p))
        continue;
      std::copy(run, p, Room(p - run));
      run = p + 1;
      Escape(*p);
    }
    std::copy(run, end, Room(end - run));
    Put(u'"');
  }

  QString FOut;
  char16_t *FData = nullptr;
  qsizetype FSize = 0, FCapacity = 0;
  std::vector<bool> FEmpty;
  std::vector<char16_t> FClose;
};

template <typename TOut> void EmitExt(TOut &AOut, const TkrElement *AElement, const TkrElement *AFresh)
{
  const TJson ext = ExtOf(AElement, AFresh);
  if (!ext.empty())
    AOut.Json("ext", ext);
}

// Writes one object in full: the common members first, then those of its class. The built-in
// classes have fixed members that ReadObject reads back by the same names; the last branch covers
// the registered classes through their property rows. qobject_cast also accepts derived classes,
// so a class derived from one tested earlier would be written as that one.
template <typename TOut> void EmitObject(TOut &AOut, const TkrObject *AObject)
{
  AOut.BeginObject();
  AOut.Str("type", AObject->TypeKey());
  AOut.Str("name", AObject->Name());
  AOut.Int("left", AObject->Left());
  AOut.Int("top", AObject->Top());
  AOut.Int("width", AObject->Width());
  AOut.Int("height", AObject->Height());
  AOut.Bool("visible", AObject->Visible());
  if (!AObject->OnBeforePrint().isEmpty())
    AOut.Str("onBeforePrint", AObject->OnBeforePrint());
  if (auto *t = qobject_cast<const TkrTextObject *>(AObject)) {
    AOut.Str("text", t->Text);
    AOut.Bool("wordWrap", t->WordWrap);
    AOut.Str("fontFamily", t->FontFamily);
    AOut.Double("fontSize", t->FontSize);
    AOut.Bool("bold", t->Bold);
    AOut.Bool("italic", t->Italic);
    AOut.Bool("underline", t->Underline);
    AOut.Str("color", KrColorToText(t->Color));
    AOut.Str("align", KrHAlignKey(t->Align));
    AOut.Str("vAlign", KrVAlignKey(t->VAlign));
    AOut.Str("fillColor", KrColorToText(t->FillColor));
    AOut.Str("borderSides", KrBorderSidesToText(t->BorderSides));
    AOut.Str("borderColor", KrColorToText(t->BorderColor));
    AOut.Int("borderWidth", t->BorderWidth);
    AOut.Str("borderStyle", KrLineStyleKey(t->BorderStyle));
    AOut.BeginArray("padding");
    // The order left, top, right, bottom is fixed by position; ReadObject assigns the four numbers
    // in the same order.
    for (TkrLength v : {t->PaddingLeft, t->PaddingTop, t->PaddingRight, t->PaddingBottom})
      AOut.Int({}, v);
    AOut.End();
    AOut.Str("displayFormat", t->DisplayFormat);
    AOut.Bool("canGrow", t->CanGrow);
    AOut.Bool("canShrink", t->CanShrink);
    // Members from here to "html" are written only when they differ from what ReadObject assumes
    // if they are missing, which keeps ordinary text objects shorter.
    if (t->TextDirection == TkrTextDirection::tdRightToLeft)
      AOut.Ascii("textDirection", "rtl");
    if (!t->Hyperlink.isEmpty())
      AOut.Str("hyperlink", t->Hyperlink);
    if (!t->Anchor.isEmpty())
      AOut.Str("anchor", t->Anchor);
    if (t->Html)
      AOut.Bool("html", true);
    const TkrTextObject fresh;
    EmitExt(AOut, t, &fresh);
  } else if (auto *l = qobject_cast<const TkrLineObject *>(AObject)) {
    AOut.Int("thickness", l->Thickness);
    AOut.Str("color", KrColorToText(l->Color));
    AOut.Str("style", KrLineStyleKey(l->Style));
  } else if (auto *img = qobject_cast<const TkrImageObject *>(AObject)) {
    AOut.Str("imageMode", KrImageModeKey(img->Mode));
    AOut.Str("imageFile", img->FileName());
    AOut.Str("fillColor", KrColorToText(img->FillColor));
    AOut.Ascii("image", img->Data().toBase64().constData());
  } else if (auto *r = qobject_cast<const TkrRectObject *>(AObject)) {
    AOut.Str("fillColor", KrColorToText(r->FillColor));
    AOut.Str("strokeColor", KrColorToText(r->StrokeColor));
    AOut.Int("strokeWidth", r->StrokeWidth);
    AOut.Str("strokeStyle", KrLineStyleKey(r->StrokeStyle));
    AOut.Int("cornerRadius", r->CornerRadius);
  } else {
    // The class's own rows; the name, type, position and event rows are stored above. A
    // later row of the same key replaces the earlier value in its place.
    TkrPropertyList rows;
    AObject->GetClassRows(rows);
    // The pairs point to values inside rows, so rows must neither change nor go away before the
    // loop that writes them. Keeping a list instead of a map preserves the order of the rows.
    std::vector<std::pair<std::string, const QString *>> props;
    for (const TkrProperty &p : rows) {
      if (p.Kind == TkrPropertyKind::pkReadOnly || p.Kind == TkrPropertyKind::pkName ||
          p.Kind == TkrPropertyKind::pkEvent || IsCommonKey(p.Key))
        continue;
      std::string key = QStringToUtf8(p.Key);
      auto it = std::find_if(props.begin(), props.end(), [&](const auto &e) { return e.first == key; });
      if (it != props.end())
        it->second = &p.Value;
      else
        props.emplace_back(std::move(key), &p.Value);
    }
    AOut.BeginObject("props");
    for (const auto &[key, value] : props)
      AOut.Str(key, *value);
    AOut.End();
  }
  AOut.End();
}

template <typename TOut> void EmitBand(TOut &AOut, const TkrBand *ABand)
{
  AOut.BeginObject();
  AOut.Str("name", ABand->Name());
  AOut.Str("kind", KrBandKindKey(ABand->Kind()));
  AOut.Int("height", ABand->Height());
  AOut.Bool("visible", ABand->Visible);
  AOut.Bool("startNewPage", ABand->StartNewPage);
  if (!ABand->DataSource.isEmpty())
    AOut.Str("dataSource", ABand->DataSource);
  if (!ABand->Condition.isEmpty())
    AOut.Str("condition", ABand->Condition);
  if (!ABand->Filter.isEmpty())
    AOut.Str("filter", ABand->Filter);
  AOut.Bool("allowSplit", ABand->AllowSplit);
  if (!ABand->ParentBand.isEmpty())
    AOut.Str("parentBand", ABand->ParentBand);
  if (ABand->KeepTogether)
    AOut.Bool("keepTogether", true);
  // Written only when false, because ReadBand takes a missing member as true; keepTogether above
  // is the reverse case.
  if (!ABand->KeepWithData)
    AOut.Bool("keepWithData", false);
  if (!ABand->OnBeforePrint.isEmpty())
    AOut.Str("onBeforePrint", ABand->OnBeforePrint);
  if (!ABand->OnAfterPrint.isEmpty())
    AOut.Str("onAfterPrint", ABand->OnAfterPrint);
  TkrBand fresh;
  // Defaults may depend on the band kind, so the comparison band gets the same kind before its
  // values are compared.
  fresh.SetKindInternal(ABand->Kind());
  EmitExt(AOut, ABand, &fresh);
  AOut.BeginArray("objects");
  // The order of the array is the order in the band, and reading adds the objects in that same
  // order.
  for (int i = 0; i < ABand->Count(); ++i)
    EmitObject(AOut, ABand->GetObject(i));
  AOut.End();
  AOut.End();
}

template <typename TOut> void EmitPage(TOut &AOut, const TkrPage *APage)
{
  AOut.BeginObject();
  AOut.Str("name", APage->Name());
  AOut.Str("paper", APage->Paper());
  AOut.Str("orientation", KrOrientationKey(APage->Orientation()));
  AOut.Int("width", APage->Width());
  AOut.Int("height", APage->Height());
  AOut.BeginArray("margins");
  for (TkrLength v : {APage->MarginLeft(), APage->MarginTop(), APage->MarginRight(), APage->MarginBottom()})
    AOut.Int({}, v);
  AOut.End();
  const TkrPage fresh;
  EmitExt(AOut, APage, &fresh);
  AOut.BeginArray("bands");
  for (int i = 0; i < APage->Count(); ++i)
    EmitBand(AOut, APage->GetBand(i));
  AOut.End();
  AOut.End();
}

TJson BandToJSON(const TkrBand *ABand)
{
  TJson b;
  TTreeEmitter out(b);
  EmitBand(out, ABand);
  return b;
}

// Collects the changed properties of an inherited element. The values stay strings even if they
// look like JSON, and ApplyOverrides passes their content to SetProperty on loading.
TJson OverridesOf(const TkrElement *AElement)
{
  TkrKeyValueList overrides;
  AElement->GetOverrides(overrides);
  TJson props = TJson::object();
  for (const auto &kv : overrides)
    props[QStringToUtf8(kv.first)] = Text(kv.second);
  return props;
}

// The delta of an inherited band, or null when it is unchanged.
TJson BandDelta(const TkrBand *ABand)
{
  // New objects are stored in full, inherited ones only with their changed properties, and
  // unchanged ones not at all. If a band has one changed object and no changes of its own, the
  // result holds its name, the inherited flag and "objects" with one entry, but no "props".
  TJson objects = TJson::array();
  for (int i = 0; i < ABand->Count(); ++i) {
    const TkrObject *obj = ABand->GetObject(i);
    if (!obj->IsInherited()) {
      objects.push_back(TkrReportStorage::ObjectToJSON(obj));
      continue;
    }
    TJson props = OverridesOf(obj);
    if (props.empty())
      continue;
    TJson d = TJson::object();
    d["name"] = Text(obj->Name());
    d["inherited"] = true;
    d["props"] = std::move(props);
    objects.push_back(std::move(d));
  }
  TJson props = OverridesOf(ABand);
  // The null result tells PageDelta to leave the band out, so that it keeps following the base
  // report.
  if (props.empty() && objects.empty())
    return nullptr;
  TJson b = TJson::object();
  b["name"] = Text(ABand->Name());
  b["inherited"] = true;
  if (!props.empty())
    b["props"] = std::move(props);
  b["objects"] = std::move(objects);
  return b;
}

// The same scheme one level up: bands of the report's own are written in full, inherited ones
// through BandDelta. The name is what ReadDerivedPage uses to find the page again.
TJson PageDelta(const TkrPage *APage)
{
  TJson bands = TJson::array();
  for (int i = 0; i < APage->Count(); ++i) {
    const TkrBand *band = APage->GetBand(i);
    if (!band->IsInherited()) {
      bands.push_back(BandToJSON(band));
      continue;
    }
    TJson d = BandDelta(band);
    if (!d.is_null())
      bands.push_back(std::move(d));
  }
  TJson props = OverridesOf(APage);
  if (props.empty() && bands.empty())
    return nullptr;
  TJson p = TJson::object();
  p["name"] = Text(APage->Name());
  p["inherited"] = true;
  if (!props.empty())
    p["props"] = std::move(props);
  p["bands"] = std::move(bands);
  return p;
}

// Writes the whole document for both emitters. Content that comes from the base, such as its CSV
// sources, fonts and unchanged pages, is left out, since loading brings it in again through
// LoadBase.
template <typename TOut> void EmitReport(TOut &AOut, const TkrReport *AReport, const QString &ABaseDir)
{
  AOut.BeginObject();
  AOut.Ascii("format", kFormat);
  AOut.Int("version", KrReportFormatVersion);
  if (!AReport->BaseFile().isEmpty()) {
    // In file mode the base is stored relative to the folder of the report, so both can be moved
    // together: a report in /r/sub with the base /r/base.json stores "../base.json". LoadBase
    // resolves it against the same folder. Without a folder, or with a store set, the reference is
    // written as it is.
    QString file = AReport->BaseFile();
    if (!ABaseDir.isEmpty() && !KrReportStore)
      file = QDir(ABaseDir).relativeFilePath(file);
    AOut.BeginObject("base");
    AOut.Str("file", file);
    AOut.End();
  }
  AOut.Str("id", AReport->Id());
  AOut.Str("title", AReport->Title());
  AOut.Str("author", AReport->Author);
  AOut.Str("description", AReport->Description);
  AOut.Str("script", AReport->Script);
  AOut.BeginObject("print");
  AOut.Str("printer", AReport->PrinterName);
  AOut.Str("sourceFirst", AReport->PaperSourceFirst);
  AOut.Str("sourceOther", AReport->PaperSourceOther);
  AOut.Str("duplex", AReport->PrintDuplex);
  AOut.Int("copies", AReport->PrintCopies);
  AOut.End();
  AOut.BeginArray("dataSources");
  for (const QString &name : AReport->CsvSourceNames()) {
    if (AReport->IsBaseCsvSource(name))
      continue;
    AOut.BeginObject();
    AOut.Str("name", name);
    AOut.Ascii("type", "csv");
    AOut.Str("file", AReport->CsvSourceFile(name));
    AOut.End();
  }
  for (const QString &name : AReport->SqlSourceNames()) {
    TkrSqlSource s;
    AReport->FindSqlSource(name, s);
    AOut.BeginObject();
    AOut.Str("name", s.Name);
    AOut.Ascii("type", "sql");
    AOut.Str("connection", s.Connection);
    AOut.Str("sql", s.Sql);
    AOut.End();
  }
  AOut.End();
  AOut.BeginArray("fonts");
  for (int i = 0; i < AReport->EmbeddedFontCount(); ++i) {
    const TkrEmbeddedFont *f = AReport->EmbeddedFont(i);
    if (AReport->IsBaseFont(f->FileName))
      continue;
    AOut.BeginObject();
    AOut.Str("file", f->FileName);
    AOut.Str("family", f->Family);
    AOut.Ascii("compression", "zlib");
    // Fonts are packed with zlib and then written as Base64, because JSON holds only text. The
    // "compression" member tells LoadInternal to unpack; without it the decoded bytes are used
    // directly.
    AOut.Ascii("data", Deflate(f->Data).toBase64().constData());
    AOut.End();
  }
  AOut.End();
  AOut.Str("createdUtc", AReport->CreatedUtc());
  AOut.Str("modifiedUtc", AReport->ModifiedUtc());
  TJson ext = TJson::object();
  for (const QString &key : AReport->StoredExtKeys()) {
    const QString value = AReport->GetPropertyValue(key);
    // Here an empty value means not set, whereas pages, bands and text objects are compared with a
    // fresh element.
    if (!value.isEmpty())
      ext[QStringToUtf8(key)] = ExtValue(value);
  }
  if (!ext.empty())
    AOut.Json("ext", ext);
  AOut.BeginArray("pages");
  for (int i = 0; i < AReport->PageCount(); ++i) {
    const TkrPage *page = AReport->GetPage(i);
    if (page->IsInherited()) {
      // A page that equals its base leaves no entry at all.
      const TJson d = PageDelta(page);
      if (!d.is_null())
        AOut.Json({}, d);
    } else {
      EmitPage(AOut, page);
    }
  }
  AOut.End();
  AOut.End();
}

} // namespace

// Always writes the full object, even if it is inherited, which is what the clipboard needs: a
// copy must not depend on a base.
TJson TkrReportStorage::ObjectToJSON(const TkrObject *AObject)
{
  TJson o;
  TTreeEmitter out(o);
  EmitObject(out, AObject);
  return o;
}

// Builds the tree for callers that work on the values; SaveToText writes the same content without
// it.
TJson TkrReportStorage::SaveToJSON(const TkrReport *AReport, const QString &ABaseDir)
{
  TJson root;
  TTreeEmitter out(root);
  EmitReport(out, AReport, ABaseDir);
  return root;
}

QString TkrReportStorage::SaveToText(const TkrReport *AReport, const QString &ABaseDir)
{
  TTextEmitter out;
  EmitReport(out, AReport, ABaseDir);
  return out.Take();
}

// Creates missing folders first. The folder of the file is also the one against which the base
// reference is made relative, so saving the same report elsewhere can change that text.
void TkrReportStorage::SaveToFile(const TkrReport *AReport, const QString &AFileName)
{
  const QFileInfo info(AFileName);
  const QString dir = info.absolutePath();
  if (!QDir().mkpath(dir))
    throw EInOutError(QStringLiteral("Ordner \"%1\" kann nicht angelegt werden.").arg(dir));
  WriteFileAtomic(info.absoluteFilePath(), SaveToText(AReport, dir).toUtf8());
}

void TkrReportStorage::SaveToStore(const TkrReport *AReport, const QString &AName)
{
  if (!KrReportStore)
    throw EkrError(QStringLiteral("Es ist keine Berichtsablage gesetzt."));
  // The folder is left empty because a store has none, so the base reference stays a name.
  KrReportStore->WriteReport(AName, SaveToText(AReport, QString()));
}

// ---------------------------------------------------------------------------------------
// Reading

void TkrReportStorage::ReadObject(TkrBand *ABand, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  const QString type = MemberText(AJson, "type");
  // The built-in keys are decided first, so a registered class with the key "text" would not be
  // reached. An unknown type costs only this object and leaves a note; the rest of the band is
  // still read.
  TkrObjectClass cls = IsBuiltinKey(type) ? BuiltinClass(type) : TkrObjectRegistry::FindByKey(type);
  if (!cls.IsValid()) {
    Note(AMessages, QString::fromUtf8("Objekt \"%1\" mit unbekanntem Typ \"%2\" übersprungen.")
                        .arg(MemberText(AJson, "name"), type));
    return;
  }
  TkrReport *report = ABand->Report();
  const QString name = FreeName(report, AJson, AMessages,
                                "Schlüssel \"%1\" ist im Basisbericht schon vergeben; das Objekt erhält einen neuen.");
  TkrObject *obj = ABand->AddObject(cls, name);
  // Positions and sizes are kept within the ranges the inspector enforces.
  obj->SetBounds(std::clamp(LengthOr(AJson, "left", 0), -KrMaxLength, KrMaxLength),
                 std::clamp(LengthOr(AJson, "top", 0), -KrMaxLength, KrMaxLength),
                 std::clamp(LengthOr(AJson, "width", 40000), TkrLength(0), KrMaxLength),
                 std::clamp(LengthOr(AJson, "height", 6000), TkrLength(0), KrMaxLength));
  obj->SetVisible(KrJsonBool(AJson, "visible", true));
  if (const QString event = MemberText(AJson, "onBeforePrint"); !event.isEmpty()) {
    // An event that SetProperty refuses by raising is noted, and the object stays without it.
    try {
      obj->SetProperty(QStringLiteral("onBeforePrint"), event, AOrigin);
    } catch (const Exception &e) {
      Note(AMessages, QStringLiteral("%1: %2").arg(obj->Name(), e.Message()));
    }
  }
  if (auto *t = qobject_cast<TkrTextObject *>(obj)) {
    t->SetText(MemberText(AJson, "text"));
    t->WordWrap = KrJsonBool(AJson, "wordWrap", true);
    const QString family = Trim(MemberText(AJson, "fontFamily"));
    t->FontFamily = family.isEmpty() ? QStringLiteral("Roboto") : family;
    // A missing, non-numeric or non-positive size keeps the one the object was created with, and
    // larger ones are cut to 400.
    if (const TJson *fs = KrJsonMember(AJson, "fontSize"); fs && fs->is_number()) {
      const double size = fs->get<double>();
      if (size > 0)
        t->FontSize = std::min(size, 400.0);
    }
    t->Bold = KrJsonBool(AJson, "bold", false);
    t->Italic = KrJsonBool(AJson, "italic", false);
    t->Underline = KrJsonBool(AJson, "underline", false);
    t->Color = ColorOr(AJson, "color", 0xFF000000u);
    // The KrTry functions fill the variable only on success, so it is used behind the test. An
    // unknown alignment keeps the value of the new object, while an unknown line style further
    // down becomes solid.
    TkrHAlign h;
    if (KrTryHAlignFromKey(MemberText(AJson, "align"), h))
      t->Align = h;
    TkrVAlign v;
    if (KrTryVAlignFromKey(MemberText(AJson, "vAlign"), v))
      t->VAlign = v;
    t->FillColor = ColorOr(AJson, "fillColor", 0x00FFFFFFu);
    TkrBorderSides sides;
    if (KrTryTextToBorderSides(MemberText(AJson, "borderSides"), sides))
      t->BorderSides = sides;
    t->BorderColor = ColorOr(AJson, "borderColor", 0xFF000000u);
    t->BorderWidth = std::clamp<TkrLength>(LengthOr(AJson, "borderWidth", 200), 0, 10000);
    TkrLineStyle ls;
    t->BorderStyle = KrTryLineStyleFromKey(MemberText(AJson, "borderStyle"), ls) ? ls : TkrLineStyle::lsSolid;
    std::array<TkrLength, 4> pad;
    // The array is used only when all four numbers were read; otherwise the paddings of the new
    // object stay.
    if (FourLengths(AJson, "padding", pad)) {
      t->PaddingLeft = std::clamp<TkrLength>(pad[0], 0, 100000);
      t->PaddingTop = std::clamp<TkrLength>(pad[1], 0, 100000);
      t->PaddingRight = std::clamp<TkrLength>(pad[2], 0, 100000);
      t->PaddingBottom = std::clamp<TkrLength>(pad[3], 0, 100000);
    }
    t->DisplayFormat = MemberText(AJson, "displayFormat");
    t->CanGrow = KrJsonBool(AJson, "canGrow", false);
    t->CanShrink = KrJsonBool(AJson, "canShrink", false);
    t->TextDirection = SameText(MemberText(AJson, "textDirection"), QStringLiteral("rtl"))
                           ? TkrTextDirection::tdRightToLeft
                           : TkrTextDirection::tdLeftToRight;
    t->Hyperlink = MemberText(AJson, "hyperlink");
    t->Anchor = MemberText(AJson, "anchor");
    t->Html = KrJsonBool(AJson, "html", false);
  } else if (auto *l = qobject_cast<TkrLineObject *>(obj)) {
    l->Thickness = std::clamp<TkrLength>(LengthOr(AJson, "thickness", 300), 0, 20000);
    l->Color = ColorOr(AJson, "color", 0xFF000000u);
    TkrLineStyle ls;
    l->Style = KrTryLineStyleFromKey(MemberText(AJson, "style"), ls) ? ls : TkrLineStyle::lsSolid;
  } else if (auto *img = qobject_cast<TkrImageObject *>(obj)) {
    TkrImageMode m;
    if (KrTryImageModeFromKey(MemberText(AJson, "imageMode"), m))
      img->Mode = m;
    img->FillColor = ColorOr(AJson, "fillColor", 0x00FFFFFFu);
    const QString data = MemberText(AJson, "image");
    try {
      // Data that begins with "file:" names a file instead of holding the picture, so its origin
      // is checked. A designer origin is lowered to that of a stored document, because the text
      // comes from JSON and was not typed in by the user. Should the check let it through,
      // decoding still fails on the colon, which is not a Base64 character.
      if (data.startsWith(QLatin1String("file:")))
        KrCheckFileOrigin(img, AOrigin == TkrValueOrigin::voDesigner ? TkrValueOrigin::voStoredDocument : AOrigin);
      const auto bytes = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (!bytes)
        throw EkrError(QStringLiteral("Bild: Daten nicht lesbar."));
      // The bytes are loaded before the name is set, so a picture that cannot be read does not get
      // the stored file name. The object itself stays in the band.
      img->LoadFromBytes(*bytes, QString());
      // The stored name is already without folder; taken as it is, so that it survives a round trip.
      img->SetProperty(QStringLiteral("imageFile"), MemberText(AJson, "imageFile"), AOrigin);
    } catch (const EkrError &e) {
      Note(AMessages, QStringLiteral("Bild \"%1\": %2").arg(img->Name(), e.Message()));
    }
  } else if (auto *r = qobject_cast<TkrRectObject *>(obj)) {
    r->FillColor = ColorOr(AJson, "fillColor", 0x00FFFFFFu);
    r->StrokeColor = ColorOr(AJson, "strokeColor", 0xFF000000u);
    r->StrokeWidth = std::clamp<TkrLength>(LengthOr(AJson, "strokeWidth", 300), 0, 20000);
    TkrLineStyle ls;
    r->StrokeStyle = KrTryLineStyleFromKey(MemberText(AJson, "strokeStyle"), ls) ? ls : TkrLineStyle::lsSolid;
    r->CornerRadius = std::clamp<TkrLength>(LengthOr(AJson, "cornerRadius", 0), 0, 100000);
  } else {
    // Registered classes restore themselves through SetProperty, in the order of the document,
    // with the limits that apply there.
    ApplyPairs(obj, KrJsonMember(AJson, "props"), AMessages, AOrigin,
               QString::fromUtf8("%1: unbekannte Eigenschaft \"%2\" übersprungen."));
  }
  ApplyExt(obj, AJson, AMessages, AOrigin);
}

void TkrReportStorage::ReadBand(TkrPage *APage, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  const QString kindText = MemberText(AJson, "kind");
  // An unknown kind stops the whole load, unlike an unknown object type: without a kind there is
  // no band to which the objects could be added.
  TkrBandKind kind;
  if (!KrTryBandKindFromKey(kindText, kind))
    RaiseFormat(QStringLiteral("Band \"%1\" hat eine unbekannte Art \"%2\".").arg(MemberText(AJson, "name"), kindText));
  const QString name = FreeName(APage->Report(), AJson, AMessages,
                                "Schlüssel \"%1\" ist im Basisbericht schon vergeben; das Band erhält einen neuen.");
  TkrBand *band = APage->AddBand(kind, std::clamp(LengthOr(AJson, "height", 10000), TkrLength(0), KrMaxLength), name);
  band->Visible = KrJsonBool(AJson, "visible", true);
  // Settings that the kind does not support are not read, so the new band keeps its own values for
  // them even if the document names some.
  if (band->CanStartNewPage())
    band->StartNewPage = KrJsonBool(AJson, "startNewPage", false);
  if (band->HasDataSource()) {
    band->DataSource = Trim(MemberText(AJson, "dataSource"));
    band->Filter = Trim(MemberText(AJson, "filter"));
  }
  if (kind != TkrBandKind::bkPageHeader && kind != TkrBandKind::bkPageFooter)
    band->AllowSplit = KrJsonBool(AJson, "allowSplit", false);
  if (kind == TkrBandKind::bkGroupHeader) {
    band->Condition = Trim(MemberText(AJson, "condition"));
    band->KeepTogether = KrJsonBool(AJson, "keepTogether", false);
  }
  if (band->HasParentBand())
    band->ParentBand = Trim(MemberText(AJson, "parentBand"));
  band->KeepWithData = KrJsonBool(AJson, "keepWithData", true);
  // Both events go through SetProperty one by one, so a refused one is noted without affecting the
  // other.
  for (const char *key : {"onBeforePrint", "onAfterPrint"}) {
    const QString event = MemberText(AJson, key);
    if (event.isEmpty())
      continue;
    try {
      band->SetProperty(QString::fromLatin1(key), event, AOrigin);
    } catch (const Exception &e) {
      Note(AMessages, QStringLiteral("%1: %2").arg(band->Name(), e.Message()));
    }
  }
  // Extensions are applied before the objects are read, so the band is complete when its content
  // is added.
  ApplyExt(band, AJson, AMessages, AOrigin);
  if (const TJson *objects = KrJsonMember(AJson, "objects"); objects && objects->is_array())
    for (const TJson &o : *objects)
      if (o.is_object())
        ReadObject(band, o, AMessages, AOrigin);
}

void TkrReportStorage::ReadPage(TkrReport *AReport, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  const QString name = FreeName(AReport, AJson, AMessages,
                                "Schlüssel \"%1\" ist im Basisbericht schon vergeben; die Seite erhält einen neuen.");
  TkrPage *page = AReport->AddPage(name);
  // Starts with the margins of the new page, which therefore remain when the document has none.
  std::array<TkrLength, 4> m{page->MarginLeft(), page->MarginTop(), page->MarginRight(), page->MarginBottom()};
  FourLengths(AJson, "margins", m);
  try {
    // The margins are set to zero first so that the new size is not combined with the margins of
    // the page as created; the stored margins then meet the stored size. Values that are refused
    // stop the load, with the page named in the message.
    page->SetMargins(0, 0, 0, 0);
    page->SetSize(LengthOr(AJson, "width", 210000), LengthOr(AJson, "height", 297000));
    page->SetMargins(m[0], m[1], m[2], m[3]);
  } catch (const EkrError &e) {
    RaiseFormat(QStringLiteral("Seite \"%1\": %2").arg(page->Name(), e.Message()));
  }
  // Only "custom" is taken over from the document; other stored paper names have no effect here.
  if (SameText(MemberText(AJson, "paper"), QStringLiteral("custom")))
    page->SetPaper(QStringLiteral("custom"));
  // The stored orientation is used only for a square page, where width and height cannot tell it.
  if (page->Width() == page->Height()) {
    TkrOrientation o;
    if (KrTryOrientationFromKey(MemberText(AJson, "orientation"), o))
      page->SetOrientation(o);
  }
  ApplyExt(page, AJson, AMessages, AOrigin);
  if (const TJson *bands = KrJsonMember(AJson, "bands"); bands && bands->is_array())
    for (const TJson &b : *bands)
      if (b.is_object())
        ReadBand(page, b, AMessages, AOrigin);
}

namespace {

// Reads a page entry of a report with a base. Entries flagged as inherited change an existing
// element, found by name; others are added in full, at page, band or object level. If an inherited
// page or band is missing in the base, everything below its entry is skipped too, including new
// content.
void ReadDerivedPage(TkrReport *AReport, const TJson &AJson, QStringList *AMessages)
{
  const TkrValueOrigin origin = TkrValueOrigin::voStoredDocument;
  if (!IsInheritedEntry(AJson)) {
    TkrReportStorage::ReadPage(AReport, AJson, AMessages, origin);
    return;
  }
  const QString name = MemberText(AJson, "name");
  // The cast turns both an unknown name and an element of another kind into null, so either is
  // reported as missing.
  auto *page = qobject_cast<TkrPage *>(AReport->FindElement(name));
  if (!page) {
    Note(AMessages, QStringLiteral("Seite \"%1\" fehlt im Basisbericht; Abweichungen übersprungen.").arg(name));
    return;
  }
  ApplyOverrides(page, AJson, AMessages, origin);
  const TJson *bands = KrJsonMember(AJson, "bands");
  if (!bands || !bands->is_array())
    return;
  for (const TJson &b : *bands) {
    if (!b.is_object())
      continue;
    if (!IsInheritedEntry(b)) {
      TkrReportStorage::ReadBand(page, b, AMessages, origin);
      continue;
    }
    const QString bandName = MemberText(b, "name");
    // The search covers the whole report, not just this page, which works because names are unique
    // in it.
    auto *band = qobject_cast<TkrBand *>(AReport->FindElement(bandName));
    if (!band) {
      Note(AMessages, QStringLiteral("Band \"%1\" fehlt im Basisbericht; Abweichungen übersprungen.").arg(bandName));
      continue;
    }
    ApplyOverrides(band, b, AMessages, origin);
    const TJson *objects = KrJsonMember(b, "objects");
    if (!objects || !objects->is_array())
      continue;
    for (const TJson &o : *objects) {
      if (!o.is_object())
        continue;
      if (!IsInheritedEntry(o)) {
        TkrReportStorage::ReadObject(band, o, AMessages, origin);
        continue;
      }
      const QString objName = MemberText(o, "name");
      auto *obj = qobject_cast<TkrObject *>(AReport->FindElement(objName));
      if (!obj) {
        Note(AMessages,
             QStringLiteral("Objekt \"%1\" fehlt im Basisbericht; Abweichungen übersprungen.").arg(objName));
        continue;
      }
      ApplyOverrides(obj, o, AMessages, origin);
    }
  }
}

// Loads the base report and marks its whole content as inherited, so that whatever is added
// afterwards counts as the report's own. AChain carries the bases already being loaded and is
// passed on, since a base can have a base itself.
std::unique_ptr<TkrReport> LoadBase(const QString &AFile, QStringList *AMessages, const QString &ABaseDir,
                                    QStringList &AChain)
{
  if (KrReportStore) {
    const QString key = AFile.toLower();
    // Store names are compared in lower case. A report that leads back to itself ends here instead
    // of recursing without end.
    if (AChain.contains(key))
      RaiseFormat(QStringLiteral("Ringbezug bei der Vererbung: %1").arg(AFile));
    // The limit is one lower than in LoadFileInChain because LoadFromStore does not enter the
    // opened report in the chain. With the 16 levels of the message, that is 15 bases plus the
    // report itself.
    if (AChain.size() >= KrMaxBaseChain - 1)
      RaiseFormat(QStringLiteral("Vererbung zu tief (mehr als 16 Stufen)."));
    QString text;
    if (!KrReportStore->ReadReport(AFile, text) || Trim(text).isEmpty())
      RaiseFormat(QStringLiteral("Basisbericht nicht gefunden: %1").arg(AFile));
    AChain << key;
    auto base = TkrReportStorage::LoadInternal(text, AMessages, ABaseDir, AChain);
    base->MarkAllInherited(AFile);
    return base;
  }
  QString path = AFile;
  // A relative path counts from the folder of the report that names the base, not from the working
  // directory.
  if (QFileInfo(path).isRelative())
    path = QDir(ABaseDir).filePath(path);
  path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Tested before loading so that a missing base is reported as such and not as a general read
  // error.
  if (!QFileInfo(path).isFile())
    RaiseFormat(QStringLiteral("Basisbericht nicht gefunden: %1").arg(path));
  auto base = TkrReportStorage::LoadFileInChain(path, AMessages, AChain);
  base->MarkAllInherited(path);
  return base;
}

} // namespace

// The common core of all loading. It checks the envelope first, then builds on the base or an
// empty report and applies the document in order. Notes are collected along the way; an exception
// drops the half-built report through its unique_ptr.
std::unique_ptr<TkrReport> TkrReportStorage::LoadInternal(const QString &AText, QStringList *AMessages,
                                                          const QString &ABaseDir, QStringList &AChain)
{
  const std::optional<TJson> parsed = JsonTryParse(AText);
  if (!parsed || !parsed->is_object())
    RaiseFormat(QString::fromUtf8("Die Reportdatei ist kein gültiges JSON-Objekt."));
  const TJson &doc = *parsed;
  const QString format = MemberText(doc, "format");
  if (format != QLatin1String(kFormat))
    RaiseFormat(QStringLiteral("Unbekanntes Dateiformat \"%1\".").arg(format));
  // A missing version, a newer one and one of zero or less have separate messages. Older positive
  // versions are read without conversion.
  const std::optional<int64_t> version = KrJsonInt(doc, "version");
  if (!version)
    RaiseFormat(QStringLiteral("Reportdatei ohne \"version\"."));
  if (*version > KrReportFormatVersion)
    RaiseFormat(QStringLiteral("Reportversion %1 ist neuer als die unterstützte Version %2.")
                    .arg(QString::number(*version), QString::number(KrReportFormatVersion)));
  if (*version <= 0)
    RaiseFormat(QString::fromUtf8("Ungültige Reportversion %1.").arg(*version));

  std::unique_ptr<TkrReport> report;
  bool derived = false;
  if (const TJson *base = KrJsonMember(doc, "base"); base && base->is_object()) {
    const QString file = KrJsonString(*base, "file");
    if (!file.isEmpty()) {
      // The base has to be complete before anything of this document is applied, because the
      // changes refer to its elements by name. A "base" without a file name is treated as no base.
      report = LoadBase(file, AMessages, ABaseDir, AChain);
      derived = true;
    }
  }
  if (!report)
    report = std::make_unique<TkrReport>();

  // Opens an update bracket around the many changes below; ResetUpdateCount at the end closes it.
  report->BeginUpdate();
  // Identity, title, author and description come from this document even if it leaves them out, so
  // those of the base do not show through. The script is different: without a string here, the one
  // from the base stays.
  report->SetIdentity(MemberText(doc, "id"), MemberText(doc, "createdUtc"), MemberText(doc, "modifiedUtc"));
  report->SetTitle(MemberText(doc, "title"));
  report->Author = MemberText(doc, "author");
  report->Description = MemberText(doc, "description");
  if (const TJson *script = KrJsonMember(doc, "script"); script && script->is_string())
    report->Script = KrJsonToQString(*script);
  if (const TJson *print = KrJsonMember(doc, "print"); print && print->is_object()) {
    // Each print setting is applied on its own, so a refused value becomes a note and the others
    // still count.
    auto apply = [&](const char *AKey, const QString &AValue) {
      try {
        report->SetProperty(QString::fromLatin1(AKey), AValue);
      } catch (const EkrError &e) {
        Note(AMessages, QStringLiteral("Druckvorgaben: ") + e.Message());
      }
    };
    apply("printerName", MemberText(*print, "printer"));
    apply("paperSourceFirst", MemberText(*print, "sourceFirst"));
    apply("paperSourceOther", MemberText(*print, "sourceOther"));
    apply("duplex", KrJsonString(*print, "duplex", QStringLiteral("none")));
    if (std::optional<int64_t> copies = KrJsonInt(*print, "copies"))
      apply("copies", QString::number(*copies));
  }
  // Report-level extensions go through SetProperty as well, with the same treatment as in
  // ApplyPairs.
  if (const TJson *ext = KrJsonMember(doc, "ext"); ext && ext->is_object())
    for (auto it = ext->begin(); it != ext->end(); ++it) {
      const QString key = Utf8ToQString(it.key());
      try {
        if (!report->SetProperty(key, ValueText(it.value())))
          Note(AMessages, QString::fromUtf8("Bericht: unbekannte Eigenschaft \"%1\" übersprungen.").arg(key));
      } catch (const Exception &e) {
        Note(AMessages, QStringLiteral("Bericht: ") + e.Message());
      }
    }
  if (const TJson *sources = KrJsonMember(doc, "dataSources"); sources && sources->is_array())
    for (const TJson &s : *sources) {
      if (!s.is_object())
        continue;
      const QString type = MemberText(s, "type");
      // Sources of another type are passed over without a note. An SQL source that is refused is
      // noted and the remaining sources are still read.
      if (SameText(type, QStringLiteral("csv")))
        report->AddCsvSource(MemberText(s, "name"), MemberText(s, "file"));
      else if (SameText(type, QStringLiteral("sql"))) {
        try {
          report->AddSqlSource(MemberText(s, "name"), MemberText(s, "connection"), MemberText(s, "sql"));
        } catch (const EkrError &e) {
          Note(AMessages, QStringLiteral("SQL-Datenquelle übersprungen: ") + e.Message());
        }
      }
    }
  if (const TJson *fonts = KrJsonMember(doc, "fonts"); fonts && fonts->is_array())
    for (const TJson &f : *fonts) {
      if (!f.is_object())
        continue;
      QByteArray bytes = QByteArray::fromBase64(MemberText(f, "data").toLatin1());
      // Only the compressed form is unpacked. Damaged, truncated or oversized data costs this one
      // font and leaves a note.
      if (SameText(MemberText(f, "compression"), QStringLiteral("zlib"))) {
        try {
          bytes = Inflate(bytes);
        } catch (const Exception &e) {
          Note(AMessages, QString::fromUtf8("Eingebettete Schrift beschädigt: ") + e.Message());
          continue;
        }
      }
      try {
        report->EmbedFont(KrJsonString(f, "file", QStringLiteral("schrift.ttf")), bytes);
      } catch (const EkrError &e) {
        Note(AMessages, QString::fromUtf8("Eingebettete Schrift übersprungen: ") + e.Message());
      }
    }
  if (const TJson *pages = KrJsonMember(doc, "pages"); pages && pages->is_array())
    for (const TJson &p : *pages) {
      if (!p.is_object())
        continue;
      // The inherited flag has a meaning only with a base, so a report without one reads its pages
      // in full.
      if (derived)
        ReadDerivedPage(report.get(), p, AMessages);
      else
        ReadPage(report.get(), p, AMessages);
    }
  report->ResetUpdateCount();
  return report;
}

// Starts with an empty chain. ABaseDir is needed only to resolve a relative base path.
std::unique_ptr<TkrReport> TkrReportStorage::LoadFromText(const QString &AText, QStringList *AMessages,
                                                          const QString &ABaseDir)
{
  QStringList chain;
  return LoadInternal(AText, AMessages, ABaseDir, chain);
}

// Loads one file and records it in the chain while its own bases are loaded. The opened report is
// entered too, so a base that points back to it is recognised.
std::unique_ptr<TkrReport> TkrReportStorage::LoadFileInChain(const QString &AFileName, QStringList *AMessages,
                                                             QStringList &AChain)
{
  // The path is made absolute and cleaned first, so that different spellings of one path, such as
  // /r/a/../b.json and /r/b.json, give the same key.
  const QString full = QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
  const QString key = full.toLower();
  if (AChain.contains(key))
    RaiseFormat(QString::fromUtf8("Zyklische Vererbung: \"%1\" ist bereits Basis dieses Berichts.")
                    .arg(QFileInfo(full).fileName()));
  // The chain already holds the reports above this one. With a limit of 16, sizes up to 15 pass,
  // so 16 files including the opened one are allowed and the next one raises.
  if (AChain.size() > KrMaxBaseChain - 1)
    RaiseFormat(QStringLiteral("Vererbung zu tief (mehr als 16 Stufen)."));
  AChain << key;
  // Removes the key when the function is left, also by an exception, so the chain holds just the
  // files that are still being loaded.
  struct TChainGuard {
    QStringList &Chain;
    QString Key;
    ~TChainGuard() { Chain.removeAll(Key); }
  } guard{AChain, key};
  QByteArray bytes = ReadFileBytes(full);
  // A UTF-8 byte order mark is cut off so that the text begins with the JSON itself.
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  // Passes on the file's own folder, so each level of the chain resolves its base relative to
  // itself.
  return LoadInternal(QString::fromUtf8(bytes), AMessages, QFileInfo(full).absolutePath(), AChain);
}

std::unique_ptr<TkrReport> TkrReportStorage::LoadFromFile(const QString &AFileName, QStringList *AMessages)
{
  QStringList chain;
  return LoadFileInChain(AFileName, AMessages, chain);
}

std::unique_ptr<TkrReport> TkrReportStorage::LoadFromStore(const QString &AName, QStringList *AMessages)
{
  if (!KrReportStore)
    throw EkrError(QStringLiteral("Es ist keine Berichtsablage gesetzt."));
  QString text;
  // A stored text that is blank is treated like a report that does not exist.
  if (!KrReportStore->ReadReport(AName, text) || Trim(text).isEmpty())
    RaiseFormat(QStringLiteral("Bericht \"%1\" ist nicht gespeichert.").arg(AName));
  return LoadFromText(text, AMessages, QString());
}

// Creates a report derived from a file: the loaded report itself becomes the new one, with its
// whole content marked as inherited from that file. Saving it then stores only later changes. The
// new identity keeps it apart from its base.
std::unique_ptr<TkrReport> TkrReportStorage::NewFromBase(const QString &AFileName, QStringList *AMessages)
{
  const QString full = QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
  auto report = LoadFromFile(full, AMessages);
  report->MarkAllInherited(full);
  report->NewIdentity();
  return report;
}

// ---------------------------------------------------------------------------------------
// Clipboard

QString TkrReportStorage::ObjectsToClipboardText(const std::vector<TkrObject *> &AObjects)
{
  TJson doc = TJson::object();
  doc["format"] = kClipboardFormat;
  TJson objects = TJson::array();
  // Null entries are skipped, and inherited objects are written in full, so the text can be pasted
  // into a report without the base.
  for (const TkrObject *o : AObjects)
    if (o)
      objects.push_back(ObjectToJSON(o));
  doc["objects"] = std::move(objects);
  return QString::fromStdString(JsonToAscii(doc));
}

bool TkrReportStorage::IsClipboardObjects(const QString &AText)
{
  // Most clipboard texts are not JSON, and looking at the first character avoids parsing them.
  if (!TrimLeft(AText).startsWith(QLatin1Char('{')))
    return false;
  const std::optional<TJson> doc = JsonTryParse(AText);
  return doc && doc->is_object() && MemberText(*doc, "format") == QLatin1String(kClipboardFormat);
}

std::vector<TkrObject *> TkrReportStorage::ObjectsFromClipboardText(TkrBand *ABand, const QString &AText,
                                                                    QStringList *AMessages)
{
  // Without a band, or without an "objects" array, nothing is inserted and the list stays empty.
  // Text of another format raises, so callers can ask IsClipboardObjects first.
  std::vector<TkrObject *> result;
  if (!ABand)
    return result;
  std::optional<TJson> doc = JsonTryParse(AText);
  if (!doc || !doc->is_object() || MemberText(*doc, "format") != QLatin1String(kClipboardFormat))
    throw EkrError(QStringLiteral("Die Zwischenablage enthält keine kivReport-Objekte."));
  TJson *objects = doc->contains("objects") ? &(*doc)["objects"] : nullptr;
  if (!objects || !objects->is_array())
    return result;
  for (TJson &o : *objects) {
    if (!o.is_object())
      continue;
    // Without a name FreeName returns an empty one and no note, so the pasted object gets a
    // generated name even if the original is in the same report.
    o.erase("name");
    // ReadObject returns nothing and may skip an unknown type. The count shows whether an object
    // was added, and taking the last one relies on new objects being appended at the end of the
    // band.
    const int before = ABand->Count();
    ReadObject(ABand, o, AMessages, TkrValueOrigin::voClipboard);
    if (ABand->Count() > before)
      result.push_back(ABand->GetObject(ABand->Count() - 1));
  }
  return result;
}

} // namespace kivReport
