// ResourceManager: the development mode's preload queue on the timer service.
#include "resources/ResourceManager.h"

#include "core/EngineLocal.h"
#include "core/GameTimers.h"

namespace TarnCore {

namespace {

struct PreloadState {
  std::vector<std::shared_ptr<ResourceManager::LoadAsyncTask>> m_taskList;
  // True from the moment the poll timer is added until a poll finds the list empty, so many queued
  // tasks share one timer.
  bool m_bPreloading = false;
};

EngineLocal<PreloadState> g_preload;

PreloadState& State() { return *g_preload; }

// Only the address is used: it gives the callback built for Add and the one built for Remove the
// same tag.
const char kTimerTag = 0;
void UpdatePreload(const Variant&);
TimerCallback Timer() { return TimerCallback(&kTimerTag, "UpdatePreload", &UpdatePreload); }

// A task with no requests counts as finished, so an empty name list completes at the next poll.
bool AllFinished(const ResourceManager::LoadAsyncTask& task) {
  for (auto& request : task.requestList)
    if (!request->isDone()) return false;
  return true;
}

void UpdatePreload(const Variant&) {
  PreloadState& s = State();
  // Walks backwards so that an erase moves only entries already visited. Tasks a callback appends
  // wait for the next poll.
  for (std::size_t i = s.m_taskList.size(); i-- > 0;) {
    if (i >= s.m_taskList.size()) continue;
    // This shared pointer keeps the task and its callback alive after the erase below.
    auto task = s.m_taskList[i];
    if (!AllFinished(*task)) continue;
    // Erased before the callback runs, so the callback cannot be repeated and TaskCount no longer
    // includes the task.
    s.m_taskList.erase(s.m_taskList.begin() + static_cast<std::ptrdiff_t>(i));
    if (!task->isStop && task->doneCall) task->doneCall();
  }
  // Checked after the callbacks, so a preload queued by one of them keeps the timer running.
  if (s.m_taskList.empty()) {
    GameTimers::inst().Remove(Timer());
    s.m_bPreloading = false;
  }
}

}  // namespace

std::shared_ptr<engine::AsyncOperation> ResourceManager::LoadFromBuiltIn(const std::string&) {
  auto request = std::make_shared<engine::AsyncOperation>();
  request->Finish();
  return request;
}

void ResourceManager::Preload(const std::vector<std::string>& resNameList, const std::string& name,
                              std::function<void()> doneCall) {
  auto task = std::make_shared<LoadAsyncTask>();
  task->name = name;
  task->doneCall = std::move(doneCall);
  for (const auto& resName : resNameList) task->requestList.push_back(LoadFromBuiltIn(resName));
  PreloadState& s = State();
  s.m_taskList.push_back(std::move(task));
  if (!s.m_bPreloading) {
    GameTimers::inst().Add(0.1f, 0, Timer());
    s.m_bPreloading = true;
  }
}

void ResourceManager::StopPreloadTaskByName(const std::string& name) {
  // Stopped tasks stay listed, and counted, until their requests finish; the poll then removes
  // them silently.
  for (auto& task : State().m_taskList)
    if (task->name == name) task->isStop = true;
}

std::size_t ResourceManager::TaskCount() { return State().m_taskList.size(); }

}  // namespace TarnCore
