-- String concatenation of literals: 400 000 appends growing a text to 60 000
-- characters, ten times over, then 100 000 appends of several literals
-- building a text of 65 000 characters, twenty times over. Lua builds texts
-- piece by piece in a table buffer (its own idiom: `s = s .. "x"` in a loop
-- is quadratic).
local total = 0
for pass = 1, 10 do
    local s = {}
    for i = 1, 20000 do
        s[#s + 1] = "x"
        s[#s + 1] = "yz"
    end
    total = total + #table.concat(s)
end
for pass = 1, 20 do
    local t = {}
    for j = 1, 5000 do
        t[#t + 1] = "chunk" .. "-" .. "of" .. "text;"
    end
    total = total + #table.concat(t)
end
print(total)
