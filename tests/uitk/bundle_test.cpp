// Packages added from real UI package bundle files: the toolkit owns each
// bundle and unloads it, with its images, when the package is removed.
#include <algorithm>

#include <gtest/gtest.h>

#include "UiTest.h"
#include "engine/AssetBundle.h"
#include "uitk/Package.h"

namespace {

using namespace uitk;
using engine::AssetBundle;
using tarn_test::UiTest;

class BundleTest : public UiTest {
 protected:
  // The bundle file of package name, as the packer names it, holding its
  // description (depending on deps) and one 4 x 2 image.
  std::string Bundle(const std::string& name, const std::string& deps) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string description = R"({"name": ")" + name + R"(", "dependencies": [)" + deps + R"(],
      "items": [ {"name": "pic", "type": "image", "file": "Pic.png"},
                 {"name": "View", "children": [ {"name": "icon", "type": "loader", "url": "ui://)" +
                              name + R"(/pic"} ]} ]})";
    return WriteBundle("res/assetbundle_ui_" + lower + ".abx",
                       {{lower + "/package.json", description}, {lower + "/pic.png", tarn_test::PngImage(4, 2)}})
        .string();
  }
  static bool Loaded(const engine::Ref<AssetBundle>& bundle) {
    auto all = AssetBundle::GetAllLoadedAssetBundles();
    return bundle && std::find(all.begin(), all.end(), bundle.get()) != all.end();
  }
};

TEST_F(BundleTest, PackagesWithDependenciesAreAddedAndRemovedWithTheirBundles) {
  engine::Ref<AssetBundle> a(AssetBundle::LoadFromFile(Bundle("A", R"({"name": "B"}, {"name": "C"})")));
  engine::Ref<AssetBundle> b(AssetBundle::LoadFromFile(Bundle("B", R"({"name": "C"})")));
  engine::Ref<AssetBundle> c(AssetBundle::LoadFromFile(Bundle("C", "")));
  ASSERT_TRUE(a && b && c);
  ASSERT_NE(Package::AddPackage(a.get()), nullptr);
  ASSERT_NE(Package::AddPackage(b.get()), nullptr);
  ASSERT_NE(Package::AddPackage(c.get()), nullptr);

  const Package* pa = Package::GetByName("A");
  ASSERT_NE(pa, nullptr);
  ASSERT_EQ(pa->dependencies().size(), 2u);
  EXPECT_EQ(pa->dependencies()[0].name, "B");
  EXPECT_EQ(pa->dependencies()[1].name, "C");
  ASSERT_EQ(Package::GetByName("B")->dependencies().size(), 1u);
  EXPECT_EQ(Package::GetByName("B")->dependencies()[0].name, "C");

  // The image comes from the bundle, found relative to the description.
  auto view = Package::CreateObject("A", "View");
  auto* icon = dynamic_cast<UiComponent*>(view.get())->GetChild<Loader>("icon");
  ASSERT_NE(icon->texture(), nullptr);
  EXPECT_EQ(icon->texture()->width(), 4);
  EXPECT_EQ(icon->texture()->height(), 2);
  ASSERT_NE(icon->texture()->nativeTexture(), nullptr);

  Package::RemovePackage("B");
  EXPECT_EQ(Package::GetByName("B"), nullptr);
  EXPECT_FALSE(Loaded(b));
  EXPECT_TRUE(Loaded(a));
  EXPECT_TRUE(Loaded(c));

  // Removing A unloads its bundle with its assets: what a loader still
  // holds no longer reaches the engine image.
  Package::RemovePackage("A");
  EXPECT_FALSE(Loaded(a));
  EXPECT_EQ(icon->texture()->nativeTexture(), nullptr);
  Package::RemoveAllPackages();
  EXPECT_FALSE(Loaded(c));
  EXPECT_TRUE(Package::GetPackages().empty());
}

TEST_F(BundleTest, TheSameBundleAgainIsKeptAndASecondBundleOfAPackageIsLetGo) {
  auto path = Bundle("A", "");
  engine::Ref<AssetBundle> first(AssetBundle::LoadFromFile(path));
  Package* a = Package::AddPackage(first.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Package::AddPackage(first.get()), a);
  EXPECT_TRUE(Loaded(first));

  auto copy = dir() / "copy.abx";
  std::filesystem::copy_file(path, copy);
  engine::Ref<AssetBundle> second(AssetBundle::LoadFromFile(copy.string()));
  ASSERT_TRUE(second);
  EXPECT_EQ(Package::AddPackage(second.get()), a);
  EXPECT_FALSE(Loaded(second));
  EXPECT_TRUE(Loaded(first));
}

TEST_F(BundleTest, ABundleWithoutAUsableDescriptionIsRefusedAndUnloaded) {
  struct Case {
    std::map<std::string, std::string> entries;
    const char* error;
  } cases[] = {
      {{{"readme.txt", "no description here"}}, "holds no package description"},
      {{{"x/package.json", "{\"name\": "}}, "is not valid JSON"},
      {{{"package.json", "{\"name\": \"P\", \"items\": [{\"name\": \"i\", \"type\": \"image\"}]}"}},
       "no decodable image 'i.png'"},
  };
  int n = 0;
  for (auto& c : cases) {
    log_.Clear();
    auto path = WriteBundle("bad" + std::to_string(n++) + ".abx", c.entries);
    engine::Ref<AssetBundle> bundle(AssetBundle::LoadFromFile(path.string()));
    ASSERT_TRUE(bundle);
    Package* p = Package::AddPackage(bundle.get());
    EXPECT_TRUE(log_.Contains(c.error)) << c.error;
    if (p) {
      // A missing image is an error of that item only: the package is added.
      EXPECT_EQ(p->GetItem("i")->texture, nullptr);
      EXPECT_TRUE(Loaded(bundle));
    } else {
      EXPECT_TRUE(log_.Contains(path.string())) << c.error;
      EXPECT_FALSE(Loaded(bundle)) << c.error;
    }
  }
  EXPECT_EQ(Package::GetPackages().size(), 1u);
  EXPECT_EQ(Package::AddPackage(static_cast<AssetBundle*>(nullptr)), nullptr);
}

}  // namespace
