#pragma once
// What the ticket-from-mail dialog takes from the server's suggestion for a mail. Qt Core only:
// hostile suggestions are fed to it without a dialog, a frame or a server.
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The server's suggestion text read as a JSON object; anything that is not one object (broken
// JSON, an array, a bare value) gives an empty object, which presets nothing.
QJsonObject ERPTicketVorschlagLesen(const QString &AJson);
// The fields a suggestion presets, in their fixed order, with their values: only keys whose value
// is a non-empty string are taken; any other type counts as missing.
void ERPTicketVorbelegung(const QJsonObject &AVorschlag, QStringList &AFelder, QStringList &AWerte);
