#pragma once
// The per-user data folder of the client and its small local settings file lokal.json.
// Other units ask here for the folder or a path in it and never build it themselves.
#include <QString>

#include <memory>

#include "platform/rtl/Json.h"

// Full path of the data folder, without trailing separator. The first call of the process
// creates it (or moves the older folder there); the path then stays fixed.
QString ERPDatenVerzeichnis();
// The data folder joined with AName (a file or subfolder name).
QString ERPDatenDatei(const QString &AName);

// The parsed content of lokal.json, an empty object when it is missing or unusable.
std::unique_ptr<TJson> ERPLokalLaden();
// Text of member AName (a string's content, another value's JSON text), empty when missing.
QString ERPLokalWert(const QString &AName);
// Replaces member AName by the string AWert (moving it to the end) and rewrites the file;
// write failures are swallowed.
void ERPLokalWertSetzen(const QString &AName, const QString &AWert);

QString ERPLetzterBenutzer();
void ERPLetzterBenutzerSetzen(const QString &AName);
QString ERPLetzteVersion();
void ERPLetzteVersionSetzen(const QString &AVersion);

// Forgets the computed data folder (the unit's finalization; tests use it to start over).
void FinalizeERPLokalePfade();
