#pragma once
// Once per program version the client clears what older versions left in its folders: caches
// in the data folder, stray files and big logs in the temporary folder, downloaded updates.
// Layouts designed here and never stored on the server are the only copy and stay.
#include <QString>
#include <QStringList>

// Case-insensitive membership of AName in AListe.
bool NameInListe(const QString &AName, const QStringList &AListe);
// Deletes a file, or a folder with all its contents; a symbolic link is removed as a link and
// never followed. Every error is swallowed.
void EintragLoeschen(const QString &APfad);
// Deletes every direct entry of AOrdner whose name is not in ABehalten; nothing when the folder
// does not exist. An empty list empties the folder and keeps the folder itself.
void OrdnerAufraeumen(const QString &AOrdner, const QStringList &ABehalten);

// The folder the data folder was kept in by older versions.
QString ERPAlterDatenOrdner();
// Where downloaded updates are kept, inside the private temporary folder.
QString ERPUpdateOrdner();

void DatenOrdnerAufraeumen();
void TempOrdnerAufraeumen();
void AllesAufraeumen();
// Runs the clean-up once for AVersion (marker "aufgeraeumt" in lokal.json); never raises.
void VersionsAufraeumen(const QString &AVersion);
