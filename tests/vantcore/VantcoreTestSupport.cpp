// The shared pieces of the vantcore tests: loading the library once per test
// process, the recorders behind every callback, the inbox they fill and the
// fixture that gives every test a clean library and a scratch folder.
#include "VantcoreTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vantcore_test {

// Loads the library, registers recording callbacks with it and turns each callback into a line of
// text that tests can compare. The callbacks have no context argument, so they all write to one
// shared inbox, guarded by a lock because they may come on another thread. A test registers the
// callbacks it needs, calls the library, then flushes or waits before it reads the inbox. The
// fixture resets the library and empties the inbox around each test, since both outlive a single
// test.
void* Library() {
  // Never closed: the framework keeps it loaded for the life of the process.
  static void* handle = [] {
    void* opened = dlopen(VANTCORE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    return opened;
  }();
  return handle;
}

// The library is opened with local visibility, so its functions are reached by name through here.
// An unknown name gives null.
void* Symbol(const char* name) { return dlsym(Library(), name); }

// Takes ownership of a string from the library: copies it, then releases it with free, so the
// pointer must not be used afterwards. Null becomes an empty optional, which keeps it apart from
// an empty string.
std::optional<std::string> Take(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

// Frees the text through Take. Null or broken JSON marks the test as failed but still returns a
// document, so the caller goes on running and should check the type before reading members.
rapidjson::Document Parse(char* json) {
  rapidjson::Document doc;
  std::optional<std::string> text = Take(json);
  if (!text) {
    ADD_FAILURE() << "read-back returned NULL";
    doc.SetNull();
    return doc;
  }
  if (doc.Parse(text->c_str()).HasParseError()) ADD_FAILURE() << "read-back is not JSON: " << *text;
  return doc;
}

// Writes the value without spaces and with members in their stored order, so two objects with the
// same members in another order give different text.
std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// Keeps null and empty apart: null gives the bare word null, "" gives two quote marks. Quotes
// inside the text are not escaped.
std::string Quote(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

Inbox& Inbox::Get() {
  static Inbox inbox;
  return inbox;
}

// Stores the call with the thread it came on, wakes the waiters, then runs the hook on that same
// thread. The hook is swapped out under the lock, so it runs for one delivery, and it is called
// after the lock is released, so it may use the inbox itself without a deadlock.
void Inbox::Add(std::string call) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    deliveries_.push_back({std::move(call), std::this_thread::get_id()});
    hook.swap(hook_);
  }
  arrived_.notify_all();
  if (hook) hook();
}

// Waits for at least this many deliveries since the last Clear, and returns at once if they are
// already there. False means the time ran out.
bool Inbox::WaitFor(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return arrived_.wait_for(guard, limit, [&] { return deliveries_.size() >= count; });
}

std::vector<Delivery> Inbox::Deliveries() {
  std::lock_guard<std::mutex> guard(lock_);
  return deliveries_;
}

// Works on the copy made by Deliveries, so the lock is not held while the texts are gathered.
std::vector<std::string> Inbox::Calls() {
  std::vector<std::string> calls;
  for (const Delivery& delivery : Deliveries()) calls.push_back(delivery.call);
  return calls;
}

// Arms the hook for the next delivery and replaces one that has not run yet.
void Inbox::SetHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = std::move(hook);
}

void Inbox::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  deliveries_.clear();
  hook_ = nullptr;
}

// The flag stays set, so a Wait that starts after Open returns at once and no wake-up can be
// missed.
void Gate::Open() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
  }
  opened_.notify_all();
}

// Returns false if the gate is still shut at the limit, so a blocked callback cannot hang the test
// run for good.
bool Gate::Wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(lock_);
  return opened_.wait_for(guard, limit, [&] { return open_; });
}

namespace {

std::string N(int32_t value) { return std::to_string(value); }
void Record(std::string call) { Inbox::Get().Add(std::move(call)); }

// This and the recorders below copy their string arguments into the text before returning, so
// nothing depends on how long the library keeps them. Code 0 with no error, for example, is
// recorded as CAccountDidLoginFinished(0, null).
void OnLoginFinished(int32_t code, const char* error) {
  Record("CAccountDidLoginFinished(" + N(code) + ", " + Quote(error) + ")");
}
void OnLoginCancel() { Record("CAccountDidLoginCancel()"); }
void OnLogoutFinished(int32_t from) { Record("CAccountDidLogoutFinished(" + N(from) + ")"); }
void OnBindingFinished(const char* result, int32_t code) {
  Record("CAccountDidBindingFinished(" + Quote(result) + ", " + N(code) + ")");
}
void OnShareFinished(int32_t code) { Record("CAccountDidShareFinished(" + N(code) + ")"); }

void OnRewardFinished(const char* error) { Record("CGameRewardFinished(" + Quote(error) + ")"); }
void OnFullScreenFinished(const char* error) { Record("CGameFullSrceenFinished(" + Quote(error) + ")"); }
void OnSplashFinished(const char* error) { Record("CGameSplashFinished(" + Quote(error) + ")"); }
void OnBannerClick() { Record("CGameBannerAdClick()"); }
void OnInformationClick() { Record("CGameInfomationAdClick()"); }
void OnInteractionClick() { Record("CGameInteractionAdClick()"); }

void OnJoinRoom(int32_t code, const char* room, int32_t member) {
  Record("CGameVoiceDidJoinRoom(" + N(code) + ", " + Quote(room) + ", " + N(member) + ")");
}
void OnStatusUpdate(int32_t status, const char* room, int32_t member) {
  Record("CGameVoiceDidStatusUpdate(" + N(status) + ", " + Quote(room) + ", " + N(member) + ")");
}
void OnQuitRoom(int32_t code, const char* room) {
  Record("CGameVoiceDidQuitRoom(" + N(code) + ", " + Quote(room) + ")");
}
void OnUploadFile(int32_t code, const char* path, const char* id) {
  Record("CGameVoiceDidUpdloadFile(" + N(code) + ", " + Quote(path) + ", " + Quote(id) + ")");
}
void OnDownloadFile(int32_t code, const char* path, const char* id) {
  Record("CGameVoiceDidDownloadFile(" + N(code) + ", " + Quote(path) + ", " + Quote(id) + ")");
}
void OnPlayRecordedFile(int32_t code, const char* path) {
  Record("CGameVoiceDidPlayRecordedFile(" + N(code) + ", " + Quote(path) + ")");
}
void OnApplyMessageKey(int32_t code) { Record("CGameVoiceDidApplyMessageKey(" + N(code) + ")"); }
void OnSpeechToText(int32_t code, const char* id, const char* result) {
  Record("CGameVoiceDidSpeechToText(" + N(code) + ", " + Quote(id) + ", " + Quote(result) + ")");
}
void OnStreamSpeechToText(int32_t code, int32_t error, const char* result) {
  Record("CGameVoiceDidStreamSpeechToText(" + N(code) + ", " + N(error) + ", " + Quote(result) + ")");
}

}  // namespace

// The order of the arguments decides which event reaches which recorder. The logout and share
// recorders have the same signature, so swapping them would compile and merely record the wrong
// name.
void RegisterAccount() {
  VC(CAccountSetCallback)(OnLoginFinished, OnLoginCancel, OnLogoutFinished, OnBindingFinished, OnShareFinished);
}

void RegisterAds() {
  VC(CGameRewardSetCallback)(OnRewardFinished);
  VC(CGameFullSrceenSetCallback)(OnFullScreenFinished);
  VC(CGameSplashSetCallback)(OnSplashFinished);
  VC(CGameBannerAdClickCallback)(OnBannerClick);
  VC(CGameInfomationAdClickCallback)(OnInformationClick);
  VC(CGameInteractionAdClickCallback)(OnInteractionClick);
}

// Join and status update share a signature, as do upload and download, so the compiler cannot
// catch a mix-up in this order.
void RegisterVoice() {
  VC(CGameVoiceSetCallback)(OnJoinRoom, OnStatusUpdate, OnQuitRoom, OnUploadFile, OnDownloadFile,
                            OnPlayRecordedFile, OnApplyMessageKey, OnSpeechToText, OnStreamSpeechToText);
}

// Waits up to 5 seconds for pending callbacks, so the inbox can be read afterwards. A failed
// assertion leaves this function but not the test that called it.
void Flush() { ASSERT_EQ(VC(vantcore_control_flush)(5000), 1) << "callbacks still pending after 5 s"; }

// Clears the inbox after the reset, so calls recorded up to then do not count for the new test.
// The process id and a running counter make the folder name, such as vantcore-test-4242-0 and then
// vantcore-test-4242-1, so parallel processes and successive tests do not share one.
void VantcoreTest::SetUp() {
  unsetenv("TARN_DEVICE_DIR");
  VC(vantcore_control_reset)();
  Inbox::Get().Clear();
  static std::atomic<int> counter{0};
  tempDir_ = std::filesystem::temp_directory_path() /
             ("vantcore-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(tempDir_);
}

// Resets the library before the folder goes away. The error code form of remove_all does not throw
// on a failed delete, so leftover files do not fail the test.
void VantcoreTest::TearDown() {
  VC(vantcore_control_reset)();
  Inbox::Get().Clear();
  unsetenv("TARN_DEVICE_DIR");
  std::error_code error;
  std::filesystem::remove_all(tempDir_, error);
}

// Creates missing parent folders and replaces an existing file. Binary mode keeps line ends as
// given.
void VantcoreTest::WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << "could not write " << path;
}

}  // namespace vantcore_test
