-- The lobby: the screen of the UI package DiceDuel (ui/DiceDuel/), filled
-- from what the launch steps found, over the dice table (res/Table/). The
-- Roll button, or a touch on the cup, plays a duel.
local LogUtil = TarnCore.LogUtil
local ResourceLoad = TarnCore.ResourceLoad
local Rules = require("Game/Rules")
local Dice = require("Game/Dice")
local Heroes = require("Game/Heroes")
local Player = require("Game/Player")
local Server = require("Game/Server")
local News = require("Game/News")

local Lobby = { wins = 0, duels = 0 }
local view

local function Show(child, text)
  view:GetChild(child).text = text
end

-- The hero's portrait, a texture of the bundle res/heroes.abx: its size
-- shows which version of the picture this client has.
local function Portrait()
  local sprite = ResourceLoad.LoadSpriteAtlasForUi("Heroes/Knight")
  if not sprite then return "Portrait: missing" end
  local text = string.format("Portrait: %dx%d", sprite.width, sprite.height)
  ResourceLoad.UnloadResource(sprite)
  return text
end

function Lobby.Duel()
  InstanceManager.Sound:Play2DEffect("sound/dice")
  local duel = Rules.Duel(Dice.Throw)
  Lobby.duels = Lobby.duels + 1
  if duel.outcome == "win" then Lobby.wins = math.min(Lobby.wins + 1, Rules.winsForChampion) end
  Show("Txt_Roll", string.format("Duel %d: %s", Lobby.duels, duel.text))
  view:GetChild("Pro_Wins").value = Lobby.wins
  LogUtil.Log("Dice Duel: duel " .. Lobby.duels .. ": " .. duel.text)
  Server.Send(2, { "roll", duel.mine })
end

-- Touches on the table (the UI's Panel_Touch): a finger put down on the
-- cup throws the dice.
local function OnTableTouch(phase, point, layer, name)
  if phase == 0 and name == "Cup" then Lobby.Duel() end
end

function Lobby.Open()
  TarnCore.ExUIPackage.LoadPackage("DiceDuel")
  view = UI.Package.CreateObject("DiceDuel", "LobbyWindow")
  if not view then
    LogUtil.LogError("Dice Duel: the lobby screen is missing")
    return
  end
  local window = UI.Window.New()
  window:SetContentPane(view)
  window:MakeFullScreen()

  Show("Txt_Title", Rules.title)
  Show("Txt_Player", Player.Describe())
  Show("Txt_Hero", Heroes.Describe(Heroes.list[1]))
  Show("Txt_Portrait", Portrait())
  Show("Txt_Server", "Game server: " .. Server.status)
  Show("Txt_News", "News: loading")
  view:GetChild("Btn_Roll"):SetClickAction(Lobby.Duel)

  local table = ResourceLoad.LoadTemplate("Table/Table")
  table:GetComponent("TarnGame.BattleBehaviour"):SetLuaCall(nil, OnTableTouch)
  InstanceManager.Sound:PlayBackground("sound/lobby", 0.5)

  News.Fetch(function(notice, reason)
    Show("Txt_News", notice and ("News: " .. notice) or ("News: unavailable (" .. reason .. ")"))
  end)
  Server.OnReply(1, function(result, payload)
    Show("Txt_Server", "Game server: welcomed " .. tostring(payload.player))
  end)
  Server.OnReply(2, function(result, payload)
    Show("Txt_Server", "Game server: saw your " .. tostring(payload.roll))
  end)
  Server.Send(1, { "player", Player.name or "guest" })

  Dice.Seed(tonumber(Player.id) or 0)
  window:Show()
end

return Lobby
