#include "hotupdate/KeptInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Json.h"
#include "core/LogUtil.h"
#include "hotupdate/LaunchRecord.h"
#include "resources/AppInfo.h"
#include "resources/ManifestJournal.h"
#include "resources/PathConst.h"
#include "resources/PathUtil.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescription = "install.json";
constexpr const char* kRestoring = "restoring";
constexpr const char* kFiles = "files";
// A kept install lists at most this many names: far above any release.
constexpr size_t kMaxNames = 1 << 20;
// The kept files are spread over this many folders: a file system creates
// and removes the names of one folder one at a time (under its lock), and
// a link costs about as much as the store of a small file, so an update of
// many files keeps them on several threads, one folder each.
constexpr int kShards = 8;
constexpr int kMaxShards = 64;
// Fewer names than this are kept on the calling thread.
constexpr size_t kThreadedFrom = 128;

std::string Folder(const std::string& updateDir) { return updateDir + "/" + KeptInstall::FOLDER; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void MakeParent(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) throw std::runtime_error("cannot create the folder of " + path + ": " + ec.message());
}

enum class Linked { Kept, Absent, NotAFile };

// Another name for the file at from: a hard link, or a copy where the file
// system has none. The link is tried first: most names are installed
// files, and one system call is what keeping one costs.
Linked Link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return Linked::Kept;
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Linked::Absent;
  if (!S_ISREG(st.st_mode)) return Linked::NotAFile;
  if (errno == ENOENT) {  // the folder of to is not there yet
    MakeParent(to);
    if (::link(from.c_str(), to.c_str()) == 0) return Linked::Kept;
  }
  if (errno == EEXIST) {
    ::unlink(to.c_str());
    if (::link(from.c_str(), to.c_str()) == 0) return Linked::Kept;
  }
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::runtime_error("cannot keep " + from + ": " + ec.message());
  return Linked::Kept;
}

// Puts the kept file back over target; nothing when it is back already.
void PutBack(const std::string& kept, const std::string& target) {
  if (!Exists(kept)) return;
  MakeParent(target);
  if (::rename(kept.c_str(), target.c_str()) != 0)
    throw std::runtime_error("cannot restore " + target + ": " + std::strerror(errno));
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
}

void Sync(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void WriteDurably(const std::string& text, const std::string& path) {
  if (!ResourceLoad::SafeReplaceFile(text, path, true)) throw std::runtime_error(path + " was not written");
}

std::string ToJson(const KeptInstall::Description& d) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto list = [&w](const char* name, const std::vector<std::string>& names) {
    w.Key(name);
    w.StartArray();
    for (const auto& n : names) w.String(n.c_str(), static_cast<rapidjson::SizeType>(n.size()));
    w.EndArray();
  };
  w.StartObject();
  w.Key("good");
  w.String(d.goodTotal.c_str(), static_cast<rapidjson::SizeType>(d.goodTotal.size()));
  list("kept", d.kept);
  list("added", d.added);
  if (!d.absent.empty()) list("absent", d.absent);
  if (d.shards != 0) {
    w.Key("shards");
    w.Int(d.shards);
  }
  w.EndObject();
  return buffer.GetString();
}

std::optional<KeptInstall::Description> FromJson(const std::string& text) {
  rapidjson::Document doc;
  std::string error;
  if (!ParseJson(text, doc, &error) || !doc.IsObject()) return std::nullopt;
  KeptInstall::Description d;
  auto good = doc.FindMember("good");
  if (good != doc.MemberEnd() && good->value.IsString()) d.goodTotal = good->value.GetString();
  // Written before the kept files were spread over folders: all in one.
  if (auto shards = doc.FindMember("shards"); shards != doc.MemberEnd()) {
    if (!shards->value.IsInt() || shards->value.GetInt() < 0 || shards->value.GetInt() > kMaxShards)
      return std::nullopt;
    d.shards = shards->value.GetInt();
  }
  for (auto [name, out] : {std::pair{"kept", &d.kept}, std::pair{"added", &d.added}, std::pair{"absent", &d.absent}}) {
    auto m = doc.FindMember(name);
    if (m == doc.MemberEnd() && out == &d.absent) continue;
    if (m == doc.MemberEnd() || !m->value.IsArray()) return std::nullopt;
    for (const auto& v : m->value.GetArray()) {
      // Only a name the downloader could have written is ever acted on.
      if (!v.IsString() || out->size() >= kMaxNames) return std::nullopt;
      std::string n = v.GetString();
      if (!PathUtil::IsSafeRelativePath(n, nullptr)) return std::nullopt;
      out->push_back(std::move(n));
    }
  }
  return d;
}

// Calls work(i) for each index of names, the names of one folder on one
// thread; a throw is passed on once every thread is done.
template <typename Work>
void EachByFolder(const KeptInstall::Description& d, const std::vector<std::string>& names, Work&& work) {
  const unsigned threads = std::min<unsigned>(static_cast<unsigned>(std::max(d.shards, 1)),
                                              std::max(1u, std::thread::hardware_concurrency()));
  if (names.size() < kThreadedFrom || threads < 2) {
    for (size_t i = 0; i < names.size(); ++i) work(i);
    return;
  }
  std::vector<std::exception_ptr> failures(threads);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      try {
        for (size_t i = 0; i < names.size(); ++i)
          if (KeptInstall::FolderOf(d, names[i]) % threads == t) work(i);
      } catch (...) {
        failures[t] = std::current_exception();
      }
    });
  for (auto& thread : pool) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

bool IsAbsent(const KeptInstall::Description& d, const std::string& name) {
  return std::find(d.absent.begin(), d.absent.end(), name) != d.absent.end();
}

// The record and manifest files a kept install also holds, by name.
const std::string kRecordFiles[] = {PathConst::APP_INFO_FILE_NAME, PathConst::ASSET_INFO_FILE_NAME,
                                    ManifestJournal::FILE_NAME};

}  // namespace

std::optional<KeptInstall::Description> KeptInstall::Read(const std::string& updateDir) {
  auto text = ReadText(Folder(updateDir) + "/" + kDescription);
  if (!text) return std::nullopt;
  return FromJson(*text);
}

bool KeptInstall::Exists(const std::string& updateDir) { return Read(updateDir).has_value(); }

int KeptInstall::FolderOf(const Description& d, const std::string& name) {
  if (d.shards <= 0) return 0;
  // FNV-1a: the folder of a name must not change with the compiler or the
  // library, as a kept install outlives the program that wrote it.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return static_cast<int>(h % static_cast<std::uint32_t>(d.shards));
}

std::string KeptInstall::FileOf(const Description& d, const std::string& name) {
  std::string path = std::string(FOLDER) + "/" + kFiles + "/";
  if (d.shards > 0) path += std::to_string(FolderOf(d, name)) + "/";
  return path + name;
}

namespace {
std::atomic<bool> g_enabled{true};
}  // namespace

void KeptInstall::SetEnabledForMeasurement(bool enabled) { g_enabled = enabled; }

void KeptInstall::Keep(const std::string& updateDir, const std::vector<std::string>& names,
                       std::optional<int> launchedLevel) {
  if (!g_enabled) return;
  const std::string folder = Folder(updateDir);
  std::optional<Description> kept = Read(updateDir);
  const bool fresh = !kept;
  if (fresh) {
    // Links of a keep that a kill cut short, or of a dropped install.
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) throw std::runtime_error("cannot clear " + folder + ": " + ec.message());
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error("cannot create " + folder + ": " + ec.message());
    kept.emplace();
    kept->shards = kShards;
    kept->goodTotal = InstalledTotal(*ResourceLoad::GetLocalAppInfo());  // the record in effect
    for (const std::string& name : kRecordFiles) {
      if (Link(updateDir + "/" + name, folder + "/" + name) == Linked::Absent) kept->absent.push_back(name);
    }
    if (AppInfo record = *ResourceLoad::GetLocalAppInfo(); launchedLevel && record.curLevel != *launchedLevel) {
      record.curLevel = *launchedLevel;
      const std::string keptRecord = folder + "/" + PathConst::APP_INFO_FILE_NAME;
      RemoveFile(keptRecord);
      std::erase(kept->absent, std::string(PathConst::APP_INFO_FILE_NAME));
      WriteDurably(record.ToJson(), keptRecord);
    }
  }
  std::unordered_set<std::string> covered(kept->kept.begin(), kept->kept.end());
  covered.insert(kept->added.begin(), kept->added.end());
  std::vector<std::string> fresher;
  for (const std::string& name : names)
    if (PathUtil::IsSafeRelativePath(name, nullptr) && covered.insert(name).second) fresher.push_back(name);
  std::vector<Linked> linked(fresher.size());
  EachByFolder(*kept, fresher, [&](size_t i) {
    linked[i] = Link(updateDir + "/" + fresher[i], updateDir + "/" + FileOf(*kept, fresher[i]));
  });
  bool changed = fresh;
  for (size_t i = 0; i < fresher.size(); ++i) {
    switch (linked[i]) {
      case Linked::Kept:
        kept->kept.push_back(fresher[i]);
        break;
      case Linked::Absent:
        kept->added.push_back(fresher[i]);
        break;
      case Linked::NotAFile:
        continue;  // no file the download can replace; its save fails on its own
    }
    changed = true;
  }
  if (changed) WriteDurably(ToJson(*kept), folder + "/" + kDescription);
}

void KeptInstall::Restore(const std::string& updateDir) {
  const std::string folder = Folder(updateDir);
  std::optional<Description> kept = Read(updateDir);
  if (!kept) throw std::runtime_error("no install is kept in " + updateDir);
  WriteDurably("", folder + "/" + kRestoring);
  for (const std::string& name : kept->kept) PutBack(updateDir + "/" + FileOf(*kept, name), updateDir + "/" + name);
  for (const std::string& name : kept->added) RemoveFile(updateDir + "/" + name);
  // The manifest and its journal as they were; the version record last, so
  // that until it is back the bad release's total stays recorded.
  for (const std::string& name : {kRecordFiles[1], kRecordFiles[2]}) {
    const std::string keptFile = folder + "/" + name, target = updateDir + "/" + name;
    if (TarnCore::Exists(keptFile)) PutBack(keptFile, target);
    else if (IsAbsent(*kept, name)) RemoveFile(target);
  }
  const std::string keptRecord = folder + "/" + PathConst::APP_INFO_FILE_NAME;
  if (TarnCore::Exists(keptRecord)) PutBack(keptRecord, updateDir + "/" + PathConst::APP_INFO_FILE_NAME);
  else if (IsAbsent(*kept, PathConst::APP_INFO_FILE_NAME))
    RemoveFile(updateDir + "/" + PathConst::APP_INFO_FILE_NAME);
  Sync(updateDir);
  RemoveFile(folder + "/" + kDescription);
  std::error_code ec;
  fs::remove_all(folder, ec);
  ResourceLoad::ClearLocalAppInfo();
}

bool KeptInstall::Resume(const std::string& updateDir) {
  const std::string folder = Folder(updateDir);
  if (!TarnCore::Exists(folder)) return false;
  if (TarnCore::Exists(folder + "/" + kRestoring)) {
    if (Read(updateDir)) {
      LogUtil::LogWarning("finishing the restore of the kept install that an interruption cut short");
      Restore(updateDir);
      return true;
    }
    // The restore was complete; only its folder was left.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return false;
  }
  if (!Read(updateDir)) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  return false;
}

void KeptInstall::Drop(const std::string& updateDir) {
  const std::string folder = Folder(updateDir);
  if (!TarnCore::Exists(folder)) return;
  const std::optional<Description> kept = Read(updateDir);
  RemoveFile(folder + "/" + kDescription);
  // The kept files by name first: one call each, where a walk of the tree
  // would also ask each entry's type; the walk then finds folders only.
  if (kept)
    EachByFolder(*kept, kept->kept,
                 [&](size_t i) { ::unlink((updateDir + "/" + FileOf(*kept, kept->kept[i])).c_str()); });
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) LogUtil::LogWarning("cannot remove " + folder + ": " + ec.message());
}

long long KeptInstall::KeptBytes(const std::string& updateDir) {
  long long total = 0;
  std::error_code ec;
  const std::string folder = Folder(updateDir) + "/" + kFiles;
  if (!fs::is_directory(folder, ec)) return 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) total += static_cast<long long>(it->file_size(ec));
  }
  return total;
}

}  // namespace TarnCore
