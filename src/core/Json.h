// Reading JSON that comes from outside: servers, the game server, files on
// the device, package descriptions. One rule for all of it, because the
// obvious way (a DOM parse, then a recursive walk) lets a few kilobytes of
// "[[[[" run a thread down its stack: RapidJSON's default parser recurses
// once per level, and so does every walk of the value afterwards (writing it
// back as text, turning it into a Variant or a Lua table).
//
// The rule: nothing nests deeper than kMaxJsonDepth arrays and objects. The
// parse stops at the first container past the limit and fails like any
// malformed input, so a value that parsed can be walked recursively to its
// end in a bounded stack (kMaxJsonDepth frames), and the parse itself never
// recurses (the iterative parser). Streaming readers that keep RapidJSON's
// recursive parser for speed wrap their handler in JsonDepthLimit, which
// refuses to open a container past the limit before the parser recurses into
// it. Lua tables turned into values (core/LuaValues.h) stop at the same depth.
//
// The limit is far above anything this system writes (a manifest nests five
// levels, a UI package description a few dozen) and low enough that the
// deepest walk fits a phone's smallest thread stacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

namespace TarnCore {

inline constexpr int kMaxJsonDepth = 256;

// A SAX handler behind a depth count: every event goes to handler, and the
// parse fails at the first array or object nested deeper than kMaxJsonDepth.
template <class Handler>
class JsonDepthLimit {
 public:
  explicit JsonDepthLimit(Handler& handler) : handler_(handler) {}
  bool TooDeep() const { return tooDeep_; }

  bool Null() { return handler_.Null(); }
  bool Bool(bool b) { return handler_.Bool(b); }
  bool Int(int i) { return handler_.Int(i); }
  bool Uint(unsigned u) { return handler_.Uint(u); }
  bool Int64(int64_t i) { return handler_.Int64(i); }
  bool Uint64(uint64_t u) { return handler_.Uint64(u); }
  bool Double(double d) { return handler_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return handler_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return handler_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return handler_.Key(s, n, copy); }
  bool StartObject() { return Enter() && handler_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { return Leave() && handler_.EndObject(n); }
  bool StartArray() { return Enter() && handler_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return Leave() && handler_.EndArray(n); }

 private:
  bool Enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    tooDeep_ = true;
    return false;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  Handler& handler_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// The reason a failed parse gives, for an error message that names the
// input: "nested deeper than 256 levels" or "Invalid value. at offset 3".
std::string JsonParseFailure(const rapidjson::ParseResult& result, bool tooDeep);

// Parses text into doc under the rule above; on failure false, with the
// reason in *error (when error is not null) and doc left as it was. Any value is
// accepted at the top; callers that need an object check IsObject().
bool ParseJson(std::string_view text, rapidjson::Document& doc, std::string* error);

// The same, in place: text is NUL-terminated, parsing stops at its first NUL,
// and the document's strings point into text, which must outlive doc.
bool ParseJsonInsitu(char* text, rapidjson::Document& doc, std::string* error);

// The same for text a person writes and reads back (a game project's files,
// a text table, a request typed at the development server): the reason says
// where, "line 3, column 7: missing a comma or '}' after an object member".
// On failure doc is left null.
bool ParseJsonText(std::string_view text, rapidjson::Document& doc, std::string& error);

// The JSON type of a value in words ("a string", "an array"), for messages.
const char* JsonTypeName(const rapidjson::Value& value);

}  // namespace TarnCore
