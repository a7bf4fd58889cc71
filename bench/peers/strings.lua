-- String scanning over a text of about half a megabyte: every occurrence of
-- a word found from the last hit on, then the text read back piece by piece.
local unit = "lorem ipsum dolor sit amet "
local text = string.rep(unit, 20000)

local hits = 0
local p = string.find(text, "dolor", 1, true)
while p do
    hits = hits + 1
    p = string.find(text, "dolor", p + 1, true)
end
print("hits:" .. hits)

local same, i, n, w = 0, 1, #text, #unit
repeat
    if string.sub(text, i, i + w - 1) == unit then same = same + 1 end
    i = i + w
until i > n
print("pieces:" .. same)
