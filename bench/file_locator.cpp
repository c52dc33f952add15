// The file locator per call: FullPathForFilename and GetDataFromFile, cached
// and uncached, for a file in the package and one in the update directory.
// Each has a baseline measured in the same run on the same file:
//   - resolution, uncached: the store's own existence test (stat for the
//     update directory; for the package, the stat that finds the name
//     missing from the update directory first, then libzip's name lookup on
//     the open archive);
//   - resolution, cached: one lookup in a hash map of the same key, and the
//     copy of the found path that a by-value result costs;
//   - reading: the store's own whole-file read (fopen/fread, or libzip's
//     locate, open and read of the entry), plus, uncached, the existence
//     test above.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"

namespace {

namespace fs = std::filesystem;
using TarnCore::FileUtils;
using TarnCore::ResourceLoad;

// Size of both measured files; the fillers are smaller. The throughput figures assume each read
// returns exactly this many bytes.
constexpr std::size_t kFileBytes = 4096;
// Names as callers pass them, without a root. In the archive this one sits under "assets/pkg/";
// the other sits under the update directory. Each exists in one store only.
const char* kPackageName = "Lua/game/package_module.lua";
const char* kUpdateName = "Lua/game/update_module.lua";

// One engine on a temporary device with a 1,000-entry package and a file in
// the update directory, roots installed.
struct Device {
  engine::Engine engine;
  std::string packageEntry, updateFile;

  Device() {
    engine::EngineLog::SetEnabled(false);
    // The zip sources point into this string without copying it, so it must outlive zip_close. The
    // fillers use just its first 16 bytes.
    const std::string content(kFileBytes, 'x');
    int code = 0;
    zip_t* archive = zip_open(engine::Application::DataPath().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // Fillers give the archive a directory of realistic size, so that finding a name in it is not
    // trivial. The measured entry is added after them.
    for (int i = 0; i < 1000; ++i) {
      std::string name = "assets/pkg/Lua/game/filler_" + std::to_string(i) + ".lua";
      zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), 16, 0), 0);
    }
    packageEntry = std::string("assets/pkg/") + kPackageName;
    zip_file_add(archive, packageEntry.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
    // libzip writes the archive here, so the package is complete before the roots are installed
    // below.
    zip_close(archive);
    updateFile = ResourceLoad::GetUpdateResPath() + "/" + kUpdateName;
    fs::create_directories(fs::path(updateFile).parent_path());
    std::ofstream(updateFile, std::ios::binary) << content;
    ResourceLoad::SetEnableAssetBundle(true);
    ResourceLoad::InitSearchPaths();
  }
};

// The first call both proves that the file can be found and fills the cache. With cached set, the
// loop repeats that answer; otherwise each pass purges first, and the purge is included in the
// time. After SkipWithError the library does not run the loop.
void Resolve(benchmark::State& state, const char* name, bool cached) {
  Device device;
  FileUtils& files = FileUtils::Instance();
  if (files.FullPathForFilename(name).empty()) state.SkipWithError("not found");
  for (auto _ : state) {
    if (!cached) files.PurgeCachedEntries();
    benchmark::DoNotOptimize(files.FullPathForFilename(name));
  }
}

// Here cached refers to the resolved path: the contents are still read on each pass, which is why
// the cached cases are paired with a plain whole-file read.
void Read(benchmark::State& state, const char* name, bool cached) {
  Device device;
  FileUtils& files = FileUtils::Instance();
  if (!files.GetDataFromFile(name)) state.SkipWithError("not found");
  for (auto _ : state) {
    if (!cached) files.PurgeCachedEntries();
    auto data = files.GetDataFromFile(name);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileBytes));
}

void BM_FullPath_Package_Cached(benchmark::State& s) { Resolve(s, kPackageName, true); }
void BM_FullPath_Package_Uncached(benchmark::State& s) { Resolve(s, kPackageName, false); }
void BM_FullPath_Update_Cached(benchmark::State& s) { Resolve(s, kUpdateName, true); }
void BM_FullPath_Update_Uncached(benchmark::State& s) { Resolve(s, kUpdateName, false); }
void BM_GetData_Package_Cached(benchmark::State& s) { Read(s, kPackageName, true); }
void BM_GetData_Package_Uncached(benchmark::State& s) { Read(s, kPackageName, false); }
void BM_GetData_Update_Cached(benchmark::State& s) { Read(s, kUpdateName, true); }
void BM_GetData_Update_Uncached(benchmark::State& s) { Read(s, kUpdateName, false); }
BENCHMARK(BM_FullPath_Package_Cached);
BENCHMARK(BM_FullPath_Package_Uncached);
BENCHMARK(BM_FullPath_Update_Cached);
BENCHMARK(BM_FullPath_Update_Uncached);
BENCHMARK(BM_GetData_Package_Cached);
BENCHMARK(BM_GetData_Package_Uncached);
BENCHMARK(BM_GetData_Update_Cached);
BENCHMARK(BM_GetData_Update_Uncached);

// ---- Baselines ------------------------------------------------------------

void BM_Baseline_HashMapLookup(benchmark::State& state) {
  // The map holds 101 keys: 100 fillers and the measured name.
  std::unordered_map<std::string, std::string> map;
  for (int i = 0; i < 100; ++i) map.emplace("Lua/game/filler_" + std::to_string(i) + ".lua", "x");
  Device device;
  // Stores the path the locator really returns, so the copy in the loop has the true length. This
  // needs the device to exist already.
  map.emplace(kPackageName, FileUtils::Instance().FullPathForFilename(kPackageName));
  const std::string key = kPackageName;
  for (auto _ : state) {
    // The key was inserted above, so the iterator can be dereferenced without comparing it with
    // end().
    std::string found = map.find(key)->second;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_Baseline_HashMapLookup);

// The file exists, so this is the price of one successful stat, the least an uncached lookup in
// the update directory can cost.
void BM_Baseline_Stat(benchmark::State& state) {
  Device device;
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(::stat(device.updateFile.c_str(), &st));
}
BENCHMARK(BM_Baseline_Stat);

// The archive is opened once, outside the loop, so only the name search is timed. Flags of 0 ask
// for an exact, case-sensitive match on the full entry name.
void BM_Baseline_ZipNameLocate(benchmark::State& state) {
  Device device;
  int code = 0;
  zip_t* archive = zip_open(engine::Application::DataPath().c_str(), ZIP_RDONLY, &code);
  for (auto _ : state) benchmark::DoNotOptimize(zip_name_locate(archive, device.packageEntry.c_str(), 0));
  // Closes the archive without writing anything back, which suits one opened only for reading.
  zip_discard(archive);
}
BENCHMARK(BM_Baseline_ZipNameLocate);

void BM_Baseline_StatThenZipLocate(benchmark::State& state) {
  Device device;
  int code = 0;
  zip_t* archive = zip_open(engine::Application::DataPath().c_str(), ZIP_RDONLY, &code);
  // The device writes only kUpdateName to the update directory, so this stat fails each time, as
  // it does for the locator before it turns to the package.
  const std::string missing = ResourceLoad::GetUpdateResPath() + "/" + kPackageName;
  struct stat st;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::stat(missing.c_str(), &st));
    benchmark::DoNotOptimize(zip_name_locate(archive, device.packageEntry.c_str(), 0));
  }
  zip_discard(archive);
}
BENCHMARK(BM_Baseline_StatThenZipLocate);

// Does by hand what reading a package file requires: find the entry, learn its size, allocate,
// read and close. The buffer is new on each pass, so its allocation is timed as well. The index is
// used unchecked because the device has just added the entry.
void ZipRead(benchmark::State& state, bool statFirst) {
  Device device;
  int code = 0;
  zip_t* archive = zip_open(engine::Application::DataPath().c_str(), ZIP_RDONLY, &code);
  const std::string missing = ResourceLoad::GetUpdateResPath() + "/" + kPackageName;
  struct stat missingStat;
  for (auto _ : state) {
    if (statFirst) benchmark::DoNotOptimize(::stat(missing.c_str(), &missingStat));
    zip_int64_t index = zip_name_locate(archive, device.packageEntry.c_str(), 0);
    zip_stat_t st;
    // Gives the uncompressed size, which is what zip_fread delivers. Working from the index avoids
    // a second search by name.
    zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st);
    std::vector<std::uint8_t> data(st.size);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    benchmark::DoNotOptimize(data);
  }
  zip_discard(archive);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileBytes));
}
// Without the stat this matches a read whose path is already cached; with it, a read that must
// resolve the path first.
void BM_Baseline_ZipRead(benchmark::State& s) { ZipRead(s, false); }
void BM_Baseline_StatThenZipRead(benchmark::State& s) { ZipRead(s, true); }
BENCHMARK(BM_Baseline_ZipRead);
BENCHMARK(BM_Baseline_StatThenZipRead);

// Reads a known size, so the optional stat stands only for the existence test and its result is
// not used to size the buffer.
void FileRead(benchmark::State& state, bool statFirst) {
  Device device;
  struct stat st;
  for (auto _ : state) {
    if (statFirst) benchmark::DoNotOptimize(::stat(device.updateFile.c_str(), &st));
    std::FILE* file = std::fopen(device.updateFile.c_str(), "rb");
    std::vector<std::uint8_t> data(kFileBytes);
    benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), file));
    std::fclose(file);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileBytes));
}
void BM_Baseline_FileRead(benchmark::State& s) { FileRead(s, false); }
void BM_Baseline_StatThenFileRead(benchmark::State& s) { FileRead(s, true); }
BENCHMARK(BM_Baseline_FileRead);
BENCHMARK(BM_Baseline_StatThenFileRead);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_RATIO("BM_FullPath_Package_Cached", "BM_Baseline_HashMapLookup");
// The package needs the two-step baseline because the update directory is searched first; an
// update file is found by the first stat alone.
TARN_BENCH_RATIO("BM_FullPath_Package_Uncached", "BM_Baseline_StatThenZipLocate");
// Shares the map baseline with the package case, although the path copied there is the package
// file's.
TARN_BENCH_RATIO("BM_FullPath_Update_Cached", "BM_Baseline_HashMapLookup");
TARN_BENCH_RATIO("BM_FullPath_Update_Uncached", "BM_Baseline_Stat");
// BM_Baseline_ZipNameLocate appears in no pair. It is there to show how much of the combined
// baseline is the archive search.
TARN_BENCH_RATIO("BM_GetData_Package_Cached", "BM_Baseline_ZipRead");
TARN_BENCH_RATIO("BM_GetData_Package_Uncached", "BM_Baseline_StatThenZipRead");
TARN_BENCH_RATIO("BM_GetData_Update_Cached", "BM_Baseline_FileRead");
TARN_BENCH_RATIO("BM_GetData_Update_Uncached", "BM_Baseline_StatThenFileRead");

BENCHMARK_MAIN();
