// The screen side of the toolkit: the root that holds the shown windows and
// scales the design resolution to the screen, the windows themselves, the
// stage's answer to what a touch is on, and the font registry.
//
// The state behind these lives with the current engine: a fresh engine
// starts with no windows, fonts, packages, extensions or timers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "uitk/Objects.h"

namespace uitk {

class Window;
struct UiState;

// Global UI coordinates are screen pixels with the origin at the top left;
// the root's own units are design units, global divided by the content
// scale factor.
class Root : public UiComponent {
 public:
  static Root& Instance();

  // Scales a design of width x height to fit the screen: the factor is the
  // smaller of the two ratios, so the whole design stays visible.
  void SetContentScaleFactor(int designWidth, int designHeight);
  float contentScaleFactor() const;
  // The root's size in design units (the screen divided by the factor).
  float rootWidth() const;
  float rootHeight() const;

  void SetModalLayerColor(engine::Color color) { modalColor_ = color; }
  engine::Color modalLayerColor() const { return modalColor_; }

  // The windows that are showing, bottom first (the last one is on top).
  const std::vector<Window*>& shownWindows() const { return shown_; }
  // Clicks a shown, visible button found by name or title, searching the top
  // window first; false when there is none.
  bool ClickButton(const std::string& nameOrTitle);

 private:
  friend class Window;
  friend class Stage;
  friend struct UiState;
  Root() = default;
  // The screen size may change at any time (tests, the command line).
  void RefreshScale();
  int designWidth_ = 0, designHeight_ = 0;
  engine::Color modalColor_{0, 0, 0, 0.4f};
  std::vector<Window*> shown_;
};

// A window: a component shown above the others, whose content comes from a
// package object. The caller owns it; destroying it disposes it.
class Window : public UiComponent {
 public:
  Window();
  ~Window() override;

  // The content becomes the window's only child; the window takes its size.
  void SetContentPane(UiPtr<UiComponent> content);
  UiComponent* contentPane() const { return content_; }
  // Centre of the window in the root (position is the top-left corner).
  void Center();
  void MakeFullScreen();
  void Show();
  void Hide();
  bool isShowing() const;
  void Dispose() override;

 private:
  UiComponent* content_ = nullptr;
  std::weak_ptr<UiState> state_;  // the toolkit may go before the window
};

// What a touch is on: the deepest visible, touchable object under a screen
// point, in the top window first. Points are screen pixels with the origin at
// the bottom left, as the engine reports touches.
class Stage {
 public:
  static UiObject* HitTest(engine::Vector2 screenPoint);
  // The object under the last touch of this frame; null when there is no
  // touch or it is not on the UI.
  static UiObject* TouchTarget();
  static bool IsTouchOnUI() { return TouchTarget() != nullptr; }
};

struct Font {
  std::string name;
};

// Fonts by name. Get makes the named font on first use (a font the platform
// resolves by name); aliases make texts authored with another font name
// render with a registered one.
class Fonts {
 public:
  static void Clear();
  static Font* Get(const std::string& name);
  static void Register(Font* font, const std::string& alias);
  static void SetDefaultFont(const std::string& name);
  static const std::string& DefaultFont();
  // The font a text authored with name renders with (empty: the default).
  static Font* Resolve(const std::string& name);
};

}  // namespace uitk
