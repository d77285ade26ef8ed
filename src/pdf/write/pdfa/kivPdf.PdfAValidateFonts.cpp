// The PDF/A font checks: font dictionaries as content selects them, then every font that showed
// text against its embedded program (embedding, Unicode, cmap tables, CIDSet/CharSet, glyphs and
// widths), and the Type 3 glyph widths.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Encoding.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cmath>
#include <memory>

namespace kivPdf {

namespace {

// The predefined CMaps of PDF (ISO 32000-1, table 118).
const QSet<QString> &PdfAFontPredefinedCMaps()
{
  // Built once on first use. Each base name yields its horizontal and vertical form, so "GBK-EUC"
  // gives "GBK-EUC-H" and "GBK-EUC-V".
  static const QSet<QString> names = [] {
    QSet<QString> out;
    for (const char *base : {"GB-EUC", "GBpc-EUC", "GBK-EUC", "GBKp-EUC", "GBK2K", "UniGB-UCS2", "UniGB-UTF16", "B5pc",
                             "HKscs-B5", "ETen-B5", "ETenms-B5", "CNS-EUC", "UniCNS-UCS2", "UniCNS-UTF16", "90ms-RKSJ",
                             "90msp-RKSJ", "Add-RKSJ", "EUC", "Ext-RKSJ", "UniJIS-UCS2", "UniJIS-UCS2-HW", "UniJIS-UTF16",
                             "KSC-EUC", "KSCms-UHC", "KSCms-UHC-HW", "UniKS-UCS2", "UniKS-UTF16", "Identity"})
      for (const char *dir : {"-H", "-V"}) out.insert(QString::fromLatin1(base) + QLatin1String(dir));
    // These do not fit the scheme above: three come in the horizontal form alone, and "H" and "V"
    // have no base name.
    for (const char *one : {"83pv-RKSJ-H", "90pv-RKSJ-H", "KSCpc-EUC-H", "H", "V"}) out.insert(QString::fromLatin1(one));
    return out;
  }();
  return names;
}

QString PdfAFontFmt(const char *AText) { return QString::fromUtf8(AText); }

// Looks for the plus sign after a six-character tag and at least one character behind it, as in
// "ABCDEF+Arial". The tag's characters themselves are not tested.
bool PdfAFontIsSubset(const QString &ABaseFont) { return ABaseFont.size() > 7 && ABaseFont.at(6) == QLatin1Char('+'); }

int64_t PdfAFontInt(TpdfDocument *ADoc, TpdfObject *AObject, int64_t ADefault)
{
  auto *n = PdfAs<TpdfNumber>(ADoc->Resolve(AObject));
  // Infinite, NaN and huge values fall back to the default, because std::llround has no defined
  // result for a value outside its range. Fractions are rounded, so 31.6 becomes 32.
  if (!n || !std::isfinite(n->Value()) || std::fabs(n->Value()) > 1e15) return ADefault;
  return std::llround(n->Value());
}

} // namespace

// Returns the platform and encoding ids of the cmap subtables, packed as platform << 16 |
// encoding; platform 3 with encoding 1 becomes 0x30001. CheckFontProgram builds its comparison
// values the same way, so the two must change together.
QList<uint32_t> CmapEncodings(const TpdfTrueType &AFont)
{
  QList<uint32_t> pairs;
  const QByteArray t = AFont.TableData(QStringLiteral("cmap"));
  // The header is four bytes, version and subtable count; anything shorter yields an empty list.
  if (t.size() < 4) return pairs;
  // QByteArray holds char, which may be signed, hence the casts before shifting.
  auto be16 = [&t](qsizetype AAt) { return uint32_t((uint8_t(t[AAt]) << 8) | uint8_t(t[AAt + 1])); };
  const uint32_t count = be16(2);
  // Records are eight bytes long and start at offset 4, so record i ends its ids at byte 8i + 7.
  // The size test covers exactly that and stops the loop when the table is shorter than its count
  // claims.
  for (uint32_t i = 0; i < count && qsizetype(8 * i + 8) <= t.size(); ++i) pairs << (be16(8 * i + 4) << 16 | be16(8 * i + 6));
  return pairs;
}

// Reads the width a glyph procedure sets for itself. The result -1 means there is nothing to
// compare, be it for a missing procedure, an unreadable one or one that does not begin with a
// width operator.
double Type3ProcWidth(TpdfDocument *ADocument, TpdfDict *AFont, const QString &AGlyphName)
{
  TpdfDict *procs = AFont ? ADocument->ResolveDict(AFont->Get(QStringLiteral("CharProcs"))) : nullptr;
  TpdfStream *proc = procs && !AGlyphName.isEmpty() ? ADocument->ResolveStream(procs->Get(AGlyphName)) : nullptr;
  if (!proc) return -1;
  try {
    TpdfContentParser parser(ADocument->StreamData(proc));
    QString op;
    while (parser.Next(op)) {
      if (op.isEmpty()) continue;
      // The first operand is the horizontal advance: "500 0 d0" gives 500.
      if ((op == QLatin1String("d0") || op == QLatin1String("d1")) && parser.OperandCount() > 0)
        if (auto *n = PdfAs<TpdfNumber>(parser.Operand(0))) return n->Value();
      // The first real operator decides. d0 or d1 has to open the procedure, so anything else ends
      // the search.
      return -1;
    }
  } catch (...) {
    // a procedure that cannot be read has no width to compare
  }
  return -1;
}

// Counterpart of Type3ProcWidth on the dictionary side, with the same -1 for "no width".
double Type3DictWidth(TpdfDocument *ADocument, TpdfDict *AFont, uint32_t ACode)
{
  if (!AFont) return -1;
  const int64_t first = PdfAFontInt(ADocument, AFont->Get(QStringLiteral("FirstChar")), 0);
  TpdfArray *widths = ADocument->ResolveArray(AFont->Get(QStringLiteral("Widths")));
  // With /FirstChar 32, code 65 is entry 33. A missing /FirstChar counts as 0. The subtraction is
  // signed, so a code below the range turns negative and is caught by the next test.
  const int64_t index = int64_t(ACode) - first;
  if (!widths || index < 0 || index >= widths->Count()) return -1;
  auto *n = PdfAs<TpdfNumber>(ADocument->Resolve(widths->GetItem(int(index))));
  return n ? n->Value() : -1;
}

// Dictionaries ----------------------------------------------------------------------------------

void TValidator::CheckFontDict(TpdfDict *AFont)
{
  // A font is selected many times but examined once. The mark is set before the descendant font is
  // visited, so a font that names itself as its descendant does not recurse forever.
  if (!AFont || FChecked.contains(AFont)) return;
  FChecked.insert(AFont);
  if (FDoc->ResolveName(AFont->Get(QStringLiteral("Type")), QString()) != QLatin1String("Font"))
    Report(65, PdfAFontFmt("Schriftverzeichnis ohne /Type /Font."));
  const QString subtype = FDoc->ResolveName(AFont->Get(QStringLiteral("Subtype")), QString());
  static const QStringList known = {"Type1", "MMType1", "TrueType", "Type3", "Type0", "CIDFontType0", "CIDFontType2"};
  if (!InNameList(known, subtype)) Report(66, PdfAFontFmt("Unbekannte Schriftart: ") + subtype);
  const QString baseFont = FDoc->ResolveName(AFont->Get(QStringLiteral("BaseFont")), QString());
  if (baseFont.isEmpty() && subtype != QLatin1String("Type3")) Report(67, PdfAFontFmt("Schrift ohne /BaseFont."));
  TpdfDict *descriptor = FDoc->ResolveDict(AFont->Get(QStringLiteral("FontDescriptor")));

  const bool simple = subtype == QLatin1String("Type1") || subtype == QLatin1String("MMType1") ||
                      subtype == QLatin1String("TrueType") || subtype == QLatin1String("Type3");
  if (simple) {
    // A standard 14 font with no embedded program may leave out /FirstChar, /LastChar and /Widths.
    // As soon as a program is embedded, the exemption ends.
    const bool std14 = PdfStd14Index(PdfStripSubsetTag(baseFont)) >= 0;
    const bool noFile = !descriptor || (!descriptor->Has(QStringLiteral("FontFile")) && !descriptor->Has(QStringLiteral("FontFile2")) &&
                                        !descriptor->Has(QStringLiteral("FontFile3")));
    if (!(std14 && noFile)) {
      if (!AFont->Has(QStringLiteral("FirstChar"))) Report(68, PdfAFontFmt("Schrift ohne /FirstChar."));
      if (!AFont->Has(QStringLiteral("LastChar"))) Report(69, PdfAFontFmt("Schrift ohne /LastChar."));
      // The defaults 0 and -1 describe an empty range, so the expected length is 0 when both keys
      // are missing. With 32 and 126 the array needs 126 - 32 + 1 = 95 entries.
      const int64_t first = PdfAFontInt(FDoc, AFont->Get(QStringLiteral("FirstChar")), 0);
      const int64_t last = PdfAFontInt(FDoc, AFont->Get(QStringLiteral("LastChar")), -1);
      TpdfArray *widths = FDoc->ResolveArray(AFont->Get(QStringLiteral("Widths")));
      if (!widths || widths->Count() != last - first + 1) Report(70, PdfAFontFmt("Schrift: /Widths fehlt oder hat falsche Länge."));
    }
  }
  if (subtype == QLatin1String("Type0")) {
    TpdfArray *desc = FDoc->ResolveArray(AFont->Get(QStringLiteral("DescendantFonts")));
    TpdfDict *d = desc && desc->Count() > 0 ? FDoc->ResolveDict(desc->GetItem(0)) : nullptr;
    TpdfObject *enc = FDoc->Resolve(AFont->Get(QStringLiteral("Encoding")));
    const auto *encName = PdfAs<TpdfName>(enc);
    const QString name = encName ? encName->Value() : QString();
    // The two Identity CMaps fit any character collection and need no embedding, so all tests in
    // this block are skipped for them. For an embedded CMap, name is empty and encStream is set
    // instead.
    if (d && name != QLatin1String("Identity-H") && name != QLatin1String("Identity-V")) {
      TpdfDict *fontInfo = FDoc->ResolveDict(d->Get(QStringLiteral("CIDSystemInfo")));
      auto *encStream = PdfAs<TpdfStream>(enc);
      TpdfDict *cmapInfo = encStream ? FDoc->ResolveDict(encStream->Dict()->Get(QStringLiteral("CIDSystemInfo"))) : nullptr;
      // A comparison needs both sides. A CMap given by name has no dictionary here, so it is
      // passed over.
      if (fontInfo && cmapInfo) {
        auto text = [this](TpdfDict *AInfo, const char *AKey) {
          auto *s = PdfAs<TpdfString>(FDoc->Resolve(AInfo->Get(QString::fromLatin1(AKey))));
          return s ? s->Bytes() : QByteArray();
        };
        // Registry and Ordering have to agree byte for byte; /Supplement is not compared.
        if (text(fontInfo, "Registry") != text(cmapInfo, "Registry") || text(fontInfo, "Ordering") != text(cmapInfo, "Ordering"))
          Report(72, PdfAFontFmt("CIDSystemInfo von CIDFont und CMap verschieden."));
      }
      // Part 1 accepts no named CMap besides the two Identity ones.
      if (encName && FPart == 1) Report(74, PdfAFontFmt("CMap nicht eingebettet: ") + name);
      // from part 2 on the predefined CMaps need no embedding; an embedded one names its writing
      // mode as its dictionary does and builds on predefined CMaps only
      if (encName && FPart >= 2 && !PdfAFontPredefinedCMaps().contains(name))
        Report(74, PdfAFontFmt("CMap weder vordefiniert noch eingebettet: ") + name);
      if (encStream && FPart >= 2) {
        const QByteArray data = FDoc->StreamData(encStream);
        static const QRegularExpression wmodeRe(QStringLiteral("/WMode\\s+(\\d+)\\s+def"));
        // Latin-1 turns every byte into one character, so binary content in the CMap cannot upset
        // the search.
        const auto wm = wmodeRe.match(QString::fromLatin1(data));
        // A missing mode counts as 0, horizontal writing, on both sides. A CMap containing "/WMode
        // 1 def" whose dictionary has no /WMode is therefore reported.
        const int64_t streamMode = wm.hasMatch() ? wm.captured(1).toLongLong() : 0;
        if (PdfAFontInt(FDoc, encStream->Dict()->Get(QStringLiteral("WMode")), 0) != streamMode)
          Report(74, PdfAFontFmt("WMode der CMap und ihres Stroms verschieden."));
        TpdfObject *use = FDoc->Resolve(encStream->Dict()->Get(QStringLiteral("UseCMap")));
        auto *useName = PdfAs<TpdfName>(use);
        // Finds the name in front of the usecmap operator: "/GBK-EUC-H usecmap" captures
        // "GBK-EUC-H". The character class ends the name at blanks and PDF delimiters.
        static const QRegularExpression usecmapRe(QStringLiteral("/([^\\s/\\[\\]<>(){}%]+)\\s+usecmap"));
        const auto um = usecmapRe.match(QString::fromLatin1(data));
        // The dictionary entry and the program text are judged separately, and either can cause
        // the report. A /UseCMap that is a stream has no name and is refused as well.
        if ((use && !(useName && PdfAFontPredefinedCMaps().contains(useName->Value()))) ||
            (um.hasMatch() && !PdfAFontPredefinedCMaps().contains(um.captured(1))))
          Report(74, PdfAFontFmt("CMap verweist auf eine nicht vordefinierte CMap."));
      }
    }
    // The descendant is a font dictionary of its own and goes through the same checks. Its subtype
    // then leads it into the descriptor branch below, where the CIDFontType2 test waits.
    if (d) CheckFontDict(d);
  } else if (descriptor) {
    if (TpdfStream *ff3 = FDoc->ResolveStream(descriptor->Get(QStringLiteral("FontFile3")))) {
      const QString sub = FDoc->ResolveName(ff3->Dict()->Get(QStringLiteral("Subtype")), QString());
      // OpenType programs are accepted from part 2 on.
      if (sub != QLatin1String("Type1C") && sub != QLatin1String("CIDFontType0C") && (sub != QLatin1String("OpenType") || FPart == 1))
        Report(71, PdfAFontFmt("FontFile3 mit unzulässigem /Subtype: ") + sub);
    }
    // Part 1 demands the map in every case, later parts only where a TrueType program is embedded.
    if (subtype == QLatin1String("CIDFontType2") && !AFont->Has(QStringLiteral("CIDToGIDMap")) &&
        (descriptor->Has(QStringLiteral("FontFile2")) || FPart == 1))
      Report(73, PdfAFontFmt("CIDFontType2 ohne /CIDToGIDMap."));
    if (subtype == QLatin1String("TrueType")) {
      const int64_t flags = PdfAFontInt(FDoc, descriptor->Get(QStringLiteral("Flags")), 0);
      TpdfObject *enc = FDoc->Resolve(AFont->Get(QStringLiteral("Encoding")));
      // The value 4 is the Symbolic flag of the descriptor. A missing /Flags counts as 0, so such
      // a font is held to the stricter non-symbolic rules.
      if ((flags & 4) == 0) {
        QString encName;
        TpdfDict *encDict = PdfAs<TpdfDict>(enc);
        if (auto *n = PdfAs<TpdfName>(enc)) encName = n->Value();
        else if (encDict) encName = FDoc->ResolveName(encDict->Get(QStringLiteral("BaseEncoding")), QString());
        // The encoding may be a name or a dictionary with /BaseEncoding; if neither supplies one,
        // encName stays empty and fails. /Differences is an additional reason for refusal in part
        // 1 alone.
        if ((encName != QLatin1String("MacRomanEncoding") && encName != QLatin1String("WinAnsiEncoding")) ||
            (FPart == 1 && encDict && encDict->Has(QStringLiteral("Differences"))))
          Report(80, PdfAFontFmt("Nicht-symbolische TrueType-Schrift ohne MacRoman- oder WinAnsi-Kodierung."));
      } else if (AFont->Has(QStringLiteral("Encoding"))) {
        Report(81, PdfAFontFmt("Symbolische TrueType-Schrift mit /Encoding."));
      }
    }
  }
}

// Shown codes -----------------------------------------------------------------------------------

TFontUse &TValidator::FontUse(TpdfDict *AFont)
{
  // The lookup creates an empty slot for a new font, and the order list grows at that same moment,
  // so each font is listed once. The record sits behind a unique_ptr, so the returned reference
  // stays valid when FFonts grows.
  auto &slot = FFonts[AFont];
  if (!slot) {
    slot = std::make_unique<TFontUse>();
    FFontOrder.append(AFont);
  }
  return *slot;
}

// Notes which codes a font has shown and whether any showing was visible. CheckUsedFonts evaluates
// this later, so all content has to be recorded before it runs.
void TValidator::RecordShownCodes(TpdfDict *AFont, const QByteArray &ABytes, int64_t AMode)
{
  if (!AFont) return;
  TFontUse &use = FontUse(AFont);
  // Text rendering mode 3 paints nothing, as with the hidden text layer over a scan. Such codes
  // are kept for the Unicode checks but spared the embedding, glyph and width checks.
  const bool visible = AMode != 3;
  // Set before the font is loaded, so it holds even if the cache returns no font.
  if (visible) use.Rendered = true;
  TpdfFont *font = FFontCache->Get(AFont);
  if (!font) return;
  for (const TpdfCharCode &c : font->ReadCodes(ABytes)) {
    auto [it, added] = use.Codes.emplace(c.Code, visible);
    // The flag can only change from hidden to visible. A code shown once visibly stays visible,
    // whatever order the showings come in.
    if (!added && visible) it->second = true;
  }
}

// Font programs ---------------------------------------------------------------------------------

void TValidator::CheckUsedFonts()
{
  // first-use order: the same document gives the same findings in the same order
  for (const TpdfDict *key : std::as_const(FFontOrder)) {
    // Searched with find, because indexing would create an empty slot. The const_cast restores
    // what FontUse received: the dictionaries came in as non-const.
    auto it = FFonts.find(key);
    if (it != FFonts.end()) CheckFontProgram(const_cast<TpdfDict *>(key), *it->second);
  }
}

// Works in stages that can each end the check: Type 3 fonts are finished separately, then come
// embedding and Unicode, which need no readable program, and after loading the program the cmap,
// the subset lists and finally each visible glyph.
void TValidator::CheckFontProgram(TpdfDict *AFont, TFontUse &AUse)
{
  TpdfFont *font = FFontCache->Get(AFont);
  if (!font) return;
  const QString name = font->BaseFont();
  const bool type0 = font->Kind() == TpdfFontKind::fkType0;

  if (font->Kind() == TpdfFontKind::fkType3) {
    for (const auto &[code, visible] : AUse.Codes) {
      if (!visible) continue;
      const double wp = Type3ProcWidth(FDoc, AFont, font->GlyphName(code));
      const double wd = Type3DictWidth(FDoc, AFont, code);
      // Both widths are in the font's own glyph space, so they are compared without scaling. A
      // difference of up to 1 is tolerated: 500 against 501 passes, 500 against 501.5 does not.
      if (wp >= 0 && wd >= 0 && std::fabs(wp - wd) > 1)
        Report(79, PdfAFontFmt("Type3-Schrift: Breite %1 im Verzeichnis, %2 in der Glyphenprozedur.")
                       .arg(PdfAFormatG(wd), PdfAFormatG(wp)));
    }
    if (FPart == 1 && FLevel == u'A' && !AUse.Codes.empty() && !AFont->Has(QStringLiteral("ToUnicode")))
      Report(84, PdfAFontFmt("Type3-Schrift ohne /ToUnicode."));
    return;
  }

  TpdfStream *file = font->FontFile();
  // A font used for invisible text alone may lack its program. It still gets the Unicode checks
  // and then leaves at the second test for the file.
  if (AUse.Rendered && !file) {
    Report(75, PdfAFontFmt("Schrift \"%1\" ist nicht eingebettet.").arg(name));
    return;
  }
  const bool levelAU = FPart <= 3 && (FLevel == u'A' || FLevel == u'U');
  // A descendant font of one of Adobe's four CJK collections needs no ToUnicode: a reader maps its
  // CIDs to Unicode through the collection's own tables.
  bool cjkCollection = false;
  if (type0)
    if (TpdfArray *kids = FDoc->ResolveArray(AFont->Get(QStringLiteral("DescendantFonts"))); kids && kids->Count() > 0)
      if (TpdfDict *cid = FDoc->ResolveDict(kids->GetItem(0)))
        if (TpdfDict *info = FDoc->ResolveDict(cid->Get(QStringLiteral("CIDSystemInfo")))) {
          auto text = [this, info](const char *AKey) {
            auto *s = PdfAs<TpdfString>(FDoc->Resolve(info->Get(QLatin1StringView(AKey))));
            return s ? s->AsText() : QString();
          };
          const QString ordering = text("Ordering");
          cjkCollection = text("Registry") == QLatin1String("Adobe") &&
                          (ordering == QLatin1String("GB1") || ordering == QLatin1String("CNS1") ||
                           ordering == QLatin1String("Japan1") || ordering == QLatin1String("Korea1"));
        }
  // Hidden codes are included, since they can be extracted as text. For part 4 the loop can report
  // rule 85 but not 84, which depends on levelAU.
  if (levelAU || FPart == 4)
    for (const auto &[code, visible] : AUse.Codes) {
      QString t = font->UnicodeStrict(code);
      // For a simple font a missing mapping is treated as U+0000 and so ends up under rule 85. An
      // empty text, and with it rule 84, is left to Type0 fonts.
      if (t.isEmpty() && !type0) t = QString(QChar(0));
      if (t.isEmpty()) {
        if (levelAU && !cjkCollection) Report(84, PdfAFontFmt("Schrift \"%1\": Zeichen ohne Unicode-Zuordnung.").arg(name));
      } else if (t.contains(QChar(0)) || t.contains(QChar(0xFEFF)) || t.contains(QChar(0xFFFE))) {
        Report(85, PdfAFontFmt("Schrift \"%1\": Unicode-Wert 0, FEFF oder FFFE.").arg(name));
      }
    }
  if (!file) return;

  // Which pointers are set decides everything below: sfnt alone means TrueType outlines, both mean
  // OpenType with CFF outlines, and program alone means bare CFF or Type 1.
  std::unique_ptr<TpdfTrueType> sfnt;
  std::unique_ptr<TpdfFontProgram> program; // CFF or Type 1
  try {
    const QByteArray data = FDoc->StreamData(file);
    switch (font->FontFileKind()) {
    case TpdfFontFileKind::ffType1:
      program = std::make_unique<TpdfType1Program>(
          data, int(PdfAFontInt(FDoc, file->Dict()->Get(QStringLiteral("Length1")), 0)));
      break;
    case TpdfFontFileKind::ffTrueType:
    case TpdfFontFileKind::ffOpenType:
      sfnt = std::make_unique<TpdfTrueType>(data, 0);
      if (sfnt->HasTable(QStringLiteral("CFF "))) program = std::make_unique<TpdfCffProgram>(sfnt->TableData(QStringLiteral("CFF ")));
      break;
    case TpdfFontFileKind::ffCFF:
    case TpdfFontFileKind::ffCIDCFF: program = std::make_unique<TpdfCffProgram>(data); break;
    default: break;
    }
  } catch (...) {
    // a font program that cannot be read is tested for embedding and Unicode only
    return;
  }
  const bool ttOutlines = sfnt && !sfnt->HasTable(QStringLiteral("CFF "));
  const bool symbolic = (font->Flags() & 4) != 0;

  if (ttOutlines && FDoc->ResolveName(AFont->Get(QStringLiteral("Subtype")), QString()) == QLatin1String("TrueType")) {
    const QList<uint32_t> e = CmapEncodings(*sfnt);
    const qsizetype n = e.size();
    const bool has30 = e.contains(3u << 16 | 0), has31 = e.contains(3u << 16 | 1), has10 = e.contains(1u << 16 | 0);
    if (symbolic) {
      // Part 1 wants exactly one subtable, parts 2 and 3 one subtable or a (3,0) among several,
      // part 4 a (3,0) or (1,0). A font with (1,0) and (3,1) thus fails part 2 but passes part 4.
      const bool bad = (FPart == 1 && n != 1) || ((FPart == 2 || FPart == 3) && n != 1 && !has30) || (FPart == 4 && !has30 && !has10);
      if (bad) Report(82, PdfAFontFmt("Symbolische TrueType-Schrift: cmap-Tabelle unzulässig."));
    } else {
      // Parts 2 and 3 need a subtable besides (3,0): a font with (3,0) alone has n = 1 and fails.
      // Part 4 needs (3,1) or (1,0), and part 1 has no rule here.
      const bool bad = ((FPart == 2 || FPart == 3) && (n == 0 || (has30 && n < 2))) || (FPart == 4 && !has31 && !has10);
      if (bad) Report(83, PdfAFontFmt("Nicht-symbolische TrueType-Schrift ohne passende cmap."));
    }
  }

  const QString dictBase = FDoc->ResolveName(AFont->Get(QStringLiteral("BaseFont")), QString());
  TpdfDict *descriptor = font->Descriptor();
  if (type0 && descriptor && FPart <= 3 && PdfAFontIsSubset(dictBase)) {
    TpdfStream *cidSet = FDoc->ResolveStream(descriptor->Get(QStringLiteral("CIDSet")));
    if (!cidSet) {
      // Part 1 requires the set; parts 2 and 3 may omit it, but one that is present is still
      // tested for completeness.
      if (FPart == 1) Report(78, PdfAFontFmt("CID-Teilmenge ohne /CIDSet."));
    } else if (sfnt && font->CidToGidIdentity()) {
      const QByteArray bits = FDoc->StreamData(cidSet);
      // With an identity mapping the CID equals the glyph index, so the glyph count tells which
      // CIDs must be listed. CID 0 is .notdef and is not asked for.
      for (int cid = 1; cid < sfnt->NumGlyphs(); ++cid) {
        const int byte = cid / 8;
        // Bits run from the highest down: CID 10 is in byte 1 under the mask 0x80 >> 2 = 0x20. A
        // stream that ends too early counts as a cleared bit.
        if (byte >= bits.size() || (uint8_t(bits[byte]) & (0x80 >> (cid % 8))) == 0) {
          Report(78, PdfAFontFmt("CIDSet nennt nicht alle CIDs des Schriftprogramms."));
          break;
        }
      }
    }
  }
  if (font->Kind() == TpdfFontKind::fkType1 && descriptor && FPart == 1 && PdfAFontIsSubset(dictBase) &&
      !descriptor->Has(QStringLiteral("CharSet")))
    Report(77, PdfAFontFmt("Type1-Teilmenge ohne /CharSet."));

  // Brings a CFF or Type 1 advance to thousandths of an em, the unit of the dictionary widths.
  // With a matrix value of 0.001 an advance of 500 stays 500; with 1/2048 an advance of 1024
  // becomes 500. The result -1 means unknown.
  auto cffWidth = [&program](int AGlyph) {
    if (!program) return -1.0;
    const double adv = program->Advance(AGlyph);
    return adv < 0 ? -1.0 : adv * program->FontMatrix().A * 1000.0;
  };
  for (const auto &[code, visible] : AUse.Codes) {
    // The glyph and width rules apply to painted text, so codes shown only invisibly are left out.
    if (!visible) continue;
    int glyph = -1;
    double width = -1;
    QString glyphName;
    bool found = false;
    if (type0) {
      const uint32_t cid = font->Cid(code);
      if (sfnt) {
        // CFF outlines find the glyph through the program's own CID table, TrueType outlines
        // through the mapping of the PDF font.
        glyph = program ? program->GidByCid(int(cid)) : int(font->Gid(cid));
        // Glyph 0 is .notdef and counts as missing.
        found = glyph > 0 && glyph < (program ? program->GlyphCount() : sfnt->NumGlyphs());
        if (found) width = ttOutlines ? sfnt->Advance1000(uint16_t(glyph)) : cffWidth(glyph);
      } else if (program) {
        glyph = program->GidByCid(int(cid));
        found = glyph > 0;
        if (found) width = cffWidth(glyph);
      }
    } else if (!ttOutlines) {
      // Without a readable kind of program there is nothing to look the code up in, so no finding
      // is made.
      if (!program) continue;
      glyphName = font->GlyphName(code);
      if (!glyphName.isEmpty()) glyph = program->GidByName(glyphName);
      // The program's built-in encoding is consulted only if the name led nowhere and the PDF font
      // defines no encoding of its own.
      if (glyph < 0 && !font->HasEncoding()) glyph = program->GidByCode(int(code));
      found = glyph >= 1 && glyphName != QLatin1String(".notdef");
      if (found) width = cffWidth(glyph);
    } else {
      uint16_t g = 0;
      if (sfnt->HasCmap(3, 0)) {
        // Symbol fonts often store their codes in the private use area. Code 0x41 is tried as
        // 0x41, 0xF041, 0xF141 and 0xF241, and the first glyph other than 0 wins.
        for (uint32_t offset : {0u, 0xF000u, 0xF100u, 0xF200u})
          if (sfnt->CmapLookup(3, 0, code + offset, g) && g != 0) break;
      } else {
        glyphName = font->GlyphName(code);
        const QString u = PdfGlyphNameToUnicode(glyphName);
        // Without a (3,0) subtable the code goes from glyph name to Unicode to the (3,1) subtable.
        // If that gives no glyph, the raw code is tried in (1,0).
        if (!u.isEmpty()) sfnt->CmapLookup(3, 1, u.at(0).unicode(), g);
        if (g == 0) sfnt->CmapLookup(1, 0, code, g);
      }
      glyph = g;
      found = glyph >= 1 && glyph < sfnt->NumGlyphs();
      if (found) width = sfnt->Advance1000(g);
    }
    const double dictWidth = font->Width(code);
    if (found) {
      // A negative width means the program gave none, so the comparison is skipped.
      if (width >= 0 && std::fabs(width - dictWidth) > 1)
        Report(79, PdfAFontFmt("Schrift \"%1\": Breite %2 im Verzeichnis, %3 im Schriftprogramm.")
                       .arg(name, PdfAFormatG(dictWidth), PdfAFormatG(width)));
    } else {
      Report(76, PdfAFontFmt("Schrift \"%1\": Glyphe fehlt im Schriftprogramm.").arg(name));
      // A code counts as a use of .notdef if no glyph name says otherwise. A simple font whose
      // named glyph, say "Euro", is absent gets rule 76 without 86.
      if (type0 || glyphName.isEmpty() || glyphName == QLatin1String(".notdef"))
        Report(86, PdfAFontFmt("Schrift \"%1\": Verweis auf .notdef.").arg(name));
      // A missing glyph is drawn as glyph 0, so the dictionary width is measured against the
      // advance of .notdef. This is done for TrueType outlines only.
      if (ttOutlines && sfnt->NumGlyphs() > 0 && std::fabs(dictWidth - sfnt->Advance1000(0)) > 1)
        Report(79, PdfAFontFmt("Schrift \"%1\": Breite %2 im Verzeichnis, .notdef %3.")
                       .arg(name, PdfAFormatG(dictWidth), PdfAFormatG(sfnt->Advance1000(0))));
    }
  }
}

} // namespace kivPdf
