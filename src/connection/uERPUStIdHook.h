#pragma once
// The online-check hook of the VAT-id check dialog of the record detail mask. Declared here until
// the detail mask has a unit of its own; the connection unit's initialization fills it with
// ERPUStIdOnlinePruefen. Readers test it first: unset means no online check.
#include <QString>

#include <functional>

extern std::function<void(const QString &AModul, const QString &AId, const QString &AUStId, QString &AJson)>
    ERPUStIdOnlinePruefer;
