/*
 * Shared ground of the controls: translation, rights, messages and questions, the flat background
 * and colour arithmetic. Much of it runs through global std::function hooks filled from outside;
 * the functions here test a hook first and fall back to a plain result, such as the untranslated
 * text or a standard message box. The palette is one process-wide value that
 * ERPFlachHintergrundAnwenden reads when called, so a new palette reaches a control only when the
 * background is applied to it again.
 */
#include "controls/kivERP.Basis.h"

#include "platform/rtl/SysUtils.h"
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

// An unset hook is an empty std::function, and calling it throws std::bad_function_call; test it
// before each call.
std::function<bool(const QString &)> ERPRechtPruefer;
std::function<QString(const QString &, const QString &)> ERPSchluesselUebersetzer;
std::function<QString(const QString &)> ERPUebersetzer;
std::function<TKivERPLookupZeilen(const QString &, const QString &, const QString &)> ERPLookupLader;
std::function<TKivERPLookupZeilen(const QString &, const QString &, const QString &, const QStringList &)>
    ERPKontextLookupLader;
std::function<void(const QString &)> ERPLookupDialogOeffner;
std::function<TKivERPGridDaten(const QString &, const QString &, const QString &)> ERPGridDatenLader;
std::function<QString(const QString &, const QString &, const QString &)> ERPDatensatzAnleger;
std::function<void(const QString &, const QString &, int32_t)> ERPDatensatzLoescher;
std::function<QString(const QString &, const QStringList &)> ERPDatensatzEinfueger;
std::function<void(const QString &, const QString &, int32_t, const QStringList &)> ERPDatensatzAktualisierer;
std::function<void(const QString &, const QString &, const QString &, const QString &)> ERPGridDialogOeffner;
std::function<bool(const QString &, const QString &, const QString &, const QString &)> ERPDatensatzDialogOeffner;
std::function<bool(const QString &, const QString &, TKivERPGridZeile &)> ERPDatensatzLader;
std::function<void(const QString &, const QString &)> ERPMeldungAnzeiger;
std::function<bool(const QString &, const QString &)> ERPFrageSteller;

namespace {

TKivERPThemePalette &Palette()
{
  // Built on first use, so static objects of other units can reach it regardless of initialization
  // order.
  static TKivERPThemePalette palette;
  return palette;
}

bool gInitialisiert = false;

int Kanal(double AValue)
{
  // Ties go to the even integer (the default rounding mode of rint).
  return std::clamp(int(std::rint(AValue)), 0, 255);
}

const char kFlachAnfang[] = "/*kivERP-flach*/";
const char kFlachEnde[] = "/*kivERP-flach-ende*/";
const char kFlachEigenschaft[] = "kivERPFlachHintergrund";

QString Farbe(QRgb AColor)
{
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(AColor)).arg(qGreen(AColor)).arg(qBlue(AColor)).arg(qAlpha(AColor));
}

} // namespace

void ERPMeldung(const QString &AText, const QString &ATitel)
{
  if (ERPMeldungAnzeiger) {
    ERPMeldungAnzeiger(ATitel, AText);
    return;
  }
  QMessageBox box(QMessageBox::Information, ERPUebersetze(QStringLiteral("Hinweis")), AText, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool ERPFrage(const QString &AText, const QString &ATitel)
{
  if (ERPFrageSteller)
    return ERPFrageSteller(ATitel, AText);
  QMessageBox box(QMessageBox::Question, ERPUebersetze(QStringLiteral("Frage")), AText,
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::No);
  // Closing the box or pressing Escape counts as No; only the Yes button makes the result true.
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

TModalResult ERPFrageErgebnis(const QString &AText, const std::function<void(TModalResult)> &AErgebnis)
{
  const TModalResult result = ERPFrage(AText) ? mrYes : mrNo;
  // With a callback the answer is delivered there, before this function returns, and mrNone tells
  // the caller that no answer is left to handle.
  if (AErgebnis) {
    AErgebnis(result);
    return mrNone;
  }
  return result;
}

QString ERPUebersetze(const QString &AText)
{
  if (ERPUebersetzer && !AText.isEmpty())
    return ERPUebersetzer(AText);
  return AText;
}

QString ERPUebersetzeFormat(const QString &AText, std::initializer_list<TVarRec> AArgs)
{
  // Translates the pattern before filling it, so the hook sees the text with its placeholders, and
  // the translation must keep them matching the arguments.
  return Format(ERPUebersetze(AText), AArgs);
}

QString ERPUebersetzeFormat(const QString &AText, const std::vector<TVarRec> &AArgs)
{
  return Format(ERPUebersetze(AText), AArgs);
}

TKivERPThemePalette ERPThemePalette()
{
  return Palette();
}

void ERPSetzeThemePalette(const TKivERPThemePalette &APalette)
{
  Palette() = APalette;
}

bool ERPHatRecht(const QString &ARecht)
{
  if (Trim(ARecht).isEmpty())
    return true;
  // Without a checker each right counts as granted, as does a blank right name above.
  if (!ERPRechtPruefer)
    return true;
  return ERPRechtPruefer(ARecht);
}

QString ERPUebersetzeSchluessel(const QString &ASchluessel, const QString &ADefault)
{
  if (Trim(ASchluessel).isEmpty() || !ERPSchluesselUebersetzer)
    return ADefault;
  return ERPSchluesselUebersetzer(ASchluessel, ADefault);
}

void ERPRechtAnwenden(QWidget *AControl, const QString &ARecht, TKivERPRechteModus AModus)
{
  if (!AControl)
    return;
  const bool granted = ERPHatRecht(ARecht);
  if (AModus == TKivERPRechteModus::rmVerbergen) {
    AControl->setVisible(granted);
    // Resets the property the other mode uses, so a control locked earlier is not left disabled
    // when the mode changes to hiding.
    AControl->setEnabled(true);
  } else {
    AControl->setVisible(true);
    AControl->setEnabled(granted);
  }
}

void ERPAnwendenRekursiv(QObject *AObjekt)
{
  if (!AObjekt)
    return;
  // A control may create or delete children while applying; walk a guarded copy.
  QList<QPointer<QObject>> kinder;
  // QPointer turns null when its object is deleted. Children that ERPAnwenden adds beside the
  // current one are not in the copy, but those added below it are visited.
  for (QObject *kind : AObjekt->children())
    kinder.append(kind);
  for (const QPointer<QObject> &kind : kinder) {
    if (!kind)
      continue;
    if (auto *control = dynamic_cast<IKivERPControl *>(kind.data()))
      control->ERPAnwenden();
    // Tested again because ERPAnwenden may have deleted the control itself.
    if (kind)
      ERPAnwendenRekursiv(kind.data());
  }
}

void ERPFlachHintergrundAnwenden(QWidget *AControl)
{
  if (!AControl)
    return;
  const TKivERPThemePalette p = Palette();
  // The rule selects the control by a dynamic property only it carries, so children keep
  // their own look; style sheet text set by others stays as it is.
  AControl->setProperty(kFlachEigenschaft, true);
  // A plain QWidget subclass paints a style sheet background only with this attribute set.
  AControl->setAttribute(Qt::WA_StyledBackground, true);
  QString sheet = AControl->styleSheet();
  const int anfang = sheet.indexOf(QLatin1String(kFlachAnfang));
  if (anfang >= 0) {
    const int ende = sheet.indexOf(QLatin1String(kFlachEnde), anfang);
    // Cuts out the block of an earlier call, both markers included, so repeated calls do not pile
    // up rules; sizeof counts the terminating zero, hence the minus one. Without an end marker,
    // everything from the start marker on goes.
    sheet.remove(anfang, ende < 0 ? sheet.size() - anfang : ende + int(sizeof(kFlachEnde)) - 1 - anfang);
  }
  sheet += QStringLiteral("%1*[%2=\"true\"]{background-color:%3;border:1px solid %4;}%5")
               .arg(QLatin1String(kFlachAnfang), QLatin1String(kFlachEigenschaft), Farbe(p.Inhalt), Farbe(p.Rahmen),
                    QLatin1String(kFlachEnde));
  AControl->setStyleSheet(sheet);
}

TSides ERPRahmenSeiten(const QString &AText, TSides ADefault)
{
  if (AText.isEmpty())
    return ADefault;
  // Starts with no side and skips unknown letters: lb gives left and bottom, while x gives no side
  // at all rather than ADefault.
  TSides result;
  for (const QChar c : AText) {
    switch (c.toUpper().unicode()) {
    case 'L': result |= TSide::Left; break;
    case 'T': result |= TSide::Top; break;
    case 'R': result |= TSide::Right; break;
    case 'B': result |= TSide::Bottom; break;
    default: break;
    }
  }
  return result;
}

QRgb ERPFarbeMischen(QRgb A, QRgb B, float AFaktor)
{
  // A factor that is not a number would turn every channel into garbage; it mixes nothing.
  if (std::isnan(AFaktor) || AFaktor <= 0)
    return A;
  const double f = std::min<double>(AFaktor, 1.0);
  // Black and white at factor 0.5 give 0 + 255 * 0.5 = 127.5 per channel, rounded to 128. Alpha is
  // not mixed but taken from the first colour.
  auto mix = [f](int a, int b) { return Kanal(a + (b - a) * f); };
  return qRgba(mix(qRed(A), qRed(B)), mix(qGreen(A), qGreen(B)), mix(qBlue(A), qBlue(B)), qAlpha(A));
}

QRgb ERPFarbeAufhellen(QRgb AFarbe, float AFaktor)
{
  if (std::isnan(AFaktor))
    return AFarbe;
  const double f = AFaktor;
  // A positive factor moves the channel towards 255, a negative one towards 0: channel 100 becomes
  // 178 at 0.5 (177.5 rounded to even) and 50 at -0.5.
  auto hell = [f](int c) {
    if (f >= 0)
      return Kanal(c + std::min(f, 1.0) * (255 - c));
    return Kanal(c * (1 + std::max(f, -1.0)));
  };
  return qRgba(hell(qRed(AFarbe)), hell(qGreen(AFarbe)), hell(qBlue(AFarbe)), qAlpha(AFarbe));
}

void InitializeKivERPBasis()
{
  // Only the first call resets the palette; a later one would otherwise discard what
  // ERPSetzeThemePalette has set.
  if (gInitialisiert)
    return;
  gInitialisiert = true;
  Palette() = TKivERPThemePalette();
}
