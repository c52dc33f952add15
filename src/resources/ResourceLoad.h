// ResourceLoad: the static front of the resources subsystem, shared by the
// start-up sequence, the launcher, the downloader and the scripts.
//
// This header groups its members by concern, each group with its own state:
//   - the file roots and the start-up step that installs them;
//   - the local version state: the update directory, the cached local
//     version record, the language, the resource level, and the saves
//     (whole-file save, JSON save, safe replace);
// and, as they are built in, the load and release facade of the scripts.
//
// Everything here runs on the main thread, except SaveFile and
// SafeReplaceFile, which the download workers also call under their lock.
// A fresh engine starts from a clean state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "resources/AppInfo.h"
#include "resources/LanguageType.h"

namespace TarnCore {

class ResourceLoad {
 public:
  // ---- Switches --------------------------------------------------------------

  // True: resources come from asset bundles and the package resource root is
  // a search root; false (the initial value): development mode, the editor
  // root instead.
  static bool EnableAssetBundle();
  static void SetEnableAssetBundle(bool enable);

  // ---- File roots --------------------------------------------------------------

  // The application content joined with "pkg": the packaged version record,
  // manifest and every packaged file.
  static std::string GetPackageResPath();
  // The expansion file's path as the device reports it, or nothing when there
  // is none (or the native library cannot say).
  static std::optional<std::string> GetObbResPath();
  // Installs the search roots (update directory, expansion file when
  // present, package resource root) and the bundle name template. Calling it
  // again adds them a second time.
  static void InitSearchPaths();

  // ---- Local version state ------------------------------------------------------

  // The data directory joined with "update": the writable copies of the
  // version record and manifest, and every downloaded or extracted file.
  static std::string GetUpdateResPath();
  static void MakePath();

  // Creates the parent directory, writes all bytes, flushes and closes; a
  // failure throws (std::runtime_error or std::filesystem::filesystem_error).
  static void SaveFile(std::span<const std::uint8_t> data, const std::string& path);
  static void SaveFile(std::string_view data, const std::string& path);
  // The record in its compact JSON form, through SaveFile.
  template <class Record>
  static void SaveJson(const Record& obj, const std::string& path) {
    SaveFile(std::string_view(obj.ToJson()), path);
  }
  // Replaces target with data so that target always holds either its old or
  // its new content, whole, even across a crash: the data goes to target +
  // a fresh GUID, is flushed to disk, and is renamed over target in one
  // step. False when the temporary file is missing after writing (target
  // untouched); a failure throws and leaves target as it was.
  static bool SafeReplaceFile(std::string_view data, const std::string& target);

  // The cached local record, read on first use from the first root that has
  // "appinfo.json"; with none anywhere, defaults and curLevel 10. Callers
  // change it and save it with SaveLocalAppInfo.
  static std::shared_ptr<AppInfo> GetLocalAppInfo();
  // Safe-replaces the update directory's "appinfo.json"; on failure logs a
  // warning, drops the cached record and gives false.
  static bool SaveLocalAppInfo(const AppInfo& appInfo);
  static void ClearLocalAppInfo();

  // Discards an update directory that belongs to another build (another
  // appVersion, release files not copied out, a record missing or unreadable),
  // then writes the packaged record into a fresh one.
  static void CheckUnusedUpdate();
  // Start-up: CheckUnusedUpdate, InitSearchPaths, then the language of the
  // local record.
  static void InitResourceLoad();

  // The language; setting it sets the mark and saves the choice when the
  // local record holds another one.
  static LanguageType CurLang();
  static void SetCurLang(LanguageType language);
  static std::string GetLanguageMark();

  static int GetResourceLevel();
  static bool CheckIsInBasicLevel();  // level below 2
  static bool UpdateResourceLevel(int newLv);

 private:
  ResourceLoad() = delete;
};

}  // namespace TarnCore
