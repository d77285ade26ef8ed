/*
 * Condenses a byte string into 32 bits: three running words absorb twelve bytes per round and are
 * mixed between rounds, then the tail is added and a final mix leaves the result in the third
 * word.
 */
#include "platform/rtl/Lookup3.h"

#include <algorithm>

// Bob Jenkins' hashlittle, read byte by byte, so the result does not depend on the machine's
// byte order or the key's alignment.

namespace {


// k must stay within 1 to 31, as k = 0 would shift by 32, which is undefined.
inline std::uint32_t Lookup3Rot(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void Lookup3Mix(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c)
{
  a -= c; a ^= Lookup3Rot(c, 4);  c += b;
  b -= a; b ^= Lookup3Rot(a, 6);  a += c;
  c -= b; c ^= Lookup3Rot(b, 8);  b += a;
  a -= c; a ^= Lookup3Rot(c, 16); c += b;
  b -= a; b ^= Lookup3Rot(a, 19); a += c;
  c -= b; c ^= Lookup3Rot(b, 4);  b += a;
}

inline void Lookup3Final(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c)
{
  c ^= b; c -= Lookup3Rot(b, 14);
  a ^= c; a -= Lookup3Rot(c, 11);
  b ^= a; b -= Lookup3Rot(a, 25);
  c ^= b; c -= Lookup3Rot(b, 16);
  a ^= c; a -= Lookup3Rot(c, 4);
  b ^= a; b -= Lookup3Rot(a, 14);
  c ^= b; c -= Lookup3Rot(b, 24);
}

// First byte lowest: bytes 01 02 give 0x0201. n may be at most 4.
inline std::uint32_t Lookup3Word(const unsigned char *k, std::size_t n)
{
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < n; ++i)
    w += std::uint32_t(k[i]) << (8 * i);
  return w;
}

} // namespace

std::uint32_t hashlittle(const void *AKey, std::size_t ALength, std::uint32_t AInit)
{
  const auto *k = static_cast<const unsigned char *>(AKey);
  std::uint32_t a, b, c;
  // Seeding with the length separates keys that differ only in trailing zero bytes, which the
  // padding would otherwise make equal.
  a = b = c = 0xdeadbeefu + std::uint32_t(ALength) + AInit;
  std::size_t length = ALength;
  // Strictly greater, so 24 bytes mix once and leave 12 for the final step.
  while (length > 12) {
    a += Lookup3Word(k, 4);
    b += Lookup3Word(k + 4, 4);
    c += Lookup3Word(k + 8, 4);
    Lookup3Mix(a, b, c);
    length -= 12;
    k += 12;
  }
  // Only an empty key gets here with 0; AKey is then never read.
  if (length == 0)
    return c;
  // The last 1..12 bytes, zero-padded.
  a += Lookup3Word(k, std::min<std::size_t>(length, 4));
  if (length > 4)
    b += Lookup3Word(k + 4, std::min<std::size_t>(length - 4, 4));
  if (length > 8)
    c += Lookup3Word(k + 8, length - 8);
  Lookup3Final(a, b, c);
  return c;
}

