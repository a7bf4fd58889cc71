/*
 * Produces a repeatable stream of 32-bit numbers: a seed fills 624 words, a twist renews them all
 * in one pass, and each draw scrambles one word.
 */
#include "eval/random.h"

#include <cmath>
#include <cstring>

#include "runtime/value.h"

namespace qv {

void Mt19937::seed(uint32_t s) {
    mt_[0] = s;
    for (int i = 1; i < 624; ++i) mt_[i] = mt_[i - 1] * 1664525u + 1013904223u;
    // Marks the block as used up, so the first draw twists before it reads.
    index_ = 624;
}

void Mt19937::twist() {
    // Works in place and in ascending order: from i = 227 on, word i + 397 wraps round to one
    // already renewed.
    for (int i = 0; i < 624; ++i) {
        uint32_t y = (mt_[i] & 0x80000000u) | (mt_[(i + 1) % 624] & 0x7fffffffu);
        uint32_t v = mt_[(i + 397) % 624] ^ (y >> 1);
        if (y & 1u) v ^= 0x9908b0dfu;
        mt_[i] = v;
    }
    index_ = 0;
}

uint32_t Mt19937::nextU32() {
    if (index_ >= 624) twist();
    uint32_t y = mt_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

uint32_t seedFromNumber(double s, double clockReading) {
    int64_t t = truncToInt(s);
    if (t == -1) {
        uint64_t bits;
        std::memcpy(&bits, &clockReading, sizeof bits);
        return static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits);
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(t));
}

} // namespace qv
