// Many encode and decode rounds with the objects scripts make on the way
// (slices, buffers, states) keep the Lua heap bounded once collected, and
// closing the state frees what they own.
#include "PbTestSupport.h"

namespace {

class PbMemory : public luaproto_test::PbFixture {};

TEST_F(PbMemory, ManyRoundsStayBounded) {
  LoadFixtures();
  EXPECT_EQ(lua.Error(R"lua(
    local slice, buffer = require("pb.slice"), require("pb.buffer")
    local T = "tarn.test.Everything"
    local value = {names = {"a", "b"}, items = {{id = 1, name = "x"}}, counts = {k = 2}, scalars = {f_int64 = 5}}
    local function rounds(n)
      for i = 1, n do
        local bytes = pb.encode(T, value)
        local t = pb.decode(T, slice.new(bytes))
        local b = buffer.new(bytes)
        if i % 1000 == 0 then
          local saved = pb.state(nil)
          pb.state(saved)
        end
        if t.items[1].name ~= "x" or #b ~= #bytes then error("round " .. i) end
      end
      collectgarbage()
      collectgarbage()
      return collectgarbage("count")
    end
    local first = rounds(10000)
    local after = rounds(90000)
    check(after < first + 256, "heap grew from", first, "to", after, "KiB")
  )lua"),
            "");
}

}  // namespace
