// The release's list of patches, checked entry by entry.
#include "hotupdate/PatchList.h"

#include "core/Json.h"
#include "resources/ContentHash.h"
#include "resources/PathUtil.h"

namespace TarnCore {

namespace {

bool Text(const rapidjson::Value& o, const char* key, std::string& out) {
  auto m = o.FindMember(key);
  if (m == o.MemberEnd() || !m->value.IsString()) return false;
  out.assign(m->value.GetString(), m->value.GetStringLength());
  return true;
}

bool Size(const rapidjson::Value& o, const char* key, std::int64_t& out) {
  auto m = o.FindMember(key);
  if (m == o.MemberEnd() || !m->value.IsInt64() || m->value.GetInt64() < 0) return false;
  out = m->value.GetInt64();
  return true;
}

}  // namespace

std::optional<PatchList> PatchList::Parse(std::string_view json, std::string* why) {
  rapidjson::Document doc;
  std::string error;
  if (!ParseJson(json, doc, &error)) {
    if (why) *why = error;
    return std::nullopt;
  }
  auto fail = [&](std::string text) -> std::optional<PatchList> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!doc.IsObject()) return fail("it is not an object");
  auto list = doc.FindMember("patches");
  if (list == doc.MemberEnd() || !list->value.IsArray()) return fail("it has no list \"patches\"");
  PatchList out;
  std::size_t index = 0;
  for (const auto& e : list->value.GetArray()) {
    const std::string at = "patches[" + std::to_string(index++) + "]";
    if (!e.IsObject()) return fail(at + " is not an object");
    PatchEntry p;
    if (!Text(e, "bundleName", p.bundleName) || !Text(e, "hash", p.hash) || !Text(e, "from", p.from) ||
        !Text(e, "patch", p.patch) || !Text(e, "patchHash", p.patchHash) || !Size(e, "fileSize", p.fileSize) ||
        !Size(e, "patchSize", p.patchSize))
      return fail(at + " lacks a member or has one of another type");
    std::string unsafe;
    if (!ContentHash::IsSha256Hex(p.hash) || !ContentHash::IsSha256Hex(p.from) ||
        !ContentHash::IsSha256Hex(p.patchHash))
      return fail(at + " has a hash that is not a SHA-256");
    if (p.patch.rfind("patches/", 0) != 0 || !PathUtil::IsSafeRelativePath(p.patch, &unsafe))
      return fail(at + " names a patch outside \"patches/\"");
    out.byName_[p.bundleName].push_back(std::move(p));
    ++out.count_;
  }
  return out;
}

const PatchEntry* PatchList::Find(const std::string& name, const std::string& hash, const std::string& from) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return nullptr;
  for (const PatchEntry& p : it->second)
    if (p.hash == hash && p.from == from) return &p;
  return nullptr;
}

}  // namespace TarnCore
