// ParseUtil as scripts see it: the cipher over Lua strings, the text helpers
// with their one-character separator, and the coordinate helpers taking a
// camera component; failures are Lua errors naming the member.
#include <string>

#include "EngineTest.h"
#include "LuaGlobals.h"
#include "core/InstanceManager.h"
#include "engine/Camera.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "lua/LuaManager.h"
#include "luabind/Binding.h"
#include "luabind/LuaState.h"
#include "uitk/Root.h"

using namespace TarnCore;

namespace {

// Each test runs one Lua chunk that leaves its results in globals, and the C++ side then reads
// those globals as text and compares them. The chunk runs in the state owned by the
// InstanceManager, so the pointer held here is borrowed.
class ParseUtilApiTest : public tarn_test::EngineTest {
 protected:
  ParseUtilApiTest() : lua(InstanceManager::Lua()) {}
  void Run(const std::string& script) { lua->lua()->DoString(script, "test"); }
  std::string Global(const char* name) { return tarn_test::GlobalText(lua->lua()->L(), name); }
  LuaManager* lua;
};

TEST_F(ParseUtilApiTest, CipherAndTextHelpersWorkOnLuaValues) {
  // The secret is 8 bytes, which pad to one 16-byte cipher block, and Base64 turns 16 bytes into
  // 24 characters; a string cut at the zero byte would fail the comparison. The fourth piece of
  // '1,2,3,4' is ignored by the three-component parser, while an empty piece or a two-character
  // separator raises an error.
  Run("local P = TarnCore.ParseUtil\n"
      "local secret = 'pay\\0load'\n"  // bytes, not text: an embedded zero survives
      "local sealed = P.AESEncrypt(secret)\n"
      "roundTrip = P.AESDecipher(sealed) == secret and #sealed == 24\n"
      "empty = P.AESEncrypt('') == ''\n"
      "local v = P.StringToVector3('1,2,3,4', ',')\n"
      "vector = v.x .. ' ' .. v.y .. ' ' .. v.z\n"
      "local c = P.StringToColor('1|0.5|0|1', '|')\n"
      "color = c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. c.a\n"
      "local r = P.FormatFloat(Engine.Vector3.New(0.25, 0.75, 2.5), 1)\n"
      "rounded = string.format('%.1f %.1f %.1f', r.x, r.y, r.z)\n"
      "local ok1, e1 = pcall(P.StringToVector3, '1,,3', ',')\n"
      "emptyPiece = e1\n"
      "local ok2, e2 = pcall(P.StringToVector2, '1,2', ',,')\n"
      "longSep = e2\n"
      "local ok3, e3 = pcall(P.AESDecipher, 'not base64!')\n"
      "badCipher = e3");
  EXPECT_EQ(Global("roundTrip"), "true");
  EXPECT_EQ(Global("empty"), "true");
  EXPECT_EQ(Global("vector"), "1 2 3");
  EXPECT_EQ(Global("color"), "1 0.5 0 1");
  // 0.25 and 0.75 are exact ties in binary and go to the even digit, giving 0.2 and 0.8.
  EXPECT_EQ(Global("rounded"), "0.2 0.8 2.5");
  struct Failure {
    const char* global;
    const char* fragment;
  };
  // On failure pcall returns the message as its second value, so these globals hold error texts.
  for (const Failure& f : {Failure{"emptyPiece", "ParseUtil.StringToVector3"}, Failure{"longSep", "separator"},
                           Failure{"badCipher", "ParseUtil.AESDecipher"}})
    EXPECT_NE(Global(f.global).find(f.fragment), std::string::npos) << f.global << ": " << Global(f.global);
}

TEST_F(ParseUtilApiTest, CoordinateHelpersTakeACameraComponent) {
  // The screen is twice the root's size on both axes, so a screen distance is halved on its way to
  // UI units.
  engine::Screen::SetSize(200, 400);
  uitk::Root::Instance().SetContentScaleFactor(100, 200);
  auto* o = engine::SceneObject::Create("Main Camera");
  o->localPosition = {0, 0, -10};
  auto* camera = o->AddComponent<engine::Camera>();
  camera->orthographic = true;
  camera->orthographicSize = 5;
  lua_State* L = lua->lua()->L();
  luabind::Stack<engine::Component*>::Push(L, camera);
  lua_setglobal(L, "camera");
  // A valid engine object of the wrong class, to tell a type mismatch from a nil camera.
  luabind::Stack<engine::SceneObject*>::Push(L, o);
  lua_setglobal(L, "notACamera");

  Run("local P = TarnCore.ParseUtil\n"
      "local p = P.World2ViewPoint(camera, Engine.Vector3.New(1.25, -2.5, 0))\n"
      "view = p.x .. ' ' .. p.y\n"
      "local u = P.World2UiObjPoint(camera, Engine.Vector3.New(0, -5, 0), nil)\n"
      "ui = u.x .. ' ' .. u.y\n"
      "local ok1, e1 = pcall(P.World2ViewPoint, nil, Engine.Vector3.New(0, 0, 0))\n"
      "noCamera = e1\n"
      "local ok2, e2 = pcall(P.World2UiObjPoint, notACamera, Engine.Vector3.New(0, 0, 0), nil)\n"
      "wrongObject = e2");
  // Size 5 is half the visible height, so 400 pixels cover 10 units, or 40 pixels each. From the
  // centre (100, 200), the point lands at 100 + 1.25 * 40 = 150 and 200 - 2.5 * 40 = 100.
  EXPECT_EQ(Global("view"), "150 100");
  EXPECT_EQ(Global("ui"), "50 200");  // the bottom of the screen is the root's height
  EXPECT_NE(Global("noCamera").find("camera"), std::string::npos) << Global("noCamera");
  EXPECT_NE(Global("wrongObject").find("ParseUtil.World2UiObjPoint"), std::string::npos) << Global("wrongObject");
}

}  // namespace
