-- The game server: one TCP connection that carries numbered requests and
-- brings back answers and pushes as events, delivered once per frame.
--
-- Requests of this game: 1 hello {player}, 2 roll {roll}. The development
-- server (tarn serve) answers each with its own event number, result 0 and
-- the request's arguments, so the game sees its own call come back.
local Event = Reflection.FindType("TarnCore.Event")
local LogUtil = TarnCore.LogUtil

local Server = { status = "not connected", replies = {} }
local client
local giveUpAt

-- Where the game server is: the configuration service announces it as
-- "game_server" ("host:port"; tarn serve announces its own peer).
local function Address()
  local host, port = InstanceManager.Url:GetServerData("game_server"):match('^"([^:"]+):(%d+)"$')
  if host then return host, tonumber(port) end
end

local listener = {}

function listener:OnConnectStatus(connected)
  Server.status = connected and "connected" or "unreachable"
end

function listener:OnEventBack(event, result, payload)
  if event == -1 then
    Server.status = "connection lost"
  elseif Server.replies[event] then
    Server.replies[event](result, payload or {})
  end
end

-- A launch step: connects, then waits for the answer or gives up after a
-- few seconds; the game plays offline without a server.
function Server.Connect()
  if not client then
    local host, port = Address()
    if not host then
      Server.status = "not announced"
      return true
    end
    Event.registerOut("onConnectStatus", listener, "OnConnectStatus")
    Event.registerOut("onEventBackFromServer", listener, "OnEventBack")
    client = Reflection.CreateInstance("TarnCore.MinaClient")
    Server.status = "connecting to " .. host .. ":" .. port
    giveUpAt = os.time() + 3
    client:ConnectServer(host, port)
  end
  if Server.status:find("^connecting") then
    if os.time() < giveUpAt then return false end
    Server.status = "unreachable"
  end
  LogUtil.Log("Dice Duel: game server " .. Server.status)
  return true
end

-- Calls handler(result, payload) with each answer to requests of that event.
function Server.OnReply(event, handler)
  Server.replies[event] = handler
end

-- arguments: key, value, key, value, ...
function Server.Send(event, arguments)
  if client and Server.status == "connected" then client:SendClientCall(event, arguments) end
end

function Server.Close()
  if client then client:Close() end
end

return Server
