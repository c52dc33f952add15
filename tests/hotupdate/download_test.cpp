// The download workers against a served release: how the list is split,
// what each kind of failure says and leaves on disk, hostile names and
// bodies, stopping, and the manifest after every stored file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "HotUpdateTest.h"
#include "hotupdate/DownloadThread.h"
#include "resources/AssetBundleManager.h"
#include "resources/ContentHash.h"
#include "resources/ManifestJournal.h"
#include "resources/PendingFile.h"
#include "resources/ResourceLoad.h"

namespace hotupdate_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = TarnCore::ResDownloader::UpdateMode;
using TarnCore::AppInfo;
using TarnCore::AssetInfo;
using TarnCore::AssetTotalInfo;

class DownloadTest : public HotUpdateTest {
 protected:
  // Publishes release and checks against a local install of the same
  // version with nothing installed yet (or the given manifest).
  void CheckAgainst(Release& release, const AssetTotalInfo& local = {}) {
    release.appInfo.appVersion = "2.0";
    release.Seal();
    Publish(release);
    AppInfo info;
    info.appVersion = "2.0";
    info.assetTotalHash = "older";
    WriteLocal(info, local);
    CheckResult r = Check();
    ASSERT_EQ(r.mode, Mode::UpdateRes) << r.error;
  }
  // The manifest of the update directory as every reader sees it.
  static const AssetInfo* Recorded(const AssetTotalInfo& manifest, const std::string& name) {
    const auto* list = manifest.ListFor(name);
    if (!list) list = &manifest.configAsset;
    for (const auto& e : *list)
      if (e.bundleName == name) return &e;
    return nullptr;
  }
  // The manifest as a reader gets it, read consistently while workers
  // record: the manifest, its journal replayed over it, and the manifest
  // again, until the manifest stayed the same across the journal's read. A
  // worker may rewrite the one and append to the other in between, and
  // the old manifest with a newer line is a state that never was on disk.
  AssetTotalInfo ManifestOnDisk() {
    const std::string path = UpdateDir() + "/assetinfo.json";
    for (;;) {
      const std::string before = tarn_test::ReadText(path);
      auto total = AssetTotalInfo::FromJson(before);
      if (!total) return {};
      TarnCore::ManifestJournal::Replay(*total, UpdateDir());
      if (tarn_test::ReadText(path) == before) return *total;
    }
  }

  // Every download error, for a failed assertion's message.
  std::string DownloadErrors() const {
    std::string all;
    for (const auto& e : down_->GetDownloadError()) all += "\n  " + e;
    return all.empty() ? " (no download error listed)" : all;
  }
};

TEST_F(DownloadTest, ZeroToSevenEntriesAreSplitOverWorkersAsTheListHalves) {
  struct Case {
    int entries;
    // Expected task counts in worker order. Each worker takes half the list, rounded down but at
    // least one, and a remainder goes to one more: 7 entries give a half of 3, hence 3, 3 and 1.
    std::vector<size_t> workers;
  } cases[] = {{0, {}},        {1, {1}},       {2, {1, 1}},    {3, {1, 1, 1}},
               {4, {2, 2}},    {5, {2, 2, 1}}, {6, {3, 3}},    {7, {3, 3, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    Release release;
    // Lengths run from 100 upwards, so no two files have the same content and a body stored under
    // the wrong name would show.
    for (int i = 0; i < c.entries; ++i) release.Add("res/" + std::to_string(i) + ".abx", std::string(100 + i, 'x'));
    CheckAgainst(release);
    EXPECT_EQ(down_->IsDownloadComplete(), c.entries == 0);  // an empty download is complete at once
    ASSERT_TRUE(Download());
    std::vector<size_t> sizes;
    for (const auto& worker : down_->threadList()) sizes.push_back(worker->tasks().size());
    EXPECT_EQ(sizes, c.workers);
    EXPECT_FALSE(down_->IsDownloadError());
    // Progress of an empty list stays at 0 although the download counts as complete.
    EXPECT_EQ(down_->GetProgress(), c.entries == 0 ? 0 : 100);
    for (int i = 0; i < c.entries; ++i) {
      const std::string name = "res/" + std::to_string(i) + ".abx";
      EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + name), release.files[name]);
    }
    EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, release.appInfo.assetTotalHash);
    // The next case uses the same names again; files left from this one could satisfy its content
    // checks.
    fs::remove_all(UpdateDir() + "/res");
  }
}

TEST_F(DownloadTest, EachKindOfFailureHasItsTextAndLeavesTheOldFile) {
  Release release;
  release.Add("res/short.abx", "12345").fileSize = 6;  // one byte short of what the manifest says
  release.Add("res/long.abx", std::string(300000, 'L')).fileSize = 1000;
  // The size is the true one, so the entry passes the size check and can only fail on its hash.
  release.Add("res/bad-hash.abx", "tampered").hash = TarnCore::ContentHash::Sha256Hex("original");
  release.Add("res/plain-hash.abx", "other form").hash = "v1";  // not a SHA-256: size only
  AssetTotalInfo local;
  // The local entries say hash "old" and size 3, in line with the three-byte files written next.
  for (const char* name : {"res/short.abx", "res/long.abx", "res/bad-hash.abx"})
    local.allAssetBundles.push_back({name, {}, "old", {}, 3, 0});
  for (const char* name : {"res/short.abx", "res/long.abx", "res/bad-hash.abx"})
    tarn_test::WriteText(UpdateDir() + "/" + name, "old");
  // The server also lists a file it does not have.
  release.manifest.allAssetBundles.push_back({"res/absent.abx", {}, "h", {}, 1, 0});
  CheckAgainst(release, local);
  ASSERT_TRUE(Download());
  EXPECT_TRUE(down_->IsDownloadError());
  std::set<std::string> errors;
  for (const auto& e : down_->GetDownloadError()) errors.insert(e);
  auto has = [&](const std::string& fragment) {
    for (const auto& e : errors)
      if (e.find(fragment) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(ReleaseUrl("res/short.abx") + " size is error : down is 5   server is 6"));
  // The count is left out of the expected text, since this test does not fix how many of the
  // 300000 bytes are counted before the entry fails.
  EXPECT_TRUE(has(ReleaseUrl("res/long.abx") + " size is error : down is "));
  EXPECT_TRUE(has(ReleaseUrl("res/bad-hash.abx") + " hash is error : down is " +
                  TarnCore::ContentHash::Sha256Hex("tampered") + "   server is "));
  EXPECT_TRUE(has(ReleaseUrl("res/absent.abx") + " response is error : httpResponse.StatusCode  NotFound"));
  // Four failures for five entries: plain-hash.abx must not be among them.
  EXPECT_EQ(errors.size(), 4u);
  for (const char* name : {"res/short.abx", "res/long.abx", "res/bad-hash.abx"}) {
    EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/" + name), "old") << name;
    const auto onDisk = ManifestOnDisk();  // kept: the record points into it
    const AssetInfo* recorded = Recorded(onDisk, name);
    ASSERT_NE(recorded, nullptr) << name;
    EXPECT_EQ(recorded->hash, "old") << name;
  }
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/plain-hash.abx"), "other form");
  EXPECT_TRUE(Leftovers().empty());
  // A failed download keeps the old total hash: the next check tries again.
  EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, "older");
}

TEST_F(DownloadTest, HostileNamesFailTheirEntryAndWriteNothingAnywhere) {
  const std::string outside = Device("outside");
  const std::vector<std::string> names = {
      "res/../../outside", "../x", "/" + outside.substr(1), "res//a", "res\\a", "res/./x",
      std::string("res/a\0b", 7), "res/a\tb", "res/", ""};
  Release release;
  for (const auto& name : names) {
    release.manifest.allAssetBundles.push_back({name, {}, "h", {}, 1, 0});
  }
  release.Add("res/fine.abx", "fine");
  const auto before = [&] {
    std::set<std::string> all;
    for (const auto& p : fs::recursive_directory_iterator(Device())) all.insert(p.path().string());
    return all;
  };
  CheckAgainst(release);
  const auto filesBefore = before();
  ASSERT_TRUE(Download());
  const auto errors = down_->GetDownloadError();
  EXPECT_EQ(errors.size(), names.size());
  for (const auto& error : errors) EXPECT_NE(error.find("is refused"), std::string::npos) << error;
  std::set<std::string> added;
  for (const auto& p : before())
    if (!filesBefore.count(p)) added.insert(fs::relative(p, UpdateDir()).string());
  // Besides the one good file, only the install the update keeps until its
  // release launches, which names nothing hostile.
  EXPECT_TRUE(added.erase("kept/install.json"));
  std::erase_if(added, [](const std::string& name) {
    return name == "kept" || name == "kept/appinfo.json" || name == "kept/assetinfo.json";
  });
  EXPECT_EQ(added, (std::set<std::string>{"res", "res/fine.abx"}));
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/kept/install.json"),
            R"({"good":"older","kept":[],"added":["res/fine.abx"],"absent":["assetinfo.journal"],"shards":8})");
  EXPECT_FALSE(fs::exists(outside));
  for (const auto& request : Requests()) EXPECT_EQ(request.find(".."), std::string::npos) << request;
}

TEST_F(DownloadTest, AnEntryOutsideItsListsFolderIsNeverFetchedAndFailsTheDownload) {
  Release release;
  release.Add("misc/readme.txt", "hello");  // listed under configAsset by the server
  release.Add("Config/a.json", "{}");
  CheckAgainst(release);
  ASSERT_TRUE(Download());
  EXPECT_FALSE(fs::exists(UpdateDir() + "/misc"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  const auto errors = down_->GetDownloadError();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "bundleName \"misc/readme.txt\" is refused (it is listed among the files below \"Config/\" "
                       "but does not lie below it); nothing was fetched or stored");
  EXPECT_TRUE(down_->IsDownloadError());
  EXPECT_NE(Recorded(ManifestOnDisk(), "Config/a.json"), nullptr);
  EXPECT_EQ(Recorded(ManifestOnDisk(), "misc/readme.txt"), nullptr);
  for (const auto& request : Requests()) EXPECT_EQ(request.find("misc"), std::string::npos) << request;
}

TEST_F(DownloadTest, AFileWhoseRecordCannotBeWrittenLeavesTheInstalledFileWithItsRecord) {
  Release release;
  release.Add("res/a.abx", "new bytes");
  AssetTotalInfo local;
  // The local record really describes the installed bytes, so the end of the test can check that
  // file and record still form a pair.
  local.allAssetBundles.push_back({"res/a.abx", {}, TarnCore::ContentHash::Sha256Hex("old"), {}, 3, 0});
  tarn_test::WriteText(UpdateDir() + "/res/a.abx", "old");
  CheckAgainst(release, local);
  // A folder where the manifest's journal goes: no record can be written.
  fs::create_directories(TarnCore::ManifestJournal::PathIn(UpdateDir()) + "/in-the-way");
  ASSERT_TRUE(Download());
  EXPECT_TRUE(down_->IsDownloadError());
  ASSERT_EQ(down_->GetSaveError().size(), 1u);
  // The new bytes never went under the final name: the installed file and
  // its record still agree, and the next check fetches it again.
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/a.abx"), "old");
  const AssetTotalInfo manifest = ManifestOnDisk();
  const AssetInfo* entry = Recorded(manifest, "res/a.abx");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->hash, TarnCore::ContentHash::Sha256Hex("old"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(DownloadTest, AFileWhoseJournalLineFailsKeepsItsOldBytesUnderTheFinalNameWithTheirRecord) {
  Release release;
  release.Add("res/a.abx", "new a");
  release.Add("res/b.abx", "new b");
  AssetTotalInfo local;
  for (const char* name : {"res/a.abx", "res/b.abx"}) {
    local.allAssetBundles.push_back({name, {}, TarnCore::ContentHash::Sha256Hex(std::string("old ") + name), {}, 13, 0});
    tarn_test::WriteText(UpdateDir() + "/" + name, std::string("old ") + name);
  }
  CheckAgainst(release, local);
  // The second line of the download cannot be written: the manifest was
  // rewritten and the journal opened by the first.
  std::atomic<int> appends{0};
  TarnCore::ManifestJournal::SetAppendFaultForTesting([&](const AssetInfo&) { return ++appends == 2; });
  const bool downloaded = Download();
  TarnCore::ManifestJournal::SetAppendFaultForTesting({});
  ASSERT_TRUE(downloaded);
  EXPECT_TRUE(down_->IsDownloadError());
  ASSERT_EQ(down_->GetSaveError().size(), 1u);
  const AssetTotalInfo manifest = ManifestOnDisk();
  int updated = 0, kept = 0;
  for (const char* name : {"res/a.abx", "res/b.abx"}) {
    SCOPED_TRACE(name);
    const std::string bytes = tarn_test::ReadText(UpdateDir() + "/" + name);
    const AssetInfo* entry = Recorded(manifest, name);
    ASSERT_NE(entry, nullptr);
    // Whatever its order, the name and its record agree.
    EXPECT_EQ(entry->hash, TarnCore::ContentHash::Sha256Hex(bytes));
    if (bytes == std::string("old ") + name) ++kept;
    else if (bytes == release.files[name]) ++updated;
  }
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(kept, 1) << "the file whose line failed was not renamed into place";
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(DownloadTest, DeferredEntriesKeepTheOldTotalHash) {
  Release release;
  release.Add("res/now.abx", "now");
  release.Add("res/later.abx", "later", 50);
  CheckAgainst(release);
  // Level 50 sends the entry to the waiting list, while the one with level 0 is fetched now.
  ASSERT_EQ(down_->waits().size(), 1u);
  ASSERT_TRUE(Download());
  EXPECT_FALSE(down_->IsDownloadError());
  // No entry failed, yet the old total must stay: with the new one recorded, the next check would
  // see nothing left to do and the waiting entry would be forgotten.
  EXPECT_EQ(TarnCore::ResourceLoad::GetLocalAppInfo()->assetTotalHash, "older");
  EXPECT_FALSE(fs::exists(UpdateDir() + "/res/later.abx"));
}

TEST_F(DownloadTest, ProgressCountsFinishedEntriesOfTheList) {
  Release release;
  for (int i = 0; i < 8; ++i) release.Add("res/" + std::to_string(i), "x");
  CheckAgainst(release);
  // Results are reported by hand and no worker is started, so the count stays exactly where the
  // test puts it.
  for (int i = 0; i < 3; ++i) down_->SetDownloadResult("res/" + std::to_string(i), false, "failed");
  // Failed entries count as finished: 3 of 8 is 37.5 percent, cut to 37.
  EXPECT_EQ(down_->GetProgress(), 37);
  EXPECT_FALSE(down_->IsDownloadComplete());
  EXPECT_EQ(down_->GetDownloadError().size(), 3u);
}

TEST_F(DownloadTest, AfterEveryStoredFileTheManifestAsReadHoldsIt) {
  Release release;
  for (int i = 0; i < 6; ++i) release.Add("Lua/m" + std::to_string(i) + ".lua", "return " + std::to_string(i));
  AssetTotalInfo local;
  local.allLuaAsset.push_back({"Lua/gone.lua", {}, "g", {}, 1, 0});
  CheckAgainst(release, local);
  // Each worker has at most two of its names under way, and records them in
  // turn: when it asks for one, every name of its own before the one just
  // before it must already be recorded.
  std::mutex lock;
  std::map<std::string, std::set<std::string>> seen;  // name -> recorded when it was asked for
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Lua/m" + std::to_string(i) + ".lua";
    const std::string content = release.files[name];
    Intercept(std::string(kReleasePath) + name, [&, name, content](const httplib::Request&, httplib::Response& res) {
      std::set<std::string> recorded;
      for (const auto& e : ManifestOnDisk().allLuaAsset) recorded.insert(e.bundleName);
      {
        std::lock_guard guard(lock);
        seen[name] = recorded;
      }
      res.set_content(content, "text/plain");
    });
  }
  ASSERT_TRUE(Download());
  ASSERT_FALSE(down_->IsDownloadError()) << down_->GetDownloadError().size();
  for (const auto& worker : down_->threadList()) {
    const auto& tasks = worker->tasks();
    ASSERT_GE(tasks.size(), 3u);
    for (size_t i = 2; i < tasks.size(); ++i)
      for (size_t j = 0; j + 1 < i; ++j) EXPECT_TRUE(seen[tasks[i]].count(tasks[j])) << tasks[j] << " before " << tasks[i];
  }
  // The struck entry left with the first record; at the end the manifest
  // is whole and the journal gone.
  for (const auto& [name, recorded] : seen) EXPECT_FALSE(recorded.count("Lua/gone.lua") && recorded.size() > 1);
  EXPECT_FALSE(fs::exists(TarnCore::ManifestJournal::PathIn(UpdateDir())));
  auto final = AssetTotalInfo::FromJson(tarn_test::ReadText(UpdateDir() + "/assetinfo.json"));
  ASSERT_TRUE(final.has_value());
  ASSERT_EQ(final->allLuaAsset.size(), 6u);
  for (const auto& e : final->allLuaAsset) EXPECT_EQ(e.hash, TarnCore::ContentHash::Sha256Hex(release.files[e.bundleName]));
}

TEST_F(DownloadTest, ABodyGoesToItsTemporaryNameAsItArrivesAndOnlyAWholeOneGetsTheFinalName) {
  Release release;
  const std::string big(1 << 20, 'b');
  release.Add("res/big.abx", big);
  release.Add("res/empty.abx", "");
  CheckAgainst(release);
  // What a client killed in an earlier download left: removed at the start.
  const std::string leftover = UpdateDir() + "/res/old.abx1b4e28ba-2fa1-11d2-883f-0016d3cca427";
  tarn_test::WriteText(leftover, "part");
  tarn_test::WriteText(UpdateDir() + "/res/keep.abx", "kept");

  // The server sends half the body, then looks at the update directory
  // before it sends the rest. The worker holds at most 256 KiB before it
  // writes them.
  constexpr size_t kHeldAtMost = 256 * 1024;
  std::atomic<int64_t> seenPartial{-1};
  std::atomic<bool> finalEarly{false};
  Intercept(std::string(kReleasePath) + "res/big.abx", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(big.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      const size_t half = big.size() / 2;
      if (offset == 0) return sink.write(big.data(), half);
      for (int i = 0; i < 500 && seenPartial.load() < static_cast<int64_t>(half - kHeldAtMost); ++i) {
        for (const auto& p : fs::directory_iterator(UpdateDir() + "/res")) {
          const std::string file = p.path().filename().string();
          if (file.rfind("big.abx", 0) == 0 && TarnCore::PendingFile::IsTemporaryName(file))
            seenPartial = static_cast<int64_t>(fs::file_size(p.path()));
        }
        std::this_thread::sleep_for(10ms);
      }
      finalEarly = fs::exists(UpdateDir() + "/res/big.abx");
      return sink.write(big.data() + half, big.size() - half);
    });
  });
  ASSERT_TRUE(Download());
  ASSERT_FALSE(down_->IsDownloadError()) << DownloadErrors();
  EXPECT_GE(seenPartial.load(), static_cast<int64_t>(big.size() / 2 - kHeldAtMost));
  EXPECT_LE(seenPartial.load(), static_cast<int64_t>(big.size() / 2));
  EXPECT_FALSE(finalEarly.load());
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/big.abx"), big);
  EXPECT_TRUE(fs::exists(UpdateDir() + "/res/empty.abx"));
  EXPECT_EQ(fs::file_size(UpdateDir() + "/res/empty.abx"), 0u);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/res/keep.abx"), "kept");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(DownloadTest, AServerStallingMidBodyEndsTheEntryWithinTheStallLimit) {
  Release release;
  release.Add("res/stall.abx", std::string(4096, 's'));
  CheckAgainst(release);
  // Shared with the server's thread, which may still be in the provider
  // when the test ends.
  auto release_ = std::make_shared<std::atomic<bool>>(false);
  Intercept(std::string(kReleasePath) + "res/stall.abx", [release_](const httplib::Request&, httplib::Response& res) {
    // The full 4096 bytes are announced, so after the first 1000 the client goes on waiting for
    // the other 3096.
    res.set_content_provider(4096, "application/octet-stream", [release_](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(std::string(1000, 's').data(), 1000);
      // Silent for up to 12 seconds (120 times 100 ms) unless released sooner; returning false
      // then breaks off the response.
      for (int i = 0; i < 120 && !release_->load(); ++i) std::this_thread::sleep_for(100ms);
      return false;
    });
  });
  const auto start = std::chrono::steady_clock::now();
  down_->StartUpdateRes();
  // Download is not used because it would go on to WriteToLocal. The bound of 25 seconds lies well
  // above the 15 checked below, so a late end shows as a wrong duration and not as a timeout.
  ASSERT_TRUE(PumpUntil([&] { return down_->IsDownloadComplete(); }, 25));
  const auto took = std::chrono::steady_clock::now() - start;
  *release_ = true;
  // The lower limit rules out an entry that fails as soon as the data pauses.
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 15s);
  ASSERT_EQ(down_->GetDownloadError().size(), 1u);
  EXPECT_EQ(down_->GetDownloadError()[0].rfind("download error", 0), 0u) << down_->GetDownloadError()[0];
  EXPECT_FALSE(fs::exists(UpdateDir() + "/res/stall.abx"));
}

TEST_F(DownloadTest, ClearDuringADownloadStopsTheWorkersAndNothingIsRecordedLate) {
  Release release;
  release.Add("res/slow.abx", std::string(4096, 's'));
  CheckAgainst(release);
  // Read after CheckAgainst has written it, so any difference at the end comes from the download.
  const std::string manifestBefore = tarn_test::ReadText(UpdateDir() + "/assetinfo.json");
  // Shared with the server's thread, which may still be in the provider
  // when the test ends.
  auto asked = std::make_shared<std::atomic<bool>>(false), let = std::make_shared<std::atomic<bool>>(false);
  Intercept(std::string(kReleasePath) + "res/slow.abx", [asked, let](const httplib::Request&, httplib::Response& res) {
    *asked = true;
    res.set_content_provider(4096, "application/octet-stream", [let](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(std::string(100, 's').data(), 100);
      // Holds the rest back for up to 5 seconds, longer than the 3 the workers get to end after
      // Clear.
      for (int i = 0; i < 100 && !let->load(); ++i) std::this_thread::sleep_for(50ms);
      return sink.write(std::string(3996, 's').data(), 3996);
    });
  });
  down_->StartUpdateRes();
  // Clear must hit a transfer in progress; called before the request arrived, it would test a
  // worker that had not begun.
  ASSERT_TRUE(PumpUntil([&] { return asked->load(); }));
  // Copied before Clear, so the workers can still be asked afterwards whether they have ended.
  auto workers = down_->threadList();
  const auto start = std::chrono::steady_clock::now();
  down_->Clear();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);  // Clear never waits for a worker
  // The transfer is aborted from its progress callback, long before the
  // server would let it go on.
  EXPECT_TRUE(PumpUntil([&] {
    for (auto& w : workers)
      if (!w->IsThreadEnd()) return false;
    return true;
  }, 3));
  *let = true;
  // Gives a late result from a stopped worker the frames in which it could still be delivered.
  for (int i = 0; i < 50; ++i) Frame(0.0f);
  EXPECT_TRUE(down_->GetDownloadError().empty());
  EXPECT_TRUE(down_->GetSaveError().empty());
  EXPECT_FALSE(fs::exists(UpdateDir() + "/res/slow.abx"));
  EXPECT_EQ(tarn_test::ReadText(UpdateDir() + "/assetinfo.json"), manifestBefore);
}

TEST_F(DownloadTest, FinishedWorkersDoNotKeepTheDownloaderAlive) {
  Release release;
  release.Add("res/a.abx", "a");
  release.Add("res/b.abx", "b");
  CheckAgainst(release);
  ASSERT_TRUE(Download());
  auto workers = down_->threadList();
  ASSERT_EQ(workers.size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return workers[0]->IsThreadEnd() && workers[1]->IsThreadEnd(); }));
  std::weak_ptr<TarnCore::ResDownloader> weak = down_;
  down_.reset();  // the launcher going away without a Dispose
  EXPECT_TRUE(weak.expired());
}

TEST_F(DownloadTest, SimpleHttpReturnsTheTextAndThrowsOnFailure) {
  // ReleaseDir ends in a slash, so the name follows directly. The two escaped bytes are one UTF-8
  // character and must come back unchanged.
  tarn_test::WriteText(ReleaseDir() + "note.txt", "h\xc3\xa9llo");
  EXPECT_EQ(TarnCore::ResDownloader::SimpleHttp(ReleaseUrl("note.txt")), "h\xc3\xa9llo");
  try {
    TarnCore::ResDownloader::SimpleHttp(ReleaseUrl("none.txt"));
    // Reached only if the call returns normally, which would mean that the missing file went
    // unnoticed.
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("NotFound"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace hotupdate_test
