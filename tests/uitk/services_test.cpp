// The toolkit's services: its timers ticking in the frame loop, the font
// registry with aliases, and textures with user counts.
#include <gtest/gtest.h>

#include "UiTest.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/Timers.h"

namespace {

using namespace uitk;
using tarn_test::UiTest;

// Runs the toolkit's timers, fonts and textures against a real engine and checks their state after
// a known number of frames. Timer callbacks note the frame they ran in, so a test can compare
// exact frame numbers with interval and frame length. A timer is recognised by its owner and name
// and not by its function, which is what lets a freshly built callback restart, find or remove an
// earlier one. The font and texture tests change shared registries or scene objects and then check
// what is left after clearing or disposing.
class TimerTest : public UiTest {
 protected:
  TimerCallback Counter(const std::string& name, std::vector<int64_t>& frames) {
    return {this, name, [&frames](void*) { frames.push_back(engine::Time::FrameCount()); }};
  }
};

TEST_F(TimerTest, ARepeatingTimerFiresEveryIntervalOfFrameTime) {
  std::vector<int64_t> fired;
  // A repeat count of 0 means no end. At 0.5 seconds a frame, 5 seconds are 10 frames, so it fires
  // in frames 10 and 20.
  Timers::Add(5, 0, Counter("check", fired));
  Frames(12, 0.5f);  // 6 seconds
  EXPECT_EQ(fired, (std::vector<int64_t>{10}));
  Frames(10, 0.5f);
  EXPECT_EQ(fired, (std::vector<int64_t>{10, 20}));
  Timers::Remove(Counter("check", fired));
  EXPECT_FALSE(Timers::Exists(Counter("check", fired)));
  Frames(20, 0.5f);
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(TimerTest, AddingTheSameCallbackAgainRestartsIt) {
  // Added at 0 s, added again at 3 s: it fires 5 s after the second add.
  std::vector<int64_t> fired;
  Timers::Add(5, 0, Counter("check", fired));
  Frames(3, 1.0f);
  // The second add replaces the first, so one timer is counted. Without the restart it would fire
  // in frame 5; instead it waits from frame 3 to frame 8.
  Timers::Add(5, 0, Counter("check", fired));
  EXPECT_EQ(Timers::Count(), 1u);
  Frames(4, 1.0f);
  EXPECT_TRUE(fired.empty());
  Frame(1.0f);
  EXPECT_EQ(fired, (std::vector<int64_t>{8}));
}

TEST_F(TimerTest, RepeatCountsPerFrameCallbacksAndRemovalFromACallback) {
  std::vector<int64_t> twice, every, once;
  Timers::Add(1, 2, Counter("twice", twice));
  Timers::AddUpdate(Counter("every", every));
  // A callback that removes itself on its first tick.
  Timers::Add(1, 0, {this, "once", [&](void*) {
                       once.push_back(engine::Time::FrameCount());
                       // The empty function is enough, since owner and name identify the timer.
                       // Removing it in the middle of a tick must not disturb the other timers of
                       // that frame.
                       Timers::Remove({this, "once", {}});
                     }});
  Frames(5, 1.0f);
  EXPECT_EQ(twice, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(every, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(once, (std::vector<int64_t>{1}));
  // Just the per-frame timer is left: "twice" ended after its 2 repeats and "once" removed itself.
  EXPECT_EQ(Timers::Count(), 1u);
}

// The adder runs in frame 1 and adds the late timer there, which first runs in frame 2. The
// parameter is passed as a bare pointer, so the variable must outlive the timer's ticks.
TEST_F(TimerTest, ACallbackAddedWhileTickingWaitsForTheNextFrameAndGetsItsParameter) {
  std::vector<int64_t> late;
  int param = 42;
  int seen = 0;
  Timers::AddUpdate({this, "adder", [&](void*) {
                       Timers::Remove({this, "adder", {}});
                       Timers::AddUpdate({this, "late", [&](void* p) {
                                            late.push_back(engine::Time::FrameCount());
                                            seen = *static_cast<int*>(p);
                                          }},
                                         &param);
                     }});
  Frame();
  EXPECT_TRUE(late.empty());
  Frame();
  EXPECT_EQ(late, (std::vector<int64_t>{2}));
  EXPECT_EQ(seen, 42);
}

// A name with no registered font gives a font of that same name, so Get returns one for unknown
// names too. An alias gives the very font it was registered with, whose own name shows through.
TEST_F(UiTest, FontAliasesResolveToTheRegisteredFont) {
  Fonts::SetDefaultFont("youxizi_en");
  Font* game = Fonts::Get("youxizi_en");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(Fonts::Get("youxizi_en"), game);
  Fonts::Register(game, "H LT 57");
  Fonts::Register(game, "FZYiHei-M20S");
  EXPECT_EQ(Fonts::Get("H LT 57"), game);
  EXPECT_EQ(Fonts::Get("FZYiHei-M20S")->name, "youxizi_en");
  EXPECT_EQ(Fonts::Get("Other")->name, "Other");

  Write("P/package.json", R"({"name": "P", "items": [ {"name": "V", "children": [
      {"name": "a", "type": "text", "font": "H LT 57"}, {"name": "b", "type": "text"} ]} ]})");
  ASSERT_NE(Package::AddPackage(dir() / "P"), nullptr);
  auto v = Package::CreateObject("P", "V");
  auto* c = dynamic_cast<UiComponent*>(v.get());
  EXPECT_EQ(c->GetChild<TextField>("a")->ResolvedFont(), "youxizi_en");
  EXPECT_EQ(c->GetChild<TextField>("b")->ResolvedFont(), "youxizi_en");  // the default

  // Clearing drops aliases and the default. The existing text field then resolves to its plain
  // font name, which shows that the lookup happens when asked and not when the object was built.
  Fonts::Clear();
  EXPECT_EQ(Fonts::DefaultFont(), "");
  EXPECT_EQ(Fonts::Get("H LT 57")->name, "H LT 57");
  EXPECT_EQ(c->GetChild<TextField>("a")->ResolvedFont(), "H LT 57");
}

// Disposing destroys the scene object behind a texture unless it is told to keep it. The user
// count does not hold it back: the first texture still counts 2 - 1 = 1 user when it is disposed.
TEST_F(UiTest, TexturesCountUsersAndDestroyTheirSourceUnlessKept) {
  auto* kept = engine::SceneObject::Create("kept");
  auto* owned = engine::SceneObject::Create("owned");
  engine::Ref<engine::SceneObject> keptRef(kept), ownedRef(owned);
  Texture a(kept, 4, 4), b(owned, 8, 8);
  a.SetKeepSourceOnDispose(true);
  a.refCount += 2;
  a.refCount--;
  EXPECT_EQ(a.refCount, 1);
  EXPECT_EQ(a.nativeTexture(), kept);
  a.Dispose();
  b.Dispose();
  EXPECT_TRUE(a.disposed());
  // The references turn false once their object is destroyed, which tells the kept source from the
  // destroyed one without touching a dead pointer.
  EXPECT_TRUE(keptRef);
  EXPECT_FALSE(ownedRef);
  EXPECT_EQ(a.nativeTexture(), nullptr);
}

TEST_F(UiTest, TheModalLayerColourIsKept) {
  Root::Instance().SetModalLayerColor({0, 0, 0, 0.5f});
  EXPECT_EQ(Root::Instance().modalLayerColor(), (engine::Color{0, 0, 0, 0.5f}));
}

}  // namespace
