#pragma once
// The six exports of a resource library: a library of named resources of one kind. They take
// and return only integers, pointers and zero-terminated UTF-16 strings, so a caller shares
// neither memory management nor string types with the library; it binds them by name.
#include <cstdint>

#if defined(KELIB_BUILDING)
#define KELIB_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KELIB_EXPORT extern "C"
#endif

// Version of this interface: always 1.
KELIB_EXPORT int32_t kelib_abi();
// Copies the kind text ("languages") by the copy rule; returns its length + 1.
KELIB_EXPORT int32_t kelib_kind(char16_t *ABuffer, int32_t ACapacity);
// Number of names in the index.
KELIB_EXPORT int32_t kelib_count();
// Copies the AIndex-th index name by the copy rule; 0 when AIndex is out of range.
KELIB_EXPORT int32_t kelib_name(int32_t AIndex, char16_t *ABuffer, int32_t ACapacity);
// Byte size of resource AName (case-insensitive); -1 when AName is null or absent.
KELIB_EXPORT int64_t kelib_size(const char16_t *AName);
// Like kelib_size; copies all bytes to ATarget when it is not null, the resource is not
// empty and ACapacity is at least its size.
KELIB_EXPORT int64_t kelib_read(const char16_t *AName, void *ATarget, int64_t ACapacity);
