#pragma once
// Where file dialogs start: the user's documents folder, not the program's working folder.
#include <QString>

// The documents folder of the user (XDG_DOCUMENTS_DIR, else ~/Documents) when it exists,
// else the home folder.
QString DokumentenOrdner();
// A proposed file: a bare name (or a relative path) is placed in the documents folder; an
// absolute path and an empty text stay as they are.
QString ImDokumentenOrdner(const QString &ADatei);
