// Bounded JSON parsing: RapidJSON's iterative reader feeds the document
// through a handler that counts open objects and arrays and stops the parse
// once they nest deeper than allowed.
#include "core/JsonText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace TarnCore {

namespace {

// Forwards every event to the document; refuses to open one level too many.
class DepthLimited {
 public:
  // maxDepth is the number of containers that may be open at once. With 0, a lone string or number
  // still parses but any array or object is refused.
  DepthLimited(rapidjson::Document& doc, int maxDepth) : doc_(doc), maxDepth_(maxDepth) {}
  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
  // Open runs first, so the document never sees the start of a refused container. The false result
  // makes the reader end the parse.
  bool StartObject() { return Open() && doc_.StartObject(); }
  // Close always returns true, so the outcome is the document's own. A refused container ends the
  // parse and gets no end event.
  bool EndObject(rapidjson::SizeType n) { return Close() && doc_.EndObject(n); }
  bool StartArray() { return Open() && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return Close() && doc_.EndArray(n); }
  bool tooDeep() const { return tooDeep_; }

 private:
  // Counts containers open now, not containers seen. With maxDepth_ 2, "[[],[]]" moves through 1,
  // 2, 1, 2, 1, 0 and passes, while the third bracket of "[[[" makes 3 and sets tooDeep_.
  bool Open() {
    if (++depth_ > maxDepth_) tooDeep_ = true;
    return !tooDeep_;
  }
  bool Close() {
    --depth_;
    return true;
  }
  rapidjson::Document& doc_;
  int maxDepth_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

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
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

bool ParseJsonText(std::string_view text, rapidjson::Document& doc, std::string& error, int maxDepth) {
  rapidjson::Reader reader;
  // The stream is bounded by the size, so text needs no terminating NUL.
  rapidjson::MemoryStream stream(text.data(), text.size());
  bool tooDeep = false;
  rapidjson::ParseResult result;
  auto generate = [&](rapidjson::Document& target) {
    DepthLimited handler(target, maxDepth);
    result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    // The handler lives only inside this lambda, so its flag is copied out before it goes.
    tooDeep = handler.tooDeep();
    return !result.IsError();
  };
  // Populate takes the generator by non-const reference, hence the named lambda. It calls generate
  // at once, so result and tooDeep are set when it returns.
  doc.Populate(generate);
  if (result.IsError()) {
    // A depth refusal has only a general termination code, so the flag decides which reason is
    // shown.
    error = Where(text, result.Offset()) + ": " +
            (tooDeep ? "nested deeper than " + std::to_string(maxDepth) + " levels"
                     : std::string(rapidjson::GetParseError_En(result.Code())));
    // Populate does not touch the old value when generate returns false, so doc is emptied here.
    doc.SetNull();
    return false;
  }
  return true;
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
  return "a value";
}

}  // namespace TarnCore
