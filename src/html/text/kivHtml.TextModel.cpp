/*
 * Turns a flat list of layout runs into paragraphs of styled fragments, and prints the text
 * model's records as "name=value" lists. BuildHtmlParagraphs feeds the runs in order to one
 * TTextModelBuilder, which gathers fragments in Pending and closes a paragraph at each separator
 * found in the text. Neighbouring text pieces merge when they look alike and follow each other in
 * the source, so node ids and offsets stay usable. Each finished paragraph takes its direction
 * from its fragments. The dumps expand the field lists declared with the records, so a new field
 * appears once its type has a TextModelValueText overload.
 */
#include "html/text/kivHtml.TextModel.h"

#include <QStringList>

#include <cmath>
#include <type_traits>
#include <utility>

#include "html/text/kivHtml.TextBidi.h"

namespace kivHtml {

namespace {

// Enums print as their number, so reordering an enum changes the dumps.
template <typename E> requires std::is_enum_v<E> QString TextModelValueText(E AValue)
{
  return QString::number(static_cast<int>(AValue));
}
QString TextModelValueText(const QString &AValue) { return AValue; }
QString TextModelValueText(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }
// QString::number promotes the byte to int, so it prints as a number and not as a character.
QString TextModelValueText(uint8_t AValue) { return QString::number(AValue); }
QString TextModelValueText(int32_t AValue) { return QString::number(AValue); }
QString TextModelValueText(uint32_t AValue) { return QString::number(AValue); }
QString TextModelValueText(uint64_t AValue) { return QString::number(AValue); }
// Nine significant digits tell any two float values apart; 0.1f prints as 0.100000001.
QString TextModelValueText(float AValue) { return QString::number(double(AValue), 'g', 9); }
QString TextModelValueText(const TRectF &AValue)
{
  return QStringLiteral("(%1,%2,%3,%4)")
      .arg(TextModelValueText(AValue.Left), TextModelValueText(AValue.Top), TextModelValueText(AValue.Right),
           TextModelValueText(AValue.Bottom));
}
QString TextModelValueText(const THtmlLinearGradientStops &AValue)
{
  QStringList parts;
  for (const THtmlLinearGradientStop &s : AValue)
    parts << QString::number(s.Color) + QLatin1Char('@') + TextModelValueText(s.Offset);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
// Nests the whole field dump of a fragment in braces with ";" between fields, so that a
// paragraph's fragments fit into one line of its dump.
QString TextModelValueText(const THtmlParagraphFragment &AValue)
{
  return QLatin1Char('{') + DumpParagraphFragment(AValue).join(QLatin1Char(';')) + QLatin1Char('}');
}
QString TextModelValueText(const THtmlParagraphFragments &AValue)
{
  QStringList parts;
  for (const THtmlParagraphFragment &f : AValue)
    parts << TextModelValueText(f);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Expects a list named "r" and a record named "ARecord" in the function that expands it. The field
// name is turned into the label, while type and default are ignored.
#define KIV_TEXT_MODEL_DUMP_FIELD(T, N, D) r << QStringLiteral(#N "=") + TextModelValueText(ARecord.N);
// This macro and the next reach the field through the token's Embed() or Style() accessor but
// print the plain field name, so the output does not show where the value is kept.
#define KIV_TEXT_MODEL_DUMP_EMBED_FIELD(T, N, D) r << QStringLiteral(#N "=") + TextModelValueText(ARecord.Embed().N);
#define KIV_TEXT_MODEL_DUMP_STYLE_FIELD(T, N, D) r << QStringLiteral(#N "=") + TextModelValueText(ARecord.Style().N);

// Strike-through is not part of this mask; it travels in a field of its own and is compared
// separately when fragments merge.
uint8_t TextModelRunStyles(const THtmlLayoutRun &ARun)
{
  return uint8_t((ARun.Bold ? KHtmlFontBold : 0) | (ARun.Italic ? KHtmlFontItalic : 0) |
                 (ARun.Underline ? KHtmlFontUnderline : 0));
}

// A NaN on either side is never near anything, so such values keep fragments apart.
bool TextModelNear(float A, float B) { return std::fabs(A - B) <= 0.01f; }

// The text of a run split into pieces; the state of one BuildHtmlParagraphs call.
struct TTextModelBuilder {
  // Refers to the caller's list, so finished paragraphs land there directly.
  THtmlParagraphs &Paragraphs;
  // Fragments of the paragraph still open. They carry over from one run to the next, which is how
  // several runs end up on one line; EndParagraph empties the list.
  THtmlParagraphFragments Pending;

  // Appends a piece of a text run; ANodeId and ARunOffset are 0 when the mapping was dropped.
  void AppendTextFragment(const THtmlLayoutRun &ARun, const QString &APiece, int32_t APieceOffset, uint64_t ANodeId,
                          int32_t ARunOffset, bool AMapped)
  {
    const uint8_t runStyles = TextModelRunStyles(ARun);
    // Only the last pending fragment can take the piece. An image or form control in between
    // therefore separates two texts even if their styles agree.
    if (!Pending.isEmpty() && Pending.last().Kind == THtmlLayoutRunKind::mlrText) {
      THtmlParagraphFragment &last = Pending.last();
      // Kept in a local until the merge is certain, so a failed merge leaves the fragment's styles
      // as they were. Adoption works one way only: a plain run after a bold fragment starts a new
      // one.
      uint8_t lastStyles = last.FontStyles;
      // A fragment without styles adopts the run's when everything else of the look agrees (the
      // style sets of the walker and the run builder are filled at different times).
      if (!last.IsTabStop && !ARun.IsTabStop && last.FontSize == ARun.FontSize && last.FontStyles == 0 &&
          last.FontFamily.compare(ARun.FontFamily, Qt::CaseInsensitive) == 0 && last.FontColor == ARun.FontColor &&
          last.BackgroundColor == ARun.BackgroundColor)
        lastStyles = runStyles;
      const bool sameStyle =
          last.FontSize == ARun.FontSize && last.FontFamily.compare(ARun.FontFamily, Qt::CaseInsensitive) == 0 &&
          last.FontColor == ARun.FontColor && last.BackgroundColor == ARun.BackgroundColor &&
          last.TextDirection == ARun.TextDirection && last.UnicodeBidiKind == ARun.UnicodeBidiKind &&
          last.IsEditorPlaceholder == ARun.IsEditorPlaceholder && last.PreserveWhitespace == ARun.PreserveWhitespace &&
          last.PreserveLineBreaks == ARun.PreserveLineBreaks && last.StrikeThrough == ARun.StrikeThrough &&
          TextModelNear(last.LineHeight, ARun.LineHeight) && TextModelNear(last.LetterSpacing, ARun.LetterSpacing) &&
          last.NoWrapText == ARun.NoWrapText && last.WordBreakKind == ARun.WordBreakKind &&
          last.OverflowWrapKind == ARun.OverflowWrapKind && lastStyles == runStyles &&
          // A tab stop is sized on its own and a link is clicked on its own: neither may vanish into
          // a neighbour's text.
          !last.IsTabStop && !ARun.IsTabStop && last.LinkHref == ARun.LinkHref;
      // Either both sides have no source node, or the piece starts exactly where the fragment ends
      // in the same node: a fragment at offset 10 with length 5 continues only at 15. The sums use
      // 64 bits so large offsets cannot overflow.
      const bool contiguous =
          (last.SourceNodeId == 0 && ANodeId == 0) ||
          (last.SourceNodeId == ANodeId && int64_t(ARunOffset) + APieceOffset ==
                                               int64_t(last.SourceTextOffset) + last.SourceTextLength);
      if (sameStyle && contiguous) {
        last.FontStyles = lastStyles;
        last.Text += APiece;
        // Keeps the source length equal to the text length in UTF-16 units; unmapped fragments
        // stay at 0.
        if (last.SourceNodeId != 0)
          last.SourceTextLength += int32_t(APiece.size());
        return;
      }
    }
    THtmlParagraphFragment f;
    f.Kind = THtmlLayoutRunKind::mlrText;
    f.Text = APiece;
    f.SourceNodeId = ANodeId;
    f.SourceTextOffset = AMapped ? ARunOffset + APieceOffset : 0;
    // Without a node the length stays 0, which marks the fragment as having no source range.
    f.SourceTextLength = ANodeId != 0 ? int32_t(APiece.size()) : 0;
    f.IsEditorPlaceholder = ARun.IsEditorPlaceholder;
    f.IsTabStop = ARun.IsTabStop;
    f.TabIntervalPx = ARun.TabIntervalPx;
    f.TabPositionPx = ARun.TabPositionPx;
    f.TabAlignment = ARun.TabAlignment;
    f.TabLeader = ARun.TabLeader;
    f.TextDirection = ARun.TextDirection;
    f.UnicodeBidiKind = ARun.UnicodeBidiKind;
    f.PreserveWhitespace = ARun.PreserveWhitespace;
    f.PreserveLineBreaks = ARun.PreserveLineBreaks;
    f.FontSize = ARun.FontSize;
    f.FontStyles = runStyles;
    f.FontFamily = ARun.FontFamily;
    f.FontColor = ARun.FontColor;
    f.BackgroundColor = ARun.BackgroundColor;
    f.StrikeThrough = ARun.StrikeThrough;
    f.LineHeight = ARun.LineHeight;
    f.LetterSpacing = ARun.LetterSpacing;
    f.NoWrapText = ARun.NoWrapText;
    f.WordBreakKind = ARun.WordBreakKind;
    f.OverflowWrapKind = ARun.OverflowWrapKind;
    f.LinkHref = ARun.LinkHref;
    Pending.append(f);
  }

  // Closes the open paragraph, even an empty one, which is how blank lines arise. A null ABreakRun
  // means that no source node stands behind the break, so its node and length are 0 and the break
  // style keeps its defaults.
  void EndParagraph(THtmlParagraphBreakKind AKind, const THtmlLayoutRun *ABreakRun)
  {
    AppendHtmlParagraph(Paragraphs, Pending, AKind, ABreakRun ? ABreakRun->SourceNodeId : 0,
                        ABreakRun ? ABreakRun->SourceTextLength : 0);
    // Must follow the append, because the style is written into the paragraph that has just become
    // the last one.
    if (ABreakRun)
      InitParagraphBreakStyle(Paragraphs.last(), *ABreakRun);
    Pending.clear();
  }

  void AddImage(const THtmlLayoutRun &ARun)
  {
    // An image without a URL leaves no fragment at all, not even for its alt text.
    if (ARun.ImageUrl.trimmed().isEmpty())
      return;
    THtmlParagraphFragment f;
    f.Kind = THtmlLayoutRunKind::mlrImage;
    f.SourceNodeId = ARun.SourceNodeId;
    // An image stands for one source position when it has a node, although it has no text.
    f.SourceTextLength = ARun.SourceNodeId != 0 ? 1 : 0;
    f.TextDirection = ARun.TextDirection;
    f.UnicodeBidiKind = ARun.UnicodeBidiKind;
    // Set whatever the run says, as is NoWrapText below: an image is one unbreakable piece.
    f.PreserveWhitespace = true;
    f.FontSize = ARun.FontSize;
    f.FontFamily = ARun.FontFamily;
    f.FontColor = ARun.FontColor;
    f.BackgroundColor = ARun.BackgroundColor;
    f.LineHeight = ARun.LineHeight;
    f.NoWrapText = true;
    f.WordBreakKind = ARun.WordBreakKind;
    f.OverflowWrapKind = ARun.OverflowWrapKind;
    f.LinkHref = ARun.LinkHref;
    CopyHtmlRunImageFields(ARun, f);
    Pending.append(f);
  }

  void AddFormControl(const THtmlLayoutRun &ARun)
  {
    // Controls of these two kinds take no room in the line, so no fragment is made for them.
    if (ARun.FormControlKind == THtmlViewerFormControlKind::hfckNone ||
        ARun.FormControlKind == THtmlViewerFormControlKind::hfckHidden)
      return;
    Pending.append(HtmlFormControlFragment(ARun));
  }

  void AddText(const THtmlLayoutRun &ARun)
  {
    QString s = ARun.Text;
    bool mapped = true;
    // Without preserved breaks, line ends count as blanks: CR LF becomes one space, as do a lone
    // CR, a lone LF and U+2029. U+2028 is left in place and still breaks the line further down.
    if (!ARun.PreserveLineBreaks) {
      QString n;
      n.reserve(s.size());
      for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\r') {
          if (i + 1 < s.size() && s.at(i + 1) == u'\n')
            ++i;
          n += u' ';
        } else if (c == u'\n' || c == QChar(0x2029)) {
          n += u' ';
        } else {
          n += c;
        }
      }
      // A single replacement drops the source mapping of the whole run, since offsets may no
      // longer match: "a\r\nb" becomes "a b", where b has moved from 3 to 2.
      mapped = n == s;
      s = n;
    }
    const uint64_t node = mapped ? ARun.SourceNodeId : 0;
    const int32_t runOffset = mapped ? ARun.SourceTextOffset : 0;
    // Shortcut for the usual case: with no separator left, the text goes in as one piece.
    if (!ARun.PreserveLineBreaks && !s.contains(QChar(0x2028))) {
      if (!s.isEmpty())
        AppendTextFragment(ARun, s, 0, node, runOffset, mapped);
      return;
    }
    // "start" marks the beginning of the piece not yet added and "i" searches for the next
    // separator. Both count in the text after replacement, which equals the run's text whenever
    // the mapping is kept.
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < s.size()) {
      const QChar c = s.at(i);
      int sepLength = 0;
      THtmlParagraphBreakKind kind = THtmlParagraphBreakKind::mpbLineBreak;
      if (c == u'\r')
        sepLength = (i + 1 < s.size() && s.at(i + 1) == u'\n') ? 2 : 1;
      else if (c == u'\n' || c == QChar(0x2028))
        sepLength = 1;
      else if (c == QChar(0x2029)) {
        // Reached only with preserved breaks, because U+2029 was turned into a space above
        // otherwise. It is the one separator that ends a paragraph and not just a line.
        sepLength = 1;
        kind = THtmlParagraphBreakKind::mpbParagraph;
      }
      if (sepLength == 0) {
        ++i;
        continue;
      }
      // Nothing is added between two adjacent separators: "a\n\nb" closes a paragraph with "a",
      // then an empty one, and leaves "b" pending.
      if (i > start)
        AppendTextFragment(ARun, s.mid(start, i - start), int32_t(start), node, runOffset, mapped);
      // Only a structural break run lends its node and style to the break; a separator inside
      // ordinary text does not.
      EndParagraph(kind, ARun.IsStructuralBreak ? &ARun : nullptr);
      i += sepLength;
      start = i;
    }
    // The rest stays pending, so the next run continues on the same line.
    if (start < s.size())
      AppendTextFragment(ARun, s.mid(start), int32_t(start), node, runOffset, mapped);
  }
};

} // namespace

QStringList DumpParagraphFragment(const THtmlParagraphFragment &ARecord)
{
  QStringList r;
  KIV_HTML_PARAGRAPH_FRAGMENT_FIELDS(KIV_TEXT_MODEL_DUMP_FIELD)
  return r;
}

QStringList DumpParagraph(const THtmlParagraph &ARecord)
{
  QStringList r;
  KIV_HTML_PARAGRAPH_FIELDS(KIV_TEXT_MODEL_DUMP_FIELD)
  return r;
}

// Takes three macros because a token's fields sit in three places: the token itself, its embed
// part and its style part.
QStringList DumpTextLayoutToken(const THtmlTextLayoutToken &ARecord)
{
  QStringList r;
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_TEXT_MODEL_DUMP_FIELD, KIV_TEXT_MODEL_DUMP_EMBED_FIELD,
                                    KIV_TEXT_MODEL_DUMP_STYLE_FIELD)
  return r;
}

QStringList DumpTextLayoutBreakToken(const THtmlTextLayoutBreakToken &ARecord)
{
  QStringList r;
  KIV_HTML_TEXT_LAYOUT_BREAK_TOKEN_FIELDS(KIV_TEXT_MODEL_DUMP_FIELD)
  return r;
}
#undef KIV_TEXT_MODEL_DUMP_FIELD

// Fills only the image fields and leaves the others alone, so the caller sets kind, source and
// font itself. The run's URL becomes the fragment's image key.
void CopyHtmlRunImageFields(const THtmlLayoutRun &ARun, THtmlParagraphFragment &F)
{
  F.ImageKey = ARun.ImageUrl;
  F.ImageAlt = ARun.ImageAlt;
  F.ImageWidth = ARun.ImageWidth;
  F.ImageHeight = ARun.ImageHeight;
  F.ImageWidthPercent = ARun.ImageWidthPercent;
  F.ImageMaxWidthPercent = ARun.ImageMaxWidthPercent;
  F.ImageMaxWidthPx = ARun.ImageMaxWidthPx;
  F.ImageMaxHeightPx = ARun.ImageMaxHeightPx;
  F.ImageBorderRadius = ARun.ImageBorderRadius;
  F.ImageOffsetX = ARun.ImageOffsetX;
  F.ImageOffsetY = ARun.ImageOffsetY;
}

// Builds a fragment for any control kind; leaving out the hidden ones is up to the caller, as
// AddFormControl does. A run field that should reach the drawn control has to be copied here.
THtmlParagraphFragment HtmlFormControlFragment(const THtmlLayoutRun &ARun)
{
  THtmlParagraphFragment f;
  f.Kind = THtmlLayoutRunKind::mlrFormControl;
  f.SourceNodeId = ARun.SourceNodeId;
  // Like an image, a control with a node covers one source position.
  f.SourceTextLength = ARun.SourceNodeId != 0 ? 1 : 0;
  f.TextDirection = ARun.TextDirection;
  f.UnicodeBidiKind = ARun.UnicodeBidiKind;
  f.PreserveWhitespace = true;
  f.FontSize = ARun.FontSize;
  f.FontStyles = TextModelRunStyles(ARun);
  f.FontFamily = ARun.FontFamily;
  f.FontColor = ARun.FontColor;
  f.BackgroundColor = ARun.BackgroundColor;
  f.StrikeThrough = ARun.StrikeThrough;
  f.LineHeight = ARun.LineHeight;
  f.NoWrapText = true;
  f.WordBreakKind = ARun.WordBreakKind;
  f.OverflowWrapKind = ARun.OverflowWrapKind;
  f.FormControlKind = ARun.FormControlKind;
  f.FormControlKey = ARun.FormControlKey;
  f.FormControlWidth = ARun.FormControlWidth;
  f.FormControlHeight = ARun.FormControlHeight;
  f.FormControlMarginLeft = ARun.FormControlMarginLeft;
  f.FormControlMarginTop = ARun.FormControlMarginTop;
  f.FormControlMarginRight = ARun.FormControlMarginRight;
  f.FormControlMarginBottom = ARun.FormControlMarginBottom;
  f.FormControlBorderColor = ARun.FormControlBorderColor;
  f.FormControlBorderWidth = ARun.FormControlBorderWidth;
  f.FormControlBorderRadius = ARun.FormControlBorderRadius;
  f.FormControlHasLinearGradient = ARun.FormControlHasLinearGradient;
  f.FormControlLinearGradientAngleDeg = ARun.FormControlLinearGradientAngleDeg;
  f.FormControlLinearGradientStops = ARun.FormControlLinearGradientStops;
  f.FormControlHasShadow = ARun.FormControlHasShadow;
  f.FormControlPaddingLeft = ARun.FormControlPaddingLeft;
  f.FormControlPaddingTop = ARun.FormControlPaddingTop;
  f.FormControlPaddingRight = ARun.FormControlPaddingRight;
  f.FormControlPaddingBottom = ARun.FormControlPaddingBottom;
  f.FormControlTextAlign = ARun.FormControlTextAlign;
  return f;
}

// Clears the output first, so ARuns must not be taken from AParagraphs. An empty run list gives no
// paragraphs.
void BuildHtmlParagraphs(const THtmlLayoutRuns &ARuns, THtmlParagraphs &AParagraphs)
{
  AParagraphs.clear();
  TTextModelBuilder b{AParagraphs, {}};
  for (const THtmlLayoutRun &run : ARuns) {
    switch (run.Kind) {
    case THtmlLayoutRunKind::mlrImage:
      b.AddImage(run);
      break;
    case THtmlLayoutRunKind::mlrFormControl:
      b.AddFormControl(run);
      break;
    // Every other kind is handled as text, structural breaks included, since their separators are
    // found in the run's text.
    default:
      b.AddText(run);
      break;
    }
  }
  // Closes what the last run left open. A text that ends in a separator has nothing pending, so
  // "a\n" gives one paragraph and no empty one after it.
  if (!b.Pending.isEmpty())
    b.EndParagraph(THtmlParagraphBreakKind::mpbParagraph, nullptr);
}

void BuildHtmlParagraphsForRun(const THtmlLayoutRun &ARun, THtmlParagraphs &AParagraphs)
{
  BuildHtmlParagraphs(THtmlLayoutRuns{ARun}, AParagraphs);
}

// Copies the fragments, so the builder may clear its pending list right after the call.
void AppendHtmlParagraph(THtmlParagraphs &AParagraphs, const THtmlParagraphFragments &AFragments,
                         THtmlParagraphBreakKind ABreakKind, uint64_t ABreakSourceNodeId, int32_t ABreakSourceTextLength)
{
  THtmlParagraph p;
  p.Fragments = AFragments;
  p.BreakKind = ABreakKind;
  p.BreakSourceNodeId = ABreakSourceNodeId;
  p.BreakSourceTextLength = ABreakSourceTextLength;
  // With no fragments this is mtdAuto, so a blank line carries no direction of its own.
  p.Direction = ParagraphDirection(AFragments);
  AParagraphs.append(std::move(p));
}

// Records the look of the run that caused the break as a text fragment without text. This gives an
// otherwise empty paragraph a font and line height to refer to.
void InitParagraphBreakStyle(THtmlParagraph &AParagraph, const THtmlLayoutRun &ARun)
{
  THtmlParagraphFragment f;
  f.Kind = THtmlLayoutRunKind::mlrText;
  f.SourceNodeId = ARun.SourceNodeId;
  f.SourceTextLength = ARun.SourceTextLength;
  f.TextDirection = ARun.TextDirection;
  f.UnicodeBidiKind = ARun.UnicodeBidiKind;
  f.PreserveWhitespace = ARun.PreserveWhitespace;
  // Always on, whatever the run says, because the fragment stands for a break.
  f.PreserveLineBreaks = true;
  f.FontSize = ARun.FontSize;
  f.FontStyles = TextModelRunStyles(ARun);
  f.FontFamily = ARun.FontFamily;
  f.FontColor = ARun.FontColor;
  f.BackgroundColor = ARun.BackgroundColor;
  f.StrikeThrough = ARun.StrikeThrough;
  f.LineHeight = ARun.LineHeight;
  f.LetterSpacing = ARun.LetterSpacing;
  f.NoWrapText = ARun.NoWrapText;
  f.WordBreakKind = ARun.WordBreakKind;
  f.OverflowWrapKind = ARun.OverflowWrapKind;
  f.LinkHref = ARun.LinkHref;
  AParagraph.BreakStyle = f;
}

// The first fragment that settles the question wins, so a strong letter in the first fragment
// beats an explicit direction on the second. Within one fragment the explicit direction comes
// before the text.
THtmlTextDirectionKind ParagraphDirection(const THtmlParagraphFragments &AFragments)
{
  for (const THtmlParagraphFragment &f : AFragments) {
    if (f.TextDirection == THtmlTextDirectionKind::mtdLtr || f.TextDirection == THtmlTextDirectionKind::mtdRtl)
      return f.TextDirection;
    // Images and controls without an explicit direction are passed over. The cast needs the enum
    // values to match the 1 and 2 returned by FirstStrongBidiDirection, whose 0 means that the
    // search goes on.
    if (f.Kind == THtmlLayoutRunKind::mlrText)
      if (const int d = FirstStrongBidiDirection(f.Text))
        return THtmlTextDirectionKind(d);
  }
  return THtmlTextDirectionKind::mtdAuto;
}

// Returns 1 for left to right, 2 for right to left and 0 when no strong character lies outside
// isolates.
int FirstStrongBidiDirection(const QString &AText)
{
  const qsizetype n = AText.size();
  int isolates = 0;
  // The loop has no step of its own: the body advances by one unit, or by two for a surrogate
  // pair. An unpaired surrogate is classified as it stands.
  for (qsizetype i = 0; i < n;) {
    char32_t cp = AText.at(i).unicode();
    ++i;
    if (QChar::isHighSurrogate(cp) && i < n && AText.at(i).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(char16_t(cp), AText.at(i).unicode());
      ++i;
    }
    // The content of an isolate does not decide the direction around it (up to its matching PDI,
    // or the end of the text when it has none).
    if (cp == 0x2066 || cp == 0x2067 || cp == 0x2068) {
      ++isolates;
      continue;
    }
    // A closing mark without an opener is ignored, so the depth never drops below 0 and later text
    // still counts.
    if (cp == 0x2069) {
      if (isolates > 0)
        --isolates;
      continue;
    }
    if (isolates > 0)
      continue;
    // Digits, blanks and punctuation are not strong and fall through to the next character, so "12
    // a" yields 1.
    switch (BidiClassOfCodePoint(cp)) {
    case hbtcStrongLtr:
      return 1;
    case hbtcStrongRtl:
    case hbtcArabicLetter:
      return 2;
    default:
      break;
    }
  }
  return 0;
}

// The flag counts only on text tokens; on other kinds it is ignored.
int CountCollapsibleWhitespaceTokens(const THtmlTextLayoutTokens &ATokens)
{
  int n = 0;
  for (const THtmlTextLayoutToken &t : ATokens)
    if (t.Kind == THtmlLayoutRunKind::mlrText && t.IsCollapsibleWhitespace)
      ++n;
  return n;
}

void AppendTextLayoutToken(THtmlTextLayoutTokens &ATokens, const THtmlTextLayoutToken &AToken) { ATokens.append(AToken); }

} // namespace kivHtml
