// Packages: adding from description files and folders, dependencies, finding,
// removing one or all (which lets go of the source), and refusing bad
// descriptions without losing what is there.
#include <map>

#include <gtest/gtest.h>

#include "UiTest.h"
#include "uitk/Package.h"

namespace {

using tarn_test::UiTest;
using uitk::Package;

std::string Described(const std::string& name, const std::string& deps) {
  return R"({"name": ")" + name + R"(", "dependencies": [)" + deps + R"(], "items": []})";
}

std::vector<std::string> DependencyNames(const Package* p) {
  std::vector<std::string> out;
  for (auto& d : p->dependencies()) out.push_back(d.name);
  return out;
}

class PackageTest : public UiTest {};

TEST_F(PackageTest, AddedFromFolderOrFileWithTheirDependenciesAndRemovedOneByOne) {
  // A depends on B and C; B depends on C. A comes from its folder, B from a
  // path without extension, C from the description file itself.
  Write("A/package.json", Described("A", R"({"name": "B"}, {"name": "C"})"));
  Write("B/B.json", Described("B", R"({"name": "C"})"));
  auto c = Write("C/C.json", Described("C", ""));

  Package* a = Package::AddPackage(dir() / "A");
  Package* b = Package::AddPackage(dir() / "B" / "B");
  ASSERT_NE(Package::AddPackage(c), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  EXPECT_EQ(Package::GetByName("A"), a);
  EXPECT_EQ(DependencyNames(Package::GetByName("A")), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(DependencyNames(Package::GetByName("B")), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(Package::GetByName("C")->dependencies().empty());
  // Adding a package already there gives the one that is there.
  EXPECT_EQ(Package::AddPackage(dir() / "A"), a);
  EXPECT_EQ(Package::GetPackages().size(), 3u);

  Package::RemovePackage("B");
  EXPECT_EQ(Package::GetByName("B"), nullptr);
  EXPECT_NE(Package::GetByName("A"), nullptr);
  EXPECT_NE(Package::GetByName("C"), nullptr);
  Package::RemovePackage("B");  // not there: nothing happens
  Package::RemoveAllPackages();
  EXPECT_TRUE(Package::GetPackages().empty());
}

TEST_F(PackageTest, RemovingAPackageReleasesItsSourceOnce) {
  std::map<std::string, int> released;
  auto add = [&](const std::string& name) {
    return Package::AddPackage(Described(name, ""), name + ".abx", {}, [&released, name] { released[name]++; });
  };
  ASSERT_NE(add("A"), nullptr);
  ASSERT_NE(add("B"), nullptr);
  // A second source for a name already added is not kept: let go at once.
  EXPECT_EQ(add("A"), Package::GetByName("A"));
  EXPECT_EQ(released["A"], 1);

  Package::RemovePackage("A");
  EXPECT_EQ(released["A"], 2);
  EXPECT_EQ(released["B"], 0);
  Package::RemoveAllPackages();
  EXPECT_EQ(released["B"], 1);
  EXPECT_EQ(released["A"], 2);
}

TEST_F(PackageTest, BadDescriptionsAreRefusedWithAnErrorNamingTheSource) {
  const std::string deep = "{\"name\": \"X\", \"items\": " + std::string(300, '[') + std::string(300, ']') + "}";
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"name\": \"X\", ", "is not valid JSON"},
      {"[1, 2]", "has no \"name\""},
      {"{\"items\": []}", "has no \"name\""},
      {"{\"name\": \"X\", \"items\": {}}", "\"items\" is not an array"},
      {"{\"name\": \"X\", \"dependencies\": 3}", "\"dependencies\" is not an array"},
      {deep.c_str(), "is not valid JSON (nested deeper than 256 levels)"},
  };
  int released = 0;
  for (auto& c : cases) {
    log_.Clear();
    EXPECT_EQ(Package::AddPackage(c.text, "broken.abx", {}, [&] { released++; }), nullptr) << c.text;
    EXPECT_TRUE(log_.Contains("broken.abx")) << c.text;
    EXPECT_TRUE(log_.Contains(c.error)) << c.text;
  }
  EXPECT_EQ(released, 6);  // a refused source is let go, not leaked
  EXPECT_EQ(Package::AddPackage(dir() / "nothing-here"), nullptr);
  EXPECT_TRUE(log_.Contains("no package description at"));
  EXPECT_TRUE(Package::GetPackages().empty());
}

TEST_F(PackageTest, ImagesAreReadOnlyFromInsideThePackageFolder) {
  Write("secret.png", tarn_test::PngImage(2, 2));
  Write("P/inside.png", tarn_test::PngImage(2, 2));
  Write("P/package.json", R"({"name": "P", "items": [
      {"name": "in", "type": "image", "file": "inside.png"},
      {"name": "up", "type": "image", "file": "../secret.png"},
      {"name": "abs", "type": "image", "file": ")" + (dir() / "secret.png").string() + R"("} ]})");
  Package* p = Package::AddPackage(dir() / "P");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->GetItem("in")->texture, nullptr);
  EXPECT_EQ(p->GetItem("up")->texture, nullptr);
  EXPECT_EQ(p->GetItem("abs")->texture, nullptr);
  EXPECT_TRUE(log_.Contains("image 'up'"));
  EXPECT_TRUE(log_.Contains("image 'abs'"));
}

TEST_F(PackageTest, AFreshEngineStartsWithoutPackages) {
  Write("A/package.json", Described("A", ""));
  ASSERT_NE(Package::AddPackage(dir() / "A"), nullptr);
  engine_.reset();
  engine_ = std::make_unique<engine::Engine>();
  EXPECT_EQ(Package::GetByName("A"), nullptr);
}

}  // namespace
