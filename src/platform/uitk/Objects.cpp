// The object tree of a UI screen: geometry, visibility, children and
// controllers, and the per-type state of buttons, texts, progress bars,
// graphs and loaders.
#include "uitk/Objects.h"

#include <algorithm>

#include <rapidjson/document.h>

#include "engine/Component.h"
#include "engine/EngineLog.h"
#include "engine/SceneObject.h"
#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/State.h"
#include "uitk/SwipeGesture.h"

namespace uitk {

// Dispose is virtual and has to run while the object is still whole. The UiObject destructor does
// not call it, and from there the overrides of subclasses could no longer be reached.
void DisposeDeleter::operator()(UiObject* object) const {
  if (!object) return;
  object->Dispose();
  delete object;
}

namespace {

const rapidjson::Value* Member(const ItemDescription& d, const char* key) {
  if (!d.json || !d.json->IsObject()) return nullptr;
  auto it = d.json->FindMember(key);
  return it == d.json->MemberEnd() ? nullptr : &it->value;
}

// A member of the wrong type counts as absent. Setup passes the current field as fallback, so such
// an entry leaves the field as it was.
float Number(const ItemDescription& d, const char* key, float fallback) {
  const auto* v = Member(d, key);
  return v && v->IsNumber() ? v->GetFloat() : fallback;
}

}  // namespace

// --- texture -----------------------------------------------------------------

Texture::Texture(engine::Object* source, int width, int height)
    : source_(source), width_(width), height_(height) {}

Texture::~Texture() { Dispose(); }

// Runs again from the destructor after an explicit call, hence the flag. nativeTexture() is null
// afterwards even when the source was kept.
void Texture::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (!keepSource_) engine::DestroyImmediate(source_.get());
  source_ = nullptr;
}

// --- object ------------------------------------------------------------------

UiObject::UiObject() = default;
UiObject::~UiObject() = default;

// The object's own switch wins. A missing parent or controller counts as shown, but an empty page
// list hides the object. With pages {0, 2} and page 1 selected it is hidden. Whether ancestors are
// visible is not looked at.
bool UiObject::visible() const {
  if (!visible_) return false;
  if (gearController_.empty() || !parent_) return true;
  const Controller* c = parent_->GetController(gearController_);
  if (!c) return true;
  return std::find(gearPages_.begin(), gearPages_.end(), c->selectedIndex()) != gearPages_.end();
}

void UiObject::ShowOnlyOnPages(std::string controller, std::vector<int> pages) {
  gearController_ = std::move(controller);
  gearPages_ = std::move(pages);
}

// Works outwards, scaling before shifting at each level; the pivot plays no part. With x 5 and
// scale 2 inside a parent with x 100 and scale 1, local x 10 becomes 25, then 125.
engine::Vector2 UiObject::LocalToGlobal(engine::Vector2 p) const {
  for (const UiObject* o = this; o; o = o->parent_) p = {p.x * o->scaleX_ + o->x_, p.y * o->scaleY_ + o->y_};
  return p;
}

engine::Vector2 UiObject::GlobalToLocal(engine::Vector2 p) const {
  std::vector<const UiObject*> chain;
  for (const UiObject* o = this; o; o = o->parent_) chain.push_back(o);
  // The inverse has to undo the outermost level first, so the chain is walked from root to object:
  // 125 becomes 25, then 10.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const UiObject* o = *it;
    // A scale of 0 has no inverse and is taken as 1, which avoids dividing by zero.
    p = {(p.x - o->x_) / (o->scaleX_ != 0 ? o->scaleX_ : 1), (p.y - o->y_) / (o->scaleY_ != 0 ? o->scaleY_ : 1)};
  }
  return p;
}

SwipeGesture* UiObject::AttachSwipeGesture() {
  gestures_.push_back(std::make_unique<SwipeGesture>(this));
  return gestures_.back().get();
}

bool UiObject::IsSelfOrAncestorOf(const UiObject* other) const {
  for (; other; other = other->parent_)
    if (other == this) return true;
  return false;
}

// Overrides call this last: those that test isDisposed() to run once would otherwise skip their
// own cleanup. Pointers from AttachSwipeGesture end here.
void UiObject::Dispose() {
  disposed_ = true;
  gestures_.clear();
}

void UiObject::Setup(const ItemDescription& d) {
  if (const auto* v = Member(d, "name"); v && v->IsString()) set_name(v->GetString());
  x_ = Number(d, "x", x_);
  y_ = Number(d, "y", y_);
  // Goes through the virtual SetSize, so a subclass that overrides it sees the authored size.
  SetSize(Number(d, "width", width_), Number(d, "height", height_));
  if (const auto* v = Member(d, "pivot"); v && v->IsArray() && v->Size() == 2 && (*v)[0].IsNumber() &&
                                          (*v)[1].IsNumber())
    SetPivot((*v)[0].GetFloat(), (*v)[1].GetFloat());
  if (const auto* v = Member(d, "visible"); v && v->IsBool()) visible_ = v->GetBool();
  if (const auto* v = Member(d, "touchable"); v && v->IsBool()) touchable_ = v->GetBool();
  if (const auto* v = Member(d, "pages"); v && v->IsObject()) {
    auto c = v->FindMember("controller");
    auto s = v->FindMember("show");
    if (c != v->MemberEnd() && c->value.IsString() && s != v->MemberEnd() && s->value.IsArray()) {
      std::vector<int> pages;
      for (auto& p : s->value.GetArray())
        if (p.IsInt()) pages.push_back(p.GetInt());
      ShowOnlyOnPages(c->value.GetString(), std::move(pages));
    }
  }
}

// --- controller ----------------------------------------------------------------

Controller::Controller(std::string name, std::vector<std::string> pages, UiComponent* owner)
    : name_(std::move(name)), pages_(std::move(pages)), owner_(owner) {}

// The shared empty string keeps the returned reference valid for an index out of range, as when a
// controller has no pages and selected_ is still 0.
const std::string& Controller::pageName(int index) const {
  static const std::string none;
  return index >= 0 && index < pageCount() ? pages_[index] : none;
}

void Controller::SetSelectedIndex(int index) {
  if (index < 0 || index >= pageCount()) {
    engine::EngineLog::Warning("uitk: controller '" + name_ + "' of '" + (owner_ ? owner_->name() : "") +
                               "' has no page " + std::to_string(index) + " (it has " +
                               std::to_string(pageCount()) + ")");
    return;
  }
  selected_ = index;
}

// --- component -----------------------------------------------------------------

UiComponent::UiComponent() = default;
UiComponent::~UiComponent() = default;

UiObject* UiComponent::GetChildAt(int index) const {
  return index >= 0 && index < numChildren() ? children_[index].get() : nullptr;
}

UiObject* UiComponent::GetChild(const std::string& name) const {
  for (auto& c : children_)
    if (c->name() == name) return c.get();
  return nullptr;
}

// Takes ownership; the returned pointer is only a view. Null is ignored, so Construct can pass on
// the result of BuildEntry untested.
UiObject* UiComponent::AddChild(UiPtr<UiObject> child) {
  if (!child) return nullptr;
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

void UiComponent::RemoveChild(UiObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // The child leaves the list before it is disposed and freed at the end of the function, so code
  // run by its Dispose no longer finds it among the children.
  UiPtr<UiObject> owned = std::move(*it);
  children_.erase(it);
}

Controller* UiComponent::GetController(const std::string& name) const {
  for (auto& c : controllers_)
    if (c->name() == name) return c.get();
  return nullptr;
}

Controller* UiComponent::AddController(std::string name, std::vector<std::string> pages) {
  controllers_.push_back(std::make_unique<Controller>(std::move(name), std::move(pages), this));
  return controllers_.back().get();
}

void UiComponent::Dispose() {
  if (isDisposed()) return;
  // The children stay in the list until the component is freed, and DisposeDeleter then calls
  // Dispose on them again. Every override must therefore bear a repeated call.
  for (auto& c : children_) c->Dispose();
  UiObject::Dispose();
}

void UiComponent::Setup(const ItemDescription& d) { UiObject::Setup(d); }

void UiComponent::Construct(const ItemDescription& d) {
  if (const auto* list = Member(d, "controllers"); list && list->IsArray()) {
    for (auto& c : list->GetArray()) {
      if (!c.IsObject() || !c.HasMember("name") || !c["name"].IsString()) continue;
      std::vector<std::string> pages;
      // A page that is not a string keeps its place under an empty name, so the indexes after it
      // do not shift: in ["a", 5, "b"], "b" stays page 2.
      if (c.HasMember("pages") && c["pages"].IsArray())
        for (auto& p : c["pages"].GetArray()) pages.push_back(p.IsString() ? p.GetString() : "");
      auto* ctrl = AddController(c["name"].GetString(), std::move(pages));
      if (c.HasMember("selected") && c["selected"].IsInt()) ctrl->SetSelectedIndex(c["selected"].GetInt());
    }
  }
  if (const auto* list = Member(d, "children"); list && list->IsArray() && d.package) {
    for (auto& entry : list->GetArray()) AddChild(d.package->BuildEntry(entry, d.depth));
  }
}

// --- text ------------------------------------------------------------------------

std::string TextField::ResolvedFont() const {
  Font* f = Fonts::Resolve(font_);
  return f ? f->name : std::string();
}

void TextField::Setup(const ItemDescription& d) {
  UiObject::Setup(d);
  // Writes the field directly, so an override of SetText is not called for the authored text.
  if (const auto* v = Member(d, "text"); v && v->IsString()) text_ = v->GetString();
  if (const auto* v = Member(d, "font"); v && v->IsString()) font_ = v->GetString();
}

// --- button ------------------------------------------------------------------------

void Button::SetTitle(std::string title) {
  title_ = std::move(title);
  if (auto* t = GetChild<TextField>("title")) t->SetText(title_);
}

// Empty actions are never stored, here or in AddClickAction, because calling an empty
// std::function in Click would throw.
void Button::SetClickAction(Action action) {
  actions_.clear();
  if (action) actions_.push_back(std::move(action));
}

void Button::AddClickAction(Action action) {
  if (action) actions_.push_back(std::move(action));
}

void Button::Click() {
  // An action may replace the actions (or dispose the button): run a copy.
  auto actions = actions_;
  // An action added during the click first runs on the next one; one removed during it still runs
  // now.
  for (auto& a : actions) a();
}

void Button::Construct(const ItemDescription& d) {
  // The children must exist first, because SetTitle copies the title into the child named "title".
  UiComponent::Construct(d);
  if (const auto* v = Member(d, "title"); v && v->IsString()) SetTitle(v->GetString());
}

// --- progress bar --------------------------------------------------------------------

void ProgressBar::Construct(const ItemDescription& d) {
  UiComponent::Construct(d);
  if (const auto* v = Member(d, "max"); v && v->IsNumber()) max_ = v->GetDouble();
  if (const auto* v = Member(d, "value"); v && v->IsNumber()) value_ = v->GetDouble();
}

// --- graph and object wrapper -----------------------------------------------------------

ObjectWrapper::~ObjectWrapper() = default;

// A target held before is let go, not destroyed; only Dispose destroys what is held at that
// moment.
void ObjectWrapper::SetWrapTarget(engine::SceneObject* target, bool /*cloneMaterials*/) {
  target_ = target;
}

engine::SceneObject* ObjectWrapper::wrapTarget() const {
  return static_cast<engine::SceneObject*>(target_.get());
}

void ObjectWrapper::Dispose() {
  if (auto* t = wrapTarget()) engine::Destroy(t);
  target_ = nullptr;
}

ObjectWrapper* Graph::SetNativeObject(std::unique_ptr<ObjectWrapper> wrapper) {
  // Freeing a wrapper does not destroy its target, so the old one is disposed explicitly before it
  // is replaced.
  if (wrapper_ && wrapper_ != wrapper) wrapper_->Dispose();
  wrapper_ = std::move(wrapper);
  return wrapper_.get();
}

void Graph::Dispose() {
  if (wrapper_) wrapper_->Dispose();
  UiObject::Dispose();
}

// --- loader ---------------------------------------------------------------------------

void Loader::Setup(const ItemDescription& d) {
  UiObject::Setup(d);
  // Comes after the common fields because SetUrl may start the load at once, and its warning uses
  // the name.
  if (const auto* v = Member(d, "url"); v && v->IsString()) SetUrl(v->GetString());
}

void Loader::ClearContent() {
  CancelExternal();
  internal_.reset();
  // external_ is cleared before the texture is handed over, so texture() cannot return one that is
  // being freed.
  if (Texture* t = std::exchange(external_, nullptr)) FreeExternal(t);
  failed_ = false;
}

void Loader::SetUrl(std::string url) {
  // The same URL again does nothing, even after a failure; a retry needs another URL, such as an
  // empty one, in between.
  if (url == url_) return;
  ClearContent();
  url_ = std::move(url);
  if (url_.empty() || isDisposed()) return;
  if (url_.rfind("ui://", 0) == 0) {
    auto slash = url_.find('/', 5);
    const Package* p = slash == std::string::npos ? nullptr : Package::GetByName(url_.substr(5, slash - 5));
    const PackageItem* item = p ? p->GetItem(url_.substr(slash + 1)) : nullptr;
    if (!item || item->type != ItemType::Image || !item->texture) {
      engine::EngineLog::Warning("uitk: loader '" + name() + "' finds no image at " + url_);
      failed_ = true;
      return;
    }
    internal_ = item->texture;
    return;
  }
  // url_ is already set and the old content gone, so an override can read url() and answer from
  // inside this call.
  LoadExternal();
}

void Loader::OnExternalLoadSuccess(Texture* texture) {
  if (isDisposed()) {
    // The answer came after the loader went away: give the texture back.
    if (texture) FreeExternal(texture);
    return;
  }
  internal_.reset();
  // The same texture delivered twice is kept, not freed. A null texture drops the old content and
  // counts as a failure.
  if (Texture* old = std::exchange(external_, texture); old && old != texture) FreeExternal(old);
  failed_ = texture == nullptr;
}

void Loader::OnExternalLoadFailed() {
  if (isDisposed()) return;
  failed_ = true;
}

void Loader::Dispose() {
  if (isDisposed()) return;
  // Must precede the base call and the destructor, while CancelExternal and FreeExternal still
  // reach the subclass. Once the disposed flag is set, a late texture goes straight back through
  // FreeExternal.
  ClearContent();
  UiObject::Dispose();
}

}  // namespace uitk
