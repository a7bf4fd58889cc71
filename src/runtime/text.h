// Text: a handle on a shared text buffer.
//
// Copying a handle shares the buffer (a count goes up); the buffer is never
// changed while more than one handle shares it. A change made through a
// handle that shares its buffer first gives the handle a copy of its own; a
// handle that owns its buffer alone changes it in place, so appending to a
// text nobody else holds grows one buffer geometrically. The empty text has
// no buffer at all.
//
// The buffer holds a std::string, so every function that reads a
// `const std::string&` takes a Text's content (str()) as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

class Text {
  public:
    Text() noexcept = default;
    explicit Text(std::string s) : b_(s.empty() ? nullptr : make(std::move(s))) {}
    explicit Text(std::string_view s) : b_(s.empty() ? nullptr : make(std::string(s))) {}
    Text(const Text& o) noexcept : b_(o.b_) {
        if (b_) ++b_->refs;
    }
    Text(Text&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    Text& operator=(const Text& o) noexcept {
        if (o.b_) ++o.b_->refs;
        drop();
        b_ = o.b_;
        return *this;
    }
    Text& operator=(Text&& o) noexcept {
        if (this != &o) {
            drop();
            b_ = o.b_;
            o.b_ = nullptr;
        }
        return *this;
    }
    ~Text() { drop(); }

    // The content; valid until the handle changes or goes.
    const std::string& str() const { return b_ ? b_->s : emptyString(); }
    std::size_t size() const { return b_ ? b_->s.size() : 0; }
    bool empty() const { return size() == 0; }
    // Whether this handle is the only one on its buffer (true for "").
    bool unique() const { return !b_ || b_->refs == 1; }

    // The content to change in place: the handle's own buffer, copied
    // first when it was shared.
    std::string& edit() {
        if (!b_) {
            b_ = make(std::string());
        } else if (b_->refs != 1) {
            Buf* own = make(std::string(b_->s));
            --b_->refs;
            b_ = own;
        }
        return b_->s;
    }
    // Replaces the content (the buffer is reused when it is this handle's own).
    void assign(std::string s) {
        if (b_ && b_->refs == 1) {
            b_->s = std::move(s);
        } else {
            drop();
            b_ = s.empty() ? nullptr : make(std::move(s));
        }
    }
    void clear() noexcept { drop(); }
    // The content, leaving the handle empty: moved out when this handle owned
    // the buffer alone, copied otherwise.
    std::string take() {
        if (!b_) return {};
        std::string out = b_->refs == 1 ? std::move(b_->s) : b_->s;
        drop();
        return out;
    }
    void swap(Text& o) noexcept { std::swap(b_, o.b_); }
    friend bool operator<(const Text& a, const Text& b) { return a.str() < b.str(); }
    // The content of the empty text.
    static const std::string& none() noexcept { return emptyString(); }

    // The raw handle, for a holder that keeps it in a union: the count moves
    // with it (release gives it away, adopt takes it over).
    void* release() noexcept { return std::exchange(b_, nullptr); }
    static Text adopt(void* p) noexcept {
        Text t;
        t.b_ = static_cast<Buf*>(p);
        return t;
    }
    // A further handle on the buffer of a raw handle (which keeps its count).
    static Text share(void* p) noexcept {
        Text t;
        t.b_ = static_cast<Buf*>(p);
        if (t.b_) ++t.b_->refs;
        return t;
    }

  private:
    struct Buf {
        std::string s;
        std::size_t refs = 1;
    };
    Buf* b_ = nullptr;

    static Buf* make(std::string s);
    static void destroy(Buf* b) noexcept;
    static const std::string& emptyString() noexcept;
    void drop() noexcept {
        if (b_ && --b_->refs == 0) destroy(b_);
        b_ = nullptr;
    }
};

} // namespace qv
