/*
 * Supplies the manifest size limit chosen at build time and the one shared set of limits.
 */
#include "hotupdate/RecordLimits.h"

#ifndef TARN_MANIFEST_MAX_BYTES
#define TARN_MANIFEST_MAX_BYTES (64LL << 20)
#endif

namespace TarnCore {

RecordLimits::RecordLimits() : manifestBytes(TARN_MANIFEST_MAX_BYTES) {}

RecordLimits& RecordLimits::Current() {
  static RecordLimits limits;
  return limits;
}

}  // namespace TarnCore
