// The Lua-visible API of the SDK bridge: the registry and the service
// classes. Script handlers are Lua functions adapted to the services' typed
// callbacks (luabind/Callback.h; a failure argument crosses as
// core/LuaValues.h says); the services call them from the main-thread
// dispatch of native callbacks, never from the library's threads.
//
// Push, Share, the voice bridge and the crash reporter are not offered by
// name: scripts reach them as the registry hands them out (and through
// reflection), so they are registered hidden, which still gives their
// objects members to call.
#include "sdk/SdkLua.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/CoreLua.h"
#include "core/LuaValues.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "sdk/Account.h"
#include "sdk/BugReport.h"
#include "sdk/Device.h"
#include "sdk/GameAd.h"
#include "sdk/GameAnalysis.h"
#include "sdk/GameVoice.h"
#include "sdk/Push.h"
#include "sdk/SDKCenter.h"
#include "sdk/Share.h"

namespace TarnCore {

namespace {
using luabind::ClassBuilder;
using luabind::LuaRef;
using luabind::Adapt;
using luabind::CallbackKind;
using luabind::Unadapt;
using Fn = std::shared_ptr<LuaRef>;

// Absent (nil) is success, as the services' handlers take it.
using ErrorArg = std::optional<Error>;

// Describes the SDK services to the binding layer, so that Lua scripts can create them, call them
// and hand them callbacks. Each service gets one ClassBuilder chain that ties a name string to a
// member pointer, or to a lambda where the C++ signature does not fit Lua directly. Lua handlers
// arrive as Fn, pass through Adapt into a typed callback that the service stores, and come back
// out through Unadapt. RegisterSdkLua is the entry point: it registers the core classes, then runs
// RegisterClasses once, which takes the services before the SDKCenter registry that returns them.
void RegisterDevice() {
  // GetDeviceType goes through a lambda because its result is cast to int32_t, so scripts compare
  // plain numbers. The other instance members are bound by pointer, and their return types cross
  // as they are. IsAndroid64bit, GetVibrateOff and SetDeviceVibrate are statics, so they are
  // called on the class and need no Device object.
  ClassBuilder<Device>("TarnCore", "Device")
      .Method("GetDeviceType", [](Device& d) { return static_cast<int32_t>(d.GetDeviceType()); })
      .Method("GetIP", &Device::GetIP)
      .Method("HasNotchInScreen", &Device::HasNotchInScreen)
      .Method("GetNotchWidth", &Device::GetNotchWidth)
      .Method("GetNotchHeight", &Device::GetNotchHeight)
      .Method("GetUdid", &Device::GetUdid)
      .Method("GetDeviceRam", &Device::GetDeviceRam)
      .Method("GetDeviceModel", &Device::GetDeviceModel)
      .Method("GetDeviceSystem", &Device::GetDeviceSystem)
      .Method("GetAppVersion", &Device::GetAppVersion)
      .Method("GetAppBuild", &Device::GetAppBuild)
      .Method("GetObbPath", &Device::GetObbPath)
      .Static("IsAndroid64bit", &Device::IsAndroid64bit)
      .Static("GetVibrateOff", &Device::GetVibrateOff)
      .Static("SetDeviceVibrate", &Device::SetDeviceVibrate)
      .Constructor<>();
}

// No member here needs a lambda, so a changed signature in GameAnalysis changes what scripts must
// pass without any edit here. Scripts can construct their own instance and install it through
// SDKCenter.SetGameAnalysis.
void RegisterGameAnalysis() {
  ClassBuilder<GameAnalysis>("TarnCore", "GameAnalysis")
      .Method("Prepare", &GameAnalysis::Prepare)
      .Method("GetOtherInfo", &GameAnalysis::GetOtherInfo)
      .Method("SetOtherInfo", &GameAnalysis::SetOtherInfo)
      .Method("Commit", &GameAnalysis::Commit)
      .Constructor<>();
}

// The strings are the names that scripts look up, while the member pointers are checked by the
// compiler. Renaming a C++ method therefore breaks the build here, but changing a string only
// shows up when a script uses the old name. Keep the strings exactly as spelled, even where the
// spelling is unusual, unless the scripts change with them.
void RegisterAccount() {
  // Operate takes its error as an optional, so a script passes nil to report success. ShowToolbar
  // is registered twice under one name, with one and with two arguments, and each lambda makes the
  // matching C++ call. The callback properties need lambdas too: getter and setter share one C++
  // name, so a bare member pointer would be ambiguous. The statics at the end of the chain carry
  // the names of the callback types, such as DidLoginFinished, and all use the one function
  // CallbackKind; the handler itself is assigned to the property, here DidLoginFinishedCallback.
  ClassBuilder<Account>("TarnCore", "Account")
      .Static("Operate", [](ErrorArg error, int32_t logoutFrom,
                            int32_t eventType) { Account::Operate(std::move(error), logoutFrom, eventType); })
      .Method("Prepare", &Account::Prepare)
      .Method("Clean", &Account::Clean)
      .Method("IsDefault", &Account::IsDefault)
      .Method("HasUserCenter", &Account::HasUserCenter)
      .Method("GotoUserCenter", &Account::GotoUserCenter)
      .Method("HasServiceCenter", &Account::HasServiceCenter)
      .Method("GotoServiceCenter", &Account::GotoServiceCenter)
      .Method("Name", &Account::Name)
      .Method("Id", &Account::Id)
      .Method("SessionId", &Account::SessionId)
      .Method("Gender", &Account::Gender)
      .Method("Locale", &Account::Locale)
      .Method("Email", &Account::Email)
      .Method("ProfileImage", &Account::ProfileImage)
      .Method("ChannelId", &Account::ChannelId)
      .Method("ChannelName", &Account::ChannelName)
      .Method("AppId", &Account::AppId)
      .Method("AppKey", &Account::AppKey)
      .Method("Login", &Account::Login)
      .Method("Logout", &Account::Logout)
      .Method("SwtichAccount", &Account::SwtichAccount)
      .Method("GotoBBS", &Account::GotoBBS)
      .Method("GotoShare", &Account::GotoShare)
      .Method("SetOpenId", &Account::SetOpenId)
      .Method("GotoEnterAPPCetner", &Account::GotoEnterAPPCetner)
      .Method("ShowToolbar", [](Account& a, bool visible) { a.ShowToolbar(visible); })
      .Method("ShowToolbar", [](Account& a, bool visible, int32_t place) { a.ShowToolbar(visible, place); })
      .Method("ShowDealView", &Account::ShowDealView)
      .Method("BindingAccount", &Account::BindingAccount)
      .Method("GetOtherInfo", &Account::GetOtherInfo)
      .Method("SetOtherInfo", &Account::SetOtherInfo)
      .Method("CallFuntionBegin", &Account::CallFuntionBegin)
      .Method("AddFunctionParam", &Account::AddFunctionParam)
      .Method("CallFunction", &Account::CallFunction)
      .Method("CallFunctionEnd", &Account::CallFunctionEnd)
      .Method("SetSyncParam", &Account::SetSyncParam)
      .Method("GetSyncParam", &Account::GetSyncParam)
      .Method("GetAllSyncParam", &Account::GetAllSyncParam)
      .Method("CleanSyncParam", &Account::CleanSyncParam)
      .Method("HasExitWindow", &Account::HasExitWindow)
      .Method("UseSDKExitWindow", &Account::UseSDKExitWindow)
      .Constructor<>()
      .Property(
          "DidLoginFinishedCallback", [](Account& a) { return Unadapt(a.DidLoginFinishedCallback()); },
          [](Account& a, Fn f) { a.DidLoginFinishedCallback(Adapt<DidLoginFinished>(std::move(f))); })
      .Property(
          "DidLoginCancelCallback", [](Account& a) { return Unadapt(a.DidLoginCancelCallback()); },
          [](Account& a, Fn f) { a.DidLoginCancelCallback(Adapt<DidLoginCancel>(std::move(f))); })
      .Property(
          "DidLogoutFinishedCallback", [](Account& a) { return Unadapt(a.DidLogoutFinishedCallback()); },
          [](Account& a, Fn f) { a.DidLogoutFinishedCallback(Adapt<DidLogoutFinished>(std::move(f))); })
      .Property(
          "DidBindingFinishedCallback", [](Account& a) { return Unadapt(a.DidBindingFinishedCallback()); },
          [](Account& a, Fn f) { a.DidBindingFinishedCallback(Adapt<DidBindingFinished>(std::move(f))); })
      .Property(
          "DidShareFinishedCallback", [](Account& a) { return Unadapt(a.DidShareFinishedCallback()); },
          [](Account& a, Fn f) { a.DidShareFinishedCallback(Adapt<DidShareFinished>(std::move(f))); })
      .Static("DidShareFinished", &CallbackKind)
      .Static("DidBindingFinished", &CallbackKind)
      .Static("DidLogoutFinished", &CallbackKind)
      .Static("DidLoginCancel", &CallbackKind)
      .Static("DidLoginFinished", &CallbackKind);
}

// Offers callbacks in two styles, and scripts have to use the right one for each event. The
// full-screen, reward and splash handlers are set and read through Set and Get methods; the
// banner, information and interaction click handlers are properties that are assigned. Both styles
// end in the same Adapt and Unadapt calls.
void RegisterGameAd() {
  // The three Set methods pass f to Adapt by copy, while the property setters move it. Fn is a
  // shared pointer and f is the lambda's own parameter, so the copy only raises a reference count
  // for the length of the call; both forms refer to the same Lua function.
  ClassBuilder<GameAd>("TarnCore", "GameAd")
      .Static("Operate",
              [](ErrorArg error, int32_t eventType) { GameAd::Operate(std::move(error), eventType); })
      .Method("SetDidGameFullSrceenFinishedCallback",
              [](GameAd& a, Fn f) { a.SetDidGameFullSrceenFinishedCallback(Adapt<DidGameFullSrceenFinish>(f)); })
      .Method("GetDidGameFullSrceenFinishedCallback",
              [](GameAd& a) { return Unadapt(a.GetDidGameFullSrceenFinishedCallback()); })
      .Method("SetDidGameRewardFinishedCallback",
              [](GameAd& a, Fn f) { a.SetDidGameRewardFinishedCallback(Adapt<DidGameRewardFinish>(f)); })
      .Method("GetDidGameRewardFinishedCallback",
              [](GameAd& a) { return Unadapt(a.GetDidGameRewardFinishedCallback()); })
      .Method("SetDidGameSplashFinishedCallback",
              [](GameAd& a, Fn f) { a.SetDidGameSplashFinishedCallback(Adapt<DidGameSplashFinish>(f)); })
      .Method("GetDidGameSplashFinishedCallback",
              [](GameAd& a) { return Unadapt(a.GetDidGameSplashFinishedCallback()); })
      .Method("Prepare", &GameAd::Prepare)
      .Method("GetOtherInfo", &GameAd::GetOtherInfo)
      .Method("SetOtherInfo", &GameAd::SetOtherInfo)
      .Method("PreLoadRewardAd", &GameAd::PreLoadRewardAd)
      .Method("PlayRewardAd", &GameAd::PlayRewardAd)
      .Method("PlayFullScreenAd", &GameAd::PlayFullScreenAd)
      .Method("PlayBannerAd", &GameAd::PlayBannerAd)
      .Method("PlayInformationAd", &GameAd::PlayInformationAd)
      .Method("PlayInteractionAd", &GameAd::PlayInteractionAd)
      .Method("PlaySplashAd", &GameAd::PlaySplashAd)
      .Constructor<>()
      .Property(
          "DidGameBannerAdClickCallback", [](GameAd& a) { return Unadapt(a.DidGameBannerAdClickCallback()); },
          [](GameAd& a, Fn f) { a.DidGameBannerAdClickCallback(Adapt<DidGameBannerAdClick>(std::move(f))); })
      .Property(
          "DidGameInfomationAdClickCallback",
          [](GameAd& a) { return Unadapt(a.DidGameInfomationAdClickCallback()); },
          [](GameAd& a, Fn f) { a.DidGameInfomationAdClickCallback(Adapt<DidGameInfomationAdClick>(std::move(f))); })
      .Property(
          "DidGameInteractionAdClickCallback",
          [](GameAd& a) { return Unadapt(a.DidGameInteractionAdClickCallback()); },
          [](GameAd& a, Fn f) {
            // The template argument selects the typed callback that the Lua function is wrapped
            // in, so it has to be the type this setter stores. A new callback needs the same type
            // in Adapt, in the service's accessor and in the CallbackKind static that carries its
            // name.
            a.DidGameInteractionAdClickCallback(Adapt<DidGameInteractionAdClick>(std::move(f)));
          })
      .Static("DidGameFullSrceenFinish", &CallbackKind)
      .Static("DidGameRewardFinish", &CallbackKind)
      .Static("DidGameSplashFinish", &CallbackKind)
      .Static("DidGameInteractionAdClick", &CallbackKind)
      .Static("DidGameInfomationAdClick", &CallbackKind)
      .Static("DidGameBannerAdClick", &CallbackKind);
}

// Four classes are registered here, each calling Hidden() at the head of its chain. They still
// need full member lists, because the objects that SDKCenter returns from GetPush, GetShare,
// GetBugReport and GetGameVoice are used from Lua like those of the named services.
void RegisterHiddenServices() {
  // Push repeats the CallFuntionBegin, AddFunctionParam, CallFunction and CallFunctionEnd names
  // that Account also offers, so scripts see one spelling on both services.
  ClassBuilder<Push>("TarnCore", "Push")
      .Hidden()
      .Method("Prepare", &Push::Prepare)
      .Method("LocalPush", &Push::LocalPush)
      .Method("CancelPush", &Push::CancelPush)
      .Method("SetAlias", &Push::SetAlias)
      .Method("SetOtherInfo", &Push::SetOtherInfo)
      .Method("CallFuntionBegin", &Push::CallFuntionBegin)
      .Method("AddFunctionParam", &Push::AddFunctionParam)
      .Method("CallFunction", &Push::CallFunction)
      .Method("CallFunctionEnd", &Push::CallFunctionEnd)
      .Constructor<>();

  // Every operation is bound by pointer, so Lua passes the arguments in the C++ order. ShareImage
  // takes seven strings and then two integers, scene and shareType; the other sharing calls end
  // with scene alone.
  ClassBuilder<Share>("TarnCore", "Share")
      .Hidden()
      .Method("Prepare", &Share::Prepare)
      .Method("ShareText", &Share::ShareText)
      .Method("ShareImage", &Share::ShareImage)
      .Method("ShareMusicURL", &Share::ShareMusicURL)
      .Method("ShareVideoURL", &Share::ShareVideoURL)
      .Method("ShareLinkURL", &Share::ShareLinkURL)
      .Constructor<>();

  // Both properties wrap a C++ name shared by getter and setter, which is why they use lambdas.
  // UncaughtAutoReportOnce is a plain bool and needs no conversion in either direction.
  ClassBuilder<BugReport>("TarnCore", "BugReport")
      .Hidden()
      .Method("Prepare", &BugReport::Prepare)
      .Method("SetUserIdentifier", &BugReport::SetUserIdentifier)
      .Method("SetUserValue", &BugReport::SetUserValue)
      .Method("SetTag", &BugReport::SetTag)
      .Method("ReportExceptionWithCategory", &BugReport::ReportExceptionWithCategory)
      .Method("RegisterExceptionHandler", &BugReport::RegisterExceptionHandler)
      .Method("UnregisterExceptionHandler", &BugReport::UnregisterExceptionHandler)
      .Constructor<>()
      .Property(
          "UncaughtAutoReportOnce", [](BugReport& b) { return b.UncaughtAutoReportOnce(); },
          [](BugReport& b, bool v) { b.UncaughtAutoReportOnce(v); })
      // The severity as its number (LogSeverity: 5 is an error, 6 an exception).
      .Property(
          "AutoReportLogLevel", [](BugReport& b) { return static_cast<int32_t>(b.AutoReportLogLevel()); },
          [](BugReport& b, int32_t v) {
            // Casting an arbitrary integer would produce a LogSeverity that names no level, so the
            // range is checked first, with both ends allowed. A script that assigns 6 gets
            // LogException, while 7 or -1 raises a BindError that quotes the number. The limits 0
            // and 6 are also written out in the message text, so a change to the ends of the enum
            // has to be made there as well.
            if (v < static_cast<int32_t>(LogSeverity::Log) || v > static_cast<int32_t>(LogSeverity::LogException))
              throw luabind::BindError("expected a log severity from 0 to 6, got " + std::to_string(v));
            // Reached only with a number in range; after a refused one the earlier level is still
            // in place, because the throw comes before this call.
            b.AutoReportLogLevel(static_cast<LogSeverity>(v));
          });

  // The callback types here end in Delegate while the property names end in Callback: a function
  // assigned to DidJoinRoomCallback is adapted to DidJoinRoomDelegate. Unlike Account and GameAd,
  // this class registers no CallbackKind statics, and its Operate is bound directly, without a
  // lambda that takes an optional error. SetMode takes the mode as a plain int32_t.
  ClassBuilder<GameVoice>("TarnCore", "GameVoice")
      .Hidden()
      .Static("Operate", &GameVoice::Operate)
      .Method("SetOpenId", &GameVoice::SetOpenId)
      .Method("Prepare", &GameVoice::Prepare)
      .Method("ApplyMessageKey", &GameVoice::ApplyMessageKey)
      .Method("IsDefault", &GameVoice::IsDefault)
      .Method("IsCompleteSuccess", &GameVoice::IsCompleteSuccess)
      .Method("IsVoiceSuccess", &GameVoice::IsVoiceSuccess)
      .Method("SetMaxMessageLength", &GameVoice::SetMaxMessageLength)
      .Method("StartRecording", &GameVoice::StartRecording)
      .Method("StopRecording", &GameVoice::StopRecording)
      .Method("UploadRecordedFile", &GameVoice::UploadRecordedFile)
      .Method("DownloadRecordedFile", &GameVoice::DownloadRecordedFile)
      .Method("PlayRecordedFile", &GameVoice::PlayRecordedFile)
      .Method("StopPlayFile", &GameVoice::StopPlayFile)
      .Method("SpeechToText", &GameVoice::SpeechToText)
      .Method("JoinTeamRoom", &GameVoice::JoinTeamRoom)
      .Method("JoinNationalRoom", &GameVoice::JoinNationalRoom)
      .Method("JoinFMRoom", &GameVoice::JoinFMRoom)
      .Method("QuitRoom", &GameVoice::QuitRoom)
      .Method("SetMode", [](GameVoice& v, int32_t mode) { v.SetMode(mode); })
      .Method("GetMicLevel", &GameVoice::GetMicLevel)
      .Method("GetSpeakerLevel", &GameVoice::GetSpeakerLevel)
      .Method("SetSpeakerVolume", &GameVoice::SetSpeakerVolume)
      .Method("TestMic", &GameVoice::TestMic)
      .Method("OpenMic", &GameVoice::OpenMic)
      .Method("CloseMic", &GameVoice::CloseMic)
      .Method("OpenSpeaker", &GameVoice::OpenSpeaker)
      .Method("CloseSpeaker", &GameVoice::CloseSpeaker)
      .Constructor<>()
      .Property(
          "DidJoinRoomCallback", [](GameVoice& v) { return Unadapt(v.DidJoinRoomCallback()); },
          [](GameVoice& v, Fn f) { v.DidJoinRoomCallback(Adapt<DidJoinRoomDelegate>(std::move(f))); })
      .Property(
          "DidStatusUpdateCallback", [](GameVoice& v) { return Unadapt(v.DidStatusUpdateCallback()); },
          [](GameVoice& v, Fn f) { v.DidStatusUpdateCallback(Adapt<DidStatusUpdateDelegate>(std::move(f))); })
      .Property(
          "DidQuitRoomCallback", [](GameVoice& v) { return Unadapt(v.DidQuitRoomCallback()); },
          [](GameVoice& v, Fn f) { v.DidQuitRoomCallback(Adapt<DidQuitRoomDelegate>(std::move(f))); })
      .Property(
          "DidUpdloadFileCallback", [](GameVoice& v) { return Unadapt(v.DidUpdloadFileCallback()); },
          [](GameVoice& v, Fn f) { v.DidUpdloadFileCallback(Adapt<DidUpdloadFileDelegate>(std::move(f))); })
      .Property(
          "DidDownloadFileCallback", [](GameVoice& v) { return Unadapt(v.DidDownloadFileCallback()); },
          [](GameVoice& v, Fn f) { v.DidDownloadFileCallback(Adapt<DidDownloadFileDelegate>(std::move(f))); })
      .Property(
          "DidPlayRecordedFileCallback", [](GameVoice& v) { return Unadapt(v.DidPlayRecordedFileCallback()); },
          [](GameVoice& v, Fn f) {
            // Moving f hands the reference to the Lua function on to Adapt, so the lambda keeps no
            // share of it once the setter returns.
            v.DidPlayRecordedFileCallback(Adapt<DidPlayRecordedFileDelegate>(std::move(f)));
          })
      .Property(
          "DidApplyMessageKeyCallback", [](GameVoice& v) { return Unadapt(v.DidApplyMessageKeyCallback()); },
          [](GameVoice& v, Fn f) { v.DidApplyMessageKeyCallback(Adapt<DidApplyMessageKeyDelegate>(std::move(f))); })
      .Property(
          "DidSpeechToTextCallback", [](GameVoice& v) { return Unadapt(v.DidSpeechToTextCallback()); },
          [](GameVoice& v, Fn f) { v.DidSpeechToTextCallback(Adapt<DidSpeechToTextDelegate>(std::move(f))); })
      .Property(
          "DidStreamSpeechToTextCallback", [](GameVoice& v) { return Unadapt(v.DidStreamSpeechToTextCallback()); },
          [](GameVoice& v, Fn f) {
            // Streamed speech results have a delegate type and a property of their own, so setting
            // this handler does not replace the one in DidSpeechToTextCallback.
            v.DidStreamSpeechToTextCallback(Adapt<DidStreamSpeechToTextDelegate>(std::move(f)));
          });
}

// Everything here is static, so scripts use the registry without holding an object, and no
// constructor is offered. Each service has a getter, but only GameAd and GameAnalysis have a
// setter, so those are the two that a script can replace with an instance of its own.
void RegisterCenter() {
  ClassBuilder<SDKCenter>("TarnCore", "SDKCenter")
      .Static("GetInstance", &SDKCenter::GetInstance)
      .Static("GetAccount", &SDKCenter::GetAccount)
      .Static("GetGameAd", &SDKCenter::GetGameAd)
      .Static("GetGameAnalysis", &SDKCenter::GetGameAnalysis)
      .Static("GetPush", &SDKCenter::GetPush)
      .Static("GetShare", &SDKCenter::GetShare)
      .Static("GetBugReport", &SDKCenter::GetBugReport)
      .Static("GetGameVoice", &SDKCenter::GetGameVoice)
      // An empty slot would leave the framework's own users of the registry
      // (the start-up splash) without an object, so nil is refused.
      .Static("SetGameAd",
              [](std::shared_ptr<GameAd> ad) {
                // The check comes before the registry is touched, so a refused nil leaves the
                // current GameAd installed and the script gets an error that names the expected
                // class.
                if (!ad) throw luabind::BindError("expected a TarnCore.GameAd, got nil");
                // The pointer is shared, so the registry holds its own reference and the object
                // does not depend on the script keeping a variable for it.
                SDKCenter::SetGameAd(std::move(ad));
              })
      .Static("SetGameAnalysis",
              [](std::shared_ptr<GameAnalysis> analysis) {
                // The same rule as for SetGameAd: nil is not a way to uninstall the service.
                if (!analysis) throw luabind::BindError("expected a TarnCore.GameAnalysis, got nil");
                SDKCenter::SetGameAnalysis(std::move(analysis));
              })
      .Static("GetDevice", &SDKCenter::GetDevice);
}

// Runs the registrations in dependency order. A new service class belongs above RegisterCenter if
// the registry is to return it or accept it.
void RegisterClasses() {
  // The services first: the registry's members name them.
  RegisterDevice();
  RegisterGameAnalysis();
  RegisterAccount();
  RegisterGameAd();
  RegisterHiddenServices();
  // Goes last because its getters return, and its setters accept, the classes registered above.
  RegisterCenter();
}
}  // namespace

// Can be called more than once: the guard below lets only the first completed call register the
// SDK classes.
void RegisterSdkLua() {
  // Stands outside the guard, so it runs on every call and relies on RegisterCoreLua to cope with
  // repeats. It comes first so that the core classes exist before any SDK class is described.
  RegisterCoreLua();
  // The comma expression runs RegisterClasses, which returns nothing, and then yields true to
  // initialize the static. C++ initializes a function-local static once, so later calls skip the
  // registration. If RegisterClasses throws, the static stays uninitialized and the next call
  // starts again from RegisterDevice.
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
