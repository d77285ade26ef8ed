-- building strings from pieces: conversion, concatenation, length, copy
local function baue(n)
  local total = 0
  local zeile = ''
  for i = 1, n do
    zeile = zeile .. tostring(i % 1000) .. ','
    if #zeile > 60 then
      total = total + #string.sub(zeile, 5, 24) + #zeile
      zeile = ''
    end
  end
  return total + #zeile
end

return function() return baue(100000) end
