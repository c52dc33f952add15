// Opening the native library, and the helpers every bridge class shares.
#include "sdk/SDKHelper.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "vantcore/vantcore.h"

#ifndef TARN_VANTCORE_BUILT_LIBRARY
// With this empty default, OpenLibrary leaves the built file out of its candidates and goes
// straight to the loader's search path.
#define TARN_VANTCORE_BUILT_LIBRARY ""
#endif

namespace TarnCore {

SDKMissingFunction::SDKMissingFunction(const std::string& function, const std::string& reason)
    : std::runtime_error("vantcore function " + function + " is not available: " + reason), m_function(function) {}

namespace {

// The lock covers opening. Once handle is set, neither it nor path changes again and the library
// is never closed, so the addresses NativeFunction keeps stay valid.
struct Library {
  std::mutex lock;
  void* handle = nullptr;
  std::string path;
  std::string failure;
};

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds it constructed.
Library& TheLibrary() {
  static Library library;
  return library;
}

// Opens the library once; a failed open is tried again on the next call, so
// a library installed later (or an environment fixed by a test) is found.
void* OpenLibrary(std::string& failure) {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> guard(library.lock);
  if (library.handle != nullptr) return library.handle;
  std::string candidates[3];
  int count = 0;
  // A non-empty variable is the only candidate: if that file fails to open, nothing else is tried.
  // An empty value counts as unset.
  if (const char* env = std::getenv("TARN_VANTCORE_LIBRARY"); env != nullptr && *env != '\0') {
    candidates[count++] = env;
  } else {
    if (*TARN_VANTCORE_BUILT_LIBRARY != '\0') candidates[count++] = TARN_VANTCORE_BUILT_LIBRARY;
    candidates[count++] = std::string("lib") + SDKHelper::VANTCoreDLL + ".so";
  }
  std::string reasons;
  for (int i = 0; i < count; ++i) {
    // RTLD_NOW makes unresolved function references fail here instead of at some later call;
    // RTLD_LOCAL keeps the library's symbols out of global lookup, so they are reached through
    // this handle.
    void* handle = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      library.handle = handle;
      library.path = candidates[i];
      return handle;
    }
    // dlerror clears its message as it returns it, so it is read once, before the next dlopen can
    // replace it.
    const char* why = dlerror();
    if (!reasons.empty()) reasons += "; ";
    reasons += why != nullptr ? why : candidates[i] + ": cannot be opened";
  }
  // Reasons keep the order of the attempts: two failed candidates give "(first reason; second
  // reason)".
  failure = "library " + std::string(SDKHelper::VANTCoreDLL) + " cannot be opened (" + reasons + ")";
  return nullptr;
}

}  // namespace

void* SDKHelper::Symbol(const char* name) {
  std::string failure;
  void* handle = OpenLibrary(failure);
  if (handle == nullptr) throw SDKMissingFunction(name, failure);
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw SDKMissingFunction(name, "not exported by " + TheLibrary().path);
  return symbol;
}

std::string SDKHelper::LibraryPath() {
  std::string failure;
  // No particular function was asked for, so a placeholder fills the name in the error.
  if (OpenLibrary(failure) == nullptr) throw SDKMissingFunction("(library)", failure);
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> guard(library.lock);
  return library.path;
}

std::optional<std::string> SDKHelper::TakeText(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  // The buffer must come from malloc's heap, and the caller's pointer is dead after this.
  std::free(text);
  return copy;
}

void SDKHelper::FreeText(char* text) { std::free(text); }

void* SDKHelper::DictionaryMake() { return VANTCORE_CALL(CDictionaryMake); }

void SDKHelper::DictionaryAdd(void* dict, const std::string& key, const std::string& value) {
  VANTCORE_CALL(CDictionaryAdd, dict, key.c_str(), value.c_str());
}

void* SDKHelper::ToDictionary(const SDKTextMap& eventData) {
  // The new handle passes to the caller; nothing here releases it.
  void* dict = DictionaryMake();
  for (const auto& [key, value] : eventData) DictionaryAdd(dict, key, value);
  return dict;
}

SDKTextMap SDKHelper::ParseDictionary(void* dict) {
  SDKTextMap result;
  void* cursor = VANTCORE_CALL(CDictionayAllKeys, dict);
  while (VANTCORE_CALL(CDictionayHasNext, dict, cursor) == 1) {
    void* key = VANTCORE_CALL(CDictionayNextKey, dict, cursor);
    std::optional<std::string> name = TakeText(VANTCORE_CALL(Safe2String, key));
    // Both texts are taken before the key is checked, so skipping a pair still frees its value's
    // buffer.
    std::optional<std::string> value = TakeText(VANTCORE_CALL(CDictionayNextStringValue, dict, cursor, key));
    // A pair whose key has no text cannot be a map entry; an absent value
    // reads as the empty text so the key is not lost.
    if (!name) continue;
    result[*name] = value.value_or(std::string());
  }
  return result;
}

}  // namespace TarnCore
