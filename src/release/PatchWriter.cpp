// Patches of a release from the earlier ones in the same output folder.
#include "release/PatchWriter.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"
#include "resources/PathConst.h"
#include "resources/ReleaseSignature.h"

namespace TarnRelease::PatchWriter {

namespace fs = std::filesystem;

namespace {

// zstd's strongest levels pay off on the sizes of most game files; above
// this size the time would grow past what a pack should take.
constexpr std::size_t kStrongUpTo = std::size_t{16} << 20;

bool ReadFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = std::move(all).str();
  return true;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The n of "<prefix><n>", or -1.
long long VersionOf(const std::string& leaf, const std::string& prefix) {
  if (leaf.size() <= prefix.size() || leaf.compare(0, prefix.size(), prefix) != 0) return -1;
  long long n = -1;
  const char* begin = leaf.data() + prefix.size();
  auto [end, error] = std::from_chars(begin, leaf.data() + leaf.size(), n);
  return error == std::errc() && end == leaf.data() + leaf.size() ? n : -1;
}

template <typename F>
void EachEntry(const TarnCore::AssetTotalInfo& m, F&& f) {
  for (const auto* list : {&m.allAssetBundles, &m.allLuaAsset, &m.configAsset, &m.needReleaseAsset})
    for (const auto& e : *list) f(e);
}

}  // namespace

std::vector<Source> EarlierReleases(const fs::path& hotUpdate, const std::string& leaf, std::size_t count) {
  const std::size_t cut = leaf.rfind('_');
  if (cut == std::string::npos) return {};
  const std::string prefix = leaf.substr(0, cut + 1);
  std::vector<std::pair<long long, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(hotUpdate, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == leaf || !it->is_directory()) continue;
    if (long long n = VersionOf(name, prefix); n >= 0) found.emplace_back(n, it->path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Source> sources;
  for (const auto& [n, dir] : found) {
    if (sources.size() == count) break;
    std::string json;
    if (!ReadFile(dir / TarnCore::PathConst::ASSET_INFO_FILE_NAME, json)) continue;
    auto manifest = TarnCore::AssetTotalInfo::FromJson(json);
    if (!manifest) continue;
    sources.push_back({dir, std::move(*manifest), TarnCore::ContentHash::Sha256Hex(json)});
  }
  return sources;
}

std::string Key(const std::vector<Source>& sources) {
  // The list's format is part of what the patches depend on: a pack by a
  // packer that writes another one writes them again.
  std::string key = std::string(kListName) + "\n";
  for (const Source& s : sources) key += s.dir.filename().string() + " " + s.manifestHash + "\n";
  return key;
}

std::vector<std::string> Write(const fs::path& releaseDir, const TarnCore::AssetTotalInfo& manifest,
                               const std::vector<Source>& sources, const std::string& signingPem) {
  namespace format = TarnCore::PatchListFormat;
  std::vector<format::Entry> listed;
  std::vector<std::string> written;
  // What a client holding the files of each earlier release saves with the
  // listed patches over whole files, and what the entries of the list cost
  // every patching client: the list is written only when it pays for one.
  std::vector<std::int64_t> savedFor(sources.size(), 0);
  std::int64_t entriesCost = 0;
  auto removeWritten = [&] {
    std::error_code ec;
    for (const std::string& f : written) {
      fs::remove(releaseDir / f, ec);
      // Folders made for it go too, each only when nothing else is in it.
      for (fs::path dir = (releaseDir / f).parent_path(); dir != releaseDir && fs::remove(dir, ec);)
        dir = dir.parent_path();
    }
  };
  try {
    EachEntry(manifest, [&](const TarnCore::AssetInfo& entry) {
      std::set<std::string> done;
      // Sources of this file already listed (two releases may hold the same
      // bytes): what their patch saves.
      std::map<std::string, std::int64_t> savedFrom;
      std::string target;
      bool targetRead = false;
      for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        const TarnCore::AssetInfo* old = nullptr;
        EachEntry(source.manifest, [&](const TarnCore::AssetInfo& e) {
          if (e.bundleName == entry.bundleName) old = &e;
        });
        if (!old || old->hash == entry.hash || !TarnCore::ContentHash::IsSha256Hex(old->hash) ||
            entry.bundleName.empty() || entry.bundleName.size() > format::kMaxName)
          continue;
        if (auto it = savedFrom.find(old->hash); it != savedFrom.end()) savedFor[i] += it->second;
        if (!done.insert(old->hash).second) continue;
        std::string reference;
        // A source file that is not what its manifest says makes no patch.
        if (!ReadFile(source.dir / old->bundleName, reference) ||
            TarnCore::ContentHash::Sha256Hex(reference) != old->hash)
          continue;
        if (!targetRead && !(targetRead = ReadFile(releaseDir / entry.bundleName, target)))
          throw std::runtime_error("cannot read " + (releaseDir / entry.bundleName).string());
        const std::string patch =
            TarnCore::BinaryPatch::Create(reference, target, target.size() <= kStrongUpTo ? 19 : 9);
        const auto patchSize = static_cast<std::int64_t>(patch.size());
        const auto fileSize = static_cast<std::int64_t>(target.size());
        // Listed only when it saves more than the bytes its entry adds to a
        // list every patching client fetches.
        const std::int64_t entryCost = format::EntryCost(entry.bundleName, patchSize);
        if (static_cast<double>(patchSize) > kMostOfFile * static_cast<double>(fileSize) ||
            fileSize - patchSize <= entryCost)
          continue;
        format::Entry l{entry.bundleName, old->hash, patchSize, TarnCore::ContentHash::Sha256Hex(patch)};
        const std::string path = format::PatchPath(l.bundleName, l.from);
        WriteFile(releaseDir / path, patch);
        written.push_back(path);
        savedFrom[old->hash] = fileSize - patchSize;
        savedFor[i] += fileSize - patchSize;
        entriesCost += entryCost;
        listed.push_back(std::move(l));
      }
    });
  } catch (...) {
    removeWritten();
    throw;
  }
  const std::int64_t mostSaved = savedFor.empty() ? 0 : *std::max_element(savedFor.begin(), savedFor.end());
  if (listed.empty() || mostSaved - entriesCost <= format::FixedCost(!signingPem.empty())) {
    removeWritten();
    return {};
  }
  const std::string list = format::Encode(std::move(listed));
  std::vector<std::string> files = written;
  WriteFile(releaseDir / kListName, list);
  files.push_back(kListName);
  if (!signingPem.empty()) {
    const std::string signatureName = std::string(kListName) + TarnCore::ReleaseSignature::kSuffix;
    WriteFile(releaseDir / signatureName, TarnCore::ReleaseSignature::Sign(signingPem, list));
    files.push_back(signatureName);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace TarnRelease::PatchWriter
