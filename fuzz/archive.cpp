// The package and the expansion file as zip archives read in place: a
// damaged or hostile archive reads as what it holds, or fails an entry with
// an error; its entries are read, streamed and copied out without leaving
// the destination folder.
//
// The first byte picks the reader's form: the package's (only "assets/"
// entries indexed) or the expansion file's (every entry).
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Application.h"

#include "FuzzSupport.h"
#include "resources/ArchiveReader.h"

namespace {

class Reader : public TarnCore::ArchiveReader {
 public:
  Reader(const std::string& path, bool package)
      : ArchiveReader(path, package ? "assets/" : "", package ? "assets/" : "", "fuzz") {}
};

std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return names;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && i < 64; ++i)
    if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  zip_close(archive);
  return names;
}

// Every file of the device folder now.
std::set<std::string> DeviceFiles() {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(tarn_fuzz::TheEngine().deviceDir(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    files.insert(it->path().string());
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::set<std::string> before = DeviceFiles();
  const bool package = data[0] & 1;
  const std::string path = tarn_fuzz::WriteScratch("input.zip", data + 1, size - 1);
  const std::string out = engine::Application::PersistentDataPath() + "/copied";
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  Reader reader(path, package);
  for (const std::string& name : EntryNames(path)) {
    try {
      reader.Contains(name);
      reader.GetEntry(name);
      reader.ReadAll(name);
      if (auto stream = reader.GetInputStream(name)) {
        char piece[4096];
        while (stream->Read(piece, sizeof piece) > 0) {
        }
      }
    } catch (const std::runtime_error&) {
      // A damaged entry: an error for its caller.
    }
  }
  try {
    reader.CopyDirectory("", out);
  } catch (const std::runtime_error&) {
  }
  // Whatever was copied lies inside the destination.
  for (const std::string& file : DeviceFiles())
    if (!before.count(file) && file.rfind(out, 0) != 0) __builtin_trap();
  return 0;
}
