// Many static methods of one call signature: each Lua entry must reach its
// own function and word its errors with its own name, whether it got an entry
// of its own or shares the generic one, in every state it is installed in.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "luabind/Binding.h"
#include "luabind/LuaException.h"
#include "luabind/LuaState.h"

namespace {

struct SameSig {};

template <int K>
int Times(int x) {
  return x * K;
}
template <int K>
int Refuse(int) {
  throw std::runtime_error("refused by " + std::to_string(K));
}

void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // More members of the signature int(int) than there are own entries for it.
  luabind::ClassBuilder<SameSig>("Test", "SameSig")
      .Static("T1", &Times<1>)
      .Static("T2", &Times<2>)
      .Static("T3", &Times<3>)
      .Static("T4", &Times<4>)
      .Static("T5", &Times<5>)
      .Static("T6", &Times<6>)
      .Static("R1", &Refuse<1>)
      .Static("R7", &Refuse<7>);
}

std::string ErrorOf(luabind::LuaState& state, const std::string& code) {
  try {
    state.DoString(code, "t.lua");
  } catch (const luabind::LuaException& e) {
    return e.message();
  }
  return "(no error)";
}

}  // namespace

TEST(DirectEntryTest, EachMemberOfASharedSignatureCallsItsOwnFunctionAndNamesItselfInErrors) {
  RegisterOnce();
  for (int round = 0; round < 2; ++round) {  // a second state installs the same members again
    SCOPED_TRACE(round);
    luabind::LuaState state;
    luabind::Install(state.L());
    state.DoString(
        "local S = Test.SameSig\n"
        "result = table.concat({S.T1(7), S.T2(7), S.T3(7), S.T4(7), S.T5(7), S.T6(7)}, ',')",
        "t.lua");
    lua_getglobal(state.L(), "result");
    EXPECT_STREQ(lua_tostring(state.L(), -1), "7,14,21,28,35,42");
    lua_pop(state.L(), 1);

    struct Case {
      const char* code;
      const char* expected;
    };
    const Case cases[] = {
        {"Test.SameSig.T5()", "Test.SameSig.T5: expected 1 argument(s) (integer), got 0"},
        {"Test.SameSig.T2(1, 2)", "Test.SameSig.T2: expected 1 argument(s) (integer), got 2 (number, number)"},
        {"Test.SameSig.T6('x')", "Test.SameSig.T6: argument 1: expected number, got string"},
        {"Test.SameSig.R1(1)", "Test.SameSig.R1: refused by 1"},
        {"Test.SameSig.R7(1)", "Test.SameSig.R7: refused by 7"},
    };
    for (const Case& c : cases) {
      std::string message = ErrorOf(state, c.code);
      EXPECT_NE(message.find(c.expected), std::string::npos) << c.code << " gave " << message;
    }
    EXPECT_EQ(lua_gettop(state.L()), 0);
  }
}
