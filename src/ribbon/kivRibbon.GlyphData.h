#pragma once
// The glyph store: 6,154 SVG documents in four collections, each under the key
// "KRSVG_" + collection + "__" + glyph name, and the list of the 3,074 glyph names.
//
// The documents are data (data/glyphs, compiled in as a compressed Qt resource): the colour
// documents of RibbonIconsColor and of the two quick-access collections are stored, the white
// twins of RibbonIconsWhite are made from their colour documents by DeriveWhiteGlyph. The store
// (keys, names and where each document comes from) is built on the first request; a compiled-in
// document is made when it is first asked for and kept. It runs on the UI thread only and takes no
// lock.
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/rtl/Exception.h"

namespace kivRibbon {

// A key registered twice ("Duplikate nicht zulässig"); the build that meets it fails as a whole.
KIV_DECLARE_EXCEPTION(EListError, Exception)

// The document under AKey (exact, case-sensitive); empty for an empty or unknown key. An empty key
// does not build the store; a failed build raises to the caller and leaves the store absent.
QString GetGlyphSvg(const QString &AKey);
// Appends every glyph name once, in the store's order (lower-cased names compared by code point),
// in the case form of its first registration. Null does nothing and builds nothing.
void ListGlyphNames(QStringList *AList);

// Builds the store unless it exists. Only the two routines above call it.
void EnsureGlyphData();
// Adds one glyph while the store is built; a key already present raises EListError.
void RegisterGlyph(const QString &AKey, const QString &AName, const QString &ADocument);

// The white twin of one RibbonIconsColor glyph: its name (MAIL_ADD becomes mail_add) and the
// document with every paint white and, by the colour document's form, the root rule, the group
// rule or the plain recolouring.
enum class TWhiteRule { wrRoot, wrGroup, wrRecolour };
struct TWhiteGlyph {
  QString Name;
  QString Document;
  TWhiteRule Rule = TWhiteRule::wrRecolour;
};
TWhiteGlyph DeriveWhiteGlyph(const QString &AName, const QString &AColourDocument);
// The white twin's name alone (what DeriveWhiteGlyph gives as Name).
QString WhiteGlyphName(const QString &AName);

// Order of the glyph name list: lower-cased names compared by UTF-16 code unit, so "_" sorts
// after the digits and before the letters ("access_time" before "accessibility").
int CompareGlyphNames(const QString &A, const QString &B);

// Number of builds started in this process (tests check that a built store is not rebuilt).
int GlyphDataBuildCount();

// Test seam: replaces the registrations of a build (null restores the compiled-in data) and drops
// the store, so the next request builds again from the new source.
void SetGlyphRegistrationsForTests(std::function<void()> ARegistrations);

}  // namespace kivRibbon
