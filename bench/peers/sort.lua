-- Sorts 100 000 random numbers, ascending, then descending, then the same
-- numbers as texts; each result is checked.
local n = 100000
local a = {}
for i = 1, n do a[i] = math.random() end
table.sort(a)
local bad = 0
for i = 2, n do
    if a[i - 1] > a[i] then bad = bad + 1 end
end
table.sort(a, function(x, y) return x > y end)
for i = 2, n do
    if a[i - 1] < a[i] then bad = bad + 1 end
end
local t = {}
for i = 1, n do t[i] = string.format("%.16g", a[i]) end
table.sort(t)
for i = 2, n do
    if t[i - 1] > t[i] then bad = bad + 1 end
end
print("Sorted " .. n .. " numbers and texts, " .. bad .. " out of order")
