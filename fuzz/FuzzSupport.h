// What the fuzz targets share: one engine for the whole run (the readers
// that need a device: the data path, the bundle store, the UI toolkit),
// made on first use with its log off, a scratch folder of the process
// for inputs that must be files, and for the targets built with LuaJIT a
// script state driving a Lua module.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/EngineLog.h"

#if __has_include(<lua.hpp>)
#include <lua.hpp>
#endif

namespace tarn_fuzz {

inline engine::Engine& TheEngine() {
  static engine::Engine* engine = [] {
    engine::EngineLog::SetEnabled(false);
    engine::EngineLog::KeepEnabled(false);
    return new engine::Engine();  // never destroyed: workers may outlive main
  }();
  return *engine;
}

// A folder of this process, emptied of nothing: callers overwrite their files.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / ("tarn-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::string made = ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
    static struct Remover {
      std::string path;
      ~Remover() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
    } remover{made};
    return made;
  }();
  return dir;
}

// Writes the input to a scratch file and gives its path.
inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                               static_cast<std::streamsize>(size));
  return path;
}

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A record read from the input either is refused or writes back as text
// that reads as the same record; anything else is a finding.
template <class Record>
void CheckRoundTrip(const uint8_t* data, size_t size) {
  auto record = Record::FromJson(Text(data, size));
  if (!record) return;
  const std::string once = record->ToJson();
  auto again = Record::FromJson(once);
  if (!again || again->ToJson() != once) __builtin_trap();
}

// A server's record that the typed reader takes reads the same through the
// lenient one of stored records: typing only ever refuses.
template <class Record>
void CheckTypedAgreesWithLenient(const uint8_t* data, size_t size) {
  auto typed = Record::FromServerJson(Text(data, size));
  if (!typed) return;
  auto lenient = Record::FromJson(Text(data, size));
  if (!lenient || lenient->ToJson() != typed->ToJson()) __builtin_trap();
}

#if __has_include(<lua.hpp>)
// A Lua state of the whole run with the standard libraries and script
// compiled as the global "fuzz_script"; a script that does not compile
// stops the run.
inline lua_State* ScriptState(const char* script) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, script) != 0) std::abort();
  lua_setglobal(L, "fuzz_script");
  return L;
}

// Calls fuzz_script(module, blob, mode, rest): module is what open returns,
// mode the input's first byte modulo modes, rest the bytes after it (the
// input must not be empty). Gives lua_pcall's status, the error on top.
inline int CallScript(lua_State* L, lua_CFunction open, const void* blob, size_t blob_size, int modes,
                      const uint8_t* data, size_t size) {
  lua_getglobal(L, "fuzz_script");
  lua_pushcfunction(L, open);
  lua_call(L, 0, 1);
  lua_pushlstring(L, static_cast<const char*>(blob), blob_size);
  lua_pushinteger(L, data[0] % modes);
  lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
  return lua_pcall(L, 4, 0, 0);
}
#endif

}  // namespace tarn_fuzz
