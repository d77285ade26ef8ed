#pragma once
// The data hooks of the workspace: the controls, the detail mask, the mask layout unit and the list
// frame reach module records, rights, settings and server texts through global hooks that they
// declare and this unit fills once at program start (InitializeUERPModulFrame, called by the
// start-up wiring, never from a static initialiser). The same initialization registers two server
// tables in the module catalogue.
//
// Contracts, as the hooks' declarations state them: reading hooks answer empty (or false) offline
// and on a server error; the update and delete hooks raise an Exception with the reason whenever
// the write did not happen (a row version that no longer matches included), so no edit is lost
// unseen; the insert hook answers an empty id offline, for an unknown module and when the write
// was not done, and raises with the server's reason when the server refused it. UI thread only.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "controls/kivERP.Basis.h"
#include "mask/uERPDetailFrame.h"

// Fills the workspace's hooks in their fixed order and registers the two server tables.
void InitializeUERPModulFrame();

// The procedures installed into the hooks (callable directly, too).
// True offline; otherwise whether the signed-in user's rights grant "module:action" (a text
// without ":" names the module and asks for "ansehen").
bool ModulRechtPruefen(const QString &ARecht);
// The module's columns and captions; its rows whose AParentFeld equals AParentId (none for an empty
// id or offline, without a server call; none on a read error).
TKivERPGridDaten GridDatenLaden(const QString &AModul, const QString &AParentFeld, const QString &AParentId);
// Raise Exception with the reason when the record was not deleted / not written.
void DatensatzLoeschen(const QString &AModul, const QString &AId, int32_t ARowVersion);
void DatensatzSpeichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AWerte);
// The new record's id; empty offline, for an unknown module and when nothing was written; raises
// Exception with the server's reason when the server refused the insert.
QString DatensatzAnlegen(const QString &AModul, const QStringList &AWerte);
// One record by id; false (and AZeile emptied) when absent, offline or on an error.
bool GridZeileLaden(const QString &AModul, const QString &AId, TKivERPGridZeile &AZeile);
// The column chooser for a grid of the mask, titled with the module's caption.
TSpaltenAuswahlErgebnis SpaltenAuswahlFuerTabelle(const QString &AModul, const QStringList &ASpalten,
                                                  const QStringList &ACaptions, QStringList &AAuswahl, bool ADarfStandard);
// A user setting, or the tenant default when AStandard is set.
void EinstellungLesen(const QString &AKey, bool AStandard, QString &AWert);
// Writes a user setting, or a tenant default when AStandard is set (raises offline for a default).
void EinstellungSchreiben(const QString &AKey, const QString &AWert, bool AStandard);
// Whether the user holds the right "designen" on the module.
bool DarfDesignenModul(const QString &AModul);
// At most AMax rows (negative: all; 0: none, without a server call) of the module whose column AFeld
// equals AWert (all rows when AFeld is empty); ASpalten the module's column keys. False offline, for
// an unknown module and on a read error.
bool TabellenZeilenLaden(const QString &AModul, const QString &AFeld, const QString &AWert, int AMax, QStringList &ASpalten,
                         QList<QStringList> &AZeilen);
