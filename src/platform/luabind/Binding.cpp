// The binding layer's Lua side: class tables, metatables, the bound-call
// boundary and the reflection table.
//
// Lookups on the hot path take no allocation: a method is one raw lookup in
// the class's method table (an upvalue of __index), a property one more in
// its getter table, whose values are light userdata naming the Member.
#include "luabind/Binding.h"

#include <cxxabi.h>

#include <cstddef>
#include <exception>
#include <cstdio>

namespace luabind {

// Stack index of the first argument proper in the bound call being made. CallMember sets it to 2
// for a method, whose object sits at 1, and to 1 otherwise; ThrowExpected and ThrowElement
// subtract it so messages count as the caller does. In obj:f(x), x is at index 2 and is reported
// as argument 1.
int g_firstArg = 1;

namespace {
const char* const kTypesKey = "luabind.types";  // registry: full name -> class table


// Pushes exactly one value: the metatable InstallClass stored under the class's address, or nil
// when the class was not installed in this state. Callers have to test for the table before
// setting it.
void PushMetatable(lua_State* L, const ClassInfo* cls) {
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// Upcasts the box's pointer to the root of its class chain. An upcast may change the address, so
// one object boxed under two classes of a chain can only be compared after both pointers reach the
// root.
const void* RootPointer(const Box* b) {
  void* p = b->ptr;
  for (const ClassInfo* c = b->cls; c && c->base; c = c->base) p = c->upcast(p);
  return p;
}

std::string MemberLabel(const Member& m) { return m.owner->FullName() + "." + m.name; }

std::string DescribeArgs(lua_State* L, int first) {
  std::string s;
  for (int i = first; i <= lua_gettop(L); ++i) s += (s.empty() ? "" : ", ") + DescribeValue(L, i);
  return s;
}

// Picks the overload and runs it. Failures leave as C++ exceptions, which GenericThunk turns into
// Lua errors. A lone overload is not asked to match first, so only its argument count is checked
// here.
int CallMember(lua_State* L, const Member& m) {
  int first = m.kind == MemberKind::Method ? 2 : 1;
  // The object is not counted: obj:f(1, 2) leaves three values with first = 2, giving 2, and a
  // static f(1, 2) leaves two values with first = 1, also giving 2.
  int nargs = lua_gettop(L) - first + 1;
  if (m.kind == MemberKind::Method && lua_gettop(L) < 1)
    throw BindError("called without its object (use ':' to call a method)");
  g_firstArg = first;
  if (m.overloads.size() == 1) {
    const Overload& ov = m.overloads.front();
    // For a one-argument method, obj.f(5) puts 5 at index 1 and gives nargs 0. A bare count error
    // would hide the cause, so SelfAt throws the message that points at ':' when index 1 is not an
    // object of the owner class.
    if (ov.nargs != nargs && m.kind == MemberKind::Method && !ToObject(L, 1, m.owner))
      SelfAt(L, 1, m);  // the likelier mistake: "." instead of ":"
    if (ov.nargs != nargs)
      throw BindError("expected " + std::to_string(ov.nargs) + " argument(s) (" + ov.params + "), got " +
                      std::to_string(nargs < 0 ? 0 : nargs) + (nargs > 0 ? " (" + DescribeArgs(L, first) + ")" : ""));
    return ov.invoke(L, ov, first);
  }
  // Overloads are tried in registration order and the first that accepts the arguments wins, so
  // where two could accept the same call, the one registered earlier is used.
  for (const Overload& ov : m.overloads)
    if (ov.nargs == nargs && ov.match(L, first)) return ov.invoke(L, ov, first);
  std::string expected;
  for (const Overload& ov : m.overloads) expected += (expected.empty() ? "" : " or ") + ("(" + ov.params + ")");
  throw BindError("no overload takes (" + DescribeArgs(L, first) + "); expected " + expected);
}

// Raises the collected message as a Lua error. Called after the catch
// block is left, so the C++ exception is fully finished before Lua unwinds.
[[noreturn]] int RaiseError(lua_State* L, const std::string& message) {
  // Level 1 is the caller of the running C function, so the message starts with the script's chunk
  // name and line.
  luaL_where(L, 1);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

int MethodThunk(lua_State* L) { return GenericThunk(L); }

// Chooses the C function a member's closure runs. Several overloads need the run-time choice in
// CallMember, so they take the generic thunk; a single one prefers the entry bindDirect supplies
// for this member, then its direct entry, then the thunk. InstallClass passes the Member as
// upvalue 1 in every case.
lua_CFunction EntryOf(const Member& m) {
  if (m.overloads.size() != 1) return MethodThunk;
  const Overload& ov = m.overloads.front();
  if (ov.bindDirect)
    if (lua_CFunction own = ov.bindDirect(&m)) return own;
  return ov.direct ? ov.direct : MethodThunk;
}

// Runs a property's getter and returns the one value it leaves on the stack. self is the object's
// stack index, or 0 for a static member. The error text is built inside the catch block but raised
// after it.
int GetMember(lua_State* L, const Member& m, int self) {
  std::string error;
  try {
    m.get(L, m, self);
    return 1;
  } catch (const std::exception& e) {
    error = MemberLabel(m) + ": " + e.what();
  } catch (...) {
    error = MemberLabel(m) + ": " + ThrownObjectText();
  }
  return RaiseError(L, error);
}

// Counterpart of GetMember for assignments. value is the stack index of the assigned value, which
// is 3 because __newindex receives the table, the key and the value in that order.
int SetMember(lua_State* L, const Member& m, int self, int value) {
  std::string error;
  try {
    m.set(L, m, self, value);
    return 0;
  } catch (const std::exception& e) {
    error = MemberLabel(m) + ": " + e.what();
  } catch (...) {
    error = MemberLabel(m) + ": " + ThrownObjectText();
  }
  return RaiseError(L, error);
}

// Tests the exact type, since Lua would also convert a number to a string: obj[1] is reported as
// "(number key)" and not as a member named 1.
std::string KeyText(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
  return std::string("(") + luaL_typename(L, idx) + " key)";
}

// upvalues: lookup (name -> method closure, or light userdata naming a
// property's Member), class. One raw lookup serves methods and properties.
int InstanceIndex(lua_State* L) {
  // The raw lookup replaces its key on the stack, so a copy is used and the original stays at
  // index 2 for the error messages.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  int t = lua_type(L, -1);
  if (t == LUA_TFUNCTION) return 1;
  if (t == LUA_TLIGHTUSERDATA) {
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    // Drops the lookup result so that the getter starts with just the object and the key on the
    // stack. The Member is not owned by Lua, so the pointer stays good after the pop.
    lua_settop(L, 2);
    return GetMember(L, *m, 1);
  }
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  // Only the failing path searches by name, to tell a property that exists without a getter from a
  // name the class chain does not have.
  const Member* m = lua_type(L, 2) == LUA_TSTRING ? cls->Find(lua_tostring(L, 2)) : nullptr;
  if (m && m->set && !m->get) return RaiseError(L, cls->FullName() + "." + m->name + " is write-only");
  return RaiseError(L, cls->FullName() + " has no member '" + KeyText(L, 2) + "'");
}

// upvalues: setters, class
int InstanceNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_settop(L, 3);
    return SetMember(L, *m, 1, 3);
  }
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  const Member* m = lua_type(L, 2) == LUA_TSTRING ? cls->Find(lua_tostring(L, 2)) : nullptr;
  // The name exists but has no setter, as with a method or a read-only property, so the message
  // gives its kind instead of calling it unknown.
  if (m) return RaiseError(L, cls->FullName() + "." + m->name + " is not writable (" + MemberKindName(m->kind) + ")");
  return RaiseError(L, cls->FullName() + " has no member '" + KeyText(L, 2) + "'");
}

// Class tables: upvalues getters (or setters), class.
int StaticIndex(lua_State* L) {
  // Lua calls __index only for keys missing from the class table itself. Methods, static methods
  // and constructors are stored there directly and do not reach this function.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return GetMember(L, *m, 0);
  }
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  return RaiseError(L, cls->FullName() + " has no static member '" + KeyText(L, 2) + "'");
}

int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
    const auto* m = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return SetMember(L, *m, 0, 3);
  }
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  return RaiseError(L, cls->FullName() + " has no writable static member '" + KeyText(L, 2) + "'");
}

// Ends the C++ lifetimes in a userdata, because Lua frees only the raw memory. A value held in the
// box is destroyed first, while cls and ptr can still be read; ~Box then releases the liveness and
// owner references.
int BoxGc(lua_State* L) {
  auto* b = static_cast<Box*>(lua_touserdata(L, 1));
  if (b->cls && b->cls->holder == Holder::Value && b->cls->destroyValue && b->ptr) b->cls->destroyValue(b->ptr);
  b->~Box();
  return 0;
}

// An engine object is checked for liveness before its pointer is used, so a destroyed one prints
// as "null (destroyed ...)". Other holders use the class's own text function, or else the class
// name and the address.
int BoxToString(lua_State* L) {
  Box* b = ToBox(L, 1);
  if (!b) return luaL_error(L, "__tostring: not a bound object");
  std::string text;
  const ClassInfo* cls = b->cls;
  if (cls->holder == Holder::Object) {
    engine::Object* o = b->live ? b->live->object : nullptr;
    if (!o) text = "null (destroyed " + cls->FullName() + ")";
    else text = cls->toString ? cls->toString(b->ptr) : o->ToString();
  } else if (cls->toString) {
    text = cls->toString(b->ptr);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, ": %p", b->ptr);
    text = cls->FullName() + buf;
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Values are equal only when their classes are the same and that class's equals agrees. Engine
// objects compare by their shared liveness record, so two boxes of one object stay equal after it
// is destroyed. Anything else compares by root address.
int BoxEq(lua_State* L) {
  Box* a = ToBox(L, 1);
  Box* b = ToBox(L, 2);
  bool same = false;
  if (a && b) {
    if (a->cls->holder == Holder::Value || b->cls->holder == Holder::Value)
      same = a->cls == b->cls && a->cls->equals && a->cls->equals(a->ptr, b->ptr);
    else if (a->live || b->live)
      same = a->live == b->live;
    else
      same = RootPointer(a) == RootPointer(b);
  }
  lua_pushboolean(L, same);
  return 1;
}

// -- reflection --------------------------------------------------------------

void PushType(lua_State* L, int idx) {
  // Takes either a class table, returned as it is, or a full name looked up in the registry table.
  // An unknown name pushes nil, and callers decide whether that is an error.
  if (lua_type(L, idx) == LUA_TTABLE) {
    lua_pushvalue(L, idx);
    return;
  }
  const char* name = luaL_checkstring(L, idx);
  lua_getfield(L, LUA_REGISTRYINDEX, kTypesKey);
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
}

int ReflectFindType(lua_State* L) {
  PushType(L, 1);
  return 1;
}

int ReflectCreateInstance(lua_State* L) {
  PushType(L, 1);
  if (lua_isnil(L, -1)) return luaL_error(L, "Reflection.CreateInstance: no class named '%s'", lua_tostring(L, 1));
  // This lookup honours metamethods, so a class table without New raises from StaticIndex here.
  // The check below covers other tables passed in as a type.
  lua_getfield(L, -1, "New");
  if (!lua_isfunction(L, -1)) return luaL_error(L, "Reflection.CreateInstance: the class has no constructor");
  // Puts the constructor where the type was, so the remaining arguments already follow it.
  // CreateInstance("A.B", 5) goes from "A.B", 5, class, New to New, 5 and calls with one argument.
  lua_replace(L, 1);
  lua_pop(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

int ReflectGetMethod(lua_State* L) {
  PushType(L, 1);
  if (lua_isnil(L, -1)) return 1;
  lua_pushvalue(L, 2);
  // A raw lookup gives nil for an unknown name, where a normal one would raise through
  // StaticIndex. Inherited methods are still found, because InstallClass copies them into each
  // class table.
  lua_rawget(L, -2);
  return 1;
}

int ReflectCall(lua_State* L) {
  // obj:name(...) through the object's own lookup, so errors name the member.
  luaL_checkstring(L, 2);
  lua_pushvalue(L, 2);
  lua_gettable(L, 1);
  if (!lua_isfunction(L, -1)) return luaL_error(L, "Reflection.Call: '%s' is not a method", lua_tostring(L, 2));
  // Turns obj, name, args into fn, obj, args without moving the arguments. After this replace the
  // stack is obj, fn, args; copies of fn and obj are pushed on top, then obj is popped into slot 2
  // and fn into slot 1.
  lua_replace(L, 2);  // fn, obj, args...
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 1);
  lua_replace(L, 2);
  lua_replace(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// The table at path "A.B" in the globals, created on demand.
void PushModule(lua_State* L, const std::string& module) {
  // Walks down one part at a time, replacing the parent on the stack with its child, so exactly
  // one table is left at the end. For "A.B" it holds the globals, then A, then B. A part that
  // exists but is not a table is replaced by a new one.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (start < module.size()) {
    size_t dot = module.find('.', start);
    std::string part = module.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    lua_getfield(L, -1, part.c_str());
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
    }
    lua_remove(L, -2);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

// Builds the tables and the metatable for one class and leaves the stack as it found it. Inherited
// members are copied in, so a lookup does not climb the chain. eqIndex must be an absolute index,
// since many values are pushed above it.
void InstallClass(lua_State* L, const ClassInfo& cls, int eqIndex) {
  // The chain root first, so a derived member replaces a base one.
  std::vector<const ClassInfo*> chain;
  for (const ClassInfo* c = &cls; c; c = c->base) chain.insert(chain.begin(), c);

  lua_newtable(L);  // class table
  int classTable = lua_gettop(L);
  lua_newtable(L);  // instance lookup: methods and property getters
  int methods = lua_gettop(L);
  // Getters share the method table: a function found there is returned as it is, while a light
  // userdata tells InstanceIndex to run that property's getter.
  int getters = methods;
  lua_newtable(L);  // instance setters
  int setters = lua_gettop(L);
  lua_newtable(L);  // static getters
  int sgetters = lua_gettop(L);
  lua_newtable(L);  // static setters
  int ssetters = lua_gettop(L);

  for (const ClassInfo* c : chain) {
    for (const Member& m : c->members) {
      // Lua keeps this bare address in closures and tables, so the Member must neither move nor be
      // destroyed while the state is in use.
      auto* mp = const_cast<Member*>(&m);
      switch (m.kind) {
        case MemberKind::Method:
          lua_pushlightuserdata(L, mp);
          lua_pushcclosure(L, EntryOf(m), 1);
          // The same closure goes into both tables, so obj:f(x) and Class.f(obj, x) run the same
          // code.
          lua_pushvalue(L, -1);
          lua_setfield(L, methods, m.name.c_str());
          lua_setfield(L, classTable, m.name.c_str());
          break;
        case MemberKind::StaticMethod:
        case MemberKind::Constructor:
          if (c != &cls && m.kind == MemberKind::Constructor) break;  // New is not inherited
          lua_pushlightuserdata(L, mp);
          lua_pushcclosure(L, EntryOf(m), 1);
          lua_setfield(L, classTable, m.name.c_str());
          break;
        case MemberKind::Property:
          if (m.get) {
            lua_pushlightuserdata(L, mp);
            lua_setfield(L, getters, m.name.c_str());
          }
          if (m.set) {
            lua_pushlightuserdata(L, mp);
            lua_setfield(L, setters, m.name.c_str());
          }
          break;
        case MemberKind::StaticProperty:
        case MemberKind::Constant:
          lua_pushlightuserdata(L, mp);
          lua_setfield(L, sgetters, m.name.c_str());
          if (m.set) {
            lua_pushlightuserdata(L, mp);
            lua_setfield(L, ssetters, m.name.c_str());
          }
          break;
      }
    }
  }

  // Class table metatable: static properties and constants, errors on misses.
  lua_newtable(L);
  lua_pushvalue(L, sgetters);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
  lua_pushcclosure(L, StaticIndex, 2);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, ssetters);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
  lua_pushcclosure(L, StaticNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  lua_pushstring(L, cls.FullName().c_str());
  lua_setfield(L, -2, "__name");
  // Attached only once the members are stored. With it in place, setting a new name through
  // lua_setfield would go to StaticNewIndex and raise.
  lua_setmetatable(L, classTable);

  // Instance metatable.
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
  lua_newtable(L);
  lua_pushvalue(L, methods);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
  lua_pushcclosure(L, InstanceIndex, 2);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, setters);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
  lua_pushcclosure(L, InstanceNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, BoxGc);
  lua_setfield(L, -2, "__gc");
  if (cls.hasToString) {
    lua_pushcfunction(L, BoxToString);
    lua_setfield(L, -2, "__tostring");
  }
  if (cls.hasEq) {
    lua_pushvalue(L, eqIndex);  // one function for all: Lua compares only like metamethods
    lua_setfield(L, -2, "__eq");
  }
  lua_pushvalue(L, classTable);
  lua_setfield(L, -2, "class");
  // Stores the finished metatable under the class address pushed just before it, which is the key
  // PushMetatable looks up.
  lua_rawset(L, LUA_REGISTRYINDEX);

  lua_getfield(L, LUA_REGISTRYINDEX, kTypesKey);
  lua_pushvalue(L, classTable);
  lua_setfield(L, -2, cls.FullName().c_str());
  lua_pop(L, 1);

  // A hidden class gets no global name, but its metatable and its entry in the type table exist,
  // so its objects can be pushed and FindType still finds it.
  if (!cls.hidden) {
    if (cls.module.empty()) {
      lua_pushvalue(L, classTable);
      lua_setglobal(L, cls.name.c_str());
    } else {
      PushModule(L, cls.module);
      lua_pushvalue(L, classTable);
      lua_setfield(L, -2, cls.name.c_str());
      lua_pop(L, 1);
    }
  }
  lua_settop(L, classTable - 1);
}
}  // namespace

// Boundary between Lua and bound C++ code: no std::exception may cross into Lua, so it becomes a
// Lua error prefixed with the member's full name. Upvalue 1 must be the Member, as InstallClass
// sets it.
int GenericThunk(lua_State* L) {
  const auto* m = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
  std::string error;
  try {
    return CallMember(L, *m);
  } catch (const std::exception& e) {
    error = MemberLabel(*m) + ": " + e.what();
  } catch (...) {
    error = MemberLabel(*m) + ": " + ThrownObjectText();
  }
  return RaiseError(L, error);
}

namespace {
std::string g_keptError;  // main thread only, like every Lua call
}

// Copies the text, so it outlives the exception it came from until RaiseMemberError reads and
// clears it.
void KeepErrorMessage(const char* message) { g_keptError = message; }

std::string ThrownObjectText() {
  // A foreign exception (a Lua error unwinding) has no C++ exception object:
  // current_exception gives none for it, and its type must not be asked.
  if (!std::current_exception()) throw;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "an exception of an unknown type";
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free as the deleter. If demangling
  // fails, the raw type name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return std::string("an exception of type ") + (status == 0 && name ? name.get() : type->name());
}

int RaiseMemberError(lua_State* L, const Member& m) {
  std::string message = MemberLabel(m) + ": " + g_keptError;
  g_keptError.clear();
  RaiseError(L, message);
}

const char* MemberKindName(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method: return "method";
    case MemberKind::StaticMethod: return "static method";
    case MemberKind::Constructor: return "constructor";
    case MemberKind::Property: return "property";
    case MemberKind::StaticProperty: return "static property";
    case MemberKind::Constant: return "constant";
  }
  return "?";
}

// Searches the class itself before its bases, so a derived member hides a base one of the same
// name, in agreement with the root-first copying in InstallClass.
const Member* ClassInfo::Find(const std::string& member) const {
  for (const ClassInfo* c = this; c; c = c->base) {
    auto it = c->byName.find(member);
    if (it != c->byName.end()) return it->second;
  }
  return nullptr;
}

// A class counts as deriving from itself.
bool ClassInfo::DerivesFrom(const ClassInfo* other) const {
  for (const ClassInfo* c = this; c; c = c->base)
    if (c == other) return true;
  return false;
}

// Constructed on first use, so classes can be registered during static initialization whatever the
// order of the source files.
Registry& Registry::Global() {
  static Registry registry;
  return registry;
}

// Refuses a duplicate full name before changing anything. Both maps keep the address of the new
// entry, so entries must not move as more are added. If a type is registered again under another
// name, ByType gives the later one.
ClassInfo& Registry::Add(std::string module, std::string name, Holder holder, std::type_index type) {
  std::string full = module.empty() ? name : module + "." + name;
  if (byName_.count(full)) throw std::logic_error("luabind: class " + full + " registered twice");
  ClassInfo& c = classes_.emplace_back();
  c.module = std::move(module);
  c.name = std::move(name);
  c.holder = holder;
  c.type = type;
  byName_[full] = &c;
  byType_[type] = &c;
  return c;
}

const ClassInfo* Registry::Find(const std::string& fullName) const {
  auto it = byName_.find(fullName);
  return it == byName_.end() ? nullptr : it->second;
}

const ClassInfo* Registry::ByType(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

// Only the class's own names are checked for duplicates; reusing a base class's name is allowed
// and replaces that member for the derived class.
Member& NewMemberOf(ClassInfo& cls, const std::string& name, MemberKind kind) {
  if (cls.byName.count(name)) throw std::logic_error("luabind: " + cls.FullName() + "." + name + " registered twice");
  Member& m = cls.members.emplace_back();
  m.name = name;
  m.kind = kind;
  m.owner = &cls;
  cls.byName[name] = &m;
  return m;
}

// Adds to an existing member of the same kind or creates it. Two overloads clash when both count
// and parameter text are equal, so f(a) and f(a, b) can coexist. The order of addition is the
// order CallMember tries.
void AddOverloadOf(ClassInfo& cls, const std::string& name, MemberKind kind, Overload ov) {
  auto it = cls.byName.find(name);
  if (it != cls.byName.end()) {
    if (it->second->kind != kind)
      throw std::logic_error("luabind: " + cls.FullName() + "." + name + " registered with two kinds");
    for (const Overload& o : it->second->overloads)
      if (o.nargs == ov.nargs && o.params == ov.params)
        throw std::logic_error("luabind: " + cls.FullName() + "." + name + "(" + ov.params + ") registered twice");
    it->second->overloads.push_back(std::move(ov));
    return;
  }
  NewMemberOf(cls, name, kind).overloads.push_back(std::move(ov));
}

// Returns the pointer as target's type, adjusted at each step up the chain. A value that is not a
// box, or of an unrelated class, gives null so the caller can word the error; a destroyed object
// of a fitting class throws instead.
void* ToObject(lua_State* L, int idx, const ClassInfo* target) {
  Box* b = ToBox(L, idx);
  if (!b) return nullptr;
  void* p = b->ptr;
  const ClassInfo* c = b->cls;
  while (c && c != target) {
    if (!c->base) return nullptr;
    p = c->upcast(p);
    c = c->base;
  }
  if (!c) return nullptr;
  if (b->cls->holder == Holder::Object && !(b->live && b->live->object))
    throw BindError("the " + b->cls->FullName() + " object was destroyed");
  return p;
}

void* SelfAt(lua_State* L, int idx, const Member& m) {
  void* p = ToObject(L, idx, m.owner);
  if (!p)
    throw BindError("expected a " + m.owner->FullName() + " object as self (use ':' to call a method), got " +
                    DescribeValue(L, idx));
  return p;
}

void* SelfOf(lua_State* L, const ClassInfo* cls) {
  void* p = ToObject(L, 1, cls);
  if (!p)
    throw BindError("expected a " + cls->FullName() + " object as self (use ':' to call a method), got " +
                    DescribeValue(L, 1));
  return p;
}

void PushBox(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<engine::Liveness> live,
             std::shared_ptr<void> owner) {
  void* mem = lua_newuserdata(L, sizeof(Box));
  // The userdata is raw memory, so the Box has to be constructed in place before its members are
  // assigned. BoxGc runs the matching destructor.
  auto* b = new (mem) Box();
  b->cls = cls;
  b->ptr = ptr;
  b->live = std::move(live);
  b->owner = std::move(owner);
  PushMetatable(L, cls);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    throw BindError("class " + cls->FullName() + " is not installed in this Lua state");
  }
  lua_setmetatable(L, -2);
}

void PushValueBox(lua_State* L, const ClassInfo* cls, const void* value) {
  // The value lives right after the box, aligned for any scalar.
  constexpr size_t kOffset = (sizeof(Box) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                             alignof(std::max_align_t);
  // The offset rounds the box size up to the strictest scalar alignment: a Box of 56 bytes with an
  // alignment of 16 would put the value at 64. One allocation holds both, so they are freed
  // together.
  void* mem = lua_newuserdata(L, kOffset + cls->valueSize);
  auto* b = new (mem) Box();
  b->cls = cls;
  b->ptr = static_cast<char*>(mem) + kOffset;
  // Copied before any metatable is set: if the copy throws, the userdata has no __gc that would
  // destroy a value never constructed.
  cls->copyValue(b->ptr, value);
  PushMetatable(L, cls);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);  // still collectable: give it a __gc so the value is destroyed
    lua_pushcfunction(L, BoxGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    throw BindError("class " + cls->FullName() + " is not installed in this Lua state");
  }
  lua_setmetatable(L, -2);
}

// Boxes an object under the class registered for its dynamic type, so a script sees derived
// members even through a base pointer. When that class is unknown, cannot convert from Object or
// does not derive from declared, it falls back to declared, and without one to Object's class. A
// null object becomes nil.
void PushObject(lua_State* L, engine::Object* object, const ClassInfo* declared) {
  if (!object) return lua_pushnil(L);
  const ClassInfo* cls = Registry::Global().ByType(typeid(*object));
  if (!cls || !cls->fromObject || (declared && !cls->DerivesFrom(declared))) cls = declared;
  if (!cls) cls = ClassOf<engine::Object>::info;
  if (!cls || !cls->fromObject) throw BindError("no registered class for " + engine::TypeName(typeid(*object)));
  PushBox(L, cls, cls->fromObject(object), object->liveness(), nullptr);
}

// Separates a missing argument ("nothing") from an explicit nil. A destroyed object is described
// and not thrown on, so this can be used while building another error.
std::string DescribeValue(lua_State* L, int idx) {
  if (lua_isnone(L, idx)) return "nothing";
  if (Box* b = ToBox(L, idx)) {
    if (b->cls->holder == Holder::Object && !(b->live && b->live->object)) return "destroyed " + b->cls->FullName();
    return b->cls->FullName();
  }
  return luaL_typename(L, idx);
}

void ThrowExpected(lua_State* L, int idx, const char* expected) {
  // Makes a negative index absolute: with three values on the stack, -1 becomes 3, which for a
  // method is argument 2. An index below g_firstArg is the object itself and gets no argument
  // number.
  int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
  std::string where = abs >= g_firstArg ? "argument " + std::to_string(abs - g_firstArg + 1) + ": " : "";
  throw BindError(where + "expected " + expected + ", got " + DescribeValue(L, idx));
}

// idx is the table argument and valueIdx the offending element. idx must already be absolute,
// since it is not converted here as ThrowExpected does.
void ThrowElement(lua_State* L, int idx, const std::string& element, const char* expected, int valueIdx) {
  std::string got = DescribeValue(L, valueIdx);
  throw BindError("argument " + std::to_string(idx - g_firstArg + 1) + ", element " + element + ": expected " +
                  expected + ", got " + got);
}

// Prepares one Lua state and restores its stack height. The type table has to exist before the
// loop, because InstallClass writes into it. Classes registered after this call are not installed
// in the state, and pushing their objects throws.
void Install(lua_State* L) {
  int top = lua_gettop(L);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kTypesKey);
  lua_pushcfunction(L, BoxEq);
  int eq = lua_gettop(L);
  for (const ClassInfo& cls : Registry::Global().classes()) InstallClass(L, cls, eq);

  static const luaL_Reg reflection[] = {{"FindType", ReflectFindType},
                                        {"CreateInstance", ReflectCreateInstance},
                                        {"GetMethod", ReflectGetMethod},
                                        {"Call", ReflectCall},
                                        {nullptr, nullptr}};
  luaL_register(L, "Reflection", reflection);
  lua_settop(L, top);
}

// Writes Markdown with a section per visible class and a row per overload. Only a class's own
// members are listed; inherited ones are reached through the "Derives from" line.
std::string Registry::Reference() const {
  std::string out;
  for (const ClassInfo& cls : classes_) {
    if (cls.hidden) continue;
    out += "## " + cls.FullName() + "\n\n";
    if (cls.base) out += "Derives from `" + cls.base->FullName() + "`. ";
    std::string ops;
    if (cls.hasToString) ops += "`__tostring`";
    if (cls.hasEq) ops += std::string(ops.empty() ? "" : ", ") + "`__eq`";
    out += "Operators: " + (ops.empty() ? std::string("none") : ops) + ".\n\n";
    if (cls.members.empty()) {
      out += "No members of its own.\n\n";
      continue;
    }
    out += "| Member | Kind | Arguments | Result |\n| --- | --- | --- | --- |\n";
    for (const Member& m : cls.members) {
      if (!m.overloads.empty()) {
        for (const Overload& ov : m.overloads)
          out += "| `" + m.name + "` | " + MemberKindName(m.kind) + " | " + (ov.params.empty() ? "none" : ov.params) +
                 " | " + (ov.result.empty() ? "none" : ov.result) + " |\n";
      } else {
        std::string access = m.set ? (m.get ? "read-write" : "write-only") : "read-only";
        out += "| `" + m.name + "` | " + MemberKindName(m.kind) + " (" + access + ") | | " + m.type + " |\n";
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace luabind
