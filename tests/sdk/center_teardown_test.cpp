// Native callbacks that arrive while their engine goes or after it is gone:
// they reach no run loop being freed and create no manager from the
// library's thread. The stress case is for ThreadSanitizer and
// AddressSanitizer (make check-tsan, make check-asan).
#include "CenterFixture.h"
#include "core/InstanceManager.h"
#include "core/Runloop.h"
#include "sdk/SDKCenter.h"

namespace {

using TarnCore::SDKCenter;

class CenterTeardownTest : public sdk_test::SdkTest {
 protected:
  // A fresh engine in place of the current one, with or without the run
  // loop start-up makes first.
  void NextEngine(bool withRunloop) {
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>();
    if (withRunloop) InstanceManager::Runloop();
  }
};

TEST_F(CenterTeardownTest, ACallbackForAGoneEngineCreatesNoManagerFromTheLibrarysThread) {
  SDKCenter::GetAccount();  // registers the account callbacks with the library
  NextEngine(false);
  Fire("CAccountDidLoginCancel");
  Flush();
  EXPECT_FALSE(InstanceManager::ContainManager(InstanceManager::RunloopName));
}

TEST_F(CenterTeardownTest, CallbacksArrivingWhileEnginesComeAndGoReachOnlyLiveRunLoops) {
  for (int round = 0; round < 30; ++round) {
    SDKCenter::GetAccount();
    for (int i = 0; i < 20; ++i) Fire("CAccountDidLoginCancel");
    NextEngine(true);  // while the library's thread delivers
  }
  Flush();
  Frame();
}

}  // namespace
