// The toolkit's state for the current engine. Internal to the toolkit's
// source files: made on first use, kept in the engine's service table so it
// goes away with the engine, and reached by objects that may outlive it
// (windows, gestures) through a weak handle.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "uitk/Package.h"
#include "uitk/Root.h"
#include "uitk/SwipeGesture.h"
#include "uitk/Timers.h"

namespace uitk {

struct UiState {
  UiState();
  ~UiState();

  std::vector<std::unique_ptr<Package>> packages;
  std::unique_ptr<Root> root;

  std::map<std::string, std::unique_ptr<Font>> fonts;
  std::map<std::string, Font*> aliases;
  std::string defaultFont;

  ObjectFactory::LoaderCreator loaderExtension;
  std::map<std::string, ObjectFactory::ComponentCreator> itemExtensions;

  struct TimerEntry {
    TimerCallback callback;
    void* param = nullptr;
    double interval = 0, elapsed = 0;
    int remaining = 0;  // 0: for ever
    bool removed = false, fresh = false;
  };
  std::vector<TimerEntry> timers;
  bool ticking = false;

  std::vector<SwipeGesture*> gestures;
  std::set<Window*> windows;

  void Tick();
  void TickGestures();
  void TickTimers(double dt);
};

// The current engine's state, made on first use.
std::shared_ptr<UiState> CurrentState();
inline UiState& S() { return *CurrentState(); }

}  // namespace uitk
