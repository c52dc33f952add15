// The root and its windows, the stage's hit test and the font registry.
#include "uitk/Root.h"

#include <algorithm>

#include "engine/EngineLog.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "uitk/State.h"

namespace uitk {

// --- root ----------------------------------------------------------------------

Root& Root::Instance() {
  // The scale is worked out again at each access, so a changed screen size takes effect the next
  // time anyone asks for the root.
  Root& r = *S().root;
  r.RefreshScale();
  return r;
}

void Root::RefreshScale() {
  float f = contentScaleFactor();
  SetScale(f, f);
}

void Root::SetContentScaleFactor(int designWidth, int designHeight) {
  // Zero or less in either direction is stored as 0, which contentScaleFactor takes as no scaling,
  // a factor of 1.
  designWidth_ = designWidth > 0 ? designWidth : 0;
  designHeight_ = designHeight > 0 ? designHeight : 0;
  RefreshScale();
}

float Root::contentScaleFactor() const {
  if (designWidth_ <= 0 || designHeight_ <= 0) return 1;
  // A 750 x 1334 design on a 1500 x 2001 screen gives 2 and 1.5; the smaller, 1.5, is used, and
  // the root is then 1000 x 1334 design units.
  float fx = static_cast<float>(engine::Screen::Width()) / designWidth_;
  float fy = static_cast<float>(engine::Screen::Height()) / designHeight_;
  return std::min(fx, fy);
}

float Root::rootWidth() const { return engine::Screen::Width() / contentScaleFactor(); }
float Root::rootHeight() const { return engine::Screen::Height() / contentScaleFactor(); }

namespace {
// Searches depth first, an object before its children. A hidden object ends the search of its
// whole subtree, so a visible button inside a hidden panel is not found.
Button* FindButton(UiObject* o, const std::string& key) {
  if (!o || !o->visible()) return nullptr;
  if (auto* b = dynamic_cast<Button*>(o); b && (b->name() == key || b->title() == key)) return b;
  if (auto* c = dynamic_cast<UiComponent*>(o))
    for (int i = 0; i < c->numChildren(); ++i)
      if (Button* b = FindButton(c->GetChildAt(i), key)) return b;
  return nullptr;
}
}  // namespace

bool Root::ClickButton(const std::string& nameOrTitle) {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
    if (Button* b = FindButton(*it, nameOrTitle)) {
      // The loop must end here: a click handler may show or hide windows, which changes shown_ and
      // invalidates the iterator.
      b->Click();
      return true;
    }
  return false;
}

// --- window ----------------------------------------------------------------------

Window::Window() {
  auto st = CurrentState();
  state_ = st;
  // The root is the parent, but the window is not among its children; whether it shows depends
  // only on shown_.
  parent_ = st->root.get();
  st->windows.insert(this);
}

Window::~Window() {
  // In a destructor this call reaches Window's own Dispose, not an override in a derived class. It
  // does nothing if the window was already disposed.
  Dispose();
  if (auto st = state_.lock()) st->windows.erase(this);
}

void Window::SetContentPane(UiPtr<UiComponent> content) {
  if (content_) RemoveChild(content_);
  content_ = nullptr;
  if (!content) return;
  // The size is read before content is released below. AddChild takes ownership, and content_ only
  // points at the child.
  SetSize(content->width(), content->height());
  content->SetXY(0, 0);
  content_ = static_cast<UiComponent*>(AddChild(UiPtr<UiObject>(content.release())));
  // Only an unnamed window takes the content's name, so a later pane does not rename it.
  if (name().empty()) SetName(content_->name());
}

void Window::MakeFullScreen() {
  auto& r = Root::Instance();
  // The size is fixed at the time of the call; after a change of screen size or scale factor it
  // must be called again.
  SetSize(r.rootWidth(), r.rootHeight());
  if (content_) content_->SetSize(r.rootWidth(), r.rootHeight());
}

void Window::Center() {
  auto& r = Root::Instance();
  // Uses the current size, so the content or size must be set first. A 600 x 400 window in a 1000
  // x 1334 root goes to (200, 467).
  SetXY((r.rootWidth() - width()) / 2, (r.rootHeight() - height()) / 2);
}

void Window::Show() {
  if (isDisposed()) {
    engine::EngineLog::Warning("uitk: window '" + name() + "' was disposed and cannot show");
    return;
  }
  auto st = state_.lock();
  if (!st) return;
  // Removing it first keeps a window from being listed twice and makes Show on a showing window
  // bring it to the top.
  std::erase(st->root->shown_, this);
  st->root->shown_.push_back(this);
}

void Window::Hide() {
  if (auto st = state_.lock()) std::erase(st->root->shown_, this);
}

bool Window::isShowing() const {
  auto st = state_.lock();
  if (!st) return false;
  auto& shown = st->root->shown_;
  return std::find(shown.begin(), shown.end(), this) != shown.end();
}

void Window::Dispose() {
  if (isDisposed()) return;
  // Hiding comes first so that shown_ does not hold a disposed window.
  Hide();
  UiComponent::Dispose();
}

// --- stage ---------------------------------------------------------------------------

namespace {
UiObject* Hit(UiObject* o, engine::Vector2 global) {
  if (!o->visible()) return nullptr;
  // Children are tried last to first, and before the object's own touchable flag and bounds. An
  // untouchable container thus still lets its children be hit, even where they reach outside it.
  if (auto* c = dynamic_cast<UiComponent*>(o))
    for (int i = c->numChildren(); i-- > 0;)
      if (UiObject* h = Hit(c->GetChildAt(i), global)) return h;
  if (!o->touchable()) return nullptr;
  auto p = o->GlobalToLocal(global);
  // The far edges are excluded: at width 100, x = 0 hits and x = 100 does not, so adjoining
  // objects do not both claim the edge.
  return p.x >= 0 && p.y >= 0 && p.x < o->width() && p.y < o->height() ? o : nullptr;
}
}  // namespace

UiObject* Stage::HitTest(engine::Vector2 screenPoint) {
  // Flips y from the bottom-left to the top-left origin: on a screen 1334 high, y = 1300 becomes
  // 34.
  engine::Vector2 global{screenPoint.x, engine::Screen::Height() - screenPoint.y};
  auto& shown = Root::Instance().shown_;
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if (UiObject* h = Hit(*it, global)) return h;
  return nullptr;
}

UiObject* Stage::TouchTarget() {
  auto& touches = engine::Input::Touches();
  return touches.empty() ? nullptr : HitTest(touches.back().position);
}

// --- fonts -----------------------------------------------------------------------------

void Fonts::Clear() {
  // Font pointers handed out by Get dangle after this. Aliases may point at those fonts, so both
  // maps are emptied together.
  auto& st = S();
  st.aliases.clear();
  st.fonts.clear();
  st.defaultFont.clear();
}

Font* Fonts::Get(const std::string& name) {
  auto& st = S();
  // An alias wins over a font of the same name and is followed one step only. Otherwise the font
  // is made once and kept behind a unique_ptr, so its address holds as the map grows.
  if (auto a = st.aliases.find(name); a != st.aliases.end()) return a->second;
  auto& slot = st.fonts[name];
  if (!slot) slot = std::make_unique<Font>(Font{name});
  return slot.get();
}

void Fonts::Register(Font* font, const std::string& alias) {
  if (!font || alias.empty()) return;
  // The pointer is stored without ownership, so the font must outlive the alias. Registering an
  // alias again replaces its font.
  S().aliases[alias] = font;
}

void Fonts::SetDefaultFont(const std::string& name) { S().defaultFont = name; }
const std::string& Fonts::DefaultFont() { return S().defaultFont; }

Font* Fonts::Resolve(const std::string& name) {
  // The default name goes through Get, so aliases apply to it as well. Null means that neither the
  // text nor the registry names a font.
  if (name.empty()) return DefaultFont().empty() ? nullptr : Get(DefaultFont());
  return Get(name);
}

}  // namespace uitk
