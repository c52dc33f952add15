// ParseUtil: the payload cipher that the client shares with its web services and
// game servers, and the small text-to-value conversions that the scripts and the
// launcher use (colours and vectors from separated texts, rounding of vectors,
// world points to screen and UI coordinates, typed reads from a parsed JSON
// object, enumeration values from names). A class of static members with no
// mutable state: the cipher's key and IV are constants of the build, each cipher
// call has its own OpenSSL context, so every member except the two coordinate
// helpers (which read the camera, the screen and the UI toolkit) may run on any
// thread at the same time.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <rapidjson/document.h>

#include "engine/Math.h"

namespace engine {
class Camera;
}
namespace uitk {
class UiObject;
}

namespace TarnCore {

// Every failure of a ParseUtil member. The message says which call failed and
// why; it never holds the key, the IV, or any part of a payload being
// deciphered (texts given to the other helpers are quoted, cut at 64 bytes).
class ParseUtilError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The names StringToEnum knows for an enumeration. C++ cannot list the members
// of an enumeration, so each enumeration used with StringToEnum specialises
// EnumNames next to its own definition:
//
//   template <> struct TarnCore::EnumNames<LanguageType> {
//     static constexpr std::string_view typeName = "LanguageType";
//     static constexpr TarnCore::EnumEntry<LanguageType> entries[] = {
//         {"ChineseSimplified", LanguageType::ChineseSimplified},
//         {"English", LanguageType::English},
//     };
//   };
//
// There is deliberately no primary definition: StringToEnum on an enumeration
// without a table is a compile error, not a run-time surprise.
template <class E>
struct EnumEntry {
  std::string_view name;
  E value;
};

template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  { EnumNames<E>::typeName } -> std::convertible_to<std::string_view>;
  { EnumNames<E>::entries[0].name } -> std::convertible_to<std::string_view>;
  { EnumNames<E>::entries[0].value } -> std::convertible_to<E>;
  std::size(EnumNames<E>::entries);
};

namespace detail {

constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The number rule shared by every parser of ParseUtil: spaces and tabs around
// the text are ignored, then one optional "+" (not followed by another sign);
// what is left goes to std::from_chars. Empty when nothing valid is left.
constexpr std::string_view NumberBody(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
  }
  return text;
}

template <std::integral I>
std::optional<I> ParseInteger(std::string_view text) {
  text = NumberBody(text);
  if (text.empty()) return std::nullopt;
  I value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace detail

class ParseUtil {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Payload cipher: AES-256-CBC with PKCS#7 padding under the build's key and
  // IV (TARN_PAYLOAD_KEY, TARN_PAYLOAD_IV). The IV is the same for every
  // message and does not travel with it, so equal plaintexts give equal
  // payloads; the peers expect exactly this form. The cipher hides payloads
  // from onlookers but proves nothing about who wrote them: there is no
  // integrity check, and a damaged or forged payload can decipher to garbage
  // instead of failing, so callers still validate what they read.
  //
  // AESEncrypt returns the ASCII bytes of the standard Base64 text ("+", "/",
  // "=" padding, no line breaks) of the ciphertext. An empty input is returned
  // as it is, empty, without a Base64 step. Fails only when OpenSSL itself
  // cannot run the cipher (or memory runs out).
  static Bytes AESEncrypt(const Bytes& contentBytes);
  static std::string AESEncrypt(std::string_view contentText);

  // AESDecipher takes Base64 text (as ASCII bytes) and returns the plaintext;
  // empty input is returned empty. Throws ParseUtilError when the text is not
  // strict standard Base64 (whitespace and line breaks included), when the
  // ciphertext is not a positive multiple of 16 bytes, or when its last block
  // does not end in valid PKCS#7 padding. Nothing of the plaintext escapes a
  // failed call.
  static Bytes AESDecipher(const Bytes& datas);
  static std::string AESDecipher(std::string_view datas);

  // Split str at every sep (empty pieces kept) and parse the first 4, 3 or 2
  // pieces as floats, in the order r, g, b, a or x, y, z or x, y; later pieces
  // are ignored. Values are taken as they are: no clamping, no 0..255 scaling.
  // A piece is a number when, after optional spaces or tabs around it and an
  // optional "+", std::from_chars reads all of it as a finite float ("." is the
  // decimal point whatever the locale). Throws ParseUtilError when a needed
  // piece is missing, empty or not such a number.
  static engine::Color StringToColor(std::string_view str, char sep);
  static engine::Vector3 StringToVector3(std::string_view str, char sep);
  static engine::Vector2 StringToVector2(std::string_view str, char sep);

  // Rounds each component to n digits after the decimal point, ties to the
  // even digit, and returns the float nearest to the rounded decimal. The
  // decision is made on the exact value of the component (see the .cpp), so
  // 0.25 gives 0.2 and 0.75 gives 0.8 at n 1, 2.5 gives 2 at n 0, and
  // 0.35f, which is slightly below 0.35, gives 0.3. NaN and infinities pass
  // through. Throws ParseUtilError when n is negative.
  static engine::Vector3 FormatFloat(engine::Vector3 val, std::int32_t n);

  // The screen point of worldPoint as camera projects it: pixels with the
  // origin at the bottom left; the depth is dropped. Main thread only, like
  // the camera and the screen. Throws ParseUtilError when camera is null.
  static engine::Vector2 World2ViewPoint(const engine::Camera* camera, engine::Vector3 worldPoint);
  // The same point in the local coordinates of target (the toolkit's root
  // when target is null): the screen point is turned top-down, as global UI
  // coordinates are, then converted. Main thread only. Throws ParseUtilError
  // when camera is null.
  static engine::Vector2 World2UiObjPoint(const engine::Camera* camera, engine::Vector3 worldPoint,
                                          const uitk::UiObject* target = nullptr);

  // Typed read of member _key of the JSON object _data. T is one of:
  //   bool, std::int32_t, std::int64_t, float: the member's text form (below)
  //     parsed by the number rule above ("true"/"false" in any letter case for
  //     bool, base-10 integers in range for the integer types); a text that
  //     does not parse entirely throws ParseUtilError naming the key;
  //   std::optional<std::string>: the member's text form;
  //   const rapidjson::Value*: the member's node, owned by _data's document.
  // A missing member, and a member whose value is JSON null, is absent: the
  // result is 0, false, std::nullopt or nullptr. Any other T does not compile.
  //
  // Text form of a node: a JSON string gives its content (unescaped, no
  // quotes); any other node gives its compact JSON text as RapidJSON writes it:
  // "true", "42", "-7", "2.5" (doubles in their shortest round-trip form, with
  // ".0" on whole numbers, so 1.0 in a document reads as "1.0" and is not an
  // int32), objects and arrays without spaces.
  //
  // Throws ParseUtilError when _data is not a JSON object.
  template <class T>
  static T GetJsonValue(const rapidjson::Value& _data, std::string_view _key);

  // The member of T named val (exact, case-sensitive match on the names of
  // EnumNames<T>), or, failing that, the member whose numeric value val is
  // (base-10, same number rule as above). Throws ParseUtilError naming val and
  // the enumeration when neither matches.
  template <NamedEnum T>
  static T StringToEnum(std::string_view val);

 private:
  // The UTF-8 bytes of the key and IV texts, constants of the build.
  static const std::array<std::uint8_t, 32> m_aesKeyBytes;
  static const std::array<std::uint8_t, 16> m_aesIVBytes;

  template <class T>
  static constexpr bool kUnsupportedJsonType = false;

  static const rapidjson::Value* FindJsonMember(const rapidjson::Value& data, std::string_view key);
  static std::string JsonTextForm(const rapidjson::Value& node);
  static bool JsonToBool(const rapidjson::Value& node, std::string_view key);
  static std::int32_t JsonToInt32(const rapidjson::Value& node, std::string_view key);
  static std::int64_t JsonToInt64(const rapidjson::Value& node, std::string_view key);
  static float JsonToFloat(const rapidjson::Value& node, std::string_view key);
  [[noreturn]] static void ThrowNoEnumMember(std::string_view val, std::string_view typeName);
};

template <class T>
T ParseUtil::GetJsonValue(const rapidjson::Value& _data, std::string_view _key) {
  const rapidjson::Value* node = FindJsonMember(_data, _key);
  if constexpr (std::is_same_v<T, const rapidjson::Value*>) {
    return node;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (!node) return std::nullopt;
    return JsonTextForm(*node);
  } else if constexpr (std::is_same_v<T, bool>) {
    return node ? JsonToBool(*node, _key) : false;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return node ? JsonToInt32(*node, _key) : 0;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return node ? JsonToInt64(*node, _key) : 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return node ? JsonToFloat(*node, _key) : 0.0f;
  } else {
    static_assert(kUnsupportedJsonType<T>,
                  "GetJsonValue reads bool, int32_t, int64_t, float, "
                  "std::optional<std::string> or const rapidjson::Value*");
  }
}

template <NamedEnum T>
T ParseUtil::StringToEnum(std::string_view val) {
  using Names = EnumNames<T>;
  for (const auto& entry : Names::entries) {
    if (entry.name == val) return entry.value;
  }
  using Underlying = std::underlying_type_t<T>;
  if (auto number = detail::ParseInteger<Underlying>(val)) {
    for (const auto& entry : Names::entries) {
      if (static_cast<Underlying>(entry.value) == *number) return entry.value;
    }
  }
  ThrowNoEnumMember(val, Names::typeName);
}

}  // namespace TarnCore
