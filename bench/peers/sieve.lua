-- Sieve of Eratosthenes: counts the primes up to two million in an array
-- of numbers, zero-filled first as DIM does.
local n = 2000000
local root = math.floor(math.sqrt(n))
local composite = {}
for i = 0, n do composite[i] = 0 end
local count = 0
for i = 2, n do
    if composite[i] == 0 then
        count = count + 1
        if i <= root then
            for j = i * i, n, i do
                composite[j] = 1
            end
        end
    end
end
print("Primes up to " .. n .. ": " .. count)
