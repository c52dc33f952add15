// The names the framework calls in the game's scripts. The scripts are the
// game's; the framework fixes only these names, their arguments and moments.
#pragma once

namespace TarnCore::LuaEntry {

// "Lua/Main.lua" defines "Main", called once without arguments at launch.
inline constexpr const char* MainFile = "Main.lua";
inline constexpr const char* Main = "Main";

// Launch: step count (default 0), one step per frame until each returns
// true, the first scene's index (default 1), then the launch is done.
inline constexpr const char* GetLaunchStepCount = "GetLaunchStepCount";
inline constexpr const char* DoLaunchStep = "DoLaunchStep";
inline constexpr const char* GetInitSceneIndex = "GetInitSceneIndex";
inline constexpr const char* LaunchOk = "LaunchOk";
inline constexpr int DefaultLaunchStepCount = 0;
inline constexpr int DefaultInitSceneIndex = 1;

// Required when the game downloads by steps: the player confirmed the end.
inline constexpr const char* EndDownloadByStep = "HandlerDownloadByStep.EndDownloadByStep";

// Life-cycle notifications; each is skipped when the script lacks it.
inline constexpr const char* OnBackEvent = "OnBackEvent";
inline constexpr const char* OnApplicationPause = "OnApplicationPause";
inline constexpr const char* OnApplicationQuit = "OnApplicationQuit";
inline constexpr const char* OnLowMemoryWarning = "OnLowMemoryWarning";

}  // namespace TarnCore::LuaEntry
