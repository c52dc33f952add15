// Packing package folders into bundles, and the dependency walk over sibling
// folders.
#include "ui/UiPackageFolder.h"

#include <zip.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <rapidjson/document.h>

#include "core/Json.h"
#include "core/LogUtil.h"
#include "resources/ResourceLoad.h"
#include "ui/ExUIPackage.h"

namespace TarnCore {

namespace fs = std::filesystem;

namespace {

// Package graphs deeper than this are cycles or mistakes.
constexpr int kMaxDependencyDepth = 32;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for the non-ASCII bytes of a UTF-8 file name.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Description {
  std::string name;
  std::vector<std::string> dependencies;
};

// Sets error only when it returns nothing. A description needs a non-empty string "name"; its
// dependencies are optional and are not checked for existence here.
std::optional<Description> ReadDescription(const fs::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "no package description at " + file.string();
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  std::string why;
  if (!ParseJson(text.str(), doc, &why)) {
    error = "package description " + file.string() + " is not JSON (" + why + ")";
    return std::nullopt;
  }
  if (!doc.IsObject() || !doc.HasMember("name") || !doc["name"].IsString() ||
      doc["name"].GetStringLength() == 0) {
    error = "package description " + file.string() + " is not JSON with a \"name\"";
    return std::nullopt;
  }
  Description d{doc["name"].GetString(), {}};
  // A missing or non-array "dependencies" means none. An entry may be an object with a "name" or a
  // plain string, and others are skipped: [{"name": "Common"}, "Fonts", 3] gives Common and Fonts.
  if (auto deps = doc.FindMember("dependencies"); deps != doc.MemberEnd() && deps->value.IsArray())
    for (auto& dep : deps->value.GetArray()) {
      if (dep.IsObject() && dep.HasMember("name") && dep["name"].IsString()) d.dependencies.push_back(dep["name"].GetString());
      else if (dep.IsString()) d.dependencies.push_back(dep.GetString());
    }
  return d;
}

// A path that is not a directory, or cannot be examined, is taken as a file in the package folder:
// "ui/Bag/package.json" gives "ui/Bag". The error_code overload keeps a missing path from
// throwing.
fs::path FolderOf(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) ? path : path.parent_path();
}

// Writes this package's bundle first, then recurses into its dependencies. The name enters done
// before any recursion, so a cycle A, B, A stops at the second A, and a package shared by two
// others is packed once.
void Pack(const fs::path& folder, int depth, std::set<std::string>& done) {
  std::string error;
  auto description = ReadDescription(folder / "package.json", error);
  if (!description || !done.insert(description->name).second) return;
  const fs::path bundle = fs::path(ResourceLoad::GetUpdateResPath()) / ExUIPackage::BundleFileName(description->name);
  if (!WriteUiPackageBundle(folder, bundle, error)) {
    LogUtil::LogError(error);
    return;
  }
  // The starting package has depth 0, so a package at depth 32 is still written but its own
  // dependencies are not followed.
  if (depth >= kMaxDependencyDepth) return;
  // Siblings are found by folder name, while done holds the names the descriptions declare. A
  // dependency without a description beside this folder is passed over.
  for (const auto& dependency : description->dependencies) {
    const fs::path sibling = folder.parent_path() / dependency;
    std::error_code ec;
    if (fs::is_regular_file(sibling / "package.json", ec)) Pack(sibling, depth + 1, done);
  }
}

}  // namespace

std::optional<std::string> WriteUiPackageBundle(const fs::path& folder, const fs::path& bundleFile, std::string& error) {
  auto description = ReadDescription(folder / "package.json", error);
  if (!description) return std::nullopt;
  std::error_code ec;
  fs::create_directories(bundleFile.parent_path(), ec);
  // The archive is built under a temporary name beside the target and renamed at the end, so a
  // failure on the way leaves an existing bundle untouched.
  const fs::path partial = bundleFile.string() + ".partial";
  fs::remove(partial, ec);
  int code = 0;
  zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    error = "cannot write " + partial.string();
    return std::nullopt;
  }
  bool ok = true;
  for (auto it = fs::recursive_directory_iterator(folder, ec); ok && !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // Entry names are relative, lower-case and use forward slashes: "Icons/Bag.PNG" becomes
    // "icons/bag.png". Two files differing only in case thus share an entry, and ZIP_FL_OVERWRITE
    // lets the later one replace the earlier.
    const std::string entry = Lower(fs::relative(it->path(), folder, ec).generic_string());
    zip_source_t* source = zip_source_file(archive, it->path().c_str(), 0, -1);
    if (!source || zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // The archive owns a source only once zip_file_add succeeds; after a failure it must be
      // freed here.
      if (source) zip_source_free(source);
      error = "cannot add " + it->path().string() + " to " + bundleFile.string();
      ok = false;
    }
  }
  if (ec && ok) {
    error = "cannot list " + folder.string() + ": " + ec.message();
    ok = false;
  }
  if (!ok) {
    zip_discard(archive);
    fs::remove(partial, ec);
    return std::nullopt;
  }
  // libzip reads the added files and writes the archive here, so read and disk errors surface now.
  // A failed close leaves the archive open: its message has to be fetched before zip_discard frees
  // it.
  if (zip_close(archive) != 0) {
    error = "cannot write " + bundleFile.string() + ": " + zip_strerror(archive);
    zip_discard(archive);
    fs::remove(partial, ec);
    return std::nullopt;
  }
  fs::rename(partial, bundleFile, ec);
  if (ec) {
    error = "cannot move " + partial.string() + " to " + bundleFile.string() + ": " + ec.message();
    fs::remove(partial, ec);
    return std::nullopt;
  }
  return description->name;
}

std::optional<std::string> LoadUiPackageFolder(const fs::path& path) {
  const fs::path folder = FolderOf(path);
  std::string error;
  // Read ahead of packing because LoadPackage needs the declared name, which may differ from the
  // folder's.
  auto description = ReadDescription(folder / "package.json", error);
  if (!description) {
    LogUtil::LogError(error);
    return std::nullopt;
  }
  std::set<std::string> done;
  Pack(folder, 0, done);
  ExUIPackage::LoadPackage(description->name);
  if (!ExUIPackage::RefCount(description->name)) return std::nullopt;  // ExUIPackage said why
  return description->name;
}

}  // namespace TarnCore
