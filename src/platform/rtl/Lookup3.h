#pragma once
// The public-domain lookup3 hash of Bob Jenkins (hashlittle). Document panel ids and the report
// designer's image cache keys are built on it, so its values must never change.
#include <cstddef>
#include <cstdint>

// AKey's ALength bytes with the initial value AInit.
std::uint32_t hashlittle(const void *AKey, std::size_t ALength, std::uint32_t AInit);
