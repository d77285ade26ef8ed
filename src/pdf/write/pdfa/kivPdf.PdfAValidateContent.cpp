// The PDF/A page pass: page dictionaries, resource dictionaries, and the content interpreter that
// follows form XObjects and tiling patterns and hands colours, images, graphics states and fonts on.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.Types.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cmath>
#include <utility>
#include <vector>

namespace kivPdf {

namespace {

// Checks pages by running their content streams and judging what the operators actually use.
// CheckPages works out the default colour spaces and output intent for a page, runs ScanContent
// and then applies the page-level rules. ScanContent passes forms to CheckXObject and patterns to
// CheckPattern, which call it again for the nested stream; FScanned keeps a stream from being
// scanned twice and so ends reference cycles. FPageUses collects the resources named by the page's
// own content and is read after the scan to find transparency. FOutputCS may be replaced while a
// page is scanned and is restored afterwards.
QString PdfAContFmt(const char *AText) { return QString::fromUtf8(AText); }

// The content operators ScanContent accepts. BX and EX are listed but open no exemption: an
// unknown operator between them is reported like any other.
const QSet<QString> &PdfAContOperators()
{
  static const QSet<QString> ops = {
      "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1", "Do", "DP",
      "EI", "EMC", "ET", "EX", "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",  "ID", "j",  "J",  "K",  "k",  "l",
      "m",  "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN", "scn", "sh", "T*",
      "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",  "W",  "W*", "y",  "'",
      "\""};
  return ops;
}

// The same four names that CheckExtGState accepts for /RI, here for the ri operator. Case matters,
// and an empty name fails.
bool PdfAContIsIntent(const QString &AName)
{
  return AName == QLatin1String("RelativeColorimetric") || AName == QLatin1String("AbsoluteColorimetric") ||
         AName == QLatin1String("Perceptual") || AName == QLatin1String("Saturation");
}

// What q saves and Q restores of the state the checks follow. The font belongs to the text state,
// which is part of the graphics state, so it is saved too.
struct TPdfAContSaved {
  // False while the initial colour, black in DeviceGray, still applies; true once the content has
  // chosen a fill colour or colour space.
  bool Fill;
  bool Stroke;
  // Borrowed from the document, not owned; null while no font is selected.
  TpdfDict *Font;
};

// Part 4: device colour inside a transparency group counts as its blending colour space when that
// space is device-independent with the same number of components.
TPdfADefaults PdfAContGroupDefaults(TpdfDocument *ADoc, TpdfDict *AGroup, TPdfADefaults AFlags)
{
  if (!AGroup || ADoc->ResolveName(AGroup->Get(QStringLiteral("S")), QString()) != QLatin1String("Transparency"))
    return AFlags;
  TpdfArray *cs = ADoc->ResolveArray(AGroup->Get(QStringLiteral("CS")));
  // A blending space given as a plain name such as /DeviceRGB is no array and leaves the flags as
  // they are.
  if (!cs || cs->Count() < 2) return AFlags;
  const QString family = ADoc->ResolveName(cs->GetItem(0), QString());
  int64_t components = 0;
  if (family == QLatin1String("ICCBased")) {
    // A missing /N gives 0 components, which sets no flag.
    if (TpdfStream *profile = ADoc->ResolveStream(cs->GetItem(1)))
      components = std::llround(ADoc->ResolveNumber(profile->Dict()->Get(QStringLiteral("N")), 0));
  } else if (family == QLatin1String("CalRGB")) {
    components = 3;
  } else if (family == QLatin1String("CalGray")) {
    components = 1;
  }
  // Flags are only switched on here, so defaults already in force survive. An ICCBased space with
  // /N 4 makes DeviceCMYK acceptable inside the group and changes nothing for DeviceRGB.
  if (components == 3) AFlags.Rgb = true;
  else if (components == 4) AFlags.Cmyk = true;
  else if (components == 1) AFlags.Gray = true;
  return AFlags;
}

} // namespace

// Pages -----------------------------------------------------------------------------------------

void TValidator::CheckPages()
{
  const int count = FDoc->PageCount();
  for (int i = 0; i < count; ++i) {
    TpdfPage *page = FDoc->GetPage(i);
    if (!page) continue;
    TpdfDict *pd = page->Dict();
    const int num = i + 1;
    TpdfDict *res = page->Resources();
    // Emptied for each page, since the transparency test below must not see resources used on an
    // earlier one.
    FPageUses.clear();
    // Starts from fresh flags, so the defaults of one page do not carry over to the next.
    TPdfADefaults flags = DefaultColorSpaces(res, TPdfADefaults());
    // Part 4 lets a page carry its own output intent, which then stands for the document's on that
    // page, and a page group's blending space.
    const QString documentCS = FOutputCS;
    if (FPart == 4) {
      flags = PdfAContGroupDefaults(FDoc, FDoc->ResolveDict(pd->Get(QStringLiteral("Group"))), flags);
      if (TpdfArray *intents = FDoc->ResolveArray(pd->Get(QStringLiteral("OutputIntents"))))
        for (int k = 0; k < intents->Count(); ++k) {
          TpdfDict *intent = FDoc->ResolveDict(intents->GetItem(k));
          TpdfStream *profile = intent ? FDoc->ResolveStream(intent->Get(QStringLiteral("DestOutputProfile"))) : nullptr;
          // Only an intent with subtype GTS_PDFA1 and an embedded profile can stand in for the
          // document's.
          if (!profile || FDoc->ResolveName(intent->Get(QStringLiteral("S")), QString()) != QLatin1String("GTS_PDFA1"))
            continue;
          QString cs;
          // The document's colour space stays in force when the page profile is not usable.
          if (IccProfileUsable(FDoc->StreamData(profile), FPart, true, cs)) FOutputCS = cs;
          else Report(29, PdfAContFmt("Seite %1: Profil des OutputIntents ist kein gültiges Ausgabe- oder Monitorprofil.").arg(num));
        }
    }
    // The page scan starts at depth 0 with no colour set. Flags and FOutputCS have to be final by
    // now, because device colour is judged as the operators are read.
    ScanContent(page->ContentData(), res, false, false, 0, flags);
    // a device blending space is device colour like any other
    if (FPart >= 2)
      if (TpdfDict *g = FDoc->ResolveDict(pd->Get(QStringLiteral("Group")));
          g && g->Has(QStringLiteral("CS")) && FDoc->ResolveName(g->Get(QStringLiteral("S")), QString()) == QLatin1String("Transparency"))
        CheckColorSpace(g->Get(QStringLiteral("CS")), res, DefaultColorSpaces(res, TPdfADefaults()));
    // Keeps the page's effective colour space for the transparency test, while the member goes
    // back to the document's value for the next page.
    const QString pageCS = FOutputCS;
    FOutputCS = documentCS;

    if (pd->Has(QStringLiteral("AA"))) {
      Report(103, PdfAContFmt("Seite %1: Zusatzaktionen.").arg(num));
      // The presence of /AA is a breach by itself; the actions in it are then checked as well.
      CheckAdditionalActions(pd->Get(QStringLiteral("AA")), TPdfAActionContext::Page);
    }
    if (pd->Has(QStringLiteral("PresSteps"))) Report(142, PdfAContFmt("Seite %1: /PresSteps.").arg(num));

    for (const char *box : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
      // Boxes can be inherited from a parent node of the page tree, so the page dictionary alone
      // would not do. Absent boxes and arrays with fewer than four entries are skipped.
      TpdfArray *arr = FDoc->ResolveArray(page->InheritedValue(QString::fromLatin1(box)));
      if (!arr || arr->Count() < 4) continue;
      double v[4];
      for (int k = 0; k < 4; ++k) v[k] = FDoc->ResolveNumber(arr->GetItem(k), 0);
      const TpdfRect r = TpdfRect::Create(v[0], v[1], v[2], v[3]);
      // Both limits are inclusive and apply to width and height separately: 3 by 14400 passes, 2
      // by 100 is reported.
      if (r.Width() < 3 || r.Height() < 3 || r.Width() > 14400 || r.Height() > 14400)
        Report(22, PdfAContFmt("Seite %1: /%2 kleiner als 3 oder größer als 14400 Einheiten.")
                       .arg(num)
                       .arg(QString::fromLatin1(box)));
    }

    TpdfDict *group = FDoc->ResolveDict(pd->Get(QStringLiteral("Group")));
    if (FPart == 1 && group && FDoc->ResolveName(group->Get(QStringLiteral("S")), QString()) == QLatin1String("Transparency"))
      Report(62, PdfAContFmt("Seite %1: Transparenzgruppe in PDF/A-1.").arg(num));

    // Blending needs a known colour space, so the search for transparency is needed only when
    // neither an output intent nor the page group supplies one.
    if (FPart >= 2 && pageCS.isEmpty() && !(group && group->Has(QStringLiteral("CS")))) {
      bool transparent = false;
      if (res) {
        if (TpdfDict *gsDict = FDoc->ResolveDict(res->Get(QStringLiteral("ExtGState"))))
          for (int k = 0; k < gsDict->Count() && !transparent; ++k) {
            TpdfDict *gs = FDoc->ResolveDict(gsDict->GetValueAt(k));
            // FPageUses holds resolved objects, so entries are resolved before the comparison. An
            // entry the page content never named does not count.
            if (!gs || !FPageUses.contains(gs)) continue;
            TpdfObject *smask = FDoc->Resolve(gs->Get(QStringLiteral("SMask")));
            const auto *smaskName = PdfAs<TpdfName>(smask);
            const QString bm = FDoc->ResolveName(gs->Get(QStringLiteral("BM")), QStringLiteral("Normal"));
            // One sign is enough: a soft mask other than /None, an alpha below 1, or a blend mode
            // other than Normal and Compatible. The loop condition then ends the search.
            transparent = (smask && !(smaskName && smaskName->Value() == QLatin1String("None"))) ||
                          FDoc->ResolveNumber(gs->Get(QStringLiteral("ca")), 1) < 1 ||
                          FDoc->ResolveNumber(gs->Get(QStringLiteral("CA")), 1) < 1 ||
                          (bm != QLatin1String("Normal") && bm != QLatin1String("Compatible"));
          }
        if (TpdfDict *xo = FDoc->ResolveDict(res->Get(QStringLiteral("XObject"))))
          for (int k = 0; k < xo->Count() && !transparent; ++k) {
            TpdfStream *s = FDoc->ResolveStream(xo->GetValueAt(k));
            if (!s || !FPageUses.contains(s)) continue;
            auto *inData = PdfAs<TpdfNumber>(FDoc->Resolve(s->Dict()->Get(QStringLiteral("SMaskInData"))));
            // Besides /SMask, a positive /SMaskInData counts, because the JPEG 2000 data then
            // carries its own opacity.
            transparent = s->Dict()->Has(QStringLiteral("SMask")) || (inData && inData->IsInt() && inData->IntValue() > 0);
          }
      }
      if (transparent) Report(59, PdfAContFmt("Seite %1: Transparenz ohne OutputIntent und ohne Gruppen-Farbraum.").arg(num));
    }
  }
}

// Resources -------------------------------------------------------------------------------------

// A resource counts when the content names it: an entry nobody draws with is never shown, so it
// cannot break the file's appearance and is not checked.
void TValidator::CheckPattern(TpdfObject *APattern, TpdfDict *AResources, TPdfADefaults AFlags)
{
  TpdfObject *value = FDoc->Resolve(APattern);
  TpdfDict *d = DictOf(value);
  if (!d) return;
  auto *typeNum = PdfAs<TpdfNumber>(FDoc->Resolve(d->Get(QStringLiteral("PatternType"))));
  // A missing pattern type is treated as 1, a tiling pattern.
  const int64_t type = typeNum ? static_cast<int64_t>(std::llround(typeNum->Value())) : 1;
  if (type != 2) {
    auto *s = PdfAs<TpdfStream>(value);
    // A tiling pattern has to be a stream, as its cell is content. It is marked before the scan,
    // so a cell that paints with its own pattern ends here; the flags of the first use are the
    // ones that apply.
    if (!s || FScanned.contains(s)) return;
    FScanned.insert(s);
    TpdfDict *own = FDoc->ResolveDict(d->Get(QStringLiteral("Resources")));
    const TPdfADefaults flags = DefaultColorSpaces(own, AFlags);
    // The cell starts with no colour set, so painting in the initial gray is judged. Depth 1 keeps
    // the resources it names out of FPageUses.
    ScanContent(FDoc->StreamData(s), own, false, !d->Has(QStringLiteral("Resources")), 1, flags);
  } else {
    // A shading pattern has no content of its own; its colour space is judged with the resources
    // and flags of the content that uses it.
    if (TpdfDict *shading = DictOf(d->Get(QStringLiteral("Shading"))))
      CheckColorSpace(shading->Get(QStringLiteral("ColorSpace")), AResources, AFlags);
    if (d->Has(QStringLiteral("ExtGState"))) CheckExtGState(FDoc->ResolveDict(d->Get(QStringLiteral("ExtGState"))));
  }
}

// XObjects --------------------------------------------------------------------------------------

void TValidator::CheckXObject(TpdfStream *AStream, TpdfDict *AResources, bool AColoursSet, int ADepth, TPdfADefaults AFlags)
{
  if (!AStream) return;
  TpdfDict *d = AStream->Dict();
  const QString subtype = FDoc->ResolveName(d->Get(QStringLiteral("Subtype")), QString());
  if (subtype == QLatin1String("Image")) {
    CheckImage(AStream, AResources, AFlags);
    return;
  }
  if (subtype == QLatin1String("PS")) {
    Report(51, PdfAContFmt("PostScript-XObject."));
    return;
  }
  if (subtype != QLatin1String("Form")) return;
  // The dictionary checks have their own mark, separate from FScanned, because they run even if
  // the content is not scanned, for instance when the form is nested too deep.
  if (!FChecked.contains(AStream)) {
    FChecked.insert(AStream);
    if (d->Has(QStringLiteral("PS")) || FDoc->ResolveName(d->Get(QStringLiteral("Subtype2")), QString()) == QLatin1String("PS"))
      Report(49, PdfAContFmt("Form-XObject mit PostScript oder /OPI."));
    else if (FPart >= 2 && d->Has(QStringLiteral("OPI")))
      Report(49, PdfAContFmt("Form-XObject mit PostScript oder /OPI."));
    // In part 1 an /OPI key goes to row 45; from part 2 on it goes to row 49 together with
    // PostScript.
    if (FPart == 1 && d->Has(QStringLiteral("OPI"))) Report(45, PdfAContFmt("XObject mit /OPI."));
    if (d->Has(QStringLiteral("Ref"))) Report(50, PdfAContFmt("Referenz-XObject (/Ref)."));
    if (FPart == 1)
      if (TpdfDict *g = FDoc->ResolveDict(d->Get(QStringLiteral("Group")));
          g && FDoc->ResolveName(g->Get(QStringLiteral("S")), QString()) == QLatin1String("Transparency"))
        Report(62, PdfAContFmt("Transparenzgruppe in PDF/A-1."));
  }
  // The depth is tested before the form is marked, so a form first met too deep can still be
  // scanned when a shallower place draws it.
  if (ADepth > 20 || FScanned.contains(AStream)) return;
  FScanned.insert(AStream);
  // The blending space is judged with the caller's flags, before the next step merges the group's
  // space into them.
  if (FPart >= 2)
    if (TpdfDict *g = FDoc->ResolveDict(d->Get(QStringLiteral("Group")));
        g && g->Has(QStringLiteral("CS")) && FDoc->ResolveName(g->Get(QStringLiteral("S")), QString()) == QLatin1String("Transparency"))
      CheckColorSpace(g->Get(QStringLiteral("CS")), AResources, AFlags);
  if (FPart == 4) AFlags = PdfAContGroupDefaults(FDoc, FDoc->ResolveDict(d->Get(QStringLiteral("Group"))), AFlags);
  // A form with its own resources may override the defaults. One without them is scanned with the
  // caller's dictionary and AInherits set, so each resource it finds there leads to row 27.
  if (TpdfDict *own = FDoc->ResolveDict(d->Get(QStringLiteral("Resources"))))
    ScanContent(FDoc->StreamData(AStream), own, AColoursSet, false, ADepth + 1, DefaultColorSpaces(own, AFlags));
  else
    ScanContent(FDoc->StreamData(AStream), AResources, AColoursSet, true, ADepth + 1, AFlags);
}

// Content ---------------------------------------------------------------------------------------

void TValidator::ScanContent(const QByteArray &AData, TpdfDict *AResources, bool AColoursSet, bool AInherits, int ADepth,
                             TPdfADefaults AFlags)
{
  // Ends deep nesting of forms and patterns regardless of what FScanned holds.
  if (ADepth >= 25 || AData.isEmpty()) return;

  // Nested content starts at its own depth instead of 0: in a form scanned at depth 2, 26 open q
  // operators reach the limit of 28 and the next one is reported.
  int32_t qDepth = ADepth;
  // Do passes true, so a form is not charged with the initial gray; pages and pattern cells start
  // with false.
  bool fillSet = AColoursSet, strokeSet = AColoursSet;
  std::vector<TPdfAContSaved> stack;
  TpdfDict *font = nullptr;
  int64_t mode = 0;

  // Finds a named resource and does the bookkeeping that goes with it. A missing entry is reported
  // in part 4 only, and a found one is reported if the form borrowed the dictionary from its
  // caller.
  auto lookup = [&](const QString &ACategory, const QString &AName) -> TpdfObject * {
    TpdfDict *cat = AResources ? FDoc->ResolveDict(AResources->Get(ACategory)) : nullptr;
    TpdfObject *found = cat ? FDoc->Resolve(cat->Get(AName)) : nullptr;
    if (!found) {
      if (FPart == 4) Report(28, PdfAContFmt("Ressource %1/%2 nicht definiert.").arg(ACategory, AName));
    } else if (AInherits) {
      Report(27, PdfAContFmt("Form-XObject ohne eigene /Resources verwendet geerbte Ressourcen."));
    }
    // Only names used directly by the page content are noted, which is what the transparency test
    // in CheckPages relies on.
    if (found && ADepth == 0) FPageUses.insert(found);
    return found;
  };
  // Painting before any colour operator uses DeviceGray without naming it. A page holding just "0
  // 0 10 10 re f" therefore needs an output intent or a DefaultGray.
  auto implicitGray = [&](bool AFill, bool AStroke) {
    if ((AFill && !fillSet) || (AStroke && !strokeSet)) CheckDeviceColor(TPdfADevice::Gray, AFlags);
  };
  // Open marked-content sequences, and how many of them give an ActualText: level A wants one
  // around text whose Unicode values lie in a private-use area.
  std::vector<bool> marked;
  int actualText = 0;
  const bool privateUseCheck = (FPart == 2 || FPart == 3) && FLevel == u'A';
  auto record = [&](TpdfObject *AOperand) {
    auto *s = PdfAs<TpdfString>(AOperand);
    if (!s) return;
    // Comes before the early returns because the shown codes are recorded for each string,
    // whatever the part or level.
    RecordShownCodes(font, s->Bytes(), mode);
    if (!privateUseCheck || actualText > 0 || !font) return;
    TpdfFont *f = FFontCache->Get(font);
    if (!f) return;
    for (const TpdfCharCode &code : f->ReadCodes(s->Bytes())) {
      const QString text = f->Unicode(code.Code);
      // Conversion to UCS-4 joins surrogate pairs, so the private planes from U+F0000 up appear as
      // single values. U+E001 is reported, U+4E2D is not; the first hit ends the check for this
      // string.
      for (const char32_t u : text.toUcs4())
        if ((u >= 0xE000 && u <= 0xF8FF) || u >= 0xF0000) {
          Report(PdfARowPrivateUse, PdfAContFmt("Text mit Unicode-Werten eines privaten Bereichs ohne /ActualText."));
          return;
        }
    }
  };

  TpdfContentParser parser(AData);
  QString op;
  while (parser.Next(op)) {
    if (op.isEmpty()) continue;
    if (!PdfAContOperators().contains(op)) {
      Report(26, PdfAContFmt("Unbekannter Operator im Inhalt: ") + op);
      continue;
    }
    for (int i = 0; i < parser.OperandCount(); ++i)
      if (auto *n = PdfAs<TpdfNumber>(parser.Operand(i))) CheckObjectLimits(n, 0);

    // For the colour operators a lower-case first letter means fill and an upper-case one stroke.
    const ushort c0 = op.at(0).unicode();
    if (op == QLatin1String("BMC") || op == QLatin1String("BDC")) {
      bool withText = false;
      if (op == QLatin1String("BDC") && parser.OperandCount() > 1) {
        TpdfObject *props = parser.Operand(1);
        // The properties are either an inline dictionary or a name into /Properties. That name is
        // resolved directly rather than through lookup, so it leads to neither row 27 nor row 28.
        if (auto *name = PdfAs<TpdfName>(props)) {
          TpdfDict *all = AResources ? FDoc->ResolveDict(AResources->Get(QStringLiteral("Properties"))) : nullptr;
          props = all ? all->Get(name->Value()) : nullptr;
        }
        if (TpdfDict *d = FDoc->ResolveDict(props)) withText = d->Has(QStringLiteral("ActualText"));
      }
      // Sequences without ActualText are pushed too, so that each EMC closes the right one: after
      // a BDC with ActualText, an inner BMC and its EMC leave the count at 1.
      marked.push_back(withText);
      if (withText) ++actualText;
    } else if (op == QLatin1String("EMC")) {
      // An EMC without an open sequence is ignored, which keeps the count from going negative.
      if (!marked.empty()) {
        if (marked.back()) --actualText;
        marked.pop_back();
      }
    }
    if (op == QLatin1String("q")) {
      stack.push_back({fillSet, strokeSet, font});
      if (++qDepth > 28) Report(20, PdfAContFmt("q/Q mehr als 28 Ebenen verschachtelt."));
    } else if (op == QLatin1String("Q")) {
      // A surplus Q neither takes the depth below zero nor changes the colour flags or the font.
      if (qDepth > 0) --qDepth;
      if (!stack.empty()) {
        fillSet = stack.back().Fill;
        strokeSet = stack.back().Stroke;
        font = stack.back().Font;
        stack.pop_back();
      }
    } else if (op == QLatin1String("f") || op == QLatin1String("F") || op == QLatin1String("f*")) {
      implicitGray(true, false);
    } else if (op == QLatin1String("S") || op == QLatin1String("s")) {
      implicitGray(false, true);
    } else if (op == QLatin1String("B") || op == QLatin1String("B*") || op == QLatin1String("b") || op == QLatin1String("b*")) {
      implicitGray(true, true);
    } else if (op == QLatin1String("sc") || op == QLatin1String("scn") || op == QLatin1String("SC") || op == QLatin1String("SCN")) {
      if (c0 == 's') fillSet = true;
      else strokeSet = true;
      // Only scn and SCN have three letters, and only they take a pattern name, which follows any
      // colour components as the last operand.
      if (op.size() == 3 && parser.OperandCount() > 0)
        if (auto *name = PdfAs<TpdfName>(parser.Operand(parser.OperandCount() - 1)))
          if (TpdfObject *found = lookup(QStringLiteral("Pattern"), name->Value())) CheckPattern(found, AResources, AFlags);
    } else if (op == QLatin1String("g") || op == QLatin1String("G") || op == QLatin1String("rg") || op == QLatin1String("RG") ||
               op == QLatin1String("k") || op == QLatin1String("K")) {
      // The first letter decides: g or G is gray, k or K is CMYK, and what remains is rg or RG.
      const TPdfADevice kind = (c0 == 'g' || c0 == 'G') ? TPdfADevice::Gray : (c0 == 'k' || c0 == 'K') ? TPdfADevice::Cmyk : TPdfADevice::Rgb;
      CheckDeviceColor(kind, AFlags);
      if (c0 == 'g' || c0 == 'r' || c0 == 'k') fillSet = true;
      else strokeSet = true;
    } else if (op == QLatin1String("cs") || op == QLatin1String("CS")) {
      // Choosing a colour space also replaces the initial gray, so later painting is no longer
      // judged as implicit DeviceGray.
      if (c0 == 'c') fillSet = true;
      else strokeSet = true;
      const QString name = parser.Name(0);
      // These names are built in and not looked up, otherwise part 4 would report them as
      // undefined resources. The name object lives just for the call, and CheckColorSpace keeps no
      // reference to such names.
      if (name == QLatin1String("DeviceRGB") || name == QLatin1String("DeviceCMYK") || name == QLatin1String("DeviceGray") ||
          name == QLatin1String("Pattern")) {
        TpdfName nameObj(name);
        CheckColorSpace(&nameObj, AResources, AFlags);
      } else if (TpdfObject *found = lookup(QStringLiteral("ColorSpace"), name)) {
        CheckColorSpace(found, AResources, AFlags);
      }
    } else if (op == QLatin1String("ri")) {
      const QString name = parser.Name(0);
      if (!PdfAContIsIntent(name)) Report(57, PdfAContFmt("Ungültiger Rendering-Intent: ") + name);
    } else if (op == QLatin1String("gs")) {
      if (TpdfObject *found = lookup(QStringLiteral("ExtGState"), parser.Name(0))) CheckExtGState(PdfAs<TpdfDict>(found));
    } else if (op == QLatin1String("sh")) {
      if (TpdfObject *found = lookup(QStringLiteral("Shading"), parser.Name(0)))
        if (TpdfDict *d = DictOf(found)) CheckColorSpace(d->Get(QStringLiteral("ColorSpace")), AResources, AFlags);
    } else if (op == QLatin1String("Do")) {
      // The current depth is handed over unchanged; CheckXObject adds one when it scans the form.
      if (auto *s = PdfAs<TpdfStream>(lookup(QStringLiteral("XObject"), parser.Name(0))))
        CheckXObject(s, AResources, true, ADepth, AFlags);
    } else if (op == QLatin1String("Tf")) {
      // An undefined font leaves null here, so the text that follows is not attributed to the
      // previous font.
      font = PdfAs<TpdfDict>(lookup(QStringLiteral("Font"), parser.Name(0)));
      if (font) CheckFontDict(font);
    } else if (op == QLatin1String("Tr")) {
      mode = static_cast<int64_t>(std::llround(parser.Number(0, 0)));
    } else if (op == QLatin1String("Tj") || op == QLatin1String("'") || op == QLatin1String("\"") || op == QLatin1String("TJ")) {
      // Modes 0, 2, 4 and 6 fill, and 1, 2, 5 and 6 stroke. Modes 3 and 7 paint nothing, so
      // invisible text needs no colour.
      implicitGray(mode == 0 || mode == 2 || mode == 4 || mode == 6, mode == 1 || mode == 2 || mode == 5 || mode == 6);
      // The string comes last, also for the double quote operator, which takes two spacing numbers
      // first. For TJ the last operand is an array, which record ignores; its elements follow
      // below.
      if (parser.OperandCount() > 0) record(parser.Operand(parser.OperandCount() - 1));
    }

    if (op == QLatin1String("TJ")) {
      // The array mixes strings with spacing numbers, and record skips whatever is not a string.
      if (auto *arr = PdfAs<TpdfArray>(parser.Operand(0)))
        for (int i = 0; i < arr->Count(); ++i) record(arr->GetItem(i));
    } else if (op == QLatin1String("BI")) {
      // The parser delivers the inline image as a single stream operand of BI, with dictionary and
      // data together.
      if (auto *img = PdfAs<TpdfStream>(parser.Operand(0))) {
        TpdfDict *d = img->Dict();
        // Inline images may use short keys; when both forms are present the short one is taken,
        // here and for the two keys below.
        TpdfObject *filter = d->Has(QStringLiteral("F")) ? d->Get(QStringLiteral("F")) : d->Get(QStringLiteral("Filter"));
        QStringList names;
        if (auto *n = PdfAs<TpdfName>(FDoc->Resolve(filter))) names << n->Value();
        else if (auto *a = PdfAs<TpdfArray>(FDoc->Resolve(filter)))
          for (int i = 0; i < a->Count(); ++i)
            if (auto *n = PdfAs<TpdfName>(FDoc->Resolve(a->GetItem(i)))) names << n->Value();
        // Each filter of a chain is tested, in its full or short spelling. LZW is missing from the
        // list in both forms and so leads to row 10.
        for (const QString &n : std::as_const(names))
          if (!InCommaList(QStringLiteral(",ASCIIHexDecode,ASCII85Decode,FlateDecode,RunLengthDecode,CCITTFaxDecode,"
                                          "DCTDecode,AHx,A85,Fl,RL,CCF,DCT,"),
                           n))
            Report(10, PdfAContFmt("Filter im Inline-Bild nicht erlaubt: ") + n);
        TpdfObject *interp = d->Has(QStringLiteral("I")) ? d->Get(QStringLiteral("I")) : d->Get(QStringLiteral("Interpolate"));
        if (auto *b = PdfAs<TpdfBool>(FDoc->Resolve(interp)); b && b->Value()) Report(46, PdfAContFmt("Inline-Bild mit /I true."));
        TpdfObject *cs = d->Has(QStringLiteral("CS")) ? d->Get(QStringLiteral("CS")) : d->Get(QStringLiteral("ColorSpace"));
        // Short device names such as G are understood by CheckColorSpace; other names are looked
        // up in the /ColorSpace resources.
        if (cs) CheckColorSpace(cs, AResources, AFlags);
      }
    }
  }
}

} // namespace kivPdf
