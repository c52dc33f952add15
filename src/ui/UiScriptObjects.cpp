// The pool of UI objects the scripts made and have not placed.
#include "ui/UiScriptObjects.h"

#include <algorithm>
#include <vector>

#include "core/EngineLocal.h"
#include "uitk/Root.h"

namespace TarnCore {

namespace {
struct Kept {
  std::vector<uitk::UiPtr<uitk::UiObject>> objects;
};
// One list per engine, so objects still kept are destroyed along with their engine.
EngineLocal<Kept> g_kept;

// Compares addresses only and never dereferences object.
auto Find(const uitk::UiObject* object) {
  auto& list = g_kept->objects;
  return std::find_if(list.begin(), list.end(), [&](auto& o) { return o.get() == object; });
}
}  // namespace

void UiScriptObjects::KeepObject(uitk::UiPtr<uitk::UiObject> object) {
  if (object) g_kept->objects.push_back(std::move(object));
}

uitk::UiPtr<uitk::UiObject> UiScriptObjects::Take(uitk::UiObject* object) {
  auto it = Find(object);
  if (!object || it == g_kept->objects.end()) return nullptr;
  // Ownership moves out before the erase, which would otherwise destroy the object along with its
  // slot.
  uitk::UiPtr<uitk::UiObject> taken = std::move(*it);
  g_kept->objects.erase(it);
  return taken;
}

// Tries the owners in turn: this pool, a window holding the object as content pane, then a parent
// component. What remains, a window or an object with no parent that is not kept here, is only
// disposed.
void UiScriptObjects::Free(uitk::UiObject* object) {
  if (!object) return;
  if (auto taken = Take(object)) return;  // freed here
  uitk::UiComponent* parent = object->parent();
  if (auto* window = dynamic_cast<uitk::Window*>(parent); window && window->contentPane() == object) {
    window->SetContentPane(nullptr);  // the window forgets it, then frees it
  } else if (parent && !dynamic_cast<uitk::Window*>(object)) {
    parent->RemoveChild(object);
  } else {
    object->Dispose();
  }
}

bool UiScriptObjects::IsKept(const uitk::UiObject* object) { return object && Find(object) != g_kept->objects.end(); }

size_t UiScriptObjects::Count() { return g_kept->objects.size(); }

}  // namespace TarnCore
