// The manager registry: one manager per name on the kept host object.
#include "EngineTest.h"
#include "core/DebugManager.h"
#include "core/InstanceManager.h"
#include "core/LoomManager.h"
#include "engine/SceneObject.h"

using namespace TarnCore;

namespace {
// Checks that managers are created once per name and then looked up, using a probe that counts its
// creation hook. AddManager returns the existing manager for a known name, and GetManager finds it
// without creating one. The managers sit on a single host object, which HostObject returns.
class CreationProbe : public BaseManager {
 public:
  static inline int created = 0;

 protected:
  void OnCreate() override { created++; }
};

using RegistryTest = tarn_test::EngineTest;
}  // namespace

TEST_F(RegistryTest, OneManagerPerNameOnTheKeptHostObject) {
  // The counter is static and outlives a single test, so it starts from zero here.
  CreationProbe::created = 0;
  auto* first = InstanceManager::AddManager<CreationProbe>("Probe");
  EXPECT_EQ(CreationProbe::created, 1);  // the creation hook ran inside the call
  EXPECT_EQ(InstanceManager::AddManager<CreationProbe>("Probe"), first);
  EXPECT_EQ(InstanceManager::GetManager<CreationProbe>("Probe"), first);
  EXPECT_EQ(CreationProbe::created, 1);
  EXPECT_EQ(InstanceManager::GetManager<CreationProbe>("Nobody"), nullptr);
  // An unknown name gives null, but a known name asked for as the wrong type throws, so the two
  // mistakes can be told apart.
  EXPECT_THROW(InstanceManager::GetManager<DebugManager>("Probe"), std::logic_error);
  EXPECT_EQ(InstanceManager::Loom(), InstanceManager::Loom());
  auto* host = InstanceManager::HostObject();
  EXPECT_EQ(host->name(), "GameManager");
  EXPECT_TRUE(host->keptAcrossLoads());
  EXPECT_EQ(first->sceneObject(), host);
}

TEST_F(RegistryTest, AnExistingObjectNamedGameManagerBecomesTheHost) {
  auto* existing = engine::SceneObject::Create("GameManager");
  EXPECT_EQ(InstanceManager::HostObject(), existing);
}
