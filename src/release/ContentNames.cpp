// Names derived from project paths. Lower case is ASCII only, as the engine's
// own matching of asset paths is.
#include "release/ContentNames.h"

#include <cctype>

namespace TarnRelease {

namespace {

// Where the extension's dot is, or npos when the last segment has none.
std::size_t ExtensionDot(std::string_view path) {
  const std::size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ExtensionOf(std::string_view path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? "" : Lower(path.substr(dot));
}

std::string WithoutExtension(std::string_view path) { return std::string(path.substr(0, ExtensionDot(path))); }

std::string AssetPathOf(std::string_view path) { return Lower(path.substr(4)); }

std::string ResourceNameOf(std::string_view path) { return WithoutExtension(AssetPathOf(path)); }

std::string PackageFolderOf(std::string_view path) { return std::string(path.substr(3, path.find('/', 3) - 3)); }

}  // namespace TarnRelease
