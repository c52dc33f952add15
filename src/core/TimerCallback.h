// A timer's callback, identified by its target and its function: two values
// made separately from the same function and target are the same key, as the
// timer service needs to replace, find and remove a timer by its callback.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "core/Variant.h"

namespace TarnCore {

class TimerCallback {
 public:
  using Fn = std::function<void(const Variant& param)>;

  TimerCallback() = default;
  TimerCallback(std::nullptr_t) {}
  // target and key identify the callback; fn is what runs.
  TimerCallback(const void* target, std::string key, Fn fn)
      : target_(target), key_(std::move(key)), fn_(std::move(fn)) {}

  template <class T>
  static TimerCallback Of(T* target, void (T::*method)(const Variant&)) {
    return TimerCallback(target, KeyOf(method), [target, method](const Variant& p) { (target->*method)(p); });
  }
  static TimerCallback Of(void (*function)(const Variant&)) {
    return TimerCallback(nullptr, KeyOf(function), function);
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  void operator()(const Variant& param) const { fn_(param); }
  const void* target() const { return target_; }
  const std::string& key() const { return key_; }

  friend bool operator==(const TimerCallback& a, const TimerCallback& b) {
    return a.target_ == b.target_ && a.key_ == b.key_;
  }
  struct Hash {
    size_t operator()(const TimerCallback& c) const {
      return std::hash<std::string>()(c.key_) ^ (std::hash<const void*>()(c.target_) * 31);
    }
  };

 private:
  template <class P>
  static std::string KeyOf(P pointer) {
    std::string key(sizeof pointer, '\0');
    std::memcpy(key.data(), &pointer, sizeof pointer);
    return key;
  }

  const void* target_ = nullptr;
  std::string key_;
  Fn fn_;
};

}  // namespace TarnCore
