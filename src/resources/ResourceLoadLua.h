// The Lua-visible ResourceLoad and the engine asset types it hands to
// scripts; the Lua host calls both when it describes the API.
#pragma once

#include "luabind/Binding.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

// TarnCore.ResourceLoad, member for member in the order scripts are
// promised: the roots, the version state, the loads and releases, the
// preloads and checks, and the properties EnableAssetBundle and CurLang.
// Loads give the asset as an engine object (nil for none); a destroyed asset
// given to UnloadResource is ignored, as in C++. Call once.
void RegisterResourceLoad();

// Engine.TextAsset (text, bytes), Engine.Material (color), Engine.AudioClip
// (length, channels, frequency) and Engine.Sprite (texture size and rect),
// each deriving from Engine.Object; call once, after the engine types.
void RegisterBundleAssetTypes();

}  // namespace TarnCore
