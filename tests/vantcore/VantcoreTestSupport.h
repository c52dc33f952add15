// What every vantcore test needs: the library opened with dlopen and its
// functions found by name (VC(CAccountLogin)() calls the dlsym'd function
// with the type vantcore.h gives it), the texts it hands back taken over and
// freed, JSON read-backs parsed, recorders for every callback that put a
// readable line in an inbox, and a fixture that resets the library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "vantcore.h"
#include "vantcore_control.h"

namespace vantcore_test {

void* Library();
void* Symbol(const char* name);  // nullptr when not exported

// The function as the library exports it; throws (failing the test with the
// name) when it is missing.
template <typename F>
F* Fn(const char* name) {
  void* symbol = Symbol(name);
  if (symbol == nullptr) throw std::runtime_error(std::string("vantcore does not export ") + name);
  return reinterpret_cast<F*>(symbol);
}

#define VC(name) ::vantcore_test::Fn<decltype(name)>(#name)

// Copies a text the library returned and frees it; absent stays absent.
std::optional<std::string> Take(char* text);
// Parses a JSON read-back and frees it.
rapidjson::Document Parse(char* json);
// A JSON value written back as compact text, for whole-value comparisons.
std::string Compact(const rapidjson::Value& value);

// "name(arg, arg)" lines for deliveries: texts quoted, absent as null.
std::string Quote(const char* text);

struct Delivery {
  std::string call;
  std::thread::id thread;
};

// Where the recorders put what they receive, and how a test waits for it.
class Inbox {
 public:
  static Inbox& Get();
  void Add(std::string call);
  // Waits up to a generous limit until at least count deliveries arrived.
  bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::vector<Delivery> Deliveries();
  std::vector<std::string> Calls();
  // Runs once, inside the next delivery's callback, after it is recorded.
  void SetHook(std::function<void()> hook);
  void Clear();

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Delivery> deliveries_;
  std::function<void()> hook_;
};

// A gate a callback can wait at until the test opens it.
class Gate {
 public:
  void Open();
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Registers recorders for every callback of a service.
void RegisterAccount();
void RegisterAds();
void RegisterVoice();

// Waits until the library's callback thread is idle, failing the test if not.
void Flush();

// Resets the library and the inbox around every test, and gives it a fresh
// temporary folder.
class VantcoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& TempDir() const { return tempDir_; }
  void WriteFile(const std::filesystem::path& path, const std::string& content);

 private:
  std::filesystem::path tempDir_;
};

}  // namespace vantcore_test
