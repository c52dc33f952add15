// UiScriptObjects: who owns the UI objects the scripts make. The toolkit's
// objects belong to their parent component, and a window to whoever made
// it; an object a script creates (UI.Package.CreateObject, UI.Window.New)
// has neither yet, so it is kept here until the script places it (a
// window's content pane, a component's child), which hands it over, or
// disposes it, which frees it. Scripts hold UI objects by weak handle, so a
// freed object reads as destroyed in Lua instead of dangling.
//
// What is still kept when the engine goes is freed with it. Main thread only.
#pragma once

#include <cstddef>

#include "uitk/Objects.h"

namespace TarnCore {

class UiScriptObjects {
 public:
  // Keeps object until it is taken or freed; the object (null for null).
  template <class T>
  static T* Keep(uitk::UiPtr<T> object) {
    T* raw = object.get();
    KeepObject(uitk::UiPtr<uitk::UiObject>(object.release()));
    return raw;
  }
  // The kept object, handed to its new owner; null when it is not kept here
  // (it has an owner already, or is gone).
  static uitk::UiPtr<uitk::UiObject> Take(uitk::UiObject* object);
  // Frees a kept object, or takes a placed one from its parent (a window's
  // content pane from its window) and frees it; an object owned elsewhere
  // (a window made by framework code) is only disposed.
  static void Free(uitk::UiObject* object);
  static bool IsKept(const uitk::UiObject* object);
  static size_t Count();

 private:
  static void KeepObject(uitk::UiPtr<uitk::UiObject> object);
};

}  // namespace TarnCore
