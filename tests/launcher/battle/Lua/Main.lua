-- A small battle on the framework's API: music and sound effects, the
-- battle's touches and the hits its skill area counts, and a character view
-- that spins the hero and plays its attack with a completion.
--
-- This folder is a game project. Pack it, serve it and run its package on a
-- device:
--   tarn pack tests/launcher/battle --out OUT
--   tarn serve OUT &
--   mkdir PHONE && cp OUT/base.apk PHONE/
--   tarn run --device PHONE --server http://127.0.0.1:8080 --frames 300 --engine-log
-- The battle is built once the first game scene has loaded (LaunchOk), so
-- that it lives in that scene.
-- A touch on the cell at the bottom left (tests feed one) makes the hero
-- attack and drops a slime there, which the skill counts.

local Sound = InstanceManager.Sound
local R = TarnCore.ResourceLoad

-- What happened, for whoever watches (the log, the status line, tests).
battle = { touches = 0, hits = 0, effects = 0, attacks = 0, swings = 0, units = 0 }

local function Note(text)
  TarnCore.LogUtil.Log("battle: " .. text)
end

local holder, hero, detector, status

local function Effect(delay)
  battle.effects = battle.effects + 1
  if delay then return Sound:Play2DEffect("sound/hit", delay) end
  return Sound:Play2DEffect("sound/hit")
end

local function Attack()
  hero:Play("attack", function()
    battle.attacks = battle.attacks + 1
    Note("attack done " .. battle.attacks)
  end)
end

-- A unit of its own id where the point is.
local function Drop(point)
  local slime = R.LoadTemplate("battle/slime")
  battle.units = battle.units + 1
  slime:GetComponent("TarnGame.BattleUnit").uId = battle.units
  slime.position = point
end

local function OnBattleUpdate()
  status.text = string.format("hits %d  attacks %d  effects %d  hero at %.0f degrees",
                              battle.hits, battle.attacks, battle.effects, holder.ModelEulerAngles.y)
end

local function OnBattleTouch(phase, point, layer, name)
  battle.touches = battle.touches + 1
  Note(string.format("touch %d at %.0f, %.0f, %.1f on '%s' (%d)", phase, point.x, point.y, point.z, name, layer))
  if phase == 0 then
    Effect()
    if layer ~= -1 then Drop(point) end
    Attack()
  end
end

local function OnHit(uId, count)
  battle.hits = battle.hits + 1
  Note("hit unit " .. uId .. ", its hit " .. count)
  Effect(0.1)
end

function OnApplicationQuit()
  Sound:StopAll2DEffect()
  Sound:StopBackground()
end

function Main()
  Note("started")
end

function LaunchOk()
  Sound:PlayBackground("sound/bgm", 0.6)

  TarnCore.ExUIPackage.LoadPackage("Battle")
  local hud = UI.Package.CreateObject("Battle", "Hud")
  local window = UI.Window.New()
  window:SetContentPane(hud)
  window:MakeFullScreen()
  window:Show()
  status = hud:GetChild("Txt_Status")

  holder = hud:GetChild("Hero")
  holder:SetModel("hero/knight", 1, 1, 1, 0, 180, 0, 100, false)
  holder.CanRotation = true
  holder:SetAutoRotation(true, 2)
  hero = holder.Model:GetComponent("AnimatorExBehaviour")
  hero:AddTriggerCall(function(clip, param) battle.swings = battle.swings + 1 end)
  Attack()

  local arena = R.LoadTemplate("battle/arena")
  arena:GetComponent("TarnGame.BattleBehaviour"):SetLuaCall(OnBattleUpdate, OnBattleTouch)
  detector = arena:FindChild("Skill"):GetComponent("TarnGame.CollisionDetection")
  Reflection.FindType("TarnGame.CollisionHitCall").Set(detector, OnHit)
  detector:StartDetection(0.1, false, -1, 0)
  FrameEvents.AddUpdate(function(dt) detector:OnUpdateTime(dt) end)
  Drop(detector.sceneObject.position)  -- the first unit stands in the skill's area
  Note("ready")
end
