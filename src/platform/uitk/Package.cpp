// Package descriptions: reading and checking them, the registry of added
// packages, and building objects from items through the object factory.
#include "uitk/Package.h"

#include <algorithm>
#include <fstream>
#include <sstream>


#include "engine/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"
#include "engine/Json.h"
#include "engine/TextAsset.h"
#include "engine/Texture.h"
#include "uitk/State.h"

namespace uitk {

namespace {

// Items reference items (a child's "src"); deeper than this is a cycle.
constexpr int kMaxDepth = 32;

void Error(const std::string& message) { engine::EngineLog::Error("uitk: " + message); }
void Warn(const std::string& message) { engine::EngineLog::Warning("uitk: " + message); }

// Items and child entries one build may go through: more than any screen
// shows. Items that include each other several times multiply (two
// references a level over thirty levels is a billion objects) without ever
// being a cycle, so a build counts what it went through, the entries it
// skips too, and stops there as it stops at a cycle. The toolkit is
// main-thread only: one count serves, set back by every build from an item
// at depth 0.
constexpr int kMaxBuildSteps = 1 << 16;
int g_buildSteps = 0;

// False, once with an error, when the build in progress went its furthest.
bool MayBuildAnother(const std::string& package, const std::string& where) {
  // The count goes up before the test, so step 65,536 still passes and step 65,537 is the first
  // refused. Only that one logs the error; later calls in the same build return false silently,
  // which keeps one runaway build from flooding the log.
  if (++g_buildSteps <= kMaxBuildSteps) return true;
  if (g_buildSteps == kMaxBuildSteps + 1)
    Error("package " + package + ": more than " + std::to_string(kMaxBuildSteps) +
          " items and child entries in one build (at " + where + "); the rest is not built");
  return false;
}

// Reads the whole file as raw bytes, since both JSON text and image data come through here. Gives
// nullopt only when the file cannot be opened; an empty file gives an empty string, which the
// caller then sees as bad JSON or an image that does not decode.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file the description names, which must lie inside the package's folder:
// a description is content, and content does not get to read elsewhere.
std::optional<std::string> ReadInside(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path relative(name);
  if (name.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  // A ".." part is refused wherever it stands, even in "a/../b.png", where the parts cancel out.
  for (auto& part : relative)
    if (part == "..") return std::nullopt;
  return ReadFile(dir / relative);
}

// A texture the package owns: decoded from the image file's bytes.
std::shared_ptr<Texture> OwnedTexture(const std::string& name, const std::string& bytes, std::string& error) {
  // On failure the reason is left in error, which Add puts into its message about the image item.
  auto image = engine::Texture::Decode(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
  if (!image) return nullptr;
  std::shared_ptr<engine::Texture> owned(std::move(image));
  auto* tex = new Texture(owned.get(), owned->width(), owned->height());
  // The image belongs to owned, not to the wrapper. The deleter below deletes the wrapper first
  // and lets go of its captured owned afterwards, so the image outlives the wrapper that points at
  // it.
  tex->SetKeepSourceOnDispose(true);
  // The wrapper keeps its image alive: a loader may show it after the package is gone.
  return std::shared_ptr<Texture>(tex, [owned](Texture* t) { delete t; });
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holds for bytes above 127 where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct TypeName {
  const char* name;
  int kind;
};
enum Kind { kComponent, kButton, kProgress, kImage, kText, kRichText, kGraph, kLoader };
// One table serves items and child entries alike. Which kinds are allowed where is decided by the
// switch at each use: Add refuses "text", BuildEntry refuses "image" without "src".
constexpr TypeName kTypes[] = {{"component", kComponent}, {"button", kButton}, {"progress", kProgress},
                               {"image", kImage},         {"text", kText},     {"richtext", kRichText},
                               {"graph", kGraph},         {"loader", kLoader}};

// The match is exact and case-sensitive. The -1 for an unknown name equals no Kind, so it lands in
// the default branch of the callers' switches.
int KindOf(const std::string& type) {
  for (auto& t : kTypes)
    if (type == t.name) return t.kind;
  return -1;
}

// The fallback also stands in for a "type" that is present but not a string. v must be a JSON
// object, which both callers check first.
std::string TypeOf(const rapidjson::Value& v, const char* fallback) {
  auto it = v.FindMember("type");
  return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : fallback;
}

// Picks the description file for a path. For "ui/Common" that is "ui/Common/package.json" if the
// folder has one, else "ui/Common/Common.json"; when there is no such folder or file, it is
// "ui/Common.json". The last two are not checked for existence, so a wrong path shows up when
// AddPackage fails to read it. The error_code overloads keep file system errors from throwing.
std::filesystem::path DescriptionFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    auto inside = path / "package.json";
    if (std::filesystem::is_regular_file(inside, ec)) return inside;
    return path / (path.filename().string() + ".json");
  }
  if (std::filesystem::is_regular_file(path, ec)) return path;
  return path.string() + ".json";
}

}  // namespace

Package::~Package() = default;

std::string Package::ItemUrl(const std::string& package, const std::string& item) {
  return "ui://" + package + "/" + item;
}

// --- adding and removing ------------------------------------------------------

Package* Package::AddPackage(const std::filesystem::path& path) {
  auto file = DescriptionFile(path);
  auto text = ReadFile(file);
  if (!text) {
    Error("no package description at " + file.string());
    return nullptr;
  }
  auto dir = file.parent_path();
  // Image names are resolved against the description's own folder, not the path passed in. The
  // release function is empty because nothing stays open: the images are read and decoded while
  // the package is added.
  return AddPackage(*text, file.string(), [dir](const std::string& name) { return ReadInside(dir, name); }, {});
}

Package* Package::AddPackage(const std::string& descriptionJson, const std::string& where,
                             std::function<std::optional<std::string>(const std::string&)> readFile,
                             std::function<void()> release) {
  // Capturing readFile by reference works because Add calls find only while it runs and does not
  // store it. An empty readFile is allowed: each image then counts as missing, but the package is
  // still added.
  auto find = [&readFile](const std::string& file, std::string& error) -> std::shared_ptr<Texture> {
    auto bytes = readFile ? readFile(file) : std::nullopt;
    if (!bytes) {
      error = "no file '" + file + "'";
      return nullptr;
    }
    return OwnedTexture(file, *bytes, error);
  };
  return Add(descriptionJson, where, find, std::move(release), nullptr);
}

Package* Package::AddPackage(engine::AssetBundle* bundle) {
  if (!bundle) {
    Error("no bundle to add a package from");
    return nullptr;
  }
  // The lambdas below hold the bundle through ref and ask it again at each use, so unload does
  // nothing when ref no longer gives a bundle.
  engine::Ref<engine::AssetBundle> ref(bundle);
  auto unload = [ref] {
    if (auto* b = ref.get()) b->Unload(true);
  };
  std::string description;
  // The leading slash in the suffix keeps "mypackage.json" from matching. Of "ui/old/package.json"
  // and "ui/package.json" the second wins as the shorter; at equal length the one listed first
  // stays.
  for (auto& name : bundle->GetAllAssetNames())
    if ((name == "package.json" || name.ends_with("/package.json")) &&
        (description.empty() || name.size() < description.size()))
      description = name;
  auto* text = description.empty() ? nullptr : bundle->LoadAsset<engine::TextAsset>(description);
  if (!text) {
    Error("bundle " + bundle->path() + " holds no package description (package.json)");
    // Add, whose guard would release the bundle, is not reached on this path, so it is unloaded
    // here, after the message has read its path.
    unload();
    return nullptr;
  }
  // Cutting the 12 characters of "package.json" leaves the folder with its slash:
  // "ui/package.json" gives "ui/", and a description at the top level gives an empty folder. File
  // names can therefore be appended directly.
  std::string folder = description.substr(0, description.size() - std::string("package.json").size());
  auto find = [ref, folder](const std::string& file, std::string& error) -> std::shared_ptr<Texture> {
    auto* b = ref.get();
    // Only the file name is lowered; the folder is kept as the bundle lists it. With folder "ui/",
    // a "file" of "Bg.PNG" is looked up as "ui/bg.png".
    auto* image = b ? b->LoadAsset<engine::Texture>(folder + Lower(file)) : nullptr;
    if (!image) {
      error = "no decodable image '" + folder + Lower(file) + "'";
      return nullptr;
    }
    // The bundle owns the image and frees it when it unloads.
    auto tex = std::make_shared<Texture>(image, image->width(), image->height());
    tex->SetKeepSourceOnDispose(true);
    return tex;
  };
  return Add(text->text(), bundle->path(), find, unload, bundle);
}

Package* Package::Add(const std::string& descriptionJson, const std::string& where, const ImageFinder& findImage,
                      std::function<void()> release, engine::Object* source) {
  // Whatever happens below, a source the package does not keep is let go.
  struct ReleaseUnlessKept {
    std::function<void()>& release;
    ~ReleaseUnlessKept() {
      if (release) release();
    }
  } guard{release};

  // The package is filled outside the registry and pushed only at the end, so a return on an error
  // leaves the registry as it was. Since p is declared after guard, it is destroyed first: the
  // textures of a rejected package are gone before release unloads their source.
  std::unique_ptr<Package> p(new Package());
  p->where_ = where;
  auto& doc = p->doc_;
  // Parsed in place: the document's strings point into the package's own
  // copy of the text instead of being copied again one by one.
  p->text_ = descriptionJson;
  // The parser writes into text_, and the document, the item index and each item's json point into
  // it or into doc_. Neither may be changed or reassigned once this has run.
  if (std::string why = engine::ParseJsonInsitu(doc, p->text_.data()); !why.empty()) {
    Error("package description " + where + " is not valid JSON (" + why + ")");
    return nullptr;
  }
  // The object test must come first, because HasMember may only be asked of an object.
  if (!doc.IsObject() || !doc.HasMember("name") || !doc["name"].IsString() || doc["name"].GetStringLength() == 0) {
    Error("package description " + where + " has no \"name\"");
    return nullptr;
  }
  p->name_ = doc["name"].GetString();
  if (Package* existing = GetByName(p->name_)) {
    // The same bundle again is already owned; a second one is let go.
    if (source && existing->source_.get() == source) release = nullptr;
    return existing;
  }

  if (doc.HasMember("dependencies")) {
    auto& deps = doc["dependencies"];
    if (!deps.IsArray()) {
      Error("package " + p->name_ + " (" + where + "): \"dependencies\" is not an array");
      return nullptr;
    }
    for (auto& d : deps.GetArray()) {
      if (d.IsObject() && d.HasMember("name") && d["name"].IsString()) p->dependencies_.push_back({d["name"].GetString()});
      else if (d.IsString()) p->dependencies_.push_back({d.GetString()});
      else Warn("package " + p->name_ + " (" + where + "): a dependency without a name is skipped");
    }
  }
  if (doc.HasMember("items")) {
    auto& items = doc["items"];
    if (!items.IsArray()) {
      Error("package " + p->name_ + " (" + where + "): \"items\" is not an array");
      return nullptr;
    }
    p->itemIndex_.reserve(items.Size());
    for (auto& v : items.GetArray()) {
      if (!v.IsObject() || !v.HasMember("name") || !v["name"].IsString()) {
        Warn("package " + p->name_ + " (" + where + "): an item without a name is skipped");
        continue;
      }
      PackageItem item;
      const std::string_view name(v["name"].GetString(), v["name"].GetStringLength());
      item.name = name;
      item.json = &v;
      // The index stored is the place the item will take when it is pushed at the end of this
      // pass. Each path that skips an item after this point must therefore take the entry out
      // again, or the name would lead to the wrong item or past the end.
      auto [indexed, fresh] = p->itemIndex_.try_emplace(name, p->items_.size());
      if (!fresh) {
        Warn("package " + p->name_ + ": item '" + item.name + "' is listed twice; the first is used");
        continue;
      }
      std::string type = TypeOf(v, "component");
      switch (KindOf(type)) {
        case kComponent: item.type = ItemType::Component; break;
        case kButton: item.type = ItemType::Button; break;
        case kProgress: item.type = ItemType::ProgressBar; break;
        case kImage: item.type = ItemType::Image; break;
        default:
          Warn("package " + p->name_ + ": item '" + item.name + "' has the unknown type '" + type + "'; skipped");
          // With the entry gone, a later item of the same name and a known type can still be used.
          p->itemIndex_.erase(indexed);
          continue;
      }
      if (item.type == ItemType::Image) {
        // Without a "file" string, an image named "bg" is looked for as "bg.png".
        std::string fileName = v.HasMember("file") && v["file"].IsString() ? v["file"].GetString() : item.name + ".png";
        std::string error;
        // An image that cannot be had does not fail the package. The item stays listed with a null
        // texture, so GetItem still finds it.
        item.texture = findImage(fileName, error);
        if (!item.texture)
          Error("package " + p->name_ + ": image '" + item.name + "' (" + where + "): " + error +
                "; loaders of it show nothing");
      }
      p->items_.push_back(std::move(item));
    }
  }
  p->release_ = std::move(release);
  p->source_ = source;
  // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly;
  // otherwise the guard could release the source of a package that was kept.
  release = nullptr;
  auto& packages = S().packages;
  packages.push_back(std::move(p));
  // The registry holds unique_ptrs, so this pointer stays valid while other packages are added or
  // removed, until this package itself is removed.
  return packages.back().get();
}

// At most one package can match, because Add returns the existing one for a name already taken.
Package* Package::GetByName(const std::string& name) {
  for (auto& p : S().packages)
    if (p->name_ == name) return p.get();
  return nullptr;
}

// The pointers do not own the packages, and the vector is a copy: it does not follow later
// changes, and an entry dangles once its package is removed.
std::vector<Package*> Package::GetPackages() {
  std::vector<Package*> out;
  for (auto& p : S().packages) out.push_back(p.get());
  return out;
}

void Package::RemovePackage(const std::string& name) {
  auto& packages = S().packages;
  auto it = std::find_if(packages.begin(), packages.end(), [&](auto& p) { return p->name_ == name; });
  if (it == packages.end()) return;
  // The package leaves the registry before its release function runs, so code called from there no
  // longer finds it by name. It is destroyed only when this function returns, which also keeps
  // name valid when the caller passed the package's own name_, as RemoveAllPackages does.
  std::unique_ptr<Package> gone = std::move(*it);
  packages.erase(it);
  if (gone->release_) engine::Engine::Guard(gone->release_);
}

void Package::RemoveAllPackages() {
  // Packages go in reverse order of adding, and the list is looked at afresh each time, so one
  // added by a release function is removed too.
  auto& packages = S().packages;
  while (!packages.empty()) RemovePackage(packages.back()->name_);
}

// The pointer is good for the life of the package, since items_ does not change after Add.
const PackageItem* Package::GetItem(const std::string& name) const {
  auto it = itemIndex_.find(name);
  return it == itemIndex_.end() ? nullptr : &items_[it->second];
}

// --- building objects -----------------------------------------------------------

UiPtr<UiObject> Package::CreateObject(const std::string& package, const std::string& item) {
  const Package* p = GetByName(package);
  if (!p) {
    Warn("no package '" + package + "' for item '" + item + "'");
    return nullptr;
  }
  return p->CreateObject(item);
}

UiPtr<UiObject> Package::CreateObjectFromUrl(const std::string& url) {
  auto slash = url.find('/', 5);
  if (url.rfind("ui://", 0) != 0 || slash == std::string::npos) {
    Warn("'" + url + "' is not a package item URL");
    return nullptr;
  }
  return CreateObject(url.substr(5, slash - 5), url.substr(slash + 1));
}

UiPtr<UiObject> Package::CreateObject(const std::string& item) const {
  const PackageItem* i = GetItem(item);
  if (!i || i->type == ItemType::Image) {
    Warn("package " + name_ + " has no component item '" + item + "'");
    return nullptr;
  }
  // Depth 0 marks the start of a new build and resets the step count; builds nested in it must
  // pass their own depth instead.
  return BuildItem(*i, 0);
}

UiPtr<UiObject> Package::BuildItem(const PackageItem& item, int depth) const {
  // Depths 0 to 32 are built, and the next level gives null, so a cycle ends in a child left out
  // while the levels above are kept.
  if (depth > kMaxDepth) {
    Error("package " + name_ + ": item '" + item.name + "' includes itself; stopped at depth " +
          std::to_string(kMaxDepth));
    return nullptr;
  }
  if (depth == 0) g_buildSteps = 0;
  if (!MayBuildAnother(name_, "item '" + item.name + "'")) return nullptr;
  std::string url = ItemUrl(name_, item.name);
  // A registered extension takes precedence over the item's type. When there is none, or its
  // creator gives null, the class for the type is used.
  UiPtr<UiComponent> object = ObjectFactory::NewForItem(url);
  if (!object) {
    switch (item.type) {
      case ItemType::Button: object = MakeUi<Button>(); break;
      case ItemType::ProgressBar: object = MakeUi<ProgressBar>(); break;
      default: object = MakeUi<UiComponent>(); break;
    }
  }
  // Whatever is built through this description sits one level deeper. BuildEntry hands its depth
  // on unchanged, so this is the one place where depth grows, once for each item entered.
  ItemDescription d{this, item.json, depth + 1};
  object->resourceUrl_ = url;
  object->Setup(d);
  object->Construct(d);
  return UiPtr<UiObject>(object.release());
}

UiPtr<UiObject> Package::BuildEntry(const rapidjson::Value& entry, int depth) const {
  // A child with "src" costs two steps, one here and one in BuildItem; an entry built in place
  // costs one.
  if (!MayBuildAnother(name_, "a child entry")) return nullptr;
  if (!entry.IsObject()) {
    Warn("package " + name_ + ": a child entry that is not an object is skipped");
    return nullptr;
  }
  ItemDescription d{this, &entry, depth};
  if (auto src = entry.FindMember("src"); src != entry.MemberEnd() && src->value.IsString()) {
    std::string ref = src->value.GetString();
    const Package* owner = this;
    std::string itemName = ref;
    if (ref.rfind("ui://", 0) == 0) {
      auto slash = ref.find('/', 5);
      owner = slash == std::string::npos ? nullptr : GetByName(ref.substr(5, slash - 5));
      itemName = slash == std::string::npos ? "" : ref.substr(slash + 1);
    }
    const PackageItem* item = owner ? owner->GetItem(itemName) : nullptr;
    if (!item || item->type == ItemType::Image) {
      Warn("package " + name_ + ": child '" + (entry.HasMember("name") && entry["name"].IsString()
                                                   ? entry["name"].GetString()
                                                   : "") +
           "' refers to '" + ref + "', which is not a component item of a loaded package; skipped");
      return nullptr;
    }
    // The owner builds the item, so plain references inside it resolve in the owner's package,
    // while the entry's own keys below are read with this package. Null means a limit was hit and
    // the error is already logged.
    auto object = owner->BuildItem(*item, depth);
    if (!object) return nullptr;
    // The child's own keys override the item's.
    object->Setup(d);
    // The choice is by the object's class, not the item's type, so an extension class derived from
    // Button or ProgressBar gets these keys too. Construct is not called again, as BuildItem has
    // already run it for the item.
    if (auto* b = dynamic_cast<Button*>(object.get()); b && entry.HasMember("title") && entry["title"].IsString())
      b->SetTitle(entry["title"].GetString());
    if (auto* pb = dynamic_cast<ProgressBar*>(object.get())) {
      // The maximum is set first so that the value is applied against its final range.
      if (entry.HasMember("max") && entry["max"].IsNumber()) pb->SetMax(entry["max"].GetDouble());
      if (entry.HasMember("value") && entry["value"].IsNumber()) pb->SetValue(entry["value"].GetDouble());
    }
    return object;
  }
  // An entry without "src" is built in place, as a plain component if it names no type. Item
  // extensions are not asked here, because they are found by item URL and such an entry has none.
  std::string type = TypeOf(entry, "component");
  UiPtr<UiObject> object;
  switch (KindOf(type)) {
    case kComponent:
    case kButton:
    case kProgress: {
      UiPtr<UiComponent> c;
      if (KindOf(type) == kButton) c = MakeUi<Button>();
      else if (KindOf(type) == kProgress) c = MakeUi<ProgressBar>();
      else c = MakeUi<UiComponent>();
      c->Setup(d);
      c->Construct(d);
      object.reset(c.release());
      return object;
    }
    case kText: object = MakeUi<TextField>(); break;
    case kRichText: object = MakeUi<RichTextField>(); break;
    case kGraph: object = MakeUi<Graph>(); break;
    case kLoader: object = ObjectFactory::NewLoader(); break;
    // Reached for unknown names and also for "image", which is a valid item type but not a valid
    // child.
    default:
      Warn("package " + name_ + ": child of unknown type '" + type + "' is skipped");
      return nullptr;
  }
  object->Setup(d);
  return object;
}

// --- object factory ----------------------------------------------------------------

void ObjectFactory::SetLoaderExtension(LoaderCreator creator) { S().loaderExtension = std::move(creator); }

void ObjectFactory::SetPackageItemExtension(const std::string& url, ComponentCreator creator) {
  // An empty creator removes the extension, so the item goes back to the class for its type.
  if (creator) S().itemExtensions[url] = std::move(creator);
  else S().itemExtensions.erase(url);
}

void ObjectFactory::Clear() {
  S().loaderExtension = nullptr;
  S().itemExtensions.clear();
}

UiPtr<Loader> ObjectFactory::NewLoader() {
  auto& ext = S().loaderExtension;
  // An extension may give null to decline, and the caller still gets a plain Loader; the result is
  // not null for want of an extension.
  if (ext)
    if (auto l = ext()) return l;
  return MakeUi<Loader>();
}

UiPtr<UiComponent> ObjectFactory::NewForItem(const std::string& url) {
  auto& map = S().itemExtensions;
  // find is used rather than operator[], so asking for a URL without an extension does not add an
  // empty entry to the map.
  auto it = map.find(url);
  return it == map.end() || !it->second ? nullptr : it->second();
}

}  // namespace uitk
