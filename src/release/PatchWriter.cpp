// Patches of a release from the earlier ones in the same output folder.
#include "release/PatchWriter.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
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

struct Listed {
  std::string bundleName, hash, from, patch, patchHash;
  std::int64_t fileSize = 0, patchSize = 0;
};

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
  std::string key;
  for (const Source& s : sources) key += s.dir.filename().string() + " " + s.manifestHash + "\n";
  return key;
}

std::vector<std::string> Write(const fs::path& releaseDir, const TarnCore::AssetTotalInfo& manifest,
                               const std::vector<Source>& sources, const std::string& signingPem) {
  std::vector<Listed> listed;
  EachEntry(manifest, [&](const TarnCore::AssetInfo& entry) {
    std::set<std::string> done;
    std::string target;
    bool targetRead = false;
    for (const Source& source : sources) {
      const TarnCore::AssetInfo* old = nullptr;
      EachEntry(source.manifest, [&](const TarnCore::AssetInfo& e) {
        if (e.bundleName == entry.bundleName) old = &e;
      });
      if (!old || old->hash == entry.hash || !TarnCore::ContentHash::IsSha256Hex(old->hash) ||
          !done.insert(old->hash).second)
        continue;
      std::string reference;
      // A source file that is not what its manifest says makes no patch.
      if (!ReadFile(source.dir / old->bundleName, reference) ||
          TarnCore::ContentHash::Sha256Hex(reference) != old->hash)
        continue;
      if (!targetRead && !(targetRead = ReadFile(releaseDir / entry.bundleName, target)))
        throw std::runtime_error("cannot read " + (releaseDir / entry.bundleName).string());
      const std::string patch =
          TarnCore::BinaryPatch::Create(reference, target, target.size() <= kStrongUpTo ? 19 : 9);
      if (static_cast<double>(patch.size()) > kMostOfFile * static_cast<double>(target.size())) continue;
      Listed l{entry.bundleName, entry.hash, old->hash, "patches/" + entry.bundleName + "." + old->hash.substr(0, 16),
               TarnCore::ContentHash::Sha256Hex(patch), static_cast<std::int64_t>(target.size()),
               static_cast<std::int64_t>(patch.size())};
      WriteFile(releaseDir / l.patch, patch);
      listed.push_back(std::move(l));
    }
  });
  if (listed.empty()) return {};
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return std::tie(a.bundleName, a.from) < std::tie(b.bundleName, b.from); });
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> w(text);
  w.StartObject();
  w.Key("patches");
  w.StartArray();
  for (const Listed& l : listed) {
    w.StartObject();
    w.Key("bundleName");
    w.String(l.bundleName.c_str());
    w.Key("hash");
    w.String(l.hash.c_str());
    w.Key("fileSize");
    w.Int64(l.fileSize);
    w.Key("from");
    w.String(l.from.c_str());
    w.Key("patch");
    w.String(l.patch.c_str());
    w.Key("patchSize");
    w.Int64(l.patchSize);
    w.Key("patchHash");
    w.String(l.patchHash.c_str());
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  const std::string list = text.GetString();
  std::vector<std::string> files;
  for (const Listed& l : listed) files.push_back(l.patch);
  WriteFile(releaseDir / kListName, list);
  files.push_back(kListName);
  if (!signingPem.empty()) {
    const std::string signatureName = std::string(kListName) + TarnCore::ReleaseSignature::kSuffix;
    WriteFile(releaseDir / signatureName, TarnCore::ReleaseSignature::Sign(signingPem, list));
    files.push_back(signatureName);
  }
  return files;
}

}  // namespace TarnRelease::PatchWriter
