#pragma once
// The tabbed document area of a shell window. Every opened thing (a module, the dashboard, a
// placeholder page) is one document: a dock panel whose content is a page owned by the area, so
// it can be a tab, part of a group, a floating window or auto-hidden. Documents are named by the
// caller's tag; the panel id is derived from the tag so a stored dock layout finds the panel
// again after the documents are reopened. The owner may veto every close, including one from the
// tab's own close button.
#include "platform/rtl/Lookup3.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace kivDockManager {
class TkivDockManager;
struct TkivDockPalette;
} // namespace kivDockManager


// Panel id of a tag: characters outside A-Z, a-z, 0-9, "-", "." and "_" become "_", the result is
// cut to 96 characters, then "-" and the hash of the tag's UTF-16 code units (little endian) as 8
// upper-case hex digits follow. The suffix for duplicates is added by the area.
QString DokumentIdAusTag(const QString &ATag);

class TERPDokumentBereich;
// Asked before a document closes; setting AErlaubt to false keeps it.
using TERPDokumentSchliessenEvent = std::function<void(TERPDokumentBereich *Sender, QWidget *ASeite, bool &AErlaubt)>;

class TERPDokumentBereich : public QObject {
public:
  struct TDokument {
    QString Id;
    QString Tag;
    QPointer<QWidget> Seite;
  };

  TERPDokumentBereich(QObject *AOwner, QWidget *AParent);
  ~TERPDokumentBereich() override;

  kivDockManager::TkivDockManager *Dock() const { return FDock.data(); }

  void ThemeAnwenden();
  // Adds a document and answers its page, in which the caller builds the content.
  QWidget *Hinzufuegen(const QString &ATag, const QString &ACaption, bool ASchliessbar = true);
  // Index of the first document whose tag equals ATag ignoring case; -1 when none.
  int Finden(const QString &ATag) const;
  void Aktivieren(int AIndex);
  void Schliessen(int AIndex);
  void AlleSchliessen();
  void AlleAndocken();
  void AnordnungZuruecksetzen();
  void SetzeCaption(int AIndex, const QString &ACaption);
  void SetzeTag(int AIndex, const QString &ATag);

  int Anzahl() const { return int(FDoks.size()); }
  QWidget *Seite(int AIndex) const;
  QString Tag(int AIndex) const;
  QString Id(int AIndex) const;
  int AktiverIndex() const;
  QWidget *AktiveSeite() const { return Seite(AktiverIndex()); }
  QString AktiverTag() const { return Tag(AktiverIndex()); }

  // Stores the open documents, the active tag and the dock layout as a user setting.
  void ZustandSpeichern(const QString &AKey);
  // Reopens stored documents through AOeffnen (one tag per call; it normally calls Hinzufuegen).
  // True when the stored value held a "docs" array.
  bool ZustandLaden(const QString &AKey, const std::function<void(const QString &ATag)> &AOeffnen);

  // The dock colours derived from the ERP theme palette.
  static kivDockManager::TkivDockPalette DokumentDockPalette();

  std::function<void(QObject *Sender)> OnWechsel;
  TERPDokumentSchliessenEvent OnVorSchliessen;
  std::function<void(QObject *Sender, QKeyEvent *AEvent)> OnTaste;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  int IndexVonId(const QString &AId) const;
  QString ReferenzPanel() const;
  void InDieMitte(QString AReferenz, bool ANurSchwebende);
  bool PanelFrei(const QString &AId) const;
  void Wechsel();
  void PanelAktiviert(const QString &AId);
  void PanelSchliessen(const QString &AId, bool &ACanClose);
  void LayoutGeaendert();

  QPointer<kivDockManager::TkivDockManager> FDock;
  QList<std::shared_ptr<TDokument>> FDoks;
  QString FLetzteId;
  QString FVorgabeId;
};
