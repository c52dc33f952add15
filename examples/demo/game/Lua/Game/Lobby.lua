-- The lobby: the screen of the UI package DiceDuel (ui/DiceDuel/), filled
-- from what the launch steps found, with a button that plays a duel.
local LogUtil = TarnCore.LogUtil
local ResourceLoad = TarnCore.ResourceLoad
local Rules = require("Game/Rules")
local Dice = require("Game/Dice")
local Heroes = require("Game/Heroes")
local Player = require("Game/Player")
local Server = require("Game/Server")
local News = require("Game/News")

local Lobby = { wins = 0, duels = 0 }
local window

-- The hero's portrait, a texture of the bundle res/heroes.abx: its size
-- shows which version of the picture this client has.
local function Portrait()
  local sprite = ResourceLoad.LoadSpriteAtlasForUi("Heroes/Knight")
  if not sprite then return "Portrait: missing" end
  local text = string.format("Portrait: %dx%d", sprite.width, sprite.height)
  ResourceLoad.UnloadResource(sprite)
  return text
end

function Lobby.Roll()
  local duel = Rules.Duel(Dice.Throw)
  Lobby.duels = Lobby.duels + 1
  if duel.outcome == "win" then Lobby.wins = math.min(Lobby.wins + 1, Rules.winsForChampion) end
  window:SetText("Txt_Roll", string.format("Duel %d: %s", Lobby.duels, duel.text))
  window:SetProgress("Pro_Wins", Lobby.wins)
  LogUtil.Log("Dice Duel: duel " .. Lobby.duels .. ": " .. duel.text)
  Server.Send(2, { "roll", duel.mine })
end

function Lobby.Open()
  window = TarnCore.UiWindow.Create("DiceDuel", "LobbyWindow")
  if not window then
    LogUtil.LogError("Dice Duel: the lobby screen is missing")
    return
  end
  window:SetText("Txt_Title", Rules.title)
  window:SetText("Txt_Player", Player.Describe())
  window:SetText("Txt_Hero", Heroes.Describe(Heroes.list[1]))
  window:SetText("Txt_Portrait", Portrait())
  window:SetText("Txt_Server", "Game server: " .. Server.status)
  window:SetText("Txt_News", "News: loading")
  window:SetProgress("Pro_Wins", 0)
  window:OnClick("Btn_Roll", Lobby.Roll)

  News.Fetch(function(notice, reason)
    window:SetText("Txt_News", notice and ("News: " .. notice) or ("News: unavailable (" .. reason .. ")"))
  end)
  Server.OnReply(1, function(result, payload)
    window:SetText("Txt_Server", "Game server: welcomed " .. tostring(payload.player))
  end)
  Server.OnReply(2, function(result, payload)
    window:SetText("Txt_Server", "Game server: saw your " .. tostring(payload.roll))
  end)
  Server.Send(1, { "player", Player.name or "guest" })

  Dice.Seed(tonumber(Player.id) or 0)
  window:Show()
end

return Lobby
