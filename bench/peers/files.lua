-- The file workload of bench/files.qvs in Lua 5.4: 100 000 lines written
-- with io.write, read back whole with io.lines and split into fields.
local path = "files-bench.tmp"

local f = assert(io.open(path, "wb"))
for i = 1, 100000 do
    local q = i / 4
    -- the interpreter's number text: integers without a decimal point
    local qt = (q == math.floor(q)) and string.format("%d", q) or string.format("%.16g", q)
    f:write(i, ",", "item", i, ",", qt, "\r\n")
end
f:close()

local lines, chars = 0, 0
for l in io.lines(path) do
    l = l:gsub("\r$", "")
    lines = lines + 1
    chars = chars + #l
end

local total, quarters, named = 0, 0, 0
for l in io.lines(path) do
    local n, name, q = l:match("^%s*([^,]*),%s*([^,]*),%s*([^\r]*)")
    total = total + tonumber(n)
    quarters = quarters + tonumber(q)
    if name:sub(1, 4) == "item" then named = named + 1 end
end
os.remove(path)

print(string.format("bytes:%d lines:%d", chars + 2 * lines, lines))
print(string.format("sum:%d quarters:%.16g named:%d", total, quarters, named))
