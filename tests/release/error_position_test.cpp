// A pack error that knows where in its file the problem is prints as
// "file:line: problem" (and "file:line:column: problem"), which editors
// jump to; any other stays "file: problem".
#include <gtest/gtest.h>

#include <string>

#include "release/PackError.h"

namespace {

using TarnRelease::PackError;

struct Case {
  const char* file;
  const char* problem;
  const char* text;
};

TEST(PackErrorText, PutsAPositionTheProblemNamesAfterTheFile) {
  const Case cases[] = {
      {"Lua/Main.lua", "does not compile: line 41: '<name>' expected near '('",
       "Lua/Main.lua:41: does not compile: '<name>' expected near '('"},
      {"tarn.json", "line 2, column 1: Missing a name for object member.",
       "tarn.json:2:1: Missing a name for object member."},
      {"res/a.tpl", "is not valid JSON: line 1, column 10: Invalid value.", "res/a.tpl:1:10: is not valid JSON: Invalid value."},
      // No position, or words that only look like one.
      {"res/a.png", "is not an image", "res/a.png: is not an image"},
      {"Lua/A.lua", "a line 3: that is not at a separator", "Lua/A.lua: a line 3: that is not at a separator"},
      {"Lua/A.lua", "does not compile: line x: no number", "Lua/A.lua: does not compile: line x: no number"},
      {"Lua/A.lua", "does not compile: line 3 without a colon", "Lua/A.lua: does not compile: line 3 without a colon"},
      {"tarn.json", "line 2, column : no column", "tarn.json: line 2, column : no column"},
      {"", "line 2: without a file", "line 2: without a file"},
      // The first position is the one taken; a later "line" stays text.
      {"Lua/A.lua", "does not compile: line 7: 'end' expected (to close 'function' at line 3) near <eof>",
       "Lua/A.lua:7: does not compile: 'end' expected (to close 'function' at line 3) near <eof>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_EQ((PackError{c.file, c.problem}.Text()), c.text);
  }
}

}  // namespace
