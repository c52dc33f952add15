// How callbacks reach the caller: on the library's thread, never inside the
// call that registers them or the call that causes them, in the order the
// events happened, with texts copied at the time of the event, and never for
// an event that happened while nothing was registered.
#include <atomic>
#include <cstring>

#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

class CallbackTest : public VantcoreTest {};

// Every callback the library can make, fired by name with a payload, and the
// call the registered recorder must receive.
struct FireCase {
  const char* callback;
  int32_t code1;
  int32_t code2;
  const char* text1;
  const char* text2;
  const char* expected;
};

const FireCase kFireCases[] = {
    {"CAccountDidLoginFinished", 7, 0, "denied", nullptr, "CAccountDidLoginFinished(7, \"denied\")"},
    {"CAccountDidLoginFinished", 7, 0, nullptr, nullptr, "CAccountDidLoginFinished(7, null)"},
    {"CAccountDidLoginCancel", 0, 0, nullptr, nullptr, "CAccountDidLoginCancel()"},
    {"CAccountDidLogoutFinished", 2, 0, nullptr, nullptr, "CAccountDidLogoutFinished(2)"},
    {"CAccountDidBindingFinished", 5, 0, "taken", nullptr, "CAccountDidBindingFinished(\"taken\", 5)"},
    {"CAccountDidShareFinished", 3, 0, nullptr, nullptr, "CAccountDidShareFinished(3)"},
    {"CGameRewardFinished", 0, 0, "", nullptr, "CGameRewardFinished(\"\")"},
    {"CGameFullSrceenFinished", 0, 0, "no fill", nullptr, "CGameFullSrceenFinished(\"no fill\")"},
    {"CGameSplashFinished", 0, 0, nullptr, nullptr, "CGameSplashFinished(null)"},
    {"CGameBannerAdClick", 0, 0, nullptr, nullptr, "CGameBannerAdClick()"},
    {"CGameInfomationAdClick", 0, 0, nullptr, nullptr, "CGameInfomationAdClick()"},
    {"CGameInteractionAdClick", 0, 0, nullptr, nullptr, "CGameInteractionAdClick()"},
    {"CGameVoiceDidJoinRoom", 1, 42, "team-1", nullptr, "CGameVoiceDidJoinRoom(1, \"team-1\", 42)"},
    {"CGameVoiceDidStatusUpdate", 6, 9, "team-1", nullptr, "CGameVoiceDidStatusUpdate(6, \"team-1\", 9)"},
    {"CGameVoiceDidQuitRoom", 1, 0, "team-1", nullptr, "CGameVoiceDidQuitRoom(1, \"team-1\")"},
    {"CGameVoiceDidUpdloadFile", 1, 0, "a.amr", "id-1", "CGameVoiceDidUpdloadFile(1, \"a.amr\", \"id-1\")"},
    {"CGameVoiceDidDownloadFile", 2, 0, "b.amr", "id-2", "CGameVoiceDidDownloadFile(2, \"b.amr\", \"id-2\")"},
    {"CGameVoiceDidPlayRecordedFile", 1, 0, "b.amr", nullptr, "CGameVoiceDidPlayRecordedFile(1, \"b.amr\")"},
    {"CGameVoiceDidApplyMessageKey", 1, 0, nullptr, nullptr, "CGameVoiceDidApplyMessageKey(1)"},
    {"CGameVoiceDidSpeechToText", 1, 0, "id-1", "hi", "CGameVoiceDidSpeechToText(1, \"id-1\", \"hi\")"},
    {"CGameVoiceDidStreamSpeechToText", 1, 17, "partial", nullptr,
     "CGameVoiceDidStreamSpeechToText(1, 17, \"partial\")"},
};

TEST_F(CallbackTest, EveryCallbackCarriesItsPayloadOnTheLibrarysThread) {
  RegisterAccount();
  RegisterAds();
  RegisterVoice();
  for (const FireCase& c : kFireCases) {
    SCOPED_TRACE(c.expected);
    Inbox::Get().Clear();
    ASSERT_EQ(VC(vantcore_control_fire)(c.callback, c.code1, c.code2, c.text1, c.text2), 1);
    ASSERT_TRUE(Inbox::Get().WaitFor(1));
    Flush();
    std::vector<Delivery> deliveries = Inbox::Get().Deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].call, c.expected);
    EXPECT_NE(deliveries[0].thread, std::this_thread::get_id());
  }
}

TEST_F(CallbackTest, FiringNeedsARegistrationAndAKnownName) {
  EXPECT_EQ(VC(vantcore_control_fire)("CAccountDidLoginCancel", 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(VC(vantcore_control_fire)("CAccountDidLoginCanceled", 0, 0, nullptr, nullptr), -1);
  EXPECT_EQ(VC(vantcore_control_fire)(nullptr, 0, 0, nullptr, nullptr), -1);
  // Registering afterwards delivers nothing: the event was not kept, and
  // registration itself calls nothing back.
  RegisterAccount();
  Flush();
  EXPECT_TRUE(Inbox::Get().Calls().empty());
  // A NULL registration is no registration.
  VC(CAccountSetCallback)(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(VC(vantcore_control_fire)("CAccountDidLoginCancel", 0, 0, nullptr, nullptr), 0);
}

TEST_F(CallbackTest, ACausedCallbackRunsElsewhereAndSeesTheStateItReports) {
  VC(CAccountInit)();
  RegisterAccount();
  std::optional<std::string> idInCallback;
  std::thread::id callbackThread;
  // Calling back into the library from inside a callback must not deadlock,
  // and the session the callback reports must already exist.
  Inbox::Get().SetHook([&] {
    callbackThread = std::this_thread::get_id();
    idInCallback = Take(VC(CAccountGetId)());
  });
  VC(CAccountLogin)();
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  Flush();
  EXPECT_EQ(Inbox::Get().Calls(), std::vector<std::string>{"CAccountDidLoginFinished(0, null)"});
  EXPECT_NE(callbackThread, std::this_thread::get_id());
  EXPECT_EQ(idInCallback, "10001");
}

TEST_F(CallbackTest, CallbacksArriveInTheOrderTheEventsHappened) {
  RegisterAccount();
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 60; ++i) {
    if (i % 2 == 0) {
      VC(vantcore_control_fire)("CAccountDidLogoutFinished", i, 0, nullptr, nullptr);
      expected.push_back("CAccountDidLogoutFinished(" + std::to_string(i) + ")");
    } else {
      VC(vantcore_control_fire)("CAccountDidShareFinished", i, 0, nullptr, nullptr);
      expected.push_back("CAccountDidShareFinished(" + std::to_string(i) + ")");
    }
  }
  ASSERT_TRUE(Inbox::Get().WaitFor(expected.size()));
  Flush();
  EXPECT_EQ(Inbox::Get().Calls(), expected);
}

TEST_F(CallbackTest, TextsAreCopiedWhenTheEventHappens) {
  RegisterAds();
  // Hold the callback thread inside a first callback, so the second event is
  // still queued when the caller reuses its buffer.
  Gate gate;
  Inbox::Get().SetHook([&] { gate.Wait(); });
  ASSERT_EQ(VC(vantcore_control_fire)("CGameBannerAdClick", 0, 0, nullptr, nullptr), 1);
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  char buffer[32];
  std::strcpy(buffer, "first text");
  ASSERT_EQ(VC(vantcore_control_fire)("CGameRewardFinished", 0, 0, buffer, nullptr), 1);
  std::strcpy(buffer, "overwritten");
  gate.Open();
  ASSERT_TRUE(Inbox::Get().WaitFor(2));
  Flush();
  EXPECT_EQ(Inbox::Get().Calls(),
            (std::vector<std::string>{"CGameBannerAdClick()", "CGameRewardFinished(\"first text\")"}));
}

TEST_F(CallbackTest, ResetDropsQueuedCallbacks) {
  RegisterAccount();
  Gate gate;
  // The first callback waits until two more are queued behind it, then
  // resets the library from inside itself.
  Inbox::Get().SetHook([&] {
    gate.Wait();
    VC(vantcore_control_reset)();
  });
  VC(vantcore_control_fire)("CAccountDidLogoutFinished", 1, 0, nullptr, nullptr);
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  VC(vantcore_control_fire)("CAccountDidLogoutFinished", 2, 0, nullptr, nullptr);
  VC(vantcore_control_fire)("CAccountDidLogoutFinished", 3, 0, nullptr, nullptr);
  gate.Open();
  Flush();
  EXPECT_EQ(Inbox::Get().Calls(), std::vector<std::string>{"CAccountDidLogoutFinished(1)"});
  // The registrations went with the reset.
  EXPECT_EQ(VC(vantcore_control_fire)("CAccountDidLogoutFinished", 4, 0, nullptr, nullptr), 0);
}

TEST_F(CallbackTest, FlushInsideACallbackDoesNotWaitForItself) {
  RegisterAccount();
  std::atomic<int32_t> flushed{-1};
  Inbox::Get().SetHook([&] { flushed = VC(vantcore_control_flush)(2000); });
  VC(vantcore_control_fire)("CAccountDidLoginCancel", 0, 0, nullptr, nullptr);
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  Flush();
  EXPECT_EQ(flushed.load(), 0);
}

TEST_F(CallbackTest, CallsFromManyThreadsAreAllServed) {
  VC(CAccountInit)();
  RegisterAccount();
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
        VC(CAccountSetSyncParam)(key.c_str(), key.c_str());
        VC(CAccountGotoShare)("https://example.com/");
        Take(VC(CAccountGetSyncParam)(key.c_str()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(Inbox::Get().WaitFor(kThreads * kRounds));
  Flush();
  EXPECT_EQ(Inbox::Get().Calls().size(), static_cast<size_t>(kThreads * kRounds));
  for (int t = 0; t < kThreads; ++t) {
    std::string key = "k" + std::to_string(t) + "-" + std::to_string(kRounds - 1);
    EXPECT_EQ(Take(VC(CAccountGetSyncParam)(key.c_str())), key);
  }
  EXPECT_EQ(VC(vantcore_control_call_count)("CAccountGotoShare"), kThreads * kRounds);
}

}  // namespace
}  // namespace vantcore_test
