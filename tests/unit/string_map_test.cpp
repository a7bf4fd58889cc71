// StringMap: the growth rule, absent and empty values, and removal among
// colliding keys.
#include "runtime/string_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qv {
namespace {

std::string key(int i) { return "key" + std::to_string(i); }

StringMap withKeys(int n) {
    StringMap m;
    for (int i = 0; i < n; ++i) m.put(key(i), std::to_string(i));
    return m;
}

TEST(StringMap, GrowsOnlyWhenAPutArrivesWith45Keys) {
    StringMap m = withKeys(44);
    EXPECT_EQ(m.capacity(), 64u);
    EXPECT_EQ(m.size(), 44u);

    m.put(key(44), "44"); // 44 keys stored: 440 < 448, no growth
    EXPECT_EQ(m.capacity(), 64u);
    EXPECT_EQ(m.size(), 45u);

    StringMap distinct = m;
    distinct.put(key(45), "45"); // 45 keys stored: grows first
    EXPECT_EQ(distinct.capacity(), 128u);
    EXPECT_EQ(distinct.size(), 46u);

    m.put(key(0), "again"); // a replacing put grows all the same
    EXPECT_EQ(m.capacity(), 128u);
    EXPECT_EQ(m.size(), 45u);
    EXPECT_EQ(m.get(key(0)), "again");
    for (int i = 1; i < 45; ++i) EXPECT_EQ(m.get(key(i)), std::to_string(i)) << i;

    // The next doubling comes when a put arrives with 90 keys at 128 slots.
    StringMap big = withKeys(90);
    EXPECT_EQ(big.capacity(), 128u);
    big.put("one more", "");
    EXPECT_EQ(big.capacity(), 256u);
}

TEST(StringMap, AbsentKeysAndEmptyValues) {
    StringMap m;
    m.put("A", "upper");
    m.put("empty", "");
    EXPECT_FALSE(m.has("a"));
    EXPECT_EQ(m.get("a"), "");
    EXPECT_EQ(m.lookup("a"), nullptr);
    EXPECT_EQ(m.get("A"), "upper");
    EXPECT_TRUE(m.has("empty"));
    ASSERT_NE(m.lookup("empty"), nullptr);
    EXPECT_EQ(*m.lookup("empty"), "");
    EXPECT_FALSE(m.has(""));
    m.put("", "blank key");
    EXPECT_EQ(m.get(""), "blank key");
    EXPECT_EQ(m.size(), 3u);
}

// Keys whose home slot at 64 slots is `home`, in the order found.
std::vector<std::string> keysWithHome(std::size_t home, std::size_t n) {
    std::vector<std::string> out;
    for (int i = 0; out.size() < n; ++i)
        if (fnv1a(key(i)) % 64 == home) out.push_back(key(i));
    return out;
}

int64_t slotOf(const StringMap& m, const std::string& k) {
    const auto& slots = m.slots();
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].used && slots[i].key == k) return static_cast<int64_t>(i);
    return -1;
}

TEST(StringMap, RemovalKeepsCollidingKeysFindable) {
    // A run that wraps from the last slot to slot 0: four keys at home 62,
    // then one at home 63 and one at home 0 pushed along behind them.
    std::vector<std::string> at62 = keysWithHome(62, 4);
    std::string at63 = keysWithHome(63, 1)[0], at0 = keysWithHome(0, 1)[0];
    StringMap m;
    for (const std::string& k : at62) m.put(k, "v" + k);
    m.put(at63, "v" + at63);
    m.put(at0, "v" + at0);
    // Slots 62, 63, 0, 1 hold the home-62 keys; then 2 and 3.
    EXPECT_EQ(slotOf(m, at62[3]), 1);
    EXPECT_EQ(slotOf(m, at63), 2);
    EXPECT_EQ(slotOf(m, at0), 3);

    m.remove(at62[1]); // slot 63
    EXPECT_EQ(m.size(), 5u);
    EXPECT_FALSE(m.has(at62[1]));
    for (const std::string& k : {at62[0], at62[2], at62[3], at63, at0}) {
        EXPECT_TRUE(m.has(k)) << k;
        EXPECT_EQ(m.get(k), "v" + k);
    }
    // Each later key was put again and moved up into the freed slot.
    EXPECT_EQ(slotOf(m, at62[2]), 63);
    EXPECT_EQ(slotOf(m, at62[3]), 0);
    EXPECT_EQ(slotOf(m, at63), 1);
    EXPECT_EQ(slotOf(m, at0), 2);
    EXPECT_EQ(slotOf(m, at62[0]), 62);

    m.remove("not there");
    EXPECT_EQ(m.size(), 5u);
    m.remove(at62[0]);
    m.remove(at0);
    EXPECT_EQ(m.size(), 3u);
    for (const std::string& k : {at62[2], at62[3], at63}) EXPECT_EQ(m.get(k), "v" + k);
}

// Puts and removals at random against a plain ordered map: every key stays
// findable with its value, and the count agrees.
TEST(StringMap, AgreesWithAPlainMapUnderPutsAndRemovals) {
    StringMap m;
    std::map<std::string, std::string> model;
    uint32_t x = 12345;
    auto next = [&] {
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFF;
    };
    for (int step = 0; step < 4000; ++step) {
        std::string k = key(static_cast<int>(next() % 300));
        if (next() % 3 == 0) {
            m.remove(k);
            model.erase(k);
        } else {
            std::string v = std::to_string(step);
            m.put(k, v);
            model[k] = v;
        }
    }
    EXPECT_EQ(m.size(), model.size());
    for (int i = 0; i < 300; ++i) {
        auto it = model.find(key(i));
        EXPECT_EQ(m.has(key(i)), it != model.end()) << key(i);
        if (it != model.end()) {
            EXPECT_EQ(m.get(key(i)), it->second);
        }
    }
}

} // namespace
} // namespace qv
