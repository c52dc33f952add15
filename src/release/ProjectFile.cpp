// Reading tarn.json strictly: a studio's typo ("gamekey") should stop the
// pack with a message, not ship a release that quietly lacks the setting.
#include "release/ProjectFile.h"

#include <cctype>
#include <map>

#include "core/Json.h"
#include "release/PathPattern.h"
#include "resources/PathUtil.h"
#include "resources/ReleaseSignature.h"

namespace TarnRelease {

namespace {

// Reads the members of the top-level object, collecting every problem.
class MemberReader {
 public:
  // The reader keeps references only, so the document, the file name and the error list must
  // outlive it.
  MemberReader(const rapidjson::Value& object, const std::string& fileName, std::vector<PackError>& errors)
      : object_(object), fileName_(fileName), errors_(errors) {}

  // Asking for a name is what makes it known: it is marked even when the member is absent, and
  // RefuseUnknown later compares against these marks. A member holding JSON null is still
  // returned, so it fails the caller's type check rather than passing as absent.
  const rapidjson::Value* Find(const char* name) {
    seen_[name] = true;
    auto it = object_.FindMember(name);
    return it == object_.MemberEnd() ? nullptr : &it->value;
  }

  void Error(const std::string& problem) { errors_.push_back({fileName_, problem}); }

  // Gives nothing both for an absent member and for one of the wrong type; only an absent optional
  // member does so without an error. An empty string is a valid result here, and callers that
  // cannot use one check for it themselves.
  std::optional<std::string> String(const char* name, bool required) {
    const rapidjson::Value* v = Find(name);
    if (!v) {
      if (required) Error(std::string("the member \"") + name + "\" is missing");
      return std::nullopt;
    }
    if (!v->IsString()) {
      Error(std::string("\"") + name + "\" must be a string, not " + TarnCore::JsonTypeName(*v));
      return std::nullopt;
    }
    // The explicit length keeps a string with an escaped NUL whole, so later checks see all its
    // characters.
    return std::string(v->GetString(), v->GetStringLength());
  }

  std::optional<bool> Bool(const char* name) {
    const rapidjson::Value* v = Find(name);
    if (!v) return std::nullopt;
    if (!v->IsBool()) {
      Error(std::string("\"") + name + "\" must be true or false, not " + TarnCore::JsonTypeName(*v));
      return std::nullopt;
    }
    return v->GetBool();
  }

  // Takes a value already found, so it serves both the top-level installLevel and the level inside
  // a rule. IsInt holds only for numbers written as integers that fit 32 bits: 1.0 and 3000000000
  // are refused.
  std::optional<std::int32_t> Level(const rapidjson::Value& v, const std::string& what) {
    if (!v.IsInt() || v.GetInt() < 0) {
      Error(what + " must be a whole number of at least 0");
      return std::nullopt;
    }
    return v.GetInt();
  }

  // The array's elements, or nothing (with an error) when it is not one.
  const rapidjson::Value* Array(const char* name) {
    // An absent array gives null without an error, so the caller just skips its loop.
    const rapidjson::Value* v = Find(name);
    if (v && !v->IsArray()) {
      Error(std::string("\"") + name + "\" must be an array, not " + TarnCore::JsonTypeName(*v));
      return nullptr;
    }
    return v;
  }

  // Must run after the last Find: a member not yet asked for would be reported as unknown.
  void RefuseUnknown() {
    for (const auto& m : object_.GetObject()) {
      std::string name(m.name.GetString(), m.name.GetStringLength());
      if (!seen_.count(name)) Error("unknown member \"" + name + "\"");
    }
  }

 private:
  const rapidjson::Value& object_;
  const std::string& fileName_;
  std::vector<PackError>& errors_;
  std::map<std::string, bool> seen_;
};

// One {"pattern": ..., key: ...} rule; the pattern, or nothing.
std::optional<std::string> RulePattern(MemberReader& r, const rapidjson::Value& rule, const std::string& where,
                                       const char* key) {
  // The object test comes first because the member lookups need an object. With both names
  // present, a count of two leaves no room for a third member. The type of the key's value is left
  // to the caller.
  if (!rule.IsObject() || !rule.HasMember("pattern") || !rule["pattern"].IsString() || !rule.HasMember(key) ||
      rule.MemberCount() != 2) {
    r.Error(where + " must be an object with exactly \"pattern\" (a string) and \"" + key + "\"");
    return std::nullopt;
  }
  std::string pattern = rule["pattern"].GetString();
  if (pattern.empty()) {
    r.Error(where + ": the pattern is empty");
    return std::nullopt;
  }
  return pattern;
}

}  // namespace

bool IsPlainNamePart(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  // isalnum is undefined for negative values, which a plain char gives for bytes above 127 where
  // char is signed.
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// Problems are collected in one pass, so a single run shows them together; only text that does not
// parse, or is not an object, ends the reading early.
std::optional<ProjectFile> ParseProjectFile(std::string_view text, const std::string& fileName,
                                            std::vector<PackError>& errors) {
  rapidjson::Document doc;
  std::string parseError;
  if (!TarnCore::ParseJsonText(text, doc, parseError)) {
    errors.push_back({fileName, parseError});
    return std::nullopt;
  }
  if (!doc.IsObject()) {
    errors.push_back({fileName, std::string("must hold a JSON object, not ") + TarnCore::JsonTypeName(doc)});
    return std::nullopt;
  }
  // The caller's list may already hold errors, so success is judged by whether this call added
  // one.
  const std::size_t before = errors.size();
  MemberReader r(doc, fileName, errors);
  ProjectFile p;
  p.server.gameKey = r.String("gameKey", true);
  p.server.gameIdentify = r.String("gameIdentify", true);
  p.server.channelIdentify = r.String("channelIdentify", true);
  if (auto appVersion = r.String("appVersion", true)) {
    if (appVersion->empty()) r.Error("\"appVersion\" is empty");
    p.appVersion = *appVersion;
  }
  p.version = r.String("version", false).value_or("");
  p.server.sdkUrl = r.String("sdkUrl", false);
  p.server.gameUrl = r.String("gameUrl", false);
  p.server.source = r.String("source", false);
  p.server.test_Version = r.String("test_Version", false);
  // The default also stands in after a wrong type, which does no harm: the recorded error keeps
  // the project from being returned.
  p.server.release = r.Bool("release").value_or(true);
  p.server.releaseKey = r.String("releaseKey", false);
  if (std::string why; p.server.releaseKey && !TarnCore::ReleaseSignature::IsReleaseKey(*p.server.releaseKey, &why))
    r.Error("\"releaseKey\": " + why + "; it is the line inside the public key's PEM file that tarn keygen writes");
  p.updateNotice = r.String("updateNotice", false).value_or("");

  // An absent gameKey was reported above, so only a present one is tested; an empty one is refused
  // here. An empty version passes, since it means that the file gives none.
  if (p.server.gameKey && !IsPlainNamePart(*p.server.gameKey))
    r.Error("\"gameKey\" may hold only letters, digits, \".\", \"-\" and \"_\"");
  if (!p.version.empty() && !IsPlainNamePart(p.version))
    r.Error("\"version\" may hold only letters, digits, \".\", \"-\" and \"_\"");

  if (auto language = r.String("language", false)) {
    if (*language == "zh_cn") p.language = TarnCore::LanguageType::Zh_cn;
    else if (*language == "en") p.language = TarnCore::LanguageType::En;
    else r.Error("\"language\" must be \"zh_cn\" or \"en\"");
  }
  if (const rapidjson::Value* v = r.Find("installLevel"))
    p.installLevel = r.Level(*v, "\"installLevel\"").value_or(0);

  if (const rapidjson::Value* levels = r.Array("levels")) {
    for (rapidjson::SizeType i = 0; i < levels->Size(); ++i) {
      const std::string where = "levels[" + std::to_string(i) + "]";
      const rapidjson::Value& rule = (*levels)[i];
      auto pattern = RulePattern(r, rule, where, "level");
      if (!pattern) continue;
      // Indexing "level" relies on RulePattern having found it. Rules are appended in file order,
      // which LevelOf depends on.
      if (auto level = r.Level(rule["level"], where + ": \"level\"")) p.levels.push_back({*pattern, *level});
    }
  }
  if (const rapidjson::Value* bundles = r.Array("bundles")) {
    for (rapidjson::SizeType i = 0; i < bundles->Size(); ++i) {
      const std::string where = "bundles[" + std::to_string(i) + "]";
      const rapidjson::Value& rule = (*bundles)[i];
      auto pattern = RulePattern(r, rule, where, "bundle");
      if (!pattern) continue;
      if (!rule["bundle"].IsString()) {
        r.Error(where + ": \"bundle\" must be a string");
        continue;
      }
      std::string bundle = rule["bundle"].GetString();
      // The variable declared in the condition stays in scope for the else branches. A name must
      // pass the path check and then the form check: "res/heroes.abx" is taken, "heroes.abx" is
      // refused.
      if (std::string why; !TarnCore::PathUtil::IsSafeRelativePath(bundle, &why))
        r.Error(where + ": the bundle name \"" + bundle + "\" cannot be used: " + why);
      else if (!bundle.starts_with("res/") || !bundle.ends_with(".abx"))
        r.Error(where + ": the bundle name \"" + bundle + "\" must begin with \"res/\" and end with \".abx\"");
      else p.bundles.push_back({*pattern, bundle});
    }
  }
  if (const rapidjson::Value* expansion = r.Array("expansion")) {
    for (rapidjson::SizeType i = 0; i < expansion->Size(); ++i) {
      const rapidjson::Value& v = (*expansion)[i];
      if (!v.IsString() || v.GetStringLength() == 0) r.Error("expansion[" + std::to_string(i) + "] must be a pattern");
      else p.expansion.emplace_back(v.GetString());
    }
  }
  r.RefuseUnknown();
  // Any error above drops the whole project, so callers never see one partly filled with defaults.
  if (errors.size() != before) return std::nullopt;
  return p;
}

std::int32_t ProjectFile::LevelOf(std::string_view path) const {
  for (const LevelRule& rule : levels)
    if (PathMatches(rule.pattern, path)) return rule.level;
  return 0;
}

// Nothing means that no rule applies, and the planner then falls back to the folder's bundle.
std::optional<std::string> ProjectFile::BundleRuleFor(std::string_view path) const {
  for (const BundleRule& rule : bundles)
    if (PathMatches(rule.pattern, path)) return rule.bundle;
  return std::nullopt;
}

// Unlike the two lookups above, the order of patterns makes no difference here.
bool ProjectFile::InExpansion(std::string_view path) const {
  for (const std::string& pattern : expansion)
    if (PathMatches(pattern, path)) return true;
  return false;
}

}  // namespace TarnRelease
