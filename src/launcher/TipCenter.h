// TipCenter: the texts of the update screens and the launcher, looked up by
// key in the player's language. They come from the text table
// "Json/TipsConfig" (a JSON resource, so an update may replace it):
//
//   { "tips": [ { "name": "check_update", "en": "Checking for updates",
//                 "zh_cn": "正在检查更新" }, ... ] }
//
// Each entry maps its members (its "name" too) to their texts; the member
// named by the language mark ("en", "zh_cn") is the text in that language.
// The first entry of a key wins. The table may have come from a server, so
// an entry that is not an object, lacks a string "name" or has a member that
// is not a string is skipped with a warning, and the text is parsed to a
// bounded depth.
//
// Without a table among the resources the framework's own (content/res/
// Json/TipsConfig.json, compiled in) is read, so the screens are never
// without words; a table that is there but unreadable leaves every text
// empty, as the game shipped it. Texts that are formats carry "{0}".
//
// One instance per engine, made on first use. Main thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace TarnCore {

class TipCenter {
 public:
  static TipCenter& Instance();

  // Empties the texts and reads the table again.
  void InitTips();
  // The text of key in the current language; "" when the key or that
  // language is missing.
  std::string GetTipStr(const std::string& key) const;
  // GetTipStr(key) with every "{0}" replaced by arg.
  std::string GetTipStr(const std::string& key, const std::string& arg) const;
  static std::string Format(std::string text, const std::string& arg);
  // Adds the entries of a table's text to the texts; where names the table
  // in the warnings.
  void ReadTable(std::string_view json, const std::string& where);

  size_t Count() const { return tipsMap.size(); }

 private:
  std::map<std::string, std::map<std::string, std::string>> tipsMap;
};

}  // namespace TarnCore
