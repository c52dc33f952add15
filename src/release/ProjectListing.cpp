/*
 * Walks a project folder once and sorts what it finds into files to pack, errors and warnings.
 * ListProject builds a temporary Listing, whose constructor does the whole walk, and then moves
 * the files out of it. The constructor refuses a bad output folder before it reads any entry, then
 * notes that folder's identity for IsOutput. Folder calls itself for each subfolder, and an entry
 * must pass the link, top-level, file type and path checks in that order before it is listed.
 */
#include "release/ProjectListing.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "release/ContentCheck.h"
#include "release/ProjectBounds.h"
#include "resources/PathUtil.h"

namespace TarnRelease {

namespace {

// Plain readdir: the standard library's recursive iterator costs several
// times as much per entry, which a re-pack of an unchanged project feels.
class Listing {
 public:
  Listing(const std::filesystem::path& project, const std::filesystem::path& out, std::vector<PackError>& errors,
          std::vector<std::string>& warnings)
      : project_(project), errors_(errors), warnings_(warnings) {
    projectReal_ = RealProjectFolder(project);
    if (auto problem = OutputFolderProblem(projectReal_, out)) {
      errors_.push_back(*problem);
      return;
    }
    struct stat st;
    // The output folder is known by device and inode, so another spelling of its path or a link to
    // it still matches. If it does not exist yet, outId_ stays empty and IsOutput is false for
    // everything.
    if (::stat(out.c_str(), &st) == 0) outId_ = std::pair{st.st_dev, st.st_ino};
    Folder(project.native(), "", 0);
  }

  std::vector<ListedFile> files;

 private:
  void Folder(const std::string& disk, const std::string& rel, int depth) {
    DIR* dir = ::opendir(disk.c_str());
    if (!dir) {
      errors_.push_back({rel.empty() ? project_.string() : rel + "/", "cannot be listed"});
      return;
    }
    // Names are gathered and the handle closed before any recursion, so a deep tree holds one open
    // directory at a time. Sorting needs the full set anyway, since readdir promises no order.
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name, e->d_type);  // hidden, and "." and ".."
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& [name, type] : names) {
      const std::string childDisk = disk + "/" + name, childRel = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      bool isDir = type == DT_DIR, isFile = type == DT_REG;
      // Most entries need no stat, because readdir gave their type. Links need one to learn what
      // they point to, and some file systems report DT_UNKNOWN. As stat follows links, the lstat
      // below is what reveals a link among the unknown ones.
      if (type == DT_LNK || type == DT_UNKNOWN) {
        if (::stat(childDisk.c_str(), &st) != 0) {
          warnings_.push_back(childRel + " is a broken link and is not packed");
          continue;
        }
        isDir = S_ISDIR(st.st_mode);
        isFile = S_ISREG(st.st_mode);
        struct stat link;
        const bool isLink = type == DT_LNK || (::lstat(childDisk.c_str(), &link) == 0 && S_ISLNK(link.st_mode));
        if (isDir && isLink) {
          warnings_.push_back(childRel + " is a link to a folder, which is not followed");
          continue;
        }
        if (isLink) {
          if (auto problem = LinkProblem(projectReal_, childRel, childDisk)) {
            errors_.push_back(*problem);
            continue;
          }
        }
      }
      if (depth == 0) {
        if (childRel == kProjectFileName) continue;
        // The trailing slash makes KindOfPath judge the name as a folder. An output folder at the
        // top level is passed over without a warning.
        if (!isDir || KindOfPath(childRel + "/") == ContentKind::NotContent) {
          if (!IsOutput(childDisk))
            warnings_.push_back(childRel +
                                " is not packed: a project's content lives in Lua/, Config/, Release/, res/ and ui/");
          continue;
        }
      }
      if (isDir) {
        if (!IsOutput(childDisk)) Folder(childDisk, childRel, depth + 1);
        continue;
      }
      if (!isFile) {
        warnings_.push_back(childRel + " is not a regular file and is not packed");
        continue;
      }
      if (std::string why; !TarnCore::PathUtil::IsSafeRelativePath(childRel, &why)) {
        errors_.push_back({childRel, "cannot be packed: " + why});
        continue;
      }
      files.push_back({childRel, childDisk});
    }
  }

  // The output folder, when it lies inside the project.
  bool IsOutput(const std::string& dir) const {
    struct stat st;
    return outId_ && ::stat(dir.c_str(), &st) == 0 && st.st_dev == outId_->first && st.st_ino == outId_->second;
  }

  // The references are to the caller's objects, so a Listing must not outlive the ListProject
  // call.
  const std::filesystem::path& project_;
  std::vector<PackError>& errors_;
  std::vector<std::string>& warnings_;
  std::filesystem::path projectReal_;
  std::optional<std::pair<dev_t, ino_t>> outId_;
};

}  // namespace

std::vector<ListedFile> ListProject(const std::filesystem::path& project, const std::filesystem::path& out,
                                    std::vector<PackError>& errors, std::vector<std::string>& warnings) {
  return std::move(Listing(project, out, errors, warnings).files);
}

}  // namespace TarnRelease
