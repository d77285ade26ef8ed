#pragma once
// The services the client calls, as the wire sees them: each service's operations in slot order,
// with parameter names and types in declaration order and the result type. Client proxies and
// the stand-in server share this one description; the server uses CheckRequest to refuse a
// request whose parameters do not match before any of its code runs.
#include <QString>

#include <optional>
#include <vector>

#include "platform/remoting/kivRemoting.Message.h"

namespace kivRemoting {

struct TParamDef {
  const char *Name;
  TValueType Type;
};

struct TOperationDef {
  const char *Name;
  std::vector<TParamDef> Params;
  std::optional<TValueType> Result; // nullopt: a procedure (the answer carries no "Result")
};

struct TServiceDef {
  const char *Name;      // the service name on the wire, e.g. "CRMService"
  const char *Interface; // the client's interface, e.g. "ICRMService"
  const char *Identity;  // the interface identity GUID text
  std::vector<TOperationDef> Operations;
};

// The 15 services in their declaration order.
const std::vector<TServiceDef> &ServiceDefs();
const TServiceDef *FindService(const QString &AName);
const TOperationDef *FindOperation(const TServiceDef &AService, const QString &AName);

// Checks a request against the definitions: answers an empty text when library, service,
// operation and the parameters (names, types, order, count) match, else the error text
// (unknown service: "Service \"X\" not found (unknown service)"; unknown operation: "Operation \"X\" of service
// \"Y\" not found"; parameters: which one is missing, extra or of the wrong type).
QString CheckRequest(const TMessage &ARequest);

} // namespace kivRemoting
