// DownloadByStepManager: the start of a step download. It comes with content
// the scripts load (a template naming the component "DownloadByStepManager")
// when the game raises its resource level; its creation alone attaches a
// launcher to its own object and starts the step download there: the check
// and the download of what the new level needs, ending in the
// "download_success_tips" message. The framework never creates one itself.
#pragma once

#include "engine/Component.h"

namespace TarnCore {

class DownloadByStepManager : public engine::Component {
 public:
  // Makes templates able to name the component; start-up calls it.
  static void RegisterTemplateType();

 protected:
  void OnCreate() override;
};

}  // namespace TarnCore
