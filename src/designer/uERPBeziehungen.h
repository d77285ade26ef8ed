#pragma once
// How one module relates to others, derived from the module catalogue and its column rules alone
// (no server call): the columns of a module that refer to another module (N:1 references), the
// modules that refer to it (1:N details) and the many-to-many links it can have (N:M links through
// the link table, and the image archive). The field palette turns them into tree nodes; placing a
// relation object reads the captions and the grid-parent text.
#include <QString>
#include <QVector>

enum class TERPBeziehungsArt { baBezug, baDetail, baVerknuepfung };

struct TERPBeziehung {
  TERPBeziehungsArt Art = TERPBeziehungsArt::baBezug;
  QString Quelle;   // the module the relation is seen from
  QString Modul;    // the related module
  QString Caption;
  QString Feld;     // reference: a column of Quelle; detail: a column of Modul
  QString Wert;     // key column of the referenced side; empty means "id"
  QString Anzeige;  // display column of the referenced module (references only)
  QString Rolle;    // role of an N:M link, for example "bilder"

  // The parent-field text of a grid showing a detail relation; empty for the other kinds.
  QString GridParent() const;
  // A technical one-line description ("customer_id → kunden.id").
  QString Technik() const;
};
using TERPBeziehungen = QVector<TERPBeziehung>;

TERPBeziehungen ERPBezuegeVon(const QString &AModul);
TERPBeziehungen ERPDetailsVon(const QString &AModul);
TERPBeziehungen ERPBildVerknuepfungen(const QString &AModul);
TERPBeziehung ERPVerknuepfung(const QString &AQuelle, const QString &AZiel, const QString &ARolle);
QString ERPModulCaption(const QString &AModul);
QString ERPSpaltenCaption(const QString &AModul, const QString &ASpalte);
// The reference one column carries; false (and an empty target) when it carries none.
bool ERPBezugErmitteln(const QString &AModul, const QString &ASpalte, QString &AWert, QString &AZielModul,
                       QString &AAnzeige);
