// Objects built from package items: children by name, buttons and their
// click actions, controllers, loaders with the loader extension, item
// extensions with their construction hook, and graphs embedding 3D objects.
#include <gtest/gtest.h>

#include "UiTest.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "uitk/Package.h"

namespace {

using namespace uitk;
using tarn_test::UiTest;

// A package with a dialog, a shared button item and an image; "Common" holds
// an item that another package refers to.
constexpr const char* kCommon = R"({
  "name": "Common",
  "items": [
    { "name": "DetailButton", "type": "button", "title": "Details", "width": 100, "height": 40,
      "children": [ { "name": "title", "type": "text" } ] },
    { "name": "3DHolder", "width": 200, "height": 100, "pivot": [0.5, 0.5],
      "children": [ { "name": "holder", "type": "graph", "width": 200, "height": 100 } ] } ] })";

constexpr const char* kDialogs = R"({
  "name": "Dialogs",
  "dependencies": [ { "name": "Common" } ],
  "items": [
    { "name": "icon", "type": "image", "file": "icon.png" },
    { "name": "Tip", "width": 600, "height": 400,
      "controllers": [ { "name": "Ctrl_ExistError", "pages": ["plain", "details"] } ],
      "children": [
        { "name": "Txt_Tip", "type": "text", "text": "hello", "x": 10, "y": 20 },
        { "name": "Btn_Sure", "type": "button", "title": "OK" },
        { "name": "Btn_Tip", "src": "ui://Common/DetailButton", "x": 300,
          "pages": { "controller": "Ctrl_ExistError", "show": [1] } },
        { "name": "Com_Error", "children": [ { "name": "Txt_Content", "type": "richtext" } ] },
        { "name": "Pic", "type": "loader", "url": "ui://Dialogs/icon" },
        { "name": "Model", "src": "ui://Common/3DHolder" } ] } ] })";

class ComponentTest : public UiTest {
 protected:
  void SetUp() override {
    Write("Common/package.json", kCommon);
    Write("Dialogs/package.json", kDialogs);
    Write("Dialogs/icon.png", tarn_test::PngImage(3, 2));
    ASSERT_NE(Package::AddPackage(dir() / "Common"), nullptr);
    ASSERT_NE(Package::AddPackage(dir() / "Dialogs"), nullptr);
  }
  UiPtr<UiComponent> Tip() {
    auto o = Package::CreateObject("Dialogs", "Tip");
    return UiPtr<UiComponent>(dynamic_cast<UiComponent*>(o.release()));
  }
};

TEST_F(ComponentTest, ChildrenAreFoundByNameWithTheirTypesAndAuthoredValues) {
  auto tip = Tip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->resourceUrl(), "ui://Dialogs/Tip");
  EXPECT_EQ(tip->width(), 600);
  auto* text = tip->GetChild<TextField>("Txt_Tip");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "hello");
  EXPECT_EQ(text->x(), 10);
  EXPECT_EQ(text->parent(), tip.get());
  ASSERT_NE(tip->GetChild<Button>("Btn_Sure"), nullptr);
  EXPECT_EQ(tip->GetChild<Button>("Btn_Sure")->title(), "OK");
  // Built from another package's item, with the child's own keys on top.
  auto* detail = tip->GetChild<Button>("Btn_Tip");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->title(), "Details");
  EXPECT_EQ(detail->x(), 300);
  EXPECT_EQ(detail->width(), 100);
  EXPECT_EQ(detail->GetChild<TextField>("title")->text(), "Details");
  auto* inner = tip->GetChild<UiComponent>("Com_Error");
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(dynamic_cast<RichTextField*>(inner->GetChild("Txt_Content")), nullptr);
  EXPECT_EQ(tip->GetChild("Txt_Content"), nullptr);  // not a direct child
  EXPECT_EQ(tip->GetChild("nothing"), nullptr);
  // The loader shows the package's image, with the size its file gives.
  auto* pic = tip->GetChild<Loader>("Pic");
  ASSERT_NE(pic, nullptr);
  ASSERT_NE(pic->texture(), nullptr);
  EXPECT_EQ(pic->texture()->width(), 3);
  EXPECT_EQ(pic->texture()->height(), 2);
}

TEST_F(ComponentTest, AClickActionSetAgainReplacesTheEarlierOne) {
  auto tip = Tip();
  auto* sure = tip->GetChild<Button>("Btn_Sure");
  int first = 0, second = 0;
  sure->SetClickAction([&] { first++; });
  sure->SetClickAction([&] { second++; });
  sure->Click();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  sure->AddClickAction([&] { first++; });
  sure->Click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  // An action that replaces the actions while they run takes effect next time.
  sure->SetClickAction([&] { sure->SetClickAction([&] { first += 10; }); });
  sure->Click();
  EXPECT_EQ(first, 1);
  sure->Click();
  EXPECT_EQ(first, 11);
}

TEST_F(ComponentTest, ControllerPagesSwitchWhatShows) {
  auto tip = Tip();
  Controller* c = tip->GetController("Ctrl_ExistError");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pageCount(), 2);
  EXPECT_EQ(c->selectedIndex(), 0);
  EXPECT_FALSE(tip->GetChild("Btn_Tip")->visible());
  c->SetSelectedIndex(1);
  EXPECT_EQ(c->selectedPage(), "details");
  EXPECT_TRUE(tip->GetChild("Btn_Tip")->visible());
  c->SetSelectedIndex(2);  // no such page: refused
  EXPECT_EQ(c->selectedIndex(), 1);
  EXPECT_TRUE(log_.Contains("has no page 2"));
  EXPECT_EQ(tip->GetController("nothing"), nullptr);
}

// The loader extension: "good:<n>" loads a texture of width n, anything else fails.
class TestLoader : public Loader {
 public:
  static inline std::vector<std::string>* freed = nullptr;
  std::vector<std::unique_ptr<Texture>> made;

 protected:
  void LoadExternal() override {
    if (url().rfind("good:", 0) == 0) {
      made.push_back(std::make_unique<Texture>(nullptr, std::stoi(url().substr(5)), 1));
      made.back()->refCount++;
      OnExternalLoadSuccess(made.back().get());
    } else {
      OnExternalLoadFailed();
    }
  }
  void FreeExternal(Texture* texture) override {
    texture->refCount--;
    if (freed) freed->push_back(std::to_string(texture->width()));
  }
};

TEST_F(ComponentTest, LoadersHandExternalUrlsToTheExtensionAndFreeThroughIt) {
  std::vector<std::string> freed;
  TestLoader::freed = &freed;
  ObjectFactory::SetLoaderExtension<TestLoader>();
  auto tip = Tip();
  auto* loader = dynamic_cast<TestLoader*>(tip->GetChild("Pic"));
  ASSERT_NE(loader, nullptr);
  ASSERT_NE(loader->texture(), nullptr);  // a package image needs no extension
  EXPECT_TRUE(loader->made.empty());

  loader->SetUrl("good:7");
  ASSERT_NE(loader->texture(), nullptr);
  EXPECT_EQ(loader->texture()->width(), 7);
  EXPECT_FALSE(loader->loadFailed());
  Texture* seven = loader->texture();
  EXPECT_EQ(seven->refCount, 1);

  loader->SetUrl("bad:1");
  EXPECT_EQ(loader->texture(), nullptr);
  EXPECT_TRUE(loader->loadFailed());
  EXPECT_EQ(freed, (std::vector<std::string>{"7"}));
  EXPECT_EQ(seven->refCount, 0);

  loader->SetUrl("good:9");
  tip.reset();  // disposing frees the external texture
  EXPECT_EQ(freed, (std::vector<std::string>{"7", "9"}));
  TestLoader::freed = nullptr;
}

// A loader whose answer comes later: it is told to abandon the load when it
// drops its content, whichever way the content goes.
class DeferredLoader : public Loader {
 public:
  static inline std::vector<std::string>* cancelled = nullptr;
  std::string pending;

 protected:
  void LoadExternal() override { pending = url(); }
  void CancelExternal() override {
    if (!pending.empty() && cancelled) cancelled->push_back(pending);
    pending.clear();
  }
};

TEST_F(ComponentTest, ALoaderAbandonsItsPendingExternalLoadOnANewUrlAndOnDisposal) {
  std::vector<std::string> cancelled;
  DeferredLoader::cancelled = &cancelled;
  ObjectFactory::SetLoaderExtension<DeferredLoader>();
  auto tip = Tip();
  auto* loader = dynamic_cast<DeferredLoader*>(tip->GetChild("Pic"));
  ASSERT_NE(loader, nullptr);
  loader->SetUrl("web:1");
  loader->SetUrl("ui://Dialogs/icon");  // a package image: no external load, the old one is dropped
  EXPECT_EQ(cancelled, (std::vector<std::string>{"web:1"}));
  EXPECT_NE(loader->texture(), nullptr);
  loader->SetUrl("web:2");
  tip.reset();
  EXPECT_EQ(cancelled, (std::vector<std::string>{"web:1", "web:2"}));
  DeferredLoader::cancelled = nullptr;
}

TEST_F(ComponentTest, AnUnknownPackageImageFailsWithoutTheExtension) {
  auto tip = Tip();
  auto* loader = tip->GetChild<Loader>("Pic");
  loader->SetUrl("ui://Dialogs/missing");
  EXPECT_TRUE(loader->loadFailed());
  EXPECT_EQ(loader->texture(), nullptr);
  EXPECT_TRUE(log_.Contains("finds no image at ui://Dialogs/missing"));
}

// An item extension: built for every "ui://Common/3DHolder", it finds its
// graph in the construction hook and embeds a 3D object there.
class TestHolder : public UiComponent {
 public:
  ObjectWrapper* wrapper = nullptr;
  void Construct(const ItemDescription& description) override {
    UiComponent::Construct(description);
    auto* graph = GetChild<Graph>("holder");
    if (graph) wrapper = graph->SetNativeObject(std::make_unique<ObjectWrapper>(true));
  }
};

TEST_F(ComponentTest, ItemExtensionsAreBuiltWithTheirConstructionHook) {
  ObjectFactory::SetPackageItemExtension<TestHolder>(Package::ItemUrl("Common", "3DHolder"));
  auto tip = Tip();
  auto* holder = dynamic_cast<TestHolder*>(tip->GetChild("Model"));
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(holder->wrapper, nullptr);
  EXPECT_TRUE(holder->wrapper->supportStencil());
  EXPECT_EQ(holder->width() * holder->pivotX(), 100);

  auto* model = engine::SceneObject::Create("Hero");
  holder->wrapper->SetWrapTarget(model, false);
  holder->wrapper->SetSupportStencil(false);
  EXPECT_EQ(holder->wrapper->wrapTarget(), model);
  holder->InvalidateBatchingState();
  EXPECT_EQ(holder->batchVersion(), 1);

  // Disposing the component disposes its graph and wrapper, which destroys
  // the embedded object at the end of the frame.
  engine::Ref<engine::SceneObject> ref(model);
  tip.reset();
  Frame();
  EXPECT_FALSE(ref);

  ObjectFactory::Clear();
  auto plain = Tip();
  EXPECT_EQ(dynamic_cast<TestHolder*>(plain->GetChild("Model")), nullptr);
}

TEST_F(ComponentTest, ObjectsAreEngineObjectsWhoseHandlesReadNullOnceFreed) {
  auto tip = Tip();
  engine::Ref<UiObject> text = tip->GetChild("Txt_Tip");
  engine::Ref<UiObject> whole = tip.get();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->name(), "Txt_Tip");
  EXPECT_NE(text->GetInstanceID(), whole->GetInstanceID());
  // Marked for the engine's end-of-frame destroy, then freed before it: the
  // frame skips it.
  engine::Destroy(text.get());
  tip->RemoveChild(text.get());
  EXPECT_FALSE(text);
  Frame();
  EXPECT_TRUE(whole) << "only scene objects and components are the engine's to destroy";
  tip.reset();
  EXPECT_FALSE(whole);
}

TEST_F(ComponentTest, AnItemThatIncludesItselfStopsWithAnError) {
  Write("Loop/package.json",
        R"({"name": "Loop", "items": [ {"name": "A", "children": [ {"name": "again", "src": "A"} ]} ]})");
  ASSERT_NE(Package::AddPackage(dir() / "Loop"), nullptr);
  auto a = Package::CreateObject("Loop", "A");
  EXPECT_NE(a, nullptr);
  EXPECT_TRUE(log_.Contains("includes itself"));
  EXPECT_EQ(Package::CreateObject("Loop", "nothing"), nullptr);
  EXPECT_EQ(Package::CreateObject("NoSuchPackage", "A"), nullptr);
}

// Counts the objects of a tree.
size_t TreeSize(UiObject* object) {
  size_t n = 1;
  if (auto* c = dynamic_cast<uitk::UiComponent*>(object))
    for (int i = 0; i < c->numChildren(); ++i) n += TreeSize(c->GetChildAt(i));
  return n;
}

TEST_F(ComponentTest, ItemsThatIncludeEachOtherManyTimesStopAtABuildLimitAndAreBuiltAgainInFull) {
  // Item i holds item i+1 twice: a tree of 2^31 objects without a cycle.
  std::string items;
  // Every level also lists a child that refers to nothing: skipped, but
  // each skip is work too.
  for (int i = 0; i < 31; ++i) {
    const std::string next = "L" + std::to_string(i + 1);
    items += R"({"name": "L)" + std::to_string(i) + R"(", "children": [ {"name": "a", "src": ")" + next +
             R"("}, {"name": "b", "src": ")" + next + R"("}, {"name": "c", "src": "nothing"} ]}, )";
  }
  Write("Fan/package.json", R"({"name": "Fan", "items": [ )" + items + R"({"name": "L31"} ]})");
  ASSERT_NE(Package::AddPackage(dir() / "Fan"), nullptr);
  auto whole = Package::CreateObject("Fan", "L0");
  ASSERT_NE(whole, nullptr);
  // 65,536 steps: every object's item, the entry of every object but the
  // first, and the skipped entries.
  const size_t objects = TreeSize(whole.get()), skipped = log_.Count("refers to 'nothing'");
  EXPECT_GT(skipped, 10000u);
  EXPECT_EQ(objects + (objects - 1) + skipped, 65536u);
  EXPECT_TRUE(log_.Contains("more than 65536 items and child entries in one build"));
  // The next build counts afresh.
  auto small = Package::CreateObject("Fan", "L27");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(TreeSize(small.get()), 31u);  // 2^5 - 1
}

}  // namespace
