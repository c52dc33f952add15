// RandomUtil: the process-wide reproducible random numbers of game code.
//
// L'Ecuyer's combined Tausworthe generator LFSR113: four 32-bit shift
// register components whose whole state a caller can read (GetZ1..GetZ4)
// and set (SetStartSeed), so two runs from the same four numbers draw the
// same numbers on every device. Main thread only: two threads stepping it
// would break the reproducibility it exists for. Not Lua-visible.
#pragma once

#include <cstdint>

namespace TarnCore {

class RandomUtil {
 public:
  // Stored unchecked. Seeds below 2, 8, 16, 128 degrade their component
  // (0 and 1 stay 0 for ever); only the low 32 bits of each count.
  static void SetStartSeed(uint64_t _z1, uint64_t _z2, uint64_t _z3, uint64_t _z4);
  static uint64_t GetZ1();
  static uint64_t GetZ2();
  static uint64_t GetZ3();
  static uint64_t GetZ4();
  // 0 to ulMax - 1 (plain remainder of one step), 0 without a step when
  // ulMax is 0; the low 32 bits of the result read as signed.
  static int32_t GetRandom(uint32_t ulMax);

 private:
  static uint64_t lfsr113();
  static uint64_t newRandom(uint32_t ulMax);

  static uint64_t z1, z2, z3, z4;
};

}  // namespace TarnCore
