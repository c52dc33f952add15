// The static facades (Time, Input, Screen, Application) over the current
// engine's state.
#include <chrono>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/Time.h"

namespace engine {

namespace {
// The facades reach their state through here, so using it with no engine current throws
// std::logic_error. Nothing is cached, so a change of current engine shows at the next call.
EngineState& S() { return Engine::Current().state(); }
}  // namespace

float Time::DeltaTime() { return S().deltaTime; }
float Time::UnscaledDeltaTime() { return S().unscaledDeltaTime; }
float Time::TimeScale() { return S().timeScale; }
// A negative scale becomes 0, which freezes game time. The new value counts from the next Step;
// the current frame's deltaTime is already computed.
void Time::SetTimeScale(float scale) { S().timeScale = scale < 0 ? 0 : scale; }
double Time::GameTime() { return S().gameTime; }
double Time::UnscaledTime() { return S().unscaledTime; }
// Measured on the steady clock from the creation of the engine's state, so it advances without
// Step and ignores the time scale.
double Time::RealtimeSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - S().startedAt).count();
}
float Time::FixedDeltaTime() { return S().fixedDeltaTime; }
// Zero or less stops the fixed steps, as RunFixedSteps tests for it.
void Time::SetFixedDeltaTime(float dt) { S().fixedDeltaTime = dt; }
int64_t Time::FrameCount() { return S().frameCount; }

bool Input::GetKeyDown(KeyCode key) { return S().downThisFrame.count(key) != 0; }
bool Input::GetKey(KeyCode key) { return S().held.count(key) != 0; }
int Input::TouchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int index) {
  auto& t = S().touches;
  // An index out of range yields a default Touch instead of an error.
  return index >= 0 && index < static_cast<int>(t.size()) ? t[index] : Touch{};
}
const std::vector<Touch>& Input::Touches() { return S().touches; }
void Input::PressKey(KeyCode key) {
  S().pressedPending.insert(key);
  // Cancels a release still waiting, or Step would drop the key right after taking the press.
  // ReleaseKey leaves a waiting press alone, so a quick tap is still seen as down.
  S().releasedPending.erase(key);
}
void Input::ReleaseKey(KeyCode key) { S().releasedPending.insert(key); }
void Input::SetTouches(std::vector<Touch> touches) {
  S().touchesPending = std::move(touches);
  S().touchesFed = true;
}

int Screen::Width() { return S().screenWidth; }
int Screen::Height() { return S().screenHeight; }
void Screen::SetSize(int width, int height) {
  S().screenWidth = width;
  S().screenHeight = height;
}
int Screen::SleepTimeout() { return S().sleepTimeout; }
void Screen::SetSleepTimeout(int timeout) { S().sleepTimeout = timeout; }

RuntimePlatform Application::Platform() { return RuntimePlatform::Android; }
bool Application::IsMobilePlatform() { return true; }
bool Application::IsEditor() { return false; }
int Application::TargetFrameRate() { return S().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { S().targetFrameRate = fps; }
std::string Application::PersistentDataPath() { return (S().deviceDir / "files").string(); }
std::string Application::DataPath() { return (S().deviceDir / "base.apk").string(); }
// A URL that points inside the package, not a plain path that file functions can open.
std::string Application::StreamingAssetsPath() { return "jar:file://" + DataPath() + "!/assets"; }
std::string Application::TemporaryCachePath() { return (S().deviceDir / "cache").string(); }
// Only records the request; the quit hooks run from Engine::Quit.
void Application::Quit() { S().quitRequested = true; }
bool Application::QuitRequested() { return S().quitRequested; }
int Application::AddLowMemoryListener(std::function<void()> listener) {
  int id = S().nextListenerId++;
  S().lowMemoryListeners[id] = std::move(listener);
  return id;
}
void Application::RemoveLowMemoryListener(int id) { S().lowMemoryListeners.erase(id); }
void Application::OpenURL(const std::string& url) {
  S().openedUrls.push_back(url);
  // Calls a copy, so the listener may replace or clear itself while it runs.
  if (auto listener = S().openUrlListener) listener(url);
}
const std::vector<std::string>& Application::OpenedURLs() { return S().openedUrls; }
void Application::SetOpenURLListener(std::function<void(const std::string&)> listener) {
  S().openUrlListener = std::move(listener);
}

}  // namespace engine
