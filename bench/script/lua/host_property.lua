-- host object access: a property read and written through its accessors, and an indexed
-- property; the host object is a proxy whose accessors are functions, like a bound host class
local function neuerZaehler()
  local wert = 0
  local felder = {}
  for i = 0, 9 do felder[i] = 0 end
  local proxy = {}
  setmetatable(proxy, {
    __index = function(_, k)
      if k == 'Wert' then return wert end
      return felder[k]
    end,
    __newindex = function(_, k, v)
      if k == 'Wert' then wert = v else felder[k] = v end
    end,
  })
  return proxy
end

local zaehler = neuerZaehler()

local function zaehle(n)
  zaehler.Wert = 0
  for i = 0, 9 do
    zaehler[i] = 0
  end
  for i = 1, n do
    zaehler.Wert = zaehler.Wert + i % 3
    zaehler[i % 10] = zaehler[(i + 1) % 10] + 1
  end
  return zaehler.Wert + zaehler[3]
end

return function() return zaehle(50000) end
