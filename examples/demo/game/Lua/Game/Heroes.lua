-- The heroes, from the configuration database Release/heroes.db. The
-- package carries it and the launcher copies it into the update directory
-- on the first start; a hot update replaces it like any other file.
local LogUtil = TarnCore.LogUtil

local Heroes = { list = {} }

-- A launch step: reads every hero once.
function Heroes.Load()
  local reader = TarnCore.SQLiteStaticReader.Create("Release/heroes.db")
  if not reader:OpenTable("heroes") then
    LogUtil.LogError("Dice Duel: the heroes table cannot be read")
    return true  -- the lobby says so; the launch goes on
  end
  for index = 0, reader:GetTableRowCount() - 1 do
    if reader:ReadAtIndex("heroes", index) then
      reader:GetRow()  -- the rowid comes first
      Heroes.list[#Heroes.list + 1] = {
        name = reader:NextTextColumn(),
        title = reader:NextTextColumn(),
        attack = reader:NextIntColumn(),
        defence = reader:NextIntColumn(),
      }
    end
  end
  reader:Close()
  LogUtil.Log("Dice Duel: " .. #Heroes.list .. " heroes")
  return true
end

function Heroes.Describe(hero)
  if not hero then return "Hero: none (the database is missing)" end
  return string.format("Hero: %s %s, attack %d, defence %d", hero.name, hero.title, hero.attack, hero.defence)
end

return Heroes
