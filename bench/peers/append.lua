-- String building with built-in pieces: 200 000 appended characters (in a
-- table buffer, Lua's idiom), then a scan of the result, character by
-- character.
local buf = {}
for i = 1, 200000 do
    buf[#buf + 1] = string.char(97 + i % 26)
end
local s = table.concat(buf)
local n = #s
local vowels = 0
for i = 1, n do
    local c = string.sub(s, i, i)
    if c == "a" or c == "e" then vowels = vowels + 1 end
end
print(n .. " characters, " .. vowels .. " of them a or e")
