-- integer arithmetic in a counting loop
local function rechne(n)
  local s = 0
  local t = 1
  for i = 1, n do
    s = (s + i * i) % 1000003 + i // 3
    t = (t * 7 + s) % 65536 - (i & 255)
  end
  return s + t
end

return function() return rechne(200000) end
