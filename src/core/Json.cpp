// The bounded JSON parse: RapidJSON's iterative parser feeding the document
// through JsonDepthLimit.
#include "core/Json.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

namespace TarnCore {

namespace {

template <unsigned Flags, class Stream>
bool ParseInto(Stream& stream, rapidjson::Document& doc, std::string* error) {
  bool parsed = false;
  auto generate = [&](rapidjson::Document& target) {
    JsonDepthLimit<rapidjson::Document> limit(target);
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse<Flags | rapidjson::kParseIterativeFlag>(stream, limit);
    if (!result && error) *error = JsonParseFailure(result, limit.TooDeep());
    parsed = !result.IsError();
    return parsed;
  };
  doc.Populate(generate);
  return parsed;
}

}  // namespace

std::string JsonParseFailure(const rapidjson::ParseResult& result, bool tooDeep) {
  if (tooDeep) return fmt::format("nested deeper than {} levels", kMaxJsonDepth);
  return fmt::format("{} at offset {}", rapidjson::GetParseError_En(result.Code()), result.Offset());
}

bool ParseJson(std::string_view text, rapidjson::Document& doc, std::string* error) {
  rapidjson::MemoryStream bytes(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
  return ParseInto<rapidjson::kParseDefaultFlags>(stream, doc, error);
}

bool ParseJsonInsitu(char* text, rapidjson::Document& doc, std::string* error) {
  rapidjson::InsituStringStream stream(text);
  return ParseInto<rapidjson::kParseInsituFlag>(stream, doc, error);
}

}  // namespace TarnCore
