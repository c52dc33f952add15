-- The player's account, through the phone's native SDK: a login whose
-- answer arrives later, on a callback.
local Player = { state = "idle" }

-- A launch step: starts the login, then waits for its answer. A failed or
-- cancelled login lets the player in as a guest.
function Player.Login()
  if Player.state == "idle" then
    local account = TarnCore.SDKCenter.GetAccount()
    account.DidLoginFinishedCallback = function(err)
      if err then
        Player.state = "guest"
        Player.reason = err:ToString()
      else
        Player.state = "signed in"
        Player.name = account:Name()
        Player.id = account:Id()
      end
    end
    account.DidLoginCancelCallback = function()
      Player.state = "guest"
      Player.reason = "login cancelled"
    end
    Player.state = "waiting"
    account:Login()
  end
  return Player.state ~= "waiting"
end

function Player.Describe()
  if Player.state == "signed in" then return string.format("Player: %s (id %s)", Player.name, Player.id) end
  return "Player: guest (" .. (Player.reason or Player.state) .. ")"
end

return Player
