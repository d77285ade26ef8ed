#include "report/model/kivReport.Core.Storage.h"

#include "report/model/kivReport.Core.Json.h"
#include "report/model/kivReport.Core.Objects.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

namespace kivReport {

IkrReportStorePtr KrReportStore;

namespace {

const char *const kFormat = "kivReport.Report";
const char *const kClipboardFormat = "kivReport.objects/1";

[[noreturn]] void RaiseFormat(const QString &AMessage) { throw EkrFormatError(AMessage); }

void Note(QStringList *AMessages, const QString &AText)
{
  if (AMessages)
    AMessages->append(AText);
}

TJson Text(const QString &AText) { return KrJsonText(AText); }

QString MemberText(const TJson &AObject, const char *AMember) { return KrJsonString(AObject, AMember); }

TkrLength LengthOr(const TJson &AObject, const char *AMember, TkrLength ADefault)
{
  return KrJsonInt(AObject, AMember).value_or(ADefault);
}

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
    if (!e.is_number_integer() || (e.is_number_unsigned() && e.get<uint64_t>() > uint64_t(INT64_MAX)))
      return false;
    AValues[i] = e.get<int64_t>();
  }
  return true;
}

// Value text of an extension or "props" value: a string's content, otherwise the JSON text.
QString ValueText(const TJson &AValue) { return JsonValueText(AValue); }

TJson ExtValue(const QString &AValue)
{
  if (AValue.startsWith(QLatin1Char('[')) || AValue.startsWith(QLatin1Char('{')))
    if (std::optional<TJson> j = JsonTryParse(AValue))
      return std::move(*j);
  return Text(AValue);
}

TJson ExtOf(const TkrElement *AElement, const TkrElement *AFresh)
{
  TJson ext = TJson::object();
  for (const QString &key : AElement->StoredExtKeys()) {
    const QString value = AElement->GetPropertyValue(key);
    if (value != AFresh->GetPropertyValue(key))
      ext[QStringToUtf8(key)] = ExtValue(value);
  }
  return ext;
}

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

bool IsInheritedEntry(const TJson &AJson) { return KrJsonBool(AJson, "inherited", false); }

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
  if (AReport->FindElement(name)) {
    Note(AMessages, QString::fromUtf8(ANote).arg(name));
    return {};
  }
  return name;
}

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
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef *>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw Exception(QStringLiteral("Daten beschädigt (zlib %1)").arg(rc));
    }
    out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    if (out.size() > KrMaxFontSize) {
      inflateEnd(&zs);
      throw Exception(QStringLiteral("Schrift größer als %1 MiB").arg(KrMaxFontSize / (1024 * 1024)));
    }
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

TJson TkrReportStorage::ObjectToJSON(const TkrObject *AObject)
{
  TJson o = TJson::object();
  const QString type = AObject->TypeKey();
  o["type"] = Text(type);
  o["name"] = Text(AObject->Name());
  o["left"] = AObject->Left();
  o["top"] = AObject->Top();
  o["width"] = AObject->Width();
  o["height"] = AObject->Height();
  o["visible"] = AObject->Visible();
  if (!AObject->OnBeforePrint().isEmpty())
    o["onBeforePrint"] = Text(AObject->OnBeforePrint());
  if (auto *t = qobject_cast<const TkrTextObject *>(AObject)) {
    o["text"] = Text(t->Text);
    o["wordWrap"] = t->WordWrap;
    o["fontFamily"] = Text(t->FontFamily);
    o["fontSize"] = t->FontSize;
    o["bold"] = t->Bold;
    o["italic"] = t->Italic;
    o["underline"] = t->Underline;
    o["color"] = Text(KrColorToText(t->Color));
    o["align"] = Text(KrHAlignKey(t->Align));
    o["vAlign"] = Text(KrVAlignKey(t->VAlign));
    o["fillColor"] = Text(KrColorToText(t->FillColor));
    o["borderSides"] = Text(KrBorderSidesToText(t->BorderSides));
    o["borderColor"] = Text(KrColorToText(t->BorderColor));
    o["borderWidth"] = t->BorderWidth;
    o["borderStyle"] = Text(KrLineStyleKey(t->BorderStyle));
    o["padding"] = TJson::array({t->PaddingLeft, t->PaddingTop, t->PaddingRight, t->PaddingBottom});
    o["displayFormat"] = Text(t->DisplayFormat);
    o["canGrow"] = t->CanGrow;
    o["canShrink"] = t->CanShrink;
    if (t->TextDirection == TkrTextDirection::tdRightToLeft)
      o["textDirection"] = "rtl";
    if (!t->Hyperlink.isEmpty())
      o["hyperlink"] = Text(t->Hyperlink);
    if (!t->Anchor.isEmpty())
      o["anchor"] = Text(t->Anchor);
    if (t->Html)
      o["html"] = true;
    const TkrTextObject fresh;
    TJson ext = ExtOf(t, &fresh);
    if (!ext.empty())
      o["ext"] = std::move(ext);
  } else if (auto *l = qobject_cast<const TkrLineObject *>(AObject)) {
    o["thickness"] = l->Thickness;
    o["color"] = Text(KrColorToText(l->Color));
    o["style"] = Text(KrLineStyleKey(l->Style));
  } else if (auto *img = qobject_cast<const TkrImageObject *>(AObject)) {
    o["imageMode"] = Text(KrImageModeKey(img->Mode));
    o["imageFile"] = Text(img->FileName());
    o["fillColor"] = Text(KrColorToText(img->FillColor));
    o["image"] = std::string(img->Data().toBase64().constData());
  } else if (auto *r = qobject_cast<const TkrRectObject *>(AObject)) {
    o["fillColor"] = Text(KrColorToText(r->FillColor));
    o["strokeColor"] = Text(KrColorToText(r->StrokeColor));
    o["strokeWidth"] = r->StrokeWidth;
    o["strokeStyle"] = Text(KrLineStyleKey(r->StrokeStyle));
    o["cornerRadius"] = r->CornerRadius;
  } else {
    TJson props = TJson::object();
    TkrPropertyList rows;
    AObject->GetProperties(rows);
    for (const TkrProperty &p : rows) {
      if (p.Kind == TkrPropertyKind::pkReadOnly || p.Kind == TkrPropertyKind::pkName ||
          p.Kind == TkrPropertyKind::pkEvent || IsCommonKey(p.Key))
        continue;
      props[QStringToUtf8(p.Key)] = Text(p.Value);
    }
    o["props"] = std::move(props);
  }
  return o;
}

namespace {

TJson BandToJSON(const TkrBand *ABand)
{
  TJson b = TJson::object();
  b["name"] = Text(ABand->Name());
  b["kind"] = Text(KrBandKindKey(ABand->Kind()));
  b["height"] = ABand->Height();
  b["visible"] = ABand->Visible;
  b["startNewPage"] = ABand->StartNewPage;
  if (!ABand->DataSource.isEmpty())
    b["dataSource"] = Text(ABand->DataSource);
  if (!ABand->Condition.isEmpty())
    b["condition"] = Text(ABand->Condition);
  if (!ABand->Filter.isEmpty())
    b["filter"] = Text(ABand->Filter);
  b["allowSplit"] = ABand->AllowSplit;
  if (!ABand->ParentBand.isEmpty())
    b["parentBand"] = Text(ABand->ParentBand);
  if (ABand->KeepTogether)
    b["keepTogether"] = true;
  if (!ABand->KeepWithData)
    b["keepWithData"] = false;
  if (!ABand->OnBeforePrint.isEmpty())
    b["onBeforePrint"] = Text(ABand->OnBeforePrint);
  if (!ABand->OnAfterPrint.isEmpty())
    b["onAfterPrint"] = Text(ABand->OnAfterPrint);
  TkrBand fresh;
  fresh.SetKindInternal(ABand->Kind());
  TJson ext = ExtOf(ABand, &fresh);
  if (!ext.empty())
    b["ext"] = std::move(ext);
  TJson objects = TJson::array();
  for (int i = 0; i < ABand->Count(); ++i)
    objects.push_back(TkrReportStorage::ObjectToJSON(ABand->GetObject(i)));
  b["objects"] = std::move(objects);
  return b;
}

TJson PageToJSON(const TkrPage *APage)
{
  TJson p = TJson::object();
  p["name"] = Text(APage->Name());
  p["paper"] = Text(APage->Paper());
  p["orientation"] = Text(KrOrientationKey(APage->Orientation()));
  p["width"] = APage->Width();
  p["height"] = APage->Height();
  p["margins"] = TJson::array({APage->MarginLeft(), APage->MarginTop(), APage->MarginRight(), APage->MarginBottom()});
  const TkrPage fresh;
  TJson ext = ExtOf(APage, &fresh);
  if (!ext.empty())
    p["ext"] = std::move(ext);
  TJson bands = TJson::array();
  for (int i = 0; i < APage->Count(); ++i)
    bands.push_back(BandToJSON(APage->GetBand(i)));
  p["bands"] = std::move(bands);
  return p;
}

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

} // namespace

TJson TkrReportStorage::SaveToJSON(const TkrReport *AReport, const QString &ABaseDir)
{
  TJson root = TJson::object();
  root["format"] = kFormat;
  root["version"] = KrReportFormatVersion;
  if (!AReport->BaseFile().isEmpty()) {
    QString file = AReport->BaseFile();
    if (!ABaseDir.isEmpty() && !KrReportStore)
      file = QDir(ABaseDir).relativeFilePath(file);
    root["base"] = TJson::object({{"file", Text(file)}});
  }
  root["id"] = Text(AReport->Id());
  root["title"] = Text(AReport->Title());
  root["author"] = Text(AReport->Author);
  root["description"] = Text(AReport->Description);
  root["script"] = Text(AReport->Script);
  TJson print = TJson::object();
  print["printer"] = Text(AReport->PrinterName);
  print["sourceFirst"] = Text(AReport->PaperSourceFirst);
  print["sourceOther"] = Text(AReport->PaperSourceOther);
  print["duplex"] = Text(AReport->PrintDuplex);
  print["copies"] = AReport->PrintCopies;
  root["print"] = std::move(print);
  TJson sources = TJson::array();
  for (const QString &name : AReport->CsvSourceNames()) {
    if (AReport->IsBaseCsvSource(name))
      continue;
    sources.push_back(TJson::object({{"name", Text(name)}, {"type", "csv"}, {"file", Text(AReport->CsvSourceFile(name))}}));
  }
  for (const QString &name : AReport->SqlSourceNames()) {
    TkrSqlSource s;
    AReport->FindSqlSource(name, s);
    sources.push_back(TJson::object(
        {{"name", Text(s.Name)}, {"type", "sql"}, {"connection", Text(s.Connection)}, {"sql", Text(s.Sql)}}));
  }
  root["dataSources"] = std::move(sources);
  TJson fonts = TJson::array();
  for (int i = 0; i < AReport->EmbeddedFontCount(); ++i) {
    const TkrEmbeddedFont *f = AReport->EmbeddedFont(i);
    if (AReport->IsBaseFont(f->FileName))
      continue;
    fonts.push_back(TJson::object({{"file", Text(f->FileName)},
                                   {"family", Text(f->Family)},
                                   {"compression", "zlib"},
                                   {"data", std::string(Deflate(f->Data).toBase64().constData())}}));
  }
  root["fonts"] = std::move(fonts);
  root["createdUtc"] = Text(AReport->CreatedUtc());
  root["modifiedUtc"] = Text(AReport->ModifiedUtc());
  TJson ext = TJson::object();
  for (const QString &key : AReport->StoredExtKeys()) {
    const QString value = AReport->GetPropertyValue(key);
    if (!value.isEmpty())
      ext[QStringToUtf8(key)] = ExtValue(value);
  }
  if (!ext.empty())
    root["ext"] = std::move(ext);
  TJson pages = TJson::array();
  for (int i = 0; i < AReport->PageCount(); ++i) {
    const TkrPage *page = AReport->GetPage(i);
    if (page->IsInherited()) {
      TJson d = PageDelta(page);
      if (!d.is_null())
        pages.push_back(std::move(d));
    } else {
      pages.push_back(PageToJSON(page));
    }
  }
  root["pages"] = std::move(pages);
  return root;
}

QString TkrReportStorage::SaveToText(const TkrReport *AReport, const QString &ABaseDir)
{
  return Utf8ToQString(SaveToJSON(AReport, ABaseDir).dump(2, ' ', false, TJson::error_handler_t::replace));
}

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
  KrReportStore->WriteReport(AName, SaveToText(AReport, QString()));
}

// ---------------------------------------------------------------------------------------
// Reading

void TkrReportStorage::ReadObject(TkrBand *ABand, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  const QString type = MemberText(AJson, "type");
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
    if (const TJson *fs = KrJsonMember(AJson, "fontSize"); fs && fs->is_number()) {
      const double size = fs->get<double>();
      if (size > 0)
        t->FontSize = std::min(size, 400.0);
    }
    t->Bold = KrJsonBool(AJson, "bold", false);
    t->Italic = KrJsonBool(AJson, "italic", false);
    t->Underline = KrJsonBool(AJson, "underline", false);
    t->Color = ColorOr(AJson, "color", 0xFF000000u);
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
      if (data.startsWith(QLatin1String("file:")))
        KrCheckFileOrigin(img, AOrigin == TkrValueOrigin::voDesigner ? TkrValueOrigin::voStoredDocument : AOrigin);
      const auto bytes = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (!bytes)
        throw EkrError(QStringLiteral("Bild: Daten nicht lesbar."));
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
    ApplyPairs(obj, KrJsonMember(AJson, "props"), AMessages, AOrigin,
               QString::fromUtf8("%1: unbekannte Eigenschaft \"%2\" übersprungen."));
  }
  ApplyExt(obj, AJson, AMessages, AOrigin);
}

void TkrReportStorage::ReadBand(TkrPage *APage, const TJson &AJson, QStringList *AMessages, TkrValueOrigin AOrigin)
{
  const QString kindText = MemberText(AJson, "kind");
  TkrBandKind kind;
  if (!KrTryBandKindFromKey(kindText, kind))
    RaiseFormat(QStringLiteral("Band \"%1\" hat eine unbekannte Art \"%2\".").arg(MemberText(AJson, "name"), kindText));
  const QString name = FreeName(APage->Report(), AJson, AMessages,
                                "Schlüssel \"%1\" ist im Basisbericht schon vergeben; das Band erhält einen neuen.");
  TkrBand *band = APage->AddBand(kind, std::clamp(LengthOr(AJson, "height", 10000), TkrLength(0), KrMaxLength), name);
  band->Visible = KrJsonBool(AJson, "visible", true);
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
  std::array<TkrLength, 4> m{page->MarginLeft(), page->MarginTop(), page->MarginRight(), page->MarginBottom()};
  FourLengths(AJson, "margins", m);
  try {
    page->SetMargins(0, 0, 0, 0);
    page->SetSize(LengthOr(AJson, "width", 210000), LengthOr(AJson, "height", 297000));
    page->SetMargins(m[0], m[1], m[2], m[3]);
  } catch (const EkrError &e) {
    RaiseFormat(QStringLiteral("Seite \"%1\": %2").arg(page->Name(), e.Message()));
  }
  if (SameText(MemberText(AJson, "paper"), QStringLiteral("custom")))
    page->SetPaper(QStringLiteral("custom"));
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

void ReadDerivedPage(TkrReport *AReport, const TJson &AJson, QStringList *AMessages)
{
  const TkrValueOrigin origin = TkrValueOrigin::voStoredDocument;
  if (!IsInheritedEntry(AJson)) {
    TkrReportStorage::ReadPage(AReport, AJson, AMessages, origin);
    return;
  }
  const QString name = MemberText(AJson, "name");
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

std::unique_ptr<TkrReport> LoadBase(const QString &AFile, QStringList *AMessages, const QString &ABaseDir,
                                    QStringList &AChain)
{
  if (KrReportStore) {
    const QString key = AFile.toLower();
    if (AChain.contains(key))
      RaiseFormat(QStringLiteral("Ringbezug bei der Vererbung: %1").arg(AFile));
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
  if (QFileInfo(path).isRelative())
    path = QDir(ABaseDir).filePath(path);
  path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!QFileInfo(path).isFile())
    RaiseFormat(QStringLiteral("Basisbericht nicht gefunden: %1").arg(path));
  auto base = TkrReportStorage::LoadFileInChain(path, AMessages, AChain);
  base->MarkAllInherited(path);
  return base;
}

} // namespace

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
      report = LoadBase(file, AMessages, ABaseDir, AChain);
      derived = true;
    }
  }
  if (!report)
    report = std::make_unique<TkrReport>();

  report->BeginUpdate();
  report->SetIdentity(MemberText(doc, "id"), MemberText(doc, "createdUtc"), MemberText(doc, "modifiedUtc"));
  report->SetTitle(MemberText(doc, "title"));
  report->Author = MemberText(doc, "author");
  report->Description = MemberText(doc, "description");
  if (const TJson *script = KrJsonMember(doc, "script"); script && script->is_string())
    report->Script = KrJsonToQString(*script);
  if (const TJson *print = KrJsonMember(doc, "print"); print && print->is_object()) {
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
      if (derived)
        ReadDerivedPage(report.get(), p, AMessages);
      else
        ReadPage(report.get(), p, AMessages);
    }
  report->ResetUpdateCount();
  return report;
}

std::unique_ptr<TkrReport> TkrReportStorage::LoadFromText(const QString &AText, QStringList *AMessages,
                                                          const QString &ABaseDir)
{
  QStringList chain;
  return LoadInternal(AText, AMessages, ABaseDir, chain);
}

std::unique_ptr<TkrReport> TkrReportStorage::LoadFileInChain(const QString &AFileName, QStringList *AMessages,
                                                             QStringList &AChain)
{
  const QString full = QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
  const QString key = full.toLower();
  if (AChain.contains(key))
    RaiseFormat(QString::fromUtf8("Zyklische Vererbung: \"%1\" ist bereits Basis dieses Berichts.")
                    .arg(QFileInfo(full).fileName()));
  if (AChain.size() > KrMaxBaseChain - 1)
    RaiseFormat(QStringLiteral("Vererbung zu tief (mehr als 16 Stufen)."));
  AChain << key;
  struct TChainGuard {
    QStringList &Chain;
    QString Key;
    ~TChainGuard() { Chain.removeAll(Key); }
  } guard{AChain, key};
  QByteArray bytes = ReadFileBytes(full);
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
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
  if (!KrReportStore->ReadReport(AName, text) || Trim(text).isEmpty())
    RaiseFormat(QStringLiteral("Bericht \"%1\" ist nicht gespeichert.").arg(AName));
  return LoadFromText(text, AMessages, QString());
}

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
  for (const TkrObject *o : AObjects)
    if (o)
      objects.push_back(ObjectToJSON(o));
  doc["objects"] = std::move(objects);
  return QString::fromStdString(JsonToAscii(doc));
}

bool TkrReportStorage::IsClipboardObjects(const QString &AText)
{
  if (!TrimLeft(AText).startsWith(QLatin1Char('{')))
    return false;
  const std::optional<TJson> doc = JsonTryParse(AText);
  return doc && doc->is_object() && MemberText(*doc, "format") == QLatin1String(kClipboardFormat);
}

std::vector<TkrObject *> TkrReportStorage::ObjectsFromClipboardText(TkrBand *ABand, const QString &AText,
                                                                    QStringList *AMessages)
{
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
    o.erase("name");
    const int before = ABand->Count();
    ReadObject(ABand, o, AMessages, TkrValueOrigin::voClipboard);
    if (ABand->Count() > before)
      result.push_back(ABand->GetObject(ABand->Count() - 1));
  }
  return result;
}

} // namespace kivReport
