// UpdateSwitches: the launcher's two start-up switches, kept here because
// the update check reads one of them and sits below the launcher. Start-up
// sets both before the launcher starts; the launcher's own statics
// (DownloadView.EnableGM, DownloadView.EnableUpdate) are these.
//
// EnableGM: run the configuration exchange (UrlManager) first.
// EnableUpdate: ask the hot-update server; when false the update check
// reports at once that there is nothing to do.
//
// Both start false with every engine. Main thread only.
#pragma once

namespace TarnCore {

class UpdateSwitches {
 public:
  static bool EnableGM();
  static void SetEnableGM(bool enable);
  static bool EnableUpdate();
  static void SetEnableUpdate(bool enable);
};

}  // namespace TarnCore
