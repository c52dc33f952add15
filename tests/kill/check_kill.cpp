// check_kill: the update of a real client, killed again and again, never
// leaves a phone with a broken install.
//
// It packs the demo game twice (version 1 for the phone's package, version
// 2 for the server), serves version 2 with `tarn serve`, installs version 1
// on a device folder and starts `tarn run` on it, killing the client with
// SIGKILL at random points: a random time after its start, or a random time
// after it shows a phase of the start-up (first-start extraction, update
// check, download, launch), so that every phase is hit and not only the
// long ones. The configuration exchange runs before the first screen is
// drawn (on loopback it ends within the first frame), so its kills are
// among those of the start-up. After every kill it checks the device:
//
//   - every file of the update directory under a final name is whole: one
//     of the two versions' files of that name, byte for byte (a temporary
//     name of a writer killed before its rename is allowed; the next start
//     deletes it);
//   - the manifest (assetinfo.json with the journal replayed over it, as the
//     client reads it) parses, and every entry it lists has on disk (in the
//     update directory, else in the package) the size and SHA-256 recorded;
//   - the version record (appinfo.json) parses.
//
// Once a start ran to its end before its kill, or a kill came after the
// download was complete, the update is done: the device is checked, then put
// back to a fresh install of version 1 for the next round, so that the kills
// keep landing in updates rather than in starts with nothing to fetch. After the last kill one more start must complete the update
// and launch version 2.
//
// Then the rollback: a second `tarn serve` offers version 3, version 2 with
// rules that raise as the scripts start, to a device on which version 2 was
// installed and launched. Every start keeps version 2's files, fetches
// version 3, fails its launch, restores version 2 and launches it; the
// kills land in each of those. Besides the checks above (the kept folder's
// files, too, must be some version's, and every name its description lists
// must be there), every start that ends by itself must launch version 2
// (exit 3 when it rolled back, 0 when an earlier start had), and a round is
// over once version 3 is known bad and nothing is kept.
//
// Then the patched update (PatchRelease.h): a device installed from the
// package of a version 1 with two large sound bundles updates to a version
// 2 served with patches, one bundle made from its patch and the package's
// stored entry (its whole file is not served), the other fetched whole.
// Every kill lands early in the download, so inside the patch's transfer
// and apply, inside the whole file's transfer, and on the next start inside
// the transfer resumed from the bytes the killed one kept; it counts the
// kills that hit each. The kills are shared in thirds between the phases.
//
// It prints the kills per phase, the rounds, the corrupt installs (each
// with what is wrong) and the final starts, and fails when an install was
// corrupt, a start failed or a final start did not launch version 2.
//
//   check_kill TARN_PROGRAM DEMO_DIR [KILLS [SEED]]
//
// Not part of the test suite: `make check-kill` runs it (about a minute for
// 200 kills). Its work folder is a fresh temporary one, removed at the end
// unless something failed.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KillCheck.h"
#include "KillChild.h"
#include "PatchRelease.h"
#include "core/GameConst.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "hotupdate/KeptInstall.h"
#include "hotupdate/LaunchRecord.h"
#include "resources/AppInfo.h"
#include "resources/AssetTotalInfo.h"
#include "resources/PendingFile.h"

using namespace kill_check;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: check_kill TARN_PROGRAM DEMO_DIR [KILLS [SEED]]\n");
    return 2;
  }
  const std::string tarn = fs::absolute(argv[1]).string();
  const fs::path demo = fs::absolute(argv[2]);
  const int kills = argc > 3 ? std::atoi(argv[3]) : 200;
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10))
                                 : static_cast<unsigned>(std::random_device{}());
  std::mt19937 rng(seed);

  // The manifest journal's replay logs through the engine's log.
  engine::EngineLog::SetEnabled(false);
  engine::EngineLog::KeepEnabled(false);
  engine::Engine engine;

  std::string pattern = (fs::temp_directory_path() / "tarn-check-kill-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) Fail("cannot make a work folder");
  const fs::path work = pattern;
  const fs::path one = work / "demo-1", two = work / "demo-2", three = work / "demo-3";
  fs::copy(demo / "game", one, fs::copy_options::recursive);
  fs::copy(demo / "game", two, fs::copy_options::recursive);
  fs::copy(demo / "update", two, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Version 3: version 2 with rules that raise as the scripts start.
  fs::copy(two, three, fs::copy_options::recursive);
  {
    const std::string rules = ReadFile(three / "Lua/Game/Rules.lua");
    std::ofstream(three / "Lua/Game/Rules.lua", std::ios::binary | std::ios::trunc)
        << "error(\"version 3 is broken\")\n" << rules;
  }
  if (Run({tarn, "pack", one.string(), "--out", (work / "package").string()}, work / "pack-1.log") != 0 ||
      Run({tarn, "pack", two.string(), "--out", (work / "server").string()}, work / "pack-2.log") != 0 ||
      Run({tarn, "pack", three.string(), "--out", (work / "server-3").string()}, work / "pack-3.log") != 0)
    Fail("tarn pack failed; see " + work.string());
  auto releaseOf = [](const fs::path& out) {
    fs::path release;
    for (const auto& e : fs::directory_iterator(out / "hot_update")) release = e.path();
    return ReleaseFiles(release);
  };
  Versions versions{PackagedFiles(work / "package/base.apk"), {releaseOf(work / "server"), releaseOf(work / "server-3")}};
  const auto servedManifest = TarnCore::AssetTotalInfo::FromJson(versions.served[0].at("assetinfo.json"));
  const auto badRecord = TarnCore::AppInfo::FromJson(versions.served[1].at("appinfo.json"));
  if (!servedManifest || !badRecord) Fail("the served records do not parse");
  const std::string badTotal = badRecord->assetTotalHash;

  // Its first line names its address.
  auto serve = [&](const fs::path& folder, const fs::path& log, std::string& url) {
    auto server = std::make_unique<Child>(std::vector<std::string>{tarn, "serve", folder.string(), "--port", "0"}, log, true);
    for (int tries = 0; url.empty() && tries < 100; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::string text = ReadFile(log);
      const size_t at = text.find("http://");
      if (at != std::string::npos && text.find(' ', at) != std::string::npos) url = text.substr(at, text.find(' ', at) - at);
    }
    if (url.empty()) Fail("tarn serve did not start; see " + log.string());
    return server;
  };
  std::string url, badUrl;
  auto server = serve(work / "server", work / "serve.log", url);
  auto badServer = serve(work / "server-3", work / "serve-3.log", badUrl);

  const fs::path device = work / "device", updated = work / "device-2";
  const fs::path update = device / "files" / TarnGame::GameConst::GameName / "update";
  auto freshInstall = [&] {
    fs::remove_all(device);
    fs::create_directories(device);
    fs::copy_file(work / "package/base.apk", device / "base.apk");
  };
  const std::vector<std::string> start = {tarn, "run", "--device", device.string(), "--server", url, "--auto-confirm"};
  const std::vector<std::string> badStart = {tarn, "run", "--device", device.string(), "--server", badUrl,
                                             "--auto-confirm"};
  auto exitCode = [](int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); };
  // A start of the update phase ends launching version 2 with 0; one of
  // the rollback phase launches version 2 too: with 3 when it rolled
  // version 3 back, with 0 when it had been rolled back before.
  auto updateOk = [&](int code, const std::string& output) {
    return code == 0 && output.find("Txt_Title: Dice Duel 2") != std::string::npos;
  };
  auto rollbackOk = [&](int code, const std::string& output) {
    return (code == 0 || code == 3) && output.find("Txt_Title: Dice Duel 2") != std::string::npos;
  };
  // Version 2 installed and launched, from which every round of the
  // rollback phase starts.
  auto updatedInstall = [&] {
    fs::remove_all(device);
    fs::copy(updated, device, fs::copy_options::recursive);
  };
  // The rollback is done: version 3 is known bad and nothing is kept.
  auto rolledBack = [&] {
    return TarnCore::LaunchRecord::Load(update.string()).IsBad(badTotal) && !TarnCore::KeptInstall::Exists(update.string());
  };

  using Micros = std::chrono::microseconds;
  struct Timing {
    Micros whole = Micros::max();
    std::vector<Micros> span = std::vector<Micros>(kPhases.size(), Micros(1000));
  };
  // Whole starts first: that one works, and how long a start and each of
  // its phases take (in the quickest of three, as the first one warms the
  // disk cache).
  auto calibrate = [&](const std::vector<std::string>& argv, const std::function<void()>& prepare,
                       const std::function<bool(int, const std::string&)>& ok) {
    Timing t;
    for (int i = 0; i < 3; ++i) {
      prepare();
      const auto began = Clock::now();
      std::vector<Micros> shown(kPhases.size(), Micros(-1));
      shown[0] = Micros(0);
      Child run(argv, work / "calibration.log");
      while (auto line = run.NextLine(began + std::chrono::seconds(60)))
        if (const size_t p = PhaseOf(*line); shown[p] < Micros(0))
          shown[p] = std::chrono::duration_cast<Micros>(Clock::now() - began);
      const int code = exitCode(run.Wait());
      if (!ok(code, run.output())) Fail("a start without kills failed (exit " + std::to_string(code) + "); see " + work.string());
      const auto took = std::chrono::duration_cast<Micros>(Clock::now() - began);
      if (took >= t.whole) continue;
      t.whole = took;
      for (size_t p = 0; p < kPhases.size(); ++p) {
        Micros end = took;
        for (size_t q = p + 1; q < kPhases.size() && end == took; ++q)
          if (shown[q] >= Micros(0)) end = shown[q];
        if (shown[p] >= Micros(0)) t.span[p] = std::max(end - shown[p], Micros(1000));
      }
    }
    return t;
  };
  const Timing updateTiming = calibrate(start, freshInstall, updateOk);
  // The device of the last calibration start has version 2 launched.
  fs::copy(device, updated, fs::copy_options::recursive);
  const Timing rollbackTiming = calibrate(badStart, updatedInstall, rollbackOk);
  if (!rolledBack()) Fail("a start against version 3 did not roll it back; see " + work.string());

  int leftovers = 0, corrupt = 0, restoresCutShort = 0;
  std::vector<std::string> reports;
  // Against the versions of the phase running (those of the patch phase
  // once it runs).
  const Versions* phaseVersions = &versions;
  auto check = [&](const std::string& when) {
    const auto problems = Problems(update, *phaseVersions, &leftovers, &restoresCutShort);
    if (problems.empty()) return;
    ++corrupt;
    std::string text = when + ":";
    for (const auto& p : problems) text += "\n    " + p;
    reports.push_back(text);
  };

  struct Result {
    std::vector<int> perPhase = std::vector<int>(kPhases.size(), 0);
    int done = 0, rounds = 0, failedStarts = 0;
  };
  // Kills starts of argv, each round from prepare(), until kills were
  // made. A start that ends by itself must satisfy ok; after it, or after a
  // kill once finished() holds, the round is over and the next begins.
  // With onlyPhase (an index of kPhases), every kill lands at a random
  // point of that phase, within the share of its length that spanShare
  // gives (the whole by default); beforeStart and afterKill (when given)
  // run before each start and after each kill.
  struct Hooks {
    size_t onlyPhase = 0;
    std::function<double()> spanShare;
    std::function<void()> beforeStart, afterKill;
  };
  auto killPhase = [&](const char* label, const std::vector<std::string>& argv, int kills, const Timing& timing,
                       const std::function<void()>& prepare, const std::function<bool()>& finished,
                       const std::function<bool(int, const std::string&)>& ok, const Hooks& hooks = {}) {
    Result r;
    prepare();
    while (r.done < kills) {
      if (hooks.beforeStart) hooks.beforeStart();
      Child client(argv, work / "client.log");
      // Half the kills at a random time of a whole start, half at a random
      // point of a phase chosen at random: a random part of its length after
      // its line (or a later phase's) has shown.
      std::uniform_int_distribution<size_t> pickPhase(0, kPhases.size() - 1);
      const size_t phase = hooks.onlyPhase ? hooks.onlyPhase : rng() % 2 ? pickPhase(rng) : 0;
      const double share = hooks.spanShare ? hooks.spanShare() : 1.0;
      const auto wait = std::chrono::microseconds(
          phase == 0 ? std::uniform_int_distribution<long>(0, timing.whole.count())(rng)
                     : std::uniform_int_distribution<long>(0, static_cast<long>(share * timing.span[phase].count()))(rng));
      auto killAt = phase == 0 ? Clock::now() + wait : Clock::time_point::max();
      const auto giveUp = Clock::now() + std::chrono::seconds(60);
      while (!client.closed() && Clock::now() < std::min(killAt, giveUp)) {
        auto next = client.NextLine(std::min(killAt, giveUp));
        if (!next) continue;
        // A start may skip a phase (the extraction is done once): a later
        // phase's line starts the wait too.
        if (phase > 0 && killAt == Clock::time_point::max() && PhaseOf(*next) >= phase) killAt = Clock::now() + wait;
      }
      if (client.closed()) {
        // The start ran to its end before the kill.
        const int code = exitCode(client.Wait());
        if (!ok(code, client.output())) {
          ++r.failedStarts;
          reports.push_back(std::string(label) + ": a start after a kill failed (exit " + std::to_string(code) +
                            "); its output:\n" + client.output() + ReadFile(work / "client.log"));
        }
        check(std::string(label) + ": after round " + std::to_string(r.rounds + 1) + " completed");
        ++r.rounds;
        prepare();
        continue;
      }
      if (Clock::now() >= giveUp) reports.push_back(std::string(label) + ": a start hung for 60 s; killed");
      client.Kill();
      if (hooks.afterKill) hooks.afterKill();
      ++r.done;
      ++r.perPhase[PhaseOf(client.output())];
      check(std::string(label) + ": after kill " + std::to_string(r.done) + " (" +
            kPhases[PhaseOf(client.output())].name + ")");
      // A kill after the round's work was done leaves nothing for the next
      // kills to hit: they go to a new round.
      if (r.done < kills && finished()) {
        ++r.rounds;
        prepare();
      }
    }
    return r;
  };

  auto report = [&](const char* label, const Result& r, const Timing& t) {
    std::printf("%s: %d kills, by the phase the client had shown last (its length in the quickest start)\n", label,
                r.done);
    for (size_t i = 0; i < kPhases.size(); ++i)
      std::printf("  %-28s %4d  (%.1f ms)\n", kPhases[i].name, r.perPhase[i], t.span[i].count() / 1000.0);
    std::printf("  rounds completed between kills: %d; starts after a kill that failed: %d\n", r.rounds,
                r.failedStarts);
  };

  // The update from version 1 to 2; then the rollback of version 3 to 2,
  // whose kills land in keeping, the failed launch, the restore and the
  // relaunch; then the patched update. The kills are shared in thirds.
  const int updateKills = (kills + 2) / 3, rollbackKills = (kills + 1) / 3, patchKills = kills / 3;
  const Result updates = killPhase(
      "update", start, updateKills, updateTiming, freshInstall,
      [&] { return NotInstalled(update, *servedManifest).empty(); }, updateOk);
  // The next start after the last kill completes the update and launches.
  Child last(start, work / "last.log");
  const int lastCode = exitCode(last.Wait());
  const std::vector<std::string> missing = NotInstalled(update, *servedManifest);
  const bool launched = updateOk(lastCode, last.output()) && missing.empty();
  check("update: after the last start");

  const Result rollbacks =
      killPhase("rollback", badStart, rollbackKills, rollbackTiming, updatedInstall, rolledBack, rollbackOk);
  Child lastBad(badStart, work / "last-3.log");
  const int lastBadCode = exitCode(lastBad.Wait());
  const bool restored = rollbackOk(lastBadCode, lastBad.output()) && rolledBack();
  check("rollback: after the last start");

  // The patched update: every start of a round from a fresh install of
  // the patch release's version 1, every kill inside its download. The
  // whole file of the patched bundle is not served, so any start that does
  // not make it from its patch fails.
  const PatchRelease patching = MakePatchRelease(tarn, demo, work, std::size_t{32} << 20);
  const Versions patchVersions{PackagedFiles(patching.package), {ReleaseFiles(patching.release)}};
  const auto patchManifest = TarnCore::AssetTotalInfo::FromJson(patchVersions.served[0].at("assetinfo.json"));
  if (!patchManifest) Fail("the patch release's manifest does not parse");
  fs::rename(patching.release / patching.patched, work / "patched-whole.abx");
  std::string patchUrl;
  auto patchServer = serve(patching.out, work / "serve-patch.log", patchUrl);
  const std::vector<std::string> patchStart = {tarn, "run", "--device", device.string(), "--server", patchUrl,
                                               "--auto-confirm"};
  auto freshPatchInstall = [&] {
    fs::remove_all(device);
    fs::create_directories(device);
    fs::copy_file(patching.package, device / "base.apk");
  };
  auto hashOf = [&](const std::string& name) {
    for (const auto& e : patchManifest->allAssetBundles)
      if (e.bundleName == name) return e.hash;
    Fail("the patch release does not list " + name);
  };
  const std::string patchedTarget = (update / patching.patched).string();
  const std::string patchedKept = TarnCore::PendingFile::ResumableName(patchedTarget, hashOf(patching.patched));
  const std::string wholeKept =
      TarnCore::PendingFile::ResumableName((update / patching.whole).string(), hashOf(patching.whole));
  auto sizeOf = [](const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  std::uintmax_t keptBefore = 0;
  int resumedStarts = 0, killsInResume = 0, killsInPatch = 0;
  Hooks patchHooks;
  patchHooks.onlyPhase = 3;  // download and recording
  // The phase's line shows as its transfers begin, and they take about
  // the first third of it (the rest is recording and the launch's first
  // steps): the kills go there.
  patchHooks.spanShare = [] { return 0.35; };
  patchHooks.beforeStart = [&] {
    keptBefore = sizeOf(wholeKept);
    if (keptBefore > 0) ++resumedStarts;
  };
  patchHooks.afterKill = [&] {
    // A resumed transfer went on past what it found kept, and was cut.
    if (keptBefore > 0 && sizeOf(wholeKept) > keptBefore) ++killsInResume;
    // The patched file was being made: its temporary file (not the kept
    // name of a whole transfer) is there.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(patchedTarget).parent_path(), ec)) {
      const std::string path = e.path().string();
      if (path.starts_with(patchedTarget) && path != patchedKept &&
          TarnCore::PendingFile::IsTemporaryName(e.path().filename().string())) {
        ++killsInPatch;
        break;
      }
    }
  };
  phaseVersions = &patchVersions;
  const Timing patchTiming = calibrate(patchStart, freshPatchInstall, updateOk);
  const Result patches = killPhase(
      "patch", patchStart, patchKills, patchTiming, freshPatchInstall,
      [&] { return NotInstalled(update, *patchManifest).empty(); }, updateOk, patchHooks);
  Child lastPatched(patchStart, work / "last-patch.log");
  const int lastPatchedCode = exitCode(lastPatched.Wait());
  const std::vector<std::string> patchMissing = NotInstalled(update, *patchManifest);
  const bool patchLaunched = updateOk(lastPatchedCode, lastPatched.output()) && patchMissing.empty();
  check("patch: after the last start");

  std::printf("check_kill: seed %u, a whole start %.0f ms (update) and %.0f ms (rollback)\n", seed,
              updateTiming.whole.count() / 1000.0, rollbackTiming.whole.count() / 1000.0);
  report("update", updates, updateTiming);
  report("rollback", rollbacks, rollbackTiming);
  report("patch", patches, patchTiming);
  std::printf("  kills inside a patch's transfer or its apply: %d\n", killsInPatch);
  std::printf("  starts that resumed a cut transfer: %d; kills inside a resumed transfer: %d\n", resumedStarts,
              killsInResume);
  std::printf("temporary files found after kills: %d\n", leftovers);
  std::printf("restores cut short by a kill (each finished by the next start): %d\n", restoresCutShort);
  std::printf("corrupt installs: %d\n", corrupt);
  std::printf("the start after the last update kill: %s\n",
              launched ? "completed the update to version 2 and launched" : "FAILED");
  for (const auto& name : missing) std::printf("  not installed: %s\n", name.c_str());
  std::printf("the start after the last rollback kill: %s\n",
              restored ? "launched version 2, version 3 known bad, nothing kept" : "FAILED");
  std::printf("the start after the last patch kill: %s\n",
              patchLaunched ? "completed the patched update to version 2 and launched" : "FAILED");
  for (const auto& name : patchMissing) std::printf("  not installed: %s\n", name.c_str());
  for (const auto& r : reports) std::printf("%s\n", r.c_str());
  if (corrupt > 0 || updates.failedStarts > 0 || rollbacks.failedStarts > 0 || patches.failedStarts > 0 || !launched ||
      !restored || !patchLaunched) {
    if (!launched) std::printf("its output:\n%s%s", last.output().c_str(), ReadFile(work / "last.log").c_str());
    if (!restored)
      std::printf("its output:\n%s%s", lastBad.output().c_str(), ReadFile(work / "last-3.log").c_str());
    if (!patchLaunched)
      std::printf("its output:\n%s%s", lastPatched.output().c_str(), ReadFile(work / "last-patch.log").c_str());
    std::printf("work folder kept: %s\n", work.string().c_str());
    return 1;
  }
  server->Kill();
  badServer->Kill();
  patchServer->Kill();
  fs::remove_all(work);
  return 0;
}
