#pragma once
// The CRM window's self-test on a real screen: borderless frame, ribbon as caption, status bar
// with size grip and zoom control, the scalable content hull, the my-week page, zooming,
// maximising within the work area, restoring, saving the window state and closing. One protocol
// line per check ("OK    CRM: ", "FEHL  CRM: ", "INFO  CRM: ") and three pictures under the
// prefix + "crm-1-fenster.png", "crm-2-zoom125.png", "crm-3-maximiert.png". The user's stored
// window place and pages are put back afterwards. UI thread only.
#include <QString>
#include <QStringList>

// True when every check passed and nothing raised.
bool ERPCrmFensterSelbsttestAusfuehren(QStringList &AProtokoll, const QString &APraefix);
