-- Runs one program of this folder repeatedly and prints: name, CPU seconds of the fastest run,
-- result. The fastest run is the one least disturbed by other load on the machine.
-- usage: lua5.4 run.lua <program.lua> [seconds to spend]
local path = arg[1]
local budget = tonumber(arg[2] or '2')
local program = dofile(path)
local result = program()  -- warm-up, and the result to compare
local best = math.huge
local runs = 0
local start = os.clock()
repeat
  local t0 = os.clock()
  program()
  local t = os.clock() - t0
  if t < best then best = t end
  runs = runs + 1
until os.clock() - start >= budget and runs >= 5
local name = path:match('([^/]+)%.lua$')
print(string.format('%s %.9f %d', name, best, result))
