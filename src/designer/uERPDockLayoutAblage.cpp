/*
 * Keeps each layout as the text of one setting and the public names in a second setting, joined
 * with "|". Reading tries the user's value and then the default of the same key; writing and
 * deleting set the values first and transfer them together at the end.
 */
#include "designer/uERPDockLayoutAblage.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPSprache.h"
#include "platform/rtl/Exception.h"

namespace {

const QString kAblageListe = QStringLiteral("designer.layouts");

void AblageListeSchreiben(const QStringList &AListe)
{
  ERPEinstellungSetzen(kAblageListe, AListe.join(QLatin1Char('|')));
}

} // namespace

// The leading dot is replaced by a prefix of its own: " .Start " becomes
// "designer.dock.intern.Start", "Start" becomes "designer.dock.Start".
QString TERPDockLayoutAblage::EinstellungsSchluessel(const QString &AName)
{
  const QString name = AName.trimmed();
  if (name.startsWith(QLatin1Char('.')))
    return QStringLiteral("designer.dock.intern.") + name.mid(1);
  return QStringLiteral("designer.dock.") + name;
}

QStringList TERPDockLayoutAblage::Liste()
{
  return ERPEinstellung(kAblageListe).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

bool TERPDockLayoutAblage::ReadLayout(const QString &AName, QString &AJson)
{
  const QString key = EinstellungsSchluessel(AName);
  AJson = ERPEinstellung(key);
  // Blank text counts as not stored, here and in the result. AJson is overwritten even when the
  // answer is false.
  if (AJson.trimmed().isEmpty())
    AJson = ERPStandardEinstellung(key);
  return !AJson.trimmed().isEmpty();
}

void TERPDockLayoutAblage::WriteLayout(const QString &AName, const QString &AJson)
{
  const QString name = AName.trimmed();
  if (name.isEmpty())
    return;
  // A key longer than the server takes would stay pending and hold up every later transfer.
  if (name.size() > MaxNamenLaenge)
    throw Exception(ERPTextFmt(QStringLiteral("Der Name des Layouts ist zu lang (höchstens %d Zeichen)."), {MaxNamenLaenge}));
  // Read before writing: the first read loads the settings and would drop a value set before it.
  QStringList liste = Liste();
  ERPEinstellungSetzen(EinstellungsSchluessel(name), AJson);
  if (!name.startsWith(QLatin1Char('.'))) {
    // Names are compared without case, so saving a listed layout again adds no second entry.
    bool da = false;
    for (const QString &n : liste)
      da = da || QString::compare(n, name, Qt::CaseInsensitive) == 0;
    if (!da) {
      liste << name;
      AblageListeSchreiben(liste);
    }
  }
  ERPEinstellungenUebertragen();
}

void TERPDockLayoutAblage::DeleteLayout(const QString &AName)
{
  const QString name = AName.trimmed();
  const QStringList liste = Liste();
  // Deleting means storing an empty value, which ReadLayout takes as missing; a default under the
  // same key then shows through.
  ERPEinstellungSetzen(EinstellungsSchluessel(name), QString());
  QStringList rest;
  for (const QString &n : liste)
    if (QString::compare(n, name, Qt::CaseInsensitive) != 0)
      rest << n;
  AblageListeSchreiben(rest);
  ERPEinstellungenUebertragen();
}

// A listed name whose layout text is blank in both the user's settings and the defaults is left
// out.
QStringList TERPDockLayoutAblage::LayoutNames()
{
  QStringList namen;
  QString json;
  for (const QString &n : Liste())
    if (!n.startsWith(QLatin1Char('.')) && ReadLayout(n, json))
      namen << n;
  return namen;
}
