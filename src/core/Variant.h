// Variant: the one type for "any object" values that cross the framework's
// generic paths (event-bus arguments, timer parameters, game-server request
// arguments, values handed to and from Lua). It holds null, a bool, a 32- or
// 64-bit integer, a double, a text, a JSON document, an engine object handle,
// a Lua reference, a snapshot of a Lua table, or any other shared C++ object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include <rapidjson/fwd.h>

#include "engine/Object.h"

namespace luabind {
class LuaRef;
}

namespace TarnCore {

class Variant;

// A Lua table as it stood when it was read: its array part (1..n) in order,
// then its other entries in the order the table yielded them.
struct VariantTable {
  std::vector<Variant> array;
  std::vector<std::pair<Variant, Variant>> hash;
};

// Any other C++ object, kept alive by the value and checked by type on read.
struct AnyObject {
  std::shared_ptr<void> object;
  std::type_index type = typeid(void);
  friend bool operator==(const AnyObject& a, const AnyObject& b) { return a.object == b.object; }
};

class Variant {
 public:
  enum class Kind { Null, Bool, Int32, Int64, Double, Text, Json, Object, Lua, Table, Any };

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool b) : v_(b) {}
  Variant(int32_t i) : v_(i) {}
  Variant(int64_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(float f) : v_(static_cast<double>(f)) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::shared_ptr<const rapidjson::Document> json) : v_(std::move(json)) {}
  Variant(engine::Ref<engine::Object> object) : v_(std::move(object)) {}
  Variant(std::shared_ptr<const luabind::LuaRef> lua) : v_(std::move(lua)) {}
  Variant(std::shared_ptr<const VariantTable> table) : v_(std::move(table)) {}
  template <class T>
  static Variant FromObject(std::shared_ptr<T> object) {
    Variant v;
    v.v_ = AnyObject{std::move(object), typeid(T)};
    return v;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsNumber() const { return kind() == Kind::Int32 || kind() == Kind::Int64 || kind() == Kind::Double; }

  // Typed reads. Numbers convert among themselves; any other mismatch throws
  // std::invalid_argument naming both kinds.
  bool AsBool() const;
  int32_t AsInt32() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  const std::string& AsText() const;
  const rapidjson::Document& AsJson() const;
  engine::Object* AsObject() const;  // null once the object is destroyed
  const std::shared_ptr<const luabind::LuaRef>& AsLua() const;
  const VariantTable& AsTable() const;
  // The shared object of an Any value, whatever its type (null otherwise):
  // for code that dispatches on the type itself, like the Lua marshalling.
  const AnyObject* AnyValue() const { return std::get_if<AnyObject>(&v_); }
  template <class T>
  std::shared_ptr<T> AsAny() const {
    auto* a = std::get_if<AnyObject>(&v_);
    if (!a || a->type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(a->object);
  }

  // The text form used in messages: "null", "True"/"False", numbers in their
  // shortest exact form, texts as they are, objects by their own text form.
  std::string ToString() const;
  static const char* KindName(Kind kind);

  // Same value: numbers by value across kinds, texts by content, objects,
  // Lua references, tables and shared objects by identity.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
               std::shared_ptr<const rapidjson::Document>, engine::Ref<engine::Object>,
               std::shared_ptr<const luabind::LuaRef>, std::shared_ptr<const VariantTable>, AnyObject>
      v_;
};

using VariantList = std::vector<Variant>;

}  // namespace TarnCore
