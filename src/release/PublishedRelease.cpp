// Comparing a release folder with the records about to be written, and
// finding the version to suggest instead of one that is taken.
#include "release/PublishedRelease.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace TarnRelease {

namespace {

bool ReadWhole(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return false;
  bytes = std::move(all).str();
  return true;
}

// "1.2.9" + 1 -> "1.2.10"; nothing when the text has no digits.
bool CountUp(std::string& version) {
  std::size_t end = version.find_last_of("0123456789");
  if (end == std::string::npos) return false;
  std::size_t begin = end;
  while (begin > 0 && version[begin - 1] >= '0' && version[begin - 1] <= '9') --begin;
  std::string digits = version.substr(begin, end + 1 - begin);
  int i = static_cast<int>(digits.size()) - 1;
  for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
  if (i < 0) digits.insert(digits.begin(), '1');
  else ++digits[static_cast<std::size_t>(i)];
  version.replace(begin, end + 1 - begin, digits);
  return true;
}

}  // namespace

ReleaseFolderState StateOfReleaseFolder(const fs::path& folder, const std::map<std::string, std::string>& records) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return ReleaseFolderState::Absent;
  for (const auto& [name, bytes] : records) {
    std::string onDisk;
    if (!ReadWhole(folder / name, onDisk) || onDisk != bytes) return ReleaseFolderState::Other;
  }
  // A signature on disk that is not about to be written is another release
  // too: a signed one, about to be replaced by an unsigned one.
  for (std::string_view record : {"appinfo.json.sig", "assetinfo.json.sig"})
    if (!records.count(std::string(record)) && fs::exists(folder / record, ec)) return ReleaseFolderState::Other;
  return ReleaseFolderState::Same;
}

std::string NextFreeVersion(const fs::path& hotUpdate, const std::string& gameKey, const std::string& version) {
  std::string next = version;
  const bool counts = CountUp(next);
  for (int suffix = 2;; ++suffix) {
    if (!counts) next = version + "-" + std::to_string(suffix);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(hotUpdate / (gameKey + "_" + next), ec))) return next;
    if (counts) CountUp(next);
  }
}

}  // namespace TarnRelease
