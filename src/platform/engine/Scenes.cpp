// Scene list and scene loading. Loads are paced by a frame-start hook, so
// their progress is a fact of the frame count, not of the machine's speed:
// code that reports progress sees the same steps on every run. The builder
// of a scene runs in the same frame-start step that finishes its load, before
// any component of that frame runs its per-frame hook.
#include "engine/Scenes.h"

#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/EngineLog.h"
#include "engine/Json.h"
#include "engine/HostService.h"
#include "engine/SceneObject.h"

namespace engine {

namespace {

// Progress after each frame start of a load's life; the last step builds.
constexpr float kProgressSteps[] = {0.5f, 0.75f};

struct PendingLoad {
  std::shared_ptr<AsyncOperation> op;
  int index;
  LoadSceneMode mode;
  int framesSeen = 0;
};

struct SceneEntry {
  std::string name;
  Scenes::Builder build;
};

struct SceneState {
  std::vector<SceneEntry> scenes;
  std::vector<PendingLoad> pending;
  std::string active;

  SceneState() {
    Engine::Current().AddFrameHook(FramePhase::FrameStart, [this] { AdvanceLoads(); });
  }

  void AdvanceLoads();
};

SceneState& State() { return HostService<SceneState>(); }

bool ValidIndex(int index) { return index >= 0 && index < static_cast<int>(State().scenes.size()); }

// Marks every object outside the kept hierarchies for the end of the frame.
void DestroyUnkept() {
  for (auto& o : Engine::Current().state().objects)
    if (o && !o->parent() && !o->keptAcrossLoads()) Destroy(o.get());
}

void Activate(int index, LoadSceneMode mode) {
  auto& s = State();
  if (mode == LoadSceneMode::Single) {
    DestroyUnkept();
    s.active = s.scenes[index].name;
  }
  Scenes::Builder build = s.scenes[index].build;  // a builder may add scenes
  if (build) Engine::Guard(build);
}

void SceneState::AdvanceLoads() {
  // A load started by a builder below waits for the next frame.
  auto loads = std::move(pending);
  pending.clear();
  std::vector<PendingLoad> goOn;
  for (auto& load : loads) {
    int step = load.framesSeen++;
    if (step < static_cast<int>(std::size(kProgressSteps))) {
      load.op->SetProgress(kProgressSteps[step]);
      goOn.push_back(std::move(load));
      continue;
    }
    Activate(load.index, load.mode);
    load.op->Finish();
  }
  goOn.insert(goOn.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
  pending = std::move(goOn);
}

}  // namespace

int Scenes::Add(std::string name, Builder build) {
  auto& s = State();
  s.scenes.push_back({std::move(name), std::move(build)});
  return static_cast<int>(s.scenes.size()) - 1;
}

bool Scenes::AddFromJson(const std::string& description, const AssetLookup& assets) {
  rapidjson::Document doc;
  const std::string why = ParseJson(doc, description.data(), description.size());
  auto fail = [](const std::string& why) {
    EngineLog::Error("scene description: " + why + "; no scene added");
    return false;
  };
  if (!why.empty()) return fail("not valid JSON (" + why + ")");
  if (!doc.IsObject() || !doc.HasMember("scenes") || !doc["scenes"].IsArray())
    return fail("no \"scenes\" array");
  std::vector<SceneEntry> added;
  for (auto& scene : doc["scenes"].GetArray()) {
    if (!scene.IsObject() || !scene.HasMember("name") || !scene["name"].IsString())
      return fail("a scene without a name");
    // Each object is kept as its own template text: the document dies here.
    std::vector<std::string> objects;
    if (scene.HasMember("objects")) {
      if (!scene["objects"].IsArray()) return fail("\"objects\" of a scene is not an array");
      for (auto& o : scene["objects"].GetArray()) {
        if (!o.IsObject()) return fail("an object of a scene is not a JSON object");
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        o.Accept(writer);
        objects.emplace_back(text.GetString(), text.GetSize());
      }
    }
    added.push_back({scene["name"].GetString(), [objects, assets] {
                       for (auto& o : objects) Templates::Instantiate(o, nullptr, assets);
                     }});
  }
  for (auto& entry : added) State().scenes.push_back(std::move(entry));
  return true;
}

int Scenes::Count() { return static_cast<int>(State().scenes.size()); }

std::string Scenes::NameAt(int index) { return ValidIndex(index) ? State().scenes[index].name : std::string(); }

std::shared_ptr<AsyncOperation> Scenes::LoadAsync(int index, LoadSceneMode mode) {
  if (!ValidIndex(index)) {
    EngineLog::Error("scene " + std::to_string(index) + " is not in the scene list (" +
                     std::to_string(Count()) + " scenes); nothing loaded");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  State().pending.push_back({op, index, mode});
  return op;
}

bool Scenes::Load(int index, LoadSceneMode mode) {
  if (!ValidIndex(index)) {
    EngineLog::Error("scene " + std::to_string(index) + " is not in the scene list; nothing loaded");
    return false;
  }
  Activate(index, mode);
  return true;
}

std::string Scenes::ActiveSceneName() { return State().active; }

}  // namespace engine
