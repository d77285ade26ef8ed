#pragma once
// GUIDs: random version-4 identifiers from the system's cryptographic generator.
#include <QString>

#include <array>
#include <cstdint>

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  // A new random (version 4, RFC 4122 variant) GUID; raises Exception when the system
  // generator fails (never falls back to a weaker source).
  static TGUID NewGuid();
  static constexpr TGUID Empty() { return TGUID(); }
  bool IsEmpty() const { return *this == TGUID(); }
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
  QString ToString() const;
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, no braces.
  QString ToTextLower() const;

  friend bool operator==(const TGUID &A, const TGUID &B) = default;
};

// 36 characters, lower case, no braces.
QString NewGuidText();
QString GUIDToString(const TGUID &AGuid);
// Accepts the form with braces and the bare 36-character form, any case.
// Raises EConvertError "'%s' is not a valid GUID value".
TGUID StringToGUID(const QString &AText);
bool TryStringToGUID(const QString &AText, TGUID &AGuid);
bool IsEqualGUID(const TGUID &A, const TGUID &B);
