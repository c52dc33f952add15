// Calling methods by name. A MethodTarget resolves a method of its type from
// a name and binds it to itself; the event bus and the scripts' reflection use
// it. C++ classes derive from Reflected<T> and list their methods once, in a
// static RegisterMethods(MethodTable<T>&); a Lua table can be a target too.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/Variant.h"

namespace TarnCore {

using Method = std::function<void(const VariantList& args)>;

class MethodTarget {
 public:
  virtual ~MethodTarget() = default;
  // The named method bound to this object; empty when the type has none.
  virtual Method FindMethod(const std::string& name) = 0;
  virtual std::string ToString() const { return "object"; }
};

// Converts one positional argument to a parameter type.
template <class P>
P VariantArg(const Variant& v) {
  using D = std::decay_t<P>;
  if constexpr (std::is_same_v<D, Variant>) return v;
  else if constexpr (std::is_same_v<D, bool>) return v.AsBool();
  else if constexpr (std::is_same_v<D, int32_t>) return v.AsInt32();
  else if constexpr (std::is_same_v<D, int64_t>) return v.AsInt64();
  else if constexpr (std::is_floating_point_v<D>) return static_cast<D>(v.AsDouble());
  else if constexpr (std::is_same_v<D, std::string>) return v.AsText();
  else static_assert(sizeof(D) == 0, "no conversion from Variant to this parameter type");
}

template <class T>
class MethodTable {
 public:
  using Invoker = std::function<void(T& self, const VariantList& args)>;

  // The table of T, filled by T::RegisterMethods on first use (thread-safe).
  static const MethodTable& Get() {
    static const MethodTable table = [] {
      MethodTable t;
      T::RegisterMethods(t);
      return t;
    }();
    return table;
  }

  void Add(std::string name, Invoker invoker) { methods_[std::move(name)] = std::move(invoker); }

  // A member function whose parameters convert from Variant; the call checks
  // the argument count.
  template <class R, class... P>
  void Add(std::string name, R (T::*method)(P...)) {
    std::string label = name;
    Add(std::move(name), [method, label](T& self, const VariantList& args) {
      if (args.size() != sizeof...(P))
        throw std::invalid_argument(label + " takes " + std::to_string(sizeof...(P)) + " arguments, got " +
                                    std::to_string(args.size()));
      Call(self, method, args, std::index_sequence_for<P...>{});
    });
  }

  const Invoker* Find(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
  }

 private:
  template <class R, class... P, size_t... I>
  static void Call(T& self, R (T::*method)(P...), const VariantList& args, std::index_sequence<I...>) {
    (self.*method)(VariantArg<P>(args[I])...);
  }
  std::unordered_map<std::string, Invoker> methods_;
};

template <class T>
class Reflected : public MethodTarget {
 public:
  Method FindMethod(const std::string& name) override {
    const auto* invoker = MethodTable<T>::Get().Find(name);
    if (!invoker) return {};
    T* self = static_cast<T*>(this);
    return [self, invoker](const VariantList& args) { (*invoker)(*self, args); };
  }
};

}  // namespace TarnCore
