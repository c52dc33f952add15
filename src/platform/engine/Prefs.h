// Persistent preferences of the application: small typed values by key, kept
// in the device's prefs.json. Every change is written through at once (by an
// atomic replace), so a killed process loses nothing that was set.
#pragma once

#include <string>

namespace engine {

class Prefs {
 public:
  static bool HasKey(const std::string& key);
  static std::string GetString(const std::string& key, const std::string& fallback = "");
  static int GetInt(const std::string& key, int fallback = 0);
  static float GetFloat(const std::string& key, float fallback = 0);
  static void SetString(const std::string& key, const std::string& value);
  static void SetInt(const std::string& key, int value);
  static void SetFloat(const std::string& key, float value);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
};

}  // namespace engine
