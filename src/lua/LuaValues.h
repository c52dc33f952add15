// Moving framework values in and out of Lua: Variant to a Lua value and
// back. Tables come back as references (they stay live in Lua); Snapshot
// copies one into a VariantTable for code that keeps it off the Lua state.
#pragma once

#include <memory>

#include "shell/Variant.h"

struct lua_State;
namespace luabind {
class LuaState;
}

namespace TarnCore {

// Pushes v; values Lua cannot hold (engine objects until the binding layer
// exposes them, shared C++ objects) push nil.
void PushVariant(lua_State* L, const Variant& v);
Variant ToVariant(const std::shared_ptr<luabind::LuaState>& state, int index);
// A copy of the table at index, nested tables included (cycles read as null).
std::shared_ptr<const VariantTable> Snapshot(const std::shared_ptr<luabind::LuaState>& state, int index);

}  // namespace TarnCore
