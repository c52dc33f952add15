// The two small rules the packer and the server lean on: which names are
// safe paths (the client's own rule, PathUtil::IsSafeRelativePath), and
// which paths a project file's pattern selects.
#include <gtest/gtest.h>

#include "release/PathPattern.h"
#include "resources/PathUtil.h"

namespace {

using TarnRelease::PathMatches;

// Runs two rule functions over tables of inputs with the expected answer beside each. The path
// table shows that ".." is refused only as a whole segment: "..x/y" and "a/..b" pass while
// "res/.." fails. Each row is an EXPECT, so one failing row does not hide the rows after it.
TEST(SafeName, OnlyRelativePathsThatStayBelowTheirFolderPass) {
  // The NUL row needs the explicit length 3: as a plain literal it would end at the NUL and become
  // "a", which passes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"res/ui/a.abx", true},       {"Lua/Main.lua", true},    {"a", true},
      {"..x/y", true},              {"a/..b", true},           {"", false},
      {"../x", false},              {"res/../../x", false},    {"res/..", false},
      {"/abs", false},              {"a//b", false},           {"a/", false},
      {"a\\b", false},              {"res/./x", false},        {".", false},
      {std::string("a\0b", 3), false}, {"a\nb", false},        {"a\x7f", false},
  };
  for (const auto& [name, safe] : cases)
    EXPECT_EQ(TarnCore::PathUtil::IsSafeRelativePath(name, nullptr), safe) << "\"" << name << "\"";
}

TEST(PathPattern, StarsStayInASegmentAndDoubleStarsSpanSegments) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"res/HD/**", "res/HD/Sky.png", true},        {"res/HD/**", "res/HD/a/b/c.png", true},
      {"res/HD/**", "res/HDR/Sky.png", false},      {"res/HD/**", "res/hd/Sky.png", false},
      {"res/*.png", "res/a.png", true},             {"res/*.png", "res/x/a.png", false},
      {"**/*.wav", "res/a/b/hit.wav", true},        {"**/*.wav", "hit.wav", true},
      {"Lua/Level?.lua", "Lua/Level1.lua", true},   {"Lua/Level?.lua", "Lua/Level10.lua", false},
      {"Lua/Main.lua", "Lua/Main.lua", true},       {"Lua/Main.lua", "Lua/Main.luac", false},
      {"res/**/big/*", "res/big/x", true},          {"res/**/big/*", "res/a/b/big/x", true},
      {"res/*/", "res/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathMatches(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
}

}  // namespace
