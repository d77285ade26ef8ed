/*
 * Turns a theme index into the look of the running program: a colour palette, the Fusion style, a
 * Qt style sheet and recoloured widgets. ThemeSetzen drives it: it resolves the index to an
 * effective theme, publishes the palette, finds and prepares a sheet, installs both and then walks
 * the top-level windows through ThemeAnwenden. The chosen index, the sheet in force and the
 * remembered desktop appearance are shared by the whole file, and queries such as ThemePalette and
 * StatusFarbe are answered from them. Without a QApplication the palette, style and widget steps
 * are skipped.
 */
#include "shell/uERPTheme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <optional>

#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPRessourcen.h"
#include "platform/os/Paths.h"
#include "mask/kivERP.Linie.h"
#include "mask/kivERP.Rechteck.h"
#include "ribbon/kivRibbon.BackstageSection.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.SVGImage.h"
#include "ribbon/kivRibbon.Styler.h"

using namespace kivRibbon;

// When set, this function answers WindowsDunkel in place of the desktop's palette, and it is asked
// again on each call.
std::function<bool()> WindowsDunkelHook;

namespace {

// Holds the index as chosen, so 0 stays "system" and is resolved to light or dark on each query.
uint8_t GAktivesTheme = 0;
// Empty means not read yet, which is different from a desktop known to be light.
std::optional<bool> GPlattformDunkel;
QString GAktiverStyle;

// The position in this array is the theme index. ThemeSchluessel writes these words to the setting
// and GespeichertesTheme reads them back, so changing the order or a word would change what stored
// settings mean.
const char *const kSchluessel[] = {"system", "hell", "dunkel", "orvandt"};

const TKivERPThemePalette kHell{0xFF1264A3, 0xFF1264A3, 0xFFFFFFFF, 0xFFE6EEF7, 0xFFEEF3F8, 0xFFBFD0E2,
                                0xFFD7E2EE, 0xFF14263B, 0xFF5B7391, 0xFFCFE3F7, 0xFFE4EFFA, 0xFFFFF2C8};
const TKivERPThemePalette kDunkel{0xFF1F5C8A, 0xFF2E2E2E, 0xFFDCDCDC, 0xFF8A8A8A, 0xFFCFCFCF, 0xFF9A9A9A,
                                  0xFFB8B8B8, 0xFF1F1F1F, 0xFF4A4A4A, 0xFFB9B9B9, 0xFFC8C8C8, 0xFFE8DFA8};

// Judges the desktop by the lightness of its window colour on a scale of 0 to 255: a grey of 240
// is light, a grey of 32 is dark. The answer is about the desktop only while the application
// palette has not been replaced by PlattformStyleSetzen.
bool PlattformDunkelLesen()
{
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return false;
  return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Compares the whole value including alpha, so 0xFFFFFFFF does not match 0x00FFFFFF.
bool In(QRgb AFarbe, std::initializer_list<QRgb> AListe)
{
  for (QRgb f : AListe)
    if (f == AFarbe)
      return true;
  return false;
}

// The platform style the program always runs on; the theme's palette makes it light or dark.
void PlattformStyleSetzen(const TKivERPThemePalette &P)
{
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return;
  // With a style sheet active the application's style is the sheet's wrapper around Fusion.
  static bool fusionGesetzt = false;
  // Fusion is created on the first call. Later the class name is compared only while no sheet is
  // active, because with a sheet the name would be that of the wrapper and would never match.
  // setStyle passes ownership of the style to the application.
  if (!fusionGesetzt ||
      (qApp->styleSheet().isEmpty() && qstrcmp(QApplication::style()->metaObject()->className(), "QFusionStyle") != 0))
    if (QStyle *s = QStyleFactory::create(QStringLiteral("Fusion"))) {
      QApplication::setStyle(s);
      fusionGesetzt = true;
    }
  QPalette pal;
  const QColor text = QColor::fromRgba(P.Text);
  pal.setColor(QPalette::Window, QColor::fromRgba(P.Inhalt));
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Base, QColor::fromRgba(P.Inhalt));
  pal.setColor(QPalette::AlternateBase, QColor::fromRgba(P.Sekundaer));
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::Button, QColor::fromRgba(P.Sekundaer));
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::ToolTipBase, QColor::fromRgba(P.Hinweis));
  pal.setColor(QPalette::ToolTipText, text);
  pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(P.TextGedaempft));
  pal.setColor(QPalette::Highlight, QColor::fromRgba(P.Auswahl));
  pal.setColor(QPalette::HighlightedText, text);
  pal.setColor(QPalette::Link, QColor::fromRgba(P.Akzent));
  pal.setColor(QPalette::Mid, QColor::fromRgba(P.Rahmen));
  pal.setColor(QPalette::Midlight, QColor::fromRgba(P.Linie));
  // setColor without a group writes all groups, so the colours for disabled controls have to come
  // after the general ones or they would be overwritten.
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(P.TextGedaempft));
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(P.TextGedaempft));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(P.TextGedaempft));
  QApplication::setPalette(pal);
}

// A style sheet as text: valid UTF-8 that is not blank; anything else counts as not loadable.
std::optional<QString> StyleText(const QByteArray &ABytes)
{
  QStringDecoder dec(QStringDecoder::Utf8);
  QString text = dec.decode(ABytes);
  if (dec.hasError() || text.trimmed().isEmpty())
    return std::nullopt;
  return text;
}

// Returns what follows the prefix, without any quotation marks. With a prefix length of 8, the
// argument --style="my look.css" gives my look.css.
QString ArgumentWert(const QString &AArgument, int APraefix)
{
  QString wert = AArgument.mid(APraefix);
  wert.remove(QLatin1Char('"'));
  return wert;
}

} // namespace

uint8_t AktivesTheme() { return GAktivesTheme; }

// Freezes the desktop's appearance. It must run before the first theme is set, since a later read
// would return the program's own palette.
void WindowsDunkelMerken()
{
  GPlattformDunkel = PlattformDunkelLesen();
}

bool WindowsDunkel()
{
  if (WindowsDunkelHook)
    return WindowsDunkelHook();
  if (!GPlattformDunkel) {
    // Without a GUI application there is nothing to remember yet; the answer stays open.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
      return false;
    WindowsDunkelMerken();
  }
  return *GPlattformDunkel;
}

// Reduces the chosen index to the one that selects colours and sheets. ThemeSystem becomes 2 on a
// dark desktop and 1 otherwise, and ThemeHaus shares the light look. Other values pass unchanged,
// so callers still have to cope with an index they do not know.
int EffektivesTheme(int AIndex)
{
  switch (AIndex) {
  case ThemeSystem: return WindowsDunkel() ? 2 : 1;
  case ThemeHaus: return 1;
  default: return AIndex;
  }
}

bool IstDunkel() { return EffektivesTheme(GAktivesTheme) == 2; }

// An index outside 0 to 3 gives an empty text, which ThemeSetzen takes as a sign not to store
// anything.
QString ThemeSchluessel(int AIndex)
{
  if (AIndex < 0 || AIndex > 3)
    return {};
  return QString::fromLatin1(kSchluessel[AIndex]);
}

// Everything except 2 gets the light palette, so an unknown index still yields usable colours.
TKivERPThemePalette PaletteFuer(int AEffektiv) { return AEffektiv == 2 ? kDunkel : kHell; }

TKivERPThemePalette ThemePalette() { return PaletteFuer(EffektivesTheme(GAktivesTheme)); }

// Compares the status without regard to case. The three known words have fixed colours, one for
// light and one for dark; every other status, the empty one included, is drawn in the normal text
// colour.
QRgb StatusFarbe(const QString &AStatus)
{
  const bool dunkel = IstDunkel();
  if (AStatus.compare(QLatin1String("erledigt"), Qt::CaseInsensitive) == 0)
    return dunkel ? 0xFF6E6E6E : 0xFF8A8A8A;
  if (AStatus.compare(QLatin1String("faellig"), Qt::CaseInsensitive) == 0)
    return dunkel ? 0xFFB03A1A : 0xFFC43E1C;
  if (AStatus.compare(QLatin1String("uebergeben"), Qt::CaseInsensitive) == 0)
    return dunkel ? 0xFF1F5C8A : 0xFF1264A3;
  return ThemePalette().Text;
}

int GespeichertesTheme(const QStringList &AArgumente)
{
  // The stored setting is only the starting value. Each "--theme=" argument replaces it, so the
  // last one counts. "--theme=Dunkel" gives 2, while an unknown word gives 0 even if a valid theme
  // is stored. A setting that cannot be read is treated as empty and also ends at 0.
  QString wert;
  try {
    wert = ERPEinstellung(QStringLiteral("ui.style"));
  } catch (...) {
    wert.clear();
  }
  static const QString praefix = QStringLiteral("--theme=");
  for (const QString &a : AArgumente)
    if (a.startsWith(praefix))
      wert = a.mid(praefix.size());
  for (int i = 0; i <= 3; ++i)
    if (wert.compare(QLatin1String(kSchluessel[i]), Qt::CaseInsensitive) == 0)
      return i;
  return 0;
}

int GespeichertesTheme() { return GespeichertesTheme(QCoreApplication::arguments()); }

QString StyleDateiSuchen(int AEffektiv, const QStringList &AArgumente, const QString &AProgrammOrdner)
{
  // The arguments are taken in order and the first one naming an existing file wins; a path that
  // does not exist is passed over. "platform" ends the search at once with an empty result.
  // "--style-export=" does not match this prefix, because it has a hyphen where the equals sign
  // would be.
  static const QString praefix = QStringLiteral("--style=");
  for (const QString &a : AArgumente) {
    if (!a.startsWith(praefix))
      continue;
    const QString pfad = ArgumentWert(a, praefix.size());
    if (pfad.compare(QLatin1String("platform"), Qt::CaseInsensitive) == 0)
      return {};
    if (!pfad.isEmpty() && QFileInfo(pfad).isFile())
      return QFileInfo(pfad).absoluteFilePath();
  }
  QString datei;
  if (AEffektiv == 1)
    datei = QStringLiteral("OrvandtLight.Style");
  else if (AEffektiv == 2)
    datei = QStringLiteral("OrvandtDark.Style");
  else
    return {};
  QDir ordner(AProgrammOrdner);
  // Climbs at most six levels and steps up before it looks, so the program's own folder is not
  // examined. Starting at /a/b/c it tries /a/b, then /a, then the root, each with
  // kivComponents/Styles below it. The nearest match wins.
  for (int i = 0; i < 6; ++i) {
    if (!ordner.cdUp())
      break;
    const QString kandidat = ordner.filePath(QStringLiteral("kivComponents/Styles/") + datei);
    if (QFileInfo(kandidat).isFile())
      return kandidat;
  }
  return {};
}

// Rewrites a sheet block by block, dropping fixed sizes of input controls and reducing large
// fonts. It removes all comments, and with them the image blocks, so StyleBilderAuspacken has to
// run first.
QString StyleKompaktieren(const QString &AStyle)
{
  // Comments go first so that braces or declarations inside them do not count.
  QString text = AStyle;
  static const QRegularExpression kommentar(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
  text.remove(kommentar);
  // Anchored at the start of the declaration, so min-height or line-height do not count as a
  // height.
  static const QRegularExpression hoehe(QStringLiteral("^\\s*height\\s*:\\s*([0-9]*\\.?[0-9]+)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression feste(QStringLiteral("^\\s*(height|width)\\s*:"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression schrift(QStringLiteral("^(\\s*font-size\\s*:\\s*)([0-9]*\\.?[0-9]+)(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
  QString ergebnis;
  qsizetype pos = 0;
  while (pos < text.size()) {
    const qsizetype auf = text.indexOf(QLatin1Char('{'), pos);
    const qsizetype zu = auf < 0 ? -1 : text.indexOf(QLatin1Char('}'), auf);
    // Without a further complete pair of braces the remaining text is copied unchanged, which
    // keeps a trailing fragment and ends the loop.
    if (auf < 0 || zu < 0) {
      ergebnis += text.mid(pos);
      break;
    }
    const QString selektor = text.mid(pos, auf - pos);
    QStringList deklarationen = text.mid(auf + 1, zu - auf - 1).split(QLatin1Char(';'));
    const QString klein = selektor.toLower();
    // A plain substring test on the lower-cased selector: "QLineEdit", "QPushButton" and
    // "QComboBox" match, and so does any other name with "box" in it.
    const bool steuerung = klein.contains(QLatin1String("edit")) || klein.contains(QLatin1String("button")) ||
                           klein.contains(QLatin1String("combo")) || klein.contains(QLatin1String("box"));
    bool festeHoehe = false;
    // A first pass looks for a positive height, because a width standing before the height in the
    // block must be dropped too. A width on its own, or beside a height of 0, is kept.
    if (steuerung)
      for (const QString &d : deklarationen) {
        const auto m = hoehe.match(d);
        if (m.hasMatch() && m.captured(1).toDouble() > 0)
          festeHoehe = true;
      }
    QStringList behalten;
    for (const QString &d : deklarationen) {
      // Example: in "QLineEdit { height: 24px; width: 80px; color: red }" the first two
      // declarations go and "QLineEdit { color: red }" remains.
      if (festeHoehe && feste.match(d).hasMatch())
        continue;
      const auto m = schrift.match(d);
      if (m.hasMatch()) {
        // Sizes from 18 upwards become 13 and those from 15 to below 18 become 11, with the unit
        // kept: "font-size: 20px" turns into "font-size: 13px", "16pt" into "11pt". Smaller sizes
        // stay as they are. The larger limit must be tested first.
        const double groesse = m.captured(2).toDouble();
        if (groesse >= 18)
          behalten << m.captured(1) + QStringLiteral("13") + m.captured(3);
        else if (groesse >= 15)
          behalten << m.captured(1) + QStringLiteral("11") + m.captured(3);
        else
          behalten << d;
        continue;
      }
      behalten << d;
    }
    ergebnis += selektor + QLatin1Char('{') + behalten.join(QLatin1Char(';')) + QLatin1Char('}');
    pos = zu + 1;
  }
  return ergebnis;
}

// Works in two passes: the first writes each embedded image to a file, the second points the
// references at those files. Images travel in comments that start with @bild and a name, followed
// by the SVG text on the next lines.
QString StyleBilderAuspacken(const QString &AStyle, const QString &AOrdner)
{
  // The name rule keeps every image inside AOrdner whatever the sheet says.
  static const QRegularExpression block(QStringLiteral("/\\*\\s*@bild\\s+([a-z0-9-]{1,60})\\s*\\n(.*?)\\*/"),
                                        QRegularExpression::DotMatchesEverythingOption);
  QHash<QString, QString> dateien;
  for (auto it = block.globalMatch(AStyle); it.hasNext();) {
    const auto m = it.next();
    const QByteArray svg = m.captured(2).trimmed().toUtf8();
    // A block that does not begin with "<svg" or whose folder cannot be created is passed over,
    // and the rest of the sheet is still processed.
    if (!svg.startsWith("<svg") || !QDir().mkpath(AOrdner))
      continue;
    const QString pfad = QDir(AOrdner).filePath(m.captured(1) + QStringLiteral(".svg"));
    QSaveFile f(pfad);
    // Only a file that was written completely and committed is entered, so no reference can lead
    // to a partial image. If a name occurs twice, the later block replaces the file.
    if (f.open(QIODevice::WriteOnly) && f.write(svg) == svg.size() && f.commit())
      dateien.insert(m.captured(1), pfad);
  }
  static const QRegularExpression verweis(QStringLiteral("url\\(\\s*bild:([a-z0-9-]{1,60})\\s*\\)"));
  QString ergebnis;
  qsizetype pos = 0;
  for (auto it = verweis.globalMatch(AStyle); it.hasNext();) {
    const auto m = it.next();
    const auto datei = dateien.constFind(m.captured(1));
    // A reference without a file keeps its text: pos is not moved, so the stretch is copied with
    // the next piece or at the end.
    if (datei == dateien.cend())
      continue;
    ergebnis += AStyle.mid(pos, m.capturedStart() - pos);
    // Example: url(bild:pfeil) becomes url("ORDNER/pfeil.svg"), with ORDNER standing for the value
    // of AOrdner.
    ergebnis += QStringLiteral("url(\"") + *datei + QStringLiteral("\")");
    pos = m.capturedEnd();
  }
  ergebnis += AStyle.mid(pos);
  return ergebnis;
}

QString AktiverStyle() { return GAktiverStyle; }

// Sets the theme and returns whether a style sheet could be loaded. False is no failure of the
// theme itself: palette and widget colours are applied in either case, just without a sheet. The
// desktop's appearance is remembered before anything else changes.
bool ThemeSetzen(int AIndex, bool ASpeichern, const QStringList &AArgumente)
{
  // The desktop's appearance must be read before the first palette of our own replaces it.
  if (!GPlattformDunkel && qobject_cast<QApplication *>(QCoreApplication::instance()))
    WindowsDunkelMerken();
  // Set before any widget is touched, because ThemeAnwenden and the colour queries derive their
  // palette from this variable.
  GAktivesTheme = uint8_t(AIndex);
  const int e = EffektivesTheme(AIndex);
  const TKivERPThemePalette palette = PaletteFuer(e);
  ERPSetzeThemePalette(palette);

  // Style source: a file named by "--style=", else the resource library's style, else a file
  // from the installation's style folder; "--style=platform" keeps the plain platform style.
  const QString programmOrdner = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  QString datei = StyleDateiSuchen(e, AArgumente, programmOrdner);
  bool platform = false;
  for (const QString &a : AArgumente)
    if (a.compare(QLatin1String("--style=platform"), Qt::CaseInsensitive) == 0)
      platform = true;
  QByteArray bytes;
  bool ausRessource = false;
  if (datei.isEmpty() && !platform && (e == 1 || e == 2)) {
    const QString name = e == 2 ? QStringLiteral("STYLE_DUNKEL") : QStringLiteral("STYLE_HELL");
    ausRessource = ERPLibRessourceLesen(ERPSlotRessourcen, name, bytes);
    if (!ausRessource)
      datei = StyleDateiSuchen(e, AArgumente, programmOrdner);
  }

  bool geladen = false;
  std::optional<QString> style;
  if (!datei.isEmpty()) {
    QFile f(datei);
    if (f.open(QIODevice::ReadOnly))
      style = StyleText(f.readAll());
  } else if (ausRessource) {
    style = StyleText(bytes);
  }
  // Style and palette are in place before the new sheet is installed further down.
  PlattformStyleSetzen(palette);
  // The images go to a folder of their own per sheet in the private temporary folder, so two
  // sheets (or two versions of one) never share a file.
  if (style) {
    // The folder name is made of the first 16 hexadecimal digits of the sheet's hash. The same
    // sheet therefore finds its folder again, and a changed one gets another.
    const QByteArray kennung =
        QCryptographicHash::hash(style->toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    style = StyleBilderAuspacken(*style, ProgramTempFolder() + QStringLiteral("/stil-") + QLatin1String(kennung));
  }
  // The sheet is compacted after unpacking, since compacting deletes the comments that hold the
  // images. Without a sheet the text is empty, and installing it removes the sheet of the previous
  // theme.
  GAktiverStyle = style ? StyleKompaktieren(*style) : QString();
  geladen = style.has_value();
  if (qobject_cast<QApplication *>(QCoreApplication::instance()))
    qApp->setStyleSheet(GAktiverStyle);

  static const QString exportPraefix = QStringLiteral("--style-export=");
  for (const QString &a : AArgumente) {
    if (!a.startsWith(exportPraefix))
      continue;
    const QString ziel = ArgumentWert(a, exportPraefix.size());
    if (ziel.isEmpty())
      continue;
    // Exports the sheet as installed, after compacting and with the image paths filled in. The
    // target is replaced only by the commit. With several export arguments each one is served.
    QSaveFile f(ziel);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(GAktiverStyle.toUtf8());
      f.commit();
    }
  }

  // Windows already open are recoloured here, because colours set on single widgets do not follow
  // the application palette.
  if (qobject_cast<QApplication *>(QCoreApplication::instance()))
    for (QWidget *w : QApplication::topLevelWidgets())
      ThemeAnwenden(w);

  if (ASpeichern) {
    const QString schluessel = ThemeSchluessel(AIndex);
    if (!schluessel.isEmpty()) {
      try {
        ERPEinstellungSetzen(QStringLiteral("ui.style"), schluessel);
        ERPEinstellungenUebertragen();
      } catch (...) {
        // The look has changed already; a choice that cannot be stored now is kept pending.
      }
    }
  }
  return geladen;
}

bool ThemeSetzen(int AIndex, bool ASpeichern)
{
  // The arguments can be asked for only while an application object exists; without one the theme
  // is set as if none had been given.
  return ThemeSetzen(AIndex, ASpeichern, QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

// Colours the ribbon in two steps: first a preset with the colours of the effective theme, then
// the part shared by all themes, taken from the palette. An index other than 1 or 2 gets the white
// preset and the shared part only. A null styler is ignored.
void RibbonStylerAnwenden(TKivRibbonStyler *S, int AEffektiv)
{
  if (!S)
    return;
  const TKivERPThemePalette p = PaletteFuer(AEffektiv);
  if (AEffektiv == 2) {
    S->SetStyle(TKivRibbonStyle::krsStyle2026Black);
    S->SetStyle(TKivRibbonStyle::krsCustom);
    S->SetFaceColor(0xFF3C3C3C);
    S->SetButtonColor(0xFF3C3C3C);
    S->SetButtonHotColor(0xFF505050);
    S->SetButtonCheckedColor(0xFF5C5C5C);
    S->SetButtonPressedColor(0xFF6A6A6A);
    S->SetBorderColor(0xFF585858);
    S->SetTextColor(0xFFF4F4F4);
    S->SetMutedTextColor(0xFFD6D6D6);
    S->SetGlyphColor(0xFFF0F0F0);
    S->SetStatusBarColor(0xFF3C3C3C);
    S->SetStatusBarBorderColor(0xFF5A5A5A);
  } else {
    S->SetStyle(TKivRibbonStyle::krsStyle2026White);
    if (AEffektiv == 1) {
      S->SetFaceColor(0x00000000);
      S->SetButtonHotColor(0xFFDCEAF8);
      S->SetButtonCheckedColor(0xFFC7DDF3);
      S->SetButtonPressedColor(0xFFADCBEB);
      S->SetBorderColor(0xFFC9D8E8);
      S->SetGlyphColor(0xFF1F3B5A);
      S->SetTextColor(p.Text);
      S->SetMutedTextColor(p.TextGedaempft);
      S->SetStatusBarColor(0xFFEAF0F7);
      S->SetStatusBarBorderColor(p.Rahmen);
    }
  }
  S->SetHeaderColor(p.Kopf);
  S->SetQATColor(p.Kopf);
  S->SetQATButtonColor(p.Kopf);
  S->SetQATBorderColor(p.Kopf);
  S->SetQATButtonCheckedColor(p.Akzent);
  S->SetQATButtonHotColor(p.Akzent);
  S->SetQATButtonPressedColor(p.Akzent);
  S->SetQATButtonAccentColor(0xFFFFFFFF);
  S->SetButtonAccentColor(p.Akzent);
  S->SetStatusBarAccentColor(p.Akzent);
  S->SetStatusBarTopBorderColor(p.Akzent);
  S->SetSurfaceColor(p.Sekundaer);
}

// Anything that is not a scroll area is left alone. The size is compared first, so repeated theme
// changes do not set it again.
void ScrollLeistenAnpassen(QWidget *AControl)
{
  auto *box = qobject_cast<QAbstractScrollArea *>(AControl);
  if (!box)
    return;
  // The program runs on Fusion, whose scroll bars never hide themselves; only the width is set.
  if (QScrollBar *v = box->verticalScrollBar(); v && v->width() != 10)
    v->setFixedWidth(10);
  if (QScrollBar *h = box->horizontalScrollBar(); h && h->height() != 10)
    h->setFixedHeight(10);
}

// Maps design colours to the target palette Z and then descends into all child widgets. H and D
// are the light and the dark palette; both are searched, so a colour is recognised whichever theme
// painted it last. Example: a rectangle filled with 0xFFF4F6F9 gets Z.Sekundaer, and the next
// change finds it again through H.Sekundaer or D.Sekundaer. In lines, rectangles and labels a
// colour found in no list stays as it is.
void ThemeFarbenZuordnen(QWidget *AControl, const TKivERPThemePalette &Z, const TKivERPThemePalette &H,
                         const TKivERPThemePalette &D)
{
  if (!AControl)
    return;
  ScrollLeistenAnpassen(AControl);
  const auto linienfarbe = [&](QRgb c) { return In(c, {0xFFD5DCE5, 0xFFB0B0B0, 0xFF8AA1B8, H.Linie, D.Linie, H.Rahmen, D.Rahmen}); };
  // Tested first: a widget with this interface colours itself and skips the mapping below, though
  // its children are still visited.
  if (auto *client = dynamic_cast<IKivERPThemeClient *>(AControl)) {
    client->ERPThemeAnwenden(Z);
  } else if (auto *linie = dynamic_cast<TKivERPLinie *>(AControl)) {
    // A line is drawn as a filled bar: its fill is its stroke.
    if (linienfarbe(linie->Fuellung()))
      linie->SetFuellung(Z.Linie);
  } else if (auto *r = dynamic_cast<TKivERPRechteck *>(AControl)) {
    const QRgb f = r->Fuellung();
    // A fully transparent fill stays transparent, whatever its other channels hold. Of the lists
    // below the first match decides, so their order matters when a colour appears in more than
    // one.
    if (qAlpha(f) != 0) {
      if (linienfarbe(f))
        r->SetFuellung(Z.Linie);
      else if (In(f, {0xFFF3F6FA, 0xFFF4F6F9, 0xFFF7F9FC, H.Sekundaer, D.Sekundaer}))
        r->SetFuellung(Z.Sekundaer);
      else if (In(f, {0xFFFFF4CE, H.Hinweis, D.Hinweis}))
        r->SetFuellung(Z.Hinweis);
      else if (In(f, {0xFFEAF3FA, H.Navigation, D.Navigation}))
        r->SetFuellung(Z.Navigation);
      else if (In(f, {0xFFFFFFFF, H.Inhalt, D.Inhalt}))
        r->SetFuellung(Z.Inhalt);
      else if (In(f, {H.Akzent, D.Akzent}))
        r->SetFuellung(Z.Akzent);
    }
    // The border is mapped independently of the fill, so a transparent rectangle with a visible
    // frame still gets the new frame colour.
    if (qAlpha(r->Rand()) != 0 && linienfarbe(r->Rand()))
      r->SetRand(Z.Rahmen);
  } else if (auto *label = qobject_cast<QLabel *>(AControl)) {
    // Only a label with a colour of its own carries a design colour; the others follow the palette.
    if (label->testAttribute(Qt::WA_SetPalette) &&
        label->palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
      const QRgb c = label->palette().color(QPalette::WindowText).rgba();
      QRgb neu = c;
      if (In(c, {0xFF5B6B7F, 0xFF5A6472, 0xFF3C3C3C, 0xFF6E86A0, 0xFF8AA1B8, H.TextGedaempft, D.TextGedaempft}))
        neu = Z.TextGedaempft;
      else if (In(c, {0xFF1F3A5F, 0xFF1F1F1F, 0xFF1F2A36, 0xFF303030, 0xFF404040, 0xFF000000, H.Text, D.Text}))
        neu = Z.Text;
      else if (In(c, {0xFF3A6EA5, 0xFF2F6FB3, H.Akzent, D.Akzent}))
        neu = Z.Akzent;
      // The palette is written only when the colour really changes, which spares the label a
      // needless palette change.
      if (neu != c) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(neu));
        label->setPalette(pal);
      }
    }
  } else if (auto *aktion = dynamic_cast<TKivRibbonBackstageAction *>(AControl)) {
    aktion->SetTextColor(Z.Text);
  } else if (auto *svg = dynamic_cast<TKivSvgImage *>(AControl)) {
    const QRgb c = svg->FixedColor();
    // 0 means the glyph's own colours: not a fixed colour, so nothing to map.
    if (c != 0 && c != 0xFFFFFFFF)
      svg->SetFixedColor(In(c, {0xFF3A6EA5, 0xFF2F6FB3, H.Akzent, D.Akzent}) ? Z.Akzent : Z.Text);
  }
  for (QObject *kind : AControl->children())
    if (auto *w = qobject_cast<QWidget *>(kind))
      ThemeFarbenZuordnen(w, Z, H, D);
}

// Entry point for a single widget tree, used by ThemeSetzen for each top-level window. It takes
// the theme in force, so it also suits a window created later. Null is ignored.
void ThemeAnwenden(QWidget *AControl)
{
  if (!AControl)
    return;
  const TKivERPThemePalette ziel = ThemePalette();
  // Only a window gets the background colour directly; a child passed in has its design colours
  // mapped and keeps its own background.
  if (AControl->isWindow()) {
    QPalette pal = AControl->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(ziel.Inhalt));
    AControl->setPalette(pal);
    AControl->setAutoFillBackground(true);
  }
  ThemeFarbenZuordnen(AControl, ziel, kHell, kDunkel);
  AControl->update();
}

// Returns the name of the thin variant if the glyph library has one, otherwise the name unchanged.
// An empty name or one already ending in "_thin" is returned as it is, so calling this twice does
// no harm.
QString DuenneGlyphe(const QString &AName)
{
  if (AName.isEmpty() || AName.endsWith(QLatin1String("_thin"), Qt::CaseInsensitive))
    return AName;
  // The lookup uses lower case but the result keeps the caller's spelling: "Save" is looked up
  // with "save_thin" at the end and returned as "Save_thin".
  if (!TryGetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + AName.toLower() + QStringLiteral("_thin")).isEmpty())
    return AName + QStringLiteral("_thin");
  return AName;
}
