/*
 * Does buffered byte I/O on POSIX descriptors for a table of channels, and tests, deletes and
 * renames files by path. Reads and writes of a channel share one logical position, and at most one
 * of its two buffers holds data: write drops the read buffer before it appends, and fill flushes
 * pending bytes before it reads. Pending bytes also go out when the buffer is full or when length,
 * position, seek or close needs the file up to date. A failed write stays in writeError_ until it
 * is collected or the channel is closed.
 */
#include "lib/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Opens without blocking (a FIFO without a peer must not hang the run) and
// refuses directories; the descriptor is blocking again afterwards.
int openFile(const std::string& path, int flags) {
    // c_str() ends at the first NUL, so such a path would otherwise open a different, shorter
    // name.
    if (path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // Opening a directory for reading succeeds, so the type must be tested here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// Writes every byte, at `offset` when it is not negative, else at the
// descriptor's own position.
bool writeAll(int fd, const char* data, std::size_t size, int64_t offset) {
    while (size > 0) {
        // Both calls may take fewer bytes than asked: if 60 of 100 go out, the next round sends
        // the other 40 from 60 further on.
        ssize_t n = offset >= 0 ? ::pwrite(fd, data, size, static_cast<off_t>(offset))
                                : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return true;
}

} // namespace

ChannelMode channelModeFromWord(std::string_view word) {
    if (word == "input") return ChannelMode::Input;
    if (word == "output") return ChannelMode::Output;
    if (word == "append") return ChannelMode::Append;
    if (word == "binary") return ChannelMode::Binary;
    if (word == "random") return ChannelMode::Random;
    return ChannelMode::None;
}

FileChannel::~FileChannel() {
    if (!isOpen()) return;
    flush();
    ::close(fd_);
}

// Leaves the descriptor alone, so close() must have closed it before. The read buffer stays
// allocated for the next open; the write buffer's memory is given back.
void FileChannel::reset() {
    fd_ = -1;
    mode_ = ChannelMode::None;
    readOnly_ = seekable_ = writeError_ = false;
    pos_ = wstart_ = rstart_ = 0;
    rlen_ = rpos_ = 0;
    column = 0;
    std::string().swap(wbuf_);
}

OpenResult FileChannel::open(const std::string& path, ChannelMode mode) {
    int fd = -1;
    bool readOnly = false;
    switch (mode) {
    case ChannelMode::Input: fd = openFile(path, O_RDONLY); break;
    case ChannelMode::Output: fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC); break;
    case ChannelMode::Append: fd = openFile(path, O_WRONLY | O_CREAT | O_APPEND); break;
    case ChannelMode::Binary:
    case ChannelMode::Random:
        // Never truncated; a file that can't be written is still read.
        fd = openFile(path, O_RDWR | O_CREAT);
        // The retry is skipped where read-only access can't help: no descriptors are left, or the
        // path is a directory.
        if (fd < 0 && errno != EMFILE && errno != ENFILE && errno != EISDIR) {
            fd = openFile(path, O_RDONLY);
            readOnly = true;
        }
        break;
    case ChannelMode::None: return OpenResult::Failed;
    }
    if (fd < 0) {
        return errno == EMFILE || errno == ENFILE ? OpenResult::TooManyFiles : OpenResult::Failed;
    }
    fd_ = fd;
    mode_ = mode;
    readOnly_ = readOnly;
    off_t start = ::lseek(fd, 0, mode == ChannelMode::Append ? SEEK_END : SEEK_CUR);
    seekable_ = start >= 0;
    pos_ = seekable_ ? static_cast<int64_t>(start) : 0;
    column = 0;
    return OpenResult::Ok;
}

bool FileChannel::close() {
    if (!isOpen()) return true;
    bool ok = flush() && !writeError_;
    // Linux has already released the descriptor when close reports EINTR, so that is neither a
    // failure nor a reason to close again.
    if (::close(fd_) != 0 && errno != EINTR) ok = false;
    reset();
    return ok;
}

void FileChannel::dropReadBuffer() {
    if (rlen_ == 0) return;
    // Bytes read ahead but not consumed are given up: with 4096 bytes loaded from offset 0 and 10
    // consumed, pos_ becomes 10.
    pos_ = rstart_ + static_cast<int64_t>(rpos_);
    rlen_ = rpos_ = 0;
}

void FileChannel::write(std::string_view bytes) {
    if (bytes.empty()) return;
    dropReadBuffer();
    if (mode_ != ChannelMode::Append) {
        if (static_cast<uint64_t>(INT64_MAX - pos_) < bytes.size()) {
            writeError_ = true; // beyond any possible file
            return;
        }
        // Pending bytes must form one unbroken run from wstart_. After 10 bytes at 0 and a move to
        // the record boundary 128, 0 + 10 differs from 128, so the old run goes out first.
        if (!wbuf_.empty() && wstart_ + static_cast<int64_t>(wbuf_.size()) != pos_) flush();
        if (wbuf_.empty()) wstart_ = pos_;
        pos_ += static_cast<int64_t>(bytes.size());
    }
    wbuf_.append(bytes);
    if (wbuf_.size() >= kBufferSize) flush();
}

bool FileChannel::flush() {
    if (wbuf_.empty()) return true;
    // Pipes accept no offset, and a file opened for appending finds its own end, so both use plain
    // write.
    const bool sequential = mode_ == ChannelMode::Append || !seekable_;
    bool ok = writeAll(fd_, wbuf_.data(), wbuf_.size(), sequential ? -1 : wstart_);
    if (mode_ == ChannelMode::Append) {
        // Appending writes land at the end, wherever SEEK put the position.
        off_t end = seekable_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
        pos_ = end >= 0 ? static_cast<int64_t>(end) : pos_ + static_cast<int64_t>(wbuf_.size());
    }
    // The bytes are dropped even after a failure, so they are not tried again; the flag alone
    // records it. A buffer holding over 256 KB also gives its memory back.
    if (wbuf_.size() > 4 * kBufferSize)
        std::string().swap(wbuf_);
    else
        wbuf_.clear();
    if (!ok) writeError_ = true;
    return ok;
}

void FileChannel::moveToRecordBoundary() {
    dropReadBuffer();
    // From 300 the remainder is 44, so the position advances by 84 to 384. A position too near
    // INT64_MAX to add a full record stays put.
    int64_t rest = pos_ % kRecordSize;
    if (rest != 0 && pos_ <= INT64_MAX - kRecordSize) pos_ += kRecordSize - rest;
}

bool FileChannel::fill() {
    if (rpos_ < rlen_) return true;
    dropReadBuffer();
    // What this channel wrote must be in the file before it is read back.
    flush();
    if (!rbuf_) rbuf_ = std::make_unique<char[]>(kBufferSize);
    ssize_t n;
    do {
        n = seekable_ ? ::pread(fd_, rbuf_.get(), kBufferSize, static_cast<off_t>(pos_))
                      : ::read(fd_, rbuf_.get(), kBufferSize);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false; // end of file, or a read error treated as one
    rstart_ = pos_;
    rlen_ = static_cast<std::size_t>(n);
    rpos_ = 0;
    return true;
}

bool FileChannel::readLine(std::string& out) {
    out.clear();
    if (peek() < 0) return false;
    while (rpos_ < rlen_ || fill()) {
        const char* begin = rbuf_.get() + rpos_;
        const char* end = rbuf_.get() + rlen_;
        const char* p = begin;
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        out.append(begin, static_cast<std::size_t>(p - begin));
        rpos_ += static_cast<std::size_t>(p - begin);
        if (p < end) {
            skipLineEnd();
            return true;
        }
    }
    return true; // the last line of the file has no line end
}

void FileChannel::skipLineEnd() {
    int c = peek();
    if (c == '\n') {
        ++rpos_;
    } else if (c == '\r') {
        ++rpos_;
        // This peek may load the next chunk, so a CR LF pair split between two chunks still counts
        // as one line end.
        if (peek() == '\n') ++rpos_;
    }
}

bool FileChannel::atEnd() {
    switch (mode_) {
    case ChannelMode::Input: return peek() < 0;
    case ChannelMode::Binary:
    case ChannelMode::Random: return position() >= length();
    default: flush(); return true;
    }
}

int64_t FileChannel::length() {
    flush();
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

int64_t FileChannel::position() {
    // On APPEND channels pos_ takes in pending bytes only once they are flushed.
    flush();
    return rlen_ > 0 ? rstart_ + static_cast<int64_t>(rpos_) : pos_;
}

bool FileChannel::seek(int64_t offset) {
    flush();
    if (seekable_) {
        // The system's own limit on offsets decides what is possible.
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    } else if (mode_ != ChannelMode::Append) {
        return false;
    }
    // Must come before the assignment, since dropReadBuffer may set pos_ itself.
    dropReadBuffer();
    pos_ = offset;
    return true;
}

bool FileChannel::identity(uint64_t& dev, uint64_t& ino) const {
    struct stat st;
    if (!isOpen() || ::fstat(fd_, &st) != 0) return false;
    dev = static_cast<uint64_t>(st.st_dev);
    ino = static_cast<uint64_t>(st.st_ino);
    return true;
}

int ChannelTable::freeChannel() const {
    for (int n = 1; n <= kChannelCount; ++n)
        if (!channels_[static_cast<std::size_t>(n)].isOpen()) return n;
    return 0;
}

bool ChannelTable::holds(uint64_t dev, uint64_t ino) const {
    for (int n = 1; n <= kChannelCount; ++n) {
        uint64_t d, i;
        // Comparing device and inode finds an open file under another path or hard link too. d and
        // i are read only when identity has filled them.
        if (channels_[static_cast<std::size_t>(n)].identity(d, i) && d == dev && i == ino)
            return true;
    }
    return false;
}

bool fileReadable(const std::string& path) {
    int fd = openFile(path, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool removeFile(const std::string& path, const ChannelTable& table) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat st;
    // lstat looks at a symbolic link itself, not its target, matching unlink, which removes the
    // link.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (table.holds(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails when
    // the target exists, so nothing is ever overwritten.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // If the old name can't be removed, the new one is taken back, so that the file isn't left
    // under two names.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

} // namespace qv
