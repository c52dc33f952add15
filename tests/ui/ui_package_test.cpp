// UI packages loaded from their bundle files through ExUIPackage: the counts
// over a dependency graph, the quiet period before removal, packages that
// cannot be had, the toolkit set-up and its reset, and the toolkit's sample
// packages packed from their folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ResourceTestSupport.h"
#include "engine/AssetBundle.h"
#include "resources/ResourceLoad.h"
#include "ui/ExLoader.h"
#include "ui/ExUIPackage.h"
#include "ui/UiPackageFolder.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/TextScreen.h"

namespace {

using TarnCore::ExUIPackage;
using TarnCore::ResourceLoad;
namespace fs = std::filesystem;

class UiPackageTest : public tarn_test::BundleTest {
 protected:
  // The bundle of a package with one component item, depending on deps;
  // describedAs names the package inside when it differs from the file's.
  void WritePackage(const std::string& name, const std::vector<std::string>& deps,
                    const std::string& describedAs = "") {
    // For the dependencies B and C this builds { "name": "B" }, { "name": "C" }, with the comma
    // put only between entries.
    std::string list;
    for (const auto& d : deps) list += std::string(list.empty() ? "" : ", ") + "{ \"name\": \"" + d + "\" }";
    // Only the name inside the description follows describedAs; the bundle file is still called
    // after name. That split is what lets a test offer a bundle whose content belongs to another
    // package. The Pic child is there for the set-up test, which checks the class built for a
    // loader.
    const std::string json = "{ \"name\": \"" + (describedAs.empty() ? name : describedAs) +
                             "\", \"dependencies\": [" + list +
                             "], \"items\": [ { \"name\": \"Main\", \"children\": [ "
                             "{ \"name\": \"Pic\", \"type\": \"loader\" } ] } ] }";
    tarn_test::WriteZip(BundleFile(name), {{"package.json", json}});
  }
  std::string BundleFile(const std::string& name) const {
    return UpdateDir() + "/" + ExUIPackage::BundleFileName(name);
  }
  // The count of each package; nullopt where ExUIPackage holds none, and
  // then the toolkit must not have it either.
  std::vector<std::optional<int>> Counts(const std::vector<std::string>& names) const {
    std::vector<std::optional<int>> out;
    for (const auto& n : names) {
      auto count = ExUIPackage::RefCount(n);
      // A count of 0 still has a value, so a package waiting to be removed must be present in the
      // toolkit; only nullopt requires it to be absent. The check does not stop the loop, so the
      // remaining names are still compared.
      EXPECT_EQ(uitk::Package::GetByName(n) != nullptr, count.has_value()) << n;
      out.push_back(count);
    }
    return out;
  }
  // Each package added from a bundle keeps that bundle loaded, and only then.
  void ExpectBundlesFollowPackages() {
    // Only the two totals are compared, so this holds for tests in which every package in the
    // toolkit came from its own bundle.
    EXPECT_EQ(engine::AssetBundle::GetAllLoadedAssetBundles().size(), uitk::Package::GetPackages().size());
  }
};

// Differs from a count of 0, which means unloaded by everyone but still held until the quiet
// period ends.
constexpr std::nullopt_t kGone = std::nullopt;
using Expected = std::vector<std::optional<int>>;

// C is reached from A directly and again through B, yet one load of A raises it by one only. D
// shares C, so C has to outlive A.
TEST_F(UiPackageTest, CountsFollowTheDependencyWalkOncePerPackageAndASharedDependencyStays) {
  WritePackage("A", {"B", "C"});
  WritePackage("B", {"C"});
  WritePackage("C", {});
  WritePackage("D", {"C"});
  struct Step {
    const char* what;
    std::function<void()> run;
    Expected counts;  // A, B, C, D
  };
  // The steps build on each other, so their order matters. Loading D lifts C from 1 to 2;
  // unloading A then takes one from A, B and C, leaving C at 1 for D. Five seconds later A and B
  // go while C and D stay, and C leaves only after D is unloaded too.
  const Step steps[] = {
      {"load A", [] { ExUIPackage::LoadPackage("A"); }, {1, 1, 1, kGone}},
      {"load A again", [] { ExUIPackage::LoadPackage("A"); }, {2, 2, 2, kGone}},
      {"unload A", [] { ExUIPackage::UnloadPackage("A"); }, {1, 1, 1, kGone}},
      {"load D", [] { ExUIPackage::LoadPackage("D"); }, {1, 1, 2, 1}},
      {"unload A", [] { ExUIPackage::UnloadPackage("A"); }, {0, 0, 1, 1}},
      {"5 s later", [this] { Frames(5, 1.0f); }, {kGone, kGone, 1, 1}},
      {"unload D", [] { ExUIPackage::UnloadPackage("D"); }, {kGone, kGone, 0, 0}},
      {"5 s later", [this] { Frames(5, 1.0f); }, {kGone, kGone, kGone, kGone}},
  };
  for (const auto& step : steps) {
    step.run();
    EXPECT_EQ(Counts({"A", "B", "C", "D"}), step.counts) << step.what;
    ExpectBundlesFollowPackages();
  }
}

TEST_F(UiPackageTest, APackageGoesFiveSecondsAfterTheLastUnloadAndALoadBeforeKeepsItWithoutItsBundle) {
  WritePackage("A", {"C"});
  WritePackage("C", {});
  ExUIPackage::LoadPackage("A");
  ExUIPackage::UnloadPackage("A");
  // Three seconds stay short of the five-second limit. The four that follow would pass it at 7 in
  // total if the unload between them did not restart the countdown.
  Frames(3, 1.0f);
  ExUIPackage::UnloadPackage("Never");  // changes no count, restarts the countdown
  Frames(4, 1.0f);
  EXPECT_EQ(Counts({"A", "C", "Never"}), (Expected{0, 0, kGone})) << "7 s after the first unload, 4 after the second";
  Frame(1.0f);
  EXPECT_EQ(Counts({"A", "C"}), (Expected{kGone, kGone})) << "5 s after the second";
  ExpectBundlesFollowPackages();

  ExUIPackage::LoadPackage("A");
  ExUIPackage::UnloadPackage("A");
  // Both packages are at 0 but still loaded at this point. With their files removed, a load that
  // went back to the disk would fail and log the missing bundle.
  fs::remove(BundleFile("A"));
  fs::remove(BundleFile("C"));
  Frames(2, 1.0f);
  ExUIPackage::LoadPackage("A");  // the files are gone: only the counts can serve this
  EXPECT_EQ(Counts({"A", "C"}), (Expected{1, 1}));
  EXPECT_FALSE(log_.Contains("不存在"));
  // Twice the quiet period passes, which shows that the load called off the pending removal and
  // did not merely raise the counts before it.
  Frames(10, 1.0f);
  EXPECT_EQ(Counts({"A", "C"}), (Expected{1, 1}));
}

TEST_F(UiPackageTest, PackagesThatCannotBeHadStayOutAndTheSiblingsVisitedStayIn) {
  // Missing stands between the other two on purpose: the message about Other below shows that the
  // walk goes on after a dependency that cannot be had.
  WritePackage("A", {"C", "Missing", "Other"});
  WritePackage("C", {});
  WritePackage("Other", {}, "Different");  // the bundle describes another package
  ExUIPackage::LoadPackage("A");
  EXPECT_TRUE(log_.Contains("ab包：Missing不存在，请检查！"));
  EXPECT_TRUE(log_.Contains("holds the package \"Different\", not \"Other\""));
  EXPECT_EQ(Counts({"A", "C", "Missing", "Other", "Different"}), (Expected{1, 1, kGone, kGone, kGone}));
  ExpectBundlesFollowPackages();

  ExUIPackage::LoadPackage("Missing");
  // The log was not cleared, so the two entries are one from A's dependency walk and one from the
  // direct load.
  EXPECT_EQ(log_.Count("ab包：Missing不存在，请检查！"), 2u);
  EXPECT_EQ(Counts({"A", "C"}), (Expected{1, 1}));

  // A bundle describing a package that is loaded already leaves that one be.
  WritePackage("Alias", {}, "C");
  ExUIPackage::LoadPackage("Alias");
  EXPECT_TRUE(log_.Contains("holds the package \"C\", not \"Alias\""));
  EXPECT_EQ(Counts({"A", "C", "Alias"}), (Expected{1, 1, kGone}));
  ExpectBundlesFollowPackages();
}

TEST_F(UiPackageTest, WithAssetBundlesOffABuildWithoutAWorkingTreeLoadsNothing) {
  WritePackage("A", {});
  // The bundle for A is on disk, so it is this switch, not a missing file, that keeps the package
  // out.
  ResourceLoad::SetEnableAssetBundle(false);
  ExUIPackage::LoadPackage("A");
  EXPECT_TRUE(log_.Contains("UI package A is not loaded: this build has no working tree to add "
                            "Assets/RunResource/Assetbundle/UI/A/A from"));
  EXPECT_EQ(Counts({"A"}), (Expected{kGone}));
}

TEST_F(UiPackageTest, TheSetUpRunsOnceAndAgainAfterClearAllData) {
  WritePackage("A", {});
  ExUIPackage::LoadPackage("A");
  EXPECT_TRUE(ExUIPackage::IsInit());
  const std::string font = "youxizi_" + ResourceLoad::GetLanguageMark();
  // Needs package A to be loaded, because it builds A's Main item. The ASSERT lines inside return
  // from the lambda only; the test itself carries on after the call.
  auto expectSetUp = [&](const char* when) {
    EXPECT_EQ(uitk::Fonts::DefaultFont(), font) << when;
    for (const char* alias : {"H LT 57", "FZYiHei-M20S"}) {
      ASSERT_NE(uitk::Fonts::Resolve(alias), nullptr) << when;
      EXPECT_EQ(uitk::Fonts::Resolve(alias)->name, font) << when << " " << alias;
    }
    EXPECT_EQ(uitk::Root::Instance().modalLayerColor(), (engine::Color{0, 0, 0, 0.5f})) << when;
    // built owns the component and main only points into it, so built has to stay alive until the
    // child has been checked.
    auto built = uitk::Package::CreateObject("A", "Main");
    auto* main = dynamic_cast<uitk::UiComponent*>(built.get());
    ASSERT_NE(main, nullptr) << when;
    EXPECT_NE(dynamic_cast<TarnCore::ExLoader*>(main->GetChild("Pic")), nullptr) << when;
  };
  expectSetUp("first load");

  ExUIPackage::ClearAllData();
  EXPECT_FALSE(ExUIPackage::IsInit());
  EXPECT_TRUE(uitk::Package::GetPackages().empty());
  // A was still at 1, so the clearing drops packages in use at once, without an unload or the
  // quiet period.
  EXPECT_EQ(ExUIPackage::RefCount("A"), std::nullopt);
  ExpectBundlesFollowPackages();

  // Whatever happened to the toolkit meanwhile, the next load sets it up again.
  uitk::Fonts::Clear();
  // With the fonts and the factory emptied, the second expectSetUp cannot pass on what the first
  // load left behind.
  uitk::ObjectFactory::Clear();
  ExUIPackage::LoadPackage("A");
  EXPECT_EQ(ExUIPackage::RefCount("A"), 1);
  expectSetUp("load after ClearAllData");
}

TEST_F(UiPackageTest, UnloadingAllResourcesClearsThePackages) {
  WritePackage("A", {});
  ExUIPackage::LoadPackage("A");
  // A is still counted at 1 here and no unload is called for it; this one call also takes back the
  // toolkit set-up.
  ResourceLoad::UnloadAllResource();
  EXPECT_FALSE(ExUIPackage::IsInit());
  EXPECT_EQ(Counts({"A"}), (Expected{kGone}));
  ExpectBundlesFollowPackages();
}

TEST_F(UiPackageTest, TheHolderClassGivenIsBuiltForTheCommonHolderItem) {
  // The class is known only inside this test, so a successful cast to it proves that the function
  // given below built the object.
  class Holder : public uitk::UiComponent {};
  ExUIPackage::SetHolderExtension([] { return uitk::UiPtr<uitk::UiComponent>(new Holder()); });
  // The extension is set through a static call and would otherwise stay for later tests in the
  // same process. The destructor takes it back on every way out of the test, including an early
  // return.
  struct Reset {
    ~Reset() { ExUIPackage::SetHolderExtension(nullptr); }
  } reset;
  tarn_test::WriteZip(BundleFile("Common"),
                      {{"package.json", R"({ "name": "Common", "items": [ { "name": "3DHolder" }, { "name": "Other" } ] })"}});
  ExUIPackage::LoadPackage("Common");
  EXPECT_NE(dynamic_cast<Holder*>(uitk::Package::CreateObject("Common", "3DHolder").get()), nullptr);
  EXPECT_EQ(dynamic_cast<Holder*>(uitk::Package::CreateObject("Common", "Other").get()), nullptr);
}

TEST_F(UiPackageTest, LoadedPackagesInUseAreListed) {
  WritePackage("A", {"C"});
  WritePackage("C", {});
  WritePackage("D", {});
  ExUIPackage::LoadPackage("A");
  ExUIPackage::LoadPackage("A");
  ExUIPackage::LoadPackage("D");
  ExUIPackage::UnloadPackage("D");
  // Leaves only what LogLoadedPackage writes for the checks that follow.
  log_.Clear();
  ExUIPackage::LogLoadedPackage();
  EXPECT_TRUE(log_.Contains("包 A 正在被引用。个数 2"));
  // C was never loaded by name; the second load of A walked the dependencies again and counted it
  // a second time.
  EXPECT_TRUE(log_.Contains("包 C 正在被引用。个数 2"));
  // D is at 0 and, as no frames have run, not yet removed. It is left out of the list because
  // nobody uses it, not because it is gone.
  EXPECT_FALSE(log_.Contains("包 D "));
}

TEST_F(UiPackageTest, TheSamplePackageLoadsFromItsBundleWithItsDependencyAndShows) {
  // Only the Sample folder is named, yet the bundle of its dependency SampleCommon has to exist
  // afterwards too, and both packages end up with a count of 1.
  auto name = TarnCore::LoadUiPackageFolder(fs::path(TARN_UITK_SAMPLE_DIR) / "Sample");
  ASSERT_EQ(name, "Sample");
  EXPECT_TRUE(fs::is_regular_file(BundleFile("Sample")));
  EXPECT_TRUE(fs::is_regular_file(BundleFile("SampleCommon")));
  EXPECT_EQ(Counts({"Sample", "SampleCommon"}), (Expected{1, 1}));
  ExpectBundlesFollowPackages();
  auto window = uitk::ShowItemWindow("Sample", "SampleWindow");
  ASSERT_NE(window, nullptr);
  // The whole screen is compared, so a change to the sample package or to the text layout shows up
  // here. The bar is 20 cells wide: 37 of 100 comes to 7.4 cells, drawn as 7 filled and 13 empty.
  EXPECT_EQ(uitk::RenderScreen(),
            "== SampleWindow ==\n"
            "  Txt_Title: Sample screen\n"
            "  Pro_Loading: [#######-------------] 37/100\n"
            "  m_Text_percent: Loading 37%\n"
            "  [OK] (Btn_Sure)\n"
            "  Ctrl_Step: page 0 (loading)\n");
  // The title's font is the game font, through the alias it was authored with.
  auto* title = window->contentPane()->GetChild<uitk::TextField>("Txt_Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->ResolvedFont(), "youxizi_" + ResourceLoad::GetLanguageMark());

  // A folder without a package description gives nullopt and a log entry, so a caller has to check
  // the result before using the name.
  EXPECT_EQ(TarnCore::LoadUiPackageFolder(fs::path(TARN_UITK_SAMPLE_DIR) / "Nothing"), std::nullopt);
  EXPECT_TRUE(log_.Contains("no package description at"));
}

}  // namespace
