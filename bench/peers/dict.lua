-- 100 000 stores into one table keyed by text, then 100 000 reads of the
-- same keys.
local n = 100000
local d = {}
for i = 1, n do
    d["key" .. i] = i
end
local total = 0
for i = 1, n do
    total = total + d["key" .. i]
end
local keys = 0
for _ in pairs(d) do keys = keys + 1 end
print(keys .. " keys, sum " .. total)
