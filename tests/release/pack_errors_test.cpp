// tarn pack on bad input: each case breaks one thing in a valid project and
// expects an error naming the file at fault, with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include <lua.hpp>

#include "ReleaseTestSupport.h"
#include "TestArchives.h"
#include "LuaBytecode.h"

namespace {

using namespace tarn_test;

// One row of the table below: a way to spoil a valid project and the error that must follow. The
// file is compared whole, the problem only as a part of the message, so a row can leave out
// wording that may vary.
struct BadInput {
  const char* what;
  // Receives the root of a fixture project written for this case alone, so it may change or delete
  // anything there without touching other cases.
  std::function<void(const fs::path&)> breakIt;
  std::string file;     // the file the error must name
  std::string problem;  // a part of the problem it must state
};

// Nested(2) gives [[]]. The brackets always balance, so the text is valid JSON and only its depth
// can be the reason to refuse it.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Shortens the table's rows. The path is relative to the project's root, and the bytes go in as
// they are, valid or not.
void Write(const fs::path& project, const std::string& rel, const std::string& bytes) {
  WriteFile(project / rel, bytes);
}

// The table is built on the first call and then kept for the whole run. Both the test registration
// and the test bodies use it, so whichever comes first fills it, and references into it stay
// valid. A new row becomes a test of its own without further changes.
const std::vector<BadInput>& Cases() {
  static const std::vector<BadInput> cases = {
      {"a Lua file that does not compile",
       [](const fs::path& p) { Write(p, "Lua/Main.lua", "function Main(\n  return\n"); }, "Lua/Main.lua",
       "does not compile: line 2:"},
      {"no Lua/Main.lua", [](const fs::path& p) { fs::remove(p / "Lua/Main.lua"); }, "Lua/Main.lua", "is missing"},
      {"a precompiled Lua file", [](const fs::path& p) { Write(p, "Lua/Main.lua", tarn_test::LuaBytecode("return 7")); }, "Lua/Main.lua",
       "is a precompiled Lua chunk: clients load scripts as source text only"},
      {"mutated Lua bytecode", [](const fs::path& p) { Write(p, "Lua/Main.lua", tarn_test::LuaBytecode("return 7", true)); }, "Lua/Main.lua",
       "is a precompiled Lua chunk"},
      {"a file in Lua/ that is not a script", [](const fs::path& p) { Write(p, "Lua/notes.txt", "x"); },
       "Lua/notes.txt", "Lua/ holds only .lua files"},
      {"an unknown resource type", [](const fs::path& p) { Write(p, "res/Heroes/notes.docx", "x"); },
       "res/Heroes/notes.docx", "unknown resource type (.docx)"},
      {"a resource without an extension", [](const fs::path& p) { Write(p, "res/Heroes/README", "x"); },
       "res/Heroes/README", "has no extension"},
      {"an image that is not one", [](const fs::path& p) { Write(p, "res/Heroes/Fake.png", "GIF89a"); },
       "res/Heroes/Fake.png", "is not a PNG image"},
      {"a template that is not JSON", [](const fs::path& p) { Write(p, "res/Heroes/Knight.tpl", "{\"name\": }"); },
       "res/Heroes/Knight.tpl", "is not valid JSON: line 1, column 10"},
      {"a template that is not an object", [](const fs::path& p) { Write(p, "res/Heroes/Knight.tpl", "[1]"); },
       "res/Heroes/Knight.tpl", "must hold a JSON object"},
      {"JSON nested without bound", [](const fs::path& p) { Write(p, "res/Heroes/deep.json", Nested(100000)); },
       "res/Heroes/deep.json", "nested deeper than 256 levels"},
      {"a database that is not one", [](const fs::path& p) { Write(p, "Config/game.db", "not sqlite"); },
       "Config/game.db", "is not an SQLite database"},
      {"a damaged database",
       [](const fs::path& p) {
         // Keeps the 100 bytes of SQLite's file header and overwrites all the rest at the same
         // length. The file still looks like a database from its start, unlike the case above, so
         // the damage has to be found in its content. The fixture's database must be longer than
         // 100 bytes for this to work.
         std::string db = ReadFile(p / "Config/game.db");
         Write(p, "Config/game.db", db.substr(0, 100) + std::string(db.size() - 100, '\x5a'));
       },
       "Config/game.db", "SQLite database"},
      {"a dependency cycle",
       [](const fs::path& p) {
         // No file refers back to itself here. The cycle appears only between bundles, as each
         // folder becomes one: a.tpl in res/a.abx needs an image from res/b.abx, and b.tpl there
         // needs one from res/a.abx. The error names b.tpl, whose reference closes the circle.
         Write(p, "res/A/a.tpl", R"({"image":"b/bimage.png"})");
         // Both images have to exist, since a template naming an asset that no bundle holds brings
         // only a warning and no dependency.
         Write(p, "res/A/aimage.png", PngImage(2, 2));
         Write(p, "res/B/b.tpl", R"({"image":"a/aimage.png"})");
         Write(p, "res/B/bimage.png", PngImage(2, 2));
       },
       "res/B/b.tpl", "makes a dependency cycle: res/a.abx -> res/b.abx -> res/a.abx"},
      {"two files with one resource name",
       [](const fs::path& p) { Write(p, "res/Heroes/Knight.txt", "text"); }, "res/Heroes/Knight.txt",
       "has the same resource name as res/Heroes/Knight.tpl"},
      {"two names that differ only in case",
       [](const fs::path& p) { Write(p, "Lua/main.lua", "return 1"); }, "Lua/main.lua",
       "differs from Lua/Main.lua only in letter case"},
      {"a name with a backslash", [](const fs::path& p) { Write(p, "res/Heroes/a\\b.txt", "x"); },
       "res/Heroes/a\\b.txt", "cannot be packed: it holds a backslash"},
      {"a name with a control character", [](const fs::path& p) { Write(p, "Release/a\tb.txt", "x"); },
       "Release/a\tb.txt", "cannot be packed: it holds a NUL or control character"},
      {"a name a URL cannot carry", [](const fs::path& p) { Write(p, "Lua/My Script.lua", "return 1"); },
       "Lua/My Script.lua", "cannot be a download name: it has the character ' '"},
      {"a folder whose bundle a URL cannot carry", [](const fs::path& p) { Write(p, "res/Big#1/a.txt", "x"); },
       "res/Big#1/a.txt", "goes into the bundle res/big#1.abx, which cannot be a download name"},
      {"a UI package without a description", [](const fs::path& p) { Write(p, "ui/Shop/icon.png", PngImage(2, 2)); },
       "ui/Shop/", "without a package.json"},
      {"a UI package depending on one that is not there",
       [](const fs::path& p) { Write(p, "ui/Common/package.json", R"({"name":"Common","dependencies":[{"name":"Fonts"}]})"); },
       "ui/Common/package.json", "depends on the UI package \"Fonts\", which is not in the project"},
      {"a UI package named unlike its folder",
       [](const fs::path& p) { Write(p, "ui/Common/package.json", R"({"name":"Shared"})"); }, "ui/Common/package.json",
       "named \"Shared\" but its folder is ui/Common/"},
      {"a UI package image that is missing",
       [](const fs::path& p) { fs::remove(p / "ui/Lobby/bg.png"); }, "ui/Lobby/package.json",
       "names the image \"bg.png\", which is not in ui/Lobby/"},
      {"no project file", [](const fs::path& p) { fs::remove(p / "tarn.json"); }, "", "this is not a game project"},
      {"a project file that is not JSON", [](const fs::path& p) { Write(p, "tarn.json", "{\"gameKey\": \"x\",}"); },
       "tarn.json", "line 1, column 17"},
      {"a required member missing", [](const fs::path& p) { Write(p, "tarn.json", ProjectJson("", {"gameKey"})); },
       "tarn.json", "the member \"gameKey\" is missing"},
      {"a member of the wrong type",
       [](const fs::path& p) { Write(p, "tarn.json", ProjectJson(R"("installLevel":"1")")); }, "tarn.json",
       "\"installLevel\" must be a whole number"},
      {"a misspelt member", [](const fs::path& p) { Write(p, "tarn.json", ProjectJson(R"("gamekey":"x")")); },
       "tarn.json", "unknown member \"gamekey\""},
      {"a game key that cannot name a folder",
       [](const fs::path& p) { Write(p, "tarn.json", ProjectJson(R"("gameKey":"../up")")); }, "tarn.json",
       "\"gameKey\" may hold only"},
      {"a bundle rule naming a path out of the release",
       [](const fs::path& p) {
         // The first .. cancels res and the second climbs above the release folder, so the bundle
         // would land at ../x.abx.
         Write(p, "tarn.json", ProjectJson(R"("bundles":[{"pattern":"res/**","bundle":"res/../../x.abx"}])"));
       },
       "tarn.json", "bundles[0]: the bundle name \"res/../../x.abx\" cannot be used: it has a \".\" or \"..\" segment"},
      {"a level rule without a level",
       [](const fs::path& p) { Write(p, "tarn.json", ProjectJson(R"("levels":[{"pattern":"res/**"}])")); },
       "tarn.json", "levels[0] must be an object with exactly \"pattern\" (a string) and \"level\""},
      {"first-start files in the expansion file",
       [](const fs::path& p) { Write(p, "tarn.json", ProjectJson(R"("expansion":["Release/**"])")); },
       "Release/first.txt", "cannot go into the expansion file"},
      {"a release key that is not one",
       [](const fs::path& p) { Write(p, "tarn.json", ProjectJson(R"("releaseKey":"-----BEGIN PUBLIC KEY-----")")); },
       "tarn.json", "\"releaseKey\": the release key is not an Ed25519 public key (not base64)"},
      {"a release key and no signing key",
       [](const fs::path& p) {
         // Unlike the key in the case before, this one is accepted as a key, so the error has to
         // come from the missing signature. The project promises its clients signed releases, and
         // this pack has nothing to sign with.
         Write(p, "tarn.json", ProjectJson(R"("releaseKey":"MCowBQYDK2VwAyEA1EOymmOCKR2TCRkt5y0iA4TYlAmr09KNeYQ3nxpx7IM=")"));
       },
       "tarn.json", "gives \"releaseKey\", so its clients take only a signed release"},
      {"no version anywhere", [](const fs::path& p) { Write(p, "tarn.json", ProjectJson("", {"version"})); },
       "tarn.json", "gives no \"version\""},
  };
  return cases;
}

// The parameter is an index into Cases(), not the row itself, so it prints as a plain number when
// a test fails.
class PackErrorsTest : public ::testing::TestWithParam<std::size_t> {};

// Each case starts from a fresh valid project, spoils it in one way and packs it. That way the
// expected error can be put down to that one change.
TEST_P(PackErrorsTest, NamesTheFileAndWritesNothing) {
  const BadInput& c = Cases()[GetParam()];
  TempDir project, out;
  WriteFixtureProject(project.path());
  c.breakIt(project.path());
  // A folder that does not exist yet, inside the temporary one. If it exists after the pack,
  // something was written despite the error.
  const fs::path target = out / "release";
  auto result = PackFixture(project.path(), target);
  bool found = false;
  // One matching error is enough, and others may stand beside it, since a single change can upset
  // more than one check.
  for (const auto& e : result.errors) {
    // An empty file name in the row accepts an error on any file. The case without a project file
    // uses this.
    const bool fileMatches = c.file.empty() ? true : e.file == c.file;
    if (fileMatches && e.problem.find(c.problem) != std::string::npos) found = true;
  }
  // Gathers every error that did come, so a failing case shows at once what was reported instead.
  std::string all;
  for (const auto& e : result.errors) all += "\n  " + e.Text();
  EXPECT_TRUE(found) << c.what << ": expected " << c.file << ": ..." << c.problem << "...; got:" << all;
  EXPECT_FALSE(fs::exists(target)) << c.what;
}

// The end of the range is exclusive, so the indexes run from 0 to the last row.
INSTANTIATE_TEST_SUITE_P(BadInput, PackErrorsTest, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& info) {
                           // The description becomes the test's name, and GoogleTest requires
                           // those names to be unique. Two rows must therefore still differ once
                           // their punctuation has been replaced.
                           std::string name = Cases()[info.param].what;
                           // GoogleTest takes only letters, digits and underscores here, so "no
                           // Lua/Main.lua" becomes no_Lua_Main_lua. The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (auto& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The three faults are of different kinds, a script, a template and an unknown file type, so no
// check may end the pack before the others have run.
TEST(PackErrors, EveryProblemIsReportedInOneRun) {
  TempDir project, out;
  WriteFixtureProject(project.path());
  WriteFile(project / "Lua/Main.lua", "x = = 1");
  WriteFile(project / "res/Heroes/Knight.tpl", "nope");
  WriteFile(project / "res/Heroes/bad.exe", "x");
  auto result = PackFixture(project.path(), out / "release");
  // The count has to be asserted before the lines below index into the list. They also fix the
  // order, by path with capitals first: Lua before res, then Knight.tpl before bad.exe.
  ASSERT_EQ(result.errors.size(), 3u);
  EXPECT_EQ(result.errors[0].file, "Lua/Main.lua");
  EXPECT_EQ(result.errors[1].file, "res/Heroes/Knight.tpl");
  EXPECT_EQ(result.errors[2].file, "res/Heroes/bad.exe");
}

// Doubts are warnings: the pack goes on.
TEST(PackErrors, ATemplateNamingNoAssetAndAStrayFolderAreWarnings) {
  TempDir project, out;
  WriteFixtureProject(project.path());
  // The template is a valid JSON object, so nothing but the asset it names can draw a complaint.
  WriteFile(project / "res/Heroes/Knight.tpl", R"({"clip":"shared/missing.wav"})");
  WriteFile(project / "docs/notes.md", "not content");
  auto result = PackFixture(project.path(), out.path());
  ASSERT_TRUE(result.ok());
  // Holds result by reference, so after the second pack is assigned to it below, the same helper
  // searches that pack's warnings.
  auto has = [&](const std::string& text) {
    return std::any_of(result.warnings.begin(), result.warnings.end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("res/Heroes/Knight.tpl: names the asset \"shared/missing.wav\", which no bundle holds"));
  EXPECT_TRUE(has("docs is not packed"));
  // A pack with nothing to do says the same.
  result = PackFixture(project.path(), out.path());
  ASSERT_TRUE(result.ok());
  // The second pack writes nothing, yet the warning must still come: a doubt about the project
  // lasts until the project changes, not until the first pack has mentioned it.
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(has("res/Heroes/Knight.tpl: names the asset \"shared/missing.wav\", which no bundle holds"));
}

}  // namespace
