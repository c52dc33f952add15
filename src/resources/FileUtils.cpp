// FileUtils: root search, the resolution cache, whole-file reads and the
// file-system chores (clearing a folder, copying one file).
#include "resources/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "core/EngineLocal.h"
#include "core/LogUtil.h"
#include "engine/Application.h"
#include "resources/ApkReader.h"
#include "resources/ObbReader.h"
#include "resources/PathUtil.h"

namespace TarnCore {

namespace fs = std::filesystem;
using engine::Application;

namespace {

// Empty until the first call of Instance, which fills it.
EngineLocal<std::unique_ptr<FileUtils>> g_fileUtils;

// Compares characters, not path parts: "/data/files" is also a prefix of "/data/files2/a". An
// empty prefix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// An empty part never matches, although find would report it at position 0. Otherwise an empty
// streaming-assets path would make Resolve treat every name as a full path.
bool Contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

// A file that is gone gives nothing (it may have been resolved before it was
// removed); any other failure to read it throws.
std::optional<Bytes> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  // Closes the descriptor on every way out, the throws below included. It points at the local fd,
  // which is declared first and so outlives it.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st;
  if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  // Sized from the file's length, then read until the end in case it grew.
  // Whether it grew is asked with a small read aside: growing the buffer
  // for it would copy the whole file once more, a peak of twice its size.
  Bytes data(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  char probe[4096];
  for (;;) {
    // With the buffer full, a read into its remaining zero bytes would return 0 and pass for the
    // end of the file, so the probe is read instead. A file measured at 10 bytes that has grown to
    // 12 gives 10, then 2 through the probe, then 0. An empty file goes straight to the probe.
    const bool full = done == data.size();
    ssize_t got = full ? ::read(fd, probe, sizeof probe) : ::read(fd, data.data() + done, data.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    if (full) data.insert(data.end(), probe, probe + got);
    done += static_cast<std::size_t>(got);
  }
  // Cuts off the unread tail when the file turned out shorter than fstat said.
  data.resize(done);
  return data;
}

}  // namespace

// The two paths are asked of Application once, on the first call, and kept from then on. The
// constructor is private, hence new rather than make_unique.
FileUtils& FileUtils::Instance() {
  auto& files = *g_fileUtils;
  if (!files) files.reset(new FileUtils(Application::PersistentDataPath(), Application::StreamingAssetsPath()));
  return *files;
}

// Leaves the cache alone: a name already resolved keeps its old full path, even if the new root
// also holds it, until PurgeCachedEntries runs.
void FileUtils::AddSearchPath(const std::string& path, bool front) {
  if (front) m_searchPathArray.insert(m_searchPathArray.begin(), path);
  else m_searchPathArray.push_back(path);
}

// The cache is keyed by the "/" form, so "Lua\Main.lua" and "Lua/Main.lua" share one entry. The
// empty name is turned away first because Resolve reads the first character.
std::string FileUtils::FullPathForFilename(const std::string& path) {
  if (path.empty()) return "";
  // Most names come with "/" already; those are looked up without a copy.
  if (path.find('\\') == std::string::npos) {
    if (auto hit = m_cachedEntries.find(path); hit != m_cachedEntries.end()) return hit->second;
    return Resolve(path);
  }
  std::string name = path;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (auto hit = m_cachedEntries.find(name); hit != m_cachedEntries.end()) return hit->second;
  return Resolve(name);
}

std::string FileUtils::Resolve(const std::string& name) {
  // A rooted or package path is tested exactly as given; when it does not exist, the search roots
  // are not tried.
  if (name.front() == '/' || Contains(name, m_streamingAssetsPath)) {
    if (!IsFileInSearchPath(name)) return "";
    m_cachedEntries.emplace(name, name);
    return name;
  }
  // The first root that holds the name wins, so the order of the roots is their priority.
  for (const std::string& root : m_searchPathArray) {
    std::string full = PathUtil::Combine(root, name);
    if (IsFileInSearchPath(full)) {
      m_cachedEntries.emplace(name, full);
      return full;
    }
  }
  return "";
}

std::optional<FileUtils::PackagedEntry> FileUtils::PackagedEntryFor(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return std::nullopt;
  for (const std::string& root : m_searchPathArray) {
    std::string full = PathUtil::Combine(root, name);
    if (!IsFileInSearchPath(full)) continue;
    // The archive GetDataFromFile would read it from, if any.
    if (StartsWith(full, m_streamingAssetsPath))
      return PackagedEntry{ApkReader::Instance().ArchivePath(), ApkReader::Instance().EntryName(full)};
    if (IsUseObb && StartsWith(full, ObbReader::Instance().ObbPath()))
      return PackagedEntry{ObbReader::Instance().ArchivePath(), ObbReader::Instance().EntryName(full)};
    // The first root holding the name decides. A copy in the archive of a later root does not
    // count, because GetDataFromFile would not reach it either.
    return std::nullopt;
  }
  return std::nullopt;
}

// The text of the path picks the store to ask. Under the persistent data directory only a regular
// file counts, and a file-system error reads as "not there".
bool FileUtils::IsFileInSearchPath(const std::string& fullPath) {
  if (StartsWith(fullPath, m_persistentDataPath)) {
    std::error_code ignored;
    return fs::is_regular_file(fullPath, ignored);
  }
  // IsUseObb is tested first so that, without an expansion file, ObbReader::Instance is not even
  // called.
  if (IsUseObb && Contains(fullPath, ObbReader::Instance().ObbPath())) return ObbReader::Instance().Contains(fullPath);
  return ApkReader::Instance().Contains(fullPath);
}

// The resolved path's prefix selects the reader. A cached path whose file has since been deleted
// still gets as far as ReadWholeFile, which then returns nothing instead of throwing.
std::optional<Bytes> FileUtils::GetDataFromFile(const std::string& path) {
  std::string full = FullPathForFilename(path);
  if (full.empty()) return std::nullopt;
  if (StartsWith(full, m_streamingAssetsPath)) return ApkReader::Instance().ReadAll(full);
  if (IsUseObb && StartsWith(full, ObbReader::Instance().ObbPath())) return ObbReader::Instance().ReadAll(full);
  return ReadWholeFile(full);
}

// Asks the file system about dirPath as given; neither the search roots nor the cache take part.
bool FileUtils::IsDirectoryExit(const std::string& dirPath) const {
  std::error_code ignored;
  return fs::is_directory(dirPath, ignored);
}

// Each level of the recursion catches its own errors. If a file in a/b cannot be deleted, the call
// for a/b logs it and returns; removing the non-empty a/b then throws in the call for a, which
// logs and stops too. A missing dirPath is a quiet return.
void FileUtils::ClearFolder(const std::string& dirPath) {
  try {
    if (!fs::is_directory(dirPath)) return;
    for (const auto& child : fs::directory_iterator(dirPath)) {
      // is_directory follows links, so the link test keeps the walk from emptying a folder
      // elsewhere; the link itself is removed below.
      if (child.is_directory() && !child.is_symlink()) {
        ClearFolder(child.path().string());
        fs::remove(child.path());
      } else {
        // Changing permissions follows a link and would alter its target, so links are skipped.
        if (!child.is_symlink()) fs::permissions(child.path(), fs::perms::owner_read | fs::perms::owner_write);
        fs::remove(child.path());
      }
    }
  } catch (const std::exception& error) {
    LogUtil::Log(dirPath + "  delete error  :" + error.what());
  }
}

// A source under the persistent data directory is read as a plain file, any other through the
// package reader; both feed the same loop. Refused arguments are logged and end the call, while
// failures to open, read or write the plain files throw.
void FileUtils::Copy(const std::optional<std::string>& srcPath, const std::optional<std::string>& destPath) {
  if (!srcPath || !destPath) {
    LogUtil::Log("Source path or destination path can not null when copy");
    return;
  }
  if (*srcPath == *destPath) {
    LogUtil::Log(fmt::format("Source path and destination path can not same when copy : {}", *srcPath));
    return;
  }
  std::string dest = ResolvePersistentDestination(*destPath, "Copy");
  if (dest.empty()) return;

  const std::string persistent = Application::PersistentDataPath();
  std::unique_ptr<ArchiveReader::InputStream> packaged;
  std::ifstream plain;
  if (!StartsWith(*srcPath, persistent)) {
    packaged = ApkReader::Instance().GetInputStream(*srcPath);
    if (!packaged) return;
  } else {
    std::error_code ignored;
    if (!fs::is_regular_file(*srcPath, ignored)) {
      LogUtil::Log(fmt::format("Source file not exists persistentDataPath : {}", *srcPath));
      return;
    }
    plain.open(*srcPath, std::ios::binary);
    if (!plain) throw std::runtime_error("cannot open " + *srcPath + " to copy it");
  }
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + dest + " to copy " + *srcPath);
  char buffer[8192];
  for (;;) {
    std::size_t got;
    if (packaged) {
      got = packaged->Read(buffer, sizeof buffer);
    } else {
      plain.read(buffer, sizeof buffer);
      got = static_cast<std::size_t>(plain.gcount());
      // A short last read sets the stream's fail state but still delivers its bytes, so the count
      // decides: 10000 bytes arrive as 8192, 1808 and 0. Only bad() tells a read error from the
      // end.
      if (got == 0 && plain.bad()) throw std::runtime_error("cannot read " + *srcPath);
    }
    if (got == 0) break;
    out.write(buffer, static_cast<std::streamsize>(got));
    if (!out) throw std::runtime_error("cannot write " + dest + " while copying " + *srcPath);
  }
  // Closing writes out what the stream still buffers, so a full disk may show only here.
  out.close();
  if (!out) throw std::runtime_error("cannot close " + dest + " after copying " + *srcPath);
}

// Cuts by length without comparing the prefix, so fullPath must lie under the streaming-assets
// path. A separator after that path stays: with "/root", "/root/a" gives "/a".
std::string FileUtils::SubAndroidAssetsPath(const std::string& fullPath) const {
  std::size_t skip = m_streamingAssetsPath.size();
  return fullPath.size() <= skip ? "" : fullPath.substr(skip);
}

}  // namespace TarnCore
