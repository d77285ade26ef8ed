#pragma once
// The program's light and dark look: the chosen theme index and its resolution against the
// desktop's appearance, the twelve-colour palette of the ERP controls, the ribbon styler's
// colours, the Qt style sheet loaded for the theme, the recolouring of forms built with fixed
// design colours, the documents' status colours and the thin ribbon glyphs. UI thread only.
#include <QRgb>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "controls/kivERP.Basis.h"

class QWidget;
namespace kivRibbon {
class TKivRibbonStyler;
}

// Theme indexes: 0 follows the desktop, 1 light, 2 dark, 3 the house style (looks like 1).
inline constexpr int ThemeSystem = 0;
inline constexpr int ThemeHell = 1;
inline constexpr int ThemeDunkel = 2;
inline constexpr int ThemeHaus = 3;

// The current index; 0 until ThemeSetzen runs.
uint8_t AktivesTheme();
// 1 or 2 for the indexes 0-3 (0 by the desktop's appearance); other values come back unchanged.
int EffektivesTheme(int AIndex);
// The effective theme of AktivesTheme is dark.
bool IstDunkel();
// The desktop uses a dark appearance: the lightness of the platform palette's window colour as
// it was before the program set a palette of its own (below 128 is dark; light without a GUI).
bool WindowsDunkel();
// Remembers the platform palette's appearance now; ThemeSetzen does it before its first change,
// so a call is only needed when something else sets the application palette earlier.
void WindowsDunkelMerken();
// Tests replace the desktop query; an empty function restores the platform reading.
extern std::function<bool()> WindowsDunkelHook;

// The setting value of an index ("system", "hell", "dunkel", "orvandt"); empty for others.
QString ThemeSchluessel(int AIndex);
// The dark palette for 2, the light one for anything else.
TKivERPThemePalette PaletteFuer(int AEffektiv);
// The palette of the effective theme of AktivesTheme.
TKivERPThemePalette ThemePalette();
// The colour of a document status (compared ignoring case); other statuses get palette Text.
QRgb StatusFarbe(const QString &AStatus);

// The index stored for the user: the setting "ui.style" (an error reads as empty), replaced by
// the last "--theme=" argument; the first key equal to it ignoring case, else 0.
int GespeichertesTheme();
int GespeichertesTheme(const QStringList &AArgumente);

// Switches the theme: palette, style sheet, every top-level window re-themed; with ASpeichern
// the key is written to "ui.style" and sent at once (errors ignored). True when a style sheet
// was loaded, false when the plain platform style (Fusion with the theme's palette) is used.
bool ThemeSetzen(int AIndex, bool ASpeichern);
bool ThemeSetzen(int AIndex, bool ASpeichern, const QStringList &AArgumente);
// The style sheet ThemeSetzen made active (compacted); empty for the plain platform style.
QString AktiverStyle();

// Colours a ribbon styler for an effective theme; nothing for a null styler.
void RibbonStylerAnwenden(kivRibbon::TKivRibbonStyler *AStyler, int AEffektiv);
// Re-applies the theme to a window or a control tree (a window gets a solid Inhalt background).
void ThemeAnwenden(QWidget *AControl);
// The "_thin" variant of a ribbon glyph name when the glyph store has it, else the name.
QString DuenneGlyphe(const QString &AName);

// Steps, public for the tests.
// Replaces design colours by target colours over the tree, parents before children; both
// source palettes count as design colours, so a second run after a switch follows the switch.
void ThemeFarbenZuordnen(QWidget *AControl, const TKivERPThemePalette &AZiel,
                         const TKivERPThemePalette &AHell, const TKivERPThemePalette &ADunkel);
// Scroll areas get always-shown scroll bars 10 pixels thick.
void ScrollLeistenAnpassen(QWidget *AControl);
// Heights of edits, buttons, combos and boxes dropped, large font sizes reduced (18+ → 13, 15+ → 11).
QString StyleKompaktieren(const QString &AStyle);
// A style sheet carries the images its rules use as SVG text in comment blocks
// "/* @bild NAME" ... "*/" (NAME: lower-case letters, digits and "-"), referenced as
// "url(bild:NAME)". Writes each image to AOrdner as NAME.svg and points the references at those
// files; a reference to an image the sheet does not carry is left as it is (Qt draws nothing).
QString StyleBilderAuspacken(const QString &AStyle, const QString &AOrdner);
// A style file for the effective theme: a "--style=" argument's existing file ("platform":
// none at once), else "kivComponents/Styles/<file>" in up to six folders above AProgrammOrdner.
QString StyleDateiSuchen(int AEffektiv, const QStringList &AArgumente, const QString &AProgrammOrdner);
