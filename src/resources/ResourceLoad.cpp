// ResourceLoad: the file roots, the local version state and the saves.
#include "resources/ResourceLoad.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "core/EngineLocal.h"
#include "core/Guid.h"
#include "core/LogUtil.h"
#include "engine/Application.h"
#include "resources/AssetBundleManager.h"
#include "resources/FileUtils.h"
#include "resources/PathConst.h"
#include "resources/PathUtil.h"
#include "resources/PendingFile.h"
#include "resources/WriteAll.h"
#include "sdk/Device.h"
#include "sdk/SDKCenter.h"

namespace TarnCore {

namespace fs = std::filesystem;

namespace {

// Keeps an engine's view of its installed release: the directories searched for files, the current
// version record, and the language and level in it. InitResourceLoad drives the start: it compares
// the update directory with the packaged record, installs the search roots, then applies the
// record's language. Later, the language and level setters change the cached AppInfo in place and
// write it back through SaveLocalAppInfo, which drops the cache when the write throws. The methods
// share this state through State().
struct LocalState {
  bool enableAssetBundle = false;
  std::shared_ptr<AppInfo> localAppInfo;  // null until first used
  LanguageType curLang = LanguageType::None;
  std::string languageMark;
};

EngineLocal<LocalState> g_state;

LocalState& State() { return *g_state; }

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// Creates or truncates path and writes data whole. A failure removes
// nothing but throws.
void WriteWholeFile(std::string_view data, const std::string& path) {
  // O_TRUNC discards the old content at once, so a later failure leaves a partial file;
  // SafeReplaceFile is the way to keep the old content until the new is whole.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowErrno("cannot create", path, errno);
  // The error code is held in its own variable because the close that follows may change errno.
  if (const int error = WriteAll(fd, data.data(), data.size())) {
    ::close(fd);
    ThrowErrno("cannot write", path, error);
  }
  // Some file systems report a delayed write error only at close, so its result counts as part of
  // the write.
  if (::close(fd) != 0) ThrowErrno("cannot close", path, errno);
}

// A version file that does not parse is as good as none: logged, and the
// caller goes on as if it were missing.
template <class Record>
std::optional<Record> ReadRecord(const std::string& pathOrName) {
  // pathOrName may be a bare name, looked up through the search roots, or a full path, as
  // CheckUnusedUpdate passes before the roots exist.
  FileUtils& files = FileUtils::Instance();
  auto data = files.GetDataFromFile(pathOrName);
  if (!data) return std::nullopt;
  std::string error;
  auto record = Record::FromJson(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &error);
  if (!record)
    LogUtil::LogError(fmt::format("{} is not valid JSON of its kind ({}); it is treated as absent",
                                  files.FullPathForFilename(pathOrName), error));
  return record;
}

}  // namespace

// ---- Switches ---------------------------------------------------------------

bool ResourceLoad::EnableAssetBundle() { return State().enableAssetBundle; }
// Set this before InitSearchPaths, which picks the package or development root from it once; a
// later change leaves the installed roots as they are.
void ResourceLoad::SetEnableAssetBundle(bool enable) { State().enableAssetBundle = enable; }

// ---- File roots ---------------------------------------------------------------

std::string ResourceLoad::GetPackageResPath() { return PathUtil::Combine(PathUtil::AppContentPath(), "pkg"); }

std::optional<std::string> ResourceLoad::GetObbResPath() {
  // The device answers through the native library; start-up goes on without
  // an expansion file when the library cannot answer.
  try {
    // The registry's device: the SDK registry comes into being here, at
    // start-up, so that every service bridge has registered its callbacks
    // with the native library before the game starts.
    auto path = SDKCenter::GetDevice()->GetObbPath();
    // An empty path counts as no expansion file, so InitSearchPaths never adds an empty root for
    // it.
    if (!path || path->empty()) return std::nullopt;
    return path;
  } catch (const std::exception& error) {
    LogUtil::LogWarning(std::string("no expansion file: ") + error.what());
    return std::nullopt;
  }
}

void ResourceLoad::InitSearchPaths() {
  AssetBundleManager::AddFullPath(PathConst::AB_DIR_WITH_ASSETS + "/?", false);
  FileUtils& files = FileUtils::Instance();
  files.AddSearchPath(GetUpdateResPath(), true);
  auto obb = GetObbResPath();
  if (obb) {
    LogUtil::Log("obbPath " + *obb);
    files.AddSearchPath(*obb, false);
    files.IsUseObb = true;
  } else {
    files.IsUseObb = false;
  }
  if (EnableAssetBundle()) files.AddSearchPath(GetPackageResPath(), false);
  else files.AddSearchPath(PathUtil::Combine(engine::Application::DataPath(), "RunResource"), false);
}

// ---- Saves ----------------------------------------------------------------------

std::string ResourceLoad::GetUpdateResPath() { return PathUtil::Combine(PathUtil::DataPath(), "update"); }

void ResourceLoad::MakePath() { fs::create_directories(GetUpdateResPath()); }

void ResourceLoad::SaveFile(std::string_view data, const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  // A bare file name such as "appinfo.json" has an empty parent, and there is then no directory to
  // create.
  if (!parent.empty()) fs::create_directories(parent);
  WriteWholeFile(data, path);
}

void ResourceLoad::SaveFile(std::span<const std::uint8_t> data, const std::string& path) {
  SaveFile(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path);
}

bool ResourceLoad::SafeReplaceFile(std::string_view data, const std::string& target, bool durable) {
  PendingFile file(target);
  file.Write(data);
  return file.Commit(durable);
}

// ---- Local version record ---------------------------------------------------------

std::shared_ptr<AppInfo> ResourceLoad::GetLocalAppInfo() {
  LocalState& s = State();
  // Callers share this one object, so a change through one pointer is seen by the others. The
  // defaults are cached too: a record that appears on disk later is not read until
  // ClearLocalAppInfo.
  if (s.localAppInfo) return s.localAppInfo;
  auto record = ReadRecord<AppInfo>(PathConst::APP_INFO_FILE_NAME);
  if (!record) {
    record.emplace();
    // With level 10, CheckIsInBasicLevel tests 10 < 2 and gives false.
    record->curLevel = 10;  // nothing installed: every level is allowed
  }
  s.localAppInfo = std::make_shared<AppInfo>(std::move(*record));
  return s.localAppInfo;
}

bool ResourceLoad::SaveLocalAppInfo(const AppInfo& appInfo) {
  try {
    SafeReplaceFile(appInfo.ToJson(), GetUpdateResPath() + "/" + PathConst::APP_INFO_FILE_NAME);
    return true;
  } catch (const std::exception& error) {
    LogUtil::LogWarning(std::string("save config error ") + error.what());
    // The cached record may hold changes that never reached the disk; dropping it makes the next
    // GetLocalAppInfo read the stored one again. SetCurLang and UpdateResourceLevel hold their own
    // pointer, so appInfo stays valid here.
    ClearLocalAppInfo();
    return false;
  }
}

void ResourceLoad::ClearLocalAppInfo() { State().localAppInfo.reset(); }

void ResourceLoad::CheckUnusedUpdate() {
  auto packaged = ReadRecord<AppInfo>(PathUtil::Combine(GetPackageResPath(), PathConst::APP_INFO_FILE_NAME));
  // Without a packaged record there is nothing to compare with, so the update directory is left as
  // it is.
  if (!packaged) return;
  const std::string updateDir = GetUpdateResPath();
  auto local = ReadRecord<AppInfo>(updateDir + "/" + PathConst::APP_INFO_FILE_NAME);
  // All three conditions must hold to keep the directory: the same appVersion with isReleaseOk
  // false still leads to a discard.
  if (local && local->appVersion == packaged->appVersion && local->isReleaseOk) return;

  LogUtil::Log("删除更新目录");
  if (fs::exists(updateDir)) {
    // The new name is "update" plus a GUID beside the old one, so the rename stays within one
    // parent directory. An interruption during the clearing then leaves a half-emptied directory
    // under that name, not under "update".
    const std::string moved = updateDir + NewGuid();
    fs::rename(updateDir, moved);
    FileUtils::Instance().ClearFolder(moved);
    LogUtil::Log("tempDir " + moved);
  }
  // The record is saved as packaged, isReleaseOk included; if that flag is still false at the next
  // start, the directory is discarded again.
  SaveLocalAppInfo(*packaged);
}

void ResourceLoad::InitResourceLoad() {
  // This comes first so that files of another build are gone before their directory becomes a
  // search root. The roots must in turn precede GetLocalAppInfo, which finds the record by bare
  // name and caches the result.
  CheckUnusedUpdate();
  InitSearchPaths();
  // The language comes from the record itself, so SetCurLang finds no difference and saves
  // nothing; it only fills the current language and its mark.
  SetCurLang(GetLocalAppInfo()->curLanguage);
  std::string roots;
  for (const std::string& root : FileUtils::Instance().SearchPathArray()) roots += (roots.empty() ? "" : ", ") + root;
  LogUtil::Log(fmt::format("resource roots {}; language \"{}\"", roots, GetLanguageMark()));
}

// ---- Language and level -------------------------------------------------------------

LanguageType ResourceLoad::CurLang() { return State().curLang; }

void ResourceLoad::SetCurLang(LanguageType language) {
  LocalState& s = State();
  // The language and mark are set before the save, so they hold for this run even when the save
  // fails.
  s.curLang = language;
  s.languageMark = LanguageMark(language);
  auto info = GetLocalAppInfo();
  if (info->curLanguage != language) {
    info->curLanguage = language;
    SaveLocalAppInfo(*info);
  }
}

// Empty until the first SetCurLang.
std::string ResourceLoad::GetLanguageMark() { return State().languageMark; }

int ResourceLoad::GetResourceLevel() { return GetLocalAppInfo()->curLevel; }

bool ResourceLoad::CheckIsInBasicLevel() { return GetResourceLevel() < 2; }

bool ResourceLoad::UpdateResourceLevel(int newLv) {
  auto info = GetLocalAppInfo();
  // The shared record changes before the save, so a failed save must drop it, or the new level
  // would appear to be stored.
  info->curLevel = newLv;
  if (!SaveLocalAppInfo(*info)) {
    ClearLocalAppInfo();
    return false;
  }
  return true;
}

}  // namespace TarnCore
