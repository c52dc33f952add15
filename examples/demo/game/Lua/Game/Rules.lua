-- The rules of a duel. Version 2 of the game changes this file: a hot update
-- replaces it on every client without a new application.
local Rules = {
  title = "Dice Duel",
  winsForChampion = 5,
}

-- One throw each with the dice given; the higher wins, equal throws tie.
function Rules.Duel(throw)
  local mine, theirs = throw(), throw()
  local outcome = mine > theirs and "win" or (mine < theirs and "loss" or "tie")
  return {
    mine = mine,
    theirs = theirs,
    outcome = outcome,
    text = string.format("You %d : %d Rival, %s", mine, theirs, outcome),
  }
end

return Rules
