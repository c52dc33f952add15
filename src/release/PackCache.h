// PackCache: what lets a re-pack rebuild only what changed. It lives in the
// output folder, ".tarn-cache/":
//
//   index          the facts below, rewritten at the end of every pack
//   objects/<key>  every file a release is made of, built once: a bundle
//                  under the hash of its recipe (its entries and their
//                  contents), any other file under the hash of its bytes
//
// The index holds, per project file, its stamp (size, modification and
// change times, inode) with the SHA-256 and the facts the content check
// found, so an unchanged file is neither read nor checked again; per object,
// its SHA-256, size and modification time, so an object that was touched is
// rebuilt rather than trusted; per output (the package, the expansion file,
// a release folder), the key of what was written and the stamps of its
// files, so an output that is already right is not written again; and the
// last plan's key (of all its inputs) with the outputs it made, so that a
// pack of an unchanged project checks those and stops.
//
// A file modified within two seconds of the pack that read it may have
// changed again in the same tick of its clock without its stamp showing it;
// such an entry is not kept, and the next pack reads the file again.
//
// An index that cannot be read makes the cache empty (with a warning), a
// damaged file entry is a miss: the cost is a rebuild, never a wrong pack.
// File may be called from several threads; everything else is the packer's
// own thread's, before and after each parallel step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "release/ContentCheck.h"

namespace TarnRelease {

struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
  // Of the file at path; nothing when it does not exist.
  static std::optional<FileStamp> Of(const std::filesystem::path& path);
};

struct CachedFile {
  FileStamp stamp;
  std::string sha256;
  ContentFacts facts;
};

struct CachedObject {
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
};

// What the last pack's plan made, under the key of all its inputs: when the
// inputs are the same and these outputs are as it left them, there is
// nothing to do.
struct CachedPlan {
  std::string key;
  std::vector<std::string> outputs;   // relative to the output folder
  std::vector<std::string> warnings;  // the plan's, shown again
  std::size_t entries = 0, bundles = 0;
  std::int64_t bytes = 0;
};

struct CachedOutput {
  std::string key;
  std::map<std::string, FileStamp> files;  // relative to the output folder
};

class PackCache {
 public:
  explicit PackCache(std::filesystem::path outDir);

  // Reads the index; a problem empties the cache and says why in warning.
  void Load(std::string& warning);

  // The entry of a project file whose stamp is still stamp. Safe to call
  // from several threads at once.
  std::optional<CachedFile> File(const std::string& path, const FileStamp& stamp) const;
  // Records a file for the next pack; files come in the packer's order, so
  // an unchanged project writes an unchanged index.
  void SetFile(const std::string& path, CachedFile file);

  std::filesystem::path ObjectPath(const std::string& key) const;
  // The entry of an object whose file is still as recorded.
  const CachedObject* Object(const std::string& key) const;
  // Records the object file now at ObjectPath(key), whose hash is sha256.
  void SetObject(const std::string& key, const std::string& sha256);

  const CachedPlan* Plan() const { return plan_.key.empty() ? nullptr : &plan_; }
  void SetPlan(CachedPlan plan) { plan_ = std::move(plan); }
  // Keeps every object of the index, for a pack that did not look at them.
  void UseAll();

  const CachedOutput* Output(const std::string& name) const;
  void SetOutput(const std::string& name, CachedOutput output);
  void DropOutput(const std::string& name);

  // Writes the index for this pack: the file entries set since Load (less
  // the racy ones, judged against packStartNs), the objects set or used
  // (others are deleted from objects/), and the outputs.
  void Save(std::int64_t packStartNs);
  // Marks an object as used by this pack, so Save keeps it.
  void Use(const std::string& key);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  // Each file's line of the index, its fields split (views into loaded_),
  // by its path.
  std::unordered_map<std::string_view, std::vector<std::string_view>> files_;
  std::vector<std::pair<std::string, CachedFile>> newFiles_;  // in the order set
  std::map<std::string, CachedObject> objects_;
  std::map<std::string, bool> used_;
  std::map<std::string, CachedOutput> outputs_;
  CachedPlan plan_;
  std::string loaded_;  // the index as read; files_ points into it
};

}  // namespace TarnRelease
