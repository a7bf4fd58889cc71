#include "runtime/text.h"

#include <new>

namespace qv {

namespace {

// Freed buffer records are kept for reuse: a run makes and drops texts at a
// high rate, mostly of the same few sizes. The content's own storage is
// released with the record; only the record is kept. Each thread keeps its
// own list.
struct FreeRecord {
    FreeRecord* next;
};
// Under the address sanitizer nothing is kept, so that it sees every use of
// a freed record.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEXT_NO_POOL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QV_TEXT_NO_POOL)
constexpr std::size_t kKeptRecords = 0;
#else
constexpr std::size_t kKeptRecords = 4096;
#endif

struct RecordPool {
    FreeRecord* head = nullptr;
    std::size_t count = 0;
    bool alive = true; // false once the thread's list is gone (at its exit)
    ~RecordPool() {
        alive = false;
        while (head) {
            FreeRecord* next = head->next;
            ::operator delete(head);
            head = next;
        }
    }
};
thread_local RecordPool pool;

} // namespace

Text::Buf* Text::make(std::string s) {
    static_assert(sizeof(Buf) >= sizeof(FreeRecord));
    void* mem;
    if (pool.alive && pool.head) {
        mem = pool.head;
        pool.head = pool.head->next;
        --pool.count;
    } else {
        mem = ::operator new(sizeof(Buf));
    }
    return new (mem) Buf{std::move(s), 1};
}

void Text::destroy(Buf* b) noexcept {
    b->~Buf();
    if (pool.alive && pool.count < kKeptRecords) {
        auto* r = reinterpret_cast<FreeRecord*>(b);
        r->next = pool.head;
        pool.head = r;
        ++pool.count;
    } else {
        ::operator delete(b);
    }
}

const std::string& Text::emptyString() noexcept {
    static const std::string none;
    return none;
}

} // namespace qv
