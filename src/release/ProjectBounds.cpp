// The two bounds of a pack, checked on paths made real (links resolved) so
// that "..", links and relative spellings all come to the same answer.
#include "release/ProjectBounds.h"

#include "release/ContentCheck.h"

namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

// True when path lies inside folder (both real); the folder itself is not.
bool Inside(const fs::path& folder, const fs::path& path, std::string* top = nullptr) {
  const fs::path rel = path.lexically_relative(folder);
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return false;
  if (top) *top = rel.begin()->string();
  return true;
}

}  // namespace

fs::path RealProjectFolder(const fs::path& project) {
  std::error_code ec;
  fs::path real = fs::canonical(project, ec);
  if (ec) real = fs::absolute(project, ec).lexically_normal();
  return real;
}

std::optional<PackError> OutputFolderProblem(const fs::path& realProject, const fs::path& out) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::absolute(out, ec), ec);
  std::string top;
  if (!Inside(realProject, real, &top) || KindOfPath(top + "/") == ContentKind::NotContent) return std::nullopt;
  return PackError{"--out", out.string() + " lies inside the project's content folder " + top +
                                "/: its outputs would be packed as content; choose a folder outside " + top +
                                "/ (beside the project, or a folder of its own such as out/)"};
}

std::optional<PackError> LinkProblem(const fs::path& realProject, const std::string& rel, const std::string& disk) {
  std::error_code ec;
  const fs::path target = fs::canonical(disk, ec);
  if (!ec && Inside(realProject, target)) return std::nullopt;
  std::error_code readError;
  const fs::path named = fs::read_symlink(disk, readError);
  return PackError{rel, "is a link to " + (ec ? named.string() : target.string()) +
                            ", which lies outside the project: copy the file into the project instead"};
}

}  // namespace TarnRelease
