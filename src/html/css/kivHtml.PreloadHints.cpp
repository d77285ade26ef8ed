/*
 * Scans HTML and CSS text with regular expressions and collects the URLs a browser would fetch,
 * each with a kind such as stylesheet, script, font or image. ExtractHtmlPreloadHints drives the
 * work: it clears the caller's list, then goes over link tags, source attributes, srcset lists,
 * style blocks and finally the whole text as CSS. Every URL found passes through AddPreloadHint,
 * which decodes it, resolves it against the base and drops repeats. The passes may therefore
 * overlap, and their order decides which entry for a URL is kept.
 */
#include "html/css/kivHtml.PreloadHints.h"

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>
#include <QUrl>

namespace kivHtml {

namespace {

// The first of groups AFrom..ATo that took part and is not empty after trimming.
QString FirstGroup(const TRegexMatch &M, int AFrom, int ATo)
{
  // At most one of the quoting alternatives in a pattern takes part in a match, so the loop picks
  // the one that did. The value comes back untrimmed; an empty attribute such as src="" yields an
  // empty string.
  for (int g = AFrom; g <= ATo; ++g) {
    const TRegexGroup grp = M.Group(g);
    if (grp.Matched() && !TrimAscii(grp.Value).isEmpty())
      return grp.Value;
  }
  return QString();
}

const QString &CssUrlPattern()
{
  // Group 1 is the optional quote and group 2 the URL. In an unquoted url(a.png ) group 2 takes
  // the trailing space too, so callers trim it.
  static const QString p = QStringLiteral(R"re((?is)url\(\s*(["']?)([^)'"]+)\1\s*\))re");
  return p;
}

} // namespace

QString GetTagAttributeValue(const QString &ATag, const QString &AName)
{
  // The name is escaped because it becomes part of a pattern.
  const QString name = EscapeForRegex(AName);
  // The quoted form has to be tried first: on href="a b.css" the unquoted pattern below would stop
  // at the space and return "a with its opening quote. The back reference demands the same closing
  // quote, so title="it's" keeps its apostrophe.
  TRegexMatch m = RegExMatch(ATag, QStringLiteral(R"re((?is)\b)re") + name + QStringLiteral(R"re(\s*=\s*(["'])(.*?)\1)re"));
  if (m.Success())
    return m.Captured(2);
  m = RegExMatch(ATag, QStringLiteral(R"re((?is)\b)re") + name + QStringLiteral(R"re(\s*=\s*([^\s>]+))re"));
  return m.Success() ? m.Captured(1) : QString();
}

// An empty or unlisted value gives hbpkUnknown; a preload link is still stored with that kind.
THtmlBrowserPreloadKind PreloadKindFromAsValue(const QString &AAs)
{
  using K = THtmlBrowserPreloadKind;
  const QString a = AsciiLower(TrimAscii(AAs));
  if (a == u"style")
    return K::hbpkStylesheet;
  if (a == u"image" || a == u"imagesrcset")
    return K::hbpkImage;
  if (a == u"script")
    return K::hbpkScript;
  if (a == u"font")
    return K::hbpkFont;
  return K::hbpkUnknown;
}

THtmlBrowserPreloadKind PreloadKindFromUrl(const QString &AUrl)
{
  using K = THtmlBrowserPreloadKind;
  const QString u = AsciiLower(TrimAscii(AUrl));
  if (u.endsWith(u".css"))
    return K::hbpkStylesheet;
  if (u.endsWith(u".js"))
    return K::hbpkScript;
  for (const char16_t *e : {u".woff", u".woff2", u".ttf", u".otf", u".eot"})
    if (u.endsWith(QStringView(e)))
      return K::hbpkFont;
  for (const char16_t *e : {u".png", u".jpg", u".jpeg", u".gif", u".bmp", u".webp", u".svg"})
    if (u.endsWith(QStringView(e)))
      return K::hbpkImage;
  // Inline images are recognised by their prefix, since their data need not end in a file
  // extension.
  if (u.startsWith(u"data:image/"))
    return K::hbpkImage;
  return K::hbpkUnknown;
}

QString ResolvePreloadUrl(const QString &ABaseUrl, const QString &AUrl)
{
  const QString r = TrimAscii(AUrl);
  if (r.isEmpty())
    return QString();
  if (FastStartsText(u"data:", r) || FastStartsText(u"mailto:", r) || FastStartsText(u"javascript:", r))
    return r;
  // Anything with a scheme returns before the base is looked at, so an unusable base raises the
  // exception only for references without one.
  if (RegExIsMatch(r, QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:")))
    return r;
  const QString baseText = TrimAscii(ABaseUrl);
  if (baseText.isEmpty())
    return r;
  const QUrl base(baseText, QUrl::StrictMode);
  if (!base.isValid() || base.scheme().isEmpty())
    throw EHtmlPreloadBaseUrlError(QStringLiteral("Die Basisadresse \"%1\" ist keine gültige absolute Adresse.").arg(baseText));
  // A fragment keeps the path and query of the base and replaces just its fragment.
  if (r.startsWith(u'#')) {
    QUrl u = base;
    u.setFragment(r.mid(1), QUrl::TolerantMode);
    return u.toString(QUrl::FullyEncoded);
  }
  if (r.startsWith(u"//"))
    return base.scheme() + u':' + r;
  // A query replaces that of the base and drops its fragment: ?y=2 against /a/b?x=1#top gives
  // /a/b?y=2.
  if (r.startsWith(u'?')) {
    QUrl u = base;
    u.setQuery(r.mid(1), QUrl::TolerantMode);
    u.setFragment(QString());
    return u.toString(QUrl::FullyEncoded);
  }
  const QUrl rel(r, QUrl::TolerantMode);
  return base.resolved(rel).toString(QUrl::FullyEncoded);
}

void AddPreloadHint(THtmlBrowserPreloadHints &AHints, const QString &ABaseUrl, const QString &ARawUrl,
                    const QString &AMimeType, const QString &AMedia, THtmlBrowserPreloadKind AKind)
{
  // Trimmed again after decoding, because a character reference can itself stand for white space.
  QString url = TrimAscii(DecodeHtmlCharacterReferences(TrimAscii(ARawUrl)));
  if (url.isEmpty())
    return;
  // With a blank base the URL is stored as written. Otherwise ResolvePreloadUrl may throw, which
  // ends the whole extraction and leaves the hints gathered so far in the list.
  if (!TrimAscii(QStringView(ABaseUrl)).isEmpty())
    url = TrimAscii(ResolvePreloadUrl(ABaseUrl, url));
  if (url.isEmpty())
    return;
  // The first entry for a kind and URL wins, so the media and MIME type of a later duplicate are
  // lost. The same URL under another kind gets its own entry.
  for (const THtmlBrowserPreloadHint &h : AHints)
    if (h.Kind == AKind && SameTextAscii(h.Url, url))
      return;
  AHints.append({url, AKind, TrimAscii(AMedia), TrimAscii(AMimeType)});
}

void AddSrcsetPreloadHints(THtmlBrowserPreloadHints &AHints, const QString &ABaseUrl, const QString &ASrcset)
{
  // Only the first token of each candidate is the URL; "a.png 1x, b.png 2x" adds a.png and b.png
  // and ignores the descriptors.
  for (const QString &piece : ASrcset.split(u',')) {
    QString t = TrimAscii(piece);
    t.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    const QStringList tokens = t.split(u' ', Qt::SkipEmptyParts);
    if (!tokens.isEmpty())
      AddPreloadHint(AHints, ABaseUrl, tokens[0], QString(), QString(), THtmlBrowserPreloadKind::hbpkImage);
  }
}

void ExtractCssPreloadHints(THtmlBrowserPreloadHints &AHints, const QString &ACss, const QString &ABaseUrl)
{
  // URLs already claimed as imports or fonts, in lower case and as written, before decoding and
  // resolving. The last loop compares the same form; without these sets @import url(theme) would
  // be added a second time as an image.
  QSet<QString> imports, fonts;
  for (const TRegexMatch &m :
       RegExMatches(ACss, QStringLiteral(R"re((?is)@import\s+(?:url\(\s*)?(?:"([^"]+)"|'([^']+)'|([^\s;)]+))\s*\)?)re"))) {
    const QString url = TrimAscii(FirstGroup(m, 1, 3));
    if (url.isEmpty() || url.startsWith(u'#'))
      continue;
    imports.insert(AsciiLower(url));
    AddPreloadHint(AHints, ABaseUrl, url, QString(), QString(), THtmlBrowserPreloadKind::hbpkStylesheet);
  }
  for (const TRegexMatch &face : RegExMatches(ACss, QStringLiteral(R"re((?is)@font-face\s*\{(.*?)\})re")))
    for (const TRegexMatch &m : RegExMatches(face.Captured(1), CssUrlPattern())) {
      const QString url = TrimAscii(m.Captured(2));
      if (url.isEmpty() || url.startsWith(u'#'))
        continue;
      fonts.insert(AsciiLower(url));
      AddPreloadHint(AHints, ABaseUrl, url, QString(), QString(), THtmlBrowserPreloadKind::hbpkFont);
    }
  for (const TRegexMatch &m : RegExMatches(ACss, CssUrlPattern())) {
    const QString url = TrimAscii(m.Captured(2));
    if (url.isEmpty() || url.startsWith(u'#'))
      continue;
    const QString lower = AsciiLower(url);
    if (imports.contains(lower) || fonts.contains(lower))
      continue;
    // A URL with no known ending, such as url(/pic/7), counts as an image here.
    THtmlBrowserPreloadKind kind = PreloadKindFromUrl(url);
    if (kind == THtmlBrowserPreloadKind::hbpkUnknown)
      kind = THtmlBrowserPreloadKind::hbpkImage;
    AddPreloadHint(AHints, ABaseUrl, url, QString(), QString(), kind);
  }
}

void ExtractHtmlPreloadHints(const QString &AHtml, const QString &ABaseUrl, THtmlBrowserPreloadHints &AHints)
{
  AHints.clear();
  if (TrimAscii(QStringView(AHtml)).isEmpty())
    return;
  using K = THtmlBrowserPreloadKind;
  for (const TRegexMatch &m : RegExMatches(AHtml, QStringLiteral(R"re((?is)<link\b[^>]*>)re"))) {
    const QString tag = m.Value();
    const QString rel = AsciiLower(GetTagAttributeValue(tag, QStringLiteral("rel")));
    const QString href = GetTagAttributeValue(tag, QStringLiteral("href"));
    const QString as = GetTagAttributeValue(tag, QStringLiteral("as"));
    const QString media = GetTagAttributeValue(tag, QStringLiteral("media"));
    const QString type = GetTagAttributeValue(tag, QStringLiteral("type"));
    // Stylesheet is tested first, so a rel value naming both stylesheet and preload is stored as a
    // stylesheet.
    if (rel.contains(u"stylesheet"))
      AddPreloadHint(AHints, ABaseUrl, href, type, media, K::hbpkStylesheet);
    else if (rel.contains(u"preload") || rel.contains(u"prefetch"))
      AddPreloadHint(AHints, ABaseUrl, href, type, media, PreloadKindFromAsValue(as));
    if (PreloadKindFromAsValue(as) == K::hbpkImage) {
      const QString srcset = GetTagAttributeValue(tag, QStringLiteral("imagesrcset"));
      if (!TrimAscii(srcset).isEmpty())
        AddSrcsetPreloadHints(AHints, ABaseUrl, srcset);
    }
  }
  for (const TRegexMatch &m : RegExMatches(
           AHtml, QStringLiteral(R"re((?is)\b(src|background|data-src|data-original|data-lazy-src|data-background|data-actualsrc|data-orig-src|data-src-retina|poster)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"))) {
    // Group 1 is the attribute name; groups 2 to 4 are the value in double quotes, single quotes
    // or bare.
    const QString v = FirstGroup(m, 2, 4);
    if (!v.isEmpty())
      AddPreloadHint(AHints, ABaseUrl, v, QString(), QString(), K::hbpkImage);
  }
  for (const TRegexMatch &m : RegExMatches(
           AHtml, QStringLiteral(R"re((?is)\b(srcset|data-srcset|imagesrcset)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"))) {
    const QString v = FirstGroup(m, 2, 4);
    if (!v.isEmpty())
      AddSrcsetPreloadHints(AHints, ABaseUrl, v);
  }
  for (const TRegexMatch &m : RegExMatches(AHtml, QStringLiteral(R"re((?is)<style\b[^>]*>(.*?)</style>)re")))
    ExtractCssPreloadHints(AHints, m.Captured(1), ABaseUrl);
  // The whole text is scanned as CSS to reach url() in style attributes. Style block URLs turn up
  // again here, and AddPreloadHint drops those of the same kind.
  ExtractCssPreloadHints(AHints, AHtml, ABaseUrl);
}

} // namespace kivHtml
