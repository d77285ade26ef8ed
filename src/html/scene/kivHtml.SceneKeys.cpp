#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneProbes.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNestedCache.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextScripts.h"

namespace kivHtml {

namespace {

struct TMeasureCache {
  std::mutex Lock;
  QHash<QString, float> Values;
  std::deque<QString> Order;
};

// Key texts are built as UTF-8 bytes and hashed as they are: keys are made for every cached
// measurement, and building them in UTF-16 only to convert them again for the hash cost more
// than the hash itself.
enum class TPieceMode { Raw, Trim, LowTrim };

struct TPiece {
  QStringView Text;
  TPieceMode Mode;
};

TPiece Raw(QStringView AText) { return {AText, TPieceMode::Raw}; }
TPiece Tr(QStringView AText) { return {AText, TPieceMode::Trim}; }
TPiece Lo(QStringView AText) { return {AText, TPieceMode::LowTrim}; }

// The UTF-8 bytes of the piece (trimmed of ASCII blanks and controls, ASCII letters lowered as its
// mode asks). Runs of other characters go through the one UTF-8 encoder, so a surrogate pair or a
// lone surrogate gives the same bytes as when the whole text is encoded.
void AppendPiece(std::string &AOut, const TPiece &APiece)
{
  const QStringView text = APiece.Mode == TPieceMode::Raw ? APiece.Text : TrimAscii(APiece.Text);
  const bool lower = APiece.Mode == TPieceMode::LowTrim;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    // A run of ASCII characters is written in place. The string grows by the run alone: growing
    // it by the rest of the text for every run made a long text with many non-ASCII letters
    // (a German document) quadratic.
    qsizetype runEnd = i;
    while (runEnd < n && text[runEnd].unicode() < 0x80)
      ++runEnd;
    if (runEnd > i) {
      const size_t start = AOut.size();
      AOut.resize(start + size_t(runEnd - i));
      char *out = AOut.data() + start;
      for (size_t written = 0; i < runEnd; ++i) {
        const char16_t c = text[i].unicode();
        out[written++] = char(lower && c >= u'A' && c <= u'Z' ? c + 32 : c);
      }
    }
    if (i == n)
      break;
    qsizetype j = i + 1;
    while (j < n && text[j].unicode() >= 0x80)
      ++j;
    const QByteArray bytes = text.mid(i, j - i).toUtf8();
    AOut.append(bytes.constData(), size_t(bytes.size()));
    i = j;
  }
}

void AppendRawMd5Hex(std::string &AOut, const char *AData, size_t ASize);

// Most key fields are empty, so a joined digest is mostly that of "", "|" or "||"; those are
// hashed once.
struct TEmptyJoins {
  std::string Hex[4];
  TEmptyJoins()
  {
    for (size_t i = 0; i < 4; ++i) {
      const std::string bars(i, '|');
      AppendRawMd5Hex(Hex[i], bars.data(), bars.size());
    }
  }
};

void AppendMd5Hex(std::string &AOut, const char *AData, size_t ASize)
{
  if (ASize == 0) {
    AOut += "d41d8cd98f00b204e9800998ecf8427e";
    return;
  }
  if (ASize < 4 && AData[0] == '|' && AData[ASize - 1] == '|' && (ASize < 3 || AData[1] == '|')) {
    static const TEmptyJoins empty;
    AOut += empty.Hex[ASize];
    return;
  }
  AppendRawMd5Hex(AOut, AData, ASize);
}

// The text layer's MD5 on the stack: the same digest as QCryptographicHash without its object's
// set-up and finishing, which cost more than the hashing for the short texts of most keys.
void AppendRawMd5Hex(std::string &AOut, const char *AData, size_t ASize)
{
  char hex[32];
  HtmlMd5HexOfBytes(AData, qsizetype(ASize), hex);
  AOut.append(hex, 32);
}

QString BytesText(const std::string &ABytes) { return QString::fromUtf8(ABytes.data(), qsizetype(ABytes.size())); }

QString KeyMd5(const std::string &ABytes)
{
  std::string hex;
  hex.reserve(32);
  AppendMd5Hex(hex, ABytes.data(), ABytes.size());
  return QString::fromLatin1(hex.data(), 32);
}

TMeasureCache *GMeasure = nullptr;

// One key text, appended field by field as UTF-8.
class TKey {
public:
  explicit TKey(size_t AReserve = 256) { FBytes.reserve(AReserve); }
  template <size_t N> TKey &L(const char (&ALabel)[N])
  {
    FBytes.append(ALabel, N - 1);
    return *this;
  }
  TKey &C() { FBytes += ':'; return *this; }
  TKey &S(QStringView AText) { AppendPiece(FBytes, Raw(AText)); return *this; }
  TKey &I(int64_t AValue)
  {
    if (AValue < 0) {
      FBytes += '-';
      // The magnitude of INT64_MIN does not fit; its digits come from the unsigned value.
      return U(uint64_t(0) - uint64_t(AValue));
    }
    return U(uint64_t(AValue));
  }
  TKey &U(uint64_t AValue)
  {
    char digits[20];
    int n = 0;
    do {
      digits[19 - n++] = char('0' + AValue % 10);
      AValue /= 10;
    } while (AValue);
    FBytes.append(digits + 20 - n, size_t(n));
    return *this;
  }
  TKey &B(bool AValue) { FBytes += AValue ? '1' : '0'; return *this; }
  template <class E> TKey &E_(E AValue) { return I(int64_t(AValue)); }
  TKey &H(float AValue) { return I(SceneKeyHundredths(AValue)); }
  TKey &R(float AValue) { return I(SceneKeyRounded(AValue)); }
  TKey &X8(TAlphaColor AColor)
  {
    static const char KDigits[] = "0123456789ABCDEF";
    char hex[8];
    for (int i = 0; i < 8; ++i)
      hex[i] = KDigits[(AColor >> (28 - 4 * i)) & 0xF];
    FBytes.append(hex, 8);
    return *this;
  }
  // md5hex of the pieces joined by "|".
  TKey &Md5(std::initializer_list<TPiece> APieces)
  {
    thread_local std::string scratch;
    scratch.clear();
    bool first = true;
    for (const TPiece &p : APieces) {
      if (!first)
        scratch += '|';
      first = false;
      AppendPiece(scratch, p);
    }
    AppendMd5Hex(FBytes, scratch.data(), scratch.size());
    return *this;
  }
  TKey &Md5(QStringView AText) { return Md5({Raw(AText)}); }
  TKey &Digest(const std::string &AHex) { FBytes += AHex; return *this; }
  TKey &LowTrim(QStringView AText) { AppendPiece(FBytes, Lo(AText)); return *this; }
  TKey &K(const TKey &AOther) { FBytes += AOther.FBytes; return *this; }
  // The shaping summary of a run's text (its runs' key), lowered and trimmed.
  TKey &Shaping(const THtmlLayoutRun &R);
  // What a cell's markup adds to its key: the scene's style sheet and, when the markup holds
  // intrinsic media, the viewer's image generation (AMedia, when given, learns which).
  TKey &Markup(const QString &AContent, const QString &ANested, bool *AMedia);
  QString Text() const { return BytesText(FBytes); }
  QString Hash() const { return KeyMd5(FBytes); }
  const std::string &Bytes() const { return FBytes; }

private:
  std::string FBytes;
};

// The fingerprint of a key: the same fields in the same order as its text, written as raw bytes
// (texts with their length, numbers and floats by their bits, no formatting, no MD5) and hashed
// to 128 bits with two seeds of the process. Equal fingerprints stand for equal inputs,
// so for equal key texts; the reverse need not hold (0.001 and 0.002 px give one key text and two
// fingerprints), which costs only a miss. Where a key reads state beside its fields (the style
// sheet, the image generation, the shaping of a text) the fingerprint reads what that depends on.
struct TFp {
  size_t A = 0, B = 0;
  bool operator==(const TFp &) const = default;
};

size_t qHash(const TFp &AFp, size_t ASeed = 0) { return AFp.A ^ ASeed; }

class TPrint {
public:
  template <size_t N> Q_ALWAYS_INLINE TPrint &L(const char (&)[N]) { return Raw(char(N)); }
  TPrint &C() { return *this; }
  Q_ALWAYS_INLINE TPrint &S(QStringView AText) { return Str(AText); }
  Q_ALWAYS_INLINE TPrint &I(int64_t AValue) { return Raw(AValue); }
  TPrint &U(uint64_t AValue) { return Raw(AValue); }
  Q_ALWAYS_INLINE TPrint &B(bool AValue) { return Raw(char(AValue ? 1 : 0)); }
  template <class E> Q_ALWAYS_INLINE TPrint &E_(E AValue) { return I(int64_t(AValue)); }
  Q_ALWAYS_INLINE TPrint &H(float AValue) { return Raw(AValue); }
  TPrint &R(float AValue) { return Raw(AValue); }
  Q_ALWAYS_INLINE TPrint &X8(TAlphaColor AColor) { return Raw(AColor); }
  TPrint &Md5(std::initializer_list<TPiece> APieces)
  {
    for (const TPiece &p : APieces) {
      Raw(char(p.Mode));
      Str(p.Text);
    }
    return *this;
  }
  TPrint &Md5(QStringView AText) { return Str(AText); }
  Q_ALWAYS_INLINE TPrint &LowTrim(QStringView AText) { return Str(AText); }
  // Runs are shaped from their text, font family list and direction alone.
  TPrint &Shaping(const THtmlLayoutRun &R)
  {
    Str(R.Text);
    Str(R.FontFamily);
    return E_(R.TextDirection);
  }
  // The style sheet and the image generation are read for every cell with markup (a key text
  // reads the generation only when the markup holds media, which the markup itself decides).
  TPrint &Markup(const QString &, const QString &, bool *)
  {
    Str(GetEmbeddedStylesHash());
    return I(GetViewerImageGeneration(SceneThreadContext().ActiveViewer));
  }
  TPrint &Fp(const TFp &AFp)
  {
    Raw(uint64_t(AFp.A));
    return Raw(uint64_t(AFp.B));
  }
  TFp Finish(char ADomain)
  {
    Raw(ADomain);
    Fold();
    return {FA, FB};
  }

private:
  // Bytes gather in a buffer on the stack; a full buffer and every long text are folded into
  // the two hashes, each seeding the next (Qt's process seed, random unless QT_HASH_SEED fixes
  // it, and a second one made from it).
  static constexpr size_t KBuffer = 2048;
  template <class T> Q_ALWAYS_INLINE TPrint &Raw(T AValue)
  {
    if (FLen + sizeof(T) > KBuffer) [[unlikely]]
      Fold();
    std::memcpy(FBuf + FLen, &AValue, sizeof(T));
    FLen += sizeof(T);
    return *this;
  }
  Q_ALWAYS_INLINE TPrint &Str(QStringView AText)
  {
    const size_t bytes = size_t(AText.size()) * sizeof(QChar);
    Raw(int64_t(AText.size()));
    if (bytes <= 256) {
      if (FLen + bytes > KBuffer)
        Fold();
      if (bytes)
        std::memcpy(FBuf + FLen, AText.data(), bytes);
      FLen += bytes;
    } else {
      Fold();
      FA = qHashBits(AText.data(), bytes, FA);
      FB = qHashBits(AText.data(), bytes, FB);
    }
    return *this;
  }
  void Fold()
  {
    if (FLen == 0)
      return;
    FA = qHashBits(FBuf, FLen, FA);
    FB = qHashBits(FBuf, FLen, FB);
    FLen = 0;
  }
  size_t FA = size_t(QHashSeed::globalSeed());
  size_t FB = size_t(QHashSeed::globalSeed()) ^ size_t(0x9E3779B97F4A7C15ull);
  size_t FLen = 0;
  char FBuf[KBuffer];
};

// The cell keys made in this process by their fingerprints (see MakeCellContentKey). Like the
// measurement cache it lives from the scene's initialisation to its finalisation; without it
// keys are made each time.
// A cell key is the hex MD5 of its text: kept as its 32 digits, not as a string of its own.
struct TCellKeyDigits {
  char Hex[32];
};
struct TCellKeyMemo {
  std::mutex Lock;
  QHash<TFp, TCellKeyDigits> Current;
  QHash<TFp, TCellKeyDigits> Old;
};
TCellKeyMemo *GCellKeyMemo = nullptr;

// The cell heights beside the measurement cache (FindCellHeightMemo), in the key memo's two
// generations.
struct TCellHeightMemo {
  std::mutex Lock;
  QHash<TFp, float> Current;
  QHash<TFp, float> Old;
};
TCellHeightMemo *GCellHeightMemo = nullptr;
constexpr qsizetype KCellHeightMemoGeneration = 65536;

} // namespace

void InitializeSceneMeasureCache()
{
  if (!GMeasure)
    GMeasure = new TMeasureCache();
  if (!GCellKeyMemo)
    GCellKeyMemo = new TCellKeyMemo();
  if (!GCellHeightMemo)
    GCellHeightMemo = new TCellHeightMemo();
}

void FinalizeSceneMeasureCache()
{
  delete GMeasure;
  GMeasure = nullptr;
  delete GCellKeyMemo;
  GCellKeyMemo = nullptr;
  delete GCellHeightMemo;
  GCellHeightMemo = nullptr;
  ClearInlineProbeMemo();
}

bool TextMeasureCacheActive()
{
  return GMeasure != nullptr;
}

bool TryGetTextMeasureValue(const QString &AKey, float &AValue)
{
  AValue = 0;
  if (!GMeasure)
    return false;
  std::lock_guard<std::mutex> g(GMeasure->Lock);
  const auto it = GMeasure->Values.constFind(AKey);
  if (it == GMeasure->Values.constEnd())
    return false;
  AValue = *it;
  return true;
}

void StoreTextMeasureValue(const QString &AKey, float AValue)
{
  if (!GMeasure)
    return;
  std::lock_guard<std::mutex> g(GMeasure->Lock);
  if (GMeasure->Values.contains(AKey))
    return;
  GMeasure->Values.insert(AKey, AValue);
  GMeasure->Order.push_back(AKey);
  while (GMeasure->Order.size() > size_t(KHtmlMeasureCacheLimit)) {
    GMeasure->Values.remove(GMeasure->Order.front());
    GMeasure->Order.pop_front();
  }
}

int TextMeasureCacheCount()
{
  if (!GMeasure)
    return 0;
  std::lock_guard<std::mutex> g(GMeasure->Lock);
  return int(GMeasure->Values.size());
}

// ---------------------------------------------------------------------------------------------
// Number texts

int64_t SceneKeyRounded(double AValue)
{
  if (std::isnan(AValue))
    return 0;
  // Ties to even in the default rounding mode: adding and taking away 1.5 x 2^52 leaves the
  // nearest integer (a library call per field was a good part of a key's cost).
  constexpr double KMagic = 6755399441055744.0;
  const double r = std::abs(AValue) < 4.0e15 ? (AValue + KMagic) - KMagic : AValue;
  if (r >= 9.2e18)
    return std::numeric_limits<int64_t>::max();
  if (r <= -9.2e18)
    return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

int64_t SceneKeyHundredths(double AValue) { return SceneKeyRounded(AValue * 100.0); }

QString SceneKeyColor(TAlphaColor AColor)
{
  static const char16_t KDigits[] = u"0123456789ABCDEF";
  QString r(8, Qt::Uninitialized);
  for (int i = 0; i < 8; ++i)
    r[i] = QChar(KDigits[(AColor >> (28 - 4 * i)) & 0xF]);
  return r;
}

QString FormatHundredthsList(const QList<float> &AValues)
{
  QString r;
  for (qsizetype i = 0; i < AValues.size(); ++i) {
    if (i > 0)
      r += u',';
    r += QString::number(SceneKeyHundredths(AValues[i]));
  }
  return r;
}

QString BreakTokenKeyText(bool AHasToken, const THtmlTextLayoutBreakToken &AToken)
{
  if (!AHasToken)
    return QStringLiteral("none");
  TKey k(48);
  k.I(AToken.ParagraphIndex).C().I(AToken.FragmentIndex).C().I(AToken.FragmentTextOffset).C()
      .I(AToken.FragmentTextLength).C().E_(AToken.TextDirection).C().I(AToken.EmbeddingLevelHint).C()
      .I(AToken.BidiContextDepth);
  return k.Text();
}

// ---------------------------------------------------------------------------------------------
// Scene keys

// A document's digest is most of its scene key's cost, and one load keys the same text several
// times (the cache probe, the fast and the exact pass) on more than one thread: the thread that
// prepared a message can make it before the view that shows it asks. The memo holds a copy of
// each text, which shares its buffer: while it does, no writer can change those characters
// without detaching first, so the same buffer, start and length is the same text.
namespace {
struct TDocumentDigestMemo {
  std::mutex Lock;
  std::deque<std::pair<QString, std::string>> Entries;
};
TDocumentDigestMemo &DocumentDigestMemo()
{
  static TDocumentDigestMemo memo;
  return memo;
}
} // namespace

static std::string DocumentDigestHex(const QString &AHtml)
{
  const auto same = [&AHtml](const QString &AKept) {
    return AHtml.isSharedWith(AKept) && AHtml.constData() == AKept.constData() && AHtml.size() == AKept.size();
  };
  TDocumentDigestMemo &memo = DocumentDigestMemo();
  {
    std::lock_guard<std::mutex> g(memo.Lock);
    for (const auto &e : memo.Entries)
      if (same(e.first))
        return e.second;
  }
  TKey k(32);
  k.Md5(AHtml);
  std::string hex = k.Bytes();
  // A text without data of its own (null, or raw data) is never found again: not kept (only a
  // text with data is shared with itself).
  if (AHtml.isSharedWith(AHtml)) {
    std::pair<QString, std::string> dropped;
    std::lock_guard<std::mutex> g(memo.Lock);
    for (const auto &e : memo.Entries)
      if (same(e.first))
        return hex;
    memo.Entries.emplace_front(AHtml, hex);
    if (memo.Entries.size() > size_t(KHtmlDocumentDigestMemoEntries)) {
      dropped = std::move(memo.Entries.back());
      memo.Entries.pop_back();
    }
  }
  return hex;
}

void RememberDocumentDigest(const QString &AHtml) { (void)DocumentDigestHex(AHtml); }

QString MakeSceneCacheKey(const QString &AHtml, bool AAllowRemoteImages, bool AFastLayoutPass, float AWidth,
                          int64_t AImageGeneration)
{
  TKey k(96);
  k.Digest(DocumentDigestHex(AHtml)).L("|").R(AWidth).L("|").B(AAllowRemoteImages).L("|img=").I(AImageGeneration).L("|dev=")
      .R(CssDeviceWidth(AWidth)).L("x").R(CssDeviceHeight(0)).L("|fast=").B(AFastLayoutPass);
  return k.Text();
}

QString MakeNestedSceneKey(const QString &AHtml, const QString &AStyle, float AWidth, float ACssViewportWidth,
                           int64_t AImageGeneration)
{
  TKey k(128);
  k.L("nested|").Md5(AHtml).L("|style=").Md5(AStyle).L("|").R(AWidth).L("|css=").R(ACssViewportWidth)
      .L("|img=").I(AImageGeneration).L("|dev=").R(CssDeviceWidth(ACssViewportWidth)).L("x")
      .R(CssDeviceHeight(0));
  return k.Text();
}

QString MakeViewerNestedSceneKey(const QString &AHtml, const QString &AStyle, const IHtmlSceneViewer *AViewer,
                                 float AWidth, float ACssViewportWidth)
{
  return MakeNestedSceneKey(AHtml, AStyle, AWidth, ACssViewportWidth, GetNestedImageGeneration(AHtml, AViewer));
}

QString MakeNestedSourceKey(const QString &AHtml, const QString &AStyle, const IHtmlSceneViewer *AViewer, float AWidth,
                            float ACssViewportWidth)
{
  return QStringLiteral("source|") + MakeViewerNestedSceneKey(AHtml, AStyle, AViewer, AWidth, ACssViewportWidth);
}

QString MakeHtmlHashKey(const QString &AText) { return QStringLiteral("html:") + HtmlMd5Hex(AText); }

static TKey TextMeasureKeyBuild(const THtmlTextLayoutToken &T)
{
  TKey k(512);
  k.L("k=").E_(T.Kind);
  k.L("|src=").I(T.SourceParagraphIndex).C().I(T.SourceFragmentIndex).C().U(T.SourceNodeId).C()
      .I(T.SourceTextOffset).C().I(T.SourceTextLength);
  k.L("|txt=").Md5(T.Text);
  k.L("|collapsed=").H(T.CollapsedTrailingWidth);
  k.L("|dir=").E_(T.TextDirection).C().E_(T.UnicodeBidiKind).C().I(T.BidiLevel).C().I(T.EmbeddingLevelHint).C()
      .I(T.BidiContextDepth);
  k.L("|shape=").I(T.ClusterCount).C().B(T.HasComplexClusters).C().B(T.HasBidiControls).C().LowTrim(T.Style().PrimaryScript)
      .C().LowTrim(T.Style().ShapingFontFamily).C().I(T.Style().ShapingRunCount).C().LowTrim(T.ShapingRunSignature).C()
      .B(T.Style().NeedsComplexShaping);
  k.L("|style=").LowTrim(T.Style().FontFamily).C().H(T.Style().FontSize).C().I(T.Style().FontStyles).C().X8(T.Style().FontColor).C()
      .X8(T.Style().BackgroundColor).C().H(T.Style().LineHeight).C().H(T.Style().LetterSpacing).C().H(T.BaselineOffset);
  k.L("|flags=").B(T.PreserveWhitespace).C().B(T.IsCollapsibleWhitespace).C().B(T.Style().StrikeThrough).C()
      .B(T.IsStructuralBreak).C().B(T.IsTabStop).C().H(T.Style().TabIntervalPx).C().H(T.Style().TabPositionPx).C().E_(T.Style().TabAlignment)
      .C().E_(T.Style().TabLeader);
  k.L("|url=").Md5({Lo(T.Style().LinkHref)});
  const THtmlTextLayoutTokenEmbed &E = T.Embed();
  k.L("|image=").Md5({Lo(E.ImageKey)}).C().H(E.ImageBorderRadius);
  k.L("|control=").E_(E.FormControlKind).C().LowTrim(E.FormControlKey).C().H(E.FormControlMarginLeft).C()
      .H(E.FormControlMarginTop).C().H(E.FormControlMarginRight).C().H(E.FormControlMarginBottom);
  return k;
}

QString TextMeasureKeyText(const THtmlTextLayoutToken &T) { return TextMeasureKeyBuild(T).Text(); }

QString MakeTextMeasureKey(const THtmlTextLayoutToken &AToken) { return TextMeasureKeyBuild(AToken).Hash(); }

TKey &TKey::Shaping(const THtmlLayoutRun &R)
{
  QString shaping;
  if (R.Kind == THtmlLayoutRunKind::mlrText && !TrimAscii(R.Text).isEmpty()) {
    std::vector<THtmlTextShapingRun> runs;
    BuildTextShapingRuns(R.Text, R.FontFamily, int(R.TextDirection), runs);
    shaping = MakeTextShapingRunsKey(runs, int(R.TextDirection));
  }
  return LowTrim(shaping);
}

TKey &TKey::Markup(const QString &AContent, const QString &ANested, bool *AMedia)
{
  S(GetEmbeddedStylesHash());
  const bool media = HtmlHasIntrinsicMedia(AContent + ANested);
  if (AMedia)
    *AMedia = media;
  if (media)
    L("|igen=").I(GetViewerImageGeneration(SceneThreadContext().ActiveViewer));
  return *this;
}

// A key text and its fingerprint are written by the same code (K is TKey or TPrint), so the
// fingerprint reads every field the text does, in the same order.
template <class K> void RunMeasureKeyFields(K &k, const THtmlLayoutRun &R)
{
  k.E_(R.Kind).C().Md5({Tr(R.Text)}).C().LowTrim(R.FontFamily).C().H(R.FontSize).C().B(R.Bold).B(R.Italic)
      .B(R.Underline).B(R.StrikeThrough).C().H(R.LineHeight).C().H(R.LetterSpacing).C().B(R.PreserveWhitespace)
      .B(R.PreserveLineBreaks).B(R.NoWrapText).C().B(R.IsStructuralBreak).C().B(R.IsTabStop).C().H(R.TabIntervalPx).C()
      .H(R.TabPositionPx).C().E_(R.TabAlignment).C().E_(R.TabLeader).C().E_(R.TextDirection).C()
      .E_(R.UnicodeBidiKind).C().Shaping(R).C().E_(R.WordBreakKind).C().E_(R.OverflowWrapKind).C()
      .Md5({Lo(R.ImageUrl), Tr(R.ImageAlt)}).C().H(R.ImageWidth).C().H(R.ImageHeight).C()
      .H(R.ImageWidthPercent).C().H(R.ImageMaxWidthPercent).C().H(R.ImageMaxWidthPx).C().H(R.ImageMaxHeightPx).C()
      .H(R.ImageBorderRadius).C().E_(R.FormControlKind).C().LowTrim(R.FormControlKey).C().H(R.FormControlWidth).C()
      .H(R.FormControlHeight).C().H(R.FormControlMarginLeft).C().H(R.FormControlMarginTop).C()
      .H(R.FormControlMarginRight).C().H(R.FormControlMarginBottom);
}

QString MakeRunMeasureKey(const THtmlLayoutRun &R)
{
  TKey k(400);
  RunMeasureKeyFields(k, R);
  return k.Text();
}

// A content key is its head, the digest of the asked text with the cell's, then its tail, which
// reads the cell alone: a cell asked with another text keeps the tail.
template <class K> void CellContentKeyHeadFields(K &k, const THtmlLayoutCell &Cl, const QString &AText)
{
  k.L("txt=").Md5({Tr(AText), Tr(Cl.Text)});
}

static TKey CellContentKeyHead(const THtmlLayoutCell &Cl, const QString &AText)
{
  TKey k(1024);
  CellContentKeyHeadFields(k, Cl, AText);
  return k;
}

// AMedia, when given, learns whether the cell's markup holds intrinsic media (false without markup).
template <class K> void CellContentKeyTailFields(K &k, const THtmlLayoutCell &Cl, bool *AMedia)
{
  k.L("|runs=").I(Cl.Runs.size());
  for (const THtmlLayoutRun &r : Cl.Runs) {
    k.L("|r");
    RunMeasureKeyFields(k, r);
  }
  const QString content = TrimAscii(Cl.ContentHtml);
  const QString nested = TrimAscii(Cl.NestedHtml);
  k.L("|html=").Md5({Raw(content), Raw(nested)});
  if (!content.isEmpty() || !nested.isEmpty()) {
    k.L("|css=").Markup(content, nested, AMedia);
  } else if (AMedia) {
    *AMedia = false;
  }
  k.L("|img=").Md5({Lo(Cl.ImageUrl), Tr(Cl.ImageAlt), Lo(Cl.BackgroundImageUrl)});
  k.L("|w=").H(Cl.WidthPx).C().H(Cl.WidthPercent).L("|mw=").H(Cl.MinWidthPx).C().H(Cl.MinWidthPercent)
      .L("|xw=").H(Cl.MaxWidthPx).C().H(Cl.MaxWidthPercent);
  k.L("|ih=").H(Cl.ImageWidth).C().H(Cl.ImageHeight).C().H(Cl.ImageWidthPercent).C().H(Cl.ImageMaxWidthPercent).C()
      .H(Cl.ImageMaxWidthPx).C().H(Cl.ImageMaxHeightPx).C().H(Cl.ImageBorderRadius);
  k.L("|pad=").H(Cl.PaddingLeft).C().H(Cl.PaddingTop).C().H(Cl.PaddingRight).C().H(Cl.PaddingBottom).C()
      .H(Cl.PaddingLeftPercent).C().H(Cl.PaddingTopPercent).C().H(Cl.PaddingRightPercent).C()
      .H(Cl.PaddingBottomPercent);
  k.L("|chrome=").B(Cl.HasInlineChrome).C().H(Cl.InlineChromeWidthPx).C().H(Cl.InlineChromeWidthPercent).C()
      .B(Cl.InlineChromeWidthAuto).C().E_(Cl.InlineChromeAlign).C().B(Cl.InlineChromeUsesCellSurface).C()
      .H(Cl.InlineChromePaddingLeft).C().H(Cl.InlineChromePaddingTop).C().H(Cl.InlineChromePaddingRight).C()
      .H(Cl.InlineChromePaddingBottom).C().H(Cl.InlineChromeOuterInsetLeft).C().H(Cl.InlineChromeOuterInsetTop).C()
      .H(Cl.InlineChromeOuterInsetRight).C().H(Cl.InlineChromeOuterInsetBottom);
  k.L("|font=").LowTrim(Cl.FontFamily).C().H(Cl.FontSize).C().H(Cl.LineHeight).C().H(Cl.LetterSpacing);
  k.L("|flags=").B(Cl.Bold).B(Cl.Italic).B(Cl.Underline).B(Cl.StrikeThrough).B(Cl.PreserveWhitespace)
      .B(Cl.PreserveLineBreaks).B(Cl.NoWrapText).B(Cl.OverflowHidden).B(Cl.VisibilityHidden)
      .B(Cl.TableIsPresentation).B(Cl.IsSpanContinuation).B(Cl.IsDivider);
  k.L("|layout=").E_(Cl.Align).C().E_(Cl.VerticalAlign).C().E_(Cl.WordBreakKind).C().E_(Cl.OverflowWrapKind).C()
      .E_(Cl.TextTransform).C().E_(Cl.BoxSizingKind);
  k.L("|span=").I(Cl.ColumnIndex).C().I(Cl.ColSpan).C().I(Cl.RowSpan);
  k.L("|paint=").X8(Cl.BackgroundColor).C().X8(Cl.FontColor).C().X8(Cl.BorderColor).C().H(Cl.BorderWidth).C()
      .H(Cl.BorderRadius).C().B(Cl.HasShadow).C().H(Cl.HeightPx);
}

static TKey CellContentKeyTail(const THtmlLayoutCell &Cl, bool *AMedia = nullptr)
{
  TKey k(1024);
  CellContentKeyTailFields(k, Cl, AMedia);
  return k;
}

static TKey CellContentKeyBuild(const THtmlLayoutCell &Cl, const QString &AText, bool *AMedia = nullptr)
{
  TKey k = CellContentKeyHead(Cl, AText);
  k.K(CellContentKeyTail(Cl, AMedia));
  return k;
}

QString CellContentKeyText(const THtmlLayoutCell &Cl, const QString &AText)
{
  return CellContentKeyBuild(Cl, AText).Text();
}

namespace {

// Cell keys made in this process, found by their fingerprints. A table asks for a cell's keys
// several times within one build (its height, its flow, its paragraphs, its paint key, the
// columns' widths) and every build asks again for cells it saw before, while a key text costs
// its fields formatted, the shaping of each run and MD5 over about a kilobyte. Two generations
// of at most 16,384 fingerprints each, a key kept as its 32 digits (about 2 MB when full; a cell
// asks for three to five keys, so the keys of a mail of about a megabyte stay): a full generation
// becomes the old one and the old one is dropped, and a key found in the old one moves back to
// the new. One lock, held for the map operations alone.
constexpr qsizetype KCellKeyMemoGeneration = 16384;

bool FindCellKey(const TFp &AFp, QString &AKey)
{
  if (!GCellKeyMemo)
    return false;
  TCellKeyMemo &m = *GCellKeyMemo;
  TCellKeyDigits digits;
  {
    std::lock_guard<std::mutex> g(m.Lock);
    if (const auto it = m.Current.constFind(AFp); it != m.Current.constEnd()) {
      digits = *it;
    } else {
      const auto old = m.Old.constFind(AFp);
      if (old == m.Old.constEnd())
        return false;
      digits = *old;
      if (m.Current.size() >= KCellKeyMemoGeneration) {
        m.Old = std::move(m.Current);
        m.Current = QHash<TFp, TCellKeyDigits>();
      }
      m.Current.insert(AFp, digits);
    }
  }
  AKey = QString::fromLatin1(digits.Hex, 32);
  return true;
}

void KeepCellKey(const TFp &AFp, const QString &AKey)
{
  // Keys are MD5 digits; anything else is not kept (and made again when asked for).
  if (!GCellKeyMemo || AKey.size() != 32)
    return;
  TCellKeyDigits digits;
  for (qsizetype i = 0; i < 32; ++i) {
    const char16_t c = AKey[i].unicode();
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
      return;
    digits.Hex[i] = char(c);
  }
  TCellKeyMemo &m = *GCellKeyMemo;
  std::lock_guard<std::mutex> g(m.Lock);
  if (m.Current.size() >= KCellKeyMemoGeneration) {
    m.Old = std::move(m.Current);
    m.Current = QHash<TFp, TCellKeyDigits>();
  }
  m.Current.insert(AFp, digits);
}

// The last content key tails made on this thread, by their fingerprints: a cell asked for with
// another text (its height key asks with its text, its paragraphs key without) needs only a new
// head.
struct TCellTailMemo {
  TFp Fp;
  TKey Tail;
};
constexpr size_t KCellTailMemoSize = 4;
thread_local std::optional<TCellTailMemo> GCellTailMemo[KCellTailMemoSize];
thread_local size_t GCellTailMemoNext = 0;

struct TCellContentPrint {
  TFp Tail;
  TFp Content;
};

TCellContentPrint CellContentPrint(const THtmlLayoutCell &ACell, const QString &AText)
{
  TCellContentPrint r;
  TPrint tail;
  CellContentKeyTailFields(tail, ACell, nullptr);
  r.Tail = tail.Finish('T');
  TPrint head;
  CellContentKeyHeadFields(head, ACell, AText);
  head.Fp(r.Tail);
  r.Content = head.Finish('C');
  return r;
}

QString CellContentKeyOfPrint(const THtmlLayoutCell &ACell, const QString &AText, const TCellContentPrint &APrint)
{
  QString key;
  if (FindCellKey(APrint.Content, key))
    return key;
  const TKey *tail = nullptr;
  for (const std::optional<TCellTailMemo> &memo : GCellTailMemo)
    if (memo && memo->Fp == APrint.Tail) {
      tail = &memo->Tail;
      break;
    }
  TKey k = CellContentKeyHead(ACell, AText);
  if (tail) {
    k.K(*tail);
  } else {
    TKey own = CellContentKeyTail(ACell);
    k.K(own);
    GCellTailMemo[GCellTailMemoNext] = TCellTailMemo{APrint.Tail, std::move(own)};
    GCellTailMemoNext = (GCellTailMemoNext + 1) % KCellTailMemoSize;
  }
  key = k.Hash();
  KeepCellKey(APrint.Content, key);
  return key;
}

template <class K> void CellPaintKeyFields(K &k, const THtmlLayoutCell &Cl)
{
  k.L("|link=").Md5({Lo(Cl.LinkHref)});
  for (const THtmlLayoutRun &r : Cl.Runs)
    k.L("|rl").Md5({Lo(r.LinkHref)});
  k.L("|dir=").E_(Cl.TextDirection).C().E_(Cl.UnicodeBidiKind);
  k.L("|pos=").E_(Cl.PositionKind).C().I(Cl.ZIndex).C().B(Cl.HasPositionLeft).C().H(Cl.PositionLeftPx).C()
      .B(Cl.HasPositionTop).C().H(Cl.PositionTopPx).C().B(Cl.HasPositionRight).C().H(Cl.PositionRightPx).C()
      .B(Cl.HasPositionBottom).C().H(Cl.PositionBottomPx);
  k.L("|flow=").E_(Cl.FloatKind).C().E_(Cl.ClearKind).C().E_(Cl.SectionKind).C().H(Cl.TextIndent).C()
      .B(Cl.MarginLeftAuto).C().B(Cl.MarginRightAuto);
  const float opacity = std::isnan(Cl.Opacity) ? 0.0f : std::clamp(Cl.Opacity, 0.0f, 1.0f);
  k.L("|fx=").H(opacity).C().B(Cl.IsolationIsolate).C().B(Cl.HasTransform).C().H(Cl.TransformTranslateX).C()
      .H(Cl.TransformTranslateY).C().H(Cl.TransformScaleX).C().H(Cl.TransformScaleY).C().H(Cl.TransformRotationDeg).C()
      .H(Cl.TransformOriginX).C().H(Cl.TransformOriginY).C().B(Cl.TransformOriginXIsPercent).C()
      .B(Cl.TransformOriginYIsPercent).C().H(Cl.TransformSkewXDeg).C().H(Cl.TransformSkewYDeg).C().B(Cl.HasFilter).C()
      .H(Cl.FilterBlurPx).C().H(Cl.FilterBrightness).C().H(Cl.FilterGrayscale);
  k.L("|clip=").B(Cl.HasClipPathInset).C().H(Cl.ClipPathInsetTop).C().H(Cl.ClipPathInsetRight).C()
      .H(Cl.ClipPathInsetBottom).C().H(Cl.ClipPathInsetLeft).C().B(Cl.ClipPathInsetTopIsPercent).C()
      .B(Cl.ClipPathInsetRightIsPercent).C().B(Cl.ClipPathInsetBottomIsPercent).C().B(Cl.ClipPathInsetLeftIsPercent);
  k.L("|bg=").E_(Cl.BackgroundSize).C().E_(Cl.BackgroundRepeat).C().E_(Cl.BackgroundPositionX).C()
      .E_(Cl.BackgroundPositionY).C().B(Cl.HasBackgroundWidthPercent).C().H(Cl.BackgroundWidthPercent).C()
      .B(Cl.HasBackgroundHeightPercent).C().H(Cl.BackgroundHeightPercent).C().H(Cl.BackgroundWidthPx).C()
      .H(Cl.BackgroundHeightPx).C().B(Cl.HasBackgroundPositionXPercent).C().H(Cl.BackgroundPositionXPercent).C()
      .B(Cl.HasBackgroundPositionYPercent).C().H(Cl.BackgroundPositionYPercent).C().B(Cl.HasBackgroundPositionXPx).C()
      .H(Cl.BackgroundPositionXPx).C().B(Cl.HasBackgroundPositionYPx).C().H(Cl.BackgroundPositionYPx);
}

} // namespace

QString MakeCellContentKey(const THtmlLayoutCell &ACell, const QString &AText)
{
  return CellContentKeyOfPrint(ACell, AText, CellContentPrint(ACell, AText));
}

namespace {

// What a cell's height key names: its content key's fields with its own text, the width (the
// key rounds it to hundredths, the print keeps its bits), the image generation (the key reads it
// for cells with media only), and the active viewer with its fast pass (the deferred suffix).
TFp CellHeightPrint(const THtmlLayoutCell &ACell, float AWidth)
{
  TPrint p;
  p.Fp(CellContentPrint(ACell, ACell.Text).Content);
  const IHtmlSceneViewer *viewer = SceneThreadContext().ActiveViewer;
  p.H(AWidth).I(GetActiveViewerImageGeneration()).U(uint64_t(reinterpret_cast<uintptr_t>(viewer)));
  p.B(viewer != nullptr && viewer->FastLayoutPassActive());
  return p.Finish('h');
}

} // namespace

bool FindCellHeightMemo(const THtmlLayoutCell &ACell, float AWidth, float &AHeight, THtmlCellHeightPrint *APrint)
{
  if (APrint)
    *APrint = THtmlCellHeightPrint();
  if (!GCellHeightMemo)
    return false;
  const TFp fp = CellHeightPrint(ACell, AWidth);
  TCellHeightMemo &m = *GCellHeightMemo;
  std::lock_guard<std::mutex> g(m.Lock);
  if (const auto it = m.Current.constFind(fp); it != m.Current.constEnd()) {
    AHeight = *it;
    return true;
  }
  const auto it = m.Old.constFind(fp);
  if (it == m.Old.constEnd()) {
    if (APrint)
      *APrint = THtmlCellHeightPrint{uint64_t(fp.A), uint64_t(fp.B), true};
    return false;
  }
  AHeight = *it;
  if (m.Current.size() >= KCellHeightMemoGeneration) {
    m.Old = std::move(m.Current);
    m.Current = QHash<TFp, float>();
  }
  m.Current.insert(fp, AHeight);
  return true;
}

void KeepCellHeightMemo(const THtmlCellHeightPrint &APrint, float AHeight)
{
  if (!GCellHeightMemo || !APrint.Valid)
    return;
  const TFp fp{size_t(APrint.A), size_t(APrint.B)};
  TCellHeightMemo &m = *GCellHeightMemo;
  std::lock_guard<std::mutex> g(m.Lock);
  if (m.Current.contains(fp))
    return;
  if (m.Current.size() >= KCellHeightMemoGeneration) {
    m.Old = std::move(m.Current);
    m.Current = QHash<TFp, float>();
  }
  m.Current.insert(fp, AHeight);
}

void KeepCellHeightMemo(const THtmlLayoutCell &ACell, float AWidth, float AHeight)
{
  if (!GCellHeightMemo)
    return;
  const TFp fp = CellHeightPrint(ACell, AWidth);
  KeepCellHeightMemo(THtmlCellHeightPrint{uint64_t(fp.A), uint64_t(fp.B), true}, AHeight);
}

static TKey CellPaintKeyBuild(const THtmlLayoutCell &Cl, const QString &AText)
{
  TKey k(1024);
  k.L("measure=").S(MakeCellContentKey(Cl, AText));
  CellPaintKeyFields(k, Cl);
  return k;
}

QString CellPaintKeyText(const THtmlLayoutCell &Cl, const QString &AText) { return CellPaintKeyBuild(Cl, AText).Text(); }

QString MakeCellPaintKey(const THtmlLayoutCell &ACell, const QString &AText)
{
  const TCellContentPrint content = CellContentPrint(ACell, AText);
  TPrint paint;
  paint.Fp(content.Content);
  CellPaintKeyFields(paint, ACell);
  const TFp fp = paint.Finish('P');
  QString key;
  if (FindCellKey(fp, key))
    return key;
  TKey k(1024);
  k.L("measure=").S(CellContentKeyOfPrint(ACell, AText, content));
  CellPaintKeyFields(k, ACell);
  key = k.Hash();
  KeepCellKey(fp, key);
  return key;
}

static TKey PaintItemMeasureKeyBuild(const THtmlPaintItem &I, const QStringList *ATokenKeys = nullptr)
{
  TKey k(1024);
  k.L("k=").E_(I.Kind);
  k.L("|control=").E_(I.FormControlKind).C().LowTrim(I.FormControlKey);
  k.L("|sb=").I(I.SourceBlockIndex).C().I(I.SourceBlockCount);
  k.L("|txt=").Md5({Tr(I.Text)}).L("|nested=").Md5({Tr(I.NestedHtml)});
  k.L("|pad=").H(I.PaddingLeft).C().H(I.PaddingTop).C().H(I.PaddingRight).C().H(I.PaddingBottom);
  k.L("|img=").Md5({Lo(I.ImageKey), Lo(I.BackgroundImageKey)});
  k.L("|imgfit=").E_(I.ObjectFit).C().E_(I.ObjectPositionX).C().E_(I.ObjectPositionY).C()
      .B(I.HasObjectPositionXPercent).C().H(I.ObjectPositionXPercent).C().B(I.HasObjectPositionYPercent).C()
      .H(I.ObjectPositionYPercent).C().B(I.HasObjectPositionXPx).C().H(I.ObjectPositionXPx).C()
      .B(I.HasObjectPositionYPx).C().H(I.ObjectPositionYPx).C().H(I.ImageWidthHint).C().H(I.ImageHeightHint);
  k.L("|url=").Md5({Lo(I.Url)});
  k.L("|bt=").S(BreakTokenKeyText(I.HasTextBreakToken, I.TextBreakToken));
  k.L("|tok=").I(I.TextTokens.size());
  const bool haveTokenKeys = ATokenKeys && ATokenKeys->size() == I.TextTokens.size();
  for (qsizetype i = 0; i < I.TextTokens.size(); ++i)
    k.L("|t").S(haveTokenKeys ? ATokenKeys->at(i) : MakeTextMeasureKey(I.TextTokens[i]));
  k.L("|rows=").I(I.TableRowRects.size());
  k.L("|cells=").I(I.TableCells.size());
  for (const THtmlPaintTableCellMeta &c : I.TableCells)
    k.L("|c").I(c.RowIndex).C().I(c.LastRowIndex).C().I(c.ColumnIndex).C().I(c.CellIndex).C().I(c.ColSpan).C()
        .I(c.RowSpan).C().B(c.IsSpanContinuation).C().B(c.HasClippedText).C().S(c.ContentResumeSignature).C()
        .S(BreakTokenKeyText(c.HasTextBreakToken, c.TextBreakToken));
  return k;
}

QString PaintItemMeasureKeyText(const THtmlPaintItem &I) { return PaintItemMeasureKeyBuild(I).Text(); }

QString MakePaintItemMeasureKey(const THtmlPaintItem &AItem) { return PaintItemMeasureKeyBuild(AItem).Hash(); }

QString MakePaintItemMeasureKey(const THtmlPaintItem &AItem, const QStringList &ATokenKeys)
{
  return PaintItemMeasureKeyBuild(AItem, &ATokenKeys).Hash();
}

// ---------------------------------------------------------------------------------------------

bool HtmlHasIntrinsicMedia(const QString &AHtml)
{
  if (TrimAscii(AHtml).isEmpty())
    return false;
  const QString probe = QStringLiteral("img-intrinsic-html|") + HtmlMd5Hex(AHtml);
  float v = 0;
  if (TryGetTextMeasureValue(probe, v))
    return v > 0;
  const bool has = RegExIsMatch(AHtml, QStringLiteral(R"re((?is)<(?:img|picture|svg|video|canvas|object|embed)\b)re"));
  StoreTextMeasureValue(probe, has ? 1.0f : 0.0f);
  return has;
}

int64_t GetNestedImageGeneration(const QString &AHtml, const IHtmlSceneViewer *AViewer)
{
  return HtmlHasIntrinsicMedia(AHtml) ? GetViewerImageGeneration(AViewer) : 0;
}

void ClearSharedSceneCaches()
{
  if (THtmlDocumentSceneCache *cache = DocumentSceneCache())
    cache->Clear();
  ClearNestedSceneCache();
}

} // namespace kivHtml
