// The objects a UI screen is made of: a tree of named, positioned objects
// (components holding children and controllers, buttons, text fields,
// progress bars, graphs that embed a 3D object, loaders that show an image
// named by a URL), and the texture wrapper that loaders show.
//
// Nothing is drawn: an object keeps the state a renderer would read, and the
// text rendering (TextScreen.h) prints it. Coordinates are in UI units with
// the origin at the top left and y pointing down; an object's position is
// that of its top-left corner in its parent's units.
//
// Ownership: a component owns its children; objects made by a package come
// as UiPtr, which disposes the object before freeing it, so the hooks a
// subclass attaches to Dispose (a loader freeing its external texture) run
// however the object goes away. Every UI object is an engine object (an id,
// a name, weak handles), so code and scripts that keep one see it go
// instead of dangling. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class SceneObject;
}

namespace uitk {

class UiObject;
class UiComponent;
class Package;
class SwipeGesture;

struct DisposeDeleter {
  void operator()(UiObject* object) const;
};
template <class T>
using UiPtr = std::unique_ptr<T, DisposeDeleter>;

// Makes a T owned the way the toolkit owns objects.
template <class T, class... Args>
UiPtr<T> MakeUi(Args&&... args) {
  return UiPtr<T>(new T(std::forward<Args>(args)...));
}

// What a component is built from: its entry in a package description (an
// item, or a child entry of another component) and the package it is in.
struct ItemDescription {
  const Package* package = nullptr;
  const rapidjson::Value* json = nullptr;  // a JSON object
  int depth = 0;                           // nesting of item references, to stop cycles
};

// A texture as the toolkit shows it: it wraps an engine texture or sprite
// and carries a user count that the toolkit leaves to its users. Disposing it
// asks the engine to destroy the wrapped object unless told to keep it (the
// owner of the engine object, such as an asset bundle, then frees it). The
// engine destroys scene objects at once; assets it frees with their bundle
// or in its unused-asset sweep.
class Texture {
 public:
  Texture(engine::Object* source, int width, int height);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int refCount = 0;

  engine::Object* nativeTexture() const { return source_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  void SetKeepSourceOnDispose(bool keep) { keepSource_ = keep; }
  bool keepSourceOnDispose() const { return keepSource_; }
  void Dispose();
  bool disposed() const { return disposed_; }

 private:
  engine::Ref<engine::Object> source_;
  int width_, height_;
  bool keepSource_ = false;
  bool disposed_ = false;
};

class UiObject : public engine::Object {
 public:
  UiObject();
  ~UiObject() override;

  void SetName(std::string name) { set_name(std::move(name)); }
  // "ui://" + package + "/" + item for an object built from a package item.
  const std::string& resourceUrl() const { return resourceUrl_; }

  float x() const { return x_; }
  float y() const { return y_; }
  void SetXY(float x, float y) { x_ = x, y_ = y; }
  float width() const { return width_; }
  float height() const { return height_; }
  virtual void SetSize(float width, float height) { width_ = width, height_ = height; }
  float pivotX() const { return pivotX_; }
  float pivotY() const { return pivotY_; }
  void SetPivot(float x, float y) { pivotX_ = x, pivotY_ = y; }
  float scaleX() const { return scaleX_; }
  float scaleY() const { return scaleY_; }
  void SetScale(float x, float y) { scaleX_ = x, scaleY_ = y; }

  // Shown: its own switch and, when authored so, the page of a controller of
  // its parent.
  bool visible() const;
  void SetVisible(bool visible) { visible_ = visible; }
  void ShowOnlyOnPages(std::string controller, std::vector<int> pages);
  bool touchable() const { return touchable_; }
  void SetTouchable(bool touchable) { touchable_ = touchable; }

  UiComponent* parent() const { return parent_; }

  // Between global UI coordinates (screen pixels, origin top left) and this
  // object's local ones.
  engine::Vector2 LocalToGlobal(engine::Vector2 local) const;
  engine::Vector2 GlobalToLocal(engine::Vector2 global) const;

  // A swipe recogniser on this object, owned by it.
  SwipeGesture* AttachSwipeGesture();
  bool IsSelfOrAncestorOf(const UiObject* other) const;

  // Lets go of what the object holds (textures, embedded objects, gestures);
  // the object stays allocated until its owner frees it. Idempotent.
  virtual void Dispose();
  bool isDisposed() const { return disposed_; }

  // Applies an entry's common fields (name, position, size, pivot, switches).
  virtual void Setup(const ItemDescription& description);

 protected:
  friend class UiComponent;
  friend class Window;
  friend class Package;
  friend struct UiState;
  UiComponent* parent_ = nullptr;

 private:
  std::string resourceUrl_;
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  float pivotX_ = 0, pivotY_ = 0, scaleX_ = 1, scaleY_ = 1;
  bool visible_ = true, touchable_ = true, disposed_ = false;
  std::string gearController_;
  std::vector<int> gearPages_;
  std::vector<std::unique_ptr<SwipeGesture>> gestures_;
};

// A page switch of a component: a number of named pages, one selected.
class Controller {
 public:
  Controller(std::string name, std::vector<std::string> pages, UiComponent* owner);
  const std::string& name() const { return name_; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  const std::string& pageName(int index) const;
  int selectedIndex() const { return selected_; }
  const std::string& selectedPage() const { return pageName(selected_); }
  // An index outside the pages is refused with a warning; nothing changes.
  void SetSelectedIndex(int index);
  UiComponent* owner() const { return owner_; }

 private:
  std::string name_;
  std::vector<std::string> pages_;
  int selected_ = 0;
  UiComponent* owner_;
};

class UiComponent : public UiObject {
 public:
  UiComponent();
  ~UiComponent() override;

  int numChildren() const { return static_cast<int>(children_.size()); }
  UiObject* GetChildAt(int index) const;
  // The first direct child of that name; null if none.
  UiObject* GetChild(const std::string& name) const;
  template <class T>
  T* GetChild(const std::string& name) const {
    return dynamic_cast<T*>(GetChild(name));
  }
  UiObject* AddChild(UiPtr<UiObject> child);
  // Disposes and frees the child.
  void RemoveChild(UiObject* child);

  Controller* GetController(const std::string& name) const;
  const std::vector<std::unique_ptr<Controller>>& controllers() const { return controllers_; }
  Controller* AddController(std::string name, std::vector<std::string> pages);

  // Asks a renderer to rebuild the component's batches; counted, for tests.
  void InvalidateBatchingState() { batchVersion_++; }
  int batchVersion() const { return batchVersion_; }

  void Dispose() override;
  void Setup(const ItemDescription& description) override;
  // The construction hook: builds the children and controllers of the
  // description. A subclass made for an item overrides it, calls this first,
  // then finds its authored children.
  virtual void Construct(const ItemDescription& description);

 private:
  std::vector<UiPtr<UiObject>> children_;
  std::vector<std::unique_ptr<Controller>> controllers_;
  int batchVersion_ = 0;
};

class TextField : public UiObject {
 public:
  const std::string& text() const { return text_; }
  virtual void SetText(std::string text) { text_ = std::move(text); }
  // The font name as authored; empty for the default font.
  const std::string& font() const { return font_; }
  void SetFont(std::string font) { font_ = std::move(font); }
  // The font the text renders with, after aliases and the default.
  std::string ResolvedFont() const;
  void Setup(const ItemDescription& description) override;

 private:
  std::string text_, font_;
};

class RichTextField : public TextField {};

class Button : public UiComponent {
 public:
  using Action = std::function<void()>;
  const std::string& title() const { return title_; }
  void SetTitle(std::string title);
  // Replaces every click action with this one (none when empty).
  void SetClickAction(Action action);
  void AddClickAction(Action action);
  void ClearClickActions() { actions_.clear(); }
  size_t clickActionCount() const { return actions_.size(); }
  // What a tap does: every click action, in the order they were added.
  void Click();
  void Construct(const ItemDescription& description) override;

 private:
  std::string title_;
  std::vector<Action> actions_;
};

class ProgressBar : public UiComponent {
 public:
  double value() const { return value_; }
  void SetValue(double value) { value_ = value; }
  double max() const { return max_; }
  void SetMax(double max) { max_ = max; }
  void Construct(const ItemDescription& description) override;

 private:
  double value_ = 0, max_ = 100;
};

// Embeds a 3D scene object in the UI. Stencil support clips it to the UI's
// masks. Disposing the wrapper destroys the object it holds.
class ObjectWrapper {
 public:
  explicit ObjectWrapper(bool supportStencil = false) : supportStencil_(supportStencil) {}
  ~ObjectWrapper();
  // Holds target from now on; cloneMaterials is accepted for symmetry with
  // renderers that copy materials per wrapper (nothing to copy here).
  void SetWrapTarget(engine::SceneObject* target, bool cloneMaterials);
  engine::SceneObject* wrapTarget() const;
  bool supportStencil() const { return supportStencil_; }
  void SetSupportStencil(bool on) { supportStencil_ = on; }
  void Dispose();

 private:
  engine::Ref<engine::Object> target_;
  bool supportStencil_;
};

class Graph : public UiObject {
 public:
  // The graph owns the wrapper; the returned pointer lives as long as it does.
  ObjectWrapper* SetNativeObject(std::unique_ptr<ObjectWrapper> wrapper);
  ObjectWrapper* nativeObject() const { return wrapper_.get(); }
  void Dispose() override;

 private:
  std::unique_ptr<ObjectWrapper> wrapper_;
};

// Shows the image a URL names. A "ui://package/item" URL of an image item is
// served by the toolkit; any other URL is external: LoadExternal is called
// and the subclass answers with OnExternalLoadSuccess or
// OnExternalLoadFailed, now or later. When the loader drops its content (a
// new URL, disposal) it first calls CancelExternal, so that an answer still
// outstanding is abandoned, then FreeExternal with the external texture it
// showed, if any.
class Loader : public UiObject {
 public:
  const std::string& url() const { return url_; }
  void SetUrl(std::string url);
  Texture* texture() const { return external_ ? external_ : internal_.get(); }
  bool loadFailed() const { return failed_; }
  void Dispose() override;
  void Setup(const ItemDescription& description) override;

 protected:
  virtual void LoadExternal() { OnExternalLoadFailed(); }
  virtual void FreeExternal(Texture* /*texture*/) {}
  virtual void CancelExternal() {}
  void OnExternalLoadSuccess(Texture* texture);
  void OnExternalLoadFailed();

 private:
  void ClearContent();
  std::string url_;
  std::shared_ptr<Texture> internal_;
  Texture* external_ = nullptr;
  bool failed_ = false;
};

}  // namespace uitk
