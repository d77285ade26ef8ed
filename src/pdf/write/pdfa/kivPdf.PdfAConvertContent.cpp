// The PDF/A converter's content rewriting: every content stream is parsed operation by operation,
// operands are held to the part's limits, unknown operators go, q nesting is capped, inline images
// lose forbidden filters; the fonts and codes shown and the device colour used are recorded. Content
// that needs no change comes back as the same bytes.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kivPdf {

namespace {

QString PdfAContRwFmt(const char *AText) { return QString::fromUtf8(AText); }

bool PdfAContRwAllowedOperator(const QString &AOp)
{
  static const QSet<QString> ops = [] {
    QSet<QString> s;
    for (const char *o : {"b",  "B",   "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
                          "d1", "Do",  "DP", "EI", "EMC", "ET", "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
                          "ID", "j",   "J",  "K",  "k",   "l",  "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
                          "ri", "s",   "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
                          "TL", "Tm",  "Tr", "Ts", "Tw",  "Tz", "v",   "w",  "W",  "W*", "y",  "'",  "\""})
      s.insert(QString::fromLatin1(o));
    return s;
  }();
  return ops.contains(AOp);
}

bool PdfAContRwIsIntent(const QString &AName)
{
  return AName == QLatin1String("RelativeColorimetric") || AName == QLatin1String("AbsoluteColorimetric") ||
         AName == QLatin1String("Perceptual") || AName == QLatin1String("Saturation");
}

QString PdfAContRwExpand(const QString &AName)
{
  static const std::pair<const char *, const char *> table[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"},  {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}, {"G", "DeviceGray"},
      {"RGB", "DeviceRGB"},      {"CMYK", "DeviceCMYK"}};
  for (const auto &[abbr, full] : table)
    if (AName == QLatin1String(abbr)) return QString::fromLatin1(full);
  return AName;
}

// At most 127 bytes of UTF-8, cut at a character boundary: the first 100 characters can still be
// longer than that.
QString PdfAContRwCutName(const QString &AName, int AMaxBytes = 127)
{
  QString cut = AName.left(100);
  if (cut.size() > 0 && cut.at(cut.size() - 1).isHighSurrogate()) cut.chop(1);
  while (cut.toUtf8().size() > AMaxBytes) {
    cut.chop(1);
    if (cut.size() > 0 && cut.at(cut.size() - 1).isHighSurrogate()) cut.chop(1);
  }
  return cut;
}

// The resource category a name operand of an operator refers to, and which operand it is.
QString PdfAContRwCategory(const QString &AOp, int AIndex, int ACount)
{
  if (AIndex == 0) {
    if (AOp == QLatin1String("Do")) return QStringLiteral("XObject");
    if (AOp == QLatin1String("Tf")) return QStringLiteral("Font");
    if (AOp == QLatin1String("gs")) return QStringLiteral("ExtGState");
    if (AOp == QLatin1String("cs") || AOp == QLatin1String("CS")) return QStringLiteral("ColorSpace");
    if (AOp == QLatin1String("sh")) return QStringLiteral("Shading");
  }
  if ((AOp == QLatin1String("scn") || AOp == QLatin1String("SCN")) && AIndex == ACount - 1) return QStringLiteral("Pattern");
  if ((AOp == QLatin1String("BDC") || AOp == QLatin1String("DP")) && AIndex == 1) return QStringLiteral("Properties");
  return QString();
}

} // namespace

QString TConverter::ShortenResourceName(TpdfDict *AResources, const QString &ACategory, const QString &AName)
{
  TpdfDict *cat = AResources && !ACategory.isEmpty() ? FDoc->ResolveDict(AResources->Get(ACategory)) : nullptr;
  if (!cat) return PdfAContRwCutName(AName);
  QHash<QString, QString> &renamed = FRenamed[cat];
  if (auto it = renamed.constFind(AName); it != renamed.constEnd()) return it.value();
  const int index = cat->IndexOf(AName);
  if (index < 0) return PdfAContRwCutName(AName);
  // The key is renamed the same way, with a number when the short name is taken, so that the
  // content still names a resource that exists.
  QString name = PdfAContRwCutName(AName);
  for (int n = 2; cat->Has(name); ++n) {
    const QString suffix = QString::number(n);
    name = PdfAContRwCutName(AName, 127 - int(suffix.size())) + suffix;
  }
  cat->Put(name, cat->GetValueAt(index)->Clone());
  cat->Remove(AName);
  renamed.insert(AName, name);
  return name;
}

void TConverter::NoteUsedCodes(TpdfDict *AFontDict, TpdfObject *AString)
{
  auto *s = PdfAs<TpdfString>(AString);
  if (!AFontDict || !s) return;
  TpdfFont *font = FFontCache->Get(AFontDict);
  if (!font) return;
  std::set<uint32_t> &used = FUsed[AFontDict];
  for (const TpdfCharCode &c : font->ReadCodes(s->Bytes())) used.insert(c.Code);
}

void TConverter::RewriteContent(const QByteArray &AData, TpdfDict *AResources, bool &AChanged, QByteArray &ANewData)
{
  ANewData = AData;
  AChanged = false;
  if (AData.isEmpty()) return;
  const bool limits = FPart != 4;
  const int64_t maxString = FPart == 1 ? 65535 : 32767;
  TpdfDict *fonts = AResources ? FDoc->ResolveDict(AResources->Get(QStringLiteral("Font"))) : nullptr;
  TpdfDict *font = nullptr;
  // The current font is part of the graphics state: q saves it and Q restores it, as readers do.
  std::vector<TpdfDict *> fontStack;
  int depth = 0, droppedQ = 0;
  QByteArray out;
  out.reserve(AData.size() + AData.size() / 8);

  std::function<bool(TpdfObject *, TpdfObjectPtr &)> limitNumber = [&](TpdfObject *AObj, TpdfObjectPtr &AReplace) {
    auto *n = PdfAs<TpdfNumber>(AObj);
    if (!n || !limits) return false;
    if (n->IsInt()) {
      const int64_t v = n->IntValue();
      if (v > INT32_MAX || v < INT32_MIN) {
        AReplace = TpdfNumber::CreateInt(std::clamp<int64_t>(v, -2147483647, 2147483647));
        return true;
      }
    } else if (FPart == 1 && std::fabs(n->Value()) > 32767) {
      AReplace = TpdfNumber::CreateReal(std::clamp(n->Value(), -32767.0, 32767.0));
      return true;
    }
    return false;
  };
  std::function<bool(TpdfObject *, int)> limitOperand = [&](TpdfObject *AObj, int ADepth) {
    if (!limits || ADepth > 64) return false;
    bool changed = false;
    if (auto *s = PdfAs<TpdfString>(AObj)) {
      if (s->Bytes().size() > maxString) {
        s->SetBytes(s->Bytes().left(maxString));
        changed = true;
      }
    } else if (auto *a = PdfAs<TpdfArray>(AObj)) {
      for (int i = 0; i < a->Count(); ++i) {
        TpdfObjectPtr repl;
        if (limitNumber(a->GetItem(i), repl)) {
          a->Put(i, std::move(repl));
          changed = true;
        } else if (limitOperand(a->GetItem(i), ADepth + 1)) {
          changed = true;
        }
      }
    }
    return changed;
  };

  auto writeOperation = [&](const QString &AOp, const std::vector<TpdfObjectPtr> &AOperands) {
    if (AOp == QLatin1String("BI") && !AOperands.empty()) {
      if (auto *img = PdfAs<TpdfStream>(AOperands[0].get())) {
        out += "BI";
        TpdfDict *d = img->Dict();
        for (int i = 0; i < d->Count(); ++i)
          out += " /" + PdfEscapeName(d->GetKey(i)).toUtf8() + ' ' + d->GetValueAt(i)->ToPdfBytes();
        out += " ID ";
        out += img->Data();
        out += "\nEI\n";
        return;
      }
    }
    for (const TpdfObjectPtr &o : AOperands) {
      out += o->ToPdfBytes();
      out += ' ';
    }
    out += AOp.toLatin1();
    out += '\n';
  };

  TpdfContentParser parser(AData);
  QString op;
  while (parser.Next(op)) {
    std::vector<TpdfObjectPtr> operands;
    operands.reserve(size_t(parser.OperandCount()));
    for (const TpdfObjectPtr &o : parser.Operands()) operands.push_back(o ? o->Clone() : std::make_unique<TpdfNull>());
    const int count = int(operands.size());
    for (int i = 0; i < count; ++i) {
      TpdfObjectPtr repl;
      if (limitNumber(operands[size_t(i)].get(), repl)) {
        operands[size_t(i)] = std::move(repl);
        AChanged = true;
        continue;
      }
      if (op != QLatin1String("BI") && limitOperand(operands[size_t(i)].get(), 0)) AChanged = true;
      if (auto *n = PdfAs<TpdfName>(operands[size_t(i)].get()); n && limits && n->Value().toUtf8().size() > 127) {
        n->SetValue(ShortenResourceName(AResources, PdfAContRwCategory(op, i, count), n->Value()));
        AChanged = true;
      }
    }

    if (!PdfAContRwAllowedOperator(op)) {
      AChanged = true;
      AddNote(PdfAContRwFmt("Unbekannte Operatoren in Inhaltsströmen entfernt."));
      continue;
    }
    auto firstName = [&]() -> QString {
      auto *n = count > 0 ? PdfAs<TpdfName>(operands[0].get()) : nullptr;
      return n ? n->Value() : QString();
    };
    if (op == QLatin1String("q")) {
      if (depth < 28 || !limits) {
        ++depth;
        fontStack.push_back(font);
      } else {
        ++droppedQ;
        AChanged = true;
        AddNote(PdfAContRwFmt("Zu tief verschachtelte q/Q-Paare zusammengefasst."));
        continue;
      }
    } else if (op == QLatin1String("Q")) {
      if (droppedQ > 0) {
        --droppedQ;
        continue;
      }
      if (depth > 0) --depth;
      if (!fontStack.empty()) {
        font = fontStack.back();
        fontStack.pop_back();
      }
    } else if (op == QLatin1String("ri")) {
      if (auto *n = count > 0 ? PdfAs<TpdfName>(operands[0].get()) : nullptr; n && !PdfAContRwIsIntent(n->Value())) {
        n->SetValue(QStringLiteral("RelativeColorimetric"));
        AChanged = true;
      }
    } else if (op == QLatin1String("BI")) {
      if (auto *img = count > 0 ? PdfAs<TpdfStream>(operands[0].get()) : nullptr) FixInlineImage(img, AChanged);
    } else if (op == QLatin1String("Tf")) {
      font = nullptr;
      const QString name = firstName();
      if (!name.isEmpty() && fonts) font = FDoc->ResolveDict(fonts->Get(name));
    } else if (op == QLatin1String("Tj") || op == QLatin1String("'") || op == QLatin1String("\"")) {
      if (!FRemoveMode && count > 0) NoteUsedCodes(font, operands[size_t(count - 1)].get());
      auto *str = count > 0 ? PdfAs<TpdfString>(operands[size_t(count - 1)].get()) : nullptr;
      if (FRemoveMode && font && str && FMissing.count(font)) {
        TpdfArray pieces;
        if (StripMissingCodes(font, str, &pieces)) {
          // The quotes' own spacing and line move are kept; the text goes out as TJ.
          if (op == QLatin1String("\"") && count > 2)
            out += operands[0]->ToPdfBytes() + " Tw " + operands[1]->ToPdfBytes() + " Tc\n";
          if (op != QLatin1String("Tj")) out += "T*\n";
          out += pieces.ToPdfBytes() + " TJ\n";
          AChanged = true;
          continue;
        }
      }
    } else if (op == QLatin1String("TJ")) {
      if (auto *a = count > 0 ? PdfAs<TpdfArray>(operands[0].get()) : nullptr; a && !FRemoveMode)
        for (int i = 0; i < a->Count(); ++i) NoteUsedCodes(font, a->GetItem(i));
      if (auto *a = count > 0 ? PdfAs<TpdfArray>(operands[0].get()) : nullptr; a && FRemoveMode && font && FMissing.count(font)) {
        auto fresh = std::make_unique<TpdfArray>();
        bool removed = false;
        for (int i = 0; i < a->Count(); ++i) {
          if (auto *s = PdfAs<TpdfString>(a->GetItem(i))) {
            if (StripMissingCodes(font, s, fresh.get())) removed = true;
          } else {
            fresh->Add(a->GetItem(i)->Clone());
          }
        }
        if (removed) {
          operands[0] = std::move(fresh);
          AChanged = true;
        }
      }
    } else if (op == QLatin1String("rg") || op == QLatin1String("RG")) {
      FUseRGB = true;
    } else if (op == QLatin1String("k") || op == QLatin1String("K")) {
      FUseCMYK = true;
    } else if (op == QLatin1String("g") || op == QLatin1String("G")) {
      FUseGray = true;
    } else if (op == QLatin1String("cs") || op == QLatin1String("CS")) {
      const QString name = firstName();
      if (!name.isEmpty()) NoteDeviceColor(name);
    }
    writeOperation(op, operands);
  }
  if (AChanged) ANewData = out;
}

void TConverter::FixInlineImage(TpdfStream *AImage, bool &AChanged)
{
  TpdfDict *d = AImage->Dict();
  auto either = [&](const char *AShort, const char *ALong) {
    TpdfObject *v = d->Get(QString::fromLatin1(AShort));
    return v ? v : d->Get(QString::fromLatin1(ALong));
  };
  if (auto *cs = PdfAs<TpdfName>(either("CS", "ColorSpace"))) NoteDeviceColor(cs->Value());
  if (auto *interp = PdfAs<TpdfBool>(either("I", "Interpolate")); interp && interp->Value()) {
    d->Remove(QStringLiteral("I"));
    d->Remove(QStringLiteral("Interpolate"));
    AChanged = true;
  }
  QStringList filters;
  TpdfObject *f = either("F", "Filter");
  if (auto *n = PdfAs<TpdfName>(f)) {
    filters << PdfAContRwExpand(n->Value());
  } else if (auto *a = PdfAs<TpdfArray>(f)) {
    for (int i = 0; i < a->Count(); ++i)
      if (auto *item = PdfAs<TpdfName>(a->GetItem(i))) filters << PdfAContRwExpand(item->Value());
  }
  static const QString allowed =
      QStringLiteral(",ASCIIHexDecode,ASCII85Decode,FlateDecode,RunLengthDecode,CCITTFaxDecode,DCTDecode,");
  bool bad = false;
  for (const QString &name : std::as_const(filters))
    if (!InCommaList(allowed, name)) bad = true;
  if (!bad) return;

  TpdfStream temp;
  temp.SetData(AImage->Data());
  auto list = std::make_unique<TpdfArray>();
  for (const QString &name : std::as_const(filters)) list->AddName(name);
  temp.Dict()->Put(QStringLiteral("Filter"), std::move(list));
  if (TpdfObject *dp = either("DP", "DecodeParms")) temp.Dict()->Put(QStringLiteral("DecodeParms"), dp->Clone());
  TpdfDecodeResult r;
  try {
    PdfDecodeFilters(&temp, [](TpdfObject *AObject) { return AObject; }, r);
  } catch (const std::exception &) {
    AddNote(PdfAContRwFmt("Inline-Bild mit unzulässigem Filter nicht dekodierbar."));
    return;
  }
  AImage->SetData(r.Data);
  std::unique_ptr<TpdfDict> params = r.ImageParams ? r.ImageParams->CloneDict() : nullptr;
  for (const char *key : {"F", "Filter", "DP", "DecodeParms"}) d->Remove(QString::fromLatin1(key));
  if (!r.ImageFilter.isEmpty()) {
    d->PutName(QStringLiteral("F"), r.ImageFilter);
    if (params) d->Put(QStringLiteral("DP"), std::move(params));
  }
  AChanged = true;
  AddNote(PdfAContRwFmt("Unzulässige Filter (z. B. LZW) durch Flate ersetzt."));
}

// Step 10 --------------------------------------------------------------------------------------

void TConverter::FindMissingGlyphs()
{
  for (const auto &[dict, codes] : FUsed) {
    auto *fontDict = const_cast<TpdfDict *>(dict);
    if (fontDict->NameValue(QStringLiteral("Subtype")) == QLatin1String("Type3")) continue;
    TpdfFont font(FDoc, fontDict);
    if (!font.FontFile()) continue;
    std::unique_ptr<TpdfTrueType> trueType;
    std::unique_ptr<TpdfFontProgram> program;
    LoadEmbeddedFontProgram(FDoc, &font, trueType, program);
    if (!trueType && !program) continue;
    for (uint32_t code : codes) {
      double width = 0;
      if (EmbeddedGlyph(&font, trueType.get(), program.get(), width, code) < 0) FMissing[dict].insert(code);
    }
  }
}

// Step 11 --------------------------------------------------------------------------------------

bool TConverter::StripMissingCodes(TpdfDict *AFontDict, TpdfString *AString, TpdfArray *AOut)
{
  auto missing = FMissing.find(AFontDict);
  if (missing == FMissing.end()) {
    AOut->Add(AString->Clone());
    return false;
  }
  auto &fresh = FFresh[AFontDict];
  if (!fresh) fresh = std::make_unique<TpdfFont>(FDoc, AFontDict);
  TpdfFont *font = fresh.get();
  const QByteArray &bytes = AString->Bytes();
  QByteArray pendingBytes;
  double pendingWidth = 0;
  bool removed = false;
  auto flush = [&] {
    if (!pendingBytes.isEmpty()) {
      AOut->Add(std::make_unique<TpdfString>(pendingBytes, AString->Hex()));
      pendingBytes.clear();
    }
    if (pendingWidth != 0) {
      AOut->AddReal(-pendingWidth);
      pendingWidth = 0;
    }
  };
  qsizetype pos = 0;
  for (const TpdfCharCode &c : font->ReadCodes(bytes)) {
    const qsizetype len = std::max<qsizetype>(0, std::min<qsizetype>(c.Length, bytes.size() - pos));
    if (missing->second.count(c.Code)) {
      if (!pendingBytes.isEmpty()) flush();
      pendingWidth += font->Width(c.Code);
      removed = true;
    } else {
      if (pendingWidth != 0) flush();
      pendingBytes += bytes.mid(pos, len);
    }
    pos += len;
  }
  flush();
  if (removed)
    AddNote(PdfAContRwFmt("Nicht darstellbare Zeichen (Verweise auf .notdef) aus dem Text entfernt; der Abstand bleibt erhalten."));
  return removed;
}

void TConverter::RemoveMissingGlyphRefs()
{
  if (FMissing.empty()) return;
  struct TResetRemoveMode {
    bool &Flag;
    ~TResetRemoveMode() { Flag = false; }
  } reset{FRemoveMode};
  FRemoveMode = true;
  for (const TContentOwner &owner : FOwners) {
    QByteArray data;
    try {
      data = owner.Page ? owner.Page->ContentData() : FDoc->StreamData(owner.Stream);
    } catch (const std::exception &) {
      continue;
    }
    bool changed = false;
    QByteArray rewritten;
    RewriteContent(data, owner.Res, changed, rewritten);
    if (!changed) continue;
    if (owner.Page) owner.Page->SetContentData(rewritten, true);
    else PdfSetStreamData(owner.Stream, rewritten, true);
  }
}

} // namespace kivPdf
