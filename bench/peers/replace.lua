-- Whole-text replacement over a text of about half a megabyte, 50 times
-- back and forth (the patterns have no special characters).
local unit = "lorem ipsum dolor sit amet "
local text = string.rep(unit, 20000)
for k = 1, 50 do
    text = string.gsub(text, "ipsum", "IPSUM")
    text = string.gsub(text, "IPSUM", "ipsum")
end
print("length:" .. #text .. " unchanged: " .. tostring(text == string.rep(unit, 20000)))
