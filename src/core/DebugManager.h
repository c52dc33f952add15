// A registered manager with no behaviour of its own: the slot where debugging
// tools of a game attach.
#pragma once

#include "core/BaseManager.h"

namespace TarnCore {

class DebugManager : public BaseManager {};

}  // namespace TarnCore
