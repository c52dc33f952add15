// A step download begins where its component is made.
#include "launcher/DownloadByStepManager.h"

#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "launcher/DownloadView.h"

namespace TarnCore {

// Attaches a DownloadView to the object holding this component and starts its step download within
// creation itself. That relies on AddComponent having run the view's OnCreate, which makes the
// members DownloadByStep uses. RegisterTemplateType supplies the factory through which a template
// can create the component by name.
void DownloadByStepManager::OnCreate() { sceneObject()->AddComponent<DownloadView>()->DownloadByStep(); }

void DownloadByStepManager::RegisterTemplateType() {
  engine::Templates::RegisterComponent("DownloadByStepManager",
                                       [](engine::SceneObject& object, const engine::TemplateFields&) -> engine::Component* {
                                         return object.AddComponent<DownloadByStepManager>();
                                       });
}

}  // namespace TarnCore
