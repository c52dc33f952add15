// The base of every long-lived manager: a component of the persistent host
// object, created through the registry (InstanceManager). Its creation and
// start hooks are empty; managers override what they need.
#pragma once

#include "engine/Component.h"

namespace TarnCore {

class BaseManager : public engine::Component {
 public:
  ~BaseManager() override = default;
};

}  // namespace TarnCore
