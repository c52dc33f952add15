// Reads, text form and equality of Variant values.
#include "core/Variant.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "luabind/LuaRef.h"

namespace TarnCore {

// Indexes the list by the enum's numeric value, so the names must stay in the order of Kind. Json
// and Table have names of their own, while Object and Any both read "object" in messages.
const char* Variant::KindName(Kind kind) {
  static const char* names[] = {"null", "bool", "int32", "int64", "double", "text",
                                "json", "object", "lua", "table", "object"};
  return names[static_cast<int>(kind)];
}

namespace {
// Being noreturn lets the accessors below end in this call with no return value after it.
[[noreturn]] void Mismatch(Variant::Kind want, Variant::Kind have) {
  throw std::invalid_argument(std::string("expected a ") + Variant::KindName(want) + " value, got " +
                              Variant::KindName(have));
}
}  // namespace

// No number or text converts to a bool here; a value of another kind throws.
bool Variant::AsBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  Mismatch(Kind::Bool, kind());
}

// Takes any of the three number kinds. An Int64 beyond 2^53 in magnitude may round to a
// neighbouring double.
double Variant::AsDouble() const {
  switch (kind()) {
    case Kind::Int32: return std::get<int32_t>(v_);
    case Kind::Int64: return static_cast<double>(std::get<int64_t>(v_));
    case Kind::Double: return std::get<double>(v_);
    default: Mismatch(Kind::Double, kind());
  }
}

int64_t Variant::AsInt64() const {
  switch (kind()) {
    case Kind::Int32: return std::get<int32_t>(v_);
    case Kind::Int64: return std::get<int64_t>(v_);
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    case Kind::Double: return static_cast<int64_t>(std::get<double>(v_));
    default: Mismatch(Kind::Int64, kind());
  }
}

int32_t Variant::AsInt32() const {
  if (auto* i = std::get_if<int32_t>(&v_)) return *i;
  if (!IsNumber()) Mismatch(Kind::Int32, kind());
  return static_cast<int32_t>(AsInt64());
}

const std::string& Variant::AsText() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  Mismatch(Kind::Text, kind());
}

// A null document pointer is refused like a wrong kind, so the returned reference always has a
// document behind it. AsTable does the same.
const rapidjson::Document& Variant::AsJson() const {
  if (auto* j = std::get_if<std::shared_ptr<const rapidjson::Document>>(&v_); j && *j) return **j;
  Mismatch(Kind::Json, kind());
}

engine::Object* Variant::AsObject() const {
  if (auto* o = std::get_if<engine::Ref<engine::Object>>(&v_)) return o->get();
  Mismatch(Kind::Object, kind());
}

// Unlike AsJson, this hands out the pointer even when it is null, so callers test it before use.
const std::shared_ptr<const luabind::LuaRef>& Variant::AsLua() const {
  if (auto* l = std::get_if<std::shared_ptr<const luabind::LuaRef>>(&v_)) return *l;
  Mismatch(Kind::Lua, kind());
}

const VariantTable& Variant::AsTable() const {
  if (auto* t = std::get_if<std::shared_ptr<const VariantTable>>(&v_); t && *t) return **t;
  Mismatch(Kind::Table, kind());
}

std::string Variant::ToString() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::get<bool>(v_) ? "True" : "False";
    case Kind::Int32: return std::to_string(std::get<int32_t>(v_));
    case Kind::Int64: return std::to_string(std::get<int64_t>(v_));
    case Kind::Double: {
      double d = std::get<double>(v_);
      char buf[32];
      // Looks for the fewest digits that read back as the same double: 0.25 prints as 0.2 at
      // precision 1, which differs, then as 0.25 at precision 2, and stops. NaN never equals
      // itself, so it runs through all 17 and keeps the last text.
      for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
      }
      return buf;
    }
    case Kind::Text: return std::get<std::string>(v_);
    case Kind::Json: {
      rapidjson::StringBuffer sb;
      rapidjson::Writer<rapidjson::StringBuffer> w(sb);
      AsJson().Accept(w);
      return sb.GetString();
    }
    case Kind::Object: {
      auto* o = AsObject();
      return o ? o->ToString() : "null";
    }
    case Kind::Lua: {
      auto& l = AsLua();
      return l ? l->ToString() : "null";
    }
    case Kind::Table: return "table";
    case Kind::Any: return "object";
  }
  return "";
}

// Numbers compare by value across kinds, so Int32 3 equals Double 3.0. Two integers compare as
// int64, which keeps large values exact.
bool operator==(const Variant& a, const Variant& b) {
  if (a.IsNumber() && b.IsNumber()) {
    if (a.kind() == Variant::Kind::Double || b.kind() == Variant::Kind::Double) return a.AsDouble() == b.AsDouble();
    return a.AsInt64() == b.AsInt64();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Variant::Kind::Lua: {
      auto& x = a.AsLua();
      auto& y = b.AsLua();
      // ToVariant makes a new LuaRef on each read, so two different pointers may still name one
      // Lua value; Identity settles that.
      return x == y || (x && y && x->Identity() == y->Identity());
    }
    // Json and Table values hold shared pointers, so they are equal only when they share one
    // object; two snapshots with the same contents differ.
    default: return a.v_ == b.v_;
  }
}

}  // namespace TarnCore
