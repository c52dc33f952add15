// The pack, step by step: read the project file, list and check the content,
// plan, build what the cache does not have, write the outputs that are not
// current. Each step collects every problem it finds before the pack stops,
// so one run shows a studio all that is wrong.
#include "release/Packer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>

#include "release/BundleStream.h"
#include "release/ContentCheck.h"
#include "release/ContentNames.h"
#include "release/KeyFiles.h"
#include "release/PackCache.h"
#include "release/Parallel.h"
#include "release/PatchWriter.h"
#include "release/ProjectFile.h"
#include "release/ProjectListing.h"
#include "release/PublishedRelease.h"
#include "release/ReleasePlan.h"
#include "release/ZipWriter.h"
#include "resources/AppInfo.h"
#include "resources/ContentHash.h"
#include "resources/PathConst.h"
#include "resources/ReleaseIdentity.h"
#include "resources/ReleaseSignature.h"
#include "resources/UpdatedGameKeys.h"

namespace fs = std::filesystem;
using TarnCore::PathConst;
using TarnCore::ContentHash;

namespace TarnRelease {

namespace {

constexpr char kPackageName[] = "base.apk";
constexpr char kExpansionName[] = "main.obb";
constexpr char kConfigAnswerName[] = "config-answer.json";
constexpr char kPackagedRoot[] = "assets/pkg/";

// Throws the bare problem without a path; the callers that report it name the file themselves. An
// empty file gives an empty string: inserting nothing sets the fail bit of bytes, while the test
// is on in.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot be read");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot be read");
  return std::move(bytes).str();
}

// Writes beside the target and renames, so the target is whole or old.
void WriteFileAtomically(const fs::path& target, std::string_view bytes) {
  // The temporary file sits in the target's own folder because a rename replaces a file in one
  // step only within one file system.
  fs::path temp = target;
  temp += ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, which flushes the last bytes: a full disk may show itself only there,
    // and must stop the rename.
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, target);
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One input file, either on disk or embedded. embedded is a view, so a default's bytes must stay
// alive until Build has read them; stamp is filled in by Check, and for files on disk only.
struct Source {
  std::string disk;            // empty for a default
  std::string_view embedded;   // a default's bytes
  bool isDefault = false;
  FileStamp stamp;
};

class PackJob {
 public:
  explicit PackJob(const PackOptions& options) : o_(options), cache_(options.out) {}

  PackResult Run() {
    // Taken before any file is stamped or read, so a file changed while the pack runs has a later
    // time than this one and Save can tell it as racy.
    packStartNs_ = NowNs();
    if (!ReadProject()) return std::move(r_);
    // The cache index is read while the project folder is listed.
    std::string cacheWarning;
    // Scan and AddDefaults must touch neither cache_ nor cacheWarning, which belong to this thread
    // until join. Should one of them throw, the jthread joins as it is destroyed, before the
    // string it writes to goes away.
    std::jthread loader([&] { cache_.Load(cacheWarning); });
    Scan();
    AddDefaults();
    loader.join();
    if (!cacheWarning.empty()) r_.warnings.push_back(cacheWarning);
    Check();
    if (!r_.errors.empty()) return std::move(r_);
    try {
      // The earlier releases patches start from are inputs too: a pack after
      // one was added or removed writes the patches again.
      patchSources_ = PatchWriter::EarlierReleases(o_.out / "hot_update",
                                                   fs::path(r_.releaseDir).filename().string(), o_.patchFrom);
      const std::string planKey = PlanKey();
      if (Unchanged(planKey)) return std::move(r_);
      // Marks where the plan's warnings begin. Only those are stored, as the earlier ones are
      // found anew on each run: with two warnings here and one from the plan, the third alone is
      // kept, and an unchanged pack shows it without repeating the first two.
      const std::size_t warningsBefore = r_.warnings.size();
      plan_ = PlanRelease(*project_, planSources_, r_.errors, r_.warnings);
      if (!r_.errors.empty()) return std::move(r_);
      Build();
      if (r_.failures.empty()) Write();
      // Reached with both lists empty only when everything was built and written, so a pack that
      // fails stores no plan that Unchanged could later match.
      if (r_.failures.empty() && r_.errors.empty()) {
        CachedPlan made{planKey, planOutputs_, {}, r_.entries, r_.bundles, r_.releaseBytes};
        made.warnings.assign(r_.warnings.begin() + static_cast<std::ptrdiff_t>(warningsBefore), r_.warnings.end());
        cache_.SetPlan(std::move(made));
        cache_.Save(packStartNs_);
      }
    } catch (const std::exception& e) {
      r_.failures.push_back({"", e.what()});
    }
    return std::move(r_);
  }

 private:
  // ---- the project file -----------------------------------------------------

  bool ReadProject() {
    const fs::path file = o_.project / kProjectFileName;
    std::string text;
    try {
      text = ReadBytes(file);
    } catch (const std::exception&) {
      r_.errors.push_back({file.string(), fs::exists(file) ? "cannot be read" : "is missing: this is not a game project"});
      return false;
    }
    project_ = ParseProjectFile(text, kProjectFileName, r_.errors);
    // Kept as raw text for PlanKey, so an edit of the project file that changes no setting still
    // leads to a new plan.
    projectText_ = text;
    if (!project_) return false;
    version_ = o_.version.empty() ? project_->version : o_.version;
    if (version_.empty()) {
      r_.errors.push_back({kProjectFileName, "gives no \"version\", and none was given with --version"});
      return false;
    }
    // The version becomes part of a folder name and is put into the config answer's JSON
    // unescaped, so a slash or a quote must not get through. With the game key "110_110_1_1" and
    // version "7" the release folder is "hot_update/110_110_1_1_7".
    if (!IsPlainNamePart(version_)) {
      r_.errors.push_back({"--version", "\"" + version_ + "\" may hold only letters, digits, \".\", \"-\" and \"_\""});
      return false;
    }
    r_.releaseDir = "hot_update/" + project_->gameKey() + "_" + version_;
    if (!TarnCore::IsUpdatedGameKey(project_->gameKey()))
      r_.warnings.push_back("tarn.json's \"gameKey\" \"" + project_->gameKey() +
                            "\" asks for no update check: clients installed from this package never fetch a "
                            "release (the start-up checks for updates only for \"110_110_1_1\" and \"210_210_1_1\")");
    return ReadSigningKey();
  }

  // The signing key, read and matched with the project's release key before
  // anything is built: a release its own clients refuse is never written.
  bool ReadSigningKey() {
    // Four cases: neither key gives a warning and an unsigned release; a release key alone is an
    // error; a signing key alone signs with a warning; with both, the public half of the signing
    // key must equal the release key.
    const std::optional<std::string>& releaseKey = project_->server.releaseKey;
    if (o_.signingKey.empty()) {
      if (!releaseKey) return r_.warnings.push_back(kUnsignedProjectWarning), true;
      r_.errors.push_back({kProjectFileName, "gives \"releaseKey\", so its clients take only a signed release: "
                                             "pack it with --sign and the private key"});
      return false;
    }
    const std::string file = o_.signingKey.string();
    // Signing narrows what a version may be: "1.4" passes as a name part, but a signed release
    // needs an integer.
    signedVersion_ = TarnCore::ReleaseIdentity::VersionNumber(version_);
    if (!signedVersion_) {
      r_.errors.push_back({"--version", "\"" + version_ + "\" is not an integer: a signed release's clients compare "
                                        "versions as integers and never take a lower one"});
      return false;
    }
    try {
      signingPem_ = ReadBytes(o_.signingKey);
    } catch (const std::exception&) {
      r_.errors.push_back({file, fs::exists(o_.signingKey) ? "cannot be read" : "is missing"});
      return false;
    }
    try {
      // A trial signature over an empty message, its result dropped, brings out a key that cannot
      // sign before any content is read.
      TarnCore::ReleaseSignature::Sign(signingPem_, "");
      signerKey_ = TarnCore::ReleaseSignature::ReleaseKeyOf(signingPem_);
    } catch (const std::exception& e) {
      r_.errors.push_back({file, std::string("cannot sign: ") + e.what()});
      return false;
    }
    if (releaseKey && *releaseKey != signerKey_) {
      r_.errors.push_back({file, "is not the private key of tarn.json's \"releaseKey\" (its public key is " +
                                     signerKey_ + "): the clients would refuse the release"});
      return false;
    }
    if (!releaseKey)
      r_.warnings.push_back("the release is signed, but tarn.json gives no \"releaseKey\": the clients of this "
                            "package do not check signatures");
    return true;
  }

  // ---- listing ----------------------------------------------------------------

  // The project's files (release/ProjectListing.h).
  void Scan() {
    for (auto& file : ListProject(o_.project, o_.out, r_.errors, r_.warnings))
      Add(std::move(file.rel), Source{std::move(file.disk), {}, false, {}});
  }

  void Add(std::string path, Source s) {
    planSources_.push_back({std::move(path), {}, {}});
    sources_.push_back(std::move(s));
  }

  // A default joins unless the project has its own: the same UI package
  // folder, or a resource of the same name. Few defaults, so each is
  // looked for among the project's files rather than the other way round.
  void AddDefaults() {
    if (o_.defaults.empty()) return;
    // First the package folders and resource names the defaults offer, then one pass over the
    // project's files to see which of them are taken, then the defaults that are left.
    // planSources_ holds just the project's files during that pass, since defaults are added after
    // it.
    std::set<std::string> packages, resources;
    for (const EmbeddedFile& d : o_.defaults) {
      const std::string name(d.name);
      if (KindOfPath(name) == ContentKind::UiPackage) packages.insert(PackageFolderOf(name));
      if (KindOfPath(name) == ContentKind::Resource) resources.insert(ResourceNameOf(name));
    }
    std::set<std::string> taken;
    for (const PlanSource& s : planSources_) {
      const ContentKind kind = KindOfPath(s.path);
      if (kind == ContentKind::UiPackage && packages.count(PackageFolderOf(s.path))) taken.insert(PackageFolderOf(s.path));
      if (kind == ContentKind::Resource && resources.count(ResourceNameOf(s.path))) taken.insert(ResourceNameOf(s.path));
    }
    for (const EmbeddedFile& d : o_.defaults) {
      const std::string name(d.name);
      const ContentKind kind = KindOfPath(name);
      // A single project file in a UI package folder drops the whole default package, so the two
      // are not mixed. Defaults that are neither a UI package nor a resource join in any case.
      if (kind == ContentKind::UiPackage && taken.count(PackageFolderOf(name))) continue;
      if (kind == ContentKind::Resource && taken.count(ResourceNameOf(name))) continue;
      Add(name, Source{{}, d.bytes, true, {}});
    }
  }

  std::string Shown(std::size_t i) const {
    return sources_[i].isDefault ? planSources_[i].path + " (framework default)" : planSources_[i].path;
  }

  void Progress(std::string_view step, std::atomic<std::size_t>& done, std::size_t total) {
    // Counted before the lock, so a thread holding 5 may report ahead of the one holding 4. The
    // lock keeps the callback from being entered twice at once; it runs on whichever thread
    // finished the item.
    const std::size_t now = ++done;
    if (!o_.progress) return;
    std::lock_guard<std::mutex> lock(progressMutex_);
    o_.progress(step, now, total);
  }

  // ---- checking -------------------------------------------------------------------

  void Check() {
    const std::size_t n = sources_.size();
    std::vector<std::optional<PackError>> problems(n);
    std::atomic<std::size_t> done{0};
    // Jobs share no slot: each writes only to sources_[i], planSources_[i] and problems[i], and
    // the vectors do not grow meanwhile, so these need no lock.
    ParallelFor(n, o_.threads, [&](std::size_t i) {
      Source& s = sources_[i];
      PlanSource& p = planSources_[i];
      try {
        if (!s.isDefault) {
          // Stamped before it is read: if the file changes in between, the recorded stamp is the
          // old one and the next pack sees a mismatch.
          auto stamp = FileStamp::Of(s.disk);
          if (!stamp) throw std::runtime_error("cannot be read");
          s.stamp = *stamp;
        }
        std::optional<CachedFile> cached;
        if (!s.isDefault) cached = cache_.File(p.path, s.stamp);
        // A hit takes over hash and facts without opening the file. Entries are recorded only for
        // files without a problem, so a hit also means the content check was passed. A default has
        // no stamp and is hashed and checked on each run.
        if (cached) {
          p.sha256 = cached->sha256;
          p.facts = cached->facts;
        } else if (!s.isDefault && !CheckNeedsWholeFile(p.path)) {
          std::string head;  // all the check reads: the file is hashed as it streams
          p.sha256 = HashFileStream(s.disk, head, kHeadBytes);
          if (auto why = CheckContent(p.path, head, p.facts)) problems[i] = PackError{Shown(i), *why};
        } else {
          std::string bytes = s.isDefault ? std::string(s.embedded) : ReadBytes(s.disk);
          p.sha256 = ContentHash::Sha256Hex(bytes);
          if (auto why = CheckContent(p.path, bytes, p.facts)) problems[i] = PackError{Shown(i), *why};
        }
      } catch (const std::exception& e) {
        problems[i] = PackError{Shown(i), e.what()};
      }
      Progress("check", done, n);
    });
    // Back on the packer's thread, in index order: errors come out in the same order however the
    // threads ran, and SetFile gets the steady order it asks for.
    for (std::size_t i = 0; i < n; ++i) {
      if (problems[i]) r_.errors.push_back(*problems[i]);
      else if (!sources_[i].isDefault)
        cache_.SetFile(planSources_[i].path, {sources_[i].stamp, planSources_[i].sha256, planSources_[i].facts});
    }
    r_.files = n;
  }

  // ---- nothing to do ---------------------------------------------------------------

  // Everything the plan and the outputs follow from: the project file, the
  // version, and every file by name and content.
  std::string PlanKey() const {
    // Order counts: the files enter as listed, project files before defaults, with the hashes
    // Check has filled in. A change to the leading "tarn plan 1" makes stored plan keys miss.
    // Options such as threads and replace are not part of the key.
    std::string inputs = "tarn plan 1\nversion " + version_ + "\nsigner " + signerKey_ + "\npatches from " +
                         PatchWriter::Key(patchSources_) + "\n" + projectText_;
    for (std::size_t i = 0; i < planSources_.size(); ++i)
      (inputs += sources_[i].isDefault ? "\ndefault " : "\nfile ")
          .append(planSources_[i].path)
          .append("\t")
          .append(planSources_[i].sha256);
    return ContentHash::Sha256Hex(inputs);
  }

  // True when the last pack planned from the same inputs and its outputs are
  // as it left them: then the result is the last one's and nothing is
  // planned, built or written.
  bool Unchanged(const std::string& planKey) {
    const CachedPlan* last = cache_.Plan();
    if (!last || last->key != planKey) return false;
    // No key is passed, since an equal plan key already covers the inputs; what is left to ask is
    // whether the files on disk still have their stamps.
    for (const std::string& output : last->outputs)
      if (!Current(output, nullptr)) return false;
    // Not among the plan's outputs, so it is compared by content here and put back if it is
    // missing or differs.
    WriteConfigAnswer();
    r_.entries = last->entries;
    r_.bundles = last->bundles;
    r_.releaseBytes = last->bytes;
    r_.warnings.insert(r_.warnings.end(), last->warnings.begin(), last->warnings.end());
    // No object was looked up or marked on this path; without this call Save would delete them as
    // unused.
    cache_.UseAll();
    cache_.Save(packStartNs_);
    return true;
  }

  // ---- building ---------------------------------------------------------------------

  void Build() {
    std::vector<std::string> keys;
    std::vector<std::size_t> toBuild;  // entries whose object is missing, one per key
    std::set<std::string> planned;
    // keys has one element per plan entry, toBuild one per missing object. If entries 0 and 2
    // share a key whose object is missing, the second insert fails and toBuild gets only 0; both
    // pick up the same object further down.
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
      keys.push_back(plan_.entries[i].ObjectKey(planSources_));
      if (!cache_.Object(keys[i]) && planned.insert(keys[i]).second) toBuild.push_back(i);
    }
    fs::create_directories(cache_.dir() / "objects");
    std::vector<std::optional<PackError>> problems(toBuild.size());
    std::vector<std::string> hashes(toBuild.size());
    std::atomic<std::size_t> done{0};
    ParallelFor(toBuild.size(), o_.threads, [&](std::size_t t) {
      const PlanEntry& e = plan_.entries[toBuild[t]];
      const fs::path object = cache_.ObjectPath(keys[toBuild[t]]);
      // The file an error will name. A bundle starts with its first member, so it must have at
      // least one, and moves on to the failing member when the stream reports it.
      std::size_t current = e.IsBundle() ? e.members.front().source : e.source;
      try {
        if (e.IsBundle()) {
          // Streamed to the object as its members are read: a bundle of
          // any size costs a few buffers, where one built in memory cost
          // about two and a half times its size on every job.
          std::vector<BundleMember> members;
          members.reserve(e.members.size());
          for (const PlanMember& m : e.members) {
            const Source& s = sources_[m.source];
            members.push_back({m.entry, m.method, s.isDefault ? fs::path() : fs::path(s.disk), s.embedded,
                               planSources_[m.source].sha256, m.source});
          }
          try {
            hashes[t] = WriteBundleStream(object, std::move(members));
          } catch (const BundleStreamError& member) {
            // The tag is the source index given with the member above. The rethrow lands in the
            // outer catch, where the problem is written down under that file's name.
            current = member.tag;
            throw;
          }
        } else {
          const Source& s = sources_[e.source];
          hashes[t] = CopyMemberStream(object, {planSources_[e.source].path, ZipMethod::Store,
                                                s.isDefault ? fs::path() : fs::path(s.disk), s.embedded,
                                                planSources_[e.source].sha256, e.source});
        }
      } catch (const std::exception& ex) {
        problems[t] = PackError{Shown(current), ex.what()};
      }
      Progress("build", done, toBuild.size());
    });
    for (std::size_t t = 0; t < toBuild.size(); ++t) {
      if (problems[t]) r_.failures.push_back(*problems[t]);
      else cache_.SetObject(keys[toBuild[t]], hashes[t]);
    }
    if (!r_.failures.empty()) return;
    // Runs over reused and new objects alike: hash and size go into the plan entry for the write
    // steps, Use keeps the object through Save, and objects_ grows in step with plan_.entries. An
    // object shared by two entries counts twice in releaseBytes but at most once in built.
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
      PlanEntry& e = plan_.entries[i];
      const CachedObject* object = cache_.Object(keys[i]);
      if (!object) throw std::runtime_error("the pack cache lost " + cache_.ObjectPath(keys[i]).string());
      cache_.Use(keys[i]);
      e.hash = object->sha256;
      e.fileSize = object->size;
      objects_.push_back(cache_.ObjectPath(keys[i]));
      r_.releaseBytes += e.fileSize;
      if (e.IsBundle()) ++r_.bundles;
    }
    r_.built = toBuild.size();
    r_.entries = plan_.entries.size();
  }

  // ---- writing -----------------------------------------------------------------------

  bool Packaged(const PlanEntry& e) const { return e.level <= project_->installLevel; }

  TarnCore::AppInfo VersionRecord(const TarnCore::AssetTotalInfo& manifest) const {
    TarnCore::AppInfo app;
    app.appVersion = project_->appVersion;
    app.assetTotalHash = TotalHashOf(manifest);
    app.curLevel = project_->installLevel;
    app.curLanguage = project_->language;
    app.updateNotice = project_->updateNotice;
    // Set only when the release is signed; an unsigned record leaves both fields as AppInfo has
    // them.
    if (signedVersion_) app.gameKey = project_->gameKey(), app.releaseVersion = *signedVersion_;
    return app;
  }

  // An output of this plan, written now or found current.
  void Made(const std::string& name) { planOutputs_.push_back(name); }

  // True when the output recorded under name was made from key (any key,
  // when key is null) and its files are as they were left.
  bool Current(const std::string& name, const std::string* key) const {
    const CachedOutput* o = cache_.Output(name);
    if (!o || (key && o->key != *key)) return false;
    // Compares stamps and reads no content. A file that is gone has no stamp and makes the output
    // not current.
    for (const auto& [file, stamp] : o->files) {
      auto now = FileStamp::Of(o_.out / file);
      if (!now || !(*now == stamp)) return false;
    }
    return true;
  }

  void Record(const std::string& name, const std::string& key, const std::vector<std::string>& files) {
    Made(name);
    CachedOutput o;
    o.key = key;
    for (const std::string& f : files)
      if (auto stamp = FileStamp::Of(o_.out / f)) o.files[f] = *stamp;
    cache_.SetOutput(name, std::move(o));
    r_.written.push_back(name);
  }

  void Write() {
    fs::create_directories(o_.out);
    const TarnCore::AssetTotalInfo serverManifest = ManifestOf(plan_, [](const PlanEntry&) { return true; });
    const std::string serverApp = VersionRecord(serverManifest).ToJson(), serverAssets = serverManifest.ToJson();
    // The release goes first because it can be refused: then neither the package nor the config
    // answer, which names this version, is written.
    WriteRelease(serverApp, serverAssets);
    if (!r_.errors.empty() || !r_.failures.empty()) return;
    // Most often the package installs everything, and the two manifests are one.
    if (std::all_of(plan_.entries.begin(), plan_.entries.end(), [&](const PlanEntry& e) { return Packaged(e); })) {
      WritePackage(serverApp, serverAssets);
    } else {
      // The package lists what it installs: with an install level of 1, an entry of level 2 is in
      // the release's manifest and not in this one. The version record is made again because it
      // carries the manifest's hash.
      const TarnCore::AssetTotalInfo packageManifest = ManifestOf(plan_, [&](const PlanEntry& e) { return Packaged(e); });
      WritePackage(VersionRecord(packageManifest).ToJson(), packageManifest.ToJson());
    }
    WriteExpansion();
    WriteConfigAnswer();
  }

  void WriteRelease(const std::string& appinfo, const std::string& assetinfo) {
    // Ed25519 signs deterministically: the same records and key give the
    // same signatures, and the output stays reproducible.
    std::string appSignature, assetSignature;
    if (!signingPem_.empty()) {
      appSignature = TarnCore::ReleaseSignature::Sign(signingPem_, appinfo);
      assetSignature = TarnCore::ReleaseSignature::Sign(signingPem_, assetinfo);
    }
    const auto& patchSources = patchSources_;
    // The signatures are part of the key, so a release that was unsigned, or signed with another
    // key, no longer counts as current. The same goes for a change in the earlier releases that
    // patches start from.
    const std::string key = ContentHash::Sha256Hex(appinfo + "\n" + assetinfo + "\n" + appSignature + assetSignature +
                                                   PatchWriter::Key(patchSources));
    if (Current(r_.releaseDir, &key)) return Made(r_.releaseDir);
    const fs::path hotUpdate = o_.out / "hot_update";
    const std::string leaf = fs::path(r_.releaseDir).filename().string();
    const fs::path final = hotUpdate / leaf, temp = hotUpdate / ("." + leaf + ".partial");
    const std::string suffix = TarnCore::ReleaseSignature::kSuffix;
    std::map<std::string, std::string> records = {{PathConst::APP_INFO_FILE_NAME, appinfo},
                                                  {PathConst::ASSET_INFO_FILE_NAME, assetinfo}};
    if (!signingPem_.empty()) {
      records[PathConst::APP_INFO_FILE_NAME + suffix] = appSignature;
      records[PathConst::ASSET_INFO_FILE_NAME + suffix] = assetSignature;
    }
    // Reached only when the cache does not vouch for the folder. Of the states only Other is
    // refused, and with replace the folder is not even compared; otherwise the release is written.
    if (!o_.replace && StateOfReleaseFolder(final, records) == ReleaseFolderState::Other) {
      r_.errors.push_back(
          {r_.releaseDir, "version \"" + version_ + "\" exists with other content, and a published version never "
                          "changes (clients and caches keep its files for ever): pack with --version " +
                              NextFreeVersion(hotUpdate, project_->gameKey(), version_) +
                              " (the next free version), or with --replace if version \"" + version_ +
                              "\" was never published"});
      return;
    }
    std::error_code ec;
    // A pack that stopped half way leaves this folder behind, and its files would otherwise end up
    // in the new release.
    fs::remove_all(temp, ec);
    fs::create_directories(temp);
    std::atomic<std::size_t> done{0};
    std::vector<std::optional<PackError>> problems(plan_.entries.size());
    ParallelFor(plan_.entries.size(), o_.threads, [&](std::size_t i) {
      const fs::path target = temp / plan_.entries[i].bundleName;
      try {
        fs::create_directories(target.parent_path());
        std::error_code linkError;
        // A link shares the object's bytes; where links cannot be made, a copy.
        fs::create_hard_link(objects_[i], target, linkError);
        // A linked file is the cache object itself under a second name, so neither may be written
        // in place later. linkError keeps a refused link from throwing; a copy that fails does
        // throw and becomes this entry's problem.
        if (linkError) fs::copy_file(objects_[i], target, fs::copy_options::overwrite_existing);
      } catch (const std::exception& e) {
        problems[i] = PackError{target.string(), e.what()};
      }
      Progress("write", done, plan_.entries.size());
    });
    for (auto& p : problems)
      if (p) r_.failures.push_back(*p);
    if (!r_.failures.empty()) return;
    WriteFileAtomically(temp / PathConst::APP_INFO_FILE_NAME, appinfo);
    WriteFileAtomically(temp / PathConst::ASSET_INFO_FILE_NAME, assetinfo);
    if (!signingPem_.empty()) {
      WriteFileAtomically(temp / (PathConst::APP_INFO_FILE_NAME + suffix), appSignature);
      WriteFileAtomically(temp / (PathConst::ASSET_INFO_FILE_NAME + suffix), assetSignature);
    }
    std::vector<std::string> patchFiles;
    try {
      // Patches are made inside the temporary folder, after the records, so they appear together
      // with the release.
      patchFiles = PatchWriter::Write(temp, *TarnCore::AssetTotalInfo::FromJson(assetinfo), patchSources, signingPem_);
    } catch (const std::exception& e) {
      return r_.failures.push_back({(temp / PatchWriter::kListName).string(), e.what()});
    }
    // The release appears whole: a folder of the same name is exchanged with
    // the new one in one step, so a server never serves a mix of the two.
    if (fs::exists(final)) {
      // After the exchange temp names the old release, which is removed below. Where the call
      // fails, the old folder has to go first, as a rename does not replace a directory that has
      // files; temp is then gone and the removal finds nothing.
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) != 0) {
        fs::remove_all(final);
        fs::rename(temp, final);
      }
      fs::remove_all(temp, ec);
    } else {
      fs::rename(temp, final);
    }
    std::vector<std::string> files = {r_.releaseDir + "/" + PathConst::APP_INFO_FILE_NAME,
                                      r_.releaseDir + "/" + PathConst::ASSET_INFO_FILE_NAME};
    if (!signingPem_.empty()) {
      files.push_back(r_.releaseDir + "/" + PathConst::APP_INFO_FILE_NAME + suffix);
      files.push_back(r_.releaseDir + "/" + PathConst::ASSET_INFO_FILE_NAME + suffix);
    }
    for (const PlanEntry& e : plan_.entries) files.push_back(r_.releaseDir + "/" + e.bundleName);
    for (const std::string& f : patchFiles) files.push_back(r_.releaseDir + "/" + f);
    // Comes after the old folder is removed: its files may be links to the same objects, and
    // unlinking them changes the change time that is recorded here.
    Record(r_.releaseDir, key, files);
  }

  void WritePackage(const std::string& appinfo, const std::string& assetinfo) {
    const std::string gameconfig = project_->server.ToJson();
    std::string key = "gameconfig " + gameconfig + "\nappinfo " + appinfo + "\nassetinfo " + assetinfo + "\n";
    // Which entries go to the expansion file decides what the package leaves out, so each of them
    // counts in the key.
    for (const PlanEntry& e : plan_.entries)
      if (Packaged(e) && e.expansion) key += "expansion " + e.bundleName + "\n";
    key = ContentHash::Sha256Hex(key);
    if (Current(kPackageName, &key)) return Made(kPackageName);
    ZipWriter apk((o_.out / kPackageName).string());
    apk.Add("assets/" + PathConst::GAME_CONFIG_FILE_NAME, gameconfig, ZipMethod::Deflate);
    apk.Add(kPackagedRoot + PathConst::APP_INFO_FILE_NAME, appinfo, ZipMethod::Deflate);
    apk.Add(kPackagedRoot + PathConst::ASSET_INFO_FILE_NAME, assetinfo, ZipMethod::Deflate);
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
      const PlanEntry& e = plan_.entries[i];
      // A bundle's members already have their own compression methods, so the bundle is stored as
      // it is; a plain file gets the method for its name.
      if (Packaged(e) && !e.expansion)
        apk.AddFile(kPackagedRoot + e.bundleName, objects_[i], e.IsBundle() ? ZipMethod::Store : MethodForAsset(e.bundleName));
    }
    apk.WriteTo(o_.out / kPackageName);
    Record(kPackageName, key, {kPackageName});
  }

  void WriteExpansion() {
    std::string key;
    std::vector<std::size_t> entries;
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
      const PlanEntry& e = plan_.entries[i];
      if (!Packaged(e) || !e.expansion) continue;
      entries.push_back(i);
      key += e.bundleName + "\t" + e.hash + "\n";
    }
    if (entries.empty()) {
      // A stale expansion file would shadow the package's files on a device.
      std::error_code ec;
      // Listed as written only if there was a file to remove. The output is not passed to Made, so
      // the stored plan does not ask for it.
      if (fs::remove(o_.out / kExpansionName, ec)) r_.written.push_back(kExpansionName);
      cache_.DropOutput(kExpansionName);
      return;
    }
    key = ContentHash::Sha256Hex(key);
    if (Current(kExpansionName, &key)) return Made(kExpansionName);
    ZipWriter obb((o_.out / kExpansionName).string());
    for (std::size_t i : entries) {
      const PlanEntry& e = plan_.entries[i];
      obb.AddFile(e.bundleName, objects_[i], e.IsBundle() ? ZipMethod::Store : MethodForAsset(e.bundleName));
    }
    obb.WriteTo(o_.out / kExpansionName);
    Record(kExpansionName, key, {kExpansionName});
  }

  void WriteConfigAnswer() {
    const std::string answer = "{\"code\":1,\"data\":{\"hot_version\":\"" + version_ +
                               "\",\"force_update_url\":\"\",\"updateinfo\":0}}\n";
    const fs::path file = o_.out / kConfigAnswerName;
    std::string old;
    // A missing or unreadable file leaves old empty, which never equals the answer, so the file is
    // written.
    try {
      old = ReadBytes(file);
    } catch (const std::exception&) {
    }
    if (old == answer) return;
    WriteFileAtomically(file, answer);
    r_.written.push_back(kConfigAnswerName);
  }

  // A reference, so the options must outlive the job; Pack makes and runs the job within one
  // expression.
  const PackOptions& o_;
  PackResult r_;
  PackCache cache_;
  std::int64_t packStartNs_ = 0;
  std::optional<ProjectFile> project_;
  std::string version_;
  std::string projectText_;
  std::vector<PatchWriter::Source> patchSources_;
  std::string signingPem_;  // empty: the release is not signed
  std::optional<std::int64_t> signedVersion_;  // the version written into a signed record
  std::string signerKey_;   // the release key of signingPem_
  // Filled by Made for outputs written and outputs found current alike, so the stored plan names
  // both.
  std::vector<std::string> planOutputs_;
  std::vector<Source> sources_;
  std::vector<PlanSource> planSources_;  // beside sources_, index for index
  ReleasePlan plan_;
  std::vector<fs::path> objects_;  // beside plan_.entries
  std::mutex progressMutex_;
};

}  // namespace

PackResult Pack(const PackOptions& options) { return PackJob(options).Run(); }

}  // namespace TarnRelease
