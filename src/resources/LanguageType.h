// The player's language and its mark, the short text that selects tip texts
// and the UI font ("zh_cn", "en").
#pragma once

#include <cstdint>
#include <string>

namespace TarnCore {

enum class LanguageType : std::int32_t { None = 0, Zh_cn = 1, En = 2 };

// "zh_cn", "en", or "" for any other value.
inline std::string LanguageMark(LanguageType language) {
  switch (language) {
    case LanguageType::Zh_cn: return "zh_cn";
    case LanguageType::En: return "en";
    default: return "";
  }
}

}  // namespace TarnCore
