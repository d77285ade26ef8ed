#pragma once
// Base of every exception the system raises: carries the (German) message as QString,
// like the run-time library the units were designed against.
#include <QByteArray>
#include <QString>

#include <exception>

class Exception : public std::exception {
public:
  explicit Exception(const QString &AMessage) : FMessage(AMessage), FWhat(AMessage.toUtf8()) {}
  ~Exception() override = default;
  const QString &Message() const noexcept { return FMessage; }
  void SetMessage(const QString &AValue) { FMessage = AValue; FWhat = AValue.toUtf8(); }
  const char *what() const noexcept override { return FWhat.constData(); }
  // Name of the most derived class; error answers and logs carry it.
  virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
  QString FMessage;
  QByteArray FWhat;
};

#define KIV_DECLARE_EXCEPTION(Name, Base)                                          \
  class Name : public Base {                                                       \
  public:                                                                          \
    using Base::Base;                                                              \
    QString ClassName() const override { return QStringLiteral(#Name); }           \
  };

KIV_DECLARE_EXCEPTION(EConvertError, Exception)
KIV_DECLARE_EXCEPTION(EArgumentException, Exception)
KIV_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
KIV_DECLARE_EXCEPTION(EInOutError, Exception)
KIV_DECLARE_EXCEPTION(EOverflow, Exception)
KIV_DECLARE_EXCEPTION(EZeroDivide, Exception)
KIV_DECLARE_EXCEPTION(EInvalidOp, Exception)
KIV_DECLARE_EXCEPTION(EAbort, Exception)
KIV_DECLARE_EXCEPTION(EJsonException, Exception)
KIV_DECLARE_EXCEPTION(EInvalidCast, Exception)
