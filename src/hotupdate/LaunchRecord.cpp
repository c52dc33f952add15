/*
 * Keeps a small JSON record in the update directory of a pending count, the totals of bad releases
 * and the last rollback, and carries out the rollback itself. RollBack reads the kept install,
 * writes the failed total to the record and only then lets KeptInstall restore the files.
 * ResumeRollBack completes a restore that was cut short and takes its details from that saved
 * record. Both leave their result in g_run, which the accessors at the end hand out by reference.
 */
#include "hotupdate/LaunchRecord.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/EngineLocal.h"
#include "core/Json.h"
#include "core/LogUtil.h"
#include "hotupdate/KeptInstall.h"
#include "resources/AppInfo.h"
#include "resources/PathConst.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

namespace {

struct RunState {
  LaunchRecord::Rollback rollback;
  std::string skippedBad;
  std::optional<int> launchedLevel;
};
EngineLocal<RunState> g_run;

// A total is a short hex text; anything else in the file is not ours.
constexpr size_t kMaxTotal = 256;

// A missing, non-string or over-long member reads as empty, so a damaged rollback entry still
// loads with its other fields.
std::string Text(const rapidjson::Value& object, const char* name) {
  auto m = object.FindMember(name);
  if (m == object.MemberEnd() || !m->value.IsString() || m->value.GetStringLength() > 4096) return {};
  return m->value.GetString();
}

}  // namespace

// KeptInstall::Keep derives goodTotal through this same function, which is what makes the
// comparison of totals in RollBack meaningful.
std::string InstalledTotal(const AppInfo& info) {
  return info.contentTotalHash.empty() ? info.assetTotalHash : info.contentTotalHash;
}

std::string ShortTotal(const std::string& total) {
  if (total.empty()) return "(none)";
  return total.substr(0, 12);
}

LaunchRecord LaunchRecord::Load(const std::string& updateDir) {
  LaunchRecord record;
  std::ifstream in(updateDir + "/" + FILE_NAME, std::ios::binary);
  // No file is the normal state, as Save removes it when there is nothing to remember.
  if (!in) return record;
  const std::string text(std::istreambuf_iterator<char>(in), {});
  rapidjson::Document doc;
  std::string error;
  if (!ParseJson(text, doc, &error) || !doc.IsObject()) {
    LogUtil::LogWarning(std::string(FILE_NAME) + " is unreadable and is read as empty: " + error);
    return record;
  }
  // Out-of-range counts are pulled in: -3 becomes 0 and 5000 becomes 1000.
  if (auto m = doc.FindMember("pending"); m != doc.MemberEnd() && m->value.IsInt())
    record.pending = std::clamp(m->value.GetInt(), 0, 1000);
  // Going through AddBad drops empty and repeated totals and applies the kMaxBad limit to what the
  // file holds.
  if (auto m = doc.FindMember("bad"); m != doc.MemberEnd() && m->value.IsArray())
    for (const auto& v : m->value.GetArray())
      if (v.IsString() && v.GetStringLength() <= kMaxTotal) record.AddBad(v.GetString());
  if (auto m = doc.FindMember("rollback"); m != doc.MemberEnd() && m->value.IsObject())
    record.lastRollback = Rollback{Text(m->value, "from"), Text(m->value, "to"), Text(m->value, "reason")};
  return record;
}

void LaunchRecord::Save(const std::string& updateDir) const {
  const std::string path = updateDir + "/" + FILE_NAME;
  if (pending == 0 && bad.empty() && !lastRollback) {
    // Nothing to remember: a device that never rolled back carries no file.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
    return;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto str = [&w](const std::string& s) { w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartObject();
  w.Key("pending");
  w.Int(pending);
  w.Key("bad");
  w.StartArray();
  for (const auto& total : bad) str(total);
  w.EndArray();
  if (lastRollback) {
    w.Key("rollback");
    w.StartObject();
    w.Key("from");
    str(lastRollback->from);
    w.Key("to");
    str(lastRollback->to);
    w.Key("reason");
    str(lastRollback->reason);
    w.EndObject();
  }
  w.EndObject();
  if (!ResourceLoad::SafeReplaceFile(buffer.GetString(), path, true)) throw std::runtime_error(path + " was not written");
}

bool LaunchRecord::IsBad(const std::string& total) const {
  return !total.empty() && std::find(bad.begin(), bad.end(), total) != bad.end();
}

// The list is oldest first: once it is full, a new total pushes out the front one. A repeated
// total keeps its old place.
void LaunchRecord::AddBad(const std::string& total) {
  if (total.empty() || IsBad(total)) return;
  bad.push_back(total);
  if (bad.size() > kMaxBad) bad.erase(bad.begin());
}

std::optional<LaunchRecord::Rollback> RollBack(const std::string& updateDir, const std::string& reason) {
  auto kept = KeptInstall::Read(updateDir);
  if (!kept) return std::nullopt;
  ResourceLoad::ClearLocalAppInfo();
  // Must be read before Restore puts the older version record back. If the update never changed
  // that record, this equals goodTotal, and the good release must not be listed as bad.
  const std::string bad = InstalledTotal(*ResourceLoad::GetLocalAppInfo());
  LaunchRecord record = LaunchRecord::Load(updateDir);
  // Recorded before anything is restored: a kill in the restore must not
  // let the next start fetch the same release again.
  if (bad != kept->goodTotal) record.AddBad(bad);
  record.pending = 0;
  record.lastRollback = LaunchRecord::Rollback{bad, kept->goodTotal, reason};
  // A throw here leaves the kept install untouched, so the rollback can be tried again.
  record.Save(updateDir);
  KeptInstall::Restore(updateDir);
  ResourceLoad::ClearLocalAppInfo();
  g_run->rollback = *record.lastRollback;
  LogUtil::LogWarning("rolled back from " + ShortTotal(bad) + " to " + ShortTotal(kept->goodTotal) + ": " + reason);
  return record.lastRollback;
}

bool ResumeRollBack(const std::string& updateDir) {
  if (!KeptInstall::Resume(updateDir)) return false;
  if (auto last = LaunchRecord::Load(updateDir).lastRollback) g_run->rollback = *last;
  // An empty reason means that no rollback happened, so one whose record gives none still needs a
  // text.
  if (g_run->rollback.reason.empty()) g_run->rollback.reason = "a rollback that an interruption cut short";
  return true;
}

const LaunchRecord::Rollback& RunRollback() { return g_run->rollback; }
std::string& SkippedBadTotal() { return g_run->skippedBad; }
std::optional<int>& LaunchedLevel() { return g_run->launchedLevel; }

}  // namespace TarnCore
