// File channels: the table of 32 numbered channels and the byte-level I/O
// behind them.
//
// Every mode works on raw bytes (no line-end translation). Reads and writes
// are buffered per channel; a channel keeps one logical position, the offset
// of the next byte it reads or writes. Write failures are never dropped: a
// failed write sets a flag that the caller collects with takeWriteError()
// and reports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

enum class ChannelMode : uint8_t { None, Input, Output, Append, Binary, Random };

inline constexpr int kChannelCount = 32;
inline constexpr int64_t kRecordSize = 128;

// The mode named by an OPEN mode word in lower case, or None.
ChannelMode channelModeFromWord(std::string_view word);

enum class OpenResult { Ok, TooManyFiles, Failed };

class FileChannel {
  public:
    FileChannel() = default;
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;
    // Flushes and closes quietly: the run's teardown reports failures itself
    // through close(); this is only the last resort.
    ~FileChannel();

    ChannelMode mode() const { return mode_; }
    bool isOpen() const { return mode_ != ChannelMode::None; }
    // A BINARY or RANDOM channel whose file could only be opened for reading.
    bool readOnly() const { return readOnly_; }

    // Opens the file as the mode says; the channel must be free. The path is
    // used as given; one holding a NUL byte, a directory or a FIFO that would
    // block fail.
    OpenResult open(const std::string& path, ChannelMode mode);
    // Flushes, closes and frees the channel; false when anything failed (the
    // channel is free either way).
    bool close();

    // ---- Writing ----
    void write(std::string_view bytes);
    // Writes the pending bytes out; false (and the error flag) on failure.
    bool flush();
    bool hasPendingWrites() const { return !wbuf_.empty(); }
    // True once after a write, flush or close failure.
    bool takeWriteError() {
        bool e = writeError_;
        writeError_ = false;
        return e;
    }
    // RANDOM channels: on to the next multiple of the record size (no move
    // when already on one). Nothing is written: the gap stays unwritten.
    void moveToRecordBoundary();
    // Characters PRINT # wrote since the last line end (zones and TAB).
    int64_t column = 0;

    // ---- Reading ----
    // The next byte (0..255), or -1 at the end of the file.
    int peek() {
        if (rpos_ < rlen_) return static_cast<unsigned char>(rbuf_[rpos_]);
        return fill() ? static_cast<unsigned char>(rbuf_[rpos_]) : -1;
    }
    int get() {
        int c = peek();
        if (c >= 0) ++rpos_;
        return c;
    }
    // One line without its end (CR LF, CR or LF, consumed); false when no
    // byte is left.
    bool readLine(std::string& out);
    // Consumes one line end (CR LF, CR or LF) when one is next.
    void skipLineEnd();

    // ---- Position and length ----
    // End of file: always on OUTPUT and APPEND channels; on BINARY and RANDOM
    // the position against the file's current length; on INPUT when no
    // further byte can be read.
    bool atEnd();
    // The file's current length in bytes, pending writes included.
    int64_t length();
    // The 0-based offset of the next byte read or written.
    int64_t position();
    // Moves the position (on APPEND channels only what position() reports:
    // writes still go to the end). False when the system refuses the offset.
    bool seek(int64_t offset);

    // Device and inode of the open file.
    bool identity(uint64_t& dev, uint64_t& ino) const;

  private:
    bool fill();
    void dropReadBuffer();
    void reset();

    int fd_ = -1;
    ChannelMode mode_ = ChannelMode::None;
    bool readOnly_ = false;
    bool seekable_ = false;
    bool writeError_ = false;
    // Logical position while no read buffer is in use.
    int64_t pos_ = 0;
    // Pending writes: the bytes from wstart_ on (at the end on APPEND).
    std::string wbuf_;
    int64_t wstart_ = 0;
    // Read buffer: the file's bytes from rstart_ on; rpos_ is the next one.
    std::unique_ptr<char[]> rbuf_;
    std::size_t rlen_ = 0, rpos_ = 0;
    int64_t rstart_ = 0;
};

class ChannelTable {
  public:
    // The channel numbered n, or nullptr when n is outside 1..32.
    FileChannel* at(int64_t n) {
        return n >= 1 && n <= kChannelCount ? &channels_[static_cast<std::size_t>(n)] : nullptr;
    }
    // The lowest free channel number, or 0.
    int freeChannel() const;
    // Whether an open channel holds the file with this device and inode.
    bool holds(uint64_t dev, uint64_t ino) const;

  private:
    std::array<FileChannel, kChannelCount + 1> channels_; // entry 0 unused
};

// The file can be opened for reading and is not a directory.
bool fileReadable(const std::string& path);
// Deletes a file (never a directory, never one an open channel of the table
// holds); false when it can't.
bool removeFile(const std::string& path, const ChannelTable& table);
// Renames a file; false when the target exists (it is never replaced), the
// two are on different devices, or the system refuses.
bool renameFile(const std::string& from, const std::string& to);

} // namespace qv
