// The UI package manager: the toolkit set-up, the counted walk over a
// package's dependencies, and the quiet-period check that removes packages
// nobody needs.
#include "ui/ExUIPackage.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "core/EngineLocal.h"
#include "core/LogUtil.h"
#include "engine/AssetBundle.h"
#include "resources/AssetBundleManager.h"
#include "resources/AssetEditorManager.h"
#include "resources/ResourceLoad.h"
#include "ui/ExLoader.h"
#include "uitk/Root.h"
#include "uitk/Timers.h"

namespace TarnCore {

namespace {

struct LoadPackageItem {
  int32_t refCount = 0;
};

struct PackageState {
  PackageState() {
    // After a hot update every bundle is gone, and with them the packages
    // added from them: start over.
    ResourceLoad::AddUnloadAllListener([] { ExUIPackage::ClearAllData(); });
  }
  bool m_IsInit = false;
  // A name stays here at count zero until the check removes it, so an entry means held, not in
  // use.
  std::map<std::string, LoadPackageItem> m_loadedDic;
  // Cleared by LoadPackage and UnloadPackage before they start, never inside the recursion. It
  // ends cycles and keeps a shared dependency from being counted twice in one walk.
  std::map<std::string, bool> m_needIds;  // visited by the current walk
};

EngineLocal<PackageState> g_state;

PackageState& State() { return *g_state; }

// Given once per process by the layer that defines the holder class.
uitk::ObjectFactory::ComponentCreator& HolderCreator() {
  // A function-local static is built on first use, so it can be set from another file's static
  // initialisation.
  static uitk::ObjectFactory::ComponentCreator creator;
  return creator;
}

// Kept outside PackageState, so ClearAllData leaves the registrations in place.
std::map<std::string, ExUIPackage::BuiltInFiles>& BuiltIns() {
  static std::map<std::string, ExUIPackage::BuiltInFiles> builtIns;
  return builtIns;
}

// Seconds.
constexpr float kCheckInterval = 5;

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII names can
  // be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string ExUIPackage::CreateExtensionUrl(const std::string& pkgName, const std::string& itemName) {
  return "ui://" + pkgName + "/" + itemName;
}

// "Common" gives "res/assetbundle_ui_common.abx". The standard name must contain "{0}", otherwise
// replace throws.
std::string ExUIPackage::BundleFileName(const std::string& pkgName) {
  std::string name = UiBundleStandardName;
  name.replace(name.find("{0}"), 3, pkgName);
  return Lower(std::move(name));
}

void ExUIPackage::SetBuiltInPackage(const std::string& pkgName, BuiltInFiles files) {
  BuiltIns()[pkgName] = std::move(files);
}

// InitUiToolkit reads the creator when it runs; one given after that is registered at the next
// set-up, once ClearAllData has reset the flag.
void ExUIPackage::SetHolderExtension(uitk::ObjectFactory::ComponentCreator creator) {
  HolderCreator() = std::move(creator);
}

bool ExUIPackage::IsInit() { return State().m_IsInit; }

// Zero means held and waiting for the check; nullopt means not held at all.
std::optional<int32_t> ExUIPackage::RefCount(const std::string& pkgName) {
  auto& dic = State().m_loadedDic;
  auto it = dic.find(pkgName);
  if (it == dic.end()) return std::nullopt;
  return it->second.refCount;
}

// ---- Set-up ------------------------------------------------------------------------

void ExUIPackage::InitUiToolkit() {
  auto& s = State();
  if (s.m_IsInit) return;
  s.m_IsInit = true;
  ReloadUiFont();
  uitk::Root::Instance().SetModalLayerColor({0, 0, 0, 0.5f});
  uitk::ObjectFactory::SetLoaderExtension<ExLoader>();
  if (HolderCreator()) uitk::ObjectFactory::SetPackageItemExtension(CreateExtensionUrl("Common", "3DHolder"), HolderCreator());
}

// The language mark is read anew on each call. Both authored names are registered to the same font
// object, after the clear that would drop them.
void ExUIPackage::ReloadUiFont() {
  uitk::Fonts::Clear();
  const std::string name = "youxizi_" + ResourceLoad::GetLanguageMark();
  uitk::Fonts::SetDefaultFont(name);
  uitk::Font* font = uitk::Fonts::Get(name);
  uitk::Fonts::Register(font, "H LT 57");
  uitk::Fonts::Register(font, "FZYiHei-M20S");
}

// ---- Loads -----------------------------------------------------------------------------

void ExUIPackage::LoadPackage(const std::string& pkgName) {
  InitUiToolkit();
  State().m_needIds.clear();
  AddPackage(pkgName);
}

// Gives the toolkit's package, or null when nothing usable was added; AddPackage then records no
// count. The built-in files are tried only after the regular source has failed.
uitk::Package* ExUIPackage::AddToToolkit(const std::string& name) {
  if (!ResourceLoad::EnableAssetBundle()) {
    const std::string path = "Assets/RunResource/Assetbundle/UI/" + name + "/" + name;
    if (!AssetEditorManager::HasWorkingTree()) {
      if (auto* builtIn = AddBuiltIn(name, "this build has no working tree (asset bundles are off)")) return builtIn;
      LogUtil::LogWarning("UI package " + name + " is not loaded: this build has no working tree to add " + path +
                          " from (asset bundles are off)");
      return nullptr;
    }
    return uitk::Package::AddPackage(std::filesystem::path(path));
  }
  const std::string file = BundleFileName(name);
  engine::AssetBundle* bundle = AssetBundleManager::GetUiAssetBundle(file);
  if (!bundle) {
    if (auto* builtIn = AddBuiltIn(name, "there is no bundle " + file)) return builtIn;
    LogUtil::LogError("ab包：" + name + "不存在，请检查！");
    return nullptr;
  }
  // Taken before the toolkit receives the bundle, so that the name check below can tell whether
  // the bundle outlived AddPackage.
  engine::Ref<engine::AssetBundle> kept(bundle);
  uitk::Package* package = uitk::Package::AddPackage(bundle);  // the toolkit owns the bundle now
  if (!package) return AddBuiltIn(name, "its bundle " + file + " is unusable");  // the toolkit said why
  if (package->name() != name) {
    // Counting it under the asked name would leave it in the toolkit for
    // ever: the check removes packages by that name.
    LogUtil::LogError("UI package bundle " + file + " holds the package \"" + package->name() + "\", not \"" + name +
                      "\"; it is not loaded");
    // A package of that name that was there already keeps its own bundle
    // and this one is unloaded; a package added by this call goes.
    if (kept) uitk::Package::RemovePackage(package->name());
    return nullptr;
  }
  return package;
}

// Null when no files are registered under the name or they have no "package.json". The warning
// comes only once the description is read, so a failed fallback leaves the reporting to the
// caller.
uitk::Package* ExUIPackage::AddBuiltIn(const std::string& name, const std::string& why) {
  auto it = BuiltIns().find(name);
  if (it == BuiltIns().end()) return nullptr;
  const BuiltInFiles& files = it->second;
  auto description = files("package.json");
  if (!description) return nullptr;
  LogUtil::LogWarning("UI package " + name + ": " + why + "; the framework's own " + name + " is shown");
  return uitk::Package::AddPackage(*description, "the framework's " + name, files, {});
}

// Counts the package, then its dependencies. If A needs B and C, and both need D, loading A gives
// each a count of 1: D is counted through B and skipped through C. A second load of A walks again
// and gives each 2.
void ExUIPackage::AddPackage(const std::string& name) {
  auto& s = State();
  if (!s.m_needIds.emplace(name, true).second) return;
  uitk::Package* package = nullptr;
  if (auto it = s.m_loadedDic.find(name); it != s.m_loadedDic.end()) {
    it->second.refCount++;
    package = uitk::Package::GetByName(name);
  } else {
    package = AddToToolkit(name);
    // No entry is made, so a later LoadPackage tries again; within this walk the name stays marked
    // and is not retried. Packages that depend on it keep their counts.
    if (!package) return;
    s.m_loadedDic[name].refCount = 1;
  }
  if (!package) return;
  // A copy: the walk adds packages to the toolkit as it goes.
  const std::vector<uitk::PackageDependency> dependencies = package->dependencies();
  for (const auto& dependency : dependencies) AddPackage(dependency.name);
}

// Only lowers counts; the removal itself is left to the timed check.
void ExUIPackage::UnloadPackage(const std::string& pkgName) {
  InitUiToolkit();
  State().m_needIds.clear();
  RemovePackage(pkgName);
  StartCheckUnused();
}

void ExUIPackage::RemovePackage(const std::string& name) {
  auto& s = State();
  if (!s.m_needIds.emplace(name, true).second) return;
  auto it = s.m_loadedDic.find(name);
  // Stops before the dependencies, so unloading a package that is not held cannot lower counts
  // that other packages gave them.
  if (it == s.m_loadedDic.end()) return;
  // The entry stays even at zero, which lets a load before the check simply raise it again.
  it->second.refCount--;
  const uitk::Package* package = uitk::Package::GetByName(name);
  if (!package) return;
  const std::vector<uitk::PackageDependency> dependencies = package->dependencies();
  for (const auto& dependency : dependencies) RemovePackage(dependency.name);
}

// ---- The unused check ----------------------------------------------------------------------

uitk::TimerCallback ExUIPackage::CheckCallback() {
  // Built in one place so that Add and Remove are handed the same target and name. The address of
  // g_state serves only as the target; the function ignores its argument.
  return {&g_state, "OnCheckUnusedEvent", [](void*) { OnCheckUnusedEvent(); }};
}

// Removing first restarts the quiet period: with unloads at 0 and 3 seconds, the check first runs
// at 8.
void ExUIPackage::StartCheckUnused() {
  uitk::Timers::Remove(CheckCallback());
  uitk::Timers::Add(kCheckInterval, 0, CheckCallback());
}

// Names are collected first because erasing from the map inside the range loop would invalidate
// its iterator. A round that removes something leaves the timer running, and the next round that
// finds nothing stops it.
void ExUIPackage::OnCheckUnusedEvent() {
  auto& s = State();
  std::vector<std::string> unused;
  for (const auto& [name, item] : s.m_loadedDic)
    if (item.refCount == 0) unused.push_back(name);
  if (unused.empty()) {
    uitk::Timers::Remove(CheckCallback());
    return;
  }
  // Dependencies are not walked here: UnloadPackage already lowered their counts, so those that
  // reached zero are in this list themselves.
  for (const auto& name : unused) {
    uitk::Package::RemovePackage(name);  // unloads its bundle too
    s.m_loadedDic.erase(name);
  }
}

// Counts are dropped, not walked down. With the flag reset, the next LoadPackage or UnloadPackage
// sets the toolkit up again.
void ExUIPackage::ClearAllData() {
  auto& s = State();
  s.m_IsInit = false;
  uitk::Timers::Remove(CheckCallback());
  s.m_loadedDic.clear();
  s.m_needIds.clear();
  uitk::Package::RemoveAllPackages();
}

// Packages at zero that still wait for the check are left out.
void ExUIPackage::LogLoadedPackage() {
  for (const auto& [name, item] : State().m_loadedDic)
    if (item.refCount > 0) LogUtil::Log("包 " + name + " 正在被引用。个数 " + std::to_string(item.refCount));
}

}  // namespace TarnCore
