// The bridge core against the real library: the registry, carrying callbacks
// to the main thread, the dispatch ranges, the Error rules, handler failures,
// dictionaries and the lookup of native functions by name.
#include <thread>

#include "CenterFixture.h"
#include "sdk/Account.h"
#include "sdk/GameAd.h"
#include "sdk/GameVoice.h"
#include "sdk/SDKCenter.h"
#include "sdk/SDKSyncEvent.h"
#include "vantcore/vantcore.h"

namespace sdk_test {
namespace {

using TarnCore::Account;
using TarnCore::GameAd;
using TarnCore::SDKCenter;
using TarnCore::SDKHelper;
using TarnCore::SDKSyncEvent;
using TarnCore::SDKTextMap;

// Fires native callbacks by name and checks what the bridge hands to the registered C++ handlers.
// A callback arrives on the library's own thread and is only queued there; the handler runs later,
// when the main thread drains the queue in a frame. The tests therefore register handlers first,
// fire, then deliver, and compare what was recorded. They also read the library's journal of calls
// and exercise the dictionary and symbol helpers directly.
class CenterTest : public SdkTest {};

// The journal is compared as a whole, so an extra, missing or reordered registration fails.
// Account makes its two calls first, the six advertisement callbacks follow, and voice comes last.
// The other services are created without adding an entry, and the bug report getter answers null.
TEST_F(CenterTest, TheRegistryCreatesEveryServiceOnceInStartUpOrder) {
  SDKCenter* center = SDKCenter::GetInstance();
  EXPECT_EQ(SDKCenter::GetInstance(), center);
  EXPECT_NE(SDKCenter::GetAccount(), nullptr);
  EXPECT_NE(SDKCenter::GetGameAd(), nullptr);
  EXPECT_NE(SDKCenter::GetGameAnalysis(), nullptr);
  EXPECT_NE(SDKCenter::GetPush(), nullptr);
  EXPECT_NE(SDKCenter::GetShare(), nullptr);
  EXPECT_NE(SDKCenter::GetGameVoice(), nullptr);
  EXPECT_NE(SDKCenter::GetDevice(), nullptr);
  EXPECT_EQ(SDKCenter::GetBugReport(), nullptr);
  std::vector<std::string> expected = {"CAccountInit",
                                       "CAccountSetCallback",
                                       "CGameRewardSetCallback",
                                       "CGameFullSrceenSetCallback",
                                       "CGameSplashSetCallback",
                                       "CGameBannerAdClickCallback",
                                       "CGameInfomationAdClickCallback",
                                       "CGameInteractionAdClickCallback",
                                       "CGameVoiceInit",
                                       "CGameVoiceSetCallback"};
  EXPECT_EQ(JournalFunctions(), expected);
  // Every registration handed the library real callbacks.
  rapidjson::Document journal = Json(VCONTROL(vantcore_control_journal)());
  // The journal shows a callback argument as a boolean telling whether one was passed. Arguments
  // of other types are skipped.
  for (const auto& call : journal.GetArray())
    for (const auto& arg : call["args"].GetArray())
      if (arg.IsBool()) {
        EXPECT_TRUE(arg.GetBool()) << call["function"].GetString();
      }
}

// Handlers push into a plain vector without a lock, which works because they run on the main
// thread inside Frame and not on the posting threads.
TEST_F(CenterTest, CallbacksFromTwoThreadsInOneFrameAreHandledInQueueOrderInTheNextDrain) {
  std::vector<int32_t> origins;
  SDKCenter::GetAccount()->DidLogoutFinishedCallback([&](int32_t from) { origins.push_back(from); });
  // The library's own callback thread posts first, a second thread after it.
  Fire("CAccountDidLogoutFinished", 1);
  // Waits until the library's thread has posted 1. Without this the second thread could post 2
  // first and the expected order would depend on timing.
  Flush();
  // Calls the static callback directly, bypassing the library, so that the event is posted from a
  // different thread. The join guarantees it is queued before the frame.
  std::thread other([] { Account::CAccountDidLogoutFinished(2); });
  other.join();
  EXPECT_TRUE(origins.empty()) << "handled inside the native callback";
  Frame();
  EXPECT_EQ(origins, (std::vector<int32_t>{1, 2}));
  // A second drain with nothing new posted; the count stays at 2 only if the first one removed the
  // events it handled.
  Frame();
  EXPECT_EQ(origins.size(), 2u) << "an event was handled twice";
}

// The drain must keep going until the queue is empty instead of working through a snapshot taken
// at its start. The cancel handler causes a logout event with origin 5, and that event has to
// appear in the same delivery as "logout 5".
TEST_F(CenterTest, AnEventPostedDuringTheDrainIsHandledInThatDrain) {
  std::vector<std::string> handled;
  Account* account = SDKCenter::GetAccount();
  account->DidLoginCancelCallback([&] {
    handled.push_back("cancel");
    // The library posts from its thread while the main thread is draining.
    VCONTROL(vantcore_control_fire)("CAccountDidLogoutFinished", 5, 0, nullptr, nullptr);
    // Holds the handler until the logout event has been posted. Otherwise the drain could finish
    // before the event arrives and the test would pass or fail by chance.
    VCONTROL(vantcore_control_flush)(5000);
  });
  account->DidLogoutFinishedCallback([&](int32_t from) { handled.push_back("logout " + std::to_string(from)); });
  Fire("CAccountDidLoginCancel");
  Deliver();
  EXPECT_EQ(handled, (std::vector<std::string>{"cancel", "logout 5"}));
}

// What counts as a failure differs by callback. Login goes by the text: with code 7, "token
// expired" is an error but null, " " and "ok " are not, while code 0 with an empty text is one.
// Binding and share go by the code, so code 0 with "already bound" is a success and code 3 with
// null text gives an empty description. Advertisements treat any non-empty text as an error,
// reported with code -5003 and native 0.
TEST_F(CenterTest, CallbacksBuildErrorRecordsOnlyOnFailure) {
  std::vector<std::string> received;
  Account* account = SDKCenter::GetAccount();
  GameAd* ad = SDKCenter::GetGameAd();
  // One recorder serves all six handlers, so every case can be checked against the same list.
  auto record = [&](std::optional<Error> error) { received.push_back(Describe(error)); };
  account->DidLoginFinishedCallback(record);
  account->DidBindingFinishedCallback(record);
  account->DidShareFinishedCallback(record);
  ad->SetDidGameRewardFinishedCallback(record);
  ad->SetDidGameFullSrceenFinishedCallback(record);
  ad->SetDidGameSplashFinishedCallback(record);
  struct Case {
    const char* callback;
    int32_t code;
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"CAccountDidLoginFinished", 7, "token expired", "domain -5000 code 7 native 7 description \"token expired\""},
      {"CAccountDidLoginFinished", 7, " ", "absent"},
      {"CAccountDidLoginFinished", 7, "ok ", "absent"},
      {"CAccountDidLoginFinished", 7, nullptr, "absent"},
      {"CAccountDidLoginFinished", 0, "", "domain -5000 code 0 native 0 description \"\""},
      {"CAccountDidBindingFinished", 0, "already bound", "absent"},
      {"CAccountDidBindingFinished", 4, "refused", "domain -5000 code 4 native 4 description \"refused\""},
      {"CAccountDidShareFinished", 3, nullptr, "domain -5000 code 3 native 3 description \"\""},
      {"CAccountDidShareFinished", 0, nullptr, "absent"},
      {"CGameRewardFinished", 0, "", "absent"},
      {"CGameRewardFinished", 0, nullptr, "absent"},
      {"CGameRewardFinished", 0, "no fill", "domain -5000 code -5003 native 0 description \"no fill\""},
      {"CGameFullSrceenFinished", 0, "", "absent"},
      {"CGameFullSrceenFinished", 0, "closed", "domain -5000 code -5003 native 0 description \"closed\""},
      {"CGameSplashFinished", 0, "timeout", "domain -5000 code -5003 native 0 description \"timeout\""},
  };
  for (const Case& c : cases) {
    // The null check is needed because appending a null char pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(c.callback) + " " + std::to_string(c.code) + " " + (c.text ? c.text : "null"));
    received.clear();
    Fire(c.callback, c.code, 0, c.text);
    Deliver();
    // Comparing with a one-element list also proves that the handler ran exactly once, even when
    // its error is absent.
    EXPECT_EQ(received, std::vector<std::string>{c.expected});
  }
}

// All failing handlers throw the same message, so only the prefix tells which dispatch branch
// caught the exception. The prefixes are not uniform: login and logout add "Error", binding does
// not, advertisements use "GameAd: ", and share swallows the exception without logging.
TEST_F(CenterTest, AHandlerErrorIsLoggedWithItsPrefixAndTheNextEventStillRuns) {
  Account* account = SDKCenter::GetAccount();
  GameAd* ad = SDKCenter::GetGameAd();
  auto fail = [](std::optional<Error>) { throw std::runtime_error("handler broke"); };
  account->DidLoginFinishedCallback(fail);
  account->DidLoginCancelCallback([] { throw std::runtime_error("handler broke"); });
  account->DidLogoutFinishedCallback([](int32_t) { throw std::runtime_error("handler broke"); });
  account->DidBindingFinishedCallback(fail);
  account->DidShareFinishedCallback(fail);
  ad->SetDidGameRewardFinishedCallback(fail);
  int clicks = 0;
  ad->DidGameBannerAdClickCallback([&] { ++clicks; });
  struct Case {
    const char* callback;
    const char* prefix;  // nullptr: dropped without a line
  };
  const Case cases[] = {
      {"CAccountDidLoginFinished", "CAccountDidLoginFinishedError: "},
      {"CAccountDidLoginCancel", "CAccountDidLoginCancel: "},
      {"CAccountDidLogoutFinished", "CAccountDidLogoutFinishedError: "},
      {"CAccountDidBindingFinished", "CAccountDidBindingFinished: "},
      {"CAccountDidShareFinished", nullptr},
      {"CGameRewardFinished", "GameAd: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    log_.Clear();
    clicks = 0;
    Fire(c.callback, 1, 0, "failed");
    // If the exception escaped the drain or ended it early, this click would not be counted.
    Fire("CGameBannerAdClick");  // queued behind the failing handler
    Deliver();
    std::vector<std::string> expected;
    if (c.prefix != nullptr) expected.push_back(std::string(c.prefix) + "handler broke");
    EXPECT_EQ(Warnings(), expected);
    EXPECT_EQ(clicks, 1);
  }
}

TEST_F(CenterTest, UnknownTypesAndUnsetHandlersAreDroppedSilently) {
  SDKCenter::GetInstance();
  int calls = 0;
  // This handler is set only to catch misrouting: a type wrongly dispatched to it would raise the
  // count.
  SDKCenter::GetGameAd()->SetDidGameRewardFinishedCallback([&](std::optional<Error>) { ++calls; });
  for (int32_t type : {0, 9, 15, 29, 39, SDKSyncEvent::DidGameAdCancel, 47, -1})
    SDKSyncEvent::Post(std::nullopt, 0, type);
  Fire("CGameBannerAdClick");  // no banner handler
  Fire("CAccountDidLoginFinished", 0, 0, nullptr);  // no login handler
  Deliver();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log_.lines().empty());
  // Setting the handler later does not replay what was dropped.
  int logins = 0;
  SDKCenter::GetAccount()->DidLoginFinishedCallback([&](std::optional<Error>) { ++logins; });
  // Dropped events have already left the queue, so a frame after registration finds nothing to
  // hand over.
  Frame();
  EXPECT_EQ(logins, 0);
}

// The fired number lands in a different place for each event: 77 becomes the third argument of the
// join handler, while 9 becomes the second argument of the stream handler. The values are all
// distinct within an event so that swapped fields would show.
TEST_F(CenterTest, VoiceEventsReachTheVoiceHandlersWithEveryField) {
  std::vector<std::string> seen;
  TarnCore::GameVoice* voice = SDKCenter::GetGameVoice();
  voice->DidJoinRoomCallback([&](int32_t code, const std::string& room, int32_t member) {
    seen.push_back("join " + std::to_string(code) + " " + room + " " + std::to_string(member));
  });
  voice->DidStreamSpeechToTextCallback([&](int32_t code, int32_t erro, const std::string& text) {
    seen.push_back("stream " + std::to_string(code) + " " + std::to_string(erro) + " " + text);
  });
  Fire("CGameVoiceDidJoinRoom", 1, 77, "team-7");
  Fire("CGameVoiceDidStreamSpeechToText", 1, 9, "hello there");
  Deliver();
  EXPECT_EQ(seen, (std::vector<std::string>{"join 1 team-7 77", "stream 1 9 hello there"}));
}

TEST_F(CenterTest, ParseDictionaryReadsEveryPairAndALaterKeyWins) {
  EXPECT_TRUE(SDKHelper::ParseDictionary(SDKHelper::DictionaryMake()).empty());

  void* dict = SDKHelper::DictionaryMake();
  SDKHelper::DictionaryAdd(dict, "level", "3");
  SDKHelper::DictionaryAdd(dict, "zone", "north");
  SDKHelper::DictionaryAdd(dict, "level", "4");
  SDKHelper::DictionaryAdd(dict, "", "empty key");
  // "level" was added as 3 and then 4, so 4 remains. The empty key is an ordinary entry and must
  // not be skipped.
  EXPECT_EQ(SDKHelper::ParseDictionary(dict), (SDKTextMap{{"level", "4"}, {"zone", "north"}, {"", "empty key"}}));

  SDKTextMap data{{"a", "1"}, {"b", ""}, {"名前", "値"}};
  // The round trip covers an empty value and non-ASCII text, both of which must survive unchanged.
  EXPECT_EQ(SDKHelper::ParseDictionary(SDKHelper::ToDictionary(data)), data);
  // A handle the library never made reads as empty instead of failing.
  EXPECT_TRUE(SDKHelper::ParseDictionary(reinterpret_cast<void*>(0x5)).empty());
}

TEST_F(CenterTest, AMissingNativeFunctionFailsTheCallWithItsName) {
  // Constructing the wrapper does not fail for an unknown name; the error appears at the call.
  // Code may therefore hold wrappers for functions that an installed library lacks.
  TarnCore::NativeFunction<void()> missing("CAccountNoSuchFunction");
  try {
    missing();
    FAIL() << "no error";
  } catch (const TarnCore::SDKMissingFunction& e) {
    EXPECT_EQ(e.Function(), "CAccountNoSuchFunction");
    EXPECT_NE(std::string(e.what()).find("CAccountNoSuchFunction"), std::string::npos) << e.what();
  }
  // Nothing is cached as missing, and present functions are found.
  EXPECT_THROW(missing(), TarnCore::SDKMissingFunction);
  // Taking the type from the header's declaration keeps the wrapper's signature in step with the
  // native function.
  TarnCore::NativeFunction<decltype(CAccountIsDefault)> present("CAccountIsDefault");
  EXPECT_EQ(present(), 1);
  EXPECT_NE(SDKHelper::LibraryPath().find("vantcore"), std::string::npos);
}

}  // namespace
}  // namespace sdk_test
