#pragma once
// Controls are created by class name when a mask or a design is built from stored text. Each
// control unit registers a creator for its class names once per process (in its Initialize
// routine); the builder then asks for a class by the name the stored text carries. Names are
// compared ignoring the case of A-Z, as stored designs were written by hand as often as not.
// Safe to use from any thread; creating widgets stays a matter for the UI thread.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

using TKivKlassenErzeuger = std::function<QWidget *(QWidget *AParent)>;

// Registers ACreator under AName. The first registration of a name wins: a second one (or an
// empty name or creator) is ignored and answers false, so a unit initialised twice is harmless.
bool RegisterControlClass(const QString &AName, TKivKlassenErzeuger ACreator);

template <class T>
bool RegisterControlClass(const QString &AName)
{
  return RegisterControlClass(AName, [](QWidget *AParent) -> QWidget * { return new T(AParent); });
}

bool IsControlClassRegistered(const QString &AName);

// A new instance owned by AParent, or null for a name nobody registered.
QWidget *CreateControlByClassName(const QString &AName, QWidget *AParent);

// The registered names as they were registered, in registration order.
QStringList RegisteredControlClasses();
