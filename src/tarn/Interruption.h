// What a Ctrl-C stopped, said the way a developer wants to read it: which
// step of the start-up it was in, and what the next start on the same
// device does about it. Every step of the start-up leaves the device
// whole (files are stored under their final names only once checked), so
// the next start picks up where this one stopped.
#pragma once

#include <string>

#include "launcher/DownloadView.h"

namespace tarn {

inline std::string InterruptionText(TarnCore::DownloadView::Stage stage, int downloadPercent) {
  using Stage = TarnCore::DownloadView::Stage;
  const std::string resume = "; the next start on this device resumes it";
  switch (stage) {
    case Stage::Idle:
    case Stage::Configuration: return "interrupted during the configuration request" + resume;
    case Stage::ExtractionCheck:
    case Stage::Extraction:
      return "interrupted during the first-start copy of the packaged files; the next start on this device copies "
             "what is missing";
    case Stage::UpdateCheck: return "interrupted during the update check" + resume;
    case Stage::Downloading:
      return "interrupted during the download (" + std::to_string(downloadPercent) +
             "% of the files stored); the next start on this device fetches only the files still missing";
    case Stage::Finishing:
    case Stage::Launching: return "interrupted during the launch" + resume;
    case Stage::Launched: return "interrupted; the game had launched";
    case Stage::Message:
    case Stage::ForcedUpdate:
    case Stage::StepDownloadDone: return "interrupted at a dialog" + resume;
  }
  return "interrupted";
}

}  // namespace tarn
