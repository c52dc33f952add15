// How much of a server's version record, manifest and their signatures the
// update check reads, and for how long. Each is read whole into memory
// before its signature and its form are checked, so a server that sends
// more, or never ends its body, would otherwise grow the client until the
// system kills it. An answer over its size ends the check with
// "error: <url> is not a version record|manifest: it is larger than N
// bytes"; one over its time with the transport's time-out.
//
// The manifest's size is a build setting (TARN_MANIFEST_MAX_BYTES, 64 MiB
// by default: a manifest of 100,000 entries has about 20 MiB). Main thread.
#pragma once

#include <cstdint>

namespace TarnCore {

struct RecordLimits {
  int64_t versionRecordBytes = 64 << 10;
  int64_t manifestBytes;
  int64_t signatureBytes = 4 << 10;
  // Milliseconds from the request to the last byte of its body.
  int32_t versionRecordMs = 30000;
  int32_t manifestMs = 600000;
  int32_t signatureMs = 30000;

  RecordLimits();
  // The limits the update check uses; a test or a tool may change them.
  static RecordLimits& Current();
};

}  // namespace TarnCore
