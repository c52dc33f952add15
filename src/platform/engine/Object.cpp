// Instance ids and liveness of engine objects.
#include "engine/Object.h"

#include <atomic>
#include <cxxabi.h>
#include <typeinfo>

namespace engine {

namespace {
// Assets are created on loader threads too, so ids come from one atomic counter.
std::atomic<int32_t> g_nextInstanceId{1};
}  // namespace

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : instanceId_(g_nextInstanceId.fetch_add(1, std::memory_order_relaxed)),
      name_(std::move(name)),
      liveness_(std::make_shared<Liveness>(Liveness{this})) {}

Object::~Object() { liveness_->object = nullptr; }

std::string Object::ToString() const { return name_ + " (" + TypeName(typeid(*this)) + ")"; }

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace engine
