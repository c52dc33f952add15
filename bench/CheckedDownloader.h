// The download benchmarks start where the launcher starts a download: a
// device with no update directory and no version record of its own, and a
// downloader that has just checked the release's "appinfo.json" (the answer
// is handed over, the manifest comes from the server), so they time or
// measure only the download that follows.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "hotupdate/ResDownloader.h"
#include "net/HTTPResponse.h"
#include "resources/FileUtils.h"
#include "resources/ResourceLoad.h"

namespace tarn_bench {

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

}  // namespace tarn_bench
