// The root of everything the engine owns: scene objects, components and assets.
// An object has an instance id and a name, and can be watched through weak
// handles (Ref<T>) that read as null once the object is gone, so code that
// holds on to an object never dangles into freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

namespace engine {

class Object;

// Shared between an object and every handle to it; the object clears it when
// it dies. Main thread only, like the objects themselves.
struct Liveness {
  Object* object;
};

class Object {
 public:
  Object();
  explicit Object(std::string name);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int32_t GetInstanceID() const { return instanceId_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  // The engine's text form of an object: its name and its type.
  virtual std::string ToString() const;

  const std::shared_ptr<Liveness>& liveness() const { return liveness_; }

 private:
  int32_t instanceId_;
  std::string name_;
  std::shared_ptr<Liveness> liveness_;
};

// A weak handle. Reads as null once the object has been destroyed; compares
// by the object it was made from.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : ptr_(object), live_(object ? object->liveness() : nullptr) {}
  template <class U>
  Ref(const Ref<U>& other) : ptr_(other.raw()), live_(other.live()) {}

  T* get() const { return live_ && live_->object ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // True while the handle was made from an object, even a dead one.
  bool WasSet() const { return live_ != nullptr; }

  T* raw() const { return ptr_; }
  const std::shared_ptr<Liveness>& live() const { return live_; }

  friend bool operator==(const Ref& a, const Ref& b) { return a.live_ == b.live_; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<Liveness> live_;
};

template <class T, class U>
Ref<T> RefCast(const Ref<U>& from) {
  return Ref<T>(dynamic_cast<T*>(from.get()));
}

// The readable name of a C++ type, as the engine prints it in reports.
std::string TypeName(const std::type_info& type);

}  // namespace engine
