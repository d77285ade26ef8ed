#pragma once
// The lock overview: every record lock the server holds in the tenant, with holder, workstation,
// since when and the last sign of life, and a way for the lock administrator to lift one. The
// session that loses its lock notices it itself through its renewal and turns its mask
// read-only; the overview only says so.
#include <QDialog>
#include <QStringList>

class QLabel;
class TKivERPGrid;
class TERPDialogKnopf;

class TERPSperrListe : public QDialog {
public:
  explicit TERPSperrListe(QWidget *AOwner = nullptr);

  // Fetches the locks again; a failure is shown and leaves the rows without ids.
  void ListeLaden();
  // Asks, then lifts the selected row's lock and reloads; nothing without a selected row.
  void AufhebenKlick();

  // The time of a lock as the list shows it: local time, "hh:nn:ss" today and "dd.mm.yyyy hh:nn"
  // otherwise; empty for an empty text, the text itself when it is no ISO 8601 time.
  static QString ZeitText(const QString &AText);

  TKivERPGrid *Grid() const { return FGrid; }
  QLabel *Info() const { return FInfo; }
  const QStringList &Module() const { return FModule; }
  const QStringList &Ids() const { return FIds; }

private:
  TKivERPGrid *FGrid = nullptr;
  QStringList FModule;
  QStringList FIds;
  QLabel *FInfo = nullptr;
};

// The shell's SperrListeZeigen: without a server sign-in or without the right "sperren:zivod" an
// information box, otherwise the overview, modal.
void ERPSperrListeZeigen();
