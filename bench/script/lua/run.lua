-- Runs one program of this folder repeatedly and prints: name, CPU seconds per run, result.
-- usage: lua5.4 run.lua <program.lua> [min_seconds]
local path = arg[1]
local minSeconds = tonumber(arg[2] or '1')
local program = dofile(path)
local result = program()  -- warm-up, and the result to compare
local runs, used = 0, 0
local start = os.clock()
repeat
  program()
  runs = runs + 1
  used = os.clock() - start
until used >= minSeconds and runs >= 3
local name = path:match('([^/]+)%.lua$')
print(string.format('%s %.9f %d', name, used / runs, result))
