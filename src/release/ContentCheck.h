// ContentCheck: what the packer makes sure of before a file of a game
// project goes into a release, so that a mistake shows at pack time, naming
// the file, instead of on a player's phone. By where the file lives:
//
//   Lua/*.lua          compiles (LuaJIT's own loader; nothing runs)
//   Config/*           an SQLite database that passes SQLite's quick check
//   Release/*          anything
//   res/*              a resource of a type the engine loads, by extension:
//                        .tpl (object template: a JSON object), .mat
//                        (material: a JSON object), .json, .txt, .bytes, .lua
//                        (text), .png, .jpg, .jpeg
//                        (image, decoded as the engine decodes it),
//                        .wav, .ogg (audio, by signature)
//   ui/<Package>/*     package.json (the UI package description, its items
//                        and their children at every depth:
//                        release/PackageItemsCheck.h) or a resource as
//                        under res/
//
// It also pulls out the facts the packer plans with, which are kept in the
// pack cache beside the file's hash: for a template, every text value that
// may name an asset (so bundles that hold them become dependencies); for a
// package description, its name, its dependencies and its image files.
//
// Any thread: each thread compiles Lua in a state of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TarnRelease {

// Where a project file goes, by its first folder.
enum class ContentKind { Lua, Config, Release, Resource, UiPackage, NotContent };

ContentKind KindOfPath(std::string_view path);

struct ContentFacts {
  // Template: lower-case text values ending in an asset extension.
  // Package description: the names of the packages it depends on.
  std::vector<std::string> names;
  std::string packageName;          // package description only
  std::vector<std::string> images;  // package description: the image files it names
};

// The problem with the file at path (relative to the project), or nothing
// when it can be packed; facts filled as above.
std::optional<std::string> CheckContent(std::string_view path, std::string_view bytes, ContentFacts& facts);

// False for a file whose check reads only its first kHeadBytes (sounds,
// text assets, first-start files): the packer then hashes it as it streams
// and never holds it whole. Images are decoded, so they are read whole.
bool CheckNeedsWholeFile(std::string_view path);
inline constexpr std::size_t kHeadBytes = 64;

// True for the extensions listed above for res/ (any case).
bool IsResourceType(std::string_view path);

}  // namespace TarnRelease
