// Content checks. Each is what the loading side would trip over first, and no
// more: a template must be a JSON object, an image must decode with the
// engine's own decoder (a truncated or mislabelled image would otherwise
// show as a blank sprite on a phone), a database must open.
#include "release/ContentCheck.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include <lua.hpp>
#include <sqlite3.h>

#include "core/Json.h"
#include "engine/Texture.h"
#include "release/ContentNames.h"
#include "release/PackageItemsCheck.h"

namespace TarnRelease {

namespace {

// Keys are lower case with their dot, the form ExtensionOf returns, so a lookup works for a path
// in any case. A type added here is at once accepted by CheckResource, IsResourceType and the
// template scan. It also needs a branch in CheckResource to have its content checked, and a place
// in CheckNeedsWholeFile when that check reads past the head.
const std::set<std::string>& ResourceExtensions() {
  static const std::set<std::string> kTypes = {".tpl", ".mat", ".json", ".txt", ".bytes", ".lua",
                                               ".png", ".jpg", ".jpeg", ".wav", ".ogg"};
  return kTypes;
}

// substr clamps to what is there, so bytes shorter than the magic compare unequal instead of
// throwing.
bool StartsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// ---- Lua ------------------------------------------------------------------

struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

std::optional<std::string> CheckLua(std::string_view path, std::string_view bytes) {
  // One state serves every script this thread checks. Each path below pops the one value the
  // loader pushed, a function or a message, so the stack does not grow from file to file.
  thread_local std::unique_ptr<lua_State, LuaCloser> state(luaL_newstate());
  lua_State* L = state.get();
  if (!L) return "cannot be checked: no memory for a Lua state";
  // The "@" tells Lua the chunk name is a file name, so messages begin with "path:line:", which
  // the prefix removal below relies on. A long path is shortened by Lua; the prefix then does not
  // match and the message is kept as it came.
  const std::string chunk = "@" + std::string(path);
  // Text mode: the client loads scripts only as source text (LuaJIT runs
  // bytecode unverified), so a precompiled chunk would never run there.
  int rc = luaL_loadbufferx(L, bytes.data(), bytes.size(), chunk.c_str(), "t");
  if (rc == 0) {
    lua_pop(L, 1);
    return std::nullopt;
  }
  // Copied before the pop: the characters belong to the Lua string on the stack, which may be
  // collected once it is off.
  std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "does not compile";
  lua_pop(L, 1);
  if (message == "attempt to load chunk with wrong mode" || message == "cannot load malformed bytecode")
    return "is a precompiled Lua chunk: clients load scripts as source text only";
  // "Lua/Main.lua:3: '=' expected near 'x'" -> "line 3: '=' expected near 'x'"
  const std::string prefix = std::string(path) + ":";
  if (message.starts_with(prefix)) message = "line " + message.substr(prefix.size());
  return "does not compile: " + message;
}

// ---- SQLite ----------------------------------------------------------------

std::optional<std::string> CheckDatabase(std::string_view bytes) {
  // The signature ends in a zero byte, so its length of 16 is spelled out; taken from the literal
  // alone it would stop at 15. An empty file is turned away here too.
  if (!StartsWith(bytes, std::string_view("SQLite format 3\0", 16))) return "is not an SQLite database";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it still has to be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return "cannot be checked: SQLite cannot open a connection";
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, &sqlite3_close);
  // Read only, on our own buffer: SQLite neither writes nor frees it.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  auto size = static_cast<sqlite3_int64>(bytes.size());
  // The two sizes are the database's and the buffer's, equal because nothing may grow. The
  // connection reads bytes in place, so bytes must outlive it.
  if (sqlite3_deserialize(db, "main", data, size, size, SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
    return std::string("is not a readable SQLite database: ") + sqlite3_errmsg(db);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK)
    return std::string("is not a readable SQLite database: ") + sqlite3_errmsg(db);
  std::string verdict;
  // quick_check answers with a single row "ok" for a sound database, otherwise with rows of
  // problems, of which the first is reported. When no row comes, the connection's error becomes
  // the verdict.
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  else verdict = sqlite3_errmsg(db);
  // After the verdict is copied, since column text dies with the statement, and before the guard
  // closes the connection, since sqlite3_close refuses while a statement is open.
  sqlite3_finalize(stmt);
  if (verdict != "ok") return "is a damaged SQLite database: " + verdict;
  return std::nullopt;
}

// ---- JSON resources ----------------------------------------------------------

void CollectAssetNames(const rapidjson::Value& v, std::set<std::string>& out) {
  if (v.IsString()) {
    std::string_view text(v.GetString(), v.GetStringLength());
    // Member names are not looked at, only values. "Heroes/Knight.PNG" has the extension ".png"
    // and is stored as "heroes/knight.png"; "Knight" has none and is passed over.
    if (ResourceExtensions().count(ExtensionOf(text))) out.insert(Lower(text));
  } else if (v.IsObject()) {
    for (const auto& m : v.GetObject()) CollectAssetNames(m.value, out);
  } else if (v.IsArray()) {
    for (const auto& e : v.GetArray()) CollectAssetNames(e, out);
  }
}

std::optional<std::string> CheckJson(std::string_view bytes, rapidjson::Document& doc, bool mustBeObject) {
  std::string error;
  if (!TarnCore::ParseJsonText(bytes, doc, error)) return "is not valid JSON: " + error;
  // Callers that look up members need this check: RapidJSON allows member access on objects only.
  if (mustBeObject && !doc.IsObject()) return std::string("must hold a JSON object, not ") + TarnCore::JsonTypeName(doc);
  return std::nullopt;
}

std::optional<std::string> CheckPackageDescription(std::string_view path, std::string_view bytes,
                                                   ContentFacts& facts) {
  rapidjson::Document doc;
  if (auto problem = CheckJson(bytes, doc, true)) return problem;
  if (!doc.HasMember("name") || !doc["name"].IsString() || doc["name"].GetStringLength() == 0)
    return "the UI package description has no \"name\"";
  // Facts are filled as the checks go, so after a problem is returned they may be half filled and
  // mean nothing.
  facts.packageName = doc["name"].GetString();
  // ui/<Folder>/package.json
  std::string_view folder = path.substr(3, path.find('/', 3) - 3);
  // For ui/Lobby/package.json the second slash is at 8, so the folder is the 8 - 3 = 5 characters
  // from 3, "Lobby". The comparison is case-sensitive. CheckContent has already made sure that
  // slash exists.
  if (facts.packageName != folder)
    return "the package is named \"" + facts.packageName + "\" but its folder is ui/" + std::string(folder) +
           "/; the two must agree";
  if (doc.HasMember("dependencies")) {
    const auto& deps = doc["dependencies"];
    if (!deps.IsArray()) return "\"dependencies\" must be an array";
    for (const auto& d : deps.GetArray()) {
      if (!d.IsObject() || !d.HasMember("name") || !d["name"].IsString())
        return "every dependency must be an object with a \"name\"";
      facts.names.emplace_back(d["name"].GetString());
    }
  }
  if (doc.HasMember("items")) {
    const auto& items = doc["items"];
    // The dependencies must be read before this call, which is given their names.
    if (auto problem = CheckPackageItems(items, facts.packageName, facts.names)) return problem;
    for (const auto& item : items.GetArray()) {
      if (!item.IsObject()) return "every item must be an object";
      auto type = item.FindMember("type");
      // An item of another type, or with no text type, is skipped here, not refused.
      if (type == item.MemberEnd() || !type->value.IsString() || std::string_view(type->value.GetString()) != "image")
        continue;
      auto file = item.FindMember("file");
      if (file == item.MemberEnd() || !file->value.IsString()) return "an image item has no \"file\"";
      facts.images.push_back(Lower(file->value.GetString()));
    }
  }
  return std::nullopt;
}

std::optional<std::string> CheckResource(std::string_view path, std::string_view bytes, ContentFacts& facts) {
  const std::string ext = ExtensionOf(path);
  if (!ResourceExtensions().count(ext))
    return ext.empty() ? "has no extension, so its resource type is unknown"
                       : "is of an unknown resource type (" + ext + ")";
  // The signature comes before the decoder, so a JPEG renamed to .png is refused by its first
  // bytes.
  if (ext == ".png" && !StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return "is not a PNG image";
  if ((ext == ".jpg" || ext == ".jpeg") && !StartsWith(bytes, "\xff\xd8\xff")) return "is not a JPEG image";
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    std::string error;
    if (!engine::Texture::Decode(std::string(path), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error))
      return error;  // "is not a decodable image (...)"
  }
  // The length test must precede substr(8, 4), which throws when fewer than 8 bytes are there.
  // "RIFF" fills bytes 0 to 3, a length 4 to 7, "WAVE" 8 to 11.
  if (ext == ".wav" && !(StartsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WAVE"))
    return "is not a WAVE sound";
  if (ext == ".ogg" && !StartsWith(bytes, "OggS")) return "is not an Ogg sound";
  if (ext == ".json" || ext == ".tpl" || ext == ".mat") {
    rapidjson::Document doc;
    // A .json file may hold any JSON value; .tpl and .mat must hold an object.
    if (auto problem = CheckJson(bytes, doc, ext != ".json")) return problem;
    if (ext == ".tpl") {
      std::set<std::string> names;
      CollectAssetNames(doc, names);
      // Coming from a set, the names are sorted and without duplicates, however often the template
      // repeats one.
      facts.names.assign(names.begin(), names.end());
    }
  }
  return std::nullopt;
}

}  // namespace

ContentKind KindOfPath(std::string_view path) {
  // Prefixes are case-sensitive and include the slash: "lua/Main.lua" is not content.
  if (path.starts_with("Lua/")) return ContentKind::Lua;
  if (path.starts_with("Config/")) return ContentKind::Config;
  if (path.starts_with("Release/")) return ContentKind::Release;
  if (path.starts_with("res/")) return ContentKind::Resource;
  if (path.starts_with("ui/")) return ContentKind::UiPackage;
  return ContentKind::NotContent;
}

bool IsResourceType(std::string_view path) { return ResourceExtensions().count(ExtensionOf(path)) > 0; }

// Must stay in step with CheckContent: a check that reads beyond kHeadBytes has to answer true
// here, or it would judge a file by its head alone.
bool CheckNeedsWholeFile(std::string_view path) {
  switch (KindOfPath(path)) {
    case ContentKind::Release: return false;
    case ContentKind::Resource:
    case ContentKind::UiPackage: {
      if (path.ends_with("/package.json")) return true;
      // An image is decoded whole to prove it can be shown.
      const std::string ext = ExtensionOf(path);
      // The remaining types are settled by extension or by at most the first 12 bytes.
      return ext == ".json" || ext == ".tpl" || ext == ".mat" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
    }
    default: return true;
  }
}

// The facts are not cleared first, and a package description appends to them, so each file needs a
// fresh ContentFacts.
std::optional<std::string> CheckContent(std::string_view path, std::string_view bytes, ContentFacts& facts) {
  switch (KindOfPath(path)) {
    case ContentKind::Lua:
      if (!path.ends_with(".lua")) return "is not a Lua script: Lua/ holds only .lua files";
      return CheckLua(path, bytes);
    case ContentKind::Config: return CheckDatabase(bytes);
    case ContentKind::Release: return std::nullopt;
    case ContentKind::Resource: return CheckResource(path, bytes, facts);
    case ContentKind::UiPackage: {
      // The search starts after "ui/", so "ui/bg.png" has no further slash and is refused.
      std::size_t slash = path.find('/', 3);
      if (slash == std::string_view::npos) return "is not in a package folder: UI packages are folders ui/<Package>/";
      // Only the package.json directly in the package folder is the description; one deeper, as in
      // ui/Lobby/sub/package.json, is checked as an ordinary .json resource.
      if (path.substr(slash + 1) == "package.json") return CheckPackageDescription(path, bytes, facts);
      return CheckResource(path, bytes, facts);
    }
    case ContentKind::NotContent: break;
  }
  return "is not content of a game project";
}

}  // namespace TarnRelease
