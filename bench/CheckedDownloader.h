// The download benchmarks start where the launcher starts a download: a
// device with no update directory and no version record of its own, and a
// downloader that has just checked the release's "appinfo.json" (the answer
// is handed over, the manifest comes from the server), so they time or
// measure only the download that follows.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ResidentSet.h"

#include "engine/Engine.h"
#include "hotupdate/ResDownloader.h"
#include "net/HTTPResponse.h"
#include "resources/ContentHash.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"

namespace tarn_bench {

// A served file of size zero bytes, sparse (nginx reads it as fast as the
// client can take it), and its SHA-256; nothing when it cannot be made.
inline std::optional<std::string> SparseZeroFile(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool made = fd >= 0 && ::ftruncate(fd, size) == 0;
  if (fd >= 0) ::close(fd);
  if (!made) return std::nullopt;
  TarnCore::ContentHash hash;
  const std::string zeros(1 << 20, '\0');
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(zeros.size()))
    hash.Update(zeros.data(), static_cast<size_t>(std::min<int64_t>(size - done, zeros.size())));
  return hash.HexDigest();
}

// The same on the device as it is: what an earlier download left stays.
inline std::shared_ptr<TarnCore::ResDownloader> CheckedDownloaderKeeping(engine::Engine& engine,
                                                                         const std::string& appInfo,
                                                                         const std::string& appInfoUrl) {
  TarnCore::ResourceLoad::ClearLocalAppInfo();
  TarnCore::FileUtils::Instance().PurgeCachedEntries();
  auto down = std::make_shared<TarnCore::ResDownloader>();
  bool checked = false;
  down->SetCheckHandler([&](TarnCore::ResDownloader::UpdateMode, const std::string&) { checked = true; });
  TarnCore::HTTPResponse answer;
  answer.Response(appInfo);
  answer.Url(appInfoUrl);
  down->ParseCheckUpdateMode(answer);
  while (!checked) engine.Step(0.0f);
  return down;
}

inline std::shared_ptr<TarnCore::ResDownloader> CheckedDownloader(engine::Engine& engine, const std::string& appInfo,
                                                                  const std::string& appInfoUrl) {
  std::filesystem::remove_all(TarnCore::ResourceLoad::GetUpdateResPath());
  return CheckedDownloaderKeeping(engine, appInfo, appInfoUrl);
}

// A checked download run to its end, as the memory benchmarks measure it:
// the resident set when it starts, and how far the peak rose above that
// while the engine stepped until every entry had a result. Nothing when the
// peak cannot be reset. beforeStart runs between the reset and the start.
struct DownloadPeak {
  double idle = 0;
  double above = 0;
};

inline std::optional<DownloadPeak> MeasureDownloadPeak(engine::Engine& engine, TarnCore::ResDownloader& down,
                                                       const std::function<void()>& beforeStart = {}) {
  DownloadPeak peak;
  peak.idle = StatusBytes("VmRSS:");
  if (!ResetPeak()) return std::nullopt;
  if (beforeStart) beforeStart();
  down.StartUpdateRes();
  while (!down.IsDownloadComplete()) {
    engine.Step(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  peak.above = StatusBytes("VmHWM:") - peak.idle;
  return peak;
}

}  // namespace tarn_bench
