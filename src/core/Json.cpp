// The bounded JSON parse: RapidJSON's iterative parser feeding the document
// through JsonDepthLimit.
#include "core/Json.h"

#include <fmt/format.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

namespace TarnCore {

namespace {

// The reader reports a refusal by its handler only as a general termination error, so tooDeep
// carries the actual cause beside the result.
struct Outcome {
  rapidjson::ParseResult result;
  bool tooDeep = false;
};

// Runs one parse for all the entry points below. The caller's flags pick copying or in-place
// strings, and the iterative flag is added here so that no caller can forget it.
template <unsigned Flags, class Stream>
Outcome ParseInto(Stream& stream, rapidjson::Document& doc) {
  Outcome outcome;
  auto generate = [&](rapidjson::Document& target) {
    JsonDepthLimit<rapidjson::Document> limit(target);
    rapidjson::Reader reader;
    outcome.result = reader.Parse<Flags | rapidjson::kParseIterativeFlag>(stream, limit);
    outcome.tooDeep = limit.TooDeep();
    // Populate moves the parsed value into doc only when this returns true. After a failure doc
    // keeps its earlier value.
    return !outcome.result.IsError();
  };
  doc.Populate(generate);
  return outcome;
}

Outcome ParseText(std::string_view text, rapidjson::Document& doc) {
  rapidjson::MemoryStream bytes(text.data(), text.size());
  // The encoded stream steps over a UTF-8 byte order mark if there is one. Offsets still count
  // from the first byte of text, so Where can use them directly.
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
  return ParseInto<rapidjson::kParseDefaultFlags>(stream, doc);
}

std::string Where(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

std::string Reason(const Outcome& outcome) {
  // This has to come first: the code of a depth failure would only yield the library's general
  // termination text.
  if (outcome.tooDeep) return fmt::format("nested deeper than {} levels", kMaxJsonDepth);
  return rapidjson::GetParseError_En(outcome.result.Code());
}

}  // namespace

std::string JsonParseFailure(const rapidjson::ParseResult& result, bool tooDeep) {
  if (tooDeep) return Reason({result, true});
  return fmt::format("{} at offset {}", Reason({result, false}), result.Offset());
}

bool ParseJson(std::string_view text, rapidjson::Document& doc, std::string* error) {
  Outcome outcome = ParseText(text, doc);
  if (outcome.result.IsError() && error) *error = JsonParseFailure(outcome.result, outcome.tooDeep);
  return !outcome.result.IsError();
}

// Escapes are decoded within the buffer itself, so text may already be partly rewritten when the
// parse fails.
bool ParseJsonInsitu(char* text, rapidjson::Document& doc, std::string* error) {
  rapidjson::InsituStringStream stream(text);
  Outcome outcome = ParseInto<rapidjson::kParseInsituFlag>(stream, doc);
  if (outcome.result.IsError() && error) *error = JsonParseFailure(outcome.result, outcome.tooDeep);
  return !outcome.result.IsError();
}

bool ParseJsonText(std::string_view text, rapidjson::Document& doc, std::string& error) {
  Outcome outcome = ParseText(text, doc);
  if (!outcome.result.IsError()) return true;
  // Built from Reason rather than JsonParseFailure, because line and column take the place of the
  // byte offset.
  error = Where(text, outcome.result.Offset()) + ": " + Reason(outcome);
  // The failed parse left the old value in doc, so it is cleared explicitly to keep a caller from
  // reading stale data.
  doc.SetNull();
  return false;
}

const char* JsonTypeName(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "a boolean";
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "an array";
    case rapidjson::kStringType: return "a string";
    case rapidjson::kNumberType: return "a number";
  }
  // Reached only if the type is none of the enumerators above.
  return "a value";
}

}  // namespace TarnCore
