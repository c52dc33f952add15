// The stored entries of a hostile archive: every range the directory walk
// gives lies inside the archive and holds the bytes libzip reads for that
// entry, and the patch decoder maps exactly such a range.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "resources/StoredEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tarn_fuzz::WriteScratch("stored.zip", data, size);
  // The names it may hold: what libzip lists, and a few it may not.
  std::set<std::string> names = {"assets/pkg/res/a.abx", "e.bin", ""};
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i)
      if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) names.insert(name);
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, range] : TarnCore::StoredEntry::Find(path, names)) {
    if (!names.count(name) || range.offset > size || range.size > size - range.offset) __builtin_trap();
    // A stored entry's bytes are its data as libzip reads it, when libzip
    // reads it at all (its checks are other ones, a CRC among them).
    if (!archive) continue;
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    if (!file) continue;
    std::string read(static_cast<std::size_t>(range.size) + 1, '\0');
    const zip_int64_t got = zip_fread(file, read.data(), read.size());
    zip_fclose(file);
    if (got == static_cast<zip_int64_t>(range.size) && read.compare(0, range.size, bytes, range.offset, range.size) != 0)
      __builtin_trap();
  }
  if (archive) zip_discard(archive);
  return 0;
}
