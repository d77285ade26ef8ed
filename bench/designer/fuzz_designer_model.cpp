// libFuzzer: a mask layout JSON is installed in the designer (offline), the surface stored back,
// a change recorded and undone, the design saved to the local layout file and read again. The
// objects collected after the undo must be the objects that were installed, and the saved text
// must read back to as many objects as were collected. Every preview is built offscreen on the
// way, for up to three sections, rebuilt from its layout and painted, so hostile colours, sizes,
// section lists and glyph maps reach the preview code. Then the nesting runs on it: the
// after-modification sequence on selections the input chooses, the repair, paste and duplicate.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <exception>

#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "designer/uDetailDesign.h"
#include "dock/designsurface/kivERP.DesignSurface.h"

namespace {

TfrmDetailDesign *FuzzDesigner()
{
  static TfrmDetailDesign *d = [] {
    static QTemporaryDir heim;
    qputenv("HOME", heim.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (heim.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (heim.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kiv_fuzz_designer_model";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // Boxes are recorded, never shown.
    ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
    ERPModuleRegistrieren();
    TERPModulDef def;
    ERPModulSuchen(QStringLiteral("kunden"), def);
    DetailDesignOeffnen(def, {}, nullptr, QString());
    return DetailDesignInstanz();
  }();
  return d;
}

// After the repair no container chain on the surface may loop (within the walk's bound).
void FuzzKeineSchleife(TfrmDetailDesign *AD)
{
  QHash<QString, QString> eltern;
  for (const TERPFieldLayout &l : AD->FlaechenObjekte())
    eltern.insert(l.Key.toLower(), TfrmDetailDesign::ContainerBezugLesen(l.Parent).Key.toLower());
  for (auto it = eltern.cbegin(); it != eltern.cend(); ++it) {
    QSet<QString> gesehen{it.key()};
    QString c = it.value();
    for (int i = 0; i < 30 && !c.isEmpty() && eltern.contains(c); ++i) {
      if (gesehen.contains(c))
        std::abort();
      gesehen.insert(c);
      c = eltern.value(c);
    }
  }
}

// Nesting: the after-modification sequence on selections chosen by the input's bytes (moved by
// a few units), the repair, copy and paste, and duplicating. Pasted and duplicated objects never
// take a key that was in use.
void FuzzVerschachteln(TfrmDetailDesign *AD, const uint8_t *AData, size_t ASize)
{
  QList<QWidget *> alle;
  for (QObject *c : AD->Surface()->children())
    if (auto *w = qobject_cast<QWidget *>(c); w && AD->ItemVon(w))
      alle << w;
  if (alle.isEmpty())
    return;
  for (int runde = 0; runde < 3; ++runde) {
    QList<QWidget *> wahl;
    for (int i = 0; i < alle.size(); ++i)
      if (AData[(size_t(i) * 7 + size_t(runde)) % ASize] & 1)
        wahl << alle[i];
    AD->Surface()->SelectControls(wahl);
    const qreal dx = qreal(AData[size_t(runde) % ASize] % 41) - 20;
    for (QWidget *w : wahl)
      TKivERPDesignSurface::SetControlBounds(w, TKivERPDesignSurface::ControlBounds(w).translated(dx, -dx / 2));
    AD->FlaecheGeaendert();
    FuzzKeineSchleife(AD);
  }
  AD->HierarchieReparieren();
  FuzzKeineSchleife(AD);
  QSet<QString> vorher;
  for (const TERPFieldLayout &l : AD->FelderSammeln())
    vorher.insert(l.Key.toLower());
  AD->Surface()->SelectControls(alle.mid(0, int(ASize % 5) + 1));
  AD->KopierenClick();
  AD->EinfuegenClick();
  AD->btnDuplizierenClick();
  // The selection holds the new copies, or the sources again when nothing was copied.
  for (int i = 0; i < AD->Surface()->SelectionCount(); ++i) {
    QWidget *w = AD->Surface()->Selection(i);
    if (const TERPFieldLayout *l = AD->ItemVon(w); l && !alle.contains(w) && vorher.contains(l->Key.toLower()))
      std::abort();
  }
  FuzzKeineSchleife(AD);
  AD->FelderSammeln();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  TfrmDetailDesign *d = FuzzDesigner();
  if (!d || ASize > 65536)
    return 0;
  TERPFieldLayoutArray layout;
  try {
    layout = FelderAusJson(QString::fromUtf8(reinterpret_cast<const char *>(AData), int(ASize)));
  } catch (const std::exception &) {
    return 0;
  }
  if (layout.size() > 300)
    return 0;
  d->DesignSetzen(layout);
  // Previews of further sections, each rebuilt from its layout and painted.
  const QStringList sektionen = d->Sektionen().mid(0, 3);
  for (const QString &s : sektionen) {
    d->SektionZeigen(s);
    for (QObject *c : d->Surface()->children())
      if (auto *w = qobject_cast<QWidget *>(c); w && d->ItemVon(w))
        d->VorschauAktualisieren(w);
    QImage bild(640, 480, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&bild);
    if (QWidget *leinwand = d->Surface()->parentWidget())
      leinwand->render(&p);
  }
  if (!sektionen.isEmpty())
    d->SektionZeigen(sektionen.first());
  d->DesignSetzen(layout);
  const TERPFieldLayoutArray erst = d->FelderSammeln();
  d->AenderungFesthalten();
  d->btnUndoClick();
  if (d->FelderSammeln() != erst)
    std::abort();
  d->btnRedoClick();
  d->btnSaveClick();
  const TERPDesign gelesen = DesignLaden(QStringLiteral("kunden"));
  if (gelesen.Felder.size() != erst.size())
    std::abort();
  FuzzVerschachteln(d, AData, ASize);
  return 0;
}
