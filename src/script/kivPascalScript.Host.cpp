#include "script/kivPascalScript.Host.h"

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateUtils.h"

#include <QDate>
#include <QDateTime>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSequentialIterable>
#include <QTime>

#include <memory>
#include <typeinfo>
#include <unordered_map>

namespace kivPascalScript {

namespace {

QString NumHost(int64_t AValue) { return QString::number(AValue); }

bool IsNameStart(QChar AChar) { return AChar.isLetter() || AChar == u'_'; }
bool IsNamePart(QChar AChar) { return AChar.isLetter() || AChar.isDigit() || AChar == u'_'; }

bool IsIdentifier(const QString &AName)
{
  if (AName.isEmpty() || !IsNameStart(AName.at(0)))
    return false;
  for (QChar c : AName)
    if (!IsNamePart(c))
      return false;
  return true;
}

[[noreturn]] void OutOfRange(int AIndex, size_t ACount)
{
  throw EArgumentOutOfRangeException(
      QStringLiteral("Index %1 außerhalb des Bereichs 0..%2.").arg(AIndex).arg(static_cast<qlonglong>(ACount) - 1));
}

}  // namespace

// ---- registry ------------------------------------------------------------------------------

void TkpsHostRegistry::Clear()
{
  FFunctions.clear();
  FVariables.clear();
  FObjects.clear();
  FConstants.clear();
  FClasses.clear();
  FNames.clear();
  FFunctionIndex.clear();
  FVariableIndex.clear();
  FObjectIndex.clear();
  FClassIndex.clear();
}

void TkpsHostRegistry::ReserveName(const QString &AName, const QString &AKind)
{
  if (!IsIdentifier(AName))
    throw EkpsError(QStringLiteral("\"%1\" ist kein gültiger Name.").arg(AName));
  const QString key = KpsLowerAscii(AName);
  const auto it = FNames.constFind(key);
  if (it != FNames.constEnd())
    throw EkpsError(QStringLiteral("\"%1\" ist bereits als %2 registriert.").arg(AName, it.value()));
  FNames.insert(key, AKind);
}

void TkpsHostRegistry::AddFunction(const QString &AName, int AMinArgs, int AMaxArgs, TkpsNativeFunction AFunc,
                                   bool AIsProcedure)
{
  ReserveName(AName, QStringLiteral("Funktion"));
  FFunctionIndex.insert(KpsLowerAscii(AName), static_cast<int>(FFunctions.size()));
  FFunctions.push_back({AName, AMinArgs, AMaxArgs, std::move(AFunc), AIsProcedure});
}

void TkpsHostRegistry::AddVariable(const QString &AName, TkpsGetter AGetter, TkpsSetter ASetter)
{
  ReserveName(AName, QStringLiteral("Variable"));
  FVariableIndex.insert(KpsLowerAscii(AName), static_cast<int>(FVariables.size()));
  FVariables.push_back({AName, std::move(AGetter), std::move(ASetter)});
}

void TkpsHostRegistry::AddObject(const QString &AName, QObject *AObj)
{
  ReserveName(AName, QStringLiteral("Objekt"));
  FObjectIndex.insert(KpsLowerAscii(AName), static_cast<int>(FObjects.size()));
  FObjects.push_back({AName, AObj});
}

void TkpsHostRegistry::SetObject(const QString &AName, QObject *AObj)
{
  const int index = FindObject(AName);
  if (index >= 0)
    FObjects[static_cast<size_t>(index)].Obj = AObj;
  else
    AddObject(AName, AObj);
}

void TkpsHostRegistry::AddConstant(const QString &AName, const TkpsValue &AValue)
{
  ReserveName(AName, QStringLiteral("Konstante"));
  FConstants.insert(KpsLowerAscii(AName), AValue);
}

void TkpsHostRegistry::AddClass(const QMetaObject *AClass, TkpsObjectFactory AFactory)
{
  if (!AClass)
    throw EArgumentException(QStringLiteral("Keine Klasse angegeben."));
  const QString name = KpsClassName(AClass);
  if (FindClass(name) >= 0)
    return;
  ReserveName(name, QStringLiteral("Klasse"));
  FClassIndex.insert(KpsLowerAscii(name), static_cast<int>(FClasses.size()));
  FClasses.push_back({AClass, std::move(AFactory)});
}

int TkpsHostRegistry::FindFunction(const QString &AName) const { return FFunctionIndex.value(KpsLowerAscii(AName), -1); }
int TkpsHostRegistry::FindVariable(const QString &AName) const { return FVariableIndex.value(KpsLowerAscii(AName), -1); }
int TkpsHostRegistry::FindObject(const QString &AName) const { return FObjectIndex.value(KpsLowerAscii(AName), -1); }
int TkpsHostRegistry::FindClass(const QString &AName) const { return FClassIndex.value(KpsLowerAscii(AName), -1); }

bool TkpsHostRegistry::FindConstant(const QString &AName, TkpsValue &AValue) const
{
  const auto it = FConstants.constFind(KpsLowerAscii(AName));
  if (it == FConstants.constEnd()) {
    AValue = TkpsValue::Null();
    return false;
  }
  AValue = it.value();
  return true;
}

const TkpsHostFunction &TkpsHostRegistry::FunctionAt(int AIndex) const
{
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FFunctions.size())
    OutOfRange(AIndex, FFunctions.size());
  return FFunctions[static_cast<size_t>(AIndex)];
}

const TkpsHostVariable &TkpsHostRegistry::VariableAt(int AIndex) const
{
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FVariables.size())
    OutOfRange(AIndex, FVariables.size());
  return FVariables[static_cast<size_t>(AIndex)];
}

QObject *TkpsHostRegistry::ObjectAt(int AIndex) const
{
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FObjects.size())
    OutOfRange(AIndex, FObjects.size());
  return FObjects[static_cast<size_t>(AIndex)].Obj;
}

const TkpsHostClass &TkpsHostRegistry::ClassAt(int AIndex) const
{
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FClasses.size())
    OutOfRange(AIndex, FClasses.size());
  return FClasses[static_cast<size_t>(AIndex)];
}

QStringList TkpsHostRegistry::FunctionNames() const
{
  QStringList result;
  result.reserve(static_cast<qsizetype>(FFunctions.size()));
  for (const auto &f : FFunctions)
    result << f.Name;
  return result;
}

// ---- reflection ----------------------------------------------------------------------------

namespace {

// What the bridge knows of one class, filled lazily. Member names are cached as written in
// the script (a finite set), so the hot path is one hash lookup without case folding.
// A callable method or constructor with what every call needs, worked out once.
struct TMethodInfo {
  int Index = -1;  // absolute method index, or the constructor index
  QString Name;
  QList<QMetaType> ParamTypes;
  bool HasVarParam = false;  // a non-const reference parameter
  QMetaType ReturnType;      // invalid or void for a procedure

  explicit TMethodInfo(const QMetaMethod &AMethod, int AIndex)
      : Index(AIndex), Name(QString::fromLatin1(AMethod.name())), ReturnType(AMethod.returnMetaType())
  {
    for (int i = 0; i < AMethod.parameterCount(); ++i) {
      ParamTypes << AMethod.parameterMetaType(i);
      if (AMethod.parameterTypeName(i).endsWith('&'))
        HasVarParam = true;
    }
  }
};

struct TClassInfo {
  QHash<QString, int> Properties;                // name as written -> absolute property index or -1
  QHash<QString, QList<TMethodInfo>> Methods;    // name as written -> methods, own class first
  QList<TMethodInfo> Constructors;
  bool ConstructorsKnown = false;
};

TClassInfo &ClassInfo(const QMetaObject *AClass)
{
  // One reflection context per thread: scripts run on one thread each, no locking needed.
  thread_local std::unordered_map<const QMetaObject *, std::unique_ptr<TClassInfo>> cache;
  // A script loop usually touches one class over and over: the last hit skips the map.
  // Entries are never removed, so the remembered pointer stays valid.
  thread_local const QMetaObject *lastClass = nullptr;
  thread_local TClassInfo *lastInfo = nullptr;
  if (AClass == lastClass && lastInfo)
    return *lastInfo;
  auto &slot = cache[AClass];
  if (!slot)
    slot = std::make_unique<TClassInfo>();
  lastClass = AClass;
  lastInfo = slot.get();
  return *slot;
}

int FindPropertyIn(TClassInfo &info, const QMetaObject *AClass, const QString &AName);

bool SameAscii(const char *AName, const QString &B)
{
  const qsizetype n = B.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = AName[i];
    if (c == 0)
      return false;
    char16_t a = static_cast<unsigned char>(c), b = B.at(i).unicode();
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char16_t>(a + 32);
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char16_t>(b + 32);
    if (a != b)
      return false;
  }
  return AName[n] == 0;
}

int FindProperty(const QMetaObject *AClass, const QString &AName)
{
  // A few recent lookups by class and name as written: a property read or written in a loop
  // costs a pointer and a short text compare instead of a class lookup and a hashed search.
  struct TRecent {
    const QMetaObject *Class = nullptr;
    QString Name;
    int Index = -1;
  };
  thread_local TRecent recent[4];
  thread_local unsigned next = 0;
  for (const TRecent &r : recent)
    // the name of a member expression is stored shared, so its text is usually the very same
    if (r.Class == AClass && r.Name.size() == AName.size() &&
        (r.Name.constData() == AName.constData() || r.Name == AName))
      return r.Index;
  TClassInfo &info = ClassInfo(AClass);
  TRecent &slot = recent[next++ % 4];
  slot.Class = AClass;
  slot.Name = AName;
  slot.Index = FindPropertyIn(info, AClass, AName);
  return slot.Index;
}

int FindPropertyIn(TClassInfo &info, const QMetaObject *AClass, const QString &AName)
{
  const auto it = info.Properties.constFind(AName);
  if (it != info.Properties.constEnd())
    return it.value();
  int found = -1;
  // most derived first, so a class's own property wins over an ancestor's of the same name
  for (int i = AClass->propertyCount() - 1; i >= 0; --i)
    if (SameAscii(AClass->property(i).name(), AName)) {
      found = i;
      break;
    }
  info.Properties.insert(AName, found);
  return found;
}

// Methods that scripts may call: public methods and slots, not signals, constructors or the
// members of QObject itself (deleteLater would destroy host objects behind the host's back).
const QList<TMethodInfo> &FindMethods(const QMetaObject *AClass, const QString &AName)
{
  TClassInfo &info = ClassInfo(AClass);
  auto it = info.Methods.find(AName);
  if (it != info.Methods.end())
    return it.value();
  QList<TMethodInfo> list;
  const int floor = QObject::staticMetaObject.methodCount();
  for (const QMetaObject *mo = AClass; mo && mo != &QObject::staticMetaObject; mo = mo->superClass())
    for (int i = std::max(mo->methodOffset(), floor); i < mo->methodCount(); ++i) {
      const QMetaMethod m = mo->method(i);
      if (m.access() != QMetaMethod::Public)
        continue;
      if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot)
        continue;
      if (SameAscii(m.name().constData(), AName))
        list << TMethodInfo(m, i);
    }
  return info.Methods.insert(AName, list).value();
}

const TMethodInfo *FindMethod(const QMetaObject *AClass, const QString &AName, int ACount)
{
  const QList<TMethodInfo> &list = FindMethods(AClass, AName);
  if (list.isEmpty())
    return nullptr;
  if (ACount >= 0)
    for (const TMethodInfo &m : list)
      if (m.ParamTypes.size() == ACount)
        return &m;
  return &list.first();
}

const QList<TMethodInfo> &Constructors(const QMetaObject *AClass)
{
  TClassInfo &info = ClassInfo(AClass);
  if (!info.ConstructorsKnown) {
    info.ConstructorsKnown = true;
    for (int i = 0; i < AClass->constructorCount(); ++i) {
      const QMetaMethod ctor = AClass->constructor(i);
      if (ctor.access() == QMetaMethod::Public)
        info.Constructors << TMethodInfo(ctor, i);
    }
  }
  return info.Constructors;
}

QString TypeName(QMetaType AType)
{
  QString name = QString::fromLatin1(AType.name());
  if (name.endsWith(u'*'))
    name.chop(1);
  const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
  return colon >= 0 ? name.mid(colon + 2) : name;
}

// The Q_ENUM behind an enumeration type, to look values up by name.
bool FindEnum(QMetaType AType, QMetaEnum &AEnum)
{
  const QMetaObject *mo = AType.metaObject();
  if (!mo)
    return false;
  const QString name = TypeName(AType);
  for (int i = 0; i < mo->enumeratorCount(); ++i) {
    const QMetaEnum e = mo->enumerator(i);
    if (QLatin1String(e.enumName()) == name || QLatin1String(e.name()) == name) {
      AEnum = e;
      return true;
    }
  }
  return false;
}

int64_t ReadIntegral(const void *AData, qsizetype ASize, bool ASigned)
{
  switch (ASize) {
  case 1: return ASigned ? *static_cast<const int8_t *>(AData) : *static_cast<const uint8_t *>(AData);
  case 2: return ASigned ? *static_cast<const int16_t *>(AData) : *static_cast<const uint16_t *>(AData);
  case 4: return ASigned ? *static_cast<const int32_t *>(AData) : *static_cast<const uint32_t *>(AData);
  default: return *static_cast<const int64_t *>(AData);
  }
}

void WriteIntegral(void *AData, qsizetype ASize, int64_t AValue)
{
  // Stored without a range check, as scripts expect: the value is cut to the type's width.
  switch (ASize) {
  case 1: *static_cast<uint8_t *>(AData) = static_cast<uint8_t>(AValue); break;
  case 2: *static_cast<uint16_t *>(AData) = static_cast<uint16_t>(AValue); break;
  case 4: *static_cast<uint32_t *>(AData) = static_cast<uint32_t>(AValue); break;
  default: *static_cast<int64_t *>(AData) = AValue; break;
  }
}

bool IsIntegerType(int AId)
{
  switch (AId) {
  case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort:
  case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
  case QMetaType::SChar: case QMetaType::UChar:
    return true;
  default:
    return false;
  }
}

bool IsSignedType(int AId)
{
  return AId == QMetaType::Int || AId == QMetaType::Short || AId == QMetaType::Long ||
         AId == QMetaType::LongLong || AId == QMetaType::SChar;
}

bool IsCharType(int AId) { return AId == QMetaType::QChar || AId == QMetaType::Char || AId == QMetaType::Char16; }

QString SetText(const QMetaProperty &AProp, const QVariant &AValue)
{
  const QMetaEnum e = AProp.enumerator();
  int raw = 0;
  if (AValue.metaType().sizeOf() > 0 && AValue.metaType().sizeOf() <= 8)
    raw = static_cast<int>(ReadIntegral(AValue.constData(), AValue.metaType().sizeOf(), false));
  return QString::fromLatin1(e.valueToKeys(raw));
}

// Storage for the arguments of one invocation. A QVariant parameter needs the variant itself
// as its storage, every other parameter the data inside the variant. Up to eight arguments
// live in the object itself, so a call allocates nothing for them.
struct THostArgs {
  static constexpr int KInline = 8;
  QVariant InlineValues[KInline];
  void *InlinePtrs[KInline + 1] = {};
  std::vector<QVariant> MoreValues;
  std::vector<void *> MorePtrs;
  QVariant *Values = InlineValues;
  void **Ptrs = InlinePtrs;  // Ptrs[0] is the return slot

  void Prepare(const TMethodInfo &AMethod, TkpsArgs AArgs)
  {
    const int n = static_cast<int>(AMethod.ParamTypes.size());
    if (n != static_cast<int>(AArgs.size()))
      throw KpsHostError(QStringLiteral("%1 erwartet %2 Argument(e), übergeben: %3.")
                             .arg(AMethod.Name, NumHost(n), NumHost(static_cast<int64_t>(AArgs.size()))));
    if (AMethod.HasVarParam)
      throw KpsHostError(QStringLiteral("%1: var-Parameter von Host-Methoden werden nicht unterstützt.").arg(AMethod.Name));
    if (n > KInline) {
      MoreValues.resize(static_cast<size_t>(n));
      MorePtrs.assign(static_cast<size_t>(n) + 1, nullptr);
      Values = MoreValues.data();
      Ptrs = MorePtrs.data();
    }
    for (int i = 0; i < n; ++i)
      Values[i] = KpsValueToHost(AArgs[static_cast<size_t>(i)], AMethod.ParamTypes.at(i));
    for (int i = 0; i < n; ++i)
      Ptrs[i + 1] = AMethod.ParamTypes.at(i) == QMetaType::fromType<QVariant>() ? static_cast<void *>(&Values[i])
                                                                                 : Values[i].data();
  }
};

QObject *CheckedObject(const TkpsValue &AValue, QMetaType AType)
{
  QObject *obj = AValue.AsObject();
  const QMetaObject *declared = AType.metaObject();
  if (obj && declared && !obj->metaObject()->inherits(declared))
    throw KpsHostError(QStringLiteral("%1 ist kein %2.").arg(KpsClassName(obj), KpsClassName(declared)));
  return obj;
}

}  // namespace

QString KpsClassName(const QMetaObject *AClass)
{
  if (!AClass)
    return QStringLiteral("nil");
  const QString name = QString::fromLatin1(AClass->className());
  const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
  return colon >= 0 ? name.mid(colon + 2) : name;
}

QString KpsClassName(const QObject *AObj) { return AObj ? KpsClassName(AObj->metaObject()) : QStringLiteral("nil"); }

bool KpsClassIs(const QMetaObject *AClass, const QString &AName)
{
  if (!AClass)
    return false;
  if (KpsSameText(AName, QStringLiteral("TObject")))
    return true;
  for (const QMetaObject *mo = AClass; mo; mo = mo->superClass())
    if (KpsSameText(KpsClassName(mo), AName))
      return true;
  return false;
}

EkpsRuntimeError KpsHostError(const QString &AMessage) { return EkpsRuntimeError(AMessage); }

// ---- host to script ------------------------------------------------------------------------

TkpsValue KpsHostToValue(const QVariant &AValue, QMetaType AHostType)
{
  if (AHostType == QMetaType::fromType<QVariant>())
    // A variant-typed host value reaches scripts as its text, so scripts compare and print it as such.
    return AValue.isValid() ? TkpsValue::FromString(AValue.toString()) : TkpsValue::FromString(QString());
  const QMetaType type = AValue.metaType();
  if (!AValue.isValid() || !type.isValid())
    return TkpsValue::Null();
  const int id = type.id();
  if (id == QMetaType::Bool)
    return TkpsValue::FromBool(AValue.toBool());
  if (IsIntegerType(id))
    return TkpsValue::FromInt(ReadIntegral(AValue.constData(), type.sizeOf(), IsSignedType(id)));
  if (IsCharType(id) || id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::Char32)
    return TkpsValue::FromString(AValue.toString());
  if (type.flags() & QMetaType::IsEnumeration)
    return TkpsValue::FromInt(ReadIntegral(AValue.constData(), type.sizeOf(), true));
  if (type == QMetaType::fromType<TCurrency>())
    return TkpsValue::FromCurr(static_cast<const TCurrency *>(AValue.constData())->Raw());
  if (id == QMetaType::Double || id == QMetaType::Float)
    return TkpsValue::FromFloat(AValue.toDouble());
  if (id == QMetaType::QDateTime)
    return TkpsValue::FromFloat(QDateTimeToDateTime(AValue.toDateTime()));
  if (id == QMetaType::QDate)
    return TkpsValue::FromFloat(QDateTimeToDateTime(QDateTime(AValue.toDate(), QTime(0, 0))));
  if (id == QMetaType::QTime)
    return TkpsValue::FromFloat(AValue.toTime().msecsSinceStartOfDay() / static_cast<double>(MSecsPerDay));
  if (type.flags() & QMetaType::PointerToQObject)
    return TkpsValue::FromObject(*static_cast<QObject *const *>(AValue.constData()));
  if (id == QMetaType::QStringList) {
    const QStringList list = AValue.toStringList();
    TkpsValue result = TkpsValue::NewArray(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
      *result.ArrayData()->ItemPtr(i) = TkpsValue::FromString(list.at(i));
    return result;
  }
  if (AValue.canConvert<QSequentialIterable>()) {
    const QSequentialIterable items = AValue.value<QSequentialIterable>();
    const QMetaType elemType = items.metaContainer().valueMetaType();
    TkpsValue result = TkpsValue::NewArray(items.size());
    int64_t i = 0;
    for (const QVariant &item : items)
      *result.ArrayData()->ItemPtr(i++) = KpsHostToValue(item, elemType == QMetaType::fromType<QVariant>() ? elemType : QMetaType());
    return result;
  }
  // sets, records and the like: a text form
  if (AValue.canConvert<QString>())
    return TkpsValue::FromString(AValue.toString());
  return TkpsValue::FromString(QStringLiteral("(%1)").arg(TypeName(type)));
}

// ---- script to host ------------------------------------------------------------------------

QVariant KpsValueToHost(const TkpsValue &AValue, QMetaType AType)
{
  if (!AType.isValid())
    return QVariant();
  const int id = AType.id();
  if (AType == QMetaType::fromType<QVariant>()) {
    switch (AValue.Kind) {
    case TkpsKind::nkBool: return QVariant(AValue.I != 0);
    case TkpsKind::nkInt: return QVariant(static_cast<qlonglong>(AValue.I));
    case TkpsKind::nkFloat: return QVariant(AValue.F);
    case TkpsKind::nkCurr: return QVariant::fromValue(TCurrency::FromRaw(AValue.C));
    default: return QVariant(AValue.AsString());
    }
  }
  // the most common host types first, built straight from the value (same cut to the
  // type's width as WriteIntegral below)
  const auto asInt = [&AValue] { return AValue.Kind == TkpsKind::nkInt ? AValue.I : AValue.AsInt(); };
  switch (id) {
  case QMetaType::Int: return QVariant(static_cast<int>(static_cast<uint32_t>(asInt())));
  case QMetaType::LongLong: return QVariant(static_cast<qlonglong>(asInt()));
  case QMetaType::Double: return QVariant(AValue.AsFloat());
  case QMetaType::Bool: return QVariant(AValue.AsBool());
  case QMetaType::QString: return QVariant(AValue.AsString());
  default: break;
  }
  QVariant result(AType);
  if (id == QMetaType::Bool) {
    *static_cast<bool *>(result.data()) = AValue.AsBool();
    return result;
  }
  if (IsIntegerType(id)) {
    WriteIntegral(result.data(), AType.sizeOf(), AValue.AsInt());
    return result;
  }
  if (IsCharType(id)) {
    const QString text = AValue.AsString();
    if (text.size() != 1)
      throw KpsHostError(QStringLiteral("%1 ist kein einzelnes Zeichen.").arg(AValue.Describe()));
    if (id == QMetaType::Char)
      *static_cast<char *>(result.data()) = static_cast<char>(text.at(0).unicode());
    else if (id == QMetaType::Char16)
      *static_cast<char16_t *>(result.data()) = text.at(0).unicode();
    else
      *static_cast<QChar *>(result.data()) = text.at(0);
    return result;
  }
  if (AType.flags() & QMetaType::IsEnumeration) {
    int64_t ordinal = 0;
    if (AValue.Kind == TkpsKind::nkString) {
      QMetaEnum e;
      bool found = false;
      if (FindEnum(AType, e)) {
        QString name = AValue.S;
        const QString prefix = QString::fromLatin1(e.enumName()) + u'.';
        if (name.size() > prefix.size() && KpsSameText(name.left(prefix.size()), prefix))
          name = name.mid(prefix.size());
        for (int i = 0; i < e.keyCount() && !found; ++i)
          if (SameAscii(e.key(i), name)) {
            ordinal = e.value(i);
            found = true;
          }
      }
      if (!found)
        throw KpsHostError(QStringLiteral("\"%1\" ist kein Wert von %2.").arg(AValue.S, TypeName(AType)));
    } else {
      ordinal = AValue.AsInt();
      // a C++ enumeration may only hold its own values; anything else is undefined behaviour
      QMetaEnum e;
      if (FindEnum(AType, e) && !e.isFlag() &&
          (static_cast<int64_t>(static_cast<int>(ordinal)) != ordinal || !e.valueToKey(static_cast<int>(ordinal))))
        throw KpsHostError(QStringLiteral("%1 ist kein Wert von %2.").arg(NumHost(ordinal), TypeName(AType)));
    }
    WriteIntegral(result.data(), AType.sizeOf(), ordinal);
    return result;
  }
  if (AType == QMetaType::fromType<TCurrency>()) {
    *static_cast<TCurrency *>(result.data()) = TCurrency::FromRaw(AValue.AsCurr());
    return result;
  }
  if (id == QMetaType::Float) {
    *static_cast<float *>(result.data()) = static_cast<float>(AValue.AsFloat());
    return result;
  }
  if (id == QMetaType::Double) {
    *static_cast<double *>(result.data()) = AValue.AsFloat();
    return result;
  }
  if (id == QMetaType::QDateTime)
    return QVariant(DateTimeToQDateTime(AValue.AsFloat()));
  if (id == QMetaType::QDate)
    return QVariant(DateTimeToQDateTime(AValue.AsFloat()).date());
  if (id == QMetaType::QTime)
    return QVariant(DateTimeToQDateTime(AValue.AsFloat()).time());
  if (id == QMetaType::QString)
    return QVariant(AValue.AsString());
  if (id == QMetaType::QByteArray)
    return QVariant(AValue.AsString().toUtf8());
  if (AType.flags() & QMetaType::PointerToQObject) {
    *static_cast<QObject **>(result.data()) = CheckedObject(AValue, AType);
    return result;
  }
  throw KpsHostError(QStringLiteral("Typ %1 kann nicht übergeben werden.").arg(QString::fromLatin1(AType.name())));
}

// ---- members -------------------------------------------------------------------------------

namespace {

// Reads a property of a plain type through the class's own dispatcher into a typed local, the
// same call QMetaProperty::read makes, without building a variant first. argv follows that
// call: a variant the class may fill instead (status then set), and a class may hand back a
// pointer to its own storage in argv[0].
template <class T>
T ReadPlain(QObject *AObj, int AIndex)
{
  T storage{};
  QVariant variant;
  int status = -1;
  void *argv[] = {&storage, &variant, &status};
  QMetaObject::metacall(AObj, QMetaObject::ReadProperty, AIndex, argv);
  if (status != -1)
    return variant.value<T>();
  if (argv[0] != &storage)
    return *static_cast<const T *>(argv[0]);
  return storage;
}

// The value of a readable property of one of the common plain types; false for every other
// type (then the general variant path converts it).
bool ReadPlainProperty(QObject *AObj, int AIndex, int ATypeId, TkpsValue &AValue)
{
  switch (ATypeId) {
  case QMetaType::Int: AValue = TkpsValue::FromInt(ReadPlain<int>(AObj, AIndex)); return true;
  case QMetaType::LongLong: AValue = TkpsValue::FromInt(ReadPlain<qlonglong>(AObj, AIndex)); return true;
  case QMetaType::Bool: AValue = TkpsValue::FromBool(ReadPlain<bool>(AObj, AIndex)); return true;
  case QMetaType::Double: AValue = TkpsValue::FromFloat(ReadPlain<double>(AObj, AIndex)); return true;
  case QMetaType::QString: AValue = TkpsValue::FromString(ReadPlain<QString>(AObj, AIndex)); return true;
  default: return false;
  }
}

}  // namespace

bool KpsGetMember(QObject *AObj, const QString &AName, TkpsValue &AValue)
{
  if (!AObj)
    throw KpsHostError(QStringLiteral("Zugriff auf %1 über nil.").arg(AName));
  const QMetaObject *mo = AObj->metaObject();
  const int index = FindProperty(mo, AName);
  if (index >= 0) {
    const QMetaProperty prop = mo->property(index);
    if (prop.isReadable()) {
      if (ReadPlainProperty(AObj, index, prop.metaType().id(), AValue))
        return true;
      const QVariant v = prop.read(AObj);
      AValue = prop.isFlagType() ? TkpsValue::FromString(SetText(prop, v)) : KpsHostToValue(v, prop.metaType());
      return true;
    }
  }
  if (KpsSameText(AName, QStringLiteral("ClassName"))) {
    AValue = TkpsValue::FromString(KpsClassName(AObj));
    return true;
  }
  AValue = TkpsValue::Null();
  return false;
}

bool KpsSetMember(QObject *AObj, const QString &AName, const TkpsValue &AValue)
{
  if (!AObj)
    throw KpsHostError(QStringLiteral("Zugriff auf %1 über nil.").arg(AName));
  const QMetaObject *mo = AObj->metaObject();
  const int index = FindProperty(mo, AName);
  if (index < 0)
    return false;
  const QMetaProperty prop = mo->property(index);
  if (!prop.isWritable())
    throw KpsHostError(QStringLiteral("%1.%2 ist nur lesbar.").arg(KpsClassName(AObj), AName));
  const QMetaType type = prop.metaType();
  QVariant v = KpsValueToHost(AValue, type);
  switch (type.id()) {
  case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Bool: case QMetaType::Double:
  case QMetaType::QString: {
    // The variant already has the property's type: the call QMetaProperty::write ends in, with
    // the same arguments (value, the variant itself, status, flags), minus its copy and checks.
    int status = -1;
    int flags = 0;
    void *argv[] = {v.data(), &v, &status, &flags};
    QMetaObject::metacall(AObj, QMetaObject::WriteProperty, index, argv);
    return true;
  }
  default:
    prop.write(AObj, v);
    return true;
  }
}

bool KpsHasMethod(QObject *AObj, const QString &AName)
{
  if (!AObj)
    return false;
  return FindMethod(AObj->metaObject(), AName, -1) || KpsSameText(AName, QStringLiteral("Free"));
}

void KpsCallMethod(QObject *AObj, const QString &AName, TkpsArgs AArgs, TkpsValue &AResult,
                   const TkpsFreeHandler &AOnFree)
{
  if (!AObj)
    throw KpsHostError(QStringLiteral("Aufruf von %1 über nil.").arg(AName));
  if (AArgs.empty() && KpsSameText(AName, QStringLiteral("Free"))) {
    if (!AOnFree)
      throw KpsHostError(QStringLiteral("%1 gehört nicht dem Skript und kann nicht freigegeben werden.")
                             .arg(KpsClassName(AObj)));
    AOnFree(AObj);
    AResult = TkpsValue::Null();
    return;
  }
  const TMethodInfo *method = FindMethod(AObj->metaObject(), AName, static_cast<int>(AArgs.size()));
  if (!method)
    throw KpsHostError(QStringLiteral("%1 hat keine Methode %2.").arg(KpsClassName(AObj), AName));
  THostArgs args;
  args.Prepare(*method, AArgs);
  const QMetaType retType = method->ReturnType;
  const bool hasResult = retType.isValid() && retType.id() != QMetaType::Void;
  QVariant ret;
  if (hasResult) {
    ret = QVariant(retType);
    args.Ptrs[0] = retType == QMetaType::fromType<QVariant>() ? static_cast<void *>(&ret) : ret.data();
  }
  // Straight into the class's own dispatcher: exceptions of the host method pass unchanged.
  AObj->qt_metacall(QMetaObject::InvokeMetaMethod, method->Index, args.Ptrs);
  AResult = hasResult ? KpsHostToValue(ret, retType) : TkpsValue::Null();
}

// ---- indexed properties --------------------------------------------------------------------

namespace {

int FindIndexed(IkpsIndexedProperties *AHost, const QString &AName, const QList<TkpsIndexedPropertyInfo> &AList)
{
  for (int i = 0; i < AList.size(); ++i) {
    if (AName.isEmpty() ? AList.at(i).IsDefault : KpsSameText(AList.at(i).Name, AName))
      return i;
  }
  return -1;
}

// The index list of the access in progress. Its storage is taken from a per-thread spare
// and handed back afterwards, so an indexed access in a loop allocates no list. A nested access
// (a host accessor that runs a script) finds the spare taken and simply allocates; a callee
// that keeps a copy of the list shares it, and the spare then detaches before reuse.
class TIndexArgs {
public:
  TIndexArgs(const TkpsIndexedPropertyInfo &AInfo, TkpsArgs AIndexes) : FList(std::move(Spare()))
  {
    if (AInfo.IndexTypes.size() != static_cast<qsizetype>(AIndexes.size()))
      throw KpsHostError(QStringLiteral("%1 erwartet %2 Index(e), übergeben: %3.")
                             .arg(AInfo.Name.isEmpty() ? QStringLiteral("[]") : AInfo.Name,
                                  NumHost(AInfo.IndexTypes.size()), NumHost(static_cast<int64_t>(AIndexes.size()))));
    FList.clear();
    FList.reserve(AInfo.IndexTypes.size());
    for (qsizetype i = 0; i < AInfo.IndexTypes.size(); ++i)
      FList << KpsValueToHost(AIndexes[static_cast<size_t>(i)], AInfo.IndexTypes.at(i));
  }
  ~TIndexArgs()
  {
    FList.clear();
    Spare() = std::move(FList);
  }
  TIndexArgs(const TIndexArgs &) = delete;
  TIndexArgs &operator=(const TIndexArgs &) = delete;
  const QVariantList &List() const { return FList; }

private:
  static QVariantList &Spare()
  {
    thread_local QVariantList spare;
    return spare;
  }
  QVariantList FList;
};

// The indexed-property side of a host object, or nullptr. dynamic_cast searches the class
// graph at every call; where the interface sits inside an object depends only on the object's
// most derived class, so the answer for the last class seen is kept (typeid is a load from the
// vtable). Only a class identical to the remembered one reuses it.
IkpsIndexedProperties *IndexedHost(QObject *AObj)
{
  thread_local const std::type_info *lastType = nullptr;
  thread_local bool lastHas = false;
  thread_local std::ptrdiff_t lastOffset = 0;
  const std::type_info *type = &typeid(*AObj);
  if (type != lastType) {
    auto *host = dynamic_cast<IkpsIndexedProperties *>(AObj);
    lastType = type;
    lastHas = host != nullptr;
    lastOffset = host ? reinterpret_cast<char *>(host) - reinterpret_cast<char *>(AObj) : 0;
    return host;
  }
  return lastHas ? reinterpret_cast<IkpsIndexedProperties *>(reinterpret_cast<char *>(AObj) + lastOffset) : nullptr;
}

}  // namespace

namespace {

// The indexed property an access means: its host side, the host's list and the position in it;
// false when the object has none of that name that can be read (AWrite false) or written.
bool FindIndexedAccess(QObject *AObj, const QString &AName, bool AWrite, IkpsIndexedProperties *&AHost,
                       QList<TkpsIndexedPropertyInfo> &AList, int &AIndex)
{
  if (!AObj)
    throw KpsHostError(QStringLiteral("Indexzugriff über nil."));
  AHost = IndexedHost(AObj);
  if (!AHost)
    return false;
  AList = AHost->KpsIndexedProperties();
  AIndex = FindIndexed(AHost, AName, AList);
  return AIndex >= 0 && (AWrite ? AList.at(AIndex).Writable : AList.at(AIndex).Readable);
}

}  // namespace

bool KpsGetIndexed(QObject *AObj, const QString &AName, TkpsArgs AIndexes, TkpsValue &AValue)
{
  IkpsIndexedProperties *host;
  QList<TkpsIndexedPropertyInfo> list;
  int index;
  if (!FindIndexedAccess(AObj, AName, false, host, list, index))
    return false;
  const TkpsIndexedPropertyInfo &info = list.at(index);
  const TIndexArgs args(info, AIndexes);
  const QVariant v = host->KpsReadIndexed(index, args.List());
  AValue = KpsHostToValue(v, info.ValueType == QMetaType::fromType<QVariant>() ? info.ValueType : QMetaType());
  return true;
}

bool KpsSetIndexed(QObject *AObj, const QString &AName, TkpsArgs AIndexes, const TkpsValue &AValue)
{
  IkpsIndexedProperties *host;
  QList<TkpsIndexedPropertyInfo> list;
  int index;
  if (!FindIndexedAccess(AObj, AName, true, host, list, index))
    return false;
  const TkpsIndexedPropertyInfo &info = list.at(index);
  const TIndexArgs indexes(info, AIndexes);
  host->KpsWriteIndexed(index, indexes.List(), KpsValueToHost(AValue, info.ValueType));
  return true;
}

// ---- creation ------------------------------------------------------------------------------

QObject *KpsCreateObject(const TkpsHostClass &AClass, TkpsArgs AArgs)
{
  const QMetaObject *mo = AClass.Meta;
  const int count = static_cast<int>(AArgs.size());
  // Qt constructors are not inherited: only the class's own invokable constructors make
  // an instance of this class.
  for (const TMethodInfo &ctor : Constructors(mo)) {
    if (ctor.ParamTypes.size() != count)
      continue;
    THostArgs args;
    args.Prepare(ctor, AArgs);
    QObject *created = nullptr;
    args.Ptrs[0] = &created;
    mo->d.static_metacall(nullptr, QMetaObject::CreateInstance, ctor.Index, args.Ptrs);
    return created;
  }
  if (count == 0 && AClass.Factory)
    return AClass.Factory();
  throw KpsHostError(QStringLiteral("%1.Create mit %2 Argument(en) gibt es nicht.").arg(KpsClassName(mo), NumHost(count)));
}

}  // namespace kivPascalScript
