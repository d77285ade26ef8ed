-- routine calls with parameters: recursion and a three-parameter function in a loop
local function fib(n)
  if n < 2 then
    return n
  else
    return fib(n - 1) + fib(n - 2)
  end
end

local function mische(a, b, c)
  return (a * 31 + b * 17 + c) % 65521
end

local function schleife(n)
  local h = 0
  for i = 1, n do
    h = mische(h, i, 7)
  end
  return h
end

return function() return fib(22) + schleife(100000) end
