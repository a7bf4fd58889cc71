-- Numeric loops: three million passes with arithmetic, then a nested loop
-- with a fractional step.
local total = 0
for i = 1, 3000000 do
    total = total + i * 2 - i % 7
end
print(string.format("%.16g", total))
local count = 0
for a = 1, 1000 do
    for b = 0.5, 500, 0.5 do
        count = count + b / a
    end
end
print(string.format("%.16g", count))
