#pragma once
// Preload hints: a textual scan of an HTML text (no tree) for the style sheets, images, scripts
// and fonts it will need, as a de-duplicated list of absolute URLs with a kind.
//
// Contract: this unit never fetches anything; it only names resources. Its callers (the
// preparation pipeline and the viewer) fetch a hint only through the safe resource loader with
// the per-request remote flag, which is off unless the user allowed remote content for the
// message. URLs with "javascript:", "mailto:", "data:" or any other scheme pass through here
// unchanged, exactly as found; refusing what must not be loaded is the loader's job.
//
// A base URL that is not a usable absolute URI raises EHtmlPreloadBaseUrlError to the caller of
// ExtractHtmlPreloadHints; relative references resolve as RFC 3986 section 5 says.
#include <QList>
#include <QString>

#include <cstdint>

#include "platform/rtl/Exception.h"

namespace kivHtml {

KIV_DECLARE_EXCEPTION(EHtmlPreloadBaseUrlError, Exception)

enum class THtmlBrowserPreloadKind : uint8_t { hbpkUnknown, hbpkStylesheet, hbpkImage, hbpkScript, hbpkFont };

struct THtmlBrowserPreloadHint {
  QString Url;
  THtmlBrowserPreloadKind Kind = THtmlBrowserPreloadKind::hbpkUnknown;
  QString Media;
  QString MimeType;
};
using THtmlBrowserPreloadHints = QList<THtmlBrowserPreloadHint>;

void ExtractHtmlPreloadHints(const QString &AHtml, const QString &ABaseUrl, THtmlBrowserPreloadHints &AHints);
void ExtractCssPreloadHints(THtmlBrowserPreloadHints &AHints, const QString &ACss, const QString &ABaseUrl);
void AddPreloadHint(THtmlBrowserPreloadHints &AHints, const QString &ABaseUrl, const QString &ARawUrl,
                    const QString &AMimeType, const QString &AMedia, THtmlBrowserPreloadKind AKind);
void AddSrcsetPreloadHints(THtmlBrowserPreloadHints &AHints, const QString &ABaseUrl, const QString &ASrcset);
QString GetTagAttributeValue(const QString &ATag, const QString &AName);
THtmlBrowserPreloadKind PreloadKindFromAsValue(const QString &AAs);
THtmlBrowserPreloadKind PreloadKindFromUrl(const QString &AUrl);
QString ResolvePreloadUrl(const QString &ABaseUrl, const QString &AUrl);

} // namespace kivHtml
