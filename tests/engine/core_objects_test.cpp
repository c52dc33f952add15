// The engine core as the framework relies on it: hook order, deferred
// destruction with weak handles, guarded callbacks, routines, clocks, input,
// preferences and the log.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <algorithm>

#include "EngineTest.h"
#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

using namespace engine;
using tarn_test::EngineTest;

namespace {
// Drives the engine frame by frame and checks what hooks, object lookups, clocks, input, device
// paths, preferences and the log report afterwards. Recorder components write tagged entries such
// as "a:update" through this pointer into the list owned by the running CoreTest, so the order
// across several objects reads as one sequence. The pointer is set before a test body runs and
// must stay valid until the engine has destroyed its components. The preferences test uses no
// fixture and builds its own engines, one after another, on the same directory.
std::vector<std::string>* g_calls = nullptr;

class Recorder : public Component {
 public:
  explicit Recorder(std::string tag = "r") : tag_(std::move(tag)) {}
  std::string tag_;
  bool throwInUpdate = false;

 protected:
  void Note(const char* what) { g_calls->push_back(tag_ + ":" + what); }
  void OnCreate() override { Note("create"); }
  void OnStart() override { Note("start"); }
  void OnUpdate() override {
    // Recorded before the throw, so a failing update still leaves its entry in the list.
    Note("update");
    if (throwInUpdate) throw std::runtime_error("boom in " + tag_);
  }
  void OnLateUpdate() override { Note("late"); }
  void OnDestroy() override { Note("destroy"); }
};

class CoreTest : public EngineTest {
 protected:
  CoreTest() { g_calls = &calls; }
  ~CoreTest() override {
    // The list is a member of this class and dies before the base's members. Left to the base, the
    // engine would run its destroy hooks against a list that is already gone.
    engine_.reset();  // destruction hooks still record
    g_calls = nullptr;
  }
  std::vector<std::string> calls;
};
}  // namespace

TEST_F(CoreTest, CreationHookRunsInsideAddComponentAndStartBeforeFirstFrame) {
  auto* o = SceneObject::Create("a");
  o->AddComponent<Recorder>("a");
  EXPECT_EQ(calls, (std::vector<std::string>{"a:create"}));
  Frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"a:create", "a:start", "a:update", "a:late"}));
}

TEST_F(CoreTest, HooksRunInCreationOrderAndAComponentAddedMidFrameStartsNextFrame) {
  SceneObject::Create("first")->AddComponent<Recorder>("1");
  SceneObject::Create("second")->AddComponent<Recorder>("2");
  Frame();
  calls.clear();
  SceneObject::Create("third")->AddComponent<Recorder>("3");
  // Drops "3:create", which AddComponent recorded at once, so the list holds only the coming
  // frame.
  calls.clear();
  Frame();
  // Hooks run phase by phase across the components, not component by component: the newcomer's
  // start precedes even the updates of older components, and its own first update follows in the
  // same frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"3:start", "1:update", "2:update", "3:update", "1:late", "2:late",
                                             "3:late"}));
}

TEST_F(CoreTest, DestroyIsDeferredToTheEndOfTheFrameAndHandlesTurnNull) {
  auto* parent = SceneObject::Create("parent");
  auto* child = SceneObject::Create("child", parent);
  Ref<Recorder> c = child->AddComponent<Recorder>("c");
  Ref<SceneObject> p = parent;
  Frame();
  Destroy(parent);
  // Destroy has only scheduled the removal: handles and lookup still answer until the next frame
  // ends, and the child then goes with its parent.
  EXPECT_TRUE(p);
  EXPECT_TRUE(c);
  EXPECT_EQ(SceneObject::Find("child"), child);
  Frame();
  EXPECT_FALSE(p);
  EXPECT_FALSE(c);
  EXPECT_EQ(SceneObject::Find("child"), nullptr);
  EXPECT_EQ(calls.back(), "c:destroy");
}

TEST_F(CoreTest, AnExceptionInOneCallbackIsReportedAndTheOthersRun) {
  auto* bad = SceneObject::Create("bad")->AddComponent<Recorder>("bad");
  bad->throwInUpdate = true;
  SceneObject::Create("good")->AddComponent<Recorder>("good");
  int reported = 0;
  int id = EngineLog::AddUncaughtExceptionListener([&](std::exception_ptr) { reported++; });
  Frame();
  // The listener refers to the local counter and the engine outlives this body, so it is removed
  // before the counter goes out of scope.
  EngineLog::RemoveUncaughtExceptionListener(id);
  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(log_.Contains("std.runtime_error: boom in bad"));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "good:update"), calls.end());
  // The throw costs the component only the rest of that one hook; its late update still runs in
  // the same frame.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "bad:late"), calls.end());
}

TEST_F(CoreTest, FindByNameSeesOnlyLiveActiveObjects) {
  auto* a = SceneObject::Create("same");
  auto* b = SceneObject::Create("same");
  EXPECT_EQ(SceneObject::Find("same"), a);
  a->SetActive(false);
  // With two objects of one name the earlier one is found, until deactivating it lets the search
  // reach the second.
  EXPECT_EQ(SceneObject::Find("same"), b);
  auto* child = SceneObject::Create("leaf", b);
  EXPECT_EQ(b->FindChild("leaf"), child);
  b->SetActive(false);
  // The leaf itself was never switched off; an inactive parent is enough to hide it from the
  // search by name.
  EXPECT_EQ(SceneObject::Find("leaf"), nullptr);
  EXPECT_FALSE(child->activeInHierarchy());
}

TEST_F(CoreTest, KeptAcrossLoadsMarksTheWholeHierarchy) {
  auto* root = SceneObject::Create("root");
  auto* child = SceneObject::Create("child", root);
  child->KeepAcrossLoads();
  EXPECT_TRUE(root->keptAcrossLoads());
  EXPECT_FALSE(SceneObject::Create("other")->keptAcrossLoads());
}

TEST_F(CoreTest, ClocksFollowTheStepsAndTheTimeScale) {
  Frame(0.5f);
  Time::SetTimeScale(0.5f);
  Frame(0.2f);
  EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 0.2f);
  EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.1f);
  // Game time is 0.5 * 1 + 0.2 * 0.5 = 0.6 and unscaled time 0.5 + 0.2 = 0.7: the new scale leaves
  // time already counted as it was.
  EXPECT_NEAR(Time::GameTime(), 0.6, 1e-6);
  EXPECT_NEAR(Time::UnscaledTime(), 0.7, 1e-6);
  EXPECT_EQ(Time::FrameCount(), 2);
  EXPECT_GE(Time::RealtimeSinceStartup(), 0.0);
}

TEST_F(CoreTest, AKeyIsDownForExactlyOneFrameAndHeldUntilReleased) {
  Input::PressKey(KeyCode::Escape);
  // A press made between frames stays invisible until the next frame takes it up.
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  Frame();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
  Frame();
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
  Input::PressKey(KeyCode::Escape);  // still held: no new press
  Frame();
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  Input::ReleaseKey(KeyCode::Escape);
  Frame();
  EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
  Input::SetTouches({Touch{1, {10, 20}, {}, TouchPhase::Began}});
  Frame();
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).position, (Vector2{10, 20}));
  Frame();
  // Touches last one frame unless set again, unlike a key, which stays held until released.
  EXPECT_EQ(Input::TouchCount(), 0);
}

TEST_F(CoreTest, DevicePathsFollowTheAndroidLayout) {
  auto dir = engine_->deviceDir().string();
  EXPECT_EQ(Application::PersistentDataPath(), dir + "/files");
  EXPECT_EQ(Application::DataPath(), dir + "/base.apk");
  EXPECT_EQ(Application::StreamingAssetsPath(), "jar:file://" + dir + "/base.apk!/assets");
  EXPECT_EQ(Application::Platform(), RuntimePlatform::Android);
  EXPECT_TRUE(std::filesystem::is_directory(Application::PersistentDataPath()));
}

TEST(PrefsTest, ValuesSurviveARestartOfTheDeviceAndACorruptFileIsDiscarded) {
  auto dir = std::filesystem::temp_directory_path() / ("tarn-prefs-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    Engine e(EngineOptions{dir});
    Prefs::SetString("splash_code", "abc");
    Prefs::SetInt("n", 7);
    Prefs::SetFloat("f", 1.5f);
    Prefs::SetString("gone", "x");
    Prefs::DeleteKey("gone");
  }
  {
    Engine e(EngineOptions{dir});
    EXPECT_EQ(Prefs::GetString("splash_code"), "abc");
    EXPECT_EQ(Prefs::GetInt("n"), 7);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("f"), 1.5f);
    EXPECT_FALSE(Prefs::HasKey("gone"));
    EXPECT_EQ(Prefs::GetInt("splash_code", -1), -1);  // wrong type reads as the fallback
  }
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the next engine opens the file.
  std::ofstream(dir / "prefs.json") << "{not json";
  {
    Engine e(EngineOptions{dir});
    EXPECT_FALSE(Prefs::HasKey("n"));
    Prefs::SetInt("n", 1);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(CoreTest, TheDisabledLogDropsMessagesBeforeTheListeners) {
  EngineLog::Info("seen");
  EngineLog::SetEnabled(false);
  EngineLog::Error("dropped");
  EngineLog::SetEnabled(true);
  // Checked after logging is enabled again, so a message that was merely held back and delivered
  // late would show up too.
  EXPECT_TRUE(log_.Contains("seen"));
  EXPECT_FALSE(log_.Contains("dropped"));
}
