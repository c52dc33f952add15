// JSON from outside (a server's answer, a game project's files, the
// development server's configuration answer): parsed without recursion and to
// a bounded nesting depth, so a hostile or broken text gets an error naming
// the line and column instead of exhausting the stack.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace TarnCore {

inline constexpr int kMaxJsonDepth = 64;

// Parses text into doc. On failure doc is left empty and error says where
// and what ("line 3, column 7: missing a comma or '}' after an object
// member").
bool ParseJsonText(std::string_view text, rapidjson::Document& doc, std::string& error,
                   int maxDepth = kMaxJsonDepth);

// The JSON type of a value in words ("a string", "an array"), for messages.
const char* JsonTypeName(const rapidjson::Value& value);

}  // namespace TarnCore
