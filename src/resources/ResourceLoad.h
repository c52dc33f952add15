// ResourceLoad: the static front of the resources subsystem, shared by the
// start-up sequence, the launcher, the downloader and the scripts.
//
// This header groups its members by concern, each group with its own state:
//   - the file roots and the start-up step that installs them;
//   - the local version state: the update directory, the cached local
//     version record, the language, the resource level, and the saves
//     (whole-file save, JSON save, safe replace);
//   - the load and release facade of the scripts: resources by name from
//     asset bundles (or, in development mode, from the working tree), with a
//     table of which returned asset holds which bundle reference.
//
// Everything here runs on the main thread, except SaveFile and
// SafeReplaceFile, which the download workers also call under their lock.
// A fresh engine starts from a clean state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AudioClip.h"
#include "engine/Material.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/TextAsset.h"
#include "resources/AppInfo.h"
#include "resources/AssetBundleManager.h"
#include "resources/AssetEditorManager.h"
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
  // untouched); a failure throws and leaves target as it was. Without
  // durable nothing waits for the disk: the rename still replaces target
  // whole for every reader, but a power cut may lose the new content (the
  // downloader makes its files durable in one sync at the end instead).
  static bool SafeReplaceFile(std::string_view data, const std::string& target, bool durable = true);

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

  // ---- Load and release facade ----------------------------------------------------
  // Names are script-facing resource names. Every load gives null when the
  // name does not resolve, the bundle file is missing or the asset is not in
  // it. In development mode loads go to AssetEditorManager and nothing is
  // counted.

  // A new instance of the template (LoadImg: of the image object) per call;
  // the bundle stays loaded until the instance is destroyed. Failures of any
  // kind give null.
  static engine::SceneObject* LoadTemplate(const std::string& name);
  static engine::SceneObject* LoadImg(const std::string& name);
  // Counted loads: each returned asset holds one bundle reference until
  // UnloadResource gives it back.
  static engine::Material* LoadMaterial(const std::string& name);
  static engine::AudioClip* LoadAudioClip(const std::string& resName, const std::string& ext);
  static engine::Sprite* LoadSpriteAtlasForUi(const std::string& name);
  // Text assets, not counted. bAfterRemove gives the reference back at once:
  // the asset then lives only until the bundle's unused check (about a
  // second), so read its text straight away. Without it the bundle stays
  // until UnloadAllResource.
  static engine::TextAsset* LoadTextAsset(const std::string& name, bool bAfterRemove);
  static engine::TextAsset* LoadJson(const std::string& name, bool bAfterRemove);

  template <class T>
  static T* LoadResource(const std::string& name) {
    if (!EnableAssetBundle()) return AssetEditorManager::LoadAsset<T>(AssetEditorManager::PathOf(name));
    auto key = AssetBundleManager::FindFullName(name);
    if (!key) return nullptr;
    T* asset = AssetBundleManager::LoadAssetAndRetainAB<T>(*key);
    if (asset) CountReference(asset->GetInstanceID(), *key);
    return asset;
  }
  // Not counted: the bundle stays loaded while bindObj lives.
  template <class T>
  static T* LoadResourceWithBinding(engine::SceneObject* bindObj, const std::string& name) {
    if (!EnableAssetBundle()) return AssetEditorManager::LoadAsset<T>(AssetEditorManager::PathOf(name));
    auto key = AssetBundleManager::FindFullName(name);
    if (!key) return nullptr;
    return AssetBundleManager::LoadAssetWithBinding<T>(bindObj, *key);
  }
  // LoadResource of every resource of the folder, in configuration order; a
  // missing asset gives a null element.
  template <class T>
  static std::vector<T*> LoadAllAssetInDir(const std::string& dirName) {
    if (!EnableAssetBundle()) return AssetEditorManager::LoadAllAssetsInDir<T>(AssetEditorManager::PathOf(dirName));
    std::vector<T*> out;
    for (const auto& key : AssetBundleManager::GetAllFileInDir(dirName)) out.push_back(LoadResource<T>(key));
    return out;
  }

  // Gives back one reference of an asset LoadResource returned; anything
  // else (null, destroyed, never counted, counted out) is ignored.
  static void UnloadResource(const engine::Ref<engine::Object>& asset);

  // Loads the resources' bundles in the background; doneCall runs from the
  // preload timer once they are in, or before this returns when no name
  // resolves.
  static void PreloadResource(const std::vector<std::string>& nameList, bool bAllInAB, const std::string& name,
                              std::function<void()> doneCall);
  static void StopPreloadByName(const std::string& name);
  static void AddDontUnload(const std::string& abName);
  static void CheckAllAssetBundle();
  // After a hot update: every bundle unloaded, the configuration and the
  // file locator's cache dropped, so new files are found.
  static void UnloadAllResource();
  // Runs at the end of UnloadAllResource, in the order added, for as long as
  // this engine lives: the layers above clear what they built on the
  // bundles (the UI packages clear all their data).
  static void AddUnloadAllListener(std::function<void()> listener);
  static void ShowAssetBundleLoadCount() {}

  // The outstanding LoadResource count of an asset (0 when not entered) and
  // the key it was loaded under.
  static int32_t ReferenceCount(int32_t instanceId);
  static std::optional<std::string> ReferencePath(int32_t instanceId);
  static std::size_t ReferenceEntryCount();

  // Every member is static; scripts may still make an instance, which holds
  // nothing, as the API they are promised has a constructor.
  ResourceLoad() = default;

 private:
  static void CountReference(int32_t instanceId, const std::string& key);
};

}  // namespace TarnCore
