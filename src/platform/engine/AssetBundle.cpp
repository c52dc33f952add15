// Asset bundles over zip archives. A bundle keeps its archive open for its
// whole life and decodes an entry on the first load of it; the decoded
// objects of one entry (an image gives a texture and its sprite) live and die
// together, as a unit, in the bundle's cache, or among the orphans once the
// bundle was unloaded without its objects.
//
// One worker thread per engine runs the asynchronous loads: it opens archives
// and reads and decodes entries. Everything that touches the bundle list, a
// cache or the log happens on the main thread, when a finished job is
// published at the start of a frame (or in Complete()). The archive handle is
// the one thing both threads use, so it carries its own lock; decoding runs
// outside it.
#include "engine/AssetBundle.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <mutex>
#include <thread>

#include <rapidjson/document.h>
#include <sndfile.h>
#include <zip.h>

#include "engine/AudioClip.h"
#include "engine/EngineLog.h"
#include "engine/Json.h"
#include "engine/HostService.h"
#include "engine/Material.h"
#include "engine/Memory.h"
#include "engine/Sprite.h"
#include "engine/Template.h"
#include "engine/TextAsset.h"
#include "engine/Texture.h"
#include "engine/Time.h"

namespace engine {

// --- the archive -----------------------------------------------------------

struct AssetBundle::Archive {
  std::string file;
  zip_t* zip = nullptr;
  std::mutex mutex;                               // a libzip handle is one thread's at a time
  std::vector<std::string> names;                 // lower case, archive order; fixed once open
  std::map<std::string, zip_uint64_t> index;      // name -> entry
  std::string packed;  // a bundle inside the package: its bytes, which libzip reads in place
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

// The decoded objects of one entry: the asset, then its sub-assets.
struct BundleUnit {
  std::vector<std::unique_ptr<Object>> objects;
};

struct BundleDecoded {
  std::string path;
  BundleUnit unit;
  std::string error;  // set when the entry did not decode
};

struct AssetBundle::Loaded {
  std::map<std::string, BundleUnit> units;  // by entry path
};

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ZipMessage(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// An entry's declared size is only a claim of its archive: a damaged or
// hostile one may announce 4 GiB for an entry of 126 bytes. So entries are
// read in pieces as their bytes really arrive, and nothing is read past
// these limits, whatever the entry inflates to.
constexpr zip_uint64_t kMaxEntryBytes = zip_uint64_t{256} << 20;
constexpr zip_uint64_t kMaxPackagedBundleBytes = zip_uint64_t{1} << 30;
constexpr size_t kReadPiece = 64 * 1024;

// Reads the open entry f whole into out. False with why when it fails its
// checksum or inflation, holds other than the declared bytes, or would pass
// limit. The buffer grows only with the bytes read.
bool ReadWhole(zip_file_t* f, zip_uint64_t declared, zip_uint64_t limit, std::string& out, std::string& why) {
  if (declared > limit) {
    why = "it declares " + std::to_string(declared) + " bytes, more than the limit of " + std::to_string(limit);
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(declared, kReadPiece * 16)));
  for (;;) {
    const size_t used = out.size();
    // Up to one byte past the declared end, which finds both the end and a
    // longer entry; a full piece each time would zero 64 KiB for every small
    // entry, twice.
    const size_t piece = static_cast<size_t>(
        std::clamp<zip_uint64_t>(declared - std::min<zip_uint64_t>(used, declared) + 1, 1, kReadPiece));
    out.resize(used + piece);
    // The checksum is checked when the read meets the end of the entry.
    const zip_int64_t got = zip_fread(f, out.data() + used, piece);
    out.resize(used + static_cast<size_t>(std::max<zip_int64_t>(got, 0)));
    if (got < 0) {
      why = zip_file_strerror(f);
      return false;
    }
    if (out.size() > declared) {
      why = "it holds more than its declared " + std::to_string(declared) + " bytes";
      return false;
    }
    if (got == 0) break;
  }
  if (out.size() != declared) {
    why = "it ends after " + std::to_string(out.size()) + " of its declared " + std::to_string(declared) + " bytes";
    return false;
  }
  return true;
}

// "jar:file://<package>!/<entry>", the form the streaming-assets path gives
// on Android: the bundle is an entry of the application package, read whole
// into memory, as the phone's engine reads it from the package.
constexpr std::string_view kPackagedPrefix = "jar:file://";

bool ReadPackagedBundle(const std::string& url, std::string& out, std::string& error) {
  const size_t bang = url.find("!/");
  if (bang == std::string::npos) {
    error = "names no entry of the package (no \"!/\")";
    return false;
  }
  const std::string package = url.substr(kPackagedPrefix.size(), bang - kPackagedPrefix.size());
  const std::string entry = url.substr(bang + 2);
  int code = 0;
  zip_t* z = zip_open(package.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    error = "its package " + package + " cannot be opened (" + ZipMessage(code) + ")";
    return false;
  }
  bool ok = false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    error = "no such file in the package";
  } else if (zip_file_t* f = zip_fopen(z, entry.c_str(), 0)) {
    std::string why;
    ok = ReadWhole(f, st.size, kMaxPackagedBundleBytes, out, why);
    if (!ok) error = "cannot be read from the package (" + why + ")";
    zip_fclose(f);
  } else {
    error = std::string("cannot be read from the package (") + zip_strerror(z) + ")";
  }
  zip_discard(z);
  return ok;
}

std::shared_ptr<AssetBundle::Archive> OpenArchive(const std::string& file, std::string& error) {
  auto a = std::make_shared<AssetBundle::Archive>();
  zip_t* z = nullptr;
  int code = 0;
  if (file.starts_with(kPackagedPrefix)) {
    if (!ReadPackagedBundle(file, a->packed, error)) return nullptr;
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(a->packed.data(), a->packed.size(), 0, &ze);
    if (src) {
      z = zip_open_from_source(src, ZIP_RDONLY, &ze);
      if (!z) zip_source_free(src);
    }
    if (!z) {
      error = std::string("not a valid archive (") + zip_error_strerror(&ze) + ")";
      zip_error_fini(&ze);
      return nullptr;
    }
    zip_error_fini(&ze);
  } else {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      error = std::filesystem::exists(file, ec) ? "not a file" : "no such file";
      return nullptr;
    }
    z = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!z) {
      error = "not a valid archive (" + ZipMessage(code) + ")";
      return nullptr;
    }
  }
  a->file = file;
  a->zip = z;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    std::string name = Lower(raw);
    if (name.empty() || name.back() == '/') continue;  // folders are not assets
    if (a->index.emplace(name, static_cast<zip_uint64_t>(i)).second) a->names.push_back(name);
  }
  return a;
}

bool ReadEntry(AssetBundle::Archive& a, const std::string& path, std::string& out, std::string& error) {
  std::lock_guard lock(a.mutex);
  auto it = a.index.find(path);
  if (it == a.index.end()) {
    error = "is not in the bundle";
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(a.zip, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    error = std::string("cannot be read (") + zip_strerror(a.zip) + ")";
    return false;
  }
  zip_file_t* f = zip_fopen_index(a.zip, it->second, 0);
  if (!f) {
    error = std::string("cannot be read (") + zip_strerror(a.zip) + ")";
    return false;
  }
  std::string why;
  const bool read = ReadWhole(f, st.size, kMaxEntryBytes, out, why);
  int closed = zip_fclose(f);
  if (!read || closed != 0) {
    error = "is damaged in the archive (" + (why.empty() ? ZipMessage(closed) : why) + ")";
    out.clear();
    return false;
  }
  return true;
}

// --- decoding --------------------------------------------------------------

std::string Extension(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

std::string Stem(const std::string& path) {
  auto slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::unique_ptr<rapidjson::Document> ParseObject(const std::string& bytes, std::string& error) {
  auto doc = std::make_unique<rapidjson::Document>();
  if (std::string why = ParseJson(*doc, bytes.data(), bytes.size()); !why.empty()) {
    error = "is not valid JSON (" + why + ")";
    return nullptr;
  }
  if (!doc->IsObject()) {
    error = "is not a JSON object";
    return nullptr;
  }
  return doc;
}

// libsndfile reads from memory through these.
struct MemoryFile {
  const std::string* bytes;
  sf_count_t pos = 0;
};
sf_count_t MemLength(void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes->size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<MemoryFile*>(u);
  sf_count_t size = MemLength(u);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : size;
  sf_count_t at = base + offset;
  if (at < 0 || at > size) return -1;
  m->pos = at;
  return at;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* u) {
  auto* m = static_cast<MemoryFile*>(u);
  sf_count_t n = std::max<sf_count_t>(0, std::min(count, MemLength(u) - m->pos));
  std::memcpy(ptr, m->bytes->data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

std::unique_ptr<AudioClip> DecodeAudio(const std::string& name, const std::string& bytes, std::string& error) {
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  MemoryFile file{&bytes};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) {
    error = std::string("is not decodable audio (") + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  sf_close(sf);
  if (info.samplerate <= 0 || info.channels <= 0) {
    error = "is audio without a sample rate or channels";
    return nullptr;
  }
  float length = static_cast<float>(static_cast<double>(info.frames) / info.samplerate);
  return std::make_unique<AudioClip>(name, length, info.channels, info.samplerate);
}

std::unique_ptr<Material> DecodeMaterial(const std::string& name, const std::string& bytes, std::string& error) {
  auto doc = ParseObject(bytes, error);
  if (!doc) return nullptr;
  Color color{1, 1, 1, 1};
  if (doc->HasMember("color")) {
    const auto& c = (*doc)["color"];
    float n[4] = {0, 0, 0, 1};
    bool ok = c.IsArray() && c.Size() >= 3 && c.Size() <= 4;
    for (rapidjson::SizeType i = 0; ok && i < c.Size(); ++i) {
      ok = c[i].IsNumber();
      if (ok) n[i] = c[i].GetFloat();
    }
    if (!ok) {
      error = "has a \"color\" that is not three or four numbers";
      return nullptr;
    }
    color = {n[0], n[1], n[2], n[3]};
  }
  return std::make_unique<Material>(name, color);
}

// Reads and decodes one entry; runs on either thread.
BundleDecoded DecodeEntry(AssetBundle::Archive& archive, const std::string& path) {
  BundleDecoded d{path, {}, {}};
  auto& out = d.unit.objects;
  try {
    std::string bytes;
    if (!ReadEntry(archive, path, bytes, d.error)) return d;
    const std::string ext = Extension(path), name = Stem(path);
    if (ext == ".tpl") {
      if (auto doc = ParseObject(bytes, d.error)) out.push_back(std::make_unique<ObjectTemplate>(name, std::move(doc)));
    } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
      auto texture = Texture::Decode(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d.error);
      if (texture) {
        Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
        auto sprite = std::make_unique<Sprite>(name, texture.get(), whole);
        out.push_back(std::move(texture));
        out.push_back(std::move(sprite));
      }
    } else if (ext == ".txt" || ext == ".json" || ext == ".bytes" || ext == ".lua") {
      out.push_back(std::make_unique<TextAsset>(name, std::move(bytes)));
    } else if (ext == ".wav" || ext == ".ogg") {
      if (auto clip = DecodeAudio(name, bytes, d.error)) out.push_back(std::move(clip));
    } else if (ext == ".mat") {
      if (auto material = DecodeMaterial(name, bytes, d.error)) out.push_back(std::move(material));
    } else {
      d.error = "has no asset type (extension '" + ext + "')";
    }
  } catch (const std::exception& e) {
    // Out of memory among them: the entry fails, the thread goes on.
    out.clear();
    d.error = std::string("could not be decoded (") + e.what() + ")";
  } catch (...) {
    out.clear();
    d.error = "could not be decoded (an unknown exception)";
  }
  return d;
}

Object* FirstMatching(const BundleUnit& unit, AssetBundle::TypeTest test) {
  for (auto& o : unit.objects)
    if (test(o.get())) return o.get();
  return nullptr;
}

// Nothing outside the unit holds a handle to any of its objects. Each handle
// shares the object's liveness record, so the record's use count, less the
// object's own and the sprite's hold on its texture, counts the holders.
bool Unused(const BundleUnit& unit) {
  long holders = 0;
  for (auto& o : unit.objects) holders += o->liveness().use_count() - 1;
  for (auto& o : unit.objects)
    if (auto* s = dynamic_cast<const Sprite*>(o.get()))
      for (auto& t : unit.objects)
        if (s->texture() == t.get()) holders--;
  return holders <= 0;
}

void LogFailure(const std::string& file, const std::string& asset, const std::string& error) {
  EngineLog::Error("asset bundle " + file + ": asset '" + asset + "' " + error + "; not loaded");
}

}  // namespace

// --- jobs and the worker ---------------------------------------------------

// A job runs once, on the worker or, when Complete() gets to it first, on the
// main thread; the state says which has it.
struct BundleJob {
  enum : int { Queued, Running, Done };
  std::atomic<int> state{Queued};
  std::mutex mutex;
  std::condition_variable finished;
  int64_t frame = 0;  // the frame it was made in: published no earlier than the next

  virtual ~BundleJob() = default;
  virtual void Work() = 0;
  // What a job that threw leaves for its request: a failure, never an
  // exception out of the worker thread.
  virtual void Failed(const std::string& why) = 0;

  void Run() {
    int queued = Queued;
    if (!state.compare_exchange_strong(queued, Running)) return;
    try {
      Work();
    } catch (const std::exception& e) {
      Failed(e.what());
    } catch (...) {
      Failed("an unknown exception");
    }
    {
      std::lock_guard lock(mutex);
      state = Done;
    }
    finished.notify_all();
  }
  void Wait() {
    Run();
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return state.load() == Done; });
  }
  bool done() const { return state.load() == Done; }
};

struct AssetBundleCreateRequest::Job : BundleJob {
  std::string file;
  std::shared_ptr<AssetBundle::Archive> archive;
  std::string error;
  void Work() override { archive = OpenArchive(file, error); }
  void Failed(const std::string& why) override {
    archive.reset();
    error = "could not be opened (" + why + ")";
  }
};

struct AssetBundleRequest::Job : BundleJob {
  std::shared_ptr<AssetBundle::Archive> archive;
  std::vector<std::string> wanted;  // the paths the request answers with, in order
  std::vector<std::string> decode;  // those not cached when it was made
  std::vector<BundleDecoded> results;
  void Work() override {
    for (auto& path : decode) results.push_back(DecodeEntry(*archive, path));
  }
  void Failed(const std::string& why) override {
    results.clear();
    for (auto& path : decode) results.push_back(BundleDecoded{path, {}, "could not be loaded (" + why + ")"});
  }
};

namespace {
class BundleWorker {
 public:
  BundleWorker() : thread_([this] { Loop(); }) {}
  ~BundleWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Post(std::shared_ptr<BundleJob> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::shared_ptr<BundleJob> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;  // jobs left behind die with their requests
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->Run();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<BundleJob>> queue_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is built
};
}  // namespace

// --- the engine's bundles --------------------------------------------------

struct BundleStore {
  struct Pending {
    std::shared_ptr<BundleJob> job;
    std::function<void()> publish;
  };
  std::vector<std::unique_ptr<AssetBundle>> bundles;  // load order
  std::vector<BundleUnit> orphans;                    // of bundles unloaded without their objects
  std::vector<Pending> pending;
  BundleWorker worker;  // last: stopped and joined before the rest goes

  BundleStore() {
    Engine::Current().AddFrameHook(FramePhase::FrameStart, [this] { PublishReady(); });
    Memory::AddUnusedAssetSweep([this] { SweepUnused(); });
  }
  static BundleStore& Get() { return HostService<BundleStore>(); }

  AssetBundle* Adopt(const std::string& file, std::shared_ptr<AssetBundle::Archive> archive) {
    bundles.push_back(std::make_unique<AssetBundle>(file, std::move(archive)));
    return bundles.back().get();
  }

  void Queue(std::shared_ptr<BundleJob> job, std::function<void()> publish) {
    job->frame = Time::FrameCount();
    pending.push_back({job, std::move(publish)});
    worker.Post(std::move(job));
  }

  void PublishReady() {
    const int64_t frame = Time::FrameCount();
    std::vector<std::function<void()>> ready;
    std::erase_if(pending, [&](Pending& p) {
      if (!p.job->done() || p.job->frame >= frame) return false;
      ready.push_back(std::move(p.publish));
      return true;
    });
    for (auto& publish : ready) Engine::Guard(publish);
  }

  void PublishNow(const BundleJob* job) {
    auto it = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return p.job.get() == job; });
    if (it == pending.end()) return;  // published already
    auto publish = std::move(it->publish);
    pending.erase(it);
    publish();
  }

  void Publish(AssetBundleCreateRequest& request) {
    auto& job = *request.job_;
    if (job.archive) request.bundle_ = Adopt(job.file, job.archive);
    else EngineLog::Error("asset bundle " + job.file + ": " + job.error + "; not loaded");
    request.Finish();
  }

  void Publish(AssetBundleRequest& request, const Ref<AssetBundle>& origin, AssetBundle::TypeTest test, bool all) {
    auto& job = *request.job_;
    AssetBundle* bundle = origin.get();
    std::map<std::string, BundleDecoded*> decoded;
    for (auto& d : job.results) decoded[d.path] = &d;
    for (auto& path : job.wanted) {
      if (!bundle) break;  // unloaded meanwhile: what the worker made goes with the job
      auto& units = bundle->loaded_->units;
      auto it = units.find(path);
      if (it == units.end()) {
        auto d = decoded.find(path);
        if (d == decoded.end()) {  // it was cached when asked for and is gone since
          bundle->Load(path, test);
          it = units.find(path);
        } else if (d->second->error.empty()) {
          it = units.emplace(path, std::move(d->second->unit)).first;
          bundle->Adopted(it->second);
        } else {
          LogFailure(bundle->path(), path, d->second->error);
        }
      }
      if (it == units.end()) continue;
      for (auto& o : it->second.objects) {
        if (!test(o.get())) continue;
        request.assets_.emplace_back(o.get());
        if (!all) break;
      }
    }
    request.Finish();
  }

  void Unload(AssetBundle* bundle, bool withObjects) {
    auto it = std::find_if(bundles.begin(), bundles.end(), [&](auto& b) { return b.get() == bundle; });
    if (it == bundles.end()) return;
    std::unique_ptr<AssetBundle> owned = std::move(*it);
    bundles.erase(it);
    if (!withObjects)
      for (auto& [path, unit] : owned->loaded_->units) orphans.push_back(std::move(unit));
    owned.reset();
  }

  void SweepUnused() {
    for (auto& b : bundles) std::erase_if(b->loaded_->units, [](auto& entry) { return Unused(entry.second); });
    std::erase_if(orphans, [](auto& unit) { return Unused(unit); });
  }
};

// --- requests --------------------------------------------------------------

void AssetBundleCreateRequest::Complete() {
  job_->Wait();
  BundleStore::Get().PublishNow(job_.get());
}

void AssetBundleRequest::Complete() {
  job_->Wait();
  BundleStore::Get().PublishNow(job_.get());
}

Object* AssetBundleRequest::asset() const {
  for (auto& a : assets_)
    if (a) return a.get();
  return nullptr;
}

std::vector<Object*> AssetBundleRequest::allAssets() const {
  std::vector<Object*> out;
  for (auto& a : assets_)
    if (a) out.push_back(a.get());
  return out;
}

// --- bundles ---------------------------------------------------------------

AssetBundle::AssetBundle(std::string path, std::shared_ptr<Archive> archive)
    : Object(Stem(path)), path_(std::move(path)), archive_(std::move(archive)), loaded_(std::make_unique<Loaded>()) {}

AssetBundle::~AssetBundle() = default;

AssetBundle* AssetBundle::LoadFromFile(const std::string& path) {
  auto& store = BundleStore::Get();
  std::string error;
  auto archive = OpenArchive(path, error);
  if (!archive) {
    EngineLog::Error("asset bundle " + path + ": " + error + "; not loaded");
    return nullptr;
  }
  return store.Adopt(path, std::move(archive));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
  auto& store = BundleStore::Get();
  auto job = std::make_shared<AssetBundleCreateRequest::Job>();
  job->file = path;
  auto request = std::make_shared<AssetBundleCreateRequest>(job);
  store.Queue(job, [&store, request] { store.Publish(*request); });
  return request;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllLoadedObjects) {
  for (auto* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllLoadedObjects);
}

std::vector<AssetBundle*> AssetBundle::GetAllLoadedAssetBundles() {
  std::vector<AssetBundle*> out;
  for (auto& b : BundleStore::Get().bundles) out.push_back(b.get());
  return out;
}

bool AssetBundle::Contains(const std::string& assetPath) const { return archive_->index.count(Lower(assetPath)) != 0; }

std::vector<std::string> AssetBundle::GetAllAssetNames() const { return archive_->names; }

Object* AssetBundle::Load(const std::string& assetPath, TypeTest test) {
  const std::string path = Lower(assetPath);
  auto& units = loaded_->units;
  auto it = units.find(path);
  if (it == units.end()) {
    if (!archive_->index.count(path)) return nullptr;
    BundleDecoded d = DecodeEntry(*archive_, path);
    if (!d.error.empty()) {
      LogFailure(path_, path, d.error);
      return nullptr;
    }
    it = units.emplace(path, std::move(d.unit)).first;
    Adopted(it->second);
  }
  return FirstMatching(it->second, test);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAsync(const std::string* assetPath, TypeTest test) {
  auto job = std::make_shared<AssetBundleRequest::Job>();
  job->archive = archive_;
  if (assetPath) {
    std::string path = Lower(*assetPath);
    if (archive_->index.count(path)) job->wanted.push_back(path);
  } else {
    job->wanted = archive_->names;
  }
  for (auto& path : job->wanted)
    if (!loaded_->units.count(path)) job->decode.push_back(path);
  auto request = std::make_shared<AssetBundleRequest>(job);
  auto& store = BundleStore::Get();
  store.Queue(job, [&store, request, origin = Ref<AssetBundle>(this), test, all = assetPath == nullptr] {
    store.Publish(*request, origin, test, all);
  });
  return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) { BundleStore::Get().Unload(this, unloadAllLoadedObjects); }

// Templates of this bundle find the assets their fields name here first, then
// in the other loaded bundles (a dependency holds what several bundles share).
void AssetBundle::Adopted(BundleUnit& unit) {
  for (auto& o : unit.objects) {
    auto* t = dynamic_cast<ObjectTemplate*>(o.get());
    if (!t) continue;
    t->assets = [origin = Ref<AssetBundle>(this)](const std::string& path) -> Object* {
      if (AssetBundle* own = origin.get(); own && own->Contains(path)) return own->LoadAsset<Object>(path);
      for (auto* b : GetAllLoadedAssetBundles())
        if (b->Contains(path)) return b->LoadAsset<Object>(path);
      return nullptr;
    };
  }
}

}  // namespace engine
