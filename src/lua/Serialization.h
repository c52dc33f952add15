// Serialization: wrappers that let the engine's serializer, which stores
// plain fields only, store a list or a map. The map form keeps parallel key
// and value lists, filled before serializing and turned back into the map
// after deserializing.
#pragma once

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace TarnCore {

template <class T, class V = void>
class Serialization {
 public:
  std::vector<T> keys;
  std::vector<V> values;
  std::map<T, V> target;

  Serialization() = default;
  explicit Serialization(std::map<T, V> map) : target(std::move(map)) {}
  const std::map<T, V>& ToDictionary() const { return target; }

  void OnBeforeSerialize() {
    keys.clear();
    values.clear();
    for (const auto& [k, v] : target) {
      keys.push_back(k);
      values.push_back(v);
    }
  }
  // The first min(keys, values) pairs in list order; a repeated key throws
  // and leaves the previous map in place.
  void OnAfterDeserialize() {
    std::map<T, V> built;
    size_t n = std::min(keys.size(), values.size());
    for (size_t i = 0; i < n; ++i)
      if (!built.emplace(keys[i], values[i]).second)
        throw std::invalid_argument("Serialization: the key list repeats a key");
    target = std::move(built);
  }
};

template <class T>
class Serialization<T, void> {
 public:
  std::vector<T> target;

  Serialization() = default;
  explicit Serialization(std::vector<T> list) : target(std::move(list)) {}
  const std::vector<T>& ToList() const { return target; }
};

}  // namespace TarnCore
