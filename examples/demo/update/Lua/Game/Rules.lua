-- The rules of a duel. Version 2 of the game changes this file: a hot update
-- replaces it on every client without a new application.
local Rules = {
  title = "Dice Duel 2",
  winsForChampion = 5,
}

-- One throw each with the dice given; the higher wins. New in version 2:
-- equal throws are thrown again, up to three times, before they tie.
function Rules.Duel(throw)
  local mine, theirs, throws = throw(), throw(), 1
  while mine == theirs and throws < 3 do
    mine, theirs, throws = throw(), throw(), throws + 1
  end
  local outcome = mine > theirs and "win" or (mine < theirs and "loss" or "tie")
  return {
    mine = mine,
    theirs = theirs,
    outcome = outcome,
    text = string.format("You %d : %d Rival, %s%s", mine, theirs, outcome, throws > 1 and " after a rethrow" or ""),
  }
end

return Rules
