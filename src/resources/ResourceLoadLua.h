// The Lua-visible members of ResourceLoad's load and release facade, and the
// engine asset types it hands to scripts. The Lua host describes the
// ResourceLoad class once; these add to that description.
#pragma once

#include "luabind/Binding.h"
#include "resources/ResourceLoad.h"

namespace TarnCore {

// The facade's static members: the loads, UnloadResource, the preloads,
// AddDontUnload, the checks and UnloadAllResource, and the property
// EnableAssetBundle. Loads give the asset as an engine object (nil for
// none); a destroyed asset given to UnloadResource is ignored, as in C++.
void AddResourceLoadFacadeMembers(luabind::ClassBuilder<ResourceLoad>& builder);

// Engine.TextAsset (text, bytes), Engine.Material (color), Engine.AudioClip
// (length, channels, frequency) and Engine.Sprite (texture size and rect),
// each deriving from Engine.Object; call once, after the engine types.
void RegisterBundleAssetTypes();

}  // namespace TarnCore
