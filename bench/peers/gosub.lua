-- Recursive subroutine on shared variables (Lua has no GOSUB: a function
-- without arguments or result does the same work), counting down to zero
-- and back, many times over.
local total, rounds, depth = 0, 0, 0
local function down()
    total = total + 1
    if depth == 0 then return end
    depth = depth - 1
    down()
    depth = depth + 1
end
repeat
    depth = 200
    down()
    rounds = rounds + 1
until rounds >= 10000
print(total)
