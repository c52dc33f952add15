// The launcher's switches, one struct per engine.
#include "hotupdate/UpdateSwitches.h"

#include "core/EngineLocal.h"

namespace TarnCore {

namespace {

// Keeps both start-up switches in one struct per engine. The static accessors read and write that
// struct directly, so a change made through a setter is what the next read in the same engine
// returns.
struct Switches {
  bool enableGM = false;
  bool enableUpdate = false;
};

EngineLocal<Switches> g_switches;

}  // namespace

bool UpdateSwitches::EnableGM() { return g_switches->enableGM; }
void UpdateSwitches::SetEnableGM(bool enable) { g_switches->enableGM = enable; }
bool UpdateSwitches::EnableUpdate() { return g_switches->enableUpdate; }
void UpdateSwitches::SetEnableUpdate(bool enable) { g_switches->enableUpdate = enable; }

}  // namespace TarnCore
