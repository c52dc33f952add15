// tarn pack checks the children of a UI package's items as it checks the
// items (a child the toolkit would skip at run time fails the pack, named
// by where it sits), and an image whose bytes do not decode fails it too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReleaseTestSupport.h"
#include "TestArchives.h"

namespace {

using namespace tarn_test;

std::string Lobby(const std::string& children, const std::string& dependencies = R"([{"name":"Common"}])") {
  return R"({"name":"Lobby","dependencies":)" + dependencies +
         R"(,"items":[{"name":"bg","type":"image","file":"bg.png"},{"name":"Panel","children":[]},)"
         R"({"name":"LobbyWindow","children":)" + children + "}]}";
}

struct Case {
  const char* what;
  std::string description;
  std::string problem;  // a part of the problem stated; empty: it packs
};

TEST(PackageItems, EveryChildIsCheckedWhereItSits) {
  const std::vector<Case> cases = {
      {"the fixture's loader of its own image", Lobby(R"([{"name":"icon","type":"loader","url":"ui://Lobby/bg"}])"), ""},
      {"children of every kind, nested",
       Lobby(R"([{"name":"box","children":[{"name":"t","type":"text"},{"name":"b","type":"button"},)"
             R"({"name":"p","src":"Panel"},{"name":"c","src":"ui://Common/Anything"}]}])"),
       ""},
      {"an image as a child", Lobby(R"([{"name":"icon","type":"image","file":"bg.png"}])"),
       "items[2] \"LobbyWindow\" > children[0] \"icon\" is of type \"image\", which a child cannot be"},
      {"a child of an unknown type, deep",
       Lobby(R"([{"name":"box","children":[{"name":"ok","type":"text"},{"name":"spin","type":"spinner"}]}])"),
       "items[2] \"LobbyWindow\" > children[0] \"box\" > children[1] \"spin\" is of the unknown type \"spinner\""},
      {"a child built from an item that is not there", Lobby(R"([{"name":"p","src":"Missing"}])"),
       "\"src\" \"Missing\" names no item of \"Lobby\""},
      {"a child built from an image", Lobby(R"([{"name":"p","src":"ui://Lobby/bg"}])"),
       "\"src\" \"ui://Lobby/bg\" names an image"},
      {"a loader of an image that is not there", Lobby(R"([{"name":"icon","type":"loader","url":"ui://Lobby/gone"}])"),
       "\"url\" \"ui://Lobby/gone\" names no item of \"Lobby\""},
      {"an item of a package it does not depend on", Lobby(R"([{"name":"c","src":"ui://Other/Button"}])", "[]"),
       "names the package \"Other\", which \"Lobby\" does not list in its \"dependencies\""},
      {"a child that is not an object", Lobby(R"([3])"), "items[2] \"LobbyWindow\" > children[0] is not an object"},
      {"an item of an unknown type",
       R"({"name":"Lobby","items":[{"name":"bg","type":"image","file":"bg.png"},{"name":"W","type":"windoh"}]})",
       "items[1] \"W\" is of the unknown type \"windoh\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir project, out;
    // The whole fixture is written first and then its Lobby description is replaced, so an error
    // can be traced to the description of this case.
    WriteFixtureProject(project.path());
    WriteFile(project / "ui/Lobby/package.json", c.description);
    // The output goes to a subfolder that does not exist yet; finding it absent after a failed
    // pack shows that nothing was written.
    const auto result = PackFixture(project.path(), out / "release");
    if (c.problem.empty()) {
      EXPECT_TRUE(result.ok()) << Problems(result);
      continue;
    }
    ASSERT_FALSE(result.ok());
    // Exactly one error: the valid siblings and the parents around a bad child must not be
    // reported with it. This also guards the errors[0] below.
    ASSERT_EQ(result.errors.size(), 1u) << Problems(result);
    EXPECT_EQ(result.errors[0].file, "ui/Lobby/package.json");
    EXPECT_NE(result.errors[0].problem.find(c.problem), std::string::npos) << result.errors[0].problem;
    EXPECT_FALSE(fs::exists(out / "release"));
  }
}

TEST(PackageItems, AnImageWhoseBytesDoNotDecodeFailsThePack) {
  // The broken PNGs are cut from this good one: half of it keeps the signature but loses the end,
  // and its first 8 bytes are the PNG signature alone.
  const std::string good = PngImage(4, 4);
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"a signature and nothing else", good.substr(0, 8)},
      {"a JPEG start and noise", std::string("\xff\xd8\xff\xe0") + std::string(64, 'x')},
  };
  for (const auto& [what, bytes] : broken) {
    SCOPED_TRACE(what);
    TempDir project, out;
    WriteFixtureProject(project.path());
    // The label picks the file to overwrite: one containing "JPEG" goes to the .jpg among the
    // resources, the others to the UI package's .png. Rewording a label can therefore change which
    // file is tested.
    const std::string file = std::string(what).find("JPEG") != std::string::npos ? "res/Heroes/Face.jpg" : "ui/Lobby/bg.png";
    WriteFile(project / file, bytes);
    const auto result = PackFixture(project.path(), out / "release");
    ASSERT_EQ(result.errors.size(), 1u) << Problems(result);
    EXPECT_EQ(result.errors[0].file, file);
    EXPECT_NE(result.errors[0].problem.find("is not a decodable image"), std::string::npos) << result.errors[0].problem;
  }
}

}  // namespace
