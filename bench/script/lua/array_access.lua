-- array access: a sieve of Eratosthenes and prefix sums over an array
local function sieb(n)
  local a = {}
  local p = {}
  for i = 0, n do
    a[i] = false
    p[i] = 0
  end
  for i = 2, n do
    a[i] = true
  end
  local i = 2
  while i * i <= n do
    if a[i] then
      local j = i * i
      while j <= n do
        a[j] = false
        j = j + i
      end
    end
    i = i + 1
  end
  local anzahl = 0
  p[0] = 0
  p[1] = 0
  for i = 2, n do
    if a[i] then
      anzahl = anzahl + 1
    end
    p[i] = (p[i - 1] + anzahl) % 1000000
  end
  return (anzahl + p[n]) % 1000000
end

return function() return sieb(100000) end
