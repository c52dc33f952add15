// JSON the engine stand-in and the UI toolkit read from files they are handed
// (object templates, materials, scene descriptions, preferences, package
// descriptions). Those files come from bundles and the device, so they are
// outside input: a few kilobytes of "[[[[" must not run a thread down its
// stack, neither in the parse nor in the recursive walks that build objects
// from the value afterwards.
//
// So these reads parse without recursion (RapidJSON's iterative parser) and
// refuse a value nested deeper than kMaxJsonDepth arrays and objects, the
// same limit the framework applies to the JSON it reads. The depth is
// measured after the parse with a stack of our own; the document's memory is
// proportional to the text's length, which the bundle reader bounds.
#pragma once

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

namespace engine {

inline constexpr int kMaxJsonDepth = 256;

// Parses length bytes of text into doc. "" when it is JSON nested at most
// kMaxJsonDepth deep; otherwise the reason ("nested deeper than 256 levels",
// "Invalid value. at offset 3") and doc holds null.
std::string ParseJson(rapidjson::Document& doc, const char* text, std::size_t length);
// The same in place: text is NUL-terminated and must outlive doc.
std::string ParseJsonInsitu(rapidjson::Document& doc, char* text);

}  // namespace engine
