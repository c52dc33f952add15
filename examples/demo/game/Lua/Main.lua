-- Dice Duel, the demo game: the file the launcher runs once the update check
-- is done. It calls Main, then the launch steps one per frame, loads the
-- first scene and calls LaunchOk. The game itself lives in the modules of
-- Lua/Game/; this file only says what happens when.
local Log = TarnCore.LogUtil.Log
local Rules = require("Game/Rules")
local Heroes = require("Game/Heroes")
local Player = require("Game/Player")
local Server = require("Game/Server")
local Lobby = require("Game/Lobby")

function Main()
  Log(Rules.title .. ": Main")
end

-- Each step returns true once it is done; false asks again next frame, so a
-- step that waits for an answer (the login, the game server) keeps the
-- loading bar where it is without blocking the frame.
local steps = { Heroes.Load, Player.Login, Server.Connect }

function GetLaunchStepCount()
  return #steps
end

function DoLaunchStep(step)
  return steps[step]()
end

function GetInitSceneIndex()
  return 1
end

function LaunchOk()
  Log(Rules.title .. ": LaunchOk")
  Lobby.Open()
end

function OnApplicationQuit()
  Server.Close()
end
