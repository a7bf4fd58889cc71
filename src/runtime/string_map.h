// StringMap: open-addressing text map with FNV-1a hashing and linear probing.
//
// Its slot order is observable (dictionary key listings), so growth and
// removal follow fixed rules: grow (double) when count*10 >= capacity*7 on
// any put, re-inserting old slots in ascending order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline uint32_t fnv1a(std::string_view key) {
    uint32_t h = 2166136261u;
    for (unsigned char c : key) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

class StringMap {
  public:
    struct Slot {
        std::string key;
        std::string value;
        bool used = false;
    };

    explicit StringMap(std::size_t capacity = 64) : slots_(capacity) {}

    void put(std::string_view key, std::string_view value) {
        if (count_ * 10 >= slots_.size() * 7) grow();
        std::size_t cap = slots_.size();
        std::size_t i = fnv1a(key) % cap;
        while (true) {
            Slot& s = slots_[i];
            if (!s.used) {
                s.key.assign(key);
                s.value.assign(value);
                s.used = true;
                ++count_;
                return;
            }
            if (s.key == key) {
                s.value.assign(value);
                return;
            }
            i = (i + 1) % cap;
        }
    }

    // Index of the slot holding key, or -1.
    int64_t find(std::string_view key) const {
        std::size_t cap = slots_.size();
        std::size_t home = fnv1a(key) % cap;
        std::size_t i = home;
        do {
            const Slot& s = slots_[i];
            if (!s.used) return -1;
            if (s.key == key) return static_cast<int64_t>(i);
            i = (i + 1) % cap;
        } while (i != home);
        return -1;
    }

    bool has(std::string_view key) const { return find(key) >= 0; }

    std::string get(std::string_view key) const {
        int64_t i = find(key);
        return i < 0 ? std::string() : slots_[static_cast<std::size_t>(i)].value;
    }
    const std::string* lookup(std::string_view key) const {
        int64_t i = find(key);
        return i < 0 ? nullptr : &slots_[static_cast<std::size_t>(i)].value;
    }

    // Removes key; the slots after it up to the first free one are taken out
    // and put in again, so every remaining key is still found.
    void remove(std::string_view key) {
        int64_t f = find(key);
        if (f < 0) return;
        std::size_t cap = slots_.size();
        std::size_t i = static_cast<std::size_t>(f);
        slots_[i] = Slot{};
        --count_;
        i = (i + 1) % cap;
        while (slots_[i].used) {
            Slot moved = std::move(slots_[i]);
            slots_[i] = Slot{};
            --count_;
            put(moved.key, moved.value);
            i = (i + 1) % cap;
        }
    }

    void clear(std::size_t capacity = 64) {
        slots_.assign(capacity, Slot{});
        count_ = 0;
    }

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return slots_.size(); }
    const std::vector<Slot>& slots() const { return slots_; }

  private:
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        count_ = 0;
        std::size_t cap = slots_.size();
        for (Slot& s : old) {
            if (!s.used) continue;
            std::size_t i = fnv1a(s.key) % cap;
            while (slots_[i].used) i = (i + 1) % cap;
            slots_[i] = std::move(s);
            ++count_;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

} // namespace qv
