// The stand-ins' bounded JSON parse: iterative, then a depth check that
// walks the value with an explicit stack.
#include "engine/Json.h"

#include <utility>
#include <vector>

#include <rapidjson/error/en.h>

namespace engine {

namespace {

// Whether v nests at most kMaxJsonDepth containers deep, without recursing.
bool WithinDepth(const rapidjson::Value& v) {
  std::vector<std::pair<const rapidjson::Value*, int>> open{{&v, 1}};
  while (!open.empty()) {
    auto [at, depth] = open.back();
    open.pop_back();
    if (!at->IsObject() && !at->IsArray()) continue;
    if (depth > kMaxJsonDepth) return false;
    if (at->IsArray())
      for (const auto& element : at->GetArray()) open.emplace_back(&element, depth + 1);
    else
      for (const auto& member : at->GetObject()) open.emplace_back(&member.value, depth + 1);
  }
  return true;
}

std::string Verdict(rapidjson::Document& doc) {
  if (doc.HasParseError())
    return std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " at offset " +
           std::to_string(doc.GetErrorOffset());
  if (WithinDepth(doc)) return std::string();
  doc.SetNull();
  return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

}  // namespace

std::string ParseJson(rapidjson::Document& doc, const char* text, std::size_t length) {
  doc.Parse<rapidjson::kParseIterativeFlag>(text, length);
  return Verdict(doc);
}

std::string ParseJsonInsitu(rapidjson::Document& doc, char* text) {
  doc.ParseInsitu<rapidjson::kParseIterativeFlag>(text);
  return Verdict(doc);
}

}  // namespace engine
