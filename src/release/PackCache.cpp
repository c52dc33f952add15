// The pack cache's index: a plain text file of records.
#include "release/PackCache.h"

#include <charconv>
#include <type_traits>
#include <stdexcept>
#include <fstream>
#include <sstream>

#include <sys/stat.h>


namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

// The index is text, one record a line, fields split by tabs, lists by the
// unit separator (0x1f):
//
//   tarn-pack-cache 2
//   F <path> <size> <mtime> <ctime> <inode> <sha256> <package> <names> <images>
//   O <key> <sha256> <size> <mtime>
//   U <output> <key>
//   S <file> <size> <mtime> <ctime> <inode>     (a file of the last U)
//   P <key> <entries> <bundles> <bytes> <outputs>
//   W <warning>                                 (of the plan)
//
// A few thousand lines of this read and write in a fraction of what JSON
// costs, and a re-pack of an unchanged project is mostly this. Names never
// hold tabs or line feeds (the packer refuses control characters in paths);
// a fact that does is not cached.
constexpr std::string_view kHeader = "tarn-pack-cache 2";
constexpr std::int64_t kRacyNs = 2'000'000'000;
constexpr char kList = '\x1f';

struct BadIndex {};

bool Plain(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20) return false;
  return true;
}

std::vector<std::string_view> Split(std::string_view line, char by) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = line.find(by, start);
    out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

template <class T>
T Number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw BadIndex{};
  return value;
}

std::vector<std::string> List(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (auto part : Split(text, kList)) out.emplace_back(part);
  return out;
}

FileStamp StampFrom(const std::vector<std::string_view>& f, std::size_t at) {
  return {Number<std::int64_t>(f[at]), Number<std::int64_t>(f[at + 1]), Number<std::int64_t>(f[at + 2]),
          Number<std::uint64_t>(f[at + 3])};
}

// One record: its tag and fields, tab-separated, ended by a line feed. A
// field is text, a number, a stamp (its four numbers) or a list.
void Put(std::string& out, std::string_view text) { out += text; }

template <class T>
  requires std::is_integral_v<T>
void Put(std::string& out, T value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void Put(std::string& out, const FileStamp& s) {
  Put(out, s.size);
  out += '\t';
  Put(out, s.mtimeNs);
  out += '\t';
  Put(out, s.ctimeNs);
  out += '\t';
  Put(out, s.inode);
}

void Put(std::string& out, const std::vector<std::string>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += kList;
    out += list[i];
  }
}

template <class... Fields>
void Record(std::string& out, char tag, const Fields&... fields) {
  out += tag;
  ((out += '\t', Put(out, fields)), ...);
  out += '\n';
}

bool PlainList(const std::vector<std::string>& list) {
  for (const auto& s : list)
    if (!Plain(s)) return false;
  return true;
}

}  // namespace

std::optional<FileStamp> FileStamp::Of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.size = st.st_size;
  s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  s.inode = st.st_ino;
  return s;
}

PackCache::PackCache(fs::path outDir) : dir_(std::move(outDir) / ".tarn-cache") {}

void PackCache::Load(std::string& warning) {
  files_.clear();
  objects_.clear();
  outputs_.clear();
  plan_ = {};
  const fs::path index = dir_ / "index";
  std::ifstream in(index, std::ios::binary);
  if (!in) return;  // a first pack
  std::stringstream buffer;
  buffer << in.rdbuf();
  loaded_ = std::move(buffer).str();
  try {
    std::string_view rest(loaded_);
    auto next = [&rest]() -> std::string_view {
      std::size_t end = rest.find('\n');
      if (end == std::string_view::npos) throw BadIndex{};  // a torn last line
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end + 1);
      return line;
    };
    if (next() != kHeader) throw BadIndex{};
    CachedOutput* output = nullptr;
    while (!rest.empty()) {
      const auto f = Split(next(), '\t');
      if (f[0] == "F" && f.size() == 10) {
        files_.emplace(f[1], f);  // read when asked for: most packs ask for a few only
      } else if (f[0] == "O" && f.size() == 5) {
        objects_[std::string(f[1])] = {std::string(f[2]), Number<std::int64_t>(f[3]), Number<std::int64_t>(f[4])};
      } else if (f[0] == "U" && f.size() == 3) {
        output = &outputs_[std::string(f[1])];
        output->key = f[2];
      } else if (f[0] == "S" && f.size() == 6 && output) {
        output->files[std::string(f[1])] = StampFrom(f, 2);
      } else if (f[0] == "P" && f.size() == 6) {
        plan_ = {std::string(f[1]), List(f[5]), {}, Number<std::size_t>(f[2]), Number<std::size_t>(f[3]),
                 Number<std::int64_t>(f[4])};
      } else if (f[0] == "W" && f.size() == 2) {
        plan_.warnings.emplace_back(f[1]);
      } else {
        throw BadIndex{};
      }
    }
  } catch (const BadIndex&) {
    files_.clear();
    objects_.clear();
    outputs_.clear();
    plan_ = {};
    warning = index.string() + " is not a pack cache this version reads; everything is built again";
  }
}

std::optional<CachedFile> PackCache::File(const std::string& path, const FileStamp& stamp) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  const auto& f = it->second;
  try {
    CachedFile file{StampFrom(f, 2), std::string(f[6]), {List(f[8]), std::string(f[7]), List(f[9])}};
    if (!(file.stamp == stamp)) return std::nullopt;
    return file;
  } catch (const BadIndex&) {
    return std::nullopt;  // a damaged line: the file is read again
  }
}

void PackCache::SetFile(const std::string& path, CachedFile file) { newFiles_.emplace_back(path, std::move(file)); }

fs::path PackCache::ObjectPath(const std::string& key) const { return dir_ / "objects" / key; }

const CachedObject* PackCache::Object(const std::string& key) const {
  auto it = objects_.find(key);
  if (it == objects_.end()) return nullptr;
  auto stamp = FileStamp::Of(ObjectPath(key));
  if (!stamp || stamp->size != it->second.size || stamp->mtimeNs != it->second.mtimeNs) return nullptr;
  return &it->second;
}

void PackCache::SetObject(const std::string& key, const std::string& sha256) {
  auto stamp = FileStamp::Of(ObjectPath(key));
  objects_[key] = {sha256, stamp ? stamp->size : -1, stamp ? stamp->mtimeNs : 0};
  used_[key] = true;
}

void PackCache::Use(const std::string& key) { used_[key] = true; }

void PackCache::UseAll() {
  for (const auto& [key, o] : objects_) used_[key] = true;
}

const CachedOutput* PackCache::Output(const std::string& name) const {
  auto it = outputs_.find(name);
  return it == outputs_.end() ? nullptr : &it->second;
}

void PackCache::SetOutput(const std::string& name, CachedOutput output) { outputs_[name] = std::move(output); }

void PackCache::DropOutput(const std::string& name) { outputs_.erase(name); }

void PackCache::Save(std::int64_t packStartNs) {
  std::string out(kHeader);
  out.reserve(loaded_.size() + 4096);
  out += '\n';
  for (const auto& [path, f] : newFiles_) {
    if (f.stamp.mtimeNs >= packStartNs - kRacyNs) continue;
    if (!Plain(path) || !Plain(f.facts.packageName) || !PlainList(f.facts.names) || !PlainList(f.facts.images))
      continue;
    Record(out, 'F', path, f.stamp, f.sha256, f.facts.packageName, f.facts.names, f.facts.images);
  }
  for (const auto& [key, o] : objects_)
    if (used_.count(key)) Record(out, 'O', key, o.sha256, o.size, o.mtimeNs);
  for (const auto& [name, o] : outputs_) {
    Record(out, 'U', name, o.key);
    for (const auto& [file, stamp] : o.files) Record(out, 'S', file, stamp);
  }
  if (!plan_.key.empty() && PlainList(plan_.warnings)) {
    Record(out, 'P', plan_.key, plan_.entries, plan_.bundles, plan_.bytes, plan_.outputs);
    for (const auto& w : plan_.warnings) Record(out, 'W', w);
  }

  // Objects no entry names any more: built for content that is gone.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ / "objects", ec))
    if (!used_.count(entry.path().filename().string())) fs::remove(entry.path(), ec);

  // Unchanged, it is not written: replacing a file by a rename makes ext4
  // flush the new one to disk first, which would cost a re-pack of an
  // unchanged project more than all the rest.
  if (out == loaded_) return;
  fs::create_directories(dir_, ec);
  const fs::path index = dir_ / "index", temp = dir_ / "index.partial";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write " + temp.string());
  }
  // Removed first for the same reason; a crash between the two steps only
  // loses the cache.
  fs::remove(index, ec);
  fs::rename(temp, index);
}

}  // namespace TarnRelease
