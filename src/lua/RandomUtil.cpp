// The LFSR113 step and the range rule.
#include "lua/RandomUtil.h"

namespace TarnCore {

uint64_t RandomUtil::z1 = 5;
uint64_t RandomUtil::z2 = 13;
uint64_t RandomUtil::z3 = 29;
uint64_t RandomUtil::z4 = 137;

void RandomUtil::SetStartSeed(uint64_t _z1, uint64_t _z2, uint64_t _z3, uint64_t _z4) {
  z1 = _z1;
  z2 = _z2;
  z3 = _z3;
  z4 = _z4;
}

uint64_t RandomUtil::GetZ1() { return z1; }
uint64_t RandomUtil::GetZ2() { return z2; }
uint64_t RandomUtil::GetZ3() { return z3; }
uint64_t RandomUtil::GetZ4() { return z4; }

// In 32-bit unsigned arithmetic throughout: shifts drop the bits above 31,
// which is what reduces a wider seed to its low half on the first step.
uint64_t RandomUtil::lfsr113() {
  uint32_t a = static_cast<uint32_t>(z1), b2 = static_cast<uint32_t>(z2);
  uint32_t c = static_cast<uint32_t>(z3), d = static_cast<uint32_t>(z4);
  uint32_t b = ((a << 6) ^ a) >> 13;
  a = ((a << 18) & 0xFFF80000u) ^ b;
  b = ((b2 << 2) ^ b2) >> 27;
  b2 = ((b2 << 2) & 0xFFFFFFE0u) ^ b;
  b = ((c << 13) ^ c) >> 21;
  c = ((c << 7) & 0xFFFFF800u) ^ b;
  b = ((d << 3) ^ d) >> 12;
  d = ((d << 13) & 0xFFF00000u) ^ b;
  z1 = a;
  z2 = b2;
  z3 = c;
  z4 = d;
  return a ^ b2 ^ c ^ d;
}

uint64_t RandomUtil::newRandom(uint32_t ulMax) {
  if (ulMax == 0) return 0;
  return lfsr113() % ulMax;
}

int32_t RandomUtil::GetRandom(uint32_t ulMax) { return static_cast<int32_t>(static_cast<uint32_t>(newRandom(ulMax))); }

}  // namespace TarnCore
