#pragma once
// Freeing a control from inside its own event handler: the object is deleted once control is
// back in the event loop. A widget disappears at once, so the user never clicks a control that
// is already on its way out. Safe with null and with repeated calls.
class QObject;

void DeferredDelete(QObject *AObject);
