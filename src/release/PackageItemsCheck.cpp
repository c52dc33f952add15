/*
 * Walks a parsed items array depth first and answers with the first problem it meets, as a
 * sentence naming the place, or with nothing when the whole tree passes. The names and types of
 * the package's items are gathered in a pass of their own before the walk, so a child may refer to
 * an item that stands later in the array. A child's own fields are checked before its children,
 * and the place text grows by one step per level on the way down.
 */
#include "release/PackageItemsCheck.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace TarnRelease {

namespace {

// An image is an item but not a child, while text, richtext, graph and loader exist only as
// children. The error messages below spell these lists out by hand, so a type added here has to be
// added there as well.
constexpr std::string_view kItemTypes[] = {"component", "button", "progress", "image"};
constexpr std::string_view kChildTypes[] = {"component", "button", "progress", "text", "richtext", "graph", "loader"};

template <std::size_t N>
bool OneOf(std::string_view type, const std::string_view (&types)[N]) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// A "type" that is absent or not a string reads as "component". The value must be an object, which
// the callers test first, as FindMember asserts it.
std::string TypeOf(const rapidjson::Value& v) {
  auto it = v.FindMember("type");
  return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : "component";
}

std::string NameOf(const rapidjson::Value& v) {
  auto it = v.FindMember("name");
  return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

class Checker {
 public:
  Checker(const std::string& package, const std::vector<std::string>& dependencies)
      : package_(package), dependencies_(dependencies) {}

  std::optional<std::string> Items(const rapidjson::Value& items) {
    // Entries that are not objects or have no name are passed over here, since the walk below
    // reports them. When two items share a name, emplace keeps the type of the first.
    for (const auto& item : items.GetArray())
      if (item.IsObject() && !NameOf(item).empty()) types_.emplace(NameOf(item), TypeOf(item));
    for (rapidjson::SizeType i = 0; i < items.Size(); ++i) {
      const auto& item = items[i];
      const std::string where = "items[" + std::to_string(i) + "]";
      if (!item.IsObject()) return where + " is not an object";
      const std::string name = NameOf(item);
      if (name.empty()) return where + " has no \"name\"";
      const std::string at = where + " \"" + name + "\"";
      if (!OneOf(TypeOf(item), kItemTypes))
        return at + " is of the unknown type \"" + TypeOf(item) + "\" (an item is a component, button, progress or image)";
      if (auto problem = Children(item, at)) return problem;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> Children(const rapidjson::Value& parent, const std::string& at) {
    auto list = parent.FindMember("children");
    if (list == parent.MemberEnd()) return std::nullopt;
    if (!list->value.IsArray()) return at + ": \"children\" must be an array";
    for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
      const auto& child = list->value[i];
      std::string where = at + " > children[" + std::to_string(i) + "]";
      if (!child.IsObject()) return where + " is not an object";
      if (!NameOf(child).empty()) where += " \"" + NameOf(child) + "\"";
      if (auto problem = Child(child, where)) return problem;
      if (auto problem = Children(child, where)) return problem;
    }
    return std::nullopt;
  }

  std::optional<std::string> Child(const rapidjson::Value& child, const std::string& where) {
    // A "src" decides alone: once it is there, the child's "type" and "url" are not looked at.
    if (auto src = child.FindMember("src"); src != child.MemberEnd()) {
      if (!src->value.IsString()) return where + ": \"src\" must be a string";
      return Reference(src->value.GetString(), where, "\"src\"", true);
    }
    const std::string type = TypeOf(child);
    if (type == "image")
      return where + " is of type \"image\", which a child cannot be: a \"loader\" child shows an image item, its "
                     "\"url\" naming it (\"ui://" + package_ + "/<item>\")";
    if (!OneOf(type, kChildTypes))
      return where + " is of the unknown type \"" + type +
             "\" (a child is a component, button, progress, text, richtext, graph or loader, or has a \"src\")";
    if (type == "loader") {
      auto url = child.FindMember("url");
      if (url != child.MemberEnd() && url->value.IsString() && std::string_view(url->value.GetString()).starts_with("ui://"))
        return Reference(url->value.GetString(), where, "\"url\"", false);
    }
    return std::nullopt;
  }

  // ref: "Item", "ui://Package/Item"; a "src" must name a component item.
  std::optional<std::string> Reference(const std::string& ref, const std::string& where, const char* key, bool component) {
    std::string package = package_, item = ref;
    if (ref.starts_with("ui://")) {
      const std::size_t slash = ref.find('/', 5);
      if (slash == std::string::npos || slash == 5 || slash + 1 == ref.size())
        return where + ": " + key + " \"" + ref + "\" is not a ui://<Package>/<item> address";
      package = ref.substr(5, slash - 5);
      item = ref.substr(slash + 1);
    }
    if (package != package_) {
      if (std::find(dependencies_.begin(), dependencies_.end(), package) == dependencies_.end())
        return where + ": " + key + " \"" + ref + "\" names the package \"" + package + "\", which \"" + package_ +
               "\" does not list in its \"dependencies\"";
      return std::nullopt;
    }
    auto found = types_.find(item);
    if (found == types_.end()) return where + ": " + key + " \"" + ref + "\" names no item of \"" + package_ + "\"";
    // Only an image is refused, so a "src" may name a button or progress item as well as a
    // component.
    if (component && found->second == "image")
      return where + ": " + key + " \"" + ref + "\" names an image, which a child cannot be built from: a \"loader\" "
                     "child shows it, its \"url\" naming it";
    return std::nullopt;
  }

  const std::string& package_;
  const std::vector<std::string>& dependencies_;
  std::map<std::string, std::string> types_;  // item name -> type
};

}  // namespace

std::optional<std::string> CheckPackageItems(const rapidjson::Value& items, const std::string& package,
                                             const std::vector<std::string>& dependencies) {
  // Items calls GetArray, which asserts an array, so this test has to come first.
  if (!items.IsArray()) return "\"items\" must be an array";
  return Checker(package, dependencies).Items(items);
}

}  // namespace TarnRelease
