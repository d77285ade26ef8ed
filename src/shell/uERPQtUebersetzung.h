#pragma once
// Qt's own texts (standard buttons, file and colour dialogs, context menus of edits) in the
// interface language: the translations Qt ships for it, loaded once the language is chosen.
#include <QString>

// Installs Qt's catalogues for the language code ("de", "en", "fr", ...) on the application,
// replacing those installed by an earlier call. English needs none (Qt's source texts); a
// language Qt has no catalogue for leaves the texts English. True when a catalogue is in force.
bool ERPQtUebersetzungLaden(const QString &ACode);
// The folder searched for the catalogues: KIV_QT_TRANSLATIONS when set, else Qt's own.
QString ERPQtUebersetzungOrdner();
