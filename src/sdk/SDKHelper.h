// SDKHelper: what every bridge class shares with the native phone-services
// library "vantcore": finding its functions by name on first use, taking over
// the texts it returns, its yes/no rule, and converting text dictionaries
// between the framework and native handles.
//
// The library is opened with dlopen the first time any function is needed.
// Where it is looked for: the file named by the environment variable
// TARN_VANTCORE_LIBRARY when set, else the file the build produced, else
// "libvantcore.so" through the loader's own search path. A function the
// library does not export fails the call that needed it with
// SDKMissingFunction, whose text names the function; the lookup is retried on
// the next call, so nothing is cached as missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace TarnCore {

// A native function (or the library itself) could not be found.
class SDKMissingFunction : public std::runtime_error {
 public:
  SDKMissingFunction(const std::string& function, const std::string& reason);
  const std::string& Function() const { return m_function; }

 private:
  std::string m_function;
};

using SDKTextMap = std::map<std::string, std::string>;

class SDKHelper {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";

  // The address of the exported function `name`. Throws SDKMissingFunction
  // when the library cannot be opened or does not export it.
  static void* Symbol(const char* name);
  // The file the library was opened from (opens it if needed).
  static std::string LibraryPath();

  // Copies a text the library returned in a C-heap buffer and frees the
  // buffer; null stays absent.
  static std::optional<std::string> TakeText(char* text);
  // Same, discarding the text (for results a caller ignores).
  static void FreeText(char* text);
  // Native yes/no answers: only the int 1 is yes.
  static bool IsYes(int32_t value) { return value == 1; }
  // Text handed to the library: absent becomes null.
  static const char* Arg(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

  static void* DictionaryMake();
  static void DictionaryAdd(void* dict, const std::string& key, const std::string& value);
  // A new native dictionary with every pair of eventData, in its order.
  static void* ToDictionary(const SDKTextMap& eventData);
  // A new map from a native dictionary; a later equal key wins. Neither the
  // handle nor the cursor is released (the library owns them).
  static SDKTextMap ParseDictionary(void* dict);
};

// One native function, found by name at its first call and kept afterwards.
// Declare it where it is called:
//   static NativeFunction<decltype(CAccountLogin)> fn("CAccountLogin");
//   fn();
// F is the function type vantcore.h declares; its functions are never linked.
template <class F>
class NativeFunction;

template <class R, class... A>
class NativeFunction<R(A...)> {
 public:
  using Pointer = R (*)(A...);
  constexpr explicit NativeFunction(const char* name) : m_name(name) {}

  Pointer Get() {
    Pointer fn = m_fn.load(std::memory_order_acquire);
    if (fn == nullptr) {
      fn = reinterpret_cast<Pointer>(SDKHelper::Symbol(m_name));
      m_fn.store(fn, std::memory_order_release);
    }
    return fn;
  }
  template <class... Args>
  R operator()(Args&&... args) {
    return Get()(std::forward<Args>(args)...);
  }
  const char* Name() const { return m_name; }

 private:
  const char* m_name;
  std::atomic<Pointer> m_fn{nullptr};
};

}  // namespace TarnCore

// Calls the native function `name` (a vantcore.h declaration), found on first use.
#define VANTCORE_CALL(name, ...)                                              \
  ([&]() -> decltype(auto) {                                                  \
    static ::TarnCore::NativeFunction<decltype(name)> vantcore_fn_(#name);    \
    return vantcore_fn_(__VA_ARGS__);                                         \
  }())
