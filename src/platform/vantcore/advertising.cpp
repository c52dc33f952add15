// The simulated advertising service: rewarded, full-screen and splash
// advertisements that finish or fail as the control functions decide, a
// reward preload, and banner, information and interaction placements whose
// clicks only a control call can make (no user is watching).
//
// The caller describes each advertisement in other-info pairs just before
// the play call, so every call records a snapshot of those pairs: that is
// what a test of the caller needs to see, since the finish callback carries
// only an error text.
#include <set>

#include "internal.h"
#include "vantcore_control.h"

namespace vantcore {
namespace {

// Null means not registered. A play or a fire copies the pointer into the task it queues, so
// registering another function later does not redirect a finish or click that is already waiting.
struct Callbacks {
  CGameRewardFinishDelegate rewardFinished = nullptr;
  CGameFullSrceenFinishDelegate fullScreenFinished = nullptr;
  CGameSplashFinishDelegate splashFinished = nullptr;
  CGameBannerAdClickDelegate bannerClick = nullptr;
  CGameInfomationAdClickDelegate informationClick = nullptr;
  CGameInteractionAdClickDelegate interactionClick = nullptr;
};

// What a play call does once its code is found. By default it finishes with no error text; with
// finish false the play is recorded and no callback is queued, so the error is then never read.
struct Outcome {
  bool finish = true;
  Text error;
};

// The order matters: Request::params is filled by the same index, and Play and the preload read
// the code as params[1], which is "VideoCode". A new key needs a larger params array, and the
// read-back writes the keys in this order.
constexpr const char* kAdKeys[] = {"GUID", "VideoCode", "VideoOrientation", "UserID", "AdWay"};

struct Request {
  std::string function;
  Text params[5];  // the values of kAdKeys at the call
  bool preloaded = false;
  // True once a finish callback was queued. It says nothing about whether the callback has run,
  // and stays false when none was registered.
  bool finished = false;
  Text error;
};

struct AdState {
  Callbacks callbacks;
  Store otherInfo;
  Outcome reward;
  Outcome fullScreen;
  Outcome splash;
  // Being a set, it holds a code once however often it is preloaded: two preloads of one code
  // prepare a single play.
  std::set<std::string> preloadedCodes;
  History<Request, 1000> requests;
};

// Created on first use. The accessor takes no lock itself, so whoever calls it must already hold
// StateLock().
AdState& State() {
  static AdState state;
  return state;
}

// The finish callbacks share one shape: (const char* error).
using FinishDelegate = void (*)(const char*);

// The error is captured by value, because the request or fire arguments it came from may be gone
// when the task runs. The result tells only whether a task was queued.
int PostFinish(FinishDelegate callback, const Text& error) {
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback, error] { callback(CStr(error)); });
  return kFireQueued;
}

int PostClick(void (*callback)()) {
  if (callback == nullptr) return kFireNotRegistered;
  PostCallback([callback] { callback(); });
  return kFireQueued;
}

// Copies the current value of each key, so pairs set later do not alter the request. The returned
// reference is to the stored entry, which lets Play fill in the result afterwards; use it only
// under the same lock, before another request is added.
Request& Record(const char* function) {
  AdState& s = State();
  Request request;
  request.function = function;
  for (size_t i = 0; i < std::size(kAdKeys); ++i) request.params[i] = s.otherInfo.Get(kAdKeys[i]);
  s.requests.Add(std::move(request));
  return s.requests.Back();
}

// Play calls: an advertisement needs a code to be found; then the configured
// outcome decides.
void Play(const char* function, Outcome AdState::*outcomeOf, FinishDelegate Callbacks::*callbackOf) {
  // Held to the end, so that the outcome, the registration, the snapshot and the preload all
  // belong to one moment. The callback is only queued here, not run under the lock.
  Guard guard(StateLock());
  Journal(function);
  const Outcome& outcome = State().*outcomeOf;
  FinishDelegate callback = State().callbacks.*callbackOf;
  Request& request = Record(function);
  const Text& code = request.params[1];
  // Checked before the outcome, so a play without a code fails through the callback even when the
  // outcome is set not to finish. An unset code and an empty one are treated alike.
  if (!code || code->empty()) {
    request.error = VANTCORE_AD_MISSING_CODE;
    request.finished = PostFinish(callback, request.error) == kFireQueued;
    return;
  }
  // A preload is used up by the play it prepared.
  if (std::string_view(function) == "CGPlayRewardAd") request.preloaded = State().preloadedCodes.erase(*code) > 0;
  // The request stays in the history with finished false and no error. A preload for its code has
  // already been used up by this point.
  if (!outcome.finish) return;
  request.error = outcome.error;
  request.finished = PostFinish(callback, request.error) == kFireQueued;
}

// Placements have no outcome and need no code: the request is recorded and nothing is queued. A
// click arrives only through AdFire.
void Show(const char* function) {
  Guard guard(StateLock());
  Journal(function);
  Record(function);
}

}  // namespace

// Drops the registrations, pairs, outcomes, preloads and requests in one assignment. The reset
// control calls it under the state lock and discards the queued callbacks only afterwards.
void AdReset() { State() = AdState{}; }

// The caller holds the state lock. kFireUnknown makes vantcore_control_fire try the next service,
// so a known name without a registration has to answer kFireNotRegistered instead. Only text1 is
// used, as the error of a finish; no request is added or changed.
int AdFire(std::string_view name, const FireArgs& args) {
  const Callbacks& c = State().callbacks;
  if (name == "CGameRewardFinished") return PostFinish(c.rewardFinished, args.text1);
  if (name == "CGameFullSrceenFinished") return PostFinish(c.fullScreenFinished, args.text1);
  if (name == "CGameSplashFinished") return PostFinish(c.splashFinished, args.text1);
  if (name == "CGameBannerAdClick") return PostClick(c.bannerClick);
  if (name == "CGameInfomationAdClick") return PostClick(c.informationClick);
  if (name == "CGameInteractionAdClick") return PostClick(c.interactionClick);
  return kFireUnknown;
}

Store& AdOtherInfo() { return State().otherInfo; }

}  // namespace vantcore

using namespace vantcore;

extern "C" {

VANTCORE_API void CGameRewardSetCallback(CGameRewardFinishDelegate finished) {
  Guard guard(StateLock());
  // The journal gets a flag for the pointer, read back as true or false, so clearing a callback
  // with null can be told from setting one.
  Journal("CGameRewardSetCallback", {Arg::Flag(finished)});
  State().callbacks.rewardFinished = finished;
}

VANTCORE_API void CGameFullSrceenSetCallback(CGameFullSrceenFinishDelegate finished) {
  Guard guard(StateLock());
  Journal("CGameFullSrceenSetCallback", {Arg::Flag(finished)});
  State().callbacks.fullScreenFinished = finished;
}

VANTCORE_API void CGameSplashSetCallback(CGameSplashFinishDelegate finished) {
  Guard guard(StateLock());
  Journal("CGameSplashSetCallback", {Arg::Flag(finished)});
  State().callbacks.splashFinished = finished;
}

VANTCORE_API void CGameBannerAdClickCallback(CGameBannerAdClickDelegate clicked) {
  Guard guard(StateLock());
  Journal("CGameBannerAdClickCallback", {Arg::Flag(clicked)});
  State().callbacks.bannerClick = clicked;
}

VANTCORE_API void CGameInfomationAdClickCallback(CGameInfomationAdClickDelegate clicked) {
  Guard guard(StateLock());
  Journal("CGameInfomationAdClickCallback", {Arg::Flag(clicked)});
  State().callbacks.informationClick = clicked;
}

VANTCORE_API void CGameInteractionAdClickCallback(CGameInteractionAdClickDelegate clicked) {
  Guard guard(StateLock());
  Journal("CGameInteractionAdClickCallback", {Arg::Flag(clicked)});
  State().callbacks.interactionClick = clicked;
}

VANTCORE_API char* CGameAdGetOtherInfo(const char* key) {
  Guard guard(StateLock());
  Journal("CGameAdGetOtherInfo", {key});
  return GiveText(State().otherInfo.Get(key));
}

VANTCORE_API void CGameAdSetOtherInfo(const char* key, const char* value) {
  Guard guard(StateLock());
  Journal("CGameAdSetOtherInfo", {key, value});
  State().otherInfo.Set(key, value);
}

VANTCORE_API void CGPreLoadRewardAd(void) {
  Guard guard(StateLock());
  Journal("CGPreLoadRewardAd");
  // The preload is itself recorded as a request, with preloaded and finished left false. Without a
  // code it prepares nothing, and no callback reports that.
  const Text& code = Record("CGPreLoadRewardAd").params[1];
  if (code && !code->empty()) State().preloadedCodes.insert(*code);
}

// Play compares this exact name to decide whether to use up a preload, so the two strings must
// stay the same.
VANTCORE_API void CGPlayRewardAd(void) { Play("CGPlayRewardAd", &AdState::reward, &Callbacks::rewardFinished); }

VANTCORE_API void CGPlayFullScreenAd(void) {
  Play("CGPlayFullScreenAd", &AdState::fullScreen, &Callbacks::fullScreenFinished);
}

VANTCORE_API void CGOperateSplash(void) { Play("CGOperateSplash", &AdState::splash, &Callbacks::splashFinished); }

VANTCORE_API void CGOperateBanner(void) { Show("CGOperateBanner"); }
VANTCORE_API void CGOperateInformation(void) { Show("CGOperateInformation"); }
VANTCORE_API void CGOperateInteraction(void) { Show("CGOperateInteraction"); }

VANTCORE_API int32_t vantcore_control_set_ad_outcome(const char* function, int32_t finish, const char* error) {
  if (function == nullptr) return 0;
  Guard guard(StateLock());
  std::string_view name(function);
  // Only the three functions that go through Play have an outcome. Any other name, a banner call
  // for instance, returns 0 and changes nothing.
  Outcome* outcome = name == "CGPlayRewardAd"       ? &State().reward
                     : name == "CGPlayFullScreenAd" ? &State().fullScreen
                     : name == "CGOperateSplash"    ? &State().splash
                                                    : nullptr;
  if (outcome == nullptr) return 0;
  *outcome = {finish != 0, CopyText(error)};
  return 1;
}

VANTCORE_API char* vantcore_control_ad_requests(void) {
  // GiveJson takes the state lock around the builder; taking it here as well would lock the same
  // mutex twice.
  return GiveJson([](Json& json) {
    json.StartArray();
    for (const Request& request : State().requests.Items()) {
      json.StartObject();
      json.Key("function");
      json.String(request.function.c_str());
      for (size_t i = 0; i < std::size(kAdKeys); ++i) {
        json.Key(kAdKeys[i]);
        // A key that was unset at the call is written as null, one set to an empty text as "".
        Put(json, request.params[i]);
      }
      json.Key("preloaded");
      json.Bool(request.preloaded);
      json.Key("error");
      Put(json, request.error);
      json.Key("finished");
      json.Bool(request.finished);
      json.EndObject();
    }
    json.EndArray();
  });
}

}  // extern "C"
