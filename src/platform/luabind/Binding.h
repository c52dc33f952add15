// The binding layer: C++ classes made visible to Lua, typed and checked.
//
// Registration is state-independent: code describes a class once (module,
// name, members in order) in the process-wide Registry, and Install builds
// the Lua side of every described class in a given state. The registry is
// also what the API reference and the member checks read, so what scripts
// can call and what the reference says come from one place.
//
// Lua side of a class "TarnCore.X":
//   TarnCore.X            class table: static methods, "New", static
//                         properties and constants (through its metatable);
//   instances             full userdata boxes sharing one metatable per class:
//                         __index finds a method (one raw table lookup) or a
//                         property getter, __newindex a setter, __tostring,
//                         __eq, __gc.
// A member that does not exist, a wrong argument count or type, a destroyed
// engine object: a Lua error naming the class, the member and what was
// expected. C++ exceptions never cross into Lua: each bound call catches them
// (std::exception or anything else thrown) and raises the Lua error after
// leaving the catch block.
//
// Engine objects are held by weak handle (their liveness record), so a
// destroyed object reads as destroyed instead of dangling; shared C++
// objects by shared_ptr; engine values (vectors, colours, enums) by value,
// copied into the userdata.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/Object.h"

namespace luabind {

// A marshalling failure; the bound call turns it into a Lua error prefixed
// with the class and member.
class BindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MemberKind { Method, StaticMethod, Constructor, Property, StaticProperty, Constant };
const char* MemberKindName(MemberKind kind);

struct Member;
struct ClassInfo;

// One way of calling a method: a Lua argument count (self excluded), a type
// check used to choose among overloads, and the call itself.
struct Overload {
  int nargs = 0;
  // The Lua entry used when this is a member's only overload: the typed
  // call without the generic dispatch (null: use the generic one).
  lua_CFunction direct = nullptr;
  // A direct entry of its own for one member, which finds the member
  // without reading the closure's upvalue (a measurable share of a small
  // call); null when all such entries of this signature are taken.
  lua_CFunction (*bindDirect)(const Member* member) = nullptr;
  bool (*match)(lua_State* L, int first) = nullptr;
  int (*invoke)(lua_State* L, const Overload& self, int first) = nullptr;
  std::shared_ptr<void> fn;  // the bound callable
  std::string params;        // "string, number", for messages and the reference
  std::string result;        // "boolean", "" for none
};

struct Member {
  std::string name;
  MemberKind kind = MemberKind::Method;
  const ClassInfo* owner = nullptr;
  std::vector<Overload> overloads;
  // Properties and constants: push the value of the object at index self
  // (0 for static ones); set from the value at index value.
  void (*get)(lua_State* L, const Member& m, int self) = nullptr;
  void (*set)(lua_State* L, const Member& m, int self, int value) = nullptr;
  std::shared_ptr<void> getFn, setFn;
  std::string type;  // value type of a property or constant
  bool IsStatic() const {
    return kind == MemberKind::StaticMethod || kind == MemberKind::Constructor ||
           kind == MemberKind::StaticProperty || kind == MemberKind::Constant;
  }
  bool Readable() const { return get != nullptr; }
  bool Writable() const { return set != nullptr; }
};

enum class Holder { Static, Object, Shared, Value };

struct ClassInfo {
  std::string module;  // "TarnCore", "TarnGame", "Engine"; "" for a global class
  std::string name;
  Holder holder = Holder::Static;
  std::type_index type = typeid(void);
  const ClassInfo* base = nullptr;
  void* (*upcast)(void*) = nullptr;  // a pointer of this class to one of base
  bool hidden = false;               // reached through reflection only
  bool hasToString = true;
  bool hasEq = false;
  std::string (*toString)(const void* object) = nullptr;
  bool (*equals)(const void* a, const void* b) = nullptr;  // values
  // Values: size, copy-construct into raw memory, destroy.
  size_t valueSize = 0;
  void (*copyValue)(void* dst, const void* src) = nullptr;
  void (*destroyValue)(void* value) = nullptr;
  // Engine objects: the pointer of this class for an object of it.
  void* (*fromObject)(engine::Object* object) = nullptr;
  std::deque<Member> members;  // registration order; addresses stay put
  std::unordered_map<std::string, Member*> byName;

  std::string FullName() const { return module.empty() ? name : module + "." + name; }
  const Member* Find(const std::string& member) const;  // this class or a base
  bool DerivesFrom(const ClassInfo* other) const;
};

// Every described class, in registration order. Process-wide; filled once by
// whoever owns the classes, before the first Install.
class Registry {
 public:
  static Registry& Global();
  ClassInfo& Add(std::string module, std::string name, Holder holder, std::type_index type);
  const ClassInfo* Find(const std::string& fullName) const;
  const ClassInfo* ByType(std::type_index type) const;
  const std::deque<ClassInfo>& classes() const { return classes_; }
  // Markdown reference of every visible class: members, kinds, arguments.
  std::string Reference() const;

 private:
  std::deque<ClassInfo> classes_;
  std::unordered_map<std::string, ClassInfo*> byName_;
  std::unordered_map<std::type_index, ClassInfo*> byType_;
};

// Builds the module tables, class tables and metatables of every registered
// class in L, plus the reflection table. Safe to call again (re-installs).
void Install(lua_State* L);

// ---------------------------------------------------------------------------
// Userdata boxes.

inline constexpr uint32_t kBoxMagic = 0x7a4e4c42;

struct Box {
  uint32_t magic = kBoxMagic;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;                      // the object as cls
  std::shared_ptr<engine::Liveness> live;   // engine objects
  std::shared_ptr<void> owner;              // shared objects
};

// Our box at idx, or null for any other value. Full userdata of other
// libraries are told apart by the magic word alone: checking the size as
// well would cost a third API call on every bound call.
inline Box* ToBox(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
  auto* b = static_cast<Box*>(lua_touserdata(L, idx));
  return b->magic == kBoxMagic ? b : nullptr;
}

// The object at idx as class target: null when it is not one (or nil);
// throws BindError when it was an engine object that has been destroyed.
void* ToObject(lua_State* L, int idx, const ClassInfo* target);
void PushBox(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<engine::Liveness> live,
             std::shared_ptr<void> owner);
void PushValueBox(lua_State* L, const ClassInfo* cls, const void* value);
// An engine object as its most derived registered class (nil for null).
void PushObject(lua_State* L, engine::Object* object, const ClassInfo* declared = nullptr);
// "number", "TarnCore.X", "destroyed TarnCore.X" ...: what the value is.
std::string DescribeValue(lua_State* L, int idx);

template <class T>
struct ClassOf {
  static inline ClassInfo* info = nullptr;
};

// Opt-in: a plain class passed by value (copied into its userdata). Declared
// next to the type's registration, visible wherever the type crosses.
template <class T>
struct IsValueType : std::false_type {};

// ---------------------------------------------------------------------------
// Stack traits: Is (overload choice), Get (checked), Push, Name.

[[noreturn]] void ThrowExpected(lua_State* L, int idx, const char* expected);
// An element of the table argument at idx: "argument N, element K: ...".
[[noreturn]] void ThrowElement(lua_State* L, int idx, const std::string& element, const char* expected, int valueIdx);

template <class T, class Enable = void>
struct Stack;

template <>
struct Stack<bool> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool Get(lua_State* L, int i) {
    if (!Is(L, i)) ThrowExpected(L, i, "boolean");
    return lua_toboolean(L, i) != 0;
  }
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static std::string Name() { return "boolean"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  // One API call on the hot path. Like luaL_checknumber, a numeric string
  // converts; overload choice (Is) still wants a real number.
  static T Get(lua_State* L, int i) {
    int ok = 0;
    lua_Number n = lua_tonumberx(L, i, &ok);
    if (!ok) ThrowExpected(L, i, "number");
    if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
      // Doubles hold integers exactly up to 2^53; beyond that they are the
      // nearest double, which is what a Lua number is anyway.
      return static_cast<T>(n);
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(static_cast<int64_t>(n));
    } else {
      return static_cast<T>(n);
    }
  }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static std::string Name() { return std::is_integral_v<T> ? "integer" : "number"; }
};

template <>
struct Stack<std::string> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string Get(lua_State* L, int i) {
    if (!Is(L, i)) ThrowExpected(L, i, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string(s, n);
  }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Name() { return "string"; }
};

template <>
struct Stack<const char*> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static const char* Get(lua_State* L, int i) {
    if (!Is(L, i)) ThrowExpected(L, i, "string");
    return lua_tostring(L, i);
  }
  static void Push(lua_State* L, const char* v) {
    if (v) lua_pushstring(L, v);
    else lua_pushnil(L);
  }
  static std::string Name() { return "string"; }
};

template <class T>
struct Stack<std::optional<T>> {
  static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || Stack<T>::Is(L, i); }
  static std::optional<T> Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return Stack<T>::Get(L, i);
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) Stack<T>::Push(L, *v);
    else lua_pushnil(L);
  }
  static std::string Name() { return Stack<T>::Name() + "?"; }
};

// Lists: a Lua sequence 1..n.
template <class T>
struct Stack<std::vector<T>> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static std::vector<T> Get(lua_State* L, int i) {
    if (!Is(L, i)) ThrowExpected(L, i, "table");
    int abs = i > 0 ? i : lua_gettop(L) + i + 1;
    std::vector<T> out;
    size_t n = lua_objlen(L, abs);
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, abs, static_cast<int>(k));
      if (!Stack<T>::Is(L, -1)) ThrowElement(L, abs, std::to_string(k), Stack<T>::Name().c_str(), -1);
      out.push_back(Stack<T>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k) {
      Stack<T>::Push(L, v[k]);
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
  }
  static std::string Name() { return "{" + Stack<T>::Name() + "}"; }
};

// Maps from text: every string key of the table (other keys are an error).
template <class T>
struct Stack<std::map<std::string, T>> {
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static std::map<std::string, T> Get(lua_State* L, int i) {
    if (!Is(L, i)) ThrowExpected(L, i, "table");
    int abs = i > 0 ? i : lua_gettop(L) + i + 1;
    std::map<std::string, T> out;
    lua_pushnil(L);
    while (lua_next(L, abs) != 0) {
      if (lua_type(L, -2) != LUA_TSTRING) {
        lua_pop(L, 2);
        throw BindError("expected a table with string keys");
      }
      size_t n = 0;
      const char* k = lua_tolstring(L, -2, &n);
      if (!Stack<T>::Is(L, -1)) ThrowElement(L, abs, std::string(k, n), Stack<T>::Name().c_str(), -1);
      out.emplace(std::string(k, n), Stack<T>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static void Push(lua_State* L, const std::map<std::string, T>& v) {
    lua_createtable(L, 0, static_cast<int>(v.size()));
    for (auto& [k, val] : v) {
      lua_pushlstring(L, k.data(), k.size());
      Stack<T>::Push(L, val);
      lua_rawset(L, -3);
    }
  }
  static std::string Name() { return "{string=" + Stack<T>::Name() + "}"; }
};

// Registered classes by pointer: engine objects (weak) or others (unowned).
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_const_t<T>;
  static const ClassInfo* Info() {
    if (!ClassOf<U>::info) throw BindError("type " + engine::TypeName(typeid(U)) + " is not registered");
    return ClassOf<U>::info;
  }
  static bool Is(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return true;
    Box* b = ToBox(L, i);
    return b && ClassOf<U>::info && b->cls->DerivesFrom(ClassOf<U>::info);
  }
  static T* Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    void* p = ToObject(L, i, Info());
    if (!p) ThrowExpected(L, i, Info()->FullName().c_str());
    return static_cast<T*>(p);
  }
  static void Push(lua_State* L, T* v) {
    if (!v) return lua_pushnil(L);
    if constexpr (std::is_base_of_v<engine::Object, U>) {
      PushObject(L, const_cast<U*>(v), Info());
    } else {
      PushBox(L, Info(), const_cast<U*>(v), nullptr, nullptr);
    }
  }
  static std::string Name() { return ClassOf<U>::info ? ClassOf<U>::info->FullName() : engine::TypeName(typeid(U)); }
};

template <class T>
struct Stack<engine::Ref<T>> {
  static bool Is(lua_State* L, int i) { return Stack<T*>::Is(L, i); }
  static engine::Ref<T> Get(lua_State* L, int i) { return engine::Ref<T>(Stack<T*>::Get(L, i)); }
  static void Push(lua_State* L, const engine::Ref<T>& v) { Stack<T*>::Push(L, v.get()); }
  static std::string Name() { return Stack<T*>::Name(); }
};

// Shared objects: Lua keeps them alive while it holds them.
template <class T>
struct Stack<std::shared_ptr<T>> {
  static bool Is(lua_State* L, int i) { return Stack<T*>::Is(L, i); }
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    T* p = Stack<T*>::Get(L, i);
    Box* b = ToBox(L, i);
    if (!b->owner) throw BindError("expected a shared " + Stack<T*>::Name() + ", got an unowned one");
    return std::shared_ptr<T>(b->owner, p);
  }
  static void Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (!v) return lua_pushnil(L);
    PushBox(L, Stack<T*>::Info(), const_cast<std::remove_const_t<T>*>(v.get()), nullptr, v);
  }
  static std::string Name() { return Stack<T*>::Name(); }
};

// Values of registered value classes and enumerations, copied in and out.
// Enumerations also accept a plain number.
template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T> || IsValueType<T>::value>> {
  static bool Is(lua_State* L, int i) {
    if constexpr (std::is_enum_v<T>)
      if (lua_type(L, i) == LUA_TNUMBER) return true;
    Box* b = ToBox(L, i);
    return b && b->cls == ClassOf<T>::info;
  }
  static T Get(lua_State* L, int i) {
    if constexpr (std::is_enum_v<T>)
      if (lua_type(L, i) == LUA_TNUMBER) return static_cast<T>(static_cast<int>(lua_tonumber(L, i)));
    Box* b = ToBox(L, i);
    if (!b || b->cls != ClassOf<T>::info) ThrowExpected(L, i, Name().c_str());
    return *static_cast<const T*>(b->ptr);
  }
  static void Push(lua_State* L, const T& v) {
    if (!ClassOf<T>::info) throw BindError("type " + engine::TypeName(typeid(T)) + " is not registered");
    PushValueBox(L, ClassOf<T>::info, &v);
  }
  static std::string Name() { return ClassOf<T>::info ? ClassOf<T>::info->FullName() : engine::TypeName(typeid(T)); }
};

// ---------------------------------------------------------------------------
// Invocation.

// The first Lua argument of the call being marshalled ("argument N").
extern int g_firstArg;
// The generic entry of every bound method: overload choice and errors.
int GenericThunk(lua_State* L);
// The message of a caught exception, copied out of the catch block (into a
// buffer of the binding layer: the hot path keeps no string object in its
// frame), then raised as "Class.member: message" (never returns).
void KeepErrorMessage(const char* message);
// In a catch (...) block: the text for something thrown that is not a
// std::exception ("an exception of type int"). A Lua error on its way
// through the call is not ours to stop (LuaJIT unwinds C++ frames with a
// foreign exception): it is rethrown.
std::string ThrownObjectText();
[[noreturn]] int RaiseMemberError(lua_State* L, const Member& m);

// The direct entry of a single-overload member: count check, typed call,
// exceptions turned into a Lua error after the catch block is left. A
// count mismatch goes to the generic entry, which words the error.
template <class Call, int First, int NArgs>
int DirectThunk(lua_State* L) {
  const auto* m = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (lua_gettop(L) != First + NArgs - 1) return GenericThunk(L);
  try {
    g_firstArg = First;
    return Call::Invoke(L, m->overloads.front(), First);
  } catch (const std::exception& e) {
    KeepErrorMessage(e.what());
  } catch (...) {
    KeepErrorMessage(ThrownObjectText().c_str());
  }
  return RaiseMemberError(L, *m);
}

// Direct entries that know their member from a static slot instead of the
// upvalue: a few per call signature, handed out to members at install time
// (the same member keeps its slot when installed again, in another state).
// The closure still carries the member as its upvalue for the generic
// entry, which words the errors.
template <class Call, int First, int NArgs>
struct DirectSlots {
  static constexpr int kSlots = 4;
  static inline const Member* members[kSlots] = {};

  template <int S>
  static int Thunk(lua_State* L) {
    if (lua_gettop(L) != First + NArgs - 1) return GenericThunk(L);
    const Member* m = members[S];
    try {
      g_firstArg = First;
      return Call::Invoke(L, m->overloads.front(), First);
    } catch (const std::exception& e) {
      KeepErrorMessage(e.what());
    } catch (...) {
      KeepErrorMessage(ThrownObjectText().c_str());
    }
    return RaiseMemberError(L, *m);
  }

  template <size_t... S>
  static lua_CFunction Pick(const Member* member, std::index_sequence<S...>) {
    static constexpr lua_CFunction thunks[] = {&Thunk<static_cast<int>(S)>...};
    for (int i = 0; i < kSlots; ++i)
      if (members[i] == member) return thunks[i];
    for (int i = 0; i < kSlots; ++i)
      if (!members[i]) {
        members[i] = member;
        return thunks[i];
      }
    return nullptr;
  }
  static lua_CFunction Bind(const Member* member) { return Pick(member, std::make_index_sequence<kSlots>{}); }
};

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <class... P>
std::string ParamNames() {
  std::string s;
  ((s += (s.empty() ? "" : ", ") + Stack<Plain<P>>::Name()), ...);
  return s;
}

template <class R>
std::string ResultName() {
  if constexpr (std::is_void_v<R>) return "";
  else return Stack<Plain<R>>::Name();
}

template <class... P, size_t... I>
bool MatchArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) {
  return (Stack<Plain<P>>::Is(L, first + static_cast<int>(I)) && ...);
}

template <class R, class F>
int PushResult([[maybe_unused]] lua_State* L, F&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return 0;
  } else {
    Stack<Plain<R>>::Push(L, call());
    return 1;
  }
}

template <class F, class R, class... P>
struct FreeCall {
  template <size_t... I>
  static int Run([[maybe_unused]] lua_State* L, F& f, int first, std::index_sequence<I...>) {
    // Arguments are read into a tuple first: braces fix the order left to
    // right, so the first bad argument is the one reported.
    (void)first;
    std::tuple<Plain<P>...> args{Stack<Plain<P>>::Get(L, first + static_cast<int>(I))...};
    return PushResult<R>(L, [&]() -> R { return f(std::get<I>(args)...); });
  }
  static int Invoke(lua_State* L, const Overload& ov, int first) {
    return Run(L, *static_cast<F*>(ov.fn.get()), first, std::index_sequence_for<P...>{});
  }
  static bool Match(lua_State* L, int first) { return MatchArgs<P...>(L, first, std::index_sequence_for<P...>{}); }
};

// The object at idx 1 as the method's class: a clear error for a missing or
// wrong self (a "." call instead of ":").
void* SelfOf(lua_State* L, const ClassInfo* cls);

template <class T, class M, class R, class... P>
struct MethodCall {
  template <size_t... I>
  static int Run(lua_State* L, M m, int first, std::index_sequence<I...>) {
    T* self = static_cast<T*>(SelfOf(L, ClassOf<T>::info));
    (void)first;
    std::tuple<Plain<P>...> args{Stack<Plain<P>>::Get(L, first + static_cast<int>(I))...};
    return PushResult<R>(L, [&]() -> R { return (self->*m)(std::get<I>(args)...); });
  }
  static int Invoke(lua_State* L, const Overload& ov, int first) {
    return Run(L, *static_cast<M*>(ov.fn.get()), first, std::index_sequence_for<P...>{});
  }
  static bool Match(lua_State* L, int first) { return MatchArgs<P...>(L, first, std::index_sequence_for<P...>{}); }
};

template <class F, class R, class... P>
Overload MakeFree(F f, R (*)(P...)) {
  Overload ov;
  ov.nargs = sizeof...(P);
  ov.match = &FreeCall<F, R, P...>::Match;
  ov.invoke = &FreeCall<F, R, P...>::Invoke;
  ov.direct = &DirectThunk<FreeCall<F, R, P...>, 1, sizeof...(P)>;
  ov.bindDirect = &DirectSlots<FreeCall<F, R, P...>, 1, sizeof...(P)>::Bind;
  ov.fn = std::make_shared<F>(std::move(f));
  ov.params = ParamNames<P...>();
  ov.result = ResultName<R>();
  return ov;
}

template <class T>
struct CallableSig : CallableSig<decltype(&T::operator())> {};
template <class C, class R, class... P>
struct CallableSig<R (C::*)(P...) const> {
  using Fn = R (*)(P...);
};
template <class C, class R, class... P>
struct CallableSig<R (C::*)(P...)> {
  using Fn = R (*)(P...);
};
template <class R, class... P>
struct CallableSig<R (*)(P...)> {
  using Fn = R (*)(P...);
};

template <class F>
Overload MakeCallable(F f) {
  using Fn = typename CallableSig<std::decay_t<F>>::Fn;
  return MakeFree(std::move(f), static_cast<Fn>(nullptr));
}

// One body for const and non-const member functions: M is the pointer type.
template <class T, class M, class R, class... P>
Overload MakeMemberMethod(M m) {
  Overload ov;
  ov.nargs = sizeof...(P);
  ov.match = &MethodCall<T, M, R, P...>::Match;
  ov.invoke = &MethodCall<T, M, R, P...>::Invoke;
  ov.direct = &DirectThunk<MethodCall<T, M, R, P...>, 2, sizeof...(P)>;
  ov.bindDirect = &DirectSlots<MethodCall<T, M, R, P...>, 2, sizeof...(P)>::Bind;
  ov.fn = std::make_shared<M>(m);
  ov.params = ParamNames<P...>();
  ov.result = ResultName<R>();
  return ov;
}
template <class T, class R, class... P>
Overload MakeMethod(R (T::*m)(P...)) {
  return MakeMemberMethod<T, R (T::*)(P...), R, P...>(m);
}
template <class T, class R, class... P>
Overload MakeMethod(R (T::*m)(P...) const) {
  return MakeMemberMethod<T, R (T::*)(P...) const, R, P...>(m);
}

// ---------------------------------------------------------------------------
// Describing a class.

template <class T>
class ClassBuilder {
 public:
  // module "" makes a global class.
  ClassBuilder(const std::string& module, const std::string& name) {
    Holder holder = Holder::Static;
    if constexpr (std::is_base_of_v<engine::Object, T>) holder = Holder::Object;
    else if constexpr (std::is_enum_v<T> || IsValueType<T>::value)
      holder = Holder::Value;
    else if constexpr (!std::is_abstract_v<T>) holder = Holder::Shared;
    cls_ = &Registry::Global().Add(module, name, holder, typeid(T));
    ClassOf<T>::info = cls_;
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      cls_->fromObject = [](engine::Object* o) -> void* { return dynamic_cast<T*>(o); };
      cls_->hasEq = true;  // same object, whichever userdata holds it
    }
    if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>) {
      cls_->valueSize = sizeof(T);
      cls_->copyValue = [](void* dst, const void* src) { new (dst) T(*static_cast<const T*>(src)); };
      cls_->destroyValue = [](void* v) { static_cast<T*>(v)->~T(); };
    }
    if constexpr (std::is_enum_v<T>) {
      cls_->hasToString = false;
      cls_->equals = [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); };
      cls_->hasEq = true;
    }
  }

  // A class reached only through the reflection facility.
  ClassBuilder& Hidden() {
    cls_->hidden = true;
    return *this;
  }
  template <class B>
  ClassBuilder& Base() {
    static_assert(std::is_base_of_v<B, T>);
    if (!ClassOf<B>::info) throw std::logic_error(cls_->FullName() + ": base class not registered yet");
    cls_->base = ClassOf<B>::info;
    cls_->upcast = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }
  ClassBuilder& NoToString() {
    cls_->hasToString = false;
    return *this;
  }
  ClassBuilder& ToString(std::string (*fn)(const void*)) {
    cls_->toString = fn;
    return *this;
  }
  ClassBuilder& Eq() {
    cls_->hasEq = true;
    if constexpr (requires(const T& a, const T& b) { a == b; }) {
      if (cls_->holder == Holder::Value)
        cls_->equals = [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); };
    }
    return *this;
  }

  // Instance method (member function pointer or a callable whose first
  // parameter is T&/T*). A name given again adds an overload.
  template <class M>
  ClassBuilder& Method(const std::string& name, M m) {
    if constexpr (std::is_member_function_pointer_v<M>) AddOverload(name, MemberKind::Method, MakeMethod(m));
    else AddOverload(name, MemberKind::Method, SelfCallable(std::move(m)));
    return *this;
  }
  // Static method from a function or callable.
  template <class F>
  ClassBuilder& Static(const std::string& name, F f) {
    AddOverload(name, MemberKind::StaticMethod, MakeCallable(std::move(f)));
    return *this;
  }
  // "New" taking these constructor arguments (shared objects and values).
  template <class... A>
  ClassBuilder& Constructor() {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      static_assert(sizeof(T) == 0, "engine objects are created by the engine, not by New");
    } else if constexpr (std::is_enum_v<T> || IsValueType<T>::value) {
      AddOverload("New", MemberKind::Constructor, MakeCallable([](A... a) { return T{a...}; }));
    } else {
      AddOverload("New", MemberKind::Constructor,
                  MakeCallable([](A... a) { return std::make_shared<T>(a...); }));
    }
    return *this;
  }
  // "New" from a factory callable.
  template <class F>
  ClassBuilder& Factory(F f) {
    AddOverload("New", MemberKind::Constructor, MakeCallable(std::move(f)));
    return *this;
  }

  // A data member: read-write unless const or readOnly.
  template <class V, class C = T>
  ClassBuilder& Field(const std::string& name, V C::*field, bool readOnly = false) {
    static_assert(std::is_same_v<C, T>);
    using FP = V T::*;
    Member& m = NewMember(name, MemberKind::Property);
    m.type = Stack<Plain<V>>::Name();
    m.getFn = std::make_shared<FP>(field);
    m.get = [](lua_State* L, const Member& mm, int self) {
      T* obj = static_cast<T*>(SelfOfIndex(L, self, mm));
      Stack<Plain<V>>::Push(L, obj->*(*static_cast<FP*>(mm.getFn.get())));
    };
    if constexpr (!std::is_const_v<V>) {
      if (!readOnly)
        m.set = [](lua_State* L, const Member& mm, int self, int value) {
          T* obj = static_cast<T*>(SelfOfIndex(L, self, mm));
          obj->*(*static_cast<FP*>(mm.getFn.get())) = Stack<Plain<V>>::Get(L, value);
        };
    }
    return *this;
  }
  // A property from a getter and an optional setter (member functions or
  // callables taking the object first).
  template <class G, class S = std::nullptr_t>
  ClassBuilder& Property(const std::string& name, G getter, S setter = nullptr) {
    auto g = GetterCallable(std::move(getter));
    using GT = decltype(g);
    using V = Plain<decltype(g(std::declval<T&>()))>;
    Member& m = NewMember(name, MemberKind::Property);
    m.type = Stack<V>::Name();
    m.getFn = std::make_shared<GT>(std::move(g));
    m.get = [](lua_State* L, const Member& mm, int self) {
      T* obj = static_cast<T*>(SelfOfIndex(L, self, mm));
      Stack<V>::Push(L, (*static_cast<GT*>(mm.getFn.get()))(*obj));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      auto s = SetterCallable<V>(std::move(setter));
      using ST = decltype(s);
      m.setFn = std::make_shared<ST>(std::move(s));
      m.set = [](lua_State* L, const Member& mm, int self, int value) {
        T* obj = static_cast<T*>(SelfOfIndex(L, self, mm));
        (*static_cast<ST*>(mm.setFn.get()))(*obj, Stack<V>::Get(L, value));
      };
    }
    return *this;
  }
  // A property scripts can only write: setter (T&, V).
  template <class V, class S>
  ClassBuilder& WriteOnly(const std::string& name, S setter) {
    auto s = SetterCallable<V>(std::move(setter));
    using ST = decltype(s);
    Member& m = NewMember(name, MemberKind::Property);
    m.type = Stack<V>::Name();
    m.setFn = std::make_shared<ST>(std::move(s));
    m.set = [](lua_State* L, const Member& mm, int self, int value) {
      T* obj = static_cast<T*>(SelfOfIndex(L, self, mm));
      (*static_cast<ST*>(mm.setFn.get()))(*obj, Stack<V>::Get(L, value));
    };
    return *this;
  }
  // A static property: getter () -> V and optional setter (V).
  template <class G, class S = std::nullptr_t>
  ClassBuilder& StaticProperty(const std::string& name, G getter, S setter = nullptr) {
    auto g = std::move(getter);
    using GT = decltype(g);
    using V = Plain<decltype(g())>;
    Member& m = NewMember(name, MemberKind::StaticProperty);
    m.type = Stack<V>::Name();
    m.getFn = std::make_shared<GT>(std::move(g));
    m.get = [](lua_State* L, const Member& mm, int) { Stack<V>::Push(L, (*static_cast<GT*>(mm.getFn.get()))()); };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      auto s = std::move(setter);
      using ST = decltype(s);
      m.setFn = std::make_shared<ST>(std::move(s));
      m.set = [](lua_State* L, const Member& mm, int, int value) {
        (*static_cast<ST*>(mm.setFn.get()))(Stack<V>::Get(L, value));
      };
    }
    return *this;
  }
  // A static variable, read-write from Lua.
  template <class V>
  ClassBuilder& StaticField(const std::string& name, V* variable) {
    return StaticProperty(name, [variable] { return *variable; }, [variable](Plain<V> v) { *variable = v; });
  }
  // A read-only value (constants and enumeration values).
  template <class V>
  ClassBuilder& Constant(const std::string& name, V value) {
    using CV = std::conditional_t<std::is_same_v<V, const char*>, std::string, V>;
    Member& m = NewMember(name, MemberKind::Constant);
    m.type = Stack<CV>::Name();
    m.getFn = std::make_shared<CV>(CV(value));
    m.get = [](lua_State* L, const Member& mm, int) { Stack<CV>::Push(L, *static_cast<CV*>(mm.getFn.get())); };
    return *this;
  }

  ClassInfo& info() { return *cls_; }

 private:
  template <class F>
  static Overload SelfCallable(F f) {
    using Fn = typename CallableSig<std::decay_t<F>>::Fn;
    return SelfFromFn(std::move(f), static_cast<Fn>(nullptr));
  }
  template <class F, class R, class S, class... P>
  static Overload SelfFromFn(F f, R (*)(S, P...)) {
    auto bound = [f = std::move(f)](T& self, P... p) -> R { return f(SelfArg<S>(self), std::forward<P>(p)...); };
    using B = decltype(bound);
    Overload ov;
    ov.nargs = sizeof...(P);
    ov.match = [](lua_State* L, int first) { return MatchArgs<P...>(L, first, std::index_sequence_for<P...>{}); };
    ov.invoke = [](lua_State* L, const Overload& o, int first) {
      return RunBound<B, R, P...>(L, *static_cast<B*>(o.fn.get()), first, std::index_sequence_for<P...>{});
    };
    ov.fn = std::make_shared<B>(std::move(bound));
    ov.params = ParamNames<P...>();
    ov.result = ResultName<R>();
    return ov;
  }
  template <class S>
  static decltype(auto) SelfArg(T& self) {
    if constexpr (std::is_pointer_v<S>) return &self;
    else return (self);
  }
  template <class B, class R, class... P, size_t... I>
  static int RunBound(lua_State* L, B& b, int first, std::index_sequence<I...>) {
    T* self = static_cast<T*>(SelfOf(L, ClassOf<T>::info));
    (void)first;
    std::tuple<Plain<P>...> args{Stack<Plain<P>>::Get(L, first + static_cast<int>(I))...};
    return PushResult<R>(L, [&]() -> R { return b(*self, std::get<I>(args)...); });
  }
  template <class G>
  static auto GetterCallable(G g) {
    if constexpr (std::is_member_function_pointer_v<G>) return [g](T& o) { return (o.*g)(); };
    else return [g](T& o) { return g(o); };
  }
  template <class V, class S>
  static auto SetterCallable(S s) {
    if constexpr (std::is_member_function_pointer_v<S>) return [s](T& o, V v) { (o.*s)(std::move(v)); };
    else return [s](T& o, V v) { s(o, std::move(v)); };
  }
  static void* SelfOfIndex(lua_State* L, int self, const Member& m);

  Member& NewMember(const std::string& name, MemberKind kind);
  void AddOverload(const std::string& name, MemberKind kind, Overload ov);

  ClassInfo* cls_;
};

// Non-template pieces of the builder.
Member& NewMemberOf(ClassInfo& cls, const std::string& name, MemberKind kind);
void AddOverloadOf(ClassInfo& cls, const std::string& name, MemberKind kind, Overload ov);
void* SelfAt(lua_State* L, int idx, const Member& m);

template <class T>
Member& ClassBuilder<T>::NewMember(const std::string& name, MemberKind kind) {
  return NewMemberOf(*cls_, name, kind);
}
template <class T>
void ClassBuilder<T>::AddOverload(const std::string& name, MemberKind kind, Overload ov) {
  AddOverloadOf(*cls_, name, kind, std::move(ov));
}
template <class T>
void* ClassBuilder<T>::SelfOfIndex(lua_State* L, int self, const Member& m) {
  return SelfAt(L, self, m);
}

}  // namespace luabind
