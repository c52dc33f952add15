// ResourceManager: background preloads of the development mode, from the
// engine's built-in resource folder rather than from bundles. A task lists
// one load per name and calls its callback once they have all finished,
// polled on the timer service ten times a second.
//
// A device build has no built-in resource folder: each load is a request
// that is finished at once and holds nothing, so a task completes at the
// first poll.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/AsyncOperation.h"

namespace TarnCore {

class ResourceManager {
 public:
  struct LoadAsyncTask {
    std::string name;
    bool isStop = false;
    std::vector<std::shared_ptr<engine::AsyncOperation>> requestList;
    std::function<void()> doneCall;
  };

  static void Preload(const std::vector<std::string>& resNameList, const std::string& name,
                      std::function<void()> doneCall);
  // Suppresses the callbacks of every task with that label.
  static void StopPreloadTaskByName(const std::string& name);
  static std::size_t TaskCount();

 private:
  ResourceManager() = delete;
  static std::shared_ptr<engine::AsyncOperation> LoadFromBuiltIn(const std::string& name);
};

}  // namespace TarnCore
