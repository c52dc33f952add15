// The core's classes as scripts see them.
#include "core/CoreLua.h"

#include <optional>
#include <string>

#include "core/BaseManager.h"
#include "core/Error.h"
#include "core/Event.h"
#include "core/LogUtil.h"
#include "core/LuaValues.h"
#include "engine/Component.h"
#include "luabind/Binding.h"
#include "luabind/EngineTypes.h"

namespace TarnCore {

namespace {
using luabind::ClassBuilder;

void RegisterClasses() {
  luabind::RegisterEngineTypes();
  // Classes that others name come first, so the reference names them right.
  ClassBuilder<BaseManager>("TarnCore", "BaseManager").Base<engine::Component>();

  ClassBuilder<LogUtil>("TarnCore", "LogUtil")
      .Static("Log", &LogUtil::Log)
      .Static("LogWarning", &LogUtil::LogWarning)
      .Static("LogError", &LogUtil::LogError)
      .Constructor<>();

  ClassBuilder<Error>("", "Error")
      .Method("ToString", &Error::ToString)
      .Constructor<>()
      .Property("Domain", [](Error& e) { return e.Domain(); }, [](Error& e, int32_t v) { e.Domain(v); })
      .Property("Code", [](Error& e) { return e.Code(); }, [](Error& e, int32_t v) { e.Code(v); })
      .Property(
          "Description", [](Error& e) { return e.Description(); },
          [](Error& e, std::optional<std::string> v) { e.Description(std::move(v)); })
      .Property("NativeCode", [](Error& e) { return e.NativeCode(); }, [](Error& e, int32_t v) { e.NativeCode(v); });

  // Not exposed by name: scripts reach the event bus through Reflection. A
  // Lua table is the listener, its functions are called by name with the
  // event's arguments.
  using Target = std::shared_ptr<MethodTarget>;
  ClassBuilder<Event>("TarnCore", "Event")
      .Hidden()
      .Static("registerOut", [](std::string e, Target t, std::string f) { return Event::registerOut(e, t, f); })
      .Static("registerIn", [](std::string e, Target t, std::string f) { return Event::registerIn(e, t, f); })
      .Static("deregisterOut", [](std::string e, Target t, std::string f) { return Event::deregisterOut(e, t, f); })
      .Static("deregisterIn", [](std::string e, Target t, std::string f) { return Event::deregisterIn(e, t, f); })
      .Static("hasRegisterOut", &Event::hasRegisterOut)
      .Static("hasRegisterIn", &Event::hasRegisterIn)
      .Static("fireOut", [](std::string e, ArgList a) { Event::fireOut(e, std::move(a.items)); })
      .Static("fireIn", [](std::string e, ArgList a) { Event::fireIn(e, std::move(a.items)); });
}
}  // namespace

void RegisterCoreLua() {
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
