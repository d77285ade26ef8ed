#pragma once
// What a host offers to scripts: the registry of native functions, host variables, host
// objects, constants and classes, and the bridge through which scripts reach host objects.
//
// Host objects are QObjects. The bridge reads their meta-object: Q_PROPERTY for properties
// and fields (MEMBER properties), Q_INVOKABLE methods and public slots for methods,
// Q_INVOKABLE constructors for Create, Q_ENUM for enumeration names. Indexed and default
// properties have no counterpart in Qt; a host class offers them through
// IkpsIndexedProperties. docs/script-bridge.md describes the whole design.
#include "script/kivPascalScript.Values.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <span>
#include <vector>

namespace kivPascalScript {

// Arguments of a native routine, in call order. A view: the callee must not keep it.
using TkpsArgs = std::span<const TkpsValue>;
using TkpsNativeFunction = std::function<TkpsValue(TkpsArgs AArgs)>;
using TkpsGetter = std::function<TkpsValue()>;
using TkpsSetter = std::function<void(const TkpsValue &AValue)>;
// Makes a bare instance of a registered class when no invokable constructor fits.
using TkpsObjectFactory = std::function<QObject *()>;
// Decides what `Free` on an object means; the interpreter frees only what the script created.
using TkpsFreeHandler = std::function<void(QObject *AObj)>;

struct TkpsHostFunction {
  QString Name;
  int MinArgs = 0;
  int MaxArgs = 0;  // -1: no upper limit
  TkpsNativeFunction Func;
  bool IsProcedure = false;
};

struct TkpsHostVariable {
  QString Name;
  TkpsGetter Getter;
  TkpsSetter Setter;  // empty for a read-only variable
};

struct TkpsHostObject {
  QString Name;
  QObject *Obj = nullptr;  // never owned
};

// A registered class: its meta-object and, optionally, how to make a bare instance.
struct TkpsHostClass {
  const QMetaObject *Meta = nullptr;
  TkpsObjectFactory Factory;
};

class TkpsHostRegistry {
public:
  TkpsHostRegistry() = default;
  TkpsHostRegistry(const TkpsHostRegistry &) = delete;
  TkpsHostRegistry &operator=(const TkpsHostRegistry &) = delete;

  void Clear();

  void AddFunction(const QString &AName, int AMinArgs, int AMaxArgs, TkpsNativeFunction AFunc,
                   bool AIsProcedure = false);
  void AddVariable(const QString &AName, TkpsGetter AGetter, TkpsSetter ASetter = nullptr);
  void AddObject(const QString &AName, QObject *AObj);
  void SetObject(const QString &AName, QObject *AObj);
  void AddConstant(const QString &AName, const TkpsValue &AValue);
  void AddClass(const QMetaObject *AClass, TkpsObjectFactory AFactory = nullptr);
  // Registers T; a default-constructible T also gets a factory for bare instances.
  template <class T>
  void AddClass()
  {
    TkpsObjectFactory factory;
    if constexpr (std::is_default_constructible_v<T>)
      factory = [] { return static_cast<QObject *>(new T()); };
    AddClass(&T::staticMetaObject, std::move(factory));
  }

  int FindFunction(const QString &AName) const;
  int FindVariable(const QString &AName) const;
  int FindObject(const QString &AName) const;
  bool FindConstant(const QString &AName, TkpsValue &AValue) const;
  int FindClass(const QString &AName) const;

  // Entries by index; an index outside the list raises EArgumentOutOfRangeException.
  const TkpsHostFunction &FunctionAt(int AIndex) const;
  const TkpsHostVariable &VariableAt(int AIndex) const;
  QObject *ObjectAt(int AIndex) const;
  const TkpsHostClass &ClassAt(int AIndex) const;
  QStringList FunctionNames() const;

  int FunctionCount() const { return static_cast<int>(FFunctions.size()); }
  int VariableCount() const { return static_cast<int>(FVariables.size()); }
  int ObjectCount() const { return static_cast<int>(FObjects.size()); }
  int ClassCount() const { return static_cast<int>(FClasses.size()); }

private:
  void ReserveName(const QString &AName, const QString &AKind);

  std::vector<TkpsHostFunction> FFunctions;
  std::vector<TkpsHostVariable> FVariables;
  std::vector<TkpsHostObject> FObjects;
  QHash<QString, TkpsValue> FConstants;
  std::vector<TkpsHostClass> FClasses;
  QHash<QString, QString> FNames;  // lower-case name -> "Funktion", "Variable", ...
  // lower-case name -> index, one per list, so lookups do not scan
  QHash<QString, int> FFunctionIndex, FVariableIndex, FObjectIndex, FClassIndex;
};

// ---- indexed and default properties -------------------------------------------------------

struct TkpsIndexedPropertyInfo {
  QString Name;
  bool IsDefault = false;
  QList<QMetaType> IndexTypes;  // one per index parameter, in order
  QMetaType ValueType;
  bool Readable = true;
  bool Writable = false;
};

// Implemented by host classes that have indexed properties (Items[i], Cells[c, r]) or a
// default indexed property (L[i]). Properties are addressed by their position in the list.
class IkpsIndexedProperties {
public:
  virtual ~IkpsIndexedProperties() = default;
  virtual QList<TkpsIndexedPropertyInfo> KpsIndexedProperties() const = 0;
  virtual QVariant KpsReadIndexed(int AProperty, const QVariantList &AIndexes) = 0;
  virtual void KpsWriteIndexed(int AProperty, const QVariantList &AIndexes, const QVariant &AValue) = 0;
};

// ---- the bridge ----------------------------------------------------------------------------

// Class name as scripts see it: the C++ class name without its namespace.
QString KpsClassName(const QMetaObject *AClass);
QString KpsClassName(const QObject *AObj);
// True when AClass or one of its ancestors is named AName (ignoring ASCII case). Every
// class counts as a TObject.
bool KpsClassIs(const QMetaObject *AClass, const QString &AName);

// AHostType: the declared type of the place the value came from; an invalid type means
// "whatever the variant holds".
TkpsValue KpsHostToValue(const QVariant &AValue, QMetaType AHostType = QMetaType());
QVariant KpsValueToHost(const TkpsValue &AValue, QMetaType AType);

bool KpsGetMember(QObject *AObj, const QString &AName, TkpsValue &AValue);
bool KpsSetMember(QObject *AObj, const QString &AName, const TkpsValue &AValue);
bool KpsHasMethod(QObject *AObj, const QString &AName);
// `Free` without arguments goes to AOnFree; without a handler it is refused, so a caller that
// does not own the object can never free it.
void KpsCallMethod(QObject *AObj, const QString &AName, TkpsArgs AArgs, TkpsValue &AResult,
                   const TkpsFreeHandler &AOnFree = nullptr);
bool KpsGetIndexed(QObject *AObj, const QString &AName, TkpsArgs AIndexes, TkpsValue &AValue);
bool KpsSetIndexed(QObject *AObj, const QString &AName, TkpsArgs AIndexes, const TkpsValue &AValue);
// The caller owns the new object.
QObject *KpsCreateObject(const TkpsHostClass &AClass, TkpsArgs AArgs);
EkpsRuntimeError KpsHostError(const QString &AMessage);

}  // namespace kivPascalScript
