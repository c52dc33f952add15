-- Dice that roll the same on every device: the framework's reproducible
-- generator, seeded from the player's id. A server that knows the seed can
-- replay a duel and check it; Lua's own math.random promises no such thing.
local Random = Reflection.FindType("TarnCore.RandomUtil")

local Dice = {}

function Dice.Seed(seed)
  -- Each of the four parts must stay above its lower bound (2, 8, 16, 128).
  Random.SetStartSeed(seed + 2, seed + 8, seed + 16, seed + 128)
end

function Dice.Throw()
  return Random.GetRandom(6) + 1
end

return Dice
