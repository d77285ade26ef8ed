#pragma once
// The module catalogue: the one process-wide, ordered list of the modules the client knows. A
// module is one table of the application server: its id, caption, columns, default sort and the
// seed rows that stand in for server data offline.
#include "core/uERPColumnDef.h"

#include <QString>
#include <QStringList>
#include <QVector>

enum class TERPServerLoader { slKeiner, slArtikel };

struct TERPModulDef {
  QString Id;                      // the server table's name
  QString Caption;                 // German source text, replaced by its translation
  TERPServerLoader ServerLoader = TERPServerLoader::slKeiner;
  QVector<TERPColumnDef> Columns;  // fixed order = order of the cells of every row
  QVector<QStringList> DemoRows;   // seed rows; a row may hold fewer cells than there are columns
  QString Sortierung;              // "ASC" or "DESC"
};

void ERPModulRegistrieren(const QString &AId, const QString &ACaption, TERPServerLoader ALoader,
                          const QVector<TERPColumnDef> &AColumns, const QVector<QStringList> &ADemoRows,
                          const QString &ASortierung);
int ERPModulAnzahl();
// Callers iterate 0 .. ERPModulAnzahl() - 1; any other index gives an empty definition.
void ERPModulAn(int AIndex, TERPModulDef &ADef);
bool ERPModulSuchen(const QString &AId, TERPModulDef &ADef);
bool ERPIstSondermodul(const QString &AId);
// Registers a table the server defines, unless its id is known.
void ERPTabelleRegistrieren(const QString &AId, const QString &ACaption, const QStringList &AFelder,
                            const QStringList &ACaptions);
void ERPMandantModulRegistrieren();
// The tenant module and the 187 built-in modules; runs once.
void ERPModuleRegistrieren();
void ERPModulUebersetzen(TERPModulDef &ADef);
void ERPModuleUebersetzen();

// The 187 built-in definitions as compiled in, in registration order (read by the registration
// and by the start-up benchmark).
QVector<TERPModulDef> ERPEingebauteModule();

// The unit's initialization, called once by the program start.
void InitializeERPModules();
