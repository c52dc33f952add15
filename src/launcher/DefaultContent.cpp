// The default content as the build embedded it (src/release/embed.cmake),
// and the built-in UI packages made of it.
#include "launcher/DefaultContent.h"

#include <set>
#include <string>

#include "ui/ExUIPackage.h"

namespace TarnCore {

// Generated from content/ by the build.
std::vector<TarnRelease::EmbeddedFile> EmbeddedDefaultContent();

// Serves the files compiled into the program from one static vector, built at the first call and
// shared by later lookups. A lookup by name scans that vector and returns a view of the bytes, not
// a copy. Registration gathers the package names found under "ui/" and gives ExUIPackage one
// loader per package, which goes through the same lookup.
const std::vector<TarnRelease::EmbeddedFile>& DefaultContentFiles() {
  static const std::vector<TarnRelease::EmbeddedFile> files = EmbeddedDefaultContent();
  return files;
}

std::optional<std::string_view> DefaultContentFile(std::string_view name) {
  for (const auto& file : DefaultContentFiles())
    if (file.name == name) return file.bytes;
  return std::nullopt;
}

void RegisterDefaultUiPackages() {
  // The initialiser of a static local runs once, so repeated calls register nothing again.
  static const bool registered = [] {
    std::set<std::string> packages;  // "ui/<Package>/..."
    for (const auto& file : DefaultContentFiles()) {
      if (!file.name.starts_with("ui/")) continue;
      // Searches from 3, past "ui/": "ui/GameUpdate/package.json" yields "GameUpdate". A file
      // directly under ui/ has no second slash and names no package.
      const size_t slash = file.name.find('/', 3);
      if (slash != std::string_view::npos) packages.emplace(file.name.substr(3, slash - 3));
    }
    for (const std::string& package : packages) {
      // The prefix is held by value because the set of names is gone when the loader runs.
      ExUIPackage::SetBuiltInPackage(package, [prefix = "ui/" + package + "/"](const std::string& relative) {
        auto file = DefaultContentFile(prefix + relative);
        return file ? std::optional<std::string>(*file) : std::nullopt;
      });
    }
    return true;
  }();
  (void)registered;
}

}  // namespace TarnCore
