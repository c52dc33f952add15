// A Lua error raised into framework code: the Lua message and traceback.
#pragma once

#include "luabind/LuaException.h"

namespace TarnCore {
using LuaException = luabind::LuaException;
}
