// Images and links of the open record. Both live in generic server tables that point back to the
// record by module and id (bildarchiv with bildzuordnungen, verknuepfungen); the mask keeps no
// state of its own: every action writes through the data hooks and then reads the whole list
// again, so the controls always show the server's state.
#include "mask/uERPDetailFrame.h"

#include <algorithm>
#include <exception>

#include "controls/kivERP.Bildanzeige.h"
#include "controls/kivERP.Bilder.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Verknuepfungen.h"
#include "core/uERPSprache.h"
#include "mask/uERPSuchDialog.h"
#include "platform/rtl/Exception.h"

namespace {

// The names go to the data hooks as module names. A bildarchiv row holds the picture itself (file
// name, content type, caption, Base64 data). A bildzuordnungen row ties one such picture to an
// owner through owner_module, owner_id, image_id and sort_order. A verknuepfungen row ties a
// source record to a target record under a role.
const QString kArchiv = QStringLiteral("bildarchiv");
const QString kZuordnung = QStringLiteral("bildzuordnungen");
const QString kLinks = QStringLiteral("verknuepfungen");

// Case is ignored and the first match wins. The -1 for a missing column may go straight into
// ZeilenZelle, which turns it into empty text.
int SpaltenPosition(const QStringList &AListe, const QString &AKey)
{
  for (int i = 0; i < AListe.size(); ++i)
    if (AListe[i].compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// An index of -1 or one past the end of a short row gives an empty string, so callers need no
// check of their own for missing columns.
QString ZeilenZelle(const QStringList &AZeile, int AIndex)
{
  return AIndex >= 0 && AIndex < AZeile.size() ? AZeile[AIndex] : QString();
}

QString Zelle(const QStringList &ASpalten, const QStringList &AZeile, const QString &AKey)
{
  return ZeilenZelle(AZeile, SpaltenPosition(ASpalten, AKey));
}

bool GleichOhneFall(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// Stable insertion sort by key: equal keys keep the order the server returned.
template <class T, class K>
void StabilSortieren(std::vector<T> &AListe, std::vector<K> &AKeys)
{
  // Both lists must have the same length and order on entry, because each key is moved together
  // with its element.
  for (size_t i = 1; i < AListe.size(); ++i) {
    T e = std::move(AListe[i]);
    K k = AKeys[i];
    size_t j = i;
    // The strict comparison is what keeps the sort stable. With keys 3, 1, 3 the 1 moves to the
    // front, while the last 3 stops behind the first 3 because 3 > 3 is false.
    while (j > 0 && AKeys[j - 1] > k) {
      AListe[j] = std::move(AListe[j - 1]);
      AKeys[j] = AKeys[j - 1];
      --j;
    }
    AListe[j] = std::move(e);
    AKeys[j] = k;
  }
}

// Runs one write hook; the reason of a refusal, or empty when it went through.
template <class F>
QString Schreiben(F &&AWrite)
{
  // An empty result means success to the callers, so an exception without a message has to be
  // given a substitute text; otherwise the refusal would look like a completed write.
  try {
    AWrite();
    return QString();
  } catch (const Exception &e) {
    return e.Message().isEmpty() ? ERPText("Unbekannter Fehler") : e.Message();
  } catch (const std::exception &e) {
    const QString m = QString::fromUtf8(e.what());
    return m.isEmpty() ? ERPText("Unbekannter Fehler") : m;
  }
}

// Without an installed message hook the text is dropped. The reason follows after a blank line,
// unless it is empty or merely repeats the text.
void Melden(const QString &ATitel, const QString &AText, const QString &AGrund)
{
  if (!ERPMeldungAnzeiger)
    return;
  ERPMeldungAnzeiger(ATitel, AGrund.isEmpty() || AGrund == AText ? AText : AText + QStringLiteral("\n\n") + AGrund);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Images.

QString TFrameERPDetail::BildModul(const TERPFieldLayout &AObjekt) const
{
  // An empty entry, "(auto)" and the two picture module names stand for the frame's own module;
  // another name is used as given, trimmed.
  const QString m = AObjekt.GridModul.trimmed();
  if (m.isEmpty() || GleichOhneFall(m, QStringLiteral("artikel_bilder")) ||
      GleichOhneFall(m, QStringLiteral("hersteller_bilder")) || GleichOhneFall(m, QStringLiteral("(auto)")))
    return FModul;
  return m;
}

// Fills the list by joining the assignments of the open record with their archive rows. ASpalten
// may be null when the caller has no need of the column names for later writes.
void TFrameERPDetail::BilderLaden(const QString &AOwnerModul, TBilderSpalten *ASpalten,
                                  std::vector<TKivERPBildEintrag> &AEintraege)
{
  // Cleared before the checks, so a record without id or a missing hook leaves an empty list
  // rather than the previous pictures. ASpalten is not touched in that case.
  AEintraege.clear();
  if (FActiveRecordId.isEmpty() || !ERPGridDatenLader || !ERPDatensatzLader)
    return;
  // Just the column list of this result is used. The picture rows are fetched one at a time
  // further down, and their cells are found by position through these columns.
  const TKivERPGridDaten archiv = ERPGridDatenLader(kArchiv, QStringLiteral("id"), QString());
  const TKivERPGridDaten zuordnungen = ERPGridDatenLader(kZuordnung, QStringLiteral("owner_id"), FActiveRecordId);
  if (ASpalten != nullptr) {
    ASpalten->Archiv = archiv.Spalten;
    ASpalten->Zuordnung = zuordnungen.Spalten;
  }
  const QStringList &zs = zuordnungen.Spalten;
  std::vector<int> sortKeys;
  for (const TKivERPGridZeile &z : zuordnungen.Zeilen) {
    // The query filters by owner id alone. Rows of another module that happen to carry the same id
    // are dropped here.
    if (!GleichOhneFall(Zelle(zs, z.Zellen, QStringLiteral("owner_module")).trimmed(), AOwnerModul))
      continue;
    TKivERPBildEintrag e;
    e.RefId = z.Id;
    e.RefRowVersion = z.RowVersion;
    e.Id = Zelle(zs, z.Zellen, QStringLiteral("image_id")).trimmed();
    TKivERPGridZeile bild;
    // An assignment whose picture cannot be loaded still becomes an entry with its RefId, so
    // BildEntfernen can delete the assignment; the picture fields simply stay unfilled.
    if (!e.Id.isEmpty() && ERPDatensatzLader(kArchiv, e.Id, bild)) {
      e.RowVersion = bild.RowVersion;
      e.Dateiname = Zelle(archiv.Spalten, bild.Zellen, QStringLiteral("file_name"));
      e.Inhaltstyp = Zelle(archiv.Spalten, bild.Zellen, QStringLiteral("content_type"));
      e.Beschriftung = Zelle(archiv.Spalten, bild.Zellen, QStringLiteral("caption"));
      e.Base64 = Zelle(archiv.Spalten, bild.Zellen, QStringLiteral("image_base64"));
    }
    AEintraege.push_back(e);
    bool ok = false;
    const int sort = Zelle(zs, z.Zellen, QStringLiteral("sort_order")).trimmed().toInt(&ok);
    // A missing or unreadable sort_order is replaced by the entry's 1-based load position, as the
    // entry has already been added. Rows with 5, blank and 1 get the keys 5, 2, 1 and are shown in
    // the order third, second, first.
    sortKeys.push_back(ok ? sort : int(AEintraege.size()));
  }
  StabilSortieren(AEintraege, sortKeys);
}

// Every image action ends here. The editor's tag text supplies the owner module that the
// assignments are filtered by.
void TFrameERPDetail::BilderAnzeigen(TKivERPBilder *AEditor)
{
  if (AEditor == nullptr)
    return;
  TBilderSpalten spalten;
  std::vector<TKivERPBildEintrag> eintraege;
  BilderLaden(ERPTagText(AEditor), &spalten, eintraege);
  AEditor->SetEintraege(eintraege);
  // The editor carries the column names between actions as two strings joined with "|": index 0
  // for the archive, index 1 for the assignments. BildHinzufuegen and BilderSortieren split them
  // by these positions, so the order must not change.
  AEditor->SetSpalten({spalten.Archiv.join(u'|'), spalten.Zuordnung.join(u'|')});
}

void TFrameERPDetail::BildHinzufuegen(QObject *Sender, const QString &ADateiname, const QString &AInhaltstyp,
                                      const QString &ABase64)
{
  auto *editor = dynamic_cast<TKivERPBilder *>(Sender);
  if (editor == nullptr || !ERPDatensatzEinfueger || FActiveRecordId.isEmpty())
    return;
  // value() gives an empty string when the index does not exist, and SkipEmptyParts turns that
  // into an empty list. The check below then reads the columns from the server again.
  QStringList archivSpalten = editor->Spalten().value(0).split(u'|', Qt::SkipEmptyParts);
  QStringList zuordnungSpalten = editor->Spalten().value(1).split(u'|', Qt::SkipEmptyParts);
  if (archivSpalten.isEmpty() || zuordnungSpalten.isEmpty()) {
    TBilderSpalten s;
    std::vector<TKivERPBildEintrag> leer;
    BilderLaden(ERPTagText(editor), &s, leer);
    archivSpalten = s.Archiv;
    zuordnungSpalten = s.Zuordnung;
  }
  QStringList archivWerte;
  // The insert hook gets bare values without names, so there must be exactly one value per column
  // in the server's order. Columns not known here, such as the caption, get an empty string to
  // hold their place.
  for (const QString &k : std::as_const(archivSpalten)) {
    const QString key = k.toLower();
    archivWerte << (key == u"file_name"      ? ADateiname
                    : key == u"content_type" ? AInhaltstyp
                    : key == u"image_base64" ? ABase64
                                             : QString());
  }
  // The new picture goes to the end: with three entries shown it gets sort_order 4.
  const int sort = int(editor->Eintraege().size()) + 1;
  QString archivId, zuordnungId;
  // The archive row has to come first because its id goes into the assignment. Both ids are
  // captured by reference, so after an exception they still tell which step was reached.
  const QString grund = Schreiben([&] {
    archivId = ERPDatensatzEinfueger(kArchiv, archivWerte);
    // An insert that returns no id without throwing ends the action here; the message below then
    // appears without a reason.
    if (archivId.isEmpty())
      return;
    QStringList werte;
    for (const QString &k : std::as_const(zuordnungSpalten)) {
      const QString key = k.toLower();
      werte << (key == u"owner_module" ? ERPTagText(editor)
                : key == u"owner_id"   ? FActiveRecordId
                : key == u"image_id"   ? archivId
                : key == u"sort_order" ? QString::number(sort)
                                       : QString());
    }
    zuordnungId = ERPDatensatzEinfueger(kZuordnung, werte);
  });
  // The guard covers the time the message is shown: if the editor is destroyed meanwhile, the
  // pointer becomes null and the reload is skipped.
  QPointer<TKivERPBilder> wache(editor);
  // Success is judged by the two ids, not by the reason, so an insert that fails silently is
  // reported too.
  if (archivId.isEmpty() || zuordnungId.isEmpty())
    Melden(ERPText("Bilder"), ERPTextFmt("Das Bild \"%s\" konnte nicht gespeichert werden.", {ADateiname}), grund);
  // The reload also runs after a failure, so the editor does not go on showing a picture that was
  // not stored.
  if (!wache.isNull())
    BilderAnzeigen(wache);
}

void TFrameERPDetail::BildEntfernen(QObject *Sender, const TKivERPBildEintrag &AEintrag)
{
  auto *editor = dynamic_cast<TKivERPBilder *>(Sender);
  if (editor == nullptr || !ERPDatensatzLoescher)
    return;
  QString grund;
  // The delete is aimed at the assignment, not at the archive row, so the picture itself is not
  // deleted here. An entry without RefId has no assignment to delete and just leads to the reload.
  if (!AEintrag.RefId.isEmpty())
    grund = Schreiben([&] { ERPDatensatzLoescher(kZuordnung, AEintrag.RefId, AEintrag.RefRowVersion); });
  QPointer<TKivERPBilder> wache(editor);
  if (!grund.isEmpty())
    Melden(ERPText("Bilder"), ERPTextFmt("Das Bild \"%s\" konnte nicht entfernt werden.", {AEintrag.Dateiname}), grund);
  if (!wache.isNull())
    BilderAnzeigen(wache);
}

// AIds holds archive ids in the wanted order, and the 1-based position becomes the new sort_order:
// B, A, C is written as B = 1, A = 2, C = 3.
void TFrameERPDetail::BilderSortieren(QObject *Sender, const QStringList &AIds)
{
  auto *editor = dynamic_cast<TKivERPBilder *>(Sender);
  if (editor == nullptr || !ERPDatensatzAktualisierer)
    return;
  // The editor has already moved its entries; each is found by its archive id.
  const std::vector<TKivERPBildEintrag> eintraege = editor->Eintraege();
  const QStringList zuordnungSpalten = editor->Spalten().value(1).split(u'|', Qt::SkipEmptyParts);
  const QString owner = ERPTagText(editor);
  QString grund;
  // The first refusal ends the loop. Positions written before it stay written, and the reload at
  // the end shows the resulting order.
  for (int p = 0; p < AIds.size() && grund.isEmpty(); ++p) {
    for (const TKivERPBildEintrag &e : eintraege) {
      if (!GleichOhneFall(e.Id, AIds[p]))
        continue;
      // The update takes a value for each assignment column, not just the changed one, so owner
      // and image id are sent again with the new position. The row version is the one from the
      // last load; the final reload fetches the current ones.
      if (!e.RefId.isEmpty()) {
        QStringList werte;
        for (const QString &k : zuordnungSpalten) {
          const QString key = k.toLower();
          werte << (key == u"owner_module" ? owner
                    : key == u"owner_id"   ? FActiveRecordId
                    : key == u"image_id"   ? e.Id
                    : key == u"sort_order" ? QString::number(p + 1)
                                           : QString());
        }
        grund = Schreiben([&] { ERPDatensatzAktualisierer(kZuordnung, e.RefId, e.RefRowVersion, werte); });
      }
      break;
    }
  }
  QPointer<TKivERPBilder> wache(editor);
  if (!grund.isEmpty())
    Melden(ERPText("Bilder"), ERPText("Die Reihenfolge der Bilder konnte nicht gespeichert werden."), grund);
  if (!wache.isNull())
    BilderAnzeigen(wache);
}

void TFrameERPDetail::BilderEinrichten(TKivERPBilder *AEditor)
{
  if (AEditor == nullptr)
    return;
  // The handlers capture the frame itself, so the editor must not raise these events after the
  // frame is gone.
  AEditor->OnHinzufuegen = [this](QObject *Sender, const QString &ADatei, const QString &ATyp, const QString &AB64) {
    BildHinzufuegen(Sender, ADatei, ATyp, AB64);
  };
  AEditor->OnEntfernen = [this](QObject *Sender, const TKivERPBildEintrag &AEintrag) { BildEntfernen(Sender, AEintrag); };
  AEditor->OnReihenfolge = [this](QObject *Sender, const QStringList &AIds) { BilderSortieren(Sender, AIds); };
  BilderAnzeigen(AEditor);
}

void TFrameERPDetail::BildanzeigeEinrichten(TKivERPBildanzeige *AAnzeige)
{
  if (AAnzeige == nullptr)
    return;
  std::vector<TKivERPBildEintrag> eintraege;
  // The plain display gets no handlers and writes nothing, so the column names are not requested.
  BilderLaden(ERPTagText(AAnzeige), nullptr, eintraege);
  AAnzeige->SetEintraege(eintraege);
}

// ---------------------------------------------------------------------------------------------
// Links.

void TFrameERPDetail::VerknuepfungenLaden(TKivERPVerknuepfungen *AListe)
{
  if (AListe == nullptr || !ERPGridDatenLader)
    return;
  // The query runs even without a record id, because its columns are needed for later inserts and
  // updates; the rows are discarded further down in that case.
  const TKivERPGridDaten links = ERPGridDatenLader(kLinks, QStringLiteral("source_id"), FActiveRecordId);
  AListe->SetLinkSpalten(links.Spalten);
  const QString ziel = AListe->Zielmodul();
  // Without a target module no target columns can be determined, so both the columns and the
  // entries are emptied.
  if (ziel.isEmpty()) {
    AListe->SetSpalten({}, {}, {});
    AListe->SetEintraege({});
    return;
  }
  const TKivERPGridDaten zielDaten = ERPGridDatenLader(ziel, QStringLiteral("id"), QString());
  QStringList spalten, captions;
  // The grid's tag text lists the wanted columns separated by "|". Names the target module does
  // not have are skipped, and the server's spelling replaces the configured one.
  const QStringList gewuenscht =
      ERPTagText(AListe->Grid()).trimmed().split(u'|', Qt::SkipEmptyParts);
  for (const QString &g : gewuenscht) {
    const int i = SpaltenPosition(zielDaten.Spalten, g.trimmed());
    if (i < 0)
      continue;
    spalten << zielDaten.Spalten[i];
    const QString c = ZeilenZelle(zielDaten.Captions, i);
    captions << (c.isEmpty() ? zielDaten.Spalten[i] : c);
  }
  // Applies when nothing was configured or no configured name matched. Up to six columns are taken
  // in server order, leaving out ids, Base64 data and UTC stamps: id, number, customer_id, name,
  // created_utc gives number and name.
  if (spalten.isEmpty()) {
    for (int i = 0; i < zielDaten.Spalten.size() && spalten.size() < 6; ++i) {
      const QString k = zielDaten.Spalten[i].toLower();
      if (k == u"id" || k.endsWith(u"_id") || k.contains(u"base64") || k.endsWith(u"_utc"))
        continue;
      spalten << zielDaten.Spalten[i];
      const QString c = ZeilenZelle(zielDaten.Captions, i);
      captions << (c.isEmpty() ? zielDaten.Spalten[i] : c);
    }
  }
  AListe->SetSpalten(spalten, captions, {});

  const QStringList &ls = links.Spalten;
  TKivERPVerknuepfungListe eintraege;
  std::vector<int> sortKeys;
  // A record without id owns no links, whatever rows carry an empty source id.
  const QList<TKivERPGridZeile> zeilen = FActiveRecordId.isEmpty() ? QList<TKivERPGridZeile>() : links.Zeilen;
  for (const TKivERPGridZeile &z : zeilen) {
    // The query filters by source id alone, and one table serves every module, target and role. A
    // row belongs to this list only if all three match.
    if (!GleichOhneFall(Zelle(ls, z.Zellen, QStringLiteral("source_module")).trimmed(), FModul) ||
        !GleichOhneFall(Zelle(ls, z.Zellen, QStringLiteral("target_module")).trimmed(), ziel) ||
        !GleichOhneFall(Zelle(ls, z.Zellen, QStringLiteral("role")).trimmed(), AListe->Rolle()))
      continue;
    TKivERPVerknuepfung e;
    e.LinkId = z.Id;
    e.LinkRowVersion = z.RowVersion;
    e.ZielId = Zelle(ls, z.Zellen, QStringLiteral("target_id")).trimmed();
    bool ok = false;
    // An unreadable sort_order counts as 0, which places the link before those numbered from 1. As
    // 0 equals no position, VerknuepfungenSortieren writes a proper number for it at the next
    // reordering.
    e.Sort = Zelle(ls, z.Zellen, QStringLiteral("sort_order")).trimmed().toInt(&ok);
    if (!ok)
      e.Sort = 0;
    e.Bemerkung = Zelle(ls, z.Zellen, QStringLiteral("remark"));
    TKivERPGridZeile zielZeile;
    if (ERPDatensatzLader && !e.ZielId.isEmpty() && ERPDatensatzLader(ziel, e.ZielId, zielZeile)) {
      for (const QString &s : std::as_const(spalten))
        e.Zellen << Zelle(zielDaten.Spalten, zielZeile.Zellen, s);
    } else {
      // A link whose target cannot be loaded stays in the list with its LinkId, so it can still be
      // removed. The row gets as many cells as there are columns, with the notice in the first
      // one.
      for (int i = 0; i < spalten.size(); ++i)
        e.Zellen << (i == 0 ? ERPText("(Datensatz nicht gefunden)") : QString());
    }
    sortKeys.push_back(e.Sort);
    eintraege.push_back(e);
  }
  StabilSortieren(eintraege, sortKeys);
  AListe->SetEintraege(eintraege);
}

void TFrameERPDetail::VerknuepfungHinzufuegen(QObject *Sender)
{
  auto *liste = dynamic_cast<TKivERPVerknuepfungen *>(Sender);
  if (liste == nullptr || FActiveRecordId.isEmpty() || liste->Zielmodul().isEmpty() || !ERPLookupLader ||
      !ERPDatensatzEinfueger)
    return;
  // The first visible column serves as the display text in the search dialog.
  const QString anzeige = liste->Spalten().value(0);
  TKivERPLookupZeilen zeilen = ERPLookupLader(liste->Zielmodul(), anzeige, QString());
  const TKivERPVerknuepfungListe vorhanden = liste->Eintraege();
  // Targets already in this list are not offered again. The same target under another role is
  // still offered, because the list holds just the links of its own role.
  zeilen.erase(std::remove_if(zeilen.begin(), zeilen.end(),
                              [&](const TKivERPLookupZeile &z) {
                                for (const TKivERPVerknuepfung &e : vorhanden)
                                  if (GleichOhneFall(e.ZielId, z.Id))
                                    return true;
                                return false;
                              }),
               zeilen.end());
  TKivERPLookupZeile gewaehlt;
  QPointer<TKivERPVerknuepfungen> wache(liste);
  // Cancelling, a choice without id and a list destroyed while the dialog was open all end the
  // action before anything is written. The guard has to be tested after the dialog, since liste is
  // used again below.
  if (!ERPSuchDialogZeigen(ERPText("Datensatz verknüpfen"), QString(), zeilen, nullptr, nullptr, gewaehlt) ||
      gewaehlt.Id.isEmpty() || wache.isNull())
    return;
  QStringList werte;
  // One value per link column, in the order VerknuepfungenLaden stored them in the list. A new
  // link goes to the end, and its remark starts empty.
  for (const QString &k : liste->LinkSpalten()) {
    const QString key = k.toLower();
    werte << (key == u"source_module"   ? FModul
              : key == u"source_id"     ? FActiveRecordId
              : key == u"target_module" ? liste->Zielmodul()
              : key == u"target_id"     ? gewaehlt.Id
              : key == u"role"          ? liste->Rolle()
              : key == u"sort_order"    ? QString::number(vorhanden.size() + 1)
                                        : QString());
  }
  QString id;
  const QString grund = Schreiben([&] { id = ERPDatensatzEinfueger(kLinks, werte); });
  // The returned id decides, so an insert that yields none without throwing is reported as well.
  if (id.isEmpty())
    Melden(ERPText("Verknüpfungen"), ERPText("Die Verknüpfung konnte nicht gespeichert werden."), grund);
  if (!wache.isNull())
    VerknuepfungenLaden(wache);
}

void TFrameERPDetail::VerknuepfungEntfernen(QObject *Sender, const TKivERPVerknuepfung &AEintrag)
{
  auto *liste = dynamic_cast<TKivERPVerknuepfungen *>(Sender);
  if (liste == nullptr || !ERPDatensatzLoescher)
    return;
  QString grund;
  // This deletes the link row; the target record is not touched. An entry without LinkId leads
  // straight to the reload.
  if (!AEintrag.LinkId.isEmpty())
    grund = Schreiben([&] { ERPDatensatzLoescher(kLinks, AEintrag.LinkId, AEintrag.LinkRowVersion); });
  QPointer<TKivERPVerknuepfungen> wache(liste);
  if (!grund.isEmpty())
    Melden(ERPText("Verknüpfungen"), ERPText("Die Verknüpfung konnte nicht entfernt werden."), grund);
  if (!wache.isNull())
    VerknuepfungenLaden(wache);
}

void TFrameERPDetail::VerknuepfungenSortieren(QObject *Sender, const QStringList &ALinkIds)
{
  auto *liste = dynamic_cast<TKivERPVerknuepfungen *>(Sender);
  if (liste == nullptr || !ERPDatensatzAktualisierer)
    return;
  const TKivERPVerknuepfungListe eintraege = liste->Eintraege();
  const QStringList linkSpalten = liste->LinkSpalten();
  const QString ziel = liste->Zielmodul(), rolle = liste->Rolle();
  QString grund;
  // As with the pictures, the first refusal stops the loop and the reload then shows what was
  // actually stored.
  for (int p = 0; p < ALinkIds.size() && grund.isEmpty(); ++p) {
    for (const TKivERPVerknuepfung &e : eintraege) {
      if (!GleichOhneFall(e.LinkId, ALinkIds[p]))
        continue;
      // Links already at their place are not written. With A, B, C numbered 1 to 3 and the new
      // order B, A, C, B gets 1 and A gets 2, while C is skipped.
      if (e.Sort != p + 1) {
        // The update sends the whole row, so the remark has to be passed along; left out of this
        // chain it would go to the server as empty text.
        QStringList werte;
        for (const QString &k : linkSpalten) {
          const QString key = k.toLower();
          werte << (key == u"source_module"   ? FModul
                    : key == u"source_id"     ? FActiveRecordId
                    : key == u"target_module" ? ziel
                    : key == u"target_id"     ? e.ZielId
                    : key == u"role"          ? rolle
                    : key == u"sort_order"    ? QString::number(p + 1)
                    : key == u"remark"        ? e.Bemerkung
                                              : QString());
        }
        grund = Schreiben([&] { ERPDatensatzAktualisierer(kLinks, e.LinkId, e.LinkRowVersion, werte); });
      }
      break;
    }
  }
  QPointer<TKivERPVerknuepfungen> wache(liste);
  if (!grund.isEmpty())
    Melden(ERPText("Verknüpfungen"), ERPText("Die Reihenfolge der Verknüpfungen konnte nicht gespeichert werden."),
           grund);
  if (!wache.isNull())
    VerknuepfungenLaden(wache);
}

void TFrameERPDetail::VerknuepfungOeffnen(QObject *Sender, const TKivERPVerknuepfung &AEintrag)
{
  auto *liste = dynamic_cast<TKivERPVerknuepfungen *>(Sender);
  if (liste == nullptr || !ERPDatensatzDialogOeffner || liste->Zielmodul().isEmpty() || AEintrag.ZielId.isEmpty())
    return;
  QPointer<TKivERPVerknuepfungen> wache(liste);
  const QString ziel = liste->Zielmodul();
  // This flag lies outside the frame and tells the dialog's side that the parent mask is not
  // editable. It has to be set before the dialog opens.
  ERPDetailElternSchreibgeschuetzt = !FBearbeitbar;
  // The dialog runs inside the list's own click: a failure is shown here, never thrown back
  // through the event loop.
  const QString grund = Schreiben([&] { ERPDatensatzDialogOeffner(ziel, QString(), QString(), AEintrag.ZielId); });
  // Schreiben turns a thrown refusal into text, so this reset is also reached when opening fails
  // and the flag does not stay set for a later dialog.
  ERPDetailElternSchreibgeschuetzt = false;
  if (!grund.isEmpty())
    Melden(ERPText("Verknüpfungen"), ERPText("Der verknüpfte Datensatz konnte nicht geöffnet werden."), grund);
  // Reloaded even when nothing failed, so changes made to the target in the dialog show up in the
  // list's cells.
  if (!wache.isNull())
    VerknuepfungenLaden(wache);
}

void TFrameERPDetail::VerknuepfungenEinrichten(TKivERPVerknuepfungen *AListe)
{
  if (AListe == nullptr)
    return;
  // The handlers capture the frame, so it must outlive the events of the list. They are attached
  // before the first load, and each of them reads the list again after its action.
  AListe->OnHinzufuegen = [this](QObject *Sender) { VerknuepfungHinzufuegen(Sender); };
  AListe->OnEntfernen = [this](QObject *Sender, const TKivERPVerknuepfung &AEintrag) {
    VerknuepfungEntfernen(Sender, AEintrag);
  };
  AListe->OnReihenfolge = [this](QObject *Sender, const QStringList &AIds) { VerknuepfungenSortieren(Sender, AIds); };
  AListe->OnOeffnen = [this](QObject *Sender, const TKivERPVerknuepfung &AEintrag) {
    VerknuepfungOeffnen(Sender, AEintrag);
  };
  VerknuepfungenLaden(AListe);
}
