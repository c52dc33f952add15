// ZipWriter: the zip archives a release is made of (asset bundles, UI package
// bundles, the application package, the expansion file), written so that the
// same entries give the same bytes on every machine and at every time.
//
// What makes the bytes depend on nothing but the entries: they go out sorted
// by name; every entry carries one fixed DOS time stamp (2000-01-01 00:00,
// set as DOS fields, so the writer's time zone plays no part) and the same
// Unix file mode; nothing else (no extra fields, no comment) is written.
//
// WriteTo writes the archive to a file: libzip writes a temporary file beside
// the target and renames it over the target, so a reader never sees half an
// archive and a failed write leaves the old one in place. ToBytes makes it in
// memory instead. Bytes added with Add are held until then; files added with
// AddFile are read then.
//
// One writer is one thread's; writers on different threads are independent.
// Failures throw std::runtime_error naming the archive and the entry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct zip;

namespace TarnRelease {

enum class ZipMethod {
  Store,    // as is: data that is compressed already (images, sounds, bundles)
  Deflate,  // deflated at a fast level
};

class ZipWriter {
 public:
  // name: what messages call the archive (its path, a bundle's name).
  explicit ZipWriter(std::string name);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void Add(std::string name, std::string bytes, ZipMethod method);
  void AddFile(std::string name, std::filesystem::path file, ZipMethod method);
  // The archive (at least one entry) to target, or as bytes; either once.
  void WriteTo(const std::filesystem::path& target);
  std::string ToBytes();

 private:
  struct Entry {
    std::string name;
    std::string bytes;
    std::filesystem::path file;  // empty: bytes
    ZipMethod method;
  };
  void Sort();
  void Fill(::zip* archive);

  std::string name_;
  std::vector<Entry> entries_;
};

// The method for an entry of a bundle by its file name: Store for formats
// that are compressed already, Deflate for the rest.
ZipMethod MethodForAsset(const std::string& name);

}  // namespace TarnRelease
