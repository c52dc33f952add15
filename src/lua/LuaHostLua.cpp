// The Lua host's own classes as scripts see them.
#include "lua/LuaHostLua.h"

#include <memory>
#include <string>
#include <vector>

#include "core/BaseManager.h"
#include "core/CoreLua.h"
#include "core/LuaValues.h"
#include "lua/LuaManager.h"
#include "lua/RandomUtil.h"
#include "lua/SQLiteStaticReader.h"
#include "luabind/Binding.h"
#include "luabind/Callback.h"
#include "net/NetLua.h"
#include "resources/ResourcesLua.h"
#include "sdk/SdkLua.h"

namespace TarnCore {

namespace {
using luabind::ClassBuilder;

// Only describes the classes to the binding layer; no Lua state is touched here.
// LuaManager::OnCreate gets here through RegisterLuaHostLua and then calls luabind::Install on its
// new state.
void RegisterClasses() {
  // The string literals are the names scripts use: a C++ method can be renamed freely, but
  // changing a literal breaks the scripts that call it.
  ClassBuilder<LuaManager>("TarnCore", "LuaManager")
      .Base<BaseManager>()
      .Method("InitStart", &LuaManager::InitStart)
      .Method("DoFile", &LuaManager::DoFile)
      .Method("CallFunction",
              [](LuaManager& m, std::string name, std::vector<Variant> args) { return m.CallFunction(name, args); })
      .Method("LuaGC", &LuaManager::LuaGC)
      .Method("Close", &LuaManager::Close)
      .Method("GetLuaFunction",
              [](LuaManager& m, std::string name) -> std::shared_ptr<luabind::LuaRef> {
                // Scripts get the reference inside the handle, not the LuaFunction wrapper. For an
                // unknown name the manager logs a warning and the script receives nil.
                auto fn = m.GetLuaFunction(name);
                return fn ? fn->ref() : nullptr;
              })
      .StaticField("isDebugLua", &LuaManager::isDebugLua);

  // The Next...Column calls take no part in the lambdas used above: plain member pointers suffice
  // where the binding layer can convert the arguments itself.
  ClassBuilder<SQLiteStaticReader>("TarnCore", "SQLiteStaticReader")
      .Static("Create", &SQLiteStaticReader::Create)
      .Method("Init", &SQLiteStaticReader::Init)
      .Method("Close", &SQLiteStaticReader::Close)
      .Method("OpenTable", &SQLiteStaticReader::OpenTable)
      .Method("GetTableRowCount", &SQLiteStaticReader::GetTableRowCount)
      .Method("ReadAtIndex", &SQLiteStaticReader::ReadAtIndex)
      .Method("PreReadAtIndex", &SQLiteStaticReader::PreReadAtIndex)
      .Method("ReadByKey", &SQLiteStaticReader::ReadByKey)
      .Method("AddComboKey", &SQLiteStaticReader::AddComboKey)
      .Method("ReadByComboKeyEnd", &SQLiteStaticReader::ReadByComboKeyEnd)
      .Method("ReadByComboKey", &SQLiteStaticReader::ReadByComboKey)
      .Method("GetRow", &SQLiteStaticReader::GetRow)
      .Method("ReadNextRow", &SQLiteStaticReader::ReadNextRow)
      .Method("NextIntColumn", &SQLiteStaticReader::NextIntColumn)
      .Method("NextDoubleColumn", &SQLiteStaticReader::NextDoubleColumn)
      .Method("NextLongColumn", &SQLiteStaticReader::NextLongColumn)
      .Method("NextTextColumn", &SQLiteStaticReader::NextTextColumn)
      .Method("ColumnCount", &SQLiteStaticReader::ColumnCount)
      .Constructor<>();

  // Not exposed by name: game code that needs reproducible numbers (a battle
  // the server replays from the same seed) reaches it through Reflection.
  ClassBuilder<RandomUtil>("TarnCore", "RandomUtil")
      .Hidden()
      .Static("SetStartSeed", &RandomUtil::SetStartSeed)
      .Static("GetZ1", &RandomUtil::GetZ1)
      .Static("GetZ2", &RandomUtil::GetZ2)
      .Static("GetZ3", &RandomUtil::GetZ3)
      .Static("GetZ4", &RandomUtil::GetZ4)
      .Static("GetRandom", &RandomUtil::GetRandom);
}
}  // namespace

// The guard at the end covers this layer's classes only; the four calls to the lower layers are
// made every time.
void RegisterLuaHostLua() {
  RegisterCoreLua();
  RegisterNetLua();
  RegisterSdkLua();
  RegisterResourcesLua();
  // A function-local static is initialised once, so the comma expression runs RegisterClasses on
  // the first call and then yields true. Should it throw, the static stays uninitialised and the
  // next call tries again.
  static const bool registered = (RegisterClasses(), true);
  (void)registered;
}

}  // namespace TarnCore
