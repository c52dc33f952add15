// Planning a release: grouping, names, dependencies and levels. Every check
// that can name the file at fault is done here, before anything is built.
#include "release/ReleasePlan.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "release/ContentNames.h"
#include "resources/ContentHash.h"
#include "resources/ReleaseIdentity.h"

namespace TarnRelease {

namespace {

// "res/Heroes/Knight/a.tpl" -> "res/heroes/knight.abx"; "res/a.tpl" -> "res/_root.abx".
std::string FolderBundle(const std::string& path) {
  // The path must start with "res/", four characters. For "res/Heroes/Knight/a.tpl" the last slash
  // is at 17, so 13 characters, "Heroes/Knight", are taken. For "res/a.tpl" it is at 3, and 3 - 4
  // would wrap round to npos and take "a.tpl" as the folder, hence the explicit 0.
  std::size_t slash = path.rfind('/');
  std::string folder = path.substr(4, slash == 3 ? 0 : slash - 4);
  return folder.empty() ? "res/_root.abx" : "res/" + Lower(folder) + ".abx";
}

// The characters a name can carry into a download URL as they are.
bool IsUrlSafe(char c) {
  // isalnum is undefined for negative values, which bytes of non-ASCII names can be where char is
  // signed, so the cast must stay.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
}

// Group fills the maps that CheckNames and Link read, so the order in Run matters. Problems are
// collected rather than thrown, and later steps still run after an error, so one pack can report
// many of them.
class Planner {
 public:
  Planner(const ProjectFile& project, const std::vector<PlanSource>& sources, std::vector<PackError>& errors,
          std::vector<std::string>& warnings)
      : project_(project), sources_(sources), errors_(errors), warnings_(warnings) {}

  ReleasePlan Run() {
    Group();
    CheckNames();
    if (!sawMain_) errors_.push_back({"Lua/Main.lua", "is missing: the client starts the game by running it"});
    Link();
    ReleasePlan plan;
    // The map hands the entries over in bundleName order, whatever the order of the sources. They
    // are moved out, so a Planner can run only once.
    for (auto& [name, e] : entries_) plan.entries.push_back(std::move(e));
    return plan;
  }

 private:
  // Finds or creates the entry of a name; an empty bundleName marks one just created. When the
  // kinds clash, the error is recorded and the first kind stays. The reference remains good while
  // other entries are added, because std::map does not move its nodes; lastBundle in Group relies
  // on that.
  PlanEntry& Entry(const std::string& name, ContentKind kind) {
    PlanEntry& e = entries_[name];
    if (e.bundleName.empty()) {
      e.bundleName = name;
      e.kind = kind;
    } else if (e.kind != kind) {
      errors_.push_back({name, "is the name of a UI package bundle and of a resource bundle"});
    }
    return e;
  }

  void Group() {
    resourceKeys_.reserve(sources_.size());
    entryBundle_.reserve(sources_.size());
    std::string lastFolder;  // files come folder by folder: the last one's bundle, once worked out
    PlanEntry* lastBundle = nullptr;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      const PlanSource& s = sources_[i];
      const ContentKind kind = KindOfPath(s.path);
      const std::int32_t level = project_.LevelOf(s.path);
      const bool expansion = project_.InExpansion(s.path);
      if (kind == ContentKind::Resource || kind == ContentKind::UiPackage) {
        PlanEntry* e = nullptr;
        std::string entry;
        if (kind == ContentKind::Resource) {
          const std::string_view folder(s.path.data(), s.path.rfind('/'));
          auto rule = project_.BundleRuleFor(s.path);
          // Rules are tried for each file before the remembered folder is used, since a pattern
          // may pick out single files of a folder.
          if (!rule && lastBundle && folder == lastFolder) {
            e = lastBundle;
          } else {
            e = &Entry(rule.value_or(FolderBundle(s.path)), kind);
            // A bundle chosen by a rule is not remembered, or the next file of the folder that
            // matches no rule would land in it too.
            lastBundle = rule ? nullptr : e;
            lastFolder = folder;
          }
          entry = AssetPathOf(s.path);
        } else {
          std::string folder = PackageFolderOf(s.path);
          const std::string bundle = UiBundleName(folder);
          e = &Entry(bundle, kind);
          entry = Lower(s.path);
          // Only a package.json directly in the package folder, spelled exactly so, counts as its
          // description.
          if (s.path == "ui/" + folder + "/package.json") descriptions_[bundle] = i;
          packageFolders_[std::move(folder)] = bundle;
        }
        // A bundle is fetched whole, so it takes the highest level among its members: files of
        // levels 0 and 2 make a bundle of level 2. Close may lower it again. Likewise one
        // expansion file sends the whole bundle to the expansion file.
        e->level = std::max(e->level, level);
        e->expansion = e->expansion || expansion;
        // The key leaves out the extension, so two files in one folder that differ only in
        // extension clash, even when rules put them into different bundles.
        auto [at, fresh] = resourceKeys_.emplace(kResourceKeyPrefix + WithoutExtension(entry), i);
        if (!fresh)
          errors_.push_back({s.path, "has the same resource name as " + sources_[at->second].path + " (" +
                                         WithoutExtension(entry) + "); rename one of them"});
        entryBundle_[entry] = e->bundleName;
        // Store only fills the field here; the real method is set once the members are sorted. The
        // entry is moved away, so this must stay its last use.
        e->members.push_back({std::move(entry), i, ZipMethod::Store});
      } else {
        if (kind == ContentKind::Release && expansion)
          errors_.push_back({s.path, "cannot go into the expansion file: files under Release/ are copied out of "
                                     "the package at first start"});
        if (s.path == "Lua/Main.lua") sawMain_ = true;
        PlanEntry& e = Entry(s.path, kind);
        e.source = i;
        e.level = level;
        e.expansion = expansion;
      }
    }
    for (auto& [name, e] : entries_) {
      // Sorted members make the bundle's recipe in ObjectKey independent of listing order, and
      // they bring equal entries side by side, which CheckNames needs.
      std::sort(e.members.begin(), e.members.end(),
                [](const PlanMember& a, const PlanMember& b) { return a.entry < b.entry; });
      e.resources.reserve(e.members.size());
      for (PlanMember& m : e.members) {
        m.method = MethodForAsset(m.entry);
        e.resources.push_back({kResourceKeyPrefix + WithoutExtension(m.entry), m.entry});
      }
    }
    // This has to wait until all sources are seen, as a package.json may come after other files of
    // its folder.
    for (const auto& [folder, bundle] : packageFolders_)
      if (!descriptions_.count(bundle))
        errors_.push_back({"ui/" + folder + "/", "is a UI package folder without a package.json"});
  }

  // Names that differ only in letter case are one file on the machines
  // studios work on, and one asset to the engine, which matches in lower case.
  void CheckNames() {
    std::map<std::string, std::string> folded;
    for (const auto& [name, e] : entries_) {
      if (auto c = std::find_if_not(name.begin(), name.end(), IsUrlSafe); c != name.end()) {
        const std::string why = "cannot be a download name: it has the character '" + std::string(1, *c) +
                                "' (use letters, digits, '-', '_' and '.')";
        // A bundle has no file of its own to blame, so the error names its first member. There is
        // one, because Group adds a member whenever it asks for a bundle entry.
        if (e.IsBundle()) errors_.push_back({sources_[e.members.front().source].path,
                                             "goes into the bundle " + name + ", which " + why});
        else errors_.push_back({name, why});
      }
      auto [at, fresh] = folded.emplace(Lower(name), name);
      if (!fresh) errors_.push_back({name, "differs from " + at->second + " only in letter case"});
      for (std::size_t m = 1; m < e.members.size(); ++m)
        if (e.members[m].entry == e.members[m - 1].entry)
          errors_.push_back({sources_[e.members[m].source].path,
                             "differs from " + sources_[e.members[m - 1].source].path + " only in letter case"});
    }
  }

  // Turns the names found in the files into edges between bundles. For each pair of bundles the
  // first file that made the edge is kept, to be named if the edge closes a cycle. References
  // within one bundle make no edge; FindCycle would take such an edge for a cycle.
  void Link() {
    // Direct edges, each with the file that made it.
    std::map<std::string, std::map<std::string, std::string>> edges;
    for (auto& [name, e] : entries_) {
      if (!e.IsBundle()) continue;
      for (const PlanMember& m : e.members) {
        const PlanSource& s = sources_[m.source];
        if (e.kind == ContentKind::UiPackage) {
          if (!s.path.ends_with("/package.json")) continue;
          // The set reports a missing image once, however often the description names it.
          std::set<std::string> images(s.facts.images.begin(), s.facts.images.end());
          const std::string folder = s.path.substr(0, s.path.size() - std::string("package.json").size());
          for (const std::string& image : images) {
            bool found = std::any_of(e.members.begin(), e.members.end(),
                                     [&](const PlanMember& x) { return x.entry == Lower(folder) + image; });
            if (!found) errors_.push_back({s.path, "names the image \"" + image + "\", which is not in " + folder});
          }
          for (const std::string& dep : s.facts.names) {
            auto it = packageFolders_.find(dep);
            if (it == packageFolders_.end())
              errors_.push_back({s.path, "depends on the UI package \"" + dep + "\", which is not in the project"});
            else if (it->second != name) edges[name].emplace(it->second, s.path);
          }
          continue;
        }
        // An asset that no bundle holds is only a warning, while a missing image or UI package
        // above is an error.
        for (const std::string& asset : s.facts.names) {
          auto it = entryBundle_.find(asset);
          if (it == entryBundle_.end())
            warnings_.push_back(s.path + ": names the asset \"" + asset + "\", which no bundle holds");
          else if (it->second != name) edges[name].emplace(it->second, s.path);
        }
      }
    }
    // Close recurses along the edges and would never end on a cycle. When one is found, the error
    // is recorded and the depends lists are not filled in.
    if (!FindCycle(edges)) Close(edges);
  }

  // Depth-first search that stops at the first cycle. White nodes are unvisited, which is also
  // what colour[] gives for a new name; Grey ones are on the current path; Black ones are finished
  // and lead to no cycle.
  bool FindCycle(const std::map<std::string, std::map<std::string, std::string>>& edges) {
    enum Colour { White, Grey, Black };
    std::map<std::string, Colour> colour;
    std::vector<std::string> path;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
      colour[node] = Grey;
      path.push_back(node);
      if (auto it = edges.find(node); it != edges.end()) {
        for (const auto& [next, why] : it->second) {
          if (colour[next] == Grey) {
            std::string cycle;
            // Only the part of the path from the repeated node on is the cycle: with the path a,
            // b, c and an edge from c to b, the text is "b -> c -> b".
            auto from = std::find(path.begin(), path.end(), next);
            for (auto p = from; p != path.end(); ++p) cycle += *p + " -> ";
            cycle += next;
            errors_.push_back({why, "makes a dependency cycle: " + cycle});
            return true;
          }
          if (colour[next] == White && visit(next)) return true;
        }
      }
      path.pop_back();
      colour[node] = Black;
      return false;
    };
    // Nodes without outgoing edges are not tried as starts, since they cannot be part of a cycle.
    for (const auto& [node, out] : edges)
      if (colour[node] == White && visit(node)) return true;
    return false;
  }

  // Gives each bundle all it depends on, directly or through others, and lowers the levels of
  // those dependencies. With a -> b -> c, a gets b and c. Each node's set is worked out once and
  // kept in closure, whose references stay valid as more sets are added.
  void Close(const std::map<std::string, std::map<std::string, std::string>>& edges) {
    std::map<std::string, std::set<std::string>> closure;
    std::function<const std::set<std::string>&(const std::string&)> reach =
        [&](const std::string& node) -> const std::set<std::string>& {
      if (auto done = closure.find(node); done != closure.end()) return done->second;
      std::set<std::string> all;
      if (auto it = edges.find(node); it != edges.end())
        for (const auto& [next, why] : it->second) {
          all.insert(next);
          const auto& further = reach(next);
          all.insert(further.begin(), further.end());
        }
      return closure[node] = std::move(all);
    };
    // A dependency may not have a higher level than a bundle that needs it, or an install could
    // hold the user without it. With a at 0, b at 2, c at 3 and a -> b -> c, both b and c drop to
    // 0. One pass is enough, because the dependency sets already reach all the way down.
    std::map<std::string, std::int32_t> lowered;
    for (auto& [name, e] : entries_) {
      if (!e.IsBundle()) continue;
      const auto& deps = reach(name);
      e.depends.assign(deps.begin(), deps.end());
      for (const std::string& d : deps) {
        auto [at, fresh] = lowered.emplace(d, e.level);
        if (!fresh) at->second = std::min(at->second, e.level);
      }
    }
    for (const auto& [name, level] : lowered) {
      // The name is already in entries_, since edges lead only to bundles that Group made, so the
      // lookup adds nothing.
      PlanEntry& e = entries_[name];
      e.level = std::min(e.level, level);
    }
  }

  // The references belong to the caller of PlanRelease, and the indexes kept below and in the plan
  // point into this same sources vector.
  const ProjectFile& project_;
  const std::vector<PlanSource>& sources_;
  std::vector<PackError>& errors_;
  std::vector<std::string>& warnings_;
  std::map<std::string, PlanEntry> entries_;          // by bundleName
  std::unordered_map<std::string, std::size_t> resourceKeys_;  // key -> source
  std::unordered_map<std::string, std::string> entryBundle_;   // asset path -> bundle
  std::map<std::string, std::string> packageFolders_; // UI package -> bundle
  std::map<std::string, std::size_t> descriptions_;   // UI bundle -> its package.json
  bool sawMain_ = false;
};

}  // namespace

// A folder "res/assetbundle_ui_shop" would give the same bundle name as the UI package "Shop";
// Entry reports that clash.
std::string UiBundleName(const std::string& package) { return "res/assetbundle_ui_" + Lower(package) + ".abx"; }

// A plan comes back even when errors were added, so callers must look at errors before they build
// from it.
ReleasePlan PlanRelease(const ProjectFile& project, const std::vector<PlanSource>& sources,
                        std::vector<PackError>& errors, std::vector<std::string>& warnings) {
  return Planner(project, sources, errors, warnings).Run();
}

// The key follows from content alone. A bundle's recipe has a line for each member with its entry,
// method and hash, so renaming, adding or changing a member gives a new key, while a new level,
// dependency or bundle name does not. The sources must be the ones the plan was made from.
std::string PlanEntry::ObjectKey(const std::vector<PlanSource>& sources) const {
  if (!IsBundle()) return sources[source].sha256;
  // Bumped whenever the bundle writer's output for the same recipe changes.
  std::string recipe = "tarn bundle 1\n";
  for (const PlanMember& m : members)
    recipe.append(m.entry)
        .append(m.method == ZipMethod::Store ? "\tstore\t" : "\tdeflate\t")
        .append(sources[m.source].sha256)
        .append("\n");
  return "b" + TarnCore::ContentHash::Sha256Hex(recipe);
}

// Planning leaves hash and fileSize unset, so they must be filled in before the entry is copied
// into a manifest.
TarnCore::AssetInfo ManifestEntry(const PlanEntry& e) {
  TarnCore::AssetInfo info;
  info.bundleName = e.bundleName;
  info.resources = e.resources;
  info.hash = e.hash;
  info.depends = e.depends;
  info.fileSize = e.fileSize;
  info.level = e.level;
  return info;
}

// The pointer leads into m and is valid only as long as m is. Resource and UI package bundles
// share the default list.
std::vector<TarnCore::AssetInfo>* ManifestList(TarnCore::AssetTotalInfo& m, ContentKind kind) {
  switch (kind) {
    case ContentKind::Lua: return &m.allLuaAsset;
    case ContentKind::Config: return &m.configAsset;
    case ContentKind::Release: return &m.needReleaseAsset;
    default: return &m.allAssetBundles;
  }
}

std::string TotalHashOf(const TarnCore::AssetTotalInfo& manifest) {
  // The client checks a signed release's manifest against it with the same code.
  return TarnCore::ReleaseIdentity::TotalHash(manifest);
}

}  // namespace TarnRelease
