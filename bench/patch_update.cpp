// Bytes a client's update fetches with patches against the same update of a
// release packed without them, both packed by the packer (release/Packer)
// into output folders that hold the earlier release, served by nginx on
// loopback and fetched by ResDownloader from a device whose update
// directory holds the earlier release:
//
//   Demo: the demo game's version 1 to version 2 (examples/demo: game/,
//     then game/ with update/ written over it), at resource level 0.
//   Bundle: a bundle of 200 resources of 50 KB (10 MB) of which 10 changed.
//
// The releases are signed and the client carries the release key, so the
// list's signature is fetched and counted too.
//
// Each iteration updates the device from the release packed without
// patches (the baseline, BM_<case>Whole alone) and then from the one packed
// with them (BM_<case>Patched), counting the body bytes nginx sent for
// everything the update fetched after the version record and the manifest
// (which both updates fetch alike): files, patches, the patch list (the
// baseline leaves out the error page of the list it asks for and is not
// there).
// fetched_of_whole is the patched update's bytes over the whole one's of the
// same iteration; targets at most 0.25 (Demo) and 0.10 (Bundle).
// wire_of_whole is the same ratio with every request's and answer's headers
// counted (no target: the demo's files are so small that headers weigh
// more than their bodies). After each
// update every installed file of the release is hashed and must match its
// manifest's SHA-256, or the benchmark fails.
//
// Needs nginx; skipped without it. The smoke run packs 20 resources of
// 5 KB, 2 of them changed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "NoiseBytes.h"
#include "BenchPairs.h"
#include "CheckedDownloader.h"
#include "NginxServer.h"
#include "core/InstanceManager.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/ResDownloader.h"
#include "hotupdate/UrlManager.h"
#include "launcher/DefaultContent.h"
#include "release/Packer.h"
#include "release/ZipWriter.h"
#include "resources/AssetBundleManager.h"
#include "resources/AssetTotalInfo.h"
#include "resources/ContentHash.h"
#include "resources/PatchListFormat.h"
#include "resources/ReleaseSignature.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;

const int kResources = tarn_bench::SmokeOr(20, 200);
const int kChanged = tarn_bench::SmokeOr(2, 10);
const std::size_t kResourceSize = tarn_bench::SmokeOr<std::size_t>(5000, 50000);

// Every request's path, status, body bytes, bytes sent in all and request
// length, a line each.
constexpr char kLoggedServer[] = R"(  log_format sent '$uri $status $body_bytes_sent $bytes_sent $request_length';
  server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
    access_log @ROOT@/../sent.log sent;
  })";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Resource bytes that compress like textures do (hardly): noise.
std::string Resource(int index, int version) {
  return tarn_bench::Noise(kResourceSize, static_cast<unsigned>(index * 7919 + version * 104729));
}

// One case: the earlier release packed into both output folders, the later
// one packed into "patched" with patches and into "whole" without.
struct Case {
  std::string problem;
  std::string leaf1, leaf2;  // "hot_update/<gameKey>_<n>"
};

bool PackInto(const fs::path& project, const fs::path& out, const std::string& version, unsigned patchFrom,
              const fs::path& key, Case& c, std::string& leaf) {
  TarnRelease::PackOptions options;
  options.project = project;
  options.out = out;
  options.version = version;
  options.defaults = TarnCore::DefaultContentFiles();
  options.patchFrom = patchFrom;
  options.signingKey = key;
  TarnRelease::PackResult r = TarnRelease::Pack(options);
  if (!r.ok()) {
    c.problem = "packing " + project.string() + " failed: " +
                (r.errors.empty() ? (r.failures.empty() ? "" : r.failures[0].Text()) : r.errors[0].Text());
    return false;
  }
  leaf = r.releaseDir;
  return true;
}

Case PackCase(const fs::path& served, const fs::path& v1, const fs::path& v2, const fs::path& key) {
  Case c;
  for (const char* out : {"patched", "whole"}) {
    if (!PackInto(v1, served / out, "1", 3, key, c, c.leaf1)) return c;
    if (!PackInto(v2, served / out, "2", std::string(out) == "patched" ? 3 : 0, key, c, c.leaf2)) return c;
  }
  if (!fs::exists(served / "patched" / c.leaf2 / TarnCore::PatchListFormat::kFileName))
    c.problem = "the packer wrote no patch list";
  return c;
}

struct Fixture {
  Fixture() {
    engine::EngineLog::SetEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-patch-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    const fs::path served = fs::path(base) / "served";
    const TarnCore::ReleaseSignature::KeyPair keys = TarnCore::ReleaseSignature::GenerateKeyPair();
    const fs::path key = fs::path(base) / "release-key.pem";
    Write(key, keys.privatePem);
    releaseKey = keys.releaseKey;

    const fs::path demo = TARN_DEMO_DIR;
    fs::copy(demo / "game", fs::path(base) / "demo1", fs::copy_options::recursive);
    fs::copy(demo / "game", fs::path(base) / "demo2", fs::copy_options::recursive);
    fs::copy(demo / "update", fs::path(base) / "demo2",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    cases["Demo"] = PackCase(served / "demo", fs::path(base) / "demo1", fs::path(base) / "demo2", key);

    for (int version : {1, 2}) {
      const fs::path project = fs::path(base) / ("bundle" + std::to_string(version));
      // The demo's project file: the files of res/Tex/ make res/tex.abx.
      Write(project / "tarn.json", Read(demo / "game/tarn.json"));
      Write(project / "Lua/Main.lua", "function Main() end\n");
      const int first = (kResources - kChanged) / 2;
      for (int i = 0; i < kResources; ++i)
        Write(project / ("res/Tex/" + std::to_string(i) + ".bytes"),
              Resource(i, version == 2 && i >= first && i < first + kChanged ? 2 : 1));
    }
    cases["Bundle"] = PackCase(served / "bundle", fs::path(base) / "bundle1", fs::path(base) / "bundle2", key);

    nginx = std::make_unique<tarn_test::NginxServer>(served.string(), kLoggedServer);
    if (!nginx->Available()) problem = "nginx: " + nginx->Problem();
  }
  ~Fixture() {
    nginx.reset();
    fs::remove_all(base);
  }

  struct Sent {
    std::int64_t bodies = 0;  // answers' bodies
    std::int64_t wire = 0;    // requests and answers with their headers
  };
  // Bytes sent since the log had `from` lines, but for the records both
  // updates fetch alike (and, unless countMissing, the requests of files
  // that are not there); the count of lines so far in lines.
  Sent SentSince(std::size_t from, std::size_t& lines, bool countMissing = true) const {
    // nginx writes a request's line once it ends: wait for the last one.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::ifstream log(base + "/sent.log");
    std::string uri;
    int status = 0;
    std::int64_t body = 0, all = 0, request = 0;
    Sent total;
    lines = 0;
    while (log >> uri >> status >> body >> all >> request) {
      if (lines++ < from || (status == 404 && !countMissing)) continue;
      const std::string name = fs::path(uri).filename().string();
      if (name.rfind("appinfo.json", 0) == 0 || name.rfind("assetinfo.json", 0) == 0) continue;
      total.bodies += body;
      total.wire += all + request;
    }
    return total;
  }

  std::string base;
  std::string problem;
  std::string releaseKey;
  std::map<std::string, Case> cases;
  std::unique_ptr<tarn_test::NginxServer> nginx;
};

Fixture& F() {
  static Fixture f;
  return f;
}

// The device as the earlier release left it: its files and records in the
// update directory.
void InstallEarlier(const fs::path& release) {
  const fs::path update = TarnCore::ResourceLoad::GetUpdateResPath();
  fs::remove_all(update);
  fs::create_directories(update);
  for (const auto& e : fs::recursive_directory_iterator(release)) {
    const fs::path rel = fs::relative(e.path(), release);
    if (!e.is_regular_file() || rel.begin()->string() == "patches" ||
        rel.string().rfind(TarnCore::PatchListFormat::kFileName, 0) == 0)
      continue;
    fs::create_directories((update / rel).parent_path());
    fs::copy_file(e.path(), update / rel, fs::copy_options::overwrite_existing);
  }
}

// An empty text when every entry of release's manifest at level 0 is
// installed with its hash and its bytes have it; otherwise what is wrong.
std::string InstalledAsListed(const fs::path& release) {
  auto manifest = TarnCore::AssetTotalInfo::FromJson(Read(release / "assetinfo.json"));
  if (!manifest) return "the release's manifest cannot be read";
  const fs::path update = TarnCore::ResourceLoad::GetUpdateResPath();
  for (const auto* list : {&manifest->allAssetBundles, &manifest->allLuaAsset, &manifest->configAsset,
                           &manifest->needReleaseAsset})
    for (const auto& e : *list) {
      if (e.level > 0) continue;
      if (TarnCore::ContentHash::Sha256Hex(Read(update / e.bundleName)) != e.hash)
        return e.bundleName + " is not the release's bytes";
    }
  return "";
}

void Pump(engine::Engine& engine, const std::function<bool()>& done) {
  while (!done()) {
    engine.Step(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The bytes one update from the earlier release to the later one in out
// fetched; bodies of -1 with the problem set when it failed.
Fixture::Sent Update(engine::Engine& engine, const std::string& name, const std::string& out, std::string& problem) {
  Fixture& f = F();
  const Case& c = f.cases.at(name);
  const fs::path served = fs::path(f.base) / "served" / (name == "Demo" ? "demo" : "bundle") / out;
  InstallEarlier(served / c.leaf1);
  std::size_t lines = 0;
  f.SentSince(0, lines);
  const std::string url = f.nginx->Url("/" + fs::relative(served, fs::path(f.base) / "served").string() + "/" +
                                       c.leaf2 + "/appinfo.json");
  auto down = tarn_bench::CheckedDownloaderKeeping(engine, Read(served / c.leaf2 / "appinfo.json"), url);
  const Fixture::Sent failed{-1, -1};
  if (down->updates().empty()) return problem = name + ": the check found nothing to update", failed;
  down->StartUpdateRes();
  Pump(engine, [&] { return down->IsDownloadComplete(); });
  if (down->IsDownloadError()) return problem = name + ": the update failed", failed;
  std::size_t unused = 0;
  // The client asks a release without patches for its list too; the
  // answer's error page is left out of the baseline, so that the ratio
  // does not gain from it.
  const Fixture::Sent sent = f.SentSince(lines, unused, out != "whole");
  if (std::string wrong = InstalledAsListed(served / c.leaf2); !wrong.empty())
    return problem = name + " (" + out + "): " + wrong, failed;
  return sent;
}

void Run(benchmark::State& state, const std::string& name, bool patched) {
  Fixture& f = F();
  if (!f.problem.empty()) return state.SkipWithError(f.problem.c_str());
  if (!f.cases.at(name).problem.empty()) return state.SkipWithError(f.cases.at(name).problem.c_str());
  engine::Engine engine;
  // A build that carries the release key: the records, the list and its
  // signature are checked as on a player's phone.
  TarnRelease::ZipWriter package("base.apk");
  package.Add("assets/gameconfig.json",
              R"({"gameKey":"110_110_1_1","release":false,"test_Version":"2","releaseKey":")" + f.releaseKey + "\"}",
              TarnRelease::ZipMethod::Deflate);
  package.WriteTo(engine.deviceDir() / "base.apk");
  InstanceManager::Loom();
  InstanceManager::Url()->OnInitUrl();
  if (!InstanceManager::Url()->serverConfig().releaseKey) return state.SkipWithError("the release key was not read");
  TarnCore::ResourceLoad::SetEnableAssetBundle(true);
  TarnCore::ResourceLoad::InitSearchPaths();
  Fixture::Sent whole, withPatches;
  std::string problem;
  for (auto _ : state) {
    whole = Update(engine, name, "whole", problem);
    if (whole.bodies <= 0) return state.SkipWithError(problem.empty() ? "nothing was fetched" : problem.c_str());
    if (!patched) continue;
    withPatches = Update(engine, name, "patched", problem);
    if (withPatches.bodies < 0) return state.SkipWithError(problem.c_str());
  }
  fs::remove_all(TarnCore::ResourceLoad::GetUpdateResPath());
  state.counters["whole_bytes"] = static_cast<double>(whole.bodies);
  if (patched) {
    state.counters["patched_bytes"] = static_cast<double>(withPatches.bodies);
    state.counters["fetched_of_whole"] = static_cast<double>(withPatches.bodies) / static_cast<double>(whole.bodies);
    state.counters["wire_of_whole"] = static_cast<double>(withPatches.wire) / static_cast<double>(whole.wire);
  }
}

void BM_DemoWhole(benchmark::State& state) { Run(state, "Demo", false); }
void BM_DemoPatched(benchmark::State& state) { Run(state, "Demo", true); }
void BM_BundleWhole(benchmark::State& state) { Run(state, "Bundle", false); }
void BM_BundlePatched(benchmark::State& state) { Run(state, "Bundle", true); }

BENCHMARK(BM_DemoWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DemoPatched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BundleWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BundlePatched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_WITHIN("BM_DemoPatched/iterations:1/real_time", "fetched_of_whole", 0.25);
TARN_BENCH_WITHIN("BM_BundlePatched/iterations:1/real_time", "fetched_of_whole", 0.10);

BENCHMARK_MAIN();
