#pragma once
// What the CRM views share: the CRM service proxy (replaceable by tests), lenient readers of the
// members of the service's JSON answers, the phone and mail links of a partner, and glyph images.
// UI thread only.
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include "platform/rtl/Json.h"

class ICRMService;

// Where the CRM views get the CRM service: ERPCRMService unless a test puts its own in place
// (restore with nullptr).
extern std::function<std::shared_ptr<ICRMService>()> ERPCrmDienstHook;
std::shared_ptr<ICRMService> ERPCrmDienst();

// A member as text: strings as they are, numbers and Booleans as their JSON text, a missing
// member, null, an array or an object as empty text.
QString ERPCrmJsonText(const TJson &AObjekt, const char *AName);
// A member as number: numbers, Booleans (1/0) and number texts; 0 otherwise.
double ERPCrmJsonZahl(const TJson &AObjekt, const char *AName);
// A member as whole number (rounded); Booleans do not count (true is not 1), 0 otherwise.
int ERPCrmJsonInt(const TJson &AObjekt, const char *AName);
bool ERPCrmJsonWahr(const TJson &AObjekt, const char *AName);
// The JSON value of a server answer, or nullopt for text that is not JSON (depth-capped).
std::optional<TJson> ERPCrmJsonLesen(const QString &AText);

// "tel:" and the digits and "+" of the number; empty when none remain.
QString ERPCrmTelefonLink(const QString &ANummer);
// "mailto:" and the percent-encoded address, when it is one plain address (one "@", no "?", "&",
// ",", ";", blanks, angle brackets or control characters); empty otherwise.
QString ERPCrmMailLink(const QString &AAdresse);

// The bitmap of a glyph name through ERPGlyphBitmapHook (default colour); null without the hook.
QImage ERPCrmGlyphBild(const QString &AName, int AGroesse);

// The views' clock (local time); Now() unless a test puts its own in place (restore with nullptr).
#include "platform/rtl/DateUtils.h"
extern std::function<TDateTime()> ERPCrmJetztHook;
TDateTime ERPCrmJetzt();
