/*
 * Tells whether a project's content changed, in two ways that share the same filters for hidden
 * names, left-out paths and content folders. The watcher puts one inotify watch on each folder it
 * accepts and maps the watch descriptor to its path in dirs_. Drain reads the queued events, uses
 * that map to rebuild full paths, and extends the watches when a folder appears.
 * ProjectFingerprint needs no watcher: it walks the tree and returns text to compare with an
 * earlier result.
 */
#include "tarn/ProjectWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tarn {

namespace {

constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
// IN_ONLYDIR is no event: it makes adding a watch fail on anything but a folder.
constexpr std::uint32_t kEvents = kFileEvents | IN_DELETE_SELF | IN_ONLYDIR;
constexpr std::size_t kMaxFolders = 10000;  // inotify's default limit is about this per user

bool Hidden(const fs::path& name) {
  const std::string text = name.filename().string();
  return !text.empty() && text[0] == '.';
}

// Whether path, below root, is where a project's content lives: what a
// pack reads. An output folder, a README or a phone folder beside them
// changes without anything to reload.
bool InContent(const fs::path& root, const fs::path& path) {
  // With root /g, /g/res/a.png becomes res/a.png and its top is "res". The root itself becomes
  // ".", which matches no name, so callers must treat it separately.
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  const std::string top = relative.begin()->string();
  for (const char* name : {"tarn.json", "Lua", "Config", "Release", "res", "ui"})
    if (top == name) return true;
  return false;
}

}  // namespace

ProjectWatcher::ProjectWatcher(fs::path root, std::vector<fs::path> leftOut)
    : root_(fs::absolute(std::move(root)).lexically_normal()) {
  for (auto& p : leftOut) leftOut_.push_back(fs::absolute(p).lexically_normal());
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("cannot watch files: ") + std::strerror(errno));
  WatchTree(root_);
  if (dirs_.empty()) {
    ::close(fd_);
    throw std::runtime_error("cannot watch " + root_.string() + ": " + std::strerror(errno));
  }
}

ProjectWatcher::~ProjectWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProjectWatcher::LeftOut(const fs::path& path) const {
  for (const auto& p : leftOut_)
    if (path == p) return true;
  return false;
}

void ProjectWatcher::WatchTree(const fs::path& dir) {
  // The root is exempt from the last two tests, as its own name may start with a dot and InContent
  // is false for it.
  if (dirs_.size() >= kMaxFolders || LeftOut(dir) || (dir != root_ && (Hidden(dir) || !InContent(root_, dir)))) return;
  // The watch comes before the listing: a subfolder made in between then shows up in the listing,
  // as an event, or both. Watching a folder twice yields the same descriptor, so dirs_ just takes
  // the newer path.
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), kEvents);
  if (wd < 0) return;  // gone already, or not a folder: nothing to watch
  dirs_[wd] = dir;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Links to folders are not followed, so a link back to a parent cannot cause endless
    // recursion.
    if (it->is_directory(ec) && !it->is_symlink(ec)) WatchTree(it->path());
  }
}

bool ProjectWatcher::Drain() {
  bool changed = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: all read
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length: a 16-byte header plus a padded name of len bytes. The step is taken
      // before any continue below, which would otherwise loop on the same event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF)) {
        dirs_.erase(event->wd);
        continue;
      }
      auto dir = dirs_.find(event->wd);
      if (dir == dirs_.end() || event->len == 0) continue;
      const fs::path path = dir->second / event->name;
      if (Hidden(path) || LeftOut(path) || !InContent(root_, path)) continue;
      if (event->mask & IN_ISDIR) {
        // Watches are not recursive, so a new folder needs its own, along with those below it.
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) WatchTree(path);
        changed = true;  // a folder made or moved holds files, or will
        continue;
      }
      // A file made but not yet written is not a change: its close is.
      if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) changed = true;
    }
  }
  return changed;
}

// One line per file with its path, size and modification time; equal strings mean none of these
// differ. The contents are not read.
std::string ProjectFingerprint(const fs::path& root, const std::vector<fs::path>& leftOut) {
  std::vector<fs::path> out;
  for (const auto& p : leftOut) out.push_back(fs::absolute(p).lexically_normal());
  const fs::path base = fs::absolute(root).lexically_normal();
  std::vector<std::string> lines;
  std::error_code ec;
  fs::recursive_directory_iterator it(base, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    bool skip = Hidden(path) || !InContent(base, path);
    for (const auto& p : out) skip = skip || path == p;
    if (skip) {
      // Skipping a folder must also stop the walk from entering it, since its children are visited
      // separately.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    const auto size = it->file_size(ec);
    const auto time = it->last_write_time(ec).time_since_epoch().count();
    lines.push_back(path.lexically_relative(base).string() + '\0' + std::to_string(size) + '\0' + std::to_string(time));
  }
  // Directory order is unspecified, so sorting makes the result depend on the files alone.
  std::sort(lines.begin(), lines.end());
  std::string print;
  for (const auto& line : lines) print += line + '\n';
  return print;
}

}  // namespace tarn
