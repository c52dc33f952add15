// UI packages: named sets of items (components with their child trees, and
// images) that depend on other packages by name, and the object factory that
// builds objects from them.
//
// A package is described by one JSON file of our own format:
//
//   { "name": "GameUpdate",
//     "dependencies": [ { "name": "Common" } ],
//     "items": [
//       { "name": "bg", "type": "image", "file": "bg.png" },
//       { "name": "WndUpdateTip", "type": "component", "width": 750, "height": 1334,
//         "controllers": [ { "name": "Ctrl_ExistError", "pages": ["plain", "details"] } ],
//         "children": [
//           { "name": "Txt_Tip", "type": "text", "text": "", "font": "H LT 57" },
//           { "name": "Btn_Sure", "type": "button", "title": "OK" },
//           { "name": "Btn_Tip", "src": "ui://Common/DetailButton",
//             "pages": { "controller": "Ctrl_ExistError", "show": [1] } },
//           { "name": "Pro_Loading", "type": "progress", "value": 0, "max": 100 },
//           { "name": "icon", "type": "loader", "url": "ui://GameUpdate/bg" } ] } ] }
//
// Item types: "component" (the default), "button", "progress", "image". Child
// types: those of items but "image", plus "text", "richtext", "graph" and
// "loader"; a child with "src" (an item of this package by name, or a
// "ui://" URL) is built from that item, and its own keys override the item's.
// Common keys: "x", "y", "width", "height", "pivot" [x, y], "visible",
// "touchable", "pages". Images are files next to the description (on disk)
// or entries of the same bundle.
//
// A package is added from a path (its folder, or the description file
// itself; a path without extension also finds path + ".json") or from a UI
// package bundle, which the toolkit then owns and unloads with the package.
// Adding a package whose name is already there gives the one that is there.
// A description that does not parse, or lacks its name, is refused with an
// error naming the file; nothing is added.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

#include "uitk/Objects.h"

namespace engine {
class AssetBundle;
}

namespace uitk {

struct PackageDependency {
  std::string name;
};

enum class ItemType { Component, Button, ProgressBar, Image };

struct PackageItem {
  std::string name;
  ItemType type = ItemType::Component;
  const rapidjson::Value* json = nullptr;
  std::shared_ptr<Texture> texture;  // images only; null when the file was missing
};

class Package {
 public:
  ~Package();

  static Package* AddPackage(const std::filesystem::path& path);
  // The package of a UI package bundle: its description is the bundle's
  // "package.json" (at any folder depth; the shortest path wins) and its
  // images are entries relative to that. The toolkit owns the bundle from
  // this call on and unloads it, with its assets, when the package goes; a
  // bundle it cannot use is unloaded at once.
  static Package* AddPackage(engine::AssetBundle* bundle);
  // The package described by the text descriptionJson, whose images are
  // read with readFile (by the relative name the description gives);
  // release runs when the package is removed, or at once when it is not
  // kept. where names the source in error messages.
  static Package* AddPackage(const std::string& descriptionJson, const std::string& where,
                             std::function<std::optional<std::string>(const std::string&)> readFile,
                             std::function<void()> release);
  static Package* GetByName(const std::string& name);
  static void RemovePackage(const std::string& name);
  static void RemoveAllPackages();
  static std::vector<Package*> GetPackages();

  // The object built from an item of a package, or null (with a warning) when
  // the package or item does not exist or is an image. Items may include
  // items: a cycle stops at 32 levels, and one build after 65,536 items and
  // child entries (with an error; what is built up to there is kept).
  static UiPtr<UiObject> CreateObject(const std::string& package, const std::string& item);
  static UiPtr<UiObject> CreateObjectFromUrl(const std::string& url);
  // "ui://" + package + "/" + item.
  static std::string ItemUrl(const std::string& package, const std::string& item);

  const std::string& name() const { return name_; }
  const std::vector<PackageDependency>& dependencies() const { return dependencies_; }
  const PackageItem* GetItem(const std::string& name) const;
  const std::vector<PackageItem>& items() const { return items_; }
  UiPtr<UiObject> CreateObject(const std::string& item) const;

  // Builds what an entry describes (used for children); depth guards cycles.
  UiPtr<UiObject> BuildEntry(const rapidjson::Value& entry, int depth) const;

 private:
  Package() = default;
  // An image item's texture from the file name the description gives; null
  // with error set when it cannot be had.
  using ImageFinder = std::function<std::shared_ptr<Texture>(const std::string& file, std::string& error)>;
  static Package* Add(const std::string& json, const std::string& where, const ImageFinder& findImage,
                      std::function<void()> release, engine::Object* source);
  UiPtr<UiObject> BuildItem(const PackageItem& item, int depth) const;

  std::string name_, where_;
  std::vector<PackageDependency> dependencies_;
  std::vector<PackageItem> items_;
  // Item by name, for GetItem and the duplicate check while adding: a scan
  // would make adding a package of n items take n * n / 2 comparisons. The
  // keys point into the description (text_), which lives as long as this.
  std::unordered_map<std::string_view, size_t> itemIndex_;
  std::string text_;  // the description, which doc_ points into
  // A description's document is small: a first block of 4 KiB, not the
  // default 64, which every package would allocate and free again.
  rapidjson::MemoryPoolAllocator<> pool_{4096};
  rapidjson::Document doc_{&pool_};
  std::function<void()> release_;
  engine::Ref<engine::Object> source_;  // the bundle, when it came from one
};

// Which class is made for what: one loader extension for every loader, and
// item extensions by item URL. Set-up made here lasts until Clear (or a fresh
// engine).
class ObjectFactory {
 public:
  using LoaderCreator = std::function<UiPtr<Loader>()>;
  using ComponentCreator = std::function<UiPtr<UiComponent>()>;

  static void SetLoaderExtension(LoaderCreator creator);
  template <class T>
  static void SetLoaderExtension() {
    SetLoaderExtension([] { return UiPtr<Loader>(new T()); });
  }
  static void SetPackageItemExtension(const std::string& url, ComponentCreator creator);
  template <class T>
  static void SetPackageItemExtension(const std::string& url) {
    SetPackageItemExtension(url, [] { return UiPtr<UiComponent>(new T()); });
  }
  static void Clear();

  static UiPtr<Loader> NewLoader();
  // The item extension's object for url, or null when none is registered.
  static UiPtr<UiComponent> NewForItem(const std::string& url);
};

}  // namespace uitk
